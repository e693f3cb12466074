/*
 * Evaluates a curve at a parameter where it, or the surface under it, may break, taking the
 * derivatives from the side the caller asks for. EvalCurveOnSide picks one of three routes: the
 * neighbouring arc at a knot, the neighbouring surface patch, or an ordinary evaluation. Both side
 * routes consult a continuity analysis and fall back to the ordinary evaluation when it finds no
 * break that matters. The patch route ends in EvalOnSupportSide, which rebuilds the derivatives
 * from surface partials by the chain rule. DumpEvalAtLimits goes through the same entry to print
 * both ends of a curve.
 */
#include <algorithm>
#include <cmath>
#include <memory>

#include "galvorn/curve/composite/curve_utilities.h"
#include "galvorn/platform/analysis/continuity_analysis.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/vector_2d.h"
#include "galvorn/platform/spline/kernels.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"

// Evaluation on one side of a break of a curve or of its support.

namespace galvorn::QelCurvesImprovementUtilities {

namespace {

/// Within this distance of the start of its arc, a parameter counts as lying on that knot: a
/// hundred parametric epsilons, relative to the size of the parameter.
double ArcEndCloseness(double t, double parametricEpsilon) {
  // With an epsilon of 1e-6, t = 50 gives 100 * 1e-6 * 50 = 5e-3, while |t| below 1 gives 1e-4,
  // because the size is not taken as less than 1.
  return 100 * parametricEpsilon * std::max(1.0, std::abs(t));
}

/// Pcurves whose support needs no side: lines and circles on planes, cylinders and cones.
bool IsElementaryOnElementary(const QelPCurve& pcurve) {
  const QelSurface* support = pcurve.GetSupport();
  const bool elementaryCurve = pcurve.IsATypeOf(QelPLineType) || pcurve.IsATypeOf(QelPCircleType);
  return elementaryCurve && support &&
         (support->IsATypeOf(QelPlaneType) || support->IsATypeOf(QelCylinderType) ||
          support->IsATypeOf(QelConeType));
}

/// The curve examined for breaks: the first component of an aggregate, else the curve itself.
const QelCurve* ExaminedCurve(const QelCurve* curve) {
  if (const auto* edge = dynamic_cast<const QelEdgeCurve*>(curve)) {
    // An aggregate with no component falls through and is examined itself.
    if (const QelCurve* first = edge->GetNextCurve(nullptr)) return first;
  }
  return curve;
}

// The command is read as a bit mask: 1 asks for the point, and 2, 4 and 8 for the first, second
// and third derivatives. The highest derivative bit decides, so 5 (point and second derivative)
// gives order 2, and 1 gives order 0.
int HighestOrder(QelCrvEvalCommand command) {
  const int mask = static_cast<int>(command);
  return mask & 8 ? 3 : mask & 4 ? 2 : mask & 2 ? 1 : 0;
}

void Plain(const QelCurve& curve, const QelCrvParam& param, QelCrvEvalCommand command,
           QelCrvEvalLocal& result) {
  curve.Eval(param, command, result);
}

/// The side evaluation of a curve with arcs: at a knot where it breaks, the arc on that side.
void EvalOnArcSide(const QelCurve& curve, const QelSoftwareConfiguration* configuration,
                   const QelCrvParam& param, QelCrvEvalCommand command, QelCrvEvalLocal& result,
                   int side, double parametricEpsilon) {
  const QelCrvParam t = curve.CreateParam(param.GetParam());
  const int arc = t.GetArc();
  const QelCrvLimits own = curve.GetLimits();
  const int lowArc = own.GetLow().GetArc();
  const int highArc = own.GetHigh().GetArc();
  // On the first or last arc there is no neighbour on the asked side, and arc - 1 or arc + 1 below
  // would leave the curve. With arcs 1 to 4, side -1 on arc 1 and side 1 on arc 4 both evaluate
  // plainly.
  if ((side < 0 && !(arc > lowArc)) || (side > 0 && !(arc < highArc))) {
    return Plain(curve, param, command, result);
  }
  // The analysis finds breaks strictly inside its interval, so the interval takes in the knot of
  // that side with the arcs on both sides of it.
  const QelCrvLimits neighbour = curve.GetArcLimits(side < 0 ? arc - 1 : arc + 1);
  const QelCrvLimits ownArc = curve.GetArcLimits(arc);
  const QelCrvLimits interval =
      side < 0
          ? QelCrvLimits(neighbour.GetLowValue(), ownArc.GetHighValue(), curve.GetParamReference())
          : QelCrvLimits(ownArc.GetLowValue(), neighbour.GetHighValue(), curve.GetParamReference());
  const std::unique_ptr<QelCrvContAnalysis> analysis(
      QelCreateCrvContAnalysis(configuration, &curve, interval));
  analysis->SetOrder(2);
  analysis->Run();
  if (analysis->GetNumberOfDiscontinuities() == 0) return Plain(curve, param, command, result);

  const double closeness = ArcEndCloseness(t.GetParam(), parametricEpsilon);
  // The neighbour's end parameter replaces t so that the derivatives come from the neighbour's
  // arc. With arcs [0, 1] and [1, 2], t = 1 on the second arc and side -1, the evaluation runs at
  // the high end of [0, 1].
  if (side < 0 && t.GetParam() - ownArc.GetLowValue() <= closeness) {
    return Plain(curve, neighbour.GetHigh(), command, result);
  }
  if (side > 0 && ownArc.GetHighValue() - t.GetParam() <= closeness) {
    return Plain(curve, neighbour.GetLow(), command, result);
  }
  Plain(curve, param, command, result);
}

/// The side evaluation of a pcurve whose support breaks near the parameter.
void EvalOnSurfaceSide(const QelCurve& curve, const QelPCurve& pcurve,
                       const QelSoftwareConfiguration* configuration, const QelCrvParam& param,
                       QelCrvEvalCommand command, QelCrvEvalLocal& result, int side, double delta,
                       double epsilon, double base) {
  const QelSurface* support = pcurve.GetSupport();
  const QelSurParam uv0 = pcurve.EvalSurParam(param);
  const QelCrvLimits limits = pcurve.GetLimits();
  // The probe is clamped to the pcurve. At the last parameter with side 1 it does not move, both
  // places fall on the same patch, and the evaluation below is the ordinary one.
  const double moved =
      std::clamp(param.GetParam() + side * delta, limits.GetLowValue(), limits.GetHighValue());
  const QelSurParam uv1 = pcurve.EvalSurParam(pcurve.CreateParam(moved));
  const int u0 = uv0.GetArcU(), v0 = uv0.GetArcV();
  const int u1 = uv1.GetArcU(), v1 = uv1.GetArcV();
  if (u0 == u1 && v0 == v1) return Plain(curve, param, command, result);

  // uv0 on the border of the patch of uv1, on the side of uv1.
  const QelSurLimits patch = support->GetPatchLimits(u1, v1);
  QelSurParam snapped = uv0;
  int hintU = QelSurParam::kRightArc, hintV = QelSurParam::kRightArc;
  // Only a coordinate whose arc changed is snapped; the other keeps its value and the right-arc
  // hint. Going from u arc 3 to u arc 2, u becomes the high border of patch 2. That value belongs
  // to both arcs, so the left hint is what selects arc 2.
  if (u1 < u0) {
    snapped.SetU(patch.GetHigh().GetU());
    hintU = QelSurParam::kLeftArc;
  } else if (u1 > u0) {
    snapped.SetU(patch.GetLow().GetU());
  }
  if (v1 < v0) {
    snapped.SetV(patch.GetHigh().GetV());
    hintV = QelSurParam::kLeftArc;
  } else if (v1 > v0) {
    snapped.SetV(patch.GetLow().GetV());
  }
  snapped.SetArcHints(hintU, hintV);

  const std::unique_ptr<QelSurContAnalysis> analysis(
      QelCreateSurContAnalysis(support, support->GetLimits()));
  analysis->SetOrder(2);
  analysis->Run();
  // A patch border may be a knot across which the surface is smooth, so changing patch is not
  // enough: a break found by the analysis must also lie near uv0. Direction 1 holds v values and
  // direction 2 u values, hence the crossed comparisons. One close line in either direction is
  // enough.
  const double du = std::max(base, std::abs(uv0.GetU() * epsilon));
  const double dv = std::max(base, std::abs(uv0.GetV() * epsilon));
  bool near = false;
  for (int i = 0; i < analysis->GetNumberOfDiscontinuities(1) && !near; ++i) {
    near = std::abs(analysis->GetDiscontinuity(1, i) - uv0.GetV()) <= dv;
  }
  for (int i = 0; i < analysis->GetNumberOfDiscontinuities(2) && !near; ++i) {
    near = std::abs(analysis->GetDiscontinuity(2, i) - uv0.GetU()) <= du;
  }
  if (!near) return Plain(curve, param, command, result);
  EvalOnSupportSide(configuration, &pcurve, support, param, snapped, command, result);
}

}  // namespace

// Answers 0 when the curve was evaluated, and 1 for a null curve or, with a nonzero side, a curve
// without a factory. Only the sign of side counts: negative is the side of lower parameters,
// positive that of higher ones, and 0 skips the search for breaks.
int EvalCurveOnSide(const QelSoftwareConfiguration* configuration, const QelCurve* curve,
                    const QelCrvParam& param, QelCrvEvalCommand command, QelCrvEvalLocal& result,
                    int side) {
  if (!curve) return 1;
  if (side == 0) {
    curve->Eval(param, command, result);
    return 0;
  }
  const QelGeoFactory* factory = curve->GetFactory();
  if (!factory) return 1;
  const QelTolerance& tolerance = *factory->GetTolerance();
  const double parametric = tolerance.GetZeroLength();
  const double epsilon = GetVyrLevel(configuration) >= QelVyrVersionLevel_Sweep_XScaleStep15
                             ? tolerance.GetZeroRatio()
                             : parametric;
  const double base = 70 * parametric;
  // This is the probe distance along the curve. With both tolerances at 1e-6, base is 7e-5 and the
  // relative part takes over once |param| passes 70: at 200, delta is 2e-4.
  const double delta = std::max(base, std::abs(param.GetParam() * epsilon));
  side = side < 0 ? -1 : 1;

  const QelCurve* examined = ExaminedCurve(curve);
  const auto* pcurve = dynamic_cast<const QelPCurve*>(examined);
  // The order of these tests matters: a C1 modeler sends even pcurves to the arc route, and
  // otherwise a pcurve skips it even when it has a knot vector. The tests look at the examined
  // component, but the arc route receives the curve itself.
  if (factory->IsC1Modeler() || (examined->GetKnotVector() && !pcurve)) {
    EvalOnArcSide(*curve, configuration, param, command, result, side, parametric);
  } else if (pcurve && pcurve->GetSupport() && !IsElementaryOnElementary(*pcurve)) {
    EvalOnSurfaceSide(*curve, *pcurve, configuration, param, command, result, side, delta, epsilon,
                      base);
  } else {
    curve->Eval(param, command, result);
  }
  return 0;
}

// Derivatives of S(u(t), v(t)): those of u and v are taken at param, the partials of S at
// onSupport, whose arc hints choose the patch. Answers 1 on a null pcurve or support, without
// touching result.
int EvalOnSupportSide(const QelSoftwareConfiguration* /*configuration*/, const QelPCurve* pcurve,
                      const QelSurface* support, const QelCrvParam& param,
                      const QelSurParam& onSupport, QelCrvEvalCommand command,
                      QelCrvEvalLocal& result) {
  if (!pcurve || !support) return 1;
  const int order = HighestOrder(command);
  const int mask = static_cast<int>(command);
  QelUVDerivatives uv;
  pcurve->EvalUVDerivatives(param, order, uv);
  result.SetCommand(command);
  const QelSurParam own = pcurve->EvalSurParam(param);
  // The point is taken at the pcurve's own place, not at onSupport, so snapping to a border does
  // not shift it.
  if (mask & 1) result.SetPoint(support->EvalPoint(own));
  if (order == 0) return 0;

  const double u1 = uv[1].GetX(), v1 = uv[1].GetY();
  const double u2 = uv[2].GetX(), v2 = uv[2].GetY();
  const double u3 = uv[3].GetX(), v3 = uv[3].GetY();
  if (support->IsATypeOf(QelPlaneType)) {
    QelMathVector partials[QelPartialCount(1)];
    // The first partials of a plane are the same everywhere and the higher ones are zero. So (0,
    // 0) serves as well as any place, onSupport is not needed, and only the linear terms remain.
    support->EvalPartials(QelSurParam(0, 0, own.GetReference()), 1, partials);
    const QelMathVector& su = partials[QelPartialIndex(1, 0)];
    const QelMathVector& sv = partials[QelPartialIndex(0, 1)];
    if (mask & 2) result.SetFirstDeriv(su * u1 + sv * v1);
    if (mask & 4) result.SetSecondDeriv(su * u2 + sv * v2);
    if (mask & 8) result.SetThirdDeriv(su * u3 + sv * v3);
    return 0;
  }
  QelMathVector s[QelPartialCount(3)];
  support->EvalPartials(onSupport, order, s);
  auto at = [&](int i, int j) -> const QelMathVector& { return s[QelPartialIndex(i, j)]; };
  if (mask & 2) result.SetFirstDeriv(at(1, 0) * u1 + at(0, 1) * v1);
  if (mask & 4) {
    // For u = t, v = t * t at t = 1, u1 = 1, v1 = 2, u2 = 0 and v2 = 2, which gives 2 Sv + Suu + 4
    // Suv + 4 Svv.
    result.SetSecondDeriv(at(1, 0) * u2 + at(0, 1) * v2 + at(2, 0) * (u1 * u1) +
                          at(1, 1) * (2 * u1 * v1) + at(0, 2) * (v1 * v1));
  }
  if (mask & 8) {
    result.SetThirdDeriv(at(1, 0) * u3 + at(0, 1) * v3 + at(2, 0) * (3 * u1 * u2) +
                         at(1, 1) * (3 * (u2 * v1 + u1 * v2)) + at(0, 2) * (3 * v1 * v2) +
                         at(3, 0) * (u1 * u1 * u1) + at(2, 1) * (3 * u1 * u1 * v1) +
                         at(1, 2) * (3 * u1 * v1 * v1) + at(0, 3) * (v1 * v1 * v1));
  }
  return 0;
}

void DumpEvalAtLimits(const QelCurve* curve, const QelCrvLimits& limits) {
  if (!curve) return;
  QelVyrOutput& out = QelVyrOutput::GetOut();
  if (!out.IsActive()) return;
  out << "<----- Eval aux Limits  ---->" << curve->GetPersistentTag() << "\n";
  const char* titles[2] = {"-- Debut --", "-- Fin --"};
  const QelCrvParam ends[2] = {limits.GetLow(), limits.GetHigh()};
  for (int e = 0; e < 2; ++e) {
    QelCrvEvalLocal local;
    // Each end is evaluated from inside the limits: side 1 at the low end, side -1 at the high
    // end.
    EvalCurveOnSide(nullptr, curve, ends[e], QelCrvEvalCommand::EvalUpToSecondDerivative, local,
                    e == 0 ? 1 : -1);
    out << titles[e] << "\n"
        << "Pt : " << local.GetPoint() << "\nFirstDeriv : " << local.GetFirstDeriv()
        << "\nSecondDeriv : " << local.GetSecondDeriv() << "\n";
  }
  const auto* pcurve = dynamic_cast<const QelPCurve*>(curve);
  // The 2D part needs the curve itself to be a pcurve; an aggregate that merely contains one stops
  // here.
  if (!pcurve) return;
  out << "~~~~~~~~~~~~~~~~~~~~~ En 2D~~~~~~~~~~~~~~~~~~~~\n";
  const char* titles2D[2] = {"-- Debut2D --", "-- Fin2D --"};
  for (int e = 0; e < 2; ++e) {
    QelUVDerivatives uv;
    pcurve->EvalUVDerivatives(ends[e], 2, uv);
    out << titles2D[e] << "\nPt2D : " << uv[0].GetX() << "," << uv[0].GetY()
        << "\nFirstDeriv2D : " << uv[1].GetX() << "," << uv[1].GetY()
        << "\nSecondDeriv2D : " << uv[2].GetX() << "," << uv[2].GetY() << "\n";
  }
}

}  // namespace galvorn::QelCurvesImprovementUtilities
