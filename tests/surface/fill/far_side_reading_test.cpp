#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/spline/multiform.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "surface/fill/fill_tools.h"

// The fills read a side in its simplest form: a rational side raised in degree comes back to its
// own degree wherever it lies, in a model of any size.

namespace galvorn {
namespace {

/// The farthest of 101 points of `made` from `side`: each point's foot on the side by Newton's
/// steps from the nearest of 401 samples.
double FarthestFrom(const QelCurve& made, const QelCurve& side) {
  const double low = side.GetLimits().GetLowValue(), high = side.GetLimits().GetHighValue();
  double farthest = 0;
  for (int k = 0; k <= 100; ++k) {
    const QelMathPoint p = made.EvalPoint(QelCrvParam(
        made.GetLimits().GetLowValue() +
        (made.GetLimits().GetHighValue() - made.GetLimits().GetLowValue()) * k / 100.0));
    double t = low, best = HUGE_VAL;
    for (int s = 0; s <= 400; ++s) {
      const double u = low + (high - low) * s / 400.0;
      const double d = side.EvalPoint(QelCrvParam(u)).DistanceTo(p);
      if (d < best) best = d, t = u;
    }
    for (int step = 0; step < 20; ++step) {
      const QelCrvParam at(t);
      const QelMathVector r = side.EvalPoint(at) - p;
      const QelMathVector d1 = side.EvalFirstDeriv(at), d2 = side.EvalSecondDeriv(at);
      t = std::clamp(t - r.Dot(d1) / (d1.SquareNorm() + r.Dot(d2)), low, high);
    }
    farthest = std::max(farthest, side.EvalPoint(QelCrvParam(t)).DistanceTo(p));
  }
  return farthest;
}

struct RaisedSide {
  double scale;  // of the model, and the side's size
  double far;    // in units of the model's scale
  int raise;
  short level;
  int degree;  // the degree the side is read at
};

// A rational cubic of two uneven arcs, weights 0.5 to 2, raised by `raise` degrees, a few sizes
// across and `far` sizes from the origin: read at the newest level in its own degree, within the
// fine length of the side. At the former level the rounding of its coordinates, 16 units in the
// last place of 1e4 against a noise length of 1e-12 at scale 1e-3, kept it raised.
TEST(FarSideReadingTest, ARaisedRationalSideIsReadInItsOwnDegree) {
  const short former = QelVyrVersionLevel_Fill_SidesExactWithinTheirCoordinatesRounding - 1;
  const RaisedSide rows[] = {
      {1e-3, 0, 1, GetKqfVyrLevel(), 3},   {1e-3, 1e7, 1, GetKqfVyrLevel(), 3},
      {1e-3, 1e8, 2, GetKqfVyrLevel(), 3}, {1, 1e5, 2, GetKqfVyrLevel(), 3},
      {1e3, 1e4, 1, GetKqfVyrLevel(), 3},  {1e-3, 1e7, 1, former, 4},
      {1e-3, 1e8, 2, former, 5},           {1, 1e5, 2, former, 3},
  };
  for (const RaisedSide& row : rows) {
    SCOPED_TRACE(testing::Message()
                 << "scale " << row.scale << ", " << row.far << " sizes out, raised by "
                 << row.raise << ", level " << row.level);
    QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(row.scale)));
    QelSoftwareConfiguration* configuration = GetVyrSoftwareConfiguration(row.level);
    const double knots[] = {-2.2, -1.9, -0.4};
    const QelKnotVector cubicKnots = QelKnotVector::CreateClamped(3, knots, 1);
    const QelMathVector origin = row.far * row.scale * QelMathVector(0.6, -0.48, 0.64);
    std::vector<QelMathPoint> poles;
    std::vector<double> weights;
    for (int i = 0; i < 5; ++i) {
      const double s = i / 4.0;
      poles.push_back(QelMathPoint() + origin +
                      row.scale * QelMathVector(3 * s, std::sin(2.5 * s), 0.4 * std::cos(3.1 * s)));
      weights.push_back(1.25 + 0.75 * std::sin(1.9 * i + 0.4));
    }
    const QelNurbsCurve* cubic = factory->CreateNurbsCurve(cubicKnots, true, poles, weights.data());
    const QelCrvLimits cubicLimits = cubic->GetLimits();
    QelMathNurbsMultiForm form(configuration, cubic, &cubicLimits);
    form.IncreaseDegree(row.raise);
    const QelKnotVector& raisedKnots = *form.GetKnotVector();
    const QelNurbsCurve* raised = factory->CreateNurbsCurve(
        raisedKnots, true,
        std::span<const QelMathPoint>(form.GetControlPoints(),
                                      std::size_t(raisedKnots.GetNumberOfControlPoints())),
        form.GetWeights());
    const QelTemporary<QelCurve> read =
        CreateInSimplestForm(*factory, configuration, *raised, raised->GetLimits());
    const QelCurve& side = read ? *read.Get() : static_cast<const QelCurve&>(*raised);
    const auto* nurbs = dynamic_cast<const QelNurbsCurve*>(&side);
    ASSERT_NE(nurbs, nullptr);
    EXPECT_EQ(nurbs->GetKnotVector()->GetDegree(), row.degree);
    EXPECT_LE(FarthestFrom(side, *cubic), factory->GetTolerance()->GetFineLength());
  }
}

}  // namespace
}  // namespace galvorn
