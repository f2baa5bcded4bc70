// A correction matrix applied to the library's thousandths.
#include "tools/cli/core/reading_correction.h"

#include <cmath>
#include <limits>

namespace zel::tools {

namespace {

constexpr int32_t kNotAvailable = std::numeric_limits<int32_t>::min();
// Half of the library's last digit, a thousandth, in cd/m2.
constexpr double kHalfThousandth = 0.0005;

bool plainInLog(unsigned char c) { return c >= 0x20 && c != 0x7F && c != ',' && c != '"' && c != '\\'; }

}  // namespace

void correctThousandths(const ReadingCorrection& correction, int32_t (&raw)[3]) {
  for (const int32_t value : raw) {
    if (value == kNotAvailable) {
      for (int32_t& v : raw) v = kNotAvailable;
      return;
    }
  }
  double corrected[3];
  for (int row = 0; row < 3; ++row) {
    corrected[row] = 0.0;
    for (int column = 0; column < 3; ++column)
      corrected[row] += correction.matrix[row][column] * static_cast<double>(raw[column]);
  }
  // The lowest value is the library's "not available": a result must lie
  // strictly above it.
  for (int row = 0; row < 3; ++row) {
    const double rounded = std::round(corrected[row]);
    if (!(rounded > static_cast<double>(kNotAvailable)) ||
        !(rounded <= static_cast<double>(std::numeric_limits<int32_t>::max()))) {
      for (int32_t& v : raw) v = kNotAvailable;
      return;
    }
  }
  for (int row = 0; row < 3; ++row) raw[row] = static_cast<int32_t>(std::round(corrected[row]));
}

colorimetry::Xyz correctionRounding(const ReadingCorrection& correction) {
  double bound[3];
  for (int row = 0; row < 3; ++row) {
    double magnitude = 0.0;
    for (const double m : correction.matrix[row]) magnitude += std::fabs(m);
    bound[row] = kHalfThousandth * magnitude + kHalfThousandth;
  }
  return {bound[0], bound[1], bound[2]};
}

std::string correctionMismatch(const ReadingCorrection& correction, unsigned model, const std::string& instrument) {
  if (correction.instrument.empty()) return {};
  const std::string ours = "model " + std::to_string(model);
  const std::string& theirs = correction.instrument;
  // "model 11" is model 11's, "model 11, ..." too, "model 110" is not.
  const bool sameModel =
      theirs.compare(0, ours.size(), ours) == 0 && (theirs.size() == ours.size() || theirs[ours.size()] == ',');
  if (sameModel) return {};
  return "zel-read: --ccmx " + correction.name + " was made for " + theirs + ", and this is " + instrument +
         ": its readings are corrected all the same\n";
}

std::string correctionLogName(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  for (char& c : name) {
    if (!plainInLog(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

}  // namespace zel::tools
