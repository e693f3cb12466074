#pragma once

#include <memory>

#include "galvorn/platform/geometry/forward.h"
#include "galvorn/platform/geometry/surface_parameter.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn {

class QelFrFNurbsMultiForm;

/// Turns surfaces of revolution (axial surfaces, `QelRevolutionSurface`) and tabulated cylinders
/// into NURBS surfaces.
///
/// By default every curve is converted exactly and a revolution comes out rational, on parameters
/// of its own. With `SetFitting` the profile, the circle and the directrix are fitted within the
/// tolerance: the result is not rational, its knots span the limits in both directions, and equal
/// (u, v) give points within `GetMaxDeviation`. A sweep surface is looked through to its NURBS
/// surface. The result stays in the factory; it is removed with the utility unless `GetResult`
/// handed it over.
class QelConvertAndFitSurUtil {
 public:
  /// A null factory or surface is a null-object report, then raises.
  QelConvertAndFitSurUtil(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                          const QelSurface* surface);
  ~QelConvertAndFitSurUtil();
  QelConvertAndFitSurUtil(const QelConvertAndFitSurUtil&) = delete;
  QelConvertAndFitSurUtil& operator=(const QelConvertAndFitSurUtil&) = delete;

  /// The rectangle to convert; the input's limits at first. Limits that are unset, not finite or
  /// of no width in a direction raise `QelFrFOpeInputError` 0x20008 and change nothing.
  void SetLimits(const QelSurLimits& limits);
  /// Switches fitting on: the tolerance, the shortest arc the curve fitter may make, and whether
  /// it must fit although an exact conversion exists.
  void SetFitting(double tolerance, double internalMinLength, bool forceFitting);
  /// 0 imposes nothing. Without arc minimisation a degree is imposed as it is.
  void SetMaxDegrees(int u, int v, bool minimizeNumberOfArcs);
  void SetMaxArcs(int u, int v);

  /// Kind 1: the angle runs in u (axial surfaces); kind 2: in v (`QelRevolutionSurface`). Leaves
  /// the result null when a curve cannot be converted.
  void ConvertRevolution(int kind);
  /// The extrusion of the directrix along the direction, in v. Another kind raises
  /// `QelGeoObInError` 6 "GeoObInInvalidInputType" ("_SurfRef"). `approximated` tells whether a
  /// curve was not converted exactly.
  void ConvertTabulatedCylinder(bool& approximated);

  /// The result, handed over to the caller; null when no conversion succeeded.
  QelNurbsSurface* GetResult();
  /// The deviation reached when fitting is on; 0 otherwise.
  double GetMaxDeviation() const { return _Fitting ? _MaxDeviation : 0.0; }

 private:
  // A converted curve, off the factory, and how far it strays from the curve it replaces.
  struct ConvertedCurve {
    std::unique_ptr<QelFrFNurbsMultiForm> form;
    double deviation = 0;
    bool approximated = false;
    explicit operator bool() const { return form != nullptr; }
  };
  // Iso kind 1: the curve runs along v, so the options of v apply; 2: along u.
  ConvertedCurve ConvertCurve(const QelCurve* curve, const QelCrvLimits& limits, int isoKind,
                              double tolerance, bool reverse);
  ConvertedCurve FitCurve(const QelCurve* curve, const QelCrvLimits& limits, int isoKind,
                          double tolerance);
  ConvertedCurve ExtractCurve(const QelCurve* curve, const QelCrvLimits& limits);
  ConvertedCurve ExtractProfile(int kind, double tolerance);
  double AngleScale(int kind) const;
  void BuildRevolution(int kind, const QelFrFNurbsMultiForm& profile, double angularRange,
                       double circleTolerance, double& circleDeviation);
  void DropResult();

  QelGeoFactory* _Factory;
  QelFrFConfiguration _Configuration;
  const QelSurface* _Surface;  // the input; borrowed
  QelNurbsSurface* _Result = nullptr;
  const QelSurface* _SurfRef;  // the input looked through to the surface it wraps
  double _Tolerance = 0;
  double _MaxDeviation = 0;
  bool _ForceFitting = false;
  bool _Approximated = false;
  bool _ResultTaken = false;
  bool _Fitting = false;
  double _InternalMinLength = 0;
  int _MaxDegreeU = 0;
  int _MaxDegreeV = 0;
  int _MaxArcsU = 0;
  int _MaxArcsV = 0;
  QelSurLimits _Limits;
  bool _MinimizeNumberOfArcs = true;
};

}  // namespace galvorn
