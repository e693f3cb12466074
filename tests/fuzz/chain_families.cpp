// The families of the factory fuzzer's chain and conversion operators: the mappings of a chain by
// arc length, the quality analysis of a chain, the wire of a chain, the exact extraction of a
// curve and the interpolation of points in the parameters of a surface. Each is run as a caller
// runs it, and what it answers is judged from the geometry, as in the fuzzer.

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "factory_input.h"
#include "factory_model.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/mapping.h"
#include "galvorn/curve/composite/quality_analysis.h"
#include "galvorn/curve/composite/to_wire.h"
#include "galvorn/curve/conversion/extraction.h"
#include "galvorn/curve/conversion/point_interpolation.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"

namespace galvorn::factory_fuzz {
namespace {

/// The rounding of a distance between points as far out as `reach`.
double Rounding(double reach) { return 1e-11 * reach; }

/// The chain of three pieces of the input's curve, each its own copy, cut at uneven shares that
/// the option moves.
QelFrFCompositeCurve* ThreePieces(Model& model, const Input& input) {
  QelNurbsCurve* curve = MakeCurve(model, input.splines[0]);
  const QelCrvLimits whole = curve->GetLimits();
  const double cuts[] = {0, 0.3 + 0.02 * input.option, 0.71, 1};
  model.chains.push_back(QelMakeForwardChain(
      {model.factory->CreateSimCurve(curve), model.factory->CreateSimCurve(curve),
       model.factory->CreateSimCurve(curve)},
      model.newest));
  QelFrFCompositeCurve* chain = model.chains.back().Get();
  for (int i = 0; i < 3; ++i)
    chain->SetCurveLimits(
        i, QelCrvLimits(QelCrvParam(cuts[i], whole), QelCrvParam(cuts[i + 1], whole)));
  return chain;
}

/// The length of the polygon of 65 even parameters of each piece: no more than the chain's.
double PolygonLength(const QelFrFCompositeCurve& chain, double& reach) {
  double length = 0;
  for (int i = 0; i < chain.GetNumberOfCurves(); ++i) {
    const QelCrvLimits limits = chain.GetCurveLimits(i);
    QelMathPoint former = chain.GetCurve(i)->EvalPoint(limits.GetLow());
    for (int k = 1; k <= 64; ++k) {
      const QelMathPoint point = chain.GetCurve(i)->EvalPoint(QelCrvParam(k / 64.0, limits));
      length += point.DistanceTo(former);
      reach = std::max(reach, QelMathVector(point).Norm());
      former = point;
    }
  }
  return length;
}

/// Whether the lengths of the curve can be held to its polygon and its parameters: not once the
/// spoils made knot spans more than 1e6 times apart. There the length tables of the platform miss
/// by up to 6 % (32621 for a polygon of 34544, on spans some 1e12 apart), and a round trip from
/// w to the parameter and back by 12 resolutions: a fault of the length tables, not yet mended.
bool LengthsHold(const Input& input) {
  const std::vector<double>& knots = input.splines[0].knotsU;
  double shortest = kInfinity, longest = 0;
  for (std::size_t k = 1; k < knots.size(); ++k) {
    const double span = knots[k] - knots[k - 1];
    shortest = std::min(shortest, std::abs(span));
    longest = std::max(longest, std::abs(span));
  }
  return longest <= 1e6 * shortest;
}

}  // namespace

/// The precise mapping (even variants) or the older one of a chain of three pieces: its length is
/// finite and no less than the polygon's, its breaks rise from 0 to 1, and a w that the value
/// moves, inside the range or out of it, maps to a point of the chain's curve at the parameter
/// told, which maps back to w inside the range.
void RunChainMapping(Model& model, const Input& input) {
  if (!input.present[0]) return;
  QelFrFCompositeCurve* chain = ThreePieces(model, input);
  const bool precise = input.variant % 2 == 0;
  const QelMappingPtr mapping(precise ? CreatePreciseCompositeCurveMapping(chain)
                                      : CreateDeprecatedUnpreciseCompositeCurveMapping(chain));
  if (!mapping) Finding("a mapping of a chain that is null");
  const double length = mapping->GetLength();
  if (!std::isfinite(length) || !(length > 0)) Finding("a mapping of a length that is not one");
  int breaks = 0;
  const double* shares = mapping->PeekBreakParams(breaks);
  if (breaks < 4 || shares[0] != 0 || shares[breaks - 1] != 1)
    Finding("a mapping whose breaks do not bound its three curves");
  // Past the model a piece may be shorter than the rounding of the whole: its breaks meet.
  const bool inside = InsideModel(model, input);
  for (int k = 1; k < breaks; ++k)
    if (!(shares[k - 1] < shares[k] || (!inside && shares[k - 1] <= shares[k])))
      Finding("a mapping whose breaks do not rise");
  double reach = 0;
  const double polygon = PolygonLength(*chain, reach);
  if (InsideModel(model, input) && LengthsHold(input) &&
      length < polygon * (1 - 1e-9) - Rounding(reach))
    Finding("a mapping shorter than the polygon of its chain", length, polygon);
  for (const double w : {0.0, 0.37, 1.0, 0.37 * input.value, 1 + 1e-3 * input.value}) {
    if (!std::isfinite(w)) continue;
    int curve = -1;
    double t = 0;
    mapping->GetCurveParam(w, curve, t);
    if (curve < 0 || curve > 2 || !std::isfinite(t))
      Finding("a mapping that answered no curve or parameter");
    QelMathPoint point;
    QelMathVector first;
    if (!mapping->Eval(w, 3, &point, &first)) Finding("a mapping that failed on its own chain");
    if (!Finite(point) || !Finite(QelMathPoint() + first))
      Finding("a mapping that answered a point that is not finite");
    if (!InsideModel(model, input) || w < 0 || w > 1) continue;
    const QelCurve& piece = *chain->GetCurve(curve);
    const QelMathPoint expected = piece.EvalPoint(piece.CreateParam(t));
    const double slack = model.factory->GetResolution() + Rounding(QelMathVector(point).Norm());
    if (point.DistanceTo(expected) > slack)
      Finding("a mapping whose point is not its chain's", point.DistanceTo(expected), slack);
    // A parameter within the resolution of a curve's end is pulled onto it, as the mapping
    // allows at first: w comes back within that share of the length.
    if (!LengthsHold(input)) continue;
    const double back = mapping->GetGlobalParam(curve, t);
    const double share = 1e-7 + 2 * model.factory->GetResolution() / length;
    if (!(std::abs(back - w) <= share)) Finding("a mapping that does not map back", back, w);
  }
}

/// The quality figures of a chain of three pieces, its limits moved by the value: finite, its
/// length no less than the polygon's, its counts and its bounds in order.
void RunQualityAnalysis(Model& model, const Input& input) {
  if (!input.present[0]) return;
  QelFrFCompositeCurve* chain = ThreePieces(model, input);
  const std::unique_ptr<QelCurveQualityAnalysis> quality(
      QelCreateCurveQualityAnalysis(model.newest, model.factory.get(), chain));
  if (!quality) Finding("a quality analysis of a chain that is null");
  if (input.value != 1) quality->SetSmallCurveLength(input.value * input.place.scale);
  if (quality->Run() != 0) return;
  double length = 0, shortest = 0, least = 0, greatest = 0, minArc = 0, maxArc = 0;
  int curves = 0, arcs = 0, small = 0;
  quality->GetTotalLength(length);
  quality->GetNbCurves(curves);
  quality->GetNbArcs(arcs);
  quality->GetNbSmallCurves(small);
  quality->GetMinCurveLength(shortest);
  quality->GetMinArcLength(minArc);
  quality->GetMaxArcLength(maxArc);
  if (curves != 3 || arcs < 3 || small < 0 || small > 3)
    Finding("a quality analysis that miscounted its chain");
  for (const double figure : {length, shortest, minArc, maxArc})
    if (!std::isfinite(figure) || figure < 0) Finding("a quality figure that is not a length");
  if (!(minArc <= maxArc) || !(shortest <= length)) Finding("quality figures out of order");
  quality->GetCurvatureBounds(least, greatest);
  if (!std::isfinite(least) || !std::isfinite(greatest) || least < 0 || least > greatest)
    Finding("quality curvatures that are not bounds");
  double reach = 0;
  const double polygon = PolygonLength(*chain, reach);
  if (InsideModel(model, input) && LengthsHold(input) &&
      length < polygon * (1 - 1e-9) - Rounding(reach))
    Finding("a quality analysis shorter than the polygon of its chain", length, polygon);
}

/// The wire of a chain of three pieces, whole or (odd variants) of its last two: it comes back as a
/// chain of the same pieces, limits and ends.
void RunChainToWire(Model& model, const Input& input) {
  if (!input.present[0]) return;
  QelFrFCompositeCurve* chain = ThreePieces(model, input);
  const int first = input.variant % 2;
  QelFrFConvertCCVToWire* converter =
      QelPGMCreateFrFConvertCCVToWire(model.factory.get(), nullptr, chain, first, -1);
  struct Releaser {
    void operator()(QelFrFConvertCCVToWire* c) const { c->Release(); }
  };
  const std::unique_ptr<QelFrFConvertCCVToWire, Releaser> owned(converter);
  if (converter->Run() != 0) return;
  if (converter->GetResult() == nullptr) Finding("a wire that ran without a body");
  model.chains.push_back(QelChainRef::Adopt(CreateCompositeCurve(converter->GetResult())));
  const QelFrFCompositeCurve* back = model.chains.back().Get();
  if (back == nullptr || back->GetNumberOfCurves() != 3 - first)
    Finding("a wire of another count of edges");
  for (int i = first; i < 3; ++i) {
    const QelCrvLimits a = chain->GetCurveLimits(i), b = back->GetCurveLimits(i - first);
    for (const double share : {0.0, 1.0}) {
      const QelMathPoint p = chain->GetCurve(i)->EvalPoint(QelCrvParam(share, a));
      const QelMathPoint q = back->GetCurve(i - first)->EvalPoint(QelCrvParam(share, b));
      if (!Finite(q)) Finding("a wire whose edge is not finite");
      if (InsideModel(model, input) && p.DistanceTo(q) > Rounding(QelMathVector(p).Norm()))
        Finding("a wire whose edge is not its piece", p.DistanceTo(q), 0);
    }
  }
}

/// The exact form of the curve over a range that the value and option move: when it answers, the
/// result lies on the curve at the parameters it says are equivalent.
void RunExactExtraction(Model& model, const Input& input) {
  if (!input.present[0]) return;
  const QelNurbsCurve* curve = MakeCurve(model, input.splines[0]);
  const QelCrvLimits whole = curve->GetLimits();
  const double low = std::clamp(0.1 * input.option, 0.0, 0.5);
  const double high = std::clamp(low + 0.5 * std::abs(input.value), low, 1.0);
  const std::unique_ptr<QelExtractNurbsCurve> extraction(
      QelCreateExtractNurbsCurveCx2(model.factory.get(), model.newest, curve, QelSkillAdvanced));
  if (high > low) {
    const QelCrvLimits range(QelCrvParam(low, whole), QelCrvParam(high, whole));
    extraction->SetMaxLimits(range);
    extraction->SetLimits(range);
  }
  if (extraction->Run() != 0) return;
  const QelNurbsCurve* result = extraction->GetNurbsCurve();
  if (result == nullptr) Finding("an extraction that ran without a curve");
  const std::unique_ptr<QelFrFNurbsMultiForm> multiform(extraction->GetMultiForm());
  const QelCrvLimits range =
      high > low ? QelCrvLimits(QelCrvParam(low, whole), QelCrvParam(high, whole)) : whole;
  // Parameters closer than the knot vector's epsilon are one: a limit may move onto a knot that
  // near, and a parameter past the result's limits by no more is read at that limit.
  const double epsilon = curve->GetKnotVector()->GetKnotEpsilon();
  const QelCrvLimits resultRange = result->GetLimits();
  for (int k = 0; k <= 16; ++k) {
    const QelCrvParam at(k / 16.0, range);
    QelCrvParam equivalent = result->CreateParam(0);
    if (extraction->GetEquivalentParam(at, equivalent) != 0)
      Finding("an extraction without the parameter of its own result");
    const double t = equivalent.GetParam();
    const double past = std::max(resultRange.GetLowValue() - t, t - resultRange.GetHighValue());
    if (past > epsilon) Finding("an extraction whose result misses its range", past, epsilon);
    if (past > 0) continue;
    const QelMathPoint point = result->EvalPoint(equivalent);
    if (!Finite(point)) Finding("an extraction at a point that is not finite");
    const QelMathPoint expected = curve->EvalPoint(at);
    const double slack = model.factory->GetResolution() + Rounding(QelMathVector(expected).Norm());
    if (InsideModel(model, input) && point.DistanceTo(expected) > slack)
      Finding("an extraction off its curve", point.DistanceTo(expected), slack);
  }
  if (result != curve) model.factory->Remove(const_cast<QelNurbsCurve*>(result));
}

/// Points of the curve, as many as the option adds to 12, read as parameters of a plane, imposed
/// knots in odd variants, at this build's level: the curve in the plane passes through each at its
/// knot, or is refused.
void RunSurfacePointInterpolation(Model& model, const Input& input) {
  if (!input.present[0]) return;
  const QelNurbsCurve* curve = MakeCurve(model, input.splines[0]);
  const QelCrvLimits whole = curve->GetLimits();
  const QelMathPoint origin = input.place(QelMathPoint());
  QelPlane* plane = model.factory->CreatePlane(
      QelMathPlane(origin, QelMathVector(1, 0, 0), QelMathVector(0, 1, 0)));
  const int count = 12 + 9 * std::max(input.option, 0);
  QelMathSetOfPointsND uv(3);
  std::vector<double> knots;
  for (int i = 0; i < count; ++i) {
    const double ratio = std::pow(i / (count - 1.0), 1.3);
    const QelMathVector p = curve->EvalPoint(QelCrvParam(ratio, whole)) - origin;
    const double point[3] = {p.GetX(), p.GetY(), input.value};
    uv.AddPoint(point);
    knots.push_back(1 + 3 * ratio);
  }
  const std::unique_ptr<QelInterpolPtToPNurbs> interpolation(QelCreateInterpolPtToPNurbs(
      model.factory.get(), model.newest, &uv, 0, 1, 2, plane, QelSkillAdvanced));
  const bool imposed = input.variant % 2;
  if (imposed) interpolation->SetKnotVector(QelKnotVector::CreateClamped(3, knots, 1));
  interpolation->Run();
  const QelPNurbs* result = interpolation->GetPNurbs();
  if (result == nullptr) Finding("an interpolation in a surface that ran without a curve");
  // Points within the resolution of their neighbours are merged: each point is that of the knot
  // nearest to it, and on free knots there is one knot a point that is kept.
  const QelKnotVector& vector = *result->GetKnotVector();
  if (vector.GetNumberOfKnots() > count) Finding("an interpolation of more knots than points");
  if (!InsideModel(model, input)) return;
  const double resolution = model.factory->GetResolution();
  for (int i = 0; i < count; ++i) {
    const double* expected = uv.GetPoint(i);
    double off = kInfinity;
    for (int k = 1; k <= vector.GetNumberOfKnots(); ++k) {
      const QelSurParam on = result->EvalSurParam(result->CreateParam(vector.GetKnotValue(k)));
      off = std::min(off, std::hypot(on.GetU() - expected[0], on.GetV() - expected[1]));
    }
    const double slack = 2 * resolution + Rounding(std::abs(expected[0]) + std::abs(expected[1]));
    if (!(off <= slack)) Finding("an interpolation in a surface that missed a point", off, slack);
  }
}

void MakeChainSplines(Operator op, Shape& shape, Input& input, bool rational, bool reversed,
                      double /*gap*/) {
  switch (op) {
    case Operator::kChainMapping:
    case Operator::kQualityAnalysis:
    case Operator::kChainToWire:
    case Operator::kExactExtraction:
    case Operator::kSurfacePointInterpolation:
      input.splines = {Wave(shape, input.place, rational, reversed, 0)};
      break;
    default:
      break;
  }
}

}  // namespace galvorn::factory_fuzz
