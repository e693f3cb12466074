#pragma once

#include "galvorn/component/root_interfaces.h"
#include "galvorn/platform/geometry/forward.h"

// The interfaces of the mappings between faces and a plane: the global mappings of developments
// and the local mapping of one face. Each operation does what the operation of the same name of
// `QelSurTo2DGlobalMapping`, `QelSurTo2DMapping` or the development mappings does.

namespace galvorn {

class QelMathInterval2D;
class QelMathPoint2D;
class QelMathVector2D;
class QelSurface;
class QelVyrStream;

inline constexpr IID IID_QelIPGMSurTo2DMapping = GUID::FromName("QelIPGMSurTo2DMapping");
inline constexpr IID IID_QelIPGMSurTo2DGlobalMapping =
    GUID::FromName("QelIPGMSurTo2DGlobalMapping");
inline constexpr IID IID_QelIPGMSurTo2DGlobalDevDevMapping =
    GUID::FromName("QelIPGMSurTo2DGlobalDevDevMapping");
inline constexpr IID IID_QelIPGMSurTo2DGlobalDevProjMapping =
    GUID::FromName("QelIPGMSurTo2DGlobalDevProjMapping");

/// One face mapped onto the plane: (u, v) to (x, y) and back. The evaluations answer true when they
/// failed.
class QelIPGMSurTo2DMapping : public QelIPGMVirtual {
 public:
  virtual int GetStatus() const = 0;
  virtual bool MappingEval(double u, double v, double& x, double& y) = 0;
  virtual bool MappingEvalDeriv(double u, double v, double& x, double& y, double& dxdu,
                                double& dxdv, double& dydu, double& dydv) = 0;
  virtual bool MappingInvEval(double x, double y, double& u, double& v) = 0;
  virtual bool MappingInvEvalDeriv(double x, double y, double& u, double& v, double& dudx,
                                   double& dudy, double& dvdx, double& dvdy) = 0;
  virtual bool Eval(const QelSurParam& param, QelMathPoint2D& image) = 0;
  virtual bool Eval(const QelSurParam& param, QelMathPoint2D& image, QelMathVector2D& byU,
                    QelMathVector2D& byV) = 0;
  virtual bool InvEval(const QelMathPoint2D& image, QelSurParam& param) = 0;
  virtual bool InvEval(const QelMathPoint2D& image, QelSurParam& param, QelMathVector2D& byX,
                       QelMathVector2D& byY) = 0;
  virtual QelMathInterval2D ComputeImage() = 0;
  virtual bool CheckInvImage(const QelMathInterval2D& box) = 0;
};

/// What the faces of one development share.
class QelIPGMSurTo2DGlobalMapping : public QelIPGMOperator {
 public:
  /// The local mapping of a face, as an interface that owns it, with one reference for the
  /// caller; null when none is made.
  virtual QelIPGMSurTo2DMapping* CreateLocalMapping(QelSurface* surface, const double& orientation,
                                                    const QelSurLimits& limits) const = 0;
  /// Deletes the local mapping behind the interface; null is accepted. The interface stays the
  /// caller's to release, and its operations then report a null object.
  virtual void RemoveLocalMapping(QelIPGMSurTo2DMapping*& mapping) const = 0;
  virtual void Stream(QelVyrStream& stream) const = 0;
};

class QelIPGMSurTo2DGlobalDevDevMapping : public QelIPGMSurTo2DGlobalMapping {
 public:
  virtual void SetRadiantness(double radiantness) = 0;
  /// The shear factor itself.
  virtual void SetInclination(double inclination) = 0;
  virtual void SetInversion(double inversion) = 0;
  virtual double GetInversion() const = 0;
  virtual void SetPerformanceMode(int mode) = 0;
  virtual void SetInvertDevDevOption(unsigned char invert) = 0;
  virtual unsigned char GetInvertDevDevOption() const = 0;
};

class QelIPGMSurTo2DGlobalDevProjMapping : public QelIPGMSurTo2DGlobalMapping {
 public:
  virtual void SetRadiantness(double radiantness) = 0;
  /// Takes an angle, and keeps its tangent as the shear factor.
  virtual void SetInclination(double angle) = 0;
  virtual void SetInversion(double inversion) = 0;
  virtual double GetInversion() const = 0;
};

}  // namespace galvorn
