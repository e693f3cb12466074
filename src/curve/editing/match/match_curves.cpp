/*
 * Moves one or both of two curves so that they join in position and, on request, in tangent and
 * curvature. Creation clones each curve, picks the end where it is met and chooses which curve
 * moves by default. Setters change the shared match data, and those that affect pole count or
 * degree rebuild the working copies through Prepare. Run copies these again, applies the position,
 * tangency and curvature steps in that order, and writes the results into the input curves. The
 * data of the matched ends are evaluated on the clones, which a run does not write to.
 */
#include <cmath>
#include <cstdlib>
#include <memory>

#include "curve/editing/match/match_state.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/analysis/local_analysis.h"
#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

namespace match {

// The version level decides first, so the environment variable can turn the mode on but not off.
// Its text goes through atoi: "0" and text without a leading number both leave the mode off.
bool FreeEdgeMode(const MatchData& data) {
  if (GetVyrLevel(data.configuration.GetSoftwareConfiguration(),
                  "QelMatchCrvCrvCx2::ComputeData2") >= QelVyrVersionLevel_MatchingFreeEdge) {
    return true;
  }
  const std::optional<std::string> value = QelGetEnvValue("Vornix_Orvo_MATCHING_FREE_EDGE");
  return value && std::atoi(value->c_str()) != 0;
}

// Gives the last rank, counted from the matched end, that a propagated move may reach. With 6
// poles and an opposite continuity of 1, an end of degree 0 outside free edge mode gives 4 and
// holds the last 2 poles; otherwise the result is 5 and 1 pole is held. Count is 0 without a run
// copy, so the value has a meaning during a run only.
int SpreadCount(const MatchData& data, const MatchEnd& end) {
  const int n = end.Count();
  return !FreeEdgeMode(data) && end.degree == 0 ? n - end.oppositeContinuity - 1
                                                : n - end.oppositeContinuity;
}

}  // namespace match

namespace {

using match::MatchEnd;

const QelTolerance& ToleranceOf(const QelGeoFactory* factory) {
  return factory ? *factory->GetTolerance() : QelGetDefaultTolerance();
}

class QelMatchCrvCrvCx2 : public QelMatchCrvCrv {
 public:
  QelMatchCrvCrvCx2(QelGeoFactory* factory, QelCurve* curve1, QelPoint* point1, QelCurve* curve2,
                    QelPoint* point2, QelSoftwareConfiguration* configuration);

  void Run() override;
  // Both sides must be curves, since a plain point has no tangent or curvature to match. An order
  // outside 0 to 2 is ignored. Prepare follows because a higher order can need more poles.
  void SetContinuity(int order) override {
    if (_Data.ends[0].side == 0 || _Data.ends[1].side == 0) return;
    if (order < 0 || order > 2) return;
    _Data.continuity = order;
    Prepare();
  }
  int GetContinuity() const override { return _Data.continuity; }
  // Ignored for an end that cannot move. The order raises the pole count that Prepare asks for and
  // shortens the reach of propagation, hence the rebuild.
  void SetOppositeContinuity(int curve, int order) override {
    if (MatchEnd* end = EndOf(curve); end && end->side >= 1) {
      end->oppositeContinuity = order;
      Prepare();
    }
  }
  int GetOppositeContinuity(int curve) const override {
    return curve == 0 || curve == 1 ? _Data.ends[curve].oppositeContinuity : 0;
  }
  void SetDeformedCurves(int mode) override;
  int IsDeformed(int curve) const override {
    return curve == 0 || curve == 1 ? _Data.ends[curve].deformed : 0;
  }
  void SetContinuityMode(int order, int mode) override;
  int GetContinuityMode(int order) const override {
    return order >= 0 && order <= 2 ? _Data.modes[order] : 0;
  }
  void SetTangentFromPoles(int curve, int active) override {
    if (MatchEnd* end = EndOf(curve)) end->tangentFromPoles = active;
  }
  void SetMeetOnExtrapolations(int active) override { _Data.meetOnExtrapolations = active; }
  int GetMeetOnExtrapolations() const override { return _Data.meetOnExtrapolations; }
  void SetTangencyByEndPoint(int active) override { _Data.tangencyByEndPoint = active; }
  int GetTangencyByEndPoint() const override { return _Data.tangencyByEndPoint; }
  // The ratio scales the leg that Prepare measured, not the result of an earlier run, so it does
  // not accumulate: a leg of 4 with ratio 0.5 gives 2 at each run.
  void SetTangentRatio(int curve, double ratio) override {
    QelRequireFinite(ratio, "ratio", QelInputErrorClass::kOperator);
    if (MatchEnd* end = EndOf(curve)) end->tangentRatio = ratio;
  }
  double GetTangentRatio(int curve) const override {
    return curve == 0 || curve == 1 ? _Data.ends[curve].tangentRatio : 0.0;
  }
  // Scales how far the third pole slides along the tangent, which leaves the curvature at the
  // matched end as it is.
  void SetCurvatureRatio(int curve, double ratio) override {
    QelRequireFinite(ratio, "ratio", QelInputErrorClass::kOperator);
    if (MatchEnd* end = EndOf(curve)) end->curvatureRatio = ratio;
  }
  double GetCurvatureRatio(int curve) const override {
    return curve == 0 || curve == 1 ? _Data.ends[curve].curvatureRatio : 0.0;
  }
  void SetPropagation(int curve, int active) override {
    if (MatchEnd* end = EndOf(curve)) end->propagation = active;
  }
  int GetPropagation(int curve) const override {
    return curve == 0 || curve == 1 ? _Data.ends[curve].propagation : 0;
  }
  void ResetOrientation(int curve) override {
    if (MatchEnd* end = EndOf(curve)) end->orientation = 1;
  }
  // This sign multiplies the computed one, so two inversions cancel out. The result is the new
  // sign, while 0 marks an invalid index.
  int InvertOrientation(int curve) override {
    MatchEnd* end = EndOf(curve);
    if (!end) return 0;
    end->orientation = -end->orientation;
    return end->orientation;
  }
  // The wanted degree steers both the raising in Prepare and the lowering at the end of Run, so
  // the working copy is rebuilt at once.
  void SetDegree(int curve, int degree) override {
    if (MatchEnd* end = EndOf(curve)) {
      end->degree = degree;
      Prepare();
    }
  }
  int GetDegree(int curve) const override {
    return curve == 0 || curve == 1 ? _Data.ends[curve].degree : 0;
  }

 private:
  // Null for an index other than 0 or 1, which is how the setters come to ignore such a call.
  MatchEnd* EndOf(int curve) { return curve == 0 || curve == 1 ? &_Data.ends[curve] : nullptr; }
  const QelTolerance& Tolerance() const { return ToleranceOf(_Data.factory); }
  void ChooseEndsWithoutPoints();
  void ChooseEndsWithPoints(QelPoint* const points[2]);
  void MeetAt(MatchEnd& end, bool atStart);
  void ComputeEndData(MatchEnd& end, const QelCrvParam& t);
  void Prepare();
  void FixOrientations();

  match::MatchData _Data;
  QelTemporary<QelCurve> _Clones[2];  // they leave the factory with the operator, or on an error
};

// The order of the steps matters: choosing an end can already evaluate a clone, the chosen sides
// tell which curves get a multiform, and FixOrientations reads the working copies that Prepare
// builds.
QelMatchCrvCrvCx2::QelMatchCrvCrvCx2(QelGeoFactory* factory, QelCurve* curve1, QelPoint* point1,
                                     QelCurve* curve2, QelPoint* point2,
                                     QelSoftwareConfiguration* configuration) {
  _Data.factory = factory;
  _Data.configuration.SetSoftwareConfiguration(configuration);
  QelCurve* given[2] = {curve1, curve2};
  QelPoint* points[2] = {point1, point2};
  for (int i = 0; i < 2; ++i) {
    MatchEnd& end = _Data.ends[i];
    end.curve = given[i];
    // A point that lies on a curve can supply the curve when none was given.
    if (!end.curve) {
      if (const auto* onCurve = QelCast<QelPointOnCurve>(points[i]))
        end.curve = onCurve->GetCurve();
    }
    if (!end.curve) {
      QelVyrnull();
      continue;
    }
    // The clone keeps the input geometry, because Run writes its result into the curve itself.
    QelCloneManager clone(factory, 1);
    clone.Add(end.curve);
    clone.Run();
    end.clone = clone.ReadImage(static_cast<const QelCurve*>(end.curve));
    if (!end.clone) QelVyrRaiseNull();
    _Clones[i] = QelTemporary<QelCurve>(end.clone);
  }
  if (!point1 && !point2) {
    ChooseEndsWithoutPoints();
  } else {
    ChooseEndsWithPoints(points);
  }
  for (MatchEnd& end : _Data.ends) {
    if (!end.MayMove()) continue;
    const QelCrvLimits whole = end.curve->GetMaxLimits();
    end.multiform = std::make_unique<QelFrFNurbsMultiForm>(
        _Data.configuration.GetSoftwareConfiguration(), end.curve, &whole, &Tolerance());
    end.rational = end.multiform->IsRational();
    end.initialDegree = end.multiform->GetDegree();
  }
  // One movable curve is enough, but two targets leave nothing to deform. A missing curve without
  // any points also ends here, as both sides are then still kPoint.
  if (!_Data.ends[0].MayMove() && !_Data.ends[1].MayMove()) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidElementTypeInInput);
  }
  // The first curve moves by default if it can. modes[0] names the curve that gives the point: 1
  // brings the first curve to the second, 0 the reverse.
  if (_Data.ends[0].MayMove()) {
    _Data.ends[0].deformed = true;
    _Data.modes[0] = 1;
  } else {
    _Data.ends[1].deformed = true;
    _Data.modes[0] = 0;
  }
  Prepare();
  FixOrientations();
}

/// Meets a curve at one of its ends: a NURBS curve may move there, any other is a target.
void QelMatchCrvCrvCx2::MeetAt(MatchEnd& end, bool atStart) {
  const QelCrvLimits limits = end.curve->GetLimits();
  // The end data of a NURBS curve wait for Prepare, since they need the working copy. A target
  // gets no multiform and Prepare skips it, so its data are computed here.
  if (QelCast<QelNurbsCurve>(end.curve)) {
    end.side = atStart ? match::kStart : match::kEnd;
    return;
  }
  end.side = atStart ? match::kOtherStart : match::kOtherEnd;
  end.param = atStart ? limits.GetLow() : limits.GetHigh();
  ComputeEndData(end, QelCrvParam(end.param.GetParam(), end.clone->GetParamReference()));
}

// Compares the four pairs of extremities and keeps the nearest. For curves running from x = 0 to
// 10 and from x = 11 to 20 the distances are 11, 20, 1 and 10, so the end of the first meets the
// start of the second. On a tie the earlier pair stays, beginning with start against start.
void QelMatchCrvCrvCx2::ChooseEndsWithoutPoints() {
  MatchEnd* ends = _Data.ends;
  if (!ends[0].curve || !ends[1].curve) return;
  QelMathPoint extremities[2][2];
  for (int i = 0; i < 2; ++i) {
    const QelCrvLimits limits = ends[i].curve->GetLimits();
    extremities[i][0] = ends[i].curve->EvalPoint(limits.GetLow());
    extremities[i][1] = ends[i].curve->EvalPoint(limits.GetHigh());
  }
  int best[2] = {0, 0};
  double nearest = HUGE_VAL;
  for (int a = 0; a < 2; ++a) {
    for (int b = 0; b < 2; ++b) {
      const double distance = extremities[0][a].DistanceTo(extremities[1][b]);
      if (distance < nearest) {
        nearest = distance;
        best[0] = a;
        best[1] = b;
      }
    }
  }
  for (int i = 0; i < 2; ++i) MeetAt(ends[i], best[i] == 0);
}

void QelMatchCrvCrvCx2::ChooseEndsWithPoints(QelPoint* const points[2]) {
  MatchEnd* ends = _Data.ends;
  QelMathPoint coordinates[2];
  bool hasPoint[2] = {false, false};
  for (int i = 0; i < 2; ++i) {
    if (points[i]) {
      coordinates[i] = points[i]->GetMathPoint();
      hasPoint[i] = true;
    }
  }
  const double resolution = _Data.factory->GetResolution(0);
  for (int i = 0; i < 2; ++i) {
    MatchEnd& end = ends[i];
    if (!end.curve) {
      end.point = coordinates[i];
      end.side = match::kPoint;
      return;
    }
    const QelCrvLimits limits = end.curve->GetLimits();
    const QelMathPoint start = end.curve->EvalPoint(limits.GetLow());
    const QelMathPoint stop = end.curve->EvalPoint(limits.GetHigh());
    // A curve without its own point is met at the end nearer to the other point, and a tie goes to
    // the start. For the second curve, that other point may already be the foot found on the
    // first.
    if (!hasPoint[i]) {
      const QelMathPoint& other = coordinates[1 - i];
      MeetAt(end, !(stop.DistanceTo(other) < start.DistanceTo(other)));
      continue;
    }
    QelCrvParam param;
    bool projected = false;
    const auto* onCurve = QelCast<QelPointOnCurve>(points[i]);
    // A point built on this very curve carries its parameter, so no projection is needed.
    if (onCurve && onCurve->GetCurve() == end.curve) {
      param = onCurve->GetParam();
      projected = true;
    } else {
      try {
        const std::unique_ptr<QelDistanceMinPtCrv> distance(
            QelCreateDistanceMin(_Data.factory, _Data.configuration.GetSoftwareConfiguration(),
                                 QelPointArgument(coordinates[i]), end.curve, QelSkillBasic));
        param = distance->GetCrvParam();
        // The foot replaces the point, so the end tests below also recognize a point that lies off
        // the curve but projects onto one of its ends.
        coordinates[i] = end.curve->EvalPoint(param);
        projected = true;
      } catch (const QelError&) {
        // Without a foot the point can still name an end; anywhere else it has no parameter.
        if (!(coordinates[i].DistanceTo(start) < resolution) &&
            !(coordinates[i].DistanceTo(stop) < resolution)) {
          throw;
        }
      }
    }
    if (coordinates[i].DistanceTo(start) < resolution) {
      MeetAt(end, true);
    } else if (coordinates[i].DistanceTo(stop) < resolution) {
      MeetAt(end, false);
    } else if (projected) {
      // Away from its ends even a NURBS curve becomes a mere target, because kInner is below
      // kStart and MayMove is then false.
      end.side = match::kInner;
      end.param = param;
      ComputeEndData(end, QelCrvParam(param.GetParam(), end.clone->GetParamReference()));
    }
  }
}

/// Point, derivatives and curvature of the clone at the matched end, and the poles, weights and
/// spans there for a curve that moves.
void QelMatchCrvCrvCx2::ComputeEndData(MatchEnd& end, const QelCrvParam& t) {
  end.clone->Eval(t, QelEvalUpToOrder(2), &end.point, &end.first, &end.second);
  const QelLocalAnalysis1D local(_Data.configuration.GetSoftwareConfiguration(), end.clone, t);
  end.curvature = local.GetCurvature();
  QelMathVector normal;
  // Where the curvature is within noise the main normal is not read. The X axis serves as
  // fallback, so the curvature step still gets a unit vector.
  if (std::abs(end.curvature) > Tolerance().GetNoiseRatio() / Tolerance().GetScale()) {
    normal = local.GetMainNormal();
  }
  if (normal.NormalizeOrZero() == 0.0) normal = QelMathVector(1, 0, 0);
  end.normal = normal;
  // A target needs no more than the point, derivatives, curvature and normal set above.
  if (!end.MayMove() || !end.working) return;
  const QelFrFNurbsMultiForm& mf = *end.working;
  const int n = mf.GetNumberOfCPsByForm();
  for (int k = 0; k < 3; ++k) {
    end.weights[k] = end.rational && k < n ? mf.GetOneWeight(end.Rank(mf, k + 1)) : 1.0;
  }
  end.legs[0] =
      mf.GetOneControlPoint(end.Rank(mf, 1)).DistanceTo(mf.GetOneControlPoint(end.Rank(mf, 2)));
  // A curve of two poles has no second leg: it keeps the one it had.
  if (n > 2) {
    end.legs[1] =
        mf.GetOneControlPoint(end.Rank(mf, 2)).DistanceTo(mf.GetOneControlPoint(end.Rank(mf, 3)));
  }
  const QelKnotVector& knots = *mf.GetKnotVector();
  const int count = knots.GetNumberOfKnots();
  // The first span, and the length of the first two when the knot between them is simple. Knots 0,
  // 1, 3 give 1 and 3 at the start; if knot 1 is multiple, both values are 1. The curvature step
  // uses their ratio.
  if (end.side == match::kStart) {
    end.spans[0] = knots.GetKnotValue(2) - knots.GetKnotValue(1);
    end.spans[1] = knots.GetKnotMultiplicity(2) == 1 && count > 2
                       ? knots.GetKnotValue(3) - knots.GetKnotValue(1)
                       : end.spans[0];
  } else {
    end.spans[0] = knots.GetKnotValue(count) - knots.GetKnotValue(count - 1);
    end.spans[1] = knots.GetKnotMultiplicity(count - 1) == 1 && count >= 3
                       ? knots.GetKnotValue(count) - knots.GetKnotValue(count - 2)
                       : end.spans[0];
  }
  end.workingDegree = knots.GetDegree();
}

// Rebuilds each working copy from the untouched multiform, so that repeated setter calls do not
// pile up degree changes. The end data are read again afterwards, because poles, spans and degree
// may differ.
void QelMatchCrvCrvCx2::Prepare() {
  const bool freeEdge = match::FreeEdgeMode(_Data);
  for (MatchEnd& end : _Data.ends) {
    if (!end.multiform) continue;
    end.weights[0] = end.weights[1] = end.weights[2] = 1.0;
    end.spans[0] = end.spans[1] = 1.0;
    end.legs[0] = end.legs[1] = 1.0;
    end.working = std::make_unique<QelFrFNurbsMultiForm>(*end.multiform);
    QelFrFNurbsMultiForm& working = *end.working;
    int n = working.GetNumberOfCPsByForm();
    const int d = end.initialDegree, wanted = end.degree;
    int change = wanted - d;
    if (freeEdge) change = wanted > 0 ? n - wanted - 1 : wanted == 0 ? n - d - 1 : 0;
    // A curve that stays in place can be raised or lowered here. One that deforms is only raised,
    // and Run lowers it once its poles are set.
    if (!end.deformed && wanted > 0) {
      if (change > 0) working.IncreaseDegree(change);
      if (change < 0) working.DecreaseDegree(-change, 0, 0);
    }
    if (end.deformed) {
      if (wanted > 0 && change > 0) working.IncreaseDegree(change);
      // Raises the degree until the poles used by the match and those held at the far end do not
      // overlap. With continuity 2 and opposite continuity 2, a cubic of one span has 4 poles and
      // needs 6, so it goes to degree 5.
      while (n < _Data.continuity + 2 + end.oppositeContinuity && (!freeEdge || wanted == -1)) {
        working.IncreaseDegree(1);
        n = working.GetNumberOfCPsByForm();
      }
    }
    const QelCrvLimits limits = end.curve->GetLimits();
    const double t = end.side == match::kStart ? limits.GetLowValue() : limits.GetHighValue();
    ComputeEndData(end, QelCrvParam(t, end.clone->GetParamReference()));
  }
}

// Finds the sign that turns the other curve's derivative into the direction from the joint to this
// curve's second pole. At its start the other curve's derivative points into that curve, so -1
// sends this one to the opposite side; at its end the derivative already points away from it, so 1
// fits.
void QelMatchCrvCrvCx2::FixOrientations() {
  for (int i = 0; i < 2; ++i) {
    MatchEnd& end = _Data.ends[i];
    if (!end.MayMove()) continue;
    const MatchEnd& other = _Data.ends[1 - i];
    switch (other.side) {
      case match::kStart:
      case match::kOtherStart:
        end.computedOrientation = -1;
        break;
      case match::kEnd:
      case match::kOtherEnd:
        end.computedOrientation = 1;
        break;
      // An inner point has two sides to leave by, so the sign follows the present first leg and
      // the curve does not fold back. A leg at a right angle counts as 1.
      case match::kInner: {
        const QelFrFNurbsMultiForm& mf = *end.working;
        const QelMathVector leg =
            mf.GetOneControlPoint(end.Rank(mf, 2)) - mf.GetOneControlPoint(end.Rank(mf, 1));
        end.computedOrientation = leg.Dot(other.first) >= 0 ? 1 : -1;
        break;
      }
      default:
        end.computedOrientation = 1;
    }
  }
}

// A mode that asks an end to move which cannot is ignored as a whole. Modes 0 and 1 overwrite all
// continuity modes, so SetContinuityMode has to be called after this.
void QelMatchCrvCrvCx2::SetDeformedCurves(int mode) {
  MatchEnd* ends = _Data.ends;
  if (mode == 0 && ends[0].side > 0) {
    ends[0].deformed = true;
    ends[1].deformed = false;
  } else if (mode == 1 && ends[1].side >= 1) {
    ends[0].deformed = false;
    ends[1].deformed = true;
  } else if (mode == 2 && ends[0].side >= 1 && ends[1].side >= 1) {
    ends[0].deformed = ends[1].deformed = true;
  } else {
    return;
  }
  // One curve moving takes its point, tangent and curvature from the other, as the creation
  // chooses for its default: left at the creation's modes, the second curve "moved" onto its own
  // end and kept its own tangent, so the curves stayed apart and the run answered as if they met.
  if (mode != 2) {
    const int giver = mode == 0 ? 1 : 0;
    for (int& given : _Data.modes) given = giver;
  }
  Prepare();
}

// For the position, the curve that does not give the point must be deformed, or nothing would
// close the gap. For tangent and curvature it is enough that the giver is a curve and not a plain
// point.
void QelMatchCrvCrvCx2::SetContinuityMode(int order, int mode) {
  const MatchEnd* ends = _Data.ends;
  if (order == 0) {
    const bool allowed = (mode == 0 && ends[1].deformed) || (mode == 1 && ends[0].deformed) ||
                         (mode == 2 && ends[0].deformed && ends[1].deformed);
    if (allowed) _Data.modes[0] = mode;
  } else if (order == 1 || order == 2) {
    const bool refused = (mode == 0 && ends[0].side == 0) || (mode == 1 && ends[1].side == 0) ||
                         (mode == 2 && (ends[0].side == 0 || ends[1].side == 0));
    if (!refused) _Data.modes[order] = mode;
  }
}

void QelMatchCrvCrvCx2::Run() {
  const QelRunLevel runLevel(_Data.configuration.GetSoftwareConfiguration());
  // The steps change these run copies and leave the working ones alone, so a second run starts
  // from the same poles. A curve that stays in place gets a copy too, since the steps read its
  // poles.
  for (MatchEnd& end : _Data.ends) {
    if (end.working) end.run = std::make_unique<QelFrFNurbsMultiForm>(*end.working);
  }
  match::ApplyPosition(_Data);
  if (_Data.continuity >= 1) match::ApplyTangency(_Data);
  if (_Data.continuity >= 2) match::ApplyCurvature(_Data);
  for (MatchEnd& end : _Data.ends) {
    if (!end.run) continue;
    if (end.deformed) {
      // Takes back the degree that Prepare added. A cubic raised to 5 is lowered by 2 for a wanted
      // degree of 0, by 1 for 4, and stays at 5 for -1.
      const int lower = end.degree > 0    ? end.workingDegree - end.degree
                        : end.degree == 0 ? end.workingDegree - end.initialDegree
                                          : 0;
      if (lower > 0) end.run->DecreaseDegree(lower, 0, 0);
    }
    // The cast holds because a run copy exists only for a movable end, and MeetAt gives such a
    // side to NURBS curves alone.
    end.run->SetGlobalNurbsCurve(QelCast<QelNurbsCurve>(end.curve), 1);
    end.run.reset();
  }
}

}  // namespace

// With the basic skill the match runs at once, at continuity 0, so just the positions are joined.
// Otherwise the caller sets the options and calls Run. The caller owns the result; if Run throws,
// the operator is destroyed here.
QelMatchCrvCrv* CreateMatchCrvCrv(QelGeoFactory* factory, QelCurve* curve1, QelPoint* point1,
                                  QelCurve* curve2, QelPoint* point2, QelSkillValue skill,
                                  QelSoftwareConfiguration* configuration) {
  auto op =
      std::make_unique<QelMatchCrvCrvCx2>(factory, curve1, point1, curve2, point2, configuration);
  if (skill == QelSkillBasic) op->Run();
  return op.release();
}

}  // namespace galvorn
