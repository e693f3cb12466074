/*
 * Gives each G-point a direction that agrees with the chain of points, then adds points where the
 * direction turns too far. ValidateGPoints drives this: ComputeNaturalTangents settles the
 * tangents, CorrectGPoints moves the points, and RefineGPoints inserts new ones on arcs between
 * neighbours. The work is done in place on parallel arrays of points, tangents, diagnoses and
 * profile indexes, which have to stay in step. A diagnosis of 0 stands for no direction, 1 for a
 * direction that the tangent must be across, and 2 or -1 for a tangent whose sign may still be
 * turned; once settled, 0 and 1 become 2.
 */
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/curve/query/distance_chain_chain.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/stream/levels.h"
#include "sweep/spine/implicit_spine_base.h"

// The directions of the spine at its G-points, made consistent along the chain of G-points, and
// G-points inserted where the spine would turn sharply.

namespace galvorn {

namespace {

[[noreturn]] void RaiseInvalid(const char* id) {
  throw QelGeoOpIntError(id, "QelGeometricOperators");
}

/// The platform's unit tangents of an ordered point set.
std::vector<QelMathVector> PointSetTangents(const std::vector<QelMathPoint>& points) {
  QelMathSetOfPointsND set(3), parameters(1), tangents(3);
  for (const QelMathPoint& point : points) set.AddPoint(point);
  set.ComputeParameters(parameters);
  set.ComputeTangents(parameters, tangents);
  std::vector<QelMathVector> result;
  for (int i = 0; i < static_cast<int>(points.size()); ++i)
    result.push_back(tangents.GetVector3D(i));
  return result;
}

/// The part of a vector across a direction, oriented like the vector.
QelMathVector Across(const QelMathVector& vector, const QelMathVector& direction) {
  // Vector (1, 1, 0) and direction (0, 2, 0) give (1, 0, 0). The result is not made unit, and it
  // vanishes when the two are parallel, so callers that normalise it count on a real angle between
  // them.
  const QelMathVector unit = direction.Normalized();
  return vector - unit * vector.Dot(unit);
}

}  // namespace

// Below version 6 the platform's tangents are used, and a failure there is reported as coinciding
// points. From version 6 on an inner point gets the bisector of its two chords. These are made
// unit first, so their lengths carry no weight: chords along x and y give (0.707, 0.707, 0)
// however long each is.
std::vector<QelMathVector> QelFrFImplicitSpineBase::EstimateDirections() const {
  const int n = static_cast<int>(_GPointsPrivate.size());
  if (_Version < 6) {
    try {
      return PointSetTangents(_GPointsPrivate);
    } catch (const QelError&) {
      RaiseInvalid("GeoOpInLoftSamePoints_ERR_3017");
    }
  }
  // Chord bisectors.
  std::vector<QelMathVector> chords, directions(n);
  for (int i = 0; i + 1 < n; ++i)
    chords.push_back((_GPointsPrivate[i + 1] - _GPointsPrivate[i]).Normalized());
  for (int i = 0; i < n; ++i) {
    // The ends have one chord each and take it as it is; a lone point has none and gets the x
    // direction.
    if (i == 0)
      directions[i] = chords.empty() ? QelMathVector(1, 0, 0) : chords.front();
    else if (i == n - 1)
      directions[i] = chords.back();
    else
      directions[i] = (chords[i - 1] + chords[i]).Normalized();
  }
  return directions;
}

// Settles each tangent by its diagnosis and the estimate e[i]. The answer 1 means that a tangent
// is so nearly across its estimate that no sign can be chosen; the tangents before it are already
// changed by then. A repeated run is harmless to settled tangents, since they have diagnosis 2 and
// can at most be turned and made unit again.
int QelFrFImplicitSpineBase::ComputeNaturalTangents() {
  const QelTolerance& tolerance = *GetTolerance();
  const double epsilon10 = 10 * tolerance.GetNoiseRatio();
  const std::vector<QelMathVector> e = EstimateDirections();
  for (int i = 0; i < static_cast<int>(_GPointsPrivate.size()); ++i) {
    QelMathVector& tangent = _GFstDers[i];
    if (i == 0 && _FirstTangentOrientation != 0) {
      // Once for the tangent that the spine data gave, however often this runs.
      if (_FirstTangentReversalPending && _FirstTangentOrientation == -1) tangent = -tangent;
      _FirstTangentReversalPending = false;
      _GDiagnosis[0] = 2;
      continue;
    }
    const bool valid = i < static_cast<int>(_GValideTgt.size()) && _GValideTgt[i];
    // A tangent that the data vouches for keeps both direction and sign from version 4 on. A
    // diagnosis of -1 is left standing, because InsertionCounts treats such a neighbour
    // differently.
    if (valid && _Version >= 4) {
      if (_GDiagnosis[i] >= 0) _GDiagnosis[i] = 2;
      continue;
    }
    switch (_GDiagnosis[i]) {
      case 1:
        tangent = Across(e[i], tangent).Normalized();
        break;
      case 2:
      case -1: {
        const double c = e[i].Dot(tangent);
        if (std::abs(c) <= epsilon10) return 1;
        // The contacts take over on the second pass for a G-point that has a profile, with at most
        // two guides and fixed points together. For unit vectors |c| <= 0.5 means that the tangent
        // leans 60 degrees or more from the estimate.
        if (_PointsExact == 2 && _NbGuides + _NbFixedPoints <= 2 &&
            i < static_cast<int>(_B2B.size()) && _B2B[i] != 0 && _GDiagnosis[i] == 2 &&
            std::abs(c) <= 0.5) {
          if (!SetTangentFromContacts(i, e[i])) return 1;
        } else {
          if (c < 0) tangent = -tangent;
          tangent.Normalize();
        }
        break;
      }
      case 0:
        tangent = e[i].Normalized();
        break;
      default:
        break;
    }
    if (_GDiagnosis[i] >= 0) _GDiagnosis[i] = 2;
  }
  return 0;
}

/// On the second pass, a profile tangent nearly across the G-point line follows the guide
/// contacts instead. False when the profile index names no profile.
bool QelFrFImplicitSpineBase::SetTangentFromContacts(int i, const QelMathVector& estimate) {
  QelMathVector& tangent = _GFstDers[i];
  if (_NbGuides == 0 && _NbFixedPoints == 0) {
    tangent = estimate.Normalized();
    return true;
  }
  // _B2B counts profiles from 1 and holds 0 for a G-point without one, such as a plane or an
  // inserted point.
  const int profile = _B2B[i] - 1;
  if (profile < 0 || profile >= _NbProfiles) {
    QelVyrOutput::GetOut() << " Le B2B n'est pas encore d'actualite "
                           << "\n";
    return false;
  }
  std::vector<QelMathPoint> points;
  for (int g = 0; g < _NbGuides; ++g) {
    QelFrFDistanceMinCcvCcv distance(_Factory, _Profiles[profile], _Guides[g],
                                     GetSoftwareConfiguration());
    distance.Run();
    points.push_back(_Profiles[profile]->EvalPoint(*distance.GetResultingCCVParam(1)));
  }
  if (_FixedStart) points.push_back(*_FixedStart);
  if (_FixedEnd) points.push_back(*_FixedEnd);
  const QelMathPoint& g = _GPointsPrivate[i];
  // With one contact the tangent is put across the offset from the G-point to it. When the two
  // coincide within the resolution the offset has no usable direction, and the estimate is taken
  // whole.
  if (points.size() == 1) {
    const QelMathVector offset = points[0] - g;
    tangent =
        offset.Norm() >= GetTolerance()->GetResolution() ? Across(estimate, offset) : estimate;
  } else if (points.size() >= 2) {
    tangent = Across(estimate, points[1] - points[0]);
    // With the G-point at the origin, a first contact at (2, 5, 0) and unit along x, the G-point
    // moves to (2, 0, 0): it slides along the tangent alone.
    const QelMathVector unit = tangent.Normalized();
    // The G-point onto the plane through the first contact across the tangent.
    _GPointsPrivate[i] = g + unit * (points[0] - g).Dot(unit);
  }
  tangent.Normalize();
  return true;
}

// The tangents come first, since refinement measures the angles between them. `correct` asks for
// an extra correction before the refinement; the last one always runs, so it also sees the
// inserted points.
void QelFrFImplicitSpineBase::ValidateGPoints(int correct) {
  if (ComputeNaturalTangents() == 1) {
    // For two G-points without planes a guide can still tell the signs, as its middle serves as a
    // third point. Any other undecided tangent makes the input invalid.
    if (_NbGuides >= 1 && _GPointsPrivate.size() == 2 && _NbPlanes == 0)
      TwoSectionsGuidePoint();
    else
      RaiseInvalid("GeoOpIntLoftInvalidError_ERR_3501");
  }
  int anchors = 0;
  if (correct) CorrectGPoints(&anchors);
  if (!_NoRefinement) RefineGPoints();
  CorrectGPoints(&anchors);
}

// Picks the curve of guide 0 halfway by index between those that the two profiles touch: curves 1
// and 4 give (1 + 4) / 2 = 2, and the middle of that curve's parameter range is the point.
void QelFrFImplicitSpineBase::TwoSectionsGuidePoint() {
  if (_NbGuides < 1 || _NbProfiles < 2) return QelVyrnull();
  QelFrFCompositeCurve* guide = _Guides[0];
  int indexes[2];
  for (int s = 0; s < 2; ++s) {
    QelFrFDistanceMinCcvCcv distance(_Factory, _Profiles[s], guide, GetSoftwareConfiguration());
    distance.Run();
    indexes[s] = distance.GetResultingCCVParam(2)->GetCurveIndex();
  }
  const int curve = (indexes[0] + indexes[1]) / 2;
  const QelCrvLimits limits = guide->GetCurveLimits(curve);
  const double middle = (limits.GetLow().GetParam() + limits.GetHigh().GetParam()) / 2;
  TangentsFromThreePoints(guide->EvalPoint(QelFrFCCvParam(curve, QelCrvParam(middle))));
}

// Needs the two ends at indexes 0 and 1. The tangents of the path end, middle, end serve as
// estimates, t[0] and t[2], and the diagnoses are read as in ComputeNaturalTangents. Tangents are
// not made unit here.
void QelFrFImplicitSpineBase::TangentsFromThreePoints(const QelMathPoint& middle) {
  if (_GPointsPrivate.size() < 2) return QelVyrnull();
  const std::vector<QelMathVector> t =
      PointSetTangents({_GPointsPrivate[0], middle, _GPointsPrivate[1]});
  const double zero = GetTolerance()->GetZeroRatio();
  for (int end = 0; end < 2; ++end) {
    const QelMathVector& estimate = t[end == 0 ? 0 : 2];
    QelMathVector& tangent = _GFstDers[end];
    switch (_GDiagnosis[end]) {
      case 1:
        tangent = Across(estimate, tangent);
        break;
      case 2:
        if (std::abs(estimate.Dot(tangent)) <= zero)
          RaiseInvalid("GeoOpIntLoftInvalidError_ERR_3501");
        if (estimate.Dot(tangent) < 0) tangent = -tangent;
        break;
      case 0:
        tangent = estimate;
        break;
      default:
        break;
    }
    _GDiagnosis[end] = 2;
  }
}

// ---- Refinement ----

/// The number of G-points to insert after each one, so that the spine turns by at most 20
/// degrees between two G-points.
std::vector<int> QelFrFImplicitSpineBase::InsertionCounts(std::vector<double>& angles) const {
  const double angular = GetTolerance()->GetFineRatio();
  const int n = static_cast<int>(_GPointsPrivate.size());
  std::vector<int> counts(n, 0);
  angles.assign(n, 0.0);
  const bool onlyPlanes = _NbProfiles == 0;
  for (int i = 0; i + 1 < n; ++i) {
    double a = _GFstDers[i].GetAngleTo(_GFstDers[i + 1]);
    const QelMathVector chord = _GPointsPrivate[i + 1] - _GPointsPrivate[i];
    // When the next point lies behind the tangent, the spine has to go the long way round, so a
    // becomes 2 pi - a. Tangents 90 degrees apart then count as 270 and get 13 points instead of
    // 4. Nearly equal tangents, or a chord along the tangent, leave no such arc and raise the
    // error.
    const bool backwards =
        chord.Dot(_GFstDers[i]) < 0 && _GDiagnosis[i + 1] != -1 && (!onlyPlanes || _InitPoint);
    if (backwards) {
      if (a < angular) RaiseInvalid("GeoOpIntLoftInvalidError_ERR_3502");
      const double lean = _GFstDers[i].GetAngleTo(chord);
      if (lean < angular || lean > QelPI - angular)
        RaiseInvalid("GeoOpIntLoftInvalidError_ERR_3502");
      a = 2 * QelPI - a;
    }
    angles[i] = a;
    counts[i] = a > QelPI / 9 ? static_cast<int>(std::floor(a / (QelPI / 9))) : 0;
  }
  return counts;
}

// The new arrays are built beside the old ones, so i, counts and angles keep referring to the
// unrefined points. Another pass follows just when parallel planes were met, because the point put
// there has a reversed tangent and still needs an arc on the way to it.
void QelFrFImplicitSpineBase::RefineGPoints() {
  for (int pass = 0; pass < 64; ++pass) {
    std::vector<double> angles;
    const std::vector<int> counts = InsertionCounts(angles);
    int total = 0;
    for (int count : counts) total += count;
    if (total == 0) return;
    bool parallelInserted = false;
    std::vector<QelMathPoint> points;
    std::vector<QelMathVector> tangents;
    std::vector<int> diagnoses, b2b;
    const int n = static_cast<int>(_GPointsPrivate.size());
    int initShift = 0;
    for (int i = 0; i < n; ++i) {
      points.push_back(_GPointsPrivate[i]);
      tangents.push_back(_GFstDers[i]);
      diagnoses.push_back(_GDiagnosis[i]);
      b2b.push_back(i < static_cast<int>(_B2B.size()) ? _B2B[i] : 0);
      if (i + 1 >= n || counts[i] == 0) continue;
      const int before = static_cast<int>(points.size());
      parallelInserted |= InsertBetween(i, counts[i], angles[i], points, tangents);
      const int inserted = static_cast<int>(points.size()) - before;
      // Inserted points have a settled tangent, hence diagnosis 2, and belong to no profile, hence
      // 0 in _B2B.
      diagnoses.insert(diagnoses.end(), inserted, 2);
      b2b.insert(b2b.end(), inserted, 0);
      // Points inserted before the init section push its index up: with init section 2, three
      // points after G-point 0 and one after G-point 1, it becomes 6.
      if (i < _InitSection) initShift += inserted;
    }
    _InitSection += initShift;
    _GPointsPrivate = std::move(points);
    _GFstDers = std::move(tangents);
    _GDiagnosis = std::move(diagnoses);
    _B2B = std::move(b2b);
    _NbSections = _NbGPoints = static_cast<int>(_GPointsPrivate.size());
    if (!parallelInserted) return;
  }
  qelvyrerror();  // the passes did not settle
}

/// The G-points inserted after G-point i on the arc about the line where the two section planes
/// meet; answers true when the planes were parallel and one point was put instead.
bool QelFrFImplicitSpineBase::InsertBetween(int i, int count, double angle,
                                            std::vector<QelMathPoint>& points,
                                            std::vector<QelMathVector>& tangents) const {
  const QelMathPoint& gi = _GPointsPrivate[i];
  const QelMathPoint& gj = _GPointsPrivate[i + 1];
  const QelMathPlane planeI(gi, _GFstDers[i]), planeJ(gj, _GFstDers[i + 1]);
  QelMathLine line;
  const int meeting = planeI.Intersect(planeJ, line, *GetTolerance());
  // Parallel planes have no common line to turn about, so the next point is projected onto this
  // plane with the opposite tangent; the next pass then has a half turn that it can divide.
  if (meeting == QelMathPlane::kParallel) {
    points.push_back(planeI.Project(gj));
    tangents.push_back(-_GFstDers[i]);
    return true;
  }
  QelMathPoint centre;
  double ri = 0, rj = 0;
  if (meeting == QelMathPlane::kSamePlane) {
    centre = (gi + gj) / 2;
    ri = gi.DistanceTo(centre);
    rj = gj.DistanceTo(centre);
  } else {
    // The feet of the two points on the line may differ, so their middle is the centre and both
    // radii are measured from there.
    const QelMathPoint fi = line.Project(gi), fj = line.Project(gj);
    centre = (fi + fj) / 2;
    ri = gi.DistanceTo(centre);
    rj = gj.DistanceTo(centre);
  }
  const QelMathVector u = (gi - centre).Normalized();
  const QelMathVector v = _GFstDers[i].Normalized();
  const double step = angle / (count + 1);
  // The angle goes in equal steps from u towards v while the radius moves linearly between the
  // two. With count 2, ri 1 and rj 4, rho is 2 and then 3. The tangent is that of the circle with
  // radius rho, so its length is rho and not 1.
  for (int k = 1; k <= count; ++k) {
    const double rho = ((count + 1 - k) * ri + k * rj) / (count + 1);
    points.push_back(centre + (u * std::cos(k * step) + v * std::sin(k * step)) * rho);
    tangents.push_back((u * -std::sin(k * step) + v * std::cos(k * step)) * rho);
  }
  return false;
}

}  // namespace galvorn
