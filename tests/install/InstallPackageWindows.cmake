# Installs BUILD_DIR into a fresh PREFIX and checks what a Windows install holds: the DLL in the
# program folder with its import library, exactly the public exports, the headers, the CMake
# package and the .pc file, and the inspector, which runs from the prefix beside the DLL.
include(${CMAKE_CURRENT_LIST_DIR}/RunCommand.cmake)

file(REMOVE_RECURSE ${PREFIX})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX})

expect_file(${BINDIR}/QorSysTSObjectModeler.dll)
expect_file(${LIBDIR}/libQorSysTSObjectModeler.dll.a)
# The installed DLL is the one built without the internal exports.
run(${CMAKE_COMMAND} -DLIBRARY=${PREFIX}/${BINDIR}/QorSysTSObjectModeler.dll -DEXPECTED=${EXPECTED_SYMBOLS}
    -DEXPECTED_WINDOWS=${EXPECTED_WINDOWS} -DOBJDUMP=${OBJDUMP} -DCXXFILT=${CXXFILT} -P ${CHECK_EXPORTS})
# It needs no MinGW runtime DLL.
run(${OBJDUMP} -p ${PREFIX}/${BINDIR}/QorSysTSObjectModeler.dll)
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${output}")
foreach(import IN LISTS imports)
  if(import MATCHES "(libstdc|libgcc|libwinpthread)")
    message(FATAL_ERROR "the DLL imports a MinGW runtime DLL: ${import}")
  endif()
endforeach()

foreach(header QorSysTSObjectModeler.h QorSysTSBaseUnknown.h QorSysTSCreation.h QorSysTSDiagnostics.h
               QorSysTSExtensions.h QorSysTSMetaClass.h QorSysTSPlatformTypes.h)
  expect_file(${INCLUDEDIR}/QorSysTSObjectModeler/${header})
endforeach()
foreach(file QorSysTSObjectModelerConfig.cmake QorSysTSObjectModelerConfigVersion.cmake
             QorSysTSObjectModelerTargets.cmake)
  expect_file(${LIBDIR}/cmake/QorSysTSObjectModeler/${file})
endforeach()
expect_file(${LIBDIR}/pkgconfig/QorSysTSObjectModeler.pc)

# The inspector finds the DLL in its own folder, the first place of the DLL search order.
expect_file(${BINDIR}/qordico.exe)
run(${EMULATOR} ${PREFIX}/${BINDIR}/qordico.exe --help)
