// The adaption of applications on the curves of the generated families (degrees 2 to 5 on uneven
// knots, rational, 1e-3 to 1e3 in size, up to 1e6 out and turned, reversed): pulled through one to
// four points at rising parameters inside the curve, by displacements of some tenth of its size
// that differ from point to point. The result passes through each point at its parameter, keeps the
// knots and the rationality of the curve and leaves the curve as it was; one point translates the
// whole curve, and two move a polynomial one along a field linear in the parameter.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "galvorn/curve/editing/adaptation.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "support/families.h"
#include "support/random.h"

namespace galvorn {
namespace {

/// The rounding of a point of the row's model, with its distance from the origin.
double ModelRounding(const test::FamilyRow& row) {
  return 1024 * std::numeric_limits<double>::epsilon() * (row.offset + 20 * row.size);
}

QelMathPoint PointAt(const QelCurve& curve, double t) {
  return curve.EvalPoint(QelCrvParam(t, curve.GetParamReference()));
}

TEST(GeneratedAdaptationTest, PassesThroughItsPointsAndMovesTheCurveByAField) {
  unsigned seed = 0;
  for (const test::FamilyRow& row : test::EveryFamilyRow()) {
    SCOPED_TRACE(row.Name());
    test::Random random(++seed);
    QelGeoFactory* model = VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row));
    const QelNurbsCurve* curve = test::FamilyCurve(*model, row);
    const QelMathSetOfPoints poles = curve->GetControlPoints();
    const double low = curve->GetLimits().GetLowValue(), high = curve->GetLimits().GetHighValue();
    // More than two points need degree 3; at most as many points as poles.
    const int most = std::min(row.degree < 3 ? 2 : 4, curve->GetNumberOfControlPoints());
    const int count = 1 + static_cast<int>(seed % most);
    std::vector<double> parameters;
    QelMathSetOfPoints targets;
    for (int i = 0; i < count; ++i) {
      const double t = low + (high - low) * (i + random.Real(0.2, 0.8)) / count;
      parameters.push_back(t);
      targets.AddPoint(PointAt(*curve, t) + random.Vector(0.1 * row.size));
    }
    SCOPED_TRACE(testing::Message() << count << " points");

    const std::unique_ptr<QelCurveAdaption> adaption(
        CreateCurveAdaption(model, &targets, parameters.data(), curve));
    ASSERT_NE(adaption, nullptr);
    const std::unique_ptr<QelFrFNurbsMultiForm> result(adaption->GetResult());
    ASSERT_NE(result, nullptr);
    const double rounding = ModelRounding(row);
    for (int i = 0; i < count; ++i) {
      EXPECT_LE(result->EvalPoint(parameters[i]).DistanceTo(targets.GetPoint(i)),
                rounding + 1e-9 * row.size)
          << i;
    }
    EXPECT_EQ(result->IsRational(), row.rational);
    EXPECT_NEAR(result->GetKnotVector()->GetFirstKnot(), curve->GetKnotVector()->GetFirstKnot(),
                1e-12 * (high - low));
    EXPECT_NEAR(result->GetKnotVector()->GetLastKnot(), curve->GetKnotVector()->GetLastKnot(),
                1e-12 * (high - low));
    const QelMathSetOfPoints& after = curve->GetControlPoints();
    for (int k = 0; k < poles.GetNumberOfElements(); ++k)
      EXPECT_EQ(after[k].DistanceTo(poles[k]), 0.0) << "the curve moved at pole " << k;

    // The displacement along the curve, at parameters between and beyond the points: a field of the
    // poles that is linear in the parameter moves a rational curve along no linear field.
    const bool fieldKnown = count == 1 || (count == 2 && !row.rational);
    const auto moved = [&](double t) { return result->EvalPoint(t) - PointAt(*curve, t); };
    const QelMathVector first = targets.GetPoint(0) - PointAt(*curve, parameters[0]);
    for (int j = 0; j <= 10 && fieldKnown; ++j) {
      const double t = low + (high - low) * j / 10;
      QelMathVector wanted = first;
      if (count == 2) {
        const QelMathVector second = targets.GetPoint(1) - PointAt(*curve, parameters[1]);
        wanted = first + (second - first) * ((t - parameters[0]) / (parameters[1] - parameters[0]));
      }
      EXPECT_LE((moved(t) - wanted).Norm(), 4 * rounding + 1e-9 * row.size) << t;
    }
    QelCloseVyrContainer(model);
  }
}

}  // namespace
}  // namespace galvorn
