#pragma once

#include <memory>

#include "galvorn/platform/analysis/analysis_operator.h"
#include "galvorn/platform/geometry/surface_parameter.h"

namespace galvorn {

class QelMathTransformation2D;
class QelVyrOutput;

/// Recognises a plane, a cylinder, a cone or a torus in a surface, within a tolerance.
///
/// - Requests add up; without one, only the rule direction may be searched. The simplest kind
///   asked for that fits wins: plane, cylinder, cone, torus. An iso request, and `SearchTorus`,
///   also ask that the isoparametric lines of the input be those of the result: lines of constant
///   u (or v) are rulings or meridians, the others circles or parallels.
/// - Method: the surface is sampled, with its normals. The axis of a cylinder is the direction
///   that the normals leave out; that of a cone or a torus comes from the linear line complex that
///   the normal lines fit best (the rotation that moves every sample along its tangent plane).
///   The meridian, in the half-plane of the axis, is fitted as a line or a circle. Gauss-Newton
///   on the distances then polishes all parameters at once. The result is accepted when a grid
///   twice as dense lies within the tolerance. Since the input may itself lie half a tolerance
///   off, the least-squares fit is reweighted towards the least maximum before a kind is refused.
/// - Distances are 3D. A sample where the normal is undefined (an apex, a collapsed border) only
///   counts by its position.
/// - The input is borrowed and may be null until `Run`, which raises 0x20003 then. A tolerance
///   that is not positive and finite raises 0x20008 at `Run`.
class QelSurfaceToCanonic : public QelAnalysisOperator {
 public:
  ~QelSurfaceToCanonic() override;

  /// Limits of the input; its current ones by default.
  void SetLimits(const QelSurLimits& limits);

  void SearchIsoPlane();
  void SearchPlane();
  void SearchIsoCylinder();
  void SearchCylinder();
  void SearchIsoCone();
  /// A torus whose isoparametric lines are those of the input.
  void SearchTorus();
  /// A torus in any parametrisation.
  void SearchNoIsoTore();
  /// Asks `Run` for the rule direction too. The mode is kept and changes nothing.
  void SearchRuleDirection(int mode);

  /// Answers 0: finding nothing is no error.
  int Run() override;

  /// A new canonical surface in the factory at each call, which is the caller's; null when none
  /// was found. Its limits hold the images of the input over those limits (null: the limits of
  /// the run), and so its four corners.
  QelSurface* GetSurface(const QelSurLimits* limits = nullptr) const;

  /// True when an affine map from the input's (u, v) to the result's parameters puts every
  /// sample within the tolerance; it is written to `map`. When one parameter depends on u alone
  /// and the other on v alone, the two unused coefficients are exactly 0.
  bool GetBilinearMapping(QelMathTransformation2D& map) const;

  /// 1 when the lines of constant u are straight within the tolerance, else 2 when those of
  /// constant v are, else 0. 0 unless asked before the run.
  int GetRuleDirection() const;

  /// Prints the input, the tolerance and the requests.
  void Dump(QelVyrOutput& output) const;
  /// Prints what the last run found.
  void DumpOutput(QelVyrOutput& output) const;

  struct Work;

 private:
  friend QelSurfaceToCanonic* QelCreateSurfaceToCanonic(const QelGeoFactory*,
                                                        const QelSoftwareConfiguration*,
                                                        const QelSurface*, double, QelSkillValue);

  QelSurfaceToCanonic(const QelGeoFactory* factory, const QelSurface* surface, double tolerance);

  const QelGeoFactory* _Factory;
  const QelSurface* _Surface;
  double _Tolerance;
  QelSurLimits _Limits;
  int _Requests = 0;
  int _RuleMode = 0;
  std::unique_ptr<Work> _Work;
};

/// Creates the recognition; the basic skill runs it. The factory may be null: that of the input
/// is then used. The configuration changes nothing.
QelSurfaceToCanonic* QelCreateSurfaceToCanonic(const QelGeoFactory* factory,
                                               const QelSoftwareConfiguration* configuration,
                                               const QelSurface* surface, double tolerance,
                                               QelSkillValue skill = QelSkillBasic);
QelSurfaceToCanonic* QelCreateSurfaceToCanonic(const QelGeoFactory* factory,
                                               const QelSurface* surface, double tolerance,
                                               QelSkillValue skill = QelSkillBasic);

}  // namespace galvorn
