#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/offset_surface.h"
#include "galvorn/platform/geometry/profile_surfaces.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/surface/editing/surface_fitting.h"
#include "support/families.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using test::FamilyRow;

enum class Input { kOffset, kNurbsPolynomialWanted, kSubRectangle, kRevolution, kTabulated };

struct Fit {
  const char* name;
  Input input;
  int allowRational;
};

const Fit kFits[] = {
    {"offset", Input::kOffset, 0},
    {"nurbs without weights", Input::kNurbsPolynomialWanted, 0},
    {"sub-rectangle", Input::kSubRectangle, 1},
    {"revolution without weights", Input::kRevolution, 0},
    {"tabulated cylinder", Input::kTabulated, 0},
};

// The direction that the row's turn makes of a direction of its frame at size 1.
QelMathVector Turned(const FamilyRow& row, const QelMathVector& local) {
  return (row.Place(local) - row.Place(QelMathVector(0, 0, 0))) / row.size;
}

// The revolution of the row's plane curve about the y axis of its frame, in its plane, or its
// extrusion along a skew direction.
const QelSurface* SweptProfile(QelGeoFactory& factory, const FamilyRow& row, Input input) {
  const QelNurbsCurve* profile = test::FamilyPlaneCurve(factory, row);
  if (input == Input::kTabulated) {
    return factory.CreateTabulatedCylinder(profile, profile->GetLimits(),
                                           Turned(row, QelMathVector(0.3, -0.4, 1)), -2 * row.size,
                                           5 * row.size);
  }
  const QelMathAxis axis(row.Origin(), Turned(row, QelMathVector(0, 0, 1)),
                         Turned(row, QelMathVector(1, 0, 0)), Turned(row, QelMathVector(0, 1, 0)));
  return factory.CreateRevolutionSurface(profile, axis, 0.4, 4.1);
}

// Each fit, kept on the input's parameters, lies within the deviation asked wherever it is
// measured, and its report is not below what was measured. Revolutions and tabulated cylinders of
// the rows' plane curves are fitted through fits of their profiles and circles.
TEST(SurfaceFittingFamiliesTest, FitsStayWithinTheirDeviation) {
  for (const FamilyRow& row : test::AllFamilyRows()) {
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
      } else if (fit.input == Input::kRevolution || fit.input == Input::kTabulated) {
        input = SweptProfile(*factory, row, fit.input);
        limits = input->GetLimits();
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
