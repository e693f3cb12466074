// The slopes along the spine at the ends of a fitted fillet: whether its borders leave the
// supports' tangent planes there, and the slopes of the sections that hold them.

#include <algorithm>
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
/// the derivative there of the cubic through that section and the three next to it, in the
/// section parameters (the parabola through three where the fillet has no more). `dim` values a
/// pole, appended to `slopes`; false when the fillet has fewer than three sections or two of them
/// share a parameter. The interval from the end section to the next is given in `interval`. The
/// curvature across a border takes the slopes of the rows beside it, and the parabola's error,
/// of the square of the intervals, left the curvature across at the end of the rational bowl of
/// degree 5 0.24 of the support's off, where the cubic's leaves 0.05.
bool QelFrFFSChainRun::EndSlopes(const QelFrFFSFilletFit& fit, int end, std::vector<double>& slopes,
                                 double& interval) const {
  if (fit.sections < 3) return false;
  const int count = std::min(fit.sections, 4);
  const double* t = &work->sectionParams[fit.first];
  int at[4];
  double h[4];
  for (int i = 0; i < count; ++i) {
    at[i] = end == 0 ? i : fit.sections - 1 - i;
    h[i] = t[at[i]] - t[at[0]];
  }
  for (int i = 1; i < count; ++i)
    for (int j = 0; j < i; ++j)
      if (h[i] == h[j]) return false;
  // The weights of the values in the derivative at h[0] = 0 of their interpolating polynomial:
  // for i > 0 the derivative of the Lagrange basis prod_{j != i} (x - h[j]) / (h[i] - h[j]),
  // whose factor x vanishes at 0, is prod_{j != 0, i} (-h[j]) / prod_{j != i} (h[i] - h[j]).
  double weight[4] = {0, 0, 0, 0};
  for (int i = 1; i < count; ++i) {
    double numerator = 1, denominator = 1;
    for (int j = 0; j < count; ++j) {
      if (j == i) continue;
      denominator *= h[i] - h[j];
      if (j != 0) numerator *= -h[j];
    }
    weight[i] = numerator / denominator;
    weight[0] -= weight[i];
  }
  for (int k = 0; k < fit.poles; ++k) {
    const double* row = &fit.grid[static_cast<size_t>(k) * fit.sections * fit.dim];
    for (int c = 0; c < fit.dim; ++c) {
      double slope = 0;
      for (int i = 0; i < count; ++i) slope += weight[i] * row[at[i] * fit.dim + c];
      slopes.push_back(slope);
    }
  }
  interval = std::abs(h[1]);
  return true;
}

}  // namespace galvorn
