#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/forward.h"
#include "galvorn/platform/geometry/geometric_type.h"

namespace galvorn {

class QelTolerance;
class QelVyrOutput;

/// Gives a class of geometry its meta-class, its static `ClassName()` and its type code, which is
/// the constant named after it. What follows the macro is public.
#define QEL_DECLARE_GEOMETRY(Class, Parent)                         \
 public:                                                            \
  static constexpr const char* ClassName() { return #Class; }       \
  QelGeometricType GetType() const override { return Class##Type; } \
  QEL_DECLARE_CLASS(Class, Parent)

/// The base of every object of a factory: curves, surfaces, points, laws, bodies and cells.
///
/// Lifetime. `QelGeoFactory::Remove` only marks an object. It is destroyed once it is marked and
/// nothing holds it: no reference, lock or use count (holds.h), and no other geometry (`QelHold`).
/// Until then it is valid. Giving up a hold never destroys an object that is not marked. Addresses
/// are reused, so code that keeps a pointer across a possible removal takes a reference first.
///
/// A new kind derives from this class, implements `CreateImage` and enters the factory through
/// `QelGeoFactory::Adopt` or `Make`. Its constructor may raise: the factory then sees nothing.
class QelGeometry : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelGeometry, QelVyrVirtual);

 public:
  QelGeometry(const QelGeometry&) = delete;
  QelGeometry& operator=(const QelGeometry&) = delete;

  /// Only the factory deletes an object that it has adopted.
  ~QelGeometry() override;

  static constexpr const char* ClassName() { return "QelGeometry"; }

  /// The code of the object's own kind.
  virtual QelGeometricType GetType() const { return QelGeometryType; }

  /// True when the object is of that kind or of one that descends from it.
  virtual bool IsATypeOf(QelGeometricType type) const { return QelIsKindOf(GetType(), type); }

  QelGeoFactory* GetFactory() const { return _Factory; }

  /// The factory's tolerance; never null.
  const QelTolerance* GetTolerance() const;

  /// The object's number in its factory, from 1. Streams keep it.
  unsigned GetPersistentTag() const { return _Tag; }

  /// True once `Remove` was called on it; it then lives only as long as something holds it.
  bool IsMarkedForRemoval() const { return _Marked; }

  /// Prints the class and the tag; kinds add their defining data.
  virtual void Dump(QelVyrOutput& output) const;

  /// Takes a new attribute and answers the one in force. When the object already has one of that
  /// identifier, that one stays and the new one is deleted: write through the pointer returned.
  template <class Attribute>
  Attribute* PutAttribute(Attribute* attribute) {
    return static_cast<Attribute*>(KeepAttribute(attribute));
  }

  /// The attribute of that identifier, or null.
  QelVyrAttribute* GetAttribute(const QelVyrAttrId* identifier) const;

  /// All attributes, in the order they were put.
  std::vector<QelVyrAttribute*> GetAttributes() const;

  /// Deletes an attribute of this object; any other pointer is ignored.
  void RemoveAttribute(const QelVyrAttribute* attribute);

 protected:
  explicit QelGeometry(const QelGeoFactory* factory);

  /// Makes this object's copy in the manager's factory, moved by the manager's transformation.
  /// Operands come from `ImageOfComponent` and `ImageOfSupport`. Attributes are not copied.
  virtual QelGeometry* CreateImage(QelCloneManager& manager) const = 0;

  /// The objects that removal mode 1 removes with this one, unless something else holds them.
  virtual std::vector<QelGeometry*> GetRemovableComponents() const { return {}; }

 private:
  friend class QelGeoFactory;
  friend class QelCloneManager;
  friend class QelGeometryLifetime;

  QelVyrAttribute* KeepAttribute(QelVyrAttribute* attribute);

  QelGeoFactory* _Factory;
  unsigned _Tag = 0;
  int _Locks = 0;
  int _Uses = 0;
  int _Dependents = 0;
  bool _Marked = false;
  bool _RemovesComponents = false;
  std::vector<const void*> _Holders;  ///< one entry per reference
  std::vector<std::unique_ptr<QelVyrAttribute>> _Attributes;
};

/// The object as a `T`; null for another kind or for null.
template <class T>
T* QelCast(QelGeometry* object) {
  return dynamic_cast<T*>(object);
}

template <class T>
const T* QelCast(const QelGeometry* object) {
  return dynamic_cast<const T*>(object);
}

using QelListPtrQelGeometry = QelList<QelGeometry*>;
using QelListPtrQelIVyrObject = QelList<QelGeometry*>;

}  // namespace galvorn
