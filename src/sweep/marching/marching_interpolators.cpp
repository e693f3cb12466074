/*
 * Builds the marching interpolators and re-samples a finished result. The constructor settles the
 * factory and the resolution, SetCheckMode sets inherited fields that steer a run, and ReEvaluate
 * is a second pass that reads the parameter sets a run has left and refills points and derivatives
 * to match.
 */
#include "marching_interpolators.h"

#include <vector>

#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/marching/shape_evaluator.h"

namespace galvorn {

// A null function is accepted and hands a null factory to the base, which is why the resolution
// has a second source, the tolerance.
QelMarchingInterpol::QelMarchingInterpol(QelSoftwareConfiguration* configuration, int n,
                                         const QelFrFShapeEvaluator* function, const double* range,
                                         const QelTolerance& tolerance, double squaredTolerance,
                                         double /*angle*/)
    : QelMathExplicitInterpolStoredData(function ? function->GetFactory() : nullptr, configuration,
                                        n, function, range, tolerance, squaredTolerance) {
  _Resolution = _Model ? _Model->GetResolution(0) : tolerance.GetResolution();
}

QelMarchingInterpol::~QelMarchingInterpol() = default;

QelMarchingInterpolWellBalanced::~QelMarchingInterpolWellBalanced() = default;

// Mode 2 clears the subdivision that mode 1 sets. Mode 1 in turn leaves _CheckLevels, and below
// the point-interpolation level also _LoopMode, as an earlier call set them. Other modes change
// nothing.
void QelMarchingInterpolWellBalanced::SetCheckMode(int mode, int count) {
  if (mode == 1) {
    _SubdivisionMode = 1;
    _SubdivisionCount = count;
    _BracketRatio = 0.4;
    if (_Level >= QelVyrVersionLevel_SweepVaria_PointInterpolation) _LoopMode = 0;
  } else if (mode == 2) {
    _LoopMode = 2;
    _SubdivisionMode = 0;
    _SubdivisionCount = 0;
    _BracketRatio = 0.8;
    _CheckLevels = 2;
  }
}

void QelMarchingInterpol::ReEvaluate(QelMathSetOfPointsND& functionParameters,
                                     QelMathSetOfPointsND& interpolationParameters,
                                     QelMathSetOfPointsND& points,
                                     QelMathSetOfPointsND& firstDerivatives,
                                     QelMathSetOfPointsND& secondDerivatives, int count) {
  const int n = GetDimension();
  // The three result sets are emptied first and then filled together, so entry i of each belongs
  // to function parameter i.
  points.RemoveAll();
  firstDerivatives.RemoveAll();
  secondDerivatives.RemoveAll();
  std::vector<double> f(n), df(n), d2f(n);
  auto evaluate = [&](double t) {
    _Checker.Evaluate(t, f.data(), df.data(), d2f.data(), 0, 3);
    points.AddPoint(f.data());
    firstDerivatives.AddPoint(df.data());
    secondDerivatives.AddPoint(d2f.data());
  };
  const int samples = functionParameters.GetNumberOfPoints();
  if (count < 2) {
    for (int i = 0; i < samples; ++i) evaluate(functionParameters.GetPoint(i)[0]);
    return;
  }
  QelMathSetOfPointsND refinedFunction(1), refinedInterpolation(1);
  for (int i = 0; i + 1 < samples; ++i) {
    const double t0 = functionParameters.GetPoint(i)[0], t1 = functionParameters.GetPoint(i + 1)[0];
    const double s0 = interpolationParameters.GetPoint(i)[0];
    const double s1 = interpolationParameters.GetPoint(i + 1)[0];
    // Both parameters are cut with the same weight, which keeps them paired. Each interval adds
    // its start and inner points but not its end, so no sample is doubled: three samples with a
    // count of 2 give 2 * 2 + 1 = 5.
    for (int part = 0; part < count; ++part) {
      const double w = static_cast<double>(part) / count;
      refinedFunction.AddPoint(t0 + w * (t1 - t0));
      refinedInterpolation.AddPoint(s0 + w * (s1 - s0));
      evaluate(t0 + w * (t1 - t0));
    }
  }
  // The last sample starts no interval and is added on its own.
  if (samples > 0) {
    refinedFunction.AddPoint(functionParameters.GetPoint(samples - 1)[0]);
    refinedInterpolation.AddPoint(interpolationParameters.GetPoint(samples - 1)[0]);
    evaluate(functionParameters.GetPoint(samples - 1)[0]);
  }
  functionParameters = refinedFunction;
  interpolationParameters = refinedInterpolation;
}

}  // namespace galvorn
