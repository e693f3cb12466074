// The segment, interpolation, conic and blend profiles of a sweep, on many generated sets of
// straight guides about a straight spine far from the origin. The profile plane at w is normal to
// the spine, so the guide points there are the crossings of the guide lines with it, computed here:
// the segment profile runs straight between two of them, the interpolation profile through all of
// them, from the first to the last, the conic profile through five rulings of a cone is the
// cone's section, and the blend profile between two planes leaves each along it. The program runs
// in every build, the sanitised one included.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/sweep/input/implicit_profile_factories.h"
#include "galvorn/sweep/input/shape_constraint.h"
#include "galvorn/sweep/interfaces/profile.h"
#include "galvorn/sweep/shape/shape_factories.h"
#include "galvorn/sweep/shape/sweep_shape_base.h"
#include "support/geometry_fixture.h"
#include "support/random.h"
#include "sweep/input/implicit_sweep_setup.h"

namespace galvorn {
namespace {

constexpr double kProfilePositions[] = {0.0, 0.13, 0.5, 0.77, 1.0};

/// Guides about a straight spine, and where each crosses the plane normal to the spine at w.
struct LeaningGuides {
  QelMathPoint origin;
  QelMathVector spineAlong;
  double length;
  std::vector<QelMathPoint> starts;
  std::vector<QelMathVector> alongs;

  QelMathPoint At(int g, double w) const {
    const QelMathPoint spinePoint = origin + spineAlong * (length * w);
    return starts[g] +
           alongs[g] * ((spinePoint - starts[g]).Dot(spineAlong) / alongs[g].Dot(spineAlong));
  }
};

/// `count` guides at angles around the spine at least 70 degrees apart, leaning a little.
LeaningGuides MakeGuides(test::Random& random, int count) {
  LeaningGuides guides;
  const QelMathAxis axis = random.Axis(200);
  guides.origin = axis.GetOrigin();
  guides.spineAlong = axis.GetThirdDirection();
  guides.length = random.Real(40, 80);
  double angle = random.Real(0, 1);
  for (int g = 0; g < count; ++g) {
    angle += random.Real(1.25, 2.0);
    const double radius = random.Real(4, 10);
    const QelMathVector out = axis.GetFirstDirection() * (radius * std::cos(angle)) +
                              axis.GetSecondDirection() * (radius * std::sin(angle));
    const QelMathVector lean = random.Vector(3);
    guides.starts.push_back(guides.origin + out - guides.spineAlong * 2);
    guides.alongs.push_back(guides.spineAlong * (guides.length + 4) + lean -
                            guides.spineAlong * lean.Dot(guides.spineAlong));
  }
  return guides;
}

class GeneratedProfilesTest : public GeometryTest {
 protected:
  /// The whole shape of the profile at w, as one arc sampled densely.
  static std::vector<QelMathPoint> WholeSectionAt(QelFrFSweepShape& shape, double w) {
    std::unique_ptr<QelFrFNurbsMultiForm*[]> arcs(shape.EvalArcs(w));
    std::unique_ptr<QelFrFNurbsMultiForm> arc(arcs[0]);
    std::vector<QelMathPoint> points;
    if (!arc) return points;
    const QelKnotVector& knots = *arc->GetKnotVector();
    for (int k = 0; k <= 400; ++k) {
      points.push_back(arc->EvalPoint(knots.GetFirstKnot() +
                                      k / 400.0 * (knots.GetLastKnot() - knots.GetFirstKnot())));
    }
    return points;
  }
};

TEST_F(GeneratedProfilesTest, ASegmentProfileRunsStraightBetweenItsTwoGuides) {
  using implicit_setup::Sweep;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::Random random(seed);
    const LeaningGuides guides = MakeGuides(random, 2);
    std::vector<QelCurve*> lines;
    for (int g = 0; g < 2; ++g)
      lines.push_back(factory->CreateLine(guides.starts[g], guides.starts[g] + guides.alongs[g]));
    Sweep sweep(
        factory, config, lines,
        factory->CreateLine(guides.origin, guides.origin + guides.spineAlong * guides.length));
    QelFrFImplicitProfile* profile = CreateSegmentProfile(factory, config, sweep.guides,
                                                          sweep.frame, sweep.coupling, nullptr, 0);
    ASSERT_NE(profile, nullptr);
    QelFrFSweepShape* shape =
        CreateCanonicProfileShape(factory, config, 1, sweep.guides, profile, sweep.frame,
                                  sweep.coupling, nullptr, 0, nullptr);
    ASSERT_NE(shape, nullptr);
    for (const double w : kProfilePositions) {
      const std::vector<QelMathPoint> section = WholeSectionAt(*shape, w);
      ASSERT_FALSE(section.empty()) << "w " << w;
      const QelMathPoint a = guides.At(0, w), b = guides.At(1, w);
      EXPECT_LT(section.front().DistanceTo(a), 1e-9 * 200) << "w " << w;
      EXPECT_LT(section.back().DistanceTo(b), 1e-9 * 200) << "w " << w;
      const QelMathVector chord = (b - a) * (1 / a.DistanceTo(b));
      double off = 0;
      for (const QelMathPoint& p : section) off = std::max(off, (p - a).Cross(chord).Norm());
      EXPECT_LT(off, 1e-9 * 200) << "w " << w;
    }
    Remove(shape);
    Remove(profile);
  }
}

TEST_F(GeneratedProfilesTest, AnInterpolationProfileRunsThroughEveryGuideInTurn) {
  using implicit_setup::Sweep;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::Random random(seed);
    const int count = random.Integer(3, 4);
    const LeaningGuides guides = MakeGuides(random, count);
    std::vector<QelCurve*> lines;
    for (int g = 0; g < count; ++g)
      lines.push_back(factory->CreateLine(guides.starts[g], guides.starts[g] + guides.alongs[g]));
    Sweep sweep(
        factory, config, lines,
        factory->CreateLine(guides.origin, guides.origin + guides.spineAlong * guides.length));
    QelFrFImplicitProfile* profile = CreateInterpolProfile(
        factory, config, sweep.guides, sweep.frame, sweep.coupling, 0, nullptr, 0);
    ASSERT_NE(profile, nullptr);
    QelFrFSweepShape* shape =
        CreateCanonicProfileShape(factory, config, 1, sweep.guides, profile, sweep.frame,
                                  sweep.coupling, nullptr, 0, nullptr);
    ASSERT_NE(shape, nullptr);
    for (const double w : kProfilePositions) {
      const std::vector<QelMathPoint> section = WholeSectionAt(*shape, w);
      ASSERT_FALSE(section.empty()) << "w " << w;
      EXPECT_LT(section.front().DistanceTo(guides.At(0, w)), 1e-9 * 200) << "w " << w;
      EXPECT_LT(section.back().DistanceTo(guides.At(count - 1, w)), 1e-9 * 200) << "w " << w;
      // Through the inner guides in their order, within the spacing of the samples; and in the
      // plane of the section.
      double spacing = 0;
      for (std::size_t k = 1; k < section.size(); ++k)
        spacing = std::max(spacing, section[k].DistanceTo(section[k - 1]));
      std::size_t previous = 0;
      for (int g = 1; g + 1 < count; ++g) {
        const QelMathPoint target = guides.At(g, w);
        std::size_t nearest = 0;
        for (std::size_t k = 0; k < section.size(); ++k) {
          if (section[k].DistanceTo(target) < section[nearest].DistanceTo(target)) nearest = k;
        }
        EXPECT_LT(section[nearest].DistanceTo(target), spacing) << "w " << w << " guide " << g;
        EXPECT_GT(nearest, previous) << "w " << w << " guide " << g;
        previous = nearest;
      }
      const QelMathPoint planePoint = guides.origin + guides.spineAlong * (guides.length * w);
      double off = 0;
      for (const QelMathPoint& p : section)
        off = std::max(off, std::abs((p - planePoint).Dot(guides.spineAlong)));
      EXPECT_LT(off, 1e-9 * 200) << "w " << w;
    }
    Remove(shape);
    Remove(profile);
  }
}

// The conic profile through five guides: the rulings of an elliptic cone x^2 / A^2 + y^2 / B^2 =
// c^2, c = 1 + z / D, in a frame far from the origin, with the spine on its axis from z = 0 to 50,
// so that the profile plane of w is z = 50 w. Five points of the section fix it: the profile is
// that ellipse.
TEST_F(GeneratedProfilesTest, AConicProfileThroughFiveRulingsOfAConeIsItsSection) {
  using implicit_setup::Sweep;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::Random random(seed);
    const QelMathAxis axis = random.Axis(200);
    const double a = random.Real(1.5, 4), b = random.Real(0.8, 2), d = random.Real(60, 200);
    const auto place = [&](double x, double y, double z) {
      return axis.GetOrigin() + axis.GetFirstDirection() * x + axis.GetSecondDirection() * y +
             axis.GetThirdDirection() * z;
    };
    std::vector<QelCurve*> rulings;
    std::vector<double> angles;
    double angle = random.Real(0, 0.5);
    for (int g = 0; g < 5; ++g) {
      angles.push_back(angle);
      const double c = 1 + 50 / d;
      rulings.push_back(
          factory->CreateLine(place(a * std::cos(angle), b * std::sin(angle), 0),
                              place(c * a * std::cos(angle), c * b * std::sin(angle), 50)));
      angle += random.Real(0.4, 0.9);
    }
    Sweep sweep(factory, config, rulings, factory->CreateLine(place(0, 0, 0), place(0, 0, 50)));
    QelFrFImplicitProfile* profile = CreateConicProfile(factory, config, sweep.guides, sweep.frame,
                                                        sweep.coupling, 0, nullptr, 0);
    ASSERT_NE(profile, nullptr);
    QelFrFSweepShape* shape =
        CreateCanonicProfileShape(factory, config, 1, sweep.guides, profile, sweep.frame,
                                  sweep.coupling, nullptr, 0, nullptr);
    ASSERT_NE(shape, nullptr);
    for (const double w : kProfilePositions) {
      const std::vector<QelMathPoint> section = WholeSectionAt(*shape, w);
      ASSERT_FALSE(section.empty()) << "w " << w;
      const double c = 1 + 50 * w / d;
      double offConic = 0, offPlane = 0;
      for (const QelMathPoint& p : section) {
        const QelMathVector local = p - axis.GetOrigin();
        const double x = local.Dot(axis.GetFirstDirection()) / (a * c);
        const double y = local.Dot(axis.GetSecondDirection()) / (b * c);
        offConic = std::max(offConic, std::abs(x * x + y * y - 1));
        offPlane = std::max(offPlane, std::abs(local.Dot(axis.GetThirdDirection()) - 50 * w));
      }
      EXPECT_LT(offConic, 1e-8) << "w " << w;
      // From the first ruling to the last.
      const QelMathPoint first =
          place(c * a * std::cos(angles.front()), c * b * std::sin(angles.front()), 50 * w);
      const QelMathPoint last =
          place(c * a * std::cos(angles.back()), c * b * std::sin(angles.back()), 50 * w);
      EXPECT_LT(section.front().DistanceTo(first), 1e-9 * 200) << "w " << w;
      EXPECT_LT(section.back().DistanceTo(last), 1e-9 * 200) << "w " << w;
      EXPECT_LT(offPlane, 1e-9 * 200) << "w " << w;
    }
    Remove(shape);
    Remove(profile);
  }
}

// The blend profile between two planes that meet along a line at 40 to 140 degrees, far from the
// origin: guides are p-lines on each plane parallel to the line, and the spine runs along it, so
// that the profile plane at w is normal to the line. A G1 or G2 section runs from the first guide's
// crossing to the second's and leaves each plane along it; a G2 one starts and ends straight, as
// the planes are.
TEST_F(GeneratedProfilesTest, ABlendProfileBetweenTwoPlanesLeavesEachAlongIt) {
  using implicit_setup::Sweep;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::Random random(seed);
    const QelMathAxis axis = random.Axis(200);
    const QelMathPoint origin = axis.GetOrigin();
    const QelMathVector along = axis.GetThirdDirection();
    const double opening = random.Real(40, 140) * 3.141592653589793 / 180;
    const QelMathVector across[2] = {axis.GetFirstDirection(),
                                     axis.GetFirstDirection() * std::cos(opening) +
                                         axis.GetSecondDirection() * std::sin(opening)};
    const double length = random.Real(30, 80);
    const double reach[2] = {random.Real(3, 10), random.Real(3, 10)};
    QelPlane* planes[2];
    std::vector<QelCurve*> guides;
    for (int side = 0; side < 2; ++side) {
      planes[side] = factory->CreatePlane(QelMathPlane(origin, along, across[side]));
      guides.push_back(factory->CreatePLine(QelSurParam(0, reach[side]),
                                            QelSurParam(length, reach[side]), planes[side]));
    }
    Sweep sweep(factory, config, guides,
                factory->CreateLine(origin + (across[0] + across[1]) * 2,
                                    origin + (across[0] + across[1]) * 2 + along * length));
    const FrFContinuityMode continuity = seed % 2 ? FrFG1 : FrFG2;
    std::vector<QelLaw*> laws;
    const auto constant = [&](double value) {
      laws.push_back(factory->CreateConstantLaw(0, 1, value));
      return laws.back();
    };
    QelFrFShapeConstraint* constraints[2];
    for (int side = 0; side < 2; ++side) {
      constraints[side] =
          CreateShapeConstraint(planes[side], constant(side == 0 ? 3.141592653589793 : 0),
                                constant(0), nullptr, constant(1), constant(0), continuity, 1, 1);
    }
    QelFrFImplicitProfile* profile = CreateBlendProfile(factory, config, sweep.guides, sweep.frame,
                                                        sweep.coupling, 0, constraints, 2);
    ASSERT_NE(profile, nullptr);
    QelFrFSweepShape* shape =
        CreateCanonicProfileShape(factory, config, 1, sweep.guides, profile, sweep.frame,
                                  sweep.coupling, nullptr, 0, nullptr);
    ASSERT_NE(shape, nullptr);
    for (const double w : kProfilePositions) {
      SCOPED_TRACE(testing::Message() << "w " << w);
      std::unique_ptr<QelFrFNurbsMultiForm*[]> arcs(shape->EvalArcs(w));
      std::unique_ptr<QelFrFNurbsMultiForm> arc(arcs[0]);
      ASSERT_NE(arc, nullptr);
      const QelKnotVector& knots = *arc->GetKnotVector();
      for (int side = 0; side < 2; ++side) {
        const double t = side == 0 ? knots.GetFirstKnot() : knots.GetLastKnot();
        QelMathPoint point;
        QelMathVector d1, d2;
        arc->EvalAtParameter(t, QelCrvEvalCommand::EvalUpToSecondDerivative, &point, &d1, &d2);
        const QelMathPoint guide = origin + along * (length * w) + across[side] * reach[side];
        EXPECT_LT(point.DistanceTo(guide), 1e-9 * 200) << "side " << side;
        const QelMathVector normal = along.Cross(across[side]);
        EXPECT_LT(std::abs(d1.Dot(normal)), 1e-9 * d1.Norm()) << "side " << side;
        if (continuity == FrFG2) {
          const double speed = d1.Norm();
          EXPECT_LT(d1.Cross(d2).Norm() / (speed * speed * speed), 1e-9) << "side " << side;
        }
      }
    }
    Remove(shape);
    Remove(profile);
    for (QelFrFShapeConstraint*& constraint : constraints) Remove(constraint);
    for (QelLaw* law : laws) factory->Remove(law);
  }
}

}  // namespace
}  // namespace galvorn
