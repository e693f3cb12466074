#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

#include "galvorn/platform/multiform/multiform.h"
#include "support/geometry_fixture.h"
#include "surface/fillet/sections/curvature_section.h"

namespace galvorn {
namespace {

double CurvatureAt(const QelFrFNurbsMultiForm& section, double t) {
  QelMathPoint p;
  QelMathVector d1, d2;
  section.EvalAtParameter(t, QelCrvEvalCommand::EvalUpToSecondDerivative, &p, &d1, &d2);
  return d1.Cross(d2).Norm() / std::pow(d1.Norm(), 3);
}

/// The ends of a circular arc of radius 3 between two planes at 70 degrees, in a tilted plane
/// away from the origin; the section normals point to the centre.
class CurvatureSectionTest : public GeometryTest {
 protected:
  CurvatureSectionTest() {
    const QelMathVector x = QelMathVector(0.8, 0.1, -0.3).Normalized();
    const QelMathVector y = x.Cross(QelMathVector(0.2, 1, 0.4)).Normalized();
    const double half = (180.0 - 70.0) / 2 * std::numbers::pi / 180;
    p1 = centre + radius * (std::cos(std::numbers::pi / 2 + half) * x +
                            std::sin(std::numbers::pi / 2 + half) * y);
    p2 = centre + radius * (std::cos(std::numbers::pi / 2 - half) * x +
                            std::sin(std::numbers::pi / 2 - half) * y);
    m1 = (centre - p1).Normalized(), m2 = (centre - p2).Normalized();
  }
  const QelMathPoint centre{31, -12, 17};
  const double radius = 3;
  QelMathPoint p1, p2;
  QelMathVector m1, m2;
};

TEST_F(CurvatureSectionTest, SymmetricSectionsPeakInTheMiddle) {
  struct Case {
    bool g3;
    int degree;
    double peak;
  };
  for (const Case& c : {Case{false, 5, 1.5}, Case{true, 7, 1.875}}) {
    QelFrFFSCurvatureSection builder(factory);
    if (c.g3) {
      builder.SetG3Data(p1, p2, m1, m2, 0, 0, 0, 0, true);
    } else {
      builder.SetG2Data(p1, p2, m1, m2, 0, 0);
    }
    ASSERT_EQ(builder.Solve(), 1) << c.degree;
    EXPECT_NEAR(builder.GetStartLeg(), builder.GetEndLeg(), 1e-9);
    QelFrFNurbsMultiForm* raw = nullptr;
    builder.CreateMultiForm(config, raw);
    const std::unique_ptr<QelFrFNurbsMultiForm> section(raw);
    ASSERT_TRUE(section);
    EXPECT_EQ(section->GetDegree(), c.degree);
    EXPECT_LT(section->EvalPoint(0).DistanceTo(p1), 1e-12);
    EXPECT_LT(section->EvalPoint(1).DistanceTo(p2), 1e-12);
    EXPECT_NEAR(CurvatureAt(*section, 0), 0, 1e-9);
    EXPECT_NEAR(CurvatureAt(*section, 1), 0, 1e-9);
    double largest = 0, where = 0;
    for (int i = 0; i <= 2000; ++i) {
      const double k = CurvatureAt(*section, i / 2000.0);
      if (k > largest) largest = k, where = i / 2000.0;
    }
    EXPECT_NEAR(largest, c.peak / radius, 1e-5 * c.peak / radius) << c.degree;
    EXPECT_NEAR(CurvatureAt(*section, 0.5), c.peak / radius, 1e-5 * c.peak / radius);
    EXPECT_NEAR(where, 0.5, 1e-3);
    // The end tangents stay in the planes: orthogonal to the normals given.
    QelMathPoint p;
    QelMathVector d1;
    section->EvalAtParameter(0, QelCrvEvalCommand::EvalUpToFirstDerivative, &p, &d1);
    EXPECT_NEAR(d1.Normalized().Dot(m1), 0, 1e-9);
  }
}

TEST_F(CurvatureSectionTest, EndCurvaturesAreMetAndBadSetupsFail) {
  QelFrFFSCurvatureSection builder(factory);
  builder.SetG2Data(p1, p2, m1, m2, 0.05, 0.11);
  ASSERT_EQ(builder.Solve(), 1);
  QelFrFNurbsMultiForm* raw = nullptr;
  builder.CreateMultiForm(config, raw);
  const std::unique_ptr<QelFrFNurbsMultiForm> section(raw);
  ASSERT_TRUE(section);
  EXPECT_NEAR(CurvatureAt(*section, 0), 0.05, 1e-9);
  EXPECT_NEAR(CurvatureAt(*section, 1), 0.11, 1e-9);

  // Coincident ends, normals along the chord, tangents along the chord, no factory.
  QelFrFFSCurvatureSection bad(factory);
  bad.SetG2Data(p1, p1, m1, m2, 0, 0);
  EXPECT_EQ(bad.Solve(), 0);
  const QelMathVector chord = (p2 - p1).Normalized();
  bad.SetG2Data(p1, p2, chord, -chord, 0, 0);
  EXPECT_EQ(bad.Solve(), 0);
  const QelMathVector across = chord.AnyOrthogonal();
  bad.SetG3Data(p1, p2, across, across, 0, 0, 0, 0, true);
  EXPECT_EQ(bad.Solve(), 0);
  raw = nullptr;
  bad.CreateMultiForm(config, raw);
  EXPECT_EQ(raw, nullptr);
  QelFrFFSCurvatureSection orphan(nullptr);
  orphan.SetG2Data(p1, p2, m1, m2, 0, 0);
  EXPECT_EQ(orphan.Solve(), 0);
}

TEST_F(CurvatureSectionTest, NoHalfOpeningGivesNoSection) {
  // End normals mirrored about the chord give a half opening at the rounding level for some sign
  // choices; on an axis-aligned chord with normals of exact components (0.6, 0.8) it is exactly 0.
  // None may hand out a section that is not finite.
  struct Frame {
    QelMathPoint from, to;
    QelMathVector chord, across;
    double cosine, sine;
  };
  const QelMathVector chord = (p2 - p1).Normalized();
  const Frame frames[] = {
      {p1, p2, chord, chord.AnyOrthogonal(), std::cos(0.3), std::sin(0.3)},
      {p1, p2, chord, chord.AnyOrthogonal(), std::cos(0.9), std::sin(0.9)},
      {QelMathPoint(0, 0, 0), QelMathPoint(10, 0, 0), QelMathVector(1, 0, 0),
       QelMathVector(0, 1, 0), 0.6, 0.8},
  };
  for (const Frame& f : frames) {
    for (double sign1 : {-1.0, 1.0}) {
      for (double sign2 : {-1.0, 1.0}) {
        for (bool g3 : {false, true}) {
          const QelMathVector n1 = sign1 * f.cosine * f.chord + f.sine * f.across;
          const QelMathVector n2 = sign2 * f.cosine * f.chord - f.sine * f.across;
          QelFrFFSCurvatureSection builder(factory);
          if (g3) {
            builder.SetG3Data(f.from, f.to, n1, n2, 0.1, 0.2, 0, 0, true);
          } else {
            builder.SetG2Data(f.from, f.to, n1, n2, 0.1, 0.2);
          }
          const int solved = builder.Solve();
          QelFrFNurbsMultiForm* raw = nullptr;
          builder.CreateMultiForm(config, raw);
          const std::unique_ptr<QelFrFNurbsMultiForm> section(raw);
          EXPECT_EQ(solved == 1, section != nullptr);
          if (!section) continue;
          for (int i = 1; i <= section->GetNumberOfCPs(); ++i) {
            const QelMathPoint pole = section->GetOneControlPoint(i);
            EXPECT_TRUE(std::isfinite(pole[0]) && std::isfinite(pole[1]) && std::isfinite(pole[2]));
          }
        }
      }
    }
  }
}

TEST_F(CurvatureSectionTest, AWarmG3SolveStartsFromTheLastSolvedSection) {
  QelFrFFSCurvatureSection builder(factory);
  // A first G3 setup that is not flagged cold still starts cold: nothing was solved yet.
  builder.SetG3Data(p1, p2, m1, m2, 0.02, 0.04, 0.001, -0.002, false);
  ASSERT_EQ(builder.Solve(), 1);
  const double a = builder.GetStartLeg();
  builder.SetG3Data(p1, p2, m1, m2, 0.02, 0.04, 0.001, -0.002, false);
  ASSERT_EQ(builder.Solve(), 1);
  EXPECT_NEAR(builder.GetStartLeg(), a, 1e-6);
}

TEST_F(CurvatureSectionTest, AContinuationStageThatIsSlowToSettleStillLeadsToTheSolve) {
  // Unequal end normals and curvatures of opposite signs: one intermediate stage of the cold G3
  // start runs out of iterations, and the next stages still reach the section.
  const QelMathVector e = (p2 - p1).Normalized(), up = (m1 + m2).Normalized();
  struct Case {
    double a1, a2, k1, k2, dk1, dk2;
  };
  for (const Case& c : {Case{0.901422, 0.381146, -0.279019, 0.580753, -0.286716, 0.0158112},
                        Case{0.955402, 0.39162, -0.283505, 0.341953, -0.18913, -0.254636}}) {
    const QelMathVector n1 = std::cos(c.a1) * e + std::sin(c.a1) * up;
    const QelMathVector n2 = -std::cos(c.a2) * e + std::sin(c.a2) * up;
    QelFrFFSCurvatureSection builder(factory);
    builder.SetG3Data(p1, p2, n1, n2, c.k1, c.k2, c.dk1, c.dk2, true);
    ASSERT_EQ(builder.Solve(), 1) << c.a1;
    QelFrFNurbsMultiForm* raw = nullptr;
    builder.CreateMultiForm(config, raw);
    const std::unique_ptr<QelFrFNurbsMultiForm> section(raw);
    ASSERT_TRUE(section);
    // The end data hold by construction: end points and curvatures.
    EXPECT_LT(section->EvalPoint(0).DistanceTo(p1), 1e-12);
    EXPECT_LT(section->EvalPoint(1).DistanceTo(p2), 1e-12);
    EXPECT_NEAR(CurvatureAt(*section, 0), std::fabs(c.k1), 1e-9);
    EXPECT_NEAR(CurvatureAt(*section, 1), std::fabs(c.k2), 1e-9);
  }
}

}  // namespace
}  // namespace galvorn
