// The statistics of each quantity over a series of readings, and how many
// of them failed.
#include "tools/reading/statistics.h"

#include <cmath>
#include <cstdio>

#include "tools/reading/read_format.h"
#include "tools/reading/reading_text.h"

namespace zel::tools {

// Gathers count, mean, spread and extremes in one pass, without keeping the values.
// SeriesStatistics::add hands each quantity a reading has to the RunningStatistic for it, and
// table prints those that received values. A failed reading raises only the counters, so readings
// less failures is the most values a quantity can have.
void RunningStatistic::add(double value) {
  ++count_;
  if (count_ == 1) {
    min_ = max_ = value;
  } else {
    min_ = std::fmin(min_, value);
    max_ = std::fmax(max_, value);
  }
  const double delta = value - mean_;
  mean_ += delta / static_cast<double>(count_);
  // One factor uses the old mean and the other the new, so the mean must be updated in between.
  // For 2 then 4, delta is 2 and the mean becomes 3, adding 2 * 1 = 2; the deviation is sqrt(2 /
  // 1), about 1.414.
  squares_ += delta * (value - mean_);
}

double RunningStatistic::standardDeviation() const {
  return count_ < 2 ? 0.0 : std::sqrt(squares_ / static_cast<double>(count_ - 1));
}

void SeriesStatistics::add(const Reading& reading) {
  ++readings_;
  if (reading.failure) {
    ++failed_;
    return;
  }
  auto put = [this](SeriesQuantity q, double v) { values_[static_cast<int>(q)].add(v); };
  if (reading.ambient) put(SeriesQuantity::Ambient, *reading.ambient);
  for (int i = 0; i < 3; ++i) {
    if (const std::optional<double> v = thousandthsValue(reading.raw[i]); v && !reading.ambient) {
      put(static_cast<SeriesQuantity>(static_cast<int>(SeriesQuantity::X) + i), *v);
    }
  }
  if (!reading.derived) return;
  const Derived& d = *reading.derived;
  if (d.xy) {
    put(SeriesQuantity::ChromaticityX, d.xy->first);
    put(SeriesQuantity::ChromaticityY, d.xy->second);
  }
  if (d.uvPrime) {
    put(SeriesQuantity::UPrime, d.uvPrime->first);
    put(SeriesQuantity::VPrime, d.uvPrime->second);
  }
  if (const std::optional<Cct> cct = shownCct(d)) {
    put(SeriesQuantity::Cct, cct->kelvin);
    put(SeriesQuantity::Duv, cct->duv);
  }
  if (d.lab) {
    put(SeriesQuantity::LabL, d.lab->L);
    put(SeriesQuantity::LabA, d.lab->a);
    put(SeriesQuantity::LabB, d.lab->b);
  }
  if (d.deltaE2000) put(SeriesQuantity::DeltaE2000, *d.deltaE2000);
}

std::string SeriesStatistics::table() const {
  struct Row {
    SeriesQuantity q;
    const char* label;
    int decimals;
    bool sign;
  };
  static const Row kRows[] = {
      {SeriesQuantity::X, "X", 3, false},
      {SeriesQuantity::Y, "Y (cd/m2)", 3, false},
      {SeriesQuantity::Z, "Z", 3, false},
      {SeriesQuantity::ChromaticityX, "x", 5, false},
      {SeriesQuantity::ChromaticityY, "y", 5, false},
      {SeriesQuantity::UPrime, "u'", 5, false},
      {SeriesQuantity::VPrime, "v'", 5, false},
      {SeriesQuantity::Cct, "CCT (K)", kCctDecimals, false},
      {SeriesQuantity::Duv, "Duv", kDuvDecimals, true},
      {SeriesQuantity::LabL, "L*", 2, false},
      {SeriesQuantity::LabA, "a*", 2, false},
      {SeriesQuantity::LabB, "b*", 2, false},
      {SeriesQuantity::DeltaE2000, "dE2000", 2, false},
      {SeriesQuantity::Ambient, "ambient", 1, false},
  };
  char line[160];
  std::string text = "statistics: " + countText(readings_, "reading") + ", " + std::to_string(failed_) + " failed\n";
  const int64_t good = readings_ - failed_;
  // With no good reading there is nothing to tabulate, and the summary line stands alone.
  if (good == 0) return text;
  std::snprintf(line, sizeof line, "  %-10s %12s %12s %12s %12s\n", "", "mean", "sd", "min", "max");
  text += line;
  for (const Row& row : kRows) {
    const RunningStatistic& s = of(row.q);
    if (s.count() == 0) continue;
    // The deviation is formatted without a forced sign even for Duv, since a spread has no
    // direction.
    std::snprintf(
        line, sizeof line, "  %-10s %12s %12s %12s %12s", row.label,
        fixedText(s.mean(), row.decimals, row.sign).c_str(), fixedText(s.standardDeviation(), row.decimals).c_str(),
        fixedText(s.min(), row.decimals, row.sign).c_str(), fixedText(s.max(), row.decimals, row.sign).c_str());
    text += line;
    // Says when a row rests on fewer readings than succeeded: if one of three has a negative Z,
    // the x row ends with "(2 of 3 readings)".
    if (s.count() < good) {
      std::snprintf(line, sizeof line, "   (%lld of %s)", static_cast<long long>(s.count()),
                    countText(good, "reading").c_str());
      text += line;
    }
    text += "\n";
  }
  return text;
}

}  // namespace zel::tools
