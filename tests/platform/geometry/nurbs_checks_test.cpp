#include <gmock/gmock.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "support/geometry_fixture.h"
#include "support/random.h"

namespace galvorn {
namespace {

using testing::HasSubstr;
using NurbsChecks = GeometryTest;

constexpr double kLargest = std::numeric_limits<double>::max();
const double kRatio = 1 / std::sqrt(std::numeric_limits<double>::epsilon());

// The rules as they read when each arc and each weight was weighed by itself; the factories must
// accept exactly what these accept.
bool ArcsCarried(const std::vector<double>& knots, int degree, double largestCoordinate) {
  const double largest = std::max(1.0, std::fabs(largestCoordinate));
  const int order = std::max(degree, 1);
  for (std::size_t i = 1; i < knots.size(); ++i) {
    const double width = knots[i] - knots[i - 1];
    if (!std::isfinite(width) || !std::isfinite(largest * std::pow(2.0 * order / width, order))) {
      return false;
    }
  }
  return true;
}

bool WeightsCarried(const std::vector<double>& weights) {
  for (const double weight : weights) {
    if (!(weight > 0 && std::isfinite(weight))) return false;
  }
  const auto [lowest, highest] = std::minmax_element(weights.begin(), weights.end());
  return *highest <= kRatio * *lowest;
}

struct Refusal {
  std::string what, detail;
};

template <class Action>
std::optional<Refusal> RefusalOf(Action action) {
  try {
    action();
  } catch (const QelGeometricObjectsInputError& error) {
    EXPECT_EQ(error.GetId(), 0x20008u);
    return Refusal{error.GetParameter(1), error.GetParameter(2)};
  }
  return std::nullopt;
}

/// The first knot past `start` from which the arc [start, knot] is carried, found double by double
/// from the closed form of the bound.
double FirstCarriedEnd(double start, int degree, double largest) {
  const int order = std::max(degree, 1);
  const double bound = 2.0 * order / std::pow(kLargest / std::max(1.0, largest), 1.0 / order);
  double end = start + bound;
  while (ArcsCarried({start, end}, degree, largest)) end = std::nextafter(end, -kLargest);
  while (!ArcsCarried({start, end}, degree, largest)) end = std::nextafter(end, kLargest);
  return end;
}

struct ArcCase {
  const char* name;
  int degree;
  double largest;  // the largest coordinate of the poles
  std::vector<double> knots;
};

std::vector<ArcCase> ArcCases() {
  std::vector<ArcCase> cases;
  for (const int degree : {1, 2, 3, 5, 9}) {
    for (const double largest : {0.25, 7.0, 3e150, 1e300}) {
      // Arcs that start at 0 have the width of their end, exactly.
      const double end = FirstCarriedEnd(0, degree, largest);
      const double under = std::nextafter(end, 0.0);
      // The other arcs are wider, in proportion where the bound is wide.
      const double a = 1 + 3 * end, b = 2 + 7 * end;
      cases.push_back({"first arc at the bound", degree, largest, {0, end, a, b}});
      cases.push_back({"first arc a double under", degree, largest, {0, under, a, b}});
      cases.push_back({"inner arc at the bound", degree, largest, {-a, 0, end, b}});
      cases.push_back({"inner arc a double under", degree, largest, {-a, 0, under, b}});
      cases.push_back({"two narrow arcs", degree, largest, {-2 * end, 0, end, a}});
      cases.push_back({"two narrow arcs, the second under", degree, largest, {-end, 0, under, a}});
      cases.push_back({"last arc a double under", degree, largest, {-b, -a, 0, under}});
    }
  }
  cases.push_back({"an arc of the least double", 3, 1, {0, 4.9e-324, 1}});
  cases.push_back({"two arcs each below the largest double", 3, 1, {-1e308, 0, 1e308}});
  cases.push_back({"one arc past the largest double", 3, 1, {-1e308, 1e308}});
  cases.push_back(
      {"an arc past the largest double after a narrow one", 2, 1, {-1e308, -1e308 + 1e293, 1e308}});
  cases.push_back({"uneven plain knots", 3, 40, {-2, -1.75, 0.5, 0.51, 3}});
  return cases;
}

/// Small poles but for one coordinate of the middle pole, -largest.
std::vector<QelMathPoint> Poles(int count, double largest) {
  std::vector<QelMathPoint> poles;
  for (int i = 0; i < count; ++i)
    poles.emplace_back(0.01 * i - 0.05, 0.02 * std::sin(i), 0.003 * i);
  poles[count / 2] = QelMathPoint(0.2, -largest, 0.3);
  return poles;
}

double LargestCoordinate(const std::vector<QelMathPoint>& poles) {
  double largest = 0;
  for (const QelMathPoint& pole : poles) {
    largest =
        std::max({largest, std::fabs(pole.GetX()), std::fabs(pole.GetY()), std::fabs(pole.GetZ())});
  }
  return largest;
}

bool AnyWidthPastTheLargestDouble(const std::vector<double>& knots) {
  for (std::size_t i = 1; i < knots.size(); ++i) {
    if (!std::isfinite(knots[i] - knots[i - 1])) return true;
  }
  return false;
}

TEST_F(NurbsChecks, ArcsAreRefusedExactlyWhenOneOfThemOverflows) {
  // Knots near the largest double lie within the infinite length of a model of that scale only.
  const QelGeoFactoryPtr vast(
      VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(1e296)));
  int refused = 0;
  for (const ArcCase& c : ArcCases()) {
    SCOPED_TRACE(testing::Message()
                 << c.name << ", degree " << c.degree << ", poles up to " << c.largest);
    const bool carried = ArcsCarried(c.knots, c.degree, c.largest);
    const double reach = std::max(-c.knots.front(), c.knots.back());
    QelGeoFactory* maker = reach > factory->GetInfiniteLength() ? vast.get() : factory;
    refused += !carried;
    const QelKnotVector knots = QelKnotVector::CreateClamped(c.degree, c.knots, 1);
    const int count = knots.GetNumberOfControlPoints();
    const std::vector<QelMathPoint> poles = Poles(count, c.largest);
    ASSERT_EQ(std::max(1.0, LargestCoordinate(poles)), std::max(1.0, c.largest));
    const std::optional<Refusal> curve =
        RefusalOf([&] { maker->CreateNurbsCurve(knots, false, poles); });
    EXPECT_EQ(curve.has_value(), !carried);

    // The same knots in v of a surface two poles wide in u.
    QelMathGridOfPoints grid(2, count);
    for (int j = 0; j < count; ++j) {
      grid(0, j) = poles[j];
      grid(1, j) = poles[j] + QelMathVector(0, 0, 0.5);
    }
    const QelKnotVector linear = QelKnotVector::CreateClamped(1, std::vector<double>{0, 1}, 1);
    const std::optional<Refusal> surface =
        RefusalOf([&] { maker->CreateNurbsSurface(linear, knots, false, grid); });
    EXPECT_EQ(surface.has_value(), !carried);
    if (!curve) continue;
    EXPECT_EQ(curve->what, "knots");
    EXPECT_THAT(curve->detail,
                HasSubstr(AnyWidthPastTheLargestDouble(c.knots) ? "wider than the largest double"
                                                                : "narrower than"));
  }
  EXPECT_GT(refused, 40);  // the table holds both sides of the bound
}

// Random knots whose arcs straddle the bound, some of them by a few doubles only.
TEST_F(NurbsChecks, RandomArcsNearTheBoundAreJudgedAsEachArcAlone) {
  test::Random random(29);
  int refused = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    const int degree = random.Integer(1, 9);
    const double largest = std::pow(10.0, random.Real(-1, 300));
    const double end = FirstCarriedEnd(0, degree, largest);
    std::vector<double> knots{0};
    for (int arc = random.Integer(1, 6); arc > 0; --arc) {
      double width = end * std::exp2(random.Real(-0.02, 2));
      if (random.Integer(0, 3) == 0) width = end;
      for (int step = random.Integer(-3, 3); step != 0; step -= step > 0 ? 1 : -1) {
        width = std::nextafter(width, step > 0 ? kLargest : 0.0);
      }
      // Whatever the sum rounds to, the reference reads the same knots.
      knots.push_back(knots.back() + width);
    }
    const bool carried = ArcsCarried(knots, degree, largest);
    refused += !carried;
    const bool accepted =
        !RefusalOf([&] { geometry_checks::RequireEvaluableArcs(knots, degree, largest, "knots"); });
    EXPECT_EQ(accepted, carried) << "trial " << trial;
  }
  EXPECT_GT(refused, 400);
  EXPECT_LT(refused, 3600);
}

TEST_F(NurbsChecks, TheNarrowArcTextNamesTheArcAndTheLeastWidth) {
  const QelKnotVector knots = QelKnotVector::CreateClamped(3, std::vector<double>{0, 1e-200, 1}, 1);
  const std::optional<Refusal> refusal =
      RefusalOf([&] { factory->CreateNurbsCurve(knots, false, Poles(5, 10)); });
  ASSERT_TRUE(refusal);
  // (6 / h)^3 10 reaches the largest double at h = 6 / (1.8e307)^(1/3) = 2.3e-102.
  EXPECT_THAT(refusal->detail, HasSubstr("arc 1 from 0 to 9.99"));
  EXPECT_THAT(refusal->detail, HasSubstr("of width 1e-200 is narrower than 2.29e-102"));
  EXPECT_THAT(refusal->detail, HasSubstr("degree 3 carries with poles up to 10"));
}

struct WeightCase {
  const char* name;
  std::vector<double> weights;  // five, one a pole of a clamped cubic of two arcs
};

const WeightCase kWeightCases[] = {
    {"a ratio of exactly 1 / sqrt(epsilon)", {1, 1, kRatio, 1, 1}},
    {"a ratio one double above", {1, 1, std::nextafter(kRatio, 1e300), 1, 1}},
    {"the same, small weights", {0.5e-300, 0.5e-300, 0.5e-300 * kRatio, 0.5e-300, 0.5e-300}},
    {"small weights one double under",
     {1e-300, 1e-300, 1e-300, 1e-300, std::nextafter(1e-300 * kRatio, 0.0)}},
    {"a ratio of 1e8", {1, 1e8, 3, 1, 2}},
    {"uneven moderate weights", {0.7, 2.5, 0.1, 40, 1}},
    {"a zero weight", {1, 0, 1, 1, 1}},
    {"a negative weight", {1, 1, 1, -0.5, 1}},
    {"a NaN weight", {1, std::nan(""), 1, 1, 1}},
    {"an infinite weight", {1, 1, 1, 1, INFINITY}},
    {"the least denormal beside ones", {1, 1, 4.9e-324, 1, 1}},
};

TEST_F(NurbsChecks, WeightsAreRefusedExactlyWhenTheFormerRuleRefusedThem) {
  const QelKnotVector knots = QelKnotVector::CreateClamped(3, std::vector<double>{0, 0.3, 1}, 1);
  const std::vector<QelMathPoint> poles = Poles(5, 4);
  // The weights as one row of a net whose other row is all ones: never a product of factors but
  // for equal weights, so the surface's rule is the ratio of the whole net.
  const QelKnotVector linear = QelKnotVector::CreateClamped(1, std::vector<double>{0, 1}, 1);
  for (const WeightCase& c : kWeightCases) {
    SCOPED_TRACE(c.name);
    const bool carried = WeightsCarried(c.weights);
    const std::optional<Refusal> curve =
        RefusalOf([&] { factory->CreateNurbsCurve(knots, true, poles, c.weights.data()); });
    EXPECT_EQ(curve.has_value(), !carried);
    if (curve) {
      EXPECT_EQ(curve->what, "weight");
    }

    QelMathGridOfPoints grid(2, 5);
    std::vector<double> net(c.weights);
    for (int j = 0; j < 5; ++j) {
      grid(0, j) = poles[j];
      grid(1, j) = poles[j] + QelMathVector(0, 1, 1);
      net.push_back(1);
    }
    std::vector<double> netRule = net;
    const std::optional<Refusal> surface =
        RefusalOf([&] { factory->CreateNurbsSurface(linear, knots, true, grid, net.data()); });
    EXPECT_EQ(surface.has_value(), !WeightsCarried(netRule));
  }
}

TEST_F(NurbsChecks, WeightTextsNameTheRatioOrTheWeightAndTheBound) {
  const QelKnotVector knots = QelKnotVector::CreateClamped(3, std::vector<double>{0, 0.3, 1}, 1);
  const std::vector<QelMathPoint> poles = Poles(5, 4);
  const double ratio[] = {2, 1, 2e8, 1, 1};
  const double zero[] = {1, 1, 1, 0, 1};
  const std::optional<Refusal> byRatio =
      RefusalOf([&] { factory->CreateNurbsCurve(knots, true, poles, ratio); });
  const std::optional<Refusal> byZero =
      RefusalOf([&] { factory->CreateNurbsCurve(knots, true, poles, zero); });
  ASSERT_TRUE(byRatio && byZero);
  EXPECT_THAT(byRatio->detail,
              HasSubstr("ratio 2e+08 of the largest weight 2e+08 to the smallest 1"));
  EXPECT_THAT(byRatio->detail, HasSubstr("1 / sqrt(epsilon) = 6.71e+07"));
  EXPECT_THAT(byZero->detail, HasSubstr("weight 4 of 5 is 0, not finite and positive"));

  // A weight whose pole overflows once summed: the bound is the largest double over the poles
  // read and the pole's largest coordinate, 4 on the middle pole.
  const double even[] = {2e307, 2e307, 2e307, 2e307, 2e307};
  const std::optional<Refusal> byOverflow =
      RefusalOf([&] { factory->CreateNurbsCurve(knots, true, poles, even); });
  ASSERT_TRUE(byOverflow);
  EXPECT_THAT(byOverflow->detail, HasSubstr("weight 2e+307 is above 1.12e+307"));
  EXPECT_THAT(byOverflow->detail, HasSubstr("coordinates up to 4 and summed over 4 poles"));
}

// A net of products w(i, j) = a(i) b(j), as a revolution's, is weighed by its factors.
TEST_F(NurbsChecks, ProductNetsAreWeighedByTheirFactors) {
  const QelKnotVector inU = QelKnotVector::CreateClamped(3, std::vector<double>{0, 0.3, 1}, 1);
  const QelKnotVector inV = QelKnotVector::CreateClamped(5, std::vector<double>{-2, 5}, 1);
  const double circle[] = {1, 0.2, 0.2, 0.2, 0.2, 1};
  QelMathGridOfPoints grid(5, 6);
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 6; ++j) grid(i, j) = QelMathPoint(i + 0.1 * j, j * j * 0.3, 2 - i);
  }
  const auto net = [&](double heavy) {
    const double profile[] = {1.3, 1, heavy, 2, 1.1};
    std::vector<double> weights;
    for (const double a : profile) {
      for (const double b : circle) weights.push_back(a * b);
    }
    return weights;
  };
  const auto refusal = [&](const std::vector<double>& weights) {
    return RefusalOf([&] { factory->CreateNurbsSurface(inU, inV, true, grid, weights.data()); });
  };
  // Factors of 6.7e7 and 5, the whole net 3.4e8: accepted, and it evaluates as its rows do.
  const std::vector<double> product = net(kRatio);
  ASSERT_FALSE(refusal(product));

  std::vector<double> uneven = product;
  uneven[2 * 6 + 3] *= 1 + 1e-9;
  const std::optional<Refusal> notProduct = refusal(uneven);
  ASSERT_TRUE(notProduct);
  EXPECT_EQ(notProduct->what, "weight");
  EXPECT_THAT(notProduct->detail, HasSubstr("not the products of weights along each direction"));

  const std::optional<Refusal> wideFactor = refusal(net(1e8));
  ASSERT_TRUE(wideFactor);
  EXPECT_THAT(wideFactor->detail, HasSubstr("ratio 1e+08 of the weights along u and 5 along v"));

  // The product surface at the bound is a curve in u, with the weights a, through the points of
  // its rows at v, each the rational in v with the weights b.
  const QelNurbsSurface* surface =
      factory->CreateNurbsSurface(inU, inV, true, grid, product.data());
  const double weightsU[] = {1.3, 1, kRatio, 2, 1.1};
  // Both lose the digits of the ratio: some R epsilon times the coordinates, below 10.
  const double bound = 2 * kRatio * std::numeric_limits<double>::epsilon() * 10;
  for (const double v : {-2.0, -0.4, 3.1, 5.0}) {
    std::vector<QelMathPoint> column;
    for (int i = 0; i < 5; ++i) {
      // The point of row i at v: its rational in v with the circle's weights.
      std::vector<QelMathPoint> row;
      for (int j = 0; j < 6; ++j) row.push_back(grid(i, j));
      const QelNurbsCurve* curve = factory->CreateNurbsCurve(inV, true, row, circle);
      column.push_back(curve->EvalPoint(curve->CreateParam(v)));
    }
    // With w(i, j) = a(i) b(j), S(u, v) = sum N_i(u) a(i) B(v) R_i(v) / (A(u) B(v)): the curve of
    // the row points with the weights a.
    const QelNurbsCurve* iso = factory->CreateNurbsCurve(inU, true, column, weightsU);
    for (const double u : {0.0, 0.13, 0.3, 0.71, 1.0}) {
      EXPECT_THAT(surface->EvalPoint(QelSurParam(u, v)),
                  IsNear(iso->EvalPoint(iso->CreateParam(u)), bound))
          << u << ", " << v;
    }
  }
}

TEST_F(NurbsChecks, KnotsOutOfOrderNameTheFirstValue) {
  const double knots[] = {0, 0.5, 0.5, 1};
  const double withNaN[] = {0, 0.5, std::nan(""), 1};
  const std::optional<Refusal> repeated =
      RefusalOf([&] { geometry_checks::RequireIncreasing(knots, "knots"); });
  const std::optional<Refusal> notANumber =
      RefusalOf([&] { geometry_checks::RequireIncreasing(withNaN, "knots"); });
  ASSERT_TRUE(repeated && notANumber);
  EXPECT_EQ(repeated->detail, "value 3 of 4, 0.5, is not above the one before, 0.5");
  EXPECT_EQ(notANumber->detail, "value 3 of 4 is nan, not finite");
  const double infinite[] = {-INFINITY, 0, 1};
  EXPECT_TRUE(RefusalOf([&] { geometry_checks::RequireIncreasing(infinite, "knots"); }));
  const double increasing[] = {-1e308, 0, 1e-300, 1e308};
  EXPECT_FALSE(RefusalOf([&] { geometry_checks::RequireIncreasing(increasing, "knots"); }));
}

// A knot is a parameter, and a parameter a length: past the infinite length of the model its
// rounding outgrows every parametric tolerance. A first knot at -3e262 evaluated its whole first
// arc as one point.
TEST_F(NurbsChecks, KnotsPastTheInfiniteLengthOfTheModelAreRefused) {
  const struct {
    double scale, first;
    bool refused;
  } cases[] = {{1, -3e262, true},
               {1, -1e12, false},
               {1, std::nextafter(-1e12, -2e12), true},
               {1e-3, -2e9, true},
               {1e3, -9e14, false}};
  const std::vector<double> rest = {0.7, 1.9, 4.25};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "first knot " << c.first << " at scale " << c.scale);
    const QelGeoFactoryPtr model(
        VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(c.scale)));
    std::vector<double> values = {c.first};
    values.insert(values.end(), rest.begin(), rest.end());
    const QelKnotVector knots = QelKnotVector::CreateClamped(3, values, 1);
    const std::vector<QelMathPoint> poles = Poles(knots.GetNumberOfControlPoints(), 5);
    const std::optional<Refusal> curve =
        RefusalOf([&] { model->CreateNurbsCurve(knots, false, poles); });
    ASSERT_EQ(curve.has_value(), c.refused);
    if (curve) {
      EXPECT_THAT(curve->detail, HasSubstr("past the infinite length"));
    }

    std::vector<double> uv;
    for (const QelMathPoint& pole : poles) uv.insert(uv.end(), {pole.GetX(), pole.GetZ()});
    const QelSurface* plane = model->CreatePlane(QelMathPlane(QelMathO, {1, 0, 0}, {0, 1, 0}));
    EXPECT_EQ(RefusalOf([&] {
                model->CreatePNurbs(knots, false, uv.data(), nullptr, plane);
              }).has_value(),
              c.refused);
    QelMathGridOfPoints grid(2, knots.GetNumberOfControlPoints());
    for (int j = 0; j < grid.GetNumberOfColumns(); ++j) {
      grid(0, j) = poles[j];
      grid(1, j) = poles[j] + QelMathVector(0, 0, 0.5);
    }
    const QelKnotVector linear = QelKnotVector::CreateClamped(1, std::vector<double>{0, 1}, 1);
    EXPECT_EQ(RefusalOf([&] { model->CreateNurbsSurface(linear, knots, false, grid); }).has_value(),
              c.refused);
  }
}

// The limits of a spline lie in the range of its knots, unless they wrap: beyond it the curve
// only goes on along its end arcs, and whoever takes the limits for the knots runs off it.
TEST_F(NurbsChecks, LimitsOfASplineAreDefinedWithinItsKnots) {
  const QelKnotVector knots =
      QelKnotVector::CreateClamped(3, std::vector<double>{-2.5, 0.7, 4.25}, 1);
  QelNurbsCurve* curve = factory->CreateNurbsCurve(knots, false, Poles(5, 5));
  QelMathGridOfPoints grid(2, 5);
  for (int j = 0; j < 5; ++j) {
    grid(0, j) = QelMathPoint(j, 0.3 * j * j, 1);
    grid(1, j) = QelMathPoint(j, 0.3 * j * j, 3);
  }
  const QelKnotVector linear = QelKnotVector::CreateClamped(1, std::vector<double>{0, 1}, 1);
  QelNurbsSurface* surface = factory->CreateNurbsSurface(linear, knots, false, grid);
  const struct {
    double low, high;
    bool refused;
  } cases[] = {{-2.5, 4.25, false},
               {-1, 3, false},
               {-2.5, 4.3, true},
               {-3, 4.25, true},
               {-2.5, std::nextafter(4.25, 5.0), false},  // a rounding apart
               {-2.5, 4.25 + 1e-12, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "maximal limits " << c.low << " to " << c.high);
    EXPECT_EQ(RefusalOf([&] {
                curve->DefineLimits({-1, 1}, {c.low, c.high});
              }).has_value(),
              c.refused);
    EXPECT_EQ(RefusalOf([&] {
                surface->DefineLimits({0.2, -1, 0.8, 1}, {0, c.low, 1, c.high});
              }).has_value(),
              c.refused);
  }
  EXPECT_EQ(curve->GetMaxLimits().GetHighValue(), std::nextafter(4.25, 5.0));  // the last kept

  // A periodic vector wraps: its window of one period may start anywhere.
  const double values[] = {-1, 0.2, 1.9, 3, 4.7, 6};
  const int multiplicities[] = {1, 1, 1, 1, 1, 1};
  const std::vector<QelMathPoint> ring = {
      {30, 2, 5}, {14, 21, 9}, {-9, 13, 2}, {-7, -12, 8}, {17, -18, 3}};
  QelNurbsCurve* closed =
      factory->CreateNurbsCurve(QelKnotVector(3, 1, 6, values, multiplicities), false, ring);
  EXPECT_FALSE(RefusalOf([&] { closed->DefineLimits({2, 8}, {2, 9}); }));
}

}  // namespace
}  // namespace galvorn
