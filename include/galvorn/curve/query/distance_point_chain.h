#pragma once

#include <memory>
#include <vector>

#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/skill.h"
#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/math/point.h"

namespace galvorn {

class QelDistanceMinPtCrv;
class QelFrFCompositeCurve;
class QelGeoFactory;

/// The nearest point of a chain to a point. Implemented by `QelFrFDistanceMinPtCcv`.
class QelPGMFrFDistanceMinPtCcv : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelPGMFrFDistanceMinPtCcv, QelVyrVirtual);

  virtual void Run() = 0;
  /// The least distance and the position of the nearest point.
  virtual double GetDistance() const = 0;
  virtual QelFrFCCvParam GetCCvParam() const = 0;
  /// The places where the point lies on the chain, within the resolution, in the order found: a
  /// new array for the caller to free with `delete[]`, null when the count is 0.
  virtual void GetAllCCvParamsEqualToPoint(int& count, QelFrFCCvParam*& params) const = 0;
  /// The point for the next run. One that is not finite raises `QelMathInputError` 0x20008, as
  /// the distances to the curves do, and changes nothing.
  virtual void SetPoint(const QelMathPoint& point) = 0;
};

/// Projects a point on a chain, one curve after the other with the platform's point-curve
/// distance. Between equal distances the curve of lower index wins. The chain and the factory are
/// borrowed; the chain must keep its number of curves while the operator lives.
class QelFrFDistanceMinPtCcv : public QelPGMFrFDistanceMinPtCcv {
  QEL_DECLARE_CLASS(QelFrFDistanceMinPtCcv, QelPGMFrFDistanceMinPtCcv);

  QelFrFDistanceMinPtCcv(QelGeoFactory* factory, QelFrFCompositeCurve* chain,
                         const QelMathPoint& point);
  ~QelFrFDistanceMinPtCcv() override;

  /// Each run lists the places on the point afresh; a run without a new point starts from the
  /// minimum found so far.
  void Run() override;
  double GetDistance() const override { return _MinDistance; }
  QelFrFCCvParam GetCCvParam() const override { return _Result; }
  void GetAllCCvParamsEqualToPoint(int& count, QelFrFCCvParam*& params) const override;
  /// Also forgets the minimum and the places on the point; the result stays until the next run.
  void SetPoint(const QelMathPoint& point) override;

 private:
  double InitialDistance(const char* tag) const;
  void CreateCurveOperators();

  QelGeoFactory* _Factory;
  QelFrFCompositeCurve* _Chain;
  int _CurveCount;
  QelMathPoint _Point;
  double _MinDistance;
  QelFrFCCvParam _Result;
  std::vector<QelFrFCCvParam> _OnPoint;
  std::vector<std::unique_ptr<QelDistanceMinPtCrv>> _CurveOperators;
};

/// Creates the projection of a point on a chain; the basic skill runs it. A null factory or chain
/// raises `QelFrFOpeInputError` 0x20003, a point that is not finite `QelMathInputError` 0x20008.
QelFrFDistanceMinPtCcv* CreateDistanceMin(QelGeoFactory* factory, const QelMathPoint& point,
                                          QelFrFCompositeCurve* chain, QelSkillValue skill);

/// The curve index and parameter of the nearest point of the chain. Any failure of the projection
/// raises `QelFrFOpeInputError` 0x20003 ("ComputeDistanceMin", "No Solution").
void ComputeDistanceMinPtCcv(QelGeoFactory* factory, QelFrFCompositeCurve* chain,
                             const QelMathPoint& point, int& curveIndex, QelCrvParam& param);

}  // namespace galvorn
