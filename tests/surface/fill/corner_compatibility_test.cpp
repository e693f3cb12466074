#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/fill/extract_tool.h"

namespace galvorn {
namespace {

struct Probe : QelExtractTool {
  using QelExtractTool::C11CompatibilityAtCorner;
  using QelExtractTool::ComputeData;
  using QelExtractTool::UpdateTangencyComb;
};

QelKnotVector TwoSpans() {
  std::unique_ptr<QelError> error;
  const double values[] = {0.0, 0.5, 1.0};
  const int multiplicities[] = {4, 1, 4};
  return QelKnotVector(nullptr, error, 3, 0, 3, values, multiplicities);
}

// The four border combs of a bicubic patch of two spans each way, in loop order, each comb a
// third of the cross derivative, pointing inwards.
std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> BorderCombs() {
  const QelKnotVector knots = TwoSpans();
  std::vector<QelMathPoint> poles;
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j)
      poles.emplace_back(2.0 * i, 2.0 * j + 0.1 * i * j, std::sin(i + 0.7 * j));
  }
  const QelFrFNurbsBipar patch(nullptr, poles.data(), 0, knots, knots, 5, 5);
  const QelMathNurbsMultiForm alongU(nullptr, patch, 1), alongV(nullptr, patch, 2);
  std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> combs;
  const struct {
    const QelMathNurbsMultiForm* rows;
    int border;
    bool invert;
  } sides[] = {{&alongU, 1, false}, {&alongV, 2, false}, {&alongU, 2, true}, {&alongV, 1, true}};
  for (const auto& side : sides) {
    auto comb = std::make_unique<QelFrFNurbsMultiForm>(nullptr, *side.rows, side.border, 1, 1);
    // Rows 0.5 / 3 apart across: a third of the cross derivative is twice the row difference.
    for (int k = 1; k <= comb->GetNumberOfCPsByForm(); ++k) {
      const QelMathPoint& r0 = comb->GetOneControlPoint(k, 1);
      comb->SetOneControlPoint(k, 2, r0 + (comb->GetOneControlPoint(k, 2) - r0) * 2.0);
    }
    if (side.invert) comb->Invert();
    combs.push_back(std::move(comb));
  }
  return combs;
}

struct Corner {
  QelMathVector secondA, derivativeA, tangentA, combA, secondB, derivativeB, tangentB, combB;
};

Corner CornerAt(const QelFrFNurbsMultiForm& a, const QelFrFNurbsMultiForm& b) {
  Corner c;
  Probe::ComputeData(&a, 0, c.secondA, c.derivativeA, c.tangentA, c.combA);
  Probe::ComputeData(&b, 1, c.secondB, c.derivativeB, c.tangentB, c.combB);
  return c;
}

void RunLoop(std::vector<std::unique_ptr<QelFrFNurbsMultiForm>>& combs) {
  QelFrFNurbsMultiForm* list[4];
  for (int i = 0; i < 4; ++i) list[i] = combs[i].get();
  const int imposed[] = {1, 1, 1, 1};
  QelExtractTool::NBordersCase(list, 4, 1.0 / 3.0, 1, 1, 1, imposed);
}

TEST(NBordersCase, LeavesCompatibleCombsAlone) {
  auto combs = BorderCombs();
  for (int k = 0; k < 4; ++k) {
    double endA[4] = {0, 3, 0, 0}, startB[4] = {0, 3, 0, 0};
    EXPECT_EQ(Probe::C11CompatibilityAtCorner(combs[k].get(), combs[(k + 1) % 4].get(), endA,
                                              startB, 1, 1),
              2)
        << "corner " << k;
  }
  const auto before = BorderCombs();
  RunLoop(combs);
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(combs[i]->GetNumberOfCPsByForm(), before[i]->GetNumberOfCPsByForm());
    for (int k = 1; k <= combs[i]->GetNumberOfCPsByForm(); ++k) {
      EXPECT_LT((combs[i]->GetOneControlPoint(k, 2) - before[i]->GetOneControlPoint(k, 2)).Norm(),
                1e-9)
          << "comb " << i << " pole " << k;
    }
  }
}

// The end vector of comb 1 turned out of the tangent plane, and its twist changed.
void Disturb(QelFrFNurbsMultiForm& comb) {
  const int n = comb.GetNumberOfCPsByForm();
  const QelMathPoint& q = comb.GetOneControlPoint(n, 1);
  const QelMathVector c = comb.GetOneControlPoint(n, 2) - q;
  const QelMathVector t = q - comb.GetOneControlPoint(n - 1, 1);
  const QelMathVector normal = t.Cross(c) * (c.Norm() / t.Cross(c).Norm());
  const double angle = 10.0 * 3.14159265358979 / 180.0;
  comb.SetOneControlPoint(n, 2, q + c * std::cos(angle) + normal * std::sin(angle));
  comb.SetOneControlPoint(n - 1, 2,
                          comb.GetOneControlPoint(n - 1, 2) + QelMathVector(0.3, -0.2, 0.4));
}

TEST(NBordersCase, RestoresTheConditionsAtADisturbedCorner) {
  for (const bool linear : {false, true}) {
    auto combs = BorderCombs();
    if (linear) {
      // Comb 1 of degree 1 through its poles: DeformComb raises it to 3.
      std::vector<QelMathPoint> poles;
      for (int k = 1; k <= combs[0]->GetNumberOfCPsByForm(); ++k) {
        poles.push_back(combs[0]->GetOneControlPoint(k, 1));
        poles.push_back(combs[0]->GetOneControlPoint(k, 2));
      }
      std::unique_ptr<QelError> error;
      const double values[] = {0.0, 0.25, 0.5, 0.75, 1.0};
      const int multiplicities[] = {2, 1, 1, 1, 2};
      const QelKnotVector knots(nullptr, error, 1, 0, 5, values, multiplicities);
      combs[0] = std::make_unique<QelFrFNurbsMultiForm>(nullptr, poles.data(), 0, knots, 3, 2);
    }
    Disturb(*combs[0]);
    RunLoop(combs);
    if (linear) {
      EXPECT_EQ(combs[0]->GetDegree(), 3);
    }
    const Corner c = CornerAt(*combs[0], *combs[1]);
    EXPECT_LT(c.combA.Cross(c.tangentB).Norm(), 1e-9 * c.combA.Norm() * c.tangentB.Norm());
    EXPECT_LT(c.combB.Cross(c.tangentA).Norm(), 1e-9 * c.combB.Norm() * c.tangentA.Norm());
    EXPECT_LT(c.combB.Dot(c.tangentA), 0.0);
    EXPECT_LT((c.derivativeA + c.derivativeB).Norm(), 1e-9 * c.derivativeA.Norm()) << linear;
  }
}

// A comb whose first span is 0.7 of the border and whose rest holds 20 spans: at the corner of its
// start the share 4 / (n - 1) of an imposed comb is shorter than its first Greville step.
void WidenFirstSpan(QelFrFNurbsMultiForm& comb) {
  std::vector<double> values = {0.0, 0.7};
  std::vector<int> multiplicities = {4, 1};
  for (int k = 1; k < 20; ++k) values.push_back(0.7 + 0.015 * k), multiplicities.push_back(1);
  values.push_back(1.0), multiplicities.push_back(4);
  std::unique_ptr<QelError> error;
  const QelKnotVector knots(nullptr, error, 3, 0, static_cast<int>(values.size()), values.data(),
                            multiplicities.data());
  comb.ChangeKnotVector(knots, 0, 0);
}

// Below the bounded level the pull of such a comb, without the coefficients' rewrite, moves its
// corner pole alone and leaves the twist undone; from it the pull reaches the k-th pole and the
// twist holds.
TEST(NBordersCase, PullOverAShareReachesTheKthPole) {
  for (const short level : {short(QelVyrVersionLevel_Fill_CornerPullBounded - 1),
                            short(QelVyrVersionLevel_Fill_CornerPullBounded)}) {
    auto combs = BorderCombs();
    WidenFirstSpan(*combs[0]);
    Disturb(*combs[3]);
    for (auto& comb : combs) comb->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(level));
    QelFrFNurbsMultiForm* list[4];
    for (int i = 0; i < 4; ++i) list[i] = combs[i].get();
    const int imposed[] = {1, 1, 1, 1};
    QelExtractTool::NBordersCase(list, 4, 1.0 / 3.0, 1, 0, 1, imposed);
    const Corner c = CornerAt(*combs[3], *combs[0]);
    const double twist = (c.derivativeA + c.derivativeB).Norm() / c.derivativeA.Norm();
    if (level < QelVyrVersionLevel_Fill_CornerPullBounded) {
      EXPECT_GT(twist, 1e-3);
    } else {
      EXPECT_LT(twist, 1e-9);
    }
  }
}

// A planar kite of straight borders whose combs lean in all ways, on uneven knots; with
// `shortLastSpan` the last border ends in a span of 0.03.
std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> KiteCombs(bool shortLastSpan = false) {
  const QelMathPoint corners[4] = {QelMathPoint(0, 0, 2), QelMathPoint(2.6, 0, 2),
                                   QelMathPoint(2.3, 9.6, 2), QelMathPoint(-1.9, 1.5, 2)};
  std::unique_ptr<QelError> error;
  const double values[] = {0.0, 0.2, 0.45, 1.0}, shortEnd[] = {0.0, 0.2, 0.97, 1.0};
  const int multiplicities[] = {4, 1, 1, 4};
  std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> combs;
  for (int i = 0; i < 4; ++i) {
    const QelKnotVector knots(nullptr, error, 3, 0, 4, shortLastSpan && i == 3 ? shortEnd : values,
                              multiplicities);
    const QelMathVector side = corners[(i + 1) % 4] - corners[i];
    const QelMathVector inwards = QelMathVector(0, 0, 1).Cross(side);
    std::vector<QelMathPoint> poles;
    for (int k = 0; k < 6; ++k) {
      const QelMathPoint q = corners[i] + side * (knots.ParameterAssociatedToVertexRank(k + 1));
      poles.push_back(q);
      poles.push_back(q + inwards * (0.3 + 0.2 * k * (5 - k)) - side * (0.4 * std::sin(k + i)));
    }
    combs.push_back(std::make_unique<QelFrFNurbsMultiForm>(nullptr, poles.data(), 0, knots, 3, 2));
  }
  return combs;
}

// A comb much longer at its start than its neighbour's tangent, whose second pole's vector is
// short, after a neighbour whose last leg is short, so that the twist takes little of the pull
// back: the pull that brings the corner's vector back to the tangent turns the second across the
// border unless it is bounded, from the level on.
TEST(NBordersCase, BoundedPullKeepsCrossVectorsOnTheInnerSide) {
  for (const short level : {short(QelVyrVersionLevel_Fill_CornerPullBounded - 1),
                            short(QelVyrVersionLevel_Fill_CornerPullBounded)}) {
    auto combs = KiteCombs(true);
    QelFrFNurbsMultiForm& comb = *combs[0];
    const QelMathPoint q1 = comb.GetOneControlPoint(1, 1), q2 = comb.GetOneControlPoint(2, 1);
    const QelMathVector inwards = QelMathVector(0, 0, 1).Cross(q2 - q1);
    comb.SetOneControlPoint(1, 2, q1 + inwards * 30.0 + (q2 - q1) * -8.0);
    comb.SetOneControlPoint(2, 2, q2 + inwards * 0.05);
    QelFrFNurbsMultiForm* list[4];
    for (int i = 0; i < 4; ++i) {
      combs[i]->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(level));
      list[i] = combs[i].get();
    }
    QelExtractTool::NBordersCase(list, 4, 1.0, 1, 0, 1, nullptr);
    double least = 1e300;
    for (int k = 2; k <= comb.GetNumberOfCPsByForm(); ++k) {
      const QelMathVector tangent =
          comb.GetOneControlPoint(std::min(k + 1, comb.GetNumberOfCPsByForm()), 1) -
          comb.GetOneControlPoint(k - 1, 1);
      const QelMathVector vector = comb.GetOneControlPoint(k, 2) - comb.GetOneControlPoint(k, 1);
      least = std::min(least, tangent.Cross(vector).GetZ() / tangent.Norm());
    }
    if (level < QelVyrVersionLevel_Fill_CornerPullBounded) {
      EXPECT_LT(least, 0.0);
    } else {
      EXPECT_GT(least, 0.0);
    }
  }
}

// The kite with comb 0 on knots {0, endArc, 0.45, 1}, its border as straight as before, its corner
// vector `cornerAcross` across the border and 8 borders back along it, the vector of its second
// pole `secondAcross` across.
std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> KiteWithEndArc(double endArc,
                                                                  double cornerAcross,
                                                                  double secondAcross) {
  auto combs = KiteCombs();
  std::unique_ptr<QelError> error;
  const double values[] = {0.0, endArc, 0.45, 1.0};
  const int multiplicities[] = {4, 1, 1, 4};
  const QelKnotVector knots(nullptr, error, 3, 0, 4, values, multiplicities);
  QelFrFNurbsMultiForm& comb = *combs[0];
  const QelMathPoint a = comb.GetOneControlPoint(1, 1), b = comb.GetOneControlPoint(6, 1);
  const QelMathVector inwards = QelMathVector(0, 0, 1).Cross(b - a) / (b - a).Norm();
  std::vector<QelMathPoint> poles;
  for (int k = 0; k < 6; ++k) {
    const QelMathPoint q = a + (b - a) * knots.ParameterAssociatedToVertexRank(k + 1);
    poles.push_back(q);
    poles.push_back(q + (comb.GetOneControlPoint(k + 1, 2) - comb.GetOneControlPoint(k + 1, 1)));
  }
  comb = QelFrFNurbsMultiForm(nullptr, poles.data(), 0, knots, 3, 2);
  comb.SetOneControlPoint(1, 2,
                          comb.GetOneControlPoint(1, 1) + inwards * cornerAcross - (b - a) * 8.0);
  comb.SetOneControlPoint(2, 2, comb.GetOneControlPoint(2, 1) + inwards * secondAcross);
  return combs;
}

// The kite's combs made compatible by the pull alone at `level`, the combs flagged in `endArcs`
// pulling the poles of their end arcs with the corners.
void PullWithEndArcs(const std::vector<std::unique_ptr<QelFrFNurbsMultiForm>>& combs, short level,
                     const std::array<bool, 4>& endArcs) {
  QelFrFNurbsMultiForm* list[4];
  for (int i = 0; i < 4; ++i) {
    combs[i]->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(level));
    list[i] = combs[i].get();
  }
  QelExtractTool::NBordersCase(list, 4, 1.0, 1, 0, 1, nullptr, 1.0, false, endArcs.data());
}

// The poles within an end arc pulled with the corner keep their vectors on the inner side of the
// border from the level that holds them back where they would cross: the kite above with comb 0
// on knots {0, 0.03, 0.45, 1}, its corner vector 16 to 120 times what the corner asks across the
// border. Before it the second pole's vector was pulled across (-0.50 for a corner vector of 40,
// -1.55 for 60), and the comb itself crossed for 60. With a second vector of 2 the end arc is
// narrow by the bound's measure (its leg of 0.026 under an eighth of that height) and the pole is
// freed, then brought back; with 0.05 it is held back as without the rule.
TEST(NBordersCase, PolesWithinAnEndArcKeepTheirVectorsOnTheInnerSide) {
  const short former = QelVyrVersionLevel_Fill_NarrowEndArcPullKeptInside - 1;
  const struct {
    short level;
    double cornerAcross, secondAcross;
    bool polesCross, combCrosses;
  } rows[] = {{former, 40, 0.05, true, false},
              {former, 60, 0.05, true, true},
              {former, 40, 2.0, true, false},
              {former, 300, 0.05, true, true},
              {GetKqfVyrLevel(), 40, 0.05, false, false},
              {GetKqfVyrLevel(), 60, 0.05, false, false},
              {GetKqfVyrLevel(), 40, 2.0, false, false},
              {GetKqfVyrLevel(), 300, 0.05, false, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE("level " + std::to_string(row.level) + ", corner " +
                 std::to_string(row.cornerAcross) + ", second " + std::to_string(row.secondAcross));
    auto combs = KiteWithEndArc(0.03, row.cornerAcross, row.secondAcross);
    QelFrFNurbsMultiForm& comb = *combs[0];
    const QelMathPoint a = comb.GetOneControlPoint(1, 1), b = comb.GetOneControlPoint(6, 1);
    const QelMathVector inwards = QelMathVector(0, 0, 1).Cross(b - a) / (b - a).Norm();
    PullWithEndArcs(combs, row.level, {true, true, true, true});
    double poles = HUGE_VAL, sampled = HUGE_VAL;
    for (int k = 2; k <= comb.GetNumberOfCPsByForm(); ++k) {
      poles = std::min(poles,
                       inwards.Dot(comb.GetOneControlPoint(k, 2) - comb.GetOneControlPoint(k, 1)));
    }
    for (int s = 1; s <= 2000; ++s) {
      const double t = s / 2000.0;
      sampled = std::min(sampled, inwards.Dot(comb.EvalPoint(t, 2) - comb.EvalPoint(t, 1)));
    }
    EXPECT_EQ(poles < 0.0, row.polesCross) << poles;
    EXPECT_EQ(sampled < 0.0, row.combCrosses) << sampled;
  }
}

// From the level that keeps them inside, the end-arc flag changes the pull only where the arc is
// narrow by the bound's measure: the kite above, its corner vector 40 across, comb 0 alone flagged
// against the same kite flagged nowhere. The leg from the corner to its second pole is 0.026, under
// an eighth of a second vector 2 across (narrow) and over an eighth of 0.05 (wide), and its third
// pole lies past the end arc. Before that level the flag freed the pole whatever the width.
TEST(NBordersCase, EndArcFlagChangesThePullOnlyWhereTheArcIsNarrow) {
  const short former = QelVyrVersionLevel_Fill_NarrowEndArcPullKeptInside - 1;
  const struct {
    short level;
    double secondAcross;
    bool changed;
  } rows[] = {{former, 0.05, true},
              {former, 2.0, true},
              {GetKqfVyrLevel(), 0.05, false},
              {GetKqfVyrLevel(), 2.0, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE("level " + std::to_string(row.level) + ", second " +
                 std::to_string(row.secondAcross));
    std::vector<QelMathPoint> pulled[2];
    for (const bool flagged : {false, true}) {
      auto combs = KiteWithEndArc(0.03, 40.0, row.secondAcross);
      PullWithEndArcs(combs, row.level, {flagged, false, false, false});
      for (int k = 1; k <= combs[0]->GetNumberOfCPsByForm(); ++k) {
        pulled[flagged].push_back(combs[0]->GetOneControlPoint(k, 2));
      }
    }
    double apart = 0.0;
    for (std::size_t k = 0; k < pulled[0].size(); ++k) {
      apart = std::max(apart, (pulled[1][k] - pulled[0][k]).Norm());
    }
    EXPECT_EQ(apart > 0.0, row.changed) << apart;
  }
}

// On uneven knots the pull over poles, when it is asked, is at every level the pull of the levels
// before the shares, and another than the pull over shares.
TEST(NBordersCase, PullOverPolesIsTheFormerOneAtEveryLevel) {
  const auto pulled = [](short level, bool overPoles) {
    auto combs = KiteCombs();
    QelFrFNurbsMultiForm* list[4];
    for (int i = 0; i < 4; ++i) {
      combs[i]->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(level));
      list[i] = combs[i].get();
    }
    QelExtractTool::NBordersCase(list, 4, 1.0, 1, 0, 1, nullptr, 1.0, overPoles);
    std::vector<QelMathPoint> rows;
    for (const auto& comb : combs) {
      for (int k = 1; k <= comb->GetNumberOfCPsByForm(); ++k) {
        rows.push_back(comb->GetOneControlPoint(k, 2));
      }
    }
    return rows;
  };
  const std::vector<QelMathPoint> former =
      pulled(QelVyrVersionLevel_Fill_CornerPullOverBorderShare - 1, false);
  const std::vector<QelMathPoint> overPoles = pulled(GetKqfVyrLevel(), true);
  const std::vector<QelMathPoint> overShares = pulled(GetKqfVyrLevel(), false);
  ASSERT_EQ(former.size(), overPoles.size());
  ASSERT_EQ(overShares.size(), overPoles.size());
  double fromFormer = 0.0, fromShares = 0.0;
  for (std::size_t k = 0; k < former.size(); ++k) {
    fromFormer = std::max(fromFormer, (former[k] - overPoles[k]).Norm());
    fromShares = std::max(fromShares, (overShares[k] - overPoles[k]).Norm());
  }
  EXPECT_LT(fromFormer, 1e-12);
  EXPECT_GT(fromShares, 1e-2);
}

// A comb without a knot vector, or no comb at all, in the loop is refused with the argument's
// name, by the coefficients and by the pull alike, and the combs given stay as they were (the
// corner data of such a comb read no knot vector and crashed).
TEST(NBordersCase, RefusesACombWithoutKnots) {
  for (const int useCoefficients : {0, 1}) {
    for (const bool null : {false, true}) {
      SCOPED_TRACE(std::string(null ? "null comb" : "empty comb") + ", coefficients " +
                   std::to_string(useCoefficients));
      auto combs = BorderCombs();
      const std::vector<QelMathPoint> before(
          combs[0]->GetControlPoints(),
          combs[0]->GetControlPoints() + 2 * combs[0]->GetNumberOfCPsByForm());
      QelFrFNurbsMultiForm empty;
      QelFrFNurbsMultiForm* list[4] = {combs[0].get(), combs[1].get(), null ? nullptr : &empty,
                                       combs[3].get()};
      const int imposed[] = {1, 1, 1, 1};
      try {
        QelExtractTool::NBordersCase(list, 4, 1.0 / 3.0, 1, useCoefficients, 1, imposed);
        ADD_FAILURE() << "no error";
      } catch (const QelFrFOpeInputError& error) {
        EXPECT_EQ(error.GetId(), 0x20008u);
        EXPECT_STREQ(error.GetParameter(1), "combs");
      }
      for (int k = 0; k < static_cast<int>(before.size()); ++k) {
        EXPECT_EQ((combs[0]->GetControlPoints()[k] - before[k]).Norm(), 0.0);
      }
    }
  }
}

// On straight borders in a plane the frame is the same all along, so the written vectors are the
// linear blend of the two that the corners ask, exactly: the next border's tangent at the end and
// the previous one's backwards at the start, a third of each.
TEST(NBordersCaseInFrames, BlendsTheCornerVectorsLinearlyAlongStraightBorders) {
  auto combs = KiteCombs();
  const auto before = KiteCombs();
  QelFrFNurbsMultiForm* list[4];
  for (int i = 0; i < 4; ++i) list[i] = combs[i].get();
  ASSERT_EQ(QelExtractTool::NBordersCaseInFrames(list, 4, 1.0 / 3.0), 1);
  for (int i = 0; i < 4; ++i) {
    const Corner start = CornerAt(*before[(i + 3) % 4], *before[i]);
    const Corner end = CornerAt(*before[i], *before[(i + 1) % 4]);
    const QelMathVector from = start.tangentA * (-1.0 / 3.0), to = end.tangentB * (1.0 / 3.0);
    for (int s = 0; s <= 20; ++s) {
      const double t = s / 20.0;
      const QelMathVector vector = combs[i]->EvalPoint(t, 2) - combs[i]->EvalPoint(t, 1);
      EXPECT_LT((vector - (from * (1 - t) + to * t)).Norm(), 1e-12) << "comb " << i << " at " << t;
      EXPECT_LT((combs[i]->EvalPoint(t, 1) - before[i]->EvalPoint(t, 1)).Norm(), 1e-15);
    }
  }
}

// A border whose corner asks a vector on its outer side cannot be so written: nothing changes.
TEST(NBordersCaseInFrames, RefusesAVectorOutsideItsBorder) {
  auto combs = KiteCombs();
  // The cross vectors of comb 2 turned to the outer side of its border.
  for (int k = 1; k <= combs[2]->GetNumberOfCPsByForm(); ++k) {
    const QelMathPoint& q = combs[2]->GetOneControlPoint(k, 1);
    combs[2]->SetOneControlPoint(k, 2, q + (q - combs[2]->GetOneControlPoint(k, 2)));
  }
  std::vector<QelMathNurbsMultiForm> before;
  for (const auto& comb : combs) before.push_back(*comb);
  QelFrFNurbsMultiForm* list[4];
  for (int i = 0; i < 4; ++i) list[i] = combs[i].get();
  EXPECT_EQ(QelExtractTool::NBordersCaseInFrames(list, 4, 1.0 / 3.0), 0);
  for (int i = 0; i < 4; ++i) {
    for (int k = 1; k <= combs[i]->GetNumberOfCPsByForm(); ++k) {
      EXPECT_EQ(combs[i]->GetOneControlPoint(k, 2), before[i].GetOneControlPoint(k, 2));
    }
  }
}

// Whether the vector of a comb at t lies in the plane of the tangent and the vector of another
// comb on the same border there: the sine of its angle to that plane.
double OffThePlane(const QelFrFNurbsMultiForm& comb, const QelFrFNurbsMultiForm& former, double t) {
  QelMathPoint point, tip, formerTip;
  QelMathVector tangent;
  former.EvalAtParameter(t, QelCrvEvalCommand::EvalUpToFirstDerivative, &point, &tangent, nullptr,
                         nullptr, 1);
  former.EvalAtParameter(t, QelCrvEvalCommand::EvalPoint, &formerTip, nullptr, nullptr, nullptr, 2);
  comb.EvalAtParameter(t, QelCrvEvalCommand::EvalPoint, &tip, nullptr, nullptr, nullptr, 2);
  const QelMathVector normal = tangent.Cross(formerTip - point);
  const QelMathVector vector = tip - point;
  return std::fabs(normal.Dot(vector)) / (normal.Norm() * vector.Norm());
}

// The largest sine between a comb's vectors and the planes of another's, at the Greville abscissae
// of the poles `first` to `last` (from 1).
double OffThePlanes(const QelFrFNurbsMultiForm& comb, const QelFrFNurbsMultiForm& former, int first,
                    int last) {
  double off = 0.0;
  for (int k = first; k <= last; ++k) {
    off = std::max(
        off, OffThePlane(comb, former, comb.GetKnotVector()->ParameterAssociatedToVertexRank(k)));
  }
  return off;
}

// On the curved borders of a patch whose cross derivatives turn along them, two borders kept and
// two written: the kept ones stay as they are; the written ones meet their corners' vectors and,
// at their poles' Greville abscissae, lie in the plane of their tangent and former vector, which
// the frames alone leave (the B-spline sums vectors of planes that turn); with the twists matched,
// each written comb's derivative at a corner with a kept one is the opposite of the kept one's,
// by the pole beside the corner, which then leaves the plane.
TEST(NBordersCaseInFrames, KeepsTheFlaggedCombsAndWritesTheOthersInTheirPlanes) {
  const auto before = BorderCombs();
  auto plain = BorderCombs();
  QelFrFNurbsMultiForm* plainList[4];
  for (int i = 0; i < 4; ++i) plainList[i] = plain[i].get();
  ASSERT_EQ(QelExtractTool::NBordersCaseInFrames(plainList, 4, 1.0 / 3.0), 1);
  const int poles = before[0]->GetNumberOfCPsByForm();
  const double plainOff = std::max(OffThePlanes(*plain[0], *before[0], 2, poles - 1),
                                   OffThePlanes(*plain[3], *before[3], 2, poles - 1));
  EXPECT_GT(plainOff, 0.01);

  const int kept[4] = {0, 1, 1, 0};
  for (const int matchTwists : {0, 1}) {
    SCOPED_TRACE(matchTwists);
    auto combs = BorderCombs();
    QelFrFNurbsMultiForm* list[4];
    for (int i = 0; i < 4; ++i) list[i] = combs[i].get();
    ASSERT_EQ(QelExtractTool::NBordersCaseInFrames(list, 4, 1.0 / 3.0, kept, matchTwists), 1);
    for (const int i : {1, 2}) {
      for (int k = 1; k <= poles; ++k) {
        EXPECT_EQ(combs[i]->GetOneControlPoint(k, 2), before[i]->GetOneControlPoint(k, 2));
      }
    }
    for (const int i : {0, 3}) {
      const Corner start = CornerAt(*before[(i + 3) % 4], *before[i]);
      const Corner end = CornerAt(*before[i], *before[(i + 1) % 4]);
      EXPECT_LT((CornerAt(*combs[(i + 3) % 4], *combs[i]).combB - start.tangentA / -3.0).Norm(),
                1e-12);
      EXPECT_LT((CornerAt(*combs[i], *combs[(i + 1) % 4]).combA - end.tangentB / 3.0).Norm(),
                1e-12);
    }
    // Comb 0 ends where kept comb 1 starts, comb 3 starts where kept comb 2 ends: with the twists
    // matched, their poles beside those corners are the twists'.
    const int fixed = matchTwists != 0 ? 1 : 0;
    EXPECT_LT(OffThePlanes(*combs[0], *before[0], 2, poles - 1 - fixed), plainOff / 100);
    EXPECT_LT(OffThePlanes(*combs[3], *before[3], 2 + fixed, poles - 1), plainOff / 100);
    const Corner atEnd = CornerAt(*combs[0], *combs[1]);
    const Corner atStart = CornerAt(*combs[2], *combs[3]);
    const double apart = (atEnd.derivativeA + atEnd.derivativeB).Norm() +
                         (atStart.derivativeA + atStart.derivativeB).Norm();
    if (matchTwists != 0) {
      EXPECT_LT(apart, 1e-12 * atEnd.derivativeB.Norm());
    } else {
      EXPECT_GT(apart, 1e-3);
    }
  }
}

// A comb held in the planes of another along the same border, whose vectors turn about the
// tangent as it runs: the comb's vectors at the Greville abscissae of its inner poles come into
// the other's planes, and the two poles at each end, which give its corner vectors and twists,
// stay where they were.
TEST(KeepCombInPlanesOf, MovesTheInnerPolesIntoTheOthersPlanes) {
  QelFrFNurbsMultiForm comb(*BorderCombs()[0]);
  const double values[] = {0.2, 0.7, 0.85};
  const int ones[] = {1, 1, 1};
  comb.MultipleKnotInsertion(values, ones, 3);
  const int poles = comb.GetNumberOfCPsByForm();
  ASSERT_EQ(poles, 8);
  QelFrFNurbsMultiForm planes(comb);
  for (int k = 1; k <= poles; ++k) {
    const QelMathPoint& border = comb.GetOneControlPoint(k, 1);
    const QelMathVector vector = comb.GetOneControlPoint(k, 2) - border;
    planes.SetOneControlPoint(k, 2,
                              border + vector + QelMathVector(0, 0, 0.02 * k * vector.Norm()));
  }
  const QelFrFNurbsMultiForm before(comb);
  const double off = OffThePlanes(comb, planes, 3, poles - 2);
  EXPECT_GT(off, 0.02);
  ASSERT_EQ(QelExtractTool::KeepCombInPlanesOf(&planes, &comb), 1);
  EXPECT_LT(OffThePlanes(comb, planes, 3, poles - 2), off / 100);
  for (const int k : {1, 2, poles - 1, poles}) {
    EXPECT_EQ(comb.GetOneControlPoint(k, 2), before.GetOneControlPoint(k, 2)) << k;
  }
  for (int k = 1; k <= poles; ++k) {
    EXPECT_EQ(comb.GetOneControlPoint(k, 1), before.GetOneControlPoint(k, 1)) << k;
  }
}

// A corner's share of the twist can ask the comb vector's coefficient a slope that a short vector
// there cannot follow: from 3 at the start to 0.57 at the end, where it rises at 28.6 a unit, as a
// half side of a torus hole asked. The cubic through those ends falls to -3.1 and turns the comb
// vector over across the border; from the level the law keeps the ends' values and stays above
// the lesser, every cross vector on the inner side. Ends that keep the cubic positive keep their
// slopes at every level.
TEST(UpdateTangencyComb, KeepsTheCombVectorOnTheInnerSideWhereTheTwistWouldTurnItOver) {
  const short former = QelVyrVersionLevel_Fill_CombVectorLawKeptPositive - 1;
  const struct {
    short level;
    double endSlope;  // of the comb vector's coefficient
    bool turnsOver;
  } rows[] = {{former, 28.6, true},
              {QelVyrVersionLevel_Fill_CombVectorLawKeptPositive, 28.6, false},
              {former, 1.0, false},
              {QelVyrVersionLevel_Fill_CombVectorLawKeptPositive, 1.0, false}};
  std::vector<QelMathPoint> kept[2];
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.level) + ", end slope " + std::to_string(row.endSlope));
    QelFrFNurbsMultiForm comb = *KiteCombs()[0];  // a straight border along x, inwards along y
    const QelFrFNurbsMultiForm before = comb;
    comb.SetSoftwareConfiguration(GetVyrSoftwareConfiguration(row.level));
    double start[] = {0.0, 3.0, 0.0, 0.0}, end[] = {0.0, 0.57, -49.6, row.endSlope};
    Probe::UpdateTangencyComb(&comb, start, end, 3, 1);
    const int poles = comb.GetNumberOfCPsByForm();
    const auto across = [](const QelFrFNurbsMultiForm& form, int k) {
      return (form.GetOneControlPoint(k, 2) - form.GetOneControlPoint(k, 1)).GetY();
    };
    double least = HUGE_VAL;
    for (int k = 1; k <= poles; ++k) least = std::min(least, across(comb, k));
    EXPECT_EQ(least < 0.0, row.turnsOver) << least;
    // The end values hold: the vectors at the corners are 3 and 0.57 times what they were.
    EXPECT_NEAR(across(comb, 1), 3.0 * across(before, 1), 1e-12);
    EXPECT_NEAR(across(comb, poles), 0.57 * across(before, before.GetNumberOfCPsByForm()), 1e-12);
    if (!row.turnsOver) {
      EXPECT_GE(least, 0.57 * 0.3 * 2.6 * (1 - 1e-12));  // the lesser end value times the least
    }
    if (row.endSlope == 1.0) {
      std::vector<QelMathPoint>& same = kept[row.level == former ? 0 : 1];
      for (int k = 1; k <= poles; ++k) same.push_back(comb.GetOneControlPoint(k, 2));
    }
  }
  EXPECT_EQ(kept[0], kept[1]);
}

TEST(RescaleComb, ScalesTheCombVectorsOnly) {
  auto combs = BorderCombs();
  const auto before = BorderCombs();
  QelExtractTool::RescaleComb(combs[0].get(), 2.0);
  for (int k = 1; k <= combs[0]->GetNumberOfCPsByForm(); ++k) {
    const QelMathPoint& q = before[0]->GetOneControlPoint(k, 1);
    EXPECT_LT(
        (combs[0]->GetOneControlPoint(k, 2) - (q + (before[0]->GetOneControlPoint(k, 2) - q) * 2.0))
            .Norm(),
        1e-12);
  }
  QelExtractTool::RescaleComb(nullptr, 2.0);
}

}  // namespace
}  // namespace galvorn
