/*
 * Builds a named list of sample curves of many kinds for tests to run over. CurveOfEachKind
 * creates most of them directly and then calls AppendPCurves once per supporting surface, which
 * adds the same set of curves in the parameter plane of that surface. Two samples need more work:
 * the foreign curve is evaluated by ForeignWave, and the helix with laws gets its real definition
 * in a second step.
 */
#include "platform/geometry/curve_kinds.h"

#include <cmath>

#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/helix.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/pconic.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/geometry/spline_curve.h"
#include "galvorn/platform/geometry/spline_law.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "support/curves.h"
#include "support/surfaces.h"

namespace galvorn {
namespace {

// The curve (3t, 4 sin t, t * t / 2) for t from 1 to 6, whose derivatives are known exactly.
class ForeignWave : public QelForeignCurveData {
 public:
  explicit ForeignWave(int indexOffset) { _Knots.SetIndexOffset(indexOffset); }

  void Eval(const QelCrvParam& param, const QelCrvEvalCommand&,
            QelCrvEvalLocal& local) const override {
    // The parameter is an arc and a distance from the knot where it starts: 0.3 on the arc from
    // 2.2 gives t = 2.5. The command is ignored, so the point and three derivatives are written
    // whatever was asked.
    const double t = _Knots.GetKnotValue(param.GetArc()) + param.GetLocalParam();
    local.SetPoint({3 * t, 4 * std::sin(t), t * t / 2});
    local.SetFirstDeriv({3, 4 * std::cos(t), t});
    local.SetSecondDeriv({0, -4 * std::sin(t), 1});
    local.SetThirdDeriv({0, -4 * std::cos(t), 0});
  }
  using QelForeignCurveData::Eval;

  ForeignWave* Clone(QelCloneManager&) const override { return new ForeignWave(0); }
  const QelKnotVector* GetKnotVector() const override { return &_Knots; }
  void SetLimits(const QelCrvLimits& limits) override { _Limits = limits; }
  void GetLimits(QelCrvLimits& limits) const override { limits = _Limits; }
  // The same ends as the knots below; the two must change together.
  void GetMaxLimits(QelCrvLimits& limits) const override { limits = {1.0, 6.0}; }

 private:
  QelKnotVector _Knots = QelKnotVector::CreateClamped(3, std::vector{1.0, 2.2, 4.5, 6.0}, 1);
  QelCrvLimits _Limits{1.0, 6.0};
};

QelMathPolynomX Polynomial(std::initializer_list<double> coefficients, double origin = 0) {
  // The degree is one less than the number of coefficients, so four give a cubic. The list must
  // not be empty.
  QelMathPolynomX polynomial(static_cast<int>(coefficients.size()) - 1, coefficients.begin());
  polynomial.SetOrigin(origin);
  return polynomial;
}

QelHelix* CreateHelixWithLaws(const QelGeoFactory* factory) {
  // Each law is a single polynomial over 1 to 9.
  const auto law = [&](std::initializer_list<double> coefficients) {
    const QelMathPolynomX polynomial = Polynomial(coefficients);
    return factory->CreateFunctionLaw(&polynomial, 1, 9);
  };
  // Only a starting point: SetDefinition gives the helix its own values and the three laws.
  QelHelix* helix = factory->CreateHelix(QelMathLine(), QelMathPoint(0, 0, 1), 0, 1, 1, 1);
  helix->SetDefinition({2, -3, 4}, {1, 2, 2}, {3, 0, 1}, 1.5, 0.7, 0.9, law({4, 0.3, 0.02, 0.001}),
                       law({-1, 2, 0.1, -0.004}), law({0.2, 1, 0.05, 0.002}), 0.3, -1);
  return helix;
}

void AppendPCurves(const QelGeoFactory* factory, const QelSurface* surface, const std::string& on,
                   std::vector<CurveSample>& samples) {
  // All stay within [4, 30] x [5, 19], which each of the supports holds.
  const QelSurLimits box(4, 5, 30, 19);
  // The two directions are perpendicular but about 0.85 long, so the conics also meet an axis that
  // is not of unit length.
  const QelMathAxis2D axis({10, 11}, {0.8, 0.3}, {-0.3, 0.8});
  // Two arcs with two coordinates each, in rising powers from the start of the arc. At knot 5, 2
  // after the start, the first pair gives 6 + 6 + 1 + 1 = 14 and 8 + 4 - 2 = 10. The second pair
  // begins at 14 and, with its origin at 1, at 10.5 - 1 + 0.5 = 10. Changing one coefficient alone
  // can break this join.
  const std::vector<QelMathPolynomX> arcs = {
      Polynomial({6, 3, 0.25, 0.125}), Polynomial({8, 2, -0.5}), Polynomial({14, 5.5, -0.4, 0.02}),
      Polynomial({10.5, 1, 0.5}, 1)};
  const QelKnotVector knots = QelKnotVector::CreateClamped(3, std::vector{3.0, 5.0, 8.0}, 3);
  const std::vector<CurveSample> pcurves = {
      {"p-line", factory->CreatePLine({27, 6}, {5, 18}, surface)},
      {"p-circle", factory->CreatePCircle(5, {15, 12}, -0.7, 3.9, surface)},
      {"p-ellipse", factory->CreatePEllipse(4, 7, {16, 12}, 1.2, 0.5, 5.1, surface)},
      {"p-parabola", factory->CreatePParabola(1.2, axis, -5, 4, surface)},
      {"p-hyperbola", factory->CreatePHyperbola(3, 2, axis, -5, 4, surface)},
      {"p-NURBS", MakePNurbs(factory, surface, box, true)},
      {"p-spline", factory->CreatePSpline(knots, arcs, surface)},
      {"p-polynomial", factory->CreatePPolynomial(arcs[0], arcs[1], -2, 1.5, surface)}};
  // The suffix tells apart curves that differ only in their support, as in "p-line on a plane".
  for (const CurveSample& pcurve : pcurves) samples.push_back({pcurve.name + on, pcurve.curve});
}

}  // namespace

QelForeignCurveData* CreateForeignWave(int indexOffset) { return new ForeignWave(indexOffset); }

std::vector<CurveSample> CurveOfEachKind(const QelGeoFactory* factory) {
  const QelMathLine axis(QelMathPoint(1, 2, -3), QelMathVector(2, -1, 2));
  QelPNurbs* onTorus = MakePNurbs(factory, sample_surfaces::Torus(*factory), {4, 5, 30, 19});
  // Two arcs from the same call, but separate objects. The arrays run in parallel: entry i of the
  // limits and orientations belongs to curve i.
  QelCurve* const pair[] = {MakeArc(factory), MakeArc(factory)};
  const QelCrvLimits pairLimits[] = {pair[0]->GetLimits(), pair[1]->GetLimits()};
  const int orientations[] = {1, 1};

  std::vector<CurveSample> samples = {
      {"line", MakeSegment(factory)},
      {"circle", MakeArc(factory)},
      {"ellipse", factory->CreateEllipse(6, 11, SkewPlane(), -2, 3.5)},
      {"NURBS", MakeTwistedNurbs(factory, 4)},
      {"rational NURBS", MakeTwistedNurbs(factory, 3, true)},
      {"NURBS of degree 11", MakeTwistedNurbs(factory, 11, true)},
      {"periodic NURBS", MakePeriodicNurbs(factory)},
      {"spline", MakeQuinticSpline(factory)},
      {"helix", factory->CreateHelix(axis, {6, 3, 1}, -1, 32, 4.5, 1)},
      {"helix with laws", CreateHelixWithLaws(factory)},
      {"foreign curve", factory->CreateForeignCurve(CreateForeignWave())},
      {"p-NURBS without support", MakePNurbs(factory, nullptr, {4, 5, 30, 19})},
      {"sim curve", factory->CreateSimCurve(onTorus)},
      {"merged curve", factory->CreateEdgeCurve(pair, pairLimits, orientations, 0)}};
  // Each call adds eight curves, which with the 14 above makes 38 samples.
  AppendPCurves(factory, sample_surfaces::Plane(*factory), " on a plane", samples);
  AppendPCurves(factory, sample_surfaces::Torus(*factory), " on a torus", samples);
  AppendPCurves(factory, sample_surfaces::Nurbs(*factory, true, 6, 5), " on a sheet", samples);
  return samples;
}

}  // namespace galvorn
