// Draws watch's screen over the last drawing: back up by the lines drawn,
// draw, each line fitted to the terminal. After a resize the old drawing
// may have been rewrapped, so the whole screen is cleared instead.
#pragma once

#include <string>

#include "tools/terminal/screen_layout.h"
#include "tools/terminal/terminal.h"

namespace zel::tools {

class ScreenRedraw {
 public:
  void draw(const ScreenLayout& screen);

 private:
  int drawnLines_ = 0;
  TerminalSize size_{0, 0};
};

}  // namespace zel::tools
