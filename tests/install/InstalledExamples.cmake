# Builds the examples installed under share/doc as a project of their own against the installed
# package, and runs them as the example's own test does. A cross build for Windows (TOOLCHAIN)
# names the package's folder and runs the host under EMULATOR, with the installed DLL's folder
# (WINEPATH) and the plug-ins' on WINEPATH.
include(${CMAKE_CURRENT_LIST_DIR}/RunCommand.cmake)

set(source ${PREFIX}/${DOCDIR}/examples)
set(platform "")
set(run_platform "")
set(suffix "")
if(TOOLCHAIN)
  set(platform -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_EXE_LINKER_FLAGS=-static
               -DQorSysTSObjectModeler_DIR=${PREFIX}/${LIBDIR}/cmake/QorSysTSObjectModeler)
  string(REPLACE "/" "\\" wine_lib_dir "Z:${WORK}/lib")
  set(ENV{WINEPATH} "${WINEPATH};${wine_lib_dir}")
  set(run_platform -DEMULATOR=${EMULATOR})
  set(suffix .exe)
endif()

# No CMAKE_PREFIX_PATH: the examples find the package that they were installed with by themselves.
file(REMOVE_RECURSE ${WORK})
run(${CMAKE_COMMAND} -S ${source} -B ${WORK} -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Release ${platform})
run(${CMAKE_COMMAND} --build ${WORK})
run(${CMAKE_COMMAND} -DHOST=${WORK}/QorShapesHost${suffix} -DDICTIONARIES=${WORK}/lib -DLIBRARIES=${WORK}/lib
    ${run_platform} -DEXPECTED=${source}/ExpectedOutput.txt -P ${source}/RunExample.cmake)
message(STATUS "${output}")
