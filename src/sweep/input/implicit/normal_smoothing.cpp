// The smoothing of the support normals that implicit profiles place their sections from: normal
// combs along the pieces of the guide, improved together into one smoothed comb per side.

#include <algorithm>
#include <memory>
#include <vector>

#include "galvorn/comb/comb_improvement.h"
#include "galvorn/comb/smoothed_comb.h"
#include "galvorn/core/debug_trace.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/mapping.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/implicit_profile.h"
#include "galvorn/sweep/input/new_normal_function.h"
#include "galvorn/sweep/input/reference_element.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"

namespace galvorn {

// Null means that the caller has no smoothed normals for this side: smoothing is off, still
// pending, or produced no comb. The profile keeps ownership of a comb it returns.
const QelFrFSmoothedComb* QelFrFImplicitProfileCx2::SmoothedCombOf(int side) const {
  if (side < 0 || side > 1 || _SmoothMode == 0 || _SmoothPending) return nullptr;
  return _SmoothedCombs[side];
}

int QelFrFImplicitProfileCx2::SmoothedCombIndex(int curve) const {
  // The lists of a comb built per frame domain run in domain order, whatever the sense of the
  // guide's curves against the frame's domains.
  return _IntersectionCoupling && _Frame ? _Frame->GetCurrentDomain() : curve;
}

// Clearing the pointer keeps the destructor from deleting the comb again. The ownership flag
// returns to true, which is harmless for an empty slot.
void QelFrFImplicitProfileCx2::DropSmoothedComb(int side) {
  if (_SmoothedCombsOwned[side]) delete _SmoothedCombs[side];
  _SmoothedCombs[side] = nullptr;
  _SmoothedCombsOwned[side] = true;
}

// Runs the pending smoothing once. It must precede SmoothedCombOf, which answers null while the
// work is pending. A frame without domains leaves the request pending, so a later call can still
// carry it out.
void QelFrFImplicitProfileCx2::SmoothNormal() {
  if (_SmoothMode == 0 || !_SmoothPending) return;
  if (!_Frame || !_Coupling) {
    QelVyrnull();
    return;
  }
  QelFrFCombTraceBlock trace("QelFrFImplicitProfileCx2::SmoothNormal");
  if (_Frame->GetNbDomains() == 0) return;

  const bool infra = GetVyrLevel() >= QelVyrVersionLevel_Blend_TopoSweepInfra;
  // A profile with a support on the second side alone is smoothed only from the infra level on.
  // Below it the request is dropped, and the cleared pending flag makes both needs false.
  int count = 0;
  if (_RefElements[0]) {
    count = _RefElements[1] ? 2 : 1;
  } else if (_RefElements[1] && infra) {
    count = 1;
  } else {
    _SmoothPending = 0;
  }
  bool needs[2] = {false, false};
  for (int side = 0; side < 2; ++side) {
    const QelFrFRefElement* element = _RefElements[side];
    // A side needs smoothing only when its support follows a chain and its normals are not already
    // C1 there.
    needs[side] = _SmoothPending && element && element->GetCcv() &&
                  !const_cast<QelFrFRefElement*>(element)->IsC1ContinuousOnDomain();
  }
  // Cleared before the combs are built, so a later call does not repeat the work, whatever its
  // outcome.
  _SmoothPending = 0;
  if (!needs[0] && !needs[1]) return;

  const int saved = _Frame->GetCurrentDomainIndex();
  try {
    if (infra) {
      for (int side = 0; side < 2; ++side)
        if (needs[side]) SmoothSideNormal(side);
    } else {
      for (int side = 0; side < count; ++side)
        if (needs[side]) SmoothSideNormal(side);
    }
  } catch (const QelError&) {
    // A failure on one side discards both. With the mode at 0, SmoothedCombOf answers null from
    // here on, and the error still goes to the caller.
    _SmoothMode = 0;
    DropSmoothedComb(0);
    DropSmoothedComb(1);
    throw;
  }
  // The frame's former domain is set on both objects, so the coupling ends on the same domain as
  // the frame.
  _Frame->SetCurrentDomain(saved);
  _Coupling->SetCurrentDomain(saved);
}

/// The working data of one side's smoothing.
struct QelFrFImplicitProfileCx2::SideCombs {
  // Owns the combs, while list holds plain pointers to them in the same order. The list must not
  // be used once this vector is cleared.
  std::vector<std::unique_ptr<QelNewNormalFunction>> owned;
  QelListPtrQelFrFGeneralComb list;
  /// The positions, from 0, of the combs that start a run after a degenerate guide curve.
  std::vector<int> boundaries;
  /// Per frame domain, by domain index, the number of its pieces (intersection coupling only).
  std::vector<int> piecesPerDomain;
  // Stays null for an intersection coupling, whose combs take their positions from the frame
  // domains instead.
  QelFrFCompositeCurveMapping* mapping = nullptr;
  QelFrFCompositeCurve* chain = nullptr;
  int domainOrientation = 1;
  int guideOrientation = 1;
  double angle = 0.0;  // radians

  void Add(std::unique_ptr<QelNewNormalFunction> comb, QelSoftwareConfiguration* configuration) {
    if (configuration && galvorn::GetVyrLevel(configuration, "SweepSetSoftwareConfiguration") >=
                             QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV4) {
      comb->SetSoftwareConfiguration(configuration);
    }
    // The plain pointer has to be taken before the move below, which leaves comb null.
    list.Append(comb.get());
    owned.push_back(std::move(comb));
  }
};

namespace {

/// [start, end] cut at the given parameters, in their order.
std::vector<double> CutBounds(double start, double end, const std::vector<double>& cuts) {
  // Two cuts give three pieces: 0 to 10 cut at 3 and 7 yields 0, 3, 7, 10. Nothing is sorted, so
  // the cuts must already run from start to end.
  std::vector<double> bounds{start};
  bounds.insert(bounds.end(), cuts.begin(), cuts.end());
  bounds.push_back(end);
  return bounds;
}

}  // namespace

// Chooses how the side's combs are built from the coupling type, then hands them to
// ImproveSideCombs. The old comb goes first, so an early return leaves the side without one rather
// than with a stale one.
void QelFrFImplicitProfileCx2::SmoothSideNormal(int side) {
  if (!_Frame || !_Coupling || !_Factory || side < 0 || side > 1) {
    QelVyrnull();
    return;
  }
  DropSmoothedComb(side);
  const int guide = GetSideGuideIndex(side);
  SideCombs combs;
  // Below this level both orientations stay at 1, so no order is reversed, and ImproveSideCombs
  // may pass _Orientation to the improvement instead.
  if (GetVyrLevel() >= QelVyrVersionLevel_Sweep_2DCombCleaner) {
    combs.domainOrientation = _Coupling->GetDomainOrientation();
    combs.guideOrientation = _Coupling->GetGuideOrientation(guide);
  }
  combs.chain = _RefElements[side] ? _RefElements[side]->GetCcv() : nullptr;
  if (!combs.chain) {
    QelVyrnull();
    return;
  }
  // A tolerance that is zero or negative means the factory's angular resolution.
  combs.angle = _SmoothTolerance > 0.0 ? _SmoothTolerance : _Factory->GetResolution(1);

  int type = 0;
  _Coupling->GetCouplingType(type);
  if (type == QelFrFCoupling::kIntersection) {
    _IntersectionCoupling = 1;
    BuildFrameDomainCombs(side, guide, combs);
  } else {
    _IntersectionCoupling = 0;
    if (!BuildGuideCurveCombs(side, guide, combs)) return;
  }
  ImproveSideCombs(side, guide, combs);
}

// One comb per piece of each frame domain, the domains cut at the coupling's forced C1 cuts.
void QelFrFImplicitProfileCx2::BuildFrameDomainCombs(int side, int guide, SideCombs& combs) {
  QelRawColldouble cutParams;
  QelRawCollint cutDomains;
  _Coupling->ComputeC1Cuts(2, cutParams, cutDomains, -1, -1);
  const int n = combs.chain->GetNumberOfCurves();
  QelSoftwareConfiguration* configuration = GetSoftwareConfiguration();
  combs.piecesPerDomain.assign(n, 0);
  for (int d = 0; d < n; ++d) {
    // The loop follows the chain, and each index is reversed on its own. With 4 curves, a reversed
    // domain sense and a forward guide, step 0 pairs domain 3 with guide curve 0.
    const int dd = combs.domainOrientation < 0 ? n - 1 - d : d;
    const int cc = combs.guideOrientation < 0 ? n - 1 - d : d;
    const QelMathInterval* domain = _Frame->GetDomain(dd);
    if (!domain) {
      QelVyrnull();
      continue;
    }
    std::vector<double> cuts;
    // The collections are indexed from 1, but the domain numbers stored in them count from 0.
    for (int k = 1; k <= cutDomains.Size(); ++k)
      if (cutDomains[k] == dd) cuts.push_back(cutParams[k]);
    const std::vector<double> bounds = CutBounds(domain->GetStart(), domain->GetEnd(), cuts);
    for (std::size_t piece = 0; piece + 1 < bounds.size(); ++piece) {
      const double interval[2] = {bounds[piece], bounds[piece + 1]};
      // The domain, curve and guide numbers are passed counted from 1, hence the three increments.
      auto comb = std::make_unique<QelNewNormalFunction>(
          this, 0, _RefElements[side], _Frame, dd + 1, _Coupling, cc + 1, guide + 1, interval);
      comb->SkipEvaluationContextReset();
      combs.Add(std::move(comb), configuration);
    }
    // Stored under the domain index, not the loop index, because the result lists are put into
    // domain order before these counts are applied to them.
    combs.piecesPerDomain[dd] = static_cast<int>(bounds.size()) - 1;
  }
}

// One comb per piece of each guide curve, the curves cut at their tangency breaks; only the
// imposed-points coupling keeps the guide mappings this needs.
bool QelFrFImplicitProfileCx2::BuildGuideCurveCombs(int side, int guide, SideCombs& combs) {
  QelFrFCompositeCurve* guideChain = _Coupling->GetGuide(guide);
  QelFrFCompositeCurveMapping** mappings = _Coupling->GetCompositeCurveMappings();
  combs.mapping = mappings ? mappings[guide] : nullptr;
  if (!guideChain || !combs.mapping) {
    QelVyrnull();
    return false;
  }
  QelRawCollint breakCurves;
  QelRawColldouble breakParams;
  guideChain->FindInnerDiscontinuities(1, 1, &breakCurves, &breakParams);
  std::vector<double> breaks;
  // The breaks are converted to global parameters, the same scale as the curve ends below, so that
  // they can serve as cuts between them.
  for (int k = 1; k <= breakCurves.Size(); ++k)
    breaks.push_back(combs.mapping->GetGlobalParam(breakCurves[k], breakParams[k]));

  const int n = combs.chain->GetNumberOfCurves();
  QelSoftwareConfiguration* configuration = GetSoftwareConfiguration();
  for (int d = 0; d < n; ++d) {
    // The list size before this curve's pieces are added is the position, from 0, of its first
    // comb. A degenerate curve is not skipped; it still gets its combs.
    if (guideChain->IsCrvDegenerate(d)) combs.boundaries.push_back(combs.list.Size());
    const double start = combs.mapping->GetGlobalParam(
        guideChain->GetCurveExtremityPosition(d, QelFrFCompositeCurve::kStart));
    const double end = combs.mapping->GetGlobalParam(
        guideChain->GetCurveExtremityPosition(d, QelFrFCompositeCurve::kEnd));
    std::vector<double> cuts;
    for (int k = 1; k <= breakCurves.Size(); ++k)
      if (breakCurves[k] == d) cuts.push_back(breaks[k - 1]);
    const std::vector<double> bounds = CutBounds(start, end, cuts);
    for (std::size_t piece = 0; piece + 1 < bounds.size(); ++piece) {
      const double interval[2] = {bounds[piece], bounds[piece + 1]};
      combs.Add(std::make_unique<QelNewNormalFunction>(this, 0, _RefElements[side], combs.mapping,
                                                       d + 1, interval),
                configuration);
    }
  }
  return true;
}

namespace {

/// The entries of both lists reversed whole.
void ReverseLists(QelRawCollint& groups, QelRawColldouble& shifts) {
  QelRawCollint reversedGroups;
  QelRawColldouble reversedShifts;
  for (int i = groups.Size(); i >= 1; --i) reversedGroups.Append(groups[i]);
  for (int i = shifts.Size(); i >= 1; --i) reversedShifts.Append(shifts[i]);
  groups = reversedGroups;
  shifts = reversedShifts;
}

/// One entry per domain: that of its first piece. The others must agree with it. The lists run
/// in domain order, reversed already when the combs were built against it.
void KeepFirstPieceOfEachDomain(const std::vector<int>& piecesPerDomain, QelRawCollint& groups,
                                QelRawColldouble& shifts) {
  // For domains with 2 and 1 pieces, three entries come in and the first and third remain. A
  // disagreement is only reported, once per case, and does not stop the smoothing.
  const int disagreeing = KeepFirstPieceOfEachRun(piecesPerDomain, groups, shifts);
  for (int k = 0; k < disagreeing; ++k) {
    QelVyrOutput::GetOut() << " QelFrFSegmentProfile C1Mode:: Probleme de lissage du peigne "
                           << '\n';
  }
}

}  // namespace

// Improves the side's combs together and stores the result as the smoothed comb. The lists it
// returns have one entry per comb in build order, so they are brought to frame domain order and
// then reduced to one entry per domain.
void QelFrFImplicitProfileCx2::ImproveSideCombs(int side, int, SideCombs& combs) {
  std::unique_ptr<QelCombImprovement> improvement(
      CreateQelCombImprovement(_Factory, combs.list, GetVyrLevel(), QelSkillAdvanced));
  if (!improvement) {
    QelVyrnull();
    return;
  }
  if (GetVyrLevel() < QelVyrVersionLevel_Sweep_2DCombCleaner && _Orientation)
    improvement->SetOrientation(*_Orientation);
  const double degrees = combs.angle * QelRadianToDegree;
  improvement->SetAngularTolerance(degrees);
  improvement->SetDerivativeRatio(GetTolerance()->GetNoiseRatio());
  // The permitted deviation stays a tenth of a degree under the angular tolerance but not below
  // 0.1: a tolerance of 0.5 degrees allows 0.4, and one of 0.15 allows 0.1.
  improvement->SetMaxDeviation(std::max(degrees - 0.1, 0.1), 0);
  if (combs.chain->IsClosed()) improvement->SetClosed(1);

  const int combCount = combs.list.Size();
  QelRawCollint fixed;
  const auto contains = [&fixed](int value) {
    for (int k = 1; k <= fixed.Size(); ++k)
      if (fixed[k] == value) return true;
    return false;
  };
  // A boundary e, counted from 0, fixes the connections e and e + 1, which lie before and after
  // its comb. Among 5 combs, boundary 2 gives 2 and 3, boundary 0 only 1 and boundary 4 only 4, as
  // the valid connections run from 1 to 4.
  for (const int e : combs.boundaries) {
    if (e > 0) fixed.Append(e);
    if (e + 1 < combCount) fixed.Append(e + 1);
  }
  // The connections from SetSmoothing are added unless a boundary or an earlier entry already gave
  // them.
  for (int k = 1; k <= _FixedCombs.Size(); ++k)
    if (!contains(_FixedCombs[k])) fixed.Append(_FixedCombs[k]);
  improvement->SetConnectionsToKeep(fixed);

  improvement->Run();
  QelFrFCompositeCurve* curve = nullptr;
  QelRawCollint groups;
  QelRawColldouble shifts;
  improvement->GetResult(curve, groups, shifts);
  // The reversal must come before the reduction, whose piece counts are in domain order. With
  // pieces {1, 2} built backwards, the entries b, b, a become a, b, b and then a, b.
  if (combs.domainOrientation < 0) ReverseLists(groups, shifts);
  bool cut = false;
  // Without a cut domain the lists already have one entry per domain and stay as they are. For
  // guide curve combs the counts are empty, so those lists are not reduced.
  for (const int pieces : combs.piecesPerDomain) cut = cut || pieces > 1;
  if (cut) KeepFirstPieceOfEachDomain(combs.piecesPerDomain, groups, shifts);

  // Taken from the first comb while it still exists, as the combs are destroyed further down; an
  // empty list uses the option (1, 1).
  const QelMathAttrScaleOption option =
      combCount > 0 ? combs.owned.front()->GetScaleOption() : QelMathAttrScaleOption(1, 1);
  if (curve) {
    _SmoothedCombs[side] = new QelFrFSmoothedComb(curve, combs.mapping, groups, shifts, option);
    _SmoothedCombsOwned[side] = true;
    ReleaseCompositeCurve(curve);
  }
  // The status has to be read before the improvement is destroyed. The improvement in turn goes
  // before the combs, because it was created on the list that points to them.
  const int status = improvement->GetDiagnostic();
  improvement.reset();
  combs.owned.clear();
  if (status != 0)
    throw QelGeoOpInError("GeoOpInSweepSmoothData_ERR_3024", "QelGeometricOperators");
}

}  // namespace galvorn
