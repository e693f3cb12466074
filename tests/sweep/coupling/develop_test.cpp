/*
 * Checks the pairing of points on two guides that makes the surface ruled between them
 * developable, from its parts up to the whole coupling. Closed forms and finite differences check
 * the criterion function, and other tests drive the swarm finder, the grid finder and the barrier
 * function on their own. The coupling tests build chains, create a coupling, set its orientation
 * or options, run the mapping, then read the imposed points back as points in space. Orientation
 * and options come before the run that produces those points, and Remove releases the coupling
 * afterwards.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/sweep/coupling/coupling_factories.h"
#include "sweep/coupling/barrier_method.h"
#include "sweep/coupling/coupling_fixture.h"
#include "sweep/coupling/function_develop.h"
#include "sweep/coupling/mapping_develop.h"
#include "sweep/coupling/path_finder_grid.h"
#include "sweep/coupling/path_finder_pso.h"

namespace galvorn {
namespace {

constexpr double kPi = std::numbers::pi;

class DevelopTest : public CouplingTest {
 protected:
  // A chain of one arc in a plane parallel to xy, between two angles in radians. Equal radii give
  // a true circle, on which length is radius times angle; the end condition test relies on that
  // for its expected domains.
  QelChainRef Arc(double a, double b, const QelMathPoint& centre, double from, double to) {
    const QelMathPlane plane(centre, QelMathVector(1, 0, 0), QelMathVector(0, 1, 0));
    // The cast gives both branches of the conditional one pointer type.
    QelCurve* curve = a == b ? static_cast<QelCurve*>(factory->CreateCircle(a, plane, from, to))
                             : factory->CreateEllipse(a, b, plane, from, to);
    QelChainRef chain = QelChainRef::Adopt(CreateCompositeCurve(1, &curve));
    chain->SetSoftwareConfiguration(config);
    return chain;
  }

  // The caller releases the result with Remove, and keeps both chain references alive while using
  // it, since only bare pointers are passed on.
  QelFrFCoupling* Develop(QelChainRef& first, QelChainRef& second) {
    QelFrFObject owner = Owner();
    QelFrFCompositeCurve* chains[2] = {first.Get(), second.Get()};
    return CreateDevelopCoupling(owner, 2, chains, nullptr);
  }

  /// The angle between the tangents of the guides at imposed point k.
  static double TangentAngle(QelFrFCoupling& coupling, int k) {
    QelFrFCCvParam* point = coupling.GetImposedPoint(k);
    QelMathVector tangents[2];
    for (int i = 0; i < 2; ++i)
      tangents[i] = coupling.GetGuide(i)->EvalFirstDerivative(point[i]).Normalized();
    // The absolute value ignores which way each guide runs, so opposite tangents also count as
    // parallel. The cap at 1 matters because rounding can push the product just above it; acos
    // would then give NaN, which std::max(worst, NaN) in the caller drops without a failure.
    return std::acos(std::min(1.0, std::abs(tangents[0].Dot(tangents[1]))));
  }
};

TEST_F(DevelopTest, CriterionInClosedForm) {
  QelChainRef one = Polyline({{7, 3, -4}, {107, 3, -4}});
  QelChainRef two = Polyline({{37, -17, 6}, {37, 63, 6}});
  QelFrFCompositeCurve* chains[2] = {one.Get(), two.Get()};
  QelFunctionDevelop f(config, factory->GetTolerance(), 2, chains, nullptr, nullptr);
  // Lengths along the lines: 12 from (7, 3, -4) reaches (19, 3, -4), and 45 from (37, -17, 6)
  // reaches (37, 28, 6), whose difference is the D used below.
  const double x[2] = {12, 45};
  struct Case {
    int mode;
    double value;
  };
  // D = (18, 25, 10), T1 = x, T2 = y: g = (y x x) . D = -10 and |D|^2 = 1049.
  for (const Case& c : {Case{0, -10}, Case{1, -10.0 / 1049}, Case{3, 1049}}) {
    f.SetMode(c.mode);
    double value = 0;
    f.Eval(x, 1, &value);
    EXPECT_NEAR(value, c.value, 1e-12 * std::abs(c.value)) << c.mode;
  }
  // Mode 2 is the difference of the sines of the angles between D and each tangent: 1049 - 18^2 =
  // 725 for T1 and 1049 - 25^2 = 424 for T2.
  f.SetMode(2);
  double across = 0;
  f.Eval(x, 1, &across);
  EXPECT_NEAR(across, std::sqrt(725.0 / 1049) - std::sqrt(424.0 / 1049), 1e-12);
  f.SetMode(1);
  double value1 = 0, gradient1[2];
  // The 3 asks for the gradient as well as the value. Here g stays at -10, so only |D|^2 varies:
  // its derivatives are -2 * 18 = -36 and 2 * 25 = 50, and the derivative of -10 / |D|^2 is 10 /
  // |D|^4 times those, which gives -360 and 500 over 1049^2.
  f.Eval(x, 3, &value1, gradient1);
  EXPECT_NEAR(gradient1[0], -360.0 / (1049.0 * 1049), 1e-15);
  EXPECT_NEAR(gradient1[1], 500.0 / (1049.0 * 1049), 1e-15);
  // Two guides that meet: no NaN.
  QelChainRef three = Polyline({{7, 3, -4}, {7, 83, -4}});
  QelFrFCompositeCurve* meeting[2] = {one.Get(), three.Get()};
  QelFunctionDevelop g(config, factory->GetTolerance(), 2, meeting, nullptr, nullptr);
  const double origin[2] = {0, 0};
  // Both guides start at (7, 3, -4), so D is zero and the quotient by |D|^2 would be 0/0. The
  // results start at 1 so that the zeros expected below can only have been written by Eval.
  double value = 1, gradient[2] = {1, 1};
  g.Eval(origin, 3, &value, gradient);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(gradient[0], 0);
  EXPECT_EQ(gradient[1], 0);
}

TEST_F(DevelopTest, RelaxationMakesRulingsDevelopable) {
  // Parallel planes: a ruling is developable exactly where the two tangents are parallel.
  QelChainRef circle = Arc(50, 50, {10, -20, 3}, 0, kPi / 2);
  QelChainRef ellipse = Arc(55, 45, {10, -20, 43}, 0, kPi / 2);
  QelFrFCoupling* coupling = Develop(circle, ellipse);
  ASSERT_NE(coupling, nullptr);
  coupling->ComputeMapping();
  const int count = coupling->GetNbImposedPoints();
  // The 40 even stations of the mapping without its two ends, which are not imposed points.
  EXPECT_EQ(count, 38);
  double worst = 0;
  for (int k = 0; k < count; ++k) worst = std::max(worst, TangentAngle(*coupling, k));
  EXPECT_LT(worst, 1e-5);
  Remove(coupling);
}

TEST_F(DevelopTest, ParallelLinesKeepTheTrivialMapping) {
  QelChainRef a = Polyline({{0, 0, 0}, {100, 0, 0}});
  QelChainRef b = Polyline({{0, 20, 5}, {100, 20, 5}});
  QelFrFCoupling* coupling = Develop(a, b);
  coupling->ComputeMapping();
  ASSERT_EQ(coupling->GetNbImposedPoints(), 38);
  int n = 0;
  double* params = nullptr;
  // The array is allocated by the call and freed here with delete[].
  coupling->GetImposedParams(n, params);
  // Stations k / 39 for k = 1 to 38, so the first parameter is 1/39 and the last 38/39. Parallel
  // lines are developable under any pairing, so the relaxation has no reason to move the even
  // start.
  for (int k = 0; k < n; ++k) EXPECT_NEAR(params[k], (k + 1) / 39.0, 1e-9);
  delete[] params;
  Remove(coupling);
}

TEST_F(DevelopTest, CreatorWantsTwoGuides) {
  QelChainRef a = Polyline({{0, 0, 0}, {100, 0, 0}});
  QelFrFObject owner = Owner();
  // Three entries, so that the refused count of 3 still describes a valid array.
  QelFrFCompositeCurve* chains[3] = {a.Get(), a.Get(), a.Get()};
  QelReportCounter reports;
  EXPECT_EQ(CreateDevelopCoupling(owner, 3, chains, nullptr), nullptr);
  EXPECT_EQ(CreateDevelopCoupling(owner, 1, chains, nullptr), nullptr);
  EXPECT_EQ(reports.GetCount(QelReportKind::kNull), 2);
}

TEST_F(DevelopTest, SwarmPathOnParallelLinesFacesItsPoints) {
  QelChainRef a = Polyline({{4, 9, -1}, {104, 9, -1}});
  QelChainRef b = Polyline({{4, 19, -1}, {104, 19, -1}});
  QelFrFCompositeCurve* chains[2] = {a.Get(), b.Get()};
  QelFunctionDevelop f(config, factory->GetTolerance(), 2, chains, nullptr, nullptr);
  // The tangents are parallel, so the triple product of modes 0 and 1 vanishes for any pair of
  // points and could not rank paths. Mode 3, the squared distance, is least where the points face
  // each other.
  f.SetMode(3);
  std::unique_ptr<QelPathFinderPSO_XY> finder(QelCreatePathFinderPSO_XY(&f, 2, 5));
  ASSERT_EQ(finder->GetNumberOfPoints(), 33);
  double* lower = nullptr;
  double* upper = nullptr;
  finder->GetBounds(lower, upper);
  EXPECT_NEAR(lower[0], 0.01, 1e-15);
  EXPECT_NEAR(upper[1], 0.92875, 1e-15);
  EXPECT_NEAR(lower[30], 0.4062109375, 1e-15);
  // All variables at 0.5: the diagonal, evenly spaced.
  std::vector<double> half(31, 0.5), U(33), V(33);
  finder->BuildPath(half.data(), U.data(), V.data());
  for (int k = 0; k < 33; ++k) {
    EXPECT_NEAR(U[k], k / 32.0, 1e-15);
    EXPECT_NEAR(V[k], k / 32.0, 1e-15);
  }
  finder->Run();
  std::vector<double> path(66);
  std::vector<double*> rows(33);
  // Each row points into the flat array, so path[2k] is the place on the first guide and path[2k +
  // 1] the place on the second, both as fractions of the length 100.
  for (int k = 0; k < 33; ++k) rows[k] = &path[2 * k];
  finder->GetPath(rows.data());
  double objective = 0;
  for (int k = 0; k < 33; ++k) {
    if (k > 0) {
      EXPECT_GT(path[2 * k], path[2 * k - 2]);
      EXPECT_GT(path[2 * k + 1], path[2 * k - 1]);
    }
    EXPECT_LT(std::abs(path[2 * k] - path[2 * k + 1]) * 100, 2.0);
    const double x[2] = {path[2 * k] * 100, path[2 * k + 1] * 100};
    objective += f.Eval(x) * f.Eval(x);
  }
  // Facing points at distance 10 everywhere: 33 x 100^2.
  EXPECT_LT(objective, 1.01 * 330000);
}

/// A cost of closed form on [0, 100]^2.
class ClosedCost : public QelMathFunctionRN {
 public:
  explicit ClosedCost(int kind) : QelMathFunctionRN(2), _Kind(kind) {}
  double Eval(const double* x) const override {
    switch (_Kind) {
      // The zeros are y = x^2 / 100, which rises from corner to corner, for example through (50,
      // 25), so a monotone path can follow them.
      case 0:
        return x[1] - x[0] * x[0] / 100;
      // The zeros run down from (0, 100) to (100, 0), so no rising path from (0, 0) to (100, 100)
      // can stay on them.
      case 1:
        return x[0] + x[1] - 100;
      default:
        return x[1] - x[0];
    }
  }

 private:
  int _Kind;
};

TEST_F(DevelopTest, GridPathFollowsTheZerosOfItsCost) {
  struct Case {
    int kind;
    bool diagonal;
    const char* verdict;
  };
  // Kinds 1 and 2 both end on the diagonal, one as the fallback and the other as a converged
  // answer. The path cannot tell them apart, so the verdict in the trace is checked too.
  const char* converged = "Le meilleur mapping converge est le 0";
  const char* none = "Aucun mapping n'a convergé, on renvoie la diagonale !";
  for (const Case& c : {Case{0, false, converged}, Case{1, true, none}, Case{2, true, converged}}) {
    SCOPED_TRACE(c.kind);
    ClosedCost cost(c.kind);
    // Made before the run and once per case, so the text searched belongs to this case alone.
    QelTraceCapture trace;
    QelPathFinderXY finder(factory, config, &cost);
    const QelMathInterval box[2] = {{0, 100}, {0, 100}};
    finder.SetDomain(new QelMathIntervalND(2, box));
    finder.Run();
    EXPECT_NE(trace.GetText().find(c.verdict), std::string::npos);
    // Both ends are included here, unlike the coupling's imposed points, so station k of the
    // diagonal is 100k / 39.
    ASSERT_EQ(finder.GetNumberOfPoints(), 40);
    std::vector<double> path(80);
    std::vector<double*> rows(40);
    for (int k = 0; k < 40; ++k) rows[k] = &path[2 * k];
    finder.GetResult(rows.data());
    EXPECT_NEAR(path[0], 0, 1e-9);
    EXPECT_NEAR(path[79], 100, 1e-9);
    for (int k = 0; k < 40; ++k) {
      if (c.diagonal) {
        EXPECT_NEAR(path[2 * k], 100.0 * k / 39, 1e-9);
        EXPECT_NEAR(path[2 * k + 1], 100.0 * k / 39, 1e-9);
      } else {
        EXPECT_LE(std::abs(path[2 * k + 1] - path[2 * k] * path[2 * k] / 100), 1e-6);
        if (k > 0) {
          EXPECT_GT(path[2 * k], path[2 * k - 2]);
        }
      }
    }
  }
}

TEST(BarrierFunction, BarrierAndMonotonyByHand) {
  // Two guides and three inner points; the null arguments are enough because the calls below need
  // only the points.
  QelBarrierFunctionMethod barrier(nullptr, nullptr, 2, 3);
  barrier.SetStartPoint(0, 0);
  barrier.SetEndPoint(10, 10);
  const double delta = 1.0 / 103;
  const double x[6] = {1, 2, 4, 5, 7, 9};
  // The inner points are (1, 2), (4, 5) and (7, 9). The steps from the start, 1 and 2, and to the
  // end, 3 and 1, are widened by delta; the steps between inner points, 3, 3, 3 and 4, are not.
  const double expected = -std::log(1 + delta) - std::log(2 + delta) - std::log(3 + delta) -
                          std::log(1 + delta) - std::log(3) - std::log(3) - std::log(3) -
                          std::log(4);
  EXPECT_NEAR(barrier.BarrierValue(x), expected, 1e-12);
  EXPECT_TRUE(barrier.IsMonotone(x));
  // The first guide advances by only delta between the first two inner points: still positive, but
  // too small to count as monotone.
  const double touching[6] = {1, 2, 1 + delta, 5, 7, 9};
  EXPECT_FALSE(barrier.IsMonotone(touching));
  QelReportCounter reports;
  EXPECT_EQ(barrier.Duplicate(), nullptr);
  EXPECT_EQ(reports.GetCount(QelReportKind::kNull), 1);
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

TEST_F(DevelopTest, EndConditionsTrimToDevelopableEnds) {
  const double degree = kPi / 180;
  QelChainRef low = Arc(50, 50, {10, -20, 3}, 0, kPi / 2);
  QelChainRef high = Arc(50, 50, {10, -20, 43}, -10 * degree, 100 * degree);
  QelFrFCoupling* coupling = Develop(low, high);
  auto* develop = dynamic_cast<QelMappingDevelop*>(coupling);
  ASSERT_NE(develop, nullptr);
  // The answer 2 is a refusal and 1 an acceptance.
  EXPECT_EQ(coupling->SetMappingOptions(3, nullptr, nullptr), 2);  // refused, nothing changes
  const int kinds[2] = {2, 2}, held[2] = {0, 0};
  EXPECT_EQ(coupling->SetMappingOptions(1, kinds, held), 1);
  // The high arc starts 10 degrees before the low one and ends 10 degrees after it. Lengths count
  // from its own start, so the part facing the low arc runs from 10 to 100 degrees of arc at
  // radius 50, about 8.73 to 87.27.
  EXPECT_NEAR(develop->GetMappingDomain(1).GetStart(), 50 * 10 * degree, 1e-9);
  EXPECT_NEAR(develop->GetMappingDomain(1).GetEnd(), 50 * 100 * degree, 1e-9);
  coupling->ComputeMapping();
  EXPECT_EQ(develop->GetChosenSolution(), 0);  // the trivial mapping
  for (int k = 0; k < coupling->GetNbImposedPoints(); ++k) {
    QelFrFCCvParam* point = coupling->GetImposedPoint(k);
    const QelMathVector a = coupling->GetGuide(0)->EvalPoint(point[0]) - QelMathPoint(10, -20, 3);
    const QelMathVector b = coupling->GetGuide(1)->EvalPoint(point[1]) - QelMathPoint(10, -20, 43);
    // Circles of equal radius on one axis have parallel tangents at equal angles about it.
    EXPECT_NEAR(std::atan2(a.GetY(), a.GetX()), std::atan2(b.GetY(), b.GetX()), 1e-9);
  }
  // After a computed mapping there are no points to apply again.
  QelReportCounter reports;
  coupling->SetMappingOptions(1, kinds, held);
  EXPECT_EQ(reports.GetCount(QelReportKind::kNull), 1);
  Remove(coupling);

  // The far-end zero lies 1.004 along guide 1, within 0.01 of the number 1 but far from the end
  // of guide 1's domain: the domain is trimmed all the same.
  QelChainRef shifted = Arc(50, 50, {10, -20, 43}, -80 * degree, 0.02008);
  coupling = Develop(low, shifted);
  develop = dynamic_cast<QelMappingDevelop*>(coupling);
  coupling->SetMappingOptions(1, kinds, held);
  // The trimmed guide is now the low arc, whose full length is about 78.5: only its part from
  // angle 0 to 0.02008 faces the other, a length of 50 * 0.02008 = 1.004.
  EXPECT_NEAR(develop->GetMappingDomain(0).GetStart(), 0, 1e-9);
  EXPECT_NEAR(develop->GetMappingDomain(0).GetEnd(), 50 * 0.02008, 1e-6);
  Remove(coupling);
}

TEST_F(DevelopTest, SwarmModeImposesItsPath) {
  // The second guide also as a chain that runs from (104, 19, -1), with
  // the coupling orientation -1: the swarm searches the guides as they run, so its path is
  // mirrored back and the points still face each other.
  QelChainRef a = Polyline({{4, 9, -1}, {104, 9, -1}});
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed);
    QelChainRef b = reversed ? ReversedLine({4, 19, -1}, {104, 19, -1})
                             : Polyline({{4, 19, -1}, {104, 19, -1}});
    QelFrFCoupling* coupling = Develop(a, b);
    if (reversed) coupling->SetGuideOrientation(1, -1);
    const int none[2] = {0, 0};
    EXPECT_EQ(coupling->SetMappingOptions(2, none, none), 1);
    coupling->ComputeMapping();
    // The swarm's 33 points without the two ends.
    ASSERT_EQ(coupling->GetNbImposedPoints(), 31);
    for (int k = 0; k < 31; ++k) {
      QelFrFCCvParam* point = coupling->GetImposedPoint(k);
      const QelMathPoint p = coupling->GetGuide(0)->EvalPoint(point[0]);
      const QelMathPoint q = coupling->GetGuide(1)->EvalPoint(point[1]);
      // Both lines run along x, so the difference in x is the whole misalignment.
      EXPECT_LT(std::abs(p.GetX() - q.GetX()), 2.0) << k;
    }
    Remove(coupling);
  }
}

TEST_F(DevelopTest, AReversedGuideMirrorsTheGridPath) {
  // The grid path finder searches the guides as they run; a reversed guide gets its path
  // mirrored back, so the pairs of points are those of the unreversed problem, up to the
  // barrier minimiser's stopping tolerance (computed: 1.2e-4 apart on guides of about 80).
  QelChainRef circle = Arc(50, 50, {10, -20, 3}, 0, kPi / 2);
  QelChainRef ellipse = Arc(55, 45, {10, -20, 43}, 0, kPi / 2);
  auto* direct = static_cast<QelMappingDevelop*>(Develop(circle, ellipse));
  direct->RunGridPathFinder();

  // The same curve serves both couplings, so their points can be compared directly in space.
  QelCurve* curve = ellipse->GetCurve(0);
  QelChainRef reversed = QelChainRef::Adopt(CreateCompositeCurve(1, &curve));
  reversed->SetOrientation(0, -1);
  reversed->SetSoftwareConfiguration(config);
  auto* mirrored = static_cast<QelMappingDevelop*>(Develop(circle, reversed));
  // Set before the run, because the path is searched and mirrored back according to it.
  mirrored->SetGuideOrientation(1, -1);
  mirrored->RunGridPathFinder();
  // Without this, two empty results would agree and the loop would check nothing.
  ASSERT_GT(direct->GetNbImposedPoints(), 0);
  ASSERT_EQ(mirrored->GetNbImposedPoints(), direct->GetNbImposedPoints());
  for (int k = 0; k < direct->GetNbImposedPoints(); ++k)
    for (int i = 0; i < 2; ++i)
      EXPECT_THAT(mirrored->GetGuide(i)->EvalPoint(mirrored->GetImposedPoint(k)[i]),
                  IsNear(direct->GetGuide(i)->EvalPoint(direct->GetImposedPoint(k)[i]), 1e-3))
          << k;
  Remove(direct);
  Remove(mirrored);
}

TEST_F(DevelopTest, AReversedGuideMirrorsTheRelaxation) {
  QelChainRef circle = Arc(50, 50, {10, -20, 3}, 0, kPi / 2);
  QelChainRef ellipse = Arc(55, 45, {10, -20, 43}, 0, kPi / 2);
  QelFrFCoupling* direct = Develop(circle, ellipse);
  direct->ComputeMapping();

  QelCurve* curve = ellipse->GetCurve(0);
  QelChainRef reversed = QelChainRef::Adopt(CreateCompositeCurve(1, &curve));
  reversed->SetOrientation(0, -1);
  reversed->SetSoftwareConfiguration(config);
  QelFrFCoupling* mirrored = Develop(circle, reversed);
  mirrored->SetGuideOrientation(1, -1);
  mirrored->ComputeMapping();
  ASSERT_EQ(mirrored->GetNbImposedPoints(), direct->GetNbImposedPoints());
  for (int k = 0; k < direct->GetNbImposedPoints(); ++k)
    for (int i = 0; i < 2; ++i)
      EXPECT_THAT(mirrored->GetGuide(i)->EvalPoint(mirrored->GetImposedPoint(k)[i]),
                  IsNear(direct->GetGuide(i)->EvalPoint(direct->GetImposedPoint(k)[i]), 1e-6));
  Remove(direct);
  Remove(mirrored);
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

TEST_F(DevelopTest, CriterionGradientsMatchDifferencesAndMirror) {
  QelChainRef circle = Arc(50, 50, {10, -20, 3}, 0, kPi / 2);
  QelChainRef ellipse = Arc(55, 45, {10, -20, 43}, 0, kPi / 2);
  QelFrFCompositeCurve* chains[2] = {circle.Get(), ellipse.Get()};
  QelFunctionDevelop f(config, factory->GetTolerance(), 2, chains, nullptr, nullptr);
  for (int mode : {0, 1}) {
    f.SetMode(mode);
    // Lengths well inside both guides, so the shifted points below stay on them.
    const std::array<double, 2> points[2] = {{20, 35}, {61, 12}};
    for (const std::array<double, 2>& point : points) {
      const double* x = point.data();
      double value = 0, gradient[2];
      f.Eval(x, 3, &value, gradient);
      for (int i = 0; i < 2; ++i) {
        double plus[2] = {x[0], x[1]}, minus[2] = {x[0], x[1]};
        plus[i] += 1e-4;
        minus[i] -= 1e-4;
        // A central difference: its error falls with the square of the step, which allows a bound
        // of 1e-7, relative once the slope exceeds 1.
        const double difference = (f.Eval(plus) - f.Eval(minus)) / 2e-4;
        EXPECT_NEAR(gradient[i], difference, 1e-7 * std::max(1.0, std::abs(difference)))
            << "mode " << mode << ", variable " << i;
      }
    }
  }
  // The ellipse entered against itself and read with orientation -1: the abscissa s is taken
  // from the far end of the reversed chain, which is the point at s of the ellipse, with the same
  // tangent, so the criterion does not change.
  QelCurve* curve = ellipse->GetCurve(0);
  QelChainRef reversed = QelChainRef::Adopt(CreateCompositeCurve(1, &curve));
  reversed->SetOrientation(0, -1);
  QelFrFCompositeCurve* mirrored[2] = {circle.Get(), reversed.Get()};
  const int orientations[2] = {1, -1};
  QelFunctionDevelop g(config, factory->GetTolerance(), 2, mirrored, nullptr, orientations);
  // g keeps the mode it was built with, so the match below also requires that mode to be 1.
  f.SetMode(1);
  const double x[2] = {20, 35};
  EXPECT_NEAR(g.Eval(x), f.Eval(x), 1e-12);
}

}  // namespace
}  // namespace galvorn
