// The tangent extraction's run: sampling of the target field, its fit into two forms, and the
// fallbacks for short and degenerate boundaries.

#include <cmath>
#include <memory>

#include "galvorn/comb/tangent_extraction.h"
#include "galvorn/core/object.h"
#include "galvorn/curve/fitting/point_smoothing.h"
#include "galvorn/platform/analysis/point_fitting.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

namespace {

constexpr int kMostSamples = 2700;

[[noreturn]] void RaiseExtractionError(const char* where) {
  throw QelFrFOpeInputError(0x2000a, "QelFrFExtractTangentMultiForm", where);
}

/// Copies coordinates first to first + 2 of a six-dimensional sampling, with its end tangents.
void SplitSamples(const QelMathSetOfPointsNDTwoTangents& samples, int first,
                  QelMathSetOfPointsNDTwoTangents& out) {
  for (int i = 0; i < samples.GetNumberOfPoints(); ++i) out.AddPoint(samples.GetPoint(i) + first);
  if (const double* tangent = samples.GetFirstTangent()) out.SetFirstTangent(tangent + first);
  if (const double* tangent = samples.GetLastTangent()) out.SetLastTangent(tangent + first);
}

}  // namespace

int QelFrFExtractTangentMultiForm::Fitting3D() {
  QelMathSetOfPointsNDTwoTangents samples(6, 20);
  QelMathSetOfPointsND parameters(1);
  SampleTargets(samples, parameters);
  const int n = samples.GetNumberOfPoints();
  if (n < 2) return 1;
  if (n > kMostSamples) RaiseExtractionError("Fitting3D");

  QelMathSetOfPointsNDTwoTangents curve(3, n);
  QelMathSetOfPointsNDTwoTangents displaced(3, n);
  SplitSamples(samples, 0, curve);
  SplitSamples(samples, 3, displaced);
  std::vector<double> values(n);
  for (int i = 0; i < n; ++i) values[i] = parameters.GetPoint(i)[0];

  std::unique_ptr<QelFitting> fitting(
      QelCreateFitting(_Factory, _Configuration, &curve, _Tolerance, QelSkillAdvanced));
  if (!fitting) {
    QelVyrnull();
    return 0;
  }
  fitting->SetDimension(3);
  fitting->SetSizes(2, n);
  fitting->SetPoints(1, curve);
  fitting->SetPoints(2, displaced);
  fitting->SetParameters(values.data());
  if (_TwinOption) fitting->SetTwinOption();
  if (_Degree != 5) fitting->SetDegree(_Degree);

  std::unique_ptr<QelLiss> smoothing(
      QelCreateLiss(_Factory, _Configuration, &curve, _Tolerance, QelSkillAdvanced));
  if (!smoothing) {
    QelVyrnull();
    return 0;
  }
  smoothing->AddSetOfPoints(&displaced);
  smoothing->SetParameters(values.data());
  if (_TwinOption) smoothing->UseTangentNorms();
  if (_Degree != 5) smoothing->SetDegree(_Degree);

  try {
    fitting->Run();
    if (!_Result) _Result = fitting->GetMultiForm();
  } catch (const QelMathInputError&) {
    // A fit that cannot meet the tolerance: the smoothing of the points serves instead.
    smoothing->Run();
    _Result = smoothing->GetMultiForm();
    if (!_Result) throw;
  }
  return 0;
}

/// Samples the curve and its displaced copy over ratio times the range (of the law in triangular
/// mode), with the sampling steps of the extraction, then once more with the default ones.
void QelFrFExtractTangentMultiForm::SampleTargets(QelMathSetOfPointsNDTwoTangents& samples,
                                                  QelMathSetOfPointsND& parameters) const {
  const double s = ModelScale();
  const double start = _TriangularMode ? _LawStart : _StartParameter.GetParam();
  const double end = _TriangularMode ? _LawEnd : _EndParameter.GetParam();
  const QelMathInterval interval(_Ratio * start, _Ratio * end);
  const QelMathAttrRepartition repartition(
      0.001 * s, 0.001 * s, 0.05 * std::abs(interval.GetEnd() - interval.GetStart()));
  QelMathAttrList attributes;
  attributes.Append(&repartition);
  const QelExtractMarching marching(nullptr, this, QelToleranceOf(_Factory));
  marching.SetOKScaleReviewed();
  // One more than the bound, so that a sampling beyond it shows.
  if (marching.Sample(interval, samples, parameters, &attributes, kMostSamples + 1) != 0 &&
      marching.Sample(interval, samples, parameters, nullptr, kMostSamples + 1) != 0) {
    RaiseExtractionError("Sample");
  }
}

void QelFrFExtractTangentMultiForm::Run() {
  if (Fitting3D() == 0) {
    if (!_Result) {
      QelVyrnull();
      return;
    }
  } else {
    const double w0 = _StartParameter.GetParam();
    const double w1 = _EndParameter.GetParam();
    const double D = w1 - w0;
    const double D2 = _LawEnd - _LawStart;
    const QelTolerance& tolerance = QelToleranceOf(_Factory);
    const double epsilonL = tolerance.GetZeroRatio();
    const double epsilonP = tolerance.GetNoiseLength();
    const double t1 = std::max(std::abs(D) * epsilonL, epsilonP);
    const double t2 = std::max(std::abs(D2) * epsilonL, epsilonP);
    const double e = 0.001 * LengthRuleScale();
    if (t1 > std::abs(D)) {
      if (_LawOfNorms && std::abs(D2) > t2 && _PCurve) {
        // A degenerate boundary: the field is spread over the law's range instead.
        _TriangularMode = 1;
        _Ratio = 1.0 + e / D2;
        if (Fitting3D() != 0 || !_Result) RaiseExtractionError("Run");
        _Result->ChangeParametricSpace(_LawStart, _LawEnd);
      } else {
        ComputeDegeneratedMultiForm();
      }
    } else {
      _Ratio = 1.0 + e / D;
      if (Fitting3D() != 0 || !_Result) RaiseExtractionError("Run");
      _Result->ChangeParametricSpace(w0, w1);
    }
  }
  if (_ImposeNormValues && _Result) ScaleToReferenceWidth();
  if (_Orientation == -1 && _Result) _Result->Invert();
}

/// Moves each form-2 pole along its pair so that the strip is as wide as the reference length at
/// its first pair (its last one in mode 3 when the second vector carries the reference).
void QelFrFExtractTangentMultiForm::ScaleToReferenceWidth() {
  const int n = _Result->GetNumberOfCPsByForm();
  if (n < 1 || _Result->GetNumberOfForms() < 2) return;
  const double reference = _TargetMode == 3 ? _ReferenceNorm : _MinimalNorm;
  const double epsilonP = QelToleranceOf(_Factory).GetNoiseLength();
  const int pair = _TargetMode == 3 && std::abs(_Norm1 - _ReferenceNorm) >= epsilonP ? n : 1;
  const QelMathVector width =
      _Result->GetOneControlPoint(pair, 2) - _Result->GetOneControlPoint(pair, 1);
  const double d = width.Norm();
  // Without a reference length or a width there is nothing to scale to.
  if (reference == 0.0 || d == 0.0) return;
  const double k = reference / d;
  for (int j = 1; j <= n; ++j) {
    const QelMathPoint& p1 = _Result->GetOneControlPoint(j, 1);
    const QelMathPoint p2 = _Result->GetOneControlPoint(j, 2);
    _Result->SetOneControlPoint(j, 2, p1 + (p2 - p1) * k);
  }
}

void QelFrFExtractTangentMultiForm::ComputeDegeneratedMultiForm() {
  if (!_PCurve) {
    QelVyrnull();
    return;
  }
  QelMathVector t0;
  QelMathVector t1;
  EvalTargetTangent(_StartParameter, t0);
  EvalTargetTangent(_EndParameter, t1);
  const QelMathPoint p0 = _PCurve->EvalPoint(_StartParameter);
  const QelMathPoint p1 = _PCurve->EvalPoint(_EndParameter);
  const QelMathPoint poles[4] = {p0, p0 + t0, p1, p1 + t1};
  // A result made before belongs to the caller who took it.
  _Result = new QelFrFNurbsMultiForm(_Configuration, poles, 0, QelKnotVector(1), 3, 2, nullptr,
                                     &QelGetDefaultTolerance());
}

}  // namespace galvorn
