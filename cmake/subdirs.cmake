# SPDX-License-Identifier: MIT
# Adds every direct subdirectory of the current source directory that has a CMakeLists.txt.
function(fenlo_add_all_subdirectories)
  file(GLOB _entries LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _entries)
  foreach(_d ${_entries})
    if(IS_DIRECTORY ${_d} AND EXISTS ${_d}/CMakeLists.txt)
      add_subdirectory(${_d})
    endif()
  endforeach()
endfunction()
