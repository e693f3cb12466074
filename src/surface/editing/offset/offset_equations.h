#pragma once

#include <array>
#include <memory>

#include "galvorn/platform/numerics/function/function_xy.h"
#include "galvorn/platform/numerics/function/normal.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn {

class QelGeoFactory;
class QelSurface;
class QelTolerance;

/// The offset O = S + d N of a surface by the law d = d0 + d1 u + d2 v + d3 u v, with its first
/// and mixed derivatives, for all three coordinates at once. Each kind of answer is kept for the
/// last (u, v) it was asked at, so that x, y and z there cost one evaluation.
class QelFrFOffsetSurEvaluator {
 public:
  /// Borrows the surface and the law (four doubles).
  QelFrFOffsetSurEvaluator(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                           const QelSurface* surface, const double* law);
  virtual ~QelFrFOffsetSurEvaluator();
  QelFrFOffsetSurEvaluator(const QelFrFOffsetSurEvaluator&) = delete;
  QelFrFOffsetSurEvaluator& operator=(const QelFrFOffsetSurEvaluator&) = delete;

  /// Coordinate i of O, O_u, O_v and O_uv.
  double EvalPoint(const double& u, const double& v, int i);
  double EvalFirstDerivU(const double& u, const double& v, int i);
  double EvalFirstDerivV(const double& u, const double& v, int i);
  double EvalSecondDerivUV(const double& u, const double& v, int i);
  /// How many times the geometry was evaluated.
  int GetNumberOfEvaluations() const { return _Evaluations; }

 private:
  enum Kind { kPoint, kDerivU, kDerivV, kDerivUV };
  struct Cache {
    bool valid = false;
    double u = 0, v = 0;
    QelMathVector value;
  };
  const QelTolerance& Tolerance() const;
  const QelMathVector& Answer(Kind kind, double u, double v);
  QelMathVector Compute(Kind kind, double u, double v);

  const QelSurface* _Surface;
  QelGeoFactory* _Factory;
  QelFrFConfiguration _Configuration;
  std::unique_ptr<QelMathNormal> _Normal;
  const double* _Law;
  std::array<Cache, 4> _Caches;
  int _Evaluations = 0;
};

/// One coordinate of the offset as a function of (u, v), for the surface approximation.
class QelFrFOffsetEquation : public QelMathBasisFunctionXY {
  QEL_DECLARE_CLASS(QelFrFOffsetEquation, QelMathBasisFunctionXY);

 public:
  /// A null evaluator or a coordinate above 2 is a null-object error.
  QelFrFOffsetEquation(QelFrFOffsetSurEvaluator* evaluator, unsigned coordinate,
                       const QelTolerance& tolerance);

  double Eval(double u, double v) const override;
  double EvalFirstDerivX(double u, double v) const override;
  double EvalFirstDerivY(double u, double v) const override;
  double EvalSecondDerivXY(double u, double v) const override;

 private:
  QelFrFOffsetSurEvaluator* _Evaluator;
  int _Coordinate;
};

}  // namespace galvorn
