# Checks that a binary holds none of the error names of zel.h nor the
# fallback text of zel_error_name: the library keeps no text of its own, and
# the names reach a host only through the inline function of its header.
#   cmake -DLIBRARY=<file> -DHEADER=<zel.h> -P check_no_text.cmake
cmake_minimum_required(VERSION 3.20)

foreach(required LIBRARY HEADER)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "check_no_text.cmake needs -D${required}=...")
  endif()
endforeach()

# The texts zel_error_name can return, read from the header itself.
file(STRINGS ${HEADER} defines REGEX "^#define ZEL_(OK|ERR_[A-Z_]+) 0x")
set(texts "unknown error")
foreach(line IN LISTS defines)
  string(REGEX REPLACE "^#define (ZEL_[A-Z_]+) .*$" "\\1" name "${line}")
  list(APPEND texts ${name})
endforeach()
list(LENGTH texts count)
if(count LESS 13)
  message(FATAL_ERROR "read only ${count} texts from ${HEADER}: ${texts}")
endif()

# The binary's strings that hold one of them, searched as one text for each
# name, which may follow other printable bytes (constants stored before it)
# but must end where the name ends.
file(STRINGS ${LIBRARY} strings REGEX "ZEL_(OK|ERR_)|unknown error")
string(JOIN "\n" text ${strings})
set(found "")
foreach(name IN LISTS texts)
  if(text MATCHES "${name}($|[^A-Za-z0-9_])")
    list(APPEND found "${name}")
  endif()
endforeach()
if(found)
  # The reason first, on a line of its own: CMake folds a long message.
  message(FATAL_ERROR "holds error names: ${found}\nbinary: ${LIBRARY}")
endif()
message(STATUS "${LIBRARY} holds none of the ${count} texts of zel_error_name")
