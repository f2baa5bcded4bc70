# The tables of zel.dll that a Windows host relies on: the six calls
# exported under plain names from a directory named zel.dll, and nothing
# imported but libusb-1.0.dll and DLLs that come with Windows, so that the
# distribution folder is all a host needs.
set(zel_windows_dlls KERNEL32.dll msvcrt.dll)

add_test(NAME abi.exports-exactly-the-six-calls
         COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DFILE=$<TARGET_FILE:zel> -DMODE=exports
                 -DDLL_NAME=zel.dll -DEXPECTED=${zel_calls_arg} -P ${CMAKE_CURRENT_SOURCE_DIR}/check_pe_tables.cmake)
string(REPLACE ";" "\\;" allowed_arg "libusb-1.0.dll;${zel_windows_dlls}")
add_test(NAME abi.imports-libusb-and-windows-only
         COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DFILE=$<TARGET_FILE:zel> -DMODE=imports
                 -DALLOWED=${allowed_arg} -DREQUIRED=libusb-1.0.dll
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/check_pe_tables.cmake)
# libusb-1.0.dll ships beside zel.dll and must not need MinGW's runtime DLLs.
string(REPLACE ";" "\\;" windows_arg "${zel_windows_dlls}")
add_test(NAME abi.shipped-libusb-imports-windows-only
         COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DFILE=${ZEL_LIBUSB_DLL} -DMODE=imports
                 -DALLOWED=${windows_arg} -P ${CMAKE_CURRENT_SOURCE_DIR}/check_pe_tables.cmake)
set_tests_properties(abi.exports-exactly-the-six-calls abi.imports-libusb-and-windows-only
                     abi.shipped-libusb-imports-windows-only PROPERTIES LABELS "abi;windows")

# The same checks must refuse what breaks the rules: libusb-1.0.dll exports
# many calls, and a host linked to zel.dll imports from it.
add_test(NAME abi.exports-check-refuses-other-symbols
         COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DFILE=${ZEL_LIBUSB_DLL} -DMODE=exports
                 -DDLL_NAME=zel.dll -DEXPECTED=${zel_calls_arg} -P ${CMAKE_CURRENT_SOURCE_DIR}/check_pe_tables.cmake)
add_test(NAME abi.imports-check-refuses-other-dlls
         COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DFILE=$<TARGET_FILE:zel_abi_layout> -DMODE=imports
                 -DALLOWED=${windows_arg} -P ${CMAKE_CURRENT_SOURCE_DIR}/check_pe_tables.cmake)
set_tests_properties(abi.exports-check-refuses-other-symbols PROPERTIES
  LABELS "abi;windows" PASS_REGULAR_EXPRESSION "named 'libusb-1.0.dll'.*exported but not one of the calls: libusb_init")
set_tests_properties(abi.imports-check-refuses-other-dlls PROPERTIES
  LABELS "abi;windows" PASS_REGULAR_EXPRESSION "imports from a DLL that is not allowed: zel.dll")
