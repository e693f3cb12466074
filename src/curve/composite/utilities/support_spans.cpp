/*
 * Relates p-curves to the patches of their support surface. FindSupportDiscontinuitiesOnPCurve
 * turns each break line of the surface into a root search along the p-curve and collects the
 * crossing parameters in ascending order. CheckAndModifyLimitsToHaveSameSupportSpans compares the
 * ends of a replacement p-curve with those of a reference and, where the patches differ, has
 * MoveEndOntoSpan shift the limit inwards by small steps. Patches are compared by their arc
 * numbers in u and v, not by distance.
 */
#include <algorithm>
#include <cmath>
#include <memory>

#include "galvorn/curve/composite/hybrid_curves.h"
#include "galvorn/platform/analysis/continuity_analysis.h"
#include "galvorn/platform/analysis/local_analysis.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/math/vector_2d.h"
#include "galvorn/platform/numerics/function/function_x.h"
#include "galvorn/platform/numerics/solver/roots.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"

// Where the support of a p-curve breaks, and the ends of a p-curve kept on the patches of another.

namespace galvorn::QelCurvesImprovementUtilities {

namespace {

/// u(t) - c or v(t) - c along a p-curve, for the root search.
class PCurveCoordinate final : public QelMathFunctionX {
 public:
  // Coordinate 0 follows u and any other value v. The p-curve is held by reference and must
  // outlive this object.
  PCurveCoordinate(const QelPCurve& pcurve, int coordinate, double value)
      : _PCurve(pcurve), _Coordinate(coordinate), _Value(value) {}

  using QelMathFunctionX::Eval;
  double Eval(const double& t) const override { return Order(t, 0) - _Value; }
  double EvalFirstDeriv(const double& t) const override { return Order(t, 1); }
  double EvalSecondDeriv(const double& t) const override { return Order(t, 2); }

 private:
  double Order(double t, int order) const {
    QelUVDerivatives uv;
    _PCurve.EvalUVDerivatives(_PCurve.CreateParam(t), order, uv);
    return _Coordinate == 0 ? uv[order].GetX() : uv[order].GetY();
  }

  const QelPCurve& _PCurve;
  int _Coordinate;
  double _Value;
};

}  // namespace

// Answers 0 with the crossings in params, the code of the analysis if that fails, or 1 if a root
// search fails, in which case params may hold the roots found so far. Missing input gives 0 and an
// empty list.
int FindSupportDiscontinuitiesOnPCurve(const QelSoftwareConfiguration* configuration,
                                       const QelGeoFactory* factory, const QelPCurve* pcurve,
                                       const QelCrvLimits& limits, QelRawColldouble& params) {
  params.RemoveAll();
  if (!factory || !pcurve || !pcurve->GetSupport()) return 0;
  const std::unique_ptr<QelSurContAnalysis> analysis(
      QelCreateSurContAnalysis(pcurve->GetSupport(), QelExactUVBox(pcurve, limits)));
  analysis->SetOrder(2);
  if (const int code = analysis->Run()) return code;

  // Shrinking the range by the zero length at both ends keeps out crossings that lie on the limits
  // themselves.
  const double margin = factory->GetTolerance()->GetZeroLength();
  const QelMathInterval range(limits.GetLowValue() + margin, limits.GetHighValue() - margin);
  // Direction 1 gives the lines v = c, direction 2 the lines u = c.
  for (const int direction : {1, 2}) {
    for (int k = 0; k < analysis->GetNumberOfDiscontinuities(direction); ++k) {
      const PCurveCoordinate f(*pcurve, direction == 1 ? 1 : 0,
                               analysis->GetDiscontinuity(direction, k));
      QelMathSetOfPointsND roots(1);
      if (SolveFunctionX(f, range, roots, nullptr, configuration) != 0) return 1;
      for (int r = 0; r < roots.GetNumberOfPoints(); ++r) {
        const double root = roots.GetPoint(r)[0];
        // Positions count from 1, and the scan passes equal values, so duplicates are kept. With
        // [2, 5] and root 5, the position becomes 3 and the list [2, 5, 5]; a p-curve through the
        // corner of two break lines can give such a pair.
        int position = 1;
        while (position <= params.Size() && !(params[position] > root)) ++position;
        params.InsertAt(position, root);
      }
    }
  }
  return 0;
}

namespace {

bool SameSpan(const QelSurParam& a, const QelSurParam& b) {
  return a.GetArcU() == b.GetArcU() && a.GetArcV() == b.GetArcV();
}

/// Moves one end of the replacement inwards, in a few small steps, until it is on the patch of the
/// reference end. Answers the number of tries, or 0 on success.
int MoveEndOntoSpan(const QelPCurve& replacement, QelCrvLimits& limits, int end,
                    const QelSurParam& target, const QelTolerance& tolerance, bool scaled) {
  constexpr int kTries = 10;
  const double nullNorm = tolerance.GetZeroRatio();
  const double eta = tolerance.GetZeroRatio();
  const double lambda = tolerance.GetNoiseLength();
  double t = end == 0 ? limits.GetLowValue() : limits.GetHighValue();
  const double inward = end == 0 ? 1 : -1;

  auto evaluate = [&](double at, QelSurParam& uv, double& speed) {
    QelUVDerivatives values;
    replacement.EvalUVDerivatives(replacement.CreateParam(at), 1, values);
    // The place is built with the target's reference, so the arc numbers that SameSpan compares
    // are counted in the same way. The clamp keeps the speed above zero for the divisions below.
    uv = QelSurParam(values[0].GetX(), values[0].GetY(), target.GetReference());
    speed = std::clamp(values[1].Norm(), nullNorm, 1e6);
  };
  QelSurParam uv;
  double speed = 0;
  evaluate(t, uv, speed);
  const double d0 = uv.DistanceTo(target);
  // Distance over speed estimates the parameter step that closes the gap. It is raised to floor
  // and then cut to cap, so cap wins if the two conflict. With d0 = 1e-4 and speed 2, the step is
  // 5e-5 when that lies between them.
  const double floor = std::max(2 * eta * (scaled ? tolerance.GetScale() : 1.0), std::abs(t * eta));
  const double cap = std::max(lambda, std::abs(t * (scaled ? eta : lambda)));
  const double firstStep = std::min(std::max(floor, d0 / speed), cap);
  double step = firstStep;
  const double abandon = 1.5 * d0 * (scaled ? 1.0 : tolerance.GetScale());
  for (int attempt = 1; attempt <= kTries; ++attempt) {
    t += inward * step;
    evaluate(t, uv, speed);
    if (SameSpan(uv, target)) {
      const QelCrvParam moved = replacement.CreateParam(t);
      if (end == 0) {
        limits.SetLow(moved);
      } else {
        limits.SetHigh(moved);
      }
      return 0;
    }
    const double d = uv.DistanceTo(target);
    // The end is drifting away from the target, so the search stops. The code 15 differs from the
    // 10 answered when the tries run out; in both cases limits is left as it was.
    if (d > abandon) return 15;
    // Once the remaining distance is worth no more than floor, the first step is repeated.
    // Otherwise the steps would shrink towards the border without crossing it, and the arc number
    // would not change.
    step = d / speed > floor ? std::min(std::max(d / speed, d0 / speed), cap) : firstStep;
  }
  return kTries;
}

}  // namespace

// Changes limits only, and answers 0 even when an end could not be moved; that failure shows only
// in the output. Nothing is done below the given level, when either curve is not a p-curve, or
// when the reference lies on a plane.
int CheckAndModifyLimitsToHaveSameSupportSpans(const QelSoftwareConfiguration* configuration,
                                               const QelGeoFactory* factory,
                                               const QelCurve* reference,
                                               const QelCrvLimits& referenceLimits,
                                               const QelCurve* replacement, QelCrvLimits& limits,
                                               int orientation, int ends) {
  const short level = GetVyrLevel(configuration, "QelCurvesImprovementUtilities");
  const auto* referenceP = dynamic_cast<const QelPCurve*>(reference);
  const auto* replacementP = dynamic_cast<const QelPCurve*>(replacement);
  if (level < QelVyrVersionLevel_CleanCurve_XScaleStability01 || !factory || !referenceP ||
      !replacementP || !referenceP->GetSupport() ||
      referenceP->GetSupport()->IsATypeOf(QelPlaneType)) {
    return 0;
  }
  const bool scaled = level >= QelVyrVersionLevel_Sweep_XScaleStep15;
  // The entry -1 marks an unused slot. ends = 1 gives {1, -1}, the high end alone; ends = -1 gives
  // {0, -1}, the low end alone; other values give {0, 1}, both ends.
  const int processed[2] = {ends == 1 ? 1 : 0, ends == -1 || ends == 1 ? -1 : 1};
  bool firstInSpan = false;
  for (int k = 0; k < 2; ++k) {
    const int e = processed[k];
    if (e < 0) break;
    const QelSurParam target =
        referenceP->EvalSurParam(e == 0 ? referenceLimits.GetLow() : referenceLimits.GetHigh());
    // With a negative orientation the curves run in opposite directions, so the low end of the
    // reference (e = 0) is matched with the high end of the replacement (end = 1).
    const int end = orientation >= 0 ? e : 1 - e;
    const QelSurParam present =
        replacementP->EvalSurParam(end == 0 ? limits.GetLow() : limits.GetHigh());
    if (SameSpan(present, target)) {
      if (k == 0) firstInSpan = true;
      continue;
    }
    if (k == 1 && firstInSpan) {
      QelVyrOutput::GetOut() << "(CheckAndModifyLimitsToHaveSameSupportSpans) LoopEnd treatment "
                             << " Missing and necessary\n";
      break;
    }
    const int tries =
        MoveEndOntoSpan(*replacementP, limits, end, target, *factory->GetTolerance(), scaled);
    if (tries) {
      QelVyrOutput::GetOut() << "(CheckAndModifyLimitsToHaveSameSupportSpans) Extremité " << e
                             << " Echec des Reparations " << tries << "\n";
    }
  }
  return 0;
}

}  // namespace galvorn::QelCurvesImprovementUtilities
