#pragma once

#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/skill.h"
#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/forward.h"

namespace galvorn {

class QelFrFNurbsMultiForm;
class QelMathSetOfPointsND;
class QelSoftwareConfiguration;

/// Smooths ordered sets of points, of dimension 2 or 3, into one multiform with a form per set. It
/// passes within a tolerance of the points, with as few arcs as it can find, and through the end
/// points. A `QelMathSetOfPointsNDTwoTangents` imposes its end tangents too.
///
/// When no smoothing meets the tolerance, the result is the interpolation of the points, with a
/// deviation of 0 for a single set: that interpolation does not impose the end tangents (a closed
/// set of noisy points with its end tangents given falls to it, 1.5 degrees off its tangents).
/// Each set's form passes through its points at that set's own parameters, so that with several
/// sets the points lie off their forms at the common parameters answered, by the deviation told.
/// Sets are copied. Bad data raise `QelFrFOpeInputError` 0x20008.
class QelLiss : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelLiss, QelVyrVirtual);

  /// Smooths. It may be repeated.
  virtual void Run() = 0;

  /// Puts the knots at the imposed vertices and nowhere else, whatever the deviation.
  virtual void SetKnotsAtVertices() = 0;
  /// Asks for a knot at each of these points (ranks from 1, rising), with that continuity order.
  virtual void SetImposedVertices(const int& count, const int* ranks, const int* continuities) = 0;
  /// 5 by default. Degrees 1 and 2 give a single arc; `Run` refuses one above 31.
  virtual void SetDegree(const int& degree) = 0;
  /// Imposes one rising parameter per point; the result then has their range.
  virtual void SetParameters(const double* params) = 0;
  /// Adds a set of the same dimension and count. Roles 1 and 2 mark it as the reference set.
  virtual void AddSetOfPoints(QelMathSetOfPointsND* set, const int& role = 0) = 0;
  /// Replaces the last set. Only a single set may change its count.
  virtual void SetSetOfPoints(QelMathSetOfPointsND* set) = 0;
  /// Takes the end tangents as derivatives, and not as directions only.
  virtual void UseTangentNorms() = 0;
  /// Stops at that many arcs, even beyond the tolerance.
  virtual void SetMaxNumberOfArcs(int count) = 0;

  /// The first form as a new curve of the factory; null before a run.
  virtual QelNurbsCurve* GetNurbsCurve() = 0;
  /// The first form as a new curve on a new XY plane; null before a run.
  virtual QelPNurbs* GetPNurbs() = 0;
  /// A copy of the result, for the caller to delete. Raises 0x20001 before a run.
  virtual QelFrFNurbsMultiForm* GetMultiForm() = 0;
  /// The same for the interpolation of the points, which degrees 1 and 2 do not compute.
  virtual QelFrFNurbsMultiForm* GetInterpolationMultiForm() = 0;
  /// The largest distance from a point to the point of its form at its parameter (`GetParameters`),
  /// over every set; it bounds the distance to the nearest point. Below
  /// `QelVyrVersionLevel_Liss_DeviationAtTheParameters` a single arc of degree 2 told the distance
  /// to its nearest point, and the interpolation that stands in for a failed smoothing of several
  /// sets told 0.
  virtual double GetMaxDeviation() = 0;
  /// The parameters of the points, owned by the smoothing. Imposed ones are mapped onto
  /// [0, model scale].
  virtual const double* GetParameters() = 0;

  /// A positive weight fixes the share of the bending energy in every fit.
  virtual void SetSmoothingWeight(double weight) = 0;
};

/// Creates a smoothing, which the caller deletes. The factory and the configuration may be null.
/// A tolerance that is not finite raises `QelFrFOpeInputError` 0x20008, and so does a negative one
/// from the level that refuses it. A tolerance of 0 gives the interpolation of the points.
QelLiss* QelCreateLiss(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                       QelMathSetOfPointsND* points, const double& tolerance,
                       QelSkillValue skill = QelSkillBasic);

/// The same without a configuration.
QelLiss* CreateLiss(QelGeoFactory* factory, QelMathSetOfPointsND* points, const double& tolerance,
                    QelSkillValue skill = QelSkillBasic);

}  // namespace galvorn
