/*
 * Checks the fitting of several curves onto one shared knot vector, from the creation of the
 * operator to the curves it returns. Most cases build curves in the fixture's factory, pass them
 * through one helper with an orientation each, and read the results by an element number that
 * starts at 1. A parameter of an input curve must be mapped to the reference range before a result
 * is evaluated there, unless both ranges coincide. The last case creates the operator directly,
 * because it needs lists that do not match.
 */
#include "galvorn/curve/approximation/multi_curve_fitting.h"

#include <memory>
#include <vector>

#include "galvorn/platform/geometry/helix.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/multiform/multiform.h"
#include "support/curves.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using Fitting = std::unique_ptr<QelMultiCurveFitting>;
using Result = std::unique_ptr<QelFrFNurbsMultiForm>;

class MultiCurveFittingTest : public GeometryTest {
 protected:
  /// A Bezier arc on [a, b] through the poles.
  QelNurbsCurve* Bezier(const std::vector<QelMathPoint>& poles, double a, double b) {
    // One arc has one pole more than its degree, so three poles give a quadratic and four a cubic.
    const int degree = static_cast<int>(poles.size()) - 1;
    return factory->CreateNurbsCurve(QelKnotVector::CreateOneArc(degree, a, b), false, poles);
  }

  // Expects an orientation for each curve. A negative limitCount passes the limits of every curve;
  // otherwise only the first limitCount curves get theirs, so 1 with two curves makes the lists
  // unequal.
  Fitting Fit(const std::vector<QelCurve*>& curves, const std::vector<int>& orientations,
              double tolerance, int limitCount = -1) {
    QelListPtrQelCurve list;
    QelListPtrQelCrvLimits limits;
    QelRawCollQelLONG32 senses;
    _Limits.clear();
    // The list below keeps addresses of elements of this vector. Without the reservation, a later
    // push_back could reallocate and leave the earlier addresses dangling.
    _Limits.reserve(curves.size());
    for (std::size_t i = 0; i < curves.size(); ++i) {
      list.Append(curves[i]);
      _Limits.push_back(curves[i]->GetLimits());
      if (limitCount < 0 || static_cast<int>(i) < limitCount) limits.Append(&_Limits.back());
      senses.Append(orientations[i]);
    }
    return Fitting(QelCreateMultiCurveFitting(factory, config, tolerance, list, limits, {}, {},
                                              senses, QelSkillBasic));
  }

  // A member rather than a local of Fit, so that the addresses handed to the operator outlive that
  // call. The next Fit clears it, so an earlier fitting should be finished with by then.
  std::vector<QelCrvLimits> _Limits;
};

TEST_F(MultiCurveFittingTest, ExactBeziersShareTheKnotsOfTheReference) {
  QelNurbsCurve* const quadratic = Bezier({{1, 2, 0}, {4, 7, 1}, {9, 3, 2}}, 2, 5);
  QelNurbsCurve* const cubic = Bezier({{0, -3, 4}, {3, -1, 6}, {7, -5, 5}, {11, -2, 3}}, -1, 6);
  const Fitting fitting = Fit({quadratic, cubic}, {1, -1}, 1e-3);
  EXPECT_EQ(fitting->IsExactResult(), 1);
  EXPECT_EQ(fitting->GetMaxDeviation(), 0.0);
  // The caller owns each result, hence the unique_ptr around it.
  const Result first(fitting->GetResult(1)), second(fitting->GetResult(2));
  ASSERT_TRUE(first && second);
  // Compares the knot vectors by value: the quadratic has to be raised to degree 3 and both
  // brought onto the same range.
  EXPECT_TRUE(*first->GetKnotVector() == *second->GetKnotVector());
  EXPECT_EQ(first->GetDegree(), 3);
  for (int i = 0; i <= 20; ++i) {
    // Each curve is sampled over its own range, [2, 5] and [-1, 6], and the mapping brings both
    // onto the reference.
    const double t2 = 2 + 3 * i / 20.0, t3 = -1 + 7 * i / 20.0;
    EXPECT_LT(first->EvalPoint(fitting->GetParamOnReference(t2, 1))
                  .DistanceTo(quadratic->EvalPoint(quadratic->CreateParam(t2))),
              1e-10);
    EXPECT_LT(second->EvalPoint(fitting->GetParamOnReference(t3, 2))
                  .DistanceTo(cubic->EvalPoint(cubic->CreateParam(t3))),
              1e-10);
  }
  // Orientation -1 puts the start of the second curve at the end of the reference range.
  EXPECT_DOUBLE_EQ(fitting->GetParamOnReference(-1.0, 2), 5.0);
}

TEST_F(MultiCurveFittingTest, AHelixIsApproximatedWithTheOtherOnOneKnotVector) {
  QelNurbsCurve* const cubic = Bezier({{0, -3, 4}, {3, -1, 6}, {7, -5, 5}, {11, -2, 3}}, -1, 6);
  // A helix has no exact polynomial form, which forces the approximating path even though the
  // cubic alone could be kept exactly.
  QelHelix* const helix =
      factory->CreateHelix(QelMathLine(QelMathPoint(1, 2, 3), QelMathVector(0.2, -0.1, 1)),
                           QelMathPoint(11, 2, 1), 0, QelPI, 20, 1);
  const Fitting fitting = Fit({cubic, helix}, {1, 1}, 1e-3);
  EXPECT_EQ(fitting->IsExactResult(), 0);
  const Result first(fitting->GetResult(1)), second(fitting->GetResult(2));
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(*first->GetKnotVector() == *second->GetKnotVector());
  // Allows one percent above the requested tolerance of 1e-3.
  EXPECT_LE(fitting->GetMaxDeviation(), 1.01e-3);
  const std::vector<std::pair<QelCurve*, QelFrFNurbsMultiForm*>> pairs = {{cubic, first.get()},
                                                                          {helix, second.get()}};
  for (int element = 1; element <= 2; ++element) {
    // Elements count from 1, the vector from 0.
    const auto [curve, result] = pairs[element - 1];
    const QelCrvLimits limits = curve->GetLimits();
    double largest = 0;
    for (int i = 0; i <= 400; ++i) {
      // The fraction runs from 0 to 1 over the limits of the curve, so one loop serves both
      // ranges.
      const QelCrvParam t(i / 400.0, limits);
      largest = std::max(largest, result->EvalPoint(fitting->GetParamOnReference(t, element))
                                      .DistanceTo(curve->EvalPoint(t)));
    }
    EXPECT_LE(largest, 1.01e-3) << "element " << element;
  }
}

TEST_F(MultiCurveFittingTest, KnotsAddedByTheCommonVectorCallForTheApproximation) {
  // Cubics of two arcs each, cut at different places: the common vector has three arcs.
  const std::vector<QelMathPoint> polesA = {{0, 0, 0}, {2, 3, 0}, {5, 4, 1}, {7, 1, 2}, {9, 0, 2}};
  const std::vector<QelMathPoint> polesB = {{0, 5, 0}, {3, 7, 1}, {4, 9, 1}, {8, 8, 0}, {9, 6, 3}};
  QelNurbsCurve* const a = factory->CreateNurbsCurve(
      QelKnotVector::CreateFromFlatKnots(3, std::vector<double>{0, 0, 0, 0, 0.3, 1, 1, 1, 1}),
      false, polesA);
  QelNurbsCurve* const b = factory->CreateNurbsCurve(
      QelKnotVector::CreateFromFlatKnots(3, std::vector<double>{0, 0, 0, 0, 0.7, 1, 1, 1, 1}),
      false, polesB);
  const Fitting fitting = Fit({a, b}, {1, 1}, 1e-3);
  const Result first(fitting->GetResult(1)), second(fitting->GetResult(2));
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(*first->GetKnotVector() == *second->GetKnotVector());
  // Counts distinct knots: 0, 0.3, 0.7 and 1 make four for the exact common vector, whatever their
  // multiplicities.
  const int knots = first->GetKnotVector()->GetNumberOfKnots();
  if (fitting->IsExactResult()) {
    // The approximation needed as many knots: the exact results stay.
    EXPECT_EQ(knots, 4);
    EXPECT_EQ(fitting->GetMaxDeviation(), 0.0);
  } else {
    // An approximation is only worth its deviation if it saves knots, so it must have fewer than
    // the exact four.
    EXPECT_LT(knots, 4);
    EXPECT_LE(fitting->GetMaxDeviation(), 1.01e-3);
  }
  for (int i = 0; i <= 50; ++i) {
    const double t = i / 50.0;
    // Both inputs and the reference run over [0, 1] in the same sense, so t needs no mapping.
    EXPECT_LE(first->EvalPoint(t).DistanceTo(a->EvalPoint(a->CreateParam(t))), 1.01e-3);
    EXPECT_LE(second->EvalPoint(t).DistanceTo(b->EvalPoint(b->CreateParam(t))), 1.01e-3);
  }
}

TEST_F(MultiCurveFittingTest, ListsOfDifferentSizesAreRefused) {
  QelNurbsCurve* const quadratic = Bezier({{1, 2, 0}, {4, 7, 1}, {9, 3, 2}}, 2, 5);
  QelNurbsCurve* const cubic = Bezier({{0, -3, 4}, {3, -1, 6}, {7, -5, 5}, {11, -2, 3}}, -1, 6);
  QelListPtrQelCurve list{quadratic, cubic};
  QelCrvLimits limits = quadratic->GetLimits();
  // Two curves and two orientations meet a single limit. Creation succeeds at this skill level,
  // and the refusal shows as the return value 1 of Run.
  const Fitting fitting(QelCreateMultiCurveFitting(factory, config, 1e-3, list, {&limits}, {}, {},
                                                   {1, 1}, QelSkillAdvanced));
  EXPECT_EQ(fitting->Run(), 1);
}

}  // namespace
}  // namespace galvorn
