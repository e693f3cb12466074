#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>

#include "platform/replay/entry_format.h"
#include "platform/replay/replay_factories.h"

namespace galvorn {

/// The half of a geometry stream that writes objects, each once.
class GeometryEntryWriter {
 public:
  /// Thrown while scaling, on meeting an object that can have no image.
  struct Unscalable {};

  explicit GeometryEntryWriter(QelVyrStream& stream) : _Stream(stream) {}
  static GeometryEntryWriter& Of(QelVyrStream& stream);

  /// From now on, an object that has an image in that factory is written as its tag alone.
  void WriteForScaling(const ReplayFactory& factory) { _Scaling = &factory; }

  void WriteBlock(std::span<const QelGeometry* const> objects);

 private:
  /// A factory's serial number and a tag. Unlike an address, it is never used again.
  using Identity = std::pair<std::uint64_t, unsigned>;

  void WriteSettings(std::span<const QelGeometry* const> objects);
  void WriteMarker(EntryMarker marker);
  void WriteEntry(const QelGeometry* object);
  void WriteNewObject(const QelGeometry& object, int number);
  void WriteLimits(const QelGeometry& object);
  void WriteAttributes(const QelGeometry& object);
  bool HasImage(const QelGeometry& object) const;

  QelVyrStream& _Stream;
  std::map<Identity, int> _Numbers;
  std::optional<FactorySettings> _Settings;
  const ReplayFactory* _Scaling = nullptr;
  int _OpenBlocks = 0;
};

}  // namespace galvorn
