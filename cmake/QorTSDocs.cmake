# The API reference, made by Doxygen (Debian's doxygen) from the public headers and the topic
# pages of docs/reference: the target `docs` writes it to ${CMAKE_BINARY_DIR}/docs/html, and
# `cmake --install` puts what was built under share/doc/QorSysTSObjectModeler/reference. With
# QORTS_DOCS_WARNINGS_AS_ERRORS, as in CI, a warning (an undocumented public entity, a parameter
# without its description) fails the target.
option(QORTS_DOCS_WARNINGS_AS_ERRORS "Fail the docs target on any Doxygen warning" OFF)
find_package(Doxygen QUIET)
if(NOT DOXYGEN_FOUND)
  message(STATUS "Doxygen not found: no docs target (install doxygen to build the API reference)")
  return()
endif()

set(QORTS_DOCS_OUTPUT ${CMAKE_BINARY_DIR}/docs)
get_filename_component(QORTS_VERSION_HEADER_DIR ${QORTS_VERSION_HEADER} DIRECTORY)
if(QORTS_DOCS_WARNINGS_AS_ERRORS)
  set(QORTS_DOCS_WARN_AS_ERROR FAIL_ON_WARNINGS)
else()
  set(QORTS_DOCS_WARN_AS_ERROR NO)
endif()
configure_file(${PROJECT_SOURCE_DIR}/docs/Doxyfile.in ${QORTS_DOCS_OUTPUT}/Doxyfile @ONLY)

file(GLOB qorts_docs_inputs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/*.h ${PROJECT_SOURCE_DIR}/docs/reference/*.md)
add_custom_command(OUTPUT ${QORTS_DOCS_OUTPUT}/html/index.html
  COMMAND ${CMAKE_COMMAND} -E remove_directory ${QORTS_DOCS_OUTPUT}/html
  COMMAND Doxygen::doxygen ${QORTS_DOCS_OUTPUT}/Doxyfile
  DEPENDS ${qorts_docs_inputs} ${QORTS_VERSION_HEADER} ${QORTS_DOCS_OUTPUT}/Doxyfile
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  COMMENT "Writing the API reference with Doxygen"
  VERBATIM)
add_custom_target(docs DEPENDS ${QORTS_DOCS_OUTPUT}/html/index.html)

include(GNUInstallDirs)
install(DIRECTORY ${QORTS_DOCS_OUTPUT}/html/
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/reference
  COMPONENT Development
  OPTIONAL)
