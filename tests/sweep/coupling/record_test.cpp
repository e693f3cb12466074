/*
 * Checks couplings from the outside in two ways: what survives being written to a stream and read
 * back, and what stays in the factory once a coupling is gone. For the first, a coupling goes
 * through QelFrFStreamUtil into bytes, a second coupling is read from them, and the points of both
 * are compared. For the second, an ObjectCountCheck spans the life of couplings, including a
 * refused call and a construction that raises. Each coupling a test obtains must be given back
 * with Remove before the check's scope closes.
 */
#include <gtest/gtest.h>

#include <string>

#include "galvorn/core/replay/stream_util.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/sweep/coupling/coupling_factories.h"
#include "galvorn/sweep/frame/moving_frame_factories.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "sweep/coupling/coupling_fixture.h"

namespace galvorn {
namespace {

class CouplingRecordTest : public CouplingTest {
 protected:
  /// Writes the coupling, reads it back and compares the points of every guide at 11 values of w.
  void ExpectRoundTrip(QelFrFCoupling* original, double tolerance) {
    QelFrFStreamUtil util;
    QelVyrStream written;
    util.WriteCoupling(written, 0, original);
    // A second stream built from the written bytes, so reading does not depend on where writing
    // left the first.
    QelVyrStream stream(written.GetBytes());
    QelFrFCoupling* read = nullptr;
    util.ReadCoupling(stream, read);
    ASSERT_NE(read, nullptr);
    int kind = 0, readKind = 0;
    original->GetCouplingType(kind);
    read->GetCouplingType(readKind);
    EXPECT_EQ(readKind, kind);
    // Must hold before the loop below, which indexes the guides of both couplings by the
    // original's count.
    ASSERT_EQ(read->GetNbGuides(), original->GetNbGuides());
    for (int k = 0; k <= 10; ++k)
      for (int i = 0; i < original->GetNbGuides(); ++i)
        EXPECT_THAT(PointOf(*read, k / 10.0, i), IsNear(PointOf(*original, k / 10.0, i), tolerance))
            << "w = " << k / 10.0 << ", guide " << i;
    Remove(read);
  }
};

TEST_F(CouplingRecordTest, ImposedPointsAndIntersectionCouplingsComeBack) {
  QelChainRef a = Polyline({{2, -1, 3}, {32, -1, 3}, {102, -1, 3}});
  // This chain runs from (12, 19, 8) to (92, 19, 8), against its stored line. An orientation lost
  // in the stream would swap its ends, and the compared points would show it.
  QelChainRef b = ReversedLine({92, 19, 8}, {12, 19, 8});
  QelFrFObject owner = Owner();
  QelFrFCompositeCurve* chains[2] = {a.Get(), b.Get()};
  QelFrFCoupling* imposed = CreateImposedPointsCoupling(owner, 2, chains, nullptr, nullptr);
  ExpectRoundTrip(imposed, 1e-12);
  Remove(imposed);

  QelChainRef spine = Polyline({{5, -3, 2}, {65, 77, 2}});
  QelChainRef guide = ReversedLine({57, 83, 32}, {-3, 3, 12});
  // Without a frame the first guide also serves as the spine, so it is listed here along with the
  // line its planes cut.
  QelList<QelFrFCompositeCurve*> guides{spine.Get(), guide.Get()};
  QelFrFCoupling* intersection = CreateIntersectCoupling(owner, &guides, nullptr, 1);
  ExpectRoundTrip(intersection, 1e-9);
  Remove(intersection);
}

TEST_F(CouplingRecordTest, OtherKindsAndAbsentCouplingsGiveNull) {
  QelChainRef a = Polyline({{0, 0, 0}, {10, 0, 0}});
  QelFrFObject owner = Owner();
  QelFrFCompositeCurve* chains[1] = {a.Get()};
  QelFrFCoupling* parametric = CreateCCVParametricCoupling(owner, chains, 1, 1, nullptr, 1e-6);
  QelFrFStreamUtil util;
  QelVyrStream written;
  util.WriteCoupling(written, 0, parametric);
  // Both records share one stream: the second read succeeds in its role only if the first consumed
  // exactly the parametric record.
  util.WriteCoupling(written, 0, nullptr);
  Remove(parametric);

  QelVyrStream stream(written.GetBytes());
  QelReportCounter reports;
  QelTraceCapture trace;
  // Any non-null address will do: it is never dereferenced, and finding null afterwards proves
  // that ReadCoupling assigned the pointer.
  QelFrFCoupling* read = reinterpret_cast<QelFrFCoupling*>(&util);
  util.ReadCoupling(stream, read);
  EXPECT_EQ(read, nullptr);
  EXPECT_EQ(reports.GetCount(QelReportKind::kError), 0);
  EXPECT_EQ(trace.GetText().find("No moving frame unstream"), std::string::npos);
  util.ReadCoupling(stream, read);
  EXPECT_EQ(read, nullptr);
  // The counter spans both reads and stood at 0 after the first, so this one error belongs to the
  // absent coupling.
  EXPECT_EQ(reports.GetCount(QelReportKind::kError), 1);
  EXPECT_NE(trace.GetText().find("No moving frame unstream"), std::string::npos);
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

TEST_F(CouplingTest, CouplingsLeaveNothingInTheFactory) {
  QelChainRef spine = Polyline({{5, -3, 2}, {65, 77, 2}});
  QelChainRef guide = ReversedLine({57, 83, 32}, {-3, 3, 12});
  QelFrFObject owner = Owner();
  // Declared after the chains and the owner, so they are already in its baseline and, destruction
  // running in reverse, still alive when it goes.
  const ObjectCountCheck check(factory);
  {
    QelFrFCompositeCurve* chains[2] = {spine.Get(), guide.Get()};
    QelFrFCoupling* imposed = CreateImposedPointsCoupling(owner, 2, chains, nullptr, nullptr);
    QelFrFCCvParam point[2];
    spine->GetParamFromLength(30, point[0]);
    guide->GetParamFromLength(60, point[1]);
    QelFrFCCvParam* points[1] = {point};
    imposed->SetContinuityOptions(1, 0);
    imposed->SetImposedPoints(1, points);
    QelFrFCCvParam crossed[2];  // before the first point on the spine, after it on the guide
    spine->GetParamFromLength(10, crossed[0]);
    guide->GetParamFromLength(80, crossed[1]);
    // One row per imposed point, one position per guide. From row to row the spine falls from
    // length 30 to 10 while the guide rises from 60 to 80, so the order is contradictory.
    QelFrFCCvParam* twice[2] = {point, crossed};
    EXPECT_TRUE(
        RaisesCode<QelFrFOpeInputError>(0x20012, [&] { imposed->SetImposedPoints(2, twice); }));
    Remove(imposed);
  }
  {
    QelList<QelFrFCompositeCurve*> guides{spine.Get(), guide.Get()};
    QelFrFCoupling* intersection = CreateIntersectCoupling(owner, &guides, nullptr, 1);
    const QelMathInterval domains[1] = {{0, 1}};
    intersection->SetDomains(domains, 1, {0, 0}, {0, 0});
    intersection->SetCurrentDomain(0);
    // At w = 0.3 the guide is at (-3 + 18, 3 + 24, 12 + 6) = (15, 27, 18).
    EXPECT_THAT(PointOf(*intersection, 0.3, 1), IsNear(QelMathPoint(15, 27, 18), 1e-9));
    Remove(intersection);
  }
  {
    QelFrFCompositeCurve* chains[2] = {spine.Get(), guide.Get()};
    QelFrFCoupling* develop = CreateDevelopCoupling(owner, 2, chains, nullptr);
    develop->ComputeMapping();
    // Confirms that the mapping produced points, so the removal is tried on a coupling that has
    // done its work.
    EXPECT_GT(develop->GetNbImposedPoints(), 0);
    Remove(develop);
  }
}

TEST_F(CouplingTest, AFailedConstructionLeavesNothingInTheFactory) {
  // A frame whose viewing direction is its plane direction has no axes: its plane raises, and the
  // coupling that asked for it goes with its plane surfaces before the error reaches the caller.
  QelChainRef spine = Polyline({{5, -3, 2}, {65, 77, 2}});
  QelChainRef guide = ReversedLine({57, 83, 32}, {-3, 3, 12});
  QelFrFObject owner = Owner();
  // The unit direction of the spine: (60, 80, 0) / 100.
  const QelMathDirection direction(QelMathVector(0.6, 0.8, 0));
  QelFrFMovingFrame* frame = CreateParallelToPlaneMovingFrame(owner, spine.Get(), &direction, 1);
  ASSERT_NE(frame, nullptr);
  frame->SetViewingDirection(direction);
  QelList<QelFrFCompositeCurve*> guides{guide.Get()};
  {
    // Opened after the frame exists and closed before it is removed, so the frame does not alter
    // the count.
    const ObjectCountCheck check(factory);
    std::string raised;
    try {
      CreateIntersectCoupling(owner, &guides, frame, 1);
    } catch (const QelError& error) {
      raised = error.what();
    }
    // If nothing was raised the string is still empty and the search fails, so a silent success is
    // caught too.
    EXPECT_NE(raised.find("TopOpInSweepColinearDirectionsInMF_ERR_7077"), std::string::npos)
        << raised;
  }
  Remove(frame);
}

}  // namespace
}  // namespace galvorn
