# Builds the consumer against kitrel and runs its two programs. MODE "package" installs the
# library from BUILD into a fresh prefix and finds it with find_package(kitrel); MODE
# "subdirectory" takes the source folder KITREL with add_subdirectory. The newcomer program is
# the first C++ example of README. Variables: MODE, BUILD, KITREL, README, SOURCE, WORK,
# FLAGS (compiler and linker flags of the build, for sanitizer builds).
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
function(step)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGN}")
  endif()
endfunction()
file(READ ${README} readme)
string(FIND "${readme}" "```cpp\n" start)
math(EXPR start "${start} + 7")
string(SUBSTRING "${readme}" ${start} -1 readme)
string(FIND "${readme}" "```" stop)
string(SUBSTRING "${readme}" 0 ${stop} newcomer)
file(WRITE ${WORK}/newcomer.cpp "${newcomer}")
set(configure ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/build -G Ninja -DNEWCOMER=${WORK}/newcomer.cpp
    "-DCMAKE_CXX_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}")
if(MODE STREQUAL "package")
  step(${CMAKE_COMMAND} --install ${BUILD} --component kitrel --prefix ${WORK}/prefix)
  step(${configure} -DCMAKE_PREFIX_PATH=${WORK}/prefix)
else()
  step(${configure} -DKITREL_SOURCE=${KITREL})
endif()
step(${CMAKE_COMMAND} --build ${WORK}/build)
step(${WORK}/build/consumer)
step(${WORK}/build/newcomer)
