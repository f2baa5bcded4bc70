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

// CIELAB and CIEDE2000 of the latest reading from the reference white.
std::string labLine(const std::optional<Reading>& latest, bool firstIsWhite) {
  if (!latest || !latest->derived) return "CIELAB -";
  const Derived& d = *latest->derived;
  if (!d.lab) return firstIsWhite ? "CIELAB not shown: no reading could be the reference white yet" : "CIELAB -";
  std::string text =
      "L* " + fixedText(d.lab->L, 2) + "  a* " + fixedText(d.lab->a, 2) + "  b* " + fixedText(d.lab->b, 2);
  if (d.deltaE2000) text += "   dE2000 " + fixedText(*d.deltaE2000, 2);
  return text;
}

// Where a UTF-8 text of `columns` characters ends.
size_t endOfColumns(const std::string& text, size_t from, size_t to, int columns) {
  int seen = 0;
  for (size_t i = from; i < to; ++i) {
    const bool starts = (static_cast<unsigned char>(text[i]) & 0xC0u) != 0x80u;
    if (starts && seen++ == columns) return i;
  }
  return to;
}

}  // namespace

std::string fitScreen(const std::string& screen, int columns, int rows) {
  std::string fitted;
  int lines = 0;
  size_t start = 0;
  while (start < screen.size() && lines < rows - 1) {
    size_t end = screen.find('\n', start);
    if (end == std::string::npos) end = screen.size();
    fitted.append(screen, start, endOfColumns(screen, start, end, columns < 1 ? 1 : columns) - start);
    fitted += '\n';
    ++lines;
    start = end + 1;
  }
  return fitted;
}

int screenLines(const std::string& screen) {
  int lines = 0;
  for (const char c : screen) lines += c == '\n' ? 1 : 0;
  return lines;
}

void Drift::add(const Reading& reading) {
  Point p;
  if (reading.ambient) {
    p = Point{reading.secondsSinceStart, static_cast<double>(*reading.ambient), NAN, NAN};
  } else if (reading.derived && reading.derived->uvPrime) {
    p = Point{reading.secondsSinceStart, reading.derived->xyz.Y, reading.derived->uvPrime->first,
              reading.derived->uvPrime->second};
  } else {
    return;
  }
  if (!first_) first_ = p;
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

Drift::Change Drift::between(const Point& a, const Point& b) {
  return Change{b.y - a.y, a.y != 0.0 ? (b.y - a.y) / a.y : NAN, std::hypot(b.u - a.u, b.v - a.v),
                b.seconds - a.seconds};
}

std::string changeText(const std::optional<Drift::Change>& change, bool ambient) {
  if (!change) return "-";
  std::string result = "dY " + fixedText(change->luminance, 3, true) + (ambient ? "" : " cd/m2");
  if (!std::isnan(change->relative)) result += " (" + fixedText(100.0 * change->relative, 2, true) + " %)";
  if (!ambient) result += "  du'v' " + fixedText(change->uvPrime, 5);
  return result + "  over " + fixedText(change->seconds, 0) + " s";
}

// The screen of watch on a terminal; every line stays within 80 columns,
// so that moving back up over the drawing counts its lines exactly.
std::string watchScreen(const WatchSettings& settings, const SeriesStatistics& statistics, const Drift& drift,
                        const std::optional<Reading>& latest, const std::string& lastFailure) {
  const bool ambient = settings.ambient;
  char line[200];
  std::string text;
  std::snprintf(line, sizeof line, "zel-read watch%s: every %u ms, Ctrl-C ends\n", ambient ? " --ambient" : "",
                settings.intervalMs);
  text += line;
  std::snprintf(line, sizeof line, "readings %lld, failed %lld%s\n", static_cast<long long>(statistics.readings()),
                static_cast<long long>(statistics.failed()), lastFailure.c_str());
  text += line;
  auto stat = [&statistics](SeriesQuantity q, bool sd, const char* label, int decimals, const char* unit) {
    const RunningStatistic& s = statistics.of(q);
    if (s.count() == 0) return std::string();
    return "  " + std::string(label) + " " + fixedText(sd ? s.standardDeviation() : s.mean(), decimals) + unit;
  };
  // The figures of a line, after its label, two spaces apart.
  auto figures = [](const std::string& parts) { return parts.size() > 2 ? parts.substr(2) : parts; };
  if (ambient) {
    text +=
        "latest        " +
        (latest ? "level " + std::to_string(*latest->ambient) + "   (" + latest->timestamp + ")" : std::string("-")) +
        "\n";
    text += "mean          " + figures(stat(SeriesQuantity::Ambient, false, "level", 1, "")) + "\n";
    text += "sd            " + figures(stat(SeriesQuantity::Ambient, true, "level", 1, "")) + "\n";
  } else {
    std::string first = "-";
    std::string second;
    if (latest) {
      first = "X " + formatThousandths(latest->raw[0]) + "  Y " + formatThousandths(latest->raw[1]) + "  Z " +
              formatThousandths(latest->raw[2]) + "   (" + latest->timestamp.substr(11) + ")";
      if (!latest->derived) {
        second = kNotAvailableText;
      } else if (latest->derived->xy) {
        std::snprintf(line, sizeof line, "x %.5f  y %.5f   ", latest->derived->xy->first, latest->derived->xy->second);
        second = line;
        if (const std::optional<Cct>& cct = latest->derived->cct) {
          second += cct->status == CctStatus::Found      ? "CCT " + cctText(*cct)
                    : cct->status == CctStatus::OffLocus ? std::string("CCT not shown: |Duv| over 0.05")
                                                         : std::string("CCT not shown: outside 1000 K to 20000 K");
        }
      } else {
        second = noChromaticityText(latest->derived->xyz);
      }
    }
    text += "latest        " + first + "\n";
    text += "              " + second + "\n";
    if (settings.reference) text += "              " + labLine(latest, settings.whiteIsFirstReading) + "\n";
    for (const bool sd : {false, true}) {
      text +=
          std::string(sd ? "sd            " : "mean          ") +
          figures(stat(SeriesQuantity::Y, sd, "Y", 3, " cd/m2") + stat(SeriesQuantity::ChromaticityX, sd, "x", 5, "") +
                  stat(SeriesQuantity::ChromaticityY, sd, "y", 5, "") +
                  stat(SeriesQuantity::Cct, sd, "CCT", kCctDecimals, " K")) +
          "\n";
    }
  }
  text += "since start   " + changeText(drift.sinceStart(), ambient) + "\n";
  text += "last minute   " + changeText(drift.overLastMinute(), ambient) + "\n";
  return text;
}

}  // namespace zel::tools
