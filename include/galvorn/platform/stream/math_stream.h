#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "galvorn/platform/base/string.h"

namespace galvorn {

class QelMathAxis;
class QelMathPoint;
class QelMathVector;
class QelMathVector2D;
class QelSoftwareConfiguration;

using QelBytes = std::vector<std::uint8_t>;

/// Stands for an open block of a stream, until the call that closes it.
class QelStreamHeader {
 private:
  friend class QelMathStream;

  std::size_t _Depth = 0;  ///< 1 for an outermost block, 0 for none
  std::size_t _Start = 0;  ///< where the block's data starts
};

/// A sequence of typed values in memory, made either for writing or for reading.
///
/// Values are read by position: labels are neither stored nor compared. Whatever cannot be read as
/// asked raises `QelStreamError`: another type, a read past the end, a bad count, a bad head.
///
/// The bytes are a head (magic number, version, one word for derived streams), then little-endian
/// items, each behind a one-byte type code. A "Long" has 32 bits. Reals come back bit for bit.
class QelMathStream {
 public:
  static constexpr int kCurrentVersion = 2000;

  /// An empty stream for writing.
  explicit QelMathStream(int version = kCurrentVersion);
  /// A stream for reading what `GetBytes` gave.
  explicit QelMathStream(QelBytes bytes);
  virtual ~QelMathStream();
  QelMathStream(const QelMathStream&) = delete;
  QelMathStream& operator=(const QelMathStream&) = delete;

  /// The whole stream, head included.
  const QelBytes& GetBytes() const { return _Bytes; }
  /// The bytes still to be read in the innermost open block, or else in the stream.
  std::size_t GetBytesLeft() const;
  /// The version of the format, as the writer gave it.
  int GetVersion() const { return _Version; }
  bool IsReading() const { return _IsReading; }

  /// Booleans and unsigned chars share a type code, so either reads the other.
  void WriteBoolean(bool value, const char* label = "");
  void WriteUChar(unsigned char value, const char* label = "");
  void WriteShort(short value, const char* label = "");
  void WriteLong(int value, const char* label = "");
  void WriteULong(unsigned value, const char* label = "");
  void WriteDouble(double value, const char* label = "");
  void WriteString(const QelString& value, const char* label = "");

  bool ReadBoolean(const char* label = "");
  unsigned char ReadUChar(const char* label = "");
  short ReadShort(const char* label = "");
  int ReadLong(const char* label = "");
  unsigned ReadULong(const char* label = "");
  double ReadDouble(const char* label = "");
  QelString ReadString(const char* label = "");

  /// Arrays. The reader refuses another stored count. A count of 0 writes and reads nothing.
  void WriteLong(const int* values, int count, const char* label = "");
  void WriteDouble(const double* values, int count, const char* label = "");
  void ReadLong(int* values, int count, const char* label = "");
  void ReadDouble(double* values, int count, const char* label = "");

  /// Reads a Long that counts the items to come, and refuses one that is negative or above the
  /// bytes left. Every reader uses it before it allocates.
  int ReadCount(const char* label = "");

  /// Points, vectors and axes, as plain doubles. They are defined with those types.
  void WritePoint(const QelMathPoint& point, const char* label = "");
  void WriteVector(const QelMathVector& vector, const char* label = "");
  void WriteVector2D(const QelMathVector2D& vector, const char* label = "");
  void WriteAxis(const QelMathAxis& axis, const char* label = "");
  QelMathPoint ReadPoint(const char* label = "");
  QelMathVector ReadVector(const char* label = "");
  QelMathVector2D ReadVector2D(const char* label = "");
  QelMathAxis ReadAxis(const char* label = "");

  /// Writes the level of a configuration; 0 for null.
  void WriteConfig(const QelSoftwareConfiguration* configuration);
  /// Gives an existing configuration the level that was written. A shared one is refused.
  void ReadConfig(QelSoftwareConfiguration* configuration);

  /// A block stores its length, so that a reader may leave its end unread. Blocks nest, and no read
  /// passes the end of the innermost one. Closing a block also closes those left open inside it.
  QelStreamHeader OpenWriteStreamHeader(int kind = 1);
  void CloseWriteStreamHeader(const QelStreamHeader& header);
  QelStreamHeader OpenReadStreamHeader(int kind = 1);
  void CloseReadStreamHeader(const QelStreamHeader& header);

  /// There is no readable form of a stream: never a dump, and comments are dropped.
  bool IsDumpMode() const { return false; }
  void OpenDumpComment(const char* /*text*/ = "") {}
  void CloseDumpComment(const char* /*text*/ = "") {}

  /// The guard that a recursive reader takes: it refuses a depth above `kMaxDepth`.
  class Nest {
   public:
    static constexpr int kMaxDepth = 200;

    explicit Nest(QelMathStream& stream);
    ~Nest() { --_Stream._NestDepth; }
    Nest(const Nest&) = delete;
    Nest& operator=(const Nest&) = delete;

   private:
    QelMathStream& _Stream;
  };

 protected:
  /// The word of the head that is left to derived streams; 0 at first.
  std::uint32_t GetHeadWord() const;
  void SetHeadWord(std::uint32_t word);

 private:
  enum class Type : std::uint8_t;

  /// Where the data of an open block starts and, when reading, ends.
  struct Block {
    std::size_t start;
    std::size_t end;
  };

  void PutType(Type type);
  void Put(std::uint64_t bits, int byteCount);
  void PutArrayHead(Type type, const void* values, int count);
  void ExpectType(Type type);
  void ExpectArrayHead(Type type, const void* values, int count);
  void ExpectBytes(std::size_t byteCount) const;
  std::uint64_t Take(int byteCount);
  QelStreamHeader OpenBlock(std::size_t start, std::size_t end);
  void CheckOpen(const QelStreamHeader& header) const;

  QelBytes _Bytes;
  std::vector<Block> _OpenBlocks;
  std::size_t _Position = 0;
  int _Version = 0;
  int _NestDepth = 0;
  bool _IsReading;
};

using QelVyrStreamImpl = QelMathStream;

}  // namespace galvorn
