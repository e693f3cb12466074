#pragma once

#include "galvorn/platform/base/skill.h"
#include "galvorn/platform/geometry/forward.h"
#include "galvorn/platform/math/point.h"

namespace galvorn {

class QelSoftwareConfiguration;

/// The base of the operators that measure or approximate geometry.
///
/// - A `QelCreate...` function returns a new operator, never null, which the caller ends with
///   `delete` or `Remove`. The basic skill runs it at once. The configuration may be null and
///   changes nothing. The factory may be null: that of the input is then used.
/// - Creation is cheap. The first `Run` sets the search up and later ones reuse it, so after an
///   edit of the geometry in place, give it again or make a new operator.
/// - Geometry is borrowed; points and limits are copied. Destructors and setters never touch a
///   former input, which may be gone.
/// - Limits default to the current ones, may reach the maximal ones, and may have no length.
///   Setting them keeps the solutions until the next `Run`.
/// - Each call that gives a factory object makes a new one, which is the caller's.
/// - `BeginPoints` stands before the first solution and `NextPoint` is false when none is left;
///   `BeginCurves` and `NextCurve` do the same. Without a walk the getters read the first
///   solution. Solutions rise with the parameter of the first curve, and one at an end is exactly
///   the end parameter.
/// - No solution is not an error. `QelMathInputError` is raised with 0x20003 for a null input,
///   0x20008 for a bad or non-finite value, and 0x20001 for a solution that does not exist.
class QelAnalysisOperator {
 public:
  QelAnalysisOperator(const QelAnalysisOperator&) = delete;
  QelAnalysisOperator& operator=(const QelAnalysisOperator&) = delete;
  virtual ~QelAnalysisOperator() = default;

  /// Computes the results and answers 0 on success. It may be repeated after any setter.
  virtual int Run() = 0;

 protected:
  QelAnalysisOperator() = default;
};

/// A point argument: a mathematical point, or the present position of a point of a factory.
/// A null or non-finite point raises.
class QelPointArgument {
 public:
  QelPointArgument(const QelMathPoint& point);
  QelPointArgument(const QelPoint* point);

  const QelMathPoint& GetPosition() const { return _Position; }

 private:
  QelMathPoint _Position;
};

}  // namespace galvorn
