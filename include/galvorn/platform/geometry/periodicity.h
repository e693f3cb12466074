#pragma once

#include <cstdint>

namespace galvorn {

class QelCurve;
class QelGeometry;
class QelSurface;
class QelTolerance;

/// Two numbers that an operator attaches to a curve, or to one direction of a surface, to say how
/// it is periodic: a flag and an index, whose meaning is the operator's. (0, -1) stands for nothing
/// known.
struct QelVyrPeriodicityInfo {
  std::int16_t first = 0;
  std::int16_t second = -1;
};

/// Keeps periodicity information on geometry, in an attribute. The information is neither cloned
/// nor streamed, and changes no evaluation.
///
/// A curve answers for its limits through itself, or through its first leaf when it is an edge
/// curve: `GetLimitsGeometry`. `GetInfo` of a curve that has none of its own reads that geometry.
class QelVyrPeriodicityManager {
 public:
  QelVyrPeriodicityManager() = delete;

  /// Whether the geometry carries information: on itself as a curve, or along either direction as
  /// a surface. False for null.
  static bool HasInfo(const QelGeometry* geometry);

  /// Copies the curve's information into `info` and answers true; answers false and leaves `info`
  /// without any. False for null.
  static bool GetInfo(const QelCurve* curve, QelVyrPeriodicityInfo& info);
  /// Replaces the curve's information. A null curve raises `QelGeometricObjectsInputError`.
  static void SetInfo(QelCurve* curve, const QelVyrPeriodicityInfo& info);

  /// The same for the direction u (`alongU`) or v of a surface.
  static bool GetInfo(const QelSurface* surface, bool alongU, QelVyrPeriodicityInfo& info);
  static void SetInfo(QelSurface* surface, bool alongU, const QelVyrPeriodicityInfo& info);

  /// The geometry that a curve reports for its limits: the first leaf of an edge curve, else the
  /// curve itself. Null for null.
  static const QelGeometry* GetLimitsGeometry(const QelCurve* curve);
};

/// The angle `value` moved by whole periods into [low, low + period]. A value within the
/// tolerance's parametric epsilon (its noise length) of that interval is left as it is, so that a
/// value on the seam keeps its side. Raises `QelGeometricObjectsInputError` 0x20008 unless the
/// numbers are finite and the period positive.
double QelVyrComputeAngleScaleSafe(const QelTolerance& tolerance, double value, double low,
                                   double period);

}  // namespace galvorn
