cmake_minimum_required(VERSION 3.25)
# Runs qordico with --format=json and reads the document back: check's findings with their file,
# line, severity and message, and list's items.
#   QORDICO, LIBRARIES, CASES, DICTIONARIES, WORK (a directory of its own); EMULATOR, WINEPATH for a cross-built Windows qordico
set(ENV{LD_LIBRARY_PATH} ${LIBRARIES})
if(WINEPATH)
  set(ENV{WINEPATH} ${WINEPATH})
endif()
unset(ENV{QorDictionaryPath})
# A plug-in that crashes ends qordico's child process with the signal, not a sanitizer's report.
set(ENV{ASAN_OPTIONS} "$ENV{ASAN_OPTIONS}:handle_segv=0")
set(ENV{TSAN_OPTIONS} "$ENV{TSAN_OPTIONS}:handle_segv=0")

# The library's own messages go to stderr as ever (`expected_err`, empty unless set), the document
# alone to stdout.
function(run_json result status_var)
  execute_process(COMMAND ${EMULATOR} ${QORDICO} ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REPLACE "\r\n" "\n" err "${err}")
  if(NOT err STREQUAL "${expected_err}" AND NOT ARGN MATCHES "--resolve")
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
string(JSON kind GET "${doc}" findings 0 kind)
expect("kind" "${kind}" identifier-byte)
string(JSON token GET "${doc}" findings 0 tokens 1)
expect("second token" "${token}" IMkShape)

# An unresolved pair names the line that declared it.
run_json(doc status --path ${CASES}/m3a --format=json check --resolve)
expect("check --resolve status" "${status}" 1)
string(JSON kind GET "${doc}" findings 0 kind)
expect("kind" "${kind}" unresolved-pair)
string(JSON file GET "${doc}" findings 0 file)
expect("file" "${file}" "${CASES}/m3a/Mistakes.dicts")
string(JSON line GET "${doc}" findings 0 line)
expect("line" "${line}" 1)

# A finding of no file: null file and line.
set(expected_err "Error in reading dictionaries : QorDictionaryPath=${CASES}/none gives no dictionary file (a ~ in it is not expanded; the directories are separated by ';').\n")
run_json(doc status --path ${CASES}/none --format=json check)
set(expected_err "")
expect("check status" "${status}" 1)
string(JSON type TYPE "${doc}" findings 1 file)
expect("file of a finding of no file" "${type}" NULL)
string(JSON severity GET "${doc}" findings 1 severity)
expect("severity" "${severity}" error)
string(JSON kind GET "${doc}" findings 1 kind)
expect("kind" "${kind}" no-dictionary-file)

# check --resolve: what the loaded libraries print goes to stderr, the document alone to stdout.
run_json(doc status --path ${DICTIONARIES} --format=json check --resolve)
expect("check --resolve status" "${status}" 0)
string(JSON passed GET "${doc}" passed)
expect("passed" "${passed}" ON)
string(JSON command GET "${doc}" command)
expect("command" "${command}" "check --resolve")

# check --resolve on plug-ins that abort, exit, hang, need a missing library and crash: one
# document all the same, with a finding for each in the order of their loading; the good one
# resolves and has none.
run_json(doc status --path ${CASES}/children --format=json check --resolve --timeout=1)
expect("check --resolve status" "${status}" 1)
string(JSON passed GET "${doc}" passed)
expect("passed" "${passed}" OFF)
set(expected_findings
  "^loading (lib)?QordicoAborts[.](so|dll) (killed|ended) qordico's child process with .*QordicoAborts: giving up"
  "^loading (lib)?QordicoExits[.](so|dll) ended qordico's child process with exit status 3. its last line on stderr: \"QordicoExits: exit[(]3[)]\"$"
  "^loading (lib)?QordicoHangs[.](so|dll) did not finish within 1 second [(]--timeout[)]"
  "^(lib)?QordicoNeedsGone[.](so|dll) cannot be loaded: "
  "^loading libQordicoSegfaults[.]so killed qordico's child process with signal 11 .*QordicoSegfaults: writing"
  "^[(]FxNeedsGone, IFxThing[)] does not resolve: ")
if(EMULATOR)
  # The Windows loader turns the fault into a load that fails.
  list(REMOVE_AT expected_findings 4)
  list(INSERT expected_findings 4 "^QordicoSegfaults[.]dll cannot be loaded: ")
  list(APPEND expected_findings "^[(]FxSegfaults, IFxThing[)] does not resolve: ")
endif()
string(JSON count LENGTH "${doc}" findings)
list(LENGTH expected_findings expected_count)
expect("findings of the failing plug-ins" "${count}" ${expected_count})
string(JSON kind GET "${doc}" findings 0 kind)
expect("kind of a load that ended the child" "${kind}" library-ended-process)
string(JSON line GET "${doc}" findings 0 line)
expect("line that names the library" "${line}" 2)
set(index 0)
foreach(pattern IN LISTS expected_findings)
  string(JSON message GET "${doc}" findings ${index} message)
  if(NOT message MATCHES "${pattern}")
    message(FATAL_ERROR "finding ${index}: '${message}' does not match '${pattern}'")
  endif()
  math(EXPR index "${index} + 1")
endforeach()

# A creator whose lookup ends the child: one finding of the pair's line (ELF only: the creator is
# an indirect function).
if(NOT EMULATOR)
  run_json(doc status --path ${CASES}/lookup --format=json check --resolve)
  expect("check --resolve status" "${status}" 1)
  string(JSON count LENGTH "${doc}" findings)
  expect("findings of a lookup that ended the child" "${count}" 1)
  string(JSON kind GET "${doc}" findings 0 kind)
  expect("kind" "${kind}" pair-ended-process)
  string(JSON line GET "${doc}" findings 0 line)
  expect("line of the pair" "${line}" 2)
endif()

# list: one item per entry, with its fields.
run_json(doc status --path ${DICTIONARIES} list --format=json entries)
expect("list status" "${status}" 0)
string(JSON count LENGTH "${doc}" items)
expect("entries" "${count}" 6)
string(JSON class GET "${doc}" items 0 class)
expect("first entry" "${class}" Circle)
string(JSON type TYPE "${doc}" items 2 leafInterface)
expect("an entry without ITFLEAF" "${type}" NULL)

# A line whose bytes are no UTF-8: check and list still write one document, the bytes that are
# no UTF-8 given as U+FFFD, and check --resolve's parent writes the child's findings the same way.
file(REMOVE_RECURSE ${WORK})
string(ASCII 255 254 bytes)
file(WRITE ${WORK}/NotUtf8.dicts "Circle${bytes} IShape QorShapes\n")
string(ASCII 239 191 189 replacement)
# The interface has no identifier: a warning, a problem after --resolve.
foreach(case "0|check" "0|list;entries" "1|check;--resolve")
  string(REPLACE "|" ";" fields "${case}")
  list(POP_FRONT fields expected_status)
  set(command ${fields})
  run_json(doc status --path ${WORK} --format=json ${command})
  expect("${command} status" "${status}" ${expected_status})
  if(command STREQUAL "list;entries")
    string(JSON class GET "${doc}" items 0 class)
  else()
    string(JSON class GET "${doc}" findings 0 tokens 0)
  endif()
  expect("${command}: the class" "${class}" "Circle${replacement}${replacement}")
endforeach()
