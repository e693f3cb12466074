/*
 * Prints nested enter and exit messages, and on request a call stack, under the control of debug
 * switches. Level 1 turns the messages on and level 2 adds the stack. Each of the two debug
 * functions has one static trace that reads its switch on the first call, so a level changed later
 * goes unnoticed.
 */
#include "galvorn/core/debug_trace.h"

#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/base/output.h"

namespace galvorn {
namespace {

constexpr int kDumpedFrames = 5;

/// A trace that takes its level from a switch, and the name of the switch as its prefix.
class SwitchedTrace : public QelFrFDebugTrace {
 public:
  explicit SwitchedTrace(const char* switchName) : _SwitchName(switchName) {
    SetTraceLevel(QelFrFDebugSwitch(switchName));
  }

 private:
  void PrintPrefix() override { QelVyrOutput::GetOut() << _SwitchName << ' '; }

  // Kept as a pointer, so the name must outlive the trace; the functions below pass literals.
  const char* _SwitchName;
};

using QelFrFCombDebugTrace = SwitchedTrace;
using QelFrFBlendDebugTrace = SwitchedTrace;

}  // namespace

int QelFrFDebugSwitch(const char* name) {
  return QelVyrDebugAvailable() ? QelMathDebug::_integerGetEnv(name) : 0;
}

void QelFrFDebugTrace::SetTraceLevel(int level) {
  _TracesOn = level >= 1;
  _StacksOn = level >= 2;
  _StackDumped = false;
  _Depth = 0;
}

void QelFrFDebugTrace::Trace(const char* message, int kind) {
  // Nothing shows the depth of a silent trace, and leaving it alone lets threads share the trace.
  if (!_TracesOn) return;
  PrintTrace(message, kind, &_TracesOn, &_StacksOn);
  if (_StacksOn) _CallStack.StackChangeConditionalBreakPoint();
}

void QelFrFDebugTrace::PrintTrace(const char* message, int kind, const int* tracesOn,
                                  const int* stacksOn) {
  QelVyrOutput& output = QelVyrOutput::GetOut();
  // Lowering the depth before printing and raising it after puts both braces of a scope at the
  // same indent.
  if (kind == QelFrFDebugExit) --_Depth;
  if (*tracesOn) {
    PrintPrefix();
    for (int level = 0; level < _Depth; ++level) output << " - ";
    if (kind == QelFrFDebugEnter) output << '{';
    if (kind == QelFrFDebugExit) output << '}';
    output << message << '\n';
  }
  if (kind == QelFrFDebugEnter) ++_Depth;

  // The stack is dumped once, until SetTraceLevel clears the flag.
  if (*stacksOn && !_StackDumped) {
    _StackDumped = true;
    _CallStack.SetStackDepth(kDumpedFrames);
    _CallStack.Dump(output);
  }
}

void qelfrfcombdebug(const char* message, QelFrFCombDebug_Info kind) {
  static QelFrFCombDebugTrace trace("QelFrFCombDebug");
  trace.Trace(message, kind);
}

void qelfrfblenddebug(const char* message, QelFrFBlendDebug_Info kind) {
  static QelFrFBlendDebugTrace trace("QelFrFBlendDebug");
  trace.Trace(message, kind);
}

}  // namespace galvorn
