// What watch shows: the change since the start and over the last minute,
// and a screen that fits 80 columns whatever the readings.
#include "tools/terminal/watch_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "zel.h"

namespace zel::tools {
namespace {

// The factors give raw values in thousandths: y = 100000 (100 cd/m2) with x near 95047 and z near
// 108883, the casts cutting off any fraction. Only z depends on `seconds`; the brightening comes
// from the caller's y. With y = 0 all three are 0, which the reference test uses as a dark
// reading.
Reading greyAt(double seconds, int32_t y) {
  // A grey of D65 chromaticity, brightening by the second, then a shift
  // towards red from 90 s on.
  const int32_t x = static_cast<int32_t>(y * 0.95047);
  // Lowering z alone moves the chromaticity and leaves Y as it was, so the luminance figures a
  // test expects do not depend on the shift.
  const int32_t z = static_cast<int32_t>(y * (seconds >= 90.0 ? 0.9 : 1.08883));
  const int32_t raw[3] = {x, y, z};
  return xyzReading("2026-01-02T03:04:05.006Z", seconds, raw, std::nullopt);
}

// The readings run from 0 to 120 s in steps of 10, with Y going from 100 to 112 cd/m2, so both
// changes can be worked out by hand.
TEST(Drift, SinceTheStartAndOverTheLastMinute) {
  Drift drift;
  EXPECT_FALSE(drift.sinceStart());
  EXPECT_FALSE(drift.overLastMinute());
  for (int s = 0; s <= 120; s += 10) drift.add(greyAt(s, 100000 + 100 * s));
  // A failed reading and one out of range change nothing.
  drift.add(failedReading("t", 125.0, Failure{"xyz", ZEL_ERR_READ_FAILED, 1}));
  // INT32_MIN as Y stands for the value out of range. Had this reading or the failed one been
  // taken in, the change since the start would end at 126 or 125 s instead of the 120 s checked
  // below.
  const int32_t broken[3] = {1, INT32_MIN, 1};
  drift.add(xyzReading("t", 126.0, broken, std::nullopt));

  // From 100 to 112 cd/m2 is +12, which is 0.12 of the earlier value.
  const Drift::Change start = *drift.sinceStart();
  EXPECT_NEAR(start.luminance, 12.0, 1e-9);
  EXPECT_NEAR(start.relative, 0.12, 1e-9);
  EXPECT_DOUBLE_EQ(start.seconds, 120.0);
  const Drift::Change minute = *drift.overLastMinute();
  // Y rose 0.1 cd/m2 a second: 6 from the reading at 60 s to the one at 120 s.
  EXPECT_NEAR(minute.luminance, 6.0, 1e-9);
  // The reading at 60 s is exactly a minute old when the one at 120 s arrives. The window drops
  // only what is older than that, so it is still the front.
  EXPECT_DOUBLE_EQ(minute.seconds, 60.0);
  // The red shift came at 90 s: both windows see it, by the same amount.
  EXPECT_GT(minute.uvPrime, 0.005);
  // The readings at 0 s and 60 s have the same chromaticity but for the fractions lost in the
  // casts to int32_t, hence a tolerance instead of equality.
  EXPECT_NEAR(minute.uvPrime, start.uvPrime, 1e-4);

  // Relative to the 106 cd/m2 at 60 s, 6 is 5.66 %. The first 30 characters end within "du'v'",
  // which keeps the chromaticity figure out of the comparison.
  EXPECT_EQ(changeText(minute, false).substr(0, 30), "dY +6.000 cd/m2 (+5.66 %)  du'");
  EXPECT_EQ(changeText(std::nullopt, false), "-");
  // A change too small to show is shown as none, never as "-0.000".
  EXPECT_EQ(changeText(Drift::Change{-0.0001, -0.000001, 0.0, 60.0}, false),
            "dY +0.000 cd/m2 (+0.00 %)  du'v' 0.00000  over 60 s");
  // An ambient change has no unit and no du'v', a NaN relative change leaves out the brackets, and
  // 5.4 s is rounded to 5.
  EXPECT_EQ(changeText(Drift::Change{-2.0, NAN, NAN, 5.4}, true), "dY -2.000  over 5 s");
}

TEST(WatchScreen, EveryLineFitsEightyColumns) {
  WatchSettings settings;
  settings.intervalMs = 86400000;
  SeriesStatistics statistics;
  Drift drift;
  const int32_t huge[3] = {2147483647, 2147483646, 2147483645};
  const Reading latest = xyzReading("2026-01-02T03:04:05.006Z", 1e7, huge, std::nullopt);
  for (int i = 0; i < 3; ++i) {
    statistics.add(latest);
    drift.add(latest);
  }
  const int32_t green[3] = {35760, 71520, 11920};
  const Reading offLocus = xyzReading("2026-01-02T03:04:05.006Z", 2e7, green, std::nullopt);
  statistics.add(offLocus);
  drift.add(offLocus);
  const std::string lastFailure = ", last: ZEL_ERR_CONTROL_REQUEST_FAILED at 03:04:05.006Z";
  for (const Reading& shown : {latest, offLocus}) {
    const std::string screen = watchScreen(settings, statistics, drift, shown, lastFailure);
    std::istringstream lines(screen);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
      ++count;
      // size() counts bytes, which is never less than the characters, so a line that passes here
      // is no wider than 80 characters.
      EXPECT_LE(line.size(), 80u) << line;
    }
    // The heading, the counts, two lines for the latest reading, mean, sd and two lines of drift
    // make 8; without a reference white there is no CIELAB line.
    EXPECT_EQ(count, 8) << screen;
  }
  settings.ambient = true;
  SeriesStatistics ambient;
  ambient.add(ambientReading("2026-01-02T03:04:05.006Z", 0.0, 65535));
  const std::string screen =
      watchScreen(settings, ambient, Drift{}, ambientReading("2026-01-02T03:04:05.006Z", 0.0, 65535), "");
  EXPECT_NE(screen.find("level 65535"), std::string::npos) << screen;
  // An ambient reading takes one line instead of two, so there are 7. The empty Drift still gives
  // its two lines, each showing "-".
  EXPECT_EQ(std::count(screen.begin(), screen.end(), '\n'), 7) << screen;
}

TEST(FitScreen, LinesAreCutToTheTerminalNeverWrapped) {
  const std::string eighty(80, 'a');
  struct Case {
    const char* name;
    std::string screen;
    int columns;
    int rows;
    std::string fitted;
  };
  // In the UTF-8 case the literals are split because a hex escape takes in every hex digit that
  // follows: "\xb2ef" would be read as one escape. The text is four characters in five bytes, and
  // three columns keep the first four bytes, so the two-byte character counts once and is not
  // split.
  const Case cases[] = {
      {"fits as it is", "ab\ncd\n", 80, 24, "ab\ncd\n"},
      {"81 characters at 80 columns", eighty + "b\nc\n", 80, 24, eighty + "\nc\n"},
      {"a 10-column pane", "0123456789abc\nxy\n", 10, 24, "0123456789\nxy\n"},
      {"UTF-8 counts by character",
       "d\xc2\xb2"
       "ef\n",
       3, 24,
       "d\xc2\xb2"
       "e\n"},
      {"no more lines than the rows less one", "1\n2\n3\n4\n", 80, 3, "1\n2\n"},
      {"no columns at all still draws", "abc\n", 0, 24, "a\n"},
  };
  for (const Case& c : cases) {
    const std::string fitted = fitScreen(c.screen, c.columns, c.rows);
    EXPECT_EQ(fitted, c.fitted) << c.name;
    // The height is compared with the newlines of the expected text, since a redraw that moves up
    // by another number of lines would draw in the wrong place.
    EXPECT_EQ(screenLines(fitted), static_cast<int>(std::count(c.fitted.begin(), c.fitted.end(), '\n'))) << c.name;
  }
}

TEST(FitScreen, TheWatchScreenAtSixtyColumnsKeepsItsLines) {
  WatchSettings settings;
  settings.intervalMs = 1000;
  SeriesStatistics statistics;
  Drift drift;
  const Reading latest = greyAt(1.0, 100000);
  statistics.add(latest);
  drift.add(latest);
  const std::string screen =
      watchScreen(settings, statistics, drift, latest, ", last: ZEL_ERR_CONTROL_REQUEST_FAILED at 03:04:05.006Z");
  // The counts line is 75 characters long with this failure, so 60 columns do cut something. Forty
  // rows allow 39 lines, so no line may go for want of height.
  const std::string fitted = fitScreen(screen, 60, 40);
  EXPECT_EQ(screenLines(fitted), screenLines(screen));
  std::istringstream lines(fitted);
  std::string line;
  while (std::getline(lines, line)) EXPECT_LE(line.size(), 60u) << line;
}

// Down to 50 columns, the values docs/zel-read.md promises stay whole: Y,
// x, y, CIEDE2000 and du'v', each on its line as a whole token.
TEST(FitScreen, TheDocumentedValuesStayWholeDownToFiftyColumns) {
  WatchSettings settings;
  settings.intervalMs = 1000;
  settings.reference = true;
  const Xyz white{1140.0, 1200.0, 1306.0};
  SeriesStatistics statistics;
  Drift drift;
  const int32_t first[3] = {1140000, 1200000, 1306000};
  const int32_t later[3] = {1121345, 1187654, 1101234};
  const Reading a = xyzReading("2026-01-02T03:04:05.006Z", 0.0, first, white);
  const Reading b = xyzReading("2026-01-02T03:05:05.006Z", 60.0, later, white);
  for (const Reading& r : {a, b}) {
    statistics.add(r);
    drift.add(r);
  }
  const ScreenLayout layout = watchLayout(settings, statistics, drift, b, "");
  const std::string full = layoutText(layout);
  // The whole tokens as the 80-column screen shows them: the latest
  // reading's Y, x, y and CIEDE2000, and du'v' since the start and over the
  // last minute (the mean's x and y go before them, as the docs say).
  std::vector<std::string> whole;
  for (const char* label : {"Y ", "x ", "y ", "dE2000 ", "du'v' "}) {
    const bool every = std::string(label) == "du'v' ";
    for (size_t at = full.find(label); at != std::string::npos; at = full.find(label, at + 1)) {
      if (at > 0 && full[at - 1] != ' ') continue;
      const size_t end = full.find_first_of(" \n", at + std::string(label).size());
      whole.push_back(full.substr(at, end - at));
      if (!every) break;
    }
  }
  ASSERT_EQ(whole.size(), 6u) << full;
  for (int columns = 50; columns <= 80; ++columns) {
    const std::string fitted = fitLayout(layout, columns, 40);
    for (const std::string& token : whole) {
      EXPECT_NE(fitted.find(token), std::string::npos) << columns << " columns lose '" << token << "':\n" << fitted;
    }
  }
}

TEST(WatchScreen, WithAReferenceItShowsCielabAndDeltaE2000) {
  WatchSettings settings;
  settings.intervalMs = 1000;
  settings.reference = true;
  const Xyz referenceWhite{95.047, 100.0, 108.883};
  SeriesStatistics statistics;
  Drift drift;
  // These are the reference white's values in thousandths, so L* must be 100 and a*, b* and the
  // colour difference 0.
  const int32_t raw[3] = {95047, 100000, 108883};
  const Reading white = xyzReading("2026-01-02T03:04:05.006Z", 0.0, raw, referenceWhite);
  statistics.add(white);
  drift.add(white);
  const std::string screen = watchScreen(settings, statistics, drift, white, "");
  EXPECT_NE(screen.find("L* 100.00  a* 0.00  b* 0.00   dE2000 0.00\n"), std::string::npos) << screen;
  // One line more than the 8 of a screen without a reference.
  EXPECT_EQ(screenLines(screen), 9) << screen;
  // 'first' before any reading could be the white says why there is none.
  settings.whiteIsFirstReading = true;
  // The dark reading is built without a reference white, so it has no CIELAB and the setting just
  // changed decides the wording.
  const Reading dark = greyAt(0.0, 0);
  const std::string waiting = watchScreen(settings, statistics, drift, dark, "");
  EXPECT_NE(waiting.find("CIELAB not shown: no reading could be the reference white yet"), std::string::npos)
      << waiting;
}

TEST(WatchScreen, UnitsOnEveryFigureAndOneWordingForNoChromaticity) {
  WatchSettings settings;
  settings.intervalMs = 1000;
  SeriesStatistics statistics;
  Drift drift;
  const Reading grey = greyAt(0.0, 100000);
  // A single reading is enough for the sd line: its deviations are shown as zeros, not left out.
  statistics.add(grey);
  const std::string screen = watchScreen(settings, statistics, drift, grey, "");
  EXPECT_NE(screen.find("mean          Y 100.000 cd/m2  x 0.31273  y 0.32902  CCT 6503 K"), std::string::npos)
      << screen;
  EXPECT_NE(screen.find("sd            Y 0.000 cd/m2  x 0.00000  y 0.00000  CCT 0 K"), std::string::npos) << screen;
  // Only the latest reading differs in the two screens below; the statistics still hold the grey
  // one. The text therefore has to come from the reading shown, first with no light at all and
  // then with a negative X.
  const int32_t dark[3] = {0, 0, 0};
  const std::string none =
      watchScreen(settings, statistics, drift, xyzReading("2026-01-02T03:04:05.006Z", 0.0, dark, std::nullopt), "");
  EXPECT_NE(none.find("              no chromaticity: no light\n"), std::string::npos) << none;
  const int32_t negative[3] = {-5000, 1000, 1000};
  const std::string unphysical =
      watchScreen(settings, statistics, drift, xyzReading("2026-01-02T03:04:05.006Z", 0.0, negative, std::nullopt), "");
  EXPECT_NE(unphysical.find("no chromaticity: not physical (X, Y or Z is negative)"), std::string::npos) << unphysical;
}

}  // namespace
}  // namespace zel::tools
