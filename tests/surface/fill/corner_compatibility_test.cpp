#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/surface/fill/extract_tool.h"

namespace galvorn {
namespace {

struct Probe : QelExtractTool {
  using QelExtractTool::C11CompatibilityAtCorner;
  using QelExtractTool::ComputeData;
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

Corner At(const QelFrFNurbsMultiForm& a, const QelFrFNurbsMultiForm& b) {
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
    const Corner c = At(*combs[0], *combs[1]);
    EXPECT_LT(c.combA.Cross(c.tangentB).Norm(), 1e-9 * c.combA.Norm() * c.tangentB.Norm());
    EXPECT_LT(c.combB.Cross(c.tangentA).Norm(), 1e-9 * c.combB.Norm() * c.tangentA.Norm());
    EXPECT_LT(c.combB.Dot(c.tangentA), 0.0);
    EXPECT_LT((c.derivativeA + c.derivativeB).Norm(), 1e-9 * c.derivativeA.Norm()) << linear;
  }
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
