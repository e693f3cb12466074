/*
 * Checks interpolation by sampling a known polynomial curve, building a spline from the samples
 * and asking for the same curve back. This works because the data fix just one polynomial of the
 * degree in question. The tests cover splines through points with optional end tangents, splines
 * from points and derivatives at every knot, and data with a kink, and they also expect unusable
 * input to throw.
 */
#include "galvorn/platform/spline/interpolation.h"

#include <memory>

#include "galvorn/platform/math/set_of_points_nd.h"
#include "support/matchers.h"
#include "support/multiforms.h"

namespace galvorn::test {
namespace {

/// The spline through the coordinates 2, 0 and 1 of the points.
QelMathNurbsMultiForm Interpolate(const QelMathSetOfPointsND& points,
                                  const QelKnotVector* imposed) {
  // The buffers have room for every point given, which is enough since repeated points only lower
  // the number used. The first call fills them and the second turns them into poles, so their
  // order is fixed.
  int count = points.GetNumberOfPoints();
  std::vector<double> positions(3 * count), derivatives(3 * count);
  const std::unique_ptr<QelKnotVector> knots(HermitInterpolation(
      points, 3, 2, 0, 1, positions.data(), derivatives.data(), count, imposed));
  const std::unique_ptr<QelMathPoint[]> poles(
      GetHermitInterpolationResult(positions.data(), derivatives.data(), count, *knots, 3));
  return {nullptr, poles.get(), 0, *knots, 3, 1};
}

// Undoes the choice of coordinates 2, 0 and 1: (1, 2, 3) is stored as {2, 3, 1} and read back as
// 1, 2, 3.
std::array<double, 3> Shuffled(const QelMathVector& v) { return {v.GetY(), v.GetZ(), v.GetX()}; }

TEST(HermitInterpolation, ReproducesTheHighestDegreeThatItsDataFix) {
  // The degree is the number of points and tangents less one, at most 3: three points and a
  // tangent fix a cubic, three points alone a parabola, two points alone a line.
  struct Case {
    std::vector<double> knots;
    bool startTangent, endTangent;
    int degree;
  };
  const std::vector<double> many = {2, 2.3, 3.9, 4.0, 6.1, 7};
  const Case cases[] = {
      {many, false, false, 3},         {many, true, true, 3},       {many, false, true, 3},
      {{2, 3, 5, 7}, false, false, 3}, {{2, 3, 7}, true, false, 3}, {{2, 3, 7}, false, true, 3},
      {{2, 3, 7}, false, false, 2},    {{2, 7}, true, true, 3},     {{2, 7}, false, true, 2},
      {{2, 7}, true, false, 2},        {{2, 7}, false, false, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    const QelMathNurbsMultiForm truth =
        WavyForms(QelKnotVector::CreateOneArc(c.degree, 2, 7), 1, false);
    // Interpolate takes this object by reference to the plain point set; passed by value, it would
    // lose its tangents.
    QelMathSetOfPointsNDTwoTangents points(3);
    for (const double t : c.knots) points.AddPoint(Shuffled(DerivativeAt(truth, t, 0)).data());
    if (c.startTangent) points.SetFirstTangent(Shuffled(DerivativeAt(truth, 2, 1)).data());
    if (c.endTangent) points.SetLastTangent(Shuffled(DerivativeAt(truth, 7, 1)).data());
    // Imposing the sampled parameters keeps the result comparable with the truth at equal
    // parameters; chord lengths would run through the curve at another pace.
    const QelKnotVector imposed = QelKnotVector::CreateClamped(5, c.knots, 3);
    EXPECT_LT(LargestGap(Interpolate(points, &imposed), truth), 1e-11);
  }
}

TEST(HermitInterpolation, UsesChordLengthsAndDropsRepeatedPoints) {
  QelMathSetOfPointsND points(3);
  for (const QelMathPoint& p :
       {QelMathPoint(0, 0, 0), QelMathPoint(3, 4, 0), QelMathPoint(3, 4, 0)})
    points.AddPoint(p);
  points.AddPoint(QelMathPoint(3, 4, 2));
  // The chords are 5, 0 and 2 long, which gives knots 0, 5 and 7 once the repeated point is gone.
  // At 5 the curve meets (3, 4, 0), read in the order 2, 0, 1 as (0, 3, 4).
  const QelMathNurbsMultiForm spline = Interpolate(points, nullptr);
  EXPECT_TRUE(*spline.GetKnotVector() == Knots(3, {0, 5, 7}, {4, 1, 4}));
  EXPECT_THAT(spline.EvalPoint(5), IsNear(QelMathPoint(0, 3, 4), 1e-13));

  const QelKnotVector tooFew(3);
  EXPECT_THROW(Interpolate(points, &tooFew), QelMathInputError);
  // Removing the last point first keeps the other indices valid. Two equal points remain, too few
  // for a curve once the repeat is dropped.
  points.RemovePoint(3);
  points.RemovePoint(0);
  EXPECT_THROW(Interpolate(points, nullptr), QelMathInputError);
}

TEST(HermiteMultiForm, ReproducesACubicAndAQuintic) {
  const QelKnotVector knots = UnevenCubicKnots();
  for (const int degree : {3, 5}) {
    const QelMathNurbsMultiForm truth =
        WavyForms(QelKnotVector::CreateOneArc(degree, 2, 7), 2, false);
    std::vector<QelMathSetOfPointsND> data(3, QelMathSetOfPointsND(6));
    for (int order = 0; order < 3; ++order) {
      for (int rank = 1; rank <= knots.GetNumberOfKnots(); ++rank) {
        double both[6];
        DerivativeAt(truth, knots.GetKnotValue(rank), order, 1).GetCoord(both);
        DerivativeAt(truth, knots.GetKnotValue(rank), order, 2).GetCoord(both + 3);
        data[order].AddPoint(both);
      }
    }
    // Second derivatives decide the degree: with them each arc has six conditions, three at either
    // end, and becomes a quintic; without them it has four and becomes a cubic.
    const QelMathNurbsMultiForm form(nullptr, knots, data[0], data[1],
                                     degree == 5 ? &data[2] : nullptr);
    EXPECT_EQ(form.GetDegree(), degree);
    EXPECT_LT(LargestGap(form, truth), 1e-11);
  }
}

TEST(HermiteSpline, KeepsEachSideOfAKink) {
  // Two quintics that meet at 4 with other derivatives: the data repeat the parameter 4.
  const QelMathNurbsMultiForm left = WavyForms(QelKnotVector::CreateOneArc(5, 2, 7), 1, false);
  const QelMathVector c(0.3, -1.1, 0.7), d(0.9, 0.2, -0.4);
  const auto right = [&](double t, int order) {
    const double s = t - 4;
    // The added part is zero at 4 while its derivatives there are c and 2d, so the curve stays
    // connected but its slope and curvature jump.
    const QelMathVector added[] = {c * s + d * (s * s), c + d * (2 * s), d * 2.0};
    return DerivativeAt(left, t, order) + added[order];
  };
  const std::vector<double> parameters = {2, 3.1, 4, 4, 5.5, 7};
  std::vector<double> rows[3];
  for (int i = 0; i < 6; ++i) {
    for (int order = 0; order < 3; ++order) {
      const QelMathVector v =
          i < 3 ? DerivativeAt(left, parameters[i], order) : right(parameters[i], order);
      rows[order].insert(rows[order].end(), v.Data(), v.Data() + 3);
    }
  }
  const QelSpline spline =
      QelHermiteSpline(parameters, 3, rows[0].data(), rows[1].data(), rows[2].data());
  // A plain inner knot of multiplicity 3 keeps two derivatives continuous, while 5 at the kink
  // keeps only the position. The 23 knots give 17 poles, matching 6 * 3 data less the position
  // shared at 4.
  EXPECT_TRUE(spline.knots == Knots(5, {2, 3.1, 4, 5.5, 7}, {6, 3, 5, 3, 6}));

  std::vector<QelMathPoint> poles;
  for (int pole = 0; pole < spline.PoleCount(); ++pole) poles.emplace_back(spline.Pole(pole));
  const QelMathNurbsMultiForm form(nullptr, poles.data(), 0, spline.knots, 3, 1);
  for (const double t : {2.0, 2.6, 3.1, 3.7}) {
    EXPECT_THAT(form.EvalPoint(t), IsNear(QelMathPoint(DerivativeAt(left, t, 0)), 1e-12));
  }
  for (const double t : {4.0, 4.8, 5.5, 6.9}) {
    EXPECT_THAT(form.EvalPoint(t), IsNear(QelMathPoint(right(t, 0)), 1e-12));
  }
  for (int order = 1; order < 3; ++order) {  // arc 2 ends at the kink, arc 3 starts there
    EXPECT_THAT(DerivativeAt(form, 4, order), IsNear(right(4, order), 1e-10));
    QelMathPoint point;
    QelMathVector d1, d2;
    // Arc 2 runs from 3.1 to 4, so the local parameter 0.9 reaches the kink from the left.
    form.Eval(2, 0.9, QelEvalUpToOrder(2), &point, &d1, &d2);
    EXPECT_THAT(order == 1 ? d1 : d2, IsNear(DerivativeAt(left, 4, order), 1e-10));
  }

  const double decreasing[] = {2, 4, 3};
  EXPECT_THROW(QelHermiteSpline(decreasing, 1, rows[0].data(), rows[1].data(), nullptr),
               QelMathInputError);
  // A parameter may occur twice, once for each side of a kink; a third has no side left to
  // describe.
  const double threeEqual[] = {2, 4, 4, 4, 5};
  EXPECT_THROW(QelHermiteSpline(threeEqual, 1, rows[0].data(), rows[1].data(), nullptr),
               QelMathInputError);
}

}  // namespace
}  // namespace galvorn::test
