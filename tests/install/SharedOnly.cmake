# Configures the source tree (SOURCE_DIR) with -DBUILD_SHARED_LIBS=OFF: the configuration says
# that the library is shared only and why, and the library built is the shared one.
include(${CMAKE_CURRENT_LIST_DIR}/RunCommand.cmake)

file(REMOVE_RECURSE ${WORK})
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK} -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX}
    -DBUILD_SHARED_LIBS=OFF -DQORTS_BUILD_TESTS=OFF -DQORTS_BUILD_EXAMPLES=OFF -DQORTS_BUILD_TOOLS=OFF)
string(FIND "${output}\n" "\n-- BUILD_SHARED_LIBS is off, but QorSysTSObjectModeler is built as a shared library only: a host and its plug-ins share its one process-wide state, which a static copy in each would split\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "no word of the shared library:\n${output}")
endif()
run(${CMAKE_COMMAND} --build ${WORK} --target QorSysTSObjectModeler)
if(NOT EXISTS ${WORK}/libQorSysTSObjectModeler.so)
  message(FATAL_ERROR "no shared library was built")
endif()
