# libzstd as the target zstd::zstd: Debian's libzstd-dev on Linux; for the Windows cross-build
# the static library of scripts/build-libzstd-windows (VORANDEL_ZSTD).
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/library_import.cmake)
vorandel_library(zstd::zstd PKG libzstd WINDOWS_VAR VORANDEL_ZSTD LIB libzstd.a HEADER zstd.h
                 SCRIPT build-libzstd-windows)
