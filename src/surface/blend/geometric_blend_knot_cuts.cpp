// Where the geometric blend is cut when a support is only tangent-continuous across its curve.
//
// A curvature-continuous section takes the support's normal curvature across its curve. Where the
// curve crosses a knot of the support of multiplicity degree - 1, that curvature jumps, and with it
// the border's own: the sections kink at the blend parameter of the crossing, and a surface marched
// through it cannot follow. Cut there, each domain is smooth up to its ends, where the shape reads
// the support from the domain's own side and leaves the border square; the surfaces share the
// section at the cut, which meets both sides within half the jump of the curvature across.
#include <algorithm>
#include <cmath>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/shape_constraint.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/shape.h"
#include "galvorn/sweep/shape/blext_shapes.h"
#include "surface/blend/geometric_blend_cx2.h"
#include "surface/blend/geometric_blend_joint.h"

namespace galvorn {

namespace {

/// Samples of a piece between which a crossing of a knot is sought.
constexpr int kSamplesPerPiece = 64;
/// The share of a piece's range by which a side of a knot is told from the other.
constexpr double kSideStepShare = 1e-3;
/// The most halvings of a bracket of a crossing.
constexpr int kMostHalvings = 200;
/// A cut nearer than this share of the blend's range to an end or to another cut is not made:
/// the domain it would leave is too short to march.
constexpr double kShortestDomainShare = 1e-3;

/// One coordinate of (u, v) along piece `index` of a chain, by the parameter of its curve.
double Coordinate(const QelFrFCompositeCurve& chain, int index, double w, int direction) {
  QelSurParam param;
  chain.EvalSurParam(QelFrFCCvParam(index, QelCrvParam(w)), param);
  return direction == 0 ? param.GetU() : param.GetV();
}

/// The parameters of piece `index` where its coordinate `direction` crosses `knot`: a change of
/// side between samples, halved down to the chain's noise length, or `onTheKnot` until the halves
/// no longer part (the place the knot is evaluated at from either side: a crossing a noise length
/// off it lies on one side, where the support's curvature is that side's alone).
void AppendCrossings(const QelFrFCompositeCurve& chain, int index, int direction, double knot,
                     bool onTheKnot, std::vector<double>& crossings) {
  const QelCrvLimits limits = chain.GetCurveLimits(index);
  const double low = limits.GetLowValue();
  const double step = (limits.GetHighValue() - low) / kSamplesPerPiece;
  const double noise = chain.GetTolerance().GetNoiseLength();
  double a = low;
  double below = Coordinate(chain, index, a, direction) - knot;
  for (int k = 1; k <= kSamplesPerPiece; ++k) {
    const double b = k == kSamplesPerPiece ? limits.GetHighValue() : low + k * step;
    const double above = Coordinate(chain, index, b, direction) - knot;
    if (above == 0 && k < kSamplesPerPiece) {
      const double next = Coordinate(chain, index, b + step, direction) - knot;
      if (below * next < 0) crossings.push_back(b);
    } else if (below * above < 0) {
      double from = a, to = b, fromValue = below;
      for (int halving = 0; halving < kMostHalvings && to - from > (onTheKnot ? 0.0 : noise);
           ++halving) {
        const double middle = 0.5 * (from + to);
        if (onTheKnot && (middle == from || middle == to)) break;
        const double value = Coordinate(chain, index, middle, direction) - knot;
        if (value == 0)
          from = to = middle;
        else if ((value < 0) == (fromValue < 0))
          from = middle, fromValue = value;
        else
          to = middle;
      }
      crossings.push_back(0.5 * (from + to));
    }
    a = b;
    below = above;
  }
}

}  // namespace

std::vector<QelGeometricBlendSurfaceCx2::KnotCut> QelGeometricBlendSurfaceCx2::FindSupportKnotCuts(
    bool onTheKnots) const {
  std::vector<KnotCut> cuts;
  for (int side = 0; side < _NbCurves; ++side) {
    if (!_OnSupport[side]) continue;
    const int level =
        QelFrFShapeConstraint::FrFContinuityLevel(_Constraints[side]->GetContinuity());
    if (level < 2) continue;
    const QelFrFCompositeCurve& chain = *_Curves[side];
    for (int index = 0; index < chain.GetNumberOfCurves(); ++index) {
      const QelCrvLimits limits = chain.GetCurveLimits(index);
      QelSurface* support = nullptr;
      QelSurParam param;
      QelMathVector normal;
      chain.EvalSupport(QelFrFCCvParam(index, limits.GetLow()), support, param, normal);
      if (!support) continue;
      std::vector<double> crossings;
      // Only knots of tangent continuity: a crease turns the tangent plane too, so that the
      // shape's normals and departures would have to be read on one side as well, which they are
      // not.
      for (int direction = 0; direction < 2; ++direction) {
        const QelKnotVector* knots =
            direction == 0 ? support->GetKnotVectorU() : support->GetKnotVectorV();
        for (double knot : KnotsOfTangentContinuity(knots)) {
          AppendCrossings(chain, index, direction, knot, onTheKnots, crossings);
        }
      }
      for (double crossing : crossings) {
        double w = 0.0;
        if (_Coupling->GetCouplingParam(side, index, QelCrvParam(crossing), w)) {
          cuts.push_back({w, 1 << side});
        }
      }
    }
  }
  std::sort(cuts.begin(), cuts.end(), [](const KnotCut& a, const KnotCut& b) { return a.w < b.w; });
  const double* range = _Coupling->GetParamRange();
  const double shortest = kShortestDomainShare * (range[1] - range[0]);
  // A crossing too near the one before is taken there, with its side.
  std::vector<KnotCut> kept;
  for (const KnotCut& cut : cuts) {
    if (!(cut.w - range[0] > shortest && range[1] - cut.w > shortest)) continue;
    if (!kept.empty() && cut.w - kept.back().w <= shortest) {
      kept.back().sides |= cut.sides;
    } else {
      kept.push_back(cut);
    }
  }
  return kept;
}

double QelGeometricBlendSurfaceCx2::MissAtSupportKnots(const std::vector<KnotCut>& cuts) const {
  const QelTolerance& tolerance = *_Factory->GetTolerance();
  double worst = 0.0;
  std::vector<QelFrFCCvParam> positions(_NbCurves);
  for (const KnotCut& cut : cuts) {
    _Coupling->GetCcvParamsOnAllGuides(cut.w, positions.data());
    for (int side = 0; side < _NbCurves; ++side) {
      if (!(cut.sides & (1 << side))) continue;
      const QelFrFCompositeCurve& chain = *_Curves[side];
      const QelFrFCCvParam& position = positions[side];
      const QelCrvLimits limits = chain.GetCurveLimits(position.GetCurveIndex());
      const double at = position.GetCrvParam().GetParam();
      const double step = kSideStepShare * (limits.GetHighValue() - limits.GetLowValue());
      QelMathVector normal(0, 0, 1);
      chain.EvalNormal(position, normal);
      QelMathVector square = normal.Cross(chain.EvalFirstDerivative(position));
      const double length = square.Norm();
      if (!(length > 0.0)) continue;
      square = square * (1.0 / length);
      double curvature[2] = {0.0, 0.0};
      for (int k = 0; k < 2; ++k) {
        QelMathDirection direction = QelMathDirection::FromRaw(square);
        chain.EvalNormalCurvatureFromSide(position, QelCrvParam(k ? at + step : at - step),
                                          &direction, curvature[k]);
      }
      // The section at the cut takes the mean, and misses each side by half the jump.
      const double half = 0.5 * std::fabs(curvature[1] - curvature[0]);
      for (const double own : curvature) {
        const double allowed =
            std::max(kBlendCurvatureShare * std::fabs(own), tolerance.GetCurvatureResolution());
        worst = std::max(worst, half / allowed);
      }
    }
  }
  return worst;
}

}  // namespace galvorn
