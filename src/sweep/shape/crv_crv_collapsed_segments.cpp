// Guide segments that collapse to a point on some profile: their detection, the profile tangents
// beside the collapsed points, and the rebuild of their abstract poles from the profiles where
// the segment is regular.

#include <algorithm>
#include <cmath>
#include <vector>

#include "crv_crv_abstract_work.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/query/distance_point_chain.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/set_of_base_curves.h"
#include "galvorn/sweep/input/set_of_guides.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "galvorn/sweep/interfaces/profile.h"

namespace galvorn {

namespace {

// An absolute distance in model units, used in RecordCollapsedTangents when there is no factory or
// the level is below QelVyrVersionLevel_Sweep_XScaleStep4.
constexpr double kHardAlignmentTolerance = 1e-4;

const QelTolerance& ToleranceOf(const QelFrFObject& object) {
  return object.GetTolerance() ? *object.GetTolerance() : QelGetDefaultTolerance();
}

// |((Y - X).u) u - (Y - X)| <= tolerance, u the unit vector from X to Z.
bool Aligned(const QelMathPoint& x, const QelMathPoint& y, const QelMathPoint& z,
             double tolerance) {
  // Measures how far Y lies from the line through X and Z. With X = (0,0,0), Z = (10,0,0) and Y =
  // (4,0.00005,0), the projection is 4 and the residual 0.00005, which passes a tolerance of 1e-4.
  // The line is unbounded, so Y may also lie behind X or beyond Z.
  const QelMathVector xz = z - x;
  const double length = xz.Norm();
  // Coincident X and Z give no direction, and the division below would fail, so this counts as not
  // aligned.
  if (length <= 0.0) return false;
  const QelMathVector u = xz / length;
  const QelMathVector xy = y - x;
  return (xy.Dot(u) * u - xy).Norm() <= tolerance;
}

}  // namespace

// The offset is 1 when segment 0 lies before the first guide. Guide segment j, counted from 0, is
// then segment j + offset; the methods below convert between the two numberings this way, and
// mixing them shifts the tables by one segment.
int QelFrFSweepCrvCrvCx2::GuideSegmentOffset() const {
  return _SegmentMode == 3 || (_SegmentMode == 2 && _HasFixedPoints) ? 1 : 0;
}

// A closed loop has one more segment, from the last guide back to the first: three guides give 3
// segments when closed and 2 when open.
int QelFrFSweepCrvCrvCx2::GetNbGuideSegments() const {
  return IsClosedLoop() ? _NbGuides : std::max(0, _NbGuides - 1);
}

bool QelFrFSweepCrvCrvCx2::IsClosedLoop() const { return _SegmentMode == 2 && !_HasFixedPoints; }

// The table is stored by rows of _NbSegments flags. Row 0 tells whether a segment collapses on at
// least one profile, and profile i has row i + 1: with 4 segments, profile 2 and segment 1 read
// index 3 * 4 + 1 = 13. An empty table reads as no collapse.
bool QelFrFSweepCrvCrvCx2::IsCollapsedOn(int profile, int segment) const {
  const std::size_t index =
      static_cast<std::size_t>(profile + 1) * _NbSegments + static_cast<std::size_t>(segment);
  return index < _CollapsedSegments.size() && _CollapsedSegments[index];
}

// ---- Detection ----

bool QelFrFSweepCrvCrvCx2::DetectCollapsedSegments() {
  // A filled table means that detection has already run, so neither the flags nor the guide poles
  // are computed again.
  if (!_CollapsedSegments.empty()) return true;
  if (GetVyrLevel() < QelVyrVersionLevel_Loft_ExactGuide && _SingleTransfo) return true;
  const int nbProfiles = _BaseCurves ? _BaseCurves->GetNumberOfProfiles() : 0;
  // With _SingleTransfo the table stays empty, so mark() below records nothing, but the guide
  // poles are still computed at the end.
  if (!_SingleTransfo)
    _CollapsedSegments.assign(static_cast<std::size_t>(nbProfiles + 1) * _NbSegments, 0);
  _HasCollapsedSegments = 0;
  const int closed = _BaseCurves ? _BaseCurves->IsClosed() : 0;
  QelGeoFactory* factory = GetFactory(1);
  const double resolution = factory ? factory->GetResolution() : ToleranceOf(*this).GetResolution();
  const int offset = GuideSegmentOffset();

  // Sets the flag in the summary row and in the profile's own row together, so that the two cannot
  // disagree.
  auto mark = [&](int profile, int segment) {
    // Only segments that exist: closed profiles with two guides have one.
    if (segment < 0 || segment >= _NbSegments || _CollapsedSegments.empty()) return;
    _CollapsedSegments[segment] = 1;
    _CollapsedSegments[static_cast<std::size_t>(profile + 1) * _NbSegments + segment] = 1;
    _HasCollapsedSegments = 1;
  };
  std::vector<unsigned char> touches(static_cast<std::size_t>(std::max(0, _NbGuides)));
  for (int i = 0; i < nbProfiles; ++i) {
    QelFrFProfile* profile = _BaseCurves->GetProfile(i);
    for (int j = 0; j < _NbArcs; ++j) {
      QelMathPoint point;
      // A segment can collapse here only at an arc without length; its position is then tested
      // against the guides.
      if (!IsArcDegenerate(*profile, j, resolution, point)) continue;
      for (int g = 0; g < _NbGuides; ++g) {
        QelFrFCompositeCurve* guide = _Guides ? _Guides->GetSecondGuide(g) : nullptr;
        touches[g] = 0;
        if (!guide || !factory) continue;
        QelFrFDistanceMinPtCcv distance(factory, guide, point);
        distance.Run();
        // A guide that is null, or that cannot be measured for lack of a factory, keeps the 0 set
        // above and so cannot take part in a collapse.
        touches[g] = distance.GetDistance() < resolution ? 1 : 0;
      }
      // The segment between two consecutive guides collapses when both pass through the same
      // degenerate point. If guides 1 and 2 touch it and the offset is 1, segment 2 is marked.
      for (int g = 0; g + 1 < _NbGuides; ++g)
        if (touches[g] && touches[g + 1]) mark(i, g + offset);
      // On closed profiles the last and the first guide also bound a segment, numbered after the
      // others.
      if (closed && _NbGuides >= 2 && touches[_NbGuides - 1] && touches[0])
        mark(i, _NbGuides - 1 + offset);
    }
  }
  _GuidePolesReady = 0;
  ComputeGuidePoles();
  // The one refused case is a collapse on closed profiles with exactly two guides; the flags and
  // guide poles are filled even then.
  return !(_HasCollapsedSegments && _NbGuides == 2 && closed);
}

// Whether arc j of the profile has no length; `point` is then its position.
bool QelFrFSweepCrvCrvCx2::IsArcDegenerate(QelFrFProfile& profile, int arc, double resolution,
                                           QelMathPoint& point) const {
  // A composite curve is judged by the two ends of the arc's limits, a plain one by its end poles.
  // In both cases the point is written only when the answer is true.
  if (QelFrFCompositeCurve* curve = profile.GetCompositeCurve()) {
    const QelCrvLimits limits = profile.GetCurveLimits(arc);
    const QelFrFCCvParam start(arc, limits.GetLow()), end(arc, limits.GetHigh());
    if (!curve->IsEqual(start, end, resolution)) return false;
    point = curve->EvalPoint(start);
    return true;
  }
  // Plain curves: the arc's first and last pole.
  const QelFrFNurbsMultiForm* form = profile.GetMultiForm(arc);
  const int count = form ? form->GetNumberOfCPs() : 0;
  if (count < 1) return false;
  const QelMathPoint first = form->GetControlPoints()[0];
  const QelMathPoint last = form->GetControlPoints()[count - 1];
  if (first.DistanceTo(last) >= resolution) return false;
  point = first;
  return true;
}

// ---- Tangents beside collapsed points ----

// The nearest segment before (`step` -1) or after (+1) guide segment s that does not collapse on
// the profile; -1 when there is none or the search comes back to s.
int QelFrFSweepCrvCrvCx2::NearestRegularSegment(int profile, int s, int step) const {
  // The search runs on guide segment numbers 0 to count - 1, and the offset is added back on
  // return.
  const int offset = GuideSegmentOffset();
  const int count = GetNbGuideSegments();
  const bool wrap = IsClosedLoop();
  for (int k = 1; k <= count; ++k) {
    int candidate = s - offset + step * k;
    if (wrap) {
      // The double modulo keeps the result positive: with 4 segments, stepping back from 0 gives
      // -1, then -1 + 4 = 3.
      candidate = ((candidate % count) + count) % count;
      if (candidate + offset == s) return -1;
    } else if (candidate < 0 || candidate >= count) {
      // In the outer layout, the outer segment counts when the end pole belongs to it.
      if (_SegmentMode != 3) return -1;
      // The outer segment is accepted without looking at its collapse flag. Owning the end pole
      // shows that the profile really extends past the guide.
      const int outer = candidate < 0 ? 0 : _NbSegments - 1;
      const int endPole = candidate < 0 ? 0 : _NbSectionPoints - 1;
      return SegmentOfPole(endPole) == outer ? outer : -1;
    }
    if (!IsCollapsedOn(profile, candidate + offset)) return candidate + offset;
  }
  // For a valid guide segment the loop has already returned, by leaving the range or by coming
  // back to s; this is reached when there are no guide segments.
  return -1;
}

// Fills, for one profile, the three side tables that RestoreCollapsedTangents reads later: a flag
// that the side is smooth or has nothing to contradict it, the tangent itself, and whether a
// tangent was stored. Side 0 is the start of the segment and side 1 its end.
void QelFrFSweepCrvCrvCx2::RecordCollapsedTangents(AbstractProfileWork& work, int profile) {
  QelGeoFactory* factory = GetFactory(1);
  const double tolerance = factory && GetVyrLevel() >= QelVyrVersionLevel_Sweep_XScaleStep4
                               ? 0.1 * factory->GetResolution()
                               : kHardAlignmentTolerance;
  const int offset = GuideSegmentOffset();
  const int n = _NbSectionPoints;
  const bool closed = work.closed != 0;
  auto pole = [&](int k) { return QelMathPoint(work.poles.data() + 3 * k); };
  auto valid = [&](int k) { return k >= 0 && k < n; };
  for (int j = 0; j < work.nbGuideSegments; ++j) {
    const int s = j + offset;
    const int earlier = NearestRegularSegment(profile, s, -1);
    const int later = NearestRegularSegment(profile, s, +1);
    // A tangent across a segment needs a regular segment on both sides of it.
    if (earlier < 0 || later < 0 || earlier == s || later == s) continue;
    const bool collapsed = IsCollapsedOn(profile, s);
    bool before = true, after = true;
    // When several collapsed segments follow each other, a side counts only if the regular segment
    // is its direct neighbour. A collapsed segment between two other collapsed ones has neither
    // side and is skipped.
    if (collapsed) {
      before = IsAdjacentSegment(earlier, s);
      after = IsAdjacentSegment(s, later);
      if (!before && !after) continue;
    }
    // The guide where the earlier regular segment ends and the one where the later one starts.
    const int a = GuideStartPoleOf(collapsed ? EndGuideOf(earlier) : s - offset);
    const int b = GuideEndPoleOf(collapsed ? StartGuideOf(later) : NextGuide(s - offset));
    if (a < 0 || b < 0) continue;
    // The pointers are set on side 0 and side 1 is read as the next element, so SideIndex must
    // keep the two sides of a segment adjacent.
    unsigned char* flags = work.sides.data() + work.SideIndex(profile, j, 0);
    QelMathVector* saved = work.tangents.data() + work.SideIndex(profile, j, 0);
    unsigned char* has = work.hasTangent.data() + work.SideIndex(profile, j, 0);

    // Consecutive arcs repeat their common pole, so a - 1 coincides with a. With two arcs of 4
    // poles and a = 4, p is 3, and the alignment test uses poles 2, 3 and 5.
    int p = a - 1;
    if (a == 0) {
      if (closed) {
        // On a closed profile the last pole coincides with the first, so the poles before a are
        // taken from the end of the array, and those after b from its start.
        p = n - 1;
      } else if (collapsed) {
        continue;
      } else {
        // A regular segment at the open end of the profile has no neighbour to be tangent to. The
        // flag is set without a tangent, so this profile does not block a neighbouring profile but
        // offers no direction of its own.
        flags[0] = 1;
        before = false;
      }
    }
    int q = b + 2;  // b + 1 is the coincident first pole of the next arc
    if (b == n - 1) {
      if (closed) {
        q = 1;
      } else if (collapsed) {
        continue;
      } else {
        flags[1] = 1;
        after = false;
      }
    }
    // At a collapsed segment the poles from a to b fall on one point, so the third point is taken
    // beyond it, at q. At a regular one the next pole, a + 1, already gives the direction.
    if ((collapsed || before) && valid(p - 1) && valid(p) && valid(q) && valid(a + 1)) {
      const QelMathPoint x = pole(p - 1), y = pole(p), z = collapsed ? pole(q) : pole(a + 1);
      if (Aligned(x, y, z, tolerance)) {
        if (before) flags[0] = 1, saved[0] = y - x, has[0] = 1;
        // A single alignment test serves both sides of a collapsed segment, since the profile
        // passes through one point there; both store the same direction.
        if (collapsed && after) flags[1] = 1, saved[1] = y - x, has[1] = 1;
      }
    }
    // A regular segment has a separate junction at its end guide, tested with the poles just
    // before and just after it.
    if (!collapsed && after && valid(b - 1) && valid(q)) {
      const QelMathPoint x = pole(b - 1), y = pole(b), z = pole(q);
      if (Aligned(x, y, z, tolerance)) flags[1] = 1, saved[1] = y - x, has[1] = 1;
    }
  }
}

// In a closed loop the guide after the last one is guide 0; the max avoids a modulo by zero when
// there are no guides.
int QelFrFSweepCrvCrvCx2::NextGuide(int guide) const {
  return IsClosedLoop() ? (guide + 1) % std::max(1, _NbGuides) : guide + 1;
}

// The last outer segment starts at the last guide. Segment 0 of the outer layout has no start
// guide and yields -1, which GuideStartPoleOf passes on as -1.
int QelFrFSweepCrvCrvCx2::StartGuideOf(int segment) const {
  if (_SegmentMode == 3 && segment == _NbSegments - 1) return _NbGuides - 1;
  return segment - GuideSegmentOffset();
}

int QelFrFSweepCrvCrvCx2::EndGuideOf(int segment) const {
  if (_SegmentMode == 3 && segment == 0) return 0;
  return NextGuide(segment - GuideSegmentOffset());
}

// In a closed loop the last guide segment also precedes the first: with 4 guides, 3 and 0 are
// adjacent in that order.
bool QelFrFSweepCrvCrvCx2::IsAdjacentSegment(int first, int second) const {
  if (first + 1 == second) return true;
  const int offset = GuideSegmentOffset();
  const int count = GetNbGuideSegments();
  return IsClosedLoop() && count > 0 && first == offset + count - 1 && second == offset;
}

// A guide outside the array gives -1 instead of a bad read; callers test for a negative pole
// before indexing.
int QelFrFSweepCrvCrvCx2::GuideStartPoleOf(int guide) const {
  return guide >= 0 && guide < static_cast<int>(_GuideStartPole.size()) ? _GuideStartPole[guide]
                                                                        : -1;
}

int QelFrFSweepCrvCrvCx2::GuideEndPoleOf(int guide) const {
  return guide >= 0 && guide < static_cast<int>(_GuideEndPole.size()) ? _GuideEndPole[guide] : -1;
}

// ---- Rebuild ----

bool QelFrFSweepCrvCrvCx2::RebuildCollapsedSegments(AbstractProfileWork& work) {
  // Works in three passes whose order matters: the poles are rebuilt, then turned along the saved
  // tangents, then the outer segments are normalised. The result is true when an outer segment
  // could not be normalised and false otherwise.
  const int offset = GuideSegmentOffset();
  for (int j = 0; j < work.nbGuideSegments; ++j) {
    const int s = j + offset;
    const int a = GuideStartPoleOf(j), b = GuideEndPoleOf(NextGuide(j));
    for (int i = 0; i < work.nbProfiles; ++i) {
      // Kept poles are the sources of the interpolation and are not written in this pass, so the
      // order of the profiles has no effect on the result.
      if (work.Keep(i, s)) continue;
      if (a < 0 || b < 0) {
        QelVyrnull();
        continue;
      }
      RebuildSegmentPoles(work, i, s, a, b);
    }
  }
  // Runs after the rebuild, which would otherwise overwrite the turned poles.
  for (int j = 0; j < work.nbGuideSegments; ++j) {
    for (int i = 0; i < work.nbProfiles; ++i)
      if (IsCollapsedOn(i, j + offset)) RestoreCollapsedTangents(work, i, j);
  }
  if (_SegmentMode != 3) return false;
  for (int i = 0; i < work.nbProfiles; ++i) {
    for (int end = 0; end < 2; ++end) {
      const int segment = end == 0 ? 0 : _NbSegments - 1;
      const int endPole = end == 0 ? 0 : _NbSectionPoints - 1;
      // An outer segment that does not own the end pole has nothing to normalise at this end.
      if (work.Keep(i, segment) || SegmentOfPole(endPole) != segment) continue;
      if (!NormaliseOuterSegment(work, i, end)) return true;
    }
  }
  return false;
}

// The poles a to b (wrapping past the last pole when b < a) of profile i, from the nearest
// profiles where the segment is regular, or evenly on the abstract x axis when there is none.
void QelFrFSweepCrvCrvCx2::RebuildSegmentPoles(AbstractProfileWork& work, int i, int s, int a,
                                               int b) {
  int earlier = -1, later = -1;
  for (int e = i - 1; e >= 0 && earlier < 0; --e)
    if (work.Keep(e, s)) earlier = e;
  for (int l = i + 1; l < work.nbProfiles && later < 0; ++l)
    if (work.Keep(l, s)) later = l;
  const int n = _NbSectionPoints;
  const bool wrapped = b < a;
  // The number of steps from a to b, one less than the number of poles. With 12 poles, a = 9 and b
  // = 2, the poles are 9, 10, 11, 0, 1, 2 and the span is 12 - 9 + 2 = 5.
  const int span = wrapped ? n - a + b : b - a;
  std::vector<int> range;
  if (wrapped) {
    for (int k = a; k < n; ++k) range.push_back(k);
    for (int k = 0; k <= b; ++k) range.push_back(k);
  } else {
    for (int k = a; k <= b; ++k) range.push_back(k);
  }
  // alpha weighs the later profile and beta the earlier one, and they add up to 1. For parameters
  // 0, 0.25 and 1, alpha is 0.25 and beta 0.75. The two source parameters must differ. With a
  // source on one side only, its poles are copied.
  double alpha = 0.0, beta = 0.0;
  if (earlier >= 0 && later >= 0) {
    const double we = work.params[earlier], wl = work.params[later], wi = work.params[i];
    alpha = (wi - we) / (wl - we);
    beta = (wl - wi) / (wl - we);
  } else if (earlier >= 0) {
    beta = 1.0;
  } else if (later >= 0) {
    alpha = 1.0;
  }
  for (std::size_t r = 0; r < range.size(); ++r) {
    const int k = range[r];
    QelMathPoint& target = work.abstractPoles[k][i];
    if (earlier < 0 && later < 0) {
      // Four poles are placed at 0, 1/3, 2/3 and 1. A segment of a single pole has span 0 and
      // stays at 0.
      const double t = span > 0 ? static_cast<double>(r) / span : 0.0;
      target = QelMathPoint(t, 0.0, 0.0);
      continue;
    }
    QelMathVector sum;
    if (later >= 0) sum = sum + alpha * (work.abstractPoles[k][later] - QelMathPoint());
    if (earlier >= 0) sum = sum + beta * (work.abstractPoles[k][earlier] - QelMathPoint());
    target = QelMathPoint() + sum;
  }
}

// Finds the arc by summing pole counts: with arcs of 4 and 6 poles, pole 4 is the first of arc 1.
// A pole past the end is given to the last arc.
int QelFrFSweepCrvCrvCx2::ArcOfPole(int pole) const {
  int first = 0;
  for (int arc = 0; arc < _NbArcs; ++arc) {
    if (pole < first + _ArcNbPoles[arc]) return arc;
    first += _ArcNbPoles[arc];
  }
  return _NbArcs - 1;
}

// Turns the first and last inner poles of a collapsed segment along the profile's own tangents
// there, when the neighbouring profiles kept those tangents too.
void QelFrFSweepCrvCrvCx2::RestoreCollapsedTangents(AbstractProfileWork& work, int i, int j) {
  // The profile itself needs both the flag and a stored tangent, its neighbours just the flag. A
  // missing neighbour, before the first or after the last profile, does not object.
  auto agreed = [&](int side) {
    if (!work.sides[work.SideIndex(i, j, side)]) return false;
    if (!work.hasTangent[work.SideIndex(i, j, side)]) return false;
    if (i > 0 && !work.sides[work.SideIndex(i - 1, j, side)]) return false;
    if (i + 1 < work.nbProfiles && !work.sides[work.SideIndex(i + 1, j, side)]) return false;
    return true;
  };
  const bool start = agreed(0), end = agreed(1);
  if (!start && !end) return;
  const int a = GuideStartPoleOf(j), b = GuideEndPoleOf(NextGuide(j));
  const int n = _NbSectionPoints;
  if (a < 0 || b < 0 || a + 1 >= n || b < 1) return;
  // Brings the saved tangent into the segment's frame and makes it a unit vector. If the frame
  // cannot be built, the saved direction is used as it is; a null vector is returned unchanged
  // rather than divided by zero.
  auto tangent = [&](int side) {
    QelMathVector t = work.tangents[work.SideIndex(i, j, side)];
    QelMathVector mapped = t;
    if (TransformSavedTangent(j, work.params[i], mapped)) t = mapped;
    const double norm = t.Norm();
    return norm > 0.0 ? t / norm : t;
  };
  auto at = [&](int k) -> QelMathPoint& { return work.abstractPoles[k][i]; };
  const int startArc = ArcOfPole(a), endArc = ArcOfPole(b);
  const int startCount = _ArcNbPoles[startArc], endCount = _ArcNbPoles[endArc];
  // True when the start side is also being turned and both sides lie in one arc, so that their
  // corrections may reach the same poles.
  const bool sameArc = start && startArc == endArc;

  QelMathVector delta;
  double d1 = 0.0;
  if (start) {
    const QelMathPoint origin = at(a);
    // The pole next to the guide is turned at a constant distance: from (0.2,0,0) with tangent
    // (0,1,0) it goes to (0,0.2,0), and delta is (-0.2,0.2,0).
    d1 = (at(a + 1) - origin).Norm();
    const QelMathPoint moved = origin + tangent(0) * d1;
    delta = moved - at(a + 1);
    at(a + 1) = moved;
    // The second pole follows by a share of delta scaled by its distance. At distance 0.4 the
    // ratio is 2 and the share 0.5, so it moves by the whole delta. With 4 poles it would be the
    // inner pole of the other end, hence the count test.
    if (d1 > 0.0 && startCount > 4 && a + 2 < n) {
      const double weight = sameArc && endCount == 5 ? 0.25 : 0.5;
      at(a + 2) = at(a + 2) + weight * ((at(a + 2) - origin).Norm() / d1) * delta;
    }
    if (d1 > 0.0 && startCount > 5 && a + 3 < n)
      at(a + 3) = at(a + 3) + 0.25 * ((at(a + 3) - origin).Norm() / d1) * delta;
  }
  if (end) {
    const QelMathPoint origin = at(b);
    const double d1End = (at(b - 1) - origin).Norm();
    // Tangents run along increasing poles, so the pole before the end lies at minus the tangent.
    const QelMathPoint moved = origin - tangent(1) * d1End;
    const QelMathVector deltaEnd = moved - at(b - 1);
    at(b - 1) = moved;
    if (d1End <= 0.0) return;
    // With 4 poles in one arc, b - 2 is the pole a + 1 that the start side has just placed, so it
    // must not be moved again.
    if (sameArc && endCount < 5) return;
    if (sameArc && endCount == 5) {
      // The middle pole takes a quarter of each side's displacement.
      if (b - 2 >= 0)
        at(b - 2) = at(b - 2) + 0.25 * ((at(b - 2) - origin).Norm() / d1End) * deltaEnd;
      return;
    }
    if (endCount > 4 && b - 2 >= 0)
      at(b - 2) = at(b - 2) + 0.5 * ((at(b - 2) - origin).Norm() / d1End) * deltaEnd;
    if (endCount > 5 && b - 3 >= 0)
      at(b - 3) = at(b - 3) + 0.25 * ((at(b - 3) - origin).Norm() / d1End) * deltaEnd;
  }
}

// The outer segment of profile i left in world coordinates: normalised in a frame on the guide
// whose direction comes from the guides' motion. False when the coupling cannot give it.
bool QelFrFSweepCrvCrvCx2::NormaliseOuterSegment(AbstractProfileWork& work, int i, int end) {
  const double w = work.params[i];
  SetCurrentDomain(_ProfileDomain[i]);
  QelMathAxis axis;
  _Frame->GetAxisSystem(w, axis);
  const QelMathVector z = axis.GetThirdDirection();
  EvalGuidePoints(w);
  // The pair of guides nearest to this end: 0 and 1 at the start, the last two at the other end.
  // With a single guide the last end gives -1 and the method fails.
  const int first = end == 0 ? 0 : _NbGuides - 2;
  QelMathVector direction;
  if (first < 0 || !GuideMotionDirection(w, first, first + 1, direction)) return false;
  const QelTolerance& tolerance = ToleranceOf(*this);
  const double threshold = GetVyrLevel() >= QelVyrVersionLevel_Sweep_XScaleStep11
                               ? tolerance.GetNoiseLength()
                               : tolerance.GetNoiseRatio();
  if (direction.Norm() < threshold) return true;  // the outer poles stay as they are
  direction = direction / direction.Norm();

  QelMathTransformation toWorld;
  QelMathVector v, n = z;
  BuildSegmentFrameToWorld(_GuidePoints[first], direction, v, n, toWorld);
  const int guide = end == 0 ? 0 : _NbGuides - 1;
  const int guidePole = end == 0 ? _GuideStartPole[guide] : _GuideEndPole[guide];
  // The guide segment's pole next to the guide: the profile's direction into the outer segment.
  const int inner = guidePole + (end == 0 ? 1 : -1);
  if (guidePole < 0 || inner < 0 || inner >= _NbSectionPoints) {
    QelVyrnull();
    return true;
  }
  // Points outward, from the inner pole to the guide pole, and is brought from the guide segment's
  // frame to world coordinates.
  QelMathVector u = toWorld * (work.abstractPoles[guidePole][i] - work.abstractPoles[inner][i]);
  // Removes the component of u along z, which is a unit vector: with z = (0,0,1), u = (1,2,3)
  // becomes (1,2,0). The outer frame then lies in the section plane.
  if (GetVyrLevel() >= QelVyrVersionLevel_Loft_ExactInvTransfoForFrame3Mode)
    u = z.Cross(u).Cross(z);
  if (u.Norm() > 0.0) u = u / u.Norm();
  QelMathTransformation toSegment;
  // n starts again from z, so nothing the first frame left in it enters the second.
  n = z;
  BuildWorldToSegmentFrame(_GuidePoints[guide], u, v, n, toSegment);
  const int segment = end == 0 ? 0 : _NbSegments - 1;
  // Transforms just the poles that belong to the outer segment; the guide segments are already in
  // their own frames.
  for (int k = 0; k < _NbSectionPoints; ++k)
    if (SegmentOfPole(k) == segment)
      work.abstractPoles[k][i] = toSegment * work.abstractPoles[k][i];
  return true;
}

// Fills _GuideParams and _GuidePoints, which are shared members: a call for another w overwrites
// them, so a frame must be built right after the call for its own parameter. Without a coupling or
// guides the former values stay.
void QelFrFSweepCrvCrvCx2::EvalGuidePoints(double w) {
  if (!_Coupling || !_Guides) return;
  _Coupling->GetCcvParamsOnAllGuides(w, _GuideParams.data());
  for (int g = 0; g < _NbGuides; ++g)
    if (QelFrFCompositeCurve* guide = _Guides->GetSecondGuide(g))
      _GuidePoints[g] = guide->EvalPoint(_GuideParams[g]);
}

// The vector is changed only when the result is true. On closed profiles the last guide is paired
// with the first; on open ones it has no next guide and the call fails.
bool QelFrFSweepCrvCrvCx2::TransformSavedTangent(int guide, double w, QelMathVector& vector) {
  const int closed = _BaseCurves ? _BaseCurves->IsClosed() : 0;
  if (guide < 0 || guide >= _NbGuides || !_Frame) return false;
  int next = guide + 1;
  if (next >= _NbGuides) {
    if (!closed) return false;
    next = 0;
  }
  SetCurrentDomain(FindProfileDomain(w, false));
  QelMathAxis axis;
  _Frame->GetAxisSystem(w, axis);
  EvalGuidePoints(w);
  QelMathVector direction;
  if (!GuideMotionDirection(w, guide, next, direction)) return false;
  const QelTolerance& tolerance = ToleranceOf(*this);
  const double threshold = GetVyrLevel() >= QelVyrVersionLevel_Sweep_XScaleStep11
                               ? tolerance.GetNoiseLength()
                               : tolerance.GetNoiseRatio();
  // Guides that nearly meet give no usable direction, and normalising it would amplify noise.
  if (direction.Norm() < threshold) return false;
  QelMathVector u = direction / direction.Norm(), v, n = axis.GetThirdDirection();
  QelMathTransformation toSegment;
  BuildWorldToSegmentFrame(_GuidePoints[guide], u, v, n, toSegment);
  vector = toSegment * vector;
  return true;
}

}  // namespace galvorn
