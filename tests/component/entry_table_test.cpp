/*
 * Runs tables of builder calls through one common checker. A row pairs a label and a deferred call
 * with an expected outcome; the checker calls it, catches or counts what it raises or reports,
 * inspects what it returns and then disposes of it. The base fixture holds the builders and the
 * small or null inputs, and two derived fixtures add the tables and whatever extra arguments their
 * rows need. Each test takes an object count of the factory first, joins its tables, checks the
 * number of rows and runs them in order.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "component/wrappers/curve_wrappers.h"
#include "component/wrappers/object_wrappers.h"
#include "component/wrappers/surface_wrappers.h"
#include "galvorn/comb/smooth_plane_directions.h"
#include "galvorn/component/object_builders.h"
#include "galvorn/core/clamping.h"
#include "galvorn/core/replay/stream_factory.h"
#include "galvorn/curve/approximation/segmentation.h"
#include "galvorn/curve/cleaning/improvement/curves_improvement.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/continuity.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/mapping.h"
#include "galvorn/curve/conversion/converter.h"
#include "galvorn/curve/conversion/point_interpolation.h"
#include "galvorn/curve/conversion/surface_evaluator.h"
#include "galvorn/curve/editing/blend.h"
#include "galvorn/curve/editing/break.h"
#include "galvorn/curve/editing/extrapolation.h"
#include "galvorn/curve/editing/match_end.h"
#include "galvorn/curve/editing/parameter_mapping.h"
#include "galvorn/curve/editing/vertex_modification.h"
#include "galvorn/curve/editing/vertex_smoothing.h"
#include "galvorn/curve/query/distance_chain_chain.h"
#include "galvorn/curve/query/distance_point_chain.h"
#include "galvorn/curve/query/geometric_continuity.h"
#include "galvorn/curve/query/intersection_chain_chain.h"
#include "galvorn/deformation/global_deformation.h"
#include "galvorn/deformation/surface_tuning.h"
#include "galvorn/extrusion/extruder_factories.h"
#include "galvorn/platform/base/dictionary.h"
#include "galvorn/platform/base/exported_function.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/geometry.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/surface/blend/analytic_match_surface.h"
#include "galvorn/surface/blend/geometric_match_surface.h"
#include "galvorn/surface/blend/nurbs_surface_extrapolation.h"
#include "galvorn/surface/editing/offset_surface.h"
#include "galvorn/surface/editing/one_arc.h"
#include "galvorn/surface/editing/parametric_extension.h"
#include "galvorn/surface/editing/surface_break.h"
#include "galvorn/surface/editing/surface_conversion.h"
#include "galvorn/surface/editing/vertex_operators.h"
#include "galvorn/surface/fill/fill_surface.h"
#include "galvorn/surface/fill/surface_clamping.h"
#include "galvorn/sweep/frame/distance_laws.h"
#include "galvorn/sweep/frame/moving_frame_factories.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "support/curves.h"
#include "support/geometry_fixture.h"
#include "support/surfaces.h"

// Every entry of both builders, one row each, through the dictionary: the class of what it makes
// from small inputs, or its creator's refusal of a missing input as that creator states it (its
// input error, a null error, or null with or without a null report). Nothing stays in the factory.

namespace galvorn {
namespace {

/// What an entry answered: a library object, an interface, or nothing.
struct Made {
  // Used by rows whose entry returns nothing or whose result is dealt with inside the row.
  Made() = default;
  // The static type of the returned pointer picks one of these two constructors, so a row just
  // wraps the call in Made and need not say whether it got an operator or an interface. The
  // distinction matters later, because the two are disposed of differently.
  Made(QelVyrVirtual* made) : object(made) {}  // NOLINT: rows answer any object
  Made(QelVyrVirtualItf* made) : itf(made) {}  // NOLINT: or any interface

  // At most one of the two pointers is set, since each constructor fills one and leaves the other
  // at null. Both null is how an entry that made nothing looks to the checker.
  QelVyrVirtual* object = nullptr;
  QelVyrVirtualItf* itf = nullptr;
};

/// What a row expects: an object of a class, an input error of a code, a null error, one null
/// report and null, or null alone.
struct Outcome {
  // The first kind expects a result, the next two expect an exception, and the last two expect a
  // normal return with both pointers null. The checker handles them in separate branches, so a new
  // kind needs its own branch there.
  enum Kind { kMakes, kInputError, kNullError, kNullReport, kNull };
  // With these defaults an empty Outcome already means null alone, which is how kNothing is built.
  Kind kind = kNull;
  // Read for input errors only; the other kinds leave it at 0.
  unsigned code = 0;
  // Set only by Makes. For the other kinds it is an empty function, and calling that would throw
  // std::bad_function_call, so the checker must reach it for kMakes alone.
  std::function<bool(QelVyrVirtual*)> isOfClass;
};
// Builds the outcome for a row that expects an object of the given class. The class is fixed at
// compile time inside the lambda, so the table can hold tests for many classes in one common
// function type.
template <class Class>
Outcome Makes() {
  // The dynamic_cast also accepts classes derived from the expected one and fails for null. It
  // tests the operator itself, because the checker unwraps an interface before calling this.
  return {Outcome::kMakes, 0,
          [](QelVyrVirtual* made) { return dynamic_cast<Class*>(made) != nullptr; }};
}
// The code is the one the creator states for the refused input. It is part of the expectation, so
// an input error with another code fails the row.
Outcome Refuses(unsigned code) { return {Outcome::kInputError, code, {}}; }
// For creators that raise QelVyrNullError. That error is checked by type only, so the code stays 0
// and is not read.
const Outcome kRaisesNull{Outcome::kNullError, 0, {}};
// For entries that return null and write exactly one null report on the way.
const Outcome kReportsNull{Outcome::kNullReport, 0, {}};
// For entries that return null or nothing at all. The checker does not look at the report count
// for these rows, so this outcome says nothing about whether a report was written.
const Outcome kNothing{};

/// A new multiform or bipar, which is not a library object: made, then deleted.
template <class Data>
Made Owned(Data* data) {
  // The check for a result has to happen here: the empty Made returned below looks to the checker
  // like an entry that made nothing, and so these rows expect kNothing. If the entry answered
  // null, this line fails, and the delete that follows does nothing.
  EXPECT_NE(data, nullptr);
  delete data;
  return {};
}

// One line of a table. The call is stored and not run while the table is built, so an exception
// appears inside the checker, where it can be matched with the outcome.
struct EntryRow {
  // The labels number the entries of one builder through all of its tables, so the trace of a
  // failure leads straight to its row.
  const char* entry;
  // The lambdas outlive the function that builds the table. They may use fixture members and
  // locals of their own, such as the one-element arrays in some rows, but not locals of that
  // building function, which are gone by the time the row runs.
  std::function<Made()> call;
  // Held by value, so a row carries its own copy of a shared outcome such as kReportsNull.
  Outcome outcome;
};

// The common base of both table fixtures. It owns the builders, provides the inputs shared by the
// rows and runs the tables; the derived classes add rows and arguments only.
class EveryEntry : public GeometryTest {
 protected:
  // Both builders are released here although a derived fixture calls just one of them, because the
  // base creates both for every test.
  ~EveryEntry() override {
    first->Release();
    second->Release();
  }

  // Runs the rows in order and settles each completely, disposal included, before the next one
  // starts. Rows that expect an exception are handled first and leave the loop body early; the
  // rest share one call, whose result is then compared with the outcome.
  void Check(const std::vector<EntryRow>& rows) {
    for (const EntryRow& row : rows) {
      // Adds the row's label to each failure reported in this pass, which the shared expectations
      // below could not otherwise tell apart.
      SCOPED_TRACE(row.entry);
      const Outcome& outcome = row.outcome;
      if (outcome.kind == Outcome::kInputError) {
        // RaisesCode makes the call itself, so the row must not be called again afterwards; the
        // result type Made plays no part here.
        EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(outcome.code, row.call));
        continue;
      }
      if (outcome.kind == Outcome::kNullError) {
        // Any other exception type, or none at all, fails the row.
        EXPECT_THROW(row.call(), QelVyrNullError);
        continue;
      }
      // A new counter for each row, set up before the call, so reports from earlier rows are not
      // counted here.
      QelReportCounter reports;
      // Declared outside the macro below, because the statement given to EXPECT_NO_THROW runs in a
      // scope of its own and the result is needed after it.
      Made made;
      // An unexpected exception is recorded as a failure and the loop goes on. The result then
      // stays empty, so a row that expects an object also fails at the null check further down.
      EXPECT_NO_THROW(made = row.call());
      // Both remaining kinds without a result end here. They share the null checks and differ only
      // in the report count.
      if (outcome.kind != Outcome::kMakes) {
        EXPECT_EQ(made.object, nullptr);
        EXPECT_EQ(made.itf, nullptr);
        // Exactly one report is required: none would mean that the refusal was silent, and two
        // that it was reported at more than one level.
        if (outcome.kind == Outcome::kNullReport) {
          EXPECT_EQ(reports.GetCount(QelReportKind::kNull), 1);
        }
        continue;
      }
      // For an interface the class is asked of the operator behind it, so a row names the operator
      // class whichever wrapper its entry uses. Which wrapper an entry answers is not checked by
      // this function.
      QelVyrVirtual* object =
          made.itf ? QelVyrItfProtectedServices::GetHandledObject(made.itf) : made.object;
      // A fatal assertion returns from Check at once, so the rows after this one are not run. It
      // is needed because the next line hands the pointer on and prints its class name.
      ASSERT_NE(object, nullptr);
      // On failure the message gives the class that was really made.
      EXPECT_TRUE(outcome.isOfClass(object)) << object->IsA();
      if (made.itf) {
        // The row holds the only reference, so Release has to answer 0. A higher number would mean
        // that something still holds the interface, and the operator behind it would stay alive.
        EXPECT_EQ(made.itf->Release(), 0u);
      } else {
        // A plain operator belongs to the caller and is deleted here. Without this, operators
        // would pile up over a table of many rows.
        delete made.object;
      }
    }
  }

  // Created anew for each test under one dictionary name; the template argument tells the two
  // interfaces apart.
  QelIPGMGalvornOpeItfBldr1* const first =
      QelDictionary::Create<QelIPGMGalvornOpeItfBldr1>("QelVyrObjectBuilder");
  QelIPGMGalvornOpeItfBldr2* const second =
      QelDictionary::Create<QelIPGMGalvornOpeItfBldr2>("QelVyrObjectBuilder");

  // Small inputs; the null ones are what the creators refuse.
  QelCircle* const arc = MakeArc(factory);
  // A real surface for the conversion and fitting rows and for the interpolation of points to a
  // p-curve. Rows that test a refusal use noSurface instead.
  QelNurbsSurface* const surface = sample_surfaces::Nurbs(*factory);
  // Plain limits from 0 to 1 that go with a null curve. Rows with a real curve take the limits
  // from the curve or use an overload without limits.
  const QelCrvLimits curveLimits{0, 1};
  // Left at its default values: the rows that pass it hand over a null surface, and what they
  // check is the null report for that surface.
  const QelSurLimits surfaceLimits{};
  // Shared by the distance rows, the distance laws and the extruder made from a point. The second
  // builder's axis also uses it as its origin.
  const QelMathPoint point{1, 2, 3};
  // The z direction. It serves the distance laws as a direction, twice in the overloads that take
  // one more vector, and the second builder's axis as its third direction.
  const QelMathVector vector{0, 0, 1};
  // Handed over together with null curves, points or p-curves in each row that uses it, so its
  // value does not decide the outcome.
  const QelCrvParam param{0.5};
  const QelSurParam surfaceParam{};
  // The lists are empty but not null, which is a different input to a creator. The interprox rows
  // refuse the empty curve list with 0x20003, while the similar curve and the continuity analysis
  // of the second builder still make their operator from it.
  QelListPtrQelCurve noCurves;
  QelListPtrQelCrvLimits noLimits;
  QelListPtrQelSurface noSurfaces;
  QelListPtrQelPCurve noPCurves;
  // Stands for the orientations that go with the empty curve and limits lists, so the three lists
  // agree in length at 0.
  QelRawCollint noInts;
  // This and the count below are not const, so a row can hand them to a parameter that takes a
  // plain reference.
  double tolerance = 0.01;
  // Starts at 0 and is not read back by the rows; the entries that take it are given a null curve
  // or chain and are expected to refuse.
  int count = 0;
  // The nulls from here on carry a type, because many entries are overloaded and a bare nullptr
  // would not say which one is meant. The pointer that is passed selects the entry under test, so
  // swapping one for another silently tests a different overload.
  QelCurve* const noCurve = nullptr;
  // Together with noPNurbs this separates pairs of overloads that agree in all other arguments,
  // such as rows 82 and 83 of the first builder and rows 3 and 5 of the second.
  QelNurbsCurve* const noNurbs = nullptr;
  // The same null leads to different outcomes, as each creator has its own rule. The degree
  // changes, rows 34 to 41 of the first builder, still make an operator; the extrapolations, rows
  // 86 and 87, raise a null error; the parametric extensions of the second builder report null.
  QelNurbsSurface* const noSurface = nullptr;
  QelPNurbs* const noPNurbs = nullptr;
  // Selects the surface break along a single p-curve, which raises a null error, whereas the empty
  // list of p-curves is refused with 0x20003.
  QelPCurve* const noPCurve = nullptr;
  // Const, so it suits entries that take the chain as a plain argument. Outcomes vary here too:
  // the distance operators of rows 68 and 69 are made without a chain, while row 70 refuses it
  // with 0x20003.
  QelFrFCompositeCurve* const noChain = nullptr;
  // Picks the global deformations between two axis systems. With no axes and no elements they
  // still make their operator.
  QelMathAxis* const noAxis = nullptr;
  // A null point set is an error for the smoothing of points, is accepted by the interpolations,
  // which make their operator, and gives plain null for the scan smoothings.
  QelMathSetOfPointsND* const noPoints = nullptr;
  // The arrays are null and the rows that use them pass a length of 0, so length and array agree.
  // These three also differ in type, which is what tells the deformation overloads for general
  // geometry, surfaces and curve families apart.
  QelGeometry** const noGeometry = nullptr;
  QelNurbsSurface** const noSurfaceArray = nullptr;
  QelNurbsCurve** const noCurveFamily = nullptr;
  // Selects the similar curve made from a multiform. The rows place it before or after the
  // configuration, which are two separate entries.
  QelFrFNurbsMultiForm* const noMultiForm = nullptr;
};

/// The entries of the first builder, by theme, and what their rows hand over.
class FirstBuilder : public EveryEntry {
 protected:
  /// The conversions, fits, interprox, point smoothing and degree modifications.
  std::vector<EntryRow> FitEntries() {
    // clang-format off
    return {
      {"1", [&] { return Made(first->QelPGMCreateConvertSurToNurbsSur(factory, *surface, QelSkillAdvanced)); }, Makes<QelConvertSurToNurbsSur>()},
      {"2", [&] { return Made(first->QelPGMCreateConvertSurToNurbsSur(factory, config, surface)); }, Makes<QelConvertSurToNurbsSur>()},
      {"3", [&] { return Made(first->QelVyrCreateCrvFittingToNurbsCrv(factory, config, nullptr, curveLimits, 0.01, 0, QelSkillBasic)); }, Refuses(0x20002)},
      {"4", [&] { return Made(first->QelVyrCreateCrvFittingToNurbsCrv(factory, *arc, 0.01, 0, QelSkillAdvanced)); }, Makes<QelCrvFittingToNurbsCrv>()},
      {"5", [&] { return Made(first->QelVyrCreateCrvFittingToNurbsCrv(factory, nullptr, curveLimits, 0.01, 0, QelSkillBasic)); }, Refuses(0x20002)},
      {"6", [&] { return Made(first->QelPGMCreateCrvFittingToNurbsCrv(factory, *arc, 0.01, 0, QelSkillAdvanced)); }, Makes<QelCrvFittingToNurbsCrv>()},
      {"7", [&] { return Made(first->QelPGMCreateCrvFittingToNurbsCrv(factory, nullptr, curveLimits, 0.01, 0, QelSkillBasic)); }, Refuses(0x20002)},
      {"8", [&] { return Made(first->QelPGMCreateCrvFittingToNurbsCrv(factory, config, nullptr, curveLimits, 0.01, 0, QelSkillBasic)); }, Refuses(0x20002)},
      {"9", [&] { return Made(first->QelVyrCreateSurFittingToNurbsSur(factory, config, nullptr, surfaceLimits, 0.01, 0, QelSkillBasic)); }, kReportsNull},
      {"10", [&] { return Made(first->QelVyrCreateSurFittingToNurbsSur(factory, *surface, 0.01, 0, QelSkillAdvanced)); }, Makes<QelSurFittingToNurbsSur>()},
      {"11", [&] { return Made(first->QelVyrCreateSurFittingToNurbsSur(factory, nullptr, surfaceLimits, 0.01, 0, QelSkillBasic)); }, kReportsNull},
      {"12", [&] { return Made(first->QelPGMCreateSurFittingToNurbsSur(factory, *surface, 0.01, 0, QelSkillAdvanced)); }, Makes<QelSurFittingToNurbsSur>()},
      {"13", [&] { return Made(first->QelPGMCreateSurFittingToNurbsSur(factory, nullptr, surfaceLimits, 0.01, 0, QelSkillBasic)); }, kReportsNull},
      {"14", [&] { return Made(first->QelPGMCreateSurFittingToNurbsSur(factory, config, nullptr, surfaceLimits, 0.01, 0, QelSkillBasic)); }, kReportsNull},
      {"15", [&] { return Made(first->QelVyrCreateInterproxCrv(factory, config, noCurves, nullptr, nullptr, tolerance, tolerance, tolerance, nullptr, QelSkillBasic)); }, Refuses(0x20003)},
      {"16", [&] { return Made(first->QelPGMCreateInterproxCrv(factory, noCurves, nullptr, nullptr, tolerance, tolerance, tolerance, nullptr, QelSkillBasic)); }, Refuses(0x20003)},
      {"17", [&] { return Made(first->QelPGMCreateInterproxCrv(factory, config, noCurves, nullptr, nullptr, tolerance, tolerance, tolerance, nullptr, QelSkillBasic)); }, Refuses(0x20003)},
      {"18", [&] { return Made(first->QelVyrCreateInterproxSur(factory, config, noSurfaces, nullptr, nullptr, tolerance, tolerance, tolerance, nullptr, nullptr, QelSkillBasic)); }, Refuses(0x20003)},
      {"19", [&] { return Made(first->QelPGMCreateInterproxSur(factory, noSurfaces, nullptr, nullptr, tolerance, tolerance, tolerance, nullptr, nullptr, QelSkillBasic)); }, Refuses(0x20003)},
      {"20", [&] { return Made(first->QelPGMCreateInterproxSur(factory, config, noSurfaces, nullptr, nullptr, tolerance, tolerance, tolerance, nullptr, nullptr, QelSkillBasic)); }, Refuses(0x20003)},
      {"21", [&] { return Made(first->QelVyrCreateLiss(factory, config, noPoints, tolerance, QelSkillBasic)); }, kRaisesNull},
      {"22", [&] { return Made(first->QelPGMCreateLiss(factory, noPoints, tolerance, QelSkillBasic)); }, kRaisesNull},
      {"23", [&] { return Made(first->QelPGMCreateLiss(factory, config, noPoints, tolerance, QelSkillBasic)); }, kRaisesNull},
      {"24", [&] { return Made(first->QelPGMCreateConvertCrvToNurbsCrv(factory, config, *arc)); }, Makes<QelConvertCrvToNurbsCrv>()},
      {"25", [&] { return Made(first->QelPGMCreateConvertCrvToNurbsCrv(factory, *arc, QelSkillAdvanced)); }, Makes<QelConvertCrvToNurbsCrv>()},
      {"26", [&] { return Made(first->QelVyrCreateCrvDegreeModification(factory, config, noCurve, 3, QelSkillBasic)); }, Refuses(0x2000c)},
      {"27", [&] { return Made(first->QelVyrCreateCrvDegreeModification(factory, noCurve, 3, QelSkillBasic)); }, Refuses(0x2000c)},
      {"28", [&] { return Made(first->QelVyrCreateCrvDegreeModification(factory, config, noCurve, 3, 0.01, QelSkillBasic)); }, Refuses(0x2000c)},
      {"29", [&] { return Made(first->QelVyrCreateCrvDegreeModification(factory, noCurve, 3, 0.01, QelSkillBasic)); }, Refuses(0x2000c)},
      {"30", [&] { return Made(first->QelPGMCreateCrvDegreeModification(factory, config, noCurve, 3, QelSkillBasic)); }, Refuses(0x2000c)},
      {"31", [&] { return Made(first->QelPGMCreateCrvDegreeModification(factory, noCurve, 3, QelSkillBasic)); }, Refuses(0x2000c)},
      {"32", [&] { return Made(first->QelPGMCreateCrvDegreeModification(factory, config, noCurve, 3, 0.01, QelSkillBasic)); }, Refuses(0x2000c)},
      {"33", [&] { return Made(first->QelPGMCreateCrvDegreeModification(factory, noCurve, 3, 0.01, QelSkillBasic)); }, Refuses(0x2000c)},
      {"34", [&] { return Made(first->QelVyrCreateSurDegreeModification(factory, config, noSurface, 3, 3, QelSkillBasic)); }, Makes<QelSurDegreeModification>()},
      {"35", [&] { return Made(first->QelVyrCreateSurDegreeModification(factory, noSurface, 3, 3, QelSkillBasic)); }, Makes<QelSurDegreeModification>()},
      {"36", [&] { return Made(first->QelVyrCreateSurDegreeModification(factory, config, noSurface, 3, 3, 0.01, QelSkillBasic)); }, Makes<QelSurDegreeModification>()},
      {"37", [&] { return Made(first->QelVyrCreateSurDegreeModification(factory, noSurface, 3, 3, 0.01, QelSkillBasic)); }, Makes<QelSurDegreeModification>()},
      {"38", [&] { return Made(first->QelPGMCreateSurDegreeModification(factory, config, noSurface, 3, 3, QelSkillBasic)); }, Makes<QelSurDegreeModification>()},
      {"39", [&] { return Made(first->QelPGMCreateSurDegreeModification(factory, noSurface, 3, 3, QelSkillBasic)); }, Makes<QelSurDegreeModification>()},
      {"40", [&] { return Made(first->QelPGMCreateSurDegreeModification(factory, config, noSurface, 3, 3, 0.01, QelSkillBasic)); }, Makes<QelSurDegreeModification>()},
      {"41", [&] { return Made(first->QelPGMCreateSurDegreeModification(factory, noSurface, 3, 3, 0.01, QelSkillBasic)); }, Makes<QelSurDegreeModification>()},
    };
    // clang-format on
  }

  /// The composite curves, the surface break, the concatenation and the curves' improvement.
  std::vector<EntryRow> ChainEntries() {
    // clang-format off
    return {
      {"42", [&] { first->QelPGMReleaseCompositeCurve(chain); return Made(); }, kNothing},
      {"43", [&] { first->QelPGMInternalCreateCompositeCurve_Streamable(nullptr, chain, nullptr); return Made(); }, kNothing},
      {"44", [&] { first->QelPGMInternalCreateCompositeCurve_InvertCcv(nullptr, chain); return Made(); }, kReportsNull},
      {"45", [&] { first->QelPGMInternalCreateCompositeCurve_PackCcv(nullptr, chain, nullptr); return Made(); }, kReportsNull},
      {"46", [&] { QelCurve* none[1] = {}; return Made(first->QelPGMInternalCreateCompositeCurve(1, none, nullptr, nullptr, nullptr)); }, Refuses(0x20003)},
      {"47", [&] { QelCurve* none[1] = {}; return Made(first->QelPGMInternalCreateCompositeCurve(1, none)); }, Refuses(0x20003)},
      {"48", [&] { QelCurve* none[1] = {}; return Made(first->QelPGMInternalCreateCompositeCurve(1, nullptr, nullptr, nullptr, nullptr, none, nullptr)); }, Refuses(0x20003)},
      {"49", [&] { return Made(first->QelPGMInternalCreateCompositeCurve(noCurve, curveLimits)); }, Refuses(0x20003)},
      {"50", [&] { return Made(first->QelPGMInternalCreateCompositeCurve(noCurve)); }, Refuses(0x20003)},
      {"51", [&] { return Made(first->QelPGMInternalCreateCompositeCurve(nullptr, 0, 0)); }, Refuses(0x20003)},
      {"52", [&] { return Made(first->QelPGMInternalCreateCompositeCurve(nullptr, edges, 0, 0)); }, Refuses(0x20003)},
      {"53", [&] { const QelEdge* none[1] = {}; const short sides[1] = {1}; return Made(first->QelPGMInternalCreateCompositeCurve(none, sides, 1)); }, Refuses(0x20003)},
      {"54", [&] { return Made(first->QelPGMInternalCreateCompositeCurve(static_cast<const QelFrFCompositeCurve*>(nullptr))); }, Refuses(0x20003)},
      {"55", [&] { return Made(first->QelPGMInternalCreateConnexCompositeCurve(nullptr, 0.001, 0, 0)); }, Refuses(0x20003)},
      {"56", [&] { return Made(first->QelPGMCreateBreakSurface(factory, config, noPCurve, QelSkillBasic)); }, kRaisesNull},
      {"57", [&] { return Made(first->QelPGMCreateBreakSurface(factory, config, static_cast<QelPointOnSurface*>(nullptr), QelSkillBasic)); }, Refuses(0x20003)},
      {"58", [&] { return Made(first->QelPGMCreateBreakSurface(factory, config, noPCurves, QelSkillBasic)); }, Refuses(0x20003)},
      {"59", [&] { return Made(first->QelPGMCreateConcatenationCurve(nullptr, config, noCurves, noLimits, noInts)); }, Refuses(0x20008)},
      {"60", [&] { return Made(first->QelPGMCreateConcatenationCurve(nullptr, noCurves, noLimits, noInts)); }, Refuses(0x20008)},
      {"61", [&] { return Made(first->QelPGMCreateCurvesImprovement(config, factory, nullptr, nullptr, nullptr)); }, kNothing},
      {"62", [&] { return Made(first->QelPGMCreateCurvesImprovement(nullptr, &noCurves, nullptr, nullptr)); }, kNothing},
    };
    // clang-format on
  }

  /// The evaluators, distances, optimisers, laws, vertex modifications, extrapolations, offsets,
  /// matches, blends, breaks, one-arc fits and conversion services.
  std::vector<EntryRow> QueryAndEditingEntries() {
    // clang-format off
    return {
      {"63", [&] { return Made(first->QelPGMCreateEvalCrvSurf(arc)); }, Makes<QelEvalSurfPtAndDeriv>()},
      {"64", [&] { return Made(first->QelPGMNullCreator(factory, arc, 2.5)); }, kNothing},
      {"65", [&] { return Made(first->QelPGMCreateMapParamCrvCrv(config, arc, arc)); }, Makes<QelMapParamCrvCrv>()},
      {"66", [&] { return Made(first->QelPGMCreateMapParamCrvCrv(arc, arc)); }, Makes<QelMapParamCrvCrv>()},
      {"67", [&] { return Made(first->QelPGMCreateFrFDistanceMaxCrvCrv(factory, arc, arc, arc->GetLimits(), arc->GetLimits(), QelSkillAdvanced, config)); }, Makes<QelFrFDistanceMaxCrvCrv>()},
      {"68", [&] { return Made(first->QelPGMCreateFrFDistanceMinCcvCcv(factory, noChain, noChain, config)); }, Makes<QelFrFDistanceMinCcvCcv>()},
      {"69", [&] { return Made(first->QelPGMCreateFrFDistanceMinPtCcv(factory, noChain, point)); }, Makes<QelFrFDistanceMinPtCcv>()},
      {"70", [&] { return Made(first->QelPGMCreateDistanceMin(factory, point, noChain, QelSkillBasic)); }, Refuses(0x20003)},
      {"71", [&] { QelCrvParam at; first->QelPGMComputeDistanceMinPtCcv(factory, noChain, point, count, at); return Made(); }, Refuses(0x20003)},
      {"72", [&] { return Made(first->QelPGMCreateTkvOptimizeSurf(3, 0.01, 0.01)); }, Makes<QelTkvOptimizeSurf>()},
      {"73", [&] { return Made(first->QelPGMCreateTkvOptimizeSurf(nullptr, 0, nullptr, 0, 0.01, 0.01, 3)); }, Makes<QelTkvOptimizeSurf>()},
      {"74", [&] { return Made(first->QelPGMCreateTkvOptimizeSurf(static_cast<const QelMapFunctionXYZ*>(nullptr), 0.01, 0.01, 3)); }, Makes<QelTkvOptimizeSurf>()},
      {"75", [&] { return Made(first->QelPGMCreateTkvOptimizeSurf(config, 3, 0.01, 0.01)); }, Makes<QelTkvOptimizeSurf>()},
      {"76", [&] { return Made(first->QelPGMCreateTkvOptimizeSurf(config, nullptr, 0, nullptr, 0, 0.01, 0.01, 3)); }, Makes<QelTkvOptimizeSurf>()},
      {"77", [&] { return Made(first->QelPGMCreateTkvOptimizeSurf(config, static_cast<const QelMapFunctionXYZ*>(nullptr), 0.01, 0.01, 3)); }, Makes<QelTkvOptimizeSurf>()},
      {"78", [&] { return Made(first->QelPGMCreateLawEquationDistCrv(config, 0, 1, point, vector, 5, arc, arc->GetLimits().GetLow(), arc->GetLimits().GetHigh(), lawTolerance)); }, Makes<QelLawEquationDistCrv>()},
      {"79", [&] { return Made(first->QelPGMCreateLawEquationDistCrv(config, 0, 1, point, vector, 5, vector, arc, arc->GetLimits().GetLow(), arc->GetLimits().GetHigh(), lawTolerance)); }, Makes<QelLawEquationDistCrv>()},
      {"80", [&] { return Made(first->QelPGMCreateLawEquationDistLnCrvParamOnCrv(config, 0, 1, point, vector, 5, arc, arc->GetLimits().GetLow(), arc->GetLimits().GetHigh(), lawTolerance)); }, Makes<QelLawEquationDistLnCrvParamOnCrv>()},
      {"81", [&] { return Made(first->QelPGMCreateLawEquationDistLnCrvParamOnCrv(config, 0, 1, point, vector, 5, vector, arc, arc->GetLimits().GetLow(), arc->GetLimits().GetHigh(), lawTolerance)); }, Makes<QelLawEquationDistLnCrvParamOnCrv>()},
      {"82", [&] { return Made(first->QelPGMCreateCrvVertexG2Modification(factory, config, noNurbs, 2, 2, nullptr, QelSkillBasic)); }, kRaisesNull},
      {"83", [&] { return Made(first->QelPGMCreateCrvVertexG2Modification(factory, config, noPNurbs, 2, 2, nullptr, QelSkillBasic)); }, kRaisesNull},
      {"84", [&] { return Made(first->QelPGMCreateFrFExtrapolNurbsCrv(factory, config, noNurbs, &param, QelCurveSideEnd, 1)); }, kNothing},
      {"85", [&] { return Made(first->QelPGMCreateFrFExtrapolNurbsCrv(factory, noNurbs, &param, QelCurveSideEnd, 1)); }, kNothing},
      {"86", [&] { return Made(first->QelPGMCreateFrFExtrapolNurbsSur(factory, config, noSurface, &surfaceParam, 1, 1)); }, kRaisesNull},
      {"87", [&] { return Made(first->QelPGMCreateFrFExtrapolNurbsSur(factory, noSurface, &surfaceParam, 1, 1)); }, kRaisesNull},
      {"88", [&] { return Made(first->QelPGMCreateFrFOffsetSur(factory, nullptr, 1, 0.01, QelSkillBasic)); }, kNothing},
      {"89", [&] { return Made(first->QelPGMCreateFrFOffsetSur(factory, nullptr, corners, 0.01, QelSkillBasic)); }, kNothing},
      {"90", [&] { return Made(first->QelPGMCreateFrFOffsetSur(factory, nullptr, 1, 0.01, 1, QelSkillBasic)); }, kNothing},
      {"91", [&] { return Made(first->QelPGMCreateFrFOffsetSur(factory, nullptr, corners, 0.01, 1, QelSkillBasic)); }, kNothing},
      {"92", [&] { return Made(first->QelPGMCreateAnalyticMirrorMatch(factory, config, nullptr, nullptr, nullptr, QelSkillBasic)); }, Refuses(0x20003)},
      {"93", [&] { return Made(first->QelPGMCreateAnalyticMirrorMatch(factory, nullptr, nullptr, nullptr, QelSkillBasic)); }, Refuses(0x20003)},
      {"94", [&] { return Made(first->QelPGMCreateAnalyticMatchSurface(factory, config, nullptr, nullptr, curveLimits, QelSkillBasic)); }, Refuses(0x20003)},
      {"95", [&] { return Made(first->QelPGMCreateBlendCurve(factory, nullptr, param, nullptr, param, QelSkillBasic)); }, Refuses(0x20003)},
      {"96", [&] { return Made(first->QelPGMCreateBreakCurve(factory, static_cast<QelPointOnCurve*>(nullptr), QelSkillBasic)); }, Refuses(0x20003)},
      {"97", [&] { return Made(first->QelPGMCreateBreakCurve(factory, noNurbs, 1, QelSkillBasic)); }, Refuses(0x20003)},
      {"98", [&] { return Made(first->QelPGMCreateCrvFittingToNupbsArc(factory, nullptr, nullptr, 3, tolerance, 0, QelSkillBasic)); }, kRaisesNull},
      {"99", [&] { return Made(first->QelPGMCreateCrvFittingToNupbsArc(factory, config, nullptr, nullptr, 3, tolerance, 0, QelSkillBasic)); }, kRaisesNull},
      {"100", [&] { return Made(first->QelPGMCreateConversionServicesToSplines(factory, nullptr, static_cast<QelBody*>(nullptr))); }, Makes<QelFrFConversionServicesToSplines>()},
      {"101", [&] { return Made(first->QelPGMCreateConversionServicesToSplines(factory, nullptr, static_cast<QelEdge*>(nullptr))); }, Makes<QelFrFConversionServicesToSplines>()},
    };
    // clang-format on
  }

  // Four equal values for the offset overloads that take an array. Rows 89 and 91 pass this where
  // rows 88 and 90 pass the single number 1.
  const double corners[4] = {1, 1, 1, 1};
  // A reference to the factory's own tolerance object and not a copy, so it is valid only as long
  // as the factory lives. It is bound during construction, when the inherited factory already
  // exists.
  const QelTolerance& lawTolerance = *factory->GetTolerance();
  // Unlike noChain this pointer is not const, so rows 42 to 45 can hand it to entries that may
  // write to it. It stays null throughout: releasing and streaming it pass quietly, while
  // inverting and packing it each give one null report.
  QelFrFCompositeCurve* chain = nullptr;
  // Typed as an array of edges so that row 52 reaches the overload with edges, while row 51
  // reaches the shorter one. Both are refused with 0x20003.
  QelEdge** edges = nullptr;
};

// One test covers the whole builder, so an object left behind by a row shows in the factory's
// count at the end and not at the row itself.
TEST_F(FirstBuilder, EveryEntryAnswersAsItsCreator) {
  // Started before any row runs and after the fixture's arc and surface exist. No allowance is
  // given, so the rows must leave the count as they found it.
  ObjectCountCheck unchanged(factory);
  std::vector<EntryRow> rows = FitEntries();
  // The rows are copied into one vector, so that a single size check and a single run cover the
  // three tables, in the order of their labels.
  for (std::vector<EntryRow> more : {ChainEntries(), QueryAndEditingEntries()}) {
    rows.insert(rows.end(), more.begin(), more.end());
  }
  // The tables hold 41, 21 and 39 rows, 101 in all. The number guards against a row that gets lost
  // while a table is edited, since fewer rows would otherwise simply pass; adding an entry means
  // raising it.
  ASSERT_EQ(rows.size(), 101u);
  Check(rows);
}

/// The entries of the second builder, by theme, and what their rows hand over.
class SecondBuilder : public EveryEntry {
 protected:
  // Runs after the members are initialised, so the wrapper already exists. From here on it is a
  // valid interface with no object behind it, which is the state that rows 57 and 71 to 77 need
  // for their null report.
  SecondBuilder() { QelVyrItfProtectedServices::Disown(gone); }

  /// The extensions, vertex smoothings, fills, intersections, geometric matches and global
  /// deformations.
  std::vector<EntryRow> ExtensionFillAndDeformationEntries() {
    // clang-format off
    return {
      {"1", [&] { return Made(second->QelPGMCreateCrvParametricExtend(config, noNurbs, param, 0.5, QelSkillBasic)); }, kReportsNull},
      {"2", [&] { return Made(second->QelPGMCreateCrvParametricExtend(noNurbs, param, 0.5, QelSkillBasic)); }, kReportsNull},
      {"3", [&] { return Made(second->QelPGMCreateCrvVertexSmoothing(noNurbs, 0.5, nullptr, QelSkillBasic)); }, Refuses(0x20003)},
      {"4", [&] { return Made(second->QelPGMCreateCrvVertexSmoothing(config, noNurbs, 0.5, nullptr)); }, Refuses(0x20003)},
      {"5", [&] { return Made(second->QelPGMCreateCrvVertexSmoothing(noPNurbs, 0.5, nullptr, QelSkillBasic)); }, Refuses(0x20003)},
      {"6", [&] { return Made(second->QelPGMCreateCrvVertexSmoothing(config, noPNurbs, 0.5, nullptr)); }, Refuses(0x20003)},
      {"7", [&] { return Made(second->QelPGMCreateFillSurface(factory, 3, nullptr, nullptr, QelSkillBasic)); }, Refuses(0x20003)},
      {"8", [&] { return Made(second->QelPGMCreateFillSurface(factory, 3, nullptr, nullptr, 0, nullptr, nullptr, QelSkillBasic)); }, Refuses(0x20003)},
      {"9", [&] { second->QelPGMPrivRemove(mapping); return Made(); }, kNothing},
      {"10", [&] { return Made(second->QelPGMCreateFrFIntersectionCCvCCv(factory, noChain, noChain, QelSkillBasic, config)); }, Refuses(0x20003)},
      {"11", [&] { return Made(second->QelPGMCreateGeometricMatchSurface(factory, nullptr, nullptr, QelSkillBasic)); }, Refuses(0x20003)},
      {"12", [&] { return Made(second->QelPGMCreateGeometricMatchSurface(config, factory, nullptr, nullptr, QelSkillBasic)); }, Refuses(0x20003)},
      {"13", [&] { return Made(second->QelPGMCreateGlobalDeformation(factory, noAxis, noAxis, 0, noGeometry, QelSkillBasic)); }, Makes<QelGlobalDeformation>()},
      {"14", [&] { return Made(second->QelPGMCreateGlobalDeformation(factory, noAxis, noAxis, 0, noSurfaceArray, 0, noSurfaceArray, QelSkillBasic)); }, Makes<QelGlobalDeformation>()},
      {"15", [&] { return Made(second->QelPGMCreateGlobalDeformation(factory, noAxis, noAxis, 0, noSurfaceArray, 0, noSurfaceArray, 0, QelSkillBasic)); }, Makes<QelGlobalDeformation>()},
      {"16", [&] { return Made(second->QelPGMCreateGlobalDeformation(factory, noSurface, noSurface, 0, noSurfaceArray, QelSkillBasic)); }, Makes<QelGlobalDeformation>()},
      {"17", [&] { return Made(second->QelPGMCreateGlobalDeformation(factory, noSurface, noSurface, 0, noSurfaceArray, 0, noSurfaceArray, QelSkillBasic)); }, Makes<QelGlobalDeformation>()},
      {"18", [&] { return Made(second->QelPGMCreateGlobalDeformation(factory, noSurface, noSurface, 0, noSurfaceArray, 0, noSurfaceArray, 0, QelSkillBasic)); }, Makes<QelGlobalDeformation>()},
      {"19", [&] { return Made(second->QelPGMCreateGlobalDeformation(factory, noNurbs, noSurface, noNurbs, noSurface, 0, noSurfaceArray, QelSkillBasic)); }, kRaisesNull},
      {"20", [&] { return Made(second->QelPGMCreateGlobalDeformation(factory, noNurbs, noSurface, noNurbs, noSurface, 0, noSurfaceArray, 0, noSurfaceArray, QelSkillBasic)); }, kRaisesNull},
      {"21", [&] { return Made(second->QelPGMCreateGlobalDeformation(factory, noNurbs, noSurface, noNurbs, noSurface, 0, noSurfaceArray, 0, noSurfaceArray, 0, QelSkillBasic)); }, kRaisesNull},
      {"22", [&] { return Made(second->QelPGMCreateGlobalDeformation(factory, noNurbs, noNurbs, 0, noCurveFamily, noNurbs, noNurbs, noCurveFamily, 0, noGeometry, QelSkillBasic)); }, Makes<QelGlobalDeformation>()},
      {"23", [&] { return Made(second->QelPGMCreateGlobalDeformation(factory, noNurbs, noNurbs, 0, noCurveFamily, noNurbs, noNurbs, noCurveFamily, 0, noSurfaceArray, 0, noSurfaceArray, QelSkillBasic)); }, Makes<QelGlobalDeformation>()},
      {"24", [&] { return Made(second->QelPGMCreateGlobalDeformation(factory, noNurbs, noNurbs, 0, noCurveFamily, noNurbs, noNurbs, noCurveFamily, 0, noSurfaceArray, 0, noSurfaceArray, 0, QelSkillBasic)); }, Makes<QelGlobalDeformation>()},
      {"25", [&] { return Made(second->QelPGMCreateGlobalDeformationBis(factory, noAxis, noAxis, 0, noGeometry, QelSkillBasic)); }, Makes<QelGlobalDeformation>()},
      {"26", [&] { return Made(second->QelPGMCreateGlobalDeformationBis(factory, noAxis, noAxis, 0, noSurfaceArray, 0, noSurfaceArray, QelSkillBasic)); }, Makes<QelGlobalDeformation>()},
      {"27", [&] { return Made(second->QelPGMCreateGlobalDeformationBis(factory, noAxis, noAxis, 0, noSurfaceArray, 0, noSurfaceArray, 0, QelSkillBasic)); }, Makes<QelGlobalDeformation>()},
      {"28", [&] { return Made(second->QelPGMCreateGlobalDeformationBis(factory, noSurface, noSurface, 0, noSurfaceArray, QelSkillBasic)); }, Makes<QelGlobalDeformation>()},
      {"29", [&] { return Made(second->QelPGMCreateGlobalDeformationBis(factory, noSurface, noSurface, 0, noSurfaceArray, 0, noSurfaceArray, QelSkillBasic)); }, Makes<QelGlobalDeformation>()},
      {"30", [&] { return Made(second->QelPGMCreateGlobalDeformationBis(factory, noSurface, noSurface, 0, noSurfaceArray, 0, noSurfaceArray, 0, QelSkillBasic)); }, Makes<QelGlobalDeformation>()},
      {"31", [&] { return Made(second->QelPGMCreateGlobalDeformationBis(factory, noNurbs, noSurface, noNurbs, noSurface, 0, noSurfaceArray, QelSkillBasic)); }, kRaisesNull},
      {"32", [&] { return Made(second->QelPGMCreateGlobalDeformationBis(factory, noNurbs, noSurface, noNurbs, noSurface, 0, noSurfaceArray, 0, noSurfaceArray, QelSkillBasic)); }, kRaisesNull},
      {"33", [&] { return Made(second->QelPGMCreateGlobalDeformationBis(factory, noNurbs, noSurface, noNurbs, noSurface, 0, noSurfaceArray, 0, noSurfaceArray, 0, QelSkillBasic)); }, kRaisesNull},
      {"34", [&] { return Made(second->QelPGMCreateGlobalDeformationBis(factory, noNurbs, noNurbs, 0, noCurveFamily, noNurbs, noNurbs, noCurveFamily, 0, noGeometry, QelSkillBasic)); }, Makes<QelGlobalDeformation>()},
      {"35", [&] { return Made(second->QelPGMCreateGlobalDeformationBis(factory, noNurbs, noNurbs, 0, noCurveFamily, noNurbs, noNurbs, noCurveFamily, 0, noSurfaceArray, 0, noSurfaceArray, QelSkillBasic)); }, Makes<QelGlobalDeformation>()},
      {"36", [&] { return Made(second->QelPGMCreateGlobalDeformationBis(factory, noNurbs, noNurbs, 0, noCurveFamily, noNurbs, noNurbs, noCurveFamily, 0, noSurfaceArray, 0, noSurfaceArray, 0, QelSkillBasic)); }, Makes<QelGlobalDeformation>()},
    };
    // clang-format on
  }

  /// The interpolations, segmentations, clampings, vertex modification, curve matches, moving
  /// frames, continuity and distance laws.
  std::vector<EntryRow> InterpolationAndMatchEntries() {
    // clang-format off
    return {
      {"37", [&] { return Made(second->QelPGMCreateInterpolPtToPNurbs(factory, noPoints, 0, 1, 2, surface, QelSkillBasic)); }, Makes<QelInterpolPtToPNurbs>()},
      {"38", [&] { return Made(second->QelPGMCreateSegmentation(factory, config, noCurve, 2, QelSkillBasic)); }, Refuses(0x20003)},
      {"39", [&] { return Made(second->QelPGMCreateSegmentation(factory, config, noCurves, 2, QelSkillBasic)); }, Refuses(0x20003)},
      {"40", [&] { return Made(second->QelPGMCreateSegmentation(factory, config, noCurve, 2, count, nullptr, QelSkillBasic)); }, Refuses(0x20003)},
      {"41", [&] { return Made(second->QelPGMCreateSegmentation(factory, config, noCurve, tolerance, QelSkillBasic)); }, Refuses(0x20003)},
      {"42", [&] { return Made(second->QelPGMCreateSegmentation(factory, config, noCurves, tolerance, QelSkillBasic)); }, Refuses(0x20003)},
      {"43", [&] { return Made(second->QelPGMCreateSegmentation(factory, config, noCurve, tolerance, count, nullptr, QelSkillBasic)); }, Refuses(0x20003)},
      {"44", [&] { return Made(second->QelPGMCreateSurParametricExtend(config, noSurface, surfaceParam, 0.5, QelSkillBasic)); }, kReportsNull},
      {"45", [&] { return Made(second->QelPGMCreateSurParametricExtend(noSurface, surfaceParam, 0.5, QelSkillBasic)); }, kReportsNull},
      {"46", [&] { return Owned(second->QelPGMMakeNurbsSurfaceClamped(factory, config, 2, 4, knots, 2, 4, knots, 0, 0, 2, 2, poles, weights, 1e-9)); }, kNothing},
      {"47", [&] { return Owned(second->QelPGMMakeNurbsSurfaceClamped(2, 4, knots, 2, 4, knots, 0, 0, 2, 2, poles, weights, 1e-9)); }, kNothing},
      {"48", [&] { return Owned(second->QelPGMMakeNurbsCurveClamped(2, 4, knots, 3, 0, 0, 1, 2, poles, weights, 1e-9)); }, kNothing},
      {"49", [&] { return Owned(second->QelPGMMakeNurbsCurveClamped(factory, config, 2, 4, knots, 3, 0, 0, 1, 2, poles, weights, 1e-9)); }, kNothing},
      {"50", [&] { return Made(second->QelPGMCreateSurVertexG2Modification(factory, config, noSurface, 1, 1, 1, 1, nullptr, QelSkillBasic)); }, Makes<QelSurVertexG2Modification>()},
      {"51", [&] { return Made(second->QelPGMCreateInterpolPtToNurbsCrv(factory, config, noPoints, 0, 1, 2, QelSkillBasic)); }, Makes<QelInterpolPtToNurbsCrv>()},
      {"52", [&] { return Made(second->QelPGMCreateInterpolPtToNurbsCrv(factory, noPoints, 0, 1, 2, QelSkillBasic)); }, Makes<QelInterpolPtToNurbsCrv>()},
      {"53", [&] { return Made(second->QelPGMCreateMatchCurve(factory, nullptr, nullptr, nullptr, param, QelSkillBasic)); }, Refuses(0x20003)},
      {"54", [&] { return Made(second->QelPGMCreateMatchCurve(factory, config, nullptr, nullptr, nullptr, param, QelSkillBasic)); }, Refuses(0x20003)},
      {"55", [&] { return Made(second->QelPGMCreateMatchCurve(factory, nullptr, nullptr, static_cast<QelPoint*>(nullptr), QelSkillBasic)); }, Refuses(0x20003)},
      {"56", [&] { return Made(second->QelPGMCreateMatchCurve(factory, config, nullptr, nullptr, static_cast<QelPoint*>(nullptr), QelSkillBasic)); }, Refuses(0x20003)},
      {"57", [&] { return Made(second->QelPGMCreateMovingFrame(gone, noChain, orthogonal)); }, kReportsNull},
      {"58", [&] { return Made(second->QelPGMCreateMovingFrame(static_cast<QelIPGMFrFMovingFrame*>(nullptr), 0)); }, Refuses(0x20003)},
      {"59", [&] { second->QelPGMGetGalvornOperatorsSharedlib(name); EXPECT_STREQ(name, kQelOperatorsLibrary); delete[] name; return Made(); }, kNothing},
      {"60", [&] { return Made(second->QelPGMCreateCurveGContinuity(factory, noChain, config)); }, Makes<QelCurveGContinuity>()},
      {"61", [&] { return Made(second->QelPGMCreateCurveGContinuity(factory, noCurves, noInts, noLimits, config)); }, Makes<QelCurveGContinuity>()},
      {"62", [&] { return Made(second->QelPGMCreateLawEquationDistPCrvPCrv(config, noPCurve, noPCurve, noPCurve, noPCurve, param, param, param, param, param, param, param, param, 0, 1, 1, *factory->GetTolerance())); }, kRaisesNull},
      {"63", [&] { return Made(second->QelPGMCreateLawEquationDistPCrvPCrv(config, noPCurve, noPCurve, noPCurve, param, param, param, param, param, param, 0, 1, 1, *factory->GetTolerance())); }, kRaisesNull},
    };
    // clang-format on
  }

  /// The extruders, similar curves, plane directions, moving frames, mappings, checks and
  /// smoothings.
  std::vector<EntryRow> FrameAndCheckEntries() {
    // clang-format off
    return {
      {"64", [&] { return Made(second->QelPGMCreateExtruder(factory, axis, config)); }, Makes<QelExtruderByCircle>()},
      {"65", [&] { return Made(second->QelPGMCreateExtruder(factory, point, config)); }, Makes<QelExtruderByLine>()},
      {"66", [&] { return Made(second->QelPGMCreateFrFSimilarCurve(factory, config, noMultiForm)); }, Makes<QelFrFSimilarCurve>()},
      {"67", [&] { return Made(second->QelPGMCreateFrFSimilarCurve(factory, config, noCurves, noLimits, noInts, 0)); }, Makes<QelFrFSimilarCurve>()},
      {"68", [&] { return Made(second->QelPGMCreateFrFSimilarCurve(factory, noMultiForm, config)); }, Makes<QelFrFSimilarCurve>()},
      {"69", [&] { return Made(second->QelPGMCreateFrFSimilarCurve(factory, noCurves, noLimits, noInts, config, 0)); }, Makes<QelFrFSimilarCurve>()},
      {"70", [&] { return Made(second->QelPGMCreateSmoothPlaneDirCurve(factory, config)); }, Makes<QelSmoothPlaneDirCurve>()},
      {"71", [&] { return Made(second->QelPGMCreateParallelToPlaneMovingFrame(gone, noChain, nullptr, 0)); }, kReportsNull},
      {"72", [&] { return Made(second->QelPGMCreateOrthoMovingFrame(gone, noChain, 0)); }, kReportsNull},
      {"73", [&] { return Made(second->QelPGMCreatePseudoOrthoMovingFrame(gone, noChain, 0)); }, kReportsNull},
      {"74", [&] { return Made(second->QelPGMCreateOrthoCrvCrvMovingFrame(gone, noChain, nullptr, 0)); }, kReportsNull},
      {"75", [&] { return Made(second->QelPGMCreatePseudoOrthoCrvCrvMovingFrame(gone, noChain, nullptr, 0)); }, kReportsNull},
      {"76", [&] { return Made(second->QelPGMCreateMeanTangMovingFrame(gone, nullptr)); }, kReportsNull},
      {"77", [&] { return Made(second->QelPGMCreateExtrapolShapeMovingFrame(gone, noChain)); }, kReportsNull},
      {"78", [&] { return Made(second->QelPGMCreatePreciseCompositeCurveMapping(noChain)); }, kNothing},
      {"79", [&] { return Made(second->QelPGMCreateDeprecatedUnpreciseCompositeCurveMapping(noChain)); }, kNothing},
      {"80", [&] { second->QelPGMPrivRemoveBis(mapping); return Made(); }, kNothing},
      {"81", [&] { return Made(second->QelPGMCreateFrFCheckGeometricContinuity(factory, arc, arc, arc->GetLimits(), arc->GetLimits(), config)); }, Makes<QelFrFCheckGeometricContinuity>()},
      {"82", [&] { return Made(second->QelVyrCreateSmoothingOper(factory, config, noPoints)); }, kNothing},
      {"83", [&] { return Made(second->QelPGMCreateSmoothingOper(factory, config, static_cast<QelCldScan*>(nullptr))); }, kNothing},
      {"84", [&] { return Made(second->QelPGMCreateSmoothingOper(factory, config, noPoints)); }, kNothing},
      {"85", [&] { return Made(second->QelPGMCreateSurVertexSmoothing(config, noSurface, 0.5, 1, 1, 1, 1, nullptr, QelSkillBasic)); }, Refuses(0x20003)},
    };
    // clang-format on
  }

  // A null mapping that rows 9 and 80 hand to the two removing entries, which must accept it
  // without raising. It is not const, because removal resets the caller's pointer.
  QelFrFCompositeCurveMapping* mapping = nullptr;
  // Filled in by the entry of row 59, which answers through this argument. The row compares the
  // text with the library's name and then frees the array with delete[], as the caller owns it.
  char* name = nullptr;
  // Four knots with both ends doubled describe degree 1 with two poles, because 4 = 2 + 1 + 1. The
  // vector is already clamped at both ends, and the surface rows use it for both directions.
  double knots[4] = {0, 0, 1, 1};
  // Read as triples these are the four points (1, 2, 3), (4, 2, 3), (1, 5, 3) and (4, 5, 6), as
  // many as a patch of two by two poles needs. The curve rows pass the same array, and two poles
  // take its first six values.
  double poles[12] = {1, 2, 3, 4, 2, 3, 1, 5, 3, 4, 5, 6};
  // One weight for each of the four poles, all equal, so the shape is the same as without weights.
  double weights[4] = {1, 1, 1, 1};
  // Built from the inherited point and vector, which are initialised before any member of this
  // class. Passing an axis makes an extruder by circle, passing the bare point in row 65 one by
  // line.
  const QelMathAxis axis{point, QelMathVector(1, 0, 0), QelMathVector(0, 1, 0), vector};
  // Has to be declared before the wrapper below, whose initialiser takes its address; members are
  // initialised in the order of their declaration.
  QelFrFObject model{factory, config};
  // The keep flag leaves the model to the fixture, which holds it as a member, so releasing the
  // wrapper must not delete it. The wrapper itself is created with new and goes through Release at
  // the end of the test.
  QelIPGMFrFObjectImpl* const gone = new QelIPGMFrFObjectImpl(&model, QelVyrItfKeepObject);
  // Row 57 passes this to the general frame entry. Since the wrapper has nothing behind it, the
  // row ends with a null report and no frame is built.
  const QelMovingFrameStruct orthogonal{2};
};

TEST_F(SecondBuilder, EveryEntryAnswersAsItsCreator) {
  // Taken after the fixture has made its arc, surface and model, so only what the rows add or
  // remove can change the count.
  ObjectCountCheck unchanged(factory);
  // The first table starts the vector and the other two are appended, which keeps the rows in the
  // order of their labels, 1 to 85.
  std::vector<EntryRow> rows = ExtensionFillAndDeformationEntries();
  for (std::vector<EntryRow> more : {InterpolationAndMatchEntries(), FrameAndCheckEntries()}) {
    rows.insert(rows.end(), more.begin(), more.end());
  }
  // The tables hold 36, 27 and 22 rows. The check comes before the run, so a table with a wrong
  // number of rows stops the test before an entry is called.
  ASSERT_EQ(rows.size(), 85u);
  Check(rows);
  // Comes after the run because the frame rows still pass the wrapper. This is its only Release,
  // and the model behind it stays with the fixture.
  gone->Release();
}

}  // namespace
}  // namespace galvorn
