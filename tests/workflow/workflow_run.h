// zel-read's display workflow as a user runs it, from a test: a folder of
// the run's files, zel-read under zel-emulate aimed at a display, show
// commands written as small scripts, and the .ti3 that comes out.
#pragma once

#include <string>
#include <vector>

#include "tests/e2e/emulate_run.h"
#include "tools/display/common/patches.h"

namespace zel::workflow {

using zel::e2e::Result;

extern const std::string kRead;
extern const std::string kEmulate;

// A fresh folder in /tmp, removed with everything in it at the end.
class RunFolder {
 public:
  RunFolder();
  ~RunFolder();
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// zel-read ARGS, without an instrument.
Result read(const std::vector<std::string>& args);

// zel-read ARGS under zel-emulate EMULATE_OPTIONS.
Result readUnder(const std::vector<std::string>& emulateOptions, const std::vector<std::string>& args);

// Writes an executable shell script (with its #! line) and returns its path.
std::string writeScript(const std::string& path, const std::string& body);

// A show command that counts its runs (its number in $n), runs the shell
// lines `first` (which may exit), then shows the patch on zel-emulate's
// display.
std::string countingShow(const RunFolder& folder, const std::string& name, const std::string& first = "");
// One that sends Ctrl-C (SIGINT) to zel-read, its parent, as it shows the
// patch of run `at`.
std::string interruptingShow(const RunFolder& folder, const std::string& name, int at);
// One that kills zel-read (SIGKILL, which it cannot catch) as it is to show
// the patch of run `at`, as a crash or a power cut ends a run.
std::string killingShow(const RunFolder& folder, const std::string& name, int at);
// How many times a counting show ran.
int showRuns(const RunFolder& folder, const std::string& name);

// The measurement file, read back through the CGATS reader; the test fails
// when it cannot be read.
display::Measurement measurementOf(const std::string& path);

}  // namespace zel::workflow
