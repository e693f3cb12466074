#include "sweep/input/implicit/circle_profile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/point_2d.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/reference_element.h"
#include "galvorn/sweep/input/shape_constraint.h"
#include "support/geometry_fixture.h"
#include "sweep/input/implicit_sweep_setup.h"

namespace galvorn {
namespace {

using implicit_setup::Sweep;
using implicit_setup::VerticalLine;
using Profile = QelFrFCircleProfileCx2;

class CircleProfileTest : public GeometryTest {
 protected:
  QelCurve* Spine() { return factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(0, 0, 10)); }

  /// The section at w, or null.
  static std::unique_ptr<QelFrFNurbsMultiForm> Evaluate(Profile& profile, double w) {
    QelFrFNurbsMultiForm* raw = nullptr;
    if (!profile.EvalControlPoints(w, nullptr, 3, &raw)) return nullptr;
    return std::unique_ptr<QelFrFNurbsMultiForm>(raw);
  }
};

/// The point at a fraction of the knot range.
QelMathPoint At(const QelFrFNurbsMultiForm& form, double f) {
  const QelKnotVector& knots = *form.GetKnotVector();
  return form.EvalPoint(knots.GetFirstKnot() + f * (knots.GetLastKnot() - knots.GetFirstKnot()));
}

/// The centre of the circle through three points of the plane z = const.
QelMathPoint Circumcentre(const QelMathPoint& a, const QelMathPoint& b, const QelMathPoint& c) {
  const double ax = a.GetX(), ay = a.GetY(), bx = b.GetX(), by = b.GetY(), cx = c.GetX(),
               cy = c.GetY();
  const double d = 2 * (ax * (by - cy) + bx * (cy - ay) + cx * (ay - by));
  const double a2 = ax * ax + ay * ay, b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
  return QelMathPoint((a2 * (by - cy) + b2 * (cy - ay) + c2 * (ay - by)) / d,
                      (a2 * (cx - bx) + b2 * (ax - cx) + c2 * (bx - ax)) / d, a.GetZ());
}

/// The total angle the curve turns about its centre, by summing the turns between dense samples.
double Span(const QelFrFNurbsMultiForm& form) {
  const auto at = [&](double f) { return At(form, f); };
  const QelMathPoint centre = Circumcentre(at(0.0), at(0.37), at(0.71));
  double total = 0.0;
  QelMathPoint2D previous(at(0.0).GetX() - centre.GetX(), at(0.0).GetY() - centre.GetY());
  for (int i = 1; i <= 400; ++i) {
    const QelMathPoint p = at(i / 400.0);
    const QelMathPoint2D current(p.GetX() - centre.GetX(), p.GetY() - centre.GetY());
    total += (previous - QelMathPoint2D(0, 0)).GetAngleTo(current - QelMathPoint2D(0, 0));
    previous = current;
  }
  return std::abs(total);
}

TEST_F(CircleProfileTest, ThreeGuidesGiveTheCircleThroughThemInEitherOrder) {
  const std::vector<std::pair<double, double>> xy = {{10, 20}, {14, 20}, {10, 23}};
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed);
    std::vector<QelCurve*> lines;
    for (int i = 0; i < 3; ++i) {
      const auto [x, y] = xy[reversed ? 2 - i : i];
      lines.push_back(VerticalLine(factory, x, y));
    }
    Sweep sweep(factory, config, lines, Spine());
    Profile arc(factory, config, sweep.guides, sweep.frame, sweep.coupling, 1, nullptr, 0);
    ASSERT_EQ(arc.GetCase(), QelFrFCircleProfileCx2::kThreeGuides);
    ASSERT_EQ(arc.GetSolutionCount(), 2);
    for (int k = 0; k < 50; ++k) {
      const double w = (k + 0.5) / 50;
      std::unique_ptr<QelFrFNurbsMultiForm> section = Evaluate(arc, w);
      ASSERT_TRUE(section) << w;
      const double z = 10 * w;
      for (double f : {0.0, 0.3, 0.6, 1.0})
        EXPECT_NEAR((At(*section, f) - QelMathPoint(12, 21.5, z)).Norm(), 2.5, 1e-9);
      const auto [x1, y1] = xy[reversed ? 2 : 0];
      const auto [x3, y3] = xy[reversed ? 0 : 2];
      const QelMathPoint* poles = section->GetControlPoints();
      EXPECT_LT((poles[0] - QelMathPoint(x1, y1, z)).Norm(), 1e-3);
      EXPECT_LT((poles[5] - QelMathPoint(x3, y3, z)).Norm(), 1e-3);
    }
    Profile full(factory, config, sweep.guides, sweep.frame, sweep.coupling, 2, nullptr, 0);
    std::unique_ptr<QelFrFNurbsMultiForm> circle = Evaluate(full, 0.4);
    ASSERT_TRUE(circle);
    EXPECT_NEAR(Span(*circle), Qel2PI, 1e-9);
  }
}

TEST_F(CircleProfileTest, PoleRequestsGiveTheBitsOfTheMultiform) {
  // The pole requests do without the multiform: they must read what it holds, also once the
  // orientation check has turned the section round.
  const std::vector<std::pair<double, double>> xy = {{10, 20}, {14, 20}, {10, 23}};
  for (bool reversed : {false, true}) {
    std::vector<QelCurve*> lines;
    for (int i = 0; i < 3; ++i) {
      const auto [x, y] = xy[reversed ? 2 - i : i];
      lines.push_back(VerticalLine(factory, x, y));
    }
    Sweep sweep(factory, config, lines, Spine());
    for (int solution : {1, 2}) {
      SCOPED_TRACE(testing::Message() << "reversed " << reversed << ", solution " << solution);
      Profile profile(factory, config, sweep.guides, sweep.frame, sweep.coupling, solution, nullptr,
                      0);
      for (double w : {0.0, 0.3, 1.0}) {
        std::vector<double> poles(18), homogeneous(24);
        ASSERT_TRUE(profile.EvalControlPoints(w, nullptr, 1, poles.data()));
        ASSERT_TRUE(profile.EvalControlPoints(w, nullptr, 4, homogeneous.data()));
        std::unique_ptr<QelFrFNurbsMultiForm> section = Evaluate(profile, w);
        ASSERT_TRUE(section);
        ASSERT_EQ(section->GetNumberOfCPsByForm(), 6);
        for (int i = 0; i < 6; ++i) {
          const QelMathPoint pole = section->GetControlPoints()[i];
          const double weight = section->GetWeights()[i];
          EXPECT_EQ(poles[3 * i], pole.GetX());
          EXPECT_EQ(poles[3 * i + 2], pole.GetZ());
          EXPECT_EQ(homogeneous[4 * i + 1], pole.GetY() * weight);
          EXPECT_EQ(homogeneous[4 * i + 3], weight);
        }
      }
    }
  }
}

TEST_F(CircleProfileTest, AlignedGuidesRaiseAtTheFirstEvaluation) {
  Sweep sweep(
      factory, config,
      {VerticalLine(factory, 0, 0), VerticalLine(factory, 1, 2), VerticalLine(factory, 3, 6)},
      Spine());
  Profile profile(factory, config, sweep.guides, sweep.frame, sweep.coupling, 1, nullptr, 0);
  std::vector<double> poles(18);
  const ObjectCountCheck nothingLeft(factory);
  for (int attempt = 0; attempt < 2; ++attempt) {  // the first evaluation starts again each time
    try {
      profile.EvalControlPoints(0.5, nullptr, 1, poles.data());
      ADD_FAILURE() << "no error";
    } catch (const QelGeoOpInError& error) {
      EXPECT_STREQ(error.GetMsgId(), "GeoOpInSweepAlignedPoints_ERR_3013");
    }
  }
}

class TwoGuidesAndRadiusTest : public CircleProfileTest {
 protected:
  TwoGuidesAndRadiusTest()
      : sweep(factory, config, {VerticalLine(factory, 3, 4), VerticalLine(factory, 9, 12)},
              Spine()),
        support(factory->CreatePlane(
            QelMathPlane(QelMathPoint(0, 0, 0), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0)))) {}
  ~TwoGuidesAndRadiusTest() override {
    Remove(constraint);
    for (QelLaw* law : laws) factory->Remove(law);
  }

  /// A plain shape constraint (no reference element) with a constant radius law.
  QelFrFShapeConstraint** WithRadius(double radius) {
    Remove(constraint);
    laws.push_back(factory->CreateConstantLaw(0, 1, radius));
    laws.push_back(factory->CreateConstantLaw(0, 1, 0));
    constraint = CreateShapeConstraint(support, laws.back(), laws.back(), laws[laws.size() - 2],
                                       FrFG0, 1, 1);
    return &constraint;
  }

  Sweep sweep;
  QelPlane* support;
  QelFrFShapeConstraint* constraint = nullptr;
  std::vector<QelLaw*> laws;
};

TEST_F(TwoGuidesAndRadiusTest, SolutionsSpanTheirArcsOnBothSidesOfTheSymmetryLevel) {
  // A chord of 10 and a radius of 10: the small arc spans 60 degrees.
  const double spans[6] = {300, 60, 300, 60, 360, 360};
  for (int level :
       {QelVyrVersionLevel_Sweep_SmallCirclePrecisionBySymmetry - 1, int(GetKqfVyrLevel())}) {
    QelSoftwareConfiguration* configuration = GetVyrSoftwareConfiguration(level);
    for (int solution = 1; solution <= 7; ++solution) {
      SCOPED_TRACE(testing::Message() << "level " << level << " solution " << solution);
      Profile profile(factory, configuration, sweep.guides, sweep.frame, sweep.coupling, solution,
                      WithRadius(10), 1);
      ASSERT_EQ(profile.GetCase(), QelFrFCircleProfileCx2::kTwoGuidesRadius);
      std::unique_ptr<QelFrFNurbsMultiForm> section = Evaluate(profile, 0.3);
      ASSERT_TRUE(section);
      EXPECT_NEAR(Span(*section), spans[(solution - 1) % 6] * QelDegreeToRadian, 1e-9);
    }
  }
}

TEST_F(TwoGuidesAndRadiusTest, HalfRadiusGivesTwoHalfCirclesAndLessRaises) {
  QelMathPoint middles[4];
  for (int solution = 1; solution <= 4; ++solution) {
    Profile profile(factory, config, sweep.guides, sweep.frame, sweep.coupling, solution,
                    WithRadius(5), 1);
    std::unique_ptr<QelFrFNurbsMultiForm> section = Evaluate(profile, 0.6);
    ASSERT_TRUE(section);
    EXPECT_NEAR(Span(*section), QelPI, 1e-9);
    middles[solution - 1] = At(*section, 0.5);
  }
  // Solutions 1 and 2 give one half circle, 3 and 4 the other.
  EXPECT_LT((middles[0] - middles[1]).Norm(), 1e-9);
  EXPECT_LT((middles[2] - middles[3]).Norm(), 1e-9);
  EXPECT_NEAR((middles[0] - middles[2]).Norm(), 10, 1e-9);

  Profile tooSmall(factory, config, sweep.guides, sweep.frame, sweep.coupling, 1, WithRadius(4.9),
                   1);
  std::vector<double> poles(18);
  try {
    tooSmall.EvalControlPoints(0.6, nullptr, 1, poles.data());
    ADD_FAILURE() << "no error";
  } catch (const QelGeoOpInError& error) {
    EXPECT_STREQ(error.GetMsgId(), "GeoOpInSweepInvalidRadius_ERR_3007");
  }
}

TEST_F(TwoGuidesAndRadiusTest, HomogeneousPolesAreTheWeightedPoles) {
  Profile profile(factory, config, sweep.guides, sweep.frame, sweep.coupling, 2, WithRadius(10), 1);
  std::vector<double> poles(18), homogeneous(24);
  ASSERT_TRUE(profile.EvalControlPoints(0.45, nullptr, 1, poles.data()));
  ASSERT_TRUE(profile.EvalControlPoints(0.45, nullptr, 4, homogeneous.data()));
  bool rational = false;
  for (int i = 0; i < 6; ++i) {
    const double weight = homogeneous[4 * i + 3];
    rational = rational || std::abs(weight - 1) > 1e-3;
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(homogeneous[4 * i + k] / weight, poles[3 * i + k], 1e-12);
  }
  EXPECT_TRUE(rational);
}

TEST_F(TwoGuidesAndRadiusTest, SolutionZeroAndMissingCouplingGuidesAllowNoSection) {
  std::vector<double> poles(18);
  Profile zero(factory, config, sweep.guides, sweep.frame, sweep.coupling, 0, WithRadius(10), 1);
  EXPECT_EQ(zero.GetSolution(), 0);
  EXPECT_FALSE(zero.EvalControlPoints(0.5, nullptr, 1, poles.data()));

  // The set of guides has two, the coupling one: case 2 lacks its second guide point.
  Sweep oneInCoupling(factory, config, {VerticalLine(factory, 3, 4), VerticalLine(factory, 9, 12)},
                      Spine(), 2, 1);
  Profile lacking(factory, config, oneInCoupling.guides, oneInCoupling.frame,
                  oneInCoupling.coupling, 1, WithRadius(10), 1);
  ASSERT_EQ(lacking.GetCase(), QelFrFCircleProfileCx2::kTwoGuidesRadius);
  EXPECT_FALSE(lacking.EvalControlPoints(0.5, nullptr, 1, poles.data()));
}

TEST_F(CircleProfileTest, OneGuideAndRadiusGivesCirclesTangentToTheSupport) {
  // The support is the plane y = 7 through the guide; its normal is y.
  Sweep sweep(factory, config, {VerticalLine(factory, 4, 7)}, Spine());
  QelPlane* plane = factory->CreatePlane(
      QelMathPlane(QelMathPoint(0, 7, 0), QelMathVector(0, 0, 1), QelMathVector(1, 0, 0)));
  std::unique_ptr<QelFrFRefElement> element(CreateGeomRefElement(factory, config, plane));
  QelLaw* radius = factory->CreateConstantLaw(0, 1, 3);
  QelFrFShapeConstraint* constraint = CreateSweepConstraint(
      element.get(), nullptr, nullptr, nullptr, nullptr, radius, nullptr, FrFG1);
  QelMathPoint centres[2];
  for (int solution = 1; solution <= 2; ++solution) {
    Profile profile(factory, config, sweep.guides, sweep.frame, sweep.coupling, solution,
                    &constraint, 1);
    ASSERT_EQ(profile.GetCase(), QelFrFCircleProfileCx2::kOneGuideRadius);
    std::unique_ptr<QelFrFNurbsMultiForm> section = Evaluate(profile, 0.2);
    ASSERT_TRUE(section);
    EXPECT_NEAR(Span(*section), Qel2PI, 1e-9);
    const QelMathPoint a = At(*section, 0);
    centres[solution - 1] = Circumcentre(a, At(*section, 0.3), At(*section, 0.6));
    EXPECT_LT((a - QelMathPoint(4, 7, 2)).Norm(), 1e-9);  // through the guide point
  }
  // Tangent to the support at the guide: centres 3 away along its normal, on either side.
  EXPECT_LT((centres[0] - QelMathPoint(4, 7, 2)).Cross(QelMathVector(0, 1, 0)).Norm(), 1e-9);
  EXPECT_NEAR((centres[0] - QelMathPoint(4, 7, 2)).Norm(), 3, 1e-9);
  EXPECT_NEAR((centres[0] - centres[1]).Norm(), 6, 1e-9);
  Remove(constraint);
  element.reset();
  factory->Remove(radius);
  factory->Remove(plane);
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

TEST_F(CircleProfileTest, AnglesOfACentreRadiusAndAnglesCircle) {
  // The centre curve is the only guide, in the second list; its support is the plane y = 7.
  Sweep sweep(factory, config, {VerticalLine(factory, 4, 7)}, Spine(), 0, -1, 1);
  QelPlane* plane = factory->CreatePlane(
      QelMathPlane(QelMathPoint(0, 7, 0), QelMathVector(0, 0, 1), QelMathVector(1, 0, 0)));
  std::unique_ptr<QelFrFRefElement> element(CreateGeomRefElement(factory, config, plane));
  const double angleTol = factory->GetTolerance()->GetNoiseRatio();
  struct Row {
    double phi, theta;
    bool section;
    const char* deferred;  // what `RaiseDeferredErrors` raises, or null
  };
  const Row rows[] = {
      {0.2, 1.5, true, nullptr},
      {1.5, 0.2, true, "GeoOpInSweepUnorderedAngles_ERR_3044"},
      {0.0, Qel2PI + 0.5 * angleTol, true, nullptr},  // clamped to the full circle
      {0.0, Qel2PI + 2 * angleTol, false, "TopOpInCircleTooLargeAngle_ERR_6776"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.theta);
    std::vector<QelLaw*> laws = {factory->CreateConstantLaw(0, 1, row.phi),
                                 factory->CreateConstantLaw(0, 1, row.theta),
                                 factory->CreateConstantLaw(0, 1, 3)};
    QelFrFShapeConstraint* constraint = CreateSweepConstraint(
        element.get(), laws[0], laws[1], nullptr, nullptr, laws[2], nullptr, FrFG1);
    Profile profile(factory, config, sweep.guides, sweep.frame, sweep.coupling, 1, &constraint, 1);
    ASSERT_EQ(profile.GetCase(), QelFrFCircleProfileCx2::kCentreRadiusAngles);
    profile.DeferEvaluationErrors();
    std::unique_ptr<QelFrFNurbsMultiForm> section = Evaluate(profile, 0.5);
    EXPECT_EQ(section != nullptr, row.section);
    if (section) {
      for (double f : {0.0, 0.5, 1.0})
        EXPECT_NEAR((At(*section, f) - QelMathPoint(4, 7, 5)).Norm(), 3, 1e-9);
      if (row.theta > Qel2PI) {
        EXPECT_LT((At(*section, 0) - At(*section, 1)).Norm(), 1e-12);
      }
    }
    try {
      profile.RaiseDeferredErrors();
      EXPECT_EQ(row.deferred, nullptr);
    } catch (const QelError& error) {
      ASSERT_NE(row.deferred, nullptr) << error.GetMsgId();
      EXPECT_STREQ(error.GetMsgId(), row.deferred);
    }
    Remove(constraint);
    for (QelLaw* law : laws) factory->Remove(law);
  }
  element.reset();
  factory->Remove(plane);
}

TEST_F(CircleProfileTest, ANullRadiusShrinksTheCircleToItsCentre) {
  Sweep sweep(factory, config, {VerticalLine(factory, 4, 7)}, Spine());
  QelPlane* plane = factory->CreatePlane(
      QelMathPlane(QelMathPoint(0, 7, 0), QelMathVector(0, 0, 1), QelMathVector(1, 0, 0)));
  std::unique_ptr<QelFrFRefElement> element(CreateGeomRefElement(factory, config, plane));
  QelLaw* radius = factory->CreateConstantLaw(0, 1, 0);
  QelFrFShapeConstraint* constraint = CreateSweepConstraint(
      element.get(), nullptr, nullptr, nullptr, nullptr, radius, nullptr, FrFG1);
  const QelMathPoint P1(4, 7, 3);
  for (int level :
       {QelVyrVersionLevel_Sweep_TwistDetectionWhenRational - 1, int(GetKqfVyrLevel())}) {
    SCOPED_TRACE(level);
    const bool shrunk = level >= QelVyrVersionLevel_Sweep_TwistDetectionWhenRational;
    Profile profile(factory, GetVyrSoftwareConfiguration(level), sweep.guides, sweep.frame,
                    sweep.coupling, 1, &constraint, 1);
    std::vector<double> poles(18);
    ASSERT_TRUE(profile.EvalControlPoints(0.3, nullptr, 1, poles.data()));
    const QelMathPoint first(poles[0], poles[1], poles[2]);
    for (int i = 1; i < 6; ++i)
      EXPECT_LT((QelMathPoint(poles[3 * i], poles[3 * i + 1], poles[3 * i + 2]) - first).Norm(),
                1e-12);
    // The centre lies a resolution from the guide point; without a section, the point itself.
    EXPECT_NEAR((first - P1).Norm(), shrunk ? factory->GetResolution(0) : 0.0, 1e-12);
    EXPECT_EQ(Evaluate(profile, 0.3), nullptr);  // a multiform keeps the radius of the law
  }
  Remove(constraint);
  element.reset();
  factory->Remove(radius);
  factory->Remove(plane);
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

TEST_F(CircleProfileTest, CentreCurvesAndTangency) {
  // Guides along z; the support is the plane y = 7, of normal y; the frame planes are z = 10 w,
  // of normal z.
  QelPlane* plane = factory->CreatePlane(
      QelMathPlane(QelMathPoint(0, 7, 0), QelMathVector(0, 0, 1), QelMathVector(1, 0, 0)));
  std::unique_ptr<QelFrFRefElement> element(CreateGeomRefElement(factory, config, plane));
  std::vector<QelLaw*> laws;
  const auto constant = [&](double value) {
    laws.push_back(factory->CreateConstantLaw(0, 1, value));
    return laws.back();
  };
  const double z = 10 * 0.35;
  const QelMathPoint P1(4, 7, z), P2(10, 9, z);

  {  // Case 3: about P1 through P2's distance, from phi to theta off the direction to P2.
    Sweep sweep(factory, config, {VerticalLine(factory, 4, 7), VerticalLine(factory, 10, 9)},
                Spine(), 0, -1, 2);
    QelFrFShapeConstraint* constraint = CreateSweepConstraint(
        element.get(), constant(0.4), constant(2.0), nullptr, nullptr, nullptr, nullptr, FrFG1);
    Profile profile(factory, config, sweep.guides, sweep.frame, sweep.coupling, 1, &constraint, 1);
    ASSERT_EQ(profile.GetCase(), QelFrFCircleProfileCx2::kCentreAngles);
    std::unique_ptr<QelFrFNurbsMultiForm> section = Evaluate(profile, 0.35);
    ASSERT_TRUE(section);
    const QelMathVector D = P2 - P1;
    for (double f : {0.0, 0.4, 1.0}) EXPECT_NEAR((At(*section, f) - P1).Norm(), D.Norm(), 1e-9);
    EXPECT_NEAR(Span(*section), 1.6, 1e-9);
    const QelMathVector start = At(*section, 0) - P1;
    EXPECT_NEAR(std::acos(start.Dot(D) / (D.Norm() * D.Norm())), 0.4, 1e-9);
    Remove(constraint);
  }
  {  // Case 6: through both guides, tangent at the first to the support's trace x.
    Sweep sweep(factory, config, {VerticalLine(factory, 4, 7), VerticalLine(factory, 10, 9)},
                Spine());
    QelFrFShapeConstraint* constraint = CreateSweepConstraint(
        element.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, FrFG1);
    double spans = 0;
    for (int solution = 1; solution <= 2; ++solution) {
      Profile profile(factory, config, sweep.guides, sweep.frame, sweep.coupling, solution,
                      &constraint, 1);
      ASSERT_EQ(profile.GetCase(), QelFrFCircleProfileCx2::kTwoGuidesTangent);
      std::unique_ptr<QelFrFNurbsMultiForm> section = Evaluate(profile, 0.35);
      ASSERT_TRUE(section);
      const QelMathPoint centre = Circumcentre(At(*section, 0), At(*section, 0.5), At(*section, 1));
      EXPECT_NEAR((centre - P1).Norm(), (centre - P2).Norm(), 1e-9);
      EXPECT_NEAR((centre - P1).GetX(), 0, 1e-9);  // the radius at P1 is normal to x
      spans += Span(*section);
    }
    EXPECT_NEAR(spans, Qel2PI, 1e-9);  // the two arcs of one circle
    // Without a reference element there is no tangent, and no section.
    Profile free(factory, config, sweep.guides, sweep.frame, sweep.coupling, 1, nullptr, 0);
    ASSERT_EQ(free.GetCase(), QelFrFCircleProfileCx2::kTwoGuidesTangent);
    EXPECT_EQ(Evaluate(free, 0.35), nullptr);
    Remove(constraint);
  }
  {  // Case 8: the centre 2.5 off P1 along V = y, the circle normal to the centre's path z.
    Sweep sweep(factory, config, {VerticalLine(factory, 4, 7)}, Spine(), 0, -1, 1);
    QelFrFShapeConstraint* constraint = CreateSweepConstraint(
        element.get(), nullptr, nullptr, nullptr, nullptr, constant(1.5), constant(2.5), FrFG1);
    Profile profile(factory, config, sweep.guides, sweep.frame, sweep.coupling, 1, &constraint, 1);
    ASSERT_EQ(profile.GetCase(), QelFrFCircleProfileCx2::kOffsetCentre);
    std::unique_ptr<QelFrFNurbsMultiForm> section = Evaluate(profile, 0.35);
    ASSERT_TRUE(section);
    for (double f : {0.0, 0.3, 0.7}) {
      const QelMathPoint p = At(*section, f);
      EXPECT_NEAR((p - QelMathPoint(4, 9.5, z)).Norm(), 1.5, 1e-9);
      EXPECT_NEAR(p.GetZ(), z, 1e-9);
    }
    Remove(constraint);
  }
  for (QelLaw* law : laws) factory->Remove(law);
  element.reset();
  factory->Remove(plane);
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

/// The centre of the circle through three points.
QelMathPoint CircumcentreInSpace(const QelMathPoint& a, const QelMathPoint& b,
                                 const QelMathPoint& c) {
  const QelMathVector ab = b - a, ac = c - a;
  const QelMathVector normal = ab.Cross(ac);
  return a + (normal.Cross(ab) * ac.SquareNorm() + ac.Cross(normal) * ab.SquareNorm()) /
                 (2 * normal.SquareNorm());
}

/// A waved rational bicubic over x in [0, 10], y in [-3, 3], of uneven knots in u, moved by a
/// shift.
QelNurbsSurface* WavedSupport(QelGeoFactory* factory, const QelMathVector& shift = {0, 0, 0}) {
  const QelKnotVector knotsU = QelKnotVector::CreateFromFlatKnots(
      3, std::vector<double>{0, 0, 0, 0, 0.3, 0.45, 0.8, 1, 1, 1, 1});
  const QelKnotVector knotsV =
      QelKnotVector::CreateFromFlatKnots(3, std::vector<double>{0, 0, 0, 0, 0.6, 1, 1, 1, 1});
  constexpr int kRows = 7, kColumns = 5;
  QelMathGridOfPoints poles(kRows, kColumns);
  std::vector<double> weights;
  for (int i = 0; i < kRows; ++i) {
    for (int j = 0; j < kColumns; ++j) {
      const double x = 10 * knotsU.ParameterAssociatedToVertexRank(i + 1);
      const double y = -3 + 6 * knotsV.ParameterAssociatedToVertexRank(j + 1);
      poles(i, j) =
          QelMathPoint(x, y, 1.5 * std::sin(0.5 * x) * std::cos(0.4 * y) + 0.1 * x * y) + shift;
      weights.push_back(1 + 0.25 * std::sin(1.3 * i + 0.7 * j));
    }
  }
  return factory->CreateNurbsSurface(knotsU, knotsV, true, poles, weights.data());
}

// The circle about a path offset from a centre curve on a curved support lies normal to that path
// as the support's normal turns along the curve, which the centres of neighbouring sections show
// by central differences, and its centre is the second radius off the curve across the normal.
// Below the level that follows the turning normal, the path turned with the unit directions alone,
// as records of those levels replay it.
TEST_F(CircleProfileTest, OffsetCentreCircleLiesNormalToItsPathOnACurvedSupport) {
  QelNurbsSurface* support = WavedSupport(factory);
  QelChainRef centre = QelMakeForwardChain(
      {factory->CreatePLine(QelSurParam(0.08, 0.35), QelSurParam(0.93, 0.62), support)}, config);
  Sweep sweep(factory, config, std::vector<QelChainRef>{centre}, centre, 0, -1, 1);
  std::unique_ptr<QelFrFRefElement> element(CreateGeomRefElement(factory, config, support));
  element->SetCcv(centre.Get());
  QelLaw* phi = factory->CreateLinearLaw(0, 0.3, 1, 0.9);
  QelLaw* radius = factory->CreateConstantLaw(0, 1, 1.2);
  QelLaw* offset = factory->CreateLinearLaw(0, 2, 1, 3);
  QelFrFShapeConstraint* constraint =
      CreateSweepConstraint(element.get(), phi, nullptr, nullptr, nullptr, radius, offset, FrFG1);
  struct Column {
    int level;
    bool normalToPath;
  };
  for (const Column column :
       {Column{QelVyrVersionLevel_Sweep_Circle_OffsetCentreTurningNormal, true},
        Column{QelVyrVersionLevel_Sweep_Circle_OffsetCentreTurningNormal - 1, false}}) {
    SCOPED_TRACE(column.level);
    Profile profile(factory, GetVyrSoftwareConfiguration(column.level), sweep.guides, sweep.frame,
                    sweep.coupling, 1, &constraint, 1);
    ASSERT_EQ(profile.GetCase(), QelFrFCircleProfileCx2::kOffsetCentre);
    const auto centreAt = [&](double w, QelMathVector* normal) {
      std::unique_ptr<QelFrFNurbsMultiForm> section = Evaluate(profile, w);
      EXPECT_TRUE(section) << w;
      if (!section) return QelMathPoint(0, 0, 0);
      const QelMathPoint a = At(*section, 0), b = At(*section, 0.3), c = At(*section, 0.65);
      const QelMathPoint m = CircumcentreInSpace(a, b, c);
      EXPECT_NEAR((a - m).Norm(), 1.2, 1e-9);
      if (normal) *normal = (b - a).Cross(c - a).Normalized();
      return m;
    };
    double worstTilt = 0, worstCentre = 0;
    for (int k = 1; k <= 9; ++k) {
      const double w = k / 10.0, h = 1e-5;
      QelMathVector normal;
      const QelMathPoint C = centreAt(w, &normal);
      const QelMathVector path = (centreAt(w + h, nullptr) - centreAt(w - h, nullptr)).Normalized();
      worstTilt = std::max(worstTilt, normal.Cross(path).Norm());
      // The centre from the support's own normal at the curve's point in the frame plane.
      QelFrFCCvParam position;
      sweep.coupling->GetCcvParamsOnAllGuides(w, &position);
      QelMathPoint P;
      centre->EvalPoint(position, P);
      const QelMathVector N = centre->EvalFirstDerivative(position).Normalized();
      QelMathVector n;
      support->EvalNormal(centre->GetPCurveWithLimits(0)->EvalSurParam(position.GetCrvParam()), n);
      const QelMathVector U = n.Cross(N).Normalized(), V = N.Cross(U);
      const double angle = 0.3 + 0.6 * w, R2 = 2 + w;
      double off = INFINITY;
      for (const double sense : {1.0, -1.0})
        off = std::min(
            off, (C - (P + (U * std::sin(angle) + V * std::cos(angle)) * (sense * R2))).Norm());
      worstCentre = std::max(worstCentre, off);
    }
    EXPECT_LT(worstCentre, 1e-9);
    if (column.normalToPath)
      EXPECT_LT(worstTilt, 1e-6);
    else
      EXPECT_GT(worstTilt, 1e-2);
  }
  Remove(constraint);
  element.reset();
  for (QelLaw* law : {phi, radius, offset}) factory->Remove(law);
}

/// A rational spine near the centre curve of the waved support moved by `shift`, of uneven knots,
/// run the same way.
QelCurve* RationalSpineNearTheCentre(QelGeoFactory& factory, const QelMathVector& shift) {
  const QelKnotVector knots =
      QelKnotVector::CreateFromFlatKnots(3, std::vector<double>{0, 0, 0, 0, 0.37, 1, 1, 1, 1});
  const std::vector<QelMathPoint> poles = {
      QelMathPoint(9.8, 0.9, 2.5) + shift, QelMathPoint(7, 0.6, 3.5) + shift,
      QelMathPoint(4, -0.2, 0.5) + shift, QelMathPoint(2, -0.6, 2) + shift,
      QelMathPoint(-0.2, -0.9, 1) + shift};
  const std::vector<double> weights = {1, 1.7, 0.6, 1.2, 1};
  return factory.CreateNurbsCurve(knots, true, poles, weights.data());
}

// The same measure on generated inputs: the support and a spine of its own far from the origin,
// the centre curve drawn back on the support, and reference elements made on the surface or on a
// chain of two curves, so that the frame's normal is not the centre curve's tangent, the guide's
// parameter runs at its own rate against w, and the normal's derivative comes through the chain.
TEST_F(CircleProfileTest, OffsetCentreCircleLiesNormalToItsPathAlongAnotherSpine) {
  struct Row {
    QelMathVector shift;
    bool onChain;  // the reference element of the centre chain rather than of the surface
  };
  for (const Row row : {Row{{0, 0, 0}, false}, Row{{3e4, -2e4, 1e4}, false}, Row{{0, 0, 0}, true},
                        Row{{3e4, -2e4, 1e4}, true}}) {
    SCOPED_TRACE(testing::Message()
                 << "far " << (row.shift.Norm() > 0) << ", chain " << row.onChain);
    QelNurbsSurface* support = WavedSupport(factory, row.shift);
    QelChainRef centre = QelMakeForwardChain(
        {factory->CreatePLine(QelSurParam(0.93, 0.62), QelSurParam(0.5, 0.41), support),
         factory->CreatePLine(QelSurParam(0.5, 0.41), QelSurParam(0.08, 0.38), support)},
        config);
    QelCurve* spine = RationalSpineNearTheCentre(*factory, row.shift);
    Sweep sweep(factory, config, std::vector<QelChainRef>{centre},
                QelChainRef::Adopt(CreateCompositeCurve(spine)), 0, -1, 1);
    std::unique_ptr<QelFrFRefElement> element(
        row.onChain ? CreateCcvRefElement(factory, centre.Get(), nullptr, 0, -1, 0, 0, 0)
                    : CreateGeomRefElement(factory, config, support));
    if (!row.onChain) element->SetCcv(centre.Get());
    QelLaw* phi = factory->CreateLinearLaw(0, -0.4, 1, 1.1);
    QelLaw* radius = factory->CreateConstantLaw(0, 1, 0.9);
    QelLaw* offset = factory->CreateLinearLaw(0, 2.5, 1, 1.5);
    QelFrFShapeConstraint* constraint =
        CreateSweepConstraint(element.get(), phi, nullptr, nullptr, nullptr, radius, offset, FrFG1);
    Profile profile(factory, GetVyrSoftwareConfiguration(GetKqfVyrLevel()), sweep.guides,
                    sweep.frame, sweep.coupling, 1, &constraint, 1);
    ASSERT_EQ(profile.GetCase(), QelFrFCircleProfileCx2::kOffsetCentre);
    const auto centreAt = [&](double w, QelMathVector* normal) {
      std::unique_ptr<QelFrFNurbsMultiForm> section = Evaluate(profile, w);
      EXPECT_TRUE(section) << w;
      if (!section) return QelMathPoint(0, 0, 0);
      const QelMathPoint a = At(*section, 0), b = At(*section, 0.3), c = At(*section, 0.65);
      const QelMathPoint m = CircumcentreInSpace(a, b, c);
      EXPECT_NEAR((a - m).Norm(), 0.9, 1e-8);
      if (normal) *normal = (b - a).Cross(c - a).Normalized();
      return m;
    };
    double worstTilt = 0, worstCentre = 0;
    for (int k = 0; k <= 12; ++k) {
      const double w = 0.2 + 0.05 * k, h = 1e-5;
      QelMathVector normal;
      const QelMathPoint C = centreAt(w, &normal);
      const QelMathVector path = (centreAt(w + h, nullptr) - centreAt(w - h, nullptr)).Normalized();
      worstTilt = std::max(worstTilt, normal.Cross(path).Norm());
      // The centre from the support's own normal where the centre curve crosses the frame plane.
      QelMathPlane plane;
      QelMathAxis axis;
      ASSERT_TRUE(sweep.frame->GetPlaneWithAxis(w, plane, axis));
      const QelMathVector N = plane.GetNormal();
      QelFrFCCvParam position;
      sweep.coupling->GetCcvParamsOnAllGuides(w, &position);
      QelMathPoint P;
      centre->EvalPoint(position, P);
      EXPECT_LT(std::fabs((P - plane.GetOrigin()).Dot(N)), 1e-7);
      QelMathVector n;
      support->EvalNormal(centre->GetPCurveWithLimits(position.GetCurveIndex())
                              ->EvalSurParam(position.GetCrvParam()),
                          n);
      const QelMathVector U = n.Cross(N).Normalized(), V = N.Cross(U);
      const double angle = -0.4 + 1.5 * w, R2 = 2.5 - w;
      double off = INFINITY;
      for (const double sense : {1.0, -1.0})
        off = std::min(
            off, (C - (P + (U * std::sin(angle) + V * std::cos(angle)) * (sense * R2))).Norm());
      worstCentre = std::max(worstCentre, off);
    }
    // The comb of a chain holds the support's normal within the fine ratio, not to the bit.
    EXPECT_LT(worstCentre, row.onChain ? 2.5e-6 : 1e-8);
    EXPECT_LT(worstTilt, 1e-6);
    Remove(constraint);
    element.reset();
    for (QelLaw* law : {phi, radius, offset}) factory->Remove(law);
  }
}

/// The reference plane of a circle about an offset path, its laws (radius 1.5, the offset, the
/// angle when given) and the constraint on them, all removed when it ends.
struct OffsetCircleInputs {
  OffsetCircleInputs(QelGeoFactory* owner, QelSoftwareConfiguration* config,
                     const QelMathPlane& reference, double offsetValue,
                     const double* angle = nullptr)
      : factory(owner),
        plane(owner->CreatePlane(reference)),
        element(CreateGeomRefElement(owner, config, plane)),
        radius(owner->CreateConstantLaw(0, 1, 1.5)),
        offset(owner->CreateConstantLaw(0, 1, offsetValue)),
        phi(angle ? owner->CreateConstantLaw(0, 1, *angle) : nullptr),
        constraint(CreateSweepConstraint(element.get(), phi, nullptr, nullptr, nullptr, radius,
                                         offset, FrFG1)) {}
  OffsetCircleInputs(const OffsetCircleInputs&) = delete;
  OffsetCircleInputs& operator=(const OffsetCircleInputs&) = delete;
  ~OffsetCircleInputs() {
    Remove(constraint);
    element.reset();
    for (QelLaw* law : {radius, offset, phi})
      if (law) factory->Remove(law);
    factory->Remove(plane);
  }

  QelGeoFactory* factory;
  QelPlane* plane;
  std::unique_ptr<QelFrFRefElement> element;
  QelLaw *radius, *offset, *phi;
  QelFrFShapeConstraint* constraint;
};

/// The cubic centre curve of x from 0 to 7 in the plane y = 0 that rises to z = 4.2 and comes down
/// to 1.5, of one inner knot.
QelChainRef BentCentre(const QelGeoFactory* factory, QelSoftwareConfiguration* config,
                       double innerKnot) {
  const QelKnotVector knots =
      QelKnotVector::CreateFromFlatKnots(3, std::vector<double>{0, 0, 0, 0, innerKnot, 1, 1, 1, 1});
  const std::vector<QelMathPoint> poles = {QelMathPoint(0, 0, 0), QelMathPoint(0, 0, 3),
                                           QelMathPoint(2, 0, 4.2), QelMathPoint(5, 0, 3.5),
                                           QelMathPoint(7, 0, 1.5)};
  return QelMakeForwardChain({factory->CreateNurbsCurve(knots, false, poles)}, config);
}

// A reference normal along the spine leaves no direction across it: the offset circle has no
// section there, where the former levels put its centre on the curve itself.
TEST_F(CircleProfileTest, OffsetCentreAcrossANormalAlongTheSpineHasNoSection) {
  Sweep sweep(factory, config, {VerticalLine(factory, 4, 7)}, Spine(), 0, -1, 1);
  OffsetCircleInputs inputs(
      factory, config,
      QelMathPlane(QelMathPoint(0, 7, 0), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0)), 2.5);
  for (const int level :
       {static_cast<int>(QelVyrVersionLevel_Sweep_Circle_OffsetCentreTurningNormal),
        QelVyrVersionLevel_Sweep_Circle_OffsetCentreTurningNormal - 1}) {
    Profile profile(factory, GetVyrSoftwareConfiguration(level), sweep.guides, sweep.frame,
                    sweep.coupling, 1, &inputs.constraint, 1);
    ASSERT_EQ(profile.GetCase(), QelFrFCircleProfileCx2::kOffsetCentre);
    std::unique_ptr<QelFrFNurbsMultiForm> section = Evaluate(profile, 0.35);
    if (level >= QelVyrVersionLevel_Sweep_Circle_OffsetCentreTurningNormal) {
      EXPECT_EQ(section, nullptr);
      double poles[18];
      EXPECT_FALSE(profile.EvalControlPoints(0.35, nullptr, 1, poles));
    } else {
      ASSERT_TRUE(section);
      const QelMathPoint m =
          CircumcentreInSpace(At(*section, 0), At(*section, 0.3), At(*section, 0.65));
      EXPECT_LT((m - QelMathPoint(4, 7, 3.5)).Norm(), 1e-9);
    }
  }
}

// A centre curve whose tangent turns from z past the reference plane's normal x between two
// stations: the offset direction across the normal turns over between them and the centre jumps
// across twice the second radius. The station past the crossing has no section, measured from the
// last station that had one, as the station at the crossing itself has none; a station before the
// crossing keeps its own. Below the level every station but the one at the crossing had a section.
TEST_F(CircleProfileTest, OffsetCentreBeyondACrossingOfTheNormalHasNoSection) {
  QelChainRef centre = BentCentre(factory, config, 0.71);
  Sweep sweep(factory, config, std::vector<QelChainRef>{centre}, centre, 0, -1, 1);
  OffsetCircleInputs inputs(
      factory, config,
      QelMathPlane(QelMathPoint(0, 0, 0), QelMathVector(0, 1, 0), QelMathVector(0, 0, 1)), 3);
  // The crossing from the frame's own planes: where x x N turns over along y.
  const auto side = [&](double w) {
    QelMathPlane at;
    QelMathAxis axis;
    EXPECT_TRUE(sweep.frame->GetPlaneWithAxis(w, at, axis));
    return QelMathVector(1, 0, 0).Cross(at.GetNormal()).GetY();
  };
  double before = 0.05, after = 0.95;
  ASSERT_GT(side(before) * -side(after), 0);
  for (int step = 0; step < 60; ++step) {
    const double middle = 0.5 * (before + after);
    (side(middle) * side(before) > 0 ? before : after) = middle;
  }
  const double crossing = before;
  ASSERT_TRUE(crossing > 0.15 && crossing < 0.85) << crossing;
  struct Station {
    double w;
    bool section;  // from the level; below it every one has a section
  };
  const std::vector<Station> stations = {{crossing - 0.1, true},
                                         {crossing + 0.1, false},
                                         {crossing - 0.02, true},
                                         {crossing + 0.02, false},
                                         {crossing - 0.1, true}};
  for (const int level : {static_cast<int>(GetKqfVyrLevel()),
                          QelVyrVersionLevel_Sweep_Circle_OffsetCentreValidBetweenStations - 1}) {
    SCOPED_TRACE(level);
    const bool current = level >= QelVyrVersionLevel_Sweep_Circle_OffsetCentreValidBetweenStations;
    Profile profile(factory, GetVyrSoftwareConfiguration(level), sweep.guides, sweep.frame,
                    sweep.coupling, 1, &inputs.constraint, 1);
    ASSERT_EQ(profile.GetCase(), QelFrFCircleProfileCx2::kOffsetCentre);
    for (const Station& station : stations) {
      EXPECT_EQ(Evaluate(profile, station.w) != nullptr, station.section || !current)
          << station.w - crossing;
    }
    Profile fresh(factory, GetVyrSoftwareConfiguration(level), sweep.guides, sweep.frame,
                  sweep.coupling, 1, &inputs.constraint, 1);
    EXPECT_EQ(Evaluate(fresh, crossing), nullptr);
  }
}

// A planar centre curve whose least radius of curvature, 0.81, lies below the in-plane part of
// the offset, 3 sin 0.4 = 1.17, across a reference plane normal to the curve's plane: the path of
// the centre stops and runs back over an interval of w, found from the exact centres by central
// differences. A station inside it, measured from one before it that held, has no section: the
// path turned back between them. Alone, the same station has one. Below the level both had one.
TEST_F(CircleProfileTest, OffsetCentreWhosePathTurnedBackHasNoSection) {
  QelChainRef centre = BentCentre(factory, config, 0.23);
  Sweep sweep(factory, config, std::vector<QelChainRef>{centre}, centre, 0, -1, 1);
  const double angle = 0.4;
  OffsetCircleInputs inputs(
      factory, config,
      QelMathPlane(QelMathPoint(0, 0, 0), QelMathVector(0, 0, 1), QelMathVector(1, 0, 0)), 3,
      &angle);
  // The exact centre about n = y from the frame's own planes, whose origins run along the curve
  // and whose normals along its tangent, and where its path runs against that tangent.
  const auto frameAt = [&](double w) {
    QelMathPlane at;
    QelMathAxis axis;
    EXPECT_TRUE(sweep.frame->GetPlaneWithAxis(w, at, axis));
    return at;
  };
  const auto exact = [&](double w) {
    const QelMathPlane at = frameAt(w);
    const QelMathVector T = at.GetNormal(), U = QelMathVector(0, 1, 0).Cross(T).Normalized();
    return at.GetOrigin() + (U * std::sin(0.4) + T.Cross(U) * std::cos(0.4)) * 3;
  };
  double first = -1, last = -1;
  for (int k = 1; k < 1000; ++k) {
    const double w = k / 1000.0;
    if ((exact(w + 1e-6) - exact(w - 1e-6)).Dot(frameAt(w).GetNormal()) >= 0) continue;
    if (first < 0) first = w;
    last = w;
  }
  ASSERT_TRUE(first > 0.05 && last - first > 0.02) << first << " " << last;
  const double before = first - 0.05, inside = 0.5 * (first + last);
  for (const int level : {static_cast<int>(GetKqfVyrLevel()),
                          QelVyrVersionLevel_Sweep_Circle_OffsetPathValidBetweenStations - 1}) {
    SCOPED_TRACE(level);
    const bool current = level >= QelVyrVersionLevel_Sweep_Circle_OffsetPathValidBetweenStations;
    Profile profile(factory, GetVyrSoftwareConfiguration(level), sweep.guides, sweep.frame,
                    sweep.coupling, 1, &inputs.constraint, 1);
    ASSERT_EQ(profile.GetCase(), QelFrFCircleProfileCx2::kOffsetCentre);
    EXPECT_NE(Evaluate(profile, before), nullptr);
    EXPECT_EQ(Evaluate(profile, inside) != nullptr, !current);
    Profile fresh(factory, GetVyrSoftwareConfiguration(level), sweep.guides, sweep.frame,
                  sweep.coupling, 1, &inputs.constraint, 1);
    EXPECT_NE(Evaluate(fresh, inside), nullptr);
  }
}

}  // namespace
}  // namespace galvorn
