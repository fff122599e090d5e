# libsodium as the target sodium::sodium: Debian's libsodium-dev on Linux; for the Windows
# cross-build the static library that scripts/build-libsodium-windows installs (VORANDEL_SODIUM).
include_guard(GLOBAL)
if(WIN32)
  set(VORANDEL_SODIUM "" CACHE PATH "libsodium for Windows, as installed by scripts/build-libsodium-windows")
  if(NOT EXISTS "${VORANDEL_SODIUM}/include/sodium.h" OR NOT EXISTS "${VORANDEL_SODIUM}/lib/libsodium.a")
    message(FATAL_ERROR "VORANDEL_SODIUM must name a libsodium build for Windows "
                        "(scripts/build-libsodium-windows DIR installs one into DIR/install)")
  endif()
  add_library(sodium::sodium STATIC IMPORTED GLOBAL)
  set_target_properties(sodium::sodium PROPERTIES
    IMPORTED_LOCATION ${VORANDEL_SODIUM}/lib/libsodium.a
    INTERFACE_INCLUDE_DIRECTORIES ${VORANDEL_SODIUM}/include
    INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC
    INTERFACE_LINK_LIBRARIES advapi32)  # its random numbers come from RtlGenRandom
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET GLOBAL libsodium)
  add_library(sodium::sodium ALIAS PkgConfig::SODIUM)
endif()
