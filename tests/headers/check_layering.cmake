cmake_minimum_required(VERSION 3.25)
# Run by CTest as "headers.layering". The libraries are listed lowest first in the top
# CMakeLists.txt (ORVANTA_LIBRARY_DIRS), and each may use only the ones listed before it. This
# reads the include lines of every source and header of every library folder and fails on one
# that names a project header of a folder listed after its own.
#
# Every project include names its header from the source root ("platform/vcl/forms.h"); a file
# belongs to the longest listed folder its path starts with, so script/bindings counts as script
# and report/designer/rptdesign as report/designer. Standard and Debian headers (<...>) are not
# project headers and are not looked at. A project include without a folder is refused too: it
# would hide which library it reaches.

# Longest listed folder that is a prefix of a path, or "" when none is.
function(owner_of path out)
  set(best "")
  foreach(dir IN LISTS LIBRARY_DIRS)
    string(LENGTH "${dir}" len)
    string(LENGTH "${best}" best_len)
    if(len GREATER best_len)
      string(FIND "${path}" "${dir}/" at)
      if(at EQUAL 0)
        set(best "${dir}")
      endif()
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

# The folder list arrives joined with "|" (a CMake list cannot cross the command line whole).
string(REPLACE "|" ";" LIBRARY_DIRS "${LIBRARY_DIRS}")

set(failures "")
set(files_read 0)
foreach(dir IN LISTS LIBRARY_DIRS)
  list(FIND LIBRARY_DIRS "${dir}" rank)
  file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
    ${SOURCE_DIR}/${dir}/*.h ${SOURCE_DIR}/${dir}/*.cpp ${SOURCE_DIR}/${dir}/*.c)
  foreach(source IN LISTS sources)
    owner_of("${source}" owner)
    if(NOT owner STREQUAL dir)
      continue()  # a file of a deeper listed folder is checked under that folder
    endif()
    math(EXPR files_read "${files_read} + 1")
    file(STRINGS ${SOURCE_DIR}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" included "${line}")
      owner_of("${included}" target)
      if(target STREQUAL "")
        list(APPEND failures "${source}: \"${included}\" names no library folder")
        continue()
      endif()
      list(FIND LIBRARY_DIRS "${target}" target_rank)
      if(target_rank GREATER rank)
        list(APPEND failures "${source}: \"${included}\" (${target} is listed after ${dir})")
      endif()
    endforeach()
  endforeach()
endforeach()

if(files_read LESS 100)
  message(FATAL_ERROR "Only ${files_read} files found under ${SOURCE_DIR}: is the folder list right?")
endif()
if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "Includes against the order of the libraries:\n${text}")
endif()
message(STATUS "${files_read} files keep the order of the libraries")
