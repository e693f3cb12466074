/*
 * Checks the direction functions, projections, frames and spine tests of the sweep against closed
 * forms, finite differences and dense samples. A typical test builds a chain from the fixture's
 * factory and configuration, wraps it in a mapping or a coupling, and passes raw pointers to the
 * function or frame it examines. The handles are therefore declared first, so that they outlive
 * what uses them. Derivatives are compared with central differences, whose sample points must stay
 * inside one smooth piece. Other tests pin down status codes, stream round trips and the ownership
 * of a shape.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "galvorn/curve/composite/mapping.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/frame/mean_tangent_function.h"
#include "galvorn/sweep/frame/moving_frame_factories.h"
#include "galvorn/sweep/frame/point_projection_on_chain.h"
#include "galvorn/sweep/frame/pseudo_ortho_function.h"
#include "galvorn/sweep/frame/spine_utilities.h"
#include "support/curves.h"
#include "support/linear_coupling.h"
#include "sweep/frame/frame_fixture.h"
#include "sweep/frame/moving_frame_curves_function.h"

namespace galvorn {
namespace {

using namespace frame_tests;

class FunctionTest : public GeometryTest {
 protected:
  // The base class is constructed before this member, so its factory and config are ready to be
  // passed here.
  QelFrFObject model{factory, config};
};

// Two guides along x, the second running back with coupling orientation -1, and the spine between.
TEST_F(FunctionTest, MeanTangentOfCoupledGuidesIsTheirCommonDirection) {
  QelChainRef first = sample_chains::Polyline(factory, config, {{0, 0, 0}, {100, 0, 0}});
  // The reversed pass describes the same geometry from the other end, so both passes must give
  // identical axes. A sign lost in the coupling would make the guides' tangents cancel instead of
  // adding up.
  for (const bool reversed : {false, true}) {
    QelChainRef second =
        sample_chains::Polyline(factory, config,
                                reversed ? std::vector<QelMathPoint>{{100, 20, 0}, {0, 20, 0}}
                                         : std::vector<QelMathPoint>{{0, 20, 0}, {100, 20, 0}});
    sweep_doubles::LinearCoupling coupling(model, {first.Get(), second.Get()},
                                           {1, reversed ? -1 : 1});
    FrameHolder frame(CreateMeanTangMovingFrame(model, &coupling));
    ASSERT_NE(frame.frame, nullptr);
    SetDomainPerCurve(*frame.frame, {0.0, 1.0});
    frame->SetCurrentDomain(0);
    for (int i = 0; i <= 10; ++i) {
      QelMathAxis axis;
      frame->GetAxisSystem(i / 10.0, axis);
      // The chord between coupled points runs from y = 0 to y = 20, which gives J as first
      // direction; the third is the guides' shared tangent I. In a right-handed system the second
      // is then K, so two checks settle the whole axis.
      EXPECT_LT((axis.GetFirstDirection() - QelMathJ).Norm(), 1e-12) << reversed;
      EXPECT_LT((axis.GetThirdDirection() - QelMathI).Norm(), 1e-12) << reversed;
    }
    const int curves[2] = {0, 0};
    const double interval[2] = {0.0, 1.0};
    for (const int mode : {0, QelMeanTangentFunction::kChordMode}) {
      QelMeanTangentFunction function(&model, 0, &coupling, curves, interval, mode);
      if (mode == 0) function.SetExtremityTangentSide(1);
      QelMathVector value, derivative;
      EXPECT_EQ(function.EvalWithDerivative(0.37, value, derivative), 0);
      EXPECT_LT((value - QelMathI).Norm(), 1e-12);
      // Both guides are straight and parallel, so the mean direction is constant and its
      // derivative must vanish.
      EXPECT_LT(derivative.Norm(), 1e-12);
    }
  }
}

// Uses two curved guides whose tangents turn at different rates, so the derivative is not zero as
// it is for straight guides. Both modes are combined with two extremity sides, on a shifted
// definition interval.
TEST_F(FunctionTest, MeanTangentDerivativeMatchesDifferences) {
  const QelMathPlane circlePlane(QelMathPoint(0, 0, 0), QelMathI, QelMathJ);
  QelChainRef circle =
      sample_chains::Of({factory->CreateCircle(50, circlePlane, 0, QelPIBY2)}, config);
  QelChainRef ellipse =
      sample_chains::Of({static_cast<QelCurve*>(MakeNurbs(
                            factory, 3, {{55, 0, 40}, {55, 20, 40}, {30, 45, 40}, {0, 45, 40}}))},
                        config);
  sweep_doubles::LinearCoupling coupling(model, {circle.Get(), ellipse.Get()});
  const int curves[2] = {0, 0};
  const double interval[2] = {0.0, 1.0};
  for (const int mode : {0, QelMeanTangentFunction::kChordMode}) {
    for (const int side : {0, -1}) {
      QelMeanTangentFunction function(&model, 0, &coupling, curves, interval, mode);
      function.SetDefinitionInterval(QelMathInterval(2.0, 3.0));  // shifted: w = t - 2
      function.SetExtremityTangentSide(side);
      // The samples map to w = 0.1 to 0.93, so the steps of 1e-5 on either side stay inside the
      // definition interval.
      for (const double t : {2.1, 2.4, 2.7, 2.93}) {
        QelMathVector value, derivative, before, after;
        ASSERT_EQ(function.EvalWithDerivative(t, value, derivative), 0);
        function.Eval(t - 1e-5, before);
        function.Eval(t + 1e-5, after);
        const QelMathVector difference = (after - before) / 2e-5;
        // The bound is relative for derivatives longer than 1 and absolute below that: a norm of 3
        // allows 3e-5, a norm of 0.2 still allows 1e-5. Short derivatives are thus not held to a
        // limit below the noise of the difference.
        EXPECT_LT((difference - derivative).Norm(), 1e-5 * std::max(1.0, derivative.Norm()))
            << "mode " << mode << " side " << side << " t " << t;
      }
    }
  }
}

TEST_F(FunctionTest, MeanTangentOverAnotherCouplingReportsAndAnswersOne) {
  QelChainRef guide = sample_chains::Polyline(factory, config, {{0, 0, 0}, {100, 0, 0}});
  sweep_doubles::LinearCoupling coupling(model, {guide.Get(), guide.Get()});
  // No curve indices and no intervals are given here, and the function must still be
  // constructible; the refusal shows only on evaluation, as status 1.
  QelMeanTangentFunction function(&model, 0, &coupling, nullptr, nullptr, 0);
  // The sevens are a marker: they must survive both failed evaluations, which shows that a refusal
  // leaves the caller's value untouched.
  QelMathVector value(7, 7, 7), derivative;
  EXPECT_EQ(function.EvalWithDerivative(0.5, value, derivative), 1);
  EXPECT_EQ(function.Eval(0.5, value), 1);
  EXPECT_EQ(value, QelMathVector(7, 7, 7));
}

// Two cubics, the second stored against the chain.
QelChainRef TwoCubics(const QelGeoFactory* factory, QelSoftwareConfiguration* config) {
  // The first cubic ends at (30, 0, 1), and so does the second, which starts at (60, 10, 0). The
  // chain is continuous only if it runs through the second one backwards, so users of it also
  // exercise the sign change of derivatives on a reversed curve.
  return sample_chains::Of(
      {MakeNurbs(factory, 3, {{0, 0, 0}, {10, 5, 2}, {20, -3, 4}, {30, 0, 1}}),
       MakeNurbs(factory, 3, {{60, 10, 0}, {50, 8, 3}, {40, 2, 2}, {30, 0, 1}})},
      config);
}

TEST_F(FunctionTest, PseudoOrthoFunctionDerivativesAndStream) {
  QelChainRef chain = TwoCubics(factory, config);
  QelMappingPtr mapping(CreatePreciseCompositeCurveMapping(chain.Get()));
  const QelMvFrPseudoOrthoFunctionX function(*factory->GetTolerance(), mapping.get(),
                                             QelMathPoint(25, 4, 3), QelMathDirection(0.6, 0, 0.8),
                                             -1);
  for (const double w : {0.1, 0.35, 0.62, 0.9}) {
    constexpr double h = 1e-5;
    double f = 0, df = 0, d2f = 0;
    function.Eval(w, 7, &f, &df, &d2f);
    const double differenceFirst = (function.Eval(w + h) - function.Eval(w - h)) / (2 * h);
    // The second derivative is checked by differencing the first. A second difference of the
    // values would divide their rounding error by h squared, 1e-10, and drown the tolerance.
    const double differenceSecond =
        (function.EvalFirstDeriv(w + h) - function.EvalFirstDeriv(w - h)) / (2 * h);
    // This bound is purely relative and shrinks to nothing where the derivative vanishes, so any
    // new sample w must avoid such places.
    EXPECT_NEAR(df, differenceFirst, 1e-6 * std::abs(df)) << w;
    EXPECT_NEAR(d2f, differenceSecond, 1e-6 * std::abs(d2f)) << w;
  }

  QelVyrStream stream;
  function.Stream(stream);
  // Reading starts from the written bytes in a fresh stream, so nothing but those bytes links the
  // read function to the original.
  QelVyrStream reading(stream.GetBytes());
  std::unique_ptr<QelMathFunctionGeneral> read(
      QelMathFunctionGeneral::UnStream(reading, *factory->GetTolerance()));
  const auto* back = dynamic_cast<const QelMathFunctionX*>(read.get());
  ASSERT_NE(back, nullptr);
  // Values are compared without a tolerance: the round trip has to preserve the function's data
  // exactly.
  for (const double w : {0.2, 0.5, 0.8}) {
    // The chain comes back without configuration, so the derivatives take the oldest path.
    EXPECT_EQ(function.Eval(w), back->Eval(w));
  }
  // The copy of a read function holds the chain's mapping too: it outlives the read one.
  std::unique_ptr<QelMathFunctionGeneral> copy(read->Duplicate());
  read.reset();
  const auto* copied = dynamic_cast<const QelMathFunctionX*>(copy.get());
  ASSERT_NE(copied, nullptr);
  for (const double w : {0.2, 0.5, 0.8}) EXPECT_EQ(function.Eval(w), copied->Eval(w));
}

TEST_F(FunctionTest, PlaneNormalOfDirections) {
  const QelMathVector u = QelMathVector(1, 2, 0.5).Normalized();
  const QelMathVector v = u.AnyOrthogonal().Normalized();
  const QelMathVector normal = u.Cross(v);
  std::vector<QelMathVector> inPlane;
  for (int i = 0; i < 20; ++i) {
    // The angles go from 0 to 5.7, just short of a full turn of about 6.283, so the vectors spread
    // all round the plane and no direction is repeated.
    const double angle = 0.3 * i;
    inPlane.push_back(u * std::cos(angle) + v * std::sin(angle));
  }
  int count = 20;
  const QelMathVector found =
      ComputePlaneNormalPipe3(inPlane.data(), count, nullptr, GetKqfVyrLevel());
  // The normal may come back with either sign, hence the absolute value of the dot product.
  EXPECT_NEAR(std::abs(found.Dot(normal)), 1.0, 1e-12);

  const QelMathVector axis = QelMathVector(0.3, -0.5, 0.8).Normalized();
  const double half = 80 * QelPI / 180;
  std::vector<QelMathVector> cone;
  for (int i = 0; i < 12; ++i) {
    const double angle = Qel2PI * i / 12;
    // Each vector makes 80 degrees with the axis, a dot product of about 0.174, so no plane
    // through the origin holds them all. Vectors i and i + 6 have opposite sideways parts, which
    // balances the set about the axis, and the axis is the expected answer.
    cone.push_back(axis * std::cos(half) +
                   (u * std::cos(angle) + v * std::sin(angle)).OrthogonalPart(axis).Normalized() *
                       std::sin(half));
  }
  count = 12;
  const QelMathVector tip = ComputePlaneNormalPipe3(cone.data(), count, nullptr, GetKqfVyrLevel());
  EXPECT_NEAR(std::abs(tip.Dot(axis)), 1.0, 1e-12);
}

// Compares the projection with a brute-force search over the chain. The search gives an
// independent answer, but only to the fineness of its samples and only where the nearest point is
// a true perpendicular foot.
TEST_F(FunctionTest, BestPointIsTheNearestOfDenseSamples) {
  QelChainRef chain = sample_chains::Of(
      {MakeArc(factory, 12, 0.4, 1.9),
       MakeNurbs(factory, 3, {{-3, 11, 0}, {-8, 9, 4}, {-12, 2, 3}, {-14, -5, 0}}),
       factory->CreateLine(QelMathPoint(-14, -5, 0), QelMathPoint(-2, -15, 6))},
      config);
  QelMappingPtr mapping(CreatePreciseCompositeCurveMapping(chain.Get()));
  int breakCount = 0;
  // The mapping returns an array that the caller must release, so it goes straight into an owning
  // pointer.
  std::unique_ptr<double[]> breaks(mapping->GetBreakParams(breakCount));
  std::vector<QelMathPoint> samples(100001);
  for (int i = 0; i <= 100000; ++i) samples[i] = mapping->EvalPoint(i / 100000.0);
  // The fixed seed makes runs repeatable with one build. Another standard library may turn the
  // same random numbers into other coordinates, so the test does not rely on particular points.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> coordinate(-20, 20);
  int tested = 0;
  for (int k = 0; k < 80; ++k) {
    const QelMathPoint point(coordinate(random), coordinate(random), coordinate(random));
    double nearest = 1e300;
    int nearestIndex = 0;
    for (int i = 0; i <= 100000; ++i) {
      const double d = point.DistanceTo(samples[i]);
      if (d < nearest) {
        nearest = d;
        nearestIndex = i;
      }
    }
    // Only feet inside a curve: elsewhere the nearest point may be an end, which is no foot.
    bool insideCurve = true;
    for (int b = 0; b < breakCount; ++b) {
      // Multiplying by 100000 turns a break parameter into a sample index. A break at 0.4 becomes
      // 40000, and nearest samples 39901 to 40099 are left out.
      if (std::abs(nearestIndex - breaks[b] * 100000) < 100) insideCurve = false;
    }
    if (!insideCurve) continue;
    QelFrFProjectionPtCcv projection(factory, chain.Get(), point, nullptr);
    int curve = -1;
    QelCrvParam param;
    ASSERT_TRUE(projection.FindBestPoint(curve, param));
    // The returned curve index and parameter are evaluated again through the chain, so a right
    // parameter paired with the wrong curve is caught as well.
    const double found = chain->EvalPoint(QelFrFCCvParam(curve, param)).DistanceTo(point);
    // The two bounds differ on purpose. The true minimum can lie slightly below the best sample,
    // which the next check allows for, but it can exceed that sample only by rounding.
    EXPECT_LE(found, nearest + 1e-12);
    EXPECT_GE(found, nearest - 1e-6);
    ++tested;
  }
  // Guards against an empty success: without it the test would pass even if every point had been
  // skipped.
  EXPECT_GT(tested, 10);
}

TEST_F(FunctionTest, ProjectionFollowsANewPointAfterItsRun) {
  // The foot of (130, 5, 0) would lie beyond the line's end.
  QelChainRef chain = sample_chains::Polyline(factory, config, {{0, 0, 0}, {100, 0, 0}});
  QelFrFProjectionPtCcv projection(factory, chain.Get(), QelMathPoint(130, 5, 0), nullptr);
  projection.BeginningPoint();
  EXPECT_FALSE(projection.NextPoint());
  projection.SetPoint(QelMathPoint(30, 5, 0));
  // A new point needs a new run, and the iteration is then rewound before the first NextPoint.
  projection.Run();
  projection.BeginningPoint();
  ASSERT_TRUE(projection.NextPoint());
  int curve = -1;
  // The foot is (30, 0, 0) and the line is parametrised by length from x = 0, hence 30. The call
  // also writes the curve index, replacing the -1 set above.
  EXPECT_NEAR(projection.GetParam(curve).GetParam(), 30, 1e-9);
  EXPECT_EQ(curve, 0);
}

// From the centre of the bent spine's arc the whole arc is a solution curve, while the one foot
// lies on the segment: the two iterations stand on different curves and each reports its own.
TEST_F(FunctionTest, ProjectionReportsTheCurveOfEachIteration) {
  QelChainRef spine = BentSpine(factory, config);
  QelFrFProjectionPtCcv projection(factory, spine.Get(), QelMathPoint(100, 50, 0), nullptr);
  projection.Run();
  ASSERT_TRUE(projection.NextPoint());
  ASSERT_TRUE(projection.NextCurve());
  // Read after both iterations have advanced: NextCurve must not disturb the index that belongs to
  // the point.
  EXPECT_EQ(projection.GetCrvIndexPoint(), 0);
  EXPECT_EQ(projection.GetCrvIndexCurve(), 1);
  int curve = -1;
  const QelCrvLimits limits = projection.GetCurveLimits(curve);
  EXPECT_EQ(curve, 1);
  // The limits are compared as a length: a quarter circle of radius 50 measures 50 * pi / 2 = 25 *
  // pi. The absolute value accepts limits given in either order.
  EXPECT_NEAR(std::abs(limits.GetHighValue() - limits.GetLowValue()), 25 * QelPI, 1e-9);
}

TEST_F(FunctionTest, MovingFrameCurvesFunctionOnTheBentSpine) {
  QelChainRef spine = BentSpine(factory, config);
  QelMappingPtr mapping(CreatePreciseCompositeCurveMapping(spine.Get()));
  QelMovingFrameCurvesFunction arc(factory, spine.Get(), mapping.get(), 1);
  ASSERT_EQ(arc.Check(), 0);
  for (int i = 0; i <= 20; ++i) {
    // The arc begins at t = 100 and is 25 * pi long. The samples cover 2 to 98 percent of it,
    // about 101.57 to 176.97, so the differences at t - 1e-4 and t + 1e-4 never leave the arc.
    const double t = 100 + 25 * QelPI * (0.02 + 0.96 * i / 20.0);
    // The six numbers are two points in a row: the spine point in the first three, and that point
    // moved by the unit tangent in the last three.
    double points[6];
    arc.EvalAllPoints(t, points);
    EXPECT_LT(QelMathPoint(points).DistanceTo(BentPoint(t)), 1e-8) << t;
    const QelMathPoint shifted = BentPoint(t) + BentTangent(t);
    EXPECT_LT(QelMathPoint(points + 3).DistanceTo(shifted), 1e-8) << t;
    double derivatives[6], before[6], after[6];
    arc.EvalAllFirstDerivs(t, derivatives);
    arc.EvalAllPoints(t - 1e-4, before);
    arc.EvalAllPoints(t + 1e-4, after);
    for (int k = 0; k < 6; ++k) {
      EXPECT_NEAR((after[k] - before[k]) / 2e-4, derivatives[k], 1e-6) << t << " " << k;
    }
  }
  QelMovingFrameCurvesFunction segment(factory, spine.Get(), mapping.get(), 0);
  double derivatives[6];
  segment.EvalAllFirstDerivs(50, derivatives);
  // On a straight segment the tangent is constant, so the point and its shifted companion move at
  // the same velocity and both triples agree.
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(derivatives[k], derivatives[k + 3], 1e-12);

  QelMovingFrameCurvesFunction none(factory, nullptr, mapping.get(), 0);
  // Check tells the two missing inputs apart: 1 for no chain, 2 for no mapping, while 0 above
  // meant that both were usable.
  EXPECT_EQ(none.Check(), 1);
  QelMovingFrameCurvesFunction unmapped(factory, spine.Get(), nullptr, 0);
  EXPECT_EQ(unmapped.Check(), 2);
}

TEST_F(FunctionTest, SpineContinuityReportsATangencyBreak) {
  // The direction changes from (10, 0, 0) to (10, 5, 0), a corner of about 26.6 degrees: the
  // pieces meet in position but not in tangent.
  QelChainRef spine = sample_chains::Polyline(factory, config, {{0, 0, 0}, {10, 0, 0}, {20, 5, 0}});
  int broken = 0;
  QelRawCollint codes;
  CheckSpineContinuity(spine.Get(), broken, 1, &codes);
  EXPECT_EQ(broken, 1);
  EXPECT_EQ(codes.Size(), 1);
  try {
    // With 0 as third argument the same corner raises an error instead of being returned through
    // the flag and the list. The smooth spine below passes with that setting without an error.
    CheckSpineContinuity(spine.Get(), broken, 0, nullptr);
    ADD_FAILURE() << "no error";
  } catch (const QelGeoOpInError& error) {
    EXPECT_STREQ(error.GetMsgId(), "GeoOpInSweepInvalidSpine_ERR_3001");
  }
  QelChainRef smooth = BentSpine(factory, config);
  CheckSpineContinuity(smooth.Get(), broken, 0, &codes);
  EXPECT_EQ(broken, 0);
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

// Writes functions with various curve indices for a chain of two curves and reads them back.
// Writing accepts any index; the reader must answer null for 2 and -3, yet accept -1 although no
// curve has that number.
TEST_F(FunctionTest, PlaneFunctionReaderRefusesACurveThatIsNotThere) {
  QelChainRef chain = TwoCubics(factory, config);
  QelMappingPtr mapping(CreatePreciseCompositeCurveMapping(chain.Get()));
  for (const int curve : {-1, 1, 2, -3}) {
    const QelMvFrPseudoOrthoFunctionX function(*factory->GetTolerance(), mapping.get(),
                                               QelMathPoint(25, 4, 3), QelMathDirection(0, 0, 1),
                                               curve);
    QelVyrStream stream;
    function.Stream(stream);
    QelVyrStream reading(stream.GetBytes());
    std::unique_ptr<QelMathFunctionGeneral> read(
        QelMathFunctionGeneral::UnStream(reading, *factory->GetTolerance()));
    EXPECT_EQ(read != nullptr, curve == -1 || curve == 1) << curve;
  }
}

// The section of a shape: its first and last points, and two vectors.
class SectionShape : public sweep_doubles::NullBlextShape {
 public:
  using NullBlextShape::NullBlextShape;
  int GetNbOfPoints() override { return 3; }
  // The middle point lies off the line through the outer two on purpose: a frame that used it
  // would get a different point and normal.
  void EvalPointSet(double w, QelMathSetOfPoints* points) override {
    points->SetNumberOfElements(3);
    (*points)[0] = QelMathPoint(w, 0, 0);
    (*points)[1] = QelMathPoint(w, 1, 1);
    (*points)[2] = QelMathPoint(w, 4, 0);
  }
  // Kind 1 fills twelve reals, so the caller's array must have room for them; any other kind
  // leaves it unchanged. The first six are the vectors (1, 1, 0) and (1, -1, 2), the rest zeros.
  void DataFromLastEval(int kind, int*, double* reals) override {
    if (kind != 1) return;
    const double vectors[12] = {1, 1, 0, 1, -1, 2, 0, 0, 0, 0, 0, 0};
    std::copy(vectors, vectors + 12, reals);
  }
};

TEST_F(FunctionTest, ExtrapolationShapeFrameReadsTheShapeSection) {
  QelChainRef curve = sample_chains::Polyline(factory, config, {{0, 0, 0}, {10, 0, 0}});
  FrameHolder frame(CreateExtrapolShapeMovingFrame(model, curve.Get()));
  QelMathPoint point;
  QelMathVector normal;
  // Without a shape there is no section to read, so the frame must answer false.
  EXPECT_FALSE(
      frame->GetPointAndNormalDerivatives(2, &point, &normal, nullptr, nullptr, nullptr, nullptr));
  int destroyed = 0;
  auto* shape = new SectionShape(&model);
  shape->destructions.count = &destroyed;
  // The 1 hands the shape over to the frame, which is why the test never deletes it; the counter
  // set just before records when it is destroyed.
  frame->SetShape(shape, 1);
  QelMathVector first;
  ASSERT_TRUE(
      frame->GetPointAndNormalDerivatives(2, &point, &normal, &first, nullptr, nullptr, nullptr));
  // The point is halfway between the section's outer points, (2, 0, 0) and (2, 4, 0). In the
  // normal, C is their difference and M the mean of the two vectors.
  EXPECT_EQ(point, QelMathPoint(2, 2, 0));
  // C = (0, 4, 0), M = (1, 0, 1): N = C x (M x C) = |C|^2 M - (M.C) C.
  EXPECT_LT((normal - QelMathVector(16, 0, 16)).Norm(), 1e-12);
  EXPECT_EQ(first, QelMathVector());
  FrameHolder copy(CreateMovingFrame(frame.frame, 1));
  Remove(copy.frame);
  EXPECT_EQ(destroyed, 0);  // the copy does not own the shape
  // Replacing the owned shape by none must destroy it at once, not when the frame itself goes
  // away.
  frame->SetShape(nullptr, 0);
  EXPECT_EQ(destroyed, 1);
}

TEST_F(FunctionTest, ChordFrameRefusesParallelGuides) {
  QelChainRef first = sample_chains::Polyline(factory, config, {{0, 0, 0}, {100, 0, 0}});
  // The second guide continues along the line of the first, so the guide's chord (100, 0, 0) and
  // the segment between the starts (120, 0, 0) have a zero cross product and give no viewing
  // direction.
  QelChainRef second = sample_chains::Polyline(factory, config, {{120, 0, 0}, {200, 0, 0}});
  sweep_doubles::LinearCoupling coupling(model, {first.Get(), second.Get()});
  FrameHolder frame(CreatePseudoOrthoCrvCrvMovingFrame(model, first.Get(), &coupling, 1));
  QelMathAxis axis;
  // Creating the frame succeeds; the error is expected only when an axis system is asked for.
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20002, [&] { frame->GetAxisSystem(0.5, axis); }));
}

}  // namespace
}  // namespace galvorn
