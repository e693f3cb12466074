#include "galvorn/curve/conversion/point_interpolation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "curve/conversion/interpolation/point_interpolation_cx2.h"
#include "galvorn/core/replay/stream_util.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/replay/record.h"
#include "galvorn/platform/replay/replayer.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "support/curve_checks.h"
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

/// Points of a helix of radius 10 and pitch 20, or `scale` times that, at angles that grow faster
/// along it, moved by `offset` and read backwards when `reversed`, in the layout of `HelixPoints`;
/// with end tangents of length 3 along the chords when `tangents`.
std::unique_ptr<QelMathSetOfPointsND> SpreadHelixPoints(int count, const QelMathVector& offset,
                                                        bool reversed, bool tangents,
                                                        double scale = 1) {
  std::unique_ptr<QelMathSetOfPointsND> points =
      tangents ? std::make_unique<QelMathSetOfPointsNDTwoTangents>(4)
               : std::make_unique<QelMathSetOfPointsND>(4);
  for (int k = 0; k < count; ++k) {
    const int i = reversed ? count - 1 - k : k;
    const double s = double(i) / (count - 1), angle = 5 * s + 0.7 * s * s;
    const double p[4] = {-1.0 * i, 10 * scale * std::cos(angle) + offset.GetX(),
                         10 * scale * std::sin(angle) + offset.GetY(),
                         20 * scale * angle / (2 * 3.141592653589793) + offset.GetZ()};
    points->AddPoint(p);
  }
  if (tangents) {
    auto* const two = static_cast<QelMathSetOfPointsNDTwoTangents*>(points.get());
    const auto chord = [&](int from, int to) {
      double d[4];
      for (int c = 0; c < 4; ++c) d[c] = points->GetPoint(to)[c] - points->GetPoint(from)[c];
      const double norm = std::sqrt(d[1] * d[1] + d[2] * d[2] + d[3] * d[3]);
      for (double& x : d) x *= 3 / norm;
      return std::vector<double>(d, d + 4);
    };
    two->SetFirstTangent(chord(0, 1).data());
    two->SetLastTangent(chord(count - 2, count - 1).data());
  }
  return points;
}

/// Knots from 2 on spans of 0.7 to 1.6 but one, the first, a middle or the last (`at` 0, 1, 2),
/// multiplied by `ratio`; `at` 3 grades all spans geometrically from 1 to `ratio`.
std::vector<double> UnevenKnots(int count, int at, double ratio) {
  std::vector<double> knots{2.0};
  const int scaled = at == 0 ? 0 : at == 1 ? (count - 1) / 2 : count - 2;
  for (int i = 0; i + 1 < count; ++i) {
    double span = 0.7 + 0.9 * std::abs(std::sin(1.7 * i + 0.3));
    if (at == 3)
      span *= std::pow(ratio, double(i) / (count - 2));
    else if (i == scaled)
      span *= ratio;
    knots.push_back(knots.back() + span);
  }
  return knots;
}

/// The largest distance from each point to the curve at the point's knot and to the curve itself,
/// found by dense sampling.
double LargestMiss(const QelNurbsCurve& curve, const QelMathSetOfPointsND& points) {
  const DenseCurve dense(curve);
  double largest = LargestMissAtKnots(curve, points);
  for (int i = 0; i < points.GetNumberOfPoints(); ++i) {
    const double* p = points.GetPoint(i);
    largest = std::max(largest, dense.DistanceTo(QelMathPoint(p[1], p[2], p[3])));
  }
  return largest;
}

/// Whether the error is the refusal of the imposed knot vector, and its text names `words`.
bool RefusesTheKnots(const QelError& error, const char* words) {
  return error.GetId() == 0x20008u && dynamic_cast<const QelFrFOpeInputError*>(&error) &&
         std::string(error.GetParameter(1)) == "knot vector" &&
         std::strstr(error.GetParameter(2), words) != nullptr;
}

/// Runs an interpolation on imposed knots and expects their refusal, naming `words`.
template <class Operator>
void ExpectKnotsRefused(Operator& interpolation, const char* words) {
  try {
    interpolation.Run();
    ADD_FAILURE() << "answered";
  } catch (const QelError& error) {
    EXPECT_TRUE(RefusesTheKnots(error, words)) << error.what();
  }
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

  // Imposed knots past the infinite length are the knot vector's fault: no curve can be made on
  // them.
  const QelMathSetOfPointsND seven = HelixPoints();
  const Interpolation imposed = Interpolate(seven, QelSkillAdvanced);
  const std::vector<double> farKnots{0, 4e11, 8e11, 1.2e12, 1.6e12, 2e12, 2.4e12};
  imposed->SetKnotVector(QelKnotVector::CreateClamped(5, farKnots, 1));
  ExpectKnotsRefused(*imposed, "no curve can be made");

  QelMathSetOfPointsND moved = HelixPoints();
  for (int i = 0; i < moved.GetNumberOfPoints(); ++i) {
    moved.GetPoint(i)[0] = 1e300;  // not read
    moved.GetPoint(i)[1] += 1e5;
  }
  const Interpolation op = Interpolate(moved);
  QelNurbsCurve* const curve = op->GetNurbsCurve();
  EXPECT_LT(LargestMissAtKnots(*curve, moved), 1e-9 * 1e5);

  // A run refused after a success answers nothing, not the former curve; the next success
  // redefines the same curve.
  op->SetPoints(&far, 1, 2, 3);
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] { op->Run(); }));
  EXPECT_EQ(op->GetNurbsCurve(), nullptr);
  EXPECT_EQ(std::unique_ptr<QelFrFNurbsMultiForm>(op->GetNurbsMultiForm()), nullptr);
  const QelMathSetOfPointsND near = HelixPoints();
  op->SetPoints(&near, 1, 2, 3);
  op->Run();
  EXPECT_EQ(op->GetNurbsCurve(), curve);
  EXPECT_LT(LargestMissAtKnots(*curve, near), 1e-9);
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
  // The refused run answers nothing, not the former curve.
  EXPECT_EQ(op->GetPNurbs(), nullptr);
  EXPECT_EQ(std::unique_ptr<QelFrFNurbsMultiForm>(op->GetNurbsMultiForm()), nullptr);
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

// Imposed knots whose spans differ by large ratios, on a helix at the origin and 3e5 away, forwards
// and backwards, with end tangents or not, at degrees 3, 5 and 7: every success passes through
// every point within the resolution, at its knot and by dense sampling; every refusal names the
// knot vector. The not-a-knot rows, of factors 1/h^3, swamped the value rows and missed a span
// shrunk 1e4 times by 62 at 3e5 out: one span between 1e-8 and 1e3 of the others is now always
// held. Spans near the rounding of the knots, a grading down to 1e-13, cannot be held and are
// refused.
TEST_F(PointInterpolationTest, ImposedUnevenKnotsHoldThePointsOrAreRefused) {
  int passed = 0, refused = 0;
  for (const int count : {4, 5, 9, 23})
    for (const int at : {0, 1, 2, 3})
      for (const double ratio : {1e-2, 1e-4, 1e-6, 1e-8, 1e-10, 1e-13, 1e3, 1e6})
        for (const int degree : {3, 5, 7})
          for (const int variant : {0, 1, 2, 3, 4, 5}) {
            const bool far = variant & 1, reversed = variant & 2, tangents = variant >= 4;
            SCOPED_TRACE(testing::Message()
                         << count << " points, span " << at << " times " << ratio << ", degree "
                         << degree << (far ? ", far" : "") << (reversed ? ", reversed" : "")
                         << (tangents ? ", tangents" : ""));
            const auto points = SpreadHelixPoints(
                count, far ? QelMathVector(3e5, -2e5, 1e5) : QelMathVector(), reversed, tangents);
            const std::vector<double> knots = UnevenKnots(count, at, ratio);
            const Interpolation op = Interpolate(*points, QelSkillAdvanced);
            op->SetKnotVector(QelKnotVector::CreateClamped(degree, knots, 1));
            try {
              op->Run();
            } catch (const QelError& error) {
              EXPECT_TRUE(RefusesTheKnots(error, "")) << error.what();
              if (at < 3 && ratio >= 1e-8 && ratio <= 1e3) ADD_FAILURE() << error.what();
              ++refused;
              continue;
            }
            QelNurbsCurve* const curve = op->GetNurbsCurve();
            EXPECT_EQ(curve->GetKnotVector()->GetDegree(), degree);
            EXPECT_LE(LargestMiss(*curve, *points), factory->GetResolution());
            factory->Remove(curve);
            ++passed;
          }
  // Both sides are taken: most of the family is held, the gradings near the rounding are not.
  EXPECT_GT(passed, 1500);
  EXPECT_GT(refused, 300);
}

// Below its level the interpolation answers on imposed knots as it did, for the records made
// then: off its points where the knots are uneven. From the level on, such runs hold the points or
// say what the knots lack: two knots within the knot epsilon (a record's second knot 5e-39 from
// the first answered 18 off a point), or spans too uneven for the points. A line's points are held
// on linear knots, to which the cubic is fitted down.
TEST_F(PointInterpolationTest, ImposedKnotsBelowTheLevelAnswerAsTheyDid) {
  const short held = QelVyrVersionLevel_PointInterpolation_HeldToThePoints;
  const auto far = SpreadHelixPoints(4, QelMathVector(3e5, -2e5, 1e5), false, false);
  const auto near = SpreadHelixPoints(9, QelMathVector(), false, false);
  const auto four = SpreadHelixPoints(4, QelMathVector(), true, false);
  QelMathSetOfPointsND line(4);
  for (int i = 0; i < 6; ++i) {
    const double p[4] = {0, 1.0 + i * i, 2.0 - 0.5 * i * i, 3.0 + 2 * i * i};
    line.AddPoint(p);
  }
  struct Row {
    const QelMathSetOfPointsND* points;
    int degree;
    std::vector<double> knots;
    const char* refusal;  ///< the words of the refusal from the level on, or null for a success
    double formerMiss;    ///< the least miss below the level, or 0 for a success there
  };
  const Row rows[] = {
      {far.get(), 3, UnevenKnots(4, 2, 1e-4), nullptr, 1},
      {far.get(), 5, UnevenKnots(4, 2, 1e-4), nullptr, 1},
      {near.get(), 3, {0, 5e-39, 1, 2, 3, 4, 5, 6, 7}, "within the knot epsilon", 1},
      {four.get(), 3, UnevenKnots(4, 3, 1e-10), "too uneven", 1e-3},
      {&line, 1, {0, 1, 4, 9, 16, 25}, nullptr, 0},
  };
  for (const Row& row : rows) {
    for (const short level : {short(held - 1), GetKqfVyrLevel()}) {
      SCOPED_TRACE(testing::Message() << "degree " << row.degree << ", knots from " << row.knots[0]
                                      << " to " << row.knots.back() << ", level " << level);
      const int count = row.points->GetNumberOfPoints();
      const Interpolation op(QelCreateInterpolPtToNurbsCrv(
          factory, GetVyrSoftwareConfiguration(level), row.points, 1, 2, 3, QelSkillAdvanced));
      op->SetKnotVector(QelKnotVector::CreateClamped(row.degree, row.knots, 1));
      ASSERT_EQ(int(row.knots.size()), count);
      if (level >= held && row.refusal) {
        ExpectKnotsRefused(*op, row.refusal);
        continue;
      }
      op->Run();
      QelNurbsCurve* const curve = op->GetNurbsCurve();
      const double miss = LargestMissAtKnots(*curve, *row.points);
      if (level >= held || row.formerMiss == 0) {
        EXPECT_LE(LargestMiss(*curve, *row.points), factory->GetResolution());
      } else {
        EXPECT_GT(miss, row.formerMiss);
      }
      factory->Remove(curve);
    }
  }
}

// The interpolation in the parameters of a surface runs at the level of the configuration it is
// made with, as that of points of space does: without one, or below the level, it answers on
// uneven imposed knots as it did, off its points; from the level it holds them or names what the
// knots lack. The (x, y) of the helix points serve as (u, v) on a plane, each side of the origin.
TEST_F(PointInterpolationTest, PNurbsRunsAtTheLevelOfItsConfiguration) {
  const short held = QelVyrVersionLevel_PointInterpolation_HeldToThePoints;
  QelSurface* const plane = factory->CreatePlane(QelMathPlane());
  const auto far = SpreadHelixPoints(4, QelMathVector(3e5, -2e5, 0), false, false);
  const auto near = SpreadHelixPoints(9, QelMathVector(), false, false);
  const auto four = SpreadHelixPoints(4, QelMathVector(), true, false);
  struct Row {
    const QelMathSetOfPointsND* points;
    std::vector<double> knots;
    const char* refusal;  ///< the words of the refusal from the level on, or null for a success
  };
  const Row rows[] = {
      {far.get(), UnevenKnots(4, 2, 1e-4), nullptr},
      {near.get(), {0, 5e-39, 1, 2, 3, 4, 5, 6, 7}, "within the knot epsilon"},
      {four.get(), UnevenKnots(4, 3, 1e-10), "too uneven"},
  };
  for (const Row& row : rows) {
    for (const short level : {short(0), short(held - 1), GetKqfVyrLevel()}) {
      SCOPED_TRACE(testing::Message() << "knots from " << row.knots[0] << " to " << row.knots.back()
                                      << ", level " << level);
      const std::unique_ptr<QelInterpolPtToPNurbs> op(
          level == 0
              ? QelCreateInterpolPtToPNurbs(factory, row.points, 1, 2, 0, plane, QelSkillAdvanced)
              : QelCreateInterpolPtToPNurbs(factory, GetVyrSoftwareConfiguration(level), row.points,
                                            1, 2, 0, plane, QelSkillAdvanced));
      op->SetKnotVector(QelKnotVector::CreateClamped(3, row.knots, 1));
      if (level >= held && row.refusal) {
        ExpectKnotsRefused(*op, row.refusal);
        continue;
      }
      op->Run();
      const QelPNurbs* const curve = op->GetPNurbs();
      ASSERT_NE(curve, nullptr);
      const QelKnotVector& knots = *curve->GetKnotVector();
      double miss = 0;
      for (int i = 0; i < row.points->GetNumberOfPoints(); ++i) {
        const double* p = row.points->GetPoint(i);
        const QelSurParam at = curve->EvalSurParam(curve->CreateParam(knots.GetKnotValue(i + 1)));
        miss = std::max(miss, std::hypot(at.GetU() - p[1], at.GetV() - p[2]));
      }
      if (level >= held) {
        EXPECT_LE(miss, factory->GetResolution());
      } else {
        EXPECT_GT(miss, factory->GetResolution());
      }
    }
  }
}

// A vector below degree 3 had the cubic fitted down to it by least squares, which misses points
// that are not collinear: answered so within the model size, and refused as "points" past it, at
// every level before the one that holds low degrees. From it the cubic is brought down through the
// points at the knots, within the model and past it, and degree 0, whose steps cannot pass through
// the points, is refused.
TEST_F(PointInterpolationTest, LowDegreesPassThroughThePointsFromTheirLevel) {
  const short lowDegrees = QelVyrVersionLevel_PointInterpolation_LowDegreesAndFarPointsHeld;
  QelMathSetOfPointsND near = HelixPoints(9);
  QelMathSetOfPointsND far = HelixPoints(9);
  far.GetPoint(4)[2] = 2e10;
  for (const QelMathSetOfPointsND* points : {&near, &far}) {
    for (const int degree : {0, 1, 2}) {
      for (const short level : {short(QelVyrVersionLevel_PointInterpolation_HeldToThePoints - 1),
                                short(lowDegrees - 1), GetKqfVyrLevel()}) {
        SCOPED_TRACE(testing::Message() << (points == &far ? "far" : "near") << ", degree "
                                        << degree << ", level " << level);
        const Interpolation op(QelCreateInterpolPtToNurbsCrv(
            factory, GetVyrSoftwareConfiguration(level), points, 1, 2, 3, QelSkillAdvanced));
        op->SetKnotVector(QelKnotVector::CreateClamped(degree, UnevenKnots(9, 1, 1), 1));
        if (level >= lowDegrees && degree == 0) {
          ExpectKnotsRefused(*op, "its degree is 0");
          continue;
        }
        if (level < lowDegrees && points == &far) {
          EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] { op->Run(); }));
          continue;
        }
        op->Run();
        QelNurbsCurve* const curve = op->GetNurbsCurve();
        EXPECT_EQ(curve->GetKnotVector()->GetDegree(), degree);
        if (level < lowDegrees) {
          EXPECT_GT(LargestMissAtKnots(*curve, *points), 0.1);
        } else {
          EXPECT_LE(LargestMiss(*curve, *points), factory->GetResolution());
        }
        factory->Remove(curve);
      }
    }
  }
}

// Imposed knots of every degree far from the origin: a helix of radius 10 or 1e4 moved 3e7 to
// 1.5e12 out (its coordinates within the infinite length, 1e12), on uneven knots (one span, or a
// grading, 1e-6 or 1e4 times the others), at degrees 1 to 7, forwards and backwards, with end
// tangents or not. From the level that holds low degrees and far points every run passes through
// every point within the resolution at its knot. Before it every vector below degree 3 was refused
// past the model size, and the spline, solved on values as far out as the points, missed points of
// some of the others: by up to 1.4 times the resolution near the infinite length.
TEST_F(PointInterpolationTest, FarPointsAreHeldOnImposedKnotsOfEveryDegree) {
  const short lowDegrees = QelVyrVersionLevel_PointInterpolation_LowDegreesAndFarPointsHeld;
  const QelMathVector direction(0.48, -0.6, 0.64);
  int formerFarRefusals = 0;
  for (const short level : {short(lowDegrees - 1), GetKqfVyrLevel()})
    for (const double scale : {1.0, 1e3})
      for (const double offset : {3e7, 2e10, 1.5e12})
        for (const int count : {4, 9, 23})
          for (const int at : {0, 1, 2, 3})
            for (const double ratio : {1e-6, 1e4})
              for (const int degree : {1, 2, 3, 4, 5, 6, 7})
                for (const int variant : {0, 1, 2, 3}) {
                  const bool reversed = variant & 1, tangents = variant & 2;
                  SCOPED_TRACE(testing::Message()
                               << "level " << level << ", radius " << 10 * scale << ", " << offset
                               << " out, " << count << " points, span " << at << " times " << ratio
                               << ", degree " << degree << (reversed ? ", reversed" : "")
                               << (tangents ? ", tangents" : ""));
                  const auto points =
                      SpreadHelixPoints(count, direction * offset, reversed, tangents, scale);
                  const Interpolation op(
                      QelCreateInterpolPtToNurbsCrv(factory, GetVyrSoftwareConfiguration(level),
                                                    points.get(), 1, 2, 3, QelSkillAdvanced));
                  op->SetKnotVector(
                      QelKnotVector::CreateClamped(degree, UnevenKnots(count, at, ratio), 1));
                  try {
                    op->Run();
                  } catch (const QelError& error) {
                    if (level >= lowDegrees) {
                      ADD_FAILURE() << error.what();
                    } else if (degree < 3) {
                      EXPECT_STREQ(error.GetParameter(1), "points");
                    } else {
                      EXPECT_TRUE(RefusesTheKnots(error, "too uneven")) << error.what();
                      ++formerFarRefusals;
                    }
                    continue;
                  }
                  EXPECT_TRUE(level >= lowDegrees || degree >= 3) << "answered below degree 3";
                  QelNurbsCurve* const curve = op->GetNurbsCurve();
                  EXPECT_LE(LargestMissAtKnots(*curve, *points), factory->GetResolution());
                  factory->Remove(curve);
                }
  EXPECT_GT(formerFarRefusals, 0) << "the family no longer shows the former rounding";
}

// The curve that a run measures is the result that `GetNurbsCurve` hands out, with the poles and
// knots of the multiform: no second curve is made, and an operator removed before handing it out
// leaves nothing in the factory.
TEST_F(PointInterpolationTest, TheMeasuredCurveIsTheResult) {
  const QelMathSetOfPointsND points = HelixPoints();
  {
    const ObjectCountCheck unchanged(factory);
    Interpolate(points);
  }
  const ObjectCountCheck one(factory, 1);
  const Interpolation op = Interpolate(points);
  const QelNurbsCurve* const curve = op->GetNurbsCurve();
  const std::unique_ptr<QelFrFNurbsMultiForm> form(op->GetNurbsMultiForm());
  EXPECT_TRUE(*curve->GetKnotVector() == *form->GetKnotVector());
  ASSERT_EQ(curve->GetNumberOfControlPoints(), form->GetNumberOfCPs());
  for (int rank = 1; rank <= curve->GetNumberOfControlPoints(); ++rank) {
    EXPECT_EQ(std::memcmp(curve->GetOneControlPoint(rank).Data(),
                          form->GetControlPoints()[rank - 1].Data(), 3 * sizeof(double)),
              0)
        << "pole " << rank;
  }
}

// Free knots: chord lengths where two points lie 1e-6 or 1e-8 apart among points some units
// apart. The not-a-knot rows swamped the others there too and missed points by up to 8e9; the
// spline is now held to its points, at the origin and 3e5 away, forwards and backwards.
TEST_F(PointInterpolationTest, ChordLengthsWithNearTwinPointsHoldThePoints) {
  const short held = QelVyrVersionLevel_PointInterpolation_HeldToThePoints;
  int formerMisses = 0;
  for (const int count : {4, 5, 9})
    for (const double gap : {1e-6, 1e-8})
      for (const int at : {0, 1, 2})
        for (const int variant : {0, 1, 2, 3}) {
          SCOPED_TRACE(testing::Message() << count << " points, " << gap << " apart at " << at
                                          << ", variant " << variant);
          QelMathSetOfPointsND points(4);
          const int twin = at == 0 ? 0 : at == 1 ? (count - 1) / 2 : count - 2;
          double s = 0;
          for (int k = 0; k < count; ++k) {
            const double far = variant & 1 ? 1e5 : 0.0;
            const double p[4] = {0, 10 * std::cos(0.6 * s) + 3 * far,
                                 10 * std::sin(0.6 * s) - 2 * far, 1.8 * s + far};
            points.AddPoint(p);
            s += k == twin ? gap : 1.0;
          }
          if (variant & 2) {
            QelMathSetOfPointsND reversed(4);
            for (int k = count - 1; k >= 0; --k) reversed.AddPoint(points.GetPoint(k));
            points = reversed;
          }
          for (const short level : {short(held - 1), GetKqfVyrLevel()}) {
            const Interpolation op(QelCreateInterpolPtToNurbsCrv(
                factory, GetVyrSoftwareConfiguration(level), &points, 1, 2, 3, QelSkillBasic));
            QelNurbsCurve* const curve = op->GetNurbsCurve();
            if (level >= held) {
              EXPECT_LE(LargestMiss(*curve, points), factory->GetResolution()) << level;
            } else if (LargestMissAtKnots(*curve, points) > factory->GetResolution()) {
              ++formerMisses;
            }
            factory->Remove(curve);
          }
        }
  EXPECT_GT(formerMisses, 10) << "the former path is kept for the records of its time";
}

/// A spline of space in long double: its flat knots (the end ones degree + 1 times), its degree and
/// its poles, evaluated by de Boor's recurrence.
struct LongSpline {
  int degree = 0;
  std::vector<long double> knots;
  std::vector<std::array<long double, 3>> poles;

  explicit LongSpline(const QelNurbsCurve& curve) : degree(curve.GetKnotVector()->GetDegree()) {
    const QelKnotVector& vector = *curve.GetKnotVector();
    for (int rank = 1; rank <= vector.GetNumberOfKnots(); ++rank) {
      const bool end = rank == 1 || rank == vector.GetNumberOfKnots();
      const int times = end ? degree + 1 : vector.GetMultiplicities()[rank - 1];
      knots.insert(knots.end(), times, vector.GetKnotValue(rank));
    }
    for (int rank = 1; rank <= curve.GetNumberOfControlPoints(); ++rank) {
      const QelMathPoint& pole = curve.GetOneControlPoint(rank);
      poles.push_back({pole[0], pole[1], pole[2]});
    }
  }

  /// The values at t of every basis function, zero outside their support.
  std::vector<long double> Basis(long double t) const {
    const int last = int(poles.size()) - 1;
    int span = degree;
    while (span < last && t >= knots[span + 1]) ++span;
    std::vector<long double> local(degree + 1, 0.0L), left(degree + 1), right(degree + 1);
    local[0] = 1;
    for (int j = 1; j <= degree; ++j) {
      left[j] = t - knots[span + 1 - j];
      right[j] = knots[span + j] - t;
      long double saved = 0;
      for (int r = 0; r < j; ++r) {
        const long double share = local[r] / (right[r + 1] + left[j - r]);
        local[r] = saved + right[r + 1] * share;
        saved = left[j - r] * share;
      }
      local[j] = saved;
    }
    std::vector<long double> all(poles.size(), 0.0L);
    for (int j = 0; j <= degree; ++j) all[span - degree + j] = local[j];
    return all;
  }

  std::array<long double, 3> At(long double t) const {
    const std::vector<long double> basis = Basis(t);
    std::array<long double, 3> point{0, 0, 0};
    for (std::size_t j = 0; j < poles.size(); ++j)
      for (int c = 0; c < 3; ++c) point[c] += basis[j] * poles[j][c];
    return point;
  }
};

long double LongDistance(const std::array<long double, 3>& a, const std::array<long double, 3>& b) {
  long double sum = 0;
  for (int c = 0; c < 3; ++c) sum += (a[c] - b[c]) * (a[c] - b[c]);
  return std::sqrt(sum);
}

/// The poles, on the knots of `lowered`, of the spline nearest `cubic` in least squares over the
/// parameter (Gauss-Legendre, exact for these degrees), whose end poles are the cubic's ends and
/// which passes through the cubic at every inner knot: the Lagrange system, solved by Gaussian
/// elimination with partial pivoting in long double.
std::vector<std::array<long double, 3>> HeldLeastSquares(const LongSpline& cubic,
                                                         const LongSpline& lowered) {
  const int poles = int(lowered.poles.size());
  std::vector<std::vector<long double>> rows;
  std::vector<std::array<long double, 3>> sides;
  const auto addConstraint = [&](std::vector<long double> row, std::array<long double, 3> side) {
    rows.push_back(std::move(row));
    sides.push_back(side);
  };
  std::vector<long double> first(poles, 0.0L), last(poles, 0.0L);
  first.front() = last.back() = 1;
  addConstraint(first, cubic.poles.front());
  addConstraint(last, cubic.poles.back());
  std::vector<long double> distinct(lowered.knots.begin() + lowered.degree,
                                    lowered.knots.end() - lowered.degree);
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  for (std::size_t k = 1; k + 1 < distinct.size(); ++k) {
    addConstraint(lowered.Basis(distinct[k]), cubic.At(distinct[k]));
  }
  const int held = int(rows.size()), size = poles + held;
  std::vector<std::vector<long double>> system(size, std::vector<long double>(size, 0.0L));
  std::vector<std::array<long double, 3>> right(size, {0, 0, 0});
  static const long double nodes[5] = {
      -0.906179845938663992797626878299L, -0.538469310105683091036314420700L, 0.0L,
      0.538469310105683091036314420700L, 0.906179845938663992797626878299L};
  static const long double weights[5] = {
      0.236926885056189087514264040720L, 0.478628670499366468041291514836L,
      0.568888888888888888888888888889L, 0.478628670499366468041291514836L,
      0.236926885056189087514264040720L};
  for (std::size_t k = 0; k + 1 < distinct.size(); ++k) {
    const long double half = (distinct[k + 1] - distinct[k]) / 2;
    for (int g = 0; g < 5; ++g) {
      const long double t = distinct[k] + half * (1 + nodes[g]), w = half * weights[g];
      const std::vector<long double> basis = lowered.Basis(t);
      const std::array<long double, 3> value = cubic.At(t);
      for (int i = 0; i < poles; ++i) {
        for (int j = 0; j < poles; ++j) system[i][j] += w * basis[i] * basis[j];
        for (int c = 0; c < 3; ++c) right[i][c] += w * basis[i] * value[c];
      }
    }
  }
  for (int r = 0; r < held; ++r) {
    for (int j = 0; j < poles; ++j) system[poles + r][j] = system[j][poles + r] = rows[r][j];
    right[poles + r] = sides[r];
  }
  for (int c = 0; c < size; ++c) {
    int pivot = c;
    for (int r = c + 1; r < size; ++r)
      if (std::fabs(system[r][c]) > std::fabs(system[pivot][c])) pivot = r;
    std::swap(system[c], system[pivot]);
    std::swap(right[c], right[pivot]);
    for (int r = c + 1; r < size; ++r) {
      const long double factor = system[r][c] / system[c][c];
      for (int j = c; j < size; ++j) system[r][j] -= factor * system[c][j];
      for (int x = 0; x < 3; ++x) right[r][x] -= factor * right[c][x];
    }
  }
  for (int r = size - 1; r >= 0; --r)
    for (int x = 0; x < 3; ++x) {
      for (int j = r + 1; j < size; ++j) right[r][x] -= system[r][j] * right[j][x];
      right[r][x] /= system[r][r];
    }
  right.resize(poles);
  return right;
}

// Below degree 3 the cubic through the points is brought down to the imposed vector: through the
// points at its knots, and, in what the poles leave free, the least-squares approach of the cubic
// over the parameter, as the cubic fitted down was before. A curve that merely passes through the
// points is not enough: the answer is held, between the knots too, to the poles of that
// constrained least squares, solved in long double from the cubic that the same knots give at
// degree 3. Helices of radius 10 and 1e4, at the origin, 3e7 and 1e12 out, on uneven knots,
// forwards and backwards; at degree 1 the constraints leave nothing free and the answer is the
// polygon (1e12 out, within 4.6e-4 of the least squares). Before the level that fits about the
// middle of the cubic's poles, the fit on the poles as they stand holds up to 3e7 out, and 1e12
// out leaves the least squares by up to 3.58, where the bound is 0.22.
TEST_F(PointInterpolationTest, LowDegreesAreTheLeastSquaresOfTheCubicHeldAtTheKnots) {
  const QelMathVector direction(0.48, -0.6, 0.64);
  QelSoftwareConfiguration* const newest = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  QelSoftwareConfiguration* const former = GetVyrSoftwareConfiguration(
      QelVyrVersionLevel_PointInterpolation_LoweredAboutThePolesMiddle - 1);
  const auto run = [&](QelSoftwareConfiguration* at, const QelMathSetOfPointsND& points, int degree,
                       const std::vector<double>& knots) {
    const Interpolation op(
        QelCreateInterpolPtToNurbsCrv(factory, at, &points, 1, 2, 3, QelSkillAdvanced));
    op->SetKnotVector(QelKnotVector::CreateClamped(degree, knots, 1));
    op->Run();
    QelNurbsCurve* const curve = op->GetNurbsCurve();
    const LongSpline spline(*curve);
    factory->Remove(curve);
    return spline;
  };
  double formerFarthest = 0;
  for (const double scale : {1.0, 1e3})
    for (const double offset : {0.0, 3e7, 1e12})
      for (const int count : {5, 9})
        for (const int at : {0, 1, 2})
          for (const double ratio : {1.0, 1e-2, 1e-4, 1e2})
            for (const int degree : {1, 2})
              for (const bool reversed : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << "radius " << 10 * scale << ", " << offset << " out, " << count
                             << " points, span " << at << " times " << ratio << ", degree "
                             << degree << (reversed ? ", reversed" : ""));
                const auto points =
                    SpreadHelixPoints(count, direction * offset, reversed, false, scale);
                const std::vector<double> knots = UnevenKnots(count, at, ratio);
                const LongSpline cubic = run(newest, *points, 3, knots);
                for (QelSoftwareConfiguration* const level : {newest, former}) {
                  const LongSpline lowered = run(level, *points, degree, knots);
                  LongSpline truth = lowered;
                  truth.poles = HeldLeastSquares(cubic, lowered);
                  long double apart = 0, deviation = 0;
                  for (std::size_t k = 0; k + 1 < knots.size(); ++k)
                    for (int s = 0; s <= 16; ++s) {
                      const long double t = knots[k] + (knots[k + 1] - knots[k]) * s / 16.0L;
                      apart = std::max(apart, LongDistance(lowered.At(t), truth.At(t)));
                      deviation = std::max(deviation, LongDistance(cubic.At(t), truth.At(t)));
                    }
                  // The poles are rounded at some ulps of the coordinates and amplified by the
                  // conditioning of the spans; an answer fitted otherwise is off by a share of
                  // the deviation itself.
                  const double ulp = (offset + 30 * scale) * 0x1p-52;
                  const double bound = 1e-6 * double(deviation) + 1e3 * ulp;
                  if (level == former && offset > 1e9) {
                    formerFarthest = std::max(formerFarthest, double(apart));
                    continue;
                  }
                  EXPECT_LE(double(apart), bound)
                      << (level == former ? "former level, " : "") << "deviation from the cubic "
                      << double(deviation);
                }
              }
  // Rounding that large is no share of the deviation: the fit itself moved.
  EXPECT_GT(formerFarthest, 1.0);
}

}  // namespace
}  // namespace galvorn
