# Normalises one USB ID (-DTEXT=...) and prints the result.
cmake_minimum_required(VERSION 3.20)
include(${SOURCE_DIR}/cmake/ZelUsbId.cmake)
zel_usb_id_normalise(ZEL_TEST_ID "${TEXT}" c udev)
message(STATUS "${TEXT} -> ${c} ${udev}")
