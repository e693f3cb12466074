#include <cmath>

#include "galvorn/platform/analysis/surface_extrapolation.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/grid.h"
#include "measuring_fixture.h"

namespace galvorn {
namespace {

/// z = 0.3 x^2 - 0.2 y^2 + 0.1 x y above (x, y) = (u + 4, 2 v - 3): bicubic on uneven knots.
double Height(double x, double y) { return 0.3 * x * x - 0.2 * y * y + 0.1 * x * y; }

QelNurbsSurface* Paraboloid(const QelGeoFactory& factory) {
  const double valuesU[] = {0, 0.7, 2};
  const double valuesV[] = {1, 1.4, 2.2, 3};
  const QelKnotVector knotsU = QelKnotVector::CreateClamped(3, valuesU, 1);
  const QelKnotVector knotsV = QelKnotVector::CreateClamped(3, valuesV, 1);
  // Poles by interpolation at the Greville abscissae would not be exact: use the blossom. A
  // quadratic f(u) has the pole f at the Greville abscissa minus its spread, which the knots give.
  QelMathGridOfPoints poles(knotsU.GetNumberOfControlPoints(), knotsV.GetNumberOfControlPoints());
  const auto blossoms = [](const QelKnotVector& knots, int rank, double& mean, double& pairs) {
    const std::span<const double> flat = knots.GetFlatKnots();
    const double a = flat[rank + 1], b = flat[rank + 2], c = flat[rank + 3];
    mean = (a + b + c) / 3;
    pairs = (a * b + b * c + a * c) / 3;  // the blossom of t^2
  };
  for (int i = 0; i < poles.GetNumberOfRows(); ++i) {
    for (int j = 0; j < poles.GetNumberOfColumns(); ++j) {
      double u, uu, v, vv;
      blossoms(knotsU, i, u, uu);
      blossoms(knotsV, j, v, vv);
      // x = u + 4, y = 2 v - 3, and the blossoms of x^2, y^2 and x y.
      const double xx = uu + 8 * u + 16;
      const double yy = 4 * vv - 12 * v + 9;
      const double xy = (u + 4) * (2 * v - 3);
      poles(i, j) = {u + 4, 2 * v - 3, 0.3 * xx - 0.2 * yy + 0.1 * xy};
    }
  }
  return factory.CreateNurbsSurface(knotsU, knotsV, false, poles);
}

/// The length of the iso line of constant v from u = a to u = b, or of constant u when `alongV`.
double IsoLength(const QelSurface& surface, bool alongV, double fixed, double a, double b) {
  double length = 0;
  QelMathPoint before;
  for (int k = 0; k <= 2000; ++k) {
    const double t = a + (b - a) * k / 2000;
    const QelMathPoint here =
        surface.EvalPoint(alongV ? surface.CreateParam(fixed, t) : surface.CreateParam(t, fixed));
    if (k > 0) length += here.DistanceTo(before);
    before = here;
  }
  return length;
}

using SurfaceExtension = MeasuringTest;

TEST_F(SurfaceExtension, ContinuesTheEndPolynomialsOnAllFourSides) {
  QelNurbsSurface* surface = Paraboloid(*factory);
  for (double u = 0; u <= 2; u += 0.25) {
    const QelMathPoint p = surface->EvalPoint(surface->CreateParam(u, 1.7));
    ASSERT_NEAR(p.GetZ(), Height(p.GetX(), p.GetY()), 1e-12) << "the fixture";
  }
  const QelNurbsSurface* before = Paraboloid(*factory);
  const double lengthU = 1.5;
  const double lengthV = 0.8;
  const auto extension = Own(QelCreateExtrapolSurfaces(factory, nullptr, surface, lengthU, lengthV,
                                                       surface->CreateParam(1, 2)));
  ASSERT_EQ(extension->Run(), 0);
  EXPECT_EQ(extension->Run(), 0) << "once";

  const QelSurLimits& limits = surface->GetLimits();
  ASSERT_LT(limits.GetULow(), 0);
  ASSERT_GT(limits.GetUHigh(), 2);
  ASSERT_LT(limits.GetVLow(), 1);
  ASSERT_GT(limits.GetVHigh(), 3);
  EXPECT_EQ(surface->GetKnotVectorU()->GetFirstKnot(), limits.GetULow());
  EXPECT_EQ(surface->GetKnotVectorV()->GetLastKnot(), limits.GetVHigh());

  // Old parameters keep their points; new ones lie on the paraboloid.
  for (int i = 0; i <= 30; ++i) {
    for (int j = 0; j <= 30; ++j) {
      const QelSurParam old(i / 30.0 * 2, 1 + j / 30.0 * 2);
      EXPECT_LE(surface->EvalPoint(old).DistanceTo(before->EvalPoint(old)), 1e-12);
      const QelSurParam anywhere(i / 30.0, j / 30.0, limits);
      const QelMathPoint p = surface->EvalPoint(anywhere);
      EXPECT_NEAR(p.GetZ(), Height(p.GetX(), p.GetY()), 1e-9);
    }
  }
  // Every iso line grows by at least its length, and the longest need by about that. The sides of
  // constant u are extended first, along the lines of the former v range; those of constant v then
  // along the lines of the whole new u range.
  for (const bool alongV : {false, true}) {
    const double length = alongV ? lengthV : lengthU;
    const double oldLow = alongV ? 1 : 0;
    const double oldHigh = alongV ? 3 : 2;
    const double newLow = alongV ? limits.GetVLow() : limits.GetULow();
    const double newHigh = alongV ? limits.GetVHigh() : limits.GetUHigh();
    double shortest = 1e300;
    for (int k = 0; k <= 10; ++k) {
      const double fixed = alongV
                               ? limits.GetULow() + (limits.GetUHigh() - limits.GetULow()) * k / 10
                               : 1 + 2 * k / 10.0;
      const double low = IsoLength(*surface, alongV, fixed, newLow, oldLow);
      const double high = IsoLength(*surface, alongV, fixed, oldHigh, newHigh);
      EXPECT_GE(low, length * (1 - 1e-6)) << alongV << " " << k;
      EXPECT_GE(high, length * (1 - 1e-6)) << alongV << " " << k;
      shortest = std::min({shortest, low, high});
    }
    EXPECT_LE(shortest, 1.2 * length) << "no longer than the lines need";
  }
}

TEST_F(SurfaceExtension, StopsWhereTheSpeedFallsToATenth) {
  // A rational quarter of the unit circle along u, moved along v: its end polynomial stays on the
  // circle, but its speed falls towards the point at infinite parameter.
  const double w = std::sqrt(0.5);
  QelMathGridOfPoints poles(3, 2);
  const double weights[] = {1, 1, w, w, 1, 1};
  const QelMathPoint circle[] = {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 2; ++j) poles(i, j) = circle[i] + QelMathVector(0, 0, 2.0 * j);
  }
  QelNurbsSurface* surface =
      factory->CreateNurbsSurface(QelKnotVector::CreateOneArc(2, 0, 1),
                                  QelKnotVector::CreateOneArc(1, 0, 2), true, poles, weights);
  const auto speedAt = [&](double u) {
    QelMathVector du, dv;
    surface->EvalFirstDeriv(surface->CreateParam(u, 1), du, dv);
    return du.Norm();
  };
  const double endSpeed = speedAt(1);
  const auto extension =
      Own(QelCreateExtrapolSurfaces(factory, nullptr, surface, 100, 0, QelSurParam()));
  extension->Run();

  const double high = surface->GetLimits().GetUHigh();
  ASSERT_GT(high, 1);
  EXPECT_LT(IsoLength(*surface, false, 1, 1, high), 100);
  EXPECT_GE(speedAt(high), 0.1 * endSpeed * (1 - 1e-6));
  EXPECT_LE(speedAt(high), 0.12 * endSpeed) << "it goes about as far as the guard lets it";
  for (int k = 0; k <= 50; ++k) {
    const double u =
        surface->GetLimits().GetULow() + (high - surface->GetLimits().GetULow()) * k / 50;
    const QelMathPoint p = surface->EvalPoint(surface->CreateParam(u, 0.5));
    EXPECT_NEAR(std::hypot(p.GetX(), p.GetY()), 1, 1e-9) << u;
  }
  EXPECT_EQ(surface->GetLimits().GetVHigh(), 2) << "no length along v";
}

TEST_F(SurfaceExtension, OpensAPeriodicDirection) {
  QelNurbsSurface* tube = sample_surfaces::PeriodicNurbs(*factory);
  const QelNurbsSurface* before = sample_surfaces::PeriodicNurbs(*factory);
  const QelSurLimits formerLimits = tube->GetLimits();
  const auto extension =
      Own(QelCreateExtrapolSurfaces(factory, nullptr, tube, 2, 3, QelSurParam()));
  extension->Run();
  EXPECT_FALSE(tube->GetKnotVectorU()->IsPeriodic());
  EXPECT_LT(tube->GetLimits().GetULow(), formerLimits.GetULow());
  EXPECT_GT(tube->GetLimits().GetVHigh(), formerLimits.GetVHigh());
  for (int i = 0; i <= 20; ++i) {
    for (int j = 0; j <= 20; ++j) {
      const QelSurParam old(i / 20.0, j / 20.0, formerLimits);
      EXPECT_LE(tube->EvalPoint(old).DistanceTo(before->EvalPoint(old)), 1e-12);
    }
  }
}

TEST_F(SurfaceExtension, OutlivesItsSurface) {
  QelNurbsSurface* surface = Paraboloid(*factory);
  auto extension = Own(QelCreateExtrapolSurfaces(factory, nullptr, surface, 1, 1, QelSurParam()));
  extension->Run();
  factory->Remove(surface);
  extension.reset();
}

TEST_F(SurfaceExtension, RefusesBadInput) {
  QelNurbsSurface* surface = Paraboloid(*factory);
  EXPECT_EQ(RaisedCode(
                [&] { QelCreateExtrapolSurfaces(factory, nullptr, nullptr, 1, 1, QelSurParam()); }),
            kNullInput);
  EXPECT_EQ(RaisedCode([&] {
              QelCreateExtrapolSurfaces(factory, nullptr, surface, -1, 1, QelSurParam());
            }),
            kBadValue);
  EXPECT_EQ(RaisedCode([&] {
              QelCreateExtrapolSurfaces(factory, nullptr, surface, 1, NAN, QelSurParam());
            }),
            kBadValue);
}

}  // namespace
}  // namespace galvorn
