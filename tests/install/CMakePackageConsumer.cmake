# Configures, builds and runs the consumer project against the package installed in PREFIX.
include(${CMAKE_CURRENT_LIST_DIR}/RunCommand.cmake)

# A cross build for Windows (TOOLCHAIN) names the package's folder, since its toolchain looks for
# packages only below the target's root, links the consumer's runtime statically, and runs the
# consumer under EMULATOR with the installed DLL's folder on WINEPATH.
set(platform "")
if(TOOLCHAIN)
  set(platform -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_EXE_LINKER_FLAGS=-static
               -DQorSysTSObjectModeler_DIR=${PREFIX}/${LIBDIR}/cmake/QorSysTSObjectModeler)
endif()
if(WINEPATH)
  set(ENV{WINEPATH} ${WINEPATH})
endif()

file(REMOVE_RECURSE ${WORK})
run(${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK} -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${PREFIX} -DCMAKE_BUILD_TYPE=Release ${platform})
run(${CMAKE_COMMAND} --build ${WORK})
run(${EMULATOR} ${WORK}/QorConsumer${SUFFIX})
message(STATUS "${output}")
if(NOT output MATCHES "consumer: ok")
  message(FATAL_ERROR "unexpected output of the consumer:\n${output}")
endif()
