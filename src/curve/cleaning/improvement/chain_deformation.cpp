/*
 * Measures how far an input chain lies from its deformed version, as the largest of the distances
 * from points of the input to their nearest points on the result. Init spreads samples over the
 * input curves, UpdateDistanceMin prepares one record per curve of the result, and Run sends the
 * points through MeasurePoint, then refines the highest peaks between samples. The records outlive
 * a run, so a later run can reuse the distance objects of curves that stayed the same.
 */
#include "galvorn/curve/cleaning/improvement/chain_deformation.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "galvorn/curve/cleaning/improvement/chain_deletion.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/math/box.h"
#include "galvorn/platform/math/set_of_points.h"

namespace galvorn {

/// What the measure keeps of one deformed curve.
struct QelComputeCCVDeformation::CurveRecord {
  unsigned tag = 0;
  QelCrvLimits limits;
  std::unique_ptr<QelDistanceMinPtCrv> distance;  ///< made on first use
  QelCrvParam lastParam;
  QelMathBox box;  ///< grown by the margin

  // The comparisons are strict, so a point exactly on a face of the box counts as outside.
  bool Holds(const QelMathPoint& point) const {
    const QelMathPoint& low = box.GetLow();
    const QelMathPoint& high = box.GetHigh();
    return point.GetX() > low.GetX() && point.GetX() < high.GetX() && point.GetY() > low.GetY() &&
           point.GetY() < high.GetY() && point.GetZ() > low.GetZ() && point.GetZ() < high.GetZ();
  }
};

namespace {

/// A run of this many curves that bring nothing closer ends the search.
constexpr int kMaxMisses = 5;

QelMathBox GrownBox(const QelCurve* curve, const QelCrvLimits& limits, double margin) {
  QelMathBox box = curve->GetBoundingBox(limits);
  box.Inflate(margin);
  return box;
}

}  // namespace

QelComputeCCVDeformation::QelComputeCCVDeformation(QelSoftwareConfiguration* configuration,
                                                   QelGeoFactory* factory,
                                                   const QelFrFCompositeCurve* input,
                                                   double boxMargin)
    : _Configuration(configuration),
      _Level(GetVyrLevel(configuration, "QelComputeCCVDeformation")),
      _Factory(factory),
      _Input(input),
      _BoxMargin(boxMargin) {}

QelComputeCCVDeformation::~QelComputeCCVDeformation() = default;

// Init reads these counts, so they must be set before it runs. The total is no ceiling: with a
// total of 100, lengths 3 and 1 get 75 and 25 samples, but a minimum of 30 lifts the second to 30,
// 105 in all.
void QelComputeCCVDeformation::SetMinNumberOfPointsForDigit(int total, int perCurve) {
  _SamplesPerCCV = total;
  _MinSamplesPerCurve = perCurve;
}

// Lays the samples out curve after curve in one flat set. _SampleCounts gives the length of each
// stretch, and MeasureSamples relies on this order to find its way back. A null curve stops it
// with -1.
int QelComputeCCVDeformation::Init() {
  const int n = _Input->GetNumberOfCurves();
  _InputLengths.assign(n, 0.0);
  _TotalLength = 0;
  for (int i = 0; i < n; ++i) {
    _InputLengths[i] = QelCurvesImprovementUtilities::LengthOfCurveInCCV(_Input, i);
    _TotalLength += _InputLengths[i];
  }
  _Samples = std::make_unique<QelMathSetOfPoints>();
  _SampleCounts.assign(n, 0);
  _KeptInputParams.clear();
  for (int i = 0; i < n; ++i) {
    const QelCurve* curve = _Input->GetCurve(i);
    if (!curve) {
      QelVyrnull();
      return -1;
    }
    // A chain of degenerate curves has no length to share out.
    const int share =
        _TotalLength > 0
            ? static_cast<int>(std::floor(_InputLengths[i] / _TotalLength * _SamplesPerCCV))
            : 0;
    const int count = std::max({_MinSamplesPerCurve, share, 1});
    _SampleCounts[i] = count;
    const QelCrvLimits limits = _Input->GetCurveLimits(i);
    for (int j = 0; j < count; ++j) {
      // Both ends of the curve are sampled: 5 samples stand at 0, 0.25, 0.5, 0.75 and 1. A single
      // one stands at 0, which also avoids dividing by zero.
      const double ratio = count == 1 ? 0.0 : static_cast<double>(j) / (count - 1);
      const QelCrvParam param(ratio, limits);
      _Samples->AddPoint(curve->EvalPoint(param));
      if (_KeepPoints) _KeptInputParams.emplace_back(i, param);
    }
  }
  return 0;
}

// Rebuilds the records so that record j belongs to curve j of the result, the pairing
// ComputeMaxDistForPoint depends on.
int QelComputeCCVDeformation::UpdateDistanceMin() {
  const int n = _Deformed->GetNumberOfCurves();
  if (n == 0) return 1;
  std::multimap<unsigned, int> formerByTag;
  for (int k = 0; k < static_cast<int>(_Records.size()); ++k) {
    formerByTag.emplace(_Records[k].tag, k);
  }
  std::vector<CurveRecord> records(n);
  for (int j = 0; j < n; ++j) {
    const QelCurve* curve = _Deformed->GetCurve(j);
    CurveRecord& record = records[j];
    record.tag = curve ? curve->GetPersistentTag() : 0;
    record.limits = _Deformed->GetCurveLimits(j);
    const auto [first, last] = formerByTag.equal_range(record.tag);
    bool reused = false;
    for (auto it = first; it != last && !reused; ++it) {
      CurveRecord& former = _Records[it->second];
      // Moving the distance object out leaves the old record without one, so a second occurrence
      // of the same curve in the chain cannot take it too. A record never measured is not reused,
      // and its box is built again.
      if (former.distance && former.limits == record.limits) {
        record.distance = std::move(former.distance);
        record.lastParam = former.lastParam;
        record.box = former.box;
        reused = true;
      }
    }
    if (!reused && curve) record.box = GrownBox(curve, record.limits, _BoxMargin);
  }
  _Records = std::move(records);
  return 0;
}

// Returns the smallest distance from the point to the curves tried, with its foot. The first pass
// tries curves whose box holds the point; the second drops the box test and runs only if the first
// tried none. When no curve can be tried, the result is QeldoubleMax and the foot is left alone.
double QelComputeCCVDeformation::ComputeMaxDistForPoint(const QelMathPoint& point,
                                                        QelMathPoint& foot, bool quick,
                                                        QelFrFCCvParam* projection) {
  const int n = static_cast<int>(_Records.size());
  double least = QeldoubleMax;
  bool considered = false;
  for (int pass = 1; pass <= 2 && !considered; ++pass) {
    int misses = 0;
    bool improved = false;
    for (int j = 0; j < n && misses < kMaxMisses; ++j) {
      CurveRecord& record = _Records[j];
      if (pass == 1 && !record.Holds(point)) continue;
      const QelCurve* curve = _Deformed->GetCurve(j);
      if (!curve) continue;
      considered = true;
      if (!record.distance) {
        record.distance.reset(QelCreateDistanceMin(
            _Factory, _Configuration.GetSoftwareConfiguration(), point, curve, QelSkillAdvanced));
        record.distance->SetLimits(record.limits);
      }
      if (quick) {
        record.distance->SetPoint(point, record.lastParam);
      } else {
        record.distance->SetPoint(point);
      }
      record.distance->Run();
      record.lastParam = record.distance->GetCrvParam();
      const double distance = record.distance->GetDistance();
      if (distance >= least) {
        ++misses;
        continue;
      }
      least = distance;
      // After the first hit the count drops to -n, so the curves left cannot reach the limit
      // without another hit: with 8 curves it climbs from -8 to at most -1. From the second hit on
      // it restarts at 0. Curves skipped by the box test do not count as misses.
      misses = improved ? 0 : -n;
      improved = true;
      if (projection) *projection = QelFrFCCvParam(j, record.lastParam);
      foot = curve->EvalPoint(record.lastParam);
    }
  }
  return least;
}

// Between two samples of an input curve the distance can rise above both: a golden-section
// search for the top across the intervals on each side of a sample, each distance met offered to
// the largest.
void QelComputeCCVDeformation::RefineAroundSample(int curve, int sample, double& largest,
                                                  QelMathPoint& worstInput,
                                                  QelMathPoint& worstFoot) {
  // The square of this ratio is one minus the ratio, so when the bracket shrinks, one inner point
  // falls where the other is needed and each step costs a single new evaluation.
  constexpr double kRatio = 0.6180339887498949;
  constexpr int kIterations = 40;  // the bracket ends below 1e-8 of a sample interval
  const int count = _SampleCounts[curve];
  const QelCurve* input = _Input->GetCurve(curve);
  if (count < 2 || !input) return;
  const QelCrvLimits limits = _Input->GetCurveLimits(curve);
  // Each evaluation updates the caller's largest distance and its two points, so the refinement
  // can raise the result but not lower it.
  const auto f = [&](double ratio) {
    const QelMathPoint point = input->EvalPoint(QelCrvParam(ratio, limits));
    QelMathPoint foot;
    const double distance = ComputeMaxDistForPoint(point, foot, false, nullptr);
    if (distance > largest) {
      largest = distance;
      worstInput = point;
      worstFoot = foot;
    }
    return distance;
  };
  // The bracket is clipped at the curve ends: with 5 samples, sample 2 gives 0.25 to 0.75 and
  // sample 0 gives 0 to 0.25.
  double lo = static_cast<double>(std::max(sample - 1, 0)) / (count - 1);
  double hi = static_cast<double>(std::min(sample + 1, count - 1)) / (count - 1);
  double x1 = hi - kRatio * (hi - lo), x2 = lo + kRatio * (hi - lo);
  double f1 = f(x1), f2 = f(x2);
  for (int k = 0; k < kIterations; ++k) {
    if (f1 >= f2) {
      hi = x2, x2 = x1, f2 = f1;
      x1 = hi - kRatio * (hi - lo), f1 = f(x1);
    } else {
      lo = x1, x1 = x2, f1 = f2;
      x2 = lo + kRatio * (hi - lo), f2 = f(x2);
    }
  }
}

/// The largest distance found so far, from a point of the input to its foot on the result.
struct QelComputeCCVDeformation::Worst {
  double largest = -1;
  QelMathPoint input;
  QelMathPoint foot;
};

// The input is tested before Init, which reads it unguarded. Run clears _NeedsInit after a full
// measurement, so later runs can use the same samples.
bool QelComputeCCVDeformation::ReadyToMeasure() {
  if (!_Input || !_Factory) {
    QelVyrnull();
    return false;
  }
  if (_NeedsInit && Init() != 0) return false;
  if (!_Deformed) {
    QelVyrnull();
    return false;
  }
  if (_Deformed->GetNumberOfCurves() == 0) {
    QelVyrOutput::GetOut()
        << "QelCurvesImprovementCx2::ComputeDeformation : ERREUR !! Result CCV Has No Curve !!!!\n";
    QelVyrnull();
    return false;
  }
  return true;
}

double QelComputeCCVDeformation::MeasurePoint(const QelMathPoint& point, QelFrFCCvParam* projection,
                                              Worst& worst) {
  QelMathPoint foot;
  double distance = ComputeMaxDistForPoint(point, foot, !_KeepPoints, projection);
  // A quick search may settle on a foot that is not the nearest, which makes the distance too
  // large, so a new worst is confirmed by a full search before it is recorded. With _KeepPoints
  // the first search was already a full one.
  if (!_KeepPoints && distance > worst.largest)
    distance = ComputeMaxDistForPoint(point, foot, false, nullptr);
  if (distance > worst.largest) {
    worst.largest = distance;
    worst.input = point;
    worst.foot = foot;
  }
  return distance;
}

bool QelComputeCCVDeformation::MeasureInputPoints(Worst& worst) {
  if (!_InputPoints) return true;
  for (const QelMathPoint* point : *_InputPoints) {
    if (!point) {
      QelVyrnull();
      return false;
    }
    MeasurePoint(*point, nullptr, worst);
  }
  return true;
}

void QelComputeCCVDeformation::MeasureSamples(Worst& worst) {
  if (_KeepPoints) _KeptProjections.clear();
  // Every sample's distance, then the tops of the highest local peaks: samples that stand at or
  // above both neighbours on their curve. Three samples of one peak would climb it alone.
  constexpr int kPeaks = 5;
  struct Top {
    double distance;
    int curve, sample;
  };
  std::vector<Top> peaks;
  int sample = 0;
  for (int i = 0; i < static_cast<int>(_SampleCounts.size()); ++i) {
    const int count = _SampleCounts[i];
    if (_History && _History[i] == 0) {
      // A curve whose history is 0 counts as distance 0 and is not measured. The flat index must
      // still step over its samples, or later curves would read the wrong ones.
      worst.largest = std::max(worst.largest, 0.0);
      sample += count;
      continue;
    }
    std::vector<double> distances(count);
    for (int j = 0; j < count; ++j, ++sample) {
      QelFrFCCvParam projection;
      distances[j] =
          MeasurePoint(_Samples->GetPoint(sample), _KeepPoints ? &projection : nullptr, worst);
      if (_KeepPoints) _KeptProjections.push_back(projection);
    }
    for (int j = 0; j < count; ++j) {
      // An end sample has one neighbour to compare with. Equality counts, so distances 1, 3, 3, 2
      // give two peaks, one for each 3.
      const bool aboveBefore = j == 0 || distances[j] >= distances[j - 1];
      const bool aboveAfter = j == count - 1 || distances[j] >= distances[j + 1];
      if (aboveBefore && aboveAfter && distances[j] > 0) peaks.push_back({distances[j], i, j});
    }
  }
  std::stable_sort(peaks.begin(), peaks.end(),
                   [](const Top& a, const Top& b) { return a.distance > b.distance; });
  if (peaks.size() > kPeaks) peaks.resize(kPeaks);
  for (const Top& top : peaks) {
    RefineAroundSample(top.curve, top.sample, worst.largest, worst.input, worst.foot);
  }
}

// Returns 1 when a QelError interrupts the measurement and 0 otherwise, also when the
// preconditions fail, so 0 alone does not tell that a new result exists. An error thrown by Init
// falls outside the try block and reaches the caller.
int QelComputeCCVDeformation::Run() {
  const QelRunLevel runLevel(_Configuration.GetSoftwareConfiguration());
  if (!ReadyToMeasure()) return 0;
  UpdateDistanceMin();
  Worst worst;
  try {
    if (!MeasureInputPoints(worst)) return 0;
    MeasureSamples(worst);
  } catch (const QelError&) {
    QelVyrOutput::GetOut() << " QelComputeCCVDeformation "
                           << "==>  Erreur dans le calcul de la deformation ( Fatal) \n";
    return 1;
  }

  // Stored only after a full measurement, so an early return leaves the previous result in place.
  // The first point is the measured one, the second its foot.
  _DeformationPoints = std::make_unique<QelMathSetOfPoints>();
  _DeformationPoints->AddPoint(worst.input);
  _DeformationPoints->AddPoint(worst.foot);
  _MaxDeformation = worst.largest;
  _NeedsInit = false;
  _History = nullptr;
  return 0;
}

// Hands the two points over to the caller: a second call without a new run returns the same
// distance but a null pointer.
double QelComputeCCVDeformation::GetMaxDeformation(std::unique_ptr<QelMathSetOfPoints>& points) {
  points = std::move(_DeformationPoints);
  return _MaxDeformation;
}

void QelComputeCCVDeformation::GetKeptPoints(std::vector<QelFrFCCvParam>& inputParams,
                                             std::vector<QelFrFCCvParam>& projections) const {
  inputParams = _KeptInputParams;
  projections = _KeptProjections;
}

}  // namespace galvorn
