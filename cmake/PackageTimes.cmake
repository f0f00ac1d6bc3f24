# Run by CPack on the files it is about to pack (CPACK_PRE_BUILD_SCRIPTS): when
# SOURCE_DATE_EPOCH is set, every file and folder gets that time, so that packing the
# same build twice gives the same bytes.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(
        COMMAND find "${CPACK_TEMPORARY_INSTALL_DIRECTORY}" -exec touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" {} +
        COMMAND_ERROR_IS_FATAL ANY)
endif()
