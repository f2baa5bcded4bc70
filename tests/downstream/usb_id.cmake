# The spellings of a USB ID that ZEL_VENDOR_ID and ZEL_DEFAULT_PRODUCT_ID
# accept, with what the C header and udev get, and the ones they refuse.
# Each refusal runs in a child cmake, since a refusal stops the script that
# meets it.
cmake_minimum_required(VERSION 3.20)
include(${SOURCE_DIR}/cmake/ZelUsbId.cmake)

set(failures "")
# text=C spelling=udev spelling
foreach(entry "0xFFFF=0xFFFF=ffff" "0xffff=0xFFFF=ffff" "0X00A5=0x00A5=00a5" "0xA5=0x00A5=00a5"
              "0x0=0x0000=0000" "0=0x0000=0000" "0000=0x0000=0000" "4660=0x1234=1234" "65535=0xFFFF=ffff"
              "0x000000001234=0x1234=1234" "000001=0x0001=0001"
              # Leading zeros are decimal: never octal 8 or 9 or 511.
              "010=0x000A=000a" "011=0x000B=000b" "0777=0x0309=0309" "09=0x0009=0009"
              "065535=0xFFFF=ffff")
  string(REPLACE "=" ";" fields "${entry}")
  list(GET fields 0 text)
  list(GET fields 1 wanted_c)
  list(GET fields 2 wanted_udev)
  zel_usb_id_normalise(ZEL_TEST_ID "${text}" got_c got_udev)
  if(NOT got_c STREQUAL wanted_c OR NOT got_udev STREQUAL wanted_udev)
    string(APPEND failures "\n  ${text}: got ${got_c} and '${got_udev}', want ${wanted_c} and '${wanted_udev}'")
  endif()
endforeach()

foreach(text "0x10000" "65536" "065536" "0x123456789ABCDEF01" "99999999999999999999" "-1" "-0x1" "+1"
             "ffff" "0x" "" " 1" "12ab" "0x1g" "one" "1.0" "0b1")
  execute_process(COMMAND ${CMAKE_COMMAND} "-DTEXT=${text}" -DSOURCE_DIR=${SOURCE_DIR}
                          -P ${CMAKE_CURRENT_LIST_DIR}/usb_id_one.cmake
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  # CMake wraps the message: compare it with its white space folded.
  string(REGEX REPLACE "[ \t\n]+" " " output "${output}")
  if(result EQUAL 0)
    string(APPEND failures "\n  '${text}' was accepted: ${output}")
  elseif(NOT output MATCHES "ZEL_TEST_ID is '[^']*', which (is not a number|does not fit in 16 bits): a USB ID is a decimal number or 0x")
    string(APPEND failures "\n  '${text}' was refused without the message: ${output}")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "USB IDs:${failures}")
endif()
message(STATUS "USB IDs: all cases as expected")
