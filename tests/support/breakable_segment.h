#pragma once

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/foreign_curve.h"

// A straight test curve whose evaluation can be made to raise part-way through a run.

namespace galvorn::sample_curves {

/// Where a broken segment still answers.
enum class BreakMode {
  Everywhere,        ///< Every evaluation raises.
  DerivativesInside  ///< Points and the two ends still answer, as a nearest-point search needs.
};

/// The segment from (0, height, 0) to (10, height, 0) along x on [0, 10]. Its evaluation raises
/// while the flag it watches is set; the flag is the caller's and must outlive the curve.
class BreakableSegment : public QelForeignCurveData {
 public:
  BreakableSegment(const bool& broken, double height, BreakMode mode)
      : _Broken(broken), _Height(height), _Mode(mode) {}
  void Eval(const QelCrvParam& param, const QelCrvEvalCommand& command,
            QelCrvEvalLocal& local) const override {
    const double t = param.GetLocalParam();
    if (_Broken && Raises(t, command)) throw QelGeometricObjectsInternalError(1);
    local.SetPoint({t, _Height, 0});
    local.SetFirstDeriv({1, 0, 0});
    local.SetSecondDeriv({0, 0, 0});
    local.SetThirdDeriv({0, 0, 0});
  }
  using QelForeignCurveData::Eval;
  BreakableSegment* Clone(QelCloneManager&) const override {
    return new BreakableSegment(_Broken, _Height, _Mode);
  }
  void SetLimits(const QelCrvLimits& limits) override { _Limits = limits; }
  void GetLimits(QelCrvLimits& limits) const override { limits = _Limits; }
  void GetMaxLimits(QelCrvLimits& limits) const override { limits = {0.0, 10.0}; }

 private:
  bool Raises(double t, const QelCrvEvalCommand& command) const {
    if (_Mode == BreakMode::Everywhere) return true;
    return command != QelCrvEvalCommand::EvalPoint && t > 1e-6 && t < 10 - 1e-6;
  }

  const bool& _Broken;
  double _Height;
  BreakMode _Mode;
  QelCrvLimits _Limits{0.0, 10.0};
};

}  // namespace galvorn::sample_curves
