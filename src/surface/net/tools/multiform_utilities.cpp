/*
 * Small vector computations that bend the derivatives of a curve to fit a plane or a surface.
 * RemoveComponentAlong flattens a vector onto the plane normal to another, and
 * ProjectFirstDerivative applies it to a derivative read from a multi-form. The second-derivative
 * functions share TangentCoordinates, which expresses a vector in the basis S_u, S_v.
 */
#include "surface/net/tools/multiform_utilities.h"

#include <cmath>

#include "galvorn/platform/base/report.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/multiform/multiform.h"

namespace galvorn {

namespace {

double Dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

/// The least-squares coordinates (c1, c2) of r in the basis (a, b): the 2 x 2 normal equations.
void TangentCoordinates(double delta, const double* a, const double* b, const double* r, double& c1,
                        double& c2) {
  const double aa = Dot(a, a);
  const double ab = Dot(a, b);
  const double bb = Dot(b, b);
  const double ra = Dot(r, a);
  const double rb = Dot(r, b);
  // The determinant is |a|^2 |b|^2 sin^2 of the angle between them, so it falls to zero when the
  // vectors are parallel or one is null; the divisions below need it away from zero.
  const double det = bb * aa - ab * ab;
  QEL_ASSERT(std::fabs(det) >= delta);
  c1 = (ra * bb - rb * ab) / det;
  c2 = (rb * aa - ra * ab) / det;
}

}  // namespace

void RemoveComponentAlong(const double* a, const double* b, double* out) {
  // Dividing by a.a means a need not be a unit vector: a = (0, 0, 2) and b = (1, 0, 3) give a
  // ratio of 1.5 and out = (1, 0, 0). The ratio is complete before out is written, so out may be
  // the same array as b.
  const double ratio = Dot(b, a) / Dot(a, a);
  for (int k = 0; k < 3; ++k) out[k] = b[k] - ratio * a[k];
}

void ProjectFirstDerivative(const QelFrFNurbsMultiForm* nurbsMultiFormBase, double t,
                            const double* normal, double* projected, double* d1, double* d2) {
  // The names make the texts of the assertions.
  QEL_ASSERT(0 != nurbsMultiFormBase);
  const QelKnotVector* baseKV = nurbsMultiFormBase->GetKnotVector();
  QEL_ASSERT(0 != baseKV);
  const QelFrFNurbsMultiForm* multiForm = nurbsMultiFormBase;
  const QelKnotVector* knots = baseKV;
  double local = 0.0;
  int arc = 1;
  // Eval takes an arc and a parameter local to it, so the global parameter is converted first.
  knots->ConvertGlobalToLocalParameter(t, local, arc);
  QelMathPoint point;
  QelMathVector first;
  QelMathVector second;
  multiForm->Eval(arc, local, QelCrvEvalCommand::EvalUpToSecondDerivative, &point, &first, &second);
  first.GetCoord(d1[0], d1[1], d1[2]);
  second.GetCoord(d2[0], d2[1], d2[2]);
  RemoveComponentAlong(normal, d1, projected);
}

void SecondDerivativeOnSurface(double delta, double alpha, double beta, const double* block,
                               const double* x, double* out) {
  const double* su = block;
  const double* sv = block + 3;
  const double* suu = block + 6;
  const double* suv = block + 9;
  const double* svv = block + 12;
  double q[3];
  double r[3];
  for (int k = 0; k < 3; ++k) {
    q[k] = alpha * alpha * suu[k] + 2.0 * alpha * beta * suv[k] + beta * beta * svv[k];
    // Q is fixed by the first derivative. What remains free is the second derivative of the
    // surface parameters, which adds a tangent vector; its least-squares fit to this remainder
    // leaves an error normal to the surface.
    r[k] = x[k] - q[k];
  }
  double gamma = 0.0;
  double eta = 0.0;
  TangentCoordinates(delta, su, sv, r, gamma, eta);
  for (int k = 0; k < 3; ++k) out[k] = q[k] + gamma * su[k] + eta * sv[k];
}

void ProjectSecondDerivativeOnSurface(double delta, const double* d1, const double* block,
                                      const double* x, double* out) {
  double alpha = 0.0;
  double beta = 0.0;
  TangentCoordinates(delta, block, block + 3, d1, alpha, beta);
  SecondDerivativeOnSurface(delta, alpha, beta, block, x, out);
}

}  // namespace galvorn
