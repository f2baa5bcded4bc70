# The udev rule's vendor ID for the ways ZEL_VENDOR_ID may be written, and
# the values it must refuse. Each refusal runs in a child cmake, since a
# refusal stops the script that meets it.
cmake_minimum_required(VERSION 3.20)
include(${SOURCE_DIR}/cmake/ZelUdev.cmake)

set(failures "")
foreach(entry "0xFFFF=ffff" "0xffff=ffff" "0X00A5=00a5" "0xA5=00a5" "0x0=0000" "0=0000" "4660=1234"
              "65535=ffff" "0x000000001234=1234" "000001=0001")
  string(REPLACE "=" ";" pair "${entry}")
  list(GET pair 0 id)
  list(GET pair 1 wanted)
  zel_udev_vendor_id("${id}" got)
  if(NOT got STREQUAL wanted)
    string(APPEND failures "\n  ${id}: got '${got}', want '${wanted}'")
  endif()
endforeach()

foreach(id "0x10000" "65536" "0x123456789ABCDEF01" "99999999999999999999" "-1" "ffff" "0x" "" "12ab" "0x1g")
  execute_process(COMMAND ${CMAKE_COMMAND} -DID=${id} -DSOURCE_DIR=${SOURCE_DIR}
                          -P ${CMAKE_CURRENT_LIST_DIR}/udev_vendor_id_one.cmake
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(result EQUAL 0)
    string(APPEND failures "\n  '${id}' was accepted: ${output}")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "udev vendor IDs:${failures}")
endif()
message(STATUS "udev vendor IDs: all cases as expected")
