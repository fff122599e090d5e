# Builds the README's hello world in a project of its own against the kit and runs it in
# Chromium (hello_world.mjs). Variables:
#   MODE    find_package: install the kit from BUILD into a fresh prefix and find it there;
#           add_subdirectory: add the kit's source folder KIT to the project;
#           wrong_loop: compile the hello world against the installed headers without the
#           kit's event-loop definitions (it must fail, and pass with them)
#   BUILD, KIT, HELLO (the hello world's source), WORK (a folder of its own), FLAGS (the
#   tree's sanitizer flags), CXX, NODE, SCRIPT (hello_world.mjs), STATIC (the kit's static/)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/run)
include(${CMAKE_CURRENT_LIST_DIR}/../../../support/cmake/step.cmake)

set(configure ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR} -B ${WORK}/build -G Ninja
    -DHELLO_SOURCE=${HELLO} "-DCMAKE_CXX_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}")
find_program(CCACHE ccache)
if(CCACHE)
  list(APPEND configure -DCMAKE_CXX_COMPILER_LAUNCHER=${CCACHE})
endif()

if(MODE STREQUAL "find_package" OR MODE STREQUAL "wrong_loop")
  step(${CMAKE_COMMAND} --install ${BUILD} --component domira --prefix ${WORK}/prefix)
endif()

if(MODE STREQUAL "wrong_loop")
  # As an application built without CMake would compile it, with the installed headers: under
  # the other loop configuration it fails with the kit's message, under the kit's it compiles.
  set(loop_flags -DBOOST_ASIO_HAS_IO_URING -DBOOST_ASIO_DISABLE_EPOLL)
  file(STRINGS ${WORK}/prefix/include/domira/loop_config.hpp io_uring REGEX "^#define DOMIRA_LOOP_IO_URING 1$")
  if(io_uring)
    set(kit_flags ${loop_flags})
    set(other_flags "")
  else()
    set(kit_flags "")
    set(other_flags ${loop_flags})
  endif()
  set(compile ${CXX} -std=c++20 -fsyntax-only -I${WORK}/prefix/include ${HELLO})
  execute_process(COMMAND ${compile} ${other_flags} RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(result EQUAL 0 OR NOT errors MATCHES "domira was built with its event loop on")
    message(FATAL_ERROR "compiled under another loop configuration than the kit's (${result}):\n${errors}")
  endif()
  step(${compile} ${kit_flags})
  return()
endif()

if(MODE STREQUAL "find_package")
  step(${configure} -DCMAKE_PREFIX_PATH=${WORK}/prefix)
  set(static_dir ${WORK}/prefix/share/domira/static)
else()
  if(FLAGS)
    list(APPEND configure -DDOMIRA_TCMALLOC=OFF)  # the sanitizers bring their own allocator
  endif()
  step(${configure} -DDOMIRA_SOURCE=${KIT})
  set(static_dir ${STATIC})
endif()
step(${CMAKE_COMMAND} --build ${WORK}/build)
# The program serves the icon of static/ from its working folder.
file(COPY ${static_dir}/ DESTINATION ${WORK}/run/static)
step(${NODE} ${SCRIPT} ${WORK}/build/hello ${WORK}/run)
