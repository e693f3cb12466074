#pragma once

#include <memory>
#include <vector>

#include "galvorn/curve/composite/mapping_base.h"

namespace galvorn {

class QelCrvLengths;

/// The mapping by exact arc length: w is the length from the chain's start over the whole length.
/// Each curve is one piece, measured by a length operator of its own from the low end of its
/// limits. Near a curve's ends a parameter may be pulled onto them, so that junctions evaluate
/// exactly on the curves' limits.
class QelFrFCompositeCurveMappingCx7 final : public QelFrFCompositeCurveMappingCx2 {
 public:
  QelFrFCompositeCurveMappingCx7(QelGeoFactory* factory, QelSoftwareConfiguration* configuration);
  ~QelFrFCompositeCurveMappingCx7() override;

  using QelFrFCompositeCurveMapping::GetGlobalParam;

  void SetMapOnCurveLimits(int inside, int outside) override;
  void LocateOnCurves(int orders, int count, const double* w, const int* curves,
                      double* out) const override;
  double GetGlobalParam(int curve, double param, int* found) const override;
  void Compute() override;
  void Reset() override;

 private:
  /// The last single answer, for callers that ask the same thing again.
  struct LastEval {
    double w = 0;
    int curve = -1;
    int orders = 0;
    double values[4] = {0, 0, 0, 0};
  };

  /// The parameter and its derivatives by w at one w of a curve, as the mask asks. Without the
  /// curve's length operator: reported, zeros written, and false.
  bool EvalOne(double w, int curve, int orders, double* out) const;
  /// Pulls t onto an end of its curve, as the level and the permissions allow.
  double PullOntoEnds(double t, int curve, bool nearBorder) const;

  double _LengthTolerance = 0;
  double _LengthOpTolerance = 0;
  std::vector<std::unique_ptr<QelCrvLengths>> _CurveLengthOps;
  bool _ShiftOnBorder;
  bool _SnapAnywhere;
  bool _MapInside = true;
  bool _MapOutside = true;
  mutable std::unique_ptr<LastEval> _LastEval;
};

}  // namespace galvorn
