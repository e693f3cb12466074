// The families of the factory fuzzer's operators that answer on a support: the projection of
// points onto surfaces, the pieces of a sweep whose guide is a segment or a circle arc, which lie
// on the extrusion or the revolution of their profile, the wall that leaves a curve of a surface
// along its normal, and the edge curve of a space curve and the curve of a surface that it follows.
// Each is run as a caller runs it, and what it answers is judged against the geometry.

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "factory_input.h"
#include "factory_model.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/deformation/surface_projections.h"
#include "galvorn/platform/analysis/border_offset.h"
#include "galvorn/platform/analysis/edge_curve_computation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/geometry/surface_parameter.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/transformation.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/sweep/operator/extruded_sweep_factories.h"

namespace galvorn::factory_fuzz {
namespace {

/// The rounding of a distance between points as far out as `reach`.
double Rounding(double reach) { return 1e-11 * reach; }

/// Whether the parameter lies inside the surface's limits by more than a hundredth of them.
bool Inside(const QelSurface& surface, const QelSurParam& param) {
  const QelSurLimits& limits = surface.GetLimits();
  const double du = 0.01 * (limits.GetUHigh() - limits.GetULow());
  const double dv = 0.01 * (limits.GetVHigh() - limits.GetVLow());
  return param.GetU() > limits.GetULow() + du && param.GetU() < limits.GetUHigh() - du &&
         param.GetV() > limits.GetVLow() + dv && param.GetV() < limits.GetVHigh() - dv;
}

/// The image of the profile under the family's transformation: turned by a fifth of the value
/// about a line through the model, and moved by it.
QelMathTransformation TransformationOf(const Input& input) {
  const QelMathLine line(input.place(QelMathPoint(3, -2, 1)), QelMathVector(0.3, 0.4, 0.8));
  const QelMathTransformation turn(0.2 * input.value, line);
  const QelMathTransformation move(QelMathVector(1, -2, 0.5) * (input.value * input.place.scale));
  return move * turn;
}

/// The cubic B-spline basis of a clamped vector on distinct knots, at x: one value a pole.
std::vector<double> CubicBasisAt(const std::vector<double>& distinct, double x) {
  std::vector<double> knots(3, distinct.front());
  knots.insert(knots.end(), distinct.begin(), distinct.end());
  knots.insert(knots.end(), 3, distinct.back());
  const std::size_t poles = knots.size() - 4;
  // Cox and de Boor from degree 0: the span that holds x, the last one for the end.
  std::vector<double> basis(knots.size() - 1, 0.0);
  for (std::size_t i = 0; i + 1 < knots.size(); ++i)
    if (knots[i] < knots[i + 1] && x >= knots[i] && (x < knots[i + 1] || i + 5 == knots.size()))
      basis[i] = 1;
  for (std::size_t degree = 1; degree <= 3; ++degree) {
    for (std::size_t i = 0; i + degree + 1 < knots.size(); ++i) {
      const double left = knots[i + degree] - knots[i];
      const double right = knots[i + degree + 1] - knots[i + 1];
      basis[i] = (left > 0 ? (x - knots[i]) / left * basis[i] : 0) +
                 (right > 0 ? (knots[i + degree + 1] - x) / right * basis[i + 1] : 0);
    }
  }
  basis.resize(poles);
  return basis;
}

/// The iso-curve of a spline patch at v, exactly: its poles are the homogeneous combinations of
/// the u rows by the basis in v.
Spline IsoCurveOf(const Spline& patch, double v) {
  const std::vector<double> basis = CubicBasisAt(patch.knotsV, v);
  const std::size_t columns = basis.size();
  Spline curve;
  curve.knotsU = patch.knotsU;
  for (int i = 0; i < patch.rows; ++i) {
    QelMathVector sum;
    double weight = 0;
    for (std::size_t j = 0; j < columns; ++j) {
      const double w = basis[j] * (patch.weights.empty() ? 1.0 : patch.weights[i * columns + j]);
      sum = sum + QelMathVector(patch.poles[i * columns + j]) * w;
      weight += w;
    }
    curve.poles.push_back(QelMathPoint(sum * (1 / weight)));
    if (!patch.weights.empty()) curve.weights.push_back(weight);
  }
  return curve;
}

/// The v of the edge curve family's iso-curve: the patch's border v = 0, an inner v at two
/// fifths of the range, or the border v = 1, by the variant.
double IsoParameterOf(const Spline& patch, int variant) {
  const double shares[] = {0, 0.4, 1};
  return std::lerp(patch.knotsV.front(), patch.knotsV.back(), shares[variant % 3]);
}

/// Deletes pieces and their array.
void DeletePieces(QelExtrudedSweepSurface** pieces, int count) {
  for (int i = 0; i < count; ++i) delete pieces[i];
  delete[] pieces;
}

}  // namespace

/// Points above a patch, or (variant 1) the same patch through the plain surface's creator, or
/// (variant 2) it and its neighbour, projected orthogonally, along a direction (option 1), inside
/// only (option 2) or very close to the last foot (option 3). A projection that finds a foot
/// answers a point of its support at the parameter it tells, with the support's derivatives there;
/// orthogonally, the point stands on the normal of an inner foot; along a direction, on the line
/// through the point.
void RunProjection(Model& model, const Input& input) {
  std::vector<const QelSurface*> surfaces;
  for (std::size_t k = 0; k < input.splines.size(); ++k)
    if (input.present[k] && (input.variant % 3 == 2 || k == 0))
      surfaces.push_back(MakeSurface(model, input.splines[k]));
  std::unique_ptr<QelTkvSurProjections> projector;
  if (input.variant % 3 == 2) {
    std::vector<QelSurface*> list;
    for (const QelSurface* surface : surfaces) list.push_back(const_cast<QelSurface*>(surface));
    projector.reset(CreateQelTkvSurProjections(model.factory.get(), model.newest, list.data(),
                                               static_cast<int>(list.size()), nullptr, 0));
    projector->SetStopAtFirstSolution(input.option / 4 % 2);
  } else {
    const QelSurface* surface = surfaces.empty() ? nullptr : surfaces[0];
    projector.reset(
        input.variant % 3 == 1
            ? CreateQelTkvSurProjections(model.factory.get(), model.newest, surface)
            : CreateQelTkvSurProjections(model.factory.get(), model.newest,
                                         dynamic_cast<const QelNurbsSurface*>(surface)));
  }
  if (surfaces.empty()) return;
  const int mode = std::abs(input.option) % 4;
  projector->SetInsideOnly(mode == 2);
  const QelSurface& first = *surfaces[0];
  const QelSurLimits& limits = first.GetLimits();
  const QelMathVector tilt(0.2, -0.1, 0);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      // Beyond the limits on the outer ring in the inside-only mode.
      const double spread = mode == 2 ? 1.3 : 0.8;
      const double s = 0.5 + spread * (i - 1) / 2, t = 0.5 + spread * (j - 1) / 2;
      const QelSurParam at = first.CreateParam(std::lerp(limits.GetULow(), limits.GetUHigh(), s),
                                               std::lerp(limits.GetVLow(), limits.GetVHigh(), t));
      QelMathVector normal;
      if (!first.EvalNormal(at, normal)) continue;
      const double height = 0.3 * input.value * input.place.scale * ((i + j) % 2 ? 1 : -1);
      const QelMathVector direction = mode == 1 ? (normal + tilt).Normalized() : normal;
      const QelMathPoint point = first.EvalPoint(at) + direction * height;
      if (mode == 1) {
        projector->SetPointAndDirection(&point, &direction);
      } else {
        projector->SetPoint(&point);
      }
      if (!Finite(point)) Finding("a projector took a point that is not finite");
      if (mode == 3 && i + j > 0) projector->SetVeryClose(1);
      const int found = projector->Run();
      if (found != projector->GetResult()) Finding("a projector whose status disagrees with it");
      if (found != 1) continue;
      QelSurParam param;
      QelMathPoint foot;
      QelMathVector su, sv;
      projector->GetSurParam(param);
      projector->GetPoint(&foot);
      projector->GetFirstDerivatives(&su, &sv);
      if (!Finite(foot) || !std::isfinite(param.GetU()) || !std::isfinite(param.GetV()))
        Finding("a projector that answered a foot that is not finite");
      if (mode == 3 || !InsideModel(model, input)) continue;
      // Patches that share a border, or a corner, may both hold the foot at its parameter: the
      // support is one of them whose derivatives there are the ones answered.
      const double reach = QelMathVector(point).Norm() + std::abs(height);
      const double allowed = model.factory->GetResolution() * 1e-3 + Rounding(reach);
      const QelSurface* support = nullptr;
      QelMathVector du, dv;
      bool onSome = false;
      for (const QelSurface* surface : surfaces) {
        const QelSurLimits& range = surface->GetLimits();
        if (param.GetU() < range.GetULow() || param.GetU() > range.GetUHigh() ||
            param.GetV() < range.GetVLow() || param.GetV() > range.GetVHigh())
          continue;
        const QelSurParam there = surface->CreateParam(param.GetU(), param.GetV());
        if (!(surface->EvalPoint(there).DistanceTo(foot) <= allowed)) continue;
        onSome = true;
        surface->EvalFirstDeriv(there, du, dv);
        if ((du - su).Norm() <= 1e-9 * (1 + du.Norm()) &&
            (dv - sv).Norm() <= 1e-9 * (1 + dv.Norm())) {
          support = surface;
          break;
        }
      }
      if (!onSome) Finding("a projector whose foot is no support's point at its parameter");
      if (support == nullptr)
        Finding("a projector whose derivatives are not its support's at its foot");
      const QelSurParam on = support->CreateParam(param.GetU(), param.GetV());
      const QelMathVector away = point - foot;
      const double slack = model.factory->GetResolution() + Rounding(reach);
      if (mode == 1) {
        const double aside = away.Cross(direction).Norm();
        if (aside > slack)
          Finding("a projector along a direction whose foot is aside", aside, slack);
      } else if (Inside(*support, on)) {
        const double along =
            std::max(std::abs(away.Dot(du.Normalized())), std::abs(away.Dot(dv.Normalized())));
        if (along > slack)
          Finding("a projector whose inner foot is not orthogonal to its point", along, slack);
      }
    }
  }
}

/// A profile of a wave and an arch from its end, moved by the transformation, swept along the
/// segment of the guide (even variants) or its circle arc (odd ones), or made by the general
/// creator (option 2), or along the segment by the circle's creator (option 3), which takes the
/// default axis. Each piece lies on the support it makes: the extrusion of its profile along the
/// segment, each point moved by the guide's point less its start; the revolution about the arc's
/// axis, each point kept at its distance from the axis and its height along it.
void RunExtrudedPiece(Model& model, const Input& input) {
  QelGeoFactory* factory = model.factory.get();
  std::vector<QelCurve*> profileCurves;
  for (std::size_t k = 0; k < input.splines.size(); ++k)
    if (input.present[k]) profileCurves.push_back(MakeCurve(model, input.splines[k]));
  if (profileCurves.empty()) return;
  model.chains.push_back(QelMakeForwardChain(profileCurves, model.newest));
  QelFrFCompositeCurve* profile = model.chains.back().Get();
  const QelMathAxis axis(input.place(QelMathPoint(-10, 40, 5)), QelMathVector(1, 0, 0),
                         QelMathVector(0, 0.6, 0.8), QelMathVector(0, -0.8, 0.6));
  const double radius = 30 * input.place.scale;
  QelCurve* arc = factory->CreateCircle(
      radius, QelMathPlane(axis.GetOrigin(), axis.GetFirstDirection(), axis.GetSecondDirection()),
      0.4, 0.4 + 1.7 * (1 + input.variant % 4) / 4);
  const QelMathPoint arcEnd = arc->EvalPoint(arc->GetLimits().GetHigh());
  QelCurve* segment =
      factory->CreateLine(arcEnd, arcEnd + QelMathVector(12, 25, -6) * input.place.scale);
  model.chains.push_back(QelMakeForwardChain({arc, segment}, model.newest));
  QelFrFCompositeCurve* guide = model.chains.back().Get();
  QelMathTransformation transformation = TransformationOf(input);
  const int count = profile->GetNumberOfCurves();
  if (input.option == 2) {
    QelExtrudedSweepSurface** pieces =
        CreateExtrudedSweepSurface(factory, model.newest, profile, guide, 1, nullptr, 0);
    for (int i = 0; i < count; ++i)
      if (pieces[i]->GetProfileCurveIndex() != i || pieces[i]->GetGuideCurveIndex() != 1 ||
          pieces[i]->GetProfile() != profile || pieces[i]->GetGuide() != guide)
        Finding("a general piece that holds another curve than its own");
    return DeletePieces(pieces, count);
  }
  const bool byCircle = input.variant % 2 != 0 || input.option == 3;
  const int guideIndex = input.option == 3 ? 1 : input.variant % 2 != 0 ? 0 : 1;
  QelMathAxis found;
  QelExtrudedSweepSurface** pieces =
      byCircle ? CreateExtrudedSweepSurfaceByCircle(factory, model.newest, profile, guide,
                                                    guideIndex, 0, &transformation, found)
               : CreateExtrudedSweepSurfaceByLine(factory, model.newest, profile, guide, guideIndex,
                                                  0, &transformation);
  if (pieces == nullptr) Finding("pieces of a valid profile and guide that were not made");
  struct Owned {
    QelExtrudedSweepSurface** pieces;
    int count;
    ~Owned() { DeletePieces(pieces, count); }
  } owned{pieces, count};
  if (!std::isfinite(input.value)) Finding("pieces of a transformation not finite were made");
  const QelCurve* guideCurve = guide->GetCurve(guideIndex);
  const QelCrvLimits guideLimits = guideCurve->GetLimits();
  const QelMathPoint guideStart = guideCurve->EvalPoint(guideLimits.GetLow());
  for (int k = 0; k < count; ++k) {
    QelExtrudedSweepSurface* piece = pieces[k];
    piece->GetResult();
    QelSurface* support = piece->GetSupportSurface();
    if (support == nullptr) continue;
    CheckSurface(support);
    if (!InsideModel(model, input) || !(std::abs(input.value) <= 1e3)) continue;
    const QelFrFCompositeCurve& moved = *piece->GetProfile();
    const QelCrvLimits profileLimits = moved.GetCurveLimits(0);
    // The piece's profile is the image of the input's curve, at the same parameters.
    if (piece->GetProfileReparametrization() == nullptr) {
      for (int i = 0; i <= 8; ++i) {
        const QelCrvParam p(i / 8.0, profile->GetCurveLimits(k));
        const QelMathPoint expected = transformation * profile->GetCurve(k)->EvalPoint(p);
        const QelMathPoint image =
            moved.GetCurve(0)->EvalPoint(moved.GetCurve(0)->CreateParam(p.GetParam()));
        const double allowed =
            model.factory->GetResolution() * 1e-3 + Rounding(QelMathVector(expected).Norm()) * 10;
        if (image.DistanceTo(expected) > allowed)
          Finding("a piece whose profile is not the image of its curve", image.DistanceTo(expected),
                  allowed);
      }
    }
    const bool circleAxis = byCircle && guideIndex == 0;
    if (byCircle && !circleAxis) continue;  // the default axis: only the surface's soundness
    std::vector<QelCrvParam> ps, gs;
    for (int i = 0; i <= 6; ++i)
      for (int j = 0; j <= 6; ++j) {
        ps.emplace_back(i / 6.0, profileLimits);
        gs.emplace_back(j / 6.0, guideLimits);
      }
    std::vector<QelSurParam> out(ps.size());
    piece->GetEquivalentPoints(static_cast<int>(ps.size()), ps.data(), gs.data(), out.data());
    for (std::size_t n = 0; n < ps.size(); ++n) {
      const QelMathPoint onProfile = moved.GetCurve(0)->EvalPoint(ps[n]);
      const QelMathPoint onSupport = support->EvalPoint(out[n]);
      const double reach =
          std::max(QelMathVector(onProfile).Norm(), QelMathVector(onSupport).Norm());
      const double allowed = model.factory->GetResolution() * 1e-3 + Rounding(reach) * 10;
      double miss = 0;
      if (circleAxis) {
        const QelMathVector normal = axis.GetThirdDirection();
        const auto fromAxis = [&](const QelMathPoint& x) {
          return (x - axis.GetOrigin()).Cross(normal).Norm();
        };
        const auto height = [&](const QelMathPoint& x) {
          return (x - axis.GetOrigin()).Dot(normal);
        };
        miss = std::max(std::abs(fromAxis(onSupport) - fromAxis(onProfile)),
                        std::abs(height(onSupport) - height(onProfile)));
      } else {
        miss = onSupport.DistanceTo(onProfile + (guideCurve->EvalPoint(gs[n]) - guideStart));
      }
      if (miss > allowed)
        Finding("a piece off the support of its profile and guide", miss, allowed);
    }
  }
}

/// The wall along a p-line across a patch, between heights that rise from 0 or from either side
/// of it, over the p-line's limits or (odd options) a part of them. It is C(t) - v N(t) within a
/// hundredth of the resolution, on the contact parameter the operator tells; heights that do not
/// rise are refused.
void RunPocketWall(Model& model, const Input& input) {
  if (!input.present[0]) return;
  const QelSurface* patch = MakeSurface(model, input.splines[0]);
  Shape layout(static_cast<std::uint8_t>(input.shapeByte ^ 0xa5));
  const QelSurLimits& box = patch->GetLimits();
  // Drawn u before v, one at a time: the order of a call's arguments is the compiler's choice.
  const double startU = layout.Real(0.1, 0.4), startV = layout.Real(0.1, 0.4);
  const double endU = layout.Real(0.6, 0.9), endV = layout.Real(0.6, 0.9);
  const QelSurParam start(startU, startV, box);
  const QelSurParam end(endU, endV, box);
  const QelPCurve* curve = model.factory->CreatePLine(start, end, patch);
  const QelCrvLimits whole = curve->GetLimits();
  const QelCrvLimits limits =
      input.option % 2 ? QelCrvLimits(QelCrvParam(0.2, whole), QelCrvParam(0.9, whole)) : whole;
  const double top = input.value * input.place.scale;
  const int from = std::abs(input.option) % 3;
  const double bottom = from == 0 ? 0.0 : from == 1 ? -0.25 * top : 0.25 * top;
  const std::unique_ptr<QelBorderForPocketOffset> border(QelCreateBorderForPocketOffset(
      model.factory.get(), model.newest, curve, limits, bottom, top));
  if (!(top > bottom)) Finding("a wall between heights that do not rise was made");
  const QelSurface* wall = border->GetSurface();
  if (wall == nullptr) Finding("a wall that was made without a surface");
  // A wall lower than the resolution is taken, and its rims are one: only taller ones are read.
  const double resolution = model.factory->GetResolution();
  if (!(top - bottom >= resolution)) return;
  CheckSurface(wall);
  if (!input.curvesKept || !InsideModel(model, input) || !(top <= 1e3 * input.place.scale)) return;
  for (int k = 0; k <= 8; ++k) {
    const QelCrvParam t(k / 8.0, limits);
    QelUVDerivatives uv;
    curve->EvalUVDerivatives(t, 0, uv);
    QelMathVector normal;
    if (!patch->EvalNormal(patch->CreateParam(uv[0].GetX(), uv[0].GetY()), normal)) continue;
    const QelSurParam contact = border->GetSurParam(t);
    const QelMathPoint foot = curve->EvalPoint(t);
    for (const double height : {bottom, 0.5 * (bottom + top), top}) {
      const QelMathPoint expected = foot - normal * height;
      const QelMathPoint onWall = wall->EvalPoint(wall->CreateParam(contact.GetU(), height));
      const double allowed = resolution / 100 + Rounding(QelMathVector(expected).Norm()) * 100;
      if (!(onWall.DistanceTo(expected) <= allowed))
        Finding("a wall off the normals of its curve", onWall.DistanceTo(expected), allowed);
    }
  }
}

namespace {

/// The curves of an edge curve family, with the stretch they share in the parameter of each.
struct EdgePair {
  const QelCurve* first;
  const QelCurve* second;
  QelCrvLimits firstLimits, secondLimits;
};

/// The merge of one pair, run as a caller runs it: null when the computation finds no common
/// stretch. A tolerance that the computation took must be finite, not negative and within the
/// model's infinite length.
QelEdgeCurve* MergePair(const Model& model, const EdgePair& pair, double tolerance,
                        bool setsTolerance) {
  const std::unique_ptr<QelEdgeCurveComputation> computation(
      QelCreateEdgeCurveComputation(model.factory.get(), model.newest, pair.first, pair.second));
  computation->SetLimits(pair.firstLimits, pair.secondLimits);
  if (setsTolerance) {
    computation->SetTolerance(tolerance);
    if (!(tolerance >= 0) || !(tolerance <= model.factory->GetInfiniteLength()))
      Finding("an edge curve computation took a tolerance beyond its bounds");
  }
  computation->Run();
  return computation->GetEdgeCurve();
}

/// What the edge curve of a pair claims: it holds the two curves, runs within the first's limits
/// and, at 33 parameters, each point of the first and the point of the second that the map gives
/// lie within the tolerance, and within a tenth of the resolution more where the map interpolates.
void CheckEdgeCurve(const Model& model, const EdgePair& pair, const QelEdgeCurve& merged,
                    double tolerance) {
  QelEdgeCurveIterator leaves(&merged);
  const QelCurve* onFirst = leaves.Next();
  const QelCurve* onSecond = leaves.Next();
  if (onFirst != pair.first || onSecond != pair.second || leaves.Next() != nullptr)
    Finding("an edge curve that holds other curves than its two");
  const QelCrvLimits limits = merged.GetLimits();
  const double low = limits.GetLowValue(), high = limits.GetHighValue();
  const double noise = model.factory->GetTolerance()->GetNoiseLength();
  if (!std::isfinite(low) || !std::isfinite(high) || !(low < high) ||
      low < pair.firstLimits.GetLowValue() - noise ||
      high > pair.firstLimits.GetHighValue() + noise)
    Finding("an edge curve beyond the limits of its first curve");
  CheckCurve(&merged);
  for (int k = 0; k <= 32; ++k) {
    const QelCrvParam t(k / 32.0, limits);
    const QelMathPoint point = pair.first->EvalPoint(t);
    const QelMathPoint image = pair.second->EvalPoint(merged.ConvertParam(t, &merged, pair.second));
    const double allowed =
        tolerance + model.factory->GetResolution() / 10 + 1e-11 * QelMathVector(point).Norm();
    if (!(image.DistanceTo(point) <= allowed))
      Finding("an edge curve whose curves part by more than the tolerance", image.DistanceTo(point),
              allowed);
  }
}

/// How far an end of an edge curve is from a pair of feet: the offset along the second curve
/// between its point there and the first's, which is nothing at the foot of the first's point, and
/// nothing either where the second curve ends before that foot (it is the nearest point of its
/// limits).
double FootDefect(const EdgePair& pair, const QelEdgeCurve& merged, const QelCrvParam& end) {
  const QelCrvParam on = merged.ConvertParam(end, &merged, pair.second);
  QelMathVector tangent = pair.second->EvalFirstDeriv(on);
  tangent.Normalize();
  const double along = (pair.first->EvalPoint(end) - pair.second->EvalPoint(on)).Dot(tangent);
  const double low = pair.secondLimits.GetLowValue(), high = pair.secondLimits.GetHighValue();
  const double noise = 1e-12 * (high - low);
  if ((on.GetParam() <= low + noise && along < 0) || (on.GetParam() >= high - noise && along > 0))
    return 0;
  return std::abs(along);
}

}  // namespace

/// A space curve that runs along an iso-curve of a patch (its border v = 0, an inner one, or its
/// border v = 1), moved by the value in resolutions, and the p-curve of that iso-curve, a cubic in
/// (u, v) of another parameter, merged into an edge curve: the space curve first, or the p-curve
/// (odd options); the p-curve over the whole iso-curve or an inner part of it (options 2, 3, 6,
/// 7); and from option 4 the first curve cut in two at an inner parameter, each part merged
/// alone. Odd variants below 8 keep the default tolerance of ten resolutions. A tolerance that is
/// taken lies within its bounds, and an edge curve keeps its curves within the tolerance; where the
/// input is the family's, unspoiled in a factory of its model's scale, the curves are found
/// to share their common stretch, each end of an edge curve is a pair of feet, and the two parts'
/// edge curves meet on the second curve.
void RunEdgeCurve(Model& model, const Input& input) {
  if (!input.present[0] || !input.present[1]) return;
  const QelSurface* patch = MakeSurface(model, input.splines[0]);
  Spline moved = input.splines[1];
  const QelMathVector aside =
      QelMathVector(0.48, -0.6, 0.64) * (input.value * 1e-3 * input.place.scale);
  for (QelMathPoint& pole : moved.poles) pole = pole + aside;
  const QelCurve* space = MakeCurve(model, moved);
  // The p-curve: u(s) a cubic of s in [0, length] that bends its speed, at the iso-curve's v.
  Shape layout(static_cast<std::uint8_t>(input.shapeByte ^ 0x5a));
  const QelSurLimits& box = patch->GetLimits();
  const int option = std::abs(input.option);
  const bool inner = option % 4 >= 2;
  const double u0 = std::lerp(box.GetULow(), box.GetUHigh(), inner ? layout.Real(0.1, 0.3) : 0.0);
  const double u1 = std::lerp(box.GetULow(), box.GetUHigh(), inner ? layout.Real(0.7, 0.9) : 1.0);
  const double bend = layout.Real(-0.25, 0.25), length = layout.Real(0.5, 3);
  const double v = IsoParameterOf(input.splines[0], input.variant);
  const double uv[] = {
      u0, v, u0 + (u1 - u0) * (1 + bend) / 3, v, u0 + (u1 - u0) * (2 + bend) / 3, v, u1, v};
  const QelPCurve* onPatch = model.factory->CreatePNurbs(QelKnotVector::CreateOneArc(3, 0, length),
                                                         false, uv, nullptr, patch);
  CheckCurve(onPatch);

  const bool setsTolerance = input.variant % 2 == 0 || input.variant >= 8;
  const double tolerance = setsTolerance ? input.tolerance : 10 * model.factory->GetResolution();
  const bool pcurveFirst = option % 2 == 1;
  const QelCurve* first = pcurveFirst ? onPatch : space;
  const QelCurve* second = pcurveFirst ? space : onPatch;
  std::vector<EdgePair> pairs;
  const QelCrvLimits whole = first->GetLimits();
  const double cut = layout.Real(0.3, 0.7);
  if (option >= 4) {
    pairs.push_back(
        {first, second, {whole.GetLow(), QelCrvParam(cut, whole)}, second->GetLimits()});
    pairs.push_back(
        {first, second, {QelCrvParam(cut, whole), whole.GetHigh()}, second->GetLimits()});
  } else {
    pairs.push_back({first, second, whole, second->GetLimits()});
  }
  // The family's input: its curves coincide within the offset, far below the tolerance, in a
  // factory of the scale of its model (at another the curves may be shorter than the resolution,
  // or the resolution near the rounding of their points).
  const double resolution = model.factory->GetResolution();
  const bool family = input.curvesKept && InsideModel(model, input) &&
                      input.factoryScale == input.place.scale &&
                      std::abs(input.value) * 1e-3 * input.place.scale <= resolution &&
                      tolerance >= 2 * resolution && tolerance <= 1e3 * resolution;
  std::vector<const QelEdgeCurve*> merged;
  for (const EdgePair& pair : pairs) {
    merged.emplace_back(MergePair(model, pair, tolerance, setsTolerance));
    if (!merged.back()) {
      if (family) Finding("an edge curve computation that found no common stretch of a family");
      continue;
    }
    CheckEdgeCurve(model, pair, *merged.back(), tolerance);
    if (!family) continue;
    const QelCrvLimits limits = merged.back()->GetLimits();
    for (const QelCrvParam& end : {limits.GetLow(), limits.GetHigh()}) {
      const double reach = QelMathVector(pair.first->EvalPoint(end)).Norm();
      const double allowed = 1e-3 * resolution + 1e-11 * reach;
      const double defect = FootDefect(pair, *merged.back(), end);
      if (!(defect <= allowed))
        Finding("an edge curve whose end is no pair of feet", defect, allowed);
    }
  }
  if (!family || merged.size() != 2 || !merged[0] || !merged[1]) return;
  const QelCrvParam ends[] = {
      merged[0]->ConvertParam(merged[0]->GetLimits().GetHigh(), merged[0], second),
      merged[1]->ConvertParam(merged[1]->GetLimits().GetLow(), merged[1], second)};
  const QelMathPoint meeting = second->EvalPoint(ends[0]);
  const double apart = meeting.DistanceTo(second->EvalPoint(ends[1]));
  const double allowed = 1e-3 * resolution + 1e-11 * QelMathVector(meeting).Norm();
  if (!(apart <= allowed))
    Finding("the edge curves of two neighbouring parts that do not meet on their second curve",
            apart, allowed);
}

void MakeSupportSplines(Operator op, Shape& shape, Input& input) {
  const Placement& place = input.place;
  switch (op) {
    case Operator::kProjection:
      input.splines = {Patch(shape, place, input.rational, 0), Patch(shape, place, false, 40)};
      if (input.reversed) Reverse(input.splines[0]);
      input.value = shape.Real(0.3, 1.5);
      input.option = static_cast<int>(shape.Real(0, 8));
      break;
    case Operator::kExtrudedPiece: {
      input.splines = {Wave(shape, place, input.rational, input.reversed, 0)};
      const QelMathPoint end = Unplaced(place, input.splines[0].poles.back());
      input.splines.push_back(
          Arch(shape, place, false, end, end + QelMathVector(0, 6, 3), QelMathVector(2, 0, 1)));
      input.value = shape.Real(0.2, 1.5);
      input.option = static_cast<int>(shape.Real(0, 4));
      break;
    }
    case Operator::kPocketWall:
      input.splines = {Patch(shape, place, input.rational, 0)};
      if (input.reversed) Reverse(input.splines[0]);
      input.value = shape.Real(2, 20);
      input.option = static_cast<int>(shape.Real(0, 6));
      break;
    case Operator::kEdgeCurve: {
      input.splines = {Patch(shape, place, input.rational, 0)};
      if (input.reversed) Reverse(input.splines[0]);
      input.splines.push_back(
          IsoCurveOf(input.splines[0], IsoParameterOf(input.splines[0], input.variant)));
      input.tolerance = shape.Real(2, 30) * 1e-3 * place.scale;
      input.value = shape.Real(0, 1);
      input.option = static_cast<int>(shape.Real(0, 8));
      break;
    }
    default:
      break;
  }
}

}  // namespace galvorn::factory_fuzz
