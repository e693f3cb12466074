#include "galvorn/sweep/shape/profile_interpolation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/eval_command.h"
#include "galvorn/platform/stream/levels.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

// Sections of three points, point j of a profile at parameter t being P(j, t), which changes
// along t by `speed` times as much as it does by default.
class ProfileInterpolationTest : public GeometryTest {
 protected:
  QelMathPoint At(int j, double t) const {
    return QelMathPoint(10.0 * j + speed * 3.0 * t, 2.0 * j - speed * 5.0 * t * t,
                        4.0 + speed * j * t);
  }
  /// sections[j][k] = point j of profile k.
  void Stand(const std::vector<double>& parameters) {
    params = parameters;
    points.assign(3, std::vector<QelMathPoint>());
    for (int j = 0; j < 3; ++j)
      for (double t : parameters) points[j].push_back(At(j, t));
    for (int j = 0; j < 3; ++j) rows[j] = points[j].data();
  }
  /// With a `unit` other than 1, the sections are handed over as the shape gives them: in frames
  /// whose unit is that long in the world, a frame for the first two points and one for the third.
  std::unique_ptr<QelFrFNurbsMultiForm> Run(QelMathVector* start, QelMathVector* end,
                                            unsigned char closed,
                                            QelSoftwareConfiguration* configuration = nullptr,
                                            double unit = 1.0) {
    std::vector<std::vector<QelMathPoint>> framed = points;
    QelMathPoint* framedRows[3] = {};
    for (int j = 0; j < 3; ++j) {
      for (QelMathPoint& point : framed[j])
        point = QelMathPoint() + (point - QelMathPoint()) / unit;
      framedRows[j] = framed[j].data();
    }
    const std::vector<double> scales(3 * params.size(), unit);
    const int frames[3] = {0, 0, 1};
    QelFrFSweepCrvCrvInterpolProfileOpe operation(
        factory, configuration ? configuration : config, &QelToleranceOf(factory),
        static_cast<int>(params.size()), 3, unit == 1.0 ? rows : framedRows, 1.0, params.data(),
        start, end, closed);
    if (unit != 1.0) operation.SetSectionScales(scales.data(), frames);
    operation.Run();
    QelFrFNurbsMultiForm* result = nullptr;
    EXPECT_EQ(operation.GetResult(result), 0);
    return std::unique_ptr<QelFrFNurbsMultiForm>(result);
  }

  double speed = 1.0;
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

// Profiles within the resolution (1e-3) of each other along the sweep. The derivatives that the
// family estimates at them are divided by their span, so where the two do not lie on one course
// to within far less than the span the family swings off the course on both sides while passing
// through every section: 16 to 3e4 times the resolution here, for a section off the course by
// a hundredth of the resolution, or for sections on a course that bends along the sweep, more
// the shorter the span. The loft refuses them; where the course is slow enough for the span the
// family keeps it. Profiles that all stand within the resolution are refused whatever they hold.
// The same holds of sections given in frames whose unit is a thousandth or a thousand world
// lengths, as the shape's segment frames are on small and large models. Read in the frames'
// coordinates, the family on the slow course stood 317 resolutions from the family without a
// section at the first and was refused; at the second, a section a tenth of the resolution off
// the course stood 0.014 of one from it and was taken, the family more than ten resolutions off
// its course. The level before these refusals interpolates every row.
TEST_F(ProfileInterpolationTest,
       ProfilesWithinTheResolutionAreInterpolatedOnlyWhereTheFamilyKeepsItsCourse) {
  const double resolution = factory->GetResolution(0);
  struct Case {
    const char* name;
    std::vector<double> parameters;
    double speed;
    double bump;  // how far the third section lies off the course
    bool refused;
  } cases[] = {
      {"2e-4 apart on a slow course", {0.0, 0.5, 0.5 + 2e-4, 1.0}, 1e-5, 0.0, false},
      {"2e-4 apart at the end of a slow course, backwards",
       {1.0, 1.0 - 2e-4, 0.3, 0.0},
       1e-5,
       0.0,
       false},
      {"1e-6 apart on the slow course, which still bends",
       {0.0, 0.3, 0.3 + 1e-6, 1.0},
       1e-5,
       0.0,
       true},
      {"2e-4 apart on a fast course", {0.0, 0.5, 0.5 + 2e-4, 1.0}, 1.0, 0.0, true},
      {"2e-4 apart, one a tenth of the resolution off",
       {0.0, 0.5, 0.5 + 2e-4, 1.0},
       1e-5,
       1e-4,
       true},
      {"2e-6 apart, one a hundredth of it off", {0.0, 0.5, 0.5 + 2e-6, 1.0}, 1e-5, 1e-5, true},
      {"two profiles 5e-4 apart", {0.4, 0.4 + 5e-4}, 1e-5, 0.0, true},
      {"three profiles within 8e-4", {0.3, 0.3004, 0.3008}, 1e-5, 0.0, true},
  };
  const struct {
    int level;
    double unit;  // of the sections' frames, in world lengths
  } runs[] = {{GetKqfVyrLevel(), 1.0},
              {GetKqfVyrLevel(), 1e-3},
              {GetKqfVyrLevel(), 1e3},
              {QelVyrVersionLevel_Loft_CloseProfilesThatDiffer - 1, 1.0}};
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    for (const auto [level, unit] : runs) {
      SCOPED_TRACE(unit);
      speed = row.speed;
      Stand(row.parameters);
      if (row.bump != 0.0) {
        for (int j = 0; j < 3; ++j)
          points[j][2] =
              points[j][2] + QelMathVector(row.bump, -row.bump, row.bump) / std::sqrt(3.0);
      }
      const bool newest = level == GetKqfVyrLevel();
      std::unique_ptr<QelFrFNurbsMultiForm> family;
      try {
        family = Run(nullptr, nullptr, 0, GetVyrSoftwareConfiguration(level), unit);
      } catch (const QelGeoOpInError& error) {
        EXPECT_TRUE(row.refused && newest) << level << ": " << error.GetMsgId();
        EXPECT_STREQ(error.GetMsgId(), "GeoOpIntLoftInvalidError_ERR_3502");
        continue;
      }
      ASSERT_TRUE(family);
      EXPECT_FALSE(row.refused && newest) << level;
      // How far the family leaves the course that the sections were taken from.
      const double low = std::min(row.parameters.front(), row.parameters.back());
      const double high = std::max(row.parameters.front(), row.parameters.back());
      double worst = 0;
      for (int i = 0; i <= 4000; ++i) {
        const double t = low + (high - low) * i / 4000;
        for (int j = 0; j < 3; ++j)
          worst = std::max(worst,
                           (QelMathPoint() + (family->EvalPoint(t, j + 1) - QelMathPoint()) * unit)
                               .DistanceTo(At(j, t)));
      }
      if (!row.refused) {
        EXPECT_LT(worst, resolution) << level;
      } else if (row.parameters.size() > 3) {
        // What the refusal spares: the family swung off the course between the sections.
        EXPECT_GT(worst, 10 * resolution) << level;
      }
    }
  }
}

}  // namespace
}  // namespace galvorn
