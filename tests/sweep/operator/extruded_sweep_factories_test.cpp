/*
 * Tests the factories that split an extruded sweep into pieces, one for each profile curve, over a
 * single curve of the guide chain. The straight case is compared point by point with a translated
 * profile, and the circular case through its angular span and distances to the axis. Both take the
 * same route: create the pieces, call GetResult, read the support surface, then map pairs of
 * profile and guide parameters onto it with GetEquivalentPoints. A general piece is also given a
 * ready-made support, and missing inputs must yield a null array. The caller owns the returned
 * arrays and their pieces, so each test that gets some deletes them itself.
 */
#include "galvorn/sweep/operator/extruded_sweep_factories.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

/// Deletes an array of pieces and the pieces.
void DeletePieces(QelExtrudedSweepSurface** pieces, int count) {
  // The pieces go first, because the array holds the only pointers to them.
  for (int i = 0; i < count; ++i) delete pieces[i];
  delete[] pieces;
}

class ExtrudedSweepFactoriesTest : public GeometryTest {
 protected:
  /// A cubic on the knots 0, 0, 0, 0, 0.3, 1, 1, 1, 1, then a segment stored backwards, square to
  /// the guide segment so that its plane is parametrised by the profile and the guide apart.
  QelChainRef Profile() {
    // The multiplicities add up to 9, which is the 5 poles plus the degree 3 plus 1.
    const double knots[] = {0.0, 0.3, 1.0};
    const int multiplicities[] = {4, 1, 4};
    const QelKnotVector vector(3, 0, 3, knots, multiplicities);
    const std::vector<QelMathPoint> poles = {
        {0, 0, 0}, {1, 2, 0.5}, {2, 1, 1.5}, {3, 3, 0.5}, {4, 2, 0}};
    QelCurve* cubic = factory->CreateNurbsCurve(vector, false, poles);
    // The line ends at (4, 2, 0), the last pole of the cubic, so the chain has to run through it
    // against its own direction. That direction (-1, 2, -3) is square to the guide's (60, 30, 0):
    // -60 + 60 + 0 = 0.
    QelCurve* reversed = factory->CreateLine(QelMathPoint(5, 0, 3), QelMathPoint(4, 2, 0));
    return sample_chains::Of({cubic, reversed}, config);
  }

  /// An arc, then the segment (10, -5, 3) to (70, 25, 3).
  QelChainRef Guide() {
    const QelMathPlane plane(QelMathPoint(10, 0, 3), QelMathVector(0, 0, 1));
    QelCurve* arc = factory->CreateCircle(5, plane, -QelPIBY2 - 1.0, -QelPIBY2);
    QelCurve* segment = factory->CreateLine(QelMathPoint(10, -5, 3), QelMathPoint(70, 25, 3));
    return sample_chains::Of({arc, segment}, config);
  }
};

TEST_F(ExtrudedSweepFactoriesTest, LinePiecesTranslateTheProfileAlongTheSegment) {
  QelChainRef profile = Profile();
  QelChainRef guide = Guide();
  QelMathTransformation identity;
  // Declared after the chains, so that their curves are already counted and the check is destroyed
  // while the chains still exist.
  ObjectCountCheck nothingLeft(factory);
  // Index 1 selects the segment of the guide; the arc at index 0 takes no part in the expected
  // points.
  QelExtrudedSweepSurface** pieces = CreateExtrudedSweepSurfaceByLine(
      factory, config, profile.Get(), guide.Get(), 1, 0, &identity);
  ASSERT_NE(pieces, nullptr);
  QelCurve* segment = guide->GetCurve(1);
  const QelCrvLimits guideLimits = guide->GetCurveLimits(1);
  const QelMathPoint guideStart = segment->EvalPoint(guideLimits.GetLow());
  for (int k = 0; k < 2; ++k) {
    QelExtrudedSweepSurface* piece = pieces[k];
    piece->GetResult();
    QelSurface* support = piece->GetSupportSurface();
    ASSERT_NE(support, nullptr) << k;
    const QelCrvLimits profileLimits = profile->GetCurveLimits(k);
    QelCurve* curve = profile->GetCurve(k);
    std::vector<QelCrvParam> ps, gs;
    // Builds 81 pairs as two parallel arrays, where entry 9 * i + j joins share i / 8 of the
    // profile range with share j / 8 of the guide range.
    for (int i = 0; i < 9; ++i) {
      for (int j = 0; j < 9; ++j) {
        ps.emplace_back(i / 8.0, profileLimits);
        gs.emplace_back(j / 8.0, guideLimits);
      }
    }
    std::vector<QelSurParam> out(ps.size());
    piece->GetEquivalentPoints(static_cast<int>(ps.size()), ps.data(), gs.data(), out.data());
    QelMathTransformation2D* map = nullptr;
    int regular, linear, ornProfile, ornGuide;
    unsigned char swap;
    piece->GetParametrization(regular, linear, ornProfile, ornGuide, swap, map);
    ASSERT_NE(map, nullptr) << k << " linear " << linear << " regular " << regular;
    double m11, m12, m21, m22, t1, t2;
    map->GetCoef(m11, m12, m21, m22, t1, t2);
    // The map is handed over to the caller, and its coefficients have been copied out by now.
    delete map;
    for (std::size_t n = 0; n < ps.size(); ++n) {
      // A translated point is the profile point plus the guide's displacement from its start. Half
      // way along the segment, at (40, 10, 3), that displacement is (30, 15, 0).
      const QelMathPoint expected =
          curve->EvalPoint(ps[n]) + (segment->EvalPoint(gs[n]) - guideStart);
      EXPECT_LT(support->EvalPoint(out[n]).DistanceTo(expected), 1e-9) << k << " " << n;
      const double p = ps[n].GetParam(), g = gs[n].GetParam();
      // The map must give the same surface parameters as GetEquivalentPoints. It applies to the
      // curves' own parameter values, not to the 0 to 1 shares used to build the grid.
      EXPECT_NEAR(out[n].GetU(), m11 * p + m12 * g + t1, 1e-12);
      EXPECT_NEAR(out[n].GetV(), m21 * p + m22 * g + t2, 1e-12);
    }
  }
  // The edge curve of a single curve carries no orientation, so the support follows the stored
  // direction of the reversed curve and the map above holds with the sign +1.
  EXPECT_EQ(pieces[1]->GetOrnVsProfile(), 1);

  // A general piece given a copy of that support maps the limits of its own curves onto it.
  QelSurface* copy = QelCloneGeometry(pieces[1]->GetSupportSurface(), factory);
  QelExtrudedSweepSurface** general =
      CreateExtrudedSweepSurface(factory, config, profile.Get(), guide.Get(), 1, nullptr, 0);
  int ok = 0;
  general[1]->SetSupportSurface(copy, 0, nullptr, ok);
  general[1]->SetParametrizationToLinear(1, 1, 0);
  // These are the low and high ends of the stored curve, whatever direction the chain runs through
  // it.
  const QelCrvParam p[2] = {profile->GetCurveLimits(1).GetLow(),
                            profile->GetCurveLimits(1).GetHigh()};
  const QelCrvParam g[2] = {guideLimits.GetLow(), guideLimits.GetHigh()};
  QelSurParam corners[2];
  general[1]->GetEquivalentPoints(2, p, g, corners);
  double u0, v0, u1, v1;
  copy->GetLimits().GetExtremities(u0, v0, u1, v1);
  // Low with low must land on the lower corner of the support and high with high on the upper one,
  // so neither direction may come out reversed.
  EXPECT_NEAR(corners[0].GetU(), u0, 1e-12);
  EXPECT_NEAR(corners[0].GetV(), v0, 1e-12);
  EXPECT_NEAR(corners[1].GetU(), u1, 1e-12);
  EXPECT_NEAR(corners[1].GetV(), v1, 1e-12);
  DeletePieces(general, 2);
  DeletePieces(pieces, 2);
}

TEST_F(ExtrudedSweepFactoriesTest, CirclePiecesSpanTheArcAndKeepTheirDistanceToTheAxis) {
  const QelMathPoint center(5, 7, -2);
  const QelMathVector normal = QelMathVector(1, 1, 1).Normalized();
  const QelMathVector radial = QelMathVector(1, -1, 0).Normalized();
  // The radial vector is the plane's first axis, so angle 0 lies at center + 40 * radial. It is
  // square to the normal, as 1 - 1 + 0 = 0.
  const QelMathPlane plane(center, radial, normal.Cross(radial));
  struct Case {
    double start, end, span;
  };
  // On the full circle both ends are the same point, yet the span must stay 2 pi and not shrink to
  // 0. The quarter arc starts at 0.3 to cover a start angle other than zero.
  for (const Case& c : {Case{0.0, 2 * QelPI, 2 * QelPI}, Case{0.3, 0.3 + QelPIBY2, QelPIBY2}}) {
    QelChainRef guide =
        sample_chains::Of({factory->CreateCircle(40, plane, c.start, c.end)}, config);
    // The profile lies in a plane through the axis, its distance to the axis growing evenly from
    // 40 to 55.
    const QelMathPoint a = center + radial * 40 + normal * 3, b = center + radial * 55 - normal * 4;
    QelChainRef profile = sample_chains::Of({factory->CreateLine(a, b)}, config);
    QelMathTransformation identity;
    QelMathAxis axis;
    QelExtrudedSweepSurface** pieces = CreateExtrudedSweepSurfaceByCircle(
        factory, config, profile.Get(), guide.Get(), 0, 0, &identity, axis);
    ASSERT_NE(pieces, nullptr);
    auto* piece = static_cast<QelExtrudedSweepSurfaceByCircle*>(pieces[0]);
    double start, end;
    piece->GetParams(start, end);
    // Only the difference is compared, which leaves the factory free to choose where angles are
    // counted from.
    EXPECT_NEAR(end - start, c.span, 1e-12);
    piece->GetResult();
    QelSurface* support = piece->GetSupportSurface();
    ASSERT_NE(support, nullptr);
    const QelCrvLimits profileLimits = profile->GetCurveLimits(0);
    const QelCrvLimits guideLimits = guide->GetCurveLimits(0);
    for (int i = 0; i <= 8; ++i) {
      for (int j = 0; j <= 8; ++j) {
        const QelCrvParam p(i / 8.0, profileLimits), g(j / 8.0, guideLimits);
        QelSurParam out;
        piece->GetEquivalentPoints(1, &p, &g, &out);
        const QelMathPoint onProfile = profile->GetCurve(0)->EvalPoint(p);
        const QelMathPoint onSupport = support->EvalPoint(out);
        // With a unit normal, the length of this cross product is the distance to the axis.
        // Revolving keeps it: at i = 4 the profile point is 47.5 away, and so must be the support
        // point for every j.
        const auto distanceToAxis = [&](const QelMathPoint& x) {
          return (x - center).Cross(normal).Norm();
        };
        EXPECT_NEAR(distanceToAxis(onSupport), distanceToAxis(onProfile), 1e-9);
      }
    }
    DeletePieces(pieces, 1);
  }
}

// Each call spoils one input: a null profile, a null transformation, a guide index of 7 in a chain
// of two curves, and a null profile for the general factory. The answer is a null array rather
// than an exception, so there is nothing to delete, and the factory's object count must not
// change.
TEST_F(ExtrudedSweepFactoriesTest, MissingInputsLeaveNothingBehind) {
  QelChainRef profile = Profile();
  QelChainRef guide = Guide();
  QelMathTransformation identity;
  QelMathAxis axis;
  ObjectCountCheck nothingLeft(factory);
  EXPECT_EQ(
      CreateExtrudedSweepSurfaceByLine(factory, config, nullptr, guide.Get(), 1, 0, &identity),
      nullptr);
  EXPECT_EQ(
      CreateExtrudedSweepSurfaceByLine(factory, config, profile.Get(), guide.Get(), 1, 0, nullptr),
      nullptr);
  EXPECT_EQ(CreateExtrudedSweepSurfaceByCircle(factory, config, profile.Get(), guide.Get(), 7, 0,
                                               &identity, axis),
            nullptr);
  EXPECT_EQ(CreateExtrudedSweepSurface(factory, config, nullptr, guide.Get(), 0, nullptr, 0),
            nullptr);
}

}  // namespace
}  // namespace galvorn
