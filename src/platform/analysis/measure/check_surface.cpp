/*
 * Checks a surface for values that are not finite, for a side thinner than the resolution, and for
 * bending too sharp for the resolution. Run goes through the three tests in that order and stops
 * at the first that fails, so a run stores one fault at most. The first two tests sample a regular
 * grid of the domain, while the third relies on MeasureBending. Limits and output are read when
 * Run starts its work, so they have to be set before it.
 */
#include "galvorn/platform/analysis/check_surface.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "platform/analysis/measure/surface_bending.h"
#include "platform/analysis/search/operator_support.h"
#include "platform/analysis/search/rounding.h"

namespace galvorn {
namespace {

using namespace analysis;

/// Iso lines measured in each direction, and samples along each.
constexpr int kIsoLines = 9;
// The 32 steps make the iso line ratios k / 8 fall on the grid that IsFinite tests, at 4k / 32, so
// IsTooThin measures between points already found finite.
constexpr int kIsoSamples = 33;

/// The length of the polyline through the samples of an iso line, along u or along v.
double IsoLength(const QelSurface& surface, const UVBox& domain, bool alongU, double ratio) {
  // A chord is no longer than its arc, so apart from rounding this sum can fall short of the true
  // length but not exceed it.
  double length = 0;
  QelMathPoint previous;
  for (int k = 0; k < kIsoSamples; ++k) {
    const double along = static_cast<double>(k) / (kIsoSamples - 1);
    const UV at = alongU ? domain.At(along, ratio) : domain.At(ratio, along);
    const QelMathPoint point = EvalSurface(surface, domain, at, 0).point;
    if (k > 0) length += point.DistanceTo(previous);
    previous = point;
  }
  return length;
}

bool IsFinite(const QelSurface& surface, const UVBox& domain) {
  for (int i = 0; i < kIsoSamples; ++i) {
    for (int j = 0; j < kIsoSamples; ++j) {
      const SurfaceJet jet = EvalSurface(
          surface, domain, domain.At(1.0 * i / (kIsoSamples - 1), 1.0 * j / (kIsoSamples - 1)), 1);
      // A sum of squares cannot lose an infinity by cancelling, and a NaN spreads through it, so
      // one test covers the point and both first derivatives.
      if (!std::isfinite(jet.point.SquareDistanceTo(QelMathO) + jet.du.SquareNorm() +
                         jet.dv.SquareNorm())) {
        return false;
      }
    }
  }
  return true;
}

/// Whether every iso line in one of the two directions is shorter than the resolution.
bool IsTooThin(const QelSurface& surface, const UVBox& domain, double resolution) {
  for (const bool alongU : {true, false}) {
    double longest = 0;
    for (int k = 0; k < kIsoLines; ++k) {
      // The longest line decides, borders included. A patch with one side drawn together to a
      // point has an iso line of length 0 there, but its other lines keep it from counting as
      // thin.
      longest = std::max(
          longest, IsoLength(surface, domain, alongU, static_cast<double>(k) / (kIsoLines - 1)));
    }
    if (longest < resolution) return true;
  }
  return false;
}

class CheckSurface final : public QelCheckSurface {
 public:
  CheckSurface(const QelSurface* surface, short level)
      : _Surface(RequireInput(surface, "surface")), _Level(level) {}

  void SetLimits(const QelSurLimits& limits) override { _Limits = limits; }
  void SetOutput(QelVyrOutput* output) override { _Output = output; }

  int Run() override {
    // Limits that are empty, as they are until SetLimits is called, stand for the whole surface.
    const UVBox domain = BoxOf(_Limits.IsEmpty() ? _Surface->GetLimits() : _Limits);
    const QelTolerance* tolerance = _Surface->GetTolerance();
    const double resolution = (tolerance ? *tolerance : QelGetDefaultTolerance()).GetResolution();
    std::vector<QelGeometricObjectsInputError> faults;
    // The finite test leads because std::max in IsTooThin would pass over a NaN length and call
    // the surface thin.
    if (!IsFinite(*_Surface, domain)) {
      faults.emplace_back(kNotFinite, "a value of the surface is not finite");
    } else if (IsTooThin(*_Surface, domain, resolution)) {
      faults.emplace_back(kTooThin, "the surface is thinner than the resolution");
    } else {
      BendingOptions options;
      options.resolution = resolution;
      // The reciprocal turns a length into a curvature: a resolution of 0.001 gives a limit of
      // 1000, the bending of a circle of radius 0.001. Run compares the report with the same limit
      // below.
      options.stopAbove = 1 / resolution;
      options.samplesByShare = _Level >= QelVyrVersionLevel_Bending_SamplesByShare;
      const BendingReport report = MeasureBending(*_Surface, domain, options);
      if (report.singular ||
          std::max(report.towardsNormal, report.awayFromNormal) > 1 / resolution) {
        faults.emplace_back(kTwisted, "the surface is twisted");
      }
    }
    // The report is written before the list is moved into _Faults, which would leave nothing here
    // to print.
    if (_Output && _Output->IsActive()) {
      for (const QelError& fault : faults) {
        *_Output << "Surface check: error " << fault.GetId() << ": " << fault.GetParameter(1)
                 << "\n";
      }
    }
    _Faults = std::move(faults);
    return 0;
  }

  std::vector<std::unique_ptr<QelError>> GetCheckResult() const override {
    std::vector<std::unique_ptr<QelError>> errors;
    for (const QelError& fault : RequireResult(_Faults, "check")) errors.push_back(fault.Clone());
    return errors;
  }

 private:
  const QelSurface* _Surface;
  short _Level;
  QelSurLimits _Limits;
  // Not owned; null means that nothing is written.
  QelVyrOutput* _Output = nullptr;
  std::optional<std::vector<QelGeometricObjectsInputError>> _Faults;
};

}  // namespace

QelCheckSurface* QelCreateCheckSurface(const QelGeoFactory* /*factory*/,
                                       const QelSoftwareConfiguration* configuration,
                                       const QelSurface* surface) {
  return CreateOperator<CheckSurface>(QelSkillAdvanced, surface, GetVyrLevel(configuration));
}

}  // namespace galvorn
