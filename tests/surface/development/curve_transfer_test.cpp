#include "galvorn/surface/development/curve_transfer.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/math/transformation_2d.h"
#include "galvorn/platform/replay/record.h"
#include "galvorn/platform/replay/replayer.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/development/ruled_development.h"
#include "support/geometry_fixture.h"
#include "surface/development/development_fixtures.h"

namespace galvorn {
namespace {

using namespace development_fixtures;

class CurveTransferTest : public GeometryTest {
 protected:
  QelMathTransformation2D Transfer(QelSurface* support, QelSurface* image,
                                   QelSurLimits supportLimits, QelSurLimits imageLimits,
                                   bool reverse, QelSoftwareConfiguration* configuration) {
    QelFrFCurveTransferForDevelop* transfer =
        CreateFrFCurveTransferForDevelop(factory, configuration, support, image, support,
                                         supportLimits, imageLimits, reverse, QelSkillBasic);
    QelMathTransformation2D map;
    transfer->GetTransfoInformation(map);
    EXPECT_EQ(transfer->GetTransferSurface(), reverse ? support : image);
    Remove(transfer);
    return map;
  }
};

void ExpectSameMap(const QelMathTransformation2D& a, const QelMathTransformation2D& b,
                   double bound) {
  double ca[6], cb[6];
  a.GetCoef(ca[0], ca[1], ca[2], ca[3], ca[4], ca[5]);
  b.GetCoef(cb[0], cb[1], cb[2], cb[3], cb[4], cb[5]);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(ca[i], cb[i], bound) << "coefficient " << i;
}

// The cylinder's map onto its plane is that of its development, and the reversed transfer from
// the plane back gives its inverse.
TEST_F(CurveTransferTest, CylinderOntoItsPlaneFollowsTheDevelopment) {
  QelCylinder* cylinder = factory->CreateCylinder(sample_surfaces::Frame(), 10, 0.5, 30, 0.1, 1.6);
  QelPlane* target = TargetPlane(*factory);
  QelDevelopRuledSurface* development = CreateDevelopRuledSurface(
      factory, config, cylinder, cylinder->GetLimits(), target, QelSkillBasic);
  QelSurface* plane = development->GetResult();
  ASSERT_NE(plane, nullptr);
  QelMathTransformation2D developed;
  ASSERT_TRUE(development->GetLinearTransformation(developed));
  QelSurLimits planeLimits;
  ASSERT_TRUE(development->GetResultLimits(planeLimits));
  const QelMathTransformation2D forward =
      Transfer(cylinder, plane, cylinder->GetLimits(), planeLimits, false, config);
  ExpectSameMap(forward, developed, 1e-12);
  const QelMathTransformation2D backward =
      Transfer(plane, cylinder, planeLimits, cylinder->GetLimits(), true, config);
  QelMathTransformation2D inverse;
  ASSERT_TRUE(forward.Inverse(inverse));
  ExpectSameMap(backward, inverse, 1e-12);
  // Below the level of the connected-pieces fix every pair keeps the identity.
  const QelMathTransformation2D old =
      Transfer(cylinder, plane, cylinder->GetLimits(), planeLimits, false,
               GetVyrSoftwareConfiguration(QelVyrVersionLevel_UnfoldTransfer_NonConnexFix - 1));
  ExpectSameMap(old, QelMathTransformation2D(), 0);
  Remove(development);
}

// A support whose rulings are its lines of constant v goes to a ruled image with U from v and V
// from u: each corner of the support lands on the matching corner of the image.
TEST_F(CurveTransferTest, RulingsAlongUExchangeTheParameters) {
  QelNurbsSurface* support = QuarterRevolution(*factory, 10, 0, 20, 30, true);
  QelPlane* target = TargetPlane(*factory);
  QelDevelopRuledSurface* development = CreateDevelopRuledSurface(
      factory, config, support, support->GetLimits(), target, QelSkillBasic);
  ASSERT_EQ(development->GetRuleDirection(), 2);
  QelSurface* image = development->GetResult();
  ASSERT_NE(image, nullptr);
  const QelSurLimits& s = support->GetLimits();
  const QelSurLimits& i = image->GetLimits();
  const QelMathTransformation2D map = Transfer(support, image, s, i, false, config);
  const double corners[4][4] = {{s.GetULow(), s.GetVLow(), i.GetULow(), i.GetVLow()},
                                {s.GetULow(), s.GetVHigh(), i.GetUHigh(), i.GetVLow()},
                                {s.GetUHigh(), s.GetVLow(), i.GetULow(), i.GetVHigh()},
                                {s.GetUHigh(), s.GetVHigh(), i.GetUHigh(), i.GetVHigh()}};
  for (const auto& c : corners) {
    const QelMathPoint2D mapped = map * QelMathPoint2D(c[0], c[1]);
    EXPECT_NEAR(mapped[0], c[2], 1e-12);
    EXPECT_NEAR(mapped[1], c[3], 1e-12);
  }
  Remove(development);
}

// The record holds no configuration, so a transfer replays at level 0, where the map stays the
// identity, which the output check refuses; at the newest level the map keeps the diagonals.
TEST_F(CurveTransferTest, ReplaysAndChecksTheRecordedMap) {
  QelNurbsSurface* support = QuarterRevolution(*factory, 10, 0, 20, 30, true);
  QelPlane* target = TargetPlane(*factory);
  QelDevelopRuledSurface* development = CreateDevelopRuledSurface(
      factory, config, support, support->GetLimits(), target, QelSkillBasic);
  QelSurface* image = development->GetResult();
  ASSERT_NE(image, nullptr);
  QelSurface* supportSurface = support;
  QelSurLimits supportLimits = support->GetLimits(), imageLimits = image->GetLimits();
  for (QelSoftwareConfiguration* level : {GetVyrSoftwareConfiguration(0), config}) {
    QelFrFCurveTransferForDevelop* transfer =
        CreateFrFCurveTransferForDevelop(factory, level, supportSurface, image, support,
                                         supportLimits, imageLimits, 0, QelSkillAdvanced);
    QelVyrReplayRecord::Start();
    transfer->Run();
    const std::vector<QelVyrRecord> records = QelVyrReplayRecord::Stop().records;
    ASSERT_EQ(records.size(), 1u);
    std::ostringstream why;
    QelVyrOutput output(&why);
    const QelReplayResult replayed = QelReplay(records[0], output);
    if (level == config) {
      EXPECT_EQ(replayed, QelReplayResult::Different) << "replayed at level 0";
      EXPECT_EQ(transfer->CheckOutput(output), QelVyrOperator::QelCheckOK);
    } else {
      // The same identity comes back; it does not carry the diagonals onto the development.
      EXPECT_EQ(replayed, QelReplayResult::CheckFailed) << why.str();
    }
    Remove(transfer);
  }
  Remove(development);
}

}  // namespace
}  // namespace galvorn
