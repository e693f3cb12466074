#include "galvorn/platform/analysis/surface_bending.h"

#include <cmath>

#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/stream/configuration.h"
#include "measuring_fixture.h"

namespace galvorn {
namespace {

class SurfaceBendingTest : public MeasuringTest {
 protected:
  /// The rational biquadratic torus about the frame's third axis: u turns about the axis on
  /// [0, 4], v about the tube on [1, 5]. A major radius below the minor one makes the tube cross
  /// the axis.
  QelNurbsSurface* NurbsTorus(double major, double minor) const {
    const double diagonal = std::sqrt(0.5);
    const double square[9][3] = {{1, 0, 1},         {1, 1, diagonal},  {0, 1, 1},
                                 {-1, 1, diagonal}, {-1, 0, 1},        {-1, -1, diagonal},
                                 {0, -1, 1},        {1, -1, diagonal}, {1, 0, 1}};
    QelMathGridOfPoints poles(9, 9);
    std::vector<double> weights;
    for (int i = 0; i < 9; ++i) {
      for (int j = 0; j < 9; ++j) {
        const double radial = major + minor * square[j][0];
        poles.SetPoint(
            frame.EvalPoint(radial * square[i][0], radial * square[i][1], minor * square[j][1]), i,
            j);
        weights.push_back(square[i][2] * square[j][2]);
      }
    }
    const double knotsU[] = {0, 1, 2, 3, 4}, knotsV[] = {1, 2, 3, 4, 5};
    return factory->CreateNurbsSurface(QelKnotVector::CreateClamped(2, knotsU, 2),
                                       QelKnotVector::CreateClamped(2, knotsV, 2), true, poles,
                                       weights.data());
  }

  bool IsTwisted(const QelSurface* surface, double threshold = -1) const {
    QelTwistAnalysis analysis(factory, configuration, surface, {});
    if (threshold >= 0) analysis.SetCurvatureThreshold(threshold);
    EXPECT_EQ(analysis.Run(), 0);
    return analysis.IsTwisted();
  }

  const QelMathAxis frame = sample_surfaces::Frame();
  QelSoftwareConfiguration* configuration = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
};

TEST_F(SurfaceBendingTest, TubeThatCrossesItsAxisIsTwistedAndOneThatMissesItIsNot) {
  EXPECT_TRUE(IsTwisted(NurbsTorus(4.9, 5)));
  EXPECT_TRUE(IsTwisted(NurbsTorus(4.9, 5), 1000));

  // Around 5.1 the largest principal curvature is 1 / (5.1 - 5) = 10, at the inner equator.
  QelNurbsSurface* tube = NurbsTorus(5.1, 5);
  EXPECT_FALSE(IsTwisted(tube));
  EXPECT_FALSE(IsTwisted(tube, 1000));
  EXPECT_FALSE(IsTwisted(tube, 10.1));
  EXPECT_TRUE(IsTwisted(tube, 9.9));

  // The limits count: half the tube, away from the inner equator, bends at most 1 / 5.
  QelTwistAnalysis outer(factory, configuration, tube, QelSurLimits(0, 1, 4, 2));
  outer.SetCurvatureThreshold(0.21);
  outer.Run();
  EXPECT_FALSE(outer.IsTwisted());
}

TEST_F(SurfaceBendingTest, LoopClosedInOneBezierPieceIsNotTwisted) {
  // A smooth loop of one quintic piece, whose end poles coincide, extruded along the frame's third
  // axis: its normal turns all the way round, so only halving across the loop settles it.
  const double loop[6][2] = {{0, 0}, {3, 0}, {3, 3}, {-3, 3}, {-3, 0}, {0, 0}};
  struct Row {
    const char* name;
    double innerWeight;
  };
  for (const Row row : {Row{"polynomial", 1.0}, Row{"rational", 0.2}}) {
    QelMathGridOfPoints poles(2, 6);
    std::vector<double> weights;
    for (int i = 0; i < 2; ++i) {
      for (int j = 0; j < 6; ++j) {
        poles.SetPoint(frame.EvalPoint(loop[j][0], loop[j][1], 4.0 * i), i, j);
        weights.push_back(j == 0 || j == 5 ? 1.0 : row.innerWeight);
      }
    }
    const double knots[] = {0, 1};
    QelNurbsSurface* prism = factory->CreateNurbsSurface(
        QelKnotVector::CreateClamped(1, knots, 1), QelKnotVector::CreateClamped(5, knots, 1),
        row.innerWeight != 1.0, poles, row.innerWeight != 1.0 ? weights.data() : nullptr);
    EXPECT_FALSE(IsTwisted(prism)) << row.name;
  }
}

TEST_F(SurfaceBendingTest, FoldInOneSpanOfTwoHundredIsFound) {
  // A strip whose profile runs along x and, inside one span, doubles back: Su reverses, and so
  // does the normal. Away from the fold the strip is flat.
  const int poleCount = 203;
  QelMathGridOfPoints poles(poleCount, 2);
  for (const bool folded : {false, true}) {
    for (int i = 0; i < poleCount; ++i) {
      double x = 0.5 * i;
      if (folded && i == 101) x = 49.2;
      for (int j = 0; j < 2; ++j) poles.SetPoint(frame.EvalPoint(x, 0, 3.0 * j), i, j);
    }
    std::vector<double> knots;
    for (int k = 0; k <= 200; ++k) knots.push_back(0.1 * k);
    const double knotsV[] = {-1, 2};
    QelNurbsSurface* strip =
        factory->CreateNurbsSurface(QelKnotVector::CreateClamped(3, knots, 1),
                                    QelKnotVector::CreateClamped(1, knotsV, 1), false, poles);
    EXPECT_EQ(IsTwisted(strip, 1000), folded);
  }
}

TEST_F(SurfaceBendingTest, ConeWithItsApexInsideTheLimitsIsSound) {
  const double baseRadius = 8, angle = 1.1;
  QelCone* cone =
      factory->CreateCone(frame, baseRadius, angle, 0.2, 4, -baseRadius / std::cos(angle), 20);
  EXPECT_FALSE(IsTwisted(cone));

  // The same as a NURBS: a rational quadratic in u, ruled in v from the apex row to the circle.
  QelMathGridOfPoints poles(3, 2);
  const double weights[] = {1, 1, std::sqrt(0.5), std::sqrt(0.5), 1, 1};
  const QelMathPoint apex = frame.EvalPoint(0, 0, 6);
  const QelMathPoint base[] = {frame.EvalPoint(4, 0, 0), frame.EvalPoint(4, 4, 0),
                               frame.EvalPoint(0, 4, 0)};
  for (int i = 0; i < 3; ++i) {
    poles.SetPoint(apex, i, 0);
    poles.SetPoint(base[i], i, 1);
  }
  QelNurbsSurface* nurbsCone =
      factory->CreateNurbsSurface(QelKnotVector::CreateOneArc(2, 0, 1),
                                  QelKnotVector::CreateOneArc(1, 0, 2), true, poles, weights);
  EXPECT_FALSE(IsTwisted(nurbsCone));
}

TEST_F(SurfaceBendingTest, TorusOffsetsStopAtItsTwoLeastRadii) {
  // Radii 10 and 2: the tube radius on the side of the tube's centre, and R - r = 8 at the inner
  // equator on the other side.
  for (QelSurface* torus :
       {static_cast<QelSurface*>(NurbsTorus(10, 2)),
        static_cast<QelSurface*>(factory->CreateTorus(frame, 10, 0.1, 6.2, 2, 0, Qel2PI))}) {
    QelMaxOffset offsets(factory, configuration, torus, {});
    EXPECT_EQ(offsets.Run(), 0);
    EXPECT_EQ(offsets.GetPositiveFlag(), QelMaxOffset::kFinite);
    EXPECT_EQ(offsets.GetNegativeFlag(), QelMaxOffset::kFinite);
    EXPECT_GT(offsets.GetPositiveThreshold(), 0);
    EXPECT_LT(offsets.GetNegativeThreshold(), 0);

    // Which side holds the tube's centre: that of the normal at an outer point or not.
    const QelSurLimits limits = torus->GetLimits();
    const QelSurParam param = torus->CreateParam(0.5 * (limits.GetULow() + limits.GetUHigh()),
                                                 0.5 * (limits.GetVLow() + limits.GetVHigh()));
    QelMathVector normal;
    ASSERT_TRUE(torus->EvalNormal(param, normal));
    const QelMathPoint point = torus->EvalPoint(param);
    const QelMathVector axis = frame.GetThirdDirection();
    const QelMathVector radial = (point - frame.GetOrigin()).OrthogonalPart(axis);
    const QelMathPoint centre = frame.GetOrigin() + radial.Normalized() * 10;
    const bool centreOnPositiveSide = (centre - point).Dot(normal) > 0;
    const double towardsCentre =
        centreOnPositiveSide ? offsets.GetPositiveThreshold() : -offsets.GetNegativeThreshold();
    const double awayFromCentre =
        centreOnPositiveSide ? -offsets.GetNegativeThreshold() : offsets.GetPositiveThreshold();
    EXPECT_NEAR(towardsCentre, 2, 0.02);
    EXPECT_NEAR(awayFromCentre, 8, 0.08);
  }
}

TEST_F(SurfaceBendingTest, PlaneHasNoOffsetLimitAndASingularTubeHasNoOffset) {
  QelPlane* plane = factory->CreatePlane(tilted);
  plane->SetLimits(QelSurLimits(-3, 5, 2, 9));
  QelMathGridOfPoints poles(2, 2);
  poles.SetPoint(frame.EvalPoint(0, 0, 0), 0, 0);
  poles.SetPoint(frame.EvalPoint(0, 5, 0), 0, 1);
  poles.SetPoint(frame.EvalPoint(4, 0, 0), 1, 0);
  poles.SetPoint(frame.EvalPoint(4, 5, 0), 1, 1);
  QelNurbsSurface* flat = factory->CreateNurbsSurface(
      QelKnotVector::CreateOneArc(1, 0, 1), QelKnotVector::CreateOneArc(1, 0, 1), false, poles);
  for (QelSurface* surface : {static_cast<QelSurface*>(plane), static_cast<QelSurface*>(flat)}) {
    QelMaxOffset offsets(factory, configuration, surface, {});
    offsets.Run();
    EXPECT_EQ(offsets.GetPositiveFlag(), QelMaxOffset::kUnbounded);
    EXPECT_EQ(offsets.GetNegativeFlag(), QelMaxOffset::kUnbounded);
    EXPECT_FALSE(IsTwisted(surface, 1000));
  }
  QelMaxOffset crossing(factory, configuration, NurbsTorus(4.9, 5), {});
  crossing.Run();
  EXPECT_EQ(crossing.GetPositiveFlag(), QelMaxOffset::kSingular);
  EXPECT_EQ(crossing.GetNegativeFlag(), QelMaxOffset::kSingular);
}

TEST_F(SurfaceBendingTest, RefusesANullSurfaceAndOutlivesItsInput) {
  EXPECT_EQ(RaisedCode([&] { QelTwistAnalysis(factory, configuration, nullptr, {}); }), kNullInput);
  EXPECT_EQ(RaisedCode([&] { QelMaxOffset(factory, configuration, nullptr, {}); }), kNullInput);
  QelTwistAnalysis analysis(factory, configuration, NurbsTorus(5.1, 5), {});
  EXPECT_EQ(RaisedCode([&] { analysis.SetCurvatureThreshold(-1); }), kBadValue);

  auto* tube = NurbsTorus(5.1, 5);
  auto kept = std::make_unique<QelMaxOffset>(factory, configuration, tube, QelSurLimits());
  kept->Run();
  factory->Remove(tube);
  kept.reset();
}

}  // namespace
}  // namespace galvorn
