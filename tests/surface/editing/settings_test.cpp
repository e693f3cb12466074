#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>

#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/surface/editing/surface_break.h"
#include "galvorn/surface/editing/surface_conversion.h"
#include "galvorn/surface/editing/surface_fitting.h"
#include "support/geometry_fixture.h"
#include "support/surfaces.h"

namespace galvorn {
namespace {

using EditingSettingsTest = GeometryTest;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The limits a caller hands a surface operator are set, finite and, on a surface, of some width
// in each direction; the operator refuses others with 0x20008 and keeps the limits it had. (A
// NaN rectangle fitted nothing and answered a surface of NaN poles; unset limits fitted the
// point (0, 0).)
TEST_F(EditingSettingsTest, LimitsThatAreUnsetNotFiniteOrFlatAreRefused) {
  QelNurbsSurface* sheet = sample_surfaces::Nurbs(*factory);
  const QelSurLimits whole = sheet->GetLimits();
  const QelSurLimits notANumber(2, kNaN, 30, 20);
  const QelSurLimits infinite(2, -5, kInfinity, 20);
  const QelSurLimits flat(2, 7, 42, 7);
  const std::unique_ptr<QelSurFittingToNurbsSur> fitter(
      QelCreateSurFittingToNurbsSur(factory, config, sheet, whole, 1e-3, 0, QelSkillAdvanced));
  const std::unique_ptr<QelConvertSurToNurbsSur> converter(
      QelCreateConvertSurToNurbsSur(factory, config, sheet));
  QelListPtrQelPCurve curves;
  curves.Append(factory->CreatePLine(QelSurParam(2, 0), QelSurParam(42, 10), sheet));
  const std::unique_ptr<QelBreakSurface> cut(
      QelPrivCreateBreakSurface(factory, config, curves, QelSkillAdvanced));

  const struct {
    const char* name;
    std::function<void()> call;
  } rows[] = {
      {"fitting created on NaN limits",
       [&] {
         delete QelCreateSurFittingToNurbsSur(factory, config, sheet, notANumber, 1e-3, 0,
                                              QelSkillAdvanced);
       }},
      {"fitting limits infinite", [&] { fitter->SetLimitsToFit(&infinite); }},
      {"fitting limits flat", [&] { fitter->SetLimits(&flat); }},
      {"fitting limits unset",
       [&] {
         const QelSurLimits unset;
         fitter->SetLimitsToFit(&unset);
       }},
      {"conversion limits NaN", [&] { converter->SetLimits(notANumber); }},
      {"conversion limits flat", [&] { converter->SetLimits(flat); }},
      {"break curve limits NaN", [&] { cut->SetPCurveLimits(QelCrvLimits(0.1, kNaN)); }},
      {"break curve limits infinite", [&] { cut->SetPCurveLimits(QelCrvLimits(-kInfinity, 1)); }},
  };
  for (const auto& row : rows) {
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, row.call)) << row.name;
  }

  // The refusals kept the whole sheet: the fit and the conversion cover it.
  fitter->Run();
  ASSERT_NE(fitter->GetNurbsSurface(), nullptr);
  const QelSurLimits fitted = fitter->GetNurbsSurface()->GetLimits();
  EXPECT_NEAR(fitted.GetULow(), whole.GetULow(), 1e-9);
  EXPECT_NEAR(fitted.GetVHigh(), whole.GetVHigh(), 1e-9);
  converter->Run();
  ASSERT_NE(converter->GetNurbsSurface(), nullptr);
  const QelSurLimits converted = converter->GetNurbsSurface()->GetLimits();
  EXPECT_NEAR(converted.GetUHigh(), whole.GetUHigh(), 1e-9);
  EXPECT_NEAR(converted.GetVLow(), whole.GetVLow(), 1e-9);
  // Unset curve limits are no refusal: the curve cuts whole.
  cut->SetPCurveLimits(QelCrvLimits());
  cut->Run();
  EXPECT_EQ(cut->GetNumberOfSurfaces(), 2);
}

}  // namespace
}  // namespace galvorn
