/*
 * Checks the wrappers that put an interface in front of an operator, a fitting, a moving frame or
 * a mapping: how references and ownership are counted, and whether a call on the interface arrives
 * at the intended member with its arguments and result intact. The forwarding tests use recording
 * subclasses whose overrides push their own name into a list and may keep one number. A table of
 * rows then makes one call per row, and ExpectForwards compares the list and the number with the
 * row. Wrappers of an older and a newer interface often hold the same recording object, so their
 * calls land in one record, in row order. The tests at the end use real geometry and compare a
 * mapping driven through its interface with a twin driven directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "component/wrappers/curve_wrappers.h"
#include "component/wrappers/mapping_wrappers.h"
#include "component/wrappers/object_wrappers.h"
#include "component/wrappers/root_wrappers.h"
#include "component/wrappers/surface_wrappers.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/base/diagnosis.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/unknown.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/math/interval_2d.h"
#include "galvorn/platform/math/point_2d.h"
#include "support/geometry_fixture.h"
#include "support/sweep_doubles.h"

namespace galvorn {
namespace {

// ---- The head: counts, queries and the one deletion ----

/// An operator that counts its deletions.
class CountedOperator : public QelVyrOperator {
 public:
  explicit CountedOperator(int& deletions) : _Deletions(deletions) {}
  // Overrides a virtual destructor, so a delete through a base pointer is counted as well.
  ~CountedOperator() override { ++_Deletions; }

 private:
  // The counter lives outside the object, because it is read after the object has been deleted. It
  // must therefore be declared before the operator and outlive it.
  int& _Deletions;
};

// Two wrappers with different interfaces share one operator. Each has its own reference count, and
// the operator goes with the last wrapper. Both release orders are run, because ownership tied to
// one particular wrapper, say the one that was constructed with QelVyrItfDeleteObject, would pass
// in one order and fail in the other.
TEST(WrapperHead, CountsAndDeletesTheOwnedObjectOnceWhicheverWrapperGoesLast) {
  for (const bool newerFirst : {true, false}) {
    SCOPED_TRACE(newerFirst ? "the newer interface released first" : "the older one first");
    int deletions = 0;
    // The new wrapper starts with one reference, which belongs to this test. That is why AddRef
    // answers 2 just below and Release then answers 1.
    auto* newer = new QelIPGMOperatorImpl(new CountedOperator(deletions), QelVyrItfDeleteObject);
    EXPECT_EQ(newer->AddRef(), 2u);
    EXPECT_EQ(newer->Release(), 1u);

    void* found = nullptr;
    // Asking for the other interface yields a second wrapper around the same operator, with a
    // count of its own that starts at 1. The count of the newer wrapper does not move: the later
    // AddRef and Release on it still answer 2 and 1.
    ASSERT_EQ(newer->QueryInterface(IID_QelIVyrOperator, &found), kQelSuccess);
    // The query hands out a void pointer that was made from a QelVyrVirtualItf pointer, so the way
    // back must go through that same type first. A direct cast from void to the derived interface
    // would be wrong wherever the base part does not sit at the same address.
    auto* older = static_cast<QelIVyrOperator*>(static_cast<QelVyrVirtualItf*>(found));
    EXPECT_EQ(&older->GetMetaClass(), &QelIVyrOperatorImpl::QelIVyrOperator_MetaClass());
    // Both wrappers must hold the very same object. Two copies would each be deleted by their own
    // wrapper, and the deletion count at the end would no longer be 1.
    EXPECT_EQ(QelVyrItfProtectedServices::GetHandledObject(older),
              QelVyrItfProtectedServices::GetHandledObject(newer));

    // The same interface again is the live wrapper, with one more reference.
    void* again = nullptr;
    ASSERT_EQ(newer->QueryInterface(IID_QelIPGMVirtual, &again), kQelSuccess);
    // The void pointer is compared with the QelVyrVirtualItf part of the wrapper, which is the
    // address a query answers. The address of the whole wrapper could differ from it.
    EXPECT_EQ(again, static_cast<void*>(static_cast<QelVyrVirtualItf*>(newer)));
    // Gives back the reference added by the query, from 2 to 1. Without this line the final
    // Release of this wrapper would answer 1 instead of 0, and the operator would not be deleted.
    EXPECT_EQ(newer->Release(), 1u);

    // An unknown interface: a failure, null, and no count moved.
    void* unknown = &deletions;
    // The result pointer starts out non-null, at the address of the counter, so finding null
    // afterwards proves that the failing query wrote it.
    EXPECT_NE(newer->QueryInterface(IID_QelIPGMCrvFittingToNurbsCrv, &unknown), kQelSuccess);
    EXPECT_EQ(unknown, nullptr);
    // An AddRef and Release pair reads the count from outside: answers of 2 and then 1 show that
    // it stood at 1 before the pair and stands there again after it.
    EXPECT_EQ(newer->AddRef(), 2u);
    EXPECT_EQ(newer->Release(), 1u);

    // The cast on one arm gives the conditional expression a common pointer type; the two wrappers
    // are reached through different classes. Release is virtual enough through this base for the
    // order to be chosen at run time.
    QelVyrVirtualItf* first = newerFirst ? static_cast<QelVyrVirtualItf*>(newer) : older;
    QelVyrVirtualItf* last = newerFirst ? static_cast<QelVyrVirtualItf*>(older) : newer;
    // The first Release ends its own wrapper at 0 while the operator lives on, held by the other
    // one. The second Release takes the last hold away, so the deletion counter goes from 0 to 1
    // exactly there.
    EXPECT_EQ(first->Release(), 0u);
    EXPECT_EQ(deletions, 0);
    EXPECT_EQ(last->Release(), 0u);
    EXPECT_EQ(deletions, 1);
  }
}

TEST(WrapperHead, AWrapperThatKeepsTheObjectLeavesItAlive) {
  int deletions = 0;
  // The operator is a local object, so a wrapper that deleted it would destroy it a second time at
  // the end of the scope. The counter is checked before that end, since the ordinary destruction
  // raises it to 1.
  CountedOperator object(deletions);
  auto* wrapper = new QelIPGMOperatorImpl(&object, QelVyrItfKeepObject);
  EXPECT_EQ(wrapper->Release(), 0u);
  EXPECT_EQ(deletions, 0);
}

// ---- The operator block ----

/// An operator that answers each call with its own value and notes what it was given.
class RecordingOperator : public QelGeoOperator {
 public:
  // An arbitrary value that differs from the neutral 0, so a wrapper that answered by itself could
  // not be mistaken for one that forwards.
  int Run() override { return 17; }
  const QelString* GetOperatorId() const override {
    // Static, because the method returns a pointer: the string has to outlive the call.
    static const QelString identifier("Recorded");
    return &identifier;
  }
  void EnableInterrupt(InterruptFunction function) override { interrupt = std::move(function); }
  QelSoftwareConfiguration* GetSoftwareConfiguration() const override {
    // A made-up address that serves as a mark. The test compares it and does not follow it, so no
    // configuration has to exist.
    return reinterpret_cast<QelSoftwareConfiguration*>(0x40);
  }
  QelVyrOperator* IsTopological() override { return topological; }
  void DumpObjects(QelVyrOutput& /*output*/, const char* title, int level) override {
    // Folds both arguments into one string, so one comparison covers the title and the level:
    // "title" with 5 gives "title:5".
    dumped = std::string(title) + ":" + std::to_string(level);
  }

  // Set by the test to steer IsTopological through its three cases: null, this operator itself,
  // and some other operator.
  QelVyrOperator* topological = nullptr;
  InterruptFunction interrupt;
  std::string dumped;
};

// The wrapper keeps the operator and is used through the QelIPGMOperator base, so the calls take
// the path a client holding just that interface would take. Where it can, the test sets through
// one side and reads through the other, which catches a wrapper that stores the value in itself.
TEST(OperatorBlock, ForwardsEachOperationToTheOperatorsMember) {
  RecordingOperator op;
  auto* wrapper = new QelIPGMGeoOperatorImpl(&op, QelVyrItfKeepObject);
  QelIPGMOperator& itf = *wrapper;

  EXPECT_EQ(itf.Run(), 17);
  EXPECT_EQ(itf.GetOperatorId()->str(), "Recorded");
  itf.SetOperatorId(QelString("Renamed"));
  // The qualified call skips the override above, which would answer "Recorded" whatever had been
  // set. It reads the identifier stored in the base, where SetOperatorId put it.
  EXPECT_EQ(op.QelVyrOperator::GetOperatorId()->str(), "Renamed");
  EXPECT_EQ(itf.GetSoftwareConfiguration(), reinterpret_cast<QelSoftwareConfiguration*>(0x40));
  int interrupted = 0;
  itf.EnableInterrupt([&] { ++interrupted; });
  // Calls the function that the operator received. The counter going from 0 to 1 shows that the
  // caller's own function arrived and can still be called.
  op.interrupt();
  EXPECT_EQ(interrupted, 1);
  auto* factory = reinterpret_cast<QelGeoFactory*>(0x80);
  itf.DefineFactory(factory);
  // Asked of the operator first and of the interface second: the first check shows that the value
  // got there, the second that it comes back.
  EXPECT_EQ(op.GetFactory(), factory);
  EXPECT_EQ(itf.GetFactory(), factory);
  EXPECT_EQ(itf.GetSessionIdentifier(), op.GetSessionIdentifier());
  itf.SetWarningMode(QelVyrWarningOn);
  EXPECT_EQ(itf.GetWarningMode(), QelVyrWarningOn);
  // Two numbers of different size and sign, so that swapped arguments, or a lost sign in the
  // second, would show when they are read back.
  itf.SetResultStatus(3, -4);
  short status = 0, detail = 0;
  itf.GetResultStatus(status, detail);
  EXPECT_EQ(status, 3);
  EXPECT_EQ(detail, -4);
  EXPECT_EQ(itf.GetNumberOfReplay(), 0);
  QelVyrOutput output;
  itf.DumpObjects(output, "title", 5);
  EXPECT_EQ(op.dumped, "title:5");

  // Not topological, its own topological operator, or a stranger.
  EXPECT_EQ(itf.IsTopological(), nullptr);
  op.topological = &op;
  // The operator answers with a pointer to itself, and the wrapper turns that into its own
  // interface. The expected result is thus the address of the interface, not of the operator.
  EXPECT_EQ(itf.IsTopological(), &itf);
  RecordingOperator other;
  // The operator now names an object that this wrapper does not hold. There is no interface to
  // answer with, so the result is null and the case is reported, unlike the plain null case above,
  // where the operator itself has nothing to offer.
  op.topological = &other;
  // Built right before the call it measures, so the count of 1 belongs to that call.
  QelReportCounter reports;
  EXPECT_EQ(itf.IsTopological(), nullptr);
  EXPECT_EQ(reports.GetCount(QelReportKind::kNull), 1);

  // The extension is made once, and only when asked for.
  EXPECT_EQ(itf.GetExtensible(false), nullptr);
  EXPECT_EQ(op.GetExtension(), nullptr);
  QelExtGeoOperator* extension = itf.GetExtensible(true);
  ASSERT_NE(extension, nullptr);
  // Read from the operator itself, which shows that the extension is kept there and not in the
  // wrapper. The next two calls must then find the same one, whether or not creation is asked for.
  EXPECT_EQ(op.GetExtension(), extension);
  EXPECT_EQ(itf.GetExtensible(true), extension);
  EXPECT_EQ(itf.GetExtensible(false), extension);
  // Drops the test's reference to the wrapper. The operator was given with QelVyrItfKeepObject and
  // goes at the end of the scope.
  wrapper->Release();
}

TEST(TopOperatorBlock, ForwardsToTheTopologicalOperatorAndAnswersItselfAsTopological) {
  // Built without a factory or data. The operator is not run here, so the checks cover stored
  // settings and the answers before a run, such as the null results at the end.
  QelTopOperator op(nullptr, nullptr);
  auto* wrapper = new QelIPGMTopOperatorImpl(&op, QelVyrItfKeepObject);
  QelIPGMTopOperator& itf = *wrapper;
  EXPECT_EQ(itf.IsTopological(), &itf);
  EXPECT_EQ(itf.GetTopData(), op.GetTopData());
  itf.SetFreezeMode(0);
  EXPECT_EQ(op.GetFreezeMode(), 0);
  EXPECT_EQ(itf.GetFreezeMode(), 0);
  itf.AppendWarning(QelVyrDiagnosis(QelString("GeoOpInSweepTest_ERR_1"), QelString("Catalog")));
  EXPECT_EQ(op.GetWarning().size(), 1u);
  // Compares addresses, not contents: the interface must give out the operator's own list. With a
  // copy, warnings added later would be missing from a reference that a caller already holds.
  EXPECT_EQ(&itf.GetWarning(), &op.GetWarning());
  itf.RemoveAllWarning();
  EXPECT_TRUE(op.GetWarning().empty());
  itf.EnableCellTracker(true);
  EXPECT_TRUE(itf.IsCellTrackerEnable());
  itf.SetFailsafeMode(2);
  EXPECT_EQ(op.GetFailsafeMode(), 2);
  EXPECT_TRUE(itf.GivesBodyAsResult());
  EXPECT_FALSE(itf.GivesValidJournalAsResult());
  EXPECT_EQ(itf.GetResult(), nullptr);
  EXPECT_EQ(itf.GetLiveResult(nullptr), nullptr);
  wrapper->Release();
}

// ---- Forwarding under another name ----

/// Notes the name of each member called, and answers with distinct values.
class RecordingCurveFitting : public QelCrvFittingToNurbsCrv {
 public:
  // The base gets a null factory. The members called in the test are overridden, so no fitting
  // takes place.
  RecordingCurveFitting() : QelCrvFittingToNurbsCrv(nullptr) {}

  // Mutable because const members such as GetMaxDeviation and IsExact record their calls too.
  mutable std::vector<std::string> calls;
  // One double carries the argument of whichever setter ran last. The small integers used here are
  // exact in a double, so one type is enough for all the rows.
  double lastValue = 0;

// Generates an override that records its own name through __func__, which is the bare function
// name without class or parameters, and then runs the given body. The body is variadic so that it
// may contain commas or be left out; an omitted body leaves an empty statement. The macro relies
// on a member named calls in the class.
#define QEL_RECORD(signature, ...) \
  signature override {             \
    calls.push_back(__func__);     \
    __VA_ARGS__;                   \
  }
  // The bodies store an argument or answer a fixed value, chosen so that a call gone astray shows.
  // An argument that is not a plain number is reduced to one: the limits to their high parameter,
  // a knot vector to 1, or to -1 when it is null.
  QEL_RECORD(int RunOperator(), return 0)
  QEL_RECORD(void Set3DOutput())
  QEL_RECORD(void SetAllowRational(int allowed), lastValue = allowed)
  QEL_RECORD(void SetDegree(int degree), lastValue = degree)
  QEL_RECORD(void SetLimits(const QelCrvLimits& limits), lastValue = limits.GetHigh().GetParam())
  QEL_RECORD(void DisablePeriodicity())
  QEL_RECORD(void ImposeSameParametrization())
  QEL_RECORD(void SetMaxDeviation(double deviation), lastValue = deviation)
  QEL_RECORD(void SetInternalMinLength(double length), lastValue = length)
  QEL_RECORD(void SetMaxDegree(int degree), lastValue = degree)
  QEL_RECORD(void SetMaxArcs(int count), lastValue = count)
  QEL_RECORD(void ForceFitting())
  QEL_RECORD(void ImposeKnotVector(const QelKnotVector* knots), lastValue = knots ? 1 : -1)
  QEL_RECORD(double GetMaxDeviation() const, return 0.25)
  QEL_RECORD(int IsExact() const, return 3)
  QEL_RECORD(QelCrvParam GetEquivalentParam(const QelCrvParam& param), return param)
  QEL_RECORD(QelPNurbs* GetPNurbs(), return reinterpret_cast<QelPNurbs*>(0x10))
  QEL_RECORD(QelNurbsCurve* GetNurbsCurve(), return reinterpret_cast<QelNurbsCurve*>(0x20))
  QEL_RECORD(QelFrFNurbsMultiForm* GetLimitedMultiForm(), return nullptr)
  QEL_RECORD(QelFrFNurbsMultiForm* GetMultiForm(), return nullptr)
  QEL_RECORD(void SetSideContinuity(int order), lastValue = order)
  QEL_RECORD(int CheckResult(int traceLevel), return traceLevel + 1)
  QEL_RECORD(void SetKindOfFit(int kind), lastValue = kind)
  QEL_RECORD(void SetMaxDegreeWithoutMinimization(int degree), lastValue = degree)
  QEL_RECORD(void SetInternalContinuity(int order), lastValue = order)
  QEL_RECORD(void SetToleranceIn3D())
#undef QEL_RECORD
};

// One line of a forwarding table: the call to make on the interface, the name of the member it
// must reach, and the number that member must have stored. NaN in the number means that there is
// nothing to compare.
struct ForwardRow {
  std::function<void()> call;
  const char* member;
  double value;  ///< what the member was given, where it takes one
};

// Runs the rows in order and demands that each adds exactly one name to the record and that it is
// the expected one. Both the list and the number come in by reference, because they change while
// the rows run; a copy would stay as it was at the start.
void ExpectForwards(const std::vector<ForwardRow>& rows, const std::vector<std::string>& calls,
                    const double& lastValue) {
  // The record must be fresh, so that the calls seen here come from the rows and not from the
  // construction of the wrappers.
  ASSERT_EQ(calls.size(), 0u);
  for (const ForwardRow& row : rows) {
    SCOPED_TRACE(row.member);
    const std::size_t before = calls.size();
    row.call();
    // Exactly one more: a wrapper that does not forward adds 0, one that forwards twice adds 2,
    // and both stop the table here. Stopping also protects the next line, since back() on an empty
    // list is undefined.
    ASSERT_EQ(calls.size(), before + 1);
    EXPECT_EQ(calls.back(), row.member);
    // NaN has to be asked for with isnan, because it does not compare equal to anything, itself
    // included. Without this test the rows that carry no number would fail.
    if (!std::isnan(row.value)) {
      // Exact equality is right even for values such as 0.003: the number is passed along and no
      // arithmetic is done on it.
      EXPECT_EQ(lastValue, row.value);
    }
  }
}

TEST(CurveFittingWrappers, EachOperationReachesItsMember) {
  const double none = std::nan("");
  RecordingCurveFitting fitting;
  // Both wrappers keep the same local object, so either interface writes into one record and
  // neither deletes it.
  auto* newer = new QelIPGMCrvFittingToNurbsCrvImpl(&fitting, QelVyrItfKeepObject);
  auto* older = new QelIVyrCrvFittingToNurbsCrvImpl(&fitting, QelVyrItfKeepObject);
  QelCrvLimits limits;
  // The high parameter is the part of the limits that the recording object stores, so the row for
  // SetLimits expects 7.5.
  limits.SetHigh(QelCrvParam(7.5));
  QelKnotVector* const noKnots = nullptr;
  // Several operations have another name on the interface than on the operator, and the middle
  // column holds the operator's one: ForbidPeriodicity must reach DisablePeriodicity, SetTolerance
  // must reach SetMaxDeviation, and DoNotMinimizeNumberOfArcs(8) must reach
  // SetMaxDegreeWithoutMinimization with 8. The null knot vector is expected as -1. The rows of
  // the older interface at the end cover three such renamed operations and one of the same name.
  ExpectForwards(
      {
          {[&] { EXPECT_EQ(newer->Run(), 0); }, "RunOperator", none},
          {[&] { newer->Set3DOutput(); }, "Set3DOutput", none},
          {[&] { newer->SetAllowRational(1); }, "SetAllowRational", 1},
          {[&] { newer->SetDegree(7); }, "SetDegree", 7},
          {[&] { newer->SetLimits(limits); }, "SetLimits", 7.5},
          {[&] { newer->ForbidPeriodicity(); }, "DisablePeriodicity", none},
          {[&] { newer->ImposeSameParametrization(); }, "ImposeSameParametrization", none},
          {[&] { newer->SetTolerance(0.003); }, "SetMaxDeviation", 0.003},
          {[&] { newer->SetInternalMinLength(0.02); }, "SetInternalMinLength", 0.02},
          {[&] { newer->SetMaxDegree(9); }, "SetMaxDegree", 9},
          {[&] { newer->SetMaxArcs(31); }, "SetMaxArcs", 31},
          {[&] { newer->ForceFitting(); }, "ForceFitting", none},
          {[&] { newer->SetImposedKnotVector(noKnots); }, "ImposeKnotVector", -1},
          {[&] { EXPECT_EQ(newer->GetMaxDeviation(), 0.25); }, "GetMaxDeviation", none},
          {[&] { EXPECT_EQ(newer->IsExactTransformation(), 3); }, "IsExact", none},
          {[&] { EXPECT_EQ(newer->GetEquivalentParam(QelCrvParam(2.5)).GetParam(), 2.5); },
           "GetEquivalentParam", none},
          {[&] { EXPECT_EQ(newer->GetPNurbs(), reinterpret_cast<QelPNurbs*>(0x10)); }, "GetPNurbs",
           none},
          {[&] { EXPECT_EQ(newer->GetNurbsCurve(), reinterpret_cast<QelNurbsCurve*>(0x20)); },
           "GetNurbsCurve", none},
          {[&] { newer->GetLimitedMultiForm(); }, "GetLimitedMultiForm", none},
          {[&] { newer->GetMultiForm(); }, "GetMultiForm", none},
          {[&] { newer->SetSideContinuity(2); }, "SetSideContinuity", 2},
          {[&] { EXPECT_EQ(newer->CheckResult(4), 5); }, "CheckResult", none},
          {[&] { newer->SetKindOfFit(6); }, "SetKindOfFit", 6},
          {[&] { newer->DoNotMinimizeNumberOfArcs(8); }, "SetMaxDegreeWithoutMinimization", 8},
          {[&] { newer->SetInternalContinuity(-1); }, "SetInternalContinuity", -1},
          {[&] { newer->SetToleranceIn3D(); }, "SetToleranceIn3D", none},
          {[&] { older->ForbidPeriodicity(); }, "DisablePeriodicity", none},
          {[&] { older->SetImposedKnotVector(noKnots); }, "ImposeKnotVector", -1},
          {[&] { EXPECT_EQ(older->IsExactTransformation(), 3); }, "IsExact", none},
          {[&] { older->SetMaxArcs(12); }, "SetMaxArcs", 12},
      },
      fitting.calls, fitting.lastValue);
  newer->Release();
  older->Release();
}

/// Notes the name of each member called.
class RecordingSurfaceFitting : public QelSurFittingToNurbsSur {
 public:
  RecordingSurfaceFitting() : QelSurFittingToNurbsSur(nullptr) {}

  // Mutable as in the curve fitting, though the macro below would also serve members that are not
  // const.
  mutable std::vector<std::string> calls;
  double lastValue = 0;

// The same recorder as for the curve fitting. It can be defined again because the earlier one was
// undefined at the end of its class; redefining a live macro with a different body would be an
// error.
#define QEL_RECORD(signature, ...) \
  signature override {             \
    calls.push_back(__func__);     \
    __VA_ARGS__;                   \
  }
  // SetLimitsToFit and SetLimits have the same signature and store the same number, so just the
  // recorded name tells which one was reached. SetSideContinuity packs its two orders as 10 * u +
  // v, so a swap of the arguments changes the number.
  QEL_RECORD(void SetAllowRational(bool allowed), lastValue = allowed)
  QEL_RECORD(void ImposeSameParametrization())
  QEL_RECORD(void ForbidPeriodicity())
  QEL_RECORD(void SetLimitsToFit(const QelSurLimits* limits), lastValue = limits ? 1 : -1)
  QEL_RECORD(void SetLimits(const QelSurLimits* limits), lastValue = limits ? 1 : -1)
  QEL_RECORD(void SetMaxDeviation(double deviation), lastValue = deviation)
  QEL_RECORD(void SetInternalMinLength(double length), lastValue = length)
  QEL_RECORD(void ForceFitting())
  QEL_RECORD(void SetMaxDegreeU(int degree), lastValue = degree)
  QEL_RECORD(void SetMaxArcsU(int arcs), lastValue = arcs)
  QEL_RECORD(void SetMaxDegreeV(int degree), lastValue = degree)
  QEL_RECORD(void SetMaxArcsV(int arcs), lastValue = arcs)
  QEL_RECORD(double GetMaxDeviation(), return 0.5)
  QEL_RECORD(int IsExactTransformation(), return 1)
  QEL_RECORD(void GetResultParam(QelSurParam& /*onResult*/, const QelSurParam& /*onInput*/))
  QEL_RECORD(QelNurbsSurface* GetNurbsSurface(), return nullptr)
  QEL_RECORD(QelFrFNurbsBipar* GetNurbsBipar(), return nullptr)
  QEL_RECORD(void ImposeDegree(int degree), lastValue = degree)
  QEL_RECORD(void SetInternalContinuity(int order), lastValue = order)
  QEL_RECORD(void SetKindOfFit(int kind), lastValue = kind)
  QEL_RECORD(int CheckResult(int traceLevel), return traceLevel)
  QEL_RECORD(int GetDiagnosis(), return 12)
  QEL_RECORD(void AllowPartialDesextrapolation())
  QEL_RECORD(void SetSideContinuity(int u, int v), lastValue = 10 * u + v)
  QEL_RECORD(void SetTrimToLimits(bool trim), lastValue = trim)
  QEL_RECORD(void SetMaxUsefulDeviation(double deviation), lastValue = deviation)
  QEL_RECORD(void SetOriginalLimitsMode())
  QEL_RECORD(int RunOperator(), return 0)
#undef QEL_RECORD
};

TEST(SurfaceFittingWrappers, EachOperationReachesItsMember) {
  const double none = std::nan("");
  RecordingSurfaceFitting fitting;
  auto* newer = new QelIPGMSurFittingToNurbsSurImpl(&fitting, QelVyrItfKeepObject);
  auto* older = new QelIVyrSurFittingToNurbsSurImpl(&fitting, QelVyrItfKeepObject);
  const QelSurLimits limits;
  QelSurParam onResult;
  // On this operator the renamed operations lead elsewhere than in the curve fitting: SetLimits
  // must reach SetLimitsToFit, and DoNotMinimizeNumberOfArcs must reach ImposeDegree.
  // SetSideContinuities(2, 1) must arrive as 10 * 2 + 1 = 21, while the older interface is given
  // (1, 2) and must arrive as 12; exchanged arguments would turn one into the other.
  ExpectForwards(
      {
          {[&] { newer->Run(); }, "RunOperator", none},
          {[&] { newer->SetAllowRational(true); }, "SetAllowRational", 1},
          {[&] { newer->ImposeSameParametrization(); }, "ImposeSameParametrization", none},
          {[&] { newer->ForbidPeriodicity(); }, "ForbidPeriodicity", none},
          {[&] { newer->SetLimits(&limits); }, "SetLimitsToFit", 1},
          {[&] { newer->SetTolerance(0.004); }, "SetMaxDeviation", 0.004},
          {[&] { newer->SetInternalMinLength(0.03); }, "SetInternalMinLength", 0.03},
          {[&] { newer->ForceFitting(); }, "ForceFitting", none},
          {[&] { newer->SetMaxDegreeU(6); }, "SetMaxDegreeU", 6},
          {[&] { newer->SetMaxArcsU(11); }, "SetMaxArcsU", 11},
          {[&] { newer->SetMaxDegreeV(4); }, "SetMaxDegreeV", 4},
          {[&] { newer->SetMaxArcsV(13); }, "SetMaxArcsV", 13},
          {[&] { EXPECT_EQ(newer->GetMaxDeviation(), 0.5); }, "GetMaxDeviation", none},
          {[&] { EXPECT_EQ(newer->IsExactTransformation(), 1); }, "IsExactTransformation", none},
          {[&] { newer->GetResultParam(onResult, onResult); }, "GetResultParam", none},
          {[&] { newer->GetNurbsSurface(); }, "GetNurbsSurface", none},
          {[&] { newer->GetNurbsBipar(); }, "GetNurbsBipar", none},
          {[&] { newer->DoNotMinimizeNumberOfArcs(7); }, "ImposeDegree", 7},
          {[&] { newer->SetInternalContinuity(1); }, "SetInternalContinuity", 1},
          {[&] { newer->SetKindOfFit(5); }, "SetKindOfFit", 5},
          {[&] { EXPECT_EQ(newer->CheckResult(2), 2); }, "CheckResult", none},
          {[&] { EXPECT_EQ(newer->GetDiagnosis(), 12); }, "GetDiagnosis", none},
          {[&] { newer->AllowPartialDesextrapolation(); }, "AllowPartialDesextrapolation", none},
          {[&] { newer->SetSideContinuities(2, 1); }, "SetSideContinuity", 21},
          {[&] { newer->SetTrimToLimits(true); }, "SetTrimToLimits", 1},
          {[&] { newer->SetMaxUsefulDeviation(0.125); }, "SetMaxUsefulDeviation", 0.125},
          {[&] { newer->SetOriginalLimitsMode(); }, "SetOriginalLimitsMode", none},
          {[&] { older->SetSideContinuities(1, 2); }, "SetSideContinuity", 12},
          {[&] { EXPECT_EQ(older->GetDiagnosis(), 12); }, "GetDiagnosis", none},
          {[&] { older->SetMaxArcsV(3); }, "SetMaxArcsV", 3},
      },
      fitting.calls, fitting.lastValue);
  newer->Release();
  older->Release();
}

// ---- The plain forwarding lists ----

/// What the recording objects below were asked, by name, and the last number they were given.
struct CallRecord {
  // Several recording objects can share one record, which lets a single table cover them all.
  // Names such as Run then occur for more than one object, and distinct answers help to tell them
  // apart: 0.125 is the deviation of the curve degree, 0.375 that of the surface degree.
  std::vector<std::string> calls;
  double lastValue = 0;
};

// This form writes through a member named record, which each class using it must have. It stays
// defined for all the recording classes of this section and is undefined after the last.
#define QEL_RECORD(signature, ...)    \
  signature override {                \
    record.calls.push_back(__func__); \
    __VA_ARGS__;                      \
  }

class RecordingCurveDegree : public QelCrvDegreeModification {
 public:
  explicit RecordingCurveDegree(CallRecord& r) : record(r) {}
  // A reference, so const members can record without a mutable field: constness of the object does
  // not extend to what a reference member refers to. The record must be declared before the
  // object.
  CallRecord& record;
  QEL_RECORD(void Run())
  QEL_RECORD(void SetDegree(const int& degree), record.lastValue = degree)
  QEL_RECORD(double GetMaxDeviation() const, return 0.125)
  QEL_RECORD(int GetDegree() const, return 6)
  QEL_RECORD(void SetMaxDeviation(double deviation), record.lastValue = deviation)
  QEL_RECORD(void SetContinuity(int start, int end), record.lastValue = 10 * start + end)
};

// The four degree options are packed into one number by place, 1000, 100, 10 and 1. The arguments
// 1, 2, 3, 4 give 1234, and exchanging two of them gives a different number, provided that they
// are distinct single digits.
class RecordingSurfaceDegree : public QelSurDegreeModification {
 public:
  explicit RecordingSurfaceDegree(CallRecord& r) : record(r) {}
  CallRecord& record;
  QEL_RECORD(void Run())
  QEL_RECORD(void SetDegreeU(const int& degree), record.lastValue = degree)
  QEL_RECORD(void SetDegreeV(const int& degree), record.lastValue = degree)
  QEL_RECORD(double GetMaxDeviation(), return 0.375)
  QEL_RECORD(int GetDegreeU(), return 4)
  QEL_RECORD(int GetDegreeV(), return 7)
  QEL_RECORD(void SetMaxDeviation(double deviation), record.lastValue = deviation)
  QEL_RECORD(void SetDegreeOptions(int lowU, int highU, int lowV, int highV),
             record.lastValue = 1000 * lowU + 100 * highU + 10 * lowV + highV)
};

class RecordingCurveInterprox : public QelInterproxCrv {
 public:
  explicit RecordingCurveInterprox(CallRecord& r) : record(r) {}
  CallRecord& record;
  QEL_RECORD(void Run())
  QEL_RECORD(void SetTension(double tension), record.lastValue = tension)
  QEL_RECORD(void SetSmoothness(double smoothness), record.lastValue = smoothness)
  QEL_RECORD(void SetTolApprox(double tolerance), record.lastValue = tolerance)
};

// SetImpositions stores the first element of the array it is given, so the caller must pass at
// least one.
class RecordingSurfaceInterprox : public QelInterproxSur {
 public:
  explicit RecordingSurfaceInterprox(CallRecord& r) : record(r) {}
  CallRecord& record;
  QEL_RECORD(void Run())
  QEL_RECORD(void SetTension(double tension), record.lastValue = tension)
  QEL_RECORD(void SetSmoothness(double smoothness), record.lastValue = smoothness)
  QEL_RECORD(void SetTolerance(double tolerance), record.lastValue = tolerance)
  QEL_RECORD(void SetImpositions(const int* impositions), record.lastValue = impositions[0])
};

// Of the arguments that are pointers, just the parameters are read, and of those the first value.
// The sets of points may therefore be null in the rows. The two curve results are made-up
// addresses that differ, so answering one for the other would show.
class RecordingLiss : public QelLiss {
 public:
  explicit RecordingLiss(CallRecord& r) : record(r) {}
  CallRecord& record;
  QEL_RECORD(void Run())
  QEL_RECORD(void SetKnotsAtVertices())
  QEL_RECORD(void SetImposedVertices(const int& count, const int* /*ranks*/, const int* /*c*/),
             record.lastValue = count)
  QEL_RECORD(void SetDegree(const int& degree), record.lastValue = degree)
  QEL_RECORD(void SetParameters(const double* params), record.lastValue = params[0])
  QEL_RECORD(void AddSetOfPoints(QelMathSetOfPointsND* /*set*/, const int& role),
             record.lastValue = role)
  QEL_RECORD(void SetSetOfPoints(QelMathSetOfPointsND* /*set*/))
  QEL_RECORD(void UseTangentNorms())
  QEL_RECORD(void SetMaxNumberOfArcs(int count), record.lastValue = count)
  QEL_RECORD(QelNurbsCurve* GetNurbsCurve(), return reinterpret_cast<QelNurbsCurve*>(0x30))
  QEL_RECORD(QelPNurbs* GetPNurbs(), return reinterpret_cast<QelPNurbs*>(0x40))
  QEL_RECORD(QelFrFNurbsMultiForm* GetMultiForm(), return nullptr)
  QEL_RECORD(QelFrFNurbsMultiForm* GetInterpolationMultiForm(), return nullptr)
  QEL_RECORD(double GetMaxDeviation(), return 0.0625)
  QEL_RECORD(const double* GetParameters(), return nullptr)
  QEL_RECORD(void SetSmoothingWeight(double weight), record.lastValue = weight)
};

// The two deviations are returned through a reference and differ, 0.5 for the whole and 0.25 for
// the first pass, because the two members have the same signature and could be exchanged without
// an error from the compiler.
class RecordingConcatenation : public QelConcatenationCurve {
 public:
  explicit RecordingConcatenation(CallRecord& r) : QelConcatenationCurve(nullptr), record(r) {}
  CallRecord& record;
  QEL_RECORD(int RunOperator(), return 0)
  QEL_RECORD(void SetTolerance(double tolerance), record.lastValue = tolerance)
  QEL_RECORD(int SetSurface(QelSurface* /*surface*/), return 9)
  QEL_RECORD(void GetResult(QelListPtrQelCurve& /*c*/, QelListPtrQelCrvLimits& /*l*/,
                            QelRawCollint& /*o*/, QelRawCollint& /*m*/, QelRawCollint& /*i*/))
  QEL_RECORD(void GetMaxDeviation(double& deviation) const, deviation = 0.5)
  QEL_RECORD(void SetGapMode(int mode), record.lastValue = mode)
  QEL_RECORD(void GetFirstPassDeviation(double& deviation) const, deviation = 0.25)
};
#undef QEL_RECORD

// The older and newer interfaces of the small operators reach the members of their names, with
// the arguments given and the results answered.
TEST(PlainWrappers, EachDegreeModificationReachesItsMember) {
  const double none = std::nan("");
  CallRecord record;
  RecordingCurveDegree curveDegree(record);
  RecordingSurfaceDegree surfaceDegree(record);
  const auto keep = QelVyrItfKeepObject;
  // These wrappers are local objects, so they end with the scope and not through Release. They are
  // declared after the objects they hold and are thus destroyed before them.
  QelIVyrCrvDegreeModificationImpl oldCurveDegree(&curveDegree, keep);
  QelIPGMCrvDegreeModificationImpl newCurveDegree(&curveDegree, keep);
  QelIVyrSurDegreeModificationImpl oldSurfaceDegree(&surfaceDegree, keep);
  QelIPGMSurDegreeModificationImpl newSurfaceDegree(&surfaceDegree, keep);
  // Older and newer interfaces are given different numbers for the same operation, 5 and 4 for the
  // curve degree for example. The record keeps the last number, so a second call that did not
  // arrive could not pass on the value left by the first.
  ExpectForwards(
      {
          {[&] { oldCurveDegree.Run(); }, "Run", none},
          {[&] { oldCurveDegree.SetDegree(5); }, "SetDegree", 5},
          {[&] { EXPECT_EQ(oldCurveDegree.GetMaxDeviation(), 0.125); }, "GetMaxDeviation", none},
          {[&] { newCurveDegree.Run(); }, "Run", none},
          {[&] { newCurveDegree.SetDegree(4); }, "SetDegree", 4},
          {[&] { EXPECT_EQ(newCurveDegree.GetMaxDeviation(), 0.125); }, "GetMaxDeviation", none},
          {[&] { EXPECT_EQ(newCurveDegree.GetDegree(), 6); }, "GetDegree", none},
          {[&] { newCurveDegree.SetMaxDeviation(0.02); }, "SetMaxDeviation", 0.02},
          {[&] { newCurveDegree.SetContinuity(2, 1); }, "SetContinuity", 21},
          {[&] { oldSurfaceDegree.Run(); }, "Run", none},
          {[&] { oldSurfaceDegree.SetDegreeU(3); }, "SetDegreeU", 3},
          {[&] { oldSurfaceDegree.SetDegreeV(8); }, "SetDegreeV", 8},
          {[&] { EXPECT_EQ(oldSurfaceDegree.GetMaxDeviation(), 0.375); }, "GetMaxDeviation", none},
          {[&] { newSurfaceDegree.Run(); }, "Run", none},
          {[&] { newSurfaceDegree.SetDegreeU(2); }, "SetDegreeU", 2},
          {[&] { newSurfaceDegree.SetDegreeV(9); }, "SetDegreeV", 9},
          {[&] { EXPECT_EQ(newSurfaceDegree.GetMaxDeviation(), 0.375); }, "GetMaxDeviation", none},
          {[&] { EXPECT_EQ(newSurfaceDegree.GetDegreeU(), 4); }, "GetDegreeU", none},
          {[&] { EXPECT_EQ(newSurfaceDegree.GetDegreeV(), 7); }, "GetDegreeV", none},
          {[&] { newSurfaceDegree.SetMaxDeviation(0.03); }, "SetMaxDeviation", 0.03},
          {[&] { newSurfaceDegree.SetDegreeOptions(1, 2, 3, 4); }, "SetDegreeOptions", 1234},
      },
      record.calls, record.lastValue);
}

// The same for the interprox of curves and of surfaces.
TEST(PlainWrappers, EachInterproxReachesItsMember) {
  const double none = std::nan("");
  CallRecord record;
  RecordingCurveInterprox curveInterprox(record);
  RecordingSurfaceInterprox surfaceInterprox(record);
  const auto keep = QelVyrItfKeepObject;
  QelIVyrInterproxCrvImpl oldCurveInterprox(&curveInterprox, keep);
  QelIPGMInterproxCrvImpl newCurveInterprox(&curveInterprox, keep);
  QelIVyrInterproxSurImpl oldSurfaceInterprox(&surfaceInterprox, keep);
  QelIPGMInterproxSurImpl newSurfaceInterprox(&surfaceInterprox, keep);
  // One element is enough, as the recording object reads just the first. The value 3 is what both
  // rows for SetImpositions expect.
  const int impositions[1] = {3};
  // The numbers differ from row to row wherever a tension, a smoothness or a tolerance is set, so
  // a wrapper that sent a value to the neighbouring setter would fail on the name, and one that
  // sent a stale value would fail on the number.
  ExpectForwards(
      {
          {[&] { oldCurveInterprox.Run(); }, "Run", none},
          {[&] { oldCurveInterprox.SetTension(0.1); }, "SetTension", 0.1},
          {[&] { oldCurveInterprox.SetSmoothness(0.2); }, "SetSmoothness", 0.2},
          {[&] { newCurveInterprox.Run(); }, "Run", none},
          {[&] { newCurveInterprox.SetTension(0.3); }, "SetTension", 0.3},
          {[&] { newCurveInterprox.SetSmoothness(0.4); }, "SetSmoothness", 0.4},
          {[&] { newCurveInterprox.SetTolApprox(0.5); }, "SetTolApprox", 0.5},
          {[&] { oldSurfaceInterprox.Run(); }, "Run", none},
          {[&] { oldSurfaceInterprox.SetTension(0.6); }, "SetTension", 0.6},
          {[&] { oldSurfaceInterprox.SetSmoothness(0.7); }, "SetSmoothness", 0.7},
          {[&] { oldSurfaceInterprox.SetImpositions(impositions); }, "SetImpositions", 3},
          {[&] { newSurfaceInterprox.Run(); }, "Run", none},
          {[&] { newSurfaceInterprox.SetTension(0.8); }, "SetTension", 0.8},
          {[&] { newSurfaceInterprox.SetSmoothness(0.9); }, "SetSmoothness", 0.9},
          {[&] { newSurfaceInterprox.SetTolerance(0.05); }, "SetTolerance", 0.05},
          {[&] { newSurfaceInterprox.SetImpositions(impositions); }, "SetImpositions", 3},
      },
      record.calls, record.lastValue);
}

// The same for the smoothing of points and the concatenation.
TEST(PlainWrappers, TheLissAndTheConcatenationReachTheirMembers) {
  const double none = std::nan("");
  CallRecord record;
  RecordingLiss liss(record);
  RecordingConcatenation concatenation(record);
  const auto keep = QelVyrItfKeepObject;
  QelIVyrLissImpl oldLiss(&liss, keep);
  QelIPGMLissImpl newLiss(&liss, keep);
  QelIPGMConcatenationCurveImpl newConcatenation(&concatenation, keep);
  // Passed for both arrays of SetImposedVertices, which the recording object ignores; it stores
  // the count, 1.
  const int ranks[1] = {0};
  const double params[1] = {0.75};
  QelListPtrQelCurve curves;
  QelListPtrQelCrvLimits limits;
  QelRawCollint ints;
  // Receives the two deviations of the concatenation. It starts at 0, which is neither of the
  // expected answers.
  double deviation = 0;
  ExpectForwards(
      {
          {[&] { oldLiss.Run(); }, "Run", none},
          {[&] { oldLiss.SetKnotsAtVertices(); }, "SetKnotsAtVertices", none},
          {[&] { oldLiss.SetImposedVertices(1, ranks, ranks); }, "SetImposedVertices", 1},
          {[&] { oldLiss.SetDegree(5); }, "SetDegree", 5},
          {[&] { oldLiss.SetParameters(params); }, "SetParameters", 0.75},
          {[&] { oldLiss.SetSetOfPoints(nullptr); }, "SetSetOfPoints", none},
          {[&] { oldLiss.SetMaxNumberOfArcs(11); }, "SetMaxNumberOfArcs", 11},
          {[&] { EXPECT_EQ(oldLiss.GetNurbsCurve(), reinterpret_cast<QelNurbsCurve*>(0x30)); },
           "GetNurbsCurve", none},
          {[&] { EXPECT_EQ(oldLiss.GetPNurbs(), reinterpret_cast<QelPNurbs*>(0x40)); }, "GetPNurbs",
           none},
          {[&] { EXPECT_EQ(oldLiss.GetMaxDeviation(), 0.0625); }, "GetMaxDeviation", none},
          {[&] { oldLiss.GetParameters(); }, "GetParameters", none},
          {[&] { newLiss.Run(); }, "Run", none},
          {[&] { newLiss.SetKnotsAtVertices(); }, "SetKnotsAtVertices", none},
          {[&] { newLiss.SetImposedVertices(1, ranks, ranks); }, "SetImposedVertices", 1},
          {[&] { newLiss.SetDegree(3); }, "SetDegree", 3},
          {[&] { newLiss.SetParameters(params); }, "SetParameters", 0.75},
          {[&] { newLiss.AddSetOfPoints(nullptr, 2); }, "AddSetOfPoints", 2},
          {[&] { newLiss.SetSetOfPoints(nullptr); }, "SetSetOfPoints", none},
          {[&] { newLiss.UseTangentNorms(); }, "UseTangentNorms", none},
          {[&] { newLiss.SetMaxNumberOfArcs(13); }, "SetMaxNumberOfArcs", 13},
          {[&] { newLiss.GetNurbsCurve(); }, "GetNurbsCurve", none},
          {[&] { newLiss.GetPNurbs(); }, "GetPNurbs", none},
          {[&] { newLiss.GetMultiForm(); }, "GetMultiForm", none},
          {[&] { newLiss.GetInterpolationMultiForm(); }, "GetInterpolationMultiForm", none},
          {[&] { EXPECT_EQ(newLiss.GetMaxDeviation(), 0.0625); }, "GetMaxDeviation", none},
          {[&] { newLiss.GetParameters(); }, "GetParameters", none},
          {[&] { newLiss.SetSmoothingWeight(0.35); }, "SetSmoothingWeight", 0.35},
          {[&] { EXPECT_EQ(newConcatenation.Run(), 0); }, "RunOperator", none},
          {[&] { newConcatenation.SetTolerance(0.004); }, "SetTolerance", 0.004},
          {[&] { EXPECT_EQ(newConcatenation.SetSurface(nullptr), 9); }, "SetSurface", none},
          {[&] { newConcatenation.GetResult(curves, limits, ints, ints, ints); }, "GetResult",
           none},
          {[&] {
             // The answer comes through the argument, so it has to be checked after the call and
             // inside the row. The variable must have gone from 0 to 0.5.
             newConcatenation.GetMaxDeviation(deviation);
             EXPECT_EQ(deviation, 0.5);
           },
           "GetMaxDeviation", none},
          {[&] { newConcatenation.SetGapMode(2); }, "SetGapMode", 2},
          {[&] {
             // The variable still holds 0.5 from the earlier row, so reading 0.25 proves that this
             // call wrote it too.
             newConcatenation.GetFirstPassDeviation(deviation);
             EXPECT_EQ(deviation, 0.25);
           },
           "GetFirstPassDeviation", none},
      },
      record.calls, record.lastValue);
}

/// Records every own operation of the scan smoothing.
class RecordingScanSmoothing : public QelFrFSmoothingOper {
 public:
  // Built on a null factory; RunOperator is overridden and answers 23 without smoothing anything.
  explicit RecordingScanSmoothing(CallRecord& r) : QelFrFSmoothingOper(nullptr), record(r) {}
  CallRecord& record;
// Defined anew with the same body as for the plain lists, since it was undefined after them.
#define QEL_RECORD(signature, ...)    \
  signature override {                \
    record.calls.push_back(__func__); \
    __VA_ARGS__;                      \
  }
  // Members with several arguments fold some of them into the one number. SetTopConstraint adds
  // the first and the last, so index 3 and curvature 0.5 give 3.5; SetConstraint(5, 1) gives 51
  // and SetMaxNumberOfArcs(7, 2) gives 72. The two GetResult overloads record the same name, and
  // the answer of 4 marks the one that fills an array. GetDeviation divides by 8, so that 3 gives
  // 0.375, which a double holds exactly.
  QEL_RECORD(int RunOperator(), return 23)
  QEL_RECORD(void SetTopConstraint(int index, int /*c*/, QelMathVector* /*t*/, double /*n*/,
                                   QelMathVector* /*k*/, double curvature),
             record.lastValue = index + curvature)
  QEL_RECORD(void ResetTopConstraint(int index), record.lastValue = index)
  QEL_RECORD(void SetConstraint(int index, int continuity, QelMathVector* /*t*/, double /*n*/),
             record.lastValue = 10 * index + continuity)
  QEL_RECORD(void ResetConstraint(int index), record.lastValue = index)
  QEL_RECORD(void SetParamType(QelFrFSmoothingParamType type), record.lastValue = type)
  QEL_RECORD(void SetDegree(int degree), record.lastValue = degree)
  QEL_RECORD(void SetMaxDegree(int degree), record.lastValue = degree)
  QEL_RECORD(void SetParametrization(int count, double* /*parameters*/), record.lastValue = count)
  QEL_RECORD(void ImposedCuttingPoints(QelRawCollint& /*i*/, unsigned char interpolate),
             record.lastValue = interpolate)
  QEL_RECORD(void SetMaxNumberOfArcs(int maxArcs, int continuity),
             record.lastValue = 10 * maxArcs + continuity)
  QEL_RECORD(void CuttingUntilReachTolerance(unsigned char cutting), record.lastValue = cutting)
  QEL_RECORD(void SetCuttingByCurvatureAnalysis(double ratio, double /*l*/,
                                                QelFrFInflexionTreatment /*t*/,
                                                unsigned char /*i*/),
             record.lastValue = ratio)
  QEL_RECORD(void SetCuttingDefault(QelFrFCuttingOption option), record.lastValue = option)
  QEL_RECORD(void SetTolerance(double tolerance, QelFrFTestOfConvergence /*test*/),
             record.lastValue = tolerance)
  QEL_RECORD(void SetSlideIterations(int count), record.lastValue = count)
  QEL_RECORD(void GetResult(QelListPtrQelCurve& /*curves*/))
  QEL_RECORD(int GetResult(QelCurve**& curves), curves = nullptr; return 4)
  QEL_RECORD(int GetIndexMaxDeviation(double& deviation), deviation = 0.5; return 7)
  QEL_RECORD(double GetDeviation(int index), return index / 8.0)
  QEL_RECORD(double GetAverageDeviation(), return 0.125)
  QEL_RECORD(void GetTangentVect(int index, QelMathVector& /*t*/), record.lastValue = index)
  QEL_RECORD(void GetCurvatureVect(int index, double& /*c*/, QelMathVector& /*n*/),
             record.lastValue = index)
  QEL_RECORD(void GetParametrization(int& count, double*& parameters), count = 0;
             parameters = nullptr)
  QEL_RECORD(void GetGeometricCuttingpoints(QelRawCollint& /*indices*/))
  QEL_RECORD(void GetParametricCuttingpoints(QelRawCollint& /*indices*/))
#undef QEL_RECORD
};

/// The rows of the own operations, which both generations of the interface share.
template <class Interface>
std::vector<ForwardRow> ScanSmoothingRows(Interface& itf) {
  const double none = std::nan("");
  // The arguments are static because the rows are returned and run after this function has ended.
  // Its ordinary locals would be gone by then, and the lambdas capture by reference. The interface
  // itself belongs to the caller, who must keep it alive until the rows have run; the NaN is
  // copied into the rows.
  static QelRawCollint indices;
  static QelListPtrQelCurve curves;
  static QelMathVector vector;
  static double number = 0;
  static int count = 0;
  static double* parameters = nullptr;
  static QelCurve** array = nullptr;
  // The same text is compiled for both interfaces, so they must offer the same operations under
  // the same names. The two GetResult rows differ just in the type of the argument, which selects
  // the overload.
  return {
      {[&] { EXPECT_EQ(itf.Run(), 23); }, "RunOperator", none},
      {[&] { itf.SetTopConstraint(3, 2, nullptr, 1, nullptr, 0.5); }, "SetTopConstraint", 3.5},
      {[&] { itf.ResetTopConstraint(4); }, "ResetTopConstraint", 4},
      {[&] { itf.SetConstraint(5, 1, nullptr, 1); }, "SetConstraint", 51},
      {[&] { itf.ResetConstraint(6); }, "ResetConstraint", 6},
      {[&] { itf.SetParamType(QelFrFParamChord); }, "SetParamType", QelFrFParamChord},
      {[&] { itf.SetDegree(5); }, "SetDegree", 5},
      {[&] { itf.SetMaxDegree(9); }, "SetMaxDegree", 9},
      {[&] { itf.SetParametrization(12, nullptr); }, "SetParametrization", 12},
      {[&] { itf.ImposedCuttingPoints(indices, 1); }, "ImposedCuttingPoints", 1},
      {[&] { itf.SetMaxNumberOfArcs(7, 2); }, "SetMaxNumberOfArcs", 72},
      {[&] { itf.CuttingUntilReachTolerance(1); }, "CuttingUntilReachTolerance", 1},
      {[&] { itf.SetCuttingByCurvatureAnalysis(5.5, 0.5, QelFrFInflexionAsCuts, 0); },
       "SetCuttingByCurvatureAnalysis", 5.5},
      {[&] { itf.SetCuttingDefault(QelFrFCuttingByCurvature); }, "SetCuttingDefault",
       QelFrFCuttingByCurvature},
      {[&] { itf.SetTolerance(0.002, QelFrFTestMaxDeviation); }, "SetTolerance", 0.002},
      {[&] { itf.SetSlideIterations(14); }, "SetSlideIterations", 14},
      {[&] { itf.GetResult(curves); }, "GetResult", none},
      {[&] { EXPECT_EQ(itf.GetResult(array), 4); }, "GetResult", none},
      {[&] { EXPECT_EQ(itf.GetIndexMaxDeviation(number), 7); }, "GetIndexMaxDeviation", none},
      {[&] { EXPECT_EQ(itf.GetDeviation(3), 0.375); }, "GetDeviation", none},
      {[&] { EXPECT_EQ(itf.GetAverageDeviation(), 0.125); }, "GetAverageDeviation", none},
      {[&] { itf.GetTangentVect(8, vector); }, "GetTangentVect", 8},
      {[&] { itf.GetCurvatureVect(9, number, vector); }, "GetCurvatureVect", 9},
      {[&] { itf.GetParametrization(count, parameters); }, "GetParametrization", none},
      {[&] { itf.GetGeometricCuttingpoints(indices); }, "GetGeometricCuttingpoints", none},
      {[&] { itf.GetParametricCuttingpoints(indices); }, "GetParametricCuttingpoints", none},
  };
}

// Both generations of the scan smoothing reach the 25 own operations, after their heads.
TEST(ScanSmoothingWrappers, EachOperationReachesItsMember) {
  CallRecord record;
  RecordingScanSmoothing smoothing(record);
  auto* older = new QelIVyrFrFSmoothingOperImpl(&smoothing, QelVyrItfKeepObject);
  auto* newer = new QelIPGMFrFSmoothingOperImpl(&smoothing, QelVyrItfKeepObject);
  // The interface is named explicitly, so that the rows call through it and not through the
  // implementing class that the pointer has.
  std::vector<ForwardRow> rows = ScanSmoothingRows<QelIVyrFrFSmoothingOper>(*older);
  // Appends the newer rows to the older ones, since ExpectForwards wants an empty record and can
  // therefore run just once on it.
  for (ForwardRow& row : ScanSmoothingRows<QelIPGMFrFSmoothingOper>(*newer)) rows.push_back(row);
  ExpectForwards(rows, record.calls, record.lastValue);
  // Set through one wrapper and read through the other: the identifier is kept by the smoothing
  // operator they share.
  older->SetOperatorId(QelString("Older"));
  EXPECT_EQ(newer->GetOperatorId()->str(), "Older");
  older->Release();
  newer->Release();
}

// ---- The coupling and the moving frame ----

#define QEL_RECORD(signature, ...)    \
  signature override {                \
    record.calls.push_back(__func__); \
    __VA_ARGS__;                      \
  }

/// Records the operations whose signatures a neighbour shares, where a swap would compile.
class RecordingCoupling : public sweep_doubles::NullCoupling {
 public:
  // The operations that are not recorded here come from the base, which makes the class complete
  // enough to be constructed.
  explicit RecordingCoupling(CallRecord& r) : record(r) {}
  CallRecord& record;
  // Getters with the same signature answer different numbers, 10 + i for the orientation and 20 +
  // i for the domain order, so index 1 gives 11 and 21. The setters store nearly the same
  // expression, and there the recorded name makes the difference.
  QEL_RECORD(int GetNbGuides() const, return 2)
  QEL_RECORD(int GetGuideOrientation(int i) const, return 10 + i)
  QEL_RECORD(int GetGuideDomainOrder(int i) const, return 20 + i)
  QEL_RECORD(void SetGuideOrientation(int i, int o), record.lastValue = 10 * i + o)
  QEL_RECORD(void SetGuideDomainOrder(int i, int o), record.lastValue = 10 * i + o)
  QEL_RECORD(void SetContinuityOptions(int a, int b), record.lastValue = 10 * a + b)
  QEL_RECORD(void SetCurrentDomain(int d), record.lastValue = d)
  QEL_RECORD(void SetCurrentPiece(int k), record.lastValue = k)
  QEL_RECORD(void RemoveImposedPoint(int k), record.lastValue = k)
  QEL_RECORD(int GetCurrentDomain() const, return 3)
  QEL_RECORD(int GetCurrentPiece() const, return 4)
  QEL_RECORD(int GetNbImposedPoints() const, return 5)
  QEL_RECORD(void ImposeCurveJunctions())
  QEL_RECORD(void RemoveAllImposedPoints())
  QEL_RECORD(void ClearImposedPoints())
};

// GetCurrentDomain answers 8 here and 3 in the coupling, so the two interfaces cannot be confused
// although they share a record. The two transformation makers store their parameter and answer
// null, which leaves nothing for the caller to delete.
class RecordingFrame : public sweep_doubles::NullFrame {
 public:
  RecordingFrame(const QelFrFObject& model, CallRecord& r) : NullFrame(model), record(r) {}
  CallRecord& record;
  QEL_RECORD(int GetType() const, return 2)
  QEL_RECORD(int GetSmoothingMode() const, return 6)
  QEL_RECORD(int GetNbDomains() const, return 7)
  QEL_RECORD(int GetCurrentDomain() const, return 8)
  QEL_RECORD(void SetDominantGuideIndex(int i), record.lastValue = i)
  QEL_RECORD(void SetSmoothingMode(int mode), record.lastValue = mode)
  QEL_RECORD(void SetCurrentDomain(int i), record.lastValue = i)
  QEL_RECORD(double GetSmoothingValue() const, return 0.25)
  QEL_RECORD(double GetParameterLength(), return 4.5)
  QEL_RECORD(QelMathTransformation* CreateTransformationFromAxis(double w), record.lastValue = w;
             return nullptr)
  QEL_RECORD(QelMathTransformation* CreateTransformationToAxis(double w), record.lastValue = w;
             return nullptr)
};
#undef QEL_RECORD

// Operations of one signature reach each its own member, through the coupling's and the frame's
// interfaces.
TEST(CouplingAndFrameWrappers, OperationsOfOneSignatureReachTheirOwnMembers) {
  const double none = std::nan("");
  CallRecord record;
  RecordingCoupling coupling(record);
  // Declared before the frame, which is constructed from it, and so destroyed after it.
  QelFrFObject model;
  RecordingFrame frame(model, record);
  auto* c = new QelIPGMFrFCouplingImpl(&coupling, QelVyrItfKeepObject);
  auto* f = new QelIPGMFrFMovingFrameImpl(&frame, QelVyrItfKeepObject);
  // The pairs are packed as 10 * first + second, also with a negative second:
  // SetGuideOrientation(1, -1) must arrive as 10 - 1 = 9, where swapped arguments would give -9.
  // SetGuideDomainOrder(2, 1) gives 21 and SetContinuityOptions(3, 2) gives 32.
  ExpectForwards(
      {
          {[&] { EXPECT_EQ(c->GetNbGuides(), 2); }, "GetNbGuides", none},
          {[&] { EXPECT_EQ(c->GetGuideOrientation(1), 11); }, "GetGuideOrientation", none},
          {[&] { EXPECT_EQ(c->GetGuideDomainOrder(1), 21); }, "GetGuideDomainOrder", none},
          {[&] { c->SetGuideOrientation(1, -1); }, "SetGuideOrientation", 9},
          {[&] { c->SetGuideDomainOrder(2, 1); }, "SetGuideDomainOrder", 21},
          {[&] { c->SetContinuityOptions(3, 2); }, "SetContinuityOptions", 32},
          {[&] { c->SetCurrentDomain(4); }, "SetCurrentDomain", 4},
          {[&] { c->SetCurrentPiece(5); }, "SetCurrentPiece", 5},
          {[&] { c->RemoveImposedPoint(6); }, "RemoveImposedPoint", 6},
          {[&] { EXPECT_EQ(c->GetCurrentDomain(), 3); }, "GetCurrentDomain", none},
          {[&] { EXPECT_EQ(c->GetCurrentPiece(), 4); }, "GetCurrentPiece", none},
          {[&] { EXPECT_EQ(c->GetNbImposedPoints(), 5); }, "GetNbImposedPoints", none},
          {[&] { c->ImposeCurveJunctions(); }, "ImposeCurveJunctions", none},
          {[&] { c->RemoveAllImposedPoints(); }, "RemoveAllImposedPoints", none},
          {[&] { c->ClearImposedPoints(); }, "ClearImposedPoints", none},
          {[&] { EXPECT_EQ(f->GetType(), 2); }, "GetType", none},
          {[&] { EXPECT_EQ(f->GetSmoothingMode(), 6); }, "GetSmoothingMode", none},
          {[&] { EXPECT_EQ(f->GetNbDomains(), 7); }, "GetNbDomains", none},
          {[&] { EXPECT_EQ(f->GetCurrentDomain(), 8); }, "GetCurrentDomain", none},
          {[&] { f->SetDominantGuideIndex(2); }, "SetDominantGuideIndex", 2},
          {[&] { f->SetSmoothingMode(3); }, "SetSmoothingMode", 3},
          {[&] { f->SetCurrentDomain(1); }, "SetCurrentDomain", 1},
          {[&] { EXPECT_EQ(f->GetSmoothingValue(), 0.25); }, "GetSmoothingValue", none},
          {[&] { EXPECT_EQ(f->GetParameterLength(), 4.5); }, "GetParameterLength", none},
          {[&] { f->CreateTransformationFromAxis(0.3); }, "CreateTransformationFromAxis", 0.3},
          {[&] { f->CreateTransformationToAxis(0.7); }, "CreateTransformationToAxis", 0.7},
      },
      record.calls, record.lastValue);
  c->Release();
  f->Release();
}

// ---- Without an object ----

// Once the object is handed over, every operation makes one null report and answers neutrally.
TEST(DisownedWrappers, EachOperationReportsOnceAndAnswersNeutrally) {
  RecordingCurveFitting fitting;
  // A local object given with QelVyrItfDeleteObject: this works just because it is disowned below.
  // If the wrapper still held it at the final Release, it would delete an object that was not made
  // with new.
  auto* fit = new QelIPGMCrvFittingToNurbsCrvImpl(&fitting, QelVyrItfDeleteObject);
  RecordingOperator op;
  auto* geo = new QelIPGMGeoOperatorImpl(&op, QelVyrItfDeleteObject);
  // Must come before the Release at the end. From here on the wrappers hold nothing, and the two
  // recording objects belong to the scope again.
  QelVyrItfProtectedServices::Disown(fit);
  QelVyrItfProtectedServices::Disown(geo);
  // Reaches the same state by another way: this wrapper has no object from the start.
  auto* top = new QelIPGMTopOperatorImpl(nullptr, QelVyrItfKeepObject);

  // Each entry makes one call and says whether the answer was neutral: 0, null or an empty list.
  // SetTolerance returns nothing, so the comma operator supplies true and just the report is
  // checked. GetEquivalentParam is given 3 and must answer 0, which shows that the argument is not
  // simply handed back.
  const std::vector<std::pair<const char*, std::function<bool()>>> rows = {
      {"Run", [&] { return fit->Run() == 0; }},
      {"GetMaxDeviation", [&] { return fit->GetMaxDeviation() == 0; }},
      {"GetNurbsCurve", [&] { return fit->GetNurbsCurve() == nullptr; }},
      {"SetTolerance", [&] { return fit->SetTolerance(1), true; }},
      {"GetEquivalentParam",
       [&] { return fit->GetEquivalentParam(QelCrvParam(3)).GetParam() == 0; }},
      {"IsTopological", [&] { return geo->IsTopological() == nullptr; }},
      {"GetExtensible", [&] { return geo->GetExtensible(true) == nullptr; }},
      {"GetOperatorId", [&] { return geo->GetOperatorId() == nullptr; }},
      {"GetWarning", [&] { return top->GetWarning().empty(); }},
      {"ReadInputBodies", [&] { return top->ReadInputBodies().Size() == 0; }},
  };
  for (const auto& [name, call] : rows) {
    SCOPED_TRACE(name);
    // A fresh counter per entry, so the expected 1 is the report of this call alone and does not
    // add up over the loop.
    QelReportCounter reports;
    EXPECT_TRUE(call());
    EXPECT_EQ(reports.GetCount(QelReportKind::kNull), 1);
  }
  // The former objects must not have been touched: no call was recorded, and asking for an
  // extension with true made none on the operator.
  EXPECT_TRUE(fitting.calls.empty());
  EXPECT_EQ(op.GetExtension(), nullptr);
  fit->Release();
  geo->Release();
  top->Release();
}

// An empty fixture that gives the test its own suite name and the factory and configuration of
// GeometryTest.
class ObjectBlock : public GeometryTest {};

// The object block reaches the free-form object: its factory, configuration and level.
TEST_F(ObjectBlock, ReachesTheFreeFormObject) {
  // Starts without the fixture's factory and configuration, so finding them in the model
  // afterwards shows that the setters of the interface put them there.
  QelFrFObject model;
  auto* itf = new QelIPGMFrFObjectImpl(&model, QelVyrItfKeepObject);
  itf->SetFactory(factory);
  EXPECT_EQ(model.GetFactory(), factory);
  EXPECT_EQ(itf->GetFactory(1), factory);
  itf->SetSoftwareConfiguration(config);
  EXPECT_EQ(model.GetSoftwareConfiguration(), config);
  EXPECT_EQ(itf->GetSoftwareConfiguration(), config);
  // The level is not set on its own; it follows from the configuration, as the drop to 1 further
  // down shows.
  EXPECT_EQ(itf->GetVyrLevel(), GetKqfVyrLevel());
  QelSoftwareConfiguration* oldest = GetVyrSoftwareConfiguration(1);
  itf->SetSoftwareConfiguration(oldest, GetKqfVyrLevel());  // below the minimum: left
  // The refused configuration must leave the earlier one in place, neither replaced nor cleared.
  EXPECT_EQ(model.GetSoftwareConfiguration(), config);
  // The same configuration without a minimum level is accepted, so the refusal above was due to
  // the level and not to the configuration itself. The level then reads 1.
  itf->SetSoftwareConfiguration(oldest);
  EXPECT_EQ(itf->GetVyrLevel(), 1);
  EXPECT_EQ(itf->Release(), 0u);
}

// ---- The development mappings ----

const QelMathLine kZAxis(QelMathPoint(0, 0, 0), QelMathVector(0, 0, 1));
// The identity frame: origin at 0 and the three unit vectors in order. The cylinder of the fixture
// is placed in it.
const QelMathAxis kWorld(QelMathPoint(0, 0, 0), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0),
                         QelMathVector(0, 0, 1));
// Touches the surface at distance 10 from the z axis: the first two vectors, z and y, span the
// plane x = 10, and the third points from (10, 0, 0) back to the axis. The frame is right-handed,
// as z cross y is -x.
const QelMathAxis kSupport(QelMathPoint(10, 0, 0), QelMathVector(0, 0, 1), QelMathVector(0, 1, 0),
                           QelMathVector(-1, 0, 0));

class DevelopmentWrappers : public GeometryTest {
 protected:
  // A segment parallel to the z axis at x = 10, running from z = -15 to z = 15, packed as a
  // composite of one curve. It makes a new curve at each call, so the mappings compared below do
  // not share a guide.
  QelFrFCompositeCurve* Guide() {
    QelCurve* line = factory->CreateLine(QelMathPoint(10, 0, -15), QelMathPoint(10, 0, 15));
    return CreateCompositeCurve(1, &line);
  }
  /// The image of one parameter through a new local mapping of the cylinder.
  static QelMathPoint2D Image(QelSurTo2DGlobalMapping& global, QelCylinder* cylinder,
                              const QelSurParam& param) {
    // The caller owns the local mapping it gets from the global one. The unique_ptr deletes it on
    // return, while the global mapping, passed in by reference, still exists.
    std::unique_ptr<QelSurTo2DMapping> local(
        global.CreateLocalMapping(cylinder, 1.0, cylinder->GetLimits()));
    QelMathPoint2D image;
    // Eval is expected to answer false for a point it could map.
    EXPECT_FALSE(local->Eval(param, image));
    return image;
  }

  // Runs while the fixture is being constructed, so the factory must already be set by the
  // constructor of the base; a SetUp method would come too late.
  QelCylinder* const cylinder = factory->CreateCylinder(kWorld, 10, -15, 15, -0.5, 1);
  // Needs the cylinder's limits and must therefore stay below the cylinder: members are
  // initialised in the order in which they are declared.
  const QelSurParam param{0.3, 0.8, cylinder->GetLimits()};
};

// The develop-project interface keeps the tangent of its angle, the develop-develop one the value
// itself: each as the mapping's own setters.
TEST_F(DevelopmentWrappers, TheStoredValuesAreThoseOfTheMappingsSetters) {
  // Clearly different from its tangent, about 0.546, so the images can tell which of the two a
  // mapping has stored.
  const double angle = 0.5;
  // Two mappings built from the same arguments. One is set through the interface and the other,
  // the truth, through its own setters, so a difference between their images can come just from
  // the interface.
  QelSurTo2DGlobalDevProjMapping projection(factory, config, kSupport, kZAxis, 10);
  QelSurTo2DGlobalDevProjMapping projectionTruth(factory, config, kSupport, kZAxis, 10);
  auto* projectionItf =
      new QelIPGMSurTo2DGlobalDevProjMappingImpl(&projection, QelVyrItfKeepObject);
  projectionItf->SetInclination(angle);
  projectionItf->SetRadiantness(0.75);
  projectionItf->SetInversion(-1);
  projectionTruth.SetInclination(angle);
  projectionTruth.SetRadiantness(0.75);
  projectionTruth.SetInversion(-1);
  EXPECT_EQ(projectionItf->GetInversion(), -1);
  // The image is computed by the mapping itself and not through the interface, so it shows what
  // the setters left in the object. Both sides do the same arithmetic on the same numbers, which
  // is why exact equality is asked for.
  const QelMathPoint2D projected = Image(projection, cylinder, param);
  const QelMathPoint2D projectedTruth = Image(projectionTruth, cylinder, param);
  EXPECT_EQ(projected.GetX(), projectedTruth.GetX());
  EXPECT_EQ(projected.GetY(), projectedTruth.GetY());
  projectionItf->Release();

  // Each mapping gets its own guide from a separate call, equal in shape.
  QelSurTo2DGlobalDevDevMapping development(factory, config, Guide(), kSupport, 1.0, kZAxis);
  QelSurTo2DGlobalDevDevMapping developmentTruth(factory, config, Guide(), kSupport, 1.0, kZAxis);
  auto* developmentItf =
      new QelIPGMSurTo2DGlobalDevDevMappingImpl(&development, QelVyrItfKeepObject);
  developmentItf->SetInclination(angle);
  developmentItf->SetInvertDevDevOption(1);
  developmentTruth.SetInclination(angle);
  developmentTruth.SetInvertDevDevOption(1);
  EXPECT_EQ(developmentItf->GetInvertDevDevOption(), 1);
  const QelMathPoint2D developed = Image(development, cylinder, param);
  const QelMathPoint2D developedTruth = Image(developmentTruth, cylinder, param);
  EXPECT_EQ(developed.GetX(), developedTruth.GetX());
  EXPECT_EQ(developed.GetY(), developedTruth.GetY());
  // A tangent stored in place of the factor would have moved the image.
  developmentTruth.SetInclination(std::tan(angle));
  // Shows that the comparison above has teeth: with about 0.546 in place of 0.5 the second
  // coordinate changes, so the equality could not have held for the wrong value.
  EXPECT_NE(Image(developmentTruth, cylinder, param).GetY(), developed.GetY());
  developmentItf->Release();
}

// A value that the mapping's own setters refuse is refused through the interfaces too, and the
// mapping develops as before.
TEST_F(DevelopmentWrappers, ValuesTheMappingsRefuseAreRefusedThroughTheirInterfaces) {
  QelSurTo2DGlobalDevProjMapping projection(factory, config, kSupport, kZAxis, 10);
  QelSurTo2DGlobalDevDevMapping development(factory, config, Guide(), kSupport, 1.0, kZAxis);
  // Both images are taken before any setter is called and serve as the reference for the end of
  // the test.
  const QelMathPoint2D projected = Image(projection, cylinder, param);
  const QelMathPoint2D developed = Image(development, cylinder, param);
  auto* projectionItf =
      new QelIPGMSurTo2DGlobalDevProjMappingImpl(&projection, QelVyrItfKeepObject);
  auto* developmentItf =
      new QelIPGMSurTo2DGlobalDevDevMappingImpl(&development, QelVyrItfKeepObject);
  const double nan = std::nan(""), inf = HUGE_VAL;
  // One bad value per entry, with NaN and both infinities spread over the setters of the two
  // interfaces. The lambdas refer to the wrappers by reference, so these must stay alive until the
  // loop is done.
  const struct {
    const char* name;
    std::function<void()> set;
  } rows[] = {
      {"projection radiantness NaN", [&] { projectionItf->SetRadiantness(nan); }},
      {"projection inclination +inf", [&] { projectionItf->SetInclination(inf); }},
      {"projection inversion NaN", [&] { projectionItf->SetInversion(nan); }},
      {"development radiantness -inf", [&] { developmentItf->SetRadiantness(-inf); }},
      {"development inclination NaN", [&] { developmentItf->SetInclination(nan); }},
      {"development inversion +inf", [&] { developmentItf->SetInversion(inf); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Asks for the type of the error as well as its code, so some other failure inside the setter
    // would not count as a refusal.
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, row.set));
  }
  // The inversion of both mappings still reads 1, although one of the refused values was aimed at
  // each of them: a setter must check before it stores.
  EXPECT_EQ(projectionItf->GetInversion(), 1);
  EXPECT_EQ(developmentItf->GetInversion(), 1);
  // A stored NaN or infinity could hide from the getters above, which cover the inversion alone.
  // The images also depend on the other settings and must equal the earlier ones exactly.
  const QelMathPoint2D projectedAfter = Image(projection, cylinder, param);
  const QelMathPoint2D developedAfter = Image(development, cylinder, param);
  EXPECT_EQ(projectedAfter.GetX(), projected.GetX());
  EXPECT_EQ(projectedAfter.GetY(), projected.GetY());
  EXPECT_EQ(developedAfter.GetX(), developed.GetX());
  EXPECT_EQ(developedAfter.GetY(), developed.GetY());
  projectionItf->Release();
  developmentItf->Release();
}

TEST_F(DevelopmentWrappers, LocalMappingsCrossTheInterfaceAndAreDeletedOnce) {
  QelSurTo2DGlobalDevProjMapping projection(factory, config, kSupport, kZAxis, 10);
  auto* global = new QelIPGMSurTo2DGlobalDevProjMappingImpl(&projection, QelVyrItfKeepObject);
  // The result is an interface around the new local mapping, not the mapping itself. The caller
  // holds a reference to it and has to release it in the end.
  QelIPGMSurTo2DMapping* local = global->CreateLocalMapping(cylinder, 1.0, cylinder->GetLimits());
  ASSERT_NE(local, nullptr);
  // Identifies the wrapper class through its metaclass object, of which there is one per class, so
  // comparing the addresses is enough.
  EXPECT_EQ(&local->GetMetaClass(), &QelIPGMSurTo2DMappingImpl::QelIPGMSurTo2DMapping_MetaClass());
  QelMathPoint2D image;
  EXPECT_FALSE(local->Eval(param, image));
  // Comes from a second local mapping, made directly by the same global mapping and deleted inside
  // the helper.
  const QelMathPoint2D truth = Image(projection, cylinder, param);
  EXPECT_EQ(image.GetX(), truth.GetX());
  EXPECT_EQ(image.GetY(), truth.GetY());
  EXPECT_EQ(local->GetStatus(), QelSurTo2DMapping::kMappingValid);

  // The mapping goes (once: the address sanitiser watches); the interface stays the caller's.
  global->RemoveLocalMapping(local);
  ASSERT_NE(local, nullptr);
  // Removal takes the mapping out of the wrapper but leaves the wrapper and the caller's pointer
  // alone. The interface is now in the same state as one that has been disowned: calls answer
  // neutrally and make a null report.
  EXPECT_EQ(QelVyrItfProtectedServices::GetHandledObject(local), nullptr);
  {
    QelReportCounter reports;
    EXPECT_EQ(local->GetStatus(), 0);
    EXPECT_EQ(reports.GetCount(QelReportKind::kNull), 1);
  }
  // The caller's reference was the last one, so the count reaches 0 here. Had the removal released
  // the wrapper as well, this would be a second release of a dead object.
  EXPECT_EQ(local->Release(), 0u);
  QelIPGMSurTo2DMapping* none = nullptr;
  global->RemoveLocalMapping(none);  // null is accepted
  // Ends the wrapper while the projection, kept and not owned, goes with the scope.
  global->Release();
}

}  // namespace
}  // namespace galvorn
