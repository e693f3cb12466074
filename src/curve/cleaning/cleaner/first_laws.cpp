/*
 * Sizes the interval of each side of a connection, builds the quintic laws that carry the changes
 * there, and applies a law to a NURBS curve by moving its poles. The interval methods set a side's
 * bound, and ComputeDeformationLaw confines the change to the part between it and the connection
 * when _Priority is 0. JointLaws optimises both sides together, in at most six passes that move
 * the bounds. In 2D it hands the 3D laws to LawsIn2D, which rebuilds them in (u, v).
 * ComputeNewCurveFromLaw matches the degrees and knots of curve and law, then adds pole to pole.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "curve/cleaning/cleaner/first_cleaner.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/hybrid_curves.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/analysis/quintic_interpolation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "galvorn/platform/numerics/matrix/dense_matrix.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/spline/multiform.h"

namespace galvorn {

// ---- Intervals ----

QelMathVector QelCCVCleanerV2Cx2::NearerGap(const QelCurve* curve, const QelMathPoint& target,
                                            const QelMathVector& gap) {
  // The gap across the tangent is the starting value, and ShortenGapToCurve changes it in place.
  // The interval methods ask for this only when the target lies back over the curve, where the
  // curve itself may pass nearer than its end tangent suggests.
  QelMathVector nearer = gap;
  try {
    ShortenGapToCurve(curve, target, nearer);
  } catch (const QelError&) {
    QelVyrOutput::GetOut() << " QelCCVCleanerV2Cx2::ComputeIntervalForFirstCrv " << std::endl
                           << "    ==>  Erreur dans le calcul de la distance min " << std::endl;
    // Here the failure reaches the caller of the run.
    QelVyrRaiseNull();
  }
  return nearer;
}

// Sets the interval before the end of the first curve in which the law may act: bound is where the
// change starts, while halfBound and minimalBound are the marks that JointLaws later compares a
// retried bound with. With _Priority 0 the first derivative at the end must not be zero, since the
// tangent is found by dividing by its norm.
void QelCCVCleanerV2Cx2::ComputeIntervalForFirstCrv(double tol, int i, const QelCurve* curve,
                                                    QelCCVCleanerV2Cx2Side& side,
                                                    const QelCrvLimits& limits) {
  const QelMassProperties1D mass(_Configuration.GetSoftwareConfiguration(), curve);
  const auto paramAt = [&](double length) {
    return mass.GetParamFromLength(limits.GetLow(), length).GetParam();
  };
  // Taken before MoveTo2D, which overwrites side.first with the derivative in (u, v); the width
  // limits below use the speed the side came in with.
  const double speed = side.first.Norm();
  if (_2DRepresentationToImprove && _LocalOptimization == 0) {
    MoveTo2D(curve, side.end, side);
    if (_Priority == 0 && curve->IsATypeOf(QelPCurveType)) {
      // The tolerance is converted on the last quarter of the length, next to the connection: a
      // curve of length 20 is read from 15 on.
      const QelCrvLimits quarter(curve->CreateParam(paramAt(side.length - side.length / 4)),
                                 curve->CreateParam(side.end));
      tol = Compute2DToleranceFrom3D(static_cast<const QelPCurve*>(curve), quarter, tol);
    }
  }
  const double span = side.end - side.start;
  if (_Priority != 0) {
    side.bound = side.third;
    side.halfBound = side.minimalBound = side.end;
    return;
  }
  const QelMathVector tangent = side.first / side.first.Norm();
  const QelMathVector shift = side.targetPoint - side.point;
  // The gap is split along and across the end tangent, and the interval is sized for the part
  // across. A negative `along` puts the target behind the end, back over the curve.
  const double along = shift.Dot(tangent);
  QelMathVector normal = shift - tangent * along;
  if (along < 0) {
    normal = NearerGap(curve, side.targetPoint, normal);
  }
  // The tolerance must leave room for the gap itself. With tol = 0.01, a gap of 0.002 gives
  // max(0.01, 0.0035) and keeps 0.01, while a gap of 0.02 gives 0.0215.
  tol = std::max(tol, 0.15 * tol + normal.Norm());
  int code = 0;
  if (_LevelContToImprove == 2) {
    // Beside a fixed curve 2, the closing connection included, the curvature is imposed here.
    code = _LocalOptimization == 0 || IsFixed(i, false) ? 3 : 1;
  } else if (_LevelContToImprove == 1) {
    code = 1;
  }
  const QelMathVector zero;
  double h = 0;
  int status = 0;
  ComputeIntervalLength(zero, zero, zero, normal, side.targetFirst - side.first,
                        side.targetSecond - side.second, 3, code, &tol, h, status);
  if (status == kIntervalFree) {
    side.bound = side.end - span / 2;
    side.halfBound = side.bound;
    side.minimalBound = side.end;
    return;
  }
  // The smallest of four parameter widths: 0.006 of the span, what the last 0.006 of the length
  // covers, what the last 3 units of length cover (or half the length if shorter), and 0.006 of
  // the length at the end speed. A curve of length 100 on 0 to 1 at even speed gives 0.006, 0.006,
  // 0.03 and 0.006, so 0.006.
  const double widest = std::min({0.006 * span, side.end - paramAt((1 - 0.006) * side.length),
                                  side.end - paramAt(side.length - std::min(3.0, side.length / 2)),
                                  speed > 0 ? 0.006 * side.length / speed : 0.006 * span});
  // `widest` acts as the floor of the width, and half the span as the cap on h. With span 1 and
  // widest 0.006, h = 0.8 gives 0.5, h = 0.1 stays, and h = 0.001 is raised to 0.006.
  const double width =
      status == kIntervalTooLong ? widest : std::max(widest, std::min(h, span / 2));
  side.bound = side.end - width;
  side.halfBound = status == kIntervalTooLong ? side.end : side.end - span / 2;
  side.minimalBound = side.end - widest;
}

// Mirror of the first curve's method: the connection is at side.start and the interval opens
// forwards from it. A target over the curve now shows as a positive `along`, and the two ends
// passed to ComputeIntervalLength change places, the connection first.
void QelCCVCleanerV2Cx2::ComputeIntervalForSecondCrv(double tol, int i, const QelCurve* curve,
                                                     QelCCVCleanerV2Cx2Side& side,
                                                     const QelCrvLimits& limits) {
  const QelMassProperties1D mass(_Configuration.GetSoftwareConfiguration(), curve);
  const auto paramAt = [&](double length) {
    return mass.GetParamFromLength(limits.GetLow(), length).GetParam();
  };
  const double speed = side.first.Norm();
  if (_2DRepresentationToImprove && _LocalOptimization == 0) {
    MoveTo2D(curve, side.start, side);
    if (_Priority == 0 && curve->IsATypeOf(QelPCurveType)) {
      const QelCrvLimits quarter(curve->CreateParam(side.start),
                                 curve->CreateParam(paramAt(side.length / 4)));
      tol = Compute2DToleranceFrom3D(static_cast<const QelPCurve*>(curve), quarter, tol);
    }
  }
  const double span = side.end - side.start;
  if (_Priority != 0) {
    side.bound = side.third;
    side.halfBound = side.minimalBound = side.start;
    return;
  }
  const QelMathVector tangent = side.first / side.first.Norm();
  const QelMathVector shift = side.targetPoint - side.point;
  const double along = shift.Dot(tangent);
  QelMathVector normal = shift - tangent * along;
  if (along > 0) {
    normal = NearerGap(curve, side.targetPoint, normal);
  }
  tol = std::max(tol, 0.15 * tol + normal.Norm());
  int code = 0;
  if (_LevelContToImprove == 2) {
    code = _LocalOptimization == 0 || IsFixed(i, true) ? 3 : 1;
  } else if (_LevelContToImprove == 1) {
    code = 1;
  }
  const QelMathVector zero;
  double h = 0;
  int status = 0;
  ComputeIntervalLength(normal, side.targetFirst - side.first, side.targetSecond - side.second,
                        zero, zero, zero, code, 3, &tol, h, status);
  if (status == kIntervalFree) {
    side.bound = side.start + span / 2;
    side.halfBound = side.bound;
    side.minimalBound = side.start;
    return;
  }
  const double widest = std::min({0.006 * span, paramAt(0.006 * side.length) - side.start,
                                  paramAt(std::min(3.0, side.length / 2)) - side.start,
                                  speed > 0 ? 0.006 * side.length / speed : 0.006 * span});
  const double width =
      status == kIntervalTooLong ? widest : std::max(widest, std::min(h, span / 2));
  side.bound = side.start + width;
  side.halfBound = side.start + span / 2;
  side.minimalBound = side.start + widest;
}

// ---- One law ----

void QelCCVCleanerV2Cx2::ComputeDeformationLaw(int k, bool in3D, bool isFirst,
                                               const QelCCVCleanerV2Cx2Side& side,
                                               const QelMathVector& targetSecond,
                                               QelMathNurbsMultiForm*& law, bool noMeasure) {
  if (!_CCVToClean || !_Factory) {
    QelVyrnull();
    return;
  }
  const bool forced = _CurrentDim == 2 && in3D;
  const int dim = forced ? 3 : _CurrentDim;
  // In 2D the end values and targets are those in (u, v, 0) that the interval put in place.
  const QelMathVector value = side.targetPoint - side.point;
  QelMathVector slope = side.targetFirst - side.first;
  QelMathVector curvature = targetSecond - side.second;
  const bool tangent = _LevelContToImprove == 1 || _LevelContToImprove == 2;
  if (!tangent) slope = QelMathVector();
  int code = QelImposeFirstDerivative;
  if (_LevelContToImprove == 2) {
    code = QelImposeBothDerivatives;
  } else if (_Priority == 0 && !_InJointOptimisation) {
    // The quartic Hermite arc that the interval budgets: -(12 v + 6 d h) / h^2.
    const double h = side.bound - (isFirst ? side.end : side.start);
    curvature = (value * 12 + slope * (6 * h)) * (-1 / (h * h));
    code = QelImposeBothDerivatives;
  } else {
    curvature = QelMathVector();
  }
  // Stations in ascending order. With a bound, the arc away from the connection has zero value and
  // derivatives at both its ends, so the law is zero there and that part of the curve does not
  // move.
  std::vector<double> stations = {side.start};
  if (_Priority == 0) stations.push_back(side.bound);
  stations.push_back(side.end);
  const int count = static_cast<int>(stations.size());
  const int connection = isFirst ? count - 1 : 0;
  QelMathSetOfPointsND values(dim, count), firsts(dim, count), seconds(dim, count);
  std::vector<int> codes(count, QelImposeBothDerivatives);
  double v[3], d1[3], d2[3];
  const double zero[3] = {0, 0, 0};
  value.GetCoord(v);
  slope.GetCoord(d1);
  curvature.GetCoord(d2);
  for (int s = 0; s < count; ++s) {
    const bool here = s == connection;
    values.AddPoint(here ? v : zero);
    firsts.AddPoint(here ? d1 : zero);
    seconds.AddPoint(here ? d2 : zero);
    if (here) codes[s] = code;
  }
  std::unique_ptr<QelQuinticInterpolation> interpolation(
      _LocalOptimization == 0
          ? OldDeprecatedCreateCrvQuinticInterpolation(_Factory, &values, stations.data(), &firsts,
                                                       &seconds, codes.data(), QelSkillBasic)
          : QelCreateCrvQuinticInterpolation(_Factory, nullptr, &values, stations.data(), &firsts,
                                             &seconds, codes.data(), QelSkillBasic));
  if (!interpolation) QelFatalError("AssertionFailed:0 != MyInterpol");
  interpolation->Run();
  // The law passed in is replaced, so it must be null or owned by the caller; after the call the
  // pointer holds the new one.
  delete law;
  law = interpolation->GetMultiForm();
  if (!law) QelFatalError("AssertionFailed:0 != oDeformLaw");
  if (noMeasure) return;
  MeasureLaw(k, dim, isFirst, side, stations, *law);
}

// The largest deformation that a law makes on the interval that carries it, sampled, with the
// input's point and the working curve's moved point where it is reached.
void QelCCVCleanerV2Cx2::MeasureLaw(int k, int dim, bool isFirst,
                                    const QelCCVCleanerV2Cx2Side& side,
                                    const std::vector<double>& stations,
                                    const QelMathNurbsMultiForm& law) {
  const QelCurve* reference = _CCVToClean->GetCurve(k);
  if (!reference) QelFatalError("AssertionFailed:0 != Curve");
  const double low = _Priority == 0 && isFirst ? side.bound : side.start;
  const double high = _Priority == 0 && !isFirst ? side.bound : side.end;
  const double width = high - low;
  // At least 50 samples, and otherwise 200 times the interval's share of the curve: a share of 0.5
  // gives 100, one of 0.1 gives 20 and is raised to 50.
  const int samples =
      std::max(50, static_cast<int>(200 * width / (stations.back() - stations.front())));
  const QelCrvLimits limits = _CCVToClean->GetCurveLimits(k);
  const bool reversed = _CCVToClean->GetOrientation(k) == -1;
  double largest = 0, at = low;
  QelMathVector largestShift;
  const QelPCurve* pcurve = dim == 2 && reference->IsATypeOf(QelPCurveType)
                                ? static_cast<const QelPCurve*>(reference)
                                : nullptr;
  if (dim == 2 && (!pcurve || !pcurve->GetSupport())) QelFatalError("AssertionFailed:0 != MySurf");
  for (int m = 0; m < samples; ++m) {
    const double t = low + m * width / (samples - 1);
    const QelMathPoint shift = law.EvalPoint(t);
    QelMathVector displacement(shift);
    if (pcurve) {
      // The input curve may run against the chain. Its parameter is then mirrored within its
      // limits: on 2 to 5, t = 3 reads the input at 4.
      const double on = reversed ? limits.GetLowValue() + limits.GetHighValue() - t : t;
      const QelSurParam uv = pcurve->EvalSurParam(pcurve->CreateParam(on));
      const QelSurface* support = pcurve->GetSupport();
      // The law of a p-curve is a shift in (u, v), whose size says nothing about lengths in space,
      // so both points are taken on the support and subtracted.
      displacement = support->EvalPoint(
                         support->CreateParam(uv.GetU() + shift.GetX(), uv.GetV() + shift.GetY())) -
                     support->EvalPoint(uv);
    }
    if (displacement.Norm() > largest) {
      largest = displacement.Norm();
      at = t;
      largestShift = displacement;
    }
  }
  // With another priority the law's own size is left out of the recorded deformation, but the
  // point pair is still stored.
  if (_Priority != 0) largest = 0;
  _Deformations[k] = std::max(_Deformations[k], largest + _ApproxDeviations[k]);
  const double on = reversed ? limits.GetLowValue() + limits.GetHighValue() - at : at;
  const QelCurve* working = _CleanedCCV->GetCurve(k);
  // Each call appends one entry to both lists; JointLaws counts on this when it takes back the two
  // laws of a rejected pass.
  _FirstPoints.push_back(reference->EvalPoint(reference->CreateParam(on)));
  _SecondPoints.push_back(working->EvalPoint(working->CreateParam(at)) + largestShift);
}

// ---- The rebuilt curve ----

void QelCCVCleanerV2Cx2::HomogenizeKnotVectors(QelCurve*& curve, int k,
                                               QelMathNurbsMultiForm& law) {
  if (!_Factory) {
    QelVyrnull();
    return;
  }
  if (!law.GetKnotVector()) QelFatalError("AssertionFailed:0 != KVLaw");
  if (!curve->GetKnotVector()) QelFatalError("AssertionFailed:0 != KVOrig");
  QelSoftwareConfiguration* configuration = _Configuration.GetSoftwareConfiguration();
  const QelSurface* support = curve->IsATypeOf(QelPCurveType)
                                  ? static_cast<const QelPCurve*>(curve)->GetSupport()
                                  : nullptr;
  // Rebuilds curve k from a multiform of it, changed in place by `change`.
  const auto rebuild = [&](auto change) {
    QelMathNurbsMultiForm multiForm(configuration, curve, nullptr, _Tolerance);
    change(multiForm);
    QelCurve* rebuilt = support ? static_cast<QelCurve*>(multiForm.ConvertToPNurbs(
                                      _Factory, const_cast<QelSurface*>(support)))
                                : multiForm.ConvertToNurbsCurve(_Factory);
    // The curve being replaced is removed only if the flag marks it as new; the flag then covers
    // the next one. `curve` is the caller's pointer, so the caller ends up with the last curve
    // built.
    if (_NewCurveFlags[k]) _Factory->Remove(curve, 0);
    _NewCurveFlags[k] = 1;
    curve = rebuilt;
  };
  // The lower degree is raised to the higher one. A curve of degree 3 against a law of degree 5
  // gives gap = -2 and a rebuilt curve of degree 5; a curve of degree 7 raises the law by 2.
  const int gap = curve->GetKnotVector()->GetDegree() - law.GetDegree();
  if (gap < 0) rebuild([&](QelMathNurbsMultiForm& m) { m.IncreaseDegree(-gap); });
  if (gap > 0) law.IncreaseDegree(gap);

  const QelKnotVector* own = curve->GetKnotVector();
  const QelKnotVector* laws = law.GetKnotVector();
  if (own->GetFirstKnot() != laws->GetFirstKnot() || own->GetLastKnot() != laws->GetLastKnot()) {
    // A law that reaches outside the curve by more than the tolerance ends the work here, with the
    // degrees matched but the knots as they were.
    if (own->GetFirstKnot() - laws->GetFirstKnot() > QelFunctionEpsg ||
        laws->GetLastKnot() - own->GetLastKnot() > QelFunctionEpsg) {
      return;
    }
    // An end that agrees within the tolerance keeps the curve's own knot; an end where the law
    // starts later or stops earlier is cut to the law.
    const double a = std::abs(own->GetFirstKnot() - laws->GetFirstKnot()) <= QelFunctionEpsg
                         ? own->GetFirstKnot()
                         : laws->GetFirstKnot();
    const double b = std::abs(own->GetLastKnot() - laws->GetLastKnot()) <= QelFunctionEpsg
                         ? own->GetLastKnot()
                         : laws->GetLastKnot();
    rebuild([&](QelMathNurbsMultiForm& m) { m.ActiveSplit(a, b, 0); });
    if (!curve->GetKnotVector()) QelFatalError("AssertionFailed:0 != KVOrig");
  }
  // Each takes the other's inner knots, with the multiplicity that keeps the other's continuity.
  const auto collect = [](const QelKnotVector& from, const QelKnotVector& into, int degree,
                          std::vector<double>& knots, std::vector<int>& multiplicities) {
    const double first = into.GetFirstKnot(), last = into.GetLastKnot();
    const double ea = std::max(QelFunctionEpsg * std::abs(first), QelFunctionEpsg);
    const double eb = std::max(QelFunctionEpsg * std::abs(last), QelFunctionEpsg);
    for (int r = 1; r <= from.GetNumberOfKnots(); ++r) {
      const double x = from.GetKnotValue(r);
      if (x >= last - eb) break;
      if (x < first + ea) continue;
      // For degree 5 and a knot of multiplicity 3 the deficit is 2, so 5 - 2 = 3 is inserted into
      // a partner of degree 5.
      const int deficit = from.GetDegree() - from.GetKnotMultiplicity(r);
      knots.push_back(x);
      multiplicities.push_back(degree - deficit);
    }
  };
  std::vector<double> intoLaw, intoCurve;
  std::vector<int> lawMultiplicities, curveMultiplicities;
  // Both lists are gathered before either insertion, so that neither picks up knots just copied
  // from the other.
  collect(*curve->GetKnotVector(), *law.GetKnotVector(), law.GetDegree(), intoLaw,
          lawMultiplicities);
  if (law.GetKnotVector()->GetNumberOfKnots() > 2) {
    collect(*law.GetKnotVector(), *curve->GetKnotVector(), curve->GetKnotVector()->GetDegree(),
            intoCurve, curveMultiplicities);
  }
  if (!intoLaw.empty()) {
    law.MultipleKnotInsertion(intoLaw.data(), lawMultiplicities.data(),
                              static_cast<int>(intoLaw.size()), 0);
  }
  if (!intoCurve.empty()) {
    rebuild([&](QelMathNurbsMultiForm& m) {
      m.MultipleKnotInsertion(intoCurve.data(), curveMultiplicities.data(),
                              static_cast<int>(intoCurve.size()), 0);
    });
  }
}

// result stays null when the curve is neither a NURBS curve nor a PNurbs, when there is no law, or
// when the pole counts do not agree. `curve` itself is not replaced.
void QelCCVCleanerV2Cx2::ComputeNewCurveFromLaw(QelCurve*& curve, int k, QelMathNurbsMultiForm* law,
                                                QelCurve*& result) {
  result = nullptr;
  if (!_Factory || !curve) {
    QelVyrnull();
    return;
  }
  const bool isPCurve = curve->IsATypeOf(QelPNurbsType);
  if ((!curve->IsATypeOf(QelNurbsCurveType) && !isPCurve) || !law) return;
  // The curve is rebuilt on temporary curves: the chain's curve is replaced only at the end.
  HomogenizeOnCopy(curve, k, *law, result);
}

void QelCCVCleanerV2Cx2::HomogenizeOnCopy(QelCurve* curve, int k, QelMathNurbsMultiForm& law,
                                          QelCurve*& result) {
  // A private flag lets the homogenisation remove the intermediate curves, and never the
  // chain's own curve.
  const int flag = _NewCurveFlags[k];
  _NewCurveFlags[k] = 0;
  QelCurve* working = curve;
  HomogenizeKnotVectors(working, k, law);
  const bool intermediate = working != curve;
  // The rebuilds leave 1 in the flag, which describes a temporary curve; the chain still holds its
  // own, so the former value returns.
  _NewCurveFlags[k] = flag;
  if (!working->GetKnotVector()) QelFatalError("AssertionFailed:0 != KV");
  if (!law.GetKnotVector()) QelFatalError("AssertionFailed:0 != KVLaw");
  const bool isPCurve = working->IsATypeOf(QelPNurbsType);
  QelMathNurbsMultiForm reference(_Configuration.GetSoftwareConfiguration(), working, nullptr,
                                  _Tolerance);
  const int count = law.GetNumberOfCPs();
  // With the same degree and knots both have the same basis functions, so adding pole to pole adds
  // the displacement to the curve at each parameter. Differing counts show that the match failed:
  // a message is written and result stays null.
  if (reference.GetNumberOfCPs() != count) {
    QelVyrOutput::GetOut() << " PB a la construction d'une courbe nettoyee " << std::endl;
  } else {
    // The weights of a rational curve are dropped: its poles take the displacement.
    const QelMathPoint* poles = reference.GetControlPoints();
    const QelMathPoint* shifts = law.GetControlPoints();
    if (!isPCurve) {
      std::vector<QelMathPoint> moved(count);
      for (int p = 0; p < count; ++p) moved[p] = poles[p] + QelMathVector(shifts[p]);
      result = _Factory->CreateNurbsCurve(*law.GetKnotVector(), false, moved, nullptr, 0);
    } else {
      std::vector<double> moved(2 * static_cast<std::size_t>(count));
      for (int p = 0; p < count; ++p) {
        moved[2 * p] = poles[p].GetX() + shifts[p].GetX();
        moved[2 * p + 1] = poles[p].GetY() + shifts[p].GetY();
      }
      result = _Factory->CreatePNurbs(*law.GetKnotVector(), false, moved.data(), nullptr,
                                      static_cast<const QelPCurve*>(working)->GetSupport(), 0);
    }
  }
  // Removed last, since the support of a p-curve is read from it above.
  if (intermediate) _Factory->Remove(working, 0);
}

// ---- The joint laws ----

void QelCCVCleanerV2Cx2::JointLaws(int i, int j, QelCCVCleanerV2Cx2Side& one,
                                   QelCCVCleanerV2Cx2Side& two, QelMathNurbsMultiForm*& law1,
                                   QelMathNurbsMultiForm*& law2) {
  // Splits the second derivative along and across the first: with first = (2, 0, 0) and second =
  // (3, 4, 0) the tangential part is (3, 0, 0) and the normal part (0, 4, 0). The first derivative
  // must not be zero.
  const auto split = [](const QelMathVector& first, const QelMathVector& second,
                        QelMathVector& normal, QelMathVector& tangential) {
    const QelMathVector t = first / first.Norm();
    tangential = t * second.Dot(t);
    normal = second - tangential;
  };
  QelMathVector normal1, tangential1, normal2, tangential2;
  split(one.targetFirst, one.targetSecond, normal1, tangential1);
  split(two.targetFirst, two.targetSecond, normal2, tangential2);
  const bool in2D = _2DRepresentationToImprove;
  // Clears the flag on each way out, exceptions included; left set, it would keep
  // ComputeDeformationLaw from choosing its quartic arc in later calls.
  struct JointScope {
    bool& flag;
    ~JointScope() { flag = false; }
  } scope{_InJointOptimisation};
  _InJointOptimisation = true;
  // Mode 1 leaves the 3D laws unmeasured, because LawsIn2D measures the final ones; mode 2, set
  // below, measures even when the common point moved too far.
  int mode = in2D ? 1 : 0;
  // The part of the approximation tolerance not yet spent, plus the deformation tolerance: 0.01
  // with 0.004 spent, and 0.02, give 0.026. An overspent part counts as zero.
  double tol1 = std::max(0.0, _TolApprox - _ApproxDeviations[i]) + _TolDeform;
  double tol2 = std::max(0.0, _TolApprox - _ApproxDeviations[j]) + _TolDeform;
  const QelCrvLimits limits1 = _CleanedCCV->GetCurveLimits(i);
  const QelCrvLimits limits2 = _CleanedCCV->GetCurveLimits(j);
  int rc = 0;
  // At most six passes, k = 0 to 5. `before` keeps the pass number, since a branch below sets k to
  // 5 to stop.
  for (int k = 0;; ++k) {
    const int before = k;
    rc = ComputeJointDeformationLaws(i, one, normal1, tangential1, two, normal2, tangential2, law1,
                                     law2, mode);
    // 2 means that the common point moved past the budget, 3 that a law deforms more than it. The
    // tolerance is halved and the interval computed afresh on a copy, so that of the side only its
    // bound changes here.
    if (rc == 2 || rc == 3) {
      tol1 /= 2;
      QelCCVCleanerV2Cx2Side retry = one;
      ComputeIntervalForFirstCrv(tol1, i, _CleanedCCV->GetCurve(i), retry, limits1);
      // A retried bound nearer the connection is taken as it is. Otherwise the bound goes halfway
      // to minimalBound, as from 0.5 to 0.747 when that is 0.994. If the retried bound already is
      // minimalBound, and not halfBound, there is nothing left to narrow and the loop ends.
      if (std::abs(retry.bound - one.bound) <= QelFunctionEpsg || retry.bound < one.bound) {
        if (std::abs(retry.bound - retry.halfBound) <= QelFunctionEpsg ||
            std::abs(retry.bound - retry.minimalBound) > QelFunctionEpsg) {
          one.bound = (retry.minimalBound + one.bound) / 2;
        } else {
          k = 5;
        }
      } else {
        one.bound = retry.bound;
      }
      tol2 /= 2;
      retry = two;
      ComputeIntervalForSecondCrv(tol2, i, _CleanedCCV->GetCurve(j), retry, limits2);
      // The second curve's bound lies after its start, so narrowing means a smaller value and the
      // comparison turns round.
      if (std::abs(retry.bound - two.bound) <= QelFunctionEpsg || retry.bound > two.bound) {
        if (std::abs(retry.bound - retry.halfBound) <= QelFunctionEpsg ||
            std::abs(retry.bound - retry.minimalBound) > QelFunctionEpsg) {
          two.bound = (retry.minimalBound + two.bound) / 2;
        } else {
          k = 5;
        }
      } else {
        two.bound = retry.bound;
      }
    } else if (rc != 0) {
      // No joint solution could be computed: each side gets its own law to its current targets,
      // unmeasured, and the loop ends.
      ComputeDeformationLaw(i, true, true, one, one.targetSecond, law1, true);
      ComputeDeformationLaw(j, true, false, two, two.targetSecond, law2, true);
      rc = 0;
    }
    if (!in2D) {
      // At k = 4 the coming pass is the last one, and its laws are measured even if the point
      // still moves too far.
      if (k + 1 >= 5 && rc == 2) {
        mode = 2;
      } else if (rc == 3 && _FirstPoints.size() >= 2) {
        // A pass that ends with 3 has measured both laws, one entry each, so two entries are taken
        // back.
        _FirstPoints.resize(_FirstPoints.size() - 2);
        _SecondPoints.resize(_SecondPoints.size() - 2);
      }
    }
    if (!(before < 5 && k < 5 && (rc == 2 || rc == 3))) break;
  }
  // In 2D the 3D laws are only a step on the way. If they cannot be carried over, both are freed
  // and the caller gets null laws.
  if (in2D && !LawsIn2D(i, j, one, two, law1, law2)) {
    delete law1;
    delete law2;
    law1 = law2 = nullptr;
  }
}

namespace {

/// The shorter curve's interval, carried over in arc length, fixes the other one's bound.
void MatchIntervalLengths(QelCCVCleanerV2Cx2Side& one, QelCCVCleanerV2Cx2Side& two) {
  // Parameter widths are turned into lengths by the mean speed, length / span. With both curves on
  // 0 to 1, lengths 20 and 10, and two.bound = 0.2, the second interval is 2 long, so the first
  // gets a width of 0.1 and one.bound = 0.9.
  if (two.length <= one.length) {
    one.bound = one.end - (two.length / (two.end - two.start)) * (two.bound - two.start) *
                              ((one.end - one.start) / one.length);
  } else {
    two.bound = two.start + (one.length / (one.end - one.start)) * (one.end - one.bound) *
                                ((two.end - two.start) / two.length);
  }
}

/// The third derivative along e of one arc of a law.
std::unique_ptr<QelMathPolynomX> ThirdDerivativeAlong(const QelMathNurbsMultiForm& law, int arc,
                                                      const QelMathVector& e) {
  QelMathPolynomX *x = nullptr, *y = nullptr, *z = nullptr, *w = nullptr;
  law.GetEquations(arc, 0, &x, &y, &z, &w);
  std::unique_ptr<QelMathPolynomX> px(x), py(y), pz(z), pw(w);
  std::unique_ptr<QelMathPolynomX> along(
      Combination(px.get(), py.get(), pz.get(), e.GetX(), e.GetY(), e.GetZ()));
  if (!along) {
    QelVyrOutput::GetOut() << "QelCCVCleanerV2Cx2 FunctionToPolynom : incorrect type " << std::endl;
    return nullptr;
  }
  return std::unique_ptr<QelMathPolynomX>(ThirdDeriv(along.get()));
}

}  // namespace

// A law of curve k from the end values of `side` to these targets, in 3D, unmeasured.
std::unique_ptr<QelMathNurbsMultiForm> QelCCVCleanerV2Cx2::JointLawTo(
    int k, bool isFirst, const QelCCVCleanerV2Cx2Side& side, const QelMathPoint& p,
    const QelMathVector& d, const QelMathVector& s) {
  // The trial targets go into a copy, so the side keeps its own.
  QelCCVCleanerV2Cx2Side moved = side;
  moved.targetPoint = p;
  moved.targetFirst = d;
  QelMathNurbsMultiForm* law = nullptr;
  ComputeDeformationLaw(k, true, isFirst, moved, s, law, true);
  return std::unique_ptr<QelMathNurbsMultiForm>(law);
}

// Adds the share of one side (the first of the connection or the second) of the normal equations
// along e: the integrals, weighted by the width^5 of its interval, of the products of the third
// derivatives of the laws of unit changes along e (m), and of those with its base law's (g), over
// the arc next to the connection. False when a law or a polynomial cannot be made.
bool QelCCVCleanerV2Cx2::AddJointSide(int k, bool isFirst, const QelCCVCleanerV2Cx2Side& side,
                                      const QelMathVector& normal, double speed, double width,
                                      const QelMathVector& e, QelMathMxNMatrix& m, double g[3]) {
  // Arcs count from 1. A first curve with a bound has the arcs start to bound and bound to end,
  // and the second of them touches the connection; in the other cases it is arc 1.
  const int arc = isFirst && _Priority == 0 ? 2 : 1;
  std::unique_ptr<QelMathNurbsMultiForm> base =
      JointLawTo(k, isFirst, side, side.targetPoint, side.targetFirst, normal);
  if (!base || arc > base->GetKnotVector()->GetNumberOfArcs()) return false;
  std::unique_ptr<QelMathPolynomX> phi = ThirdDerivativeAlong(*base, arc, e);
  if (!phi) return false;
  std::unique_ptr<QelMathPolynomX> beta[3];
  for (int v = 0; v < 3; ++v) {
    // A unit change along e of the position, the first or the second derivative.
    const QelMathPoint p = v == 0 ? side.point + e : side.point;
    const QelMathVector d = v == 1 ? side.first + e : side.first;
    const QelMathVector s = v == 2 ? side.second + e : side.second;
    std::unique_ptr<QelMathNurbsMultiForm> unit = JointLawTo(k, isFirst, side, p, d, s);
    if (!unit) return false;
    beta[v] = ThirdDerivativeAlong(*unit, arc, e);
    if (!beta[v]) return false;
    std::vector<double> scaled(beta[v]->GetCoefficients(),
                               beta[v]->GetCoefficients() + beta[v]->GetDegree() + 1);
    // A first derivative scales with the speed and a second with its square. Scaling here lets one
    // set of unknowns serve both curves, however they are parametrised;
    // ComputeJointDeformationLaws multiplies its solution by the same powers.
    for (double& coefficient : scaled) coefficient *= std::pow(speed, v);
    beta[v]->SetCoefficients(beta[v]->GetDegree(), scaled.data());
  }
  // For a position change over width h the third derivative goes as 1 / h^3, so the integral of
  // its square goes as h / h^6 = 1 / h^5. The weight cancels that, and a narrow interval does not
  // outweigh a wide one.
  const double weight = std::pow(width, 5);
  for (int v = 0; v < 3; ++v) {
    std::unique_ptr<QelMathPolynomX> product(Product(phi.get(), beta[v].get()));
    g[v] += weight * product->Integrate(0, width);
    // The matrix is symmetric: the lower half is summed and copied across. m and g add to what is
    // there, so the two sides of the connection can share them.
    for (int l = 0; l <= v; ++l) {
      std::unique_ptr<QelMathPolynomX> square(Product(beta[v].get(), beta[l].get()));
      const double value = m.GetCoef(v, l) + weight * square->Integrate(0, width);
      m.SetCoef(v, l, value);
      m.SetCoef(l, v, value);
    }
  }
  return true;
}

// The two laws to the optimised targets, measured unless the mode or a point shift past the budget
// says otherwise, and checked at six inner points of each interval. Answers the result so far, or
// 3 when a law deforms more than the budget.
int QelCCVCleanerV2Cx2::BuildJointLaws(int i, int j, QelCCVCleanerV2Cx2Side& one,
                                       QelCCVCleanerV2Cx2Side& two, QelMathNurbsMultiForm*& law1,
                                       QelMathNurbsMultiForm*& law2, int mode, int result) {
  const double budget = _TolDeform + _TolApprox;
  const bool measure = !(mode == 1 || (result == 2 && mode != 2));
  ComputeDeformationLaw(i, true, true, one, one.targetSecond, law1, !measure);
  ComputeDeformationLaw(j, true, false, two, two.targetSecond, law2, !measure);
  if (!law1) QelFatalError("AssertionFailed:0 != oDeformLaw1");
  if (!law2) QelFatalError("AssertionFailed:0 != oDeformLaw2");
  for (int s = 1; s <= 6 && result != 2; ++s) {
    // Inner points at sevenths, ends excluded: from a bound at 0.3 to an end at 1 they are 0.4,
    // 0.5 and so on up to 0.9.
    const double t1 = one.bound + s * (one.end - one.bound) / 7;
    const double t2 = two.start + s * (two.bound - two.start) / 7;
    if (QelMathVector(law1->EvalPoint(t1)).Norm() > budget ||
        QelMathVector(law2->EvalPoint(t2)).Norm() > budget) {
      result = 3;
    }
  }
  return result;
}

// Moves the common targets of both sides to a joint optimum and builds the two laws to them.
// Answers 1 when no solution can be computed, 2 when the common point moves past the budget, 3
// when a law does, and otherwise 0. The new targets are written into `one` and `two`, so a later
// pass starts from them.
int QelCCVCleanerV2Cx2::ComputeJointDeformationLaws(
    int i, QelCCVCleanerV2Cx2Side& one, const QelMathVector& normal1,
    const QelMathVector& tangential1, QelCCVCleanerV2Cx2Side& two, const QelMathVector& normal2,
    const QelMathVector& tangential2, QelMathNurbsMultiForm*& law1, QelMathNurbsMultiForm*& law2,
    int mode) {
  if (!_Factory) {
    QelVyrnull();
    return 0;
  }
  const int n = _CCVToClean->GetNumberOfCurves();
  const int j = i == n - 1 ? 0 : i + 1;
  MatchIntervalLengths(one, two);
  const double widths[2] = {one.end - one.bound, two.bound - two.start};
  const double speeds[2] = {one.targetFirst.Norm(), two.targetFirst.Norm()};
  if (speeds[0] < 1e-12 || speeds[1] < 1e-12) return 1;
  QelCCVCleanerV2Cx2Side* sides[2] = {&one, &two};
  const QelMathVector* normals[2] = {&normal1, &normal2};
  const QelMathVector* tangentials[2] = {&tangential1, &tangential2};
  const int curves[2] = {i, j};
  const QelMathPlane plane(one.targetPoint, (one.targetFirst + two.targetFirst) / 2);
  QelMathVector directions[2];
  plane.GetDirections(directions[0], directions[1]);
  const double budget = _TolDeform + _TolApprox;
  int result = 0;
  QelMathVector shiftedFirst[2] = {one.targetFirst, two.targetFirst};
  QelMathVector shiftedNormal[2] = {*normals[0], *normals[1]};
  QelMathPoint shiftedPoint = one.targetPoint;
  // In the plane normal to the mean tangent, the common point, both first derivatives and both
  // normal second derivatives move to the least third-derivative energy of the two laws.
  for (const QelMathVector& e : directions) {
    QelMathMxNMatrix m(3, 3);
    double g[3] = {0, 0, 0};
    for (int c = 0; c < 2; ++c) {
      if (!AddJointSide(curves[c], c == 0, *sides[c], *normals[c], speeds[c], widths[c], e, m, g)) {
        return 1;
      }
    }
    double c[3];
    if (!SolvePseudoInverse(m, g, 1e-6, c)) return 1;
    if ((e * c[0]).Norm() > budget) result = 2;
    // One point serves both sides, which is what keeps the curves joined after the two laws.
    shiftedPoint = shiftedPoint + e * c[0];
    for (int side = 0; side < 2; ++side) {
      shiftedFirst[side] = shiftedFirst[side] + e * (c[1] * speeds[side]);
      shiftedNormal[side] = shiftedNormal[side] + e * (c[2] * speeds[side] * speeds[side]);
    }
  }
  for (int c = 0; c < 2; ++c) {
    QelCCVCleanerV2Cx2Side& side = *sides[c];
    const QelMathVector unitTangent = shiftedFirst[c] / shiftedFirst[c].Norm();
    side.targetPoint = shiftedPoint;
    side.targetFirst = shiftedFirst[c];
    side.targetSecond =
        shiftedNormal[c] + unitTangent * tangentials[c]->Dot(sides[c]->targetFirst / speeds[c]);
  }
  return BuildJointLaws(i, j, one, two, law1, law2, mode, result);
}

// Rebuilds the two 3D laws as laws in (u, v). The 3D end values are carried to surface parameters,
// then to first and second 2D derivatives as far as the connection status and the level ask. False
// leaves the laws for the caller to free; on success the 3D ones have been deleted and replaced.
bool QelCCVCleanerV2Cx2::LawsIn2D(int i, int j, QelCCVCleanerV2Cx2Side& one,
                                  QelCCVCleanerV2Cx2Side& two, QelMathNurbsMultiForm*& law1,
                                  QelMathNurbsMultiForm*& law2) {
  const int status = _Continuities[i];
  QelMathPoint p1 = one.point, p2 = two.point;
  QelMathVector d1 = one.first, d2 = two.first, s1 = one.second, s2 = two.second;
  // What each curve reaches at the connection once its 3D law is added; without laws, or for a
  // negative status, the plain end values serve.
  if (status >= 0 && law1 && law2) {
    QelMathPoint p;
    QelMathVector a, b;
    law1->EvalAtParameter(one.end, QelCrvEvalCommand::EvalUpToSecondDerivative, &p, &a, &b);
    p1 = p1 + QelMathVector(p);
    d1 = d1 + a;
    s1 = s1 + b;
    law2->EvalAtParameter(two.start, QelCrvEvalCommand::EvalUpToSecondDerivative, &p, &a, &b);
    p2 = p2 + QelMathVector(p);
    d2 = d2 + a;
    s2 = s2 + b;
  }
  if (const int code = ComputeSurParam2DFromMathPoint3D(i, j, one.end, two.start, p1, p2, one.sigma,
                                                        two.sigma)) {
    QelVyrOutput::GetOut() << " QelCCVCleanerV2Cx2::ComputeDeformation : erreur en sortie de "
                           << "ComputeSurParam2DFromMathPoint3D, " << code << std::endl;
    return false;
  }
  const QelCurve* curve1 = _CleanedCCV->GetCurve(i);
  const QelCurve* curve2 = _CleanedCCV->GetCurve(j);
  QelPCurve* pcurve1 = const_cast<QelPCurve*>(static_cast<const QelPCurve*>(curve1));
  QelPCurve* pcurve2 = const_cast<QelPCurve*>(static_cast<const QelPCurve*>(curve2));
  // Copied only now, so that both copies carry the parameters sigma just computed.
  QelCCVCleanerV2Cx2Side flat1 = one, flat2 = two;
  To2D(curve1, one.end, flat1);
  To2D(curve2, two.start, flat2);
  if (status > 0 && (_LevelContToImprove == 1 || _LevelContToImprove == 2)) {
    QelMathVector tangential;
    QelMathVector2D first1, first2;
    if (Compute2DFirstDerivateFrom3DOne(pcurve1, one.sigma, d1, tangential, first1) != 0 ||
        Compute2DFirstDerivateFrom3DOne(pcurve2, two.sigma, d2, tangential, first2) != 0) {
      return false;
    }
    flat1.targetFirst2D = QelMathVector(first1.GetX(), first1.GetY(), 0);
    flat2.targetFirst2D = QelMathVector(first2.GetX(), first2.GetY(), 0);
  }
  if (status > 1 && _LevelContToImprove == 2) {
    // The curvature vector of the deformed first curve, which does not depend on its speed and is
    // used for both sides. With d1 = (2, 0, 0) and s1 = (1, 4, 0), d1 x s1 = (0, 0, 8), crossed
    // with d1 gives (0, 16, 0), and over 2^4 this is (0, 1, 0). The parts of s1 and s2 along the
    // tangents do depend on the parametrisation and go in separately.
    const QelMathVector k1 = d1.Cross(s1).Cross(d1) / std::pow(d1.Norm(), 4);
    QelMathVector corrected1, corrected2;
    QelMathVector2D second1, second2;
    const QelMathVector2D first1(flat1.targetFirst2D.GetX(), flat1.targetFirst2D.GetY());
    const QelMathVector2D first2(flat2.targetFirst2D.GetX(), flat2.targetFirst2D.GetY());
    if (const int code = Compute2DSecondDerivativesAtConnection(
            pcurve1, pcurve2, k1, one.sigma, d1, first1, s1.Dot(d1 / d1.Norm()), two.sigma, d2,
            first2, s2.Dot(d2 / d2.Norm()), corrected1, second1, corrected2, second2)) {
      QelVyrOutput::GetOut() << " QelCCVCleanerV2Cx2::ComputeDeformation : erreur en sortie de "
                             << "ComputeScdDer2DFromScdDer3D, " << code << std::endl;
      return false;
    }
    flat1.targetSecond2D = QelMathVector(second1.GetX(), second1.GetY(), 0);
    flat2.targetSecond2D = QelMathVector(second2.GetX(), second2.GetY(), 0);
  }
  // The end values in (u, v, 0): those of the p-curves at the connection.
  for (auto [side, curve, t] :
       {std::tuple{&flat1, curve1, one.end}, std::tuple{&flat2, curve2, two.start}}) {
    QelSurParam uv;
    QelMathVector2D first, second;
    static_cast<const QelPCurve*>(curve)->EvalUV(
        curve->CreateParam(t), QelCrvEvalCommand::EvalUpToSecondDerivative, &uv, &first, &second);
    side->point = QelMathPoint(uv.GetU(), uv.GetV(), 0);
    side->first = QelMathVector(first.GetX(), first.GetY(), 0);
    side->second = QelMathVector(second.GetX(), second.GetY(), 0);
    side->targetPoint = QelMathPoint(side->sigma.GetU(), side->sigma.GetV(), 0);
    side->targetFirst = side->targetFirst2D;
    side->targetSecond = side->targetSecond2D;
  }
  // These calls delete the 3D law passed in before they store the 2D one, so the 3D laws must not
  // be needed after this. They also do the measuring that mode 1 put off.
  ComputeDeformationLaw(i, false, true, flat1, flat1.targetSecond, law1, false);
  ComputeDeformationLaw(j, false, false, flat2, flat2.targetSecond, law2, false);
  return true;
}

}  // namespace galvorn

namespace galvorn {

// Restates a side in (u, v, 0), so that the vector code of the 3D case can be used as it is with a
// third coordinate of zero. sigma and the two 2D targets must be filled beforehand. A curve that
// is not a p-curve leaves the side unchanged.
void QelCCVCleanerV2Cx2::MoveTo2D(const QelCurve* curve, double t, QelCCVCleanerV2Cx2Side& side) {
  if (!curve || !curve->IsATypeOf(QelPCurveType)) return;
  QelSurParam uv;
  QelMathVector2D first, second;
  static_cast<const QelPCurve*>(curve)->EvalUV(
      curve->CreateParam(t), QelCrvEvalCommand::EvalUpToSecondDerivative, &uv, &first, &second);
  side.point = QelMathPoint(uv.GetU(), uv.GetV(), 0);
  side.first = QelMathVector(first.GetX(), first.GetY(), 0);
  side.second = QelMathVector(second.GetX(), second.GetY(), 0);
  side.targetPoint = QelMathPoint(side.sigma.GetU(), side.sigma.GetV(), 0);
  side.targetFirst = side.targetFirst2D;
  side.targetSecond = side.targetSecond2D;
}

}  // namespace galvorn
