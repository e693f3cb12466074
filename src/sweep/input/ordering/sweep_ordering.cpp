#include "galvorn/sweep/input/sweep_ordering.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/query/distance_chain_chain.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

namespace {

constexpr int kAtClosure = -1;
constexpr int kUnranked = -2;

/// The meetings of one family along its chains: for chain c, `ranks[c * m + k]` is the rank of its
/// meeting with chain k of the other family, -1 at the chain's closure point.
struct Family {
  std::vector<QelFrFCompositeCurve*> chains;
  int m = 0;  ///< the size of the other family
  std::vector<int> ranks;
  std::vector<int> closureCounts;
  std::vector<int> highest;
  std::vector<int> orientations;
  std::vector<int> positions;
  int reference = 0;

  int Count() const { return static_cast<int>(chains.size()); }
  int Rank(int c, int k) const { return ranks[c * m + k]; }
  void SetNatural() {
    for (int k = 0; k < Count(); ++k) positions[k] = k;
  }
};

class QelSweepOrderingCx2 : public QelSweepOrdering {
 public:
  QelSweepOrderingCx2(QelGeoFactory* factory, int nG, QelFrFCompositeCurve** guides, int nP,
                      QelFrFCompositeCurve** profiles, double* tolerance,
                      const QelSoftwareConfiguration* configuration)
      : _Factory(factory),
        _Configuration(const_cast<QelSoftwareConfiguration*>(configuration)),
        _OnProfiles(static_cast<std::size_t>(nG) * nP),
        _OnGuides(static_cast<std::size_t>(nG) * nP),
        _Tolerance(tolerance) {
    Init(_Guides, guides, nG, nP);
    Init(_Profiles, profiles, nP, nG);
  }

  void SetCoincidenceOption(int option) override { _CoincidenceOption = option; }
  void Run() override;
  int GetRankOfFirst(int i) override { return At(_Guides.positions, i); }
  int GetRankOfSecond(int j) override { return At(_Profiles.positions, j); }
  int GetOrientationOfFirst(int i) override { return At(_Guides.orientations, i); }
  int GetOrientationOfSecond(int j) override { return At(_Profiles.orientations, j); }
  void GetParamsOnSecond(QelFrFCCvParam* out) override {
    if (out) std::copy(_OnProfiles.begin(), _OnProfiles.end(), out);
  }
  void GetParamsOnFirst(QelFrFCCvParam* out) override {
    if (out) std::copy(_OnGuides.begin(), _OnGuides.end(), out);
  }
  double GetLargestGap(int* guide, int* profile) override {
    if (guide) *guide = _GapGuide;
    if (profile) *profile = _GapProfile;
    return _LargestGap;
  }

 private:
  static void Init(Family& family, QelFrFCompositeCurve** chains, int n, int m) {
    family.chains.assign(chains, chains + n);
    family.m = m;
    family.ranks.assign(static_cast<std::size_t>(n) * m, kUnranked);
    family.closureCounts.assign(n, 0);
    family.highest.assign(n, -1);
    family.orientations.assign(n, 0);
    family.positions.assign(n, 0);
  }

  static int At(const std::vector<int>& values, int i) {
    if (i < 0 || i >= static_cast<int>(values.size())) return 0;
    return values[i];
  }

  QelFrFCCvParam& OnGuide(int i, int j) { return _OnGuides[i * _Profiles.Count() + j]; }
  QelFrFCCvParam& OnProfile(int i, int j) { return _OnProfiles[j * _Guides.Count() + i]; }
  /// The meeting of chain c of a family with chain k of the other, on chain c.
  QelFrFCCvParam& Meeting(const Family& family, int c, int k) {
    return &family == &_Guides ? OnGuide(c, k) : OnProfile(k, c);
  }

  void Measure(int i, int j);
  void SnapOntoProfileEnd(const QelFrFDistanceMinCcvCcv& distance, int j, QelFrFCCvParam& meeting);
  void RankFamily(Family& family, bool isProfiles);
  int CompareRows(const Family& family, int chain) const;
  bool OrientFamily(Family& family, bool stopAtUndecided);
  void OrientBySingleGuideEnds();
  int Compare(const Family& family, const Family& other, int a, int b) const;
  int CompareByClosure(const Family& family, const Family& other, int a, int b, int equalRow) const;
  void SortFamily(Family& family, const Family& other);
  void PlaceClosureMeetings(Family& family, const Family& other);

  QelGeoFactory* _Factory;
  QelFrFConfiguration _Configuration;
  Family _Guides;
  Family _Profiles;
  std::vector<QelFrFCCvParam> _OnProfiles;  ///< j * nG + i: where guide i meets profile j
  std::vector<QelFrFCCvParam> _OnGuides;    ///< i * nP + j: the same on guide i
  double _LargestGap = 0.0;
  int _GapProfile = 0;
  int _GapGuide = 0;
  double* _Tolerance;
  bool _Done = false;
  int _CoincidenceOption = 0;
  bool _CleverShift = false;
  bool _ShiftOnBestVertex = false;
  bool _NoDefaultOrientation = false;
  bool _NaturalIndex = false;
  bool _SingleGuideEnds = false;
  bool _SnapByArcLength = false;
};

void QelSweepOrderingCx2::Run() {
  const QelRunLevel runLevel(_Configuration.GetSoftwareConfiguration());
  if (_Done) return;
  const int level =
      GetVyrLevel(_Configuration.GetSoftwareConfiguration(), "Sweep_OrderingWithCleverShift");
  _CleverShift = level >= QelVyrVersionLevel_Sweep_OrderingWithCleverShift;
  _ShiftOnBestVertex = level >= QelVyrVersionLevel_Sweep_OrderingWithShiftOnBestVertex;
  _NoDefaultOrientation =
      level >= QelVyrVersionLevel_Sweep_OrderingWithNoDefaultOrientationIfUnknownOrder;
  _NaturalIndex = level >= QelVyrVersionLevel_Sweep_OrderingWithNaturalIndexWhenUnresolved;
  _SingleGuideEnds = level >= QelVyrVersionLevel_Loft_ProfileEnds;
  _SnapByArcLength = level >= QelVyrVersionLevel_Sweep_OrderingSnapsByArcLength;

  for (int i = 0; i < _Guides.Count(); ++i)
    for (int j = 0; j < _Profiles.Count(); ++j) Measure(i, j);
  RankFamily(_Guides, false);
  RankFamily(_Profiles, true);

  bool guidesOriented = OrientFamily(_Guides, true);
  bool sortGuides = false;
  if (!guidesOriented) {
    _Guides.SetNatural();
    _Profiles.SetNatural();
    std::fill(_Profiles.orientations.begin(), _Profiles.orientations.end(), 0);
    if (!_NoDefaultOrientation)
      std::fill(_Guides.orientations.begin(), _Guides.orientations.end(), 0);
  } else {
    const bool profilesOriented = OrientFamily(_Profiles, !_NoDefaultOrientation);
    if (!profilesOriented) {
      _Guides.SetNatural();
      _Profiles.SetNatural();
      if (!_NoDefaultOrientation)
        std::fill(_Profiles.orientations.begin(), _Profiles.orientations.end(), 0);
    }
    sortGuides = profilesOriented || _NoDefaultOrientation;
    if (profilesOriented && _SingleGuideEnds) OrientBySingleGuideEnds();
  }
  SortFamily(_Profiles, _Guides);
  if (sortGuides) SortFamily(_Guides, _Profiles);

  PlaceClosureMeetings(_Guides, _Profiles);
  if (guidesOriented) PlaceClosureMeetings(_Profiles, _Guides);

  for (Family* family : {&_Profiles, &_Guides})
    if (std::find(family->orientations.begin(), family->orientations.end(), 0) !=
        family->orientations.end())
      std::fill(family->orientations.begin(), family->orientations.end(), 0);
  _Done = true;
}

// ---- Meetings ----

void QelSweepOrderingCx2::Measure(int i, int j) {
  QelFrFDistanceMinCcvCcv distance(_Factory, _Guides.chains[i], _Profiles.chains[j],
                                   _Configuration.GetSoftwareConfiguration());
  if (_Tolerance) distance.SetArcLengthTolerance(*_Tolerance);
  distance.Run();
  OnGuide(i, j) = *distance.GetResultingCCVParam(1);
  OnProfile(i, j) = *distance.GetResultingCCVParam(2);
  if (_Tolerance) SnapOntoProfileEnd(distance, j, OnProfile(i, j));
  if (distance.GetMinDist() > _LargestGap) {
    _LargestGap = distance.GetMinDist();
    _GapGuide = i;
    _GapProfile = j;
  }
}

/// A meeting found at an end of the profile moves onto the nearer end of its curve, or onto the
/// profile's end in the former way; with the shift on the best vertex, any meeting within the
/// tolerance of an end of its curve does. The way to an end is measured along the profile: by arc
/// length, which the tolerance is; before that by the sum of parameter spans, which on a profile
/// whose parameter runs slower than its length (a model some 1e4 long on [0, 1]) put every meeting
/// within the tolerance of an end, up to 2000 from the guide it met.
void QelSweepOrderingCx2::SnapOntoProfileEnd(const QelFrFDistanceMinCcvCcv& distance, int j,
                                             QelFrFCCvParam& meeting) {
  const QelFrFCompositeCurve* profile = _Profiles.chains[j];
  const int side = distance.Min2IsTheStart() ? 1 : distance.Min2IsTheEnd() ? 2 : 0;
  if (side == 0 && !_ShiftOnBestVertex) return;
  if (!_CleverShift && !_ShiftOnBestVertex) {
    QelFrFCCvParam start, end;
    profile->GetLimits(start, end);
    meeting = side == 1 ? start : end;
    return;
  }
  const int curve = meeting.GetCurveIndex();
  const int firstSide = side == 2 ? QelFrFCompositeCurve::kEnd : QelFrFCompositeCurve::kStart;
  const QelFrFCCvParam ends[2] = {
      profile->GetCurveExtremityPosition(curve, QelFrFCompositeCurve::kStart),
      profile->GetCurveExtremityPosition(curve, QelFrFCompositeCurve::kEnd)};
  const auto along = [&](const QelFrFCCvParam& end) {
    return std::abs(_SnapByArcLength ? profile->GetLength(meeting, end)
                                     : profile->GetParametricLength(meeting, end));
  };
  double measures[2];
  measures[firstSide] = along(ends[firstSide]);
  const int otherSide = 1 - firstSide;
  measures[otherSide] = profile->EvalPoint(meeting).DistanceTo(profile->EvalPoint(ends[otherSide]));
  if (measures[otherSide] <= measures[firstSide]) measures[otherSide] = along(ends[otherSide]);
  const int nearer = measures[0] < measures[1] ? 0 : 1;
  if (side != 0 || measures[nearer] <= *_Tolerance) meeting = ends[nearer];
}

// ---- Ranks ----

void QelSweepOrderingCx2::RankFamily(Family& family, bool isProfiles) {
  const int m = family.m;
  for (int c = 0; c < family.Count(); ++c) {
    const QelFrFCompositeCurve* chain = family.chains[c];
    int* ranks = &family.ranks[c * m];
    std::fill(ranks, ranks + m, kUnranked);
    int closure = 0;
    if (chain->IsClosed()) {
      QelFrFCCvParam start, end;
      chain->GetLimits(start, end);
      for (int k = 0; k < m; ++k) {
        const QelFrFCCvParam& meeting = Meeting(family, c, k);
        if (chain->IsEqual(meeting, start) || chain->IsEqual(meeting, end)) {
          ranks[k] = kAtClosure;
          ++closure;
        }
      }
    }
    family.closureCounts[c] = closure;

    // The relation is no strict order, so a bubble sort of at most m - 1 passes.
    std::vector<int> sorted;
    for (int k = 0; k < m; ++k)
      if (ranks[k] != kAtClosure) sorted.push_back(k);
    const int count = static_cast<int>(sorted.size());
    for (int pass = 0; pass + 1 < count; ++pass) {
      bool swapped = false;
      for (int t = 0; t + 1 < count; ++t)
        if (chain->CompareParams(Meeting(family, c, sorted[t]),
                                 Meeting(family, c, sorted[t + 1])) ==
            QelFrFCompositeCurve::kApart) {
          std::swap(sorted[t], sorted[t + 1]);
          swapped = true;
        }
      if (!swapped) break;
    }
    int highest = -1;
    for (int t = 0; t < count; ++t) {
      int rank = 0;
      if (t > 0) {
        const int nearness =
            chain->CompareParams(Meeting(family, c, sorted[t]), Meeting(family, c, sorted[t - 1]));
        rank = std::abs(nearness) >= QelFrFCompositeCurve::kApart ? t : ranks[sorted[t - 1]];
      }
      ranks[sorted[t]] = rank;
      highest = std::max(highest, rank);
    }
    family.highest[c] = highest;

    const bool allAtClosure = closure == m;
    const bool allAtZero = closure == 0 && count > 0 && highest == 0;
    const bool keepUndecided = isProfiles && _NoDefaultOrientation && _CoincidenceOption;
    if (allAtClosure || (allAtZero && !keepUndecided)) family.orientations[c] = 1;
  }
  // The reference: the first chain left open with the fewest meetings at its closure point.
  family.reference = 0;
  int fewest = -1;
  for (int c = 0; c < family.Count(); ++c)
    if (family.orientations[c] != 1 && (fewest < 0 || family.closureCounts[c] < fewest)) {
      fewest = family.closureCounts[c];
      family.reference = c;
    }
}

/// +1 when the chain runs along the reference, -1 against it, 0 undecided: the meetings that the
/// reference ranks first give a range of ranks on the chain, and the later ones fall below or
/// above.
int QelSweepOrderingCx2::CompareRows(const Family& family, int chain) const {
  const int reference = family.reference;
  const int m = family.m;
  if (family.highest[chain] == 0 && family.closureCounts[chain] > 0 && m == 2) return 0;
  bool haveRange = false;
  int lo = 0, hi = 0;
  for (int value = 0; value <= family.highest[reference]; ++value) {
    bool any = false;
    int valueLo = 0, valueHi = 0;
    for (int k = 0; k < m; ++k) {
      if (family.Rank(reference, k) != value) continue;
      const int rank = family.Rank(chain, k);
      if (rank < 0) continue;
      if (haveRange) {
        if (rank < hi) return -1;
        if (rank > lo) return 1;
      } else {
        valueLo = any ? std::min(valueLo, rank) : rank;
        valueHi = any ? std::max(valueHi, rank) : rank;
        any = true;
      }
    }
    if (!haveRange && any) {
      haveRange = true;
      lo = valueLo;
      hi = valueHi;
    }
  }
  return 0;
}

/// Answers false when a chain stays undecided; with `stopAtUndecided` the others are then left.
bool QelSweepOrderingCx2::OrientFamily(Family& family, bool stopAtUndecided) {
  bool decided = true;
  family.orientations[family.reference] = 1;
  for (int c = 0; c < family.Count(); ++c) {
    if (c == family.reference || family.orientations[c] == 1) continue;
    family.orientations[c] = CompareRows(family, c);
    if (family.orientations[c] == 0) {
      decided = false;
      if (stopAtUndecided) return false;
    }
  }
  return decided;
}

/// With one guide every profile has a single meeting, which ranks cannot orient: each was left at
/// 1. A profile drawn from its other end still tells by the end at which it meets the guide: the
/// first open profile that meets it at an end is the reference, and an open profile that meets it
/// at the other end runs against it. Profiles met inside, or closed, keep 1.
void QelSweepOrderingCx2::OrientBySingleGuideEnds() {
  if (_Guides.Count() != 1 || _Profiles.Count() < 2) return;
  // 1 for a meeting at the start of the profile, 2 at its end, 0 elsewhere.
  const auto endOf = [&](int c) {
    const QelFrFCompositeCurve* chain = _Profiles.chains[c];
    if (chain->IsClosed()) return 0;
    QelFrFCCvParam start, end;
    chain->GetLimits(start, end);
    const QelFrFCCvParam& meeting = Meeting(_Profiles, c, 0);
    const bool atStart = chain->IsEqual(meeting, start), atEnd = chain->IsEqual(meeting, end);
    return atStart == atEnd ? 0 : atStart ? 1 : 2;
  };
  int referenceEnd = 0;
  for (int c = 0; c < _Profiles.Count(); ++c) {
    const int end = endOf(c);
    if (end == 0) continue;
    if (referenceEnd == 0) referenceEnd = end;
    _Profiles.orientations[c] = end == referenceEnd ? 1 : -1;
  }
}

// ---- Sorting ----

/// Positive when chain a of the family comes after chain b, judged on the rows of the other
/// family.
int QelSweepOrderingCx2::Compare(const Family& family, const Family& other, int a, int b) const {
  const int rows = other.Count();
  const auto everywhereAtClosure = [&](int chain) {
    for (int c = 0; c < rows; ++c)
      if (other.Rank(c, chain) != kAtClosure) return false;
    return true;
  };
  if (everywhereAtClosure(a)) return -1;
  if (everywhereAtClosure(b)) return 1;
  int equalRow = -1;
  for (int c = 0; c < rows; ++c) {
    const int ra = other.Rank(c, a), rb = other.Rank(c, b);
    if (ra == kAtClosure || rb == kAtClosure) continue;
    if (ra != rb) return ra < rb ? -other.orientations[c] : other.orientations[c];
    if (equalRow < 0) equalRow = c;
  }
  if (equalRow >= 0) {
    if (const int answer = CompareByClosure(family, other, a, b, equalRow)) return answer;
  } else {
    for (int c = 0; c < rows; ++c) {
      const int ra = other.Rank(c, a);
      if (ra == kAtClosure) continue;
      if (ra == 0) return -other.orientations[c];
      if (ra == other.highest[c]) return other.orientations[c];
      // Here a lies at the closure point of some row, since b does on every row where a does not.
      return other.orientations[c];
    }
  }
  if (_NaturalIndex) return a > b ? 1 : -1;
  return 1;
}

/// The rows where exactly one of a and b meets at the closure point decide.
int QelSweepOrderingCx2::CompareByClosure(const Family& family, const Family& other, int a, int b,
                                          int equalRow) const {
  for (int c = 0; c < other.Count(); ++c) {
    if (other.highest[c] == 0) continue;
    const int ra = other.Rank(c, a), rb = other.Rank(c, b);
    const bool aClosed = ra == kAtClosure, bClosed = rb == kAtClosure;
    if (aClosed == bClosed) continue;
    const int sign = other.orientations[c];
    const int open = aClosed ? b : a;
    const int openRank = aClosed ? rb : ra;
    if (openRank == 0) return aClosed ? -sign : sign;
    if (openRank == other.highest[c]) return aClosed ? sign : -sign;
    // Whether another chain ranks no later here and differently on the first equal row.
    bool found = false;
    for (int x = 0; x < family.Count() && !found; ++x) {
      const int rx = other.Rank(c, x);
      found = rx >= 0 && rx <= openRank && other.Rank(equalRow, x) != other.Rank(equalRow, open);
    }
    if (aClosed) return found ? sign : -sign;
    return found ? -sign : sign;
  }
  return 0;
}

void QelSweepOrderingCx2::SortFamily(Family& family, const Family& other) {
  const int n = family.Count();
  std::vector<int> order(n);
  for (int k = 0; k < n; ++k) order[k] = k;
  for (int pass = 0; pass + 1 < n; ++pass) {
    bool swapped = false;
    for (int t = 0; t + 1 < n; ++t)
      if (Compare(family, other, order[t], order[t + 1]) > 0) {
        std::swap(order[t], order[t + 1]);
        swapped = true;
      }
    if (!swapped) break;
  }
  for (int k = 0; k < n; ++k) family.positions[order[k]] = k;
}

/// A meeting at the closure point of a chain whose other meetings are not is put at the chain's
/// start or end, after the order of the other family.
void QelSweepOrderingCx2::PlaceClosureMeetings(Family& family, const Family& other) {
  const int m = family.m;
  for (int c = 0; c < family.Count(); ++c) {
    if (family.closureCounts[c] == 0 || family.closureCounts[c] == m) continue;
    QelFrFCCvParam start, end;
    family.chains[c]->GetLimits(start, end);
    const bool positive = family.orientations[c] > 0;
    int firstRanked = -1;
    for (int k = 0; k < m; ++k)
      if (family.Rank(c, k) == 0) {
        firstRanked = k;
        break;
      }
    for (int k = 0; k < m; ++k) {
      if (family.Rank(c, k) != kAtClosure) continue;
      bool rankedSomewhere = false;
      for (int x = 0; x < family.Count(); ++x) rankedSomewhere |= family.Rank(x, k) >= 0;
      bool atStart;
      if (rankedSomewhere && firstRanked >= 0) {
        const bool lower = other.positions[k] < other.positions[firstRanked];
        atStart = (lower && positive) || (!lower && !positive);
      } else {
        atStart = positive;
      }
      Meeting(family, c, k) = atStart ? start : end;
    }
  }
}

}  // namespace

QelSweepOrdering* CreateSweepOrdering(QelGeoFactory* factory, int nG, QelFrFCompositeCurve** guides,
                                      int nP, QelFrFCompositeCurve** profiles, QelSkillValue skill,
                                      double* tolerance,
                                      const QelSoftwareConfiguration* configuration) {
  const auto missing = [](const char* what) {
    return QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, "CreateSweepOrdering", what);
  };
  if (!factory) throw missing("QelGeoFactory");
  if (!guides || !profiles || nG < 1 || nP < 1 ||
      std::find(guides, guides + nG, nullptr) != guides + nG ||
      std::find(profiles, profiles + nP, nullptr) != profiles + nP)
    throw missing("QelFrFCompositeCurve");
  if (tolerance) QelRequireFinite(*tolerance, "tolerance", QelInputErrorClass::kOperator);
  auto ordering = std::make_unique<QelSweepOrderingCx2>(factory, nG, guides, nP, profiles,
                                                        tolerance, configuration);
  if (skill == QelSkillBasic) ordering->Run();
  return ordering.release();
}

}  // namespace galvorn
