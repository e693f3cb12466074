// The foot that a curve or a surface gives of a point (`GetParam`), checked by evaluation.

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "measuring_fixture.h"

namespace galvorn {
namespace {

/// The profile of a tight Z: x goes out, back and out again, while z rises by 4.6e-3, so that the
/// three sheets lie about 2e-3 apart. Its poles are those of one Bezier arc of degree 10.
constexpr double kFoldX[] = {0, 3, 6, 9, -3, 2, 7, -5, -2, 1, 4};
constexpr double kFoldRise = 4.6e-3;

class PointFoot : public MeasuringTest {
 protected:
  double Resolution() const { return factory->GetTolerance()->GetResolution(); }

  /// The Z swept along y, and bent and leaning a little so that nothing is symmetric; degree 3
  /// along y, and far from the origin.
  QelNurbsSurface* Fold() {
    QelMathGridOfPoints poles(11, 4);
    for (int i = 0; i < 11; ++i) {
      for (int j = 0; j < 4; ++j) {
        poles(i, j) = QelMathPoint(kFoldX[i] + 0.3 * j, 2.0 * j, kFoldRise * i / 10 + 0.4 * j * j) +
                      QelMathVector(700, -300, 50);
      }
    }
    return factory->CreateNurbsSurface(QelKnotVector::CreateOneArc(10, 0, 1),
                                       QelKnotVector::CreateOneArc(3, 2, 5), false, poles);
  }

  /// A rational fan whose first row of poles collapses to its apex.
  QelNurbsSurface* Fan() {
    const QelKnotVector around = RandomKnots(3, 3);
    const QelKnotVector out = QelKnotVector::CreateOneArc(2, 0, 4);
    QelMathGridOfPoints poles(around.GetNumberOfControlPoints(), 3);
    const QelMathPoint apex(-40, 25, 12);
    for (int i = 0; i < poles.GetNumberOfRows(); ++i) {
      const double angle = 0.5 * i;
      for (int j = 0; j < 3; ++j) {
        poles(i, j) = apex + QelMathVector(std::cos(angle), std::sin(angle), 0.2 * i) * (6.0 * j);
      }
    }
    const auto weights = RandomWeights(poles.GetNumberOfRows() * 3);
    return factory->CreateNurbsSurface(around, out, true, poles, weights.data());
  }

  /// The Z as a curve, rising along y as well.
  QelNurbsCurve* FoldedCurve() {
    std::vector<QelMathPoint> poles;
    for (int i = 0; i < 11; ++i) {
      poles.emplace_back(kFoldX[i] - 500, 0.01 * i, kFoldRise * i / 10 + 200);
    }
    return Bezier(poles, 1, 3);
  }

  /// A closed rational tangle of five uneven arcs, whose limits run across its seam.
  QelNurbsCurve* ClosedCurve() {
    const double knots[] = {-1, 0.2, 1.9, 3, 4.7, 6};
    const int multiplicities[] = {1, 1, 1, 1, 1, 1};
    QelNurbsCurve* curve = RandomCurve(QelKnotVector(3, 1, 6, knots, multiplicities), true);
    curve->SetLimits({4, 8.5});
    return curve;
  }

  /// Points of the surface at random places, nearer the first row where `nearFirstRow`.
  void ExpectFeet(const QelSurface& surface, int count, bool nearFirstRow) {
    const QelSurLimits limits = surface.GetLimits();
    int misses = 0;
    for (int k = 0; k < count; ++k) {
      const double v = nearFirstRow ? std::pow(Random(0, 1), 4) * 0.05 : Random(0, 1);
      const QelMathPoint point = surface.EvalPoint({Random(0, 1), v, limits});
      QelSurParam foot;
      const bool isOn = surface.GetParam(point, foot);
      const double distance = surface.EvalPoint(foot).DistanceTo(point);
      if (!isOn || distance > Resolution()) ++misses;
      EXPECT_EQ(isOn, distance <= Resolution());
    }
    EXPECT_EQ(misses, 0) << "of " << count;
  }

  void ExpectFeet(const QelCurve& curve, int count) {
    const QelCrvLimits limits = curve.GetLimits();
    int misses = 0;
    for (int k = 0; k < count; ++k) {
      const QelMathPoint point = curve.EvalPoint({Random(0, 1), limits});
      QelCrvParam foot;
      const bool isOn = curve.GetParam(point, foot);
      const double distance = curve.EvalPoint(foot).DistanceTo(point);
      if (!isOn || distance > Resolution()) ++misses;
      EXPECT_EQ(isOn, distance <= Resolution());
    }
    EXPECT_EQ(misses, 0) << "of " << count;
  }
};

TEST_F(PointFoot, PointsOnFoldedAndDegenerateSurfacesGetTheirFoot) {
  {
    SCOPED_TRACE("fold");
    ExpectFeet(*Fold(), 500, false);
  }
  SCOPED_TRACE("fan");
  ExpectFeet(*Fan(), 300, true);
}

TEST_F(PointFoot, PointsOnFoldedAndClosedCurvesGetTheirFoot) {
  {
    SCOPED_TRACE("fold");
    ExpectFeet(*FoldedCurve(), 500);
  }
  SCOPED_TRACE("closed");
  ExpectFeet(*ClosedCurve(), 500);
}

TEST_F(PointFoot, PointsOffTheSurfaceAreNotOnIt) {
  const QelNurbsSurface* fold = Fold();
  const QelSurLimits limits = fold->GetLimits();
  for (int k = 0; k < 20; ++k) {
    const QelSurParam at(Random(0, 1), Random(0, 1), limits);
    QelMathVector normal;
    ASSERT_TRUE(fold->EvalNormal(at, normal));
    // Beyond the outer sheets, along the normal, no point of the fold is within the resolution.
    const QelMathPoint point = fold->EvalPoint(at) + normal * 0.5;
    QelSurParam foot;
    EXPECT_FALSE(fold->GetParam(point, foot));
  }
}

}  // namespace
}  // namespace galvorn
