// The emulated display: one LittleCMS transform from the profile's RGB to
// XYZ, the profile's chromatic adaptation undone, the white scaled to its
// luminance and the error matrix applied.
#include "emulator/display/emulated_display.h"

#include <lcms2.h>

#include <cmath>
#include <utility>

#include "text/whole_file.h"

namespace zel::emulator {

namespace {

using Matrix = std::array<double, 9>;

// LittleCMS's XYZ of the profile connection space: D50 with Y = 1.
constexpr double kD50X = 0.9642;
constexpr double kD50Z = 0.8249;

Matrix identity() { return {1, 0, 0, 0, 1, 0, 0, 0, 1}; }

std::array<double, 3> times(const Matrix& m, const std::array<double, 3>& v) {
  return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
          m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

std::optional<Matrix> inverse(const Matrix& m) {
  const double det =
      m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) + m[2] * (m[3] * m[7] - m[4] * m[6]);
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return std::nullopt;
  return Matrix{
      (m[4] * m[8] - m[5] * m[7]) / det, (m[2] * m[7] - m[1] * m[8]) / det, (m[1] * m[5] - m[2] * m[4]) / det,
      (m[5] * m[6] - m[3] * m[8]) / det, (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
      (m[3] * m[7] - m[4] * m[6]) / det, (m[1] * m[6] - m[0] * m[7]) / det, (m[0] * m[4] - m[1] * m[3]) / det};
}

// Where LittleCMS's own complaints go while a profile is opened: into the
// message of the refusal, never onto the terminal.
void collectError(cmsContext context, cmsUInt32Number /*code*/, const char* text) {
  auto* message = static_cast<std::string*>(cmsGetContextUserData(context));
  if (message != nullptr && message->empty() && text != nullptr) *message = text;
}

// The adaptation that took the display's white to D50 in the profile
// connection space: the profile's own 'chad' tag (version 4, and version 2
// profiles that carry one), or, without it, Bradford's from the media white
// point (what version 2 display profiles assume), or none.
Matrix adaptationToD50(cmsHPROFILE profile) {
  // The tag reads as nine numbers, row by row.
  if (const auto* chad = static_cast<const double*>(cmsReadTag(profile, cmsSigChromaticAdaptationTag))) {
    Matrix m;
    for (int i = 0; i < 9; ++i) m[i] = chad[i];
    return m;
  }
  const auto* white = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, cmsSigMediaWhitePointTag));
  if (white == nullptr || white->Y <= 0.0) return identity();
  Matrix m = identity();
  for (int column = 0; column < 3; ++column) {
    cmsCIEXYZ unit{column == 0 ? 1.0 : 0.0, column == 1 ? 1.0 : 0.0, column == 2 ? 1.0 : 0.0};
    cmsCIEXYZ adapted;
    const cmsCIEXYZ d50{kD50X, 1.0, kD50Z};
    if (!cmsAdaptToIlluminant(&adapted, white, &d50, &unit)) return identity();
    m[column] = adapted.X;
    m[3 + column] = adapted.Y;
    m[6 + column] = adapted.Z;
  }
  return m;
}

// The profile's bytes, read by its UTF-8 name (LittleCMS's own file
// opening takes the ANSI code page's names on Windows); nothing, with the
// reason, when it cannot be read or is larger than kLargestProfileBytes.
zel::text::WholeFile readProfile(const std::string& path) {
  zel::text::WholeFile file = zel::text::readWholeFile(path, kLargestProfileBytes);
  if (file.failure == zel::text::WholeFile::Failure::TooLarge) {
    file.reason = "larger than " + std::to_string(kLargestProfileBytes >> 20) + " MiB";
  }
  return file;
}

bool usableWhite(double luminance) {
  return std::isfinite(luminance) && luminance > 0.0 && luminance <= kLargestDisplayWhite;
}

// The profile's luminance tag (ICC: the white's Y in cd/m2 at the tag's Y),
// when it holds a usable one.
std::optional<double> luminanceTagOf(cmsHPROFILE profile) {
  const auto* luminance = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, cmsSigLuminanceTag));
  if (luminance == nullptr || !usableWhite(luminance->Y)) return std::nullopt;
  return luminance->Y;
}

// A value through a curve of even steps, linearly between its entries, as
// a graphics card's ramp takes it.
double throughCurve(const std::vector<double>& curve, double value) {
  const double position = value * static_cast<double>(curve.size() - 1);
  const std::size_t below = std::min(static_cast<std::size_t>(position), curve.size() - 2);
  const double t = position - static_cast<double>(below);
  return std::fmin(1.0, std::fmax(0.0, curve[below] + t * (curve[below + 1] - curve[below])));
}

// The sheet's curves, when it is a calibration of 2 or more entries, each
// from 0 to 1, its inputs at even steps.
std::optional<std::array<std::vector<double>, 3>> calibrationOfSheet(cmsHANDLE it8, std::string& error) {
  const char* type = cmsIT8GetSheetType(it8);
  std::string sheet = type != nullptr ? type : "";
  sheet.erase(sheet.find_last_not_of(' ') + 1);
  if (sheet != "CAL") {
    error = "not a calibration (its sheet type is '" + sheet + "', not CAL)";
    return std::nullopt;
  }
  const char* fields[4] = {"RGB_I", "RGB_R", "RGB_G", "RGB_B"};
  int columns[4];
  for (int i = 0; i < 4; ++i) {
    columns[i] = cmsIT8FindDataFormat(it8, fields[i]);
    if (columns[i] < 0) {
      error = std::string("no ") + fields[i] + " field";
      return std::nullopt;
    }
  }
  const int rows = static_cast<int>(cmsIT8GetPropertyDbl(it8, "NUMBER_OF_SETS"));
  if (rows < 2) {
    error = "fewer than 2 entries";
    return std::nullopt;
  }
  std::array<std::vector<double>, 3> curves;
  for (int row = 0; row < rows; ++row) {
    const double input = cmsIT8GetDataRowColDbl(it8, row, columns[0]);
    if (std::fabs(input - row / (rows - 1.0)) > 1e-6) {
      error = "row " + std::to_string(row + 1) + ": the inputs do not run from 0 to 1 in even steps";
      return std::nullopt;
    }
    for (std::size_t c = 0; c < 3; ++c) {
      const double value = cmsIT8GetDataRowColDbl(it8, row, columns[c + 1]);
      if (!(value >= 0.0 && value <= 1.0)) {
        error = "row " + std::to_string(row + 1) + ": " + fields[c + 1] + " is outside 0 to 1";
        return std::nullopt;
      }
      curves[c].push_back(value);
    }
  }
  return curves;
}

}  // namespace

std::optional<std::array<std::vector<double>, 3>> readDisplayCalibration(const std::string& path, std::string& error) {
  const zel::text::WholeFile file = readProfile(path);
  if (!file) {
    error = "cannot read the calibration '" + path + "': " + file.reason;
    return std::nullopt;
  }
  std::string complaint;
  cmsContext context = cmsCreateContext(nullptr, &complaint);
  if (context == nullptr) {
    error = "LittleCMS could not start";
    return std::nullopt;
  }
  cmsSetLogErrorHandlerTHR(context, collectError);
  const auto size = static_cast<cmsUInt32Number>(file.bytes.size());
  std::optional<std::array<std::vector<double>, 3>> curves;
  if (cmsHPROFILE profile = cmsOpenProfileFromMemTHR(context, file.bytes.data(), size)) {
    const auto* vcgt = static_cast<cmsToneCurve**>(cmsReadTag(profile, cmsSigVcgtTag));
    if (vcgt != nullptr) {
      curves.emplace();
      for (std::size_t c = 0; c < 3; ++c) {
        for (int i = 0; i < 256; ++i) (*curves)[c].push_back(cmsEvalToneCurveFloat(vcgt[c], i / 255.0F));
      }
    } else {
      error = "'" + path + "' is a profile without a vcgt tag";
    }
    cmsCloseProfile(profile);
  } else if (cmsHANDLE it8 = cmsIT8LoadFromMem(context, file.bytes.data(), size)) {
    std::string why;
    curves = calibrationOfSheet(it8, why);
    if (!curves) error = "'" + path + "': " + why;
    cmsIT8Free(it8);
  } else {
    error =
        "'" + path + "' is neither a calibration (.cal) nor a profile" + (complaint.empty() ? "" : ": " + complaint);
  }
  cmsDeleteContext(context);
  return curves;
}

struct EmulatedDisplay::Engine {
  std::string complaint;  // what LittleCMS said last, for a refusal
  cmsContext context = nullptr;
  cmsHTRANSFORM transform = nullptr;
  Matrix toDisplay = identity();  // PCS XYZ to the display's own, white Y = 1
  ~Engine() {
    if (transform != nullptr) cmsDeleteTransform(transform);
    if (context != nullptr) cmsDeleteContext(context);
  }
};

EmulatedDisplay::EmulatedDisplay(DisplayConfig config, std::unique_ptr<Engine> engine)
    : config_(std::move(config)), engine_(std::move(engine)) {}

EmulatedDisplay::~EmulatedDisplay() = default;

std::unique_ptr<EmulatedDisplay> EmulatedDisplay::open(const DisplayConfig& config, std::string& error) {
  if (config.whiteLuminance && !usableWhite(*config.whiteLuminance)) {
    error = "the display's white must be above 0 and at most 10000 cd/m2";
    return nullptr;
  }
  auto engine = std::make_unique<Engine>();
  const std::string& complaint = engine->complaint;
  engine->context = cmsCreateContext(nullptr, &engine->complaint);
  if (engine->context == nullptr) {
    error = "LittleCMS could not start";
    return nullptr;
  }
  cmsSetLogErrorHandlerTHR(engine->context, collectError);
  const bool builtIn = config.profile == "srgb";
  const zel::text::WholeFile file = builtIn ? zel::text::WholeFile{} : readProfile(config.profile);
  if (!file) {
    error = "cannot read the display profile '" + config.profile + "': " + file.reason;
    return nullptr;
  }
  cmsHPROFILE profile = builtIn ? cmsCreate_sRGBProfileTHR(engine->context)
                                : cmsOpenProfileFromMemTHR(engine->context, file.bytes.data(),
                                                           static_cast<cmsUInt32Number>(file.bytes.size()));
  if (profile == nullptr) {
    error = "cannot read the display profile '" + config.profile + "'" + (complaint.empty() ? "" : ": " + complaint);
    return nullptr;
  }
  const cmsProfileClassSignature deviceClass = cmsGetDeviceClass(profile);
  if (cmsGetColorSpace(profile) != cmsSigRgbData ||
      (deviceClass != cmsSigDisplayClass && deviceClass != cmsSigOutputClass && deviceClass != cmsSigColorSpaceClass)) {
    cmsCloseProfile(profile);
    error = "'" + config.profile + "' is not an RGB display profile";
    return nullptr;
  }
  DisplayConfig opened = config;
  if (!opened.whiteLuminance) opened.whiteLuminance = luminanceTagOf(profile).value_or(kDefaultDisplayWhite);
  const std::optional<Matrix> undo = inverse(adaptationToD50(profile));
  cmsHPROFILE xyz = cmsCreateXYZProfileTHR(engine->context);
  // Relative colorimetry keeps the profile's black and puts its white at the
  // connection space's; no optimisation, so that the transform works in
  // floating point throughout rather than through a 16-bit table.
  engine->transform = xyz == nullptr
                          ? nullptr
                          : cmsCreateTransformTHR(engine->context, profile, TYPE_RGB_DBL, xyz, TYPE_XYZ_DBL,
                                                  INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
  if (xyz != nullptr) cmsCloseProfile(xyz);
  cmsCloseProfile(profile);
  if (engine->transform == nullptr || !undo) {
    error = "cannot use the display profile '" + config.profile + "'" + (complaint.empty() ? "" : ": " + complaint);
    return nullptr;
  }
  engine->toDisplay = *undo;
  // A profile whose primaries are zero (or whose white is no light)
  // describes no display: every colour would read black.
  const double white[3] = {1.0, 1.0, 1.0};
  cmsCIEXYZ pcs{0.0, 0.0, 0.0};
  cmsDoTransform(engine->transform, white, &pcs, 1);
  if (!std::isfinite(pcs.X) || !std::isfinite(pcs.Y) || !std::isfinite(pcs.Z) || !(pcs.Y > 0.0)) {
    error =
        "the display profile '" + config.profile + "' gives no light at its white (RGB 1 1 1): its primaries are zero";
    return nullptr;
  }
  return std::unique_ptr<EmulatedDisplay>(new EmulatedDisplay(opened, std::move(engine)));
}

std::array<double, 3> EmulatedDisplay::shown(const std::array<double, 3>& rgb) const {
  double in[3];
  for (int i = 0; i < 3; ++i) in[i] = std::fmin(1.0, std::fmax(0.0, rgb[i]));
  if (config_.calibration) {
    for (std::size_t i = 0; i < 3; ++i) in[i] = throughCurve((*config_.calibration)[i], in[i]);
  }
  cmsCIEXYZ pcs{0.0, 0.0, 0.0};
  cmsDoTransform(engine_->transform, in, &pcs, 1);
  std::array<double, 3> xyz = times(engine_->toDisplay, {pcs.X, pcs.Y, pcs.Z});
  for (double& v : xyz) v *= *config_.whiteLuminance;
  if (config_.error) xyz = times(*config_.error, xyz);
  return xyz;
}

}  // namespace zel::emulator
