# Checks that a libusb stand-in serves every libusb call that a library
# imports, with objdump -p on both PE files:
#   cmake -DOBJDUMP=<objdump> -DLIBRARY=<zel.dll> -DSTANDIN=<libusb-1.0.dll> -P check_standin_covers.cmake
cmake_minimum_required(VERSION 3.20)

include(${CMAKE_CURRENT_LIST_DIR}/name_lists.cmake)

# The names imported from libusb-1.0.dll.
zel_pe_lines(${OBJDUMP} ${LIBRARY} lines)
set(imported "")
set(in_libusb FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "DLL Name: (.+)$")
    string(TOLOWER "${CMAKE_MATCH_1}" dll)
    if(dll STREQUAL "libusb-1.0.dll")
      set(in_libusb TRUE)
    else()
      set(in_libusb FALSE)
    endif()
  elseif(in_libusb AND line MATCHES "^[ \t]+[0-9a-fA-F]+[ \t]+[0-9]+[ \t]+(libusb_[A-Za-z0-9_]+)")
    list(APPEND imported "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(NOT imported)
  message(FATAL_ERROR "${LIBRARY} imports nothing from libusb-1.0.dll")
endif()

# The names the stand-in exports.
zel_pe_lines(${OBJDUMP} ${STANDIN} lines)
set(exported "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]+<[ 0-9]+> (libusb_[A-Za-z0-9_]+)$")
    list(APPEND exported "${CMAKE_MATCH_1}")
  endif()
endforeach()

set(missing "")
foreach(name IN LISTS imported)
  if(NOT name IN_LIST exported)
    list(APPEND missing ${name})
  endif()
endforeach()
if(missing)
  list(JOIN missing ", " text)
  # The reason first: CMake folds a long message, and a long path would
  # otherwise split the words that the refusal test looks for.
  message(FATAL_ERROR "the stand-in does not serve what the library imports: ${text}\n"
                      "stand-in: ${STANDIN}\nlibrary: ${LIBRARY}")
endif()
list(LENGTH imported count)
message(STATUS "the stand-in serves all ${count} libusb calls that ${LIBRARY} imports")
