#pragma once

#include <memory>
#include <vector>

#include "galvorn/platform/numerics/function/function_x.h"

/// What the platform's own functions of one variable share.

namespace galvorn::numerics {

inline constexpr int kHighestOrder = 3;

/// Whether the mask asks for nothing above that order.
constexpr bool IsUpToOrder(int mask, int order) { return mask >= 0 && mask < (2 << order); }

/// The highest of the orders 0 to 2 that the mask asks for, or -1.
constexpr int HighestOrder(int mask) {
  if (mask & kEvalSecondDeriv) return 2;
  if (mask & kEvalFirstDeriv) return 1;
  return (mask & kEvalValue) ? 0 : -1;
}

/// Hands out those of jet[0..2] that the mask asks for.
inline void WriteOrders(const double* jet, int mask, double* f, double* df, double* d2f) {
  if ((mask & kEvalValue) && f) *f = jet[0];
  if ((mask & kEvalFirstDeriv) && df) *df = jet[1];
  if ((mask & kEvalSecondDeriv) && d2f) *d2f = jet[2];
}

/// The derivative of one order, from 0 to 3.
double EvalOrder(const QelMathFunctionX& f, double x, int order);

/// The operand that borrows or owns the function.
QelMathOperand Hold(const QelMathFunctionX* function, QelMathOwnership ownership);
/// The same for several; a function that comes twice is owned once.
std::vector<QelMathOperand> HoldAll(int count, const QelMathFunctionX* const* functions,
                                    QelMathOwnership ownership);
/// Replaces each operand by a deep copy, on the tolerance if one is given. False when one cannot
/// be copied.
bool CopyOperands(std::vector<QelMathOperand>& operands, const QelTolerance* tolerance);
/// `GetDirectComponents` on a list of operands.
int ListOperands(const std::vector<QelMathOperand>& operands, int room,
                 const QelMathFunctionGeneral** components);
/// `_IsStreamable` on a list of operands.
unsigned char AreStreamable(const std::vector<QelMathOperand>& operands, int version,
                            unsigned char& answer);
/// Sorts the breaks from index `first` on, and drops repeats and those not inside the interval.
void TidyBreaks(const QelMathInterval& interval, std::size_t first, std::vector<double>& breaks);

/// Type numbers under the platform's stream tag. They are stored: never renumber them.
enum class StreamType : short {
  kPolynomial = 1,
  kLinear = 2,
  kQuintic = 3,
  kFraction = 4,
  kPiecewise = 5,
  kCombination = 6,
  kComposition = 7,
  kDerivative = 8,
};

/// `GetStreamDomainType` of a platform function.
short WritePlatformDomain(char* domain, StreamType type);
/// Reads a function that the result owns.
QelMathOperand ReadOperand(QelMathStream& stream, const QelTolerance& tolerance);

/// @name The readers of the platform's functions
/// @{
QelMathFunctionX* ReadPolynomial(QelMathStream& stream, const QelTolerance& tolerance);
QelMathFunctionX* ReadLinear(QelMathStream& stream, const QelTolerance& tolerance);
QelMathFunctionX* ReadQuintic(QelMathStream& stream, const QelTolerance& tolerance);
QelMathFunctionX* ReadFraction(QelMathStream& stream, const QelTolerance& tolerance);
QelMathFunctionX* ReadPiecewise(QelMathStream& stream, const QelTolerance& tolerance);
QelMathFunctionX* ReadCombination(QelMathStream& stream, const QelTolerance& tolerance);
QelMathFunctionX* ReadComposition(QelMathStream& stream, const QelTolerance& tolerance);
QelMathFunctionX* ReadDerivative(QelMathStream& stream, const QelTolerance& tolerance);
/// @}

}  // namespace galvorn::numerics
