/*
 * Solves the scalar equations, picks the tolerances and takes the numerical derivatives that the
 * distance laws rely on. A law picks its tolerance while it is being constructed, solves for a
 * single root to evaluate itself, and falls back on differences of its own values where the closed
 * derivative is not usable. Nothing is kept between calls: results come back through return values
 * and output arguments, or an error is thrown.
 */
#include <algorithm>
#include <cmath>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "galvorn/platform/numerics/solver/roots.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/frame/distance_laws.h"
#include "sweep/frame/law/distance_law_common.h"

namespace galvorn {

void RaiseNonEvaluableLaw(QelSourcePosition position) {
  QelGeoOpIntError error("GeoOpIntNonEvaluableLaw_ERR_3154", "QelGeometricOperators");
  error.Throw(position);
}

const QelTolerance& FactoryToleranceOf(const QelGeometry* object) {
  if (object && object->GetFactory()) return *object->GetFactory()->GetTolerance();
  return QelGetDefaultTolerance();
}

bool SolveSingleRoot(const QelMathFunctionX& f, double low, double high,
                     const QelTolerance& tolerance, bool checkExtremities,
                     const QelSoftwareConfiguration* configuration, double& root) {
  // The list receives the addresses of these attributes, so they are declared before it and must
  // live until the solve is over.
  const QelMathAttrString extremities("CheckExtremities", 1);
  const QelMathAttrTolObject toleranceAttribute(tolerance);
  const QelMathAttrScaleOption scaleOption(1, 1);
  QelMathAttrList attributes;
  if (checkExtremities) attributes.Append(&extremities);
  if (QelTolerance_IsScaleNeeded(tolerance)) {
    attributes.Append(&toleranceAttribute);
    attributes.Append(&scaleOption);
  }
  QelMathSetOfPointsND roots(1);
  SolveFunctionX(f, QelMathInterval(low, high), roots, &attributes, 0, configuration);
  // No root and several roots both count as failure, and root then keeps the caller's value.
  if (roots.GetNumberOfPoints() != 1) return false;
  root = roots.GetPoint(0)[0];
  return true;
}

const QelTolerance& ChooseLawTolerance(const QelSoftwareConfiguration* configuration,
                                       const QelCurve* curve, const QelTolerance& tolerance) {
  // The address is compared, not the value, so a caller's own tolerance that equals the default is
  // kept. The null test matters because the law constructors call this before Init rejects a null
  // curve.
  if (curve && GetVyrLevel(configuration, "") >= QelVyrVersionLevel_LawEqDistCrv_RailRoadV2 &&
      &tolerance == &QelGetDefaultTolerance()) {
    return *curve->GetTolerance();
  }
  return tolerance;
}

namespace {

/// A difference of the law's values at x + side h, x + 2 side h...: side 0 is central.
struct Difference {
  int side;
  double step;
};

/// The side and step of one derivative of the new scheme, of base step h.
Difference NewSchemeDifference(bool second, double h, double x, double length) {
  const double dS = std::fabs(x);
  const double dE = std::fabs(length - x);
  const bool behind = h <= x;
  const bool ahead = x <= length - h;
  if (behind && ahead) return {0, h};
  // The second derivative samples three steps away, so its step shrinks until the last sample
  // falls on the bound: h = 1, x = 2, length = 2.5 gives a step of 2/3 and samples at 4/3, 2/3 and
  // 0.
  if (behind) return {-1, second && 3 * h > dS ? dS / 3 : h};
  if (ahead) return {+1, second && 3 * h > dE ? dE / 3 : h};
  const double g = h / 2;
  const auto backward = [&] { return Difference{-1, second ? dS / 3 : dS / 2}; };
  const auto forward = [&] { return Difference{+1, second ? dE / 3 : dE / 2}; };
  // With no room for h on either side, half of it is tried: h = 1, x = 0.5, length = 1.2 gives a
  // central difference between 0 and 1.
  if (dS >= g && dE >= g) return {0, g};
  if (dS >= g) return backward();
  if (dE >= g) return forward();
  if (dS >= 2 * dE) return backward();
  if (dE >= 2 * dS) return forward();
  return {0, std::fmin(dS, dE)};
}

Difference OldSchemeDifference(double h, double x, double length) {
  // The start is tested first, so when both sides are too short the forward difference wins.
  if (!(h <= x)) return {+1, h};
  if (!(x <= length - h)) return {-1, h};
  return {0, h};
}

}  // namespace

void EvalDerivativesByDifferences(const QelMathFunctionX* law, double lo, double hi, bool newScheme,
                                  double x, double fx, const int& option, double* f1, double* f2) {
  if (!law) QelVyrRaiseNull();
  // Only the length of [lo, hi] is used, because x is counted from lo.
  const double length = hi - lo;
  const auto value = [law](double t) { return law->Eval(t); };
  if (option & 2) {
    const Difference d = newScheme ? NewSchemeDifference(false, QelMathh1, x, length)
                                   : OldSchemeDifference(QelMathh1, x, length);
    const double h = d.step;
    // Both forms are exact for a quadratic. For t * t at x = 1 with h = 1 and side -1: -(4 * 0 - 1
    // - 3) / 2 = 2.
    const double result =
        d.side == 0
            ? (value(x + h) - value(x - h)) / (2 * h)
            : d.side * (4 * value(x + d.side * h) - value(x + 2 * d.side * h) - 3 * fx) / (2 * h);
    if (f1) *f1 = result;
  }
  if (option & 4) {
    const Difference d = newScheme ? NewSchemeDifference(true, QelMathh2, x, length)
                                   : OldSchemeDifference(QelMathh2, x, length);
    const double h = d.step;
    const double s = d.side;
    // The side does not multiply this result, since reversing the direction leaves a second
    // derivative unchanged.
    const double result =
        d.side == 0
            ? (value(x + h) + value(x - h) - 2 * fx) / (h * h)
            : (2 * fx - 5 * value(x + s * h) + 4 * value(x + 2 * s * h) - value(x + 3 * s * h)) /
                  (h * h);
    if (f2) *f2 = result;
  }
}

}  // namespace galvorn
