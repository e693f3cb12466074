// The tangent extraction's run: sampling of the target field, its fit into two forms, and the
// fallbacks for short and degenerate boundaries.

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/comb/tangent_extraction.h"
#include "galvorn/core/object.h"
#include "galvorn/curve/fitting/point_smoothing.h"
#include "galvorn/platform/analysis/point_fitting.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "galvorn/platform/numerics/solver/bracketed.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

namespace {

constexpr int kMostSamples = 2700;
/// Rounds of samples added where the fit strays between them, before the extraction gives up.
constexpr int kMostRefinements = 8;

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

/// What the fit of the two rows reads of the extraction.
struct RowFitting {
  QelGeoFactory* factory;
  QelSoftwareConfiguration* configuration;
  double tolerance;
  bool twin;
  int degree;
};

/// A fit of the two rows; `made` is false when an operator could not be made (reported).
struct RowFit {
  std::unique_ptr<QelFrFNurbsMultiForm> result;
  bool smoothed = false;
  bool made = true;
};

/// The fit of the curve row and the displaced row at their parameters, or the smoothing of the
/// points where the fit raises that it cannot meet the tolerance; an error of the smoothing, or
/// one that leaves no result, reaches the caller.
RowFit FitRows(const RowFitting& settings, const QelMathSetOfPointsNDTwoTangents& samples,
               const std::vector<double>& values) {
  const int n = samples.GetNumberOfPoints();
  QelMathSetOfPointsNDTwoTangents curve(3, n);
  QelMathSetOfPointsNDTwoTangents displaced(3, n);
  SplitSamples(samples, 0, curve);
  SplitSamples(samples, 3, displaced);
  RowFit fit;
  std::unique_ptr<QelFitting> fitting(QelCreateFitting(
      settings.factory, settings.configuration, &curve, settings.tolerance, QelSkillAdvanced));
  if (!fitting) {
    QelVyrnull();
    fit.made = false;
    return fit;
  }
  fitting->SetDimension(3);
  fitting->SetSizes(2, n);
  fitting->SetPoints(1, curve);
  fitting->SetPoints(2, displaced);
  fitting->SetParameters(values.data());
  if (settings.twin) fitting->SetTwinOption();
  if (settings.degree != 5) fitting->SetDegree(settings.degree);

  std::unique_ptr<QelLiss> smoothing(QelCreateLiss(settings.factory, settings.configuration, &curve,
                                                   settings.tolerance, QelSkillAdvanced));
  if (!smoothing) {
    QelVyrnull();
    fit.made = false;
    return fit;
  }
  smoothing->AddSetOfPoints(&displaced);
  smoothing->SetParameters(values.data());
  if (settings.twin) smoothing->UseTangentNorms();
  if (settings.degree != 5) smoothing->SetDegree(settings.degree);

  try {
    fitting->Run();
    fit.result.reset(fitting->GetMultiForm());
  } catch (const QelMathInputError&) {
    // A fit that cannot meet the tolerance: the smoothing of the points serves instead.
    smoothing->Run();
    fit.result.reset(smoothing->GetMultiForm());
    fit.smoothed = true;
    if (!fit.result) throw;
  }
  return fit;
}

/// A place between two samples where the fit strays from the field: the parameter, and the rank
/// of the sample after it.
struct Stray {
  double parameter;
  int next;
};

/// The parameters between each two samples where the fit is measured against the field, as
/// fractions of the interval.
constexpr double kBetweenSamples[] = {1.0 / 6, 2.0 / 6, 3.0 / 6, 4.0 / 6, 5.0 / 6};

/// How far the fit lies from the field at t: the larger distance of its two forms from the curve
/// point and the displaced point at equal parameters, and of their difference from the target
/// where the twin option binds it too.
double DistanceFromField(const QelFrFNurbsMultiForm& fit, const QelExtractMarching& marching,
                         double t, bool twin) {
  double f[6];
  marching.Eval(t, f);
  const QelMathPoint point(f[0], f[1], f[2]), displaced(f[3], f[4], f[5]);
  const QelMathPoint first = fit.EvalPoint(t, 1), second = fit.EvalPoint(t, 2);
  double distance = std::max(first.DistanceTo(point), second.DistanceTo(displaced));
  if (twin) distance = std::max(distance, ((second - first) - (displaced - point)).Norm());
  return distance;
}

/// The former climb, below the level that climbs by the platform's search: the largest distance
/// of the fit from the field over [a, b], by golden sections from `where`, the largest of a
/// coarse search; `where` becomes its place.
double ClimbDistanceByGoldenSections(const QelFrFNurbsMultiForm& fit,
                                     const QelExtractMarching& marching, double a, double b,
                                     bool twin, double& where) {
  constexpr double kGolden = 0.6180339887498949;
  constexpr int kSections = 24;
  double worst = DistanceFromField(fit, marching, where, twin);
  for (int k = 0; k < kSections; ++k) {
    const double left = b - kGolden * (b - a), right = a + kGolden * (b - a);
    const double atLeft = DistanceFromField(fit, marching, left, twin);
    const double atRight = DistanceFromField(fit, marching, right, twin);
    if (atLeft >= atRight) {
      b = right;
      if (!(atLeft <= worst)) worst = atLeft, where = left;
    } else {
      a = left;
      if (atRight > worst) worst = atRight, where = right;
    }
    if (!std::isfinite(worst)) break;
  }
  return worst;
}

/// The largest distance of the fit from the field over [a, b], climbed by the platform's
/// bracketed search from `where`, where it is `worst`, to a hundred-thousandth of the bracket;
/// `where` becomes its place. A distance that is no number met on the way is the answer.
double ClimbDistance(const QelFrFNurbsMultiForm& fit, const QelExtractMarching& marching, double a,
                     double b, bool twin, double& where, double worst) {
  constexpr double kClimbShare = 1e-5;
  double missed = 0.0;
  const auto depth = [&](double t) {
    const double distance = DistanceFromField(fit, marching, t, twin);
    if (!std::isfinite(distance)) missed = distance, where = t;
    return -distance;
  };
  const QelSearchResult top =
      FindBracketedMinimum(depth, a, b, where, -worst, kClimbShare * (b - a));
  if (missed != 0.0) return missed;
  where = top.x;
  return -top.value;
}

/// For each interval between samples where the fit lies farther than the tolerance from the
/// field, the place where it lies farthest: the largest of even places, climbed between its
/// neighbours, by the platform's search or, below its level, by golden sections. A distance that
/// is no number strays too.
std::vector<Stray> StraysBetweenSamples(const QelFrFNurbsMultiForm& fit,
                                        const QelExtractMarching& marching,
                                        const std::vector<double>& values, double tolerance,
                                        bool twin, bool bracketedClimb) {
  constexpr int kPlaces = std::size(kBetweenSamples);
  std::vector<Stray> strays;
  for (std::size_t i = 0; i + 1 < values.size(); ++i) {
    const auto at = [&](double fraction) { return std::lerp(values[i], values[i + 1], fraction); };
    double worst = -1.0;
    int place = 0;
    for (int k = 0; k < kPlaces; ++k) {
      const double distance = DistanceFromField(fit, marching, at(kBetweenSamples[k]), twin);
      if (!(distance <= worst)) worst = distance, place = k;
    }
    double where = at(kBetweenSamples[place]);
    if (std::isfinite(worst)) {
      const double low = at(place == 0 ? 0.0 : kBetweenSamples[place - 1]);
      const double high = at(place + 1 == kPlaces ? 1.0 : kBetweenSamples[place + 1]);
      worst = bracketedClimb ? ClimbDistance(fit, marching, low, high, twin, where, worst)
                             : ClimbDistanceByGoldenSections(fit, marching, low, high, twin, where);
    }
    if (!(worst <= tolerance)) strays.push_back({where, static_cast<int>(i + 1)});
  }
  return strays;
}

/// Adds the field at each stray place to the samples, in order of parameter.
void InsertSamples(const std::vector<Stray>& strays, const QelExtractMarching& marching,
                   QelMathSetOfPointsNDTwoTangents& samples, std::vector<double>& values) {
  for (auto stray = strays.rbegin(); stray != strays.rend(); ++stray) {
    double f[6];
    marching.Eval(stray->parameter, f);
    samples.InsertPoint(f, stray->next);
    values.insert(values.begin() + stray->next, stray->parameter);
  }
}

/// The fit meets the tolerance at the samples only: between them it is measured against the
/// field itself, and the field is sampled again where the fit strays, for a bounded number of
/// rounds. Raises 0x2000a where the fit still strays, where it strays between samples closer
/// than `gap`, or where a refit fails; null when an operator could not be made (reported).
std::unique_ptr<QelFrFNurbsMultiForm> FitWithinTheField(const RowFitting& settings,
                                                        const QelExtractMarching& marching,
                                                        double gap, bool bracketedClimb,
                                                        QelMathSetOfPointsNDTwoTangents& samples,
                                                        std::vector<double>& values) {
  for (int round = 0;; ++round) {
    RowFit fit;
    if (round == 0) {
      fit = FitRows(settings, samples, values);
    } else {
      try {
        fit = FitRows(settings, samples, values);
      } catch (const QelError&) {
        RaiseExtractionError("Fitting3D");  // the samples added where the fit strayed
      }
    }
    if (!fit.made) return nullptr;
    const std::vector<Stray> strays = StraysBetweenSamples(
        *fit.result, marching, values, settings.tolerance, settings.twin, bracketedClimb);
    if (strays.empty()) return std::move(fit.result);
    const int count = samples.GetNumberOfPoints() + static_cast<int>(strays.size());
    if (round == kMostRefinements || count > kMostSamples) RaiseExtractionError("Fitting3D");
    for (const Stray& stray : strays) {
      const double before = values[stray.next - 1], after = values[stray.next];
      if (!(stray.parameter - before > gap && after - stray.parameter > gap)) {
        RaiseExtractionError("Fitting3D");
      }
    }
    InsertSamples(strays, marching, samples, values);
  }
}

/// The tolerance of a fit whose strip is then scaled about its curve row to `reference` at the
/// pair where the field is `width` wide. Rows within e of the field give a width within 2e of it,
/// and scaled by k = reference / width the displaced row lies within |1 - k| e + k e of the scaled
/// field: within e itself where the strip is narrowed, within (2k - 1) e where it is widened, so
/// there the fit is held (2k - 1) times closer, k counted from the narrowest width the fit can
/// give. A field at most twice the tolerance wide there cannot be widened within it: 0x2000a.
double ToleranceBeforeWidening(double tolerance, double reference, double width) {
  if (reference == 0.0 || reference <= width - 2.0 * tolerance) return tolerance;
  if (!(width > 2.0 * tolerance)) RaiseExtractionError("Fitting3D");
  const double k = reference / (width - 2.0 * tolerance);
  return tolerance / (2.0 * k - 1.0);
}

}  // namespace

int QelFrFExtractTangentMultiForm::Fitting3D() {
  QelMathSetOfPointsNDTwoTangents samples(6, 20);
  QelMathSetOfPointsND parameters(1);
  SampleTargets(samples, parameters);
  const int n = samples.GetNumberOfPoints();
  if (n < 2) return 1;
  if (n > kMostSamples) RaiseExtractionError("Fitting3D");
  std::vector<double> values(n);
  for (int i = 0; i < n; ++i) values[i] = parameters.GetPoint(i)[0];

  const short level = GetVyrLevel(_Configuration);
  if (level < QelVyrVersionLevel_TangentExtraction_FitMeasuredBetweenSamples) {
    const RowFitting settings{_Factory, _Configuration, _Tolerance, _TwinOption != 0, _Degree};
    RowFit fit = FitRows(settings, samples, values);
    if (!fit.made) return 0;
    if (fit.smoothed || !_Result) _Result = fit.result.release();
    return 0;
  }
  const bool scaledWithinTolerance =
      level >= QelVyrVersionLevel_TangentExtraction_ScaledStripsWithinTolerance;
  double tolerance = _Tolerance;
  if (scaledWithinTolerance && _ImposeNormValues) {
    const ReferenceWidth reference = GetReferenceWidth();
    const double* pair = samples.GetPoint(reference.atEnd ? n - 1 : 0);
    const double width =
        QelMathPoint(pair[0], pair[1], pair[2]).DistanceTo(QelMathPoint(pair[3], pair[4], pair[5]));
    tolerance = ToleranceBeforeWidening(_Tolerance, reference.length, width);
  }
  const RowFitting settings{_Factory, _Configuration, tolerance, _TwinOption != 0, _Degree};
  const QelExtractMarching marching(nullptr, this, QelToleranceOf(_Factory));
  const double gap = QelToleranceOf(_Factory).GetNoiseLength();
  std::unique_ptr<QelFrFNurbsMultiForm> fit =
      FitWithinTheField(settings, marching, gap, scaledWithinTolerance, samples, values);
  if (fit) _Result = fit.release();  // one made before belongs to the caller who took it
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
  const double range = std::abs(interval.GetEnd() - interval.GetStart());
  // The least step is one of the parameter, below which every step is taken whatever its sag: a
  // thousandth of the model's scale let none below a unit of the parameter be refined at the
  // scale 1e3, where the samples were then the twenty steps of the greatest. From the level that
  // bounds it, it is at most a thousandth of the parameter and of the range.
  double leastStep = GetVyrLevel(_Configuration) >=
                             QelVyrVersionLevel_TangentExtraction_ScaledStripsWithinTolerance
                         ? std::min(0.001 * s, 0.001 * std::min(1.0, range))
                         : 0.001 * s;
  // Of the steps taken, kMostSamples + 1 are kept, spread evenly over their ranks: a step finer
  // than a quarter of their spacing only chooses where they fall.
  if (GetVyrLevel(_Configuration) >= QelVyrVersionLevel_TangentExtraction_StepsOfTheSamplesKept) {
    leastStep = std::max(leastStep, range / (4.0 * kMostSamples));
  }
  const QelMathAttrRepartition repartition(0.001 * s, leastStep, 0.05 * range);
  QelMathAttrList attributes;
  attributes.Append(&repartition);
  QelExtractMarching marching(nullptr, this, QelToleranceOf(_Factory));
  marching.SetOKScaleReviewed();
  // The sampling differentiates the field along t, which is no length: a step of the model scale
  // is 1e-8 of a range of order 1 at the scale 1e-3, where beside a pole the differences read the
  // field's rounding. From the level that takes it so, the range sampled is the function's domain,
  // and the step is 1e-5 of that range, or of the larger of 1 and the model scale where the range
  // is longer.
  if (GetVyrLevel(_Configuration) >= QelVyrVersionLevel_TangentExtraction_StepOfTheParameter) {
    marching.SetDomain(interval);
  }
  // One more than the bound, so that a sampling beyond it shows.
  if (marching.Sample(interval, samples, parameters, &attributes, kMostSamples + 1) != 0 &&
      marching.Sample(interval, samples, parameters, nullptr, kMostSamples + 1) != 0) {
    RaiseExtractionError("Sample");
  }
}

void QelFrFExtractTangentMultiForm::Run() {
  const QelRunLevel runLevel(_Configuration);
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

QelFrFExtractTangentMultiForm::ReferenceWidth QelFrFExtractTangentMultiForm::GetReferenceWidth()
    const {
  if (_TargetMode != 3) return {_MinimalNorm, false};
  const double epsilonP = QelToleranceOf(_Factory).GetNoiseLength();
  return {_ReferenceNorm, std::abs(_Norm1 - _ReferenceNorm) >= epsilonP};
}

/// Moves each form-2 pole along its pair so that the strip is as wide as the reference length at
/// its first pair (its last one in mode 3 when the second vector carries the reference).
void QelFrFExtractTangentMultiForm::ScaleToReferenceWidth() {
  const int n = _Result->GetNumberOfCPsByForm();
  if (n < 1 || _Result->GetNumberOfForms() < 2) return;
  const ReferenceWidth reference = GetReferenceWidth();
  const int pair = reference.atEnd ? n : 1;
  const QelMathVector width =
      _Result->GetOneControlPoint(pair, 2) - _Result->GetOneControlPoint(pair, 1);
  const double d = width.Norm();
  // Without a reference length or a width there is nothing to scale to.
  if (reference.length == 0.0 || d == 0.0) return;
  const double k = reference.length / d;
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
