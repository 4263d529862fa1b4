# Run by CPack around the packing, when SOURCE_DATE_EPOCH is set, so that the
# same files give the same package bytes:
# - before (CPACK_PRE_BUILD_SCRIPTS), every staged file and folder takes that
#   time, which the archives record;
# - after (CPACK_POST_BUILD_SCRIPTS, which CPack gives CPACK_PACKAGE_FILES),
#   each zip is written again with its members in name order: CPack takes
#   them in the file system's order.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  return()
endif()

# Gives every file and folder under `directory` the release time.
function(fendrako_release_times directory)
  execute_process(COMMAND find ${directory} -exec touch -h -d @$ENV{SOURCE_DATE_EPOCH} {} +
                  COMMAND_ERROR_IS_FATAL ANY)
endfunction()

if(NOT DEFINED CPACK_PACKAGE_FILES)
  fendrako_release_times(${CPACK_TEMPORARY_INSTALL_DIRECTORY})
  return()
endif()

string(TIMESTAMP release_time "%Y-%m-%d %H:%M:%S UTC" UTC)
foreach(package ${CPACK_PACKAGE_FILES})
  if(NOT package MATCHES "\\.zip$")
    continue()
  endif()
  set(members ${package}.members)
  file(REMOVE_RECURSE ${members})
  file(MAKE_DIRECTORY ${members})
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${package} WORKING_DIRECTORY ${members}
                  COMMAND_ERROR_IS_FATAL ANY)
  fendrako_release_times(${members})
  file(GLOB_RECURSE names LIST_DIRECTORIES false RELATIVE ${members} ${members}/*)
  list(SORT names)
  list(JOIN names "\n" list)
  file(WRITE ${package}.names "${list}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${package} --format=zip --mtime=${release_time}
                          --files-from=${package}.names
                  WORKING_DIRECTORY ${members} COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${members} ${package}.names)
endforeach()
