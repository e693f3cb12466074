#pragma once

#include <string>
#include <utility>

namespace galvorn {

/// A UTF-8 text, held by value.
class QelString {
 public:
  QelString() = default;
  /// A null text gives the empty string.
  QelString(const char* text) : _Text(text ? text : "") {}
  QelString(std::string text) : _Text(std::move(text)) {}

  /// The number as "%d" prints it.
  static QelString FromInt(int value);
  /// The number as "%g" prints it, whatever the locale.
  static QelString FromDouble(double value);

  /// The leading integer, after any blanks; 0 when there is none.
  int ToInt() const;
  /// The length in bytes.
  int GetLength() const { return static_cast<int>(_Text.size()); }
  const char* c_str() const { return _Text.c_str(); }
  const std::string& str() const { return _Text; }

  QelString& operator+=(const QelString& tail) {
    _Text += tail._Text;
    return *this;
  }
  friend QelString operator+(QelString head, const QelString& tail) { return head += tail; }
  friend bool operator==(const QelString& a, const QelString& b) { return a._Text == b._Text; }
  friend auto operator<=>(const QelString& a, const QelString& b) { return a._Text <=> b._Text; }

 private:
  std::string _Text;
};

using QelUnicodeString = QelString;

}  // namespace galvorn
