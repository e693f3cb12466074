#include "galvorn/surface/blend/connect_rows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <span>
#include <vector>

#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "support/geometry_fixture.h"
#include "support/multiforms.h"

namespace galvorn {
namespace {

using test::LargestPoleGap;
using test::UnevenCubicKnots;

// A source of `forms` rows of poles on uneven cubic knots: row 1 a wavy border, each next row
// the one before plus a field that changes along the row.
QelFrFNurbsMultiForm Source(int forms) {
  const QelKnotVector along = UnevenCubicKnots();
  const int n = along.GetNumberOfControlPoints();
  std::vector<QelMathPoint> poles(static_cast<std::size_t>(n) * forms);
  for (int j = 0; j < n; ++j) {
    QelMathPoint p(1.5 * j - 2, 0.3 * std::sin(j), 4 + 0.1 * j * j);
    for (int f = 0; f < forms; ++f) {
      poles[j * forms + f] = p;
      p = p + QelMathVector(0.2 * j, 1.0 + 0.1 * f, 0.4 - 0.05 * j * f);
    }
  }
  return QelFrFNurbsMultiForm(nullptr, poles.data(), 0, along, 3, forms);
}

double PoleGap(const QelMathPoint& a, const QelMathPoint& b) { return (a - b).Norm(); }

/// Builds the rows and answers the copy that `GetResult` hands over.
std::unique_ptr<QelFrFNurbsMultiForm> Built(QelFrFConnectRows& rows) {
  rows.BuildRows();
  QelFrFNurbsMultiForm* result = nullptr;
  rows.GetResult(result);
  return std::unique_ptr<QelFrFNurbsMultiForm>(result);
}

TEST(ConnectRowsTest, TangentRowIsTheBorderPlusTheMeanRatioOfTheSourceLeg) {
  const QelFrFNurbsMultiForm source = Source(2);
  const QelKnotVector across(3);
  QelFrFConnectRows rows(nullptr, &source, &across, 1, nullptr);
  rows.SetTangentRatios(0.5, 1.0);
  rows.SetEndAngles(0.7, -1.3);
  const std::unique_ptr<QelFrFNurbsMultiForm> result = Built(rows);
  ASSERT_TRUE(result);
  ASSERT_EQ(result->GetNumberOfForms(), 2);
  for (int j = 1; j <= 6; ++j) {
    const QelMathPoint& border = source.GetOneControlPoint(j, 1);
    EXPECT_EQ(result->GetOneControlPoint(j, 1).GetX(), border.GetX());
    EXPECT_EQ(result->GetOneControlPoint(j, 1).GetY(), border.GetY());
    EXPECT_EQ(result->GetOneControlPoint(j, 1).GetZ(), border.GetZ());
    const QelMathPoint expected = border + 0.75 * (source.GetOneControlPoint(j, 2) - border);
    EXPECT_LT(PoleGap(result->GetOneControlPoint(j, 2), expected), 1e-12) << j;
  }

  // The end angles are only kept.
  QelFrFConnectRows plain(nullptr, &source, &across, 1, nullptr);
  plain.SetTangentRatios(0.5, 1.0);
  const std::unique_ptr<QelFrFNurbsMultiForm> without = Built(plain);
  EXPECT_EQ(LargestPoleGap(*without, *result), 0.0);
}

// The curvature row is A + (q t1 + t2)(B - A) + q (C - 2B + A) on the source rows A, B, C, with
// q = r^2 d1 (d2 - 1) / (d2 (d1 - 1)), d1 the patch's degree across and d2 the source's; with no
// source knots the source is one arc across its three forms (d2 = 2).
TEST(ConnectRowsTest, CurvatureRowFollowsTheC2Formula) {
  const QelFrFNurbsMultiForm source = Source(3);
  const QelKnotVector patch(4);
  const QelKnotVector sourceKnots(3);
  struct Case {
    const QelKnotVector* sourceKnots;
    double d2;
  };
  for (const Case& c : {Case{&sourceKnots, 3.0}, Case{nullptr, 2.0}}) {
    QelFrFConnectRows rows(nullptr, &source, c.sourceKnots, 2, &patch);
    rows.SetTangentRatios(1.2, 0.8);
    const double ratios[2] = {0.3, 0.9};
    rows.SetCurvatureRatios(ratios);
    const std::unique_ptr<QelFrFNurbsMultiForm> result = Built(rows);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->GetNumberOfForms(), 3);
    const double r = 1.0, d1 = 4.0;
    const double q = r * r * d1 * (c.d2 - 1) / (c.d2 * (d1 - 1));
    for (int j = 1; j <= 6; ++j) {
      const QelMathPoint& a = source.GetOneControlPoint(j, 1);
      const QelMathPoint& b = source.GetOneControlPoint(j, 2);
      const QelMathPoint& cc = source.GetOneControlPoint(j, 3);
      const QelMathPoint expected = a + (q * 0.3 + 0.9) * (b - a) + q * ((cc - b) - (b - a));
      EXPECT_LT(PoleGap(result->GetOneControlPoint(j, 3), expected), 1e-12) << j;
      EXPECT_LT(PoleGap(result->GetOneControlPoint(j, 2), b), 1e-12) << j;
    }
  }
}

// On knots of several arcs across, on both sides, the cross curves through the rows meet with
// curvature: at the border the patch's C' is m times the source's and its C'' is m^2 times the
// source's plus a multiple of C', as the platform's evaluation of the two curves shows.
class ConnectRowsOnKnotsTest : public GeometryTest {};

TEST_F(ConnectRowsOnKnotsTest, CurvatureRowFollowsTheKnotSpacingOnBothSides) {
  const QelFrFNurbsMultiForm source = Source(3);
  struct Case {
    QelKnotVector sourceKnots, patchKnots;
  };
  const Case cases[] = {
      {test::Knots(3, {0, 0.3, 0.7, 2}, {4, 1, 1, 4}), test::Knots(4, {-1, -0.6, 1}, {5, 1, 5})},
      {test::Knots(4, {1, 1.5, 3}, {5, 2, 5}), test::Knots(3, {0, 0.2, 0.45, 1}, {4, 1, 1, 4})},
      {test::Knots(3, {0, 1}, {4, 4}), test::Knots(5, {0, 0.15, 0.5, 1}, {6, 1, 1, 6})},
  };
  for (const Case& c : cases) {
    QelFrFConnectRows rows(nullptr, &source, &c.sourceKnots, 2, &c.patchKnots);
    rows.SetTangentRatios(1.3, 0.9);
    const double ratios[2] = {0.3, 0.9};
    rows.SetCurvatureRatios(ratios);
    const std::unique_ptr<QelFrFNurbsMultiForm> result = Built(rows);
    ASSERT_TRUE(result);
    // The cross curve of column j through the first rows, the further poles anywhere.
    const auto crossCurve = [&](const QelFrFNurbsMultiForm& rows3, const QelKnotVector& knots,
                                int j) {
      std::vector<QelMathPoint> poles;
      for (int f = 1; f <= 3; ++f) poles.push_back(rows3.GetOneControlPoint(j, f));
      while (int(poles.size()) < knots.GetNumberOfControlPoints()) {
        poles.push_back(poles.back() + QelMathVector(0.3, 1.1, -0.2 * double(poles.size())));
      }
      return factory->CreateNurbsCurve(knots, false, std::span<const QelMathPoint>(poles));
    };
    for (int j = 1; j <= source.GetNumberOfCPsByForm(); ++j) {
      const QelNurbsCurve* s = crossCurve(source, c.sourceKnots, j);
      const QelNurbsCurve* p = crossCurve(*result, c.patchKnots, j);
      const QelMathVector s1 = s->EvalFirstDeriv(s->GetStartLimit());
      const QelMathVector s2 = s->EvalSecondDeriv(s->GetStartLimit());
      const QelMathVector p1 = p->EvalFirstDeriv(p->GetStartLimit());
      const QelMathVector p2 = p->EvalSecondDeriv(p->GetStartLimit());
      const double m = p1.Norm() / s1.Norm();
      EXPECT_LT((p1 - m * s1).Norm(), 1e-12 * p1.Norm()) << j;
      // What is left of p'' - m^2 s'' once its part along s' is taken away.
      const QelMathVector rest = p2 - m * m * s2;
      const QelMathVector across = rest - (rest.Dot(s1) / s1.Dot(s1)) * s1;
      EXPECT_LT(across.Norm(), 1e-12 * (m * m * s2).Norm()) << j;
    }
  }
}

TEST(ConnectRowsTest, NoRowsBeforeBuildAndNothingAfterClean) {
  const QelFrFNurbsMultiForm source = Source(2);
  QelFrFConnectRows rows(nullptr, &source, nullptr, 1, nullptr);
  QelFrFNurbsMultiForm* raw = &const_cast<QelFrFNurbsMultiForm&>(source);
  rows.GetResult(raw);
  EXPECT_EQ(raw, nullptr);
  rows.BuildRows();
  rows.Clean();
  rows.GetResult(raw);
  EXPECT_EQ(raw, nullptr);
}

}  // namespace
}  // namespace galvorn
