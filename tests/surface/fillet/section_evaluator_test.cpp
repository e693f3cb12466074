/*
 * Evaluates single cross sections of sample fillets and compares them with geometry known
 * beforehand: points and normals of the supports, the fillet's radius, or the curvature at
 * mid-section. The fixture looks a sample up by name and builds an evaluator from its supports,
 * limits and spine direction. Eval then gives the contact parameters on the two supports and a
 * section curve that the caller must delete. The samples live in the fixture, so a sample pointer
 * is good until the next lookup. The last test covers refused input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/surface/fillet/section_evaluator.h"
#include "support/fillets.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

class SectionEvaluatorTest : public GeometryTest {
 protected:
  // Returns a pointer into `samples`, which is refilled on each call, so a pointer from an earlier
  // call must not be used after the next one. An unknown name gives null.
  const sample_fillets::Sample* Find(const char* name) {
    samples = sample_fillets::AllFillets(*factory);
    for (const sample_fillets::Sample& sample : samples) {
      if (sample.name == name) return &sample;
    }
    return nullptr;
  }

  // Orientation -1 swaps the two supports as well as being passed on, so param1 from Eval lies on
  // support 1 of the fillet and param2 on support 0. Fit degree matters to the tests with
  // continuity 1.
  std::unique_ptr<QelFrFFSFilletEvaluator> Evaluator(const QelFilletSurface& fillet, int continuity,
                                                     int sectionMode, int orientation = 1,
                                                     int fitDegree = 1) {
    auto* support0 = dynamic_cast<QelSurface*>(fillet.GetSupport(0));
    auto* support1 = dynamic_cast<QelSurface*>(fillet.GetSupport(1));
    QelSurface* first = orientation == 1 ? support0 : support1;
    QelSurface* second = orientation == 1 ? support1 : support0;
    const QelIsoParameter iso =
        fillet.GetSpineDirection() == 1 ? QelIsoParameterV : QelIsoParameterU;
    // The radius is fixed at 3.0, so expected curvatures are multiples of 1 / 3. The 0 before
    // fitDegree is the argument that the tube test sets to 1.
    return std::make_unique<QelFrFFSFilletEvaluator>(
        factory, config, const_cast<QelFilletSurface*>(&fillet), fillet.GetLimits(), first, second,
        1, continuity, continuity, sectionMode, 3.0, 0, 1.0, 0, fitDegree, iso, orientation);
  }

  std::vector<sample_fillets::Sample> samples;
};

// Uses |d1 x d2| / |d1|^3, which does not depend on the speed of the parameter but needs a nonzero
// first derivative. On a circle of radius 3 run at speed 3, both derivatives have length 3, giving
// 9 / 27 = 1 / 3.
double CurvatureAt(const QelFrFNurbsMultiForm& section, double t) {
  QelMathPoint p;
  QelMathVector d1, d2;
  section.EvalAtParameter(t, QelCrvEvalCommand::EvalUpToSecondDerivative, &p, &d1, &d2);
  return d1.Cross(d2).Norm() / std::pow(d1.Norm(), 3);
}

TEST_F(SectionEvaluatorTest, CurvatureSectionsOnTheSeventyDegreeFillet) {
  for (const char* name : {"planes, rolling", "planes, canonical"}) {
    const sample_fillets::Sample* sample = Find(name);
    ASSERT_TRUE(sample);
    const QelFilletSurface& fillet = *sample->fillet;
    auto* planes = dynamic_cast<QelSurface*>(fillet.GetSupport(0));
    auto* walls = dynamic_cast<QelSurface*>(fillet.GetSupport(1));
    for (int continuity : {2, 3}) {
      const auto evaluator = Evaluator(fillet, continuity, 0);
      // Meeting position and k derivatives at both ends takes 2k + 2 poles, hence degree 2k + 1: 5
      // for k = 2 and 7 for k = 3.
      const int degree = continuity == 2 ? 5 : 7;
      // The section is flat at its ends and so must bend more sharply than the arc in the middle:
      // 0.5 or 0.625 against the arc's 1 / 3.
      const double peak = (continuity == 2 ? 1.5 : 1.875) / 3;
      // Declared after the evaluator, so the count starts once that is built and ends before it is
      // destroyed; the sections made in the loop fall inside.
      ObjectCountCheck count(factory, 0);
      for (double t : {0.0, 0.2, 0.45, 0.8, 1.0}) {
        QelSurParam param1, param2;
        QelFrFNurbsMultiForm* raw = nullptr;
        evaluator->Eval(t, param1, param2, raw);
        // Takes ownership at once, so a failing ASSERT below still frees the section.
        const std::unique_ptr<QelFrFNurbsMultiForm> section(raw);
        ASSERT_TRUE(section) << name << " " << continuity << " " << t;
        EXPECT_EQ(section->GetDegree(), degree);
        const QelMathPoint start = section->EvalPoint(0), end = section->EvalPoint(1);
        EXPECT_LT(planes->EvalPoint(param1).DistanceTo(start), 1e-9);
        EXPECT_LT(walls->EvalPoint(param2).DistanceTo(end), 1e-9);
        QelMathVector n1, n2, d1;
        planes->EvalNormal(param1, n1);
        walls->EvalNormal(param2, n2);
        QelMathPoint p;
        section->EvalAtParameter(0, QelCrvEvalCommand::EvalUpToFirstDerivative, &p, &d1);
        // Tangency is tested as a right angle between the section's tangent and the support's
        // normal. Normalizing the tangent keeps the tolerance independent of the parameter's
        // speed.
        EXPECT_NEAR(d1.Normalized().Dot(n1), 0, 1e-9);
        section->EvalAtParameter(1, QelCrvEvalCommand::EvalUpToFirstDerivative, &p, &d1);
        EXPECT_NEAR(d1.Normalized().Dot(n2), 0, 1e-9);
        // Zero curvature at an end lets the section meet a flat support without a jump in
        // curvature.
        EXPECT_NEAR(CurvatureAt(*section, 0), 0, 1e-9);
        EXPECT_NEAR(CurvatureAt(*section, 1), 0, 1e-9);
        EXPECT_NEAR(CurvatureAt(*section, 0.5), peak, 1e-5 * peak) << name << " " << t;
      }
    }
  }
}

TEST_F(SectionEvaluatorTest, HermiteAndFittedSectionsRunFromSupportOneToSupportTwo) {
  const sample_fillets::Sample* sample = Find("planes, canonical");
  ASSERT_TRUE(sample);
  const QelFilletSurface& fillet = *sample->fillet;
  auto* planes = dynamic_cast<QelSurface*>(fillet.GetSupport(0));
  for (int orientation : {1, -1}) {
    for (int mode : {-1, 0}) {
      // Mode -1: a Hermite cubic; mode 0 with continuity 1: the cross curve refitted in degree 5.
      const auto evaluator = Evaluator(fillet, 1, mode, orientation, mode == -1 ? 3 : 1);
      ObjectCountCheck count(factory, 0);
      QelSurParam param1, param2;
      QelFrFNurbsMultiForm* raw = nullptr;
      evaluator->Eval(0.3, param1, param2, raw);
      const std::unique_ptr<QelFrFNurbsMultiForm> section(raw);
      ASSERT_TRUE(section) << orientation << " " << mode;
      // The section starts on whichever support was handed over first, so orientation -1 has to be
      // measured against support 1.
      QelSurface* first =
          orientation == 1 ? planes : dynamic_cast<QelSurface*>(fillet.GetSupport(1));
      EXPECT_LT(first->EvalPoint(param1).DistanceTo(section->EvalPoint(0)), 1e-6);
      QelMathVector normal, d1;
      QelMathPoint p;
      first->EvalNormal(param1, normal);
      section->EvalAtParameter(0, QelCrvEvalCommand::EvalUpToFirstDerivative, &p, &d1);
      EXPECT_NEAR(d1.Normalized().Dot(normal), 0, 1e-9);
      // The Hermite cubic is held to its end conditions alone; the refitted cross curve must also
      // stay within 1e-3 of radius 3 at 11 places, ends included.
      if (mode == 0) {
        for (int i = 0; i <= 10; ++i) {
          EXPECT_NEAR(sample->centreDistance(section->EvalPoint(i / 10.0)), 3, 1e-3);
        }
      }
    }
  }
}

TEST_F(SectionEvaluatorTest, ExactArcsAndRaisedHermiteSectionsFollowTheTrueCircles) {
  for (const char* name : {"planes, canonical", "torus, canonical"}) {
    const sample_fillets::Sample* sample = Find(name);
    ASSERT_TRUE(sample);
    const QelFilletSurface& fillet = *sample->fillet;
    for (int orientation : {1, -1}) {
      SCOPED_TRACE(testing::Message() << name << " " << orientation);
      // Continuity 1 with fit degree 2: the cross curve as a rational quadratic, whose middle
      // weight is the cosine between the chord and the end tangent.
      const auto arcs = Evaluator(fillet, 1, 0, orientation, 2);
      ObjectCountCheck count(factory, 0);
      for (double t : {0.1, 0.6}) {
        QelSurParam param1, param2;
        QelFrFNurbsMultiForm* raw = nullptr;
        arcs->Eval(t, param1, param2, raw);
        const std::unique_ptr<QelFrFNurbsMultiForm> section(raw);
        ASSERT_TRUE(section);
        // Three poles make one quadratic arc. It has to be rational, because a polynomial
        // quadratic is a parabola and cannot follow a circle exactly.
        ASSERT_EQ(section->GetNumberOfCPs(), 3);
        ASSERT_TRUE(section->IsRational());
        // The section runs over the range of the evaluator's knot vector.
        const double low = section->GetKnotVector()->GetFirstKnot();
        const double high = section->GetKnotVector()->GetLastKnot();
        const QelMathPoint start = section->EvalPoint(low), end = section->EvalPoint(high);
        // The radius is asked for at the section's own start point, so the check does not assume a
        // constant shared by both samples.
        const double radius = sample->radius(start);
        for (int i = 0; i <= 8; ++i) {
          const QelMathPoint p = section->EvalPoint(low + (high - low) * i / 8);
          EXPECT_NEAR(sample->centreDistance(p), radius, 1e-9) << i;
        }
        QelMathPoint p;
        QelMathVector tangent;
        section->EvalAtParameter(low, QelCrvEvalCommand::EvalUpToFirstDerivative, &p, &tangent);
        // Pole numbers start at 1, so 2 is the middle one. The chord makes half the arc's angle
        // with the end tangent: a 90 degree arc would give cos 45 = 0.7071.
        EXPECT_NEAR(section->GetOneWeight(2), tangent.Normalized().Dot((end - start).Normalized()),
                    1e-9);
      }

      // Section mode 1 raises a Hermite cubic to degree 4 whose middle curvature is 1 / 3, the
      // evaluator's radius.
      const auto raised = Evaluator(fillet, 1, 1, orientation, 3);
      QelSurParam param1, param2;
      QelFrFNurbsMultiForm* raw = nullptr;
      raised->Eval(0.4, param1, param2, raw);
      const std::unique_ptr<QelFrFNurbsMultiForm> section(raw);
      ASSERT_TRUE(section);
      EXPECT_EQ(section->GetDegree(), 4);
      EXPECT_NEAR(CurvatureAt(*section, 0.5), 1 / 3.0, 1e-9);
    }
  }
}

TEST_F(SectionEvaluatorTest, RefusesATubeAndMissingGeometry) {
  const sample_fillets::Sample* sample = Find("planes, canonical");
  ASSERT_TRUE(sample);
  QelFilletSurface* fillet = sample->fillet;
  // No supports are given and the argument after 1.0 is 1; construction succeeds and the refusal
  // comes from Eval.
  QelFrFFSFilletEvaluator tube(factory, config, fillet, fillet->GetLimits(), nullptr, nullptr, 1, 2,
                               2, 0, 3.0, 0, 1.0, 1, 1, QelIsoParameterU, 1);
  QelTraceCapture capture;
  QelSurParam param1(7, 7), param2(7, 7);
  // A non-null junk address, never dereferenced here, so that the null found afterwards must have
  // been written by Eval. The 7s in the parameters likewise reveal a write.
  QelFrFNurbsMultiForm* section = reinterpret_cast<QelFrFNurbsMultiForm*>(&param1);
  tube.Eval(0.5, param1, param2, section);
  EXPECT_EQ(section, nullptr);
  EXPECT_NE(capture.GetText().find(" ============== _Tube non nul "), std::string::npos);
  EXPECT_EQ(param1.GetU(), 7);
  // With a null factory the constructor itself throws, before there is anything to evaluate.
  EXPECT_THROW(QelFrFFSFilletEvaluator(nullptr, config, fillet, fillet->GetLimits(), nullptr,
                                       nullptr, 1, 2, 2, 0, 3.0, 0, 1.0, 0, 1, QelIsoParameterU, 1),
               QelAssertionFailure);
}

}  // namespace
}  // namespace galvorn
