#pragma once

#include <memory>

namespace galvorn {

class QelFrFNurbsMultiForm;
class QelGeoFactory;
class QelSoftwareConfiguration;

/// A view of the raw data that `galvorn/core/clamping.h` describes.
struct RawNurbs {
  int order = 0;
  int knotCount = 0;
  const double* knots = nullptr;
  int dimension = 0;
  int isRational = 0;
  int isPeriodic = 0;
  int formCount = 0;
  int poleCount = 0;
  const double* poles = nullptr;
  const double* weights = nullptr;
  double knotTolerance = 0.0;
};

/// Clamps the data and cuts the result back to their domain. Null, after a report, for
/// inconsistent data.
std::unique_ptr<QelFrFNurbsMultiForm> BuildClampedNurbsMultiForm(
    const QelGeoFactory* factory, QelSoftwareConfiguration* configuration, const RawNurbs& raw);

}  // namespace galvorn
