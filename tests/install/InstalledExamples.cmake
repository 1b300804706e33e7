# Builds the examples installed under share/doc as a project of their own against the installed
# package, and runs them as the example's own test does.
include(${CMAKE_CURRENT_LIST_DIR}/RunCommand.cmake)

set(source ${PREFIX}/${DOCDIR}/examples)
file(REMOVE_RECURSE ${WORK})
run(${CMAKE_COMMAND} -S ${source} -B ${WORK} -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${PREFIX} -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${WORK})
run(${CMAKE_COMMAND} -DHOST=${WORK}/QorShapesHost -DDICTIONARIES=${WORK}/lib -DLIBRARIES=${WORK}/lib
    -DEXPECTED=${source}/ExpectedOutput.txt -P ${source}/RunExample.cmake)
message(STATUS "${output}")
