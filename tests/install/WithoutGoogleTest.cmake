# Configures the source tree (SOURCE_DIR) with no options, as a new user does, on a machine where
# GoogleTest cannot be found: the configuration says that the tests are left out and the library
# still builds.
include(${CMAKE_CURRENT_LIST_DIR}/RunCommand.cmake)

file(REMOVE_RECURSE ${WORK})
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK} -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX}
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON)
if(NOT output MATCHES "GoogleTest not found: the tests are not built")
  message(FATAL_ERROR "no word of the missing GoogleTest:\n${output}")
endif()
run(${CMAKE_COMMAND} --build ${WORK} --target QorSysTSObjectModeler)
if(EXISTS ${WORK}/tests)
  message(FATAL_ERROR "the tests were configured without GoogleTest")
endif()
