// The analyses of the sweep checker on the result surfaces alone: their maximum offsets and their
// largest Gaussian curvature.

#include <cmath>
#include <memory>

#include "galvorn/platform/analysis/surface_bending.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "galvorn/platform/numerics/function/function_xy.h"
#include "galvorn/platform/numerics/solver/extrema.h"
#include "galvorn/sweep/check/sweep_checker.h"

namespace galvorn {

// Keeps the smallest value found on each side over the surfaces, with the tag of the surface that
// gave it. The work is done once; later calls return at once and leave the stored values as they
// are.
void QelFrFSweepChecker::MaxOffsetAnalysis() {
  if (_MaxOffsetDone) return;
  const QelTolerance& tolerance = _Factory ? *_Factory->GetTolerance() : QelGetDefaultTolerance();
  const double large = tolerance.GetInfiniteLength();
  bool first = true;
  for (QelSurface* surface : _Surfaces) {
    if (!surface || !_Factory) {
      QelVyrnull();
      continue;
    }
    QelMaxOffset offset(_Factory, _Configuration.GetSoftwareConfiguration(), surface,
                        surface->GetLimits());
    offset.Run();
    // The negative side's threshold is taken by its size, the positive side's as it is.
    const auto value = [large](int flag, double threshold) {
      // Flag 1 becomes the lowest value and so wins the minimum, flag 3 the highest, so that it
      // gives way to a surface with a real threshold. For flags 2, 3, 2 with thresholds 12 and 7,
      // the side ends at 7.
      switch (flag) {
        case 1:
          return -large;
        case 3:
          return large;
        case 2:
          return threshold;
        default:
          return -1.0;
      }
    };
    const double negative =
        value(offset.GetNegativeFlag(), std::fabs(offset.GetNegativeThreshold()));
    const double positive = value(offset.GetPositiveFlag(), offset.GetPositiveThreshold());
    const int tag = static_cast<int>(surface->GetPersistentTag());
    // The first surface analysed seeds both minima, whatever the members held before. The two
    // sides are judged apart and may come from different surfaces; on a tie the earlier surface
    // stays.
    if (first || negative < _MaxOffsets[0]) {
      _MaxOffsets[0] = negative;
      _MaxOffsetTags[0] = tag;
    }
    if (first || positive < _MaxOffsets[1]) {
      _MaxOffsets[1] = positive;
      _MaxOffsetTags[1] = tag;
    }
    first = false;
  }
  _MaxOffsetDone = 1;
}

void QelFrFSweepChecker::GetMaxOffsets(double& first, double& second, int& firstIndex,
                                       int& secondIndex) const {
  // Nothing is computed here, so MaxOffsetAnalysis has to run first.
  first = _MaxOffsets[0];
  second = _MaxOffsets[1];
  firstIndex = _MaxOffsetTags[0];
  secondIndex = _MaxOffsetTags[1];
}

void QelFrFSweepChecker::MaxGaussianCurvatureAnalysis() {
  if (_MaxGaussianDone) return;
  // The done flag stays clear on this path, so a later call starts over.
  if (!_Factory) {
    QelVyrnull();
    return;
  }
  const QelTolerance& tolerance = *_Factory->GetTolerance();
  const QelMathAttrString samplesX("SamplingPointsX", 100), samplesY("SamplingPointsY", 3);
  const QelMathAttrString direct("DirectMethod", 1);
  const QelMathAttrDouble constant("TolForCst", 1.0 / _Factory->GetInfiniteLength());
  const QelMathAttrScaleOption scale;
  const QelMathAttrTolObject toleranceObject(tolerance);
  // The list takes the addresses of the local attributes, which must therefore outlive both
  // searches below.
  QelMathAttrList options;
  options.Append(&samplesX);
  options.Append(&samplesY);
  options.Append(&direct);
  options.Append(&constant);
  if (tolerance.GetScale() != 1.0) {
    options.Append(&scale);
    options.Append(&toleranceObject);
  }
  QelVyrOutput& trace = QelVyrOutput::GetOut();
  for (QelSurface* surface : _Surfaces) {
    if (!surface) {
      QelVyrnull();
      continue;
    }
    const QelSurLimits& limits = surface->GetLimits();
    const QelMathInterval u(limits.GetULow(), limits.GetUHigh());
    const QelMathInterval v(limits.GetVLow(), limits.GetVHigh());
    const QelMathFunctionXY *fx = nullptr, *fy = nullptr, *fz = nullptr;
    surface->GetEquations(fx, fy, fz);
    const std::unique_ptr<QelMathFunctionXY> gaussian(
        CreateSurfaceCurvatureFunction(fx, fy, fz, tolerance));
    if (!gaussian) {
      QelVyrnull();
      continue;
    }
    // Both extrema are needed, because the largest absolute value may lie at a negative minimum. A
    // maximum of 4 and a minimum of -9 become 2 and 3 below, so the minimum is chosen.
    QelMathSetOfPointsND highest(2), lowest(2);
    MaximizeFunctionXY(*gaussian, u, v, highest, &options,
                       _Configuration.GetSoftwareConfiguration());
    MinimizeFunctionXY(*gaussian, u, v, lowest, &options,
                       _Configuration.GetSoftwareConfiguration());
    if (highest.GetNumberOfPoints() < 1 || lowest.GetNumberOfPoints() < 1) continue;
    // These pointers lead into the two point sets and are valid only as long as the sets live,
    // which is to the end of this pass.
    const double* at[2] = {highest.GetPoint(0), lowest.GetPoint(0)};
    double values[2];
    for (int k = 0; k < 2; ++k) {
      // The square root brings the value back to one over a length: on a sphere of radius 10 the
      // Gaussian curvature is 0.01 and the stored value 0.1.
      values[k] = std::sqrt(std::fabs(gaussian->Eval(at[k][0], at[k][1])));
      trace << (k == 0 ? " QelFrFSweepChecker CourbureGaussienne MAX en uv "
                       : " QelFrFSweepChecker CourbureGaussienne Min en uv ")
            << at[k][0] << "  " << at[k][1] << " = " << values[k] << '\n';
    }
    const int best = values[1] > values[0] ? 1 : 0;
    // The maximum runs over the whole grid, and the strict comparison keeps the earlier surface on
    // a tie. Value, parameters, point and tag change together, so they describe the same spot.
    if (values[best] > _MaxAbsGaussian) {
      _MaxAbsGaussian = values[best];
      _MaxGaussianUV[0] = at[best][0];
      _MaxGaussianUV[1] = at[best][1];
      _MaxGaussianPoint = surface->EvalPoint(QelSurParam(at[best][0], at[best][1]));
      _MaxGaussianTag = static_cast<int>(surface->GetPersistentTag());
    }
  }
  _MaxGaussianDone = 1;
}

void QelFrFSweepChecker::GetMaxAbsGaussianCurvature(double& value, int& surface, double* uv,
                                                    QelMathPoint& point) {
  value = _MaxAbsGaussian;
  surface = _MaxGaussianTag;
  // The uv array may be null; otherwise it needs room for two values.
  if (uv) {
    uv[0] = _MaxGaussianUV[0];
    uv[1] = _MaxGaussianUV[1];
  }
  point = _MaxGaussianPoint;
  QelVyrOutput::GetOut() << "QelFrFSweepChecker::GetMaxAbsGaussianCurvature " << _MaxGaussianPoint
                         << '\n';
}

}  // namespace galvorn
