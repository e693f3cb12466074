#include "galvorn/sweep/shape/profile_interpolation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/eval_command.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

// Sections of three points, point j of a profile at parameter t being P(j, t).
class ProfileInterpolationTest : public GeometryTest {
 protected:
  static QelMathPoint At(int j, double t) {
    return QelMathPoint(10.0 * j + 3.0 * t, 2.0 * j - 5.0 * t * t, 4.0 + j * t);
  }
  /// sections[j][k] = point j of profile k.
  void Stand(const std::vector<double>& parameters) {
    params = parameters;
    points.assign(3, std::vector<QelMathPoint>());
    for (int j = 0; j < 3; ++j)
      for (double t : parameters) points[j].push_back(At(j, t));
    for (int j = 0; j < 3; ++j) rows[j] = points[j].data();
  }
  std::unique_ptr<QelFrFNurbsMultiForm> Run(QelMathVector* start, QelMathVector* end,
                                            unsigned char closed) {
    QelFrFSweepCrvCrvInterpolProfileOpe operation(factory, config, &QelToleranceOf(factory),
                                                  static_cast<int>(params.size()), 3, rows, 1.0,
                                                  params.data(), start, end, closed);
    operation.Run();
    QelFrFNurbsMultiForm* result = nullptr;
    EXPECT_EQ(operation.GetResult(result), 0);
    return std::unique_ptr<QelFrFNurbsMultiForm>(result);
  }

  std::vector<double> params;
  std::vector<std::vector<QelMathPoint>> points;
  QelMathPoint* rows[3] = {};
};

TEST_F(ProfileInterpolationTest, TheFamilyPassesThroughTheSectionsWithTheEndTangent) {
  QelMathVector tangents[3] = {{1, 2, 3}, {0, -1, 1}, {2, 0, 0}};
  struct Case {
    const char* name;
    std::vector<double> parameters;
    bool tangentAtStart;
  } cases[] = {{"increasing", {0.0, 0.4, 1.0}, true}, {"decreasing", {1.0, 0.4, 0.0}, false}};
  for (const Case& each : cases) {
    Stand(each.parameters);
    std::unique_ptr<QelFrFNurbsMultiForm> family = Run(tangents, nullptr, 0);
    ASSERT_TRUE(family) << each.name;
    ASSERT_EQ(family->GetNumberOfForms(), 3);
    for (int j = 0; j < 3; ++j) {
      for (double t : each.parameters) {
        EXPECT_LT(family->EvalPoint(t, j + 1).DistanceTo(At(j, t)), 1e-9) << each.name << j << t;
      }
      QelMathPoint point;
      QelMathVector derivative;
      family->EvalAtParameter(each.tangentAtStart ? 0.0 : 1.0,
                              QelCrvEvalCommand::EvalUpToFirstDerivative, &point, &derivative,
                              nullptr, nullptr, j + 1);
      EXPECT_LT((derivative - tangents[j]).Norm(), 1e-9) << each.name << " " << j;
    }
  }
}

TEST_F(ProfileInterpolationTest, ClosedAndOpenLoftsAddEndSectionsAndKeepEachParameter) {
  Stand({0.2, 0.8});
  std::unique_ptr<QelFrFNurbsMultiForm> closed = Run(nullptr, nullptr, 1);
  ASSERT_TRUE(closed);
  const QelKnotVector* knots = closed->GetKnotVector();
  const std::vector<double> expected = {-0.2, 0.2, 0.8, 1.2, 1.8};
  ASSERT_EQ(knots->GetNumberOfKnots(), 5);
  for (int k = 0; k < 5; ++k) EXPECT_NEAR(knots->GetKnotValue(k + 1), expected[k], 1e-12) << k;
  for (int j = 0; j < 3; ++j)
    for (double t : {0.2, 0.8}) EXPECT_LT(closed->EvalPoint(t, j + 1).DistanceTo(At(j, t)), 1e-9);

  // A profile before the range drops out with its own parameter.
  Stand({-0.3, 0.2, 1.0});
  std::unique_ptr<QelFrFNurbsMultiForm> open = Run(nullptr, nullptr, 0);
  ASSERT_TRUE(open);
  for (int j = 0; j < 3; ++j)
    for (double t : {0.2, 1.0}) EXPECT_LT(open->EvalPoint(t, j + 1).DistanceTo(At(j, t)), 1e-9);

  // No profile inside the range gives no result.
  Stand({-0.5, 1.5});
  try {
    Run(nullptr, nullptr, 0);
    ADD_FAILURE() << "no error";
  } catch (const QelGeoOpInError& error) {
    EXPECT_STREQ(error.GetMsgId(), "GeoOpIntLoftInvalidError_ERR_3502");
  }
}

}  // namespace
}  // namespace galvorn
