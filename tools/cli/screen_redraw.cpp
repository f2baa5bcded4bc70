// Draws watch's screen over the last drawing on standard output.
#include "tools/cli/screen_redraw.h"

#include <cstdio>
#include <optional>

#include "tools/terminal/watch_screen.h"

namespace zel::tools {

void ScreenRedraw::draw(const std::string& screen) {
  const std::optional<TerminalSize> size = terminalSize();
  const TerminalSize now = size.value_or(TerminalSize{80, 24});
  const bool wasResized = resized() || now.columns != size_.columns || now.rows != size_.rows;
  const std::string fitted = fitScreen(screen, now.columns, now.rows);
  if (drawnLines_ > 0 && wasResized) {
    std::fputs("\x1b[H\x1b[2J", stdout);
  } else if (drawnLines_ > 0) {
    std::printf("\r\x1b[%dA\x1b[J", drawnLines_);
  }
  std::fputs(fitted.c_str(), stdout);
  drawnLines_ = screenLines(fitted);
  size_ = now;
}

}  // namespace zel::tools
