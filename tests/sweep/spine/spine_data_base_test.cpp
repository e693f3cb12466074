/*
 * Checks the spine data's base class without running a computation: a derived class sets the
 * number of virtual sections, and the tests fill the arrays themselves. They cover the default
 * relimitation, the comparison of two places along a chain, the answers to bad indices and null
 * input, and the dump. Where a call is expected to complain, a report counter is created first and
 * its total is compared with the calls made so far.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/math/constants.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"
#include "sweep/spine/spine_data_base.h"

namespace galvorn {
namespace {

using sample_chains::Of;
using sample_chains::Polyline;

/// Lets a test give the data as many G-points as a computation would.
class TestData : public QelFrFSpineDataBase {
 public:
  using QelFrFSpineDataBase::QelFrFSpineDataBase;
  // Sets the count and allocates nothing, so AllocateGPoints and AllocateGFstDers must be called
  // with the same n.
  void SetVirtualBases(int n) { _NbVirtualBases = n; }
};

using SpineDataBaseTest = GeometryTest;

TEST_F(SpineDataBaseTest, NoSectionAddsAVirtualSectionAtEachEnd) {
  // Neither 0 nor 1, so an output left unwritten shows up.
  int start = -1, end = -1;
  TestData empty(factory, 0, nullptr, nullptr, 0, nullptr, nullptr);
  empty.GetRelimitation(start, end);
  EXPECT_EQ(start, 1);
  EXPECT_EQ(end, 1);
  const QelMathPlane plane;
  TestData one(factory, 0, nullptr, nullptr, 1, &plane, nullptr);
  one.GetRelimitation(start, end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 0);
  EXPECT_EQ(one.GetNbBases(), 1);
}

TEST_F(SpineDataBaseTest, SamePlaceIsMeasuredAlongTheChain) {
  TestData data(factory, 0, nullptr, nullptr, 0, nullptr, nullptr);
  const double tolerance = 1e-3;
  // A whole circle: both ends of its parameter lie together in space, 2 pi apart along it.
  QelChainRef circle = Of({factory->CreateCircle(1, QelMathPlane(), 0, 2 * QelPI - 1e-4)}, config);
  // The ends are about 1e-4 apart in space, under the tolerance of 1e-3, so a plain distance test
  // would wrongly answer true.
  EXPECT_FALSE(data.IsSamePointOnCCV(circle.Get(), {0, QelCrvParam(0.0)},
                                     {0, QelCrvParam(2 * QelPI - 1e-4)}, tolerance));
  EXPECT_TRUE(data.IsSamePointOnCCV(circle.Get(), {0, QelCrvParam(1.0)},
                                    {0, QelCrvParam(1.0 + 5e-4)}, tolerance));
  // Across a joint of an open chain, and across the closing joint of a closed one.
  QelChainRef square =
      Polyline(factory, config, {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}}, true);
  // Side 0 is a curve's start and side 1 its end, so a negative shift at side 1 and a positive one
  // at side 0 both stay inside the curve.
  const auto near = [&](int curve, int side, double shift) {
    const QelCrvParam at = square->GetCurveExtremityParam(curve, side);
    return QelFrFCCvParam(curve, QelCrvParam(at.GetParam() + shift));
  };
  const double inside = 2e-4;
  // The shifts on both sides of the joint add up to 4e-4 in parameter, under the tolerance.
  EXPECT_TRUE(
      data.IsSamePointOnCCV(square.Get(), near(0, 1, -inside), near(1, 0, inside), tolerance));
  // Curve 3 is the closing side from (0, 4, 0) back to (0, 0, 0), where curve 0 starts.
  EXPECT_TRUE(
      data.IsSamePointOnCCV(square.Get(), near(3, 1, -inside), near(0, 0, inside), tolerance));
  // Same joint, but 2e-4 + 0.01 = 0.0102 is about ten times the tolerance.
  EXPECT_FALSE(
      data.IsSamePointOnCCV(square.Get(), near(0, 1, -inside), near(1, 0, 0.01), tolerance));
  QelReportCounter reports;
  EXPECT_FALSE(data.IsSamePointOnCCV(nullptr, {}, {}, tolerance));
  EXPECT_EQ(reports.GetCount(QelReportKind::kNull), 1);
}

TEST_F(SpineDataBaseTest, AccessorsReportOutOfRangeAndAnswerNeutrally) {
  TestData data(factory, 0, nullptr, nullptr, 0, nullptr, nullptr);
  data.AllocateGPoints(2);
  data.AllocateGFstDers(2);
  // With no profile or plane, this count makes 0 and 1 the valid indices.
  data.SetVirtualBases(2);
  data.SetGPoint(1, QelMathPoint(1, 2, 3));
  data.SetGFstDer(1, QelMathVector(0, 0, 2));
  QelReportCounter reports;
  EXPECT_THAT(data.GetGPoint(2), IsNear(QelMathPoint(), 0.0));
  // The neutral tangent is a unit vector along x, not zero.
  EXPECT_THAT(data.GetGFstDer(-1), IsNear(QelMathVector(1, 0, 0), 0.0));
  data.SetGPoint(5, QelMathPoint(9, 9, 9));
  // One report for each bad index: 2, -1 and 5.
  EXPECT_EQ(reports.GetCount(QelReportKind::kNull), 3);
  EXPECT_THAT(data.GetGPoint(1), IsNear(QelMathPoint(1, 2, 3), 0.0));

  // The init point onto the plane of G-point 1 across its G-tangent.
  const QelMathPoint init(5, 6, 7);
  // The plane is z = 3, through (1, 2, 3) across (0, 0, 2). The tangent's length must not count:
  // projecting with it unnormalised would move z by 16 instead of 4.
  data.SetInitPoint(&init, 1);
  EXPECT_THAT(data.GetInitPointProjected(), IsNear(QelMathPoint(5, 6, 3), 1e-12));
  data.SetInitPoint(nullptr, 0);
  EXPECT_THAT(data.GetInitPointProjected(), IsNear(QelMathPoint(), 0.0));
  // Clearing the init point and reading its projection add one report in all to the three above.
  EXPECT_EQ(reports.GetCount(QelReportKind::kNull), 4);
}

TEST_F(SpineDataBaseTest, DumpListsOneChainPerProfile) {
  QelChainRef a = Polyline(factory, config, {{0, 0, 0}, {1, 0, 0}});
  QelChainRef b = Polyline(factory, config, {{0, 1, 0}, {1, 1, 0}});
  QelFrFCompositeCurve* chains[] = {a.Get(), b.Get()};
  const QelMathPlane plane;
  // The plane's order 2 puts it between the two profiles.
  const int orders[] = {1, 3}, planeOrder[] = {2};
  TestData data(factory, 2, chains, orders, 1, &plane, planeOrder);
  std::ostringstream text;
  std::ostream* former = QelVyrOutput::GetOut().SetStream(&text);
  data.Dump();
  // Restored before any assertion can leave the test, since the shared output would otherwise keep
  // a pointer to the local stream.
  QelVyrOutput::GetOut().SetStream(former);
  const std::string dump = text.str();
  const std::size_t line = dump.find("_Bases = ");
  // Must be fatal: substr throws when it starts at npos.
  ASSERT_NE(line, std::string::npos);
  const std::string bases = dump.substr(line, dump.find('\n', line) - line);
  int separators = 0;
  for (std::size_t at = bases.find(" | "); at != std::string::npos; at = bases.find(" | ", at + 1))
    ++separators;
  // One separator for each of the two profiles; the plane adds none.
  EXPECT_EQ(separators, 2);
  EXPECT_NE(dump.find("_OrderPlanes = "), std::string::npos);
  EXPECT_NE(dump.find("_InitPoint = NULL"), std::string::npos);
  EXPECT_NE(dump.find("_B2B = NULL"), std::string::npos);
}

}  // namespace
}  // namespace galvorn
