/*
 * Joins the plain stream to the two halves that handle geometry, and stores parameters, limits and
 * knot vectors itself. The constructor chosen decides the direction: one makes a writer and the
 * other a reader, and geometry calls for the missing half raise an error. Kinds of geometry are
 * registered by name in a shared table, where both halves look them up. Values carry no labels in
 * the stream, so each read must take the same fields in the same order as its write.
 */
#include "galvorn/platform/replay/geometry_stream.h"

#include <cmath>
#include <map>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/replay/replay_extension.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "platform/base/registry.h"
#include "platform/replay/entry_reader.h"
#include "platform/replay/entry_writer.h"

namespace galvorn {
namespace {

/// A knot vector takes memory in proportion to its degree, which takes four bytes whatever it is.
constexpr int kMaxDegree = 255;

struct StreamKinds {
  std::map<QelString, StreamKind> byName;
};

// A new extension is made just when the caller gave none; otherwise the stream owns nothing and
// uses the caller's.
QelRef<QelExtVyrReplay> OwnUnlessGiven(const QelExtVyrReplay* given) {
  return QelRef<QelExtVyrReplay>::Adopt(given ? nullptr : new QelExtVyrReplay);
}

// Applied on writing as well as on reading, so that a degree too high to read back is not stored:
// 255 passes and 256 raises.
void CheckDegree(int degree) {
  if (degree > kMaxDegree) throw QelStreamError("a degree is too high for a stream");
}

void WriteExtrapolationMarks(QelMathStream& stream, const QelKnotVector& knots) {
  int marks[3] = {};
  knots.GetExtrapolationMarks(marks[0], marks[1], marks[2]);
  stream.WriteLong(marks, 3);
}

void ReadExtrapolationMarks(QelMathStream& stream, QelKnotVector& knots) {
  int marks[3] = {};
  stream.ReadLong(marks, 3);
  const auto [lowArcs, highArcs, formerDegree] = marks;
  // The high arcs are compared with what the low ones leave, as a sum of two large counts could
  // overflow. With 5 arcs, 2 low ones leave 3, so 4 high ones are refused.
  if (lowArcs < 0 || highArcs < 0 || highArcs > knots.GetNumberOfArcs() - lowArcs) {
    throw QelStreamError("more arcs are extrapolated than there are");
  }
  CheckDegree(formerDegree);
  knots.SetExtrapolationMarks(lowArcs, highArcs, formerDegree);
}

}  // namespace

StreamKind FindStreamKind(const QelString& name) {
  const LockedRegistry<StreamKinds> kinds;
  const auto found = kinds->byName.find(name);
  if (found == kinds->byName.end()) throw QelStreamError("the kind " + name + " is unknown");
  // The pair is returned by value, so the caller holds no reference into the table once the
  // registry is released.
  return found->second;
}

// Registering a name again replaces its writer and reader. The result is true in either case.
bool QelVyrStream::RegisterKind(const char* name, KindWriter writer, KindReader reader) {
  LockedRegistry<StreamKinds>()->byName[name] = {writer, reader};
  return true;
}

QelVyrStream::QelVyrStream(QelExtVyrReplay* extension)
    : _OwnExtension(OwnUnlessGiven(extension)),
      _Extension(extension ? extension : _OwnExtension.Get()),
      _Writer(std::make_unique<GeometryEntryWriter>(*this)) {}

QelVyrStream::QelVyrStream(QelBytes bytes, QelExtVyrReplay* extension)
    : QelMathStream(std::move(bytes)),
      _OwnExtension(OwnUnlessGiven(extension)),
      _Extension(extension ? extension : _OwnExtension.Get()),
      _Reader(std::make_unique<GeometryEntryReader>(*this)) {}

// Defined here, where the reader and the writer are complete types, as deleting them requires.
QelVyrStream::~QelVyrStream() = default;

QelVyrStream& QelVyrStream::From(QelMathStream& stream) {
  auto* geometryStream = dynamic_cast<QelVyrStream*>(&stream);
  if (!geometryStream) throw QelStreamError("a plain stream carries no geometry");
  return *geometryStream;
}

// Objects.

QelGeoFactory* QelVyrStream::GetAssociatedContainer() const {
  // A writing stream answers null here, whereas setting a factory on it raises an error.
  return _Reader ? _Reader->GetFactory() : nullptr;
}

void QelVyrStream::SetAssociatedContainer(QelGeoFactory* factory) {
  GeometryEntryReader::Of(*this).ReadInto(factory);
}

void QelVyrStream::WriteGeometryBlock(std::span<const QelGeometry* const> objects,
                                      const char* /*label*/) {
  // An empty block leaves no trace, not even a size, and ReadGeometryBlock likewise reads nothing
  // for a count of zero. The caller therefore has to store or know the count.
  if (!objects.empty()) GeometryEntryWriter::Of(*this).WriteBlock(objects);
}

std::vector<QelGeometry*> QelVyrStream::ReadGeometryBlock(int count, const char* /*label*/) {
  if (count == 0) return {};
  return GeometryEntryReader::Of(*this).ReadBlock(count);
}

void QelVyrStream::WriteGeometry(const QelGeometry* object, const char* label) {
  // A null object still makes a block of one entry, so ReadGeometry can return null for it.
  WriteGeometryBlock(std::span<const QelGeometry* const>(&object, 1), label);
}

QelGeometry* QelVyrStream::ReadGeometry(const char* label) {
  // ReadBlock returns exactly as many objects as were asked for or raises, so there is a first
  // one.
  return ReadGeometryBlock(1, label).front();
}

void QelVyrStream::Enter(QelGeometry* object) { GeometryEntryReader::Of(*this).Enter(object); }

void QelVyrStream::RefuseEntry() {
  throw QelStreamError("an object is missing or of another kind");
}

// Parameters and limits. The value and the arc are stored, and give the same local value back.

void QelVyrStream::WriteCrvParam(const QelCrvParam& parameter, const char* /*label*/) {
  WriteDouble(parameter.GetParam());
  WriteLong(parameter.GetArc());
}

QelCrvParam QelVyrStream::ReadCrvParam(const QelCurve* curve, const char* /*label*/) {
  // The value is read into a local, since the order in which arguments are evaluated is not fixed
  // and the arc comes second in the stream.
  const double value = ReadDouble();
  return QelCrvParam::OnArc(value, ReadLong(), curve ? curve->GetParamReference() : nullptr);
}

void QelVyrStream::WriteCrvLimits(const QelCrvLimits& limits, const char* /*label*/) {
  // Empty limits are stored as the flag alone; no ends follow, and the reader keeps its default
  // limits.
  WriteBoolean(!limits.IsEmpty());
  const double ends[] = {limits.GetLowValue(), limits.GetHighValue()};
  if (!limits.IsEmpty()) WriteDouble(ends, 2);
}

QelCrvLimits QelVyrStream::ReadCrvLimits(const QelCurve* curve, const char* /*label*/) {
  QelCrvLimits limits;
  if (ReadBoolean()) {
    double ends[2];
    ReadDouble(ends, 2);
    limits = QelCrvLimits(ends[0], ends[1]);
  }
  // The reference is set for empty limits too, and is null without a curve.
  limits.SetReference(curve ? curve->GetParamReference() : nullptr);
  return limits;
}

void QelVyrStream::WriteSurLimits(const QelSurLimits& limits, const char* /*label*/) {
  WriteBoolean(!limits.IsEmpty());
  // Both low ends come before the high ones: u from 0 to 1 and v from 2 to 3 is stored as 0, 2, 1,
  // 3, which is also the order that ReadSurLimits passes on.
  const double ends[] = {limits.GetULow(), limits.GetVLow(), limits.GetUHigh(), limits.GetVHigh()};
  if (!limits.IsEmpty()) WriteDouble(ends, 4);
}

QelSurLimits QelVyrStream::ReadSurLimits(const QelSurface* surface, const char* /*label*/) {
  QelSurLimits limits;
  if (ReadBoolean()) {
    double ends[4];
    ReadDouble(ends, 4);
    limits = QelSurLimits(ends[0], ends[1], ends[2], ends[3]);
  }
  limits.SetReference(surface ? surface->GetParamReference() : nullptr);
  return limits;
}

// Knot vectors.

void QelVyrStream::WriteKnotVector(const QelKnotVector& knots, const char* /*label*/) {
  // The check comes before the first write, so a refused vector adds nothing to the stream.
  CheckDegree(knots.GetDegree());
  WriteLong(knots.GetDegree());
  WriteBoolean(knots.IsPeriodic());
  WriteLong(knots.GetIndexOffset());
  WriteLong(knots.GetNumberOfKnots());
  WriteDouble(knots.GetKnots(), knots.GetNumberOfKnots());
  WriteLong(knots.GetMultiplicities(), knots.GetNumberOfKnots());
  WriteExtrapolationMarks(*this, knots);
}

QelKnotVector QelVyrStream::ReadKnotVector(const QelTolerance& tolerance) {
  const int degree = ReadLong();
  CheckDegree(degree);
  const bool isPeriodic = ReadBoolean();
  const int indexOffset = ReadLong();
  const int count = ReadCount();
  // Both arrays have one element per distinct knot; a repeated knot is stored once, with its
  // multiplicity.
  std::vector<double> values(count);
  std::vector<int> multiplicities(count);
  ReadDouble(values.data(), count);
  ReadLong(multiplicities.data(), count);

  std::unique_ptr<QelError> refusal;
  QelKnotVector knots(&tolerance, refusal, degree, isPeriodic, count, values.data(),
                      multiplicities.data(), indexOffset);
  // The constructor reports bad knots through refusal, which must be looked at before the marks
  // are read, because they are checked against the number of arcs of a valid vector.
  if (refusal) throw QelStreamError("a knot vector is not valid");
  ReadExtrapolationMarks(*this, knots);
  return knots;
}

}  // namespace galvorn
