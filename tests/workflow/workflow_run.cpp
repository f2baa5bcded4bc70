// Running zel-read's chart and patches for the workflow tests.
#include "tests/workflow/workflow_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tools/display/cgats/measurement_file.h"

namespace zel::workflow {

// Starts zel-read either directly or as the command given to zel-emulate, and writes and reads the
// files around such a run. A show script and showRuns share one thing, the file NAME.count in the
// run's folder, which lasts from one start of the script to the next.
const std::string kRead = ZEL_READ_PATH;
const std::string kEmulate = ZEL_EMULATE_PATH;

RunFolder::RunFolder() {
  // An array, because mkdtemp writes the name it chose over the X's.
  char pattern[] = "/tmp/zel-workflow-XXXXXX";
  const char* made = mkdtemp(pattern);
  EXPECT_NE(made, nullptr);
  path_ = made != nullptr ? made : "/tmp";
}

RunFolder::~RunFolder() {
  // The path is plain /tmp only when mkdtemp failed, and that shared folder must not be removed.
  if (path_ != "/tmp") std::filesystem::remove_all(path_);
}

Result read(const std::vector<std::string>& args) {
  std::vector<std::string> command{kRead};
  command.insert(command.end(), args.begin(), args.end());
  return zel::e2e::runProcess(command);
}

Result readUnder(const std::vector<std::string>& emulateOptions, const std::vector<std::string>& args) {
  std::vector<std::string> command{kRead};
  command.insert(command.end(), args.begin(), args.end());
  return zel::e2e::emulate(emulateOptions, command);
}

std::string writeScript(const std::string& path, const std::string& body) {
  // The unnamed stream closes at the end of this statement, so the text is on file before the
  // script can be run.
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  EXPECT_EQ(chmod(path.c_str(), 0755), 0) << path;
  return path;
}

std::string countingShow(const RunFolder& folder, const std::string& name, const std::string& first) {
  const std::string counter = folder.file(name + ".count");
  // The count is saved before `first` runs, so a run that exits there is still counted: the third
  // run reads 2 and writes 3. With exec, the script's exit status is that of the show command.
  return writeScript(folder.file(name), "n=$(cat '" + counter + "' 2>/dev/null || echo 0)\nn=$((n + 1))\necho $n > '" +
                                            counter + "'\n" + first + "\nexec '" + kEmulate + "' show \"$@\"");
}

std::string interruptingShow(const RunFolder& folder, const std::string& name, int at) {
  return countingShow(folder, name, "if [ $n -eq " + std::to_string(at) + " ]; then kill -INT $PPID; fi");
}

// It ends at once: zel-read's end leaves no one to read its output.
std::string killingShow(const RunFolder& folder, const std::string& name, int at) {
  return countingShow(folder, name, "if [ $n -eq " + std::to_string(at) + " ]; then kill -KILL $PPID; exit 0; fi");
}

int showRuns(const RunFolder& folder, const std::string& name) {
  std::ifstream in(folder.file(name + ".count"));
  // Stays 0 when the script never ran and left no counter file.
  int runs = 0;
  in >> runs;
  return runs;
}

display::Measurement measurementOf(const std::string& path) {
  const auto measurement = display::readMeasurement(path);
  EXPECT_TRUE(measurement) << measurement.error;
  return measurement ? *measurement.value : display::Measurement{};
}

}  // namespace zel::workflow
