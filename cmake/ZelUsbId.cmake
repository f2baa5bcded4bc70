# USB IDs given at configure time (ZEL_VENDOR_ID, ZEL_DEFAULT_PRODUCT_ID)
# are checked once here and handed on in one spelling, so that the C
# preprocessor (which reads 010 as octal 8), udev and the tools all see the
# same number.
include_guard(GLOBAL)

# zel_usb_id_normalise(<what> <text> <out_c> <out_udev>): <text> is a decimal
# number or 0x hex from 0 to 0xFFFF; leading zeros are decimal, never octal
# ("010" is ten). Sets <out_c> to the C spelling ("0x000A") and <out_udev>
# to four lower-case hex digits as udev matches them ("000a"). Anything else
# stops the configure step with an error that names <what>.
function(zel_usb_id_normalise what text out_c out_udev)
  set(rule "a USB ID is a decimal number or 0x followed by hex digits, from 0 to 0xFFFF (65535)")
  if(NOT text MATCHES "^(0[xX][0-9a-fA-F]+|[0-9]+)$")
    message(FATAL_ERROR "${what} is '${text}', which is not a number: ${rule}")
  endif()
  # math() reads at most 64 bits and would wrap on longer input: refuse
  # anything with more significant digits than 0xFFFF or 65535 have.
  set(digits "${text}")
  set(most 5)
  set(base 10)
  if(text MATCHES "^0[xX](.*)$")
    set(digits "${CMAKE_MATCH_1}")
    set(most 4)
    set(base 16)
  endif()
  string(REGEX REPLACE "^0+" "" digits "${digits}")
  string(LENGTH "${digits}" length)
  if(length GREATER most)
    message(FATAL_ERROR "${what} is '${text}', which does not fit in 16 bits: ${rule}")
  endif()
  if(digits STREQUAL "")
    set(value 0)
  elseif(base EQUAL 16)
    math(EXPR value "0x${digits}" OUTPUT_FORMAT DECIMAL)
  else()
    # Leading zeros are gone, so nothing can read this as octal.
    math(EXPR value "${digits}" OUTPUT_FORMAT DECIMAL)
  endif()
  if(value GREATER 65535)
    message(FATAL_ERROR "${what} is '${text}', which does not fit in 16 bits: ${rule}")
  endif()
  # Adding 0x10000 fixes the width: 0x100a5 -> "00a5".
  math(EXPR padded "${value} + 65536" OUTPUT_FORMAT HEXADECIMAL)
  string(SUBSTRING "${padded}" 3 4 hex4)
  string(TOLOWER "${hex4}" udev)
  string(TOUPPER "${hex4}" upper)
  set(${out_c} "0x${upper}" PARENT_SCOPE)
  set(${out_udev} "${udev}" PARENT_SCOPE)
endfunction()

# zel_normalise_usb_id_setting(<variable>): checks the cache setting
# <variable> and shadows it, in the calling directory and all below it, with
# the C spelling; <variable>_UDEV gets udev's. The cache keeps what the user
# wrote.
macro(zel_normalise_usb_id_setting variable)
  zel_usb_id_normalise(${variable} "${${variable}}" ${variable} ${variable}_UDEV)
endmacro()
