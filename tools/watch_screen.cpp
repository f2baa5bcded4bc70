/*
 * Tracks how readings move over time and builds the terminal screen that reports it. Drift keeps
 * the first usable reading and a sliding window of about the last minute; both of its changes are
 * differences between two stored points, with the newest as the end. watchScreen lays out the
 * options, the running statistics, the latest reading and the two changes, which changeText turns
 * into words. Readings have to be added in time order, since the window is trimmed only from its
 * front.
 */
#include "tools/watch_screen.h"

#include <cmath>
#include <cstdio>

#include "tools/read_format.h"
#include "tools/reading_text.h"

namespace zel::tools {

namespace {

constexpr double kMinuteSeconds = 60.0;

}  // namespace

void Drift::add(const Reading& reading) {
  Point p;
  // An ambient reading has a level but no chromaticity, so u and v are NAN and the distance taken
  // from them is NAN as well. changeText leaves that distance out in ambient mode.
  if (reading.ambient) {
    p = Point{reading.secondsSinceStart, static_cast<double>(*reading.ambient), NAN, NAN};
  } else if (reading.derived && reading.derived->uvPrime) {
    p = Point{reading.secondsSinceStart, reading.derived->xyz.Y, reading.derived->uvPrime->first,
              reading.derived->uvPrime->second};
  } else {
    return;
  }
  if (!first_) first_ = p;
  // With a reading every 10 s from 0 to 120 s, the front ends at 60 s: exactly 60 s back still
  // counts, 70 s back does not. The newest point stays even after a long pause, so the window is
  // not empty once a point was added, and sinceStart relies on that.
  window_.push_back(p);
  // The window starts at the oldest reading no more than a minute back.
  while (window_.size() > 1 && p.seconds - window_.front().seconds > kMinuteSeconds) window_.pop_front();
}

std::optional<Drift::Change> Drift::sinceStart() const {
  if (!first_) return std::nullopt;
  return between(*first_, window_.back());
}

std::optional<Drift::Change> Drift::overLastMinute() const {
  if (window_.empty()) return std::nullopt;
  return between(window_.front(), window_.back());
}

// The relative change is a fraction of the earlier value, and NAN if that value is 0. From 106 to
// 112 it is 6 / 106 = 0.0566, which changeText shows as +5.66 %.
Drift::Change Drift::between(const Point& a, const Point& b) {
  return Change{b.y - a.y, a.y != 0.0 ? (b.y - a.y) / a.y : NAN, std::hypot(b.u - a.u, b.v - a.v),
                b.seconds - a.seconds};
}

std::string changeText(const std::optional<Drift::Change>& change, bool ambient) {
  if (!change) return "-";
  char text[160];
  const char* unit = ambient ? "" : " cd/m2";
  if (std::isnan(change->relative)) {
    std::snprintf(text, sizeof text, "dY %+.3f%s", change->luminance, unit);
  } else {
    std::snprintf(text, sizeof text, "dY %+.3f%s (%+.2f %%)", change->luminance, unit, 100.0 * change->relative);
  }
  std::string result = text;
  if (!ambient) {
    std::snprintf(text, sizeof text, "  du'v' %.5f", change->uvPrime);
    result += text;
  }
  std::snprintf(text, sizeof text, "  over %.0f s", change->seconds);
  return result + text;
}

// The screen of watch on a terminal; every line stays within 80 columns,
// so that moving back up over the drawing counts its lines exactly.
std::string watchScreen(const ReadOptions& options, const SeriesStatistics& statistics, const Drift& drift,
                        const std::optional<Reading>& latest, const std::string& lastFailure) {
  const bool ambient = options.ambient;
  // This buffer is reused for several lines, so its text has to be copied out before the next
  // snprintf.
  char line[200];
  std::string text;
  std::snprintf(line, sizeof line, "zel-read watch%s: every %u ms, Ctrl-C ends\n", ambient ? " --ambient" : "",
                options.intervalMs.value_or(kDefaultIntervalMs));
  text += line;
  std::snprintf(line, sizeof line, "readings %lld, failed %lld%s\n", static_cast<long long>(statistics.readings()),
                static_cast<long long>(statistics.failed()), lastFailure.c_str());
  text += line;
  // Gives an empty string while a quantity has no values. The number is left-aligned and padded to
  // the width, so the mean and sd rows line up when both use the same widths.
  auto stat = [&statistics](SeriesQuantity q, bool sd, const char* label, int decimals, int width) {
    const RunningStatistic& s = statistics.of(q);
    char part[64];
    if (s.count() == 0) return std::string();
    std::snprintf(part, sizeof part, "%s %-*.*f ", label, width, decimals, sd ? s.standardDeviation() : s.mean());
    return std::string(part);
  };
  if (ambient) {
    text +=
        "latest        " +
        (latest ? "level " + std::to_string(*latest->ambient) + "   (" + latest->timestamp + ")" : std::string("-")) +
        "\n";
    text += "mean          " + stat(SeriesQuantity::Ambient, false, "level", 1, 10) + "\n";
    text += "sd            " + stat(SeriesQuantity::Ambient, true, "level", 1, 10) + "\n";
  } else {
    // Both lines are written even without a reading, which keeps the height the same from one
    // drawing to the next: 8 lines here, 7 in ambient mode.
    std::string first = "-";
    std::string second;
    if (latest) {
      // Dropping 11 characters removes the date and the T, as in 2026-01-02T03:04:05.006Z. A
      // timestamp shorter than that would make substr throw.
      first = "X " + formatThousandths(latest->raw[0]) + "  Y " + formatThousandths(latest->raw[1]) + "  Z " +
              formatThousandths(latest->raw[2]) + "   (" + latest->timestamp.substr(11) + ")";
      if (latest->derived && latest->derived->xy) {
        std::snprintf(line, sizeof line, "x %.5f  y %.5f   ", latest->derived->xy->first, latest->derived->xy->second);
        second = line;
        const Cct& cct = latest->derived->cct;
        second += cct.status == CctStatus::Found      ? "CCT " + cctText(cct)
                  : cct.status == CctStatus::OffLocus ? std::string("CCT not shown: |Duv| over 0.05")
                                                      : std::string("CCT not shown: outside 1000-20000 K");
      } else {
        second = "no chromaticity: a value was not a number or out of range";
      }
    }
    text += "latest        " + first + "\n";
    text += "              " + second + "\n";
    text += "mean          " + stat(SeriesQuantity::Y, false, "Y", 3, 10) +
            stat(SeriesQuantity::ChromaticityX, false, "x", 5, 8) +
            stat(SeriesQuantity::ChromaticityY, false, "y", 5, 8) + stat(SeriesQuantity::Cct, false, "CCT", 0, 6) +
            "\n";
    text += "sd            " + stat(SeriesQuantity::Y, true, "Y", 3, 10) +
            stat(SeriesQuantity::ChromaticityX, true, "x", 5, 8) +
            stat(SeriesQuantity::ChromaticityY, true, "y", 5, 8) + stat(SeriesQuantity::Cct, true, "CCT", 0, 6) + "\n";
  }
  text += "since start   " + changeText(drift.sinceStart(), ambient) + "\n";
  text += "last minute   " + changeText(drift.overLastMinute(), ambient) + "\n";
  return text;
}

}  // namespace zel::tools
