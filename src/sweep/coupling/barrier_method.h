#pragma once

#include <memory>
#include <vector>

#include "galvorn/platform/numerics/function/function_rn.h"
#include "galvorn/platform/numerics/function/function_xy.h"

namespace galvorn {

class QelGeoFactory;
class QelMathIntervalND;

/// Improves a polyline of P points between two fixed ends so that the sum of the squared cost at
/// its points gets small. As a function of the 2 P coordinates it is that sum plus mu times a
/// logarithmic barrier that keeps the polyline rising in both coordinates, at least delta = 1 /
/// (P + 100) apart, and strictly between its ends. `Run` drives the platform minimiser in an outer
/// loop that checks monotony and convergence.
class QelBarrierFunctionMethod : public QelMathFunctionRN {
 public:
  QelBarrierFunctionMethod(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                           int dimension, int pointCount);
  ~QelBarrierFunctionMethod() override;

  const char* IsA() const override { return "QelBarrierFunctionMethod"; }
  /// Not supported: reported, null.
  QelMathFunctionRN* Duplicate() const override;
  double Eval(const double* x) const override;

  void SetFunction(const QelMathFunctionRN* cost) { _Cost = cost; }
  /// The interval of every variable; taken over.
  void SetBox(QelMathIntervalND* box);
  void SetStartPoint(double u, double v) {
    _UMin = u;
    _VMin = v;
  }
  void SetEndPoint(double u, double v) {
    _UMax = u;
    _VMax = v;
  }
  /// P points of two doubles each.
  void SetInitialPath(const double* const* points);
  void Run();
  /// Copies the result, frees both paths and answers whether the last run converged. A null
  /// array is reported.
  bool GetResult(double** points);

  bool IsMonotone(const double* x) const;
  double BarrierValue(const double* x) const;
  double GetDelta() const { return _Delta; }

 private:
  void Prepass(std::vector<double>& x) const;
  void OuterLoop(std::vector<double>& x, double mu0, double b0, double f1);

  const QelMathFunctionRN* _Cost = nullptr;
  QelGeoFactory* _Factory;
  QelSoftwareConfiguration* _Configuration;
  int _PointCount;
  int _Dimension;
  std::vector<double> _InitialPath;
  std::vector<double> _ResultPath;
  std::unique_ptr<QelMathIntervalND> _Box;
  mutable double _Mu = -1.0;
  double _Delta;
  bool _Converged = false;
  mutable double _Weight = 1.0;
  double _StopThreshold;
  double _UMin = 0.0, _VMin = 0.0, _UMax = 0.0, _VMax = 0.0;
};

/// g(u, v) = (c f(u, v))^2 for a cost f of two variables.
class QelSquareFunctionRN : public QelMathFunctionXY {
 public:
  QelSquareFunctionRN(const QelMathFunctionRN* f, double factor) : _F(f), _Factor(factor) {}
  const char* IsA() const override { return "QelSquareFunctionRN"; }
  double Eval(double u, double v) const override;
  void Eval(double u, double v, int mask, double* value, double* du = nullptr, double* dv = nullptr,
            double* duu = nullptr, double* duv = nullptr, double* dvv = nullptr) const override;

 private:
  const QelMathFunctionRN* _F;
  double _Factor;
};

}  // namespace galvorn
