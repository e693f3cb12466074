/*
 * Keeps periodicity information on curves and surfaces as an attribute of the geometry, and brings
 * angles into a given period. The manager's methods pick a slot, and Read and Write reach it
 * through one attribute identifier. A separate function normalizes an angle and does not use the
 * stored information.
 */
#include "galvorn/platform/geometry/periodicity.h"

#include <cmath>
#include <optional>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/attribute.h"
#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/invalid_value.h"

namespace galvorn {
namespace {

/// The information of one geometry: one slot for a curve, two for the directions of a surface.
class PeriodicityAttribute : public QelVyrAttribute {
  QEL_DECLARE_CLASS(PeriodicityAttribute, QelVyrAttribute);

 public:
  static const QelVyrAttrId* QelVyrAttrIdSecureInit() {
    // The static local is set up once, on the first call, so lookup and storage use the same
    // identifier.
    static const QelVyrAttrId* const identifier =
        QelVyrAttrId::SecureInit("QelVyrPeriodicityAttribute", "QelVyrPeriodicityAttribute",
                                 QelVyrAttribute::QelVyrAttrIdSecureInit(), 1, nullptr);
    return identifier;
  }
  const QelVyrAttrId* GetVyrAttrId() const override { return QelVyrAttrIdSecureInit(); }

  std::optional<QelVyrPeriodicityInfo> along[2];  ///< the curve's, or u then v
};

// A geometry is either a curve or a surface, so a curve's information and that for u can share
// slot 0.
enum Slot { kSlotCurveOrU = 0, kSlotV = 1 };

const PeriodicityAttribute* FindPeriodicity(const QelGeometry* geometry) {
  if (geometry == nullptr) return nullptr;
  // The cast depends on this identifier being used for PeriodicityAttribute alone.
  return static_cast<const PeriodicityAttribute*>(
      geometry->GetAttribute(PeriodicityAttribute::QelVyrAttrIdSecureInit()));
}

bool Read(const QelGeometry* geometry, Slot slot, QelVyrPeriodicityInfo& info) {
  const PeriodicityAttribute* attribute = FindPeriodicity(geometry);
  // An attribute may exist with just one slot filled, so the slot is tested as well. On false,
  // `info` keeps its old content.
  if (attribute == nullptr || !attribute->along[slot]) return false;
  info = *attribute->along[slot];
  return true;
}

void Write(QelGeometry* geometry, Slot slot, const QelVyrPeriodicityInfo& info) {
  geometry_checks::RequireOperand(geometry, "geometry");
  geometry->PutAttribute(new PeriodicityAttribute)->along[slot] = info;
}

}  // namespace

bool QelVyrPeriodicityManager::HasInfo(const QelGeometry* geometry) {
  const PeriodicityAttribute* attribute = FindPeriodicity(geometry);
  return attribute && (attribute->along[kSlotCurveOrU] || attribute->along[kSlotV]);
}

bool QelVyrPeriodicityManager::GetInfo(const QelCurve* curve, QelVyrPeriodicityInfo& info) {
  // Information set on the curve itself takes precedence; an edge curve without any falls back on
  // the curve that it refers to. SetInfo writes to the curve passed in, so it does not alter that
  // underlying curve.
  return Read(curve, kSlotCurveOrU, info) || Read(GetLimitsGeometry(curve), kSlotCurveOrU, info);
}

void QelVyrPeriodicityManager::SetInfo(QelCurve* curve, const QelVyrPeriodicityInfo& info) {
  Write(curve, kSlotCurveOrU, info);
}

bool QelVyrPeriodicityManager::GetInfo(const QelSurface* surface, bool alongU,
                                       QelVyrPeriodicityInfo& info) {
  return Read(surface, alongU ? kSlotCurveOrU : kSlotV, info);
}

void QelVyrPeriodicityManager::SetInfo(QelSurface* surface, bool alongU,
                                       const QelVyrPeriodicityInfo& info) {
  Write(surface, alongU ? kSlotCurveOrU : kSlotV, info);
}

const QelGeometry* QelVyrPeriodicityManager::GetLimitsGeometry(const QelCurve* curve) {
  if (const QelEdgeCurve* edgeCurve = QelCast<QelEdgeCurve>(curve)) return edgeCurve->GetCurve();
  return curve;
}

double QelVyrComputeAngleScaleSafe(const QelTolerance& tolerance, double value, double low,
                                   double period) {
  geometry_checks::RequireFinite({value, low, period}, "angle, start or period");
  // The division below needs a positive period.
  QelRequireAbove(period, 0, "period", QelInputErrorClass::kGeometry);
  const double epsilon = tolerance.GetNoiseLength();
  // Values in range, or beyond it by no more than the noise, come back unchanged. This keeps the
  // upper end in place: with low 0 and period 360, the value 360 stays 360 instead of becoming 0.
  if (value >= low - epsilon && value <= low + period + epsilon) return value;
  // Removes whole periods. With low 0 and period 360, 370 has floor 1 and gives 10, while -30 has
  // floor -1 and gives 330.
  return value - std::floor((value - low) / period) * period;
}

}  // namespace galvorn
