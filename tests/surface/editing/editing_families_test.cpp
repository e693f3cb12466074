#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/surface/editing/degree_modification.h"
#include "galvorn/surface/editing/one_arc.h"
#include "support/families.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using test::FamilyRow;

double Rounding(const FamilyRow& row) { return 1e-12 * (row.offset + 30 * row.size); }

// The largest distance at equal (u, v) between two surfaces over the limits, on a grid refined
// around its worst cell.
double SurfaceDistance(const QelSurface& a, const QelSurface& b, const QelSurLimits& limits) {
  const auto at = [&](double s, double t) {
    const QelSurParam p(s, t, limits);
    return (a.EvalPoint(a.CreateParam(p.GetU(), p.GetV())) -
            b.EvalPoint(b.CreateParam(p.GetU(), p.GetV())))
        .Norm();
  };
  constexpr int kCells = 60;
  double worst = 0, ws = 0, wt = 0;
  for (int i = 0; i <= kCells; ++i) {
    for (int j = 0; j <= kCells; ++j) {
      const double d = at(double(i) / kCells, double(j) / kCells);
      if (d > worst) worst = d, ws = double(i) / kCells, wt = double(j) / kCells;
    }
  }
  for (int i = -10; i <= 10; ++i) {
    for (int j = -10; j <= 10; ++j) {
      worst = std::max(worst, at(std::clamp(ws + i / (10.0 * kCells), 0.0, 1.0),
                                 std::clamp(wt + j / (10.0 * kCells), 0.0, 1.0)));
    }
  }
  return worst;
}

// A lowering within a deviation stays within it of the initial shape, and says how far it went.
TEST(EditingFamiliesTest, DegreeLoweringStaysWithinItsDeviation) {
  for (const FamilyRow& row : test::FamilyRows()) {
    SCOPED_TRACE(row.Name());
    QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
    QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
    QelNurbsSurface* surface = test::FamilySurface(*factory, row);
    const QelNurbsSurface* initial = test::FamilySurface(*factory, row);
    const double deviation = 5e-3 * row.size;
    std::unique_ptr<QelSurDegreeModification> lowering(QelCreateSurDegreeModification(
        factory.get(), config, surface, 2, 2, deviation, QelSkillBasic));
    const double measured = SurfaceDistance(*surface, *initial, initial->GetLimits());
    EXPECT_LE(measured, deviation + Rounding(row));
    EXPECT_GE(lowering->GetMaxDeviation(), measured - Rounding(row));
    EXPECT_LE(lowering->GetDegreeU(), initial->GetKnotVectorU()->GetDegree());
    EXPECT_LE(lowering->GetDegreeV(), initial->GetKnotVectorV()->GetDegree());
  }
}

// The distance from the samples of a curve to their nearest points on another, both ways: the
// Hausdorff distance of the two, within the projection's precision.
double CurveGap(const QelCurve& a, const QelCrvLimits& onA, const QelCurve& b) {
  double worst = 0;
  for (int k = 0; k <= 300; ++k) {
    const QelMathPoint p = a.EvalPoint(QelCrvParam(k / 300.0, onA));
    QelCrvParam foot;
    b.GetParam(p, foot);
    worst = std::max(worst, (b.EvalPoint(foot) - p).Norm());
  }
  return worst;
}

// One arc over part of a curve: within the tolerance when it says so, and always with a report
// that is not below the measured gap (one polynomial cannot follow every spline within it).
TEST(EditingFamiliesTest, OneArcReportsItsTrueDeviation) {
  for (const FamilyRow& row : test::FamilyRows()) {
    for (const int maxDegree : {3, 9}) {
      SCOPED_TRACE(row.Name() + " max degree " + std::to_string(maxDegree));
      QelGeoFactoryPtr factory(
          VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
      QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
      const QelNurbsCurve* curve = test::FamilyCurve(*factory, row);
      const QelCrvLimits whole = curve->GetLimits();
      const QelCrvLimits part(QelCrvParam(0.12, whole).GetParam(),
                              QelCrvParam(0.71, whole).GetParam());
      const double tolerance = 1e-3 * row.size;
      std::unique_ptr<QelCrvFittingToNupbsArc> fit(QelCreateCrvFittingToNupbsArc(
          factory.get(), config, curve, &part, 3, tolerance, maxDegree, QelSkillBasic));
      const QelNurbsCurve* arc = fit->GetNurbsCurve();
      ASSERT_NE(arc, nullptr);
      const double measured =
          std::max(CurveGap(*arc, arc->GetLimits(), *curve), CurveGap(*curve, part, *arc));
      EXPECT_GE(fit->GetMaxDeviation(), measured - 1e-6 * tolerance - Rounding(row));
      if (fit->GetMaxDeviation() <= tolerance) {
        EXPECT_LE(measured, tolerance + Rounding(row));
      }
    }
  }
}

}  // namespace
}  // namespace galvorn
