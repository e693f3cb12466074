/*
 * Writes items to a stream of bytes, reads them back, and checks that values return bit for bit
 * and that mismatches raise QelStreamError. Write and Read go through the same items in the same
 * order and have to change together. Headers enclose blocks, which lets a reader leave the end of
 * a block unread and go on after it. Further tests damage the bytes, read with another type or
 * count, and nest too deep.
 */
#include "galvorn/platform/stream/math_stream.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn {
namespace {

/// One item of every type.
struct Sample {
  bool flag = false;
  unsigned char byte = 0;
  short small = 0;
  int longs[3] = {};
  unsigned word = 0;
  double reals[4] = {};
  QelString text;
  short level = 0;
};

// The values sit at the edges of their types: integer limits, a negative zero, the smallest
// denormal, a NaN with a payload. The text has a zero byte inside, so its length of 4 is given: a,
// the zero and the two UTF-8 bytes of the last letter.
const Sample kSample{true,
                     255,
                     SHRT_MIN,
                     {INT_MIN, INT_MAX, -1},
                     UINT_MAX,
                     {-0.0, 5e-324, std::nan("7"), 0.1},
                     std::string("a\0é", 4),
                     31999};

QelBytes Write(const Sample& sample) {
  QelMathStream stream;
  stream.WriteBoolean(sample.flag, "Flag");
  stream.WriteUChar(sample.byte);
  stream.WriteShort(sample.small);
  const QelStreamHeader header = stream.OpenWriteStreamHeader(1);
  stream.WriteLong(sample.longs[0]);
  stream.WriteLong(sample.longs + 1, 2);
  // Read does not ask for this empty array, so closing the block there must pass over whatever was
  // written for it.
  stream.WriteDouble(nullptr, 0);
  stream.CloseWriteStreamHeader(header);
  stream.WriteULong(sample.word);
  stream.WriteDouble(sample.reals[0]);
  stream.WriteDouble(sample.reals + 1, 3, "Reals");
  stream.WriteString(sample.text);
  stream.WriteConfig(GetVyrSoftwareConfiguration(sample.level));
  return stream.GetBytes();
}

Sample Read(const QelBytes& bytes) {
  QelMathStream stream(bytes);
  Sample sample;
  // The label differs from the one written, and the reals are read without theirs: labels take no
  // part in the matching.
  sample.flag = stream.ReadBoolean("Another label");
  sample.byte = stream.ReadUChar();
  sample.small = stream.ReadShort();
  const QelStreamHeader header = stream.OpenReadStreamHeader(1);
  sample.longs[0] = stream.ReadLong();
  stream.ReadLong(sample.longs + 1, 2);
  stream.CloseReadStreamHeader(header);
  sample.word = stream.ReadULong();
  sample.reals[0] = stream.ReadDouble();
  stream.ReadDouble(sample.reals + 1, 3);
  sample.text = stream.ReadString();
  // ReadConfig changes the object it is given, so it gets one of its own here. Reading into the
  // shared one of level 10 is refused in a test below.
  QelSoftwareConfiguration configuration;
  stream.ReadConfig(&configuration);
  sample.level = GetVyrLevel(&configuration);
  return sample;
}

TEST(MathStream, EveryItemComesBackBitForBit) {
  const Sample sample = Read(Write(kSample));
  EXPECT_TRUE(sample.flag);
  EXPECT_EQ(sample.byte, kSample.byte);
  EXPECT_EQ(sample.small, kSample.small);
  EXPECT_EQ(sample.word, kSample.word);
  EXPECT_EQ(std::memcmp(sample.longs, kSample.longs, sizeof sample.longs), 0);
  // Bytes are compared because == would fail on the NaN and would take -0.0 for 0.0.
  EXPECT_EQ(std::memcmp(sample.reals, kSample.reals, sizeof sample.reals), 0);
  EXPECT_EQ(sample.text.str(), kSample.text.str());
  EXPECT_EQ(sample.level, kSample.level);
}

TEST(MathStream, DamagedBytesAreReadOrRefused) {
  const QelBytes bytes = Write(kSample);
  int refusals = 0;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    // Each proper prefix must be refused, from the empty one at 0 to the one that lacks a single
    // byte.
    EXPECT_THROW(Read(QelBytes(bytes.begin(), bytes.begin() + at)), QelStreamError) << at;
    QelBytes changed = bytes;
    changed[at] ^= 0xff;
    // A changed byte inside a number gives just another number, so reading may succeed. An
    // exception of another type is not caught and fails the test.
    try {
      Read(changed);
    } catch (const QelStreamError&) {
      ++refusals;
    }
  }
  const int typeCodes = 11;
  const int headAndLengthBytes = 8 + 4 * 4;
  // With the counts above this asks for at least 11 + 24 - 1 = 34 refusals.
  EXPECT_GE(refusals, typeCodes + headAndLengthBytes - 1);  // One changed version is an older one.
}

TEST(MathStream, AnOlderReaderSkipsTheEndsOfBlocks) {
  QelMathStream writer(1670);
  const QelStreamHeader outer = writer.OpenWriteStreamHeader(1);
  const QelStreamHeader inner = writer.OpenWriteStreamHeader(1);
  writer.WriteLong(1);
  writer.CloseWriteStreamHeader(inner);
  // The header of this block is not kept, because closing the outer block closes it too.
  writer.OpenWriteStreamHeader(1);
  writer.WriteLong(2);
  writer.WriteString("added later");
  writer.CloseWriteStreamHeader(outer);
  writer.WriteLong(3);

  QelMathStream reader(writer.GetBytes());
  EXPECT_EQ(reader.GetVersion(), 1670);
  const QelStreamHeader readOuter = reader.OpenReadStreamHeader(1);
  const QelStreamHeader readInner = reader.OpenReadStreamHeader(1);
  EXPECT_EQ(reader.ReadLong(), 1);
  // The inner block has no items left. The read must not run on into the next block, and must
  // leave the stream fit to go on.
  EXPECT_THROW(reader.ReadLong(), QelStreamError);
  reader.CloseReadStreamHeader(readInner);
  reader.OpenReadStreamHeader(1);
  // This header is closed already. Refusing it must not move the stream, as the next read still
  // finds the 2.
  EXPECT_THROW(reader.CloseReadStreamHeader(readInner), QelStreamError);
  EXPECT_EQ(reader.ReadLong(), 2);
  // Closing the outer block skips the unread string and ends the second inner block with it, so
  // the 3 comes next.
  reader.CloseReadStreamHeader(readOuter);
  EXPECT_EQ(reader.ReadLong(), 3);
  EXPECT_EQ(reader.GetBytesLeft(), 0u);
}

TEST(MathStream, RefusesWhatWasNotWritten) {
  using Action = void (*)(QelMathStream&);
  // Static, so that the lambdas can use it without a capture; with one they would not convert to
  // Action.
  static double reals[3] = {};
  // The first action of a pair writes, and the second must be refused on the bytes that result.
  // The cases are a wrong type, a wrong length, a negative count, a count beyond the bytes left, a
  // block left open, writing to a reader, and a configuration read into a shared one.
  const std::pair<Action, Action> rows[] = {
      {[](auto& s) { s.WriteShort(1), s.WriteShort(1); }, [](auto& s) { s.ReadLong(); }},
      {[](auto& s) { s.WriteDouble(reals, 3); }, [](auto& s) { s.ReadDouble(reals, 2); }},
      {[](auto& s) { s.WriteLong(-1); }, [](auto& s) { s.ReadCount(); }},
      {[](auto& s) { s.WriteLong(INT_MAX); }, [](auto& s) { s.ReadCount(); }},
      {[](auto& s) { s.OpenWriteStreamHeader(1); }, [](auto& s) { s.OpenReadStreamHeader(1); }},
      {[](auto&) {}, [](auto& s) { s.WriteLong(1); }},
      {[](auto& s) { s.WriteConfig(nullptr); },
       [](auto& s) { s.ReadConfig(GetVyrSoftwareConfiguration(10)); }},
  };
  for (const auto& row : rows) {
    QelMathStream writer;
    row.first(writer);
    QelMathStream reader(writer.GetBytes());
    EXPECT_THROW(row.second(reader), QelStreamError) << "row " << &row - rows;
  }
}

// Each call holds its Nest until the deeper calls return, so the depth of the stream equals the
// depth of the recursion.
void Descend(QelMathStream& stream, int depth) {
  const QelMathStream::Nest nest(stream);
  if (depth > 1) Descend(stream, depth - 1);
}

TEST(MathStream, BoundsRecursion) {
  QelMathStream stream;
  // The deeper descent goes first: after its exception has unwound the nests, 200 levels must fit
  // on the same stream again.
  EXPECT_THROW(Descend(stream, 201), QelStreamError);
  EXPECT_NO_THROW(Descend(stream, 200));
}

}  // namespace
}  // namespace galvorn
