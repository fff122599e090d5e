# libsodium as the target sodium::sodium: Debian's libsodium-dev on Linux; for the Windows
# cross-build the static library of scripts/build-libsodium-windows (VORANDEL_SODIUM), whose
# random numbers come from RtlGenRandom (advapi32).
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/library_import.cmake)
vorandel_library(sodium::sodium PKG libsodium WINDOWS_VAR VORANDEL_SODIUM LIB libsodium.a HEADER sodium.h
                 SCRIPT build-libsodium-windows DEFINES SODIUM_STATIC LINK advapi32)
