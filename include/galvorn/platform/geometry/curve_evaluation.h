#pragma once

#include <array>
#include <vector>

#include "galvorn/platform/math/point.h"
#include "galvorn/platform/spline/eval_command.h"

namespace galvorn {

/// The position (entry 0) and the first three derivatives of a curve at one parameter.
using QelCrvDerivatives = std::array<QelMathVector, 4>;

/// Room for the result of an evaluation, left unset: clearing it would cost as much as evaluating a
/// cubic. Read only the entries that were written.
template <class Result>
union QelEvalBuffer {
  QelEvalBuffer() {}
  Result values;
};

/// The evaluation of a curve at one parameter. The command tells which entries were computed.
class QelCrvEvalLocal {
 public:
  QelCrvEvalCommand GetCommand() const { return _Command; }
  void SetCommand(QelCrvEvalCommand command) { _Command = command; }

  QelMathPoint GetPoint() const { return QelMathPoint(_Values[0]); }
  const QelMathVector& GetFirstDeriv() const { return _Values[1]; }
  const QelMathVector& GetSecondDeriv() const { return _Values[2]; }
  const QelMathVector& GetThirdDeriv() const { return _Values[3]; }
  void SetPoint(const QelMathPoint& point) { _Values[0] = QelMathVector(point); }
  void SetFirstDeriv(const QelMathVector& derivative) { _Values[1] = derivative; }
  void SetSecondDeriv(const QelMathVector& derivative) { _Values[2] = derivative; }
  void SetThirdDeriv(const QelMathVector& derivative) { _Values[3] = derivative; }

  /// All four, by order.
  const QelCrvDerivatives& GetDerivatives() const { return _Values; }
  QelCrvDerivatives& GetDerivatives() { return _Values; }

 private:
  QelCrvEvalCommand _Command = QelCrvEvalCommand::EvalNothing;
  QelCrvDerivatives _Values;
};

/// The evaluations of a curve at several parameters, counted from 0. A bad index raises.
class QelCrvEvalResult {
 public:
  /// Starts afresh with `count` null entries.
  void SetSize(QelCrvEvalCommand command, int count);
  int GetSize() const { return static_cast<int>(_Locals.size()); }
  QelCrvEvalCommand GetCommand() const { return _Command; }
  void SetCommand(QelCrvEvalCommand command) { _Command = command; }

  QelMathPoint GetPoint(int i) const { return GetLocal(i).GetPoint(); }
  const QelMathVector& GetFirstDeriv(int i) const { return GetLocal(i).GetFirstDeriv(); }
  const QelMathVector& GetSecondDeriv(int i) const { return GetLocal(i).GetSecondDeriv(); }
  const QelMathVector& GetThirdDeriv(int i) const { return GetLocal(i).GetThirdDeriv(); }
  void SetPoint(const QelMathPoint& point, int i) { GetLocal(i).SetPoint(point); }
  void SetFirstDeriv(const QelMathVector& vector, int i) { GetLocal(i).SetFirstDeriv(vector); }
  void SetSecondDeriv(const QelMathVector& vector, int i) { GetLocal(i).SetSecondDeriv(vector); }
  void SetThirdDeriv(const QelMathVector& vector, int i) { GetLocal(i).SetThirdDeriv(vector); }

  /// Everything about one point.
  const QelCrvEvalLocal& GetLocal(int i) const;
  QelCrvEvalLocal& GetLocal(int i);

 private:
  QelCrvEvalCommand _Command = QelCrvEvalCommand::EvalNothing;
  std::vector<QelCrvEvalLocal> _Locals;
};

}  // namespace galvorn
