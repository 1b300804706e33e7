# The installed headers as a client meets them: each compiles on its own (and twice in one
# translation unit) from the installed include directory alone, with every warning an error,
# needs no operating-system header, and leaves behind no macro but its include guard and
# the documented macros of the house prefix QORTS_.
#
# -DPREFIX, -DINCLUDEDIR: the install; -DCXX: the compiler; -DWORK: a scratch directory.
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/RunCommand.cmake)

set(dir ${PREFIX}/${INCLUDEDIR}/QorSysTSObjectModeler)
if(NOT EXISTS ${dir}/QorSysTSObjectModeler.h)
  message(FATAL_ERROR "no umbrella header in ${dir}")
endif()
file(GLOB headers RELATIVE ${dir} ${dir}/*)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(flags -std=c++17 -Wall -Wextra -Wpedantic -Werror)

# The macros of the standard headers that the public headers use, without them.
file(WRITE ${WORK}/baseline.cpp "#include <atomic>\n#include <cassert>\n#include <cstddef>\n#include <cstdint>\n#include <cstdlib>\n#include <new>\n#include <type_traits>\n#include <utility>\n")
# The names of the macros that `output` defines, in `var`. (Definitions may hold semicolons.)
function(macro_names var)
  string(REGEX MATCHALL "#define [A-Za-z_0-9]+" names "${output}")
  list(TRANSFORM names REPLACE "^#define " "")
  set(${var} ${names} PARENT_SCOPE)
endfunction()
run(${CXX} ${flags} -dM -E ${WORK}/baseline.cpp)
macro_names(baseline)

foreach(header IN LISTS headers)
  if(NOT header MATCHES "\\.h$")
    message(FATAL_ERROR "not a header in the include directory: ${header}")
  endif()
  string(REGEX REPLACE "\\.h$" "" stem ${header})

  # Alone, twice, by the name the package's include directory gives.
  file(WRITE ${WORK}/${stem}.cpp "#include \"${header}\"\n#include \"${header}\"\n")
  run(${CXX} ${flags} -fsyntax-only -I${dir} ${WORK}/${stem}.cpp)
  # By its path under the prefix's include directory.
  file(WRITE ${WORK}/${stem}Path.cpp "#include <QorSysTSObjectModeler/${header}>\n")
  run(${CXX} ${flags} -fsyntax-only -I${PREFIX}/${INCLUDEDIR} ${WORK}/${stem}Path.cpp)

  # Everything it reads comes from the install or the compiler's standard library.
  run(${CXX} ${flags} -M -I${dir} ${WORK}/${stem}.cpp)
  string(REGEX MATCHALL "[^ \t\r\n\\\\]+\\.h" dependencies "${output}")
  foreach(dependency IN LISTS dependencies)
    if(dependency MATCHES "(^|/)(windows|winbase|windef|winnt|pthread|dlfcn|dirent|unistd)\\.h$")
      message(FATAL_ERROR "${header} includes the operating-system header ${dependency}")
    endif()
    if(dependency MATCHES "QorSysTS" AND NOT dependency MATCHES "^${dir}/")
      message(FATAL_ERROR "${header} includes ${dependency}, which is not installed")
    endif()
  endforeach()

  # The macros it defines beyond the standard headers'.
  file(WRITE ${WORK}/${stem}Macros.cpp "#include <atomic>\n#include <cassert>\n#include <cstddef>\n#include <cstdint>\n#include <type_traits>\n#include <utility>\n#include \"${header}\"\n")
  run(${CXX} ${flags} -dM -E -I${dir} ${WORK}/${stem}Macros.cpp)
  macro_names(defined)
  list(REMOVE_ITEM defined ${baseline})
  foreach(name IN LISTS defined)
    # On Windows the guards of the platform's GUID, HRESULT and IUnknown, shared with its headers.
    if(name MATCHES "^(GUID_DEFINED|_HRESULT_DEFINED|__IUnknown_INTERFACE_DEFINED__)$" AND CXX MATCHES "mingw")
      continue()
    endif()
    if(NOT name MATCHES "^(QORSYSTS_[A-Z_]+_H|QORTS_(API|INTERNAL|PLUGIN_EXPORT|DECLARE_INTERFACE(_NAMED)?|META_OBJECT|INTERFACE_CREATOR|(EXTENSION_)?TIE_CREATOR|CREATION_FUNCTION|REGISTERED_CREATION_FUNCTION|CLASS_FACTORY|VERSION(_[A-Z]+)?))$")
      message(FATAL_ERROR "${header} leaves a macro defined: ${name}")
    endif()
  endforeach()
endforeach()
message(STATUS "checked: ${headers}")
