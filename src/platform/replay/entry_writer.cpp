/*
 * Writes geometry as entries, giving each object a number when it is first met and referring to
 * that number afterwards. WriteBlock checks its objects, writes the settings if it is the
 * outermost block, and passes each object to WriteEntry; a kind's writer may start further blocks
 * for the parts, so the calls recurse. The numbers and the settings last as long as the writer, so
 * later blocks can refer to objects of earlier ones.
 */
#include "platform/replay/entry_writer.h"

#include <algorithm>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/attribute.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/foreign_curve.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/surface.h"
#include "platform/replay/attribute_stream.h"

namespace galvorn {

GeometryEntryWriter& GeometryEntryWriter::Of(QelVyrStream& stream) {
  if (!stream._Writer) throw QelStreamError("the stream is not for writing");
  return *stream._Writer;
}

void GeometryEntryWriter::WriteBlock(std::span<const QelGeometry* const> objects) {
  // All objects are checked before the size is written, so a removed one stops the block before it
  // has added anything to the stream.
  for (const QelGeometry* object : objects) {
    if (object && !IsValidGeometricObject(object)) throw QelStreamError("an object was removed");
  }
  _Stream.WriteLong(static_cast<int>(objects.size()));
  if (_OpenBlocks == 0) WriteSettings(objects);

  ++_OpenBlocks;
  const QelScopeExit leave([this] { --_OpenBlocks; });
  for (const QelGeometry* object : objects) WriteEntry(object);
}

void GeometryEntryWriter::WriteSettings(std::span<const QelGeometry* const> objects) {
  const auto first =
      std::find_if(objects.begin(), objects.end(), [](auto* object) { return object; });
  _Stream.WriteBoolean(first != objects.end());
  if (first == objects.end()) return;

  // The first object met fixes the settings for the whole stream. Later outermost blocks repeat
  // them, and WriteNewObject holds every new object to the same scale.
  if (!_Settings) {
    const QelGeoFactory& factory = *(*first)->GetFactory();
    _Settings = FactorySettings{factory.GetTolerance()->GetScale(), factory.IsC1Modeler()};
  }
  _Stream.WriteDouble(_Settings->scale);
  _Stream.WriteBoolean(_Settings->isC1Modeler);
}

void GeometryEntryWriter::WriteMarker(EntryMarker marker) {
  _Stream.WriteUChar(static_cast<unsigned char>(marker));
}

void GeometryEntryWriter::WriteEntry(const QelGeometry* object) {
  if (!object) return WriteMarker(EntryMarker::kNull);

  if (HasImage(*object)) {
    WriteMarker(EntryMarker::kScaled);
    return _Stream.WriteULong(object->GetPersistentTag());
  }

  const Identity identity{object->GetFactory()->GetSerialNumber(), object->GetPersistentTag()};
  // The number is the size of the map before insertion, so objects get 0, 1, 2 and so on. It is
  // assigned before the object's data is written; a part that refers back then yields a kEarlier
  // entry instead of endless recursion.
  const auto [entry, isNew] = _Numbers.try_emplace(identity, static_cast<int>(_Numbers.size()));
  if (isNew) return WriteNewObject(*object, entry->second);
  WriteMarker(EntryMarker::kEarlier);
  _Stream.WriteLong(entry->second);
}

void GeometryEntryWriter::WriteNewObject(const QelGeometry& object, int number) {
  // This and the checks below come before the marker, so a refused object leaves no half-written
  // entry of its own.
  if (_Scaling && QelCast<QelForeignCurve>(&object)) throw Unscalable();
  if (object.GetTolerance()->GetScale() != _Settings->scale) {
    throw QelStreamError("the objects are of different scales");
  }
  const StreamKind kind = FindStreamKind(object.IsA());
  const QelMathStream::Nest nest(_Stream);

  WriteMarker(EntryMarker::kNew);
  _Stream.WriteLong(number);
  _Stream.WriteString(object.IsA());
  _Stream.WriteULong(object.GetPersistentTag());
  // The head word ends as the highest tag written: tags 7, 3 and 9 leave 9. The reader refuses a
  // tag above it.
  _Stream.SetHeadWord(std::max(_Stream.GetHeadWord(), object.GetPersistentTag()));
  kind.write(_Stream, object);
  WriteLimits(object);
  WriteAttributes(object);
}

void GeometryEntryWriter::WriteLimits(const QelGeometry& object) {
  if (const auto* curve = QelCast<QelCurve>(&object)) {
    // An edge curve's maximal limits follow another curve, and may have left its own limits.
    QelCrvLimits maximal = curve->GetMaxLimits();
    // Limits of [0, 5] with maximal ones of [0, 4] are stored with [0, 5] as the maximal, so that
    // the current limits lie within them when they are read.
    maximal.SetToUnion(curve->GetLimits());
    _Stream.WriteCrvLimits(curve->GetLimits());
    _Stream.WriteCrvLimits(maximal);
  } else if (const auto* surface = QelCast<QelSurface>(&object)) {
    _Stream.WriteSurLimits(surface->GetLimits());
    _Stream.WriteSurLimits(surface->GetMaxLimits());
  }
}

void GeometryEntryWriter::WriteAttributes(const QelGeometry& object) {
  std::vector<QelVyrAttribute*> attributes = object.GetAttributes();
  // Attributes without a form in this version are dropped before counting, because the reader
  // relies on the count to know how many follow.
  std::erase_if(attributes,
                [this](auto* attribute) { return !CanWriteAttribute(_Stream, *attribute); });
  _Stream.WriteLong(static_cast<int>(attributes.size()));
  for (const QelVyrAttribute* attribute : attributes) WriteAttribute(_Stream, *attribute);
}

bool GeometryEntryWriter::HasImage(const QelGeometry& object) const {
  // A tag identifies an object only within its factory, so the factory is compared before the tag
  // is looked up.
  return _Scaling && object.GetFactory() == _Scaling->GetOriginal() &&
         _Scaling->FindImage(object.GetPersistentTag());
}

}  // namespace galvorn
