/*
 * Checks the rules that core classes keep when they are copied, merged, resized, cloned or given
 * bad input. Two helpers stand in for client code: one records which objects attach and detach,
 * the other counts how often curves are evaluated, so lifetime and caching show up as plain
 * values. Misuse is mostly observed through a report counter around the doubtful calls, while the
 * code under test still returns something harmless such as null. Tests on the fixture take their
 * factory and configuration from it; the others need no geometry.
 */
#include "galvorn/core/object.h"

#include <gmock/gmock.h>

#include <cmath>
#include <cstdint>

#include "galvorn/core/allocation.h"
#include "galvorn/core/clone.h"
#include "galvorn/core/debug_trace.h"
#include "galvorn/core/input_error.h"
#include "galvorn/core/multi_curve_function.h"
#include "galvorn/core/nurbs_curve_specs.h"
#include "galvorn/core/results.h"
#include "galvorn/core/small_array.h"
#include "galvorn/core/topology_call_backs.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "support/geometry_fixture.h"
#include "support/matchers.h"
#include "support/surfaces.h"

namespace galvorn {
namespace {

using testing::ElementsAre;
using CoreTest = GeometryTest;

// Keeps attached objects in order of attachment, so a test can compare the list directly. The
// remaining overrides are inert.
class OwnerList : public QelFrFTopologyCallBacks {
 public:
  QelList<const void*> owners;

  void AttachObject(const void* owner) override { owners.Append(owner); }
  // A detach without a matching attach removes nothing, returns 0 and fails the running test.
  void DetachObject(const void* owner) override { EXPECT_NE(owners.RemoveValue(owner), 0); }
  std::unique_ptr<QelError> CreateError(const QelString&, QelGeoFactory*, QelSoftwareConfiguration*,
                                        const QelListPtrQelGeometry&,
                                        const QelListPtrQelGeometry&) override {
    return nullptr;
  }
  void CreateBodyFromCurve(QelGeoFactory*, QelSoftwareConfiguration*, QelFrFCompositeCurve*,
                           QelBody*&) override {}
  void CreateBodyFromSurface(QelGeoFactory*, QelSoftwareConfiguration*, QelSurface*,
                             QelBody*&) override {}
  QelFrFCompositeCurve* CreateCurveFromBody(QelTopData*, QelBody*) override { return nullptr; }
  void SetBodyName(QelBody*, const char*, int) override {}
  int CompareBodies(QelSoftwareConfiguration*, QelBody*, QelBody*, double) override { return 0; }
  void AddDiagnosis(const QelVyrDiagnosis*) override {}
  QelLocalizer2DFrom3D* CreateLocalizer(QelGeoFactory*, QelSoftwareConfiguration*,
                                        const QelList<QelFace*>&,
                                        const QelList<QelPCurve*>&) override {
    return nullptr;
  }
};

TEST_F(CoreTest, ObjectTakesTheConfigurationOfItsModelOnlyFromTheMinimumLevel) {
  const QelFrFObject model(factory, GetVyrSoftwareConfiguration(500));
  // The second argument is the lowest level accepted. The model is at 500, so a minimum of 500
  // passes on its configuration and 501 does not, though the factory is inherited either way.
  const QelFrFObject heir(&model, 500), older(&model, 501), orphan(nullptr, 0);
  EXPECT_EQ(heir.GetVyrLevel(), 500);
  EXPECT_EQ(older.GetSoftwareConfiguration(), nullptr);
  EXPECT_EQ(older.GetFactory(), factory);
  EXPECT_EQ(orphan.GetTolerance(), &QelGetDefaultTolerance());

  const QelReportCounter reports;
  // The argument differs between the two calls, and together they must yield exactly one null
  // report.
  orphan.GetFactory(1);
  orphan.GetFactory(0);
  EXPECT_EQ(reports.GetCount(QelReportKind::kNull), 1);
}

TEST_F(CoreTest, CopyIsAttachedToTheCallBacksAndNotedWhileItLives) {
  OwnerList callBacks;
  QelFrFObject model(factory, config);
  model.SetFrFTopologyCallBacks(&callBacks);
  // Setting the same call-backs again must leave a single entry for the model, as the list checked
  // below shows.
  model.SetFrFTopologyCallBacks(&callBacks);
  // This switch is global, so it has to be turned off again below. The model was built before it,
  // hence the count of 1 covers the copy alone.
  ForceDebugCode77OnFrFVirtualObject(1);
  {
    const QelFrFObject copy(model);
    EXPECT_THAT(callBacks.owners, ElementsAre(&model, &copy));
    // Serial numbers are consecutive here, so no other numbered object may be created between the
    // model and the copy.
    EXPECT_EQ(copy.GetSerialNumber(), model.GetSerialNumber() + 1);
    EXPECT_EQ(GetVyrDummyObjectCount(), 1);
  }
  ForceDebugCode77OnFrFVirtualObject(0);
  EXPECT_THAT(callBacks.owners, ElementsAre(&model));
  EXPECT_EQ(GetVyrDummyObjectCount(), 0);
}

TEST_F(CoreTest, ResultsKeepTheirOrderAndOnlyTheDataThatBothCarry) {
  QelFrFNurbsMultiForm* forms[] = {new QelFrFNurbsMultiForm, new QelFrFNurbsMultiForm};
  QelMathSetOfPointsND tangent(3);
  QelMathSetOfPointsND* tangents[] = {&tangent};
  const QelRawCollint cuts{4, 7}, types{1, 2};
  QelSurface* surface = sample_surfaces::Plane(*factory);
  QelFrFMultiFormResult full(forms, nullptr, tangents, nullptr, nullptr, 1, &cuts, &types, surface);
  QelFrFMultiFormResult bare(forms[1]), sum;

  sum.Add(&full);
  EXPECT_EQ(sum.GetTang(0), &tangent);
  EXPECT_EQ(QelFrFMultiFormResult(sum).GetDiscontinuity(0), cuts);
  // The second result has a form but no tangents, so the merged one drops its tangents. Surfaces
  // behave differently: the gap is filled with null, giving {surface, null}.
  sum.Add(&bare);
  EXPECT_THAT(std::span(sum.GetNurbsMultiForm(), 2), ElementsAre(forms[0], forms[1]));
  EXPECT_THAT(std::span(sum.GetSurface(), 2), ElementsAre(surface, nullptr));
  EXPECT_EQ(sum.GetTang(0), nullptr);

  // Growing from 1 form to 3 keeps the existing tangent at index 0 and pads the other arrays with
  // null or empty entries.
  full.SetNurbsMultiForm(
      new QelFrFNurbsMultiForm* [3] {}, 3);
  EXPECT_THAT(std::span(full.GetTang(), 3), ElementsAre(&tangent, nullptr, nullptr));
  EXPECT_TRUE(full.GetDiscontinuityType(2).IsEmpty());

  // The tangents are already gone from the sum, so the tangent on the stack is not reached through
  // it.
  sum.DeletePointedObject(factory);
  const QelReportCounter reports;
  EXPECT_EQ(sum.GetNurbsMultiForm(0), nullptr);
  EXPECT_EQ(reports.GetCount(QelReportKind::kNull), 1);
}

TEST(SmallArray, KeepsItsValuesAcrossTheInlineCapacity) {
  // Sizes 10 and 11 lie on either side of the inline capacity. Assigning small to large and back
  // covers both changes of storage.
  QelFrFIntArray small(10), large(11);
  small[9] = 3;
  large[10] = 5;
  QelFrFIntArray copy(small);
  small[9] = 4;
  EXPECT_EQ(copy[9], 3);
  copy = large;
  EXPECT_EQ(copy[10], 5);
  copy = small;

  const QelReportCounter reports;
  // Assigning an empty array and writing at index 10 of a 10-element array each give one report.
  // Neither alters the contents: the final 4 came from small, and the zeros show that new elements
  // are cleared.
  copy = QelFrFIntArray();
  copy[10] = 8;
  EXPECT_EQ(reports.GetCount(QelReportKind::kNull), 2);
  EXPECT_THAT(std::span(copy.Data(), copy.Size()), ElementsAre(0, 0, 0, 0, 0, 0, 0, 0, 0, 4));
}

TEST(Allocation, RaisesOnlyWhenAsked) {
  // SIZE_MAX / 8 doubles of 8 bytes stay just below the limit of size_t, so the byte count does
  // not wrap and the request itself fails.
  EXPECT_EQ(QelFrFNewDouble(SIZE_MAX / 8, 0), nullptr);
  EXPECT_THROW(QelFrFNewDouble(SIZE_MAX / 8, 1), QelVyrNoMoreMemoryError);
  const QelReportCounter reports;
  EXPECT_EQ(QelFrFNewInt(0, 0), nullptr);
  // A zero count returns null without throwing, even when raising is asked for.
  EXPECT_EQ(QelFrFNewInt(0, 1), nullptr);
  EXPECT_EQ(reports.GetCount(QelReportKind::kNull), 1);
}

TEST(NurbsCrvSpecs, OnlyARealChangeClearsTheFlag) {
  QelNurbsCrvSpecs specs;
  specs.SetUpToDate(1);
  // The flag survives because this sets no new value. Copying by reference keeps the flag, while
  // construction from a pointer starts with it cleared.
  specs.SetSupportDimension(3);
  EXPECT_TRUE(QelNurbsCrvSpecs(specs).IsUpToDate());
  EXPECT_FALSE(QelNurbsCrvSpecs(&specs).IsUpToDate());
  specs.SetDegree(0, 0);
  EXPECT_FALSE(specs.IsUpToDate());
}

TEST(InputError, SharesTheMessagesOfTheOperators) {
  const QelFrFInputError error(0x20003, "A", "B");
  EXPECT_TRUE(error.IsAKindOf("QelInputError"));
  EXPECT_STREQ(error.GetNLSDiagnostic().c_str(), "Can not create a A with a NULL B.");
  EXPECT_STREQ(error.IsA(), "QelFrFInputError");
  // The net operators pass texts where the message expects integers.
  EXPECT_STREQ(QelFrFInputError(0x20005, "2", "5").GetNLSDiagnostic().c_str(),
               "The degree must be between 2 and 5.");

  unsigned count = 0;
  const QelErrDsc* table = nullptr;
  error.GetErrorTable(&count, &table);
  // Stops here on a wrong count, before the loop indexes the table. Entries are consecutive: code
  // 0x20003 sits at index 2 and the last is 0x20019.
  ASSERT_EQ(count, 25u);
  for (unsigned i = 0; i < count; ++i) EXPECT_EQ(table[i].code, 0x20001 + i);
}

TEST_F(CoreTest, CloneOfAnotherTypeLeavesNothing) {
  const QelGeometry* point = factory->CreateCartesianPoint(1, 2, 3);
  // Declared after the point exists, so the one expected object is the clone from the last call;
  // the mismatched request must add none.
  const ObjectCountCheck oneClone(factory, 1);
  QelGeometry* clone = nullptr;
  EXPECT_EQ(QelFrFCloneManager(factory, point, clone, QelCurveType), 0);
  EXPECT_EQ(clone, nullptr);
  EXPECT_EQ(QelFrFCloneManager(factory, point, clone, QelPointType), 1);
}

TEST(DebugTrace, IndentsBlocks) {
  struct LetterTrace : QelFrFDebugTrace {
    void PrintPrefix() override { QelVyrOutput::GetOut() << "T "; }
  } trace;
  const QelTraceCapture capture;
  // Nothing is printed until a trace level is set, so this text must be missing from the capture.
  trace.Trace("silent", QelFrFDebugLine);
  trace.SetTraceLevel(1);
  trace.Trace("A", QelFrFDebugEnter);
  trace.Trace("B", QelFrFDebugLine);
  trace.Trace("A", QelFrFDebugExit);
  EXPECT_EQ(capture.GetText(), "T {A\nT  - B\nT }A\n");
}

/// Curve i is (t, sin((i + 1) t), i).
struct Sines : QelMultiCurveFunction {
  Sines() : QelMultiCurveFunction(3, nullptr) {}
  static QelMathPoint At(double t, int i) { return {t, std::sin((i + 1) * t), double(i)}; }
  void EvalAllPoints(double t, double* values) override {
    ++computations;
    // Curve i fills values[3 * i] to values[3 * i + 2], so curve 2 takes 6 to 8. Its z equals i,
    // which exposes mixed-up curves.
    for (int i = 0; i < 3; ++i) At(t, i).GetCoord(values + 3 * i);
  }
  // Fails the test if reached, so the derivative checked at the end has to be obtained without it.
  void EvalAllFirstDerivs(double, double*) override { FAIL(); }
  int computations = 0;
};

TEST(MultiCurveFunction, ComputesAllCurvesOnceForEachParameter) {
  Sines sines;
  ASSERT_EQ(sines.Run(), 0);
  const auto& functions = *sines.GetListOfMathCurveFunction();
  for (const double t : {0.3, -1.0, 0.9, 0.1, 0.5, 0.7, 0.2, 0.3}) {
    const int before = sines.computations;
    for (const int i : {2, 0, 1}) {
      QelMathPoint point;
      // The list counts from 1, hence i + 1.
      functions[i + 1]->EvalPoint(t, point);
      EXPECT_EQ(point, Sines::At(t, i));
    }
    // At most one, not exactly one: 0.3 returns at the end and may or may not still be stored.
    EXPECT_LE(sines.computations, before + 1);
  }

  // A full table gives up its most used parameter, whose curves have all been served.
  Sines fresh;
  ASSERT_EQ(fresh.Run(), 0);
  const auto evaluate = [&](double t, int times) {
    QelMathPoint point;
    for (int i = 0; i < times; ++i) (*fresh.GetListOfMathCurveFunction())[1]->EvalPoint(t, point);
  };
  // Five parameters cost five computations, with 3.0 asked for three times, once per curve in
  // number. Then 6.0 is the sixth and displaces 3.0, so 1.0 is still free but 3.0 costs a seventh.
  for (const double t : {1.0, 3.0, 2.0, 4.0, 5.0}) evaluate(t, t == 3 ? 3 : 1);
  evaluate(6.0, 1);
  EXPECT_EQ(fresh.computations, 6);
  evaluate(1.0, 1);
  EXPECT_EQ(fresh.computations, 6);
  evaluate(3.0, 1);
  EXPECT_EQ(fresh.computations, 7);

  QelMathVector derivative;
  // Entry 2 is curve 1, sin(2t), whose slope at 0.4 is 2 cos(0.8).
  functions[2]->EvalFirstDeriv(0.4, derivative);
  EXPECT_THAT(derivative, IsNear(QelMathVector(1, 2 * std::cos(0.8), 0), 1e-7));
}

}  // namespace
}  // namespace galvorn
