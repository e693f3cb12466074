// The foot that a curve or a surface gives of a point (`GetParam`), checked by evaluation.

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/global_foot.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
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

// Rational patches that fold across, as skins of curves that go up and down do: each row of poles
// a wave along v at a height that turns back from row to row, weights 1/4.5 to 4.5, on uneven knots
// of degrees 2 to 5 by 3, some reversed, 1e-3 to 1e3 across, some far from the origin. Each point
// lies on the patch. Newton's start often lands on another sheet, and the global search within the
// resolution must find the foot; before the level of the mend it read the nets of a rational patch
// at an infinite distance until it found a place within its reach, and gave no foot. A replay at a
// former level holds that search.
TEST_F(PointFoot, PointsOnRationalPatchesThatFoldAcrossGetTheirFoot) {
  const int levels[] = {GetKqfVyrLevel(),
                        QelVyrVersionLevel_NearestPoint_RoundingTiesHalvedFeetWithinReach - 1};
  int misses[] = {0, 0};
  for (int k = 0; k < 48; ++k) {
    SCOPED_TRACE(k);
    const QelKnotVector across = RandomKnots(3, 2 + k % 4);
    const QelKnotVector along = RandomKnots(2 + k % 4, 1 + k % 3);
    const int rows = across.GetNumberOfControlPoints();
    const int columns = along.GetNumberOfControlPoints();
    const double scale = std::pow(10.0, k % 7 - 3.0) / 20;
    const QelMathVector shift =
        k % 3 == 1 ? QelMathVector(3e4, -2e4, 1e4) * (20 * scale) : QelMathVector();
    QelMathGridOfPoints poles(rows, columns);
    std::vector<double> weights;
    double lift = 0;
    for (int i = 0; i < rows; ++i) {
      const double wave = Random(1, 4);
      const double frequency = Random(1, 3);
      for (int j = 0; j < columns; ++j) {
        const double t = (j + (j > 0 && j < columns - 1 ? Random(-0.3, 0.3) : 0)) / (columns - 1);
        const int column = k % 5 == 4 && i % 2 == 1 ? columns - 1 - j : j;
        const QelMathPoint pole(20 * t + Random(-3, 3), lift + wave * std::sin(6 * frequency * t),
                                0.5 * lift + Random(-3, 3));
        poles(i, column) = QelMathPoint(QelMathVector(pole) * scale) + shift;
        weights.push_back(std::exp(Random(-1.5, 1.5)));
      }
      lift += (i % 2 == 0 ? 1 : -1) * Random(0.5, 6);
    }
    const QelSurface* surface =
        factory->CreateNurbsSurface(across, along, true, poles, weights.data());
    const QelSurLimits limits = surface->GetLimits();
    std::vector<QelMathPoint> points;
    for (int n = 0; n < 40; ++n)
      points.push_back(surface->EvalPoint({Random(0, 1), Random(0, 1), limits}));
    for (int l = 0; l < 2; ++l) {
      const QelFormerFeetWithinReach feet(levels[l]);
      for (const QelMathPoint& point : points) {
        QelSurParam foot;
        const bool isOn = surface->GetParam(point, foot);
        const double distance = surface->EvalPoint(foot).DistanceTo(point);
        if (!isOn || distance > Resolution()) ++misses[l];
        EXPECT_EQ(isOn, distance <= Resolution());
      }
    }
  }
  EXPECT_EQ(misses[0], 0);
  EXPECT_GT(misses[1], 0) << "the family no longer shows what the former search missed";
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
