/*
 * Supplies the defaults of the function base class and the stream mechanism that writes and
 * restores functions of different kinds. A stored function starts with a three-byte domain tag and
 * a type number. UnStream looks up the hook registered for the tag, asks it for the reader of that
 * type, and lets the reader build the function from the data that follows. Compound functions call
 * UnStream again for their operands, so reading is recursive. The hooks live in one table, shared
 * by the whole process and guarded by a mutex.
 */
#include "galvorn/platform/numerics/function/function_general.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <mutex>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/stream/math_stream.h"
#include "platform/numerics/function/compound.h"

namespace galvorn {
namespace {

using numerics::StreamType;
using Tag = std::array<char, 3>;

// Exactly three bytes are read, and no terminator is looked for.
Tag MakeTag(const char* bytes) { return {bytes[0], bytes[1], bytes[2]}; }

QelMathFunctionReader GetPlatformReader(short type) {
  switch (static_cast<StreamType>(type)) {
    case StreamType::kPolynomial:
      return numerics::ReadPolynomial;
    case StreamType::kLinear:
      return numerics::ReadLinear;
    case StreamType::kQuintic:
      return numerics::ReadQuintic;
    case StreamType::kFraction:
      return numerics::ReadFraction;
    case StreamType::kPiecewise:
      return numerics::ReadPiecewise;
    case StreamType::kCombination:
      return numerics::ReadCombination;
    case StreamType::kComposition:
      return numerics::ReadComposition;
    case StreamType::kDerivative:
      return numerics::ReadDerivative;
  }
  // A number read from a stream may match no enumerator; null tells UnStream that the type is
  // unknown.
  return nullptr;
}

class StreamDomains {
 public:
  static StreamDomains& Get() {
    // The table is built on first use, so registration also works while other static objects are
    // still being initialised.
    static StreamDomains domains;
    return domains;
  }

  void Register(const Tag& tag, QelMathFunctionReaderHook hook) {
    const std::lock_guard<std::mutex> lock(_Mutex);
    // Registering a tag again replaces its earlier hook.
    _Hooks[tag] = hook;
  }

  // The hook is returned by value, so the lock is already released when the caller runs it.
  QelMathFunctionReaderHook Find(const Tag& tag) {
    const std::lock_guard<std::mutex> lock(_Mutex);
    const auto entry = _Hooks.find(tag);
    return entry == _Hooks.end() ? nullptr : entry->second;
  }

 private:
  std::mutex _Mutex;
  // The platform's own domain is present from the start and needs no registration.
  std::map<Tag, QelMathFunctionReaderHook> _Hooks{
      {MakeTag(QelMathFunctionDomainType_Platform), GetPlatformReader}};
};

}  // namespace

const char* QelMathFunctionGeneral::IsA() const { return QelVyrVirtual::IsA(); }

bool QelMathFunctionGeneral::IsAKindOf(const char* name) const {
  // The exact class name is compared first, then the question goes to the base class.
  return name && (std::strcmp(name, IsA()) == 0 || QelVyrVirtual::IsAKindOf(name));
}

bool QelMathFunctionGeneral::IsATypeOf(int /*type*/) const { return false; }

bool QelMathFunctionGeneral::IsOption(int mask) const { return numerics::IsUpToOrder(mask, 0); }

int QelMathFunctionGeneral::GetDirectComponents(int /*room*/,
                                                const QelMathFunctionGeneral** /*unused*/) const {
  return 0;
}

QelMathFunctionGeneral* QelMathFunctionGeneral::Duplicate() const { return nullptr; }

QelMathFunctionGeneral* QelMathFunctionGeneral::DeepDuplicate() const { return nullptr; }

QelMathFunctionGeneral* QelMathFunctionGeneral::DeepDuplicateWithTol(const QelTolerance&) const {
  // The default ignores the tolerance, so a class that overrides only DeepDuplicate gets a working
  // result here too.
  return DeepDuplicate();
}

short QelMathFunctionGeneral::GetStreamDomainType(char* domain) const {
  // A class without a stream form reports a zeroed tag and type -1. The domain may be null when
  // only the type is wanted.
  if (domain) std::fill_n(domain, Tag().size(), '\0');
  return -1;
}

void QelMathFunctionGeneral::Stream(QelMathStream& /*stream*/, const char* /*label*/) const {
  throw QelStreamError(QelString(IsA()) + " has no stream form");
}

unsigned char QelMathFunctionGeneral::_IsStreamable(int /*version*/, unsigned char& answer) const {
  return answer = 0;
}

bool QelMathFunctionGeneral::IsStreamable(const QelMathFunctionGeneral* function, int version) {
  unsigned char answer = 0;
  // Both the returned flag and the answer must be nonzero, and a null function counts as not
  // streamable.
  return function && function->_IsStreamable(version, answer) && answer;
}

void QelMathFunctionGeneral::StreamHead(QelMathStream& stream,
                                        const QelMathFunctionGeneral* function,
                                        const char* className) {
  QelMathRequire(function, "function", "null, where a function is needed");
  Tag tag{};
  const short type = function->GetStreamDomainType(tag.data());
  // UnStream reads these fields back in the same order and widths, so the two must change
  // together.
  for (const char byte : tag) stream.WriteUChar(static_cast<unsigned char>(byte), "Domain");
  stream.WriteShort(type, className);
}

QelMathFunctionX* QelMathFunctionGeneral::UnStream(QelMathStream& stream,
                                                   const QelTolerance& tolerance) {
  // This object lives until the reader returns, so it spans the reading of all nested operands.
  const QelMathStream::Nest nest(stream);
  Tag tag{};
  for (char& byte : tag) byte = static_cast<char>(stream.ReadUChar("Domain"));
  const short type = stream.ReadShort("Type");

  const QelMathFunctionReaderHook hook = StreamDomains::Get().Find(tag);
  if (!hook) throw QelStreamError("unknown function domain");
  const QelMathFunctionReader reader = hook(type);
  // A known domain can still lack the type, so this failure is reported separately.
  if (!reader) throw QelStreamError("unknown function type");
  return reader(stream, tolerance);
}

// The tag must point to at least three readable bytes. The result is true whenever the call
// returns, so it can initialise a static variable.
bool QelMathFunctionGeneral::RegisterStreamDomain(const char* tag, QelMathFunctionReaderHook hook) {
  QelMathRequire(tag, "tag", "null, where a tag is needed");
  StreamDomains::Get().Register(MakeTag(tag), hook);
  return true;
}

namespace numerics {

short WritePlatformDomain(char* domain, StreamType type) {
  if (domain) std::copy_n(QelMathFunctionDomainType_Platform, Tag().size(), domain);
  return static_cast<short>(type);
}

QelMathOperand ReadOperand(QelMathStream& stream, const QelTolerance& tolerance) {
  QelMathOperand operand(QelMathFunctionGeneral::UnStream(stream, tolerance));
  // A reader may return null; stopping here spares callers a check before they use the operand.
  if (!operand) throw QelStreamError("missing function");
  return operand;
}

}  // namespace numerics
}  // namespace galvorn
