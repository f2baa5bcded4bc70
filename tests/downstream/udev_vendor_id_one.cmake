# Converts one vendor ID (-DID=...) and prints the result.
cmake_minimum_required(VERSION 3.20)
include(${SOURCE_DIR}/cmake/ZelUdev.cmake)
zel_udev_vendor_id("${ID}" digits)
message(STATUS "${ID} -> ${digits}")
