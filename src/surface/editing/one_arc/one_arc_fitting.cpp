/*
 * Approximates a curve between two limits by a single NURBS arc, either in space (dimension 3) or
 * in the parameter plane of a surface (dimension 2). The operator checks its input when built; a
 * run then first tries to recognise a straight segment, and failing that samples the curve and
 * fits the samples at rising degrees. Each candidate is written into the result curve before it is
 * measured, because the distance functions read that curve. The deviation reported afterwards
 * belongs to the arc kept. Several choices of tolerance and configuration depend on the software
 * level, so that older levels keep their own behaviour.
 */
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
#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/geometric_type.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/editing/one_arc.h"

namespace galvorn {

namespace {

// Holds the settings between runs, so a caller may change the tolerance or maximum degree and run
// again. Result pointers are null until a run has written an arc.
class QelCrvFittingToNupbsArcCx2 : public QelCrvFittingToNupbsArc {
 public:
  QelCrvFittingToNupbsArcCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                             const QelCurve* curve, const QelCrvLimits* limits, int dimension,
                             double tolerance, int maxDegree);
  // Frees just the converter. The result curve is left alone, so it outlives the operator.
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
  // Falls back to the default tolerance when the factory is null or carries none. It returns a
  // reference, so the factory's tolerance object must stay alive while the result is in use.
  const QelTolerance& Tolerance() const {
    return _Factory && _Factory->GetTolerance() ? *_Factory->GetTolerance()
                                                : QelGetDefaultTolerance();
  }
  void CheckDimension(int dimension) const;
  bool ExactSegment();
  void SampleCurve(QelSoftwareConfiguration* configuration, const QelTolerance& tolerance,
                   bool scaled, QelMathSetOfPointsNDTwoTangents& samples,
                   std::vector<double>& params) const;
  void RaiseDegree(QelFitting& a, QelFitting& b, const QelSoftwareConfiguration* configuration);
  double LargestDistanceBothWays(const QelSoftwareConfiguration* configuration) const;
  double LargestDistanceInParametersBothWays(const QelSoftwareConfiguration* configuration) const;
  void WriteResult(const QelFrFNurbsMultiForm& arc);

  QelGeoFactory* _Factory;
  QelFrFConfiguration _Configuration;
  // A run fills the one of these two that matches _Dimension and leaves the other as it was.
  QelPNurbs* _PNurbs = nullptr;
  QelNurbsCurve* _Nurbs = nullptr;
  // The curve, like the limits, is held by pointer and not copied: both must stay alive until the
  // last run has ended.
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
  // This comes before the other checks because the code below dereferences the curve, and
  // Tolerance() reads the factory.
  if (!curve || !factory) QelVyrRaiseNull();
  QelRequireFinite(tolerance, "tolerance", QelInputErrorClass::kOperator);
  if (limits) QelRequireFiniteLimits(*limits, "Limits", QelInputErrorClass::kOperator);
  const short level = _Configuration.GetLevel();
  // Null limits are accepted here, but Run raises on them.
  if (limits) {
    const double r = Tolerance().GetNoiseRatio(), rs = Tolerance().GetNoiseLength();
    const double high = limits->GetHighValue();
    // The least width grows with the size of the upper limit, and the noise length is its floor.
    // Were the noise length 0.001 and the ratio 1e-6, an upper limit of 10 would ask a width of
    // 0.01 at older levels (10 * 0.001), but 0.001 from the scale level on, since 10 * 1e-6 falls
    // below the floor.
    const double least =
        std::max(std::abs(high) * (level >= QelVyrVersionLevel_Sweep_XScaleStep20 ? r : rs), rs);
    // Reversed limits give a negative width, so they are refused here too.
    if (high - limits->GetLowValue() < least) {
      QelRaiseInvalidValue(QelInputErrorClass::kOperator, "Limits",
                           QelDescribeValue("from %.17g to %.17g, narrower than %g",
                                            limits->GetLowValue(), high, least));
    }
  }
  // Checked before the converter is created: when a constructor throws, its destructor does not
  // run, and a converter made earlier would not be deleted.
  CheckDimension(dimension);
  _Converter = QelCreateConvertCrvToNurbsCrv(
      factory,
      level >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV15 ? configuration : nullptr,
      *curve);
  _Converter->SetOutputDimension(dimension);
}

void QelCrvFittingToNupbsArcCx2::CheckDimension(int dimension) const {
  // Dimension 2 needs a curve that has a surface under it. The static casts to QelPCurve elsewhere
  // rest on this test.
  if ((dimension != 2 && dimension != 3) || (dimension == 2 && !QelCast<QelPCurve>(_Curve))) {
    QelRaiseInvalidValue(QelInputErrorClass::kOperator, "Dimension",
                         dimension == 2 ? std::string("2 asks a curve on a surface")
                                        : QelDescribeValue("%d is not 2 or 3", dimension));
  }
}

/// A curve that converts to one straight segment is that segment over the limits: a new curve,
/// whatever the converter gave.
bool QelCrvFittingToNupbsArcCx2::ExactSegment() {
  try {
    // A curve that cannot be converted is not an error here: Run goes on to sample and fit it.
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
  // Degree 1 with two knots is one straight piece. A polyline has more knots and is refused, as is
  // a rational form.
  const bool segment =
      knots && !rational && knots->GetDegree() == 1 && knots->GetNumberOfKnots() == 2;
  // The converted curve served for the test alone. Everything needed from it is read before this
  // line, and the comparison keeps the caller's own curve from being removed.
  if (converted != _Curve) QelRemoveGeometry(converted);
  if (!segment) return false;
  const double low = _Limits->GetLowValue(), high = _Limits->GetHighValue();
  // The segment is rebuilt over the limits, not over the whole curve: for limits 2 and 5 the knots
  // are 2 and 5, and the ends are the curve's points at those parameters.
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

// Creates the result on the first call and overwrites it on later ones, so a pointer the caller
// already took from a getter shows the new arc. RaiseDegree relies on this to try several arcs
// without creating a curve for each.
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

/// The larger of the largest distances from the curve within the limits to the arc in space, and
/// from the arc to the curve.
double QelCrvFittingToNupbsArcCx2::LargestDistanceBothWays(
    const QelSoftwareConfiguration* configuration) const {
  // Needs _Nurbs to be written already. If the curve strays 0.002 from the arc and the arc 0.007
  // from the curve, the answer is 0.007.
  return std::max(
      QelLargestDistance(_Factory, configuration, *_Curve, *_Limits, *_Nurbs),
      QelLargestDistance(_Factory, configuration, *_Nurbs, _Nurbs->GetLimits(), *_Curve));
}

/// The same in the parameter plane, for a p-curve and its arc.
double QelCrvFittingToNupbsArcCx2::LargestDistanceInParametersBothWays(
    const QelSoftwareConfiguration* configuration) const {
  const auto& curve = static_cast<const QelPCurve&>(*_Curve);
  return std::max(
      QelLargestDistanceInParameters(_Factory, configuration, curve, *_Limits, *_PNurbs),
      QelLargestDistanceInParameters(_Factory, configuration, *_PNurbs, _PNurbs->GetLimits(),
                                     curve));
}

void QelCrvFittingToNupbsArcCx2::Run() {
  const QelRunLevel runLevel(_Configuration.GetSoftwareConfiguration());
  if (!_Converter || !_Limits || !_Factory || !_Curve) QelVyrRaiseNull();
  const short level = _Configuration.GetLevel();
  const bool scaled = level >= QelVyrVersionLevel_Sweep_XScaleStep20;
  QelSoftwareConfiguration* configuration = _Configuration.GetSoftwareConfiguration();
  // Older levels sample with the default tolerance, whatever the factory carries.
  const QelTolerance& marchingTolerance = scaled ? Tolerance() : QelGetDefaultTolerance();
  const bool deployed = level >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV15;
  const QelSoftwareConfiguration* fitConfiguration = deployed ? configuration : nullptr;
  const QelGeoFactory* fitFactory = deployed ? _Factory : nullptr;
  if (ExactSegment()) return;

  QelMathSetOfPointsNDTwoTangents samples(_Dimension, 20);
  std::vector<double> params;
  SampleCurve(scaled ? configuration : nullptr, marchingTolerance, scaled, samples, params);
  const int n = samples.GetNumberOfPoints();
  // Two fits work on the same samples. They are declared after the samples and parameters they are
  // given by address, so they are destroyed before them.
  const std::unique_ptr<QelFitting> a(
      QelCreateFitting(fitFactory, fitConfiguration, &samples, _Tolerance, QelSkillAdvanced));
  const std::unique_ptr<QelFitting> b(
      QelCreateFitting(fitFactory, fitConfiguration, &samples, _Tolerance, QelSkillAdvanced));
  for (QelFitting* fit : {a.get(), b.get()}) {
    fit->SetDimension(_Dimension);
    fit->SetSizes(1, n);
    fit->SetPoints(1, samples);
  }
  // Only the first fit receives the curve's own parameters. The second gets none, so the two can
  // give different arcs at the same degree, and the better is taken.
  a->SetParameters(params.data());
  a->FreezeKnots();
  b->FreezeKnots();
  RaiseDegree(*a, *b, configuration);
}

/// The samples of the curve over the limits, with its end derivatives, and their parameters.
void QelCrvFittingToNupbsArcCx2::SampleCurve(QelSoftwareConfiguration* configuration,
                                             const QelTolerance& tolerance, bool scaled,
                                             QelMathSetOfPointsNDTwoTangents& samples,
                                             std::vector<double>& params) const {
  const double low = _Limits->GetLowValue(), high = _Limits->GetHighValue();
  // The factor of the scale is a floor: with a scale of 1, a tolerance of 0.001 samples at 0.005,
  // while one of 0.1 samples at 0.1.
  const double sampling = std::max(_Tolerance, 0.005 * tolerance.GetScale());
  const QelCurveMarching marching(configuration, _Curve, _Dimension, tolerance);
  if (scaled) marching.SetOKScaleReviewed();
  const double span = high - low;
  // The other two values follow the span, so they suit any parameter range: limits 2 and 12 give
  // 0.01 and 0.5.
  const QelMathAttrRepartition repartition(sampling, 0.001 * span, 0.05 * span);
  QelMathAttrList attributes;
  attributes.Append(&repartition);
  QelMathSetOfPointsND parameters(1, 20);
  const QelMathInterval interval(low, high);
  // The second call, without the attributes, is made only if the first fails. The error is raised
  // when both fail.
  if (marching.Sample(interval, samples, parameters, &attributes) != QelMathOK &&
      marching.Sample(interval, samples, parameters) != QelMathOK) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::NonConvertibleCurveType);
  }
  double first[3] = {}, last[3] = {};
  marching.EvalFirstDeriv(low, first);
  marching.EvalFirstDeriv(high, last);
  samples.SetFirstTangent(first);
  samples.SetLastTangent(last);
  // Copied out because the local set ends with this method. It has one coordinate per point, hence
  // one parameter per sample.
  params.assign(parameters.GetCoords(), parameters.GetCoords() + samples.GetNumberOfPoints());
}

/// Raises the degree of both fits from 1 until one is within the tolerance at its samples and
/// the arc, measured against the curve between them too, is within it, or the maximum degree is
/// reached; the arc that came nearest is the result.
void QelCrvFittingToNupbsArcCx2::RaiseDegree(QelFitting& a, QelFitting& b,
                                             const QelSoftwareConfiguration* configuration) {
  const double low = _Limits->GetLowValue(), high = _Limits->GetHighValue();
  std::unique_ptr<QelFrFNurbsMultiForm> best;
  double bestDeviation = 0.0;
  bool bestWritten = false;
  // For example, with tolerance 0.01: degree 1 gives 0.05 and 0.02 at the samples, so nothing is
  // written. Degree 2 gives 0.008 and 0.012, so the first is written, but it measures 0.03 between
  // samples and is only remembered as best. Degree 3 gives 0.004 and measures 0.009, so it
  // replaces the best and ends the loop with 0.009.
  for (int degree = 1; degree <= _MaxDegree; ++degree) {
    bool failed[2] = {false, false};
    QelFitting* fits[2] = {&a, &b};
    for (int k = 0; k < 2; ++k) {
      fits[k]->SetDegree(degree);
      try {
        fits[k]->Run();
      } catch (const QelError&) {
        // One failed fit does not stop the other, and a degree at which both fail is skipped.
        failed[k] = true;
      }
    }
    if (failed[0] && failed[1]) continue;
    // The 0.0 of a failed fit is a filler, not a perfect fit. That is why the tests below also
    // look at the failure flags.
    const double dA = failed[0] ? 0.0 : a.GetMaxDeviation();
    const double dB = failed[1] ? 0.0 : b.GetMaxDeviation();
    const bool met = (dA < _Tolerance && !failed[0]) || (dB < _Tolerance && !failed[1]);
    // A miss at the samples already rules the arc out, so the costlier distance measurement is
    // saved, except at the last degree, where an arc is wanted even if it misses.
    if (!met && degree < _MaxDegree) continue;
    const bool keepA = (!failed[0] && (dA < dB || failed[1]));
    std::unique_ptr<QelFrFNurbsMultiForm> arc((keepA ? a : b).GetMultiForm());
    // Gives the arc the parameter range of the limits, whatever range the fit used.
    arc->ChangeParametricSpace(low, high);
    WriteResult(*arc);
    // The fit measures at its samples; between them the arc may stray further from the curve, in
    // space or, for a p-curve, in the parameter plane where it was fitted. Each way sees peaks
    // that the other's samples miss: a narrow one beside an end of the curve's arcs, or of the arc.
    const double between = _Dimension == 3 ? LargestDistanceBothWays(configuration)
                                           : LargestDistanceInParametersBothWays(configuration);
    const double deviation = std::max(keepA ? dA : dB, between);
    // Strictly smaller, so on a tie the arc of lower degree stays the best.
    bestWritten = !best || deviation < bestDeviation;
    if (bestWritten) {
      best = std::move(arc);
      bestDeviation = deviation;
    }
    if (deviation <= _Tolerance) break;
  }
  // Reached without a best arc when no degree produced one to measure, as with a maximum degree
  // below 1. The result pointers and the deviation then keep their earlier values.
  if (!best) return;
  // The result curve holds the last arc tried, so a better earlier one has to be written back.
  if (!bestWritten) WriteResult(*best);
  _MaxDeviation = bestDeviation;
}

}  // namespace

QelCrvFittingToNupbsArc* QelCreateCrvFittingToNupbsArc(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, const QelCurve* curve,
    const QelCrvLimits* limits, const int& dimension, const double& tolerance, const int& maxDegree,
    QelSkillValue skill) {
  // Held in a unique_ptr so that the operator is deleted if Run throws. On return the caller owns
  // it.
  auto op = std::make_unique<QelCrvFittingToNupbsArcCx2>(factory, configuration, curve, limits,
                                                         dimension, tolerance, maxDegree);
  // With the basic skill the result is ready on return. With any other, the caller can still
  // adjust the settings and must call Run.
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
