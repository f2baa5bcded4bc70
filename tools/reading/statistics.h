// Mean, standard deviation, minimum and maximum of each quantity over a
// series of readings, and how many of them failed.
#pragma once

#include <cstdint>
#include <string>

#include "tools/reading/reading.h"

namespace zel::tools {

// Welford's running mean and sum of squared deviations: one pass, no
// cancellation when the values sit far from zero with little spread.
class RunningStatistic {
 public:
  void add(double value);
  int64_t count() const { return count_; }
  double mean() const { return mean_; }
  // The sample standard deviation (n - 1); 0 for fewer than two values.
  double standardDeviation() const;
  double min() const { return min_; }
  double max() const { return max_; }

 private:
  int64_t count_ = 0;
  double mean_ = 0.0;
  double squares_ = 0.0;
  double min_ = 0.0;
  double max_ = 0.0;
};

enum class SeriesQuantity {
  X,
  Y,
  Z,
  ChromaticityX,
  ChromaticityY,
  UPrime,
  VPrime,
  Cct,
  Duv,
  LabL,
  LabA,
  LabB,
  DeltaE2000,
  Ambient,
};
constexpr int kSeriesQuantities = static_cast<int>(SeriesQuantity::Ambient) + 1;

class SeriesStatistics {
 public:
  void add(const Reading& reading);
  int64_t readings() const { return readings_; }
  int64_t failed() const { return failed_; }
  const RunningStatistic& of(SeriesQuantity q) const { return values_[static_cast<int>(q)]; }

  // A table for people: one line per quantity that has values.
  std::string table() const;

 private:
  int64_t readings_ = 0;
  int64_t failed_ = 0;
  RunningStatistic values_[kSeriesQuantities];
};

}  // namespace zel::tools
