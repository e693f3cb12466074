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
  const QelMathVector d = common.GetDirection().Normalized();
  ArcEnd a, b;
  a.across = ta - d * ta.Dot(d);
  b.across = -tb - d * (-tb).Dot(d);
  const double turn = a.across.GetAngleTo(-b.across);
  if (turn < 30 * QelDegreeToRadian) return 1;
  if (turn > QelPI - _Factory->GetResolution(1)) {
    qelvyrerror();
    return 1;
  }
  a.point = _GPointsPrivate[ia];
  b.point = QelMathPlane(a.point, d).Project(_GPointsPrivate[ib]);
  const double reach = a.point.DistanceTo(b.point);
  const QelMathVector chord = b.point - a.point;
  a.normal = d.Cross(a.across);
  b.normal = d.Cross(b.across);
  if (chord.Dot(a.normal) < 0) a.normal = -a.normal;
  if (chord.Dot(b.normal) > 0) b.normal = -b.normal;
  a.normal.Normalize();
  b.normal.Normalize();

  // How far each end's profile leaves room for a circle of the chord's radius.
  a.profile = ia < static_cast<int>(_B2B.size()) ? _B2B[ia] - 1 : -1;
  b.profile = ib < static_cast<int>(_B2B.size()) ? _B2B[ib] - 1 : -1;
  for (ArcEnd* end : {&a, &b}) {
    if (_NbProfiles == 0 || end->profile < 0 || end->profile >= _NbProfiles) continue;
    QelTemporary<QelLine> line(_Factory->CreateLine(end->point + end->normal * reach, d));
    QelChainRef chain =
        QelChainRef::Adopt(CreateCompositeCurve(static_cast<QelCurve*>(line.Get())));
    chain->SetSoftwareConfiguration(GetSoftwareConfiguration());
    QelFrFDistanceMinCcvCcv distance(_Factory, chain.Get(), _Profiles[end->profile],
                                     GetSoftwareConfiguration());
    distance.Run();
    end->margin = reach - distance.GetMinDist();
  }

  // The single arc's centres on the two normals, from where the tangent lines meet.
  const QelMathLine alongA(a.point, a.across.Normalized()), alongB(b.point, b.across.Normalized());
  double s = 0, t = 0;
  const bool meet =
      alongA.Intersect(alongB, _Factory->GetModelSize(), _Factory->GetResolution(0), s, t);
  if (!meet || s * t < 0) {
    qelvyrerror();
    return 1;
  }
  const QelMathPoint corner = alongA.EvalPoint(s);
  const QelMathLine bisector(corner, (a.across + b.across).Normalized());
  for (ArcEnd* end : {&a, &b}) {
    QelMathPoint onBisector;
    int diagnostic = 0;
    bisector.DistanceTo(QelMathLine(end->point, end->normal), onBisector, end->centre, diagnostic);
    end->radius = end->centre.DistanceTo(end->point);
  }
  if (std::abs(a.radius - b.radius) < 0.05 * std::min(a.radius, b.radius)) return 1;
  if (a.margin > 0.95 * a.radius || b.margin > 0.95 * b.radius) {
    qelvyrerror();
    return 1;
  }

  // The smaller radius shrinks a little; the other arc closes the gap tangent to it.
  const bool smallAtB = b.radius <= a.radius;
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
  QelCurve* first = smallAtB ? _Factory->CreateCircle(rho, firstPlane, -alpha1, 0)
                             : _Factory->CreateCircle(rho, firstPlane, 0, alpha1);
  QelCurve* second = smallAtB ? _Factory->CreateCircle(r2, secondPlane, -alpha2, 0)
                              : _Factory->CreateCircle(r2, secondPlane, 0, alpha2);
  QelTemporary<QelCurve> heldFirst(first), heldSecond(second);
  if (!first || !second) return 1;
  first->GetPersistentTag();
  second->GetPersistentTag();

  QelListPtrQelCurve pieces;
  pieces.Append(smallAtB ? second : first);
  pieces.Append(smallAtB ? first : second);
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
