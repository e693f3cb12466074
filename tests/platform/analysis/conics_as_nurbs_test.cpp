/*
 * Builds arcs of conics as NURBS from five kinds of definition and checks them against an ellipse
 * known in closed form. The ellipse and its plane both depend on a family parameter, so each
 * definition carries its derivatives and the derivatives of the resulting poles can be compared
 * with finite differences. A computation is created on a plane, given its degree, plane
 * derivatives and definition, then run, and only then read. Further tests cover a half circle, the
 * status of each faulty definition and the refusal of bad settings.
 */
#include "galvorn/platform/analysis/conics_as_nurbs.h"

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "galvorn/platform/multiform/multiform.h"
#include "measuring_fixture.h"

namespace galvorn {
namespace {

using Conic = QelConicsAsNurbsComputation;

/// The ellipse ((x - 1.5) / a)² + ((y + 2) / b)² = 1 of a plane, and its arc between two angles.
struct Ellipse {
  double a = 5;
  double b = 2;
  double da = 0;  // derivatives of the axes by the parameter of a family
  double db = 0;

  QelMathPoint2D Point(double angle) const {
    return {1.5 + a * std::cos(angle), -2 + b * std::sin(angle)};
  }
  // The derivative by the family parameter at a fixed angle: the axes change while the centre
  // stays.
  QelMathVector2D PointSlope(double angle) const {
    return {da * std::cos(angle), db * std::sin(angle)};
  }
  QelMathVector2D Tangent(double angle) const {
    return {-a * std::sin(angle), b * std::cos(angle)};
  }
  QelMathVector2D TangentSlope(double angle) const {
    return {-da * std::sin(angle), db * std::cos(angle)};
  }
  // Negative inside the ellipse, zero on it and positive outside; the centre gives -1. Rho relies
  // on this sign to bisect.
  double Residual(const QelMathPoint2D& p) const {
    const double x = (p.GetX() - 1.5) / a, y = (p.GetY() + 2) / b;
    return x * x + y * y - 1;
  }
};

// The arc spans 1.9 radians, less than a half turn, so its end tangents meet on the arc's side of
// the chord. From a half turn on, there would be no such apex for the triangle definitions.
constexpr double kStart = 0.3;
constexpr double kEnd = 2.2;

/// The meeting point of the end tangents, with its derivative.
void Apex(const Ellipse& e, QelMathPoint2D& apex, QelMathVector2D& slope) {
  // Tangent lines: x cos t / a + y sin t / b = 1 about the centre; the apex is their solution.
  auto solve = [](double a, double b) {
    const double c0 = std::cos(kStart), s0 = std::sin(kStart), c1 = std::cos(kEnd),
                 s1 = std::sin(kEnd);
    // This equals sin(kEnd - kStart) / (a b), about 0.0946 for axes 5 and 2, so the division by it
    // is well conditioned.
    const double det = (c0 / a) * (s1 / b) - (s0 / b) * (c1 / a);
    return QelMathPoint2D(1.5 + (s1 / b - s0 / b) / det, -2 + (c0 / a - c1 / a) / det);
  };
  apex = solve(e.a, e.b);
  const double h = 1e-6;
  // A central difference that moves both axes at once, each at its own rate.
  slope = (solve(e.a + h * e.da, e.b + h * e.db) - solve(e.a - h * e.da, e.b - h * e.db)) / (2 * h);
}

/// rho of the arc: where the ray from the chord's middle to the apex crosses the ellipse.
double Rho(const Ellipse& e) {
  QelMathPoint2D apex;
  QelMathVector2D unused;
  Apex(e, apex, unused);
  const QelMathPoint2D middle = Midpoint(e.Point(kStart), e.Point(kEnd));
  double low = 0, high = 1;
  for (int i = 0; i < 200; ++i) {
    // The chord's middle lies inside the ellipse and the apex outside, so the crossing stays
    // between low and high. Scaling the axes keeps ratios along a line, so the result depends on
    // the two angles alone: with c = cos(0.95) it is c / (1 + c), about 0.368.
    const double s = (low + high) / 2;
    (e.Residual(middle + (apex - middle) * s) < 0 ? low : high) = s;
  }
  return (low + high) / 2;
}

/// Sets one of the five definitions of the ellipse arc, with the derivatives of the family.
void Define(Conic& conic, int form, const Ellipse& e) {
  QelMathPoint2D apex;
  QelMathVector2D apexSlope;
  Apex(e, apex, apexSlope);
  // The angles increase, so the points follow each other along the arc; the first and last are its
  // ends in every form.
  const double angles[5] = {kStart, 0.6, 1.2, 1.7, kEnd};
  std::vector<QelMathPoint2D> p;
  std::vector<QelMathVector2D> dp;
  for (const double angle : angles) {
    p.push_back(e.Point(angle));
    dp.push_back(e.PointSlope(angle));
  }
  switch (form) {
    case 1:
      conic.SetPConicsDefinition(p.data(), dp.data());
      break;
    case 2: {
      const QelMathPoint2D four[4] = {p[0], p[1], p[3], p[4]};
      const QelMathVector2D dFour[4] = {dp[0], dp[1], dp[3], dp[4]};
      const QelMathVector2D dt = e.TangentSlope(kEnd) * -2;  // only the line counts
      // The index counts from 0: 3 is the last of the four points, where the tangent at kEnd
      // belongs.
      conic.SetPConicsDefinition(four, e.Tangent(kEnd) * -2, 3, dFour, &dt);
      break;
    }
    case 3: {
      const QelMathPoint2D triangle[3] = {p[0], apex, p[4]};
      const QelMathVector2D dTriangle[3] = {dp[0], apexSlope, dp[4]};
      conic.SetPConicsDefinition(triangle, p[2], dTriangle, &dp[2]);
      break;
    }
    case 4: {
      const QelMathPoint2D ends[2] = {p[0], p[4]};
      const QelMathVector2D dEnds[2] = {dp[0], dp[4]};
      const QelMathVector2D tangents[2] = {e.Tangent(kStart), e.Tangent(kEnd)};
      const QelMathVector2D dTangents[2] = {e.TangentSlope(kStart), e.TangentSlope(kEnd)};
      conic.SetPConicsDefinition(ends, tangents, p[1], dEnds, dTangents, &dp[1]);
      break;
    }
    default: {
      const QelMathPoint2D triangle[3] = {p[0], apex, p[4]};
      const QelMathVector2D dTriangle[3] = {dp[0], apexSlope, dp[4]};
      const double h = 1e-6;
      const Ellipse up{e.a + h * e.da, e.b + h * e.db}, down{e.a - h * e.da, e.b - h * e.db};
      // The shape factor does not change with the axes, so this derivative is zero up to rounding;
      // the poles still move through the triangle and the plane.
      conic.SetPConicsDefinition(triangle, Rho(e), dTriangle, (Rho(up) - Rho(down)) / (2 * h));
    }
  }
}

class ConicsAsNurbs : public MeasuringTest {
 protected:
  /// The plane of the family at s: it turns about its second direction and moves.
  static QelMathPlane PlaneAt(double s) {
    return {QelMathPoint(3 + s, -1 + 2 * s, 4 - s), QelMathVector(std::cos(s), std::sin(s), 0),
            QelMathVector(0, 0, 1)};
  }

  // The default s must agree with the PlaneAt(0.4) that the tests project onto. Degree 5 gives the
  // six poles they count on.
  std::unique_ptr<Conic> Make(double s = 0.4) const {
    const QelMathPlane plane = PlaneAt(s);
    auto conic = Own(QelCreateConicsAsNurbsComputation(factory, nullptr, &plane));
    conic->SetDegree(5);
    // The derivatives by s of the origin, first direction and second direction of PlaneAt, in that
    // order. A change to PlaneAt must be repeated here.
    const double derivatives[9] = {1, 2, -1, -std::sin(s), std::cos(s), 0, 0, 0, 0};
    conic->SetDerivativePlane(derivatives);
    return conic;
  }

  /// The homogeneous poles (x w, y w, z w, w) of the result.
  static std::vector<double> Homogeneous(const Conic& conic) {
    // The caller owns the form that is returned, and its poles and weights are numbered from 1.
    const std::unique_ptr<QelFrFNurbsMultiForm> arc(conic.GetMultiForm());
    std::vector<double> values;
    for (int i = 1; i <= arc->GetNumberOfCPs(); ++i) {
      const QelMathPoint p = arc->GetOneControlPoint(i);
      const double w = arc->GetOneWeight(i);
      // GetHFirstDeriv is compared with these values entry by entry, so the points are multiplied
      // by their weights and the order of the four must be kept.
      values.insert(values.end(), {p.GetX() * w, p.GetY() * w, p.GetZ() * w, w});
    }
    return values;
  }
};

TEST_F(ConicsAsNurbs, EveryDefinitionOfAnEllipseArcLiesOnIt) {
  const Ellipse ellipse;
  const QelMathPlane plane = PlaneAt(0.4);
  for (int form = 1; form <= 5; ++form) {
    SCOPED_TRACE(form);
    const auto conic = Make();
    Define(*conic, form, ellipse);
    ASSERT_EQ(conic->Run(), Conic::kConicBuilt);
    const std::unique_ptr<QelFrFNurbsMultiForm> arc(conic->GetMultiForm());
    ASSERT_EQ(arc->GetNumberOfCPs(), 6);
    ASSERT_TRUE(arc->IsRational());
    for (int k = 0; k <= 100; ++k) {
      const QelMathPoint point = arc->EvalPoint(k / 100.0);
      EXPECT_NEAR(plane.SignedDistanceTo(point), 0, 1e-10);
      double x, y;
      plane.Project(point, x, y);
      EXPECT_NEAR(ellipse.Residual({x, y}), 0, 1e-10) << k;
      // The arc between the ends, not the rest of the ellipse.
      const double angle = std::atan2((y + 2) / ellipse.b, (x - 1.5) / ellipse.a);
      // The range lies within (-pi, pi], where atan2 does not wrap, so the angles compare
      // directly.
      EXPECT_TRUE(angle >= kStart - 1e-9 && angle <= kEnd + 1e-9) << k;
    }
    // The start is checked apart, since an arc running backwards would pass all the checks above.
    EXPECT_THAT(
        arc->EvalPoint(0),
        IsNear(plane.EvalPoint(1.5 + 5 * std::cos(kStart), -2 + 2 * std::sin(kStart)), 1e-12));
  }
}

TEST_F(ConicsAsNurbs, HalfCircleHasParallelTangents) {
  // The upper half of the circle of radius 3 about (4, 1). Its end tangents are parallel and have
  // no apex, so only definitions without a triangle can describe it. The tangents differ in
  // length, which must not matter.
  const QelMathPoint2D ends[2] = {{7, 1}, {1, 1}};
  const QelMathVector2D tangents[2] = {{0, 1}, {0, -2}};
  const QelMathPoint2D circle[5] = {{7, 1},
                                    {4 + 3 * std::cos(0.5), 1 + 3 * std::sin(0.5)},
                                    {4, 4},
                                    {4 + 3 * std::cos(2.9), 1 + 3 * std::sin(2.9)},
                                    {1, 1}};
  for (const bool fivePoints : {false, true}) {
    const auto conic = Make();
    if (fivePoints) {
      conic->SetPConicsDefinition(circle);
    } else {
      conic->SetPConicsDefinition(ends, tangents, QelMathPoint2D(4, 4));
    }
    ASSERT_EQ(conic->Run(), Conic::kConicBuilt);
    const std::unique_ptr<QelFrFNurbsMultiForm> arc(conic->GetMultiForm());
    const QelMathPlane plane = PlaneAt(0.4);
    for (int k = 0; k <= 50; ++k) {
      double x, y;
      plane.Project(arc->EvalPoint(k / 50.0), x, y);
      EXPECT_NEAR(std::hypot(x - 4, y - 1), 3, 1e-10);
      EXPECT_GE(y, 1 - 1e-10);
    }
  }
}

TEST_F(ConicsAsNurbs, PoleDerivativesMatchDifferences) {
  const double s = 0.4, h = 1e-5;
  for (int form = 1; form <= 5; ++form) {
    SCOPED_TRACE(form);
    auto at = [&](double offset, std::vector<double>* derivatives) {
      const auto conic = Make(s + offset);
      // The axes move at the same rates that are passed as their derivatives, and the plane moves
      // with the same offset; otherwise the differences would measure another family.
      Define(*conic, form, Ellipse{5 + 0.7 * offset, 2 - 0.3 * offset, 0.7, -0.3});
      EXPECT_EQ(conic->Run(), Conic::kConicBuilt);
      if (derivatives) {
        // Six poles of four homogeneous values each.
        derivatives->resize(24);
        conic->GetHFirstDeriv(derivatives->data());
      }
      return Homogeneous(*conic);
    };
    std::vector<double> derivatives;
    at(0, &derivatives);
    const std::vector<double> up = at(h, nullptr), down = at(-h, nullptr);
    for (int i = 0; i < 24; ++i) {
      const double difference = (up[i] - down[i]) / (2 * h);
      // The bound is absolute for small derivatives and relative for large ones: a difference of 4
      // allows 5e-6.
      EXPECT_NEAR(derivatives[i], difference, 1e-6 * (1 + std::abs(difference))) << i;
    }
  }
}

/// A definition of a conic and the status that its run answers.
struct FaultCase {
  const char* name;
  std::function<void(Conic&)> define;
  int status;
};

/// Faults of the end tangents, the apex and the shape factor.
std::vector<FaultCase> TangentFaults() {
  const QelMathPoint2D start{0, 0}, end{2, 0}, apex{1, 1};
  return {
      {"tangent along the chord",
       [](Conic& c) {
         const QelMathPoint2D p[4] = {{0, 0}, {1, 1}, {3, 1}, {4, 0}};
         c.SetPConicsDefinition(p, QelMathVector2D(-1, 0), 3);
       },
       Conic::kConicTangentAlongChord},
      {"null tangent",
       [=](Conic& c) {
         const QelMathPoint2D ends[2] = {start, end};
         const QelMathVector2D tangents[2] = {{1, 1}, {0, 0}};
         c.SetPConicsDefinition(ends, tangents, apex);
       },
       Conic::kConicNullTangent},
      {"apex on the chord",
       [=](Conic& c) {
         const QelMathPoint2D triangle[3] = {start, {1, 0}, end};
         c.SetPConicsDefinition(triangle, 0.5);
       },
       Conic::kConicTangentsAllowNoArc},
      {"tangent line through a point",
       [](Conic& c) {
         // The tangent at (0, 0) runs through (1, 1), but a proper conic meets its tangent only at
         // the point of contact.
         const QelMathPoint2D p[4] = {{0, 0}, {1, 1}, {3, 1}, {4, 0}};
         c.SetPConicsDefinition(p, QelMathVector2D(1, 1), 0);
       },
       Conic::kConicTangentsAllowNoArc},
      {"rho outside",
       [=](Conic& c) {
         const QelMathPoint2D triangle[3] = {start, apex, end};
         c.SetPConicsDefinition(triangle, 1.2);
       },
       Conic::kConicRhoOutside},
  };
}

/// Faults of the points the conic passes through, and a middle weight either side of -2/3.
std::vector<FaultCase> PointFaults() {
  const QelMathPoint2D start{0, 0}, end{2, 0}, apex{1, 1};
  return {
      {"equal points",
       [](Conic& c) {
         const QelMathPoint2D p[5] = {{0, 0}, {1, 1}, {1, 1}, {3, 1}, {4, 0}};
         c.SetPConicsDefinition(p);
       },
       Conic::kConicEqualPoints},
      {"three points aligned",
       [](Conic& c) {
         // A line meets a proper conic in at most two points, so these three cannot share one.
         const QelMathPoint2D p[5] = {{0, 0}, {1, 1}, {2, 2}, {3, 1}, {4, 0}};
         c.SetPConicsDefinition(p);
       },
       Conic::kConicPointsAllowNoArc},
      {"points out of order",
       [](Conic& c) {
         // All five points lie on one ellipse, but the second and fourth are swapped, so the angle
         // goes back from 1.7 to 0.6 along the way.
         const double t[5] = {0.3, 1.7, 1.2, 0.6, 2.2};
         QelMathPoint2D p[5];
         for (int i = 0; i < 5; ++i) p[i] = {3 * std::cos(t[i]), std::sin(t[i])};
         c.SetPConicsDefinition(p);
       },
       Conic::kConicPointsAllowNoArc},
      {"passing point beyond a tangent",
       [=](Conic& c) {
         // The start tangent is the line y = x, and this point lies across it from the end (2, 0),
         // where the arc cannot go.
         const QelMathPoint2D triangle[3] = {start, apex, end};
         c.SetPConicsDefinition(triangle, QelMathPoint2D(-1, 0.5));
       },
       Conic::kConicPointsAllowNoArc},
      {"middle weight below -2/3",
       [=](Conic& c) {
         // With end weights 1 and middle weight w, the conic crosses x = 1 at y = w / (1 + w), so
         // y = -2.1 gives w = -0.677. Raised to degree 5, its two central weights are (4 + 6 w) /
         // 10, which turn negative below w = -2/3, here about -0.006.
         const QelMathPoint2D triangle[3] = {start, apex, end};
         c.SetPConicsDefinition(triangle, QelMathPoint2D(1, -2.1));
       },
       Conic::kConicPointsAllowNoArc},
      {"middle weight above -2/3",
       [=](Conic& c) {
         // Here w = -1.9 / 2.9 = -0.655, and the central weights stay positive at about 0.007.
         const QelMathPoint2D triangle[3] = {start, apex, end};
         c.SetPConicsDefinition(triangle, QelMathPoint2D(1, -1.9));
       },
       Conic::kConicBuilt},
  };
}

TEST_F(ConicsAsNurbs, EachFaultHasItsStatus) {
  std::vector<FaultCase> cases = TangentFaults();
  for (const FaultCase& fault : PointFaults()) cases.push_back(fault);
  for (const FaultCase& test : cases) {
    const auto conic = Make();
    test.define(*conic);
    EXPECT_EQ(conic->Run(), test.status) << test.name;
    const std::unique_ptr<QelFrFNurbsMultiForm> arc(conic->GetMultiForm());
    // A form exists exactly when the run reports a built conic; after a fault the pointer is null.
    EXPECT_EQ(arc != nullptr, test.status == Conic::kConicBuilt) << test.name;
  }
}

// Without a definition the run finds no arc and the derivatives raise; a degree below 2, a point
// that is no number and a missing factory are refused.
TEST_F(ConicsAsNurbs, AConicWithoutDefinitionOrWithABadSettingIsRefused) {
  const auto conic = Make();
  EXPECT_EQ(conic->Run(), Conic::kConicPointsAllowNoArc);  // nothing defined
  double out[24];
  EXPECT_EQ(RaisedCode([&] { conic->GetHFirstDeriv(out); }), kNoSolution);
  EXPECT_EQ(RaisedCode([&] { conic->SetDegree(1); }), kBadValue);
  // The shape factor 0.5 is valid, so only the coordinate of the apex can cause the refusal.
  const QelMathPoint2D withNaN[3] = {{0, 0}, {1, std::nan("")}, {2, 0}};
  EXPECT_EQ(RaisedCode([&] { conic->SetPConicsDefinition(withNaN, 0.5); }), kBadValue);
  EXPECT_EQ(RaisedCode([&] { QelCreateConicsAsNurbsComputation(factory, nullptr, nullptr); }),
            kNullInput);
}

}  // namespace
}  // namespace galvorn
