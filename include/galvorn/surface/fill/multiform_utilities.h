#pragma once

namespace galvorn {

class QelFrFNurbsMultiForm;
class QelMathPolynomX;

/// The derivative (hodograph) of every form, one degree lower, with every inner multiplicity kept.
/// The result is new and the caller's; null for a null input. A rational input, or a knot span
/// below the parametric resolution, raises `QelFrFOpeInputError` 0x2000c.
QelFrFNurbsMultiForm* DeriveMultiForm(const QelFrFNurbsMultiForm* form);

/// Every form multiplied by `law`, a scalar polynomial of the parameter measured from the first
/// knot. The degree rises by the law's. New and the caller's; null when either argument is null.
/// A rational input, or a two-dimensional one of more than one form, raises 0x2000c.
QelFrFNurbsMultiForm* MultiplyMultiFormByPolynom(const QelFrFNurbsMultiForm* form,
                                                 const QelMathPolynomX* law);

/// For multiforms laid end to end, results[i] (i < count - 1) is the `Check_Cn` answer of order
/// `order` at the junction of list[i] and list[i + 1]: 1 when they agree within `tolerance`.
/// `results` is the caller's and holds count - 1 entries; a null list or array is reported. A
/// tolerance that is not finite raises `QelFrFOpeInputError` 0x20008, `results` left as they were.
void QelCheckContinuityCrvs(int& count, QelFrFNurbsMultiForm** list, int& order, double& tolerance,
                            int*& results);

}  // namespace galvorn
