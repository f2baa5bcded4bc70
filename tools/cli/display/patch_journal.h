// The journal of a run of patches: a file beside the measurement that
// each patch is added to as it is measured, so that a run that ends at
// any moment, however it ends, leaves what it measured for --resume. The
// measurement itself is written once, at the end.
#pragma once

#include <cstdio>
#include <string>
#include <utility>

#include "tools/common/outcome.h"

namespace zel::tools {

// Where the journal of the measurement `output` is kept: OUTPUT.journal.
std::string journalPath(const std::string& output);

class PatchJournal {
 public:
  explicit PatchJournal(std::string path) : path_(std::move(path)) {}
  ~PatchJournal();
  PatchJournal(const PatchJournal&) = delete;
  PatchJournal& operator=(const PatchJournal&) = delete;

  const std::string& path() const { return path_; }
  // Whether this run made the journal (it may have failed to add to it).
  bool begun() const { return made_; }

  // Makes the journal with `text` (its head and its first lines) as a new
  // file in one step, through a temporary file of its own beside it, and
  // keeps it open to add to. Refused with the system's reason.
  Outcome<void> begin(const std::string& text);
  // Adds a line and hands it to the system at once: an end of the program
  // after it loses nothing. Refused with the system's reason.
  Outcome<void> add(const std::string& line);
  // Closes and removes the journal, once the measurement holds all of it.
  Outcome<void> remove();

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
  bool made_ = false;
};

}  // namespace zel::tools
