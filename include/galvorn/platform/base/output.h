#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "galvorn/platform/base/string.h"

namespace galvorn {

template <class T>
class QelList;

/// A destination for traces and dumps. Without a sink it formats nothing, so tracing is free.
///
/// Texts are UTF-8, and numbers ignore the locale.
class QelVyrOutput {
 public:
  /// An output that discards everything.
  QelVyrOutput() = default;
  /// An output onto a stream that stays the caller's.
  explicit QelVyrOutput(std::ostream* sink) : _Sink(sink) {}

  /// The trace output of the process. It starts on the standard error stream when the switch
  /// "QelVyrTrace" is set, and otherwise without a sink.
  static QelVyrOutput& GetOut();

  /// Changes the sink and gives back the former one. Null silences the output.
  std::ostream* SetStream(std::ostream* sink) { return std::exchange(_Sink, sink); }
  /// Whether anything is written: lets a caller skip a costly dump.
  bool IsActive() const { return _Sink != nullptr; }

  /// The significant digits of reals; 6 at first.
  void SetPrecision(int digits) { _Precision = digits; }
  int GetPrecision() const { return _Precision; }

  QelVyrOutput& operator<<(std::string_view text) {
    if (_Sink) WriteText(text);
    return *this;
  }
  /// A null text writes nothing.
  QelVyrOutput& operator<<(const char* text) {
    return _Sink && text ? *this << std::string_view(text) : *this;
  }
  QelVyrOutput& operator<<(const std::string& text) { return *this << std::string_view(text); }
  QelVyrOutput& operator<<(const QelString& text) { return *this << text.str(); }
  QelVyrOutput& operator<<(char character) { return *this << std::string_view(&character, 1); }

  /// Writes an integer or an enumerator as a number; so too a `bool` and an `unsigned char`.
  template <class Integer,
            std::enable_if_t<std::is_integral_v<Integer> || std::is_enum_v<Integer>, int> = 0>
  QelVyrOutput& operator<<(Integer value) {
    if (!_Sink) return *this;
    if constexpr (std::is_unsigned_v<Integer>) {
      WriteUnsigned(value);
    } else {
      WriteSigned(static_cast<long long>(value));
    }
    return *this;
  }
  QelVyrOutput& operator<<(double value) {
    if (_Sink) WriteReal(value);
    return *this;
  }
  QelVyrOutput& operator<<(const void* address) {
    if (_Sink) WriteAddress(address);
    return *this;
  }
  /// Applies `std::endl` or `std::flush`.
  QelVyrOutput& operator<<(std::ostream& (*manipulator)(std::ostream&)) {
    if (_Sink) manipulator(*_Sink);
    return *this;
  }
  /// Writes a list as "{ 1 2 3 }".
  template <class T>
  QelVyrOutput& operator<<(const QelList<T>& list) {
    if (!_Sink) return *this;
    *this << '{';
    for (const T& item : list) *this << ' ' << item;
    return *this << " }";
  }

 private:
  void WriteText(std::string_view text);
  void WriteSigned(long long value);
  void WriteUnsigned(unsigned long long value);
  void WriteReal(double value);
  void WriteAddress(const void* address);

  std::ostream* _Sink = nullptr;
  int _Precision = 6;
};

/// Collects what is written to `QelVyrOutput::GetOut()` while it lives.
class QelTraceCapture {
 public:
  QelTraceCapture();
  ~QelTraceCapture();
  QelTraceCapture(const QelTraceCapture&) = delete;
  QelTraceCapture& operator=(const QelTraceCapture&) = delete;

  /// Everything written so far.
  std::string GetText() const;

 private:
  std::unique_ptr<std::ostringstream> _Buffer;
  std::ostream* _FormerSink;
  int _FormerPrecision;
};

}  // namespace galvorn
