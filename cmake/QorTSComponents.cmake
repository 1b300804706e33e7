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

# qorts_add_component(<name> <sources>...): the object library qorts_<name>.
function(qorts_add_component name)
  add_library(qorts_${name} OBJECT ${ARGN})
  qorts_component_defaults(qorts_${name} OFF)
  if(QORTS_EXPORT_INTERNALS)
    add_library(qorts_${name}_whitebox OBJECT ${ARGN})
    qorts_component_defaults(qorts_${name}_whitebox ON)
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
endfunction()

# qorts_component_uses(<name> <component>...): the components that <name> builds on, lower in the
# layering. Only their folders and its own are on its include path (a folder of links in the build
# tree), and theirs in turn, since their headers include their own folders' headers. An include of
# a folder higher up, or of a sibling that is not named, does not compile.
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
  foreach(target IN ITEMS qorts_${name} qorts_${name}_whitebox)
    if(TARGET ${target})
      target_include_directories(${target} PRIVATE ${view})
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY QORTS_LAYERED_COMPONENTS ${name})
endfunction()

# Stops the configuration when a component of the library has no qorts_component_uses.
function(qorts_check_layering)
  get_property(components GLOBAL PROPERTY QORTS_COMPONENTS)
  get_property(layered GLOBAL PROPERTY QORTS_LAYERED_COMPONENTS)
  foreach(component IN LISTS components)
    if(NOT component IN_LIST layered)
      message(FATAL_ERROR "the component ${component} does not say which components it uses (qorts_component_uses)")
    endif()
  endforeach()
endfunction()
