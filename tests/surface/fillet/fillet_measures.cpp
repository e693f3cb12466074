#include "surface/fillet/fillet_measures.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/pline.h"

namespace galvorn::fillet_measures {

/// Each result against the next in chain order: the border of the first nearest to the second,
/// by the second's nearest points.
void MeasureJunctions(const QelGeoFactory& factory, const QelList<QelSurface*>& results,
                      Junctions& junctions) {
  std::vector<const QelSurface*> chain(results.begin(), results.end());
  junctions.results = static_cast<int>(chain.size());
  for (size_t k = 0; k + 1 < chain.size(); ++k) {
    const joint_measures::FootFunction foot =
        joint_measures::NearestOnSurface(&factory, *chain[k + 1]);
    const joint_measures::Border border = joint_measures::NearestBorder(*chain[k], foot);
    const joint_measures::Joint joint = joint_measures::MeasureJoint(
        *chain[k], border.iso, border.value, *chain[k + 1], foot, 1, 1);
    junctions.gap = std::max(junctions.gap, joint.gap / factory.GetResolution(0));
    junctions.angle = std::max(junctions.angle, joint.angle / factory.GetResolution(1));
  }
}

/// The nearest points of `support`, by one search moved from point to point, each search made
/// from no start: the dense measures below take some thousand feet a border.
joint_measures::FootFunction MovedSearch(const QelGeoFactory* factory, const QelSurface& support) {
  std::shared_ptr<QelDistanceMinPtSur> search;
  return [factory, &support, search](const QelMathPoint& point) mutable {
    if (!search) {
      search.reset(QelCreateDistanceMin(factory, point, &support));
    } else {
      search->SetPoint(point);
      search->Run();
    }
    return joint_measures::Foot{search->GetDistance(), search->GetSurParam()};
  };
}
joint_measures::FootFunction MovedSearch(const QelGeoFactory* factory, const QelPLine& line) {
  std::shared_ptr<QelDistanceMinPtCrv> search;
  return [factory, &line, search](const QelMathPoint& point) mutable {
    if (!search) {
      search.reset(QelCreateDistanceMin(factory, point, &line));
    } else {
      search->SetPoint(point);
      search->Run();
    }
    return joint_measures::Foot{search->GetDistance(), line.EvalSurParam(search->GetCrvParam())};
  };
}

/// The fillet's own bending across at `u` of `result`, u along the spine: that of the circle
/// through both borders of its section that turns as the section does between them,
/// 2 sin(a / 2) / c, a the angle between the section's tangents at its ends and c the chord, from
/// the result's own derivatives. This, not the ball's curvature, scales the operator's grades
/// where the support does not bend: the operator is given fillet faces, not a ball, and a face's
/// section need not be an arc of the ball's (a section oblique to the spine is not).
double SectionBending(const QelSurface& result, double u) {
  const QelSurLimits& l = result.GetLimits();
  Vector su, low, high;
  result.EvalFirstDeriv(result.CreateParam(u, l.GetVLow()), su, low);
  result.EvalFirstDeriv(result.CreateParam(u, l.GetVHigh()), su, high);
  const double chord = result.EvalPoint(result.CreateParam(u, l.GetVLow()))
                           .DistanceTo(result.EvalPoint(result.CreateParam(u, l.GetVHigh())));
  return 2 * std::sin(0.5 * std::atan2(low.Cross(high).Norm(), low.Dot(high))) / chord;
}

/// The largest miss of the curvature across the border of `result` at v = `v` off the support's,
/// in what the operator's G2 grade allows: the curvature resolution and the G2 tolerance `g2` of
/// the larger of the support's curvature and the fillet's own bending (see `SectionBending`). The
/// normal curvatures are taken along the direction normal to the border in the result's tangent
/// plane, the result's at the border and the support's at its nearest point, each from its own
/// second derivatives; at 400 places and both sides of every knot, every peak climbed, as the
/// fit's knots can be close near an end.
double CurvatureAcross(const QelGeoFactory& factory, const QelSurface& result, double v,
                       const QelSurface& support, double g2, double uFrom, double uTo) {
  const joint_measures::FootFunction foot = MovedSearch(&factory, support);
  const double resolution = factory.GetTolerance()->GetCurvatureResolution();
  const auto miss = [&](double u) {
    const QelSurParam at = result.CreateParam(u, v);
    Vector su, sv;
    result.EvalFirstDeriv(at, su, sv);
    const Vector normal = su.Cross(sv);
    const Vector across = normal.Cross(su).Normalized();
    const double mine = joint_measures::NormalCurvature(result, at, across, normal);
    const double theirs =
        joint_measures::NormalCurvature(support, foot(result.EvalPoint(at)).at, across, normal);
    return std::fabs(mine - theirs) /
           (resolution + g2 * std::max(std::fabs(theirs), SectionBending(result, u)));
  };
  const QelSurLimits& l = result.GetLimits();
  return joint_measures::ClimbedMaximum(miss, std::max(l.GetULow(), uFrom),
                                        std::min(l.GetUHigh(), uTo), 400,
                                        joint_measures::BesideKnots(result, 1));
}

/// The derivative per unit length of the normal curvature of `surface` at `at`, along the geodesic
/// that leaves there in the unit direction `tangent` of its tangent plane, the normal turned
/// towards `side`: the third derivative of the height over the tangent plane along the geodesic,
/// whose parameter acceleration (a'', b'') has no tangential part.
double NormalCurvatureSlope(const QelSurface& surface, const QelSurParam& at, const Vector& tangent,
                            const Vector& side) {
  Vector su, sv, suu, suv, svv, suuu, suuv, suvv, svvv;
  surface.EvalFirstDeriv(at, su, sv);
  surface.EvalSecondDeriv(at, suu, suv, svv);
  surface.EvalThirdDeriv(at, suuu, suuv, suvv, svvv);
  Vector normal = su.Cross(sv).Normalized();
  if (normal.Dot(side) < 0) normal = -normal;
  const double e = su.Dot(su), f = su.Dot(sv), g = sv.Dot(sv), det = e * g - f * f;
  const auto inPlane = [&](const Vector& d, double& a, double& b) {
    const double pu = d.Dot(su), pv = d.Dot(sv);
    a = (g * pu - f * pv) / det, b = (e * pv - f * pu) / det;
  };
  double a, b, aa, bb;
  inPlane(tangent, a, b);
  const Vector second = a * a * suu + 2 * a * b * suv + b * b * svv;
  inPlane(second, aa, bb);
  aa = -aa, bb = -bb;
  const Vector third = a * a * a * suuu + 3 * a * a * b * suuv + 3 * a * b * b * suvv +
                       b * b * b * svvv +
                       3 * (a * aa * suu + (a * bb + b * aa) * suv + b * bb * svv);
  return third.Dot(normal);
}

/// At G3, the largest miss of the derivative of the curvature across the border of `result` at
/// v = `v` off the support's, along the geodesics leaving the border normal to it, each from its
/// surface's own third derivatives, in what may be missed: the curvature resolution times the
/// fillet's own bending (see `SectionBending`) and the G2 tolerance `g2` of the larger of the
/// support's derivative and that bending squared. Densely, as `CurvatureAcross`.
double CurvatureSlopeAcross(const QelGeoFactory& factory, const QelSurface& result, double v,
                            const QelSurface& support, double g2, double uFrom, double uTo) {
  const joint_measures::FootFunction foot = MovedSearch(&factory, support);
  const double resolution = factory.GetTolerance()->GetCurvatureResolution();
  const auto miss = [&](double u) {
    const QelSurParam at = result.CreateParam(u, v);
    Vector su, sv;
    result.EvalFirstDeriv(at, su, sv);
    const Vector normal = su.Cross(sv);
    // Across, away from the fillet: the support's geodesic leaves the border that way.
    Vector across = normal.Cross(su).Normalized();
    const QelSurParam inside =
        result.CreateParam(u, 0.5 * (result.GetLimits().GetVLow() + result.GetLimits().GetVHigh()));
    if (across.Dot(result.EvalPoint(inside) - result.EvalPoint(at)) > 0) across = -across;
    const double mine = NormalCurvatureSlope(result, at, across, normal);
    const double theirs =
        NormalCurvatureSlope(support, foot(result.EvalPoint(at)).at, across, normal);
    const double bending = SectionBending(result, u);
    return std::fabs(mine - theirs) /
           (resolution * bending + g2 * std::max(std::fabs(theirs), bending * bending));
  };
  const QelSurLimits& l = result.GetLimits();
  return joint_measures::ClimbedMaximum(miss, std::max(l.GetULow(), uFrom),
                                        std::min(l.GetUHigh(), uTo), 400,
                                        joint_measures::BesideKnots(result, 1));
}

/// The largest distance of the borders of `result` from the nearer of `supports` (in
/// resolutions) and angle with its normals there (in angle resolutions), and at G2 and G3 the
/// miss of the curvature across (at G3 its derivative too) in what the grade allows.
Side MeasureOnNearest(const QelGeoFactory& factory, const QelSurface& result,
                      const std::vector<const QelSurface*>& supports, int continuity, double g2) {
  Side side;
  const QelSurLimits& l = result.GetLimits();
  for (const double v : {l.GetVLow(), l.GetVHigh()}) {
    const QelMathPoint middle =
        result.EvalPoint(result.CreateParam(0.5 * (l.GetULow() + l.GetUHigh()), v));
    const QelSurface* support = supports.front();
    for (const QelSurface* other : supports) {
      if (MovedSearch(&factory, *other)(middle).distance <
          MovedSearch(&factory, *support)(middle).distance)
        support = other;
    }
    const joint_measures::Joint joint =
        joint_measures::MeasureJoint(result, 1, v, *support, MovedSearch(&factory, *support), 1, 1);
    side.gap = std::max(side.gap, joint.gap / factory.GetResolution(0));
    side.angle = std::max(side.angle, joint.angle / factory.GetResolution(1));
    side.curvature = std::max(side.curvature, CurvatureAcross(factory, result, v, *support, g2));
    if (continuity == 3)
      side.slope = std::max(side.slope, CurvatureSlopeAcross(factory, result, v, *support, g2));
  }
  return side;
}

}  // namespace galvorn::fillet_measures
