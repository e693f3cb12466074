#include <algorithm>
#include <cmath>
#include <memory>

#include "galvorn/curve/editing/extrapolation.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/analysis/extrapolation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

namespace {

/// Extends a NURBS curve along its end polynomial, then cuts the extension back to an arc length.
class QelFrFExtrapolNurbsCrvCx6 : public QelFrFExtrapolNurbsCrv {
 public:
  QelFrFExtrapolNurbsCrvCx6(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                            QelNurbsCurve* curve, const QelCrvParam* end, QelCurveSide side,
                            double length)
      : _Factory(factory),
        _Configuration(configuration),
        _Input(curve),
        _End(end),
        _Side(side),
        _Extension(length),
        _Length(length) {}
  ~QelFrFExtrapolNurbsCrvCx6() override {
    if (_Working) _Factory->Remove(_Working);
  }

  void SetLength(double length) override {
    QelRequireWithin(length, _Factory->GetInfiniteLength(), "length",
                     QelInputErrorClass::kOperator);
    _Length = length;
  }
  void Run() override;
  void SetBothSides() override { _BothSides = true; }
  void SetOneSide() override { _BothSides = false; }
  void SetCreateNewCurve() override { _ModifyInput = false; }
  void SetModifyInputCurve() override { _ModifyInput = true; }
  QelNurbsCurve* GetResult() const override { return _Result; }

 private:
  QelNurbsCurve* Copy(const QelNurbsCurve* curve) const;
  void Prepare();
  QelCrvParam OnWorking(double t) const { return QelCrvParam(t, _Working->GetParamReference()); }
  double SnappedOnExtension(double cut, double low, double high, double step) const;
  void SnapAnywhere(double& start, double& end, double startStep, double endStep) const;

  QelGeoFactory* _Factory;
  QelFrFConfiguration _Configuration;
  QelNurbsCurve* _Input;
  const QelCrvParam* _End;
  QelCurveSide _Side;
  double _Extension;  // D, the length of the extension computed once
  double _Length;     // d, the length kept
  bool _BothSides = false;
  bool _ModifyInput = true;
  bool _Prepared = false;
  QelNurbsCurve* _Working = nullptr;  // the extended copy, the operator's
  QelNurbsCurve* _Result = nullptr;
  double _FormerFirst = 0, _FormerLast = 0, _ExtendedFirst = 0, _ExtendedLast = 0;
  double _Extensions[2] = {0, 0};  // on the requested side, on the other
};

QelNurbsCurve* QelFrFExtrapolNurbsCrvCx6::Copy(const QelNurbsCurve* curve) const {
  QelCloneManager clone(_Factory, 1);
  clone.Add(curve);
  clone.Run();
  QelNurbsCurve* image = clone.ReadImage(curve);
  if (!image) QelVyrRaiseNull();
  return image;
}

void QelFrFExtrapolNurbsCrvCx6::Prepare() {
  _Prepared = true;
  if (!_Factory || !_Input || !_End) {
    QelVyrnull();
    return;
  }
  // The first extended copy leaves the factory whatever happens; the working curve is the
  // operator's until it is destroyed.
  const QelTemporary<QelNurbsCurve> copy(Copy(_Input));
  _FormerFirst = copy->GetKnotVector()->GetFirstKnot();
  _FormerLast = copy->GetKnotVector()->GetLastKnot();
  if (_Side != QelCurveSideStart && _Side != QelCurveSideEnd) return;
  QelExtrapolNurbsCurve(_Factory, copy.Get(), _Extension,
                        QelCrvParam(_End->GetParam(), copy->GetParamReference()))
      .Run();
  _Working = Copy(copy.Get());
  const double other = _Side == QelCurveSideStart ? _FormerLast : _FormerFirst;
  QelExtrapolNurbsCurve(_Factory, _Working, _Extension, OnWorking(other)).Run();
  _ExtendedFirst = _Working->GetKnotVector()->GetFirstKnot();
  _ExtendedLast = _Working->GetKnotVector()->GetLastKnot();

  const bool deployed = GetVyrLevel(_Configuration.GetSoftwareConfiguration(), "") >=
                        QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV15;
  const QelMassProperties1D mass(deployed ? _Configuration.GetSoftwareConfiguration() : nullptr,
                                 _Working);
  const double start = mass.GetLengthFromParams(OnWorking(_FormerFirst), OnWorking(_ExtendedFirst));
  const double end = mass.GetLengthFromParams(OnWorking(_FormerLast), OnWorking(_ExtendedLast));
  _Extensions[0] = std::abs(_Side == QelCurveSideStart ? start : end);
  _Extensions[1] = std::abs(_Side == QelCurveSideStart ? end : start);
}

/// A cut of one side kept on that side's extension, [low, high] (the former end one of them), and
/// moved onto the nearest of its knots within `step`. A factory far larger than the model has a
/// step longer than the curve's arcs: the cut then stays on the extension, or at the former end.
double QelFrFExtrapolNurbsCrvCx6::SnappedOnExtension(double cut, double low, double high,
                                                     double step) const {
  cut = std::clamp(cut, low, high);
  const QelKnotVector* knots = _Working->GetKnotVector();
  if (!knots) QelVyrRaiseNull();
  double nearest = cut;
  double gap = step;
  for (int rank = 1; rank <= knots->GetNumberOfKnots(); ++rank) {
    const double knot = knots->GetKnotValue(rank);
    if (knot < low || knot > high || std::abs(cut - knot) > gap) continue;
    nearest = knot;
    gap = std::abs(cut - knot);
  }
  return nearest;
}

/// Below the level both cuts went to the last knot within their steps, wherever it lay: in a
/// factory whose resolution passes the arcs of the curve, onto an inner knot, so that the curve
/// lost a part of itself (31.8 off a wave of size 40 at factory scale 1e5).
void QelFrFExtrapolNurbsCrvCx6::SnapAnywhere(double& start, double& end, double startStep,
                                             double endStep) const {
  if (start <= _ExtendedFirst - startStep) start = _ExtendedFirst;
  if (_ExtendedLast + endStep <= end) end = _ExtendedLast;
  const QelKnotVector* knots = _Working->GetKnotVector();
  if (!knots) QelVyrRaiseNull();
  for (int rank = 1; rank <= knots->GetNumberOfKnots(); ++rank) {
    const double knot = knots->GetKnotValue(rank);
    if (std::abs(start - knot) <= startStep) start = knot;
    if (std::abs(end - knot) <= endStep) end = knot;
  }
}

void QelFrFExtrapolNurbsCrvCx6::Run() {
  const QelRunLevel runLevel(_Configuration.GetSoftwareConfiguration());
  if (!_Prepared) Prepare();
  if (!_Working) return;
  double kept = std::min(std::abs(_Length), _Extensions[0]);
  if (_BothSides) kept = std::min(kept, _Extensions[1]);

  const bool deployed = GetVyrLevel(_Configuration.GetSoftwareConfiguration(), "") >=
                        QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV15;
  const QelMassProperties1D mass(deployed ? _Configuration.GetSoftwareConfiguration() : nullptr,
                                 _Working);
  double start = _FormerFirst, end = _FormerLast;
  if (_Side == QelCurveSideStart || _BothSides) {
    start = mass.GetParamFromLength(OnWorking(_FormerFirst), -kept).GetParam();
  }
  if (_Side == QelCurveSideEnd || _BothSides) {
    end = mass.GetParamFromLength(OnWorking(_FormerLast), kept).GetParam();
  }

  // Within the resolution of an end or a knot, the cut is there. The resolution is a length: it
  // becomes a step of parameter by the speed of the curve at the cut. Compared with parameters as
  // it stood, a model of scale 1e3 snapped its cuts a whole unit of parameter away, onto the far
  // extension (twice the length asked) or onto an inner knot (the curve itself cut off).
  const double r = _Factory->GetResolution(0);
  const auto step = [&](double t) {
    const double speed = _Working->EvalFirstDeriv(OnWorking(t)).Norm();
    return speed > _Factory->GetTolerance()->GetZeroLength() ? r / speed : 0.0;
  };
  if (GetVyrLevel(_Configuration.GetSoftwareConfiguration(), "") >=
      QelVyrVersionLevel_CurveExtension_CutOnItsExtension) {
    if (_Side == QelCurveSideStart || _BothSides) {
      start = SnappedOnExtension(start, _ExtendedFirst, _FormerFirst, step(start));
    }
    if (_Side == QelCurveSideEnd || _BothSides) {
      end = SnappedOnExtension(end, _FormerLast, _ExtendedLast, step(end));
    }
  } else {
    SnapAnywhere(start, end, step(start), step(end));
  }

  QelFrFNurbsMultiForm multiform(_Configuration.GetSoftwareConfiguration(), _Working, nullptr,
                                 _Factory->GetTolerance());
  multiform.ActiveSplit(start, end);
  if (_ModifyInput) {
    multiform.SetGlobalNurbsCurve(_Input);
    _Result = _Input;
  } else {
    _Result = multiform.ConvertToNurbsCurve(_Factory);
  }
  _Result->SetLimits(_Result->GetMaxLimits());
}

}  // namespace

QelFrFExtrapolNurbsCrv* CreateFrFExtrapolNurbsCrvCx6(QelGeoFactory* factory,
                                                     QelSoftwareConfiguration* configuration,
                                                     QelNurbsCurve* curve, const QelCrvParam* end,
                                                     QelCurveSide side, double length) {
  if (!factory || !curve || !end) {
    QelVyrnull();
    return nullptr;
  }
  // Past the infinite length the extension's poles lie where their rounding moves the curve as it
  // was off itself: by 1.6e-4 for a length of 3e12 on a curve of size 40.
  QelRequireWithin(length, factory->GetInfiniteLength(), "length", QelInputErrorClass::kOperator);
  // The extension's own length has a sign: a negative one would be refused by the first run, so it
  // is refused here, where the caller passed it. Without a side the run extends nothing.
  if (side == QelCurveSideStart || side == QelCurveSideEnd) {
    QelRequireAtLeast(length, 0, "length", QelInputErrorClass::kOperator);
  }
  return new QelFrFExtrapolNurbsCrvCx6(factory, configuration, curve, end, side, length);
}

}  // namespace galvorn
