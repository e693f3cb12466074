// The slopes along the spine at the ends of a fitted fillet: whether its borders leave the
// supports' tangent planes there, and the slopes of the sections that hold them.

#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/topology/body.h"
#include "galvorn/surface/fillet/topological_utilities.h"
#include "surface/fillet/engine/chain_run.h"
#include "surface/fillet/engine/fillet_fit.h"

namespace galvorn {

/// Whether a border of the fitted fillet leaves its support's tangent plane at an end of the fit
/// by more than the model's angle resolution (the connection checks' tolerance when no one sets
/// another; the fit does not follow the improver's settings), by the test of the extremity
/// sections: the normal of the
/// fit's net at the end corner (its first leg along the spine across its first leg along the
/// section) against the support's normal at the corner's foot. The border of a support is the end
/// row whose corner lies nearer to it. A corner without foot is not judged.
bool QelFrFFSChainRun::EndsLeaveSupports(int iFillet, const QelFrFFSFilletFit& fit) const {
  const QelFrFFSChainWork& w = *work;
  if (!fit.form || fit.poles < 2) return false;
  const int n = fit.form->GetNumberOfCPsByForm();
  if (n < 2) return false;
  const int firstPosition = w.firstFace[iFillet - 1];
  const int positions[2] = {firstPosition, firstPosition + w.nbFaces[iFillet - 1] - 1};
  const int columns[2][2] = {{1, 2}, {n, n - 1}};  // the end column and the one beside it
  for (int end = 0; end < 2; ++end) {
    const int face = w.FaceIndex(positions[end]);
    const auto supportOf = [face](QelBody* body, const QelRawCollint& indices) {
      return face >= 1 && face <= indices.Size()
                 ? QelFrFFSTopologicalUtilities::GetSurfaceFromBody(body, indices[face])
                 : nullptr;
    };
    const QelSurface* supports[2] = {
        supportOf(engine._SupportBody1.Get(), engine._SupportIndices1),
        supportOf(engine._SupportBody2.Get(), engine._SupportIndices2)};
    for (const QelSurface* support : supports) {
      if (support && BorderTilts(fit, columns[end][0], columns[end][1], *support)) return true;
    }
  }
  return false;
}

/// The test of one support at one end of the fit.
bool QelFrFFSChainRun::BorderTilts(const QelFrFFSFilletFit& fit, int column, int next,
                                   const QelSurface& support) const {
  const QelFrFNurbsMultiForm& form = *fit.form;
  const int last = fit.poles;
  double distance[2];
  QelSurParam foot[2];
  for (int row = 0; row < 2; ++row) {
    const QelMathPoint& corner = form.GetOneControlPoint(column, row == 0 ? 1 : last);
    if (!Foot(corner, support, distance[row], foot[row])) return false;
  }
  const bool firstRow = distance[0] <= distance[1];
  QelMathVector supportNormal;
  if (!support.EvalNormal(foot[firstRow ? 0 : 1], supportNormal)) return false;
  const int border = firstRow ? 1 : last, inward = firstRow ? 1 : -1;
  const QelMathPoint& corner = form.GetOneControlPoint(column, border);
  const QelMathVector along = form.GetOneControlPoint(next, border) - corner;
  const QelMathVector across = form.GetOneControlPoint(column, border + inward) - corner;
  QelMathVector normal = along.Cross(across);
  if (!normal.NormalizeOrZero()) return false;
  return std::cos(tolerance->GetAngleResolution()) > std::abs(normal.Dot(supportNormal));
}

/// The foot of `point` on `support` and its distance; false when the search finds none.
bool QelFrFFSChainRun::Foot(const QelMathPoint& point, const QelSurface& support, double& distance,
                            QelSurParam& foot) const {
  try {
    std::unique_ptr<QelDistanceMinPtSur> search(
        QelCreateDistanceMin(factory, configuration, point, &support, QelSkillBasic));
    if (!search || search->Run() != 0 || search->GetStatus() != 0) return false;
    distance = search->GetDistance();
    foot = search->GetSurParam();
    return true;
  } catch (const QelError&) {
    return false;  // no foot: the corner is not judged
  }
}

/// The slope along the spine of every pole of the end section at `end` (0 the first, 1 the last):
/// the derivative there of the parabola through that section and the two next to it, in the
/// section parameters. `dim` values a pole, appended to `slopes`; false when the fillet has fewer
/// than three sections or two of them share a parameter. The interval from the end section to
/// the next is given in `interval`.
bool QelFrFFSChainRun::EndSlopes(const QelFrFFSFilletFit& fit, int end, std::vector<double>& slopes,
                                 double& interval) const {
  if (fit.sections < 3) return false;
  const double* t = &work->sectionParams[fit.first];
  const int s0 = end == 0 ? 0 : fit.sections - 1;
  const int s1 = end == 0 ? 1 : fit.sections - 2, s2 = end == 0 ? 2 : fit.sections - 3;
  const double h1 = t[s1] - t[s0], h2 = t[s2] - t[s0];
  if (h1 == 0 || h2 == 0 || h1 == h2) return false;
  // The weights of the three values in the derivative at s0 of their interpolating parabola.
  const double a1 = h2 / (h1 * (h2 - h1)), a2 = -h1 / (h2 * (h2 - h1)), a0 = -(a1 + a2);
  for (int k = 0; k < fit.poles; ++k) {
    const double* at = &fit.grid[static_cast<size_t>(k) * fit.sections * fit.dim];
    for (int c = 0; c < fit.dim; ++c)
      slopes.push_back(a0 * at[s0 * fit.dim + c] + a1 * at[s1 * fit.dim + c] +
                       a2 * at[s2 * fit.dim + c]);
  }
  interval = std::abs(h1);
  return true;
}

}  // namespace galvorn
