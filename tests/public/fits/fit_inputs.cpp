/*
 * Lists the named input curves for the fits and builds them on demand. The rows hold only
 * descriptions, so listing them needs no factory; a curve is made when a row is passed on with
 * one. Rows with a special shape start from their family's curve, which is replaced by a reshaped
 * one. A separate measure compares a fit with its input in both directions.
 */
#include "fits/fit_inputs.h"

#include <algorithm>
#include <ostream>

#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "support/curve_checks.h"

namespace galvorn {
namespace {

/// The same poles and weights on knots whose spans run from 1 to 50 times the shortest, over the
/// same range.
QelNurbsCurve* SpansOneToFifty(const QelGeoFactory& factory, const QelNurbsCurve& curve) {
  const QelKnotVector& knots = *curve.GetKnotVector();
  const int arcs = knots.GetNumberOfArcs();
  constexpr double kSpans[] = {1, 50, 3, 17, 1.5, 40, 6, 25};
  double total = 0;
  for (int k = 0; k < arcs; ++k) total += kSpans[k % 8];
  const double low = knots.GetFirstKnot(), high = knots.GetLastKnot();
  // Each knot adds its share of the range: five arcs total 72.5, so on [0, 1] the first inner
  // knots fall at 1/72.5 = 0.014 and 51/72.5 = 0.703.
  std::vector<double> values = {low};
  for (int k = 0; k < arcs; ++k)
    values.push_back(values.back() + (high - low) * kSpans[k % 8] / total);
  // The running sum rounds, so the end is set exactly to keep the range.
  values.back() = high;
  std::vector<QelMathPoint> poles;
  std::vector<double> weights;
  for (int i = 1; i <= curve.GetNumberOfControlPoints(); ++i) {
    poles.push_back(curve.GetOneControlPoint(i));
    weights.push_back(curve.GetOneWeight(i));
  }
  // The poles are reused as they are, so their number must suit simple inner knots: arcs plus
  // degree, 8 for a cubic of 5 arcs.
  return factory.CreateNurbsCurve(QelKnotVector::CreateClamped(knots.GetDegree(), values, 1),
                                  curve.IsRational(), poles, weights.data());
}

}  // namespace

void PrintTo(const FitInput& input, std::ostream* stream) { *stream << input.name; }

std::vector<FitInput> FitInputs() {
  std::vector<FitInput> inputs;
  for (auto* rows : {&CurveFamilies, &FarTurnedCurveFamilies, &JointedCurveFamilies}) {
    for (const CurveFamily& family : rows()) inputs.push_back({family.name, family});
  }
  // The reference returned points into the vector, and the next call may reallocate it: finish
  // setting a row before adding another.
  auto add = [&inputs](std::string name, int degree, bool rational,
                       FitInput::Shape shape) -> CurveFamily& {
    FitInput& input = inputs.emplace_back();
    input.name = std::move(name);
    // Copied from the input, since the argument has been moved from.
    input.family.name = input.name;
    input.family.degree = degree;
    input.family.rational = rational;
    input.shape = shape;
    return input.family;
  };
  add("cubic spans 1 to 50", 3, false, FitInput::Shape::kSpansOneToFifty).arcs = 5;
  CurveFamily& wide =
      add("quintic rational spans 1 to 50 reversed", 5, true, FitInput::Shape::kSpansOneToFifty);
  wide.arcs = 8;
  wide.reversed = true;
  wide.wideWeights = true;
  add("quartic spans 1 to 50 scale 1e3", 4, false, FitInput::Shape::kSpansOneToFifty).scale = 1e3;
  add("cubic reparametrised 1 to 8", 3, false, FitInput::Shape::kRationalReparametrised);
  CurveFamily& far = add("quintic reparametrised 1 to 8 1e5 turned scale 1e-3", 5, false,
                         FitInput::Shape::kRationalReparametrised);
  far.origin = 1e5;
  far.turn = 0.8;
  far.scale = 1e-3;
  add("cubic 1e7 out", 3, false, FitInput::Shape::kFamily).origin = 1e7;
  CurveFamily& farRational =
      add("septic rational 1e7 out turned reversed", 7, true, FitInput::Shape::kFamily);
  farRational.origin = 1e7;
  farRational.turn = 1.1;
  farRational.reversed = true;
  farRational.arcs = 3;
  return inputs;
}

QelNurbsCurve* MakeFitInputCurve(const QelGeoFactory& factory, const FitInput& input) {
  QelNurbsCurve* curve = MakeFamilyCurve(&factory, input.family);
  QelNurbsCurve* shaped = nullptr;
  switch (input.shape) {
    case FitInput::Shape::kFamily:
      // Here the family's curve is itself the result, so it must not reach the removal below.
      return curve;
    case FitInput::Shape::kSpansOneToFifty:
      shaped = SpansOneToFifty(factory, *curve);
      break;
    case FitInput::Shape::kRationalReparametrised:
      shaped = RationalReparametrised(factory, *curve, 8);
      break;
  }
  factory.Remove(curve);
  return shaped;
}

double TwoWayDeviation(const QelCurve& result, const QelCurve& input,
                       const QelCrvLimits& inputLimits) {
  // One direction is not enough: a result covering half the input lies on it everywhere, and only
  // the input's samples show the missing half.
  return std::max(ClimbedDeviation(input, result, inputLimits, {}),
                  ClimbedDeviation(result, input, {}, inputLimits));
}

}  // namespace galvorn
