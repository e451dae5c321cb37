# Every case of a table of tests carries a name: ctest lists Suite.Test/3 for
# a table instantiated without a namer (case_names.h), which says nothing of
# the row that failed. BUILD_DIR: the build whose tests are listed.
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} -N WORKING_DIRECTORY ${BUILD_DIR}
                OUTPUT_VARIABLE listing RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "ctest -N failed")
endif()
string(REGEX MATCHALL "Test +#[0-9]+: [^\n]*/[0-9]+\n" numbered "${listing}")
if(numbered)
  string(REPLACE ";" "" numbered "${numbered}")
  message(FATAL_ERROR "cases known only by their number:\n${numbered}")
endif()
# A listing without the tables would pass the check above for nothing.
if(NOT listing MATCHES "Test +#[0-9]+: [^\n/]+/[^\n]+\\.[^\n]+/[A-Za-z_][^\n]*\n")
  message(FATAL_ERROR "no named case in the listing:\n${listing}")
endif()
