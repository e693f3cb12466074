#include <algorithm>
#include <memory>

#include "curve/editing/adaptation/displacement_field.h"
#include "galvorn/core/input_error.h"
#include "galvorn/curve/editing/adaptation.h"
#include "galvorn/curve/query/geometric_continuity.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

namespace {

/// How near its end of the curve a first or last target parameter sits at that end: 0.01 r^2, r
/// the factory's resolution, a squared length. Parameters are lengths, so that the window is
/// brought back to one by the model scale s, and is 0.01 r^2 at scale 1 still. Before that the
/// window grew as the square of the scale: 1e4 for a resolution of 1e3, which took targets far
/// inside the curve for its ends.
double EndWindow(const QelGeoFactory& factory, QelSoftwareConfiguration* configuration) {
  const double resolution = factory.GetResolution(0);
  const double window = 0.01 * resolution * resolution;
  if (GetVyrLevel(configuration, "") < QelVyrVersionLevel_CurveAdaptation_EndWindowOfALength) {
    return window;
  }
  return window / factory.GetTolerance()->GetScale();
}

/// The adaptation of nets and scans. The input multiform is copied at creation and never changed.
class QelFrFCurveAdaptationCx2 : public QelFrFCurveAdaptation {
 public:
  QelFrFCurveAdaptationCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                           const QelMathSetOfPoints* points, const double* parameters,
                           const QelFrFNurbsMultiForm& curve, bool computeDeviation)
      : _Factory(factory),
        _Configuration(configuration),
        _Points(points),
        _Parameters(parameters),
        _Working(curve),
        _ComputeDeviation(computeDeviation) {}

  void Run() override;
  void SetDerivatives(const QelMathVector* startFirst, const QelMathVector* startSecond,
                      const QelMathVector* endFirst, const QelMathVector* endSecond) override;
  QelNurbsCurve* GetResultCurve() override {
    return _Result ? _Result->ConvertToNurbsCurve(_Factory) : nullptr;
  }
  QelFrFNurbsMultiForm* GetResult() override { return _Result.release(); }
  double GetMaxDeviation() const override { return _MaxDeviation; }

 private:
  void CheckCounts() const;
  double MeasureDeviation() const;

  QelGeoFactory* _Factory;
  QelFrFConfiguration _Configuration;
  const QelMathSetOfPoints* _Points;
  const double* _Parameters;
  QelFrFNurbsMultiForm _Working;
  DisplacementTargets _Targets;
  std::unique_ptr<QelFrFNurbsMultiForm> _Result;
  double _MaxDeviation = 0.0;
  bool _ComputeDeviation;
};

void QelFrFCurveAdaptationCx2::SetDerivatives(const QelMathVector* startFirst,
                                              const QelMathVector* startSecond,
                                              const QelMathVector* endFirst,
                                              const QelMathVector* endSecond) {
  const QelMathVector* given[4] = {startFirst, startSecond, endFirst, endSecond};
  RequireFiniteEndDerivatives(given);
  _Targets.orders[0] = _Targets.orders[1] = 0;
  for (QelMathVector& derivative : _Targets.derivatives) derivative = QelMathVector();
  for (int side = 0; side < 2; ++side) {
    if (!given[2 * side]) continue;  // a second derivative alone is ignored
    _Targets.orders[side] = given[2 * side + 1] ? 2 : 1;
    _Targets.derivatives[2 * side] = *given[2 * side];
    if (given[2 * side + 1]) _Targets.derivatives[2 * side + 1] = *given[2 * side + 1];
  }
  if ((_Targets.orders[0] > 0 || _Targets.orders[1] > 0) && _Working.GetDegree() < 5) {
    _Working.SetDegree(5, 0, 0);
  }
}

void QelFrFCurveAdaptationCx2::CheckCounts() const {
  const int count = _Points->GetNumberOfElements();
  const int poles = _Working.GetNumberOfCPsByForm();
  if (count <= 0 || count > poles) {
    // Each target takes one pole of the displacement.
    throw QelFrFInputError(
        QelFrFOpeInputError::FailingCreation, "QelCrvAdaptationCx2", "InvalidSetOfPoints",
        QelDescribeValue("%d targets, at least 1 and at most the %d poles", count, poles));
  }
  if (_Working.GetDegree() < 3 && count > 2) {
    throw QelFrFInputError(QelFrFOpeInputError::InvalidInputDegree, "QelCrvAdaptationCx2",
                           "Invalid Degree");
  }
}

void QelFrFCurveAdaptationCx2::Run() {
  const QelRunLevel runLevel(_Configuration.GetSoftwareConfiguration());
  if (!_Working.GetKnotVector() || !_Factory || !_Points) QelVyrRaiseNull();
  _Result.reset();
  _MaxDeviation = 0.0;
  CheckCounts();

  _Targets.points = _Points;
  _Targets.parameters = _Parameters;
  QelSoftwareConfiguration* configuration = _Configuration.GetSoftwareConfiguration();
  DisplacementSettings settings;
  settings.factory = _Factory;
  settings.interpolationConfiguration = configuration;
  settings.quinticConfiguration =
      GetVyrLevel(configuration, "") >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV13
          ? configuration
          : nullptr;
  settings.endWindow = EndWindow(*_Factory, configuration);
  settings.periodicAsLoop =
      GetVyrLevel(configuration, "") >= QelVyrVersionLevel_CurveAdaptation_PeriodicAsOneLoop;
  settings.smoothSeam =
      GetVyrLevel(configuration, "") >= QelVyrVersionLevel_CurveAdaptation_LoopSmoothAcrossItsSeam;
  settings.loopFieldOnUnitPeriod =
      GetVyrLevel(configuration, "") >= QelVyrVersionLevel_CurveAdaptation_LoopFieldOnItsUnitPeriod;
  _Result = AdaptByDisplacement(_Working, _Targets, settings);
  if (_ComputeDeviation) _MaxDeviation = MeasureDeviation();
}

/// How far the curve moved: the largest distance from the curve before the run to the result over
/// 20 samples, or the searches to rounding around the highest samples of either curve to the
/// other when they find more. All are distances at points of the curves, so none passes the truth.
double QelFrFCurveAdaptationCx2::MeasureDeviation() const {
  const QelTemporary<QelNurbsCurve> before(_Working.ConvertToNurbsCurve(_Factory));
  const QelTemporary<QelNurbsCurve> after(_Result->ConvertToNurbsCurve(_Factory));
  if (!before || !after) QelVyrRaiseNull();
  QelSoftwareConfiguration* configuration = _Configuration.GetSoftwareConfiguration();
  QelFrFDistanceMaxCrvCrv distance(_Factory, before.Get(), after.Get(), before->GetLimits(),
                                   after->GetLimits(), QelSkillAdvanced, configuration);
  distance.SetNbOfDiscretizedPoints(20);
  distance.Run();
  return std::max({distance.GetMaxDistance(),
                   QelLargestDistance(_Factory, configuration, *before.Get(), before->GetLimits(),
                                      *after.Get()),
                   QelLargestDistance(_Factory, configuration, *after.Get(), after->GetLimits(),
                                      *before.Get())});
}

}  // namespace

QelFrFCurveAdaptation* QelFrFCreateCurveAdaptation(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
    const QelMathSetOfPoints* points, const double* parameters, const QelFrFNurbsMultiForm* curve,
    QelSkillValue skill, unsigned char computeDeviation) {
  if (!factory || !curve) {
    throw QelFrFInputError(QelFrFOpeInputError::NULLPointer, "QelFrFCurveAdaptation",
                           curve ? "QelGeoFactory" : "QelNurbsCurve");
  }
  auto adaptation = std::make_unique<QelFrFCurveAdaptationCx2>(
      factory, configuration, points, parameters, *curve, computeDeviation != 0);
  if (points && parameters && skill == QelSkillBasic) adaptation->Run();
  return adaptation.release();
}

QelFrFCurveAdaptation* QelFrFCreateCurveAdaptation(
    QelGeoFactory* factory, const QelMathSetOfPoints* points, const double* parameters,
    const QelFrFNurbsMultiForm* curve, QelSkillValue skill, unsigned char computeDeviation) {
  return QelFrFCreateCurveAdaptation(factory, nullptr, points, parameters, curve, skill,
                                     computeDeviation);
}

}  // namespace galvorn
