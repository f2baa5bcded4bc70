// A small terminal drops whole lines and whole values, least important
// first, before it cuts anything.
#include "tools/terminal/screen_layout.h"

#include <gtest/gtest.h>

#include "tools/terminal/watch_screen.h"

namespace zel::tools {
namespace {

TEST(FitLayout, DropsTheHighestRanksFirstAndKeepsTheRestWhole) {
  // "label" then three values ranked 0, 2, 1; and a line of rank 1.
  const ScreenLayout layout{{"label ", {{"first", 0}, {"  third", 2}, {"  second", 1}}, 0}, {"", {{"other", 0}}, 1}};
  struct Case {
    const char* name;
    int columns;
    int rows;
    std::string fitted;
  };
  const Case cases[] = {
      {"room for all", 80, 24, "label first  third  second\nother\n"},
      {"one column short: rank 2 goes", 25, 24, "label first  second\nother\n"},
      {"rank 1 goes next", 18, 24, "label first\nother\n"},
      {"the last value is cut only when nothing else can go", 8, 24, "label fi\nother\n"},
      {"two rows: the line of rank 1 goes", 80, 2, "label first  third  second\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(fitLayout(layout, c.columns, c.rows), c.fitted) << c.name;
  // A value of rank 0 after one that went is not set off by its spaces.
  const ScreenLayout lab{{"    ", {{"L* 100.00", 1}, {"   dE2000 0.00", 0}}, 0}};
  EXPECT_EQ(fitLayout(lab, 15, 24), "    dE2000 0.00\n");
  EXPECT_EQ(layoutText(lab), "    L* 100.00   dE2000 0.00\n");
}

TEST(FitLayout, TheWatchScreenAtFiftyByFifteenShowsWhatIsWatchedWhole) {
  WatchSettings settings;
  settings.intervalMs = 20;
  settings.reference = true;
  SeriesStatistics statistics;
  Drift drift;
  const int32_t raw[3] = {95047, 100000, 108883};
  const Reading white = xyzReading("2026-01-02T03:04:05.006Z", 0.0, raw, Xyz{95.047, 100.0, 108.883});
  const Reading later = xyzReading("2026-01-02T03:04:15.006Z", 10.0, raw, Xyz{95.047, 100.0, 108.883});
  for (const Reading& r : {white, later}) {
    statistics.add(r);
    drift.add(r);
  }
  const ScreenLayout layout = watchLayout(settings, statistics, drift, later, "");
  // Whole values go (the time, Duv, CIELAB, CCT, the mean x and y one
  // column short, the relative dY and the time of the drift); CIEDE2000 and du'v' stay, none cut.
  EXPECT_EQ(fitLayout(layout, 50, 15),
            "zel-read watch: every 20 ms, Ctrl-C ends\n"
            "readings 2, failed 0\n"
            "latest        X 95.047  Y 100.000  Z 108.883\n"
            "              x 0.31273  y 0.32902   CCT 6503 K\n"
            "              dE2000 0.00\n"
            "mean          Y 100.000 cd/m2\n"
            "sd            Y 0.000 cd/m2  x 0.00000  y 0.00000\n"
            "since start   dY +0.000 cd/m2  du'v' 0.00000\n"
            "last minute   dY +0.000 cd/m2  du'v' 0.00000\n");
  // Five rows: the latest reading, the counts and CIEDE2000, in their order.
  EXPECT_EQ(fitLayout(layout, 50, 5),
            "readings 2, failed 0\n"
            "latest        X 95.047  Y 100.000  Z 108.883\n"
            "              x 0.31273  y 0.32902   CCT 6503 K\n"
            "              dE2000 0.00\n");
  // At 80 columns nothing goes.
  EXPECT_EQ(fitLayout(layout, 80, 24), layoutText(layout));
}

}  // namespace
}  // namespace zel::tools
