#pragma once

#include <vector>

#include "galvorn/platform/base/virtual.h"

namespace galvorn {

/// The modulated parametrisation f of a relative height w between two guides (or across a gap):
/// f(0) = 0, f(1) = 1, slope s1 at 0 followed to order m1 (the magnitude), slope s2 at 1 followed
/// to order m2, and a straight continuation outside [0, 1] on a side whose magnitude is not 0.
///
/// f is the plane polynomial curve t -> (P(t), Q(t)) of degree N = m1 + m2 + 1 read as a graph:
/// f(w) = Q(t) where P(t) = w. Its Bezier control points are (r1 j/N, s1 r1 j/N) for j <= m1 and
/// (1 - r2 (N-j)/N, 1 - s2 r2 (N-j)/N) above, with r1 = 1/(1 + s1) and r2 = 1/(1 + s2).
/// When the scales vary over a surface, the derivatives of f in its two parameters follow.
class QelTkvModParam : public QelVyrVirtual {
 public:
  /// The identity: magnitudes 0 and 0, scales 0 and 0.
  QelTkvModParam();
  QelTkvModParam(const QelTkvModParam&) = default;
  QelTkvModParam& operator=(const QelTkvModParam&) = default;
  ~QelTkvModParam() override;

  /// Sets the orders of contact at 0 and 1 and builds the primary polynomials.
  void SetMagnitudes(int m1, int m2);
  void GetMagnitudes(int& m1, int& m2) const;
  /// Stores the two scales; nothing is rebuilt.
  void SetScales(double s1, double s2);
  void GetScales(double& s1, double& s2) const;

  /// Builds P and Q with the scales (s1, s2) and takes (d1u, d2u) as their derivatives along the
  /// first surface parameter. With magnitudes (0, 0) the identity.
  void SetModPolByScales(double s1, double s2, double d1u, double d2u);

  /// Builds P and Q with the stored scales times rho = |x1| / |x2|, the ratio of two distances,
  /// and, when their derivatives are given, the derivatives of the effective scales. The identity
  /// when the magnitudes are (0, 0) or |x1| > 1e10 |x2|.
  void SetModPolynomials(double x1, double x2, const double* x1u, const double* x2u,
                         const double* x1v, const double* x2v);

  /// f(w), f'(w) and, when fu is given, the derivatives of f in the two surface parameters.
  void evalModParam(double w, double& f, double& fw, double* fu = nullptr,
                    double* fv = nullptr) const;

  bool IsIdentity() const { return _Identity != 0; }

 private:
  void SetPimaryCoeff();
  void BuildModulation(double s1, double s2);
  double solvePoly(double w) const;
  /// The derivative of Q(t(w)) at fixed w with respect to the scales, chained with their
  /// derivatives c1 and c2 (already times r1^2 and r2^2).
  double DifferentiatedCoeff(double t, double fw, double c1, double c2) const;
  static double Value(const std::vector<double>& c, int degree, double t);
  static double Derivative(const std::vector<double>& c, int degree, double t);

  int _M1 = 0;
  int _M2 = 0;
  int _N = 2;  ///< number of coefficients, degree + 1
  int _Identity = 1;
  double _S1 = 0;
  double _S2 = 0;
  double _D1u = 0, _D2u = 0, _D1v = 0, _D2v = 0;
  double _E1u = 0, _E2u = 0, _E1v = 0, _E2v = 0;
  // Power coefficients, entry i of t^i.
  std::vector<double> _A, _B, _C, _P, _Q;
};

}  // namespace galvorn
