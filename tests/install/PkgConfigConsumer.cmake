# Compiles the consumer with the flags that the installed pkg-config file gives, and runs it.
include(${CMAKE_CURRENT_LIST_DIR}/RunCommand.cmake)

find_program(PKG_CONFIG NAMES pkg-config pkgconf REQUIRED)
set(ENV{PKG_CONFIG_PATH} ${PREFIX}/${LIBDIR}/pkgconfig)
# Keep the system's own directories out, so that only the prefix's file can answer.
set(ENV{PKG_CONFIG_LIBDIR} ${PREFIX}/${LIBDIR}/pkgconfig)

run(${PKG_CONFIG} --modversion QorSysTSObjectModeler)
message(STATUS "pkg-config finds version ${output}")
run(${PKG_CONFIG} --cflags QorSysTSObjectModeler)
separate_arguments(cflags UNIX_COMMAND "${output}")
run(${PKG_CONFIG} --libs QorSysTSObjectModeler)
separate_arguments(libs UNIX_COMMAND "${output}")

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
run(${CXX} -std=c++17 -Wall -Wextra -Wpedantic -Werror ${cflags} ${SOURCE} ${libs}
    -Wl,-rpath,${PREFIX}/${LIBDIR} -o ${WORK}/QorConsumer)
run(${WORK}/QorConsumer)
message(STATUS "${output}")
if(NOT output MATCHES "consumer: ok")
  message(FATAL_ERROR "unexpected output of the consumer:\n${output}")
endif()
