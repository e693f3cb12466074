/*
 * Exercises deformations that carry a point from an analysis frame to a synthesis frame: the first
 * turns the point into local coordinates, the second rebuilds it in the target, and a one-point
 * deformation drives the pair. Geometric maps wrap such a pair and answer with displacements, and
 * a spatial transformation on a map answers with whole images. Success codes differ by layer:
 * `Run` on a frame or a one-point deformation gives 1 when the point is carried and 0 when it is
 * not, while maps and the spatial transformation give 0 on success and 1 on failure. Guides,
 * directions, keep and derivative modes are set on the frames before the one-point deformation is
 * made, because it reads them then; a frame changed later needs an `Update` before the next run.
 * Expected values come from closed formulas on axes, planes and parabolas, so each tolerance
 * measures the frames against exact geometry.
 */
#include <cmath>
#include <memory>

#include "deformation_fixture.h"
#include "galvorn/deformation/axis_frame.h"
#include "galvorn/deformation/geometric_maps.h"
#include "galvorn/deformation/one_point.h"
#include "galvorn/deformation/spatial_transformation.h"
#include "galvorn/deformation/surface_frame.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/temporary.h"

namespace galvorn {
namespace {

using namespace deformation_test;

const double kAngle = std::acos(-1.0) / 6;  // 30 degrees
const QelMathVector kShift(5, -2, 7);

// The columns of the rotation serve as the axes, so local coordinates (a, b, c) land at kShift + r
// * (a, b, c). Measured from the default axis, the map is therefore exactly x -> r * x + kShift,
// which the tests use as the expected image.
QelMathAxis TurnedAxis() {
  const QelMath3x3Matrix r = RotationAboutZ(kAngle);
  return {QelMathPoint(kShift), r.GetColumn(0), r.GetColumn(1), r.GetColumn(2)};
}

class FramesTest : public GeometryTest {};

TEST_F(FramesTest, AxisMapIsTheRigidMotion) {
  const QelMathAxis reference;
  const QelMathAxis target = TurnedAxis();
  auto* map = new QelAxisGeoMap(factory, &reference, &target, config);
  map->AddRef();
  const QelMath3x3Matrix r = RotationAboutZ(kAngle);
  for (const QelMathPoint x : {QelMathPoint(1, 2, 3), QelMathPoint(-7, 0.5, 11)}) {
    QelMathPoint d;
    ASSERT_EQ(map->Eval(x, d), 0);
    // `Eval` answers with the displacement, not the image, so d has to be added to x before
    // comparing. The rotation about Z keeps z, so the third component of d is 7 for both points: z
    // = 3 goes to 10.
    const QelMathPoint expected = QelMathPoint(r * QelMathVector(x)) + kShift;
    EXPECT_LT((x + QelMathVector(d)).DistanceTo(expected), 1e-12);
    QelMathVector dx, dy, dz;
    ASSERT_EQ(map->EvalFirstDeriv(x, dx, dy, dz), 0);
    // Since the map returns image minus point, its Jacobian is r minus the identity. Comparing
    // with r itself would be off by exactly the identity.
    const QelMath3x3Matrix minusIdentity = r - QelMath3x3Matrix{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    EXPECT_LT(Distance(QelMath3x3Matrix(dx, dy, dz), minusIdentity), 1e-12);
    QelMathVector second[6];
    ASSERT_EQ(
        map->EvalSecondDeriv(x, second[0], second[1], second[2], second[3], second[4], second[5]),
        0);
    // A rigid motion is affine, so all six second derivatives vanish. The bound is looser than the
    // 1e-12 used for the point and the first derivatives.
    for (const QelMathVector& v : second) EXPECT_LT(v.Norm(), 1e-9);
  }
  EXPECT_TRUE(map->IsAKindOf("QelAxisGeoMap"));
  EXPECT_FALSE(map->IsAKindOf("QelMapFunctionXYZ"));
  // Starts out non-null so that the check below can see `Clone` reset it: the map declines to be
  // cloned, answers 1 and leaves a null pointer.
  QelMapFunctionXYZ* clone = map;
  EXPECT_EQ(map->Clone(clone, factory), 1);
  EXPECT_EQ(clone, nullptr);
  EXPECT_EQ(map->GetHasToBeChecked(), 0);

  // The spatial transformation on it.
  std::unique_ptr<QelSpatialTransfo> transformation(QelCreateSpatialTransfo(map));
  const QelMathVector d(0.3, -1, 2);
  // The value 9 is a marker that no correct result here produces, so an untouched output can be
  // told from a written one.
  QelMathVector out(9, 9, 9);
  transformation->TransformDeriv(d, out);
  EXPECT_EQ(out, QelMathVector(9, 9, 9));  // nothing before a run
  ASSERT_EQ(transformation->Run(QelMathPoint(1, 2, 3)), 0);
  transformation->TransformDeriv(d, out);
  // Here the derivative is that of the whole image, so the factor is r and not r minus the
  // identity as in the map's first derivatives.
  EXPECT_LT((out - r * d).Norm(), 1e-12);
  QelMathPoint image;
  EXPECT_EQ(transformation->GetPoint(image), 0);
  EXPECT_LT(image.DistanceTo(QelMathPoint(r * QelMathVector(1, 2, 3)) + kShift), 1e-12);
  transformation->TransformCrossDeriv(d, d, d, out);  // intended to do nothing
  // `out` still holds the result of the `TransformDeriv` call above, which proves that the cross
  // derivative wrote nothing.
  EXPECT_LT((out - r * d).Norm(), 1e-12);
  // The comparison works like `strcmp`: 0 means that the names match.
  EXPECT_EQ(transformation->CompareClassName("QelSpatialTransfo"), 0);
  map->Release();
}

TEST_F(FramesTest, AFailedMapAnswersOneWithZeroOutputs) {
  // A vector direction in the base plane: every analysis fails.
  const QelMathAxis reference;
  const QelMathAxis target = TurnedAxis();
  auto* map = new QelAxisGeoMap(factory, &reference, &target, config);
  QelTkvBase* analysis = nullptr;
  QelTkvBase* synthesis[1] = {nullptr};
  // Hands out the map's own frames rather than copies, which is why a direction set on `analysis`
  // changes what the map answers below.
  map->GetAnaSynth(analysis, synthesis);
  ASSERT_TRUE(analysis && synthesis[0]);
  // The direction has no component along the reference's Z axis, so a line through the point along
  // it stays at z = 3 and does not reach the base plane z = 0, and no height can be measured.
  const QelMathDirection flat(1, 1, 0);
  analysis->SetVectorAsModificationDirection(&flat);
  // The new direction has to be taken up by an update before the map is evaluated again.
  analysis->Update();
  // Non-zero start values show that a failed evaluation clears its outputs instead of leaving them
  // as they were.
  QelMathPoint d(4, 4, 4);
  EXPECT_EQ(map->Eval(QelMathPoint(1, 2, 3), d), 1);
  EXPECT_EQ(d, QelMathPoint());
  QelMathVector dx(1, 1, 1), dy, dz;
  EXPECT_EQ(map->EvalFirstDeriv(QelMathPoint(1, 2, 3), dx, dy, dz), 1);
  EXPECT_EQ(dx, QelMathVector());
  std::unique_ptr<QelSpatialTransfo> transformation(QelCreateSpatialTransfo(map));
  EXPECT_EQ(transformation->Run(QelMathPoint(1, 2, 3)), 1);
  QelMathVector out(9, 9, 9);
  transformation->TransformDeriv(QelMathVector(1, 0, 0), out);
  // Unlike the map, which zeroes its outputs, the spatial transformation leaves the caller's
  // vector alone after a failed run, just as it does before the first one.
  EXPECT_EQ(out, QelMathVector(9, 9, 9));
  map->Release();
}

/// Two flat guides z = 0 and z = 10; the target moves by (5, 0, 0) and keeps the shape at the first
/// guide, fading in with the quintic weight 10t^3 - 15t^4 + 6t^5. The frames point to the members,
/// so the whole stays where it is made, and the one-point deformation is made once they are set.
struct FadedShift {
  FadedShift(QelGeoFactory* factory, QelSoftwareConfiguration* config)
      : low(FlatGuide(*factory, 0, -1000, 1000, -1000, 1000)),
        high(FlatGuide(*factory, 10, -1000, 1000, -1000, 1000)),
        analysis(factory, config, &reference),
        synthesis(factory, config, &target) {
    analysis.SetTwoGuideSurf(low.Get(), high.Get());
    synthesis.SetTwoGuideSurf(low.Get(), high.Get());
    // Keep is set on the synthesis frame only: the analysis measures where the point lies between
    // the guides, and the synthesis fades the move by it.
    synthesis.SetKeepAtSurI(1);
    onePoint =
        std::make_unique<QelTkvOnePoint>(&analysis, &synthesis);  // reads the frames' settings
  }
  FadedShift(const FadedShift&) = delete;
  FadedShift& operator=(const FadedShift&) = delete;

  // The declaration order matters, because members are built in this order and destroyed in
  // reverse. The guides and both axes exist before the frames that take their addresses, and
  // `onePoint` goes first at destruction, while its frames are still alive.
  const QelTemporary<QelNurbsSurface> low, high;
  const QelMathAxis reference;
  const QelMathAxis target{QelMathPoint(5, 0, 0), {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  QelTkvAxis analysis, synthesis;
  std::unique_ptr<QelTkvOnePoint> onePoint;
};

// The fade of that move: none below the first guide, all of it above the second.
TEST_F(FramesTest, KeepFadesTheDeformationBetweenTheGuides) {
  FadedShift shift(factory, config);
  QelTkvOnePoint& onePoint = *shift.onePoint;
  // With t = z / 10, z = 2.5 gives t = 0.25 and a weight of 0.15625 - 0.05859375 + 0.005859375 =
  // 0.103515625, which times 5 is 0.517578125. At z = 5 the weight is 0.5. The values -1 and 11
  // lie outside the guides, where the weight stays at 0 and 1 instead of following the polynomial.
  const struct { double z, moved; } cases[] = {{-1, 0}, {2.5, 0.517578125}, {5, 2.5}, {11, 5}};
  for (const auto& c : cases) {
    const QelMathPoint x(3, -4, c.z);
    onePoint.SetPoint(&x);
    ASSERT_EQ(onePoint.Run(), 1) << c.z;
    QelMathPoint image;
    onePoint.GetPoint(&image);
    EXPECT_NEAR(image.GetX() - x.GetX(), c.moved, 1e-9) << c.z;
    EXPECT_NEAR(image.GetY(), x.GetY(), 1e-9) << c.z;
    EXPECT_NEAR(image.GetZ(), x.GetZ(), 1e-9) << c.z;
  }
}

/// Points that no frame can carry: not numbers, or past the infinite length of a model of scale 1.
const QelMathPoint kBadPoints[] = {QelMathPoint(std::nan(""), 0, 0), QelMathPoint(0, HUGE_VAL, 0),
                                   QelMathPoint(0, 0, -HUGE_VAL), QelMathPoint(2e12, 0, 0),
                                   QelMathPoint(-1e200, 1e200, 0)};

// Such a point is refused by the one-point deformation, its frames and the spatial
// transformation, and the point set before is still the one carried.
TEST_F(FramesTest, PointsThatAreNotNumbersOrPastTheModelAreRefused) {
  FadedShift shift(factory, config);
  QelTkvOnePoint& onePoint = *shift.onePoint;
  // Set before the bad points so that the run after the loop shows which point survived the
  // refusals.
  const QelMathPoint x(3, -4, 5);
  onePoint.SetPoint(&x);
  for (const QelMathPoint& bad : kBadPoints) {
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] { onePoint.SetPoint(&bad); }));
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] { shift.analysis.SetPoint(&bad); }));
  }
  ASSERT_EQ(onePoint.Run(), 1);
  QelMathPoint image;
  onePoint.GetPoint(&image);
  EXPECT_LT(image.DistanceTo(QelMathPoint(5.5, -4, 5)), 1e-9);  // half the move at mid-height

  auto* map = new QelAxisGeoMap(factory, &shift.reference, &shift.target, config);
  map->AddRef();
  std::unique_ptr<QelSpatialTransfo> transformation(QelCreateSpatialTransfo(map));
  ASSERT_EQ(transformation->Run(x), 0);
  for (const QelMathPoint& bad : kBadPoints) {
    // Skips the finite entries, since the spatial transformation is only held to refuse what is
    // not a number or is infinite. The sum is enough to sort them: 2e12 is finite, -1e200 + 1e200
    // cancels to 0, and a NaN or a single infinity carries through.
    if (std::isfinite(bad.GetX() + bad.GetY() + bad.GetZ())) continue;  // no model to bound by
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] { transformation->SetPoint(bad); }));
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] { transformation->Run(bad); }));
  }
  ASSERT_EQ(transformation->GetPoint(image), 0);
  // The map has no guides and no keep, so the same x moves by the full 5 here and not by the 2.5
  // of the faded deformation above.
  EXPECT_LT(image.DistanceTo(x + QelMathVector(5, 0, 0)), 1e-12);
  transformation.reset();
  map->Release();
}

// A modification direction that is no number is refused before the frame takes it, and the
// frame keeps measuring along its former direction.
TEST_F(FramesTest, ADirectionThatIsNoNumberIsRefused) {
  const QelTemporary<QelNurbsSurface> guide(FlatGuide(*factory, 0, -1000, 1000, -1000, 1000));
  const QelMathAxis reference;
  const QelMathAxis target{QelMathPoint(5, 0, 0), {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const QelMathDirection slanted(0.3, 0, 1);
  for (const double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    SCOPED_TRACE(bad);
    // Frames are made afresh for each bad value, so a refusal in one pass cannot hide what happens
    // in the next.
    QelTkvAxis analysis(factory, config, &reference);
    QelTkvAxis synthesis(factory, config, &target);
    analysis.SetOneGuideSurf(guide.Get());
    synthesis.SetOneGuideSurf(guide.Get());
    analysis.SetVectorAsModificationDirection(&slanted);
    synthesis.SetVectorAsModificationDirection(&slanted);
    QelMathDirection direction;
    // The components are set one by one to get the bad value into an existing direction, which is
    // then handed to both frames.
    direction.SetX(0.2), direction.SetY(bad), direction.SetZ(1);
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(
        0x20008, [&] { analysis.SetVectorAsModificationDirection(&direction); }));
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(
        0x20008, [&] { synthesis.SetVectorAsModificationDirection(&direction); }));
    QelTkvOnePoint onePoint(&analysis, &synthesis);
    const QelMathPoint x(3, -4, 2);
    onePoint.SetPoint(&x);
    ASSERT_EQ(onePoint.Run(), 1);
    QelMathPoint image;
    onePoint.GetPoint(&image);
    // Both frames measure along the same slanted direction, so its tilt cancels and only the shift
    // between the axes remains: (3, -4, 2) goes to (8, -4, 2).
    EXPECT_LT(image.DistanceTo(x + QelMathVector(5, 0, 0)), 1e-9);
  }
}

// The refusals of the passes: each row's point cannot be carried, and `Run` answers 0 without
// raising; a point that can be carried still passes with the same frames.
TEST_F(FramesTest, PassesThatCannotCarryThePoint) {
  const QelTemporary<QelNurbsSurface> low(FlatGuide(*factory, 0, -1000, 1000, -1000, 1000));
  // Lies in the same plane z = 0 as `low`, so the distance between the two guides is zero and a
  // point has no position between them.
  const QelTemporary<QelNurbsSurface> alsoLow(FlatGuide(*factory, 0, -500, 500, -500, 500));
  // Covers x from 10 to 20 and y from -5 to 5 at z = 2. Measured along Z, the point (50, 0, 7)
  // passes beside it, while (15, 1, 7) meets it.
  const QelTemporary<QelNurbsSurface> small(FlatGuide(*factory, 2, 10, 20, -5, 5));
  const QelTemporary<QelNurbsSurface> patch(FlatGuide(*factory, -1, 0, 30, 0, 40));
  const QelMathAxis reference;
  const QelMathAxis target(QelMathPoint(1, 2, 3), {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  const QelMathDirection alongX(1, 0, 0);
  enum Setting { kMeetingGuides, kMissedGuide, kParallelToGuide, kBeyondPatch };
  // A `carried` left as `{}` means that the setting has no point to carry, so the origin cannot
  // serve as a real entry in that column. In the parallel row the refused point is the very one
  // that the missed-guide row carries, so only the direction along X makes the difference.
  const struct {
    const char* name;
    Setting setting;
    QelMathPoint refused, carried;
  } cases[] = {{"guides that meet", kMeetingGuides, {3, 4, 5}, {}},
               {"missed guide", kMissedGuide, {50, 0, 7}, {15, 1, 7}},
               {"direction parallel to the guide", kParallelToGuide, {15, 1, 7}, {}},
               {"beyond a planar patch", kBeyondPatch, {35, 20, 4}, {12, 20, 4}}};
  for (const auto& c : cases) {
    std::unique_ptr<QelTkvBase> analysis, synthesis;
    if (c.setting == kBeyondPatch) {
      analysis = std::make_unique<QelTkvPatch>(factory, config, patch.Get());
      synthesis = std::make_unique<QelTkvPatch>(factory, config, patch.Get());
    } else {
      analysis = std::make_unique<QelTkvAxis>(factory, config, &reference);
      synthesis = std::make_unique<QelTkvAxis>(factory, config, &target);
    }
    // Both frames get identical settings, and they get them before the one-point deformation below
    // is made from them.
    for (QelTkvBase* frame : {analysis.get(), synthesis.get()}) {
      if (c.setting == kMeetingGuides) frame->SetTwoGuideSurf(low.Get(), alsoLow.Get());
      if (c.setting == kMissedGuide) frame->SetOneGuideSurf(small.Get());
      if (c.setting == kParallelToGuide) {
        frame->SetOneGuideSurf(small.Get());
        frame->SetVectorAsModificationDirection(&alongX);
      }
    }
    QelTkvOnePoint onePoint(analysis.get(), synthesis.get());
    onePoint.SetPoint(&c.refused);
    EXPECT_EQ(onePoint.Run(), 0) << c.name;
    if (c.carried == QelMathPoint()) continue;
    // Reuses the deformation that has just refused a point, which shows that a refusal does not
    // stick.
    onePoint.SetPoint(&c.carried);
    EXPECT_EQ(onePoint.Run(), 1) << c.name;
  }
}

// Uses points and frames where no term of the Jacobian drops out by symmetry: the reference is
// turned by about 5.7 degrees, the origins differ and the guides are curved or sloped.
TEST_F(FramesTest, JacobianMatchesDifferences) {
  // A curved guide, N its normal, the target turned and moved.
  const QelTemporary<QelNurbsSurface> curved(
      PolynomialSurface(*factory, 2, 2, {-30, 5, 40}, {-25, 10, 35}, [](double u, double v) {
        // A quadratic, which the degree 2 surface can represent exactly. Its normal changes from
        // point to point, so both the foot of the point on the guide and the measuring direction
        // depend on x.
        return QelMathPoint(u, v, 0.02 * u * u - 0.01 * u * v + 0.015 * v * v + 1);
      }));
  const QelMathAxis reference(QelMathPoint(1, -2, 0.5), {1, 0.1, 0}, {-0.1, 1, 0}, {0, 0, 1});
  const QelMathAxis target = TurnedAxis();
  {
    QelTkvAxis analysis(factory, config, &reference);
    QelTkvAxis synthesis(factory, config, &target);
    analysis.SetOneGuideSurf(curved.Get());
    synthesis.SetOneGuideSurf(curved.Get());
    analysis.SetNormalAsModificationDirection();
    synthesis.SetNormalAsModificationDirection();
    QelTkvOnePoint onePoint(&analysis, &synthesis);
    ExpectJacobian(onePoint, QelMathPoint(3.5, 4.2, 6.1), 1e-5);
  }
  // Two sloped flat guides, keep, and two-guide scalings.
  const QelTemporary<QelNurbsSurface> first(
      PolynomialSurface(*factory, 1, 1, {-100, 100}, {-100, 100},
                        [](double u, double v) { return QelMathPoint(u, v, 0.1 * u - 0.05 * v); }));
  const QelTemporary<QelNurbsSurface> second(PolynomialSurface(
      *factory, 1, 1, {-100, 100}, {-100, 100},
      [](double u, double v) { return QelMathPoint(u, v, 12 + 0.2 * u + 0.03 * v); }));
  {
    QelTkvAxis analysis(factory, config, &reference);
    QelTkvAxis synthesis(factory, config, &target);
    analysis.SetTwoGuideSurf(first.Get(), second.Get());
    synthesis.SetTwoGuideSurf(first.Get(), second.Get());
    synthesis.SetKeepAtSurI(1);
    synthesis.SetTwoGuideScalings(2, 1, 0.5, 2);
    QelTkvOnePoint onePoint(&analysis, &synthesis);
    // Above (2.5, 3.1) the guides stand at z = 0.095 and z = 12.593, so z = 4.7 lies about 0.37 of
    // the way up. The fade weight is changing there, and its derivative enters the Jacobian;
    // outside the guides that term would be zero.
    ExpectJacobian(onePoint, QelMathPoint(2.5, 3.1, 4.7), 1e-5);
  }
}

// The patch pair: a point above the flat patch keeps its height along the bent patch's normal.
TEST_F(FramesTest, SurfaceFramesCarryTheOffsetAlongTheNormal) {
  const QelTemporary<QelNurbsSurface> flat(FlatPatch(*factory));
  const QelTemporary<QelNurbsSurface> bent(BentPatch(*factory));
  QelTkvPatch analysis(factory, config, flat.Get());
  QelTkvPatch synthesis(factory, config, bent.Get());
  QelTkvOnePoint onePoint(&analysis, &synthesis);
  const QelMathPoint x(50, 20, 3);
  onePoint.SetPoint(&x);
  ASSERT_EQ(onePoint.Run(), 1);
  QelMathPoint image;
  onePoint.GetPoint(&image);
  // At x = 50 the bent patch z = 0.004 x^2 has height 10 and slope 0.4, so its normal is (-0.4, 0,
  // 1) / sqrt(1.16). The height 3 is a true length along that normal, which puts the image near
  // (48.886, 20, 12.785).
  const QelMathPoint expected =
      QelMathPoint(50, 20, 10) + QelMathVector(-0.4, 0, 1) * (3 / std::sqrt(1.16));
  EXPECT_LT(image.DistanceTo(expected), 1e-9);
  // The first two local coordinates are fractions of the patch's range, while the third is the
  // plain distance from the surface and is not scaled.
  const QelMathPoint local = *analysis.GetLocalCoord();
  EXPECT_NEAR(local.GetX(), 0.5, 1e-12);
  EXPECT_NEAR(local.GetY(), 0.2, 1e-12);
  EXPECT_NEAR(local.GetZ(), 3, 1e-12);
  ExpectJacobian(onePoint, x, 1e-6);

  // The map from the flat patch to z = x^2 / 20, second derivatives on the reference.
  const QelTemporary<QelNurbsSurface> parabola(PolynomialSurface(
      *factory, 1, 1, {0, 10}, {0, 10}, [](double u, double v) { return QelMathPoint(u, v, 0); }));
  const QelKnotVector ku = QelKnotVector::CreateClamped(2, std::vector<double>{0, 10}, 1);
  const QelKnotVector kv = QelKnotVector::CreateClamped(1, std::vector<double>{0, 10}, 1);
  QelMathGridOfPoints poles(3, 2);
  // Pole heights 0, 0, 5 of a single quadratic span give z = 5t^2 with t = x / 10, which is x^2 /
  // 20. The x values 0, 5, 10 are evenly spaced, so x stays linear in the parameter.
  const double z[] = {0, 0, 5};  // 100 / 20 at x = 10
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 2; ++j) poles(i, j) = QelMathPoint(5.0 * i, 10.0 * j, z[i]);
  }
  const QelTemporary<QelNurbsSurface> target(factory->CreateNurbsSurface(ku, kv, false, poles));
  QelSurLimits* noLimits = nullptr;
  auto* map =
      new QelWrapSurfaceGeoMap(factory, config, parabola.Get(), noLimits, target.Get(), noLimits);
  QelMathVector second[6];
  ASSERT_EQ(map->EvalSecondDeriv(QelMathPoint(4, 3, 0), second[0], second[1], second[2], second[3],
                                 second[4], second[5]),
            0);
  // The second derivative of x^2 / 20 is 0.1. Subtracting the point to get a displacement does not
  // change it, since the identity is linear.
  EXPECT_NEAR(second[0].GetZ(), 0.1, 1e-4);
  map->Release();
}

// The stencil of the synthesis frame: on the flat patch, x' = (x, y, 0.004 x^2).
TEST_F(FramesTest, SecondDerivativesOfTheMap) {
  const QelTemporary<QelNurbsSurface> flat(FlatPatch(*factory));
  const QelTemporary<QelNurbsSurface> bent(BentPatch(*factory));
  QelTkvPatch analysis(factory, config, flat.Get());
  QelTkvPatch synthesis(factory, config, bent.Get());
  // Turned on before the deformation is made, so that the run below also prepares the second
  // derivatives.
  synthesis.AlsoSecondDeriv(1);
  QelTkvOnePoint onePoint(&analysis, &synthesis);
  const QelMathPoint x(37, 61, 0);
  onePoint.SetPoint(&x);
  ASSERT_EQ(onePoint.Run(), 1);
  QelMathPoint image;
  onePoint.GetPoint(&image);
  EXPECT_LT(image.DistanceTo(QelMathPoint(37, 61, 0.004 * 37 * 37)), 1e-9);
  const QelMathVector along(1, 0, 0), across(0, 1, 0), none;
  QelMathVector second;
  // The zero vector leaves only the map's own curvature in the result: 2 * 0.004 = 0.008 along z.
  // The mixed derivative below is zero because the height does not depend on y.
  synthesis.TransformSecondDeriv(&along, &none, &second);
  EXPECT_LT((second - QelMathVector(0, 0, 0.008)).Norm(), 1e-6);
  synthesis.TransformCrossDeriv(&along, &across, &none, &second);
  EXPECT_LT(second.Norm(), 1e-6);

  // An affine map has none.
  const QelMathAxis reference;
  const QelMathAxis target = TurnedAxis();
  QelTkvAxis from(factory, config, &reference);
  QelTkvAxis to(factory, config, &target);
  to.AlsoSecondDeriv(1);
  QelTkvOnePoint rigid(&from, &to);
  rigid.SetPoint(&x);
  ASSERT_EQ(rigid.Run(), 1);
  to.TransformSecondDeriv(&along, &none, &second);
  EXPECT_LT(second.Norm(), 1e-9);
}

// The stencil of an analysis frame steps through five entries of the caller's storage; without
// store mode it has none and refuses.
TEST_F(FramesTest, AnalysisStencilNeedsTheCallersStorage) {
  const QelMathAxis axis;
  QelTkvAxis analysis(factory, config, &axis);
  QelTkvAxis synthesis(factory, config, &axis);
  analysis.AlsoSecondDeriv(1);
  QelTkvOnePoint onePoint(&analysis, &synthesis);
  const QelMathPoint x(1, 2, 3);
  onePoint.SetPoint(&x);
  // The frame is run directly here, with the point that reached it through the deformation's
  // `SetPoint`. Second derivatives are on but there is no storage for the stencil, so the run
  // answers 0.
  EXPECT_EQ(analysis.Run(), 0);

  analysis.SetStore(1);
  // Store mode was switched on after the deformation was made, so the change has to be taken up
  // before storage and point are set.
  onePoint.Update();
  // One entry for the point itself and one for each of the four stencil corners. Both arrays
  // belong to the caller and have to stay alive through the run that fills them.
  QelMathPoint local[5];
  QelMath3x3Matrix matrices[5];
  analysis.SetPointInLocalCoord(local);
  analysis.SetLocalAnalysis(matrices);
  onePoint.SetPoint(&x);
  ASSERT_EQ(analysis.Run(), 1);
  const double d = 2.5e-6;
  // The point comes first, then four corners of a tetrahedron around it whose offsets sum to zero.
  // With the default axis, local and world coordinates agree, so entry 1 is (1.0000025, 2.0000025,
  // 3.0000025).
  const QelMathVector corners[5] = {{0, 0, 0}, {d, d, d}, {d, -d, -d}, {-d, d, -d}, {-d, -d, d}};
  for (int k = 0; k < 5; ++k) EXPECT_LT(local[k].DistanceTo(x + corners[k]), 1e-15) << k;
}

TEST_F(FramesTest, SurfaceFrameOnLimitsAndDegenerateRanges) {
  const QelTemporary<QelNurbsSurface> plane(
      PolynomialSurface(*factory, 1, 1, {-5, 30}, {-8, 40},
                        [](double u, double v) { return QelMathPoint(u, v, 0); }));
  // The order is low u, low v, high u, high v. Local coordinates are fractions of these limits and
  // not of the whole surface: x = 5 gives 5 / 10 = 0.5, where the range from -5 to 30 would give
  // 10 / 35.
  const QelSurLimits limits(0, 0, 10, 20);
  QelTkvPatch analysis(factory, config, plane.Get(), limits);
  QelTkvPatch synthesis(factory, config, plane.Get(), limits);
  QelTkvOnePoint onePoint(&analysis, &synthesis);
  const QelMathPoint x(5, 10, 3);
  onePoint.SetPoint(&x);
  ASSERT_EQ(onePoint.Run(), 1);
  EXPECT_NEAR(analysis.GetLocalCoord()->GetX(), 0.5, 1e-12);
  EXPECT_NEAR(analysis.GetLocalCoord()->GetY(), 0.5, 1e-12);
  EXPECT_NEAR(analysis.GetLocalCoord()->GetZ(), 3, 1e-12);
  QelMathVector axes[3];
  // Analysis and synthesis use the same surface and limits, so the map is the identity and the
  // three unit axes come back unchanged.
  onePoint.GetTransformedCanonicalAxes(&axes[0], &axes[1], &axes[2]);
  EXPECT_LT(Distance(QelMath3x3Matrix(axes[0], axes[1], axes[2]),
                     QelMath3x3Matrix{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}),
            1e-12);
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20016, [&] {
    // Both u limits are 2, so the range has no width to divide by. The constructor itself raises,
    // before any point is set.
    QelTkvPatch degenerate(factory, config, plane.Get(), QelSurLimits(2, 0, 2, 20));
  }));
}

TEST_F(FramesTest, DiagnosisTellsWhichFrameRefused) {
  const QelMathAxis axis;
  QelTkvAxis analysis(factory, config, &axis);
  QelTkvAxis synthesis(factory, config, &axis);
  // An analysis can be linked to several synthesis frames; the count passed below has to match the
  // length of this array.
  QelTkvBase* frames[1] = {&synthesis};
  analysis.LinkThisAnalysisTo(1, frames);
  analysis.Update();
  EXPECT_EQ(analysis.DiagnosisOfUpdate(), 1);
  // Identical frames: the point, a derivative and a normal come back unchanged.
  QelTkvOnePoint onePoint(&analysis, &synthesis);
  const QelMathPoint x(1.5, -2, 7);
  onePoint.SetPoint(&x);
  ASSERT_EQ(onePoint.Run(), 1);
  QelMathPoint image;
  onePoint.GetPoint(&image);
  EXPECT_LT(image.DistanceTo(x), 1e-12);
  const QelMathDirection normal(0.3, -0.4, 0.8);
  QelMathDirection transformed;
  onePoint.TransformNormal(&normal, &transformed);
  EXPECT_LT((transformed - normal).Norm(), 1e-12);
}

}  // namespace
}  // namespace galvorn
