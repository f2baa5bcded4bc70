# Shared part of the MinGW-w64 cross toolchains; the triple's own file sets
# ZEL_MINGW_TRIPLE and includes this one.
#
# The -posix compilers (posix thread model) are named: GoogleTest needs
# std::mutex, which the default win32 model lacks. Libraries built for the
# triple (libusb-1.0, GoogleTest) are looked up in ZEL_WINDOWS_PREFIX (a
# cache variable or an environment variable; scripts/windows sets it) and in
# MinGW's own tree, never among the build machine's libraries.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${ZEL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZEL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZEL_MINGW_TRIPLE}-windres)

if(NOT ZEL_WINDOWS_PREFIX AND DEFINED ENV{ZEL_WINDOWS_PREFIX})
  set(ZEL_WINDOWS_PREFIX $ENV{ZEL_WINDOWS_PREFIX})
endif()
# try_compile() projects read this file again and need the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZEL_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${ZEL_MINGW_TRIPLE} ${ZEL_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees only the triple's .pc files.
if(ZEL_WINDOWS_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} ${ZEL_WINDOWS_PREFIX}/lib/pkgconfig)
else()
  set(ENV{PKG_CONFIG_LIBDIR} /usr/${ZEL_MINGW_TRIPLE}/lib/pkgconfig)
endif()
set(ENV{PKG_CONFIG_PATH} "")

# Test programs run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
