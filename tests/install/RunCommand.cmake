# Helpers of the install test scripts (run with cmake -P).

# run(<command> <arguments>...): runs the command and stops the script with its output when it
# fails; sets `output` in the caller to its standard output, stripped of surrounding whitespace.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command} failed (${status}):\n${out}${err}")
  endif()
  string(STRIP "${out}" out)
  set(output "${out}" PARENT_SCOPE)
endfunction()

# expect_file(<path>): stops the script unless PREFIX/<path> was installed.
function(expect_file path)
  if(NOT EXISTS ${PREFIX}/${path})
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endfunction()
