#pragma once

#include "galvorn/platform/base/skill.h"
#include "galvorn/platform/geometry/forward.h"
#include "galvorn/platform/replay/operator.h"

namespace galvorn {

class QelMathGridOfVectors;
class QelMathMxNFullMatrix;
class QelSoftwareConfiguration;

/// Moves the poles of a NURBS surface in place by a grid of displacements, one vector per pole
/// (entry (i, j) from 0, i along U, for pole (i + 1, j + 1)), while each border keeps an order of
/// contact with what lies beyond it.
///
/// Borders come in the order v min, v max, u min, u max. A value of 0 keeps the border row; 1 also
/// lets the next row slide only along its cross tangent; 2 also keeps the normal curvature across;
/// 3 also the curvature's arc-length derivative and the torsion of each cross row; above 3 the
/// rows from the fourth up to value + 1 stay too. A value of -1 marks a free border, whose row
/// moves with the interior. A border row whose value is 0 or more never moves. A grid that is not
/// nU x nV changes nothing. Each run adds the grid once more.
///
/// The contact is kept cross row by cross row, on the poles, against the normal of the surface at
/// the row's Greville point. Along the border the cross derivative mixes neighbouring rows, so
/// where they stretch by different factors its tangent plane turns, by about the difference of the
/// stretches times how far each row leans off its neighbours' tangent planes; the normal curvature
/// across moves likewise. On the generated test surfaces (uneven knots, rational, far out)
/// displacements of 3 % of the size turned the normal along a border held at 1 or 2 by up to
/// 0.08 rad, and moved the curvature across one held at 2 by up to a fifth of its largest value. On
/// a surface without weights, a displacement that stretches every cross row of a border by one
/// factor scales the cross derivative along it and keeps its tangent planes exactly. With weights
/// the cross derivative also reads the border poles through the ratios of the weights of the two
/// rows, which the poles alone cannot follow: a stretch of 1.2 all along turned the rational
/// members' normals by up to 0.014 rad.
class QelSurVertexG2Modification : public QelVyrOperator {
  QEL_DECLARE_CLASS(QelSurVertexG2Modification, QelVyrOperator);

  /// Stores the four values and reads the border normals and curvatures of the current surface.
  virtual void SetBorders(int first, int second, int third, int fourth) = 0;
  /// Borrowed.
  virtual void SetDisplacementGrid(const QelMathGridOfVectors* grid) = 0;

 protected:
  explicit QelSurVertexG2Modification(QelGeoFactory* factory) : QelVyrOperator(factory) {}
};

/// Creates the modification and runs it for `QelSkillBasic`; the caller deletes it. Nothing is
/// validated: a null surface or grid gives an operator whose run does nothing.
QelSurVertexG2Modification* QelCreateSurVertexG2ModificationCx2(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, QelNurbsSurface* surface,
    int first, int second, int third, int fourth, const QelMathGridOfVectors* grid,
    QelSkillValue skill);

/// The same, not run.
QelSurVertexG2Modification* QelCreateSurVertexG2Modification(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, QelNurbsSurface* surface,
    int first, int second, int third, int fourth, const QelMathGridOfVectors* grid);

/// Smooths the poles of a NURBS surface in place: each row along U and each column along V is
/// smoothed as a chain, and the two results are averaged. The ends of each chain stay, and so do
/// the border rows whose flag is set (in the order v min, v max, u min, u max): a flag counts the
/// rows it keeps from its border. With a mask
/// (nU x nV, from 0), an interior pole moves only where its entry is 1. Every run starts from the
/// poles at creation, so running twice is running once.
class QelSurVertexSmoothing : public QelVyrOperator {
  QEL_DECLARE_CLASS(QelSurVertexSmoothing, QelVyrOperator);

  /// A negative factor is ignored.
  virtual void SetSmoothingFactor(double factor) = 0;
  /// Each flag is taken only when it is 0 or 1.
  virtual void SetBorders(int borderU1, int borderU2, int borderV1, int borderV2) = 0;
  /// The largest distance of the surface from its shape at creation, over its limits: nearest
  /// points both ways, the peaks searched from eight samples per pole interval (forty at least).
  virtual double GetMaxDeviation() = 0;

 protected:
  explicit QelSurVertexSmoothing(QelGeoFactory* factory) : QelVyrOperator(factory) {}
};

/// Creates the smoothing in the surface's factory and runs it for `QelSkillBasic`; the caller
/// deletes it. A null surface raises `QelFrFOpeInputError` 0x20003 ("QelVertexSmoothing",
/// "QelNurbsSurface"); a flag below 0 or above the pole count across it raises 0x20008 ("Border"),
/// and a mask that is not nU x nV 0x20008 ("Mask"). The mask is borrowed.
QelSurVertexSmoothing* QelCreateSurVertexSmoothing(QelSoftwareConfiguration* configuration,
                                                   QelNurbsSurface* surface, double factor,
                                                   int borderU1, int borderU2, int borderV1,
                                                   int borderV2, const QelMathMxNFullMatrix* mask,
                                                   QelSkillValue skill = QelSkillBasic);

/// Rebuild recorded operators, not run; null for a record that cannot be used.
extern "C" QelVyrOperator* QelLoadQelSurVertexG2Modification(QelVyrStream& stream,
                                                             short levelOfRuntime,
                                                             short versionOfStream);
extern "C" QelVyrOperator* QelLoadQelSurVertexSmoothing(QelVyrStream& stream, short levelOfRuntime,
                                                        short versionOfStream);

}  // namespace galvorn
