// Changes of a chain in place, and the deduction of orientations and support sides.

#include "curve/composite/chain/chain.h"
#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/pcurve.h"

namespace galvorn {
namespace {

using Chain = QelFrFCompositeCurveCx2;

bool Meet(const QelMathPoint& a, const QelMathPoint& b, double tolerance) {
  // The comparison is strict, so with a tolerance of 0 even coinciding points do not meet.
  return a.SquareDistanceTo(b) < tolerance * tolerance;
}

/// +1 when curve i starts at the point, -1 when it ends there, else 0.
int SenseLeaving(const Chain& chain, int i, const QelMathPoint& point, double tolerance) {
  // The start is tried first, so a closed curve, whose two ends both touch the point, counts as
  // forward.
  if (Meet(chain.GetStartPoint(i), point, tolerance)) return 1;
  return Meet(chain.GetEndPoint(i), point, tolerance) ? -1 : 0;
}

/// The senses, relative to the present orientations, in which the curves follow each other. Empty
/// when they do not.
std::vector<int> FindSenses(const Chain& chain, double tolerance) {
  std::vector<int> senses;
  // Four pairings are tried and the first match wins, forward ones before reversed. If curve 0
  // runs from A to B and curve 1 from C to B, the match is {1, -1}, and curve 2 must then touch C.
  // At least two curves are needed.
  for (const int second : {1, -1}) {
    const QelMathPoint joint = second > 0 ? chain.GetStartPoint(1) : chain.GetEndPoint(1);
    for (const int first : {1, -1}) {
      const QelMathPoint end = first > 0 ? chain.GetEndPoint(0) : chain.GetStartPoint(0);
      if (senses.empty() && Meet(joint, end, tolerance)) senses = {first, second};
    }
  }
  if (senses.empty()) return {};

  for (int i = 2; i < chain.GetNumberOfCurves(); ++i) {
    const QelMathPoint end =
        senses.back() > 0 ? chain.GetEndPoint(i - 1) : chain.GetStartPoint(i - 1);
    senses.push_back(SenseLeaving(chain, i, end, tolerance));
    // One gap discards everything, so the caller never applies part of a result.
    if (senses.back() == 0) return {};
  }
  return senses;
}

/// A list appears, full of nulls, with its first entry that is not null.
template <class T>
void SetEntry(std::optional<QelList<T*>>& list, int count, int i, T* entry) {
  if (!list && entry) list.emplace().Resize(count);
  // The platform lists count from 1, the chain's curves from 0.
  if (list) (*list)[i + 1] = entry;
}

}  // namespace

void Chain::ForgetMeasures(int i) {
  _Links[i].ForgetMeasures();
  // These caches belong to the whole chain, so a change of one curve drops them entirely.
  _EvalCache = {};
  _VolumeCaches = {};
}

void Chain::SetCurveLimits(int i, const QelCrvLimits& limits) {
  // Every length, box and evaluation of the curve reads these limits.
  QelRequireFiniteLimits(limits, "limits", QelInputErrorClass::kOperator);
  if (!Enter(i)) return;
  _Links[i].limits = limits;
  ForgetMeasures(i);
}

void Chain::SetOrientation(int i, int orientation) {
  if (!Enter(i)) return;
  _Links[i].orientation = orientation;
  // Length, box and degeneracy do not depend on the direction, so they are kept.
  _EvalCache = {};
}

void Chain::SetPackIndexes(const QelRawCollint& indexes) {
  Guard();
  bool valid = indexes.Size() == Count();
  int previous = 0;
  for (int i = 1; valid && i <= indexes.Size(); ++i) {
    // Indexes may repeat or rise by one, starting from at most 1: 1, 1, 2 passes, while 1, 3 and
    // 2, 2 are refused. The stored list changes only after the whole check.
    valid = indexes[i] == previous || indexes[i] == previous + 1;
    previous = indexes[i];
  }
  if (!valid) throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer);
  _PackIndexes = indexes;
}

int Chain::ReplaceCurve(QelCurve* curve, int i, int orientation, const QelCrvLimits* limits,
                        int supportSide, QelEdgeCurve* edgeCurve, QelPCurve* pCurve) {
  if (i < 0 || i >= Count()) return 0;

  bool consistent = curve != nullptr;
  if (_PCurves && _EdgeCurves) {
    if (edgeCurve && !pCurve) pCurve = QelCast<QelPCurve>(curve);
    // When both lists exist, an edge curve needs a p-curve to tie to. Without one, the only
    // p-curve accepted is the curve itself.
    consistent &= edgeCurve ? pCurve != nullptr : !pCurve || pCurve == curve;
  }
  const QelPCurve* onSupport = pCurve ? pCurve : QelCast<QelPCurve>(curve);
  if (!consistent || (onSupport && !onSupport->GetSupport())) {
    QelVyrnull();
    return 0;
  }

  // The new link takes its locks before the former gives them back, so an object used by both is
  // never left unlocked in between. All refusals come earlier and leave the chain unchanged.
  const ChainLink former = std::exchange(_Links[i], MakeLink(curve, pCurve, edgeCurve));
  ChainLink& link = _Links[i];
  ReleaseLink(former, link);
  _Curves[i + 1] = curve;
  SetEntry(_PCurves, Count(), i, pCurve);
  SetEntry(_EdgeCurves, Count(), i, edgeCurve);
  link.limits = limits ? *limits : curve->GetLimits();
  // Limits are set and caches dropped before the orientation is deduced, because the deduction
  // reads end points.
  ForgetMeasures(i);

  link.orientation = orientation != 0 ? orientation : DeduceOrientation(i);
  link.side = supportSide;
  // Side 0 asks for a deduction, which sets the sides of all the curves, not just this one.
  if (supportSide == 0) ComputeSupportSides();
  return 1;
}

/// Curve i is still forward. 0 when it touches its neighbour with neither end.
int Chain::DeduceOrientation(int i) const {
  if (Count() == 1) return 1;
  const double tolerance = GetTolerance().GetResolution();
  // Only the previous curve is consulted. Curve 0 has none and is judged by the start of curve 1
  // instead.
  if (i > 0) return SenseLeaving(*this, i, GetEndPoint(i - 1), tolerance);

  const QelMathPoint next = GetStartPoint(1);
  if (Meet(GetEndPoint(0), next, tolerance)) return 1;
  return Meet(GetStartPoint(0), next, tolerance) ? -1 : 0;
}

int Chain::ComputeOrientations(double tolerance) {
  if (GetNumberOfCurves() == 1) return 1;
  const std::vector<int> senses = FindSenses(*this, tolerance);
  if (senses.empty()) return 0;

  // The senses are relative, so they multiply: a curve at -1 with sense -1 turns to 1.
  for (int i = 0; i < Count(); ++i) _Links[i].orientation = _Links[i].Sense() * senses[i];
  _EvalCache = {};
  // A closed chain whose last end misses its first start yields 0, although the new orientations
  // are already stored.
  return !_Closed ||
         GetEndPoint(Count() - 1).SquareDistanceTo(GetStartPoint(0)) <= tolerance * tolerance;
}

void Chain::ComputeSupportSides() {
  int previous = -1;  // the last curve on a support
  for (int i = 0; i < Count(); ++i) {
    ChainLink& link = _Links[i];
    link.side = 1;
    if (!link.pCurve) {
      if (_PCurves && previous >= 0) QelVyrnull();
      // A curve without support keeps side 1 and does not become the previous one, so the next
      // supported curve is compared across it.
      continue;
    }
    if (previous >= 0) {
      link.side = _Links[previous].side;
      QelMathVector before, after;
      EvalNormal(GetCurveExtremityPosition(previous, kEnd), before);
      EvalNormal(GetCurveExtremityPosition(i, kStart), after);
      // Opposed normals flip the inherited side: after a curve of side -1, this one gets 1.
      if (before.Dot(after) < 0) link.side = -link.side;
    }
    previous = i;
  }
}

}  // namespace galvorn
