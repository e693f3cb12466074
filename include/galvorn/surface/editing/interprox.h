#pragma once

#include "galvorn/platform/base/skill.h"
#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/forward.h"
#include "galvorn/platform/geometry/surface.h"

namespace galvorn {

class QelMathDirection;
class QelMathSetOfPointsND;
class QelMathSetOfVectors;
class QelSoftwareConfiguration;
class QelVyrOperator;
class QelVyrStream;

/// Deforms NURBS surfaces in place so that each passes close to one common set of points while a
/// tension and a smoothness energy keep it fair. Each surface is solved alone, on its own knots:
/// neighbours are not coupled.
///
/// Sides are 0 v min, 1 u min, 2 v max, 3 u max. An imposition counts the pole rows held from
/// that side inwards: 1 the border, 2 also the tangency, 3 also the curvature. Where a side holds
/// 2 rows or more, the displacement of the solve goes through the vertex G2 modification, so that
/// the contact of the input across that border is kept: the contact its rows hold (below
/// `QelVyrVersionLevel_Interprox_PullEndsNearerItsPoints` one order more, which drops the pull of
/// the first free row along the normal). `StaticMetaClass`,
/// `QelInterproxSur_MetaClass` and `GetMetaClass` answer its one meta-class.
class QelInterproxSur : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelInterproxSur, QelVyrVirtual);

  /// Deforms the surfaces in list order. An error stops at its surface: the earlier ones are
  /// modified, the later ones untouched, and the one refused is given back whole, knots, poles,
  /// weights and limits (at the oldest levels a failed correction left it moved).
  virtual void Run() = 0;
  /// The weights of the first and of the second derivative, 0 or more; a negative one raises
  /// 0x20008 "tension" or "smoothness" with the value and the bound.
  virtual void SetTension(double tension) = 0;
  virtual void SetSmoothness(double smoothness) = 0;
  /// Weighs the points by 1 + tolerance / (their mean distance)^2. The tolerance given at creation
  /// is only recorded. Below 0 it raises 0x20008 "tolerance".
  virtual void SetTolerance(double tolerance) = 0;
  /// Four per surface, each 0 or more (else 0x20008 "impositions", naming the side and the
  /// surface). The solvers keep the rows they hold since creation; the new values choose which
  /// surfaces get the G2 correction, and are recorded. Null changes nothing.
  virtual void SetImpositions(const int* impositions) = 0;
};

/// Deletes the operator and clears the pointer.
void Remove(QelInterproxSur*& interprox);

/// Creates the operator, which parameterises the points on each surface (along the direction, or
/// by least distance without one) and prepares each solve; runs it for `QelSkillBasic`. The
/// points, vectors and direction are borrowed; the vectors may be null and are only recorded.
/// No points, no surface or no factory raise `QelFrFOpeInputError` 0x20003 ("QelPoints",
/// "NbSurface", "iFactory"); a NaN or an infinity among the points, the direction, the weights or
/// the tolerance raises 0x20008 naming it, and so do a negative weight or imposition, with the
/// value and the bound 0.
///
/// A pull needs at least one point on each surface: its nearest point there, or its projection
/// along the direction. From the behaviour level `Interprox_TooFewPointsRefusedAtCreation` on, a
/// set of no points, or one of which no point reaches some surface of the list, is refused here,
/// before any surface is touched, with 0x20008 "QelPoints", its second parameter the count that
/// reach the surface, of those given, and the least a pull needs. Before it such a set was taken:
/// with no energy the run raised 0x20003 "Pas assez de points par rapport au degre ", and with
/// energy the surface was pulled by the energy alone, or refused at the run as unmeasured.
///
/// Held rows that leave a surface no pole row free, or a correction of the contact across them
/// that could move no pole, raise 0x20008 "Bipar's Degree is not high enough", its second and third
/// parameters the rows held with the poles there are, and the poles that holding them needs.
///
/// From `QelVyrVersionLevel_Interprox_FartherPullRefused` on, each surface answered is measured
/// against the points, by their nearest points on it: a pull that would end farther from them, root
/// mean square, than the surface began is refused, not answered.
/// The surface is given back as it was, limits included, and `Run` raises 0x20008 "QelPoints", its
/// second and third parameters the two figures. Earlier surfaces of the list keep their result,
/// later ones are untouched. A pull that the measure cannot judge, no point having a nearest point
/// on both surfaces, is refused the same way, 0x20008 "QelPoints" saying so.
///
/// Asked for no energy at `Run` (weights 0, given here or by the setters), from
/// `QelVyrVersionLevel_InterproxSur_NoEnergyMovesThePolesAtTheFeet` on, each surface keeps its
/// knots, degrees and weights and the feet found on it, and moves its free poles by the least
/// move, in the least-squares sense, that brings it at each foot onto its point: through the
/// points where they leave poles free, the move of least norm. Where that move would take a pole
/// more than ten times as far as the farthest point lies from its foot, it is damped until it does
/// not. Either way the surface at the feet comes nearer the points, root mean square, unless no
/// move of its free poles brings it nearer there, and then it is left as it was. That says nothing
/// of the points' nearest points on it, nor of the correction of the contact across sides holding
/// two rows or more, so such a pull is measured as any other, and refused where it ends farther.
/// Before that level a pull asked for no energy with fewer points than free poles was solved on the
/// thinned knots, the feet stretched over the arcs, with an energy weighed against the points, a
/// tenth of their term, and could end farther and be refused; from
/// `QelVyrVersionLevel_Interprox_PullEndsNearerItsPoints` on a solve asked for no energy that found
/// no single minimum was settled by that energy too, and a surface asked for no energy that holds
/// rows kept its knots. From the same level on, the preparation follows the weights in force at
/// `Run`, so that a record replays what was answered, however the weights were given.
QelInterproxSur* QelCreateInterproxSur(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, QelListPtrQelSurface& surfaces,
    const QelMathSetOfPointsND* points, const QelMathSetOfVectors* vectors, const double& tension,
    const double& smoothness, const double& tolerance, const int* impositions,
    const QelMathDirection* direction, QelSkillValue skill = QelSkillBasic);

/// The same without a configuration, and so at level 0, the oldest behaviour: it does not measure
/// its result against the points. Give `QelCreateInterproxSur` the newest level's configuration
/// (`GetVyrSoftwareConfiguration(GetKqfVyrLevel())`) for a pull that is refused when it ends
/// farther.
QelInterproxSur* CreateInterproxSur(QelGeoFactory* factory, QelListPtrQelSurface& surfaces,
                                    const QelMathSetOfPointsND* points,
                                    const QelMathSetOfVectors* vectors, const double& tension,
                                    const double& smoothness, const double& tolerance,
                                    const int* impositions, const QelMathDirection* direction,
                                    QelSkillValue skill = QelSkillBasic);

/// Rebuild a recorded interprox (inside its record operator) or one of its solvers, not run.
extern "C" QelVyrOperator* QelLoadQelInterproxSur(QelVyrStream& stream, short levelOfRuntime,
                                                  short versionOfStream);
extern "C" QelVyrOperator* QelLoadQelInterproxSurOne(QelVyrStream& stream, short levelOfRuntime,
                                                     short versionOfStream);

}  // namespace galvorn
