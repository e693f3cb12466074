/*
 * Deforms NURBS curves and surfaces in place and compares them with results known in closed form.
 * An analysis frame locates samples of the geometry relative to a reference, a synthesis frame
 * places them relative to a target, and the geometry is refitted through them. Some tests go
 * through the global operators, which take a list of geometries; others drive a single-object
 * deformer with frames they own, which must be configured before it runs. Failure is covered too:
 * the axis operator restores the whole list, while the surface operator raises an error and keeps
 * what it has already deformed.
 */
#include <cmath>
#include <memory>

#include "deformation_fixture.h"
#include "galvorn/deformation/axis_frame.h"
#include "galvorn/deformation/global_deformation.h"
#include "galvorn/deformation/one_object.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/temporary.h"

namespace galvorn {
namespace {

using namespace deformation_test;

class OperatorsTest : public GeometryTest {};

QelNurbsSurface* Bicubic(const QelGeoFactory& factory) {
  // 6 x 4 poles: uneven inner knots in u, one span in v.
  const QelKnotVector ku = QelKnotVector::CreateClamped(3, std::vector<double>{0, 0.3, 1.2, 2}, 1);
  const QelKnotVector kv = QelKnotVector::CreateClamped(3, std::vector<double>{-1, 3}, 1);
  // A clamped vector with simple inner knots needs degree plus spans poles: 3 + 3 = 6 in u and 3 +
  // 1 = 4 in v. The grid must match when a knot is added or removed.
  QelMathGridOfPoints poles(6, 4);
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 4; ++j) {
      poles(i, j) = QelMathPoint(4.0 * i + 0.3 * j, 3.0 * j - 0.2 * i, std::sin(1.0 * i + 0.7 * j));
    }
  }
  return factory.CreateNurbsSurface(ku, kv, false, poles);
}

TEST_F(OperatorsTest, AxisOperatorMovesEveryPoleRigidly) {
  const QelTemporary<QelNurbsCurve> curve(WavyCubic(*factory));
  const QelTemporary<QelNurbsSurface> surface(Bicubic(*factory));
  std::vector<QelMathPoint> curvePoles, surfacePoles;
  for (int i = 1; i <= 7; ++i) curvePoles.push_back(curve->GetOneControlPoint(i));
  for (int i = 1; i <= 6; ++i) {
    for (int j = 1; j <= 4; ++j) surfacePoles.push_back(surface->GetOneControlPoint(i, j));
  }
  const QelMath3x3Matrix r = RotationAboutZ(std::acos(-1.0) / 6);
  const QelMathVector t(5, -2, 7);
  const QelMathAxis reference;
  // The target has origin t and the columns of r as directions, while the reference is the default
  // frame. A point p therefore keeps its coordinates and lands on r p + t, which is what the check
  // below computes.
  const QelMathAxis target(QelMathPoint(t), r.GetColumn(0), r.GetColumn(1), r.GetColumn(2));
  QelGeometry* geometries[] = {curve.Get(), surface.Get()};
  // With QelSkillBasic the creation already performs the deformation, so the result and the poles
  // are checked before any call to Run.
  std::unique_ptr<QelGlobalDeformation> deformation(
      QelCreateGlobalDeformation(factory, &reference, &target, 2, geometries, QelSkillBasic));
  EXPECT_EQ(deformation->GetResult(), 1);
  const auto check = [&](double bound) {
    for (int i = 1; i <= 7; ++i) {
      const QelMathPoint expected = QelMathPoint(r * QelMathVector(curvePoles[i - 1])) + t;
      EXPECT_LT(curve->GetOneControlPoint(i).DistanceTo(expected), bound) << i;
    }
    for (int i = 1; i <= 6; ++i) {
      for (int j = 1; j <= 4; ++j) {
        // The surface poles were stored row by row, four to each i, so pole (2, 3) is at index (2
        // - 1) * 4 + 3 - 1 = 6.
        const QelMathPoint before = surfacePoles[(i - 1) * 4 + j - 1];
        const QelMathPoint expected = QelMathPoint(r * QelMathVector(before)) + t;
        EXPECT_LT(surface->GetOneControlPoint(i, j).DistanceTo(expected), bound) << i << j;
      }
    }
  };
  check(1e-9);
  // These poles have turned by 30 degrees. A second run that started from them instead of the
  // original samples would end at 60 degrees with the translation applied twice.
  std::vector<QelMathPoint> after;
  for (int i = 1; i <= 7; ++i) after.push_back(curve->GetOneControlPoint(i));
  deformation->Run();  // the same samples again: nothing compounds
  EXPECT_EQ(deformation->GetResult(), 1);
  for (int i = 1; i <= 7; ++i)
    EXPECT_LT(curve->GetOneControlPoint(i).DistanceTo(after[i - 1]), 1e-12);
  check(1e-9);
}

// A copy owns its samples and stored analysis: it outlives its source, and a copy or an
// assignment deforms the original samples again towards the current target.
TEST_F(OperatorsTest, CopiedDeformerOwnsItsSamples) {
  const QelTemporary<QelNurbsCurve> curve(WavyCubic(*factory));
  std::vector<QelMathPoint> before;
  for (int i = 1; i <= 7; ++i) before.push_back(curve->GetOneControlPoint(i));
  const QelMath3x3Matrix r = RotationAboutZ(0.4);
  const QelMathAxis reference;
  const QelMathAxis turned(QelMathPoint(1, 2, 3), r.GetColumn(0), r.GetColumn(1), r.GetColumn(2));
  const QelMathAxis moved(QelMathPoint(-4, 0.5, 2), {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  QelTkvAxis analysis(factory, config, &reference);
  QelTkvAxis synthesis(factory, config, &turned);
  analysis.SetStore(1);
  // The deformers work with these frame objects by pointer, so a change of the synthesis axis
  // further down reaches the copy and the assigned deformer too. The frames are declared first and
  // so outlive them.
  QelTkvBase* frames[1] = {&synthesis};
  auto original = std::make_unique<QelTkvOneObj>(&analysis, 1, frames, curve.Get(), 0);
  ASSERT_EQ(original->Run(), 1);
  const auto expectPoles = [&](const QelMath3x3Matrix& m, const QelMathVector& t) {
    for (int i = 1; i <= 7; ++i) {
      const QelMathPoint expected = QelMathPoint(m * QelMathVector(before[i - 1])) + t;
      EXPECT_LT(curve->GetOneControlPoint(i).DistanceTo(expected), 1e-9) << i;
    }
  };
  expectPoles(r, QelMathVector(1, 2, 3));
  QelTkvOneObj copy(*original);
  original.reset();
  // The curve now holds the turned shape. The copy must ignore that and start from the samples
  // taken before the first run, so the expected poles are the initial ones shifted by (-4, 0.5,
  // 2), with no trace of the rotation.
  synthesis.SetOtherAxis(&moved);
  ASSERT_EQ(copy.Run(), 1);
  const QelMath3x3Matrix identity = RotationAboutZ(0);
  expectPoles(identity, QelMathVector(-4, 0.5, 2));
  // Built without a geometry, this deformer gets both the curve and its samples from the
  // assignment. Its run has to undo the visible shift and reach the turned position again.
  QelTkvOneObj assigned(&analysis, 1, frames, nullptr, 0);
  assigned = copy;
  synthesis.SetOtherAxis(&turned);
  ASSERT_EQ(assigned.Run(), 1);
  expectPoles(r, QelMathVector(1, 2, 3));
}

TEST_F(OperatorsTest, AxisOperatorRestoresEverythingWhenOneGeometryFails) {
  // A rational curve and a line: the line cannot be deformed, so the curve comes back exactly.
  const std::vector<double> knots = {0, 1, 2.5};
  const QelMathPoint poles[] = {{1, 0, 0}, {2, 3, 1}, {4, 1, 2}, {6, 4, 0}};
  const double weights[] = {1, 0.7, 1.3, 1};
  const QelKnotVector knotVector = QelKnotVector::CreateClamped(2, knots, 1);
  const QelTemporary<QelNurbsCurve> curve(
      factory->CreateNurbsCurve(knotVector, true, poles, weights));
  const QelTemporary<QelLine> line(
      factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(1, 1, 1)));
  const QelMathAxis reference;
  const QelMathAxis target(QelMathPoint(1, 2, 3), {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  QelGeometry* geometries[] = {curve.Get(), line.Get()};
  // Counted once the curve and the line exist but before the operator does, so anything the
  // operator creates and leaves behind shows up as a difference.
  const int before = factory->GetNumberOfObjects();
  std::unique_ptr<QelGlobalDeformation> deformation(
      QelCreateGlobalDeformation(factory, &reference, &target, 2, geometries, QelSkillBasic));
  EXPECT_EQ(deformation->GetResult(), 0);
  EXPECT_EQ(factory->GetNumberOfObjects(), before);  // the copies are gone
  ASSERT_TRUE(curve->IsRational());
  EXPECT_TRUE(*curve->GetKnotVector() == knotVector);
  for (int i = 1; i <= 4; ++i) {
    // Exact equality is intended here: moving the curve back by the inverse transformation could
    // leave rounding errors, whereas restoring saved data does not.
    EXPECT_EQ(curve->GetOneControlPoint(i), poles[i - 1]);
    EXPECT_EQ(curve->GetOneWeight(i), weights[i - 1]);
  }
}

TEST_F(OperatorsTest, SurfaceOperatorLaysTheSegmentOnTheBentPatch) {
  const QelTemporary<QelNurbsSurface> flat(FlatPatch(*factory));
  const QelTemporary<QelNurbsSurface> bent(BentPatch(*factory));
  // The four x values are evenly spaced by 80/3, which makes this cubic run linearly, x = 10 + 80
  // s. Its image has z = 0.004 x x, quadratic in s, so a cubic can hold it exactly and the tight
  // 1e-9 bound is fair. At s = 0.5 the point is (50, 50, 10).
  const QelMathPoint poles[] = {{10, 50, 0}, {110.0 / 3, 50, 0}, {190.0 / 3, 50, 0}, {90, 50, 0}};
  const QelTemporary<QelNurbsCurve> segment(factory->CreateNurbsCurve(
      QelKnotVector::CreateClamped(3, std::vector<double>{0, 1}, 1), false, poles));
  QelGeometry* geometries[] = {segment.Get()};
  std::unique_ptr<QelGlobalDeformation> deformation(
      QelCreateGlobalDeformation(factory, flat.Get(), bent.Get(), 1, geometries, QelSkillBasic));
  EXPECT_EQ(deformation->GetResult(), 1);
  for (int k = 0; k <= 50; ++k) {
    const double s = k / 50.0;
    const QelMathPoint point = segment->EvalPoint(segment->CreateParam(s));
    const double x = 10 + 80 * s;
    EXPECT_LT(point.DistanceTo(QelMathPoint(x, 50, 0.004 * x * x)), 1e-9) << s;
  }
}

TEST_F(OperatorsTest, SurfaceOperatorRefusesWhatItCannotDeform) {
  const QelTemporary<QelNurbsSurface> flat(FlatPatch(*factory));
  const QelTemporary<QelNurbsSurface> bent(BentPatch(*factory));
  const QelMathPoint poles[] = {{10, 50, 0}, {90, 50, 0}};
  const QelTemporary<QelNurbsCurve> segment(factory->CreateNurbsCurve(
      QelKnotVector::CreateClamped(1, std::vector<double>{0, 1}, 1), false, poles));
  const QelTemporary<QelLine> line(factory->CreateLine(QelMathPoint(), QelMathPoint(1, 0, 0)));
  QelGeometry* geometries[] = {segment.Get(), line.Get()};
  std::unique_ptr<QelGlobalDeformation> deformation(
      QelCreateGlobalDeformation(factory, flat.Get(), bent.Get(), 2, geometries, QelSkillAdvanced));
  // Creation with QelSkillAdvanced stays outside the try block: the deformation waits for Run, and
  // the error has to come from there. The order of the list matters, since the segment must be
  // finished before the line is refused.
  try {
    deformation->Run();
    ADD_FAILURE() << "raised nothing";
  } catch (const QelGeoOpInError& error) {
    EXPECT_STREQ(error.GetMsgId(), "GeoOpInNoProjectionForGlobalDeformation_ERR_3600");
  }
  // The segment before the line stays deformed: its end lies on the bent patch.
  EXPECT_NEAR(segment->GetOneControlPoint(2).GetZ(), 0.004 * 90 * 90, 1e-9);
  // An empty list deforms nothing and raises nothing.
  std::unique_ptr<QelGlobalDeformation> empty(
      QelCreateGlobalDeformation(factory, flat.Get(), bent.Get(), 0, geometries, QelSkillBasic));
  EXPECT_EQ(empty->GetResult(), 1);
}

// Preview: quintic knot vectors on the distinct knots, 5 x 5 samples for 10 x 10 poles.
TEST_F(OperatorsTest, PreviewRefitsOnQuinticKnots) {
  const std::vector<double> knots = {0, 0.3, 0.6, 1};
  const QelKnotVector cubic = QelKnotVector::CreateClamped(3, knots, 1);
  QelMathGridOfPoints poles(6, 6);
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 6; ++j) poles(i, j) = QelMathPoint(3.0 * i, 2.0 * j + 0.2 * i, 0.1 * i * j);
  }
  const QelTemporary<QelNurbsSurface> surface(
      factory->CreateNurbsSurface(cubic, cubic, false, poles));
  const QelTemporary<QelNurbsSurface> before(
      factory->CreateNurbsSurface(cubic, cubic, false, poles));
  // Both frames use the same axis, so the deformation itself is the identity and every difference
  // from the untouched twin comes from the preview refit.
  const QelMathAxis axis;
  QelTkvAxis analysis(factory, config, &axis);
  QelTkvAxis synthesis(factory, config, &axis);
  QelTkvBase* frames[1] = {&synthesis};
  QelTkvOneObj deformer(&analysis, 1, frames, surface.Get(), 0);
  deformer.SetPreview();
  deformer.AnalyzeResult(1);
  ASSERT_EQ(deformer.Run(), 1);
  EXPECT_EQ(surface->GetKnotVectorU()->GetDegree(), 5);
  // A clamped quintic with 10 poles has 10 - 6 = 4 inner knots counted with multiplicity, for only
  // two distinct values, 0.3 and 0.6. Simple knots would give 8 poles.
  EXPECT_EQ(surface->GetNumberOfControlPointsU(), 10);
  EXPECT_EQ(surface->GetNumberOfControlPointsV(), 10);
  int all = 0, none = 0, count = 0, nu = 0, nv = 0;
  const unsigned *analysed = nullptr, *synthesised = nullptr;
  const double *us = nullptr, *vs = nullptr;
  deformer.Diagnosis(all, none, count, analysed, synthesised, nu, us, nv, vs);
  EXPECT_EQ(nu, 5);
  EXPECT_EQ(nv, 5);
  // The negative start makes the comparison below fail if Diagnosis does not write a value.
  double deviation = -1;
  deformer.Diagnosis(deviation);
  // The preview interpolates quadratically across, so it only approximates this bicubic: nearly
  // exact at its samples, farther between them, and the deviation must say how far.
  double worst = 0;
  for (int a = 0; a <= 60; ++a) {
    for (int b = 0; b <= 60; ++b) {
      const QelSurParam param(a / 60.0, b / 60.0);
      worst = std::max(worst, surface->EvalPoint(param).DistanceTo(before->EvalPoint(param)));
    }
  }
  EXPECT_GT(worst, 1e-3);
  EXPECT_LT(worst, 0.05);
  // The worst distance is itself only sampled, on 61 x 61 points, and can fall slightly short of
  // the true maximum. The reported deviation may therefore exceed it by 5 percent, but may not
  // understate it by more than 10.
  EXPECT_GE(deviation, 0.9 * worst);
  EXPECT_LE(deviation, 1.05 * worst);
}

TEST_F(OperatorsTest, OneObjectDiagnosisAndPartialResults) {
  // The axis frames with a vector direction that misses every point but the ones above the
  // guide's square: samples outside it stay as they were.
  const QelTemporary<QelNurbsSurface> guide(FlatGuide(*factory, 0, 0, 10, -100, 100));
  const QelMathAxis reference;
  const QelMathAxis target(QelMathPoint(0, 0, 3), {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  QelTkvAxis analysis(factory, config, &reference);
  QelTkvAxis synthesis(factory, config, &target);
  analysis.SetOneGuideSurf(guide.Get());
  synthesis.SetOneGuideSurf(guide.Get());
  analysis.SetStore(1);
  QelTkvBase* frames[1] = {&synthesis};
  const QelMathPoint poles[] = {{2, 0, 1}, {5, 1, 1}, {8, 0, 1}, {14, 1, 1}, {18, 0, 1}};
  const QelTemporary<QelNurbsCurve> curve(factory->CreateNurbsCurve(
      QelKnotVector::CreateClamped(3, std::vector<double>{0, 1, 2}, 1), false, poles));
  QelTkvOneObj deformer(&analysis, 1, frames, curve.Get(), 0);
  deformer.SetMoreDenseGrid(2, 0);
  // Partial results are accepted unless switched off, so the run succeeds although some samples
  // find no place on the guide.
  ASSERT_EQ(deformer.Run(), 1);
  int all = 0, none = 0, count = 0, nu = 0;
  const unsigned* analysed = nullptr;
  const unsigned* synthesised = nullptr;
  const double* parameters = nullptr;
  deformer.Diagnosis(all, none, count, analysed, synthesised, nu, parameters);
  EXPECT_EQ(count, 13);  // 5 poles and 2 more in each of the 4 intervals
  EXPECT_EQ(parameters[count - 1], 2);
  // With some samples mapped and others not, neither the "all" nor the "none" flag may be set.
  EXPECT_EQ(all, 0);
  EXPECT_EQ(none, 0);
  int failed = 0;
  // A zero entry marks a sample whose analysis failed. The curve runs from x = 2 to x = 18 and
  // leaves the guide on the way, so the count must lie strictly between 0 and 13.
  for (int k = 0; k < count; ++k) failed += analysed[k] == 0;
  EXPECT_GT(failed, 0);
  EXPECT_LT(failed, count);
  // Partial results off: the refit is abandoned and the curve stays.
  const QelTemporary<QelNurbsCurve> other(factory->CreateNurbsCurve(
      QelKnotVector::CreateClamped(3, std::vector<double>{0, 1, 2}, 1), false, poles));
  // This deformer gets a fresh curve because the first run changed its own. The failing samples
  // are the same, but now one failure is enough for Run to return 0, and the poles must stay bit
  // for bit equal.
  QelTkvOneObj strict(&analysis, 1, frames, other.Get(), 0);
  strict.PartiallyTransformed(0);
  EXPECT_EQ(strict.Run(), 0);
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(other->GetOneControlPoint(i), poles[i - 1]);
}

}  // namespace
}  // namespace galvorn
