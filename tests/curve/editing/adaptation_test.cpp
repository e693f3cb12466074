#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "galvorn/core/input_error.h"
#include "galvorn/curve/editing/adaptation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "support/curves.h"
#include "support/geometry_fixture.h"
#include "support/multiforms.h"

namespace galvorn {
namespace {

using test::DerivativeAt;
using test::Knots;

/// An 8-pole cubic on uneven knots of [2, 9], polynomial or rational.
QelFrFNurbsMultiForm EightPoleCubic(bool rational) {
  const QelKnotVector knots = Knots(3, {2, 2.9, 4.4, 5.1, 7.3, 9}, {4, 1, 1, 1, 1, 4});
  std::vector<QelMathPoint> poles;
  std::vector<double> weights;
  for (int i = 0; i < 8; ++i) {
    poles.emplace_back(4 + 6.0 * i + 0.3 * i * i, -3 + 5 * std::sin(0.8 * i),
                       2 * std::cos(1.1 * i));
    weights.push_back(1.0 + 0.4 * std::sin(1.7 * i + 0.3));
  }
  return {nullptr, poles.data(), rational, knots, 3, 1, weights.data()};
}

/// A rational quarter circle of radius 10 about (3, 1, 2), in a plane that is not (x, y).
QelFrFNurbsMultiForm QuarterCircle() {
  const QelKnotVector knots = Knots(2, {0, 1.5}, {3, 3});
  const QelMathPoint poles[3] = {{13, 1, 2}, {13, 11, 2}, {3, 11, 2}};
  const double weights[3] = {1, std::sqrt(0.5), 1};
  return {nullptr, poles, 1, knots, 3, 1, weights};
}

enum class Entry { kNet, kApplication };

struct AdaptationCase {
  const char* name;
  Entry entry;
  int curve;  // 0 polynomial cubic, 1 rational cubic, 2 quarter circle
  std::vector<double> parameters;
  bool endDerivatives;
};

/// Runs the adaptation through the entry and answers its result, which the caller owns.
std::unique_ptr<QelFrFNurbsMultiForm> Adapt(QelGeoFactory* factory,
                                            QelSoftwareConfiguration* configuration, Entry entry,
                                            const QelFrFNurbsMultiForm& curve,
                                            const QelMathSetOfPoints& points,
                                            const std::vector<double>& parameters,
                                            const QelMathVector* derivatives) {
  const QelMathVector* d = derivatives;
  if (entry == Entry::kNet) {
    std::unique_ptr<QelFrFCurveAdaptation> op(
        QelFrFCreateCurveAdaptation(factory, configuration, &points, parameters.data(), &curve,
                                    d ? QelSkillAdvanced : QelSkillBasic));
    if (d) {
      op->SetDerivatives(&d[0], &d[1], &d[2], &d[3]);
      op->Run();
    }
    return std::unique_ptr<QelFrFNurbsMultiForm>(op->GetResult());
  }
  std::unique_ptr<QelCurveAdaption> op(CreateCurveAdaption(
      factory, &points, parameters.data(), &curve, d ? QelSkillAdvanced : QelSkillBasic));
  if (d) {
    op->SetDerivatives(&d[0], &d[1], &d[2], &d[3]);
    op->Run();
  }
  return std::unique_ptr<QelFrFNurbsMultiForm>(op->GetResult());
}

class AdaptationTest : public GeometryTest, public testing::WithParamInterface<AdaptationCase> {};

TEST_P(AdaptationTest, MeetsTargetsAndEndDerivativesAndLeavesTheInput) {
  const AdaptationCase& c = GetParam();
  const QelFrFNurbsMultiForm curve = c.curve == 2 ? QuarterCircle() : EightPoleCubic(c.curve == 1);
  const QelFrFNurbsMultiForm original = curve;
  const double start = curve.GetKnotVector()->GetFirstKnot();
  const double end = curve.GetKnotVector()->GetLastKnot();

  // Targets off the curve by a displacement that varies along it, so that no field is trivial.
  QelMathSetOfPoints points;
  for (double t : c.parameters) {
    points.AddPoint(curve.EvalPoint(t) + QelMathVector(0.7 + 0.2 * t, -1.3 + 0.1 * t * t, 0.4));
  }
  const QelMathVector wanted[4] = {{3, -4, 1.5}, {-2, 7, 0.3}, {5, 2, -1}, {0.8, -3, 2.5}};
  const auto result = Adapt(factory, config, c.entry, curve, points, c.parameters,
                            c.endDerivatives ? wanted : nullptr);
  ASSERT_TRUE(result);

  for (int i = 0; i < points.GetNumberOfElements(); ++i) {
    EXPECT_LT(result->EvalPoint(c.parameters[i]).DistanceTo(points.GetPoint(i)), 1e-9) << i;
  }
  EXPECT_EQ(result->IsRational(), curve.IsRational());
  EXPECT_EQ(test::LargestPoleGap(curve, original), 0.0) << "the input changed";

  if (c.endDerivatives) {
    EXPECT_EQ(result->GetDegree(), 5);
    const double ends[2] = {start, end};
    for (int side = 0; side < 2; ++side) {
      for (int order = 1; order <= 2; ++order) {
        const QelMathVector got = DerivativeAt(*result, ends[side], order);
        const QelMathVector& want = wanted[2 * side + order - 1];
        EXPECT_LT((got - want).Norm(), 1e-8 * want.Norm()) << side << " " << order;
      }
    }
  }
  if (c.parameters.size() == 4 && c.parameters.front() > start && c.parameters.back() < end) {
    // No point at an end: the ends stay.
    EXPECT_LT(result->EvalPoint(start).DistanceTo(curve.EvalPoint(start)), 1e-12);
    EXPECT_LT(result->EvalPoint(end).DistanceTo(curve.EvalPoint(end)), 1e-12);
  }
  if (c.parameters.size() == 1 && !c.endDerivatives) {
    // A translation: the displacement is the same everywhere.
    const QelMathVector shift = points.GetPoint(0) - curve.EvalPoint(c.parameters[0]);
    EXPECT_LT(test::LargestGap(*result, curve) - shift.Norm(), 1e-9);
    for (double t : {2.3, 4.0, 8.7}) {
      EXPECT_LT(((result->EvalPoint(t) - curve.EvalPoint(t)) - shift).Norm(), 1e-9) << t;
    }
  }
  if (c.parameters.size() == 2 && !c.endDerivatives && c.curve == 0) {
    // A linear field of the parameter, extrapolated up to the ends.
    const auto moved = [&](double t) { return result->EvalPoint(t) - curve.EvalPoint(t); };
    const double t1 = c.parameters[0], t2 = c.parameters[1];
    for (double t : {start, 0.5 * (t1 + t2), end}) {
      const QelMathVector linear = moved(t1) + (moved(t2) - moved(t1)) * ((t - t1) / (t2 - t1));
      EXPECT_LT((moved(t) - linear).Norm(), 1e-9) << t;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AdaptationTest,
    testing::Values(
        AdaptationCase{"NetOnePoint", Entry::kNet, 0, {4.1}, false},
        AdaptationCase{"NetTwoPoints", Entry::kNet, 0, {3.2, 7.9}, false},
        AdaptationCase{"NetFourInner", Entry::kNet, 0, {2.6, 4.0, 6.3, 8.4}, false},
        AdaptationCase{"NetRationalOne", Entry::kNet, 1, {5.5}, false},
        AdaptationCase{"NetRationalTwo", Entry::kNet, 1, {3.2, 7.9}, false},
        AdaptationCase{"NetRationalFour", Entry::kNet, 1, {2.6, 4.0, 6.3, 8.4}, false},
        AdaptationCase{"NetCircleTwo", Entry::kNet, 2, {0.4, 1.1}, false},
        AdaptationCase{"NetDerivatives", Entry::kNet, 0, {4.0, 6.3}, true},
        AdaptationCase{"NetRationalDerivatives", Entry::kNet, 1, {4.0, 6.3}, true},
        AdaptationCase{"NetEndsAndDerivatives", Entry::kNet, 1, {2, 5.2, 9}, true},
        AdaptationCase{"AppOnePoint", Entry::kApplication, 0, {4.1}, false},
        AdaptationCase{"AppTwoPoints", Entry::kApplication, 0, {3.2, 7.9}, false},
        AdaptationCase{"AppFourInner", Entry::kApplication, 0, {2.6, 4.0, 6.3, 8.4}, false},
        AdaptationCase{"AppRationalFour", Entry::kApplication, 1, {2.6, 4.0, 6.3, 8.4}, false},
        AdaptationCase{"AppCircleTwo", Entry::kApplication, 2, {0.4, 1.1}, false},
        AdaptationCase{"AppRationalDerivatives", Entry::kApplication, 1, {4.0}, true}),
    [](const auto& entry) { return std::string(entry.param.name); });

TEST_F(AdaptationTest, MeasuresHowFarATranslationMovedTheCurve) {
  const QelFrFNurbsMultiForm curve = EightPoleCubic(true);
  QelMathSetOfPoints points;
  const QelMathVector shift(0.3, -0.4, 1.2);
  points.AddPoint(curve.EvalPoint(5.0) + shift);
  const double parameter = 5.0;
  const ObjectCountCheck count(factory);
  std::unique_ptr<QelFrFCurveAdaptation> op(
      QelFrFCreateCurveAdaptation(factory, config, &points, &parameter, &curve, QelSkillBasic, 1));
  // The distance is measured to the nearest point of the other curve, so at most the shift.
  EXPECT_LE(op->GetMaxDeviation(), shift.Norm() + 1e-9);
  EXPECT_GT(op->GetMaxDeviation(), 0.9 * shift.Norm());
  std::unique_ptr<QelFrFNurbsMultiForm>(op->GetResult());
}

// A closed rational cubic pulled through points, one of them on its seam: the loop comes back
// through each, closed, with the tangent and curvature of the curve moved at the seam. Before its
// level the field ran between the Greville abscissae of the first and last poles, inside the
// period: its knots came out of order, or it missed its points.
TEST_F(AdaptationTest, APeriodicCurveIsPulledAsOneLoop) {
  const QelNurbsCurve* periodic = MakePeriodicNurbs(factory);
  const QelFrFNurbsMultiForm curve(nullptr, periodic, nullptr, factory->GetTolerance());
  ASSERT_TRUE(curve.GetKnotVector()->IsPeriodic());
  const double start = curve.GetKnotVector()->GetFirstKnot();
  const double end = curve.GetKnotVector()->GetLastKnot();
  const std::vector<std::vector<double>> parameterSets = {
      {0.9, 4.1}, {-0.4, 1.3, 2.6, 5.2}, {start, 2.2, 4.3}, {0.5, 3.4, end}};
  for (const Entry entry : {Entry::kNet, Entry::kApplication}) {
    for (const std::vector<double>& parameters : parameterSets) {
      SCOPED_TRACE(testing::Message() << (entry == Entry::kNet ? "net " : "application ")
                                      << parameters.size() << " from " << parameters[0]);
      QelMathSetOfPoints points;
      for (double t : parameters) {
        points.AddPoint(curve.EvalPoint(t) + QelMathVector(0.6 + 0.1 * t, -0.9, 0.3 * t));
      }
      const auto result = Adapt(factory, config, entry, curve, points, parameters, nullptr);
      ASSERT_TRUE(result);
      for (std::size_t i = 0; i < parameters.size(); ++i) {
        EXPECT_LT(result->EvalPoint(parameters[i]).DistanceTo(points.GetPoint(int(i))), 1e-9) << i;
      }
      EXPECT_EQ(result->GetKnotVector()->GetFirstKnot(), start);
      EXPECT_EQ(result->GetKnotVector()->GetLastKnot(), end);
      for (int order = 0; order <= 2; ++order) {
        const QelMathVector atStart = DerivativeAt(*result, start, order);
        const QelMathVector atEnd = DerivativeAt(*result, end, order);
        EXPECT_LT((atStart - atEnd).Norm(), 1e-9 * (1 + atStart.Norm())) << "order " << order;
      }
      // Where no point sits on the seam, it stays with its tangent and curvature.
      if (parameters.front() != start && parameters.back() != end) {
        for (int order = 0; order <= 2; ++order) {
          const QelMathVector moved = DerivativeAt(*result, start, order);
          const QelMathVector before = DerivativeAt(curve, start, order);
          EXPECT_LT((moved - before).Norm(), 1e-9 * (1 + before.Norm())) << "order " << order;
        }
      }
    }
  }
}

/// The point and derivatives up to `order` of the first form on one side of t: the arc before it
/// where t ends one, else the arc that holds it.
std::vector<QelMathVector> OneSidedJet(const QelFrFNurbsMultiForm& curve, double t, bool before,
                                       int order) {
  const QelKnotVector& knots = *curve.GetKnotVector();
  int arc = knots.SearchArcFromParameter(t);
  double local = knots.WrapParameter(t) - knots.GetKnotValue(arc);
  const double range = knots.GetLastKnot() - knots.GetFirstKnot();
  if (before && std::abs(local) <= 1e-13 * range && (arc > 1 || knots.IsPeriodic())) {
    arc = arc > 1 ? arc - 1 : knots.GetNumberOfArcs();
    local = knots.GetKnotValue(arc + 1) - knots.GetKnotValue(arc);
  }
  const int p = knots.GetDegree();
  std::vector<double> basis(static_cast<std::size_t>((order + 1) * (p + 1)));
  knots.EvalBasis(arc, local, order, basis.data());
  const int first = knots.GetFirstControlPointOfArc(arc) - 1;
  std::vector<QelMathVector> a(order + 1), c(order + 1);
  std::vector<double> w(order + 1, 0.0);
  for (int k = 0; k <= order; ++k) {
    for (int j = 0; j <= p; ++j) {
      const int pole = knots.WrapControlPointIndex(first + j) + 1;
      const double weight = curve.IsRational() ? curve.GetOneWeight(pole) : 1.0;
      a[k] += (curve.GetOneControlPoint(pole) - QelMathPoint()) * (basis[k * (p + 1) + j] * weight);
      w[k] += basis[k * (p + 1) + j] * weight;
    }
  }
  for (int k = 0; k <= order; ++k) {
    QelMathVector value = a[k];
    double binomial = 1.0;
    for (int i = 1; i <= k; ++i) {
      binomial = binomial * (k - i + 1) / i;
      value -= c[k - i] * (binomial * w[i]);
    }
    c[k] = value / w[0];
  }
  return c;
}

/// The relative jump of the derivative of order k between two sides.
double RelativeJump(const std::vector<QelMathVector>& after,
                    const std::vector<QelMathVector>& before, int k) {
  const double size = std::max({after[k].Norm(), before[k].Norm(), 1e-300});
  return (after[k] - before[k]).Norm() / size;
}

// A periodic curve whose seam was C3 or better is pulled as a loop as smooth across its seam as
// its field is everywhere else, C4, up to the curve's own continuity there; the seam keeps its
// point, moved by a point that sits on it. A seam only C2 is pulled as before, bit for bit. Before
// its level the field's third and fourth derivatives differed at the two ends of the period; and
// on a period of some 1e5, before the field was solved on a period of 1, its system was read as
// singular and the loop pulled as before.
TEST_F(AdaptationTest, APeriodicLoopIsAsSmoothAcrossItsSeamAsItsField) {
  int formerRough = 0;
  for (int degree = 2; degree <= 7; ++degree) {
    for (const bool rational : {false, true}) {
      for (const double origin : {0.0, 1e4}) {
        for (const bool reversed : {false, true}) {
          for (const double scale : {1.0, 1e4}) {
            std::vector<double> knots;
            for (int i = 0; i <= 12; ++i) {
              knots.push_back(scale * (-1.3 + 0.9 * i + 0.3 * std::sin(2.1 * i + 0.4)));
            }
            std::vector<QelMathPoint> poles;
            std::vector<double> weights;
            for (int i = 0; i < 12; ++i) {
              const double a = QelPI * i / 6;
              poles.emplace_back(origin + 20 * std::cos(a) + 1.5 * std::sin(3 * a),
                                 15 * std::sin(a), 3 * std::sin(2.3 * a));
              weights.push_back(rational ? std::pow(10.0, 0.5 * std::sin(1.7 * i + 0.5)) : 1.0);
            }
            if (reversed) {
              const double sum = knots.front() + knots.back();
              for (double& knot : knots) knot = sum - knot;
              std::reverse(knots.begin(), knots.end());
              std::reverse(poles.begin(), poles.end());
              std::reverse(weights.begin(), weights.end());
            }
            const std::vector<int> multiplicities(knots.size(), 1);
            const QelKnotVector vector(degree, 1, static_cast<int>(knots.size()), knots.data(),
                                       multiplicities.data());
            const QelFrFNurbsMultiForm curve(nullptr, poles.data(), rational, vector, 3, 1,
                                             weights.data());
            const double start = knots.front(), period = knots.back() - start;
            const int kept = std::min(degree - 1, 4);  // the seam's continuity, up to the field's
            for (const int count : {2, 3, 5, 8}) {
              for (const bool onSeam : {false, true}) {
                if (degree < 3 && count > 2) continue;
                SCOPED_TRACE(testing::Message()
                             << "degree " << degree << (rational ? " rational" : "")
                             << (reversed ? " reversed" : "") << " at " << origin << ", period "
                             << period << ", " << count
                             << (onSeam ? " points, one on the seam" : " points"));
                std::vector<double> parameters;
                QelMathSetOfPoints points;
                for (int i = 0; i < count; ++i) {
                  const double share =
                      (i + 0.3 + 0.4 * std::abs(std::sin(1.3 * i + degree))) / count;
                  parameters.push_back(onSeam && i == 0 ? start : start + period * share);
                  const double t = parameters.back();
                  points.AddPoint(curve.EvalPoint(t) +
                                  QelMathVector(0.6 + 0.1 * std::sin(t), -0.9, 0.3 * std::cos(t)));
                }
                std::unique_ptr<QelFrFNurbsMultiForm> results[3];
                for (int variant = 0; variant < 3; ++variant) {
                  const short level =
                      variant == 2 ? QelVyrVersionLevel_CurveAdaptation_LoopSmoothAcrossItsSeam - 1
                                   : GetKqfVyrLevel();
                  results[variant] = Adapt(factory, GetVyrSoftwareConfiguration(level),
                                           variant == 1 ? Entry::kApplication : Entry::kNet, curve,
                                           points, parameters, nullptr);
                  ASSERT_TRUE(results[variant]);
                  const QelFrFNurbsMultiForm& result = *results[variant];
                  const QelKnotVector& range = *result.GetKnotVector();
                  const auto after = OneSidedJet(result, range.GetFirstKnot(), false, kept);
                  const auto before = OneSidedJet(result, range.GetLastKnot(), true, kept);
                  double jump = 0;
                  for (int k = 0; k <= kept; ++k)
                    jump = std::max(jump, RelativeJump(after, before, k));
                  if (variant == 2) {
                    formerRough += jump > 1e-6;
                    continue;
                  }
                  EXPECT_LT(jump, 1e-6) << variant;
                  for (int i = 0; i < count; ++i) {
                    EXPECT_LT(result.EvalPoint(parameters[i]).DistanceTo(points.GetPoint(i)), 1e-9);
                  }
                  if (!onSeam) {
                    EXPECT_LT(result.EvalPoint(start).DistanceTo(curve.EvalPoint(start)), 1e-9);
                  }
                }
                if (degree <= 3) {
                  EXPECT_EQ(test::LargestPoleGap(*results[0], *results[2]), 0.0);
                }
              }
            }
          }
        }
      }
    }
  }
  EXPECT_GT(formerRough, 0);
}

// Two different points at the two ends of the period open the loop at its seam: each end meets
// its own, whatever the seam's continuity was.
TEST_F(AdaptationTest, APeriodicLoopMeetsTwoPointsAtTheEndsOfItsPeriod) {
  for (const int degree : {3, 5}) {
    SCOPED_TRACE(degree);
    std::vector<double> knots;
    std::vector<QelMathPoint> poles;
    for (int i = 0; i <= 9; ++i) knots.push_back(0.8 * i + 0.2 * std::sin(1.7 * i));
    for (int i = 0; i < 9; ++i) {
      poles.emplace_back(20 * std::cos(0.7 * i), 15 * std::sin(0.7 * i), std::sin(2.1 * i));
    }
    const std::vector<int> multiplicities(knots.size(), 1);
    const QelFrFNurbsMultiForm curve(nullptr, poles.data(), false,
                                     QelKnotVector(degree, 1, static_cast<int>(knots.size()),
                                                   knots.data(), multiplicities.data()),
                                     3, 1, nullptr);
    const std::vector<double> parameters = {knots.front(), 2.9, knots.back()};
    QelMathSetOfPoints points;
    for (int i = 0; i < 3; ++i) {
      points.AddPoint(curve.EvalPoint(parameters[i]) + QelMathVector(0.5 * i, 0.7, -0.3 * i));
    }
    for (const Entry entry : {Entry::kNet, Entry::kApplication}) {
      const auto result = Adapt(factory, config, entry, curve, points, parameters, nullptr);
      ASSERT_TRUE(result);
      for (int i = 0; i < 3; ++i) {
        EXPECT_LT(result->EvalPoint(parameters[i]).DistanceTo(points.GetPoint(i)), 1e-9) << i;
      }
    }
  }
}

// In a factory of resolution 1000 (scale 1e6) the end window of 0.01 r^2 spanned 1e4 of a range
// of 7e5: a first target 8000 inside the start was carried onto it and missed at its parameter.
// A target on the start itself still moves it there.
TEST(AdaptationScaleTest, AnEndWindowOfALengthTellsTargetsInsideFromTheEnd) {
  constexpr double kScale = 1e5;  // of the cubic, in a factory of scale 1e6
  const QelGeoFactoryPtr factory(
      VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(1e6)));
  const double resolution = factory->GetResolution(0);
  ASSERT_EQ(resolution, 1000);
  const QelFrFNurbsMultiForm unit = EightPoleCubic(false);
  std::vector<QelMathPoint> poles;
  for (int j = 1; j <= unit.GetNumberOfCPsByForm(); ++j)
    poles.push_back(QelMathPoint(kScale * (unit.GetOneControlPoint(j) - QelMathPoint())));
  const QelKnotVector knots =
      Knots(3, {2 * kScale, 2.9 * kScale, 4.4 * kScale, 5.1 * kScale, 7.3 * kScale, 9 * kScale},
            {4, 1, 1, 1, 1, 4});
  const QelFrFNurbsMultiForm curve(nullptr, poles.data(), false, knots, 3, 1, nullptr);
  const double start = 2 * kScale;
  // The first target moves little, the next far: the field is steep near the start.
  const QelMathVector shifts[4] = {
      {2e3, -1e3, 1.5e3}, {6e4, -3e4, 2e4}, {-2e4, 5e4, 1e4}, {3e4, 2e4, -4e4}};
  struct Row {
    short level;
    double first;     // the first target's parameter
    bool meetsFirst;  // the result passes within the resolution of it there
  };
  const Row rows[] = {
      {GetKqfVyrLevel(), start + 8000, true},
      {GetKqfVyrLevel(), start, true},
      {QelVyrVersionLevel_CurveAdaptation_EndWindowOfALength - 1, start + 8000, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.level << " first " << row.first);
    const std::vector<double> parameters = {row.first, 4e5, 6.3e5, 8.4e5};
    QelMathSetOfPoints points;
    for (int i = 0; i < 4; ++i) points.AddPoint(curve.EvalPoint(parameters[i]) + shifts[i]);
    const std::unique_ptr<QelFrFCurveAdaptation> op(
        QelFrFCreateCurveAdaptation(factory.get(), GetVyrSoftwareConfiguration(row.level), &points,
                                    parameters.data(), &curve, QelSkillBasic));
    const std::unique_ptr<QelFrFNurbsMultiForm> result(op->GetResult());
    ASSERT_TRUE(result);
    const double miss = result->EvalPoint(parameters[0]).DistanceTo(points.GetPoint(0));
    if (row.meetsFirst) {
      EXPECT_LT(miss, 1e-3 * resolution);
    } else {
      EXPECT_GT(miss, resolution);
    }
    for (int i = 1; i < 4; ++i)
      EXPECT_LT(result->EvalPoint(parameters[i]).DistanceTo(points.GetPoint(i)), 1e-3 * resolution);
    // The start moves onto a target that sits on it, and stays where none does.
    if (row.meetsFirst) {
      const QelMathPoint wanted = row.first == start ? points.GetPoint(0) : curve.EvalPoint(start);
      EXPECT_LT(result->EvalPoint(start).DistanceTo(wanted), 1e-3 * resolution);
    }
  }
}

// A derivative that counts and is no number is refused before any is stored: the run meets the
// derivatives given before it. A second derivative without its first is read by nothing.
TEST_F(AdaptationTest, DerivativesThatAreNoNumberAreRefusedAndTheFormerKept) {
  const QelFrFNurbsMultiForm curve = EightPoleCubic(true);
  QelMathSetOfPoints points;
  const std::vector<double> parameters = {4.0, 6.3};
  for (double t : parameters) points.AddPoint(curve.EvalPoint(t) + QelMathVector(0.5, -0.2, 0.3));
  const QelMathVector wanted[4] = {{3, -4, 1.5}, {-2, 7, 0.3}, {5, 2, -1}, {0.8, -3, 2.5}};
  for (const Entry entry : {Entry::kNet, Entry::kApplication}) {
    std::unique_ptr<QelFrFCurveAdaptation> net;
    std::unique_ptr<QelCurveAdaption> application;
    std::function<void(const QelMathVector*)> set;
    if (entry == Entry::kNet) {
      net.reset(QelFrFCreateCurveAdaptation(factory, config, &points, parameters.data(), &curve,
                                            QelSkillAdvanced));
      set = [&](const QelMathVector* d) { net->SetDerivatives(&d[0], &d[1], &d[2], &d[3]); };
    } else {
      application.reset(
          CreateCurveAdaption(factory, &points, parameters.data(), &curve, QelSkillAdvanced));
      set = [&](const QelMathVector* d) {
        application->SetDerivatives(&d[0], &d[1], &d[2], &d[3]);
      };
    }
    set(wanted);
    for (const double bad :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity()}) {
      for (int slot = 0; slot < 4; ++slot) {
        QelMathVector given[4] = {wanted[0], wanted[1], wanted[2], wanted[3]};
        given[slot].SetY(bad);
        EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] { set(given); }))
            << slot << " at " << bad;
      }
    }
    std::unique_ptr<QelFrFNurbsMultiForm> result;
    if (net) {
      net->Run();
      result.reset(net->GetResult());
    } else {
      application->Run();
      result.reset(application->GetResult());
    }
    ASSERT_TRUE(result);
    const double ends[2] = {curve.GetKnotVector()->GetFirstKnot(),
                            curve.GetKnotVector()->GetLastKnot()};
    for (int side = 0; side < 2; ++side) {
      for (int order = 1; order <= 2; ++order) {
        const QelMathVector& want = wanted[2 * side + order - 1];
        EXPECT_LT((DerivativeAt(*result, ends[side], order) - want).Norm(), 1e-8 * want.Norm())
            << side << " " << order;
      }
    }
    const QelMathVector unread(std::nan(""), 0, 0);
    if (net) {
      EXPECT_NO_THROW(net->SetDerivatives(nullptr, &unread, nullptr, &unread));
    } else {
      EXPECT_NO_THROW(application->SetDerivatives(nullptr, &unread, nullptr, &unread));
    }
  }
}

TEST_F(AdaptationTest, RefusesBadCounts) {
  const QelFrFNurbsMultiForm cubic = EightPoleCubic(false);
  const QelFrFNurbsMultiForm circle = QuarterCircle();
  QelMathSetOfPoints none, nine, three;
  std::vector<double> parameters;
  for (int i = 0; i < 9; ++i) {
    parameters.push_back(2.2 + 0.7 * i);
    nine.AddPoint(cubic.EvalPoint(parameters.back()));
  }
  for (int i = 0; i < 3; ++i) three.AddPoint(circle.EvalPoint(0.3 + 0.4 * i));
  const double circleParameters[3] = {0.3, 0.7, 1.1};

  struct Refusal {
    const QelMathSetOfPoints* points;
    const QelFrFNurbsMultiForm* curve;
    const double* parameters;
    unsigned netCode;
    unsigned applicationCode;
    const char* detail;  // what both say of the value and its bound
  };
  const Refusal refusals[] = {
      {&none, &cubic, parameters.data(), 0x20002, 0x2000d,
       "(0 targets, at least 1 and at most the 8 poles)"},
      {&nine, &cubic, parameters.data(), 0x20002, 0x2000d,
       "(9 targets, at least 1 and at most the 8 poles)"},
      {&three, &circle, circleParameters, 0x20005, 0x20005, ""},
  };
  const auto says = [](const char* detail, const std::function<void()>& call) {
    try {
      call();
    } catch (const QelError& error) {
      return std::string(error.what()).find(detail) != std::string::npos;
    }
    return false;
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.detail);
    const auto net = [&] {
      std::unique_ptr<QelFrFCurveAdaptation>(
          QelFrFCreateCurveAdaptation(factory, config, r.points, r.parameters, r.curve));
    };
    const auto application = [&] {
      std::unique_ptr<QelCurveAdaption>(
          CreateCurveAdaption(factory, r.points, r.parameters, r.curve));
    };
    EXPECT_TRUE(RaisesCode<QelFrFInputError>(r.netCode, net));
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(r.applicationCode, application));
    // The degree's refusal claims no figure: an empty detail would match any text.
    if (*r.detail == '\0') continue;
    EXPECT_TRUE(says(r.detail, net));
    EXPECT_TRUE(says(r.detail, application));
  }
  EXPECT_TRUE(RaisesCode<QelFrFInputError>(0x20003, [&] {
    QelFrFCreateCurveAdaptation(nullptr, config, &three, circleParameters, &circle);
  }));
  EXPECT_EQ(CreateCurveAdaption(nullptr, &three, circleParameters, &circle), nullptr);

  // Unrun, nothing to read.
  std::unique_ptr<QelCurveAdaption> unrun(CreateCurveAdaption(factory, nullptr, nullptr, &cubic));
  EXPECT_EQ(unrun->GetResultCurve(), nullptr);
}

}  // namespace
}  // namespace galvorn
