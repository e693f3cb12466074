/*
 * Ties a geometric object to its factory and keeps its attributes, at most one per identifier. The
 * object owns them and hands out plain pointers, which hold until the attribute is removed or the
 * object goes.
 */
#include "galvorn/platform/geometry/geometry.h"

#include <algorithm>

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/attribute.h"
#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/factory.h"

namespace galvorn {

QelGeometry::QelGeometry(const QelGeoFactory* factory)
    : _Factory(const_cast<QelGeoFactory*>(geometry_checks::RequireOperand(factory, "factory"))) {}

QelGeometry::~QelGeometry() = default;

const QelTolerance* QelGeometry::GetTolerance() const { return _Factory->GetTolerance(); }

void QelGeometry::Dump(QelVyrOutput& output) const { output << IsA() << " #" << _Tag << "\n"; }

// Takes ownership whatever the outcome: when the identifier is already in use, the new attribute
// is deleted and the earlier one returned, so callers must go on with the result and not with
// their argument.
QelVyrAttribute* QelGeometry::KeepAttribute(QelVyrAttribute* attribute) {
  if (attribute == nullptr) return nullptr;
  QelVyrAttribute* inForce = GetAttribute(attribute->GetVyrAttrId());
  // Has to come before the unique_ptr, which would delete an attribute that the list already owns.
  if (inForce == attribute) return inForce;

  std::unique_ptr<QelVyrAttribute> owned(attribute);
  if (inForce != nullptr) return inForce;
  _Attributes.push_back(std::move(owned));
  return attribute;
}

QelVyrAttribute* QelGeometry::GetAttribute(const QelVyrAttrId* identifier) const {
  for (const auto& attribute : _Attributes) {
    // Identifiers are compared by address, not by content.
    if (attribute->GetVyrAttrId() == identifier) return attribute.get();
  }
  return nullptr;
}

std::vector<QelVyrAttribute*> QelGeometry::GetAttributes() const {
  std::vector<QelVyrAttribute*> attributes;
  for (const auto& attribute : _Attributes) attributes.push_back(attribute.get());
  return attributes;
}

void QelGeometry::RemoveAttribute(const QelVyrAttribute* attribute) {
  const auto found = std::find_if(_Attributes.begin(), _Attributes.end(),
                                  [&](const auto& held) { return held.get() == attribute; });
  if (found == _Attributes.end()) return;

  // Deleted last: an attribute may carry the last hold on this very object.
  const std::unique_ptr<QelVyrAttribute> removed = std::move(*found);
  // Only the emptied slot goes here, so the list is consistent again before the attribute's
  // destructor runs.
  _Attributes.erase(found);
}

}  // namespace galvorn
