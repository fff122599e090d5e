# Installation of the kit (component "domira"): the static libraries, the public headers with
# the generated loop_config.hpp, the page icon of static/, and a CMake package:
#   find_package(domira) -> domira::domira, domira::server; DOMIRA_STATIC_DIR holds static/.
set(domira_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/domira)
install(TARGETS ${domira_installed} EXPORT domiraTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT domira)
# The core's headers (all of domira/ but the server) and the three the server's users include.
install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/domira
  COMPONENT domira FILES_MATCHING PATTERN "*.hpp" PATTERN "server" EXCLUDE)
if(TARGET domira_server)
  install(FILES server/server.hpp server/routes.hpp server/request.hpp
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/domira/server COMPONENT domira)
endif()
install(FILES ${DOMIRA_GENERATED_INCLUDE}/domira/loop_config.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/domira COMPONENT domira)
install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/../static/
  DESTINATION ${CMAKE_INSTALL_DATADIR}/domira/static COMPONENT domira)
install(EXPORT domiraTargets NAMESPACE domira:: DESTINATION ${domira_cmake_dir} COMPONENT domira)

set(DOMIRA_STATIC_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/domira/static)
configure_package_config_file(${CMAKE_CURRENT_SOURCE_DIR}/domiraConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/domiraConfig.cmake
  INSTALL_DESTINATION ${domira_cmake_dir} PATH_VARS DOMIRA_STATIC_INSTALL_DIR)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/domiraConfigVersion.cmake
  VERSION 1.0.0 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/domiraConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/domiraConfigVersion.cmake
  DESTINATION ${domira_cmake_dir} COMPONENT domira)
