#pragma once

#include <memory>
#include <span>
#include <vector>

#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/stream/math_stream.h"

namespace galvorn {

class QelCrvLimits;
class QelCrvParam;
class QelCurve;
class QelExtVyrReplay;
class QelGeoFactory;
class QelGeometry;
class QelKnotVector;
class QelSurface;
class QelSurLimits;
class GeometryEntryReader;
class GeometryEntryWriter;

/// A stream that also carries geometry.
///
/// All the geometry read from one stream lies in one factory, with its tags and its sharing. That
/// factory belongs to the replay extension: `QelCloseVyrContainer` leaves it alone, and it goes
/// when the extension closes. Keep the stream, or the extension it was given, alive while the
/// geometry is in use.
///
/// An entry is null, the number of an earlier entry, or a new object: its kind, its tag, its
/// defining data, its current limits and its streamable attributes. Numbers come back bit for bit.
class QelVyrStream : public QelMathStream {
 public:
  /// Writes the defining data of an object. What it rests on goes through `WriteGeometry`.
  using KindWriter = void (*)(QelVyrStream& stream, const QelGeometry& object);
  /// Reads that data and creates the object, with lengths and parameters multiplied by `ratio`.
  using KindReader = QelGeometry* (*)(QelVyrStream& stream, QelGeoFactory& factory, double ratio);

  /// An empty stream for writing. An extension that is given must outlive the stream; without one
  /// the stream makes its own.
  explicit QelVyrStream(QelExtVyrReplay* extension = nullptr);
  /// A stream for reading.
  explicit QelVyrStream(QelBytes bytes, QelExtVyrReplay* extension = nullptr);
  ~QelVyrStream() override;

  /// The same stream as a geometry stream. Raises `QelStreamError` for a plain one.
  static QelVyrStream& From(QelMathStream& stream);

  /// Makes a class streamable. The name is what `IsA()` answers. Safe in static initialisers; the
  /// answer is always true, to initialise a constant with.
  static bool RegisterKind(const char* name, KindWriter writer, KindReader reader);

  /// Never null.
  QelExtVyrReplay* GetExtVyrReplay() const { return _Extension; }

  /// The factory being read into; null until the first geometry is read.
  QelGeoFactory* GetAssociatedContainer() const;
  /// Reads into the caller's factory instead. It stays the caller's and is never scaled.
  void SetAssociatedContainer(QelGeoFactory* factory);

  /// Writes the objects at once, so they may be removed right after. Null and repeated entries are
  /// allowed, and blocks may nest. An empty block writes nothing.
  /// Raises `QelStreamError` for an object that is destroyed or cannot be streamed.
  void WriteGeometryBlock(std::span<const QelGeometry* const> objects, const char* label = "");
  /// The same for any other range of pointers to geometry, such as a list of curves.
  template <class Range>
  void WriteGeometryBlock(const Range& objects, const char* label = "") {
    const std::vector<const QelGeometry*> entries(std::begin(objects), std::end(objects));
    WriteGeometryBlock(std::span<const QelGeometry* const>(entries), label);
  }
  /// Reads a block, and refuses one of another size. A count of 0 reads nothing.
  std::vector<QelGeometry*> ReadGeometryBlock(int count, const char* label = "");

  /// A block of one object, which may be null.
  void WriteGeometry(const QelGeometry* object, const char* label = "");
  QelGeometry* ReadGeometry(const char* label = "");
  /// Reads one object that may be null, and refuses one of another class.
  template <class Kind>
  Kind* ReadOptional(const char* label = "") {
    QelGeometry* object = ReadGeometry(label);
    Kind* typed = dynamic_cast<Kind*>(object);
    if (object && !typed) RefuseEntry();
    return typed;
  }
  /// Reads one object, and refuses null or another class.
  template <class Kind>
  Kind* ReadRequired(const char* label = "") {
    Kind* typed = ReadOptional<Kind>(label);
    if (!typed) RefuseEntry();
    return typed;
  }

  /// For the reader of a kind whose parts refer back to it: gives the entry being read its object,
  /// before the parts are read. The writer needs no such call.
  void Enter(QelGeometry* object);

  /// Parameters and limits keep their arcs and their unset state. What is read is bound to the
  /// given geometry, which may be null.
  void WriteCrvParam(const QelCrvParam& parameter, const char* label = "");
  QelCrvParam ReadCrvParam(const QelCurve* curve, const char* label = "");
  void WriteCrvLimits(const QelCrvLimits& limits, const char* label = "");
  QelCrvLimits ReadCrvLimits(const QelCurve* curve, const char* label = "");
  void WriteSurLimits(const QelSurLimits& limits, const char* label = "");
  QelSurLimits ReadSurLimits(const QelSurface* surface, const char* label = "");

  /// Degree, periodicity, knots, multiplicities and index offset. An invalid vector is refused.
  void WriteKnotVector(const QelKnotVector& knots, const char* label = "");
  QelKnotVector ReadKnotVector(const QelTolerance& tolerance = QelGetDefaultTolerance());

 private:
  friend class GeometryEntryReader;
  friend class GeometryEntryWriter;
  friend class ReplayFactories;

  [[noreturn]] static void RefuseEntry();

  QelRef<QelExtVyrReplay> _OwnExtension;
  QelExtVyrReplay* _Extension;
  std::unique_ptr<GeometryEntryWriter> _Writer;
  std::unique_ptr<GeometryEntryReader> _Reader;
};

}  // namespace galvorn
