/*
 * Builds, for each curve of a chain, a function that turns arc length along the chain into a
 * running parameter. The constructor reads the chain, then Compute walks it in order: SampleCurve
 * takes five samples of a curve and InterpolateSamples passes a quintic through them. The
 * parameter and arc length reached at the end of one curve are the start of the next, so the
 * curves cannot be handled separately or out of order. GetResults hands out the three lists once
 * Compute has gone through the whole chain.
 */
#include "curve/cleaning/improvement/parameter_from_abscissa.h"

#include <cmath>
#include <memory>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/analysis/quintic_interpolation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve_evaluation.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/set_of_points_nd.h"

namespace galvorn {

namespace {

constexpr int kSamples = 5;

}  // namespace

QelFunctionParamFromCurvilinearAbs::QelFunctionParamFromCurvilinearAbs(
    const QelFrFCompositeCurve* chain, QelGeoFactory* factory,
    QelSoftwareConfiguration* configuration)
    : _Configuration(configuration), _Factory(factory) {
  // A null chain leaves the lists empty; Compute then makes no function and keeps just the two
  // starting zeros.
  if (!chain) return;
  for (int i = 0; i < chain->GetNumberOfCurves(); ++i) {
    _Curves.Append(chain->GetCurve(i));
    // The sign is used later as a factor and compared with 1, so it is reduced to -1 or 1 here; 0
    // counts as forward.
    _Orientations.Append(chain->GetOrientation(i) < 0 ? -1 : 1);
    _Limits.push_back(chain->GetCurveLimits(i));
  }
}

QelFunctionParamFromCurvilinearAbs::~QelFunctionParamFromCurvilinearAbs() = default;

/// The five samples of one curve: its running parameter against the running arc length, with
/// dx/ds and d2x/ds2 imposed at the ends.
struct QelFunctionParamFromCurvilinearAbs::Samples {
  Samples() : values(2), firsts(2), seconds(2) {}
  void Add(double value, double first, double second) {
    const double v[2] = {value, 0};
    const double d1[2] = {first, 0};
    const double d2[2] = {second, 0};
    values.AddPoint(v);
    firsts.AddPoint(d1);
    seconds.AddPoint(d2);
  }

  QelMathSetOfPointsND values;
  QelMathSetOfPointsND firsts;
  QelMathSetOfPointsND seconds;
  double abscissae[kSamples] = {};
  double endParam = 0;     // the running parameter at the curve's end
  double endAbscissa = 0;  // the running arc length there
};

namespace {

/// dx/ds and d2x/ds2 at an end; false when the curve does not move there.
bool EndDerivatives(const QelCurve& curve, const QelCrvParam& t, int orientation, double nullNorm,
                    double& first, double& second) {
  QelMathVector d1;
  QelMathVector d2;
  curve.Eval(t, QelCrvEvalCommand::EvalUpToSecondDerivative, nullptr, &d1, &d2);
  const double norm = d1.Norm();
  if (norm <= nullNorm) {
    // These zeros only fill the sample: on false the caller lowers the code of that end to
    // QelImposeValue, so they are not imposed as derivatives.
    first = second = 0;
    return false;
  }
  // With C' = (2, 0, 0) and C'' = (4, 0, 0), first is 1/2 and second is -8/16 = -0.5 on a forward
  // curve, +0.5 on a reversed one. The first derivative keeps its sign because x grows along the
  // chain either way.
  first = 1 / norm;
  second = -orientation * d1.Dot(d2) / (norm * norm * norm * norm);
  return true;
}

}  // namespace

void QelFunctionParamFromCurvilinearAbs::SampleCurve(int i, double nullNorm, int* codes,
                                                     Samples& samples) const {
  const QelCurve* curve = _Curves[i];
  // The limits sit in a std::vector counted from 0, while the platform lists beside them count
  // from 1.
  const QelCrvLimits& limits = _Limits[i - 1];
  const int orientation = _Orientations[i];
  const QelMassProperties1D measure(_Configuration.GetSoftwareConfiguration(), curve);
  const double length = std::fabs(measure.GetLengthFromParams(limits.GetLow(), limits.GetHigh()));
  const QelCrvParam p0 = orientation == 1 ? limits.GetLow() : limits.GetHigh();
  const QelCrvParam p4 = orientation == 1 ? limits.GetHigh() : limits.GetLow();
  const double start = _Params[i];
  const double s0 = _Abscissae[i];

  double first = 0;
  double second = 0;
  if (!EndDerivatives(*curve, p0, orientation, nullNorm, first, second)) codes[0] = QelImposeValue;
  samples.Add(start, first, second);
  samples.abscissae[0] = s0;
  // The step is signed. A reversed curve on 2..10 gives p0 = 10, p4 = 2 and a step of -2, so it is
  // sampled at 10, 8, 6, 4, 2, while the absolute values make x rise by 0, 2, 4, 6, 8 from the
  // start.
  const double step = (p4 - p0) / 4;
  for (int k = 1; k <= 3; ++k) {
    const QelCrvParam pk = p0 + k * step;
    samples.abscissae[k] = s0 + std::fabs(measure.GetLengthFromParams(p0, pk));
    samples.Add(start + std::fabs(k * step), 0, 0);
  }
  if (!EndDerivatives(*curve, p4, orientation, nullNorm, first, second)) codes[4] = QelImposeValue;
  samples.Add(start + std::fabs(p4 - p0), first, second);
  samples.abscissae[4] = s0 + length;
  // The end values repeat the expressions of the fifth sample, so the next curve starts exactly
  // where this function stops.
  samples.endParam = start + std::fabs(p4 - p0);
  samples.endAbscissa = s0 + length;
}

QelNurbsCurve* QelFunctionParamFromCurvilinearAbs::InterpolateSamples(Samples& samples,
                                                                      int* codes) {
  const std::unique_ptr<QelQuinticInterpolation> interpolation(QelCreateCrvQuinticInterpolation(
      _Factory, _Configuration.GetSoftwareConfiguration(), &samples.values, samples.abscissae,
      &samples.firsts, &samples.seconds, codes, QelSkillAdvanced));
  try {
    interpolation->Run();
    return interpolation->GetCurve();
  } catch (const QelError&) {
    // A curve of no length has no abscissae to interpolate: the functions made so far go, and
    // the caller cannot refit.
    RemoveFunctions();
    throw;
  }
}

void QelFunctionParamFromCurvilinearAbs::Compute() {
  // The list of functions is emptied without removing them from the factory, because those of an
  // earlier run belong to the caller.
  _Params.RemoveAll();
  _Abscissae.RemoveAll();
  _ParamCurves.RemoveAll();
  _Params.Append(0);
  _Abscissae.Append(0);
  const QelTolerance& tolerance = _Factory ? *_Factory->GetTolerance() : QelGetDefaultTolerance();
  const double nullNorm = tolerance.GetZeroRatio();
  // Derivatives are imposed at the first and the last sample; an end found degenerate drops its
  // condition for this curve and all that follow.
  int codes[kSamples] = {QelImposeBothDerivatives, QelImposeValue, QelImposeValue, QelImposeValue,
                         QelImposeBothDerivatives};
  for (int i = 1; i <= _Curves.Size(); ++i) {
    Samples samples;
    SampleCurve(i, nullNorm, codes, samples);
    QelNurbsCurve* function = InterpolateSamples(samples, codes);
    if (!function) {
      QelVyrnull();
      RemoveFunctions();
      return;
    }
    _ParamCurves.Append(function);
    _Params.Append(samples.endParam);
    _Abscissae.Append(samples.endAbscissa);
  }
  // Reached only when the whole chain has its functions. While the flag is false, GetResults
  // leaves the caller's lists as they were.
  _Computed = true;
}

void QelFunctionParamFromCurvilinearAbs::RemoveFunctions() {
  if (_Factory) {
    for (QelCurve* function : _ParamCurves) _Factory->Remove(function, 0);
  }
  _ParamCurves.RemoveAll();
}

void QelFunctionParamFromCurvilinearAbs::GetResults(QelListPtrQelCurve& curves,
                                                    QelRawColldouble& params,
                                                    QelRawColldouble& abscissae) const {
  if (!_Computed) return;
  curves = _ParamCurves;
  params = _Params;
  abscissae = _Abscissae;
}

}  // namespace galvorn
