# Install rules: the shared library with its SONAME, the public headers under
# include/QorSysTSObjectModeler/, a CMake package and a pkg-config file.
# The installed library is the plain QorSysTSObjectModeler, never the white-box copy of the tests.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(qorts_include_subdir ${CMAKE_INSTALL_INCLUDEDIR}/QorSysTSObjectModeler)
set(qorts_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/QorSysTSObjectModeler)

# The headers reach the library's users through the build interface of QorSysTSObjectModelerHeaders;
# an installed user finds them here, by name or below the package's folder.
target_include_directories(QorSysTSObjectModeler INTERFACE
  $<INSTALL_INTERFACE:${qorts_include_subdir}>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_compile_features(QorSysTSObjectModeler INTERFACE cxx_std_17)
set_target_properties(QorSysTSObjectModeler PROPERTIES EXPORT_NAME QorSysTSObjectModeler)

install(TARGETS QorSysTSObjectModeler EXPORT QorSysTSObjectModelerTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          COMPONENT Runtime NAMELINK_COMPONENT Development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)

file(GLOB qorts_public_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/*.h)
install(FILES ${qorts_public_headers} ${QORTS_VERSION_HEADER} DESTINATION ${qorts_include_subdir} COMPONENT Development)

install(EXPORT QorSysTSObjectModelerTargets
  NAMESPACE QorSysTSObjectModeler::
  DESTINATION ${qorts_package_dir}
  COMPONENT Development)
configure_package_config_file(
  ${PROJECT_SOURCE_DIR}/cmake/QorSysTSObjectModelerConfig.cmake.in
  ${PROJECT_BINARY_DIR}/QorSysTSObjectModelerConfig.cmake
  INSTALL_DESTINATION ${qorts_package_dir})
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/QorSysTSObjectModelerConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/QorSysTSObjectModelerConfig.cmake
  ${PROJECT_BINARY_DIR}/QorSysTSObjectModelerConfigVersion.cmake
  ${PROJECT_SOURCE_DIR}/cmake/QorTSAddPlugin.cmake
  DESTINATION ${qorts_package_dir}
  COMPONENT Development)

# pkg-config: the paths are relative to the file's own place, so that an install with
# `cmake --install --prefix` anywhere gives a working file.
set(qorts_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(QORTS_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH qorts_pc_up "/${qorts_pc_dir}" "/")
  string(REGEX REPLACE "/$" "" qorts_pc_up "${qorts_pc_up}")
  set(QORTS_PC_PREFIX "\${pcfiledir}/${qorts_pc_up}")
endif()
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(QORTS_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(QORTS_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/QorSysTSObjectModeler.pc.in
               ${PROJECT_BINARY_DIR}/QorSysTSObjectModeler.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/QorSysTSObjectModeler.pc
  DESTINATION ${qorts_pc_dir}
  COMPONENT Development)

# The example application as sources, a project of its own that builds against this package.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
  COMPONENT Development)

# The library's manual page, with the variables it reads (a Windows install has no manual pages).
if(NOT WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/QorSysTSObjectModeler.7
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man7
    COMPONENT Runtime)
endif()
