/*
 * Makes two neighbouring curves of a chain meet by choosing a common target point, tangent and
 * curvature at their connection, then building a law that deforms each free curve toward that
 * target over an interval next to the connection. `ComputeDeformation` drives the steps in a fixed
 * order on one shared work record, because the tangent step on supports needs the surface
 * parameters found from the point, and the curvature step needs the target tangent. The sizing of
 * an interval reads the length operators held in `_Lengths1` and `_Lengths2`, so they are created
 * first and released on exit. Failures travel upward as nonzero codes that stop the sequence.
 */
#include <algorithm>
#include <cmath>

#include "curve/cleaning/cleaner/newer_cleaner.h"
#include "galvorn/curve/composite/compensated.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/curve_utilities.h"
#include "galvorn/curve/composite/hybrid_curves.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/vector_2d.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/spline/multiform.h"

namespace galvorn {

namespace {

/// The unit vector, or the null vector.
QelMathVector Unit(const QelMathVector& v, double norm) {
  // The caller passes the length of `v` itself, usually because it already has it; a zero length
  // gives the null vector instead of a division by zero.
  return norm > 0 ? v / norm : QelMathVector();
}

}  // namespace

// ---- The deformation at a connection ----

/// The working data of `ComputeDeformation`: the connection's inputs, the two curves, their
/// lengths and the targets they share.
struct QelCCVCleanerV2Cx6::ConnectionWork {
  // The record is filled by position from `i` to `law2b`, so the order of these fields must match
  // the initialiser in `ComputeDeformation`. The references bind to the caller's arguments, which
  // is how the laws get back to it.
  int i, j;
  // The three values are the low end, an inner value and the high end of curve 1; `a2`, `m2`, `b2`
  // are the same for curve 2. The connection is therefore at `b1` on one curve and at `a2` on the
  // other.
  double &a1, &m1, &b1;
  QelCCVCleanerV2Cx6PFS& e1;
  double &a2, &m2, &b2;
  QelCCVCleanerV2Cx6PFS& e2;
  double ratio;
  const QelGeometry* g0Target;
  const QelMathPlane* g1Plane;
  const QelMathVector* g1Tangent;
  QelMathNurbsMultiForm *&law1, *&law1b, *&law2, *&law2b;
  QelCurve* curve1 = nullptr;
  QelCurve* curve2 = nullptr;
  QelCrvLimits limits1{}, limits2{};
  double length1 = 0, length2 = 0, lengths = 0;
  // Taken from `_Continuities`: below 0 not even the points are joined, from 1 the tangents may
  // be, from 2 the curvatures may be, the last two also depending on `_LevelContToImprove`.
  int status = 0;
  // `pair` means that both curves are free under local optimisation, so their two bounds are
  // searched together rather than one by one.
  bool fixed1 = false, fixed2 = false, pair = false, in2D = false;
  QelCCVCleanerV2Cx6ConnectionTargets targets{};
  QelPCurve* pcurve1 = nullptr;
  QelPCurve* pcurve2 = nullptr;
  int flag1 = 0, flag2 = 0;
  // The ranges of admissible bounds: min and max on curve 1, then on curve 2.
  double ranges[4] = {0, 0, 0, 0};
};

/// One free curve of a connection, with the law that deforms it: curve 1 has the connection at
/// its high end (side 1), curve 2 at its low end (side 0).
struct QelCCVCleanerV2Cx6::DeformedSide {
  int k, side;
  const QelCurve* curve;
  QelPCurve* pcurve;
  // Parameters on the curve. The connection is at `high` for side 1 and at `low` for side 0;
  // `third` serves as the bound when `_Priority` is nonzero.
  double &low, &third, &high;
  QelCCVCleanerV2Cx6PFS& own;
  QelCCVCleanerV2Cx6TargetPFS& target;
  const QelSurParam& sigma;
  const QelMathVector2D& first2D;
  const QelMathVector2D& second2D;
  double length;
  const QelCrvLimits& limits;
  int& flag;
  bool withPair;
  double& minInterval;
  double& maxInterval;
  // `law` is the main law of the curve; `law3D` is filled by `DeformCurve` only in hybrid mode,
  // from the constraints in space.
  QelMathNurbsMultiForm*& law;
  QelMathNurbsMultiForm*& law3D;
  double bound = 0;
  bool boundComputed = false;  // a bound of 0 is a bound
};

// Returns 0 on success. Otherwise the code tells the step: 666 for a null input or length
// operator, 1 or 2 for the supports, 10 or 8 for the tangent, 3 or 4 for the curvature, 5 for the
// constraints of a p-curve, or whatever the joint search returns.
int QelCCVCleanerV2Cx6::ComputeDeformation(
    int i, double& a1, double& m1, double& b1, QelCCVCleanerV2Cx6PFS& e1, int j, double& a2,
    double& m2, double& b2, QelCCVCleanerV2Cx6PFS& e2, double ratio, const QelGeometry* g0Target,
    const QelMathPlane* g1Plane, const QelMathVector* g1Tangent, QelMathNurbsMultiForm*& law1,
    QelMathNurbsMultiForm*& law1b, QelMathNurbsMultiForm*& law2, QelMathNurbsMultiForm*& law2b) {
  // Every failure leaves through here once the steps have begun, so that no length operator of
  // this connection outlives the call and the code is recorded as well as returned.
  const auto fail = [&](int code) {
    _Lengths1.reset();
    _Lengths2.reset();
    QelCCVCleanerV2Cx6ReturnCode(code);
    return code;
  };
  ConnectionWork w{i,  j,     a1,       m1,      b1,        e1,   a2,    m2,   b2,
                   e2, ratio, g0Target, g1Plane, g1Tangent, law1, law1b, law2, law2b};
  w.curve1 = _CleanedCCV ? _CleanedCCV->GetCurve(i) : nullptr;
  w.curve2 = _CleanedCCV ? _CleanedCCV->GetCurve(j) : nullptr;
  if (!_CCVToClean || !_CleanedCCV || !_Factory || !w.curve1 || !w.curve2) {
    QelVyrnull();
    return fail(666);
  }
  _LeftCurve = w.curve1;
  _RightCurve = w.curve2;
  w.limits1 = _CleanedCCV->GetCurveLimits(i);
  w.limits2 = _CleanedCCV->GetCurveLimits(j);
  if (!MeasureConnectionLengths(w)) return fail(666);
  // A connection is numbered after its first curve, hence the index `i` here and in the two tests
  // that follow, even for the one about the second curve.
  w.status = _Continuities[i];
  w.fixed1 = IsFirstCurveFixed(i);
  w.fixed2 = IsSecondCurveFixed(i);
  w.pair = _LocalOptimization != 0 && !w.fixed1 && !w.fixed2;
  w.in2D = _2DRepresentationToImprove;
  // The targets start as the values the curves already have. A step that is skipped thus leaves a
  // zero difference between target and curve, and asks for no deformation of that order.
  w.targets.t1._Pt = e1._Pt;
  w.targets.t2._Pt = e2._Pt;
  w.targets.t1._FirstDer = e1._FirstDer;
  w.targets.t2._FirstDer = e2._FirstDer;
  w.targets.t1._SndDer = e1._SndDer;
  w.targets.t2._SndDer = e2._SndDer;

  TargetPoint(w);
  if (const int code = TargetSupports(w)) return fail(code);
  if (const int code = TargetTangent(w)) return fail(code);
  if (const int code = TargetCurvatures(w)) return fail(code);
  TangentLineFlags(w);
  if (const int code = DeformBothCurves(w)) return fail(code);
  _Lengths1.reset();
  _Lengths2.reset();
  for (QelMathNurbsMultiForm* law : {law1, law2, law1b, law2b}) AdjustLawKnotMultiplicities(law);
  return 0;
}

// The arc lengths of both curves on their limits.
bool QelCCVCleanerV2Cx6::MeasureConnectionLengths(ConnectionWork& w) {
  QelSoftwareConfiguration* configuration = _Configuration.GetSoftwareConfiguration();
  // Below this level the operators stay unset and lengths are integrated on the spot; from it on
  // they are members, since `ComputeLawIntervalForCurve` later uses them to turn arc lengths into
  // parameters.
  if (Level() < QelVyrVersionLevel_CleanCurve_NewLengths) {
    QelMassProperties1D mass1(configuration, w.curve1), mass2(configuration, w.curve2);
    w.length1 = std::abs(mass1.GetLengthFromParams(w.limits1.GetLow(), w.limits1.GetHigh()));
    w.length2 = std::abs(mass2.GetLengthFromParams(w.limits2.GetLow(), w.limits2.GetHigh()));
  } else {
    _Lengths1.reset(QelCurvesImprovementUtilities::CreateCrvLengthsOperator(configuration, w.curve1,
                                                                            w.limits1));
    _Lengths2.reset(QelCurvesImprovementUtilities::CreateCrvLengthsOperator(configuration, w.curve2,
                                                                            w.limits2));
    if (!_Lengths1 || !_Lengths2) return false;
    w.length1 = _Lengths1->GetCurveLength();
    w.length2 = _Lengths2->GetCurveLength();
  }
  w.lengths = w.length1 + w.length2;
  return true;
}

// The common point: that of a fixed curve, else a mean of both ends, projected on the target.
void QelCCVCleanerV2Cx6::TargetPoint(ConnectionWork& w) {
  // With a negative status each target keeps the end point of its own curve, so the gap between
  // them is left as it is.
  if (w.status < 0) return;
  QelMathPoint target;
  if (w.fixed1) {
    target = w.e1._Pt;
  } else if (w.fixed2) {
    target = w.e2._Pt;
  } else {
    // Each end is weighted by the length of the other curve, so the longer curve takes more of the
    // move. With lengths 1 and 3 the target is (3 P1 + P2) / 4: the end of curve 1 moves by a
    // quarter of the gap, that of curve 2 by three quarters. Local optimisation takes the
    // midpoint.
    target = _LocalOptimization == 0
                 ? QelMathPoint((w.e1._Pt * w.length2 + w.e2._Pt * w.length1) / w.lengths)
                 : QelMathPoint((w.e1._Pt + w.e2._Pt) / 2);
    // Only a free connection is projected, since a fixed curve dictates its own point. When the
    // projection reports an error the mean point is kept.
    if (w.g0Target) {
      double in[3], out[3];
      target.GetCoord(in);
      if (ProjectOnGeometry(in, w.g0Target, out) == 0)
        target = QelMathPoint(out[0], out[1], out[2]);
    }
  }
  w.targets.t1._Pt = w.targets.t2._Pt = target;
}

// On supports, the surface parameters of the targets and the p-curves.
int QelCCVCleanerV2Cx6::TargetSupports(ConnectionWork& w) {
  if (!w.in2D) return 0;
  if (ComputeSurParam2DFromMathPoint3D(w.i, w.j, w.b1, w.a2, w.targets.t1._Pt, w.targets.t2._Pt,
                                       w.targets.sigma1, w.targets.sigma2) != 0) {
    return 1;
  }
  // A curve that is itself a p-curve is used directly. Any other type gets one by extraction in
  // hybrid mode only; otherwise its pointer stays null, for which `Evaluate2D` does nothing and
  // `DeformCurve` falls back to the curve.
  for (auto [curve, pcurve] : {std::pair{w.curve1, &w.pcurve1}, std::pair{w.curve2, &w.pcurve2}}) {
    if (curve->IsATypeOf(QelPCurveType)) {
      *pcurve = static_cast<QelPCurve*>(curve);
    } else if (_HybridMode2D3D != 0) {
      if (QelCurvesImprovementUtilities::ExtractPCurveFromMergedCurve(curve, *pcurve) != 0 ||
          !*pcurve) {
        return 2;
      }
    }
  }
  return 0;
}

namespace {

/// The first and second derivatives in (u, v) of a p-curve; nothing without one.
void Evaluate2D(QelPCurve* pcurve, double t, QelMathVector2D& first, QelMathVector2D& second) {
  if (!pcurve) return;
  QelSurParam uv;
  pcurve->EvalUV(pcurve->CreateParam(t), QelCrvEvalCommand::EvalUpToSecondDerivative, &uv, &first,
                 &second);
}

}  // namespace

// The direction of the common tangent: that of a fixed curve, else the mean of the unit tangents,
// weighted by the length of the other curve without local optimisation.
QelMathVector QelCCVCleanerV2Cx6::CommonTangentDirection(const ConnectionWork& w,
                                                         const QelMathVector& u1,
                                                         const QelMathVector& u2) const {
  // The result is a direction but not a unit vector: tangents at right angles with equal weights
  // give a length of about 0.71, and opposite ones give the null vector. `TargetTangent`
  // normalises it before use as `unit`.
  if (w.fixed1) return u1;
  if (w.fixed2) return u2;
  return _LocalOptimization == 0 ? (u1 * w.length2 + u2 * w.length1) / w.lengths : (u1 + u2) / 2;
}

// Brings the magnitudes to the asked ratio magnitude1 = ratio x magnitude2, moving only the
// curve that is free, or both by the least change.
void QelCCVCleanerV2Cx6::ShareTangentMagnitudes(const ConnectionWork& w, double& magnitude1,
                                                double& magnitude2) {
  const double ratio = w.ratio;
  // A ratio of zero or less means that none is asked, and both magnitudes keep the speeds of the
  // curves.
  if (ratio <= 0) return;
  if (w.fixed1) {
    magnitude2 = magnitude1 / ratio;
  } else if (w.fixed2) {
    magnitude1 = ratio * magnitude2;
  } else {
    // This is the smallest change, in the least-squares sense, that reaches the ratio. With ratio
    // 2 and magnitudes 4 and 3, the shift is (6 - 4) / 5 = 0.4, giving 4.4 and 2.2.
    const double shift = (ratio * magnitude2 - magnitude1) / (ratio * ratio + 1);
    magnitude1 += shift;
    magnitude2 -= ratio * shift;
  }
}

// The target first derivatives along `unit`; for a pair of curves, their projections on the mean
// direction from `QelVyrVersionLevel_CleanCurve_DataReductionStability1`. 10 at a cusp.
int QelCCVCleanerV2Cx6::SetTargetFirstDerivatives(ConnectionWork& w, const QelMathVector& u1,
                                                  const QelMathVector& u2,
                                                  const QelMathVector& direction,
                                                  const QelMathVector& unit, double magnitude1,
                                                  double magnitude2) {
  QelCCVCleanerV2Cx6TargetPFS& t1 = w.targets.t1;
  QelCCVCleanerV2Cx6TargetPFS& t2 = w.targets.t2;
  const QelCCVCleanerV2Cx6PFS& e1 = w.e1;
  const QelCCVCleanerV2Cx6PFS& e2 = w.e2;
  if (!w.pair) {
    t1._FirstDer = unit * magnitude1;
    t2._FirstDer = unit * magnitude2;
    return 0;
  }
  // Below this level each magnitude is reduced by the cosine of the angle between the common
  // direction and the curve's own tangent, so a curve that has to turn more gets a shorter
  // derivative.
  if (Level() < QelVyrVersionLevel_CleanCurve_DataReductionStability1) {
    magnitude1 *= std::cos(direction.GetAngleTo(e1._FirstDer));
    magnitude2 *= std::cos(direction.GetAngleTo(e2._FirstDer));
    t1._FirstDer = unit * magnitude1;
    t2._FirstDer = unit * magnitude2;
    return 0;
  }
  const double cosine = Dot(e1._FirstDer, e2._FirstDer) / (magnitude1 * magnitude2);
  // When the magnitudes are the speeds of the curves, `h` is the squared length of the mean of the
  // two unit tangents. It is 1 for aligned tangents, 0.5 at a right angle and 0 for opposite ones;
  // testing it before the divisions below rejects a cusp.
  const double h = (cosine + 1) / 2;
  const double threshold = Level() < QelVyrVersionLevel_CleanCurve_CCVCleaner_StabiliteRebroussement
                               ? 0.0
                               : _Tolerance->GetZeroRatio();
  if (h <= threshold) {
    QelVyrOutput::GetOut() << "Warning : Connexion " << w.i << "  est  de type  rebroussement  "
                           << std::endl;
    return 10;
  }
  const QelMathVector mean = (u1 + u2) / 2;
  // The projection is also scaled by the asked magnitude over the curve's own, so that the change
  // made by `ShareTangentMagnitudes` reaches the target.
  if (w.ratio > 0 && Level() >= QelVyrVersionLevel_CleanCurve_DataReductionStability2) {
    t1._FirstDer = mean * ((magnitude1 / e1._FirstDer.Norm()) * Dot(mean, e1._FirstDer) / h);
    t2._FirstDer = mean * ((magnitude2 / e2._FirstDer.Norm()) * Dot(mean, e2._FirstDer) / h);
  } else {
    // Dividing by `h` makes up for `mean` being shorter than a unit vector, so this is a plain
    // projection. For tangents (1, 0) and (0, 1) and a derivative (2, 0), `mean` is (0.5, 0.5),
    // the product 1 and `h` 0.5, which gives (1, 1).
    t1._FirstDer = mean * (Dot(mean, e1._FirstDer) / h);
    t2._FirstDer = mean * (Dot(mean, e2._FirstDer) / h);
  }
  return 0;
}

// The target first derivatives in (u, v) on the supports, and their tangential parts in space
// without local optimisation. 8 when one cannot be computed.
int QelCCVCleanerV2Cx6::TargetTangentsOnSupports(ConnectionWork& w) {
  QelCCVCleanerV2Cx6ConnectionTargets& targets = w.targets;
  QelMathVector tangential1, tangential2;
  if (Compute2DFirstDerivateFrom3DOne(w.pcurve1, targets.sigma1, targets.t1._FirstDer, tangential1,
                                      targets.first2D1) != 0 ||
      Compute2DFirstDerivateFrom3DOne(w.pcurve2, targets.sigma2, targets.t2._FirstDer, tangential2,
                                      targets.first2D2) != 0) {
    return 8;
  }
  // Under local optimisation the targets in space stay as set and only the (u, v) derivatives are
  // added beside them.
  if (_LocalOptimization == 0) {
    targets.t1._FirstDer = tangential1;
    targets.t2._FirstDer = tangential2;
  }
  return 0;
}

// The common tangent: a mean direction, magnitudes in the asked ratio, then (u, v) on supports.
int QelCCVCleanerV2Cx6::TargetTangent(ConnectionWork& w) {
  QelCCVCleanerV2Cx6ConnectionTargets& targets = w.targets;
  const double speed1 = Norm(w.e1._FirstDer);
  const double speed2 = Norm(w.e2._FirstDer);
  double magnitude1 = speed1, magnitude2 = speed2;
  const QelMathVector u1 = Unit(w.e1._FirstDer, speed1);
  const QelMathVector u2 = Unit(w.e2._FirstDer, speed2);
  // When the tangents are not to be joined, the targets keep the derivatives of the curves. On
  // supports the (u, v) derivatives are then read at the connection, which is the high end of
  // curve 1 and the low end of curve 2.
  if (w.status < 1 || (_LevelContToImprove != 1 && _LevelContToImprove != 2)) {
    if (w.in2D) {
      Evaluate2D(w.pcurve1, w.b1, targets.first2D1, targets.second2D1);
      Evaluate2D(w.pcurve2, w.a2, targets.first2D2, targets.second2D2);
    }
    return 0;
  }
  const QelMathVector direction = CommonTangentDirection(w, u1, u2);
  ShareTangentMagnitudes(w, magnitude1, magnitude2);
  const QelMathVector unit =
      TurnToG1Targets(Unit(direction, Norm(direction)), w.g1Plane, w.g1Tangent);
  if (const int code =
          SetTargetFirstDerivatives(w, u1, u2, direction, unit, magnitude1, magnitude2)) {
    return code;
  }
  return w.in2D ? TargetTangentsOnSupports(w) : 0;
}

// The common curvature, or the second derivatives in (u, v) of the curves as they are.
int QelCCVCleanerV2Cx6::TargetCurvatures(ConnectionWork& w) {
  if (w.status < 2 || _LevelContToImprove != 2) {
    // Reached when the tangents were joined but the curvatures are not. Only the second
    // derivatives are still needed, and the first ones go to `unused` so that the targets set by
    // `TargetTangentsOnSupports` are not overwritten. In the remaining case `TargetTangent` has
    // already filled both.
    if (w.in2D && !(w.status < 1 || (_LevelContToImprove != 1 && _LevelContToImprove != 2))) {
      QelMathVector2D unused;
      Evaluate2D(w.pcurve1, w.b1, unused, w.targets.second2D1);
      Evaluate2D(w.pcurve2, w.a2, unused, w.targets.second2D2);
    }
    return 0;
  }
  return TargetCurvature(w.e1, w.e2, w.length1, w.length2, w.fixed1, w.fixed2, w.pcurve1, w.pcurve2,
                         w.targets);
}

// The three-station flags: set where the target tangent line passes beyond the curve's own.
void QelCCVCleanerV2Cx6::TangentLineFlags(ConnectionWork& w) {
  const QelCCVCleanerV2Cx6TargetPFS& t1 = w.targets.t1;
  const QelCCVCleanerV2Cx6TargetPFS& t2 = w.targets.t2;
  w.flag1 = 0;
  w.flag2 = 0;
  // Below the fine length the two ends count as coincident and both flags stay 0. A line also
  // needs a nonzero direction, hence the tests on the derivatives.
  if (_G0Errors[w.i] >= _Tolerance->GetFineLength()) {
    double t = 0, tOther = 0;
    int diagnostic = 0;
    if (t1._FirstDer.SquareNorm() > 0 && w.e1._FirstDer.SquareNorm() > 0) {
      QelMathLine(t1._Pt, t1._FirstDer)
          .DistanceTo(QelMathLine(w.e1._Pt, w.e1._FirstDer), t, tOther, diagnostic);
      w.flag1 = t < 0 ? 1 : 0;
    }
    if (t2._FirstDer.SquareNorm() > 0 && w.e2._FirstDer.SquareNorm() > 0) {
      QelMathLine(t2._Pt, t2._FirstDer)
          .DistanceTo(QelMathLine(w.e2._Pt, w.e2._FirstDer), t, tOther, diagnostic);
      // The sign is the reverse of that for curve 1, because curve 1 runs into the connection
      // while curve 2 runs out of it.
      w.flag2 = t > 0 ? 1 : 0;
    }
  }
  // These copies are taken before the intervals are sized, and `ComputeLawIntervalForCurve` sets
  // the flag of its curve to 1, so `_InnerFlags` keeps the result of the test on the tangent
  // lines.
  _InnerFlags[0] = w.flag1;
  _InnerFlags[1] = w.flag2;
}

// The laws of the free curves, each on its own interval, then the joint search of a pair.
int QelCCVCleanerV2Cx6::DeformBothCurves(ConnectionWork& w) {
  const int n = _CCVToClean->GetNumberOfCurves();
  // In a chain of two curves, a fixed last curve takes curve 1 out of the joint search, and a
  // fixed first one takes curve 2 out. The curve left out gets its law straight from
  // `DeformCurve`, while the search still runs if the other one remains.
  const bool pair1 = w.pair && !(_LastIsFixed && n == 2);
  const bool pair2 = w.pair && !(_FirstIsFixed && n == 2);
  QelCCVCleanerV2Cx6ConnectionTargets& targets = w.targets;
  // Initialised by position, with references into `w` and the targets: the bounds, flag and laws
  // that `DeformCurve` writes are seen by the joint search and by the caller.
  DeformedSide side1{w.i,
                     1,
                     w.curve1,
                     w.pcurve1,
                     w.a1,
                     w.m1,
                     w.b1,
                     w.e1,
                     targets.t1,
                     targets.sigma1,
                     targets.first2D1,
                     targets.second2D1,
                     w.length1,
                     w.limits1,
                     w.flag1,
                     pair1,
                     w.ranges[0],
                     w.ranges[1],
                     w.law1,
                     w.law1b};
  DeformedSide side2{w.j,
                     0,
                     w.curve2,
                     w.pcurve2,
                     w.a2,
                     w.m2,
                     w.b2,
                     w.e2,
                     targets.t2,
                     targets.sigma2,
                     targets.first2D2,
                     targets.second2D2,
                     w.length2,
                     w.limits2,
                     w.flag2,
                     pair2,
                     w.ranges[2],
                     w.ranges[3],
                     w.law2,
                     w.law2b};
  if (!w.fixed1) {
    if (const int code = DeformCurve(w, side1)) return code;
  }
  if (!w.fixed2) {
    if (const int code = DeformCurve(w, side2)) return code;
  }
  // Must follow both calls of `DeformCurve`, which supply the starting bounds and the admissible
  // ranges. `boundComputed` goes along because the value of a bound cannot show whether it was
  // worked out.
  if (pair1 || pair2) {
    // The joint search of the two bounds belongs to the local optimisation.
    if (const int code =
            OptimiseLawBounds(w.i, w.j, w.a1, w.m1, w.b1, w.e1, w.a2, w.m2, w.b2, w.e2, targets,
                              w.length1, w.length2, w.limits1, w.limits2, side1.bound, side2.bound,
                              {side1.boundComputed, side2.boundComputed}, w.ranges,
                              {w.flag1, w.flag2}, w.law1, w.law1b, w.law2, w.law2b)) {
      return code;
    }
  }
  // Each curve has two slots, `2k` for its low end and `2k + 1` for its high end. A connection of
  // curves 1 and 2 writes slots 3 and 4. A fixed curve is not given a bound by `DeformCurve`.
  _EndValues[2 * w.i + 1] = side1.bound;
  _EndValues[2 * w.j] = side2.bound;
  return 0;
}

// One free curve: its interval, then its law.
int QelCCVCleanerV2Cx6::DeformCurve(const ConnectionWork& w, DeformedSide& c) {
  const double scale = _Tolerance->GetScale();
  const bool atHigh = c.side == 1;
  const double connection = atHigh ? c.high : c.low;
  // Turns the constraints into those of the p-curve. Only `own` and `target` can be written by the
  // call, so whatever needs their values in space has to run before it.
  const auto to2D = [&]() {
    return ComputePCurveConstraints(c.pcurve ? c.pcurve : c.curve, connection, c.sigma, c.first2D,
                                    c.second2D, c.own, c.target);
  };
  // Outside hybrid mode the constraints are converted before the interval is sized, so sizing and
  // law both work in the parameters of the support.
  if (w.in2D && !c.withPair && _HybridMode2D3D == 0) {
    if (to2D() != 0) return 5;
  }
  double allowed = _TolDeform;
  if (_Priority == 0 && (Level() < QelVyrVersionLevel_CleanCurve_LocalOpti2 || !c.withPair)) {
    // The part of the approximation tolerance that this curve has not used is added to the
    // deformation budget. With `_TolDeform` 0.01, `_TolApprox` 0.005 and a deviation of 0.002 the
    // budget is 0.013; a deviation above `_TolApprox` adds nothing.
    allowed = _TolDeform + std::max(0.0, _TolApprox - _ApproxDeviations[c.k]);
    if (TraceLevel() >= 0) {
      QelVyrOutput::GetOut() << "DefMaxAllowed(" << (atHigh ? 1 : 2) << ")= " << allowed / scale
                             << " _TolDeform= " << _TolDeform / scale
                             << " _ErreurApprox= " << _ApproxDeviations[c.k] / scale << std::endl;
    }
    ComputeLawIntervalForCurve(allowed, w.i, c.curve, atHigh, c.low, c.third, c.high, c.own,
                               c.target, c.length, c.limits, c.flag, c.bound, c.minInterval,
                               c.maxInterval);
    c.boundComputed = true;
    if (TraceLevel() >= 0) {
      QelVyrOutput::GetOut() << "ComputeLawIntervalForCurve(" << (atHigh ? 1 : 2)
                             << (atHigh ? ") s001= " : ") s002= ") << c.bound / scale
                             << (atHigh ? " MinInt1= " : " MinInt2= ") << c.minInterval / scale
                             << (atHigh ? " MaxInt1= " : " MaxInt2= ") << c.maxInterval / scale
                             << std::endl;
    }
  } else if (c.withPair && Level() < QelVyrVersionLevel_CleanCurve_LocalOpti2) {
    // The bisection search snaps and clamps to the range of admissible bounds, which Priority
    // does not otherwise size; the bound itself and the flag stay those of Priority.
    int unusedFlag = c.flag;
    double unusedBound = 0;
    ComputeLawIntervalForCurve(allowed, w.i, c.curve, atHigh, c.low, c.third, c.high, c.own,
                               c.target, c.length, c.limits, unusedFlag, unusedBound, c.minInterval,
                               c.maxInterval);
  }
  // With a nonzero `_Priority` the given `third` is the bound, whatever interval the branch above
  // may have sized.
  if (_Priority != 0) {
    c.bound = c.third;
    c.boundComputed = true;
  }
  // The law of a paired curve depends on both bounds, so it is left to `OptimiseLawBounds`, which
  // receives the law references.
  if (c.withPair) return 0;
  // Done after the bound is chosen and before any law is built, so that in hybrid mode both laws
  // use the same bound.
  if (Level() >= QelVyrVersionLevel_CleanCurve_SmallArcsGeneralized) {
    QelCurvesImprovementUtilities::SnapNode(_Factory, Level(), c.curve, c.bound,
                                            QelCurvesImprovementUtilities::kAvoidEnds);
  }
  // The order matters in hybrid mode: the law in space is built from the constraints in space,
  // then `to2D` replaces them, then the main law is built from the converted ones.
  if (_HybridMode2D3D != 0) {
    ComputeDeformationLaw(c.k, true, c.flag, atHigh ? 1 : 0, c.low, c.bound, c.high, c.own,
                          c.target, 0, c.law3D, nullptr);
    if (to2D() != 0) return 5;
  }
  ComputeDeformationLaw(c.k, false, c.flag, atHigh ? 1 : 0, c.low, c.bound, c.high, c.own, c.target,
                        _HybridMode2D3D != 0 ? 1 : 0, c.law, nullptr);
  return 0;
}

// Returns 3 when a curvature vector cannot be computed and 4 when the second derivatives on the
// supports cannot. It expects `t1` and `t2` to hold the target first derivatives already, since
// both the tangent and the speeds are taken from them.
int QelCCVCleanerV2Cx6::TargetCurvature(const QelCCVCleanerV2Cx6PFS& e1,
                                        const QelCCVCleanerV2Cx6PFS& e2, double length1,
                                        double length2, bool fixed1, bool fixed2,
                                        QelPCurve* pcurve1, QelPCurve* pcurve2,
                                        QelCCVCleanerV2Cx6ConnectionTargets& targets) {
  QelCCVCleanerV2Cx6TargetPFS& t1 = targets.t1;
  QelCCVCleanerV2Cx6TargetPFS& t2 = targets.t2;
  const bool stable = Level() >= QelVyrVersionLevel_CleanCurve_DataReductionStability1;
  QelMathVector k1, k2;
  const int failed =
      stable ? QelCurvesImprovementUtilities::GetCurvatureVector(e1._FirstDer, e1._SndDer, k1) |
                   QelCurvesImprovementUtilities::GetCurvatureVector(e2._FirstDer, e2._SndDer, k2)
             : ComputeCurvatureVector(e1._FirstDer, e1._SndDer, k1) |
                   ComputeCurvatureVector(e2._FirstDer, e2._SndDer, k2);
  if (failed) return 3;
  const double lengths = length1 + length2;
  const QelMathVector mean =
      _LocalOptimization == 0 ? (k1 * length2 + k2 * length1) / lengths : (k1 + k2) / 2;
  double threshold = _Tolerance->GetZeroRatio();
  // A curvature is the inverse of a length, so its threshold is divided by the scale of the model.
  if (Level() >= QelVyrVersionLevel_Sweep_XScaleCleaning) threshold /= _Tolerance->GetScale();
  const double meanNorm = Norm(mean);
  // Below this level a mean curvature that is nearly null imposes nothing, and the second
  // derivatives of the curves stay as the targets.
  if (Level() < QelVyrVersionLevel_CleanCurve_SmoothConstraints && meanNorm <= threshold) return 0;

  const double epsilon = _Tolerance->GetZeroRatio();
  // Dividing by the norm and multiplying back changes `k` by rounding at most; the step is kept
  // apart by level, so the last digits of a result can depend on it.
  const auto own = [&](const QelMathVector& k) {
    if (stable) return k;
    const double norm = Norm(k);
    return norm <= epsilon ? k : (k / norm) * norm;
  };
  QelMathVector imposed;
  if (fixed1) {
    imposed = own(k1);
  } else if (fixed2) {
    imposed = own(k2);
  } else {
    const bool directed = Level() < QelVyrVersionLevel_CleanCurve_StabilityImprovement2
                              ? meanNorm > threshold
                              : meanNorm > 0;
    const QelMathVector direction = directed ? mean / meanNorm : QelMathVector();
    // The mean gives only the direction; the size is the weighted mean of the two curvatures, so
    // an angle between them does not flatten the result. For equal lengths, (2, 0) and (0, 4) have
    // a mean of length about 2.24, while the imposed curvature is 3. A null direction imposes zero
    // curvature.
    imposed = direction * ((length2 * Norm(k1) + length1 * Norm(k2)) / lengths);
  }
  // The normal part is imposed; each curve keeps its own tangential acceleration.
  const QelMathVector tangent = Unit(t1._FirstDer, Norm(t1._FirstDer));
  const QelMathVector normalPart = imposed - tangent * Dot(imposed, tangent);
  const QelMathVector own1 = Unit(e1._FirstDer, Norm(e1._FirstDer));
  const QelMathVector own2 = Unit(e2._FirstDer, Norm(e2._FirstDer));
  // The normal part of a second derivative is the curvature times the squared speed: a curvature
  // of 0.5 at speed 4 needs 8. The two targets can thus differ in size and still share one
  // curvature. The own acceleration is measured along the curve's own tangent, then laid along the
  // common one.
  t1._SndDer = normalPart * t1._FirstDer.SquareNorm() + tangent * Dot(own1, e1._SndDer);
  t2._SndDer = normalPart * t2._FirstDer.SquareNorm() + tangent * Dot(own2, e2._SndDer);
  for (QelCCVCleanerV2Cx6TargetPFS* t : {&t1, &t2}) {
    const double square = t->_FirstDer.SquareNorm();
    // The target is split along its own first derivative. If that is null, the tangential part is
    // zero and the whole vector counts as normal.
    const double a = square > 0 ? Dot(t->_SndDer, t->_FirstDer) / square : 0.0;
    t->_SndDerTangent = t->_FirstDer * a;
    t->_SndDerNormal = t->_SndDer - t->_SndDerTangent;
  }
  if (_2DRepresentationToImprove) {
    QelMathVector corrected1, corrected2;
    const double s1 = Dot(t1._SndDer, tangent);
    const double s2 = Dot(t2._SndDer, tangent);
    if (Compute2DSecondDerivativesAtConnection(
            pcurve1, pcurve2, normalPart, targets.sigma1, t1._FirstDer, targets.first2D1, s1,
            targets.sigma2, t2._FirstDer, targets.first2D2, s2, corrected1, targets.second2D1,
            corrected2, targets.second2D2) != 0) {
      return 4;
    }
    // As for the first derivatives, the corrected vectors replace the targets in space only
    // without local optimisation.
    if (_LocalOptimization == 0) {
      t1._SndDer = corrected1;
      t2._SndDer = corrected2;
    }
  }
  return 0;
}

// ---- The law interval ----

/// The working data of `ComputeLawIntervalForCurve`: the curve, the side of its connection, its
/// limits [low, high] and arc length, what turns arc lengths into parameters, the share of the
/// limits that a law may take, and the speed at the connection.
struct QelCCVCleanerV2Cx6::LawIntervalWork {
  const QelCurve* curve;
  bool connectionAtHigh;
  double low, high, length;
  // Low value of the curve's limits, the origin from which `ParamAt` measures arc lengths when it
  // uses `mass`.
  double start;
  const QelCrvLengths* lengths;
  std::unique_ptr<QelMassProperties1D> mass{};
  double share = 0.5, range = 0, connection = 0, speed = 0;

  /// The parameter at an arc length from the start of the limits.
  double ParamAt(double arc) const {
    // A non-null `mass` selects the integration used below the level of the new lengths; otherwise
    // the operator made by `MeasureConnectionLengths` answers. With neither, the result is the
    // start of the limits.
    if (mass) return mass->GetParamFromLength(curve->CreateParam(start), arc).GetParam();
    return lengths ? lengths->GetCurveParamFromLength(arc) : start;
  }
};

// The arc lengths of the curve, the share of its limits that a law may take (nearly all of them
// on an end curve of an open chain under local optimisation, else half) and its speed at the
// connection.
void QelCCVCleanerV2Cx6::PrepareLawInterval(LawIntervalWork& work, int i) const {
  if (Level() < QelVyrVersionLevel_CleanCurve_NewLengths) {
    work.mass = std::make_unique<QelMassProperties1D>(_Configuration.GetSoftwareConfiguration(),
                                                      work.curve);
  } else if (!work.lengths) {
    QelVyrnull();
  }
  const int n = _CCVToClean->GetNumberOfCurves();
  const bool open = !_CCVToClean->IsClosed();
  // The far end of such a curve is an open end of the chain and has no connection of its own. With
  // 4 curves these are curve 0 at connection 0 and curve 3 at connection 2.
  const bool endCurve = (work.connectionAtHigh && i == 0 && !_FirstHasReducedInterval) ||
                        (!work.connectionAtHigh && i == n - 2 && !_LastHasReducedInterval);
  // An inner curve can receive a law from each of its two ends; at half of the limits each, the
  // two do not overlap.
  work.share = _LocalOptimization != 0 && open && endCurve ? 0.99 : 0.5;
  work.range = std::abs(work.high - work.low);
  work.connection = work.connectionAtHigh ? work.high : work.low;
  work.speed = Norm(work.curve->EvalFirstDeriv(work.curve->CreateParam(work.connection)));
}

// The size of the law interval that keeps the deformation within the budget, from the normal gap
// and the differences of the derivatives, with its status; the budget grows to hold the gap.
void QelCCVCleanerV2Cx6::SizeLawInterval(const LawIntervalWork& work, int i,
                                         const QelCCVCleanerV2Cx6PFS& own,
                                         const QelCCVCleanerV2Cx6TargetPFS& target, double& budget,
                                         double& size, int& status) {
  const bool atHigh = work.connectionAtHigh;
  const QelMathVector tangent = Unit(own._FirstDer, Norm(own._FirstDer));
  const QelMathVector shift = target._Pt - own._Pt;
  double along = Dot(shift, tangent);
  QelMathVector gap = shift - tangent * along;
  // After this change of sign a negative `along` means, on both sides, that the target lies back
  // over the curve rather than beyond its end. The gap is then measured to the curve itself,
  // because the end point is no longer the nearest place.
  if (!atHigh) along = -along;
  const QelMathVector slope = target._FirstDer - own._FirstDer;
  const QelMathVector curvature = target._SndDer - own._SndDer;
  if (along < 0) MeasureGapToCurve(work.curve, target._Pt, gap);
  // The budget is raised when the gap alone would fill it. With a budget of 0.01, a gap of 0.02
  // gives 0.02 + 0.0015 = 0.0215, while a gap of 0.005 leaves 0.01.
  budget = std::max(budget, Norm(gap) + 0.15 * budget);

  int code = 0;
  if (_LevelContToImprove == 2) {
    // The closing connection of a closed chain included.
    const bool otherFixed = atHigh ? IsSecondCurveFixed(i) : IsFirstCurveFixed(i);
    code = _LocalOptimization == 0 || otherFixed ? 3 : 1;
  } else if (_LevelContToImprove == 1) {
    code = 1;
  }
  const QelMathVector none;
  size = 0;
  status = kIntervalTooLong;
  // The differences go to the end that has the connection, with its `code`; the far end gets null
  // vectors and 3. The argument order therefore swaps with the side.
  if (atHigh) {
    ComputeIntervalLength(none, none, none, gap, slope, curvature, 3, code, &budget, size, status);
  } else {
    ComputeIntervalLength(gap, slope, curvature, none, none, none, code, 3, &budget, size, status);
  }
}

// The bound from the sized interval, and the range of admissible bounds: the share of the limits
// for a free interval; otherwise no shorter than a small part of the curve, and for one too long
// that shortest.
void QelCCVCleanerV2Cx6::PlaceLawBound(const LawIntervalWork& work, int status, double size,
                                       double& bound, double& minInterval,
                                       double& maxInterval) const {
  const bool atHigh = work.connectionAtHigh;
  const double connection = work.connection, share = work.share, range = work.range;
  const double length = work.length;
  double longest = 0, shortest = 0;
  if (status == kIntervalFree) {
    // A free interval takes the whole share and `shortest` stays 0. For limits 0 to 10, a share of
    // 0.5 and the connection at the high end, the bound is 5 and the range is 5 to 10.
    longest = share * range;
    bound = atHigh ? connection - longest : connection + longest;
  } else {
    // The cap enters only the minimal offset.
    const double cap = (_LocalOptimization != 0 ? 10 : 3000) * _WorkingLength;
    const double arc = std::min(share * length, cap);
    const double offsetMax =
        std::abs((atHigh ? work.ParamAt(length - arc) : work.ParamAt(arc)) - connection);
    // Parameter offset of the point lying 0.6 percent of the arc length away from the connection,
    // which follows the real speed along the curve rather than an average.
    const double offsetOfLength =
        std::abs((atHigh ? work.ParamAt(length - 0.006 * length) : work.ParamAt(0.006 * length)) -
                 connection);
    // The smallest of several estimates of the same short piece is kept, so uneven speed cannot
    // make the minimum too long. At zero speed the last one repeats `offsetMax` and so has no
    // effect.
    shortest = std::min({0.006 * range, offsetOfLength, offsetMax,
                         work.speed > 0 ? 0.006 * length / work.speed : offsetMax});
    if (status == kIntervalTooLong) {
      bound = atHigh ? connection - shortest : connection + shortest;
      longest = 0;
    } else {
      // The size is first held to the share, then raised to the shortest offset. With a range of
      // 10, a share of 0.5 and a shortest offset of 0.06, a size of 7 becomes 5 and a size of 0.01
      // becomes 0.06.
      const double sized = std::max(shortest, std::min(size, share * range));
      bound = atHigh ? connection - sized : connection + sized;
      longest = share * range;
    }
  }
  if (atHigh) {
    minInterval = work.high - longest;
    maxInterval = work.high - shortest;
  } else {
    minInterval = work.low + shortest;
    maxInterval = work.low + longest;
  }
}

// Needs the lengths measured by `MeasureConnectionLengths`. A null curve leaves the outputs as
// they were; otherwise the bound and the range are written and `threeStations` becomes 1 whatever
// it held.
void QelCCVCleanerV2Cx6::ComputeLawIntervalForCurve(
    const double& allowed, int i, const QelCurve* curve, bool connectionAtHigh, double low,
    double third, double high, const QelCCVCleanerV2Cx6PFS& own,
    const QelCCVCleanerV2Cx6TargetPFS& target, double length, const QelCrvLimits& limits,
    int& threeStations, double& bound, double& minInterval, double& maxInterval) {
  (void)third;
  if (!curve) {
    QelVyrnull();
    return;
  }
  LawIntervalWork work{curve,
                       connectionAtHigh,
                       low,
                       high,
                       length,
                       limits.GetLowValue(),
                       connectionAtHigh ? _Lengths1.get() : _Lengths2.get()};
  PrepareLawInterval(work, i);
  // A copy, because it can be converted to the support and then raised to hold the gap, while the
  // caller's `allowed` stays as given.
  double budget = allowed;
  if (_2DRepresentationToImprove && _LocalOptimization == 0 && curve->IsATypeOf(QelPCurveType)) {
    // The budget in the parameters of the support, over the piece that the law may take.
    const double arc = work.share * 0.5 * length;
    const QelCrvLimits piece =
        connectionAtHigh
            ? QelCrvLimits(curve->CreateParam(work.ParamAt(length - arc)), curve->CreateParam(high))
            : QelCrvLimits(curve->CreateParam(low), curve->CreateParam(work.ParamAt(arc)));
    budget = Compute2DToleranceFrom3D(static_cast<const QelPCurve*>(curve), piece, budget);
  }
  double size = 0;
  int status = kIntervalTooLong;
  // Sizing comes first, as its status decides whether the placement takes the whole share, the
  // computed size or the shortest offset.
  SizeLawInterval(work, i, own, target, budget, size, status);
  PlaceLawBound(work, status, size, bound, minInterval, maxInterval);
  threeStations = 1;
}

void QelCCVCleanerV2Cx6::MeasureGapToCurve(const QelCurve* curve, const QelMathPoint& target,
                                           QelMathVector& gap) {
  // A `QelError` from the distance computation is reported here instead of being passed to
  // `SizeLawInterval`; exceptions of unrelated types are not caught.
  try {
    ShortenGapToCurve(curve, target, gap);
  } catch (const QelError&) {
    QelVyrOutput::GetOut() << " QelCCVCleanerV2Cx6::ComputeLawIntervalForCurve " << std::endl
                           << "    ==>  Erreur dans le calcul de la distance min " << std::endl;
    QelVyrnull();
  }
}

}  // namespace galvorn
