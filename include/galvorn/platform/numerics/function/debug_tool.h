#pragma once

#include "galvorn/platform/math/interval.h"

namespace galvorn {

class QelMathFunctionGeneral;
class QelMathFunctionX;
class QelMathSetOfPointsND;
class QelVyrOutput;

/// Prints functions as tables.
class QelMathFunctionDebugTool {
 public:
  /// The output must outlive the tool.
  explicit QelMathFunctionDebugTool(QelVyrOutput& output) : _Output(&output) {}

  /// One "parameter value" line for each of `count` even samples of the derivative of that order,
  /// from 0 to 3. Nothing is evaluated while the output is off.
  void SampleDump(const QelMathFunctionX& function, const QelMathInterval& interval, int count,
                  int order = 0) const;

 private:
  QelVyrOutput* _Output;
};

/// The dumper of a two-variable function and of paths across its domain, for a viewer. There is
/// no viewer, so it writes nothing: it exists so that callers may make it on every run.
class QelDumpFXYOnSTL {
 public:
  /// The domain of the function, u then v.
  QelDumpFXYOnSTL(const QelMathInterval& u, const QelMathInterval& v) : _U(u), _V(v) {}

  /// The domain given at construction.
  const QelMathInterval& GetFirstInterval() const { return _U; }
  const QelMathInterval& GetSecondInterval() const { return _V; }

  /// The factor that would bring the function's values to the size of its domain: always 1.
  double GetScale(const QelMathFunctionGeneral* /*function*/) const { return 1; }

  /// Would show a path of (u, v) points under a title; does nothing.
  void PrintPath(const QelMathSetOfPointsND& /*path*/, const char* /*title*/) const {}
  /// The same for `count` points given as u, v pairs.
  void PrintPath(int /*count*/, const double* /*path*/, const char* /*title*/) const {}

 private:
  QelMathInterval _U, _V;
};

}  // namespace galvorn
