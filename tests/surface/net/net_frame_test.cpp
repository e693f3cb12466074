/*
 * Builds nets of three straight composite curves and checks the moving frame that a net derives
 * from one of them. The fixture makes the curves and keeps them until teardown, while each net
 * frame lives for a single loop pass. One test follows the sequence of creating, setting
 * directions, running and querying, for five frame types. The other feeds one bad input at a time
 * and expects the run to end without a frame.
 */
#include "galvorn/surface/net/net_frame.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

class NetFrameTest : public GeometryTest {
 protected:
  /// A straight cubic from a to b on the parameter range [t0, t1].
  QelFrFCompositeCurve* Line(const QelMathPoint& a, const QelMathPoint& b, double t0 = 0,
                             double t1 = 1) {
    const double values[] = {t0, t1};
    const int multiplicities[] = {4, 4};
    // Multiplicity 4 at both ends clamps the cubic, and 4 + 4 - 3 - 1 = 4 gives the number of
    // poles filled below.
    const QelKnotVector knots(3, 0, 2, values, multiplicities);
    QelMathSetOfPoints poles(4);
    // Poles at even thirds keep the speed constant: from x = 0 to 100 they lie at 0, 33.3, 66.7
    // and 100, so halfway through the range is x = 50.
    for (int i = 0; i < 4; ++i) poles[i] = a + (i / 3.0) * (b - a);
    QelFrFCompositeCurve* chain =
        CreateCompositeCurve(factory->CreateNurbsCurve(knots, false, poles));
    _Chains.push_back(chain);
    return chain;
  }

  // Runs after the test body, when the net frames that were given these curves are already
  // destroyed.
  void TearDown() override {
    for (QelFrFCompositeCurve* chain : _Chains) Remove(chain);
  }

  std::vector<QelFrFCompositeCurve*> _Chains;
};

TEST_F(NetFrameTest, TheFrameRunsAlongTheChosenCurveAndAnswersItsCouplingParameter) {
  // Three roughly parallel lines on uneven parameter ranges; the frame follows line 2.
  std::vector<QelFrFCompositeCurve*> lines = {Line({0, 0, 0}, {100, 0, 0}, 0, 1),
                                              Line({0, 30, 5}, {120, 35, 5}, 2, 7),
                                              Line({-5, 70, 0}, {95, 75, 10}, 1, 3)};
  for (const int type : {1, 2, 3, 4, 5}) {
    SCOPED_TRACE(type);
    std::unique_ptr<QelFrFNetMF> netFrame(
        QelFrFCreateNetMF(factory, 3, lines.data(), 2, static_cast<QelMovingFrameType>(type)));
    const double planeDirection[] = {1, 0.05, 0};
    netFrame->SetPlaneDirection(planeDirection);
    const double reference[] = {0, 0, 1};
    netFrame->SetReferenceDirection(reference);
    EXPECT_EQ(netFrame->GetMovingFrame(), nullptr);
    EXPECT_EQ(netFrame->GetCouplingParameter(QelFrFCCvParam(0, QelCrvParam(3.0))), 0.0);
    netFrame->Run();
    QelFrFMovingFrame* frame = netFrame->GetMovingFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetType(), type);

    // The coupling parameter of a position of line 2 is its parameter, and the origin there
    // lies on line 2 at that parameter.
    for (const double t : {2.0, 3.25, 5.5, 7.0}) {
      const QelFrFCCvParam position(0, QelCrvParam(t));
      const double w = netFrame->GetCouplingParameter(position);
      EXPECT_NEAR(w, t, 1e-9);
      QelMathPoint origin;
      QelMathVector e1, e2, e3;
      frame->ComputeAxisSystem(w, origin, e1, e2, e3);
      // The index 2 passed at creation counts from one, hence element 1 here.
      const QelMathPoint expected = lines[1]->EvalPoint(position);
      EXPECT_NEAR(origin.DistanceTo(expected), 0.0, 1e-6) << t;
    }
  }
}

TEST_F(NetFrameTest, UnusableInputsBuildNoFrame) {
  std::vector<QelFrFCompositeCurve*> lines = {
      Line({0, 0, 0}, {100, 0, 0}), Line({0, 30, 0}, {100, 30, 0}), Line({0, 60, 0}, {100, 60, 0})};
  // The chosen curve, index 1, is valid; the null neighbour alone must prevent the frame.
  std::vector<QelFrFCompositeCurve*> withNull = {lines[0], nullptr, lines[2]};
  struct Case {
    const char* name;
    QelFrFCompositeCurve** curves;
    int index;
    int type;
  } cases[] = {{"index 0", lines.data(), 0, 2}, {"index n + 1", lines.data(), 4, 2},
               {"null array", nullptr, 1, 2},   {"null entry", withNull.data(), 1, 2},
               {"type 0", lines.data(), 2, 0},  {"type 6", lines.data(), 2, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<QelFrFNetMF> netFrame(
        QelFrFCreateNetMF(factory, 3, c.curves, c.index, static_cast<QelMovingFrameType>(c.type)));
    // Creation still returns an object for bad input; the refusal shows only in the queries after
    // the run.
    ASSERT_NE(netFrame, nullptr);
    netFrame->Run();
    EXPECT_EQ(netFrame->GetMovingFrame(), nullptr);
    EXPECT_EQ(netFrame->GetCouplingParameter(QelFrFCCvParam(0, QelCrvParam(0.5))), 0.0);
  }
}

}  // namespace
}  // namespace galvorn
