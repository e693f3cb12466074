// What a chain keeps, forgets and refuses when it is changed, read back or copied.

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/mapping.h"
#include "galvorn/curve/composite/to_wire.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/topology/body.h"
#include "galvorn/platform/topology/builders.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

// Each test starts with a freshly built bend, since GoogleTest constructs a new fixture per test,
// so limits, curves or flags changed in one test don't reach the next. The two static helpers
// build limits and chains directly from lines, for cases where the ready-made bend doesn't fit.
class ChainStateTest : public GeometryTest {
 protected:
  QelChainRef bend = sample_chains::Bend(factory, config);

  /// The part of the line's limits between two ratios of them.
  static QelCrvLimits Part(const QelCurve* line, double from, double to) {
    // The ratios are applied linearly to the line's own range: on limits 0 to 10, ratios 0.2 and
    // 0.7 give 2 to 7. Equal ratios give limits of zero width, which tests use both to collapse a
    // curve and to pick out a single parameter.
    const QelCrvLimits whole = line->GetLimits();
    const double low = whole.GetLowValue();
    const double span = whole.GetHighValue() - low;
    // The limits carry the line's own parameter reference, so they belong to that line and can't
    // be handed to another one.
    return {low + from * span, low + to * span, line->GetParamReference()};
  }

  /// A chain of these curves, limits and orientations, all on no support.
  static QelChainRef Chain(std::vector<QelCurve*> curves, std::vector<QelCrvLimits> limits,
                           std::vector<int> orientations) {
    // The number of curves alone sets the count passed on, so limits and orientations must hold at
    // least as many entries as there are curves.
    const std::vector<int> sides(curves.size(), 1);
    return QelChainRef::Adopt(CreateCompositeCurve(static_cast<int>(curves.size()), curves.data(),
                                                   limits.data(), orientations.data(),
                                                   sides.data()));
  }
};

TEST_F(ChainStateTest, TheLargestGapIsMeasuredAtTheLimitsOfTheChain) {
  // Both lines are trimmed to meet at (5, 0, 0); their own ends are 5 apart there.
  QelCurve* first = factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(10, 0, 0));
  QelCurve* second = factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(10, 1, 0));
  const QelChainRef trimmed =
      Chain({first, second}, {Part(first, 0, 0.5), Part(second, 0.5, 1)}, {1, 1});
  // Half of the second line is (5, 0.5, 0), so the trimmed ends are 0.5 apart. Measuring at the
  // untrimmed ends, (10, 0, 0) and (0, 0, 0), would give 10 instead.
  const double joinGap = QelMathPoint(5, 0, 0).DistanceTo(QelMathPoint(5, 0.5, 0));
  EXPECT_NEAR(trimmed->GetMaxGap(), joinGap, 1e-12);

  // One closed curve: the distance from its end to its start.
  const QelChainRef single = Chain({first}, {Part(first, 0.2, 0.7)}, {1});
  // An open chain of one curve has no joint, so there is nothing to measure and the gap is exactly
  // 0.
  EXPECT_EQ(single->GetMaxGap(), 0.0);
  single->SetClosed(1);
  // Closing adds the joint from x = 7 back to x = 2, hence 5.
  EXPECT_NEAR(single->GetMaxGap(), 5.0, 1e-12);
}

TEST_F(ChainStateTest, DeducedOrientationsReachTheEvaluationByEquations) {
  // The first line is stored from the joint backwards.
  QelCurve* back = factory->CreateLine(QelMathPoint(10, 0, 0), QelMathPoint(0, 0, 0));
  QelCurve* on = factory->CreateLine(QelMathPoint(10, 0, 0), QelMathPoint(10, 8, 0));
  // Both orientations are given as forward although the first line runs towards the start of the
  // chain; that mismatch is what the deduction has to correct.
  const QelChainRef chain = Chain({back, on}, {back->GetLimits(), on->GetLimits()}, {1, 1});
  // Equal ratios collapse the range, so its low value is the parameter at 30% of the line.
  const double w = Part(back, 0.3, 0.3).GetLowValue();
  double before[3] = {};
  chain->EvalFirstDerivativeByEquations(0, w, before);
  // Read as forward, the line goes from x = 10 to x = 0, so its x derivative is negative. This
  // also rules out a zero, which would make the sign comparison at the end meaningless.
  ASSERT_LT(before[0], 0);

  ASSERT_EQ(chain->ComputeOrientations(1e-3), 1);
  EXPECT_EQ(chain->GetOrientation(0), -1);
  double after[3] = {};
  chain->EvalFirstDerivativeByEquations(0, w, after);
  // Exact equality is meant: turning the curve round changes only the sign of the derivative. If
  // the equations kept the orientation they were first evaluated with, the value would stay
  // negative.
  EXPECT_EQ(after[0], -before[0]);
}

TEST_F(ChainStateTest, AnUnknownOrientationReadsAsForward) {
  // Two lines far apart: nothing chains, so the orientations stay 0.
  QelCurve* a = factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(4, 0, 0));
  QelCurve* b = factory->CreateLine(QelMathPoint(0, 9, 0), QelMathPoint(0, 15, 0));
  QelCurve* curves[2] = {a, b};
  const QelChainRef loose = QelChainRef::Adopt(CreateCompositeCurve(2, curves));
  loose->SetSoftwareConfiguration(config);
  // This precondition matters for the rest of the test: with an orientation of 1 already deduced,
  // the checks below would say nothing about the unknown one.
  ASSERT_EQ(loose->GetOrientation(0), 0);

  const QelFrFCCvParam low(0, a->GetLimits().GetLow());
  const QelFrFCCvParam high(0, a->GetLimits().GetHigh());
  // Low comes before high when 0 is read as forward, hence the negative sign; swapping the
  // arguments only flips it.
  EXPECT_EQ(loose->CompareParams(low, high), -QelFrFCompositeCurve::kApart);
  EXPECT_EQ(loose->CompareParams(high, low), QelFrFCompositeCurve::kApart);
  EXPECT_NEAR(loose->GetLength(low, high), 4.0, 1e-9);

  QelMappingPtr mapping(CreatePreciseCompositeCurveMapping(loose.Get()));
  ASSERT_TRUE(mapping);
  // The lines measure 4 and 6. The space between them doesn't count, so w = 0.2 falls 2 along the
  // first line, at (2, 0, 0).
  EXPECT_NEAR(mapping->GetLength(), 10.0, 1e-9);
  EXPECT_LT(mapping->EvalPoint(0.2).DistanceTo(QelMathPoint(2, 0, 0)), 1e-9);

  QelFrFCompositeCurve* inverted = nullptr;
  CreateCompositeCurve_InvertCcv(loose.Get(), inverted);
  const QelChainRef reversed = QelChainRef::Adopt(inverted);
  ASSERT_TRUE(reversed);
  // Reversing negates the orientation as read, so 0 becomes -1 and not 0 again. The order of the
  // curves turns round too: the copy starts at the far end of the second line and finishes at the
  // start of the first.
  EXPECT_EQ(reversed->GetOrientation(0), -1);
  EXPECT_EQ(reversed->GetOrientation(1), -1);
  EXPECT_LT(reversed->GetStartPoint(0).DistanceTo(QelMathPoint(0, 15, 0)), 1e-12);
  EXPECT_LT(reversed->GetEndPoint(1).DistanceTo(QelMathPoint(0, 0, 0)), 1e-12);
}

TEST_F(ChainStateTest, ChangedLimitsAndCurvesAreMeasuredAnew) {
  QelCurve* line = bend->GetCurve(0);
  // Asking before the change matters: an answer remembered from this call would show up as a wrong
  // result once the limits are replaced.
  ASSERT_EQ(bend->IsCrvDegenerate(0), 0);
  const QelCrvLimits whole = bend->GetCurveLimits(0);
  bend->SetCurveLimits(0, Part(line, 0.5, 0.5));
  EXPECT_EQ(bend->IsCrvDegenerate(0), 1);
  EXPECT_EQ(bend->GetCurveLength(0), 0.0);
  // Restoring the limits has to work in the other direction as well: neither the degenerate flag
  // nor the zero length may stick.
  bend->SetCurveLimits(0, whole);
  EXPECT_EQ(bend->IsCrvDegenerate(0), 0);
  EXPECT_NEAR(bend->GetCurveLength(0), 10.0, 1e-9);

  QelCurve* chord = factory->CreateLine(QelMathPoint(10, 0, 0), QelMathPoint(15, 5, 0));
  // Both limits sit at the chord's start, so the replacement curve is degenerate although the
  // chord itself has length.
  const QelCrvLimits atItsStart = Part(chord, 0, 0);
  ASSERT_EQ(bend->IsCrvDegenerate(1), 0);
  ASSERT_EQ(bend->ReplaceCurve(chord, 1, 1, &atItsStart), 1);
  EXPECT_EQ(bend->IsCrvDegenerate(1), 1);
}

TEST_F(ChainStateTest, AReplacementNeverRemovesWhatItInstalls) {
  bend->SetRemoveCurvesOnRelease(1);
  QelCurve* arc = bend->GetCurve(1);
  const QelCrvLimits limits = bend->GetCurveLimits(1);
  // Old and new curve are the same object here. With removal switched on, dropping the old one
  // would destroy the curve just installed, so the chain has to recognise that case; the unchanged
  // length shows that it still uses the arc.
  ASSERT_EQ(bend->ReplaceCurve(arc, 1, -1, &limits), 1);
  EXPECT_TRUE(IsValidGeometricObject(arc));
  EXPECT_NEAR(bend->GetLength(), sample_chains::kBendLength, 1e-6);

  QelCurve* chord = factory->CreateLine(QelMathPoint(10, 0, 0), QelMathPoint(15, 5, 0));
  ASSERT_EQ(bend->ReplaceCurve(chord, 1, 1), 1);
  // A different curve does take the arc's place now, so the arc is removed from its factory while
  // the chord stays valid.
  EXPECT_FALSE(IsValidGeometricObject(arc));
  EXPECT_TRUE(IsValidGeometricObject(chord));
}

// A reversal keeps the groups of equal indexes but numbers them again from 1 in the new order. For
// instance {1, 1, 2} reads 2, 1, 1 from the end and becomes {1, 2, 2}, and {0, 0, 1} ends up the
// same.
TEST_F(ChainStateTest, PackIndexesSurviveARefusalAndAReversal) {
  struct Case {
    QelRawCollint indexes;
    QelRawCollint reversed;
  };
  for (const Case& c :
       {Case{{1, 1, 2}, {1, 2, 2}}, Case{{0, 0, 1}, {1, 2, 2}}, Case{{1, 1, 1}, {1, 1, 1}}}) {
    bend->SetPackIndexes(c.indexes);
    // The first list skips from 1 to 3, and the second has two entries for three curves.
    for (const QelRawCollint& refused : {QelRawCollint{1, 3, 3}, QelRawCollint{1, 1}}) {
      EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20003, [&] { bend->SetPackIndexes(refused); }));
    }
    QelRawCollint kept;
    bend->GetPackIndexes(kept);
    // A refusal must leave the earlier indexes whole: checking while already overwriting them
    // would leave a mixture behind.
    EXPECT_EQ(kept, c.indexes);

    QelFrFCompositeCurve* inverted = nullptr;
    CreateCompositeCurve_InvertCcv(bend.Get(), inverted);
    const QelChainRef reversed = QelChainRef::Adopt(inverted);
    QelRawCollint carried;
    reversed->GetPackIndexes(carried);
    EXPECT_EQ(carried, c.reversed);
  }
}

TEST_F(ChainStateTest, AStreamWithInconsistentCountsGivesNoChain) {
  struct Counts {
    int n, np, ne, g;
  };
  for (const Counts& c : {Counts{0, 0, 0, 0}, Counts{2, 1, 0, 3}, Counts{2, 0, 2, 2},
                          Counts{-1, 0, 0, -1}, Counts{2, 2, 2, 5}}) {
    // The stream is written by hand because a real chain couldn't produce these counts. Order and
    // widths have to match what the reader expects: one short, then four longs, with nothing after
    // them.
    QelVyrStream written;
    written.WriteShort(2);
    for (const int value : {c.n, c.np, c.ne, c.g}) written.WriteLong(value);
    QelVyrStream stream(written.GetBytes());
    double ratio = 0;
    EXPECT_EQ(QelUnStreamFrFCompositeCurve(stream, 1, ratio), nullptr) << c.n << " " << c.np;
    // The ratio started at 0, so a value of 1 proves that the reader sets it even when it returns
    // no chain.
    EXPECT_EQ(ratio, 1.0);
  }
}

TEST_F(ChainStateTest, ClonedLimitsAreBoundToTheCopies) {
  QelGeoFactory* other = VyrCreateRootContainer();
  for (const int mode : {QelFrFCompositeCurve::kCloneAll, QelFrFCompositeCurve::kCloneEachApart}) {
    QelCloneManager manager(other);
    const QelChainRef clone = QelChainRef::Adopt(bend->Clone(manager, mode));
    ASSERT_TRUE(clone);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NE(clone->GetCurve(i), bend->GetCurve(i)) << mode;
      // Limits copied as they are would still refer to the parameters of the source curve.
      // Comparing with the copy's own reference catches that, in both modes.
      EXPECT_EQ(clone->GetCurveLimits(i).GetReference(), clone->GetCurve(i)->GetParamReference())
          << mode << " " << i;
    }
    EXPECT_NEAR(clone->GetLength(), sample_chains::kBendLength, 1e-6);
  }
  // The clones live inside the loop body, so they are released before the container that holds
  // their curves is closed.
  QelCloseVyrContainer(other);
}

TEST_F(ChainStateTest, AWireGivesTheChainOfARangeOfItsEdges) {
  const QelChainRef square =
      sample_chains::Polyline(factory, config, {{0, 0, 0}, {4, 0, 1}, {4, 3, 1}, {0, 3, 0}}, true);
  QelFrFConvertCCVToWire* converter =
      QelPGMCreateFrFConvertCCVToWire(factory, nullptr, square.Get());
  ASSERT_EQ(converter->Run(), 0);
  // The wire is fetched before the converter is released and is used long afterwards, so it
  // doesn't depend on the converter's lifetime.
  const QelBody* wire = converter->GetResult();
  converter->Release();

  struct Range {
    int first, last;
    int count;  // 0 when refused
    unsigned short closed;
  };
  // The pair -1, -1 stands for the whole wire. A chain is closed only when its range covers all
  // four edges, as 0 to 3 does. Refused are a range running backwards, a first index of -2, and a
  // last index of 4 where 3 is the highest.
  for (const Range& r :
       {Range{-1, -1, 4, 1}, Range{0, 3, 4, 1}, Range{1, 2, 2, 0}, Range{3, 3, 1, 0},
        Range{2, 1, 0, 0}, Range{-2, 1, 0, 0}, Range{0, 4, 0, 0}}) {
    if (r.count == 0) {
      EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(
          0x20008, [&] { CreateCompositeCurve(wire, r.first, r.last); }))
          << r.first << " " << r.last;
      continue;
    }
    const QelChainRef chain = QelChainRef::Adopt(CreateCompositeCurve(wire, r.first, r.last));
    ASSERT_TRUE(chain);
    EXPECT_EQ(chain->GetNumberOfCurves(), r.count) << r.first << " " << r.last;
    EXPECT_EQ(chain->IsClosed(), r.closed) << r.first << " " << r.last;
  }
}

TEST_F(ChainStateTest, ABodyThatGivesNoChainIsRefusedByName) {
  const QelPlane* plane = factory->CreatePlane(QelMathPlane());
  const QelBody* face = QelCreateFaceBody(factory, plane, QelSurLimits(0, 0, 4, 3));
  QelCurve* a = factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(4, 0, 0));
  QelCurve* b = factory->CreateLine(QelMathPoint(9, 9, 0), QelMathPoint(9, 15, 0));
  // The nearest ends, (4, 0, 0) and (9, 9, 0), are about 10.3 apart. A tolerance of 1e-3 therefore
  // can't join the edges, while the 20 used at the end of the test can.
  const QelBody* apart = QelCreateWireBody(factory, {a, b}, {{}, {}}, {1, 1}, false);

  struct Case {
    std::function<QelFrFCompositeCurve*()> create;
    const char* name;
  };
  for (const Case& c : std::vector<Case>{
           {[&] { return CreateCompositeCurve(face); }, "NotAWire"},
           {[&] { return QelInternalCreateConnexCompositeCurve(apart, 1e-3, -1, -1); }, "Wire"}}) {
    // The error is caught by hand because both bodies raise the same id; only the error's
    // parameter tells them apart.
    try {
      QelChainRef::Adopt(c.create());
      ADD_FAILURE() << c.name << ": nothing raised";
    } catch (const QelFrFOpeInputError& error) {
      EXPECT_EQ(error.GetId(), 0x20008u) << c.name;
      EXPECT_STREQ(error.GetParameter(1), c.name);
    }
  }
  // The connex chain takes the wire as it is when the tolerance spans its gap.
  const QelChainRef loose =
      QelChainRef::Adopt(QelInternalCreateConnexCompositeCurve(apart, 20, -1, -1));
  ASSERT_TRUE(loose);
  EXPECT_EQ(loose->GetOrientation(0), 1);
  EXPECT_EQ(loose->GetOrientation(1), 1);
}

TEST_F(ChainStateTest, TheDumpOfAClosedChainStartsWithItsLastCurve) {
  const QelChainRef square =
      sample_chains::Polyline(factory, config, {{0, 0, 0}, {4, 0, 0}, {4, 3, 0}, {0, 3.5, 0}});
  // Four points without closing give three lines, so the chain ends at (0, 3.5, 0) and the flag
  // alone declares it closed.
  square->SetClosed(1);
  std::ostringstream text;
  QelVyrOutput output(&text);
  square->Dump(nullptr, &output, 0);
  const std::string dump = text.str();

  std::vector<std::size_t> entries;
  // Searching again from at + 1 moves past the entry just found; starting from at would find it
  // forever.
  for (std::size_t at = dump.find("   curve "); at != std::string::npos;
       at = dump.find("   curve ", at + 1)) {
    entries.push_back(at);
  }
  // Three curves give four entries, because the last one, index 2, is printed once more ahead of
  // the first to show the closure.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(dump.compare(entries[0], 11, "   curve 2 "), 0);
  // The chain does not close: the gap of 3.5 is shown at the closure.
  EXPECT_NE(dump.find("HOLE ("), std::string::npos);
  EXPECT_NE(dump.find(" (closure point) <---"), std::string::npos);
  EXPECT_NE(dump.find("NbCrv = 3 (Closed)"), std::string::npos);
}

}  // namespace
}  // namespace galvorn
