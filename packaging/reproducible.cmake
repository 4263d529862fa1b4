# Run by CPack around the packing, so that the same files give the same
# package bytes whoever packs them, under any umask, time zone or locale:
# - before (CPACK_PRE_BUILD_SCRIPTS), every staged folder and program takes
#   mode 0755 and every other file 0644, which the archives record, not
#   what the builder's umask left; with SOURCE_DATE_EPOCH set, every staged
#   file and folder takes that time too;
# - after (CPACK_POST_BUILD_SCRIPTS, which CPack gives CPACK_PACKAGE_FILES),
#   each .deb's ar members take mode 0644, which CPack takes from the files
#   it wrote under the umask (deb-members.py), and, with SOURCE_DATE_EPOCH
#   set, each zip is written again with its members in name order, which
#   CPack takes in the file system's order (zip-in-order.py).

if(NOT DEFINED CPACK_PACKAGE_FILES)
  execute_process(COMMAND chmod -R u=rwX,go=rX ${CPACK_TEMPORARY_INSTALL_DIRECTORY}
                  COMMAND_ERROR_IS_FATAL ANY)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(COMMAND find ${CPACK_TEMPORARY_INSTALL_DIRECTORY} -exec touch -h -d
                            @$ENV{SOURCE_DATE_EPOCH} {} +
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
  return()
endif()

foreach(package ${CPACK_PACKAGE_FILES})
  if(package MATCHES "\\.deb$")
    execute_process(COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/deb-members.py ${package}
                    COMMAND_ERROR_IS_FATAL ANY)
  elseif(package MATCHES "\\.zip$" AND DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/zip-in-order.py ${package}
                            $ENV{SOURCE_DATE_EPOCH}
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
