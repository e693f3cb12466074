// The families of the factory fuzzer's surface editing operators that its own file does not hold:
// the change of degrees, the parametric extension, the skinning of curves, the extension beyond a
// side, the fit of one polynomial arc, the homogenisation of curves, the global deformation and
// the exact conversion of surfaces. Each is run as a caller runs it, and what it answers is
// judged as in the fuzzer.

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "factory_input.h"
#include "factory_model.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/deformation/global_deformation.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/surface/blend/nurbs_surface_extrapolation.h"
#include "galvorn/surface/editing/curve_skinning.h"
#include "galvorn/surface/editing/degree_modification.h"
#include "galvorn/surface/editing/one_arc.h"
#include "galvorn/surface/editing/parametric_extension.h"
#include "galvorn/surface/editing/surface_conversion.h"
#include "galvorn/surface/net/homogenization.h"

namespace galvorn::factory_fuzz {
namespace {

/// The largest distance from a 17 x 17 grid of `from` to `to`, and the largest norm of those
/// points in `reach`.
double Farthest(const Model& model, const QelSurface& from, const QelSurface& to, double& reach) {
  const std::vector<QelMathPoint> points = GridOf(from, 16);
  reach = std::max(reach, Reach(points));
  return FarthestFrom(model, to, points);
}

/// The largest distance from 65 even parameters of each curve of `from` to the chain `to`.
double FarthestFromChain(const Model& model, const QelFrFCompositeCurve& from,
                         const QelFrFCompositeCurve& to, double& reach) {
  const DistanceToChain distance(model, to);
  double farthest = 0;
  for (int j = 0; j < from.GetNumberOfCurves(); ++j) {
    const QelCrvLimits limits = from.GetCurveLimits(j);
    for (int k = 0; k <= 64; ++k) {
      const QelMathPoint point = from.GetCurve(j)->EvalPoint(QelCrvParam(k / 64.0, limits));
      reach = std::max(reach, QelMathVector(point).Norm());
      farthest = std::max(farthest, distance(point));
    }
  }
  return farthest;
}

/// The rounding of a distance between points as far out as `reach`.
double Rounding(double reach) { return 1e-11 * reach; }

/// Whether the spoils left the value a length the operator can work to.
bool IsLength(double value) { return std::isfinite(value) && value > 0; }

}  // namespace

/// The patch lowered towards the degrees 2 + option within the deviation that the value gives, or
/// (odd variants) raised by two degrees in both directions, which is exact: the result lies
/// within the deviation of the patch both ways, and the deviation told is not below the one
/// measured.
void RunSurfaceDegree(Model& model, const Input& input) {
  if (!input.present[0]) return;
  const QelNurbsSurface* original = MakeSurface(model, input.splines[0]);
  QelNurbsSurface* changed = MakeSurface(model, input.splines[0]);
  const bool raise = input.variant % 2;
  const double allowed = 0.05 * input.value * input.place.scale;
  const int degree = raise ? 5 + input.option : 2 + input.option;
  QelSurDegreeModification* change =
      raise ? QelCreateSurDegreeModification(model.factory.get(), model.newest, changed, degree,
                                             degree)
            : QelCreateSurDegreeModification(model.factory.get(), model.newest, changed, degree,
                                             input.variant >= 4 ? 3 : degree, allowed);
  Remove(change);
  CheckSurface(changed);
  if (!InsideModel(model, input) || (!raise && !IsLength(allowed))) return;
  double reach = 0;
  const double measured = std::max(Farthest(model, *changed, *original, reach),
                                   Farthest(model, *original, *changed, reach));
  const double bound = (raise ? 0.0 : allowed) * (1 + 1e-3) +
                       model.factory->GetResolution() * 1e-3 + Rounding(reach);
  if (measured > bound)
    Finding("a change of surface degrees beyond its deviation", measured, raise ? 0 : allowed);
}

/// The border nearest a parameter moved by a share of its end arc (the value, in percent): outwards
/// the patch grows and holds itself, inwards it is cut and lies on itself. Either way one of the
/// two lies on the other.
void RunSurfaceExtension(Model& model, const Input& input) {
  if (!input.present[0]) return;
  const QelNurbsSurface* original = MakeSurface(model, input.splines[0]);
  QelNurbsSurface* extended = MakeSurface(model, input.splines[0]);
  const QelSurLimits& limits = extended->GetLimits();
  const bool alongU = input.variant % 2;
  const double u = alongU ? limits.GetUHigh() : 0.4 * limits.GetULow() + 0.6 * limits.GetUHigh();
  const double v = alongU ? 0.5 * (limits.GetVLow() + limits.GetVHigh()) : limits.GetVLow();
  const double ratio = 30 * input.value * (input.variant >= 4 ? -1 : 1);
  const std::unique_ptr<QelSurParametricExtend> extension(QelCreateSurParametricExtend(
      model.newest, extended, extended->CreateParam(u, v), ratio, QelSkillBasic));
  CheckSurface(extended);
  if (!InsideModel(model, input)) return;
  double reach = 0;
  const double off = std::min(Farthest(model, *original, *extended, reach),
                              Farthest(model, *extended, *original, reach));
  const double allowed = model.factory->GetResolution() + Rounding(reach) * 100;
  if (off > allowed) Finding("a parametric extension that moved its patch", off, allowed);
}

/// Four waves, one above the other, skinned: the surface passes through each.
void RunSkinning(Model& model, const Input& input) {
  std::vector<const QelNurbsCurve*> curves;
  std::vector<QelFrFCompositeCurve*> chains;
  for (std::size_t k = 0; k < input.splines.size(); ++k) {
    if (!input.present[k]) continue;
    QelNurbsCurve* curve = MakeCurve(model, input.splines[k]);
    curves.push_back(curve);
    model.chains.push_back(QelMakeForwardChain({curve}, model.newest));
    chains.push_back(model.chains.back().Get());
  }
  const int count = static_cast<int>(curves.size());
  QelInterpolCrvToNurbsSur* skinning =
      CreateInterpolCrvToNurbsSur(model.factory.get(), curves.data(), count, nullptr);
  const QelNurbsSurface* surface = skinning->GetResult();
  Remove(skinning);
  if (surface == nullptr) return;
  if (count < 2) Finding("a skinning of fewer than two curves answered");
  CheckSurface(surface);
  if (!InsideModel(model, input)) return;
  double reach = 0;
  const double farthest = FarthestOnChains(model, chains, {surface}, reach);
  const double allowed = model.factory->GetResolution() * (1 + 1e-6) + 1e-10 * reach;
  if (farthest > allowed) Finding("a skinned surface off one of its curves", farthest, allowed);
}

/// The patch extended beyond a side (1 to 4, by the variant) by the length that the value gives,
/// measured along the iso line through a point of the patch,
/// in place or (options 2 and 3) into a new surface: the patch as it was lies on the result,
/// unless its far side follows (odd options), which moves it inwards.
void RunSurfaceExtrapolation(Model& model, const Input& input) {
  if (!input.present[0]) return;
  const QelNurbsSurface* original = MakeSurface(model, input.splines[0]);
  QelNurbsSurface* surface = MakeSurface(model, input.splines[0]);
  const QelSurLimits& limits = surface->GetLimits();
  const int side = 1 + input.variant % 4;
  // Through a point inside the patch, or (variants 4 to 7 and 12 to 15) on the side.
  const bool onSide = (input.variant >> 2) % 2;
  const double u = onSide && side == 1   ? limits.GetULow()
                   : onSide && side == 2 ? limits.GetUHigh()
                                         : std::lerp(limits.GetULow(), limits.GetUHigh(), 0.45);
  const double v = onSide && side == 3   ? limits.GetVLow()
                   : onSide && side == 4 ? limits.GetVHigh()
                                         : std::lerp(limits.GetVLow(), limits.GetVHigh(), 0.55);
  const QelSurParam middle = surface->CreateParam(u, v);
  const std::unique_ptr<QelFrFExtrapolNurbsSur> extension(
      CreateFrFExtrapolNurbsSurCx6(model.factory.get(), model.newest, surface, &middle, side,
                                   5 * input.value * input.place.scale));
  const bool follows = input.option % 2;
  if (follows) extension->SetOppositeSideFollows();
  if (input.option == 2 || input.option == 3) extension->SetNewSurfaceMode();
  extension->Run();
  const QelNurbsSurface* result = extension->GetResult();
  if (result == nullptr) return;
  CheckSurface(result);
  if (follows || !InsideModel(model, input)) return;
  double reach = 0;
  const double off = Farthest(model, *original, *result, reach);
  const double allowed = model.factory->GetResolution() + Rounding(reach) * 100;
  if (off > allowed) Finding("a surface extension that moved its patch", off, allowed);
}

/// The middle of the curve fitted by one polynomial arc within the tolerance, up to degree 9 (or
/// the option's): the deviation told is not below the one measured both ways.
void RunOneArc(Model& model, const Input& input) {
  if (!input.present[0]) return;
  const QelNurbsCurve* curve = MakeCurve(model, input.splines[0]);
  const QelCrvLimits whole = curve->GetLimits();
  const QelCrvLimits limits(QelCrvParam(0.2, whole), QelCrvParam(0.7, whole));
  const int degree = input.option != 0 ? input.option : 9;
  const std::unique_ptr<QelCrvFittingToNupbsArc> fit(QelCreateCrvFittingToNupbsArc(
      model.factory.get(), model.newest, curve, &limits, 3, input.tolerance, degree));
  const QelNurbsCurve* arc = fit->GetNurbsCurve();
  if (arc == nullptr) return;
  const double reported = fit->GetMaxDeviation();
  if (!std::isfinite(reported)) Finding("a fit of one arc of non-finite deviation");
  if (arc->GetKnotVector()->GetNumberOfArcs() != 1) Finding("a fit of one arc of several arcs");
  if (!InsideModel(model, input)) return;
  // Both ways, densely, as a curve to a curve.
  model.chains.push_back(QelMakeForwardChain({const_cast<QelNurbsCurve*>(arc)}, model.newest));
  const DistanceToChain toArc(model, *model.chains.back().Get());
  double measured = 0, reach = 0;
  for (int k = 0; k <= 64; ++k) {
    const QelMathPoint point = curve->EvalPoint(QelCrvParam(k / 64.0, limits));
    reach = std::max(reach, QelMathVector(point).Norm());
    measured = std::max(measured, toArc(point));
  }
  if (reported * (1 + 1e-2) + 1e-9 * input.place.scale + Rounding(reach) < measured)
    Finding("a fit of one arc that reported a deviation below the one measured", reported,
            measured);
}

/// Three waves on knots of their own made compatible on the dominant one's (the variant chooses
/// it), with rows at their starts and ends and, for odd options, at their middles: the results
/// are chains of as many curves on the same knots, and each lies no farther from its input than
/// it tells.
void RunHomogenization(Model& model, const Input& input) {
  std::vector<QelFrFCompositeCurve*> chains = ChainsOf(model, input, 0, input.splines.size() - 1);
  const int n = static_cast<int>(chains.size());
  std::vector<double> shares = {0, 1};
  if (input.option % 2) shares = {0, 0.45, 1};
  std::vector<std::vector<QelFrFCCvParam>> rows(shares.size());
  std::vector<QelFrFCCvParam*> rowPointers;
  for (std::size_t k = 0; k < shares.size(); ++k) {
    for (QelFrFCompositeCurve* chain : chains)
      rows[k].emplace_back(0, QelCrvParam(shares[k], chain->GetCurveLimits(0)));
    rowPointers.push_back(rows[k].data());
  }
  const std::unique_ptr<QelFrFCCVHomogenization> homogenization(QelFrFCreateNetHomogenization(
      model.factory.get(), model.newest, n, chains.data(), 1 + input.variant % 3,
      static_cast<int>(rowPointers.size()), rowPointers.data(), QelSkillAdvanced));
  homogenization->SetDeleteResultCurves();
  if (input.variant >= 4) homogenization->SetKnotInsertion(true);
  homogenization->Run();
  const QelFrFCompositeCurve* first = homogenization->GetCCV(0);
  if (first == nullptr) return;
  for (int i = 0; i < n; ++i) {
    const QelFrFCompositeCurve* result = homogenization->GetCCV(i);
    if (result == nullptr) Finding("a homogenisation that answered some of its results");
    if (result->GetNumberOfCurves() != first->GetNumberOfCurves())
      Finding("a homogenisation whose results have different numbers of curves");
    for (int j = 0; j < result->GetNumberOfCurves(); ++j) {
      const auto* curve = dynamic_cast<const QelNurbsCurve*>(result->GetCurve(j));
      const auto* model0 = dynamic_cast<const QelNurbsCurve*>(first->GetCurve(j));
      if (curve == nullptr || model0 == nullptr) Finding("a homogenisation of curves not NURBS");
      CheckCurve(curve);
      if (!(*curve->GetKnotVector() == *model0->GetKnotVector()))
        Finding("a homogenisation whose results lie on different knots");
    }
    const double reported = homogenization->GetMaxDeviation(i);
    if (!std::isfinite(reported)) Finding("a homogenisation of non-finite deviation");
    if (!InsideModel(model, input)) continue;
    double reach = 0;
    const double measured = FarthestFromChain(model, *result, *chains[i], reach);
    if (reported * (1 + 1e-2) + model.factory->GetResolution() * 1e-3 + Rounding(reach) < measured)
      Finding("a homogenisation that reported a deviation below the one measured", reported,
              measured);
  }
}

/// Parameters of a direction where a surface is read against another: 17 even ones over the
/// limits and five in each of its knot spans, however short.
std::vector<double> ReadingParameters(const QelKnotVector& knots, double low, double high) {
  std::vector<double> parameters;
  for (int k = 0; k <= 16; ++k) parameters.push_back(std::lerp(low, high, k / 16.0));
  for (int k = 1; k < knots.GetNumberOfKnots(); ++k) {
    const double a = std::max(knots.GetKnotValue(k), low);
    const double b = std::min(knots.GetKnotValue(k + 1), high);
    for (int j = 1; a < b && j <= 5; ++j) parameters.push_back(std::lerp(a, b, j / 6.0));
  }
  return parameters;
}

/// A wave and a patch carried from an axis system beside them to another that turns, stretches and
/// shears them (by the value) some ten sizes away: a deformation that answers every geometry
/// carried whole has moved each point of either as the affine map of the two axes does, to
/// rounding, since the image of a NURBS curve or surface on its own knots is exact (the patch is
/// refitted from its points and derivatives, and what its estimated cross derivatives miss is
/// carried by the map). The patch is read at even parameters and in each of its knot spans.
void RunGlobalDeformation(Model& model, const Input& input) {
  if (!input.present[0] || !input.present[1]) return;
  QelNurbsCurve* curve = MakeCurve(model, input.splines[0]);
  QelNurbsSurface* patch = MakeSurface(model, input.splines[1]);
  const QelNurbsCurve* curveBefore = MakeCurve(model, input.splines[0]);
  const QelNurbsSurface* patchBefore = MakeSurface(model, input.splines[1]);
  const QelMathAxis reference(input.place(QelMathPoint(1, 2, -1)), QelMathVector(0.8, 0.6, 0),
                              QelMathVector(-0.6, 0.8, 0), QelMathVector(0, 0, 1));
  const double s = input.value;
  const QelMathAxis target(input.place(QelMathPoint(10, -4, 7)), QelMathVector(0, 1.3, 0.2) * s,
                           QelMathVector(-0.9, 0.1, 0), QelMathVector(0.1, 0, 1.1));
  const auto map = [&](const QelMathPoint& x) {
    const QelMathVector d = x - reference.GetOrigin();
    return target.GetOrigin() + target.GetFirstDirection() * d.Dot(reference.GetFirstDirection()) +
           target.GetSecondDirection() * d.Dot(reference.GetSecondDirection()) +
           target.GetThirdDirection() * d.Dot(reference.GetThirdDirection());
  };
  QelGeometry* geometries[] = {curve, patch};
  const std::unique_ptr<QelGlobalDeformation> deformation(QelCreateGlobalDeformation(
      model.factory.get(), &reference, &target, 2, geometries, QelSkillAdvanced));
  deformation->SetSoftwareConfiguration(model.newest);
  deformation->Run();
  if (deformation->GetResult() != 1 || deformation->GetUndeformedSampleCount() != 0) return;
  if (!std::isfinite(s)) Finding("a deformation onto an axis that is not finite answered");
  CheckCurve(curve);
  CheckSurface(patch);
  if (!InsideModel(model, input)) return;
  double miss = 0, reach = 0;
  const QelCrvLimits limits = curveBefore->GetLimits();
  for (int k = 0; k <= 64; ++k) {
    const QelCrvParam at(k / 64.0, limits);
    const QelMathPoint expected = map(curveBefore->EvalPoint(at));
    reach = std::max(reach, QelMathVector(expected).Norm());
    miss = std::max(miss, curve->EvalPoint(curve->CreateParam(at.GetParam())).DistanceTo(expected));
  }
  const double allowed = 1e-9 * reach * std::max(1.0, std::abs(s));
  if (miss > allowed) Finding("a deformation off the map of its axes", miss, allowed);
  double patchMiss = 0, patchReach = 0;
  const QelSurLimits patchLimits = patchBefore->GetLimits();
  const std::vector<double> us = ReadingParameters(*patchBefore->GetKnotVectorU(),
                                                   patchLimits.GetULow(), patchLimits.GetUHigh());
  const std::vector<double> vs = ReadingParameters(*patchBefore->GetKnotVectorV(),
                                                   patchLimits.GetVLow(), patchLimits.GetVHigh());
  for (const double u : us) {
    for (const double v : vs) {
      const QelMathPoint expected = map(patchBefore->EvalPoint(patchBefore->CreateParam(u, v)));
      patchReach = std::max(patchReach, QelMathVector(expected).Norm());
      patchMiss =
          std::max(patchMiss, patch->EvalPoint(patch->CreateParam(u, v)).DistanceTo(expected));
    }
  }
  const double patchAllowed = 1e-9 * patchReach * std::max(1.0, std::abs(s));
  if (patchMiss > patchAllowed)
    Finding("a deformation whose patch is off the map of its axes", patchMiss, patchAllowed);
}

/// The patch, or (variants 1 and 2) a cylinder or a cone of the platform placed with the model and
/// of the radius the value scales, converted exactly into NURBS: the result holds the input's
/// points at the parameters it maps them to, within the resolution.
void RunSurfaceConversion(Model& model, const Input& input) {
  const QelSurface* surface = nullptr;
  const double radius = 7 * input.value * input.place.scale;
  const QelMathAxis axis(input.place(QelMathPoint(3, -2, 1)), QelMathVector(0.6, 0.8, 0),
                         QelMathVector(-0.8, 0.6, 0), QelMathVector(0, 0, 1));
  const double height = 20 * input.place.scale;
  switch (input.variant % 3) {
    case 1:
      surface = model.factory->CreateCylinder(axis, radius, -height, height, 0.3, 4.1);
      break;
    case 2:
      surface = model.factory->CreateCone(axis, radius, 1.1, 0.2, 5.5, 0, height);
      break;
    default:
      if (input.present[0]) surface = MakeSurface(model, input.splines[0]);
  }
  if (surface == nullptr) return;
  CheckSurface(surface);
  const std::unique_ptr<QelConvertSurToNurbsSur> conversion(
      QelCreateConvertSurToNurbsSur(model.factory.get(), model.newest, surface));
  if (input.option % 2) conversion->SetNonPeriodic();
  if (input.option >= 2) conversion->SetRestrictToLimits(true);
  conversion->Run();
  const QelNurbsSurface* result = conversion->GetNurbsSurface();
  if (result == nullptr) Finding("a surface conversion that ran without a result or an error");
  CheckSurface(result);
  if (!InsideModel(model, input)) return;
  const QelSurLimits& limits = surface->GetLimits();
  double farthest = 0, reach = 0;
  for (int i = 0; i <= 8; ++i) {
    for (int j = 0; j <= 8; ++j) {
      const QelSurParam at =
          surface->CreateParam(std::lerp(limits.GetULow(), limits.GetUHigh(), i / 8.0),
                               std::lerp(limits.GetVLow(), limits.GetVHigh(), j / 8.0));
      const QelMathPoint point = surface->EvalPoint(at);
      const QelSurParam mapped = conversion->GetParamOnNurbs(at);
      reach = std::max(reach, QelMathVector(point).Norm());
      farthest = std::max(
          farthest,
          result->EvalPoint(result->CreateParam(mapped.GetU(), mapped.GetV())).DistanceTo(point));
    }
  }
  const double allowed = model.factory->GetResolution() + Rounding(reach) * 100;
  if (farthest > allowed)
    Finding("a surface conversion off its input at the parameters it maps to", farthest, allowed);
}

void MakeSurfaceEditingSplines(Operator op, Shape& shape, Input& input, bool rational,
                               bool reversed, double gap) {
  const Placement& place = input.place;
  switch (op) {
    case Operator::kSurfaceDegree:
    case Operator::kSurfaceExtension:
    case Operator::kSurfaceExtrapolation:
    case Operator::kSurfaceConversion:
      input.splines = {Patch(shape, place, rational, 0)};
      if (reversed) Reverse(input.splines[0]);
      break;
    case Operator::kSkinning:
      for (int k = 0; k < 4; ++k) {
        input.splines.push_back(Wave(shape, place, rational && k % 2, reversed, k * gap));
        for (QelMathPoint& pole : input.splines.back().poles)
          pole = pole + QelMathVector(0, 0, 0.3 * k * gap) * place.scale;
      }
      break;
    case Operator::kOneArc:
      input.splines = {Wave(shape, place, rational, reversed, 0)};
      break;
    case Operator::kGlobalDeformation:
      input.splines = {Wave(shape, place, rational, reversed, 0), Patch(shape, place, rational, 3)};
      break;
    case Operator::kHomogenization:
      for (int k = 0; k < 3; ++k)
        input.splines.push_back(Wave(shape, place, rational && k == 1, reversed, k * gap));
      break;
    default:
      break;
  }
}

}  // namespace galvorn::factory_fuzz
