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
      const double measured = test::DistanceAtEqualParameters(*result, *input, limits);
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
