// What real models hand the public factories: degenerate, repeated, broken and non-finite input,
// refused tolerances and models far from unit size. Every call must end in bounded time with a
// finite result, a `QelError` or the failure answer that its header documents. This program uses
// the installed headers only, as a caller does.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "galvorn/comb/extruded_comb.h"
#include "galvorn/curve/approximation/segmentation.h"
#include "galvorn/curve/approximation/smooth_curve.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/mapping.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/curve/composite/quality_analysis.h"
#include "galvorn/curve/construction/helix.h"
#include "galvorn/curve/construction/parallel_curve.h"
#include "galvorn/curve/conversion/converter.h"
#include "galvorn/curve/conversion/curve_fitting.h"
#include "galvorn/curve/conversion/involute.h"
#include "galvorn/curve/conversion/point_interpolation.h"
#include "galvorn/curve/editing/blend.h"
#include "galvorn/curve/editing/break.h"
#include "galvorn/curve/editing/concatenation.h"
#include "galvorn/curve/editing/degree_modification.h"
#include "galvorn/curve/editing/extrapolation.h"
#include "galvorn/curve/editing/interprox.h"
#include "galvorn/curve/editing/match_end.h"
#include "galvorn/curve/fitting/point_smoothing.h"
#include "galvorn/curve/fitting/spine_fit.h"
#include "galvorn/curve/query/distance_chain_chain.h"
#include "galvorn/curve/query/intersection_chain_chain.h"
#include "galvorn/curve/scan/smoothing_operator.h"
#include "galvorn/deformation/global_deformation.h"
#include "galvorn/deformation/surface_projections.h"
#include "galvorn/extrusion/extruded.h"
#include "galvorn/extrusion/extruder_factories.h"
#include "galvorn/platform/analysis/border_offset.h"
#include "galvorn/platform/analysis/direction_projection.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/analysis/edge_curve_computation.h"
#include "galvorn/platform/analysis/intersection.h"
#include "galvorn/platform/analysis/nurbs_quality.h"
#include "galvorn/platform/analysis/surface_approximation.h"
#include "galvorn/platform/base/diagnosis.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pconic.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/geometry/spline_law.h"
#include "galvorn/platform/geometry/sweep_surface.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/math/transformation.h"
#include "galvorn/platform/math/transformation_2d.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/numerics/function/fraction.h"
#include "galvorn/platform/numerics/function/piecewise.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "galvorn/platform/numerics/matrix/band_matrix.h"
#include "galvorn/platform/numerics/matrix/band_symmetric_matrix.h"
#include "galvorn/platform/numerics/matrix/dense_matrix.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/spline/rational_reparametrisation.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/platform/stream/progress_bar.h"
#include "galvorn/platform/topology/builders.h"
#include "galvorn/surface/blend/analytic_blend_surface.h"
#include "galvorn/surface/blend/analytic_extrapolation.h"
#include "galvorn/surface/blend/analytic_match_surface.h"
#include "galvorn/surface/blend/geometric_blend_factories.h"
#include "galvorn/surface/blend/geometric_blend_surface.h"
#include "galvorn/surface/blend/geometric_match_surface.h"
#include "galvorn/surface/blend/nurbs_surface_extrapolation.h"
#include "galvorn/surface/blend/wire_continuity_checker.h"
#include "galvorn/surface/development/ruled_development.h"
#include "galvorn/surface/development/surface_flattener.h"
#include "galvorn/surface/editing/bipar_match.h"
#include "galvorn/surface/editing/degree_modification.h"
#include "galvorn/surface/editing/interprox.h"
#include "galvorn/surface/editing/offset_surface.h"
#include "galvorn/surface/editing/parametric_extension.h"
#include "galvorn/surface/editing/surface_break.h"
#include "galvorn/surface/editing/surface_conversion.h"
#include "galvorn/surface/editing/surface_fairing.h"
#include "galvorn/surface/editing/surface_fitting.h"
#include "galvorn/surface/editing/vertex_operators.h"
#include "galvorn/surface/fill/comb_extraction.h"
#include "galvorn/surface/fill/extract_tool.h"
#include "galvorn/surface/fill/fill_surface.h"
#include "galvorn/surface/fill/multiform_utilities.h"
#include "galvorn/surface/fill/surface_clamping.h"
#include "galvorn/surface/fillet/fillet_style_operator.h"
#include "galvorn/surface/net/coupling_points.h"
#include "galvorn/surface/net/homogenization.h"
#include "galvorn/surface/net/multi_smoothing.h"
#include "galvorn/surface/net/net_adaptation.h"
#include "galvorn/surface/net/net_extrapolation.h"
#include "galvorn/surface/net/net_fill.h"
#include "galvorn/surface/net/net_frame.h"
#include "galvorn/surface/net/net_mesh.h"
#include "galvorn/surface/net/net_trim.h"
#include "galvorn/surface/net/orientation_comparison.h"
#include "galvorn/sweep/check/border_transition_checker.h"
#include "galvorn/sweep/coupling/optimization.h"
#include "galvorn/sweep/input/explicit_profile.h"
#include "galvorn/sweep/input/sweep_ordering.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "galvorn/sweep/operator/bi_rail_sweep.h"
#include "galvorn/sweep/operator/canonic_profile_sweep.h"
#include "galvorn/sweep/operator/canonic_recognition.h"
#include "galvorn/sweep/operator/curve_curve_sweep.h"
#include "galvorn/sweep/operator/curve_unspecified_sweep.h"
#include "galvorn/sweep/operator/extruded_sweep_factories.h"
#include "galvorn/sweep/operator/extruded_sweep_surface.h"
#include "galvorn/sweep/operator/generalized_sweep.h"
#include "galvorn/sweep/operator/sweep_factories.h"
#include "galvorn/sweep/shape/break_info.h"
#include "support/curve_checks.h"
#include "support/evaluation_rounding.h"
#include "support/fillets.h"
#include "support/refusals.h"
#include "support/sanitiser_allowance.h"
#include "support/wall_reference.h"
#include "sweep/interfaces/recording_call_backs.h"

namespace galvorn {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

/// What a case may end in. A refusal is a `QelError` or a documented failure answer.
enum class Expect { kAny, kFinite, kRefused };
/// What it did end in.
enum class Ending { kFinite, kRefused, kNotFinite };

/// A model: its factory, of a scale that fits the model's size, and the newest behaviour.
struct Model {
  Model(double scale, double modelSize)
      : factory(VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(scale))),
        size(modelSize) {}
  QelGeoFactoryPtr factory;
  QelSoftwareConfiguration* newest = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  double size;  ///< the model is some 100 times this
};

bool Finite(const QelMathPoint& point) {
  return std::isfinite(point.GetX()) && std::isfinite(point.GetY()) && std::isfinite(point.GetZ());
}

/// Sampled at 41 parameters, with its first derivative.
Ending Check(const QelCurve* curve) {
  if (curve == nullptr) return Ending::kRefused;
  const QelCrvLimits limits = curve->GetLimits();
  for (int k = 0; k <= 40; ++k) {
    const QelCrvParam param(k / 40.0, limits);
    const QelMathVector first = curve->EvalFirstDeriv(param);
    if (!Finite(curve->EvalPoint(param)) || !Finite(QelMathPoint() + first))
      return Ending::kNotFinite;
  }
  return Ending::kFinite;
}

Ending Check(const QelSurface* surface) {
  if (surface == nullptr) return Ending::kRefused;
  const QelSurLimits& limits = surface->GetLimits();
  for (int i = 0; i <= 8; ++i) {
    for (int j = 0; j <= 8; ++j) {
      const double u = std::lerp(limits.GetULow(), limits.GetUHigh(), i / 8.0);
      const double v = std::lerp(limits.GetVLow(), limits.GetVHigh(), j / 8.0);
      if (!Finite(surface->EvalPoint(surface->CreateParam(u, v)))) return Ending::kNotFinite;
    }
  }
  return Ending::kFinite;
}

Ending Worst(std::initializer_list<Ending> endings) {
  Ending worst = Ending::kFinite;
  for (Ending ending : endings) worst = std::max(worst, ending);
  return worst;
}

/// Runs an operator as a caller would. A refusal must leave the factory as it found it: the
/// operator and whatever it made are gone once it is deleted.
Ending Refusing(Model& model, const std::function<Ending()>& run) {
  const int before = model.factory->GetNumberOfObjects();
  Ending ending = Ending::kRefused;
  try {
    ending = run();
  } catch (const QelError&) {
    ending = Ending::kRefused;
  }
  if (ending == Ending::kRefused) {
    EXPECT_EQ(model.factory->GetNumberOfObjects(), before) << "objects left after a refusal";
  }
  return ending;
}

/// Fails unless every point of the set lies within the tolerance of the curve.
Ending Within(Model& model, const QelMathSetOfPointsND& points, const QelCurve* curve,
              double tolerance) {
  const Ending ending = Check(curve);
  if (ending != Ending::kFinite) return ending;
  for (int k = 0; k < points.GetNumberOfPoints(); ++k) {
    const std::unique_ptr<QelDistanceMinPtCrv> distance(
        QelCreateDistanceMin(model.factory.get(), nullptr, points.GetPoint3D(k), curve));
    EXPECT_LE(distance->GetDistance(), tolerance * (1 + 1e-9)) << "point " << k;
  }
  return Ending::kFinite;
}

QelMathSetOfPointsND SetOf(const std::vector<QelMathPoint>& points) {
  QelMathSetOfPointsND set(3);
  for (const QelMathPoint& point : points) set.AddPoint(point);
  return set;
}

/// 30 points of an uneven wave of length 100 times the model's size, away from the origin.
std::vector<QelMathPoint> WavePoints(const Model& model) {
  std::vector<QelMathPoint> points;
  for (int k = 0; k < 30; ++k) {
    const double t = k / 29.0;
    points.push_back(QelMathPoint(7 + 100 * t, -3 + 20 * std::sin(5 * t * t), 4 + 6 * t) *
                     model.size);
  }
  return points;
}

/// The points of the wave, with one of them replaced.
std::vector<QelMathPoint> WaveWith(const Model& model, const QelMathPoint& point) {
  std::vector<QelMathPoint> points = WavePoints(model);
  points[11] = point;
  return points;
}

/// Each point twice in a row.
std::vector<QelMathPoint> Doubled(const std::vector<QelMathPoint>& points) {
  std::vector<QelMathPoint> doubled;
  for (const QelMathPoint& point : points) doubled.insert(doubled.end(), 2, point);
  return doubled;
}

/// A clamped cubic on [0, 1] with uniform knots through these poles.
QelNurbsCurve* Cubic(const Model& model, const std::vector<QelMathPoint>& poles) {
  std::vector<double> knots;
  const int arcs = int(poles.size()) - 3;
  for (int i = 0; i <= arcs; ++i) knots.push_back(double(i) / arcs);
  return model.factory->CreateNurbsCurve(QelKnotVector::CreateClamped(3, knots, 1), false, poles);
}

QelNurbsCurve* WaveCurve(const Model& model) { return Cubic(model, WavePoints(model)); }

/// A clamped cubic written out as a table: its distinct knots, its poles and, when it is rational,
/// its weights.
struct CubicTable {
  std::vector<double> knots;
  std::vector<QelMathPoint> poles;
  std::vector<double> weights;  // empty when polynomial
};

QelNurbsCurve* ClampedCubic(const Model& model, const CubicTable& table) {
  const bool rational = !table.weights.empty();
  return model.factory->CreateNurbsCurve(QelKnotVector::CreateClamped(3, table.knots, 1), rational,
                                         std::span<const QelMathPoint>(table.poles),
                                         rational ? table.weights.data() : nullptr);
}

/// A curve that stays at one point.
QelNurbsCurve* PointCurve(const Model& model) {
  return Cubic(model, std::vector<QelMathPoint>(4, QelMathPoint(5, 6, 7) * model.size));
}

/// A cubic whose tangent turns back at its middle: a cusp.
QelNurbsCurve* CuspCurve(const Model& model) {
  const double s = model.size;
  return Cubic(model, {QelMathPoint(0, 0, 1) * s, QelMathPoint(10, 10, 1) * s,
                       QelMathPoint(0, 10, 1) * s, QelMathPoint(10, 0, 1) * s});
}

/// A bicubic over [0, 1]^2 with the poles that `at` gives for (i, j), counted from 0.
template <class At>
QelNurbsSurface* Bicubic(const Model& model, At at) {
  const QelKnotVector knots = QelKnotVector::CreateClamped(3, std::vector<double>{0, 0.4, 1}, 1);
  QelMathGridOfPoints poles(5, 5);
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) poles(i, j) = at(i, j);
  return model.factory->CreateNurbsSurface(knots, knots, false, poles);
}

QelNurbsSurface* Flat(const Model& model) {
  return Bicubic(model, [&](int i, int j) { return QelMathPoint(20 * i, 25 * j, 3) * model.size; });
}

// ---- The operators, each as a caller would run it ----

Ending FitToNurbs(Model& model, const QelCurve* curve, double tolerance) {
  const std::unique_ptr<QelCrvFittingToNurbsCrv> fitting(
      QelCreateCrvFittingToNurbsCrv(model.factory.get(), model.newest, curve, curve->GetLimits(),
                                    tolerance, 0, QelSkillAdvanced));
  fitting->Run();
  const QelNurbsCurve* result = fitting->GetNurbsCurve();
  if (tolerance <= 0) return Check(result);
  QelMathSetOfPointsND samples(3);
  for (int k = 0; k <= 30; ++k)
    samples.AddPoint(curve->EvalPoint(QelCrvParam(k / 30.0, curve->GetLimits())));
  return Within(model, samples, result, tolerance);
}

Ending Interpolate(Model& model, const std::vector<QelMathPoint>& points) {
  const QelMathSetOfPointsND set = SetOf(points);
  const std::unique_ptr<QelInterpolPtToNurbsCrv> interpolation(
      QelCreateInterpolPtToNurbsCrv(model.factory.get(), model.newest, &set, 0, 1, 2));
  return Check(interpolation->GetNurbsCurve());
}

Ending SmoothPoints(Model& model, const std::vector<QelMathPoint>& points, double tolerance) {
  QelMathSetOfPointsND set = SetOf(points);
  const std::unique_ptr<QelLiss> smoothing(
      QelCreateLiss(model.factory.get(), model.newest, &set, tolerance));
  if (!std::isfinite(smoothing->GetMaxDeviation())) return Ending::kNotFinite;
  if (tolerance <= 0) return Check(smoothing->GetNurbsCurve());
  return Within(model, set, smoothing->GetNurbsCurve(), tolerance);
}

Ending SmoothScan(Model& model, const std::vector<QelMathPoint>& points, double tolerance) {
  QelMathSetOfPointsND set = SetOf(points);
  const std::unique_ptr<QelFrFSmoothingOper> smoothing(
      QelFrFCreateSmoothingOper(model.factory.get(), model.newest, &set));
  if (!smoothing) return Ending::kRefused;
  smoothing->SetTolerance(tolerance, QelFrFTestMaxDeviation);
  smoothing->CuttingUntilReachTolerance(1);
  if (smoothing->Run() != 0) return Ending::kRefused;
  QelListPtrQelCurve curves;
  smoothing->GetResult(curves);
  if (curves.IsEmpty()) return Ending::kRefused;
  Ending ending = Ending::kFinite;
  for (const QelCurve* curve : curves) ending = Worst({ending, Check(curve)});
  return ending;
}

/// The smoothing of the point sets together over points first to last; a null set where `sets`
/// holds an empty one. Every result is sampled.
Ending SmoothSets(Model& model, const std::vector<std::vector<QelMathPoint>>& points, int first,
                  int last, double tolerance = 0.01) {
  std::vector<QelMathSetOfPointsND> sets;
  for (const std::vector<QelMathPoint>& set : points) sets.push_back(SetOf(set));
  std::vector<QelMathSetOfPointsND*> pointers;
  for (size_t s = 0; s < sets.size(); ++s) {
    pointers.push_back(points[s].empty() && s > 0 ? nullptr : &sets[s]);
  }
  const std::unique_ptr<QelFrFMultiSmoothing> smoothing(
      QelFrFCreateMultiSmoothing(model.factory.get(), model.newest, int(pointers.size()), 0,
                                 pointers.data(), first, last, QelFrFParamChord, 5, 0));
  if (!smoothing) return Ending::kRefused;
  smoothing->SetTolerance(tolerance * model.size, 1);
  smoothing->Run();
  Ending ending = Ending::kFinite;
  for (int s = 1; s <= int(pointers.size()); ++s) {
    const QelNurbsCurve* curve = smoothing->GetResult(s);
    ending = Worst({ending, Check(curve)});
    if (curve) model.factory->Remove(curve);
  }
  return ending;
}

/// The wave shifted along z by `shift` model sizes.
std::vector<QelMathPoint> Lifted(const Model& model, std::vector<QelMathPoint> points,
                                 double shift) {
  for (QelMathPoint& point : points) point = point + QelMathVector(0, 0, shift * model.size);
  return points;
}

Ending SmoothCurve(Model& model, const QelCurve* curve, double tolerance) {
  const std::unique_ptr<QelSmoothCurve> smoothing(QelCreateSmoothCurve(
      model.factory.get(), curve, curve->GetLimits(), 3, tolerance, model.newest));
  if (smoothing->Run() == 1) return Ending::kRefused;
  return Check(smoothing->GetResult());
}

Ending Segment(Model& model, QelCurve* curve, double tolerance) {
  const std::unique_ptr<QelSegmentation> segmentation(
      QelCreateSegmentation(model.factory.get(), model.newest, curve, tolerance, QelSkillAdvanced));
  segmentation->Run();
  return Check(segmentation->GetCurves()[0]);
}

Ending Blend(Model& model, const QelCurve* first, const QelCrvParam& firstParam,
             const QelCurve* second, const QelCrvParam& secondParam, double tension = 1) {
  const std::unique_ptr<QelBlendCurve> blend(QelCreateBlendCurve(
      model.factory.get(), first, firstParam, second, secondParam, QelSkillAdvanced));
  blend->SetSoftwareConfiguration(model.newest);
  blend->SetTension(1, tension);
  blend->SetContinuity(1, 2);
  blend->SetContinuity(2, 2);
  blend->Run();
  blend->Beginning();
  if (!blend->Next()) return Ending::kRefused;
  return Check(blend->GetCurve());
}

Ending Match(Model& model, QelCurve* moved, const QelCurve* target, const QelCrvParam& param,
             double tangentRatio = 1, int order = 2, int smoothing = 0) {
  const QelPointOnCurve* end = model.factory->CreatePointOnCurve(moved, moved->GetEndLimit());
  const std::unique_ptr<QelMatchCurve> match(QelCreateMatchCurve(
      model.factory.get(), model.newest, end, moved, target, param, QelSkillAdvanced));
  match->SetSmoothing(smoothing);
  match->SetMatchOrder(order);
  match->SetTangentRatio(tangentRatio);
  match->Run();
  return Check(moved);
}

/// Fails unless the end pole of the curve is the target and the curve evaluated at that end lies
/// within the rounding of its end arc's power form of it: a factor may carry the poles far out.
Ending EndsAt(const QelNurbsCurve* curve, bool atEnd, const QelMathPoint& target) {
  const Ending ending = Check(curve);
  if (ending != Ending::kFinite) return ending;
  EXPECT_EQ(curve->GetOneControlPoint(atEnd ? curve->GetNumberOfControlPoints() : 1), target);
  const QelMathPoint end = curve->EvalPoint(atEnd ? curve->GetEndLimit() : curve->GetStartLimit());
  EXPECT_LE(end.DistanceTo(target), test::EndEvaluationRounding(*curve, atEnd));
  return ending;
}

Ending Concatenate(Model& model, std::vector<QelCurve*> chain, double tolerance = 1e-3) {
  QelList<QelCurve*> curves;
  QelList<QelCrvLimits*> limits;
  std::vector<QelCrvLimits> ranges;
  for (QelCurve* curve : chain) ranges.push_back(curve->GetLimits());
  QelRawCollint orientations;
  for (int k = 0; k < int(chain.size()); ++k) {
    curves.Append(chain[k]);
    limits.Append(&ranges[k]);
    orientations.Append(1);
  }
  const std::unique_ptr<QelConcatenationCurve> concatenation(
      QelCreateConcatenationCurve(model.factory.get(), model.newest, curves, limits, orientations));
  concatenation->SetTolerance(tolerance * model.size);
  concatenation->Run();
  QelList<QelCurve*> joined;
  QelList<QelCrvLimits*> joinedLimits;
  QelRawCollint joinedOrientations, merged, indices;
  concatenation->GetResult(joined, joinedLimits, joinedOrientations, merged, indices);
  if (joined.IsEmpty()) return Ending::kRefused;
  Ending ending = Ending::kFinite;
  for (const QelCurve* curve : joined) ending = Worst({ending, Check(curve)});
  return ending;
}

/// The homogenisation of one-curve chains on the first, every result sampled.
Ending Homogenize(Model& model, const std::vector<QelCurve*>& curves, QelGeoFactory* factory,
                  std::optional<double> smallArcs = {}) {
  std::vector<QelChainRef> chains;
  std::vector<QelFrFCompositeCurve*> inputs;
  for (QelCurve* curve : curves) {
    chains.push_back(QelMakeForwardChain({curve}, model.newest));
    inputs.push_back(chains.back().Get());
  }
  const std::unique_ptr<QelFrFCCVHomogenization> homogenization(
      QelFrFCreateNetHomogenization(factory, model.newest, int(inputs.size()), inputs.data(), 1, 0,
                                    nullptr, smallArcs ? QelSkillAdvanced : QelSkillBasic));
  if (smallArcs) {
    homogenization->SetSmallArcsLength(*smallArcs * model.size);
    homogenization->Run();
  }
  Ending ending = Ending::kFinite;
  for (int i = 0; i < int(inputs.size()); ++i) {
    const QelFrFCompositeCurve* result = homogenization->GetCCV(i);
    if (!result) return Ending::kRefused;
    for (int j = 0; j < result->GetNumberOfCurves(); ++j) {
      ending = Worst({ending, Check(result->GetCurve(j))});
    }
  }
  return ending;
}

/// A straight cubic of the model from a to b, given in model sizes.
QelNurbsCurve* Segment(const Model& model, const QelMathPoint& a, const QelMathPoint& b) {
  const double s = model.size;
  return Cubic(model, {a * s, (a + (1 / 3.0) * (b - a)) * s, (a + (2 / 3.0) * (b - a)) * s, b * s});
}

/// A net of guides along x at the heights y and profiles along y at the abscissae x.
struct Net {
  std::vector<QelChainRef> chains;
  std::vector<QelFrFCompositeCurve*> guides;
  std::vector<QelFrFCompositeCurve*> profiles;
};

Net MakeNet(Model& model, const std::vector<double>& ys, const std::vector<double>& xs,
            bool crossingGuides = false) {
  Net net;
  for (std::size_t i = 0; i < ys.size(); ++i) {
    const double rise = crossingGuides ? (i == 0 ? 50 : -40) : 0;
    net.chains.push_back(QelMakeForwardChain(
        {Segment(model, QelMathPoint(-10, ys[i], 0), QelMathPoint(110, ys[i] + rise, 0))},
        model.newest));
    net.guides.push_back(net.chains.back().Get());
  }
  for (double x : xs) {
    net.chains.push_back(QelMakeForwardChain(
        {Segment(model, QelMathPoint(x, -10, 0), QelMathPoint(x, 110, 0))}, model.newest));
    net.profiles.push_back(net.chains.back().Get());
  }
  return net;
}

/// A general, mono-base, mono-guide or profiled mesh run on the net, every result sampled.
Ending MeshNet(Model& model, Net net, int kind, QelGeoFactory* factory, int frameType = 2,
               const QelMathVector* reference = nullptr) {
  return Refusing(model, [&] {
    std::unique_ptr<QelFrFNetMesh> mesh;
    const int nG = int(net.guides.size());
    const int nP = int(net.profiles.size());
    switch (kind) {
      case 0:
        mesh.reset(QelFrFCreateNetMesh(factory, model.newest, nG, net.guides.data(), 1, nP,
                                       net.profiles.data(), 1, 3, QelSkillAdvanced));
        break;
      case 1:
        mesh.reset(QelFrFCreateNetMonoBaseMesh(factory, model.newest, nG, net.guides.data(), 1,
                                               net.profiles[0], 3, QelSkillAdvanced));
        break;
      case 2:
        mesh.reset(QelFrFCreateNetMonoGuideMesh(factory, model.newest, net.guides[0], nP,
                                                net.profiles.data(), 1, 3, QelSkillAdvanced));
        break;
      default:
        mesh.reset(QelFrFCreateProfiledSurfacesMesh(
            factory, model.newest, net.guides[0], nP, net.profiles.data(), 1,
            static_cast<QelMovingFrameType>(frameType), 3, QelSkillAdvanced));
    }
    if (reference) mesh->SetReferenceDirection(*reference);
    mesh->Run();
    Ending ending = Ending::kFinite;
    for (int i = 0; i < mesh->GetNumberOfGuides(); ++i) {
      const QelFrFCompositeCurve* guide = mesh->GetGuide(i);
      if (!guide) return Ending::kRefused;
      for (int k = 0; k < guide->GetNumberOfCurves(); ++k)
        ending = Worst({ending, Check(guide->GetCurve(k))});
    }
    return ending;
  });
}

/// A curved net of three guides (y = 0, 12, 30) and three profiles (x = 0, 17, 40) on
/// z = g(x) + h(y) for cubics g and h, in model sizes from (20, 0, 10): each curve is the Bezier
/// cubic of the surface along its segment, so that the families cross where the surface says. With
/// `bent` the first guide's start is moved 8 back along x and its second pole 8 aside.
Net CurvedNet(Model& model, bool bent) {
  const auto z = [](double x, double y) {
    const double s = x / 40, t = y / 30;
    return 6 * s * s * (1 - s) + 4 * t * (1 - t) * t;
  };
  const auto slope = [](double x, double y, const QelMathVector& d) {
    const double s = x / 40, t = y / 30;
    return (6 * (2 * s - 3 * s * s) / 40) * d.GetX() + (4 * (2 * t - 3 * t * t) / 30) * d.GetY();
  };
  const auto along = [&](const QelMathPoint& a, const QelMathPoint& b) {
    const QelMathVector d = b - a;
    const double heights[] = {
        z(a.GetX(), a.GetY()), z(a.GetX(), a.GetY()) + slope(a.GetX(), a.GetY(), d) / 3,
        z(b.GetX(), b.GetY()) - slope(b.GetX(), b.GetY(), d) / 3, z(b.GetX(), b.GetY())};
    std::vector<QelMathPoint> poles;
    for (int i = 0; i < 4; ++i) {
      const QelMathPoint p(QelMathVector(a) + d * (i / 3.0));
      poles.push_back((QelMathPoint(20, 0, 10) + QelMathVector(p.GetX(), p.GetY(), heights[i])) *
                      model.size);
    }
    return poles;
  };
  Net net;
  const auto add = [&](std::vector<QelMathPoint> poles,
                       std::vector<QelFrFCompositeCurve*>& family) {
    net.chains.push_back(QelMakeForwardChain({Cubic(model, poles)}, model.newest));
    family.push_back(net.chains.back().Get());
  };
  for (const double y : {0.0, 12.0, 30.0}) {
    std::vector<QelMathPoint> poles = along(QelMathPoint(0, y, 0), QelMathPoint(40, y, 0));
    if (bent && y == 0) {
      poles[0] = poles[0] + QelMathVector(-8 * model.size, 0, 0);
      poles[1] = poles[1] + QelMathVector(0, -8 * model.size, 0);
    }
    add(poles, net.guides);
  }
  for (const double x : {0.0, 17.0, 40.0})
    add(along(QelMathPoint(x, 0, 0), QelMathPoint(x, 30, 0)), net.profiles);
  return net;
}

/// How a fill row goes wrong: the fault it is given.
enum class FillFault {
  kNone,
  kNoFactory,
  kNoGuide,
  kNullGuide,
  kReference,
  kFrameType,
  kRational,
  kNoMesh,
  kNoPlane,
  kNoCorrection,
  kNaNDirection
};

/// The fill of the net (three guides and three profiles), through a level 3 mesh or given
/// directly, every patch sampled.
Ending FillNet(Model& model, Net net, bool meshed, FillFault fault) {
  const double s = model.size;
  QelGeoFactory* factory = fault == FillFault::kNoFactory ? nullptr : model.factory.get();
  if (fault == FillFault::kRational) {
    const double w[] = {1, 0.5, 0.5, 1};
    QelMathSetOfPoints poles(4);
    for (int i = 0; i < 4; ++i) poles[i] = QelMathPoint(-10 + 40 * i, 0, 0) * s;
    net.chains.push_back(QelMakeForwardChain(
        {model.factory->CreateNurbsCurve(
            QelKnotVector::CreateClamped(3, std::vector<double>{0, 1}, 4), true, poles, w)},
        model.newest));
    net.guides[0] = net.chains.back().Get();
  }
  QelFrFLoftWeightFunctionDef weights[] = {QelFrFLoftLinearWeight, QelFrFLoftLinearWeight};
  const QelMovingFrameType type = fault == FillFault::kFrameType
                                      ? static_cast<QelMovingFrameType>(6)
                                  : fault == FillFault::kNoPlane ? QelMovingFrameParallelToPlane
                                                                 : QelMovingFrameOrtho;
  // The mesh is a run of its own, whose curves are the caller's; the fill is judged alone.
  std::unique_ptr<QelFrFNetMesh> mesh;
  if (meshed) {
    mesh.reset(QelFrFCreateNetMesh(model.factory.get(), model.newest, 3, net.guides.data(), 1, 3,
                                   net.profiles.data(), 1, 3, QelSkillAdvanced));
    mesh->Run();
  }
  return Refusing(model, [&] {
    std::unique_ptr<QelFrFNetFill> fill;
    std::vector<double> profileParameters = {0, 40 * s, 100 * s};
    std::vector<double> guideParameters = {0, 50 * s, 100 * s};
    if (meshed) {
      fill.reset(QelFrFCreateNetFill(fault == FillFault::kNoMesh ? nullptr : mesh.get(), type,
                                     weights, QelFrFLoftParametricMapping, QelSkillAdvanced));
    } else {
      QelFrFCompositeCurve* withNull[] = {net.guides[0], nullptr, net.guides[2]};
      fill.reset(QelFrFCreateNetFill(factory, model.newest, fault == FillFault::kNoGuide ? 0 : 3,
                                     fault == FillFault::kNullGuide ? withNull : net.guides.data(),
                                     fault == FillFault::kReference ? 4 : 1, 3, net.profiles.data(),
                                     1, profileParameters.data(), guideParameters.data(), type,
                                     weights, QelFrFLoftParametricMapping, QelSkillAdvanced));
    }
    if (fault == FillFault::kNoCorrection) fill->SetC2CorrectionMode(0);
    if (fault == FillFault::kNaNDirection) {
      fill->SetReferenceDirection(QelMathDirection(QelMathVector(kNaN, 0, 1)));
    }
    fill->Run();
    if (fill->GetNumberOfPatchesU() < 1) return Ending::kRefused;
    Ending ending = Ending::kFinite;
    for (int i = 0; i < fill->GetNumberOfPatchesU(); ++i) {
      for (int j = 0; j < fill->GetNumberOfPatchesV(); ++j) {
        ending = Worst({ending, Check(fill->GetSurface(i, j))});
      }
    }
    return ending;
  });
}

/// The fill of the profiles placed along the first guide by an orthogonal frame (a
/// profiled-surfaces mesh) at the trim modes given, every patch sampled.
Ending FillProfiled(Model& model, Net net, int guideMode, int profileMode) {
  // The rebuilt guide passes to the caller, and goes after the mesh.
  const auto release = [](QelFrFCompositeCurve* chain) { Remove(chain); };
  std::unique_ptr<QelFrFCompositeCurve, decltype(release)> rebuilt(nullptr, release);
  std::unique_ptr<QelFrFNetMesh> mesh(QelFrFCreateProfiledSurfacesMesh(
      model.factory.get(), model.newest, net.guides[0], int(net.profiles.size()),
      net.profiles.data(), 1, QelMovingFrameOrtho, 3, QelSkillAdvanced));
  mesh->Run();
  rebuilt.reset(mesh->GetGuide(0));
  return Refusing(model, [&] {
    const std::unique_ptr<QelFrFNetFill> fill(QelFrFCreateNetFill(
        mesh.get(), QelMovingFrameOrtho, nullptr, QelFrFLoftParametricMapping, QelSkillAdvanced));
    fill->SetTrimModes(guideMode, profileMode);
    fill->Run();
    if (fill->GetNumberOfPatchesU() < 1) return Ending::kRefused;
    return Check(fill->GetSurface(0, 0));
  });
}

/// The trim of the net, every trimmed curve sampled.
Ending TrimNet(Model& model, Net net, QelGeoFactory* factory) {
  return Refusing(model, [&] {
    const std::unique_ptr<QelFrFNetTrim> trim(
        QelFrFCreateNetTrim(factory, model.newest, int(net.guides.size()), 1, net.guides.data(),
                            int(net.profiles.size()), 1, net.profiles.data(), QelSkillAdvanced));
    trim->Run();
    Ending ending = Ending::kFinite;
    for (int i = 0; i < int(net.guides.size()); ++i) {
      const QelFrFCompositeCurve* guide = trim->GetTrimmedGuide(i);
      if (!guide) return Ending::kRefused;
      for (int k = 0; k < guide->GetNumberOfCurves(); ++k)
        ending = Worst({ending, Check(guide->GetCurve(k))});
    }
    return ending;
  });
}

/// Guides y = 0 and y = 50 (model units of `size`); profiles x = 20 and 60 from y = 4 to 46 in
/// three pieces, the end ones 1 long, so that one extension as long as the end arc falls 3 short of
/// each guide. A trimmed profile that does not reach the guides within the resolution counts as
/// not finite.
Ending TrimShortProfiles(Model& model) {
  Net net = MakeNet(model, {0, 50}, {});
  for (const double x : {20.0, 60.0}) {
    net.chains.push_back(
        QelMakeForwardChain({Segment(model, QelMathPoint(x, 4, 0), QelMathPoint(x, 5, 0)),
                             Segment(model, QelMathPoint(x, 5, 0), QelMathPoint(x, 45, 0)),
                             Segment(model, QelMathPoint(x, 45, 0), QelMathPoint(x, 46, 0))},
                            model.newest));
    net.profiles.push_back(net.chains.back().Get());
  }
  return Refusing(model, [&] {
    const std::unique_ptr<QelFrFNetTrim> trim(
        QelFrFCreateNetTrim(model.factory.get(), model.newest, 2, 1, net.guides.data(), 2, 1,
                            net.profiles.data(), QelSkillAdvanced));
    trim->Run();
    for (int j = 0; j < 2; ++j) {
      const QelFrFCompositeCurve* profile = trim->GetTrimmedProfile(j);
      if (!profile) return Ending::kRefused;
      QelFrFCCvParam a, b;
      profile->GetLimits(a, b);
      const double ys[] = {profile->EvalPoint(a).GetY(), profile->EvalPoint(b).GetY()};
      const double miss = std::min(std::max(std::fabs(ys[0]), std::fabs(ys[1] - 50 * model.size)),
                                   std::max(std::fabs(ys[1]), std::fabs(ys[0] - 50 * model.size)));
      if (!(miss <= model.factory->GetResolution())) return Ending::kNotFinite;
    }
    return Ending::kFinite;
  });
}

/// The curve lengthened at its end.
Ending Extrapolate(Model& model, QelCurve* curve) {
  const QelChainRef chain = QelMakeForwardChain({curve}, model.newest);
  QelFrFCompositeCurve* result = nullptr;
  QelFrFNetExtrapolation(model.factory.get(), model.newest, chain.Get(), 1, result);
  if (!result) return Ending::kRefused;
  const Ending ending = Check(result->GetCurve(0));
  Remove(result);
  return ending;
}

/// The adaptation of one line onto a point off it.
Ending AdaptLine(Model& model, QelGeoFactory* factory, double distance = 0.5) {
  const QelChainRef chain = QelMakeForwardChain(
      {Segment(model, QelMathPoint(0, 0, 0), QelMathPoint(0, 100, 0))}, model.newest);
  QelFrFCompositeCurve* curves[] = {chain.Get()};
  double parameters[] = {0.0, 1.0};
  QelMathSetOfPoints targets(2);
  targets[0] = QelMathPoint(0, 0, 0);
  targets[1] = QelMathPoint(0, 100 * model.size, 0.5 * model.size);
  QelMathSetOfPoints* sets[] = {&targets};
  double column[] = {0.0, distance * model.size};
  double* rows[] = {&column[0], &column[1]};
  const std::unique_ptr<QelFrFNetAdaptation> adaptation(QelFrFCreateNetAdaptation(
      factory, model.newest, 1, curves, 2, parameters, sets, QelSkillAdvanced));
  adaptation->SetDistances(rows);
  adaptation->Run();
  const QelFrFCompositeCurve* result = adaptation->GetResult(0);
  return result ? Check(result->GetCurve(0)) : Ending::kRefused;
}

/// The adaptation of two parallel lines 100 long (model units of `size`) through three targets,
/// lifted at the middle, the second line's range ending a rounding error before the first's. A
/// result that misses a target by more than the resolution counts as not finite.
Ending AdaptLinesOfRoundedEnds(Model& model) {
  const double end = 0.77, size = model.size;
  const auto line = [&](double y, double high) {
    QelMathSetOfPoints poles(4);
    for (int i = 0; i < 4; ++i) poles[i] = QelMathPoint(100 * size * i / 3.0, y * size, 0);
    return model.factory->CreateNurbsCurve(
        QelKnotVector::CreateClamped(3, std::vector<double>{0, high}, 1), false, poles);
  };
  const QelChainRef first = QelMakeForwardChain({line(0, end)}, model.newest);
  const QelChainRef second =
      QelMakeForwardChain({line(10, std::nextafter(end, 0.0))}, model.newest);
  QelFrFCompositeCurve* curves[] = {first.Get(), second.Get()};
  double parameters[] = {0, 0.3, end};
  QelMathSetOfPoints targets[2] = {QelMathSetOfPoints(3), QelMathSetOfPoints(3)};
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j)
      targets[i][j] =
          QelMathPoint(100 * size * parameters[j] / end, 10 * i * size, j == 1 ? 0.01 * size : 0);
  QelMathSetOfPoints* sets[] = {&targets[0], &targets[1]};
  double rows[3][2] = {{0, 0}, {0.01 * size, 0.01 * size}, {0, 0}};
  double* distances[] = {rows[0], rows[1], rows[2]};
  return Refusing(model, [&] {
    const std::unique_ptr<QelFrFNetAdaptation> adaptation(QelFrFCreateNetAdaptation(
        model.factory.get(), model.newest, 2, curves, 3, parameters, sets, QelSkillAdvanced));
    adaptation->SetDistances(distances);
    adaptation->Run();
    for (int i = 0; i < 2; ++i) {
      const QelFrFCompositeCurve* result = adaptation->GetResult(i);
      if (result == nullptr) return Ending::kRefused;
      for (int j = 0; j < 3; ++j) {
        const QelMathPoint at =
            result->EvalPoint(QelFrFCCvParam(0, result->GetCurve(0)->CreateParam(parameters[j])));
        if (!(at.DistanceTo(targets[i][j]) <= model.factory->GetResolution()))
          return Ending::kNotFinite;
      }
    }
    return Ending::kFinite;
  });
}

/// The adaptation of two parallel lines 300 long (model units of `size`) whose parameters run
/// short of the model's scale, on [0, 0.205] and [0, 0.14], through two targets lifted 1.5
/// resolutions off them, the last at 0.14, 0.065 inside the first line's end. A result that
/// misses a target by more than the resolution counts as not finite.
Ending AdaptLinesOfShortRanges(Model& model) {
  const double size = model.size, resolution = model.factory->GetResolution();
  const auto line = [&](double y, double high) {
    QelMathSetOfPoints poles(4);
    for (int i = 0; i < 4; ++i) poles[i] = QelMathPoint(300 * size * high / 0.205 * i / 3.0, y, 0);
    return model.factory->CreateNurbsCurve(
        QelKnotVector::CreateClamped(3, std::vector<double>{0, high}, 1), false, poles);
  };
  QelNurbsCurve* lines[] = {line(0, 0.205), line(30 * size, 0.14)};
  const QelChainRef first = QelMakeForwardChain({lines[0]}, model.newest);
  const QelChainRef second = QelMakeForwardChain({lines[1]}, model.newest);
  QelFrFCompositeCurve* curves[] = {first.Get(), second.Get()};
  double parameters[] = {0, 0.14};
  QelMathSetOfPoints targets[2] = {QelMathSetOfPoints(2), QelMathSetOfPoints(2)};
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      targets[i][j] = lines[i]->EvalPoint(lines[i]->CreateParam(parameters[j])) +
                      QelMathVector(0, 0, 1.5 * resolution);
  QelMathSetOfPoints* sets[] = {&targets[0], &targets[1]};
  double rows[2][2] = {{1.5 * resolution, 1.5 * resolution}, {1.5 * resolution, 1.5 * resolution}};
  double* distances[] = {rows[0], rows[1]};
  return Refusing(model, [&] {
    const std::unique_ptr<QelFrFNetAdaptation> adaptation(QelFrFCreateNetAdaptation(
        model.factory.get(), model.newest, 2, curves, 2, parameters, sets, QelSkillAdvanced));
    adaptation->SetDistances(distances);
    adaptation->Run();
    for (int i = 0; i < 2; ++i) {
      const QelFrFCompositeCurve* result = adaptation->GetResult(i);
      if (result == nullptr) return Ending::kRefused;
      for (int j = 0; j < 2; ++j) {
        const QelMathPoint at =
            result->EvalPoint(QelFrFCCvParam(0, result->GetCurve(0)->CreateParam(parameters[j])));
        if (!(at.DistanceTo(targets[i][j]) <= resolution)) return Ending::kNotFinite;
      }
    }
    return Ending::kFinite;
  });
}

/// Each guide of the net compared with the first by a transversal, which may be missing, against
/// the reference chain (from 1).
Ending CompareOrientations(Model& model, Net net, int reference, bool transversal) {
  return Refusing(model, [&] {
    const std::unique_ptr<QelFrFCCVsOrientationComparison> comparison(
        QelFrFCreateCCVsOrientationComparison(model.factory.get(), model.newest,
                                              int(net.guides.size()), net.guides.data(), reference,
                                              transversal ? net.profiles[0] : nullptr));
    for (int i = 0; i < int(net.guides.size()); ++i)
      if (std::abs(comparison->GetOrientation(i)) > 1) return Ending::kNotFinite;
    return Ending::kFinite;
  });
}

/// The moving frame of a type along the first guide of the net, its axes read along it: a frame
/// whose axes are not orthonormal counts as not finite.
Ending NetFrame(Model& model, Net net, QelMovingFrameType type) {
  const std::unique_ptr<QelFrFNetMF> netFrame(
      QelFrFCreateNetMF(model.factory.get(), int(net.guides.size()), net.guides.data(), 1, type));
  netFrame->Run();
  QelFrFMovingFrame* frame = netFrame->GetMovingFrame();
  if (frame == nullptr) return Ending::kRefused;
  const QelCrvLimits limits = net.guides[0]->GetCurveLimits(0);
  for (int k = 0; k <= 8; ++k) {
    QelMathPoint origin;
    QelMathVector e[3];
    frame->ComputeAxisSystem(
        netFrame->GetCouplingParameter(QelFrFCCvParam(0, QelCrvParam(k / 8.0, limits))), origin,
        e[0], e[1], e[2]);
    for (int a = 0; a < 3; ++a)
      for (int b = a; b < 3; ++b)
        if (!(std::abs(e[a].Dot(e[b]) - (a == b ? 1 : 0)) <= 1e-9)) return Ending::kNotFinite;
  }
  return Ending::kFinite;
}

/// The pieces of a sweep of the wave along a circle arc, the wave first moved by `shift`.
Ending PiecesAlongArc(Model& model, const QelMathVector& shift) {
  const QelChainRef profile = QelMakeForwardChain({WaveCurve(model)}, model.newest);
  const QelMathPlane plane(QelMathPoint(0, 0, -50) * model.size, QelMathVector(1, 0, 0),
                           QelMathVector(0, 0, 1));
  const QelChainRef guide = QelMakeForwardChain(
      {model.factory->CreateCircle(50 * model.size, plane, 0.2, 1.4)}, model.newest);
  return Refusing(model, [&] {
    QelMathTransformation move(shift);
    QelMathAxis axis;
    QelExtrudedSweepSurface** pieces = CreateExtrudedSweepSurfaceByCircle(
        model.factory.get(), model.newest, profile.Get(), guide.Get(), 0, 0, &move, axis);
    if (pieces == nullptr) return Ending::kRefused;
    pieces[0]->GetResult();
    const Ending ending = Check(pieces[0]->GetSupportSurface());
    delete pieces[0];
    delete[] pieces;
    return ending;
  });
}

/// Points of a patch projected onto it: a foot that is not finite counts as such, none found as a
/// refusal.
Ending ProjectOnto(Model& model, const QelNurbsSurface* surface) {
  const std::unique_ptr<QelTkvSurProjections> projector(
      CreateQelTkvSurProjections(model.factory.get(), model.newest, surface));
  Ending ending = Ending::kRefused;
  for (int i = 0; i <= 4; ++i) {
    for (int j = 0; j <= 4; ++j) {
      const QelMathPoint point(20 * i, 25 * j, 2);
      projector->SetPoint(&point);
      if (projector->Run() != 1) continue;
      QelMathPoint foot;
      QelSurParam param;
      projector->GetPoint(&foot);
      projector->GetSurParam(param);
      if (!Finite(foot) || !std::isfinite(param.GetU()) || !std::isfinite(param.GetV()))
        return Ending::kNotFinite;
      ending = Ending::kFinite;
    }
  }
  return ending;
}

/// The wave shifted along y by `shift` model sizes, with a kink at its middle when asked.
QelNurbsCurve* ShiftedWave(const Model& model, double shift, bool kinked = false) {
  std::vector<QelMathPoint> poles = WavePoints(model);
  for (QelMathPoint& pole : poles) pole = pole + QelMathVector(0, shift * model.size, 0);
  if (!kinked) return Cubic(model, poles);
  poles.resize(7);  // a triple knot: the curve passes through pole 3, and bends there
  poles[3] = poles[3] + QelMathVector(0, 0, 5 * model.size);
  return model.factory->CreateNurbsCurve(
      QelKnotVector::CreateClamped(3, std::vector<double>{0, 0.5, 1}, 3), false, poles);
}

/// A blend of the wave's end and the shifted wave's start at a tension that carries its poles
/// far out but within the model: it starts and ends on its points.
Ending BlendEnds(Model& model, double tension) {
  const QelCurve* c = WaveCurve(model);
  const QelCurve* d = ShiftedWave(model, 30);
  const std::unique_ptr<QelBlendCurve> blend(QelCreateBlendCurve(
      model.factory.get(), c, c->GetEndLimit(), d, d->GetStartLimit(), QelSkillAdvanced));
  blend->SetSoftwareConfiguration(model.newest);
  blend->SetTension(1, tension);
  blend->SetTension(2, tension);
  blend->Run();
  blend->Beginning();
  if (!blend->Next()) return Ending::kRefused;
  const QelNurbsCurve* result = blend->GetCurve();
  return Worst({EndsAt(result, false, c->EvalPoint(c->GetEndLimit())),
                EndsAt(result, true, d->EvalPoint(d->GetStartLimit()))});
}

/// The wave's end matched onto the shifted wave at tangency with a ratio that carries its second
/// pole far out but within the model: its end lands on the target.
Ending MatchEnds(Model& model, double ratio) {
  QelNurbsCurve* moved = WaveCurve(model);
  const QelCurve* target = ShiftedWave(model, 30);
  const QelCrvParam at(0.3, target->GetLimits());
  const Ending ending = Match(model, moved, target, at, ratio);
  return ending == Ending::kFinite ? EndsAt(moved, true, target->EvalPoint(at)) : ending;
}

/// The least distance and the intersections between two chains.
Ending CompareChains(Model& model, std::vector<QelCurve*> first, std::vector<QelCurve*> second) {
  const QelChainRef one = QelMakeForwardChain(first, model.newest);
  const QelChainRef other = QelMakeForwardChain(second, model.newest);
  QelFrFDistanceMinCcvCcv distance(model.factory.get(), one.Get(), other.Get(), model.newest);
  distance.Run();
  if (!std::isfinite(distance.GetMinDist())) return Ending::kNotFinite;
  const std::unique_ptr<QelFrFIntersectionCCvCCv> intersection(QelCreateFrFIntersectionCCvCCv(
      model.factory.get(), one.Get(), other.Get(), QelSkillBasic, model.newest));
  const int count = intersection->GetNumberOfSolutions();
  if (count < 0) return Ending::kNotFinite;
  Ending ending = Ending::kFinite;
  for (int chain = 0; chain < 2; ++chain) {
    QelFrFCCvParam* solutions = nullptr;
    intersection->GetSolutions(solutions, chain);
    const std::unique_ptr<QelFrFCCvParam[]> owned(solutions);
    if (count > 0 && solutions == nullptr) return Ending::kNotFinite;
    const QelFrFCompositeCurve* on = chain == 0 ? one.Get() : other.Get();
    for (int k = 0; k < count; ++k)
      if (!Finite(on->EvalPoint(solutions[k]))) ending = Ending::kNotFinite;
  }
  return ending;
}

/// Two turns of a helix of radius 10 about the axis, rising by 10. The profile's plane holds the
/// usual axis through (1, 2, 3).
Ending Helix(Model& model, const QelMathAxis& axis, double tolerance) {
  const QelPlane* plane = model.factory->CreatePlane(
      QelMathPlane(QelMathPoint(1, 2, 3), QelMathVector(1, 0, 0), QelMathVector(0, 0, 1)));
  const QelPCurve* profile = model.factory->CreatePLine({10, 0}, {10, 10}, plane);
  const QelLaw* law = model.factory->CreateLinearLaw(0, 0, 4 * 3.141592653589793, 10);
  const std::unique_ptr<QelHelixOperator> helix(
      QelCreateHelix(model.factory.get(), axis, profile, profile->GetLimits(), law, 0, 1, 1,
                     tolerance, model.newest, QelSkillBasic));
  if (!helix) return Ending::kRefused;
  return Check(helix->GetResult());
}

/// A profile extruded along a line of height 10.
Ending Extrude(Model& model, QelCurve* profile) {
  const QelMathPoint start = profile->EvalPoint(profile->GetStartLimit());
  const std::unique_ptr<QelExtruderByLine> extruder(
      QelCreateExtruder(model.factory.get(), start, model.newest));
  QelLine* center = model.factory->CreateLine(start, start + QelMathVector(0, 0, 10 * model.size));
  const std::unique_ptr<QelPGMExtruded> extruded(extruder->CreateExtruded(
      model.factory->CreateSimCurve(profile), nullptr, model.factory->CreateSimCurve(center),
      nullptr, {}, {}, {}, QelPGMExtruder::C1));
  return Check(dynamic_cast<QelSurface*>(extruded->GetResult()));
}

/// The wave revolved by a quarter turn about the axis.
Ending Revolve(Model& model, const QelMathAxis& axis) {
  const std::unique_ptr<QelExtruderByCircle> extruder(
      QelCreateExtruder(model.factory.get(), axis, model.newest));
  const QelCircle* turn = model.factory->CreateCircle(
      1, QelMathPlane(axis.GetOrigin(), axis.GetFirstDirection(), axis.GetSecondDirection()), 0,
      1.5);
  const std::unique_ptr<QelPGMExtruded> extruded(extruder->CreateExtruded(
      model.factory->CreateSimCurve(WaveCurve(model)), nullptr, model.factory->CreateSimCurve(turn),
      nullptr, {}, {}, {}, QelPGMExtruder::C1));
  return Check(dynamic_cast<QelSurface*>(extruded->GetResult()));
}

/// A patch carried from one surface onto another.
Ending Deform(Model& model, const QelNurbsSurface* reference, const QelNurbsSurface* target) {
  QelNurbsSurface* patch = Bicubic(model, [&](int i, int j) {
    return QelMathPoint(10 + 15 * i, 12 + 17 * j, 3 + 0.5 * i * j) * model.size;
  });
  QelGeometry* geometries[] = {patch};
  const std::unique_ptr<QelGlobalDeformation> deformation(QelCreateGlobalDeformation(
      model.factory.get(), reference, target, 1, geometries, QelSkillBasic));
  if (deformation->GetResult() != 1) return Ending::kRefused;
  return Check(patch);
}

Ending DeformByAxes(Model& model, const QelMathAxis& reference, const QelMathAxis& target) {
  QelGeometry* geometries[] = {WaveCurve(model)};
  const std::unique_ptr<QelGlobalDeformation> deformation(QelCreateGlobalDeformation(
      model.factory.get(), &reference, &target, 1, geometries, QelSkillBasic));
  if (deformation->GetResult() != 1) return Ending::kRefused;
  return Check(static_cast<QelCurve*>(geometries[0]));
}

/// A loop of n cubic sides around a circle of radius 20, lifted in turn; `kink` gives side 0 a
/// corner a quarter along it, `collapse` shrinks side 1 to a point.
std::vector<QelCurve*> HoleLoop(const Model& model, int n, bool kink = false,
                                bool collapse = false) {
  std::vector<QelCurve*> curves;
  for (int k = 0; k < n; ++k) {
    auto at = [&](double s) {
      const double a = 2 * 3.141592653589793 * s / n;
      return QelMathPoint(20 * std::cos(a), 20 * std::sin(a), 2 * std::sin(3 * a)) * model.size;
    };
    const QelMathVector up = QelMathVector(0, 0, 3) * model.size;
    std::vector<QelMathPoint> poles = {at(k), at(k + 0.3) + up, at(k + 0.7) - up, at(k + 1)};
    if (collapse && k == 1) poles.assign(4, at(k));
    if (kink && k == 0) {
      poles = {at(k),       at(k + 0.1), at(k + 0.2), at(k + 0.25) + up,
               at(k + 0.5), at(k + 0.8), at(k + 1)};
      const double values[] = {0, 0.25, 1};
      const int multiplicities[] = {4, 3, 4};
      std::unique_ptr<QelError> error;
      curves.push_back(model.factory->CreateNurbsCurve(
          QelKnotVector(nullptr, error, 3, 0, 3, values, multiplicities), false, poles));
      continue;
    }
    curves.push_back(
        model.factory->CreateNurbsCurve(QelKnotVector::CreateOneArc(3, 0, 1), false, poles));
  }
  return curves;
}

/// The hole filled from its curves, run at once.
Ending FillHole(Model& model, std::vector<QelCurve*> curves, bool missingLimits = false,
                const std::function<void(QelFillSurface&)>& setup = {}) {
  std::vector<const QelCurve*> sides(curves.begin(), curves.end());
  std::vector<QelCrvLimits> limits;
  for (const QelCurve* curve : curves)
    limits.push_back(curve ? curve->GetLimits() : QelCrvLimits());
  return Refusing(model, [&] {
    const std::unique_ptr<QelFillSurface> fill(CreateFillSurface(
        model.factory.get(), int(sides.size()), sides.data(),
        missingLimits ? nullptr : limits.data(), setup ? QelSkillAdvanced : QelSkillBasic));
    if (!fill) return Ending::kRefused;
    if (setup) {
      setup(*fill);
      fill->Run();
    }
    fill->Beginning();
    if (!fill->Next()) return Ending::kRefused;
    Ending worst = Ending::kFinite;
    for (int i = 0; i < fill->GetNumberOfSurfaces(); ++i) {
      worst = Worst({worst, Check(fill->GetSurface()[i])});
    }
    return worst;
  });
}

/// Two forms of a cubic, rational when asked, in dimension 2 or 3.
QelFrFNurbsMultiForm TwoForms(int dimension, bool rational) {
  std::vector<QelMathPoint> poles;
  for (int k = 0; k < 4; ++k) {
    poles.emplace_back(k, k * k, dimension == 3 ? 1.0 : 0.0);
    poles.emplace_back(k, -k, dimension == 3 ? 2.0 : 0.0);
  }
  const double weights[] = {1, 1, 0.5, 0.5, 0.7, 0.7, 1, 1};
  return QelFrFNurbsMultiForm(nullptr, poles.data(), rational ? 1 : 0,
                              QelKnotVector::CreateOneArc(3, 0, 1), dimension, 2, weights);
}

/// A 4 x 4 bicubic net on clamped knots, rational when weights are given.
Ending Clamp(Model&, int poleCount, double* poles, double* weights, int rational) {
  double knots[] = {0, 0, 0, 0, 1, 1, 1, 1};
  const std::unique_ptr<QelFrFNurbsBipar> bipar(MakeNurbsSurfaceClamped(
      4, 8, knots, 4, 8, knots, rational, 0, poleCount, 4, poles, weights, 1e-9));
  return bipar ? Ending::kFinite : Ending::kRefused;
}

std::vector<double> ClampPoles() {
  std::vector<double> poles;
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 4; ++i) poles.insert(poles.end(), {double(i), double(j), double(i * j)});
  }
  return poles;
}

QelMathAxis AxisAt(const QelMathPoint& origin) {
  return QelMathAxis(origin, QelMathVector(1, 0, 0), QelMathVector(0, 1, 0),
                     QelMathVector(0, 0, 1));
}

/// A geometric blend between two segments, each a chain, run at once; null curves stay null.
/// With a setup, the blend is made unrun, set up, then run.
Ending BlendSegments(Model& m, bool withFactory, bool withSecond, const QelMathPoint& a1,
                     const QelMathPoint& b1, const QelMathPoint& a2, const QelMathPoint& b2,
                     const std::function<void(QelGeometricBlendSurface&)>& setup = {}) {
  QelChainRef first = QelMakeForwardChain({m.factory->CreateLine(a1, b1)}, m.newest);
  QelChainRef second = QelMakeForwardChain({m.factory->CreateLine(a2, b2)}, m.newest);
  return Refusing(m, [&] {
    const std::unique_ptr<QelGeometricBlendSurface> blend(CreateGeometricBlendSurface(
        withFactory ? m.factory.get() : nullptr, m.newest, first.Get(),
        withSecond ? second.Get() : nullptr, setup ? QelSkillAdvanced : QelSkillBasic));
    if (setup) {
      setup(*blend);
      blend->Run();
    }
    blend->BeginningSurface();
    return blend->NextSurface() ? Check(blend->GetSurface()) : Ending::kRefused;
  });
}

/// A geometric match of a border of a bicubic patch onto a segment beside it, run at once: the
/// border v = 0, or the patch's diagonal; missing inputs stay null. `farPole` is the height of the
/// patch's corner pole opposite the border.
Ending MatchBorder(Model& m, bool withFactory, bool withTarget, bool isoBorder,
                   const std::function<void(QelGeometricMatchSurface&)>& setup = {},
                   const QelMathPoint& targetEnd = QelMathPoint(90, -2, 4), double farPole = 0) {
  QelMathSetOfPoints poles(16);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j)
      poles.SetPoint(QelMathPoint(30.0 * i, 25.0 * j, 3.0 * ((i + j) % 2)), 4 * i + j);
  }
  poles.SetPoint(QelMathPoint(90, 75, farPole), 15);
  QelNurbsSurface* surface =
      QelMathNurbsBipar(m.newest, poles, 4, 4).ConvertToNurbsSurface(m.factory.get());
  const QelSurParam end = isoBorder ? QelSurParam(1, 0) : QelSurParam(1, 1);
  QelPLine* border = m.factory->CreatePLine(QelSurParam(0, 0), end, surface);
  QelChainRef target =
      QelMakeForwardChain({m.factory->CreateLine(QelMathPoint(0, -2, 1), targetEnd)}, m.newest);
  return Refusing(m, [&] {
    const std::unique_ptr<QelGeometricMatchSurface> match(QelCreateGeometricMatchSurface(
        m.newest, withFactory ? m.factory.get() : nullptr, border,
        withTarget ? target.Get() : nullptr, setup ? QelSkillAdvanced : QelSkillBasic));
    if (setup) {
      setup(*match);
      match->Run();
    }
    return Check(surface);
  });
}

/// A bicubic patch of some 90 x 75 with a wavy net, for the analytic operators.
QelNurbsSurface* WavyPatch(Model& m, double x0) {
  QelMathSetOfPoints poles(16);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j)
      poles.SetPoint(QelMathPoint(x0 + 30.0 * i, 25.0 * j, 3.0 * ((i + j) % 2)), 4 * i + j);
  }
  return QelMathNurbsBipar(m.newest, poles, 4, 4).ConvertToNurbsSurface(m.factory.get());
}

/// What an analytic match onto its target is given.
enum class MatchTarget { kNone, kSegment, kIsoBorder, kDiagonal };

/// An analytic match of the border u = 0 of a patch, or of its diagonal, run at once: onto a
/// segment beside it, the border u = 1 of a second patch, or that patch's diagonal.
Ending AnalyticMatchBorder(Model& m, bool withFactory, MatchTarget kind, bool isoBorder,
                           const std::function<void(QelAnalyticMatchSurface&)>& setup = {}) {
  QelNurbsSurface* surface = WavyPatch(m, 0);
  QelNurbsSurface* other = WavyPatch(m, -95);
  QelPLine* border = m.factory->CreatePLine(
      QelSurParam(0, 0), isoBorder ? QelSurParam(0, 1) : QelSurParam(1, 1), surface);
  const QelCurve* target = nullptr;
  if (kind == MatchTarget::kSegment) {
    target = m.factory->CreateLine(QelMathPoint(-2, 0, 1), QelMathPoint(-2, 75, 4));
  } else if (kind == MatchTarget::kIsoBorder) {
    target = m.factory->CreatePLine(QelSurParam(1, 0), QelSurParam(1, 1), other);
  } else if (kind == MatchTarget::kDiagonal) {
    target = m.factory->CreatePLine(QelSurParam(0, 0), QelSurParam(1, 1), other);
  }
  const QelCrvLimits limits = target ? target->GetLimits() : QelCrvLimits(0, 1);
  return Refusing(m, [&] {
    const std::unique_ptr<QelAnalyticMatchSurface> match(
        QelCreateAnalyticMatchSurface(withFactory ? m.factory.get() : nullptr, m.newest, border,
                                      target, limits, QelSkillAdvanced));
    match->SetContinuity(2);
    if (setup) setup(*match);
    match->Run();
    return Check(surface);
  });
}

/// A mirror match of the border u = 0 (or the diagonal) through the plane x = -1.
Ending MirrorBorder(Model& m, bool withPlane, bool isoBorder) {
  QelNurbsSurface* surface = WavyPatch(m, 0);
  QelPLine* border = m.factory->CreatePLine(
      QelSurParam(0, 0), isoBorder ? QelSurParam(0, 1) : QelSurParam(1, 1), surface);
  const QelPlane* plane = m.factory->CreatePlane(
      QelMathPlane(QelMathPoint(-1, 0, 0), QelMathVector(0, 1, 0), QelMathVector(0, 0, 1)));
  return Refusing(m, [&] {
    const std::unique_ptr<QelAnalyticMatchSurface> match(CreateAnalyticMirrorMatch(
        m.factory.get(), m.newest, border, withPlane ? plane : nullptr, nullptr, QelSkillBasic));
    return Check(surface);
  });
}

/// What an analytic blend is given as its first curve; the second is a segment or none.
enum class BlendInput { kSegments, kLoneSegment, kNoFactory, kOnCylinder, kCircleOnPlane, kBorder };

Ending AnalyticBlend(Model& m, BlendInput input,
                     const std::function<void(QelAnalyticBlendSurface&)>& setup = {}) {
  const QelCurve* first = m.factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(0, 80, 5));
  const QelCurve* second =
      m.factory->CreateLine(QelMathPoint(-40, 0, 20), QelMathPoint(-40, 80, 10));
  if (input == BlendInput::kLoneSegment) second = nullptr;
  if (input == BlendInput::kOnCylinder) {
    const QelCylinder* cylinder =
        m.factory->CreateCylinder(AxisAt(QelMathPoint(0, 0, 0)), 10, 0, 50, 0, 3);
    first = m.factory->CreatePLine(QelSurParam(0, 0), QelSurParam(0, 1), cylinder);
  } else if (input == BlendInput::kCircleOnPlane) {
    const QelPlane* plane = m.factory->CreatePlane(
        QelMathPlane(QelMathPoint(0, 0, 0), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0)));
    first = m.factory->CreatePCircle(10, QelSurParam(0, 0), 0, 2, plane);
  } else if (input == BlendInput::kBorder) {
    first = m.factory->CreatePLine(QelSurParam(0, 0), QelSurParam(0, 1), WavyPatch(m, 0));
  }
  const QelCrvLimits limits1 = first->GetLimits();
  const QelCrvLimits limits2 = second ? second->GetLimits() : QelCrvLimits(0, 1);
  return Refusing(m, [&] {
    const std::unique_ptr<QelAnalyticBlendSurface> blend(CreateAnalyticBlendSurface(
        input == BlendInput::kNoFactory ? nullptr : m.factory.get(), first, limits1, second,
        limits2, setup ? QelSkillAdvanced : QelSkillBasic));
    if (setup) {
      setup(*blend);
      blend->Run();
    }
    blend->BeginningSurface();
    return blend->NextSurface() ? Check(blend->GetSurface()) : Ending::kRefused;
  });
}

/// The extension of a patch (by default the wavy one) beyond its side u = 0 by `length`, from a
/// point of that side or none.
Ending ExtendPatch(Model& m, bool withPoint, int side, double length = 20,
                   QelNurbsSurface* surface = nullptr) {
  if (surface == nullptr) surface = WavyPatch(m, 0);
  const QelSurParam point(0, 0.5);
  return Refusing(m, [&] {
    const std::unique_ptr<QelFrFExtrapolNurbsSur> extension(CreateFrFExtrapolNurbsSurCx6(
        m.factory.get(), m.newest, surface, withPoint ? &point : nullptr, side, length));
    extension->Run();
    return Check(extension->GetResult());
  });
}

/// The extension of the wavy patch beyond u = 0 by `length` along the iso line through a point
/// inside it: the patch as it was lies on the result, within the resolution. At the level just
/// before the threshold `former`, when it is given, the result lay off the patch.
Ending ExtendPatchThroughInside(Model& m, double length = 20, short former = 0) {
  if (former) m.newest = GetVyrSoftwareConfiguration(former - 1);
  QelNurbsSurface* surface = WavyPatch(m, 0);
  const QelNurbsSurface* before = WavyPatch(m, 0);
  const QelSurLimits limits = before->GetLimits();
  const QelSurParam point(std::lerp(limits.GetULow(), limits.GetUHigh(), 0.45),
                          std::lerp(limits.GetVLow(), limits.GetVHigh(), 0.55));
  const std::unique_ptr<QelFrFExtrapolNurbsSur> extension(
      CreateFrFExtrapolNurbsSurCx6(m.factory.get(), m.newest, surface, &point, 1, length));
  extension->Run();
  const QelNurbsSurface* result = extension->GetResult();
  const Ending ending = Check(result);
  if (ending != Ending::kFinite) return ending;
  double farthest = 0;
  for (int i = 0; i <= 10; ++i) {
    for (int j = 0; j <= 10; ++j) {
      const QelMathPoint sample = before->EvalPoint(
          before->CreateParam(std::lerp(limits.GetULow(), limits.GetUHigh(), i / 10.0),
                              std::lerp(limits.GetVLow(), limits.GetVHigh(), j / 10.0)));
      const std::unique_ptr<QelDistanceMinPtSur> distance(
          QelCreateDistanceMin(m.factory.get(), sample, result, QelSkillAdvanced));
      distance->Run();
      farthest = std::max(farthest, distance->GetDistance());
    }
  }
  if (former) {
    EXPECT_GT(farthest, m.factory->GetResolution()) << "the former snap is kept";
  } else {
    EXPECT_LE(farthest, m.factory->GetResolution()) << "the patch is not kept";
  }
  return ending;
}

// ---- Geometry carried past the model, and models far from their factory's size ----

/// A NURBS surface that counts its evaluations, and those of its copies, into one tally: every
/// evaluation, point, derivatives or normal, passes through `EvalPartials`, so that the tally is
/// the work of a sampling or a search on it (or on the copy that an operator makes of its input),
/// in a measure that the sanitisers, which stretch the time of some code far more than of other,
/// leave as it is.
class CountingNurbsSurface : public QelNurbsSurface {
 public:
  CountingNurbsSurface(const QelGeoFactory* factory, const QelKnotVector& knotsU,
                       const QelKnotVector& knotsV, bool rational, const QelMathGridOfPoints& poles,
                       const double* weights,
                       std::shared_ptr<long> tally = std::make_shared<long>(0))
      : QelNurbsSurface(factory, knotsU, knotsV, rational, poles, weights),
        _Tally(std::move(tally)) {}

  void EvalPartials(const QelSurParam& param, int order, QelMathVector* partials) const override {
    ++*_Tally;
    QelNurbsSurface::EvalPartials(param, order, partials);
  }
  /// Those of this surface and of its copies.
  long GetEvaluations() const { return *_Tally; }

 protected:
  /// A copy as the NURBS surface makes it, counting into the same tally.
  QelGeometry* CreateImage(QelCloneManager& manager) const override {
    QelMathGridOfPoints poles = GetControlPoints();
    for (int i = 0; i < poles.GetNumberOfRows(); ++i) {
      for (int j = 0; j < poles.GetNumberOfColumns(); ++j) poles(i, j) = manager.Move(poles(i, j));
    }
    const double ratio = manager.GetScaleRatio();
    return WithImageLimits(
        manager.GetFactory()->Make<CountingNurbsSurface>(QelKnotVector(*GetKnotVectorU(), ratio, 0),
                                                         QelKnotVector(*GetKnotVectorV(), ratio, 0),
                                                         IsRational(), poles, GetWeights(), _Tally),
        manager);
  }

 private:
  std::shared_ptr<long> _Tally;
};

/// A bicubic of 5 x 5 poles on uneven knots, 40 by 30 times the model's size from `origin`,
/// crinkled across, rational with uneven inner weights when asked; the x of its pole (i, j) counted
/// from 0 moved to `farX` when `farPole` is given; its rows along u from x = 40 back to 0 when
/// `reversedRows`; a `CountingNurbsSurface` when `counting`.
QelNurbsSurface* PlacedPatch(const Model& m, const QelMathVector& origin, bool rational = false,
                             std::optional<std::pair<int, int>> farPole = {}, double farX = 0,
                             bool reversedRows = false, bool counting = false) {
  constexpr double kInnerWeights[3][3] = {
      {1.1971, 1.1648, 0.9344}, {1.214, 1.1229, 1.0404}, {0.9559, 0.9382, 1.0609}};
  QelMathGridOfPoints poles(5, 5);
  std::vector<double> weights;
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) {
      const int x = reversedRows ? 4 - i : i;
      poles(i, j) =
          QelMathPoint(origin + QelMathVector(10 * x, 7.5 * j, 1.5 * ((x + j) % 2)) * m.size);
      weights.push_back(i % 4 && j % 4 ? kInnerWeights[i - 1][j - 1] : 1.0);
    }
  }
  if (farPole) {
    QelMathPoint& pole = poles(farPole->first, farPole->second);
    pole = QelMathPoint(farX, pole.GetY(), pole.GetZ());
  }
  const QelKnotVector knotsU =
      QelKnotVector::CreateClamped(3, std::vector<double>{0, 0.6378, 1}, 1);
  const QelKnotVector knotsV =
      QelKnotVector::CreateClamped(3, std::vector<double>{0, 0.3195, 2}, 1);
  const double* given = rational ? weights.data() : nullptr;
  if (counting) {
    return m.factory->Make<CountingNurbsSurface>(knotsU, knotsV, rational, poles, given);
  }
  return m.factory->CreateNurbsSurface(knotsU, knotsV, rational, poles, given);
}

/// The mirror match of the border v = 0 of a rational patch with one pole 1e300 out, at tangency,
/// through the plane y = -2 sizes.
Ending MirrorWithFarPole(Model& m) {
  const QelMathVector origin(0.2, 0.1, -0.3);
  QelNurbsSurface* surface = PlacedPatch(m, origin, true, std::pair{1, 3}, 1e300);
  QelPLine* border = m.factory->CreatePLine(QelSurParam(0, 0), QelSurParam(1, 0), surface);
  const QelPlane* plane =
      m.factory->CreatePlane(QelMathPlane(QelMathPoint(origin + QelMathVector(0, -2, 0) * m.size),
                                          QelMathVector(1, 0, 0), QelMathVector(0, 0, 1)));
  return Refusing(m, [&] {
    const std::unique_ptr<QelAnalyticMatchSurface> match(CreateAnalyticMirrorMatch(
        m.factory.get(), m.newest, border, plane, nullptr, QelSkillAdvanced));
    match->SetContinuity(1);
    match->Run();
    return Check(surface);
  });
}

/// The mirror match at curvature of the border v = 0 of the rational patch whose rows run from
/// x = 40 sizes back to 0, through the plane y = -2 sizes. With `evaluations`, the patch counts
/// its evaluations there.
Ending MirrorReversedPatch(Model& m, long* evaluations = nullptr) {
  QelNurbsSurface* surface =
      PlacedPatch(m, QelMathVector(), true, {}, 0, true, evaluations != nullptr);
  QelPLine* border = m.factory->CreatePLine(QelSurParam(0, 0), QelSurParam(1, 0), surface);
  const QelPlane* plane = m.factory->CreatePlane(QelMathPlane(
      QelMathPoint(0, -2 * m.size, 0), QelMathVector(1, 0, 0), QelMathVector(0, 0, 1)));
  const Ending ending = Refusing(m, [&] {
    const std::unique_ptr<QelAnalyticMatchSurface> match(CreateAnalyticMirrorMatch(
        m.factory.get(), m.newest, border, plane, nullptr, QelSkillAdvanced));
    match->SetContinuity(2);
    match->Run();
    return Check(surface);
  });
  if (evaluations) *evaluations = static_cast<CountingNurbsSurface*>(surface)->GetEvaluations();
  return ending;
}

/// The surfaces of a blend whose run returned: a run that answers none and raises nothing is a
/// failure reported as success.
Ending Answered(QelBlendSurface& blend) {
  int count = 0;
  Ending ending = Ending::kFinite;
  blend.BeginningSurface();
  for (; blend.NextSurface(); ++count) ending = Worst({ending, Check(blend.GetSurface())});
  if (count == 0) ADD_FAILURE() << "the blend answered no surface and raised no error";
  return count > 0 ? ending : Ending::kRefused;
}

/// The geometric fillet blend at tangency between the border v = 2 of a rational patch and the
/// border v = 0 of a second one 45 sizes further along y, whose pole (3, 1) is moved out to x =
/// `farX`.
Ending FilletBlendWithFarPole(Model& m, double farX) {
  QelNurbsSurface* first = PlacedPatch(m, QelMathVector(0.2, 0.1, -0.3), true);
  QelNurbsSurface* second =
      PlacedPatch(m, QelMathVector(0.2, 45.1, -0.3), false, std::pair{3, 1}, farX);
  QelPLine* borders[2] = {m.factory->CreatePLine(QelSurParam(0, 2), QelSurParam(1, 2), first),
                          m.factory->CreatePLine(QelSurParam(0, 0), QelSurParam(1, 0), second)};
  const QelChainRef chains[2] = {QelMakeForwardChain({borders[0]}, m.newest),
                                 QelMakeForwardChain({borders[1]}, m.newest)};
  return Refusing(m, [&] {
    const std::unique_ptr<QelGeometricBlendSurface> blend(CreateGeometricFilletBlendSurface(
        m.factory.get(), m.newest, chains[0].Get(), chains[1].Get(), QelSkillAdvanced));
    int orientation1 = 0, orientation2 = 0, third = 0, status = -1;
    blend->SetDefaultConfiguration(orientation1, orientation2, third, status);
    blend->SetContinuity(1, 1);
    blend->SetContinuity(2, 1);
    blend->SetTolerance(1e-3 * m.size);
    blend->Run();
    return Answered(*blend);
  });
}

/// The geometric extrapolation at curvature, of that shape option (0: none set), of the rational
/// patch 2e4 sizes out beyond its border v = 2, within a thousandth of a size.
Ending ExtrapolateRationalAtCurvature(Model& m, int shapeOption = 1) {
  QelNurbsSurface* patch = PlacedPatch(m, QelMathVector(2e4, 0, 1e4), true);
  const QelSurLimits limits = patch->GetLimits();
  QelPLine* border =
      m.factory->CreatePLine(QelSurParam(limits.GetULow(), limits.GetVHigh()),
                             QelSurParam(limits.GetUHigh(), limits.GetVHigh()), patch);
  const QelChainRef chain = QelMakeForwardChain({border}, m.newest);
  return Refusing(m, [&] {
    const std::unique_ptr<QelGeometricBlendSurface> extrapolation(CreateGeometricExtrapolSurface(
        m.factory.get(), m.newest, chain.Get(), nullptr, nullptr, QelSkillAdvanced));
    int orientation1 = 0, orientation2 = 0, third = 0, status = -1;
    extrapolation->SetDefaultConfiguration(orientation1, orientation2, third, status);
    extrapolation->SetContinuity(1, 2);
    extrapolation->SetTolerance(1e-3 * m.size);
    if (shapeOption != 0) extrapolation->SetShapeOption(shapeOption);
    extrapolation->Run();
    return Answered(*extrapolation);
  });
}

/// The wave extended at its end by `length`.
Ending ExtendCurve(Model& m, double length) {
  QelNurbsCurve* curve = WaveCurve(m);
  const QelCrvParam end = curve->GetEndLimit();
  return Refusing(m, [&] {
    const std::unique_ptr<QelFrFExtrapolNurbsCrv> extension(CreateFrFExtrapolNurbsCrvCx6(
        m.factory.get(), m.newest, curve, &end, QelCurveSideEnd, length));
    extension->Run();
    return Check(extension->GetResult());
  });
}

/// The wave extended at its end by `length` into a new curve: the wave as it was lies on the
/// result within a ten-millionth of a size, and the rounding of the poles through which the result
/// reads it, those of its end arc continued out to the extension's end.
Ending ExtendCurveKeepingIt(Model& m, double length) {
  QelNurbsCurve* curve = WaveCurve(m);
  const QelCrvParam end = curve->GetEndLimit();
  const std::unique_ptr<QelFrFExtrapolNurbsCrv> extension(CreateFrFExtrapolNurbsCrvCx6(
      m.factory.get(), m.newest, curve, &end, QelCurveSideEnd, length));
  extension->SetCreateNewCurve();
  extension->Run();
  const QelNurbsCurve* result = extension->GetResult();
  const Ending ending = Check(result);
  if (ending != Ending::kFinite) return ending;
  double largest = 0;
  for (int i = 1; i <= result->GetNumberOfControlPoints(); ++i)
    largest = std::max(largest, QelMathVector(result->GetOneControlPoint(i)).Norm());
  const int steps = 2 * (result->GetKnotVector()->GetDegree() + 1);
  const double rounding = 8 * steps * std::numeric_limits<double>::epsilon() * largest;
  double farthest = 0;
  const std::unique_ptr<QelDistanceMinPtCrv> distance(
      QelCreateDistanceMin(m.factory.get(), QelMathPoint(), result, QelSkillAdvanced));
  for (int k = 0; k <= 64; ++k) {
    distance->SetPoint(curve->EvalPoint(QelCrvParam(k / 64.0, curve->GetLimits())));
    distance->Run();
    farthest = std::max(farthest, distance->GetDistance());
  }
  EXPECT_LE(farthest, 1e-7 * m.size + rounding) << "the curve is not kept";
  return ending;
}

/// The patch 40 by 30 sizes, `origin` sizes out, extrapolated at tangency beyond its border v = 2
/// within `tolerance` (a thousandth of a size by default; in the default mode no less than the
/// resolution): the border meets the result within that, and the result's normal there is the
/// patch's within the angle resolution. At the level just before the threshold `former`, when it
/// is given, the check of the result judged one end of it alone, and the result answered lay off
/// tangency.
Ending ExtrapolateFarPatch(Model& m, short former = 0,
                           const QelMathVector& origin = QelMathVector(2e4, 0, 1e4),
                           std::optional<double> within = {}) {
  if (former) m.newest = GetVyrSoftwareConfiguration(former - 1);
  QelNurbsSurface* patch = PlacedPatch(m, origin);
  const QelSurLimits limits = patch->GetLimits();
  QelPLine* border =
      m.factory->CreatePLine(QelSurParam(limits.GetULow(), limits.GetVHigh()),
                             QelSurParam(limits.GetUHigh(), limits.GetVHigh()), patch);
  const QelChainRef chain = QelMakeForwardChain({border}, m.newest);
  const std::unique_ptr<QelGeometricBlendSurface> extrapolation(CreateGeometricExtrapolSurface(
      m.factory.get(), m.newest, chain.Get(), nullptr, nullptr, QelSkillAdvanced));
  int orientation1 = 0, orientation2 = 0, third = 0, status = -1;
  extrapolation->SetDefaultConfiguration(orientation1, orientation2, third, status);
  extrapolation->SetContinuity(1, 1);
  extrapolation->SetTolerance(within.value_or(1e-3 * m.size));
  const double tolerance = std::max(within.value_or(1e-3 * m.size), m.factory->GetResolution());
  extrapolation->Run();
  std::vector<const QelSurface*> results;
  extrapolation->BeginningSurface();
  while (extrapolation->NextSurface()) results.push_back(extrapolation->GetSurface());
  if (results.empty()) return Ending::kRefused;
  double gap = 0, angle = 0;
  for (int k = 0; k <= 32; ++k) {
    const QelSurParam at(std::lerp(limits.GetULow(), limits.GetUHigh(), k / 32.0),
                         limits.GetVHigh());
    const QelMathPoint point = patch->EvalPoint(at);
    double least = kInfinity;
    QelMathVector normal;
    for (const QelSurface* result : results) {
      if (Check(result) != Ending::kFinite) return Ending::kNotFinite;
      const std::unique_ptr<QelDistanceMinPtSur> distance(
          QelCreateDistanceMin(m.factory.get(), point, result, QelSkillAdvanced));
      distance->Run();
      if (distance->GetDistance() >= least) continue;
      least = distance->GetDistance();
      result->EvalNormal(distance->GetSurParam(), normal);
    }
    QelMathVector expected;
    patch->EvalNormal(at, expected);
    gap = std::max(gap, least);
    angle = std::max(angle, std::acos(std::min(1.0, std::abs(normal.Dot(expected)))));
  }
  if (former) {
    EXPECT_GT(angle, m.factory->GetResolution(1)) << "the former check is kept";
    return Ending::kFinite;
  }
  EXPECT_LE(gap, tolerance) << "the border is off the result";
  EXPECT_LE(angle, m.factory->GetResolution(1)) << "the result is not tangent to the patch";
  return Ending::kFinite;
}

// ---- Sweeps ----

/// Every surface of a sweep's results, extruded pieces and marched sweeps alike, sampled; a
/// refusal without any.
Ending CheckSweep(QelGeneralizedSweepSurface* sweep) {
  Ending ending = Ending::kFinite;
  int count = 0;
  sweep->BeginningExtrudedSweep();
  while (sweep->NextExtrudedSweep()) {
    for (int i = 0; i < sweep->GetNumberOfExtrudedSurfaces(); ++i, ++count)
      ending = Worst({ending, Check(sweep->GetExtrudedSurfaces()[i]->GetExtrudedSurface())});
  }
  sweep->BeginningSweep();
  while (sweep->NextSweep()) {
    for (int i = 0; i < sweep->GetNumberOfSurfaces(); ++i, ++count)
      ending = Worst({ending, Check(sweep->GetSurfaces()[i])});
  }
  return count == 0 ? Ending::kRefused : ending;
}

/// What a sweep of one profile along one guide is given besides its curves.
struct SweepOptions {
  std::optional<double> tolerance;  ///< the result tolerance, in model sizes
  const double* viewing = nullptr;  ///< the viewing direction, or none
  bool shrinking = false;           ///< a scaling law from 1 down to 0
  bool canonic = false;             ///< exact on lines and circle arcs
};

/// The wave's guide, in model sizes.
QelNurbsCurve* Guide(const Model& model) { return WaveCurve(model); }

/// A segment of 10 model sizes across the start of the wave, in the plane normal to it.
QelNurbsCurve* Across(const Model& model) {
  const QelMathPoint start = WavePoints(model)[0] * (1 / model.size);
  return Segment(model, start, start + QelMathVector(0, 0, 10));
}

/// One profile along one guide, run after its options; the laws stay the caller's.
Ending SweepAlong(Model& model, QelCurve* guide, QelCurve* profile, SweepOptions options = {}) {
  const QelChainRef guideChain = QelMakeForwardChain({guide}, model.newest);
  const QelChainRef profileChain = QelMakeForwardChain({profile}, model.newest);
  QelLaw* law = options.shrinking ? model.factory->CreateLinearLaw(0, 1, 1, 0) : nullptr;
  const Ending ending = Refusing(model, [&] {
    const std::unique_ptr<QelCrvUnspecSweep> sweep(
        options.canonic ? CreateCanonicCrvUnspecSweep(model.factory.get(), guideChain.Get(),
                                                      profileChain.Get(), 1, QelSkillAdvanced)
                        : CreateCrvUnspecSweep(model.factory.get(), guideChain.Get(),
                                               profileChain.Get(), 1, QelSkillAdvanced));
    sweep->SetSoftwareConfiguration(model.newest);
    if (options.tolerance) sweep->SetResultTolerance(*options.tolerance * model.size);
    if (options.viewing) sweep->SetViewingDir(options.viewing);
    if (law) sweep->SetScalingLaw(law);
    sweep->Run();
    return CheckSweep(sweep.get());
  });
  if (law) model.factory->Remove(law);
  return ending;
}

/// A profile between two guides, placed in `positioningMode`; `profileEnd` is where the profile
/// ends, in model sizes, where the second guide starts at (0, 20, 0).
Ending SweepBetween(Model& model, bool crossing, const QelMathPoint& profileEnd,
                    int positioningMode = 1, std::optional<double> tolerance = {}) {
  const QelChainRef first = QelMakeForwardChain(
      {Segment(model, QelMathPoint(0, 0, 0), QelMathPoint(100, crossing ? 60 : 0, 0))},
      model.newest);
  const QelChainRef second = QelMakeForwardChain(
      {Segment(model, QelMathPoint(0, 20, 0), QelMathPoint(100, crossing ? -20 : 40, 0))},
      model.newest);
  const double s = model.size;
  const QelChainRef profile =
      QelMakeForwardChain({Cubic(model, {QelMathPoint(0, 0, 0), QelMathPoint(0, 7 * s, 10 * s),
                                         QelMathPoint(0, 14 * s, 10 * s), profileEnd * s})},
                          model.newest);
  QelFrFCompositeCurve* guides[] = {first.Get(), second.Get()};
  return Refusing(model, [&] {
    const std::unique_ptr<QelBiRailSweep> sweep(CreateBiRailSweep(
        model.factory.get(), guides, profile.Get(), positioningMode, QelSkillAdvanced));
    sweep->SetSoftwareConfiguration(model.newest);
    if (tolerance) sweep->SetResultTolerance(*tolerance * model.size);
    sweep->Run();
    return CheckSweep(sweep.get());
  });
}

/// Profiles at the ends of two guides: a wave in a plane y = constant, and its copy shifted by 20
/// model sizes along y (or crossing it), each profile an arch in the normal plane of the first.
Ending SweepProfiles(Model& model, bool crossing, std::optional<double> tolerance = {},
                     std::optional<double> orderingTolerance = {}) {
  const double s = model.size;
  std::vector<QelMathPoint> wave, other;
  for (int k = 0; k < 30; ++k) {
    const double t = k / 29.0;
    wave.push_back(QelMathPoint(7 + 100 * t, -3, 4 + 20 * std::sin(5 * t * t)) * s);
    other.push_back(wave.back() + QelMathVector(0, (crossing ? 40 * t - 20 : 20) * s, 0));
  }
  QelNurbsCurve* guide = Cubic(model, wave);
  const QelChainRef first = QelMakeForwardChain({guide}, model.newest);
  const QelChainRef second = QelMakeForwardChain({Cubic(model, other)}, model.newest);
  auto across = [&](const QelMathPoint& a, const QelMathPoint& b, const QelCrvParam& at) {
    const QelMathVector tangent = guide->EvalFirstDeriv(at);
    const QelMathVector up = QelMathVector(0, 1, 0).Cross(tangent).Normalized() * (4 * s);
    return QelMakeForwardChain(
        {Cubic(model, {a, a + (1 / 3.0) * (b - a) + up, a + (2 / 3.0) * (b - a) + up, b})},
        model.newest);
  };
  const QelChainRef start = across(wave.front(), other.front(), guide->GetStartLimit());
  const QelChainRef end = across(wave.back(), other.back(), guide->GetEndLimit());
  QelFrFCompositeCurve* guides[] = {first.Get(), second.Get()};
  QelFrFCompositeCurve* profiles[] = {start.Get(), end.Get()};
  return Refusing(model, [&] {
    const std::unique_ptr<QelCrvCrvSweep> sweep(
        CreateCrvCrvSweep(model.factory.get(), guides, 2, profiles, 2, QelSkillAdvanced));
    sweep->SetSoftwareConfiguration(model.newest);
    if (tolerance) sweep->SetResultTolerance(*tolerance * model.size);
    if (orderingTolerance) sweep->SetOrderingTolerance(*orderingTolerance * model.size);
    sweep->Run();
    return CheckSweep(sweep.get());
  });
}

/// A circular pipe about the spine, of a radius from `startRadius` to `endRadius` model sizes.
Ending Pipe(Model& model, QelCurve* spine, double startRadius, double endRadius,
            std::optional<double> tolerance = {}) {
  const QelChainRef chain = QelMakeForwardChain({spine}, model.newest);
  QelLaw* law =
      model.factory->CreateLinearLaw(0, startRadius * model.size, 1, endRadius * model.size);
  const Ending ending = Refusing(model, [&] {
    const std::unique_ptr<QelCanonicProfileSweep> pipe(CreateCanonicProfileSweep(
        model.factory.get(), chain.Get(), 2, nullptr, 0, QelSkillAdvanced));
    pipe->SetSoftwareConfiguration(model.newest);
    if (tolerance) pipe->SetResultTolerance(*tolerance * model.size);
    pipe->SetCenterCurve(chain.Get());
    pipe->SetFirstValueLaw(law);
    pipe->Run();
    return CheckSweep(pipe.get());
  });
  model.factory->Remove(law);
  return ending;
}

/// A ruled sweep between the wave laid flat and its copy 10 model sizes above it.
Ending RuledBetween(Model& model) {
  std::vector<QelMathPoint> flat = WavePoints(model), above;
  for (QelMathPoint& p : flat) {
    p = QelMathPoint(p.GetX(), p.GetY(), 0);
    above.push_back(p + QelMathVector(0, 0, 10 * model.size));
  }
  const QelChainRef first = QelMakeForwardChain({Cubic(model, flat)}, model.newest);
  const QelChainRef second = QelMakeForwardChain({Cubic(model, above)}, model.newest);
  QelFrFCompositeCurve* guides[] = {first.Get(), second.Get()};
  return Refusing(model, [&] {
    const std::unique_ptr<QelCanonicProfileSweep> sweep(
        CreateCanonicProfileSweep(model.factory.get(), guides[0], 1, guides, 2, QelSkillAdvanced));
    sweep->SetSoftwareConfiguration(model.newest);
    sweep->Run();
    return CheckSweep(sweep.get());
  });
}

/// The guides of a ruled sweep: a wave laid flat along x on uneven knots, and its copy 9.96
/// above it.
std::vector<QelNurbsCurve*> FlatWaveAndCopy(const Model& model) {
  const QelKnotVector knots = QelKnotVector::CreateClamped(
      3, std::vector<double>{0, 1.3556132, 2.7697037, 3.4727168, 4.4029686, 5.0891898}, 1);
  const double xy[8][2] = {{0, 0},
                           {4.8076011, 1.0397549},
                           {11.172642, 2.2886189},
                           {17.343457, 3.2245152},
                           {23.870081, 3.7956578},
                           {28.527474, 3.8968217},
                           {35.473342, 3.5580760},
                           {40, 3.0429965}};
  std::vector<QelNurbsCurve*> guides;
  for (const double z : {0.0, 9.9627987}) {
    std::vector<QelMathPoint> poles;
    for (const auto& p : xy) poles.push_back(QelMathPoint(p[0], p[1], z) * model.size);
    guides.push_back(model.factory->CreateNurbsCurve(knots, false, poles));
  }
  return guides;
}

/// The farthest of 2049 points of each curve, even in its parameter, from the surfaces that a
/// sweep answered, its extruded pieces and its other results alike, by the platform's nearest
/// points; infinite where it answered none.
double FarthestFromSweep(const Model& model, QelSoftwareConfiguration* configuration,
                         QelGeneralizedSweepSurface* sweep,
                         const std::vector<QelNurbsCurve*>& curves) {
  std::vector<std::unique_ptr<QelDistanceMinPtSur>> distances;
  const auto measure = [&](const QelSurface* surface) {
    distances.emplace_back(QelCreateDistanceMin(model.factory.get(), configuration, QelMathPoint(),
                                                surface, QelSkillAdvanced));
  };
  sweep->BeginningExtrudedSweep();
  while (sweep->NextExtrudedSweep()) {
    for (int i = 0; i < sweep->GetNumberOfExtrudedSurfaces(); ++i)
      measure(sweep->GetExtrudedSurfaces()[i]->GetExtrudedSurface());
  }
  sweep->BeginningSweep();
  while (sweep->NextSweep()) {
    for (int i = 0; i < sweep->GetNumberOfSurfaces(); ++i) measure(sweep->GetSurfaces()[i]);
  }
  double farthest = 0;
  for (const QelNurbsCurve* curve : curves) {
    for (int k = 0; k <= 2048; ++k) {
      const QelMathPoint point = curve->EvalPoint(QelCrvParam(k / 2048.0, curve->GetLimits()));
      double least = kInfinity;
      for (const std::unique_ptr<QelDistanceMinPtSur>& distance : distances) {
        distance->SetPoint(point);
        distance->Run();
        least = std::min(least, distance->GetDistance());
      }
      farthest = std::max(farthest, least);
    }
  }
  return farthest;
}

/// The ruled sweep between `FlatWaveAndCopy` within `tolerance` sizes at a level, and the
/// farthest of 2049 points of each guide from its surfaces.
Ending RuledOverFlatWave(Model& model, short level, double tolerance, double& farthest) {
  QelSoftwareConfiguration* configuration = GetVyrSoftwareConfiguration(level);
  const std::vector<QelNurbsCurve*> curves = FlatWaveAndCopy(model);
  const QelChainRef first = QelMakeForwardChain({curves[0]}, configuration);
  const QelChainRef second = QelMakeForwardChain({curves[1]}, configuration);
  QelFrFCompositeCurve* guides[] = {first.Get(), second.Get()};
  return Refusing(model, [&] {
    const std::unique_ptr<QelCanonicProfileSweep> sweep(
        CreateCanonicProfileSweep(model.factory.get(), guides[0], 1, guides, 2, QelSkillAdvanced));
    sweep->SetSoftwareConfiguration(configuration);
    sweep->SetResultTolerance(tolerance * model.size);
    sweep->Run();
    const Ending ending = CheckSweep(sweep.get());
    if (ending != Ending::kFinite) return ending;
    farthest = FarthestFromSweep(model, configuration, sweep.get(), curves);
    return Ending::kFinite;
  });
}

/// A full circle of radius 30 model sizes in the plane z = 4.
QelCurve* Loop(const Model& model) {
  return model.factory->CreateCircle(
      30 * model.size, QelMathPlane(QelMathPoint(7, -3, 4) * model.size, QelMathVector(1, 0, 0),
                                    QelMathVector(0, 1, 0)));
}

// ---- Surface fitting and editing ----

/// A bicubic whose poles all lie on the segment along x: a patch without area.
QelNurbsSurface* Degenerate(const Model& model) {
  return Bicubic(model,
                 [&](int i, int j) { return QelMathPoint(20 * i + 5 * j, 0, 3) * model.size; });
}

/// A bicubic whose first row of poles collapses to one point: a cap with a pole.
QelNurbsSurface* Capped(const Model& model) {
  return Bicubic(model, [&](int i, int j) {
    const double a = 1.3 * j;
    return i == 0 ? QelMathPoint(40, 30, 20) * model.size
                  : QelMathPoint(40 + 10 * i * std::cos(a), 30 + 12 * i * std::sin(a),
                                 20 - 3 * i * i) *
                        model.size;
  });
}

/// An analytic match at G2 of the border u = 0 of a patch onto a target, run at once.
Ending AnalyticMatchOnto(Model& m, const QelCurve* target) {
  QelNurbsSurface* surface = WavyPatch(m, 0);
  QelPLine* border = m.factory->CreatePLine(QelSurParam(0, 0), QelSurParam(0, 1), surface);
  return Refusing(m, [&] {
    const std::unique_ptr<QelAnalyticMatchSurface> match(QelCreateAnalyticMatchSurface(
        m.factory.get(), m.newest, border, target, target->GetLimits(), QelSkillAdvanced));
    match->SetContinuity(2);
    match->Run();
    return Check(surface);
  });
}

/// A quarter of a sphere of radius 30 model sizes up to its north pole.
QelSurface* Sphere(const Model& model) {
  return model.factory->CreateSphere(AxisAt(QelMathPoint(7, -3, 4) * model.size), 30 * model.size,
                                     0, 1.5, 0, 3.141592653589793 / 2);
}

/// The fit of the surface over its limits; a forced fit skips the exact conversion.
Ending FitSurface(Model& model, const QelSurface* surface, double tolerance, bool forced) {
  if (surface == nullptr) return Ending::kRefused;
  return Refusing(model, [&] {
    const std::unique_ptr<QelSurFittingToNurbsSur> fitter(
        QelCreateSurFittingToNurbsSur(model.factory.get(), model.newest, surface,
                                      surface->GetLimits(), tolerance, 0, QelSkillAdvanced));
    if (!fitter) return Ending::kRefused;
    if (forced) fitter->ForceFitting();
    fitter->Run();
    if (!std::isfinite(fitter->GetMaxDeviation())) return Ending::kNotFinite;
    return Check(fitter->GetNurbsSurface());
  });
}

/// The exact conversion of the surface to NURBS.
Ending ConvertSurface(Model& model, const QelSurface* surface) {
  return Refusing(model, [&] {
    const std::unique_ptr<QelConvertSurToNurbsSur> converter(
        QelCreateConvertSurToNurbsSur(model.factory.get(), model.newest, surface));
    if (!converter || converter->Run() == QelConvertSurNotConvertible) return Ending::kRefused;
    return Check(converter->GetNurbsSurface());
  });
}

/// The exact conversion of a cone of base radius `radius` model sizes, 20 along its slant, about
/// an axis placed `origin` away, cut to its limits: every point of the cone lies on the result
/// where the parameter map puts it, within the resolution, or within the rounding of the
/// coordinates where a factory far smaller than the model resolves less than they do.
Ending ConvertRestrictedCone(Model& model, const QelMathVector& origin = {}, double radius = 7) {
  const QelMathAxis axis(QelMathPoint(3, -2, 1) * model.size + origin, QelMathVector(0.6, 0.8, 0),
                         QelMathVector(-0.8, 0.6, 0), QelMathVector(0, 0, 1));
  const QelSurface* cone =
      model.factory->CreateCone(axis, radius * model.size, 1.1, 0.2, 5.5, 0, 20 * model.size);
  const std::unique_ptr<QelConvertSurToNurbsSur> converter(
      QelCreateConvertSurToNurbsSur(model.factory.get(), model.newest, cone));
  converter->SetRestrictToLimits(true);
  converter->Run();
  const QelNurbsSurface* result = converter->GetNurbsSurface();
  const Ending ending = Check(result);
  if (ending != Ending::kFinite) return ending;
  const QelSurLimits& limits = cone->GetLimits();
  double miss = 0, reach = 0;
  for (int i = 0; i <= 8; ++i) {
    for (int j = 0; j <= 8; ++j) {
      const QelSurParam at =
          cone->CreateParam(std::lerp(limits.GetULow(), limits.GetUHigh(), i / 8.0),
                            std::lerp(limits.GetVLow(), limits.GetVHigh(), j / 8.0));
      const QelMathPoint point = cone->EvalPoint(at);
      reach = std::max(reach, QelMathVector(point).Norm());
      miss = std::max(miss, result->EvalPoint(converter->GetParamOnNurbs(at)).DistanceTo(point));
    }
  }
  EXPECT_LE(miss, model.factory->GetResolution() + 1e-9 * reach) << "the map misses the result";
  return ending;
}

/// The offset of the surface by `distance` model sizes within `tolerance` model sizes.
Ending Offset(Model& model, QelSurface* surface, double distance, double tolerance) {
  return Refusing(model, [&] {
    const std::unique_ptr<QelFrFOffsetSur> offset(
        QelCreateFrFOffsetSur(model.factory.get(), surface, distance * model.size,
                              tolerance * model.size, QelSkillAdvanced));
    if (!offset) return Ending::kRefused;
    offset->SetSoftwareConfiguration(model.newest);
    offset->Run();
    QelNurbsSurface* result = offset->GetSurface();
    if (result && !std::isfinite(offset->GetMaxDeviation())) return Ending::kNotFinite;
    return Check(result);
  });
}

/// The surface faired in place with that weight.
Ending Fair(Model& model, QelNurbsSurface* surface, double weight) {
  return Refusing(model, [&] {
    const std::unique_ptr<QelFairingSur> fairing(
        CreateFairingSur(model.factory.get(), surface, weight, QelSkillAdvanced));
    if (!fairing) return Ending::kRefused;
    fairing->Run();
    return Check(surface);
  });
}

/// The poles of the surface smoothed in place with that factor, its borders free.
Ending SmoothPoles(Model& model, QelNurbsSurface* surface, double factor) {
  return Refusing(model, [&] {
    const std::unique_ptr<QelSurVertexSmoothing> smoothing(
        QelCreateSurVertexSmoothing(model.newest, surface, factor, 0, 0, 0, 0, nullptr));
    if (!std::isfinite(smoothing->GetMaxDeviation())) return Ending::kNotFinite;
    return Check(surface);
  });
}

/// The poles of the surface moved in place by one displacement, its borders kept to G2.
Ending MovePoles(Model& model, QelNurbsSurface* surface, const QelMathVector& displacement) {
  return Refusing(model, [&] {
    QelMathGridOfVectors grid(surface->GetNumberOfControlPointsU(),
                              surface->GetNumberOfControlPointsV());
    for (int i = 0; i < grid.GetNumberOfRows(); ++i)
      for (int j = 0; j < grid.GetNumberOfColumns(); ++j) grid.SetVector(displacement, i, j);
    const std::unique_ptr<QelSurVertexG2Modification> modification(
        QelCreateSurVertexG2ModificationCx2(model.factory.get(), model.newest, surface, 2, 2, 2, 2,
                                            &grid, QelSkillBasic));
    return Check(surface);
  });
}

/// The degrees of the surface lowered to 1 x 2 within `deviation` model sizes.
Ending LowerDegrees(Model& model, QelNurbsSurface* surface, double deviation) {
  return Refusing(model, [&] {
    const std::unique_ptr<QelSurDegreeModification> lowering(QelCreateSurDegreeModification(
        model.factory.get(), model.newest, surface, 1, 2, deviation * model.size));
    if (!std::isfinite(lowering->GetMaxDeviation())) return Ending::kNotFinite;
    return Check(surface);
  });
}

/// The border u = 0 of the surface moved outwards by `ratio` percent of its end arc.
Ending ExtendBorder(Model& model, QelNurbsSurface* surface, double ratio) {
  return Refusing(model, [&] {
    const QelSurLimits& limits = surface->GetLimits();
    const std::unique_ptr<QelSurParametricExtend> extension(
        QelCreateSurParametricExtend(model.newest, surface, QelSurParam(0, 0.5, limits), ratio));
    return Check(surface);
  });
}

/// The surface drawn in place towards points 5 model sizes above it, seen along `direction` (null:
/// by least distance), every border held; `pointCount` 0 hands no points.
Ending InterproxPoints(Model& m, QelNurbsSurface* surface, const QelMathDirection* direction,
                       int pointCount = 25, double tolerance = 0.01, double height = 8) {
  QelMathSetOfPointsND points(3);
  for (int k = 0; k < pointCount; ++k)
    points.AddPoint(QelMathPoint(12 + 13.0 * (k % 5), 15 + 17.0 * (k / 5), k == 7 ? height : 8) *
                    m.size);
  const int impositions[4] = {1, 1, 1, 1};
  QelListPtrQelSurface surfaces;
  surfaces.Append(surface);
  return Refusing(m, [&] {
    const std::unique_ptr<QelInterproxSur> interprox(
        QelCreateInterproxSur(m.factory.get(), m.newest, surfaces, pointCount ? &points : nullptr,
                              nullptr, 0.1, 0.1, tolerance * m.size, impositions, direction));
    return Check(surface);
  });
}

/// Every piece of a break that ran, handed over, checked and removed.
Ending Pieces(Model& m, QelBreakSurface& cut) {
  Ending worst = Ending::kFinite;
  bool any = false;
  for (int k = 0; k < cut.GetNumberOfSurfaces(); ++k) {
    QelSurface* piece = cut.GetSurface(k);
    if (piece == nullptr) continue;
    any = true;
    worst = Worst({worst, Check(piece)});
    m.factory->Remove(piece);
  }
  return any ? worst : Ending::kRefused;
}

/// The surface cut along the p-line from `start` to `end`: an iso line gives the exact cut, any
/// other line the cut fitted within `tolerance` model sizes.
Ending BreakAlong(Model& m, QelSurface* surface, const QelSurParam& start, const QelSurParam& end,
                  double tolerance = 1e-3) {
  QelListPtrQelPCurve curves;
  curves.Append(m.factory->CreatePLine(start, end, surface));
  return Refusing(m, [&] {
    const std::unique_ptr<QelBreakSurface> cut(
        QelCreateBreakSurface(m.factory.get(), m.newest, curves, QelSkillAdvanced));
    cut->SetTolerance(tolerance * m.size);
    cut->Run();
    return Pieces(m, *cut);
  });
}

/// The surface cut into four at the point of parameters `at`.
Ending BreakAt(Model& m, QelSurface* surface, const QelSurParam& at) {
  QelPointOnSurface* point = m.factory->CreatePointOnSurface(at, surface);
  return Refusing(m, [&] {
    const std::unique_ptr<QelBreakSurface> cut(
        QelCreateBreakSurface(m.factory.get(), m.newest, point, QelSkillAdvanced));
    cut->Run();
    return Pieces(m, *cut);
  });
}

/// The former joining of two surfaces, which answers null.
Ending JoinSurfaces(Model& m, const QelSurface* first, const QelSurface* second) {
  return Refusing(m, [&] {
    const QelTraceCapture quiet;
    const std::unique_ptr<QelConcatenationSurface> join(
        QelCreateConcatenationSurface(m.factory.get(), first, second));
    if (!join) return Ending::kRefused;
    join->Run();
    return Check(join->GetSurface());
  });
}

/// What a fillet approximation is handed.
enum class FilletInput { kFillet, kNoSupports, kNoFillets, kPlainPatch };

/// The approximation of a fillet between its two supports as NURBS; a run that answers a failure
/// is a refusal.
Ending ApproximateFillet(Model& m, QelFilletSurface* fillet, FilletInput input,
                         std::optional<double> lengthUnit = {}) {
  QelGeoFactory* factory = m.factory.get();
  QelSurface* face = fillet;
  if (input == FilletInput::kPlainPatch) face = Flat(m);
  QelBody* fillets = input == FilletInput::kNoFillets
                         ? nullptr
                         : QelCreateShellBody(factory, {face}, {face->GetLimits()}, 1e-6);
  QelBody* supports[2] = {nullptr, nullptr};
  for (int k = 0; k < 2 && input != FilletInput::kNoSupports; ++k) {
    supports[k] = QelCreateFaceBody(factory, dynamic_cast<QelSurface*>(fillet->GetSupport(k)),
                                    QelSurLimits());
  }
  return Refusing(m, [&] {
    const std::unique_ptr<QelFrFFilletStyleGlobalNurbsOpe> op(QelCreateFrFFilletStyleGlobalNurbsOpe(
        factory, m.newest, supports[0], supports[1], fillets));
    if (lengthUnit) op->SetSegmentation(*lengthUnit, 6, 1000);
    if (op->Run() != 0 || !op->GetResultSurfaces()) return Ending::kRefused;
    Ending ending = Ending::kFinite;
    for (const QelSurface* result : *op->GetResultSurfaces())
      ending = Worst({ending, Check(result)});
    return ending;
  });
}

/// A bipar of 4 x 4 poles with one of them NaN, made a NURBS surface.
Ending BiparWithNaN(Model& model) {
  QelMathSetOfPoints poles(16);
  for (int k = 0; k < 16; ++k) poles.SetPoint(QelMathPoint(10.0 * (k / 4), 12.0 * (k % 4), 1), k);
  poles.SetPoint(QelMathPoint(kNaN, 1, 1), 6);
  return Check(
      QelMathNurbsBipar(model.newest, poles, 4, 4).ConvertToNurbsSurface(model.factory.get()));
}

// ---- Nets and fills, as models break them ----

/// A cubic of the model through four points, given in model sizes.
QelNurbsCurve* Through(const Model& model, std::vector<QelMathPoint> points) {
  for (QelMathPoint& point : points) point = point * model.size;
  return model.factory->CreateInterpolatingCurve(SetOf(points));
}

/// The grid net with its middle profile replaced: one that stops short of the last guide, or one
/// that winds across the middle guide twice.
Net BrokenNet(Model& model, bool shortProfile) {
  Net net = MakeNet(model, {0, 50, 100}, {0, 40, 100});
  QelCurve* profile = shortProfile
                          ? Segment(model, QelMathPoint(40, -10, 0), QelMathPoint(40, 80, 0))
                          : Through(model, {{40, -10, 0}, {45, 60, 0}, {35, 40, 0}, {40, 110, 0}});
  if (!profile) return net;
  net.chains.push_back(QelMakeForwardChain({profile}, model.newest));
  net.profiles[1] = net.chains.back().Get();
  return net;
}

/// The hole of five sides with side 2 moved by `gap` model sizes, off its neighbours.
std::vector<QelCurve*> GappedLoop(const Model& model, double gap) {
  std::vector<QelCurve*> curves = HoleLoop(model, 5);
  QelNurbsCurve* side = static_cast<QelNurbsCurve*>(curves[2]);
  std::vector<QelMathPoint> poles;
  for (int k = 0; k < 4; ++k)
    poles.push_back(side->EvalPoint(QelCrvParam(k / 3.0, side->GetLimits())) +
                    QelMathVector(0, 0, gap * model.size));
  curves[2] = model.factory->CreateInterpolatingCurve(SetOf(poles));
  return curves;
}

/// Four sides of a hole, tangent to their supports, where two sides lie on a tilted plane and two
/// on a flat one: the supports disagree at the corners where they meet.
Ending FillOnDisagreeingSupports(Model& model) {
  const double s = model.size;
  const QelPlane* flat = model.factory->CreatePlane(
      QelMathPlane(QelMathPoint(0, 0, 0), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0)));
  const QelPlane* tilted = model.factory->CreatePlane(
      QelMathPlane(QelMathPoint(0, 0, 0), QelMathVector(1, 0, 0), QelMathVector(0, 0.9, 0.436)));
  const QelSurParam corners[4] = {{0, 0}, {60 * s, 0}, {60 * s, 40 * s}, {0, 40 * s}};
  std::vector<const QelCurve*> sides;
  std::vector<QelCrvLimits> limits;
  for (int k = 0; k < 4; ++k) {
    const QelPLine* side =
        model.factory->CreatePLine(corners[k], corners[(k + 1) % 4], k < 2 ? flat : tilted);
    sides.push_back(side);
    limits.push_back(side->GetLimits());
  }
  return Refusing(model, [&] {
    const std::unique_ptr<QelFillSurface> fill(
        CreateFillSurface(model.factory.get(), 4, sides.data(), limits.data(), QelSkillAdvanced));
    if (!fill) return Ending::kRefused;
    fill->SetSoftwareConfiguration(model.newest);
    for (int k = 1; k <= 4; ++k) fill->SetContinuity(k, 1);
    fill->Run();
    fill->Beginning();
    if (!fill->Next()) return Ending::kRefused;
    Ending worst = Ending::kFinite;
    for (int i = 0; i < fill->GetNumberOfSurfaces(); ++i)
      worst = Worst({worst, Check(fill->GetSurface()[i])});
    return worst;
  });
}

// ---- Developments ----

/// The development of the surface onto the plane z = 0, or onto no plane.
Ending Develop(Model& model, QelSurface* surface, bool withPlane,
               std::optional<double> scaleRatio = {}) {
  QelPlane* plane =
      withPlane ? model.factory->CreatePlane(QelMathPlane(
                      QelMathPoint(0, 0, 0), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0)))
                : nullptr;
  return Refusing(model, [&] {
    const std::unique_ptr<QelDevelopRuledSurface> development(CreateDevelopRuledSurface(
        model.factory.get(), model.newest, surface, surface->GetLimits(), plane, QelSkillAdvanced));
    if (scaleRatio) development->SetScaleRatio(*scaleRatio);
    development->Run();
    return Check(development->GetResult());
  });
}

/// A ruled patch between a wave and a line, in model sizes; a patch of rulings of zero length
/// when the line is the wave itself.
QelNurbsSurface* RuledPatch(const Model& model, bool collapsed) {
  QelMathGridOfPoints poles(4, 2);
  for (int i = 0; i < 4; ++i) {
    const QelMathPoint wave = QelMathPoint(30 * i, 5 * (i % 2), 3 * i) * model.size;
    poles(i, 0) = wave;
    poles(i, 1) = collapsed ? wave : QelMathPoint(30 * i, 25, 0) * model.size;
  }
  return model.factory->CreateNurbsSurface(
      QelKnotVector::CreateClamped(3, std::vector<double>{0, 1}, 1),
      QelKnotVector::CreateClamped(1, std::vector<double>{0, 1}, 1), false, poles);
}

/// A ruled patch between a parabola in the plane z = 0 and its copy 8 model sizes above it, the
/// copy run at another speed (weights 1, 2, 4), laid on the plane z = 0: a development whose
/// rulings change their length by more than the resolution ends as not finite.
Ending DevelopCopyAtAnotherSpeed(Model& model) {
  const double xy[3][2] = {{0, 0}, {10, 12}, {20, 0}}, weight[3] = {1, 2, 4};
  QelMathGridOfPoints poles(3, 2);
  std::vector<double> weights;
  for (int i = 0; i < 3; ++i) {
    poles(i, 0) = QelMathPoint(xy[i][0], xy[i][1], 0) * model.size;
    poles(i, 1) = QelMathPoint(xy[i][0], xy[i][1], 8) * model.size;
    weights.insert(weights.end(), {1.0, weight[i]});
  }
  QelNurbsSurface* patch = model.factory->CreateNurbsSurface(QelKnotVector::CreateOneArc(2, 0, 1),
                                                             QelKnotVector::CreateOneArc(1, 0, 1),
                                                             true, poles, weights.data());
  QelPlane* plane = model.factory->CreatePlane(
      QelMathPlane(QelMathPoint(0, 0, 0), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0)));
  return Refusing(model, [&] {
    const std::unique_ptr<QelDevelopRuledSurface> development(CreateDevelopRuledSurface(
        model.factory.get(), model.newest, patch, patch->GetLimits(), plane, QelSkillAdvanced));
    development->Run();
    const QelSurface* result = development->GetResult();
    QelMathTransformation2D map;
    if (result == nullptr || !development->GetLinearTransformation(map)) return Check(result);
    for (int i = 0; i <= 20; ++i) {
      const double u = i / 20.0;
      const QelMathPoint2D a = map * QelMathPoint2D(u, 0), b = map * QelMathPoint2D(u, 1);
      const double developed = result->EvalPoint(result->CreateParam(a[0], a[1]))
                                   .DistanceTo(result->EvalPoint(result->CreateParam(b[0], b[1])));
      const double truth = patch->EvalPoint(patch->CreateParam(u, 0))
                               .DistanceTo(patch->EvalPoint(patch->CreateParam(u, 1)));
      if (!(std::abs(developed - truth) <= model.factory->GetResolution()))
        return Ending::kNotFinite;
    }
    return Check(result);
  });
}

/// The support of the wave border of a ruled patch laid flat on the plane z = 0 at that scale
/// ratio; a run that answers -1 is a refusal.
Ending Flatten(Model& model, double scaleRatio) {
  QelNurbsSurface* patch = RuledPatch(model, false);
  QelPLine* border = model.factory->CreatePLine(QelSurParam(0, 0), QelSurParam(1, 0), patch);
  const QelPlane* plane = model.factory->CreatePlane(
      QelMathPlane(QelMathPoint(0, 0, 0), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0)));
  return Refusing(model, [&] {
    QelSurfaceFlattener* made = CreateSurfaceFlattener(
        model.factory.get(), model.newest, border, border->GetLimits(), plane, QelSkillAdvanced);
    const std::unique_ptr<QelSurfaceFlattener, void (*)(QelSurfaceFlattener*)> flattener(
        made, [](QelSurfaceFlattener* f) { Remove(f); });
    flattener->SetSurface(patch, patch->GetLimits(), false);
    flattener->SetCurve(border, border->GetLimits());
    flattener->SetSourceAxis(AxisAt(QelMathPoint(0, 0, 0)));
    flattener->SetTargetAxis(AxisAt(QelMathPoint(5, 6, 0)));
    flattener->SetScaleRatio(scaleRatio);
    if (flattener->Run() != 0) return Ending::kRefused;
    return Check(flattener->GetResult());
  });
}

/// A wavy bicubic with one pole moved out to `far` along z.
QelNurbsSurface* FarPole(const Model& model, double far) {
  return Bicubic(model, [&](int i, int j) {
    return i == 2 && j == 3 ? QelMathPoint(40, 75, far)
                            : QelMathPoint(20 * i, 25 * j, 3 * ((i + j) % 2)) * model.size;
  });
}

/// The quality analysis of the chain of one curve: finite figures, or a refusal.
Ending Quality(Model& model, QelCurve* curve) {
  const QelChainRef chain = QelMakeForwardChain({curve}, model.newest);
  const std::unique_ptr<QelCurveQualityAnalysis> quality(
      QelCreateCurveQualityAnalysis(model.newest, model.factory.get(), chain.Get()));
  if (quality->Run() != 0) return Ending::kRefused;
  double length = 0, least = 0, greatest = 0;
  quality->GetTotalLength(length);
  quality->GetCurvatureBounds(least, greatest);
  return std::isfinite(length) && std::isfinite(least) && std::isfinite(greatest)
             ? Ending::kFinite
             : Ending::kNotFinite;
}

/// The curve parameter and the point that a mapping of a chain of the curve's pieces gives at w:
/// three pieces cut at 0.3 and 0.71 of its range, each its own copy.
Ending MapAt(Model& model, bool precise, double w, const QelCurve* curve) {
  const QelCrvLimits whole = curve->GetLimits();
  const QelChainRef chain = QelMakeForwardChain(
      {model.factory->CreateSimCurve(curve), model.factory->CreateSimCurve(curve),
       model.factory->CreateSimCurve(curve)},
      model.newest);
  const double cuts[] = {0, 0.3, 0.71, 1};
  for (int i = 0; i < 3; ++i) {
    chain->SetCurveLimits(
        i, QelCrvLimits(QelCrvParam(cuts[i], whole), QelCrvParam(cuts[i + 1], whole)));
  }
  const QelMappingPtr mapping(precise
                                  ? CreatePreciseCompositeCurveMapping(chain.Get())
                                  : CreateDeprecatedUnpreciseCompositeCurveMapping(chain.Get()));
  int index = -1;
  double t = 0;
  mapping->GetCurveParam(w, index, t);
  QelMathPoint point;
  QelMathVector first;
  if (!mapping->Eval(w, 3, &point, &first)) return Ending::kRefused;
  return std::isfinite(t) && Finite(point) && Finite(QelMathPoint() + first) ? Ending::kFinite
                                                                             : Ending::kNotFinite;
}

struct Case {
  const char* name;
  double scale;  ///< of the factory
  double size;   ///< the model is some 100 times this
  Expect expect;
  std::function<Ending(Model&)> run;
};

// clang-format off
const Case kCases[] = {
    // The factory's own checks.
    {"the pieces of a sweep along an arc of a profile moved 1e305 away", 1, 1, Expect::kRefused,
     [](Model& m) { return PiecesAlongArc(m, QelMathVector(1e305, -2e305, 0)); }},
    {"the pieces of a sweep along an arc", 1, 1, Expect::kFinite,
     [](Model& m) { return PiecesAlongArc(m, QelMathVector(1, -2, 0)); }},
    {"project points onto a patch with a pole 1e300 out", 1, 1, Expect::kAny,
     [](Model& m) { return ProjectOnto(m, FarPole(m, 1e300)); }},
    {"a NURBS curve with a NaN pole", 1, 1, Expect::kRefused,
     [](Model& m) { return Check(Cubic(m, WaveWith(m, {1, kNaN, 2}))); }},
    {"a NURBS curve with an infinite pole", 1, 1, Expect::kRefused,
     [](Model& m) { return Check(Cubic(m, WaveWith(m, {1, 2, -kInfinity}))); }},
    {"a rational NURBS curve with a weight of 1e308, finite but past what its poles can carry", 1, 1, Expect::kRefused,
     [](Model& m) { const QelNurbsCurve* wave = WaveCurve(m); std::vector<double> w(30, 1.0); w[11] = 1e308; return Check(m.factory->CreateNurbsCurve(*wave->GetKnotVector(), true, WavePoints(m), w.data())); }},
    {"a rational bicubic with a weight of 1e308", 1, 1, Expect::kRefused,
     [](Model& m) { QelNurbsSurface* flat = Flat(m); std::vector<double> w(25, 1.0); w[12] = 1e308; return Check(m.factory->CreateNurbsSurface(*flat->GetKnotVectorU(), *flat->GetKnotVectorV(), true, flat->GetControlPoints(), w.data())); }},
    {"a rational NURBS curve with one weight 1e12 times the others, whose derivatives keep four digits", 1, 1, Expect::kRefused,
     [](Model& m) { const QelNurbsCurve* wave = WaveCurve(m); std::vector<double> w(30, 1.0); w[11] = 1e12; return Check(m.factory->CreateNurbsCurve(*wave->GetKnotVector(), true, WavePoints(m), w.data())); }},
    {"a rational bicubic with one weight 1e-12 times the others", 1, 1, Expect::kRefused,
     [](Model& m) { QelNurbsSurface* flat = Flat(m); std::vector<double> w(25, 1.0); w[0] = 1e-12; return Check(m.factory->CreateNurbsSurface(*flat->GetKnotVectorU(), *flat->GetKnotVectorV(), true, flat->GetControlPoints(), w.data())); }},
    {"a rational bicubic with an inner knot at 4.9e-324, whose first arc no derivative can span", 1, 1, Expect::kRefused,
     [](Model& m) { QelNurbsSurface* flat = Flat(m); const QelKnotVector tiny = QelKnotVector::CreateClamped(3, std::vector<double>{0, std::numeric_limits<double>::denorm_min(), 1}, 1); std::vector<double> w(25, 1.0); w[12] = 1.2; return Check(m.factory->CreateNurbsSurface(tiny, *flat->GetKnotVectorV(), true, flat->GetControlPoints(), w.data())); }},
    {"a NURBS curve on the range [0, 4.9e-324]", 1, 1, Expect::kRefused,
     [](Model& m) { const QelKnotVector tiny = QelKnotVector::CreateClamped(3, std::vector<double>{0, std::numeric_limits<double>::denorm_min()}, 1); return Check(m.factory->CreateNurbsCurve(tiny, false, std::span<const QelMathPoint>(WavePoints(m)).first(4))); }},
    {"a NURBS curve whose knots span more than the largest double", 1, 1, Expect::kRefused,
     [](Model& m) { const QelKnotVector wide = QelKnotVector::CreateClamped(3, std::vector<double>{-1e308, 1e308}, 1); return Check(m.factory->CreateNurbsCurve(wide, false, std::span<const QelMathPoint>(WavePoints(m)).first(4))); }},
    {"a line of zero length", 1, 1, Expect::kRefused,
     [](Model& m) { return Check(m.factory->CreateLine(QelMathPoint(1, 2, 3), QelMathPoint(1, 2, 3))); }},
    {"an interpolating curve through one repeated point", 1, 1, Expect::kAny,
     [](Model& m) { return Check(m.factory->CreateInterpolatingCurve(SetOf({{1, 2, 3}, {1, 2, 3}, {1, 2, 3}}))); }},

    // Fitting a curve to NURBS.
    {"fit a curve of zero length", 1, 1, Expect::kAny,
     [](Model& m) { return FitToNurbs(m, PointCurve(m), 1e-3); }},
    {"fit a cusp", 1, 1, Expect::kFinite,
     [](Model& m) { return FitToNurbs(m, CuspCurve(m), 1e-3); }},
    {"fit with a zero tolerance", 1, 1, Expect::kAny,
     [](Model& m) { return FitToNurbs(m, WaveCurve(m), 0); }},
    {"fit with a negative tolerance", 1, 1, Expect::kAny,
     [](Model& m) { return FitToNurbs(m, WaveCurve(m), -1e-3); }},
    {"fit with a NaN tolerance", 1, 1, Expect::kRefused,
     [](Model& m) { return FitToNurbs(m, WaveCurve(m), kNaN); }},
    {"fit with an infinite tolerance", 1, 1, Expect::kRefused,
     [](Model& m) { return FitToNurbs(m, WaveCurve(m), kInfinity); }},
    {"fit a model of size 1e-3", 1e-3, 1e-5, Expect::kFinite,
     [](Model& m) { return FitToNurbs(m, WaveCurve(m), 1e-6); }},
    {"fit a model of size 1e5", 1, 1e3, Expect::kFinite,
     [](Model& m) { return FitToNurbs(m, WaveCurve(m), 1); }},

    // Interpolating points.
    {"interpolate repeated points", 1, 1, Expect::kAny,
     [](Model& m) { return Interpolate(m, Doubled(WavePoints(m))); }},
    {"interpolate coincident points", 1, 1, Expect::kAny,
     [](Model& m) { return Interpolate(m, std::vector<QelMathPoint>(5, {1, 2, 3})); }},
    {"interpolate one point", 1, 1, Expect::kAny,
     [](Model& m) { return Interpolate(m, {{1, 2, 3}}); }},
    {"interpolate a NaN point", 1, 1, Expect::kRefused,
     [](Model& m) { return Interpolate(m, WaveWith(m, {kNaN, 0, 0})); }},
    {"interpolate an infinite point", 1, 1, Expect::kRefused,
     [](Model& m) { return Interpolate(m, WaveWith(m, {0, kInfinity, 0})); }},
    {"interpolate a model of size 1e-3", 1e-3, 1e-5, Expect::kFinite,
     [](Model& m) { return Interpolate(m, WavePoints(m)); }},
    {"interpolate a model of size 1e5", 1, 1e3, Expect::kFinite,
     [](Model& m) { return Interpolate(m, WavePoints(m)); }},

    // Smoothing points.
    {"smooth repeated points", 1, 1, Expect::kAny,  // refused: equal neighbours
     [](Model& m) { return SmoothPoints(m, Doubled(WavePoints(m)), 0.01); }},
    {"smooth coincident points", 1, 1, Expect::kAny,
     [](Model& m) { return SmoothPoints(m, std::vector<QelMathPoint>(6, {1, 2, 3}), 0.01); }},
    {"smooth a NaN point", 1, 1, Expect::kRefused,
     [](Model& m) { return SmoothPoints(m, WaveWith(m, {0, 0, kNaN}), 0.01); }},
    {"smooth an infinite point", 1, 1, Expect::kRefused,
     [](Model& m) { return SmoothPoints(m, WaveWith(m, {kInfinity, 0, 0}), 0.01); }},
    {"smooth points with a zero tolerance", 1, 1, Expect::kAny,
     [](Model& m) { return SmoothPoints(m, WavePoints(m), 0); }},
    {"smooth points with a negative tolerance, which grew the arcs to the interpolation", 1, 1,
     Expect::kRefused, [](Model& m) { return SmoothPoints(m, WavePoints(m), -0.01); }},
    {"smooth points with a NaN tolerance", 1, 1, Expect::kRefused,
     [](Model& m) { return SmoothPoints(m, WavePoints(m), kNaN); }},
    {"smooth points with an infinite tolerance", 1, 1, Expect::kRefused,
     [](Model& m) { return SmoothPoints(m, WavePoints(m), kInfinity); }},
    {"smooth points of a model of size 1e-3", 1e-3, 1e-5, Expect::kFinite,
     [](Model& m) { return SmoothPoints(m, WavePoints(m), 1e-6); }},
    {"smooth points of a model of size 1e5", 1, 1e3, Expect::kFinite,
     [](Model& m) { return SmoothPoints(m, WavePoints(m), 10); }},

    // Smoothing a scan.
    {"smooth a scan of repeated points", 1, 1, Expect::kFinite,
     [](Model& m) { return SmoothScan(m, Doubled(WavePoints(m)), 0.01); }},
    {"smooth a scan of one point", 1, 1, Expect::kAny,
     [](Model& m) { return SmoothScan(m, {{1, 2, 3}}, 0.01); }},
    {"smooth a scan of coincident points", 1, 1, Expect::kAny,
     [](Model& m) { return SmoothScan(m, std::vector<QelMathPoint>(8, {1, 2, 3}), 0.01); }},
    {"smooth a scan with a NaN point", 1, 1, Expect::kRefused,
     [](Model& m) { return SmoothScan(m, WaveWith(m, {kNaN, kNaN, kNaN}), 0.01); }},
    {"smooth a scan with a zero tolerance", 1, 1, Expect::kRefused,
     [](Model& m) { return SmoothScan(m, WavePoints(m), 0); }},
    {"smooth a scan with a negative tolerance", 1, 1, Expect::kRefused,
     [](Model& m) { return SmoothScan(m, WavePoints(m), -0.01); }},
    {"smooth a scan with a NaN tolerance", 1, 1, Expect::kRefused,
     [](Model& m) { return SmoothScan(m, WavePoints(m), kNaN); }},
    {"smooth a scan of a model of size 1e-3", 1e-3, 1e-5, Expect::kFinite,
     [](Model& m) { return SmoothScan(m, WavePoints(m), 1e-6); }},
    {"smooth a scan of a model of size 1e5", 1, 1e3, Expect::kFinite,
     [](Model& m) { return SmoothScan(m, WavePoints(m), 10); }},

    // Smoothing and segmenting a curve.
    {"smooth a curve with a zero tolerance", 1, 1, Expect::kAny,
     [](Model& m) { return SmoothCurve(m, WaveCurve(m), 0); }},
    {"smooth a curve with a negative tolerance", 1, 1, Expect::kAny,
     [](Model& m) { return SmoothCurve(m, WaveCurve(m), -0.01); }},
    {"smooth a curve with a NaN tolerance", 1, 1, Expect::kRefused,
     [](Model& m) { return SmoothCurve(m, WaveCurve(m), kNaN); }},
    {"smooth a curve with an infinite tolerance", 1, 1, Expect::kRefused,
     [](Model& m) { return SmoothCurve(m, WaveCurve(m), kInfinity); }},
    {"segment a curve with a NaN tolerance", 1, 1, Expect::kRefused,
     [](Model& m) { return Segment(m, WaveCurve(m), kNaN); }},
    {"segment a curve with an infinite tolerance", 1, 1, Expect::kRefused,
     [](Model& m) { return Segment(m, WaveCurve(m), kInfinity); }},
    {"smooth a cusp", 1, 1, Expect::kAny,
     [](Model& m) { return SmoothCurve(m, CuspCurve(m), 0.01); }},
    {"smooth a curve of zero length", 1, 1, Expect::kAny,
     [](Model& m) { return SmoothCurve(m, PointCurve(m), 0.01); }},
    {"segment a curve with a zero tolerance", 1, 1, Expect::kRefused,
     [](Model& m) { return Segment(m, WaveCurve(m), 0); }},
    {"segment a curve with a negative tolerance", 1, 1, Expect::kRefused,
     [](Model& m) { return Segment(m, WaveCurve(m), -0.01); }},
    {"segment a curve of zero length", 1, 1, Expect::kAny,
     [](Model& m) { return Segment(m, PointCurve(m), 0.01); }},

    // Blends and matches.
    {"blend a curve to itself at one point", 1, 1, Expect::kAny,
     [](Model& m) { const QelCurve* c = WaveCurve(m); return Blend(m, c, c->GetEndLimit(), c, c->GetEndLimit()); }},
    {"blend from a cusp", 1, 1, Expect::kAny,
     [](Model& m) { const QelCurve* c = CuspCurve(m); return Blend(m, c, QelCrvParam(0.5, c->GetLimits()), WaveCurve(m), c->GetStartLimit()); }},
    {"blend from a curve of zero length", 1, 1, Expect::kAny,
     [](Model& m) { const QelCurve* c = PointCurve(m); const QelCurve* w = WaveCurve(m); return Blend(m, c, c->GetEndLimit(), w, w->GetStartLimit()); }},
    {"blend a model of size 1e5", 1, 1e3, Expect::kFinite,
     [](Model& m) { const QelCurve* c = WaveCurve(m); const QelCurve* d = CuspCurve(m); return Blend(m, c, c->GetEndLimit(), d, d->GetStartLimit()); }},
    {"blend with a NaN tension", 1, 1, Expect::kRefused,
     [](Model& m) { const QelCurve* c = WaveCurve(m); const QelCurve* d = ShiftedWave(m, 30); return Blend(m, c, c->GetEndLimit(), d, d->GetStartLimit(), kNaN); }},
    {"blend with an infinite tension", 1, 1, Expect::kRefused,
     [](Model& m) { const QelCurve* c = WaveCurve(m); const QelCurve* d = ShiftedWave(m, 30); return Blend(m, c, c->GetEndLimit(), d, d->GetStartLimit(), kInfinity); }},
    {"match an end with a NaN tangent ratio", 1, 1, Expect::kRefused,
     [](Model& m) { const QelCurve* t = ShiftedWave(m, 30); return Match(m, WaveCurve(m), t, QelCrvParam(0.3, t->GetLimits()), kNaN); }},
    {"match an end at order 0 with smoothing, which let the smoothing move it off its target", 1, 1, Expect::kRefused,
     [](Model& m) { const QelCurve* t = ShiftedWave(m, 30); return Match(m, WaveCurve(m), t, QelCrvParam(0.3, t->GetLimits()), 1, 0, 1); }},
    {"match an end at order -1", 1, 1, Expect::kRefused,
     [](Model& m) { const QelCurve* t = ShiftedWave(m, 30); return Match(m, WaveCurve(m), t, QelCrvParam(0.3, t->GetLimits()), 1, -1); }},
    {"match an end at order 4", 1, 1, Expect::kRefused,
     [](Model& m) { const QelCurve* t = ShiftedWave(m, 30); return Match(m, WaveCurve(m), t, QelCrvParam(0.3, t->GetLimits()), 1, 4); }},
    {"match an end onto its own curve", 1, 1, Expect::kAny,
     [](Model& m) { QelCurve* c = WaveCurve(m); return Match(m, c, c, QelCrvParam(0.3, c->GetLimits())); }},
    {"match an end onto a curve of zero length", 1, 1, Expect::kAny,
     [](Model& m) { const QelCurve* p = PointCurve(m); return Match(m, WaveCurve(m), p, p->GetStartLimit()); }},
    {"match an end onto a cusp", 1, 1, Expect::kAny,
     [](Model& m) { const QelCurve* c = CuspCurve(m); return Match(m, WaveCurve(m), c, QelCrvParam(0.5, c->GetLimits())); }},

    // Chains.
    {"concatenate a chain with a gap", 1, 1, Expect::kAny,
     [](Model& m) { return Concatenate(m, {CuspCurve(m), WaveCurve(m)}); }},
    {"concatenate within a NaN tolerance", 1, 1, Expect::kRefused,
     [](Model& m) { return Concatenate(m, {ShiftedWave(m, 0), ShiftedWave(m, 30)}, kNaN); }},
    {"concatenate a curve with itself", 1, 1, Expect::kAny,
     [](Model& m) { QelCurve* c = WaveCurve(m); return Concatenate(m, {c, c}); }},
    {"concatenate a chain through a curve of zero length", 1, 1, Expect::kAny,
     [](Model& m) { return Concatenate(m, {CuspCurve(m), PointCurve(m), WaveCurve(m)}); }},
    {"compare coincident chains", 1, 1, Expect::kAny,
     [](Model& m) { QelCurve* c = WaveCurve(m); return CompareChains(m, {c}, {c}); }},
    {"compare chains with gaps", 1, 1, Expect::kAny,
     [](Model& m) { return CompareChains(m, {CuspCurve(m), WaveCurve(m)}, {WaveCurve(m), CuspCurve(m)}); }},
    {"compare a chain with a line through its cusp", 1, 1, Expect::kAny,
     [](Model& m) {
       const double s = m.size;
       QelCurve* line = Cubic(m, {QelMathPoint(5, -5, 1) * s, QelMathPoint(5, 3, 1) * s,
                                  QelMathPoint(5, 11, 1) * s, QelMathPoint(5, 19, 1) * s});
       return CompareChains(m, {CuspCurve(m)}, {line});
     }},
    {"compare a chain with a curve of zero length", 1, 1, Expect::kAny,
     [](Model& m) { return CompareChains(m, {WaveCurve(m)}, {PointCurve(m)}); }},

    // Homogenisation of chains.
    {"homogenise without a factory", 1, 1, Expect::kRefused,
     [](Model& m) { return Homogenize(m, {ShiftedWave(m, 0), ShiftedWave(m, 30)}, nullptr); }},
    {"homogenise a chain with a kink inside a curve", 1, 1, Expect::kRefused,
     [](Model& m) { return Homogenize(m, {ShiftedWave(m, 0), ShiftedWave(m, 30, true)}, m.factory.get()); }},
    {"homogenise translates", 1, 1, Expect::kFinite,
     [](Model& m) { return Homogenize(m, {ShiftedWave(m, 0), ShiftedWave(m, 30)}, m.factory.get()); }},
    {"homogenise with small arcs of a NaN length", 1, 1, Expect::kRefused,
     [](Model& m) { return Homogenize(m, {ShiftedWave(m, 0), ShiftedWave(m, 30)}, m.factory.get(), kNaN); }},
    {"homogenise a model of size 1e-3", 1e-3, 1e-5, Expect::kFinite,
     [](Model& m) { return Homogenize(m, {ShiftedWave(m, 0), ShiftedWave(m, 30), CuspCurve(m)}, m.factory.get()); }},
    {"homogenise with a curve of zero length", 1, 1, Expect::kAny,
     [](Model& m) { return Homogenize(m, {ShiftedWave(m, 0), PointCurve(m)}, m.factory.get()); }},

    // Net meshes, trims, extrapolations and adaptations.
    {"mesh a net without a factory", 1, 1, Expect::kRefused,
     [](Model& m) { return MeshNet(m, MakeNet(m, {0, 50, 100}, {0, 40, 100}), 0, nullptr); }},
    {"mesh a grid", 1, 1, Expect::kFinite,
     [](Model& m) { return MeshNet(m, MakeNet(m, {0, 50, 100}, {0, 40, 100}), 0, m.factory.get()); }},
    // A net of one guide cuts its profiles once, at the guide, and keeps them from there on.
    {"mesh a net of one guide across three profiles", 1, 1, Expect::kFinite,
     [](Model& m) { return MeshNet(m, MakeNet(m, {50}, {0, 40, 100}), 0, m.factory.get()); }},
    {"mesh a curved net at scale 1e3", 1e3, 1e3, Expect::kFinite,
     [](Model& m) { return MeshNet(m, CurvedNet(m, false), 0, m.factory.get()); }},
    // The trim stretches the first two profiles to the bent guide, as it does at scale 1 (the
    // homogenisation had refused it at scale 1e3, dropping rows within a tenth of the net).
    {"mesh a curved net at scale 1e3 whose first guide starts past the first profile, bent aside", 1e3, 1e3, Expect::kFinite,
     [](Model& m) { return MeshNet(m, CurvedNet(m, true), 0, m.factory.get()); }},
    {"mesh a net of crossing guides", 1, 1, Expect::kRefused,
     [](Model& m) { return MeshNet(m, MakeNet(m, {0, 50}, {20, 60}, true), 0, m.factory.get()); }},
    {"mesh guides on one base without a factory", 1, 1, Expect::kRefused,
     [](Model& m) { return MeshNet(m, MakeNet(m, {0, 50, 100}, {0}), 1, nullptr); }},
    {"mesh profiles on one guide without a factory", 1, 1, Expect::kRefused,
     [](Model& m) { return MeshNet(m, MakeNet(m, {0}, {0, 40, 100}), 2, nullptr); }},
    {"mesh profiles along a guide with frame type 7", 1, 1, Expect::kRefused,
     [](Model& m) { return MeshNet(m, MakeNet(m, {0}, {0, 40, 100}), 3, m.factory.get(), 7); }},
    {"mesh profiles parallel to a plane that was not given", 1, 1, Expect::kRefused,
     [](Model& m) { return MeshNet(m, MakeNet(m, {0}, {0, 40, 100}), 3, m.factory.get(), 1); }},
    {"mesh profiles along a guide, referred to a NaN direction", 1, 1, Expect::kRefused,
     [](Model& m) { static const QelMathVector nan(kNaN, 0, 1); return MeshNet(m, MakeNet(m, {0}, {0, 40, 100}), 3, m.factory.get(), 2, &nan); }},
    {"fill a net without a factory", 1, 1, Expect::kRefused,
     [](Model& m) { return FillNet(m, MakeNet(m, {0, 50, 100}, {0, 40, 100}), false, FillFault::kNoFactory); }},
    {"fill a net without guides", 1, 1, Expect::kRefused,
     [](Model& m) { return FillNet(m, MakeNet(m, {0, 50, 100}, {0, 40, 100}), false, FillFault::kNoGuide); }},
    {"fill a net with a null guide", 1, 1, Expect::kRefused,
     [](Model& m) { return FillNet(m, MakeNet(m, {0, 50, 100}, {0, 40, 100}), false, FillFault::kNullGuide); }},
    {"fill a net with a reference guide out of range", 1, 1, Expect::kRefused,
     [](Model& m) { return FillNet(m, MakeNet(m, {0, 50, 100}, {0, 40, 100}), false, FillFault::kReference); }},
    {"fill a net with frame type 6", 1, 1, Expect::kRefused,
     [](Model& m) { return FillNet(m, MakeNet(m, {0, 50, 100}, {0, 40, 100}), false, FillFault::kFrameType); }},
    {"fill a net with a rational guide", 1, 1, Expect::kRefused,
     [](Model& m) { return FillNet(m, MakeNet(m, {0, 50, 100}, {0, 40, 100}), false, FillFault::kRational); }},
    {"fill a net without a mesh", 1, 1, Expect::kRefused,
     [](Model& m) { return FillNet(m, MakeNet(m, {0, 50, 100}, {0, 40, 100}), true, FillFault::kNoMesh); }},
    {"fill a net parallel to a plane that was not given", 1, 1, Expect::kRefused,
     [](Model& m) { return FillNet(m, MakeNet(m, {0, 50, 100}, {0, 40, 100}), true, FillFault::kNoPlane); }},
    {"fill a net without a C2 correction", 1, 1, Expect::kRefused,
     [](Model& m) { return FillNet(m, MakeNet(m, {0, 50, 100}, {0, 40, 100}), true, FillFault::kNoCorrection); }},
    {"fill a meshed grid", 1, 1, Expect::kFinite,
     [](Model& m) { return FillNet(m, MakeNet(m, {0, 50, 100}, {0, 40, 100}), true, FillFault::kNone); }},
    {"fill a meshed grid referred to a NaN direction", 1, 1, Expect::kRefused,
     [](Model& m) { return FillNet(m, MakeNet(m, {0, 50, 100}, {0, 40, 100}), true, FillFault::kNaNDirection); }},
    {"fill a meshed grid of a model of size 1e-3", 1e-3, 1e-5, Expect::kFinite,
     [](Model& m) { return FillNet(m, MakeNet(m, {0, 50, 100}, {0, 40, 100}), true, FillFault::kNone); }},
    {"fill a meshed grid of a model of size 1e-4 at model scale 1e-6", 1e-6, 1e-6, Expect::kFinite,
     [](Model& m) { return FillNet(m, MakeNet(m, {0, 50, 100}, {0, 40, 100}), true, FillFault::kNone); }},
    // The fill of profiles kept whole read three guide parameters where the mesh lists two; it
    // reads the dominant profile's start twice, where the guide lies, and its end.
    {"fill profiles placed along a guide, kept whole both ways", 1, 1, Expect::kFinite,
     [](Model& m) { return FillProfiled(m, MakeNet(m, {-10}, {0, 40, 100}), 2, 2); }},
    {"fill profiles placed along a guide, the guide's ends taken for profiles", 1, 1,
     Expect::kRefused,
     [](Model& m) { return FillProfiled(m, MakeNet(m, {-10}, {0, 40, 100}), 1, 1); }},
    {"fill profiles placed along a guide, with the guide's ends", 1, 1, Expect::kFinite,
     [](Model& m) { return FillProfiled(m, MakeNet(m, {-10}, {0, 40, 100}), 2, 1); }},
    {"trim a net without a factory", 1, 1, Expect::kRefused,
     [](Model& m) { return TrimNet(m, MakeNet(m, {0, 50}, {20, 60}), nullptr); }},
    {"trim a net of crossing guides", 1, 1, Expect::kRefused,
     [](Model& m) { return TrimNet(m, MakeNet(m, {0, 50}, {20, 60}, true), m.factory.get()); }},
    {"trim a net of a model of size 1e3", 1, 10, Expect::kFinite,
     [](Model& m) { return TrimNet(m, MakeNet(m, {0, 50}, {20, 60}), m.factory.get()); }},
    {"trim a net whose profiles fall short of the guides by more than their end arcs", 1, 1, Expect::kFinite,
     [](Model& m) { return TrimShortProfiles(m); }},
    {"extrapolate a rational arc", 1, 1, Expect::kRefused,
     [](Model& m) {
       const double w[] = {1, std::sqrt(0.5), 1};
       QelMathSetOfPoints poles(3);
       poles[0] = QelMathPoint(10, 0, 0); poles[1] = QelMathPoint(10, 10, 0); poles[2] = QelMathPoint(0, 10, 0);
       return Extrapolate(m, m.factory->CreateNurbsCurve(QelKnotVector::CreateClamped(2, std::vector<double>{0, 1}, 3), true, poles, w));
     }},
    {"extrapolate a line that is no NURBS curve", 1, 1, Expect::kRefused,
     [](Model& m) { return Extrapolate(m, m.factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(5, 1, 2))); }},
    {"extrapolate a cubic with a null end derivative", 1, 1, Expect::kRefused,
     [](Model& m) { return Extrapolate(m, Cubic(m, {QelMathPoint(0, 0, 0), QelMathPoint(5, 1, 0), QelMathPoint(9, 0, 0), QelMathPoint(9, 0, 0)})); }},
    {"extrapolate a wave", 1, 1, Expect::kFinite,
     [](Model& m) { return Extrapolate(m, WaveCurve(m)); }},
    {"adapt without a factory", 1, 1, Expect::kRefused,
     [](Model& m) { return AdaptLine(m, nullptr); }},
    {"adapt a line of a model of size 1e-3", 1e-3, 1e-5, Expect::kFinite,
     [](Model& m) { return AdaptLine(m, m.factory.get()); }},
    {"adapt a line by a NaN distance", 1, 1, Expect::kRefused,
     [](Model& m) { return AdaptLine(m, m.factory.get(), kNaN); }},
    {"adapt two lines whose ends differ by a rounding error at scale 1e-6", 1e-6, 4e-4, Expect::kFinite,
     [](Model& m) { return AdaptLinesOfRoundedEnds(m); }},
    {"adapt two lines whose parameters run short of a factory of resolution 1000, a crossing 0.065 inside an end, which the adaptation took onto the end and missed", 1e6, 1e4, Expect::kFinite,
     [](Model& m) { return AdaptLinesOfShortRanges(m); }},
    {"compare the orientations of a net's guides without a transversal", 1, 1, Expect::kRefused,
     [](Model& m) { return CompareOrientations(m, MakeNet(m, {0, 50}, {20, 60}), 1, false); }},
    {"compare the orientations of two guides against a third", 1, 1, Expect::kRefused,
     [](Model& m) { return CompareOrientations(m, MakeNet(m, {0, 50}, {20, 60}), 3, true); }},
    {"compare the orientations of a net's guides", 1, 1, Expect::kFinite,
     [](Model& m) { return CompareOrientations(m, MakeNet(m, {0, 50}, {20, 60}), 2, true); }},
    {"a net frame driven by the coupling of one curve", 1, 1, Expect::kRefused,
     [](Model& m) { return NetFrame(m, MakeNet(m, {0}, {20}), QelMovingFrameOrthoCrvCrv); }},
    {"a net frame driven by the coupling of two guides", 1, 1, Expect::kFinite,
     [](Model& m) { return NetFrame(m, MakeNet(m, {0, 50}, {20}), QelMovingFrameOrthoCrvCrv); }},

    // Smoothing of several point sets together.
    {"smooth sets with a null set among them", 1, 1, Expect::kRefused,
     [](Model& m) { return SmoothSets(m, {WavePoints(m), {}}, 1, 30); }},
    {"smooth sets of unequal sizes", 1, 1, Expect::kRefused,
     [](Model& m) { std::vector<QelMathPoint> s = WavePoints(m); s.resize(20); return SmoothSets(m, {WavePoints(m), s}, 1, 30); }},
    {"smooth sets over a range past their points", 1, 1, Expect::kRefused,
     [](Model& m) { return SmoothSets(m, {WavePoints(m), Lifted(m, WavePoints(m), 10)}, 5, 31); }},
    {"smooth sets over one point", 1, 1, Expect::kRefused,
     [](Model& m) { return SmoothSets(m, {WavePoints(m), Lifted(m, WavePoints(m), 10)}, 7, 7); }},
    {"smooth two sets of a wave", 1, 1, Expect::kFinite,
     [](Model& m) { return SmoothSets(m, {WavePoints(m), Lifted(m, WavePoints(m), 10)}, 1, 30); }},
    {"smooth sets of a model of size 1e5", 1, 1e3, Expect::kFinite,
     [](Model& m) { return SmoothSets(m, {WavePoints(m), Lifted(m, WavePoints(m), 10)}, 1, 30); }},
    {"smooth sets through a NaN point", 1, 1, Expect::kRefused,
     [](Model& m) { return SmoothSets(m, {WaveWith(m, {kNaN, kNaN, kNaN}), WavePoints(m)}, 1, 30); }},
    {"smooth sets with a point 1e300 out, whose interpolating curve the factory refuses", 1, 1, Expect::kRefused,
     [](Model& m) { return SmoothSets(m, {WaveWith(m, {1e300, 2, 3}), WavePoints(m)}, 1, 30); }},
    {"smooth sets of one repeated point", 1, 1, Expect::kAny,
     [](Model& m) { return SmoothSets(m, {std::vector<QelMathPoint>(8, {1, 2, 3}), WavePoints(m)}, 1, 8); }},
    {"smooth sets within a NaN tolerance", 1, 1, Expect::kRefused,
     [](Model& m) { return SmoothSets(m, {WavePoints(m), Lifted(m, WavePoints(m), 10)}, 1, 30, kNaN); }},
    {"smooth sets within a zero tolerance", 1, 1, Expect::kRefused,
     [](Model& m) { return SmoothSets(m, {WavePoints(m), Lifted(m, WavePoints(m), 10)}, 1, 30, 0); }},

    // Helices.
    {"a helix with a zero tolerance", 1, 1, Expect::kAny,
     [](Model& m) { return Helix(m, AxisAt({1, 2, 3}), 0); }},
    {"a helix with a negative tolerance", 1, 1, Expect::kAny,
     [](Model& m) { return Helix(m, AxisAt({1, 2, 3}), -1e-4); }},
    {"a helix with a NaN tolerance", 1, 1, Expect::kRefused,
     [](Model& m) { return Helix(m, AxisAt({1, 2, 3}), kNaN); }},
    {"a helix about a NaN axis", 1, 1, Expect::kRefused,
     [](Model& m) { return Helix(m, AxisAt({kNaN, 2, 3}), 1e-4); }},
    {"a helix about an infinite axis", 1, 1, Expect::kRefused,
     [](Model& m) { return Helix(m, AxisAt({1, 2, kInfinity}), 1e-4); }},

    // Extrusion and revolution.
    {"extrude a profile of zero length", 1, 1, Expect::kAny,
     [](Model& m) { return Extrude(m, PointCurve(m)); }},
    {"extrude a cusp", 1, 1, Expect::kFinite,
     [](Model& m) { return Extrude(m, CuspCurve(m)); }},
    {"extrude a model of size 1e5", 1, 1e3, Expect::kFinite,
     [](Model& m) { return Extrude(m, WaveCurve(m)); }},
    {"revolve about a NaN axis", 1, 1, Expect::kRefused,
     [](Model& m) { return Revolve(m, AxisAt({kNaN, 0, 0})); }},
    {"revolve about an infinite axis", 1, 1, Expect::kRefused,
     [](Model& m) { return Revolve(m, AxisAt({0, kInfinity, 0})); }},
    {"revolve about an axis 2e9 away, past the model size", 1, 1, Expect::kRefused,
     [](Model& m) { return Revolve(m, AxisAt({2e9, 0, 0})); }},
    {"extrude a model of size 1e7, past the model size", 1, 1e5, Expect::kRefused,
     [](Model& m) { return Extrude(m, WaveCurve(m)); }},

    // Deformation.
    {"deform onto the reference itself", 1, 1, Expect::kFinite,
     [](Model& m) { const QelNurbsSurface* s = Flat(m); return Deform(m, s, s); }},
    {"deform from a surface collapsed to a point", 1, 1, Expect::kAny,
     [](Model& m) { return Deform(m, Bicubic(m, [](int, int) { return QelMathPoint(4, 5, 6); }), Flat(m)); }},
    {"deform by a NaN axis", 1, 1, Expect::kRefused,
     [](Model& m) { return DeformByAxes(m, AxisAt({0, 0, 0}), AxisAt({kNaN, 0, 0})); }},
    {"deform by an infinite axis", 1, 1, Expect::kRefused,
     [](Model& m) { return DeformByAxes(m, AxisAt({kInfinity, 0, 0}), AxisAt({0, 0, 0})); }},
    {"deform a model of size 1e-3", 1e-3, 1e-5, Expect::kFinite,
     [](Model& m) { return Deform(m, Flat(m), Bicubic(m, [&](int i, int j) { return QelMathPoint(20 * i, 25 * j, 3 + i * j) * m.size; })); }},

    // Fills of holes, and the patch tools.
    {"fill a hole of five sides", 1, 1, Expect::kFinite,
     [](Model& m) { return FillHole(m, HoleLoop(m, 5)); }},
    {"fill a hole within a NaN distance", 1, 1, Expect::kRefused,
     [](Model& m) { return FillHole(m, HoleLoop(m, 5), false, [](QelFillSurface& f) { f.SetTolerance(0, kNaN); }); }},
    {"fill a hole with an infinite tension", 1, 1, Expect::kRefused,
     [](Model& m) { return FillHole(m, HoleLoop(m, 5), false, [](QelFillSurface& f) { f.SetTension(2, kInfinity); }); }},
    {"fill a hole about a NaN central point", 1, 1, Expect::kRefused,
     [](Model& m) { return FillHole(m, HoleLoop(m, 5), false, [](QelFillSurface& f) { const double c[3] = {1, kNaN, 2}; f.SetCentralPoint(c); }); }},
    {"fill a hole of a model of size 1e-3", 1e-3, 1e-5, Expect::kFinite,
     [](Model& m) { return FillHole(m, HoleLoop(m, 5)); }},
    {"fill a hole of two sides", 1, 1, Expect::kRefused,
     [](Model& m) { return FillHole(m, HoleLoop(m, 2)); }},
    {"fill a hole without limits", 1, 1, Expect::kRefused,
     [](Model& m) { return FillHole(m, HoleLoop(m, 5), true); }},
    {"fill a hole with a null side", 1, 1, Expect::kRefused,
     [](Model& m) { std::vector<QelCurve*> c = HoleLoop(m, 5); c[2] = nullptr; return FillHole(m, c); }},
    {"fill a hole with a kinked side", 1, 1, Expect::kRefused,
     [](Model& m) { return FillHole(m, HoleLoop(m, 5, true)); }},
    {"fill a hole with a side of zero length", 1, 1, Expect::kRefused,
     [](Model& m) { return FillHole(m, HoleLoop(m, 5, false, true)); }},
    {"derive a rational multiform", 1, 1, Expect::kRefused,
     [](Model&) { QelFrFNurbsMultiForm f = TwoForms(3, true); return DeriveMultiForm(&f) ? Ending::kFinite : Ending::kRefused; }},
    {"multiply a planar multiform of two forms", 1, 1, Expect::kRefused,
     [](Model&) { QelFrFNurbsMultiForm f = TwoForms(2, false); const QelMathPolynomX law(1); return MultiplyMultiFormByPolynom(&f, &law) ? Ending::kFinite : Ending::kRefused; }},
    {"an iso comb on a surface that is not a plane", 1, 1, Expect::kRefused,
     [](Model& m) { const QelPLine* l = m.factory->CreatePLine({0.2, 0.1}, {0.2, 0.9}, Flat(m)); return ExtraireIsoPeigne(m.factory.get(), m.newest, l, l->GetLimits(), 1, 1, 1) ? Ending::kFinite : Ending::kRefused; }},
    {"clamp a net without poles", 1, 1, Expect::kRefused,
     [](Model& m) { return Clamp(m, 4, nullptr, nullptr, 0); }},
    {"clamp a net of no poles", 1, 1, Expect::kRefused,
     [](Model& m) { std::vector<double> p = ClampPoles(); return Clamp(m, 0, p.data(), nullptr, 0); }},
    {"clamp a rational net without weights", 1, 1, Expect::kRefused,
     [](Model& m) { std::vector<double> p = ClampPoles(); return Clamp(m, 4, p.data(), nullptr, 1); }},
    {"clamp a rational net with a null weight", 1, 1, Expect::kRefused,
     [](Model& m) { std::vector<double> p = ClampPoles(); std::vector<double> w(16, 1.0); w[5] = 0; return Clamp(m, 4, p.data(), w.data(), 1); }},

    // Geometric blends.
    {"blend without a factory", 1, 1, Expect::kRefused,
     [](Model& m) { return BlendSegments(m, false, true, {0, 0, 0}, {100, 0, 0}, {0, 30, 10}, {100, 30, 10}); }},
    {"blend without a second curve", 1, 1, Expect::kRefused,
     [](Model& m) { return BlendSegments(m, true, false, {0, 0, 0}, {100, 0, 0}, {0, 30, 10}, {100, 30, 10}); }},
    {"blend between curves that cross inside the range", 1, 1, Expect::kRefused,
     [](Model& m) { return BlendSegments(m, true, true, {0, 0, 0}, {100, 40, 0}, {0, 40, 0}, {100, 0, 0}); }},
    {"blend between curves that meet at one end", 1, 1, Expect::kFinite,
     [](Model& m) { return BlendSegments(m, true, true, {0, 0, 0}, {100, 0, 0}, {0, 0, 0}, {100, 30, 20}); }},
    {"blend within a NaN tolerance", 1, 1, Expect::kRefused,
     [](Model& m) { return BlendSegments(m, true, true, {0, 0, 0}, {100, 0, 0}, {0, 0, 0}, {100, 30, 20}, [](QelGeometricBlendSurface& b) { b.SetTolerance(kNaN); }); }},

    // Geometric matches.
    {"match without a factory", 1, 1, Expect::kRefused,
     [](Model& m) { return MatchBorder(m, false, true, true); }},
    {"match without a target", 1, 1, Expect::kRefused,
     [](Model& m) { return MatchBorder(m, true, false, true); }},
    {"match a border that is not isoparametric", 1, 1, Expect::kRefused,
     [](Model& m) { return MatchBorder(m, true, true, false); }},
    {"match a border onto a segment beside it", 1, 1, Expect::kFinite,
     [](Model& m) { return MatchBorder(m, true, true, true); }},
    {"match with a NaN tension", 1, 1, Expect::kRefused,
     [](Model& m) { return MatchBorder(m, true, true, true, [](QelGeometricMatchSurface& g) { g.SetTension(1, kNaN); }); }},
    {"match a border onto a target that runs out to 1e300, past the model", 1, 1, Expect::kRefused,
     [](Model& m) { return MatchBorder(m, true, true, true, {}, QelMathPoint(90, -2, 1e300)); }},
    {"match a border of a support with a pole at 1e13, past the model", 1, 1, Expect::kRefused,
     [](Model& m) { return MatchBorder(m, true, true, true, {}, QelMathPoint(90, -2, 4), 1e13); }},

    // Analytic matches, blends and extensions.
    {"analytic match without a factory", 1, 1, Expect::kRefused,
     [](Model& m) { return AnalyticMatchBorder(m, false, MatchTarget::kIsoBorder, true); }},
    {"analytic match without a target", 1, 1, Expect::kRefused,
     [](Model& m) { return AnalyticMatchBorder(m, true, MatchTarget::kNone, true); }},
    {"analytic match of a border that is not isoparametric", 1, 1, Expect::kRefused,
     [](Model& m) { return AnalyticMatchBorder(m, true, MatchTarget::kIsoBorder, false); }},
    {"analytic match onto a diagonal of a patch", 1, 1, Expect::kRefused,
     [](Model& m) { return AnalyticMatchBorder(m, true, MatchTarget::kDiagonal, true); }},
    {"analytic match onto a segment beside it", 1, 1, Expect::kFinite,
     [](Model& m) { return AnalyticMatchBorder(m, true, MatchTarget::kSegment, true); }},
    {"analytic match with a NaN tension", 1, 1, Expect::kRefused,
     [](Model& m) { return AnalyticMatchBorder(m, true, MatchTarget::kSegment, true, [](QelAnalyticMatchSurface& a) { a.SetTension(kNaN); }); }},
    {"analytic match at an infinite start angle", 1, 1, Expect::kRefused,
     [](Model& m) { return AnalyticMatchBorder(m, true, MatchTarget::kSegment, true, [](QelAnalyticMatchSurface& a) { a.SetStartAngle(kInfinity); }); }},
    {"analytic match onto the border of another patch", 1, 1, Expect::kFinite,
     [](Model& m) { return AnalyticMatchBorder(m, true, MatchTarget::kIsoBorder, true); }},
    {"mirror match without a plane", 1, 1, Expect::kRefused,
     [](Model& m) { return MirrorBorder(m, false, true); }},
    {"mirror match of a border that is not isoparametric", 1, 1, Expect::kRefused,
     [](Model& m) { return MirrorBorder(m, true, false); }},
    {"mirror match of a border near the plane", 1, 1, Expect::kFinite,
     [](Model& m) { return MirrorBorder(m, true, true); }},
    {"analytic blend without a factory", 1, 1, Expect::kRefused,
     [](Model& m) { return AnalyticBlend(m, BlendInput::kNoFactory); }},
    {"analytic blend of a lone curve not on a surface", 1, 1, Expect::kRefused,
     [](Model& m) { return AnalyticBlend(m, BlendInput::kLoneSegment); }},
    {"analytic blend from a curve on a cylinder", 1, 1, Expect::kRefused,
     [](Model& m) { return AnalyticBlend(m, BlendInput::kOnCylinder); }},
    {"analytic blend from a circle on a plane", 1, 1, Expect::kRefused,
     [](Model& m) { return AnalyticBlend(m, BlendInput::kCircleOnPlane); }},
    {"analytic blend between two segments", 1, 1, Expect::kFinite,
     [](Model& m) { return AnalyticBlend(m, BlendInput::kSegments); }},
    {"analytic blend with a NaN tension", 1, 1, Expect::kRefused,
     [](Model& m) { return AnalyticBlend(m, BlendInput::kSegments, [](QelAnalyticBlendSurface& b) { b.SetTension(1, kNaN); }); }},
    {"analytic blend from a patch border to a segment", 1, 1, Expect::kFinite,
     [](Model& m) { return AnalyticBlend(m, BlendInput::kBorder); }},
    // Factors that carried a result past the model, and a model far from its factory's size.
    {"mirror match of a patch with a pole 1e300 out, which sampled its border's comb for 16 s under the sanitisers", 1e-3, 1e-3, Expect::kRefused,
     [](Model& m) { return MirrorWithFarPole(m); }},
    {"geometric fillet blend between two patches", 1, 1, Expect::kFinite,
     [](Model& m) { return FilletBlendWithFarPole(m, 30 * m.size); }},
    {"geometric fillet blend onto a patch with a pole 1e300 out, which intersected its borders for 12 s under the sanitisers", 1, 1, Expect::kRefused,
     [](Model& m) { return FilletBlendWithFarPole(m, 1e300); }},
    {"blend with a tension of 1e12, which put its poles past the model and its ends off its points", 1, 1, Expect::kRefused,
     [](Model& m) { const QelCurve* c = WaveCurve(m); const QelCurve* d = ShiftedWave(m, 30); return Blend(m, c, c->GetEndLimit(), d, d->GetStartLimit(), 1e12); }},
    {"match an end with a tangent ratio of 1e12, which put its poles past the model and its end off its target", 1, 1, Expect::kRefused,
     [](Model& m) { const QelCurve* t = ShiftedWave(m, 30); return Match(m, WaveCurve(m), t, QelCrvParam(0.3, t->GetLimits()), 1e12); }},
    {"blend in a model of size 1e2 at factory scale 1e3 with a tension of 1e11, whose poles reach 7e12 and round its ends at 1e-3", 1e3, 1, Expect::kFinite,
     [](Model& m) { return BlendEnds(m, 1e11); }},
    {"match an end in a model of size 0.1 at factory scale 1e-2 with a tangent ratio of 1e11, whose poles reach 4e8 and round its end at 4e-8", 1e-2, 1e-3, Expect::kFinite,
     [](Model& m) { return MatchEnds(m, 1e11); }},
    {"extend a curve by 3e12, which moved the curve off itself", 1, 1, Expect::kRefused,
     [](Model& m) { return ExtendCurve(m, 3e12); }},
    {"extend a curve by 20", 1, 1, Expect::kFinite,
     [](Model& m) { return ExtendCurve(m, 20); }},
    {"geometric extrapolation of a patch 2e4 out from a factory of scale 1e-6, which answered off tangency", 1e-6, 1e3, Expect::kFinite,
     [](Model& m) { return ExtrapolateFarPatch(m); }},
    {"the same at the level before the check of the border along the curve", 1e-6, 1e3, Expect::kFinite,
     [](Model& m) { return ExtrapolateFarPatch(m, QelVyrVersionLevel_Blend_JointOnTheCoveringBorder); }},
    {"geometric extrapolation of a patch 4e10 resolutions wide within a tolerance of -1e-3, whose check of its border took over 10 s under the sanitisers", 1e-6, 1, Expect::kAny,
     [](Model& m) { return ExtrapolateFarPatch(m, 0, QelMathVector(), -1e-3); }},
    {"geometric extrapolation of a patch 40 long from a factory of scale 1e-5 within a tolerance of 1e9, which answered off tangency", 1e-5, 1, Expect::kAny,
     [](Model& m) { return ExtrapolateFarPatch(m, 0, QelMathVector(), 1e9); }},
    {"the same at the level before the check held its reach within the curve", 1e-5, 1, Expect::kFinite,
     [](Model& m) { return ExtrapolateFarPatch(m, QelVyrVersionLevel_Blend_JointCoverWithinTheCurve, QelMathVector(), 1e9); }},
    {"ruled sweep between a flat wave and its copy above it within 1e-3, which lay 1.0167e-3 off its guide", 1, 1, Expect::kFinite,
     [](Model& m) { double farthest = 0; return RuledOverFlatWave(m, kQelCurrentLevel, 1e-3, farthest); }},
    {"geometric extrapolation at curvature of a rational patch 2e4 out from a factory of scale 1e-6, whose twist detection sought the minima of the ripples of a flat cosine for 98 s under the sanitisers", 1e-6, 1e3, Expect::kAny,
     [](Model& m) { return ExtrapolateRationalAtCurvature(m); }},
    {"geometric extrapolation at curvature of a rational patch 2e4 out, 4e4 long, in a factory of scale 1e-6, without a shape option, which reached 1e-6 across it, within the tolerance of both its borders, and was marched in 1,227 segments for 23 s under the sanitisers", 1e-6, 1e3, Expect::kFinite,
     [](Model& m) { return ExtrapolateRationalAtCurvature(m, 0); }},
    {"extend a wave of size 0.1 in a factory of scale 1e4 by 1.5e9, whose poles reach as far and round the wave on the result at 1e-7", 1e4, 1e-3, Expect::kFinite,
     [](Model& m) { return ExtendCurveKeepingIt(m, 1.5e9); }},
    {"mirror match at curvature of a rational patch of rows reversed in a factory of scale 1e-6, whose comb was sampled to a sag below its rounding for 10 s under the sanitisers", 1e-6, 1, Expect::kAny,
     [](Model& m) { return MirrorReversedPatch(m); }},
    {"surface extension without a point", 1, 1, Expect::kRefused,
     [](Model& m) { return ExtendPatch(m, false, 1); }},
    {"surface extension beyond a side", 1, 1, Expect::kFinite,
     [](Model& m) { return ExtendPatch(m, true, 1); }},
    {"surface extension through a point inside the patch, which put the new side inside it", 1, 1, Expect::kFinite,
     [](Model& m) { return ExtendPatchThroughInside(m); }},
    {"surface extension of a patch 90 wide in a factory of scale 1e5, whose resolution of 100 passes it, through a point inside: the window across the side snapped to the grown clone's first knot, a sliver 2e5 off the patch", 1e5, 1, Expect::kFinite,
     [](Model& m) { return ExtendPatchThroughInside(m, 20); }},
    {"the same by 20 at the level before the window snapped only its bounds that moved", 1e5, 1, Expect::kFinite,
     [](Model& m) { return ExtendPatchThroughInside(m, 20, QelVyrVersionLevel_SurfaceExtension_SnapOnItsExtension); }},
    {"surface extension of side 0", 1, 1, Expect::kFinite,
     [](Model& m) { return ExtendPatch(m, false, 0); }},
    {"surface extension by a NaN length", 1, 1, Expect::kRefused,
     [](Model& m) { return ExtendPatch(m, true, 1, kNaN); }},
    {"surface extension by an infinite length", 1, 1, Expect::kRefused,
     [](Model& m) { return ExtendPatch(m, true, 1, -kInfinity); }},
    {"surface extension by a length past the model", 1, 1, Expect::kRefused,
     [](Model& m) { return ExtendPatch(m, true, 1, 1e13); }},
    {"surface extension of a patch with a pole at 1e200", 1, 1, Expect::kRefused,
     [](Model& m) { return ExtendPatch(m, true, 1, 20, FarPole(m, 1e200)); }},

    // Sweeps of one profile along one guide, between two guides, of profiles along guides, and
    // pipes.
    {"sweep a profile along a guide of zero length", 1, 1, Expect::kAny,
     [](Model& m) { return SweepAlong(m, PointCurve(m), Across(m)); }},
    {"sweep a profile of zero length", 1, 1, Expect::kAny,
     [](Model& m) { return SweepAlong(m, Guide(m), PointCurve(m)); }},
    {"sweep a profile along a cusp", 1, 1, Expect::kAny,
     [](Model& m) { return SweepAlong(m, CuspCurve(m), Segment(m, {0, 0, 1}, {0, 0, 11})); }},
    {"sweep a cusp along a guide", 1, 1, Expect::kFinite,
     [](Model& m) { return SweepAlong(m, Segment(m, {0, 0, -20}, {0, 0, 80}), CuspCurve(m)); }},
    {"sweep a profile along a closed guide", 1, 1, Expect::kFinite,
     [](Model& m) { return SweepAlong(m, Loop(m), Segment(m, {37, -3, 4}, {37, -3, 14})); }},
    {"sweep canonically along a closed guide", 1, 1, Expect::kFinite,
     [](Model& m) { SweepOptions o; o.canonic = true; return SweepAlong(m, Loop(m), Segment(m, {37, -3, 4}, {37, -3, 14}), o); }},
    {"sweep seen along the guide's tangent", 1, 1, Expect::kAny,
     [](Model& m) { static const double along[3] = {1, 0, 0}; SweepOptions o; o.viewing = along;
                    return SweepAlong(m, Segment(m, {0, 0, 0}, {100, 0, 0}), Segment(m, {0, 0, 0}, {0, 10, 0}), o); }},
    {"sweep seen along a NaN direction", 1, 1, Expect::kRefused,
     [](Model& m) { static const double nan[3] = {kNaN, 0, 1}; SweepOptions o; o.viewing = nan; return SweepAlong(m, Guide(m), Across(m), o); }},
    {"sweep seen along an infinite direction", 1, 1, Expect::kRefused,
     [](Model& m) { static const double inf[3] = {0, kInfinity, 1}; SweepOptions o; o.viewing = inf; return SweepAlong(m, Guide(m), Across(m), o); }},
    {"sweep with a scaling law that reaches zero", 1, 1, Expect::kAny,
     [](Model& m) { SweepOptions o; o.shrinking = true; return SweepAlong(m, Guide(m), Across(m), o); }},
    {"sweep with a zero tolerance", 1, 1, Expect::kAny,
     [](Model& m) { SweepOptions o; o.tolerance = 0; return SweepAlong(m, Guide(m), Across(m), o); }},
    {"sweep with a negative tolerance", 1, 1, Expect::kAny,
     [](Model& m) { SweepOptions o; o.tolerance = -1e-3; return SweepAlong(m, Guide(m), Across(m), o); }},
    {"sweep with a NaN tolerance", 1, 1, Expect::kRefused,
     [](Model& m) { SweepOptions o; o.tolerance = kNaN; return SweepAlong(m, Guide(m), Across(m), o); }},
    {"sweep canonically within an infinite tolerance", 1, 1, Expect::kRefused,
     [](Model& m) { SweepOptions o; o.canonic = true; o.tolerance = kInfinity; return SweepAlong(m, Loop(m), Segment(m, {37, -3, 4}, {37, -3, 14}), o); }},
    {"sweep a model of size 1e-3", 1e-3, 1e-5, Expect::kFinite,
     [](Model& m) { SweepOptions o; o.tolerance = 0.1; return SweepAlong(m, Guide(m), Across(m), o); }},
    {"sweep finer than the marching keeps", 1e-3, 1e-5, Expect::kRefused,
     [](Model& m) { SweepOptions o; o.tolerance = 1e-6; return SweepAlong(m, Guide(m), Across(m), o); }},
    {"sweep a model of size 1e5", 1, 1e3, Expect::kFinite,
     [](Model& m) { return SweepAlong(m, Guide(m), Across(m)); }},
    {"sweep a profile that misses its second guide", 1, 1, Expect::kRefused,
     [](Model& m) { return SweepBetween(m, false, {0, 17, 0}, 5); }},
    {"sweep a profile that misses its second guide, placed by the frame", 1, 1, Expect::kAny,
     [](Model& m) { return SweepBetween(m, false, {0, 17, 0}); }},
    {"sweep a profile between guides that cross", 1, 1, Expect::kAny,
     [](Model& m) { return SweepBetween(m, true, {0, 20, 0}); }},
    {"sweep a profile between two guides", 1, 1, Expect::kFinite,
     [](Model& m) { return SweepBetween(m, false, {0, 20, 0}); }},
    {"sweep a profile between guides of a model of size 1e5", 1, 1e3, Expect::kFinite,
     [](Model& m) { return SweepBetween(m, false, {0, 20, 0}); }},
    {"sweep profiles along guides", 1, 1, Expect::kFinite,
     [](Model& m) { return SweepProfiles(m, false); }},
    {"sweep profiles along guides that cross", 1, 1, Expect::kAny,
     [](Model& m) { return SweepProfiles(m, true); }},
    {"a pipe along a wave", 1, 1, Expect::kFinite,
     [](Model& m) { return Pipe(m, Guide(m), 2, 3); }},
    {"a pipe whose radius reaches zero", 1, 1, Expect::kAny,
     [](Model& m) { return Pipe(m, Guide(m), 2, 0); }},
    {"a pipe of a negative radius", 1, 1, Expect::kAny,
     [](Model& m) { return Pipe(m, Guide(m), -2, -2); }},
    {"a pipe along a cusp", 1, 1, Expect::kAny,
     [](Model& m) { return Pipe(m, CuspCurve(m), 1, 1); }},
    {"a pipe along a spine of zero length", 1, 1, Expect::kAny,
     [](Model& m) { return Pipe(m, PointCurve(m), 1, 1); }},
    {"a pipe along a closed spine", 1, 1, Expect::kFinite,
     [](Model& m) { return Pipe(m, Loop(m), 2, 2); }},
    {"a pipe of a model of size 1e-3", 1e-3, 1e-5, Expect::kFinite,
     [](Model& m) { return Pipe(m, Guide(m), 2, 3); }},
    {"a pipe within a NaN tolerance", 1, 1, Expect::kRefused,
     [](Model& m) { return Pipe(m, Guide(m), 2, 3, kNaN); }},
    {"a pipe of radius 1e300", 1, 1, Expect::kRefused,
     [](Model& m) { return Pipe(m, Guide(m), 1e300, 1e300); }},
    // A pole past a hundred model sizes, 1e5 at scale 1e-3.
    {"a pipe whose spine has a pole at 1e300", 1e-3, 1e-5, Expect::kRefused,
     [](Model& m) { return Pipe(m, Cubic(m, WaveWith(m, {0, 0, 1e300})), 2, 3); }},
    {"a ruled sweep between two waves", 1, 1, Expect::kFinite,
     [](Model& m) { return RuledBetween(m); }},
    // Some 1e4 across in a factory of scale 1e-6: the coupling's trace would crawl.
    {"a ruled sweep far past a hundred model sizes", 1e-6, 100, Expect::kRefused,
     [](Model& m) { return RuledBetween(m); }},
    // A pole at 2e8, past a hundred model sizes but within the infinite length.
    {"sweep along a guide with a pole past a hundred model sizes", 1, 1, Expect::kRefused,
     [](Model& m) { return SweepAlong(m, Cubic(m, WaveWith(m, {40, 2e8, 5})), Across(m)); }},
    {"sweep a profile between two guides within a NaN tolerance", 1, 1, Expect::kRefused,
     [](Model& m) { return SweepBetween(m, false, {0, 20, 0}, 1, kNaN); }},
    {"sweep profiles along guides within a NaN tolerance", 1, 1, Expect::kRefused,
     [](Model& m) { return SweepProfiles(m, false, kNaN); }},
    {"sweep profiles along guides within an infinite ordering tolerance", 1, 1, Expect::kRefused,
     [](Model& m) { return SweepProfiles(m, false, {}, kInfinity); }},
    // Some 3e4 across in a factory of model size 1: its resolution, 1e-9, is below a thousand
    // roundings of the coordinates, and the march could only spend its segments.
    {"sweep profiles along guides far past the model size, within the resolution", 1e-6, 300, Expect::kRefused,
     [](Model& m) { return SweepProfiles(m, false, 0.0); }},
    // Surface fitting, conversion, offsets and fairing.
    {"a NURBS surface with a NaN pole", 1, 1, Expect::kRefused,
     [](Model& m) { return Check(Bicubic(m, [](int i, int j) { return QelMathPoint(10 * i, 12 * j, i == 2 && j == 3 ? kNaN : 1); })); }},
    {"a NURBS surface with an infinite pole", 1, 1, Expect::kRefused,
     [](Model& m) { return Check(Bicubic(m, [](int i, int j) { return QelMathPoint(10 * i, i == 1 && j == 1 ? kInfinity : 12 * j, 1); })); }},
    {"a bipar with a NaN pole", 1, 1, Expect::kRefused,
     [](Model& m) { return BiparWithNaN(m); }},
    {"fit a patch without area", 1, 1, Expect::kAny,
     [](Model& m) { return FitSurface(m, Degenerate(m), 1e-3, true); }},
    {"fit a patch with a pole", 1, 1, Expect::kFinite,
     [](Model& m) { return FitSurface(m, Capped(m), 1e-3, true); }},
    {"fit a sphere up to its pole", 1, 1, Expect::kFinite,
     [](Model& m) { return FitSurface(m, Sphere(m), 1e-3, true); }},
    {"fit with a zero tolerance", 1, 1, Expect::kAny,
     [](Model& m) { return FitSurface(m, Sphere(m), 0, true); }},
    {"fit with a negative tolerance", 1, 1, Expect::kAny,
     [](Model& m) { return FitSurface(m, Sphere(m), -1e-3, true); }},
    {"fit with a NaN tolerance", 1, 1, Expect::kRefused,
     [](Model& m) { return FitSurface(m, Sphere(m), kNaN, true); }},
    {"fit a patch of a model of size 1e-3", 1e-3, 1e-5, Expect::kFinite,
     [](Model& m) { return FitSurface(m, Sphere(m), 1e-6, true); }},
    {"fit a patch of a model of size 1e5", 1, 1e3, Expect::kFinite,
     [](Model& m) { return FitSurface(m, Sphere(m), 1, true); }},
    {"fit a patch with a pole exactly", 1, 1, Expect::kFinite,
     [](Model& m) { return FitSurface(m, Capped(m), 1e-3, false); }},
    {"convert a sphere up to its pole", 1, 1, Expect::kFinite,
     [](Model& m) { return ConvertSurface(m, Sphere(m)); }},
    {"convert a cone restricted to its limits, which cut another part of it", 1, 1, Expect::kFinite,
     [](Model& m) { return ConvertRestrictedCone(m); }},
    // Some 4e4 across and 2.6e4 out in a factory of scale 1e-6, from an apex: the poles of the
    // circle, 1e-6 across about a centre that far out, kept only six digits of their angles.
    {"convert a cone far past the model size, from its apex, restricted to its limits", 1e-6, 1e3, Expect::kFinite,
     [](Model& m) { return ConvertRestrictedCone(m, QelMathVector(2e4, 0, 1e4), 0); }},
    {"convert a cone 1.7e4 out in a factory of scale 1e-6, restricted to its limits", 1e-6, 1, Expect::kFinite,
     [](Model& m) { return ConvertRestrictedCone(m, QelMathVector(1e4, -1e4, 1e4)); }},
    {"offset a patch without area", 1, 1, Expect::kAny,
     [](Model& m) { return Offset(m, Degenerate(m), 2, 1e-3); }},
    {"offset a patch with a pole", 1, 1, Expect::kAny,
     [](Model& m) { return Offset(m, Capped(m), 2, 1e-3); }},
    {"offset a sphere through its pole", 1, 1, Expect::kAny,
     [](Model& m) { return Offset(m, Sphere(m), 2, 1e-3); }},
    {"offset by a NaN distance", 1, 1, Expect::kRefused,
     [](Model& m) { return Offset(m, Flat(m), kNaN, 1e-3); }},
    {"offset with a zero tolerance", 1, 1, Expect::kRefused,
     [](Model& m) { return Offset(m, Flat(m), 2, 0); }},
    {"offset with a negative tolerance", 1, 1, Expect::kRefused,
     [](Model& m) { return Offset(m, Flat(m), 2, -1e-3); }},
    {"offset a model of size 1e5", 1, 1e3, Expect::kFinite,
     [](Model& m) { return Offset(m, Flat(m), 2, 1e-3); }},
    {"offset within a NaN tolerance", 1, 1, Expect::kRefused,
     [](Model& m) { return Offset(m, Flat(m), 2, kNaN); }},
    {"offset by a distance past the model", 1, 1, Expect::kRefused,
     [](Model& m) { return Offset(m, Flat(m), 1e13, 1e-3); }},
    {"offset a patch with a pole at 1e200", 1, 1, Expect::kRefused,
     [](Model& m) { return Offset(m, FarPole(m, 1e200), 2, 1e-3); }},
    {"fair a patch without area", 1, 1, Expect::kAny,
     [](Model& m) { return Fair(m, Degenerate(m), 1); }},
    {"fair a patch with a pole", 1, 1, Expect::kFinite,
     [](Model& m) { return Fair(m, Capped(m), 1); }},
    {"fair with a NaN weight", 1, 1, Expect::kRefused,
     [](Model& m) { return Fair(m, Capped(m), kNaN); }},
    {"fair with an infinite weight", 1, 1, Expect::kRefused,
     [](Model& m) { return Fair(m, Capped(m), kInfinity); }},
    {"fair a patch with a pole at 1e200", 1, 1, Expect::kRefused,
     [](Model& m) { return Fair(m, FarPole(m, 1e200), 1); }},
    {"smooth the poles of a degenerate patch", 1, 1, Expect::kFinite,
     [](Model& m) { return SmoothPoles(m, Degenerate(m), 1); }},
    {"smooth the poles of a patch with a pole", 1, 1, Expect::kFinite,
     [](Model& m) { return SmoothPoles(m, Capped(m), 1); }},
    {"smooth the poles with a NaN factor", 1, 1, Expect::kRefused,
     [](Model& m) { return SmoothPoles(m, Capped(m), kNaN); }},
    {"smooth the poles with an infinite factor", 1, 1, Expect::kRefused,
     [](Model& m) { return SmoothPoles(m, Capped(m), kInfinity); }},
    {"smooth the poles of a model of size 1e-3", 1e-3, 1e-5, Expect::kFinite,
     [](Model& m) { return SmoothPoles(m, Capped(m), 1); }},
    {"move the poles of a degenerate patch, keeping G2 at its borders", 1, 1, Expect::kAny,
     [](Model& m) { return MovePoles(m, Degenerate(m), QelMathVector(0, 0, 0.5)); }},
    {"move the poles of a patch with a pole, keeping G2 at its borders", 1, 1, Expect::kAny,
     [](Model& m) { return MovePoles(m, Capped(m), QelMathVector(0, 0, 0.5)); }},
    {"move the poles by a NaN displacement", 1, 1, Expect::kRefused,
     [](Model& m) { return MovePoles(m, Capped(m), QelMathVector(0, kNaN, 0.5)); }},
    {"lower the degrees of a degenerate patch", 1, 1, Expect::kAny,
     [](Model& m) { return LowerDegrees(m, Degenerate(m), 1e-3); }},
    {"lower the degrees of a patch with a pole", 1, 1, Expect::kFinite,
     [](Model& m) { return LowerDegrees(m, Capped(m), 1e-3); }},
    {"lower the degrees within a deviation of zero", 1, 1, Expect::kFinite,
     [](Model& m) { return LowerDegrees(m, Capped(m), 0); }},
    {"lower the degrees within a negative deviation", 1, 1, Expect::kFinite,
     [](Model& m) { return LowerDegrees(m, Capped(m), -1e-3); }},
    {"lower the degrees within a NaN deviation", 1, 1, Expect::kRefused,
     [](Model& m) { return LowerDegrees(m, Capped(m), kNaN); }},
    {"lower the degrees of a model of size 1e5", 1, 1e3, Expect::kFinite,
     [](Model& m) { return LowerDegrees(m, Capped(m), 1e-3); }},
    {"extend a border of a degenerate patch", 1, 1, Expect::kAny,
     [](Model& m) { return ExtendBorder(m, Degenerate(m), 20); }},
    {"extend the collapsed border of a patch with a pole", 1, 1, Expect::kAny,
     [](Model& m) { return ExtendBorder(m, Capped(m), 20); }},
    {"extend a border by a NaN ratio", 1, 1, Expect::kRefused,
     [](Model& m) { return ExtendBorder(m, Flat(m), kNaN); }},
    {"extend a border by an infinite ratio", 1, 1, Expect::kRefused,
     [](Model& m) { return ExtendBorder(m, Flat(m), kInfinity); }},
    {"cut a border back by more than its end arc", 1, 1, Expect::kAny,
     [](Model& m) { return ExtendBorder(m, Flat(m), -250); }},

    {"draw a patch towards points above it", 1, 1, Expect::kFinite,
     [](Model& m) { return InterproxPoints(m, Flat(m), nullptr); }},
    {"draw a patch towards no points", 1, 1, Expect::kRefused,
     [](Model& m) { return InterproxPoints(m, Flat(m), nullptr, 0); }},
    {"draw a degenerate patch towards points", 1, 1, Expect::kAny,
     [](Model& m) { return InterproxPoints(m, Degenerate(m), nullptr); }},
    {"draw a patch with a pole towards points", 1, 1, Expect::kAny,
     [](Model& m) { return InterproxPoints(m, Capped(m), nullptr); }},
    {"draw a patch towards points seen along its tangent", 1, 1, Expect::kAny,
     [](Model& m) { const QelMathDirection along(1, 0, 0); return InterproxPoints(m, Flat(m), &along); }},
    {"draw a patch towards points of a model of size 1e-3", 1e-3, 1e-5, Expect::kFinite,
     [](Model& m) { return InterproxPoints(m, Flat(m), nullptr); }},
    {"draw a patch towards a NaN point", 1, 1, Expect::kRefused,
     [](Model& m) { return InterproxPoints(m, Flat(m), nullptr, 25, 0.01, kNaN); }},
    {"draw a patch within a NaN tolerance", 1, 1, Expect::kRefused,
     [](Model& m) { return InterproxPoints(m, Flat(m), nullptr, 25, kNaN); }},
    {"draw a patch within a tolerance of zero, raised to the comparison tolerance", 1, 1, Expect::kFinite,
     [](Model& m) { return InterproxPoints(m, Flat(m), nullptr, 25, 0); }},

    {"cut a patch along an iso line", 1, 1, Expect::kFinite,
     [](Model& m) { return BreakAlong(m, Flat(m), QelSurParam(0.6, 0), QelSurParam(0.6, 1)); }},
    {"cut a patch along a line across it", 1, 1, Expect::kFinite,
     [](Model& m) { return BreakAlong(m, Flat(m), QelSurParam(0, 0.2), QelSurParam(1, 0.7)); }},
    {"cut a patch along a line across it, model of size 1e5", 1, 1e3, Expect::kFinite,
     [](Model& m) { return BreakAlong(m, Flat(m), QelSurParam(0, 0.2), QelSurParam(1, 0.7)); }},
    {"cut a patch along a line across it, model of size 1e-3", 1e-3, 1e-5, Expect::kFinite,
     [](Model& m) { return BreakAlong(m, Flat(m), QelSurParam(0, 0.2), QelSurParam(1, 0.7)); }},
    {"cut a patch along a line of zero length", 1, 1, Expect::kAny,
     [](Model& m) { return BreakAlong(m, Flat(m), QelSurParam(0.5, 0.5), QelSurParam(0.5, 0.5)); }},
    {"cut a patch along its own border", 1, 1, Expect::kAny,
     [](Model& m) { return BreakAlong(m, Flat(m), QelSurParam(0, 0), QelSurParam(0, 1)); }},
    {"cut a patch along a line within a tolerance of zero", 1, 1, Expect::kAny,
     [](Model& m) { return BreakAlong(m, Flat(m), QelSurParam(0, 0.2), QelSurParam(1, 0.7), 0); }},
    {"cut a patch along a line within a negative tolerance", 1, 1, Expect::kAny,
     [](Model& m) { return BreakAlong(m, Flat(m), QelSurParam(0, 0.2), QelSurParam(1, 0.7), -1e-3); }},
    {"cut a patch along a line within a NaN tolerance", 1, 1, Expect::kRefused,
     [](Model& m) { return BreakAlong(m, Flat(m), QelSurParam(0, 0.2), QelSurParam(1, 0.7), kNaN); }},
    {"cut a degenerate patch along a line across it", 1, 1, Expect::kAny,
     [](Model& m) { return BreakAlong(m, Degenerate(m), QelSurParam(0, 0.2), QelSurParam(1, 0.7)); }},
    {"cut a patch with a pole along a line through the pole", 1, 1, Expect::kAny,
     [](Model& m) { return BreakAlong(m, Capped(m), QelSurParam(0, 0.3), QelSurParam(1, 0.7)); }},
    {"cut a patch at a point", 1, 1, Expect::kFinite,
     [](Model& m) { return BreakAt(m, Flat(m), QelSurParam(0.6, 0.4)); }},
    {"cut a patch at a corner", 1, 1, Expect::kAny,
     [](Model& m) { return BreakAt(m, Flat(m), QelSurParam(0, 0)); }},
    {"cut a patch with a pole at its pole", 1, 1, Expect::kAny,
     [](Model& m) { return BreakAt(m, Capped(m), QelSurParam(0, 0.5)); }},
    {"cut a sphere, which is no NURBS, at a point", 1, 1, Expect::kRefused,
     [](Model& m) { return BreakAt(m, Sphere(m), QelSurParam(0.5, 0.5)); }},
    {"join two patches", 1, 1, Expect::kRefused,
     [](Model& m) { return JoinSurfaces(m, Flat(m), Capped(m)); }},
    {"join no patches", 1, 1, Expect::kRefused,
     [](Model& m) { return JoinSurfaces(m, nullptr, nullptr); }},

    // Fillets approximated as NURBS.
    {"approximate a fillet", 1, 1, Expect::kFinite,
     [](Model& m) { return ApproximateFillet(m, sample_fillets::RisingCone(*m.factory, 2, 4).fillet, FilletInput::kFillet); }},
    {"approximate a fillet whose radius reaches zero", 1, 1, Expect::kAny,
     [](Model& m) { return ApproximateFillet(m, sample_fillets::RisingCone(*m.factory, 0, 4).fillet, FilletInput::kFillet); }},
    {"approximate a fillet without supports", 1, 1, Expect::kAny,
     [](Model& m) { return ApproximateFillet(m, sample_fillets::RisingCone(*m.factory, 2, 4).fillet, FilletInput::kNoSupports); }},
    {"approximate no fillet", 1, 1, Expect::kAny,
     [](Model& m) { return ApproximateFillet(m, sample_fillets::RisingCone(*m.factory, 2, 4).fillet, FilletInput::kNoFillets); }},
    {"approximate a patch that is no fillet", 1, 1, Expect::kAny,
     [](Model& m) { return ApproximateFillet(m, sample_fillets::RisingCone(*m.factory, 2, 4).fillet, FilletInput::kPlainPatch); }},
    {"approximate a fillet at a NaN length unit", 1, 1, Expect::kRefused,
     [](Model& m) { return ApproximateFillet(m, sample_fillets::RisingCone(*m.factory, 2, 4).fillet, FilletInput::kFillet, kNaN); }},

    // Nets and fills as models break them.
    {"mesh a net whose profile misses a guide", 1, 1, Expect::kAny,
     [](Model& m) { return MeshNet(m, BrokenNet(m, true), 0, m.factory.get()); }},
    {"mesh a net whose profile crosses a guide twice", 1, 1, Expect::kAny,
     [](Model& m) { return MeshNet(m, BrokenNet(m, false), 0, m.factory.get()); }},
    {"trim a net whose profile misses a guide", 1, 1, Expect::kAny,
     [](Model& m) { return TrimNet(m, BrokenNet(m, true), m.factory.get()); }},
    {"trim a net whose profile crosses a guide twice", 1, 1, Expect::kAny,
     [](Model& m) { return TrimNet(m, BrokenNet(m, false), m.factory.get()); }},
    {"fill a net whose profile misses a guide", 1, 1, Expect::kAny,
     [](Model& m) { return FillNet(m, BrokenNet(m, true), true, FillFault::kNone); }},
    {"fill a net whose profile crosses a guide twice", 1, 1, Expect::kAny,
     [](Model& m) { return FillNet(m, BrokenNet(m, false), true, FillFault::kNone); }},
    {"fill a hole whose boundary has a gap", 1, 1, Expect::kAny,
     [](Model& m) { return FillHole(m, GappedLoop(m, 0.5)); }},
    {"fill a hole whose boundary has a gap below the resolution", 1, 1, Expect::kFinite,
     [](Model& m) { return FillHole(m, GappedLoop(m, 1e-5)); }},
    {"fill a hole on supports that disagree at its corners", 1, 1, Expect::kAny,
     [](Model& m) { return FillOnDisagreeingSupports(m); }},

    // Developments.
    {"develop a ruled patch", 1, 1, Expect::kFinite,
     [](Model& m) { return Develop(m, RuledPatch(m, false), true); }},
    {"develop a ruled patch of a model of size 1e5", 1, 1e3, Expect::kFinite,
     [](Model& m) { return Develop(m, RuledPatch(m, false), true); }},
    {"develop a patch of rulings of zero length", 1, 1, Expect::kAny,
     [](Model& m) { return Develop(m, RuledPatch(m, true), true); }},
    {"develop a ruled patch between a parabola and its copy above it run at another speed", 1, 1,
     Expect::kFinite, [](Model& m) { return DevelopCopyAtAnotherSpeed(m); }},
    {"develop at a NaN scale ratio", 1, 1, Expect::kRefused,
     [](Model& m) { return Develop(m, RuledPatch(m, false), true, kNaN); }},
    {"flatten a ruled patch", 1, 1, Expect::kFinite,
     [](Model& m) { return Flatten(m, 1); }},
    {"flatten at a NaN scale ratio", 1, 1, Expect::kRefused,
     [](Model& m) { return Flatten(m, kNaN); }},
    {"develop a sphere, which is not ruled", 1, 1, Expect::kAny,
     [](Model& m) { return Develop(m, Sphere(m), true); }},
    {"develop onto no plane", 1, 1, Expect::kRefused,
     [](Model& m) { return Develop(m, RuledPatch(m, false), false); }},
    {"analytic match at G2 onto a border of zero length", 1, 1, Expect::kRefused,
     [](Model& m) { return AnalyticMatchOnto(m, m.factory->CreatePLine(QelSurParam(0, 0), QelSurParam(0, 1), Capped(m))); }},

    // A side of zero length among five is refused by the fill's factory, which names it.
    {"fill a hole with a side of zero length, refused with its number", 1, 1, Expect::kRefused,
     [](Model& m) {
       const std::vector<QelCurve*> loop = HoleLoop(m, 5, false, true);
       std::vector<const QelCurve*> sides(loop.begin(), loop.end());
       std::vector<QelCrvLimits> limits;
       for (const QelCurve* side : loop) limits.push_back(side->GetLimits());
       return Refusing(m, [&] {
         try {
           delete CreateFillSurface(m.factory.get(), 5, sides.data(), limits.data(), QelSkillBasic);
         } catch (const QelError& error) {
           EXPECT_NE(dynamic_cast<const QelFrFOpeInputError*>(&error), nullptr) << error.what();
           EXPECT_EQ(error.GetId(), 0x20008u) << error.what();
           EXPECT_STREQ(error.GetParameter(1), "Side 2 length");
           throw;
         }
         return Ending::kFinite;
       });
     }},

    // Chains: a curvature of derivatives past 1e77 overflowed into NaN bounds (when the first
    // sample is the one that overflows); a quintic piece of the older mapping continued to 3.7e307
    // into a parameter that is not finite, and the precise mapping past the end of a chain into a
    // point that is not.
    {"the quality of a curve with a pole at 1e300 in a model of scale 1e-6", 1e-6, 1e-6, Expect::kFinite,
     [](Model& m) { std::vector<QelMathPoint> poles = WavePoints(m); poles[1] = QelMathPoint(1e-6, 2e-6, 1e300); return Quality(m, Cubic(m, poles)); }},
    {"map w = 3.7e307 on a chain by the older mapping", 1, 1, Expect::kAny,
     [](Model& m) { return MapAt(m, false, 3.7e307, WaveCurve(m)); }},
    {"map w = 3.7e307 on a chain by the precise mapping", 1, 1, Expect::kAny,
     [](Model& m) { return MapAt(m, true, 3.7e307, WaveCurve(m)); }},
    {"map w = 1.001 past the end of a chain of a curve with a pole at 1e300 by the precise mapping", 1e-6, 1e-6, Expect::kAny,
     [](Model& m) { std::vector<QelMathPoint> poles = WavePoints(m); poles[2] = QelMathPoint(1e-6, 1e300, 2e-6); return MapAt(m, true, 1.001, Cubic(m, poles)); }},
    // The older mapping's linear piece across a first span 1e12 times the others gives t' near
    // 3e12 at the chain's end, where the curve moves 6e300 a unit of its parameter: the derivative
    // by w overflowed although the curve's was finite.
    {"map w = 1 on a chain of a curve with poles at 1e300 and a span 1e12 times the others by the older mapping", 1e6, 1, Expect::kAny,
     [](Model& m) {
       const CubicTable table{{0, 6517462572783.7109, 6517462572785.6543, 6517462572787.3193, 6517462572788.1318, 6517462572788.6504},
                              {{10000, -10000, 10003.702946306168}, {10005.120307722702, -9998.913870062057, 1e300},
                               {10010.330853568776, -9997.9647635870588, 10002.04799053629}, {10017.111842085336, -9997.1847068770967, 9999.7767449333351},
                               {10023.479826442912, -9997.0716002361842, 9997.7082720131548}, {10029.700107842571, -9997.566990760859, 9996.4741680479292},
                               {10034.887570554796, -9998.3680925266854, 1e300}, {10034, -9999.3865110107381, 9997.1004544000698}},
                              {}};
       return MapAt(m, false, 1, ClampedCubic(m, table));
     }},
};
// clang-format on

const char* EndingName(Ending ending) {
  switch (ending) {
    case Ending::kFinite:
      return "a finite result";
    case Ending::kRefused:
      return "a refusal";
    case Ending::kNotFinite:
      return "a result that is not finite";
  }
  return "";
}

/// Ends the program when a case runs past its time: a hang cannot be cut short from inside.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit) : _Limit(limit), _Thread([this] { Watch(); }) {}
  ~Watchdog() {
    {
      const std::lock_guard lock(_Mutex);
      _Stopping = true;
    }
    _Woken.notify_one();
    _Thread.join();
  }
  void Start(const char* name) {
    const std::lock_guard lock(_Mutex);
    _Name = name;
    _Deadline = std::chrono::steady_clock::now() + _Limit;
    _Woken.notify_one();
  }

 private:
  void Watch() {
    std::unique_lock lock(_Mutex);
    while (!_Stopping) {
      if (_Name != nullptr && std::chrono::steady_clock::now() > _Deadline) {
        std::fprintf(stderr, "\"%s\" ran for more than %lld s\n", _Name,
                     static_cast<long long>(_Limit.count()));
        std::_Exit(1);
      }
      _Woken.wait_for(lock, std::chrono::milliseconds(200));
    }
  }

  std::chrono::seconds _Limit;
  std::mutex _Mutex;
  std::condition_variable _Woken;
  const char* _Name = nullptr;
  std::chrono::steady_clock::time_point _Deadline;
  bool _Stopping = false;
  std::thread _Thread;
};

TEST(BadInput, EndsInAFiniteResultOrARefusalInBoundedTime) {
  Watchdog watchdog(std::chrono::seconds(60));  // some hundred times the slowest case
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    watchdog.Start(c.name);
    Model model(c.scale, c.size);
    Ending ending = Ending::kRefused;
    try {
      ending = c.run(model);
    } catch (const QelError&) {
      ending = Ending::kRefused;
    } catch (const std::exception& other) {
      ADD_FAILURE() << "not an error of the library: " << other.what();
      continue;
    }
    EXPECT_NE(ending, Ending::kNotFinite);
    if (c.expect == Expect::kFinite) {
      EXPECT_EQ(ending, Ending::kFinite) << EndingName(ending);
    } else if (c.expect == Expect::kRefused) {
      EXPECT_EQ(ending, Ending::kRefused) << EndingName(ending);
    }
  }
}

/// The code and first parameter of the error that the call raises, or 0 and "" when it raises none.
std::pair<unsigned, std::string> Raised(const std::function<void()>& call) {
  try {
    call();
  } catch (const QelFrFOpeInputError& error) {
    return {error.GetId(), error.GetNbParameters() > 0 ? error.GetParameter(1) : ""};
  }
  return {0, ""};
}

TEST(BadInput, ARefusedSettingLeavesTheOperatorAsItWas) {
  Model m(1, 1);
  const std::pair<unsigned, std::string> nothing(0, "");

  std::vector<QelCurve*> curves = HoleLoop(m, 5);
  std::vector<const QelCurve*> sides(curves.begin(), curves.end());
  std::vector<QelCrvLimits> limits;
  for (const QelCurve* curve : curves) limits.push_back(curve->GetLimits());
  const std::unique_ptr<QelFillSurface> fill(CreateFillSurface(
      m.factory.get(), int(sides.size()), sides.data(), limits.data(), QelSkillAdvanced));
  fill->SetTolerance(0, 0.02);
  EXPECT_EQ(Raised([&] { fill->SetTolerance(0, kNaN); }),
            std::make_pair(0x20008u, std::string("value")));
  double distance = 0;
  fill->GetTolerance(0, distance);
  EXPECT_EQ(distance, 0.02);

  QelMathSetOfPointsND first = SetOf(WavePoints(m)), second = SetOf(Lifted(m, WavePoints(m), 10));
  QelMathSetOfPointsND* sets[] = {&first, &second};
  const std::unique_ptr<QelFrFMultiSmoothing> smoothing(QelFrFCreateMultiSmoothing(
      m.factory.get(), m.newest, 2, 0, sets, 1, 30, QelFrFParamChord, 5, 0));
  smoothing->SetTolerance(0.02, 1);
  EXPECT_EQ(Raised([&] { smoothing->SetTolerance(-1, 1); }),
            std::make_pair(0x20008u, std::string("tolerance")));
  double tolerance = 0;
  smoothing->GetTolerance(tolerance);
  EXPECT_EQ(tolerance, 0.02);

  // The extension keeps its length: its run gives the poles of a run that was never refused.
  QelNurbsSurface* refused = WavyPatch(m, 0);
  QelNurbsSurface* plain = WavyPatch(m, 0);
  const QelSurParam point(0, 0.5);
  const std::unique_ptr<QelFrFExtrapolNurbsSur> extension(
      CreateFrFExtrapolNurbsSurCx6(m.factory.get(), m.newest, refused, &point, 1, 20));
  EXPECT_EQ(Raised([&] { extension->SetExtrapolationLength(kInfinity); }),
            std::make_pair(0x20008u, std::string("length")));
  extension->Run();
  const std::unique_ptr<QelFrFExtrapolNurbsSur> reference(
      CreateFrFExtrapolNurbsSurCx6(m.factory.get(), m.newest, plain, &point, 1, 20));
  reference->Run();
  ASSERT_EQ(refused->GetNumberOfControlPointsU(), plain->GetNumberOfControlPointsU());
  ASSERT_EQ(refused->GetNumberOfControlPointsV(), plain->GetNumberOfControlPointsV());
  for (int i = 0; i < plain->GetNumberOfControlPointsU(); ++i) {
    for (int j = 0; j < plain->GetNumberOfControlPointsV(); ++j) {
      EXPECT_EQ(refused->GetControlPoints()(i, j), plain->GetControlPoints()(i, j));
    }
  }
  EXPECT_EQ(Raised([&] { extension->SetExtrapolationLength(-5); }), nothing);
}

/// The setters written in the headers: each refuses a number that is no number before it stores
/// anything, and makes nothing in the factory on the way.
TEST(BadInput, AnInlineSetterRefusesANonFiniteNumberAndKeepsItsValue) {
  Model m(1, 1);
  const auto refused = [&](const char* argument, const std::function<void()>& call) {
    SCOPED_TRACE(argument);
    const int before = m.factory->GetNumberOfObjects();
    EXPECT_EQ(Raised(call), std::make_pair(0x20008u, std::string(argument)));
    EXPECT_EQ(m.factory->GetNumberOfObjects(), before) << "objects left after a refusal";
  };

  QelCurve* curves[] = {WaveCurve(m)};
  QelFrFProfileCx2 profile(m.factory.get(), m.newest, 1, curves, nullptr);
  profile.SetAttachedValue(2);
  refused("AttachedValue", [&] { profile.SetAttachedValue(kNaN); });
  EXPECT_EQ(profile.GetAttachedValue(), 2);
  const QelMathPoint start(1, 2, 3);
  profile.SetStartPoint(start);
  refused("StartPoint", [&] { profile.SetStartPoint(QelMathPoint(0, kInfinity, 0)); });
  refused("EndPoint", [&] { profile.SetEndPoint(QelMathPoint(kNaN, 0, 0)); });
  QelMathPoint kept;
  EXPECT_EQ(profile.GetStartPoint(kept), start);
  const double direction[3] = {0, kNaN, 1};
  refused("ConstantDirection", [&] { profile.SetConstantDirection(direction, 0); });
  EXPECT_EQ(profile.GetNumberOfDirections(), 0);

  QelBreakInfo info(GetKqfVyrLevel());
  info.SetDeformBalance(0.25);
  refused("DeformBalance", [&] { info.SetDeformBalance(kNaN); });
  refused("DeformG1Effectivity", [&] { info.SetDeformG1Effectivity(kInfinity); });
  refused("DeformG2Effectivity", [&] { info.SetDeformG2Effectivity(-kInfinity); });
  EXPECT_EQ(info.DeformBalance(), 0.25);

  QelFrFCouplingPts point(2);
  point.SetCurveLinearParam(0.5);
  refused("CurveLinearParam", [&] { point.SetCurveLinearParam(kNaN); });
  EXPECT_EQ(point.GetCurveLinearParam(), 0.5);

  QelBasicMatchFrFBipar match(m.factory.get(), nullptr, nullptr);
  match.SetTension(1.5);
  refused("Tension", [&] { match.SetTension(kInfinity); });
  EXPECT_EQ(match.GetTension(), 1.5);

  QelMultiFormCanonicity canonicity(m.factory.get(), m.newest, nullptr, nullptr, 0);
  refused("G0MaxDeviation", [&] { canonicity.SetG0MaxDeviation(kNaN); });
  refused("G1MaxDeviation", [&] { canonicity.SetG1MaxDeviation(kInfinity); });

  QelAnalyticExtrapolNurbsSurface extrapolation(m.factory.get(), m.newest, WavyPatch(m, 0), 1, 1, 0,
                                                1, 0.2, 1, 1);
  refused("ExtrapolationParameter", [&] { extrapolation.SetExtrapolationParameter(kNaN); });

  // The swarm optimiser refuses through its status: an infinite bound, from which no particle
  // can be drawn, is kept out like a minimum above its maximum, and no run evaluates anything.
  struct Bowl : QelMathOptimization {
    Bowl() : QelMathOptimization(1) {}
    void Evaluate(const double* x, double* f) override {
      ++evaluations;
      *f = x[0] * x[0];
    }
    int evaluations = 0;
  } bowl;
  const double low[] = {-kInfinity}, high[] = {1};
  bowl.SetBounds(low, high);
  double best[1] = {0};
  EXPECT_EQ(bowl.Minimize(best), 1);
  EXPECT_EQ(bowl.evaluations, 0);
}

/// A refused value is named in the message with the value it had and the bound it broke, whatever
/// the family of the operator and the class of its error: a representative refusal of each, made
/// as a caller makes it.
TEST(BadInput, ARefusedValueNamesTheArgumentItsValueAndTheBound) {
  Model m(1, 1);
  const double s = m.size;
  // Two curves of the chain repair: 1e-3 apart at their joint and 2 degrees off each other.
  const QelMathPoint joint(60 * s, 5 * s, 3 * s);
  const double kink = 2 * QelPI / 180;
  QelNurbsCurve* before =
      Cubic(m, {QelMathPoint(10 * s, 0, 3 * s), QelMathPoint(30 * s, 4 * s, 3 * s),
                QelMathPoint(45 * s, 5 * s, 3 * s), joint});
  const QelMathVector leaving =
      QelMathVector(std::cos(kink), std::sin(kink), 0) * (15 * s);  // the first curve ends along x
  const QelMathPoint after0 = joint + QelMathVector(0, 1e-3 * s, 0);
  QelNurbsCurve* after =
      Cubic(m, {after0, after0 + leaving, after0 + leaving * 2.2 + QelMathVector(0, 3 * s, 0),
                after0 + QelMathVector(50 * s, 8 * s, 1 * s)});
  const QelCrvLimits beforeLimits = before->GetLimits(), afterLimits = after->GetLimits();
  QelList<QelCurve*> chain;
  chain.Append(before);
  chain.Append(after);
  QelList<QelCrvLimits*> chainLimits;
  chainLimits.Append(const_cast<QelCrvLimits*>(&beforeLimits));
  chainLimits.Append(const_cast<QelCrvLimits*>(&afterLimits));
  QelRawCollint forward;
  forward.Append(1);
  forward.Append(1);
  const auto concatenation = [&] {
    return std::unique_ptr<QelConcatenationCurve>(
        QelCreateConcatenationCurve(m.factory.get(), m.newest, chain, chainLimits, forward));
  };
  // The bound of the merge in gap mode, read back from the operator that refused it.
  double firstPass = 0;
  std::string gapModeRefusal;

  QelNurbsCurve* wave = WaveCurve(m);
  std::vector<QelCurve*> hole = HoleLoop(m, 4);
  std::vector<const QelCurve*> sides(hole.begin(), hole.end());
  std::vector<QelCrvLimits> holeLimits;
  for (const QelCurve* side : hole) holeLimits.push_back(side->GetLimits());
  const QelChainRef guide = QelMakeForwardChain({wave}, m.newest);
  const QelChainRef profile = QelMakeForwardChain({Across(m)}, m.newest);
  QelNurbsSurface* patch = Flat(m);
  QelPLine* border = m.factory->CreatePLine(QelSurParam(0, 0), QelSurParam(0, 1), patch);
  const QelPLine* iso = m.factory->CreatePLine(QelSurParam(0.2, 0), QelSurParam(0.2, 1), patch);
  QelNurbsSurface* ruled = RuledPatch(m, false);
  QelPlane* farPlane = m.factory->CreatePlane(
      QelMathPlane(QelMathPoint(1e9, 0, 0), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0)));
  Net net = MakeNet(m, {0, 50, 100}, {0, 40, 100});
  // Supports, curves and factors that carry a result past the model.
  QelNurbsSurface* farPatch = PlacedPatch(m, QelMathVector(), true, std::pair{1, 3}, 1e300);
  const QelPLine* farBorder =
      m.factory->CreatePLine(QelSurParam(0, 0), QelSurParam(1, 0), farPatch);
  const QelPlane* mirror = m.factory->CreatePlane(
      QelMathPlane(QelMathPoint(0, -2 * s, 0), QelMathVector(1, 0, 0), QelMathVector(0, 0, 1)));
  const QelCurve* farWave = ShiftedWave(m, 30);
  QelNurbsCurve* moved = WaveCurve(m);
  const QelPointOnCurve* movedEnd = m.factory->CreatePointOnCurve(moved, moved->GetEndLimit());
  const QelEdgeCurve* waveEdge = m.factory->CreateSimCurve(wave);
  const QelEdgeCurve* movedEdge = m.factory->CreateSimCurve(moved);
  // Laws and curves that a refused edit or creation leaves as they were.
  QelConstantLaw* constantLaw = m.factory->CreateConstantLaw(0, 1, 2);
  const double lawParameters[] = {0, 0.5, 1};
  const double lawValues[] = {1, 2, 1.5};
  QelSplineLaw* splineLaw = m.factory->CreateSplineLaw(3, lawParameters, lawValues);
  QelSplineLaw* twoPointLaw = m.factory->CreateSplineLaw(2, lawParameters, lawValues);
  QelCurve* const twoCurves[] = {wave, moved};
  const QelCrvLimits oneLimits[] = {wave->GetLimits()};
  const int twoOrientations[] = {1, 1};

  // The interprox of the flat patch towards `count` points above it, created unrun.
  const int held[] = {1, 1, 1, 1};
  const auto interprox = [&](int count, double tension, double smoothness, const int* impositions) {
    QelMathSetOfPointsND points(3);
    for (int k = 0; k < count; ++k) {
      points.AddPoint(QelMathPoint(20 + 11.0 * k, 30 + 7.0 * k, 5) * s);
    }
    QelListPtrQelSurface surfaces;
    surfaces.Append(patch);
    return QelCreateInterproxSur(m.factory.get(), m.newest, surfaces, &points, nullptr, tension,
                                 smoothness, 0.01 * s, impositions, nullptr, QelSkillAdvanced);
  };

  // The interprox of the wave towards points beside it, created unrun.
  const int heldEnds[] = {1, 1};
  const auto curveInterprox = [&](double tension, double smoothness, const int* impositions) {
    QelMathSetOfPointsND points = SetOf(WavePoints(m));
    QelList<QelCurve*> curves;
    curves.Append(wave);
    return QelCreateInterproxCrv(m.factory.get(), m.newest, curves, &points, nullptr, tension,
                                 smoothness, 0.01 * s, impositions, QelSkillAdvanced);
  };

  struct Row {
    const char* family;
    const char* argument;
    std::function<std::string()> value;  ///< the figure shown, once the call has raised
    const char* bound;
    std::function<void()> call;
  };
  const auto text = [](const char* figure) { return [figure] { return std::string(figure); }; };
  const std::vector<Row> rows = {
      {"concatenation of a chain with a gap, merged in gap mode", "tolerance",
       text("0.001 is below "), "half the largest gap",
       [&] {
         const auto join = concatenation();
         join->SetTolerance(1e-3 * s);
         join->SetGapMode(1);
         try {
           join->Run();
         } catch (const QelError& error) {
           join->GetFirstPassDeviation(firstPass);
           gapModeRefusal = error.what();
           throw;
         }
       }},
      {"concatenation tolerance", "tolerance", text("-1"), "not at least 0",
       [&] { concatenation()->SetTolerance(-1); }},
      {"spine fit tolerance", "tolerance", text("-0.001"), "not at least 0",
       [&] { delete CreateQelFitSpineToCurve(wave, -1e-3 * s, 0, 5, m.factory.get()); }},
      {"interprox energy weight", "tension", text("-5"), "not at least 0",
       [&] { delete interprox(5, -5, 0, held); }},
      {"interprox imposition", "impositions", text("-1, of side 2 of surface 1"), "not at least 0",
       [&] {
         const int impositions[] = {1, 1, -1, 1};
         delete interprox(5, 0.1, 0.1, impositions);
       }},
      {"interprox tolerance set", "tolerance", text("-1"), "not at least 0",
       [&] { std::unique_ptr<QelInterproxSur>(interprox(5, 0.1, 0.1, held))->SetTolerance(-1); }},
      {"interprox smoothness set", "smoothness", text("-0.5"), "not at least 0",
       [&] {
         std::unique_ptr<QelInterproxSur>(interprox(5, 0.1, 0.1, held))->SetSmoothness(-0.5);
       }},
      {"interprox impositions set", "impositions", text("-2, of side 0 of surface 1"),
       "not at least 0",
       [&] {
         const int impositions[] = {-2, 0, 0, 0};
         std::unique_ptr<QelInterproxSur>(interprox(5, 0.1, 0.1, held))
             ->SetImpositions(impositions);
       }},
      {"curve interprox energy weight", "smoothness", text("-5"), "not at least 0",
       [&] { delete curveInterprox(0.1, -5, nullptr); }},
      {"curve interprox imposition", "impositions", text("-1, at the end of each curve"),
       "not at least 0",
       [&] {
         const int impositions[] = {1, -1};
         delete curveInterprox(0.1, 0.1, impositions);
       }},
      {"curve interprox tolerance set", "tolerance", text("-1"), "not at least 0",
       [&] {
         std::unique_ptr<QelInterproxCrv>(curveInterprox(0.1, 0.1, heldEnds))->SetTolApprox(-1);
       }},
      {"interprox set of no points", "QelPoints", text("0 points"),
       "not at least 1, the least a pull needs", [&] { delete interprox(0, 0.1, 0.1, held); }},
      {"conversion to NURBS, output dimension", "Output Dimension", text("4"),
       "is not 2, 3, -2 or -3",
       [&] {
         const std::unique_ptr<QelConvertCrvToNurbsCrv> converter(
             QelCreateConvertCrvToNurbsCrv(m.factory.get(), m.newest, *wave));
         converter->SetOutputDimension(4);
       }},
      {"break at a knot", "knotIndex", text("99"), "not between 1 and",
       [&] { delete QelCreateBreakCurve(m.factory.get(), m.newest, wave, 99); }},
      {"point smoothing tolerance", "tolerance", text("-0.01"), "not at least 0",
       [&] {
         QelMathSetOfPointsND set = SetOf(WavePoints(m));
         delete QelCreateLiss(m.factory.get(), m.newest, &set, -0.01, QelSkillAdvanced);
       }},
      {"scan smoothing below the fine length", "tolerance", text("1e-12"), "fine length",
       [&] {
         QelMathSetOfPointsND set = SetOf(WavePoints(m));
         const std::unique_ptr<QelFrFSmoothingOper> smoothing(
             QelFrFCreateSmoothingOper(m.factory.get(), m.newest, &set));
         smoothing->SetTolerance(1e-12, QelFrFTestMaxDeviation);
         smoothing->Run();
       }},
      {"sweep positioning mode", "PositioningMode", text("7"), "not between 0 and 4",
       [&] {
         delete CreateCrvUnspecSweep(m.factory.get(), guide.Get(), profile.Get(), 7,
                                     QelSkillAdvanced);
       }},
      {"fill continuity", "Side 2 continuity", text("2"), "above 1",
       [&] {
         const std::unique_ptr<QelFillSurface> fill(
             CreateFillSurface(m.factory.get(), int(sides.size()), sides.data(), holeLimits.data(),
                               QelSkillAdvanced));
         fill->SetContinuity(2, 2);
       }},
      {"fill tolerance that is no number", "value", text("nan"), "not finite",
       [&] {
         const std::unique_ptr<QelFillSurface> fill(
             CreateFillSurface(m.factory.get(), int(sides.size()), sides.data(), holeLimits.data(),
                               QelSkillAdvanced));
         fill->SetTolerance(0, kNaN);
       }},
      {"analytic match continuity", "GeoMatchContinuity", text("5"), "not between 0 and 2",
       [&] {
         const std::unique_ptr<QelAnalyticMatchSurface> match(QelCreateAnalyticMatchSurface(
             m.factory.get(), m.newest, border, wave, wave->GetLimits(), QelSkillAdvanced));
         match->SetContinuity(5);
       }},
      {"comb of an iso curve", "iso type", text("3"), "not between 1 and 2",
       [&] { QelFrFExtrudedComb comb(m.factory.get(), iso, nullptr, 3); }},
      {"extruder origin past the model", "Point", text("1e+12"), "model size",
       [&] { delete QelCreateExtruder(m.factory.get(), QelMathPoint(1e12, 0, 0), m.newest); }},
      {"offset tolerance below the noise length", "tolerance", text("1e-15"), "noise length",
       [&] {
         const std::unique_ptr<QelFrFOffsetSur> offset(
             QelCreateFrFOffsetSur(m.factory.get(), patch, 2 * s, 1e-3 * s, QelSkillAdvanced));
         offset->SetTolerance(1e-15);
       }},
      {"development onto a plane past the model", "QelPlane", text("1e+09"), "model size",
       [&] {
         QelDevelopRuledSurface* development = CreateDevelopRuledSurface(
             m.factory.get(), m.newest, ruled, ruled->GetLimits(), farPlane, QelSkillBasic);
         Remove(development);
       }},
      {"net fill reference guide", "ReferenceIndex", text("4"), "not between 1 and 3",
       [&] {
         QelFrFLoftWeightFunctionDef weights[] = {QelFrFLoftLinearWeight, QelFrFLoftLinearWeight};
         std::vector<double> profileParameters = {0, 40 * s, 100 * s};
         std::vector<double> guideParameters = {0, 50 * s, 100 * s};
         delete QelFrFCreateNetFill(m.factory.get(), m.newest, 3, net.guides.data(), 4, 3,
                                    net.profiles.data(), 1, profileParameters.data(),
                                    guideParameters.data(), QelMovingFrameOrtho, weights,
                                    QelFrFLoftParametricMapping, QelSkillAdvanced);
       }},
      {"behaviour level", "level", text("-1"), "not between 0 and 31999",
       [&] { GetVyrSoftwareConfiguration(-1); }},
      {"scale of a model", "scale", text("0"), "not finite and above 0",
       [&] { ConvertScaleToScaleCategory(0); }},
      {"mirror match of a support with a pole past the model", "QelNurbsSurface", text("1e+300"),
       "past 1e+12",
       [&] {
         const std::unique_ptr<QelAnalyticMatchSurface> match(CreateAnalyticMirrorMatch(
             m.factory.get(), m.newest, farBorder, mirror, nullptr, QelSkillAdvanced));
       }},
      {"curve blend tension that carries a pole past the model", "tension",
       text("1e+12 puts a pole"), "past the infinite length 1e+12 of the model",
       [&] {
         const std::unique_ptr<QelBlendCurve> blend(
             QelCreateBlendCurve(m.factory.get(), wave, wave->GetEndLimit(), farWave,
                                 farWave->GetStartLimit(), QelSkillAdvanced));
         blend->SetSoftwareConfiguration(m.newest);
         blend->SetTension(2, 1e12);
         blend->Run();
       }},
      {"curve end match tangent ratio that carries a pole past the model", "ratio",
       text("1e+12 puts a pole"), "past the infinite length 1e+12 of the model",
       [&] {
         const std::unique_ptr<QelMatchCurve> match(
             QelCreateMatchCurve(m.factory.get(), m.newest, movedEnd, moved, farWave,
                                 QelCrvParam(0.3, farWave->GetLimits()), QelSkillAdvanced));
         match->SetMatchOrder(3);
         match->SetTangentRatio(1e12);
         match->Run();
       }},
      {"integral of a function to a relative tolerance", "relativeTolerance", text("0"),
       "is not above 0",
       [&] {
         const double coefficients[] = {1, 2};
         QelMathPolynomX(1, coefficients).IntegrateRelative(0, 1, 0);
       }},
      {"image of a function on a domain that is not finite", "domain", text("[0, inf]"),
       "is not a finite interval",
       [&] {
         const double coefficients[] = {1, 2};
         QelMathPolynomX(1, coefficients).ComputeOptimalImage({0, HUGE_VAL});
       }},
      {"curve extension backwards", "length", text("-1"), "not at least 0",
       [&] {
         const QelCrvParam end = wave->GetEndLimit();
         delete CreateFrFExtrapolNurbsCrvCx6(m.factory.get(), m.newest, wave, &end, QelCurveSideEnd,
                                             -1);
       }},
      {"intersection of two chains with a negative tolerance", "tolerance", text("-0.001"),
       "not between 0 and 1e+12",
       [&] {
         const std::unique_ptr<QelFrFIntersectionCCvCCv> meeting(QelCreateFrFIntersectionCCvCCv(
             m.factory.get(), guide.Get(), profile.Get(), QelSkillAdvanced, m.newest));
         meeting->SetTolerance(-1e-3);
       }},
      {"knot vector with a knot repeated by value", "knot values", text("knot 3 is 1"),
       "not above knot 2, 1",
       [&] {
         const double knots[] = {0, 1, 1, 2};
         const int multiplicities[] = {4, 1, 1, 4};
         QelKnotVector(3, 0, 4, knots, multiplicities);
       }},
      {"knot vector with a knot that is no number", "knot values", text("knot 2 is nan"),
       "not finite",
       [&] {
         const double knots[] = {0, kNaN, 2};
         const int multiplicities[] = {4, 1, 4};
         QelKnotVector(3, 0, 3, knots, multiplicities);
       }},
      {"knot vector whose ends are not clamped", "end multiplicities",
       text("4 at the start and 3 at the end"), "are not both 4",
       [&] {
         const double knots[] = {0, 1, 2};
         const int multiplicities[] = {4, 1, 3};
         QelKnotVector(3, 0, 3, knots, multiplicities);
       }},
      {"arc of a knot vector past the last", "arc", text("3"), "not between 1 and 2",
       [&] {
         const double knots[] = {0, 1, 2};
         const int multiplicities[] = {4, 1, 4};
         QelKnotVector(3, 0, 3, knots, multiplicities).GetFirstControlPointOfArc(3);
       }},
      {"parameter range of a knot vector upside down", "parameter range", text("[2, 1]"),
       "not a finite range from a lower to a higher value",
       [&] {
         const double knots[] = {0, 1, 2};
         const int multiplicities[] = {4, 1, 4};
         QelKnotVector(3, 0, 3, knots, multiplicities).ChangeParametricSpace(2, 1);
       }},
      {"NURBS curve with a pole that is no number", "pole", text("pole 2 is (1, nan, 0)"),
       "not finite",
       [&] {
         const QelMathPoint poles[] = {QelMathPoint(0, 0, 0), QelMathPoint(1, kNaN, 0),
                                       QelMathPoint(2, 1, 0), QelMathPoint(3, 0, 0)};
         m.factory->CreateNurbsCurve(QelKnotVector(3), false, poles);
       }},
      {"ellipse without a radius", "radius", text("0 is below "), "the null length",
       [&] {
         m.factory->CreateEllipse(
             2 * s, 0, QelMathPlane(QelMathO, QelMathVector(1, 0, 0), QelMathVector(0, 1, 0)), 0,
             1);
       }},
      {"interval of a coordinate past the dimension", "index", text("2"), "not between 0 and 1",
       [&] { QelMathIntervalND(2).GetInterval(2); }},
      {"knot vector of one knot", "number of knots", text("1"), "is below 2",
       [&] {
         const double knots[] = {0};
         QelKnotVector::CreateWithContinuity(1, knots, 2);
       }},
      {"plane on two parallel directions", "directions of the plane",
       text("(1, 0, 0) and (2, 0, 0)"), "are not two finite directions apart",
       [&] { QelMathPlane(QelMathO, QelMathVector(1, 0, 0), QelMathVector(2, 0, 0)); }},
      {"product of matrices of unlike sizes", "size of the matrix", text("2 x 3 times 2 x 3"),
       "the columns of the first are not the rows of the second",
       [&] { QelMathMxNMatrix(2, 3) * QelMathMxNMatrix(2, 3); }},
      {"projection of points along no direction", "direction", text("(0, 0, 0)"),
       "has no finite length above 0",
       [&] {
         QelMathSetOfPoints points(1);
         points[0] = QelMathPoint(10 * s, 10 * s, 9 * s);
         delete QelCreateProjectionInDirectionPtSur(m.factory.get(), m.newest, QelMathVector(),
                                                    points, patch);
       }},
      {"curve degree imposed at 0", "degree", text("0"), "not at least 1",
       [&] { delete CreateCrvDegreeModification(m.factory.get(), wave, 0); }},
      {"curve degree lowered down to 0", "lowestDegree", text("0"), "not at least 1",
       [&] { delete CreateCrvDegreeModification(m.factory.get(), wave, 0, 1e-3 * s); }},
      {"spine fit of largest degree 0", "maxDegree", text("0"), "not between 1 and 25",
       [&] { delete CreateQelFitSpineToCurve(wave, 1e-3 * s, 0, 0, m.factory.get()); }},
      {"spine fit of largest degree 29", "maxDegree", text("29"), "not between 1 and 25",
       [&] { delete CreateQelFitSpineToCurve(wave, 1e-3 * s, 0, 29, m.factory.get()); }},
      {"surface degree imposed at 0 in v", "degreeV", text("0"), "not at least 1",
       [&] { delete CreateSurDegreeModification(m.factory.get(), patch, 3, 0); }},
      {"surface degree lowered down to 0 in u", "degreeU", text("0"), "not at least 1",
       [&] { delete CreateSurDegreeModification(m.factory.get(), patch, 0, 2, 1e-3 * s); }},
      {"surface degree set to 0 after creation", "degreeU", text("0"), "not at least 1",
       [&] {
         const std::unique_ptr<QelSurDegreeModification> change(
             CreateSurDegreeModification(m.factory.get(), patch, 3, 3, QelSkillAdvanced));
         change->SetDegreeU(0);
       }},
      {"surface fairing of a negative weight", "weight", text("-1"), "not at least 0",
       [&] { delete CreateFairingSur(m.factory.get(), patch, -1, QelSkillAdvanced); }},
      {"NURBS curve with fewer poles than its knots", "number of poles",
       text("3 poles are fewer than the 4"), "that the knots call for",
       [&] {
         const QelMathPoint poles[] = {QelMathPoint(0, 0, 0), QelMathPoint(1, 1, 0),
                                       QelMathPoint(2, 1, 0)};
         m.factory->CreateNurbsCurve(QelKnotVector(3), false, poles);
       }},
      {"NURBS surface with fewer poles than its knots", "number of poles",
       text("4 by 2 poles are given where the knots call for 4 by 4"), "at least 2 by 2",
       [&] {
         QelMathGridOfPoints poles(4, 2);
         for (int i = 0; i < 4; ++i) {
           for (int j = 0; j < 2; ++j) poles(i, j) = QelMathPoint(i * s, j * s, 0);
         }
         m.factory->CreateNurbsSurface(QelKnotVector(3), QelKnotVector(3), false, poles);
       }},
      {"band matrix given a coefficient outside its band", "coefficient outside the band",
       text("1 at (4, 0) is not 0"), "outside the band of width 2",
       [&] { QelMathNxNBandSymMatrix(5, 2).SetCoef(4, 0, 1); }},
      {"rational change of parameter by a negative rho", "rational change of parameter",
       text("rho -1"), "is not finite and above 0",
       [&] {
         QelFrFNurbsMultiForm forms = TwoForms(3, false);
         QelReparametriseRationally(forms, -1);
       }},
      {"piecewise function on breaks that fall", "breaks", text("2 and 3, 2 and 1"), "do not rise",
       [&] {
         const QelMathPolynomX piece(1);
         const QelMathFunctionX* pieces[] = {&piece, &piece};
         const double breaks[] = {0, 2, 1};
         QelMathPiecewiseX(2, breaks, pieces);
       }},
      {"multiforms stacked along a third direction", "direction", text("3"),
       "is not 1, along u, or 2, along v",
       [&] {
         const QelFrFNurbsMultiForm forms = TwoForms(3, false);
         const QelFrFNurbsMultiForm* stacked[] = {&forms, &forms};
         QelFrFNurbsBipar(nullptr, stacked, 2, 3, nullptr);
       }},
      {"multiform of no curves", "number of curves", text("0"), "is not at least 1",
       [&] {
         const QelNurbsCurve* curves[] = {nullptr};
         QelMathNurbsMultiForm(nullptr, curves, 0, nullptr);
       }},
      {"intersection seeded with unlike counts of points", "initial points", text("1 is not 2"),
       "the number of initial points on the first surface",
       [&] {
         const std::unique_ptr<QelIntersectionSurSur> intersection(QelCreateIntersectionWithInits(
             m.factory.get(), m.newest, patch, ruled, QelSkillAdvanced));
         QelSetOfSurParams onFirst, onSecond;
         onFirst.Append(patch->CreateParam(0.2, 0.3));
         onFirst.Append(patch->CreateParam(0.6, 0.3));
         onSecond.Append(ruled->CreateParam(0.5, 0.5));
         intersection->SetInitialPoints(onFirst, onSecond);
       }},
      {"curve quality of an unknown diagnostic", "diagnostic type", text("7"),
       "is not 6, the radius of curvature",
       [&] {
         const QelFrFNurbsMultiForm forms = TwoForms(3, false);
         QelNurbsQuality(m.factory.get(), &forms).AddDiagnosticTypeToCheck(7, 0, 1, 0);
       }},
      {"point inserted into a law that is not a spline", "kind of law", text("QelConstantLaw"),
       "where a spline law is needed", [&] { constantLaw->InsertPoint(0.5, 3); }},
      {"point of a spline law inserted again", "parameter of an existing point", text("0.5"),
       "is the parameter of the point at index 1", [&] { splineLaw->InsertPoint(0.5, 4); }},
      {"point removed from a spline law of two", "number of points", text("2"),
       "only from more than 2", [&] { twoPointLaw->RemovePoint(0); }},
      {"law reparameterised onto a falling domain", "domain", text("from 1 to 0"),
       "does not increase", [&] { splineLaw->Reparameterise(1, 0); }},
      {"edge curve of two curves and one limits", "number of curves",
       text("2 curves, 1 limits and 2 orientations"), "as many of each",
       [&] { m.factory->CreateEdgeCurve(twoCurves, oneLimits, twoOrientations, 0); }},
      {"circle in (u, v) through aligned points", "aligned points",
       text("(0.1, 0.1), (0.2, 0.2) and (0.3, 0.3)"), "lie on no circle",
       [&] {
         m.factory->CreatePCircle(QelSurParam(0.1, 0.1), QelSurParam(0.2, 0.2),
                                  QelSurParam(0.3, 0.3), patch);
       }},
      {"sphere up to a latitude past the pole", "latitude", text("2"),
       "is not between -pi/2 and pi/2",
       [&] { m.factory->CreateSphere(QelMathAxis(), 10 * s, 0, 1, 0, 2); }},
      {"pole of a surface at rank 0", "rank of the pole", text("(0, 1)"), "is not within (1, 1)",
       [&] { patch->GetOneControlPoint(0, 1); }},
      {"multiform given no weights", "weights", text("null"), "where a weight a pole is needed",
       [&] { TwoForms(3, true).SetWeights(nullptr); }},
      {"rows of an empty bipar", "empty bipar", text("empty"), "where poles are needed",
       [&] { QelMathNurbsBipar().CopyRows(1); }},
      {"multiform of no curve", "curve", text("null"), "where a curve is needed",
       [&] { QelMathNurbsMultiForm(nullptr, static_cast<const QelCurve*>(nullptr), nullptr); }},
      {"fraction of no functions", "function", text("null"),
       "where a numerator and a denominator are needed",
       [&] { QelMathFractionX(nullptr, nullptr); }},
      {"piecewise function with a null piece", "pieces", text("piece 2 of 2 is null"),
       "where each is a function",
       [&] {
         const double breaks[] = {0, 1, 2};
         const QelMathPolynomX one(1);
         const QelMathFunctionX* pieces[] = {&one, nullptr};
         QelMathPiecewiseX(2, breaks, pieces);
       }},
      {"band matrix solved without its symmetric layout", "layout", text("rectangular"),
       "where a symmetric matrix is needed",
       [&] {
         double x[1] = {};
         QelMathMxNBandMatrix().Solve(x);
       }},
      {"corner compatibility of no combs", "combs", text("comb 1 of 2 is null"),
       "where a comb on a knot vector is needed",
       [&] {
         QelFrFNurbsMultiForm* combs[] = {nullptr, nullptr};
         QelExtractTool::NBordersCase(combs, 2, 1, 0, 0, 0, nullptr);
       }},
      {"line along no direction", "direction of line", text("(0, 0, 0)"), "has no length above 0",
       [&] { m.factory->CreateLine(QelMathPoint(s, 2 * s, 0), QelMathVector(0, 0, 0)); }},
      {"p-line along no direction", "direction of p-line", text("(0, 0)"), "has no length above 0",
       [&] {
         m.factory->CreatePLine(QelMathPoint2D(0.2, 0.3), QelMathVector2D(0, 0), 0, 1, patch);
       }},
      {"iso curve of neither direction", "iso parameter", text("3"),
       "is not 1, along u, or 2, along v",
       [&] { patch->CreateIsoCurve(QelIsoParameter(3), QelSurParam(0.5, 0.5), m.factory.get()); }},
      {"edge curve of a curve and its copy within a tolerance past the model", "tolerance",
       text("1e+300"), "between 0 and 1e+12",
       [&] {
         const std::unique_ptr<QelEdgeCurveComputation> merge(
             QelCreateEdgeCurveComputation(m.factory.get(), m.newest, wave, moved));
         merge->SetTolerance(1e300);
       }},
      {"intersection of edge curves within a tolerance past the model", "tolerance", text("1e+300"),
       "between 0 and 1e+12",
       [&] {
         const std::unique_ptr<QelIntersectionEdgeCrvEdgeCrv> meeting(QelCreateIntersection(
             m.factory.get(), m.newest, waveEdge, movedEdge, QelSkillAdvanced));
         meeting->SetTolerance(1e300);
       }},
      {"wire continuity checker without its tolerances", "tolerances", text("null"),
       "where three tolerances are needed",
       [&] {
         delete QelCreateFrFWireContinuityChecker(m.newest, m.factory.get(), nullptr, nullptr);
       }},
      {"curve extension past the model", "length", text("3e+12"), "between -1e+12 and 1e+12",
       [&] {
         const QelCrvParam end = wave->GetEndLimit();
         delete CreateFrFExtrapolNurbsCrvCx6(m.factory.get(), m.newest, wave, &end, QelCurveSideEnd,
                                             3e12);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.family);
    const int objects = m.factory->GetNumberOfObjects();
    std::string shown, named;
    unsigned code = 0;
    try {
      row.call();
    } catch (const QelError& error) {
      shown = error.what();
      code = error.GetId();
      // The operators' errors have a message for the code; the others list their parameters.
      named = std::string(error.GetMsgId()) == "InvalidInputValue"
                  ? std::string("The ") + row.argument + " value is not valid."
                  : std::string(": ") + row.argument + ", ";
    }
    EXPECT_EQ(code, 0x20008u) << shown;
    EXPECT_NE(shown.find(named), std::string::npos) << shown;
    EXPECT_NE(shown.find(row.value()), std::string::npos) << shown;
    EXPECT_NE(shown.find(row.bound), std::string::npos) << shown;
    EXPECT_EQ(m.factory->GetNumberOfObjects(), objects) << "objects left after a refusal";
  }
  // The merge of the chain in gap mode is refused because its own deviation, with half the gap of
  // 1e-3, passes the tolerance: the bound told is the one the operator reports, more than the
  // tolerance and more than half the gap.
  const std::size_t below = gapModeRefusal.find("is below ");
  ASSERT_NE(below, std::string::npos) << gapModeRefusal;
  EXPECT_EQ(std::strtod(gapModeRefusal.c_str() + below + 9, nullptr), firstPass) << gapModeRefusal;
  EXPECT_GT(firstPass, 1e-3 * s);
  EXPECT_NE(gapModeRefusal.find("half the largest gap, 0.0005"), std::string::npos)
      << gapModeRefusal;
}

// The factory fuzzer's segmentation within 1e-6 of a cubic of a model of size 1e-3, two of its
// poles moved to 1e300, in a factory of scale 1e4. Its search tried up to its bound of 100 arcs,
// and each pass measured the length of every cut from the first cut afresh and walked to every cut
// from the first again, work as the square of the arcs: 0.37 s here, 4.3 s a run in the fuzzing
// build. From the level that reads them on one length table the same refusal takes 4 ms. At every
// level the pass that raised left the best pass before it, a curve, in the caller's factory.
TEST(BadInput, ASegmentationMeasuresTheLengthsOfItsCutsOnce) {
  Model model(1e4, 1e-3);
  const CubicTable table{{0, 1.3599926010952914, 2.6574342524161931, 3.6845606728301608,
                          4.8869645565904882, 5.8785260938726687},
                         {{0.2, 0.1, -0.29663042008390461},
                          {0.20579326822496871, 0.098153281272408799, -0.29695276937820725},
                          {0.21041726210782516, 0.10187783053246208, -0.29763540495065599},
                          {0.21648284557530739, 0.10269500688771467, -0.29895238628671961},
                          {0.22240500229952281, 0.10316886548854723, -0.30045232277758976},
                          {1e300, 0.10324866820879647, -0.30202760341754825},
                          {0.23506688711645077, 0.10290394105260757, -0.30300062169584047},
                          {1e300, 0.10235039850895324, -0.30335379096766946}},
                         {}};
  QelNurbsCurve* const curve = ClampedCubic(model, table);
  const std::clock_t start = std::clock();
  EXPECT_EQ(Refusing(model, [&] { return Segment(model, curve, 1e-6); }), Ending::kRefused);
  const double spent = double(std::clock() - start) / CLOCKS_PER_SEC;
  EXPECT_LT(spent, 0.05 * kSanitiserAllowance);
}

// The marching of this ruled sweep accepted a segment 13.9 long whose deviation from the lower
// guide peaked at 1.0167e-3 between two of its 35 check samples, which saw at most 0.946e-3 (the
// marching works to the tolerance over 1.05). It now measures the deviation again where the peaks
// of its check samples point, and keeps to the tolerance at every scale of the model.
// A build that answered 5830 shipped without that measure, so the level first named for it misses
// as it did.
TEST(BadInput, ARuledSweepHoldsItsGuidesBetweenTheMarchingsCheckSamples) {
  struct Row {
    double scale;
    short level;
    bool within;
  };
  const short former = QelVyrVersionLevel_Sweep_Interpol_PeaksMeasuredBetweenChecks - 1;
  for (const Row& row :
       {Row{1, kQelCurrentLevel, true}, Row{1e-3, kQelCurrentLevel, true},
        Row{1e3, kQelCurrentLevel, true}, Row{1, former, false},
        Row{1, QelVyrVersionLevel_Sweep_Interpol_PeaksBetweenCheckSamples, false}}) {
    SCOPED_TRACE(testing::Message() << "scale " << row.scale << ", level " << row.level);
    Model m(row.scale, row.scale);
    double farthest = 0;
    ASSERT_EQ(RuledOverFlatWave(m, row.level, 1e-3, farthest), Ending::kFinite);
    const double tolerance = 1e-3 * row.scale;
    if (row.within) {
      EXPECT_LE(farthest, tolerance);
    } else {
      EXPECT_GT(farthest, 1.01 * tolerance);
    }
  }
}

/// The factory fuzzer's rational wave 40 long, the guide, and the rational arch in the plane
/// x = 40 that starts on its start, the profile, in the model's factory.
std::vector<QelNurbsCurve*> RationalWaveAndArch(const Model& model) {
  const std::vector<QelMathPoint> guidePoles = {
      {40, 0.27728932390928296, -3.0840011157166831},
      {33.042515348182178, 0.80046825337148775, -3.8311690205608713},
      {28.566770650212185, 1.0376933132071062, -3.4602906609272766},
      {22.93593470898935, 1.1797959406224419, -2.1477968340974072},
      {16.042231039667708, 1.089024040664528, 0.21441395271636798},
      {11.88488330824333, 0.90068752246793837, 1.6617943232473369},
      {4.4113432121222322, 0.373286181626659, 3.5043790490713662},
      {0, 0, 3.8320545201819232}};
  const std::vector<double> guideWeights = {1,
                                            0.70716772382362914,
                                            1.239426985786781,
                                            0.85944630560814739,
                                            0.72883554256179817,
                                            1.0170879849580783,
                                            0.85978327863114745,
                                            1};
  const std::vector<double> guideKnots = {0,
                                          1.0535944862056574,
                                          2.9308560331046154,
                                          3.8079472659246569,
                                          5.6606677266506402,
                                          6.8564691677105944};
  const std::vector<QelMathPoint> profilePoles = {{40, 0.27728932390928296, -3.0840011157166831},
                                                  {40, 1.1653180048179674, -2.3614687347101517},
                                                  {40, 1.6622346257252834, -1.6379077220057447},
                                                  {40, 1.7243762139740646, -0.70836615129787939},
                                                  {40, 1.3893305435645718, -0.066869488253503473},
                                                  {40, 0.27728932390928296, 0.91599888428331688}};
  const std::vector<double> profileWeights = {
      1, 0.92059210144619152, 0.86712414821093409, 1.3214503584156077, 1.1152053511303279, 1};
  const std::vector<double> profileKnots = {0, 0.89947471501160514, 1.6316228165370528,
                                            2.6280032071678665};
  return {model.factory->CreateNurbsCurve(QelKnotVector::CreateClamped(3, guideKnots, 1), true,
                                          guidePoles, guideWeights.data()),
          model.factory->CreateNurbsCurve(QelKnotVector::CreateClamped(3, profileKnots, 1), true,
                                          profilePoles, profileWeights.data())};
}

/// The sweep of the arch of `RationalWaveAndArch` along its wave at a level, scaled from 1 to 1.5,
/// at the floor of its tolerance, with the chains it is made of.
struct ArchAlongWave {
  ArchAlongWave(const Model& model, const std::vector<QelNurbsCurve*>& curves,
                QelSoftwareConfiguration* configuration)
      : guide(QelMakeForwardChain({curves[0]}, configuration)),
        profile(QelMakeForwardChain({curves[1]}, configuration)),
        law(model.factory->CreateLinearLaw(0, 1, 1, 1.5)),
        sweep(CreateCrvUnspecSweep(model.factory.get(), guide.Get(), profile.Get(), 1,
                                   QelSkillAdvanced)) {
    sweep->SetSoftwareConfiguration(configuration);
    sweep->SetResultTolerance(0);
    sweep->SetScalingLaw(law.Get());
  }
  QelChainRef guide, profile;
  QelTemporary<QelLaw> law;
  std::unique_ptr<QelCrvUnspecSweep> sweep;
};

// The factory fuzzer swept a rational arch along a rational wave 40 long, scaled from 1 to 1.5,
// in a factory of scale 1e-6 at the floor of its tolerance: 5e-10, a share of 1.2e-11 of the
// sweep's size. The marching's least step, a share of the guide's length whatever the tolerance,
// missed the sections by up to 17 tolerances, and the run accepted 40 such segments: the guide
// lay 4.4 resolutions off the surface between them. The marching now goes again over such a
// domain with a shorter least step.
TEST(BadInput, ASweepAtTheFloorOfATinyFactoryHoldsItsGuideBetweenItsLeastSteps) {
  Model m(1e-6, 1);
  const std::vector<QelNurbsCurve*> curves = RationalWaveAndArch(m);
  const double promise = 0.5 * m.factory->GetResolution();
  const short former = QelVyrVersionLevel_Sweep_LeastStepShortenedPastTolerance - 1;
  for (const short level : {kQelCurrentLevel, former}) {
    SCOPED_TRACE(level);
    QelSoftwareConfiguration* configuration = GetVyrSoftwareConfiguration(level);
    const ArchAlongWave made(m, curves, configuration);
    made.sweep->Run();
    ASSERT_EQ(CheckSweep(made.sweep.get()), Ending::kFinite);
    const double farthest = FarthestFromSweep(m, configuration, made.sweep.get(), {curves[0]});
    ASSERT_TRUE(std::isfinite(farthest));
    if (level == former) {
      EXPECT_GT(farthest, 4 * promise);
    } else {
      EXPECT_LE(farthest, promise);
    }
  }
}

/// Call-backs that keep the message of every diagnosis.
class DiagnosisCallBacks : public RecordingCallBacks {
 public:
  void AddDiagnosis(const QelVyrDiagnosis* diagnosis) override {
    if (diagnosis != nullptr) ids.emplace_back(diagnosis->GetMsgId());
  }
  std::vector<std::string> ids;
};

// The factory fuzzer swept an arch along a wave 40 long, both polynomial, in a factory of scale
// 1e-6 at the floor of its tolerance. The first run over the domain reached its least step past
// the tolerance; the second, in steps a sixteenth as long, kept the tolerance without reaching
// them, but the warning that the least step was reached told of the first run. It now tells of
// the run answered.
TEST(BadInput, ASweepMarchedAgainInShorterStepsWarnsOfTheLeastStepOnlyWhereTheAnswerTookIt) {
  Model m(1e-6, 1);
  const std::vector<double> waveKnots = {0,
                                         1.3526936402771348,
                                         2.8445499853083027,
                                         4.8314875312151635,
                                         5.5803046921308503,
                                         7.5629655255074679};
  const std::vector<QelMathPoint> wavePoles = {
      {0, 0, 4.3953817248551044},
      {6.0552516242131125, 0.33059257070555226, 4.1567485758536256},
      {11.676228989852, 0.61883312237489729, 3.5299265803553479},
      {17.917198771014768, 0.89791611366636803, 2.4501491046024806},
      {23.894418430994939, 1.1077682434701737, 1.1492054840629147},
      {27.180999244648657, 1.1941633515738996, 0.3725468453001996},
      {34.791930732330158, 1.3048151478796999, -1.4293451158178301},
      {40, 1.3043000738234738, -2.5392939844079212}};
  const std::vector<double> archKnots = {0, 1.4327037950537178, 2.6056426804550945,
                                         3.528632026542768};
  const std::vector<QelMathPoint> archPoles = {{0, 0, 4.3953817248551044},
                                               {0, 0.90511193181876459, 5.1358706364495168},
                                               {0, 1.4149635749252425, 5.9191844965984153},
                                               {0, 1.4480945526567996, 6.767422752496592},
                                               {0, 0.87956363626496692, 7.6816542348467038},
                                               {0, 0, 8.3953817248551044}};
  QelNurbsCurve* wave =
      m.factory->CreateNurbsCurve(QelKnotVector::CreateClamped(3, waveKnots, 1), false, wavePoles);
  QelNurbsCurve* arch =
      m.factory->CreateNurbsCurve(QelKnotVector::CreateClamped(3, archKnots, 1), false, archPoles);
  const short former = QelVyrVersionLevel_Sweep_LeastStepDiagnosticOfLastRun - 1;
  for (const short level : {kQelCurrentLevel, former}) {
    SCOPED_TRACE(level);
    QelSoftwareConfiguration* configuration = GetVyrSoftwareConfiguration(level);
    const QelChainRef guide = QelMakeForwardChain({wave}, configuration);
    const QelChainRef profile = QelMakeForwardChain({arch}, configuration);
    DiagnosisCallBacks callBacks;  // outlives the sweep, which detaches from it
    const std::unique_ptr<QelCrvUnspecSweep> sweep(
        CreateCrvUnspecSweep(m.factory.get(), guide.Get(), profile.Get(), 1, QelSkillAdvanced));
    sweep->SetSoftwareConfiguration(configuration);
    sweep->SetResultTolerance(0);
    sweep->SetFrFTopologyCallBacks(&callBacks);
    sweep->Run();
    ASSERT_EQ(CheckSweep(sweep.get()), Ending::kFinite);
    const long warnings = std::count(callBacks.ids.begin(), callBacks.ids.end(),
                                     "GeoOpInSweepSurfaceConstructionPatchMin_WAR_3042");
    EXPECT_EQ(warnings, level == former ? 1 : 0);
  }
}

/// The factory fuzzer's rational wave 40 long, the guide, and two arches across it, the first
/// rational from its start and the second polynomial from its end, in the model's factory.
std::vector<QelNurbsCurve*> WaveBetweenTwoArches(const Model& model) {
  const auto cubic = [&](const std::vector<double>& knots, const std::vector<QelMathPoint>& poles,
                         const std::vector<double>& weights) {
    return model.factory->CreateNurbsCurve(QelKnotVector::CreateClamped(3, knots, 1),
                                           !weights.empty(), poles,
                                           weights.empty() ? nullptr : weights.data());
  };
  return {cubic({0, 1.7974766562108122, 2.4873869172910252, 4.3883001423661039, 6.3318307428050247,
                 8.3012425122290967},
                {{0, 0, 3.8179267134679393},
                 {4.8501707513091539, 0.40944993018260611, 3.6249041952621832},
                 {12.670644418850106, 1.0078378830546477, 2.5646423645017151},
                 {16.407316379821339, 1.2435761791098479, 1.7985852832060421},
                 {23.757061538957451, 1.5712434646587838, 0.025245713955077773},
                 {28.212809617456024, 1.6667898847266793, -1.0798763710487123},
                 {34.590141158883682, 1.6561849686418066, -2.4789289011903359},
                 {40, 1.5123604189697188, -3.3358683938470235}},
                {1, 0.91709058232484097, 1.2144137862661344, 1.0920148081573713, 1.2066133337209721,
                 1.0920397988027459, 0.76272104779779271, 1}),
          cubic({0, 1.0940921655685438, 2.7248559895415889, 4.6183590968969881},
                {{0, 0, 3.8179267134679393},
                 {0.069114420007813218, -1.65707883245344, 2.0395120651126417},
                 {0.16363913185264306, -3.1928663464888554, 1.156883969100583},
                 {0.28918874349058832, -4.7459857453886967, 1.0170682859820062},
                 {0.51466000577705384, -6.9102512208844225, 2.0916360394869145},
                 {0.716943971215941, -8.4926151482506906, 3.8179267134679393}},
                {1, 1.3984735928274337, 1.3123059068058045, 1.1717908775614028, 0.98290284748939227,
                 1}),
          cubic({0, 0.82485644479576459, 2.6799328468747832, 3.2036149422852733},
                {{40, 1.5123604189697188, -3.3358683938470235},
                 {39.656582370817695, -0.27644152129792415, -5.2036400132334295},
                 {39.462353292629068, -2.2289477860917599, -6.102109004536123},
                 {39.439679928284882, -3.6992691928086123, -5.9984743670849792},
                 {39.501817043452213, -4.9296650687953791, -5.3996991221247201},
                 {39.773495329992258, -7.0074527449808066, -3.3358683938470235}},
                {})};
}

// The factory fuzzer swept two arches along a rational wave 40 long in a factory of scale 1e-5,
// at the floor of its tolerance (5e-9). Its marching accepted its least step past the tolerance
// and, marched again in shorter least steps, still answered the arch at the start 7.1e-9 off its
// surface, as success. Such a run now measures the guides and profiles it holds against its
// surfaces and is refused where one lies beyond the tolerance, naming the profile, the distance
// and the tolerance, and listing no surface. The arch lay off because, rational, it was
// approximated within the resolution: converted within half the marched tolerance, the sweep now
// holds all three curves within it and is answered.
TEST(BadInput, ACurveCurveSweepWhoseProfileLiesOffAfterItsLeastStepsIsRefused) {
  Model m(1e-5, 1);
  const std::vector<QelNurbsCurve*> curves = WaveBetweenTwoArches(m);
  const double promise = 0.49999999 * m.factory->GetResolution();
  const short former = QelVyrVersionLevel_Sweep_LeastStepHeldCurvesMeasured - 1;
  const short refusing = QelVyrVersionLevel_Sweep_SectionsConvertedWithinMarchedTolerance - 1;
  for (const short level : {kQelCurrentLevel, refusing, former}) {
    SCOPED_TRACE(level);
    QelSoftwareConfiguration* configuration = GetVyrSoftwareConfiguration(level);
    const QelChainRef guide = QelMakeForwardChain({curves[0]}, configuration);
    const QelChainRef first = QelMakeForwardChain({curves[1]}, configuration);
    const QelChainRef last = QelMakeForwardChain({curves[2]}, configuration);
    QelFrFCompositeCurve* guides[] = {guide.Get()};
    QelFrFCompositeCurve* profiles[] = {first.Get(), last.Get()};
    const std::unique_ptr<QelCrvCrvSweep> sweep(
        CreateCrvCrvSweep(m.factory.get(), guides, 1, profiles, 2, QelSkillAdvanced));
    sweep->SetSoftwareConfiguration(configuration);
    sweep->SetResultTolerance(0);
    if (level == former) {
      sweep->Run();
      ASSERT_EQ(CheckSweep(sweep.get()), Ending::kFinite);
      EXPECT_GT(FarthestFromSweep(m, configuration, sweep.get(), {curves[1]}), 1.3 * promise);
      continue;
    }
    if (level == kQelCurrentLevel) {
      sweep->Run();
      ASSERT_EQ(CheckSweep(sweep.get()), Ending::kFinite);
      EXPECT_LE(FarthestFromSweep(m, configuration, sweep.get(), curves), promise);
      continue;
    }
    try {
      sweep->Run();
      ADD_FAILURE() << "answered";
    } catch (const QelError& error) {
      EXPECT_STREQ(error.GetMsgId(), "GeoOpIntSweepInvalidError_ERR_3500");
      ASSERT_EQ(error.GetNbParameters(), 3);
      EXPECT_STREQ(error.GetParameter(1), "ProfileBeyondTolerance");
      EXPECT_GT(std::atof(error.GetParameter(2)), 1.3 * promise);
      EXPECT_NEAR(std::atof(error.GetParameter(3)), promise, 1e-6 * promise);
    }
    EXPECT_EQ(CheckSweep(sweep.get()), Ending::kRefused) << "surfaces listed after the refusal";
  }
}

/// The factory fuzzer's curves of a sweep in a factory of scale 1e3, where the wave is 40
/// resolutions long: a cubic on clamped knots, rational where weights are given.
QelNurbsCurve* FuzzerCubic(const Model& model, const std::vector<double>& knots,
                           const std::vector<QelMathPoint>& poles,
                           const std::vector<double>& weights) {
  return model.factory->CreateNurbsCurve(QelKnotVector::CreateClamped(3, knots, 1),
                                         !weights.empty(), poles,
                                         weights.empty() ? nullptr : weights.data());
}

/// A rational wave and the rational arch from its start upwards, of the curve-unspecified sweep.
std::vector<QelNurbsCurve*> RationalWaveAndRisingArch(const Model& model) {
  return {FuzzerCubic(model,
                      {0, 0.65651461171774284, 2.4193255404046745, 3.8891024135974539,
                       4.8879819237066044, 5.8707107516870884},
                      {{0, 0, 3.9846099085039226},
                       {5.9422619287470191, 0.3529048623442092, 3.8025530859216539},
                       {10.127999816721406, 0.59110206070653259, 3.4634356082875759},
                       {18.126634802205093, 0.99685819937895892, 2.3959273127660548},
                       {21.492775798178535, 1.1404313505414327, 1.8160125309088651},
                       {29.407831609222391, 1.3957994983086801, 0.27481137722978544},
                       {35.412591214245701, 1.5010957385949353, -0.93794884623390717},
                       {40, 1.5256640535653054, -1.811281179856413}},
                      {1, 0.90650553629122677, 1.3460797438313385, 0.72004852935476005,
                       0.99882376922629179, 1.1558273809310604, 0.72646144563561199, 1}),
          FuzzerCubic(model, {0, 1.6407704505710028, 2.1462562299538357, 3.5763415260864093},
                      {{0, 0, 3.9846099085039226},
                       {0, 0.96739539109596029, 4.7928553376809537},
                       {0, 1.4503675302119621, 5.6208060427079403},
                       {0, 1.4706576373452205, 6.2643353103049488},
                       {0, 1.1177224868945248, 6.9942666331458181},
                       {0, 0, 7.9846099085039226}},
                      {1, 1.2499274321388949, 1.3380698591701281, 1.3907469159519863,
                       0.75867423328781392, 1})};
}

/// Two waves 8 apart, the first rational, and the rational arch that joins their starts, of the
/// bi-rail sweep.
std::vector<QelNurbsCurve*> TwoRailsAndRationalArch(const Model& model) {
  return {FuzzerCubic(model,
                      {0, 0.82362535608034215, 1.9533915978780856, 3.7892792084676339,
                       4.2947357445760099, 5.4189919051952424},
                      {{0, 0, 4.9118145809134699},
                       {6.0765364390385859, 0.75809844176755226, 4.6770164171011066},
                       {11.29507794835963, 1.3763768710028135, 4.1164493803279223},
                       {18.263777747318162, 2.1078706039242001, 2.9242882487459245},
                       {23.801930768428655, 2.5794495105140842, 1.7062417681452384},
                       {29.062153984035788, 2.914944828194924, 0.42203649082352279},
                       {34.23043951959535, 3.1237437876420491, -0.8697693943959004},
                       {40, 3.2049227890766652, -2.2366547324458441}},
                      {1, 0.72557271963860626, 1.2622545413720812, 1.3995460559672197,
                       0.7657119738730549, 1.3931112337199858, 0.81170506022262179, 1}),
          FuzzerCubic(model,
                      {0, 0.72470478062857668, 1.6241930863703953, 2.9421415911706426,
                       3.9007338203467334, 4.8414168273613054},
                      {{0, 7.8627058709899691, 4.7899942872257535},
                       {6.5781444580636625, 8.9179774583095597, 4.2444327402555899},
                       {12.726444653807331, 9.7772675257921779, 2.854548724309466},
                       {15.990617390710366, 10.146519816355982, 1.8622087494698285},
                       {21.73355959242048, 10.602948203065875, -0.10269345667236196},
                       {29.745348212668986, 10.759375036645681, -2.7377383732054312},
                       {33.215068977812734, 10.644573946050913, -3.6381606688423829},
                       {40, 10.121414035174023, -4.6836358151869533}},
                      {}),
          FuzzerCubic(model, {0, 1.6847540416693878, 3.4530046536410541, 4.5112908875754574},
                      {{0, 0, 4.9118145809134699},
                       {0, 1.7188711340787164, 6.6759935311376184},
                       {0, 2.9027420832852138, 7.3083239048379145},
                       {0, 4.7793443556530404, 7.3367271304626289},
                       {0, 6.412313415271389, 6.3895939809655484},
                       {0, 7.8627058709899691, 4.7899942872257535}},
                      {1, 0.87603295811766468, 1.3570726506712969, 1.1690167093071695,
                       1.0519267447213643, 1})};
}

// The factory fuzzer swept rational arches in a factory of scale 1e3, its model some 40
// resolutions long, with no tolerance set or one of 0, where the marching keeps just under half
// the resolution. The curve-unspecified sweep approximated its rational arch within the resolution
// and answered it 1.13 times that tolerance off; the bi-rail sweep's planes normal to its first
// rail lay within the resolution of the second rail's ends, were taken as holding them, and cut
// it 0.98 resolutions beside them (1.32 times off), both as success. Both now hold every curve
// within the tolerance that the marching keeps.
TEST(BadInput, SweepsHoldTheirProfilesAndRailsWithinTheToleranceThatTheMarchingKeeps) {
  struct Row {
    const char* name;
    std::vector<QelNurbsCurve*> (*curves)(const Model&);
    double tolerance;  // -1 unset
  };
  const Row rows[] = {{"curve-unspecified", RationalWaveAndRisingArch, 0},
                      {"bi-rail", TwoRailsAndRationalArch, -1}};
  const short former = QelVyrVersionLevel_Sweep_SectionsConvertedWithinMarchedTolerance - 1;
  for (const Row& row : rows) {
    Model m(1e3, 1);
    const std::vector<QelNurbsCurve*> curves = row.curves(m);
    const double promise = 0.49999999 * m.factory->GetResolution();
    for (const short level : {kQelCurrentLevel, former}) {
      SCOPED_TRACE(testing::Message() << row.name << " at " << level);
      QelSoftwareConfiguration* configuration = GetVyrSoftwareConfiguration(level);
      std::vector<QelChainRef> chains;
      for (QelNurbsCurve* curve : curves)
        chains.push_back(QelMakeForwardChain({curve}, configuration));
      std::unique_ptr<QelGeneralizedSweepSurface> sweep;
      if (chains.size() == 2) {
        sweep.reset(CreateCrvUnspecSweep(m.factory.get(), chains[0].Get(), chains[1].Get(), 1,
                                         QelSkillAdvanced));
      } else {
        QelFrFCompositeCurve* rails[] = {chains[0].Get(), chains[1].Get()};
        sweep.reset(
            CreateBiRailSweep(m.factory.get(), rails, chains[2].Get(), 1, QelSkillAdvanced));
      }
      sweep->SetSoftwareConfiguration(configuration);
      sweep->SetResultTolerance(row.tolerance);
      sweep->Run();
      ASSERT_EQ(CheckSweep(sweep.get()), Ending::kFinite);
      const double farthest = FarthestFromSweep(m, configuration, sweep.get(), curves);
      if (level == former)
        EXPECT_GT(farthest, 1.1 * promise);
      else
        EXPECT_LE(farthest, promise);
    }
  }
}

// The marching goes over the domain of that sweep a second time, and a failed second run gives
// back the first: an interrupt raised by the caller's progress bar in the second run was taken for
// such a failure, and the sweep went on and answered. The progress falls far back where the
// second run starts, the first having ended the domain; an interrupt raised there, once, now
// reaches the caller.
TEST(BadInput, AnInterruptWhileTheMarchingGoesOverADomainAgainReachesTheCaller) {
  Model m(1e-6, 1);
  const std::vector<QelNurbsCurve*> curves = RationalWaveAndArch(m);
  const ArchAlongWave made(m, curves, m.newest);
  double last = 0;
  bool back = false, fired = false;
  const QelRef<QelVyrProgressBar> bar =
      QelRef<QelVyrProgressBar>::Adopt(new QelVyrProgressBar([&](double percent) {
        back = percent < last - 25;
        last = percent;
      }));
  bar->SetInterruptFunction([&] {
    if (fired || !back) return;
    fired = true;
    throw QelGeoOpInError("Interrupted", "Test");
  });
  made.sweep->SetProgressBar(bar.Get());
  try {
    made.sweep->Run();
    ADD_FAILURE() << "answered";
  } catch (const QelError& error) {
    EXPECT_STREQ(error.GetMsgId(), "Interrupted");
  }
  EXPECT_TRUE(fired);
}

// The mirror match of a border 40 long in a factory of scale 1e-6 samples the comb of its border
// to a sag of 1e-9, which took the sampling's least step, 1e-5 of the range: 1e5 steps for the
// 2701 samples that it keeps, 0.16 s of processor time in a release build and 10 s under the
// sanitisers. Its steps are now no finer than a quarter of the spacing of those it keeps: the
// whole match evaluates its patch (and the mirrored copy of it) 0.41 million times where it did
// 2.53 million, in every build.
TEST(BadInput, AMirrorMatchSamplesItsCombNoFinerThanTheSamplesItKeeps) {
  long evaluations[2] = {0, 0};
  Ending endings[2] = {Ending::kNotFinite, Ending::kNotFinite};
  const short levels[2] = {kQelCurrentLevel,
                           QelVyrVersionLevel_TangentExtraction_StepsOfTheSamplesKept - 1};
  for (int k = 0; k < 2; ++k) {
    Model m(1e-6, 1);
    m.newest = GetVyrSoftwareConfiguration(levels[k]);
    endings[k] = MirrorReversedPatch(m, &evaluations[k]);
  }
  std::printf("evaluations of the patch: %ld, %ld before the level\n", evaluations[0],
              evaluations[1]);
  EXPECT_EQ(endings[0], endings[1]);
  EXPECT_GT(evaluations[0], 0);
  EXPECT_LT(2 * evaluations[0], evaluations[1]);
}

// The geometric extrapolation of a border 4e4 long in a factory of scale 1e-6 reached across it
// by the scale alone, 1e-6, narrower than the tolerance of 1: the check of its joint found the
// tangency missed (by 118 angle resolutions on the fuzzer's patch, which the march met only a
// million times closer, in 1,227 segments and 23.7 s under the sanitisers; this patch was
// refused). It now reaches a hundred-thousandth of the border across and answers.
TEST(BadInput, AGeometricExtrapolationReachesAcrossAShareOfItsBorder) {
  const short former = QelVyrVersionLevel_GeometricExtrapolation_WidthFromTheBorder - 1;
  for (const short level : {kQelCurrentLevel, former}) {
    SCOPED_TRACE(level);
    Model m(1e-6, 1e3);
    m.newest = GetVyrSoftwareConfiguration(level);
    EXPECT_EQ(ExtrapolateRationalAtCurvature(m, 0),
              level == former ? Ending::kRefused : Ending::kFinite);
  }
}

/// A bicubic of 5 x 5 poles, 40 by 30 thousand long from `origin` and crinkled across by 1500,
/// on the fuzzer's uneven knots, rational with its inner weights when they are given; its pole
/// (4, 3) is raised by `raise`. It counts its evaluations into `tally`.
CountingNurbsSurface* ThousandsLongPatch(const Model& m, const QelMathVector& origin, double knotU,
                                         double knotV, const double* innerWeights, double raise,
                                         const std::shared_ptr<long>& tally) {
  QelMathGridOfPoints poles(5, 5);
  std::vector<double> weights;
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) {
      poles(i, j) = QelMathPoint(origin + QelMathVector(1e4 * i, 7.5e3 * j, 1.5e3 * ((i + j) % 2)));
      weights.push_back(innerWeights && i % 4 && j % 4 ? innerWeights[3 * (i - 1) + (j - 1)] : 1.0);
    }
  }
  poles(4, 3) = poles(4, 3) + QelMathVector(0, 0, raise);
  return m.factory->Make<CountingNurbsSurface>(
      QelKnotVector::CreateClamped(3, std::vector<double>{0, knotU, 1}, 1),
      QelKnotVector::CreateClamped(3, std::vector<double>{0, knotV, 2}, 1), innerWeights != nullptr,
      poles, innerWeights ? weights.data() : nullptr, tally);
}

// The factory fuzzer's geometric extrapolation between the border v = 2 of a rational patch
// and, drawn backwards, the border v = 0 of a second 45 thousand further along y, both some
// 6e4 from the origin in a factory of scale 1e-3, at curvature and a tolerance of 1e-12 (the
// resolution, 1e-6, is held): the march cuts 1315 sections. The border misses its support by
// some 28 resolutions at its samples and is refused, at every level alike. The check of the
// joint climbed every peak of each of its three figures between samples, measuring all three at
// each step, 160361 times along each border; the twist detection evaluated the frame anew for
// each of the six poles of a section, 117 times a pair of sections: 12 s under the sanitisers,
// past the fuzzer's 10. Now a border that misses at its samples climbs each figure at its
// highest peak only, and the poles share the frame's normals.
TEST(BadInput, AGeometricExtrapolationClimbsEachFigureOfItsJointAlone) {
  constexpr double kFirstWeights[9] = {
      1.1720781429416038,  1.2206597044294296,  1.0428755917627539,
      0.84515489895322182, 0.87866618290639742, 1.029796243120874,
      1.0498150934117696,  1.2063681313475736,  1.1073930766960483};
  // The newest, before the shared normals, before the focused climbs.
  const short levels[3] = {kQelCurrentLevel,
                           QelVyrVersionLevel_Sweep_TwistNormalsSharedByThePoles - 1,
                           QelVyrVersionLevel_Blend_JointClimbsItsOwnFigure - 1};
  long evaluations[3] = {0, 0, 0};
  std::string errors[3];
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(levels[k]);
    Model m(1e-3, 1e3);
    m.newest = GetVyrSoftwareConfiguration(levels[k]);
    const auto tally = std::make_shared<long>(0);
    QelNurbsSurface* first = ThousandsLongPatch(m, QelMathVector(2e4, 0, 1e4), 0.50318880308428537,
                                                0.64756050723592939, kFirstWeights, 0, tally);
    QelNurbsSurface* second =
        ThousandsLongPatch(m, QelMathVector(2e4, 4.5e4, 19963.417943288707), 0.64529772778603445,
                           0.47329583111407569, nullptr, 7.5e3, tally);
    QelPLine* borders[2] = {m.factory->CreatePLine(QelSurParam(0, 2), QelSurParam(1, 2), first),
                            m.factory->CreatePLine(QelSurParam(1, 0), QelSurParam(0, 0), second)};
    const QelChainRef chains[2] = {QelMakeForwardChain({borders[0]}, m.newest),
                                   QelMakeForwardChain({borders[1]}, m.newest)};
    const QelFrFCompositeCurve* given[2] = {chains[0].Get(), chains[1].Get()};
    const Ending ending = Refusing(m, [&] {
      const std::unique_ptr<QelGeometricBlendSurface> blend(
          CreateGeometricBlextSurface(m.factory.get(), m.newest, 2, given, nullptr));
      int orientation1 = 0, orientation2 = 0, third = 0, status = -1;
      blend->SetDefaultConfiguration(orientation1, orientation2, third, status);
      blend->SetContinuity(1, 2);
      blend->SetContinuity(2, 2);
      blend->SetTolerance(1e-12);
      try {
        blend->Run();
      } catch (const QelError& error) {
        errors[k] = error.what();
        throw;
      }
      return Answered(*blend);
    });
    EXPECT_EQ(ending, Ending::kRefused);
    EXPECT_NE(errors[k].find("GeoBlendContinuity value is not valid. (position)"),
              std::string::npos)
        << errors[k];
    evaluations[k] = *tally;
  }
  std::printf(
      "evaluations of the patches: %ld, %ld before the shared normals, %ld before the "
      "focused climbs\n",
      evaluations[0], evaluations[1], evaluations[2]);
  // The refusal and its figure are those of the full search.
  EXPECT_EQ(errors[0], errors[2]);
  EXPECT_EQ(errors[1], errors[2]);
  // The climbs took some 2.7 of the 6.5 million evaluations, the frames of the poles' twist
  // indicators most of the rest after them.
  EXPECT_GT(evaluations[0], 0);
  EXPECT_LT(3 * evaluations[1], 2 * evaluations[2]);
  EXPECT_LT(2 * evaluations[0], evaluations[1]);
}

/// The largest distance and normal angle (radians) between the border of `result` that lies on
/// the patch border `border` and that border, at 41 points of each border of the result; the
/// border that is nearest all along is the one measured.
std::pair<double, double> JointOnBorder(const QelGeoFactory* factory, const QelSurface& result,
                                        const QelPLine& border) {
  const QelSurLimits& l = result.GetLimits();
  const std::unique_ptr<QelDistanceMinPtCrv> foot(QelCreateDistanceMin(
      factory, nullptr, result.EvalPoint(result.CreateParam(l.GetULow(), l.GetVLow())), &border));
  std::pair<double, double> best{HUGE_VAL, HUGE_VAL};
  for (int side = 0; side < 4; ++side) {
    std::pair<double, double> worst{0.0, 0.0};
    for (int k = 0; k <= 40; ++k) {
      const double t = k / 40.0;
      const double u = side < 2 ? (side == 0 ? l.GetULow() : l.GetUHigh())
                                : l.GetULow() + t * (l.GetUHigh() - l.GetULow());
      const double v = side < 2 ? l.GetVLow() + t * (l.GetVHigh() - l.GetVLow())
                                : (side == 2 ? l.GetVLow() : l.GetVHigh());
      const QelSurParam at = result.CreateParam(u, v);
      foot->SetPoint(result.EvalPoint(at));
      foot->Run();
      QelMathVector mine, theirs;
      if (!result.EvalNormal(at, mine) ||
          !border.GetSupport()->EvalNormal(border.EvalSurParam(foot->GetCrvParam()), theirs)) {
        worst = {HUGE_VAL, HUGE_VAL};
        break;
      }
      const double angle = std::atan2(mine.Cross(theirs).Norm(), std::fabs(mine.Dot(theirs)));
      worst = {std::max(worst.first, foot->GetDistance()), std::max(worst.second, angle)};
    }
    if (worst.first < best.first) best = worst;
  }
  return best;
}

/// The geometric fillet at curvature between the border v = 2 of the rational patch from
/// `firstOrigin` and the border v = 0 of the plain one from `secondOrigin`, within a thousandth of
/// a size, the twist check on or off; null when it is refused, `refusal` then telling why.
std::unique_ptr<QelGeometricBlendSurface> FilletAtCurvature(Model& m,
                                                            const QelMathVector& firstOrigin,
                                                            const QelMathVector& secondOrigin,
                                                            int twistCheck, std::string& refusal,
                                                            QelPLine* borders[2]) {
  QelNurbsSurface* first = PlacedPatch(m, firstOrigin, true);
  QelNurbsSurface* second = PlacedPatch(m, secondOrigin, false);
  borders[0] = m.factory->CreatePLine(QelSurParam(0, 2), QelSurParam(1, 2), first);
  borders[1] = m.factory->CreatePLine(QelSurParam(0, 0), QelSurParam(1, 0), second);
  const QelChainRef chains[2] = {QelMakeForwardChain({borders[0]}, m.newest),
                                 QelMakeForwardChain({borders[1]}, m.newest)};
  std::unique_ptr<QelGeometricBlendSurface> blend(CreateGeometricFilletBlendSurface(
      m.factory.get(), m.newest, chains[0].Get(), chains[1].Get(), QelSkillAdvanced));
  int orientation1 = 0, orientation2 = 0, third = 0, status = -1;
  blend->SetDefaultConfiguration(orientation1, orientation2, third, status);
  blend->SetContinuity(1, 2);
  blend->SetContinuity(2, 2);
  blend->SetTolerance(1e-3 * m.size);
  blend->SetTwistCheck(twistCheck);
  try {
    blend->Run();
  } catch (const QelError& error) {
    refusal = error.what();
    return nullptr;
  }
  return blend;
}

/// The smallest cosine between the normals of neighbouring points of a 61 x 61 grid of `surface`:
/// below 0 where the surface folds over.
double SmallestNeighbourCosine(const QelSurface& surface) {
  constexpr int kCells = 60;
  const QelSurLimits& l = surface.GetLimits();
  std::vector<QelMathVector> normals;
  for (int i = 0; i <= kCells; ++i) {
    for (int j = 0; j <= kCells; ++j) {
      QelMathVector normal;
      surface.EvalNormal(
          surface.CreateParam(l.GetULow() + (l.GetUHigh() - l.GetULow()) * i / kCells,
                              l.GetVLow() + (l.GetVHigh() - l.GetVLow()) * j / kCells),
          normal);
      normals.push_back(normal);
    }
  }
  double smallest = 1.0;
  for (int i = 0; i <= kCells; ++i) {
    for (int j = 0; j <= kCells; ++j) {
      const QelMathVector& here = normals[i * (kCells + 1) + j];
      if (i < kCells) smallest = std::min(smallest, here.Dot(normals[(i + 1) * (kCells + 1) + j]));
      if (j < kCells) smallest = std::min(smallest, here.Dot(normals[i * (kCells + 1) + j + 1]));
    }
  }
  return smallest;
}

// The fillet at curvature between two crinkled patches 45 sizes apart, the whole model (patches,
// their origins and the tolerance) scaled by the factory's scale, blends alike at scales 1e-3, 1
// and 1e3: its borders lie on the patches' borders within the tolerance and leave them tangent,
// and the three surfaces, measured in sizes, are one: the march's parameter follows the model's
// scale, so that its sections and segments (four) are the same at every scale. The model whose
// first patch keeps its origin at (0.2, 0.1, -0.3) while the rest shrinks stands, at scale 1e-3,
// five patch widths away across; scaled as a whole, that model is refused for a twist alike at
// every scale, and rightly: marched without the check, the fillet folds over (the normals of
// neighbouring points nearly opposite).
TEST(BadInput, AGeometricFilletAtCurvatureBlendsAlikeAtEveryScale) {
  std::vector<std::vector<QelMathPoint>> grids;
  for (const double scale : {1e-3, 1.0, 1e3}) {
    SCOPED_TRACE(scale);
    Model m(scale, scale);
    QelPLine* borders[2] = {nullptr, nullptr};
    std::string refusal;
    const auto blend =
        FilletAtCurvature(m, QelMathVector(0.2, 0.1, -0.3) * scale,
                          QelMathVector(0.2, 45.1, -0.3) * scale, 1, refusal, borders);
    ASSERT_TRUE(blend) << refusal;
    blend->BeginningSurface();
    ASSERT_TRUE(blend->NextSurface());
    const QelSurface* result = blend->GetSurface();
    ASSERT_NE(result, nullptr);
    for (const QelPLine* border : borders) {
      const auto [gap, angle] = JointOnBorder(m.factory.get(), *result, *border);
      EXPECT_LE(gap, 1e-3 * scale);
      EXPECT_LE(angle, m.factory->GetResolution(1));
    }
    std::vector<QelMathPoint> grid;
    const QelSurLimits& l = result->GetLimits();
    for (int i = 0; i <= 4; ++i) {
      for (int j = 0; j <= 4; ++j) {
        const QelMathPoint point = result->EvalPoint(
            result->CreateParam(l.GetULow() + (l.GetUHigh() - l.GetULow()) * i / 4,
                                l.GetVLow() + (l.GetVHigh() - l.GetVLow()) * j / 4));
        grid.push_back(QelMathPoint((point - QelMathPoint()) * (1 / scale)));
      }
    }
    grids.push_back(std::move(grid));
    EXPECT_FALSE(blend->NextSurface()) << "one surface";

    // The first patch five widths away across.
    for (const int twistCheck : {1, 0}) {
      std::string why;
      const auto folded =
          FilletAtCurvature(m, QelMathVector(200, 100, -300) * scale,
                            QelMathVector(0.2, 45.1, -0.3) * scale, twistCheck, why, borders);
      if (twistCheck == 1) {
        EXPECT_FALSE(folded);
        EXPECT_NE(why.find("TopOpInBlendTwist"), std::string::npos) << why;
        continue;
      }
      // Measured against its marched sections, the folded fillet may also be refused as missing
      // the tolerance between them.
      if (!folded) {
        EXPECT_NE(why.find("QuinticSectionsBeyondTolerance"), std::string::npos) << why;
        continue;
      }
      folded->BeginningSurface();
      ASSERT_TRUE(folded->NextSurface());
      EXPECT_LT(SmallestNeighbourCosine(*folded->GetSurface()), -0.5);
    }
  }
  ASSERT_EQ(grids.size(), 3u);
  for (size_t k = 0; k < grids[1].size(); ++k) {
    EXPECT_LT(grids[0][k].DistanceTo(grids[1][k]), 1e-6) << k;
    EXPECT_LT(grids[2][k].DistanceTo(grids[1][k]), 1e-6) << k;
  }
}

// A pipe of radius 1e-12 about the wave in a factory of scale 1e-4 is a sweep surface whose circle
// runs on a range of 5e-12, below the rounding of its coordinates. The nearest points of points
// on and beside its spine were halved across it, to the depth bounds of the search, in every
// cell: 1.1 s of processor time for these 260 points in a release build, some forty times what
// they take now (a pipe of the factory fuzzer took 10 s under the sanitisers). The former search
// is run on a tenth of them. Each search is counted in evaluations of the pipe's surface, which
// the sanitisers leave as they are: 60 a point, and 4,100 by the former search. The pipe is the
// one the marching made before it read its distances on the coordinates, whose cells are those.
TEST(BadInput, NearestPointsOnAPipeThinnerThanTheRoundingAreHalvedAlongIt) {
  Model m(1e-4, 1);
  QelCurve* spine = Guide(m);
  const QelChainRef chain = QelMakeForwardChain({spine}, m.newest);
  const QelTemporary<QelLaw> law(m.factory->CreateLinearLaw(0, 1e-12, 1, 1e-12));
  const std::unique_ptr<QelCanonicProfileSweep> pipe(
      CreateCanonicProfileSweep(m.factory.get(), chain.Get(), 2, nullptr, 0, QelSkillAdvanced));
  pipe->SetSoftwareConfiguration(
      GetVyrSoftwareConfiguration(QelVyrVersionLevel_Sweep_Interpol_DistanceOnCoordinates - 1));
  pipe->SetCenterCurve(chain.Get());
  pipe->SetFirstValueLaw(law.Get());
  pipe->Run();
  std::vector<const QelSurface*> surfaces;
  pipe->BeginningSweep();
  while (pipe->NextSweep()) {
    for (int i = 0; i < pipe->GetNumberOfSurfaces(); ++i)
      surfaces.push_back(pipe->GetSurfaces()[i]);
  }
  pipe->BeginningExtrudedSweep();
  while (pipe->NextExtrudedSweep()) {
    for (int i = 0; i < pipe->GetNumberOfExtrudedSurfaces(); ++i)
      surfaces.push_back(pipe->GetExtrudedSurfaces()[i]->GetExtrudedSurface());
  }
  ASSERT_FALSE(surfaces.empty());
  // Each surface again, on a copy of its NURBS that counts its evaluations: the same points,
  // boxes and limits, searched as the surface is.
  std::vector<const QelSurface*> copies;
  std::vector<const CountingNurbsSurface*> counted;
  for (const QelSurface* surface : surfaces) {
    const auto* nurbs = dynamic_cast<const QelNurbsSurface*>(surface->GetBasicSurface());
    ASSERT_NE(nurbs, nullptr);
    CountingNurbsSurface* counting = m.factory->Make<CountingNurbsSurface>(
        *nurbs->GetKnotVectorU(), *nurbs->GetKnotVectorV(), nurbs->IsRational(),
        nurbs->GetControlPoints(), nurbs->GetWeights());
    QelSurface* copy = counting;
    if (dynamic_cast<const QelSweepSurface*>(surface)) {
      copy = m.factory->CreateSweepSurface(counting);
    } else {
      ASSERT_EQ(surface, nurbs);
    }
    copy->SetLimits(surface->GetLimits());
    copies.push_back(copy);
    counted.push_back(counting);
  }
  const short former = QelVyrVersionLevel_NearestPoint_ThinCellsHalvedAlongTheirLength - 1;
  double perPoint[2] = {0, 0};
  for (const short level : {kQelCurrentLevel, former}) {
    SCOPED_TRACE(level);
    long evaluations = 0;
    int points = 0;
    for (std::size_t s = 0; s < copies.size(); ++s) {
      const QelSurface* surface = copies[s];
      const std::unique_ptr<QelDistanceMinPtSur> distance(
          QelCreateDistanceMin(m.factory.get(), GetVyrSoftwareConfiguration(level), QelMathPoint(),
                               surface, QelSkillAdvanced));
      for (int k = 0; k < 260; k += level == former ? 10 : 1) {
        const QelMathPoint point = spine->EvalPoint(QelCrvParam(k / 259.0, spine->GetLimits())) +
                                   QelMathVector(0.3, -0.8, 0.5) * (1e-6 * (k % 4));
        distance->SetPoint(point);
        const long before = counted[s]->GetEvaluations();
        distance->Run();
        evaluations += counted[s]->GetEvaluations() - before;
        ++points;
        EXPECT_NEAR(distance->GetDistance(),
                    surface->EvalPoint(distance->GetSurParam()).DistanceTo(point), 1e-12);
      }
    }
    perPoint[level == former ? 1 : 0] = double(evaluations) / points;
  }
  std::printf("evaluations a point: %g, %g before the level\n", perPoint[0], perPoint[1]);
  EXPECT_GT(perPoint[0], 0);
  EXPECT_LT(10 * perPoint[0], perPoint[1]);
}

// The factory fuzzer ordered a net of eight guides and eight profiles in a factory of scale 1e3
// with a snap tolerance of 1e308. Every meeting moved onto the nearer end of its profile, as such
// a tolerance asks, the guides of each half of the net shared a rank there, and their order was
// not their heights'. The fuzzer's judge now ranks the guides by height only where no snap can
// reach past a neighbouring crossing; here a tolerance below the spacing moves no meeting.
TEST(BadInput, ASweepOrderingSnapsOntoTheProfilesEndsOnlyWithinItsTolerance) {
  Model m(1e3, 1e3);
  const double s = m.size;
  const std::vector<double> heights = {0, 11, 27, 38, 56, 69, 83, 100};
  const std::vector<double> abscissae = {0, 17, 31, 48, 60, 79, 90, 100};
  Net net = MakeNet(m, heights, abscissae);
  const int nG = 8, nP = 8;
  for (const double tolerance : {1e-3 * s, 1e308}) {
    SCOPED_TRACE(tolerance);
    const bool wide = tolerance > 10 * s;
    double asked = tolerance;
    const auto remove = [](QelSweepOrdering* ordering) { Remove(ordering); };
    const std::unique_ptr<QelSweepOrdering, decltype(remove)> ordering(
        CreateSweepOrdering(m.factory.get(), nG, net.guides.data(), nP, net.profiles.data(),
                            QelSkillBasic, &asked, m.newest),
        remove);
    // The gap is measured before a meeting snaps.
    EXPECT_LT(ordering->GetLargestGap(nullptr, nullptr), 1e-9 * s);
    std::vector<QelFrFCCvParam> onProfiles(nG * nP);
    ordering->GetParamsOnSecond(onProfiles.data());
    for (int i = 0; i < nG; ++i) {
      for (int j = 0; j < nP; ++j) {
        // The profiles run from -10 to 110 along y: a wide snap takes the nearer end.
        const double y = wide ? (heights[i] < 50 ? -10 : 110) : heights[i];
        const QelMathPoint expected(abscissae[j] * s, y * s, 0);
        EXPECT_LT(net.profiles[j]->EvalPoint(onProfiles[j * nG + i]).DistanceTo(expected), 1e-9 * s)
            << "guide " << i << ", profile " << j;
      }
    }
    if (wide) continue;
    std::vector<int> guideRanks, profileRanks;
    for (int i = 0; i < nG; ++i) guideRanks.push_back(ordering->GetRankOfFirst(i));
    for (int j = 0; j < nP; ++j) profileRanks.push_back(ordering->GetRankOfSecond(j));
    // The heights and abscissae rise with the index: the ranks run one way or the other.
    for (const std::vector<int>* ranks : {&guideRanks, &profileRanks}) {
      const int step = (*ranks)[1] - (*ranks)[0];
      EXPECT_EQ(std::abs(step), 1);
      for (std::size_t k = 1; k < ranks->size(); ++k)
        EXPECT_EQ((*ranks)[k] - (*ranks)[k - 1], step) << "at " << k;
    }
  }
}

/// The length of the straight line of the surface between two parameter points, by 4000 chords.
double ChordLength(const QelSurface& surface, const QelMathPoint2D& from,
                   const QelMathPoint2D& to) {
  double length = 0;
  QelMathPoint previous = surface.EvalPoint(surface.CreateParam(from[0], from[1]));
  for (int k = 1; k <= 4000; ++k) {
    const double s = k / 4000.0;
    const QelMathPoint point = surface.EvalPoint(
        surface.CreateParam(std::lerp(from[0], to[0], s), std::lerp(from[1], to[1], s)));
    length += point.DistanceTo(previous);
    previous = point;
  }
  return length;
}

// A ruled patch between a flat wave and its copy moved out of the wave's plane, a model some 0.1
// long in a factory of scale 1, is developed by the straight lines of its two directrices. Their
// end derivatives were unit vectors on a parameter range of 1, so the developed directrix ran
// back and forth along its line: 2.87 long for a directrix 0.041 long in the factory fuzzer. The
// wave changes its speed, so that from the level that takes the closed form only where the even
// speed is right it is integrated instead, which keeps the length within the resolution.
TEST(BadInput, ADevelopedTranslatedDirectrixKeepsItsLengthAtAnyScale) {
  const short former = QelVyrVersionLevel_RuledUnfold_AnalyticDirectrixAtItsSpeed - 1;
  const short closedForm = QelVyrVersionLevel_RuledUnfold_AnalyticOnlyWhereStraightAtEvenSpeed - 1;
  for (const short level : {kQelCurrentLevel, closedForm, former}) {
    SCOPED_TRACE(level);
    Model m(1, 1e-3);
    m.newest = GetVyrSoftwareConfiguration(level);
    QelMathGridOfPoints poles(5, 2);
    for (int i = 0; i < 5; ++i) {
      const QelMathPoint wave = QelMathPoint(30 * i + 4, 5 * (i % 2) - 3, 7) * m.size;
      poles(i, 0) = wave;
      poles(i, 1) = wave + QelMathVector(2, 9, 25) * m.size;
    }
    QelNurbsSurface* ruled = m.factory->CreateNurbsSurface(
        QelKnotVector::CreateClamped(3, std::vector<double>{0, 0.35, 1}, 1),
        QelKnotVector::CreateClamped(1, std::vector<double>{0, 1}, 1), false, poles);
    QelPlane* plane = m.factory->CreatePlane(
        QelMathPlane(QelMathPoint(0.2, 0.1, 0), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0)));
    const std::unique_ptr<QelDevelopRuledSurface> development(CreateDevelopRuledSurface(
        m.factory.get(), m.newest, ruled, ruled->GetLimits(), plane, QelSkillBasic));
    const QelSurface* result = development->GetResult();
    QelMathTransformation2D map;
    ASSERT_NE(result, nullptr);
    ASSERT_TRUE(development->GetLinearTransformation(map));
    const QelSurLimits& input = ruled->GetLimits();
    for (const double v : {input.GetVLow(), input.GetVHigh()}) {
      const QelMathPoint2D low(input.GetULow(), v), high(input.GetUHigh(), v);
      const double truth = ChordLength(*ruled, low, high);
      const double developed = ChordLength(*result, map * low, map * high);
      if (level == former) {
        EXPECT_GT(developed, 2 * truth) << "v " << v;
      } else if (level == closedForm) {
        EXPECT_NEAR(developed, truth, 1e-9) << "v " << v;
      } else {
        EXPECT_NEAR(developed, truth, m.factory->GetResolution()) << "v " << v;
      }
    }
  }
}

// A bicubic patch of 5 x 5 poles some 0.04 across, 0.36 from the origin, whose first knot span
// in v is 1.7e-12 of 2 (a knot spoiled by rounding), carried by an axis map that turns, stretches
// and shears it: the image of a NURBS patch under an affine map is the patch of the mapped poles.
// Its cross derivatives were estimated on the interpolant of its samples, two of which stood
// 5.6e-13 apart, and the patch ended 1.8e-5 off that image, which the factory fuzzer read only
// for soundness.
TEST(BadInput, AnAxisMapCarriesAPatchWhoseFirstSpanIsRounding) {
  Model m(1e-3, 1e-3);
  const QelMathVector origin(0.2, 0.1, -0.3);
  QelMathGridOfPoints poles(5, 5);
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) {
      const double lift = i == 2 && j == 1 ? -6.5 : 1.5 * ((i + j) % 2);
      poles(i, j) = QelMathPoint(origin + QelMathVector(3 + 10 * i, 7.5 * j, lift) * m.size);
    }
  }
  const QelKnotVector ku =
      QelKnotVector::CreateClamped(3, std::vector<double>{0, 0.67404495536285591, 1}, 1);
  const QelKnotVector kv =
      QelKnotVector::CreateClamped(3, std::vector<double>{0, 1.6665993643138635e-12, 2}, 1);
  const QelMathAxis reference(QelMathPoint(origin + QelMathVector(1, 2, -1) * m.size),
                              QelMathVector(0.8, 0.6, 0), QelMathVector(-0.6, 0.8, 0),
                              QelMathVector(0, 0, 1));
  const QelMathAxis target(QelMathPoint(origin + QelMathVector(10, -4, 7) * m.size),
                           QelMathVector(0, 1.3, 0.2), QelMathVector(-0.9, 0.1, 0),
                           QelMathVector(0.1, 0, 1.1));
  QelMathGridOfPoints mapped(5, 5);
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) {
      const QelMathVector d = poles(i, j) - reference.GetOrigin();
      mapped(i, j) = target.GetOrigin() +
                     target.GetFirstDirection() * d.Dot(reference.GetFirstDirection()) +
                     target.GetSecondDirection() * d.Dot(reference.GetSecondDirection()) +
                     target.GetThirdDirection() * d.Dot(reference.GetThirdDirection());
    }
  }
  const QelSurface* image = m.factory->CreateNurbsSurface(ku, kv, false, mapped);
  const short former = QelVyrVersionLevel_Deformation_CrowdedTwistsOnOwnKnots - 1;
  for (const short level : {former, GetKqfVyrLevel()}) {
    SCOPED_TRACE(level);
    QelNurbsSurface* patch = m.factory->CreateNurbsSurface(ku, kv, false, poles);
    QelGeometry* geometries[] = {patch};
    const std::unique_ptr<QelGlobalDeformation> deformation(QelCreateGlobalDeformation(
        m.factory.get(), &reference, &target, 1, geometries, QelSkillAdvanced));
    deformation->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(level));
    deformation->Run();
    ASSERT_EQ(deformation->GetResult(), 1);
    double miss = 0;
    for (const double u : {0.0, 0.1, 0.37, 0.67404495536285591, 0.8, 1.0}) {
      for (const double v : {0.0, 4e-13, 1.2e-12, 1e-6, 0.5, 1.3, 2.0}) {
        miss = std::max(miss, patch->EvalPoint(patch->CreateParam(u, v))
                                  .DistanceTo(image->EvalPoint(image->CreateParam(u, v))));
      }
    }
    if (level == former) {
      EXPECT_GT(miss, 1e-5);
    } else {
      EXPECT_LT(miss, 1e-12);
    }
  }
}

// The start of a rational cubic whose first arc is 2.2e-12 long, matched in position and
// smoothed onto a cubic, lands on the target, though the match puts the third pole 4.6e11 out:
// the power form of the first arc gave the far pole a basis 1.8e-4 off, and the start evaluated
// 1.65e-5 from the target and its own end pole. Those poles are the rounding of a smoothing
// whose solve one step of refinement moves by 9e10: from the level that refuses such solves the
// match is refused, naming the arc, and so it is from the level that smooths by least squares,
// whose factorisations from either end give poles 0.012 apart.
TEST(BadInput, AMatchedStartOnAnArcOfRoundingLandsOnItsTarget) {
  for (const short level :
       {short(QelVyrVersionLevel_CurveMatch_RoundingSmoothingRefused - 1),
        short(QelVyrVersionLevel_CurveMatch_SmoothingByLeastSquares - 1), GetKqfVyrLevel()}) {
    SCOPED_TRACE(level);
    Model m(1, 1);
    QelNurbsCurve* moved = ClampedCubic(
        m, {.knots = {0, 2.2257751197685138e-12, 1.8222101820776491, 3.766135567568619,
                      4.8570188706243096, 5.6821040188682828},
            .poles = {{10040, -9998.4647398331472, 9996.0145778805108},
                      {10035.59436619281, -9997.7989696554632, 9995.9276051292891},
                      {10029.509251805002, -9997.1839481802799, 9996.716497503161},
                      {10022.052534383816, -9997.0292852765342, 9998.8040737813371},
                      {10017.50844352652, -9997.2761145995573, 10000.365278606287},
                      {10011.008207309218, -9998.0307271486618, 10002.449764640203},
                      {10005.452711187761, -9998.9579866436125, 10003.67711176277},
                      {9992, -10000, 10004.106654219162}},
            .weights = {1, 0.88189642308519822, 1.3689476970464838, 1.1103257401208073,
                        1.1330189187891295, 0.90927315092994698, 1.3638833424192902, 1}});
    const QelNurbsCurve* target =
        ClampedCubic(m, {.knots = {0, 1.238059503925365, 3.181050282553346, 4.5370940072976476,
                                   6.3117220671636831, 7.422963636064198},
                         .poles = {{9997.25, -9992.9472414975789, 10010.501070345759},
                                   {10011.188506783596, -9991.8360526708493, 10009.977032954344},
                                   {10017.311977159892, -9990.9347328839267, 10008.58236277425},
                                   {10020.932446281689, -9990.5624718651761, 10007.509444274723},
                                   {10027.40025333674, -9990.2799533068282, 10005.550010771838},
                                   {10032.630514430077, -9990.4390660665704, 10004.303081800041},
                                   {10040.255575493853, -9991.2411316203179, 10003.607255859957},
                                   {10045, -9991.9961763445044, 10003.976125014127}},
                         .weights = {}});
    const QelCrvParam at(0.4, target->GetLimits());
    const QelPointOnCurve* start = m.factory->CreatePointOnCurve(moved, moved->GetStartLimit());
    const std::unique_ptr<QelMatchCurve> match(
        QelCreateMatchCurve(m.factory.get(), GetVyrSoftwareConfiguration(level), start, moved,
                            target, at, QelSkillAdvanced));
    match->SetMatchOrder(1);
    match->SetSmoothing(1);
    if (level >= QelVyrVersionLevel_CurveMatch_RoundingSmoothingRefused) {
      EXPECT_EQ(Raised([&] { match->Run(); }), std::pair(0x20008u, std::string("knot span")));
      continue;
    }
    match->Run();
    EXPECT_GT(QelMathVector(moved->GetOneControlPoint(3)).Norm(), 1e11);  // the case at hand
    EXPECT_EQ(EndsAt(moved, false, target->EvalPoint(at)), Ending::kFinite);
  }
}

/// The poles of a curve, in order.
std::vector<QelMathPoint> PolesOf(const QelNurbsCurve* curve) {
  std::vector<QelMathPoint> poles;
  for (int k = 1; k <= curve->GetNumberOfControlPoints(); ++k)
    poles.push_back(curve->GetOneControlPoint(k));
  return poles;
}

/// The distance from the origin of the farthest pole of a curve.
double FarthestPole(const QelNurbsCurve* curve) {
  double farthest = 0;
  for (const QelMathPoint& pole : PolesOf(curve))
    farthest = std::max(farthest, QelMathVector(pole).Norm());
  return farthest;
}

/// How a smoothed match ran: the code of its refusal (0 for none), the refusal's argument and
/// detail, and its time in seconds.
struct SmoothedMatchRun {
  unsigned code = 0;
  std::string argument, detail;
  double seconds = 0;
};

/// The start or end of `moved` matched at `level` onto `target` at 0.4 of its range, to the order
/// and with the tangent ratio given, and smoothed.
SmoothedMatchRun RunSmoothedMatch(Model& m, short level, QelNurbsCurve* moved,
                                  const QelCurve* target, bool atEnd, int order,
                                  double tangentRatio) {
  const QelCrvParam at(0.4, target->GetLimits());
  const QelPointOnCurve* end =
      m.factory->CreatePointOnCurve(moved, atEnd ? moved->GetEndLimit() : moved->GetStartLimit());
  const std::unique_ptr<QelMatchCurve> match(
      QelCreateMatchCurve(m.factory.get(), GetVyrSoftwareConfiguration(level), end, moved, target,
                          at, QelSkillAdvanced));
  match->SetMatchOrder(order);
  match->SetTangentRatio(tangentRatio);
  match->SetSmoothing(1);
  SmoothedMatchRun run;
  const std::clock_t begun = std::clock();
  try {
    match->Run();
  } catch (const QelFrFOpeInputError& error) {
    run.code = error.GetId();
    run.argument = error.GetParameter(1);
    run.detail = error.GetParameter(2);
  }
  run.seconds = double(std::clock() - begun) / CLOCKS_PER_SEC;
  return run;
}

/// Fails unless the match was refused 0x20008 on the knot span `span` long and left the curve with
/// the poles it was given.
void ExpectRefusedNamingSpan(const SmoothedMatchRun& run, double span, const QelNurbsCurve* moved,
                             const std::vector<QelMathPoint>& given) {
  EXPECT_EQ(run.code, 0x20008u);
  EXPECT_EQ(run.argument, "knot span");
  EXPECT_EQ(run.detail.rfind(QelNumberText(span) + " long", 0), 0u) << run.detail;
  EXPECT_EQ(PolesOf(moved), given);
}

// The start of a rational cubic 6e4 across, whose last knot span is 1.67e-12 long, matched in
// position onto a cubic and smoothed: the bending of that span weighs some 1/h^3 = 2e35 beside
// terms of 1, its solve still factored, and rounding put the poles 1.4e13 out, the far end
// evaluated 3.5e-3 from where it stood, its pole in place. From the level that refuses a solve
// that rounding decides, the match is refused naming the span, and the curve is left as given; the
// least squares of the level after it, factored from either end, disagree beyond the resolution
// too.
TEST(BadInput, AMatchSmoothingThatRoundingDecidesIsRefusedNamingItsShortestSpan) {
  for (const short level :
       {short(QelVyrVersionLevel_CurveMatch_RoundingSmoothingRefused - 1),
        short(QelVyrVersionLevel_CurveMatch_SmoothingByLeastSquares - 1), GetKqfVyrLevel()}) {
    SCOPED_TRACE(level);
    Model m(1000, 1000);
    QelNurbsCurve* moved = ClampedCubic(
        m, {.knots = {0, 1.6951898134482724, 3.3290907355399191, 4.0551320330426481,
                      6.2124955473967018, 6.212495547398369},
            .poles = {{60000, 1044.5440125439716, 6167.9489108124817},
                      {53531.506498182462, 2204.1568446358506, 5671.2554864708973},
                      {49680.373498842884, 2695.9365710537581, 6075.3723058540108},
                      {43532.715391601407, 3069.3002336224044, 7664.0413188547245},
                      {38553.580970908646, 2962.6748403078768, 9502.0756742567428},
                      {30977.048199873905, 2136.0732115742294, 12359.582903683575},
                      {24432.628026947707, 938.17981646646706, 14000.644259773768},
                      {20000, 0, 14348.487376240289}},
            .weights = {1, 1.2178009856736471, 0.98668262421654529, 1.3111201329605597,
                        0.95435856910812988, 0.97521001073639957, 1.1746798957560143, 1}});
    const QelNurbsCurve* target =
        ClampedCubic(m, {.knots = {0, 1.8744034224913841, 3.3573366587064379, 5.0097387015798809,
                                   6.5892820717740541, 8.5821622617294953},
                         .poles = {{25000, 11823.411751355674, 26442.606202903447},
                                   {29377.625731593587, 12094.325134722416, 26324.922425010118},
                                   {35024.84700431992, 12430.579077519527, 25836.548912054845},
                                   {39403.717474759811, 12868.709393465793, 24506.535902292726},
                                   {48616.275692706338, 13085.893821935026, 23409.199729619584},
                                   {54616.989246129568, 13268.576067635817, 22009.733688049},
                                   {59195.307629913361, 13353.303044014036, 20922.766878343293},
                                   {65000, 13387.895847126592, 19624.306497424201}},
                         .weights = {}});
    const std::vector<QelMathPoint> given = PolesOf(moved);
    const QelMathPoint far = moved->EvalPoint(moved->GetEndLimit());
    const SmoothedMatchRun run = RunSmoothedMatch(m, level, moved, target, false, 1, 1);
    EXPECT_LT(run.seconds, 0.01 * kSanitiserAllowance);
    if (level < QelVyrVersionLevel_CurveMatch_RoundingSmoothingRefused) {  // the case at hand
      EXPECT_EQ(run.code, 0u);
      EXPECT_GT(FarthestPole(moved), 1e12);
      EXPECT_GT(moved->EvalPoint(moved->GetEndLimit()).DistanceTo(far), 1e-3);
      continue;
    }
    ExpectRefusedNamingSpan(run, 6.212495547398369 - 6.2124955473967018, moved, given);
  }
}

// The end of a rational cubic matched at curvature onto a cubic, with a tangent ratio of 0, and
// smoothed: both end spans of the curve are rounding, 1.7e-12 and 2.7e-12 long. Rounding decided
// the smoothing and carried the poles 6.4e11 out; the end pole is on the target, the end evaluated
// 1.6e-6 from it, within the rounding of the end arc's power form made from those poles, but not
// within the 3.5e-7 allowed when only its Bezier poles were counted. From the level that refuses a
// solve that rounding decides, the match is refused naming the shorter span, and the curve is left
// as given; the least squares of the level after it, factored from either end, disagree beyond the
// resolution too.
TEST(BadInput, ACurvatureMatchOntoAnEndSpanOfRoundingIsRefusedNamingTheSpan) {
  for (const short level :
       {short(QelVyrVersionLevel_CurveMatch_RoundingSmoothingRefused - 1),
        short(QelVyrVersionLevel_CurveMatch_SmoothingByLeastSquares - 1), GetKqfVyrLevel()}) {
    SCOPED_TRACE(level);
    Model m(1, 1);
    QelNurbsCurve* moved = ClampedCubic(
        m, {.knots = {0, 1.6667331568631613e-12, 2.1573635143557208, 2.8834048118584499,
                      6.2124955473956733, 6.212495547398369},
            .poles = {{9984, -10000, 10004.348487376241},
                      {10004.432628026947, -9999.0618201835332, 10004.000644259773},
                      {10010.977048199873, -9997.8639267884264, 10002.359582903684},
                      {10018.553580970909, -9997.037325159692, 9999.502075674256},
                      {10023.532715391601, -9996.9306997663771, 9997.6640413188543},
                      {10029.680373498843, -9997.3040634289464, 9996.0753723058533},
                      {10033.531506498182, -9997.7958431553634, 9995.6712554864716},
                      {10040, -9998.9554559874559, 9996.1679489108119}},
            .weights = {1, 1.1746798957560143, 0.97521001073639957, 0.95435856910812988,
                        1.3111201329605597, 0.98668262421654529, 1.2178009856736471, 1}});
    const QelNurbsCurve* target =
        ClampedCubic(m, {.knots = {0, 1.8744034224913841, 3.3573366587064379, 5.0097387015798809,
                                   6.5892820717740541, 8.5821622617294953},
                         .poles = {{10005, -9988.1765882486452, 10008.442606202903},
                                   {10009.377625731593, -9987.9056748652783, 10016.324922425008},
                                   {10015.024847004321, -9987.5694209224803, 10015.836548912053},
                                   {10023.403717474759, -9987.1312906065341, 10014.506535902292},
                                   {10028.616275692706, -9986.9141061780647, 10013.409199729618},
                                   {10034.616989246129, -9986.7314239323641, 10012.009733688048},
                                   {10039.195307629914, -9986.646696955986, 10010.922766878342},
                                   {10045, -9986.6121041528731, 10009.624306497424}},
                         .weights = {}});
    const std::vector<QelMathPoint> given = PolesOf(moved);
    const QelMathPoint wanted = target->EvalPoint(QelCrvParam(0.4, target->GetLimits()));
    const SmoothedMatchRun run = RunSmoothedMatch(m, level, moved, target, true, 3, 0);
    EXPECT_LT(run.seconds, 0.01 * kSanitiserAllowance);
    if (level < QelVyrVersionLevel_CurveMatch_RoundingSmoothingRefused) {  // the case at hand
      EXPECT_EQ(run.code, 0u);
      const QelMathPoint endPole = moved->GetOneControlPoint(moved->GetNumberOfControlPoints());
      const double landed = moved->EvalPoint(moved->GetEndLimit()).DistanceTo(wanted);
      EXPECT_GT(FarthestPole(moved), 1e11);
      EXPECT_LE(endPole.DistanceTo(wanted), 1e-11 * QelMathVector(wanted).Norm());
      EXPECT_GT(landed, 1e-6);
      EXPECT_LE(landed, test::EndEvaluationRounding(*moved, true));
      continue;
    }
    ExpectRefusedNamingSpan(run, 1.6667331568631613e-12, moved, given);
  }
}

/// The poles of a 5 x 5 grid, row after row of u, that `at` gives for (i, j).
template <class At>
std::vector<QelMathPoint> GridPoles(At at) {
  std::vector<QelMathPoint> poles;
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) poles.push_back(at(i, j));
  return poles;
}

/// A bicubic of 5 x 5 poles, given row after row of u, on clamped knots.
QelNurbsSurface* BicubicOnKnots(const Model& model, const std::vector<double>& knotsU,
                                const std::vector<double>& knotsV,
                                const std::vector<QelMathPoint>& poles,
                                const std::vector<double>& weights = {}) {
  QelMathGridOfPoints grid(5, 5);
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) grid(i, j) = poles[5 * i + j];
  return model.factory->CreateNurbsSurface(
      QelKnotVector::CreateClamped(3, knotsU, 1), QelKnotVector::CreateClamped(3, knotsV, 1),
      !weights.empty(), grid, weights.empty() ? nullptr : weights.data());
}

/// The p-curve at one v of a patch whose u is a cubic of s in [0, length], by its four poles.
const QelPCurve* IsoPCurve(const Model& model, const QelSurface* patch, double length,
                           const std::array<double, 4>& u, double v) {
  const double uv[] = {u[0], v, u[1], v, u[2], v, u[3], v};
  return model.factory->CreatePNurbs(QelKnotVector::CreateOneArc(3, 0, length), false, uv, nullptr,
                                     patch);
}

// A space curve 4.9e-5 from the iso-curve v = 0.8 of a wavy patch, merged with the p-curve of that
// iso-curve within the default tolerance: the edge curve began at the starts of both, which lie
// 2.35e-5 apart along the curves, since the search of their common stretch had snapped the
// parameter of the p-curve to its end. From the level that pairs the ends with their feet it maps
// its start to the foot of the space curve's start.
TEST(BadInput, AnEdgeCurveOfACurveAndAPCurveEndsAtTheFeetOfItsPoints) {
  const short former = QelVyrVersionLevel_EdgeCurve_FootPairedEnds - 1;
  for (const short level : {kQelCurrentLevel, former}) {
    SCOPED_TRACE(level);
    Model m(1, 1);
    const QelNurbsSurface* patch = BicubicOnKnots(
        m, {0, 0.64434736706756557, 1}, {0, 0.44912365218975664, 2},
        GridPoles([](int i, int j) { return QelMathPoint(10 * i, 7.5 * j, 1.5 * ((i + j) % 2)); }));
    const QelMathVector aside(2.3580523397842815e-05, -2.9475654247303518e-05,
                              3.1440697863790421e-05);
    std::vector<QelMathPoint> copy;
    for (const double x :
         {0.0, 9.9999999999999982, 19.999999999999996, 29.999999999999996, 39.999999999999993})
      copy.push_back(QelMathPoint(x, 14.835290496054554,
                                  copy.size() % 2 ? 0.73202711299444123 : 0.76797288700555877) +
                     aside);
    const QelNurbsCurve* space =
        ClampedCubic(m, {.knots = {0, 0.64434736706756557, 1}, .poles = copy, .weights = {}});
    const QelPCurve* onPatch = IsoPCurve(m, patch, 1.7699300192767837,
                                         {0, 0.36009494286913074, 0.69342827620246406, 1}, 0.8);
    const std::unique_ptr<QelEdgeCurveComputation> merge(QelCreateEdgeCurveComputation(
        m.factory.get(), GetVyrSoftwareConfiguration(level), space, onPatch));
    merge->Run();
    const QelEdgeCurve* merged = merge->GetEdgeCurve();
    ASSERT_NE(merged, nullptr);
    // The start of the space curve lies on the p-curve's side of its start; its end lies beyond
    // the p-curve's end, whose nearest point is that end.
    const QelCrvParam start = merged->GetStartLimit();
    const QelCrvParam on = merged->ConvertParam(start, merged, onPatch);
    QelMathVector along = onPatch->EvalFirstDeriv(on);
    along.Normalize();
    const double offset = (space->EvalPoint(start) - onPatch->EvalPoint(on)).Dot(along);
    if (level == former) {
      EXPECT_NEAR(offset, 2.35e-5, 1e-7);
    } else {
      EXPECT_LT(std::abs(offset), 1e-12);
    }
    EXPECT_EQ(merged->ConvertParam(merged->GetEndLimit(), merged, onPatch).GetParam(),
              onPatch->GetEndLimit().GetParam());
  }
}

// The factory fuzzer's space curve 0.22 beside the border v = 0 of a rational patch of size 4e4,
// merged with the p-curve of that border in two parts within 11.8, in a factory of scale 1e-2: a
// resolution of 1e-5 on curves 4e4 long, so that the map of each part takes many pairs. Its search
// checked every interval between two pairs again at every pass, from feet found afresh, and the
// descent of each foot evaluated the curve of the point at each of its steps: 3.2 s a run in the
// fuzzing build, 2.2 s then, with the same results. The map must meet the feet within 0.05 of the
// resolution whatever the tolerance, and its slopes at the pairs, the ratios of the speeds, missed
// the slopes of the feet by 3e-6 of their value, so that its miss at the checks only halved with
// its intervals: the part before the cut took 6349 pairs, and the part past it, though its curves
// are 0.2 apart, was refused past 8192, as was the merge of the overlap of their intersection. From
// the level at which the map follows the feet both parts and the overlap merge, on the feet.
TEST(BadInput, AnEdgeCurveOfALongBorderFindsEachFootOfItsMapOnce) {
  Model m(1e-2, 1e3);
  constexpr double kInner[3][3] = {{0.88343230889439261, 1.0571219050304086, 1.0625622586415024},
                                   {0.89331526118333759, 0.95629075838674149, 0.8864003767159867},
                                   {1.2339446995849688, 0.9450336955501516, 1.0114124294404772}};
  std::vector<double> weights;
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) weights.push_back(i % 4 && j % 4 ? kInner[i - 1][j - 1] : 1.0);
  const QelNurbsSurface* patch = BicubicOnKnots(
      m, {0, 0.6589132377211866, 1}, {0, 0.69732008527990141, 2}, GridPoles([](int i, int j) {
        return QelMathPoint(20000 + 10000 * i, 7500 * j, 10000 + 1500 * ((i + j) % 2));
      }),
      weights);
  // The fuzzer's offset, as it forms it: its value by 1e-3 of the model's scale.
  const QelMathVector aside = QelMathVector(0.48, -0.6, 0.64) * (0.22024880378970557 * 1e-3 * 1e3);
  std::vector<QelMathPoint> border;
  for (int i = 0; i < 5; ++i)
    border.push_back(QelMathPoint(20000 + 10000 * i, 0, 10000 + 1500 * (i % 2)) + aside);
  const QelNurbsCurve* space = ClampedCubic(
      m, {.knots = {0, 0.6589132377211866, 1}, .poles = border, .weights = {1, 1, 1, 1, 1}});
  const double bend = -0.17224845303265746;
  const QelPCurve* onPatch =
      IsoPCurve(m, patch, 2.7838798849926398, {0, (1 + bend) / 3, (2 + bend) / 3, 1}, 0);
  const double tolerance = 11.807533770694297;
  const double resolution = m.factory->GetResolution();
  // The curves of a merged curve within the tolerance at 33 of its parameters, and the point of
  // the p-curve that it pairs with the space curve's the foot of that point, within the tenth of
  // the resolution that the map promises: nothing along the p-curve's tangent between them.
  const auto expectOnTheFeet = [&](const QelEdgeCurve& merged) {
    const QelCrvLimits limits = merged.GetLimits();
    for (int k = 0; k <= 32; ++k) {
      const QelCrvParam t(k / 32.0, limits);
      const QelMathPoint point = space->EvalPoint(t);
      const QelCrvParam paired = merged.ConvertParam(t, &merged, onPatch);
      const QelMathVector apart = point - onPatch->EvalPoint(paired);
      QelMathVector along = onPatch->EvalFirstDeriv(paired);
      along.Normalize();
      EXPECT_LE(apart.Norm(), tolerance) << k;
      EXPECT_LE(std::abs(apart.Dot(along)), resolution / 10) << k;
    }
  };
  const QelCrvLimits whole = space->GetLimits();
  const QelCrvParam cut(0.4268992261849589, whole);
  const short former = QelVyrVersionLevel_EdgeCurve_MapFollowsTheFeet - 1;
  for (const short level : {kQelCurrentLevel, former}) {
    SCOPED_TRACE(level);
    QelSoftwareConfiguration* configuration = GetVyrSoftwareConfiguration(level);
    int answered = 0;
    const std::clock_t start = std::clock();
    for (const QelCrvLimits& part :
         {QelCrvLimits(whole.GetLow(), cut), QelCrvLimits(cut, whole.GetHigh())}) {
      const std::unique_ptr<QelEdgeCurveComputation> merge(
          QelCreateEdgeCurveComputation(m.factory.get(), configuration, space, onPatch));
      merge->SetLimits(part, onPatch->GetLimits());
      merge->SetTolerance(tolerance);
      merge->Run();
      const QelEdgeCurve* merged = merge->GetEdgeCurve();
      if (!merged) continue;
      ++answered;
      expectOnTheFeet(*merged);
    }
    const double spent = double(std::clock() - start) / CLOCKS_PER_SEC;
    std::printf("level %d: two merges in %.3f s, %d answered\n", level, spent, answered);
    const std::unique_ptr<QelIntersectionEdgeCrvEdgeCrv> intersection(
        QelCreateIntersection(m.factory.get(), configuration, m.factory->CreateSimCurve(space),
                              m.factory->CreateSimCurve(onPatch), QelSkillAdvanced));
    intersection->SetTolerance(tolerance);
    intersection->Run();
    ASSERT_EQ(intersection->GetNumberOfCurves(), 1);
    intersection->BeginCurves();
    ASSERT_TRUE(intersection->NextCurve());
    const QelEdgeCurve* overlap = intersection->GetEdgeCurve();
    if (level == former) {
      EXPECT_EQ(answered, 1);
      EXPECT_EQ(overlap, nullptr);
      continue;
    }
    EXPECT_EQ(answered, 2);
    ASSERT_NE(overlap, nullptr);
    expectOnTheFeet(*overlap);
    // Processor time: some 2 ms in a release build, 85 ms at the former level.
    EXPECT_LT(spent, 0.1 * kSanitiserAllowance);
  }
}

// A rational patch at scale 1e3 whose corner pole was moved 16000 along its border, and a copy of
// that border as it was, merged within 26.17 with the border's inner part: over a stretch shorter
// than the steps of the search of their common stretch the two part by 27.6, and the edge curve
// was answered, as was the merged curve of their intersection. From the levels that pair the ends
// with their feet there is none.
TEST(BadInput, NoEdgeCurveIsAnsweredWhereItsCurvesPartByMoreThanTheTolerance) {
  const short former = QelVyrVersionLevel_EdgeCurve_FootPairedEnds - 1;
  for (const short level : {kQelCurrentLevel, former}) {
    SCOPED_TRACE(level);
    Model m(1e3, 1e3);
    std::vector<QelMathPoint> poles = GridPoles([](int i, int j) {
      return QelMathPoint(60000 - 10000 * i, 7500 * j, (i + j) % 2 ? 11500 : 10000);
    });
    poles[0] = QelMathPoint(44000, 0, 10000);
    const QelNurbsSurface* patch =
        BicubicOnKnots(m, {0, 0.49681119691571463, 1}, {0, 0.64756050723592939, 2}, poles,
                       {1,
                        1,
                        1,
                        1,
                        1,
                        1,
                        1.0498150934117696,
                        1.2063681313475736,
                        1.1073930766960483,
                        1,
                        1,
                        0.84515489895322182,
                        0.87866618290639742,
                        1.029796243120874,
                        1,
                        1,
                        1.1720781429416038,
                        1.2206597044294296,
                        1.0428755917627539,
                        1,
                        1,
                        1,
                        1,
                        1,
                        1});
    const QelNurbsCurve* border = ClampedCubic(m, {.knots = {0, 0.49681119691571463, 1},
                                                   .poles = {{60000, 0, 10000},
                                                             {50000, 0, 11500},
                                                             {40000, 0, 10000},
                                                             {30000, 0, 11500},
                                                             {20000, 0, 10000}},
                                                   .weights = {}});
    const QelPCurve* onPatch = IsoPCurve(
        m, patch, 2.7282587062408998,
        {0.23010794590769215, 0.43051904187284507, 0.64454095441487536, 0.87217368353378277}, 0);
    const double tolerance = 26.170840945022412;
    const std::unique_ptr<QelEdgeCurveComputation> merge(QelCreateEdgeCurveComputation(
        m.factory.get(), GetVyrSoftwareConfiguration(level), border, onPatch));
    merge->SetTolerance(tolerance);
    merge->Run();
    // The intersection of the two as edge curves finds one overlap, merged alike from its own
    // level on.
    const short intersectionLevel =
        level == former ? QelVyrVersionLevel_CurveIntersection_MergeWithinTolerance - 1 : level;
    const std::unique_ptr<QelIntersectionEdgeCrvEdgeCrv> intersection(QelCreateIntersection(
        m.factory.get(), GetVyrSoftwareConfiguration(intersectionLevel),
        m.factory->CreateSimCurve(border), m.factory->CreateSimCurve(onPatch), QelSkillAdvanced));
    intersection->SetTolerance(tolerance);
    intersection->Run();
    ASSERT_EQ(intersection->GetNumberOfCurves(), 1);
    intersection->BeginCurves();
    ASSERT_TRUE(intersection->NextCurve());
    for (const QelEdgeCurve* merged : {merge->GetEdgeCurve(), intersection->GetEdgeCurve()}) {
      if (level != former) {
        EXPECT_EQ(merged, nullptr);
        continue;
      }
      ASSERT_NE(merged, nullptr);
      double farthest = 0;
      for (int k = 0; k <= 32; ++k) {
        const QelCrvParam t(k / 32.0, merged->GetLimits());
        farthest = std::max(farthest, onPatch->EvalPoint(merged->ConvertParam(t, merged, onPatch))
                                          .DistanceTo(border->EvalPoint(t)));
      }
      EXPECT_GT(farthest, tolerance + 1);
    }
  }
}

/// The largest distance at equal parameters between the offset `result` and S + d N of `surface`
/// on an (n + 1) x (n + 1) even grid of its limits, N from the surface's own first derivatives;
/// the points where Su x Sv nearly vanishes are left out and counted into `skipped`.
double GapToOffset(const QelSurface& surface, const QelSurface& result, double distance, int n,
                   int& skipped) {
  const QelSurLimits& limits = surface.GetLimits();
  double gap = 0;
  skipped = 0;
  for (int i = 0; i <= n; ++i) {
    for (int j = 0; j <= n; ++j) {
      const QelSurParam param(std::lerp(limits.GetULow(), limits.GetUHigh(), double(i) / n),
                              std::lerp(limits.GetVLow(), limits.GetVHigh(), double(j) / n));
      QelMathVector du, dv;
      surface.EvalFirstDeriv(param, du, dv);
      const QelMathVector normal = du.Cross(dv);
      if (normal.Norm() <= 1e-6 * du.Norm() * dv.Norm()) {
        ++skipped;
        continue;
      }
      const QelMathPoint expected = surface.EvalPoint(param) + normal * (distance / normal.Norm());
      gap = std::max(
          gap,
          result.EvalPoint(result.CreateParam(param.GetU(), param.GetV())).DistanceTo(expected));
    }
  }
  return gap;
}

/// The factory fuzzer's patch of the slow offset: a rational bicubic of 5 x 5 poles 40 by 30 on its
/// uneven knots, crinkled across by 1.5, its pole (4, 0) pulled back along x from 40 to 24 and its
/// pole (4, 4) along y from 30 to 22, so that both corners at u = 1 fold beyond a radius of
/// curvature of the offset. It counts its evaluations into `tally`.
CountingNurbsSurface* CornerPulledPatch(const Model& m, const std::shared_ptr<long>& tally) {
  constexpr double kInnerWeights[9] = {
      1.035911248439997,   0.92850431439028869, 1.1748323859780132,
      0.82564721460756285, 0.89724396360723391, 1.2262495604794219,
      1.2429676892291552,  1.0832495053349942,  0.89074135759379869};
  QelMathGridOfPoints poles(5, 5);
  std::vector<double> weights;
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) {
      poles(i, j) = QelMathPoint(10 * i, 7.5 * j, 1.5 * ((i + j) % 2));
      weights.push_back(i % 4 && j % 4 ? kInnerWeights[3 * (i - 1) + (j - 1)] : 1.0);
    }
  }
  poles(4, 0) = QelMathPoint(24, 0, 0);
  poles(4, 4) = QelMathPoint(40, 22, 0);
  return m.factory->Make<CountingNurbsSurface>(
      QelKnotVector::CreateClamped(3, std::vector<double>{0, 0.30601682776298622, 1}, 1),
      QelKnotVector::CreateClamped(3, std::vector<double>{0, 0.39341222289533351, 2}, 1), true,
      poles, weights.data(), tally);
}

// The factory fuzzer's offset by 4.316 of that patch within 1e-3 on the approximation path, in a
// factory of scale 1e-6 (the scale changes nothing: at scale 1 it runs alike). Beside the folds the
// distance of a fit hardly falls with its degree, and the approximation cut its arcs at degree 11:
// 55 x 63 poles in 0.65 s, 13 s a run under the fuzzer's instrumentation, past its 10. From the
// level that raises the degrees only while they pay it cuts them at degree 5: 44 x 59 poles in
// 0.1 s, the patch evaluated 0.51 million times where it was 1.48 million: some 0.08 million of
// those since the measure of a fit whose cells are too many for dense lines in all takes them in
// its wide ones, which the former path does not reach, hence a saving bound of 2.5 for some 2.9.
// Either way the offset lies within the tolerance of S + d N at equal parameters, measured here
// from the patch's own normal, on a grid some three times as fine as the poles.
TEST(BadInput, AFoldedOffsetRaisesItsDegreesOnlyWhileTheyPay) {
  const double distance = 4.3158825533072473, tolerance = 1e-3;
  const short former = QelVyrVersionLevel_Offset_DegreesRaisedWhileTheyPay - 1;
  long evaluations[2] = {0, 0};
  double seconds[2] = {0, 0};
  const short levels[2] = {kQelCurrentLevel, former};
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(levels[k]);
    Model m(1e-6, 1);
    const auto tally = std::make_shared<long>(0);
    CountingNurbsSurface* patch = CornerPulledPatch(m, tally);
    const std::clock_t start = std::clock();
    const std::unique_ptr<QelFrFOffsetSur> offset(
        QelCreateFrFOffsetSur(m.factory.get(), patch, distance, tolerance, QelSkillAdvanced));
    offset->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(levels[k]));
    offset->SetApproximationMode(5);
    offset->Run();
    seconds[k] = double(std::clock() - start) / CLOCKS_PER_SEC;
    evaluations[k] = *tally;
    const QelNurbsSurface* result = offset->GetSurface();
    ASSERT_NE(result, nullptr);
    EXPECT_LE(offset->GetMaxDeviation(), tolerance);

    int skipped = 0;
    const double gap = GapToOffset(*patch, *result, distance, 160, skipped);
    EXPECT_EQ(skipped, 0);
    EXPECT_LE(gap, tolerance);
    std::printf("level %d: %d x %d poles of degree %d, gap %.3g, %.2f s\n", levels[k],
                result->GetKnotVectorU()->GetNumberOfControlPoints(),
                result->GetKnotVectorV()->GetNumberOfControlPoints(),
                result->GetKnotVectorU()->GetDegree(), gap, seconds[k]);
  }
  std::printf("evaluations of the patch: %ld, %ld before the level\n", evaluations[0],
              evaluations[1]);
  EXPECT_GT(evaluations[0], 0);
  EXPECT_LT(2.5 * evaluations[0], evaluations[1]);
  // Processor time, so that a loaded machine does not fail it: some 0.1 s in a release build and
  // 1.6 s under the fuzzer's sanitisers and instrumentation, where the former path took 13 s.
  EXPECT_LT(seconds[0], 5);
}

// The factory fuzzer's offset by -2.87 within 1e-3 on the approximation path of a rational bicubic
// 40 by 30, crinkled across by 1.5, whose corner pole (0, 0) is pulled along x from 40 to 17.75.
// No degree meets the tolerance there, and the distance of the first fits hardly falls with the
// degree: the degrees of the least estimated work were 6, whose cuts never brought the distance
// below that of their first fit, and went on to 85 x 92 poles in 0.65 s (10 s a run under the
// fuzzer's instrumentation), where degree 11 had stopped at 28 x 35 in 0.04 s. With four times the
// estimated arcs each way and the distance no lower, the cuts stop: 32 x 29 poles in 0.03 s.
// Either way the reported deviation holds the gap measured here at equal parameters.
TEST(BadInput, AnOffsetWhoseCutsDoNotPayStopsCuttingThem) {
  const double distance = -2.8651774280062381, tolerance = 1e-3;
  constexpr double kInnerWeights[9] = {
      0.86208302665109537, 1.1200899148523686,  1.0144987325143657,
      1.1327938122840737,  0.91712467966922284, 1.0509947454449464,
      1.2220417121952907,  1.1090068789355461,  0.82598932608428222};
  for (const short level :
       {kQelCurrentLevel, short(QelVyrVersionLevel_Offset_DegreesRaisedWhileTheyPay - 1)}) {
    SCOPED_TRACE(level);
    Model m(1, 1);
    QelMathGridOfPoints poles(5, 5);
    std::vector<double> weights;
    for (int i = 0; i < 5; ++i) {
      for (int j = 0; j < 5; ++j) {
        poles(i, j) = QelMathPoint(40 - 10 * i, 7.5 * j, 1.5 * ((i + j) % 2));
        weights.push_back(i % 4 && j % 4 ? kInnerWeights[3 * (i - 1) + (j - 1)] : 1.0);
      }
    }
    poles(0, 0) = QelMathPoint(17.75, 0, 0);
    QelNurbsSurface* patch = m.factory->CreateNurbsSurface(
        QelKnotVector::CreateClamped(3, std::vector<double>{0, 0.62750915670442553, 1}, 1),
        QelKnotVector::CreateClamped(3, std::vector<double>{0, 0.39152851533346894, 2}, 1), true,
        poles, weights.data());
    const std::clock_t start = std::clock();
    const std::unique_ptr<QelFrFOffsetSur> offset(
        QelCreateFrFOffsetSur(m.factory.get(), patch, distance, tolerance, 0, QelSkillAdvanced));
    offset->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(level));
    offset->SetApproximationMode(5);
    offset->Run();
    const double seconds = double(std::clock() - start) / CLOCKS_PER_SEC;
    const QelNurbsSurface* result = offset->GetSurface();
    ASSERT_NE(result, nullptr);
    EXPECT_GT(offset->GetMaxDeviation(), tolerance);
    int skipped = 0;
    const double gap = GapToOffset(*patch, *result, distance, 160, skipped);
    EXPECT_LE(gap, offset->GetMaxDeviation());
    std::printf("level %d: %d x %d poles of degree %d, gap %.3g, deviation %.3g, %.3f s\n", level,
                result->GetKnotVectorU()->GetNumberOfControlPoints(),
                result->GetKnotVectorV()->GetNumberOfControlPoints(),
                result->GetKnotVectorU()->GetDegree(), gap, offset->GetMaxDeviation(), seconds);
    // Processor time, so that a loaded machine does not fail it.
    EXPECT_LT(seconds, 0.3 * kSanitiserAllowance);
  }
}

// The factory fuzzer's offset by 1.99 within 1e-3 of a bicubic 40 by 30 whose corner pole (0, 0)
// is pulled along x from 40 to 8, across most of the patch, on its own knots (2 x 2 arcs, which
// cap the approximation's) in a factory of scale 1e4. No degree meets the tolerance there, and
// none can cut arcs: the degrees of the least estimated work, as if arcs could be cut, were low
// ones that could only miss, and their bound lay below the gap (2.88 against 2.98 on this grid).
// Where the caps bind, the degrees of the least distance are taken, and the bound holds the gap
// measured here at equal parameters.
TEST(BadInput, AnOffsetOnCappedArcsTakesTheDegreesOfItsNearestFit) {
  const double distance = 1.9928390011356321, tolerance = 1e-3;
  for (const short level :
       {kQelCurrentLevel, short(QelVyrVersionLevel_Offset_DegreesRaisedWhileTheyPay - 1)}) {
    SCOPED_TRACE(level);
    Model m(1e4, 1);
    QelMathGridOfPoints poles(5, 5);
    for (int i = 0; i < 5; ++i) {
      for (int j = 0; j < 5; ++j)
        poles(i, j) = QelMathPoint(40 - 10 * i, 7.5 * j, 1.5 * ((i + j) % 2));
    }
    poles(0, 0) = QelMathPoint(8, 0, 0);
    QelNurbsSurface* patch = m.factory->CreateNurbsSurface(
        QelKnotVector::CreateClamped(3, std::vector<double>{0, 0.50742400725240222, 1}, 1),
        QelKnotVector::CreateClamped(3, std::vector<double>{0, 0.61531608629209389, 2}, 1), false,
        poles);
    const std::unique_ptr<QelFrFOffsetSur> offset(
        QelCreateFrFOffsetSur(m.factory.get(), patch, distance, tolerance, 1, QelSkillAdvanced));
    offset->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(level));
    offset->SetApproximationMode(1);
    offset->Run();
    const QelNurbsSurface* result = offset->GetSurface();
    ASSERT_NE(result, nullptr);
    EXPECT_GT(offset->GetMaxDeviation(), tolerance);
    int skipped = 0;
    EXPECT_LE(GapToOffset(*patch, *result, distance, 64, skipped), offset->GetMaxDeviation());
  }
}

// The factory fuzzer's three folded offsets within 1e-3 on the approximation path, by 4.23 to 4.32,
// of rational bicubics 40 by 30 on uneven knots, crinkled across by 1.5, each with a corner pole
// pulled back along x (and a second corner pulled, or poles moved across and along). The crest of
// each fold runs slanted across the parameters, and the arcs that followed it cut the whole
// tensor grid: 130 x 128 to 243 x 234 arcs, checked at 2.8 to 6.9 million samples in 1 to 2.5 s of
// a release build, 13 s and more a run under the fuzzer's instrumentation, past its 10. From the
// level that caps the checks at 2^19 samples the cuts stop there, and from the level that raises
// the cap at 3 x 2^18; the result misses the tolerance, and the deviation holds the gap measured
// here at equal parameters, from the patch's own normal. The raised cap brings each unit nearer
// the offset: 0.135, 0.102 and 0.703 off at 2^19, 0.080, 0.069 and 0.52 at 3 x 2^18.
TEST(BadInput, AFoldedOffsetCutsItsArcsWithinItsCapOnChecks) {
  struct Unit {
    const char* name;
    double distance;
    double knotU, knotV;
    std::vector<std::pair<int, QelMathPoint>> moved;  ///< pole (5 i + j) and where it lies
    std::array<double, 9> innerWeights;               ///< of the poles (1..3, 1..3), row by row
  };
  constexpr std::array<double, 9> kWeights = {
      1.2429676892291552,  1.0832495053349942,  0.89074135759379869,
      0.82564721460756285, 0.89724396360723391, 1.2262495604794219,
      1.035911248439997,   0.92850431439028869, 1.1748323859780132};
  const Unit units[] = {
      {"two corners pulled",
       4.3158825533072473,
       0.69398317223701378,
       0.39341222289533351,
       {{20, {-24, 0, 0}}, {24, {0, 14, 0}}},
       kWeights},
      {"a corner pulled, poles moved",
       4.2297106261619817,
       0.62991143412300943,
       0.56461465446718972,
       {{0, {16, 0, 0}}, {2, {40, 15, -8}}, {6, {30, 15.4375, 0}}},
       {1.0609062537776555, 0.93275355904436008, 0.8201599711336216, 1.0909330619578339,
        0.94966385303274503, 0.9448186483941452, 0.82138882097596144, 0.84695438351532293,
        1.1788432786060794}},
      {"a corner pulled, a pole turned over",
       4.3158825533072473,
       0.69398317223701378,
       0.39341222289533351,
       {{0, {10.25, 0, 0}}, {15, {10, 0, -1.5}}},
       kWeights},
  };
  const double tolerance = 1e-3;
  struct Cap {
    short level;
    double checks;
  };
  const Cap caps[] = {{kQelCurrentLevel, 3 << 18},
                      {QelVyrVersionLevel_Offset_ApproximationChecksRaised - 1, 1 << 19}};
  for (const Unit& unit : units) {
    SCOPED_TRACE(unit.name);
    double deviations[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
      SCOPED_TRACE(caps[k].level);
      Model m(1, 1);
      std::vector<QelMathPoint> poles = GridPoles(
          [](int i, int j) { return QelMathPoint(40 - 10 * i, 7.5 * j, 1.5 * ((i + j) % 2)); });
      for (const auto& [index, point] : unit.moved) poles[index] = point;
      std::vector<double> weights(25, 1.0);
      for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) weights[5 * i + j] = unit.innerWeights[3 * (i - 1) + (j - 1)];
      QelNurbsSurface* patch =
          BicubicOnKnots(m, {0, unit.knotU, 1}, {0, unit.knotV, 2}, poles, weights);
      const std::clock_t start = std::clock();
      const std::unique_ptr<QelFrFOffsetSur> offset(QelCreateFrFOffsetSur(
          m.factory.get(), patch, unit.distance, tolerance, QelSkillAdvanced));
      offset->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(caps[k].level));
      offset->SetApproximationMode(5);
      offset->Run();
      const double seconds = double(std::clock() - start) / CLOCKS_PER_SEC;
      const QelNurbsSurface* result = offset->GetSurface();
      ASSERT_NE(result, nullptr);
      // Every patch of the result is checked at 2 p + 3 samples each way.
      double checks = 1;
      for (const QelKnotVector* knots : {result->GetKnotVectorU(), result->GetKnotVectorV()})
        checks *= (knots->GetNumberOfKnots() - 1) * (2 * knots->GetDegree() + 3);
      EXPECT_LE(checks, caps[k].checks);
      int skipped = 0;
      const double gap = GapToOffset(*patch, *result, unit.distance, 800, skipped);
      EXPECT_LE(gap, offset->GetMaxDeviation());
      EXPECT_GT(offset->GetMaxDeviation(), tolerance);
      deviations[k] = offset->GetMaxDeviation();
      std::printf("%d x %d poles of degree %d, %.3g checks, gap %.3g, deviation %.3g, %.2f s\n",
                  result->GetKnotVectorU()->GetNumberOfControlPoints(),
                  result->GetKnotVectorV()->GetNumberOfControlPoints(),
                  result->GetKnotVectorU()->GetDegree(), checks, gap, offset->GetMaxDeviation(),
                  seconds);
      // Processor time, so that a loaded machine does not fail it: some 0.2 s in a release build.
      EXPECT_LT(seconds, 1.0 * kSanitiserAllowance);
    }
    EXPECT_LT(deviations[0], deviations[1]);
  }
}

// The factory fuzzer's offset by 5e-324 (the least denormal) within 1e-3 on the approximation path,
// on the own knots of a bicubic 40 by 30 with a corner at the origin, in a factory of scale 1e4:
// the result is the patch, and its deviation, 1.55e-14, fell 4e-16 below the gap that the
// fuzzer's judge measured, 1.59e-14, some two units of the last place of the values; the judge
// allowed nothing for their rounding, its size being the distance of that corner from the origin.
// The deviation holds the gap up to that rounding, and both lie far within the tolerance.
TEST(BadInput, AnOffsetByADenormalIsThePatchWithinTheRoundingOfItsValues) {
  Model m(1e4, 1);
  QelNurbsSurface* patch = BicubicOnKnots(
      m, {0, 0.47615862757374261, 1}, {0, 0.52924394361569971, 2},
      GridPoles([](int i, int j) { return QelMathPoint(10 * i, 7.5 * j, 1.5 * ((i + j) % 2)); }));
  const double distance = 4.9406564584124654e-324, tolerance = 1e-3;
  const std::unique_ptr<QelFrFOffsetSur> offset(
      QelCreateFrFOffsetSur(m.factory.get(), patch, distance, tolerance, 1, QelSkillAdvanced));
  offset->SetSoftwareConfiguration(m.newest);
  offset->SetApproximationMode(1);
  offset->Run();
  const QelNurbsSurface* result = offset->GetSurface();
  ASSERT_NE(result, nullptr);
  int skipped = 0;
  const double gap = GapToOffset(*patch, *result, distance, 160, skipped);
  EXPECT_LE(gap, tolerance);
  EXPECT_LE(offset->GetMaxDeviation(), tolerance);
  // The largest coordinate of the patch is 40.
  EXPECT_LE(gap, offset->GetMaxDeviation() + QelApproxSurfaceRounding(40));
  std::printf("gap %.3g, deviation %.3g\n", gap, offset->GetMaxDeviation());
}

/// The factory fuzzer's rational bicubic of 5 x 5 poles, 40 by 30 and 1e4 from the origin, its rows
/// in u from x0 by `step`, on clamped knots through the values given; the weights of its inner 3 x
/// 3 poles row by row, the others 1.
const QelNurbsSurface* FuzzerPatch(const Model& m, double x0, double step,
                                   const std::vector<double>& knotsU,
                                   const std::vector<double>& knotsV,
                                   const std::array<double, 9>& innerWeights) {
  QelMathGridOfPoints poles(5, 5);
  std::array<double, 25> weights;
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) {
      poles(i, j) = QelMathPoint(x0 + step * i, -10000 + 7.5 * j, 10000 + 1.5 * ((i + j) % 2));
      const bool inner = i > 0 && i < 4 && j > 0 && j < 4;
      weights[5 * i + j] = inner ? innerWeights[3 * (i - 1) + j - 1] : 1;
    }
  }
  return m.factory->CreateNurbsSurface(QelKnotVector::CreateClamped(3, knotsU, 1),
                                       QelKnotVector::CreateClamped(3, knotsV, 1), true, poles,
                                       weights.data());
}

// The factory fuzzer's offset by 4.32 within 1e-3 on the approximation path of a rational bicubic
// 40 by 30, crinkled across by 1.5, drawn from x = 40 down to 0 on uneven knots, its pole (4, 0)
// pulled along x from 0 to -24 and its pole (4, 4) along y from 30 to 14: far beyond the radius of
// curvature at both corners the offset turns within a narrow band, which a tensor grid of arcs can
// only follow row by row across the whole patch. It meets its tolerance on 138 x 136 poles of
// degree 5 in some 1.2 s (release build; the level before the degrees were raised while they pay
// took 125 x 121 of degree 11 in 4.4 s), but passes 10 s a run under the fuzzer's
// instrumentation. From the level that caps the checks of the approximation the cuts stop short of
// that (the first of the units above); before it the offset is answered as it was, within the
// tolerance of S + d N at equal parameters measured here.
TEST(BadInput, AnOffsetFoldedAtTwoPulledCornersMetItsToleranceBeforeTheChecksWereCapped) {
  const double distance = 4.3158825533072473, tolerance = 1e-3;
  constexpr double kInner[3][3] = {{1.2429676892291552, 1.0832495053349942, 0.89074135759379869},
                                   {0.82564721460756285, 0.89724396360723391, 1.2262495604794219},
                                   {1.035911248439997, 0.92850431439028869, 1.1748323859780132}};
  Model m(1, 1);
  std::vector<QelMathPoint> poles = GridPoles(
      [](int i, int j) { return QelMathPoint(40 - 10 * i, 7.5 * j, 1.5 * ((i + j) % 2)); });
  poles[5 * 4 + 0] = QelMathPoint(-24, 0, 0);
  poles[5 * 4 + 4] = QelMathPoint(0, 14, 0);
  std::vector<double> weights;
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) weights.push_back(i % 4 && j % 4 ? kInner[i - 1][j - 1] : 1.0);
  QelNurbsSurface* patch =
      BicubicOnKnots(m, {0, 0.69398317223701378, 1}, {0, 0.39341222289533351, 2}, poles, weights);
  const std::clock_t start = std::clock();
  const std::unique_ptr<QelFrFOffsetSur> offset(
      QelCreateFrFOffsetSur(m.factory.get(), patch, distance, tolerance, QelSkillAdvanced));
  offset->SetSoftwareConfiguration(
      GetVyrSoftwareConfiguration(QelVyrVersionLevel_Offset_ApproximationChecksCapped - 1));
  offset->SetApproximationMode(5);
  offset->Run();
  const double spent = double(std::clock() - start) / CLOCKS_PER_SEC;
  const QelNurbsSurface* result = offset->GetSurface();
  ASSERT_NE(result, nullptr);
  EXPECT_LE(offset->GetMaxDeviation(), tolerance);
  int skipped = 0;
  const double gap = GapToOffset(*patch, *result, distance, 160, skipped);
  EXPECT_EQ(skipped, 0);
  EXPECT_LE(gap, tolerance);
  std::printf("%d x %d poles of degree %d, gap %.3g, %.2f s\n",
              result->GetKnotVectorU()->GetNumberOfControlPoints(),
              result->GetKnotVectorV()->GetNumberOfControlPoints(),
              result->GetKnotVectorU()->GetDegree(), gap, spent);
  // Processor time, so that a loaded machine does not fail it.
  EXPECT_LT(spent, 4 * kSanitiserAllowance);
}

// The factory fuzzer's offset by 1066 within 1 on the default path of a bicubic 4e4 by 3e4, 2e4
// from the origin in a factory of scale 1e3, crinkled across by 1.5e3, on uneven knots, its pole
// (0, 0) pulled along x from 6e4 to 29187.5, past three rows, and its pole (0, 1) down from 11500
// to 7500. One arc of degree 11 misses by far more than the tolerance, and says so; but its figure
// was climbed only from the samples that top their four neighbours, and the highest gap rose
// between samples beside a higher one: 1614.86 reported, 1649.87 at equal parameters. From the
// level that climbs every ridge the figure holds the gap measured here, on a grid some ten times
// as fine as the measure's samples, N from the patch's own derivatives.
TEST(BadInput, AnOffsetOnItsDefaultPathClimbsThePeakBetweenItsSamples) {
  const double distance = 1066.0655940352183, tolerance = 1;
  const short former = QelVyrVersionLevel_Offset_GapClimbedAlongRidges - 1;
  for (const short level : {kQelCurrentLevel, former}) {
    SCOPED_TRACE(level);
    Model m(1e3, 1e3);
    std::vector<QelMathPoint> poles = GridPoles([](int i, int j) {
      return QelMathPoint(6e4 - 1e4 * i, 7500 * j, 1e4 + 1500 * ((i + j) % 2));
    });
    poles[0] = QelMathPoint(29187.5, 0, 1e4);
    poles[1] = QelMathPoint(6e4, 7500, 7500);
    QelNurbsSurface* patch =
        BicubicOnKnots(m, {0, 0.53980952049846231, 1}, {0, 0.45413364965927561, 2}, poles);
    const std::clock_t start = std::clock();
    const std::unique_ptr<QelFrFOffsetSur> offset(
        QelCreateFrFOffsetSur(m.factory.get(), patch, distance, tolerance, 0, QelSkillAdvanced));
    offset->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(level));
    offset->Run();
    const double spent = double(std::clock() - start) / CLOCKS_PER_SEC;
    const QelNurbsSurface* result = offset->GetSurface();
    ASSERT_NE(result, nullptr);
    EXPECT_GT(offset->GetMaxDeviation(), tolerance);
    int skipped = 0;
    const double gap = GapToOffset(*patch, *result, distance, 256, skipped);
    EXPECT_EQ(skipped, 0);
    if (level == former) {
      EXPECT_LT(offset->GetMaxDeviation(), gap);  // the case at hand
    } else {
      EXPECT_LE(gap, offset->GetMaxDeviation());
    }
    // Processor time, so that a loaded machine does not fail it.
    EXPECT_LT(spent, 0.2 * kSanitiserAllowance);
  }
}

/// 256 units of the last place of the largest coordinate of S + d N, on a 33 x 33 grid of the
/// surface's limits, N from its own derivatives: the rounding by which the platform's fits judge.
double RoundingOfOffset(const QelSurface& surface, double distance) {
  const QelSurLimits& limits = surface.GetLimits();
  double largest = 0;
  for (int i = 0; i <= 32; ++i) {
    for (int j = 0; j <= 32; ++j) {
      const QelSurParam param(std::lerp(limits.GetULow(), limits.GetUHigh(), i / 32.0),
                              std::lerp(limits.GetVLow(), limits.GetVHigh(), j / 32.0));
      QelMathVector du, dv;
      surface.EvalFirstDeriv(param, du, dv);
      const QelMathPoint point = surface.EvalPoint(param) + du.Cross(dv).Normalized() * distance;
      largest = std::max(
          {largest, std::abs(point.GetX()), std::abs(point.GetY()), std::abs(point.GetZ())});
    }
  }
  return 256 * std::numeric_limits<double>::epsilon() * largest;
}

// The factory fuzzer's offsets within 1e-15 on the approximation path in a factory of scale 1e-6,
// whose noise length 1e-15 takes that tolerance, of patches 40 by 30 whose values round to some
// 2.3e-12: by 2.36 of a rational bicubic crinkled across by 1.5, its pole (0, 0) pulled back along
// x to -8 and its pole (4, 3) down by 6.6, and by 4.32 of the patch folded at both corners of
// u = 1. The fits worked down to the rounding: the first took 60 x 67 poles of degree 11 in 0.55 s
// for a deviation of 2.1e-12 (11 s a run under the fuzzer's instrumentation), the second 28 s.
// From the level that bounds the tolerance by the rounding of the values, both are refused at
// once, naming the tolerance, its value and the rounding, and no surface is made.
TEST(BadInput, AnOffsetRefusesAToleranceBelowTheRoundingOfItsValues) {
  Model m(1e-6, 1);
  std::vector<QelMathPoint> poles =
      GridPoles([](int i, int j) { return QelMathPoint(10 * i, 7.5 * j, 1.5 * ((i + j) % 2)); });
  poles[0] = QelMathPoint(-8, 0, 0);
  poles[5 * 4 + 3] = QelMathPoint(40, 22.5, -5.0625);
  std::vector<double> weights(25, 1.0);
  weights[5 * 2 + 2] = 2;
  QelNurbsSurface* crinkled =
      BicubicOnKnots(m, {0, 0.56640904667805581, 1}, {0, 0.58088722922153624, 2}, poles, weights);
  QelNurbsSurface* folded = CornerPulledPatch(m, std::make_shared<long>(0));
  const struct {
    QelNurbsSurface* patch;
    double distance;
    unsigned char mode;
  } rows[] = {{crinkled, 2.3598952648764424, 2}, {folded, 4.3158825533072473, 5}};
  const double tolerance = 1e-15;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.distance);
    const int before = m.factory->GetNumberOfObjects();
    const std::unique_ptr<QelFrFOffsetSur> offset(QelCreateFrFOffsetSur(
        m.factory.get(), row.patch, row.distance, tolerance, QelSkillAdvanced));
    offset->SetSoftwareConfiguration(m.newest);
    offset->SetApproximationMode(row.mode);
    const std::clock_t start = std::clock();
    std::string named, detail;
    try {
      offset->Run();
    } catch (const QelFrFOpeInputError& error) {
      EXPECT_EQ(error.GetId(), 0x20008u);
      named = error.GetParameter(1);
      detail = error.GetParameter(2);
    }
    const double spent = double(std::clock() - start) / CLOCKS_PER_SEC;
    EXPECT_EQ(named, "tolerance");
    EXPECT_EQ(detail.rfind("1e-15 is below ", 0), 0u) << detail;
    EXPECT_NE(detail.find("rounding"), std::string::npos) << detail;
    // The bound named, to its six figures, is that rounding as measured here more finely.
    const double bound = std::atof(detail.c_str() + std::strlen("1e-15 is below "));
    const double rounding = RoundingOfOffset(*row.patch, row.distance);
    EXPECT_GT(bound, 0.95 * rounding) << detail;
    EXPECT_LE(bound, rounding * (1 + 1e-5)) << detail;
    EXPECT_EQ(offset->GetSurface(), nullptr);
    EXPECT_EQ(m.factory->GetNumberOfObjects(), before);
    EXPECT_LT(spent, 0.01 * kSanitiserAllowance);
  }
}

/// The factory fuzzer's bent chain 40000 long along x, 10000 up, first, then the three chains
/// across it (the first starting 7750 back along x, the second on knots [0, 0.875]).
std::vector<QelChainRef> BentChainAndThreeAcross(const Model& m) {
  const CubicTable guide{{0, 1},
                         {{20000, 0, 10000},
                          {33333.333333333328, 0, 10000},
                          {46666.666666666664, 0, 12000},
                          {60000, 0, 10000}},
                         {}};
  const CubicTable profiles[] = {{{0, 1},
                                  {{12250, 0, 10000},
                                   {20000, 10000, 10000},
                                   {20000, 20000, 11333.333333333334},
                                   {20000, 30000, 10000}},
                                  {}},
                                 {{0, 0.875},
                                  {{37000, 0, 10623.15625},
                                   {37000, 10000, 10623.15625},
                                   {37000, 20000, 11956.489583333332},
                                   {37000, 30000, 10623.15625}},
                                  {}},
                                 {{0, 1},
                                  {{60000, 0, 10000},
                                   {60000, 10000, 10000},
                                   {60000, 20000, 11333.333333333334},
                                   {60000, 30000, 10000}},
                                  {}}};
  std::vector<QelChainRef> chains{QelMakeForwardChain({ClampedCubic(m, guide)}, m.newest)};
  for (const CubicTable& profile : profiles)
    chains.push_back(QelMakeForwardChain({ClampedCubic(m, profile)}, m.newest));
  return chains;
}

// The factory fuzzer's mono-guide mesh at level 2, in a factory of scale 1e-6, of a bent guide
// 40000 long along x and three profiles across it (the first starting 7750 back along x, the
// second on knots [0, 0.875]), 10000 up. Its homogenisation fits the profiles within 1e-9, below
// the 1.7e-9 to which their values round, and the curve fitting refuses that deviation from the
// level that bounds it. The refusal came out of the homogenisation's run before the mesh held the
// operator, which was lost with the curves it had made. It is refused naming the deviation, at the
// level that hands the homogenised profiles over and at the one that would adapt them after, the
// getters hand nothing over, and once the mesh is deleted nothing that it made is left.
TEST(BadInput, AMonoGuideMeshRefusedInItsHomogenisationLeavesNothingBehind) {
  Model m(1e-6, 1);
  const std::vector<QelChainRef> chains = BentChainAndThreeAcross(m);
  std::vector<QelFrFCompositeCurve*> across;
  for (std::size_t j = 1; j < chains.size(); ++j) across.push_back(chains[j].Get());
  const int before = m.factory->GetNumberOfObjects();
  for (const int level : {2, 3}) {
    SCOPED_TRACE(testing::Message() << "level " << level);
    std::string named;
    const std::clock_t start = std::clock();
    {
      const std::unique_ptr<QelFrFNetMesh> mesh(
          QelFrFCreateNetMonoGuideMesh(m.factory.get(), m.newest, chains[0].Get(), 3, across.data(),
                                       1, level, QelSkillAdvanced));
      mesh->SetPlaneDirection(QelMathVector(0, 0.3, 1));
      named = RefusedArgument([&] { mesh->Run(); });
      EXPECT_EQ(mesh->GetGuide(0), nullptr);
      for (int j = 0; j < 3; ++j) EXPECT_EQ(mesh->GetProfiles()[j], nullptr) << "profile " << j;
    }
    const double spent = double(std::clock() - start) / CLOCKS_PER_SEC;
    EXPECT_EQ(named, "deviation");
    EXPECT_EQ(m.factory->GetNumberOfObjects(), before);
    EXPECT_LT(spent, 0.5 * kSanitiserAllowance);
  }
}

// The same chains as the three guides of a mono-base mesh, the bent chain its base. In the
// factory of scale 1e-6 the homogenisation of the guides is refused alike; at scale 1 the mesh
// answers. Either way, once the mesh is deleted, the factory holds only what the mesh handed over:
// at level 2 the homogenised guides and the adapted base, at level 3 the adapted base alone, the
// guides going with their operator.
TEST(BadInput, AMonoBaseMeshLeavesOnlyWhatItHandsOver) {
  for (const double scale : {1e-6, 1.0}) {
    Model m(scale, 1);
    const std::vector<QelChainRef> chains = BentChainAndThreeAcross(m);
    std::vector<QelFrFCompositeCurve*> guides;
    for (std::size_t j = 1; j < chains.size(); ++j) guides.push_back(chains[j].Get());
    for (const int level : {2, 3}) {
      SCOPED_TRACE(testing::Message() << "scale " << scale << ", level " << level);
      const int before = m.factory->GetNumberOfObjects();
      int handed = 0;
      {
        const std::unique_ptr<QelFrFNetMesh> mesh(
            QelFrFCreateNetMonoBaseMesh(m.factory.get(), m.newest, 3, guides.data(), 1,
                                        chains[0].Get(), level, QelSkillAdvanced));
        mesh->SetPlaneDirection(QelMathVector(0, 0.3, 1));
        if (scale < 1) {
          EXPECT_EQ(RefusedArgument([&] { mesh->Run(); }), "deviation");
        } else {
          mesh->Run();
          handed += mesh->GetProfile(0)->GetNumberOfCurves();
          for (int i = 0; i < 3 && level == 2; ++i)
            handed += mesh->GetGuide(i)->GetNumberOfCurves();
        }
      }
      EXPECT_EQ(m.factory->GetNumberOfObjects(), before + handed);
    }
  }
}

/// The Bezier cubic of the poles as a chain of two pieces, cut at s by de Casteljau.
QelChainRef CutBezier(const Model& m, const std::array<QelMathPoint, 4>& p, double s) {
  const auto at = [s](const QelMathPoint& a, const QelMathPoint& b) { return a + (b - a) * s; };
  const QelMathPoint a = at(p[0], p[1]), b = at(p[1], p[2]), c = at(p[2], p[3]);
  const QelMathPoint d = at(a, b), e = at(b, c), middle = at(d, e);
  return QelMakeForwardChain({ClampedCubic(m, {{0, s}, {p[0], a, d, middle}, {}}),
                              ClampedCubic(m, {{s, 1}, {middle, e, c, p[3]}, {}})},
                             m.newest);
}

// A profiled-surfaces mesh in a factory of scale 1e-6: a guide 30000 long along x and three
// profiles 12000 long across it, each of two pieces cut at another place (0.3, 0.55, 0.8), placed
// along the guide by an orthogonal frame. Its homogenisation fits the profiles on the dominant's
// rows within 1e-9, below the 1.5e-9 to which their values round, and is refused naming the
// deviation, after the mesh made its C0 guide. Below the level that keeps that guide, it passed to
// the caller with its curve also after the refusal, which hands the caller nothing: the curve was
// left in the factory. At every level the getters hand nothing over, and once the mesh is deleted
// nothing that it made is left.
TEST(BadInput, AProfiledMeshRefusedInItsHomogenisationLeavesNothingBehind) {
  Model m(1e-6, 10000);
  const auto at = [&](double x, double y, double z) { return QelMathPoint(x, y, z) * m.size; };
  std::vector<QelChainRef> chains{QelMakeForwardChain(
      {ClampedCubic(m, {{0, 1}, {at(0, 0, 0), at(1, 0, 0.1), at(2, 0, -0.2), at(3, 0, 0)}, {}})},
      m.newest)};
  std::vector<QelFrFCompositeCurve*> profiles;
  const double xs[] = {0.4, 1.5, 2.6}, cuts[] = {0.3, 0.55, 0.8};
  for (int j = 0; j < 3; ++j) {
    const double x = xs[j];
    chains.push_back(CutBezier(m,
                               {at(x, 0, 0), at(x + 0.05, 0.4, 0.3 + 0.1 * j),
                                at(x - 0.03, 0.8, -0.2), at(x, 1.2, 0.1 * j)},
                               cuts[j]));
    profiles.push_back(chains.back().Get());
  }
  const int before = m.factory->GetNumberOfObjects();
  for (const int level : {1, 2, 3, 4}) {
    SCOPED_TRACE(testing::Message() << "level " << level);
    std::string named;
    const std::clock_t start = std::clock();
    {
      const std::unique_ptr<QelFrFNetMesh> mesh(QelFrFCreateProfiledSurfacesMesh(
          m.factory.get(), m.newest, chains[0].Get(), 3, profiles.data(), 1, QelMovingFrameOrtho,
          level, QelSkillAdvanced));
      mesh->SetReferenceDirection(QelMathVector(0, 0.3, 1));
      named = RefusedArgument([&] { mesh->Run(); });
      EXPECT_EQ(mesh->GetGuide(0), nullptr);
      EXPECT_EQ(mesh->GetGuides()[0], nullptr);
      for (int j = 0; j < 3; ++j) EXPECT_EQ(mesh->GetProfile(j), nullptr) << "profile " << j;
    }
    const double spent = double(std::clock() - start) / CLOCKS_PER_SEC;
    EXPECT_EQ(named, "deviation");
    EXPECT_EQ(m.factory->GetNumberOfObjects(), before);
    EXPECT_LT(spent, 0.5 * kSanitiserAllowance);
  }
}

// The factory fuzzer's wall 3.3e12 to 1.3e13 high along a p-line across a rational bicubic 40 by
// 30, in a factory of scale 1e-3, whose infinite length is 1e9. Its rims were fitted within a
// hundredth of the resolution at the rounding of values that large, toward the cap of 10,000
// arcs: 450 MB and some 6 s a run in the fuzzing build. From the level that bounds the heights the
// wall is refused at once, naming the first height past the bound, its value and the bound.
TEST(BadInput, APocketWallRefusesHeightsBeyondTheInfiniteLength) {
  Model m(1e-3, 1);
  const QelNurbsSurface* patch =
      FuzzerPatch(m, 10040, -10, {0, 0.63231371154159322, 1}, {-0.033, 0.33770079360091032, 2},
                  {0.80972948090421548, 1.1954172032363517, 1.0758212097528774, 1.0490723116315939,
                   0.98220302639626733, 0.83864255134334409, 0.87073592975663217,
                   1.0349018880950998, 1.081697231127877});
  const QelPCurve* line =
      m.factory->CreatePLine(patch->CreateParam(0.1166540241469218, 0.21160584693814699),
                             patch->CreateParam(0.65339084766790179, 1.6913684128761073), patch);
  const double top = 13384277624594.363, bottom = 0.25 * top;
  const int before = m.factory->GetNumberOfObjects();
  const std::clock_t start = std::clock();
  std::string named, detail;
  try {
    const std::unique_ptr<QelBorderForPocketOffset> wall(QelCreateBorderForPocketOffset(
        m.factory.get(), m.newest, line, line->GetLimits(), bottom, top));
  } catch (const QelMathInputError& error) {
    EXPECT_EQ(error.GetId(), 0x20008u);
    named = error.GetParameter(1);
    detail = error.GetParameter(2);
  }
  const double spent = double(std::clock() - start) / CLOCKS_PER_SEC;
  EXPECT_EQ(named, "start height");
  EXPECT_NE(detail.find(QelNumberText(bottom)), std::string::npos) << detail;
  EXPECT_NE(detail.find(QelNumberText(m.factory->GetInfiniteLength())), std::string::npos)
      << detail;
  EXPECT_EQ(m.factory->GetNumberOfObjects(), before);
  EXPECT_LT(spent, 0.01 * kSanitiserAllowance);
}

// The factory fuzzer's walls some 1e13 high along p-lines of rational bicubics 40 by 30, 1e4 from
// the origin, in factories of scale 100 and 1e4. The normal of such a support is rounded at the
// size of its points, some 1e-13 of itself, so that the rim at the top is noisy by about 1 where
// its values of 1e13 round at 0.002 and it was to be fitted within a hundredth of the resolution:
// arc after arc was added that no knot could bring within that: 8621 poles in 0.44 s for the first
// (12.9 s a run in the fuzzing build), 1271 in 0.08 s for the second (12.4 s there). From the level
// that judges the rims above their noise the fit starts again once it stops gaining, judged by
// that noise, and answers 336 and 505 poles, its rims on the normals within twice the noise
// measured here from the geometry.
TEST(BadInput, APocketWallFarFromTheOriginIsFittedAtTheNoiseOfItsNormals) {
  struct Wall {
    double scale, x0, step;
    std::vector<double> knotsU, knotsV;
    std::array<double, 9> innerWeights;
    double startU, startV, endU, endV;
    double from, to;  ///< the share of the p-line's limits
    double top;
  };
  const Wall walls[] = {
      {100,
       10000,
       10,
       {0, 0.45283144110366802, 1},
       {0, 0.48667879916796875, 2},
       {1.2425858836185419, 0.84564057056805475, 1.2138379234739274, 0.99369906454655466,
        0.86801824292070984, 0.85321652169114393, 0.90566368500625194, 1.0517259293958983,
        0.95570634812797062},
       0.22165866809669621,
       0.3793916500060609,
       0.74071548971167578,
       1.3660275356545268,
       0.2,
       0.9,
       9843472104056.2012},
      {1e4,
       10040,
       -10,
       {0, 0.63556748348041103, 1},
       {0, 0.67291122314838159, 2},
       {1.1246010621428841, 1.1789908110695189, 0.80346340933812099, 1.1299484306491518,
        0.91250829163107217, 1.0019120136770492, 1.0937226099791748, 0.98126516359360483,
        0.91492969017556103},
       0.16313838951601473,
       0.73348919867355344,
       0.84939788612052958,
       1.6085586521559136,
       0,
       1,
       16153097435928.58},
  };
  for (const Wall& c : walls) {
    SCOPED_TRACE(testing::Message() << "factory scale " << c.scale);
    Model m(c.scale, 1);
    const QelNurbsSurface* patch = FuzzerPatch(m, c.x0, c.step, c.knotsU, c.knotsV, c.innerWeights);
    const QelPCurve* line = m.factory->CreatePLine(patch->CreateParam(c.startU, c.startV),
                                                   patch->CreateParam(c.endU, c.endV), patch);
    const QelCrvLimits whole = line->GetLimits();
    const QelCrvLimits limits(QelCrvParam(c.from, whole), QelCrvParam(c.to, whole));
    const double top = c.top;
    const std::clock_t start = std::clock();
    const std::unique_ptr<QelBorderForPocketOffset> border(
        QelCreateBorderForPocketOffset(m.factory.get(), m.newest, line, limits, 0, top));
    const double spent = double(std::clock() - start) / CLOCKS_PER_SEC;
    const auto* wall = dynamic_cast<const QelNurbsSurface*>(border->GetSurface());
    ASSERT_NE(wall, nullptr);
    EXPECT_LT(wall->GetControlPoints().GetNumberOfRows(), 1000);
    EXPECT_LT(spent, 0.05 * kSanitiserAllowance);

    // The noise of the top rim that the normals carry, and the rims' distances from the normals.
    const test::WallReference rims(*line, *patch, limits);
    const double noise = rims.Noise(top);
    const double farthest =
        std::max(rims.Farthest(*border, *wall, 0, 200) / (m.factory->GetResolution() / 100),
                 rims.Farthest(*border, *wall, top, 200) / (2 * noise));
    EXPECT_GT(noise, 0.1);  // the noise of the values, far above their rounding at 0.002
    EXPECT_LE(farthest, 1) << "noise " << noise;
  }
}

/// A geometric match of the factory fuzzer: the border v = 0 of a rational bicubic of 5 x 5 poles
/// onto a cubic of 6 poles beside it, in a factory of that scale. The patch is the fuzzer's wavy
/// net, poles 10 apart along u and 7.5 along v at heights 0 and 1.5 by turns, placed at `origin`
/// at `size`, its rows of u in the other order when `reversedU`, and some poles spoiled: their
/// index (row after row of u) and place.
struct LongBorderMatch {
  double scale;
  double size;
  QelMathVector origin;
  bool reversedU;
  std::vector<std::pair<int, QelMathPoint>> spoiled;
  std::vector<double> knotsU, knotsV;
  std::vector<double> weights;
  std::vector<double> targetKnots;
  std::vector<QelMathPoint> targetPoles;

  std::vector<QelMathPoint> Poles() const {
    std::vector<QelMathPoint> poles = GridPoles([&](int i, int j) {
      const int along = reversedU ? 4 - i : i;
      return QelMathPoint(origin +
                          QelMathVector(10.0 * along, 7.5 * j, 1.5 * ((along + j) % 2)) * size);
    });
    for (const auto& [index, pole] : spoiled) poles[index] = pole;
    return poles;
  }
};

// clang-format off
const LongBorderMatch kLongBorderMatches[] = {
    // 29156265
    {0.1, 1000.0, {20000.0, 0.0, 10000.0}, false,
     {{16, {50000, 10375, 10000}}, {24, {52437.5, 30000, 10000}}},
     {0, 0.56640904667805581, 1},
     {0, 0.58088722922153624, 2},
     {1, 1, 1, 1, 1, 1, 1.1311952869194399, 0.89752554447319211, 0.97726499091670704, 1, 1, 1.2331776156472909, 0.8288521642031913, 1.0178108904201035, 1, 1, 0.9838020120723785, 1.2267821486981152, 0.95879265120185897, 1, 1, 1, 1, 1, 1},
     {0, 0.94844246627845796, 2.3903753177018321, 3.8182730008213959},
     {{20000, -3000, 10500},
      {26873.548137341837, -3000, 10992.983950456502},
      {36344.718514976048, -3000, 11441.09491826651},
      {45312.952527002781, -3000, 11446.793149635296},
      {53822.558268837049, -3000, 11068.680467620206},
      {60000, -3000, 10641.120008059866}}},
    // a8bc7d30
    {0.0001, 1.0, {0.0, 0.0, 0.0}, false,
     {{0, {0, 0, -0.1875}}, {9, {2, 30, 1.5}}},
     {-0.121, 0.37984988169344414, 1},
     {0, 0.3589833658247758, 2},
     {1, 1, 1, 1, 1, 1, 1.0524287803083334, 1.0078645570198077, 1.2291459014630268, 1, 1, 0.84830470490515963, 1.1587480573283306, 0.90501026139302976, 1, 1, 1.0162915100616492, 0.98203273554485837, 1.1872333723778907, 1, 1, 1, 1, 1, 1},
     {0, 1.1922516410907427, 2.6575238687536142, 4.3615734764349963},
     {{0, -3, 0.5},
      {9.0086184695016591, -3, 1.1254018235757939},
      {14.972678703500812, -3, 1.4013821778882698},
      {22.741605011591716, -3, 1.4909249971556908},
      {33.358594623621634, -3, 1.0969532267977449},
      {40, -3, 0.64112000805986724}}},
    // daa7e431
    {0.0001, 1.0, {10000.0, -10000.0, 10000.0}, true,
     {},
     {0, 0.32892316904377605, 1},
     {0, 0.31860265750376698, 2},
     {1, 1, 1, 1, 1, 1, 0.99050672874240253, 1.1816492278586583, 1.1228245920654905, 1, 1, 1.1425476544569033, 1.1328357893188046, 0.95276808676567237, 1, 1, 1.065125159446094, 1.0300845739551165, 1.2100109289766525, 1, 1, 1, 1, 1, 1},
     {0, 0.76896543389983529, 1.8478157131261916, 2.7422406528728915},
     {{10000, -10003, 10000.5},
      {10008.544534048655, -10003, 10001.097869034034},
      {10017.50670511329, -10003, 10001.466954887865},
      {10024.431040503168, -10003, 10001.465995071552},
      {10030.934051279462, -10003, 10001.232194770861},
      {10040, -10003, 10000.64112000806}}},
};
// clang-format on

// The factory fuzzer's geometric matches of borders 4e4 long 2e4 from the origin at scale 0.1, and
// 40 long at scale 1e-4, both 4e5 scaled units: the check took one sample per scaled unit, some
// 400,000 nearest points on the target, 6 s of a fuzzing run each (0.17 s in a release build).
// From the level that caps the samples it takes 4000, with the maxima closed in on between them,
// and reports the distance the match reached as before, no less than the one measured here.
TEST(BadInput, AGeometricMatchOfALongBorderChecksItWithFewSamples) {
  const short capped = QelVyrVersionLevel_BorderTransition_SamplesCapped;
  for (const LongBorderMatch& unit : kLongBorderMatches) {
    double reported[2] = {};
    for (const short level : {kQelCurrentLevel, short(capped - 1)}) {
      SCOPED_TRACE(testing::Message() << "scale " << unit.scale << ", level " << level);
      Model m(unit.scale, 1);
      QelSoftwareConfiguration* configuration = GetVyrSoftwareConfiguration(level);
      QelNurbsSurface* surface =
          BicubicOnKnots(m, unit.knotsU, unit.knotsV, unit.Poles(), unit.weights);
      QelNurbsCurve* target =
          ClampedCubic(m, {.knots = unit.targetKnots, .poles = unit.targetPoles, .weights = {}});
      QelChainRef chain = QelMakeForwardChain({target}, configuration);
      const QelSurLimits& limits = surface->GetLimits();
      QelPLine* border = m.factory->CreatePLine(QelSurParam(limits.GetULow(), 0),
                                                QelSurParam(limits.GetUHigh(), 0), surface);
      const std::unique_ptr<QelGeometricMatchSurface> match(QelCreateGeometricMatchSurface(
          configuration, m.factory.get(), border, chain.Get(), QelSkillAdvanced));
      match->SetContinuity(0);
      const std::clock_t start = std::clock();
      match->Run();
      QelTransitionDeviationResult deviation;
      match->GetMaxDeviation(1, &deviation);
      const double spent = double(std::clock() - start) / CLOCKS_PER_SEC;
      double farthest = 0, reach = 0;
      for (int k = 0; k <= 64; ++k) {
        const QelMathPoint point = surface->EvalPoint(surface->CreateParam(
            std::lerp(limits.GetULow(), limits.GetUHigh(), k / 64.0), limits.GetVLow()));
        const std::unique_ptr<QelDistanceMinPtCrv> distance(
            QelCreateDistanceMin(m.factory.get(), point, target, QelSkillAdvanced));
        distance->Run();
        farthest = std::max(farthest, distance->GetDistance());
        reach = std::max(reach, QelMathVector(point).Norm());
      }
      std::printf("scale %g, level %d: distance %.9g reported, %.9g measured, %.3f s\n", unit.scale,
                  level, deviation.distance, farthest, spent);
      EXPECT_LE(farthest, deviation.distance * (1 + 1e-6) + 1e-11 * reach);
      reported[level == kQelCurrentLevel ? 0 : 1] = deviation.distance;
      // Processor time, so that a loaded machine does not fail it: some 3 ms in a release build.
      if (level == kQelCurrentLevel) {
        EXPECT_LT(spent, 0.05 * kSanitiserAllowance);
      }
    }
    EXPECT_NEAR(reported[0], reported[1], 1e-6 * reported[1]);
  }
}

// The factory fuzzer's geometric match 1e4 from the origin of a border whose first two poles a
// spoil moved back, onto a target beside it run backwards: the matched border runs 0.055 past the
// target's end and turns back within 0.12 of its 40 units, between the check's first two samples,
// where the distance rises on both sides away from the turn. The check reported 0.0355, the
// farthest of the other peaks; from the level that closes in on the target's ends it reports the
// loop, and below it answers as it did.
TEST(BadInput, AGeometricMatchReportsALoopPastItsTargetsEnd) {
  Model m(1, 1);
  std::vector<QelMathPoint> poles = GridPoles([](int i, int j) {
    return QelMathPoint(10000 + 10 * i, -10000 + 7.5 * j, 10000 + 1.5 * ((i + j) % 2));
  });
  poles[0] = QelMathPoint(9992, -10000, 10000);
  poles[5] = QelMathPoint(9985.5, -10000, 10001.5);
  const std::vector<QelMathPoint> targetPoles = {{10040, -10003, 10000.64112000806},
                                                 {10032.220578608105, -10003, 10001.16317231143},
                                                 {10024.042633272185, -10003, 10001.473116176167},
                                                 {10014.699254959169, -10003, 10001.392313341274},
                                                 {10006.401376879585, -10003, 10000.96187076947},
                                                 {10000, -10003, 10000.5}};
  for (const short level :
       {kQelCurrentLevel, short(QelVyrVersionLevel_BorderTransition_ClosesInOnChainEnds - 1)}) {
    SCOPED_TRACE(testing::Message() << "level " << level);
    QelSoftwareConfiguration* configuration = GetVyrSoftwareConfiguration(level);
    QelNurbsSurface* surface =
        BicubicOnKnots(m, {0, 0.50318880308428537, 1}, {0, 0.64756050723592939, 2}, poles);
    QelNurbsCurve* target =
        ClampedCubic(m, {.knots = {0, 1.3095853058758467, 3.211784320640612, 4.9520447971126247},
                         .poles = targetPoles,
                         .weights = {}});
    QelChainRef chain = QelMakeForwardChain({target}, configuration);
    QelPLine* border = m.factory->CreatePLine(QelSurParam(0, 0), QelSurParam(1, 0), surface);
    const std::unique_ptr<QelGeometricMatchSurface> match(QelCreateGeometricMatchSurface(
        configuration, m.factory.get(), border, chain.Get(), QelSkillAdvanced));
    match->SetContinuity(0);
    match->SetTension(1, -1);
    match->SetTension(2, -1);
    match->Run();
    QelTransitionDeviationResult deviation;
    match->GetMaxDeviation(1, &deviation);
    double farthest = 0;
    for (int k = 0; k <= 400; ++k) {
      const QelMathPoint point = surface->EvalPoint(surface->CreateParam(k / 400.0, 0));
      const std::unique_ptr<QelDistanceMinPtCrv> distance(
          QelCreateDistanceMin(m.factory.get(), point, target, QelSkillAdvanced));
      distance->Run();
      farthest = std::max(farthest, distance->GetDistance());
    }
    EXPECT_GT(farthest, 0.054);
    if (level == kQelCurrentLevel) {
      EXPECT_LE(farthest, deviation.distance * (1 + 1e-6));
      EXPECT_LT(deviation.distance, 0.0551);
    } else {
      EXPECT_EQ(deviation.distance, 0.035481991009585226);
    }
  }
}

// The factory fuzzer's spine fit of a rational wave 40,000 long, run backwards at scale 1e3 in a
// factory of scale 1e4, to degree 1 within 1: after 16 trials the redistribution of its knots left
// two arcs without a sample, so that their poles had no condition, the solve failed and the fit
// answered neither a curve nor an error. It now gives such arcs a sample and tries the same knots
// again: a spine of 55 arcs within its tolerance both ways, in under a millisecond (release).
TEST(BadInput, ASpineFitSamplesTheArcsItsKnotsLeftEmpty) {
  Model model(1e4, 1e3);
  const CubicTable table{{0, 1.6596549924298856, 3.2292713723364339, 4.2773964990966542,
                          5.316640215086041, 6.7579985001171856},
                         {{60000, 1427.5555567380045, 9136.2505277626733},
                          {53638.401592809707, 1375.5594568974973, 9760.3931663555268},
                          {47911.983267622039, 1257.9414362458449, 10344.811689095273},
                          {42522.554510510243, 1091.1553746790487, 10869.83362303068},
                          {36034.47237298554, 828.71518202237883, 11414.814135915261},
                          {31782.404885552991, 627.48985873017455, 11694.278397254511},
                          {25367.571928459241, 293.8478690853434, 11967.295457820124},
                          {20000, 0, 12040.922794928061}},
                         {1, 0.93936337568512629, 0.97992514332742697, 0.70363043071115794,
                          0.93092681260380261, 1.0767850478166614, 0.80429687391982296, 1}};
  const QelNurbsCurve* const wave = ClampedCubic(model, table);
  constexpr double kTolerance = 1;
  const std::clock_t start = std::clock();
  const std::unique_ptr<QelFitSpineToCurve> fit(
      CreateQelFitSpineToCurve(wave, kTolerance, 0, 1, model.factory.get()));
  ASSERT_EQ(fit->Run(), 1);
  const double spent = double(std::clock() - start) / CLOCKS_PER_SEC;
  QelNurbsCurve* spine = nullptr;
  fit->GetCurve(spine);
  ASSERT_EQ(Check(spine), Ending::kFinite);
  EXPECT_EQ(spine->GetKnotVector()->GetDegree(), 1);
  const double off = ClimbedDeviation(*spine, *wave), back = ClimbedDeviation(*wave, *spine);
  std::printf("%d arcs, %.4g and %.4g off, %.4f s\n", spine->GetKnotVector()->GetNumberOfArcs(),
              off, back, spent);
  EXPECT_LE(off, kTolerance);
  EXPECT_LE(back, kTolerance);
  EXPECT_LT(spent, 0.02 * kSanitiserAllowance);
}

// The factory fuzzer's spine fits of degree 1 of a rational wave 40,000 long, at scale 1e3, within
// 1e-12 and within 0. The polyline placed by need cut its end arcs at the tolerance beside arcs
// of 170, and the measure between the samples beside them took some 8 million points a gap (80 s
// a run under the fuzzer's instrumentation); within 0 the count of the end arc's cuts, 8e9, was
// converted to an integer it does not fit. Both are refused "tolerance" at once.
TEST(BadInput, ASpineFitOfDegreeOneWithinNoToleranceIsRefusedAtOnce) {
  Model model(1e3, 1e3);
  const CubicTable tables[] = {{{0, 1.9021990147647658, 3.2117843206406125, 3.8623006504846851,
                                 4.624521260172676, 5.8905087372422553},
                                {{20000, 0, 14606.703804269471},
                                 {25871.841862931869, 988.10907455749441, 13991.045430883147},
                                 {31951.702074260626, 1843.2303814885411, 12234.383935843056},
                                 {36952.113079386254, 2315.2726528453763, 10281.143452657487},
                                 {43831.105732907432, 2519.099457089214, 7585.9899437044332},
                                 {47380.032066015374, 2407.4946531268229, 6486.0210055868274},
                                 {55204.573501754021, 1682.8410495977778, 5393.3884112166006},
                                 {60000, 985.95520710326775, 5795.0721210333359}},
                                {1, 1.3321282043184477, 1.3042710236255601, 0.71712008238129576,
                                 1.1869570466367658, 0.86031044343142737, 0.77311761659865608, 1}},
                               {{0, 0.58444097415773033, 1.4239754796423454, 2.0189508004506278,
                                 3.4719242067397422, 4.8260776391805082},
                                {{60000, 458.35490635174028, 6674.9380802476599},
                                 {55105.375042810527, 761.32925282108658, 6413.4143537272193},
                                 {48395.648956371282, 1036.2737983335633, 7113.5828123037827},
                                 {41455.753701203546, 1098.2650829540976, 8864.5755203122953},
                                 {37854.236452422629, 1034.9498594319875, 9985.2969931833777},
                                 {31916.042417587574, 799.6269167786686, 11782.983088366778},
                                 {25431.426372935661, 398.27945549429234, 13186.004191476324},
                                 {20000, 0, 13590.221363103155}},
                                {1, 1.0712631612351804, 0.92169205861671966, 1.3586519127683951,
                                 0.90749589224279781, 0.95115112515162559, 1.0489867252944234, 1}}};
  const double tolerances[] = {1e-12, 0};
  for (int row = 0; row < 2; ++row) {
    SCOPED_TRACE(tolerances[row]);
    const QelNurbsCurve* const wave = ClampedCubic(model, tables[row]);
    const std::clock_t start = std::clock();
    const std::unique_ptr<QelFitSpineToCurve> fit(
        CreateQelFitSpineToCurve(wave, tolerances[row], 0, 1, model.factory.get()));
    EXPECT_EQ(RefusedArgument([&] { fit->Run(); }), "tolerance");
    const double spent = double(std::clock() - start) / CLOCKS_PER_SEC;
    std::printf("refused in %.4f s\n", spent);
    EXPECT_LT(spent, 0.2 * kSanitiserAllowance);
    QelNurbsCurve* spine = nullptr;
    EXPECT_EQ(fit->GetCurve(spine), nullptr);
  }
}

// The factory fuzzer's offset by 0.708 of the zigzag bicubic, its rows of u in reverse and the
// first three poles of its border v = 0 moved so that the border runs back on itself: at about
// u = 0.256 its derivative along u vanishes and the normal turns there within some 0.01 of u. On
// the approximation path, its knots kept, within 1e-3, the fit on 2 x 2 arcs of degree 10 misses by
// far, and its distance to S + d N peaks on that border, at the end of a crest that runs slanting
// across the parameters. The surface approximation climbed that crest in three sweeps, each still
// gaining 2.6 %, and reported 0.810 where an even grid finds 0.856. From the level that climbs the
// peaks to their top, no gap on the grid lies above the figure.
TEST(BadInput, AnOffsetsApproximationReportsNoFigureBelowItsGap) {
  std::vector<QelMathPoint> poles = GridPoles(
      [](int i, int j) { return QelMathPoint(40 - 10 * i, 7.5 * j, 1.5 * ((i + j) % 2)); });
  poles[0] = QelMathPoint(16.75, 0, 0);
  poles[1] = QelMathPoint(40, -0.5, 1.5);
  poles[2] = QelMathPoint(40, 7, 0);
  const double distance = 0.70814207804279405, tolerance = 1e-3;
  const short former = QelVyrVersionLevel_ApproxSurface_PeaksClimbedToTheirTop - 1;
  for (const short level : {kQelCurrentLevel, former}) {
    SCOPED_TRACE(level);
    Model m(1, 1);
    QelNurbsSurface* patch =
        BicubicOnKnots(m, {0, 0.56583969600900497, 1}, {0, 0.33581708603904581, 2}, poles);
    const std::clock_t start = std::clock();
    const std::unique_ptr<QelFrFOffsetSur> offset(
        QelCreateFrFOffsetSur(m.factory.get(), patch, distance, tolerance, 1, QelSkillAdvanced));
    offset->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(level));
    offset->SetApproximationMode(1);
    offset->Run();
    const double spent = double(std::clock() - start) / CLOCKS_PER_SEC;
    const QelNurbsSurface* result = offset->GetSurface();
    ASSERT_EQ(Check(result), Ending::kFinite);
    // The gap to S + d N at 401 x 401 even parameters, N from the patch's own derivatives.
    double gap = 0;
    for (int i = 0; i <= 400; ++i) {
      for (int j = 0; j <= 400; ++j) {
        const QelSurParam at(i / 400.0, 2 * j / 400.0);
        QelMathVector partials[3];
        patch->EvalPartials(at, 1, partials);
        const QelMathPoint expected =
            QelMathPoint() + (partials[0] + partials[1].Cross(partials[2]).Normalized() * distance);
        gap = std::max(gap, result->EvalPoint(at).DistanceTo(expected));
      }
    }
    const double reported = offset->GetMaxDeviation();
    std::printf("level %d: %.6g reported, %.6g on the grid, %.3f s\n", level, reported, gap, spent);
    EXPECT_GT(reported, tolerance);  // the miss, told by its figure
    if (level == former) {
      EXPECT_LT(reported, gap);
      continue;
    }
    EXPECT_GE(reported, gap);
    EXPECT_LE(reported, 1.1 * gap);  // a bound, not far above the truth
    // Processor time: some 3 ms in a release build.
    EXPECT_LT(spent, 0.05 * kSanitiserAllowance);
  }
}

// The parallel curve on a plane of the parabola y = x^2 / 100 over [-10, 10], whose radius of
// curvature runs from 50 at its vertex to 53.1 at its ends, by a constant law: of 60 inside, where
// the parallel folds back along its whole length, and of 1e300 outside, off the plane's limits of
// plus or minus 1e6. Both were answered as success, a curve that runs back, its points up to 26
// nearer the parabola than 60, and a p-curve 1e300 out in (u, v). From the level that refuses the
// offsets a parallel cannot keep, both are refused, naming the offset and the bound it broke, and
// nothing is left in the factory.
TEST(BadInput, AParallelCurveRefusesAnOffsetThatItCannotKeep) {
  Model m(1, 1);
  const QelPlane* plane = m.factory->CreatePlane(
      QelMathPlane(QelMathPoint(3, -2, 7), QelMathVector(0.6, 0.8, 0), QelMathVector(0, 0, 1)));
  const double poles[] = {-10, 1, 0, -1, 10, 1};
  const std::vector<double> ends = {0, 1};
  const QelPNurbs* parabola = m.factory->CreatePNurbs(QelKnotVector::CreateClamped(2, ends, 1),
                                                      false, poles, nullptr, plane);
  const struct {
    double law;
    const char* bound;
  } rows[] = {{60, "radius of curvature 50"}, {-1e300, "limits [-1e+06, 1e+06] x [-1e+06, 1e+06]"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.law);
    QelLaw* law = m.factory->CreateConstantLaw(0, 1, row.law);
    const int before = m.factory->GetNumberOfObjects();
    QelParallelCurve parallel(m.factory.get(), m.newest, parabola, 1, plane, 1, row.law, nullptr);
    parallel.SetLaw(law, nullptr, -1);
    const std::clock_t start = std::clock();
    const auto [named, detail] = RefusalOf([&] { parallel.Run(); });
    const double spent = double(std::clock() - start) / CLOCKS_PER_SEC;
    EXPECT_EQ(named, "QelParallelVectFunctX::OffsetToLarge");
    EXPECT_NE(detail.find(QelDescribeValue("offset %g", std::abs(row.law))), std::string::npos)
        << detail;
    EXPECT_NE(detail.find(row.bound), std::string::npos) << detail;
    EXPECT_EQ(parallel.GetResult(), nullptr);
    EXPECT_EQ(m.factory->GetNumberOfObjects(), before);
    EXPECT_LT(spent, 0.01 * kSanitiserAllowance);
  }
}

// The involute of a circle of radius 1e7, whose start (1e7, 0) lies past the plane's limits of plus
// or minus 1e6, and of radius 1 unwound up to 1e6, which stays within them but needs far more than
// its 512 arcs: both were answered as success, a curve reaching 3.1e7 in (u, v) and one 1.2e11 off
// the involute at equal angles. From the level that keeps the involute within its plane and its
// tolerance, both are refused, naming the argument and the bound it broke, and nothing is left in
// the factory.
TEST(BadInput, AnInvoluteBeyondItsPlaneOrItsArcsIsRefused) {
  Model m(1, 1);
  const struct {
    double radius, end;
    const char *argument, *bound;
  } rows[] = {{1e7, 3, "radius", "beyond the limits [-1e+06, 1e+06] x [-1e+06, 1e+06]"},
              {1, 1e6, "tolerance", "0.001 is below "}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.argument);
    const int before = m.factory->GetNumberOfObjects();
    QelCircleInvoluteToNurbsCrv involute(m.newest, m.factory.get(), QelMathInterval(0, row.end),
                                         row.radius, 1e-3);
    const std::clock_t start = std::clock();
    const Refusal refusal = RefusalOf([&] { involute.Run(); });
    const double spent = double(std::clock() - start) / CLOCKS_PER_SEC;
    EXPECT_EQ(refusal.argument, row.argument);
    EXPECT_NE(refusal.detail.find(row.bound), std::string::npos) << refusal.detail;
    EXPECT_EQ(involute.GetResult(), nullptr);
    EXPECT_EQ(m.factory->GetNumberOfObjects(), before);
    EXPECT_LT(spent, 0.05 * kSanitiserAllowance);
  }
}

// The factory fuzzer's fills asked tangency along p-curves on a patch, one of whose poles a spoil
// had carried some 8 out of the patch's (u, v) range of 1: the fill read the patch extrapolated
// there, where its polynomials overflow, and worked 18.6 s and 77.8 s a run in the fuzzing build.
// From the level that keeps the sides on their supports such a side is refused at once, naming it,
// its parameter and the bound; a side within the range is not. A support closed along u on clamped
// knots does not repeat: past its limits it is read extrapolated too, and from the level that tells
// it from one that repeats its u is bounded as well; before it the side went on to the fill,
// refused late. The combs and side strips asked of the fill outside a run refuse such a side alike
// from that level.
TEST(BadInput, AFillSideOffItsSupportIsRefused) {
  Model m(1, 1);
  const QelNurbsSurface* wavy = WavyPatch(m, 0);
  // A bicubic patch of clamped knots whose first and last rows of poles are one row.
  QelMathSetOfPoints loop(16);
  const double x[] = {0, 60, -60, 0}, z[] = {0, 60, 60, 0};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j)
      loop.SetPoint(QelMathPoint(x[i], 25.0 * j, z[i] + 3.0 * (j % 2)), 4 * i + j);
  }
  const QelNurbsSurface* closed =
      QelMathNurbsBipar(m.newest, loop, 4, 4).ConvertToNurbsSurface(m.factory.get());
  ASSERT_TRUE(closed->IsClosedInU());
  ASSERT_EQ(closed->GetPeriodU(), 0);
  QelSoftwareConfiguration* former =
      GetVyrSoftwareConfiguration(QelVyrVersionLevel_Fill_SidesBoundedWhereSupportsDoNotRepeat - 1);
  const struct {
    int sides;
    double out;  ///< the u of the middle poles of side 2, or NaN for a straight side
    const char* argument;
    bool closed;  ///< on the patch closed along u
    bool newest;  ///< at the newest level, else just below the one that bounds closed directions
  } rows[] = {{4, 8.9, "Side 2 u", false, true},  {5, 8.9, "Side 2 u", false, true},
              {5, -7.5, "Side 2 u", false, true}, {4, kNaN, "", false, true},
              {5, kNaN, "", false, true},         {4, 8.9, "Side 2 u", true, true},
              {5, -7.5, "Side 2 u", true, true},  {4, kNaN, "", true, true},
              {5, 8.9, "Side 2 u", false, false}, {4, 8.9, "", true, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.sides) + " sides, " + std::to_string(row.out) +
                 (row.closed ? ", closed" : "") + (row.newest ? "" : ", former level"));
    const QelNurbsSurface* support = row.closed ? closed : wavy;
    std::vector<double> corners;  // (u, v) of the loop's corners, counter-clockwise
    for (int k = 0; k < row.sides; ++k) {
      const double a = 2 * 3.141592653589793 * k / row.sides;
      corners.insert(corners.end(), {0.5 + 0.35 * std::cos(a), 0.45 + 0.3 * std::sin(a)});
    }
    std::vector<const QelCurve*> sides;
    std::vector<QelCrvLimits> limits;
    for (int k = 0; k < row.sides; ++k) {
      const double* a = &corners[2 * k];
      const double* b = &corners[2 * ((k + 1) % row.sides)];
      std::vector<double> uv;
      for (double t : {0.0, 1.0 / 3, 2.0 / 3, 1.0})
        uv.insert(uv.end(), {a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1])});
      if (k == 1 && !std::isnan(row.out)) uv[2] = uv[4] = row.out;
      sides.push_back(m.factory->CreatePNurbs(QelKnotVector::CreateOneArc(3, 0, 1), false,
                                              uv.data(), nullptr, support));
      limits.push_back(sides.back()->GetLimits());
    }
    const auto makeFill = [&] {
      std::unique_ptr<QelFillSurface> fill(CreateFillSurface(
          m.factory.get(), row.sides, sides.data(), limits.data(), QelSkillAdvanced));
      fill->SetSoftwareConfiguration(row.newest ? m.newest : former);
      for (int k = 1; k <= row.sides; ++k) fill->SetContinuity(k, 1);
      return fill;
    };
    // The side and parameter refused with 0x20008 and the bound's text, or "" and the code of
    // another error (0 for none).
    struct Answer {
      std::string argument, detail;
      unsigned other = 0;
      std::string what;
    };
    const auto answerOf = [](const auto& action) {
      Answer answer;
      try {
        action();
      } catch (const QelError& error) {
        if (error.GetId() != 0x20008u || error.GetNbParameters() < 3) {
          answer.other = error.GetId();
          answer.what = error.what();
        } else {
          answer.argument = error.GetParameter(1);
          answer.detail = error.GetParameter(3);
        }
      }
      return answer;
    };
    const std::unique_ptr<QelFillSurface> fill = makeFill();
    const std::clock_t start = std::clock();
    const Answer run = answerOf([&] { fill->Run(); });
    const double spent = double(std::clock() - start) / CLOCKS_PER_SEC;
    EXPECT_EQ(run.argument, row.argument) << run.detail;
    if (*row.argument != 0) {
      EXPECT_NE(run.detail.find("outside the support's [0, 1]"), std::string::npos) << run.detail;
      EXPECT_LT(spent, 0.05 * kSanitiserAllowance);
      fill->Beginning();
      EXPECT_FALSE(fill->Next());
    } else if (row.newest) {
      EXPECT_EQ(run.other, 0u);
      fill->Beginning();
      EXPECT_TRUE(fill->Next());
    } else {
      // Read on the support extrapolated far out, the side is refused only once the patch made
      // of it lies 8.79e4 from it ("G0").
      EXPECT_EQ(run.other, 0x20017u) << run.what;
    }
    // Asked directly, from the level that bounds closed directions the combs and the strips refuse
    // what the run refuses, and answer otherwise; below it they read the side however far out.
    const char* refused = row.newest ? row.argument : "";
    const Answer combs = answerOf([&] {
      const std::unique_ptr<QelFillSurface> asked = makeFill();
      QelFrFNurbsMultiForm** made = asked->ComputeCombs();
      ASSERT_NE(made, nullptr);
      for (int k = 0; k < row.sides; ++k) delete made[k];
      delete[] made;
    });
    EXPECT_EQ(combs.argument, refused) << combs.detail;
    EXPECT_EQ(combs.other, 0u) << combs.what;
    const Answer strips = answerOf([&] { makeFill()->ComputeSideMultiForms(); });
    EXPECT_EQ(strips.argument, refused) << strips.detail;
    EXPECT_EQ(strips.other, 0u) << strips.what;
  }
}

// A distance tolerance below the rounding of the sides' coordinates, the machine epsilon times the
// largest, and from a later level eight times that (7.1e-11 for a hole 4e4 from the origin), cannot
// be met: from the level that refuses it every fill raises 0x20008 "Tolerance" at once, with that
// bound and the coordinates' size. Before it the fill of p-curves in tangency fitted its combs
// through every refinement toward it and was refused "G0" in the end (22 s a run in the fuzzing
// build); the fill of curves of space was refused "G0" too. A tolerance above that rounding is met
// and answered as before, bit for bit.
TEST(BadInput, AFillToleranceBelowItsCoordinatesRoundingIsRefused) {
  Model m(1, 1);
  const QelNurbsSurface* support = WavyPatch(m, 4e4);
  QelSoftwareConfiguration* former =
      GetVyrSoftwareConfiguration(QelVyrVersionLevel_Fill_ToleranceAboveCoordinatesRounding - 1);
  enum class Sides { kInTangency, kInPosition, kGivenAsCombs };
  const struct {
    int n;
    Sides sides;
    double tolerance;
    bool newest;       ///< at the newest level, else just below the one that refuses
    unsigned refused;  ///< the code of the refusal, 0 for a fill
  } rows[] = {{5, Sides::kInTangency, 1e-12, true, 0x20008u},
              {4, Sides::kInTangency, 1e-12, true, 0x20008u},
              {5, Sides::kInPosition, 1e-12, true, 0x20008u},
              {4, Sides::kInPosition, 0, true, 0x20008u},
              {5, Sides::kGivenAsCombs, 1e-12, true, 0x20008u},
              {4, Sides::kGivenAsCombs, 1e-12, true, 0x20008u},
              {5, Sides::kInPosition, 1e-12, false, 0x20017u},
              {5, Sides::kInPosition, 1e-10, true, 0},
              {4, Sides::kInPosition, 1e-10, true, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.n) + " sides of kind " + std::to_string(int(row.sides)) +
                 " asked " + QelNumberText(row.tolerance) + (row.newest ? "" : ", former level"));
    std::vector<const QelCurve*> sides;
    std::vector<QelCrvLimits> limits;
    for (int k = 0; k < row.n; ++k) {
      std::vector<double> uv;
      for (double t : {0.0, 1.0 / 3, 2.0 / 3, 1.0}) {
        const double a = 2 * 3.141592653589793 * (k + t) / row.n;
        const double out = t == 0 || t == 1 ? 1 : 1.05;
        uv.insert(uv.end(), {0.5 + 0.35 * out * std::cos(a), 0.45 + 0.3 * out * std::sin(a)});
      }
      if (row.sides == Sides::kInPosition) {
        std::vector<QelMathPoint> poles;
        for (int i = 0; i < 4; ++i)
          poles.push_back(support->EvalPoint(QelSurParam(uv[2 * i], uv[2 * i + 1])));
        sides.push_back(
            m.factory->CreateNurbsCurve(QelKnotVector::CreateOneArc(3, 0, 1), false, poles));
      } else {
        sides.push_back(m.factory->CreatePNurbs(QelKnotVector::CreateOneArc(3, 0, 1), false,
                                                uv.data(), nullptr, support));
      }
      limits.push_back(sides.back()->GetLimits());
    }
    const auto configure = [&](QelFillSurface& fill, double tolerance) {
      fill.SetSoftwareConfiguration(row.newest ? m.newest : former);
      fill.SetTolerance(0, tolerance);
      for (int k = 1; row.sides != Sides::kInPosition && k <= row.n; ++k) fill.SetContinuity(k, 1);
    };
    std::unique_ptr<QelFillSurface> fill(
        CreateFillSurface(m.factory.get(), row.n, sides.data(), limits.data(), QelSkillAdvanced));
    std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> combs;
    if (row.sides == Sides::kGivenAsCombs) {
      // The combs of the sides in tangency, asked of a fill at the default tolerance.
      configure(*fill, m.factory->GetResolution());
      QelFrFNurbsMultiForm** made = fill->ComputeCombs();
      ASSERT_NE(made, nullptr);
      for (int k = 0; k < row.n; ++k) combs.emplace_back(made[k]);
      delete[] made;
      std::vector<const QelFrFNurbsMultiForm*> forms;
      for (const auto& comb : combs) forms.push_back(comb.get());
      std::vector<int> continuities(row.n, 1);
      fill.reset(CreateFillSurface(m.factory.get(), row.n, sides.data(), limits.data(), row.n,
                                   forms.data(), continuities.data(), QelSkillAdvanced));
    }
    configure(*fill, row.tolerance);
    unsigned code = 0;
    std::string argument, detail, what;
    const std::clock_t start = std::clock();
    try {
      fill->Run();
    } catch (const QelError& error) {
      code = error.GetId();
      what = error.what();
      if (error.GetNbParameters() >= 3) {
        argument = error.GetParameter(1);
        detail = error.GetParameter(3);
      }
    }
    const double spent = double(std::clock() - start) / CLOCKS_PER_SEC;
    EXPECT_EQ(code, row.refused) << what;
    if (row.refused == 0x20008u) {
      EXPECT_EQ(argument, "Tolerance");
      EXPECT_EQ(detail.find(QelNumberText(row.tolerance) + " is below 7.119"), 0u) << detail;
      EXPECT_NE(detail.find("the rounding of the sides' coordinates, which reach 4007"),
                std::string::npos)
          << detail;
      EXPECT_LT(spent, 0.01 * kSanitiserAllowance);
    }
    fill->Beginning();
    EXPECT_EQ(fill->Next(), row.refused == 0);
    if (row.refused != 0) continue;
    // Met, the tolerance is answered as below the level, pole for pole.
    std::unique_ptr<QelFillSurface> before(
        CreateFillSurface(m.factory.get(), row.n, sides.data(), limits.data(), QelSkillAdvanced));
    before->SetSoftwareConfiguration(former);
    before->SetTolerance(0, row.tolerance);
    before->Run();
    before->Beginning();
    ASSERT_TRUE(before->Next());
    ASSERT_EQ(before->GetNumberOfSurfaces(), fill->GetNumberOfSurfaces());
    for (int i = 0; i < fill->GetNumberOfSurfaces(); ++i) {
      const auto* now = dynamic_cast<const QelNurbsSurface*>(fill->GetSurface()[i]);
      const auto* was = dynamic_cast<const QelNurbsSurface*>(before->GetSurface()[i]);
      ASSERT_TRUE(now != nullptr && was != nullptr);
      const QelMathGridOfPoints& a = now->GetControlPoints();
      const QelMathGridOfPoints& b = was->GetControlPoints();
      ASSERT_EQ(a.GetNumberOfRows(), b.GetNumberOfRows());
      ASSERT_EQ(a.GetNumberOfColumns(), b.GetNumberOfColumns());
      for (int r = 0; r < a.GetNumberOfRows(); ++r)
        for (int c = 0; c < a.GetNumberOfColumns(); ++c) EXPECT_TRUE(a(r, c) == b(r, c));
    }
  }
}

}  // namespace
}  // namespace galvorn
