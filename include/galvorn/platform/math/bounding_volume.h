#pragma once

#include "galvorn/platform/math/box.h"
#include "galvorn/platform/math/invalid_value.h"

namespace galvorn {

/// Base of the bounding volumes. Whatever its kind, a volume is known by one enclosing box.
class QelMathBoundingVolume {
 public:
  /// Answers of `GetKind`.
  enum Kind { kAABB = 0, kOBB = 1, kOBBCloud = 2, kOBB2D = 3 };

  virtual ~QelMathBoundingVolume() = default;

  /// Which class the volume is of.
  Kind GetKind() const { return _Kind; }

  /// The enclosing box; empty at first.
  const QelMathBox& GetBox() const { return _Box; }
  void Set(const QelMathBox& box) { _Box = box; }

  /// Copies a volume of the same kind. Another kind raises `QelMathInputError`.
  void Assign(const QelMathBoundingVolume& other) {
    QelRequireEqual(other._Kind, _Kind, "kind of bounding volume", "the kind of this volume");
    _Box = other._Box;
  }

 protected:
  explicit QelMathBoundingVolume(Kind kind) : _Kind(kind) {}
  QelMathBoundingVolume(const QelMathBoundingVolume&) = default;
  QelMathBoundingVolume& operator=(const QelMathBoundingVolume&) = default;

 private:
  Kind _Kind;
  QelMathBox _Box;
};

/// The volume of kind "axis-aligned box".
class QelMathAABB : public QelMathBoundingVolume {
 public:
  QelMathAABB() : QelMathBoundingVolume(kAABB) {}
};

/// The volume of kind "oriented box".
class QelMathOBB : public QelMathBoundingVolume {
 public:
  QelMathOBB() : QelMathBoundingVolume(kOBB) {}
};

/// The volume of kind "cloud of oriented boxes".
class QelMathOBBCloud : public QelMathBoundingVolume {
 public:
  QelMathOBBCloud() : QelMathBoundingVolume(kOBBCloud) {}
};

/// The volume of kind "oriented box of the plane".
class QelMathOBB2D : public QelMathBoundingVolume {
 public:
  QelMathOBB2D() : QelMathBoundingVolume(kOBB2D) {}
};

}  // namespace galvorn
