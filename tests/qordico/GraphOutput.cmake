cmake_minimum_required(VERSION 3.25)
# qordico graph on the example, read back by Graphviz: its DOT document parsed by dot -Tsvg has a
# node for each class, interface and library that the example declares and an edge for each of
# their ties; --format=svg runs dot itself, and says so when dot is not installed.
#   QORDICO, DOT (Graphviz's dot), LIBRARIES, DICTIONARIES, WORK; EMULATOR, WINEPATH for Windows
set(ENV{LD_LIBRARY_PATH} ${LIBRARIES})
if(WINEPATH)
  set(ENV{WINEPATH} ${WINEPATH})
endif()
set(ENV{QorDictionaryPath} ${DICTIONARIES})
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

execute_process(COMMAND ${EMULATOR} ${QORDICO} graph COMMAND ${DOT} -Tsvg
  RESULTS_VARIABLE statuses OUTPUT_VARIABLE svg ERROR_VARIABLE err)
if(NOT statuses STREQUAL "0;0")
  message(FATAL_ERROR "qordico graph | dot -Tsvg: ${statuses}\n${err}")
endif()
# The example's library names, read by a Windows qordico too.
if(EMULATOR)
  set(shapes "QorShapes.dll")
else()
  set(shapes "libQorShapes.so")
endif()
# dot writes each node's and edge's name as the <title> of its group, '-' and '>' as entities.
set(expected
  "class Circle" "class CircleStorage" "class Document" "class Square"
  "interface IDocument" "interface IRoundShape" "interface IShape" "interface IStorable"
  "library QorDocument" "library QorShapeStorage" "library QorShapes"
  "class Circle->interface IShape" "class Circle->interface IRoundShape"
  "class Circle->interface IStorable" "class Square->interface IShape"
  "class Document->interface IDocument"
  "class Circle->library QorShapes" "class Circle->library QorShapeStorage"
  "class Square->library QorShapes" "class Document->library QorDocument"
  "interface IRoundShape->interface IShape" "class CircleStorage->class Circle")
foreach(title IN LISTS expected)
  string(REPLACE ">" "&gt;" title "${title}")
  string(REPLACE "-" "&#45;" title "${title}")
  string(FIND "${svg}" "<title>${title}</title>" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the SVG of qordico graph has no '${title}':\n${svg}")
  endif()
endforeach()
string(REGEX MATCHALL "<g id=\"(node|edge)[0-9]+\"" groups "${svg}")
list(LENGTH groups count)
list(LENGTH expected expected_count)
if(NOT count EQUAL expected_count)
  message(FATAL_ERROR "the SVG of qordico graph has ${count} nodes and edges, expected ${expected_count}")
endif()
foreach(text "ITFLEAF IRoundShape" "EXTENDED_BY CircleStorage" "extends" ">${shapes}<")
  string(FIND "${svg}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the SVG of qordico graph has no '${text}'")
  endif()
endforeach()

# --format=svg: dot's document on stdout where dot is installed (Wine's search path has none).
if(NOT EMULATOR)
  execute_process(COMMAND ${QORDICO} graph --format=svg RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_QUIET)
  if(NOT status EQUAL 0 OR NOT out MATCHES "^<\\?xml.*<title>class Circle</title>.*</svg>\n$")
    message(FATAL_ERROR "qordico graph --format=svg: status ${status}\n${out}")
  endif()
  # A search path without dot.
  set(ENV{PATH} ${WORK})
endif()
execute_process(COMMAND ${EMULATOR} ${QORDICO} graph --format=svg RESULT_VARIABLE status OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
string(REPLACE "\r\n" "\n" err "${err}")
set(message "qordico: --format=svg runs Graphviz's dot, which is not installed here (no dot on PATH);
install Graphviz, or write the DOT text with --format=dot\n")
if(NOT status EQUAL 1 OR NOT out STREQUAL "" OR NOT err STREQUAL message)
  message(FATAL_ERROR "qordico graph --format=svg without dot: status ${status}\n${out}\n${err}")
endif()
