#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/spline/multiform.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/spine/implicit_spine.h"
#include "support/chains.h"
#include "support/families.h"
#include "support/geometry_fixture.h"

// The implicit spines of the newest level on generated sections: planes and plane profiles of the
// shared families (uneven knots, rational, reversed, 1e4 to 1e6 from the origin in a turned
// frame, sizes 1e-3 to 1e3). Each spine is measured from its own points: where it crosses every
// section plane (dense sign changes, bisected), its first derivative against central
// differences, and against the spine of its twin at size 1 about the origin, moved and scaled as
// the row moves its sections.

namespace galvorn {
namespace {

using test::FamilyRow;

/// The curve's parameter at the fraction f of its limits.
QelCrvParam At(const QelCurve& curve, double f) {
  const QelCrvLimits limits = curve.GetLimits();
  const double a = limits.GetLow().GetParam(), b = limits.GetHigh().GetParam();
  return QelCrvParam(a + (b - a) * f);
}

/// The point of the row brought back to the frame of its twin: size 1 about the origin.
QelMathPoint Local(const FamilyRow& row, const QelMathPoint& point) {
  FamilyRow back = row;
  back.turn = -row.turn;
  return QelMathPoint() + back.Turn((point - row.Origin()) / row.size);
}

/// What a spine is measured by.
struct SpineMeasure {
  double crossing = 0;  ///< the worst angle between the spine and a normal where it crosses a plane
  int missed = 0;       ///< section planes that the spine never reaches
  double derivative = 0;  ///< the worst |D - central difference| / |D| at 199 inner places
  double startOff = 0, endOff = 0;  ///< the spine's ends from the first and last plane, in sizes
  double startAngle = 0, endAngle = 0;  ///< between the spine's ends and those planes' normals
  double throughOff =
      0;  ///< the worst distance from the spine to the points it must pass, in sizes
  std::vector<QelMathVector> throughTangents;  ///< the unit tangents nearest to those points
  double heldOff = 0;  ///< the worst distance from the planes normal to the spine at its ends to
                       ///< the points they must hold, in sizes
  QelMathVector offEndTangent;       ///< the unit tangent at the end farther from the last plane
  std::vector<QelMathPoint> points;  ///< at 201 fractions of the limits, in the twin's frame
};

/// The smallest angle between the spine and the plane's normal at the places where the spine
/// meets the plane: its ends when they lie on it, and every sign change of 2000 steps, bisected.
double CrossingAngle(const QelCurve& curve, const QelMathPlane& plane, double size) {
  const double a = curve.GetLimits().GetLow().GetParam();
  const double b = curve.GetLimits().GetHigh().GetParam();
  const auto side = [&](double t) {
    return plane.SignedDistanceTo(curve.EvalPoint(QelCrvParam(t)));
  };
  const auto along = [&](double t) {
    const double angle = curve.EvalFirstDeriv(QelCrvParam(t)).GetAngleTo(plane.GetNormal());
    return std::min(angle, QelPI - angle);  // a section plane has no side
  };
  double best = std::numeric_limits<double>::infinity();
  for (double end : {a, b})
    if (std::fabs(side(end)) < 1e-9 * size) best = std::min(best, along(end));
  for (int s = 0; s < 2000; ++s) {
    double lo = a + (b - a) * s / 2000.0, hi = a + (b - a) * (s + 1) / 2000.0;
    if (side(lo) * side(hi) > 0) continue;
    for (int step = 0; step < 100; ++step) {
      const double mid = (lo + hi) / 2;
      (side(lo) * side(mid) <= 0 ? hi : lo) = mid;
    }
    best = std::min(best, along(lo));
  }
  return best;
}

/// The fraction of the curve's limits nearest to the point: the nearest of 4000 samples, then
/// golden sections on the steps beside it.
double NearestFraction(const QelCurve& curve, const QelMathPoint& point) {
  const auto distance = [&](double f) { return point.DistanceTo(curve.EvalPoint(At(curve, f))); };
  int best = 0;
  for (int s = 1; s <= 4000; ++s)
    if (distance(s / 4000.0) < distance(best / 4000.0)) best = s;
  double lo = std::max(best - 1, 0) / 4000.0, hi = std::min(best + 1, 4000) / 4000.0;
  for (int step = 0; step < 100; ++step) {
    const double a = lo + (hi - lo) * 0.382, b = hi - (hi - lo) * 0.382;
    (distance(a) < distance(b) ? hi : lo) = distance(a) < distance(b) ? b : a;
  }
  return (lo + hi) / 2;
}

/// `held`: the points that the planes normal to the spine at its start and at its end must hold.
SpineMeasure Measure(const FamilyRow& row, const QelCurve& curve,
                     const std::vector<QelMathPlane>& planes,
                     const std::vector<QelMathPoint>& through,
                     const std::vector<std::vector<QelMathPoint>>& held) {
  SpineMeasure measure;
  for (std::size_t end = 0; end < held.size() && end < 2; ++end) {
    const QelCrvParam t = At(curve, static_cast<double>(end));
    const QelMathPlane plane(curve.EvalPoint(t), curve.EvalFirstDeriv(t).Normalized());
    for (const QelMathPoint& point : held[end])
      measure.heldOff = std::max(measure.heldOff, plane.DistanceTo(point) / row.size);
  }
  for (const QelMathPoint& point : through) {
    const QelCrvParam nearest = At(curve, NearestFraction(curve, point));
    measure.throughOff =
        std::max(measure.throughOff, point.DistanceTo(curve.EvalPoint(nearest)) / row.size);
    measure.throughTangents.push_back(curve.EvalFirstDeriv(nearest).Normalized());
  }
  for (int k = 0; k <= 200; ++k)
    measure.points.push_back(Local(row, curve.EvalPoint(At(curve, k / 200.0))));
  const double a = curve.GetLimits().GetLow().GetParam();
  const double b = curve.GetLimits().GetHigh().GetParam();
  for (int k = 1; k < 200; ++k) {
    const double t = a + (b - a) * k / 200.0, h = (b - a) * 1e-5;
    const QelMathVector first = curve.EvalFirstDeriv(QelCrvParam(t));
    const QelMathVector central =
        (curve.EvalPoint(QelCrvParam(t + h)) - curve.EvalPoint(QelCrvParam(t - h))) / (2 * h);
    measure.derivative = std::max(measure.derivative, (first - central).Norm() / first.Norm());
  }
  for (const QelMathPlane& plane : planes) {
    const double angle = CrossingAngle(curve, plane, row.size);
    if (std::isinf(angle))
      ++measure.missed;
    else
      measure.crossing = std::max(measure.crossing, angle);
  }
  measure.startOff = planes.front().DistanceTo(curve.EvalPoint(At(curve, 0))) / row.size;
  measure.endOff = planes.back().DistanceTo(curve.EvalPoint(At(curve, 1))) / row.size;
  const auto along = [&](double f, const QelMathPlane& plane) {
    const double angle = curve.EvalFirstDeriv(At(curve, f)).GetAngleTo(plane.GetNormal());
    return std::min(angle, QelPI - angle);
  };
  const double farEnd = planes.back().DistanceTo(curve.EvalPoint(At(curve, 0))) >
                                planes.back().DistanceTo(curve.EvalPoint(At(curve, 1)))
                            ? 0
                            : 1;
  measure.offEndTangent = curve.EvalFirstDeriv(At(curve, farEnd)).Normalized();
  measure.startAngle = along(0, planes.front());
  measure.endAngle = along(1, planes.back());
  return measure;
}

/// The largest distance between two spines at the same fractions of their limits, in sizes.
double Apart(const SpineMeasure& a, const SpineMeasure& b) {
  double worst = 0;
  for (std::size_t i = 0; i < a.points.size() && i < b.points.size(); ++i)
    worst = std::max(worst, (a.points[i] - b.points[i]).Norm());
  return a.points.size() == b.points.size() ? worst : std::numeric_limits<double>::infinity();
}

/// The row's twin: the same curves at size 1 about the origin, in no turned frame.
FamilyRow Twin(const FamilyRow& row) {
  FamilyRow twin = row;
  twin.size = 1;
  twin.offset = 0;
  twin.turn = 0;
  return twin;
}

/// A section plane of the row from its origin and normal in the twin's frame.
QelMathPlane RowPlane(const FamilyRow& row, const QelMathVector& origin,
                      const QelMathVector& normal) {
  return QelMathPlane(row.Place(origin), row.Turn(normal));
}

/// The plane through the z axis at that angle, its origin at that radius and height.
QelMathPlane AxialPlane(const FamilyRow& row, double degrees, double radius, double z) {
  const double a = degrees * QelDegreeToRadian;
  return RowPlane(row, {radius * std::cos(a), radius * std::sin(a), z},
                  {-std::sin(a), std::cos(a), 0});
}

/// Runs the newest spine on the sections and measures it; false when it raised or built nothing.
bool RunSpine(const FamilyRow& row, QelGeoFactory* factory,
              const std::function<QelFrFImplicitSpine*(QelGeoFactory*)>& make,
              const std::vector<QelMathPlane>& planes, SpineMeasure& measure,
              const std::vector<QelMathPoint>& through = {},
              const std::vector<std::vector<QelMathPoint>>& held = {}) {
  QelFrFImplicitSpine* spine = nullptr;
  try {
    spine = make(factory);
    spine->Run();
  } catch (const QelError& error) {
    ADD_FAILURE() << error.what();
    if (spine) Remove(spine);
    return false;
  }
  const bool built = spine->GetSpine() != nullptr;
  if (built) measure = Measure(row, *spine->GetSpine(), planes, through, held);
  Remove(spine);
  return built;
}

/// A spine through planes alone.
struct PlaneCase {
  const char* name;
  std::vector<QelMathPlane> (*planes)(const FamilyRow&);
  bool extrapolation = false;
};

std::vector<QelMathPlane> TwoAxialPlanes(const FamilyRow& row) {
  return {AxialPlane(row, 0, 10, 7), AxialPlane(row, 60, 10, 7)};
}

std::vector<QelMathPlane> FourAxialPlanes(const FamilyRow& row) {
  return {AxialPlane(row, 0, 10, 0), AxialPlane(row, 30, 10, 0), AxialPlane(row, 60, 10, 0),
          AxialPlane(row, 100, 10, 0)};
}

std::vector<QelMathPlane> ParallelPlanes(const FamilyRow& row) {
  return {RowPlane(row, {1, 2, 0}, {0.2, 0.1, 1}), RowPlane(row, {3, 1, 9}, {0.2, 0.1, 1})};
}

std::vector<QelMathPlane> SkewPlanes(const FamilyRow& row) {
  return {RowPlane(row, {0, 0, 0}, {1, 0.1, 0}), RowPlane(row, {6, 1, 1}, {1, 0.5, 0.2}),
          RowPlane(row, {11, 4, 2.5}, {0.6, 0.9, 0.1})};
}

std::vector<QelMathPlane> ExtrapolationPlanes(const FamilyRow& row) {
  return {AxialPlane(row, 0, 50, 0), AxialPlane(row, 20, 50, 0), AxialPlane(row, 45, 50, 0)};
}

QelFrFImplicitSpine* PlaneSpine(QelGeoFactory* factory, std::vector<QelMathPlane>& planes,
                                bool extrapolation) {
  std::vector<int> orders;
  for (std::size_t k = 0; k < planes.size(); ++k) orders.push_back(static_cast<int>(k) + 1);
  QelFrFImplicitSpine* spine = CreateImplicitSpine(
      factory, GetVyrSoftwareConfiguration(GetKqfVyrLevel()), 0, nullptr, nullptr,
      static_cast<int>(planes.size()), planes.data(), orders.data(), QelSkillAdvanced);
  if (extrapolation) spine->SetExtrapolationMode();
  return spine;
}

// Two planes about a line give an arc, four a marched interpolation, two parallel planes a line,
// three skew planes a march through rotations about their lines, and the extrapolation a C2
// chain from plane to plane. Each crosses every plane along its normal (to rounding, where
// nothing regularises it), and is its twin's spine moved and scaled.
TEST(SpineFamiliesTest, PlaneSpinesCrossEachPlaneAlongItsNormalAndFollowTheModel) {
  const PlaneCase cases[] = {{"two axial planes", TwoAxialPlanes},
                             {"four axial planes", FourAxialPlanes},
                             {"parallel planes", ParallelPlanes},
                             {"three skew planes", SkewPlanes},
                             {"extrapolation about an axis", ExtrapolationPlanes, true}};
  for (const PlaneCase& each : cases)
    for (const FamilyRow& row : test::AllFamilyRows()) {
      SCOPED_TRACE(each.name);
      SCOPED_TRACE(row.Name());
      SpineMeasure twin, measure;
      for (const bool moved : {false, true}) {
        const FamilyRow at = moved ? row : Twin(row);
        QelGeoFactoryPtr factory(
            VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(at)));
        std::vector<QelMathPlane> planes = each.planes(at);
        const auto make = [&](QelGeoFactory* into) {
          return PlaneSpine(into, planes, each.extrapolation);
        };
        ASSERT_TRUE(RunSpine(at, factory.get(), make, planes, moved ? measure : twin));
      }
      EXPECT_EQ(measure.missed, 0);
      // The regularisation of the extrapolation may bend the chain off the normals, within the
      // deformation it allows; measured 8.6e-6 on every row.
      EXPECT_LT(measure.crossing, each.extrapolation ? 1e-5 : 1e-9);  // measured 1.2e-11
      EXPECT_LT(measure.derivative, 1e-6);                            // measured 6.8e-8
      EXPECT_LT(measure.startOff, 1e-9);
      EXPECT_LT(measure.endOff, 1e-9);
      EXPECT_LT(measure.startAngle, each.extrapolation ? 1e-5 : 1e-9);
      EXPECT_LT(measure.endAngle, each.extrapolation ? 1e-5 : 1e-9);
      EXPECT_LT(Apart(twin, measure), 1e-9);  // measured 5e-11
    }
}

/// A rigid motion of the twin's frame: a turn about the axis through the pivot, then a shift.
struct Motion {
  QelMathVector pivot, axis, shift;
  double degrees = 0;
  QelMathVector Apply(const QelMathVector& v) const {
    const QelMathVector unit = axis.Normalized(), r = v - pivot;
    const double t = degrees * QelDegreeToRadian;
    return pivot + r * std::cos(t) + unit.Cross(r) * std::sin(t) +
           unit * (unit.Dot(r) * (1 - std::cos(t))) + shift;
  }
};

/// The row's plane profile, in z = 0 of the twin's frame, moved by the motion and placed by the
/// row; its plane (before any bend) is returned beside it.
QelChainRef RowProfile(const QelGeoFactory& factory, const FamilyRow& row, const Motion& motion,
                       QelMathPlane& plane, double bend = 0) {
  QelNurbsCurve* curve = test::FamilyPlaneCurve(factory, Twin(row));
  for (int i = 1; i <= curve->GetNumberOfControlPoints(); ++i) {
    // `bend` lifts the poles out of the plane, unevenly.
    const QelMathVector local = curve->GetOneControlPoint(i) - QelMathPoint() +
                                QelMathVector(0, 0, bend * std::sin(1.1 * i));
    curve->SetOneControlPoint(i, row.Place(motion.Apply(local)));
  }
  const QelMathVector normal = motion.Apply({0, 0, 1}) - motion.Apply({});
  plane = QelMathPlane(row.Place(motion.Apply({})), row.Turn(normal));
  return sample_chains::Of({curve}, nullptr);
}

/// The sections of one spine, made for a row or its twin: the profiles, the planes it must cross
/// and the points it must pass through.
struct SpineSections {
  std::vector<QelChainRef> profiles;
  std::vector<QelMathPlane> planes;
  std::vector<QelMathPoint> through;
  std::vector<QelChainRef> guides;  ///< set on the spine, which then relimits at the sections
  std::vector<std::vector<QelMathPoint>> held;  ///< by the planes at the spine's start and end
};

/// Makes the sections of the row's twin, then of the row, runs the spine of that level over each
/// (`setUp` adjusts it before it runs) and measures them into `twin` and `measure`; false when a
/// spine raised or built nothing.
bool MeasureRowAndTwin(
    const FamilyRow& row, short level,
    const std::function<SpineSections(const QelGeoFactory&, const FamilyRow&)>& sections,
    SpineMeasure& twin, SpineMeasure& measure,
    const std::function<void(QelFrFImplicitSpine*)>& setUp = {}) {
  for (const bool moved : {false, true}) {
    const FamilyRow at = moved ? row : Twin(row);
    QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(at)));
    const SpineSections made = sections(*factory, at);
    std::vector<QelFrFCompositeCurve*> chains;
    for (const QelChainRef& profile : made.profiles) chains.push_back(profile.Get());
    const auto make = [&](QelGeoFactory* into) {
      QelFrFImplicitSpine* spine =
          CreateImplicitSpine(into, GetVyrSoftwareConfiguration(level),
                              static_cast<int>(chains.size()), chains.data(), QelSkillAdvanced);
      if (!made.guides.empty()) {
        std::vector<QelFrFCompositeCurve*> guides;
        for (const QelChainRef& guide : made.guides) guides.push_back(guide.Get());
        spine->AddGuides(guides.data(), static_cast<int>(guides.size()));
        spine->SetRelimitationMode(1);
      }
      if (setUp) setUp(spine);
      return spine;
    };
    if (!RunSpine(at, factory.get(), make, made.planes, moved ? measure : twin, made.through,
                  made.held))
      return false;
  }
  return true;
}

struct ProfileCase {
  const char* name;
  std::vector<Motion> motions;
  int guidesMode = 0;
  double apart = 1e-9;  ///< in sizes, between spines that should be one
};

/// Seven profiles turning by uneven steps about a slanted line, two pairs of them a fraction of a
/// degree apart.
std::vector<Motion> CloseStations() {
  std::vector<Motion> motions;
  for (const double degrees : {0.0, -10.0, -10.3, -25.0, -40.0, -40.2, -60.0})
    motions.push_back({{-6, 0, 0}, {0.1, 1, 0}, {0, 0, -0.05 * degrees}, degrees});
  return motions;
}

// Plane profiles of the families: two turned about a line (an arc), two apart along a slant (a
// line), three turning (the interpolation through corrected points), two that turn by 70 degrees
// beyond each other (two tangent arcs, asked by the guides mode), and seven with close stations.
// Each spine crosses every profile's plane along its normal and is its twin's spine moved and
// scaled, and a profile run backwards leaves it as it is.
TEST(SpineFamiliesTest, ProfileSpinesCrossEachProfilePlaneAlongItsNormalAndFollowTheModel) {
  const Motion still{{0, 0, 0}, {0, 1, 0}, {0, 0, 0}, 0};
  const ProfileCase cases[] = {
      {"two profiles about an axis", {still, {{-6, 0, 0}, {0, 1, 0}, {0, 0, 0}, -50}}},
      {"three profiles turning",
       {still,
        {{-6, 0, 0}, {0.2, 1, 0}, {0, 0, 0}, -25},
        {{-6, 0, 0}, {0.3, 1, 0.1}, {0, 0, 4}, -60}}},
      {"two tangent arcs", {still, {{-6, 0, 0}, {0, 1, 0}, {0, 0, 9}, -70}}, 1},
      // The interpolation through stations a fraction of a degree apart carries rounding: the
      // twins measured 2.0e-8 apart, a spine with one profile reversed 8.0e-9 from the other.
      {"seven profiles, two pairs close", CloseStations(), 0, 1e-7},
  };
  for (const ProfileCase& each : cases)
    for (const FamilyRow& row : test::EveryFamilyRow()) {
      SCOPED_TRACE(each.name);
      SCOPED_TRACE(row.Name());
      // `reversed` runs that profile backwards; -1 none.
      const auto sectionsReversing = [&](int reversed) {
        return [&, reversed](const QelGeoFactory& factory, const FamilyRow& at) {
          SpineSections made;
          made.planes.resize(each.motions.size());
          for (std::size_t k = 0; k < each.motions.size(); ++k) {
            FamilyRow profileRow = at;
            if (static_cast<int>(k) == reversed) profileRow.reversed = !at.reversed;
            made.profiles.push_back(
                RowProfile(factory, profileRow, each.motions[k], made.planes[k]));
          }
          return made;
        };
      };
      const auto setUp = [&](QelFrFImplicitSpine* spine) {
        if (each.guidesMode) spine->SetGuidesMode(each.guidesMode);
      };
      SpineMeasure plain;
      for (int reversed = -1; reversed < static_cast<int>(each.motions.size()); ++reversed) {
        SCOPED_TRACE(reversed);
        SpineMeasure twin, measure;
        ASSERT_TRUE(MeasureRowAndTwin(row, GetKqfVyrLevel(), sectionsReversing(reversed), twin,
                                      measure, setUp));
        EXPECT_EQ(measure.missed, 0);
        EXPECT_LT(measure.crossing, 1e-9);            // measured 2.3e-11
        EXPECT_LT(measure.derivative, 1e-6);          // measured 8.3e-8
        EXPECT_LT(Apart(twin, measure), each.apart);  // measured 2.0e-10 but for the close ones
        if (reversed == -1)
          plain = measure;
        else
          EXPECT_LT(Apart(plain, measure), each.apart);  // measured 2.2e-10 but for the close
      }
    }
}

// Profiles bent out of their planes, their poles spread in space: the spine takes the normal of
// each one's best plane there, so that it is its twin's spine moved and scaled. Before the level
// that gives such a profile the frame of its principal axes, its tangent was the third axis of the
// model's coordinates whatever the profile, and the spine of a turned row strayed from its twin's
// by sizes (3.8 to 3.9).
TEST(SpineFamiliesTest, ProfilesSpreadInSpaceGiveTheSpineOfTheirBestPlanes) {
  const QelMathVector pivot(-6, 0, 0), across(0, 1, 0);
  const Motion motions[] = {{pivot, across, {0, 0, 0}, 0},
                            {pivot, across, {0, 0, 0}, -30},
                            {pivot, across, {0, 0, 0}, -70}};
  for (const short level :
       {kQelCurrentLevel, short(QelVyrVersionLevel_ImplicitSpine_InertiaOfSpreadProfiles - 1)})
    for (const FamilyRow& row : test::EveryFamilyRow()) {
      SCOPED_TRACE(level);
      SCOPED_TRACE(row.Name());
      SpineMeasure twin, measure;
      const auto sections = [&](const QelGeoFactory& factory, const FamilyRow& at) {
        SpineSections made;
        made.planes.resize(std::size(motions));
        for (std::size_t k = 0; k < std::size(motions); ++k)
          made.profiles.push_back(RowProfile(factory, at, motions[k], made.planes[k], 0.3));
        return made;
      };
      ASSERT_TRUE(MeasureRowAndTwin(row, level, sections, twin, measure));
      EXPECT_LT(measure.derivative, 1e-6);
      if (level == kQelCurrentLevel) {
        EXPECT_LT(Apart(twin, measure), 1e-9);  // measured 2.3e-11
      } else if (row.turn != 0) {
        EXPECT_GT(Apart(twin, measure), 1.0);  // the former path, kept below the level
      }
    }
}

/// A profile that is a point: the row's plane curve with every pole at `at` in the twin's frame.
QelChainRef PointProfile(const QelGeoFactory& factory, const FamilyRow& row,
                         const QelMathVector& at) {
  QelNurbsCurve* curve = test::FamilyPlaneCurve(factory, Twin(row));
  for (int i = 1; i <= curve->GetNumberOfControlPoints(); ++i)
    curve->SetOneControlPoint(i, row.Place(at));
  return sample_chains::Of({curve}, nullptr);
}

// A point among plane profiles (an apex before two, a point between two, an apex before or after
// a single one): a point has no plane, so its tangent is taken from the sections beside it, and
// the spine passes through it, crosses the profiles' planes along their normals and is its twin's
// spine moved and scaled. Beside a single profile the spine is the arc from the profile's G-point
// along its normal, so the point takes that arc's tangent. Before the level that takes a point's
// tangent from its neighbours, it was the third axis of the model's coordinates, and the spine of
// a turned row strayed from its twin's by about a size (0.98 to 1.56); before the level of the arc
// through the point, the point after a single profile took the chord to it, the arc about the
// line where the two planes meet missed it by 0.34 to 12 sizes, and the twins strayed by 1.0 to
// 11.1 sizes.
TEST(SpineFamiliesTest, PointProfilesTakeTheirTangentFromTheSectionsBeside) {
  const Motion still{{0, 0, 0}, {0, 1, 0}, {0, 0, 0}, 0};
  const Motion turned{{-6, 0, 0}, {0, 1, 0}, {0, 0, 0}, -50};
  const short fromNeighbours = QelVyrVersionLevel_ImplicitSpine_InertiaOfSpreadProfiles;
  const short arcThrough = QelVyrVersionLevel_ImplicitSpine_ArcThroughPointSection;
  const struct {
    const char* name;
    std::vector<Motion> motions;  ///< the plane profiles
    int point;                    ///< the index of the point among the sections
    QelMathVector at;
    short mended;  ///< the level from which the case holds
  } cases[] = {{"an apex before two profiles", {still, turned}, 0, {5, 3, -8}, fromNeighbours},
               {"a point between two profiles", {still, turned}, 1, {-2, 3, 5}, fromNeighbours},
               {"an apex after a single profile", {still}, 1, {5, 3, 8}, arcThrough},
               {"an apex before a single profile", {still}, 0, {5, 3, -8}, arcThrough},
               {"a point aside after a single profile", {still}, 1, {12, -4, 6}, arcThrough}};
  for (const auto& each : cases)
    for (const short level : {kQelCurrentLevel, short(each.mended - 1)})
      for (const FamilyRow& row : test::AllFamilyRows()) {
        SCOPED_TRACE(each.name);
        SCOPED_TRACE(level);
        SCOPED_TRACE(row.Name());
        SpineMeasure twin, measure;
        const auto sections = [&](const QelGeoFactory& factory, const FamilyRow& at) {
          SpineSections made;
          made.planes.resize(each.motions.size());
          for (std::size_t k = 0; k < each.motions.size(); ++k)
            made.profiles.push_back(RowProfile(factory, at, each.motions[k], made.planes[k]));
          made.profiles.insert(made.profiles.begin() + each.point,
                               PointProfile(factory, at, each.at));
          made.through = {at.Place(each.at)};
          return made;
        };
        ASSERT_TRUE(MeasureRowAndTwin(row, level, sections, twin, measure));
        EXPECT_EQ(measure.missed, 0);
        EXPECT_LT(measure.derivative, 1e-6);
        if (level == kQelCurrentLevel) {
          EXPECT_LT(measure.throughOff, 1e-9);    // measured 3.8e-11
          EXPECT_LT(measure.crossing, 1e-9);      // measured 3.5e-11
          EXPECT_LT(Apart(twin, measure), 1e-9);  // measured 5.9e-10
        } else if (row.turn != 0) {
          EXPECT_GT(Apart(twin, measure), 0.5);  // the former path, kept below the level
        }
      }
}

/// A guide through points of the sections, in their order: the quadratic Bezier arc through three
/// at 0, 1/2 and 1, or the segment between two.
QelChainRef GuideThrough(const QelGeoFactory& factory, const std::vector<QelMathPoint>& at) {
  const QelMathVector first = at.front() - QelMathPoint(), last = at.back() - QelMathPoint();
  const QelMathVector middle =
      at.size() == 3 ? (at[1] - QelMathPoint()) * 2 - (first + last) * 0.5 : (first + last) * 0.5;
  return QelChainRef::Adopt(sample_chains::RefinedBezier(
      &factory, nullptr, {at.front(), QelMathPoint() + middle, at.back()}, 0, 1));
}

// Point profiles with two guides that meet at the point, through places of uneven fractions of
// the plane profiles: the place of a point on a guide is the guide's nearest place to it, which
// the distance between chains cannot give, since it leaves out a curve gathered into a point.
// Among three sections the point takes the guides' mean tangent there and the spine passes
// through the point along that mean; beside a single profile it takes the tangent of the arc
// through it. Each spine is its twin's moved and scaled. Before the level of the arc through the
// point every such spine was refused with "GeoOpIntSweepInvalidError_ERR_3500".
TEST(SpineFamiliesTest, PointProfilesWithGuidesMeetTheGuidesAtThePoint) {
  const Motion still{{0, 0, 0}, {0, 1, 0}, {0, 0, 0}, 0};
  const Motion turned{{-6, 0, 0}, {0, 1, 0}, {0, 0, 0}, -50};
  const struct {
    const char* name;
    std::vector<Motion> motions;  ///< the plane profiles
    int point;                    ///< the index of the point among the sections
    QelMathVector at;
  } cases[] = {{"an apex before two profiles", {still, turned}, 0, {5, 3, -8}},
               {"a point between two profiles", {still, turned}, 1, {-2, 3, 5}},
               {"an apex after a single profile", {still}, 1, {5, 3, 8}}};
  const short former = QelVyrVersionLevel_ImplicitSpine_ArcThroughPointSection - 1;
  for (const auto& each : cases)
    for (const short level : {kQelCurrentLevel, former})
      for (const FamilyRow& row : test::EveryFamilyRow()) {
        SCOPED_TRACE(each.name);
        SCOPED_TRACE(level);
        SCOPED_TRACE(row.Name());
        SpineMeasure twin, measure;
        QelMathVector mean;  // of the guides' unit tangents at the point, in the row
        for (const bool moved : {false, true}) {
          const FamilyRow at = moved ? row : Twin(row);
          QelGeoFactoryPtr factory(
              VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(at)));
          std::vector<QelMathPlane> planes(each.motions.size());
          std::vector<QelChainRef> profiles;
          std::vector<std::vector<QelMathPoint>> through(2);
          for (std::size_t k = 0; k < each.motions.size(); ++k) {
            profiles.push_back(RowProfile(*factory, at, each.motions[k], planes[k]));
            const QelCurve& curve = *profiles.back()->GetCurve(0);
            through[0].push_back(curve.EvalPoint(At(curve, 0.23)));
            through[1].push_back(curve.EvalPoint(At(curve, 0.81)));
          }
          profiles.insert(profiles.begin() + each.point, PointProfile(*factory, at, each.at));
          std::vector<QelChainRef> guides;
          std::vector<QelFrFCompositeCurve*> guideChains, chains;
          mean = QelMathVector();
          for (std::vector<QelMathPoint>& points : through) {
            points.insert(points.begin() + each.point, at.Place(each.at));
            guides.push_back(GuideThrough(*factory, points));
            guideChains.push_back(guides.back().Get());
            const QelCurve& guide = *guides.back()->GetCurve(0);
            const double f = each.point / (points.size() - 1.0);
            mean += guide.EvalFirstDeriv(At(guide, f)).Normalized() / 2;
          }
          for (const QelChainRef& profile : profiles) chains.push_back(profile.Get());
          const auto make = [&](QelGeoFactory* into) {
            QelFrFImplicitSpine* spine = CreateImplicitSpine(
                into, GetVyrSoftwareConfiguration(level), static_cast<int>(chains.size()),
                chains.data(), QelSkillAdvanced);
            spine->AddGuides(guideChains.data(), 2);
            spine->SetRelimitationMode(1);
            return spine;
          };
          if (level == former) {
            QelFrFImplicitSpine* spine = make(factory.get());
            QelScopeExit remove([&] { Remove(spine); });
            std::string raised = "nothing";
            try {
              spine->Run();
            } catch (const QelError& error) {
              raised = error.GetMsgId();
            }
            EXPECT_EQ(raised, "GeoOpIntSweepInvalidError_ERR_3500");
            continue;
          }
          ASSERT_TRUE(RunSpine(at, factory.get(), make, planes, moved ? measure : twin,
                               {at.Place(each.at)}));
        }
        if (level == former) continue;
        EXPECT_LT(measure.throughOff, 1e-9);  // measured 2.8e-11
        EXPECT_LT(measure.derivative, 1e-6);
        EXPECT_LT(Apart(twin, measure), 1e-9);  // measured 3.7e-11
        if (each.motions.size() == 2) {
          EXPECT_LT(measure.throughTangents[0].GetAngleTo(mean), 1e-9);  // measured 6.1e-12
        }
      }
}

/// A twisted open profile whose poles spread equally in the two directions across its length, so
/// that they define no best plane: the Bezier arc of eight poles along x whose (y, z) run round a
/// square and back in mirror order; moved by the motion and placed by the row.
QelChainRef TwistedProfile(const QelGeoFactory& factory, const FamilyRow& row,
                           const Motion& motion) {
  const double square[8][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {0, -1}, {-1, 0}, {0, 1}, {1, 0}};
  std::vector<QelMathPoint> poles;
  for (int i = 0; i < 8; ++i)
    poles.push_back(row.Place(motion.Apply({1 + 1.5 * i, 2 * square[i][0], 2 * square[i][1]})));
  return QelChainRef::Adopt(sample_chains::RefinedBezier(&factory, nullptr, poles, 0, 1));
}

/// A closed twisted profile whose poles spread alike in the two directions across its length,
/// (3 + 3 cos a, 2 sin a, 2 sin 2a) at eight even angles and back to the first: its points define
/// no best plane. Moved by the motion and placed by the row; a reversed row runs it backwards.
QelChainRef ClosedTwistedProfile(const QelGeoFactory& factory, const FamilyRow& row,
                                 const Motion& motion) {
  std::vector<QelMathPoint> poles;
  for (int i = 0; i <= 8; ++i) {
    const double a = 2 * QelPI * i / 8;
    poles.push_back(
        row.Place(motion.Apply({3 + 3 * std::cos(a), 2 * std::sin(a), 2 * std::sin(2 * a)})));
  }
  if (row.reversed) std::reverse(poles.begin(), poles.end());
  return QelChainRef::Adopt(sample_chains::RefinedBezier(&factory, nullptr, poles, 0, 1));
}

/// Three sections, the one at `twisted` a profile whose points define no best plane (closed or
/// open), the others plane profiles; with `guided`, two guides through uneven fractions of every
/// profile. Each is moved by its station's motion and placed by the row.
SpineSections NoPlaneSections(const QelGeoFactory& factory, const FamilyRow& at, int twisted,
                              bool closed, bool guided) {
  const Motion motions[] = {{{0, 0, 0}, {0, 1, 0}, {0, 0, 0}, 0},
                            {{-6, 0, 0}, {0, 1, 0}, {0, 0, 4}, -30},
                            {{-6, 0, 0}, {0, 1, 0}, {0, 0, 0}, -70}};
  SpineSections made;
  std::vector<std::vector<QelMathPoint>> through(2);
  for (int k = 0; k < 3; ++k) {
    QelMathPlane plane;
    if (k != twisted)
      made.profiles.push_back(RowProfile(factory, at, motions[k], plane));
    else if (closed)
      made.profiles.push_back(ClosedTwistedProfile(factory, at, motions[k]));
    else
      made.profiles.push_back(TwistedProfile(factory, at, motions[k]));
    if (k != twisted) made.planes.push_back(plane);
    const QelCurve& curve = *made.profiles.back()->GetCurve(0);
    through[0].push_back(curve.EvalPoint(At(curve, 0.23)));
    through[1].push_back(curve.EvalPoint(At(curve, 0.81)));
  }
  if (guided)
    for (const std::vector<QelMathPoint>& points : through)
      made.guides.push_back(GuideThrough(factory, points));
  return made;
}

// A profile whose points define no best plane, first, between or last of three: its tangent comes
// from the sections beside it, so that the spine crosses the two plane profiles along their
// normals and is its twin's spine moved and scaled. Before the level that reads the points'
// spreads, the normal of the best plane was taken whatever its spreads, a direction that rounding
// chose within the plane across the profile, and the spines of turned rows strayed from their
// twins by 0.40 to 6.5 sizes (rows merely moved out, by up to 5.3).
TEST(SpineFamiliesTest, ProfilesWithoutABestPlaneTakeTheirTangentFromTheSectionsBeside) {
  const short former = QelVyrVersionLevel_ImplicitSpine_ArcThroughPointSection - 1;
  for (int twisted = 0; twisted < 3; ++twisted)
    for (const short level : {kQelCurrentLevel, former})
      for (const FamilyRow& row : test::EveryFamilyRow()) {
        SCOPED_TRACE(twisted);
        SCOPED_TRACE(level);
        SCOPED_TRACE(row.Name());
        SpineMeasure twin, measure;
        const auto sections = [&](const QelGeoFactory& factory, const FamilyRow& at) {
          return NoPlaneSections(factory, at, twisted, false, false);
        };
        ASSERT_TRUE(MeasureRowAndTwin(row, level, sections, twin, measure));
        EXPECT_EQ(measure.missed, 0);
        EXPECT_LT(measure.derivative, 1e-6);
        if (level == kQelCurrentLevel) {
          EXPECT_LT(measure.crossing, 1e-9);      // measured 5.8e-12
          EXPECT_LT(Apart(twin, measure), 1e-9);  // measured 3.3e-11
        } else if (row.turn != 0) {
          EXPECT_GT(Apart(twin, measure), 0.3);  // the former path, kept below the level
        }
      }
}

// Profiles whose points define no best plane, open or closed, first, between or last of three,
// with two guides through uneven fractions of every profile, and closed without guides: each
// spine is its twin's moved and scaled, and without guides it crosses the plane profiles along
// their normals. With guides the spine does not cross them along their normals, since their
// tangents lean towards the guides', nor through their planes, since their G-points are moved
// across the guides. Before the level that moves such a profile's G-point along the tangent it
// takes from the guides, the G-point was moved across the guides along the normal of a best plane
// that rounding chose, and the spines of turned rows strayed from their twins by 9.6e-4 to 0.42
// sizes.
TEST(SpineFamiliesTest, ProfilesWithoutABestPlaneAmongGuidesOrClosedFollowTheModel) {
  const short former = QelVyrVersionLevel_ImplicitSpine_ProfilePlanesReview - 1;
  const struct {
    const char* name;
    bool closed, guided;
  } cases[] = {{"open with guides", false, true},
               {"closed", true, false},
               {"closed with guides", true, true}};
  for (const auto& each : cases)
    for (int twisted = 0; twisted < 3; ++twisted)
      for (const short level : {kQelCurrentLevel, former})
        for (const FamilyRow& row : test::EveryFamilyRow()) {
          if (!each.guided && level == former) continue;  // no former path
          SCOPED_TRACE(each.name);
          SCOPED_TRACE(twisted);
          SCOPED_TRACE(level);
          SCOPED_TRACE(row.Name());
          SpineMeasure twin, measure;
          const auto sections = [&](const QelGeoFactory& factory, const FamilyRow& at) {
            return NoPlaneSections(factory, at, twisted, each.closed, each.guided);
          };
          ASSERT_TRUE(MeasureRowAndTwin(row, level, sections, twin, measure));
          EXPECT_LT(measure.derivative, 1e-6);
          if (level == kQelCurrentLevel) {
            EXPECT_LT(Apart(twin, measure), 1e-9);  // measured 4.9e-11
            if (!each.guided) {
              EXPECT_EQ(measure.missed, 0);
              EXPECT_LT(measure.crossing, 1e-9);  // measured 6.1e-12
            }
          } else if (row.turn != 0) {
            EXPECT_GT(Apart(twin, measure), 5e-4);  // the former path, kept below the level
          }
        }
}

/// A guide of the row's kind through points of the sections, in their order: the Bezier arc of
/// as many poles as points that meets them at even parameters (the segment between two), cut by
/// uneven inner knots, rational on a rational row with the weights of a rational change of its
/// parameter (pole i weighs 1.7^i, which keeps its shape), and run backwards on a reversed row.
QelChainRef RowGuideThrough(const QelGeoFactory& factory, const FamilyRow& row,
                            const std::vector<QelMathPoint>& at) {
  const int count = static_cast<int>(at.size()), degree = count - 1;
  // The Bernstein values at the even parameters, solved for the poles by Gauss-Jordan
  // elimination with partial pivoting.
  std::vector<std::vector<double>> a(count, std::vector<double>(count + 3));
  for (int r = 0; r < count; ++r) {
    const double t = static_cast<double>(r) / degree;
    for (int i = 0; i < count; ++i) {
      double binomial = 1;
      for (int j = 1; j <= i; ++j) binomial = binomial * (degree - i + j) / j;
      a[r][i] = binomial * std::pow(t, i) * std::pow(1 - t, degree - i);
    }
    for (int c = 0; c < 3; ++c) a[r][count + c] = (at[r] - QelMathPoint())[c];
  }
  for (int col = 0; col < count; ++col) {
    int pivot = col;
    for (int r = col + 1; r < count; ++r)
      if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
    std::swap(a[col], a[pivot]);
    for (int r = 0; r < count; ++r) {
      if (r == col) continue;
      const double f = a[r][col] / a[col][col];
      for (int c = col; c < count + 3; ++c) a[r][c] -= f * a[col][c];
    }
  }
  QelMathSetOfPoints poles(count);
  std::vector<double> weights(count);
  for (int i = 0; i < count; ++i) {
    poles[i] =
        QelMathPoint(a[i][count] / a[i][i], a[i][count + 1] / a[i][i], a[i][count + 2] / a[i][i]);
    weights[i] = std::pow(1.7, i);
  }
  const double ends[] = {0, 1};
  const int multiplicities[] = {count, count};
  QelMathNurbsMultiForm form(nullptr, poles, row.rational ? 1 : 0,
                             QelKnotVector(degree, 0, 2, ends, multiplicities), 3, 1,
                             row.rational ? weights.data() : nullptr);
  for (const double knot : {0.13, 0.58, 0.71}) form.KnotInsertion(knot, 1);
  std::vector<QelMathPoint> refined;
  std::vector<double> refinedWeights;
  for (int i = 1; i <= form.GetNumberOfCPsByForm(); ++i) {
    refined.push_back(form.GetOneControlPoint(i, 1));
    refinedWeights.push_back(row.rational ? form.GetOneWeight(i, 1) : 1.0);
  }
  const QelKnotVector& knots = *form.GetKnotVector();
  std::vector<double> values;
  std::vector<int> counts;
  for (int k = 1; k <= knots.GetNumberOfKnots(); ++k) {
    values.push_back(knots.GetKnotValue(k));
    counts.push_back(knots.GetKnotMultiplicity(k));
  }
  if (row.reversed) {
    for (double& value : values) value = 1 - value;
    std::reverse(values.begin(), values.end());
    std::reverse(counts.begin(), counts.end());
    std::reverse(refined.begin(), refined.end());
    std::reverse(refinedWeights.begin(), refinedWeights.end());
  }
  QelNurbsCurve* guide = factory.CreateNurbsCurve(
      QelKnotVector(degree, 0, static_cast<int>(values.size()), values.data(), counts.data()),
      row.rational, refined, refinedWeights.data());
  return sample_chains::Of({guide}, nullptr);
}

/// The plane a plane profile among two guides must be crossed along its normal by the spine, as
/// the spine data places its G-point and tangent: m the mean of the guides' unit tangents where
/// they meet the profile, u and w m and the plane's normal made orthogonal to the profile's chord
/// (w turned towards u: the plane has no side), the tangent u (1 - c) + w c with c = (u.w)^2;
/// past the first profile the tangent is made orthogonal to the line of the two contacts and the
/// G-point moved onto the plane through their middle normal to it, while the first profile keeps
/// the centre of its poles. The spine passes through the plane, wherever its G-point lies on it,
/// along that tangent.
QelMathPlane GuidedProfilePlane(const QelNurbsCurve& profile, const QelMathVector& normal,
                                const std::vector<QelMathPoint>& contacts,
                                const std::vector<const QelCurve*>& guides, bool first) {
  const QelMathVector chord =
      (profile.EvalPoint(At(profile, 1)) - profile.EvalPoint(At(profile, 0))).Normalized();
  QelMathVector m;
  for (std::size_t g = 0; g < guides.size(); ++g) {
    const QelCurve& guide = *guides[g];
    QelMathVector t =
        guide.EvalFirstDeriv(At(guide, NearestFraction(guide, contacts[g]))).Normalized();
    if (g > 0 && t.Dot(m) < 0) t = -t;  // the guides run the same way along the sections
    m += t;
  }
  const auto across = [&](const QelMathVector& v) {
    return (v - chord * v.Dot(chord)).Normalized();
  };
  const QelMathVector u = across(m);
  QelMathVector w = across(normal);
  if (w.Dot(u) < 0) w = -w;
  const double c = u.Dot(w) * u.Dot(w);
  QelMathVector tangent = (u * (1 - c) + w * c).Normalized();
  if (first) {
    QelMathVector centre;
    for (int i = 1; i <= profile.GetNumberOfControlPoints(); ++i)
      centre += profile.GetOneControlPoint(i) - QelMathPoint();
    return QelMathPlane(QelMathPoint() + centre / profile.GetNumberOfControlPoints(), tangent);
  }
  const QelMathVector line = (contacts[1] - contacts[0]).Normalized();
  tangent = (tangent - line * tangent.Dot(line)).Normalized();
  return QelMathPlane(contacts[0] + (contacts[1] - contacts[0]) * 0.5, tangent);
}

/// Plane profiles moved by the motions, and two guides of the row's kind through uneven
/// fractions of each; the planes are those the spine must cross (`GuidedProfilePlane`, the first
/// profile's kept at the centre of its poles unless `firstAcross`), the points it should pass
/// through their G-points, and the planes at its ends must hold the end profiles' contacts with
/// the guides. The profile at `reversed` runs backwards.
SpineSections GuidedSections(const QelGeoFactory& factory, const FamilyRow& at,
                             const std::vector<Motion>& motions, int reversed, bool firstAcross) {
  const int count = static_cast<int>(motions.size());
  SpineSections made;
  std::vector<QelMathPlane> own(count);
  std::vector<std::vector<QelMathPoint>> through(2);
  for (int k = 0; k < count; ++k) {
    FamilyRow profileRow = at;
    if (k == reversed) profileRow.reversed = !at.reversed;
    made.profiles.push_back(RowProfile(factory, profileRow, motions[k], own[k]));
    const QelCurve& curve = *made.profiles.back()->GetCurve(0);
    // Fractions of the profile as the row runs it, whichever way this one runs.
    const bool backwards = k == reversed;
    through[0].push_back(curve.EvalPoint(At(curve, backwards ? 1 - 0.23 : 0.23)));
    through[1].push_back(curve.EvalPoint(At(curve, backwards ? 1 - 0.81 : 0.81)));
  }
  for (const std::vector<QelMathPoint>& points : through)
    made.guides.push_back(RowGuideThrough(factory, at, points));
  const std::vector<const QelCurve*> guides = {made.guides[0]->GetCurve(0),
                                               made.guides[1]->GetCurve(0)};
  for (int k = 0; k < count; ++k) {
    const auto& profile = *static_cast<const QelNurbsCurve*>(made.profiles[k]->GetCurve(0));
    made.planes.push_back(GuidedProfilePlane(profile, own[k].GetNormal(),
                                             {through[0][k], through[1][k]}, guides,
                                             k == 0 && !firstAcross));
    QelMathVector centre;
    for (int i = 1; i <= profile.GetNumberOfControlPoints(); ++i)
      centre += profile.GetOneControlPoint(i) - QelMathPoint();
    made.through.push_back(
        made.planes.back().Project(QelMathPoint() + centre / profile.GetNumberOfControlPoints()));
  }
  made.held = {{through[0].front(), through[1].front()}, {through[0].back(), through[1].back()}};
  return made;
}

// Plane profiles among two guides of the row's kind (uneven knots, rational, far out, reversed):
// the spine crosses each profile's plane as the spine data places it (its tangent leant from the
// plane's normal towards the guides' and made orthogonal to the line of its contacts, its G-point
// moved across the guides) along that plane's normal, the planes at its ends hold the end
// profiles' contacts with the guides, it is its twin's spine moved and scaled, and a profile run
// backwards leaves it as it is. Between two profiles turned about an axis the spine is the arc
// through both G-points; elsewhere the arc's mean radius, or the mean of the G-points carried from
// plane to plane, moves them within their planes (1.2 to 4.1 sizes here), which the crossings do
// not see. Before the level that corrects the
// first profile too, it kept the centre of its poles and a tangent leant towards the guides' but
// not made orthogonal to the line of its contacts: the plane at the spine's start missed them by
// up to 0.09 sizes, while the last profile's held them to rounding.
TEST(SpineFamiliesTest, GuidedProfilesAreCrossedAlongTheirGuidedTangents) {
  const Motion still{{0, 0, 0}, {0, 1, 0}, {0, 0, 0}, 0};
  const Motion pivot{{-6, 0, 0}, {0, 1, 0}, {0, 0, 0}, 0};
  const auto turned = [&](QelMathVector axis, QelMathVector shift, double degrees) {
    return Motion{pivot.pivot, axis, shift, degrees};
  };
  const struct {
    const char* name;
    std::vector<Motion> motions;
    double formerMiss;    ///< in sizes, the least by which the first plane missed the contacts
    bool throughGPoints;  ///< the arc about the line where the planes meet, at equal distances
  } cases[] = {
      {"two profiles about an axis", {still, turned({0, 1, 0}, {}, -50)}, 0.02, true},
      {"two profiles turned apart", {still, turned({0.2, 1, 0.3}, {1, 0, 6}, -20)}, 3e-4, false},
      {"three profiles turning",
       {still, turned({0.2, 1, 0}, {0, 0, 3}, -25), turned({0.3, 1, 0.1}, {0, 0, 5}, -60)},
       0,
       false},
      {"five profiles",
       {still, turned({0.2, 1, 0}, {0, 0, 3}, -15), turned({0.2, 1, 0}, {0, 0, 5}, -35),
        turned({0.3, 1, 0.1}, {0, 0, 6}, -55), turned({0.1, 1, 0.2}, {0, 0, 9}, -80)},
       0.01,
       false},
  };
  const short former = QelVyrVersionLevel_ImplicitSpine_FirstProfileAcrossGuides - 1;
  for (const auto& each : cases)
    for (const FamilyRow& row : test::EveryFamilyRow()) {
      SCOPED_TRACE(each.name);
      SCOPED_TRACE(row.Name());
      SpineMeasure plain;
      for (int reversed = -1; reversed < static_cast<int>(each.motions.size()); ++reversed) {
        SCOPED_TRACE(reversed);
        SpineMeasure twin, measure;
        const auto sections = [&](const QelGeoFactory& factory, const FamilyRow& at) {
          return GuidedSections(factory, at, each.motions, reversed, true);
        };
        ASSERT_TRUE(MeasureRowAndTwin(row, GetKqfVyrLevel(), sections, twin, measure));
        EXPECT_EQ(measure.missed, 0);
        EXPECT_LT(measure.crossing, 1e-9);  // measured 7.2e-12
        EXPECT_LT(measure.heldOff, 1e-9);   // measured 3.9e-11
        EXPECT_LT(measure.derivative, 1e-6);
        EXPECT_LT(Apart(twin, measure), 1e-9);  // measured 6.9e-11
        if (each.throughGPoints) {
          EXPECT_LT(measure.throughOff, 1e-9);  // measured 4.8e-11
        }
        if (reversed == -1)
          plain = measure;
        else
          EXPECT_LT(Apart(plain, measure), 1e-9);  // measured 6.1e-11
      }
      // The former path, kept below the level: the first profile's plane through the centre of its
      // poles along its leant tangent.
      SpineMeasure twin, measure;
      const auto sections = [&](const QelGeoFactory& factory, const FamilyRow& at) {
        return GuidedSections(factory, at, each.motions, -1, false);
      };
      ASSERT_TRUE(MeasureRowAndTwin(row, former, sections, twin, measure));
      EXPECT_LT(measure.crossing, 1e-9);            // measured 4.8e-12
      EXPECT_GE(measure.heldOff, each.formerMiss);  // 5.3e-9 to 0.09
    }
}

/// The best plane of a curve itself.
struct CurvePlane {
  QelMathPoint centre;   ///< of its points weighted by arc length
  QelMathVector normal;  ///< unit, the direction of their least spread
};

/// The best plane of the curve itself, by the midpoints of 40000 even steps of its parameter and
/// the Jacobi rotations of their 3 x 3 spread.
CurvePlane BestPlaneOfCurve(const QelCurve& curve) {
  constexpr int kSteps = 40000;
  const double a = curve.GetLimits().GetLow().GetParam();
  const double h = (curve.GetLimits().GetHigh().GetParam() - a) / kSteps;
  std::vector<QelMathVector> offsets(kSteps);
  std::vector<double> weights(kSteps);
  const QelMathPoint start = curve.EvalPoint(QelCrvParam(a));
  QelMathVector centre;
  double whole = 0;
  for (int i = 0; i < kSteps; ++i) {
    const QelCrvParam t(a + (i + 0.5) * h);
    offsets[i] = curve.EvalPoint(t) - start;
    weights[i] = curve.EvalFirstDeriv(t).Norm();
    whole += weights[i];
    centre += offsets[i] * weights[i];
  }
  centre = centre / whole;
  double m[3][3] = {}, turn[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int i = 0; i < kSteps; ++i) {
    const QelMathVector d = offsets[i] - centre;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) m[r][c] += weights[i] * d[r] * d[c] / whole;
  }
  const auto rotate = [](double(&x)[3][3], int p, int q, double cs, double sn, bool rows) {
    for (int k = 0; k < 3; ++k) {
      double& xp = rows ? x[p][k] : x[k][p];
      double& xq = rows ? x[q][k] : x[k][q];
      const double wp = xp, wq = xq;
      xp = cs * wp - sn * wq;
      xq = sn * wp + cs * wq;
    }
  };
  for (int sweep = 0; sweep < 30; ++sweep)
    for (int p = 0; p < 2; ++p)
      for (int q = p + 1; q < 3; ++q) {
        if (m[p][q] == 0) continue;
        const double theta = (m[q][q] - m[p][p]) / (2 * m[p][q]);
        const double t = (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::hypot(theta, 1.0));
        const double cs = 1 / std::hypot(t, 1.0), sn = t * cs;
        rotate(m, p, q, cs, sn, false);
        rotate(m, p, q, cs, sn, true);
        rotate(turn, p, q, cs, sn, false);
      }
  int least = 0;
  for (int k = 1; k < 3; ++k)
    if (m[k][k] < m[least][least]) least = k;
  return {start + centre,
          QelMathVector(turn[0][least], turn[1][least], turn[2][least]).Normalized()};
}

/// A plane profile of the twin's frame with one short spike: the Bezier arc of six poles in
/// z = 0 refined by knots three thousandths apart about the middle, its middle pole lifted by a
/// size; moved by the motion and placed by the row, run backwards on a reversed row.
QelChainRef SpikedProfile(const QelGeoFactory& factory, const FamilyRow& row,
                          const Motion& motion) {
  std::vector<QelMathPoint> poles;
  for (int i = 0; i < 6; ++i)
    poles.push_back(QelMathPoint(3.0 + 1.2 * std::sin(0.9 * i) + 0.2 * i, 1.3 * i, 0));
  if (row.reversed) std::reverse(poles.begin(), poles.end());
  QelChainRef chain = QelChainRef::Adopt(sample_chains::RefinedBezier(
      &factory, nullptr, poles, 0, 1, {0.3, 0.5, 0.501, 0.502, 0.503, 0.8}));
  auto* curve = static_cast<QelNurbsCurve*>(chain->GetCurve(0));
  const int middle = curve->GetNumberOfControlPoints() / 2 + 1;
  for (int i = 1; i <= curve->GetNumberOfControlPoints(); ++i) {
    const QelMathVector lift(0, 0, i == middle ? 1.0 : 0.0);
    curve->SetOneControlPoint(
        i, row.Place(motion.Apply(curve->GetOneControlPoint(i) - QelMathPoint() + lift)));
  }
  return chain;
}

/// The mean and the normal of the best plane of the curve's poles.
void PoleBestPlane(const QelNurbsCurve& curve, QelMathPoint& mean, QelMathVector& normal) {
  QelMathSetOfPoints poles;
  for (int i = 1; i <= curve.GetNumberOfControlPoints(); ++i)
    poles.AddPoint(curve.GetOneControlPoint(i));
  QelMathVector first, second;
  int dimension = 0;
  poles.GetAffineSpace(mean, first, second, normal, dimension);
}

// A spread profile with one short spike, first of two, whose poles' best plane holds the centre of
// the poles of a plane profile beside it: the spine's tangent there is orthogonal to the chord, so
// the spine data takes a second pass that fits the profile's plane to its curve rather than to its
// poles, and the spine leaves the profile along the normal of the curve's best plane (its points
// weighted by arc length), made across the profile's chord. Before the level that fits that plane
// to the curve itself, a hundred points along the length fitted it, and missed the spike's share:
// the spine left by 8.8e-3 to 9.4e-3 rad off that normal, past the angle resolution.
TEST(SpineFamiliesTest, ASecondPassFitsTheProfilePlaneToTheCurveItself) {
  const Motion still{{0, 0, 0}, {0, 1, 0}, {0, 0, 0}, 0};
  const Motion turned{{-6, 0, 0}, {0, 1, 0}, {0, 0, 0}, -50};
  const short former = QelVyrVersionLevel_ImplicitSpine_ProfilePlanesReview - 1;
  for (const short level : {kQelCurrentLevel, former})
    for (const FamilyRow& row : test::EveryFamilyRow()) {
      SCOPED_TRACE(level);
      SCOPED_TRACE(row.Name());
      SpineMeasure twin, measure;
      QelMathVector across;  // the curve's normal made across its chord, in the row
      const auto sections = [&](const QelGeoFactory& factory, const FamilyRow& at) {
        SpineSections made;
        made.profiles.push_back(SpikedProfile(factory, at, still));
        made.planes.resize(1);
        made.profiles.push_back(RowProfile(factory, at, turned, made.planes[0]));
        QelMathPoint spikeMean, planeMean;
        QelMathVector normal, unused;
        PoleBestPlane(*static_cast<QelNurbsCurve*>(made.profiles[0]->GetCurve(0)), spikeMean,
                      normal);
        auto* plane = static_cast<QelNurbsCurve*>(made.profiles[1]->GetCurve(0));
        PoleBestPlane(*plane, planeMean, unused);
        const QelCurve& spike = *made.profiles[0]->GetCurve(0);
        const QelMathVector chord =
            (spike.EvalPoint(At(spike, 1)) - spike.EvalPoint(At(spike, 0))).Normalized();
        // Beside the spiked profile, in its poles' plane, across its chord.
        const QelMathVector shift =
            spikeMean + normal.Cross(chord).Normalized() * (8 * at.size) - planeMean;
        for (int i = 1; i <= plane->GetNumberOfControlPoints(); ++i)
          plane->SetOneControlPoint(i, plane->GetOneControlPoint(i) + shift);
        made.planes[0].SetOrigin(made.planes[0].GetOrigin() + shift);
        const CurvePlane best = BestPlaneOfCurve(spike);
        across = (best.normal - chord * best.normal.Dot(chord)).Normalized();
        return made;
      };
      ASSERT_TRUE(MeasureRowAndTwin(row, level, sections, twin, measure));
      const double leaving = measure.offEndTangent.GetAngleTo(across);
      const double off = std::min(leaving, QelPI - leaving);
      EXPECT_EQ(measure.missed, 0);
      EXPECT_LT(measure.crossing, 1e-9);      // measured 1.1e-11
      EXPECT_LT(Apart(twin, measure), 1e-9);  // measured 5.8e-11
      EXPECT_LT(measure.derivative, 1e-6);    // measured 2.9e-7
      if (level == kQelCurrentLevel) {
        EXPECT_LT(off, 1e-5);  // measured 7.7e-7 to 8.7e-7, the quadratures' difference
      } else
        EXPECT_GT(off, QelGetDefaultTolerance().GetAngleResolution());  // 8.8e-3 to 9.4e-3
    }
}

std::vector<QelMathPlane> ArcLineArcPlanes(const FamilyRow& row) {
  return {RowPlane(row, {0, -5, 2}, {1, 0, 0}), RowPlane(row, {0, 0, 0}, {0.6, 0.8, 0}),
          RowPlane(row, {3.6, 4.8, 0}, {0.6, 0.8, 0}), RowPlane(row, {8, 9, 0}, {1, 0, 0})};
}

std::vector<QelMathPlane> TwoArcsInSpacePlanes(const FamilyRow& row) {
  return {RowPlane(row, {0, -5, 4}, {1, 0, 0}), RowPlane(row, {0, 3, 0}, {0.8, 0, 0.6}),
          RowPlane(row, {0, 3, 8}, {0.6, 0.3, 0.74})};
}

// Extrapolation spines through planes whose pieces differ (an arc, a step between parallel
// planes, an arc about another line; two arcs about skew lines): the regularised chain leaves the
// first plane and reaches the last along their normals, and is its twin's chain moved out and
// scaled. The inner planes are not held: without continuity codes the regularisation may bend the
// chain off them within the deformation it allows (0.22 rad here). Turned frames are left out of
// the comparison with the twin: the regularisation's data reduction answers within its tolerance
// but not to rounding, and a turn of the frame by 1e-14 rad moves its chain by 5e-5 of the size
// (on the same knots), where the same pieces improved without data reduction move by 5e-12.
TEST(SpineFamiliesTest, ExtrapolationChainsLeaveAndReachTheEndPlanesAlongTheirNormals) {
  const PlaneCase cases[] = {{"arc, step and arc", ArcLineArcPlanes, true},
                             {"two arcs in space", TwoArcsInSpacePlanes, true}};
  for (const PlaneCase& each : cases)
    for (const FamilyRow& row : test::AllFamilyRows()) {
      SCOPED_TRACE(each.name);
      SCOPED_TRACE(row.Name());
      SpineMeasure twin, measure;
      for (const bool moved : {false, true}) {
        const FamilyRow at = moved ? row : Twin(row);
        QelGeoFactoryPtr factory(
            VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(at)));
        std::vector<QelMathPlane> planes = each.planes(at);
        const auto make = [&](QelGeoFactory* into) { return PlaneSpine(into, planes, true); };
        ASSERT_TRUE(RunSpine(at, factory.get(), make, planes, moved ? measure : twin));
      }
      EXPECT_LT(measure.startOff, 1e-9);
      EXPECT_LT(measure.endOff, 1e-9);
      EXPECT_LT(measure.startAngle, 1e-9);
      EXPECT_LT(measure.endAngle, 1e-9);
      EXPECT_LT(measure.derivative, 1e-6);
      if (row.turn == 0) {
        EXPECT_LT(Apart(twin, measure), 1e-9);
      }
    }
}

// A plane or a point that is no finite number, or lies past the model's infinite length, is
// refused with 0x20008 before anything is made, by both generations; the spine marched from it
// into errors of other causes (coincident points, a linear profile, invalid input).
TEST(SpineFamiliesTest, PlanesAndPointsThatAreNotFiniteOrPastTheModelAreRefused) {
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* what;
    QelMathPoint origin;
    QelMathVector first;
    bool initPoint;
  } cases[] = {{"origin NaN", {nan, 0, 0}, {0, 1, 0}, false},
               {"direction NaN", {5, 8.66, 7}, {nan, 1, 0}, false},
               {"direction infinite", {5, 8.66, 7}, {inf, 1, 0}, false},
               {"origin past the model", {1e300, 0, 0}, {0, 1, 0}, false},
               {"init point NaN", {0, nan, 0}, {0, 1, 0}, true},
               {"init point past the model", {0, 1e300, 0}, {0, 1, 0}, true}};
  for (QelSoftwareConfiguration* configuration : {static_cast<QelSoftwareConfiguration*>(nullptr),
                                                  GetVyrSoftwareConfiguration(GetKqfVyrLevel())})
    for (const auto& each : cases) {
      SCOPED_TRACE(configuration ? "newer" : "older");
      SCOPED_TRACE(each.what);
      QelGeoFactoryPtr factory(VyrCreateRootContainer());
      ObjectCountCheck count(factory.get());
      QelMathPlane planes[] = {QelMathPlane({10, 0, 7}, {0, 1, 0}),
                               QelMathPlane({5, 8.66, 7}, {-0.866, 0.5, 0})};
      if (!each.initPoint) {
        planes[1].SetOrigin(each.origin);
        planes[1].SetRawDirections(each.first, {0, 0, 1});
      }
      int orders[] = {1, 2};
      EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] {
        QelFrFImplicitSpine* spine = CreateImplicitSpine(
            factory.get(), configuration, 0, nullptr, nullptr, 2, planes, orders, QelSkillAdvanced);
        QelScopeExit remove([&] { Remove(spine); });
        if (each.initPoint) spine->SetInitPoint(each.origin, 1);
        spine->Run();
      }));
    }
}

}  // namespace
}  // namespace galvorn
