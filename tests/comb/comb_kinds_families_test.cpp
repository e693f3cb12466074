#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "galvorn/comb/comb.h"
#include "galvorn/comb/comb_3d.h"
#include "galvorn/comb/extruded_comb.h"
#include "galvorn/comb/mixed_comb_3d.h"
#include "galvorn/comb/point_comb.h"
#include "galvorn/comb/smoothed_comb.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "galvorn/platform/stream/configuration.h"
#include "support/curve_checks.h"
#include "support/families.h"
#include "support/geometry_fixture.h"

// The single combs on generated inputs: uneven knots, rational, reversed, far from the origin in
// a turned frame, at model sizes 1e-3 to 1e3, both comb orientations. Measured from the supports
// and curves alone: the G1 vector is what the kind prescribes from their own derivatives, and its
// derivative is its central differences.

namespace galvorn {
namespace {

using test::FamilyRow;

QelMathVector G1(const QelFrFComb& comb, double t) {
  QelMathVector g1;
  comb.EvalFirstDerivatives(t, nullptr, &g1);
  return g1;
}

struct Measures {
  double vector = 0;      // from the prescribed vector, over its length
  double derivative = 0;  // from central differences of the vector, over its scale
  bool finite = true;
};

// The G1 vector and its derivative at inner and end parameters of [t0, t1] against `expected`.
Measures Measure(const QelFrFComb& comb, double t0, double t1,
                 const std::function<QelMathVector(double)>& expected) {
  Measures m;
  const double h = 1e-5 * (t1 - t0);
  // The ratios keep away from the knots of the generated curves, where their tangent bends.
  for (const double ratio : {0.0, 0.17, 0.38, 0.71, 0.94, 1.0}) {
    const double t = t0 + ratio * (t1 - t0);
    const QelMathVector g1 = G1(comb, t), truth = expected(t);
    m.finite = m.finite && std::isfinite(g1.Norm());
    m.vector = std::max(m.vector, (g1 - truth).Norm() / truth.Norm());
    const double c = std::clamp(t, t0 + 2 * h, t1 - 2 * h);
    QelMathVector exact;
    comb.EvalSecondDerivatives(c, nullptr, &exact, nullptr);
    const QelMathVector differences =
        CentralDifference([&](double u) { return G1(comb, u); }, c, h);
    m.finite = m.finite && std::isfinite(exact.Norm());
    m.derivative =
        std::max(m.derivative, (exact - differences).Norm() /
                                   std::max(differences.Norm(), truth.Norm() / (t1 - t0)));
  }
  return m;
}

struct Support {
  explicit Support(const FamilyRow& row)
      : factory(VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row))),
        config(GetVyrSoftwareConfiguration(GetKqfVyrLevel())),
        surface(test::FamilySurface(*factory, row)) {
    const QelSurLimits box = surface->GetLimits();
    line.Reset(factory->CreatePLine(QelSurParam(0.12, 0.2, box), QelSurParam(0.9, 0.83, box),
                                    surface.Get()));
    t0 = line->GetLimits().GetLowValue();
    t1 = line->GetLimits().GetHighValue();
  }
  QelSurEvalLocal At(double t) const {
    QelSurEvalLocal local;
    surface->Eval(line->EvalSurParam(QelCrvParam(t)), 1, local);
    return local;
  }

  QelGeoFactoryPtr factory;
  QelSoftwareConfiguration* config;
  QelTemporary<QelNurbsSurface> surface;
  QelTemporary<QelPLine> line;
  double t0 = 0, t1 = 0;
};

// The transversal comb with its three laws, both orientations, in both frames: the G1 vector is
// o m (cos a cos b F1 + sin a cos b T + sin b F3) in the frame of the line's unit tangent T and
// the support's unit normal N, read from their own derivatives (F1 = T x N and F3 = N, swapped in
// normal mode). Without the deformation law the G2 vector is the support's second fundamental
// form on G1 along N.
TEST(CombKindsFamiliesTest, TransversalCombIsItsLawsInTheCurvesFrame) {
  for (const FamilyRow& row : test::AllFamilyRows()) {
    const Support support(row);
    const double t0 = support.t0, t1 = support.t1;
    const auto linear = [&](double start, double end) {
      return support.factory->CreateLinearLaw(t0, start, t1, end);
    };
    for (const bool deformed : {true, false}) {
      for (const int normalMode : {0, 1}) {
        for (const int orientation : {1, -1}) {
          SCOPED_TRACE(row.Name() + (deformed ? " deformed" : "") + " mode " +
                       std::to_string(normalMode) + " orientation " + std::to_string(orientation));
          QelFrFComb comb(support.factory.get(), support.line.Get());
          comb.SetSoftwareConfiguration(support.config);
          comb.SetOrientation(orientation);
          comb.SetNormalMode(normalMode);
          comb.SetDirectionLaw(linear(0.3, 0.4));
          if (deformed) comb.SetDeformationLaw(linear(0.2, 0.15));
          comb.SetNormG1Law(linear(2 * row.size, 3 * row.size));
          const auto expected = [&](double t) {
            const double s = (t - t0) / (t1 - t0);
            const double a = 0.3 + 0.1 * s, b = deformed ? 0.2 - 0.05 * s : 0.0;
            const QelSurEvalLocal local = support.At(t);
            const QelMathVector normal = local.GetDu().Cross(local.GetDv()).Normalized();
            const QelMathVector tangent = support.line->EvalFirstDeriv(QelCrvParam(t)).Normalized();
            QelMathVector first = tangent.Cross(normal), third = normal;
            if (normalMode != 0) std::swap(first, third);
            const QelMathVector unit = first * (std::cos(a) * std::cos(b)) +
                                       tangent * (std::sin(a) * std::cos(b)) + third * std::sin(b);
            return unit * (orientation * (2 + s) * row.size);
          };
          const Measures m = Measure(comb, t0, t1, expected);
          EXPECT_TRUE(m.finite);
          EXPECT_LT(m.vector, 1e-9);
          EXPECT_LT(m.derivative, 1e-4);
          if (deformed || normalMode != 0) continue;
          double g2Deviation = 0;
          for (const double ratio : {0.0, 0.17, 0.38, 0.71, 0.94, 1.0}) {
            const double t = t0 + ratio * (t1 - t0);
            QelMathVector g2;
            comb.EvalSecondDerivatives(t, nullptr, nullptr, &g2);
            QelSurEvalLocal local;
            support.surface->Eval(support.line->EvalSurParam(QelCrvParam(t)), 2, local);
            const QelMathVector su = local.GetDu(), sv = local.GetDv();
            const QelMathVector normal = su.Cross(sv).Normalized();
            // G1 = alpha Su + beta Sv, by the normal equations of the tangent plane.
            const QelMathVector g1 = expected(t);
            const double e = su.Dot(su), f = su.Dot(sv), g = sv.Dot(sv);
            const double p = g1.Dot(su), q = g1.Dot(sv), det = e * g - f * f;
            const double alpha = (p * g - q * f) / det, beta = (q * e - p * f) / det;
            const double second =
                (local.GetDuu() * (alpha * alpha) + local.GetDuv() * (2 * alpha * beta) +
                 local.GetDvv() * (beta * beta))
                    .Dot(normal);
            const QelMathVector truth = normal * second;
            g2Deviation = std::max(
                g2Deviation,
                (g2 - truth).Norm() / std::max(truth.Norm(), g1.SquareNorm() * 1e-3 / row.size));
          }
          EXPECT_LT(g2Deviation, 1e-6);
        }
      }
    }
  }
}

TEST(CombKindsFamiliesTest, ExtrudedCombIsTheUnitIsoDirection) {
  for (const FamilyRow& row : test::AllFamilyRows()) {
    SCOPED_TRACE(row.Name());
    const Support support(row);
    for (const int iso : {1, 2}) {
      for (const int orientation : {1, -1}) {
        QelFrFExtrudedComb comb(support.factory.get(), support.line.Get(), nullptr, iso);
        comb.SetSoftwareConfiguration(support.config);
        comb.SetOrientation(orientation);
        const Measures m = Measure(comb, support.t0, support.t1, [&](double t) {
          const QelSurEvalLocal local = support.At(t);
          return (iso == 1 ? local.GetDu() : local.GetDv()).Normalized() * orientation;
        });
        EXPECT_TRUE(m.finite);
        EXPECT_LT(m.vector, 1e-9);
        EXPECT_LT(m.derivative, 1e-4);
      }
    }
  }
}

// Slanted wanted vectors of the turned frame at three uneven parameters, projected into the
// tangent plane with the length of a law of norms of twenty sizes: at those parameters the vector
// is the projection of the one given, and everywhere it lies in the tangent plane at that length,
// also when read through its 3D tangent function.
TEST(CombKindsFamiliesTest, MixedCombIsTheProjectedVectorAtTheLengthOfItsLaw) {
  for (const FamilyRow& row : test::AllFamilyRows()) {
    SCOPED_TRACE(row.Name());
    const Support support(row);
    const auto normalAt = [&](double t) {
      const QelSurEvalLocal local = support.At(t);
      return local.GetDu().Cross(local.GetDv()).Normalized();
    };
    const auto projected = [&](const QelMathVector& v, double t) {
      const QelMathVector normal = normalAt(t);
      return (v - normal * v.Dot(normal)).Normalized();
    };
    QelMathVector wanted[3];
    double at[3];
    QelMathSetOfPointsND params(1), values(3);
    for (int k = 0; k < 3; ++k) {
      wanted[k] = (row.Place({0.31 + 0.2 * k, -0.52 + 0.3 * k, 0.79}) - row.Origin()) / row.size;
      at[k] = support.t0 + (k == 1 ? 0.37 : 0.5 * k) * (support.t1 - support.t0);
      params.AddPoint(at[k]);
      values.AddPoint(QelMathPoint(wanted[k].GetX(), wanted[k].GetY(), wanted[k].GetZ()));
    }
    for (const int orientation : {1, -1}) {
      QelFrF3DMixComb comb(support.factory.get(), support.config, support.line.Get(), nullptr,
                           &params, &values);
      comb.SetSoftwareConfiguration(support.config);
      comb.SetOrientation(orientation);
      const double norm = 20 * row.size;
      comb.ImposeLawOfNorms(support.factory->CreateConstantLaw(support.t0, support.t1, norm),
                            nullptr, support.t0, support.t1);
      const double length = norm * comb.GetRatio();
      double passing = 0;
      for (int k = 0; k < 3; ++k) {
        const QelMathVector truth = projected(wanted[k], at[k]) * (orientation * length);
        passing = std::max(passing, (G1(comb, at[k]) - truth).Norm() / length);
      }
      const Measures m = Measure(comb, support.t0, support.t1,
                                 [&](double t) { return projected(G1(comb, t), t) * length; });
      EXPECT_LT(passing, 1e-9);
      EXPECT_TRUE(m.finite);
      EXPECT_LT(m.vector, 1e-9);
      EXPECT_LT(m.derivative, 1e-4);
      // Through its 3D tangent function, before any smoothing, the comb is the same.
      std::vector<QelMathVector> direct;
      for (int k = 0; k <= 20; ++k)
        direct.push_back(G1(comb, support.t0 + (support.t1 - support.t0) * k / 20));
      comb.SetEvalOnGeneralComb(1);
      double through = 0;
      for (int k = 0; k <= 20; ++k) {
        through = std::max(
            through,
            (G1(comb, support.t0 + (support.t1 - support.t0) * k / 20) - direct[k]).Norm() /
                length);
      }
      const Measures g = Measure(comb, support.t0, support.t1,
                                 [&](double t) { return projected(G1(comb, t), t) * length; });
      EXPECT_LT(through, 1e-9);
      EXPECT_LT(g.derivative, 1e-4);
    }
  }
}

// Directions given at three uneven parameters of a generated curve: the vector passes through
// them, or is the tangent across an extrusion direction once one is given, and the point comb's
// fan passes through them at its two ends.
TEST(CombKindsFamiliesTest, ThreeDimensionalAndPointCombsPassThroughTheirDirections) {
  for (const FamilyRow& row : test::AllFamilyRows()) {
    SCOPED_TRACE(row.Name());
    QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
    QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
    const QelTemporary<QelNurbsCurve> curve(test::FamilyCurve(*factory, row));
    const double t0 = curve->GetLimits().GetLowValue(), t1 = curve->GetLimits().GetHighValue();
    const QelMathVector given[3] = {(row.Place({0, 2, 0}) - row.Origin()) / row.size,
                                    (row.Place({1, 1, 2}) - row.Origin()) / row.size,
                                    (row.Place({0.5, -1, 3}) - row.Origin()) / row.size};
    const double at[3] = {t0, t0 + 0.29 * (t1 - t0), t1};
    QelMathSetOfPointsND params(1), directions(3);
    for (int k = 0; k < 3; ++k) {
      params.AddPoint(at[k]);
      directions.AddPoint(QelMathPoint(given[k].GetX(), given[k].GetY(), given[k].GetZ()));
    }
    for (const int orientation : {1, -1}) {
      QelFrF3DComb comb(factory.get(), curve.Get(), &params, &directions);
      comb.SetSoftwareConfiguration(config);
      comb.SetOrientation(orientation);
      double passing = 0;
      for (int k = 0; k < 3; ++k) {
        passing = std::max(passing, (G1(comb, at[k]) - given[k] * orientation).Norm());
      }
      const Measures m = Measure(comb, t0, t1, [&](double t) { return G1(comb, t); });
      EXPECT_LT(passing, 1e-9);
      EXPECT_TRUE(m.finite);
      EXPECT_LT(m.derivative, 1e-4);
      // With an extrusion direction E the vector is the curve's unit tangent across E.
      QelMathVector extrusion = (row.Place({0.2, 0.3, 1}) - row.Origin()) / row.size;
      comb.SetExtrudeDir(extrusion);
      const QelMathVector unitExtrusion = extrusion.Normalized();
      const Measures e = Measure(comb, t0, t1, [&](double t) {
        return curve->EvalFirstDeriv(QelCrvParam(t)).Normalized().Cross(unitExtrusion) *
               orientation;
      });
      EXPECT_TRUE(e.finite);
      EXPECT_LT(e.vector, 1e-9);
      EXPECT_LT(e.derivative, 1e-4);
    }
    QelMathSetOfPointsND ends(1), fan(3);
    for (const int k : {0, 2}) {
      ends.AddPoint(at[k]);
      fan.AddPoint(QelMathPoint(given[k].GetX(), given[k].GetY(), given[k].GetZ()));
    }
    const QelMathPoint point = row.Place({1, 2, 3});
    QelFrFPointComb comb(factory.get(), point, &ends, &fan);
    comb.SetSoftwareConfiguration(config);
    QelCrvLimits limits;
    comb.GetLimits(limits);
    const double low = limits.GetLowValue(), high = limits.GetHighValue();
    double p[3] = {}, g1[3] = {};
    comb.EvalComb(0.5 * (low + high), p, g1);
    const double off = QelMathPoint(p[0], p[1], p[2]).DistanceTo(point) / row.size;
    const double first = (G1(comb, low) - given[0]).Norm();
    const double last = (G1(comb, high) - given[2]).Norm();
    const Measures m = Measure(comb, low, high, [&](double t) { return G1(comb, t); });
    EXPECT_LT(off, 1e-12);
    EXPECT_LT(first, 1e-9);
    EXPECT_LT(last, 1e-9);
    EXPECT_TRUE(m.finite);
    EXPECT_LT(m.derivative, 1e-4);
  }
}

// The smoothed comb read off generated curves: on one chain the direction of the point of the
// comb's curve at (t + p) f, f the model scale where the comb's parameter is unscaled; on two the
// direction from the first chain's point to the second's. Its derivative is its differences.
TEST(CombKindsFamiliesTest, SmoothedCombIsTheDirectionOfItsCurves) {
  for (const FamilyRow& row : test::AllFamilyRows()) {
    SCOPED_TRACE(row.Name());
    QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
    const double s = factory->GetTolerance()->GetScale();
    QelCurve* curves[2] = {test::FamilyCurve(*factory, row), test::FamilyPlaneCurve(*factory, row)};
    const double low = curves[0]->GetLimits().GetLowValue();
    const double high = curves[0]->GetLimits().GetHighValue();
    auto both = QelChainRef::Adopt(QelInternalCreateCompositeCurve(2, curves));
    auto first = QelChainRef::Adopt(QelInternalCreateCompositeCurve(curves[0]));
    auto second = QelChainRef::Adopt(QelInternalCreateCompositeCurve(curves[1]));
    QelRawCollint table;
    table.Append(2);
    QelRawColldouble offsets;
    offsets.Append(0.3);
    struct Case {
      const char* name;
      std::unique_ptr<QelFrFSmoothedComb> comb;
      std::function<QelMathVector(double)> expected;
      double start, end;  // of the comb's parameter
    };
    QelFrFCompositeCurve* chains[2] = {first.Get(), second.Get()};
    Case cases[3];
    for (const int power : {0, 1}) {
      const double f = power == 0 ? s : 1.0;
      cases[power] = {power == 0 ? "unscaled" : "scaled",
                      std::make_unique<QelFrFSmoothedComb>(both.Get(), nullptr, table, offsets,
                                                           QelMathAttrScaleOption(0, power)),
                      [&, f](double t) {
                        return QelMathVector(curves[1]->EvalPoint(QelCrvParam((t + 0.3) * f)));
                      },
                      low / f - 0.3, high / f - 0.3};
    }
    cases[2] = {"two chains", std::make_unique<QelFrFSmoothedComb>(chains),
                [&](double t) {
                  return curves[1]->EvalPoint(QelCrvParam(t)) -
                         curves[0]->EvalPoint(QelCrvParam(t));
                },
                low, high};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      double direction = 0, derivative = 0;
      const double h = 1e-5 * (c.end - c.start);
      for (int k = 0; k <= 40; ++k) {
        const double t =
            std::clamp(c.start + (c.end - c.start) * k / 40, c.start + 2 * h, c.end - 2 * h);
        QelMathVector normal, slope;
        c.comb->EvalNormal(0, t, normal);
        direction = std::max(direction, (normal - c.expected(t).Normalized()).Norm());
        ASSERT_TRUE(c.comb->EvalNormalDerivative(0, t, normal, slope));
        const QelMathVector differences = CentralDifference(
            [&](double u) {
              QelMathVector n;
              c.comb->EvalNormal(0, u, n);
              return n;
            },
            t, h);
        derivative = std::max(derivative, (slope - differences).Norm() /
                                              std::max(differences.Norm(), 1 / (c.end - c.start)));
      }
      EXPECT_LT(direction, 1e-12);
      EXPECT_LT(derivative, 1e-5);
    }
  }
}

}  // namespace
}  // namespace galvorn
