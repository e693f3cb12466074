#pragma once

#include "galvorn/platform/base/virtual.h"

namespace galvorn {

class QelMapFunctionXYZ;
class QelMathPoint;
class QelMathVector;
class QelMathDirection;

/// A displacement field seen as a transformation of points, derivatives and normals, for callers
/// that cannot use the frames. `Run` answers 0 on success; the transforms do nothing before a
/// successful `Run`.
class QelSpatialTransfo : public QelVyrVirtual {
 public:
  /// 0 when the name is "QelSpatialTransfo".
  virtual int CompareClassName(const char* name) const = 0;
  /// A coordinate that is not finite raises `QelFrFOpeInputError` 0x20008 and keeps the former
  /// point; `Run` sets its point the same way.
  virtual void SetPoint(const QelMathPoint& point) = 0;
  virtual bool IsValid() const = 0;
  virtual void EndRun() = 0;
  /// Evaluates the Jacobian at x: 0 on success, 1 when the map fails (nothing is then evaluated).
  virtual int Run(const QelMathPoint& x) = 0;
  /// The image of the current point; the map's answer.
  virtual int GetPoint(QelMathPoint& out) const = 0;
  virtual void TransformDeriv(const QelMathVector& d, QelMathVector& out) const = 0;
  /// The transformed normal, not normalised.
  virtual void TransformNormal(const QelMathDirection& n, QelMathVector& out) const = 0;
  virtual void TransformSecondDeriv(const QelMathVector& d, const QelMathVector& dd,
                                    QelMathVector& out) const = 0;
  /// Does nothing: the map's second derivatives are not carried.
  virtual void TransformCrossDeriv(const QelMathVector& d1, const QelMathVector& d2,
                                   const QelMathVector& d12, QelMathVector& out) const = 0;
};

/// A spatial transformation on the map, which is borrowed (no reference is taken) and must
/// outlive it. The caller deletes it.
QelSpatialTransfo* QelCreateSpatialTransfo(const QelMapFunctionXYZ* map);

}  // namespace galvorn
