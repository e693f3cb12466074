// The curvature across the borders of a fitted fillet asked for G2 or G3 against its supports',
// and the fits that the refinement of the spine tries where it misses.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/spline/eval_command.h"
#include "galvorn/surface/fillet/curvature_helpers.h"
#include "surface/fillet/engine/border_feet.h"
#include "surface/fillet/engine/chain_run.h"
#include "surface/fillet/engine/fillet_fit.h"
#include "surface/fillet/sections/support_curvature.h"

namespace galvorn {
namespace {

constexpr int kMaxDegree = 25;  // of the sections, for the basis values on the stack
// The misses sampled below this share of what may be missed are not climbed: the curvature
// across changes slowly along an arc of the fit, and climbing every small peak took as long as
// the tilt's whole measure.
constexpr double kClimbFrom = 0.25;
// The stored results are measured on this many pieces of each knot span, each at the fit's even
// places and climbed: the fit's nine places a span can step over a peak beside a join, where the
// closing of fillets fitted apart moves the poles of their shared section and of the next ones,
// and a fit of one span leaves only those nine places along a whole result.
constexpr int kResultPiecesPerArc = 8;

/// The values and the first three derivatives of the section basis functions at one end of the
/// section knots, by pole (from 1), and the poles whose functions do not vanish there.
struct SectionEnd {
  int firstPole = 1, count = 0;
  double value[kMaxDegree + 1] = {}, first[kMaxDegree + 1] = {}, second[kMaxDegree + 1] = {},
                            third[kMaxDegree + 1] = {};
};

SectionEnd EndOfSection(const QelKnotVector& knots, bool start) {
  SectionEnd end;
  const int degree = knots.GetDegree();
  if (degree > kMaxDegree) return end;
  const int arc = start ? 1 : knots.GetNumberOfArcs();
  const double local = start ? 0.0 : knots.GetKnots()[arc] - knots.GetKnots()[arc - 1];
  double basis[4 * (kMaxDegree + 1)];
  knots.EvalBasis(arc, local, 3, basis);
  for (int j = 0; j <= degree; ++j) {
    end.value[j] = basis[j];
    end.first[j] = basis[degree + 1 + j];
    end.second[j] = basis[2 * (degree + 1) + j];
    end.third[j] = basis[3 * (degree + 1) + j];
  }
  end.count = degree + 1;
  end.firstPole = start ? 1 : knots.GetNumberOfControlPoints() - degree;
  return end;
}

/// The point and the derivatives of the fit's net along the spine (u) and across (v) at one
/// border, at `local` on `arc` of the spine (one-sided on that arc).
struct NetJet {
  QelMathPoint point;
  QelMathVector su, sv, suu, suv, svv;
  QelMathVector suuu, suuv, suvv, svvv;  ///< only where asked for
};

/// With `third`, the third derivatives too.
NetJet EvalNetAtBorder(const QelFrFNurbsMultiForm& form, const SectionEnd& end, int arc,
                       double local, bool third = false) {
  NetJet jet;
  QelMathVector origin;
  for (int j = 0; j < end.count; ++j) {
    // Each row only to the order along the spine that its basis function needs.
    const int extra = third ? 1 : 0;
    const int order = end.value[j] != 0            ? 2 + extra
                      : end.first[j] != 0          ? 1 + extra
                      : end.second[j] != 0         ? extra
                      : third && end.third[j] != 0 ? 0
                                                   : -1;
    if (order < 0) continue;
    constexpr QelCrvEvalCommand kCommands[] = {
        QelCrvEvalCommand::EvalPoint, QelCrvEvalCommand::EvalUpToFirstDerivative,
        QelCrvEvalCommand::EvalUpToSecondDerivative, QelCrvEvalCommand::EvalUpToThirdDerivative};
    QelMathPoint pole;
    QelMathVector along, alongTwice, alongThrice;
    form.Eval(arc, local, kCommands[order], &pole, &along, &alongTwice,
              third ? &alongThrice : nullptr, end.firstPole + j);
    const QelMathVector position(pole);
    origin = origin + end.value[j] * position;
    jet.su = jet.su + end.value[j] * along;
    jet.suu = jet.suu + end.value[j] * alongTwice;
    jet.sv = jet.sv + end.first[j] * position;
    jet.suv = jet.suv + end.first[j] * along;
    jet.svv = jet.svv + end.second[j] * position;
    if (third) {
      jet.suuu = jet.suuu + end.value[j] * alongThrice;
      jet.suuv = jet.suuv + end.first[j] * alongTwice;
      jet.suvv = jet.suvv + end.second[j] * along;
      jet.svvv = jet.svvv + end.third[j] * position;
    }
  }
  jet.point = QelMathPoint() + origin;
  return jet;
}

/// The point of the fit's net at one border and its derivative across, at `local` on `arc` of the
/// spine.
NetJet EvalNetPointAtBorder(const QelFrFNurbsMultiForm& form, const SectionEnd& end, int arc,
                            double local) {
  NetJet jet;
  QelMathVector origin;
  for (int j = 0; j < end.count; ++j) {
    if (end.value[j] == 0 && end.first[j] == 0) continue;
    const QelMathVector position(form.Eval(local, arc, end.firstPole + j));
    origin = origin + end.value[j] * position;
    jet.sv = jet.sv + end.first[j] * position;
  }
  jet.point = QelMathPoint() + origin;
  return jet;
}

/// The point and the partials of a result at (u, v), u along the spine; with `third`, the third
/// ones too.
NetJet EvalResultAtBorder(const QelSurface& result, double u, double v, bool third) {
  QelSurEvalLocal local;
  result.Eval(result.CreateParam(u, v), third ? 3 : 2, local);
  NetJet jet;
  jet.point = local.GetPoint();
  jet.su = local.GetDu(), jet.sv = local.GetDv();
  jet.suu = local.GetDuu(), jet.suv = local.GetDuv(), jet.svv = local.GetDvv();
  if (third) {
    jet.suuu = local.GetDuuu(), jet.suuv = local.GetDuuv();
    jet.suvv = local.GetDuvv(), jet.svvv = local.GetDvvv();
  }
  return jet;
}

/// The parameter velocity (a, b) of the net whose tangent is `direction`, in its tangent plane.
void NetVelocity(const NetJet& jet, const QelMathVector& direction, double& a, double& b) {
  const double e = jet.su.Dot(jet.su), f = jet.su.Dot(jet.sv), g = jet.sv.Dot(jet.sv);
  const double pu = direction.Dot(jet.su), pv = direction.Dot(jet.sv);
  const double det = e * g - f * f;
  a = (g * pu - f * pv) / det, b = (e * pv - f * pu) / det;
}

/// The normal curvature of the net along its unit tangent `direction`, by its unit normal.
double NetCurvature(const NetJet& jet, const QelMathVector& normal,
                    const QelMathVector& direction) {
  double a, b;
  NetVelocity(jet, direction, a, b);
  return (a * a * jet.suu + 2 * a * b * jet.suv + b * b * jet.svv).Dot(normal);
}

/// The derivative per unit length of the net's normal curvature, by its unit normal, along the
/// geodesic that leaves in its unit tangent `direction`, as the support's curvature gives it to
/// the sections of G3.
double NetCurvatureSlope(const NetJet& jet, const QelMathVector& normal,
                         const QelMathVector& direction) {
  QelSurEvalLocal local;
  QelMathVector* partials = local.Data();
  partials[QelPartialIndex(1, 0)] = jet.su, partials[QelPartialIndex(0, 1)] = jet.sv;
  partials[QelPartialIndex(2, 0)] = jet.suu, partials[QelPartialIndex(1, 1)] = jet.suv;
  partials[QelPartialIndex(0, 2)] = jet.svv, partials[QelPartialIndex(3, 0)] = jet.suuu;
  partials[QelPartialIndex(2, 1)] = jet.suuv, partials[QelPartialIndex(1, 2)] = jet.suvv;
  partials[QelPartialIndex(0, 3)] = jet.svvv;
  double a, b;
  NetVelocity(jet, direction, a, b);
  return GeodesicNormalCurvatureDerivative(local, normal, a, b);
}

/// One border of a fitted fillet asked for G2 or G3 against its support: the curvature across
/// the border, along the direction normal to it in the net's tangent plane, of the net and of the
/// support at the border point's foot, each by its own second derivatives.
class CurvatureProbe {
 public:
  CurvatureProbe(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                 const QelSurface& support, const QelKnotVector& sectionKnots, bool firstRow,
                 const QelTolerance& tolerance, double share, bool slope)
      : _Feet(factory, configuration, support),
        _SupportCurvature(factory, configuration, &support),
        _Slope(slope),
        _Share(share),
        _Near(EndOfSection(sectionKnots, firstRow)),
        _Far(EndOfSection(sectionKnots, !firstRow)),
        _Resolution(tolerance.GetResolution()),
        _CurvatureResolution(tolerance.GetCurvatureResolution()) {}

  /// How far the curvatures across differ at `local` on `arc` of the spine, in what may be
  /// missed: the curvature resolution and `share` of the larger of the support's curvature
  /// there and the fillet's own bending, `share` the relative curvature tolerance of G2. The
  /// bending is that of the circle through both borders of the section that turns as the section
  /// does between them: 2 sin(a / 2) / c, a the angle between the section's tangents at its ends
  /// and c the chord; on a plane, where the support does not bend, a miss is measured against the
  /// fillet's curvature. 0 where the net or the support has no curvature there or the support no
  /// foot, and where the section is shorter than the resolution (the end of the result collapses it
  /// to a point). On a side asked for G3, the larger of that and the miss of the curvature's
  /// derivative along the geodesic across (see `SlopeMiss`).
  double Miss(const QelFrFNurbsMultiForm& form, int arc, double local) {
    if (_Near.count == 0 || _Far.count == 0) return 0.0;
    return MissOf(EvalNetAtBorder(form, _Near, arc, local, _Slope),
                  EvalNetPointAtBorder(form, _Far, arc, local));
  }

  /// The same miss on a result made of the fit, its u along the spine: at (u, `near`) on the
  /// border against the support, (u, `far`) on the other.
  double MissOnResult(const QelSurface& result, double u, double near, double far) {
    return MissOf(EvalResultAtBorder(result, u, near, _Slope),
                  EvalResultAtBorder(result, u, far, false));
  }

 private:
  /// The miss of `jet` on the border against the support, `far` on the other border.
  double MissOf(const NetJet& jet, const NetJet& far) {
    const double chord = jet.point.DistanceTo(far.point);
    QelMathVector normal = jet.su.Cross(jet.sv), across = normal.Cross(jet.su);
    if (chord < _Resolution || !normal.NormalizeOrZero() || !across.NormalizeOrZero() ||
        !_Feet.Find(jet.point))
      return 0.0;
    try {
      const QelSurface& support = _Feet.Support();
      QelMathVector supportU, supportV;
      support.EvalFirstDeriv(_Feet.Foot(), supportU, supportV);
      // The support's curvature is signed by its own normal: turned to the net's.
      const double sign = supportU.Cross(supportV).Dot(normal) < 0 ? -1.0 : 1.0;
      const double theirs =
          sign * EvalSurfaceCurvatureAlongDirection(&support, _Feet.Foot(), across);
      const double mine = NetCurvature(jet, normal, across);
      const double turn = std::atan2(jet.sv.Cross(far.sv).Norm(), jet.sv.Dot(far.sv));
      const double bending = 2 * std::sin(0.5 * turn) / chord;
      const double allowed = _CurvatureResolution + _Share * std::max(std::abs(theirs), bending);
      double miss = std::abs(mine - theirs) / allowed;
      if (_Slope) miss = std::max(miss, SlopeMiss(jet, normal, across, sign, bending));
      return std::isfinite(miss) ? miss : 0.0;
    } catch (const QelError&) {
      return 0.0;  // no curvature there: the place is judged by its tilt alone
    }
  }

  /// How far the derivatives of the curvature across differ at the last foot, per unit length
  /// along the geodesics leaving the border in `across` (the net's from its third derivatives,
  /// the support's as its sections of G3 take it), in what may be missed: the curvature
  /// resolution times the bending, and `share` of the larger of the support's
  /// derivative and the bending squared, which is the scale of the derivative across a section
  /// that turns from the support's curvature to the fillet's own.
  double SlopeMiss(const NetJet& jet, const QelMathVector& normal, const QelMathVector& across,
                   double sign, double bending) const {
    const double theirs =
        sign * _SupportCurvature.EvalNormalCurvatureDerivative(_Feet.Foot(), across);
    const double mine = NetCurvatureSlope(jet, normal, across);
    const double allowed =
        _CurvatureResolution * bending + _Share * std::max(std::abs(theirs), bending * bending);
    return std::abs(mine - theirs) / allowed;
  }

  QelFrFFSBorderFeet _Feet;
  QelFrFFSSupportCurvature _SupportCurvature;
  bool _Slope;
  double _Share;
  SectionEnd _Near, _Far;
  double _Resolution, _CurvatureResolution;
};

}  // namespace

/// After the tangency: on the sides asked for G2 or G3, while the curvature across a border
/// misses its support's by more than `CurvatureMisses` allows somewhere along an arc of the
/// spine, the fit is refined (see `RefineForCurvature`). The fit leaves the slope along the spine
/// free at its ends, and there the border's tilt, well within the angle resolution, can turn fast
/// enough to double the curvature across: the rational bowl of degree 5 met its support's 0.030
/// with 0.059 at the chain's last end. On the sides asked for G3, a fit that keeps to the
/// curvature is then measured for the derivative of the curvature across too, and refined the
/// same way while that misses: the fit between the sections lets the derivative swing where the
/// support's changes fast, and refining on the curvature alone left two far-turned one-face
/// fillets at a G2 tolerance of 0.01 1.01 and 1.30 times what may be missed, where refining on
/// the derivative brings them to 0.82 and 0.70. A fit that keeps to both keeps its bits; the
/// miss of the fit kept is left in `fit.curvatureMiss`.
void QelFrFFSChainRun::HoldCurvatureAlongBorders(int iFillet, QelFrFFSFilletFit& fit,
                                                 bool holdEndSlopes) {
  if (!MeasuresCurvature(fit)) return;
  RefineForCurvature(iFillet, fit, false, holdEndSlopes);
  if (fit.curvatureMiss <= 1 && std::max(engine._ContinuitySide1, engine._ContinuitySide2) >= 3)
    RefineForCurvature(iFillet, fit, true, holdEndSlopes);
}

/// The rounds of refinement of a fit whose curvature across misses, with `slopes` the miss of
/// its derivative too on the sides asked for G3 (see `CurvatureMisses`), in at most
/// `kFilletRefinementRounds` rounds, each keeping the best trial of `RefineArcsThatMiss`. When no
/// refinement of the arcs that miss improves the fit, those that miss more than half, then a
/// quarter, of what may be missed are refined with them: an arc that misses can hold too few
/// sections to be split, and the fit swings there with its neighbours. On the reversed rational
/// support of degree 2, whose curvature across jumps at its knots, the fillets of radius 1.5 and
/// 3 missed by 1.18 to 1.38 times what may be missed, the worst arc holding two sections, and
/// now keep within 0.85 to 0.98 of it. `holdEndSlopes` says whether the fit holds its end
/// slopes, and is updated with the fit kept; the miss of that fit is left in `fit.curvatureMiss`.
void QelFrFFSChainRun::RefineForCurvature(int iFillet, QelFrFFSFilletFit& fit, bool slopes,
                                          bool& holdEndSlopes) {
  const double allowedTilt = std::max(tolerance->GetAngleResolution(), fit.tilt);
  std::vector<QelFrFFSArcMiss> misses = CurvatureMisses(iFillet, fit, slopes);
  fit.curvatureMiss = WorstMiss(misses);
  for (int round = 0; round < kFilletRefinementRounds && fit.curvatureMiss > 1; ++round) {
    QelFrFFSCurvatureTrial best;
    for (const double share : {1.0, 0.5, 0.25}) {
      best = RefineArcsThatMiss(iFillet, fit, misses, share, slopes, holdEndSlopes, allowedTilt);
      if (best.refined.form) break;
    }
    if (!best.refined.form) break;
    fit.spineKnots = best.refined.spineKnots;
    fit.fitKnots = best.refined.fitKnots;
    fit.form = std::move(best.refined.form);
    fit.tilt = WorstMiss(best.refined.tilts);
    misses = std::move(best.misses);
    fit.curvatureMiss = WorstMiss(misses);
    holdEndSlopes = best.holdsEndSlopes;
  }
}

/// The best of the fits with the arcs that miss more than `share` of what may be missed refined
/// in each way of `QelFrFFSArcRefinement`: with the slopes of its end sections held where an end
/// arc misses, and on the knots of those arcs refined as the tangency refines them. A trial
/// counts when it misses less than the fit and tilts no more than `allowedTilt`. No form when none
/// does; `fit` is left as it was.
QelFrFFSCurvatureTrial QelFrFFSChainRun::RefineArcsThatMiss(
    int iFillet, const QelFrFFSFilletFit& fit, const std::vector<QelFrFFSArcMiss>& misses,
    double share, bool slopes, bool holdEndSlopes, double allowedTilt) const {
  QelFrFFSCurvatureTrial best;
  best.holdsEndSlopes = holdEndSlopes;
  for (const QelFrFFSArcRefinement refinement :
       {QelFrFFSArcRefinement::kHeldEndSlopes, QelFrFFSArcRefinement::kSplitAtMiddle,
        QelFrFFSArcRefinement::kSplitAtPeak, QelFrFFSArcRefinement::kSimpleEnds}) {
    if (refinement == QelFrFFSArcRefinement::kHeldEndSlopes && holdEndSlopes) continue;
    QelFrFFSRefinedFit trial = RefitRefined(iFillet, fit, misses, share, refinement, holdEndSlopes);
    if (!trial.form || WorstMiss(trial.tilts) > allowedTilt) continue;
    QelFrFFSFilletFit measured;
    measured.poles = fit.poles;
    measured.sectionKnots = fit.sectionKnots;
    measured.form = std::move(trial.form);
    std::vector<QelFrFFSArcMiss> trialMisses = CurvatureMisses(iFillet, measured, slopes);
    trial.form = std::move(measured.form);
    const double worst = WorstMiss(trialMisses);
    if (worst < fit.curvatureMiss && (!best.refined.form || worst < WorstMiss(best.misses))) {
      best.refined = std::move(trial);
      best.misses = std::move(trialMisses);
      best.holdsEndSlopes = holdEndSlopes || refinement == QelFrFFSArcRefinement::kHeldEndSlopes;
    }
  }
  return best;
}

/// Whether the curvature across the borders is measured: on a fit asked for G2 or G3 on a side,
/// of three poles a section or more, unless its sections are rational, whose weights are set
/// after the fit.
bool QelFrFFSChainRun::MeasuresCurvature(const QelFrFFSFilletFit& fit) const {
  const QelFrFNurbsMultiForm* section =
      fit.sections > 0 ? work->sections[fit.first].get() : nullptr;
  return std::max(engine._ContinuitySide1, engine._ContinuitySide2) >= 2 && fit.dim == 3 &&
         fit.poles >= 3 && section && !section->IsRational();
}

/// How far the curvature across either border of the fit misses its support's, on the sides asked
/// for G2 or G3, arc by arc of the fit's spine knots, in what may be missed (see
/// `CurvatureProbe::Miss`), and where the largest miss stands: at even places of each arc and
/// climbed between them. With `slopes`, on the sides asked for G3 the larger of that and the miss
/// of the curvature's derivative. The supports and borders of an arc are found as for the tilt.
std::vector<QelFrFFSArcMiss> QelFrFFSChainRun::CurvatureMisses(int iFillet,
                                                               const QelFrFFSFilletFit& fit,
                                                               bool slopes) const {
  std::vector<QelFrFFSArcMiss> misses;
  const QelKnotVector* knots = fit.form ? fit.form->GetKnotVector() : nullptr;
  if (!knots || fit.poles < 3) return misses;
  const int continuity[2] = {engine._ContinuitySide1, engine._ContinuitySide2};
  misses.resize(knots->GetNumberOfArcs());
  for (int arc = 1; arc <= knots->GetNumberOfArcs(); ++arc) {
    const double start = knots->GetKnots()[arc - 1];
    const double length = knots->GetKnots()[arc] - start;
    const QelSurface* supports[2];
    if (!ArcSupports(iFillet, start + 0.5 * length, supports)) continue;
    const bool firstRowOnFirst =
        FirstRowNearer(*fit.form, fit.poles, start + 0.5 * length, *supports[0]);
    for (int side = 0; side < 2; ++side) {
      if (continuity[side] < 2) continue;
      CurvatureProbe probe(factory, configuration, *supports[side], fit.sectionKnots,
                           (side == 0) == firstRowOnFirst, *tolerance, engine._CurvatureTolerance,
                           slopes && continuity[side] >= 3);
      const QelFrFFSArcTop top = ClimbArcTop(
          [&](double local) { return probe.Miss(*fit.form, arc, local); }, length, kClimbFrom);
      if (top.value > misses[arc - 1].value) misses[arc - 1] = {top.value, start + top.place};
    }
  }
  return misses;
}

/// After the results of the fillet are closed onto each other and onto the previous fillet's,
/// which moves the poles of their common borders: on the sides asked for G2 or G3, whether the
/// curvature across the borders of those results (and at G3 its derivative) misses the supports'
/// somewhere by more than may be missed, measured as on the fit (see `CurvatureProbe::Miss`) on
/// the stored surfaces. The closing blends the two fits' poles of the section they share and
/// moves the next poles along it onto a line for their tangency, which bends the borders across
/// at the junction: on fillets of radius 0.4 cut into three faces apart on supports of wide
/// weights, only C1 across their knots, it took a curvature across that missed by 0.41 and 0.10
/// of the grade to 1.15 and 1.08 either side of a join, answered as success. `firstResult` is the
/// fillet's first result in the result list (from 1); the result before it is measured where it
/// was closed onto it.
bool QelFrFFSChainRun::ClosingMissesCurvature(int iFillet, const QelFrFFSFilletFit& fit,
                                              int firstResult) const {
  if (!MeasuresCurvature(fit)) return false;
  const QelFrFFSChainWork& w = *work;
  const bool closedOnPrevious = iFillet > 1 && firstResult >= 2 &&
                                iFillet - 1 <= w.connections.Size() &&
                                w.connections[iFillet - 1] >= 0;
  for (int rank = closedOnPrevious ? firstResult - 1 : firstResult;
       rank <= engine._ResultSurfaces.Size(); ++rank) {
    const QelSurface* result = engine._ResultSurfaces[rank];
    const int holder = rank < firstResult ? iFillet - 1 : iFillet;
    if (result && ResultCurvatureMiss(holder, *result, fit.sectionKnots) > 1) return true;
  }
  return false;
}

/// How far the curvature across the borders of `result`, a result of fillet `iFillet`, misses
/// its supports', in what may be missed (see `CurvatureMisses`): at even places of each of
/// `kResultPiecesPerArc` pieces of each arc of its knots along the spine, climbed between them; 0
/// where its face has no supports. Read at the nine places of each whole arc, as the fits are, the
/// closing of three faces apart at G3 on a support of wide weights, only C1 across a knot each way
/// (degree 4, rational, reversed, radius 0.4), read 0.77 of what may be missed where the derivative
/// of the curvature across missed by 1.03 beside the join, a twentieth of the span from its end.
double QelFrFFSChainRun::ResultCurvatureMiss(int iFillet, const QelSurface& result,
                                             const QelKnotVector& sectionKnots) const {
  const QelSurLimits& limits = result.GetLimits();
  const double middle = 0.5 * (limits.GetULow() + limits.GetUHigh());
  const QelSurface* supports[2];
  if (!ArcSupports(iFillet, middle, supports)) return 0.0;
  double low = 0, high = 0;
  QelSurParam foot;
  const bool lowOnFirst = !Foot(result.EvalPoint(result.CreateParam(middle, limits.GetVLow())),
                                *supports[0], low, foot) ||
                          !Foot(result.EvalPoint(result.CreateParam(middle, limits.GetVHigh())),
                                *supports[0], high, foot) ||
                          low <= high;
  std::vector<double> ends = {limits.GetULow()};
  if (const QelKnotVector* along = result.GetKnotVectorU()) {
    for (int i = 1; i + 1 < along->GetNumberOfKnots(); ++i) {
      const double knot = along->GetKnots()[i];
      if (knot > ends.back() && knot < limits.GetUHigh()) ends.push_back(knot);
    }
  }
  ends.push_back(limits.GetUHigh());
  const int continuity[2] = {engine._ContinuitySide1, engine._ContinuitySide2};
  double worst = 0;
  for (int side = 0; side < 2; ++side) {
    if (continuity[side] < 2) continue;
    const bool nearIsLow = (side == 0) == lowOnFirst;
    const double near = nearIsLow ? limits.GetVLow() : limits.GetVHigh();
    const double far = nearIsLow ? limits.GetVHigh() : limits.GetVLow();
    CurvatureProbe probe(factory, configuration, *supports[side], sectionKnots, true, *tolerance,
                         engine._CurvatureTolerance, continuity[side] >= 3);
    for (size_t arc = 0; arc + 1 < ends.size(); ++arc) {
      const double piece = (ends[arc + 1] - ends[arc]) / kResultPiecesPerArc;
      for (int k = 0; k < kResultPiecesPerArc; ++k) {
        const double start = ends[arc] + k * piece;
        const QelFrFFSArcTop top = ClimbArcTop(
            [&](double local) { return probe.MissOnResult(result, start + local, near, far); },
            piece, kClimbFrom);
        worst = std::max(worst, top.value);
      }
    }
  }
  return worst;
}

}  // namespace galvorn
