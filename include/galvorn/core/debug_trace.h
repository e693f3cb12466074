#pragma once

#include "galvorn/platform/base/debug.h"

namespace galvorn {

/// The kind of a trace line.
enum QelFrFDebug_Info : int {
  QelFrFDebugLine = 1,
  QelFrFDebugEnter = 2,  ///< opens an indented block
  QelFrFDebugExit = 3,   ///< closes it
};
using QelFrFCombDebug_Info = QelFrFDebug_Info;
using QelFrFBlendDebug_Info = QelFrFDebug_Info;

/// A trace on `QelVyrOutput::GetOut()`, indented by the nesting of enter and exit lines.
class QelFrFDebugTrace {
 public:
  /// Silent, at depth 0.
  QelFrFDebugTrace() = default;
  virtual ~QelFrFDebugTrace() = default;

  /// From 1 on, lines are printed. From 2 on, the first line is followed by the call stack.
  /// It starts the trace afresh.
  void SetTraceLevel(int level);

  /// Traces one line at the level that was set.
  void Trace(const char* message, int kind);

  /// The same under the given flags. The depth moves even while nothing is printed.
  void PrintTrace(const char* message, int kind, const int* tracesOn, const int* stacksOn);

 protected:
  /// Writes the start of a line.
  virtual void PrintPrefix() = 0;

 private:
  QelCompactCallStackManager _CallStack;
  int _TracesOn = 0;
  int _StacksOn = 0;
  bool _StackDumped = false;
  int _Depth = 0;
};

/// One line of the comb trace, whose level is the debug switch "QelFrFCombDebug" at first use.
void qelfrfcombdebug(const char* message, QelFrFCombDebug_Info kind = QelFrFDebugLine);

/// One line of the blend trace, whose level is the debug switch "QelFrFBlendDebug" at first use.
void qelfrfblenddebug(const char* message, QelFrFBlendDebug_Info kind = QelFrFDebugLine);

/// A block of the comb trace: an enter line now, and the exit line when the scope ends.
class QelFrFCombTraceBlock {
 public:
  /// The text must outlive the block.
  explicit QelFrFCombTraceBlock(const char* message) : _Message(message) {
    qelfrfcombdebug(_Message, QelFrFDebugEnter);
  }
  ~QelFrFCombTraceBlock() { qelfrfcombdebug(_Message, QelFrFDebugExit); }
  QelFrFCombTraceBlock(const QelFrFCombTraceBlock&) = delete;
  QelFrFCombTraceBlock& operator=(const QelFrFCombTraceBlock&) = delete;

 private:
  const char* _Message;
};

/// The value of an integer debug switch; 0 unless the debug facility is available.
int QelFrFDebugSwitch(const char* name);

}  // namespace galvorn
