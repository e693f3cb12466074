#include <algorithm>
#include <cmath>
#include <string>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/editing/interprox.h"
#include "support/families.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using test::FamilyRow;

// Points raised off the surface along its normal by a bump of 0.3 model sizes, on (count + 1)^2
// fractions of [low, high] in each direction of its limits: sparse over all of it, or dense over
// a square in its middle, so that some knot arcs hold too few points and are merged.
QelMathSetOfPointsND RaisedPoints(const QelSurface& surface, const FamilyRow& row, int count,
                                  double low, double high) {
  const QelSurLimits limits = surface.GetLimits();
  QelMathSetOfPointsND points(3);
  QelSurEvalLocal local;
  for (int a = 0; a <= count; ++a) {
    for (int b = 0; b <= count; ++b) {
      const double s = low + (high - low) * a / count, t = low + (high - low) * b / count;
      surface.Eval(QelSurParam(s, t, limits), 1, local);
      const QelMathVector normal = local.GetDu().Cross(local.GetDv()).Normalized();
      const double bump = std::sin(3.14159 * s) * std::sin(3.14159 * t);
      points.AddPoint(local.GetPoint() + normal * (0.3 * row.size * bump * bump));
    }
  }
  return points;
}

// How far the held sides moved, and the largest angle between the normals before and after along
// the sides that hold two rows, on 201 fractions of each: a held row keeps its curve and its
// parameter, so the two surfaces are compared at equal parameters.
struct HeldSides {
  double moved = 0, turned = 0;
};

HeldSides MeasureHeldSides(const QelSurface& before, const QelSurface& after,
                           const int impositions[4]) {
  const QelSurLimits limits = before.GetLimits();
  HeldSides held;
  QelSurEvalLocal a, b;
  for (int side = 0; side < 4; ++side) {
    if (impositions[side] == 0) continue;
    for (int k = 0; k <= 200; ++k) {
      const double s = k / 200.0;
      // Side 0 is v min, 1 u min, 2 v max, 3 u max.
      const QelSurParam at = side % 2 == 0 ? QelSurParam(s, side == 0 ? 0 : 1, limits)
                                           : QelSurParam(side == 1 ? 0 : 1, s, limits);
      before.Eval(at, 1, a);
      after.Eval(at, 1, b);
      held.moved = std::max(held.moved, (a.GetPoint() - b.GetPoint()).Norm());
      if (impositions[side] < 2) continue;
      const QelMathVector n0 = a.GetDu().Cross(a.GetDv()).Normalized();
      const QelMathVector n1 = b.GetDu().Cross(b.GetDv()).Normalized();
      held.turned = std::max(held.turned, n0.Cross(n1).Norm());
    }
  }
  return held;
}

// Interprox with no energy towards few points, or towards points over the middle of the surface
// only, so that some knot arcs hold few points: the sides the caller holds stay where they were,
// with their tangent planes where two rows are held, on every member of the families. Before the
// level that keeps held rows the merges of sparse arcs fitted the held rows on fewer knots, and
// the borders moved by 0.42 to 1.27 model sizes. A surface that holds rows and is asked for no
// energy keeps its knots, the joints of the jointed members included.
TEST(InterproxFamiliesTest, SparsePointsLeaveTheHeldSidesWhereTheyWere) {
  const struct {
    int impositions[4];
  } holds[] = {{{1, 1, 1, 1}}, {{2, 2, 2, 2}}, {{0, 2, 0, 2}}, {{1, 0, 1, 0}}};
  const struct {
    int count;
    double low, high;
  } spreads[] = {{8, 0, 1}, {30, 0.3, 0.7}};
  for (const FamilyRow& row : test::EveryFamilyRow()) {
    for (const auto& hold : holds) {
      const int* imp = hold.impositions;
      // Two rows held go through the curvature-keeping correction, which needs degree 3 across.
      if (imp[0] == 2 && std::clamp(7 - row.degree, 2, 5) < 3) continue;
      for (const auto& spread : spreads) {
        for (const bool former : {false, true}) {
          SCOPED_TRACE(row.Name() + " held " + std::to_string(imp[0]) + std::to_string(imp[1]) +
                       std::to_string(imp[2]) + std::to_string(imp[3]) + " points " +
                       std::to_string(spread.count) + (former ? " former level" : ""));
          QelGeoFactoryPtr factory(
              VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
          QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(
              former ? QelVyrVersionLevel_Interprox_ThinningKeepsHeldRows - 1 : GetKqfVyrLevel());
          QelNurbsSurface* surface = test::FamilySurface(*factory, row);
          const QelNurbsSurface* before = test::FamilySurface(*factory, row);
          const QelMathSetOfPointsND points =
              RaisedPoints(*before, row, spread.count, spread.low, spread.high);
          QelListPtrQelSurface surfaces;
          surfaces.Append(surface);
          bool refused = false;
          try {
            delete QelCreateInterproxSur(factory.get(), config, surfaces, &points, nullptr, 0.0,
                                         0.0, 1e-3 * row.size, imp, nullptr, QelSkillBasic);
          } catch (const QelError& error) {
            // Below the level, two rows held at every side left the former correction no row
            // free on the smaller nets. Now no pull is refused: none is taken farther from its
            // points than the surface began (7 of these were, and 10 refused for their rows,
            // before the level that ends a pull nearer its points).
            const std::string reason = error.GetParameter(1);
            EXPECT_TRUE(former && imp[1] == 2 && reason == "Bipar's Degree is not high enough")
                << error.what();
            EXPECT_EQ(error.GetId(), 0x20008u);
            refused = true;
          }
          const HeldSides held = MeasureHeldSides(*before, *surface, imp);
          if (former) {
            if (imp[0] == 1 && imp[1] == 1) {
              EXPECT_GT(held.moved, 0.1 * row.size);
            }
            continue;
          }
          const double rounding = 1e-12 * (row.offset + 30 * row.size);
          EXPECT_LT(held.moved, refused ? rounding : 10 * rounding);
          EXPECT_LT(held.turned, 1e-9);
          EXPECT_TRUE(*surface->GetKnotVectorU() == *before->GetKnotVectorU());
          EXPECT_TRUE(*surface->GetKnotVectorV() == *before->GetKnotVectorV());
        }
      }
    }
  }
}

// The distance from a point to a surface, measured apart from the operator: the least over a grid
// of 41 x 41 fractions of the limits, then over ever finer grids about the best.
double DenseNearestDistance(const QelSurface& surface, const QelMathPoint& p) {
  const QelSurLimits limits = surface.GetLimits();
  const auto at = [&](double s, double t) {
    return surface.EvalPoint(QelSurParam(std::clamp(s, 0.0, 1.0), std::clamp(t, 0.0, 1.0), limits))
        .DistanceTo(p);
  };
  double best = at(0, 0), bestS = 0, bestT = 0;
  for (int a = 0; a <= 40; ++a) {
    for (int b = 0; b <= 40; ++b) {
      const double d = at(a / 40.0, b / 40.0);
      if (d < best) best = d, bestS = a / 40.0, bestT = b / 40.0;
    }
  }
  for (double step = 1 / 80.0; step > 1e-15; step *= 0.5) {
    const double s0 = bestS, t0 = bestT;
    for (int a = -2; a <= 2; ++a) {
      for (int b = -2; b <= 2; ++b) {
        const double s = std::clamp(s0 + a * step, 0.0, 1.0),
                     t = std::clamp(t0 + b * step, 0.0, 1.0);
        const double d = at(s, t);
        if (d < best) best = d, bestS = s, bestT = t;
      }
    }
  }
  return best;
}

double DenseRootMeanSquare(const QelSurface& surface, const QelMathSetOfPointsND& points) {
  double sum = 0;
  for (int k = 0; k < points.GetNumberOfPoints(); ++k) {
    const double* c = points.GetPoint(k);
    const double d = DenseNearestDistance(surface, QelMathPoint(c[0], c[1], c[2]));
    sum += d * d;
  }
  return std::sqrt(sum / points.GetNumberOfPoints());
}

// A pull with no energy through 5 x 5 points raised by a bump of 0.3 model sizes over the whole
// surface, holding nothing or its border rows. Below the level that moves the poles at the feet,
// the pulls holding nothing were fitted on their thinned knots at degree 3 with their feet
// stretched over the arcs, ended farther and were refused, 22 of the 23; now each answers, nearer
// by a measure of our own, on the knots it was given.
TEST(InterproxFamiliesTest, ANoEnergyPullThroughRaisedPointsEndsNearer) {
  const int holds[][4] = {{0, 0, 0, 0}, {1, 1, 1, 1}};
  int refusedBefore = 0;
  for (const FamilyRow& row : test::EveryFamilyRow()) {
    for (const auto& imp : holds) {
      for (const bool former : {true, false}) {
        SCOPED_TRACE(row.Name() + " held " + std::to_string(imp[0]) + (former ? " former" : ""));
        QelGeoFactoryPtr factory(
            VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
        QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(
            former ? QelVyrVersionLevel_InterproxSur_NoEnergyMovesThePolesAtTheFeet - 1
                   : GetKqfVyrLevel());
        QelNurbsSurface* surface = test::FamilySurface(*factory, row);
        const QelNurbsSurface* before = test::FamilySurface(*factory, row);
        const QelMathSetOfPointsND points = RaisedPoints(*before, row, 4, 0, 1);
        QelListPtrQelSurface surfaces;
        surfaces.Append(surface);
        try {
          delete QelCreateInterproxSur(factory.get(), config, surfaces, &points, nullptr, 0.0, 0.0,
                                       1e-3 * row.size, imp, nullptr, QelSkillBasic);
        } catch (const QelError& error) {
          EXPECT_TRUE(former) << error.what();
          refusedBefore += former;
          continue;
        }
        if (former) continue;
        EXPECT_LT(DenseRootMeanSquare(*surface, points), DenseRootMeanSquare(*before, points));
        EXPECT_TRUE(*surface->GetKnotVectorU() == *before->GetKnotVectorU());
        EXPECT_TRUE(*surface->GetKnotVectorV() == *before->GetKnotVectorV());
      }
    }
  }
  EXPECT_GT(refusedBefore, 0);
}

}  // namespace
}  // namespace galvorn
