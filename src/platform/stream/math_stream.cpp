/*
 * Writes typed values into a byte vector and reads them back in the same order. Three words come
 * first: the magic number, the version and a head word that can be changed later. An item is then
 * a type code followed by its bytes, low byte first; PutType and ExpectType check that the stream
 * runs in the right direction, and ExpectType also checks the code. Blocks put a length before a
 * group of items. _OpenBlocks stacks the open ones, and on reading the innermost limits what Take
 * may use.
 */
#include "galvorn/platform/stream/math_stream.h"

#include <bit>
#include <limits>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/stream/configuration.h"
#include "platform/stream/byte_order.h"

namespace galvorn {
namespace {

constexpr int kByteSize = 1;
constexpr int kShortSize = 2;
constexpr int kWordSize = 4;
constexpr int kDoubleSize = 8;

// Stored low byte first, as 47 56 4c 53, which is why the letters run backwards in the number.
constexpr std::uint32_t kMagicNumber = 0x534c5647;  // "GVLS"
constexpr std::size_t kHeadWordOffset = 2 * kWordSize;

}  // namespace

/// The code before each item. Stored streams hold these values.
enum class QelMathStream::Type : std::uint8_t {
  // Booleans are stored under this code too, as 1 or 0.
  kByte = 1,
  kShort = 2,
  kLong = 3,
  kULong = 4,
  kDouble = 5,
  kString = 6,       ///< a length, then the bytes
  kLongArray = 7,    ///< a count, then the values
  kDoubleArray = 8,  ///< a count, then the values
  kLevel = 9,
  kBlock = 10,  ///< a length, then items
};

QelMathStream::QelMathStream(int version) : _Version(version), _IsReading(false) {
  Put(kMagicNumber, kWordSize);
  Put(version, kWordSize);
  Put(0, kWordSize);
}

QelMathStream::QelMathStream(QelBytes bytes) : _Bytes(std::move(bytes)), _IsReading(true) {
  if (Take(kWordSize) != kMagicNumber) throw QelStreamError("the bytes are not a stream");
  _Version = static_cast<int>(Take(kWordSize));
  if (_Version < 0 || _Version > kCurrentVersion) throw QelStreamError("unknown stream version");
  // The head word is left for GetHeadWord. Taking it here also proves that the stream is long
  // enough to hold it.
  Take(kWordSize);
}

QelMathStream::~QelMathStream() = default;

std::size_t QelMathStream::GetBytesLeft() const {
  if (!_IsReading) return 0;
  // Reading ends at the innermost open block. The position is moved only after a check against
  // this end, so the difference cannot wrap below zero.
  return (_OpenBlocks.empty() ? _Bytes.size() : _OpenBlocks.back().end) - _Position;
}

std::uint32_t QelMathStream::GetHeadWord() const {
  return static_cast<std::uint32_t>(LoadLittleEndian(&_Bytes[kHeadWordOffset], kWordSize));
}

void QelMathStream::SetHeadWord(std::uint32_t word) {
  StoreLittleEndian(&_Bytes[kHeadWordOffset], word, kWordSize);
}

// Single values.

void QelMathStream::WriteBoolean(bool value, const char* label) {
  WriteUChar(value ? 1 : 0, label);
}

bool QelMathStream::ReadBoolean(const char* label) { return ReadUChar(label) != 0; }

void QelMathStream::WriteUChar(unsigned char value, const char* /*label*/) {
  PutType(Type::kByte);
  Put(value, kByteSize);
}

unsigned char QelMathStream::ReadUChar(const char* /*label*/) {
  ExpectType(Type::kByte);
  return static_cast<unsigned char>(Take(kByteSize));
}

void QelMathStream::WriteShort(short value, const char* /*label*/) {
  PutType(Type::kShort);
  Put(value, kShortSize);
}

short QelMathStream::ReadShort(const char* /*label*/) {
  ExpectType(Type::kShort);
  return static_cast<short>(Take(kShortSize));
}

void QelMathStream::WriteLong(int value, const char* /*label*/) {
  PutType(Type::kLong);
  // A negative value is widened to 64 bits and its low four bytes are kept: -1 is stored as ff ff
  // ff ff, and ReadLong turns that back into -1.
  Put(value, kWordSize);
}

int QelMathStream::ReadLong(const char* /*label*/) {
  ExpectType(Type::kLong);
  return static_cast<int>(Take(kWordSize));
}

void QelMathStream::WriteULong(unsigned value, const char* /*label*/) {
  PutType(Type::kULong);
  Put(value, kWordSize);
}

unsigned QelMathStream::ReadULong(const char* /*label*/) {
  ExpectType(Type::kULong);
  return static_cast<unsigned>(Take(kWordSize));
}

void QelMathStream::WriteDouble(double value, const char* /*label*/) {
  PutType(Type::kDouble);
  Put(std::bit_cast<std::uint64_t>(value), kDoubleSize);
}

double QelMathStream::ReadDouble(const char* /*label*/) {
  ExpectType(Type::kDouble);
  return std::bit_cast<double>(Take(kDoubleSize));
}

void QelMathStream::WriteString(const QelString& value, const char* /*label*/) {
  PutType(Type::kString);
  Put(value.GetLength(), kWordSize);
  _Bytes.insert(_Bytes.end(), value.str().begin(), value.str().end());
}

QelString QelMathStream::ReadString(const char* /*label*/) {
  ExpectType(Type::kString);
  const std::size_t length = Take(kWordSize);
  // The length comes from the stream, so it is checked before any pointer is formed from it.
  ExpectBytes(length);
  const std::uint8_t* start = _Bytes.data() + _Position;
  _Position += length;
  return std::string(start, start + length);
}

int QelMathStream::ReadCount(const char* label) {
  const int count = ReadLong(label);
  // The bound suits lists whose entries take at least one byte each. It keeps a damaged count from
  // driving a huge loop or allocation.
  if (count < 0 || static_cast<std::size_t>(count) > GetBytesLeft()) {
    throw QelStreamError("a count does not fit the stream");
  }
  return count;
}

// Arrays.

void QelMathStream::WriteLong(const int* values, int count, const char* /*label*/) {
  PutArrayHead(Type::kLongArray, values, count);
  for (int i = 0; i < count; ++i) Put(values[i], kWordSize);
}

void QelMathStream::ReadLong(int* values, int count, const char* /*label*/) {
  ExpectArrayHead(Type::kLongArray, values, count);
  for (int i = 0; i < count; ++i) values[i] = static_cast<int>(Take(kWordSize));
}

void QelMathStream::WriteDouble(const double* values, int count, const char* /*label*/) {
  PutArrayHead(Type::kDoubleArray, values, count);
  for (int i = 0; i < count; ++i) Put(std::bit_cast<std::uint64_t>(values[i]), kDoubleSize);
}

void QelMathStream::ReadDouble(double* values, int count, const char* /*label*/) {
  ExpectArrayHead(Type::kDoubleArray, values, count);
  for (int i = 0; i < count; ++i) values[i] = std::bit_cast<double>(Take(kDoubleSize));
}

void QelMathStream::PutArrayHead(Type type, const void* values, int count) {
  // An empty array leaves no trace, not even a type code, so the reader must also pass 0, for
  // which ExpectArrayHead takes nothing. An array of three ints takes 1 + 4 + 12 = 17 bytes.
  if (count == 0) return;
  if (count < 0 || !values) throw QelStreamError("there is no array to write");
  PutType(type);
  Put(count, kWordSize);
}

void QelMathStream::ExpectArrayHead(Type type, const void* values, int count) {
  if (count == 0) return;
  if (count < 0 || !values) throw QelStreamError("there is no array to read into");
  ExpectType(type);
  if (static_cast<int>(Take(kWordSize)) != count) throw QelStreamError("an array has another size");
}

// Configurations.

void QelMathStream::WriteConfig(const QelSoftwareConfiguration* configuration) {
  PutType(Type::kLevel);
  Put(GetVyrLevel(configuration), kShortSize);
}

void QelMathStream::ReadConfig(QelSoftwareConfiguration* configuration) {
  // Reading into a shared configuration would change the level for everyone who holds it.
  if (!configuration || configuration->_IsShared) {
    throw QelStreamError("a level is read only into a configuration of the caller's own");
  }
  ExpectType(Type::kLevel);
  const std::uint64_t level = Take(kShortSize);
  if (level >= QelSoftwareConfiguration::kLevelBound)
    throw QelStreamError("a level is out of range");
  configuration->_Level = static_cast<short>(level);
}

// Blocks.

QelStreamHeader QelMathStream::OpenWriteStreamHeader(int /*kind*/) {
  PutType(Type::kBlock);
  // Until the block is closed its length is one that no reader accepts.
  Put(std::numeric_limits<std::uint32_t>::max(), kWordSize);
  // The block starts right after its length word. Opened at byte 12, it has its code at 12, its
  // length at 13 to 16 and its start at 17. The end is not used while writing.
  return OpenBlock(_Bytes.size(), 0);
}

void QelMathStream::CloseWriteStreamHeader(const QelStreamHeader& header) {
  if (_IsReading) throw QelStreamError("the stream is not for writing");
  CheckOpen(header);
  // Blocks still open inside this one are closed with it, innermost first. With a start of 17 and
  // 20 bytes written in all, the length 3 goes into bytes 13 to 16.
  for (; _OpenBlocks.size() >= header._Depth; _OpenBlocks.pop_back()) {
    const std::size_t start = _OpenBlocks.back().start;
    const std::size_t length = _Bytes.size() - start;
    // The largest value itself is refused because it marks a block that is not closed.
    if (length >= std::numeric_limits<std::uint32_t>::max())
      throw QelStreamError("a block is too long");
    StoreLittleEndian(&_Bytes[start - kWordSize], length, kWordSize);
  }
}

QelStreamHeader QelMathStream::OpenReadStreamHeader(int /*kind*/) {
  ExpectType(Type::kBlock);
  const std::size_t length = Take(kWordSize);
  // A block must fit into what is left of the one around it, so an inner end never lies beyond an
  // outer one.
  ExpectBytes(length);
  return OpenBlock(_Position, _Position + length);
}

void QelMathStream::CloseReadStreamHeader(const QelStreamHeader& header) {
  if (!_IsReading) throw QelStreamError("the stream is not for reading");
  CheckOpen(header);
  // Jumping to the end skips items that were not read, and inner blocks still open are dropped
  // along with this one.
  _Position = _OpenBlocks[header._Depth - 1].end;
  _OpenBlocks.resize(header._Depth - 1);
}

QelStreamHeader QelMathStream::OpenBlock(std::size_t start, std::size_t end) {
  _OpenBlocks.push_back({start, end});
  QelStreamHeader header;
  header._Depth = _OpenBlocks.size();
  header._Start = start;
  return header;
}

void QelMathStream::CheckOpen(const QelStreamHeader& header) const {
  // Depths count from 1, so 0 names no block. The start is compared too, because another block may
  // since have been opened at the same depth.
  if (header._Depth == 0 || header._Depth > _OpenBlocks.size() ||
      _OpenBlocks[header._Depth - 1].start != header._Start) {
    throw QelStreamError("the block is not open");
  }
}

QelMathStream::Nest::Nest(QelMathStream& stream) : _Stream(stream) {
  // The check comes before the count is raised: when a constructor throws, its destructor does not
  // run, so nothing could lower the count again.
  if (stream._NestDepth >= kMaxDepth) throw QelStreamError("objects are nested too deeply");
  ++stream._NestDepth;
}

// Bytes.

void QelMathStream::PutType(Type type) {
  if (_IsReading) throw QelStreamError("the stream is not for writing");
  _Bytes.push_back(static_cast<std::uint8_t>(type));
}

// Does not check the direction itself: apart from the constructor that writes the header, callers
// go through PutType first.
void QelMathStream::Put(std::uint64_t bits, int byteCount) {
  const std::size_t start = _Bytes.size();
  _Bytes.resize(start + byteCount);
  StoreLittleEndian(&_Bytes[start], bits, byteCount);
}

void QelMathStream::ExpectType(Type type) {
  if (!_IsReading) throw QelStreamError("the stream is not for reading");
  if (static_cast<Type>(Take(kByteSize)) != type) throw QelStreamError("an item has another type");
}

void QelMathStream::ExpectBytes(std::size_t byteCount) const {
  if (byteCount > GetBytesLeft()) throw QelStreamError("the data ends too early");
}

std::uint64_t QelMathStream::Take(int byteCount) {
  ExpectBytes(byteCount);
  const std::uint64_t bits = LoadLittleEndian(&_Bytes[_Position], byteCount);
  _Position += byteCount;
  return bits;
}

}  // namespace galvorn
