#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/core/input_error.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/numerics/matrix/dense_matrix.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "support/geometry_fixture.h"
#include "support/random.h"
#include "surface/net/fill/c2_continuity.h"

namespace galvorn {
namespace {

QelKnotVector Quintic(std::vector<double> knots, std::vector<int> multiplicities) {
  return QelKnotVector(5, 0, static_cast<int>(knots.size()), knots.data(), multiplicities.data());
}

/// The largest jump of the first and of the second derivatives across u = t (direction 1) or v = t
/// (direction 2) at 21 points of the iso line, each relative to its largest size there.
double RelativeC2Jump(const QelMathNurbsBipar& patch, int direction, double t) {
  constexpr double kStep = 1e-9;
  double firstJump = 0.0, firstSize = 0.0;
  double jump = 0.0, size = 0.0;
  for (int k = 0; k <= 20; ++k) {
    const double s = 100.0 * k / 20;
    QelBiparDerivatives before, after;
    if (direction == 1) {
      patch.Eval(t - kStep, s, 2, before);
      patch.Eval(t + kStep, s, 2, after);
    } else {
      patch.Eval(s, t - kStep, 2, before);
      patch.Eval(s, t + kStep, 2, after);
    }
    const QelMathVector& first0 = direction == 1 ? before.du : before.dv;
    const QelMathVector& first1 = direction == 1 ? after.du : after.dv;
    const QelMathVector& second0 = direction == 1 ? before.duu : before.dvv;
    const QelMathVector& second1 = direction == 1 ? after.duu : after.dvv;
    firstSize = std::max({firstSize, first0.Norm(), first1.Norm()});
    firstJump = std::max(firstJump, (first1 - first0).Norm());
    size = std::max({size, second0.Norm(), second1.Norm()});
    jump = std::max(jump, (second1 - second0).Norm());
  }
  return std::max(firstJump / firstSize, jump / size);
}

/// A quintic patch on [0, 100]², C0 at u = 40 and v = 50 (multiplicity 5), with simple knots at
/// u = 25, 70 and v = 30, 65 (v = 35, 80 with `longerAfter`: the span after the C0 row is then
/// the longer). Its poles are those of a C2 patch, moved at random off the C0 columns and rows, so
/// that the C0 lines are themselves C2 and the patch is not. The local correction moves only the
/// two columns on each side of a C0 position, and only its poles move.
class C2CorrectionTest : public GeometryTest {
 protected:
  C2CorrectionTest() { Build(false); }

  void Build(bool longerAfter) {
    test::Random random(7);
    const QelKnotVector smoothU = Quintic({0, 25, 40, 70, 100}, {6, 1, 3, 1, 6});
    const QelKnotVector smoothV = longerAfter ? Quintic({0, 35, 50, 80, 100}, {6, 1, 3, 1, 6})
                                              : Quintic({0, 30, 50, 65, 100}, {6, 1, 3, 1, 6});
    const int nU = smoothU.GetNumberOfControlPoints();
    const int nV = smoothV.GetNumberOfControlPoints();
    std::vector<QelMathPoint> poles;
    for (int iU = 0; iU < nU; ++iU) {
      for (int iV = 0; iV < nV; ++iV) {
        poles.emplace_back(100.0 * iU / (nU - 1) + random.Real(), 100.0 * iV / (nV - 1),
                           random.Real(-5, 5));
      }
    }
    patch = QelFrFNurbsBipar(config, poles.data(), 0, smoothU, smoothV, nU, nV);
    patch.KnotInsertionU(40, 5);
    patch.KnotInsertionV(50, 5);
    smooth = patch;
  }

  /// Moves the poles off the C0 lines, all of them or those within two columns of u = 40; with
  /// `endRows` the first and last rows too.
  void Perturb(bool everywhere, bool endRows = false) {
    test::Random random(11);
    patch = smooth;
    for (int iU = 1; iU <= 12; ++iU) {
      if (!everywhere && std::abs(iU - 6) > 2) continue;
      for (int iV = endRows ? 0 : 1; iV <= 12; ++iV) {
        if (iU == 6 || iU == 12 || iV == 6 || (iV == 12 && !endRows)) continue;
        patch.SetOneControlPoint(iU + 1, iV + 1,
                                 patch.GetOneControlPoint(iU + 1, iV + 1) + random.Vector(0.5));
      }
    }
  }

  /// Runs one correction on the patch, with `reference` as the net's own u knots.
  std::unique_ptr<QelFrFNurbsBipar> Correct(bool global, const QelKnotVector* reference,
                                            int rowCount = 3) {
    const int* rowKnots = rowCount == 3 ? fullRowKnots : endRowKnots;
    const int* rowPoints = rowCount == 3 ? fullRowPoints : endRowPoints;  // one row: the first
    if (global) {
      QelFrFNetC2GlobalContinuity correction(QelGetDefaultTolerance(), config, &patch, rowCount, 3,
                                             positionKnots, positionPoints, rowKnots, rowPoints, 2,
                                             1e-8);
      correction._KnotReference = reference;
      correction.Run();
      EXPECT_EQ(correction.GetStatus(), 0);
      return std::unique_ptr<QelFrFNurbsBipar>(correction.TakeResult());
    }
    QelFrFNetC2LocalContinuity correction(factory, config, &patch, rowCount, 3, positionKnots,
                                          positionPoints, rowKnots, rowPoints, 2);
    correction._KnotReference = reference;
    correction.Run();
    return std::unique_ptr<QelFrFNurbsBipar>(correction.TakeResult());
  }

  // Knot indices in the distinct knots 0, 25, 40, 70, 100; pole 6 lies at the C0 knot.
  int positionKnots[3] = {0, 2, 4};
  int positionPoints[3] = {0, 6, 12};
  int fullRowKnots[3] = {0, 2, 4};
  int fullRowPoints[3] = {0, 6, 12};
  int endRowKnots[2] = {0, 4};
  int endRowPoints[2] = {0, 12};
  QelFrFNurbsBipar patch;
  QelFrFNurbsBipar smooth;
};

TEST_F(C2CorrectionTest, BothCorrectionsMakeThePatchC2AndKeepTheNet) {
  for (const bool longerAfter : {false, true}) {
    Build(longerAfter);
    SCOPED_TRACE(longerAfter ? "longer span after the C0 row" : "longer span before it");
    for (const bool global : {true, false}) {
      SCOPED_TRACE(global ? "global" : "local");
      Perturb(global);
      ASSERT_GT(RelativeC2Jump(patch, 1, 40), 1e-2);
      ASSERT_GT(RelativeC2Jump(patch, 2, 50), 1e-2);
      // The net's own knots are C0 at 40: nothing is given back, so poles can be compared.
      const std::unique_ptr<QelFrFNurbsBipar> result = Correct(global, patch.GetKnotVectorU());
      ASSERT_TRUE(result);
      ASSERT_EQ(result->GetNumberOfCPsU(), 13);
      ASSERT_EQ(result->GetNumberOfCPsV(), 13);
      EXPECT_LT(RelativeC2Jump(*result, 1, 40), 1e-8);
      EXPECT_LT(RelativeC2Jump(*result, 2, 50), 1e-8);
      for (int iV = 1; iV <= 13; ++iV) {
        for (const int iU : {1, 7, 13}) {
          const QelMathPoint& kept = patch.GetOneControlPoint(iU, iV);
          const bool derived = longerAfter ? iV == 5 || iV == 6 : iV == 8 || iV == 9;
          if (global && derived) {
            // On the side of the shorter span these follow from the rows across the C0 row, C2 as
            // the column already was.
            EXPECT_LT(result->GetOneControlPoint(iU, iV).DistanceTo(kept), 1e-11);
          } else {
            EXPECT_EQ(result->GetOneControlPoint(iU, iV), kept) << iU << ' ' << iV;
          }
        }
      }
      if (!global) {
        // The local correction keeps the C0 rows too, and every pole farther than two columns.
        for (int iU = 1; iU <= 13; ++iU) {
          for (const int iV : {1, 7, 13}) {
            EXPECT_EQ(result->GetOneControlPoint(iU, iV), patch.GetOneControlPoint(iU, iV));
          }
        }
        EXPECT_EQ(result->GetOneControlPoint(2, 3), patch.GetOneControlPoint(2, 3));
      }
    }
  }
}

TEST_F(C2CorrectionTest, TwoC0RowsKeepTheEndRowsAndOneCorrectsThemToo) {
  for (const int rowCount : {2, 1}) {
    for (const bool global : {true, false}) {
      SCOPED_TRACE(testing::Message() << (global ? "global " : "local ") << rowCount);
      Perturb(global, /*endRows=*/rowCount == 1);
      const std::unique_ptr<QelFrFNurbsBipar> result =
          Correct(global, patch.GetKnotVectorU(), rowCount);
      EXPECT_LT(RelativeC2Jump(*result, 1, 40), 1e-8);
      for (int iU = 1; iU <= 13; ++iU) {
        for (const int iV : {1, 13}) {
          const bool kept = result->GetOneControlPoint(iU, iV) == patch.GetOneControlPoint(iU, iV);
          EXPECT_EQ(kept, rowCount == 2 || iU == 1 || iU == 7 || iU == 13 ||
                              (!global && std::abs(iU - 7) > 2))
              << iU << ' ' << iV;
        }
      }
    }
  }
}

TEST_F(C2CorrectionTest, AKnotTheNetWasSmoothAtGivesBackItsMultiplicity) {
  // The reference has no knot at 40: the net was smooth there (its multiplicity counts as 0).
  const QelKnotVector withoutKnot = Quintic({0, 25, 70, 100}, {6, 1, 1, 6});
  const QelKnotVector simpleKnot = Quintic({0, 25, 40, 70, 100}, {6, 1, 1, 1, 6});
  const QelKnotVector c1Knot = Quintic({0, 25, 40, 70, 100}, {6, 1, 4, 1, 6});
  struct Case {
    const QelKnotVector* reference;
    int multiplicity;
  };
  for (const bool global : {true, false}) {
    Perturb(global);
    const std::unique_ptr<QelFrFNurbsBipar> kept = Correct(global, patch.GetKnotVectorU());
    for (const Case& c : {Case{&withoutKnot, 3}, Case{&simpleKnot, 3}, Case{&c1Knot, 5}}) {
      SCOPED_TRACE(testing::Message() << (global ? "global " : "local ") << c.multiplicity);
      const std::unique_ptr<QelFrFNurbsBipar> result = Correct(global, c.reference);
      const QelKnotVector& knots = *result->GetKnotVectorU();
      ASSERT_EQ(knots.GetNumberOfKnots(), 5);
      EXPECT_EQ(knots.GetKnotMultiplicity(3), c.multiplicity);
      // The corrected patch is C2 at 40, so the removal does not move it.
      for (int k = 0; k <= 10; ++k) {
        const double u = 30 + 2.0 * k;
        EXPECT_LT(result->EvalPoint(u, 55).DistanceTo(kept->EvalPoint(u, 55)), 1e-9);
      }
    }
  }
}

TEST_F(C2CorrectionTest, KnotsNextToANearKnotAreDroppedByTheirValue) {
  // C0 knots at 40 and 70, each 0.2 after a simple knot: both are dropped whole, the second by
  // its value although the first drop moved the knot indices (the end knot stays).
  const QelKnotVector knotsU = Quintic({0, 39.8, 40, 69.8, 70, 100}, {6, 1, 5, 1, 5, 6});
  const QelKnotVector knotsV = Quintic({0, 100}, {6, 6});
  const int nU = knotsU.GetNumberOfControlPoints();
  std::vector<QelMathPoint> poles;
  for (int iU = 0; iU < nU; ++iU) {
    for (int iV = 0; iV < 6; ++iV) poles.emplace_back(100.0 * iU / (nU - 1), 20.0 * iV, 0.1 * iU);
  }
  const QelFrFNurbsBipar input(config, poles.data(), 0, knotsU, knotsV, nU, 6);
  int twoKnots[4] = {0, 2, 4, 5};
  int twoPoints[4] = {0, 6, 12, nU - 1};
  int rowKnots[2] = {0, 1};
  int rowPoints[2] = {0, 5};
  const QelKnotVector reference = Quintic({0, 39.8, 69.8, 100}, {6, 1, 1, 6});
  QelFrFNetC2LocalContinuity correction(factory, config, &input, 2, 4, twoKnots, twoPoints,
                                        rowKnots, rowPoints, 2);
  correction._KnotReference = &reference;
  correction.Run();
  const std::unique_ptr<QelFrFNurbsBipar> result(correction.TakeResult());
  const QelKnotVector& knots = *result->GetKnotVectorU();
  ASSERT_EQ(knots.GetNumberOfKnots(), 4);
  EXPECT_DOUBLE_EQ(knots.GetKnotValue(2), 39.8);
  EXPECT_DOUBLE_EQ(knots.GetKnotValue(3), 69.8);
  EXPECT_DOUBLE_EQ(knots.GetKnotValue(4), 100);
  EXPECT_EQ(knots.GetKnotMultiplicity(4), 6);
}

TEST_F(C2CorrectionTest, LayoutsThatLeaveNoRoomAreRefusedBeforeAnyRowIsSolved) {
  struct Case {
    const char* name;
    int positionPoint;  // of the inner position
    int rowPoint;       // of the inner row
    int lastPosition;
    const char* global;
    const char* local;
  };
  const Case cases[] = {
      {"row block on the first row", 6, 2, 12, "QelLoftC2GlobalContinuity - Error",
       "LocalC2Continuity Error square"},
      {"row block on the last row", 6, 10, 12, "QelLoftC2GlobalContinuity - Error",
       "LocalC2Continuity Error square"},
      {"window off the row", 1, 6, 12, nullptr, "LocalC2Continuity Error raw"},
      {"positions past the reduced row", 6, 6, 11,
       "QelLoftC2GlobalContinuity - Error - C0GuidePositions", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int points[3] = {0, c.positionPoint, c.lastPosition};
    int rows[3] = {0, c.rowPoint, 12};
    for (const bool global : {true, false}) {
      const char* expected = global ? c.global : c.local;
      if (!expected) continue;
      try {
        if (global) {
          QelFrFNetC2GlobalContinuity correction(QelGetDefaultTolerance(), config, &patch, 3, 3,
                                                 positionKnots, points, fullRowKnots, rows, 2,
                                                 1e-8);
          correction.Run();
        } else {
          QelFrFNetC2LocalContinuity correction(factory, config, &patch, 3, 3, positionKnots,
                                                points, fullRowKnots, rows, 2);
          correction.Run();
        }
        ADD_FAILURE() << "no error";
      } catch (const QelFrFInputError& error) {
        EXPECT_EQ(error.GetId(), 0x20002u);
        EXPECT_STREQ(error.GetParameter(1), expected);
      }
    }
  }
}

TEST(C2LocalFormTest, EqualSpansGiveTheBezierRelationAndAC2RowStays) {
  QelFrFNetC2LocalForm form;
  form.SetCoefficients(1e-12, 3, 3, 3, 3);
  EXPECT_EQ(form.Coefficients(), (std::array<double, 5>{2, -1, 1, -4, 4}));

  // Uneven spans: a row whose poles before the knot follow from those after it comes back.
  form.SetCoefficients(1e-12, 2, 5, 3, 7);
  form.SetWeights(1, 0.5);
  form.ComputeInverse();
  const auto& a = form.Coefficients();
  const QelMathPoint centre(1, 2, 3), after(4, -1, 2), afterTwo(6, 5, -3);
  const QelMathPoint before = centre * a[0] + after * a[1];
  const QelMathPoint beforeTwo = centre * a[4] + after * a[3] + afterTwo * a[2];
  const std::array<QelMathPoint, 4> row = form.Correct(beforeTwo, before, centre, after, afterTwo);
  const QelMathPoint expected[4] = {beforeTwo, before, after, afterTwo};
  for (int e = 0; e < 4; ++e) EXPECT_LT(row[e].DistanceTo(expected[e]), 1e-12) << e;
}

TEST(C2GlobalTransferTest, NextToMultipleKnotsTheBlockRowsAreTheBezierRelation) {
  // Spans 20 before and 30 after the C0 knot at 50, both neighbours double: t = 1.5.
  const QelKnotVector knots = Quintic({0, 30, 50, 80, 100}, {6, 2, 5, 2, 6});
  const QelMathMxNMatrix p = QelFrFNetC2GlobalContinuity::BlockTransfer(knots, 2, 2);
  const double t = 1.5;
  const double expected[5][3] = {{1, 0, 0},
                                 {0, 1, 0},
                                 {0, 0, 1},
                                 {0, -t, 1 + t},
                                 {t * t, -2 * t * (1 + t), (1 + t) * (1 + t)}};
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(p.GetCoef(i, j), expected[i][j], 1e-13) << i << j;
  }
}

}  // namespace
}  // namespace galvorn
