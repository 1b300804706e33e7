# Installs BUILD_DIR into a fresh PREFIX and checks what arrived: the versioned library with its
# SONAME and links, exactly the public symbols, the headers, the CMake package and the .pc file.
include(${CMAKE_CURRENT_LIST_DIR}/RunCommand.cmake)

file(REMOVE_RECURSE ${PREFIX})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX})

set(lib ${PREFIX}/${LIBDIR}/libQorSysTSObjectModeler.so)
expect_file(${LIBDIR}/libQorSysTSObjectModeler.so.${VERSION})
foreach(link "" ".${SOVERSION}")
  if(NOT IS_SYMLINK ${lib}${link})
    message(FATAL_ERROR "${lib}${link} is not a symbolic link")
  endif()
endforeach()
file(READ_SYMLINK ${lib} target)
if(NOT target STREQUAL "libQorSysTSObjectModeler.so.${SOVERSION}")
  message(FATAL_ERROR "the development link points at ${target}")
endif()

run(${READELF} -d ${lib}.${VERSION})
if(NOT output MATCHES "\\(SONAME\\)[^\n]*\\[libQorSysTSObjectModeler\\.so\\.${SOVERSION}\\]")
  message(FATAL_ERROR "no SONAME libQorSysTSObjectModeler.so.${SOVERSION}:\n${output}")
endif()

# The installed library is the one built without the internal exports.
run(${CMAKE_COMMAND} -DLIBRARY=${lib}.${VERSION} -DEXPECTED=${EXPECTED_SYMBOLS} -DNM=${NM}
    -P ${CHECK_EXPORTS})

foreach(header QorSysTSObjectModeler.h QorSysTSBaseUnknown.h QorSysTSCreation.h QorSysTSDiagnostics.h
               QorSysTSExtensions.h QorSysTSMetaClass.h QorSysTSPlatformTypes.h)
  expect_file(${INCLUDEDIR}/QorSysTSObjectModeler/${header})
endforeach()
foreach(file QorSysTSObjectModelerConfig.cmake QorSysTSObjectModelerConfigVersion.cmake
             QorSysTSObjectModelerTargets.cmake)
  expect_file(${LIBDIR}/cmake/QorSysTSObjectModeler/${file})
endforeach()
expect_file(${LIBDIR}/pkgconfig/QorSysTSObjectModeler.pc)

# The inspector runs from the prefix, finding the installed library through its run path.
expect_file(${BINDIR}/qordico)
run(${PREFIX}/${BINDIR}/qordico --help)
