/*
 * Measures a chain of curves: the lengths of its curves and arcs, the ratio of parameter range to
 * length, the bounds of curvature and the places where curvature turns to the opposite side. The
 * creation functions borrow a given chain or build one that the analysis then holds, and the
 * constructor prepares limits and a length operator for each curve. Run measures all the lengths
 * first, because the sampling of curvature shares its points out by length, and then compares
 * neighbouring samples. The figures are members that the getters copy out.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/curve_utilities.h"
#include "galvorn/curve/composite/quality_analysis.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

namespace utilities = QelCurvesImprovementUtilities;

namespace {

/// The analysis. The figures accumulate over one run.
class QelCurveQualityAnalysisCx2 final : public QelCurveQualityAnalysis {
 public:
  QelCurveQualityAnalysisCx2(QelSoftwareConfiguration* configuration, QelGeoFactory* factory,
                             const QelFrFCompositeCurve* chain, bool owned);

  int Run() override;
  int SetSmallCurveLength(double length) override;
  int SetSmallArcLength(double length) override;
  // The getters answer 0 whatever Run returned, so the status of Run has to be checked first.
  // Before a run they give the starting values below, such as 1e38 for the least arc length.
  int GetTotalLength(double& length) const override { return Answer(length, _TotalLength); }
  int GetNbCurves(int& count) const override { return Answer(count, _NbCurves); }
  int GetNbSmallCurves(int& count) const override { return Answer(count, _NbSmallCurves); }
  int GetMinCurveLength(double& length) const override { return Answer(length, _MinCurveLength); }
  int GetParametrizationRatios(double& least, double& greatest) const override {
    least = _MinRatio;
    greatest = _MaxRatio;
    return 0;
  }
  int GetNbArcs(int& count) const override { return Answer(count, _NbArcs); }
  int GetNbSmallArcs(int& count) const override { return Answer(count, _NbSmallArcs); }
  int GetMinArcLength(double& length) const override { return Answer(length, _MinArcLength); }
  int GetMaxArcLength(double& length) const override { return Answer(length, _MaxArcLength); }
  int GetMeanArcLength(double& length) const override { return Answer(length, _MeanArcLength); }
  int GetArcLengthVariance(double& variance) const override {
    return Answer(variance, _ArcLengthVariance);
  }
  int GetArcLengthRatio(double& ratio) const override { return Answer(ratio, _ArcLengthRatio); }
  int GetCurvatureBounds(double& least, double& greatest) const override {
    least = _MinCurvature;
    greatest = _MaxCurvature;
    return 0;
  }
  int GetNbCurvatureInversions(int& count) const override { return Answer(count, _NbInversions); }

 private:
  template <class Value>
  static int Answer(Value& out, Value value) {
    out = value;
    return 0;
  }

  int MeasureCurve(int i, double& sum, double& sumOfSquares);
  int SampleCurvatures();
  void Sample(const QelMathPoint& point, const QelMathVector& first, const QelMathVector& second,
              bool testTangent);
  void CountInversions();

  QelFrFConfiguration _Configuration;
  // Declared before _Lengths and therefore destroyed after it, since members are destroyed in
  // reverse order: the length operators made from the chain's curves go while the chain is still
  // held.
  QelChainRef _Owned;  ///< the chain that this analysis made
  const QelFrFCompositeCurve* _Chain;
  const QelTolerance* _Tolerance;
  // Entry i here and entry i of _Lengths belong to curve i of the chain. A null operator is stored
  // too, so the indices keep matching.
  std::vector<QelCrvLimits> _Limits;
  std::vector<std::unique_ptr<QelCrvLengths>> _Lengths;
  // Filled by MeasureCurve and read by SampleCurvatures to find the share of each curve in the
  // total.
  std::vector<double> _CurveLengths;
  std::vector<QelMathVector> _Curvatures;
  std::vector<QelMathPoint> _Points;

  double _TotalLength = 0;
  double _SmallCurveLength = 0.01;
  double _SmallArcLength = 0.001;
  // The starting bounds are overwritten by the first arc, through _FirstArc, and not compared with
  // it.
  double _MinArcLength = 1e38;
  double _MaxArcLength = 0;
  double _MinCurveLength = 0;
  double _MeanArcLength = 0;
  double _MinCurvature = QeldoubleMax;
  double _MaxCurvature = 0;
  double _ArcLengthRatio = 1;
  double _ArcLengthVariance = 0;
  double _MinRatio = 1e38;
  double _MaxRatio = 0;
  int _NbCurves = 0;
  int _NbSmallCurves = 0;
  int _NbArcs = 0;
  int _NbSmallArcs = 0;
  int _Status = 0;
  int _NbInversions = 0;
  bool _FirstArc = true;
  bool _FirstCurvature = true;
};

// With owned set, _Owned adopts the chain; otherwise it stays empty and the caller must keep the
// chain alive. _Chain is used for reading in both cases. The const_cast is needed because Adopt is
// handed a non-const pointer.
QelCurveQualityAnalysisCx2::QelCurveQualityAnalysisCx2(QelSoftwareConfiguration* configuration,
                                                       QelGeoFactory* factory,
                                                       const QelFrFCompositeCurve* chain,
                                                       bool owned)
    : _Configuration(configuration),
      _Owned(owned ? QelChainRef::Adopt(const_cast<QelFrFCompositeCurve*>(chain)) : QelChainRef()),
      _Chain(chain),
      _Tolerance(factory ? factory->GetTolerance() : &QelGetDefaultTolerance()) {
  // With a factory the small lengths follow the resolution of its model, ten times as large for
  // curves as for arcs. A resolution of 0.001 gives 0.01 and 0.001, which are also the values used
  // without a factory.
  if (factory) {
    _SmallCurveLength = 10 * _Tolerance->GetResolution();
    _SmallArcLength = _Tolerance->GetResolution();
  }
  // Leaves the vectors empty. Run tests the same two pointers and answers 1 before it needs them.
  if (!configuration || !chain) return;
  for (int i = 0; i < chain->GetNumberOfCurves(); ++i) {
    _Limits.push_back(chain->GetCurveLimits(i));
    _Lengths.emplace_back(
        utilities::CreateCrvLengthsOperator(configuration, chain->GetCurve(i), _Limits.back()));
  }
}

// A negative length answers 1 and keeps the earlier value. Zero is accepted, and then a curve of
// length 0 still counts as small, because the comparison is <=. The count is made during Run, so a
// later change has no effect on it.
int QelCurveQualityAnalysisCx2::SetSmallCurveLength(double length) {
  QelRequireFinite(length, "length", QelInputErrorClass::kOperator);
  if (length < 0) return 1;
  _SmallCurveLength = length;
  return 0;
}

int QelCurveQualityAnalysisCx2::SetSmallArcLength(double length) {
  QelRequireFinite(length, "length", QelInputErrorClass::kOperator);
  if (length < 0) return 1;
  _SmallArcLength = length;
  return 0;
}

// Adds the figures of curve i to the members, and its arc lengths to the two sums from which Run
// computes mean and variance. Answers 1 without a length operator and 3 without a curve; the
// figures of the curves before it then stay in place.
int QelCurveQualityAnalysisCx2::MeasureCurve(int i, double& sum, double& sumOfSquares) {
  // The size test covers a chain that has more curves now than it had at construction.
  const QelCrvLengths* lengths =
      i < static_cast<int>(_Lengths.size()) ? _Lengths[i].get() : nullptr;
  if (!lengths) {
    QelVyrnull();
    return 1;
  }
  const QelCurve* curve = _Chain->GetCurve(i);
  if (!curve) return 3;
  const QelCrvLimits& limits = _Limits[i];
  const double length = lengths->GetCurveLength();
  _CurveLengths[i] = length;
  // A curve without length cannot be divided by, so its ratio stays at 1e38 and shows up in
  // _MaxRatio, while the analysis goes on. Otherwise a parameter range of 10 over a length of 5
  // gives 2.
  double ratio = 1e38;
  if (length > 0) {
    ratio = limits.GetLength() / length;
  } else {
    QelVyrOutput::GetOut() << "Calcul de longueur en echec sur courbe " << curve->GetPersistentTag()
                           << "\n";
  }
  _TotalLength += length;
  // The first curve replaces the starting values. _MinCurveLength starts at 0, and a plain minimum
  // would never leave it.
  _MinCurveLength = i == 0 ? length : std::min(_MinCurveLength, length);
  _MinRatio = i == 0 ? ratio : std::min(_MinRatio, ratio);
  _MaxRatio = i == 0 ? ratio : std::max(_MaxRatio, ratio);
  if (length <= _SmallCurveLength) ++_NbSmallCurves;

  const int lowArc = limits.GetLow().GetArc();
  const int highArc = limits.GetHigh().GetArc();
  // Both end arcs count: limits from arc 2 to arc 4 give 3. The absolute value allows for limits
  // whose high end lies on the lower arc number.
  _NbArcs += std::abs(highArc - lowArc) + 1;
  const double low = limits.GetLowValue(), high = limits.GetHighValue();
  for (int arc = std::min(lowArc, highArc); arc <= std::max(lowArc, highArc); ++arc) {
    const QelCrvLimits arcLimits = curve->GetArcLimits(arc);
    // An arc that merely touches the limits has no part in the curve: for limits from 1 to 2, an
    // arc from 2 to 3 fails 2 < 2. Without this test it would bring the least arc length down to
    // 0.
    if (!(arcLimits.GetHighValue() > low && arcLimits.GetLowValue() < high)) continue;
    // Clips the arc to the limits, so that the first and last arcs count with their used part
    // only: an arc from 0 to 10 under limits from 4 to 20 is measured from 4 to 10.
    const double from = std::max(arcLimits.GetLowValue(), low);
    const double to = std::min(arcLimits.GetHighValue(), high);
    const double arcLength =
        std::abs(lengths->GetLengthFromCurveParam(to) - lengths->GetLengthFromCurveParam(from));
    if (arcLength <= _SmallArcLength) ++_NbSmallArcs;
    sum += arcLength;
    sumOfSquares += arcLength * arcLength;
    _MinArcLength = _FirstArc ? arcLength : std::min(_MinArcLength, arcLength);
    _MaxArcLength = _FirstArc ? arcLength : std::max(_MaxArcLength, arcLength);
    _FirstArc = false;
  }
  return 0;
}

// Records one sample and widens the curvature bounds if a curvature could be computed. With
// testTangent, a first derivative that is nearly zero skips the computation, since curvature is
// found by dividing by a power of its length.
void QelCurveQualityAnalysisCx2::Sample(const QelMathPoint& point, const QelMathVector& first,
                                        const QelMathVector& second, bool testTangent) {
  _Points.push_back(point);
  QelMathVector curvature;
  if (!testTangent || first.Norm() > _Tolerance->GetZeroRatio()) {
    if (utilities::GetCurvatureVector(first, second, curvature) == 0) {
      const double norm = utilities::CompensatedNorm(curvature);
      _MinCurvature = _FirstCurvature ? norm : std::min(_MinCurvature, norm);
      _MaxCurvature = _FirstCurvature ? norm : std::max(_MaxCurvature, norm);
      _FirstCurvature = false;
    }
  }
  // Appended even when no curvature was computed, so that entry k of _Curvatures and of _Points
  // describe the same sample.
  _Curvatures.push_back(curvature);
}

// Samples each curve at its start, at interior points and at its end, in the direction of the
// chain. Neighbours in _Curvatures are therefore neighbours along the chain, which CountInversions
// relies on; a vertex between two curves is sampled once on each side. Answers 1 for a missing
// curve and 5 for an empty evaluation.
int QelCurveQualityAnalysisCx2::SampleCurvatures() {
  const int n = _NbCurves;
  const double samples = _TotalLength < _Tolerance->GetResolution() ? 100 : 1000;
  for (int i = 0; i < n; ++i) {
    const QelCurve* curve = _Chain->GetCurve(i);
    if (!curve) return 1;
    int interior = 0;
    // Below the noise length the share would be a division by almost nothing, so only the two ends
    // of each curve are sampled.
    if (_TotalLength > _Tolerance->GetNoiseLength()) {
      const double share = _CurveLengths[i] / _TotalLength;
      // Shares the samples out by length, with at least 2 inside each curve. With 1000 samples, a
      // share of 0.015 gives 2 because 1.5 is not above 2, and a share of 0.0255 gives 25.5,
      // rounded up to 26.
      interior = 100 * share <= 2 ? 2 : static_cast<int>(std::ceil(samples * share));
    }
    // The chain's limits of the curve, walked in the direction of the chain.
    const QelCrvLimits& limits = _Limits[i];
    const bool reversed = _Chain->GetOrientation(i) < 0;
    const QelCrvParam start = reversed ? limits.GetHigh() : limits.GetLow();
    const QelCrvParam end = reversed ? limits.GetLow() : limits.GetHigh();
    QelCrvEvalLocal local;
    curve->Eval(start, QelCrvEvalCommand::EvalUpToSecondDerivative, local);
    Sample(local.GetPoint(), local.GetFirstDeriv(), local.GetSecondDeriv(), true);

    QelCrvEvalResult result;
    // Of the interior + 2 points asked for, the loop takes indices 1 to interior, since the two
    // ends are evaluated on their own.
    curve->Eval(limits, interior + 2, QelCrvEvalCommand::EvalUpToSecondDerivative, result);
    if (result.GetSize() == 0) return 5;
    for (int k = 1; k <= interior; ++k) {
      // The evaluation follows the limits, so a reversed curve is read backwards: with 3 interior
      // points, k = 1, 2, 3 reads 3, 2, 1.
      const int j = reversed ? interior + 1 - k : k;
      Sample(result.GetPoint(j), result.GetFirstDeriv(j), result.GetSecondDeriv(j), true);
    }
    curve->Eval(end, QelCrvEvalCommand::EvalUpToSecondDerivative, local);
    Sample(local.GetPoint(), local.GetFirstDeriv(), local.GetSecondDeriv(), false);
  }
  return 0;
}

// Counts the neighbouring samples whose curvature vectors point more than a right angle apart,
// which shows as a negative dot product. (0, 1, 0) followed by (0, -2, 0) gives -2 and counts; a
// zero vector gives 0 and does not. The epsilon keeps rounding noise around 0 from counting.
void QelCurveQualityAnalysisCx2::CountInversions() {
  double epsilon = _Tolerance->GetZeroRatio();
  if (GetVyrLevel(_Configuration.GetSoftwareConfiguration(), "") >=
      QelVyrVersionLevel_Sweep_XScaleStep20) {
    // Curvature is the inverse of a length, so a product of two curvatures varies with the inverse
    // square of the scale, and the epsilon has to follow. Configurations below this level keep the
    // unscaled value.
    epsilon /= _Tolerance->GetSquaredScale();
  }
  for (std::size_t k = 1; k < _Curvatures.size(); ++k) {
    if (utilities::CompensatedDot(_Curvatures[k - 1], _Curvatures[k]) < -epsilon) {
      ++_NbInversions;
    }
  }
}

// Keeps the status in _Status and returns it: 1 for a missing chain, configuration, length
// operator or sampled curve, 3 for a curve missing while measuring, 4 for an empty chain and 5 for
// an empty evaluation. The loop over MeasureCurve must finish before SampleCurvatures, which
// divides by the total length.
int QelCurveQualityAnalysisCx2::Run() {
  const QelRunLevel runLevel(_Configuration.GetSoftwareConfiguration());
  _Status = 0;
  if (!_Chain || !_Configuration.GetSoftwareConfiguration()) return _Status = 1;
  _NbCurves = _Chain->GetNumberOfCurves();
  if (_NbCurves == 0) return _Status = 4;
  _CurveLengths.assign(_NbCurves, 0.0);

  double sum = 0, sumOfSquares = 0;
  for (int i = 0; i < _NbCurves; ++i) {
    if (const int code = MeasureCurve(i, sum, sumOfSquares)) return _Status = code;
  }
  _ArcLengthRatio = _MaxArcLength / _MinArcLength;
  _MeanArcLength = sum / _NbArcs;
  // The mean of the squares less the square of the mean: arcs of 1 and 3 have mean 2 and variance
  // 10 / 2 - 4 = 1.
  _ArcLengthVariance = sumOfSquares / _NbArcs - _MeanArcLength * _MeanArcLength;

  _Status = SampleCurvatures();
  // Runs after a failed sampling too, on the samples gathered until then; the status still tells
  // of the failure.
  CountInversions();
  return _Status;
}

}  // namespace

// The chain is borrowed, so it must outlive the analysis.
QelCurveQualityAnalysis* QelCreateCurveQualityAnalysis(QelSoftwareConfiguration* configuration,
                                                       QelGeoFactory* factory,
                                                       const QelFrFCompositeCurve* chain) {
  if (!configuration || !chain) return nullptr;
  return new QelCurveQualityAnalysisCx2(configuration, factory, chain, false);
}

QelCurveQualityAnalysis* QelCreateCurveQualityAnalysis(QelSoftwareConfiguration* configuration,
                                                       QelGeoFactory* factory, QelCurve* curve,
                                                       const QelCrvLimits& limits) {
  if (!configuration || !curve) return nullptr;
  // Checked before the chain is created, so a refusal here leaves no chain behind.
  QelRequireFiniteLimits(limits, "limits", QelInputErrorClass::kOperator);
  QelFrFCompositeCurve* chain = QelInternalCreateCompositeCurve(curve, limits);
  chain->SetSoftwareConfiguration(configuration);
  return new QelCurveQualityAnalysisCx2(configuration, factory, chain, true);
}

QelCurveQualityAnalysis* QelCreateCurveQualityAnalysis(QelSoftwareConfiguration* configuration,
                                                       QelGeoFactory* factory,
                                                       const QelListPtrQelCurve* curves,
                                                       const QelListPtrQelCrvLimits* limits,
                                                       const QelRawCollint* orientations) {
  if (!configuration || !curves || !limits) return nullptr;
  const int n = curves->Size();
  // Lists that do not describe a chain leave the analysis without one: its Run answers 1.
  const bool hasNullLimits = std::find(limits->begin(), limits->end(), nullptr) != limits->end();
  if (n == 0 || limits->Size() != n || (orientations && orientations->Size() != n) ||
      hasNullLimits) {
    return new QelCurveQualityAnalysisCx2(configuration, factory, nullptr, false);
  }
  std::vector<QelCurve*> each(n);
  std::vector<QelCrvLimits> eachLimits(n);
  // Without orientations each curve is taken in its own direction, as +1.
  std::vector<int> eachOrientation(n, 1), sides(n, 1);
  for (int i = 0; i < n; ++i) {
    // The lists count from 1 and the arrays from 0.
    each[i] = (*curves)[i + 1];
    eachLimits[i] = *(*limits)[i + 1];
    QelRequireFiniteLimits(eachLimits[i], "limits", QelInputErrorClass::kOperator);
    if (orientations) eachOrientation[i] = (*orientations)[i + 1];
  }
  QelFrFCompositeCurve* chain = QelInternalCreateCompositeCurve(
      n, each.data(), eachLimits.data(), eachOrientation.data(), sides.data());
  chain->SetSoftwareConfiguration(configuration);
  return new QelCurveQualityAnalysisCx2(configuration, factory, chain, true);
}

}  // namespace galvorn
