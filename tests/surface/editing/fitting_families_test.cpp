#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/offset_surface.h"
#include "galvorn/surface/editing/surface_fitting.h"
#include "support/families.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using test::FamilyRow;

// The largest distance between the two at equal (u, v), on a grid over the limits and refined
// around its worst cell by a finer grid.
double DistanceAtEqualParameters(const QelSurface& a, const QelSurface& b,
                                 const QelSurLimits& limits) {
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
      const double s = std::clamp(ws + i / (10.0 * kCells), 0.0, 1.0);
      const double t = std::clamp(wt + j / (10.0 * kCells), 0.0, 1.0);
      worst = std::max(worst, at(s, t));
    }
  }
  return worst;
}

enum class Input { kOffset, kNurbsPolynomialWanted, kSubRectangle };

struct Fit {
  const char* name;
  Input input;
  int allowRational;
};

const Fit kFits[] = {
    {"offset", Input::kOffset, 0},
    {"nurbs without weights", Input::kNurbsPolynomialWanted, 0},
    {"sub-rectangle", Input::kSubRectangle, 1},
};

// Each fit, kept on the input's parameters, lies within the deviation asked wherever it is
// measured, and its report is not below what was measured.
TEST(SurfaceFittingFamiliesTest, FitsStayWithinTheirDeviation) {
  for (const FamilyRow& row : test::FamilyRows()) {
    for (const Fit& fit : kFits) {
      SCOPED_TRACE(row.Name() + " " + fit.name);
      QelGeoFactoryPtr factory(
          VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
      QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
      QelNurbsSurface* nurbs = test::FamilySurface(*factory, row);
      const QelSurface* input = nurbs;
      QelSurLimits limits = nurbs->GetLimits();
      if (fit.input == Input::kOffset) {
        input = factory->CreateOffsetSurface(nurbs, 0.4 * row.size);
      } else if (fit.input == Input::kSubRectangle) {
        const QelSurParam low(0.17, 0.31, limits), high(0.83, 0.9, limits);
        limits = QelSurLimits(low.GetU(), low.GetV(), high.GetU(), high.GetV());
      }
      const double deviation = 1e-3 * row.size;
      std::unique_ptr<QelSurFittingToNurbsSur> fitter(QelCreateSurFittingToNurbsSur(
          factory.get(), config, input, limits, deviation, fit.allowRational, QelSkillAdvanced));
      fitter->ImposeSameParametrization();
      fitter->Run();
      const QelNurbsSurface* result = fitter->GetNurbsSurface();
      ASSERT_NE(result, nullptr);
      const double measured = DistanceAtEqualParameters(*result, *input, limits);
      const double rounding = 1e-12 * (row.offset + 30 * row.size);
      EXPECT_LE(measured, deviation + rounding);
      EXPECT_GE(fitter->GetMaxDeviation(), measured - rounding) << measured;
      if (!fit.allowRational) {
        EXPECT_FALSE(result->IsRational());
      }
    }
  }
}

}  // namespace
}  // namespace galvorn
