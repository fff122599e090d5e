# libzstd as the target zstd::zstd: Debian's libzstd-dev on Linux; for the Windows cross-build
# the static library that scripts/build-libzstd-windows installs (VORANDEL_ZSTD).
include_guard(GLOBAL)
if(WIN32)
  set(VORANDEL_ZSTD "" CACHE PATH "libzstd for Windows, as installed by scripts/build-libzstd-windows")
  if(NOT EXISTS "${VORANDEL_ZSTD}/include/zstd.h" OR NOT EXISTS "${VORANDEL_ZSTD}/lib/libzstd.a")
    message(FATAL_ERROR "VORANDEL_ZSTD must name a libzstd build for Windows "
                        "(scripts/build-libzstd-windows DIR installs one into DIR/install)")
  endif()
  add_library(zstd::zstd STATIC IMPORTED GLOBAL)
  set_target_properties(zstd::zstd PROPERTIES
    IMPORTED_LOCATION ${VORANDEL_ZSTD}/lib/libzstd.a
    INTERFACE_INCLUDE_DIRECTORIES ${VORANDEL_ZSTD}/include)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET GLOBAL libzstd)
  add_library(zstd::zstd ALIAS PkgConfig::ZSTD)
endif()
