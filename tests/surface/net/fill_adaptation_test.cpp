/*
 * Tests the steps that bend a section, given as a row of poles, so that it meets the guides at
 * their parameters. Homogenise builds a flat net and runs the two homogenisation steps, which
 * supply the pole count and V knots that the adaptation tests and RowAt read, so it has to come
 * first. The similarity test stands apart: it hands MatchSectionToGuides its own form and end
 * points and does not use the net.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/core/input_error.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "support/geometry_fixture.h"
#include "surface/net/fill/fill_data.h"
#include "surface/net/fill/fill_steps.h"

namespace galvorn {
namespace {

/// Guides y = 10, 45, 90 along x and profiles x = 0, 40, 100 along y, on the plane z = 0: cubic
/// lines whose parameter is their coordinate.
class FillAdaptationTest : public GeometryTest {
 protected:
  // Poles at thirds on a single span make the position linear in the parameter: from y = 10 at t0
  // = 10 to y = 90 at t1 = 90, t = 45 gives y = 45.
  QelFrFCompositeCurve* Line(const QelMathPoint& a, const QelMathPoint& b, double t0, double t1) {
    const double values[] = {t0, t1};
    const int multiplicities[] = {4, 4};
    const QelKnotVector knots(3, 0, 2, values, multiplicities);
    QelMathSetOfPoints points(4);
    for (int i = 0; i < 4; ++i) points[i] = a + (i / 3.0) * (b - a);
    QelFrFCompositeCurve* chain =
        CreateCompositeCurve(factory->CreateNurbsCurve(knots, false, points));
    _Chains.push_back(chain);
    return chain;
  }

  // The profiles run from the first guide to the last, so guideY must be non-empty and increasing.
  // A profile's parameter then equals its y, which lets the same numbers serve as guide
  // parameters.
  void Homogenise(std::vector<double> guideY) {
    for (const double y : guideY) _Guides.push_back(Line({0, y, 0}, {100, y, 0}, 0, 100));
    for (const double x : {0.0, 40.0, 100.0}) {
      _Profiles.push_back(
          Line({x, guideY.front(), 0}, {x, guideY.back(), 0}, guideY.front(), guideY.back()));
    }
    _ProfileParameters = {0, 40, 100};
    _GuideParameters = guideY;
    data.factory = factory;
    data.configuration = config;
    data.nbGuides = static_cast<int>(_Guides.size());
    // These are raw pointers into the fixture's vectors: growing one of them later could
    // reallocate it and leave data pointing at freed storage.
    data.guides = _Guides.data();
    data.nbProfiles = 3;
    data.profiles = _Profiles.data();
    data.profileParameters = _ProfileParameters.data();
    data.guideParameters = _GuideParameters.data();
    data.firstGuideArcs = 1;
    data.parameterThreshold = 1e-6;
    data.squaredResolution = 1e-8;
    HomogeniseGuides(data);
    HomogeniseProfiles(data);
  }

  /// The row's curve at a parameter.
  QelMathPoint RowAt(const std::vector<QelMathPoint>& row, double t) const {
    QelMathSetOfPoints points(data.countV);
    for (int i = 0; i < data.countV; ++i) points[i] = row[i];
    // Built on the fill's V knots, so t is on the same scale as the guide parameters.
    const QelFrFNurbsMultiForm curve(config, points, 0, *data.knotsV, 3, 1);
    return curve.EvalPoint(t);
  }

  void TearDown() override {
    // Guides and profiles are listed in _Chains as well, so going through this one list removes
    // each chain once.
    for (QelFrFCompositeCurve* chain : _Chains) Remove(chain);
  }

  std::vector<QelFrFCompositeCurve*> _Guides, _Profiles, _Chains;
  std::vector<double> _ProfileParameters, _GuideParameters;
  NetFillData data;
};

class FillAdaptationByGuides : public FillAdaptationTest,
                               public testing::WithParamInterface<std::vector<double>> {};

TEST_P(FillAdaptationByGuides, SectionsAndRowsPassThroughTheGuidePoints) {
  const std::vector<double> guides = GetParam();
  Homogenise(guides);
  // A bent section well away from the targets, which are off the plane and unevenly spread.
  std::vector<QelMathPoint> section(data.countV);
  for (int i = 0; i < data.countV; ++i) {
    section[i] = QelMathPoint(3.0 * i, 7.0 + 11.0 * i, 0.5 * i * i);
  }
  std::vector<QelMathPoint> targets;
  // For the guides 10, 45 and 90 the targets are (20, 13, -3), (22, 58.5, 2) and (24, 117, 17).
  for (size_t i = 0; i < guides.size(); ++i) {
    targets.emplace_back(20.0 + 2.0 * i, guides[i] * 1.3, 5.0 * i * i - 3.0);
  }
  std::vector<QelMathPoint> adapted(data.countV);
  // This function and AdaptRowToGuides get the same section and targets but write to separate
  // buffers. Both results must reach the targets; between the guides they may differ, and nothing
  // is checked there.
  AdaptSectionToGuides(data, section.data(), targets.data(), adapted.data(), 0, 0);
  std::vector<QelMathPoint> row(data.countV);
  AdaptRowToGuides(data, section.data(), targets.data(), row.data(), 0);
  for (size_t i = 0; i < guides.size(); ++i) {
    EXPECT_LT(RowAt(adapted, guides[i]).DistanceTo(targets[i]), 1e-9);
    EXPECT_LT(RowAt(row, guides[i]).DistanceTo(targets[i]), 1e-9);
  }
}

// Two and three guides go through the similarity first.
INSTANTIATE_TEST_SUITE_P(GuideCounts, FillAdaptationByGuides,
                         testing::Values(std::vector<double>{10, 90},
                                         std::vector<double>{10, 45, 90},
                                         std::vector<double>{10, 30, 45, 90}));

TEST_F(FillAdaptationTest, GuideParametersNearTheSectionEndsAreSnappedForLaterRows) {
  Homogenise({10, 45, 90});
  // Between s·ε and √(s·ε) from the end vertices: moved onto them; the inner one stays.
  _GuideParameters = {10 + 1e-9, 45 + 1e-9, 90 - 1e-9};
  std::vector<QelMathPoint> section(data.countV, QelMathPoint(0, 0, 0));
  // The poles at y = 10, 36.67, 63.33 and 90 form a straight section that already meets the
  // targets, so what matters here is the change to the parameters.
  for (int i = 0; i < data.countV; ++i) section[i] = QelMathPoint(0, 10 + 80.0 * i / 3, 0);
  const std::vector<QelMathPoint> targets = {{0, 10, 0}, {0, 45, 0}, {0, 90, 0}};
  std::vector<QelMathPoint> adapted(data.countV);
  AdaptSectionToGuides(data, section.data(), targets.data(), adapted.data(), 0, 0);
  // The call writes through data.guideParameters into the fixture's vector. Exact equality is
  // expected because the end vertex itself is stored, not a value close to it.
  EXPECT_EQ(_GuideParameters[0], 10.0);
  EXPECT_EQ(_GuideParameters[1], 45 + 1e-9);
  EXPECT_EQ(_GuideParameters[2], 90.0);
  // Farther than √(s·ε): left alone.
  _GuideParameters = {10 + 1e-3, 45, 90};
  AdaptSectionToGuides(data, section.data(), targets.data(), adapted.data(), 0, 0);
  EXPECT_EQ(_GuideParameters[0], 10 + 1e-3);
}

TEST_F(FillAdaptationTest, TheSimilarityTakesTheSectionEndsOntoTheGuides) {
  const double values[] = {0, 1};
  const int multiplicities[] = {4, 4};
  const QelKnotVector knots(3, 0, 2, values, multiplicities);
  QelMathSetOfPoints points(4);
  // The end poles differ by (0, 5, 0), the chord to be mapped. The inner poles lie off that chord,
  // so a wrong turn or scale shows in them.
  points[0] = QelMathPoint(1, 2, 3);
  points[1] = QelMathPoint(2, 4, 3);
  points[2] = QelMathPoint(3, 5, 4);
  points[3] = QelMathPoint(1, 7, 3);
  const QelFrFNurbsMultiForm section(config, points, 0, knots, 3, 1);
  const QelMathPoint ends[] = {section.EvalPoint(0), section.EvalPoint(1)};

  struct Case {
    QelMathPoint b0, b1;
  };
  // Turned and stretched; parallel chords (scaled and moved only).
  for (const Case& c : {Case{{10, 0, 0}, {10, 0, 10}}, Case{{-4, 1, 2}, {-4, 11, 2}}}) {
    const QelMathPoint guides[] = {c.b0, c.b1};
    const std::unique_ptr<QelFrFNurbsMultiForm> moved =
        MatchSectionToGuides(2, ends, guides, section, 1e-12);
    ASSERT_TRUE(moved);
    EXPECT_LT(moved->EvalPoint(0).DistanceTo(c.b0), 1e-12);
    EXPECT_LT(moved->EvalPoint(1).DistanceTo(c.b1), 1e-12);
    // A similarity keeps the ratios of distances.
    const double ratio = (c.b1 - c.b0).Norm() / (ends[1] - ends[0]).Norm();
    // Both guide chords are 10 long, so ratio is 2 and the inner poles, √3 apart before, must end
    // up 2√3, about 3.46, apart.
    EXPECT_NEAR(moved->GetOneControlPoint(2, 1).DistanceTo(moved->GetOneControlPoint(3, 1)),
                ratio * points[1].DistanceTo(points[2]), 1e-12);
  }
  // The chord of the parallel case is A = (0, 5, 0) and B = (0, 10, 0): no turn, only the scale 2.
  const QelMathPoint parallel[] = {{-4, 1, 2}, {-4, 11, 2}};
  const auto moved = MatchSectionToGuides(2, ends, parallel, section, 1e-12);
  // Pole 2 lies (1, 2, 0) from the section's start; doubled and added to (-4, 1, 2), that gives
  // (-2, 5, 2).
  EXPECT_LT(moved->GetOneControlPoint(2, 1).DistanceTo(QelMathPoint(-2, 5, 2)), 1e-12);

  // A chord of zero length defines no scale, so a null result is expected.
  const QelMathPoint together[] = {ends[0], ends[0]};
  EXPECT_FALSE(MatchSectionToGuides(2, together, parallel, section, 1e-9));
}

}  // namespace
}  // namespace galvorn
