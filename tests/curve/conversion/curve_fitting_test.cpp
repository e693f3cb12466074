#include "galvorn/curve/conversion/curve_fitting.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/helix.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "support/curve_checks.h"
#include "support/curves.h"
#include "support/families.h"
#include "support/geometry_fixture.h"
#include "support/refusals.h"
#include "support/sanitiser_allowance.h"

namespace galvorn {
namespace {

using Fitting = std::unique_ptr<QelCrvFittingToNurbsCrv>;

/// The largest distance between two curves at equal ratios of the input's limits and of the
/// result's maximal ones, at 1000 points.
double DistanceAtEqualParameters(const QelCurve& input, const QelCurve& result) {
  const QelCrvLimits a = input.GetLimits(), b = result.GetMaxLimits();
  double largest = 0;
  for (int i = 0; i < 1000; ++i) {
    const double ratio = i / 999.0;
    largest = std::max(
        largest,
        (input.EvalPoint(QelCrvParam(ratio, a)) - result.EvalPoint(QelCrvParam(ratio, b))).Norm());
  }
  return largest;
}

class CurveFittingTest : public GeometryTest {
 protected:
  /// Half a turn of radius 10 and pitch 20.
  QelHelix* HalfTurn() {
    return factory->CreateHelix(QelMathLine(QelMathPoint(1, 2, 3), QelMathVector(0.2, -0.1, 1)),
                                QelMathPoint(11, 2, 1), 0, QelPI, 20, 1);
  }
  Fitting Fit(const QelCurve* curve, double deviation = 1e-3, int allowRational = 1,
              QelSkillValue skill = QelSkillBasic) {
    return Fitting(QelCreateCrvFittingToNurbsCrv(factory, config, curve, curve->GetLimits(),
                                                 deviation, allowRational, skill));
  }
};

TEST_F(CurveFittingTest, ApproximatesWithinTheDeviationAtEqualParameters) {
  QelCylinder* const cylinder =
      factory->CreateCylinder(QelMathAxis(QelMathPoint(5, -3, 2), QelMathVector(1, 0, 0),
                                          QelMathVector(0, 1, 0), QelMathVector(0, 0, 1)),
                              8, -50, 50, 0, Qel2PI);
  QelPLine* const slanted =
      factory->CreatePLine(QelSurParam(3, -10), QelSurParam(40, 25), cylinder);
  for (QelCurve* curve : std::initializer_list<QelCurve*>{HalfTurn(), slanted}) {
    SCOPED_TRACE(curve->ClassName());
    const Fitting fitting = Fit(curve, 1e-3, 1, QelSkillAdvanced);
    fitting->Set3DOutput();
    fitting->ImposeSameParametrization();  // so that the self-check measures the deviation
    fitting->Run();
    EXPECT_EQ(fitting->IsExact(), 0);
    const QelNurbsCurve* const result = fitting->GetNurbsCurve();
    ASSERT_NE(result, nullptr);
    EXPECT_LE(result->GetKnotVector()->GetDegree(), 5);
    EXPECT_LE(DistanceAtEqualParameters(*curve, *result), 1.001e-3);
    EXPECT_GT(fitting->GetMaxDeviation(), 0);
    EXPECT_LE(fitting->GetMaxDeviation(), 1.001e-3);
    EXPECT_EQ(fitting->CheckResult(0), 0);
    // A second run replaces the result that was not taken, and leaves the one that was.
    const int objects = factory->GetNumberOfObjects();
    fitting->Run();
    EXPECT_EQ(factory->GetNumberOfObjects(), objects + 1);
    fitting->Run();
    EXPECT_EQ(factory->GetNumberOfObjects(), objects + 1);
  }
}

// Limits with an end that is not finite are refused; the range set before is the one fitted.
TEST_F(CurveFittingTest, LimitsThatAreNotFiniteAreRefused) {
  QelHelix* const helix = HalfTurn();
  const Fitting fitting = Fit(helix);
  fitting->Set3DOutput();
  const QelCrvLimits part(0.4, 2.1);
  fitting->SetLimits(part);
  const double nan = std::nan(""), inf = HUGE_VAL;
  for (const std::pair<double, double>& ends :
       {std::pair{nan, 2.0}, {0.5, nan}, {-inf, 2.0}, {0.5, inf}}) {
    const QelCrvLimits bad(ends.first, ends.second);
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] { fitting->SetLimits(bad); }));
  }
  fitting->Run();
  const QelNurbsCurve* const result = fitting->GetNurbsCurve();
  ASSERT_NE(result, nullptr);
  const QelCrvLimits fitted = result->GetMaxLimits();
  EXPECT_LE(result->EvalPoint(fitted.GetLow()).DistanceTo(helix->EvalPoint(part.GetLow())), 1e-3);
  EXPECT_LE(result->EvalPoint(fitted.GetHigh()).DistanceTo(helix->EvalPoint(part.GetHigh())), 1e-3);
}

TEST_F(CurveFittingTest, CircleIsExactOnlyWhenRationalIsAllowed) {
  QelCircle* const circle = MakeArc(factory);
  for (const int rational : {1, 0}) {
    const Fitting fitting = Fit(circle, 1e-3, rational);
    EXPECT_EQ(fitting->IsExact(), rational);
    const QelNurbsCurve* const result = fitting->GetNurbsCurve();
    EXPECT_LT(DenseDeviation(*result, *circle), 1.001e-3);
    if (rational) {
      EXPECT_EQ(fitting->GetMaxDeviation(), 0);
    }
    const int objects = factory->GetNumberOfObjects();
    fitting->Run();
    fitting->Run();
    EXPECT_EQ(factory->GetNumberOfObjects(), objects + 1) << "one result that was not taken";
    // The ends map onto the ends.
    const QelCrvParam end = fitting->GetEquivalentParam(circle->GetEndLimit());
    EXPECT_LT((result->EvalPoint(end) - circle->EvalPoint(circle->GetEndLimit())).Norm(), 1e-3);
  }
}

TEST_F(CurveFittingTest, EveryKindOfFitFollowsTheHelix) {
  QelHelix* const helix = HalfTurn();
  for (const int kind : {QelFitBySmoothing, QelFitByLeastSquares, QelFitOfCoordinates,
                         QelFitOfPiecewisePolynomial}) {
    SCOPED_TRACE(kind);
    const Fitting fitting = Fit(helix, 1e-3, 1, QelSkillAdvanced);
    fitting->SetKindOfFit(kind);
    fitting->Run();
    const QelNurbsCurve* const result = fitting->GetNurbsCurve();
    ASSERT_NE(result, nullptr);
    EXPECT_LT(DenseDeviation(*result, *helix), 3e-3);
    EXPECT_LT(DenseDeviation(*helix, *result), 3e-3);
    EXPECT_LT(fitting->GetMaxDeviation(), 3e-3);
    // Kinds 5 and 6 measure the curve itself, not only samples: the report cannot be far below.
    if (kind == QelFitOfCoordinates || kind == QelFitOfPiecewisePolynomial) {
      EXPECT_GE(fitting->GetMaxDeviation(), 0.5 * DenseDeviation(*result, *helix));
    }
  }
}

/// The rounding of a curve's values as the platform's fits judge it: 256 units of the last place
/// of the largest coordinate at 65 even parameters of its limits.
double RoundingOfCurveValues(const QelCurve& curve) {
  double largest = 0;
  for (int i = 0; i <= 64; ++i) {
    const QelMathPoint point = curve.EvalPoint(QelCrvParam(i / 64.0, curve.GetLimits()));
    largest =
        std::max({largest, std::abs(point.GetX()), std::abs(point.GetY()), std::abs(point.GetZ())});
  }
  return 256 * std::numeric_limits<double>::epsilon() * largest;
}

/// Whether two results are the same curve, bit for bit.
bool SameCurve(const QelNurbsCurve& a, const QelNurbsCurve& b) {
  if (a.GetNumberOfControlPoints() != b.GetNumberOfControlPoints()) return false;
  if (a.GetKnotVector()->GetDegree() != b.GetKnotVector()->GetDegree()) return false;
  for (int rank = 1; rank <= a.GetNumberOfControlPoints(); ++rank) {
    if (!(a.GetOneControlPoint(rank) == b.GetOneControlPoint(rank))) return false;
    if (a.GetOneWeight(rank) != b.GetOneWeight(rank)) return false;
  }
  return true;
}

// Fits of generated curves (degrees 2 to 5, uneven knots, rational or not, reversed, far from the
// origin and turned, sizes 1e-3 to 1e3), forced to approximate by the curve's own path and by the
// smoothing of samples, within 1e-2 of the size, four times the rounding of the values and a third
// of it. Above the rounding the answer is bit for bit that of the level before, and at the widest
// tolerance the curve's own path meets it and the smoothing tells no less than measured here; below
// it the fit is refused at once, naming the deviation, with no result, where the level before
// answered a curve. An exact conversion is still made.
TEST_F(CurveFittingTest, ADeviationBelowTheRoundingOfTheValuesIsRefused) {
  const short former = QelVyrVersionLevel_CurveFitting_ToleranceAboveValuesRounding - 1;
  int refused = 0, same = 0;
  for (const test::FamilyRow& row : test::AllFamilyRows()) {
    QelGeoFactoryPtr model(VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
    const QelNurbsCurve* const curve = test::FamilyCurve(*model, row);
    const double rounding = RoundingOfCurveValues(*curve);
    for (const int kind : {QelFitOfCurve, QelFitBySmoothing}) {
      for (const double deviation : {1e-2 * row.size, 4 * rounding, rounding / 3}) {
        SCOPED_TRACE(testing::Message() << row.Name() << ", kind " << kind << ", deviation "
                                        << deviation << ", rounding " << rounding);
        const auto run = [&](short level) {
          Fitting fitting(QelCreateCrvFittingToNurbsCrv(model.get(),
                                                        GetVyrSoftwareConfiguration(level), curve,
                                                        curve->GetLimits(), deviation, 1));
          fitting->ForceFitting();
          fitting->SetKindOfFit(kind);
          return fitting;
        };
        const Fitting formerFit = run(former);
        formerFit->Run();
        const QelNurbsCurve* const before = formerFit->GetNurbsCurve();
        ASSERT_NE(before, nullptr);
        const Fitting newestFit = run(kQelCurrentLevel);
        if (deviation < rounding) {
          const std::clock_t start = std::clock();
          const std::string named = RefusedArgument([&] { newestFit->Run(); });
          EXPECT_LT(double(std::clock() - start) / CLOCKS_PER_SEC, 0.01 * kSanitiserAllowance);
          EXPECT_EQ(named, "deviation");
          EXPECT_TRUE(
              RaisesCode<QelFrFOpeInputError>(0x2000a, [&] { newestFit->GetNurbsCurve(); }));
          ++refused;
          continue;
        }
        newestFit->Run();
        const QelNurbsCurve* const after = newestFit->GetNurbsCurve();
        ASSERT_NE(after, nullptr);
        EXPECT_TRUE(SameCurve(*before, *after));
        EXPECT_EQ(newestFit->GetMaxDeviation(), formerFit->GetMaxDeviation());
        same += SameCurve(*before, *after);
        if (deviation == 1e-2 * row.size) {
          // The smoothing holds the deviation at its samples only, and tells what it reached.
          const double told = newestFit->GetMaxDeviation();
          const double bound = 1.01 * (kind == QelFitOfCurve ? deviation : told);
          EXPECT_LE(told, kind == QelFitOfCurve ? 1.01 * deviation : HUGE_VAL);
          EXPECT_LE(DenseDeviation(*after, *curve), bound);
          EXPECT_LE(DenseDeviation(*curve, *after), bound);
        }
      }
    }
    // Nothing to approximate: the exact conversion takes any deviation.
    const Fitting exact(QelCreateCrvFittingToNurbsCrv(model.get(), config, curve,
                                                      curve->GetLimits(), rounding / 3, 1));
    exact->Run();
    EXPECT_EQ(exact->IsExact(), 1) << row.Name();
  }
  EXPECT_EQ(refused, 2 * int(test::AllFamilyRows().size()));
  EXPECT_EQ(same, 4 * int(test::AllFamilyRows().size()));
}

// The largest coordinate of a curve of size 1 with one far pole, or one heavy weight, on its second
// arc is reached between the even ninths of the range. The rounding there is read all the same:
// a deviation above the rounding of the rest of the curve but below that of the far values is
// refused by every kind that approximates, before it leaves anything in the factory.
TEST_F(CurveFittingTest, TheRoundingIsReadWhereTheCurveReachesFarthest) {
  struct Row {
    const char* name;
    double farX;
    double weight;
  };
  for (const Row& row : {Row{"far pole", 1e6, 1}, Row{"heavy weight", 1e5, 1e3}}) {
    std::vector<QelMathPoint> poles;
    std::vector<double> weights;
    for (int i = 0; i < 20; ++i) {
      poles.emplace_back(i / 19.0, 0.1 * std::sin(i), 0.3);
      weights.push_back(1);
    }
    poles[1] = QelMathPoint(row.farX, 0.2, 0.3);
    weights[1] = row.weight;
    const QelNurbsCurve* const curve = MakeNurbs(factory, 2, poles, weights);
    const double rounding = RoundingOfCurveValues(*curve);
    ASSERT_GT(rounding, 1e-9) << row.name;
    for (const int kind : {QelFitOfCurve, QelFitOfCoordinates, QelFitBySmoothing,
                           QelFitByLeastSquares, QelFitOfPiecewisePolynomial}) {
      SCOPED_TRACE(testing::Message() << row.name << ", kind " << kind);
      // The creation converts exactly; the forced run drops that curve before it refuses.
      const int objects = factory->GetNumberOfObjects();
      const Fitting fitting(
          QelCreateCrvFittingToNurbsCrv(factory, config, curve, curve->GetLimits(), 1e-11, 1));
      fitting->ForceFitting();
      fitting->SetKindOfFit(kind);
      EXPECT_EQ(RefusedArgument([&] { fitting->Run(); }), "deviation");
      EXPECT_EQ(factory->GetNumberOfObjects(), objects) << "left in the factory";
    }
  }
}

TEST_F(CurveFittingTest, ImposedKnotsAndShortRanges) {
  QelHelix* const helix = HalfTurn();
  const QelCrvLimits limits = helix->GetLimits();
  const double knots[4] = {limits.GetLowValue(), limits.GetLowValue() + 10,
                           limits.GetLowValue() + 20, limits.GetHighValue()};
  const int multiplicities[4] = {6, 1, 1, 6};
  const QelKnotVector imposed(5, 0, 4, knots, multiplicities);
  const Fitting fitting = Fit(helix, 1e-3, 1, QelSkillAdvanced);
  fitting->ImposeKnotVector(&imposed);
  fitting->Run();
  EXPECT_TRUE(*fitting->GetNurbsCurve()->GetKnotVector() == imposed);

  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20002, [&] {
    Fitting(QelCreateCrvFittingToNurbsCrv(factory, config, nullptr, limits, 1e-3, 1));
  }));
  QelLine* const segment = MakeSegment(factory);
  const QelCrvLimits tiny(segment->GetLimits().GetLowValue(),
                          segment->GetLimits().GetLowValue() + 5e-4);
  try {
    Fitting(QelCreateCrvFittingToNurbsCrv(factory, config, segment, tiny, 1e-3, 1));
    ADD_FAILURE() << "raised nothing";
  } catch (const QelGeoObInError& error) {
    EXPECT_EQ(error.GetMsgId(), QelString("GeoObInCurveTooSmall_ERR_1014"));
  }
  const Fitting unrun = Fit(helix, 1e-3, 1, QelSkillAdvanced);
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x2000a, [&] { unrun->GetNurbsCurve(); }));
}

TEST_F(CurveFittingTest, FitInParametersOnlyGivesACurveOnTheSurface) {
  QelCylinder* const cylinder =
      factory->CreateCylinder(QelMathAxis(QelMathPoint(5, -3, 2), QelMathVector(1, 0, 0),
                                          QelMathVector(0, 1, 0), QelMathVector(0, 0, 1)),
                              8, -50, 50, 0, Qel2PI);
  QelPLine* const slanted =
      factory->CreatePLine(QelSurParam(3, -10), QelSurParam(40, 25), cylinder);
  const Fitting inUV = Fit(slanted, 1e-3, 1, QelSkillAdvanced);
  inUV->ForceFitting();
  inUV->SetKindOfFit(QelFitInParametersOnly);
  inUV->Run();
  const QelPNurbs* const result = inUV->GetPNurbs();
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->GetSupport(), cylinder);
  const QelCrvLimits a = slanted->GetLimits(), b = result->GetMaxLimits();
  for (int i = 0; i <= 200; ++i) {
    const QelSurParam p = slanted->EvalSurParam(QelCrvParam(i / 200.0, a));
    const QelSurParam q = result->EvalSurParam(QelCrvParam(i / 200.0, b));
    EXPECT_LT(std::hypot(p.GetU() - q.GetU(), p.GetV() - q.GetV()), 1.001e-3);
  }

  // In space the same kind approximates nothing: only an exact result could come out.
  const Fitting inSpace = Fit(slanted, 1e-3, 1, QelSkillAdvanced);
  inSpace->Set3DOutput();
  inSpace->SetKindOfFit(QelFitInParametersOnly);
  inSpace->Run();
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x2000a, [&] { inSpace->GetNurbsCurve(); }));
}

TEST_F(CurveFittingTest, ExactResultMayBeTheInputAndIsNeverRemoved) {
  QelNurbsCurve* const curve = MakeTwistedNurbs(factory, 3);
  {
    const Fitting fitting = Fit(curve);
    EXPECT_EQ(fitting->IsExact(), 1);
    EXPECT_EQ(fitting->GetNurbsCurve(), curve);
    const std::unique_ptr<QelFrFNurbsMultiForm> multiform(fitting->GetMultiForm());
    EXPECT_EQ(multiform->GetNumberOfCPs(), curve->GetNumberOfControlPoints());
  }
  EXPECT_FALSE(curve->IsMarkedForRemoval());

  // Trimmed, and fitted over its maximal limits: a new exact curve, and the input keeps its trim.
  const QelCrvLimits whole = curve->GetMaxLimits();
  const QelCrvLimits trim(QelCrvParam(0.3, whole), QelCrvParam(0.8, whole));
  curve->SetLimits(trim);
  const Fitting fitting(
      QelCreateCrvFittingToNurbsCrv(factory, config, curve, whole, 1e-3, 1, QelSkillBasic));
  EXPECT_EQ(fitting->IsExact(), 1);
  const QelNurbsCurve* const result = fitting->GetNurbsCurve();
  EXPECT_NE(result, curve);
  EXPECT_TRUE(result->GetLimits() == whole);
  EXPECT_TRUE(curve->GetLimits() == trim);
}

}  // namespace
}  // namespace galvorn
