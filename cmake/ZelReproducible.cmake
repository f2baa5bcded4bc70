# Builds of one commit in different folders give byte-identical binaries:
# the source and build folders are written into no object file (debug
# information, __FILE__, assertion texts), only paths relative to them.
# Nothing in our code reads the clock at build time (no __DATE__ or
# __TIME__), and the linker's build ID is a hash of the contents.
include_guard(GLOBAL)
include(CheckCXXCompilerFlag)

check_cxx_compiler_flag("-ffile-prefix-map=/a=b" ZEL_COMPILER_HAS_FILE_PREFIX_MAP)
if(ZEL_COMPILER_HAS_FILE_PREFIX_MAP)
  # The build folder may lie inside the source folder; the compiler applies
  # the last matching map first, so the build folder's map comes second.
  add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}=."
                      "-ffile-prefix-map=${PROJECT_BINARY_DIR}=build")
else()
  message(STATUS "The compiler has no -ffile-prefix-map: binaries name the build folder")
endif()
