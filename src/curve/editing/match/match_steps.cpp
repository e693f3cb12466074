/*
 * Each step builds on the poles that the previous one left in the run copies, so position must
 * precede tangency, and tangency curvature. Targets come mostly from the end data gathered
 * beforehand, and changes go to deformed ends only. Poles are ranked from the matched end, which
 * lets the same formulas serve a start and an end. With propagation on, a step also passes its
 * move on to farther poles with falling weights, so the change fades along the curve.
 */
#include <cmath>
#include <memory>

#include "curve/editing/match/match_state.h"
#include "galvorn/curve/editing/extrapolation.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/geometry/temporary.h"

// The continuity steps of a curve-curve match: the ends meet, the second poles line up with one
// tangent, the third poles give one curvature.

namespace galvorn::match {

namespace {

// The X axis replaces a zero vector, so callers get a unit direction even from coincident poles.
QelMathVector UnitOrX(QelMathVector v) {
  if (v.NormalizeOrZero() == 0.0) return QelMathVector(1, 0, 0);
  return v;
}

QelMathPoint Middle(const QelMathPoint& a, const QelMathPoint& b) { return a + (b - a) * 0.5; }

/// A copy of the clone extended at its matched end by a length; null when that fails.
QelTemporary<QelNurbsCurve> Extended(const MatchData& data, const MatchEnd& end, double length) {
  auto* nurbs = QelCast<QelNurbsCurve>(end.clone);
  if (!nurbs) return QelTemporary<QelNurbsCurve>();
  // The extension works in place, so it gets its own copy and the clone stays as the reference for
  // evaluations.
  QelCloneManager clone(data.factory, 1);
  clone.Add(nurbs);
  clone.Run();
  QelTemporary<QelNurbsCurve> copy(clone.ReadImage(static_cast<const QelNurbsCurve*>(nurbs)));
  if (!copy) return copy;
  const QelCrvLimits limits = end.curve->GetLimits();
  const QelCrvParam at(end.side == kStart ? limits.GetLowValue() : limits.GetHighValue(),
                       copy->GetParamReference());
  try {
    const std::unique_ptr<QelFrFExtrapolNurbsCrv> extension(CreateFrFExtrapolNurbsCrv(
        data.factory, data.configuration.GetSoftwareConfiguration(), copy.Get(), &at,
        end.side == kStart ? QelCurveSideStart : QelCurveSideEnd, length));
    if (!extension) return QelTemporary<QelNurbsCurve>();
    extension->SetLength(length);
    extension->Run();
  } catch (const QelError&) {
    return QelTemporary<QelNurbsCurve>();
  }
  return copy;
}

/// Where the two moving curves meet: where their extensions come closest, when they touch.
QelMathPoint MeetingOnExtrapolations(const MatchData& data) {
  const MatchEnd* ends = data.ends;
  const QelMathPoint middle = Middle(ends[0].point, ends[1].point);
  const double gap = ends[0].Pole(1).DistanceTo(ends[1].Pole(1));
  // Each curve grows by three times the gap, so ends 2 apart are extended by 6. If either
  // extension fails, the middle of the two ends serves instead.
  const QelTemporary<QelNurbsCurve> first = Extended(data, ends[0], 3 * gap);
  const QelTemporary<QelNurbsCurve> second = Extended(data, ends[1], 3 * gap);
  if (!first || !second) return middle;
  try {
    const std::unique_ptr<QelDistanceMinCrvCrv> distance(
        QelCreateDistanceMin(data.factory, data.configuration.GetSoftwareConfiguration(),
                             first.Get(), second.Get(), QelSkillBasic));
    // Extensions that pass each other without touching give no common point, so the middle is
    // used.
    if (distance->GetDistance() > data.factory->GetResolution(0)) return middle;
    return first->EvalPoint(distance->GetCrvParam(1));
  } catch (const QelError&) {
    return middle;
  }
}

}  // namespace

void ApplyPosition(MatchData& data) {
  MatchEnd* ends = data.ends;
  QelMathPoint target;
  if (data.meetOnExtrapolations && ends[0].deformed && ends[1].deformed) {
    target = MeetingOnExtrapolations(data);
  } else {
    target = data.modes[0] == 1   ? ends[1].point
             : data.modes[0] == 2 ? Middle(ends[0].point, ends[1].point)
                                  : ends[0].point;
  }
  for (MatchEnd& end : data.ends) {
    if (!end.deformed || !end.run) continue;
    end.SetPole(1, target);
    const int spread = SpreadCount(data, end);
    if (!end.propagation || spread <= 1) continue;
    // The move is measured from the input's end point, as pole 1 already holds the target. With a
    // spread of 5, poles 2 to 5 receive 4/5, 3/5, 2/5 and 1/5 of it.
    const QelMathVector delta = target - end.point;
    for (int k = 2; k <= spread; ++k) end.MovePole(k, delta * (double(spread - k + 1) / spread));
  }
}

void ApplyTangency(MatchData& data) {
  MatchEnd* ends = data.ends;
  const QelMathPoint x = ends[0].run ? ends[0].Pole(1) : ends[1].Pole(1);
  QelMathPoint y[2];
  double legs[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    if (!ends[i].run) continue;
    y[i] = ends[i].Pole(2);
    legs[i] = ends[i].legs[0] * ends[i].tangentRatio;
  }
  const bool fromPoles[2] = {ends[0].tangentFromPoles && ends[0].deformed,
                             ends[1].tangentFromPoles && ends[1].deformed};
  // Each u points from the joint to that end's own second pole but is derived from the other
  // curve, either from its first leg or from its signed derivative.
  QelMathVector u[2] = {UnitOrX(fromPoles[1] ? x - y[1] : ends[1].first * ends[0].Sign()),
                        UnitOrX(fromPoles[0] ? x - y[0] : ends[0].first * ends[1].Sign())};
  const bool both = ends[0].deformed && ends[1].deformed;
  const int mode = data.modes[1];
  if (!both) {
    // When the mode names the moving curve itself, that curve keeps its own tangent direction
    // instead of the other's.
    if (mode == 0 && ends[0].deformed) {
      u[0] = UnitOrX(ends[0].tangentFromPoles ? y[0] - x : ends[0].first * -ends[1].Sign());
    } else if (mode == 1 && ends[1].deformed) {
      u[1] = UnitOrX(ends[1].tangentFromPoles ? y[1] - x : ends[1].first * -ends[0].Sign());
    }
  } else if (mode == 1) {
    u[1] = -u[0];
  } else if (mode == 2) {
    // Averages the two proposals after turning the second one round. With u[0] = (1, 0) and u[1] =
    // (0, -1) the sum runs along (1, 1). If both are equal they cancel, and the X axis is taken.
    u[0] = UnitOrX((u[0] - u[1]) * 0.5);
    u[1] = -u[0];
  } else {
    u[0] = -u[1];
  }

  // Tangency by the end point needs the second poles of both curves.
  const bool byEndPoint = data.tangencyByEndPoint && both;
  QelMathPoint projected = x;
  if (byEndPoint) {
    // Drops the joint onto the line through both second poles: for (0, 0) and (4, 0), a joint at
    // (1, 2) goes to (1, 0). Coincident second poles define no line, so the joint stays.
    const QelMathVector line = y[1] - y[0];
    const double squared = line.SquareNorm();
    projected = squared > 0 ? y[0] + line * ((x - y[0]).Dot(line) / squared) : x;
  }
  for (int i = 0; i < 2; ++i) {
    MatchEnd& end = ends[i];
    if (!end.deformed || !end.run) continue;
    const int spread = SpreadCount(data, end);
    if (!byEndPoint) {
      const QelMathPoint second = x + u[i] * legs[i];
      const QelMathVector delta = second - end.Pole(2);
      end.SetPole(2, second);
      if (end.propagation && spread > 2) {
        for (int k = 3; k <= spread; ++k) {
          // Pole 2 has made the full move, so the weights start below 1: a spread of 5 gives 3/4,
          // 1/2 and 1/4 to poles 3 to 5.
          end.MovePole(k, delta * (double(spread - k + 1) / (spread - 1)));
        }
      }
    } else {
      const QelMathVector delta = projected - x;
      end.SetPole(1, projected);
      // The second poles stay, so that they keep the tangent that they make.
      if (end.propagation && spread > 1) {
        for (int k = 3; k <= spread; ++k) {
          end.MovePole(k, delta * (double(spread - k + 1) / (spread - 1)));
        }
      }
    }
  }
}

void ApplyCurvature(MatchData& data) {
  MatchEnd* ends = data.ends;
  const QelMathPoint x = ends[0].run ? ends[0].Pole(1) : ends[1].Pole(1);
  QelMathVector v[2], t[2], b[2], m[2];
  double k[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    if (!ends[i].run) continue;
    const MatchEnd& other = ends[1 - i];
    v[i] = ends[i].Pole(2) - x;
    t[i] = UnitOrX(v[i]);
    k[i] = other.curvature;
    // The two cross products strip the other curve's normal of its part along t, which leaves a
    // unit vector square to this tangent.
    b[i] = UnitOrX(other.normal.Cross(t[i]));
    m[i] = UnitOrX(t[i].Cross(b[i]));
  }
  const bool both = ends[0].deformed && ends[1].deformed;
  const int mode = data.modes[2];
  if (both && mode != 0) {
    // The legs leave the joint in opposite directions, which can turn one b against the other.
    // Subtracting in that case keeps them from cancelling.
    const QelMathVector s = b[0].Dot(b[1]) >= 0 ? b[0] + b[1] : b[0] - b[1];
    m[0] = m[1] = UnitOrX(t[0].Cross(s));
    k[0] = k[1] = 0.5 * (ends[0].curvature + ends[1].curvature);
  } else if (!both) {
    // As for the tangent, a mode that names the moving curve itself makes it keep its own
    // curvature and normal.
    const int own = mode == 0 && ends[0].deformed ? 0 : mode == 1 && ends[1].deformed ? 1 : -1;
    if (own >= 0) {
      b[own] = UnitOrX(ends[own].normal.Cross(t[own]));
      m[own] = UnitOrX(t[own].Cross(b[own]));
      k[own] = ends[own].curvature;
    }
  }
  for (int i = 0; i < 2; ++i) {
    MatchEnd& end = ends[i];
    // A curve of working degree 1 has no second difference: it stays as tangency left it.
    if (!end.deformed || !end.run || end.Count() <= 2 || end.workingDegree < 2) continue;
    const double d = end.workingDegree;
    const double* w = end.weights;
    // Height of pole 3 above the tangent line that yields curvature k at the end. For a cubic with
    // unit weights, equal spans, a first leg of 2 and k = 0.5, h is 0.5 * 3 * 4 / 2 = 3.
    const double h = (w[1] * w[1] * k[i] * d * end.spans[1] * v[i].SquareNorm()) /
                     (w[0] * w[2] * (d - 1) * end.spans[0]);
    const double l2 = end.legs[1];
    // Keeps the second leg's length where it can: with h = 3 and a leg of 5, the pole slides 4
    // along the tangent. If h exceeds the leg, the slide is 0 and the leg grows to h.
    const double along = (h <= l2 ? std::sqrt(l2 * l2 - h * h) : 0.0) * end.curvatureRatio;
    const QelMathPoint z = end.Pole(2) + m[i] * h + t[i] * along;
    const QelMathVector delta = z - end.Pole(3);
    end.SetPole(3, z);
    // The last pole and as many more as the opposite continuity stay put. With g = 7, poles 4, 5
    // and 6 receive 3/4, 1/2 and 1/4 of the move.
    const int g = end.Count() - end.oppositeContinuity;
    if (end.propagation && g > 4) {
      for (int j = 4; j <= g - 1; ++j) end.MovePole(j, delta * (double(g - j) / (g - 3)));
    }
  }
}

}  // namespace galvorn::match
