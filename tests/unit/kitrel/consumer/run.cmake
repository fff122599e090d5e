# Builds the consumer against kitrel and runs its two programs. MODE "package" installs the
# library from BUILD into a fresh prefix and finds it with find_package(kitrel); MODE
# "subdirectory" takes the source folder KITREL with add_subdirectory. NEWCOMER is the source
# of the newcomer's program (the README's first example, as the tests extract it).
# Variables: MODE, BUILD, KITREL, NEWCOMER, SOURCE, WORK, FLAGS (compiler and linker flags of
# the build, for sanitizer builds).
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
include(${CMAKE_CURRENT_LIST_DIR}/../../../support/cmake/step.cmake)
set(configure ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/build -G Ninja -DNEWCOMER=${NEWCOMER}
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
