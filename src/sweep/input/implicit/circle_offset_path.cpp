// The circle about a centre offset from the curve, between the sweep's stations. Two vectors of
// that construction turn over only through a station that allows no section: the offset
// direction n x N across the support normal (as the spine passes through the normal) and the
// path dC/dw of the centre (where the offset exceeds the curve's radius of curvature and the path
// stops and turns back). Each is compared with its value at the last station that held, and a
// turn-over in between is bisected down to the station it passes through. Passing close to such
// a station, either can turn by half a turn without turning over: such a turn is measured
// against the shortest step of the marching, which steps over one too fast for it. Two
// turn-overs of the offset direction between the same two stations leave their ends alike: the
// rates of the direction at both ends tell them.

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "galvorn/platform/base/report.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "sweep/input/implicit/circle_evaluation.h"

namespace galvorn {

/// The offset direction n x N at w, unnormalised: its length is the sine of the angle between the
/// support normal and the spine, null within the angle noise. False where the inputs are not
/// defined at w.
bool QelFrFCircleProfileCx2::OffsetAcrossAt(double w, const Evaluation& like, Watched& across) {
  Evaluation probe;
  probe.tol = like.tol;
  probe.level = like.level;
  probe.request = like.request;
  if (!PrepareInputs(w, probe)) return false;
  across.vector = _SupportNormals[0].Cross(probe.plane->GetNormal());
  across.noise = like.tol.angleTol;
  return true;
}

/// The path dC/dw of the offset centre at w, null where it cancels to the rounding of its terms.
/// False where the inputs or the centre are not defined at w.
bool QelFrFCircleProfileCx2::OffsetPathAt(double w, const Evaluation& like, Watched& path) {
  Evaluation probe;
  probe.tol = like.tol;
  probe.level = like.level;
  probe.request = like.request;
  if (!PrepareInputs(w, probe)) return false;
  OffsetPath centre;
  if (!OffsetCentreAndPath(w, probe, centre)) return false;
  path.vector = centre.dC;
  path.noise = centre.noise;
  return true;
}

/// Whether the offset centre holds between the last station that held and this one, whose inputs
/// are prepared in `eval`. Where the offset direction turned over in between, in the same domain
/// of the frame, the stations between them are searched for the one where the spine runs along the
/// support normal: the centre jumps there across twice the second radius, and no section is
/// allowed, as at such a station.
bool QelFrFCircleProfileCx2::OffsetHoldsSinceLastStation(double w, const Evaluation& eval) {
  Watched across{_SupportNormals[0].Cross(eval.plane->GetNormal()), eval.tol.angleTol};
  if (eval.level >= QelVyrVersionLevel_Sweep_Circle_OffsetFastTurnFollowed)
    across.rate = OffsetAcrossRate(w, eval);
  return HoldsSinceLastStation(w, eval, across, _LastOffset,
                               &QelFrFCircleProfileCx2::OffsetAcrossAt);
}

/// The derivative by w of the offset direction n x N, from those of the support normal and of
/// the frame's directions; null where the frame has none.
QelMathVector QelFrFCircleProfileCx2::OffsetAcrossRate(double w, const Evaluation& eval) const {
  QelMathAxis axis, derivative;
  if (!_Frame->GetAxisSystemDerivatives(w, axis, &derivative, nullptr))
    return QelMathVector(0, 0, 0);
  const QelMathVector Uf = axis.GetFirstDirection(), Vf = axis.GetSecondDirection();
  const QelMathVector N = Uf.Cross(Vf);
  const QelMathVector dN =
      derivative.GetFirstDirection().Cross(Vf) + Uf.Cross(derivative.GetSecondDirection());
  const QelMathVector dn = SupportNormalDerivative(w, eval.dPdw);
  return dn.Cross(N) + _SupportNormals[0].Cross(dN);
}

/// Whether the path of the offset centre holds between the last station that held and this one,
/// whose path is `path`. Where it ran the other way at the last station, in the same domain of the
/// frame, the stations between are searched for the one where it stops: the plane normal to it
/// turns over there, and no section is allowed, as at such a station.
bool QelFrFCircleProfileCx2::PathHoldsSinceLastStation(double w, const Evaluation& eval,
                                                       const OffsetPath& path) {
  return HoldsSinceLastStation(w, eval, Watched{path.dC, path.noise}, _LastPath,
                               &QelFrFCircleProfileCx2::OffsetPathAt);
}

/// Compares the vector `now` at this station with its value at `last`, and bisects a turn-over in
/// between with `probe`, or probes one that the rates at both ends show hidden between them. A
/// station refused here, or one whose own vector is null, is not the one the next is measured
/// from: a refused station leaves the turn-over between the last that held and any station beyond
/// it.
bool QelFrFCircleProfileCx2::HoldsSinceLastStation(double w, const Evaluation& eval,
                                                   const Watched& now, WatchedStation& last,
                                                   Probe probe) {
  const int domain = _Frame->GetCurrentDomain();
  bool holds = true;
  const bool comparable = last.known && last.domain == domain && last.w != w;
  const bool turnedOver = comparable && last.vector.Dot(now.vector) < 0;
  const bool hidden = comparable && !turnedOver && TurnOverHiddenBetween(w, now, last);
  if (turnedOver || hidden) {
    // The probes overwrite the guide data that this station's construction reads.
    const std::vector<QelFrFCCvParam> params = _GuideParams;
    const std::vector<QelMathPoint> points = _GuidePoints;
    const std::vector<QelMathVector> normals = _SupportNormals;
    holds = turnedOver ? SearchTurnOver(last.w, last.vector, w, now.vector, domain, eval, probe)
                       : SearchHiddenTurnOver(w, now, last, domain, eval, probe);
    _GuideParams = params;
    _GuidePoints = points;
    _SupportNormals = normals;
    // The probes left the frame at their own stations.
    QelMathPlane plane;
    QelMathAxis axis;
    _Frame->GetPlaneWithAxis(w, plane, axis);
  }
  if (holds && now.vector.Norm() > now.noise) {
    last.known = true;
    last.w = w;
    last.domain = domain;
    last.vector = now.vector;
    last.rate = now.rate;
  }
  return holds;
}

namespace {

/// The cubic of Hermite on [0, 1] of values a, b and slopes da, db (by the unit of that interval).
double HermiteCubic(double a, double da, double b, double db, double t) {
  const double t2 = t * t, t3 = t2 * t;
  return a * (2 * t3 - 3 * t2 + 1) + da * (t3 - 2 * t2 + t) + b * (-2 * t3 + 3 * t2) +
         db * (t3 - t2);
}

/// Where the cubic of Hermite of those ends falls lowest inside (0, 1), at sixteenths.
double LowestOfHermiteCubic(double a, double da, double b, double db, double& lowest) {
  constexpr int kSamples = 16;
  double at = 0.5;
  lowest = HermiteCubic(a, da, b, db, at);
  for (int k = 1; k < kSamples; ++k) {
    const double t = double(k) / kSamples, value = HermiteCubic(a, da, b, db, t);
    if (value < lowest) lowest = value, at = t;
  }
  return at;
}

}  // namespace

/// Whether the watched vector may turn over twice between the last station that held and this
/// one, though both ends agree: its part along the last vector, followed from both ends by their
/// rates as a cubic of Hermite, falls below zero in between. Two crossings of the spine through
/// the support normal, each a station without a section, hide so between stations that straddle
/// them. Only vectors whose rates are known at both ends are followed.
bool QelFrFCircleProfileCx2::TurnOverHiddenBetween(double w, const Watched& now,
                                                   const WatchedStation& last) const {
  if (now.rate.Norm() == 0.0 || last.rate.Norm() == 0.0) return false;
  const double length = last.vector.Norm();
  if (!(length > 0.0)) return false;
  const QelMathVector along = last.vector / length;
  const double span = w - last.w;
  double lowest = 0.0;
  LowestOfHermiteCubic(length, last.rate.Dot(along) * span, now.vector.Dot(along),
                       now.rate.Dot(along) * span, lowest);
  return lowest < 0.0;
}

/// Probes the station where the cubic of `TurnOverHiddenBetween` falls lowest, and searches the
/// turn-over between the last station that held and it, if the vector turned over there; the
/// same answers as `SearchTurnOver`, true where the probe shows none.
bool QelFrFCircleProfileCx2::SearchHiddenTurnOver(double w, const Watched& now,
                                                  const WatchedStation& last, int domain,
                                                  const Evaluation& like, Probe probe) {
  const QelMathVector along = last.vector.Normalized();
  const double span = w - last.w;
  double lowest = 0.0;
  const double t = LowestOfHermiteCubic(last.vector.Norm(), last.rate.Dot(along) * span,
                                        now.vector.Dot(along), now.rate.Dot(along) * span, lowest);
  const double middle = last.w + t * span;
  Watched at;
  if (!(this->*probe)(middle, like, at)) return false;
  if (_Frame->GetCurrentDomain() != domain) return true;
  if (at.vector.Norm() <= at.noise) return false;
  if (last.vector.Dot(at.vector) >= 0) return true;
  return SearchTurnOver(last.w, last.vector, middle, at.vector, domain, like, probe);
}

/// Bisects [from, to], across whose ends the probed vector turns over. False at a probe where the
/// vector is null within its noise, or where a probe is not defined. True where the turn splits
/// into halves that each turn by less than a right angle (a fast turn, not a turn-over; from the
/// level where fast turns are measured, only one the marching can follow), where the frame's
/// domain changes, or once the interval is down to the last bits of w (a jump of the inputs,
/// which leaves no degenerate section).
bool QelFrFCircleProfileCx2::SearchTurnOver(double from, QelMathVector fromVector, double to,
                                            QelMathVector toVector, int domain,
                                            const Evaluation& like, Probe probe) {
  constexpr int kMaxBisections = 80;  // more halvings than a double's mantissa takes
  constexpr double kUlps = 8 * std::numeric_limits<double>::epsilon();
  const double size = std::max(std::abs(from), std::abs(to));
  for (int i = 0; i < kMaxBisections; ++i) {
    const double middle = 0.5 * (from + to);
    if (std::abs(to - from) <= kUlps * size || middle == from || middle == to) return true;
    Watched at;
    if (!(this->*probe)(middle, like, at)) return false;
    if (_Frame->GetCurrentDomain() != domain) return true;
    if (at.vector.Norm() <= at.noise) return false;
    if (fromVector.Dot(at.vector) < 0) {
      to = middle;
      toVector = at.vector;
    } else if (at.vector.Dot(toVector) < 0) {
      from = middle;
      fromVector = at.vector;
    } else if (like.level >= QelVyrVersionLevel_Sweep_Circle_OffsetFastTurnFollowed) {
      return FastTurnIsFollowed(from, fromVector, to, toVector, domain, like, probe);
    } else {
      return true;
    }
  }
  qelvyrerror();
  return true;
}

namespace {

/// The angle between two vectors, in [0, pi].
double AngleBetween(const QelMathVector& a, const QelMathVector& b) {
  return std::atan2(a.Cross(b).Norm(), a.Dot(b));
}

}  // namespace

/// Whether the marching can follow a fast turn of the probed vector inside [from, to], across
/// which it turns by more than a right angle while each half turns by less. The marching takes
/// no step shorter than four of its second-difference steps, 4 h2 of the frame domain's width,
/// and it steps over a section whose plane or offset turns by more than a quarter of a right
/// angle within such a step (measured: 0.36 rad were followed within the tolerance, 0.41 rad
/// were not). The interval is halved towards its faster half down to that step, and the turn is
/// measured there. False where that turn is too fast, or where a probe is not defined.
bool QelFrFCircleProfileCx2::FastTurnIsFollowed(double from, QelMathVector fromVector, double to,
                                                QelMathVector toVector, int domain,
                                                const Evaluation& like, Probe probe) {
  constexpr double kMostTurnInLeastStep = 0.125 * QelPI;
  constexpr int kMaxBisections = 80;
  const QelMathInterval* interval = _Frame->GetDomain(domain);
  if (!interval) return true;
  const double leastStep = 4.0 * QelMathh2 * interval->GetLength();
  for (int i = 0; i < kMaxBisections && std::abs(to - from) > leastStep; ++i) {
    const double middle = 0.5 * (from + to);
    if (middle == from || middle == to) break;
    Watched at;
    if (!(this->*probe)(middle, like, at)) return false;
    if (_Frame->GetCurrentDomain() != domain) return true;
    if (at.vector.Norm() <= at.noise) return false;
    if (AngleBetween(fromVector, at.vector) >= AngleBetween(at.vector, toVector)) {
      to = middle;
      toVector = at.vector;
    } else {
      from = middle;
      fromVector = at.vector;
    }
  }
  return AngleBetween(fromVector, toVector) <= kMostTurnInLeastStep;
}

}  // namespace galvorn
