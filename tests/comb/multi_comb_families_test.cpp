#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "galvorn/comb/comb.h"
#include "galvorn/comb/comb_compatibility.h"
#include "galvorn/comb/comb_multi_curve_function.h"
#include "galvorn/comb/multi_comb.h"
#include "galvorn/comb/multi_form_comb.h"
#include "galvorn/comb/normal_multi_comb.h"
#include "galvorn/core/object.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pconic.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/spline/parameterization_option.h"
#include "galvorn/platform/stream/configuration.h"
#include "support/curve_checks.h"
#include "support/families.h"
#include "support/geometry_fixture.h"
#include "support/matchers.h"

// Normal multi-combs on chains of contact curves on generated supports: uneven knots, rational,
// reversed, far from the origin, at model sizes 1e-3 and 1e3, with a member that runs against the
// chain. Measured from the support alone: the point is on the contact curve, the direction is the
// support's unit normal on one side for the whole chain, its derivative is that of the normal
// along the curve, and neighbours agree where they meet.

namespace galvorn {
namespace {

using test::FamilyRow;

// One straight line in the support's parameter space, cut unevenly into three, the second piece
// from its far end, so that it runs against the chain. The joints are tangent: the smoothing has
// connections to work on.
struct ContactChain {
  QelSurface* support = nullptr;
  std::vector<QelTemporary<QelPCurve>> lines;
  std::vector<QelCrvLimits> limits;
  QelRawCollint orientations{1, -1, 1};
  int onSupport[3] = {1, 1, 1};
};

ContactChain MakeChain(QelGeoFactory& factory, QelSurface* support) {
  ContactChain chain;
  chain.support = support;
  const double cuts[4] = {0, 0.37, 0.66, 1};
  const QelSurLimits limits = support->GetLimits();
  const auto at = [&](int k) {
    return QelSurParam(0.12 + 0.78 * cuts[k], 0.2 + 0.6 * cuts[k], limits);
  };
  chain.lines.emplace_back(factory.CreatePLine(at(0), at(1), support));
  chain.lines.emplace_back(factory.CreatePLine(at(2), at(1), support));
  chain.lines.emplace_back(factory.CreatePLine(at(2), at(3), support));
  for (const auto& line : chain.lines) chain.limits.push_back(line->GetLimits());
  return chain;
}

// The support's unit normal at the foot of a point on it.
QelMathVector SupportNormal(const QelSurface& support, const QelMathPoint& point) {
  QelSurParam foot;
  support.GetParam(point, foot);
  QelSurEvalLocal local;
  support.Eval(foot, 1, local);
  return local.GetDu().Cross(local.GetDv()).Normalized();
}

// A closed loop on the support: a circle in its parameter space cut unevenly into three arcs.
ContactChain MakeLoop(QelGeoFactory& factory, QelSurface* support) {
  ContactChain chain;
  chain.support = support;
  chain.orientations = QelRawCollint{1, 1, 1};
  const QelSurLimits limits = support->GetLimits();
  const QelSurParam center(0.5, 0.5, limits);
  const double radius =
      0.3 * std::min(limits.GetUHigh() - limits.GetULow(), limits.GetVHigh() - limits.GetVLow());
  const double cuts[4] = {0.3, 2.4, 4.1, 0.3 + 2 * QelPI};
  for (int k = 0; k < 3; ++k) {
    chain.lines.emplace_back(factory.CreatePCircle(radius, center, cuts[k], cuts[k + 1], support));
    chain.limits.push_back(chain.lines.back()->GetLimits());
  }
  return chain;
}

// The multicomb of a chain of three contact curves, updated.
std::unique_ptr<QelFrFMultiComb> MakeMultiComb(QelGeoFactory& factory,
                                               QelSoftwareConfiguration* config,
                                               ContactChain& chain) {
  const QelCurve* curves[3] = {chain.lines[0].Get(), chain.lines[1].Get(), chain.lines[2].Get()};
  auto comb = std::make_unique<QelFrFMultiComb>(&factory, config, curves, chain.limits.data(),
                                                chain.onSupport, &chain.orientations);
  comb->UpdateComb();
  return comb;
}

struct Measures {
  double point = 0;       // from the contact curve, over the size
  double angle = 0;       // between the direction and the support normal's line, in radians
  double unit = 0;        // | |n| - 1 |
  double derivative = 0;  // against central differences of the direction, over its norm
  double joint = 0;       // angle between neighbours where they meet
  int sides[2] = {0, 0};  // samples on the normal's side and against it
  bool finite = true;
};

// `step` is the differencing step over each curve's range.
Measures Measure(QelFrFNormalMultiComb& comb, const ContactChain& chain, double size, double step) {
  Measures m;
  for (int i = 1; i <= 3; ++i) {
    const QelCrvLimits& limits = chain.limits[i - 1];
    const double low = limits.GetLowValue(), high = limits.GetHighValue();
    const double h = step * (high - low);
    for (const double ratio : {0.0, 0.08, 0.31, 0.5, 0.77, 0.95, 1.0}) {
      const double t = low + ratio * (high - low);
      QelMathPoint point;
      comb.EvalPoint(i, QelCrvParam(t), point);
      const QelMathPoint onCurve = chain.lines[i - 1]->EvalPoint(QelCrvParam(t));
      m.point = std::max(m.point, point.DistanceTo(onCurve) / size);
      QelMathDirection normal;
      QelMathVector derivative;
      comb.EvalNormalDerivative(i, QelCrvParam(t), normal, derivative);
      m.finite = m.finite && std::isfinite(normal.Norm()) && std::isfinite(derivative.Norm());
      const QelMathVector truth = SupportNormal(*chain.support, onCurve);
      m.unit = std::max(m.unit, std::fabs(normal.Norm() - 1));
      m.angle = std::max(m.angle, normal.Cross(truth).Norm() / normal.Norm());
      ++m.sides[normal.Dot(truth) > 0 ? 0 : 1];
      // Differences inside the limits.
      const double c = std::clamp(t, low + h, high - h);
      QelMathDirection before, after, middle;
      QelMathVector exact;
      comb.EvalNormal(i, QelCrvParam(c - h), before);
      comb.EvalNormal(i, QelCrvParam(c + h), after);
      comb.EvalNormalDerivative(i, QelCrvParam(c), middle, exact);
      const QelMathVector differences = (after - before) / (2 * h);
      m.derivative = std::max(m.derivative, (differences - exact).Norm() /
                                                std::max(differences.Norm(), 1e-3 / (high - low)));
    }
  }
  // Where the curves meet: the end of 1 at the start of 2's limits (2 runs back), the end of 3.
  const auto normalAt = [&](int i, bool high) {
    QelMathDirection n;
    const QelCrvLimits& limits = chain.limits[i - 1];
    comb.EvalNormal(i, QelCrvParam(high ? limits.GetHighValue() : limits.GetLowValue()), n);
    return QelMathVector(n).Normalized();
  };
  m.joint = std::max(normalAt(1, true).Cross(normalAt(2, true)).Norm(),
                     normalAt(2, false).Cross(normalAt(3, false)).Norm());
  return m;
}

struct Mode {
  const char* name;
  int normalMode;
  bool smooth;
  double point;  // over the chain's size: the walls are fits within a hundredth of the resolution,
                 // the smoothing within the resolution
  double angle;
  // The walls' normals carry their fit's error, some 1e-7, which a small step would amplify; the
  // smoothed curves are fits whose second derivatives jump at their knots, which a large one
  // would see.
  double step;
};

// Runs `check` on a chain of three contact curves on each generated support, in normal mode and
// in border mode, with the comb built on it and updated; a fatal failure ends the run.
void ForEachFamilyChain(
    const std::function<void(const FamilyRow&, int, QelGeoFactory&, const ContactChain&,
                             QelFrFNormalMultiComb&)>& check) {
  for (const FamilyRow& row : test::AllFamilyRows()) {
    for (const int normalMode : {1, 0}) {
      SCOPED_TRACE(row.Name() + (normalMode ? " normal" : " border"));
      QelGeoFactoryPtr factory(
          VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
      QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
      const QelTemporary<QelNurbsSurface> support(test::FamilySurface(*factory, row));
      ContactChain chain = MakeChain(*factory, support.Get());
      const QelCurve* curves[3] = {chain.lines[0].Get(), chain.lines[1].Get(),
                                   chain.lines[2].Get()};
      QelFrFNormalMultiComb comb(factory.get(), config, curves, chain.limits.data(),
                                 chain.onSupport, &chain.orientations, normalMode);
      comb.UpdateComb();
      check(row, normalMode, *factory, chain, comb);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

TEST(MultiCombFamiliesTest, NormalMultiCombIsTheSupportNormalAlongTheChain) {
  const Mode modes[] = {{"normal", 1, false, 1e-12, 1e-9, 1e-6},
                        {"border", 0, false, 1e-6, 5e-3, 1e-4},
                        {"normal smoothed", 1, true, 1e-4, 5e-3, 1e-6},
                        {"border smoothed", 0, true, 1e-4, 5e-3, 1e-6}};
  for (const FamilyRow& row : test::AllFamilyRows()) {
    for (const Mode& mode : modes) {
      SCOPED_TRACE(row.Name() + " " + mode.name);
      QelGeoFactoryPtr factory(
          VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
      QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
      const QelTemporary<QelNurbsSurface> support(test::FamilySurface(*factory, row));
      ContactChain chain = MakeChain(*factory, support.Get());
      const QelCurve* curves[3] = {chain.lines[0].Get(), chain.lines[1].Get(),
                                   chain.lines[2].Get()};
      auto comb = std::make_unique<QelFrFNormalMultiComb>(factory.get(), config, curves,
                                                          chain.limits.data(), chain.onSupport,
                                                          &chain.orientations, mode.normalMode);
      if (mode.smooth) comb->SetSmoothOption();
      comb->UpdateComb();
      ASSERT_EQ(comb->GetNumberOfComb(), 3);
      const Measures m =
          Measure(*comb, chain, 10 * row.size, mode.step);  // the support is some 10 long
      EXPECT_TRUE(m.finite);
      EXPECT_LT(m.point, mode.point);
      EXPECT_LT(m.angle, mode.angle);
      EXPECT_LT(m.unit, mode.smooth ? 1e-9 : mode.angle);
      // Far out in a turned frame the unsmoothed walls' normals carry more of their fit's error:
      // differences at the step read up to 1.5e-2 of the derivative there, and at a step thirty
      // times longer 4.6e-4 on that row but 1.7e-2, their own error, on another: no one step
      // reads the derivative on every such row.
      if (mode.normalMode == 1 || mode.smooth || row.turn == 0) {
        EXPECT_LT(m.derivative, 1e-3);
      }
      EXPECT_LT(m.joint, mode.angle + 1e-9);
      EXPECT_TRUE(m.sides[0] == 0 || m.sides[1] == 0) << m.sides[0] << " " << m.sides[1];
    }
  }
}

// A number that is not finite is no setting: each setter refuses it and the chain still answers
// what it answered before.
TEST(MultiCombFamiliesTest, SettersRefuseNumbersThatAreNotFinite) {
  const FamilyRow row{3, true, 1, 1e4, true};
  QelGeoFactoryPtr factory(VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
  QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  const QelTemporary<QelNurbsSurface> support(test::FamilySurface(*factory, row));
  ContactChain chain = MakeChain(*factory, support.Get());
  const QelCurve* curves[3] = {chain.lines[0].Get(), chain.lines[1].Get(), chain.lines[2].Get()};
  QelFrFNormalMultiComb comb(factory.get(), config, curves, chain.limits.data(), chain.onSupport,
                             &chain.orientations, 1);
  comb.UpdateComb();
  const QelCrvParam middle(0.5 * (chain.limits[0].GetLowValue() + chain.limits[0].GetHighValue()));
  QelMathDirection before;
  comb.EvalNormal(1, middle, before);
  QelFrFMultiComb& multiComb = *comb.GetMultiComb();
  QelFrFMultiComb* chains[] = {&multiComb};
  QelFrFGeoCombCompatibilityManager compatibility(factory.get(), 1, chains, nullptr, nullptr,
                                                  config);
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  const QelMathVector broken(0, kNaN, 1);
  const struct {
    const char* name;
    std::function<void()> call;
  } rows[] = {
      {"smoothing angle", [&] { comb.SetSmoothAngleThreshold(kNaN); }},
      {"averaging angle", [&] { comb.SetC0AngleThreshold(kInfinity); }},
      {"imposed normal", [&] { comb.SetDirection(1, middle, broken); }},
      {"chain's direction",
       [&] { multiComb.SetDirection(1, middle, QelMathVector(0, 0, 1), kNaN); }},
      {"cross derivative", [&] { multiComb.SetCrossDerivative(1, middle, broken); }},
      {"G2 vector",
       [&] { multiComb.SetG2Law(1, middle, QelFrFMultiComb::G2LawVector, 0, broken); }},
      {"law tolerance", [&] { multiComb.SetTolForLawDef(-kInfinity); }},
      {"corner tolerance", [&] { compatibility.SetTolerance(kNaN); }},
  };
  for (const auto& r : rows) {
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, r.call)) << r.name;
  }
  comb.UpdateComb();
  QelMathDirection after;
  comb.EvalNormal(1, middle, after);
  EXPECT_EQ((after - before).Norm(), 0.0);
}

// Each comb of the chain as curves: the base on the contact curve, the tip one model scale along
// the support normal from it, in the contact parameter, with first derivatives that are those of
// the curves.
TEST(MultiCombFamiliesTest, CombFunctionsStandOnTheSupportNormal) {
  ForEachFamilyChain([](const FamilyRow& row, int normalMode, QelGeoFactory& factory,
                        const ContactChain& chain, QelFrFNormalMultiComb& comb) {
    const double scale = factory.GetTolerance()->GetScale();
    double base = 0, tip = 0, derivative = 0;
    int side = 0;
    for (int i = 1; i <= 3; ++i) {
      QelCombMultiCurveFunction function(&comb, i, 0);
      ASSERT_EQ(function.Run(), 0);
      const QelCrvLimits& limits = chain.limits[i - 1];
      const double low = limits.GetLowValue(), high = limits.GetHighValue(),
                   h = 1e-4 * (high - low);
      for (const double ratio : {0.1, 0.45, 0.9}) {
        const double t = low + ratio * (high - low);
        QelMathPoint b, p, before, after;
        function.Eval(t, 0, b);
        function.Eval(t, 1, p);
        const QelMathPoint onCurve = chain.lines[i - 1]->EvalPoint(QelCrvParam(t));
        base = std::max(base, b.DistanceTo(onCurve) / (10 * row.size));
        const QelMathVector truth = SupportNormal(*chain.support, onCurve);
        const QelMathVector offset = (p - b) / scale;
        tip = std::max(tip, std::min((offset - truth).Norm(), (offset + truth).Norm()));
        side += offset.Dot(truth) > 0 ? 1 : -1;
        QelMathVector exact;
        function.Eval(t - h, 1, before);
        function.Eval(t + h, 1, after);
        function.EvalFirstDeriv(t, 1, exact);
        const QelMathVector differences = (after - before) / (2 * h);
        derivative = std::max(derivative, (differences - exact).Norm() / differences.Norm());
      }
    }
    EXPECT_LT(base, normalMode ? 1e-12 : 1e-6);
    EXPECT_LT(tip, normalMode ? 1e-9 : 5e-3);
    EXPECT_EQ(std::abs(side), 9);  // one side for the whole chain
    // The walls' normals carry their fit's error (see above).
    EXPECT_LT(derivative, normalMode ? 1e-6 : 1e-4);
  });
}

/// A chain of combs on one line of a support, in normal mode or plain, its vectors computed.
std::unique_ptr<QelFrFMultiComb> ChainOfOneLine(QelGeoFactory& factory,
                                                QelSoftwareConfiguration* config,
                                                const QelPLine* line, int orientation,
                                                bool normalMode) {
  const QelCrvLimits curveLimits = line->GetLimits();
  int onSupport[1] = {1};
  const QelRawCollint orientations{orientation};
  const QelCurve* list[1] = {line};
  auto chain = std::make_unique<QelFrFMultiComb>(&factory, config, list, &curveLimits, onSupport,
                                                 &orientations);
  if (normalMode) chain->SetNormalModeOption(1);
  chain->UpdateComb();
  return chain;
}

/// The chain's vector at a global parameter.
QelMathVector VectorAt(QelFrFMultiComb& chain, double global) {
  int comb = 0;
  QelCrvParam local;
  chain.FromGlobalToLocalParam(global, comb, local, nullptr);
  QelMathVector g1;
  chain.EvalFirstDerivatives(comb, local, nullptr, &g1);
  return g1;
}

/// The chain's tangent at a global parameter.
QelMathVector TangentAt(QelFrFMultiComb& chain, double global) {
  int comb = 0;
  QelCrvParam local;
  chain.FromGlobalToLocalParam(global, comb, local, nullptr);
  QelMathVector tangent;
  chain.EvalFirstDerivatives(comb, local, &tangent, nullptr);
  return tangent;
}

/// The derivative of the vector along the chain at one end, by second-order one-sided
/// differences in the global parameter.
QelMathVector CrossDerivativeAtAnEnd(QelFrFMultiComb& chain, bool atEnd) {
  const double h = 1e-5 * chain.GetParametricSpace();
  const double g = atEnd ? chain.GetParametricSpace() : 0.0, step = atEnd ? -h : h;
  return (VectorAt(chain, g) * 3.0 - VectorAt(chain, g + step) * 4.0 +
          VectorAt(chain, g + 2 * step)) *
         (1.0 / (-2.0 * step));
}

// Two chains on a generated support that meet at a corner, one of them running into it against
// its own curve. In normal mode, whatever the order of compatibility, both take one unit vector
// there, the support's normal (the normal of the plane of the two tangents), on the side of the
// chains. Plain, each takes the direction of the other's tangent, and from the second order on
// they share one twist: the derivatives of their vectors along their curves, each times the
// ratio of the other's vector to its own tangent. The far ends keep their own vectors, and
// everything stays finite along the chains.
TEST(MultiCombFamiliesTest, CornerCompatibilityOnASupport) {
  for (const FamilyRow& row : test::AllFamilyRows()) {
    for (const std::pair<bool, int>& mode :
         {std::pair{true, 1}, std::pair{true, 2}, std::pair{true, 3}, std::pair{false, 1},
          std::pair{false, 2}, std::pair{false, 3}}) {
      const bool normalMode = mode.first;
      const int order = mode.second;
      SCOPED_TRACE(row.Name() + (normalMode ? " normal" : " plain") + " order " +
                   std::to_string(order));
      QelGeoFactoryPtr factory(
          VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
      QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
      const QelTemporary<QelNurbsSurface> support(test::FamilySurface(*factory, row));
      const QelSurLimits limits = support->GetLimits();
      const QelSurParam start(0.15, 0.2, limits), corner(0.55, 0.4, limits), end(0.7, 0.85, limits);
      // A is stored from the corner back to its start, and runs the other way in its chain.
      const QelTemporary<QelPLine> a(factory->CreatePLine(corner, start, support.Get()));
      const QelTemporary<QelPLine> b(factory->CreatePLine(corner, end, support.Get()));
      const std::unique_ptr<QelFrFMultiComb> chainA =
          ChainOfOneLine(*factory, config, a.Get(), -1, normalMode);
      const std::unique_ptr<QelFrFMultiComb> chainB =
          ChainOfOneLine(*factory, config, b.Get(), 1, normalMode);
      const QelMathVector farA = VectorAt(*chainA, 0),
                          farB = VectorAt(*chainB, chainB->GetParametricSpace());
      QelFrFMultiComb* chains[2] = {chainA.get(), chainB.get()};
      const int combs[2] = {1, 1};
      QelCrvParam params[2];
      chainA->GetOneCombExtremity(1, 1, params[0]);
      chainB->GetOneCombExtremity(1, 0, params[1]);
      QelFrFGeoCombCompatibilityManager manager(factory.get(), 2, chains, combs, params, config);
      manager.SetOrderOfCompatibility(order);
      EXPECT_EQ(manager.Run(), 0);
      const double endA = chainA->GetParametricSpace();
      const QelMathVector atA = VectorAt(*chainA, endA), atB = VectorAt(*chainB, 0);
      if (normalMode) {
        const QelMathVector truth = SupportNormal(*support, support->EvalPoint(corner));
        EXPECT_LT((atA - atB).Norm(), 1e-9);
        EXPECT_NEAR(atA.Norm(), 1, 1e-9);
        EXPECT_LT(atA.Cross(truth).Norm(), 1e-9);
        EXPECT_GT(atA.Dot(farA), 0);  // the side of the chains
      } else {
        const QelMathVector tA = TangentAt(*chainA, endA), tB = TangentAt(*chainB, 0);
        EXPECT_LT(atA.Cross(tB).Norm() / (atA.Norm() * tB.Norm()), 1e-9);
        EXPECT_LT(atB.Cross(tA).Norm() / (atB.Norm() * tA.Norm()), 1e-9);
        if (order >= 2) {
          const double lambdaA = atB.Dot(tA) / tA.SquareNorm();
          const double lambdaB = tB.Dot(atA) / tB.SquareNorm();
          const QelMathVector twistA = lambdaA * CrossDerivativeAtAnEnd(*chainA, true);
          const QelMathVector twistB = lambdaB * CrossDerivativeAtAnEnd(*chainB, false);
          EXPECT_LT((twistA - twistB).Norm(), 1e-5 * (twistA.Norm() + twistB.Norm()) + 1e-9);
        }
      }
      EXPECT_LT((VectorAt(*chainA, 0) - farA).Norm(), 1e-9);
      EXPECT_LT((VectorAt(*chainB, chainB->GetParametricSpace()) - farB).Norm(), 1e-9);
      bool finite = true;
      for (QelFrFMultiComb* chain : chains) {
        for (int k = 0; k <= 50; ++k) {
          finite = finite &&
                   std::isfinite(VectorAt(*chain, chain->GetParametricSpace() * k / 50).Norm());
        }
      }
      EXPECT_TRUE(finite);
    }
  }
}

// Imposed directions on generated supports: a normal tilted by 0.2 radian is reached at its
// parameter on each member, the reversed one included, in both modes, and the chain stays finite
// and one-sided. Without imposed directions, turning every comb over negates every direction
// (imposed ones are directions in space and stay).
TEST(MultiCombFamiliesTest, ImposedDirectionsAreReachedAndTheSideCanBeTurned) {
  ForEachFamilyChain([](const FamilyRow& row, int normalMode, QelGeoFactory&,
                        const ContactChain& chain, QelFrFNormalMultiComb& comb) {
    const auto directions = [&]() {
      std::vector<QelMathVector> all;
      for (int i = 1; i <= 3; ++i) {
        for (const double ratio : {0.0, 0.3, 0.7, 1.0}) {
          QelMathDirection normal;
          comb.EvalNormal(i,
                          QelCrvParam(chain.limits[i - 1].GetLowValue() +
                                      ratio * chain.limits[i - 1].GetLength()),
                          normal);
          all.push_back(normal);
        }
      }
      return all;
    };
    const std::vector<QelMathVector> before = directions();
    comb.InvertCombOrientation();
    comb.UpdateComb();
    const std::vector<QelMathVector> turned = directions();
    double miss = 0;
    for (size_t k = 0; k < before.size(); ++k)
      miss = std::max(miss, (turned[k] + before[k]).Norm());
    EXPECT_LT(miss, 1e-9);

    std::vector<std::pair<QelCrvParam, QelMathVector>> imposed;
    for (int i = 1; i <= 3; ++i) {
      const QelCrvLimits& limits = chain.limits[i - 1];
      const QelCrvParam at(limits.GetLowValue() + 0.4 * limits.GetLength());
      QelMathDirection normal;
      comb.EvalNormal(i, at, normal);
      const QelMathVector unit = QelMathVector(normal).Normalized();
      const QelMathVector tangent = chain.lines[i - 1]->EvalFirstDeriv(at).Normalized();
      const QelMathVector side = unit.Cross(tangent).Normalized();
      imposed.emplace_back(at, unit * std::cos(0.2) + side * std::sin(0.2));
      comb.SetDirection(i, at, imposed.back().second);
    }
    comb.UpdateComb();
    for (int i = 1; i <= 3; ++i) {
      QelMathDirection normal;
      comb.EvalNormal(i, imposed[i - 1].first, normal);
      EXPECT_LT((QelMathVector(normal) - imposed[i - 1].second).Norm(), 1e-6) << i;
    }
    const Measures m = Measure(comb, chain, 10 * row.size, normalMode ? 1e-6 : 1e-4);
    EXPECT_TRUE(m.finite);
    EXPECT_TRUE(m.sides[0] == 0 || m.sides[1] == 0);
  });
}

// A closed loop of three arcs on each generated support, closed in the chain, with the normals
// smoothed or not: the directions are the support's normal on one side all round, and the last
// arc meets the first with the same direction.
TEST(MultiCombFamiliesTest, ClosedLoopsKeepTheNormalAllRound) {
  for (const FamilyRow& row : test::AllFamilyRows()) {
    for (const Mode& mode : {Mode{"normal", 1, false, 1e-12, 1e-9, 1e-6},
                             Mode{"border smoothed", 0, true, 1e-4, 5e-3, 1e-6}}) {
      SCOPED_TRACE(row.Name() + " " + mode.name);
      QelGeoFactoryPtr factory(
          VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
      QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
      const QelTemporary<QelNurbsSurface> support(test::FamilySurface(*factory, row));
      ContactChain chain = MakeLoop(*factory, support.Get());
      const QelCurve* curves[3] = {chain.lines[0].Get(), chain.lines[1].Get(),
                                   chain.lines[2].Get()};
      QelFrFNormalMultiComb comb(factory.get(), config, curves, chain.limits.data(),
                                 chain.onSupport, &chain.orientations, mode.normalMode);
      comb.SetIsClosed();
      if (mode.smooth) comb.SetSmoothOption();
      comb.UpdateComb();
      ASSERT_TRUE(comb.IsClosed());
      if (mode.smooth) {
        // In border mode only the smoothed curves read contact parameters as they are.
        int one = 1;
        QelCrvParam mapped;
        double ratio = 0;
        const QelCrvParam at(chain.limits[0].GetLowValue() + 0.3 * chain.limits[0].GetLength());
        comb.FromOriginalToNewParam(one, at, mapped, &ratio);
        EXPECT_EQ(mapped.GetParam(), at.GetParam());
        EXPECT_EQ(ratio, 1.0);
      }
      double point = 0, angle = 0, closing = 0;
      int sides[2] = {0, 0};
      QelMathVector first, last;
      for (int i = 1; i <= 3; ++i) {
        const QelCrvLimits& limits = chain.limits[i - 1];
        for (int k = 0; k <= 20; ++k) {
          const QelCrvParam t(limits.GetLowValue() + k / 20.0 * limits.GetLength());
          QelMathPoint p;
          comb.EvalPoint(i, t, p);
          const QelMathPoint onCurve = chain.lines[i - 1]->EvalPoint(t);
          point = std::max(point, p.DistanceTo(onCurve) / (10 * row.size));
          QelMathDirection normal;
          comb.EvalNormal(i, t, normal);
          const QelMathVector truth = SupportNormal(*chain.support, onCurve);
          angle = std::max(angle, normal.Cross(truth).Norm() / normal.Norm());
          ++sides[normal.Dot(truth) > 0 ? 0 : 1];
          if (i == 1 && k == 0) first = QelMathVector(normal).Normalized();
          if (i == 3 && k == 20) last = QelMathVector(normal).Normalized();
        }
      }
      closing = first.Cross(last).Norm();
      EXPECT_LT(point, mode.point);
      EXPECT_LT(angle, mode.angle);
      EXPECT_TRUE(sides[0] == 0 || sides[1] == 0) << sides[0] << " " << sides[1];
      EXPECT_LT(closing, mode.angle + 1e-9);
      EXPECT_GT(first.Dot(last), 0);
    }
  }
}

// A plain comb chain on each generated support, along the cut line with its reversed member:
// the G1 vector lies in the support's tangent plane, across the chain's tangent, of unit length;
// its derivative is that of the vector along the curve; and along the chain, in the global
// parameter, it is continuous from member to member and points to one side.
TEST(MultiCombFamiliesTest, PlainChainLiesInTheTangentPlaneAcrossTheCurve) {
  for (const FamilyRow& row : test::AllFamilyRows()) {
    SCOPED_TRACE(row.Name());
    QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
    QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
    const QelTemporary<QelNurbsSurface> support(test::FamilySurface(*factory, row));
    ContactChain chain = MakeChain(*factory, support.Get());
    const std::unique_ptr<QelFrFMultiComb> multiComb = MakeMultiComb(*factory, config, chain);
    QelFrFMultiComb& comb = *multiComb;
    double normalPart = 0, alongPart = 0, unit = 0, derivative = 0, jump = 0;
    QelMathVector previous;
    bool finite = true;
    int sides[2] = {0, 0};
    const double space = comb.GetParametricSpace();
    for (int k = 0; k <= 600; ++k) {
      int i = 0;
      QelCrvParam local;
      comb.FromGlobalToLocalParam(space * k / 600, i, local, nullptr);
      QelMathVector tangent, g1;
      comb.EvalFirstDerivatives(i, local, &tangent, &g1);
      finite = finite && std::isfinite(g1.Norm()) && std::isfinite(tangent.Norm());
      const QelMathVector normal =
          SupportNormal(*chain.support, chain.lines[i - 1]->EvalPoint(local));
      normalPart = std::max(normalPart, std::fabs(g1.Dot(normal)) / g1.Norm());
      alongPart = std::max(alongPart, std::fabs(g1.Dot(tangent.Normalized())) / g1.Norm());
      unit = std::max(unit, std::fabs(g1.Norm() - 1));
      ++sides[g1.Dot(normal.Cross(tangent)) > 0 ? 0 : 1];
      if (k > 0) jump = std::max(jump, (g1 - previous).Norm());
      previous = g1;
      // The derivative along the curve, inside the member's limits, against differences from
      // either side: where the line crosses a knot of a quadratic support the derivative of the
      // normal, and so of the vector, jumps, and the comb answers one side's.
      const QelCrvLimits& limits = chain.limits[i - 1];
      const double h = 1e-4 * limits.GetLength();
      const double t =
          std::clamp(local.GetParam(), limits.GetLowValue() + 2 * h, limits.GetHighValue() - 2 * h);
      QelMathVector g[5], exact;
      for (int j = 0; j < 5; ++j) {
        comb.EvalFirstDerivatives(i, QelCrvParam(t + (j - 2) * h), nullptr, &g[j]);
      }
      comb.EvalSecondDerivatives(i, QelCrvParam(t), nullptr, &exact, nullptr);
      const QelMathVector before = (g[0] - g[1] * 4 + g[2] * 3) / (2 * h);
      const QelMathVector after = (g[2] * -3 + g[3] * 4 - g[4]) / (2 * h);
      const double scale = std::max(exact.Norm(), 1e-3 / limits.GetLength());
      derivative =
          std::max(derivative, std::min((before - exact).Norm(), (after - exact).Norm()) / scale);
    }
    EXPECT_TRUE(finite);
    EXPECT_LT(normalPart, 1e-9);
    EXPECT_LT(alongPart, 1e-9);
    EXPECT_LT(unit, 1e-9);
    // Measured up to 1.6e-6, at a step of 1e-4 of the member: far out in a turned frame the
    // vector's rounding over a step of 1e-6 reached 1.9e-4, and the differences' own error at 1e-3
    // 1e-4.
    EXPECT_LT(derivative, 1e-4);
    EXPECT_TRUE(sides[0] == 0 || sides[1] == 0) << sides[0] << " " << sides[1];
    // Steps of 1/600 of the chain turn a unit vector by far less than this.
    EXPECT_LT(jump, 0.05);
  }
}

// The point of a comb and its end, the point moved by its G1 vector without the comb's ratio.
std::pair<QelMathPoint, QelMathPoint> CombPointAndEnd(const QelFrFComb& comb, double t) {
  double point[3], g1[3];
  comb.EvalComb(t, point, g1);
  const QelMathPoint p(point[0], point[1], point[2]);
  return {p, p + QelMathVector(g1[0], g1[1], g1[2]) / comb.GetRatio()};
}

// The largest distance of rows `first` (the points) and `first + 1` (the ends) from the comb at
// 24 even places of each span of the fit's knots, its peaks climbed; `comb` gives the comb and its
// parameter at w.
double RowsDeviationOnSpans(const QelFrFNurbsMultiForm& form, int first, bool endRow,
                            const std::function<const QelFrFComb&(double, double&)>& comb) {
  const auto distance = [&](double w) {
    double t = 0;
    const QelFrFComb& at = comb(w, t);
    const auto [point, end] = CombPointAndEnd(at, t);
    const double points = form.EvalPoint(w, first).DistanceTo(point);
    return endRow ? std::max(points, form.EvalPoint(w, first + 1).DistanceTo(end)) : points;
  };
  const QelKnotVector& knots = *form.GetKnotVector();
  std::vector<double> params, values;
  for (int arc = 0; arc < knots.GetNumberOfArcs(); ++arc) {
    const double low = knots.GetKnots()[arc], high = knots.GetKnots()[arc + 1];
    for (int k = arc == 0 ? 0 : 1; k <= 24; ++k) {
      params.push_back(low + (high - low) * k / 24.0);
      values.push_back(distance(params.back()));
    }
  }
  return ClimbedMaximum(params, values, distance);
}

// The deviation of comb i of a chain fitted alone: a reversed comb's multiform is inverted on its
// limits.
double OneCombDeviation(const QelFrFNurbsMultiForm& form, const QelFrFComb& comb,
                        const QelCrvLimits& limits, int kind) {
  const double ends = limits.GetLowValue() + limits.GetHighValue();
  return RowsDeviationOnSpans(form, 1, kind == 0, [&](double w, double& t) -> const QelFrFComb& {
    t = comb.GetCurveOrientation() == 1 ? w : ends - w;
    return comb;
  });
}

// The deviation of two chains fitted together. Sampled, chain c runs at its global parameter
// (S_c / A) w, A the mean of the two spaces. Approximated, the first comb of each chain enters
// alone, its limits (`firstLimits`) mapped onto those of the first chain's.
double TwoChainsDeviation(const QelFrFNurbsMultiForm& form,
                          const std::vector<std::unique_ptr<QelFrFMultiComb>>& chains,
                          const QelCrvLimits* const firstLimits[2], int kind) {
  const double mean = 0.5 * (chains[0]->GetParametricSpace() + chains[1]->GetParametricSpace());
  const QelCrvLimits& reference = *firstLimits[0];
  double measured = 0;
  for (int c = 0; c < 2; ++c) {
    const QelFrFMultiComb& chain = *chains[c];
    const QelCrvLimits& own = *firstLimits[c];
    const auto combAt = [&](double w, double& t) -> const QelFrFComb& {
      if (kind == 1) {
        t = own.GetLowValue() +
            (w - reference.GetLowValue()) * own.GetLength() / reference.GetLength();
        return *chain.GetOneComb(1);
      }
      int comb = 0;
      QelCrvParam local;
      chain.FromGlobalToLocalParam(chain.GetParametricSpace() / mean * w, comb, local, nullptr);
      t = local.GetParam();
      return *chain.GetOneComb(comb);
    };
    measured = std::max(measured, RowsDeviationOnSpans(form, 2 * c + 1, kind == 0, combAt));
  }
  return measured;
}

// The multiform comb fitted on the plain chains of each generated support (the cut line with its
// reversed member, and a loop), comb by comb and two chains together, by sampling (kind 0) and by
// the multi-curve approximation (kind 1), at the resolution and ten times it: the deviation told
// is what its rows stray from the comb between the samples, measured at equal parameters on every
// span of the fit and climbed: both rows when sampled, the point rows when approximated, whose end
// rows have a tolerance of their own.
TEST(MultiCombFamiliesTest, MultiFormCombTellsItsDeviationBetweenSamples) {
  for (const FamilyRow& row : test::AllFamilyRows()) {
    SCOPED_TRACE(row.Name());
    QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
    QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
    const QelTemporary<QelNurbsSurface> support(test::FamilySurface(*factory, row));
    ContactChain line = MakeChain(*factory, support.Get());
    ContactChain loop = MakeLoop(*factory, support.Get());
    std::vector<std::unique_ptr<QelFrFMultiComb>> chains;
    for (ContactChain* chain : {&line, &loop})
      chains.push_back(MakeMultiComb(*factory, config, *chain));
    // The fits meet their tolerance at the samples; between them the end rows of some stray
    // beyond it, where the support's knots bend the G1 vector, and the figure tells how far.
    const auto expectTold = [&](const QelMultiFormComb& function, double measured) {
      EXPECT_GE(function.GetG0MaxDeviation(), (1 - 1e-4) * measured - 1e-9 * row.size);
      EXPECT_LE(function.GetG0MaxDeviation(), 1.03 * measured + 1e-9 * row.size);
    };
    const QelCrvLimits* const firstLimits[2] = {&line.limits[0], &loop.limits[0]};
    const double resolution = factory->GetResolution(0);
    for (const double tolerance : {resolution, 10 * resolution}) {
      for (const int kind : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "kind " << kind << ", tolerance " << tolerance);
        for (int i = 1; i <= 3; ++i) {
          SCOPED_TRACE(testing::Message() << "comb " << i);
          QelMultiFormComb function(factory.get(), chains[0].get());
          function.SetKindOfApprox(kind);
          function.SetG0MaxDeviation(tolerance);
          const std::unique_ptr<QelFrFNurbsMultiForm> form(
              function.GetMultiFormForOneComb(i, nullptr));
          ASSERT_TRUE(form);
          expectTold(function,
                     OneCombDeviation(*form, *chains[0]->GetOneComb(i), line.limits[i - 1], kind));
        }
        const QelFrFMultiComb* both[2] = {chains[0].get(), chains[1].get()};
        QelMultiFormComb function(config, factory.get(), 2, both, QelToleranceOf(factory.get()));
        function.SetKindOfApprox(kind);
        function.SetG0MaxDeviation(tolerance);
        const std::unique_ptr<QelFrFNurbsMultiForm> form(function.GetMultiForm(nullptr));
        ASSERT_TRUE(form);
        expectTold(function, TwoChainsDeviation(*form, chains, firstLimits, kind));
      }
    }
  }
}

// Fitted without the samples' parameters, the rows of a comb's multiform have the fitting's own
// parameter: the deviation told is then at least the distance of the comb's points and ends from
// the nearest points of their rows, measured densely and climbed.
TEST(MultiCombFamiliesTest, MultiFormCombOnItsOwnParameterTellsTheNearestDistance) {
  for (const FamilyRow& row : test::AllFamilyRows()) {
    SCOPED_TRACE(row.Name());
    QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
    QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
    const QelTemporary<QelNurbsSurface> support(test::FamilySurface(*factory, row));
    ContactChain line = MakeChain(*factory, support.Get());
    const std::unique_ptr<QelFrFMultiComb> multiComb = MakeMultiComb(*factory, config, line);
    QelFrFMultiComb& chain = *multiComb;
    QelMultiFormComb function(factory.get(), &chain);
    function.ImposeSameParametrization(QelAutomaticParameterization);
    function.SetG0MaxDeviation(factory->GetResolution(0));
    const std::unique_ptr<QelFrFNurbsMultiForm> form(function.GetMultiFormForOneComb(1, nullptr));
    ASSERT_TRUE(form);
    const QelTemporary<QelNurbsCurve> points(
        form->CopyForms(0, 1).ConvertToNurbsCurve(factory.get()));
    const QelTemporary<QelNurbsCurve> ends(
        form->CopyForms(1, 1).ConvertToNurbsCurve(factory.get()));
    const QelFrFComb& comb = *chain.GetOneComb(1);
    const auto distance = [&](double t) {
      const auto [point, end] = CombPointAndEnd(comb, t);
      return std::max(DenseDistance(point, *points), DenseDistance(end, *ends));
    };
    const QelCrvLimits& limits = line.limits[0];
    std::vector<double> params, values;
    for (int k = 0; k <= 200; ++k) {
      params.push_back(limits.GetLowValue() + limits.GetLength() * k / 200);
      values.push_back(distance(params.back()));
    }
    const double measured = ClimbedMaximum(params, values, distance);
    EXPECT_GE(function.GetG0MaxDeviation(), (1 - 1e-4) * measured - 1e-9 * row.size);
  }
}

}  // namespace
}  // namespace galvorn
