#pragma once

#include <cstddef>
#include <vector>

namespace galvorn {

/// What the hash tables share: an index from hashes to positions.
///
/// A table keeps its elements in the order of insertion, which never depends on addresses.
/// Positions count from 0, and -1 means "not found". Tables grow from any size and own nothing.
class QelVyrHashTableBase {
 public:
  static constexpr int kNotFound = -1;

  /// Hashes an address without reading what it points to.
  static unsigned HashKeyFunction(const void* pointer);

  int Size() const { return static_cast<int>(_Links.size()); }

 protected:
  explicit QelVyrHashTableBase(int expectedSize);

  /// The position, among those of that hash, that `matches` accepts.
  template <class Predicate>
  int FindPosition(unsigned hash, Predicate matches) const {
    for (int at = _Buckets[BucketOf(hash)]; at != kNotFound; at = _Links[at].next) {
      if (_Links[at].hash == hash && matches(at)) return at;
    }
    return kNotFound;
  }
  /// Indexes position `Size()`.
  void AppendPosition(unsigned hash);
  /// Drops a position; the last one takes its number.
  void ReplaceByLastPosition(int position);
  void RemoveAllPositions();

 private:
  struct Link {
    unsigned hash;
    int next;
  };

  std::size_t BucketOf(unsigned hash) const;
  void Chain(int position);
  void Unchain(int position);

  std::vector<int> _Buckets;  ///< the head of each chain; their number is a power of two
  std::vector<Link> _Links;
};

/// A set of pointers to elements, which are equal as a comparison says.
template <class T = void>
class QelAdaptiveHashTable : public QelVyrHashTableBase {
 public:
  using Hash = unsigned (*)(const T* element);
  /// Answers 0 for equal elements.
  using Comparison = int (*)(const T* first, const T* second);

  QelAdaptiveHashTable(Hash hash, Comparison comparison, int expectedSize = 0)
      : QelVyrHashTableBase(expectedSize), _Hash(hash), _Comparison(comparison) {}

  /// False, and no change, when an equal element is present.
  bool Insert(T* element) {
    if (Contains(element)) return false;
    AppendPosition(_Hash(element));
    _Elements.push_back(element);
    return true;
  }
  int GetPosition(const T* element) const {
    return FindPosition(_Hash(element),
                        [&](int at) { return _Comparison(_Elements[at], element) == 0; });
  }
  bool Contains(const T* element) const { return GetPosition(element) != kNotFound; }
  /// The stored element that equals this one, or null.
  T* Locate(const T* element) const { return Get(GetPosition(element)); }
  /// Null out of range.
  T* Get(int position) const {
    return position >= 0 && position < Size() ? _Elements[position] : nullptr;
  }
  void RemoveAll() {
    RemoveAllPositions();
    _Elements.clear();
  }

  auto begin() const { return _Elements.begin(); }
  auto end() const { return _Elements.end(); }

 private:
  Hash _Hash;
  Comparison _Comparison;
  std::vector<T*> _Elements;
};

/// A set of pointers, which are equal when they are the same address.
template <class T = void>
class QelVyrHashTable : public QelAdaptiveHashTable<T> {
 public:
  explicit QelVyrHashTable(int expectedSize = 0)
      : QelAdaptiveHashTable<T>(
            [](const T* element) { return QelVyrHashTableBase::HashKeyFunction(element); },
            [](const T* first, const T* second) { return first == second ? 0 : 1; }, expectedSize) {
  }
};

template <class T = void>
using QelVyrHashTableSmall = QelVyrHashTable<T>;

/// A map from ordered pairs of pointers to pointers. A stored key is never read again.
template <class Key = void, class Item = void>
class QelVyrHashTableWithDoubleAssoc : public QelVyrHashTableBase {
 public:
  using Hash = unsigned (*)(const Key* key);

  /// Without a hash function, keys are hashed by address.
  explicit QelVyrHashTableWithDoubleAssoc(int expectedSize = 0, Hash hash = nullptr)
      : QelVyrHashTableBase(expectedSize), _Hash(hash) {}
  virtual ~QelVyrHashTableWithDoubleAssoc() = default;

  /// False, and no change, when the pair is present.
  bool Insert(const Key* first, const Key* second, Item* item) {
    if (PositionOf(first, second) != kNotFound) return false;
    AppendPosition(HashOf(first, second));
    _Entries.push_back({first, second, item});
    return true;
  }
  /// Whether the pair is present. `item` is its item, or null.
  bool LocateItemAssoc1ReturnBoolean(const Key* first, const Key* second, Item*& item) const {
    const int position = PositionOf(first, second);
    item = position == kNotFound ? nullptr : _Entries[position].item;
    return position != kNotFound;
  }
  /// False when the pair is absent.
  bool Remove(const Key* first, const Key* second) {
    const int position = PositionOf(first, second);
    if (position == kNotFound) return false;
    ReplaceByLastPosition(position);
    _Entries[position] = _Entries.back();
    _Entries.pop_back();
    return true;
  }
  void RemoveAll() {
    RemoveAllPositions();
    _Entries.clear();
  }

 private:
  struct Entry {
    const Key* first;
    const Key* second;
    Item* item;
  };

  unsigned HashOf(const Key* key) const { return _Hash ? _Hash(key) : HashKeyFunction(key); }
  unsigned HashOf(const Key* first, const Key* second) const {
    constexpr unsigned kMultiplier = 1000003;
    return HashOf(first) * kMultiplier + HashOf(second);
  }
  int PositionOf(const Key* first, const Key* second) const {
    return FindPosition(HashOf(first, second), [&](int at) {
      return _Entries[at].first == first && _Entries[at].second == second;
    });
  }

  Hash _Hash;
  std::vector<Entry> _Entries;
};

}  // namespace galvorn
