#pragma once

#include <vector>

#include "galvorn/curve/composite/position.h"
#include "sweep/coupling/coupling_common.h"

namespace galvorn {

/// Guides of one curve count matched curve by curve (type 1): curve c of every guide spans the
/// same interval of w, and inside it each guide runs in proportion to its curve's parameter.
///
/// Callers rely on two oddities: `GetCrvParamOnGuide` answers false also when it found the
/// position, and the inverse is the bare curve parameter.
class QelFrFCCVParametricCoupling : public QelFrFCouplingCx2 {
 public:
  /// `breakpoints`, when not null, holds the w of the `curveCount` + 1 junctions; it is kept by
  /// pointer and must outlive the coupling.
  QelFrFCCVParametricCoupling(const QelFrFObject& owner, QelFrFCompositeCurve* const* guides, int n,
                              int curveCount, const double* breakpoints, double tolerance);
  ~QelFrFCCVParametricCoupling() override;

  void GetCouplingType(int& type) const override { type = kParametric; }
  bool GetCrvParamOnGuide(double w, int i, int& curve, QelCrvParam& param) override;
  void GetCrvParamsOnAllGuides(double w, int* curves, QelCrvParam* params) override;
  bool GetCouplingParam(int i, int curve, const QelCrvParam& param, double& w) override;
  QelFrFCCvLimits* GetGuideLimits() override { return _Limits.data(); }

 private:
  /// The curve and the fraction of it at w, the same for every guide.
  void Locate(double w, int& curve, double& fraction) const;
  bool PositionOnGuide(int i, int curve, double fraction, QelCrvParam& param) const;

  int _CurveCount = 0;
  const double* _Breakpoints = nullptr;
  std::vector<QelFrFCCvLimits> _Limits;
  double _Tolerance;
};

/// Guides matched at equal values of their arc-length parameter (type 3), mirrored for a guide of
/// orientation -1.
class QelFrFCurvilinearCoupling : public QelFrFCouplingCx2 {
 public:
  QelFrFCurvilinearCoupling(const QelFrFObject& owner, int precise, int n,
                            QelFrFCompositeCurve* const* guides);
  ~QelFrFCurvilinearCoupling() override;

  void GetCouplingType(int& type) const override { type = kCurvilinear; }
  void GetCrvParamsOnAllGuides(double w, int* curves, QelCrvParam* params) override;
  bool GetCouplingParam(int i, int curve, const QelCrvParam& param, double& w) override;

 private:
  std::vector<QelFrFCompositeCurveMapping*> _Mappings;  ///< owned; the precise ones are shared
};

}  // namespace galvorn
