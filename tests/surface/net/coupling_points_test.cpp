/*
 * Tests the coupling point record, which holds 1-based entries and one linear parameter, and the
 * ordered container that takes such records over. InsertMappingCouplingPt returns 1 when it keeps
 * a point and 0 when it refuses it, and that decides who deletes the point. A coupling double with
 * a simple formula shows whether the container had to ask for a missing parameter, and with which
 * indices.
 */
#include "galvorn/surface/net/coupling_points.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "galvorn/platform/base/report.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "support/sweep_doubles.h"

namespace galvorn {
namespace {

/// Answers w = 10 * (curve + 1) + the parameter, and counts its calls with their arguments.
class RecordingCoupling : public sweep_doubles::NullCoupling {
 public:
  bool GetCouplingParam(int i, int curve, const QelCrvParam& param, double& w) override {
    calls.push_back({i, curve});
    // i is recorded but does not enter w: curve 2 at 0.25 gives 10 * 3 + 0.25 = 30.25 whatever i
    // is.
    w = 10.0 * (curve + 1) + param.GetParam();
    return true;
  }
  std::vector<std::pair<int, int>> calls;
};

QelFrFCouplingPts* CouplingPointAt(double w) {
  auto* point = new QelFrFCouplingPts(2);
  point->SetCurveLinearParam(w);
  return point;
}

std::vector<double> ParamsOf(const QelFrFCouplingVectors& vectors) {
  std::vector<double> params;
  for (QelFrFCouplingPts* point : vectors._CouplingPts) {
    params.push_back(point->GetCurveLinearParam());
  }
  return params;
}

TEST(CouplingPointsTest, EntriesStartEmptyAndCheckTheirRange) {
  QelFrFCouplingPts point(3);
  EXPECT_EQ(point.GetDimQelFrFCouplingPts(), 3);
  EXPECT_LT(point.GetCurveLinearParam(), 0.0);
  EXPECT_EQ(point.GetNumCCVCouplingPts(3), 0);
  EXPECT_EQ(point.GetTypeCCVCouplingPts(1), -1);
  EXPECT_EQ(point.GetContinuity(2), -1);

  QelCrvParam param(0.75);
  // Set before SetAllParCouplingPts, so the check below also shows that the second call leaves the
  // continuity alone.
  point.SetContinuity(2, 1);
  point.SetAllParCouplingPts(2, 4, 5, param, 2);
  EXPECT_EQ(point.GetNumCCVCouplingPts(2), 4);
  EXPECT_EQ(point.GetNumCRVCouplingPts(2), 5);
  EXPECT_EQ(point.GetTypeCCVCouplingPts(2), 2);
  EXPECT_EQ(point.GetContinuity(2), 1);
  EXPECT_EQ(point.GetParamCouplingPts(2)->GetParam(), 0.75);

  // The four calls that follow use the indices 0, 4, 4 and -1, all outside 1 to 3, and one report
  // is expected from each.
  QelReportCounter reports;
  point.SetAllParCouplingPts(0, 1, 1, param, 1);
  point.SetContinuity(4, 2);
  EXPECT_EQ(point.GetParamCouplingPts(4), nullptr);
  EXPECT_EQ(point.GetNumCCVCouplingPts(-1), 0);
  EXPECT_EQ(reports.GetCount(QelReportKind::kNull), 4);
  EXPECT_EQ(point.GetContinuity(3), -1);
}

TEST(CouplingPointsTest, InsertionKeepsOrderAndRefusesNearDuplicates) {
  RecordingCoupling coupling;
  QelFrFCouplingVectors vectors;
  const double tolerance = 0.01;  // gap 0.1
  struct Offer {
    double w;
    unsigned char taken;
  };
  // The tolerance is a squared distance: 5.09 is 0.09 from 5.0 and is refused, 5.11 is 0.11 away
  // and is kept. Its closeness to 5.09 does not matter, as a refused point is not stored.
  const Offer offers[] = {{5.0, 1},  {2.0, 1}, {9.0, 1},  {5.09, 0}, {4.95, 0},
                          {5.11, 1}, {1.0, 1}, {8.95, 0}, {12.0, 1}, {2.0, 0}};
  for (const Offer& offer : offers) {
    QelFrFCouplingPts* point = CouplingPointAt(offer.w);
    const unsigned char taken = vectors.InsertMappingCouplingPt(tolerance, point, &coupling);
    EXPECT_EQ(taken, offer.taken) << offer.w;
    // An accepted point now belongs to vectors, so only a refused one is deleted here.
    if (!taken) delete point;
  }
  EXPECT_EQ(ParamsOf(vectors), (std::vector<double>{1.0, 2.0, 5.0, 5.11, 9.0, 12.0}));
  EXPECT_TRUE(coupling.calls.empty());  // every parameter was set
}

TEST(CouplingPointsTest, AnUnsetParameterComesFromTheFirstRecordedEntry) {
  RecordingCoupling coupling;
  QelFrFCouplingVectors vectors;
  auto* point = new QelFrFCouplingPts(3);
  QelCrvParam param(0.25);
  // Entry 1 stays unset, which makes entry 2 the first recorded one; its numbers 2 and 3 reach the
  // coupling as 1 and 2, and entry 3 causes no call.
  point->SetAllParCouplingPts(2, 2, 3, param, 1);
  QelCrvParam later(0.5);
  point->SetAllParCouplingPts(3, 3, 1, later, 1);
  ASSERT_EQ(vectors.InsertMappingCouplingPt(1e-3, point, &coupling), 1);
  ASSERT_EQ(coupling.calls.size(), 1u);
  EXPECT_EQ(coupling.calls[0], std::make_pair(1, 2));  // 0-based in the call
  EXPECT_DOUBLE_EQ(point->GetCurveLinearParam(), 30.25);
}

TEST(CouplingPointsTest, ACopyOwnsItsOwnPoints) {
  RecordingCoupling coupling;
  auto vectors = std::make_unique<QelFrFCouplingVectors>();
  vectors->InsertMappingCouplingPt(1e-3, CouplingPointAt(1.0), &coupling);
  vectors->InsertMappingCouplingPt(1e-3, CouplingPointAt(3.0), &coupling);
  QelFrFCouplingVectors copy(*vectors);
  EXPECT_NE(copy._CouplingPts[1], vectors->_CouplingPts[1]);
  vectors.reset();  // the sanitizer build sees a double deletion or a read after it
  EXPECT_EQ(ParamsOf(copy), (std::vector<double>{1.0, 3.0}));
}

}  // namespace
}  // namespace galvorn
