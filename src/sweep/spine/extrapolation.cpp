/*
 * Builds a curve through planes taken in order, by classifying consecutive pairs as arcs or lines
 * and chaining one piece per pair. ExtrapolationSpine drives it: PreparePairs classifies,
 * ChooseStartPoint looks for a start that suits the arcs, BuildExtrapolationPieces marches from
 * plane to plane, and quintic pieces take over when the march fails. The G-point arrays,
 * _InitPoint and _InitSection are scratch that the steps overwrite in turn, so their order
 * matters; they are cleared or restored afterwards. Curves made on the way are listed, so that
 * those the final chain does not hold can leave the factory.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/analysis/quintic_interpolation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/spine/connex_space.h"
#include "sweep/spine/implicit_spine_base.h"

// The spine of an extrapolation: one piece per pair of planes, joined C2.

namespace galvorn {

namespace {

QelMathVector Unit(const QelMathVector& v) {
  QelMathVector unit = v;
  unit.Normalize();
  return unit;
}

// Turns the point right-handed about the axis by an angle in radians. With the axis along z
// through the origin, a quarter turn takes (1, 0, 0) to (0, 1, 0), since z cross x is y.
QelMathPoint RotateAbout(const QelMathPoint& origin, const QelMathVector& axis, double angle,
                         const QelMathPoint& point) {
  // The axis must have unit length here, or the cross and dot terms would scale with it.
  const QelMathVector k = Unit(axis), v = point - origin;
  return origin + v * std::cos(angle) + k.Cross(v) * std::sin(angle) +
         k * (k.Dot(v) * (1 - std::cos(angle)));
}

}  // namespace

/// The working data of the extrapolation spine, one entry per pair of consecutive planes.
struct QelExtrapolationPairs {
  int count = 0;
  std::vector<QelMathPoint> starts;  ///< one more than the pairs
  std::vector<QelMathVector> tangents;
  // 1 is built as an arc and 2 as a line; 4 is prepared like 2; 3 rules out the march and leaves
  // only the recovery pieces.
  std::vector<int> types;
  std::vector<int> intersections;
  std::vector<QelMathLine> lines;
  std::vector<QelTwoSectionsArc> arcs;
  std::vector<QelMathPoint> centres, chordPoints, ends;  ///< carried back to the first plane
};

namespace {

/// Sizes the working data for `count` pairs, every pair of type 0 without intersection.
void SizePairs(int count, QelExtrapolationPairs& pairs) {
  pairs.count = count;
  // Starts and tangents belong to planes, not pairs: four planes make three pairs and four
  // entries.
  pairs.starts.resize(pairs.count + 1);
  pairs.tangents.resize(pairs.count + 1);
  pairs.types.assign(pairs.count, 0);
  pairs.intersections.assign(pairs.count, 0);
  pairs.lines.resize(pairs.count);
  pairs.arcs.resize(pairs.count);
  pairs.centres.resize(pairs.count);
  pairs.chordPoints.resize(pairs.count);
  pairs.ends.resize(pairs.count);
}

}  // namespace

// Index of the first G-point of pair i, the second being the next one. With planesReview2 pair 2
// uses slots 2 and 3; without it the pairs all reuse slots 0 and 1, so whatever must outlast a
// pair has to be copied out, as PreparePairs does.
int QelFrFImplicitSpineBase::PairGPoint(int i) const { return _Switches.planesReview2 ? i : 0; }

// Classifies pair i and derives the points that tell where its arc wants the spine to start. They
// are carried back across pair i and the pairs before it, so that the points of different pairs
// can be compared in the first plane. This reads the types and arcs of the earlier pairs, hence
// the increasing order in PreparePairs.
void QelFrFImplicitSpineBase::PreparePair(int i, QelExtrapolationPairs& pairs) {
  int k = PairGPoint(i);
  QelTwoSectionsArc& arc = pairs.arcs[i];
  int type = 0;
  const int meet = ClassifyTwoSections(&k, &type, pairs.lines[i], 1);
  ComputeArcData(&k, meet, pairs.lines[i], 1, arc.endAngle, arc.plane, arc.centre, arc.radius,
                 &type, arc.chord);
  pairs.types[i] = type;
  pairs.intersections[i] = meet;
  QelMathPoint centre, chordPoint, end;
  if (type == 2 || type == 4) {
    // With two slots the next G-point is slot 1; with one slot per plane it is k + 1, held at k
    // when that would pass the end of the array.
    int j = 1;
    if (_Switches.planesReview2) {
      if (_NbGPoints != _NbSections) qelvyrerror();
      j = k + 1 < static_cast<int>(_GPointsPrivate.size()) ? k + 1 : k;
    }
    // A straight pair has no angle: the radius holds the distance to the next G-point and the
    // angle is marked -1.
    arc.radius = std::fabs(_Planes[i].SignedDistanceTo(_GPointsPrivate[j]));
    arc.endAngle = -1;
    end = _GPointsPrivate[j];
  } else if (type == 3) {
    // Centre, chord point and end keep their defaults here; JoinExtrapolationPieces skips
    // ChooseStartPoint when a type 3 is present.
    arc.radius = arc.endAngle = -1;
    return;
  } else if (type == 1) {
    const QelMathVector chord = Unit(arc.chord);
    centre = arc.centre;
    // The chord point lies just off the centre and serves to tell the arc's side; the end lies a
    // full radius out. Centre (0, 0, 0), chord along x, radius 5 and scale 1 give (0.1, 0, 0) and
    // (5, 0, 0).
    chordPoint = centre + chord * (0.1 * GetTolerance()->GetScale());
    end = centre + chord * arc.radius;
  }
  // Undoes the pairs from the latest to the first. Rotations about different axes do not commute,
  // so the order cannot be changed.
  for (int m = i; m >= 0; --m) {
    QelMathPoint* carried[] = {&centre, &chordPoint, &end};
    for (QelMathPoint* x : carried) {
      const int t = pairs.types[m];
      // For coinciding planes the way back is a mirroring through the centre, without axis or
      // angle: along a line, centre 3 takes 5 to 1.
      if (t == 1 && pairs.intersections[m] == QelMathPlane::kSamePlane) {
        *x = pairs.arcs[m].centre + (pairs.arcs[m].centre - *x);
      } else if (t == 1) {
        *x = RotateAbout(pairs.arcs[m].centre, pairs.arcs[m].plane.GetNormal(),
                         -pairs.arcs[m].endAngle, *x);
      } else if (t == 2 || t == 4) {
        *x = _Planes[m].Project(*x);
      } else {
        qelvyrerror();
      }
    }
  }
  // Stored for straight pairs too: ChooseStartPoint reads centres and chord points for type 1
  // alone, but averages the ends of all pairs.
  pairs.centres[i] = centre;
  pairs.chordPoints[i] = chordPoint;
  pairs.ends[i] = end;
}

// Sets or checks _InitPoint, the point from which the march starts, and returns 0 when it suits
// the arcs. Each arc contributes an origin, a side and a reference to the space that judges the
// point. count is the number of pairs that are not of type 2.
int QelFrFImplicitSpineBase::ChooseStartPoint(const QelExtrapolationPairs& pairs, int count,
                                              bool initGiven) {
  // Every pair is straight, so no arc restricts the start: the first plane's origin is taken even
  // over a given init point, which the driver puts back at the end.
  if (count == 0) {
    _InitPoint = std::make_unique<QelMathPoint>(_Planes[0].GetOrigin());
    return 0;
  }
  std::vector<QelMathPoint> origins, sides, references;
  for (int i = 0; i < pairs.count; ++i) {
    if (pairs.types[i] != 1) continue;
    origins.push_back(pairs.chordPoints[i]);
    // Repeats the step from centre to chord point, so that origin to side points away from the
    // centre: 0 and 0.1 give 0.2.
    sides.push_back(pairs.chordPoints[i] + (pairs.chordPoints[i] - pairs.centres[i]));
    references.push_back(pairs.ends[i]);
  }
  // count leaves out type 2 alone while origins holds type 1 alone, so a pair of type 4 makes the
  // two differ.
  if (static_cast<int>(origins.size()) != count) QelVyrnull();
  // The software-level test of the configuration answers false here.
  const QelFrFObject model(this, QelVyrVersionLevel_Extrapol_CheckAngleBetweenSpinePlanes);
  QelSpineConnexSpace space(model, _Planes[0], static_cast<int>(origins.size()), origins.data(),
                            sides.data(), references.data());
  // A given point is only checked, not moved.
  if (initGiven && _InitPoint) return space.CheckBestPoint(*_InitPoint);
  QelMathPoint candidate;
  // The candidate is the mean of the carried ends: (4, 0, 0) and (0, 2, 0) give (2, 1, 0).
  for (int i = 0; i < pairs.count; ++i) candidate = candidate + QelMathVector(pairs.ends[i]);
  candidate = QelMathPoint() + QelMathVector(candidate) / pairs.count;
  const int c = space.CheckBestPoint(candidate);
  // Allocated before c is tested, because ProjectPointOnSpace writes its answer into this point.
  _InitPoint = std::make_unique<QelMathPoint>(candidate);
  if (c == 0) return 0;
  return space.ProjectPointOnSpace(candidate, *_InitPoint);
}

// Builds one curve per pair, each starting where the one before ended. It stops with false at the
// first pair that yields no curve; the curves made so far stay in made for the driver to remove.
bool QelFrFImplicitSpineBase::BuildExtrapolationPieces(QelExtrapolationPairs& pairs,
                                                       QelListPtrQelCurve& pieces,
                                                       std::vector<QelCurve*>& made) {
  const int savedSection = _InitSection;
  for (int i = 0; i < pairs.count; ++i) {
    const int j = PairGPoint(i);
    // Loaded again for each pair, as with two slots the pair before has left its own values here.
    _GPointsPrivate[j] = pairs.starts[i];
    _GFstDers[j] = pairs.tangents[i];
    _GPointsPrivate[j + 1] = pairs.starts[i + 1];
    _GFstDers[j + 1] = pairs.tangents[i + 1];
    // From the second pair on, the end of the previous piece, projected on this pair's plane,
    // replaces the stored start. This keeps the pieces joined.
    if (_InitPoint && i > 0 && !pieces.IsEmpty()) {
      const QelCurve* previous = pieces[pieces.Size()];
      *_InitPoint = previous->EvalPoint(previous->GetLimits().GetHigh());
      // GetInitPointProjected adds _RelimStartOff under the spineDataReview switch, so it is taken
      // off first: for j = 2 and an offset of 1, 1 is stored and 2 is read.
      _InitSection = j - _RelimStartOff;
      QelMathPoint projected;
      GetInitPointProjected(projected);
      _GPointsPrivate[j] = projected;
    }
    // Local copies, since ComputeArcData takes both by address and pairs.types is read again when
    // the ends are smoothed.
    int k = j, type = pairs.types[i];
    QelTwoSectionsArc arc;
    ComputeArcData(&k, pairs.intersections[i], pairs.lines[i], 1, arc.endAngle, arc.plane,
                   arc.centre, arc.radius, &type, arc.chord);
    // Cleared first, so that a null after the branches means this pair gave no curve.
    _SpineCurve = nullptr;
    if (type == 1) {
      if (GetVyrLevel() >= QelVyrVersionLevel_ImplicitSpine_ChangeInfiniteCircleToSpline &&
          IsCircleTooBig(arc.centre, arc.radius)) {
        // The far end of the arc in its plane's coordinates: radius 2 and a quarter turn give (0,
        // 2). A computed spine curve between the two G-points then replaces the oversized circle.
        _GPointsPrivate[j + 1] = arc.plane.EvalPoint(arc.radius * std::cos(arc.endAngle),
                                                     arc.radius * std::sin(arc.endAngle));
        ComputeSpineCurve(0, 1, j, j + 1);
      } else {
        ArcSpine(arc.plane, arc.endAngle, arc.centre, arc.radius,
                 pairs.intersections[i] == QelMathPlane::kOneLine ? 1 : 0);
      }
    } else if (type == 2) {
      const QelMathLine along(_GPointsPrivate[j], _GFstDers[j]);
      double t = 0;
      // If the line misses the next plane, the end stays at that plane's stored start.
      if (_Planes[i + 1].Intersect(along, t, QelGetDefaultTolerance().GetZeroRatio()))
        _GPointsPrivate[j + 1] = along.EvalPoint(t);
      ComputeLineSpine(j, j + 1);
    }
    // Restored before the failure return, so that a pair without a curve leaves the section as it
    // was too.
    _InitSection = savedSection;
    if (!_SpineCurve) return false;
    made.push_back(_SpineCurve);
    pieces.Append(_SpineCurve);
    _SpineCurve = nullptr;
  }
  return true;
}

// Joins the recorded starts by one quintic per pair, with the recorded tangents at both ends and
// no regard to arcs or lines. Neighbours share a point and a tangent; ConcatenateAndRegularizeC2
// has to do the rest.
bool QelFrFImplicitSpineBase::BuildRecoveryPieces(const QelExtrapolationPairs& pairs,
                                                  QelListPtrQelCurve& pieces,
                                                  std::vector<QelCurve*>& made) {
  QelVyrOutput::GetOut() << "QelFrFImplicitSpineBase::ExtrapolationSpine : recovery spine\n";
  // Pieces of a march that broke off leave the list but remain in made, so they are still removed
  // from the factory.
  pieces.RemoveAll();
  const QelSoftwareConfiguration* configuration =
      GetVyrLevel() >= QelVyrVersionLevel_Spine_DeploySoftwareConfiguration
          ? GetSoftwareConfiguration()
          : nullptr;
  const int codes[] = {QelImposeFirstDerivative, QelImposeFirstDerivative};
  const bool coded = GetVyrLevel() >= QelVyrVersionLevel_Extrapol_SmoothSpineForExtrapol1;
  for (int i = 0; i < pairs.count; ++i) {
    QelMathSetOfPointsND points(3), tangents(3);
    points.AddPoint(pairs.starts[i]);
    points.AddPoint(pairs.starts[i + 1]);
    tangents.AddPoint(QelMathPoint() + pairs.tangents[i]);
    tangents.AddPoint(QelMathPoint() + pairs.tangents[i + 1]);
    QelCurve* piece = nullptr;
    // An error counts as a missing curve, which lets the driver reach its clean-up.
    try {
      std::unique_ptr<QelQuinticInterpolation> interpolation(QelCreateCrvQuinticInterpolation(
          _Factory, configuration, &points, nullptr, &tangents, nullptr, coded ? codes : nullptr));
      piece = interpolation ? interpolation->GetCurve() : nullptr;
    } catch (const QelError&) {
      piece = nullptr;
    }
    if (!piece) return false;
    made.push_back(piece);
    pieces.Append(piece);
  }
  return true;
}

// Returns 0 when the spine is kept and 1 when the caller has to do without it. The G-point arrays
// are emptied on the way out whatever the answer, once the working data has been used.
int QelFrFImplicitSpineBase::ExtrapolationSpine() {
  // Planes out of order: nothing to extrapolate along; the ordinary spine takes them as given.
  for (int q = 0; q < static_cast<int>(_PlaneOrder.size()); ++q)
    if (_PlaneOrder[q] != q + 1) return 1;
  // One plane makes no pair, and curves are made in and removed from the factory.
  if (_NbPlanes < 2 || !_Factory) return 1;

  // The caller's init point comes back at the end; the extrapolation works on a copy.
  std::unique_ptr<QelMathPoint> callersInit =
      _InitPoint ? std::make_unique<QelMathPoint>(*_InitPoint) : nullptr;
  const bool initGiven = _InitPoint != nullptr;
  QelExtrapolationPairs pairs;
  SizePairs(_NbPlanes - 1, pairs);

  const int n = _Switches.planesReview2 ? _NbPlanes : 2;
  _GPointsPrivate.assign(n, QelMathPoint());
  _GFstDers.assign(n, QelMathVector());
  _GDiagnosis.assign(n, initGiven ? -1 : 2);
  _GValideTgt.assign(n, 1);
  _NbGPoints = n;
  const int count = PreparePairs(pairs);

  std::vector<QelCurve*> made;
  const int answer = JoinExtrapolationPieces(pairs, count, initGiven, made);
  // A spine that is not kept would be left in the factory behind the ordinary one.
  if (answer != 0) DiscardSpineOutside(made);

  _GPointsPrivate.clear();
  _GFstDers.clear();
  _GDiagnosis.clear();
  _GValideTgt.clear();
  _InitPoint = std::move(callersInit);
  RecountGPoints();
  // Comes last because it asks the final chain which pieces it holds.
  RemovePiecesOutsideSpine(made);
  return answer;
}

// Classifies the pairs in increasing order and returns how many are not straight. Points and
// tangents are copied after PreparePair, before the next pair reuses the slots.
int QelFrFImplicitSpineBase::PreparePairs(QelExtrapolationPairs& pairs) {
  int count = pairs.count;
  for (int i = 0; i < pairs.count; ++i) {
    const int j = PairGPoint(i);
    for (int side = 0; side < 2; ++side) {
      _GPointsPrivate[j + side] = _Planes[i + side].GetOrigin();
      _GFstDers[j + side] = _Planes[i + side].GetNormal();
    }
    PreparePair(i, pairs);
    pairs.starts[i] = _GPointsPrivate[j];
    pairs.tangents[i] = _GFstDers[j];
    // No pair starts at the last plane, so its entry comes from the second slot of the last pair:
    // with three planes, entry 2 is filled here.
    if (i + 1 == pairs.count) {
      pairs.starts[i + 1] = _GPointsPrivate[j + 1];
      pairs.tangents[i + 1] = _GFstDers[j + 1];
    }
    if (pairs.types[i] == 2) --count;
  }
  return count;
}

// Tries the march first and the recovery if any stage fails, joining included. The conditions run
// in this order because a type 3 pair has no points for ChooseStartPoint, and the pieces need the
// start it sets.
int QelFrFImplicitSpineBase::JoinExtrapolationPieces(QelExtrapolationPairs& pairs, int count,
                                                     bool initGiven, std::vector<QelCurve*>& made) {
  QelListPtrQelCurve pieces;
  bool built = false;
  if (std::find(pairs.types.begin(), pairs.types.end(), 3) == pairs.types.end() &&
      ChooseStartPoint(pairs, count, initGiven) == 0 &&
      BuildExtrapolationPieces(pairs, pieces, made)) {
    if (GetVyrLevel() >= QelVyrVersionLevel_Extrapol_SmoothSpineForExtrapol2)
      SmoothExtremityPieces(pieces, pairs.types, 0, made);
    built = ConcatenateAndRegularizeC2(pieces) == 0;
  }
  bool recovered = false;
  if (!built && BuildRecoveryPieces(pairs, pieces, made)) {
    if (GetVyrLevel() >= QelVyrVersionLevel_Extrapol_SmoothSpineForExtrapol2)
      SmoothExtremityPieces(pieces, pairs.types, 1, made);
    recovered = ConcatenateAndRegularizeC2(pieces) == 0;
  }
  // From this level on a joined recovery spine counts as success; below it the answer is 1 and the
  // driver discards the result.
  return GetVyrLevel() >= QelVyrVersionLevel_ImplicitSpine_CodeCheck ? (built || recovered ? 0 : 1)
                                                                     : (built ? 0 : 1);
}

// Curves in made are passed over here and left to RemovePiecesOutsideSpine, so the two do not
// remove the same curve.
void QelFrFImplicitSpineBase::DiscardSpineOutside(const std::vector<QelCurve*>& made) {
  if (QelFrFCompositeCurve* chain = _SpineChain.Get())
    for (int c = 0; c < chain->GetNumberOfCurves(); ++c)
      if (std::find(made.begin(), made.end(), chain->GetCurve(c)) == made.end())
        _Factory->Remove(chain->GetCurve(c));
  ClearResult();
}

void QelFrFImplicitSpineBase::RemovePiecesOutsideSpine(const std::vector<QelCurve*>& made) {
  // Each piece leaves once, in the order it was made: never in an order of addresses.
  std::vector<QelCurve*> distinct;
  // A piece listed twice must not be removed a second time.
  for (QelCurve* piece : made)
    if (std::find(distinct.begin(), distinct.end(), piece) == distinct.end())
      distinct.push_back(piece);
  for (QelCurve* piece : distinct) {
    bool kept = false;
    if (QelFrFCompositeCurve* chain = _SpineChain.Get())
      for (int c = 0; c < chain->GetNumberOfCurves(); ++c)
        kept = kept || chain->GetCurve(c) == piece;
    if (!kept) _Factory->Remove(piece);
  }
}

// Gives 1 only for normals pointing the same way: (0, 0, 1) and (0, 0, -1) differ by a vector of
// square norm 4 and give 0, as does an empty list.
int QelFrFImplicitSpineBase::FirstAndLastPlanesParallel() {
  if (_Planes.empty()) return 0;
  const QelMathVector d = _Planes.front().GetNormal() - _Planes.back().GetNormal();
  return d.SquareNorm() < GetTolerance()->GetZeroRatio() ? 1 : 0;
}

// Gives both ends of the spine one common second derivative when the first and last planes are
// parallel, and returns that parallel flag. Replaced pieces stay in made and new ones join them,
// so the driver can remove whichever the chain does not hold.
int QelFrFImplicitSpineBase::SmoothExtremityPieces(QelListPtrQelCurve& pieces,
                                                   const std::vector<int>& types, int recovery,
                                                   std::vector<QelCurve*>& made) {
  const int parallel = FirstAndLastPlanesParallel();
  if (parallel != 1 || pieces.IsEmpty() || types.empty()) return parallel;
  const bool firstArc = types.front() == 1, lastArc = types.back() == 1;
  QelMathVector d0, dl;
  QelCurve* first = pieces[1];
  QelCurve* last = pieces[pieces.Size()];
  if (firstArc) d0 = first->EvalSecondDeriv(first->GetLimits().GetLow());
  if (lastArc) dl = last->EvalSecondDeriv(last->GetLimits().GetHigh());
  const double m0 = d0.Norm(), ml = dl.Norm();
  double threshold = GetTolerance()->GetZeroRatio();
  if (GetVyrLevel() >= QelVyrVersionLevel_Sweep_XScaleStep17)
    threshold /= GetTolerance()->GetScale();
  // Each vector is weighted by the other's length, so the shorter one counts more: 2 and 6 along
  // one axis give (12 + 12) / 8 = 3. An end that is no arc brings a zero vector, which makes the
  // common value zero. The test avoids dividing by a vanishing sum.
  const QelMathVector d = m0 + ml > threshold ? (d0 * ml + dl * m0) / (m0 + ml) : d0 * ml + dl * m0;
  const auto rebuild = [&](int slot, int end) {
    QelCurve* before = pieces[slot];
    QelCurve* after = before;
    RebuildPieceEnd(end, d, after);
    if (after == before) return;
    pieces[slot] = after;
    made.push_back(after);
  };
  if (firstArc || recovery) rebuild(1, 0);
  // The slot is read again: with a single piece both calls work on slot 1, and this one must start
  // from the curve just rebuilt.
  if (lastArc || recovery) rebuild(pieces.Size(), 1);
  return parallel;
}

// Replaces the piece by a quintic that differs in the second derivative at one end. Position,
// first and second derivative at both ends are the six conditions that fix a quintic, so the other
// five are passed on unchanged. Without a result the piece stays, which the caller sees by
// comparing pointers.
void QelFrFImplicitSpineBase::RebuildPieceEnd(int end, const QelMathVector& secondDerivative,
                                              QelCurve*& piece) {
  const QelCrvLimits limits = piece->GetLimits();
  const QelCrvParam ends[] = {limits.GetLow(), limits.GetHigh()};
  QelMathSetOfPointsND points(3), firsts(3), seconds(3);
  for (int e = 0; e < 2; ++e) {
    points.AddPoint(piece->EvalPoint(ends[e]));
    firsts.AddPoint(QelMathPoint() + piece->EvalFirstDeriv(ends[e]));
    seconds.AddPoint(QelMathPoint() +
                     (e == end ? secondDerivative : piece->EvalSecondDeriv(ends[e])));
  }
  // Keeping the old parameter range keeps the scale of the derivatives taken from the old piece.
  const double parameters[] = {ends[0].GetParam(), ends[1].GetParam()};
  const int codes[] = {QelImposeBothDerivatives, QelImposeBothDerivatives};
  const QelSoftwareConfiguration* configuration =
      GetVyrLevel() >= QelVyrVersionLevel_Spine_DeploySoftwareConfiguration
          ? GetSoftwareConfiguration()
          : nullptr;
  std::unique_ptr<QelQuinticInterpolation> interpolation(QelCreateCrvQuinticInterpolation(
      _Factory, configuration, &points, parameters, &firsts, &seconds, codes));
  if (interpolation && interpolation->GetCurve()) piece = interpolation->GetCurve();
}

}  // namespace galvorn
