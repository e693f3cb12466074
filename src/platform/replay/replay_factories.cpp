/*
 * Reads a stream's objects into one factory and, on request, rebuilds them in a second factory
 * whose scale is multiplied by the extension's ratio. Finished objects are noted by tag; a scaling
 * pass walks the tags not yet dealt with, writes each object to a byte stream and reads it back as
 * an image, and a map of tags links the two. The extension's list holds these pairs of factories,
 * and a search through it leads from an original back to its pair.
 */
#include "platform/replay/replay_factories.h"

#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/geometry.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/replay/replay_extension.h"
#include "platform/replay/entry_reader.h"
#include "platform/replay/entry_writer.h"

namespace galvorn {

ReplayFactory::ReplayFactory(QelExtVyrReplay& extension, const FactorySettings& settings,
                             unsigned highestTag)
    : _Extension(extension),
      _Settings(settings),
      _HighestTag(highestTag),
      _Original(CreateFactory(settings.scale)) {}

ReplayFactory::~ReplayFactory() = default;

std::unique_ptr<QelGeoFactory> ReplayFactory::CreateFactory(double scale) const {
  auto factory = std::make_unique<QelGeoFactory>(&QelGetScaledTolerance(scale));
  factory->SetC1Modeler(_Settings.isC1Modeler);
  factory->SetExtVyrReplay(&_Extension);
  factory->ReserveTags(_HighestTag);
  return factory;
}

void ReplayFactory::NoteRead(const QelGeometry& object) {
  _ReadTags.push_back(object.GetPersistentTag());
}

bool ReplayFactory::Scale() {
  if (_OpenBlocks > 0) return false;
  // The ratio is taken once, when the twin is made: a stream of scale 1 and a ratio of 1000 give a
  // twin of scale 1000, and a later change of the extension's ratio alters neither.
  if (!_Scaled) {
    if (_Extension.GetScaleRatio() == 1.0) return false;
    _Scaled = CreateFactory(_Settings.scale * _Extension.GetScaleRatio());
    _Ratio = _Extension.GetScaleRatio();
  }
  // The count outlives the call, so after five more reads the next call visits just those five. It
  // moves on after the image is made, so a tag whose image raised an error is tried again.
  for (; _ScaledCount < _ReadTags.size(); ++_ScaledCount) {
    const unsigned tag = _ReadTags[_ScaledCount];
    const QelGeometry* object = _Original->FindObjectFromTag(tag);
    if (object && !FindImage(tag)) CreateImage(*object);
  }
  return true;
}

void ReplayFactory::CreateImage(const QelGeometry& object) {
  QelVyrStream written(&_Extension);
  GeometryEntryWriter::Of(written).WriteForScaling(*this);
  try {
    written.WriteGeometry(&object);
  } catch (const GeometryEntryWriter::Unscalable&) {
    // The object simply stays without an image, and FindImage gives null for its tag.
    return;
  }
  QelVyrStream scaled(written.GetBytes(), &_Extension);
  GeometryEntryReader::Of(scaled).ReadImagesInto(*this);
  scaled.ReadGeometry();
}

QelGeometry* ReplayFactory::FindImage(unsigned tag) const {
  const auto found = _ImageTags.find(tag);
  // The map comes first, so `_Scaled`, which is null before the first scaling, is not touched
  // while no image is noted.
  return found == _ImageTags.end() ? nullptr : _Scaled->FindObjectFromTag(found->second);
}

void ReplayFactory::NoteImage(unsigned originalTag, const QelGeometry& image) {
  _ImageTags[originalTag] = image.GetPersistentTag();
}

std::weak_ptr<ReplayFactory> ReplayFactories::Create(QelExtVyrReplay& extension,
                                                     const FactorySettings& settings,
                                                     unsigned highestTag) {
  return extension._Factories->_Factories.emplace_back(
      std::make_shared<ReplayFactory>(extension, settings, highestTag));
}

ReplayFactory* ReplayFactories::Find(const QelGeoFactory* original) {
  const QelExtVyrReplay* extension = original ? original->GetExtVyrReplay() : nullptr;
  if (!extension) return nullptr;
  for (const auto& factory : extension->_Factories->_Factories) {
    if (factory->GetOriginal() == original) return factory.get();
  }
  return nullptr;
}

}  // namespace galvorn
