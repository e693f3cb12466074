/*
 * Owns the geometric objects made for a factory: files each under a tag when it enters, finds it
 * by that tag and destroys those left when the factory goes. A tag is taken from the dispenser
 * before an object is filed under it, and is not handed back when the object leaves. Shape caches
 * are kept beside the objects by address, so they must go when their object does. The functions at
 * the end create and close whole factories.
 */
#include "galvorn/platform/geometry/factory.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <map>
#include <memory_resource>
#include <string_view>
#include <unordered_map>

#include "galvorn/platform/base/debug.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/holds.h"
#include "platform/geometry/lifetime.h"

namespace galvorn {
namespace {

using geometry_checks::Require;

constexpr int kBuildVersion = 1;

enum ResolutionKind { kLengthResolution = 0, kAngleResolution = 1, kCurvatureResolution = 2 };

// Atomic, so that factories made on different threads still get distinct numbers; the first is 1.
std::uint64_t NextSerialNumber() {
  static std::atomic<std::uint64_t> last = 0;
  return ++last;
}

/// Gives out each tag at most once.
class TagDispenser {
 public:
  unsigned TakeNext() {
    Require(_Next <= std::numeric_limits<unsigned>::max(), "tag",
            "every tag of 32 bits is given out");
    return static_cast<unsigned>(_Next++);
  }

  // Moves the counter past a tag but remembers the gap, which Take can still draw from. With _Next
  // at 5, skipping up to 9 records the range 5 to 9 and sets _Next to 10.
  void SkipUpTo(unsigned highest) {
    if (highest < _Next) return;
    _Skipped[static_cast<unsigned>(_Next)] = highest;
    _Next = std::uint64_t{highest} + 1;
  }

  /// False when the tag was given out before.
  bool Take(unsigned tag) {
    // Puts a tag not yet reached into a free range, so that the lookup below serves old and new
    // tags alike. With _Next at 5, taking 8 records 5 to 8, then leaves 5 to 7.
    SkipUpTo(tag);
    auto range = _Skipped.upper_bound(tag);
    // The range before the upper bound is the only one that can hold the tag. Tag 0 always ends
    // here, as no range starts below 1.
    if (range == _Skipped.begin()) return false;
    const auto [first, last] = *--range;
    if (tag > last) return false;

    // The bounds were copied above, so the entry can go before its remains are filed: taking 6 out
    // of 5 to 9 leaves 5 to 5 and 7 to 9.
    _Skipped.erase(range);
    if (first < tag) _Skipped[first] = tag - 1;
    if (tag < last) _Skipped[tag + 1] = last;
    return true;
  }

 private:
  // Wider than a tag, so that after the last one it stands at 2^32 and TakeNext fails, where 32
  // bits would wrap to 0, the mark of an object without a tag.
  std::uint64_t _Next = 1;
  std::map<unsigned, unsigned> _Skipped;  ///< first and last of each free range below `_Next`
};

}  // namespace

struct QelGeoFactory::Store {
  std::unordered_map<unsigned, QelGeometry*> objects;
  /// Those of the objects that have one; looked up by address, never walked.
  std::unordered_map<const QelGeometry*, std::unique_ptr<QelShapeCache>> shapeCaches;
  TagDispenser tags;
  std::pmr::monotonic_buffer_resource lasting{std::pmr::new_delete_resource()};
};

QelGeoFactory::QelGeoFactory(const QelTolerance* tolerance)
    : _Tolerance(geometry_checks::RequireOperand(tolerance, "tolerance")),
      _SerialNumber(NextSerialNumber()),
      _Store(std::make_unique<Store>()) {}

QelGeoFactory::~QelGeoFactory() {
  // Newest first, so that an object goes before what it was built on.
  while (!_Store->objects.empty()) {
    // Works on a copy of the tags because destroying an object changes the table and may take
    // others with it, which is also why each tag is looked up again. The outer loop catches
    // objects that enter meanwhile.
    std::vector<unsigned> tags;
    for (const auto& entry : _Store->objects) tags.push_back(entry.first);
    std::sort(tags.begin(), tags.end(), std::greater<>());
    for (unsigned tag : tags) {
      if (QelGeometry* object = FindObjectFromTag(tag)) QelGeometryLifetime::Destroy(object);
    }
  }
}

double QelGeoFactory::GetResolution(int kind) const {
  switch (kind) {
    case kLengthResolution:
      return _Tolerance->GetResolution();
    case kAngleResolution:
      return _Tolerance->GetAngleResolution();
    case kCurvatureResolution:
      return _Tolerance->GetCurvatureResolution();
    default:
      geometry_checks::RaiseBadValueWithDetail(
          "kind of resolution", "%d is not %d (length), %d (angle) or %d (curvature)", kind,
          kLengthResolution, kAngleResolution, kCurvatureResolution);
  }
}

double QelGeoFactory::GetModelSize() const { return _Tolerance->GetModelSize(); }

double QelGeoFactory::GetInfiniteLength() const { return _Tolerance->GetInfiniteLength(); }

void QelGeoFactory::Remove(const QelGeometry* object, int mode) const {
  QelRemoveGeometry(object, mode);
}

QelGeometry* QelGeoFactory::FindObjectFromTag(unsigned tag) const {
  const auto found = _Store->objects.find(tag);
  return found == _Store->objects.end() ? nullptr : found->second;
}

int QelGeoFactory::GetNumberOfObjects() const { return static_cast<int>(_Store->objects.size()); }

void QelGeoFactory::ReserveTags(unsigned highest) const { _Store->tags.SkipUpTo(highest); }

bool QelGeoFactory::AssignTag(QelGeometry* object, unsigned tag) const {
  if (object == nullptr || FindObjectFromTag(object->_Tag) != object) return false;
  if (object->_Tag == tag) return true;
  // Taken before the object is forgotten, so that a refused tag leaves it filed under its old one.
  if (!_Store->tags.Take(tag)) return false;

  // Forget erases by the object's present tag, so it must run before the tag changes. It also
  // drops the shape cache.
  Forget(object);
  object->_Tag = tag;
  _Store->objects[tag] = object;
  return true;
}

void QelGeoFactory::Enter(QelGeometry* object) const {
  // Checked before ownership is taken: an object with a tag may be in a table already, and
  // deleting it on failure would leave that entry dangling.
  Require(geometry_checks::RequireOperand(object, "object")->_Tag == 0, "object adopted twice",
          "it has a tag already, where an object not yet in the factory is needed");
  // From here on a failure deletes the object, until the release below leaves it to the factory.
  std::unique_ptr<QelGeometry> pending(object);
  Require(object->_Factory == this, "object of another factory",
          "made for another factory, where this one's is needed");
  object->_Tag = _Store->tags.TakeNext();
  _Store->objects[object->_Tag] = object;
  QelGeometryLifetime::Register(pending.release());
}

// Does not delete the object. The cache has to go too, or a later object at the same address would
// find it.
void QelGeoFactory::Forget(const QelGeometry* object) const {
  _Store->objects.erase(object->_Tag);
  _Store->shapeCaches.erase(object);
}

// The pointer is to the slot in the map, which stays put when other entries are added, until this
// one is erased. With `create`, a new slot holds a null cache for the caller to fill.
std::unique_ptr<QelShapeCache>* QelGeometryLifetime::FindShapeCache(const QelGeometry& object,
                                                                    bool create) {
  auto& caches = object._Factory->_Store->shapeCaches;
  if (create) return &caches[&object];
  const auto found = caches.find(&object);
  return found == caches.end() ? nullptr : &found->second;
}

void QelGeometryLifetime::EraseShapeCache(const QelGeometry& object) {
  auto& caches = object._Factory->_Store->shapeCaches;
  if (!caches.empty()) caches.erase(&object);
}

// The memory is given back only as a whole, with the store, and no destructor is run for what was
// placed in it.
void* QelGeoFactory::AllocateLasting(std::size_t size, std::size_t alignment) const {
  return _Store->lasting.allocate(size, alignment);
}

QelGeoFactory* VyrCreateRootContainer(const char* className, int scaleCategory) {
  if (!(className && std::string_view(className) == "QelGeoFactory")) {
    geometry_checks::RaiseBadValueWithDetail("class of container", "%s is not QelGeoFactory",
                                             className ? className : "null");
  }
  return new QelGeoFactory(GetIsolatedScaledQelTolerance(scaleCategory));
}

// A factory with a replay attached is left alive; null is ignored.
void QelCloseVyrContainer(QelGeoFactory* factory) {
  if (factory != nullptr && factory->GetExtVyrReplay() == nullptr) delete factory;
}

QelGeoFactory* QelVyrDebug::QelCreateVyrContainer(double resolution) {
  // The resolution is turned into a ratio: if the unit resolution were 0.001, asking for 0.01
  // would give a scale of 10.
  const double scale = resolution / QelGetDefaultTolerance().GetUnitResolution();
  return new QelGeoFactory(&QelGetScaledTolerance(scale));
}

void QelVyrDebug::QelCloseVyrContainer(QelGeoFactory* factory) {
  galvorn::QelCloseVyrContainer(factory);
}

int QelVyrDebug::GetVyrBuildVersion(const QelGeoFactory*) { return kBuildVersion; }

}  // namespace galvorn
