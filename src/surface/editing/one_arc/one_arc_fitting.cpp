#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/curve/conversion/converter.h"
#include "galvorn/curve/conversion/curve_marching.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/analysis/point_fitting.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/geometric_type.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/editing/one_arc.h"

namespace galvorn {

namespace {

class QelCrvFittingToNupbsArcCx2 : public QelCrvFittingToNupbsArc {
 public:
  QelCrvFittingToNupbsArcCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                             const QelCurve* curve, const QelCrvLimits* limits, int dimension,
                             double tolerance, int maxDegree);
  ~QelCrvFittingToNupbsArcCx2() override { delete _Converter; }

  void SetTolerance(const double& tolerance) override {
    QelRequireFinite(tolerance, "tolerance", QelInputErrorClass::kOperator);
    _Tolerance = tolerance;
  }
  void SetMaxDegree(const int& degree) override { _MaxDegree = degree; }
  void SetDimension(const int& dimension) override {
    CheckDimension(dimension);
    _Dimension = dimension;
  }
  void Run() override;
  QelPNurbs* GetPNurbs() override { return _PNurbs; }
  QelNurbsCurve* GetNurbsCurve() override { return _Nurbs; }
  double GetMaxDeviation() override { return _MaxDeviation; }

 private:
  const QelTolerance& Tolerance() const {
    return _Factory && _Factory->GetTolerance() ? *_Factory->GetTolerance()
                                                : QelGetDefaultTolerance();
  }
  void CheckDimension(int dimension) const;
  bool ExactSegment();
  void WriteResult(const QelFrFNurbsMultiForm& arc);

  QelGeoFactory* _Factory;
  QelFrFConfiguration _Configuration;
  QelPNurbs* _PNurbs = nullptr;
  QelNurbsCurve* _Nurbs = nullptr;
  const QelCurve* _Curve;
  double _Tolerance;
  int _MaxDegree;
  int _Dimension;
  double _MaxDeviation = 0.0;
  const QelCrvLimits* _Limits;
  QelConvertCrvToNurbsCrv* _Converter = nullptr;
};

QelCrvFittingToNupbsArcCx2::QelCrvFittingToNupbsArcCx2(QelGeoFactory* factory,
                                                       QelSoftwareConfiguration* configuration,
                                                       const QelCurve* curve,
                                                       const QelCrvLimits* limits, int dimension,
                                                       double tolerance, int maxDegree)
    : _Factory(factory),
      _Configuration(configuration),
      _Curve(curve),
      _Tolerance(tolerance),
      _MaxDegree(maxDegree),
      _Dimension(dimension),
      _Limits(limits) {
  if (!curve || !factory) QelVyrRaiseNull();
  QelRequireFinite(tolerance, "tolerance", QelInputErrorClass::kOperator);
  const short level = _Configuration.GetLevel();
  if (limits) {
    const double r = Tolerance().GetNoiseRatio(), rs = Tolerance().GetNoiseLength();
    const double high = limits->GetHighValue();
    const double least =
        std::max(std::abs(high) * (level >= QelVyrVersionLevel_Sweep_XScaleStep20 ? r : rs), rs);
    if (high - limits->GetLowValue() < least) {
      throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidInputValue, "Limits");
    }
  }
  CheckDimension(dimension);
  _Converter = QelCreateConvertCrvToNurbsCrv(
      factory,
      level >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV15 ? configuration : nullptr,
      *curve);
  _Converter->SetOutputDimension(dimension);
}

void QelCrvFittingToNupbsArcCx2::CheckDimension(int dimension) const {
  if ((dimension != 2 && dimension != 3) || (dimension == 2 && !QelCast<QelPCurve>(_Curve))) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidInputValue, "Dimension");
  }
}

/// A curve that converts to one straight segment is that segment over the limits: a new curve,
/// whatever the converter gave.
bool QelCrvFittingToNupbsArcCx2::ExactSegment() {
  try {
    _Converter->Run();
  } catch (const QelError&) {
    return false;
  }
  QelCurve* converted = _Dimension == 2 ? static_cast<QelCurve*>(_Converter->GetPNurbs())
                                        : static_cast<QelCurve*>(_Converter->GetNurbsCurve());
  if (!converted) return false;
  const QelKnotVector* knots = converted->GetKnotVector();
  const bool rational = _Dimension == 2 ? static_cast<QelPNurbs*>(converted)->IsRational()
                                        : static_cast<QelNurbsCurve*>(converted)->IsRational();
  const bool segment =
      knots && !rational && knots->GetDegree() == 1 && knots->GetNumberOfKnots() == 2;
  if (converted != _Curve) QelRemoveGeometry(converted);
  if (!segment) return false;
  const double low = _Limits->GetLowValue(), high = _Limits->GetHighValue();
  const QelKnotVector line = QelKnotVector::CreateOneArc(1, low, high, &Tolerance());
  QelMathPoint ends[2];
  if (_Dimension == 3) {
    ends[0] = _Curve->EvalPoint(QelCrvParam(low));
    ends[1] = _Curve->EvalPoint(QelCrvParam(high));
  } else {
    const auto* pcurve = static_cast<const QelPCurve*>(_Curve);
    const QelSurParam a = pcurve->EvalSurParam(QelCrvParam(low));
    const QelSurParam b = pcurve->EvalSurParam(QelCrvParam(high));
    ends[0] = QelMathPoint(a.GetU(), a.GetV(), 0);
    ends[1] = QelMathPoint(b.GetU(), b.GetV(), 0);
  }
  // As any other arc: a second run writes into the result of the first.
  WriteResult(QelFrFNurbsMultiForm(
      QelMathNurbsMultiForm(nullptr, ends, 0, line, _Dimension, 1, nullptr, &Tolerance())));
  _MaxDeviation = 0.0;
  return true;
}

void QelCrvFittingToNupbsArcCx2::WriteResult(const QelFrFNurbsMultiForm& arc) {
  if (_Dimension == 2) {
    if (_PNurbs) {
      arc.SetGlobalPNurbs(_PNurbs, 1);
    } else {
      _PNurbs = arc.ConvertToPNurbs(_Factory, static_cast<const QelPCurve*>(_Curve)->GetSupport());
    }
  } else if (_Nurbs) {
    arc.SetGlobalNurbsCurve(_Nurbs, 1);
  } else {
    _Nurbs = arc.ConvertToNurbsCurve(_Factory);
  }
}

void QelCrvFittingToNupbsArcCx2::Run() {
  if (!_Converter || !_Limits || !_Factory || !_Curve) QelVyrRaiseNull();
  const short level = _Configuration.GetLevel();
  const bool scaled = level >= QelVyrVersionLevel_Sweep_XScaleStep20;
  QelSoftwareConfiguration* configuration = _Configuration.GetSoftwareConfiguration();
  const QelTolerance& marchingTolerance = scaled ? Tolerance() : QelGetDefaultTolerance();
  const double s = marchingTolerance.GetScale();
  const bool deployed = level >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV15;
  const QelSoftwareConfiguration* fitConfiguration = deployed ? configuration : nullptr;
  const QelGeoFactory* fitFactory = deployed ? _Factory : nullptr;
  if (ExactSegment()) return;

  const double low = _Limits->GetLowValue(), high = _Limits->GetHighValue();
  const double sampling = std::max(_Tolerance, 0.005 * s);
  const QelCurveMarching marching(scaled ? configuration : nullptr, _Curve, _Dimension,
                                  marchingTolerance);
  if (scaled) marching.SetOKScaleReviewed();
  const double span = high - low;
  const QelMathAttrRepartition repartition(sampling, 0.001 * span, 0.05 * span);
  QelMathAttrList attributes;
  attributes.Append(&repartition);
  QelMathSetOfPointsNDTwoTangents samples(_Dimension, 20);
  QelMathSetOfPointsND parameters(1, 20);
  const QelMathInterval interval(low, high);
  if (marching.Sample(interval, samples, parameters, &attributes) != QelMathOK &&
      marching.Sample(interval, samples, parameters) != QelMathOK) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::NonConvertibleCurveType);
  }
  double first[3] = {}, last[3] = {};
  marching.EvalFirstDeriv(low, first);
  marching.EvalFirstDeriv(high, last);
  samples.SetFirstTangent(first);
  samples.SetLastTangent(last);
  const int n = samples.GetNumberOfPoints();
  std::vector<double> params(parameters.GetCoords(), parameters.GetCoords() + n);

  const std::unique_ptr<QelFitting> a(
      QelCreateFitting(fitFactory, fitConfiguration, &samples, _Tolerance, QelSkillAdvanced));
  const std::unique_ptr<QelFitting> b(
      QelCreateFitting(fitFactory, fitConfiguration, &samples, _Tolerance, QelSkillAdvanced));
  for (QelFitting* fit : {a.get(), b.get()}) {
    fit->SetDimension(_Dimension);
    fit->SetSizes(1, n);
    fit->SetPoints(1, samples);
  }
  a->SetParameters(params.data());
  a->FreezeKnots();
  b->FreezeKnots();
  for (int degree = 1; degree <= _MaxDegree; ++degree) {
    bool failed[2] = {false, false};
    QelFitting* fits[2] = {a.get(), b.get()};
    for (int k = 0; k < 2; ++k) {
      fits[k]->SetDegree(degree);
      try {
        fits[k]->Run();
      } catch (const QelError&) {
        failed[k] = true;
      }
    }
    if (failed[0] && failed[1]) continue;
    const double dA = failed[0] ? 0.0 : a->GetMaxDeviation();
    const double dB = failed[1] ? 0.0 : b->GetMaxDeviation();
    _MaxDeviation = dA;
    const bool done =
        (dA < _Tolerance && !failed[0]) || (dB < _Tolerance && !failed[1]) || degree == _MaxDegree;
    if (!done) continue;
    const bool keepA = (!failed[0] && (dA < dB || failed[1]));
    if (!keepA) _MaxDeviation = dB;
    const std::unique_ptr<QelFrFNurbsMultiForm> arc((keepA ? a : b)->GetMultiForm());
    arc->ChangeParametricSpace(low, high);
    WriteResult(*arc);
    // The fit measures at its samples; between them the arc may stray further from the curve.
    if (_Dimension == 3) {
      _MaxDeviation = std::max(
          _MaxDeviation, QelLargestDistance(_Factory, configuration, *_Curve, *_Limits, *_Nurbs));
    }
    break;
  }
}

}  // namespace

QelCrvFittingToNupbsArc* QelCreateCrvFittingToNupbsArc(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, const QelCurve* curve,
    const QelCrvLimits* limits, const int& dimension, const double& tolerance, const int& maxDegree,
    QelSkillValue skill) {
  auto op = std::make_unique<QelCrvFittingToNupbsArcCx2>(factory, configuration, curve, limits,
                                                         dimension, tolerance, maxDegree);
  if (skill == QelSkillBasic) op->Run();
  return op.release();
}

QelCrvFittingToNupbsArc* QelCreateCrvFittingToNupbsArc(
    QelGeoFactory* factory, const QelCurve* curve, const QelCrvLimits* limits, const int& dimension,
    const double& tolerance, const int& maxDegree, QelSkillValue skill) {
  return QelCreateCrvFittingToNupbsArc(factory, nullptr, curve, limits, dimension, tolerance,
                                       maxDegree, skill);
}

}  // namespace galvorn
