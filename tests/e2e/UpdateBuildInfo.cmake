# Makes the update run's test key once, with the update tool itself, and writes
# the build information of the two copies the run installs: version OLD and
# version NEW, both carrying that key. Their feed address comes from the
# settings the run writes.
#   cmake -DTOOL=<update tool> -DOUT=<folder> -DTEMPLATE=<BuildInfo.cpp.in> -DOLD=<v> -DNEW=<v> -P UpdateBuildInfo.cmake
file(MAKE_DIRECTORY ${OUT})
if(NOT EXISTS ${OUT}/update.key)
  execute_process(COMMAND ${TOOL} keygen ${OUT}/update.key RESULT_VARIABLE failed OUTPUT_QUIET)
  if(failed)
    message(FATAL_ERROR "the update tool made no test key")
  endif()
endif()
execute_process(COMMAND ${TOOL} public-key ${OUT}/update.key OUTPUT_VARIABLE TB_UPDATE_PUBLIC_KEY
  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "the update tool cannot read the test key")
endif()
set(TB_FEED_URL "")
set(TB_DISTRIBUTION_CHANNEL "")
set(PROJECT_VERSION ${OLD})
configure_file(${TEMPLATE} ${OUT}/BuildInfoOld.cpp @ONLY)
set(PROJECT_VERSION ${NEW})
configure_file(${TEMPLATE} ${OUT}/BuildInfoNew.cpp @ONLY)
