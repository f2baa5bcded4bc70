// The journal's file: made whole, added to a line at a time, removed.
#include "tools/cli/display/patch_journal.h"

#include <cerrno>
#include <cstring>

#include "text/file_open.h"
#include "tools/platform/files.h"
#include "tools/platform/replacing_file.h"

namespace zel::tools {

std::string journalPath(const std::string& output) { return output + ".journal"; }

PatchJournal::~PatchJournal() {
  if (file_ != nullptr) std::fclose(file_);
}

Outcome<void> PatchJournal::begin(const std::string& text) {
  if (const Outcome<void> made = replaceWithNewFile(path_, text); !made) return made;
  made_ = true;
  file_ = text::openFile(path_, "ab");
  if (file_ == nullptr) return failure<void>(std::strerror(errno));
  return success();
}

Outcome<void> PatchJournal::add(const std::string& line) {
  if (file_ == nullptr) return failure<void>("it is not open to add to");
  if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() || std::fflush(file_) != 0)
    return failure<void>(std::strerror(errno));
  return success();
}

Outcome<void> PatchJournal::remove() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  made_ = false;
  return removeFile(path_);
}

}  // namespace zel::tools
