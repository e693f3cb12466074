/*
 * Checks the deformation that carries space from a set of reference curves along a spine to a set
 * of target curves. It is reached at three levels: a map that returns displacements, an operator
 * that moves the poles of given curves, and a pair of frames, analysis and synthesis, joined by an
 * evaluator. The evaluator takes a point, is run, and only then is asked for the image. Expected
 * values come from simple layouts with a known answer, from identical frames that must give the
 * identity, or from difference quotients.
 */
#include <cmath>
#include <memory>

#include "deformation_fixture.h"
#include "galvorn/deformation/geometric_maps.h"
#include "galvorn/deformation/global_deformation.h"
#include "galvorn/deformation/one_point.h"
#include "galvorn/deformation/wrap_curve_frame.h"
#include "galvorn/platform/geometry/temporary.h"

namespace galvorn {
namespace {

using namespace deformation_test;

class WrapCurveTest : public GeometryTest {
 protected:
  /// The straight line between two points, of degree 1, on [0, range].
  QelNurbsCurve* Line(const QelMathPoint& from, const QelMathPoint& to, double range = 1) {
    const QelMathPoint poles[] = {from, to};
    return Keep(factory->CreateNurbsCurve(
        QelKnotVector::CreateClamped(1, std::vector<double>{0, range}, 1), false, poles));
  }
  /// The cubic Bezier arc of four poles on [0, 1].
  QelNurbsCurve* Cubic(std::vector<QelMathPoint> poles) {
    return Keep(factory->CreateNurbsCurve(
        QelKnotVector::CreateClamped(3, std::vector<double>{0, 1}, 1), false, poles));
  }
  // Takes ownership and hands the same pointer back, so a curve can be created inside an
  // initializer list and still be released.
  QelNurbsCurve* Keep(QelNurbsCurve* curve) {
    _Kept.emplace_back(curve);
    return curve;
  }

 private:
  // Releases the curves when the fixture is destroyed. That is after the locals of a test body, so
  // frames and operators declared there never outlive the curves they were given.
  std::vector<QelTemporary<QelNurbsCurve>> _Kept;
};

TEST_F(WrapCurveTest, MapDoublesTheWidth) {
  QelNurbsCurve* spine = Line({0, 0, 0}, {100, 0, 0});
  QelNurbsCurve* direction = Line({0, 0, 10}, {100, 0, 10});
  // Curves reaching the end planes, and curves 1 short of them at parameter speeds 0.1 and 100.
  const struct {
    const char* name;
    // From x = 1 to 99 the length is 98, so a range of 980 gives the speed 98 / 980 = 0.1 and a
    // range of 0.98 gives 98 / 0.98 = 100.
    double start, end, range;
  } cases[] = {{"exact ends", 0, 100, 1}, {"speed 0.1", 1, 99, 980}, {"speed 100", 1, 99, 0.98}};
  for (const auto& c : cases) {
    QelNurbsCurve* reference[] = {Line({c.start, -10, 0}, {c.end, -10, 0}, c.range),
                                  Line({c.start, 10, 0}, {c.end, 10, 0}, c.range)};
    // Only the curves move, from y = ±10 to ±20. Spine and direction are the same on both sides,
    // so x and z must stay and y must double.
    QelNurbsCurve* target[] = {Line({c.start, -20, 0}, {c.end, -20, 0}, c.range),
                               Line({c.start, 20, 0}, {c.end, 20, 0}, c.range)};
    // Counted after the curves of this case exist, so the comparison after Release sees only what
    // the map itself added to the factory.
    const int before = factory->GetNumberOfObjects();
    auto* map = new QelWrapCurveGeoMap(factory, config, spine, 1, direction, reference, spine,
                                       direction, target, 2);
    // The points at x = 0 and x = 100 lie on the end planes, past the ends of the shortened
    // curves, and y = -14 lies outside the pair of curves. Doubling must hold there too.
    for (const QelMathPoint x : {QelMathPoint(0, 3, 1), QelMathPoint(37, -14, 4),
                                 QelMathPoint(61, 7.5, -2), QelMathPoint(100, -4, 3)}) {
      QelMathPoint d;
      ASSERT_EQ(map->Eval(x, d), 0) << c.name << " x " << x.GetX();
      // Eval yields a displacement, not the image: (0, 3, 1) must get d = (0, 3, 0), which added
      // to the point gives (0, 6, 1).
      EXPECT_LT((x + QelMathVector(d)).DistanceTo(QelMathPoint(x.GetX(), 2 * x.GetY(), x.GetZ())),
                1e-8)
          << c.name << " x " << x.GetX();
      QelMathVector dx, dy, dz;
      ASSERT_EQ(map->EvalFirstDeriv(x, dx, dy, dz), 0);
      // These are derivatives of the displacement (0, y, 0), so the y derivative is (0, 1, 0) and
      // the other two vanish. Derivatives of the image would have the identity added.
      EXPECT_LT((dy - QelMathVector(0, 1, 0)).Norm(), 1e-8) << c.name;
      EXPECT_LT(dx.Norm() + dz.Norm(), 1e-8) << c.name;
    }
    // Beyond the spine's end plane: no evaluation.
    QelMathPoint d;
    EXPECT_EQ(map->Eval(QelMathPoint(101, 0, 0), d), 1) << c.name;
    map->Release();
    EXPECT_EQ(factory->GetNumberOfObjects(), before) << c.name << ": the copies are gone";
  }
}

TEST_F(WrapCurveTest, OperatorDoublesThePolesAndDoesNotCompound) {
  QelNurbsCurve* spine = Line({0, 0, 0}, {100, 0, 0});
  QelNurbsCurve* direction = Line({0, 0, 10}, {100, 0, 10});
  QelNurbsCurve* reference[] = {Line({0, -10, 0}, {100, -10, 0}), Line({0, 10, 0}, {100, 10, 0})};
  QelNurbsCurve* target[] = {Line({0, -20, 0}, {100, -20, 0}), Line({0, 20, 0}, {100, 20, 0})};
  const QelMathPoint poles[] = {{5, -3, 1}, {30, 8, 2}, {60, -6, 0}, {95, 4, 3}};
  QelNurbsCurve* curve = Cubic({poles[0], poles[1], poles[2], poles[3]});
  QelGeometry* geometries[] = {curve};
  std::unique_ptr<QelGlobalDeformation> deformation(
      QelCreateGlobalDeformation(factory, spine, direction, 2, reference, spine, direction, target,
                                 1, geometries, QelSkillBasic));
  // No Run call precedes this check: creating the operator is enough for the poles to have moved.
  EXPECT_EQ(deformation->GetResult(), 1);
  for (int i = 1; i <= 4; ++i) {
    // Doubling y is an affine map, so it acts on the poles just as on the curve: (30, 8, 2) goes
    // to (30, 16, 2). The curve numbers its poles from 1, the array from 0.
    const QelMathPoint expected(poles[i - 1].GetX(), 2 * poles[i - 1].GetY(), poles[i - 1].GetZ());
    EXPECT_LT(curve->GetOneControlPoint(i).DistanceTo(expected), 1e-8) << i;
  }

  // Three curves whose gaps vary along the spine: a second run gives the same poles.
  QelNurbsCurve* three[] = {Cubic({{0, -12, 0}, {30, -9, 1}, {70, -14, 0}, {100, -10, 1}}),
                            Cubic({{0, 1, 0}, {30, -1, 0}, {70, 2, 1}, {100, 0, 0}}),
                            Cubic({{0, 9, 0}, {30, 13, 1}, {70, 10, 0}, {100, 15, 1}})};
  QelNurbsCurve* moved[] = {Cubic({{0, -15, 0}, {30, -11, 1}, {70, -16, 0}, {100, -13, 1}}),
                            Cubic({{0, 2, 0}, {30, 0, 0}, {70, 1, 1}, {100, 1, 0}}),
                            Cubic({{0, 12, 0}, {30, 14, 1}, {70, 15, 0}, {100, 16, 1}})};
  QelNurbsCurve* other = Cubic({{5, -5, 2}, {35, 6, 3}, {65, -2, 1}, {92, 8, 2}});
  QelGeometry* others[] = {other};
  std::unique_ptr<QelGlobalDeformation> wrap(QelCreateGlobalDeformation(
      factory, spine, direction, 3, three, spine, direction, moved, 1, others, QelSkillBasic));
  ASSERT_EQ(wrap->GetResult(), 1);
  std::vector<QelMathPoint> first;
  for (int i = 1; i <= 4; ++i) first.push_back(other->GetOneControlPoint(i));
  // Run writes to the same curve again. It has to start from the poles as they were at creation;
  // starting from the moved ones would add the displacement twice and miss the saved poles.
  wrap->Run();
  ASSERT_EQ(wrap->GetResult(), 1);
  for (int i = 1; i <= 4; ++i)
    EXPECT_LT(other->GetOneControlPoint(i).DistanceTo(first[i - 1]), 1e-9);
}

TEST_F(WrapCurveTest, IdentityAndJacobianOnCurvedCurves) {
  QelNurbsCurve* spine = Cubic({{0, 0, 0}, {30, 5, 2}, {70, -4, 1}, {100, 3, 0}});
  QelNurbsCurve* direction = Cubic({{0, 0, 12}, {30, 5, 14}, {70, -4, 11}, {100, 3, 10}});
  std::vector<QelNurbsCurve*> curves = {
      Cubic({{0, -15, 0}, {30, -9, 1}, {70, -19, 0}, {100, -12, 1}}),
      Cubic({{0, -4, 0}, {30, 0, 1}, {70, -8, 0}, {100, -2, 0}}),
      Cubic({{0, 6, 0}, {30, 12, 1}, {70, 3, 1}, {100, 9, 0}}),
      Cubic({{0, 17, 1}, {30, 22, 0}, {70, 13, 1}, {100, 21, 0}})};
  std::vector<QelNurbsCurve*> targets = {
      Cubic({{0, -18, 0}, {30, -12, 2}, {70, -20, 0}, {100, -14, 1}}),
      Cubic({{0, -4, 1}, {30, 1, 1}, {70, -7, 0}, {100, -3, 0}}),
      Cubic({{0, 8, 0}, {30, 13, 1}, {70, 6, 2}, {100, 10, 0}}),
      Cubic({{0, 20, 1}, {30, 26, 0}, {70, 17, 1}, {100, 23, 0}})};
  for (int count : {1, 2, 4}) {
    // Each count uses the leading curves of the list. Both frames get the same input, so going
    // into one and out of the other must return the point.
    QelTkvCrvWrap analysis(factory, config, spine, 1, direction, count, curves.data(), 1000);
    QelTkvCrvWrap same(factory, config, spine, 1, direction, count, curves.data(), 1000);
    QelTkvOnePoint identity(&analysis, &same);
    ASSERT_EQ(analysis.DiagnosisOfUpdate(), 1) << count;
    for (const QelMathPoint x : {QelMathPoint(12, -6, 2), QelMathPoint(55, 4, 3)}) {
      identity.SetPoint(&x);
      ASSERT_EQ(identity.Run(), 1) << count;
      QelMathPoint image;
      identity.GetPoint(&image);
      EXPECT_LT(image.DistanceTo(x), 1e-8) << count;
      QelMathVector axes[3];
      identity.GetTransformedCanonicalAxes(&axes[0], &axes[1], &axes[2]);
      // The transformed axes are the images of the three unit directions, so together they form
      // the Jacobian, here the unit matrix.
      EXPECT_LT(Distance(QelMath3x3Matrix(axes[0], axes[1], axes[2]),
                         QelMath3x3Matrix{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}),
                1e-7)
          << count;
    }
  }
  // Four curves, continuities (2, 1): M against central differences.
  QelTkvCrvWrap analysis(factory, config, spine, 1, direction, 4, curves.data(), 1000);
  QelTkvCrvWrap synthesis(factory, config, spine, 1, direction, 4, targets.data(), 1000);
  QelTkvOnePoint onePoint(&analysis, &synthesis);
  analysis.SetContAtFirstRef(2);
  analysis.SetContAtLastRef(1);
  // The continuities were set after the evaluator had been built, so the frames are updated before
  // the next evaluation.
  onePoint.Update();
  for (const QelMathPoint x : {QelMathPoint(43, -7, 2.5), QelMathPoint(71, 5, 1.5)}) {
    ExpectJacobian(onePoint, x, 1e-5);
  }
}

// One guide with keep: the second guide is the frame's own base, 8 above the guide z = -5, so the
// width doubles fully on the base and fades out towards the guide.
TEST_F(WrapCurveTest, KeepTowardsOneGuide) {
  QelNurbsCurve* spine = Line({0, 0, 3}, {100, 0, 3});
  QelNurbsCurve* direction = Line({0, 0, 13}, {100, 0, 13});
  QelNurbsCurve* reference[] = {Line({0, -10, 3}, {100, -10, 3}), Line({0, 10, 3}, {100, 10, 3})};
  QelNurbsCurve* target[] = {Line({0, -20, 3}, {100, -20, 3}), Line({0, 20, 3}, {100, 20, 3})};
  // Declared before the frames that receive it, so it is destroyed after them.
  const QelTemporary<QelNurbsSurface> guide(FlatGuide(*factory, -5, -10, 110, -50, 50));
  QelTkvCrvWrap analysis(factory, config, spine, 1, direction, 2, reference, 1000);
  QelTkvCrvWrap synthesis(factory, config, spine, 1, direction, 2, target, 1000);
  analysis.SetTwoGuideSurfButUseKuv0ForSurII(guide.Get());
  synthesis.SetTwoGuideSurfButUseKuv0ForSurII(guide.Get());
  synthesis.SetKeepAtSurI(1);
  QelTkvOnePoint onePoint(&analysis, &synthesis);
  // The factor falls with the height above the guide at z = -5. At z = -1 that is 4 of the 8
  // units, so half of the extra width remains: 1.5, taking y = 6 to 9.
  const struct { double z, factor; } cases[] = {{3, 2}, {-1, 1.5}, {-5, 1}};
  for (const auto& c : cases) {
    const QelMathPoint x(40, 6, c.z);
    onePoint.SetPoint(&x);
    ASSERT_EQ(onePoint.Run(), 1) << c.z;
    QelMathPoint image;
    onePoint.GetPoint(&image);
    EXPECT_LT(image.DistanceTo(QelMathPoint(40, 6 * c.factor, c.z)), 1e-8) << c.z;
  }
}

// After a new spine the analysis projects onto it, not onto the former one.
TEST_F(WrapCurveTest, OtherSpine) {
  QelNurbsCurve* spine = Line({0, 0, 0}, {100, 0, 0});
  QelNurbsCurve* reversed = Line({100, 0, 0}, {0, 0, 0});
  QelNurbsCurve* direction = Line({0, 0, 10}, {100, 0, 10});
  QelNurbsCurve* curves[] = {Line({0, -10, 0}, {100, -10, 0}), Line({0, 10, 0}, {100, 10, 0})};
  QelTkvCrvWrap analysis(factory, config, spine, 1, direction, 2, curves, 1000);
  QelTkvCrvWrap synthesis(factory, config, spine, 1, direction, 2, curves, 1000);
  QelTkvOnePoint onePoint(&analysis, &synthesis);
  const QelMathPoint x(30, 4, 2);
  // The first pass sets the spine the frames already have, the second one running the other way.
  for (QelNurbsCurve* other : {spine, reversed}) {
    analysis.SetOtherSpine(other);
    synthesis.SetOtherSpine(other);
    onePoint.Update();
    onePoint.SetPoint(&x);
    ASSERT_EQ(onePoint.Run(), 1);
    QelMathPoint image;
    onePoint.GetPoint(&image);
    EXPECT_LT(image.DistanceTo(x), 1e-8);
    // The image alone cannot show a stale spine, because two frames that both kept the old one
    // would still give the identity. The local coordinate can: x = 30 lies at 0.3 forwards and at
    // (100 - 30) / 100 = 0.7 backwards.
    EXPECT_NEAR(analysis.GetLocalCoord()->GetX(), other == spine ? 0.3 : 0.7, 1e-12);
  }
}

TEST_F(WrapCurveTest, PreparationRefusesCrossingCurvesAndADirectionOnTheSpine) {
  QelNurbsCurve* spine = Line({0, 0, 0}, {100, 0, 0});
  QelNurbsCurve* direction = Line({0, 0, 10}, {100, 0, 10});
  // The two lines meet at (50, 0, 0) and change sides there, so they have no consistent order
  // along the spine.
  QelNurbsCurve* crossing[] = {Line({0, -10, 0}, {100, 10, 0}), Line({0, 10, 0}, {100, -10, 0})};
  QelNurbsCurve* parallel[] = {Line({0, -10, 0}, {100, -10, 0}), Line({0, 10, 0}, {100, 10, 0})};
  const struct {
    const char* name;
    QelNurbsCurve** curves;
    QelNurbsCurve* direction;
    int expected;
    bool inTarget;
  } cases[] = {{"crossing curves", crossing, direction, -3, false},
               {"direction on the spine", parallel, spine, -4, false},
               {"crossing target curves", crossing, direction, -13, true}};
  for (const auto& c : cases) {
    QelTkvCrvWrap analysis(factory, config, spine, 1, c.direction, 2,
                           c.inTarget ? parallel : c.curves, 1000);
    QelTkvCrvWrap synthesis(factory, config, spine, 1, c.direction, 2,
                            c.inTarget ? c.curves : parallel, 1000);
    QelTkvBase* frames[1] = {&synthesis};
    analysis.LinkThisAnalysisTo(1, frames);
    // Updating the analysis prepares the linked synthesis as well, which is why the third case can
    // read the target's failure from the analysis.
    analysis.Update();
    EXPECT_EQ(analysis.DiagnosisOfUpdate(), c.expected) << c.name;
    const QelMathPoint x(50, 1, 1);
    analysis.SetPoint(&x);
    // After a refused preparation Run must report 0 instead of the 1 that the other tests require.
    EXPECT_EQ(analysis.Run(), 0) << c.name;
  }
}

}  // namespace
}  // namespace galvorn
