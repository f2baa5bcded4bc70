# zel_udev_vendor_id(<id> <out>): a USB vendor ID as udev matches it, four
# lower-case hex digits ("0xFFFF" -> "ffff", "4660" -> "1234"). Stops with
# an error for anything that is not a number from 0 to 0xFFFF.
function(zel_udev_vendor_id id out)
  if(NOT id MATCHES "^(0[xX][0-9a-fA-F]+|[0-9]+)$")
    message(FATAL_ERROR "USB vendor ID '${id}' is not a decimal or 0x-hex number")
  endif()
  # math() reads at most 64 bits and would wrap on longer input: refuse
  # anything with more significant digits than 0xFFFF or 65535 have.
  set(digits "${id}")
  set(most 5)
  if(id MATCHES "^0[xX](.*)$")
    set(digits "${CMAKE_MATCH_1}")
    set(most 4)
  endif()
  string(REGEX REPLACE "^0+" "" digits "${digits}")
  string(LENGTH "${digits}" length)
  if(length GREATER most)
    message(FATAL_ERROR "USB vendor ID '${id}' does not fit in 16 bits")
  endif()
  math(EXPR value "${id}" OUTPUT_FORMAT DECIMAL)
  if(value GREATER 65535)
    message(FATAL_ERROR "USB vendor ID '${id}' does not fit in 16 bits")
  endif()
  # Adding 0x10000 fixes the width: 0x100a5 -> "00a5".
  math(EXPR padded "${value} + 65536" OUTPUT_FORMAT HEXADECIMAL)
  string(SUBSTRING "${padded}" 3 4 digits)
  string(TOLOWER "${digits}" digits)
  set(${out} "${digits}" PARENT_SCOPE)
endfunction()
