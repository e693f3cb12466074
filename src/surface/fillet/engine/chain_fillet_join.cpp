// The tangency of a fitted fillet to the fillet before it, along the whole of their join.

#include <algorithm>
#include <cmath>
#include <vector>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/multiform/multiform.h"
#include "surface/fillet/engine/border_feet.h"
#include "surface/fillet/engine/chain_run.h"
#include "surface/fillet/engine/fillet_fit.h"

namespace galvorn {
namespace {

// The angles sampled below this share of the angle resolution are not climbed.
constexpr double kClimbFrom = 0.25;

/// The working data of a fit on other knots: everything the fit is made from, no fit.
QelFrFFSFilletFit SetupOf(const QelFrFFSFilletFit& fit) {
  QelFrFFSFilletFit setup;
  setup.first = fit.first;
  setup.sections = fit.sections;
  setup.poles = fit.poles;
  setup.dim = fit.dim;
  setup.grid = fit.grid;
  setup.sectionKnots = fit.sectionKnots;
  setup.spineKnots = fit.spineKnots;
  setup.fitKnots = fit.fitKnots;
  setup.g1 = fit.g1;
  setup.g1Relaxed = fit.g1Relaxed;
  setup.m0 = fit.m0, setup.m1 = fit.m1;
  std::copy(std::begin(fit.endTangentScale), std::end(fit.endTangentScale),
            std::begin(setup.endTangentScale));
  setup.errorApprox = fit.errorApprox;
  setup.smoothing = fit.smoothing;
  return setup;
}

}  // namespace

/// Where the fillet must meet the one before it tangentially (the G1 constraint was made for
/// it), the angle between their normals along the join is measured, on the fit's surface. The
/// constraint ties each row's tangent to the previous surface's tangent plane at the foot of its
/// pole's Greville point, which leaves their combination between those points free to leave it,
/// and the relaxation drops the constraint when the segmentation misses its tolerance, the fit then
/// meeting the previous fillet only through the section they share: on fillets cut into three
/// faces apart, far out in a turned frame, their normals differed by up to 2.8 angle resolutions
/// along the join, answered as success, and 2.2 with the constraint in force. Where the join
/// misses the angle resolution, the fit is made again, from the knots it had before its
/// refinement and refined as the main fit is, with each row's tangent the previous fillet's
/// derivative along its spine at its end (see `TangentsAlongPrevious`): as both share the last
/// section, the net's derivative along the spine then follows the previous one's along the whole
/// join. That fit is kept when it meets the previous fillet within the angle resolution and its
/// borders keep to the supports. A fit that meets it within the angle resolution keeps its bits.
/// The closing of the results onto each other, which comes later, moves the poles of their common
/// border, so the join of the results is measured again then (see `JoinWithPrevious`).
void QelFrFFSChainRun::KeepJoinWithPrevious(int iFillet, QelFrFFSFilletFit& fit,
                                            const QelKnotVector& spineKnots,
                                            const QelKnotVector& fitKnots) {
  if (!(fit.g1 || fit.g1Relaxed) || !previousSurface) return;
  const double allowed = tolerance->GetAngleResolution();
  std::vector<double> tangents;
  if (FitJoinTilt(fit) <= allowed || !TangentsAlongPrevious(fit, tangents)) return;
  QelFrFFSFilletFit followed = SetupOf(fit);
  followed.spineKnots = spineKnots;
  followed.fitKnots = fitKnots;
  followed.g1 = true;
  followed.g1Relaxed = false;
  followed.fitKnots.SetDegree(engine._Order - 1);
  // The fit reads its constraint from the link, which the next fillet's is made over.
  std::swap(link.g1Tangents, tangents);
  const bool made = FitAndRefine(iFillet, followed);
  std::swap(link.g1Tangents, tangents);
  if (!made || FitJoinTilt(followed) > allowed || followed.tilt > allowed ||
      followed.curvatureMiss > 1)
    return;
  fit = std::move(followed);
}

/// The angle (radians) at which the surface of the fit meets the previous fillet's (see
/// `JoinTilt`); 0 on rational sections, whose weights are set after the fit.
double QelFrFFSChainRun::FitJoinTilt(const QelFrFFSFilletFit& fit) const {
  const QelFrFNurbsMultiForm* section =
      fit.sections > 0 ? work->sections[fit.first].get() : nullptr;
  if (!fit.form || fit.dim != 3 || !section || section->IsRational()) return 0.0;
  QelNurbsSurface* trial = ConvertForm(fit);
  if (!trial) return 0.0;
  QelTemporary<QelNurbsSurface> removed(trial);
  return JoinTilt(*trial, *previousSurface);
}

/// After the results of the fillet are closed onto the previous fillet's, which moves the poles
/// of their common border: where the fillet must meet it tangentially, the angle (radians)
/// between the normals of its first result, at place `firstResult` of the result list (from 1),
/// and of the result before it along their join; 0 where no tangent join is asked.
double QelFrFFSChainRun::JoinWithPrevious(const QelFrFFSFilletFit& fit, int firstResult) const {
  if (!(fit.g1 || fit.g1Relaxed) || firstResult < 2 || firstResult > engine._ResultSurfaces.Size())
    return 0.0;
  const QelSurface* next = engine._ResultSurfaces[firstResult];
  const QelSurface* previous = engine._ResultSurfaces[firstResult - 1];
  return next && previous ? JoinTilt(*next, *previous) : 0.0;
}

/// The largest angle (radians) between the normal of `next` along its first border across the
/// spine (u at its low limit) and the normal of `previous` at the feet of its points: at even
/// places of each arc of `next` across and climbed between them. 0 where either has no normal or
/// `previous` no foot.
double QelFrFFSChainRun::JoinTilt(const QelSurface& next, const QelSurface& previous) const {
  const QelSurLimits& limits = next.GetLimits();
  const double u = limits.GetULow();
  std::vector<double> ends = {limits.GetVLow()};
  if (const QelKnotVector* across = next.GetKnotVectorV()) {
    for (int i = 1; i + 1 < across->GetNumberOfKnots(); ++i) {
      const double knot = across->GetKnots()[i];
      if (knot > ends.back() && knot < limits.GetVHigh()) ends.push_back(knot);
    }
  }
  ends.push_back(limits.GetVHigh());
  QelFrFFSBorderFeet feet(factory, configuration, previous);
  double worst = 0;
  for (size_t arc = 0; arc + 1 < ends.size(); ++arc) {
    const auto angle = [&](double local) {
      const QelSurParam at = next.CreateParam(u, ends[arc] + local);
      QelMathVector normal, theirs;
      if (!next.EvalNormal(at, normal) || !normal.NormalizeOrZero() ||
          !feet.Find(next.EvalPoint(at)) || !feet.Normal(theirs))
        return 0.0;
      return std::atan2(normal.Cross(theirs).Norm(), std::abs(normal.Dot(theirs)));
    };
    const QelFrFFSArcTop top =
        ClimbArcTop(angle, ends[arc + 1] - ends[arc], kClimbFrom * tolerance->GetAngleResolution());
    worst = std::max(worst, top.value);
  }
  return worst;
}

/// The tangents of the G1 constraint that follow the previous fillet: row by row, its derivative
/// along its spine at its end, all scaled by one factor so that their lengths add up to those of
/// the constraint's own tangents (the rows' first spacing, m0 to m1 across). False where the
/// previous fillet left no derivatives (a rational fit) or its end poles are not the first poles
/// of this fit within the resolution.
bool QelFrFFSChainRun::TangentsAlongPrevious(const QelFrFFSFilletFit& fit,
                                             std::vector<double>& tangents) const {
  const std::vector<QelMathVector>& along = link.endDerivatives;
  if (fit.dim != 3 || static_cast<int>(along.size()) != fit.poles || fit.poles < 2) return false;
  double theirs = 0, mine = 0;
  for (int k = 0; k < fit.poles; ++k) {
    const QelMathPoint pole(&fit.grid[static_cast<size_t>(k) * fit.sections * fit.dim]);
    if (pole.DistanceTo(link.endPoles[k]) > tolerance->GetResolution()) return false;
    theirs += along[k].Norm();
    mine += fit.m0 + (fit.m1 - fit.m0) * k / (fit.poles - 1);
  }
  if (!(theirs > 0) || !(mine > 0) || !std::isfinite(mine / theirs)) return false;
  tangents.assign(static_cast<size_t>(fit.poles) * fit.dim, 0.0);
  for (int k = 0; k < fit.poles; ++k)
    for (int c = 0; c < 3; ++c) tangents[k * fit.dim + c] = along[k][c] * (mine / theirs);
  return true;
}

}  // namespace galvorn
