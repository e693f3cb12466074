#pragma once

namespace galvorn {

class QelFrFNurbsMultiForm;

// Derivatives made compatible with a plane or a support surface S. A derivative block holds the 15
// doubles S_u, S_v, S_uu, S_uv, S_vv, three each.

/// out = b - ((b.a) / (a.a)) a. The direction a must not be null.
void RemoveComponentAlong(const double* a, const double* b, double* out);

/// The first and second derivatives of form 1 at the global parameter t, and the first without its
/// component along the normal.
void ProjectFirstDerivative(const QelFrFNurbsMultiForm* multiForm, double t, const double* normal,
                            double* projected, double* d1, double* d2);

/// The second derivative of a curve on S whose first derivative is alpha S_u + beta S_v, nearest
/// to the target x: Q = alpha^2 S_uu + 2 alpha beta S_uv + beta^2 S_vv, plus the least-squares
/// part of x - Q in the tangent plane. The basis must not be degenerate: |det| >= delta.
void SecondDerivativeOnSurface(double delta, double alpha, double beta, const double* block,
                               const double* x, double* out);

/// The same, with (alpha, beta) the least-squares coordinates of d1 in (S_u, S_v).
void ProjectSecondDerivativeOnSurface(double delta, const double* d1, const double* block,
                                      const double* x, double* out);

}  // namespace galvorn
