#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "curve/cleaning/improvement/curves_improvement_operator.h"
#include "galvorn/curve/cleaning/improvement/chain_deformation.h"
#include "galvorn/curve/cleaning/improvement/chain_deletion.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/box.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/stream/levels.h"

// How far the result of the curves improvement lies from its input: the sampled measure, the
// former two-pass search and the exhaustive one that both fall back on.

namespace galvorn {

namespace {

/// Five curves in a row that bring a point no closer end the former search under priority.
constexpr int kMaxMisses = 5;
/// The share of the samples of the former measures, and the least per curve.
constexpr int kSamplesPerChain = 100;
constexpr int kMinSamplesPerCurve = 5;

/// What the former measures read of the operator.
struct FormerMeasureData {
  const QelFrFCompositeCurve* input = nullptr;
  const QelFrFCompositeCurve* result = nullptr;
  QelGeoFactory* factory = nullptr;
  QelSoftwareConfiguration* configuration = nullptr;
  const QelListPtrQelMathPoint* inputPoints = nullptr;
  double maxDeformation = 0;
  double reachedDeformation = 0;
  double resolution = 0;
  int priority = 0;
  int localOptimisation = 0;
  bool closed = false;
};

/// The largest distance found so far, with its pair of points.
struct Worst {
  double distance = -1;
  QelMathPoint input;
  QelMathPoint foot;

  void Offer(double candidate, const QelMathPoint& point, const QelMathPoint& image) {
    if (candidate <= distance) return;
    distance = candidate;
    input = point;
    foot = image;
  }
  std::unique_ptr<QelMathSetOfPoints> Points() const {
    auto points = std::make_unique<QelMathSetOfPoints>();
    points->AddPoint(input);
    points->AddPoint(foot);
    return points;
  }
};

/// The samples of each input curve for the former measures, in the direction of the chain when
/// `alongChain` is set. A chain without length gives each curve the least count.
std::vector<QelMathPoint> SampleInput(const QelFrFCompositeCurve& input, bool alongChain) {
  const int n = input.GetNumberOfCurves();
  std::vector<double> lengths(n);
  double total = 0;
  for (int i = 0; i < n; ++i) {
    lengths[i] = QelCurvesImprovementUtilities::LengthOfCurveInCCV(&input, i);
    total += lengths[i];
  }
  std::vector<QelMathPoint> samples;
  for (int i = 0; i < n; ++i) {
    const QelCurve* curve = input.GetCurve(i);
    if (!curve) continue;
    const int share =
        total > 0 ? static_cast<int>(kSamplesPerChain * lengths[i] / total) : kMinSamplesPerCurve;
    const int count = std::max(kMinSamplesPerCurve, share);
    const QelCrvLimits limits = input.GetCurveLimits(i);
    const bool reversed = alongChain && input.GetOrientation(i) < 0;
    for (int j = 0; j < count; ++j) {
      const int k = reversed ? count - 1 - j : j;
      samples.push_back(
          curve->EvalPoint(QelCrvParam(static_cast<double>(k) / (count - 1), limits)));
    }
  }
  return samples;
}

QelMathBox GrownBox(const QelCurve& curve, const QelCrvLimits& limits, double margin) {
  QelMathBox box = curve.GetBoundingBox(limits);
  box.Inflate(margin);
  return box;
}

bool Holds(const QelMathBox& box, const QelMathPoint& point) {
  const QelMathPoint& low = box.GetLow();
  const QelMathPoint& high = box.GetHigh();
  return point.GetX() > low.GetX() && point.GetX() < high.GetX() && point.GetY() > low.GetY() &&
         point.GetY() < high.GetY() && point.GetZ() > low.GetZ() && point.GetZ() < high.GetZ();
}

/// The distance from a point to one result curve, within its limits in the result.
double DistanceTo(QelDistanceMinPtCrv& distance, const QelCurve& curve, const QelMathPoint& point,
                  QelMathPoint& foot) {
  distance.SetPoint(point);
  distance.Run();
  foot = curve.EvalPoint(distance.GetCrvParam());
  return distance.GetDistance();
}

/// How the former two-pass search ended.
enum class TwoPassEnd { kMeasured, kRaised, kNoDistance };

/// The margin of the former two-pass search: within it a point is close to a result curve.
double TwoPassMargin(const FormerMeasureData& data) {
  if (!data.inputPoints || data.inputPoints->IsEmpty()) return 0.5;
  return (data.localOptimisation != 0
              ? std::max({0.5, data.maxDeformation, data.reachedDeformation})
              : data.reachedDeformation) +
         data.resolution;
}

/// The working data of the former two-pass search: a distance operator and, when filtering, a
/// grown box for each result curve.
struct TwoPassSearch {
  const FormerMeasureData& data;
  const QelFrFCompositeCurve& result;
  Worst& worst;
  int count = 0;
  bool filter = false;  // without priority
  double margin = 0.5;
  std::vector<std::unique_ptr<QelDistanceMinPtCrv>> distances{};
  std::vector<QelMathBox> boxes{};
  int lastBest = 0;  // the result curve nearest to the point before

  /// False, with a null report, when a distance operator could not be made.
  bool MakeDistances();
  /// Measures one point against the result curves, from the one before the last nearest.
  void Measure(const QelMathPoint& point, bool firstOfPass, bool lastOfPass);
};

bool TwoPassSearch::MakeDistances() {
  distances.resize(count);
  boxes.resize(count);
  for (int j = 0; j < count; ++j) {
    const QelCurve* curve = result.GetCurve(j);
    if (!curve) continue;
    distances[j].reset(QelCreateDistanceMin(data.factory, data.configuration, QelMathPoint(), curve,
                                            QelSkillAdvanced));
    if (!distances[j]) {
      QelVyrnull();
      return false;
    }
    distances[j]->SetLimits(result.GetCurveLimits(j));
    if (filter) boxes[j] = GrownBox(*curve, result.GetCurveLimits(j), margin);
  }
  return true;
}

void TwoPassSearch::Measure(const QelMathPoint& point, bool firstOfPass, bool lastOfPass) {
  double best = -0.1;
  QelMathPoint bestFoot;
  bool close = false;
  int misses = 0;
  const int start = std::max(0, lastBest - 1);
  for (int step = 0; step < count; ++step) {
    const int j = (start + step) % count;
    const QelCurve* curve = result.GetCurve(j);
    if (!curve || (filter && !Holds(boxes[j], point))) continue;
    QelMathPoint foot;
    const double distance = DistanceTo(*distances[j], *curve, point, foot);
    if (best < 0 || distance < best) {
      best = distance;
      bestFoot = foot;
      lastBest = j;
      if (distance < margin) close = true;
      continue;
    }
    if (!filter) {
      if (++misses >= kMaxMisses) break;
      continue;
    }
    // A chain end may lie next to the other end of the result.
    const bool acrossEnds =
        count > 1 && ((firstOfPass && j == count - 1) || (lastOfPass && j == 0));
    if (close && !acrossEnds &&
        distance > std::max({data.maxDeformation, margin, worst.distance})) {
      break;
    }
  }
  if (best >= 0) worst.Offer(best, point, bestFoot);
}

/// The former two-pass search: the points where the steps deformed, then samples of each input
/// curve, each against the result curves from the one before the last nearest. Without priority,
/// curves whose grown box misses the point are skipped, and the search of a point that came close
/// stops at the first curve that is far.
TwoPassEnd MeasureByTwoPasses(const FormerMeasureData& data, Worst& worst) {
  TwoPassSearch search{data, *data.result, worst};
  search.count = search.result.GetNumberOfCurves();
  search.filter = data.priority == 0;
  search.margin = TwoPassMargin(data);
  if (!search.MakeDistances()) return TwoPassEnd::kNoDistance;
  try {
    if (data.inputPoints) {
      const int size = data.inputPoints->Size();
      // A closed chain repeats its first point at its end.
      const int first = data.closed ? 2 : 1;
      const int last = data.closed ? size - 1 : size;
      for (int k = first; k <= last; ++k) {
        if (const QelMathPoint* point = (*data.inputPoints)[k]) {
          search.Measure(*point, k == first, k == last);
        }
      }
    }
    const std::vector<QelMathPoint> samples = SampleInput(*data.input, true);
    for (std::size_t k = 0; k < samples.size(); ++k) {
      search.Measure(samples[k], k == 0, k + 1 == samples.size());
    }
  } catch (const QelError&) {
    return TwoPassEnd::kRaised;
  }
  return TwoPassEnd::kMeasured;
}

}  // namespace

double QelCurvesImprovementCx2::ComputeDeformation(std::unique_ptr<QelMathSetOfPoints>& points) {
  if (!_InputCCV || !_Factory || !_ResultCCV) {
    QelVyrnull();
    return 0;
  }
  if (_Level >= QelVyrVersionLevel_CleanCurve_NewComputeDeformation) {
    return ComputeDeformationByMeasurer(points);
  }
  return ComputeDeformationByTwoPasses(points);
}

double QelCurvesImprovementCx2::ComputeDeformationByMeasurer(
    std::unique_ptr<QelMathSetOfPoints>& points) {
  const double resolution = _Factory->GetResolution(0);
  const double allowed = _MaxDeformation;
  // A curve that a step changed without the history knowing is measured all the same.
  const bool withHistory = !IsChangedOutsideHistory();
  const bool untouched =
      std::all_of(_CurveHistory.begin(), _CurveHistory.end(), [](int entry) { return entry == 0; });
  if (_Level >= QelVyrVersionLevel_CleanCurve_DataReductionStability1 && withHistory && untouched) {
    points = std::make_unique<QelMathSetOfPoints>();
    points->AddPoint(_InputCCV->GetStartPoint(0));
    points->AddPoint(_ResultCCV->GetStartPoint(0));
    return 0;
  }
  if (!_DeformationMeasurer) {
    double margin = _ReachedDeformation;
    if (_Priority != 0) {
      margin = _Tolerance->GetScale();
    } else if (_LocalOptimization != 0) {
      margin = std::max({500 * resolution, allowed, _ReachedDeformation});
    }
    _DeformationMeasurer = std::make_unique<QelComputeCCVDeformation>(
        _Configuration.GetSoftwareConfiguration(), _Factory, _InputCCV, margin + resolution);
  }
  _DeformationMeasurer->SetDeformedCCV(_ResultCCV);
  _DeformationMeasurer->SetPtsDeformOnInputCCV(&_InputDeformationPoints);
  if (_Level >= QelVyrVersionLevel_CleanCurve_OnOffsetAndC1Stability3 && withHistory &&
      !_CurveHistory.empty()) {
    _DeformationMeasurer->SetHisto(_CurveHistory.data());
  }
  // A measure that failed knows nothing: the exhaustive one answers instead of a stale value.
  if (_DeformationMeasurer->Run() != 0) return ComputeDeformation_old(points);
  double deformation = _DeformationMeasurer->GetMaxDeformation(points);
  if (deformation > allowed && deformation - allowed < resolution / 1000000) {
    deformation = allowed;
  }
  return deformation;
}

double QelCurvesImprovementCx2::ComputeDeformationByTwoPasses(
    std::unique_ptr<QelMathSetOfPoints>& points) {
  const double resolution = _Factory->GetResolution(0);
  const double allowed = _MaxDeformation;
  if (_InputCCV->GetNumberOfCurves() == 1 && _Level < QelVyrVersionLevel_CleanCurve_CleanOneCurve) {
    return 0;
  }
  if (_ResultCCV->GetNumberOfCurves() == 0) {
    QelVyrOutput::GetOut()
        << "QelCurvesImprovementCx2::ComputeDeformation : ERREUR !! Result CCV Has No Curve !!!!\n";
    QelVyrnull();
    return 0;
  }
  FormerMeasureData data;
  data.input = _InputCCV;
  data.result = _ResultCCV;
  data.factory = _Factory;
  data.configuration = _Configuration.GetSoftwareConfiguration();
  data.inputPoints = &_InputDeformationPoints;
  data.maxDeformation = allowed;
  data.reachedDeformation = _ReachedDeformation;
  data.resolution = resolution;
  data.priority = _Priority;
  data.localOptimisation = _LocalOptimization;
  data.closed = _Closed != 0;
  Worst worst;
  QelVyrOutput& out = QelVyrOutput::GetOut();
  switch (MeasureByTwoPasses(data, worst)) {
    case TwoPassEnd::kNoDistance:
      return -1;
    case TwoPassEnd::kRaised:
      out << " QelCurvesImprovementCx2::ComputeDeformation "
          << "==>  Erreur dans le calcul de la deformation (Non Fatal) " << std::endl;
      out << "=> Lancement de l'Ancien Calcul" << std::endl;
      worst.distance = ComputeDeformation_old(points);
      out << " Ancienne ComputeDeformation Methode rend : " << worst.distance << std::endl;
      break;
    case TwoPassEnd::kMeasured:
      if (_Priority == 0 && worst.distance > allowed + resolution) {
        out << " QelCurvesImprovementCx2::ComputeDeformation : "
            << " ancien calcul par methode ComputeDeformation_old "
            << " Nouvelle ComputeDeformation Methode rend : " << worst.distance << std::endl;
        worst.distance = ComputeDeformation_old(points);
        out << " Ancienne ComputeDeformation Methode rend : " << worst.distance << std::endl;
      } else {
        points = worst.Points();
      }
      break;
  }
  double epsilon = 1000 * _Tolerance->GetZeroLength();
  if (_Level < QelVyrVersionLevel_Sweep_XScaleStep15)
    epsilon = _Tolerance->GetZeroLength() / resolution;
  double deformation = worst.distance;
  if (deformation > allowed && deformation - allowed < epsilon) deformation = allowed;
  out << "DEFORMATION MAX CALCULEE : " << deformation << std::endl;
  return deformation;
}

double QelCurvesImprovementCx2::ComputeDeformation_old(
    std::unique_ptr<QelMathSetOfPoints>& points) {
  if (!_InputCCV || !_Factory) {
    QelVyrnull();
    return 0;
  }
  if (_InputCCV->GetNumberOfCurves() == 1 && _Level < QelVyrVersionLevel_CleanCurve_CleanOneCurve) {
    return 0;
  }
  if (!_ResultCCV) {
    QelVyrnull();
    return 0;
  }
  const QelFrFCompositeCurve& result = *_ResultCCV;
  const int count = result.GetNumberOfCurves();
  // The distance operators stay on the operator for the next measure of the same result.
  if (static_cast<int>(_DistanceOperators.size()) != count) {
    for (QelDistanceMinPtCrv*& distance : _DistanceOperators) Remove(distance);
    _DistanceOperators.assign(count, nullptr);
    _DistanceOperatorTags.assign(count, 0);
  }
  // An operator made for a curve that the result no longer holds would measure a curve that may
  // be gone.
  for (int j = 0; j < count; ++j) {
    const QelCurve* curve = result.GetCurve(j);
    const unsigned tag = curve ? curve->GetPersistentTag() : 0;
    if (_DistanceOperatorTags[j] != tag) {
      Remove(_DistanceOperators[j]);
      _DistanceOperatorTags[j] = tag;
    }
  }
  _ResultCurveCount = count;

  Worst worst;
  const auto measure = [&](const QelMathPoint& point) {
    double best = -1;
    QelMathPoint bestFoot;
    for (int j = 0; j < count; ++j) {
      const QelCurve* curve = result.GetCurve(j);
      if (!curve) continue;
      QelDistanceMinPtCrv*& distance = _DistanceOperators[j];
      if (!distance) {
        distance = QelCreateDistanceMin(_Factory, _Configuration.GetSoftwareConfiguration(), point,
                                        curve, QelSkillAdvanced);
        if (!distance) {
          QelVyrnull();
          continue;
        }
      }
      distance->SetLimits(result.GetCurveLimits(j));
      QelMathPoint foot;
      const double d = DistanceTo(*distance, *curve, point, foot);
      if (best < 0 || d < best) {
        best = d;
        bestFoot = foot;
      }
    }
    if (best >= 0) worst.Offer(best, point, bestFoot);
  };

  try {
    for (const QelMathPoint* point : _InputDeformationPoints) {
      if (point) measure(*point);
    }
    for (const QelMathPoint& sample : SampleInput(*_InputCCV, false)) measure(sample);
  } catch (const QelError&) {
    QelVyrOutput::GetOut() << " QelCurvesImprovementCx2::ComputeDeformation_old "
                           << "             ==>  Erreur dans le calcul de la deformation "
                           << std::endl;
  }
  points = worst.Points();
  return worst.distance;
}

}  // namespace galvorn
