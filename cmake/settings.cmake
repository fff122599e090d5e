# Deployment settings, baked into the program at build time (see the generated
# header vorandel_settings.hpp). Change them with -D<NAME>=... when configuring.
set(WEBSITE "https://www.vorandel.cn" CACHE STRING "the maker's website, shown and opened by the footer link")
set(FOOTER_NOTICE "© 2026 Vorandel 软件" CACHE STRING "notice that opens the footer")
set(CONTACT_TEXT "微信：vorandel-bid   QQ：800123456" CACHE STRING "contact details shown in the footer")
set(SERVER_URL "https://update.vorandel.cn" CACHE STRING "base address of the version service")
set(MAX_DOWNLOAD_MB "512" CACHE STRING "largest self-update download accepted, in MiB")
set(DOWNLOAD_DEADLINE_MINUTES "30" CACHE STRING "longest time a self-update download may take, in minutes")
set(UPDATE_PUBLIC_KEYS "" CACHE STRING
    "minisign public keys whose signatures the self-update accepts: key files (absolute, or relative to the source folder) or base64 keys, separated by blanks or ';'")
include(${CMAKE_CURRENT_LIST_DIR}/update_keys.cmake)

configure_file(${CMAKE_CURRENT_LIST_DIR}/vorandel_settings.hpp.in
               ${CMAKE_BINARY_DIR}/generated/vorandel_settings.hpp @ONLY)
add_library(vorandel_settings INTERFACE)
target_include_directories(vorandel_settings INTERFACE ${CMAKE_BINARY_DIR}/generated)
