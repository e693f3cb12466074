// Changes of parameter that keep a rational multiform's shape: the linear fractional maps of its
// range onto itself, under which a NURBS stays a NURBS of the same degree and knots' structure.

#pragma once

namespace galvorn {

class QelMathNurbsMultiForm;

/// Reparametrises every form by t = a + (b - a) u(s), u(s) = s / (s + rho (1 - s)) on the knot
/// range [a, b], exactly: the knots move to their images under the inverse map and each pole keeps
/// its place while its weight is multiplied by (rho + (1 - rho) s_k) at the p knots it spans (the
/// blossom of (rho + (1 - rho) s)^p F(t(s)) at the new knots). `rho` > 0; 1 changes nothing. A
/// polynomial multiform becomes rational. A periodic multiform, or a `rho` not finite and positive,
/// raises 0x20008.
void QelReparametriseRationally(QelMathNurbsMultiForm& forms, double rho);

/// The rho of the map above that brings the weights of a rational multiform of one form as close
/// together as it can, the ratio of the largest to the smallest least over rho from 1e-6 to 1e6
/// (that ratio falls, then rises, with rho, so golden sections find its least): a polynomial form
/// reparametrised by such a map, of any degree since, takes weights that all agree again, and the
/// parameter then runs at the same speed relative to the poles at both ends as far as the weights
/// allow, which a rational change of parameter can make it lose a thousand times over. 1 when the
/// form is polynomial, periodic, or no map evens its weights beyond the noise ratio. The form is
/// not changed, so that other forms of the same parameter can be taken along by the same map.
double QelWeightsEveningRatio(const QelMathNurbsMultiForm& form);

/// Reparametrises the form by `QelWeightsEveningRatio`. Answers whether the form changed.
bool QelEvenTheWeights(QelMathNurbsMultiForm& form);

}  // namespace galvorn
