#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

namespace galvorn {

class QelExtVyrReplay;
class QelGeoFactory;
class QelGeometry;

/// What a stream keeps of the factory that its objects came from.
struct FactorySettings {
  double scale = 1.0;
  bool isC1Modeler = false;
};

/// The factory that one stream is read into, and its scaled twin.
///
/// Objects are known by tag, so a loader may remove them at any time.
class ReplayFactory {
 public:
  /// Tags up to `highestTag` are kept free for the objects of the stream.
  ReplayFactory(QelExtVyrReplay& extension, const FactorySettings& settings, unsigned highestTag);
  ~ReplayFactory();
  ReplayFactory(const ReplayFactory&) = delete;
  ReplayFactory& operator=(const ReplayFactory&) = delete;

  QelGeoFactory* GetOriginal() const { return _Original.get(); }
  /// Null until something is scaled.
  QelGeoFactory* GetScaled() const { return _Scaled.get(); }
  double GetRatio() const { return _Ratio; }

  /// Notes an object that is now complete, after all that it rests on.
  void NoteRead(const QelGeometry& object);
  /// Brackets the reading of a block, during which nothing is scaled.
  void EnterBlock() { ++_OpenBlocks; }
  void LeaveBlock() { --_OpenBlocks; }

  /// Gives an image to each object that was read since the last call. False when there is nothing
  /// to scale by: the extension's ratio is 1, or a block is being read.
  bool Scale();
  /// The image of the object of that tag, or null.
  QelGeometry* FindImage(unsigned tag) const;
  void NoteImage(unsigned originalTag, const QelGeometry& image);

 private:
  std::unique_ptr<QelGeoFactory> CreateFactory(double scale) const;
  void CreateImage(const QelGeometry& object);

  QelExtVyrReplay& _Extension;
  FactorySettings _Settings;
  unsigned _HighestTag;
  std::unique_ptr<QelGeoFactory> _Original;
  std::unique_ptr<QelGeoFactory> _Scaled;
  double _Ratio = 1.0;
  int _OpenBlocks = 0;
  std::vector<unsigned> _ReadTags;
  std::size_t _ScaledCount = 0;  ///< how many of the read tags were dealt with
  std::unordered_map<unsigned, unsigned> _ImageTags;
};

/// The factories that one replay extension owns.
class ReplayFactories {
 public:
  /// A new factory of that extension. The pointer expires when the extension closes.
  static std::weak_ptr<ReplayFactory> Create(QelExtVyrReplay& extension,
                                             const FactorySettings& settings, unsigned highestTag);
  /// The replay factory whose original is that one; null for any other factory, and for null.
  static ReplayFactory* Find(const QelGeoFactory* original);

  void Close() { _Factories.clear(); }

 private:
  std::vector<std::shared_ptr<ReplayFactory>> _Factories;
};

}  // namespace galvorn
