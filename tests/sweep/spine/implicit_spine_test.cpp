/*
 * Tests the implicit spine from outside, through its factory function, for the older generation
 * (null configuration) and the newer one. A spine is made from profiles, planes or both, each with
 * its place in the order of sections. With the basic skill creation also computes the curve, while
 * with the advanced skill the caller first sets options and then calls Run. Most inputs are built
 * around one known axis, so that the expected arcs, lines and lengths can be worked out by hand.
 * Object counts show that a finished curve stays in the factory when the spine object is removed.
 */
#include "galvorn/sweep/spine/implicit_spine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/stream/levels.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

// The axis of the proofs: the line through (3, -2, 0) along z.
const QelMathPoint kAxisPoint(3, -2, 0);

// The numbers 3 and -2 repeat kAxisPoint and have to change together with it.
QelMathPoint AtAngle(double degrees, double radius, double z) {
  const double a = degrees * QelDegreeToRadian;
  return {3 + radius * std::cos(a), -2 + radius * std::sin(a), z};
}

/// The plane through the axis at angle phi, with its origin at that radius and height.
QelMathPlane AxialPlane(double degrees, double radius, double z) {
  const double a = degrees * QelDegreeToRadian;
  // The normal is the direction of travel around the axis, so the plane contains the axis and a
  // circle about it crosses the plane at a right angle.
  return QelMathPlane(AtAngle(degrees, radius, z), QelMathVector(-std::sin(a), std::cos(a), 0));
}

double AxisDistance(const QelMathPoint& p) {
  return std::hypot(p.GetX() - kAxisPoint.GetX(), p.GetY() - kAxisPoint.GetY());
}

/// The closed square of that side about the centre in its z plane, turned by the angle.
QelChainRef SquareChain(const QelGeoFactory* factory, QelSoftwareConfiguration* config,
                        const QelMathPoint& centre, double side, double degrees) {
  std::vector<QelMathPoint> corners;
  for (int k = 0; k < 4; ++k) {
    // The extra 45 degrees put the corners on the diagonals, so that with no turn the sides run
    // along x and y. A side of 4 gives a radius of 2.83 and corners 2 away from the centre in both
    // directions.
    const double a = (degrees + 45 + 90 * k) * QelDegreeToRadian;
    const double r = side / std::sqrt(2.0);
    corners.emplace_back(centre.GetX() + r * std::cos(a), centre.GetY() + r * std::sin(a),
                         centre.GetZ());
  }
  return sample_chains::Polyline(factory, config, corners, true);
}

struct SpineSample {
  std::vector<QelMathPoint> points;
  double length = 0;
};

// Walks the curve in 4000 equal parameter steps, adding up the chords for the length and keeping
// some points on the way. The count has to divide 4000 for both ends to be kept: 20 keeps each
// 200th point, 21 in all. A count above 4000 would make the divisor zero.
SpineSample Sample(const QelCurve& curve, int count) {
  SpineSample sample;
  const QelCrvLimits limits = curve.GetLimits();
  const double a = limits.GetLow().GetParam(), b = limits.GetHigh().GetParam();
  QelMathPoint previous;
  for (int k = 0; k <= 4000; ++k) {
    const QelMathPoint p = curve.EvalPoint(QelCrvParam(a + (b - a) * k / 4000.0));
    // The first point has no predecessor, so the sum starts with the second.
    if (k > 0) sample.length += (p - previous).Norm();
    previous = p;
    if (k % (4000 / count) == 0) sample.points.push_back(p);
  }
  return sample;
}

class ImplicitSpineTest : public GeometryTest {
 protected:
  /// The older spine at level 0, and the newer at the newest level.
  std::vector<QelSoftwareConfiguration*> BothGenerations() const { return {nullptr, config}; }
};

TEST_F(ImplicitSpineTest, TwoAxialPlanesGiveTheArcAboutTheirCommonLine) {
  for (QelSoftwareConfiguration* configuration : BothGenerations()) {
    SCOPED_TRACE(configuration ? "newer" : "older");
    // One more object is expected at the end than at the start: the spine curve, which outlives
    // the spine object.
    ObjectCountCheck count(factory, 1);
    QelMathPlane planes[] = {AxialPlane(0, 10, 7), AxialPlane(60, 10, 7)};
    // Orders count from 1 and give each plane its place among the sections.
    int orders[] = {1, 2};
    // There is no call to Run because the basic skill computes the curve during creation.
    QelFrFImplicitSpine* spine = CreateImplicitSpine(factory, configuration, 0, nullptr, nullptr, 2,
                                                     planes, orders, QelSkillBasic);
    ASSERT_NE(spine->GetSpine(), nullptr);
    EXPECT_EQ(spine->GetSpineCompositeCurve(), nullptr);
    const QelCurve& curve = *spine->GetSpine();
    const SpineSample sample = Sample(curve, 50);
    for (const QelMathPoint& p : sample.points) {
      EXPECT_NEAR(AxisDistance(p), 10, 1e-9);
      EXPECT_NEAR(p.GetZ(), 7, 1e-9);
    }
    EXPECT_LT((sample.points.front() - planes[0].GetOrigin()).Norm(), 1e-9);
    EXPECT_LT((sample.points.back() - planes[1].GetOrigin()).Norm(), 1e-9);
    // A sixth of a circle of radius 10 is 10 pi / 3, about 10.47 long.
    EXPECT_NEAR(sample.length, 10 * QelPI / 3, 1e-5);  // chordal sum of 4000 steps
    Remove(spine);
    // Remove also sets the caller's pointer to null.
    EXPECT_EQ(spine, nullptr);
  }
}

TEST_F(ImplicitSpineTest, TurnedSquaresOnOneAxisGiveAStraightSpine) {
  // The squares differ in size and turn but share their axis. A spine that depended on matching
  // corners would leave it, while one led by the centres stays straight.
  QelChainRef squares[] = {SquareChain(factory, nullptr, {3, -2, 0}, 4, 0),
                           SquareChain(factory, nullptr, {3, -2, 10}, 6, 20),
                           SquareChain(factory, nullptr, {3, -2, 25}, 2, 55)};
  QelFrFCompositeCurve* chains[] = {squares[0].Get(), squares[1].Get(), squares[2].Get()};
  for (QelSoftwareConfiguration* configuration : BothGenerations()) {
    SCOPED_TRACE(configuration ? "newer" : "older");
    ObjectCountCheck count(factory, 1);
    QelFrFImplicitSpine* spine =
        CreateImplicitSpine(factory, configuration, 3, chains, QelSkillBasic);
    ASSERT_NE(spine->GetSpine(), nullptr);
    const QelCurve& curve = *spine->GetSpine();
    if (!configuration) {  // the older spine is of degree 1 on the length
      // The planes of the squares lie at z = 0, 10 and 25, so the length from first to last is 25.
      const QelCrvLimits limits = curve.GetLimits();
      EXPECT_NEAR(limits.GetLow().GetParam(), 0, 1e-9);
      EXPECT_NEAR(limits.GetHigh().GetParam(), 25, 1e-9);
    } else {
      EXPECT_NE(dynamic_cast<const QelLine*>(&curve), nullptr);
    }
    const SpineSample sample = Sample(curve, 20);
    for (const QelMathPoint& p : sample.points) {
      EXPECT_NEAR(p.GetX(), 3, 1e-9);
      EXPECT_NEAR(p.GetY(), -2, 1e-9);
    }
    EXPECT_NEAR(sample.points.front().GetZ(), 0, 1e-9);
    EXPECT_NEAR(sample.points.back().GetZ(), 25, 1e-9);
    Remove(spine);
  }
}

TEST_F(ImplicitSpineTest, FourAxialPlanesThroughAnInitPointAreInterpolatedAtItsRadius) {
  QelMathPlane planes[] = {AxialPlane(0, 10, 0), AxialPlane(30, 10, 0), AxialPlane(60, 10, 0),
                           AxialPlane(100, 10, 0)};
  int orders[] = {1, 2, 3, 4};
  for (QelSoftwareConfiguration* configuration : BothGenerations()) {
    SCOPED_TRACE(configuration ? "newer" : "older");
    ObjectCountCheck count(factory, 1);
    QelFrFImplicitSpine* spine = CreateImplicitSpine(factory, configuration, 0, nullptr, nullptr, 4,
                                                     planes, orders, QelSkillAdvanced);
    // The point belongs to section 1 and lies 20 from the axis at height 5. It overrides the plane
    // origins, which are at radius 10 and height 0, and has to be set before Run.
    spine->SetInitPoint(QelMathPoint(23, -2, 5), 1);
    spine->Run();
    ASSERT_NE(spine->GetSpine(), nullptr);
    const QelCurve& curve = *spine->GetSpine();
    const double degrees[] = {0, 30, 60, 100};
    // These are arc lengths at radius 20: 30 degrees give 10 pi / 3, 60 give 20 pi / 3, and the
    // last 40 degrees add 40 pi / 9.
    const double params[] = {0, 10 * QelPI / 3, 20 * QelPI / 3, 20 * QelPI / 3 + 40 * QelPI / 9};
    for (int k = 0; k < 4; ++k) {
      SCOPED_TRACE(k);
      const QelMathPoint p = curve.EvalPoint(QelCrvParam(params[k]));
      EXPECT_LT((p - AtAngle(degrees[k], 20, 5)).Norm(), 1e-9);
      const double a = degrees[k] * QelDegreeToRadian;
      // At the planes the first derivative must equal the unit normal, in length as well as
      // direction, because the curve is parametrised by length there.
      EXPECT_LT((curve.EvalFirstDeriv(QelCrvParam(params[k])) -
                 QelMathVector(-std::sin(a), std::cos(a), 0))
                    .Norm(),
                1e-9);
    }
    const SpineSample sample = Sample(curve, 100);
    for (const QelMathPoint& p : sample.points) {
      EXPECT_NEAR(p.GetZ(), 5, 1e-9);
      // Between the planes the curve is interpolated and not a true arc, so the radius may differ
      // by up to 0.01. For the same reason the length is compared with 34.904 and not with the
      // arc's 34.907.
      EXPECT_NEAR(AxisDistance(p), 20, 0.01);
    }
    EXPECT_NEAR(sample.length, 34.904, 0.005);
    Remove(spine);
  }
}

/// The invalid-input error of the generation that the configuration makes.
const char* InvalidInput(const QelSoftwareConfiguration* configuration) {
  // Only null or not null is looked at, so this fits the two configurations of BothGenerations and
  // not an arbitrary level.
  return configuration ? "GeoOpInSpineInvalidInput_ERR_3030" : "GeoOpIntLoftInvalidError_ERR_3501";
}

TEST_F(ImplicitSpineTest, TheLevelChoosesTheGenerationAndItsInvalidInputError) {
  QelChainRef guide = sample_chains::Polyline(factory, nullptr, {{0, 0, 0}, {0, 0, 9}});
  QelFrFCompositeCurve* guides[] = {guide.Get()};
  const struct {
    short level;
    const char* id;
  } cases[] = {
      {QelVyrVersionLevel_ImplicitSpine_VersionCx10 - 1, "GeoOpIntLoftInvalidError_ERR_3501"},
      {QelVyrVersionLevel_ImplicitSpine_VersionCx10, "GeoOpInSpineInvalidInput_ERR_3030"}};
  for (const auto& each : cases) {
    SCOPED_TRACE(each.level);
    ObjectCountCheck count(factory);
    QelSoftwareConfiguration* configuration = GetVyrSoftwareConfiguration(each.level);
    QelFrFImplicitSpine* spine =
        CreateImplicitSpine(factory, configuration, 0, nullptr, QelSkillAdvanced);
    // With the advanced skill creation accepts the empty input and computes nothing; the error
    // comes only from Run.
    EXPECT_EQ(spine->GetSpine(), nullptr);
    // A guide alone does not make a spine, since there is still no section to pass through.
    spine->AddGuides(guides, 1);
    try {
      spine->Run();
      ADD_FAILURE() << "raised nothing";
    } catch (const QelGeoOpIntError& error) {
      EXPECT_STREQ(error.GetMsgId(), each.id);
      EXPECT_STREQ(error.GetMsgCatalog(), "QelGeometricOperators");
    }
    EXPECT_EQ(spine->GetSpine(), nullptr);
    Remove(spine);
    try {
      // The basic skill computes during creation, so the same error leaves the call itself and
      // there is no spine to remove. The object count confirms that nothing stays in the factory.
      CreateImplicitSpine(factory, configuration, 0, nullptr, QelSkillBasic);
      ADD_FAILURE() << "raised nothing";
    } catch (const QelGeoOpIntError& error) {
      EXPECT_STREQ(error.GetMsgId(), each.id);
    }
  }
}

TEST_F(ImplicitSpineTest, OrdersAndInitSectionsThatNameNoSectionAreRefused) {
  QelChainRef square = SquareChain(factory, nullptr, {3, -2, 0}, 4, 0);
  QelFrFCompositeCurve* chains[] = {square.Get()};
  QelMathPlane planes[] = {AxialPlane(0, 10, 0), AxialPlane(30, 10, 0)};
  const struct {
    const char* what;
    int profileOrder;  // 0: no array
    int planeOrders[2];
    bool planeArray;
    // One profile and two planes make three sections, so the places in both arrays together have
    // to be 1, 2 and 3, once each. Places 1, 1, 3 repeat one, and 1, 2, 4 go past the last. An
    // initial section has to lie in the same range.
    int initSection;  // 0: none
  } cases[] = {{"missing profile order", 0, {2, 3}, true, 0},
               {"missing plane orders", 1, {2, 3}, false, 0},
               {"repeated place", 1, {1, 3}, true, 0},
               {"place beyond the sections", 1, {2, 4}, true, 0},
               {"init section beyond the sections", 1, {2, 3}, true, 4},
               {"init section zero", 1, {2, 3}, true, -1}};
  for (QelSoftwareConfiguration* configuration : BothGenerations())
    for (const auto& each : cases) {
      SCOPED_TRACE(configuration ? "newer" : "older");
      SCOPED_TRACE(each.what);
      ObjectCountCheck count(factory);
      int profileOrder[] = {each.profileOrder};
      int planeOrders[] = {each.planeOrders[0], each.planeOrders[1]};
      // Creation takes the bad orders without complaint. They are checked in Run, where the
      // profile count, the plane count and the initial section are all known.
      QelFrFImplicitSpine* spine = CreateImplicitSpine(
          factory, configuration, 1, chains, each.profileOrder ? profileOrder : nullptr, 2, planes,
          each.planeArray ? planeOrders : nullptr, QelSkillAdvanced);
      // A zero in the table leaves the initial point unset, so the first four cases fail on their
      // orders alone.
      if (each.initSection) spine->SetInitPoint(QelMathPoint(3, -2, 0), each.initSection);
      try {
        spine->Run();
        ADD_FAILURE() << "raised nothing";
      } catch (const QelGeoOpIntError& error) {
        EXPECT_STREQ(error.GetMsgId(), InvalidInput(configuration));
      }
      // A refused run leaves no curve behind, and the spine object can still be removed normally.
      EXPECT_EQ(spine->GetSpine(), nullptr);
      Remove(spine);
    }
}

TEST_F(ImplicitSpineTest, NullProfilesAndGuidesAreRefusedBeforeAnyComputation) {
  QelChainRef square = SquareChain(factory, nullptr, {3, -2, 0}, 4, 0);
  QelFrFCompositeCurve* chains[] = {square.Get(), nullptr};
  for (QelSoftwareConfiguration* configuration : BothGenerations()) {
    QelFrFImplicitSpine* spine =
        CreateImplicitSpine(factory, configuration, 2, chains, QelSkillAdvanced);
    // A null chain among the profiles raises an input error with its own code, the same in both
    // generations, in place of the invalid-input error that differs between them.
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20003, [&] { spine->Run(); }));
    Remove(spine);
  }
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

TEST_F(ImplicitSpineTest, AnExtrapolationBetweenTwoMeetingPlanesIsOneArc) {
  QelMathPlane planes[] = {AxialPlane(0, 50, 0), AxialPlane(30, 50, 0)};
  int orders[] = {1, 2};
  for (QelSoftwareConfiguration* configuration : BothGenerations()) {
    SCOPED_TRACE(configuration ? "newer" : "older");
    ObjectCountCheck count(factory, 1);
    QelFrFImplicitSpine* spine = CreateImplicitSpine(factory, configuration, 0, nullptr, nullptr, 2,
                                                     planes, orders, QelSkillAdvanced);
    // The mode has to be set before Run. It makes the result available as a composite curve too,
    // which the ordinary spine between two planes does not offer.
    spine->SetExtrapolationMode();
    spine->Run();
    ASSERT_NE(spine->GetSpine(), nullptr);
    QelFrFCompositeCurve* chain = spine->GetSpineCompositeCurve();
    ASSERT_NE(chain, nullptr);
    ASSERT_EQ(chain->GetNumberOfCurves(), 1);
    // The composite curve refers to the spine itself and holds no copy, which fits the single
    // extra object expected above.
    EXPECT_EQ(chain->GetCurve(0), spine->GetSpine());
    const SpineSample sample = Sample(*spine->GetSpine(), 20);
    for (const QelMathPoint& p : sample.points) EXPECT_NEAR(AxisDistance(p), 50, 1e-9);
    // The first plane is at angle 0, so the start is 3 + 50 = 53 in x.
    EXPECT_LT((sample.points.front() - QelMathPoint(53, -2, 0)).Norm(), 1e-9);
    EXPECT_LT((sample.points.back() - AtAngle(30, 50, 0)).Norm(), 1e-9);
    Remove(spine);
  }
}

TEST_F(ImplicitSpineTest, ContinuityCodesOfTheWrongCountAreReportedAndIgnored) {
  QelMathPlane planes[] = {AxialPlane(0, 50, 0), AxialPlane(30, 50, 0), AxialPlane(60, 50, 0)};
  int orders[] = {1, 2, 3};
  // The extrapolation spine with these codes, or without any when codes is null.
  const auto run = [&](QelSoftwareConfiguration* configuration, const std::vector<int>* codes,
                       int reportsExpected) {
    QelFrFImplicitSpine* spine = CreateImplicitSpine(factory, configuration, 0, nullptr, nullptr, 3,
                                                     planes, orders, QelSkillAdvanced);
    spine->SetExtrapolationMode();
    if (codes) {
      QelRawCollint list;
      for (int code : *codes) list.Append(code);
      spine->SetSectionsContinuity(list);
    }
    // The counter is made after the setter, so the reports it sees come from Run, where the number
    // of codes is compared with the number of sections.
    QelReportCounter reports;
    spine->Run();
    EXPECT_EQ(reports.GetCount(QelReportKind::kNull), reportsExpected);
    EXPECT_NE(spine->GetSpineCompositeCurve(), nullptr);
    SpineSample sample;
    // Without a spine curve the sample stays empty, and the size checks of the callers then fail.
    if (spine->GetSpine()) sample = Sample(*spine->GetSpine(), 20);
    Remove(spine);
    return sample;
  };
  // Three planes need three codes. One list is too short and the other too long; either must give
  // one report and the same points as a run without codes.
  const std::vector<int> wrongCounts[] = {{0, 2}, {0, 1, 2, 1, 0}};
  for (QelSoftwareConfiguration* configuration : BothGenerations()) {
    SCOPED_TRACE(configuration ? "newer" : "older");
    const SpineSample without = run(configuration, nullptr, 0);
    ASSERT_EQ(without.points.size(), 21u);
    EXPECT_LT((without.points.front() - QelMathPoint(53, -2, 0)).Norm(), 1e-9);
    const std::vector<int> rightCount{0, 2, 0};
    EXPECT_EQ(run(configuration, &rightCount, 0).points.size(), 21u);
    for (const std::vector<int>& codes : wrongCounts) {
      SCOPED_TRACE(codes.size());
      const SpineSample with = run(configuration, &codes, 1);
      ASSERT_EQ(with.points.size(), without.points.size());
      for (std::size_t i = 0; i < with.points.size(); ++i)
        EXPECT_LT((with.points[i] - without.points[i]).Norm(), 1e-12);
    }
  }
}

TEST_F(ImplicitSpineTest, PlanesOutOfOrderAreLeftToTheOrdinarySpine) {
  // The array holds the plane at 30 degrees first, but the orders make it the second section, so
  // the spine has to start at the plane at 0 degrees.
  QelMathPlane planes[] = {AxialPlane(30, 50, 0), AxialPlane(0, 50, 0)};
  int orders[] = {2, 1};
  ObjectCountCheck count(factory, 2);  // each run leaves its curve
  QelFrFImplicitSpine* spine = CreateImplicitSpine(factory, nullptr, 0, nullptr, nullptr, 2, planes,
                                                   orders, QelSkillAdvanced);
  spine->SetExtrapolationMode();
  spine->Run();
  ASSERT_NE(spine->GetSpine(), nullptr);
  // The extrapolation mode was asked for, yet there is no composite curve: with this input the
  // ordinary way of building the spine was taken.
  EXPECT_EQ(spine->GetSpineCompositeCurve(), nullptr);  // not concatenated
  const SpineSample sample = Sample(*spine->GetSpine(), 20);
  EXPECT_LT((sample.points.front() - QelMathPoint(53, -2, 0)).Norm(), 1e-9);
  for (const QelMathPoint& p : sample.points) EXPECT_NEAR(AxisDistance(p), 50, 1e-9);
  // A second run reads the same inputs.
  spine->Run();
  EXPECT_NE(spine->GetSpine(), nullptr);
  Remove(spine);
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

TEST_F(ImplicitSpineTest, GuidesRelimitTheSpineOfTwoSquares) {
  QelChainRef squares[] = {SquareChain(factory, nullptr, {3, -2, 10}, 6, 0),
                           SquareChain(factory, nullptr, {3, -2, 20}, 6, 0)};
  // The guides run along z through the corners (0, -5) and (6, 1) of both squares. The second is
  // described from top to bottom, so the result must not depend on the direction of a guide.
  QelChainRef guides[] = {sample_chains::Polyline(factory, nullptr, {{0, -5, 0}, {0, -5, 30}}),
                          sample_chains::Polyline(factory, nullptr, {{6, 1, 30}, {6, 1, 0}})};
  QelFrFCompositeCurve* chains[] = {squares[0].Get(), squares[1].Get()};
  QelFrFCompositeCurve* guideChains[] = {guides[0].Get(), guides[1].Get()};
  const struct {
    int mode;
    // Mode 0 extends the spine to the ends of the guides, z = 0 to 30, while mode 1 keeps it
    // between the squares at 10 and 20.
    double from, to;
  } cases[] = {{0, 0, 30}, {1, 10, 20}};
  for (QelSoftwareConfiguration* configuration : BothGenerations())
    for (const auto& each : cases) {
      SCOPED_TRACE(configuration ? "newer" : "older");
      SCOPED_TRACE(each.mode);
      ObjectCountCheck count(factory, 1);
      QelFrFImplicitSpine* spine =
          CreateImplicitSpine(factory, configuration, 2, chains, QelSkillAdvanced);
      spine->AddGuides(guideChains, 2);
      spine->SetRelimitationMode(each.mode);
      spine->Run();
      ASSERT_NE(spine->GetSpine(), nullptr);
      const SpineSample sample = Sample(*spine->GetSpine(), 20);
      for (const QelMathPoint& p : sample.points) {
        // The guides change only where the spine ends. It still runs through the centres at (3,
        // -2).
        EXPECT_NEAR(p.GetX(), 3, 1e-9);
        EXPECT_NEAR(p.GetY(), -2, 1e-9);
      }
      EXPECT_NEAR(sample.points.front().GetZ(), each.from, 1e-9);
      EXPECT_NEAR(sample.points.back().GetZ(), each.to, 1e-9);
      Remove(spine);
    }
}

/// The circle of radius 5 in the plane, from its first direction.
QelChainRef Circle(const QelGeoFactory* factory, const QelMathPlane& plane) {
  // The chain is a single full circle with parameters from 0 to 2 pi.
  return sample_chains::Of({factory->CreateCircle(5, plane, 0, Qel2PI)}, nullptr);
}

TEST_F(ImplicitSpineTest, TheSpineCrossesTiltedCirclePlanesAlongTheirNormalsAndFollowsAMotion) {
  const double tilts[] = {0, 15, 33, 50};
  // The vector (1, 2, 2) has length 3, so the division makes it a unit vector, as the rotation
  // formula below requires.
  const QelMathVector axis = QelMathVector(1, 2, 2) / 3;
  const QelMathPoint pivot(5, -7, 1);
  const QelMathVector shift(4, 0, -9);
  const double turn = 40 * QelDegreeToRadian;
  // Rotates by 40 degrees about the axis through the pivot, then shifts. The three terms are the
  // rotation formula of Rodrigues applied to the offset from the pivot.
  const auto move = [&](const QelMathPoint& p) {
    const QelMathVector v = p - pivot;
    return pivot + v * std::cos(turn) + axis.Cross(v) * std::sin(turn) +
           axis * (axis.Dot(v) * (1 - std::cos(turn))) + shift;
  };
  const auto turnVector = [&](const QelMathVector& v) {
    // Subtracting the image of the origin cancels the pivot and the shift, so that directions are
    // only rotated.
    return move(QelMathPoint() + v) - move({});
  };
  for (QelSoftwareConfiguration* configuration : BothGenerations()) {
    SCOPED_TRACE(configuration ? "newer" : "older");
    std::vector<QelMathPoint> original;
    // The first pass keeps its points. The second builds the same input after the motion and has
    // to give the moved points, which shows that the spine does not depend on the position in
    // space.
    for (int moved = 0; moved < 2; ++moved) {
      SCOPED_TRACE(moved);
      std::vector<QelChainRef> circles;
      std::vector<QelFrFCompositeCurve*> chains;
      std::vector<QelMathPlane> planes;
      for (int k = 0; k < 4; ++k) {
        const double a = tilts[k] * QelDegreeToRadian;
        QelMathPoint centre(3 + 30 * k, -2, 4);
        // These two directions span a plane whose normal is tilted by the angle a from the x axis,
        // along which the centres are 30 apart.
        QelMathVector first(-std::sin(a), 0, std::cos(a)), second(0, 1, 0);
        if (moved) {
          centre = move(centre);
          first = turnVector(first);
          second = turnVector(second);
        }
        planes.emplace_back(centre, first, second);
        // `circles` owns the chains, and the raw pointers in `chains` are good only while it
        // lives. The circles are made before the object count starts, so they are not counted.
        circles.push_back(Circle(factory, planes.back()));
        chains.push_back(circles.back().Get());
      }
      ObjectCountCheck count(factory, 1);
      QelFrFImplicitSpine* spine =
          CreateImplicitSpine(factory, configuration, 4, chains.data(), QelSkillBasic);
      ASSERT_NE(spine->GetSpine(), nullptr);
      const QelCurve& curve = *spine->GetSpine();
      const SpineSample sample = Sample(curve, 100);
      if (!moved) original = sample.points;
      for (std::size_t i = 0; moved && i < sample.points.size(); ++i)
        EXPECT_LT((sample.points[i] - move(original[i])).Norm(), 1e-6);
      // Where it crosses each section plane, the spine runs along the normal. The corrected
      // G-points that it passes through need not lie inside the circles.
      const QelCrvLimits limits = curve.GetLimits();
      const double a = limits.GetLow().GetParam(), b = limits.GetHigh().GetParam();
      for (const QelMathPlane& plane : planes) {
        // The signed distance to the plane changes sign where the curve crosses it.
        const auto side = [&](double t) {
          return plane.SignedDistanceTo(curve.EvalPoint(QelCrvParam(t)));
        };
        const auto along = [&](double t) {
          const double angle = curve.EvalFirstDeriv(QelCrvParam(t)).GetAngleTo(plane.GetNormal());
          return std::min(angle, QelPI - angle);  // a profile's plane has no side
        };
        double best = QelPI;
        // The spine may begin or end on a section plane, where rounding can hide the change of
        // sign, so both ends are tested by distance.
        for (double end : {a, b})
          if (std::fabs(side(end)) < 1e-7) best = std::min(best, along(end));
        for (int s = 0; s < 2000; ++s) {
          double lo = a + (b - a) * s / 2000.0, hi = a + (b - a) * (s + 1) / 2000.0;
          // Equal signs at both ends of a step mean that no crossing was seen in it. A product of
          // zero counts as a crossing.
          if (side(lo) * side(hi) > 0) continue;
          // Bisection keeps the half in which the sign changes; a hundred halvings go down to the
          // precision of a double.
          for (int step = 0; step < 100; ++step) {
            const double mid = (lo + hi) / 2;
            (side(lo) * side(mid) <= 0 ? hi : lo) = mid;
          }
          // A curve may cross a tilted plane more than once, also away from its section, so the
          // crossing closest to the normal is the one that counts.
          best = std::min(best, along(lo));
        }
        EXPECT_LT(best, 1e-6);
      }
      Remove(spine);
    }
  }
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

TEST_F(ImplicitSpineTest, OneOrTwoProfilesOfTheOlderSpine) {
  QelChainRef square = SquareChain(factory, nullptr, {3, -2, 10}, 6, 0);
  QelChainRef beside = SquareChain(factory, nullptr, {30, -2, 10}, 6, 0);
  QelChainRef straight = sample_chains::Polyline(factory, nullptr, {{0, 0, 0}, {5, 0, 0}});
  {
    SCOPED_TRACE("one planar profile: the line along its normal");
    ObjectCountCheck count(factory, 1);
    QelFrFCompositeCurve* chains[] = {square.Get()};
    QelFrFImplicitSpine* spine = CreateImplicitSpine(factory, nullptr, 1, chains, QelSkillBasic);
    ASSERT_NE(spine->GetSpine(), nullptr);
    const QelCurve& line = *spine->GetSpine();
    // Parameter 0 of the line lies at the centre of the square.
    const QelMathPoint start = line.EvalPoint(QelCrvParam(0.0));
    EXPECT_LT((start - QelMathPoint(3, -2, 10)).Norm(), 1e-9);
    const QelMathVector d = line.EvalFirstDeriv(line.GetLimits().GetLow());
    // The plane of a profile has no preferred side, so the line may run up or down and only the
    // size of the z component is checked.
    EXPECT_NEAR(std::fabs(d.Normalized().GetZ()), 1, 1e-12);
    Remove(spine);
  }
  const struct {
    const char* what;
    std::vector<QelFrFCompositeCurve*> chains;
    // A straight profile lies in many planes and so gives no normal to follow. The two squares lie
    // in the same plane z = 10, so a spine cannot pass from one section plane to another.
    const char* id;
  } refused[] = {{"one straight profile", {straight.Get()}, "GeoOpInLoftLinearProfile_ERR_3005"},
                 {"two coplanar profiles",
                  {square.Get(), beside.Get()},
                  "GeoOpInLoftCoplanarSection_ERR_3004"}};
  for (const auto& each : refused) {
    SCOPED_TRACE(each.what);
    ObjectCountCheck count(factory);
    // The table is const while the factory function takes a changeable array, hence the copy.
    std::vector<QelFrFCompositeCurve*> chains = each.chains;
    try {
      QelFrFImplicitSpine* spine = CreateImplicitSpine(
          factory, nullptr, static_cast<int>(chains.size()), chains.data(), QelSkillBasic);
      Remove(spine);
      ADD_FAILURE() << "raised nothing";
    } catch (const QelGeoOpInError& error) {
      EXPECT_STREQ(error.GetMsgId(), each.id);
    }
  }
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

TEST_F(ImplicitSpineTest, WithoutFactoryNothingIsBuiltAndBothStepsReport) {
  QelMathPlane planes[] = {AxialPlane(0, 10, 7), AxialPlane(60, 10, 7)};
  for (QelSoftwareConfiguration* configuration : BothGenerations()) {
    QelReportCounter reports;
    // The null factory does not raise an error, and neither do the missing orders. The caller gets
    // an object without a curve, which still has to be removed.
    QelFrFImplicitSpine* spine = CreateImplicitSpine(nullptr, configuration, 0, nullptr, nullptr, 2,
                                                     planes, nullptr, QelSkillBasic);
    ASSERT_NE(spine, nullptr);
    EXPECT_EQ(spine->GetSpine(), nullptr);
    EXPECT_EQ(reports.GetCount(QelReportKind::kNull), 2);  // made, then run
    Remove(spine);
  }
}

}  // namespace
}  // namespace galvorn
