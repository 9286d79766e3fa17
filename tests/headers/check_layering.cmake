cmake_minimum_required(VERSION 3.25)
# Run by CTest as "headers.layering". The libraries are listed lowest first in the top
# CMakeLists.txt (ORVANTA_LIBRARY_DIRS), and each may use only the ones listed before it, and of
# those only the ones its CMakeLists.txt declares. This reads the include lines of every source,
# header and included fragment (.inc) of every library folder and fails on one that names a
# project header of a folder listed after its own, or of a folder its own does not depend on.
#
# Every project include names its header from the source root ("platform/vcl/forms.h"); a file
# belongs to the longest listed folder its path starts with, so script/bindings counts as script
# and report/designer/rptdesign as report/designer. An include is resolved as the compiler
# resolves it: a quoted one first beside the including file, then from the source root; one in
# angle brackets from the source root, where a header that is not there is a standard or Debian
# header and not looked at. The path is then normalised, so "platform/rtl/../../app/x.h" counts
# as app. A quoted project include without a folder is refused, as is one named from its own
# folder: both hide which library they reach.
#
# Variables: SOURCE_DIR (the root of the tree read), LIBRARY_DIRS (the folders, lowest first,
# joined with "|"), DEPENDS (per folder the folders its targets link directly:
# "folder=dep,dep|folder=dep|..."), MIN_FILES (fewer files read is taken for a wrong folder list;
# 100 unless given).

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

# The path of an include relative to the source root, normalised ("" when it leaves the root).
function(root_relative path out)
  cmake_path(NORMAL_PATH path)
  cmake_path(IS_PREFIX SOURCE_DIR "${path}" NORMALIZE inside)
  if(inside)
    cmake_path(RELATIVE_PATH path BASE_DIRECTORY "${SOURCE_DIR}")
  else()
    set(path "")
  endif()
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

# The folder list arrives joined with "|" (a CMake list cannot cross the command line whole).
string(REPLACE "|" ";" LIBRARY_DIRS "${LIBRARY_DIRS}")
string(REPLACE "|" ";" DEPENDS "${DEPENDS}")
foreach(entry IN LISTS DEPENDS)
  string(REPLACE "=" ";" parts "${entry}")
  list(GET parts 0 dir)
  list(LENGTH parts n)
  set(deps "")
  if(n GREATER 1)
    list(GET parts 1 deps)
    string(REPLACE "," ";" deps "${deps}")
  endif()
  set("deps_of_${dir}" "${deps}")
  set("declared_${dir}" ON)
endforeach()
if(NOT DEFINED MIN_FILES)
  set(MIN_FILES 100)
endif()

set(failures "")
set(files_read 0)
foreach(dir IN LISTS LIBRARY_DIRS)
  list(FIND LIBRARY_DIRS "${dir}" rank)
  file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${dir}/*.h ${SOURCE_DIR}/${dir}/*.cpp
    ${SOURCE_DIR}/${dir}/*.c ${SOURCE_DIR}/${dir}/*.inc)
  foreach(source IN LISTS sources)
    owner_of("${source}" owner)
    if(NOT owner STREQUAL dir)
      continue()  # a file of a deeper listed folder is checked under that folder
    endif()
    math(EXPR files_read "${files_read} + 1")
    cmake_path(GET source PARENT_PATH source_dir)
    file(STRINGS ${SOURCE_DIR}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line IN LISTS lines)
      if(line MATCHES "^[^\"<]*\"([^\"]+)\"")
        set(written "${CMAKE_MATCH_1}")
        set(quoted ON)
      elseif(line MATCHES "^[^\"<]*<([^>]+)>")
        set(written "${CMAKE_MATCH_1}")
        set(quoted OFF)
      else()
        continue()
      endif()
      # Where the compiler finds it: beside the file (quoted only), else from the root.
      set(included "")
      set(beside OFF)
      if(quoted AND EXISTS "${SOURCE_DIR}/${source_dir}/${written}")
        root_relative("${SOURCE_DIR}/${source_dir}/${written}" included)
        set(beside ON)
      endif()
      if(included STREQUAL "" AND (quoted OR EXISTS "${SOURCE_DIR}/${written}"))
        root_relative("${SOURCE_DIR}/${written}" included)
        set(beside OFF)
      endif()
      if(included STREQUAL "")
        continue()  # a standard or Debian header, or a path out of the tree
      endif()
      owner_of("${included}" target)
      if(target STREQUAL "")
        list(APPEND failures "${source}: \"${written}\" names no library folder")
        continue()
      endif()
      if(beside AND NOT EXISTS "${SOURCE_DIR}/${written}")
        list(APPEND failures "${source}: \"${written}\" is not named from the source root (${included})")
      endif()
      list(FIND LIBRARY_DIRS "${target}" target_rank)
      if(target_rank GREATER rank)
        list(APPEND failures "${source}: \"${written}\" (${target} is listed after ${dir})")
      elseif(NOT target STREQUAL dir AND DEFINED "declared_${dir}" AND NOT target IN_LIST "deps_of_${dir}")
        list(APPEND failures "${source}: \"${written}\" (${dir} does not declare a dependency on ${target})")
      endif()
    endforeach()
  endforeach()
endforeach()

if(files_read LESS MIN_FILES)
  message(FATAL_ERROR "Only ${files_read} files found under ${SOURCE_DIR}: is the folder list right?")
endif()
if(failures)
  list(REMOVE_DUPLICATES failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "Includes against the order of the libraries or their declared dependencies:\n${text}")
endif()
message(STATUS "${files_read} files keep the order of the libraries and their declared dependencies")
