#pragma once

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/base/skill.h"
#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/forward.h"

namespace galvorn {

class QelMathSetOfPointsND;
class QelMathSetOfVectors;
class QelSoftwareConfiguration;
class QelVyrOperator;
class QelVyrStream;

/// Deforms NURBS curves in place, on their own knots, so that each passes close to the same points
/// and stays fair. The points are projected at creation. An arc that holds too few of their feet
/// is merged with its neighbours for the fit, and its knots come back after it. With free ends the
/// feet of each arc are stretched over it; from `QelVyrVersionLevel_InterproxCrv_NarrowArcsMerged`
/// an arc holding a single foot is merged too, where before the creation refused it with 0x20003
/// "domaine de parametres trop etroit".
///
/// From `QelVyrVersionLevel_InterproxCrv_PullEndsNearerItsPoints` each curve answered is measured
/// against the points, by their nearest points on it: a pull that would end farther from them, root
/// mean square, than the curve began is refused, not answered. The curve is given back as it was,
/// limits included, and `Run` raises 0x20008 "QelPoints", its second and third parameters the two
/// figures; earlier curves of the list keep their result. From
/// `QelVyrVersionLevel_InterproxCrv_FeetStretchedAsAWhole`, with free ends, a pull whose feet,
/// stretched arc by arc, took it farther is first made again with the feet stretched as a whole,
/// which keeps each foot in its place among the others: with no energy it then ends nearer. What
/// is still refused is a pull whose energy outweighs its points. From
/// `QelVyrVersionLevel_InterproxCrv_OpenFitsTakeALittleEnergy` a pull with no energy fits the
/// points by orthogonal factorisation, and one whose points leave some free poles undecided (fewer
/// points than free poles, an arc without feet) is made with the weights 1e-3 and 1e-3 that a
/// singular solve takes, so that no pole goes where rounding puts it.
/// The caller ends it with `Remove`.
class QelInterproxCrv : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelInterproxCrv, QelVyrVirtual);

  /// Deforms the curves in order; each one's run can be recorded. A curve whose impositions leave
  /// no pole free raises `QelFrFOpeInputError` 0x20003; one that would end farther from the points
  /// raises 0x20008 "QelPoints", as the class says.
  virtual void Run() = 0;
  /// The weights of the first and of the second derivative, 0 or more; a negative one raises
  /// 0x20008 "tension" or "smoothness" with the value and the bound.
  virtual void SetTension(double tension) = 0;
  virtual void SetSmoothness(double smoothness) = 0;
  /// Weighs the points by 1 + tolerance / (their mean distance)^2. The tolerance given at creation
  /// has no effect. Below 0 it raises 0x20008 "tolerance".
  virtual void SetTolApprox(double tolerance) = 0;
};

/// Creates the operator. `impositions` points to two counts, the poles held at the start and at the
/// end of every curve of the list. The points and the vectors are borrowed; the vectors may be
/// null, and are only recorded. No curve, no points or no factory raises `QelFrFOpeInputError`
/// 0x20003; a NaN or an infinity among the weights and the tolerance raises 0x20008 naming it, and
/// so do a negative weight or imposition, with the value and the bound 0.
QelInterproxCrv* QelCreateInterproxCrv(QelGeoFactory* factory,
                                       QelSoftwareConfiguration* configuration,
                                       const QelList<QelCurve*>& curves,
                                       const QelMathSetOfPointsND* points,
                                       const QelMathSetOfVectors* vectors, const double& tension,
                                       const double& smoothness, const double& tolApprox,
                                       const int* impositions, QelSkillValue skill = QelSkillBasic);
/// The same without a configuration, and so at level 0, the oldest behaviour: it does not measure
/// its result against the points. Give `QelCreateInterproxCrv` the newest level's configuration
/// (`GetVyrSoftwareConfiguration(GetKqfVyrLevel())`) for a pull that is refused when it ends
/// farther.
QelInterproxCrv* CreateInterproxCrv(QelGeoFactory* factory, const QelList<QelCurve*>& curves,
                                    const QelMathSetOfPointsND* points,
                                    const QelMathSetOfVectors* vectors, const double& tension,
                                    const double& smoothness, const double& tolApprox,
                                    const int* impositions, QelSkillValue skill = QelSkillBasic);

/// Rebuilds the recorded deformation of one curve, not run; null for a record that cannot be used.
extern "C" QelVyrOperator* QelLoadQelInterproxCrvOne(QelVyrStream& stream, short levelOfRuntime,
                                                     short versionOfStream);

}  // namespace galvorn
