/*
 * Computes the single curve common to two surfaces and places one point on it for each seed the
 * caller gave. Seeds are merged first, then handed to the computer, whose setters must all be
 * called before SetUpIntersection passes them on and the operator runs. RunOperator fetches the
 * curve and its exits, and MakePoints turns exits into points, checks them against the seeds and,
 * if they do not fit, falls back on projecting the seeds onto the curve. Curve and points stay
 * referenced by the computer until they are taken; whatever is not taken is removed from the
 * factory on destruction.
 */
#include <cmath>
#include <memory>

#include "galvorn/extrusion/c0_computations.h"
#include "galvorn/platform/analysis/intersection.h"
#include "galvorn/platform/analysis/local_analysis.h"
#include "galvorn/platform/analysis/point_projection.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/geometry/surface.h"

namespace galvorn {

namespace {
/// The mark of a seed without a known side.
constexpr int kAnySide = 5;
/// An exit farther than this many resolutions from its seed, in (u, v), is rejected.
constexpr double kExitRatio = 500;

/// The distance in (u, v), where parameters a period apart stand for the same place.
double PeriodicDistance(const QelSurface& surface, const QelSurParam& a, const QelSurParam& b) {
  // Folding leaves at most half a period: with period 10, a difference of 9.5 becomes 9.5 - 10 * 1
  // = -0.5. A period of zero or less marks a direction that does not repeat, and the difference
  // stays as it is.
  auto fold = [](double d, double period) {
    return period > 0 ? d - period * std::round(d / period) : d;
  };
  return std::hypot(fold(a.GetU() - b.GetU(), surface.GetPeriodU()),
                    fold(a.GetV() - b.GetV(), surface.GetPeriodV()));
}

}  // namespace

// ---- The merged seeds ----

QelExtruderC0InitialPoints::QelExtruderC0InitialPoints(int count, const QelSetOfSurParams& inits1,
                                                       const QelSetOfSurParams& inits2, bool merge,
                                                       bool indexByMerged)
    : _Count(count),
      _Inits1(inits1),
      _Inits2(inits2),
      _Merge(merge),
      _IndexByMerged(indexByMerged) {}

// Rebuilds everything from the given seeds, so a repeated call does not pile up entries. The signs
// run parallel to the merged lists, the two index lists parallel to the given seeds.
void QelExtruderC0InitialPoints::Merge() {
  _Signs.clear(), _FirstIndex.clear(), _SecondIndex.clear();
  _Merged1.Clear(), _Merged2.Clear();
  if (_Count < 1) return;
  // Get would run past the end of a list that is too short, so the count drops to 0 and the merged
  // lists stay empty.
  if (_Inits1.GetSize() < _Count || _Inits2.GetSize() < _Count) {
    QelVyrnull();
    _Count = 0;
    return;
  }
  for (int i = 1; i <= _Count; ++i) {
    const QelSurParam& p1 = _Inits1.Get(i);
    const QelSurParam& p2 = _Inits2.Get(i);
    int found = 0;
    for (int j = 1; _Merge && _SearchAll && j <= _Merged1.GetSize() && !found; ++j) {
      if (_Merged1.Get(j) == p1 && _Merged2.Get(j) == p2) found = j;
    }
    if (!found) {
      _Signs.push_back(kAnySide);
      _Merged1.Append(p1);
      _Merged2.Append(p2);
      found = _Merged1.GetSize();
    }
    // Both indexes are the merged position, so a repeat finds its own exit.
    _FirstIndex.push_back(found);
    _SecondIndex.push_back(found);
  }
}

// ---- The computer ----

QelExtruderC0MeridianCurveComputer::QelExtruderC0MeridianCurveComputer(QelGeoFactory* factory,
                                                                       const QelTopData* data)
    : QelTopOperator(factory, data),
      _Tolerance(factory ? factory->GetTolerance() : &QelGetDefaultTolerance()) {
  SetOperatorId(GetQelExtruderC0MeridianCurveComputerDefaultOperatorId());
}

QelExtruderC0MeridianCurveComputer::~QelExtruderC0MeridianCurveComputer() {
  _Intersection.reset();
  _Inits1.Clear(), _Inits2.Clear();
  _Exits.reset();
  _CuttingParams.reset();
  // Points rest on the curve, so they go before it.
  ClearPoints(true);
  if (_Curve) {
    QelGeoFactory* factory = GetFactory();
    // The leaf curves are collected while the curve is still intact, since they are removed one by
    // one after it.
    std::vector<QelCurve*> parts;
    QelEdgeCurveIterator leaves(_Curve);
    while (QelCurve* leaf = leaves.Next()) parts.push_back(leaf);
    if (factory) {
      factory->Remove(_Curve, 0);
      for (QelCurve* part : parts) factory->Remove(part, 0);
    }
    QelRelease(_Curve, this);
    _Curve = nullptr;
  }
}

// Slots are emptied but the table keeps its size. Without remove, only the computer's reference is
// given up and the points stay in the factory.
void QelExtruderC0MeridianCurveComputer::ClearPoints(bool remove) {
  for (QelPointOnEdgeCurve*& point : _Points) {
    if (!point) continue;
    if (remove && GetFactory()) GetFactory()->Remove(point, 1);
    QelRelease(point, this);
    point = nullptr;
  }
}

// Slots count from 0, and growing the table fills the gap with nulls. The computer holds a
// reference on each stored point until it is taken, replaced or cleared.
void QelExtruderC0MeridianCurveComputer::SetPoint(int k, QelPointOnEdgeCurve* point) {
  if (k >= static_cast<int>(_Points.size())) _Points.resize(k + 1, nullptr);
  if (_Points[k] && _Points[k] != point) {
    // An end point of the curve gives way to the point of a seed.
    if (GetFactory()) GetFactory()->Remove(_Points[k], 1);
    QelRelease(_Points[k], this);
  }
  _Points[k] = point;
  if (point) QelAddRef(point, this);
}

void QelExtruderC0MeridianCurveComputer::SetIntersection(QelIntersectionSurSur* intersection,
                                                         bool withInits) {
  // The computer owns the intersection from here on and deletes the one it held before.
  _Intersection.reset(intersection);
  _WithInits = withInits;
}

// Merge must have run already, because the merged lists and their count are read now. When owned
// is false the caller has to keep the seeds alive through the run, as MakePoints and CatchUp still
// read them.
void QelExtruderC0MeridianCurveComputer::SetInitialPoints(QelExtruderC0InitialPoints* seeds,
                                                          bool owned) {
  _Seeds = seeds;
  _OwnedSeeds.reset(owned ? seeds : nullptr);
  if (!seeds) return;
  _Inits1 = seeds->GetMerged1();
  _Inits2 = seeds->GetMerged2();
  _Signs = seeds->GetSigns();
  _InitCount = seeds->GetMergedCount();
}

void QelExtruderC0MeridianCurveComputer::SetLevelFlags(bool sweepTopoSpec, bool indexByMerged,
                                                       bool exitCheck, bool exitCheck2) {
  _SweepTopoSpec = sweepTopoSpec;
  _IndexByMerged = indexByMerged;
  _ExitCheck = exitCheck;
  _ExitCheck2 = exitCheck2;
}

// Call this after the other setters and before the run: a setting changed later no longer reaches
// the intersection.
void QelExtruderC0MeridianCurveComputer::SetUpIntersection() {
  if (!_Intersection) return;
  if (_SweepTopoSpec && _WithInits) _Intersection->SetSweepTopoSpec(2, -1);
  if (_InitCount > 0) _Intersection->SetInitialPoints(_Inits1, _Inits2);
  if (_NonCutting) _Intersection->SetNonCutting(true);
  if (_OnlyBetweenInits) _Intersection->SetOnlyBetweenInits(true);
  if (_ForcedConvergeInit) _Intersection->SetForcedConvergeInit(true);
}

// Giving up the reference and the pointer together passes the curve to the caller; the destructor
// then finds nothing to remove.
QelEdgeCurve* QelExtruderC0MeridianCurveComputer::TakeCurve() {
  QelEdgeCurve* curve = _Curve;
  if (curve) QelRelease(curve, this);
  _Curve = nullptr;
  return curve;
}

// A slot can be taken once; a second call, like an index out of range, answers null.
QelPointOnEdgeCurve* QelExtruderC0MeridianCurveComputer::TakePoint(int k) {
  if (k < 0 || k >= static_cast<int>(_Points.size())) return nullptr;
  QelPointOnEdgeCurve* point = _Points[k];
  if (point) QelRelease(point, this);
  _Points[k] = nullptr;
  return point;
}

void QelExtruderC0MeridianCurveComputer::RequireDefinitionOfInputAndOutputObjects() {
  AddInputObject(_Surface1, kInputRole);
  AddInputObject(_Surface2, kInputRole);
}

QelVyrOperator::QelCheckDiagnostic QelExtruderC0MeridianCurveComputer::CheckOutput(QelVyrOutput&) {
  // The init count is that of the merged seeds, so repeats do not upset the comparison; without
  // seeds both counts are 0.
  return _CurveCount == 1 && _ExitCount == _InitCount ? QelCheckOK : QelCheckKO;
}

// The return value is 0 on every path; success is told by _Ok and the counts.
int QelExtruderC0MeridianCurveComputer::RunOperator() {
  _Ok = true;
  if (!_Intersection) return 0;
  _Intersection->Run();
  _CurveCount = _Intersection->GetNumberOfCurves();
  _ExitCount = 0;
  if (_CurveCount == 1) {
    _Intersection->BeginCurves();
    while (_Intersection->NextCurve()) {
      QelPointOnEdgeCurve *start = nullptr, *end = nullptr;
      _Curve = _Intersection->GetEdgeCurve(&start, &end);
      QelAddRef(_Curve, this);
      // Slots 0 and 1 first hold the ends of the curve. With seeds, MakePoints replaces them by
      // the points of the first two.
      SetPoint(0, start);
      SetPoint(1, end);
      if (_InitCount > 0) {
        _Exits.reset(_Intersection->GetExits());
        if (_Exits && _Exits->GetSize() != _InitCount) {
          _Ok = false;
          // Keeping the curve despite the wrong number of exits is what lets MakePoints try
          // CatchUp; once it is removed, there is nothing to project on.
          if (!_KeepCurves) {
            GetFactory()->Remove(_Curve, 1);
            QelRelease(_Curve, this);
            _Curve = nullptr;
          }
        } else if (_Exits && _Intersection->IsUnstable()) {
          // An unstable intersection is only reported; the result still counts as good.
          QelVyrOutput::GetOut() << "QelExtruder::CreateC0MeridianCurve unstable warning"
                                 << std::endl;
          qelvyrerrordebugoneshotormore();
        }
        if (_Exits) _ExitCount += _Exits->GetSize();
        _CuttingParams.reset(_Intersection->GetCuttingParams());
      }
    }
  } else {
    // This branch is reached with no curve or several, so the result is false and MakePoints
    // places nothing from exits.
    _Ok = _CurveCount == 1;
  }
  MakePoints();
  return 0;
}

// Works in three steps: points from the exits, a check of those exits, then a catch-up by
// projection if either went wrong. The last two depend on the level flags.
void QelExtruderC0MeridianCurveComputer::MakePoints() {
  const int n = _Seeds ? _Seeds->GetCount() : 0;
  _CatchUpFailed = false;
  if (n > static_cast<int>(_Points.size())) _Points.resize(n, nullptr);
  QelGeoFactory* factory = GetFactory();
  if (_Ok && _Curve && _Exits && _Exits->GetSize() >= 1) {
    for (int i = 1; i <= n && _Ok; ++i) {
      const int k = _IndexByMerged ? _Seeds->GetSecondIndex(i) : _Seeds->GetFirstIndex(i);
      // Positions count from 1. A seed at position 3 with only two exits has no place on the
      // curve, and the loop stops through its _Ok condition.
      if (k < 1 || k > _ExitCount) {
        _Ok = false;
        continue;
      }
      SetPoint(i - 1, factory->CreatePointOnEdgeCurve(
                          _Curve, _Curve->CreateParam(_Exits->Get(k).GetParam()), _Curve));
    }
  }
  // Rejected exits take their points with them, so CatchUp starts with empty slots.
  if (_ExitCheck && _ExitCheck2 && _Ok && !CheckExits(nullptr)) {
    qelvyrerrordebugoneshotormore();
    _Ok = false;
    ClearPoints(true);
  }
  if (!_Ok && _Curve && _ExitCheck) {
    qelvyrerrordebugoneshotormore();
    if (n >= 1 && _Seeds->GetMergedCount() >= 1) {
      _Ok = CatchUp();
      // TakeMeridianOutputs reads this flag to decide whether a second pass, with forced
      // convergence, is worth running.
      _CatchUpFailed = !_Ok;
    }
  }
}

// Compares exit i with merged seed i on both surfaces. A null output makes the check silent;
// otherwise each exit is described there, even when no distance can be measured.
bool QelExtruderC0MeridianCurveComputer::CheckExits(QelVyrOutput* output) {
  int m = _InitCount;
  bool consistent = true;
  if (m != 0 && (_Inits1.GetSize() != m || _Inits2.GetSize() != m || _ExitCount != m)) {
    consistent = false;
    // With counts that disagree, exits and seeds cannot be paired. Zero switches the distances off
    // while the loop can still print the exits.
    m = 0;
  }
  if (!_Curve || !_Exits) return consistent;
  const double r = GetFactory()->GetResolution(0);
  QelPCurve* p1 = _Curve->GetPCurve(_Surface1);
  QelPCurve* p2 = _Curve->GetPCurve(_Surface2);
  for (int i = 1; i <= _ExitCount && i <= _Exits->GetSize(); ++i) {
    const QelCrvParam& exit = _Exits->Get(i);
    if (output) {
      *output << " Exit " << i << " : Arc = " << exit.GetArc()
              << " LocalParam = " << exit.GetLocalParam() << " Param = " << exit.GetParam()
              << std::endl;
    }
    if (m == 0 || !p1 || !p2) continue;
    // The exit is a parameter of the edge curve, so it is converted to the p-curve's own before
    // (u, v) can be read.
    const QelSurParam e1 =
        p1->EvalSurParam(_Curve->ConvertParam(_Curve->CreateParam(exit.GetParam()), _Curve, p1));
    const QelSurParam e2 =
        p2->EvalSurParam(_Curve->ConvertParam(_Curve->CreateParam(exit.GetParam()), _Curve, p2));
    const double d1 = PeriodicDistance(*_Surface1, _Inits1.Get(i), e1);
    const double d2 = PeriodicDistance(*_Surface2, _Inits2.Get(i), e2);
    // One surface is enough to reject: with r = 0.001 the limit is 0.5, so a distance of 0.6 gives
    // a ratio of 600 and fails.
    const bool rejected = d1 / r > kExitRatio || d2 / r > kExitRatio;
    if (rejected) consistent = false;
    if (output) {
      *output << " Exit " << i << " Init "
              << "(" << _Inits1.Get(i).GetU() << "," << _Inits1.Get(i).GetV() << ")"
              << "*"
              << "(" << _Inits2.Get(i).GetU() << "," << _Inits2.Get(i).GetV() << ")"
              << "  "
              << " Exit "
              << "(" << e1.GetU() << "," << e1.GetV() << ")"
              << "*"
              << "(" << e2.GetU() << "," << e2.GetV() << ")" << std::endl;
      *output << " Exit " << i << " Distance(1) to init: " << d1 << " (ResolutionRatio = " << d1 / r
              << ")"
              << " Exit " << i << " Distance(2) to init: " << d2 << " (ResolutionRatio = " << d2 / r
              << ")" << (rejected ? " <----- " : "") << std::endl;
    }
  }
  return consistent;
}

// Projects each merged seed, as a point of the first surface, onto the curve and places the given
// seeds at the chosen feet. It is all or nothing: one seed without an acceptable foot fails the
// whole attempt. The caller must have checked that the curve and the seeds exist.
bool QelExtruderC0MeridianCurveComputer::CatchUp() {
  _CatchUpRun = true;
  QelGeoFactory* factory = GetFactory();
  QelPCurve* onFirst = _Curve->GetPCurve(_Surface1);
  if (!onFirst) return false;
  const double t = _Tolerance->GetResolution();
  // The distances compared below are squared, so the tolerance is squared too.
  const double t2 = t * t;
  std::vector<QelPointOnSurface*> created;
  std::unique_ptr<QelProjectionPtCrv> projection;
  bool placed = true;
  for (int j = 1; j <= _Seeds->GetMergedCount() && placed; ++j) {
    const QelSurParam& init = _Seeds->GetMerged1().Get(j);
    QelPointOnSurface* seed = factory->CreatePointOnSurface(init, _Surface1);
    created.push_back(seed);
    if (!projection) {
      projection.reset(QelCreateProjection(factory, GetSoftwareConfiguration(), seed, _Curve));
    } else {
      projection->SetPoint(seed);
    }
    projection->Run();
    if (projection->GetNumberOfPoints() == 0) {
      placed = false;
      break;
    }
    // The best foot: near in space, then near the seed in (u, v).
    QelCrvParam best;
    double bestD = 0, bestE = 0;
    projection->BeginPoints();
    for (int k = 0; projection->NextPoint(); ++k) {
      const QelCrvParam param = _Curve->CreateParam(projection->GetCrvParam().GetParam());
      const double d = (_Curve->EvalPoint(param) - seed->GetMathPoint()).SquareNorm();
      const QelSurParam uv = onFirst->EvalSurParam(_Curve->ConvertParam(param, _Curve, onFirst));
      const double e = std::pow(PeriodicDistance(*_Surface1, init, uv), 2);
      // While the best foot is out of tolerance, a nearer one wins; once both are within it, (u,
      // v) decides. With t2 = 0.01, a foot at 0.0025 replaces one at 0.04, and a later one at
      // 0.0036 still wins if its bestE is smaller. This separates feet that coincide in space but
      // not on the surface.
      if (k == 0 || (bestD > d && bestD > t2) || (t2 >= d && t2 >= bestD && bestE > e)) {
        best = param, bestD = d, bestE = e;
      }
    }
    const double u = QelComputeUVTolerance::QelGetUVTolerance(
        GetSoftwareConfiguration(), _Surface1, init, 100 * factory->GetResolution(0));
    // A foot close in space may still lie elsewhere in the surface's parameters, and is then
    // refused.
    if (bestE > u * u) {
      placed = false;
      break;
    }
    QelPointOnEdgeCurve* point = factory->CreatePointOnEdgeCurve(_Curve, best, _Curve);
    // This may swap the point for a new one, so it has to come before the point is stored in a
    // slot.
    CorrectEnd(point, init, t);
    bool first = true;
    for (int i = 1; i <= _Seeds->GetCount(); ++i) {
      // Given seeds merged into position j share its parameter but not the object: the first takes
      // the point itself and later ones get their own, because slots are released and removed
      // separately.
      if (_Seeds->GetSecondIndex(i) != j) continue;
      SetPoint(i - 1,
               first ? point : factory->CreatePointOnEdgeCurve(_Curve, point->GetParam(), _Curve));
      first = false;
    }
    // No slot took the point, so it must not stay behind in the factory.
    if (first) factory->Remove(point);
  }
  // Points already placed for earlier seeds are withdrawn as well.
  if (!placed) ClearPoints(true);
  // The projection was last set on one of the seed points, so it goes before they are removed.
  projection.reset();
  for (QelPointOnSurface* seed : created) factory->Remove(seed);
  return placed;
}

// On a curve whose ends meet in space, a projection can land on the wrong end. The point moves to
// the other end only when that one is strictly nearer the seed in (u, v) and within the confusion.
// CatchUp has already made sure that the p-curve on the first surface exists.
void QelExtruderC0MeridianCurveComputer::CorrectEnd(QelPointOnEdgeCurve*& point,
                                                    const QelSurParam& init, double confusion) {
  QelPCurve* onFirst = _Curve->GetPCurve(_Surface1);
  const QelCrvParam start = _Curve->GetStartLimit(), end = _Curve->GetEndLimit();
  const QelSurParam atStart = onFirst->EvalSurParam(_Curve->ConvertParam(start, _Curve, onFirst));
  const QelSurParam atEnd = onFirst->EvalSurParam(_Curve->ConvertParam(end, _Curve, onFirst));
  const double s = std::pow(PeriodicDistance(*_Surface1, init, atStart), 2);
  const double e = std::pow(PeriodicDistance(*_Surface1, init, atEnd), 2);
  const QelCrvParam at = point->GetParam();
  const bool isStart = IsEqualForCrvParam(at, start, _Curve),
             isEnd = IsEqualForCrvParam(at, end, _Curve);
  const double c2 = confusion * confusion;
  QelCrvParam candidate;
  // With confusion 0.1, c2 is 0.01: a point at the end with s = 0 and e = 0.25 moves to the start.
  // Equal distances change nothing.
  if (e > s && s <= c2 && isEnd) {
    candidate = start;
  } else if (s > e && e <= c2 && isStart) {
    candidate = end;
  } else {
    return;
  }
  // Ends that are apart in space are truly different places, so the point stays where the
  // projection put it.
  if ((_Curve->EvalPoint(candidate) - _Curve->EvalPoint(at)).Norm() > confusion) return;
  // No slot holds the old point yet, so removing it is enough; the caller gets the new one through
  // the reference.
  GetFactory()->Remove(point);
  point = GetFactory()->CreatePointOnEdgeCurve(_Curve, candidate, _Curve);
}

}  // namespace galvorn
