# The Windows build (MinGW-w64, cross or native): zel.dll for a host that
# loads it or links its import library, and a distribution folder from
# `cmake --install`. cmake/toolchains/ holds the cross toolchains;
# scripts/windows builds libusb and GoogleTest for them and runs the checks.
include_guard(GLOBAL)

if(NOT MINGW)
  message(FATAL_ERROR "The Windows build is made with MinGW-w64 (see cmake/toolchains/)")
endif()

option(ZEL_WINDOWS_TOOLS "Build zel-read.exe and ship it in the distribution folder" ON)

# The C and C++ runtimes go into each binary: zel.dll then needs only
# libusb-1.0.dll beside it (the 32-bit one would otherwise need
# libgcc_s_dw2-1.dll), and the test programs run without MinGW's DLLs.
add_link_options(-static)

# The DLLs and the programs in one folder, so that every program finds
# zel.dll and libusb-1.0.dll beside it.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

# 32-bit x86 evaluates float arithmetic in x87's wider registers unless told
# otherwise, and readings would round differently from every other host.
# SSE2 for all code; the float calling convention stays the same.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  add_compile_options(-msse2 -mfpmath=sse)
endif()

# A cross build runs the test programs under Wine: list their tests when
# CTest runs, so that building needs no Wine.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# zel.dll and its import libraries: libzel.dll.a for MinGW hosts and, where
# llvm-dlltool is found, zel.lib for MSVC hosts, both from the same .def.
function(zel_windows_library target)
  set_target_properties(${target} PROPERTIES PREFIX "")

  find_file(ZEL_LIBUSB_DLL libusb-1.0.dll HINTS ${LIBUSB_PREFIX}/bin ${LIBUSB_LIBDIR}/../bin
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT ZEL_LIBUSB_DLL)
    message(FATAL_ERROR "libusb-1.0.dll not found under ${LIBUSB_PREFIX}/bin")
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
                     COMMAND ${CMAKE_COMMAND} -E copy_if_different ${ZEL_LIBUSB_DLL} $<TARGET_FILE_DIR:${target}>
                     VERBATIM)

  get_property(def GLOBAL PROPERTY ZEL_MODULE_DEFINITION_FILE)
  find_program(ZEL_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14)
  if(ZEL_LLVM_DLLTOOL AND def)
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
      set(machine i386:x86-64)
    else()
      set(machine i386)
    endif()
    set(msvc_import_library ${PROJECT_BINARY_DIR}/zel.lib)
    add_custom_command(OUTPUT ${msvc_import_library}
                       COMMAND ${ZEL_LLVM_DLLTOOL} -m ${machine} -d ${def} -l ${msvc_import_library}
                       DEPENDS ${def}
                       COMMENT "Making zel.lib, the import library for MSVC hosts"
                       VERBATIM)
    add_custom_target(zel_msvc_import_library ALL DEPENDS ${msvc_import_library})
    set_property(GLOBAL PROPERTY ZEL_MSVC_IMPORT_LIBRARY ${msvc_import_library})
  else()
    message(STATUS "No llvm-dlltool: zel.lib for MSVC hosts is not made")
  endif()
endfunction()

# What the Windows build adds in place of the top level's further parts
# (their install rules, pkg-config file, udev rule, Python package and
# benchmarks are for Linux): zel-read with its tests left to the Linux
# build, and the distribution folder. Sets OUT to the parts still to add.
function(zel_windows_parts out)
  if(ZEL_WINDOWS_TOOLS)
    set(ZEL_BUILD_TESTS OFF)
    add_subdirectory(${PROJECT_SOURCE_DIR}/tools ${PROJECT_BINARY_DIR}/tools)
  endif()

  install(TARGETS zel RUNTIME DESTINATION bin ARCHIVE DESTINATION lib)
  install(FILES ${ZEL_LIBUSB_DLL} DESTINATION bin)
  install(FILES ${PROJECT_SOURCE_DIR}/include/zel.h DESTINATION include)
  get_property(def GLOBAL PROPERTY ZEL_MODULE_DEFINITION_FILE)
  install(FILES ${def} DESTINATION lib)
  get_property(msvc_import_library GLOBAL PROPERTY ZEL_MSVC_IMPORT_LIBRARY)
  if(msvc_import_library)
    install(FILES ${msvc_import_library} DESTINATION lib)
  endif()
  if(TARGET zel-read)
    install(TARGETS zel-read RUNTIME DESTINATION bin)
  endif()
  set(${out} "" PARENT_SCOPE)
endfunction()
