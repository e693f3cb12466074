#include "galvorn/surface/development/ruled_development.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/generic_ruled_surface.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/profile_surfaces.h"
#include "galvorn/platform/math/transformation_2d.h"
#include "galvorn/platform/stream/levels.h"
#include "support/geometry_fixture.h"
#include "surface/development/development_fixtures.h"

namespace galvorn {
namespace {

using namespace development_fixtures;

struct DevelopmentDeleter {
  void operator()(QelDevelopRuledSurface* development) const { Remove(development); }
};
using DevelopmentPtr = std::unique_ptr<QelDevelopRuledSurface, DevelopmentDeleter>;

class RuledDevelopmentTest : public GeometryTest {
 protected:
  DevelopmentPtr Develop(QelSurface* surface, QelSoftwareConfiguration* configuration,
                         QelSkillValue skill = QelSkillBasic) {
    return DevelopmentPtr(CreateDevelopRuledSurface(factory, configuration, surface,
                                                    surface->GetLimits(), plane, skill));
  }

  /// The largest distance of the result from the target plane, over a grid of its limits.
  double DistanceFromPlane(const QelSurface& result) const {
    double worst = 0;
    const QelSurLimits& limits = result.GetLimits();
    for (int i = 0; i <= 10; ++i) {
      for (int j = 0; j <= 10; ++j) {
        const QelSurParam p(i / 10.0, j / 10.0, limits);
        worst = std::max(worst, plane->GetPlane().DistanceTo(result.EvalPoint(p)));
      }
    }
    return worst;
  }

  QelPlane* const plane = TargetPlane(*factory);
};

// A quarter frustum of radii 10 and 20 and height 30 develops into a sector of angle
// (pi/2) 20 / sqrt(4000): its rulings keep the slant sqrt(1000) and its directrices their lengths.
struct FrustumCase {
  const char* name;
  bool exchanged;  // the quarter turn along v, so that the rulings run along u
  short level;
  int ruleDirection;
};

class FrustumDevelopmentTest : public RuledDevelopmentTest,
                               public testing::WithParamInterface<FrustumCase> {};

TEST_P(FrustumDevelopmentTest, KeepsRulingsAndDirectrices) {
  const FrustumCase& row = GetParam();
  QelNurbsSurface* frustum = QuarterRevolution(*factory, 10, 0, 20, 30, row.exchanged);
  DevelopmentPtr development = Develop(frustum, GetVyrSoftwareConfiguration(row.level));
  ASSERT_EQ(development->GetRuleDirection(), row.ruleDirection);
  const auto* result = QelCast<QelGenericRuledSurface>(development->GetResult());
  ASSERT_NE(result, nullptr);
  EXPECT_LT(DistanceFromPlane(*result), 1e-9);

  const QelSurLimits& limits = result->GetLimits();
  const double u0 = limits.GetULow(), u1 = limits.GetUHigh();
  const double v0 = limits.GetVLow(), v1 = limits.GetVHigh();
  for (int i = 0; i <= 6; ++i) {
    const double u = u0 + (u1 - u0) * i / 6.0;
    EXPECT_NEAR(
        result->EvalPoint(QelSurParam(u, v0)).DistanceTo(result->EvalPoint(QelSurParam(u, v1))),
        std::sqrt(1000.0), 0.01)
        << "ruling at " << u;
  }
  EXPECT_NEAR(LengthAlongU(*result, u0, u1, v0), 5 * M_PI, 0.01);
  EXPECT_NEAR(LengthAlongU(*result, u0, u1, v1), 10 * M_PI, 0.01);
  const double angle = M_PI / 2 * 20 / std::sqrt(4000.0);
  EXPECT_NEAR(
      result->EvalPoint(QelSurParam(u0, v0)).DistanceTo(result->EvalPoint(QelSurParam(u1, v0))),
      2 * std::sqrt(1000.0) * std::sin(angle / 2), 0.01);
  EXPECT_NEAR(
      result->EvalPoint(QelSurParam(u0, v1)).DistanceTo(result->EvalPoint(QelSurParam(u1, v1))),
      4 * std::sqrt(1000.0) * std::sin(angle / 2), 0.01);

  double normalAngle[2] = {-5, -5};
  development->GetMaxNormalAngle(1, normalAngle);
  EXPECT_GE(normalAngle[0], 0);
  EXPECT_LT(normalAngle[0], 1e-6);
  double untouched[2] = {7, 8};
  development->GetMaxNormalAngle(2, untouched);
  EXPECT_EQ(untouched[0], 7);

  QelSurLimits resultLimits;
  ASSERT_TRUE(development->GetResultLimits(resultLimits));
  EXPECT_NEAR(resultLimits.GetULow(), u0, 1e-12);
  QelMathTransformation2D map;
  ASSERT_TRUE(development->GetLinearTransformation(map));
  // The input's corners go to the result's: the first corner and the far one.
  const QelSurLimits& input = frustum->GetLimits();
  const QelMathPoint2D low = map * QelMathPoint2D(input.GetULow(), input.GetVLow());
  const QelMathPoint2D high = map * QelMathPoint2D(input.GetUHigh(), input.GetVHigh());
  EXPECT_NEAR(low[0], u0, 1e-9);
  EXPECT_NEAR(low[1], v0, 1e-9);
  EXPECT_NEAR(high[0], u1, 1e-9);
  EXPECT_NEAR(high[1], v1, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FrustumDevelopmentTest,
    testing::Values(FrustumCase{"RulingsAlongV", false, GetKqfVyrLevel(), 1},
                    FrustumCase{"RulingsAlongU", true, GetKqfVyrLevel(), 2},
                    FrustumCase{"Sampled", false, QelVyrVersionLevel_RuledUnfoldRobustness - 1, 1}),
    [](const testing::TestParamInfo<FrustumCase>& row) { return row.param.name; });

// A quarter cone of base radius 20 and height 60: every developed ruling runs from one developed
// apex and keeps the slant sqrt(4000), on whichever border the apex lies.
TEST_F(RuledDevelopmentTest, ConeDevelopsAboutItsApex) {
  for (const bool apexFirst : {true, false}) {
    QelNurbsSurface* cone = apexFirst ? QuarterRevolution(*factory, 0, 60, 20, 0, true)
                                      : QuarterRevolution(*factory, 20, 0, 0, 60, true);
    DevelopmentPtr development = Develop(cone, config);
    ASSERT_EQ(development->GetRuleDirection(), 2);
    const QelSurface* result = development->GetResult();
    ASSERT_NE(result, nullptr) << apexFirst;
    const QelSurLimits& limits = result->GetLimits();
    const double apexV = apexFirst ? limits.GetVLow() : limits.GetVHigh();
    const double baseV = apexFirst ? limits.GetVHigh() : limits.GetVLow();
    const QelMathPoint apex = result->EvalPoint(QelSurParam(limits.GetULow(), apexV));
    for (int i = 0; i <= 8; ++i) {
      const double u = limits.GetULow() + (limits.GetUHigh() - limits.GetULow()) * i / 8.0;
      const QelMathPoint base = result->EvalPoint(QelSurParam(u, baseV));
      ASSERT_TRUE(std::isfinite(base.GetX()) && std::isfinite(base.GetY())) << apexFirst;
      EXPECT_NEAR(base.DistanceTo(apex), std::sqrt(4000.0), 0.01) << apexFirst << " at " << u;
      EXPECT_LT(result->EvalPoint(QelSurParam(u, apexV)).DistanceTo(apex), 0.01);
    }
  }
}

// The canonical cylinder becomes a plane, and the map of parameters keeps geodesic distances; with
// the shortcut off the woven surface keeps them too, by the closed form.
TEST_F(RuledDevelopmentTest, CylinderMapsIsometrically) {
  const QelMathAxis frame = sample_surfaces::Frame();
  QelCylinder* cylinder = factory->CreateCylinder(frame, 10, 0, 30, 0, M_PI / 2);
  const QelMathVector axis = frame.GetThirdDirection();
  const QelSurLimits& limits = cylinder->GetLimits();
  const QelSurParam a(0.2, 0.1, limits), b(0.9, 0.7, limits);
  const QelMathVector pa = cylinder->EvalPoint(a) - frame.GetOrigin();
  const QelMathVector pb = cylinder->EvalPoint(b) - frame.GetOrigin();
  const double dz = (pb - pa).Dot(axis);
  const double dtheta = (pa - axis * pa.Dot(axis)).GetAngleTo(pb - axis * pb.Dot(axis));
  const double geodesic = std::hypot(10 * dtheta, dz);

  for (const bool shortcut : {true, false}) {
    DevelopmentPtr development = Develop(cylinder, config, QelSkillAdvanced);
    development->SetCylinderIntoPlane(shortcut);
    QelMathTransformation2D map;
    EXPECT_FALSE(development->GetLinearTransformation(map));
    QelTraceCapture trace;
    ASSERT_EQ(development->Run(), 0);
    // Its circles run at constant speed square to the rulings: the closed form keeps them.
    EXPECT_EQ(trace.GetText().find("Using analytic soln") != std::string::npos, !shortcut);
    const QelSurface* result = development->GetResult();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->IsATypeOf(QelPlaneType), shortcut);
    ASSERT_TRUE(development->GetLinearTransformation(map));
    const QelMathPoint2D ma = map * QelMathPoint2D(a.GetU(), a.GetV());
    const QelMathPoint2D mb = map * QelMathPoint2D(b.GetU(), b.GetV());
    const double distance = result->EvalPoint(QelSurParam(ma[0], ma[1]))
                                .DistanceTo(result->EvalPoint(QelSurParam(mb[0], mb[1])));
    EXPECT_NEAR(distance, geodesic, shortcut ? 1e-9 : 0.01) << shortcut;
  }
}

// A parabola in the frame's plane and its copy 8 above it, the copy run at another speed: its
// weights 1, 2, 4 only reparametrise the same arc, so the copy lies on the moved parabola while
// the ruling at u joins points of different parameters, 8 to 8.70 long. Every developed ruling
// keeps its length; the former test took the surface for a cylinder over the parabola and kept
// them all 8 long.
struct SpeedCase {
  const char* name;
  short level;
  bool keepsRulings;
};

class CopyAtAnotherSpeedTest : public RuledDevelopmentTest,
                               public testing::WithParamInterface<SpeedCase> {};

TEST_P(CopyAtAnotherSpeedTest, KeepsItsRulings) {
  const SpeedCase& row = GetParam();
  const QelMathAxis frame = sample_surfaces::Frame();
  const double xy[3][2] = {{0, 0}, {10, 12}, {20, 0}}, weight[3] = {1, 2, 4};
  QelMathGridOfPoints poles(3, 2);
  std::vector<double> weights;
  for (int i = 0; i < 3; ++i) {
    poles(i, 0) = frame.EvalPoint(xy[i][0], xy[i][1], 0);
    poles(i, 1) = frame.EvalPoint(xy[i][0], xy[i][1], 8);
    weights.insert(weights.end(), {1.0, weight[i]});
  }
  QelNurbsSurface* patch = factory->CreateNurbsSurface(QelKnotVector::CreateOneArc(2, 0, 1),
                                                       QelKnotVector::CreateOneArc(1, 0, 1), true,
                                                       poles, weights.data());
  DevelopmentPtr development = Develop(patch, GetVyrSoftwareConfiguration(row.level));
  ASSERT_EQ(development->GetRuleDirection(), 1);
  const QelSurface* result = development->GetResult();
  ASSERT_NE(result, nullptr);
  QelMathTransformation2D map;
  ASSERT_TRUE(development->GetLinearTransformation(map));
  double worst = 0, longest = 0;
  for (int i = 0; i <= 20; ++i) {
    const double u = i / 20.0;
    const double truth =
        patch->EvalPoint(QelSurParam(u, 0)).DistanceTo(patch->EvalPoint(QelSurParam(u, 1)));
    const QelMathPoint2D a = map * QelMathPoint2D(u, 0), b = map * QelMathPoint2D(u, 1);
    const double developed = result->EvalPoint(QelSurParam(a[0], a[1]))
                                 .DistanceTo(result->EvalPoint(QelSurParam(b[0], b[1])));
    worst = std::max(worst, std::abs(developed - truth));
    longest = std::max(longest, truth);
  }
  EXPECT_GT(longest, 8.6);
  if (row.keepsRulings) {
    EXPECT_LT(worst, factory->GetResolution());
  } else {
    EXPECT_GT(worst, 0.6);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CopyAtAnotherSpeedTest,
    testing::Values(
        SpeedCase{"Newest", GetKqfVyrLevel(), true},
        SpeedCase{"Former", QelVyrVersionLevel_RuledUnfold_AnalyticOnlyWhereRulingsAreTheShift - 1,
                  false}),
    [](const testing::TestParamInfo<SpeedCase>& row) { return row.param.name; });

// A planar directrix and its copy moved out of the plane, a cylinder: the development is an
// isometry, so every line of the rectangle keeps its length through the map of parameters (parts
// of the directrices, a diagonal, a ruling). The closed form lays both developed directrices
// straight at even speed, which is where they develop only while the directrix keeps its speed
// and its angle to the rulings (a circle at its angle moved square to its plane, as below): a
// parabola moved square to its plane changes its speed, a rational quarter circle too, and a
// parabola moved askew changes its angle to the rulings and develops into a curve. Those are now
// integrated; before the level the closed form kept only their whole directrices and rulings.
struct TranslatedCase {
  const char* name;
  std::vector<QelMathPoint> poles;  // in the frame's plane
  std::vector<double> weights;      // none: not rational
  QelMathVector shift;              // in the frame's coordinates
  double formerMiss;                // in resolutions, at least, at the former level
};

class TranslatedDirectrixTest : public RuledDevelopmentTest,
                                public testing::WithParamInterface<TranslatedCase> {};

TEST_P(TranslatedDirectrixTest, KeepsEveryLengthThroughTheMap) {
  const TranslatedCase& row = GetParam();
  const QelMathAxis frame = sample_surfaces::Frame();
  const int count = static_cast<int>(row.poles.size());
  QelMathGridOfPoints poles(count, 2);
  std::vector<double> weights;
  for (int i = 0; i < count; ++i) {
    const QelMathPoint& p = row.poles[i];
    poles(i, 0) = frame.EvalPoint(p.GetX(), p.GetY(), 0);
    poles(i, 1) =
        frame.EvalPoint(p.GetX() + row.shift.GetX(), p.GetY() + row.shift.GetY(), row.shift.GetZ());
    const double w = row.weights.empty() ? 1.0 : row.weights[i];
    weights.insert(weights.end(), {w, w});
  }
  QelNurbsSurface* patch = factory->CreateNurbsSurface(
      QelKnotVector::CreateOneArc(count - 1, 0, 1), QelKnotVector::CreateOneArc(1, 0, 1),
      !row.weights.empty(), poles, row.weights.empty() ? nullptr : weights.data());
  const auto worstMiss = [&](short level, bool& closedForm) {
    QelTraceCapture trace;
    DevelopmentPtr development = Develop(patch, GetVyrSoftwareConfiguration(level));
    closedForm = trace.GetText().find("Using analytic soln") != std::string::npos;
    EXPECT_EQ(development->GetRuleDirection(), 1);
    const QelSurface* result = development->GetResult();
    QelMathTransformation2D map;
    if (result == nullptr || !development->GetLinearTransformation(map)) return 1e300;
    const QelMathPoint2D lines[][2] = {{{0, 0}, {1.0 / 3, 0}}, {{0, 0}, {1, 0}},
                                       {{1.0 / 3, 1}, {1, 1}}, {{0, 0}, {1, 1}},
                                       {{0, 1}, {0.6, 0}},     {{0.45, 0}, {0.45, 1}}};
    double worst = 0;
    for (const auto& [from, to] : lines) {
      worst = std::max(worst, std::abs(ParameterLineLength(*result, map * from, map * to) -
                                       ParameterLineLength(*patch, from, to)));
    }
    return worst / factory->GetResolution();
  };
  bool closedForm = true;
  EXPECT_LT(worstMiss(GetKqfVyrLevel(), closedForm), 1);
  EXPECT_FALSE(closedForm);
  EXPECT_GT(worstMiss(QelVyrVersionLevel_RuledUnfold_AnalyticOnlyWhereStraightAtEvenSpeed - 1,
                      closedForm),
            row.formerMiss);
  EXPECT_TRUE(closedForm);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TranslatedDirectrixTest,
    testing::Values(
        TranslatedCase{"ParabolaSquare", {{0, 0, 0}, {10, 12, 0}, {20, 0, 0}}, {}, {0, 0, 8}, 1},
        TranslatedCase{"ParabolaAskew", {{0, 0, 0}, {10, 12, 0}, {20, 0, 0}}, {}, {3, -2, 8}, 1},
        TranslatedCase{"QuarterCircleSquare",
                       {{10, 0, 0}, {10, 10, 0}, {0, 10, 0}},
                       {1, std::sqrt(0.5), 1},
                       {0, 0, 8},
                       1}),
    [](const testing::TestParamInfo<TranslatedCase>& row) { return row.param.name; });

// A scale ratio of 2 doubles the developed speeds: on the frustum, whose directrices move across
// the rulings only, the directrices double and the rulings keep the length of the first one.
TEST_F(RuledDevelopmentTest, ScaleRatioScalesTheSpeeds) {
  QelNurbsSurface* frustum = QuarterRevolution(*factory, 10, 0, 20, 30, false);
  DevelopmentPtr development = Develop(frustum, config, QelSkillAdvanced);
  development->SetScaleRatio(2);
  ASSERT_EQ(development->Run(), 0);
  const QelSurface* result = development->GetResult();
  ASSERT_NE(result, nullptr);
  const QelSurLimits& limits = result->GetLimits();
  EXPECT_NEAR(LengthAlongU(*result, limits.GetULow(), limits.GetUHigh(), limits.GetVLow()),
              10 * M_PI, 0.01);
  EXPECT_NEAR(LengthAlongU(*result, limits.GetULow(), limits.GetUHigh(), limits.GetVHigh()),
              20 * M_PI, 0.01);
  const double u = (limits.GetULow() + limits.GetUHigh()) / 2;
  EXPECT_NEAR(result->EvalPoint(QelSurParam(u, limits.GetVLow()))
                  .DistanceTo(result->EvalPoint(QelSurParam(u, limits.GetVHigh()))),
              std::sqrt(1000.0), 0.01);
}

// A scale ratio of 2 doubles the developed directrices of the planes made for planes and
// cylinders and of the closed form of a translated circle too: those are integrated, and the
// rulings keep their lengths. Before the level they answered the input's lengths, unscaled.
TEST_F(RuledDevelopmentTest, ScaleRatioScalesEveryRoad) {
  const QelMathAxis frame = sample_surfaces::Frame();
  QelLine* section = factory->CreateLine(frame.EvalPoint(2, 1, 0), frame.EvalPoint(17, 9, 0));
  struct Row {
    const char* name;
    QelSurface* surface;
    QelSurLimits limits;
    bool cylinderIntoPlane;
  };
  QelCylinder* cylinder = factory->CreateCylinder(frame, 10, 0, 30, 0, M_PI / 2);
  QelTabulatedCylinder* tabulated = factory->CreateTabulatedCylinder(
      section, QelCrvLimits(section->CreateParam(0), section->CreateParam(17)),
      frame.GetThirdDirection(), 0, 20);
  QelPlane* flat = factory->CreatePlane(
      QelMathPlane(frame.EvalPoint(1, 2, 3), frame.GetFirstDirection(),
                   frame.GetSecondDirection() + frame.GetThirdDirection() * 0.3));
  const Row rows[] = {
      {"cylinder into a plane", cylinder, cylinder->GetLimits(), true},
      {"cylinder by its closed form", cylinder, cylinder->GetLimits(), false},
      {"tabulated cylinder", tabulated, tabulated->GetLimits(), true},
      {"plane", flat, QelSurLimits(QelSurParam(-1, 0.5), QelSurParam(9, 4)), true},
  };
  const short former = QelVyrVersionLevel_RuledUnfold_ScaleRatioOnlyIntegrated - 1;
  for (const Row& row : rows) {
    for (const short level : {GetKqfVyrLevel(), former}) {
      SCOPED_TRACE(testing::Message() << row.name << " at level " << level);
      DevelopmentPtr development(
          CreateDevelopRuledSurface(factory, GetVyrSoftwareConfiguration(level), row.surface,
                                    row.limits, plane, QelSkillAdvanced));
      development->SetCylinderIntoPlane(row.cylinderIntoPlane);
      development->SetScaleRatio(2);
      ASSERT_EQ(development->Run(), 0);
      ASSERT_EQ(development->GetRuleDirection(), 1);
      const QelSurface* result = development->GetResult();
      QelMathTransformation2D map;
      ASSERT_NE(result, nullptr);
      ASSERT_TRUE(development->GetLinearTransformation(map));
      const double u0 = row.limits.GetULow(), u1 = row.limits.GetUHigh();
      const double v0 = row.limits.GetVLow(), v1 = row.limits.GetVHigh();
      const double u = std::lerp(u0, u1, 0.3);
      const auto lengths = [&](const QelMathPoint2D& from, const QelMathPoint2D& to) {
        return std::pair(ParameterLineLength(*row.surface, from, to),
                         ParameterLineLength(*result, map * from, map * to));
      };
      const auto [directrix, developed] = lengths({u0, v0}, {u1, v0});
      const auto [ruling, developedRuling] = lengths({u, v0}, {u, v1});
      EXPECT_NEAR(developedRuling, ruling, factory->GetResolution());
      EXPECT_NEAR(developed, level == former ? directrix : 2 * directrix, factory->GetResolution());
    }
  }
}

// A tabulated cylinder becomes a plane when its cross-section lies across its direction and its
// first directrix runs at constant speed; otherwise it is woven. (The directrix is that of the
// NURBS fitted to the input, so a curved section rarely keeps a constant speed.)
TEST_F(RuledDevelopmentTest, TabulatedCylinderShortcut) {
  const QelMathAxis frame = sample_surfaces::Frame();
  QelLine* section = factory->CreateLine(frame.EvalPoint(2, 1, 0), frame.EvalPoint(17, 9, 0));
  struct Row {
    const char* name;
    QelMathVector direction;
    bool plane;
  } rows[] = {{"across its section", frame.GetThirdDirection(), true},
              {"oblique to its section",
               frame.GetThirdDirection() + frame.GetFirstDirection() * 0.5, false}};
  for (const Row& row : rows) {
    QelTabulatedCylinder* tabulated = factory->CreateTabulatedCylinder(
        section, QelCrvLimits(section->CreateParam(0), section->CreateParam(17)), row.direction, 0,
        20);
    DevelopmentPtr development = Develop(tabulated, config);
    const QelSurface* result = development->GetResult();
    ASSERT_NE(result, nullptr) << row.name;
    EXPECT_EQ(result->IsATypeOf(QelPlaneType), row.plane) << row.name;
  }
}

TEST_F(RuledDevelopmentTest, RefusesMissingInput) {
  QelNurbsSurface* frustum = QuarterRevolution(*factory, 10, 0, 20, 30, false);
  const QelSurLimits limits = frustum->GetLimits();
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20003, [&] {
    CreateDevelopRuledSurface(nullptr, config, frustum, limits, plane, QelSkillAdvanced);
  }));
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20003, [&] {
    CreateDevelopRuledSurface(factory, nullptr, frustum, limits, plane, QelSkillAdvanced);
  }));
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20003, [&] {
    CreateDevelopRuledSurface(factory, config, nullptr, limits, plane, QelSkillAdvanced);
  }));
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20003, [&] {
    CreateDevelopRuledSurface(factory, config, frustum, limits, nullptr, QelSkillAdvanced);
  }));
  // A surface of which no border is longer than the resolution has no directrix.
  QelNurbsSurface* point = QuarterRevolution(*factory, 0, 4, 0, 4, false);
  DevelopmentPtr development = Develop(point, config, QelSkillAdvanced);
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] { development->Run(); }));
}

}  // namespace
}  // namespace galvorn
