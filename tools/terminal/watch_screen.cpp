// What zel-read watch shows on a terminal: the latest reading, the
// statistics and the drift.
#include "tools/terminal/watch_screen.h"

#include <cmath>
#include <cstdio>

#include "tools/reading/read_format.h"
#include "tools/reading/reading_text.h"

namespace zel::tools {

namespace {

constexpr double kMinuteSeconds = 60.0;

// CIELAB and CIEDE2000 of the latest reading from the reference white;
// CIEDE2000, the one figure watched for, stays longest.
std::vector<ScreenPart> labParts(const std::optional<Reading>& latest, bool firstIsWhite) {
  // No reading yet and a reading without derived values look the same here, and neither gets the
  // explanation about the white.
  if (!latest || !latest->derived) return {{"CIELAB -", 0}};
  const Derived& d = *latest->derived;
  if (!d.lab) {
    return {{firstIsWhite ? "CIELAB not shown: no reading could be the reference white yet" : "CIELAB -", 0}};
  }
  // L*, a* and b* form one value, so a narrow terminal drops all three together and never shows
  // one without the others.
  std::vector<ScreenPart> parts{
      {"L* " + fixedText(d.lab->L, 2) + "  a* " + fixedText(d.lab->a, 2) + "  b* " + fixedText(d.lab->b, 2), 1}};
  if (d.deltaE2000) parts.push_back({"   dE2000 " + fixedText(*d.deltaE2000, 2), 0});
  return parts;
}

// The latest chromaticity: x and y, then CCT, then Duv.
std::vector<ScreenPart> chromaticityParts(const Reading& latest) {
  if (!latest.derived) return {{kNotAvailableText, 0}};
  if (!latest.derived->xy) return {{noChromaticityText(*latest.derived), 0}};
  char line[64];
  std::snprintf(line, sizeof line, "x %.5f  y %.5f", latest.derived->xy->first, latest.derived->xy->second);
  // No CCT when it was not derived (a reading taken for its chromaticity).
  const std::optional<Cct>& cct = latest.derived->cct;
  if (!cct) return {{line, 0}};
  if (!shownCct(*latest.derived)) {
    return {{line, 0},
            {cct->status == CctStatus::OffLocus ? "   CCT not shown: |Duv| over 0.05"
                                                : "   CCT not shown: outside 1000 K to 20000 K",
             1}};
  }
  return {{line, 0},
          {"   CCT " + fixedText(cct->kelvin, kCctDecimals) + " K", 1},
          {"   Duv " + fixedText(cct->duv, kDuvDecimals, true), 2}};
}

// A mean or standard deviation line: Y, then x and y, then CCT.
std::vector<ScreenPart> statisticParts(const SeriesStatistics& statistics, bool sd) {
  // A quantity with no readings gives an empty string, so its label does not stand there without a
  // figure. The two leading spaces set a value off from the one before; the layout leaves them out
  // where the value comes first on its line.
  const auto stat = [&statistics, sd](SeriesQuantity q, const char* label, int decimals, const char* unit) {
    const RunningStatistic& s = statistics.of(q);
    if (s.count() == 0) return std::string();
    return "  " + std::string(label) + " " + fixedText(sd ? s.standardDeviation() : s.mean(), decimals) + unit;
  };
  // x and y are joined into one value so that they stay or go as a pair.
  return {{stat(SeriesQuantity::Y, "Y", 3, " cd/m2"), 0},
          {stat(SeriesQuantity::ChromaticityX, "x", 5, "") + stat(SeriesQuantity::ChromaticityY, "y", 5, ""), 1},
          {stat(SeriesQuantity::Cct, "CCT", kCctDecimals, " K"), 2}};
}

// ", last: NAME at 03:04:05.006Z": the name stays longer than the time.
std::vector<ScreenPart> countParts(const SeriesStatistics& statistics, const std::string& lastFailure) {
  const std::string counts =
      "readings " + std::to_string(statistics.readings()) + ", failed " + std::to_string(statistics.failed());
  // The last " at " is the split: ", last: NAME" gets rank 1 and " at 03:04:05.006Z" rank 2.
  // Without one, substr(0, npos) keeps the whole text as the name, and an empty text gives two
  // empty values.
  const size_t at = lastFailure.rfind(" at ");
  return {{counts, 0}, {lastFailure.substr(0, at), 1}, {at == std::string::npos ? "" : lastFailure.substr(at), 2}};
}

}  // namespace

// Readings must come in order of time, since the window is trimmed from the front by the age of
// each point against the new one.
void Drift::add(const Reading& reading) {
  Point p;
  if (reading.ambient) {
    // An ambient level has no chromaticity. NaN for u and v carries through to the distance, so it
    // cannot pass for a measured shift of 0.
    p = Point{reading.secondsSinceStart, static_cast<double>(*reading.ambient), NAN, NAN};
  } else if (reading.derived && reading.derived->uvPrime) {
    p = Point{reading.secondsSinceStart, reading.derived->xyz.Y, reading.derived->uvPrime->first,
              reading.derived->uvPrime->second};
  } else {
    // Leaving before anything is stored keeps the start, the window and its latest time unchanged.
    // A reading with a luminance but no u' v' ends here too.
    return;
  }
  // The start is kept apart from the window because the window drops its old points.
  if (!first_) first_ = p;
  // The new point goes in before the trimming, which keeps at least one, so the window is never
  // empty once there is a start. After a gap of over a minute only the new point is left, and the
  // last minute shows no change over 0 s.
  window_.push_back(p);
  // The window starts at the oldest reading no more than a minute back.
  while (window_.size() > 1 && p.seconds - window_.front().seconds > kMinuteSeconds) window_.pop_front();
}

std::optional<Drift::Change> Drift::sinceStart() const {
  if (!first_) return std::nullopt;
  // back() needs no check of its own: add() sets the start and fills the window in the same call.
  return between(*first_, window_.back());
}

std::optional<Drift::Change> Drift::overLastMinute() const {
  if (window_.empty()) return std::nullopt;
  // With a single reading front and back are the same point and the change is 0, not absent.
  return between(window_.front(), window_.back());
}

// From 106 to 112 cd/m2 in 60 s gives 6, 6 / 106 = 0.0566 and 60. A start of 0 has no relative
// change, and NaN marks that for changeParts to leave out.
Drift::Change Drift::between(const Point& a, const Point& b) {
  return Change{b.y - a.y, a.y != 0.0 ? (b.y - a.y) / a.y : NAN, std::hypot(b.u - a.u, b.v - a.v),
                b.seconds - a.seconds};
}

// The change as values of a line: dY, du'v', the relative dY, the time
// it took.
std::vector<ScreenPart> changeParts(const std::optional<Drift::Change>& change, bool ambient) {
  if (!change) return {{"-", 0}};
  // The values stand in reading order but go by rank: first the time, then the percentage, then
  // du'v', with dY kept to the end.
  std::vector<ScreenPart> parts{{"dY " + fixedText(change->luminance, 3, true) + (ambient ? "" : " cd/m2"), 0}};
  if (!std::isnan(change->relative)) parts.push_back({" (" + fixedText(100.0 * change->relative, 2, true) + " %)", 2});
  if (!ambient) parts.push_back({"  du'v' " + fixedText(change->uvPrime, 5), 1});
  parts.push_back({"  over " + fixedText(change->seconds, 0) + " s", 3});
  return parts;
}

std::string changeText(const std::optional<Drift::Change>& change, bool ambient) {
  std::string text = layoutText({ScreenLine{"", changeParts(change, ambient), 0}});
  // layoutText ends each line in '\n', and this layout has exactly one line, so there is always
  // one to take off.
  text.pop_back();
  return text;
}

// Lines rank by what one watches for: the latest reading, then the counts
// and CIELAB, then the drift since the start and the mean, then the rest.
ScreenLayout watchLayout(const WatchSettings& settings, const SeriesStatistics& statistics, const Drift& drift,
                         const std::optional<Reading>& latest, const std::string& lastFailure) {
  const bool ambient = settings.ambient;
  ScreenLayout layout;
  // The heading has the highest rank of the lines and is the first to go when rows are short.
  layout.push_back({"",
                    {{std::string("zel-read watch") + (ambient ? " --ambient" : "") + ": every " +
                          std::to_string(settings.intervalMs) + " ms",
                      0},
                     {", Ctrl-C ends", 1}},
                    4});
  layout.push_back({"", countParts(statistics, lastFailure), 1});
  if (ambient) {
    // In ambient mode a latest reading must carry an ambient level, which is read here without a
    // check.
    layout.push_back({"latest        ",
                      latest ? std::vector<ScreenPart>{{"level " + std::to_string(*latest->ambient), 0},
                                                       {"   (" + latest->timestamp + ")", 1}}
                             : std::vector<ScreenPart>{{"-", 0}},
                      0});
    // false comes first, so the mean stands above the standard deviation; the ranks 2 and 3 are
    // those of the same lines in the other mode.
    for (const bool sd : {false, true}) {
      const RunningStatistic& s = statistics.of(SeriesQuantity::Ambient);
      const std::string level = s.count() == 0 ? "" : "level " + fixedText(sd ? s.standardDeviation() : s.mean(), 1);
      layout.push_back({sd ? "sd            " : "mean          ", {{level, 0}}, sd ? 3 : 2});
    }
  } else {
    // Both lines are there before the first reading too, as "-" and a blank one, so the screen
    // keeps its height when the reading arrives.
    std::vector<ScreenPart> first{{"-", 0}};
    std::vector<ScreenPart> second{{"", 0}};
    if (latest) {
      // substr(11) skips the date and the 'T' of "2026-01-02T03:04:05.006Z" and leaves
      // "03:04:05.006Z". It throws on a timestamp of fewer than 11 characters.
      first = {{"X " + formatThousandths(latest->raw[0]) + "  Y " + formatThousandths(latest->raw[1]) + "  Z " +
                    formatThousandths(latest->raw[2]),
                0},
               {"   (" + latest->timestamp.substr(11) + ")", 1}};
      second = chromaticityParts(*latest);
    }
    layout.push_back({"latest        ", first, 0});
    layout.push_back({"              ", second, 0});
    // With this line there are 9. On 5 rows only 4 may stay, so ranks 4, 3 and 2 go (one, two and
    // two lines), leaving the counts, the two lines of the reading and this one.
    if (settings.reference) layout.push_back({"              ", labParts(latest, settings.whiteIsFirstReading), 1});
    layout.push_back({"mean          ", statisticParts(statistics, false), 2});
    layout.push_back({"sd            ", statisticParts(statistics, true), 3});
  }
  layout.push_back({"since start   ", changeParts(drift.sinceStart(), ambient), 2});
  layout.push_back({"last minute   ", changeParts(drift.overLastMinute(), ambient), 3});
  return layout;
}

std::string watchScreen(const WatchSettings& settings, const SeriesStatistics& statistics, const Drift& drift,
                        const std::optional<Reading>& latest, const std::string& lastFailure) {
  return layoutText(watchLayout(settings, statistics, drift, latest, lastFailure));
}

}  // namespace zel::tools
