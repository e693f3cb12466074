#pragma once

#include "galvorn/platform/analysis/analysis_operator.h"
#include "galvorn/platform/math/vector.h"

namespace galvorn {

class QelMathSetOfPoints;

/// Where the lines through some points along one direction pierce a surface.
///
/// The whole line through each point is searched, both ways, within the surface's current limits.
/// A solution is (u, v, w): the surface parameter, and the signed distance w from the point along
/// the unit direction. The solutions of a point rise by |w|, so the first is the nearest. A
/// tangency comes once; a line that misses gives none, which is no error.
class QelProjectionInDirectionPtSur : public QelAnalysisOperator {
 public:
  /// The number of solutions of point k, from 1; 0 before a run.
  virtual int GetNumberOfSolutions(int k) const = 0;
  /// Solution j of point k, both from 1. Another rank raises `QelMathInputError` 0x20008.
  virtual void GetSolution(int k, int j, double& u, double& v, double& w) const = 0;
};

/// Creates the projection. The points are copied and the surface is borrowed. A null direction,
/// a point that is not finite or a null surface raise `QelMathInputError`.
QelProjectionInDirectionPtSur* QelCreateProjectionInDirectionPtSur(
    const QelGeoFactory* factory, const QelSoftwareConfiguration* configuration,
    const QelMathVector& direction, const QelMathSetOfPoints& points, const QelSurface* surface,
    QelSkillValue skill = QelSkillBasic);

}  // namespace galvorn
