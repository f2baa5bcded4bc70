// Draws watch's screen over the last drawing on standard output.
#include "tools/cli/readings/screen_redraw.h"

#include <cstdio>
#include <optional>

#include "tools/terminal/watch_screen.h"

namespace zel::tools {

void ScreenRedraw::draw(const ScreenLayout& screen) {
  const std::optional<TerminalSize> size = terminalSize();
  const TerminalSize now = size.value_or(TerminalSize{80, 24});
  const bool wasResized = resized() || now.columns != size_.columns || now.rows != size_.rows;
  const std::string fitted = fitLayout(screen, now.columns, now.rows);
  if (drawnLines_ > 0 && wasResized) {
    std::fputs("\x1b[H\x1b[2J", stdout);
  } else if (drawnLines_ > 0) {
    std::printf("\r\x1b[%dA", drawnLines_);
  }
  // Each line is cleared as it is drawn over, and only what is left below
  // the drawing is cleared at the end: an erase from the top left corner is
  // a clear of the whole screen, which tmux copies into its scrollback at
  // every drawing that starts on the top row.
  size_t start = 0;
  while (start < fitted.size()) {
    const size_t end = fitted.find('\n', start);
    std::fputs("\x1b[K", stdout);
    std::fwrite(fitted.data() + start, 1, end + 1 - start, stdout);
    start = end + 1;
  }
  std::fputs("\x1b[J", stdout);
  drawnLines_ = screenLines(fitted);
  size_ = now;
}

}  // namespace zel::tools
