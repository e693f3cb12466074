// The circle about a centre offset from the curve, between the sweep's stations. Two vectors of
// that construction turn over only through a station that allows no section: the offset
// direction n x N across the support normal (as the spine passes through the normal) and the
// path dC/dw of the centre (where the offset exceeds the curve's radius of curvature and the path
// stops and turns back). Each is compared with its value at the last station that held, and a
// turn-over in between is bisected down to the station it passes through. Passing close to such
// a station, either can turn by half a turn without turning over: such a turn is measured
// against the shortest step of the marching, which steps over one too fast for it.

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
  const Watched across{_SupportNormals[0].Cross(eval.plane->GetNormal()), eval.tol.angleTol};
  return HoldsSinceLastStation(w, eval, across, _LastOffset,
                               &QelFrFCircleProfileCx2::OffsetAcrossAt);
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
/// between with `probe`. A station refused here, or one whose own vector is null, is not the one
/// the next is measured from: a refused station leaves the turn-over between the last that held
/// and any station beyond it.
bool QelFrFCircleProfileCx2::HoldsSinceLastStation(double w, const Evaluation& eval,
                                                   const Watched& now, WatchedStation& last,
                                                   Probe probe) {
  const int domain = _Frame->GetCurrentDomain();
  bool holds = true;
  if (last.known && last.domain == domain && last.w != w && last.vector.Dot(now.vector) < 0) {
    // The probes overwrite the guide data that this station's construction reads.
    const std::vector<QelFrFCCvParam> params = _GuideParams;
    const std::vector<QelMathPoint> points = _GuidePoints;
    const std::vector<QelMathVector> normals = _SupportNormals;
    holds = SearchTurnOver(last.w, last.vector, w, now.vector, domain, eval, probe);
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
  }
  return holds;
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
