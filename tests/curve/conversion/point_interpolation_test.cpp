#include "galvorn/curve/conversion/point_interpolation.h"

#include <cmath>
#include <memory>
#include <vector>

#include "curve/conversion/interpolation/point_interpolation_cx2.h"
#include "galvorn/core/replay/stream_util.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/replay/record.h"
#include "galvorn/platform/replay/replayer.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "support/geometry_fixture.h"
#include "support/surfaces.h"

namespace galvorn {
namespace {

using Interpolation = std::unique_ptr<QelInterpolPtToNurbsCrv>;

/// Seven points of a helix of radius 10 and pitch 20, with a spare leading coordinate, so that the
/// indices matter: (w, x, y, z).
QelMathSetOfPointsND HelixPoints(int count = 7) {
  QelMathSetOfPointsND points(4);
  for (int i = 0; i < count; ++i) {
    const double angle = 0.45 * i + 0.05 * i * i;
    const double p[4] = {-1.0 * i, 10 * std::cos(angle), 10 * std::sin(angle),
                         20 * angle / (2 * 3.141592653589793)};
    points.AddPoint(p);
  }
  return points;
}

/// The largest distance from each point to the curve at the point's knot.
double LargestMissAtKnots(const QelNurbsCurve& curve, const QelMathSetOfPointsND& points) {
  const QelKnotVector& knots = *curve.GetKnotVector();
  double largest = 0;
  for (int i = 0; i < points.GetNumberOfPoints(); ++i) {
    const double* p = points.GetPoint(i);
    const QelMathPoint expected(p[1], p[2], p[3]);
    const QelMathPoint got = curve.EvalPoint(curve.CreateParam(knots.GetKnotValue(i + 1)));
    largest = std::max(largest, (got - expected).Norm());
  }
  return largest;
}

class PointInterpolationTest : public GeometryTest {
 protected:
  Interpolation Interpolate(const QelMathSetOfPointsND& points,
                            QelSkillValue skill = QelSkillBasic) {
    return Interpolation(QelCreateInterpolPtToNurbsCrv(factory, config, &points, 1, 2, 3, skill));
  }
};

TEST_F(PointInterpolationTest, PassesThroughThePointsOnFreeOrImposedKnots) {
  const QelMathSetOfPointsND points = HelixPoints();
  const Interpolation free = Interpolate(points);
  QelNurbsCurve* const curve = free->GetNurbsCurve();
  ASSERT_NE(curve, nullptr);
  EXPECT_EQ(curve->GetKnotVector()->GetDegree(), 3);
  EXPECT_EQ(curve->GetKnotVector()->GetNumberOfKnots(), 7);
  EXPECT_LT(LargestMissAtKnots(*curve, points), 1e-9);
  EXPECT_EQ(free->GetNurbsCurve(), curve) << "the same curve";

  const double knotValues[7] = {0, 1, 2.5, 3, 4.2, 6, 7};
  const int multiplicities[7] = {6, 1, 1, 1, 1, 1, 6};
  const QelKnotVector quintic(5, 0, 7, knotValues, multiplicities);
  const Interpolation imposed = Interpolate(points, QelSkillAdvanced);
  imposed->SetKnotVector(quintic);
  imposed->Run();
  const QelNurbsCurve* const raised = imposed->GetNurbsCurve();
  EXPECT_EQ(raised->GetKnotVector()->GetDegree(), 5);
  ASSERT_EQ(raised->GetKnotVector()->GetNumberOfKnots(), 7);
  for (int rank = 1; rank <= 7; ++rank) {
    EXPECT_EQ(raised->GetKnotVector()->GetKnotValue(rank), knotValues[rank - 1]);
  }
  EXPECT_LT(LargestMissAtKnots(*raised, points), 1e-9);

  // After new points the imposed vector is forgotten, and the same curve takes the new shape.
  const QelMathSetOfPointsND two = HelixPoints(2);
  imposed->SetPoints(&two, 1, 2, 3);
  imposed->Run();
  const QelNurbsCurve* const segment = imposed->GetNurbsCurve();
  EXPECT_EQ(segment, raised);
  EXPECT_EQ(segment->GetKnotVector()->GetDegree(), 1);
  EXPECT_EQ(segment->GetMaxLimits().GetLowValue(), 0);
  EXPECT_EQ(segment->GetMaxLimits().GetHighValue(), 1);
}

// A point used by the interpolation past the infinite length of the model (1e12 at scale 1) is
// refused: its rounding alone would move the spline off the other points. The coordinate left
// out by the indices may be anything, and a helix 1e5 away is still passed through.
TEST_F(PointInterpolationTest, RefusesPointsPastTheInfiniteLength) {
  QelMathSetOfPointsND far = HelixPoints();
  far.GetPoint(3)[2] = 1e13;
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] { Interpolate(far); }));
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] {
    QelMathSetOfPointsND beyond = HelixPoints();
    beyond.GetPoint(0)[3] = 1e300;
    Interpolate(beyond);
  }));

  QelMathSetOfPointsND moved = HelixPoints();
  for (int i = 0; i < moved.GetNumberOfPoints(); ++i) {
    moved.GetPoint(i)[0] = 1e300;  // not read
    moved.GetPoint(i)[1] += 1e5;
  }
  const Interpolation op = Interpolate(moved);
  EXPECT_LT(LargestMissAtKnots(*op->GetNurbsCurve(), moved), 1e-9 * 1e5);
}

// Points past the model size (1e6 at scale 1) and within the infinite length put the chord
// parameters so far out that the spline may miss the points beside them by far more than their
// rounding: a success passes through every point within the resolution, measured at its knot,
// or the run refuses. The 2e10 point missed others by 1.5e-3 to 4.
TEST_F(PointInterpolationTest, PointsPastTheModelSizeArePassedThroughOrRefused) {
  int refused = 0;
  for (const double far : {5e5, 3e7, 2e10, -7e10, 4e11}) {
    for (const int at : {0, 4}) {
      SCOPED_TRACE(testing::Message() << "point " << at << " at " << far);
      QelMathSetOfPointsND points = HelixPoints(9);
      points.GetPoint(at)[2] = far;
      try {
        const Interpolation op = Interpolate(points);
        const double miss = LargestMissAtKnots(*op->GetNurbsCurve(), points);
        EXPECT_LE(miss, factory->GetResolution());
      } catch (const QelFrFOpeInputError& error) {
        EXPECT_EQ(error.GetId(), 0x20008u);
        EXPECT_GT(std::abs(far), 1e6) << "refused within the model size";
        ++refused;
      }
    }
  }
  EXPECT_GT(refused, 0);
}

// Below the interpolation scale level the knots take the default tolerance; the result multiform
// keeps the factory's at every level.
TEST_F(PointInterpolationTest, KnotsTakeTheFactoryToleranceFromTheScaleLevel) {
  const QelMathSetOfPointsND points = HelixPoints();
  // A model of another scale, whose tolerance is not the default one.
  QelGeoFactory* const scaled =
      VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(1000));
  const QelScopeExit close([&] { QelCloseVyrContainer(scaled); });
  ASSERT_NE(scaled->GetTolerance(), &QelGetDefaultTolerance());
  for (const short level : {GetKqfVyrLevel(), short(QelVyrVersionLevel_Sweep_XScaleInterpolation),
                            short(QelVyrVersionLevel_Sweep_XScaleInterpolation - 1)}) {
    const Interpolation op(QelCreateInterpolPtToNurbsCrv(scaled, GetVyrSoftwareConfiguration(level),
                                                         &points, 1, 2, 3, QelSkillBasic));
    const std::unique_ptr<QelFrFNurbsMultiForm> result(op->GetNurbsMultiForm());
    const QelTolerance* const expected = level >= QelVyrVersionLevel_Sweep_XScaleInterpolation
                                             ? scaled->GetTolerance()
                                             : &QelGetDefaultTolerance();
    EXPECT_EQ(result->GetKnotVector()->GetTolerance(), expected) << level;
    EXPECT_EQ(result->GetTolerance(), scaled->GetTolerance()) << level;
  }
}

TEST_F(PointInterpolationTest, PNurbsPassesThroughItsSurfaceParameters) {
  QelCylinder* const cylinder = sample_surfaces::Cylinder(*factory);
  QelMathSetOfPointsND uv(3);
  for (int i = 0; i < 6; ++i) {
    const double p[3] = {6.0 + 4 * i + std::sin(i), 1.0 + 3 * i - 0.2 * i * i, 99};
    uv.AddPoint(p);
  }
  const std::unique_ptr<QelInterpolPtToPNurbs> op(
      QelCreateInterpolPtToPNurbs(factory, &uv, 0, 1, 2, cylinder));
  const QelPNurbs* const curve = op->GetPNurbs();
  ASSERT_NE(curve, nullptr);
  EXPECT_EQ(curve->GetSupport(), cylinder);
  const QelKnotVector& knots = *curve->GetKnotVector();
  for (int i = 0; i < 6; ++i) {
    const QelSurParam at = curve->EvalSurParam(curve->CreateParam(knots.GetKnotValue(i + 1)));
    EXPECT_NEAR(at.GetU(), uv.GetPoint(i)[0], 1e-9);
    EXPECT_NEAR(at.GetV(), uv.GetPoint(i)[1], 1e-9);
  }

  // A first point past the model size loops the spline far beyond its points (the 3D rows).
  uv.GetPoint(0)[0] = -7e10;
  op->SetPoints(&uv, 0, 1, 2, cylinder);
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] { op->Run(); }));
}

TEST_F(PointInterpolationTest, RecordedRunReplaysWithTheSamePoles) {
  const QelMathSetOfPointsND points = HelixPoints();
  QelVyrReplayRecord::Start();
  const Interpolation op = Interpolate(points);
  const std::vector<QelVyrRecord> records = QelVyrReplayRecord::Stop().records;
  ASSERT_EQ(records.size(), 1u);
  const QelNurbsCurve* const recorded = op->GetNurbsCurve();

  QelVyrReplayer replayer(records[0]);
  auto* const recorder = dynamic_cast<QelInterpolPtToNurbsCrvRecorder*>(replayer.Load());
  ASSERT_NE(recorder, nullptr);
  QelVyrOutput silent;
  replayer.Run(silent);
  const QelNurbsCurve* const replayed = recorder->GetInterpolation()->GetNurbsCurve();
  ASSERT_EQ(replayed->GetNumberOfControlPoints(), recorded->GetNumberOfControlPoints());
  for (int i = 1; i <= recorded->GetNumberOfControlPoints(); ++i) {
    EXPECT_LT((replayed->GetOneControlPoint(i) - recorded->GetOneControlPoint(i)).Norm(), 1e-12);
  }

  // A record whose count or indices cannot be right gives no operator.
  QelVyrRecord broken = records[0];
  for (std::size_t i = 0; i < broken.input.size(); i += 5) {
    broken.input[i] ^= 0x41;
    try {
      QelVyrStream stream(broken.input);
      delete QelLoadQelInterpolPtToNurbsCrvCx2(stream, 1, 1);
    } catch (const QelError&) {
    }
    broken.input[i] ^= 0x41;
  }
}

TEST_F(PointInterpolationTest, LoaderRefusesIndicesOutsideThePoints) {
  const QelMathSetOfPointsND points = HelixPoints();
  // A negative point count in a record that is otherwise whole.
  for (const int count : {-1, 0}) {
    QelVyrStream written;
    const QelStreamHeader header = written.OpenWriteStreamHeader(1);
    written.WriteShort(1, "");
    written.WriteShort(0, "");
    written.WriteLong(count, "");
    QelFrFStreamUtil().WriteSetOfPointsND(written, 1, &points);
    for (const int index : {1, 2, 3}) written.WriteLong(index, "");
    written.WriteShort(0, "");
    written.CloseWriteStreamHeader(header);
    QelVyrStream read(written.GetBytes());
    const std::unique_ptr<QelVyrOperator> loaded(QelLoadQelInterpolPtToNurbsCrvCx2(read, 1, 1));
    EXPECT_EQ(loaded != nullptr, count == 0) << count;
  }

  for (const int last : {3, 4}) {
    QelInterpolPtToNurbsCrvCx2 op(factory, config, &points, 1, 2, last);
    QelInterpolPtToNurbsCrvRecorder recorder(&op, false, nullptr);
    QelVyrStream written;
    recorder.WriteInput(written);
    QelVyrStream read(written.GetBytes());
    const std::unique_ptr<QelVyrOperator> loaded(QelLoadQelInterpolPtToNurbsCrvCx2(read, 1, 1));
    EXPECT_EQ(loaded != nullptr, last < 4) << last;
  }
}

}  // namespace
}  // namespace galvorn
