// The settings that a caller hands the curve operators: a tolerance, a length, a radius, a
// parameter, limits, a point or a vector that is no number (NaN, +inf, -inf) is refused with the
// operators' input error 0x20008 before anything is made or stored, and the factory is left as it
// was. The runs of whole operators on broken input are in the bad-input program.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "galvorn/curve/cleaning/improvement/cn_to_c2.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/quality_analysis.h"
#include "galvorn/curve/conversion/curve_fitting.h"
#include "galvorn/curve/conversion/involute.h"
#include "galvorn/curve/editing/degree_modification.h"
#include "galvorn/curve/editing/interprox.h"
#include "galvorn/curve/fitting/curve_fit.h"
#include "galvorn/curve/fitting/free_knot_fit.h"
#include "galvorn/curve/fitting/point_smoothing.h"
#include "galvorn/curve/fitting/repeated_fit.h"
#include "galvorn/curve/fitting/spine_fit.h"
#include "galvorn/curve/fitting/surface_fit.h"
#include "galvorn/curve/query/distance_point_chain.h"
#include "galvorn/curve/query/geometric_continuity.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "refused_rows.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using refused_rows::ExpectEveryRowRefused;
using refused_rows::kInfinity;
using refused_rows::kNaN;
using refused_rows::Raised;
using refused_rows::Row;

/// A factory of scale 1 and the newest behaviour; a cubic on uneven knots some 200 units out, and
/// samples of it.
class RefusedCurveSetting : public testing::Test {
 protected:
  // The destructor body runs before the members are destroyed, so the factory is already closed
  // when `chain` lets go of its curve. The plain pointers made through the factory, such as
  // `cubic` and `surface`, are not deleted one by one; they are left to this closing.
  ~RefusedCurveSetting() override { QelCloseVyrContainer(factory); }

  /// Points of the cubic at evenly spread parameters, and the parameters.
  void Sample(int count, std::vector<QelMathPoint>& points, std::vector<double>& params) const {
    // Sample k lies at the fraction k / (count - 1) of the limits, so the first and last samples
    // are the two ends: with 20 samples, k = 19 gives 19 / 19 = 1. `count` must be at least 2,
    // since 1 would divide zero by zero and give a NaN parameter.
    const QelCrvLimits limits = cubic->GetLimits();
    for (int k = 0; k < count; ++k) {
      const QelCrvParam param(double(k) / (count - 1), limits);
      // Both vectors are appended to and not cleared, so index k of one belongs to index k of the
      // other only while the caller starts with two empty vectors. A caller that samples twice
      // into the same pair has to clear them in between.
      points.push_back(cubic->EvalPoint(param));
      params.push_back(param.GetParam());
    }
  }

  // Twelve samples of the cubic as a set of dimension 3. The point at index `spoiled` takes `bad`
  // as its y; an index of -1 matches no k, so the set stays finite and `bad` is not used.
  QelMathSetOfPointsND PointSet(double bad, int spoiled) const {
    std::vector<QelMathPoint> points;
    std::vector<double> params;
    Sample(12, points, params);
    QelMathSetOfPointsND set(3, 12);
    for (int k = 0; k < 12; ++k) {
      QelMathPoint point = points[k];
      if (k == spoiled) point = QelMathPoint(point.GetX(), bad, point.GetZ());
      set.AddPoint(point);
    }
    return set;
  }

  /// A bicubic patch on uneven knots, waving.
  QelNurbsSurface* Patch() const {
    // One knot vector serves both directions of the patch. The surface fit rows rely on this when
    // they hand the U knots over for V as well.
    const QelKnotVector knots = QelKnotVector::CreateClamped(3, std::vector<double>{0, 0.4, 1}, 1);
    QelMathGridOfPoints poles(knots.GetNumberOfControlPoints(), knots.GetNumberOfControlPoints());
    for (int i = 0; i < knots.GetNumberOfControlPoints(); ++i) {
      for (int j = 0; j < knots.GetNumberOfControlPoints(); ++j) {
        // Pole (i, j) is `start` plus (5i, 4j, sin(i + 2j)). For i = 1, j = 2 that is (205, -32,
        // 15 + sin 5), about (205, -32, 14.04), so the heights wave by at most 1 around z = 15.
        poles.SetPoint(start + QelMathVector(5.0 * i, 4.0 * j, std::sin(i + 2.0 * j)), i, j);
      }
    }
    return factory->CreateNurbsSurface(knots, knots, false, poles);
  }

  // The rows returned here capture the fixture through `this`, so they may be run only while the
  // fixture lives. They share its curves and surface, which is why a row spoils local copies and
  // not the members.
  std::vector<Row> ApproximationRows();
  std::vector<Row> DerivativeFitRows();
  std::vector<Row> PointFitRows();
  std::vector<Row> QueryRows();

  // The order of the members matters, because they are initialised from top to bottom. The curves
  // need `factory` and `start`, the chain needs `cubic` and `newest`, and `Patch` reads `factory`
  // and `start`, so moving one of those below its users would hand them an uninitialised value.
  QelGeoFactory* const factory = VyrCreateRootContainer();
  QelSoftwareConfiguration* const newest = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  const QelMathPoint start{200, -40, 15};
  QelNurbsCurve* const cubic = refused_rows::RisingCubic(*factory, start);
  QelNurbsCurve* const other = refused_rows::RisingCubic(*factory, start + QelMathVector(0, 12, 4));
  const QelChainRef chain = QelMakeForwardChain({cubic}, newest);
  QelNurbsSurface* const surface = Patch();
};

/// The fit to NURBS, the degree lowering, the interprox and the point smoothing.
std::vector<Row> RefusedCurveSetting::ApproximationRows() {
  // In a row the last refusal is left to escape, and `ExpectEveryRowRefused` reads its code;
  // earlier ones are checked inside the row with `Raised`. When a creator refuses, the exception
  // leaves before `delete` gets a pointer; when it wrongly succeeds, `delete` removes the result
  // and the row fails on the code 0.
  return {
      {"fitting without a configuration: the deviation",
       [&](double bad) { delete CreateCrvFittingToNurbsCrv(factory, *cubic, bad, 0); }},
      {"degree lowering without a configuration: the deviation",
       [&](double bad) { delete CreateCrvDegreeModification(factory, cubic, 2, bad); }},
      {"interprox: tension, smoothness, approximation tolerance",
       [&](double bad) {
         QelList<QelCurve*> curves;
         curves.Append(cubic);
         // The points are whole, as -1 spoils none, so a refusal below can come only from the
         // number under test. Three numbers are tried in turn while the other two keep the good
         // values 1 and 1e-3.
         const QelMathSetOfPointsND points = PointSet(0, -1);
         const double one = 1, small = 1e-3;
         EXPECT_EQ(Raised([&] {
                     delete QelCreateInterproxCrv(factory, newest, curves, &points, nullptr, bad,
                                                  one, small, nullptr, QelSkillAdvanced);
                   }),
                   0x20008u);
         EXPECT_EQ(Raised([&] {
                     delete QelCreateInterproxCrv(factory, newest, curves, &points, nullptr, one,
                                                  bad, small, nullptr, QelSkillAdvanced);
                   }),
                   0x20008u);
         // This third call is not wrapped. Inside `Raised` its error would be swallowed, the row
         // would return normally and the outer check would read 0 in place of 0x20008.
         delete QelCreateInterproxCrv(factory, newest, curves, &points, nullptr, one, one, bad,
                                      nullptr, QelSkillAdvanced);
       }},
      {"point smoothing: the smoothing weight",
       [&](double bad) {
         QelMathSetOfPointsND points = PointSet(0, -1);
         // The owner is declared after the points whose address it was given, so it is destroyed
         // before them, also when the exception from the setter unwinds the row. The count of
         // objects in the factory is compared after that unwinding.
         const std::unique_ptr<QelLiss> liss(
             QelCreateLiss(factory, newest, &points, 1e-3, QelSkillAdvanced));
         liss->SetSmoothingWeight(bad);
       }},
  };
}

/// The fits to points and their derivatives, of curves and of a surface.
std::vector<Row> RefusedCurveSetting::DerivativeFitRows() {
  return {
      {"fit to points and derivatives: a point, a derivative",
       [&](double bad) {
         std::vector<QelMathPoint> points;
         std::vector<double> params;
         Sample(20, points, params);
         std::vector<QelMathVector> vectors(20, QelMathVector(1, 0.5, 0));
         const QelKnotVector* knots = cubic->GetKnotVector();
         // One derivative out of twenty is spoiled, in one coordinate, and not at an end. The
         // check has to look at the whole array to find it.
         vectors[5] = QelMathVector(0, bad, 1);
         EXPECT_EQ(Raised([&] {
                     delete CreateQelFitCurveToPtsAndDeriv(points.data(), vectors.data(), 1, knots,
                                                           20, params.data(), cubic);
                   }),
                   0x20008u);
         // The derivative is made finite again so that the fit can be built; its setters are then
         // tried with spoiled data on an object that was accepted.
         vectors[5] = QelMathVector(0, 1, 1);
         const std::unique_ptr<QelFitCurveToPtsAndDeriv> fit(CreateQelFitCurveToPtsAndDeriv(
             points.data(), vectors.data(), 1, knots, 20, params.data(), cubic));
         // The spoiled point goes into a copy, because `points` must still be finite for the call
         // with directions below. There the direction has to be the sole reason for the refusal.
         std::vector<QelMathPoint> spoiled = points;
         spoiled[11] = QelMathPoint(bad, 0, 0);
         EXPECT_EQ(Raised([&] { fit->SetPointsAndVectors(spoiled.data(), vectors.data()); }),
                   0x20008u);
         // Scaling (1, 0, inf) to unit length divides infinity by infinity, which is NaN. `Raised`
         // looks in the message for the number in play, so that number is changed to NaN for the
         // rest of this run; otherwise it would search for "inf" in a message about a NaN. The
         // outer check sets the number again for the next run.
         const std::vector<QelMathDirection> directions(20, QelMathDirection(1, 0, bad));
         // A direction is made of unit length, and an infinity in it becomes a NaN.
         refused_rows::NumberInPlay() = kNaN;
         fit->SetPointsAndDirections(points.data(), directions.data());
       }},
      {"repeated fit to points and derivatives: a point, a derivative",
       [&](double bad) {
         std::vector<QelMathPoint> points;
         std::vector<double> params;
         Sample(20, points, params);
         std::vector<QelMathVector> vectors(20, QelMathVector(1, 0.5, 0));
         const QelKnotVector* knots = cubic->GetKnotVector();
         vectors[3] = QelMathVector(bad, 0, 1);
         EXPECT_EQ(Raised([&] {
                     delete CreateQelFitToPtsAndDeriv(QelGetDefaultTolerance(), points.data(),
                                                      vectors.data(), 1, knots, 20, params.data(),
                                                      cubic);
                   }),
                   0x20008u);
         // The derivative is put back before the fit is made, so creation succeeds and the setter
         // is what meets the bad number. The last point can be spoiled in place, since nothing
         // reads `points` afterwards.
         vectors[3] = QelMathVector(0, 1, 1);
         const std::unique_ptr<QelFitToPtsAndDeriv> fit(
             CreateQelFitToPtsAndDeriv(QelGetDefaultTolerance(), points.data(), vectors.data(), 1,
                                       knots, 20, params.data(), cubic));
         points[17] = QelMathPoint(0, 0, bad);
         fit->SetPointsAndVectors(points.data(), vectors.data(), nullptr);
       }},
      {"surface fit to points and derivatives: a point, a derivative",
       [&](double bad) {
         const QelKnotVector& knots = *surface->GetKnotVectorU();
         const std::vector<double> params = {0, 0.2, 0.45, 0.7, 0.85, 1};
         std::vector<QelMathPoint> points;
         // The points are pushed with v running fastest, so index 6a + b holds parameters a and b
         // of the list. Index 20 is (0.7, 0.45) and index 8 is (0.2, 0.45), both inside the 6 by 6
         // grid. The arrays of derivatives have 36 entries to match.
         for (const double u : params) {
           for (const double v : params) points.push_back(surface->EvalPoint(QelSurParam(u, v)));
         }
         std::vector<QelMathVector> du(36, QelMathVector(5, 0, 0)), dv(36, QelMathVector(0, 4, 0));
         du[20] = QelMathVector(5, bad, 0);
         EXPECT_EQ(Raised([&] {
                     delete CreateQelFitSurfToPtsAndDeriv(points.data(), du.data(), dv.data(), 1, 1,
                                                          &knots, &knots, 6, 6, params.data(),
                                                          params.data(), surface);
                   }),
                   0x20008u);
         // The derivative is restored first, so that the second creation is refused for its point
         // alone.
         du[20] = QelMathVector(5, 0, 0);
         points[8] = QelMathPoint(bad, 0, 0);
         delete CreateQelFitSurfToPtsAndDeriv(points.data(), du.data(), dv.data(), 1, 1, &knots,
                                              &knots, 6, 6, params.data(), params.data(), surface);
       }},
  };
}

/// The fit to a spine and the free-knot fit to points.
std::vector<Row> RefusedCurveSetting::PointFitRows() {
  return {
      {"spine fit: the tolerance",
       [&](double bad) { delete CreateQelFitSpineToCurve(cubic, bad, 0, 5, factory); }},
      {"free-knot fit: the tolerance",
       [&](double bad) {
         std::vector<QelMathPoint> points;
         std::vector<double> params;
         Sample(20, points, params);
         // The fit is given the address of a local copy of the knots, not the knot vector of
         // `cubic`, which other rows go on reading.
         QelKnotVector knots = *cubic->GetKnotVector();
         delete CreateQelFitCurveToPts(points.data(), QelMathVector(1, 0, 0),
                                       QelMathVector(1, 0, 0), 20, params.data(), &knots, 0, 0, 0,
                                       bad, cubic);
       }},
      {"free-knot fit: an end vector",
       [&](double bad) {
         std::vector<QelMathPoint> points;
         std::vector<double> params;
         Sample(20, points, params);
         QelKnotVector knots = *cubic->GetKnotVector();
         // One end vector is spoiled in y and the other stays (1, 0, 0). The tolerance is the good
         // 1e-3 here, so the vector is the only number that can be refused.
         delete CreateQelFitCurveToPts(points.data(), QelMathVector(1, bad, 0),
                                       QelMathVector(1, 0, 0), 20, params.data(), &knots, 0, 0, 0,
                                       1e-3, cubic);
       }},
      {"free-knot fit: a point and a parameter",
       [&](double bad) {
         std::vector<QelMathPoint> points;
         std::vector<double> params;
         Sample(20, points, params);
         QelKnotVector knots = *cubic->GetKnotVector();
         points[7] = QelMathPoint(bad, 0, 0);
         EXPECT_EQ(Raised([&] {
                     delete CreateQelFitCurveToPts(points.data(), QelMathVector(1, 0, 0),
                                                   QelMathVector(1, 0, 0), 20, params.data(),
                                                   &knots, 0, 0, 0, 1e-3, cubic);
                   }),
                   0x20008u);
         // `Sample` appends, so without clearing, the first twenty points would still include the
         // spoiled one at index 7. The second call would then be refused for that point and would
         // say nothing about the parameter.
         points.clear();
         params.clear();
         Sample(20, points, params);
         params[9] = bad;
         delete CreateQelFitCurveToPts(points.data(), QelMathVector(1, 0, 0),
                                       QelMathVector(1, 0, 0), 20, params.data(), &knots, 0, 0, 0,
                                       1e-3, cubic);
       }},
  };
}

/// The involute, the checks and distances between curves, the C2 conversion and the quality
/// analysis.
std::vector<Row> RefusedCurveSetting::QueryRows() {
  return {
      {"involute of a circle: angles, radius and tolerance",
       [&](double bad) {
         // The angle interval, the radius and the tolerance are spoiled in turn, with the others
         // held at (0, 3), 2 and 1e-3, so that each refusal points to a single number.
         EXPECT_EQ(Raised([&] {
                     QelCircleInvoluteToNurbsCrv(newest, factory, QelMathInterval(0, bad), 2, 1e-3);
                   }),
                   0x20008u);
         EXPECT_EQ(Raised([&] {
                     QelCircleInvoluteToNurbsCrv(newest, factory, QelMathInterval(0, 3), bad, 1e-3);
                   }),
                   0x20008u);
         QelCircleInvoluteToNurbsCrv(newest, factory, QelMathInterval(0, 3), 2, bad);
       }},
      {"continuity check: limits",
       [&](double bad) {
         EXPECT_EQ(Raised([&] {
                     QelFrFCheckGeometricContinuity(factory, cubic, other, QelCrvLimits(0, bad),
                                                    other->GetLimits(), newest);
                   }),
                   0x20008u);
         // A checker on good limits is needed to reach the setters, as the constructor refuses bad
         // limits itself. Between them the calls of this row spoil a lower limit once and an upper
         // limit twice, for the first curve and for the second.
         QelFrFCheckGeometricContinuity check(factory, cubic, other, cubic->GetLimits(),
                                              other->GetLimits(), newest);
         EXPECT_EQ(Raised([&] { check.SetCurveOne(cubic, QelCrvLimits(bad, 1)); }), 0x20008u);
         check.SetCurveTwo(other, QelCrvLimits(0.2, bad));
       }},
      {"continuity check: the maximum values",
       [&](double bad) {
         QelFrFCheckGeometricContinuity check(factory, cubic, other, cubic->GetLimits(),
                                              other->GetLimits(), newest);
         // The maximum value is passed by address and the other two are null, so the refusal must
         // come from the number read through the first pointer.
         check.SetMaxValues(&bad, nullptr, nullptr);
       }},
      {"largest distance between curves: limits",
       [&](double bad) {
         EXPECT_EQ(Raised([&] {
                     QelFrFDistanceMaxCrvCrv(factory, cubic, other, QelCrvLimits(bad, 1),
                                             other->GetLimits(), QelSkillAdvanced, newest);
                   }),
                   0x20008u);
         QelFrFDistanceMaxCrvCrv distance(factory, cubic, other, cubic->GetLimits(),
                                          other->GetLimits(), QelSkillAdvanced, newest);
         distance.SetCurveRef(cubic, QelCrvLimits(0, bad));
       }},
      {"C2 conversion: limits",
       [&](double bad) {
         // The limits go to the creator by address and have to outlive the call, hence the local.
         // The lower one is finite and only the upper one is bad.
         const QelCrvLimits limits(0.1, bad);
         delete QelCreateCnToC2(newest, factory, cubic, &limits);
       }},
      {"quality analysis: limits",
       [&](double bad) {
         delete QelCreateCurveQualityAnalysis(newest, factory, cubic, QelCrvLimits(bad, 1));
       }},
  };
}

TEST_F(RefusedCurveSetting, ANonFiniteSettingIsRefusedAndLeavesNothing) {
  std::vector<Row> rows = ApproximationRows();
  // The braced list and the vectors in it live until the loop ends, so binding a const reference
  // to them is enough; the rows are copied once, by the insert.
  for (const std::vector<Row>& more : {DerivativeFitRows(), PointFitRows(), QueryRows()})
    rows.insert(rows.end(), more.begin(), more.end());
  // The shared check runs every row three times and also compares the count of objects before and
  // after. A row added here must therefore make nothing that stays in the factory.
  ExpectEveryRowRefused(*factory, rows);
}

// The distance from a point to a chain refuses its point as the distances to the curves do, with
// the math error, at creation as `SetPoint` does; the creation took it, and the first run raised.
TEST_F(RefusedCurveSetting, TheChainDistanceRefusesAPointThatIsNotFinite) {
  for (const double bad : {kNaN, kInfinity, -kInfinity}) {
    SCOPED_TRACE(bad);
    const int before = factory->GetNumberOfObjects();
    // Both skills are tried, since the refusal is expected at creation whichever is asked for. The
    // error is `QelMathInputError`, a type that `Raised` does not catch, so this test checks it
    // with `RaisesCode` and not as a row of the table.
    for (const QelSkillValue skill : {QelSkillBasic, QelSkillAdvanced}) {
      EXPECT_TRUE(RaisesCode<QelMathInputError>(0x20008, [&] {
        delete CreateDistanceMin(factory, QelMathPoint(1, bad, 2), chain.Get(), skill);
      }));
    }
    EXPECT_EQ(factory->GetNumberOfObjects(), before);
  }
}

}  // namespace
}  // namespace galvorn
