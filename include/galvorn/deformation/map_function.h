#pragma once

#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/forward.h"

namespace galvorn {

class QelMathPoint;
class QelMathVector;
class QelMathTransformation;

/// A displacement field of space, D(x) = x' - x, with its first and second derivatives. Its
/// evaluations answer 0 on success and 1 on failure (with zero outputs).
///
/// Counted: a holder calls `AddRef` and `Release`, and the `Release` that brings the count to 0
/// or below deletes it, so a map fresh from `new` goes with one `Release`.
class QelMapFunctionXYZ : public QelVyrVirtual {
 public:
  QelMapFunctionXYZ() = default;
  QelMapFunctionXYZ(const QelMapFunctionXYZ&) = delete;
  QelMapFunctionXYZ& operator=(const QelMapFunctionXYZ&) = delete;

  void AddRef() { ++_ReferenceCount; }
  void Release() {
    if (--_ReferenceCount <= 0) delete this;
  }

  /// Whether the class is the named one (its own name only).
  virtual bool IsAKindOf(const char* name) const = 0;
  virtual bool IsALinearMap() const = 0;
  /// 0 when the map is that transformation.
  virtual int GetMathTransformation(QelMathTransformation& transformation) const = 0;
  virtual int Eval(const QelMathPoint& x, QelMathPoint& d) = 0;
  /// The columns of dD/dx.
  virtual int EvalFirstDeriv(const QelMathPoint& x, QelMathVector& dx, QelMathVector& dy,
                             QelMathVector& dz) = 0;
  virtual int EvalSecondDeriv(const QelMathPoint& x, QelMathVector& dxx, QelMathVector& dyy,
                              QelMathVector& dzz, QelMathVector& dxy, QelMathVector& dxz,
                              QelMathVector& dyz) = 0;
  virtual bool IsModelDependant() const { return false; }
  virtual int GetDeformationAlongNormal() const { return 0; }
  /// Not 0 when a guide projection found several solutions.
  virtual int GetHasToBeChecked() const { return 0; }
  virtual void SetHasToBeChecked(int& /*value*/) {}
  virtual bool IsThreadSafe() const { return false; }
  /// No map can be copied: `out` is null and the answer 1.
  virtual int Clone(QelMapFunctionXYZ*& out, QelGeoFactory* factory) const;

 protected:
  ~QelMapFunctionXYZ() override = default;

 private:
  int _ReferenceCount = 0;
};

}  // namespace galvorn
