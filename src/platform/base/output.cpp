/*
 * Sends trace text to one process-wide stream that can be swapped. The writers turn a value into
 * text and pass it to WriteText. A QelTraceCapture diverts the stream into its own buffer and puts
 * the former one back when it dies.
 */
#include "galvorn/platform/base/output.h"

#include <cstdint>
#include <iostream>
#include <sstream>

#include "galvorn/platform/base/environment.h"
#include "platform/base/number_text.h"

namespace galvorn {

QelVyrOutput& QelVyrOutput::GetOut() {
  // A static initialiser may trace before the standard streams would otherwise exist.
  static const std::ios_base::Init standardStreams;
  static QelVyrOutput output(QelGetEnv("QelVyrTrace") ? &std::cerr : nullptr);
  return output;
}

void QelVyrOutput::WriteText(std::string_view text) {
  // The sink is used unchecked, so a stream must be set before text gets here.
  _Sink->write(text.data(), static_cast<std::streamsize>(text.size()));
}

void QelVyrOutput::WriteSigned(long long value) { WriteText(std::to_string(value)); }

void QelVyrOutput::WriteUnsigned(unsigned long long value) { WriteText(std::to_string(value)); }

void QelVyrOutput::WriteReal(double value) { WriteText(FormatReal(value, _Precision)); }

void QelVyrOutput::WriteAddress(const void* address) {
  WriteText(FormatHexadecimal(reinterpret_cast<std::uintptr_t>(address)));
}

QelTraceCapture::QelTraceCapture()
    : _Buffer(std::make_unique<std::ostringstream>()),
      _FormerSink(QelVyrOutput::GetOut().SetStream(_Buffer.get())),
      _FormerPrecision(QelVyrOutput::GetOut().GetPrecision()) {}

// Captures that overlap must end in reverse order, since each restores the sink and precision it
// found at its start.
QelTraceCapture::~QelTraceCapture() {
  QelVyrOutput::GetOut().SetStream(_FormerSink);
  QelVyrOutput::GetOut().SetPrecision(_FormerPrecision);
}

std::string QelTraceCapture::GetText() const { return _Buffer->str(); }

}  // namespace galvorn
