#pragma once

#include <memory>
#include <optional>

#include "galvorn/platform/analysis/analysis_operator.h"
#include "galvorn/platform/geometry/surface_parameter.h"
#include "galvorn/platform/topology/forward.h"

namespace galvorn {

/// Tells where a parameter of its surface lies for a face, which it borrows.
///
/// A periodic parameter is first shifted into the face's box. The point is on the boundary when an
/// edge is within the tolerance in space; otherwise the winding numbers of the loops in (u, v)
/// decide. What it prepares for a face serves all the runs until the next `SetFace`. Its distances
/// to the edges run at the level of the configuration it was made with, level 0 without one.
class QelPositionPtFaceOperator : public QelAnalysisOperator {
 public:
  static constexpr int kOnBoundary = -1;
  static constexpr int kOutside = 1;
  static constexpr int kInside = 2;

  /// A null face raises `QelTopOpInError`.
  QelPositionPtFaceOperator(const QelSurParam& param, const QelFace* face);
  /// The same at the level of a configuration, which may be null and is not kept.
  QelPositionPtFaceOperator(const QelSoftwareConfiguration* configuration, const QelSurParam& param,
                            const QelFace* face);
  ~QelPositionPtFaceOperator() override;

  void SetSurParam(const QelSurParam& param) { _Param = param; }
  void SetFace(const QelFace* face);
  /// A distance in space; by default the resolution.
  void SetTolerance(double tolerance) { _Tolerance = tolerance; }

  int Run() override;
  /// One of the three constants. It raises before a run.
  int GetPosition() const;

 private:
  class Boundary;

  QelSurParam _Param;
  short _Level = 0;  ///< of the configuration, for the distances to the edges
  const QelFace* _Face = nullptr;
  std::optional<double> _Tolerance;
  std::optional<int> _Position;
  std::unique_ptr<Boundary> _Boundary;
};

/// A new operator that has not run, for the caller to delete. The configuration gives the level of
/// its distances to the edges, as in the constructor; the factory has no effect.
QelPositionPtFaceOperator* QelCreatePositionPtFaceOperator(
    const QelSoftwareConfiguration* configuration, const QelSurParam& param, const QelFace* face);
inline QelPositionPtFaceOperator* QelCreatePositionPtFaceOperator(const QelSurParam& param,
                                                                  const QelFace* face) {
  return QelCreatePositionPtFaceOperator(static_cast<const QelSoftwareConfiguration*>(nullptr),
                                         param, face);
}
inline QelPositionPtFaceOperator* QelCreatePositionPtFaceOperator(const QelGeoFactory* /*factory*/,
                                                                  const QelSurParam& param,
                                                                  const QelFace* face) {
  return QelCreatePositionPtFaceOperator(static_cast<const QelSoftwareConfiguration*>(nullptr),
                                         param, face);
}
inline QelPositionPtFaceOperator* QelCreatePositionPtFaceOperator(
    const QelGeoFactory* /*factory*/, const QelSoftwareConfiguration* configuration,
    const QelSurParam& param, const QelFace* face) {
  return QelCreatePositionPtFaceOperator(configuration, param, face);
}

}  // namespace galvorn
