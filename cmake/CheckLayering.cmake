# Fails on an include that climbs the layering of the library's folders, or reaches around it. The
# layering is the build's own: the configuration writes it to Layering.cmake in the build tree
# from the qorts_component_uses calls (cmake/QorTSComponents.cmake), so that this check and the
# compiler's include paths cannot disagree. A file of a library folder may include the public
# headers, its own folder and the folders that it builds on, directly or through the folders it
# uses (of a folder that names its interface with qorts_component_interface, only the interface
# headers); tools/ sees only the public headers; no include names a path with "..".
# Run as: cmake -DSOURCE_DIR=<tree> -DLAYERING=<build tree>/Layering.cmake -P cmake/CheckLayering.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE_DIR)
  get_filename_component(SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
endif()
if(NOT LAYERING OR NOT EXISTS ${LAYERING})
  message(FATAL_ERROR "no layering to check against: give -DLAYERING=<build tree>/Layering.cmake")
endif()
include(${LAYERING})

# What each folder sees: the folders it uses, and theirs in turn, as its include path does.
foreach(layer IN LISTS qorts_layers)
  set(closure)
  set(pending ${qorts_uses_${layer}})
  while(pending)
    list(POP_FRONT pending used)
    if(NOT used IN_LIST closure)
      list(APPEND closure ${used})
      list(APPEND pending ${qorts_uses_${used}})
    endif()
  endwhile()
  set(sees_${layer} ${closure})
endforeach()
# Outside the library, qordico is built against the public headers alone.
set(sees_tools "")

set(findings "")
foreach(layer IN LISTS qorts_layers ITEMS tools)
  file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.cpp)
  foreach(file IN LISTS files)
    file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" included "${line}")
      if(included MATCHES "\\.\\.")
        string(APPEND findings "${file}: includes \"${included}\", a path around the layering\n")
        continue()
      endif()
      if(NOT included MATCHES "^([a-z]+)/")
        continue()
      endif()
      set(folder ${CMAKE_MATCH_1})
      if(folder STREQUAL layer OR NOT folder IN_LIST qorts_layers)
        continue()
      endif()
      if(NOT folder IN_LIST sees_${layer})
        string(APPEND findings "${file}: includes \"${included}\" of ${folder}, which ${layer} does not build on\n")
      elseif(DEFINED qorts_interface_${folder})
        string(REGEX REPLACE "^[a-z]+/" "" header "${included}")
        if(NOT header IN_LIST qorts_interface_${folder})
          string(APPEND findings "${file}: includes \"${included}\", which is not in the interface of ${folder}\n")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(findings)
  message(FATAL_ERROR "Includes against the layering:\n${findings}")
endif()
message(STATUS "every include of ${qorts_layers} and tools keeps the layering")
