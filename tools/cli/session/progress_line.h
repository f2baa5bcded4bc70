// The line of a series' progress on standard error: redrawn after each
// reading, cleared before anything else is written to the terminal.
#pragma once

#include <string>

namespace zel::tools {

class ProgressLine {
 public:
  // Shows nothing unless `wanted`.
  explicit ProgressLine(bool wanted) : wanted_(wanted) {}
  void show(const std::string& text);
  void clear();
  // The last progress stays on the screen.
  void end();

 private:
  bool wanted_;
  bool visible_ = false;
};

}  // namespace zel::tools
