/*
 * Sweeps a profile, which is a curve or a point, along a center with an extruder made from a point
 * (moving along a line) or from an axis (turning along a circle). The fixture supplies the factory
 * and the configuration; CreateExtruded pairs a profile with a center, and GetResult of the object
 * it returns hands over the surface, curve or point. Input is therefore refused at two stages:
 * when the extruder or the extruded object is made, or when the result is asked for. Refusals are
 * matched by error class and number, results by their distance to points worked out beforehand.
 * The tests declare the extruder before the objects it makes, so those objects are destroyed
 * first.
 */
#include <gmock/gmock.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <span>
#include <utility>
#include <vector>

#include "extrusion_fixture.h"
#include "galvorn/extrusion/extruded.h"
#include "galvorn/extrusion/extruder_factories.h"
#include "galvorn/extrusion/linear_extruder.h"
#include "galvorn/extrusion/revolution_extruder.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/platform/topology/call_backs.h"

namespace galvorn {
namespace {

using ExtruderTest = ExtrusionTest;

// Given limits with an end that is not finite are refused when the object is made, as an input
// error; without limits the element's own are extruded.
TEST_F(ExtruderTest, LimitsThatAreNotFiniteAreRefusedAtCreation) {
  const QelMathPoint origin(1, 2, 3);
  std::unique_ptr<QelExtruderByLine> extruder(QelCreateExtruder(factory, origin, config));
  QelEdgeCurve* center =
      factory->CreateSimCurve(factory->CreateLine(origin, origin + QelMathVector(0, 0, 5)));
  QelEdgeCurve* profile =
      factory->CreateSimCurve(factory->CreateLine(origin, origin + QelMathVector(4, 1, 0)));
  const double nan = std::nan(""), inf = HUGE_VAL;
  // Each row spoils one end of one pair of limits and leaves the other pair at its default, so a
  // refusal can be put down to that single value.
  const struct {
    const char* name;
    QelCrvLimits profileLimits, centerLimits;
  } rows[] = {
      {"profile NaN", QelCrvLimits(nan, 0.5), QelCrvLimits()},
      {"profile -inf", QelCrvLimits(-inf, 0.5), QelCrvLimits()},
      {"center +inf", QelCrvLimits(), QelCrvLimits(0.1, inf)},
      {"center NaN", QelCrvLimits(), QelCrvLimits(0.1, nan)},
  };
  // A side has no neighbours to name, so the three parallel lists of related objects, their
  // geometries and their signs are empty.
  QelListPtrQelPGMExtruded none;
  QelListPtrQelGeometry noGeometry;
  QelRawCollint noSign;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows are const while CreateExtruded is given pointers to limits that are not, hence the
    // copies.
    QelCrvLimits profileLimits = row.profileLimits, centerLimits = row.centerLimits;
    // GetResult is not called here, so the error has to come from CreateExtruded itself. The
    // temporary unique_ptr owns the object should the call return after all.
    EXPECT_TRUE(RaisesCode<QelGeometricObjectsInputError>(0x20008, [&] {
      std::unique_ptr<QelPGMExtruded>(extruder->CreateExtruded(profile, &profileLimits, center,
                                                               &centerLimits, none, noGeometry,
                                                               noSign, QelPGMExtruder::C1));
    }));
  }
  std::unique_ptr<QelPGMExtruded> side(extruder->CreateExtruded(
      profile, nullptr, center, nullptr, none, noGeometry, noSign, QelPGMExtruder::C1));
  const auto* surface = dynamic_cast<const QelSurface*>(side->GetResult());
  ASSERT_NE(surface, nullptr);
  // The profile runs by (4, 1, 0), so its length is sqrt(16 + 1) = sqrt(17). The U span of the
  // surface equals it, which shows that null limits stand for the whole profile and that U follows
  // its length.
  EXPECT_NEAR(surface->GetLimits().GetUHigh() - surface->GetLimits().GetULow(), std::sqrt(17.0),
              1e-12);
}

// An axis or a point that is not finite is refused when the extruder is made, by its factory or
// by its constructor.
TEST_F(ExtruderTest, AxesAndPointsThatAreNotFiniteAreRefused) {
  const double nan = std::nan(""), inf = HUGE_VAL;
  // The bad value moves through the three coordinates and through NaN, plus infinity and minus
  // infinity, so a check of one coordinate or of one kind of value would not pass.
  const QelMathPoint points[] = {{nan, 0, 1}, {1, inf, 0}, {0, 2, -inf}};
  for (const QelMathPoint& point : points) {
    EXPECT_TRUE(RaisesCode<QelGeometricObjectsInputError>(0x20008, [&] {
      std::unique_ptr<QelExtruderByLine>(QelCreateExtruder(factory, point, config));
    }));
    EXPECT_TRUE(RaisesCode<QelGeometricObjectsInputError>(
        0x20008, [&] { QelExtruderByLine extruder(factory, config, point); }));
    const QelMathAxis axis(point, QelMathI, QelMathJ, QelMathK);
    QelMathAxis turned;
    // This axis keeps its default origin and carries the bad values in its second direction, so
    // the directions are tested apart from the origin.
    turned.SetRawDirections(QelMathI, QelMathVector(point), QelMathK);
    for (const QelMathAxis& refused : {axis, turned}) {
      EXPECT_TRUE(RaisesCode<QelGeometricObjectsInputError>(0x20008, [&] {
        std::unique_ptr<QelExtruderByCircle>(QelCreateExtruder(factory, refused, config));
      }));
      // The constructor has to refuse with a configuration and without one. The cast gives both
      // entries of the braced list the same type, which the loop needs.
      for (QelSoftwareConfiguration* level :
           {config, static_cast<QelSoftwareConfiguration*>(nullptr)}) {
        EXPECT_TRUE(RaisesCode<QelGeometricObjectsInputError>(
            0x20008, [&] { QelExtruderByCircle extruder(factory, level, refused); }));
      }
    }
  }
  // A large but finite coordinate is still taken, so the refusals above are not simply a matter of
  // magnitude.
  EXPECT_TRUE(std::unique_ptr<QelExtruderByLine>(
      QelCreateExtruder(factory, QelMathPoint(1e6, 0, 2), config)));
}

// An axis, a point or a profile point that lies past the model size, or a profile curve that
// reaches past two, is refused, by the factories, the constructors and the extrusion of the
// profile; on the border they are taken. Without a factory the default tolerance gives the model
// size: the size was read through the null factory.
// Beyond it the rounding of the coordinates outgrows the resolution once the profile is turned or
// moved, and the extruders made surfaces there, past the infinite length too.
TEST_F(ExtruderTest, AxesPointsAndProfilesPastTheModelSizeAreRefused) {
  const double size = factory->GetModelSize();
  // A different coordinate is too large in each point, and two of them are negative, so the size
  // must be compared with the absolute value of all three.
  for (const QelMathPoint& far :
       {QelMathPoint(1.5 * size, 0, 1), QelMathPoint(0, -3e12, 2), QelMathPoint(4, 2, -2e9)}) {
    SCOPED_TRACE(testing::Message() << far[0] << " " << far[1] << " " << far[2]);
    EXPECT_TRUE(RaisesCode<QelGeometricObjectsInputError>(0x20008, [&] {
      std::unique_ptr<QelExtruderByLine>(QelCreateExtruder(factory, far, config));
    }));
    const QelMathAxis axis(far, QelMathI, QelMathJ, QelMathK);
    EXPECT_TRUE(RaisesCode<QelGeometricObjectsInputError>(0x20008, [&] {
      std::unique_ptr<QelExtruderByCircle>(QelCreateExtruder(factory, axis, config));
    }));
    EXPECT_TRUE(RaisesCode<QelGeometricObjectsInputError>(
        0x20008, [&] { QelExtruderByCircle extruder(factory, nullptr, axis); }));
    // Without a factory, the model size is the default tolerance's.
    EXPECT_TRUE(RaisesCode<QelGeometricObjectsInputError>(
        0x20008, [&] { QelExtruderByCircle extruder(nullptr, nullptr, axis); }));
    EXPECT_TRUE(RaisesCode<QelGeometricObjectsInputError>(
        0x20008, [&] { QelExtruderByLine extruder(nullptr, nullptr, far); }));
  }
  // The extruders below get a null factory, so the border is taken from the default tolerance and
  // not from the size read above.
  const QelMathPoint near(0.999 * QelGetDefaultTolerance().GetModelSize(), 0, 1);
  EXPECT_NO_THROW(
      QelExtruderByCircle(nullptr, nullptr, QelMathAxis(near, QelMathI, QelMathJ, QelMathK)));
  EXPECT_NO_THROW(QelExtruderByLine(nullptr, nullptr, near));
  // Profiles about an axis and from a point at the origin: a segment whose far end, and a point
  // that, lie past the model size, or within it.
  const QelMathAxis axis(QelMathPoint(0, 0, 0), QelMathI, QelMathJ, QelMathK);
  std::unique_ptr<QelExtruderByCircle> turning(QelCreateExtruder(factory, axis, config));
  std::unique_ptr<QelExtruderByLine> moving(
      QelCreateExtruder(factory, QelMathPoint(0, 0, 0), config));
  QelEdgeCurve* arc = factory->CreateSimCurve(
      factory->CreateCircle(1, QelMathPlane(QelMathPoint(0, 0, 0), QelMathI, QelMathJ), 0, 1.5));
  QelEdgeCurve* segment =
      factory->CreateSimCurve(factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(0, 0, 3)));
  QelListPtrQelPGMExtruded none;
  QelListPtrQelGeometry noGeometry;
  QelRawCollint noSign;
  // With the limits of one size for a point and two for a curve, 0.999 is taken for both, 1.2 and
  // 1.999 for the curve alone, and 2.2 and 2e12 for neither.
  for (const double reach : {0.999 * size, 1.2 * size, 1.999 * size, 2.2 * size, 2e12}) {
    SCOPED_TRACE(reach);
    QelEdgeCurve* profile = factory->CreateSimCurve(
        factory->CreateLine(QelMathPoint(2, 0, 1), QelMathPoint(reach, 0, 4)));
    // The point is the far end of the profile, (reach, 0, 4), so curve and point are judged by the
    // same coordinate.
    QelPoint* corner = factory->CreatePointOnEdgeCurve(profile, profile->GetEndLimit(), profile);
    // The span covers the single pointer held in corner, which makes a macro point of one point.
    QelMacroPoint* point = factory->CreateMacroPoint(std::span<QelPoint* const>(&corner, 1));
    // A point is judged at the model size, a curve at two: the platform's unbounded curves run a
    // model size either way from a point of the model.
    const bool pointWithin = reach <= size, curveWithin = reach <= 2 * size;
    // Ties an extruder to a center it can follow: the arc for turning, the straight segment for
    // moving.
    struct Motion {
      QelExtruder* extruder;
      QelEdgeCurve* center;
    };
    for (const Motion& motion : {Motion{turning.get(), arc}, Motion{moving.get(), segment}}) {
      // The casts bring the curve and the point to their common base, so that one loop can pass
      // either as the profile.
      for (QelGeometry* swept :
           {static_cast<QelGeometry*>(profile), static_cast<QelGeometry*>(point)}) {
        // Makes the object and drops it at once. Since no result is asked for, both the acceptance
        // and the refusal below are those of the creation.
        const auto extrude = [&] {
          std::unique_ptr<QelPGMExtruded>(
              motion.extruder->CreateExtruded(swept, nullptr, motion.center, nullptr, none,
                                              noGeometry, noSign, QelPGMExtruder::C1));
        };
        if (swept == profile ? curveWithin : pointWithin) {
          EXPECT_NO_THROW(extrude());
        } else {
          EXPECT_TRUE(RaisesCode<QelGeometricObjectsInputError>(0x20008, extrude));
        }
      }
    }
  }
}

// Profiles the platform holds within the model are taken: a rational arc whose box, which holds
// its poles, reaches past the model size (the middle pole of an arc of 179.8 degrees and radius
// 2000 lies 1.15e6 from its centre), and a line made from a point and a direction, which runs a
// model size either way from its point. Each is turned about an axis and moved along a segment.
TEST_F(ExtruderTest, ProfilesWithinTheModelAreTakenWhereTheyOrTheirPolesReachPastIt) {
  // Half the opening angle is 89.91 degrees, with a cosine of about 0.00157. The middle pole, at
  // radius / cos(half), is then about 1.27e6 from the centre, although no point of the arc is
  // further from it than 2000.
  const double radius = 2000, half = 0.999 * std::numbers::pi / 2;
  const QelMathPoint centre(3000, 0, 0);
  const QelMathPoint poles[3] = {
      centre + QelMathVector(std::cos(half), 0, -std::sin(half)) * radius,
      centre + QelMathVector(radius / std::cos(half), 0, 0),
      centre + QelMathVector(std::cos(half), 0, std::sin(half)) * radius};
  // Guards the premise: with a larger model size the pole would lie inside it, and the test would
  // pass without touching the case it is for.
  ASSERT_GT(poles[1][0], factory->GetModelSize());
  // A middle weight of cos(half) makes the quadratic an exact circular arc. Halfway along, the
  // offset in x is radius * (2c + 2c / c) / (2 + 2c) = radius, where c is the cosine, so the curve
  // passes through (5000, 0, 0).
  const double weights[3] = {1, std::cos(half), 1};
  const double values[2] = {0, 1};
  // Three equal knots at either end of a curve of degree two clamp it, so it starts and ends on
  // its outer poles.
  const int multiplicities[2] = {3, 3};
  QelEdgeCurve* rational = factory->CreateSimCurve(factory->CreateNurbsCurve(
      QelKnotVector(2, 0, 2, values, multiplicities), true, std::span(poles), weights));
  QelEdgeCurve* unbounded = factory->CreateSimCurve(
      factory->CreateLine(QelMathPoint(5000, 0, 2e5), QelMathVector(0, 0, 1)));
  // The same kind of guard for the line: its point is at height 2e5, but its box has to end above
  // the model size for the case to count.
  ASSERT_GT(unbounded->GetBoundingBox().GetHigh()[2], factory->GetModelSize());
  const QelMathAxis axis(QelMathPoint(0, 0, 0), QelMathI, QelMathJ, QelMathK);
  std::unique_ptr<QelExtruderByCircle> turning(QelCreateExtruder(factory, axis, config));
  std::unique_ptr<QelExtruderByLine> moving(
      QelCreateExtruder(factory, QelMathPoint(0, 0, 0), config));
  QelEdgeCurve* arc = factory->CreateSimCurve(
      factory->CreateCircle(1, QelMathPlane(QelMathPoint(0, 0, 0), QelMathI, QelMathJ), 0, 1.5));
  // The segment runs along y, across both profiles, which lie in the plane y = 0. Moving the
  // vertical line along z would only slide it along itself and give no surface.
  QelEdgeCurve* segment =
      factory->CreateSimCurve(factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(0, 3, 0)));
  QelListPtrQelPGMExtruded none;
  QelListPtrQelGeometry noGeometry;
  QelRawCollint noSign;
  // The extruders are passed as their common base, so the same body checks turning and moving.
  for (const auto& [extruder, center] :
       {std::pair<QelExtruder*, QelEdgeCurve*>{turning.get(), arc},
        std::pair<QelExtruder*, QelEdgeCurve*>{moving.get(), segment}}) {
    // Each profile with a point of it 5000 from the axis, which the surface holds.
    for (const auto& [profile, onIt] : {std::pair{rational, centre + QelMathVector(radius, 0, 0)},
                                        std::pair{unbounded, QelMathPoint(5000, 0, 2e5)}}) {
      std::unique_ptr<QelPGMExtruded> side(extruder->CreateExtruded(
          profile, nullptr, center, nullptr, none, noGeometry, noSign, QelPGMExtruder::C1));
      const auto* surface = dynamic_cast<const QelSurface*>(side->GetResult());
      ASSERT_NE(surface, nullptr);
      // The arc starts at angle 0 and the segment at the origin, so the unmoved profile lies on
      // the swept surface, and with it the point expected there.
      EXPECT_LT(DistanceToSurface(*surface, onIt), factory->GetResolution());
    }
  }
}

// The direction of motion on the side of a center that turns clockwise about the axis: the
// center's own from the revolution sense level, W x (P - O) of the axis before it.
TEST_F(ExtruderTest, TheDirectionOfMotionOnASideFollowsItsCenterFromTheSenseLevel) {
  const QelMathPoint origin(3, -2, 1);
  const QelMathAxis axis(origin, QelMathI, QelMathJ, QelMathK);
  // Clockwise about K: the arc from angle 2 down to angle 0.5, radius 2, at height 0.
  QelEdgeCurve* center = factory->CreateSimCurve(
      factory->CreateCircle(2, QelMathPlane(origin, QelMathI, -QelMathJ), -2, -0.5));
  // The profile is slanted: its radius grows from 1 to 2.5 while its height goes from -1 to 3, so
  // turning it gives a cone and not a cylinder.
  QelEdgeCurve* profile = factory->CreateSimCurve(
      factory->CreateLine(origin + QelMathVector(1, 0, -1), origin + QelMathVector(2.5, 0, 3)));
  QelListPtrQelPGMExtruded none;
  QelListPtrQelGeometry noGeometry;
  QelRawCollint noSign;
  // The first level with the new sense and the last one before it, so both sides of the switch are
  // covered. The subtraction yields an int, hence the cast back to short.
  for (const short level : {QelVyrVersionLevel_Extrude_RevolutionSense,
                            static_cast<short>(QelVyrVersionLevel_Extrude_RevolutionSense - 1)}) {
    SCOPED_TRACE(level);
    QelSoftwareConfiguration* configuration = GetVyrSoftwareConfiguration(level);
    std::unique_ptr<QelExtruderByCircle> extruder(QelCreateExtruder(factory, axis, configuration));
    std::unique_ptr<QelPGMExtruded> side(extruder->CreateExtruded(
        profile, nullptr, center, nullptr, none, noGeometry, noSign, QelPGMExtruder::C1));
    auto* surface = QelCast<QelSurface>(side->GetResult());
    ASSERT_NE(surface, nullptr);
    for (const double ratio : {0.2, 0.7}) {
      QelMathPoint c;
      QelMathVector motion;
      // Gives the point on the center and its first derivative there, which is the way the center
      // itself runs.
      center->Eval(QelCrvParam(ratio, center->GetLimits()),
                   QelCrvEvalCommand::EvalUpToFirstDerivative, &c, &motion);
      QelSurParam param;
      // The point asked for lies 0.5 above the center at radius 2, where the profile has radius 1
      // + 1.5 * 1.5 / 4 = 1.5625. It is therefore off the surface, and p is evaluated back from
      // the parameter found.
      surface->GetParam(c + QelMathVector(0, 0, 0.5), param);
      const QelMathPoint p = surface->EvalPoint(param);
      QelMathDirection direction;
      extruder->GetDeriv(surface, param, center, direction);
      // The two expectations are opposite for this center: K x (p - origin) points towards growing
      // angles, while the center runs towards smaller ones. An extruder that ignored the level
      // would fail one of the two passes.
      const QelMathVector expected = level >= QelVyrVersionLevel_Extrude_RevolutionSense
                                         ? motion.Normalized()
                                         : QelMathK.Cross(p - origin).Normalized();
      EXPECT_LT((direction - expected).Norm(), 1e-12);
    }
  }
}

/// A prism of a polygon by the linear extruder: sides, vertical edges and top points, surfaces
/// first, then curves, then points. The objects die before the extruder.
struct Prism {
  std::unique_ptr<QelExtruderByLine> extruder;
  std::vector<QelMathPoint> vertices;
  QelMathVector height;
  // The index k means the same throughout: sides[k] is swept from the profile edge between
  // vertices k and k + 1, while edges[k], bottoms[k] and tops[k] come from vertex k.
  std::vector<std::unique_ptr<QelPGMExtruded>> sides, edges, bottoms, tops;
  // These curves and the center are made by the factory and held as plain pointers; the prism does
  // not delete them.
  std::vector<QelEdgeCurve*> profileEdges;
  QelEdgeCurve* center = nullptr;

  // Builds in the order of dependence: center and profile edges, then the sides, then for each
  // vertex its edge, which names two sides, and its bottom and top points, which name that edge.
  Prism(QelGeoFactory* factory, QelSoftwareConfiguration* config, std::vector<QelMathPoint> corners,
        const QelMathVector& motion)
      : vertices(std::move(corners)), height(motion) {
    // The center starts beside the first vertex, not on it. Only its motion matters to a linear
    // sweep, so the results still have to start at the vertices.
    const QelMathPoint origin = vertices[0] + QelMathVector(0.3, -0.2, 0);
    extruder.reset(QelCreateExtruder(factory, origin, config));
    center = factory->CreateSimCurve(factory->CreateLine(origin, origin + height));
    // Wraps a point of the center as a macro point, so that it can serve as a center that does not
    // move.
    auto centerPoint = [&](const QelCrvParam& t) {
      QelPoint* on = factory->CreatePointOnEdgeCurve(center, t, center);
      return factory->CreateMacroPoint(std::span<QelPoint* const>(&on, 1));
    };
    QelMacroPoint* bottom = centerPoint(center->GetStartLimit());
    QelMacroPoint* top = centerPoint(center->GetEndLimit());
    const int n = static_cast<int>(vertices.size());
    for (int k = 0; k < n; ++k) {
      // The remainder closes the polygon: with four vertices, k = 3 joins vertex 3 to vertex 0.
      profileEdges.push_back(
          factory->CreateSimCurve(factory->CreateLine(vertices[k], vertices[(k + 1) % n])));
    }
    QelListPtrQelPGMExtruded none;
    QelListPtrQelGeometry noGeometry;
    QelRawCollint noSign;
    for (QelEdgeCurve* edge : profileEdges) {
      sides.emplace_back(extruder->CreateExtruded(edge, nullptr, center, nullptr, none, noGeometry,
                                                  noSign, QelPGMExtruder::C1));
    }
    for (int k = 0; k < n; ++k) {
      // Adding n keeps the index from going negative: with n = 4 and k = 0 it is 3, the edge that
      // ends at vertex 0.
      QelEdgeCurve* before = profileEdges[(k + n - 1) % n];
      QelEdgeCurve* after = profileEdges[k];
      QelPoint* ends[2] = {factory->CreatePointOnEdgeCurve(before, before->GetEndLimit(), before),
                           factory->CreatePointOnEdgeCurve(after, after->GetStartLimit(), after)};
      // One macro point joins the end of one profile edge and the start of the next, so the vertex
      // is known on both curves.
      QelMacroPoint* vertex = factory->CreateMacroPoint(ends);
      // The related objects, their geometries and their signs are parallel lists and must have
      // equal lengths and the same order: first the side before the vertex, then the side after
      // it.
      QelListPtrQelPGMExtruded related{sides[(k + n - 1) % n].get(), sides[k].get()};
      QelListPtrQelGeometry geometries{nullptr, nullptr};
      QelRawCollint signs{1, 1};
      // A point swept along a curve gives a curve, the edge between the two sides. The sides must
      // exist already, since their addresses are passed here.
      edges.emplace_back(extruder->CreateExtruded(vertex, nullptr, center, nullptr, related,
                                                  geometries, signs, QelPGMExtruder::C1));
      QelListPtrQelPGMExtruded edge{edges.back().get()};
      QelListPtrQelGeometry oneGeometry{nullptr};
      QelRawCollint oneSign{1};
      // A point swept to a point of the center gives a point. The edge just made is its only
      // related object, so the lists have one entry.
      bottoms.emplace_back(extruder->CreateExtruded(vertex, nullptr, bottom, nullptr, edge,
                                                    oneGeometry, oneSign, QelPGMExtruder::C1));
      tops.emplace_back(extruder->CreateExtruded(vertex, nullptr, top, nullptr, edge, oneGeometry,
                                                 oneSign, QelPGMExtruder::C1));
    }
  }
  // The extruder, declared first, is destroyed after this body has run. The body itself drops the
  // sides before the edges that were made with them, and the edges before their end points.
  ~Prism() { sides.clear(), edges.clear(), bottoms.clear(), tops.clear(); }
};

// A convex polygon in the plane z = 2, counter-clockwise seen from above, so a motion along z
// stands at right angles to it.
std::vector<QelMathPoint> Quadrilateral() { return {{4, 1, 2}, {9, 2, 2}, {8, 6, 2}, {3.5, 5, 2}}; }

TEST_F(ExtruderTest, APrismHasPlanarSidesStraightEdgesAndPointsAtTheirPlaces) {
  const QelMathVector height = QelMathVector(0, 0, 10);
  Prism prism(factory, config, Quadrilateral(), height);
  const int n = static_cast<int>(prism.vertices.size());
  for (int k = 0; k < n; ++k) {
    auto* side = QelCast<QelPlane>(prism.sides[k]->GetResult());
    ASSERT_NE(side, nullptr) << k;
    // Diagonally opposite corners of the face, for side 0 (4, 1, 2) and (9, 2, 12), so the plane
    // is checked at the bottom and at the top.
    for (const QelMathPoint& corner : {prism.vertices[k], prism.vertices[(k + 1) % n] + height}) {
      EXPECT_LT(DistanceToSurface(*side, corner), 1e-9);
    }
    auto* edge = QelCast<QelEdgeCurve>(prism.edges[k]->GetResult());
    ASSERT_NE(edge, nullptr) << k;
    EXPECT_LT((edge->EvalPoint(edge->GetStartLimit()) - prism.vertices[k]).Norm(), 1e-3);
    EXPECT_LT((edge->EvalPoint(edge->GetEndLimit()) - (prism.vertices[k] + height)).Norm(), 1e-3);
    auto* bottom = QelCast<QelMacroPoint>(prism.bottoms[k]->GetResult());
    auto* top = QelCast<QelMacroPoint>(prism.tops[k]->GetResult());
    ASSERT_NE(bottom, nullptr);
    ASSERT_NE(top, nullptr);
    // The points of a macro point are numbered from 1. The vertex was made from two curves, so
    // whatever points the result holds must all lie at the same place.
    for (int p = 1; p <= top->GetNumberOfPoints(); ++p) {
      EXPECT_LT((top->GetPoint(p)->GetMathPoint() - (prism.vertices[k] + height)).Norm(), 1e-3);
    }
    for (int p = 1; p <= bottom->GetNumberOfPoints(); ++p) {
      EXPECT_LT((bottom->GetPoint(p)->GetMathPoint() - prism.vertices[k]).Norm(), 1e-3);
    }
  }
}

TEST_F(ExtruderTest, TwoObjectsOfOnePairShareTheirResult) {
  Prism prism(factory, config, Quadrilateral(), QelMathVector(0, 0, 10));
  QelListPtrQelPGMExtruded none;
  QelListPtrQelGeometry noGeometry;
  QelRawCollint noSign;
  // The same profile and center as sides[1], but with no lists and made later; the result has to
  // be the very same geometry, not an equal one.
  std::unique_ptr<QelPGMExtruded> twin(
      prism.extruder->CreateExtruded(prism.profileEdges[1], nullptr, prism.center, nullptr, none,
                                     noGeometry, noSign, QelPGMExtruder::C1));
  QelGeometry* first = prism.sides[1]->GetResult();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(twin->GetResult(), first);
  // A dead object is withdrawn from the pair table, so no other object of the pair reaches it.
  std::unique_ptr<QelPGMExtruded> late(
      prism.extruder->CreateExtruded(prism.profileEdges[2], nullptr, prism.center, nullptr, none,
                                     noGeometry, noSign, QelPGMExtruder::C1));
  // Kept only to compare addresses: the pointer is not followed once the object that gave it is
  // gone.
  QelGeometry* third = prism.sides[2]->GetResult();
  prism.sides[2].reset();
  QelGeometry* again = late->GetResult();
  // Either no geometry or the same one is accepted; a different one fails.
  EXPECT_TRUE(again == nullptr || again == third);
}

// A null factory gives a null extruder and no exception, for the point and the axis alike, while a
// null configuration is accepted.
TEST_F(ExtruderTest, FactoriesRefuseANullFactory) {
  EXPECT_EQ(QelCreateExtruder(nullptr, QelMathPoint(0, 0, 0), config), nullptr);
  EXPECT_EQ(QelCreateExtruder(nullptr, QelMathAxis(), config), nullptr);
  std::unique_ptr<QelExtruderByLine> extruder(
      QelCreateExtruder(factory, QelMathPoint(1, 2, 3), nullptr));
  EXPECT_NE(extruder, nullptr);
}

// A plain line is a curve but not an edge curve, so it cannot be a profile even though the edge
// curve made on it is a valid center. The error comes from CreateExtruded, before a result is
// asked for.
TEST_F(ExtruderTest, AnElementOfAnotherKindIsRefused) {
  std::unique_ptr<QelExtruderByLine> extruder(
      QelCreateExtruder(factory, QelMathPoint(1, 2, 3), config));
  QelLine* line = factory->CreateLine(QelMathPoint(1, 2, 3), QelMathPoint(1, 2, 5));
  QelEdgeCurve* edge = factory->CreateSimCurve(line);
  QelListPtrQelPGMExtruded none;
  QelListPtrQelGeometry noGeometry;
  QelRawCollint noSign;
  EXPECT_TRUE(RaisesCode<QelGeometricObjectsInputError>(0x2000c, [&] {
    extruder->CreateExtruded(line, nullptr, edge, nullptr, none, noGeometry, noSign,
                             QelPGMExtruder::C1);
  }));
}

TEST_F(ExtruderTest, ACurvedCenterIsRefusedByTheLinearExtruder) {
  std::unique_ptr<QelExtruderByLine> extruder(
      QelCreateExtruder(factory, QelMathPoint(1, 2, 3), config));
  QelEdgeCurve* profile =
      factory->CreateSimCurve(factory->CreateLine(QelMathPoint(4, 1, 2), QelMathPoint(9, 2, 2)));
  QelEdgeCurve* arc = factory->CreateSimCurve(TiltedArc(factory, QelMathK));
  QelListPtrQelPGMExtruded none;
  QelListPtrQelGeometry noGeometry;
  QelRawCollint noSign;
  // Made outside the try block: the arc passes the creation, and its shape is refused only when
  // the result is computed.
  std::unique_ptr<QelPGMExtruded> side(extruder->CreateExtruded(
      profile, nullptr, arc, nullptr, none, noGeometry, noSign, QelPGMExtruder::C1));
  try {
    side->GetResult();
    // Reached only when GetResult returns, so a missing error cannot pass unnoticed.
    ADD_FAILURE() << "no error";
  } catch (const QelGeometricObjectsInputError& error) {
    EXPECT_EQ(error.GetId(), 0x2000eu);
    EXPECT_STREQ(error.GetParameter(1), "QelCurve *Center");
  }
}

TEST_F(ExtruderTest, ACountedCloneHasTheSamePointsAndNothingComesOfNull) {
  QelPlane* plane = factory->CreatePlane(QelMathPlane(QelMathPoint(1, 2, 3), QelMathK));
  QelGeometry* clone = nullptr;
  QelExtruderByMatrix::DebugCloneAndCount(factory, plane, clone);
  auto* copy = QelCast<QelPlane>(clone);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, plane);
  const QelSurParam at = plane->CreateParam(0.3, -1.7);
  // The same pair of parameters is created on each surface, so equal points mean that position and
  // parametrization were both kept.
  EXPECT_LT((copy->EvalPoint(copy->CreateParam(0.3, -1.7)) - plane->EvalPoint(at)).Norm(), 1e-12);
  // The clone of the first call is still in the variable, so finding null afterwards shows that
  // the call clears its output.
  QelExtruderByMatrix::DebugCloneAndCount(nullptr, plane, clone);
  EXPECT_EQ(clone, nullptr);
  QelExtruderByMatrix::DebugCloneAndCount(factory, nullptr, clone);
  EXPECT_EQ(clone, nullptr);
}

TEST_F(ExtruderTest, ACenterCurveIsFoundByIdentityAndAnotherLeavesTheOrientation) {
  std::unique_ptr<QelExtruderByLine> extruder(
      QelCreateExtruder(factory, QelMathPoint(1, 2, 3), config));
  QelCurve* first = factory->CreateLine(QelMathPoint(1, 2, 3), QelMathPoint(1, 2, 8));
  QelCurve* second = factory->CreateLine(QelMathPoint(1, 2, 8), QelMathPoint(4, 2, 8));
  QelCurve* other = factory->CreateLine(QelMathPoint(1, 2, 3), QelMathPoint(1, 2, 8));
  QelListPtrQelCurve curves{first, second};
  QelRawCollint orientations{1, -1};
  extruder->SetCenterCurves(curves, orientations);
  EXPECT_EQ(extruder->GetCenterCurvesCount(), 2);
  // Neither starting value is an answer the calls below expect, so an output left untouched can be
  // told from one that was written.
  int index = 5;
  short orientation = 7;
  extruder->GetCenterCurve(second, index, orientation);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(orientation, -1);
  orientation = 7;
  extruder->GetCenterCurve(other, index, orientation);  // equal, but not the same curve
  // For a curve that is not in the list the index becomes -1, while the orientation keeps what the
  // caller put there. A caller must test the index before using the orientation.
  EXPECT_EQ(index, -1);
  EXPECT_EQ(orientation, 7);
}

TEST_F(ExtruderTest, NoExtruderGivesEquivalentPoints) {
  std::unique_ptr<QelExtruderByCircle> extruder(QelCreateExtruder(factory, QelMathAxis(), config));
  try {
    // All pointers are null and the count is zero: the error is raised for the call itself,
    // whatever its arguments.
    extruder->GetEquivalentPoints(nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    ADD_FAILURE() << "no error";
  } catch (const QelGeoObIntError& error) {
    EXPECT_EQ(error.GetId(), 7u);
    EXPECT_STREQ(error.GetMsgId(), "GeoObIntMethodCall");
    EXPECT_STREQ(error.GetMsgCatalog(), "QelGeometricObjects");
    // Fatal on a mismatch, since the lines below read both parameters, which are numbered from 1.
    ASSERT_EQ(error.GetNbParameters(), 2);
    EXPECT_STREQ(error.GetParameter(1), "GetEquivalentPoints");
    EXPECT_STREQ(error.GetParameter(2), "QelExtruder sub class");
  }
}

/// Builds the error of a fault from its identifier, and keeps where it was located.
class LocatingErrors : public QelTopologyCallBacks {
 public:
  void AttachObject(const void*) override {}
  void DetachObject(const void*) override {}
  std::unique_ptr<QelError> CreateError(const QelString& messageId, QelGeoFactory*,
                                        QelSoftwareConfiguration*,
                                        const QelListPtrQelGeometry& first,
                                        const QelListPtrQelGeometry& second) override {
    // A later call overwrites both lists, so they hold what the most recent fault named.
    located = first, alsoLocated = second;
    return std::make_unique<QelTopOpInError>(7055, messageId, "QelTopologicalOperators");
  }
  QelListPtrQelGeometry located, alsoLocated;
};

// One curve comes back as an edge curve of its own; two parallel segments a unit apart neither
// join nor cross, so no edge curve holds them and the caller's call-backs, when given, name both.
TEST_F(ExtruderTest, CurvesThatNeitherJoinNorCrossGiveNoEdgeCurve) {
  std::unique_ptr<QelExtruderByLine> extruder(
      QelCreateExtruder(factory, QelMathPoint(1, 2, 3), config));
  QelCurve* first = factory->CreateLine(QelMathPoint(1, 2, 3), QelMathPoint(6, 3, 3));
  QelCurve* second = factory->CreateLine(QelMathPoint(1, 2, 4), QelMathPoint(6, 3, 4));
  QelListPtrQelMathFunctionX noFunctions{nullptr, nullptr};
  QelRawCollint orientations{1, 1};
  {
    QelListPtrQelCurve one{first};
    QelCrvLimits limits = first->GetLimits();
    // The list holds pointers to the limits, so the variable has to outlive the call.
    QelListPtrQelCrvLimits oneLimits{&limits};
    QelEdgeCurve* edge = extruder->CreateEdgeCurve(one, oneLimits, orientations, noFunctions);
    ASSERT_NE(edge, nullptr);
    EXPECT_TRUE(edge->ContainsCurve(first));
    EXPECT_LT((edge->EvalPoint(edge->GetStartLimit()) - QelMathPoint(1, 2, 3)).Norm(), 1e-12);
  }
  QelCrvLimits limits1 = first->GetLimits(), limits2 = second->GetLimits();
  LocatingErrors callBacks;
  // The pass without call-backs comes first, so what they have recorded at the end can only stem
  // from the second pass.
  for (const bool withCallBacks : {false, true}) {
    SCOPED_TRACE(withCallBacks);
    extruder->SetTopologyCallBacks(withCallBacks ? &callBacks : nullptr);
    QelListPtrQelCurve curves{first, second};
    QelListPtrQelCrvLimits limits{&limits1, &limits2};
    try {
      extruder->CreateEdgeCurve(curves, limits, orientations, noFunctions);
      ADD_FAILURE() << "no error";
    } catch (const QelError& error) {
      // The identifier tells who built the error: the call-backs when they are set, otherwise the
      // extruder with an error of its own.
      EXPECT_STREQ(error.GetMsgId(), withCallBacks ? "TopOpInSweepEdgeCurveCreation_ERR_7055"
                                                   : "GeoOpInSweepEdgeCurveCreation_ERR_3031");
    }
  }
  // The call-backs are declared after the extruder and so are destroyed before it; clearing the
  // pointer keeps the extruder from holding a dangling one.
  extruder->SetTopologyCallBacks(nullptr);
  // Both curves are named in the order they were given, in the first list; the second stays empty.
  EXPECT_EQ(callBacks.located, (QelListPtrQelGeometry{first, second}));
  EXPECT_TRUE(callBacks.alsoLocated.IsEmpty());
}

}  // namespace
}  // namespace galvorn
