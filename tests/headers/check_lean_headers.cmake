cmake_minimum_required(VERSION 3.25)
# Run by CTest as "headers.lean". Lists, for every header of the folders below, the headers it
# reaches when preprocessed alone; fails when one reaches a header of the class library
# (platform/vcl) or a window or GDI header (platform/win other than the plain type headers), or
# includes a project header that does not exist.
set(folders imaging/core imaging/io imaging/codecs)
# Headers that declare controls or font styles: they are the bridge to the class library.
set(allowed imaging/core/ieview.h imaging/core/iefontstyle.h)
set(plain_win platform/win/windef.h platform/win/winerror.h)

set(checked "")
foreach(folder IN LISTS folders)
  file(GLOB headers RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${folder}/*.h)
  foreach(header IN LISTS headers)
    if(NOT header IN_LIST allowed)
      list(APPEND checked ${header})
    endif()
  endforeach()
endforeach()

# One compiler run lists the dependencies of every header, each preprocessed alone as its own
# input. Only the project's headers are read: the standard headers are left unread (-nostdinc,
# and -MG takes a header that is not found as one to be made), which is most of the time a
# header's preprocessing takes. These headers include the standard ones unconditionally, so
# what they reach of the project is the same either way. A project header that is not found is
# listed under the name it was included by, and is caught below as a missing file.
set(inputs "")
foreach(header IN LISTS checked)
  list(APPEND inputs ${SOURCE_DIR}/${header})
endforeach()
execute_process(COMMAND ${CXX} -std=c++20 -I${SOURCE_DIR} -MM -MG -nostdinc -nostdinc++ -x c++ ${inputs}
  WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE rc OUTPUT_VARIABLE deps ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "Headers that do not preprocess alone:\n${err}")
endif()

# One rule per input, in the order of the inputs: "name.o: header dependencies...", continued
# over lines that end in a backslash.
string(REPLACE "\\\n" " " deps "${deps}")
string(REPLACE ";" "\\;" deps "${deps}")
string(REPLACE "\n" ";" rules "${deps}")
list(FILTER rules INCLUDE REGEX ":")
list(LENGTH rules rule_count)
list(LENGTH checked count)
if(NOT rule_count EQUAL count)
  message(FATAL_ERROR "Expected the dependencies of ${count} headers, got ${rule_count}:\n${deps}")
endif()

set(failures "")
foreach(header rule IN ZIP_LISTS checked rules)
  string(REGEX REPLACE "^[^:]*: *" "" rule "${rule}")
  string(REGEX REPLACE " +" ";" files "${rule}")
  list(FILTER files EXCLUDE REGEX "^$")
  list(POP_FRONT files first)
  if(NOT first STREQUAL "${SOURCE_DIR}/${header}")
    message(FATAL_ERROR "The dependencies of ${header} came out of order: ${first}")
  endif()
  set(missing "")
  foreach(file IN LISTS files)
    if(NOT IS_ABSOLUTE "${file}")
      set(file "${SOURCE_DIR}/${file}")
    endif()
    if(NOT EXISTS "${file}")
      list(APPEND missing "${file}")
    endif()
  endforeach()
  if(missing)
    list(JOIN missing ", " names)
    string(APPEND failures "${header}: does not preprocess alone: ${names} not found\n")
    continue()
  endif()
  string(REGEX MATCHALL "platform/(vcl|win)/[A-Za-z0-9_]+\\.h" reached "${rule}")
  list(REMOVE_DUPLICATES reached)
  list(REMOVE_ITEM reached ${plain_win})
  if(reached)
    list(JOIN reached ", " names)
    string(APPEND failures "${header}: pulls in ${names}\n")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "Headers that pull in more than they need:\n${failures}")
endif()
message(STATUS "${count} headers checked")
