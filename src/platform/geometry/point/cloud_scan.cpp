/*
 * Keeps a growing list of points whose identifiers are their zero-based positions. AddPoint hands
 * out the position it has just filled, GetPoint checks an identifier before it indexes, and
 * CreateImage moves the points in their stored order, so an identifier names matching points in
 * the scan and in its image.
 */
#include "galvorn/platform/geometry/cloud_scan.h"

#include <numeric>

#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/invalid_value.h"

namespace galvorn {

QelCldScan* QelGeoFactory::CreateCldScan() const { return Make<QelCldScan>(); }

int QelCldScan::AddPoint(const QelMathPoint& point) {
  geometry_checks::RequireFinite({point.Data(), 3}, "point");
  _Points.push_back(point);
  return GetNumberOfPoints() - 1;
}

std::vector<int> QelCldScan::GetPointIds() const {
  std::vector<int> identifiers(_Points.size());
  std::iota(identifiers.begin(), identifiers.end(), 0);
  return identifiers;
}

const QelMathPoint& QelCldScan::GetPoint(int identifier) const {
  // On an empty scan the range is 0 to -1, which admits no identifier.
  QelRequireBetween(identifier, 0, GetNumberOfPoints() - 1, "point identifier",
                    QelInputErrorClass::kGeometry);
  return _Points[identifier];
}

QelGeometry* QelCldScan::CreateImage(QelCloneManager& manager) const {
  QelCldScan* image = manager.GetFactory()->CreateCldScan();
  for (const QelMathPoint& point : _Points) image->_Points.push_back(manager.Move(point));
  return image;
}

}  // namespace galvorn
