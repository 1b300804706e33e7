# The include check against the build's layering on a small tree of wrong includes: each is found,
# and nothing else. Run as: cmake -DCHECK=<CheckLayering.cmake> -DLAYERING=<Layering.cmake>
#   -DFIXTURE=<tree> -P CheckLayeringFindings.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${FIXTURE} -DLAYERING=${LAYERING} -P ${CHECK}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(status EQUAL 0)
  message(FATAL_ERROR "the check passed a tree of wrong includes:\n${out}${err}")
endif()
# CMake wraps the lines of the message: compare with the blanks run together.
string(REGEX REPLACE "[ \n]+" " " err "${err}")
set(expected
  "entry/UsesMeta.cpp: includes \"meta/Meta.h\" of meta, which entry does not build on"
  "objects/ThroughMeta.cpp: includes \"dictionary/DicoStore.h\", which is not in the interface of dictionary"
  "pools/Climbs.h: includes \"../meta/Meta.h\", a path around the layering"
  "tools/qordico/UsesRuntime.cpp: includes \"runtime/QorMutex.h\" of runtime, which tools does not build on")
foreach(finding IN LISTS expected)
  string(FIND "${err}" "${finding}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "not found: ${finding}\nin:\n${err}")
  endif()
endforeach()
string(REGEX MATCHALL ": includes " found "${err}")
list(LENGTH found count)
list(LENGTH expected wanted)
if(NOT count EQUAL wanted)
  message(FATAL_ERROR "${count} findings where ${wanted} were expected:\n${err}")
endif()
