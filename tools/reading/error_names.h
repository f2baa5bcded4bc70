// Readable names and one line of help for the library's error codes. The
// library itself carries no text: the names are those of zel_error_name in
// zel.h, and the tools keep the help here, in one table.
#pragma once

#include <cstdint>

namespace zel::tools {

struct ErrorName {
  uint32_t code;
  const char* name;  // zel_error_name(code): the macro name in zel.h
  const char* help;  // what a person at the desk can do about it
};

// The entry for code, or nullptr for a code the table does not know.
const ErrorName* findErrorName(uint32_t code);

// Every entry, for listing and for checking the table against zel.h.
const ErrorName* errorNames(int32_t* count);

}  // namespace zel::tools
