#pragma once

namespace galvorn {

class QelMathFunctionX;
class QelMathInterval;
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

}  // namespace galvorn
