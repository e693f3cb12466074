/*
 * Reads settings from the process environment as raw text, optional strings or numbers. Beside
 * them it keeps two flags: one for all threads that forces debugging on, and one per thread that a
 * Scope sets and puts back.
 */
#include "galvorn/platform/base/environment.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <string_view>

#include "galvorn/platform/base/string.h"

namespace galvorn {
namespace {

constinit std::atomic<bool> isDebugForced = false;
constinit thread_local bool isUnderHarness = false;

}  // namespace

const char* QelGetEnv(const char* name) { return name ? std::getenv(name) : nullptr; }

std::optional<std::string> QelGetEnvValue(const char* name) {
  const char* text = QelGetEnv(name);
  if (!text) return std::nullopt;
  return text;
}

// Only the presence of the variable counts, not its text, so clearing the forced flag does not
// turn debugging off while the variable is set.
bool QelVyrDebugAvailable() { return isDebugForced || QelGetEnv("QelVyrDebugAvailable"); }

void QelSetVyrDebugAvailable(bool available) { isDebugForced = available; }

int QelMathDebug::_integerGetEnv(const char* name) { return QelString(QelGetEnv(name)).ToInt(); }

double QelMathDebug::_doubleGetEnv(const char* name) {
  const char* text = QelGetEnv(name);
  if (!text) return 0.0;
  // from_chars ignores the locale, but accepts neither leading blanks nor a plus sign.
  std::string_view number = text;
  // For " +2.5" two characters go and 2.5 is read. When nothing but blanks and plus signs is
  // there, the search gives npos, which min turns into the full length; the parse then sees an
  // empty text and value stays 0.
  number.remove_prefix(std::min(number.find_first_not_of(" \t+"), number.size()));
  double value = 0.0;
  std::from_chars(number.data(), number.data() + number.size(), value);
  return value;
}

bool QelVyrIsUnderZmt::IsUnderZmt() { return isUnderHarness; }

QelVyrIsUnderZmt::Scope::Scope(bool underZmt) : _Former(std::exchange(isUnderHarness, underZmt)) {}

QelVyrIsUnderZmt::Scope::~Scope() { isUnderHarness = _Former; }

}  // namespace galvorn
