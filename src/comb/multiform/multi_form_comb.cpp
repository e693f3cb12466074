/*
 * Presents one or more chains of combs as a single vector function, with six coordinates per
 * chain: the comb point, then the end of its scaled G1 vector. The chains share one parameter over
 * the mean of their lengths, and each is read at a speed proportional to its own length. While a
 * current comb is set, evaluation covers that comb alone, in its own parameter times a stretch.
 * The degenerate form, one cubic arc, is built from the function's values and derivatives at the
 * current limits.
 */
#include "galvorn/comb/multi_form_comb.h"

#include <algorithm>

#include "galvorn/comb/comb.h"
#include "galvorn/comb/multi_comb.h"
#include "galvorn/core/debug_trace.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

QelMultiFormComb::QelMultiFormComb(QelGeoFactory* factory, const QelFrFMultiComb* multiComb)
    : QelMathVectorialFunctionX(nullptr, 6, QelToleranceOf(factory)),
      _MultiCombs(new const QelFrFMultiComb* [1] { multiComb }),
      _OwnsMultiCombs(1) {
  Init(factory);
  QelSoftwareConfiguration* configuration =
      multiComb ? multiComb->GetSoftwareConfiguration() : nullptr;
  if (configuration &&
      GetVyrLevel(configuration) >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV13) {
    SetSoftwareConfiguration(configuration);
  }
}

QelMultiFormComb::QelMultiFormComb(QelSoftwareConfiguration* configuration, QelGeoFactory* factory,
                                   int count, const QelFrFMultiComb** multiCombs,
                                   const QelTolerance& tolerance)
    : QelMathVectorialFunctionX(configuration, 6 * count, tolerance),
      _MultiCombCount(count),
      _MultiCombs(multiCombs) {
  Init(factory);
  if (configuration && GetVyrLevel(configuration) >= QelVyrVersionLevel_Sweep_SecurityStep1) {
    SetSoftwareConfiguration(configuration);
  }
}

QelMultiFormComb::QelMultiFormComb(const QelMultiFormComb& other)
    : QelMathVectorialFunctionX(other),
      _Factory(other._Factory),
      _MultiCombCount(other._MultiCombCount),
      _G0Tolerance(other._G0Tolerance),
      _G1Tolerance(other._G1Tolerance),
      _Ratio(other._Ratio),
      _SameParametrization(other._SameParametrization),
      _KindOfApprox(other._KindOfApprox),
      _SurfaceParameters{other._SurfaceParameters[0], other._SurfaceParameters[1]},
      _MultiCombs(other._MultiCombs),
      _G0MaxDeviation(other._G0MaxDeviation),
      _G1MaxDeviation(other._G1MaxDeviation),
      _CurrentComb(other._CurrentComb),
      _ParameterStretch(other._ParameterStretch),
      _CurrentLimits{other._CurrentLimits[0], other._CurrentLimits[1]},
      _MeanParametricSpace(other._MeanParametricSpace),
      _OwnsMultiCombs(other._OwnsMultiCombs),
      _Configuration(other._Configuration) {
  // An owned array is copied, so that each object frees its own.
  if (_OwnsMultiCombs) {
    _MultiCombs = new const QelFrFMultiComb*[_MultiCombCount];
    std::copy(other._MultiCombs, other._MultiCombs + _MultiCombCount, _MultiCombs);
  }
}

QelMultiFormComb::~QelMultiFormComb() {
  if (_OwnsMultiCombs) delete[] _MultiCombs;
  _Factory = nullptr;
  _MultiCombs = nullptr;
  _CurrentComb = nullptr;
}

void QelMultiFormComb::Init(QelGeoFactory* factory) {
  qelfrfcombdebug("QelMultiFormComb::Init");
  _Factory = factory;
  _CurrentComb = nullptr;
  _ParameterStretch = 1.0;
  _Ratio = 1.0;
  _SameParametrization = QelKeepParameterization;
  _KindOfApprox = 0;
  _G0MaxDeviation = 0.0;
  _G1MaxDeviation = 0.0;
  if (factory) {
    _G0Tolerance = factory->GetResolution(0);
    _G1Tolerance = 0.2 * factory->GetResolution(1);
  }
  // Init clears the configuration, so the constructors set theirs after calling it.
  _Configuration.SetSoftwareConfiguration(nullptr);

  double sum = 0.0;
  for (int i = 0; i < _MultiCombCount; ++i) {
    if (_MultiCombs[i]) sum += _MultiCombs[i]->GetParametricSpace();
  }
  // Null chains add nothing to the sum but still count in the divisor.
  _MeanParametricSpace = _MultiCombCount > 0 ? sum / _MultiCombCount : 0.0;
  // A chain shorter than the fit tolerance is widened, so that its samples stay apart.
  const double parametricEpsilon = QelToleranceOf(factory).GetNoiseLength();
  // A length of 0.004 under a tolerance of 0.01 becomes 0.014. A length no greater than the noise
  // is left alone.
  if (_G0Tolerance > _MeanParametricSpace && _MeanParametricSpace > parametricEpsilon) {
    _MeanParametricSpace += _G0Tolerance;
  }
  _SurfaceParameters[0] = -1;
  _SurfaceParameters[1] = -1;
  if (!factory) QelVyrnull();
}

void QelMultiFormComb::SetSoftwareConfiguration(QelSoftwareConfiguration* configuration) {
  _Configuration.SetSoftwareConfiguration(configuration);
  if (GetVyrLevel(configuration) >=
      QelVyrVersionLevel_QelMathVectorialFunctionX_CorrectionInstabilite) {
    QelMathVectorialFunctionX::SetSoftwareConfiguration(configuration);
  }
}

void QelMultiFormComb::SetG0MaxDeviation(double tolerance) {
  QelRequireFinite(tolerance, "G0MaxDeviation", QelInputErrorClass::kOperator);
  // The setter changes the tolerance asked of the fit; _G0MaxDeviation holds the deviation that a
  // fit reached.
  _G0Tolerance = tolerance;
}

void QelMultiFormComb::SetG1MaxDeviation(double tolerance) {
  QelRequireFinite(tolerance, "G1MaxDeviation", QelInputErrorClass::kOperator);
  _G1Tolerance = tolerance;
}

void QelMultiFormComb::SetRatio(double ratio) {
  QelRequireFinite(ratio, "ratio", QelInputErrorClass::kOperator);
  // A ratio below the zero ratio, negative ones included, is ignored without an error and the
  // former one stays.
  if (ratio >= GetTolerance().GetZeroRatio()) _Ratio = ratio;
}

void QelMultiFormComb::SetSurfaceParameters(int first, int second) {
  _SurfaceParameters[0] = first;
  _SurfaceParameters[1] = second;
}

// True for 0 to 3 only: 4 has a bit outside the mask, and so does a negative number.
bool QelMultiFormComb::IsOption(int option) const { return (option & ~3) == 0; }

const QelFrFMultiComb& QelMultiFormComb::Chain(int i) const { return *_MultiCombs[i]; }

// Chain i is read at its global parameter (S_i / A) w.
const QelFrFComb& QelMultiFormComb::CombAt(int i, double w, double& speed, double& local) const {
  const QelFrFMultiComb& chain = Chain(i);
  // Chains of lengths 10 and 20 have the mean 15 and speeds 2/3 and 4/3, so w = 7.5 reads them at
  // 5 and 10, the middle of both. The mean must not be zero.
  speed = chain.GetParametricSpace() / _MeanParametricSpace;
  int comb = 0;
  QelCrvParam param;
  chain.FromGlobalToLocalParam(speed * w, comb, param, nullptr);
  local = param.GetParam();
  return *chain.GetOneComb(comb);
}

void QelMultiFormComb::Eval(double w, double* values) const {
  double point[3];
  double g1[3];
  // With a current comb only the first six values are written, however many chains there are;
  // otherwise `values` needs six per chain.
  for (int i = 0; i < (_CurrentComb ? 1 : _MultiCombCount); ++i) {
    double speed = 1.0;
    double local = w / _ParameterStretch;
    const QelFrFComb& comb = _CurrentComb ? *_CurrentComb : CombAt(i, w, speed, local);
    comb.EvalComb(local, point, g1);
    double* block = values + 6 * i;
    for (int k = 0; k < 3; ++k) {
      block[k] = point[k];
      block[3 + k] = point[k] + _Ratio * g1[k];
    }
  }
}

void QelMultiFormComb::EvalFirstDeriv(double w, double* derivatives) const {
  double derivative[3];
  double g1Derivative[3];
  for (int i = 0; i < (_CurrentComb ? 1 : _MultiCombCount); ++i) {
    double speed = 1.0;
    double local = w / _ParameterStretch;
    const QelFrFComb& comb = _CurrentComb ? *_CurrentComb : CombAt(i, w, speed, local);
    comb.EvalDerivComb(local, derivative, g1Derivative);
    // The comb alone runs at w = s_p u. On a chain the local parameter runs against the global
    // one on a reversed curve.
    const double factor =
        _CurrentComb ? 1.0 / _ParameterStretch : speed * comb.GetCurveOrientation();
    // With a stretch of 2, a comb over [0, 5] is read for w in [0, 10] and its derivative is
    // halved. The end row uses the same factor, since it is the derivative of point plus scaled G1
    // vector.
    double* block = derivatives + 6 * i;
    for (int k = 0; k < 3; ++k) {
      block[k] = factor * derivative[k];
      block[3 + k] = factor * (derivative[k] + _Ratio * g1Derivative[k]);
    }
  }
}

void QelMultiFormComb::ComputeDegeneratedMultiForm(QelFrFNurbsMultiForm*& result) {
  const double w0 = _ParameterStretch * _CurrentLimits[0];
  const double w1 = _ParameterStretch * _CurrentLimits[1];
  QelMathSetOfPointsND points(6, 2);
  QelMathSetOfPointsND derivatives(6, 2);
  double values[6];
  for (const double w : {w0, w1}) {
    Eval(w, values);
    points.AddPoint(values);
    EvalFirstDeriv(w, values);
    derivatives.AddPoint(values);
  }
  // The arc runs over [w0, w1], where the derivatives were taken; a null range keeps [0, 1] and
  // its derivatives are then the differences over that range, which vanish.
  QelKnotVector knots(3);
  // Four-fold knots at both ends of a cubic leave four poles, as many as the two points and two
  // derivatives determine.
  if (w1 - w0 > GetTolerance().GetNoiseLength()) {
    const double ends[2] = {w0, w1};
    const int multiplicities[2] = {4, 4};
    knots = QelKnotVector(3, 0, 2, ends, multiplicities);
  } else {
    for (int i = 0; i < 2; ++i) {
      // Going from [w0, w1] to [0, 1] multiplies a derivative by w1 - w0: over a range of 0.001, a
      // derivative of 3 becomes 0.003.
      double* d = derivatives.GetPoint(i);
      for (int k = 0; k < 6; ++k) d[k] *= w1 - w0;
    }
  }
  result = new QelFrFNurbsMultiForm(_Configuration.GetSoftwareConfiguration(), knots, points,
                                    derivatives, nullptr, &QelGetDefaultTolerance());
}

}  // namespace galvorn
