#pragma once

#include <memory>

#include "galvorn/platform/base/error.h"

namespace galvorn {

class QelExtGeoOperator;
class QelGeoFactory;
class QelGeometry;
class QelMathVector2D;
class QelSurface;
class QelSurLimits;
class QelVyrOperator;
class QelVyrStream;

/// Lets a loader replay a record at another scale than the recorded one.
///
/// With ratio r, image(r t) = r original(t): limits, knots and the (u, v) of curves on surfaces are
/// multiplied by r; weights and angles are not. The loader multiplies its own numbers by r.
///
/// All managers of one read factory share one scaled factory. It belongs to the replay extension,
/// so the images outlive the manager. Without scaling, the scaled factory is the given one, the
/// ratio is exactly 1 and an object is its own image.
class QelVyrZmtScaleManager {
 public:
  QelVyrZmtScaleManager() = default;
  virtual ~QelVyrZmtScaleManager();
  QelVyrZmtScaleManager(const QelVyrZmtScaleManager&) = delete;
  QelVyrZmtScaleManager& operator=(const QelVyrZmtScaleManager&) = delete;

  /// Names the factory that geometry was read into. Nothing is scaled before `ApplyScale`.
  void SetFactory(QelGeoFactory* factory);

  /// Gives an image, under the same tag, to every object read so far. A foreign curve, and what
  /// rests on one, gets none. It never raises: the answer is the error, or null.
  ///
  /// The ratio is that of the factory's replay extension. It is 1 for a factory without one, for a
  /// scaled factory, while a block is being read, and after an error.
  std::unique_ptr<QelError> ApplyScale();

  QelGeoFactory* GetOriginalFactory() const { return _Original; }
  QelGeoFactory* GetScaledFactory() const { return _Scaled; }
  double GetScaleRatio() const { return _Ratio; }

  /// The image of the original object of that tag; null for tag 0 or when there is none.
  QelGeometry* FindObjectFromTag(unsigned tag) const;
  /// The image of an object; null for null or when there is none.
  QelGeometry* ReadImage(const QelGeometry* object) const;

 private:
  QelGeoFactory* _Original = nullptr;
  QelGeoFactory* _Scaled = nullptr;
  double _Ratio = 1.0;
};

using QelPGMZmtScaleManager = QelVyrZmtScaleManager;

/// A new scale manager, which the caller deletes. Never null.
QelVyrZmtScaleManager* QelPGMCreateZmtScaleManager();

/// A scale manager that also scales what a loader reads, and that an operator can carry.
class QelGeoZmtScaleManager : public QelVyrZmtScaleManager {
 public:
  /// As with the base class, nothing is scaled before `ApplyScale`.
  explicit QelGeoZmtScaleManager(QelGeoFactory* factory);
  /// Detaches itself from its operator.
  ~QelGeoZmtScaleManager() override;

  QelGeometry* GetScaledGeometry(const QelGeometry* object) const { return ReadImage(object); }
  double ScaleDouble(double value) const { return GetScaleRatio() * value; }
  /// These read, then multiply by the ratio.
  QelMathVector2D ReadVector2D(QelVyrStream& stream) const;
  QelSurLimits ReadSurLimits(QelVyrStream& stream, const QelSurface* scaledSurface) const;
  /// The factories always belong to the replay extension: this does nothing.
  void SetOwnerFactory(bool /*isOwner*/) {}

  /// Attaches a manager made by `new`, or none. The operator may delete it, or leave that to its
  /// base class. A manager that was attached before is deleted.
  static void SetScaleManager(QelVyrOperator* op, QelGeoZmtScaleManager* manager);
  /// The attached manager, or null.
  static QelGeoZmtScaleManager* GetScaleManager(const QelVyrOperator* op);

 private:
  void Detach();

  QelExtGeoOperator* _Holder = nullptr;
};

}  // namespace galvorn
