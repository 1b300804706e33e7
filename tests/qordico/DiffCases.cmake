cmake_minimum_required(VERSION 3.25)
# qordico diff on pairs of installations (cases/diff), each read in child processes of its own or
# from a saved list document: the kinds of the changes in their order, and the exit status (1 on
# a change that breaks a client built against OLD).
#   QORDICO, CASES; EMULATOR, WINEPATH for a cross-built Windows qordico
if(WINEPATH)
  set(ENV{WINEPATH} ${WINEPATH})
endif()
unset(ENV{QorDictionaryPath})
set(d ${CASES}/diff)
#   name|status|OLD|NEW|kinds (',' between them)
set(cases
  "Same|0|${d}/base|${d}/base|"
  "IdentifierReused|1|${d}/base|${d}/reused|identifier-reused,class-removed,pair-added,pair-added,class-added"
  "IdentifierChanged|1|${d}/base|${d}/newid|identifier-changed"
  "Removed|1|${d}/base|${d}/removed|class-removed,pair-removed"
  "MovedAndAdded|0|${d}/base|${d}/moved|leaf-changed,library-changed,extension-changed,pair-added,class-added"
  "Backwards|0|${d}/removed|${d}/base|pair-added,pair-added,pair-added,class-added"
  "SavedEntries|1|${d}/base-entries.json|${d}/removed|class-removed,pair-removed"
  "SavedAgainstItself|0|${d}/base-entries.json|${d}/base|")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 expected_status)
  list(GET fields 2 old)
  list(GET fields 3 new)
  list(GET fields 4 expected_kinds)
  execute_process(COMMAND ${EMULATOR} ${QORDICO} --format=json diff ${old} ${new}
    RESULT_VARIABLE status OUTPUT_VARIABLE doc ERROR_VARIABLE err)
  if(NOT status STREQUAL expected_status OR NOT err STREQUAL "")
    message(FATAL_ERROR "diff ${name}: status ${status}, expected ${expected_status}\n${doc}\n${err}")
  endif()
  string(JSON count LENGTH "${doc}" changes)
  set(kinds "")
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
      string(JSON kind GET "${doc}" changes ${i} kind)
      string(JSON breaking GET "${doc}" changes ${i} breaking)
      if(kind MATCHES "^(identifier-|class-removed|pair-removed)" AND NOT breaking)
        message(FATAL_ERROR "diff ${name}: ${kind} is not breaking")
      endif()
      list(APPEND kinds ${kind})
    endforeach()
  endif()
  list(JOIN kinds "," kinds)
  if(NOT kinds STREQUAL expected_kinds)
    message(FATAL_ERROR "diff ${name}: kinds '${kinds}', expected '${expected_kinds}'\n${doc}")
  endif()
  string(JSON passed GET "${doc}" passed)
  if(expected_status EQUAL 0)
    set(expected_passed ON)
  else()
    set(expected_passed OFF)
  endif()
  if(NOT passed STREQUAL expected_passed)
    message(FATAL_ERROR "diff ${name}: passed ${passed}, status ${status}")
  endif()
endforeach()
