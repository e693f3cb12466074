#pragma once

#include <vector>

#include "galvorn/platform/geometry/geometry.h"
#include "galvorn/platform/math/point.h"

namespace galvorn {

/// An ordered scan of measured points. It needs no finishing call.
class QelCldScan : public QelGeometry {
  QEL_DECLARE_GEOMETRY(QelCldScan, QelGeometry);

 public:
  explicit QelCldScan(const QelGeoFactory* factory) : QelGeometry(factory) {}

  /// Appends a point and answers its identifier.
  int AddPoint(const QelMathPoint& point);
  int GetNumberOfPoints() const { return static_cast<int>(_Points.size()); }
  /// The identifiers in scan order: 0 to the number of points less 1.
  std::vector<int> GetPointIds() const;
  /// An unknown identifier raises 0x20008.
  const QelMathPoint& GetPoint(int identifier) const;

 protected:
  QelGeometry* CreateImage(QelCloneManager& manager) const override;

 private:
  std::vector<QelMathPoint> _Points;
};

}  // namespace galvorn
