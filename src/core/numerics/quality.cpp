/*
 * Judges whether a multiform or the corners of a surface are fit for use. FrFNurbsMFQuality checks
 * the two border forms, then the end columns, then each form for loops, and stops at the first
 * failure; on the way it may flatten the tangents of a peak in place. The loop test goes from
 * cheap to costly: the poles are projected on a plane, their polygon is tested by
 * AutoIntersectSetOfPoints, and only then are real curves intersected. CheckCornerNormal turns the
 * surface into a multiform and looks at the legs of its corners. Forms and poles are counted from
 * 1 throughout.
 */
#include "galvorn/core/numerics/quality.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/platform/analysis/intersection.h"
#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/box.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/multiform/multiform.h"

namespace galvorn {
namespace {

constexpr int kUnusable = 0;
// The accepting value differs between the two checks: -1 here, but 1 in CheckCornerNormal. Both
// return 0 for a refusal.
constexpr int kSound = -1;

constexpr double kLargestPeakTwist = 0.001 * QelPI;
constexpr double kSmallestCornerAngle = 0.001 * QelDegreeToRadian;
// The polygon as given, then after one and after two degree raisings.
constexpr int kPolygonPasses = 3;

// The halves of a form that are intersected leave a gap, so that their common end is no loop.
constexpr double kEndOfFirstHalf = 0.499;
constexpr double kStartOfSecondHalf = 0.501;

/// The poles of a multiform, compared within the resolution.
struct Net {
  // Held by reference, so a Net must not outlive its multiform.
  const QelMathNurbsMultiForm& multiform;
  double resolution;

  int FormCount() const { return multiform.GetNumberOfForms(); }
  int PoleCount() const { return multiform.GetNumberOfCPsByForm(); }
  const QelMathPoint& Pole(int pole, int form) const {
    return multiform.GetOneControlPoint(pole, form);
  }
  bool Coincide(const QelMathPoint& a, const QelMathPoint& b) const {
    return a.SquareDistanceTo(b) <= resolution * resolution;
  }
  bool EndsMeet(int form) const { return Coincide(Pole(1, form), Pole(PoleCount(), form)); }

  bool IsOnePoint(int form) const {
    for (int pole = 1; pole < PoleCount(); ++pole) {
      if (!Coincide(Pole(pole, form), Pole(pole + 1, form))) return false;
    }
    return true;
  }

  bool ColumnsCoincide(int pole, int otherPole) const {
    for (int form = 1; form <= FormCount(); ++form) {
      if (!Coincide(Pole(pole, form), Pole(otherPole, form))) return false;
    }
    return true;
  }
};

/// Lays the second and the last but one tangent of a peak into the plane of the outer two, when
/// they stand on either side of it. False when the peak is too twisted for that.
bool FlattenPeak(int poleCount, double* tangents, double* secondDerivatives) {
  // There are three numbers per pole. With three poles this is also the last but one tangent; the
  // product of the two heights below is then a square, and nothing is changed.
  double* const second = tangents + 3;
  double* const lastButOne = tangents + 3 * (poleCount - 2);
  const QelMathVector first(tangents), last(lastButOne + 3);
  const QelMathVector afterFirst(second), beforeLast(lastButOne);
  const QelMathVector normal = first.Cross(last).Normalized();
  // A product that is not negative means that both inner tangents lie on one side of the plane, or
  // that one lies in it, and such a peak is left as it is.
  if (normal.Dot(afterFirst) * normal.Dot(beforeLast) >= 0) return true;
  // Tested before anything is written, so a refused peak keeps its tangents and second
  // derivatives.
  if (afterFirst.Cross(first).GetAngleTo(last.Cross(beforeLast)) >= kLargestPeakTwist) return false;

  afterFirst.OrthogonalPart(normal).GetCoord(second);
  beforeLast.OrthogonalPart(normal).GetCoord(lastButOne);
  // Clears the second derivatives at each pole of the peak, not only at the two whose tangents
  // have moved.
  std::fill_n(secondDerivatives, 3 * poleCount, 0.0);
  return true;
}

/// A border form must be open, or a peak with an open form next to it.
bool IsSoundBorder(const Net& net, int form, int inwards) {
  if (!net.EndsMeet(form)) return true;
  // A closed form that is more than a point is refused, and so is a peak that stands alone or is
  // followed by another closed form.
  return net.IsOnePoint(form) && net.FormCount() > 1 && !net.EndsMeet(form + inwards);
}

bool FlattensPeaks(const Net& net, const QelSoftwareConfiguration* configuration,
                   const QelMathSetOfPointsND* tangents, const QelMathSetOfPointsND* second) {
  // Each form needs a point in the set, with three coordinates per pole. A null set does not fit,
  // so a true result lets the caller dereference both sets.
  const auto fits = [&](const QelMathSetOfPointsND* set) {
    return set && set->GetDimension() >= 3 * net.PoleCount() &&
           set->GetNumberOfPoints() >= net.FormCount();
  };
  return GetVyrLevel(configuration) < QelVyrVersionLevel_Blend_NoFlatnessAtPeak &&
         !QelGetEnv("PamirelBlend1") && net.PoleCount() > 2 && fits(tangents) && fits(second);
}

// Picks the axis on which the direction has its smallest part, so that their cross product cannot
// vanish for a direction that is not null. For (0.9, 0.1, 0.4) it is the y axis. For a unit
// direction the product has at least the length sqrt(2/3).
QelMathVector LeastAlignedAxis(const QelMathVector& direction) {
  const int lesser = std::abs(direction[0]) < std::abs(direction[1]) ? 0 : 1;
  QelMathVector axis;
  axis[std::abs(direction[2]) < std::abs(direction[lesser]) ? 2 : lesser] = 1.0;
  return axis;
}

/// Projects the points on their plane. False when they are one point, or lie in no plane.
bool ProjectOnOwnPlane(QelMathSetOfPoints& points, const QelTolerance& tolerance) {
  QelMathPoint origin;
  QelMathVector first, second, third;
  int dimension;
  points.GetAffineSpace(tolerance, origin, first, second, third, dimension);
  if (dimension == 0 || dimension == 3) return false;

  // Points on one line lie in many planes; any of them will do, so the normal is built from the
  // line and a helper axis.
  const QelMathVector normal =
      first.Cross(dimension == 1 ? LeastAlignedAxis(first) : second).Normalized();
  for (QelMathPoint& point : points.GetElements()) point -= (point - origin).Dot(normal) * normal;
  return true;
}

/// Whether the polygon of a Bezier arc still crosses itself as degree raising draws it to the arc.
bool PolygonKeepsCrossing(const QelMathSetOfPoints& poles, const QelTolerance& tolerance) {
  QelMathNurbsMultiForm arc(nullptr, poles, poles.GetNumberOfElements(), 1, &tolerance);
  // The arc spans the knot value of the model, [0, s]; its polygon does not depend on it.
  if (arc.GetKnotVector()->GetNumberOfKnots() == 2) {
    arc.SetKnotValue(2, tolerance.GetScale(), &tolerance);
  }
  // Degree raising keeps the curve and pulls the polygon towards it. A crossing that goes away on
  // a later pass came from the polygon alone, so one pass without crossings settles the matter.
  for (int pass = 0; pass < kPolygonPasses; ++pass) {
    if (pass > 0) arc.IncreaseDegree(arc.GetNumberOfCPs() - 1);
    int crossings;
    AutoIntersectSetOfPoints(tolerance, arc.GetNumberOfCPs(), arc.GetControlPoints(), crossings);
    if (crossings == 0) return false;
  }
  return true;
}

bool HalvesIntersect(const QelMathSetOfPoints& poles, const QelGeoFactory& factory,
                     const QelSoftwareConfiguration* configuration) {
  const QelKnotVector knots(poles.GetNumberOfElements() - 1);
  // The same curve is made twice, as one operand for each half. For limits 0 to 10, the halves run
  // from 0 to 4.99 and from 5.01 to 10.
  const QelTemporary<QelCurve> first(factory.CreateNurbsCurve(knots, false, poles));
  const QelTemporary<QelCurve> second(factory.CreateNurbsCurve(knots, false, poles));
  const auto at = [range = first->GetLimits()](double share) {
    return std::lerp(range.GetLowValue(), range.GetHighValue(), share);
  };
  // Declared after the curves it works on, so that it is destroyed before them.
  const std::unique_ptr<QelIntersectionCrvCrv> intersection(
      QelCreateIntersection(&factory, configuration, first.Get(), second.Get(), QelSkillAdvanced));
  intersection->SetLimits(
      {first->CreateParam(at(0)), first->CreateParam(at(kEndOfFirstHalf))},
      {second->CreateParam(at(kStartOfSecondHalf)), second->CreateParam(at(1))});
  intersection->Run();
  return intersection->GetNumberOfPoints() > 0;
}

bool Loops(const Net& net, int form, const QelGeoFactory& factory,
           const QelSoftwareConfiguration* configuration) {
  QelMathSetOfPoints poles;
  for (int pole = 1; pole <= net.PoleCount(); ++pole) poles.AddPoint(net.Pole(pole, form));
  const QelTolerance& tolerance = *factory.GetTolerance();
  // The projection has to come first: Side::Crosses does not look at the distance between two
  // lines, so its answer means a crossing only for sides in one plane. A form that is one point
  // stops here and has no loop.
  return ProjectOnOwnPlane(poles, tolerance) && PolygonKeepsCrossing(poles, tolerance) &&
         HalvesIntersect(poles, factory, configuration);
}

// Meant for the four corners only: the neighbours are found by stepping inwards, which takes at
// least two forms and two poles.
bool HasCollinearLegs(const Net& net, int pole, int form) {
  const QelMathPoint& corner = net.Pole(pole, form);
  const QelMathPoint& across = net.Pole(pole, form == 1 ? 2 : form - 1);
  const QelMathPoint& along = net.Pole(pole == 1 ? 2 : pole - 1, form);
  // A leg without length has no direction, so the corner is not held against the form.
  if (net.Coincide(corner, across) || net.Coincide(corner, along)) return false;
  const double angle = (corner - across).GetAngleTo(corner - along);
  return angle < kSmallestCornerAngle || angle > QelPI - kSmallestCornerAngle;
}

/// A side of a polygon, from `start[0]` to `start[1]`.
struct Side {
  explicit Side(const QelMathPoint* start)
      : line(start[0], start[1]), length(start[0].DistanceTo(start[1])) {
    box.AddInside(start[0]);
    box.AddInside(start[1]);
  }

  // The closest points must lie within both sides, ends included, so a mere touch counts. A side
  // from (0, 0) to (2, 0) and one from (1, -1) to (1, 1) meet at distance 1 from both starts,
  // within lengths of 2. Parallel sides have no single closest pair and never cross.
  bool Crosses(const Side& other) const {
    double own, others;
    int diagnostic;
    line.Distance(other.line, own, others, diagnostic);
    return diagnostic == QelMathLine::kOneClosestPair && own >= 0 && own <= length && others >= 0 &&
           others <= other.length;
  }

  QelMathLine line;
  double length;
  QelMathBox box;
};

}  // namespace

int FrFNurbsMFQuality(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                      const QelFrFNurbsMultiForm* multiform, QelMathSetOfPointsND* tangents,
                      QelMathSetOfPointsND* secondDerivatives) {
  if (!factory || !multiform) {
    QelVyrnull();
    return kUnusable;
  }
  const Net net{*multiform, factory->GetResolution()};
  const int poleCount = net.PoleCount();
  // The column checks below read the second pole and the last but one.
  if (poleCount < 2) return kUnusable;

  // The first form is compared with the one after it, the last form with the one before it.
  for (const int inwards : {1, -1}) {
    const int form = inwards == 1 ? 1 : net.FormCount();
    if (!IsSoundBorder(net, form, inwards)) return kUnusable;
    // The order of the conditions matters: FlattensPeaks vouches for both sets before their points
    // are taken. Forms are counted from 1 but points of the sets from 0, hence form - 1.
    if (net.EndsMeet(form) && FlattensPeaks(net, configuration, tangents, secondDerivatives) &&
        !FlattenPeak(poleCount, tangents->GetPoint(form - 1),
                     secondDerivatives->GetPoint(form - 1))) {
      return kUnusable;
    }
  }
  // Two end columns that coincide in each form leave the whole multiform without a direction at
  // that end. If they coincide in some forms only, the check passes.
  if (net.ColumnsCoincide(1, 2) || net.ColumnsCoincide(poleCount, poleCount - 1)) return kUnusable;

  for (int form = 1; form <= net.FormCount(); ++form) {
    if (Loops(net, form, *factory, configuration)) return kUnusable;
  }
  return kSound;
}

int CheckCornerNormal(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                      const QelNurbsSurface* surface) {
  if (!factory || !surface) {
    QelVyrnull();
    return 0;
  }
  const QelFrFNurbsMultiForm rows(configuration, kAlongV, surface, nullptr,
                                  factory->GetTolerance());
  const Net net{rows, factory->GetResolution()};
  for (const int form : {1, net.FormCount()}) {
    for (const int pole : {1, net.PoleCount()}) {
      if (!HasCollinearLegs(net, pole, form)) continue;
      QelVyrOutput::GetOut() << "==========================\n"
                             << " Invalid Tangent on Corner\n"
                             << "==========================\n";
      return 0;
    }
  }
  return 1;
}

// The count tells whether there is a crossing, not how many. The search ends with the first side
// that crosses another, after the run of crossings found on it. The points are expected to lie in
// one plane.
void AutoIntersectSetOfPoints(const QelTolerance& tolerance, int pointCount,
                              const QelMathPoint* points, int& count) {
  count = 0;
  if (!points) {
    QelVyrnull();
    return;
  }
  std::vector<Side> sides;
  for (int i = 0; i + 1 < pointCount; ++i) sides.emplace_back(points + i);

  for (std::size_t i = 0; i < sides.size() && count == 0; ++i) {
    // Starts two sides on, because neighbouring sides share a point and would count as crossing.
    for (std::size_t j = i + 2; j < sides.size(); ++j) {
      if (!sides[i].box.IsIntersecting(sides[j].box)) continue;
      // A side shorter than the noise has no reliable direction. Pairs skipped here or by their
      // boxes do not end a run of crossings.
      if (std::min(sides[i].length, sides[j].length) < tolerance.GetNoiseLength()) continue;
      if (sides[i].Crosses(sides[j])) {
        ++count;
      } else if (count > 0) {
        break;
      }
    }
  }
}

}  // namespace galvorn
