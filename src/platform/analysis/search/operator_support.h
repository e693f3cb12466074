#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "galvorn/platform/analysis/analysis_operator.h"
#include "galvorn/platform/math/interval.h"

// What the implementations of all operators share: refusals, defaults, creation and the walk.

namespace galvorn::analysis {

/// Raises `QelMathInputError` 0x20003. (`QelMathRequire` raises 0x20008, for a bad value.)
[[noreturn]] void RaiseNullInput(const char* what);
/// Raises `QelMathInputError` 0x20001.
[[noreturn]] void RaiseNoSolution(const char* what);

/// Answers the input, which must not be null.
template <class T>
T* RequireInput(T* input, const char* what) {
  if (input == nullptr) RaiseNullInput(what);
  return input;
}

/// Answers the result, which must have been computed.
template <class T>
const T& RequireResult(const std::optional<T>& result, const char* what) {
  if (!result) RaiseNoSolution(what);
  return *result;
}

/// Answers the value, which must be finite.
double RequireFinite(double value, const char* what);
/// Answers the tolerance, which must be finite and not negative.
double RequireTolerance(double tolerance);
/// The index from 0 of curve 1 or 2; any other rank raises.
int IndexOfPair(int rank);

/// The level of a configuration, or where there is none, that at which the run on this thread
/// finds its feet (`QelFormerFeetWithinReach`): an operator of the analysis called within another's
/// run keeps that run's level.
int LevelOf(const QelSoftwareConfiguration* configuration);

/// The factory given, or else that of the input.
const QelGeoFactory* FactoryOf(const QelGeoFactory* factory, const QelGeometry& input);

/// The interval between two finite values, in either order.
QelMathInterval SortedRange(double a, double b);
/// The interval grown by a margin at each end.
inline QelMathInterval Widened(const QelMathInterval& range, double margin) {
  return {range.GetStart() - margin, range.GetEnd() + margin};
}
/// The values of limits, which must be set and finite.
QelMathInterval RangeOf(const QelCrvLimits& limits);
/// The limits of a curve over a range.
QelCrvLimits LimitsOn(const QelCurve& curve, const QelMathInterval& range);
/// The parameter of a curve at t. At the high end of the range it carries the arc on its left.
QelCrvParam ParamWithin(const QelCurve& curve, const QelMathInterval& range, double t);

/// Makes an operator for a creator, and runs it when the skill is basic.
template <class Operator, class... Arguments>
Operator* CreateOperator(QelSkillValue skill, Arguments&&... arguments) {
  auto created = std::make_unique<Operator>(std::forward<Arguments>(arguments)...);
  if (skill == QelSkillBasic) created->Run();
  return created.release();
}

/// The solutions of a run, with the cursor of `BeginPoints` and `NextPoint`.
template <class Solution>
class SolutionWalk {
 public:
  /// Takes the solutions of a new run, and stands before the first.
  void Assign(std::vector<Solution> solutions) {
    _Solutions = std::move(solutions);
    Begin();
  }

  int Count() const { return static_cast<int>(_Solutions.size()); }
  const std::vector<Solution>& All() const { return _Solutions; }

  void Begin() { _Cursor = -1; }
  bool Next() {
    if (_Cursor < Count()) ++_Cursor;
    return _Cursor < Count();
  }
  /// The solution under the cursor, or the first before a walk. It raises when there is none.
  const Solution& Current() const {
    const int index = _Cursor < 0 ? 0 : _Cursor;
    if (index >= Count()) RaiseNoSolution("solution");
    return _Solutions[index];
  }

 private:
  std::vector<Solution> _Solutions;
  int _Cursor = -1;
};

}  // namespace galvorn::analysis
