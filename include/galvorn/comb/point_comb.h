#pragma once

#include "galvorn/comb/comb_3d.h"
#include "galvorn/platform/math/point.h"

namespace galvorn {

class QelLine;

/// A 3D comb shrunk to one point P, where a boundary collapses: a fan of directions that still
/// varies with the parameter. Its frame is F1 the fan's direction at t, T null and F3 the unit
/// normal of the plane of the first and last directions.
class QelFrFPointComb : public QelFrF3DComb {
 public:
  /// The errors of the 3D comb; without a factory the null-object error; a point that is not
  /// finite input error 0x20008. A short line of the factory from P gives the parameters of the
  /// limits.
  QelFrFPointComb(QelGeoFactory* factory, const QelMathPoint& point,
                  const QelMathSetOfPointsND* params, const QelMathSetOfPointsND* directions);
  ~QelFrFPointComb() override;

  /// The point kind only.
  bool IsATypeOf(const QelTypeOfComb& type) const override;
  /// Writes P when the pointer is not null.
  virtual void GetPoint(double* point) const;

 protected:
  void Dump() const override;
  /// P, and null derivatives, whatever t.
  void EvalCrv(double t, int mask, double* point, double* first, double* second) const override;
  /// The 3D frame outside normal mode, with F3 from the first and last directions.
  void EvalLocalCoordSystem(std::unique_ptr<QelError>& error, double t, double* f1, double* tangent,
                            double* f3, double* df1, double* dTangent, double* df3) const override;

 private:
  QelMathPoint _Point;
  QelLine* _SupportLine = nullptr;  ///< made in the factory, removed at destruction
};

}  // namespace galvorn
