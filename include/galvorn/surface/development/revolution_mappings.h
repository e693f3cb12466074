#pragma once

#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/analysis/surface_to_plane_mapping.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/line.h"

namespace galvorn {

class QelFrFCompositeCurve;
class QelFrFCompositeCurveMapping;
class QelSurTo2DGlobalMapping;

/// Read what the mappings' `Write` wrote, into `factory`; `mapping` is null for a record of an
/// unknown version or a bad curve count, and is the caller's otherwise.
extern "C" void QelReadSurTo2DGlobalDevDevMapping(QelVyrStream& stream, QelGeoFactory* factory,
                                                  QelSurTo2DGlobalMapping*& mapping);
extern "C" void QelReadSurTo2DGlobalDevProjMapping(QelVyrStream& stream, QelGeoFactory* factory,
                                                   QelSurTo2DGlobalMapping*& mapping);

/// Develops a shell of faces of revolution (or of planes across the axis) onto one plane.
///
/// The abscissa is the arc length along the meridians, measured along a guide chain that crosses
/// the faces; the ordinate is the angle about the revolution axis times the radius of the reference
/// point, the origin of the support axis. So lengths are kept along the meridians and on the
/// reference parallel only. Radiantness fans the ordinates about x = A and inclination shears them.
///
/// The mapping owns the guide chain and, when it dies, removes the chain's curves from the factory.
class QelSurTo2DGlobalDevDevMapping : public QelSurTo2DGlobalMapping {
  QEL_DECLARE_CLASS(QelSurTo2DGlobalDevDevMapping, QelSurTo2DGlobalMapping);

 public:
  /// Takes the guide chain over. `orientation` is that of the shell. Raises 0x20002 when the chain
  /// cannot be mapped, and 0x20003 when no position of it is nearest to the reference point. An
  /// orientation, axis or line that is not finite raises 0x20008 before the chain is taken.
  QelSurTo2DGlobalDevDevMapping(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                QelFrFCompositeCurve* guide, const QelMathAxis& supportAxis,
                                double orientation, const QelMathLine& revolutionAxis);
  ~QelSurTo2DGlobalDevDevMapping() override;

  /// 0 or 1 (the default): how the reference abscissa is measured. Another value raises 0x20002
  /// and keeps the former mode.
  void SetPerformanceMode(int mode);
  int GetPerformanceMode() const { return _Mode; }
  void SetRadiantness(double radiantness) {
    QelRequireFinite(radiantness, "Radiantness", QelInputErrorClass::kOperator);
    _Radiantness = radiantness;
  }
  /// The shear factor itself, not an angle.
  void SetInclination(double inclination) {
    QelRequireFinite(inclination, "Inclination", QelInputErrorClass::kOperator);
    _Inclination = inclination;
  }
  void SetInversion(double inversion) {
    QelRequireFinite(inversion, "Inversion", QelInputErrorClass::kOperator);
    _Inversion = inversion;
  }
  double GetInversion() const { return _Inversion; }
  /// Measures the ordinate with the local radius instead of the reference one.
  void SetInvertDevDevOption(unsigned char invert) { _InvertDev = invert != 0; }
  unsigned char GetInvertDevDevOption() const { return _InvertDev; }

  QelSurTo2DMapping* CreateLocalMapping(QelSurface* surface, const double& orientation,
                                        const QelSurLimits& limits) const override;
  void Dump(QelVyrOutput& output) override;
  void GetCreatorId(QelString& readerName, QelString& libraryName) const override;

 protected:
  void Write(QelVyrStream& stream) const override;

 private:
  friend void QelReadSurTo2DGlobalDevDevMapping(QelVyrStream&, QelGeoFactory*,
                                                QelSurTo2DGlobalMapping*&);
  void ComputeReferenceAbscissa();

  QelFrFCompositeCurve* _GlobalIsoOnV = nullptr;
  QelFrFCompositeCurveMapping* _CcvMapping = nullptr;
  double _CurveOrientation = 1.0;
  double _ShellMappingOrientation = 1.0;
  QelMathPoint _ReferencePoint;
  double _ReferenceAbscissa = 0.0;
  double _Inversion = 1.0;
  double _Radiantness = 1.0;
  double _Inclination = 0.0;
  QelMathLine _RevolAxis;
  QelFrFCCvParam _ReferenceParam;
  int _Mode = -1;
  bool _InvertDev = false;
  QelMathAxis _AxisOnSupport;
};

/// Maps a shell of faces of revolution onto one plane without a guide: the ordinate as for the
/// develop-develop mapping, the abscissa the position of each meridian point projected onto a
/// circle of the given radius through the reference point in the meridian plane (arc length), or
/// with radius 0 onto the line through it along the axis. The meridians are measured by their
/// projection, so lengths are not kept.
class QelSurTo2DGlobalDevProjMapping : public QelSurTo2DGlobalMapping {
  QEL_DECLARE_CLASS(QelSurTo2DGlobalDevProjMapping, QelSurTo2DGlobalMapping);

 public:
  /// A radius below minus the length resolution raises 0x20002; one within it is taken as 0. A
  /// radius, axis or line that is not finite raises 0x20008.
  QelSurTo2DGlobalDevProjMapping(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                 const QelMathAxis& supportAxis, const QelMathLine& revolutionAxis,
                                 double radius);
  ~QelSurTo2DGlobalDevProjMapping() override;

  void SetRadiantness(double radiantness) {
    QelRequireFinite(radiantness, "Radiantness", QelInputErrorClass::kOperator);
    _Radiantness = radiantness;
  }
  /// Takes an angle and keeps its tangent as the shear factor.
  void SetInclination(double angle);
  void SetInversion(double inversion) {
    QelRequireFinite(inversion, "Inversion", QelInputErrorClass::kOperator);
    _Inversion = inversion;
  }
  double GetInversion() const { return _Inversion; }
  double GetRadius() const { return _Radius; }

  /// The configuration, only from the level that bounds the Newton domain on; null below.
  QelSoftwareConfiguration* GetSoftwareConfiguration() const override;
  QelSurTo2DMapping* CreateLocalMapping(QelSurface* surface, const double& orientation,
                                        const QelSurLimits& limits) const override;
  void Dump(QelVyrOutput& output) override;
  void GetCreatorId(QelString& readerName, QelString& libraryName) const override;

 protected:
  void Write(QelVyrStream& stream) const override;

 private:
  friend void QelReadSurTo2DGlobalDevProjMapping(QelVyrStream&, QelGeoFactory*,
                                                 QelSurTo2DGlobalMapping*&);

  QelMathPoint _ReferencePoint;
  QelMathAxis _ProjectionFrame;
  double _Radius = 0.0;
  double _Inversion = 1.0;
  double _Radiantness = 1.0;
  double _Inclination = 0.0;
  QelMathLine _RevolAxis;
  QelSoftwareConfiguration* _Configuration = nullptr;  // a reference is held
  QelMathAxis _AxisOnSupport;
};

}  // namespace galvorn
