cmake_minimum_required(VERSION 3.25)
# Runs qordico with --format=json and reads the document back: check's findings with their file,
# line, severity and message, and list's items.
#   QORDICO, LIBRARIES, CASES, DICTIONARIES
set(ENV{LD_LIBRARY_PATH} ${LIBRARIES})
unset(ENV{QorDictionaryPath})

function(run_json result status_var)
  execute_process(COMMAND ${QORDICO} ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT err STREQUAL "")
    message(FATAL_ERROR "qordico ${ARGN} wrote on stderr:\n${err}")
  endif()
  set(${result} "${out}" PARENT_SCOPE)
  set(${status_var} "${status}" PARENT_SCOPE)
endfunction()

function(expect what actual expected)
  if(NOT "${actual}" STREQUAL "${expected}")
    message(FATAL_ERROR "${what}: '${actual}', expected '${expected}'")
  endif()
endfunction()

# One warning (a digit that is not hexadecimal); --strict makes it fail.
run_json(doc status --path ${CASES}/m6x --format=json check --strict)
expect("check status" "${status}" 1)
string(JSON passed GET "${doc}" passed)
expect("passed" "${passed}" OFF)
string(JSON count LENGTH "${doc}" findings)
expect("findings" "${count}" 1)
string(JSON file GET "${doc}" findings 0 file)
expect("file" "${file}" "${CASES}/m6x/Mistakes.iidts")
string(JSON line GET "${doc}" findings 0 line)
expect("line" "${line}" 1)
string(JSON severity GET "${doc}" findings 0 severity)
expect("severity" "${severity}" warning)
string(JSON message GET "${doc}" findings 0 message)
if(NOT message MATCHES "holds 'G', not a hexadecimal digit")
  message(FATAL_ERROR "message: ${message}")
endif()
string(JSON lines GET "${doc}" summary lines)
expect("summary lines" "${lines}" 1)

# A finding of no file: null file and line.
run_json(doc status --path ${CASES}/none --format=json check)
expect("check status" "${status}" 1)
string(JSON type TYPE "${doc}" findings 1 file)
expect("file of a finding of no file" "${type}" NULL)
string(JSON severity GET "${doc}" findings 1 severity)
expect("severity" "${severity}" error)

# list: one item per entry, with its fields.
run_json(doc status --path ${DICTIONARIES} list --format=json entries)
expect("list status" "${status}" 0)
string(JSON count LENGTH "${doc}" items)
expect("entries" "${count}" 6)
string(JSON class GET "${doc}" items 0 class)
expect("first entry" "${class}" Circle)
string(JSON type TYPE "${doc}" items 2 leafInterface)
expect("an entry without ITFLEAF" "${type}" NULL)
