#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "galvorn/platform/geometry/geometry.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/math/transformation.h"
#include "galvorn/platform/math/transformation_1d.h"
#include "galvorn/platform/math/transformation_2d.h"

namespace galvorn {

class QelSoftwareConfiguration;

/// Copies geometry into a factory, with the same parametrisation and limits.
///
/// Each image is made once, operands first, and outlives the manager. Components, inner surfaces
/// and laws are copied with their owner. Within one factory the support of a p-curve or of a point
/// is shared, unless it was added too; into another factory everything is copied. An image that was
/// only needed as an operand dies with its last holder, unless `Add` or `ReadImage` asks for it.
class QelCloneManager {
 public:
  /// Neither the type nor the configuration changes a result.
  explicit QelCloneManager(const QelGeoFactory* factory, int type = 1,
                           const QelSoftwareConfiguration* configuration = nullptr);
  QelCloneManager(const QelCloneManager&) = delete;
  QelCloneManager& operator=(const QelCloneManager&) = delete;
  virtual ~QelCloneManager();

  /// Asks for the image of an object, or imposes one, which is used as it is. Null is ignored.
  void Add(const QelGeometry* object, const QelGeometry* image = nullptr);

  /// Makes the images asked for; it may be called again after more `Add`s. When it raises, the
  /// images of that run die with the manager.
  void Run();

  /// The image of an object, or null when it has none.
  template <class T>
  T* ReadImage(const T* object) {
    return QelCast<T>(ClaimImage(object));
  }

  QelGeoFactory* GetFactory() const { return _Factory; }

  // ---- For the implementations of `QelGeometry::CreateImage` ----

  /// The image of an operand that is always copied with its owner; null for null.
  template <class T>
  T* ImageOfComponent(const T* object) {
    return QelCast<T>(OperandImage(object));
  }

  /// The image of an operand that a plain copy in the same factory shares; null for null.
  template <class T>
  T* ImageOfSupport(const T* object) {
    return IsShared(object) ? const_cast<T*>(object) : ImageOfComponent(object);
  }

  /// From now on a plain copy does not share this support but copies it. Null is ignored.
  void Unshare(const QelGeometry* support) {
    if (support) EntryOf(support).unshared = true;
  }

  /// False for a plain copy, true under a `QelTransfoManager`.
  bool IsMoving() const { return _Moving; }

  /// The motion of the images: the identity for a plain copy.
  const QelMathTransformation& GetMathTransformation() const { return _Transformation; }

  /// The factor on lengths, and so on parameters and knots. Exactly 1 for a rigid motion.
  double GetScaleRatio() const { return _Ratio; }

  /// The image of a position or a frame. A plain copy keeps every bit.
  QelMathPoint Move(const QelMathPoint& point) const;
  QelMathPlane Move(const QelMathPlane& plane) const;
  QelMathAxis Move(const QelMathAxis& axis) const;

  /// The image of a vector, turned but not scaled.
  QelMathVector Turn(const QelMathVector& vector) const;

  /// The map from the parameters of an object to those of its image, which must exist by then. It
  /// is the scale ratio, except on an imposed surface and for the curves that lie on one.
  QelMathTransformation1D GetParameterMap(const QelCurve* curve) const;
  QelMathTransformation2D GetParameterMap(const QelSurface* surface) const;

  /// Records that the image being made of `curve` has another parameter than the scaled one.
  void SetParameterMap(const QelCurve* curve, const QelMathTransformation1D& map);

 protected:
  /// Raises 0x20008 unless the transformation is a rigid motion times a positive scale.
  QelCloneManager(const QelMathTransformation& transformation, const QelGeoFactory* factory);

  /// The image, as an ordinary object from now on.
  QelGeometry* ClaimImage(const QelGeometry* object);

 private:
  struct Entry {
    QelHold<QelGeometry> source;  ///< so that its address is not reused
    QelHold<QelGeometry> image;
    bool added = false;
    bool imposed = false;
    bool unshared = false;
    bool operandOnly = false;  ///< the manager has marked the image
  };

  Entry& EntryOf(const QelGeometry* object);
  bool IsShared(const QelGeometry* support) const;
  QelGeometry* OperandImage(const QelGeometry* object);
  void Claim(Entry& entry);

  QelGeoFactory* _Factory;
  QelMathTransformation _Transformation;
  double _Ratio = 1;
  bool _Moving = false;
  std::unordered_map<const QelGeometry*, Entry> _Entries;
  std::vector<const QelGeometry*> _Pending;
  std::unordered_map<const QelCurve*, QelMathTransformation1D> _CurveMaps;
  mutable std::unordered_map<const QelSurface*, QelMathTransformation2D> _SurfaceMaps;
};

/// Makes moved copies of geometry, supports included, and leaves the sources alone.
///
/// A rigid motion keeps all parameters and limits. A scale k multiplies the parameters and knots of
/// curves and surfaces by k; a law follows its scale option. On an imposed image of a surface,
/// p-curves and points go through the map of `QelSurface::IsMappedOnto`, and a p-conic
/// that it mirrors is reversed so as to stay counter-clockwise.
class QelTransfoManager : public QelCloneManager {
 public:
  /// Accepts rotations, translations and a positive uniform scale; anything else raises 0x20008.
  /// Neither the type (10, 50 or 90) nor the configuration changes a result.
  QelTransfoManager(const QelMathTransformation& transformation, const QelGeoFactory* factory,
                    int type = 10, const QelSoftwareConfiguration* configuration = nullptr);

  /// The image, made now if need be, and the map from the source's parameters to the image's. The
  /// manager owns the map; it is null for the identity.
  void ComputeW(const QelCurve* curve, QelCurve*& image, const QelMathTransformation1D*& map);
  void ComputeUV(const QelSurface* surface, QelSurface*& image,
                 const QelMathTransformation2D*& map);

 private:
  std::vector<std::unique_ptr<QelMathTransformation1D>> _MapsW;
  std::vector<std::unique_ptr<QelMathTransformation2D>> _MapsUV;
};

/// The image of one object in a factory: `Add`, `Run` and `ReadImage` in one call.
template <class T>
T* QelCloneGeometry(const T* object, const QelGeoFactory* factory) {
  QelCloneManager manager(factory);
  manager.Add(object);
  manager.Run();
  return manager.ReadImage(object);
}

/// A copy of the object and of all it rests on, in a factory of its own that closes with the last
/// pointer. It survives the object and the object's factory.
std::shared_ptr<const QelGeometry> QelMakePrivateCopy(const QelGeometry& object);

}  // namespace galvorn
