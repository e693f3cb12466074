/*
 * Runs the first curve cleaner on chains of two curves that almost meet, and checks that it closes
 * the gap and the kink without touching its input. The fixture builds the curve pair with
 * MakePair, wraps it with Chain, and the tests hand that chain to CreateCCVCleaner and read back
 * the cleaned chain and the per-curve flags. Two tests also record a run: one replays it and
 * compares points, the other alters the recorded bytes and watches how loading answers. MakePair
 * must come before Chain, since it fills the two curve pointers.
 */
#include "galvorn/curve/cleaning/cleaner/cleaner.h"

#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/replay/record.h"
#include "galvorn/platform/replay/replayer.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/spline/multiform.h"
#include "support/geometry_fixture.h"
#include "support/records.h"

namespace galvorn {
namespace {

/// The rotation of v by an angle about a unit axis.
QelMathVector Rotate(const QelMathVector& v, const QelMathVector& axis, double angle) {
  // Rodrigues' formula. The last term keeps the part of v along the axis; it vanishes for the
  // vectors turned in MakePair, which are normal to z.
  return v * std::cos(angle) + axis.Cross(v) * std::sin(angle) +
         axis * (axis.Dot(v) * (1 - std::cos(angle)));
}

class CleanerTest : public GeometryTest {
 protected:
  /// The quintic Bezier on [0, 1] through these end points and derivatives.
  QelNurbsCurve* Quintic(const QelMathPoint& a, const QelMathVector& da, const QelMathVector& sa,
                         const QelMathPoint& b, const QelMathVector& db, const QelMathVector& sb) {
    // For degree 5 the end derivatives are 5(P1 - P0) and 20(P2 - 2 P1 + P0). Solving gives P1 = a
    // + da/5 and P2 = a + 0.4 da + sa/20; the other end mirrors this with the sign of db changed.
    const std::vector<QelMathPoint> poles = {
        a, a + da / 5, a + da * 0.4 + sa / 20, b - db * 0.4 + sb / 20, b - db / 5, b};
    return factory->CreateNurbsCurve(QelKnotVector::CreateOneArc(5, 0.0, 1.0), false, poles);
  }

  /// Curves of lengths near 10 and 30 away from the origin; the second starts 5e-4 off the first,
  /// normal to its tangent, turned by 0.2 degree.
  void MakePair(bool lineFirst = false) {
    // The joint is at (128, -34, 15). Both quintics have curvature 0.1 there, 10/10^2 and 90/30^2,
    // so they differ in position, tangent direction and speed but not in the size of their
    // curvature.
    const QelMathPoint origin(120, -40, 15);
    const QelMathVector t(0.8, 0.6, 0), n(-0.6, 0.8, 0), z(0, 0, 1);
    const QelMathPoint joint = origin + t * 10;
    // The cast gives both branches of the conditional one pointer type.
    first = lineFirst ? static_cast<QelCurve*>(factory->CreateLine(origin, joint))
                      : Quintic(origin, t * 9 + n * 2, n * 3 - z * 4, joint, t * 10, n * 10);
    const QelMathVector t2 = Rotate(t, z, 0.2 * QelDegreeToRadian);
    const QelMathPoint start = joint + n * 5e-4;
    second = Quintic(start, t2 * 30, Rotate(n, z, 0.2 * QelDegreeToRadian) * 90,
                     start + t2 * 29 + n * 4 - z * 3, t2 * 28 - z * 5, z * 6 - n * 10);
  }

  QelChainRef Chain(std::vector<QelCurve*> curves) {
    QelChainRef chain =
        QelChainRef::Adopt(CreateCompositeCurve(static_cast<int>(curves.size()), curves.data()));
    // CreateCCVCleaner takes no configuration argument, so the chain is given the fixture's one
    // here.
    chain->SetSoftwareConfiguration(config);
    return chain;
  }

  /// The largest distance between two curves at equal parameters over [a, b].
  static double Apart(const QelCurve* one, const QelCurve* two, double a, double b) {
    double largest = 0;
    for (int s = 0; s <= 200; ++s) {
      const double t = a + s * (b - a) / 200;
      largest = std::max(
          largest,
          (one->EvalPoint(one->CreateParam(t)) - two->EvalPoint(two->CreateParam(t))).Norm());
    }
    return largest;
  }

  QelCurve* first = nullptr;
  QelCurve* second = nullptr;
};

TEST_F(CleanerTest, ClosesGapAndKinkAndKeepsTheFarTwoThirds) {
  for (bool reversed : {false, true}) {
    MakePair();
    QelCurve* right = second;
    if (reversed) {
      // After Invert, right at t is the point of second at 1 - t, so the chain has to walk it
      // backwards and reports orientation -1.
      QelMathNurbsMultiForm turned(config, second, nullptr);
      turned.Invert();
      right = turned.ConvertToNurbsCurve(factory);
    }
    QelChainRef chain = Chain({first, right});
    ASSERT_EQ(chain->GetOrientation(1), reversed ? -1 : 1);
    // Taken before the cleaner exists, to compare with the chain's start point after cleaning.
    const QelMathPoint inputStart = chain->GetStartPoint(1);
    std::unique_ptr<QelCCVCleaner> cleaner(CreateCCVCleaner(factory, chain.Get()));
    ASSERT_NE(cleaner, nullptr);
    QelChainRef cleaned = QelChainRef::Adopt(cleaner->GetCleanedCCV());
    ASSERT_NE(cleaned.Get(), chain.Get());
    // The input misses by 5e-4 and 0.2 degree, about 3.5e-3 radian, so an uncleaned joint cannot
    // pass these bounds.
    EXPECT_LT((cleaned->GetEndPoint(0) - cleaned->GetStartPoint(1)).Norm(), 1e-9) << reversed;
    EXPECT_LT(cleaned->GetEndTangent(0).GetAngleTo(cleaned->GetStartTangent(1)), 1e-8) << reversed;
    EXPECT_EQ(cleaner->GetNewCurveFlags()[0], 1);
    EXPECT_EQ(cleaner->GetNewCurveFlags()[1], 1);
    // The far two thirds do not move.
    EXPECT_LT(Apart(cleaned->GetCurve(0), first, 0, 2.0 / 3), 1e-10);
    // The reversed curve meets the connection at its own end.
    const double far0 = reversed ? 0 : 1.0 / 3, far1 = reversed ? 2.0 / 3 : 1;
    // The comparison is with right, not second: on the reversed pass their parameters run in
    // opposite directions.
    EXPECT_LT(Apart(cleaned->GetCurve(1), right, far0, far1), 1e-10);
    // The input is untouched.
    EXPECT_EQ(chain->GetCurve(0), first);
    EXPECT_EQ(chain->GetCurve(1), right);
    EXPECT_EQ(chain->GetStartPoint(1), inputStart);
  }
}

// The line must come back as the same pointer with flag 0, so the quintic alone has to absorb the
// gap and the kink.
TEST_F(CleanerTest, ALineStaysTheSameObject) {
  MakePair(true);
  QelChainRef chain = Chain({first, second});
  std::unique_ptr<QelCCVCleaner> cleaner(CreateCCVCleaner(factory, chain.Get()));
  QelChainRef cleaned = QelChainRef::Adopt(cleaner->GetCleanedCCV());
  EXPECT_EQ(cleaned->GetCurve(0), first);
  EXPECT_EQ(cleaner->GetNewCurveFlags()[0], 0);
  EXPECT_EQ(cleaner->GetNewCurveFlags()[1], 1);
  EXPECT_LT((cleaned->GetEndPoint(0) - cleaned->GetStartPoint(1)).Norm(), 1e-9);
  EXPECT_LT(cleaned->GetEndTangent(0).GetAngleTo(cleaned->GetStartTangent(1)), 1e-8);
}

TEST_F(CleanerTest, ARecordedRunReplaysToTheSameCurves) {
  MakePair();
  QelChainRef chain = Chain({first, second});
  std::vector<QelMathPoint> recorded;
  QelVyrReplayRecord::Start();
  {
    // The inner scope destroys the cleaner and releases the cleaned chain before Stop collects the
    // records.
    std::unique_ptr<QelCCVCleaner> cleaner(CreateCCVCleaner(factory, chain.Get()));
    QelChainRef cleaned = QelChainRef::Adopt(cleaner->GetCleanedCCV());
    for (int k = 0; k < 2; ++k) {
      for (int s = 0; s <= 20; ++s) {
        recorded.push_back(
            cleaned->GetCurve(k)->EvalPoint(cleaned->GetCurve(k)->CreateParam(s / 20.0)));
      }
    }
  }
  std::vector<QelVyrRecord> records = QelVyrReplayRecord::Stop().records;
  ASSERT_EQ(records.size(), 1u);
  QelVyrReplayer replayer(records[0]);
  // The cast gives null if the record rebuilds some other operator, which the next assertion
  // catches.
  auto* loaded = dynamic_cast<QelCCVCleaner*>(replayer.Load());
  ASSERT_NE(loaded, nullptr);
  // Run as outside the replay tool, which would hand the result over as a wire body of NURBS.
  const QelVyrIsUnderZmt::Scope outside(false);
  EXPECT_EQ(loaded->Run(), 0);
  const QelFrFCompositeCurve* cleaned = loaded->GetCleanedCCV();
  ASSERT_NE(cleaned, nullptr);
  // Walks the points in the order they were stored, so p equals 21 k + s; the second curve starts
  // at 21.
  std::size_t p = 0;
  for (int k = 0; k < 2; ++k) {
    for (int s = 0; s <= 20; ++s, ++p) {
      const QelMathPoint point =
          cleaned->GetCurve(k)->EvalPoint(cleaned->GetCurve(k)->CreateParam(s / 20.0));
      EXPECT_LT((point - recorded[p]).Norm(), 1e-12) << k << " " << s;
    }
  }
}

TEST_F(CleanerTest, DamagedRecordsGiveNoOperatorAndShortOnesRaise) {
  MakePair();
  QelChainRef chain = Chain({first, second});
  QelVyrReplayRecord::Start();
  {
    std::unique_ptr<QelCCVCleaner> cleaner(CreateCCVCleaner(factory, chain.Get()));
    QelChainRef cleaned = QelChainRef::Adopt(cleaner->GetCleanedCCV());
  }
  std::vector<QelVyrRecord> records = QelVyrReplayRecord::Stop().records;
  ASSERT_EQ(records.size(), 1u);
  const QelVyrRecord& record = records[0];
  // The cleaner's own fields end the input: "iVersion", a short (type code 2), then
  // "WireBodyTag", a long (type code 3), each with its little-endian value.
  ASSERT_GE(record.input.size(), 8u);
  // The two fields take 1 + 2 and 1 + 4 bytes, hence 8: the version value is at o + 1 and the tag
  // value at o + 4. The size check above keeps this unsigned subtraction from wrapping.
  const std::size_t o = record.input.size() - 8;
  ASSERT_EQ(record.input[o], 2);
  ASSERT_EQ(record.input[o + 1], 1);
  ASSERT_EQ(record.input[o + 3], 3);

  struct Case {
    const char* what;
    std::size_t at;
    std::vector<std::uint8_t> value;
    bool loads;
    int nullReports;
  };
  // Each value overwrites the bytes from its offset on. Both bad tags must stop the load, but the
  // tag 0 does so without a null report, while 0x7fffffff, stored low byte first, gives one.
  const Case cases[] = {
      {"as recorded", o + 1, {1, 0}, true, 0},
      {"a later version, read with a warning", o + 1, {2, 0}, true, 0},
      {"a wire body tag of 0", o + 4, {0, 0, 0, 0}, false, 0},
      {"a wire body tag that finds nothing", o + 4, {0xff, 0xff, 0xff, 0x7f}, false, 1},
  };
  for (const Case& c : cases) {
    // Made afresh for each case, so text and counts from one case do not reach the next.
    QelTraceCapture trace;
    QelReportCounter reports;
    EXPECT_EQ(sample_records::LoadsWithInputBytes(record, c.at, c.value), c.loads) << c.what;
    EXPECT_EQ(reports.GetCount(QelReportKind::kNull), c.nullReports) << c.what;
    const bool warned = trace.GetText().find("some information will be lost") != std::string::npos;
    // The unaltered case shares the offset o + 1 but holds version 1, so the value is tested as
    // well; version 2 alone must warn.
    EXPECT_EQ(warned, c.at == o + 1 && c.value[0] == 2) << c.what;
  }
  sample_records::ExpectCutRecordsToRaise(record, o);
}

TEST_F(CleanerTest, MissingInputsGiveNoOperator) {
  MakePair();
  QelChainRef chain = Chain({first, second});
  QelReportCounter reports;
  EXPECT_EQ(CreateCCVCleaner(nullptr, chain.Get()), nullptr);
  EXPECT_EQ(CreateCCVCleaner(factory, nullptr), nullptr);
  // The counter spans both calls, so the expected total is one report for each null argument.
  EXPECT_EQ(reports.GetCount(QelReportKind::kNull), 2);
}

}  // namespace
}  // namespace galvorn
