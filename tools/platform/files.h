// Whole files and their replacement, named in UTF-8 on every platform. On
// Windows each name is handed to the system in UTF-16 (opened through
// text/file_open.h), so that a name outside the ANSI code page (a folder
// named in Japanese on a Western system) works as any other; on POSIX the
// bytes go to the system as they are.
#pragma once

#include <cstdio>
#include <string>

#include "tools/common/outcome.h"

namespace zel::tools {

// The file's bytes; refused with the system's reason when it cannot be
// opened or read.
Outcome<std::string> readWholeFile(const std::string& path);

// Writes `bytes` as the whole file (binary, created or truncated); refused
// with the system's reason.
Outcome<void> writeWholeFile(const std::string& path, const std::string& bytes);

// Puts the file `from` in the place of `to` in one step, `to` replaced if
// it is there, so that a reader of `to` sees the old file or the new one
// and never a part; refused with the system's reason.
Outcome<void> replaceFile(const std::string& from, const std::string& to);

// Removes the file; refused with the system's reason (a file that is not
// there as well).
Outcome<void> removeFile(const std::string& path);

// A new file, open for reading and writing, that no other program is
// meant to use and that the system removes once it is closed (or the
// program ends): in the system's folder for temporary files. Refused with
// the system's reason when none can be made.
Outcome<std::FILE*> openTemporaryFile();

}  // namespace zel::tools
