#include "galvorn/curve/query/distance_chain_chain.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/helix.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/math/box_tree.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/math/math_curve.h"
#include "galvorn/platform/math/sorted_array.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {
namespace {

/// A pair of curves, i on the first chain and j on the second, with its sort key.
struct Candidate {
  int i;
  int j;
  double key;
};

bool PairBefore(const Candidate& a, const Candidate& b) {
  return a.i != b.i ? a.i < b.i : a.j < b.j;
}

/// Three points of a curve of a chain: the start, the middle and the end of its limits.
struct ThreePoints {
  int curve = -1;
  QelMathPoint points[3];

  void Evaluate(const QelFrFCompositeCurve& chain, int index) {
    curve = index;
    const QelCurve* c = chain.GetCurve(index);
    const QelCrvLimits limits = chain.GetCurveLimits(index);
    points[0] = c->EvalPoint(limits.GetLow());
    points[1] = c->EvalPoint(QelCrvParam(0.5, limits));
    points[2] = c->EvalPoint(limits.GetHigh());
  }
};

/// The least of the four distances between the lines through consecutive points.
double RoughLineDistance(const ThreePoints& a, const ThreePoints& b) {
  const QelMathLine first[2] = {{a.points[0], a.points[1]}, {a.points[1], a.points[2]}};
  const QelMathLine second[2] = {{b.points[0], b.points[1]}, {b.points[1], b.points[2]}};
  double least = QelMathInfinite;
  for (const QelMathLine& p : first) {
    for (const QelMathLine& q : second) {
      double t = 0, tOther = 0;
      int diagnostic = 0;
      least = std::min(least, p.DistanceTo(q, t, tOther, diagnostic));
    }
  }
  return least;
}

/// The per-axis gap of the former box distance: the nearer of the two bounds of the first
/// interval to the second interval, 0 for a bound inside it.
double FormerGap(double low, double high, double otherLow, double otherHigh) {
  auto gap = [&](double bound) {
    return bound < otherLow ? otherLow - bound : bound > otherHigh ? bound - otherHigh : 0.0;
  };
  return std::min(gap(low), gap(high));
}

/// The same curve object on both sides of a chain's entries, from i outwards.
void SameCurveRange(const QelFrFCompositeCurve& chain, int i, int& first, int& last) {
  const QelCurve* curve = chain.GetCurve(i);
  first = i;
  while (first > 0 && chain.GetCurve(first - 1) == curve) --first;
  last = i;
  while (last + 1 < chain.GetNumberOfCurves() && chain.GetCurve(last + 1) == curve) ++last;
}

/// The union of the limits of entries first..last of a chain.
QelCrvLimits RangeLimits(const QelFrFCompositeCurve& chain, int first, int last) {
  QelCrvLimits limits;
  for (int k = first; k <= last; ++k) limits.SetToUnion(chain.GetCurveLimits(k));
  return limits;
}

/// The entry of first..last whose limits hold the parameter, else the nearest one (the first
/// on a tie).
int PieceOf(const QelFrFCompositeCurve& chain, int first, int last, const QelCrvParam& param) {
  int nearest = first;
  double best = QelMathInfinite;
  for (int k = first; k <= last; ++k) {
    const QelCrvLimits limits = chain.GetCurveLimits(k);
    if (limits.IsContaining(param)) return k;
    const double distance = limits.DistanceTo(param);
    if (distance < best) best = distance, nearest = k;
  }
  return nearest;
}

}  // namespace

/// What an exact evaluation of a pair gave.
struct QelFrFDistanceMinCcvCcv::PairResult {
  double distance = 0;
  QelCrvParam first;
  QelCrvParam second;
};

/// The working data of one run.
struct QelFrFDistanceMinCcvCcv::Search {
  int m = 0;
  int n = 0;
  std::vector<QelMathBox> boxes1, boxes2;
  // A box has no spare flag, so the degenerate curves are marked beside the boxes.
  std::vector<char> degenerate1, degenerate2;

  std::vector<Candidate> pairs;  // the surviving pairs, by i then j
  std::vector<int> order;        // the pairs by rising key

  double bound = 0;  // G: an upper bound of the minimum, then the minimum
  int best = -1;     // the rank in `order` of the best pair
  int bestI = -1, bestJ = -1;
  bool bestEvaluated = false;
  double mostNegativeKey = 0;  // M

  // The evaluation that gave the bound.
  bool haveResult = false;
  PairResult result;

  bool boosted = false;
  bool stabilize = false;
  double scale = 1;
  double lengthZero = 0;  // epsilon
  double relative = 0;    // e
  double contact = 0;     // c
};

QelFrFDistanceMinCcvCcv::QelFrFDistanceMinCcvCcv(QelGeoFactory* factory,
                                                 QelFrFCompositeCurve* first,
                                                 QelFrFCompositeCurve* second,
                                                 QelSoftwareConfiguration* configuration)
    : _Factory(factory),
      _First(first),
      _Second(second),
      _Configuration(configuration),
      _Level(GetVyrLevel(configuration, "dummy")) {}

QelFrFDistanceMinCcvCcv::~QelFrFDistanceMinCcvCcv() = default;

void QelFrFDistanceMinCcvCcv::SetArcLengthTolerance(double tolerance) {
  QelRequireFinite(tolerance, "tolerance", QelInputErrorClass::kOperator);
  _ArcLengthTolerance = tolerance;
  _ArcLengthToleranceGiven = 1;
}

QelFrFCCvParam* QelFrFDistanceMinCcvCcv::GetResultingCCVParam(int k) const {
  if (k == 1) return _Result1.get();
  if (k == 2) return _Result2.get();
  QelVyrnull();
  return nullptr;
}

void QelFrFDistanceMinCcvCcv::Run() {
  const QelRunLevel runLevel(_Configuration.GetSoftwareConfiguration());
  if (!_First || !_Second || !_Factory) return QelVyrnull();
  const QelTolerance& tolerance = *_Factory->GetTolerance();
  Search search;
  search.boosted = _Level >= QelVyrVersionLevel_Sweep_DistanceMinCcvCcvBooster;
  search.stabilize = _Level >= QelVyrVersionLevel_Sweep_DistanceMinCcvCcvStabilizeOrder;
  search.scale = _Level >= QelVyrVersionLevel_Sweep_XScaleStep15 ? tolerance.GetScale() : 1.0;
  search.lengthZero = tolerance.GetZeroLength();
  search.relative = tolerance.GetZeroRatio();
  search.contact = tolerance.GetNoiseLength();

  PruneByBoxes(search);
  RoughPass(search);
  if (search.best < 0) {
    throw QelGeoOpInError("GeoOpIntSweepInvalidError_ERR_3500", "QelGeometricOperators");
  }

  // The exact evaluation of the best pair: the closed form first, else (ordinary mode) the
  // platform's distance; the boosted mode leaves it to the refinement.
  search.bestI = search.pairs[search.order[search.best]].i;
  search.bestJ = search.pairs[search.order[search.best]].j;
  PairResult special;
  if (SpecialCaseMinDistCrvCrv(search.bestI, search.bestJ, special)) {
    search.bestEvaluated = true;
    search.result = special;
    search.haveResult = true;
    search.bound = std::min(search.bound, special.distance);
  } else if (!search.boosted) {
    search.result = MeasurePair(search.bestI, search.bestJ);
    search.bestEvaluated = true;
    search.haveResult = true;
    search.bound = std::min(search.bound, search.result.distance);
  }
  if (search.boosted || !search.haveResult || search.result.distance > search.contact) {
    Refine(search);
  }
  if (!search.haveResult) {
    // Every box distance reached the box bound: the best pair still has to be measured.
    search.result = MeasurePair(search.bestI, search.bestJ);
    search.bound = search.result.distance;
  }

  _MinDistance = search.bound;
  const QelCrvParam param1 = _First->GetCurveLimits(search.bestI).Clamp(search.result.first);
  const QelCrvParam param2 = _Second->GetCurveLimits(search.bestJ).Clamp(search.result.second);
  _Result1 = std::make_unique<QelFrFCCvParam>(search.bestI, param1, 0.0);
  _Result2 = std::make_unique<QelFrFCCvParam>(search.bestJ, param2, 0.0);
  ExtremitiesAnalysis(search.bestI, search.m, search.bestJ, search.n);
}

/// Keeps the pairs whose box distance is at most G, the least diagonal of two joined boxes, and
/// sorts them by that distance. An index over the boxes of the second chain finds them: a first
/// bound comes from the nearest box of each curve, and since a diagonal is never below the box
/// distance, the pairs within that bound hold the least diagonal and every survivor.
void QelFrFDistanceMinCcvCcv::PruneByBoxes(Search& search) const {
  search.m = _First->GetNumberOfCurves();
  search.n = _Second->GetNumberOfCurves();
  search.boxes1.resize(search.m);
  search.boxes2.resize(search.n);
  if (search.m > 0) _First->GetCurveBoxes(search.boxes1.data());
  if (search.n > 0) _Second->GetCurveBoxes(search.boxes2.data());
  search.degenerate1.resize(search.m);
  search.degenerate2.resize(search.n);
  for (int i = 0; i < search.m; ++i) search.degenerate1[i] = _First->IsCrvDegenerate(i) != 0;
  for (int j = 0; j < search.n; ++j) search.degenerate2[j] = _Second->IsCrvDegenerate(j) != 0;

  // Degenerate curves take part in no pair: they are left out of the index.
  std::vector<QelMathBox> indexed = search.boxes2;
  for (int j = 0; j < search.n; ++j) {
    if (search.degenerate2[j]) indexed[j] = QelMathBox();
  }
  const QelMathBoxTree tree(indexed);

  double firstBound = search.scale * QelMathInfinite;
  for (int i = 0; i < search.m; ++i) {
    int j = -1;
    if (search.degenerate1[i] || search.boxes1[i].IsEmpty()) continue;
    tree.FindNearest(search.boxes1[i], j);
    if (j < 0) continue;
    double distance = 0, diagonal = 0;
    DistanceBoxes(search.boxes1[i], search.boxes2[j], distance, diagonal);
    firstBound = std::min(firstBound, diagonal);
  }

  // The least diagonal G. Below the third scale level the first pair sets G only when its
  // diagonal is below the infinite start, as any finite one is: both rules give the least.
  struct Measured {
    int i, j;
    double key, diagonal;
  };
  std::vector<Measured> measured;
  std::vector<int> near;
  // The index measures true box distances, which never exceed the keys: a hair of margin keeps
  // every pair whose key lies within the bound.
  const double reach = firstBound * (1 + 1e-12);
  search.bound = search.scale * QelMathInfinite;
  for (int i = 0; i < search.m; ++i) {
    if (search.degenerate1[i]) continue;
    tree.FindNear(search.boxes1[i], reach, near);
    for (const int j : near) {
      Measured pair{i, j, 0, 0};
      DistanceBoxes(search.boxes1[i], search.boxes2[j], pair.key, pair.diagonal);
      search.bound = std::min(search.bound, pair.diagonal);
      measured.push_back(pair);
    }
  }

  for (const Measured& pair : measured) {
    if (pair.key > search.bound) continue;
    double key = pair.key;
    if (search.stabilize && key < search.lengthZero) key = 0;
    search.pairs.push_back({pair.i, pair.j, key});
  }
  std::vector<double> keys(search.pairs.size());
  for (std::size_t k = 0; k < keys.size(); ++k) keys[k] = search.pairs[k].key;
  search.order.resize(keys.size());
  QelMathSortedArray::QelMathDoubleExtSort(static_cast<int>(keys.size()), keys.data(),
                                           search.order.data());
}

/// Estimates each candidate on three points of each curve and keeps the best estimate. Boosted,
/// an overlapping pair's key becomes minus its estimate, for the refinement's order.
void QelFrFDistanceMinCcvCcv::RoughPass(Search& search) const {
  double bestRough = search.scale * QelMathInfinite;
  ThreePoints first, second;
  for (int rank = 0; rank < static_cast<int>(search.order.size()); ++rank) {
    Candidate& pair = search.pairs[search.order[rank]];
    if (!search.boosted || first.curve != pair.i) first.Evaluate(*_First, pair.i);
    if (!search.boosted || second.curve != pair.j) second.Evaluate(*_Second, pair.j);
    double rough = search.boosted ? RoughPolyLineDist(3, first.points, second.points)
                                  : RoughLineDistance(first, second);
    if (search.stabilize && rough < search.lengthZero) rough = 0;
    if (search.boosted && pair.key == 0) {
      pair.key = -rough;
      search.mostNegativeKey = std::min(search.mostNegativeKey, -rough);
    }
    if (rough < bestRough) {
      bestRough = rough;
      search.best = rank;
      if (rough == 0) break;
    }
  }
}

/// Hands the candidates to the exact distance in sorted order, until the next box distance
/// reaches the best distance. Boosted, overlapping pairs come first by their estimate, and the
/// neighbouring pieces of one curve are measured at once.
void QelFrFDistanceMinCcvCcv::Refine(Search& search) const {
  const int count = static_cast<int>(search.order.size());
  std::vector<char> done;
  int skipped = search.bestEvaluated ? search.order[search.best] : -1;  // a pair index
  if (search.boosted) {
    std::vector<double> keys(count);
    for (int k = 0; k < count; ++k) {
      double& key = search.pairs[k].key;
      if (search.stabilize && key >= 0 && key <= search.lengthZero) key = 0;
      if (key < 0) key = search.mostNegativeKey - key;
      keys[k] = key;
    }
    QelMathSortedArray::QelMathDoubleExtSort(count, keys.data(), search.order.data());
    done.assign(count, 0);
  }

  for (int rank = 0; rank < count; ++rank) {
    const int index = search.order[rank];
    if (index == skipped || (search.boosted && done[index])) continue;
    const Candidate pair = search.pairs[index];
    const double value = pair.key < 0 ? 0 : pair.key;
    if (search.bound <= value || search.bound == 0) break;

    int i0 = pair.i, i1 = pair.i, j0 = pair.j, j1 = pair.j;
    if (search.boosted) {
      SameCurveRange(*_First, pair.i, i0, i1);
      SameCurveRange(*_Second, pair.j, j0, j1);
    }
    const PairResult measured =
        MeasurePair(pair.i, pair.j, RangeLimits(*_First, i0, i1), RangeLimits(*_Second, j0, j1));
    if (measured.distance < search.bound) {
      search.bound = measured.distance;
      search.result = measured;
      search.haveResult = true;
      search.bestI = PieceOf(*_First, i0, i1, search.result.first);
      search.bestJ = PieceOf(*_Second, j0, j1, search.result.second);
    }
    if (search.boosted && (i0 != i1 || j0 != j1)) {
      const Candidate from{i0, j0, 0};
      for (auto it = std::lower_bound(search.pairs.begin(), search.pairs.end(), from, PairBefore);
           it != search.pairs.end() && it->i <= i1; ++it) {
        if (it->j >= j0 && it->j <= j1) done[it - search.pairs.begin()] = 1;
      }
    }
  }
}

/// The platform's exact distance between curve i of the first chain and curve j of the second,
/// within the given limits or, when they are unset, those of the two curves in their chains.
QelFrFDistanceMinCcvCcv::PairResult QelFrFDistanceMinCcvCcv::MeasurePair(
    int i, int j, const QelCrvLimits& first, const QelCrvLimits& second) const {
  const std::unique_ptr<QelDistanceMinCrvCrv> exact(
      QelCreateDistanceMin(_Factory, _Configuration.GetSoftwareConfiguration(), _First->GetCurve(i),
                           _Second->GetCurve(j), QelSkillAdvanced));
  exact->SetLimits(first.IsEmpty() ? _First->GetCurveLimits(i) : first,
                   second.IsEmpty() ? _Second->GetCurveLimits(j) : second);
  exact->Run();
  return {exact->GetDistance(), exact->GetCrvParam(1), exact->GetCrvParam(2)};
}

void QelFrFDistanceMinCcvCcv::DistanceBoxes(const QelMathBox& first, const QelMathBox& second,
                                            double& distance, double& diagonal) const {
  QelMathBox both = first;
  both.AddInside(second);
  diagonal = both.GetLow().DistanceTo(both.GetHigh());
  if (first.IsIntersecting(second, 0.0)) {
    distance = 0;
  } else if (_Level >= QelVyrVersionLevel_Sweep_DistanceMinCcvCcvDebugBoxes) {
    distance = std::sqrt(first.SquareDistanceTo(second));
  } else {
    double sum = 0;
    for (int axis = 0; axis < 3; ++axis) {
      const double gap = FormerGap(first.GetLow()[axis], first.GetHigh()[axis],
                                   second.GetLow()[axis], second.GetHigh()[axis]);
      sum += gap * gap;
    }
    distance = std::sqrt(sum);
  }
}

double QelFrFDistanceMinCcvCcv::RoughPolyLineDist(int count, const QelMathPoint* first,
                                                  const QelMathPoint* second) {
  double largest = 0;
  for (int k = 1; k < count; ++k) {
    const QelMathPoint middle1 = Midpoint(first[k - 1], first[k]);
    const QelMathPoint middle2 = Midpoint(second[k - 1], second[k]);
    const double squares[5] = {
        first[k - 1].SquareDistanceTo(second[k - 1]), first[k - 1].SquareDistanceTo(second[k]),
        first[k].SquareDistanceTo(second[k - 1]), first[k].SquareDistanceTo(second[k]),
        middle1.SquareDistanceTo(middle2)};
    largest = std::max(largest, *std::min_element(squares, squares + 5));
  }
  return std::sqrt(largest);
}

int QelFrFDistanceMinCcvCcv::SpecialCaseMinDistCrvCrv(int i, int j, PairResult& result) const {
  enum Kind { kOther = 0, kLine = 1, kCircle = 2, kHelix = 3 };
  auto classify = [](const QelCurve* curve) {
    if (curve->IsATypeOf(QelHelixType)) return kHelix;
    if (curve->IsATypeOf(QelCircleType)) return kCircle;
    const std::unique_ptr<QelMathCurve> shape(curve->GetMathCurve());
    return shape && std::string_view(shape->IsA()) == "QelMathLine" ? kLine : kOther;
  };
  const QelCurve* curve1 = _First->GetCurve(i);
  const QelCurve* curve2 = _Second->GetCurve(j);
  const Kind kind1 = classify(curve1), kind2 = classify(curve2);
  const bool exchanged = kind1 == kLine && kind2 == kHelix;
  if (!exchanged && !(kind1 == kHelix && kind2 == kLine)) return 0;

  const auto* helix = static_cast<const QelHelix*>(exchanged ? curve2 : curve1);
  const QelCurve* line = exchanged ? curve1 : curve2;
  const QelFrFCompositeCurve& helixChain = exchanged ? *_Second : *_First;
  const int helixIndex = exchanged ? j : i;

  const QelTolerance& tolerance = *_Factory->GetTolerance();
  const double scale = _Level >= QelVyrVersionLevel_Sweep_XScaleStep15 ? tolerance.GetScale() : 1;
  const QelMathLine axis = helix->GetAxis();
  const std::unique_ptr<QelMathCurve> shape(line->GetMathCurve());
  const auto& lineShape = static_cast<const QelMathLine&>(*shape);
  const double rho = axis.DistanceTo(helix->GetStartPoint());
  const double dot = std::abs(lineShape.GetDirection().Dot(axis.GetDirection()));
  const double a = tolerance.GetZeroRatio();
  double r = 0, q = 0, h = 0;
  if (_Level >= QelVyrVersionLevel_Sweep_DistanceMinCcvCcvSpecialCaseV2) {
    r = (scale + rho) * a;
    q = r * r / (scale * scale);
    h = lineShape.DistanceTo(axis.GetOrigin());
  } else {
    r = (rho + 1) * a;
    q = r * r;
    h = axis.DistanceTo(axis.GetOrigin());
  }
  if (!(q > 1 - dot && h < r && std::abs(helix->GetTaperAngle()) < a && !helix->HasLaws())) {
    return 0;
  }

  const QelCrvParam middle(0.5, helixChain.GetCurveLimits(helixIndex));
  try {
    const std::unique_ptr<QelDistanceMinPtCrv> nearest(
        QelCreateDistanceMin(_Factory, _Configuration.GetSoftwareConfiguration(),
                             helix->EvalPoint(middle), line, QelSkillBasic));
    result.distance = nearest->GetDistance();
    result.first = middle;
    result.second = nearest->GetCrvParam();
  } catch (const QelError&) {
    return 0;  // the closed form does not apply
  }
  if (exchanged) std::swap(result.first, result.second);
  return 1;
}

int QelFrFDistanceMinCcvCcv::IsEqualWithTolerance(const QelFrFCompositeCurve* chain,
                                                  const QelFrFCCvParam& a,
                                                  const QelFrFCCvParam& b) const {
  return chain->IsEqual(a, b, _ArcLengthTolerance);
}

void QelFrFDistanceMinCcvCcv::ExtremitiesAnalysis(int i, int m, int j, int n) {
  if (!_ArcLengthToleranceGiven || !_First || !_Second) return;
  QelFrFCCvParam start, end;
  _First->GetLimits(start, end);
  if (i == 0 && IsEqualWithTolerance(_First, start, *_Result1)) _Min1IsTheStart = 1;
  if (i == m - 1 && IsEqualWithTolerance(_First, end, *_Result1)) _Min1IsTheEnd = 1;
  _Second->GetLimits(start, end);
  if (j == 0 && IsEqualWithTolerance(_Second, start, *_Result2)) _Min2IsTheStart = 1;
  if (j == n - 1 && IsEqualWithTolerance(_Second, end, *_Result2)) _Min2IsTheEnd = 1;
}

}  // namespace galvorn
