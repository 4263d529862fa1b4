# Run by CPack on the staged files before it packs them: with
# SOURCE_DATE_EPOCH set, every file and folder takes that time, which the
# archives record, so that packing the same files again gives the same bytes.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND find ${CPACK_TEMPORARY_INSTALL_DIRECTORY} -exec
                          touch -h -d @$ENV{SOURCE_DATE_EPOCH} {} +
                  COMMAND_ERROR_IS_FATAL ANY)
endif()
