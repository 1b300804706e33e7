# Runs the example's host as run-example does and compares what it writes with ExpectedOutput.txt:
# every line of its standard output, and nothing at all on its standard error.
# The library's trace switch of the calling environment stays out.
unset(ENV{QorSysTSTrace})
set(ENV{QorDictionaryPath} ${DICTIONARIES})
set(ENV{LD_LIBRARY_PATH} ${LIBRARIES})
if(WINEPATH)
  set(ENV{WINEPATH} ${WINEPATH})
endif()
execute_process(COMMAND ${EMULATOR} ${HOST} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
# A Windows program's text-mode output ends its lines with CR LF.
if(EMULATOR)
  string(REPLACE "\r\n" "\n" out "${out}")
endif()
file(READ ${EXPECTED} expected)
if(NOT status EQUAL 0 OR NOT out STREQUAL expected OR NOT err STREQUAL "")
  message(FATAL_ERROR "The example did not run as expected (exit status ${status}).\n"
                      "Standard output:\n${out}\nStandard error:\n${err}\nExpected output:\n${expected}")
endif()
message(STATUS "The example ran as expected")
