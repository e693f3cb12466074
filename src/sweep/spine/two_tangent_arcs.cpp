#include <algorithm>
#include <cmath>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/query/distance_chain_chain.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/line.h"
#include "sweep/spine/implicit_spine_cx10.h"

// Two sections whose tangents turn far and whose radii differ: two tangent circular arcs, the
// first of the smaller radius.

namespace galvorn {

namespace {

/// The end of a pair: its G-point, its tangent made orthogonal to the planes' common line, and its
/// normal in the plane of the arcs, towards the other end.
struct ArcEnd {
  QelMathPoint point;
  QelMathVector across;  ///< W: the tangent across the common line, not unit
  QelMathVector normal;  ///< n, unit
  double margin = 0;     ///< how far inside the profile the arc's centre may go
  double radius = 0;     ///< of the single arc tangent to both ends
  QelMathPoint centre;
  int profile = -1;
};

/// The two ends, placed in the plane across the common line of the sections' planes.
struct ArcPair {
  ArcEnd a, b;
  QelMathVector direction;  ///< d: of the common line, unit
  double reach = 0;         ///< the chord's length
};

/// Makes both tangents orthogonal to the common line, the second one reversed, and answers the
/// angle through which the arcs turn.
double SetAcross(const QelMathVector& ta, const QelMathVector& tb, ArcPair& pair) {
  const QelMathVector& d = pair.direction;
  pair.a.across = ta - d * ta.Dot(d);
  pair.b.across = -tb - d * (-tb).Dot(d);
  return pair.a.across.GetAngleTo(-pair.b.across);
}

/// Puts the second G-point in the plane of the first across the common line, and turns each
/// end's normal towards the other end.
void PlaceEnds(const QelMathPoint& first, const QelMathPoint& second, ArcPair& pair) {
  ArcEnd& a = pair.a;
  ArcEnd& b = pair.b;
  const QelMathVector& d = pair.direction;
  a.point = first;
  b.point = QelMathPlane(a.point, d).Project(second);
  pair.reach = a.point.DistanceTo(b.point);
  const QelMathVector chord = b.point - a.point;
  a.normal = d.Cross(a.across);
  b.normal = d.Cross(b.across);
  if (chord.Dot(a.normal) < 0) a.normal = -a.normal;
  if (chord.Dot(b.normal) > 0) b.normal = -b.normal;
  a.normal.Normalize();
  b.normal.Normalize();
}

/// How far the end's profile leaves room for a circle of the chord's radius: the reach less the
/// distance from the profile to the line through the far point of that circle.
void MeasureMargin(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                   QelFrFCompositeCurve* profile, const ArcPair& pair, ArcEnd& end) {
  QelTemporary<QelLine> line(
      factory->CreateLine(end.point + end.normal * pair.reach, pair.direction));
  QelChainRef chain = QelChainRef::Adopt(CreateCompositeCurve(static_cast<QelCurve*>(line.Get())));
  chain->SetSoftwareConfiguration(configuration);
  QelFrFDistanceMinCcvCcv distance(factory, chain.Get(), profile, configuration);
  distance.Run();
  end.margin = pair.reach - distance.GetMinDist();
}

/// The single arc's centres on the two normals, from where the tangent lines meet, and its radius
/// seen from each end. False when the tangent lines do not meet ahead of both ends.
bool FindCentres(QelGeoFactory* factory, ArcPair& pair) {
  ArcEnd& a = pair.a;
  ArcEnd& b = pair.b;
  const QelMathLine alongA(a.point, a.across.Normalized()), alongB(b.point, b.across.Normalized());
  double s = 0, t = 0;
  const bool meet =
      alongA.Intersect(alongB, factory->GetModelSize(), factory->GetResolution(0), s, t);
  if (!meet || s * t < 0) return false;
  const QelMathPoint corner = alongA.EvalPoint(s);
  const QelMathLine bisector(corner, (a.across + b.across).Normalized());
  for (ArcEnd* end : {&a, &b}) {
    QelMathPoint onBisector;
    int diagnostic = 0;
    bisector.DistanceTo(QelMathLine(end->point, end->normal), onBisector, end->centre, diagnostic);
    end->radius = end->centre.DistanceTo(end->point);
  }
  return true;
}

/// The two arcs, either of which may be missing; the first is the smaller one's.
struct TwoArcs {
  QelCurve* first = nullptr;
  QelCurve* second = nullptr;
  bool smallAtB = false;  ///< the smaller arc ends at the second section
};

/// The smaller radius shrinks a little; the other arc closes the gap tangent to it.
TwoArcs BuildArcs(QelGeoFactory* factory, const ArcPair& pair) {
  const ArcEnd& a = pair.a;
  const ArcEnd& b = pair.b;
  TwoArcs arcs;
  arcs.smallAtB = b.radius <= a.radius;
  const bool smallAtB = arcs.smallAtB;
  const ArcEnd& small = smallAtB ? b : a;
  const ArcEnd& other = smallAtB ? a : b;
  const double sigma = smallAtB ? -1 : 1;
  const double rho = 0.95 * small.radius;
  const QelMathPoint c1 = small.point + small.normal * rho;
  const double h = std::abs((c1 - other.point).Dot(other.normal));
  const double q = c1.DistanceTo(other.point + other.normal * h);
  const double lift = std::tan(2 * std::atan((q - (h - rho)) / ((h - rho) + q))) * q + h;
  const QelMathPoint c2 = other.point + other.normal * lift;
  const double r2 = rho + c1.DistanceTo(c2);
  const QelMathVector u = c1 - c2;
  const QelMathVector reference = small.across.Cross(small.normal);
  const double alpha1 = (-small.normal).GetAngleTo(u, reference);
  const double alpha2 = u.GetAngleTo(-other.normal, reference);
  const QelMathPlane firstPlane(c1, (-small.normal).Normalized(),
                                (reference.Cross(-small.normal) * sigma).Normalized());
  const QelMathPlane secondPlane(c2, u.Normalized(), (reference.Cross(u) * sigma).Normalized());
  arcs.first = smallAtB ? factory->CreateCircle(rho, firstPlane, -alpha1, 0)
                        : factory->CreateCircle(rho, firstPlane, 0, alpha1);
  arcs.second = smallAtB ? factory->CreateCircle(r2, secondPlane, -alpha2, 0)
                         : factory->CreateCircle(r2, secondPlane, 0, alpha2);
  return arcs;
}

}  // namespace

int QelFrFImplicitSpineCx10::ComputeSpineFromTwoTangents(int index) {
  if (_NbGuides > 0 && !_GuidesIgnored) return 1;
  if (!_Factory) {
    QelVyrnull();
    return 0;
  }
  if (index < 0 || index + 1 >= static_cast<int>(_KeptGPoints.size())) return 1;
  const int ia = _KeptGPoints[index], ib = _KeptGPoints[index + 1];
  const int n = static_cast<int>(std::min(_GPointsPrivate.size(), _GFstDers.size()));
  if (ia < 0 || ib >= n) return 1;
  const QelMathVector ta = _GFstDers[ia], tb = _GFstDers[ib];

  // The planes across the two tangents meet in the axis of the arcs.
  QelMathLine common;
  if (QelMathPlane(_GPointsPrivate[ia], ta.Normalized())
          .Intersect(QelMathPlane(_GPointsPrivate[ib], (-tb).Normalized()), common,
                     *GetTolerance()) != QelMathPlane::kOneLine)
    return 1;
  ArcPair pair;
  pair.direction = common.GetDirection().Normalized();
  const double turn = SetAcross(ta, tb, pair);
  if (turn < 30 * QelDegreeToRadian) return 1;
  if (turn > QelPI - _Factory->GetResolution(1)) {
    qelvyrerror();
    return 1;
  }
  PlaceEnds(_GPointsPrivate[ia], _GPointsPrivate[ib], pair);

  pair.a.profile = ia < static_cast<int>(_B2B.size()) ? _B2B[ia] - 1 : -1;
  pair.b.profile = ib < static_cast<int>(_B2B.size()) ? _B2B[ib] - 1 : -1;
  for (ArcEnd* end : {&pair.a, &pair.b}) {
    if (_NbProfiles == 0 || end->profile < 0 || end->profile >= _NbProfiles) continue;
    MeasureMargin(_Factory, GetSoftwareConfiguration(), _Profiles[end->profile], pair, *end);
  }

  if (!FindCentres(_Factory, pair)) {
    qelvyrerror();
    return 1;
  }
  const ArcEnd& a = pair.a;
  const ArcEnd& b = pair.b;
  if (std::abs(a.radius - b.radius) < 0.05 * std::min(a.radius, b.radius)) return 1;
  if (a.margin > 0.95 * a.radius || b.margin > 0.95 * b.radius) {
    qelvyrerror();
    return 1;
  }

  const TwoArcs arcs = BuildArcs(_Factory, pair);
  QelCurve* first = arcs.first;
  QelCurve* second = arcs.second;
  QelTemporary<QelCurve> heldFirst(first), heldSecond(second);
  if (!first || !second) return 1;
  first->GetPersistentTag();
  second->GetPersistentTag();

  QelListPtrQelCurve pieces;
  pieces.Append(arcs.smallAtB ? second : first);
  pieces.Append(arcs.smallAtB ? first : second);
  const int joined = ConcatenateAndRegularizeC2(pieces);
  // An arc that became a curve of the spine stays in the factory.
  if (joined == 0 && _SpineChain)
    for (int i = 0; i < _SpineChain->GetNumberOfCurves(); ++i) {
      QelCurve* kept = _SpineChain->GetCurve(i);
      if (kept == heldFirst.Get()) heldFirst.Release();
      if (kept == heldSecond.Get()) heldSecond.Release();
    }
  return joined == 0 ? 0 : 1;
}

}  // namespace galvorn
