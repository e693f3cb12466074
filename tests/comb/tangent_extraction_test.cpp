#include "galvorn/comb/tangent_extraction.h"

#include <cmath>
#include <functional>
#include <memory>

#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/multiform/multiform.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

// A quarter circle of radius 50 at height 3 on the cylinder about z, run with its arc length.
class QuarterCircle : public GeometryTest {
 protected:
  QuarterCircle() {
    const QelMathAxis axis(QelMathPoint(0, 0, 0), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0),
                           QelMathVector(0, 0, 1));
    cylinder = factory->CreateCylinder(axis, 50.0, -5.0, 30.0, 0.0, 2.0);
    arc = factory->CreatePLine(QelSurParam(0.0, 3.0), QelSurParam(length, 3.0), cylinder);
  }

  QelMathPoint OnArc(double t) const {
    const double phi = t / 50.0;
    return QelMathPoint(50 * std::cos(phi), 50 * std::sin(phi), 3.0);
  }
  // The largest distance of the strip's width vector from `expected` over the arc.
  template <class Expected>
  double WidthError(const QelFrFNurbsMultiForm& strip, Expected expected) const {
    double worst = 0.0;
    for (int k = 0; k <= 50; ++k) {
      const double t = length * k / 50.0;
      const QelMathVector width = strip.EvalPoint(t, 2) - strip.EvalPoint(t, 1);
      worst = std::max(worst, (width - expected(t)).Norm());
      worst = std::max(worst, (strip.EvalPoint(t, 1) - OnArc(t)).Norm() / 10);
    }
    return worst;
  }

  const double length = 25.0 * QelPI;
  QelCylinder* cylinder = nullptr;
  QelPLine* arc = nullptr;
  QelCrvLimits limits{0.0, 25.0 * QelPI};
};

const QelMathVector kAxis(0, 0, 1);

TEST_F(QuarterCircle, TargetsOfEachModeHaveTheLengthRule) {
  const QelMathVector up(0, 0, 1), higher(0, 0, 3), slanted(1, 0, 1);
  const QelMathDirection side(QelMathVector(0, 0, 1));
  const auto radial = [this](double t) {
    return QelMathVector(OnArc(t).GetX(), OnArc(t).GetY(), 0) * (1.0 / 50.0);
  };
  const auto tangent = [this](double t) {
    return QelMathVector(-std::sin(t / 50.0), std::cos(t / 50.0), 0);
  };
  struct Case {
    const char* name;
    std::unique_ptr<QelFrFExtractTangentMultiForm> extraction;
    std::function<QelMathVector(double)> expected;
  };
  Case cases[] = {
      {"both vectors along the axis",
       std::make_unique<QelFrFExtractTangentMultiForm>(config, arc, &limits, 1, 1e-3, &up, &higher,
                                                       nullptr),
       [](double) { return kAxis * 10.0; }},
      {"one slanted vector, projected",
       std::make_unique<QelFrFExtractTangentMultiForm>(config, arc, &limits, 1, 1e-3, &slanted,
                                                       nullptr, nullptr),
       [&](double t) {
         const QelMathVector projected = slanted - radial(t) * slanted.Dot(radial(t));
         return projected.Normalized() * 10.0;
       }},
      {"normal to the curve, up",
       std::make_unique<QelFrFExtractTangentMultiForm>(config, arc, &limits, 1, 1e-3, &side),
       [](double) { return kAxis * 10.0; }},
      {"reversed second iso direction",
       std::make_unique<QelFrFExtractTangentMultiForm>(config, arc, &limits, 1, 1e-3, -2),
       [](double) { return kAxis * -10.0; }},
      {"first iso direction",
       std::make_unique<QelFrFExtractTangentMultiForm>(config, arc, &limits, 1, 1e-3, 1),
       [&](double t) { return tangent(t) * 10.0; }},
  };
  for (Case& c : cases) {
    c.extraction->Run();
    std::unique_ptr<QelFrFNurbsMultiForm> strip(c.extraction->GetTangentMultiForm());
    ASSERT_NE(strip, nullptr) << c.name;
    EXPECT_EQ(strip->GetNumberOfForms(), 2) << c.name;
    EXPECT_LT(WidthError(*strip, c.expected), 5e-3) << c.name;
  }
}

TEST_F(QuarterCircle, ImposedNormsSetTheWidthAtBothEnds) {
  const QelMathVector low(0, 0, 2), high(0, 0, 5);
  QelFrFExtractTangentMultiForm extraction(config, arc, &limits, 1, 1e-3, &low, &high, nullptr);
  extraction.ComputeLawOfNorms(0);
  extraction.ImposeNormValues();
  extraction.Run();
  std::unique_ptr<QelFrFNurbsMultiForm> strip(extraction.GetTangentMultiForm());
  ASSERT_NE(strip, nullptr);
  // from the reference 2 at the start to 5 at the end, linearly in the parameter
  EXPECT_LT(WidthError(*strip, [&](double t) { return kAxis * (2.0 + 3.0 * t / length); }), 5e-3);
}

TEST_F(QuarterCircle, LawOfNormsWithoutReferenceKeepsItsScale) {
  // A single vector and a fixed target: no reference norm from the constructor, and no minimal
  // norm to scale to.
  const QelMathVector up(0, 0, 1);
  QelLaw* norms = factory->CreateConstantLaw(0.0, 1.0, 3.0);
  QelFrFExtractTangentMultiForm extraction(config, arc, &limits, 1, 1e-3, &up, nullptr, &up);
  extraction.ImposeLawOfNorms(norms, 0.0, 1.0);
  extraction.Run();
  std::unique_ptr<QelFrFNurbsMultiForm> strip(extraction.GetTangentMultiForm());
  ASSERT_NE(strip, nullptr);
  EXPECT_LT(WidthError(*strip, [](double) { return kAxis * 30.0; }), 5e-3);
}

TEST_F(QuarterCircle, ReversedOrientationReversesTheStrip) {
  const QelMathVector up(0, 0, 1);
  QelFrFExtractTangentMultiForm extraction(config, arc, &limits, -1, 1e-3, &up, nullptr, nullptr);
  extraction.Run();
  std::unique_ptr<QelFrFNurbsMultiForm> strip(extraction.GetTangentMultiForm());
  ASSERT_NE(strip, nullptr);
  const double start = strip->GetKnotVector()->GetFirstKnot();
  const double end = strip->GetKnotVector()->GetLastKnot();
  EXPECT_LT((strip->EvalPoint(start, 1) - OnArc(length)).Norm(), 1e-3);
  EXPECT_LT((strip->EvalPoint(end, 1) - OnArc(0.0)).Norm(), 1e-3);
}

TEST_F(QuarterCircle, DegenerateBoundaryGivesTheTwoPointStrip) {
  const QelMathVector up(0, 0, 1);
  const QelCrvLimits point(10.0, 10.0);
  QelFrFExtractTangentMultiForm extraction(config, arc, &point, 1, 1e-3, &up, nullptr, nullptr);
  extraction.Run();
  std::unique_ptr<QelFrFNurbsMultiForm> strip(extraction.GetTangentMultiForm());
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(strip->GetDegree(), 1);
  EXPECT_EQ(strip->GetNumberOfCPsByForm(), 2);
  const QelMathVector width = strip->GetOneControlPoint(2, 2) - strip->GetOneControlPoint(2, 1);
  EXPECT_LT((width - kAxis * 10.0).Norm(), 1e-12);
  EXPECT_LT((strip->GetOneControlPoint(1, 1) - OnArc(10.0)).Norm(), 1e-9);
}

TEST_F(QuarterCircle, DegenerateBoundaryWithLawOfNormsSpreadsOverTheLawRange) {
  const QelMathVector up(0, 0, 1);
  const QelCrvLimits point(0.0, 0.0);
  QelLaw* norms = factory->CreateLinearLaw(0.0, 1.0, 10.0, 3.0);
  // with the imposed vectors, and with a fixed target whose law is read at the parameter itself
  for (const QelMathVector* fixed : {static_cast<const QelMathVector*>(nullptr), &up}) {
    SCOPED_TRACE(fixed ? "fixed" : "imposed");
    QelFrFExtractTangentMultiForm extraction(config, arc, &point, 1, 1e-3, &up, &up, fixed);
    extraction.ImposeLawOfNorms(norms, 0.0, 10.0);
    extraction.Run();
    EXPECT_EQ(extraction.IsTriangularModeOn(), 1);
    std::unique_ptr<QelFrFNurbsMultiForm> strip(extraction.GetTangentMultiForm());
    ASSERT_NE(strip, nullptr);
    EXPECT_NEAR(strip->GetKnotVector()->GetFirstKnot(), 0.0, 1e-12);
    EXPECT_NEAR(strip->GetKnotVector()->GetLastKnot(), 10.0, 1e-12);
    for (const double w : {0.0, 4.0, 10.0}) {
      // the strip reached by the plain parameter: the curve at w and the law's norm, scaled to the
      // reference norm 1 at its start
      const QelMathVector width = strip->EvalPoint(w, 2) - strip->EvalPoint(w, 1);
      EXPECT_LT((width - kAxis * (1.0 + 0.2 * w)).Norm(), 5e-3) << w;
      EXPECT_LT((strip->EvalPoint(w, 1) - OnArc(w)).Norm(), 1e-3) << w;
    }
  }
}

TEST_F(QuarterCircle, NullImposedVectorsCannotBeNormed) {
  const QelMathVector zero(0, 0, 0);
  QelFrFExtractTangentMultiForm extraction(config, arc, &limits, 1, 1e-3, &zero, &zero, nullptr);
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x2000a, [&] { extraction.ComputeLawOfNorms(0); }));
}

}  // namespace
}  // namespace galvorn
