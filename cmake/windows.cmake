# Settings of the Windows cross-build (cmake/mingw-w64-x86_64.cmake): one static, GUI-subsystem
# executable that binds to the Tcl/Tk DLLs of its resource directory at run time, uses the
# system's WinHTTP and CNG, and takes Boost's header-only parts from the build machine.
set(VORANDEL_TCLTK "" CACHE PATH "Tcl/Tk for Windows, as installed by scripts/build-tcltk-windows")
if(NOT EXISTS "${VORANDEL_TCLTK}/include/tcl.h" OR NOT EXISTS "${VORANDEL_TCLTK}/bin/tcl86.dll")
  message(FATAL_ERROR "VORANDEL_TCLTK must name a Tcl/Tk build for Windows "
                      "(scripts/build-tcltk-windows DIR installs one into DIR/install)")
endif()
if(VORANDEL_SANITIZE)
  message(FATAL_ERROR "the sanitizers are not available for the Windows build")
endif()

# Wide-character Win32 API, Windows 7 and later, no min/max macros.
add_compile_definitions(UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0601)
# The C and C++ runtimes and winpthreads linked in: the executable needs only system DLLs.
add_link_options(-static -static-libgcc -static-libstdc++)
# Release files without symbol tables (they are carried, and downloaded, with every update).
add_link_options($<$<CONFIG:Release>:-s>)

# Tcl/Tk through their stub libraries (tk/runtime.hpp).
add_library(tcltk_stubs INTERFACE)
target_include_directories(tcltk_stubs SYSTEM INTERFACE ${VORANDEL_TCLTK}/include)
target_compile_definitions(tcltk_stubs INTERFACE USE_TCL_STUBS USE_TK_STUBS)
target_link_libraries(tcltk_stubs INTERFACE
  ${VORANDEL_TCLTK}/lib/libtkstub86.a ${VORANDEL_TCLTK}/lib/libtclstub86.a)

# Boost's headers from the build machine, without the rest of /usr/include (glibc's headers
# would shadow mingw's): a folder holding only a link to them.
set(boost_headers ${CMAKE_BINARY_DIR}/boost-headers)
file(MAKE_DIRECTORY ${boost_headers})
file(CREATE_LINK /usr/include/boost ${boost_headers}/boost SYMBOLIC)
add_library(boost_headers INTERFACE)
target_include_directories(boost_headers SYSTEM INTERFACE ${boost_headers})
target_compile_definitions(boost_headers INTERFACE BOOST_ALL_NO_LIB)
# Boost.JSON and Boost.URL compiled once from their header-only sources.
add_library(boost_header_only STATIC ${CMAKE_CURRENT_LIST_DIR}/boost_header_only.cpp)
target_link_libraries(boost_header_only PUBLIC boost_headers)
add_library(Boost::json ALIAS boost_header_only)
add_library(Boost::url ALIAS boost_header_only)

# The Tcl/Tk runtime carried in the packaged program (hub/CMakeLists.txt): the DLLs in bin/ and
# their script libraries in lib/, where tcl86.dll and tk86.dll look for them.
set(VORANDEL_PLATFORM_MEMBERS
  bin/tcl86.dll ${VORANDEL_TCLTK}/bin/tcl86.dll
  bin/tk86.dll ${VORANDEL_TCLTK}/bin/tk86.dll
  lib/tcl8.6 ${VORANDEL_TCLTK}/lib/tcl8.6
  lib/tcl8 ${VORANDEL_TCLTK}/lib/tcl8
  lib/tk8.6 ${VORANDEL_TCLTK}/lib/tk8.6)
