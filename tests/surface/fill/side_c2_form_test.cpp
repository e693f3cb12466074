#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <vector>

#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/spline/multiform.h"
#include "galvorn/platform/spline/spline.h"
#include "surface/fill/side_c2_form.h"

// The quintic C2 at the knots of a side below C2 there, against the side it stands for.

namespace galvorn {
namespace {

struct SideFormCase {
  const char* name;
  int degree;
  std::vector<double> knots;  // inner knots, with repeats, of [2, 7]
  bool rational;
  double length;  // a share of the form's size, about 10
};

// A form of space over [2, 7] on the inner knots given, its poles on a wavy, uneven track far
// from the origin and, for a rational one, weights between 0.6 and 1.5.
QelMathNurbsMultiForm MakeSideForm(const SideFormCase& c) {
  std::vector<double> flat(c.degree + 1, 2.0);
  flat.insert(flat.end(), c.knots.begin(), c.knots.end());
  flat.insert(flat.end(), c.degree + 1, 7.0);
  const QelKnotVector knots = QelKnotVector::CreateFromFlatKnots(c.degree, flat);
  const int count = knots.GetNumberOfControlPoints();
  std::vector<QelMathPoint> poles;
  std::vector<double> weights;
  for (int j = 0; j < count; ++j) {
    const double x = 10.0 * j / (count - 1) + 0.3 * std::sin(1.3 * j);
    poles.emplace_back(3e3 + x, -2e3 + std::cos(0.7 * j) * (1 + 0.2 * (j % 2)), 500 + 0.4 * j);
    weights.push_back(1.0 + 0.5 * std::sin(0.9 * j + 0.4));
  }
  QelMathNurbsMultiForm form;
  form.Set(poles.data(), c.rational ? 1 : 0, knots, 3, 1, c.rational ? weights.data() : nullptr);
  return form;
}

// The largest distance at equal parameters, sampled densely on every span of either form.
double SampledFormDeparture(const QelMathNurbsMultiForm& a, const QelMathNurbsMultiForm& b) {
  std::vector<double> cuts;
  for (const QelMathNurbsMultiForm* form : {&a, &b}) {
    const QelKnotVector& knots = *form->GetKnotVector();
    for (int rank = 1; rank <= knots.GetNumberOfKnots(); ++rank) {
      cuts.push_back(knots.GetKnotValue(rank));
    }
  }
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  double worst = 0;
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
    for (int s = 0; s <= 40; ++s) {
      const double t = cuts[i] + (cuts[i + 1] - cuts[i]) * s / 40;
      worst = std::max(worst, (a.EvalPoint(t) - b.EvalPoint(t)).Norm());
    }
  }
  return worst;
}

// The value and first two derivatives of the homogeneous form at an end of its range.
std::vector<double> FormEndData(const QelMathNurbsMultiForm& form, bool atStart) {
  const QelSpline spline = form.GetHomogeneousSpline();
  const int arc = atStart ? 1 : spline.knots.GetNumberOfArcs();
  const double local = atStart ? 0.0 : spline.knots.GetLastKnot() - spline.knots.GetKnotValue(arc);
  std::vector<double> out(3 * spline.width);
  QelEvalSpline(spline, arc, local, 2, out.data());
  return out;
}

class SideC2FormTest : public ::testing::TestWithParam<SideFormCase> {};

// The form is a quintic C2 at every knot, within the length of the side at equal parameters, with
// the side's value and first two derivatives at both ends, and at most twice its arcs; where the
// length is loose, no more arcs than the side.
TEST_P(SideC2FormTest, HoldsTheSideWithinTheLength) {
  const SideFormCase c = GetParam();
  const QelMathNurbsMultiForm side = MakeSideForm(c);
  ASSERT_TRUE(TakesAFormC2AtItsKnots(side));
  const double length = c.length * 10;
  QelMathNurbsMultiForm form = side;
  const C2FormOutcome outcome = MakeC2AtItsKnots(form, length);
  ASSERT_TRUE(outcome.made);
  EXPECT_EQ(form.GetDegree(), 5);
  EXPECT_TRUE(IsC2AtItsKnots(form));
  EXPECT_EQ(form.IsRational(), side.IsRational());
  const double departure = SampledFormDeparture(side, form);
  EXPECT_LE(departure, length);
  EXPECT_LE(outcome.departure, length);
  EXPECT_GE(outcome.departure, 0.5 * departure);  // its own measure sees the worst
  for (bool atStart : {true, false}) {
    const std::vector<double> expected = FormEndData(side, atStart),
                              actual = FormEndData(form, atStart);
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_NEAR(actual[i], expected[i], 1e-9 * (1 + std::fabs(expected[i]))) << i;
    }
  }
  const int arcs = side.GetKnotVector()->GetNumberOfArcs();
  EXPECT_LE(form.GetKnotVector()->GetNumberOfArcs(), 2 * arcs);
  if (c.length >= 1e-2) {
    EXPECT_LE(form.GetKnotVector()->GetNumberOfArcs(), arcs);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, SideC2FormTest,
    ::testing::Values(
        SideFormCase{"QuadraticLoose", 2, {2.4, 3.1, 3.5, 4.6, 5.0, 6.2}, false, 5e-2},
        SideFormCase{"QuadraticFine", 2, {2.4, 3.1, 3.5, 4.6, 5.0, 6.2}, false, 1e-7},
        SideFormCase{"QuadraticOfThreeArcsAtTheNoise", 2, {3.0, 6.5}, false, 1e-10},
        SideFormCase{"RationalQuadratic", 2, {2.8, 3.3, 4.1, 5.9}, true, 1e-7},
        SideFormCase{"CubicWithADoubleKnot", 3, {2.5, 3.6, 4.4, 4.4, 5.2, 6.1}, false, 1e-7},
        SideFormCase{"QuinticWithAFourfoldKnot", 5, {3.3, 3.3, 3.3, 3.3, 5.5}, false, 1e-7}),
    [](const ::testing::TestParamInfo<SideFormCase>& row) { return std::string(row.param.name); });

// What it does not take stays as it was: a form C2 at its knots, one with a knot of position only,
// one above degree 5.
TEST(SideC2FormEdgesTest, LeavesAloneWhatItCannotHold) {
  const QelMathNurbsMultiForm c2 = MakeSideForm({"", 3, {3.0, 4.0, 5.5}, false, 0});
  const QelMathNurbsMultiForm corner = MakeSideForm({"", 2, {3.0, 4.5, 4.5}, false, 0});
  const QelMathNurbsMultiForm high = MakeSideForm({"", 6, {4.0, 4.0, 4.0, 4.0, 4.0}, false, 0});
  for (const QelMathNurbsMultiForm* side : {&c2, &corner, &high}) {
    EXPECT_FALSE(TakesAFormC2AtItsKnots(*side));
    QelMathNurbsMultiForm form = *side;
    EXPECT_FALSE(MakeC2AtItsKnots(form, 1.0).made);
    EXPECT_EQ(form.GetKnotVector()->GetNumberOfArcs(), side->GetKnotVector()->GetNumberOfArcs());
  }
}

// A cubic joined in position only at 4.5, its poles beside the joint set so that the pieces meet
// at equal speeds, tangent but for a turn of `degrees` about the normal of the joint's plane.
QelMathNurbsMultiForm JoinedSideForm(double degrees) {
  QelMathNurbsMultiForm form = MakeSideForm({"", 3, {3.0, 4.0, 4.5, 4.5, 4.5, 5.5}, false, 0});
  const std::span<const double> flat = form.GetKnotVector()->GetFlatKnots();
  int joint = 0;  // the pole the pieces share, from 0: the knot stands at flat[joint + 1 .. + 3]
  while (!(flat[joint + 1] == 4.5 && flat[joint + 3] == 4.5)) ++joint;
  const QelMathPoint p = form.GetOneControlPoint(joint + 1);
  const QelMathVector in = p - form.GetOneControlPoint(joint);
  // Derivatives 3 (P_j - P_j-1) / h_left and 3 (P_j+1 - P_j) / h_right: spans 0.5 and 1.0.
  const QelMathVector out = in * 2.0;
  const QelMathVector normal = in.Cross(QelMathVector(0, 0, 1));
  const double a = degrees * std::numbers::pi / 180;
  const QelMathVector turned =
      out * std::cos(a) + normal * (out.Norm() / normal.Norm() * std::sin(a));
  form.SetOneControlPoint(joint + 2, 1, p + turned);
  return form;
}

// A joint of position only is taken where its turn lies within the angle given, and spanned by a
// quintic C2 there within the length; a corner is not, nor any such joint without an angle.
TEST(SideC2FormEdgesTest, SpansAJointOfPositionOnlyWithinItsTurn) {
  constexpr double kTurn = std::numbers::pi / 360;  // half a degree
  const QelMathNurbsMultiForm tangent = JoinedSideForm(0.1), corner = JoinedSideForm(2.0);
  EXPECT_FALSE(TakesAFormC2AtItsKnots(tangent));
  EXPECT_FALSE(TakesAFormC2AtItsKnots(corner, kTurn));
  ASSERT_TRUE(TakesAFormC2AtItsKnots(tangent, kTurn));
  QelMathNurbsMultiForm form = tangent;
  const double length = 1e-6;
  ASSERT_TRUE(MakeC2AtItsKnots(form, length, kTurn).made);
  EXPECT_EQ(form.GetDegree(), 5);
  EXPECT_TRUE(IsC2AtItsKnots(form));
  EXPECT_LE(SampledFormDeparture(tangent, form), length);
  QelMathNurbsMultiForm left = corner;
  EXPECT_FALSE(MakeC2AtItsKnots(left, 1.0, kTurn).made);
}

}  // namespace
}  // namespace galvorn
