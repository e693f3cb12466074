#pragma once

// The refusals of the topology layer. All raise `QelTopOpInError`.

namespace galvorn::topology_checks {

/// `what` names the condition that failed; it becomes the error's parameter.
[[noreturn]] void Refuse(const char* what);

inline void Require(bool condition, const char* what) {
  if (!condition) Refuse(what);
}

/// Answers the operand, which must not be null.
template <class T>
T* RequireOperand(T* operand, const char* what) {
  Require(operand != nullptr, what);
  return operand;
}

/// Answers the orientation or the side, which must be +1 or -1.
inline short RequireSign(short sign) {
  Require(sign == 1 || sign == -1, "orientation");
  return sign;
}

/// Answers the index from 0 of a rank from 1 to `count`.
inline int IndexOfRank(int rank, int count) {
  Require(rank >= 1 && rank <= count, "index");
  return rank - 1;
}

}  // namespace galvorn::topology_checks
