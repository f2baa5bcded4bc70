# What each part beyond the library needs, looked for once. The library
# itself needs only libusb-1.0 (found in the top-level CMakeLists.txt);
# everything else is built when its dependencies are there, and
# zel_print_summary() names each missing one with what it turns off.
include_guard(GLOBAL)

# zel_summary(<part> <text>): one line of the summary at the end.
function(zel_summary part text)
  string(LENGTH "${part}" length)
  math(EXPR padding "22 - ${length}")
  if(padding LESS 1)
    set(padding 1)
  endif()
  string(REPEAT " " ${padding} spaces)
  set_property(GLOBAL APPEND PROPERTY ZEL_SUMMARY "${part}${spaces}${text}")
endfunction()

function(zel_print_summary)
  get_property(lines GLOBAL PROPERTY ZEL_SUMMARY)
  message(STATUS "libzel ${PROJECT_VERSION}: what this build makes")
  foreach(line IN LISTS lines)
    message(STATUS "  ${line}")
  endforeach()
endfunction()

# umockdev: the emulated instrument (zel-emulate) and every suite that runs
# the shipped library over real libusb.
pkg_check_modules(UMOCKDEV QUIET IMPORTED_TARGET umockdev-1.0)
set(ZEL_UMOCKDEV_MISSING "umockdev-1.0 not found (Debian: umockdev libumockdev-dev libglib2.0-dev)")

# libpcap: zel-emulate's --capture and --replay (usbmon and USBPcap files);
# zlib for the gzip-compressed ones that --replay reads too.
pkg_check_modules(PCAP QUIET IMPORTED_TARGET libpcap zlib)
set(ZEL_PCAP_MISSING "libpcap or zlib not found (Debian: libpcap-dev zlib1g-dev)")

# LittleCMS 2: the emulated display (zel-emulate --display) and the files
# of display work.
pkg_check_modules(LCMS2 QUIET IMPORTED_TARGET lcms2)
set(ZEL_LCMS2_MISSING "LittleCMS 2 not found (Debian: liblcms2-dev)")

# Google Benchmark: bench/ only, looked for only when it is to be built.
if(ZEL_BUILD_BENCHMARKS)
  find_package(benchmark QUIET)
endif()
set(ZEL_BENCHMARK_MISSING "Google Benchmark not found (Debian: libbenchmark-dev)")

if(ZEL_BUILD_TESTS)
  find_package(GTest QUIET)
  set(missing "")
  if(NOT GTest_FOUND)
    list(APPEND missing "GoogleTest not found (Debian: googletest libgtest-dev libgmock-dev)")
  endif()
  # The Windows builds run no suite over real libusb (umockdev is Linux's).
  if(NOT UMOCKDEV_FOUND AND NOT WIN32)
    list(APPEND missing "${ZEL_UMOCKDEV_MISSING}")
  endif()
  if(NOT PCAP_FOUND AND NOT WIN32)
    list(APPEND missing "${ZEL_PCAP_MISSING}")
  endif()
  # tshark reads the captures back in the captures suite.
  find_program(ZEL_TSHARK tshark)
  if(NOT ZEL_TSHARK AND NOT WIN32)
    list(APPEND missing "tshark not found (Debian: tshark)")
  endif()
  if(missing)
    list(JOIN missing "\n  " missing_lines)
    message(FATAL_ERROR "The test suites (ZEL_BUILD_TESTS=ON) need what this machine lacks:\n"
                        "  ${missing_lines}\n"
                        "scripts/bootstrap installs it all. For the library and the tools alone, "
                        "configure with -DZEL_BUILD_TESTS=OFF.")
  endif()
  # pytest: the Python and zel-read suites; without it they are left out.
  if(NOT WIN32)
    include(${CMAKE_CURRENT_LIST_DIR}/ZelPython.cmake)
  endif()
endif()
