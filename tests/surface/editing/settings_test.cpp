/*
 * Hands the surface editing operators limits and numbers they must refuse, and checks that each
 * refusal raises input error 0x20008 and leaves no trace. Both tests are driven by tables of named
 * closures, so a failure message tells which call misbehaved. The first test spoils limits and
 * then runs the same operators to show that they kept their former ones. The second uses a fixture
 * holding one working instance of most operators on a shared sheet, runs its rows with NaN and
 * both infinities, and finally compares the sheet's poles with a copy taken at the start.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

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

// A NaN makes each ordered comparison false, so a range check such as x < 0 lets it pass, while an
// infinity passes a check for NaN. Testing both shows that the operators look for finite values.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The limits a caller hands a surface operator are set, finite and, on a surface, of some width
// in each direction; the operator refuses others with 0x20008 and keeps the limits it had. (A
// NaN rectangle fitted nothing and answered a surface of NaN poles; unset limits fitted the
// point (0, 0).)
TEST_F(EditingSettingsTest, LimitsThatAreUnsetNotFiniteOrFlatAreRefused) {
  QelNurbsSurface* sheet = sample_surfaces::Nurbs(*factory);
  const QelSurLimits whole = sheet->GetLimits();
  // The arguments are u low, v low, u high, v high, so here the NaN is the low V limit and the
  // infinity below is the high U limit.
  const QelSurLimits notANumber(2, kNaN, 30, 20);
  const QelSurLimits infinite(2, -5, kInfinity, 20);
  // V runs from 7 to 7 while U is 40 wide: one direction without width is enough for a refusal.
  const QelSurLimits flat(2, 7, 42, 7);
  const std::unique_ptr<QelSurFittingToNurbsSur> fitter(
      QelCreateSurFittingToNurbsSur(factory, config, sheet, whole, 1e-3, 0, QelSkillAdvanced));
  const std::unique_ptr<QelConvertSurToNurbsSur> converter(
      QelCreateConvertSurToNurbsSur(factory, config, sheet));
  QelListPtrQelPCurve curves;
  curves.Append(factory->CreatePLine(QelSurParam(2, 0), QelSurParam(42, 10), sheet));
  const std::unique_ptr<QelBreakSurface> cut(
      QelPrivCreateBreakSurface(factory, config, curves, QelSkillAdvanced));

  // Each call is wrapped in a closure so that its exception is raised inside RaisesCode and not
  // while the table is being built.
  const struct {
    const char* name;
    std::function<void()> call;
  } rows[] = {
      {"fitting created on NaN limits",
       [&] {
         // The delete matters only if the creator wrongly returns: the operator is then released
         // and the row fails for want of an exception.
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
  // The fit checks low U and high V, the conversion checks high U and low V, so between them the
  // two results cover the four sides of the sheet.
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
  // The line from (2, 0) to (42, 10) divides the sheet in two only if its whole length is used, so
  // the count also shows that the refused limits were not kept.
  cut->Run();
  EXPECT_EQ(cut->GetNumberOfSurfaces(), 2);
}

/// One call that hands an editing operator a number that is not finite.
struct EditingRow {
  const char* name;
  // The bad number is a parameter, so one row serves for NaN and for both infinities.
  std::function<void(double bad)> call;
};

/// The editing operators on one sheet, a curve and a p-curve on the sheet, each made with sound
/// numbers, and what the rows spoil them with.
class EditingSettingsTable : public EditingSettingsTest {
 protected:
  // Static, with the factory and sheet passed in, because it is called while the fixture's members
  // are still being initialised.
  static QelListPtrQelPCurve CutsOn(QelGeoFactory& factory, QelNurbsSurface* sheet) {
    QelListPtrQelPCurve cuts;
    cuts.Append(factory.CreatePLine(QelSurParam(2, 0), QelSurParam(42, 10), sheet));
    return cuts;
  }
  // The three-argument QelSurParam takes fractions of the limits, so (0.5, 0.5) is the middle of
  // the sheet. The point lies 1 above it in z, off the surface.
  static QelMathSetOfPointsND PointAbove(const QelNurbsSurface& sheet) {
    QelMathSetOfPointsND points(3);
    points.AddPoint(sheet.EvalPoint(QelSurParam(0.5, 0.5, sheet.GetLimits())) +
                    QelMathVector(0, 0, 1));
    return points;
  }
  static QelListPtrQelSurface ListOf(QelSurface* surface) {
    QelListPtrQelSurface surfaces;
    surfaces.Append(surface);
    return surfaces;
  }
  QelCrvLimits BadCurveLimits(double bad) const { return QelCrvLimits(0.1, bad); }
  // Spoils the high U limit alone. The other three stay those of the sheet, so the refusal can
  // come only from that one value.
  QelSurLimits BadLimits(double bad) const {
    return QelSurLimits(whole.GetULow(), whole.GetVLow(), bad, whole.GetVHigh());
  }

  /// The fitting, the offset and the degree modification.
  std::vector<EditingRow> FitOffsetAndDegreeRows() {
    // The closures capture the fixture through this and hold no local variable, so they remain
    // valid after the function returns, for as long as the fixture lives.
    return {
        {"fitting created",
         [&](double bad) {
           delete QelCreateSurFittingToNurbsSur(factory, config, sheet, whole, bad, 0,
                                                QelSkillAdvanced);
         }},
        {"fitting deviation", [&](double bad) { fitter->SetMaxDeviation(bad); }},
        {"fitting least length", [&](double bad) { fitter->SetInternalMinLength(bad); }},
        {"fitting useful deviation", [&](double bad) { fitter->SetMaxUsefulDeviation(bad); }},
        {"offset created",
         [&](double bad) {
           // This row spoils the offset distance and the next one the tolerance, each with the
           // other number sound, so neither check can hide the lack of the other.
           delete QelCreateFrFOffsetSur(factory, sheet, bad, 1e-3, QelSkillAdvanced);
         }},
        {"offset created, tolerance",
         [&](double bad) {
           delete QelCreateFrFOffsetSur(factory, sheet, 0.5, bad, QelSkillAdvanced);
         }},
        {"offset corners",
         [&](double bad) {
           // The bad value is the second of four, so a check of the first corner alone would not
           // catch it.
           const double corners[4] = {0.5, bad, 0.5, 0.5};
           offset->SetOffsets(corners);
         }},
        {"offset tolerance", [&](double bad) { offset->SetTolerance(bad); }},
        {"offset limits", [&](double bad) { offset->SetLimits(BadLimits(bad)); }},
        {"degrees created",
         [&](double bad) {
           delete QelCreateSurDegreeModification(factory, config, sheet, 2, 2, bad,
                                                 QelSkillAdvanced);
         }},
        {"degrees deviation", [&](double bad) { degrees->SetMaxDeviation(bad); }},
    };
  }

  /// The fairing, the vertex smoothing and the parametric extension, which work on the poles.
  std::vector<EditingRow> PoleEditorRows() {
    return {
        {"fairing created",
         [&](double bad) { delete CreateFairingSur(factory, sheet, bad, QelSkillAdvanced); }},
        {"fairing weight", [&](double bad) { fairing->SetSmoothingWeight(bad); }},
        {"smoothing created",
         [&](double bad) {
           delete QelCreateSurVertexSmoothing(config, sheet, bad, 1, 1, 1, 1, nullptr);
         }},
        {"smoothing factor", [&](double bad) { smoothing->SetSmoothingFactor(bad); }},
        {"extension created",
         [&](double bad) {
           // Without QelSkillAdvanced this creator extends at once, so a number that slipped
           // through would reach the sheet's poles, which are compared at the end of the test.
           delete QelCreateSurParametricExtend(config, sheet, QelSurParam(0.05, 0.5, whole), bad);
         }},
        {"extension ratio", [&](double bad) { extension->SetRatio(bad); }},
        {"extension parameter", [&](double bad) { extension->SetParam(QelSurParam(bad, 0.5)); }},
    };
  }

  /// The one-arc fit and the one-arc projection.
  std::vector<EditingRow> OneArcRows() {
    return {
        {"one arc created",
         [&](double bad) {
           delete QelCreateCrvFittingToNupbsArc(factory, config, curve, &curveLimits, 3, bad, 5,
                                                QelSkillAdvanced);
         }},
        {"one arc limits",
         [&](double bad) {
           // The limits are passed by address, so they need a named local that lives until the
           // creator has returned or thrown.
           const QelCrvLimits badCurveLimits = BadCurveLimits(bad);
           delete QelCreateCrvFittingToNupbsArc(factory, config, curve, &badCurveLimits, 3, 1e-3, 5,
                                                QelSkillAdvanced);
         }},
        {"one arc tolerance", [&](double bad) { arc->SetTolerance(bad); }},
        {"projection created",
         [&](double bad) {
           // The two null limit pointers are the same as in the fixture's own projection, which is
           // built without complaint, so only the tolerance can cause the refusal.
           delete CreateCrvOneArcProjection(factory, config, pcurve, nullptr, sheet, nullptr, bad,
                                            5, nullptr, QelSkillAdvanced);
         }},
        {"projection curve limits",
         [&](double bad) {
           const QelCrvLimits badCurveLimits = BadCurveLimits(bad);
           delete CreateCrvOneArcProjection(factory, config, pcurve, &badCurveLimits, sheet,
                                            nullptr, 1e-3, 5, nullptr, QelSkillAdvanced);
         }},
        {"projection surface limits",
         [&](double bad) {
           const QelSurLimits badLimits = BadLimits(bad);
           delete CreateCrvOneArcProjection(factory, config, pcurve, nullptr, sheet, &badLimits,
                                            1e-3, 5, nullptr, QelSkillAdvanced);
         }},
        {"projection tolerance", [&](double bad) { projection->SetTolerance(bad); }},
    };
  }

  /// The break, the interprox, the inversion and the conversion with a fit.
  std::vector<EditingRow> OtherRows() {
    return {
        {"break tolerance", [&](double bad) { cut->SetTolerance(bad); }},
        {"interprox tension", [&](double bad) { interprox->SetTension(bad); }},
        {"interprox smoothness", [&](double bad) { interprox->SetSmoothness(bad); }},
        {"interprox tolerance", [&](double bad) { interprox->SetTolerance(bad); }},
        {"interprox created",
         [&](double bad) {
           // Repeats the arguments of the fixture's own interprox with the first of its two zeros
           // replaced, so the other numbers are known to be accepted.
           delete QelCreateInterproxSur(factory, config, surfaces, &points, nullptr, bad, 0.0, 1e-3,
                                        held, nullptr, QelSkillAdvanced);
         }},
        {"inversion limits",
         [&](double bad) { delete CreateInvertSurface(factory, config, sheet, BadLimits(bad)); }},
        {"convert and fit tolerance", [&](double bad) { converter.SetFitting(bad, 0.0, false); }},
        {"convert and fit least length",
         [&](double bad) { converter.SetFitting(1e-3, bad, false); }},
        {"convert and fit limits", [&](double bad) { converter.SetLimits(BadLimits(bad)); }},
    };
  }

  // Members are initialised in the order of declaration, and the later ones read the earlier: the
  // sheet comes before its poles and limits, the curves before the fits made on them, and cuts,
  // points, surfaces and held before the operators that take them. Moving a declaration above what
  // it uses would read an uninitialised member.
  QelNurbsSurface* const sheet = sample_surfaces::Nurbs(*factory);
  // Taken before the operators are created, so the final comparison also covers what their
  // construction might do to the sheet.
  const QelMathGridOfPoints poles = sheet->GetControlPoints();
  const QelSurLimits whole = sheet->GetLimits();
  const QelCrvLimits curveLimits{2.5, 8.5};
  QelNurbsCurve* const curve = MakeTwistedNurbs(factory);
  QelPCurve* const pcurve = factory->CreatePLine(QelSurParam(2, 1), QelSurParam(40, 18), sheet);
  const std::unique_ptr<QelSurFittingToNurbsSur> fitter{
      QelCreateSurFittingToNurbsSur(factory, config, sheet, whole, 1e-3, 0, QelSkillAdvanced)};
  const std::unique_ptr<QelFrFOffsetSur> offset{
      QelCreateFrFOffsetSur(factory, sheet, 0.5, 1e-3, QelSkillAdvanced)};
  const std::unique_ptr<QelSurDegreeModification> degrees{
      QelCreateSurDegreeModification(factory, config, sheet, 4, 4, QelSkillAdvanced)};
  const std::unique_ptr<QelFairingSur> fairing{CreateFairingSur(factory, sheet, 0.0)};
  const std::unique_ptr<QelSurVertexSmoothing> smoothing{
      QelCreateSurVertexSmoothing(config, sheet, 0.0, 1, 1, 1, 1, nullptr, QelSkillAdvanced)};
  // QelSkillAdvanced keeps this extension pending. Without it, creating the fixture would already
  // move a border of the sheet by 10 percent of its end arc.
  const std::unique_ptr<QelSurParametricExtend> extension{QelCreateSurParametricExtend(
      config, sheet, QelSurParam(0.05, 0.5, whole), 10.0, QelSkillAdvanced)};
  const std::unique_ptr<QelCrvFittingToNupbsArc> arc{QelCreateCrvFittingToNupbsArc(
      factory, config, curve, &curveLimits, 3, 1e-3, 5, QelSkillAdvanced)};
  const std::unique_ptr<QelCrvOneArcProjection> projection{CreateCrvOneArcProjection(
      factory, config, pcurve, nullptr, sheet, nullptr, 1e-3, 5, nullptr, QelSkillAdvanced)};
  QelListPtrQelPCurve cuts = CutsOn(*factory, sheet);
  const std::unique_ptr<QelBreakSurface> cut{
      QelPrivCreateBreakSurface(factory, config, cuts, QelSkillAdvanced)};
  QelMathSetOfPointsND points = PointAbove(*sheet);
  QelListPtrQelSurface surfaces = ListOf(sheet);
  const int held[4] = {1, 1, 1, 1};
  const std::unique_ptr<QelInterproxSur> interprox{
      QelCreateInterproxSur(factory, config, surfaces, &points, nullptr, 0.0, 0.0, 1e-3, held,
                            nullptr, QelSkillAdvanced)};
  // Works on a surface of revolution of its own, not on the shared sheet, so the pole comparison
  // says nothing about this operator.
  QelConvertAndFitSurUtil converter{factory, config, sample_surfaces::Revolution(*factory)};
};

// Every number a caller hands the editing operators, a NaN and an infinity in turn: each is
// refused with 0x20008 before anything is stored or moved, so that the operator (or the surface it
// works on in place) answers afterwards as if the call had not been made.
TEST_F(EditingSettingsTable, NumbersThatAreNotFiniteAreRefusedBeforeAnythingIsStored) {
  // The four groups give 11 + 7 + 7 + 9 = 34 rows, and three bad values make 102 calls. The
  // operators are shared between the calls, so a value stored by mistake would stay in place for
  // the later rows.
  std::vector<EditingRow> rows = FitOffsetAndDegreeRows();
  for (std::vector<EditingRow> more : {PoleEditorRows(), OneArcRows(), OtherRows()}) {
    rows.insert(rows.end(), more.begin(), more.end());
  }
  for (const double bad : {kNaN, kInfinity, -kInfinity}) {
    for (const EditingRow& row : rows) {
      // EXPECT rather than ASSERT lets the loop go on after a failure, so one run lists each row
      // and value that was not refused.
      EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] { row.call(bad); }))
          << row.name << " given " << bad;
    }
  }
  // Nothing moved the sheet, and the operators still hold what they were given.
  for (int i = 0; i < poles.GetNumberOfRows(); ++i) {
    for (int j = 0; j < poles.GetNumberOfColumns(); ++j) {
      // The grid counts from 0 and GetOneControlPoint from 1. The comparison is exact, without a
      // tolerance, because a refused call should not have touched the poles; a NaN pole would fail
      // it too.
      EXPECT_EQ(sheet->GetOneControlPoint(i + 1, j + 1), poles(i, j));
    }
  }
}

}  // namespace
}  // namespace galvorn
