/*
 * Builds the x, y and z functions of a plane direction over a row of breakpoints. For each
 * interval, Run has BuildIntervalCurve approximate and smooth a circular-section comb into a
 * curve, then shifts and rescales the curve's equations and joins them into piecewise functions.
 * These functions form a chain of borrowed pointers, from results to pieces to shifted equations
 * to the curve, so everything beneath the results must live as long as they do. Release takes the
 * chain down from the top.
 */
#include "galvorn/comb/smooth_plane_directions.h"

#include <memory>

#include "galvorn/comb/circular_section_comb.h"
#include "galvorn/comb/general_comb_approx.h"
#include "galvorn/core/object.h"
#include "galvorn/curve/approximation/smooth_curve.h"
#include "galvorn/platform/analysis/curve_approximation.h"
#include "galvorn/platform/analysis/protected_run.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/numerics/function/piecewise.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

QelSmoothPlaneDirCurve* QelCreateSmoothPlaneDirCurve(QelGeoFactory* factory,
                                                     QelSoftwareConfiguration* configuration) {
  return new QelSmoothPlaneDirCurve(factory, configuration);
}

QelSmoothPlaneDirCurve::QelSmoothPlaneDirCurve(QelGeoFactory* factory,
                                               QelSoftwareConfiguration* configuration)
    : QelConnectSmooth(factory, configuration) {}

// Release must run here: the pieces are members of this class and die before the base destructor
// clears the results that point to them.
QelSmoothPlaneDirCurve::~QelSmoothPlaneDirCurve() { Release(); }

// The new operator receives the factory and configuration only; data and tolerances set on this
// one are not carried over.
QelConnectSmooth* QelSmoothPlaneDirCurve::Clone() const {
  return new QelSmoothPlaneDirCurve(_Factory, _Configuration);
}

/// The results first, since they borrow the pieces; the curves stay in the factory.
void QelSmoothPlaneDirCurve::Release() {
  ClearResults();
  _Pieces.clear();
  _Shifted.clear();
  _ShiftMaps.clear();
  _ScaleMap.reset();
  for (QelCurve* curve : _Curves) QelUnlockCurve(curve, this);
  _Curves.clear();
}

// Releasing first lets Run be called again on the same object, and drops the previous results
// before new ones are built.
void QelSmoothPlaneDirCurve::InitTab(int count) {
  Release();
  _Curves.reserve(count);
  _ShiftMaps.reserve(count);
  _Shifted.reserve(3 * static_cast<std::size_t>(count));
  _Pieces.reserve(3 * static_cast<std::size_t>(count));
}

// Returns 0 when SetData has not been called and 1 when the results are ready; missing breakpoints
// or factory raise.
int QelSmoothPlaneDirCurve::Run() {
  const QelRunLevel runLevel(_Configuration);
  if (!_DataSet) return 0;
  if (!_Breakpoints || !_Factory) QelVyrRaiseNull();
  // n + 1 breakpoints bound n intervals.
  const int n = _Breakpoints->GetNumberOfPoints() - 1;
  InitTab(n);
  const double s = QelToleranceOf(_Factory).GetScale();
  // u -> u / s brings the model-scaled vectors of the approximation back to unit ones.
  _ScaleMap = std::make_unique<QelMathLinearX>(0.0, 1.0 / s);
  std::vector<double> breaks;
  for (int i = 0; i <= n; ++i) breaks.push_back(_Breakpoints->GetPoint(i)[0]);

  for (int i = 0; i < n; ++i) {
    // If this throws, the results are already empty, and the curves of earlier intervals stay
    // locked until the next Release.
    QelCurve* curve = BuildIntervalCurve(breaks[i], breaks[i + 1]);
    // The lock keeps the curve in place while the functions below read its equations; Release
    // unlocks it once they are gone.
    QelLockCurve(curve, this);
    _Curves.push_back(curve);
    const QelMathFunctionX* coordinates[3] = {};
    curve->GetEquations(coordinates[0], coordinates[1], coordinates[2]);
    // The pieces of a piecewise function are read at t minus their break: t -> t + p_i.
    _ShiftMaps.push_back(std::make_unique<QelMathLinearX>(breaks[i], 1.0));
    for (const QelMathFunctionX* f : coordinates) {
      // Shift first, scale last: with a break at 5 and s = 1000, local t = 0.25 reads the curve at
      // 5.25, and a coordinate of 250 comes out as 0.25.
      _Shifted.emplace_back(QelMathFunctionX::CreateCompositionX(f, _ShiftMaps.back().get()));
      _Pieces.emplace_back(
          QelMathFunctionX::CreateCompositionX(_ScaleMap.get(), _Shifted.back().get()));
    }
  }
  for (int k = 0; k < 3; ++k) {
    std::vector<const QelMathFunctionX*> pieces;
    // Pieces are stored as x, y, z for one interval after another, so y of interval 2 is at 3 * 2
    // + 1 = 7.
    for (int i = 0; i < n; ++i) pieces.push_back(_Pieces[3 * i + k].get());
    _Results[k] = std::make_unique<QelMathPiecewiseX>(n, breaks.data(), pieces.data());
  }
  return 1;
}

// Returns a curve that lives in the factory, neither locked nor owned by this object. Of the
// approximated and smoothed curves just one is returned, and the other is removed from the
// factory.
QelCurve* QelSmoothPlaneDirCurve::BuildIntervalCurve(double start, double end) {
  // These locals refer to one another by address, from model to comb to function, and must outlive
  // the approximation that evaluates the function.
  QelFrFObject model(_Factory, _Configuration);
  QelCircularSectionDirectionComb comb(&model, 0, _Surfaces[0], &_Orientations[0], _Surfaces[1],
                                       &_Orientations[1], _Function1, _PCurves[0], _PCurves[1],
                                       _Function2, QelMathInterval(start, end));
  const QelListPtrQelFrFGeneralComb combs{&comb};
  QelFrFGeneralCombApprox function(_Factory, _Configuration, combs, 1, 1);
  QelMathInterval interval;
  function.GetDefinitionInterval(interval);

  const bool improved = GetVyrLevel(_Configuration, "QelSmoothPlaneDirCurve::Run") >=
                        QelVyrVersionLevel_VariableFilletG1_dCsApproxImprovement;
  const double modelTolerance = QelToleranceOf(_Factory).GetResolution();
  // From that level on, the model resolution caps the tolerance: a requested 0.01 with a
  // resolution of 0.001 gives 0.001, where lower levels keep 0.01. The same value is the bound for
  // the deviation test below.
  const double tolerance =
      improved ? std::min(_ApproximationTolerance, modelTolerance) : _ApproximationTolerance;
  const QelListPtrQelMathCurveFunction functions{&function};
  const QelRawColldouble ranges{interval.GetStart(), interval.GetEnd()};
  std::unique_ptr<QelFrFMultiCurveApprox> approximation(
      QelCreateMultiCurveApprox(_Factory, _Configuration, tolerance, QelList<QelCurve*>(),
                                QelList<QelCrvLimits*>(), functions, ranges, QelSkillAdvanced));
  if (!approximation) QelVyrRaiseNull();
  if (improved) approximation->SetMinSpanLength(modelTolerance, 1);
  // The error is caught and held rather than left to propagate, so that the operator can be
  // destroyed before it is thrown again.
  if (const std::unique_ptr<QelError> error = RunCatchingError(*approximation)) {
    // The comb, its function and the operator go before the error leaves.
    approximation.reset();
    error->Throw();
  }
  // The approximation answers what it reached. Directions it cannot follow, such as those that
  // turn abruptly where a support is only tangent-continuous, would come back as a success far
  // from the sections, which no smoothing brings back.
  if (approximation->GetDeviation(1) > tolerance) {
    approximation.reset();
    throw QelFrFOpeInputError(QelFrFOpeInputError::NonConvertibleCurveType,
                              "QelSmoothPlaneDirCurve", "directions");
  }
  const std::unique_ptr<QelFrFNurbsMultiForm> result(approximation->GetResult(1));
  if (!result) QelVyrRaiseNull();
  // From here on a curve exists in the factory, so the exits below must return it or remove it.
  QelCurve* approximated = result->ConvertToNurbsCurve(_Factory);
  if (!approximated) QelVyrRaiseNull();

  std::unique_ptr<QelSmoothCurve> smoothing(QelCreateSmoothCurve(
      _Factory, approximated, approximated->GetLimits(), 3, _SmoothingTolerance, _Configuration));
  // Smoothing is optional: without an operator the approximation, already within tolerance, is
  // returned.
  if (!smoothing) return approximated;
  smoothing->SetEndContinuities(2, 2);
  smoothing->SetAngularConstraint(1);
  const int answer = smoothing->Run();
  QelCurve* smoothed = smoothing->GetResult();
  if (answer != 0 || !smoothed) {
    // Already smooth, or a failure: the approximation serves.
    if (smoothed && smoothed != approximated) _Factory->Remove(smoothed);
    return approximated;
  }
  if (smoothed != approximated) _Factory->Remove(approximated);
  return smoothed;
}

}  // namespace galvorn
