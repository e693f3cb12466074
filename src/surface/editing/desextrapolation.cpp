#include <algorithm>
#include <cmath>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "surface/editing/surface_conversion_cx2.h"

namespace galvorn {
namespace {

// One direction of the surface, as the de-extrapolation sees it.
struct DirectionCut {
  int lowArcs = 0;  // extrapolated arcs at each end
  int highArcs = 0;
  int formerDegree = 0;
  double low = 0;  // the new range
  double high = 0;
};

struct DesextrapolationData {
  bool newer = false;  // the generation that measures in space
  double parameterTolerance = 0;
  double sampleTolerance = 0;
  DirectionCut cut[2];  // u, v
};

// Whether the strip between two iso lines of one direction is degenerate: 15 pairs of points
// facing each other coincide.
bool IsDegenerateStrip(const QelSurface& surface, int direction, double first, double second,
                       const QelSurLimits& limits, double tolerance) {
  const double low = direction == 0 ? limits.GetVLow() : limits.GetULow();
  const double high = direction == 0 ? limits.GetVHigh() : limits.GetUHigh();
  for (int i = 0; i <= 14; ++i) {
    const double t = low + (high - low) * i / 14;
    const QelSurParam a = direction == 0 ? QelSurParam(first, t) : QelSurParam(t, first);
    const QelSurParam b = direction == 0 ? QelSurParam(second, t) : QelSurParam(t, second);
    if ((surface.EvalPoint(a) - surface.EvalPoint(b)).Norm() > tolerance) return false;
  }
  return true;
}

// Moves one end of one direction inwards over the extrapolated arcs that the request does not
// need. `sign` is -1 for the low end. Answers whether the end moved.
bool CutEnd(const QelSurface& surface, const QelKnotVector& knots, int direction, int sign,
            double request, const QelSurLimits& limits, const DesextrapolationData& data,
            DirectionCut& cut) {
  int& arcs = sign < 0 ? cut.lowArcs : cut.highArcs;
  if (arcs == 0) return false;
  const int count = knots.GetNumberOfKnots();
  const double* values = knots.GetKnots();
  // Rank of the knot that is the end of the part without extrapolation, and outward steps.
  auto knotAt = [&](int fromOuter) {
    return sign < 0 ? values[fromOuter] : values[count - 1 - fromOuter];
  };
  const double inner = knotAt(arcs);
  const double e = data.parameterTolerance;
  const bool beyond = sign < 0 ? request < inner - e : request > inner + e;
  int kept = 0;
  if (beyond) {
    // The last knot, from the outer end inwards, that the request still reaches.
    int rank = 0;
    for (int k = 0; k <= arcs; ++k) {
      const double knot = knotAt(k);
      if (sign < 0 ? knot <= request + e : knot >= request - e) rank = k;
    }
    const bool partial = sign < 0 ? request > knotAt(rank) + e : request < knotAt(rank) - e;
    if (data.newer && partial && rank < arcs &&
        IsDegenerateStrip(surface, direction, request, knotAt(rank + 1), limits,
                          data.sampleTolerance)) {
      ++rank;
    }
    kept = arcs - rank;
  }
  if (kept == arcs) return false;
  (sign < 0 ? cut.low : cut.high) = knotAt(arcs - kept);
  arcs = kept;
  return true;
}

// Lowers the degree of a direction back to the recorded one when a lowered and raised-back copy
// keeps every pole within 1 % of the resolution; otherwise the current degree is recorded.
void LowerDegree(QelMathNurbsBipar& bipar, int direction, DirectionCut& cut, double resolution) {
  const QelKnotVector* knots = direction == 0 ? bipar.GetKnotVectorU() : bipar.GetKnotVectorV();
  const int degree = knots->GetDegree();
  if (cut.formerDegree <= 0 || cut.formerDegree >= degree) {
    cut.formerDegree = degree;
    return;
  }
  QelMathNurbsBipar lowered(bipar);
  direction == 0 ? lowered.SetDegreeU(cut.formerDegree) : lowered.SetDegreeV(cut.formerDegree);
  QelMathNurbsBipar raised(lowered);
  direction == 0 ? raised.SetDegreeU(degree) : raised.SetDegreeV(degree);
  const int poles = bipar.GetNumberOfCPsU() * bipar.GetNumberOfCPsV();
  bool close = raised.GetNumberOfCPsU() * raised.GetNumberOfCPsV() == poles;
  for (int k = 0; close && k < poles; ++k) {
    close =
        (raised.GetControlPoints()[k] - bipar.GetControlPoints()[k]).Norm() <= 0.01 * resolution;
  }
  if (close) {
    bipar = lowered;
  } else {
    cut.formerDegree = degree;
  }
}

}  // namespace

// Takes off the extrapolated arcs of a NURBS result that the requested limits do not need.
void QelConvertSurToNurbsSurCx2::Desextrapolate() {
  const QelNurbsSurface& surface = *_Result;
  const QelKnotVector* knots[2] = {surface.GetKnotVectorU(), surface.GetKnotVectorV()};
  DesextrapolationData data;
  for (int d = 0; d < 2; ++d) {
    knots[d]->GetExtrapolationMarks(data.cut[d].lowArcs, data.cut[d].highArcs,
                                    data.cut[d].formerDegree);
  }
  if (data.cut[0].lowArcs + data.cut[0].highArcs + data.cut[1].lowArcs + data.cut[1].highArcs ==
      0) {
    return;
  }
  data.newer = _Configuration.GetSoftwareConfiguration() &&
               _Configuration.GetLevel() >= QelVyrVersionLevel_Desextrapolation_3DTol;
  data.parameterTolerance = data.newer ? Tolerance().GetNoiseLength() : QelHardTol(5e-08);
  data.sampleTolerance = data.newer ? QelHardTol(0.001) : QelHardTol(5e-08);

  const QelSurLimits inside = surface.GetLimitsWithoutExtrapolation();
  const double e = data.parameterTolerance;
  const bool contains =
      inside.GetULow() <= _Limits.GetULow() + e && inside.GetUHigh() >= _Limits.GetUHigh() - e &&
      inside.GetVLow() <= _Limits.GetVLow() + e && inside.GetVHigh() >= _Limits.GetVHigh() - e;
  data.cut[0].low = knots[0]->GetFirstKnot();
  data.cut[0].high = knots[0]->GetLastKnot();
  data.cut[1].low = knots[1]->GetFirstKnot();
  data.cut[1].high = knots[1]->GetLastKnot();
  bool full = contains;
  if (contains) {
    data.cut[0] = {0, 0, data.cut[0].formerDegree, inside.GetULow(), inside.GetUHigh()};
    data.cut[1] = {0, 0, data.cut[1].formerDegree, inside.GetVLow(), inside.GetVHigh()};
  } else {
    if (!_PartialDesextrapolation) return;
    bool changed = false;
    const double requests[2][2] = {{_Limits.GetULow(), _Limits.GetUHigh()},
                                   {_Limits.GetVLow(), _Limits.GetVHigh()}};
    for (int d = 0; d < 2; ++d) {
      changed |= CutEnd(surface, *knots[d], d, -1, requests[d][0], _Limits, data, data.cut[d]);
      changed |= CutEnd(surface, *knots[d], d, 1, requests[d][1], _Limits, data, data.cut[d]);
    }
    if (!changed) return;
    full = data.newer && data.cut[0].lowArcs + data.cut[0].highArcs + data.cut[1].lowArcs +
                                 data.cut[1].highArcs ==
                             0;
  }

  QelFrFNurbsBipar bipar(
      QelMathNurbsBipar(ServiceConfiguration(), &surface, nullptr, &Tolerance()));
  const double u[] = {data.cut[0].low, data.cut[0].high};
  const double v[] = {data.cut[1].low, data.cut[1].high};
  bipar.ActiveSplit(u, v);
  if (full) {
    LowerDegree(bipar, 0, data.cut[0], Tolerance().GetResolution());
    LowerDegree(bipar, 1, data.cut[1], Tolerance().GetResolution());
  }
  bipar.GetKnotVectorU()->SetExtrapolationMarks(data.cut[0].lowArcs, data.cut[0].highArcs,
                                                data.cut[0].formerDegree);
  bipar.GetKnotVectorV()->SetExtrapolationMarks(data.cut[1].lowArcs, data.cut[1].highArcs,
                                                data.cut[1].formerDegree);
  QelSurLimits limits(u[0], v[0], u[1], v[1]);
  limits.SetToIntersection(surface.GetLimits());
  QelNurbsSurface* result = bipar.ConvertToNurbsSurface(_Factory);
  result->SetLimits(limits);
  ReplaceResult(result, true);
}

}  // namespace galvorn
