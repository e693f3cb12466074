/*
 * Checks chains of curves from creation through measuring, editing, copying and streaming. Most
 * tests start from one bend of a line, an arc stored against the chain's direction and another
 * line, and compare points or lengths with values known in closed form. Copies, whether made by
 * wire, stream, clone or reversal, are compared with their source by orientations, limits, lengths
 * or points. The last test covers refused input and checks that it leaves neither holds on curves
 * nor changed state behind.
 */
#include "galvorn/curve/composite/composite_curve.h"

#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/relative_orientation.h"
#include "galvorn/curve/composite/to_wire.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/math/box.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/topology/body.h"
#include "galvorn/platform/topology/builders.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using sample_chains::BendPoint;
using sample_chains::kBendLength;

class CompositeCurveTest : public GeometryTest {
 protected:
  // The fixture is rebuilt for each test, so tests may replace its curves or set its pack indexes
  // freely.
  QelChainRef bend = sample_chains::Bend(factory, config);
};

std::vector<int> Orientations(const QelFrFCompositeCurve& chain) {
  std::vector<int> orientations;
  for (int i = 0; i < chain.GetNumberOfCurves(); ++i) {
    orientations.push_back(chain.GetOrientation(i));
  }
  return orientations;
}

/// The points of a chain at even steps of arc length.
void ExpectSamePoints(const QelFrFCompositeCurve& a, const QelFrFCompositeCurve& b,
                      double tolerance) {
  // A fatal failure here leaves only this helper, and the calling test carries on. It still
  // prevents the loop from asking the second chain for curves it doesn't have.
  ASSERT_EQ(a.GetNumberOfCurves(), b.GetNumberOfCurves());
  for (int i = 0; i < a.GetNumberOfCurves(); ++i) {
    // The ratios apply to each curve's own limits, so both chains are compared at matching places
    // even if their parameter ranges differ. The two ends are included because that is where wrong
    // limits show first.
    for (const double ratio : {0.0, 0.3, 1.0}) {
      const QelFrFCCvParam onA(i, QelCrvParam(ratio, a.GetCurveLimits(i)));
      const QelFrFCCvParam onB(i, QelCrvParam(ratio, b.GetCurveLimits(i)));
      EXPECT_LT(a.EvalPoint(onA).DistanceTo(b.EvalPoint(onB)), tolerance) << i << " " << ratio;
    }
  }
}

TEST_F(CompositeCurveTest, TheBendIsOrientedMeasuredAndJoined) {
  // The arc is stored from its far end, so it needs -1 to run from the first line to the second.
  EXPECT_EQ(Orientations(*bend), (std::vector<int>{1, -1, 1}));
  EXPECT_NEAR(bend->GetLength(), kBendLength, 1e-6);
  QelFrFCCvParam middle;
  // The first line takes 10 and half of the arc's 2.5 pi follows, about 13.93 in all, so the
  // position must fall on curve 1.
  ASSERT_EQ(bend->GetParamFromLength(10 + 1.25 * QelPI, middle), 0);
  EXPECT_EQ(middle.GetCurveIndex(), 1);
  EXPECT_LT(bend->EvalPoint(middle).DistanceTo(BendPoint(10 + 1.25 * QelPI)), 1e-6);
  int codes[3] = {};
  bend->GetConnectionContinuity(1e-3, 1e-6, codes);
  EXPECT_EQ(codes[0], 1);
  EXPECT_EQ(codes[1], 1);
  // There is one code per curve, for the joint after it. The bend is open, so nothing follows the
  // last curve and its code is -1.
  EXPECT_EQ(codes[2], -1);
}

TEST_F(CompositeCurveTest, AWireWithAReversedEdgeGivesTheSameChain) {
  std::vector<QelCurve*> curves;
  std::vector<QelCrvLimits> limits;
  for (int i = 0; i < 3; ++i) {
    curves.push_back(bend->GetCurve(i));
    limits.push_back(bend->GetCurveLimits(i));
  }
  // The edge senses repeat the bend's orientations. Without the -1 the arc's edge would run
  // against its neighbours, and the chain read back couldn't match.
  QelBody* wire = QelCreateWireBody(factory, curves, limits, {1, -1, 1}, false);
  const QelChainRef chain = QelChainRef::Adopt(CreateCompositeCurve(wire));
  ASSERT_TRUE(chain);
  EXPECT_EQ(Orientations(*chain), (std::vector<int>{1, -1, 1}));
  EXPECT_NEAR(chain->GetLength(), kBendLength, 1e-6);
}

TEST_F(CompositeCurveTest, AWireAndBackKeepsCurvesLimitsOrientationsAndClosure) {
  const QelChainRef square =
      sample_chains::Polyline(factory, config, {{0, 0, 0}, {4, 0, 1}, {4, 3, 1}, {0, 3, 0}}, true);
  // One open and one closed chain, so a conversion that always gave the same closure would fail on
  // one of them.
  for (QelFrFCompositeCurve* chain : {bend.Get(), square.Get()}) {
    QelFrFConvertCCVToWire* converter = QelPGMCreateFrFConvertCCVToWire(factory, nullptr, chain);
    EXPECT_EQ(converter->Run(), 0);
    const QelChainRef back = QelChainRef::Adopt(CreateCompositeCurve(converter->GetResult()));
    converter->Release();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->IsClosed(), chain->IsClosed());
    EXPECT_EQ(Orientations(*back), Orientations(*chain));
    for (int i = 0; i < chain->GetNumberOfCurves(); ++i) {
      // Limits are compared exactly, since a round trip should carry them over without
      // recomputing; only the points get a tolerance.
      EXPECT_EQ(back->GetCurveLimits(i), chain->GetCurveLimits(i)) << i;
    }
    ExpectSamePoints(*back, *chain, 1e-12);
  }
}

TEST_F(CompositeCurveTest, ReplacingTheArcByItsChordChangesLengthAndBoxes) {
  // Each curve is sampled at 51 points and each point is turned into a box of zero size, so
  // intersecting the curve's box within 1e-9 amounts to lying inside it.
  auto boxHolds = [&](const QelFrFCompositeCurve& chain) {
    std::vector<QelMathBox> boxes(chain.GetNumberOfCurves());
    chain.GetCurveBoxes(boxes.data());
    for (int i = 0; i < chain.GetNumberOfCurves(); ++i) {
      for (int k = 0; k <= 50; ++k) {
        const QelMathPoint point =
            chain.EvalPoint(QelFrFCCvParam(i, QelCrvParam(k / 50.0, chain.GetCurveLimits(i))));
        EXPECT_TRUE(boxes[i].IsIntersecting(QelMathBox(point.GetX(), point.GetX(), point.GetY(),
                                                       point.GetY(), point.GetZ(), point.GetZ()),
                                            1e-9))
            << i << " " << k;
      }
    }
  };
  // Asking for the boxes before the change is deliberate: boxes kept from the arc would be exposed
  // by the second call, after the chord is in.
  boxHolds(*bend);
  QelCurve* chord = factory->CreateLine(QelMathPoint(10, 0, 0), QelMathPoint(15, 5, 0));
  ASSERT_EQ(bend->ReplaceCurve(chord, 1), 1);
  // No orientation was passed, and the arc it replaces had -1. The chord runs from (10, 0, 0) to
  // (15, 5, 0), along the chain, so it must come out as 1.
  EXPECT_EQ(bend->GetOrientation(1), 1);
  // The two lines keep their 20, and the chord adds about 7.07 where the arc had about 7.85.
  EXPECT_NEAR(bend->GetLength(), 20 + 5 * std::sqrt(2.0), 1e-6);
  boxHolds(*bend);
}

TEST_F(CompositeCurveTest, PositionsCompareAlongTheChain) {
  const QelFrFCCvParam endOfFirst = bend->GetCurveExtremityPosition(0, QelFrFCompositeCurve::kEnd);
  const QelFrFCCvParam startOfArc =
      bend->GetCurveExtremityPosition(1, QelFrFCompositeCurve::kStart);
  // Both positions are the same point in space, yet the end of one curve still comes before the
  // start of the next; the result is 1 in size, with the sign giving the order.
  EXPECT_EQ(bend->CompareParams(endOfFirst, startOfArc), -1);
  EXPECT_EQ(bend->CompareParams(startOfArc, endOfFirst), 1);
  // On the reversed arc, a position later along the chain has a lower parameter.
  const double start = bend->GetCurveLimits(1).GetHighValue();
  const auto onArc = [&](double back) {
    return QelFrFCCvParam(1, bend->GetCurve(1)->CreateParam(start - back));
  };
  // The sign tells which position comes first along the chain and the size how far apart they are:
  // a step of 0.0005 gives 2, a step of 0.01 gives 3. Comparing raw parameters would give the
  // opposite signs here.
  EXPECT_EQ(bend->CompareParams(onArc(1.0), onArc(1.0005)), -2);
  EXPECT_EQ(bend->CompareParams(onArc(1.01), onArc(1.0)), 3);

  QelCurve* circle =
      factory->CreateCircle(3, QelMathPlane(QelMathPoint(1, 2, 3), QelMathI, QelMathK));
  const QelChainRef loop = sample_chains::Of({circle}, config);
  // A full circle starts and ends at the same point, so a test of end distance alone would wrongly
  // call it degenerate.
  EXPECT_EQ(loop->IsCrvDegenerate(0), 0);
}

TEST_F(CompositeCurveTest, CopiesRunBackPackAndStream) {
  QelFrFCompositeCurve* inverted = nullptr;
  CreateCompositeCurve_InvertCcv(bend.Get(), inverted);
  const QelChainRef reversed = QelChainRef::Adopt(inverted);
  ASSERT_TRUE(reversed);
  EXPECT_NEAR(reversed->GetLength(), kBendLength, 1e-6);
  for (const double length : {0.5, 7.0, 13.0, 25.0}) {
    QelFrFCCvParam onReversed;
    ASSERT_EQ(reversed->GetParamFromLength(length, onReversed), 0);
    // A point at some length on the reversed chain lies at the total minus that length on the
    // bend. The four lengths reach all three curves: 0.5 and 7 the last line, 13 the arc, 25 the
    // first line.
    EXPECT_LT(reversed->EvalPoint(onReversed).DistanceTo(BendPoint(kBendLength - length)), 1e-6);
  }

  QelCurve* line = factory->CreateLine(QelMathPoint(1, 1, 0), QelMathPoint(9, 3, 2));
  // Three adjoining ranges of one line, 0 to 2, 2 to 5 and 5 to its end. The vectors are
  // temporaries, and their data stays valid only until this full expression ends, which covers the
  // call.
  const QelChainRef thirds = QelChainRef::Adopt(CreateCompositeCurve(
      3, std::vector<QelCurve*>(3, line).data(),
      std::vector<QelCrvLimits>{
          QelCrvLimits(0.0, 2.0, line->GetParamReference()),
          QelCrvLimits(2.0, 5.0, line->GetParamReference()),
          QelCrvLimits(5.0, line->GetLimits().GetHighValue(), line->GetParamReference())}
          .data(),
      std::vector<int>{1, 1, 1}.data(), nullptr));
  QelFrFCompositeCurve* packed = nullptr;
  CreateCompositeCurve_PackCcv(thirds.Get(), packed);
  const QelChainRef whole = QelChainRef::Adopt(packed);
  ASSERT_TRUE(whole);
  // Pieces of the same curve whose limits meet merge into one, and the unchanged length shows that
  // no range was lost or counted twice.
  EXPECT_EQ(whole->GetNumberOfCurves(), 1);
  EXPECT_NEAR(whole->GetLength(), thirds->GetLength(), 1e-6);

  QelFrFCompositeCurve* streamable = nullptr;
  CreateCompositeCurve_Streamable(bend.Get(), streamable);
  // The bend can be streamed as it is, so the same object comes back and not a copy.
  EXPECT_EQ(streamable, bend.Get());
}

TEST_F(CompositeCurveTest, AStreamKeepsOrientationsSidesLimitsAndPackIndexes) {
  // Indexes other than the default {1, 1, 1} are needed, otherwise a stream that dropped them
  // would go unnoticed.
  bend->SetPackIndexes(QelRawCollint{1, 1, 2});
  QelVyrStream written;
  bend->Stream(written);
  QelVyrStream stream(written.GetBytes());
  double ratio = 0;
  const QelChainRef read = QelChainRef::Adopt(QelUnStreamFrFCompositeCurve(stream, 0, ratio));
  ASSERT_TRUE(read);
  EXPECT_EQ(Orientations(*read), Orientations(*bend));
  QelRawCollint indexes;
  read->GetPackIndexes(indexes);
  EXPECT_EQ(indexes, (QelRawCollint{1, 1, 2}));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(read->GetSupportSide(i), bend->GetSupportSide(i));
    EXPECT_EQ(read->GetCurveLimits(i), bend->GetCurveLimits(i));
  }
  ExpectSamePoints(*read, *bend, 1e-12);
}

TEST_F(CompositeCurveTest, ACloneOutlivesTheFactoryOfItsSource) {
  QelGeoFactory* other = VyrCreateRootContainer();
  QelGeoFactory* source = VyrCreateRootContainer();
  QelChainRef original = sample_chains::Bend(source, config);
  QelCloneManager manager(other);
  const QelChainRef clone = QelChainRef::Adopt(original->Clone(manager));
  // The original chain lets go of its curves before their container is closed. From here on the
  // clone can rely only on what was copied into the other container.
  original = QelChainRef();
  QelCloseVyrContainer(source);
  ASSERT_TRUE(clone);
  EXPECT_NEAR(clone->GetLength(), kBendLength, 1e-6);
  QelFrFCCvParam middle;
  clone->GetParamFromLength(10 + 1.25 * QelPI, middle);
  EXPECT_LT(clone->EvalPoint(middle).DistanceTo(BendPoint(10 + 1.25 * QelPI)), 1e-6);
  QelFrFCompositeCurve* held = clone.Get();
  // The extra reference is given back right after the handle takes the chain, so the handle must
  // not count on it; it still returns the same object.
  held->AddRef();
  QelFrFCompositeCurveHandle handle;
  handle.Set(held);
  held->Release();
  EXPECT_EQ(handle.Get(), held);
  // The handle is emptied while the container of the chain's curves is still open.
  handle.Set(nullptr);
  QelCloseVyrContainer(other);
}

TEST_F(CompositeCurveTest, RelativeOrientationOfSegmentsAndSquares) {
  QelCurve* a = factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(5, 1, 0));
  QelCurve* b = factory->CreateLine(QelMathPoint(0, 2, 0), QelMathPoint(5, 3, 0));
  // The same segment as b with its ends swapped, so only the direction can account for the change
  // of sign.
  QelCurve* c = factory->CreateLine(QelMathPoint(5, 3, 0), QelMathPoint(0, 2, 0));
  EXPECT_EQ(RelativeCurveOrientation(a, a->GetLimits(), b, b->GetLimits(), config), 1);
  EXPECT_EQ(RelativeCurveOrientation(a, a->GetLimits(), c, c->GetLimits(), config), -1);

  const QelChainRef inner =
      sample_chains::Polyline(factory, config, {{1, 1, 2}, {3, 1, 2}, {3, 3, 2}, {1, 3, 2}}, true);
  const QelChainRef outer =
      sample_chains::Polyline(factory, config, {{0, 0, 2}, {4, 0, 2}, {4, 4, 2}, {0, 4, 2}}, true);
  // The corners of the outer square taken the other way round from the same start.
  const QelChainRef backwards =
      sample_chains::Polyline(factory, config, {{0, 0, 2}, {0, 4, 2}, {4, 4, 2}, {4, 0, 2}}, true);
  // The answer must be the same with no configuration at all as with the fixture's.
  for (QelSoftwareConfiguration* level :
       {static_cast<QelSoftwareConfiguration*>(nullptr), config}) {
    const QelFrFCCvLimits innerLimits(inner.Get()), outerLimits(outer.Get()),
        backLimits(backwards.Get());
    EXPECT_EQ(RelativeCCvOrientation(inner.Get(), innerLimits, outer.Get(), outerLimits, level), 1);
    EXPECT_EQ(RelativeCCvOrientation(inner.Get(), innerLimits, backwards.Get(), backLimits, level),
              -1);
  }
}

TEST_F(CompositeCurveTest, BadInputIsRefusedWithoutLocksLeftBehind) {
  QelCurve* line = factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(1, 0, 0));
  QelCurve* withNull[2] = {line, nullptr};
  // The valid line comes first, so it may already be held when the null is met; the refusal has to
  // undo that.
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20003, [&] { CreateCompositeCurve(2, withNull); }));
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20003, [&] { CreateCompositeCurve(0, withNull); }));
  // The line is free: removing it destroys it.
  factory->Remove(line);
  // A hold left over from either refused call would keep the line alive after its removal.
  EXPECT_FALSE(IsValidGeometricObject(line));
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20003, [&] {
    bend->SetPackIndexes(QelRawCollint{1, 3, 3});
  }));
  QelRawCollint kept;
  bend->GetPackIndexes(kept);
  // The bend never had indexes set, so {1, 1, 1} is its default, and the refused list, which skips
  // 2, must leave it alone.
  EXPECT_EQ(kept, (QelRawCollint{1, 1, 1}));
}

}  // namespace
}  // namespace galvorn
