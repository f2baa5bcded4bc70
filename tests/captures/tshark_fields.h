// tshark's fields of each frame of a capture, with or without the project's
// dissector, for the capture tests to compare.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/emulate_run.h"

namespace zel::captures {

inline std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream stream(text);
  while (std::getline(stream, part, separator)) {
    parts.push_back(part);
  }
  return parts;
}

enum class Reading {
  UsbOnly,    // tshark alone: the transfers' data stay undecoded
  Dissected,  // with the dissector, in one pass
  TwoPasses,  // with the dissector, and marks that need the whole file
};

// One line per frame that passes the filter: the fields joined by '|',
// repeated fields by ','.
inline std::vector<std::string> tsharkFields(const std::string& tshark, const std::string& dissector,
                                             const std::string& capture, const std::vector<std::string>& fields,
                                             const std::string& filter, Reading reading = Reading::Dissected) {
  std::vector<std::string> args = {tshark, "-n",          "-r", capture,        "-T", "fields",
                                   "-E",   "separator=|", "-E", "occurrence=a", "-E", "aggregator=,"};
  if (reading != Reading::UsbOnly) {
    args.insert(args.end(), {"-X", "lua_script:" + dissector});
  }
  if (reading == Reading::TwoPasses) {
    args.push_back("-2");
  }
  if (!filter.empty()) {
    args.insert(args.end(), {"-Y", filter});
  }
  for (const std::string& field : fields) {
    args.insert(args.end(), {"-e", field});
  }
  const zel::e2e::Result result = zel::e2e::runProcess(args);
  EXPECT_EQ(result.status, 0) << result.output;
  std::vector<std::string> lines;
  for (const std::string& line : split(result.output, '\n')) {
    // tshark warns about running as root on stderr, mixed into the output.
    if (!line.empty() && line.find("Running as user") == std::string::npos) {
      lines.push_back(line);
    }
  }
  return lines;
}

}  // namespace zel::captures
