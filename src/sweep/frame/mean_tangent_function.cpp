#include "galvorn/sweep/frame/mean_tangent_function.h"

#include <algorithm>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/interfaces/coupling.h"

namespace galvorn {

QelMeanTangentFunction::QelMeanTangentFunction(QelFrFObject* from, int level,
                                               QelFrFCoupling* coupling, const int curves[2],
                                               const double interval[2], int mode)
    : QelFrFGeneralComb(from, level), _Coupling(coupling), _Mode(mode) {
  QelVyrOutput::GetOut() << "QelMeanTangentFunction::QelMeanTangentFunction" << '\n';
  if (curves) {
    _Curves[0] = curves[0];
    _Curves[1] = curves[1];
  }
  if (coupling) {
    _Guide[0] = coupling->GetGuide(0);
    _Guide[1] = coupling->GetGuide(1);
  }
  int type = 0;
  if (coupling) coupling->GetCouplingType(type);
  if (!coupling || _Curves[0] == -1 || _Curves[1] == -1 || !_Guide[0] || !_Guide[1] ||
      type != QelFrFCoupling::kImposedPoints || !interval) {
    return;
  }
  _Complete = true;
  _Orientation[0] = coupling->GetGuideOrientation(0) == -1 ? -1 : 1;
  _Orientation[1] = coupling->GetGuideOrientation(1) == -1 ? -1 : 1;
  SetDefinitionInterval(QelMathInterval(interval[0], interval[1]));
  _Interval[0] = interval[0];
  _Interval[1] = interval[1];
  _ExtremitySide = -1;
  const QelFrFCompositeCurve* source = _Guide[0] ? _Guide[0] : _Guide[1];
  const QelCurve* first = source->GetCurve(0);
  _ToleranceSource = first ? first->GetFactory() : nullptr;
  QelMathAttrScaleOption option = GetScaleOption();
  option.SetFlag(1);
  SetScaleOption(option);
}

QelMeanTangentFunction::~QelMeanTangentFunction() {
  _Coupling = nullptr;
  _Guide[0] = _Guide[1] = nullptr;
  _ToleranceSource = nullptr;
}

// A function over another kind of coupling, or without curves, cannot be evaluated.
bool QelMeanTangentFunction::Usable() const {
  if (_Coupling && _Guide[0] && _Guide[1] && _Complete) return true;
  QelVyrnull();
  return false;
}

double QelMeanTangentFunction::CouplingParam(double t) const {
  QelMathInterval interval;
  GetDefinitionInterval(interval);
  return t - interval.GetStart() + _Interval[0];
}

void QelMeanTangentFunction::Couple(double w, int curves[2], QelCrvParam params[2]) const {
  const int n = std::max(2, _Coupling->GetNbGuides());
  std::vector<int> allCurves(n, 0);
  std::vector<QelCrvParam> allParams(n);
  allCurves[0] = curves[0];
  allCurves[1] = curves[1];
  _Coupling->GetCrvParamsOnAllGuides(w, allCurves.data(), allParams.data());
  for (int k = 0; k < 2; ++k) {
    curves[k] = allCurves[k];
    params[k] = allParams[k];
  }
}

void QelMeanTangentFunction::SetExtremityTangentSide(int side) {
  _ExtremitySide = side;
  const int k = side == 0 ? 0 : 1;
  const QelFrFCompositeCurve* guide = _Guide[k];
  if (!_Coupling || !guide || side == -1 || !_Complete) return;
  QelMathInterval interval;
  GetDefinitionInterval(interval);
  // The blended tangents carry the guide's orientation, as its own tangents do.
  auto tangentAt = [&](double t, int curves[2]) {
    QelCrvParam params[2];
    Couple(CouplingParam(t), curves, params);
    QelMathVector tangent;
    guide->Eval(QelFrFCCvParam(curves[k], params[k]), QelCrvEvalCommand::EvalFirstDerivative,
                nullptr, &tangent);
    return tangent * _Orientation[k];
  };
  int start[2] = {std::max(_Curves[0] - 1, 0), std::max(_Curves[1] - 1, 0)};
  _ExtremityStart = tangentAt(interval.GetStart(), start);
  int end[2] = {_Curves[0] + 1, _Curves[1] + 1};
  for (int g = 0; g < 2; ++g) {
    const int count = _Guide[g]->GetNumberOfCurves();
    if (end[g] >= count) end[g] = count - 1;
  }
  _ExtremityEnd = tangentAt(interval.GetEnd(), end);
}

void QelMeanTangentFunction::EvalPointOnSupport(double t, QelMathPoint& point) const {
  if (!_Coupling || !_Guide[0] || !_Guide[1]) {
    QelVyrnull();
    return;
  }
  QelCrvParam params[2];
  Couple(CouplingParam(t), _Curves, params);
  const QelMathPoint p1 = _Guide[0]->EvalPoint(QelFrFCCvParam(_Curves[0], params[0]));
  const QelMathPoint p2 = _Guide[1]->EvalPoint(QelFrFCCvParam(_Curves[1], params[1]));
  point = QelMathPoint((QelMathVector(p1) + QelMathVector(p2)) * 0.5);
}

int QelMeanTangentFunction::Eval(double t, QelMathVector& vector) const {
  if (!Usable()) return 1;
  const QelTolerance& tolerance = QelToleranceOf(_ToleranceSource);
  QelMathVector law;
  EvalLaw(t, law);
  const double w = CouplingParam(t);
  QelCrvParam params[2];
  Couple(w, _Curves, params);
  const bool chord = _Mode == kChordMode;
  QelMathVector tangents[2];
  QelMathPoint points[2];
  for (int k = 0; k < 2; ++k) {
    _Guide[k]->Eval(
        QelFrFCCvParam(_Curves[k], params[k]),
        chord ? QelCrvEvalCommand::EvalUpToFirstDerivative : QelCrvEvalCommand::EvalFirstDerivative,
        &points[k], &tangents[k]);
    if (_Orientation[k] == -1) tangents[k] = -tangents[k];
  }
  if (_ExtremitySide != -1) {
    QelMathInterval interval;
    GetDefinitionInterval(interval);
    const double u = (t - interval.GetStart()) / interval.GetLength();
    tangents[_ExtremitySide == 0 ? 0 : 1] = _ExtremityStart * (1 - u) + _ExtremityEnd * u;
  }
  tangents[0].Normalize();
  tangents[1].Normalize();
  QelMathVector v = tangents[0] + tangents[1];
  v.Normalize();
  if (chord) {
    QelMathVector c = points[1] - points[0];
    if (c.Norm() >= tolerance.GetNoiseLength()) {
      c.Normalize();
      v = c.Cross(v.Cross(c));
      v.Normalize();
    } else {
      QelMathVector derivative;
      EvalWithDerivative(t, vector, derivative);
      return 0;
    }
  }
  vector = v + law;
  return 0;
}

int QelMeanTangentFunction::EvalFirstDerivative(double t, QelMathVector& derivative) const {
  QelMathVector value;
  return EvalWithDerivative(t, value, derivative);
}

void QelMeanTangentFunction::EvalTgtOnSupport(double t, QelMathVector& tangent) const {
  EvalFirstDerivative(t, tangent);
}

void QelMeanTangentFunction::EvalValueAndDerivative(double t, QelMathVector* value,
                                                    QelMathVector* derivative) const {
  if (value && derivative) {
    EvalWithDerivative(t, *value, *derivative);
  } else if (value) {
    Eval(t, *value);
  } else if (derivative) {
    EvalFirstDerivative(t, *derivative);
  }
}

int QelMeanTangentFunction::EvalWithDerivative(double t, QelMathVector& value,
                                               QelMathVector& derivative) const {
  if (!Usable()) return 1;
  const QelTolerance& tolerance = QelToleranceOf(_ToleranceSource);
  const double eps = tolerance.GetZeroRatio();
  const double chordLength = tolerance.GetNoiseLength();
  QelMathVector lawFirst, law;
  EvalFirstDerivativeLaw(t, lawFirst);
  EvalLaw(t, law);
  const double w = CouplingParam(t);
  const double a = _Interval[0], b = _Interval[1];
  int curvesAtW[2] = {_Curves[0], _Curves[1]};
  QelCrvParam atW[2];
  Couple(w, curvesAtW, atW);

  // The derivatives of the coupled parameters by w, by differences.
  double h = (b - a) * 0.0001;
  double h2 = 2 * h;
  if (1000 * eps > h) {
    h = 1000 * eps;
    if (GetVyrLevel() >= QelVyrVersionLevel_Sweep_SecurityStep1) h2 = 2000 * eps;
  }
  auto coupled = [&](double at, int k) {
    int curves[2] = {curvesAtW[0], curvesAtW[1]};
    QelCrvParam params[2];
    Couple(at, curves, params);
    return params[k].GetParam();
  };
  double dp[2];
  for (int k = 0; k < 2; ++k) {
    const double p = atW[k].GetParam();
    if (w - a < h) {
      dp[k] = (4 * coupled(w + h, k) - coupled(w + h2, k) - 3 * p) / h2;
    } else if (b - w < h) {
      if (GetVyrLevel() >= QelVyrVersionLevel_Blend_MeanTangentFunc_FalseFirstDeriv) {
        dp[k] = -(4 * coupled(w - h, k) - coupled(w - h2, k) - 3 * p) / h2;
      } else {
        dp[k] = k == 0 ? -(4 * coupled(w - h, 1) - coupled(w - h2, 1) - 3 * atW[1].GetParam()) / h2
                       : 1.0;
      }
    } else {
      dp[k] = (coupled(w + h, k) - coupled(w - h, k)) / h2;
    }
  }
  // Evaluated on the curves found at w.
  const bool chord = _Mode == kChordMode;
  QelMathVector tangents[2], seconds[2], velocities[2];
  QelMathPoint points[2];
  for (int k = 0; k < 2; ++k) {
    dp[k] *= _Guide[k]->GetOrientation(curvesAtW[k]) == -1 ? -1.0 : 1.0;
    _Guide[k]->Eval(
        QelFrFCCvParam(curvesAtW[k], atW[k]),
        chord ? QelCrvEvalCommand::EvalUpToSecondDerivative
              : QelCrvEvalCommand::EvalFirstDerivative | QelCrvEvalCommand::EvalSecondDerivative,
        &points[k], &tangents[k], &seconds[k]);
    velocities[k] = tangents[k] * dp[k];
    if (_Orientation[k] == -1) tangents[k] = -tangents[k];
  }
  _Curves[0] = curvesAtW[0];
  _Curves[1] = curvesAtW[1];
  if (_ExtremitySide != -1) {
    QelMathInterval interval;
    GetDefinitionInterval(interval);
    const int k = _ExtremitySide == 0 ? 0 : 1;
    const double u = (t - interval.GetStart()) / interval.GetLength();
    tangents[k] = _ExtremityStart * (1 - u) + _ExtremityEnd * u;
    seconds[k] = (_ExtremityEnd - _ExtremityStart) / interval.GetLength();
    // The point still moves along its guide: only its tangent is blended, so its velocity stays.
    dp[k] = _Orientation[k];
  }
  QelMathVector units[2], unitDerivatives[2];
  for (int k = 0; k < 2; ++k) {
    const double n = 1.0 / tangents[k].Norm();
    units[k] = tangents[k] * n;
    const double c = _Orientation[k] * dp[k] * n;
    unitDerivatives[k] = (seconds[k] - units[k] * seconds[k].Dot(units[k])) * c;
  }
  const QelMathVector mean = units[0] + units[1];
  const double m = mean.Norm();
  if (m < eps) {
    derivative = QelMathVector();
    return 1;
  }
  const QelMathVector unitMean = mean / m;
  const QelMathVector dMean = (unitDerivatives[0] + unitDerivatives[1]) / m;
  const QelMathVector dUnitMean = dMean - unitMean * dMean.Dot(unitMean);
  value = unitMean;
  derivative = dUnitMean;
  if (chord) {
    QelMathVector c = points[1] - points[0];
    QelMathVector dc = velocities[1] - velocities[0];
    if (c.Norm() < chordLength) {
      if (dc.Norm() < eps) {
        QelVyrnull();
        return 0;
      }
      c = dc;
      dc = QelMathVector();
    }
    const double length = c.Norm();
    const QelMathVector unitChord = c / length;
    const QelMathVector dUnitChord = dc / length - unitChord * (dc / length).Dot(unitChord);
    const QelMathVector n = unitMean.Cross(unitChord);
    const QelMathVector orthogonal = unitChord.Cross(n);
    QelMathVector dOrthogonal;
    if (GetVyrLevel() >= QelVyrVersionLevel_Blend_TopoSweepInfra2) {
      dOrthogonal = unitChord.Cross(dUnitMean.Cross(unitChord)) + dUnitChord.Cross(n) +
                    unitChord.Cross(unitMean.Cross(dUnitChord));
    } else {
      dOrthogonal = dUnitChord.Cross(n) * 2.0 + unitChord.Cross(unitMean.Cross(dUnitChord));
    }
    const double size = orthogonal.Norm();
    if (size < eps) {
      derivative = QelMathVector();
      return 1;
    }
    value = orthogonal / size;
    derivative = dOrthogonal / size - value * (dOrthogonal / size).Dot(value);
  }
  derivative += lawFirst;
  value += law;
  return 0;
}

QelFrFGeneralComb* QelMeanTangentFunction::Duplicate() const {
  auto* copy = new QelMeanTangentFunction(const_cast<QelMeanTangentFunction*>(this), 0, _Coupling,
                                          _Curves, _Interval, _Mode);
  QelSoftwareConfiguration* configuration = GetSoftwareConfiguration();
  if (configuration && ::galvorn::GetVyrLevel(configuration) >=
                           QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV4) {
    copy->SetSoftwareConfiguration(configuration);
  }
  copy->SetDeformationLaw(GetDeformationLaw());
  copy->SetCombOrientation(GetCombOrientation());
  copy->SetSupportOrientation(GetSupportOrientation());
  QelMathInterval interval;
  GetDefinitionInterval(interval);
  copy->SetDefinitionInterval(interval);
  copy->SetExtremityTangentSide(_ExtremitySide);
  return copy;
}

}  // namespace galvorn
