/*
 * Evaluates the quotient of two functions with derivatives up to the third. The evaluation methods
 * all go through EvalQuotient, which fetches the values and derivatives of both operands and
 * solves for those of the quotient. Plain copies share owned operands, while deep copies duplicate
 * them. The stream form is a head followed by the numerator and then the denominator, and
 * ReadFraction depends on that order.
 */
#include "galvorn/platform/numerics/function/fraction.h"

#include <algorithm>

#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/stream/math_stream.h"
#include "platform/numerics/function/compound.h"

namespace galvorn {

using numerics::kHighestOrder;

// If both arguments are the same function, the denominator shares the numerator's operand, so an
// owned function is deleted once. The members are set before the null check in the body, so when
// that check throws, an owned argument that was not null is still released.
QelMathFractionX::QelMathFractionX(const QelMathFunctionX* numerator,
                                   const QelMathFunctionX* denominator,
                                   const QelTolerance& /*tolerance*/, QelMathOwnership ownership)
    : _Numerator(numerics::Hold(numerator, ownership)),
      _Denominator(denominator == numerator ? _Numerator : numerics::Hold(denominator, ownership)) {
  QelMathRequire(numerator && denominator, "function",
                 "null, where a numerator and a denominator are needed");
}

void QelMathFractionX::SetDenominator(const QelMathFunctionX* denominator,
                                      QelMathOwnership ownership) {
  QelMathRequire(denominator, "function", "null, where a denominator is needed");
  // A borrowed operand has use count 0 and goes on, so that the same function can change from
  // borrowed to owned. Holding an already owned function again would give it a second, independent
  // owner.
  if (denominator == GetDenominator() && _Denominator.use_count() > 0) return;  // owned already
  // If the numerator already owns this function, its operand is shared, whatever ownership was
  // asked for.
  _Denominator = denominator == GetNumerator() && _Numerator.use_count() > 0
                     ? _Numerator
                     : numerics::Hold(denominator, ownership);
}

// Writes order + 1 numbers to out, the value first, so out needs that much room.
void QelMathFractionX::EvalQuotient(double x, int order, double* out) const {
  double n[kHighestOrder + 1] = {};
  double d[kHighestOrder + 1] = {};
  _Numerator->EvalUpTo(x, order, n);
  _Denominator->EvalUpTo(x, order, d);
  if (d[0] == 0.0) {
    // At an exact zero of the denominator every requested order gets the same infinite value, with
    // the sign of the numerator; a numerator of 0 counts as positive.
    std::fill_n(out, order + 1, n[0] < 0.0 ? -QelMathInfinite : QelMathInfinite);
    return;
  }
  // Leibniz's rule on n = q d, solved for the highest derivative of q.
  double* q = out;
  // Each line uses the orders found above it, so the sequence matters. For 1 / x at x = 2, n is 1,
  // 0, 0, 0 and d is 2, 1, 0, 0, which gives 0.5, -0.25, 0.25 and -0.375.
  q[0] = n[0] / d[0];
  if (order >= 1) q[1] = (n[1] - q[0] * d[1]) / d[0];
  if (order >= 2) q[2] = (n[2] - 2.0 * q[1] * d[1] - q[0] * d[2]) / d[0];
  if (order >= 3) q[3] = (n[3] - 3.0 * (q[2] * d[1] + q[1] * d[2]) - q[0] * d[3]) / d[0];
}

double QelMathFractionX::Eval(const double& x) const {
  double jet[1];
  EvalQuotient(x, 0, jet);
  return jet[0];
}

double QelMathFractionX::EvalFirstDeriv(const double& x) const {
  double jet[2];
  EvalQuotient(x, 1, jet);
  return jet[1];
}

double QelMathFractionX::EvalSecondDeriv(const double& x) const {
  double jet[3];
  EvalQuotient(x, 2, jet);
  return jet[2];
}

double QelMathFractionX::EvalThirdDeriv(const double& x) const {
  double jet[4];
  EvalQuotient(x, 3, jet);
  return jet[3];
}

void QelMathFractionX::Eval(double x, int mask, double* f, double* df, double* d2f) const {
  const int order = numerics::HighestOrder(mask);
  // With no known order requested, the outputs stay untouched and the operands are not evaluated.
  if (order < 0) return;
  double jet[kHighestOrder + 1] = {};
  EvalQuotient(x, order, jet);
  numerics::WriteOrders(jet, mask, f, df, d2f);
}

void QelMathFractionX::GetBreakParameters(const QelMathInterval& interval,
                                          std::vector<double>& breaks) const {
  // Breaks already in the list belong to the caller; only those added from here on are sorted and
  // filtered.
  const std::size_t first = breaks.size();
  _Numerator->GetBreakParameters(interval, breaks);
  _Denominator->GetBreakParameters(interval, breaks);
  numerics::TidyBreaks(interval, first, breaks);
}

bool QelMathFractionX::IsATypeOf(int type) const {
  return type == QelMathFractionXType || QelMathFunctionX::IsATypeOf(type);
}

bool QelMathFractionX::IsOption(int mask) const {
  return numerics::IsUpToOrder(mask, kHighestOrder);
}

int QelMathFractionX::GetDirectComponents(int room,
                                          const QelMathFunctionGeneral** components) const {
  // The listed pointers stay valid after the temporary list is gone, because the members still
  // hold the operands.
  return numerics::ListOperands({_Numerator, _Denominator}, room, components);
}

QelMathFractionX* QelMathFractionX::Duplicate() const { return new QelMathFractionX(*this); }

QelMathFractionX* QelMathFractionX::DeepDuplicate() const { return CopyDeeply(nullptr); }

QelMathFractionX* QelMathFractionX::DeepDuplicateWithTol(const QelTolerance& tolerance) const {
  return CopyDeeply(&tolerance);
}

QelMathFractionX* QelMathFractionX::CopyDeeply(const QelTolerance* tolerance) const {
  std::vector<QelMathOperand> operands = {_Numerator, _Denominator};
  // The copies are made in a separate list, so a failure leaves this fraction as it was and yields
  // null. A function that served as both operands becomes two separate copies.
  if (!numerics::CopyOperands(operands, tolerance)) return nullptr;
  auto* copy = new QelMathFractionX(*this);
  copy->_Numerator = operands[0];
  copy->_Denominator = operands[1];
  return copy;
}

short QelMathFractionX::GetStreamDomainType(char* domain) const {
  return numerics::WritePlatformDomain(domain, numerics::StreamType::kFraction);
}

void QelMathFractionX::Stream(QelMathStream& stream, const char* /*label*/) const {
  StreamHead(stream, this, IsA());
  _Numerator->Stream(stream, "Numerator");
  _Denominator->Stream(stream, "Denominator");
}

unsigned char QelMathFractionX::_IsStreamable(int version, unsigned char& answer) const {
  return numerics::AreStreamable({_Numerator, _Denominator}, version, answer);
}

QelMathFunctionX* numerics::ReadFraction(QelMathStream& stream, const QelTolerance& tolerance) {
  // The unique pointer keeps the numerator from leaking if reading the denominator throws.
  std::unique_ptr<QelMathFunctionX> numerator(QelMathFunctionX::UnStream(stream, tolerance));
  std::unique_ptr<QelMathFunctionX> denominator(QelMathFunctionX::UnStream(stream, tolerance));
  return new QelMathFractionX(numerator.release(), denominator.release(), tolerance,
                              QelMathOwnership::Own);
}

}  // namespace galvorn
