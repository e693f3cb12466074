// The curve-curve front-end: where each explicit profile sits on the spine.

#include <cmath>

#include "galvorn/core/object.h"
#include "galvorn/core/topology_call_backs.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/platform/topology/body.h"
#include "galvorn/sweep/input/set_of_base_curves.h"
#include "galvorn/sweep/input/sweep_mesh.h"
#include "galvorn/sweep/input/sweep_ordering.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "galvorn/sweep/interfaces/profile.h"
#include "sweep/operator/engine/sweep_engine.h"
#include "sweep/operator/front_ends/crv_crv_sweep.h"

namespace galvorn {

/// The running data of the placement loop.
struct QelCrvCrvSweepCx2::Placement {
  double tol = 0.0;
  double eps = 0.0;
  // Taken from the spine, or from the master guide when there is no spine; false when neither
  // exists.
  bool closed = false;
  bool newPosition = false;
  int seamCount = 0;
  // 0 when the profile is not on an end of a closed curve, 1 when it is at the start, 2 at the
  // end.
  int firstSide = 0, lastSide = 0;
  int monotony = 0;   // +1 or -1 once two profiles are placed
  int direction = 0;  // the sweep direction, 0 until known
  double previous = 0.0;
  bool previousOnEnd = false;
};

// Gives each profile its parameter on the spine. The steps depend on their order: the seam is
// corrected once all profiles are placed, because it needs the overall direction, and sorting and
// stretching then work on the corrected values.
void QelCrvCrvSweepCx2::PositionProfiles(QelSweepOrdering* ordering, QelFrFSweepMesh* mesh,
                                         const QelMathPoint* start, const QelMathPoint* end) {
  if (!_BaseCurves) return;
  QelGeoFactory* factory = _Engine->GetFactory();
  const QelTolerance& tolerance = QelToleranceOf(factory);
  Placement state;
  state.tol = _OrderingTolerance;
  state.eps = tolerance.GetNoiseRatio();
  QelFrFCompositeCurve* frameCurve = _Spine ? _Spine : _MasterGuide;
  state.closed = frameCurve && frameCurve->IsClosed();
  state.newPosition = Level() >= QelVyrVersionLevel_Loft_ProfilePositionWithoutGuideV2;
  const int nP = int(_ProfileCurves.size());
  for (int i = 0; i < nP; ++i) PlaceOne(state, i, ordering, mesh, start, end);
  if (Level() >= QelVyrVersionLevel_Loft_ClosedOnSpineV2 && state.seamCount > 0) FixSeam(state);
  // The ordered profiles follow their base curves; without ordering every orientation is 1.
  if (!ordering && nP >= 2)
    _BaseCurves->SortProfiles(reinterpret_cast<void**>(_OrderedProfiles.data()), nullptr,
                              &_MasterProfileIndex);
  if (_StretchMode != 0 && nP >= 2) StretchToSpineEnds(ordering);
}

// Places profile i and updates the running state. It must be called in increasing i, since each
// position is compared with the one before.
void QelCrvCrvSweepCx2::PlaceOne(Placement& state, int i, QelSweepOrdering* /*ordering*/,
                                 QelFrFSweepMesh* mesh, const QelMathPoint* start,
                                 const QelMathPoint* end) {
  const int nP = int(_ProfileCurves.size());
  const bool hasGuides = !_GuideCurves.empty();
  QelFrFProfile* b = _BaseCurves->GetProfile(i);
  if (!b) QelVyrRaiseNull();
  // From this level on, a sweep without guides is positioned on the frame alone.
  QelFrFCompositeCurve* guide = (state.newPosition && !hasGuides) ? nullptr : _MasterGuide;
  double t = b->GetAttachedValue();
  const bool found = b->ComputePositionOnFrame(_Engine->GetFactory(), guide, _Frame, t, &state.tol);
  const bool atStart = std::abs(t) < state.eps;
  const bool atEnd = std::abs(1.0 - t) < state.eps;
  const bool onEnd = atStart || atEnd;
  if (nP >= 2 && onEnd && state.closed) {
    ++state.seamCount;
    if (i == 0) state.firstSide = atStart ? 1 : 2;
    if (i == nP - 1) state.lastSide = atStart ? 1 : 2;
  }
  if (i == 1) {
    // Equal first positions count as increasing.
    state.monotony = t < state.previous ? -1 : 1;
  } else if (i >= 2 && (t - state.previous) * state.monotony < 0.0) {
    qelvyrerror();
  }
  // Only a sweep with guides insists on a position being found; without guides t is attached
  // whatever the search reports.
  if (hasGuides) {
    if (!mesh) QelVyrRaiseNull();
    if (b->GetAxis()) CheckCoplanar(i, t, mesh, start, end, state.tol);
    if (!found) RaiseNoPosition(i, guide);
  }
  b->SetAttachedValue(t);
  // An end position says nothing about direction, since 0 and 1 are the same point on a closed
  // curve. The direction comes from the first two consecutive profiles that both lie inside, and
  // is then kept.
  if (state.direction == 0 && i >= 1 && !onEnd && !state.previousOnEnd) {
    if (t > state.previous) state.direction = 1;
    if (t < state.previous) state.direction = -1;
  }
  state.previous = t;
  state.previousOnEnd = onEnd;
}

// Raises an error if the start point, the end point or a guided vertex of profile i lies further
// than tol from the plane of the profile's axis.
void QelCrvCrvSweepCx2::CheckCoplanar(int i, double /*t*/, QelFrFSweepMesh* mesh,
                                      const QelMathPoint* start, const QelMathPoint* end,
                                      double tol) {
  const QelMathAxis* axis = _BaseCurves->GetProfile(i)->GetAxis();
  const QelMathPlane plane(axis->GetOrigin(), axis->GetFirstDirection(),
                           axis->GetSecondDirection());
  bool bad = (start && plane.DistanceTo(*start) > tol) || (end && plane.DistanceTo(*end) > tol);
  const int n = _OrderedProfiles[i]->GetNumberOfCurves();
  // Visits the n + 1 vertices of n curves: the start of each curve, then the end of the last one.
  // For n = 3 the pairs (k, side) are (0,0), (1,0), (2,0) and (2,1).
  for (int j = 0; j <= n && !bad; ++j) {
    const int k = j < n ? j : n - 1;
    const int side = j < n ? 0 : 1;
    // Index 0 means no guide at this vertex, which is then not checked.
    if (mesh->GetGuideIndex(i, k, side) == 0) continue;
    QelMathPoint point;
    mesh->GetProfilePoint(i, k, side, point, nullptr);
    if (plane.DistanceTo(point) > tol) bad = true;
  }
  if (bad)
    throw QelGeoOpInError("GeoOpInLoftNoCoplanarIntersect_ERR_3011", "QelGeometricOperators");
}

// Ends by raising in every case. With call backs, the error carries named bodies for the profile,
// the guide and the spine, leaving out those that are missing or cannot be made.
void QelCrvCrvSweepCx2::RaiseNoPosition(int i, QelFrFCompositeCurve* guide) {
  QelFrFTopologyCallBacks* callBacks = _Engine->GetFrFTopologyCallBacks();
  if (!callBacks) throw QelFrFOpeInputError(0x20018);
  QelGeoFactory* factory = _Engine->GetFactory();
  QelSoftwareConfiguration* configuration = _Engine->GetSoftwareConfiguration();
  // The profile named is the one that failed, in sweep order like the base curve.
  QelFrFCompositeCurve* curves[3] = {_OrderedProfiles[i], guide,
                                     _Frame ? _Frame->GetCcvMasterGuide() : nullptr};
  const char* names[3] = {"Profile body", "Guide body", "Spine body"};
  QelListPtrQelGeometry bodies;
  for (int k = 0; k < 3; ++k) {
    if (!curves[k]) continue;
    QelBody* body = nullptr;
    callBacks->CreateBodyFromCurve(factory, configuration, curves[k], body);
    if (!body) continue;
    callBacks->SetBodyName(body, names[k]);
    bodies.Append(body);
  }
  std::unique_ptr<QelError> error =
      callBacks->CreateError("TopOpInSweepInvalidProfilePosition_ERR_7072", factory, configuration,
                             bodies, QelListPtrQelGeometry());
  if (!error)
    throw QelTopOpInError("TopOpInSweepInvalidProfilePosition_ERR_7072", "QelTopologicalOperators");
  error->Throw();
}

// On a closed spine a profile at the seam may be found at 0 or at 1. The sweep direction decides:
// going up, a first profile found at 1.0 moves to 0.0 and a last one found at 0.0 moves to 1.0;
// going down, the reverse. With direction 0 nothing changes.
void QelCrvCrvSweepCx2::FixSeam(const Placement& state) {
  const int last = int(_ProfileCurves.size()) - 1;
  QelFrFProfile* first = _BaseCurves->GetProfile(0);
  QelFrFProfile* final = _BaseCurves->GetProfile(last);
  if (state.firstSide == 2 && state.direction == 1) first->SetAttachedValue(0.0);
  if (state.firstSide == 1 && state.direction == -1) first->SetAttachedValue(1.0);
  if (state.lastSide == 1 && state.direction == 1) final->SetAttachedValue(1.0);
  if (state.lastSide == 2 && state.direction == -1) final->SetAttachedValue(0.0);
}

// Moves the extreme profiles onto the spine ends. Mode 1 concerns the first profile, mode 2 the
// last and mode 3 both.
void QelCrvCrvSweepCx2::StretchToSpineEnds(QelSweepOrdering* ordering) {
  const int nP = int(_ProfileCurves.size());
  const int f = ordering ? ordering->GetRankOfSecond(0) : -1;
  const int l = ordering ? ordering->GetRankOfSecond(nP - 1) : -1;
  int low = 0, high = 0;
  for (int k = 0; k < nP; ++k) {
    const double value = _BaseCurves->GetProfile(k)->GetAttachedValue();
    if (value < _BaseCurves->GetProfile(low)->GetAttachedValue()) low = k;
    // The comparison takes the last of equal values while the one above keeps the first, so two
    // profiles both at 0.5 give low = 0 and high = 1 rather than the same profile twice.
    if (value >= _BaseCurves->GetProfile(high)->GetAttachedValue()) high = k;
  }
  const double pf = f >= 0 && f < nP ? _BaseCurves->GetProfile(f)->GetAttachedValue() : -1.0;
  const double pl = l >= 0 && l < nP ? _BaseCurves->GetProfile(l)->GetAttachedValue() : -1.0;
  // Without an ordering both values are -1.0, which counts as increasing.
  const bool increasing = pl >= pf;
  const int mode = _StretchMode;
  const bool first = mode == 1 || mode == 3, second = mode == 2 || mode == 3;
  // In a decreasing sweep the last profile has the lowest value, so mode 2 sets the low end to 0.0
  // and mode 1 sets the high end to 1.0.
  if ((first && increasing) || (second && !increasing))
    _BaseCurves->GetProfile(low)->SetAttachedValue(0.0);
  if ((second && increasing) || (first && !increasing))
    _BaseCurves->GetProfile(high)->SetAttachedValue(1.0);
}

}  // namespace galvorn
