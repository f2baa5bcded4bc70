// A2B0 and B2A0 as LittleCMS pipelines: curves, a 16-bit grid, curves (the
// form both lutAtoB/lutBtoA and the version 2 lut16 hold).
#include "tools/display/profile/lut_profile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/display/common/matrix3.h"
#include "tools/display/profile/smoothing_spline.h"

namespace zel::display {

namespace {

using colorimetry::Xyz;
using Triple = std::array<double, 3>;

// The largest XYZ component the PCS encoding holds (u1Fixed15); LittleCMS
// keeps XYZ in its pipelines divided by it.
constexpr double kLargestEncodedXyz = 1.0 + 32767.0 / 32768.0;
// A colour this near a patch (RGB 0..1) takes the whole correction, one
// beyond kFarFromPatches none of it: the model alone.
constexpr double kNearPatch = 0.25;
constexpr double kFarFromPatches = 0.5;
// B2A0's grid reaches this far above the white's PCS components: beyond
// them every colour is out of the gamut.
constexpr double kInverseReach = 1.1;
constexpr int kInverseSteps = 12;
constexpr double kInverseStep = 1e-3;  // the difference step of the Jacobian
constexpr std::size_t kInverseCurveSize = 4096;

double tableAt(const std::vector<double>& table, double x) {
  const double t = std::clamp(x, 0.0, 1.0) * static_cast<double>(table.size() - 1);
  const auto i = std::min(static_cast<std::size_t>(t), table.size() - 2);
  const double share = t - static_cast<double>(i);
  return table[i] + share * (table[i + 1] - table[i]);
}

// The least x whose value reaches y in a non-decreasing table.
double tableInverseAt(const std::vector<double>& table, double y) {
  if (y <= table.front()) return 0.0;
  if (y >= table.back()) return 1.0;
  const auto above = std::lower_bound(table.begin(), table.end(), y);
  const auto i = static_cast<std::size_t>(above - table.begin());
  const double low = table[i - 1];
  const double share = table[i] > low ? (y - low) / (table[i] - low) : 0.0;
  return (static_cast<double>(i - 1) + share) / static_cast<double>(table.size() - 1);
}

Xyz modelXyz(const DisplayModel& model, const Triple& rgb) {
  return multiply(model.matrix, Xyz{tableAt(model.curves[0], rgb[0]), tableAt(model.curves[1], rgb[1]),
                                    tableAt(model.curves[2], rgb[2])});
}

cmsCIEXYZ lcmsXyz(const Xyz& xyz) { return {xyz.X, xyz.Y, xyz.Z}; }

Triple labOfXyz(const Xyz& xyz, const cmsCIEXYZ& white) {
  const cmsCIEXYZ sample = lcmsXyz(xyz);
  cmsCIELab lab{};
  cmsXYZ2Lab(&white, &lab, &sample);
  return {lab.L, lab.a, lab.b};
}

Xyz xyzOfLab(const Triple& lab, const cmsCIEXYZ& white) {
  const cmsCIELab value{lab[0], lab[1], lab[2]};
  cmsCIEXYZ xyz{};
  cmsLab2XYZ(&white, &xyz, &value);
  return {xyz.X, xyz.Y, xyz.Z};
}

double distance(const Triple& a, const Triple& b) {
  const double dr = a[0] - b[0], dg = a[1] - b[1], db = a[2] - b[2];
  return std::sqrt(dr * dr + dg * dg + db * db);
}

// The patches' departures from the model in CIELAB (relative to the
// model's white) as a function of RGB: a smoothing spline through them, faded
// out far from every patch. A chart of more than kMostCentres patches is
// gathered into that many groups of neighbours first, each the mean of
// its patches (the spline's work grows as the cube of its points).
constexpr std::size_t kMostCentres = 600;
// Fewer colours say nothing the matrix does not.
constexpr std::size_t kLeastColours = 5;

class LabCorrection {
 public:
  static tools::Outcome<LabCorrection> fit(const Measurement& measurement, const DisplayModel& model);

  Triple at(const Triple& rgb) const {
    const double nearest = spline_.distanceToNearest(rgb);
    const double fade = std::clamp((kFarFromPatches - nearest) / (kFarFromPatches - kNearPatch), 0.0, 1.0);
    if (fade == 0.0) return {0, 0, 0};
    Triple value = spline_.at(rgb);
    for (double& v : value) v *= fade;
    return value;
  }

 private:
  explicit LabCorrection(SmoothingSpline spline) : spline_(std::move(spline)) {}
  SmoothingSpline spline_;
};

// Up to `most` groups: seeds spread by taking, each time, the point
// farthest from those taken; every point joins its nearest seed; each
// group's point and value are its members' means.
void gatherNeighbours(std::vector<Triple>& points, std::vector<Triple>& values, std::size_t most) {
  if (points.size() <= most) return;
  std::vector<std::size_t> seeds{0};
  std::vector<double> nearest(points.size(), HUGE_VAL);
  std::vector<std::size_t> group(points.size(), 0);
  while (true) {
    const Triple& seed = points[seeds.back()];
    for (std::size_t i = 0; i < points.size(); ++i) {
      const double d = distance(points[i], seed);
      if (d < nearest[i]) {
        nearest[i] = d;
        group[i] = seeds.size() - 1;
      }
    }
    if (seeds.size() == most) break;
    seeds.push_back(static_cast<std::size_t>(std::max_element(nearest.begin(), nearest.end()) - nearest.begin()));
  }
  std::vector<Triple> groupPoints(most, Triple{}), groupValues(most, Triple{});
  std::vector<int> counts(most, 0);
  for (std::size_t i = 0; i < points.size(); ++i) {
    for (int k = 0; k < 3; ++k) {
      groupPoints[group[i]][k] += points[i][k];
      groupValues[group[i]][k] += values[i][k];
    }
    ++counts[group[i]];
  }
  for (std::size_t g = 0; g < most; ++g)
    for (int k = 0; k < 3; ++k) {
      groupPoints[g][k] /= counts[g];
      groupValues[g][k] /= counts[g];
    }
  points = std::move(groupPoints);
  values = std::move(groupValues);
}

tools::Outcome<LabCorrection> LabCorrection::fit(const Measurement& measurement, const DisplayModel& model) {
  // Every patch relative to the model's white, which is fitted to all of
  // them, not to the one reading of the white (whose noise would move every
  // colour but the white itself): the readings scaled as the model's
  // luminances are, on the whole.
  double measuredY = 0.0, modelledY = 0.0;
  for (const auto& patch : measurement.patches) {
    measuredY += patch.xyz.Y;
    modelledY += modelXyz(model, {patch.rgb.r / 100.0, patch.rgb.g / 100.0, patch.rgb.b / 100.0}).Y;
  }
  if (!(measuredY > 0.0) || !(modelledY > 0.0)) return tools::failure<LabCorrection>("the patches give no light");
  const double toRelative = modelledY / measuredY;
  const cmsCIEXYZ modelWhite = lcmsXyz(modelXyz(model, {1, 1, 1}));
  // Patches of one RGB (a white read twice) are one point: their mean.
  std::map<Triple, std::pair<Triple, int>> departures;
  for (const auto& patch : measurement.patches) {
    const Triple rgb{patch.rgb.r / 100.0, patch.rgb.g / 100.0, patch.rgb.b / 100.0};
    const Xyz relative{patch.xyz.X * toRelative, patch.xyz.Y * toRelative, patch.xyz.Z * toRelative};
    const Triple measured = labOfXyz(relative, modelWhite);
    const Triple modelled = labOfXyz(modelXyz(model, rgb), modelWhite);
    auto& [sum, count] = departures[rgb];
    for (int k = 0; k < 3; ++k) sum[k] += measured[k] - modelled[k];
    ++count;
  }
  std::vector<Triple> points, values;
  for (const auto& [rgb, entry] : departures) {
    points.push_back(rgb);
    values.push_back({entry.first[0] / entry.second, entry.first[1] / entry.second, entry.first[2] / entry.second});
  }
  if (points.size() < kLeastColours)
    return tools::failure<LabCorrection>("a lut profile needs a chart of " + std::to_string(kLeastColours) +
                                         " or more colours (this one has " + std::to_string(points.size()) + ")");
  gatherNeighbours(points, values, kMostCentres);
  std::optional<SmoothingSpline> spline = SmoothingSpline::fit(points, values);
  if (!spline) return tools::failure<LabCorrection>("the patches' departures from the model give no smooth correction");
  return tools::success(LabCorrection(std::move(*spline)));
}

// Each curve of the model as A2B0's input curve: from 0 at RGB 0 to 1 at
// RGB 1 (the model's curves start at the black's share).
std::array<std::vector<double>, 3> shaperTables(const DisplayModel& model) {
  std::array<std::vector<double>, 3> tables;
  for (int c = 0; c < 3; ++c) {
    const std::vector<double>& curve = model.curves[c];
    const double start = curve.front();
    const double span = curve.back() - start;
    for (double v : curve) tables[c].push_back(span > 0.0 ? std::clamp((v - start) / span, 0.0, 1.0) : 0.0);
    // Non-decreasing as a curve's inverse needs it.
    for (std::size_t i = 1; i < tables[c].size(); ++i) tables[c][i] = std::max(tables[c][i], tables[c][i - 1]);
  }
  return tables;
}

// What a pipeline was made of, freed on every path.
struct Tables {
  cmsPipeline* forward = nullptr;
  cmsPipeline* grid = nullptr;  // A2B0's grid alone, for its inverse
  cmsPipeline* inverse = nullptr;
  ~Tables() {
    for (cmsPipeline* pipeline : {forward, grid, inverse})
      if (pipeline != nullptr) cmsPipelineFree(pipeline);
  }
};

// Appends `stage`, which the pipeline owns from then on; a stage not made
// or not appended is freed here.
bool append(cmsPipeline* pipeline, cmsStage* stage) {
  if (stage == nullptr) return false;
  if (!cmsPipelineInsertStage(pipeline, cmsAT_END, stage)) {
    cmsStageFree(stage);
    return false;
  }
  return true;
}

cmsUInt16Number encoded(double v) {
  return static_cast<cmsUInt16Number>(std::lround(std::clamp(v, 0.0, 1.0) * 65535.0));
}

cmsStage* curvesStage(cmsContext context, const std::array<std::vector<double>, 3>& tables) {
  cmsToneCurve* curves[3] = {nullptr, nullptr, nullptr};
  bool made = true;
  for (int c = 0; c < 3; ++c) {
    std::vector<cmsUInt16Number> entries;
    for (double v : tables[c]) entries.push_back(encoded(v));
    curves[c] = cmsBuildTabulatedToneCurve16(context, static_cast<cmsUInt32Number>(entries.size()), entries.data());
    made = made && curves[c] != nullptr;
  }
  cmsStage* stage = made ? cmsStageAllocToneCurves(context, 3, curves) : nullptr;
  for (cmsToneCurve* curve : curves)
    if (curve != nullptr) cmsFreeToneCurve(curve);
  return stage;
}

std::array<std::vector<double>, 3> identityTables() { return {{{0.0, 1.0}, {0.0, 1.0}, {0.0, 1.0}}}; }

Matrix3 adaptationOf(cmsHPROFILE profile) {
  const auto* chad = static_cast<const cmsFloat64Number*>(cmsReadTag(profile, cmsSigChromaticAdaptationTag));
  if (chad == nullptr) return identityMatrix();
  Matrix3 adaptation{};
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column) adaptation.m[row][column] = chad[row * 3 + column];
  return adaptation;
}

// What A2B0's grid holds at each node: the corrected colour, adapted to
// D50, encoded.
struct ForwardCargo {
  const DisplayModel& model;
  const LabCorrection& correction;
  const std::array<std::vector<double>, 3>& shapers;
  const Matrix3& adaptation;
  cmsCIEXYZ modelWhite;
};

cmsInt32Number sampleForward(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  const auto& c = *static_cast<const ForwardCargo*>(cargo);
  Triple rgb{};
  for (int k = 0; k < 3; ++k) rgb[k] = tableInverseAt(c.shapers[k], in[k] / 65535.0);
  const Triple modelled = labOfXyz(modelXyz(c.model, rgb), c.modelWhite);
  const Triple departure = c.correction.at(rgb);
  const Xyz pcs = multiply(
      c.adaptation,
      xyzOfLab({modelled[0] + departure[0], modelled[1] + departure[1], modelled[2] + departure[2]}, c.modelWhite));
  out[0] = encoded(pcs.X / kLargestEncodedXyz);
  out[1] = encoded(pcs.Y / kLargestEncodedXyz);
  out[2] = encoded(pcs.Z / kLargestEncodedXyz);
  return TRUE;
}

// What B2A0's grid holds: the grid's input (the scaled curves' values)
// that A2B0's grid takes to the node's PCS colour, by Newton's method from
// the model's inverse. Out of the gamut the input lies beyond 0..1 (A2B0
// continued there as its grid's last cells run on), so that B2A0's grid
// runs on smoothly across the gamut's surface, and the output curves clip.
struct InverseCargo {
  const DisplayModel& model;
  const Matrix3& toModel;  // PCS (decoded) to the model's curve values
  cmsPipeline* grid;
  double reach;  // the encoded PCS at the grid's last node
};

Triple gridInside(const InverseCargo& c, const Triple& u) {
  const cmsFloat32Number in[3] = {static_cast<cmsFloat32Number>(u[0]), static_cast<cmsFloat32Number>(u[1]),
                                  static_cast<cmsFloat32Number>(u[2])};
  cmsFloat32Number out[3] = {0, 0, 0};
  cmsPipelineEvalFloat(in, out, c.grid);
  return {out[0], out[1], out[2]};
}

// A2B0's grid, continued beyond 0..1 along each input as its last cell
// there runs on.
Triple gridAt(const InverseCargo& c, const Triple& u) {
  const Triple inside{std::clamp(u[0], 0.0, 1.0), std::clamp(u[1], 0.0, 1.0), std::clamp(u[2], 0.0, 1.0)};
  Triple value = gridInside(c, inside);
  const Triple edge = value;
  constexpr double kCell = 1.0 / (kLutGridPoints - 1);
  for (int k = 0; k < 3; ++k) {
    const double beyond = u[k] - inside[k];
    if (beyond == 0.0) continue;
    Triple back = inside;
    back[k] += beyond > 0.0 ? -kCell : kCell;
    const Triple before = gridInside(c, back);
    for (int row = 0; row < 3; ++row) value[row] += (edge[row] - before[row]) * std::fabs(beyond) / kCell;
  }
  return value;
}

double squaredGap(const Triple& a, const Triple& b) {
  const double d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
  return d0 * d0 + d1 * d1 + d2 * d2;
}

Triple nearestInput(const InverseCargo& c, const Triple& target) {
  const Xyz linear = multiply(
      c.toModel, Xyz{target[0] * kLargestEncodedXyz, target[1] * kLargestEncodedXyz, target[2] * kLargestEncodedXyz});
  Triple u{};
  const double values[3] = {linear.X, linear.Y, linear.Z};
  for (int k = 0; k < 3; ++k) {
    const double start = c.model.curves[k].front();
    const double span = c.model.curves[k].back() - start;
    u[k] = span > 0.0 ? (values[k] - start) / span : 0.0;
  }
  Triple best = u;
  Triple reached = gridAt(c, u);
  double bestGap = squaredGap(reached, target);
  for (int step = 0; step < kInverseSteps && bestGap > 1e-14; ++step) {
    Matrix3 jacobian{};
    for (int k = 0; k < 3; ++k) {
      Triple moved = u;
      const double h = u[k] + kInverseStep <= 1.0 ? kInverseStep : -kInverseStep;
      moved[k] += h;
      const Triple there = gridAt(c, moved);
      for (int row = 0; row < 3; ++row) jacobian.m[row][k] = (there[row] - reached[row]) / h;
    }
    const auto inverted = inverse(jacobian);
    if (!inverted) break;
    const Xyz delta = multiply(*inverted, Xyz{target[0] - reached[0], target[1] - reached[1], target[2] - reached[2]});
    u = {u[0] + delta.X, u[1] + delta.Y, u[2] + delta.Z};
    reached = gridAt(c, u);
    const double gap = squaredGap(reached, target);
    if (gap < bestGap) {
      bestGap = gap;
      best = u;
    }
  }
  return best;
}

// B2A0's grid holds the grid input u from kLeastInput to kLargestInput,
// linearly: what it interpolates between nodes is then as near linear in
// the PCS as A2B0 is.
constexpr double kLeastInput = -0.25;
constexpr double kLargestInput = 1.25;

double codeOfInput(double u) { return (u - kLeastInput) / (kLargestInput - kLeastInput); }
double inputOfCode(double code) { return kLeastInput + code * (kLargestInput - kLeastInput); }

cmsInt32Number sampleInverse(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  const auto& c = *static_cast<const InverseCargo*>(cargo);
  Triple target{};
  for (int k = 0; k < 3; ++k) {
    target[k] = c.reach * in[k] / 65535.0;
  }
  const Triple u = nearestInput(c, target);
  for (int k = 0; k < 3; ++k) out[k] = encoded(codeOfInput(u[k]));
  return TRUE;
}

}  // namespace

tools::Outcome<void> writeLookupTables(cmsContext context, cmsHPROFILE profile, const Measurement& measurement,
                                       const DisplayModel& model) {
  using tools::failure;
  const tools::Outcome<LabCorrection> correction = LabCorrection::fit(measurement, model);
  if (!correction) return failure<void>(correction.error);
  const std::string noTable = "LittleCMS made no table";
  const Matrix3 adaptation = adaptationOf(profile);
  const auto toModel = inverse(multiply(adaptation, model.matrix));
  if (!toModel) return failure<void>("the primaries do not make up the white");
  const std::array<std::vector<double>, 3> shapers = shaperTables(model);
  Tables tables;
  tables.forward = cmsPipelineAlloc(context, 3, 3);
  tables.grid = cmsPipelineAlloc(context, 3, 3);
  tables.inverse = cmsPipelineAlloc(context, 3, 3);
  if (tables.forward == nullptr || tables.grid == nullptr || tables.inverse == nullptr) return failure<void>(noTable);

  ForwardCargo forward{model, *correction, shapers, adaptation, lcmsXyz(modelXyz(model, {1, 1, 1}))};
  cmsStage* forwardGrid = cmsStageAllocCLut16bit(context, kLutGridPoints, 3, 3, nullptr);
  if (forwardGrid == nullptr || !cmsStageSampleCLut16bit(forwardGrid, sampleForward, &forward, 0)) {
    if (forwardGrid != nullptr) cmsStageFree(forwardGrid);
    return failure<void>(noTable);
  }
  if (!append(tables.grid, cmsStageDup(forwardGrid))) {
    cmsStageFree(forwardGrid);
    return failure<void>(noTable);
  }
  if (!append(tables.forward, curvesStage(context, shapers)) || !append(tables.forward, forwardGrid) ||
      !append(tables.forward, curvesStage(context, identityTables())))
    return failure<void>(noTable);

  // The white's largest encoded component, D50 in the PCS: Y's 1.
  InverseCargo inverseCargo{model, *toModel, tables.grid, kInverseReach / kLargestEncodedXyz};
  std::array<std::vector<double>, 3> reachCurves;
  std::array<std::vector<double>, 3> uncurved;
  for (int c = 0; c < 3; ++c) {
    for (std::size_t i = 0; i < kInverseCurveSize; ++i) {
      const double v = static_cast<double>(i) / (kInverseCurveSize - 1);
      reachCurves[c].push_back(std::min(v / inverseCargo.reach, 1.0));
      uncurved[c].push_back(tableInverseAt(shapers[c], inputOfCode(v)));
    }
  }
  cmsStage* inverseGrid = cmsStageAllocCLut16bit(context, kLutGridPoints, 3, 3, nullptr);
  if (inverseGrid == nullptr || !cmsStageSampleCLut16bit(inverseGrid, sampleInverse, &inverseCargo, 0)) {
    if (inverseGrid != nullptr) cmsStageFree(inverseGrid);
    return failure<void>(noTable);
  }
  if (!append(tables.inverse, curvesStage(context, reachCurves)) || !append(tables.inverse, inverseGrid) ||
      !append(tables.inverse, curvesStage(context, uncurved)))
    return failure<void>(noTable);
  if (!cmsWriteTag(profile, cmsSigAToB0Tag, tables.forward) || !cmsWriteTag(profile, cmsSigBToA0Tag, tables.inverse))
    return failure<void>("LittleCMS wrote no table");
  return tools::success();
}

}  // namespace zel::display
