#pragma once

#include "galvorn/platform/geometry/geometric_type.h"
#include "galvorn/platform/geometry/surface_parameter.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/surface/fillet/error.h"

namespace galvorn {

class QelGeoFactory;
class QelSurface;

/// The spine values at which a fillet face is cut into sections: the tessellation of the middle
/// iso curve along the fillet, refined until both border iso curves follow their chords within
/// the tolerance, padded to a requested count and normalised to [0, 1]. Also the length of the
/// middle curve. The factory and the surface are borrowed.
class QelFrFFSFilletDiscretizer {
 public:
  /// `iso` is the kind of the iso curves that run along the fillet. The tolerance is never below
  /// half the factory's resolution. Without factory, configuration or surface the object is empty.
  QelFrFFSFilletDiscretizer(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                            QelSurface* surface, const QelSurLimits& limits, QelIsoParameter iso,
                            double tolerance);
  QelFrFFSFilletDiscretizer(const QelFrFFSFilletDiscretizer&) = delete;
  QelFrFFSFilletDiscretizer& operator=(const QelFrFFSFilletDiscretizer&) = delete;
  /// The result array is not freed: it belongs to whoever took it.
  virtual ~QelFrFFSFilletDiscretizer() = default;

  void SetNumberOfPoints(int count) { _RequestedCount = count; }
  /// Answers `NoError`, `ApproxFailed` (no surface, factory or middle curve) or `GeometryFailed`
  /// (no tessellation, no border, or a degenerate range). Only `NoError` leaves a result. The
  /// surface's limits are restored before it returns.
  QelFrFFSError::Error Run();
  double GetLength() const { return _Length; }
  /// The count and the values, which the caller takes over (`delete[]`).
  void GetResult(int& count, double*& parameters) const {
    count = _ResultCount;
    parameters = _Result;
  }

 private:
  QelGeoFactory* _Factory = nullptr;
  QelFrFConfiguration _Configuration;
  QelSurface* _Surface = nullptr;
  QelSurLimits _Limits;
  QelIsoParameter _Iso = QelIsoParameterV;
  double _Tolerance = 0;
  double _Length = 0;
  int _RequestedCount = 2;
  int _ResultCount = 0;
  double* _Result = nullptr;
};

}  // namespace galvorn
