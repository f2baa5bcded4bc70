// The line of a series' progress on standard error, drawn over itself.
#include "tools/cli/session/progress_line.h"

#include <cstdio>

namespace zel::tools {

void ProgressLine::show(const std::string& text) {
  if (!wanted_) return;
  std::fprintf(stderr, "\r%s\x1b[K", text.c_str());
  std::fflush(stderr);
  visible_ = true;
}

void ProgressLine::clear() {
  if (!visible_) return;
  std::fputs("\r\x1b[K", stderr);
  std::fflush(stderr);
  visible_ = false;
}

void ProgressLine::end() {
  if (visible_) std::fputc('\n', stderr);
  visible_ = false;
}

}  // namespace zel::tools
