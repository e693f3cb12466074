#include "galvorn/platform/replay/record.h"

#include <array>
#include <span>

#include "galvorn/platform/base/error.h"
#include "platform/stream/byte_order.h"

// The bytes of a record are a plain stream of its fields, then the CRC-32 of that stream.

namespace galvorn {
namespace {

constexpr unsigned kMagicNumber = 0x524c5647;  // "GVLR"
constexpr int kChecksumSize = 4;

/// The remainder of each byte by the reflected polynomial of IEEE 802.3.
constexpr std::array<std::uint32_t, 256> MakeChecksumTable() {
  constexpr std::uint32_t kPolynomial = 0xedb88320;
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t byte = 0; byte < table.size(); ++byte) {
    std::uint32_t remainder = byte;
    for (int bit = 0; bit < 8; ++bit)
      remainder = (remainder >> 1) ^ (remainder & 1 ? kPolynomial : 0);
    table[byte] = remainder;
  }
  return table;
}

std::uint32_t Checksum(std::span<const std::uint8_t> bytes) {
  static constexpr auto kTable = MakeChecksumTable();
  std::uint32_t remainder = ~0u;
  for (std::uint8_t byte : bytes) remainder = kTable[(remainder ^ byte) & 0xff] ^ (remainder >> 8);
  return ~remainder;
}

/// The bytes before the checksum, once it is verified.
QelBytes CheckedContent(const QelBytes& bytes) {
  if (bytes.size() < kChecksumSize) throw QelStreamError("the record ends too early");
  QelBytes content(bytes.begin(), bytes.end() - kChecksumSize);
  if (LoadLittleEndian(&bytes[content.size()], kChecksumSize) != Checksum(content)) {
    throw QelStreamError("the record is damaged");
  }
  return content;
}

void WriteBytes(QelMathStream& stream, const QelBytes& bytes) {
  stream.WriteString(std::string(bytes.begin(), bytes.end()));
}

QelBytes ReadBytes(QelMathStream& stream) {
  const QelString text = stream.ReadString();
  return {text.str().begin(), text.str().end()};
}

}  // namespace

QelVyrRecordedError QelVyrRecordedError::Of(const QelError& error) {
  return {error.IsA(), error.GetId(), error.GetMsgId()};
}

QelBytes QelVyrRecord::ToBytes() const {
  QelMathStream stream;
  stream.WriteULong(kMagicNumber);
  stream.WriteString(operatorId);
  stream.WriteString(streamFactory);
  stream.WriteShort(levelOfRuntime);
  stream.WriteShort(versionOfStream);
  for (const QelBytes* part : {&input, &output, &topOutput}) WriteBytes(stream, *part);
  stream.WriteLong(value);
  stream.WriteBoolean(error.has_value());
  if (error) {
    stream.WriteString(error->className);
    stream.WriteULong(error->code);
    stream.WriteString(error->messageId);
  }

  QelBytes bytes = stream.GetBytes();
  const std::size_t contentSize = bytes.size();
  bytes.resize(contentSize + kChecksumSize);
  StoreLittleEndian(&bytes[contentSize], Checksum(stream.GetBytes()), kChecksumSize);
  return bytes;
}

QelVyrRecord QelVyrRecord::FromBytes(const QelBytes& bytes) {
  QelMathStream stream(CheckedContent(bytes));
  if (stream.ReadULong() != kMagicNumber) throw QelStreamError("the bytes are not a record");

  QelVyrRecord record;
  record.operatorId = stream.ReadString();
  record.streamFactory = stream.ReadString();
  record.levelOfRuntime = stream.ReadShort();
  record.versionOfStream = stream.ReadShort();
  for (QelBytes* part : {&record.input, &record.output, &record.topOutput})
    *part = ReadBytes(stream);
  record.value = stream.ReadLong();
  if (stream.ReadBoolean()) {
    record.error =
        QelVyrRecordedError{stream.ReadString(), stream.ReadULong(), stream.ReadString()};
  }
  if (stream.GetBytesLeft() != 0) throw QelStreamError("data follows the record");
  return record;
}

}  // namespace galvorn
