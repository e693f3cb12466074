#include "galvorn/surface/editing/curve_skinning.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <string>
#include <vector>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "support/curves.h"
#include "support/geometry_fixture.h"
#include "support/sanitiser_allowance.h"

namespace galvorn {
namespace {

class CurveSkinningTest : public GeometryTest {
 protected:
  // Four cubics on [2, 9] with 4 to 7 poles, so on different knots; the third is rational.
  void SetUp() override {
    for (int j = 0; j < 4; ++j) {
      std::vector<QelMathPoint> poles;
      std::vector<double> weights;
      for (int i = 0; i < 4 + j; ++i) {
        const double x = 60.0 * i / (3 + j);
        poles.emplace_back(100 + x, 20.0 * j + 3 * std::sin(0.7 * i), 5 * std::cos(0.4 * i + j));
        weights.push_back(j == 2 ? 1 + 0.3 * (i % 2) : 1.0);
      }
      curves.push_back(MakeNurbs(factory, 3, poles, j == 2 ? weights : std::vector<double>{}));
    }
    pointers.assign(curves.begin(), curves.end());
  }

  std::vector<QelNurbsCurve*> curves;
  std::vector<const QelNurbsCurve*> pointers;
};

TEST_F(CurveSkinningTest, CurvesAreIsoCurvesAtTheGrevilleAbscissae) {
  const double knots[] = {0, 0.35, 1};
  const int multiplicities[] = {3, 1, 3};
  QelKnotVector across(2, 0, 3, knots, multiplicities);
  const int count = 4;
  ObjectCountCheck objects(factory, 1);  // the result, which the caller owns
  QelInterpolCrvToNurbsSur* skinning =
      CreateInterpolCrvToNurbsSur(factory, pointers.data(), count, &across, QelSkillAdvanced);
  EXPECT_EQ(skinning->GetResult(), nullptr);
  skinning->Run();
  QelNurbsSurface* surface = skinning->GetResult();
  ASSERT_NE(surface, nullptr);
  Remove(skinning);
  EXPECT_EQ(skinning, nullptr);

  const double greville[] = {0, 0.175, 0.675, 1};
  for (int j = 0; j < 4; ++j) {
    for (int k = 0; k < 50; ++k) {
      const double t = 2 + 7.0 * k / 49;
      EXPECT_THAT(surface->EvalPoint(QelSurParam(greville[j], t)),
                  IsNear(curves[j]->EvalPoint(QelCrvParam(t)), 1e-10))
          << "curve " << j << " at " << t;
    }
  }
}

// The parameter across at which the iso curve of v passes nearest to the point: bisection on the
// sign of (S(u) - P) . dS/du, bracketed on a dense sampling.
double NearestAcross(const QelSurface* surface, const QelMathPoint& point, double v) {
  const double first = surface->GetLimits().GetULow();
  const double length = surface->GetLimits().GetUHigh() - first;
  const double h = 1e-6 * length;
  auto slope = [&](double u) {
    const QelMathVector tangent =
        surface->EvalPoint(QelSurParam(u + h, v)) - surface->EvalPoint(QelSurParam(u - h, v));
    return (surface->EvalPoint(QelSurParam(u, v)) - point).Dot(tangent);
  };
  double best = 0;
  double bestDistance = 1e300;
  for (int i = 0; i <= 400; ++i) {
    const double u = first + length * i / 400.0;
    const double distance = (surface->EvalPoint(QelSurParam(u, v)) - point).Norm();
    if (distance < bestDistance) bestDistance = distance, best = u;
  }
  double low = std::max(first, best - length / 400);
  double high = std::min(first + length, best + length / 400);
  if (slope(low) > 0 || slope(high) < 0) return best;  // at an end of the range
  for (int i = 0; i < 80; ++i) {
    const double middle = 0.5 * (low + high);
    (slope(middle) < 0 ? low : high) = middle;
  }
  return 0.5 * (low + high);
}

TEST_F(CurveSkinningTest, NullKnotVectorPassesThroughEveryCurve) {
  QelInterpolCrvToNurbsSur* skinning =
      CreateInterpolCrvToNurbsSur(factory, pointers.data(), 4, nullptr);
  QelNurbsSurface* surface = skinning->GetResult();
  ASSERT_NE(surface, nullptr);
  // Chord lengths run across the curves from 0.
  EXPECT_NEAR(surface->GetLimits().GetULow(), 0.0, 1e-12);
  for (int j = 0; j < 4; ++j) {
    for (int k = 0; k < 12; ++k) {
      const double t = 2 + 7.0 * k / 11;
      const QelMathPoint point = curves[j]->EvalPoint(QelCrvParam(t));
      const double u = NearestAcross(surface, point, t);
      EXPECT_THAT(surface->EvalPoint(QelSurParam(u, t)), IsNear(point, 1e-10))
          << "curve " << j << " at " << t;
    }
  }
  Remove(skinning);
}

TEST_F(CurveSkinningTest, SetCurvesSkinsTheNewCurves) {
  QelInterpolCrvToNurbsSur* skinning =
      CreateInterpolCrvToNurbsSur(factory, pointers.data(), 4, nullptr);
  QelNurbsSurface* first = skinning->GetResult();
  const double knots[] = {0, 1};
  const int multiplicities[] = {2, 2};
  QelKnotVector linear(1, 0, 2, knots, multiplicities);
  const QelNurbsCurve* ends[] = {curves[0], curves[3]};
  skinning->SetCurves(ends, 2, &linear);
  skinning->Run();
  QelNurbsSurface* second = skinning->GetResult();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  for (double t : {2.0, 4.3, 9.0}) {
    const QelMathPoint middle =
        curves[0]->EvalPoint(QelCrvParam(t)) * 0.5 + curves[3]->EvalPoint(QelCrvParam(t)) * 0.5;
    EXPECT_THAT(second->EvalPoint(QelSurParam(0.5, t)), IsNear(middle, 1e-10));
  }
  Remove(skinning);
}

// Each refusal names its own cause and leaves no result: four rational cubics across one cubic
// Bezier whose weights no factor of each curve's own keeps positive; a curve repeated; knots
// across that fit the curves neither as poles nor as parameters. Across the Bezier at its Greville
// abscissae 0, 1/3, 2/3, 1, the inner weights of a pole column w are (-5 w0 + 18 w1 - 9 w2 + 2 w3)
// / 6 and (2 w0 - 9 w1 + 18 w2 - 5 w3) / 6. With curve k's weights scaled by f_k, the first of the
// column (1, 1, 3, 1) f and the second of the column (1, 3, 1, 1) f sum to -(3 f0 + 9 f1 + 9 f2 +
// 3 f3) / 6: one of them is negative whatever the factors.
TEST_F(CurveSkinningTest, RefusalNamesItsCause) {
  std::vector<QelNurbsCurve*> rational;
  const double firstColumn[] = {1, 1, 3, 1}, secondColumn[] = {1, 3, 1, 1};
  for (int k = 0; k < 4; ++k) {
    const std::vector<QelMathPoint> poles = {
        {0, -2, k * 1.0}, {1, -1, k + 0.5}, {0.5, 0, k * 1.0}, {0, 2, k * 1.0}};
    rational.push_back(MakeNurbs(factory, 3, poles, {firstColumn[k], secondColumn[k], 1, 1}));
  }
  const QelKnotVector bezier = QelKnotVector::CreateClamped(3, std::vector<double>{0, 1}, 1);
  const double knotValues[] = {0, 1, 3};
  const int multiplicities[] = {3, 2, 3};
  QelKnotVector fivePoles(2, 0, 3, knotValues, multiplicities);  // 3 knots, 5 poles, 4 curves
  struct Row {
    const char* name;
    std::vector<const QelNurbsCurve*> curves;
    QelKnotVector* knots;
    const char* cause;
  };
  const Row rows[] = {
      {"weights",
       {rational[0], rational[1], rational[2], rational[3]},
       const_cast<QelKnotVector*>(&bezier),
       "weights"},
      {"repeated", {pointers[0], pointers[1], pointers[1], pointers[2]}, nullptr, "coincide"},
      {"knots", {pointers[0], pointers[1], pointers[2], pointers[3]}, &fivePoles, "knots across"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<const QelNurbsCurve*> skinned = row.curves;
    QelInterpolCrvToNurbsSur* skinning = CreateInterpolCrvToNurbsSur(
        factory, skinned.data(), static_cast<int>(skinned.size()), row.knots, QelSkillAdvanced);
    try {
      skinning->Run();
      ADD_FAILURE() << "no refusal";
    } catch (const QelFrFOpeInputError& error) {
      EXPECT_EQ(error.GetId(), 0x20002u);
      const std::string text = error.what();  // the diagnostic and the parameters it leaves out
      EXPECT_NE(text.find(row.cause), std::string::npos) << text;
      for (const char* other : {"weights", "coincide", "knots across"}) {
        if (std::string(other) != row.cause) {
          EXPECT_EQ(text.find(other), std::string::npos) << text;
        }
      }
    }
    EXPECT_EQ(skinning->GetResult(), nullptr);
    Remove(skinning);
  }
}

// Weights scaled by one factor leave a curve where it is: the same rational curve given with its
// weights 1, 1e4 and 1e8 times over, at three heights, is skinned, each copy the surface's curve
// at its Greville abscissa, where the surface's weights would otherwise have spanned 1e8.
TEST_F(CurveSkinningTest, OneCurveGivenWithWeightsScaledApartIsSkinned) {
  std::vector<QelNurbsCurve*> copies;
  const double factors[] = {1.0, 1e4, 1e8};
  for (int k = 0; k < 3; ++k) {
    const std::vector<QelMathPoint> poles = {{0, -2, 4.0 * k},
                                             {1, -1, 4.0 * k + 0.5},
                                             {0.5, 0, 4.0 * k + 1},
                                             {1.5, 1, 4.0 * k + 0.3},
                                             {0, 2, 4.0 * k}};
    std::vector<double> weights = {1.3, 1, 2.0, 2, 1.1};
    for (double& weight : weights) weight *= factors[k];
    copies.push_back(MakeNurbs(factory, 3, poles, weights));
  }
  std::vector<const QelNurbsCurve*> skinned(copies.begin(), copies.end());
  const double knotValues[] = {0, 1};
  const int multiplicities[] = {3, 3};
  QelKnotVector across(2, 0, 2, knotValues, multiplicities);  // Greville abscissae 0, 0.5, 1
  QelInterpolCrvToNurbsSur* skinning =
      CreateInterpolCrvToNurbsSur(factory, skinned.data(), 3, &across, QelSkillAdvanced);
  skinning->Run();
  QelNurbsSurface* surface = skinning->GetResult();
  ASSERT_NE(surface, nullptr);
  const QelCrvLimits limits = copies[0]->GetLimits();
  for (int j = 0; j < 3; ++j) {
    for (int k = 0; k <= 40; ++k) {
      const double t =
          limits.GetLowValue() + (limits.GetHighValue() - limits.GetLowValue()) * k / 40;
      EXPECT_THAT(surface->EvalPoint(QelSurParam(0.5 * j, t)),
                  IsNear(copies[j]->EvalPoint(QelCrvParam(t)), 1e-9))
          << "curve " << j << " at " << t;
    }
  }
  Remove(skinning);
}

// Scaling a curve's weights by one factor leaves it where it is, so rational curves whose weights,
// interpolated across as they are, fall to zero or below are skinned with each curve's weights
// scaled by a factor of its own. Each row's curves share their knots, so each is the surface's iso
// curve at its place across at the same parameter along, and each row is refused by the
// interpolation of the weights as given.
TEST_F(CurveSkinningTest, RationalCurvesWhoseWeightsFallAcrossAreSkinnedWithFactorsOfTheirOwn) {
  struct Row {
    const char* name;
    int degreeAcross;            // 0: one knot a curve (the C2 cubic), else one pole a curve
    std::vector<double> knots;   // across, distinct
    std::vector<double> scales;  // each curve's weights multiplied by it
    double wave;                 // the inner weights 1 + wave * sin(k + 2 j), curve k, pole j
  };
  const Row rows[] = {
      {"the same weights scaled apart, one pole a curve", 3, {0, 1}, {1, 0.2, 1, 0.2}, 0},
      {"the same weights scaled apart, one knot a curve", 0, {0, 1, 2.5, 3, 4}, {1, 8, 1, 8, 1}, 0},
      {"weights of their own, one pole a curve", 3, {0, 1}, {1, 0.3, 1, 0.3}, 0.45},
      {"weights of their own on uneven knots, one pole a curve",
       2,
       {0, 0.3, 1},
       {0.25, 1, 0.25, 1},
       0.4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const int count = static_cast<int>(row.scales.size());
    std::vector<QelNurbsCurve*> made;
    for (int k = 0; k < count; ++k) {
      std::vector<QelMathPoint> poles;
      std::vector<double> weights;
      for (int j = 0; j < 6; ++j) {
        poles.emplace_back(1e3 + 4.0 * j, 3 * std::sin(0.9 * j + k), 5.0 * k + std::cos(j));
        const double inner = j == 0 || j == 5 ? 1.0 : 1 + row.wave * std::sin(k + 2.0 * j);
        weights.push_back(inner * row.scales[k]);
      }
      made.push_back(MakeNurbs(factory, 3, poles, weights));
    }
    std::vector<const QelNurbsCurve*> skinned(made.begin(), made.end());
    const int degree = row.degreeAcross == 0 ? 3 : row.degreeAcross;
    const QelKnotVector across = QelKnotVector::CreateClamped(degree, row.knots, 1);
    // Where each curve stands across: its knot, or the Greville abscissa of its pole.
    std::vector<double> places = row.knots;
    if (row.degreeAcross != 0) {
      std::vector<double> flat(static_cast<std::size_t>(degree), row.knots.front());
      flat.insert(flat.end(), row.knots.begin(), row.knots.end());
      flat.insert(flat.end(), static_cast<std::size_t>(degree), row.knots.back());
      places.clear();
      for (int k = 0; k < count; ++k) {
        double sum = 0;
        for (int i = 1; i <= degree; ++i) sum += flat[k + i];
        places.push_back(sum / degree);
      }
    }
    ASSERT_EQ(static_cast<int>(places.size()), count);
    QelFrFNurbsMultiForm asGiven(skinned.data(), count);
    EXPECT_THROW(asGiven.InterpolToNurbsSurface(factory, &across), QelMathInputError);

    QelInterpolCrvToNurbsSur* skinning = CreateInterpolCrvToNurbsSur(
        factory, skinned.data(), count, const_cast<QelKnotVector*>(&across));
    QelNurbsSurface* surface = skinning->GetResult();
    Remove(skinning);
    ASSERT_NE(surface, nullptr);
    const QelCrvLimits limits = made[0]->GetLimits();
    for (int k = 0; k < count; ++k) {
      for (int i = 0; i <= 40; ++i) {
        const double t = std::lerp(limits.GetLowValue(), limits.GetHighValue(), i / 40.0);
        EXPECT_THAT(surface->EvalPoint(QelSurParam(places[k], t)),
                    IsNear(made[k]->EvalPoint(QelCrvParam(t)), 1e-9))
            << "curve " << k << " at " << t;
      }
    }
  }
}

// Many rational curves whose weights, scaled 1 and 1/20 in turn, fall below zero on the C2 cubic
// across them on chord lengths (its poles there come near 2/20 - 1 of the first curve's weights):
// the search for factors holds a share of each curve in every weight of the surface, and takes
// its time in proportion. Up to its room of 2^23 shares the surface passes through every curve
// at its place across; beyond it the skinning refuses at once (200 curves of 1,000 poles hold
// 4e7 shares, 320 MB, whose play took 1.5 s).
TEST_F(CurveSkinningTest, ManyRationalCurvesAreSkinnedWithFactorsWithinTheSearchsRoom) {
  struct Row {
    int count;
    int poles;
    bool skinned;
  };
  for (const Row& row : {Row{60, 120, true}, Row{200, 1000, false}}) {
    SCOPED_TRACE(testing::Message() << row.count << " curves of " << row.poles << " poles");
    std::vector<QelNurbsCurve*> made;
    for (int k = 0; k < row.count; ++k) {
      std::vector<QelMathPoint> poles;
      std::vector<double> weights;
      for (int j = 0; j < row.poles; ++j) {
        poles.emplace_back(2e3 + 0.5 * j, std::sin(0.3 * j + k), 2.0 * k + std::cos(0.2 * j));
        weights.push_back((1 + 0.3 * std::sin(k + 2.0 * j)) * (k % 2 ? 0.05 : 1.0));
      }
      made.push_back(MakeNurbs(factory, 3, poles, weights));
    }
    std::vector<const QelNurbsCurve*> skinned(made.begin(), made.end());
    QelFrFNurbsMultiForm asGiven(skinned.data(), row.count);
    EXPECT_THROW(asGiven.InterpolToNurbsSurface(factory, nullptr), QelMathInputError);

    const std::clock_t start = std::clock();
    QelInterpolCrvToNurbsSur* skinning = nullptr;
    std::string cause;
    try {
      skinning = CreateInterpolCrvToNurbsSur(factory, skinned.data(), row.count, nullptr);
    } catch (const QelFrFOpeInputError& error) {
      cause = error.what();
    }
    const double seconds = double(std::clock() - start) / CLOCKS_PER_SEC;
    EXPECT_LT(seconds, 1.0 * kSanitiserAllowance);
    if (!row.skinned) {
      EXPECT_EQ(skinning, nullptr);
      EXPECT_NE(cause.find("weights"), std::string::npos) << cause;
      continue;
    }
    ASSERT_NE(skinning, nullptr) << cause;
    const QelNurbsSurface* surface = skinning->GetResult();
    Remove(skinning);
    ASSERT_NE(surface, nullptr);
    // Each curve is the iso curve at its chord-length knot across.
    const QelKnotVector* across = surface->GetKnotVectorU();
    ASSERT_EQ(across->GetNumberOfKnots(), row.count);
    const QelCrvLimits limits = made[0]->GetLimits();
    double miss = 0;
    for (int k = 0; k < row.count; ++k) {
      for (int i = 0; i <= 20; ++i) {
        const double t = std::lerp(limits.GetLowValue(), limits.GetHighValue(), i / 20.0);
        const QelMathPoint p = made[k]->EvalPoint(QelCrvParam(t));
        miss =
            std::max(miss, (surface->EvalPoint(QelSurParam(across->GetKnots()[k], t)) - p).Norm());
      }
    }
    EXPECT_LT(miss, 1e-9);
  }
}

}  // namespace
}  // namespace galvorn
