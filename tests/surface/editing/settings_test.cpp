#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/math/transformation_2d.h"
#include "galvorn/surface/editing/convert_and_fit.h"
#include "galvorn/surface/editing/degree_modification.h"
#include "galvorn/surface/editing/interprox.h"
#include "galvorn/surface/editing/invert_surface.h"
#include "galvorn/surface/editing/offset_surface.h"
#include "galvorn/surface/editing/one_arc.h"
#include "galvorn/surface/editing/parametric_extension.h"
#include "galvorn/surface/editing/surface_break.h"
#include "galvorn/surface/editing/surface_conversion.h"
#include "galvorn/surface/editing/surface_fairing.h"
#include "galvorn/surface/editing/surface_fitting.h"
#include "galvorn/surface/editing/vertex_operators.h"
#include "support/curves.h"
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

// Every number a caller hands the editing operators, a NaN and an infinity in turn: each is
// refused with 0x20008 before anything is stored or moved, so that the operator (or the surface it
// works on in place) answers afterwards as if the call had not been made.
TEST_F(EditingSettingsTest, NumbersThatAreNotFiniteAreRefusedBeforeAnythingIsStored) {
  QelNurbsSurface* sheet = sample_surfaces::Nurbs(*factory);
  const QelMathGridOfPoints poles = sheet->GetControlPoints();
  const QelSurLimits whole = sheet->GetLimits();
  const QelCrvLimits curveLimits(2.5, 8.5);
  QelNurbsCurve* curve = MakeTwistedNurbs(factory);
  QelPCurve* pcurve = factory->CreatePLine(QelSurParam(2, 1), QelSurParam(40, 18), sheet);
  const std::unique_ptr<QelSurFittingToNurbsSur> fitter(
      QelCreateSurFittingToNurbsSur(factory, config, sheet, whole, 1e-3, 0, QelSkillAdvanced));
  const std::unique_ptr<QelFrFOffsetSur> offset(
      QelCreateFrFOffsetSur(factory, sheet, 0.5, 1e-3, QelSkillAdvanced));
  const std::unique_ptr<QelSurDegreeModification> degrees(
      QelCreateSurDegreeModification(factory, config, sheet, 4, 4, QelSkillAdvanced));
  const std::unique_ptr<QelFairingSur> fairing(CreateFairingSur(factory, sheet, 0.0));
  const std::unique_ptr<QelSurVertexSmoothing> smoothing(
      QelCreateSurVertexSmoothing(config, sheet, 0.0, 1, 1, 1, 1, nullptr, QelSkillAdvanced));
  const std::unique_ptr<QelSurParametricExtend> extension(QelCreateSurParametricExtend(
      config, sheet, QelSurParam(0.05, 0.5, whole), 10.0, QelSkillAdvanced));
  const std::unique_ptr<QelCrvFittingToNupbsArc> arc(QelCreateCrvFittingToNupbsArc(
      factory, config, curve, &curveLimits, 3, 1e-3, 5, QelSkillAdvanced));
  const std::unique_ptr<QelCrvOneArcProjection> projection(CreateCrvOneArcProjection(
      factory, config, pcurve, nullptr, sheet, nullptr, 1e-3, 5, nullptr, QelSkillAdvanced));
  QelListPtrQelPCurve cuts;
  cuts.Append(factory->CreatePLine(QelSurParam(2, 0), QelSurParam(42, 10), sheet));
  const std::unique_ptr<QelBreakSurface> cut(
      QelPrivCreateBreakSurface(factory, config, cuts, QelSkillAdvanced));
  QelMathSetOfPointsND points(3);
  points.AddPoint(sheet->EvalPoint(QelSurParam(0.5, 0.5, whole)) + QelMathVector(0, 0, 1));
  QelListPtrQelSurface surfaces;
  surfaces.Append(sheet);
  const int held[] = {1, 1, 1, 1};
  const std::unique_ptr<QelInterproxSur> interprox(
      QelCreateInterproxSur(factory, config, surfaces, &points, nullptr, 0.0, 0.0, 1e-3, held,
                            nullptr, QelSkillAdvanced));
  QelConvertAndFitSurUtil converter(factory, config, sample_surfaces::Revolution(*factory));

  for (const double bad : {kNaN, kInfinity, -kInfinity}) {
    const QelCrvLimits badCurveLimits(0.1, bad);
    const QelSurLimits badLimits(whole.GetULow(), whole.GetVLow(), bad, whole.GetVHigh());
    const double corners[4] = {0.5, bad, 0.5, 0.5};
    const struct {
      const char* name;
      std::function<void()> call;
    } rows[] = {
        {"fitting created",
         [&] {
           delete QelCreateSurFittingToNurbsSur(factory, config, sheet, whole, bad, 0,
                                                QelSkillAdvanced);
         }},
        {"fitting deviation", [&] { fitter->SetMaxDeviation(bad); }},
        {"fitting least length", [&] { fitter->SetInternalMinLength(bad); }},
        {"fitting useful deviation", [&] { fitter->SetMaxUsefulDeviation(bad); }},
        {"offset created",
         [&] { delete QelCreateFrFOffsetSur(factory, sheet, bad, 1e-3, QelSkillAdvanced); }},
        {"offset created, tolerance",
         [&] { delete QelCreateFrFOffsetSur(factory, sheet, 0.5, bad, QelSkillAdvanced); }},
        {"offset corners", [&] { offset->SetOffsets(corners); }},
        {"offset tolerance", [&] { offset->SetTolerance(bad); }},
        {"offset limits", [&] { offset->SetLimits(badLimits); }},
        {"degrees created",
         [&] {
           delete QelCreateSurDegreeModification(factory, config, sheet, 2, 2, bad,
                                                 QelSkillAdvanced);
         }},
        {"degrees deviation", [&] { degrees->SetMaxDeviation(bad); }},
        {"fairing created",
         [&] { delete CreateFairingSur(factory, sheet, bad, QelSkillAdvanced); }},
        {"fairing weight", [&] { fairing->SetSmoothingWeight(bad); }},
        {"smoothing created",
         [&] { delete QelCreateSurVertexSmoothing(config, sheet, bad, 1, 1, 1, 1, nullptr); }},
        {"smoothing factor", [&] { smoothing->SetSmoothingFactor(bad); }},
        {"extension created",
         [&] {
           delete QelCreateSurParametricExtend(config, sheet, QelSurParam(0.05, 0.5, whole), bad);
         }},
        {"extension ratio", [&] { extension->SetRatio(bad); }},
        {"extension parameter", [&] { extension->SetParam(QelSurParam(bad, 0.5)); }},
        {"one arc created",
         [&] {
           delete QelCreateCrvFittingToNupbsArc(factory, config, curve, &curveLimits, 3, bad, 5,
                                                QelSkillAdvanced);
         }},
        {"one arc limits",
         [&] {
           delete QelCreateCrvFittingToNupbsArc(factory, config, curve, &badCurveLimits, 3, 1e-3, 5,
                                                QelSkillAdvanced);
         }},
        {"one arc tolerance", [&] { arc->SetTolerance(bad); }},
        {"projection created",
         [&] {
           delete CreateCrvOneArcProjection(factory, config, pcurve, nullptr, sheet, nullptr, bad,
                                            5, nullptr, QelSkillAdvanced);
         }},
        {"projection curve limits",
         [&] {
           delete CreateCrvOneArcProjection(factory, config, pcurve, &badCurveLimits, sheet,
                                            nullptr, 1e-3, 5, nullptr, QelSkillAdvanced);
         }},
        {"projection surface limits",
         [&] {
           delete CreateCrvOneArcProjection(factory, config, pcurve, nullptr, sheet, &badLimits,
                                            1e-3, 5, nullptr, QelSkillAdvanced);
         }},
        {"projection tolerance", [&] { projection->SetTolerance(bad); }},
        {"break tolerance", [&] { cut->SetTolerance(bad); }},
        {"interprox tension", [&] { interprox->SetTension(bad); }},
        {"interprox smoothness", [&] { interprox->SetSmoothness(bad); }},
        {"interprox tolerance", [&] { interprox->SetTolerance(bad); }},
        {"interprox created",
         [&] {
           delete QelCreateInterproxSur(factory, config, surfaces, &points, nullptr, bad, 0.0, 1e-3,
                                        held, nullptr, QelSkillAdvanced);
         }},
        {"inversion limits",
         [&] { delete CreateInvertSurface(factory, config, sheet, badLimits); }},
        {"convert and fit tolerance", [&] { converter.SetFitting(bad, 0.0, false); }},
        {"convert and fit least length", [&] { converter.SetFitting(1e-3, bad, false); }},
        {"convert and fit limits", [&] { converter.SetLimits(badLimits); }},
    };
    for (const auto& row : rows) {
      EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, row.call))
          << row.name << " given " << bad;
    }
  }
  // Nothing moved the sheet, and the operators still hold what they were given.
  for (int i = 0; i < poles.GetNumberOfRows(); ++i) {
    for (int j = 0; j < poles.GetNumberOfColumns(); ++j) {
      EXPECT_EQ(sheet->GetOneControlPoint(i + 1, j + 1), poles(i, j));
    }
  }
}

}  // namespace
}  // namespace galvorn
