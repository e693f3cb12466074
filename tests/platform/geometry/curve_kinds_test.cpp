// What every kind of curve promises.

#include "platform/geometry/curve_kinds.h"

#include <algorithm>
#include <memory>
#include <random>

#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/spline_curve.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/numerics/function/function_x.h"
#include "support/curve_checks.h"
#include "support/curves.h"
#include "support/geometry_fixture.h"
#include "support/surfaces.h"

namespace galvorn {
namespace {

// Runs shared checks over the samples that CurveOfEachKind builds: derivatives, equations, boxes,
// projection, images, clones and conversion to p-curves. The fixture hands the samples one by one
// to a lambda, which may change the curve it gets. Ratios are turned into parameters through the
// limits the curve has at that moment, so a check that narrows the limits must do so before it
// picks its parameters. Results from one route, such as evaluation, are compared with those of
// another, such as the equations, within multiples of one rounding bound.
constexpr double kRounding = 1e-10;  // 1e-12 of the size of the samples

class CurveKinds : public GeometryTest {
 protected:
  // Builds a fresh set of samples on each call, so limits changed by one test never reach another.
  // A return or a failed ASSERT inside the lambda leaves only the current kind, and the loop goes
  // on.
  template <class Check>
  void ForEachKind(Check check) {
    for (const CurveSample& sample : CurveOfEachKind(factory)) {
      SCOPED_TRACE(sample.name);
      check(*sample.curve);
    }
  }
};

QelCrvLimits Portion(const QelCurve& curve, double from, double to) {
  return {QelCrvParam(from, curve.GetLimits()), QelCrvParam(to, curve.GetLimits())};
}

QelMathVector EvalAll(const QelMathFunctionX* const (&f)[3], double t, int order) {
  QelMathVector result;
  for (int i = 0; i < 3; ++i) {
    // Room for the value and three derivatives, so order must not exceed 3.
    double values[4];
    f[i]->EvalUpTo(t, order, values);
    result[i] = values[order];
  }
  return result;
}

/// Expects image(map(t)) = T(source(t)), with the limits carried along.
void ExpectImage(const QelCurve& source, const QelCurve& image, const QelMathTransformation& motion,
                 const QelMathTransformation1D& map) {
  EXPECT_EQ(image.GetType(), source.GetType());
  QelCrvLimits limits = source.GetLimits();
  limits.ApplyTransformation1D(map);
  // Exact equality: the image must carry the very limits that the map gives, not merely close
  // ones.
  EXPECT_EQ(image.GetLimits(), limits);
  for (double ratio : {0.0, 0.17, 0.5, 0.83, 1.0}) {
    const QelCrvParam param(ratio, source.GetLimits());
    // The parameter goes through the map before the image is evaluated. The bound is three times
    // kRounding because the largest scale used here, 3, stretches errors as much.
    EXPECT_THAT(image.EvalPoint(image.CreateParam(map.Apply(param.GetParam()))),
                IsNear(motion * source.EvalPoint(param), 3 * kRounding));
  }
}

TEST_F(CurveKinds, DerivativesMatchDifferencesInsideAndBeyondTheLimits) {
  ForEachKind([](QelCurve& curve) {
    // The range overshoots both ends by a twentieth of the limits, so the extension of the curve
    // must be as smooth as its inside.
    EXPECT_TRUE(DerivativesMatchDifferences(curve, 3, 1e-6, Portion(curve, -0.05, 1.05)));
  });
}

TEST_F(CurveKinds, EquationsMatchEvaluation) {
  ForEachKind([](QelCurve& curve) {
    const QelMathFunctionX* whole[3];
    const QelMathFunctionX* ofArc[3];
    curve.GetEquations(whole[0], whole[1], whole[2]);
    for (double ratio : {0.0, 0.31, 0.58, 1.0}) {
      const QelCrvParam param(ratio, curve.GetLimits());
      // Fetched again for each ratio, since the arc may change. These functions take the local
      // value, whereas those of the whole curve take the global one.
      curve.GetArcEquations(param.GetArc(), ofArc[0], ofArc[1], ofArc[2]);
      QelCrvDerivatives values;
      curve.EvalDerivatives(param, 3, values);
      for (int order = 0; order <= 3; ++order) {
        const auto matches = IsNear(values[order], 10 * kRounding);
        EXPECT_THAT(EvalAll(ofArc, param.GetLocalParam(), order), matches) << order;
        EXPECT_THAT(EvalAll(whole, param.GetParam(), order), matches) << order;
      }
    }
  });
}

TEST_F(CurveKinds, UVEquationsMatchEvaluationAndTheUVBoxIsTight) {
  ForEachKind([](QelCurve& curve) {
    const auto* pcurve = QelCast<QelPCurve>(&curve);
    // Kinds without a support surface have no UV equations; this skips them and not the rest.
    if (pcurve == nullptr) return;
    // Cut at both ends, so a box of the whole curve would be too large to pass.
    const QelCrvLimits limits = Portion(curve, 0.07, 0.96);
    QelSurLimits sampled;
    for (int i = 0; i <= 10000; ++i) sampled.AddInside(pcurve->EvalSurParam({i * 1e-4, limits}));
    const QelSurLimits box = pcurve->GetUVBox(limits);
    EXPECT_TRUE(box.IsContaining(sampled, kRounding));
    // The reverse inclusion makes the box tight. Samples miss a smooth extremum by an amount that
    // shrinks with the square of their step, here 1e-4 of the range, so a millionth of the
    // diagonal is enough slack.
    EXPECT_TRUE(sampled.IsContaining(box, 1e-6 * box.GetLow().DistanceTo(box.GetHigh())));

    const QelCrvParam param(0.7, limits);
    const QelSurParam uv = pcurve->EvalSurParam(param);
    const QelMathFunctionX* u = nullptr;
    const QelMathFunctionX* v = nullptr;
    pcurve->GetUVEquations(u, v);
    EXPECT_LE(uv.DistanceTo({u->Eval(param.GetParam()), v->Eval(param.GetParam())}), kRounding);
    // Overwrites u and v, which from here on expect the local parameter.
    pcurve->GetUVArcEquations(param.GetArc(), u, v);
    const double local = param.GetLocalParam();
    EXPECT_LE(uv.DistanceTo({u->Eval(local), v->Eval(local)}), kRounding);

    QelCrvParam found;
    EXPECT_TRUE(pcurve->GetParam(uv, found));
    EXPECT_NEAR(found.GetParam(), param.GetParam(), 1e-9);
  });
}

TEST_F(CurveKinds, BoxesEncloseTheCurveWithoutDwarfingIt) {
  // The fixed seed repeats the same portions on each run. The generator is shared by reference, so
  // successive kinds get different ones.
  std::mt19937 random(6);
  std::uniform_real_distribution<double> ratio(0, 1);
  ForEachKind([&](QelCurve& curve) {
    // The random ratio may fall on either side of the fixed one, as with 0.7 and 0.45, so portions
    // given backwards are covered too.
    for (const QelCrvLimits& limits : {curve.GetLimits(), Portion(curve, ratio(random), 0.45),
                                       Portion(curve, 0.55, ratio(random))}) {
      const QelMathBox box = curve.GetBoundingBox(limits);
      QelMathBox sampled;
      for (int i = 0; i <= 3000; ++i) sampled.AddInside(curve.EvalPoint({i / 3000.0, limits}));
      // Both boxes have their sides along the axes, so holding two opposite corners of the sampled
      // box means holding all the samples.
      EXPECT_LE(box.DistanceTo(sampled.GetLow()), kRounding);
      EXPECT_LE(box.DistanceTo(sampled.GetHigh()), kRounding);
      EXPECT_LE(box.GetDiagonal(), 1.3 * sampled.GetDiagonal());
    }
  });
}

TEST_F(CurveKinds, GetParamFindsTheFootOfAPointOverTheMaximalLimits) {
  ForEachKind([](QelCurve& curve) {
    // Left unbounded, a p-curve would wind round the torus and come nearer on a later turn.
    curve.DefineLimits(Portion(curve, 0.1, 0.4), Portion(curve, 0, 0.95));
    // Ratios of the maximal limits, which are 0 to 0.95 of the original: 0.02 and 0.93 land at
    // 0.019 and 0.8835, outside the limits 0.1 to 0.4, and 0.36 lands at 0.342, inside.
    for (double ratio : {0.02, 0.36, 0.93}) {
      const QelCrvParam param(ratio, curve.GetMaxLimits());
      // Moving the point at right angles to the tangent keeps its foot at param.
      const QelMathVector across = curve.EvalFirstDeriv(param).AnyOrthogonal();
      for (double offset : {0.0, 5e-4, 0.05}) {
        QelCrvParam found;
        // The result says whether the point lies on the curve, true for 0 and 5e-4 and false for
        // 0.05. The foot is expected in found in either case.
        EXPECT_EQ(curve.GetParam(curve.EvalPoint(param) + across * offset, found), offset < 1e-3);
        EXPECT_NEAR(found.GetParam(), param.GetParam(), 1e-9);
        EXPECT_EQ(found.GetReference(), curve.GetParamReference());
      }
    }
  });
}

TEST_F(CurveKinds, ImagesFollowAMotionAndAScale) {
  const QelMathTransformation scaling =
      SkewMotion() * QelMathTransformation::Homothety({1, 2, 3}, 3);
  ForEachKind([&](QelCurve& curve) {
    // Narrowed first, so that an image which took the full range of the curve would fail.
    curve.SetLimits(Portion(curve, 0.1, 0.8));
    const ObjectCountCheck check(factory);
    for (const QelMathTransformation& motion : {SkewMotion(), scaling}) {
      QelTransfoManager manager(motion, factory);
      QelCurve* image = nullptr;
      const QelMathTransformation1D* map = nullptr;
      const auto compute = [&] { manager.ComputeW(&curve, image, map); };
      // Foreign curves take the motion but must refuse the scale, and the refusal must leave the
      // object count as it was.
      if (motion == scaling && curve.IsATypeOf(QelForeignCurveType)) {
        EXPECT_TRUE(RaisesCode(0x20008, compute));
        continue;
      }
      compute();
      const QelTemporary<QelCurve> removal(image);
      // A map comes only with the scale; a plain motion keeps the parameters and leaves the
      // pointer null. The literal 3 in the next check lets the case without a map pass.
      ASSERT_EQ(map != nullptr, motion == scaling);
      EXPECT_NEAR(map ? map->Apply(1) : 3, 3, 1e-14);
      ExpectImage(curve, *image, motion, map ? *map : QelMathTransformation1D());
    }
  });
}

TEST_F(CurveKinds, PCurvesGoThroughTheMapOfAnImposedPlane) {
  const QelMathAxis frame = sample_surfaces::Frame();
  const QelMathPoint pivot = frame.EvalPoint(3, -8, 0);
  // Both motions bring the plane back onto itself. The slide turns about its normal, while the
  // flip is a half turn about a line in the plane and reverses that normal.
  const QelMathTransformation slide(0.8, QelMathLine(pivot, frame.GetThirdDirection()));
  const QelMathTransformation flip(QelPI, QelMathLine(pivot, frame.EvalPoint(5, 1, 0)));
  ForEachKind([&](QelCurve& curve) {
    QelPlane* plane = curve.GetSupportPlane();
    if (plane == nullptr) return;
    const QelCurve* edge = factory->CreateSimCurve(&curve);
    for (const QelMathTransformation& motion : {slide, flip}) {
      QelTransfoManager manager(motion, factory);
      // Declares the plane to be its own image before anything is computed, so the whole motion
      // has to go into the p-curve.
      manager.Add(plane, plane);
      QelCurve* image = nullptr;
      const QelMathTransformation1D* map = nullptr;
      manager.ComputeW(edge, image, map);
      EXPECT_EQ(image->GetSupportPlane(), plane);
      ExpectImage(*edge, *image, motion, map ? *map : QelMathTransformation1D());
    }
  });
}

TEST_F(CurveKinds, CopiesAndDeepEquationsOutliveTheirFactory) {
  struct Survivor {
    std::string name;
    QelCurve* copy;
    std::unique_ptr<QelMathFunctionX> y;
    QelCrvParam param;
    QelMathPoint point;
  };
  std::vector<Survivor> survivors;
  // A second container, so that it can be closed while the copies live on in the fixture's
  // factory.
  QelGeoFactory* source = VyrCreateRootContainer();
  for (const CurveSample& sample : CurveOfEachKind(source)) {
    QelCurve* copy = QelCloneGeometry(sample.curve, factory);
    EXPECT_EQ(copy->GetMaxLimits(), sample.curve->GetMaxLimits()) << sample.name;
    const QelMathFunctionX* f[3];
    sample.curve->GetEquations(f[0], f[1], f[2]);
    const QelCrvParam param(0.4, copy->GetLimits());
    // Whatever is needed later is stored by value or owned here, because the samples die with
    // their container.
    survivors.push_back({sample.name, copy,
                         std::unique_ptr<QelMathFunctionX>(f[1]->DeepDuplicate()), param,
                         sample.curve->EvalPoint(param)});
  }
  QelCloseVyrContainer(source);

  for (const Survivor& survivor : survivors) {
    SCOPED_TRACE(survivor.name);
    EXPECT_THAT(survivor.copy->EvalPoint(survivor.param), IsNear(survivor.point, 1e-13));
    // Removed before y is evaluated, so the duplicated function cannot lean on the copy either.
    factory->Remove(survivor.copy);
    EXPECT_NEAR(survivor.y->Eval(survivor.param.GetParam()), survivor.point.GetY(), 1e-13);
  }
  EXPECT_EQ(factory->GetNumberOfObjects(), 0) << "operands die with their last holder";
}

TEST_F(CurveKinds, PlanarCurvesBecomePCurvesOfAnyFrameOfTheirPlane) {
  const auto expectExact = [&](const QelCurve& curve, const QelMathPlane& frame) {
    QelSetOfCrvParams params;
    for (double ratio : {0.0, 0.4, 1.0}) params.Append({ratio, curve.GetLimits()});
    // The frame is shifted, turned and, for -1, mirrored within the same plane, so the conversion
    // has to compute real coordinates.
    for (double sense : {1.0, -1.0}) {
      const QelMathVector first = frame.EvalPoint(1, 2) - frame.GetOrigin();
      const QelPlane* plane = factory->CreatePlane(
          QelMathPlane(frame.EvalPoint(-6, 9), first, frame.GetSecondDirection() * sense));
      QelPCurve* pcurve = nullptr;
      QelSetOfCrvParams converted;
      ASSERT_EQ(curve.CreatePCurveOnPlane(plane, pcurve, &params, &converted), 0);
      EXPECT_EQ(pcurve->GetSupport(), plane);
      // Ranks 1 and 3 are the ratios 0 and 1, hence the converted ends must be the limits of the
      // p-curve.
      EXPECT_EQ(pcurve->GetLimits(), QelCrvLimits(converted.Get(1), converted.Get(3)));
      for (int rank = 1; rank <= 3; ++rank) {
        EXPECT_THAT(pcurve->EvalPoint(converted.Get(rank)),
                    IsNear(curve.EvalPoint(params.Get(rank)), kRounding));
      }
    }
  };
  const QelPlane* stranger = factory->CreatePlane(QelMathPlane({0, 0, 1}, {1, 1, 5}));
  ForEachKind([&](QelCurve& curve) {
    if (const QelPlane* plane = curve.GetSupportPlane()) expectExact(curve, plane->GetPlane());
    const QelGeometricType type = curve.GetType();
    if (type == QelCircleType || type == QelEllipseType || type == QelMergedCurveType) {
      expectExact(curve, SkewPlane());
    }
    // Opened after the successful conversions, whose p-curves stay in the factory; only the
    // refusal must add nothing.
    const ObjectCountCheck check(factory);
    QelPCurve* pcurve = nullptr;
    EXPECT_EQ(curve.CreatePCurveOnPlane(stranger, pcurve), 1);
    EXPECT_EQ(pcurve, nullptr);
  });

  const auto at = [](double u, double v) { return SkewPlane().EvalPoint(u, v); };
  expectExact(*factory->CreateLine(at(2, 3), at(-9, 7)), SkewPlane());
  expectExact(*MakeNurbs(factory, 2, {at(0, 1), at(4, 6), at(9, -2), at(15, 3)}, {1, 2, 0.7, 1}),
              SkewPlane());
  // The third coordinate is 0 in the points and in both sets of derivatives, so the spline stays
  // in the default plane.
  QelMathSetOfPointsND values(3);
  for (const QelMathPoint& p : {QelMathPoint(1, 2, 0), QelMathPoint(7, 3, 0)}) values.AddPoint(p);
  const double ends[] = {1, 3};
  expectExact(*factory->CreateSplineCurve(ends, values, values, values), QelMathPlane());
}

}  // namespace
}  // namespace galvorn
