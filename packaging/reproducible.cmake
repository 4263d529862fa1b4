# Run by CPack around the packing, when SOURCE_DATE_EPOCH is set, so that the
# same files give the same package bytes:
# - before (CPACK_PRE_BUILD_SCRIPTS), every staged file and folder takes that
#   time, which the archives record;
# - after (CPACK_POST_BUILD_SCRIPTS, which CPack gives CPACK_PACKAGE_FILES),
#   each zip is written again with its members in name order, which CPack
#   takes in the file system's order (zip-in-order.py).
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

foreach(package ${CPACK_PACKAGE_FILES})
  if(package MATCHES "\\.zip$")
    execute_process(COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/zip-in-order.py ${package}
                            $ENV{SOURCE_DATE_EPOCH}
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
