/*
 * Makes images of geometry in a target factory, moved by a transformation or plain, and keeps one
 * table entry per source object so that an object reached by several routes gets one image. Add
 * queues objects and Run creates their images; an object's CreateImage receives the manager and
 * can ask it for the images of its operands. An image that was made for the sake of another object
 * stays held as an operand until it is claimed. QelTransfoManager takes the same path for a curve
 * or a surface and also reports how its parameters map to those of the image.
 */
#include "galvorn/platform/geometry/clone_manager.h"

#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/plane.h"
#include "platform/geometry/similarity.h"

namespace galvorn {

QelCloneManager::QelCloneManager(const QelGeoFactory* factory, int, const QelSoftwareConfiguration*)
    : _Factory(const_cast<QelGeoFactory*>(geometry_checks::RequireOperand(factory, "factory"))) {}

QelCloneManager::QelCloneManager(const QelMathTransformation& transformation,
                                 const QelGeoFactory* factory)
    : QelCloneManager(factory) {
  _Ratio = QelSimilarityRatio(transformation);
  _Transformation = transformation;
  // Set for an identity transformation too, so a manager built this way never shares a support.
  _Moving = true;
}

QelCloneManager::~QelCloneManager() = default;

QelCloneManager::Entry& QelCloneManager::EntryOf(const QelGeometry* object) {
  Entry& entry = _Entries[object];
  if (!entry.source) entry.source.Reset(object);
  return entry;
}

// An image given by the caller is recorded as imposed and nothing is created for the object.
// Without one, an image that already exists is claimed at once, and otherwise the object waits for
// Run. Adding an object twice before Run queues it twice without harm, as the second pass over it
// finds the image made by the first.
void QelCloneManager::Add(const QelGeometry* object, const QelGeometry* image) {
  if (object == nullptr) return;
  Entry& entry = EntryOf(object);
  entry.added = true;
  if (image != nullptr) {
    entry.image.Reset(image);
    entry.imposed = true;
    entry.operandOnly = false;
  } else if (entry.image) {
    Claim(entry);
  } else {
    _Pending.push_back(object);
  }
}

void QelCloneManager::Run() {
  // The queue is emptied before any image is made, so an object added meanwhile waits for the next
  // Run and cannot disturb the vector being walked.
  const std::vector<const QelGeometry*> objects = std::exchange(_Pending, {});
  for (const QelGeometry* object : objects) OperandImage(object);
  // An object of the queue may have got its image as the operand of an earlier one; claiming turns
  // that image into a requested result.
  for (const QelGeometry* object : objects) Claim(EntryOf(object));
}

QelGeometry* QelCloneManager::OperandImage(const QelGeometry* object) {
  if (object == nullptr) return nullptr;
  Entry& entry = EntryOf(object);  // entries keep their address while others are added
  if (!entry.image) {
    // CreateImage may come back here for the operands of the object. The entry receives its image
    // after that call returns, so operands must not lead back to the object itself.
    entry.image = QelHoldAsOperand(object->CreateImage(*this));
    entry.operandOnly = true;
  }
  return entry.image.Get();
}

// The exchange makes a second claim do nothing. Imposed images have the flag off, so their mark is
// left as the caller had it.
void QelCloneManager::Claim(Entry& entry) {
  if (std::exchange(entry.operandOnly, false)) entry.image->_Marked = false;
}

// Creates nothing: an object without an entry gives null, and so does one that is still waiting
// for Run.
QelGeometry* QelCloneManager::ClaimImage(const QelGeometry* object) {
  const auto found = _Entries.find(object);
  if (found == _Entries.end()) return nullptr;
  Claim(found->second);
  return found->second.image.Get();
}

// An image can refer to the very support of its source when nothing moves and both live in the
// same factory. A support that was added itself, or flagged as unshared, needs its own image
// instead.
bool QelCloneManager::IsShared(const QelGeometry* support) const {
  if (support == nullptr || _Moving || support->GetFactory() != _Factory) return false;
  const auto found = _Entries.find(support);
  return found == _Entries.end() || !(found->second.added || found->second.unshared);
}

QelMathPoint QelCloneManager::Move(const QelMathPoint& point) const {
  return _Moving ? _Transformation * point : point;
}

QelMathPlane QelCloneManager::Move(const QelMathPlane& plane) const {
  return _Moving ? _Transformation * plane : plane;
}

QelMathAxis QelCloneManager::Move(const QelMathAxis& axis) const {
  return _Moving ? _Transformation * axis : axis;
}

QelMathVector QelCloneManager::Turn(const QelMathVector& vector) const {
  // Dividing by the ratio takes the scaling out again, so the vector changes direction but keeps
  // its length: at ratio 2, a length of 3 becomes 6 and then 3.
  return _Moving ? _Transformation * vector / _Ratio : vector;
}

QelMathTransformation1D QelCloneManager::GetParameterMap(const QelCurve* curve) const {
  const auto found = _CurveMaps.find(curve);
  // A curve without a recorded map scales its parameters with its size: at ratio 2, parameter 5
  // becomes 10.
  return found == _CurveMaps.end() ? QelMathTransformation1D(_Ratio, 0) : found->second;
}

void QelCloneManager::SetParameterMap(const QelCurve* curve, const QelMathTransformation1D& map) {
  _CurveMaps[curve] = map;
}

QelMathTransformation2D QelCloneManager::GetParameterMap(const QelSurface* surface) const {
  const QelMathTransformation2D scaling({_Ratio, 0, 0, _Ratio}, {});
  const auto entry = _Entries.find(surface);
  // An imposed image may have a parametrization of its own, so it alone has to be compared with
  // its source.
  if (!_Moving || entry == _Entries.end() || !entry->second.imposed) return scaling;

  // The outcome is stored, failure included, so the comparison runs once per surface. When the
  // surface cannot be mapped onto its image, the plain scaling stands in for the map.
  const auto [known, isNew] = _SurfaceMaps.try_emplace(surface);
  if (isNew) {
    const auto* image = QelCast<QelSurface>(entry->second.image.Get());
    if (!surface->IsMappedOnto(_Transformation, image, known->second)) known->second = scaling;
  }
  return known->second;
}

QelTransfoManager::QelTransfoManager(const QelMathTransformation& transformation,
                                     const QelGeoFactory* factory, int,
                                     const QelSoftwareConfiguration*)
    : QelCloneManager(transformation, factory) {}

namespace {

/// A copy of the map in `store`, or null for the identity.
template <class Map>
const Map* KeepUnlessIdentity(const Map& map, std::vector<std::unique_ptr<Map>>& store) {
  // Each map has its own allocation, so pointers already handed out survive the growth of the
  // vector. They belong to the store, not to the caller.
  return map == Map() ? nullptr : store.emplace_back(std::make_unique<Map>(map)).get();
}

}  // namespace

void QelTransfoManager::ComputeW(const QelCurve* curve, QelCurve*& image,
                                 const QelMathTransformation1D*& map) {
  // The check comes first because Add passes over null silently.
  Add(geometry_checks::RequireOperand(curve, "curve"));
  Run();
  image = ReadImage(curve);
  map = KeepUnlessIdentity(GetParameterMap(curve), _MapsW);
}

void QelTransfoManager::ComputeUV(const QelSurface* surface, QelSurface*& image,
                                  const QelMathTransformation2D*& map) {
  Add(geometry_checks::RequireOperand(surface, "surface"));
  Run();
  image = ReadImage(surface);
  map = KeepUnlessIdentity(GetParameterMap(surface), _MapsUV);
}

std::shared_ptr<const QelGeometry> QelMakePrivateCopy(const QelGeometry& object) {
  const auto factory = std::make_shared<QelGeoFactory>(object.GetTolerance());
  // The pointer shares ownership of the factory while it points at the copy, so the private
  // factory lives as long as anyone holds the copy.
  return {factory, QelCloneGeometry(&object, factory.get())};
}

}  // namespace galvorn
