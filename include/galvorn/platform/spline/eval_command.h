#pragma once

namespace galvorn {

/// What an evaluation of a curve has to compute: independent bits, combined with `|`.
enum class QelCrvEvalCommand : int {
  EvalNothing = 0,
  EvalPoint = 1,
  EvalFirstDerivative = 2,
  EvalSecondDerivative = 4,
  EvalThirdDerivative = 8,
  EvalUpToFirstDerivative = 3,
  EvalUpToSecondDerivative = 7,
  EvalUpToThirdDerivative = 15,
};

/// What either command asks for.
constexpr QelCrvEvalCommand operator|(QelCrvEvalCommand a, QelCrvEvalCommand b) {
  return static_cast<QelCrvEvalCommand>(static_cast<int>(a) | static_cast<int>(b));
}

/// What both commands ask for.
constexpr QelCrvEvalCommand operator&(QelCrvEvalCommand a, QelCrvEvalCommand b) {
  return static_cast<QelCrvEvalCommand>(static_cast<int>(a) & static_cast<int>(b));
}

/// Adds what `b` asks for to `a`.
constexpr QelCrvEvalCommand& operator|=(QelCrvEvalCommand& a, QelCrvEvalCommand b) {
  return a = a | b;
}

/// Whether the command asks for the derivative of that order; order 0 is the point.
constexpr bool QelAsksForOrder(QelCrvEvalCommand command, int order) {
  return (static_cast<int>(command) >> order & 1) != 0;
}

/// The highest order that the command asks for, or -1 when it asks for nothing.
constexpr int QelHighestOrder(QelCrvEvalCommand command) {
  int order = 3;
  while (order >= 0 && !QelAsksForOrder(command, order)) --order;
  return order;
}

/// The command for the point and all derivatives up to `order` (0 to 3).
constexpr QelCrvEvalCommand QelEvalUpToOrder(int order) {
  return static_cast<QelCrvEvalCommand>((2 << order) - 1);
}

}  // namespace galvorn
