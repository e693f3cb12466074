/*
 * Turns the entries of a stream back into geometry inside a factory, which the caller gives, the
 * stream's settings call for, or a scaled twin provides. ReadBlock takes entries one by one, and
 * the data of a new object may hold further blocks, so the calls recurse with _OpenEntries as the
 * stack of objects under way. _Entries maps each entry number to the tag that its object ended up
 * with, and later references go through it. A factory must be in place before the first new object
 * is created; input that breaks the layout raises QelStreamError.
 */
#include "platform/replay/entry_reader.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/attribute.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/surface.h"
#include "platform/replay/attribute_stream.h"
#include "platform/replay/kinds/kind_data.h"

namespace galvorn {
namespace {

/// Leaves the factory half of all tags for the objects that it creates later.
constexpr unsigned kMaxTag = std::numeric_limits<int>::max();

}  // namespace

GeometryEntryReader::GeometryEntryReader(QelVyrStream& stream) : _Stream(stream) {
  if (stream.GetHeadWord() > kMaxTag) throw QelStreamError("the highest tag is out of range");
}

GeometryEntryReader& GeometryEntryReader::Of(QelVyrStream& stream) {
  if (!stream._Reader) throw QelStreamError("the stream is not for reading");
  return *stream._Reader;
}

QelGeoFactory* GeometryEntryReader::GetFactory() const {
  if (_GivenFactory) return _GivenFactory;
  const std::shared_ptr<ReplayFactory> own = _OwnFactory.lock();
  return own ? own->GetOriginal() : nullptr;
}

QelGeoFactory& GeometryEntryReader::RequireFactory() const {
  QelGeoFactory* factory = GetFactory();
  if (!factory) throw QelStreamError("there is no factory to read into");
  return *factory;
}

// Naming the current factory again changes nothing. Another one is refused once an entry exists,
// because the tags kept in _Entries have a meaning only in the factory that they came from.
void GeometryEntryReader::ReadInto(QelGeoFactory* factory) {
  if (factory == GetFactory()) return;
  if (!_Entries.empty()) throw QelStreamError("geometry was already read into another factory");
  _GivenFactory = factory;
  if (factory) factory->ReserveTags(_Stream.GetHeadWord());
}

void GeometryEntryReader::ReadImagesInto(ReplayFactory& factory) {
  _GivenFactory = factory.GetScaled();
  _Scaling = &factory;
  _Ratio = factory.GetRatio();
}

std::vector<QelGeometry*> GeometryEntryReader::ReadBlock(int count) {
  // The writer stored the size too, so a caller that expects another number of objects is stopped
  // before any entry is read.
  if (_Stream.ReadCount() != count) throw QelStreamError("a block of geometry has another size");
  // Nested blocks are read while an object is open and carry no settings; looking for them there
  // would misread the first entry.
  if (_OpenEntries.empty()) ReadSettings();

  const std::shared_ptr<ReplayFactory> own = _OwnFactory.lock();
  if (own) own->EnterBlock();
  // The block is left even when an entry raises, which keeps the calls to EnterBlock and
  // LeaveBlock in pairs.
  const QelScopeExit leave([&] {
    if (own) own->LeaveBlock();
  });

  std::vector<QelGeometry*> objects(count);
  for (QelGeometry*& object : objects) object = ReadEntry();
  return objects;
}

void GeometryEntryReader::ReadSettings() {
  // The flag is false for a block of nothing but nulls, which needs no factory.
  if (!_Stream.ReadBoolean()) return;
  // Braces evaluate from left to right, so the scale is read before the flag, as they were
  // written.
  const FactorySettings settings{_Stream.ReadDouble(), _Stream.ReadBoolean()};
  if (!std::isfinite(settings.scale) || settings.scale <= 0.0)
    throw QelStreamError("a scale is not valid");
  // The settings have been read by now even if they go unused, so the stream stands at the first
  // entry. The flag records that a factory was made, because the weak pointer alone looks the same
  // before that and after the factory has gone.
  if (_GivenFactory || std::exchange(_HasMadeFactory, true)) return;
  _OwnFactory =
      ReplayFactories::Create(*_Stream.GetExtVyrReplay(), settings, _Stream.GetHeadWord());
}

QelGeometry* GeometryEntryReader::ReadEntry() {
  switch (static_cast<EntryMarker>(_Stream.ReadUChar())) {
    case EntryMarker::kNull:
      return nullptr;
    case EntryMarker::kEarlier:
      return ReadEarlierObject();
    case EntryMarker::kNew:
      return ReadNewObject();
    case EntryMarker::kScaled:
      return ReadScaledObject();
  }
  throw QelStreamError("an entry is of no known form");
}

QelGeometry* GeometryEntryReader::ReadEarlierObject() {
  const auto entry = _Entries.find(_Stream.ReadLong());
  // Going through the tag finds out whether the object still exists; a kept pointer could not tell
  // if the caller had removed it.
  QelGeometry* object =
      entry == _Entries.end() ? nullptr : RequireFactory().FindObjectFromTag(entry->second.tag);
  if (!object) throw QelStreamError("an entry refers to an object that is not there");
  // A part may refer back to the whole that is still being read: that lengthens no chain.
  if (entry->second.isComplete) RestOn(entry->second);
  return object;
}

QelGeometry* GeometryEntryReader::ReadScaledObject() {
  QelGeometry* image = _Scaling ? _Scaling->FindImage(_Stream.ReadULong()) : nullptr;
  if (!image) throw QelStreamError("an entry refers to an image that is not there");
  return image;
}

QelGeometry* GeometryEntryReader::ReadNewObject() {
  const QelMathStream::Nest nest(_Stream);
  const int number = _Stream.ReadLong();
  const StreamKind kind = FindStreamKind(_Stream.ReadString());
  const unsigned writtenTag = _Stream.ReadULong();
  if (writtenTag > _Stream.GetHeadWord()) throw QelStreamError("a tag is out of range");
  // The number is taken before the object's data is read, so that a part of it can refer back to
  // this entry and a second use of the number is caught.
  if (!_Entries.try_emplace(number).second) throw QelStreamError("an entry number is repeated");

  QelGeometry* object = nullptr;
  {
    _OpenEntries.push_back({number, writtenTag});
    // The entry is closed before RestOn is called below, so the finished object counts towards the
    // one that contains it and not towards itself.
    const QelScopeExit close([this] { _OpenEntries.pop_back(); });
    object = CreateObject(kind);
  }
  _Entries[number].isComplete = true;
  RestOn(_Entries[number]);
  if (_Scaling) _Scaling->NoteImage(writtenTag, *object);
  if (const auto own = _OwnFactory.lock()) own->NoteRead(*object);
  return object;
}

QelGeometry* GeometryEntryReader::CreateObject(const StreamKind& kind) {
  try {
    QelGeometry* object = kind.read(_Stream, RequireFactory(), _Ratio);
    // A kind's reader may already have entered the object, to let its parts refer to it; this call
    // then does nothing.
    Enter(object);
    ReadLimits(*object);
    ReadAttributes(*object);
    return object;
  } catch (const QelStreamError&) {
    throw;
  } catch (const QelError& refusal) {
    throw QelStreamError("an object is not valid: " + refusal.GetNLSDiagnostic());
  }
}

void GeometryEntryReader::Enter(QelGeometry* object) {
  if (_OpenEntries.empty() || !object) throw QelStreamError("an entry has no object");
  OpenEntry& entry = _OpenEntries.back();
  if (std::exchange(entry.object, object) == object) return;

  // When the written tag is taken, the object keeps the fresh one that it was created with.
  RequireFactory().AssignTag(object, entry.writtenTag);
  // The tag that the object really has is recorded, which may differ from the written one; later
  // references would otherwise find the wrong object or none.
  _Entries[entry.number].tag = object->GetPersistentTag();
}

void GeometryEntryReader::ReadLimits(QelGeometry& object) {
  const kinds::Input input(_Stream, RequireFactory(), _Ratio);
  if (auto* curve = QelCast<QelCurve>(&object)) {
    // The current limits go into a local first, since the order in which arguments are evaluated
    // is not fixed and the stream holds them before the maximal ones.
    const QelCrvLimits current = input.CrvLimits(curve);
    curve->DefineLimits(current, input.CrvLimits(curve));
  } else if (auto* surface = QelCast<QelSurface>(&object)) {
    const QelSurLimits current = input.SurLimits(surface);
    surface->DefineLimits(current, input.SurLimits(surface));
  }
}

void GeometryEntryReader::ReadAttributes(QelGeometry& object) {
  for (int left = _Stream.ReadCount(); left > 0; --left) {
    // A null attribute is of an unregistered class; its data has been passed over, so the loop
    // just goes on.
    if (auto attribute = ReadAttribute(_Stream)) object.PutAttribute(attribute.release());
  }
}

/// Evaluation and removal recurse along such chains, so their length is bounded like the nesting.
void GeometryEntryReader::RestOn(const Entry& part) {
  if (_OpenEntries.empty()) return;
  if (part.height >= QelMathStream::Nest::kMaxDepth)
    throw QelStreamError("objects are nested too deeply");
  // The open object is one higher than its highest part: parts of heights 1 and 3 give it 4. A
  // part that has reached kMaxDepth is refused above, before the chain can grow.
  int& height = _Entries[_OpenEntries.back().number].height;
  height = std::max(height, part.height + 1);
}

}  // namespace galvorn
