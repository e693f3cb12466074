/*
 * Marches shapes whose section poles follow known formulas and measures how far the resulting
 * curves stray from those formulas. Each test builds a `ClosedFormShape`, passes it to a marching
 * operator, sets level and tolerances, and then asks for the quintic result. `ChainDistance`
 * compares that result with the exact pole paths, while the last test measures the fitted surface
 * itself against the shape's sections. Results are raw pointers that the tests release in two
 * steps: first what they point to, then the object.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "galvorn/core/results.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/geometry/surface_parameter.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/marching/marching_operator.h"
#include "support/geometry_fixture.h"
#include "sweep/marching/closed_form_shapes.h"
#include "sweep/marching/marching_results.h"

namespace galvorn {
namespace {

// Poles that sweep a torus, a cone and a twisted cylinder, away from the origin.
QelMathPoint TorusPole(int j, double u) {
  // The tube has radius 4 about a ring of radius 15 centred at (2, -1, 3). Over u of [0, 1] the
  // section turns through 270 degrees, and five poles spread phi from -0.7 to 1.3.
  const double theta = 1.5 * QelPI * u, phi = 0.5 * j - 0.7, ring = 15.0 + 4.0 * std::cos(phi);
  return QelMathPoint(2 + ring * std::cos(theta), -1 + ring * std::sin(theta),
                      3 + 4.0 * std::sin(phi));
}
QelMathPoint ConePole(int j, double u) {
  // The apex lies at (1, 2, -4). Height h runs from 5 to 25, so the radius grows from 2.25 to
  // 11.25 while the poles wind around the axis.
  const double h = 5.0 + 20.0 * u, angle = 0.9 * j + 1.6 * QelPI * u, slope = 0.45;
  return QelMathPoint(1 + slope * h * std::cos(angle), 2 + slope * h * std::sin(angle), -4 + h);
}
QelMathPoint CylinderPole(int j, double u) {
  // The turning rate depends on the pole: 2 radians per unit of u for pole 0, but 3 for pole 2, so
  // the section twists as it moves.
  const double angle = 0.4 * j + (2.0 + 0.5 * j) * u;
  return QelMathPoint(-3 + 8.0 * std::cos(angle), 4 + 8.0 * std::sin(angle), 3.0 * j + 2.0 * u);
}

// Poles whose speed grows from nothing: the steps must follow it.
QelMathPoint StiffPole(int j, double u) {
  const double a = 6.0 * u * u * u + 0.3 * j, r = 5.0 + j;
  return QelMathPoint(r * std::cos(a), r * std::sin(a), 0.5 * j + 3.0 * u * u);
}

// One row of the parameterised test. Domains are given in the shape parameter u; `scale` converts
// them to the marching parameter, so the cone's cut at 0.35 lies at 0.35 * 80 = 28.
struct ShapeCase {
  const char* name;
  QelMathPoint (*pole)(int, double);
  int poles;
  std::vector<QelMathInterval> domains;
  double scale;
};

/// The largest distance from each pole's quintic Hermite chain, 40 points a segment, to its
/// closed-form path: a scan of the path over the segment and its neighbourhood, refined by
/// golden sections.
double ChainDistance(const QelFrFMultiFormResult& result, int entry, int poles, double scale,
                     double start, const std::function<QelMathPoint(int, double)>& pole,
                     int stride = 3) {
  double worst = 0.0;
  ForEachChainPoint(result, entry, poles, scale, start, 40, stride,
                    [&](int j, double u0, double u1, double, const QelMathPoint& x) {
                      // The nearest point may lie slightly outside the segment's own range, so the
                      // scan reaches a quarter of its width past both ends. For a segment 0.1 wide
                      // in u, it covers 0.15 in steps of 0.000375.
                      const double margin = 0.25 * (u1 - u0);
                      const auto distance = [&](double u) { return x.DistanceTo(pole(j, u)); };
                      const double low = u0 - margin, step = (u1 - u0 + 2 * margin) / 400;
                      double best = low;
                      for (int k = 1; k <= 400; ++k) {
                        // Golden sections only settle in one valley. The scan first picks the
                        // lowest of 401 readings, so that a path with several local minima does
                        // not trap the refinement in the wrong one.
                        if (distance(low + k * step) < distance(best)) best = low + k * step;
                      }
                      double a = best - step, b = best + step;
                      for (int it = 0; it < 60; ++it) {
                        // Each round keeps 0.618 of the bracket, so 60 rounds shrink it by a
                        // factor of about 3e-13, far below what the tolerances could notice.
                        const double c = b - 0.618 * (b - a), d = a + 0.618 * (b - a);
                        if (distance(c) < distance(d))
                          b = d;
                        else
                          a = c;
                      }
                      worst = std::max(worst, distance(0.5 * (a + b)));
                    });
  return worst;
}

class CanonicalShapes : public GeometryTest, public testing::WithParamInterface<ShapeCase> {};

TEST_P(CanonicalShapes, EveryPoleChainStaysWithinTheTolerance) {
  const ShapeCase& shapeCase = GetParam();
  // Besides the level that `GetKqfVyrLevel` answers, the march runs one below the balanced-samples
  // level, so that the tolerance is also checked for behaviour from before that level.
  for (const int level : {static_cast<int>(GetKqfVyrLevel()),
                          static_cast<int>(QelVyrVersionLevel_Sweep_Well_Balanced_Samples) - 1}) {
    for (const double tolerance : {0.001, 0.02}) {
      // Declared before the operator, the shape is destroyed after it, and the operator works on
      // it through a raw pointer.
      ClosedFormShape shape(shapeCase.domains, shapeCase.scale, {shapeCase.poles}, shapeCase.pole);
      QelFrFGeneratingShape* shapes[] = {&shape};
      std::unique_ptr<QelMarchingOperator> marching(CreateMarchingOperator(factory, 1, shapes));
      marching->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(level));
      marching->SetTolerances(tolerance, 0.1 * QelDegreeToRadian);
      QelFrFMultiFormResult* result = marching->GetQuinticResult();
      ASSERT_NE(result, nullptr);
      ASSERT_EQ(result->GetNumberOfMultiForm(), static_cast<int>(shapeCase.domains.size()));
      for (int k = 0; k < result->GetNumberOfMultiForm(); ++k) {
        const QelMathSetOfPointsND& t = *result->GetShapeParam(k);
        // Sample parameters restart at 0 in each entry, so the domain's start must be handed over
        // separately. For the cone's second domain the samples run from 0 to 52, and the start of
        // 28 leads back to u.
        const double start = shapeCase.domains[k].GetStart() * shapeCase.scale;
        const double width = shapeCase.domains[k].GetLength() * shapeCase.scale;
        EXPECT_EQ(t.GetPoint(0)[0], 0.0);
        EXPECT_NEAR(t.GetLastPoint()[0], width, 1e-9 * width);
        EXPECT_LT(
            ChainDistance(*result, k, shapeCase.poles, shapeCase.scale, start, shapeCase.pole),
            tolerance)
            << shapeCase.name << " level " << level << " domain " << k << " "
            << t.GetNumberOfPoints() << " samples";
      }
      // The order matters: the pointed-to objects are reached through the result, so they must be
      // released while it still exists.
      result->DeletePointedObject(nullptr);
      delete result;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, CanonicalShapes,
    testing::Values(ShapeCase{"torus", TorusPole, 5, {{0.0, 1.0}}, 37.0},
                    ShapeCase{"cone", ConePole, 4, {{0.0, 0.35}, {0.35, 1.0}}, 80.0},
                    ShapeCase{"cylinder", CylinderPole, 3, {{0.2, 0.9}}, 12.0},
                    ShapeCase{"stiff", StiffPole, 3, {{0.0, 0.3}, {0.3, 1.0}}, 50.0}),
    [](const auto& shape) { return std::string(shape.param.name); });

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

using CanonicalMarching = GeometryTest;

TEST_F(CanonicalMarching, DomainsOfSeveralShapesFollowTheirOwnShape) {
  // The cone cut between two shapes: each entry follows the shape of its domain.
  ClosedFormShape first({{0.0, 0.35}}, 80.0, {4}, ConePole);
  // The second shape has two domains, so the result numbers its entries across both shapes: entry
  // 0 belongs to `first`, entries 1 and 2 to `second`.
  ClosedFormShape second({{0.35, 0.6}, {0.6, 1.0}}, 80.0, {4}, ConePole);
  QelFrFGeneratingShape* shapes[] = {&first, &second};
  std::unique_ptr<QelMarchingOperator> marching(CreateMarchingOperator(factory, 2, shapes));
  marching->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(GetKqfVyrLevel()));
  marching->SetTolerances(0.001, 0.1 * QelDegreeToRadian);
  // Creating the operator may already evaluate the shapes; clearing the counters here makes them
  // count the march alone.
  first.evaluations = second.evaluations = 0;
  QelFrFMultiFormResult* result = marching->GetQuinticResult();
  ASSERT_NE(result, nullptr);
  ASSERT_EQ(result->GetNumberOfMultiForm(), 3);
  EXPECT_GT(first.evaluations, 0);
  EXPECT_GT(second.evaluations, 0);
  const double starts[] = {0.0, 0.35, 0.6}, ends[] = {0.35, 0.6, 1.0};
  for (int k = 0; k < 3; ++k) {
    // The expected widths are 28, 20 and 32, since each entry's samples count from the start of
    // its own domain.
    EXPECT_NEAR(result->GetShapeParam(k)->GetLastPoint()[0], (ends[k] - starts[k]) * 80.0, 1e-9);
    EXPECT_LT(ChainDistance(*result, k, 4, 80.0, starts[k] * 80.0, ConePole), 0.001) << k;
  }
  result->DeletePointedObject(nullptr);
  delete result;
}

TEST_F(CanonicalMarching, WeightedPolesAreMarchedInHomogeneousCoordinates) {
  // The samples and the chain hold (w x, w y, w z); w is the fourth coordinate of each pole.
  ClosedFormShape shape({{0.0, 0.35}, {0.35, 1.0}}, 80.0, {4}, ConePole);
  // The weight stays between 0.7 and 1.3, so it never vanishes, and it varies with both pole and
  // parameter. Setting it is also what makes the shape report weighted sections.
  shape.weight = [](int j, double u) { return 1.0 + 0.3 * std::sin(3.0 * u + j); };
  shape.rationalForms = true;
  // The reference path must carry the same weights as the samples; comparing with the plain
  // `ConePole` would measure the weight, not the marching error.
  const auto homogeneous = [&](int j, double u) {
    const QelMathPoint p = ConePole(j, u);
    const double w = shape.weight(j, u);
    return QelMathPoint(w * p.GetX(), w * p.GetY(), w * p.GetZ());
  };
  QelFrFGeneratingShape* shapes[] = {&shape};
  std::unique_ptr<QelMarchingOperator> marching(CreateMarchingOperator(factory, 1, shapes));
  marching->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(GetKqfVyrLevel()));
  marching->SetTolerances(0.001, 0.1 * QelDegreeToRadian);
  QelFrFMultiFormResult* result = marching->GetQuinticResult();
  ASSERT_NE(result, nullptr);
  ASSERT_EQ(result->GetNumberOfMultiForm(), 2);
  for (int k = 0; k < 2; ++k) {
    // The second domain starts at 0.35 * 80 = 28.
    const double start = k == 0 ? 0.0 : 28.0;
    // Four poles of four coordinates each give 16. The stride of 4 passed below steps over the
    // weight for the same reason.
    EXPECT_EQ(result->GetTang(k)->GetDimension(), 16);
    EXPECT_LT(ChainDistance(*result, k, 4, 80.0, start, homogeneous, 4), 0.001) << k;
  }
  result->DeletePointedObject(nullptr);
  delete result;
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

QelMathPoint TwistedPole(int j, double u) {
  // The derivative of x is 3 + 2 cos(5u), which stays between 1 and 5. The path therefore never
  // turns back on itself.
  return QelMathPoint(2.0 * j + 3.0 * u + 0.4 * std::sin(5.0 * u), std::sin(2.0 * u + j),
                      u * u - 0.5 * j + 0.2 * j * u);
}

TEST_F(CanonicalMarching, AFittedSectionStaysNearTheShapeBetweenItsSamples) {
  // Each pole path is fitted within a tenth of the tolerance, and the chain follows it within the
  // rest: every point of the fitted surface lies that near the shape's surface, also between the
  // samples. The approximation's reported deviation stays at or above what the surface shows.
  ClosedFormShape shape({{0.0, 1.0}}, 20.0, {4}, TwistedPole);
  shape.kind = 2;
  shape.pointInterpolation = true;
  QelFrFGeneratingShape* shapes[] = {&shape};
  std::unique_ptr<QelMarchingOperator> marching(CreateMarchingOperator(factory, 1, shapes));
  marching->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(GetKqfVyrLevel()));
  marching->SetTolerances(0.001, 0.1 * QelDegreeToRadian);
  std::ostringstream trace;
  // The deviation is only available as printed text, so the output is redirected during the march.
  // The former stream goes back before the first assertion, because a failing `ASSERT` returns
  // early and would leave the output pointing at a destroyed `trace`.
  std::ostream* former = QelVyrOutput::GetOut().SetStream(&trace);
  QelFrFMultiFormResult* result = marching->GetQuinticResult();
  QelVyrOutput::GetOut().SetStream(former);
  ASSERT_NE(result, nullptr);
  QelSurface* surface = result->GetSurface()[0];
  ASSERT_NE(surface, nullptr);
  const std::string text = trace.str();
  const std::size_t at = text.find("Max deviation = ");
  ASSERT_NE(at, std::string::npos);
  // The label is 16 characters long, so the number starts right after it.
  const double reported = std::stod(text.substr(at + 16));
  // A tenth of the tolerance of 0.001.
  EXPECT_LE(reported, 1e-4);

  const auto sectionPoint = [&](double u, double v) {
    QelMathSetOfPointsND where(1);
    where.AddPoint(u);
    std::unique_ptr<QelFrFShapeResult> section(shape.EvalArcsAtParameters(&where));
    const QelMathPoint p = section->GetNurbsMultiForm(0)->EvalPoint(v);
    // `p` is a value, so it survives the release of the section. The contents go first; the
    // `unique_ptr` then deletes the emptied result.
    section->DeletePointedObject(nullptr);
    return p;
  };
  const QelMathSetOfPointsND& s = *result->GetParam(0);
  const QelMathSetOfPointsND& t = *result->GetShapeParam(0);
  double worst = 0.0;
  for (int i = 0; i + 1 < s.GetNumberOfPoints(); ++i) {
    // `s` holds the surface parameters and `t` the marching parameters of the same samples, index
    // by index. Dividing by the scale of 20 gives u; no offset is needed because the domain starts
    // at 0.
    const double u0 = t.GetPoint(i)[0] / 20.0, u1 = t.GetPoint(i + 1)[0] / 20.0;
    for (const double w : {0.25, 0.5, 0.75}) {
      for (const double v : {0.0, 0.37, 0.8}) {
        const double param = s.GetPoint(i)[0] + w * (s.GetPoint(i + 1)[0] - s.GetPoint(i)[0]);
        const QelMathPoint x = surface->EvalPoint(QelSurParam(param, v));
        // Surface and shape need not run at the same pace between samples, so the nearest u is
        // searched for at the same v rather than taken from the share `w`.
        const auto distance = [&](double u) { return x.DistanceTo(sectionPoint(u, v)); };
        // The bracket reaches a fifth of the segment past both samples, because the nearest
        // section may lie just outside them.
        double a = u0 - 0.2 * (u1 - u0), b = u1 + 0.2 * (u1 - u0);
        for (int it = 0; it < 60; ++it) {
          const double c = b - 0.618 * (b - a), d = a + 0.618 * (b - a);
          if (distance(c) < distance(d)) {
            b = d;
          } else {
            a = c;
          }
        }
        worst = std::max(worst, distance(0.5 * (a + b)));
      }
    }
  }
  // The march may use the whole tolerance and the approximation adds its reported deviation, so
  // the bound is their sum.
  EXPECT_LT(worst, 0.001 + reported);
  factory->Remove(surface);
  result->DeletePointedObject(nullptr);
  delete result;
}

}  // namespace
}  // namespace galvorn
