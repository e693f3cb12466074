// The judges of the record fuzzer on the curve side. Each reads what the replayed run was asked
// from the operator and measures the answer against its input: distances by the platform's
// nearest points and largest-distance search, never by the operator's own figures, except where
// an operator may answer beyond its tolerance when it reports the true figure.

#include "curve_judges.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <memory>

#include "curve/approximation/smoothing/smooth_curve_cx2.h"
#include "curve/conversion/fitting/curve_fitting_cx2.h"
#include "curve/conversion/interpolation/point_interpolation_cx2.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {
namespace {

/// Aborts with the finding, after the operator's inputs, so that a reader sees what was asked.
[[noreturn]] void Finding(QelVyrOperator& op, const char* what, double measured, double allowed) {
  QelVyrOutput dump(&std::cerr);
  dump.SetPrecision(17);
  op.Dump(dump);
  std::cerr << std::endl;
  std::fprintf(stderr, "finding: %s (measured %.17g, allowed %.17g)\n", what, measured, allowed);
  std::abort();
}

bool Finite(double value) { return std::isfinite(value); }

/// RECORD_FUZZ_VERBOSE=1 tells what the judges measured, as a seed shows that they do.
void Tell(const char* what, double measured, double allowed) {
  static const bool verbose = std::getenv("RECORD_FUZZ_VERBOSE") != nullptr;
  if (verbose) std::fprintf(stderr, "judged: %s %.3g of %.3g\n", what, measured, allowed);
}

/// The two-sided distance between a result and its input over the input's range, at 64 points
/// an arc of the longer of the two: from each point of either, the distance to the other's nearest
/// point (sought within the range on the input, which may pass the input's limits), or to the
/// other's point at the same relative parameter where that is nearer. Where the points at the same
/// relative parameter are already within `acceptable`, the searches are left out but at every
/// eighth point, or at 257 points on longer curves, and that distance stands for the gap there:
/// the nearest points of a fit of 256 arcs on a helix of many turns took 20 s. The searches run at
/// the newest level, whatever level the record replays, since the judge measures rather than
/// replays: on a helix of 255,500 turns the former search visited all 16384 pieces of its tree at
/// each point, 9 s for a fit's 257 points. A nearest point is never farther than another point of
/// the curve, beyond the resolution that its search works to, so a search that answers one is a
/// finding too. `largestNorm` receives the largest distance of a point from the origin, which
/// bounds the rounding of the coordinates.
double Gap(const QelGeoFactory* factory, QelVyrOperator& op, const QelCurve& result,
           const QelCurve& input, const QelCrvLimits& range, double acceptable,
           double& largestNorm) {
  const QelSoftwareConfiguration* configuration = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  const std::unique_ptr<QelDistanceMinPtCrv> onInput(
      QelCreateDistanceMin(factory, configuration, QelMathPoint(), &input, QelSkillAdvanced));
  onInput->SetLimits(range);
  const std::unique_ptr<QelDistanceMinPtCrv> onResult(
      QelCreateDistanceMin(factory, configuration, QelMathPoint(), &result, QelSkillAdvanced));
  const QelCrvLimits limits = result.GetLimits();
  const int count = 64 * std::max({1, result.GetNumberOfArcs(), input.GetNumberOfArcs()});
  const int stride = std::max(8, count / 256);
  double gap = 0;
  largestNorm = 0;
  for (int k = 0; k <= count; ++k) {
    const double ratio = double(k) / count;
    const QelMathPoint a = input.EvalPoint(QelCrvParam(ratio, range));
    const QelMathPoint b = result.EvalPoint(QelCrvParam(ratio, limits));
    largestNorm = std::max({largestNorm, QelMathVector(a).Norm(), QelMathVector(b).Norm()});
    const double equal = a.DistanceTo(b);
    if (equal <= acceptable && k % stride != 0) {
      gap = std::max(gap, equal);
      continue;
    }
    for (QelDistanceMinPtCrv* distance : {onResult.get(), onInput.get()}) {
      distance->SetPoint(distance == onResult.get() ? a : b);
      distance->Run();
      const double nearest = distance->GetDistance();
      const double slack = 1e-9 * (1 + QelMathVector(a).Norm()) + factory->GetResolution();
      if (nearest > equal + slack)
        Finding(op, "a nearest point farther than the point at the same relative parameter",
                nearest, equal);
      gap = std::max(gap, std::min(nearest, equal));
    }
  }
  return gap;
}

/// The curve fitting stays within its maximum deviation of the input over the fitted range, or
/// reports a larger deviation that is the true one. Only results in space are judged.
void JudgeFitting(QelCrvFittingToNurbsCrvCx2& fitting) {
  const QelCurve* input = fitting.GetInputCurve();
  if (input == nullptr || fitting.GetOutputDimension() != 3) return;
  const QelCurve* result = fitting.GetNurbsCurve();
  const QelGeoFactory* factory = fitting.GetFactory();
  if (result == nullptr || factory == nullptr) return;
  const double given = fitting.GetGivenMaxDeviation(), reported = fitting.GetMaxDeviation();
  if (!Finite(given) || given <= 0) return;  // nothing asked: nothing to measure against
  const double acceptable =
      std::max(given, reported) * (1 + 1e-3) + 1e-3 * factory->GetResolution();
  double largestNorm = 0;
  const double gap =
      Gap(factory, fitting, *result, *input, fitting.GetFittedLimits(), acceptable, largestNorm);
  // No measure tells distances below the rounding of the coordinates, some tens of units in their
  // last place: that decides only for curves far past the model, 1e48 out.
  const double allowed = acceptable + 64 * std::numeric_limits<double>::epsilon() * largestNorm;
  Tell("fitting", gap, allowed);
  if (!(gap <= allowed))
    Finding(fitting,
            "a curve fitting that answered farther from its input than its tolerance and report",
            gap, allowed);
}

/// The interpolation passes through every one of its points within the resolution, on chord
/// lengths or imposed knots, also through points past the model size, or refuses: from the level
/// that holds it to its points. Below it, a run answers as it did for the records of its time,
/// off its points where the knots are uneven or two points nearly meet. An imposed vector below
/// degree 3 is held to the points from the level that holds low degrees; before it the cubic was
/// fitted down to it, which is not held to the points.
void JudgeInterpolation(QelVyrOperator& recorder, QelInterpolPtToNurbsCrvCx2& interpolation) {
  const QelMathSetOfPointsND* points = interpolation.GetPoints();
  const QelGeoFactory* factory = interpolation.GetFactory();
  if (points == nullptr || factory == nullptr) return;
  if (GetVyrLevel(interpolation.GetConfiguration()) <
      QelVyrVersionLevel_PointInterpolation_HeldToThePoints)
    return;
  const QelKnotVector* imposed = interpolation.GetImposedKnotVector();
  if (imposed && imposed->GetDegree() < 3 &&
      GetVyrLevel(interpolation.GetConfiguration()) <
          QelVyrVersionLevel_PointInterpolation_LowDegreesAndFarPointsHeld)
    return;
  int index[3];
  interpolation.GetIndices(index[0], index[1], index[2]);
  for (const int i : index)
    if (i < 0 || i >= points->GetDimension()) return;
  const QelCurve* result = interpolation.GetNurbsCurve();
  if (result == nullptr) return;
  const double resolution = factory->GetResolution();
  for (int k = 0; k < points->GetNumberOfPoints(); ++k) {
    const double* p = points->GetPoint(k);
    const QelMathPoint point(p[index[0]], p[index[1]], p[index[2]]);
    const std::unique_ptr<QelDistanceMinPtCrv> distance(
        QelCreateDistanceMin(factory, point, result, QelSkillAdvanced));
    distance->Run();
    const double allowed = resolution + 1e-11 * QelMathVector(point).Norm();
    Tell("interpolation", distance->GetDistance(), allowed);
    if (!(distance->GetDistance() <= allowed))
      Finding(recorder, "an interpolation that answered off one of its points",
              distance->GetDistance(), allowed);
  }
}

/// The angle between two vectors, 0 when either vanishes.
double Angle(const QelMathVector& a, const QelMathVector& b) {
  const double norms = a.Norm() * b.Norm();
  if (!(norms > 0)) return 0;
  return std::acos(std::clamp(a.Dot(b) / norms, -1.0, 1.0));
}

/// The curve smoothing that answers 0 after a search to its tolerance stays within the given
/// tolerance of its input; any other answer (nothing smoothed, the fitted curve, a fixed factor)
/// within that or the deviation it reports. All keep the input's
/// end points, and its end tangents where an end continuity of 1 or more was asked, within the
/// resolution and the angle resolution. Curves of directions (angular mode) and results in the
/// plane of a surface are not judged.
void JudgeSmoothing(QelSmoothCurveCx2& smoothing, int value) {
  if (value != 0 && value != 10) return;
  const QelCurve* input = smoothing.GetInput();
  const QelGeoFactory* factory = smoothing.GetFactory();
  if (input == nullptr || factory == nullptr || smoothing.GetOutputDimension() != 3 ||
      smoothing.IsAngular())
    return;
  const double given = smoothing.GetGivenTolerance();
  if (!Finite(given) || given <= 0) return;
  const QelCurve* result = smoothing.GetResult();
  if (result == nullptr) return;
  // The fitting that starts the smoothing cuts the limits to the input's maximum limits.
  const QelCrvLimits& asked = smoothing.GetInputLimits();
  const QelCrvLimits domain = input->GetMaxLimits();
  const QelCrvLimits range(std::max(asked.GetLowValue(), domain.GetLowValue()),
                           std::min(asked.GetHighValue(), domain.GetHighValue()));
  if (!(range.GetLowValue() < range.GetHighValue())) return;
  const double resolution = factory->GetResolution();
  // The fitted curve, or a fixed factor's, may miss the tolerance by what it reports.
  const bool searched = value == 0 && smoothing.HeldTheTolerance();
  const double claimed = searched ? given : std::max(given, smoothing.GetMaxDeviation());
  const double acceptable = claimed * (1 + 1e-3) + 1e-3 * resolution;
  double largestNorm = 0;
  const double gap = Gap(factory, smoothing, *result, *input, range, acceptable, largestNorm);
  const double allowed = acceptable + 64 * std::numeric_limits<double>::epsilon() * largestNorm;
  Tell("smoothing", gap, allowed);
  if (!(gap <= allowed))
    Finding(smoothing, "a curve smoothing that answered farther from its input than it claims", gap,
            allowed);
  const QelCrvLimits out = result->GetLimits();
  const int continuity[2] = {smoothing.GetStartContinuity(), smoothing.GetEndContinuity()};
  for (int end = 0; end < 2; ++end) {
    QelMathPoint a, b;
    QelMathVector da, db;
    input->Eval(QelCrvParam(double(end), range), QelCrvEvalCommand::EvalUpToFirstDerivative, &a,
                &da);
    result->Eval(QelCrvParam(double(end), out), QelCrvEvalCommand::EvalUpToFirstDerivative, &b,
                 &db);
    const double endAllowed = resolution + 1e-11 * QelMathVector(a).Norm();
    if (!(a.DistanceTo(b) <= endAllowed))
      Finding(smoothing, "a curve smoothing that answered with an end off the input's",
              a.DistanceTo(b), endAllowed);
    Tell("smoothing end", a.DistanceTo(b), endAllowed);
    const double angle = Angle(da, db), angleAllowed = factory->GetResolution(1);
    if (continuity[end] >= 1) Tell("smoothing end tangent", angle, angleAllowed);
    if (continuity[end] >= 1 && !(angle <= angleAllowed))
      Finding(smoothing, "a curve smoothing that answered with an end tangent off the input's",
              angle, angleAllowed);
  }
}

}  // namespace

void JudgeCurveSuccess(QelVyrOperator& op, int value) {
  if (auto* fitting = dynamic_cast<QelCrvFittingToNurbsCrvCx2*>(&op)) return JudgeFitting(*fitting);
  if (auto* recorder = dynamic_cast<QelInterpolPtToNurbsCrvRecorder*>(&op)) {
    if (QelInterpolPtToNurbsCrvCx2* interpolation = recorder->GetInterpolation())
      JudgeInterpolation(*recorder, *interpolation);
    return;
  }
  if (auto* smoothing = dynamic_cast<QelSmoothCurveCx2*>(&op))
    return JudgeSmoothing(*smoothing, value);
}

}  // namespace galvorn
