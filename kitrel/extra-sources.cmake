# Collection helpers, the path tree and the small objects (TDict, Printer, Timer, Wrapper).
target_sources(kitrel PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/collections.cpp
  ${CMAKE_CURRENT_LIST_DIR}/collections_numbers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/path_parts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/path.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tdict.cpp
  ${CMAKE_CURRENT_LIST_DIR}/printer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/timer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wrapper.cpp)
