# Running the Windows test programs of a cross build under Wine, in a prefix of the build tree's
# own. Every test and every test listing goes through the wrapper script `wine-run`; the server
# is started once when ctest starts, so that each test process starts in a fraction of a second.

find_program(QORTS_WINE64 NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine NO_DEFAULT_PATH)
find_program(QORTS_WINE64 NAMES wine64 wine REQUIRED)
get_filename_component(wine_dir ${QORTS_WINE64} DIRECTORY)
find_program(QORTS_WINESERVER NAMES wineserver HINTS ${wine_dir} REQUIRED)

set(QORTS_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)

# qorts_wine_path(<variable> <path>): the path as a Windows program sees it (drive Z: is /).
function(qorts_wine_path variable path)
  set(${variable} "Z:${path}" PARENT_SCOPE)
endfunction()

# Included by ctest before the tests of this directory and its subdirectories are listed.
file(WRITE ${CMAKE_BINARY_DIR}/WineStart.cmake
  "execute_process(COMMAND \"${CMAKE_BINARY_DIR}/wine-run\" --start-server)\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_BINARY_DIR}/WineStart.cmake)
