#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/replay/entry_format.h"
#include "platform/replay/replay_factories.h"

namespace galvorn {

/// The half of a geometry stream that creates objects. It trusts nothing that it reads.
class GeometryEntryReader {
 public:
  /// Raises `QelStreamError` when the stream's head reserves too many tags.
  explicit GeometryEntryReader(QelVyrStream& stream);
  static GeometryEntryReader& Of(QelVyrStream& stream);

  /// Null until it is given or the first geometry is read, and after the extension has closed.
  QelGeoFactory* GetFactory() const;
  /// Reads into a factory that stays the caller's.
  void ReadInto(QelGeoFactory* factory);
  /// Reads into the scaled twin, at its ratio, and tells it of each image.
  void ReadImagesInto(ReplayFactory& factory);

  std::vector<QelGeometry*> ReadBlock(int count);
  /// Gives the innermost open entry its object.
  void Enter(QelGeometry* object);

 private:
  /// An object that was read. It is known by its tag, since the caller may have removed it.
  struct Entry {
    unsigned tag = 0;
    int height = 1;  ///< the length of the longest chain of objects that rest on each other
    bool isComplete = false;
  };

  /// An object whose data is being read.
  struct OpenEntry {
    int number;
    unsigned writtenTag;
    QelGeometry* object = nullptr;
  };

  void ReadSettings();
  QelGeoFactory& RequireFactory() const;
  QelGeometry* ReadEntry();
  QelGeometry* ReadEarlierObject();
  QelGeometry* ReadScaledObject();
  QelGeometry* ReadNewObject();
  QelGeometry* CreateObject(const StreamKind& kind);
  void ReadLimits(QelGeometry& object);
  void ReadAttributes(QelGeometry& object);
  void RestOn(const Entry& part);

  QelVyrStream& _Stream;
  QelGeoFactory* _GivenFactory = nullptr;
  std::weak_ptr<ReplayFactory> _OwnFactory;
  bool _HasMadeFactory = false;
  ReplayFactory* _Scaling = nullptr;
  double _Ratio = 1.0;
  std::unordered_map<int, Entry> _Entries;
  std::vector<OpenEntry> _OpenEntries;
};

}  // namespace galvorn
