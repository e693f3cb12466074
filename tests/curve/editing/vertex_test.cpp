#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "galvorn/curve/editing/vertex_modification.h"
#include "galvorn/curve/editing/vertex_smoothing.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/math/differential_geometry.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/numerics/matrix/dense_matrix.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/replay/record.h"
#include "galvorn/platform/replay/replay_extension.h"
#include "galvorn/platform/replay/replayer.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

/// What orders up to 3 keep at an end.
struct EndShape {
  QelMathVector tangent;
  double curvature, curvatureDerivative, torsion;
};

EndShape ShapeAt(const QelCurve* curve, double t) {
  QelMathPoint p;
  QelMathVector d1, d2, d3;
  curve->Eval(QelCrvParam(t, curve->GetParamReference()), QelEvalUpToOrder(3), &p, &d1, &d2, &d3);
  return {d1.Normalized(), CurveCurvature(d1, d2), CurveCurvatureFirstDeriv(d1, d2, d3),
          Torsion(d1, d2, d3)};
}

void ExpectSameShape(const EndShape& a, const EndShape& b, const char* where) {
  const auto near = [](double x, double y) {
    return std::abs(x - y) <= 1e-8 * std::max(1.0, std::abs(y));
  };
  EXPECT_LT((a.tangent - b.tangent).Norm(), 1e-8) << where;
  EXPECT_TRUE(near(a.curvature, b.curvature)) << where << " " << a.curvature << " " << b.curvature;
  EXPECT_TRUE(near(a.curvatureDerivative, b.curvatureDerivative))
      << where << " " << a.curvatureDerivative << " " << b.curvatureDerivative;
  EXPECT_TRUE(near(a.torsion, b.torsion)) << where << " " << a.torsion << " " << b.torsion;
}

QelMathSetOfVectors Displacements(int count) {
  QelMathSetOfVectors moves;
  for (int i = 0; i < count; ++i) {
    moves.AddVector(QelMathVector(0.6 * std::sin(1.7 * i + 0.2), -0.5 * std::cos(0.9 * i),
                                  0.4 * std::sin(2.3 * i - 1)));
  }
  return moves;
}

class VertexTest : public GeometryTest {
 protected:
  /// A twisted degree-7 Bezier on [2, 6].
  QelNurbsCurve* Bezier7() {
    std::vector<QelMathPoint> poles;
    for (int i = 0; i < 8; ++i) {
      poles.emplace_back(3 + 4.0 * i, 2 * std::sin(0.9 * i) + 0.3 * i, 1.5 * std::cos(0.7 * i));
    }
    return factory->CreateNurbsCurve(QelKnotVector::CreateOneArc(7, 2, 6), false, poles);
  }
  /// A degree-7 Bezier p-curve on the plane z = 0 that turns left, or its mirror image.
  QelPNurbs* PlanarBezier7(QelPlane* plane, bool mirror) {
    std::vector<double> uv;
    for (int i = 0; i < 8; ++i) {
      const double a = 0.25 * i;
      uv.push_back(10 * std::sin(a) + 1);
      uv.push_back((mirror ? -1 : 1) * (10 - 10 * std::cos(a)) + 2);
    }
    return factory->CreatePNurbs(QelKnotVector::CreateOneArc(7, 0, 3), false, uv.data(), nullptr,
                                 plane);
  }
};

TEST_F(VertexTest, OrderThreeKeepsCurvatureItsDerivativeAndTorsion) {
  QelNurbsCurve* curve = Bezier7();
  const EndShape before[2] = {ShapeAt(curve, 2), ShapeAt(curve, 6)};
  const QelMathSetOfVectors moves = Displacements(8);
  const std::vector<QelMathPoint> poles = {curve->GetOneControlPoint(1),
                                           curve->GetOneControlPoint(5)};
  std::unique_ptr<QelCrvVertexG2Modification> op(
      QelCreateCrvVertexG2Modification(factory, config, curve, 3, 3, &moves));
  ExpectSameShape(ShapeAt(curve, 2), before[0], "start");
  ExpectSameShape(ShapeAt(curve, 6), before[1], "end");
  EXPECT_EQ(curve->GetOneControlPoint(1), poles[0]);
  EXPECT_NE(curve->GetOneControlPoint(5), poles[1]);
}

TEST_F(VertexTest, OrderThreeMovesTheFourthPoleByItsOwnDisplacementAlone) {
  // Only the fourth pole from the start has a displacement: it slides along the end tangent.
  QelNurbsCurve* curve = Bezier7();
  const EndShape before = ShapeAt(curve, 2);
  const QelMathPoint fourth = curve->GetOneControlPoint(4);
  QelMathSetOfVectors moves(8);
  moves[3] = QelMathVector(0.7, 0.5, -0.3);
  std::unique_ptr<QelCrvVertexG2Modification> op(
      QelCreateCrvVertexG2Modification(factory, config, curve, 3, 0, &moves));
  const QelMathVector expected = before.tangent * before.tangent.Dot(moves[3]);
  EXPECT_LT((curve->GetOneControlPoint(4) - fourth - expected).Norm(), 1e-9);
  ExpectSameShape(ShapeAt(curve, 2), before, "start");
}

TEST_F(VertexTest, OrderThreeOnAPlaneKeepsTheShapeOnBothSides) {
  // The plane of (x, y), so that lengths in (u, v) are lengths in space.
  QelPlane* plane = factory->CreatePlane(QelMathPlane());
  for (const bool mirror : {false, true}) {
    QelPNurbs* curve = PlanarBezier7(plane, mirror);
    const EndShape before[2] = {ShapeAt(curve, 0), ShapeAt(curve, 3)};
    QelMathSetOfVectors moves = Displacements(8);
    for (int i = 0; i < 8; ++i) moves[i][2] = 0.0;
    std::unique_ptr<QelCrvVertexG2Modification> op(
        QelCreateCrvVertexG2Modification(factory, config, curve, 3, 3, &moves));
    ExpectSameShape(ShapeAt(curve, 0), before[0], mirror ? "mirror start" : "start");
    ExpectSameShape(ShapeAt(curve, 3), before[1], mirror ? "mirror end" : "end");
  }
}

// Order 3 holds only beside a triple knot on an end arc of equal weights. Elsewhere it is reported
// and only the inner poles move, so the end keeps its curvature, its derivative and its torsion.
// Before its level a double knot, or weights varying along the end arc, took the formula of a
// polynomial Bezier end and moved the curvature's derivative.
TEST_F(VertexTest, OrderThreeWhereItCannotHoldLeavesTheEndAlone) {
  struct Row {
    const char* name;
    int multiplicity;  // of the first inner knot
    bool rational;
  };
  for (const Row& row : {Row{"double knot", 2, false}, Row{"rational triple knot", 3, true},
                         Row{"rational double knot", 2, true}}) {
    SCOPED_TRACE(row.name);
    const double knots[] = {2, 3.1, 4.4, 6};
    const int multiplicities[] = {4, row.multiplicity, 1, 4};
    const int count = 5 + row.multiplicity;
    std::vector<QelMathPoint> poles;
    std::vector<double> weights;
    for (int i = 0; i < count; ++i) {
      poles.emplace_back(3 + 4.0 * i, 2 * std::sin(0.9 * i) + 0.3 * i, 1.5 * std::cos(0.7 * i));
      weights.push_back(1 + 0.5 * std::sin(1.1 * i + 0.4));
    }
    QelNurbsCurve* curve =
        factory->CreateNurbsCurve(QelKnotVector(3, 0, 4, knots, multiplicities), row.rational,
                                  poles, row.rational ? weights.data() : nullptr);
    const EndShape before = ShapeAt(curve, 2);
    const QelMathSetOfVectors moves = Displacements(count);
    const std::unique_ptr<QelCrvVertexG2Modification> op(
        QelCreateCrvVertexG2Modification(factory, config, curve, 3, 0, &moves));
    ExpectSameShape(ShapeAt(curve, 2), before, "start");
    for (int j = 0; j < 4; ++j) EXPECT_EQ(curve->GetOneControlPoint(j + 1), poles[j]) << j;
    EXPECT_EQ(curve->GetOneControlPoint(5), poles[4] + moves[4]);
  }
}

// An order outside 0 to 3 is refused before any pole moves: a negative one read displacements
// before the first pole, and one above 3 the seam's derivatives past those it evaluates.
TEST_F(VertexTest, AnOrderOutsideZeroToThreeIsRefused) {
  for (const std::pair<int, int>& orders :
       {std::pair{-2, 0}, std::pair{0, -1}, std::pair{4, 0}, std::pair{1, 5}}) {
    const int start = orders.first, end = orders.second;
    SCOPED_TRACE(testing::Message() << "orders " << start << " " << end);
    QelNurbsCurve* curve = Bezier7();
    const QelMathPoint second = curve->GetOneControlPoint(2);
    const QelMathSetOfVectors moves = Displacements(8);
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] {
      const std::unique_ptr<QelCrvVertexG2Modification> op(
          QelCreateCrvVertexG2Modification(factory, config, curve, start, end, &moves));
    }));
    EXPECT_EQ(curve->GetOneControlPoint(2), second);
  }
}

// A periodic curve has its seam for both ends: the seam keeps its point, and its tangent and
// curvature up to the larger order, and the poles that do not reach it move by their
// displacements. An order that reaches the degree keeps every pole that reaches the seam. Before
// its level the first and last poles were taken for the ends and the seam moved.
TEST_F(VertexTest, APeriodicCurveKeepsItsSeam) {
  const double knots[] = {-1, 0.2, 1.9, 3, 4.1, 4.7, 6, 7.4, 8.3, 9.9};
  const int multiplicities[] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  std::vector<QelMathPoint> poles;
  std::vector<double> weights;
  for (int i = 0; i < 9; ++i) {
    const double a = 0.7 * i;
    poles.emplace_back(1e4 + 20 * std::cos(a) + i, 15 * std::sin(a), 3 * std::sin(2.3 * a));
    weights.push_back(1 + 0.6 * std::sin(1.3 * i));
  }
  struct Row {
    int start, end;
    int kept;    // the order of the seam kept: its point, tangent and curvature
    int stayed;  // poles that stay: the three that order 2 holds whole, or the five beside it
  };
  for (const Row& row : {Row{0, 0, 0, 0}, Row{1, 2, 2, 3}, Row{2, 0, 2, 3}, Row{3, 1, 2, 5}}) {
    SCOPED_TRACE(testing::Message() << "orders " << row.start << " " << row.end);
    QelNurbsCurve* curve = factory->CreateNurbsCurve(QelKnotVector(3, 1, 10, knots, multiplicities),
                                                     true, poles, weights.data());
    const double seam = curve->GetKnotVector()->GetFirstKnot();
    const double end = curve->GetKnotVector()->GetLastKnot();
    QelMathPoint point;
    QelMathVector was[3];
    curve->Eval(QelCrvParam(seam, curve->GetParamReference()), QelEvalUpToOrder(2), &point, &was[1],
                &was[2]);
    was[0] = QelMathVector(point);
    const QelMathSetOfVectors moves = Displacements(9);
    const std::unique_ptr<QelCrvVertexG2Modification> op(
        QelCreateCrvVertexG2Modification(factory, config, curve, row.start, row.end, &moves));
    for (const double t : {seam, end}) {
      QelMathVector now[3];
      curve->Eval(QelCrvParam(t, curve->GetParamReference()), QelEvalUpToOrder(2), &point, &now[1],
                  &now[2]);
      now[0] = QelMathVector(point);
      for (int k = 0; k <= row.kept; ++k) {
        EXPECT_LT((now[k] - was[k]).Norm(), 1e-9 * was[k].Norm()) << "at " << t << " order " << k;
      }
    }
    // The poles of the arcs on either side of the seam (from 0), and the others, which move by
    // their displacements.
    const QelKnotVector& vector = *curve->GetKnotVector();
    std::vector<bool> nearSeam(9, false);
    for (const int arc : {1, vector.GetNumberOfArcs()}) {
      for (int k = 0; k <= 3; ++k) {
        nearSeam[vector.WrapControlPointIndex(vector.GetFirstControlPointOfArc(arc) - 1 + k)] =
            true;
      }
    }
    int stayed = 0, near = 0;
    for (int j = 0; j < 9; ++j) {
      near += nearSeam[j];
      if (!nearSeam[j]) {
        EXPECT_EQ(curve->GetOneControlPoint(j + 1), poles[j] + moves[j]) << j;
      }
      stayed += curve->GetOneControlPoint(j + 1) == poles[j];
    }
    EXPECT_EQ(near, 5);
    EXPECT_EQ(stayed, row.stayed);
  }
}

/// A closed curve of 11 uneven arcs whose seam knot has a multiplicity of 1 to the degree, so
/// that it is only C^(degree - multiplicity) there; rational of weights 0.32 to 3.2, far out, or
/// with its knots and poles run backwards.
struct SeamRow {
  int degree, multiplicity;
  bool rational, reversed;
  double origin;
};

QelNurbsCurve* SeamCurve(QelGeoFactory* factory, const SeamRow& row) {
  std::vector<double> knots;
  for (int i = 0; i <= 11; ++i) knots.push_back(-1.3 + 0.9 * i + 0.3 * std::sin(2.1 * i + 0.4));
  std::vector<int> multiplicities(knots.size(), 1);
  multiplicities.front() = multiplicities.back() = row.multiplicity;
  const int count = 10 + row.multiplicity;
  std::vector<QelMathPoint> poles;
  std::vector<double> weights;
  for (int i = 0; i < count; ++i) {
    const double a = 6.2 * i / count;
    poles.emplace_back(row.origin + 20 * std::cos(a) + 1.5 * std::sin(3 * a),
                       15 * std::sin(a) - 0.7 * row.origin, 3 * std::sin(2.3 * a));
    weights.push_back(row.rational ? std::pow(10.0, 0.5 * std::sin(1.7 * i + 0.5)) : 1.0);
  }
  if (row.reversed) {
    const double sum = knots.front() + knots.back();
    for (double& knot : knots) knot = sum - knot;
    std::reverse(knots.begin(), knots.end());
    std::reverse(poles.begin(), poles.end());
    std::reverse(weights.begin(), weights.end());
  }
  return factory->CreateNurbsCurve(QelKnotVector(row.degree, 1, static_cast<int>(knots.size()),
                                                 knots.data(), multiplicities.data()),
                                   row.rational, poles, weights.data());
}

/// The point and the first three derivatives on each side of the seam: after it (side 0), read at
/// the first knot, and before it (side 1), read just inside the last arc.
struct SeamJet {
  QelMathVector d[2][4];
};

SeamJet JetAtSeam(const QelNurbsCurve& curve) {
  const QelKnotVector& knots = *curve.GetKnotVector();
  const double last = knots.GetKnotValue(knots.GetNumberOfKnots());
  const double span = last - knots.GetKnotValue(knots.GetNumberOfKnots() - 1);
  const double at[2] = {knots.GetFirstKnot(), last - 1e-10 * span};
  SeamJet jet;
  for (int side = 0; side < 2; ++side) {
    QelMathPoint point;
    curve.Eval(QelCrvParam(at[side], curve.GetParamReference()), QelEvalUpToOrder(3), &point,
               &jet.d[side][1], &jet.d[side][2], &jet.d[side][3]);
    jet.d[side][0] = QelMathVector(point);
  }
  return jet;
}

// A periodic curve keeps both sides of its seam to the larger order, whatever the multiplicity of
// its seam knot: beside a knot of multiplicity k the derivatives above degree - k differ on the two
// sides, and each is held. An order that reaches the degree keeps the poles of the arcs on both
// sides, the one before the seam reaching k poles back. Every other pole moves by its displacement.
// Before its level only the side after the seam was held, and one pole before it.
TEST_F(VertexTest, APeriodicSeamKeepsBothSidesBesideAMultipleKnot) {
  int within = 0, off = 0, formerOff = 0;
  for (int degree = 2; degree <= 5; ++degree) {
    for (int multiplicity = 1; multiplicity <= degree; ++multiplicity) {
      for (const double origin : {0.0, 1e3, 1e5}) {
        for (const bool rational : {false, true}) {
          for (const bool reversed : {false, true}) {
            for (int order = 0; order <= 3; ++order) {
              const SeamRow row{degree, multiplicity, rational, reversed, origin};
              std::vector<QelMathPoint> answers[2];
              for (const bool former : {false, true}) {
                QelNurbsCurve* curve = SeamCurve(factory, row);
                const int n = curve->GetNumberOfControlPoints();
                std::vector<QelMathPoint> poles;
                for (int j = 1; j <= n; ++j) poles.push_back(curve->GetOneControlPoint(j));
                const SeamJet before = JetAtSeam(*curve);
                const QelMathSetOfVectors moves = Displacements(n);
                const short level =
                    former ? QelVyrVersionLevel_VertexModification_BothSidesOfTheSeamKept - 1
                           : GetKqfVyrLevel();
                const std::unique_ptr<QelCrvVertexG2Modification> op(
                    QelCreateCrvVertexG2Modification(factory, GetVyrSoftwareConfiguration(level),
                                                     curve, order, order / 2, &moves));
                const SeamJet after = JetAtSeam(*curve);
                bool kept = true;
                for (int side = 0; side < 2; ++side) {
                  for (int k = 0; k <= order; ++k) {
                    const double size = k == 0 ? 20 + origin : before.d[side][k].Norm();
                    if ((after.d[side][k] - before.d[side][k]).Norm() > 1e-8 * size) kept = false;
                  }
                }
                // The poles of the arcs on either side of the seam, and the others, which move by
                // their displacements.
                const QelKnotVector& knots = *curve->GetKnotVector();
                std::vector<bool> nearSeam(static_cast<std::size_t>(n), false);
                for (const int arc : {1, knots.GetNumberOfArcs()}) {
                  for (int k = 0; k <= degree; ++k) {
                    nearSeam[knots.WrapControlPointIndex(knots.GetFirstControlPointOfArc(arc) - 1 +
                                                         k)] = true;
                  }
                }
                bool movedAsAsked = true;
                for (int j = 0; j < n; ++j) {
                  if (!nearSeam[j] && curve->GetOneControlPoint(j + 1) != poles[j] + moves[j]) {
                    movedAsAsked = false;
                  }
                }
                for (int j = 1; j <= n; ++j)
                  answers[former].push_back(curve->GetOneControlPoint(j));
                if (former) {
                  formerOff += !kept;
                  continue;
                }
                EXPECT_TRUE(kept && movedAsAsked)
                    << "degree " << degree << " multiplicity " << multiplicity << " order " << order
                    << (rational ? " rational" : "") << (reversed ? " reversed" : "") << " at "
                    << origin;
                (kept && movedAsAsked ? within : off)++;
              }
              // A simple seam knot is held as it was.
              if (multiplicity == 1) {
                EXPECT_EQ(answers[0], answers[1]);
              }
            }
          }
        }
      }
    }
  }
  std::printf("periodic seams: within %d, off %d; before the level off %d\n", within, off,
              formerOff);
  // The former path moved the side before a multiple seam knot.
  EXPECT_GT(formerOff, 0);
}

TEST_F(VertexTest, LowerOrdersKeepWhatTheyPromise) {
  for (int order = 0; order <= 2; ++order) {
    QelNurbsCurve* curve = Bezier7();
    const EndShape before = ShapeAt(curve, 2);
    const QelMathPoint start = curve->GetOneControlPoint(1);
    const QelMathSetOfVectors moves = Displacements(8);
    std::unique_ptr<QelCrvVertexG2Modification> op(
        QelCreateCrvVertexG2Modification(factory, config, curve, order, 0, &moves));
    const EndShape after = ShapeAt(curve, 2);
    EXPECT_EQ(curve->GetOneControlPoint(1), start);
    if (order >= 1) {
      EXPECT_LT((after.tangent - before.tangent).Norm(), 1e-10) << order;
    } else {
      EXPECT_GT((after.tangent - before.tangent).Norm(), 1e-3);
    }
    if (order >= 2) {
      EXPECT_NEAR(after.curvature, before.curvature, 1e-10) << order;
    }
  }
}

TEST_F(VertexTest, SmoothingLowersTheEnergyAndKeepsEndsAndMaskedPoles) {
  std::vector<QelMathPoint> poles;
  for (int i = 0; i < 12; ++i) {
    poles.emplace_back(2.0 * i, std::sin(0.5 * i) + 0.4 * std::sin(7.3 * i),
                       0.3 * std::cos(5.1 * i));
  }
  std::vector<double> knots = {0};
  for (int i = 1; i <= 9; ++i) knots.push_back(i + 0.2 * std::sin(i));
  QelNurbsCurve* curve =
      factory->CreateNurbsCurve(QelKnotVector::CreateClamped(3, knots, 1), false, poles);
  QelMathMxNFullMatrix mask(12, 1);
  for (int i = 0; i < 12; ++i) mask.SetCoef(i, 0, i == 5 ? 0.0 : 1.0);

  // The energy of the third derivative, constant on each arc of a cubic.
  const QelKnotVector spans = *curve->GetKnotVector();
  const auto energy = [&] {
    double e = 0;
    for (int k = 1; k < spans.GetNumberOfKnots(); ++k) {
      const double a = spans.GetKnotValue(k), b = spans.GetKnotValue(k + 1);
      e += curve->EvalThirdDeriv(QelCrvParam(0.5 * (a + b), curve->GetParamReference()))
               .SquareNorm() *
           (b - a);
    }
    return e;
  };
  const double before = energy();
  std::unique_ptr<QelCrvVertexSmoothing> op(QelCreateCrvVertexSmoothing(config, curve, 5.0, &mask));
  EXPECT_LT(op->GetMaxDeviation(), 1e-12);  // the curve and its copy, before the run
  op->Run();
  EXPECT_LT(energy(), 0.5 * before);
  for (int rank : {1, 6, 12}) EXPECT_EQ(curve->GetOneControlPoint(rank), poles[rank - 1]) << rank;
  EXPECT_GT(op->GetMaxDeviation(), 0.0);
  std::vector<QelMathPoint> once;
  for (int i = 1; i <= 12; ++i) once.push_back(curve->GetOneControlPoint(i));
  op->Run();
  for (int i = 1; i <= 12; ++i) EXPECT_EQ(curve->GetOneControlPoint(i), once[i - 1]) << i;
}

TEST_F(VertexTest, LoadersRefuseCountsThatDoNotFitTheCurve) {
  QelNurbsCurve* curve = Bezier7();
  for (const int count : {3, 9, -1}) {
    QelVyrStream writer;
    QelExtVyrReplay::StreamConfig(config, writer);
    writer.WriteLong(1);
    const QelGeometry* geometry = curve;
    writer.WriteGeometryBlock(std::span<const QelGeometry* const>(&geometry, 1), "InputGeometry");
    writer.WriteLong(1);
    writer.WriteLong(1);
    writer.WriteLong(count);
    for (int i = 0; i < std::max(count, 0); ++i) {
      for (int c = 0; c < 3; ++c) writer.WriteDouble(0.1);
    }
    QelVyrStream reader(writer.GetBytes());
    EXPECT_EQ(QelLoadQelCrvVertexG2Modification(reader, 1, 1), nullptr) << count;
  }
  // The smoothing: a mask row per pole, or none, and a smoothing that is a number.
  const std::pair<int, double> smoothings[] = {
      {3, 0.5}, {9, 0.5}, {-1, 0.5}, {0, std::nan("")}, {0, HUGE_VAL}};
  for (const auto& [count, smoothing] : smoothings) {
    QelVyrStream writer;
    QelExtVyrReplay::StreamConfig(config, writer);
    writer.WriteLong(1);
    const QelGeometry* geometry = curve;
    writer.WriteGeometryBlock(std::span<const QelGeometry* const>(&geometry, 1), "InputGeometry");
    writer.WriteDouble(smoothing);
    writer.WriteLong(count);
    for (int i = 0; i < std::max(count, 0); ++i) writer.WriteDouble(1);
    QelVyrStream reader(writer.GetBytes());
    EXPECT_EQ(QelLoadQelCrvVertexSmoothing(reader, 1, 1), nullptr) << count << " " << smoothing;
  }
  QelVyrStream empty;
  QelExtVyrReplay::StreamConfig(config, empty);
  empty.WriteLong(0);
  QelVyrStream reader(empty.GetBytes());
  EXPECT_EQ(QelLoadQelCrvVertexSmoothing(reader, 1, 1), nullptr);
}

TEST_F(VertexTest, ARecordWithoutDisplacementsRunsWithoutAReport) {
  QelNurbsCurve* curve = Bezier7();
  const QelMathPoint second = curve->GetOneControlPoint(2);
  QelVyrStream writer;
  QelExtVyrReplay::StreamConfig(config, writer);
  writer.WriteLong(1);
  const QelGeometry* geometry = curve;
  writer.WriteGeometryBlock(std::span<const QelGeometry* const>(&geometry, 1), "InputGeometry");
  writer.WriteLong(1);
  writer.WriteLong(2);
  writer.WriteLong(0);
  QelVyrStream reader(writer.GetBytes());
  std::unique_ptr<QelVyrOperator> op(QelLoadQelCrvVertexG2Modification(reader, 1, 1));
  ASSERT_TRUE(op);
  QelReportCounter reports;
  EXPECT_EQ(op->Run(), 0);
  EXPECT_EQ(reports.GetCount(QelReportKind::kNull), 0);
  EXPECT_EQ(curve->GetOneControlPoint(2), second);
}

TEST_F(VertexTest, ReplaysGiveTheRecordedPoles) {
  QelNurbsCurve* modified = Bezier7();
  QelNurbsCurve* smoothed = Bezier7();
  const QelMathSetOfVectors moves = Displacements(8);
  QelVyrReplayRecord::Start();
  // Both run, and record themselves, at creation.
  const std::unique_ptr<QelCrvVertexG2Modification> modification(
      QelCreateCrvVertexG2Modification(factory, config, modified, 2, 1, &moves));
  const std::unique_ptr<QelCrvVertexSmoothing> smoothing(
      QelCreateCrvVertexSmoothing(smoothed, 0.5, nullptr, QelSkillBasic));
  const std::vector<QelVyrRecord> records = QelVyrReplayRecord::Stop().records;
  ASSERT_EQ(records.size(), 2u);
  QelVyrOutput silent;
  for (const QelVyrRecord& record : records)
    EXPECT_EQ(QelReplay(record, silent), QelReplayResult::Same);
}

}  // namespace
}  // namespace galvorn
