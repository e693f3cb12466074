#include "galvorn/sweep/check/border_transition_checker.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "galvorn/core/numerics/curvature.h"
#include "galvorn/core/object.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/mapping.h"
#include "galvorn/curve/composite/poles_along_chain.h"
#include "galvorn/curve/composite/relative_orientation.h"
#include "galvorn/curve/query/distance_point_chain.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/numerics/solver/bracketed.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/coupling/coupling_factories.h"
#include "galvorn/sweep/interfaces/coupling.h"

namespace galvorn {

namespace {

enum MeasureIndex : int { kDistanceAt, kNormalAt, kCrossAt, kCurvatureAt, kRatioAt };

/// The most regular samples taken to see every arc, and without a count of the caller's, the most
/// taken for the borders' length.
constexpr int kMostRegularSamples = 4000;

/// The most places a border's curves give where they show every arc, once the regular samples
/// are capped; beyond it they are taken at an even stride.
constexpr std::size_t kMostArcPlaces = 1 << 16;

/// The unoriented angle in degrees, folded into 0..90: a vector that merely points the other way
/// deviates little.
double FoldedAngle(const QelMathVector& a, const QelMathVector& b) {
  const double degrees = a.GetAngleTo(b) * 180.0 / M_PI;
  return degrees > 90 ? 180 - degrees : degrees;
}

/// The parameter of sample i of `count` regular samples from u0 to u1, u1 itself last.
double SampleParam(double u0, double u1, int count, int i) {
  if (count <= 1) return u0;
  const double ratio = static_cast<double>(i) / (count - 1);
  return i == count - 1 ? u1 : (1 - ratio) * u0 + ratio * u1;
}

}  // namespace

/// What one `Run` holds: the sampled range, the mapping or nearest-point operator it uses, and the
/// sums of the measures.
struct QelBorderTransitionChecker::RunData {
  double u0 = 0.0, u1 = 1.0;
  int count = 0;
  QelFrFCompositeCurveMapping* mapping = nullptr;
  std::unique_ptr<QelFrFDistanceMinPtCcv> nearest;
  /// By curve of the second border, without a coupling: one operator each, moved from sample to
  /// sample, so that a curve whose kind keeps no search tree builds its own once, not at every
  /// sample. A search depends only on its point, so each answers as a new operator would.
  std::vector<std::unique_ptr<QelDistanceMinPtCrv>> nearestOnCurves;
  std::array<double, kMeasures> sums = {};
  bool surfaces = false;          ///< some measure beyond the distance is asked
  double curvatureThreshold = 0;  ///< below it the sum of curvatures gives no ratio
  /// How the supports' normal curvature tells a point without tangent plane or speed.
  NormalCurvatureTests curvatureTests = NormalCurvatureTests::kAbsolute;
  int measured = 0;  ///< samples whose distance could be measured
  std::unique_ptr<QelError> lastError;
  /// Where the search of the maxima measures, in place of a sample's parameter: the parameter of
  /// the mapping, or with given samples the curve parameter on curve `probeCurve`.
  std::optional<double> probe;
  int probeCurve = 0;
  std::array<double, kMeasures> values = {};  ///< what the last sample or probe measured
  std::array<bool, kMeasures> taken = {};     ///< whether it measured it
  /// Each measure's samples: their index and value.
  std::array<std::vector<std::pair<int, double>>, kMeasures> sampled;

  /// Puts the sums and the count of measured samples back at the end of a scope whose probes
  /// measured in place of samples, so that only the maxima take what the probes find.
  struct SamplesKept {
    explicit SamplesKept(RunData& held) : run(held), sums(held.sums), measured(held.measured) {}
    SamplesKept(const SamplesKept&) = delete;
    SamplesKept& operator=(const SamplesKept&) = delete;
    ~SamplesKept() {
      run.probe.reset();
      run.sums = sums;
      run.measured = measured;
    }
    RunData& run;
    const std::array<double, kMeasures> sums;
    const int measured;
  };

  RunData() = default;
  RunData(const RunData&) = delete;
  RunData& operator=(const RunData&) = delete;
  ~RunData() { PrivRemove(mapping); }
};

// ---- Construction ----

QelBorderTransitionChecker::QelBorderTransitionChecker(QelGeoFactory* factory,
                                                       QelSoftwareConfiguration* configuration,
                                                       QelCurve* curve1, QelCurve* curve2,
                                                       QelCrvLimits* limits1, QelCrvLimits* limits2)
    : _Configuration(configuration), _ChainsGiven(0) {
  if (!curve1 || !curve2) QelVyrRaiseNull();
  QelFrFCompositeCurve* chain1 =
      CreateCompositeCurve(curve1, limits1 ? *limits1 : curve1->GetLimits());
  QelFrFCompositeCurve* chain2 =
      CreateCompositeCurve(curve2, limits2 ? *limits2 : curve2->GetLimits());
  _Chains[0] = chain1;
  _Chains[1] = chain2;  // owned from here, so that an error below leaks nothing
  if (configuration) {
    chain1->SetSoftwareConfiguration(configuration);
    chain2->SetSoftwareConfiguration(configuration);
  }
  SetData(factory, chain1, chain2);
}

QelBorderTransitionChecker::QelBorderTransitionChecker(QelGeoFactory* factory,
                                                       QelSoftwareConfiguration* configuration,
                                                       QelFrFCompositeCurve* chain1,
                                                       QelFrFCompositeCurve* chain2)
    : _Configuration(configuration) {
  SetData(factory, chain1, chain2);
}

QelBorderTransitionChecker::~QelBorderTransitionChecker() {
  RemoveCoupling();
  if (!_ChainsGiven) {
    for (QelFrFCompositeCurve*& chain : _Chains) {
      if (chain) Remove(chain);
    }
  }
}

void QelBorderTransitionChecker::SetData(QelGeoFactory* factory, QelFrFCompositeCurve* chain1,
                                         QelFrFCompositeCurve* chain2) {
  if (!chain1 || !chain2) QelVyrRaiseNull();
  _Chains[0] = chain1;
  _Chains[1] = chain2;
  _Factory = factory;
  _Corresponding.resize(chain1->GetNumberOfCurves());
  for (std::size_t i = 0; i < _Corresponding.size(); ++i) _Corresponding[i] = static_cast<int>(i);
  if (!chain1->GetCurve(0) || !chain2->GetCurve(0) || !factory) QelVyrRaiseNull();
  chain1->GetLimits(_Starts[0], _Ends[0]);
  chain2->GetLimits(_Starts[1], _Ends[1]);

  QelSoftwareConfiguration* configuration = _Configuration.GetSoftwareConfiguration();
  QelSoftwareConfiguration* forOrientation =
      GetVyrLevel(configuration, "") >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV12
          ? configuration
          : nullptr;
  _RelativeOrientation =
      chain1->GetOrientation(0) * chain2->GetOrientation(0) *
      RelativeCurveOrientation(chain1->GetCurve(0), chain1->GetCurveLimits(0), chain2->GetCurve(0),
                               chain2->GetCurveLimits(0), forOrientation);

  _Computed = 0;
  _Flags = {1, 1, 1, 1, 1};
  _SampleCount = 20;
  _SamplingMode = 0;
  _SampleCountSet = 0;
  _CouplingMode = 1;
  _Coupling = nullptr;
  _Maxima = {};
  _AngleTolerance = 0.1;
  _DistanceTolerance = factory->GetResolution(0);
}

void QelBorderTransitionChecker::RemoveCoupling() {
  if (_Coupling) Remove(_Coupling);
}

// ---- Options ----

void QelBorderTransitionChecker::SetDistanceTolerance(double tolerance) {
  QelRequireFinite(tolerance, "tolerance", QelInputErrorClass::kOperator);
  _DistanceTolerance = tolerance;
  _Computed = 0;
}

void QelBorderTransitionChecker::SetAngleTolerance(double tolerance) {
  QelRequireFinite(tolerance, "tolerance", QelInputErrorClass::kOperator);
  _AngleTolerance = tolerance;
  _Computed = 0;
}

void QelBorderTransitionChecker::SetCouplingMode(int mode) {
  _Computed = 0;
  if (static_cast<unsigned>(mode) <= 2) _CouplingMode = mode;
}

void QelBorderTransitionChecker::SetSamplingMode(int mode) {
  _Computed = 0;
  if (static_cast<unsigned>(mode) <= 1) _SamplingMode = mode;
}

void QelBorderTransitionChecker::SetNumberOfSamplePoints(int count) {
  _Computed = 0;
  _SampleCount = count;
  _SampleCountSet = 1;
}

void QelBorderTransitionChecker::SetOfSamplePoints(const QelRawColldouble& params,
                                                   const QelRawCollint& indices) {
  _SamplingMode = 1;
  _SampleParams = params;
  _SampleCurves = indices;
}

void QelBorderTransitionChecker::SetTabOfIndexCCVCorrespond(const int* table) {
  if (!table || _Chains[0]->GetNumberOfCurves() != _Chains[1]->GetNumberOfCurves()) return;
  _CouplingMode = 2;
  std::copy_n(table, _Corresponding.size(), _Corresponding.begin());
}

void QelBorderTransitionChecker::SetTransitionCheckingOrder(int mask) {
  _Computed = 0;
  for (int i = 0; i < kMeasures; ++i) _Flags[i] = (mask >> i) & 1;
}

// ---- The coupling of mode 0 ----

void QelBorderTransitionChecker::ComputeCoupling() {
  RemoveCoupling();
  QelFrFCCvLimits limits[2] = {QelFrFCCvLimits(_Starts[0], _Ends[0]),
                               QelFrFCCvLimits(_Starts[1], _Ends[1])};
  QelFrFObject owner(_Factory, nullptr);
  _Coupling = CreateImposedPointsCoupling(owner, 2, _Chains, limits, nullptr);
  if (!_Coupling) QelVyrRaiseNull();
  // Read backwards, the second border pairs point to point with the first.
  if (_RelativeOrientation == -1) _Coupling->SetGuideOrientation(1, -1);
}

// ---- The run ----

void QelBorderTransitionChecker::Run() {
  const QelRunLevel runLevel(_Configuration.GetSoftwareConfiguration());
  if (!_Chains[0] || !_Chains[1]) QelVyrRaiseNull();
  _Computed = 0;
  _Averages = {};
  _Maxima = {};
  _Started = {};
  RunData run;
  const QelTolerance& tolerance = *_Factory->GetTolerance();
  const double scale = tolerance.GetScale();
  const short level = GetVyrLevel(_Configuration.GetSoftwareConfiguration(), "");
  // Fewer regular samples than one per unit of scaled length, or than the borders' arcs need.
  bool capped = false;
  if (!_SampleCountSet) {
    // Beyond the samples that see every arc, one per unit of scaled length only slows the check:
    // its averages are those of regular samples either way, and its maxima are closed in on
    // between the samples and, from the level that sees every arc, at the places where the
    // borders' curves show their arcs, which regular samples that far apart can step over.
    int perLength = SamplesPerScaledLength(tolerance);
    if (level >= QelVyrVersionLevel_BorderTransition_SamplesCapped &&
        perLength > kMostRegularSamples) {
      perLength = kMostRegularSamples;
      capped = true;
    }
    _SampleCount = std::max(_SampleCount, perLength);
  }
  run.count = _SampleCount;
  // Regular samples must see every arc of both borders, or a peak between them goes unseen. A
  // count below 1 still asks for no measure.
  if (_SamplingMode == 0 && run.count >= 1) {
    const int arcSamples = SamplesToSeeEveryArc();
    if (arcSamples > kMostRegularSamples && !_SampleCountSet) capped = true;
    run.count = std::max(run.count, std::min(arcSamples, kMostRegularSamples));
  }
  // Given samples: no more than the collections hold.
  if (_SamplingMode == 1) {
    run.count = std::min({run.count, _SampleParams.Size(), _SampleCurves.Size()});
  }
  if (run.count < 1) return;  // nothing measured: the results stay not computed
  if (_SamplingMode == 0) {
    if (_CouplingMode == 0) {
      ComputeCoupling();
      const double* range = _Coupling->GetParamRange();
      run.u0 = range[0];
      run.u1 = range[1];
    } else {
      run.mapping = CreatePreciseCompositeCurveMapping(_Chains[0]);
      if (!run.mapping) QelVyrRaiseNull();
      int count = 0;
      const std::unique_ptr<double[]> params(run.mapping->GetBreakParams(count));
      if (count >= 1) {
        run.u0 = params[0];
        run.u1 = params[count - 1];
      }
    }
  }
  if (_CouplingMode == 1) {
    run.nearest = std::make_unique<QelFrFDistanceMinPtCcv>(_Factory, _Chains[1], QelMathPoint());
    run.nearest->Run();
  }
  run.surfaces = _Flags[kNormalAt] || _Flags[kCrossAt] || _Flags[kCurvatureAt] || _Flags[kRatioAt];
  run.curvatureThreshold = tolerance.GetNoiseRatio() / scale;
  run.curvatureTests = MatchCurvatureTestsAt(level);

  for (int i = 0; i < run.count; ++i) {
    run.taken = {};
    Measure(run, i);
    for (int k = 0; k < kMeasures; ++k) {
      if (run.taken[k]) run.sampled[k].emplace_back(i, run.values[k]);
    }
  }
  if (run.measured == 0 && run.lastError) run.lastError->Throw();
  if (run.count > 2) SearchMaxima(run);
  const bool closesInOnPoles = level >= QelVyrVersionLevel_BorderTransition_ClosesInOnPoles;
  if (closesInOnPoles && _SamplingMode == 0 && run.mapping && run.measured > 0) {
    SearchBesidePoles(run);
  }
  const bool closesInOnEnds = level >= QelVyrVersionLevel_BorderTransition_ClosesInOnChainEnds;
  if (closesInOnEnds && _CouplingMode != 0 && _SamplingMode == 0 && run.mapping &&
      run.measured > 0) {
    SearchBesideChainEnds(run);
  }
  const bool seesEveryArc = level >= QelVyrVersionLevel_BorderTransition_SeesEveryArc;
  if (capped && seesEveryArc && _SamplingMode == 0 && run.measured > 0) SearchAtArcPlaces(run);

  for (int k = 0; k < kMeasures; ++k) {
    if (_Flags[k]) _Averages[k] = run.sums[k] / run.count;
  }
  _Computed = 1;
}

// One sample per unit of scaled length. A border longer than the model size lies outside what the
// tolerance can measure, and its count would pass any bound (a border of 40 at scale 1e-9 asks for
// 4e10 samples), so it is refused; within the model size the count stays below 1e6.
int QelBorderTransitionChecker::SamplesPerScaledLength(const QelTolerance& tolerance) const {
  const double longest = std::max(std::fabs(_Chains[0]->GetLength(_Starts[0], _Ends[0])),
                                  std::fabs(_Chains[1]->GetLength(_Starts[1], _Ends[1])));
  if (!(longest <= tolerance.GetModelSize())) {
    QelRaiseInvalidValue(
        QelInputErrorClass::kOperator, "border length beyond the model size",
        QelDescribeValue("%g is above the model size %g", longest, tolerance.GetModelSize()));
  }
  return static_cast<int>(std::floor(longest / tolerance.GetScale()));
}

int QelBorderTransitionChecker::SamplesToSeeEveryArc() const {
  int count = 0;
  for (int s = 0; s < 2; ++s) {
    const QelFrFCompositeCurve& chain = *_Chains[s];
    for (int k = 0; k < chain.GetNumberOfCurves(); ++k) {
      const QelCurve* curve = chain.GetCurve(k);
      if (curve != nullptr) count += int(curve->GetSampleParams(chain.GetCurveLimits(k)).size());
      if (count > kMostRegularSamples) return kMostRegularSamples + 1;
    }
  }
  return count;
}

void QelBorderTransitionChecker::Measure(RunData& run, int i) {
  QelFrFCCvParam p1, p2;
  QelMathPoint point1;
  double t = run.probe ? *run.probe : SampleParam(run.u0, run.u1, run.count, i);
  if (_SamplingMode == 1) {
    const int k = run.probe ? run.probeCurve : _SampleCurves[i + 1];
    const double u = run.probe ? *run.probe : _SampleParams[i + 1];
    // A given sample on a curve that a border lacks cannot be placed.
    if (!_Chains[0]->GetCurve(k) || (_CouplingMode == 0 && !_Chains[1]->GetCurve(k)))
      QelVyrRaiseNull();
    p1 = QelFrFCCvParam(k, QelCrvParam(u, _Chains[0]->GetCurve(k)->GetParamReference()));
    if (_CouplingMode == 0) {
      p2 = QelFrFCCvParam(k, QelCrvParam(u, _Chains[1]->GetCurve(k)->GetParamReference()));
    }
    point1 = _Chains[0]->EvalPoint(p1);
  } else if (_CouplingMode == 0) {
    QelFrFCCvParam positions[2];
    _Coupling->GetCcvParamsOnAllGuides(t, positions);
    p1 = positions[0];
    p2 = positions[1];
    point1 = _Chains[0]->EvalPoint(p1);
  } else {
    int curve = 0;
    const QelCrvParam param = run.mapping->GetCrvParam(t, curve);
    p1 = QelFrFCCvParam(curve, param);
    point1 = run.mapping->EvalPoint(t);
  }

  double distance = 0;
  bool measured = true;
  if (_CouplingMode == 0) {
    distance = (point1 - _Chains[1]->EvalPoint(p2)).Norm();
  } else if (_CouplingMode == 1) {
    run.nearest->SetPoint(point1);
    run.nearest->Run();
    distance = run.nearest->GetDistance();
    p2 = run.nearest->GetCCvParam();
  } else {
    const int j = _Corresponding[p1.GetCurveIndex()];
    const QelCurve* curve = _Chains[1]->GetCurve(j);
    try {
      // A curve that the table does not name gets a new operator, which refuses it.
      std::unique_ptr<QelDistanceMinPtCrv> unnamed;
      std::unique_ptr<QelDistanceMinPtCrv>* slot = &unnamed;
      if (j >= 0 && curve) {
        if (run.nearestOnCurves.size() <= static_cast<std::size_t>(j))
          run.nearestOnCurves.resize(j + 1);
        slot = &run.nearestOnCurves[j];
      }
      std::unique_ptr<QelDistanceMinPtCrv>& nearest = *slot;
      if (!nearest) {
        nearest.reset(QelCreateDistanceMin(_Factory, _Configuration.GetSoftwareConfiguration(),
                                           point1, curve, QelSkillAdvanced));
      }
      nearest->SetPoint(point1);
      nearest->SetLimits(_Chains[1]->GetCurveLimits(j));
      nearest->Run();
      distance = nearest->GetDistance();
      p2 = QelFrFCCvParam(j, nearest->GetCrvParam());
    } catch (const QelError& error) {
      // The 0 stays in the sum; without a second position the surfaces are not measured.
      run.lastError = error.Clone();
      measured = false;
    }
  }
  run.sums[kDistanceAt] += distance;
  if (!measured) return;
  ++run.measured;
  Keep(run, kDistanceAt, distance, p1, p2);
  if (run.surfaces) MeasureSurfaces(run, p1, p2);
}

void QelBorderTransitionChecker::MeasureSurfaces(RunData& run, const QelFrFCCvParam& p1,
                                                 const QelFrFCCvParam& p2) {
  const QelFrFCCvParam* positions[2] = {&p1, &p2};
  QelSurface* supports[2] = {nullptr, nullptr};
  QelSurParam params[2];
  QelMathVector normals[2], tangents[2];
  for (int s = 0; s < 2; ++s) {
    _Chains[s]->EvalSupport(*positions[s], supports[s], params[s], normals[s]);
    if (!supports[s]) return;
  }
  if (_Flags[kNormalAt]) {
    const double angle = FoldedAngle(normals[0], normals[1]);
    run.sums[kNormalAt] += angle;
    Keep(run, kNormalAt, angle, p1, p2);
  }
  for (int s = 0; s < 2; ++s) tangents[s] = _Chains[s]->EvalFirstDerivative(*positions[s]);
  if (_Flags[kCrossAt]) {
    QelMathVector across[2];
    for (int s = 0; s < 2; ++s) {
      QelMathVector su, sv;
      supports[s]->EvalFirstDeriv(params[s], su, sv);
      // The more transverse of the two derivatives; a tie keeps Sv.
      across[s] = FoldedAngle(su, tangents[s]) > FoldedAngle(sv, tangents[s]) ? su : sv;
    }
    const double angle = FoldedAngle(across[0], across[1]);
    run.sums[kCrossAt] += angle;
    Keep(run, kCrossAt, angle, p1, p2);
  }
  if (_Flags[kCurvatureAt] || _Flags[kRatioAt]) {
    double curvatures[2];
    for (int s = 0; s < 2; ++s) {
      QelMathDirection direction(tangents[s].Cross(normals[s]));
      curvatures[s] =
          std::fabs(EvalNormalCurvature(supports[s], params[s], &direction, run.curvatureTests));
    }
    const double difference = std::fabs(curvatures[0] - curvatures[1]);
    run.sums[kCurvatureAt] += difference;
    Keep(run, kCurvatureAt, difference, p1, p2);
    const double sum = curvatures[0] + curvatures[1];
    if (sum > run.curvatureThreshold) {
      const double ratio = difference / sum;
      run.sums[kRatioAt] += ratio;
      Keep(run, kRatioAt, ratio, p1, p2);
    }
  }
}

void QelBorderTransitionChecker::Keep(RunData& run, int index, double value,
                                      const QelFrFCCvParam& p1, const QelFrFCCvParam& p2) {
  run.values[index] = value;
  run.taken[index] = true;
  if (_Started[index] && !(value > _Maxima[index])) return;
  _Started[index] = true;
  _Maxima[index] = value;
  _MaxPositions1[index] = p1;
  _MaxPositions2[index] = p2;
}

/// Searches each measure's maximum between the samples on either side of each of its highest
/// local peaks, regular or given samples alike, so that a peak between two samples is reported to
/// rounding where the samples alone would say less. A probe keeps what it finds above a maximum,
/// with its positions; the sums and averages are those of the samples.
void QelBorderTransitionChecker::SearchMaxima(RunData& run) {
  const RunData::SamplesKept kept(run);
  for (int k = 0; k < kMeasures; ++k) {
    const auto bracket = [&](int sample) -> std::pair<double, double> {
      if (_SamplingMode == 0) {
        return {SampleParam(run.u0, run.u1, run.count, std::max(sample - 1, 0)),
                SampleParam(run.u0, run.u1, run.count, std::min(sample + 1, run.count - 1))};
      }
      // Given samples: between the neighbours on the same curve, 1-based collections.
      const int i = sample + 1;
      run.probeCurve = _SampleCurves[i];
      const auto neighbour = [&](int j) {
        const bool same = j >= 1 && j <= run.count && _SampleCurves[j] == run.probeCurve;
        return same ? _SampleParams[j] : _SampleParams[i];
      };
      return {neighbour(i - 1), neighbour(i + 1)};
    };
    ClimbPeaks(run, k, run.sampled[k], bracket);
  }
}

/// Climbs the highest local peaks of measure k among `all`, (place, value) in the order of their
/// places, each between the two parameters that `bracket` gives for its place.
void QelBorderTransitionChecker::ClimbPeaks(RunData& run, int k,
                                            const std::vector<std::pair<int, double>>& all,
                                            QelCallable<std::pair<double, double>(int)> bracket) {
  constexpr int kPeaks = 3;
  // The peaks are the places at or above their neighbours, the highest first: on dense samples
  // the highest few would otherwise be the neighbours of one peak.
  std::vector<std::pair<int, double>> sampled;
  for (std::size_t j = 0; j < all.size(); ++j) {
    const bool abovePrevious = j == 0 || all[j].second >= all[j - 1].second;
    const bool aboveNext = j + 1 == all.size() || all[j].second >= all[j + 1].second;
    if (abovePrevious && aboveNext) sampled.push_back(all[j]);
  }
  const auto peaks = sampled.begin() + std::min<std::ptrdiff_t>(kPeaks, sampled.size());
  std::partial_sort(sampled.begin(), peaks, sampled.end(), [](const auto& a, const auto& b) {
    return a.second > b.second || (a.second == b.second && a.first < b.first);
  });
  // The measure's value at t, negated for the minimiser; a probe that measures nothing there
  // stands below every maximum.
  const auto negated = [&](double t) {
    Probe(run, t);
    return run.taken[k] ? -run.values[k] : 0.0;
  };
  for (auto peak = sampled.begin(); peak != peaks; ++peak) {
    const auto [a, b] = bracket(peak->first);
    if (a == b) continue;
    FindBracketedMinimum(negated, std::min(a, b), std::max(a, b));
  }
}

/// Measures at t in place of a sample; what it could not measure is not taken.
void QelBorderTransitionChecker::Probe(RunData& run, double t) {
  run.probe = t;
  run.taken = {};
  try {
    Measure(run, 0);
  } catch (const QelError&) {
    run.taken = {};
  }
}

/// The parameters of the regular sampling where either border passes over a pole of its support,
/// in increasing order: a pole of the second border's support at the parameter of its nearest
/// point on the first border.
std::vector<double> QelBorderTransitionChecker::PoleParameters(const RunData& run) const {
  std::vector<double> params;
  for (const QelFrFCCvParam& pole : QelFrFPolesAlongChain(*_Chains[0])) {
    params.push_back(run.mapping->GetGlobalParam(pole));
  }
  const std::vector<QelFrFCCvParam> across = QelFrFPolesAlongChain(*_Chains[1]);
  if (!across.empty()) {
    QelFrFDistanceMinPtCcv nearest(_Factory, _Chains[0], QelMathPoint());
    for (const QelFrFCCvParam& pole : across) {
      nearest.SetPoint(_Chains[1]->EvalPoint(pole));
      nearest.Run();
      params.push_back(run.mapping->GetGlobalParam(nearest.GetCCvParam()));
    }
  }
  std::sort(params.begin(), params.end());
  params.erase(std::unique(params.begin(), params.end()), params.end());
  return params;
}

/// Beside a pole a measure can peak far closer to it than the regular samples lie, where the
/// match's rows cannot follow the support's turn: each pole is closed in on from both sides, from
/// a quarter of the range by halving down to 1e-10 of it, and each measure's highest peaks among
/// those places are climbed between their neighbours. As with the other probes, the maxima take
/// what is found, the sums and averages stay those of the samples.
void QelBorderTransitionChecker::SearchBesidePoles(RunData& run) {
  const RunData::SamplesKept kept(run);
  for (const double pole : PoleParameters(run)) CloseInOn(run, pole);
}

/// Closes in on `center` from both sides, from a quarter of the range by halving down to 1e-10 of
/// it, and climbs each measure's highest peaks among those places between their neighbours.
void QelBorderTransitionChecker::CloseInOn(RunData& run, double center) {
  constexpr double kClosest = 1e-10;
  const double low = std::min(run.u0, run.u1), high = std::max(run.u0, run.u1);
  std::vector<double> places = {center};
  for (double step = 0.25 * (high - low); step >= kClosest * (high - low); step *= 0.5) {
    if (center - step >= low) places.push_back(center - step);
    if (center + step <= high) places.push_back(center + step);
  }
  std::sort(places.begin(), places.end());
  ClimbAmongPlaces(run, places);
}

/// Where the first border runs past an end of a curve of the second, its nearest point stays on
/// that end, and a border that turns back there (a loop beyond the end of a match's target) lies
/// farthest from the second within a stretch far shorter than the samples' spacing, while the
/// samples on both sides rise away from it. Each end of each curve of the second border is closed
/// in on at its nearest point on the first, as a pole is; the sums and averages stay the samples'.
void QelBorderTransitionChecker::SearchBesideChainEnds(RunData& run) {
  const RunData::SamplesKept kept(run);
  std::vector<double> params;
  QelFrFDistanceMinPtCcv nearest(_Factory, _Chains[0], QelMathPoint());
  for (int i = 0; i < _Chains[1]->GetNumberOfCurves(); ++i) {
    const QelCurve* curve = _Chains[1]->GetCurve(i);
    if (!curve) continue;
    const QelCrvLimits limits = _Chains[1]->GetCurveLimits(i);
    for (const double end : {0.0, 1.0}) {
      // An end that cannot be projected is left to the samples, as a probe that fails is.
      double param = 0;
      try {
        nearest.SetPoint(curve->EvalPoint(QelCrvParam(end, limits)));
        nearest.Run();
        param = run.mapping->GetGlobalParam(nearest.GetCCvParam());
      } catch (const QelError&) {
        continue;
      }
      if (std::isfinite(param)) params.push_back(param);
    }
  }
  std::sort(params.begin(), params.end());
  params.erase(std::unique(params.begin(), params.end()), params.end());
  for (const double param : params) CloseInOn(run, param);
}

/// Measures at each of the rising places, and climbs each measure's highest peaks among them
/// between their neighbours.
void QelBorderTransitionChecker::ClimbAmongPlaces(RunData& run, const std::vector<double>& places) {
  std::array<std::vector<std::pair<int, double>>, kMeasures> sampled;
  for (int j = 0; j < int(places.size()); ++j) {
    Probe(run, places[j]);
    for (int k = 0; k < kMeasures; ++k) {
      if (run.taken[k]) sampled[k].emplace_back(j, run.values[k]);
    }
  }
  const int last = int(places.size()) - 1;
  const auto bracket = [&](int j) -> std::pair<double, double> {
    return {places[std::max(j - 1, 0)], places[std::min(j + 1, last)]};
  };
  for (int k = 0; k < kMeasures; ++k) ClimbPeaks(run, k, sampled[k], bracket);
}

/// The parameters of the regular sampling where the borders' curves show every arc and quarter
/// turn (`QelCurve::GetSampleParams`), in increasing order: those of the first border at once,
/// those of the second through the coupling or, without one, at their nearest point on the first
/// border.
std::vector<double> QelBorderTransitionChecker::ArcPlaces(const RunData& run) const {
  std::vector<double> params;
  std::unique_ptr<QelFrFDistanceMinPtCcv> nearest;
  for (int s = 0; s < 2; ++s) {
    const QelFrFCompositeCurve& chain = *_Chains[s];
    std::vector<QelFrFCCvParam> positions;
    for (int k = 0; k < chain.GetNumberOfCurves(); ++k) {
      const QelCurve* curve = chain.GetCurve(k);
      if (curve == nullptr) continue;
      for (const QelCrvParam& param : curve->GetSampleParams(chain.GetCurveLimits(k)))
        positions.emplace_back(k, param);
    }
    const std::size_t stride = (positions.size() + kMostArcPlaces - 1) / kMostArcPlaces;
    for (std::size_t j = 0; j < positions.size(); j += stride) {
      const QelFrFCCvParam& position = positions[j];
      double w = 0;
      if (_CouplingMode == 0) {
        if (!_Coupling->GetCouplingParam(s, position.GetCurveIndex(), position.GetCrvParam(), w))
          continue;
      } else if (s == 0) {
        w = run.mapping->GetGlobalParam(position);
      } else {
        if (!nearest)
          nearest = std::make_unique<QelFrFDistanceMinPtCcv>(_Factory, _Chains[0], QelMathPoint());
        nearest->SetPoint(chain.EvalPoint(position));
        nearest->Run();
        w = run.mapping->GetGlobalParam(nearest->GetCCvParam());
      }
      if (std::isfinite(w)) params.push_back(w);
    }
  }
  const double low = std::min(run.u0, run.u1), high = std::max(run.u0, run.u1);
  std::erase_if(params, [&](double w) { return w < low || w > high; });
  std::sort(params.begin(), params.end());
  params.erase(std::unique(params.begin(), params.end()), params.end());
  return params;
}

/// Regular samples capped far below one per unit of scaled length can step over a feature many
/// times narrower than their spacing, a bump or a fold of a few arcs: every place where the
/// borders' curves show an arc is measured, and the highest peaks among them are climbed. As with
/// the other probes, the maxima take what is found, the sums and averages stay those of the
/// samples.
void QelBorderTransitionChecker::SearchAtArcPlaces(RunData& run) {
  const RunData::SamplesKept kept(run);
  const std::vector<double> places = ArcPlaces(run);
  if (!places.empty()) ClimbAmongPlaces(run, places);
}

// ---- Results ----

int QelBorderTransitionChecker::IndexOf(int measure) {
  switch (measure) {
    case kDistance:
      return kDistanceAt;
    case kNormal:
      return kNormalAt;
    case kCrossTangency:
      return kCrossAt;
    case kCurvature:
      return kCurvatureAt;
    case kCurvatureRatio:
      return kRatioAt;
    default:
      return -1;
  }
}

int QelBorderTransitionChecker::Answer(int index, bool average, double tolerance,
                                       double& value) const {
  if (!IsAnswered(index)) return -1;
  value = average ? _Averages[index] : _Maxima[index];
  return tolerance >= value ? 0 : 1;  // a NaN is above every tolerance
}

int QelBorderTransitionChecker::GetDeviation(double& value) {
  return Answer(kDistanceAt, false, _DistanceTolerance, value);
}
int QelBorderTransitionChecker::GetNormalDeviation(double& value) {
  return Answer(kNormalAt, false, _AngleTolerance, value);
}
int QelBorderTransitionChecker::GetCrossTangencyDeviation(double& value) {
  return Answer(kCrossAt, false, _AngleTolerance, value);
}
int QelBorderTransitionChecker::GetCurvatureDeviation(double& value) {
  return Answer(kCurvatureAt, false, _DistanceTolerance, value);
}
int QelBorderTransitionChecker::GetCurvatureDeviationRatio(double& value) {
  return Answer(kRatioAt, false, _DistanceTolerance, value);
}
int QelBorderTransitionChecker::GetDeviationAverage(double& value) {
  return Answer(kDistanceAt, true, _DistanceTolerance, value);
}
int QelBorderTransitionChecker::GetNormalDeviationAverage(double& value) {
  return Answer(kNormalAt, true, _AngleTolerance, value);
}
int QelBorderTransitionChecker::GetCrossTangencyDeviationAverage(double& value) {
  return Answer(kCrossAt, true, _AngleTolerance, value);
}
int QelBorderTransitionChecker::GetCurvatureDeviationAverage(double& value) {
  return Answer(kCurvatureAt, true, _DistanceTolerance, value);
}
int QelBorderTransitionChecker::GetCurvatureDeviationRatioAverage(double& value) {
  return Answer(kRatioAt, true, _DistanceTolerance, value);
}

namespace {

void Fill(int mask, const std::array<int, 5>& flags, int computed,
          const std::array<double, 5>& values, QelTransitionDeviationResult& result) {
  double* out[5] = {&result.distance, &result.normalAngle, &result.crossTangencyAngle,
                    &result.curvature, &result.curvatureRatio};
  for (int k = 0; k < 5; ++k) {
    *out[k] = ((mask >> k) & 1) && flags[k] && computed ? values[k] : -1.0;
  }
}

}  // namespace

void QelBorderTransitionChecker::GetMaxDeviation(int mask, QelTransitionDeviationResult& result) {
  Fill(mask, _Flags, _Computed, _Maxima, result);
}

void QelBorderTransitionChecker::GetDeviationAverage(int mask,
                                                     QelTransitionDeviationResult& result) {
  Fill(mask, _Flags, _Computed, _Averages, result);
}

void QelBorderTransitionChecker::GetMaxDeviation(int mask, QelTransitionDeviationResult& deviations,
                                                 QelTransitionPositionResult& positions) {
  if (!_Chains[0] || !_Chains[1] || !_Factory) QelVyrRaiseNull();
  GetMaxDeviation(mask, deviations);
  for (int k = 0; k < kMeasures; ++k) {
    positions.points[2 * k] = nullptr;
    positions.points[2 * k + 1] = nullptr;
    if (!((mask >> k) & 1) || !IsAnswered(k)) continue;
    const QelFrFCCvParam* ends[2] = {&_MaxPositions1[k], &_MaxPositions2[k]};
    for (int s = 0; s < 2; ++s) {
      const QelCurve* curve = _Chains[s]->GetCurve(ends[s]->GetCurveIndex());
      positions.points[2 * k + s] = _Factory->CreatePointOnCurve(curve, ends[s]->GetCrvParam());
    }
  }
}

double QelBorderTransitionChecker::GetDeviation(int measure, QelFrFCCvParam& position1,
                                                QelFrFCCvParam& position2) {
  const int index = IndexOf(measure);
  if (index < 0 || !IsAnswered(index)) return -1.0;
  position1 = _MaxPositions1[index];
  position2 = _MaxPositions2[index];
  return _Maxima[index];
}

double QelBorderTransitionChecker::GetDeviation(int measure, int& curve1, QelCrvParam& param1,
                                                int& curve2, QelCrvParam& param2) {
  QelFrFCCvParam position1, position2;
  const double value = GetDeviation(measure, position1, position2);
  if (value == -1.0) return -1.0;
  curve1 = position1.GetCurveIndex();
  param1 = position1.GetCrvParam();
  curve2 = position2.GetCurveIndex();
  param2 = position2.GetCrvParam();
  return value;
}

}  // namespace galvorn
