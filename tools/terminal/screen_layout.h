// A screen of labelled lines whose values are ranked, so that a small
// terminal drops the least important of them whole rather than cutting
// them at its edge.
#pragma once

#include <string>
#include <vector>

namespace zel::tools {

// One value of a line with what sets it off from the one before (say
// "  du'v' 0.00031"). Rank 0 is kept longest; higher ranks go first.
struct ScreenPart {
  std::string text;
  int rank = 0;
};

struct ScreenLine {
  std::string label;  // the label column, padded, or empty
  std::vector<ScreenPart> parts;
  int rank = 0;  // the same, for whole lines when rows are short
};

using ScreenLayout = std::vector<ScreenLine>;

// The whole layout, each line ending in '\n'.
std::string layoutText(const ScreenLayout& layout);

// `layout` for a terminal of `columns` by `rows`: lines of the highest rank
// go until at most `rows` - 1 are left (the cursor cannot move back above
// the top), then from each line the values of the highest rank until it
// fits; a line whose last value still does not fit is cut (fitScreen).
std::string fitLayout(const ScreenLayout& layout, int columns, int rows);

// `screen` cut for a terminal of `columns` by `rows`: each line to at most
// `columns` characters (UTF-8 sequences count as one), since a wrapped line
// takes rows the redraw cannot count, and to at most `rows` - 1 lines, since
// the cursor cannot move back above the top. Lines end in '\n'.
std::string fitScreen(const std::string& screen, int columns, int rows);

// The lines of a screen, which is how far the redraw moves back up.
int screenLines(const std::string& screen);

}  // namespace zel::tools
