# vorandel_library(<target> PKG <pkg-config name> WINDOWS_VAR <cache variable> LIB <file>
#                  HEADER <file> SCRIPT <script> [DEFINES ...] [LINK ...])
#
# Adds the imported target <target>: on Linux the Debian package's library through pkg-config;
# for the Windows cross-build the static library that scripts/<script> builds from Debian's
# source package, found under the cache variable <WINDOWS_VAR> (DIR/install of the script).
include_guard(GLOBAL)

function(vorandel_library target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "PKG;WINDOWS_VAR;LIB;HEADER;SCRIPT" "DEFINES;LINK")
  if(WIN32)
    set(${ARG_WINDOWS_VAR} "" CACHE PATH "${ARG_PKG} for Windows, as installed by scripts/${ARG_SCRIPT}")
    set(prefix ${${ARG_WINDOWS_VAR}})
    if(NOT EXISTS "${prefix}/include/${ARG_HEADER}" OR NOT EXISTS "${prefix}/lib/${ARG_LIB}")
      message(FATAL_ERROR "${ARG_WINDOWS_VAR} must name a ${ARG_PKG} build for Windows "
                          "(scripts/${ARG_SCRIPT} DIR installs one into DIR/install)")
    endif()
    add_library(${target} STATIC IMPORTED GLOBAL)
    set_target_properties(${target} PROPERTIES
      IMPORTED_LOCATION ${prefix}/lib/${ARG_LIB}
      INTERFACE_INCLUDE_DIRECTORIES ${prefix}/include
      INTERFACE_COMPILE_DEFINITIONS "${ARG_DEFINES}"
      INTERFACE_LINK_LIBRARIES "${ARG_LINK}")
  else()
    find_package(PkgConfig REQUIRED)
    string(MAKE_C_IDENTIFIER "${ARG_PKG}" prefix)
    pkg_check_modules(${prefix} REQUIRED IMPORTED_TARGET GLOBAL ${ARG_PKG})
    add_library(${target} ALIAS PkgConfig::${prefix})
  endif()
endfunction()
