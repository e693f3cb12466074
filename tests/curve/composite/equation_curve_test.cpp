/*
 * Builds equation curves, whose coordinates are functions of the parameter over knot intervals
 * called arcs, and checks them against positions known in closed form. One fixture method splits a
 * sample bend into two arcs whose functions read arc length through engines kept in the fixture.
 * The tests use that data to check evaluation, streaming, lookup of arcs, copying and cloning. The
 * remaining ones feed in malformed streams, and turn a polynomial equation curve into a NURBS
 * chain.
 */
#include "galvorn/curve/composite/equation_curve.h"

#include <memory>

#include "galvorn/curve/composite/arc_length_engine.h"
#include "galvorn/curve/composite/arc_length_function.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/foreign_curve.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using sample_chains::BendPoint;
using sample_chains::kBendLength;

// Arc length at the joint of the two arcs: the first segment is 10 long and the quarter circle of
// radius 5 adds 5 * pi / 2, so the joint is at about 17.854.
constexpr double kArcEnd = 10 + 2.5 * QelPI;

class EquationCurveTest : public GeometryTest {
 protected:
  /// Two arcs: the bend up to the end of its circle, then its last segment, each read in arc
  /// length by an engine of its own.
  std::unique_ptr<QelFrFCurveEquationData> TwoArcs(int rankOffset = 0) {
    QelChainRef bend = sample_chains::Bend(factory, config);
    // The engines get raw pointers to these chains and the functions raw pointers to the engines,
    // so both are kept in the fixture, beyond this call. A second call replaces them, so use the
    // result of one call before making the next.
    first = sample_chains::Of({bend->GetCurve(0), bend->GetCurve(1)}, config);
    last = sample_chains::Of({bend->GetCurve(2)}, config);
    firstEngine = std::make_unique<QelG2IntoC2CommonEngine>(first.Get());
    lastEngine = std::make_unique<QelG2IntoC2CommonEngine>(last.Get());
    const double values[3] = {0, kArcEnd, kBendLength};
    // At degree 1, multiplicity 2 clamps both ends and the single middle knot separates the arcs,
    // so three knots give two arcs.
    const int multiplicities[3] = {2, 1, 2};
    QelKnotVector knots(1, 0, 3, values, multiplicities);
    knots.SetIndexOffset(rankOffset);
    const QelMathFunctionX* x[2];
    const QelMathFunctionX* y[2];
    const QelMathFunctionX* z[2];
    QelG2IntoC2CommonEngine* engines[2] = {firstEngine.get(), lastEngine.get()};
    for (int arc = 0; arc < 2; ++arc) {
      // The second argument picks the coordinate: 1, 2 and 3 for x, y and z. Nothing here deletes
      // these functions, because the equation data they are handed to owns them.
      x[arc] = new QelFunctionG2IntoC2(engines[arc], 1, QelGetDefaultTolerance());
      y[arc] = new QelFunctionG2IntoC2(engines[arc], 2, QelGetDefaultTolerance());
      z[arc] = new QelFunctionG2IntoC2(engines[arc], 3, QelGetDefaultTolerance());
    }
    return std::make_unique<QelFrFCurveEquationData>(&knots, x, y, z);
  }

  // Declared ahead of the engines, so that the engines, which point into these chains, are
  // destroyed first.
  QelChainRef first, last;
  std::unique_ptr<QelG2IntoC2CommonEngine> firstEngine, lastEngine;
};

void ExpectTheBend(const QelCurve& curve, double tolerance) {
  for (int k = 0; k <= 30; ++k) {
    // Middles of 31 even steps: k = 0 gives L / 62 and k = 30 gives L - L / 62, so neither end of
    // the curve is sampled.
    const double s = (k + 0.5) / 31 * kBendLength;
    EXPECT_LT(curve.EvalPoint(curve.CreateParam(s)).DistanceTo(BendPoint(s)), tolerance) << s;
  }
}

TEST_F(EquationCurveTest, EvaluatesItsArcsAndComesBackFromAStream) {
  QelForeignCurve* curve = factory->CreateForeignCurve(TwoArcs().release());
  ExpectTheBend(*curve, 1e-9);
  unsigned char answer = 0;
  // The pair of levels pins the first one that can hold this data: 1004 is refused and 1005
  // accepted.
  EXPECT_FALSE(curve->GetData()->IsStreamable(1004, answer));
  EXPECT_TRUE(curve->GetData()->IsStreamable(1005, answer));

  QelVyrStream written;
  curve->GetData()->Stream(written);
  QelVyrStream stream(written.GetBytes());
  // Reading fills an empty object, so what the copy evaluates comes from the bytes alone and not
  // from the fixture's engines.
  auto read = std::make_unique<QelFrFCurveEquationData>();
  read->UnStream(stream);
  QelForeignCurve* copy = factory->CreateForeignCurve(read.release());
  ExpectTheBend(*copy, 1e-6);
}

TEST_F(EquationCurveTest, ArcsAreFoundByTheirRanksWhateverTheOffset) {
  for (const int offset : {0, 2, -1}) {
    const std::unique_ptr<QelFrFCurveEquationData> data = TwoArcs(offset);
    // Ranks run from 1 - offset, arcs from 1; the second is the last segment.
    QelCrvLimits second;
    // With offsets 0, 2 and -1 the second arc has rank 2, 0 and 3.
    data->GetInternalMaxLimits(2 - offset, second);
    EXPECT_EQ(second.GetLowValue(), kArcEnd) << offset;
    EXPECT_EQ(second.GetHighValue(), kBendLength) << offset;

    QelCrvEvalLocal local;
    // The arc number in the parameter stays 2 for each offset, unlike the rank above: it counts
    // from 1.
    data->Eval(QelCrvParam::OnArc(kArcEnd + 3, 2, nullptr), QelCrvEvalCommand::EvalPoint, local);
    EXPECT_LT(local.GetPoint().DistanceTo(BendPoint(kArcEnd + 3)), 1e-9) << offset;
  }
}

TEST_F(EquationCurveTest, CopiesOwnTheirFunctionsAndClonesHaveTheFullLimits) {
  const std::unique_ptr<QelFrFCurveEquationData> data = TwoArcs();
  // Narrower than the knots, so that the copy, which keeps 1 to 5, can be told from the clone,
  // which goes back to 0 to L.
  data->SetLimits(QelCrvLimits(1.0, 5.0));
  auto copy = std::make_unique<QelFrFCurveEquationData>(*data);
  QelCrvLimits limits;
  copy->GetLimits(limits);
  EXPECT_EQ(limits.GetHighValue(), 5.0);
  QelCloneManager manager(factory);
  const std::unique_ptr<QelFrFCurveEquationData> clone(data->Clone(manager));
  ASSERT_TRUE(clone);
  clone->GetLimits(limits);
  EXPECT_EQ(limits.GetLowValue(), 0.0);
  EXPECT_EQ(limits.GetHighValue(), kBendLength);
  // The copy evaluates on its own after the original is gone.
  const QelMathPoint before = [&] {
    QelCrvEvalLocal local;
    copy->Eval(QelCrvParam::OnArc(3.0, 1, nullptr), QelCrvEvalCommand::EvalPoint, local);
    return local.GetPoint();
  }();
  EXPECT_LT(before.DistanceTo(BendPoint(3)), 1e-9);
}

TEST_F(EquationCurveTest, AStreamWithAnInconsistentCountIsRefused) {
  QelVyrStream written;
  // The fourth value, 3, is the number of knots, matched by the three values and three
  // multiplicities that follow.
  for (const int value : {1, 0, 1, 3, 0}) written.WriteLong(value);
  for (const double knot : {0.0, 1.0, 2.0}) written.WriteDouble(knot);
  for (const int multiplicity : {2, 1, 2}) written.WriteLong(multiplicity);
  written.WriteLong(5);  // neither 0 nor 3 (m - 1)
  QelVyrStream stream(written.GetBytes());
  QelFrFCurveEquationData data;
  EXPECT_THROW(data.UnStream(stream), QelVyrNullError);

  QelVyrStream tooFew;
  // Here the knot count is 1, which leaves no interval for an arc. The same object is read into
  // again after the refusal above.
  for (const int value : {1, 0, 1, 1, 0}) tooFew.WriteLong(value);
  QelVyrStream shortStream(tooFew.GetBytes());
  EXPECT_THROW(data.UnStream(shortStream), QelError);
}

TEST_F(EquationCurveTest, AChainOfAnEquationCurveBecomesStreamableAsANurbs) {
  // x = t, y = t^2 / 4, z = 1 - t / 8 on [0, 3].
  const double values[2] = {0, 3};
  const int multiplicities[2] = {2, 2};
  const QelKnotVector knots(1, 0, 2, values, multiplicities);
  // Coefficients run from the constant term upwards, so 0.25 belongs to t^2.
  const double yCoefficients[3] = {0, 0, 0.25};
  const QelMathFunctionX* x[1] = {new QelMathLinearX(0, 1)};
  const QelMathFunctionX* y[1] = {new QelMathPolynomX(2, yCoefficients)};
  const QelMathFunctionX* z[1] = {new QelMathLinearX(1, -0.125)};
  QelForeignCurve* parabola =
      factory->CreateForeignCurve(new QelFrFCurveEquationData(&knots, x, y, z));
  const QelChainRef chain = sample_chains::Of({parabola}, config);
  QelRawCollint refitted;
  const QelChainRef streamable = QelMakeStreamableChain(chain.Get(), &refitted);
  ASSERT_NE(streamable.Get(), chain.Get());
  // Lists the index of each curve that was replaced; the chain has one, at index 0.
  EXPECT_EQ(refitted, (QelRawCollint{0}));
  const QelCurve* nurbs = streamable->GetCurve(0);
  EXPECT_TRUE(nurbs->IsATypeOf(QelNurbsCurveType));
  for (int k = 0; k <= 60; ++k) {
    const double t = 3.0 * k / 60;
    const QelMathPoint expected(t, t * t / 4, 1 - t / 8);
    QelCrvParam nearest;
    // Compares shapes and not parameters: the refitted curve may run at another speed, so the
    // nearest point is sought. For k = 20, t is 1 and the point sought is (1, 0.25, 0.875).
    ASSERT_TRUE(nurbs->GetParam(expected, nearest));
    EXPECT_LT(nurbs->EvalPoint(nearest).DistanceTo(expected), 1.001e-4) << t;
  }
}

}  // namespace
}  // namespace galvorn
