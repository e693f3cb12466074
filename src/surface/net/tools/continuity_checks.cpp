/*
 * Finds the continuity of a curve at its knots, first from the knot multiplicities and then from
 * the geometry, which can be smoother than the multiplicities tell. CheckParamContinuity turns any
 * curve into a NURBS curve and hands it to CheckParamContOfNurbsCrv, which compares derivatives
 * just before and just after a knot through SidesAgree. The array of continuities is allocated
 * here and passes to the caller.
 */
#include "galvorn/surface/net/continuity_checks.h"

#include <cmath>
#include <memory>

#include "galvorn/curve/conversion/curve_fitting.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/spline/knot_vector.h"

namespace galvorn {

namespace {

/// Whether the derivative of that order keeps its direction across t: parallel or opposite
/// within the angle, and the unit vectors within `gap` of each other.
bool SidesAgree(const QelCurve& curve, double t, double h, int order, double angle, double gap) {
  QelMathVector before[2];
  QelMathVector after[2];
  curve.Eval(QelCrvParam(t - h), QelCrvEvalCommand::EvalUpToSecondDerivative, nullptr, &before[0],
             &before[1]);
  curve.Eval(QelCrvParam(t + h), QelCrvEvalCommand::EvalUpToSecondDerivative, nullptr, &after[0],
             &after[1]);
  const QelMathVector low = before[order - 1].Normalized();
  const QelMathVector high = after[order - 1].Normalized();
  const double between = low.GetAngleTo(high);
  const bool aligned = std::fabs(between) < angle || std::fabs(QelPI - between) < angle;
  // Lengths are left out, since both vectors are normalized. For small angles the difference of
  // unit vectors is about the angle in radians, so a gap of 0.001 allows about 0.06 degrees.
  // Opposite vectors pass the angle test but lie about 2 apart, so a small gap refuses them.
  return aligned && (high - low).Norm() < gap;
}

}  // namespace

void CheckParamContOfNurbsCrv(double delta, const QelNurbsCurve* curve, double h, double angle,
                              int& count, int*& continuities) {
  continuities = nullptr;
  count = 2;
  const QelKnotVector* knots = curve->GetKnotVector();
  // Without interior knots there is nothing to compare, and the array stays null: callers must
  // test it before reading.
  if (!knots || knots->GetNumberOfKnots() == 2) return;
  const int k = knots->GetNumberOfKnots();
  const int degree = knots->GetDegree();
  continuities = new int[k];
  // Degree 5 with multiplicity 3 gives continuity 2. Knot numbers in the vector start at 1, the
  // array at 0.
  for (int j = 0; j < k; ++j) continuities[j] = degree - knots->GetKnotMultiplicity(j + 1);
  const double alpha = angle * QelPI / 180.0;
  const double gap = 1000.0 * delta;
  for (int j = 1; j + 1 < k; ++j) {
    const double t = knots->GetKnotValue(j + 1);
    if (continuities[j] == 0 && SidesAgree(*curve, t, h, 1, alpha, gap)) continuities[j] = 1;
    // This reads the value the line above may just have raised, so one knot can go from 0 to 2,
    // but the second derivative is not tried unless the first agrees.
    if (continuities[j] == 1 && SidesAgree(*curve, t, h, 2, alpha, gap)) continuities[j] = 2;
  }
}

void CheckParamContinuity(QelGeoFactory* factory, const QelCurve* curve, double h, double angle,
                          int& count, int*& continuities) {
  continuities = nullptr;
  count = 2;
  QelNurbsCurve* nurbs = nullptr;
  {
    // The inner block destroys the fitter before the curve it produced is checked and, if it is a
    // new one, removed from the factory.
    const std::unique_ptr<QelCrvFittingToNurbsCrv> fitter(
        QelCreateCrvFittingToNurbsCrv(factory, nullptr, curve, curve->GetLimits(),
                                      factory->GetResolution(0), 0, QelSkillAdvanced));
    fitter->Set3DOutput();
    fitter->Run();
    nurbs = fitter->GetNurbsCurve();
  }
  try {
    CheckParamContOfNurbsCrv(factory->GetTolerance()->GetZeroLength(), nurbs, h, angle, count,
                             continuities);
  } catch (...) {
    if (nurbs != curve) factory->Remove(nurbs);
    throw;
  }
  // The fitter hands a NURBS input back as it is: that curve is the caller's.
  if (nurbs != curve) factory->Remove(nurbs);
}

}  // namespace galvorn
