// The families of the factory fuzzer's curve operators: the spine fit, concatenation, blend, end
// match, break, change of degree, segmentation, smoothing of points, extension and intersection
// of curves, the nearest point of a chain, the conversion to C2 and the mix of two curves. Each is
// run as a caller runs it, and what it answers is judged as in the fuzzer.

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "factory_input.h"
#include "factory_model.h"
#include "galvorn/curve/approximation/segmentation.h"
#include "galvorn/curve/cleaning/improvement/cn_to_c2.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/curve/editing/blend.h"
#include "galvorn/curve/editing/break.h"
#include "galvorn/curve/editing/concatenation.h"
#include "galvorn/curve/editing/degree_modification.h"
#include "galvorn/curve/editing/extrapolation.h"
#include "galvorn/curve/editing/match_end.h"
#include "galvorn/curve/editing/mix.h"
#include "galvorn/curve/fitting/point_smoothing.h"
#include "galvorn/curve/fitting/spine_fit.h"
#include "galvorn/curve/query/distance_point_chain.h"
#include "galvorn/curve/query/intersection_chain_chain.h"
#include "galvorn/platform/base/list.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "support/evaluation_rounding.h"

namespace galvorn::factory_fuzz {
namespace {

/// The least distance from points to a curve within limits: one distance operator, moved from
/// point to point.
class DistanceToCurve {
 public:
  DistanceToCurve(const Model& model, const QelCurve& curve, const QelCrvLimits& limits)
      : _Distance(
            QelCreateDistanceMin(model.factory.get(), QelMathPoint(), &curve, QelSkillAdvanced)) {
    _Distance->SetLimits(limits);
  }
  double operator()(const QelMathPoint& point) const {
    _Distance->SetPoint(point);
    _Distance->Run();
    return _Distance->GetDistance();
  }

 private:
  std::unique_ptr<QelDistanceMinPtCrv> _Distance;
};

/// The largest distance from 65 even parameters of `from` within its limits to `to` within its
/// own, and the largest norm of those points in `reach`.
double Farthest(const Model& model, const QelCurve& from, const QelCrvLimits& fromLimits,
                const QelCurve& to, const QelCrvLimits& toLimits, double& reach) {
  const DistanceToCurve distance(model, to, toLimits);
  double farthest = 0;
  for (int k = 0; k <= 64; ++k) {
    const QelMathPoint point = from.EvalPoint(QelCrvParam(k / 64.0, fromLimits));
    reach = std::max(reach, QelMathVector(point).Norm());
    farthest = std::max(farthest, distance(point));
  }
  return farthest;
}

/// The same both ways over the curves' limits.
double TwoWay(const Model& model, const QelCurve& a, const QelCurve& b, double& reach) {
  return std::max(Farthest(model, a, a.GetLimits(), b, b.GetLimits(), reach),
                  Farthest(model, b, b.GetLimits(), a, a.GetLimits(), reach));
}

/// A result curve of a success: finite where it is read, on sound knots.
void CheckResultCurve(const QelCurve* curve, const char* what) {
  if (curve == nullptr) Finding(what);
  const QelCrvLimits limits = curve->GetLimits();
  if (!std::isfinite(limits.GetLowValue()) || !std::isfinite(limits.GetHighValue()) ||
      !(limits.GetLowValue() < limits.GetHighValue()))
    Finding("a result curve with limits that are not finite or empty");
  if (const auto* nurbs = dynamic_cast<const QelNurbsCurve*>(curve)) {
    if (!SoundKnots(nurbs->GetKnotVector()))
      Finding("a result curve with knots that are not finite or not in order");
    for (int k = 1; k <= nurbs->GetNumberOfControlPoints(); ++k)
      if (!Finite(nurbs->GetOneControlPoint(k)))
        Finding("a result curve with a pole that is not finite");
  }
  for (int k = 0; k <= 40; ++k) {
    const QelCrvParam param(k / 40.0, limits);
    if (!Finite(curve->EvalPoint(param)) || !Finite(QelMathPoint() + curve->EvalFirstDeriv(param)))
      Finding("a result curve that is not finite");
  }
}

/// Whether the spoils left the tolerance a length the operator can work to.
bool IsLength(double tolerance) { return std::isfinite(tolerance) && tolerance > 0; }

/// The rounding of a distance between points as far out as `reach`.
double Rounding(double reach) { return 1e-11 * reach; }

/// The rounding of a point of a NURBS curve: an evaluation combines degree + 1 poles in as many
/// steps, each of which rounds by a unit of the largest pole it reads, and the nearest point
/// searched on it rounds as much again; a margin of 8 on that.
double PoleRounding(const QelNurbsCurve& curve) {
  double largest = 0;
  for (int i = 1; i <= curve.GetNumberOfControlPoints(); ++i)
    largest = std::max(largest, QelMathVector(curve.GetOneControlPoint(i)).Norm());
  const int degree = curve.GetKnotVector()->GetDegree();
  return 8 * 2 * (degree + 1) * std::numeric_limits<double>::epsilon() * largest;
}

}  // namespace

// ---- The operators ----

/// The spine fit of the wave: a sound curve within the tolerance of the wave both ways, or a
/// refusal with its error. Where the wave and the tolerance are as the family made them (the wave
/// has speed everywhere and the tolerance is a length) and the degree is one, it answers one or
/// the other: a run that gives neither a curve nor an error is a finding. The variant chooses the
/// largest degree, 3, 5 or 7, and a spoiled option another.
void RunSpineFit(Model& model, const Input& input) {
  if (!input.present[0]) return;
  const QelNurbsCurve* curve = MakeCurve(model, input.splines[0]);
  const int degree = input.option != 0 ? input.option : 3 + 2 * (input.variant % 3);
  const std::unique_ptr<QelFitSpineToCurve> fit(
      CreateQelFitSpineToCurve(curve, input.tolerance, 0, degree, model.factory.get()));
  const int answered = fit->Run();
  QelNurbsCurve* result = nullptr;
  fit->GetCurve(result);
  const bool valid =
      input.curvesKept && IsLength(input.tolerance) && degree >= 1 && InsideModel(model, input);
  if (answered != 1) {
    if (result != nullptr) Finding("a spine fit that failed and handed out a curve");
    if (valid) Finding("a spine fit of a valid curve that answered neither a curve nor an error");
    return;
  }
  CheckResultCurve(result, "a spine fit that ran without a curve");
  if (!valid) return;
  if (result->GetKnotVector()->GetDegree() > std::max(degree, 1))
    Finding("a spine fit above its largest degree", result->GetKnotVector()->GetDegree(), degree);
  double reach = 0;
  const double measured = TwoWay(model, *result, *curve, reach);
  if (measured > input.tolerance * (1 + 1e-3) + PoleRounding(*result) + Rounding(reach))
    Finding("a spine fit that answered off its curve by more than its tolerance", measured,
            input.tolerance);
}

/// A p-curve of the spline's knots and weights on the patch, whose (u, v) poles are the unit-scale
/// x and y of the spline's, moved into the patch's box (x from 0 to 40 across u, y about the
/// middle of v) and held there.
QelCurve* OnPatch(const Model& model, const Spline& spline, const QelNurbsSurface& patch,
                  const Placement& place) {
  const QelSurLimits box = patch.GetLimits();
  std::vector<double> uv;
  for (const QelMathPoint& pole : spline.poles) {
    const QelMathVector unit = (pole - QelMathPoint(place.origin)) * (1 / place.scale);
    const double s = std::clamp(0.05 + 0.9 * unit.GetX() / 40, 0.0, 1.0);
    const double t = std::clamp(0.5 + 0.1 * unit.GetY(), 0.0, 1.0);
    uv.push_back(box.GetULow() + (box.GetUHigh() - box.GetULow()) * (std::isnan(s) ? 0.5 : s));
    uv.push_back(box.GetVLow() + (box.GetVHigh() - box.GetVLow()) * (std::isnan(t) ? 0.5 : t));
  }
  const bool rational = !spline.weights.empty();
  QelCurve* curve =
      model.factory->CreatePNurbs(QelKnotVector::CreateClamped(3, spline.knotsU, 1), rational,
                                  uv.data(), rational ? spline.weights.data() : nullptr, &patch);
  CheckCurve(curve);
  return curve;
}

/// The input curve cut in three pieces, joined again: the result lies within the tolerance of
/// the curve, and its reported deviation is not below the one measured. The option chooses the
/// gap mode; odd variants hand the pieces backwards. The variants 4 to 7 join p-curves on a patch
/// (the second spline), which the result curves must lie on.
void RunConcatenation(Model& model, const Input& input) {
  if (!input.present[0]) return;
  const bool onPatch = input.variant / 4 == 1 && input.splines.size() > 1 && input.present[1];
  QelNurbsSurface* patch = onPatch ? MakeSurface(model, input.splines[1]) : nullptr;
  QelCurve* curve = onPatch ? OnPatch(model, input.splines[0], *patch, input.place)
                            : MakeCurve(model, input.splines[0]);
  const QelCrvLimits whole = curve->GetLimits();
  std::vector<QelCrvLimits> pieces = {{QelCrvParam(0.0, whole), QelCrvParam(0.31, whole)},
                                      {QelCrvParam(0.31, whole), QelCrvParam(0.62, whole)},
                                      {QelCrvParam(0.62, whole), QelCrvParam(1.0, whole)}};
  const bool backwards = input.variant % 2;
  QelList<QelCurve*> curves;
  QelList<QelCrvLimits*> limits;
  QelRawCollint orientations;
  for (int i = 0; i < 3; ++i) {
    curves.Append(curve);
    limits.Append(&pieces[backwards ? 2 - i : i]);
    orientations.Append(backwards ? -1 : 1);
  }
  const std::unique_ptr<QelConcatenationCurve> concatenation(
      QelCreateConcatenationCurve(model.factory.get(), model.newest, curves, limits, orientations));
  concatenation->SetTolerance(input.tolerance);
  if (input.option != 0) concatenation->SetGapMode(input.option);
  if (patch && concatenation->SetSurface(patch) != 2)
    Finding("a concatenation on a surface that answered another dimension than 2");
  concatenation->Run();
  QelList<QelCurve*> outCurves;
  QelList<QelCrvLimits*> outLimits;
  QelRawCollint outOrientations, merged, indices;
  concatenation->GetResult(outCurves, outLimits, outOrientations, merged, indices);
  // The merged curves' limits are the caller's.
  std::vector<std::unique_ptr<QelCrvLimits>> owned;
  for (int i = 1; i <= outCurves.Size(); ++i)
    if (outCurves[i] != curve) owned.emplace_back(outLimits[i]);
  if (outCurves.IsEmpty()) Finding("a concatenation that ran without a result or an error");
  if (!(input.tolerance >= 0)) Finding("a concatenation of a negative or NaN tolerance answered");
  double deviation = 0;
  concatenation->GetMaxDeviation(deviation);
  if (!std::isfinite(deviation)) Finding("a concatenation of non-finite deviation");
  double measured = 0, reach = 0;
  for (int i = 1; i <= outCurves.Size(); ++i) {
    if (outCurves[i] == curve) continue;
    CheckResultCurve(outCurves[i], "a concatenation with a null curve");
    if (patch) {
      const auto* onSurface = dynamic_cast<const QelPCurve*>(outCurves[i]);
      if (!onSurface || onSurface->GetSupport() != patch)
        Finding("a concatenation of p-curves that answered a curve off their surface");
    }
    measured =
        std::max(measured, Farthest(model, *outCurves[i], *outLimits[i], *curve, whole, reach));
  }
  if (!InsideModel(model, input)) return;
  const double allowed = std::max(input.tolerance, model.factory->GetResolution());
  if (measured > allowed * (1 + 1e-3) + Rounding(reach))
    Finding("a concatenation that answered off its curves by more than its tolerance", measured,
            allowed);
  if (deviation * (1 + 1e-3) + Rounding(reach) < measured)
    Finding("a concatenation that reported a deviation below the one measured", deviation,
            measured);
}

/// The first curve's end at 0.83 of its range and the second's at 0.27 of its, blended: the
/// blend starts and ends at those points. The option chooses the continuity (others are
/// ignored), the value the tensions.
void RunBlendCurve(Model& model, const Input& input) {
  if (!input.present[0] || !input.present[1]) return;
  const QelNurbsCurve* first = MakeCurve(model, input.splines[0]);
  const QelNurbsCurve* second = MakeCurve(model, input.splines[1]);
  const QelCrvParam p1(0.83, first->GetLimits()), p2(0.27, second->GetLimits());
  const std::unique_ptr<QelBlendCurve> blend(
      QelCreateBlendCurve(model.factory.get(), first, p1, second, p2, QelSkillAdvanced));
  blend->SetSoftwareConfiguration(model.newest);
  int o1 = 0, o2 = 0;
  blend->ComputeOrientations(o1, o2, 1);
  blend->SetContinuity(1, input.option);
  blend->SetContinuity(2, input.variant % 3);
  blend->SetTension(1, input.value);
  blend->SetTension(2, input.value);
  if (input.variant % 2) blend->SetTrimMode(1);
  blend->Run();
  blend->Beginning();
  if (!blend->Next()) Finding("a curve blend that ran without a result or an error");
  const QelNurbsCurve* result = blend->GetCurve();
  CheckResultCurve(result, "a curve blend without a curve");
  if (!InsideModel(model, input)) return;
  // The end poles are put on the points; the ends evaluated carry the rounding of the end arcs'
  // power forms, whose poles a tension may carry far out.
  const QelCrvLimits range = result->GetLimits();
  const QelMathPoint ends[2] = {result->EvalPoint(range.GetLow()),
                                result->EvalPoint(range.GetHigh())};
  const QelMathPoint endPoles[2] = {result->GetOneControlPoint(1),
                                    result->GetOneControlPoint(result->GetNumberOfControlPoints())};
  const QelMathPoint targets[2] = {first->EvalPoint(p1), second->EvalPoint(p2)};
  for (int end = 0; end < 2; ++end) {
    const double allowed = 1e-9 * input.place.scale + Rounding(QelMathVector(targets[end]).Norm());
    const double evaluation = test::EndEvaluationRounding(*result, end == 1);
    if (endPoles[end].DistanceTo(targets[end]) > allowed)
      Finding("a curve blend whose end pole is not its point",
              endPoles[end].DistanceTo(targets[end]), allowed);
    if (ends[end].DistanceTo(targets[end]) > allowed + evaluation)
      Finding("a curve blend that does not end at its point", ends[end].DistanceTo(targets[end]),
              allowed + evaluation);
  }
}

/// The end of the first curve matched onto the second at 0.4 of its range: the end lands there
/// and the far end stays. The option chooses the order (1 to 3), odd variants the start.
void RunMatchCurve(Model& model, const Input& input) {
  if (!input.present[0] || !input.present[1]) return;
  QelNurbsCurve* moved = MakeCurve(model, input.splines[0]);
  const QelNurbsCurve* target = MakeCurve(model, input.splines[1]);
  const QelCrvLimits limits = moved->GetLimits();
  const bool atStart = input.variant % 2;
  const QelCrvParam end = atStart ? limits.GetLow() : limits.GetHigh();
  const QelCrvParam far = atStart ? limits.GetHigh() : limits.GetLow();
  const QelMathPoint farBefore = moved->EvalPoint(far);
  const double farBeforeRounding = test::EndEvaluationRounding(*moved, atStart);
  const QelCrvParam targetParam(0.4, target->GetLimits());
  QelPointOnCurve* point = model.factory->CreatePointOnCurve(moved, end);
  const std::unique_ptr<QelMatchCurve> match(QelCreateMatchCurve(
      model.factory.get(), model.newest, point, moved, target, targetParam, QelSkillAdvanced));
  match->SetMatchOrder(input.option);
  match->SetSmoothing((input.variant >> 1) % 2);
  if (input.value != 1) match->SetTangentRatio(input.value);
  match->Run();
  if (input.option < 1 || input.option > 3) Finding("a match of an order outside 1 to 3 answered");
  CheckResultCurve(moved, "a matched curve that is gone");
  if (!InsideModel(model, input)) return;
  const QelMathPoint wanted = target->EvalPoint(targetParam);
  const double reach = QelMathVector(wanted).Norm() + QelMathVector(farBefore).Norm();
  // The end pole is put on the target; the end evaluated carries the rounding of the end arc's
  // power form, whose poles the ratio may have carried far out.
  const double allowed = 1e-9 * input.place.scale + Rounding(reach);
  const double evaluation = test::EndEvaluationRounding(*moved, !atStart);
  const int endPole = atStart ? 1 : moved->GetNumberOfControlPoints();
  const double poleOff = moved->GetOneControlPoint(endPole).DistanceTo(wanted);
  if (poleOff > allowed)
    Finding("a matched curve whose end pole missed its target", poleOff, allowed);
  const double landed = moved->EvalPoint(end).DistanceTo(wanted);
  if (landed > allowed + evaluation)
    Finding("a matched curve whose end missed its target", landed, allowed + evaluation);
  const double stayed = moved->EvalPoint(far).DistanceTo(farBefore);
  const double farRounding = farBeforeRounding + test::EndEvaluationRounding(*moved, atStart);
  if (stayed > allowed + farRounding)
    Finding("a matched curve whose far end moved", stayed, allowed + farRounding);
}

/// The curve broken at a point (at the share of its range that the value gives, when it is one):
/// each piece keeps the curve's parameter and points, and the pieces cover its range.
void RunBreakCurve(Model& model, const Input& input) {
  if (!input.present[0]) return;
  QelNurbsCurve* curve = MakeCurve(model, input.splines[0]);
  const QelCrvLimits range = curve->GetLimits();
  const double share = input.variant % 2 ? 0.999 : 0.37 * input.value;
  std::unique_ptr<QelBreakCurve> cut;
  if (input.option > 0) {
    cut.reset(QelCreateBreakCurve(model.factory.get(), model.newest, curve, input.option));
  } else {
    QelPointOnCurve* point = model.factory->CreatePointOnCurve(curve, QelCrvParam(share, range));
    cut.reset(QelCreateBreakCurve(model.factory.get(), model.newest, point));
  }
  if (cut->GetNumberOfPieces() <= 0) return;
  cut->Beginning();
  double covered = 0;
  do {
    const QelCurve* piece = cut->CreateBreakCurve();
    if (piece == nullptr) Finding("a break that answered a null piece");
    CheckResultCurve(piece, "a break without a piece");
    const QelCrvLimits limits = piece->GetLimits();
    covered += limits.GetLength();
    if (!InsideModel(model, input)) continue;
    for (int k = 0; k <= 16; ++k) {
      const double t = std::lerp(limits.GetLowValue(), limits.GetHighValue(), k / 16.0);
      const QelMathPoint a = piece->EvalPoint(piece->CreateParam(t));
      const QelMathPoint b = curve->EvalPoint(curve->CreateParam(t));
      if (a.DistanceTo(b) > 1e-9 * input.place.scale + Rounding(QelMathVector(b).Norm()))
        Finding("a broken piece off its curve at the same parameter", a.DistanceTo(b),
                1e-9 * input.place.scale);
    }
  } while (cut->Next());
  if (std::abs(covered - range.GetLength()) > 1e-12 * range.GetLength() + 1e-15)
    Finding("broken pieces that do not cover their curve", covered, range.GetLength());
}

/// The curve raised by two degrees (odd variants), which is exact, or lowered towards the degree
/// that the option gives within the deviation that the value gives: the result lies within it
/// both ways, and the reported deviation is not below the one measured.
void RunCurveDegree(Model& model, const Input& input) {
  if (!input.present[0]) return;
  const QelNurbsCurve* original = MakeCurve(model, input.splines[0]);
  QelNurbsCurve* changed = MakeCurve(model, input.splines[0]);
  const bool raise = input.variant % 2;
  const double allowed = input.value * input.place.scale * 0.05;
  QelCrvDegreeModification* change =
      raise ? QelCreateCrvDegreeModification(model.factory.get(), model.newest, changed,
                                             3 + 2 + input.option, QelSkillBasic)
            : QelCreateCrvDegreeModification(model.factory.get(), model.newest, changed,
                                             2 + input.option, allowed, QelSkillBasic);
  const std::unique_ptr<QelCrvDegreeModification> owned(change);
  CheckResultCurve(changed, "a curve whose degree changed is gone");
  const double reported = change->GetMaxDeviation();
  if (!std::isfinite(reported)) Finding("a change of degree of non-finite deviation");
  if (!InsideModel(model, input) || (!raise && !IsLength(allowed))) return;
  double reach = 0;
  const double measured = TwoWay(model, *changed, *original, reach);
  const double bound = raise ? 0.0 : allowed;
  if (measured > bound * (1 + 1e-3) + 1e-9 * input.place.scale + Rounding(reach))
    Finding("a change of degree beyond its deviation", measured, bound);
  if (!raise && reported * (1 + 1e-2) + 1e-9 * input.place.scale + Rounding(reach) < measured)
    Finding("a change of degree that reported a deviation below the one measured", reported,
            measured);
}

/// The curve cut into arcs within the tolerance, or (odd variants) into the number of arcs that
/// the option gives: the deviation it tells is not below the one measured.
void RunSegmentation(Model& model, const Input& input) {
  if (!input.present[0]) return;
  QelNurbsCurve* curve = MakeCurve(model, input.splines[0]);
  double tolerance = input.tolerance;
  QelSegmentation* made = input.variant % 2
                              ? QelCreateSegmentation(model.factory.get(), model.newest, curve,
                                                      input.option + 3, QelSkillAdvanced)
                              : QelCreateSegmentation(model.factory.get(), model.newest, curve,
                                                      tolerance, QelSkillAdvanced);
  const std::unique_ptr<QelSegmentation> segmentation(made);
  segmentation->Run();
  QelCurve** results = segmentation->GetCurves();
  if (results == nullptr || results[0] == nullptr)
    Finding("a segmentation that ran without a curve or an error");
  CheckResultCurve(results[0], "a segmentation without a curve");
  const double reported = segmentation->GetMaxDeviation(0);
  if (!std::isfinite(reported)) Finding("a segmentation of non-finite deviation");
  if (!InsideModel(model, input)) return;
  double reach = 0;
  const double measured = TwoWay(model, *results[0], *curve, reach);
  if (reported * (1 + 1e-2) + 1e-9 * input.place.scale + Rounding(reach) < measured)
    Finding("a segmentation that reported a deviation below the one measured", reported, measured);
}

/// 40 points along the curve smoothed within the tolerance: every point lies within it of the
/// result, or within the deviation told when that is larger.
void RunPointSmoothing(Model& model, const Input& input) {
  if (!input.present[0]) return;
  const QelNurbsCurve* curve = MakeCurve(model, input.splines[0]);
  QelMathSetOfPointsND points(3);
  const QelCrvLimits limits = curve->GetLimits();
  for (int k = 0; k < 40; ++k) {
    const double t = (k + (k % 3 == 1 ? 0.3 : 0.0)) / 39.4;
    points.AddPoint(curve->EvalPoint(QelCrvParam(std::min(t, 1.0), limits)));
  }
  const std::unique_ptr<QelLiss> smoothing(
      QelCreateLiss(model.factory.get(), model.newest, &points, input.tolerance));
  if (input.option > 0) smoothing->SetDegree(input.option + 1);
  smoothing->Run();
  const QelNurbsCurve* result = smoothing->GetNurbsCurve();
  CheckResultCurve(result, "a smoothing of points that ran without a curve or an error");
  const double deviation = smoothing->GetMaxDeviation();
  if (!std::isfinite(deviation)) Finding("a smoothing of points of non-finite deviation");
  // A tolerance of 0 asks for the interpolation; a negative one is refused.
  if (!(std::isfinite(input.tolerance) && input.tolerance >= 0))
    Finding("a smoothing of points at a tolerance not a length answered");
  if (!InsideModel(model, input)) return;
  const DistanceToCurve distance(model, *result, result->GetLimits());
  double farthest = 0, reach = 0;
  for (int k = 0; k < points.GetNumberOfPoints(); ++k) {
    const QelMathPoint point = points.GetPoint3D(k);
    reach = std::max(reach, QelMathVector(point).Norm());
    farthest = std::max(farthest, distance(point));
  }
  const double allowed = std::max(input.tolerance, deviation);
  if (farthest > allowed * (1 + 1e-6) + Rounding(reach))
    Finding("a smoothing of points that left a point beyond its tolerance", farthest, allowed);
}

/// The end (odd variants the start; variants from 4 both) extended by the length the value gives:
/// the curve as it was lies on the result.
void RunCurveExtension(Model& model, const Input& input) {
  if (!input.present[0]) return;
  const QelNurbsCurve* original = MakeCurve(model, input.splines[0]);
  QelNurbsCurve* extended = MakeCurve(model, input.splines[0]);
  const QelCrvLimits range = original->GetLimits();
  const QelCurveSide side = input.variant % 2 ? QelCurveSideStart : QelCurveSideEnd;
  const QelCrvParam end = side == QelCurveSideEnd ? range.GetHigh() : range.GetLow();
  const std::unique_ptr<QelFrFExtrapolNurbsCrv> extension(
      CreateFrFExtrapolNurbsCrvCx6(model.factory.get(), model.newest, extended, &end, side,
                                   3 * input.value * input.place.scale));
  if (!extension) return;
  if (input.variant >= 4) extension->SetBothSides();
  if (input.option % 2) extension->SetCreateNewCurve();
  extension->Run();
  const QelNurbsCurve* result = extension->GetResult();
  if (result == nullptr) return;
  if (!std::isfinite(input.value)) Finding("an extension of a non-finite length answered");
  CheckResultCurve(result, "an extension without a curve");
  if (!InsideModel(model, input)) return;
  double reach = 0;
  const double off = Farthest(model, *original, range, *result, result->GetMaxLimits(), reach);
  // The curve as it was is read on the result through the poles of its end arc, continued: as far
  // out as the extension reaches, which a long extension takes far past the curve itself (poles
  // 1.5e9 out for a curve 0.04 long), and their rounding moves it.
  const double allowed = 1e-7 * input.place.scale + Rounding(reach) * 100 + PoleRounding(*result);
  if (off > allowed) Finding("an extension that moved its curve", off, allowed);
}

/// The intersection of the first curve and the second, which crosses it: each solution lies on
/// both chains, within the tolerance.
void RunCurveIntersection(Model& model, const Input& input) {
  QelFrFCompositeCurve* first = ChainOf(model, input, 0);
  QelFrFCompositeCurve* second = ChainOf(model, input, 1);
  if (first == nullptr || second == nullptr) return;
  const std::unique_ptr<QelFrFIntersectionCCvCCv> intersection(QelCreateFrFIntersectionCCvCCv(
      model.factory.get(), first, second, QelSkillAdvanced, model.newest));
  if (input.tolerance != 1e-3 * input.place.scale) intersection->SetTolerance(input.tolerance);
  intersection->Run();
  const int count = intersection->GetNumberOfSolutions();
  if (count <= 0) return;
  QelFrFCCvParam* onFirst = nullptr;
  QelFrFCCvParam* onSecond = nullptr;
  intersection->GetSolutions(onFirst, 0);
  intersection->GetSolutions(onSecond, 1);
  const std::unique_ptr<QelFrFCCvParam[]> ownedFirst(onFirst), ownedSecond(onSecond);
  if (onFirst == nullptr || onSecond == nullptr) Finding("an intersection without its solutions");
  if (!InsideModel(model, input)) return;
  const double allowed =
      std::max(IsLength(input.tolerance) ? input.tolerance : 0.0, model.factory->GetResolution());
  const DistanceToChain toFirst(model, *first), toSecond(model, *second);
  for (int k = 0; k < count; ++k) {
    for (const QelMathPoint& point :
         {first->EvalPoint(onFirst[k]), second->EvalPoint(onSecond[k])}) {
      if (!Finite(point)) Finding("an intersection at a point that is not finite");
      const double off = std::max(toFirst(point), toSecond(point));
      if (off > allowed * (1 + 1e-6) + Rounding(QelMathVector(point).Norm()))
        Finding("an intersection point off a chain", off, allowed);
    }
  }
}

/// A chain of two pieces of the curve, and a point off it (the value moves it): the distance the
/// projection answers is the distance to the point it names on the chain, and no point of 129
/// along the chain is nearer.
void RunPointChainDistance(Model& model, const Input& input) {
  if (!input.present[0]) return;
  QelNurbsCurve* curve = MakeCurve(model, input.splines[0]);
  const QelCrvLimits whole = curve->GetLimits();
  const QelCrvParam cut(0.4, whole);
  model.chains.push_back(QelMakeForwardChain(
      {model.factory->CreateSimCurve(curve), model.factory->CreateSimCurve(curve)}, model.newest));
  QelFrFCompositeCurve* chain = model.chains.back().Get();
  chain->SetCurveLimits(0, QelCrvLimits(whole.GetLow(), cut));
  chain->SetCurveLimits(1, QelCrvLimits(cut, whole.GetHigh()));
  const QelMathPoint point = curve->EvalPoint(QelCrvParam(0.63, whole)) +
                             QelMathVector(0.3, 4, -2.5) * (input.value * input.place.scale);
  const std::unique_ptr<QelFrFDistanceMinPtCcv> distance(
      CreateDistanceMin(model.factory.get(), point, chain, QelSkillBasic));
  const double answered = distance->GetDistance();
  if (!std::isfinite(answered) || answered < 0) Finding("a distance that is not a distance");
  if (!InsideModel(model, input)) return;
  const QelMathPoint nearest = chain->EvalPoint(distance->GetCCvParam());
  const double reach = QelMathVector(point).Norm() + QelMathVector(nearest).Norm();
  const double slack = model.factory->GetResolution() + Rounding(reach);
  if (std::abs(nearest.DistanceTo(point) - answered) > slack)
    Finding("a distance to a chain unlike the distance to the point it names",
            nearest.DistanceTo(point), answered);
  for (int i = 0; i < chain->GetNumberOfCurves(); ++i) {
    const QelCrvLimits limits = chain->GetCurveLimits(i);
    for (int k = 0; k <= 64; ++k) {
      const double sample =
          chain->GetCurve(i)->EvalPoint(QelCrvParam(k / 64.0, limits)).DistanceTo(point);
      if (sample < answered - slack)
        Finding("a distance to a chain above that of one of its points", answered, sample);
    }
  }
}

/// The curve made C2 everywhere within the tolerance, the conversion forced on a curve that is
/// C2 already when the variant is odd: a conversion that answers 0 with a result reports a
/// deformation within the tolerance.
void RunCnToC2(Model& model, const Input& input) {
  if (!input.present[0]) return;
  const QelNurbsCurve* curve = MakeCurve(model, input.splines[0]);
  const QelCrvLimits limits = curve->GetLimits();
  const std::unique_ptr<QelCnToC2> conversion(
      QelCreateCnToC2(model.newest, model.factory.get(), curve, &limits));
  if (!conversion) return;
  conversion->SetTolerance(input.tolerance);
  if (input.variant % 2) conversion->ForceConversion();
  if (input.option != 0) conversion->SetGlobalOptimization(input.option);
  if (conversion->Run() != 0) return;
  QelCurve* result = nullptr;
  QelCrvLimits* resultLimits = nullptr;
  const bool converted = conversion->GetResult(result, resultLimits) == 0;
  const std::unique_ptr<QelCrvLimits> ownedLimits(converted ? resultLimits : nullptr);
  if (!converted) return;
  CheckResultCurve(result, "a conversion to C2 without a curve");
  double deformation = -1;
  conversion->GetMaxDeformation(deformation);
  if (!std::isfinite(deformation)) Finding("a conversion to C2 of non-finite deformation");
  const double allowed = std::max(input.tolerance, model.factory->GetResolution());
  if (IsLength(input.tolerance) && deformation > allowed * (1 + 1e-6))
    Finding("a conversion to C2 that answered a deformation beyond its tolerance", deformation,
            allowed);
}

/// The mix of two waves, a A + b B, or (odd variants) w A + (1 - w) B, with the value as a or w:
/// an answer holds the knots of A, and poles and weights that are those of A and B so combined
/// (a polynomial curve counting with weights of 1), rational when either is. Where both curves are
/// polynomial on the knots of A and within the model, each point of the mix is the same
/// combination of their points. A coefficient that is not finite must be refused.
void RunMixCurves(Model& model, const Input& input) {
  if (!input.present[0] || !input.present[1]) return;
  const QelNurbsCurve* a = MakeCurve(model, input.splines[0]);
  const QelNurbsCurve* b = MakeCurve(model, input.splines[1]);
  const bool affine = input.variant % 2;
  const double first = input.value, second = affine ? 1 - input.value : 1 - 0.5 * input.value;
  const std::unique_ptr<QelMixCurves> mix(
      affine ? CreateMixCurves(model.factory.get(), a, b, first)
             : CreateMixCurves(model.factory.get(), a, b, first, second));
  if (!std::isfinite(first)) Finding("a mix of a coefficient that is not finite answered");
  const QelNurbsCurve* mixed = mix->GetResult();
  CheckResultCurve(mixed, "a mix run without a curve or an error");
  if (!(*mixed->GetKnotVector() == *a->GetKnotVector()))
    Finding("a mix that answered on other knots than those of its first curve");
  const int count = a->GetNumberOfControlPoints();
  if (mixed->GetNumberOfControlPoints() != count)
    Finding("a mix that answered another number of poles");
  if (mixed->IsRational() != (a->IsRational() || b->IsRational()))
    Finding("a mix rational where neither curve is, or polynomial where one is");
  constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
  for (int i = 1; i <= count; ++i) {
    const QelMathVector pa(a->GetOneControlPoint(i)), pb(b->GetOneControlPoint(i));
    const QelMathPoint expected(pa * first + pb * second);
    const double poleRounding =
        4 * kEpsilon * (std::abs(first) * pa.Norm() + std::abs(second) * pb.Norm());
    if (mixed->GetOneControlPoint(i).DistanceTo(expected) > poleRounding)
      Finding("a mix whose pole is not the combination of the curves' poles",
              mixed->GetOneControlPoint(i).DistanceTo(expected), poleRounding);
    const double weight = first * a->GetOneWeight(i) + second * b->GetOneWeight(i);
    const double weightRounding =
        4 * kEpsilon *
        (std::abs(first) * a->GetOneWeight(i) + std::abs(second) * b->GetOneWeight(i));
    if (mixed->IsRational() && std::abs(mixed->GetOneWeight(i) - weight) > weightRounding)
      Finding("a mix whose weight is not the combination of the curves' weights",
              std::abs(mixed->GetOneWeight(i) - weight), weightRounding);
  }
  // Beyond the model's infinite length the rounding of an evaluation passes any bound.
  bool insideModel = InsideModel(model, input);
  for (int i = 1; i <= count; ++i)
    insideModel = insideModel && QelMathVector(mixed->GetOneControlPoint(i)).Norm() <=
                                     model.factory->GetInfiniteLength();
  if (!insideModel || a->IsRational() || b->IsRational() ||
      !(*b->GetKnotVector() == *a->GetKnotVector()))
    return;
  const QelCrvLimits limits = a->GetLimits();
  for (int k = 0; k <= 32; ++k) {
    const QelCrvParam param(k / 32.0, limits);
    const QelMathVector pa(a->EvalPoint(param)), pb(b->EvalPoint(param));
    const QelMathPoint expected(pa * first + pb * second);
    const double allowed = 1e-9 * input.place.scale +
                           Rounding(std::abs(first) * pa.Norm() + std::abs(second) * pb.Norm());
    const double off = mixed->EvalPoint(mixed->CreateParam(param.GetParam())).DistanceTo(expected);
    if (off > allowed)
      Finding("a mix of polynomial curves on one knot vector off the combination of their points",
              off, allowed);
  }
}

void MakeCurveSplines(Operator op, Shape& shape, Input& input, bool rational, bool reversed,
                      double gap) {
  const Placement& place = input.place;
  switch (op) {
    case Operator::kConcatenation:
      // The variants 4 to 7 put the wave's p-curve on a patch, drawn after it.
      input.splines = {Wave(shape, place, rational, reversed, 0)};
      if (input.variant / 4 == 1) input.splines.push_back(Patch(shape, place, rational, 0));
      break;
    case Operator::kSpineFit:
    case Operator::kBreakCurve:
    case Operator::kCurveDegree:
    case Operator::kSegmentation:
    case Operator::kPointSmoothing:
    case Operator::kCurveExtension:
    case Operator::kPointChainDistance:
    case Operator::kCnToC2:
      input.splines = {Wave(shape, place, rational, reversed, 0)};
      break;
    case Operator::kBlendCurve:
    case Operator::kMatchCurve:
      input.splines = {Wave(shape, place, rational, reversed, 0),
                       Wave(shape, place, false, false, gap)};
      for (QelMathPoint& pole : input.splines[1].poles)
        pole = pole + QelMathVector(5, 0, gap) * place.scale;
      input.option = 1 + input.variant % 3;
      break;
    case Operator::kMixCurves:
      // Two waves of as many poles, the second rational in the variants 2 and 3 (mod 4), on the
      // knots of the first; the value is the first coefficient, in (0, 1) so that every weight of
      // the mix is positive.
      input.splines = {Wave(shape, place, rational, reversed, 0),
                       Wave(shape, place, input.variant % 4 >= 2, false, gap)};
      input.splines[1].knotsU = input.splines[0].knotsU;
      input.value = shape.Real(0.05, 0.95);
      break;
    case Operator::kCurveIntersection:
      // A wave, and an arch across it from below to above its middle.
      input.splines = {Wave(shape, place, rational, reversed, 0)};
      input.splines.push_back(Arch(shape, place, false, QelMathPoint(20, -gap, -gap),
                                   QelMathPoint(21, gap, gap), QelMathVector(3, 0, 0)));
      break;
    default:
      break;
  }
}

}  // namespace galvorn::factory_fuzz
