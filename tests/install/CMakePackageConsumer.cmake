# Configures, builds and runs the consumer project against the package installed in PREFIX: its
# program, then its host with the plug-in that qorts_add_plugin made, from the build tree and
# from the consumer's own install.
include(${CMAKE_CURRENT_LIST_DIR}/RunCommand.cmake)

# A cross build for Windows (TOOLCHAIN) names the package's folder, since its toolchain looks for
# packages only below the target's root, links the consumer's runtime statically, and runs the
# consumer under EMULATOR with the installed DLL's folder on WINEPATH.
set(platform "")
if(TOOLCHAIN)
  set(platform -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_EXE_LINKER_FLAGS=-static
               -DQorSysTSObjectModeler_DIR=${PREFIX}/${LIBDIR}/cmake/QorSysTSObjectModeler)
endif()
if(WINEPATH)
  set(ENV{WINEPATH} ${WINEPATH})
endif()

file(REMOVE_RECURSE ${WORK})
run(${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK} -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${PREFIX} -DCMAKE_BUILD_TYPE=Release ${platform})
run(${CMAKE_COMMAND} --build ${WORK})
run(${EMULATOR} ${WORK}/QorConsumer${SUFFIX})
message(STATUS "${output}")
if(NOT output MATCHES "consumer: ok")
  message(FATAL_ERROR "unexpected output of the consumer:\n${output}")
endif()

# The plug-in under the loader's file name, its dictionaries beside it.
if(SUFFIX STREQUAL ".exe")
  set(plugin_file QorConsumerPlugin.dll)
  set(plugin_install_dir bin)
else()
  set(plugin_file libQorConsumerPlugin.so)
  set(plugin_install_dir lib/QorConsumer)
endif()
set(built ${WORK}/plugins)
foreach(file ${plugin_file} QorConsumerPlugin.clsidts QorConsumerPlugin.dicts QorConsumerPlugin.iidts)
  if(NOT EXISTS ${built}/${file})
    message(FATAL_ERROR "qorts_add_plugin did not make ${built}/${file}")
  endif()
endforeach()

# run_plugin_host(<host> <plug-in folder>): the host with that folder as its dictionary path and
# on the loader's path.
function(run_plugin_host host folder)
  set(ENV{QorDictionaryPath} ${folder})
  if(EMULATOR)
    string(REPLACE "/" "\\" wine_folder "Z:${folder}")
    set(ENV{WINEPATH} "${WINEPATH};${wine_folder}")
  else()
    set(ENV{LD_LIBRARY_PATH} "${folder}:${PREFIX}/${LIBDIR}")
  endif()
  run(${EMULATOR} ${host})
  message(STATUS "${output}")
  if(NOT output STREQUAL "plugin host: ok")
    message(FATAL_ERROR "unexpected output of ${host}:\n${output}")
  endif()
endfunction()
run_plugin_host(${WORK}/QorPluginHost${SUFFIX} ${built})

set(installed ${WORK}/installed)
run(${CMAKE_COMMAND} --install ${WORK} --prefix ${installed})
run_plugin_host(${installed}/bin/QorPluginHost${SUFFIX} ${installed}/${plugin_install_dir})
