#pragma once

#include <memory>
#include <vector>

#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/math/point.h"

namespace galvorn {

class QelCartesianPoint;
class QelFrFCompositeCurve;
class QelGeoFactory;
class QelMathDirection;
class QelPointOnCurve;
class QelProjectionPtCrv;

/// Projects a point onto a chain, normally or along a direction, with one point-on-curve
/// projection per curve, and presents their solutions as one sequence. Only solutions inside each
/// curve's limits in the chain are visited; the counts include the others.
///
/// Curves count from 0, and a rank, which restricts the projection to one curve, from 1. Every
/// member that reports a curve reports the rank's curve when one is set. The projections are made
/// on first need; after `SetPoint` they wait for `Run`. The chain and the direction are borrowed.
class QelFrFProjectionPtCcv : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelFrFProjectionPtCcv, QelVyrVirtual);

  /// The point is also made in the factory, which may be null (then there is no point object and
  /// the tolerance is 0). A direction is refused by the platform when the projections are made.
  QelFrFProjectionPtCcv(QelGeoFactory* factory, const QelFrFCompositeCurve* chain,
                        const QelMathPoint& point, const QelMathDirection* direction);
  /// The settings; the copy makes its own projections and point object on first need.
  QelFrFProjectionPtCcv(const QelFrFProjectionPtCcv& other);
  QelFrFProjectionPtCcv& operator=(const QelFrFProjectionPtCcv& other);
  ~QelFrFProjectionPtCcv() override;

  /// Given to every projection. A tolerance that is not finite raises `QelFrFOpeInputError`
  /// 0x20008 and changes nothing.
  void SetTolerance(double tolerance);
  /// Restricts the projection to curve `rank` (from 1).
  void SetCurveRank(int rank);
  /// A new point: the projections are made and run when none exist; otherwise they take the point
  /// and wait for `Run`.
  void SetPoint(const QelMathPoint& point);
  /// Runs every projection, making them first when needed.
  void Run();

  /// The point iteration: the first call of `NextPoint` moves to the first solution inside its
  /// curve's limits.
  void BeginningPoint();
  bool NextPoint();
  /// The iteration over the solution curves, without limit test.
  void BeginningCurve();
  bool NextCurve();

  /// The parameter of the current solution point, and its curve.
  QelCrvParam GetParam(int& curve);
  /// The point objects of the current solution, made by the projection.
  QelCartesianPoint* GetCartesianPoint(int& curve);
  QelPointOnCurve* GetPointOnCurve(int& curve);
  /// The limits of the current solution curve, and its curve.
  QelCrvLimits GetCurveLimits(int& curve);
  int GetCrvIndexPoint() const;
  int GetCrvIndexCurve() const;
  /// Sums over the curves, solutions outside the limits included.
  int GetNumberOfPoints();
  int GetNumberOfCurves();
  /// The largest first-solution distance among the curves that have a solution; 0 for none.
  double GetDistance();
  /// The nearest projection inside the limits: curves are visited nearest end first, and a curve
  /// whose box is farther than the best so far is skipped. False when there is none.
  bool FindBestPoint(int& curve, QelCrvParam& param);

 private:
  void MakeOperators(bool run);
  void MakeEndPoints();
  int ChainCurve(int i) const { return _CurveRank > 0 ? _CurveRank - 1 : i; }
  bool InsideLimits(int i, const QelCrvParam& param) const;

  QelGeoFactory* _Factory = nullptr;
  const QelFrFCompositeCurve* _Chain = nullptr;
  QelMathPoint _Point;
  std::vector<std::unique_ptr<QelProjectionPtCrv>> _Operators;
  int _Count = 0;
  QelCartesianPoint* _GeometricPoint = nullptr;
  const QelMathDirection* _Direction = nullptr;
  /// Start and end of each curve in the chain's sense, in pairs.
  std::vector<QelMathPoint> _EndPoints;
  int _CurrentPointCurve = 0;
  int _CurrentCurveCurve = 0;
  double _Tolerance = 0.0;
  int _CurveRank = 0;
  int _Ran = 0;
};

}  // namespace galvorn
