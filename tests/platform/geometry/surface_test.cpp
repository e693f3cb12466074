// What every kind of surface must do, as one table.

#include <memory>
#include <random>

#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/math/transformation_2d.h"
#include "galvorn/platform/numerics/function/function_xy.h"
#include "support/geometry_fixture.h"
#include "support/matchers.h"
#include "support/surfaces.h"

namespace galvorn {
namespace {

constexpr double kInnerRatios[] = {0.03, 0.41, 0.87};

class EverySurface : public GeometryTest {
 protected:
  // The samples are made before the first check runs, and the trace names the kind in each failure
  // message. A check may remove its own surface, since the loop does not use it afterwards.
  template <class Check>
  void ForEachKind(Check check) {
    for (const sample_surfaces::Sample& sample : sample_surfaces::OneOfEachKind(*factory)) {
      SCOPED_TRACE(sample.name);
      check(*sample.surface);
    }
  }
};

QelSurEvalLocal EvalAll(const QelSurface& surface, const QelSurParam& param) {
  QelSurEvalLocal local;
  surface.Eval(param, 3, local);
  return local;
}

// The rotation acts first, then the translation. Neither changes lengths, so an image keeps the
// parameters of its source.
QelMathTransformation SomeMotion() {
  return QelMathTransformation(QelMathVector(4, -9, 2)) *
         QelMathTransformation(0.8, QelMathLine(QelMathPoint(1, 2, 3), QelMathVector(1, -2, 0.5)));
}

// Each partial of order 1 to 3 is compared with a central difference of a partial one order lower.
// The ratios -0.05 and 1.05 lie outside the limits, where the evaluators must still be consistent.
TEST_F(EverySurface, DerivativesMatchDifferencesInsideAndBeyondTheLimits) {
  constexpr double kStep = 1e-4;
  ForEachKind([](const QelSurface& surface) {
    for (const double a : {-0.05, 0.41, 0.87, 1.05}) {
      for (const double b : {-0.05, 0.23, 1.05}) {
        const QelSurParam param(a, b, surface.GetLimits());
        const QelSurEvalLocal local = EvalAll(surface, param);
        for (const int du : {0, 1}) {
          // du = 1 steps along u and du = 0 along v. With i = j = 1 and du = 0, the difference of
          // the partial (1, 1) along v is the reference for (1, 2).
          const QelMathVector2D step(du * kStep, (1 - du) * kStep);
          const QelSurEvalLocal after = EvalAll(surface, param + step);
          const QelSurEvalLocal before = EvalAll(surface, param - step);
          for (int i = 0; i <= 2; ++i) {
            for (int j = 0; i + j <= 2; ++j) {
              const QelMathVector expected =
                  (after.GetPartial(i, j) - before.GetPartial(i, j)) / (2 * kStep);
              // The relative part allows for the error of the difference, which shrinks with kStep
              // squared; the absolute part keeps the bound above zero where the expected vector
              // vanishes.
              EXPECT_THAT(local.GetPartial(i + du, j + 1 - du),
                          IsNear(expected, 1e-9 + 1e-6 * expected.Norm()))
                  << "order " << i + du << ", " << j + 1 - du << " at " << a << ", " << b;
            }
          }
        }
      }
    }
  });
}

TEST_F(EverySurface, AllEvaluatorsAndEquationsAgree) {
  ForEachKind([](const QelSurface& surface) {
    const QelSurParam param(0.37, 0.71, surface.GetLimits());
    const QelSurEvalLocal local = EvalAll(surface, param);
    QelMathVector d[4];
    EXPECT_THAT(surface.EvalPoint(param), IsNear(local.GetPoint(), 1e-12));
    surface.EvalFirstDeriv(param, d[0], d[1]);
    // Derivatives come with falling order in u, so d[j] is the partial (n - j, j): for n = 2 these
    // are uu, uv and vv.
    for (int j = 0; j <= 1; ++j) EXPECT_THAT(d[j], IsNear(local.GetPartial(1 - j, j), 1e-13));
    surface.EvalSecondDeriv(param, d[0], d[1], d[2]);
    for (int j = 0; j <= 2; ++j) EXPECT_THAT(d[j], IsNear(local.GetPartial(2 - j, j), 1e-13));
    surface.EvalThirdDeriv(param, d[0], d[1], d[2], d[3]);
    for (int j = 0; j <= 3; ++j) EXPECT_EQ(d[j], local.GetPartial(3 - j, j));

    const QelMathFunctionXY *x = nullptr, *y = nullptr, *z = nullptr;
    surface.GetEquations(x, y, z);
    double value = 0, dv = 0, duv = 0;
    y->Eval(param.GetU(), param.GetV(), 7, &value, nullptr, &dv, nullptr, &duv, nullptr);
    EXPECT_NEAR(value, local.GetPoint().GetY(), 1e-12);
    EXPECT_NEAR(dv, local.GetDv().GetY(), 1e-13);
    EXPECT_NEAR(duv, local.GetDuv().GetY(), 1e-13);
    EXPECT_NEAR(x->EvalFirstDerivX(param.GetU(), param.GetV()), local.GetDu().GetX(), 1e-13);
    EXPECT_EQ(z->EvalThirdDerivXXY(param.GetU(), param.GetV()), local.GetDuuv().GetZ());
  });
}

TEST_F(EverySurface, DeepDuplicateOfAnEquationOutlivesIt) {
  const int count = factory->GetNumberOfObjects();
  ForEachKind([&](const QelSurface& surface) {
    const QelSurParam param(0.2, 0.6, surface.GetLimits());
    // The height has to be read while the surface exists. The equations go with the surface, and
    // only the deep duplicate, owned here, may be evaluated after the removal.
    const double height = surface.EvalPoint(param).GetZ();
    const QelMathFunctionXY *x = nullptr, *y = nullptr, *z = nullptr;
    surface.GetEquations(x, y, z);
    const std::unique_ptr<QelMathFunctionXY> copy(z->DeepDuplicate());
    factory->Remove(&surface);
    // The parameter's reference outlives the surface and is cleared, while u and v stay readable.
    EXPECT_EQ(param.GetReference()->GetSurface(), nullptr);
    EXPECT_EQ(copy->Eval(param.GetU(), param.GetV()), height);
  });
  EXPECT_EQ(factory->GetNumberOfObjects(), count);
}

TEST_F(EverySurface, IsoCurvesHaveTheFreeCoordinateAsParameter) {
  ForEachKind([&](const QelSurface& surface) {
    const int count = factory->GetNumberOfObjects();
    const QelSurParam through(0.31, 0.64, surface.GetLimits());
    for (const QelIsoParameter iso : {QelIsoParameterU, QelIsoParameterV}) {
      const QelTemporary<QelCurve> curve(surface.CreateIsoCurve(iso, through));
      // GetIsoLines and GetIsoCircles answer with a bit mask of directions, and & iso picks the
      // one under test. The checks use equality, so a line or circle that the mask does not
      // announce fails too.
      const bool line = (surface.GetIsoLines() & iso) != 0;
      if (surface.IsATypeOf(QelGenericRuledSurfaceType)) {  // its rulings are NURBS of degree 1
        EXPECT_EQ(curve->IsStraight(), line);
        EXPECT_TRUE(curve->IsATypeOf(QelNurbsCurveType));
      } else {
        EXPECT_EQ(curve->IsATypeOf(QelLineType), line);
      }
      EXPECT_EQ(curve->IsATypeOf(QelCircleType), (surface.GetIsoCircles() & iso) != 0);
      for (const double ratio : {0.0, 0.45, 1.0}) {
        // Fixing u leaves a curve that runs along v. The ratio then applies to v while u keeps
        // 0.31, and the curve's parameter must equal that v exactly, without rescaling.
        const bool alongV = iso == QelIsoParameterU;
        const QelSurParam param(alongV ? 0.31 : ratio, alongV ? ratio : 0.64, surface.GetLimits());
        const QelCrvParam t(ratio, curve->GetLimits());
        EXPECT_EQ(t.GetParam(), alongV ? param.GetV() : param.GetU());
        EXPECT_THAT(curve->EvalPoint(t), IsNear(surface.EvalPoint(param), 1e-12));
      }
    }
    EXPECT_EQ(factory->GetNumberOfObjects(), count);
  });
}

TEST_F(EverySurface, GetParamFindsTheFoot) {
  ForEachKind([](const QelSurface& surface) {
    for (const double a : kInnerRatios) {
      for (const double b : kInnerRatios) {
        const QelSurParam param(a, b, surface.GetLimits());
        QelMathVector normal;
        // A failed assertion leaves only the lambda, so the remaining kinds are still checked.
        ASSERT_TRUE(surface.EvalNormal(param, normal));
        for (const double height : {0.0005, -0.8}) {
          QelSurParam foot;
          // The result tells whether the point counts as lying on the surface: at 0.0005 it does,
          // at 0.8 it does not. The foot is filled in both cases.
          EXPECT_EQ(surface.GetParam(surface.EvalPoint(param) + normal * height, foot), height > 0);
          EXPECT_LT(foot.DistanceTo(param), 1e-9) << a << ", " << b << ", " << height;
        }
      }
    }
  });
}

TEST_F(EverySurface, BoxesEncloseItClosely) {
  std::mt19937 engine(7);
  std::uniform_real_distribution<double> ratio(-0.05, 1.05);
  ForEachKind([&](const QelSurface& surface) {
    for (int trial = 0; trial < 6; ++trial) {
      // Braces evaluate the draws from left to right, u before v, which together with the fixed
      // seed keeps the patches repeatable. The two corners may come in either order.
      const auto corner = [&] {
        return QelSurParam{ratio(engine), ratio(engine), surface.GetLimits()};
      };
      const QelSurLimits limits{corner(), corner()};
      const QelMathBox box = surface.GetBoundingBox(limits);
      QelMathBox sampled;
      for (int i = 0; i <= 40; ++i) {
        for (int j = 0; j <= 40; ++j) {
          sampled.AddInside(surface.EvalPoint({i / 40.0, j / 40.0, limits}));
        }
      }
      // The distance is 0 for a corner inside the box, so this checks enclosure up to rounding.
      // The next check limits the slack: the diagonal must stay below 1.2 times the sampled one.
      EXPECT_LT(std::max(box.DistanceTo(sampled.GetLow()), box.DistanceTo(sampled.GetHigh())),
                1e-12);
      EXPECT_LT(box.GetDiagonal(), 1.2 * sampled.GetDiagonal());
    }
  });
}

TEST_F(EverySurface, ImagesFollowTheMotionAndOutliveTheirSource) {
  for (const double scale : {1.0, 3.0}) {
    // The homothety acts first and scales lengths by 1 or 3. Limits, period and parameters of the
    // image grow by the same factor, so (u, v) corresponds to (scale * u, scale * v).
    const QelMathTransformation motion =
        SomeMotion() * QelMathTransformation::Homothety(QelMathPoint(5, 1, -2), scale);
    ForEachKind([&](const QelSurface& surface) {
      QelGeoFactory target(factory->GetTolerance());
      const QelSurface* image = nullptr;
      {
        // The manager ends with this block and the source is removed later, so the image may
        // depend on neither.
        QelTransfoManager manager(motion, &target);
        manager.Add(&surface);
        manager.Run();
        image = manager.ReadImage(&surface);
      }
      const QelSurParam param(0.9, 0.15, surface.GetLimits());
      const QelMathPoint expected = motion * surface.EvalPoint(param);
      EXPECT_EQ(image->GetType(), surface.GetType());
      EXPECT_NEAR(image->GetMaxLimits().GetUHigh() / surface.GetMaxLimits().GetUHigh(), scale,
                  1e-14);
      EXPECT_NEAR(image->GetPeriodU(), scale * surface.GetPeriodU(), 1e-12);
      factory->Remove(&surface);

      const QelSurParam onImage(0.9, 0.15, image->GetLimits());
      EXPECT_LT(onImage.DistanceTo({scale * param.GetU(), scale * param.GetV()}), 1e-12);
      EXPECT_THAT(image->EvalPoint(onImage), IsNear(expected, 1e-11));
      target.Remove(image);
      EXPECT_EQ(target.GetNumberOfObjects(), 0);
    });
  }
}

TEST_F(EverySurface, IsMappedOntoItsImageOnly) {
  ForEachKind([&](const QelSurface& surface) {
    QelTransfoManager manager(SomeMotion(), factory);
    manager.Add(&surface);
    manager.Run();
    const QelSurface* image = manager.ReadImage(&surface);
    QelMathTransformation2D map;
    EXPECT_FALSE(surface.IsConfused(image, map));
    ASSERT_TRUE(surface.IsMappedOnto(SomeMotion(), image, map));
    // Under a rigid motion source and image share their parameters, so the map is the identity and
    // leaves the arbitrary point (7, 3) in place.
    EXPECT_THAT(map * QelMathPoint2D(7, 3), IsNear(QelMathPoint2D(7, 3), 1e-11));

    QelMathVector normal;
    surface.EvalNormal(surface.GetLimits().GetMiddle(), normal);
    // The shift along the normal acts first, on the source. An offset of 0.01 is enough for the
    // image to match no longer.
    const QelMathTransformation lifted = SomeMotion() * QelMathTransformation(normal * 0.01);
    EXPECT_FALSE(surface.IsMappedOnto(lifted, image, map));
  });
}

}  // namespace
}  // namespace galvorn
