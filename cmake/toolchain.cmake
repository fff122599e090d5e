# Warnings, sanitizers and compiler cache for every target of the project.
add_compile_options(-Wall -Wextra)
# Designated initialisers leave out, on purpose, the members that have default initialisers.
add_compile_options(-Wno-missing-field-initializers)
# g++ 12 pairs the operator new and delete of Asio's coroutine frames wrongly and warns.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-mismatched-new-delete>)
endif()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

# The fuzz build instruments every library for coverage; the targets link libFuzzer itself.
if(VORANDEL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VORANDEL_FUZZ needs clang: configure with CC=clang CXX=clang++")
  endif()
  set(VORANDEL_SANITIZE ON)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(VORANDEL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)

  # Sanitizer defaults (leak suppressions from tests/lsan.supp) linked into every executable.
  set(supp_file ${CMAKE_SOURCE_DIR}/tests/lsan.supp)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${supp_file})
  file(READ ${supp_file} VORANDEL_LSAN_SUPPRESSIONS)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/sanitizer_defaults.cpp.in
                 ${CMAKE_BINARY_DIR}/generated/sanitizer_defaults.cpp @ONLY)
  add_library(vorandel_sanitizer_defaults OBJECT ${CMAKE_BINARY_DIR}/generated/sanitizer_defaults.cpp)
  link_libraries($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:vorandel_sanitizer_defaults>)
endif()

# clang 14 cannot emit UBSan's function-type check together with coverage counters in
# coroutines ("Cannot represent a difference across sections"): the fuzz build leaves it out.
if(VORANDEL_FUZZ)
  add_compile_options(-fno-sanitize=function)
endif()

# Threads are used by the hub, the updater and the kit.
set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
