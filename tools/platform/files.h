// Whole files and their replacement, named in UTF-8 on every platform. On
// Windows each name is handed to the system in UTF-16 (opened through
// text/file_open.h), so that a name outside the ANSI code page (a folder
// named in Japanese on a Western system) works as any other; on POSIX the
// bytes go to the system as they are.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace zel::tools {

// The file's bytes; nothing with the system's reason in `error` when it
// cannot be opened or read.
std::optional<std::string> readWholeFile(const std::string& path, std::string& error);

// Writes `bytes` as the whole file (binary, created or truncated); false
// with the system's reason in `error`.
bool writeWholeFile(const std::string& path, const std::string& bytes, std::string& error);

// Puts the file `from` in the place of `to` in one step, `to` replaced if
// it is there, so that a reader of `to` sees the old file or the new one
// and never a part; false with the system's reason in `error`.
bool replaceFile(const std::string& from, const std::string& to, std::string& error);

// A new file, open for reading and writing, that no other program is
// meant to use and that the system removes once it is closed (or the
// program ends): in the system's folder for temporary files. Nothing, with
// the system's reason in `error`, when none can be made.
std::FILE* openTemporaryFile(std::string& error);

}  // namespace zel::tools
