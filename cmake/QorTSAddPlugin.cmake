# qorts_add_plugin(NAME SOURCES... [DICTIONARIES files...] [NO_INSTALL])
#
# A plug-in (client library) of the object modeler: the shared library NAME, named as the object
# modeler's loader asks for it (libNAME.so on Linux, also for a NAME that begins with "lib";
# NAME.dll on Windows, MinGW included), linked against the object modeler, compiled with hidden
# visibility so that only the names its export macros mark are exported, and with MinGW the
# compiler's runtime linked in. Its dictionary files are copied beside it, so that one folder
# serves as QorDictionaryPath and as the loader's path:
#
#   QORTS_PLUGIN_OUTPUT_DIRECTORY  where the build puts plug-ins and their dictionaries
#                                  (default: ${CMAKE_BINARY_DIR}/plugins)
#   QORTS_PLUGIN_INSTALL_DIR       where `cmake --install` puts both (default: the library folder
#                                  ${CMAKE_INSTALL_LIBDIR}/${PROJECT_NAME}; on Windows the program
#                                  folder ${CMAKE_INSTALL_BINDIR}, which the DLL search order
#                                  searches first)
#
# NO_INSTALL leaves the plug-in and its dictionaries out of `cmake --install` (the library's own
# examples, built in its tree). Shipped in the library's CMake package.
include_guard(GLOBAL)
include(GNUInstallDirs)

function(qorts_add_plugin name)
  cmake_parse_arguments(PARSE_ARGV 1 plugin "NO_INSTALL" "" "DICTIONARIES")
  if(NOT plugin_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "qorts_add_plugin(${name}): no source file given")
  endif()
  if(NOT TARGET QorSysTSObjectModeler::QorSysTSObjectModeler)
    message(FATAL_ERROR "qorts_add_plugin(${name}): the target QorSysTSObjectModeler::QorSysTSObjectModeler "
                        "is not defined (find_package(QorSysTSObjectModeler) first)")
  endif()

  set(output_dir ${QORTS_PLUGIN_OUTPUT_DIRECTORY})
  if(NOT output_dir)
    set(output_dir ${CMAKE_BINARY_DIR}/plugins)
  endif()
  set(install_dir ${QORTS_PLUGIN_INSTALL_DIR})
  if(NOT install_dir)
    if(WIN32)
      set(install_dir ${CMAKE_INSTALL_BINDIR})
    else()
      set(install_dir ${CMAKE_INSTALL_LIBDIR}/${PROJECT_NAME})
    endif()
  endif()

  add_library(${name} SHARED ${plugin_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE QorSysTSObjectModeler::QorSysTSObjectModeler)
  # The loader's file name: a base name Foo or libFoo is libFoo.so; on Windows Foo.dll, not the
  # libFoo.dll that MinGW's CMake would make.
  if(WIN32)
    set(prefix "")
  elseif(name MATCHES "^lib")
    set(prefix "")
  else()
    set(prefix "lib")
  endif()
  set_target_properties(${name} PROPERTIES
    PREFIX "${prefix}"
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY ${output_dir}
    RUNTIME_OUTPUT_DIRECTORY ${output_dir})
  if(MINGW)
    # libgcc, libstdc++ and winpthread inside the DLL, as in the object modeler's own: a plug-in
    # that needed their DLLs would not load unless they were found beside it.
    target_link_options(${name} PRIVATE -static)
  endif()
  if(NOT plugin_NO_INSTALL)
    install(TARGETS ${name}
      LIBRARY DESTINATION ${install_dir}
      RUNTIME DESTINATION ${install_dir})
  endif()

  # The dictionaries beside the plug-in, copied again whenever one changes.
  set(copies "")
  foreach(dictionary IN LISTS plugin_DICTIONARIES)
    get_filename_component(source ${dictionary} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    get_filename_component(file_name ${source} NAME)
    add_custom_command(OUTPUT ${output_dir}/${file_name}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${source} ${output_dir}/${file_name}
      DEPENDS ${source}
      COMMENT "Copying the dictionary ${file_name} beside ${name}"
      VERBATIM)
    list(APPEND copies ${output_dir}/${file_name})
    if(NOT plugin_NO_INSTALL)
      install(FILES ${source} DESTINATION ${install_dir})
    endif()
  endforeach()
  if(copies)
    add_custom_target(${name}_dictionaries DEPENDS ${copies})
    add_dependencies(${name} ${name}_dictionaries)
  endif()
endfunction()
