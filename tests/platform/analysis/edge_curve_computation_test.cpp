// The merge of a space curve with the p-curve of the same points on a surface, on generated
// ordinary inputs: a cubic on uneven knots far from the origin, the sheet it sweeps along a
// direction, and its p-curve on that sheet in a parameter that bends. Also a curve that rounds a
// corner, and the tolerances and curves that the computation refuses.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/platform/analysis/edge_curve_computation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "support/random.h"

namespace galvorn {
namespace {

class EdgeCurveComputationTest : public testing::Test {
 protected:
  ~EdgeCurveComputationTest() override { QelCloseVyrContainer(factory); }

  /// A space cubic of 7 poles on uneven knots far from the origin, and the sheet it sweeps along
  /// a direction: a bicubic by linear, whose rows u are the poles of the curve moved.
  struct Input {
    const QelNurbsCurve* curve;  ///< the cubic moved by `lift` along the sweep
    const QelNurbsSurface* sheet;
    const QelPCurve* onSheet;  ///< the same points, in another parameter
    double lift;
  };
  Input Generated(test::Random& random) const {
    std::vector<double> knots = {0};
    for (int k = 0; k < 4; ++k) knots.push_back(knots.back() + random.Real(0.5, 2));
    const QelKnotVector along = QelKnotVector::CreateClamped(3, knots, 1);
    const QelMathAxis axis = random.Axis(300);
    std::vector<QelMathPoint> poles;
    for (int i = 0; i < 7; ++i)
      poles.push_back(axis.EvalPoint(6.0 * i, 4 * std::sin(i), random.Real(-3, 3)));
    const QelMathVector sweep = axis.GetThirdDirection() * 5 + random.Vector(2);
    QelMathGridOfPoints grid(7, 2);
    for (int i = 0; i < 7; ++i) {
      grid(i, 0) = poles[i];
      grid(i, 1) = poles[i] + sweep;
    }
    Input input;
    input.sheet =
        factory->CreateNurbsSurface(along, QelKnotVector::CreateOneArc(1, 0, 1), false, grid);
    input.lift = random.Real(0.1, 0.9);
    for (QelMathPoint& pole : poles) pole = pole + sweep * input.lift;
    input.curve = factory->CreateNurbsCurve(along, false, poles);
    // u(s) = a cubic from 0 to the last knot over [0, 1] whose speed stays positive.
    const double end = knots.back();
    const double bend = random.Real(-0.6, 0.6);
    std::vector<double> uv;
    for (int i = 0; i < 4; ++i) {
      const double share = i / 3.0 + (i == 1 ? bend / 3 : i == 2 ? -bend / 3 : 0);
      uv.push_back(share * end);
      uv.push_back(input.lift);
    }
    input.onSheet = factory->CreatePNurbs(QelKnotVector::CreateOneArc(3, 0, 1), false, uv.data(),
                                          nullptr, input.sheet);
    return input;
  }

  QelGeoFactory* const factory = VyrCreateRootContainer();
  QelSoftwareConfiguration* const config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  const double resolution = factory->GetResolution();
};

/// The offset along the p-curve between the point that an end of the edge curve maps to and the
/// point of the space curve there: nothing when the one is the foot of the other.
double AlongAtEnd(const QelEdgeCurve& merged, const QelCurve& space, const QelCurve& onSheet,
                  const QelCrvParam& end) {
  const QelCrvParam on = merged.ConvertParam(end, &merged, &onSheet);
  QelMathVector tangent = onSheet.EvalFirstDeriv(on);
  tangent.Normalize();
  return (space.EvalPoint(end) - onSheet.EvalPoint(on)).Dot(tangent);
}

TEST_F(EdgeCurveComputationTest, EachEndIsPairedWithItsFootAndNeighboursMeetOnTheSupport) {
  // The space curve stops three hundredths of the resolution inside the p-curve at each end, and
  // is cut in two parts: close enough to its ends that the former level took the p-curve's ends.
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::Random random(seed);
    const Input input = Generated(random);
    const QelCrvLimits whole = input.curve->GetLimits();
    const auto inside = [&](const QelCrvParam& end, double sense) {
      const double speed = input.curve->EvalFirstDeriv(end).Norm();
      return input.curve->CreateParam(end.GetParam() + sense * 0.03 * resolution / speed);
    };
    const QelCrvParam start = inside(whole.GetLow(), 1), cut(random.Real(0.3, 0.7), whole),
                      end = inside(whole.GetHigh(), -1);
    for (const short level :
         {kQelCurrentLevel, short(QelVyrVersionLevel_EdgeCurve_FootPairedEnds - 1)}) {
      SCOPED_TRACE(testing::Message() << "level " << level);
      std::vector<QelCrvParam> meeting;
      for (const QelCrvLimits& part : {QelCrvLimits(start, cut), QelCrvLimits(cut, end)}) {
        const std::unique_ptr<QelEdgeCurveComputation> computation(QelCreateEdgeCurveComputation(
            factory, GetVyrSoftwareConfiguration(level), input.curve, input.onSheet));
        computation->SetLimits(part, input.onSheet->GetLimits());
        computation->Run();
        const QelEdgeCurve* merged = computation->GetEdgeCurve();
        ASSERT_NE(merged, nullptr);
        const QelCrvLimits limits = merged->GetLimits();
        EXPECT_NEAR(limits.GetLowValue(), part.GetLowValue(), 1e-12);
        EXPECT_NEAR(limits.GetHighValue(), part.GetHighValue(), 1e-12);
        // The outer end, next to an end of the p-curve.
        const QelCrvParam outer = meeting.empty() ? limits.GetLow() : limits.GetHigh();
        const double along = std::abs(AlongAtEnd(*merged, *input.curve, *input.onSheet, outer));
        if (level >= QelVyrVersionLevel_EdgeCurve_FootPairedEnds) {
          EXPECT_LT(along, 1e-6 * resolution);
        } else {
          EXPECT_NEAR(along, 0.03 * resolution, 1e-3 * resolution);
        }
        meeting.push_back(merged->ConvertParam(meeting.empty() ? limits.GetHigh() : limits.GetLow(),
                                               merged, input.onSheet));
        for (int k = 0; k <= 40; ++k) {
          const QelCrvParam t(k / 40.0, limits);
          EXPECT_LT(input.onSheet->EvalPoint(merged->ConvertParam(t, merged, input.onSheet))
                        .DistanceTo(input.curve->EvalPoint(t)),
                    resolution / 10);
        }
      }
      EXPECT_LT(
          input.onSheet->EvalPoint(meeting[0]).DistanceTo(input.onSheet->EvalPoint(meeting[1])),
          1e-6 * resolution);
    }
  }
}

TEST_F(EdgeCurveComputationTest, ACurveThatCutsACornerWithinTheToleranceMergesWithIt) {
  // Two segments that turn by 0.3 radians, and a quadratic that rounds their corner within three
  // resolutions. Inside the corner the foot on the segments jumps from one to the other: the
  // former level halved the stretch across the jump forty times and gave up.
  const QelMathPoint a(3, -2, 1), b(13, -1, 1);
  const QelMathVector first = b - a;
  const QelMathVector second =
      QelMathVector(first.GetX() * std::cos(0.3) - first.GetY() * std::sin(0.3),
                    first.GetX() * std::sin(0.3) + first.GetY() * std::cos(0.3), 0.5);
  const QelMathPoint c = b + second;
  const QelNurbsCurve* corner =
      factory->CreateNurbsCurve(QelKnotVector::CreateClamped(1, std::vector<double>{0, 1, 2.5}, 1),
                                false, std::vector<QelMathPoint>{a, b, c});
  const QelNurbsCurve* rounded = factory->CreateNurbsCurve(
      QelKnotVector::CreateClamped(2, std::vector<double>{0, 0.4, 1}, 1), false,
      std::vector<QelMathPoint>{a, b - first * 0.002, b + second * 0.002, c});
  for (const short level :
       {kQelCurrentLevel, short(QelVyrVersionLevel_EdgeCurve_FootPairedEnds - 1)}) {
    SCOPED_TRACE(testing::Message() << "level " << level);
    const std::unique_ptr<QelEdgeCurveComputation> computation(QelCreateEdgeCurveComputation(
        factory, GetVyrSoftwareConfiguration(level), rounded, corner));
    computation->Run();
    const QelEdgeCurve* merged = computation->GetEdgeCurve();
    if (level < QelVyrVersionLevel_EdgeCurve_FootPairedEnds) {
      EXPECT_EQ(merged, nullptr);
      continue;
    }
    ASSERT_NE(merged, nullptr);
    const QelCrvLimits limits = merged->GetLimits();
    EXPECT_EQ(limits.GetLowValue(), 0);
    EXPECT_EQ(limits.GetHighValue(), 1);
    for (int k = 0; k <= 2000; ++k) {
      const QelCrvParam t(k / 2000.0, limits);
      EXPECT_LT(corner->EvalPoint(merged->ConvertParam(t, merged, corner))
                    .DistanceTo(rounded->EvalPoint(t)),
                10 * resolution)
          << "at " << k;
    }
  }
}

TEST_F(EdgeCurveComputationTest, AToleranceOrACurveBeyondTheModelIsRefused) {
  test::Random random(3);
  const Input input = Generated(random);
  const std::unique_ptr<QelEdgeCurveComputation> computation(
      QelCreateEdgeCurveComputation(factory, config, input.curve, input.onSheet));
  const double infinite = factory->GetInfiniteLength();
  for (const double tolerance :
       {std::nan(""), HUGE_VAL, -HUGE_VAL, -1e-9, 1.001 * infinite, 1e300}) {
    SCOPED_TRACE(testing::Message() << "tolerance " << tolerance);
    try {
      computation->SetTolerance(tolerance);
      ADD_FAILURE() << "taken";
    } catch (const QelError& error) {
      EXPECT_EQ(error.GetId(), 0x20008u);
      EXPECT_EQ(std::string(error.GetParameter(1)), "tolerance");
      EXPECT_NE(std::string(error.GetParameter(2)).find("1e+12"), std::string::npos)
          << error.GetParameter(2);
    }
  }
  // The default is kept: the curves merge as they would have.
  computation->Run();
  EXPECT_NE(computation->GetEdgeCurve(), nullptr);
  computation->SetTolerance(infinite);
  computation->SetTolerance(0);

  // A curve that reaches past the infinite length within its limits is refused by the run.
  std::vector<QelMathPoint> poles = {QelMathPoint(1, 2, 3), QelMathPoint(4, 5, 6),
                                     QelMathPoint(10 * infinite, 0, 0), QelMathPoint(7, 8, 9)};
  const QelNurbsCurve* far =
      factory->CreateNurbsCurve(QelKnotVector::CreateOneArc(3, 0, 1), false, poles);
  const std::unique_ptr<QelEdgeCurveComputation> beyond(
      QelCreateEdgeCurveComputation(factory, config, input.curve, far));
  try {
    beyond->Run();
    ADD_FAILURE() << "taken";
  } catch (const QelError& error) {
    EXPECT_EQ(error.GetId(), 0x20008u);
    EXPECT_EQ(std::string(error.GetParameter(1)), "second curve");
    EXPECT_NE(std::string(error.GetParameter(2)).find("past the infinite length 1e+12"),
              std::string::npos)
        << error.GetParameter(2);
  }
  EXPECT_EQ(beyond->GetEdgeCurve(), nullptr);
}

}  // namespace
}  // namespace galvorn
