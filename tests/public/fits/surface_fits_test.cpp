// The public fit of surfaces with the options that no other test sets, on the generated surface
// families, measured against the input from the geometry alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/surface/editing/surface_fitting.h"
#include "support/families.h"

namespace galvorn {
namespace {

using test::FamilyRow;

class SurfaceFits : public testing::TestWithParam<FamilyRow> {
 protected:
  ~SurfaceFits() override { QelCloseVyrContainer(factory); }

  const FamilyRow& row = GetParam();
  QelGeoFactory* const factory =
      VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row));
  QelSoftwareConfiguration* const config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  QelNurbsSurface* const surface = test::FamilySurface(*factory, row);
};

// Side and inner continuities, bounds on degrees and arcs in each direction, one degree for both,
// a useful deviation, a part of the domain trimmed to or widened to the original limits, and the
// exact route kept or skipped: each fit lies within its deviation of the surface, or within the
// deviation it reports where a bound or the fit of a grid misses it, and never reports less than
// was measured. The bipar and the parameter map answered lie on the result.
TEST_P(SurfaceFits, EveryOptionKeepsItsWord) {
  struct Option {
    const char* name;
    int kind, sideU, sideV, internal, degreeU, degreeV, arcsU, arcsV, imposedDegree;
    bool force, part, trim, original, forbidPeriodic;
    double useful;  // in deviations
  };
  const Option options[] = {
      {"default exact", 4, -1, -1, 2, 0, 0, 0, 0, 0, false, false, false, false, false, 0},
      {"sides 1 2", 4, 1, 2, 2, 0, 0, 0, 0, 0, true, false, false, false, false, 0},
      {"sides 2 0 inner 1", 5, 2, 0, 1, 0, 0, 0, 0, 0, true, true, false, false, false, 0},
      {"inner from input", 4, -1, -1, -1, 0, 0, 0, 0, 0, true, false, false, false, true, 0},
      {"degrees 3 7", 4, -1, -1, 2, 3, 7, 0, 0, 0, true, false, false, false, false, 0},
      {"arcs 2 3", 4, 0, 0, 2, 0, 0, 2, 3, 0, true, false, false, false, false, 0},
      {"imposed degree 3", 1, -1, -1, 2, 0, 0, 0, 0, 3, true, false, false, false, false, 0},
      {"imposed degree 6 grid", 1, 1, 1, 2, 0, 0, 0, 0, 6, true, true, false, false, false, 0},
      {"useful deviation", 4, -1, -1, 2, 0, 0, 0, 0, 0, true, false, false, false, false, 5},
      {"part trimmed", 4, -1, -1, 2, 0, 0, 0, 0, 0, false, true, true, false, false, 0},
      {"part original", 4, -1, -1, 2, 0, 0, 0, 0, 0, false, true, false, true, false, 0},
  };
  const QelSurLimits whole = surface->GetLimits();
  const QelSurParam low(0.17, 0.31, whole), high(0.83, 0.9, whole);
  const QelSurLimits part(low.GetU(), low.GetV(), high.GetU(), high.GetV());
  const double deviation = 1e-3 * row.size;
  const double rounding = 1e-12 * (row.offset + 30 * row.size);
  for (const Option& option : options) {
    for (const int allowRational : {0, 1}) {
      SCOPED_TRACE(std::string(option.name) + (allowRational ? " rational" : ""));
      const QelSurLimits limits = option.part ? part : whole;
      std::unique_ptr<QelSurFittingToNurbsSur> fitter(QelCreateSurFittingToNurbsSur(
          factory, config, surface, limits, deviation, allowRational, QelSkillAdvanced));
      fitter->SetKindOfFit(option.kind);
      if (option.force) fitter->ForceFitting();
      fitter->ImposeSameParametrization();
      fitter->SetSideContinuity(option.sideU, option.sideV);
      fitter->SetInternalContinuity(option.internal);
      if (option.degreeU > 0) fitter->SetMaxDegreeU(option.degreeU);
      if (option.degreeV > 0) fitter->SetMaxDegreeV(option.degreeV);
      if (option.arcsU > 0) fitter->SetMaxArcsU(option.arcsU);
      if (option.arcsV > 0) fitter->SetMaxArcsV(option.arcsV);
      if (option.imposedDegree > 0) fitter->ImposeDegree(option.imposedDegree);
      if (option.useful > 0) fitter->SetMaxUsefulDeviation(option.useful * deviation);
      if (option.trim) fitter->SetTrimToLimits(true);
      if (option.original) fitter->SetOriginalLimitsMode();
      if (option.forbidPeriodic) fitter->ForbidPeriodicity();
      try {
        fitter->Run();
      } catch (const QelError& error) {
        ADD_FAILURE() << error.what();
        continue;
      }
      const std::unique_ptr<QelFrFNurbsBipar> bipar(fitter->GetNurbsBipar());
      ASSERT_NE(bipar, nullptr);
      QelNurbsSurface* const result = fitter->GetNurbsSurface();
      ASSERT_NE(result, nullptr);
      const double reported = fitter->GetMaxDeviation();
      ASSERT_TRUE(std::isfinite(reported));
      const double measured = test::DistanceAtEqualParameters(*result, *surface, limits);
      // The fit of a grid measures itself between its samples, and may tell a peak a little low:
      // 33.295 for 33.349 on the wide-weighted quartic at size 1e3, at degree 3.
      const double told = option.kind == 1 ? 1.005 * reported : reported;
      EXPECT_GE(told, measured - rounding) << "measured " << measured;
      if (reported <= deviation) {
        EXPECT_LE(measured, deviation + rounding);
      }
      // Unbounded fits whose borders are held hold the deviation. Free borders (-1) may miss it,
      // and say so: up to 14 times on the rational quadratic reversed, in the approximator's
      // refinement.
      const bool bounded = option.degreeU || option.arcsU || option.imposedDegree || option.useful;
      if (!bounded && option.kind != 1 && option.sideU >= 0 && option.sideV >= 0) {
        EXPECT_LE(measured, deviation + rounding) << "reported " << reported;
      }
      if (!allowRational && !fitter->IsExactTransformation()) {
        EXPECT_FALSE(result->IsRational());
      }
      for (const double u : {0.0, 0.4, 1.0}) {
        const QelSurParam onInput(u, 1 - u, limits);
        QelSurParam onResult;
        fitter->GetResultParam(onResult, onInput);
        EXPECT_LE(surface->EvalPoint(onInput).DistanceTo(result->EvalPoint(onResult)),
                  std::max(deviation, reported) * 1.01 + rounding)
            << "at " << u;
      }
      if (result != surface) factory->Remove(result);
    }
  }
}

std::string RowName(const testing::TestParamInfo<FamilyRow>& info) {
  std::string name = info.param.Name();
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Generated, SurfaceFits, testing::ValuesIn(test::EveryFamilyRow()),
                         RowName);

}  // namespace
}  // namespace galvorn
