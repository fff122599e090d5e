# vorandel_package(<target> PROGRAM <executable target> OUTPUT <file> MEMBERS <name> <path> ...)
#
# Adds <target>, which writes OUTPUT: the executable of PROGRAM with the MEMBERS appended as
# its payload (cmake/pack_payload.cmake; read back by hub/resources). A member is a file,
# carried as <name>, or a directory, whose files are carried under <name>/. Paths may be
# generator expressions ($<TARGET_FILE:module>); DEPENDS adds targets the members come from.
include_guard(GLOBAL)

function(vorandel_package target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "PROGRAM;OUTPUT" "MEMBERS;DEPENDS")
  list(LENGTH ARG_MEMBERS count)
  math(EXPR odd "${count} % 2")
  if(count EQUAL 0 OR odd)
    message(FATAL_ERROR "vorandel_package(${target}): MEMBERS takes pairs of name and path")
  endif()
  set(member_list "")
  set(member_paths)
  math(EXPR last "${count} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET ARG_MEMBERS ${i} name)
    list(GET ARG_MEMBERS ${j} path)
    string(APPEND member_list "${name}\t${path}\n")
    list(APPEND member_paths ${path})
  endforeach()
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}.members)
  file(GENERATE OUTPUT ${list_file} CONTENT "${member_list}")
  add_custom_command(
    OUTPUT ${ARG_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${ARG_PROGRAM}> -DMEMBERS=${list_file}
            -DOUTPUT=${ARG_OUTPUT} -P ${CMAKE_SOURCE_DIR}/cmake/pack_payload.cmake
    DEPENDS ${ARG_PROGRAM} ${ARG_DEPENDS} ${list_file} ${member_paths} ${CMAKE_SOURCE_DIR}/cmake/pack_payload.cmake
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${ARG_OUTPUT})
endfunction()
