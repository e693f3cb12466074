#pragma once

#include <memory>
#include <string>

#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/forward.h"

namespace galvorn {

class QelMathStream;

/// The definition of a class of attributes: all that there is to it is in its identifier.
using QelVyrAttributeDef = QelVyrAttrId;

/// The identifier of a class of attributes. There is one per attribute name, for the life of the
/// process, so identifiers are compared by address.
class QelVyrAttrId {
 public:
  using CreationFunction = QelVyrAttribute* (*)();

  /// Registers the identifier, or answers the one that has this attribute name already. Safe in
  /// static initialisers. The two numbers have no effect. `creation` is null for an abstract class.
  static const QelVyrAttrId* SecureInit(const char* className, const char* attributeName,
                                        const QelVyrAttrId* parent, int, CreationFunction creation,
                                        int, const QelVyrAttributeDef*& definition);
  static const QelVyrAttrId* SecureInit(const char* className, const char* attributeName,
                                        const QelVyrAttrId* parent, int, CreationFunction creation,
                                        int = 0);

  /// The identifier of that attribute name or, failing that, class name; null when unknown.
  static const QelVyrAttrId* FindByName(const char* name);

  /// A new blank attribute, ready for `UnStream`; null for an abstract class.
  std::unique_ptr<QelVyrAttribute> Create() const;

  const char* GetName() const { return _AttributeName.c_str(); }
  const char* GetClassName() const { return _ClassName.c_str(); }
  const QelVyrAttrId* GetParent() const { return _Parent; }

 private:
  QelVyrAttrId(const char* className, const char* attributeName, const QelVyrAttrId* parent,
               CreationFunction creation);

  std::string _ClassName;
  std::string _AttributeName;
  const QelVyrAttrId* _Parent;
  CreationFunction _Creation;
};

/// Data that a caller attaches to a geometry. It dies with its object and is not cloned.
class QelVyrAttribute : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelVyrAttribute, QelVyrVirtual);

 public:
  /// The root identifier. Static initialisers call `QelVyrAttrIdSecureInit()` before they read it.
  static const QelVyrAttrId* _UAID;

  /// Registers the root identifier if need be, and answers it.
  static const QelVyrAttrId* QelVyrAttrIdSecureInit();

  virtual const QelVyrAttrId* GetVyrAttrId() const { return QelVyrAttrIdSecureInit(); }
  virtual const QelVyrAttributeDef* GetAttributeDef() const { return GetVyrAttrId(); }

  /// Writes and reads the attribute's data; nothing by default.
  virtual void Stream(QelMathStream& stream) const;
  virtual void UnStream(QelMathStream& stream);

  /// Whether a stream of that version can hold the attribute, as result and as `answer`. No by
  /// default.
  virtual bool IsStreamable(int version, unsigned char& answer) const;
};

}  // namespace galvorn
