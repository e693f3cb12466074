#pragma once

namespace galvorn {

class QelMathNurbsMultiForm;

/// An upper bound of the largest distance between the first forms of two multiforms at equal
/// parameters, on the range of `from`, which `to` must share; either may be rational. On each span
/// between the knots of both, the difference P/w - Q/v is (P v - Q w) / (w v), a ratio of two
/// polynomials whose Bezier coefficients bound it: the largest norm of the numerator's over the
/// least of the denominator's. A span whose bound passes the largest distance seen at the spans'
/// ends and middles by more than 1/64 of it is cut in halves, to 12 halvings; a bound below
/// `negligible` is not cut. So the answer lies between the true distance and 1/64 more, unless a
/// span needs more halvings. Infinite when a denominator's coefficients do not all keep one sign.
double QelDepartureBound(const QelMathNurbsMultiForm& from, const QelMathNurbsMultiForm& to,
                         double negligible);

}  // namespace galvorn
