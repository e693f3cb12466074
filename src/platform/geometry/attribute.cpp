/*
 * Keeps a process-wide list of attribute identifiers under one mutex. SecureInit returns the
 * identifier already listed under an attribute name or adds one, and FindByName searches the same
 * list. The pointers handed out stay valid for the rest of the process, because identifiers are
 * neither removed nor moved. QelVyrAttribute registers the root identifier, which has no parent
 * and no creation function.
 */
#include "galvorn/platform/geometry/attribute.h"

#include <deque>
#include <mutex>

#include "galvorn/platform/geometry/checks.h"

namespace galvorn {
namespace {

struct IdentifierRegistry {
  std::mutex mutex;
  // A deque, because push_back leaves the addresses of its elements unchanged and SecureInit
  // returns such addresses.
  std::deque<QelVyrAttrId> identifiers;

  // The caller must hold the mutex.
  const QelVyrAttrId* Find(const std::string& name, const char* (QelVyrAttrId::*nameOf)() const) {
    for (const QelVyrAttrId& identifier : identifiers) {
      if (name == (identifier.*nameOf)()) return &identifier;
    }
    return nullptr;
  }
};

/// Never destroyed, since static objects may carry attributes.
IdentifierRegistry& Registry() {
  static auto* registry = new IdentifierRegistry;
  return *registry;
}

}  // namespace

QelVyrAttrId::QelVyrAttrId(const char* className, const char* attributeName,
                           const QelVyrAttrId* parent, CreationFunction creation)
    : _ClassName(className), _AttributeName(attributeName), _Parent(parent), _Creation(creation) {}

const QelVyrAttrId* QelVyrAttrId::SecureInit(const char* className, const char* attributeName,
                                             const QelVyrAttrId* parent, int,
                                             CreationFunction creation, int) {
  geometry_checks::RequireOperand(className, "class name");
  geometry_checks::RequireOperand(attributeName, "attribute name");
  IdentifierRegistry& registry = Registry();
  const std::lock_guard lock(registry.mutex);
  // A known attribute name wins: the class name, parent and creation function of the later call
  // are ignored. One lock covers search and insertion, so two threads cannot both add the same
  // name.
  if (const QelVyrAttrId* known = registry.Find(attributeName, &QelVyrAttrId::GetName)) {
    return known;
  }
  registry.identifiers.push_back(QelVyrAttrId(className, attributeName, parent, creation));
  return &registry.identifiers.back();
}

const QelVyrAttrId* QelVyrAttrId::SecureInit(const char* className, const char* attributeName,
                                             const QelVyrAttrId* parent, int first,
                                             CreationFunction creation, int second,
                                             const QelVyrAttributeDef*& definition) {
  return definition = SecureInit(className, attributeName, parent, first, creation, second);
}

const QelVyrAttrId* QelVyrAttrId::FindByName(const char* name) {
  if (name == nullptr) return nullptr;
  IdentifierRegistry& registry = Registry();
  const std::lock_guard lock(registry.mutex);
  const QelVyrAttrId* found = registry.Find(name, &QelVyrAttrId::GetName);
  // Class names are tried only after every attribute name has failed to match.
  return found ? found : registry.Find(name, &QelVyrAttrId::GetClassName);
}

std::unique_ptr<QelVyrAttribute> QelVyrAttrId::Create() const {
  return std::unique_ptr<QelVyrAttribute>(_Creation ? _Creation() : nullptr);
}

const QelVyrAttrId* QelVyrAttribute::_UAID = QelVyrAttribute::QelVyrAttrIdSecureInit();

const QelVyrAttrId* QelVyrAttribute::QelVyrAttrIdSecureInit() {
  // Setting _UAID here too fills it for an initialiser in another unit that calls this before the
  // member's own initialiser has run.
  static const QelVyrAttrId* const root = _UAID =
      QelVyrAttrId::SecureInit("QelVyrAttribute", "QelVyrAttribute", nullptr, 1, nullptr);
  return root;
}

void QelVyrAttribute::Stream(QelMathStream&) const {}

void QelVyrAttribute::UnStream(QelMathStream&) {}

bool QelVyrAttribute::IsStreamable(int, unsigned char& answer) const {
  answer = 0;
  return false;
}

}  // namespace galvorn
