# Helpers that build each subsystem folder as an object library of the shared library.
#
# Each component is built for the plain library; with QORTS_EXPORT_INTERNALS a second copy of it,
# qorts_<name>_whitebox, is built for the white-box library, which exports the internal names.

# The hash of the indexes is XXH3, used header-only from Debian's libxxhash-dev. A cross build
# cannot have /usr/include on its include path, so the one header is copied into the build tree
# and included from there on every platform.
find_file(QORTS_XXHASH_HEADER xxhash.h PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT QORTS_XXHASH_HEADER)
  message(FATAL_ERROR "xxhash.h not found in /usr/include: install libxxhash-dev")
endif()
set(QORTS_GENERATED_INCLUDE_DIR ${PROJECT_BINARY_DIR}/generated/include)
file(COPY ${QORTS_XXHASH_HEADER} DESTINATION ${QORTS_GENERATED_INCLUDE_DIR})

function(qorts_component_defaults target export_internals)
  target_compile_features(${target} PUBLIC cxx_std_17)
  set_target_properties(${target} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  # The folders of the library's sources that this component may include come from
  # qorts_component_uses; the public headers are everyone's, the generated ones included.
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_BINARY_DIR}/include)
  target_include_directories(${target} SYSTEM PRIVATE ${QORTS_GENERATED_INCLUDE_DIR})
  target_compile_definitions(${target} PRIVATE QORTS_BUILDING_LIBRARY)
  # Calls inside the library to its own exported functions go straight to them (no PLT hop) and
  # may be inlined; nothing replaces the library's functions by interposition.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -fno-semantic-interposition)
  endif()
  if(export_internals)
    target_compile_definitions(${target} PRIVATE QORTS_EXPORT_INTERNALS)
  endif()
  qorts_warnings(${target})
  # clang checks the library's locking annotations (runtime/ThreadAnnotations.h); the beta set
  # adds the lock order of QORTS_ACQUIRED_AFTER (runtime/LockOrder.h). Tests are left out: they
  # lock a recursive mutex twice on purpose, which the analysis cannot model.
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(${target} PRIVATE -Wthread-safety -Wthread-safety-beta)
  endif()
endfunction()

# qorts_add_component(<name> <sources>...): the object library qorts_<name>, which sees the
# folders that qorts_component_uses gave it.
function(qorts_add_component name)
  get_property(view GLOBAL PROPERTY QORTS_VIEW_${name})
  if(NOT view)
    message(FATAL_ERROR "the component ${name} does not say which components it uses (qorts_component_uses)")
  endif()
  add_library(qorts_${name} OBJECT ${ARGN})
  qorts_component_defaults(qorts_${name} OFF)
  target_include_directories(qorts_${name} PRIVATE ${view})
  if(QORTS_EXPORT_INTERNALS)
    add_library(qorts_${name}_whitebox OBJECT ${ARGN})
    qorts_component_defaults(qorts_${name}_whitebox ON)
    target_include_directories(qorts_${name}_whitebox PRIVATE ${view})
  endif()
  set_property(GLOBAL APPEND PROPERTY QORTS_COMPONENTS ${name})
endfunction()

# Warnings of every target of the project: -Wall -Wextra -Wpedantic, errors when asked.
function(qorts_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(QORTS_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# qorts_component_interface(<name> <header>... [BUILDS_ON <header>...]): the headers of the folder
# <name> that the components above it may include; the rest of the folder is its own. The
# headers after BUILDS_ON are the ones that the interface headers include in turn: reachable for
# the compiler, but never included directly from above (cmake/CheckLayering.cmake). Before the
# components that use it.
function(qorts_component_interface name)
  cmake_parse_arguments(ARG "" "" "BUILDS_ON" ${ARGN})
  set_property(GLOBAL PROPERTY QORTS_INTERFACE_${name} ${ARG_UNPARSED_ARGUMENTS} ${ARG_BUILDS_ON})
  set_property(GLOBAL PROPERTY QORTS_INCLUDABLE_${name} ${ARG_UNPARSED_ARGUMENTS})
endfunction()

# qorts_component_uses(<name> <component>...): the library's folder <name> and the components that
# it builds on, lower in the layering; in the order of the layering, from the bottom. These calls
# are the one list of the library's folders: qorts_add_components adds them in this order, and the
# include check reads the same list (cmake/CheckLayering.cmake). Only the folders that <name>
# builds on and its own are on its include path (a folder of links in the build tree), and theirs
# in turn, since their headers include their own folders' headers. An include of a folder higher
# up, or of a sibling that is not named, does not compile.
function(qorts_component_uses name)
  set(closure ${name})
  set(pending ${ARGN})
  while(pending)
    list(POP_FRONT pending used)
    if(NOT used IN_LIST closure)
      list(APPEND closure ${used})
      get_property(deeper GLOBAL PROPERTY QORTS_USES_${used})
      list(APPEND pending ${deeper})
    endif()
  endwhile()
  set_property(GLOBAL PROPERTY QORTS_USES_${name} ${ARGN})
  set(view ${CMAKE_BINARY_DIR}/layers/${name})
  file(REMOVE_RECURSE ${view})
  file(MAKE_DIRECTORY ${view})
  set(linked TRUE)
  foreach(folder IN LISTS closure)
    get_property(interface GLOBAL PROPERTY QORTS_INTERFACE_${folder})
    if(folder STREQUAL name OR NOT interface)
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${view}/${folder} RESULT status SYMBOLIC)
    else()
      # A folder with an interface shows the components above it that interface alone.
      file(MAKE_DIRECTORY ${view}/${folder})
      foreach(header IN LISTS interface)
        file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder}/${header} ${view}/${folder}/${header} RESULT status SYMBOLIC)
      endforeach()
    endif()
    if(NOT status EQUAL 0)
      set(linked FALSE)
    endif()
  endforeach()
  if(NOT linked)
    # A file system without symbolic links: the whole tree, unchecked.
    message(STATUS "No symbolic links here: the layering of ${name} is not checked by the compiler")
    set(view ${PROJECT_SOURCE_DIR})
  endif()
  set_property(GLOBAL PROPERTY QORTS_VIEW_${name} ${view})
  set_property(GLOBAL APPEND PROPERTY QORTS_LAYERS ${name})
endfunction()

# Adds the folders of the qorts_component_uses calls, in their order, and writes the layering for
# the include check: ${CMAKE_BINARY_DIR}/Layering.cmake (each folder, what it uses, and the headers
# of a folder's interface that the folders above it may include) and LibraryFolders.txt (the
# folders, one a line, for the static checks of .ci/run).
function(qorts_add_components)
  get_property(layers GLOBAL PROPERTY QORTS_LAYERS)
  set(layering "# Written by the configuration (qorts_add_components): the layering of the library's folders.\n")
  string(APPEND layering "set(qorts_layers ${layers})\n")
  foreach(layer IN LISTS layers)
    add_subdirectory(${PROJECT_SOURCE_DIR}/${layer} ${CMAKE_BINARY_DIR}/${layer})
    get_property(uses GLOBAL PROPERTY QORTS_USES_${layer})
    string(APPEND layering "set(qorts_uses_${layer} ${uses})\n")
    get_property(includable GLOBAL PROPERTY QORTS_INCLUDABLE_${layer})
    if(includable)
      string(APPEND layering "set(qorts_interface_${layer} ${includable})\n")
    endif()
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/Layering.cmake "${layering}")
  list(JOIN layers "\n" folders)
  file(WRITE ${CMAKE_BINARY_DIR}/LibraryFolders.txt "${folders}\n")
endfunction()
