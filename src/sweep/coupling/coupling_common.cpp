/*
 * Keeps the state that a coupling of several guide curves shares: the counted guides with their
 * directions, the domains with the curves that belong to them, and the current domain with its
 * piece and working ranges. The constructors fix the guides, and SetDomains must follow before a
 * domain can be selected. ComputeC1Cuts walks the domains and guides, turns breaks of the guide
 * curves into coupling parameters through GetCouplingParam, and then sorts and thins them. The
 * methods for evaluation and imposed points mostly just report the call and give an empty or
 * failing answer.
 */
#include "sweep/coupling/coupling_common.h"

#include <algorithm>
#include <memory>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/mapping.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/analysis/continuity_analysis.h"
#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

namespace {

/// The most breaks of one curve that the older analysis treats, and the most domains that a
/// forced cut treats.
constexpr int kMostBreaksPerCurve = 10;
constexpr int kMostForcedDomains = 10;

}  // namespace

QelFrFCouplingCx2::QelFrFCouplingCx2(const QelFrFObject& owner, int n,
                                     QelFrFCompositeCurve* const* guides)
    : QelFrFCoupling(owner), _Factory(owner.GetFactory(1)) {
  AdoptGuides(guides ? n : 0, guides);
}

QelFrFCouplingCx2::QelFrFCouplingCx2(const QelFrFObject& owner,
                                     const QelList<QelFrFCompositeCurve*>* guides)
    : QelFrFCoupling(owner), _Factory(owner.GetFactory(0)) {
  if (guides != nullptr) AdoptGuides(guides->Size(), guides->IsEmpty() ? nullptr : guides->Data());
}

// Takes one reference on each guide that is not null; the destructor gives it back. The lists per
// guide get their size here, so without guides they stay empty and no guide index may be used on
// them.
void QelFrFCouplingCx2::AdoptGuides(int n, QelFrFCompositeCurve* const* guides) {
  if (n <= 0 || guides == nullptr) return;
  _NbGuides = n;
  _Guides.assign(guides, guides + n);
  if (_Guides[0] != nullptr) {
    QelSoftwareConfiguration* configuration = _Guides[0]->GetSoftwareConfiguration();
    if (galvorn::GetVyrLevel(configuration) >= QelVyrVersionLevel_Sweep_Rule_INF_1)
      SetSoftwareConfiguration(configuration);
  }
  // Order 0 counts as forward, because the cuts test only for a negative order. A working curve of
  // -1 means that none has been set.
  _Orientations.assign(n, 1);
  _DomainOrders.assign(n, 0);
  _WorkingLowCurves.assign(n, -1);
  for (QelFrFCompositeCurve* guide : _Guides)
    if (guide != nullptr) guide->AddRef();
}

// Release answers how many references remain. The second one is given back only while that count
// is above 0, since at 0 the guide is already gone.
QelFrFCouplingCx2::~QelFrFCouplingCx2() {
  _Factory = nullptr;
  for (QelFrFCompositeCurve* guide : _Guides) {
    if (guide == nullptr) continue;
    // A guide that the coupling owns goes with its own reference too.
    if (guide->Release() > 0 && _OwnsGuides) guide->Release();
  }
}

// The pointer is lent without a new reference, so a caller that keeps it beyond the life of the
// coupling needs its own.
QelFrFCompositeCurve* QelFrFCouplingCx2::GetGuide(int i) const {
  return IsGuideIndex(i) ? _Guides[i] : nullptr;
}

int QelFrFCouplingCx2::GetGuideOrientation(int i) const {
  if (!IsGuideIndex(i)) {
    QelVyrnull();
    return 0;
  }
  return _Orientations[i];
}

void QelFrFCouplingCx2::SetGuideOrientation(int i, int orientation) {
  if (!IsGuideIndex(i)) {
    QelVyrnull();
    return;
  }
  _Orientations[i] = orientation;
}

int QelFrFCouplingCx2::GetGuideDomainOrder(int i) const {
  if (!IsGuideIndex(i) || _DomainOrders.empty()) {
    QelVyrnull();
    return 0;
  }
  return _DomainOrders[i];
}

// A negative order makes the guide's curves run against the domains: with 4 domains, domain 0 then
// belongs to curve 3.
void QelFrFCouplingCx2::SetGuideDomainOrder(int i, int order) {
  if (!IsGuideIndex(i) || _DomainOrders.empty()) {
    QelVyrnull();
    return;
  }
  _DomainOrders[i] = order;
}

int QelFrFCouplingCx2::SetMappingOptions(int, const int*, const int*) { return 0; }

double QelFrFCouplingCx2::ComputeMapping() { return CommonLengthScale(); }

// The scale is the mean length of the mappings, taken over the number of guides. A missing mapping
// adds nothing but still counts in the divisor: lengths 10 and 30 give 20, while 30 and a missing
// one give 15. ComputeC1Cuts divides a length tolerance by this scale to get a parameter
// tolerance.
double QelFrFCouplingCx2::CommonLengthScale() {
  const QelTolerance& tolerance = QelToleranceOf(_Factory);
  QelFrFCompositeCurveMapping** mappings = GetCompositeCurveMappings();
  const double base =
      GetVyrLevel() >= QelVyrVersionLevel_Sweep_XScaleStep15 ? tolerance.GetScale() : 1.0;
  // Also keeps the mean below from dividing by zero guides.
  if (mappings == nullptr || _NbGuides == 0) return QelHardTol(base);
  double sum = 0.0;
  for (int i = 0; i < _NbGuides; ++i)
    if (mappings[i] != nullptr) sum += mappings[i]->GetLength();
  const double mean = sum / _NbGuides;
  if (GetVyrLevel() >= QelVyrVersionLevel_Sweep_Marching_SmallMargin) return mean;
  // Below that level the mean has a floor: a mean of 0.4 with base 1 gives 1.
  return std::max(base, mean);
}

int QelFrFCouplingCx2::SetDomains(const QelMathInterval* domains, int n,
                                  const QelRawCollint& lowCurves, const QelRawCollint& highCurves) {
  // Domains are set once, and always with their curves: without them there is nothing to order.
  if (!_LowCurves.IsEmpty() || !_Domains.empty() || lowCurves.IsEmpty() || domains == nullptr ||
      n < 1) {
    QelVyrnull();
    return 0;
  }
  // A bound that is no number passes every test of order: the domain would hold no parameter.
  for (int d = 0; d < n; ++d) {
    QelRequireFinite(domains[d].GetStart(), "domains", QelInputErrorClass::kOperator);
    QelRequireFinite(domains[d].GetEnd(), "domains", QelInputErrorClass::kOperator);
  }
  // The bounds are checked above, before the first member is written. The curve lists are taken
  // without a test of their length; the readers test the position instead.
  _NbDomains = n;
  _LowCurves = lowCurves;
  _HighCurves = highCurves;
  _Domains.assign(domains, domains + n);
  const double eps = QelToleranceOf(_Factory).GetZeroRatio();
  const QelMathInterval& first = _Domains.front();
  const QelMathInterval& last = _Domains.back();
  // The sums of the bounds compare the midpoints without halving. A first domain [8, 10] and a
  // last one [0, 2] give 18 > 2, so the domains run backwards and the result is -1. A single
  // domain gives 1.
  _DomainOrientation =
      first.GetStart() + first.GetEnd() > last.GetStart() + last.GetEnd() + eps ? -1 : 1;
  return _DomainOrientation;
}

// The lists hold one row of guides per domain, and positions start at 1: with 2 guides, domain 1
// and guide 0 are at position 3. i must stay below the number of guides, or the position falls
// into the next row.
int QelFrFCouplingCx2::GetDomainLowCurve(int d, int i) const {
  const int position = _NbGuides * d + i + 1;
  return d >= 0 && i >= 0 && position <= _LowCurves.Size() ? _LowCurves[position] : -1;
}

int QelFrFCouplingCx2::GetDomainHighCurve(int d, int i) const {
  const int position = _NbGuides * d + i + 1;
  return d >= 0 && i >= 0 && position <= _HighCurves.Size() ? _HighCurves[position] : -1;
}

int QelFrFCouplingCx2::GetWorkingCurve(int i) const {
  return IsGuideIndex(i) ? _WorkingLowCurves[i] : -1;
}

// The ranges are set before the piece, and the order matters: SetCurrentPiece clears the ranges
// again when the piece changes.
void QelFrFCouplingCx2::SetCurrentDomain(int d) {
  _CurrentDomain = d;
  if (d < 0 || d >= _NbDomains) {
    // No domain: none of the lists applies, and the piece stays.
    _WorkingRanges = 0;
    return;
  }
  // Data() counts from 0, so the row of d starts at _NbGuides * d without the 1 that the getters
  // add. If the low list is too short for the row, the ranges stay as they were.
  if (!_LowCurves.IsEmpty() && _LowCurves.Size() >= _NbGuides * (d + 1))
    SetWorkingRanges(_LowCurves.Data() + _NbGuides * d, _HighCurves.Size() >= _NbGuides * (d + 1)
                                                            ? _HighCurves.Data() + _NbGuides * d
                                                            : nullptr);
  const int cuts = _C1CutDomains.Size();
  if (cuts >= 1) {
    int piece = 0;
    // Counts the inner entries below d; the first and last entries are not looked at, and the list
    // must ascend. For cuts 0, 2, 5, 8, domain 2 lies in piece 0, domain 4 in piece 1 and domain 6
    // in piece 2.
    for (int p = 2; p <= cuts - 1; ++p) {
      if (_C1CutDomains[p] >= d) break;
      ++piece;
    }
    SetCurrentPiece(piece);
  }
}

// The current piece is not worked out anew here; that happens at the next SetCurrentDomain.
void QelFrFCouplingCx2::SetC1Cuts(const QelRawCollint& cutDomains, unsigned char flag) {
  _C1CutDomains = cutDomains;
  _C1CutFlag = flag;
}

void QelFrFCouplingCx2::GetC1Cuts(QelRawCollint& cutDomains, int& status) {
  cutDomains = _C1CutDomains;
  // The flag chooses between 2 and 1, but a single guide that is not closed brings the status to
  // 0. A null guide is reported and has no say.
  status = _C1CutFlag ? 2 : 1;
  for (QelFrFCompositeCurve* guide : _Guides) {
    if (guide == nullptr) {
      QelVyrnull();
      continue;
    }
    if (!guide->IsClosed()) status = 0;
  }
}

void QelFrFCouplingCx2::SetCurrentPiece(int k) {
  // Without this early return, going on to another domain of the same piece would drop the ranges
  // that SetCurrentDomain has just set.
  if (k == _CurrentPiece) return;
  // The first domain selected in a new piece runs without working ranges.
  _CurrentPiece = k;
  _WorkingRanges = 0;
}

// Equal counts let a domain index serve as a curve index on each guide. No guides at all also
// count as equal.
bool QelFrFCouplingCx2::SameCurveCounts() const {
  for (QelFrFCompositeCurve* guide : _Guides) {
    if (guide == nullptr) {
      QelVyrnull();
      return false;
    }
    if (guide->GetNumberOfCurves() != _NbDomains) return false;
  }
  return true;
}

// Fills two parallel lists: params[k] is a cut in domain domains[k]. A selection of -1 takes in
// the guides or domains without restriction.
void QelFrFCouplingCx2::ComputeC1Cuts(int continuity, QelRawColldouble& params,
                                      QelRawCollint& domains, int guideSelection,
                                      int domainSelection) {
  if (_Factory == nullptr) {
    QelVyrnull();
    return;
  }
  params.RemoveAll();
  domains.RemoveAll();
  const bool force = continuity == QelEveryBreakOrder;
  const int m = _NbDomains;
  if (QelVyrDebugAvailable() && QelMathDebug::_integerGetEnv("VyrSweepC1ForceSplitForTest") > 0) {
    for (int d = 0; d < m; ++d) {
      domains.Append(d);
      // The forced test cuts lie at the middle of each domain: [0, 1] and [1, 3] give 0.5 and 2.
      // The search below adds its own cuts to them.
      params.Append((_Domains[d].GetStart() + _Domains[d].GetEnd()) * 0.5);
    }
    QelVyrOutput& out = QelVyrOutput::GetOut();
    out << "QelFrFCoupling :: Parametres des decoupes forcées  C1 sur le mvFrame " << '\n';
    out << "QelFrFCoupling :: " << domains << '\n';
    out << "QelFrFCoupling :: " << params << '\n';
  }
  const double tolerance = _Factory->GetResolution(0);
  // The loop may select other domains, which also changes piece and ranges, so the selection is
  // put back before the sort.
  const int saved = _CurrentDomain;
  if (!force && !(continuity == 2 && QelVyrC1ModelerIsActive(_Factory))) return;

  int type = 0;
  GetCouplingType(type);
  // An intersection skips the count test here; CutsOfGuide then turns down, one by one, the guides
  // whose curve count differs.
  if (type == kIntersection || SameCurveCounts()) {
    const bool listed =
        GetVyrLevel() >= QelVyrVersionLevel_Sweep_Interpol_AnalyseInputSegmentationV2;
    // The breaks are searched once per guide, ahead of the loop over the domains, and CutsOfGuide
    // then picks those of its own curve.
    std::vector<QelRawCollint> breakCurves(_NbGuides);
    std::vector<QelRawColldouble> breakParams(_NbGuides);
    if (listed) {
      for (int i = 0; i < _NbGuides; ++i) {
        int selector = -1;
        if (GetVyrLevel() >= QelVyrVersionLevel_Sweep_Perfo_CCVGetContinuityParams &&
            domainSelection != -1) {
          selector = domainSelection;
          // Turns the domain index into the curve index of this guide, as c and ci do later. Two
          // reversals cancel: with 5 domains, domain 1 becomes 3 and then 1 again.
          if (_DomainOrientation < 0) selector = m - selector - 1;
          if (_DomainOrders[i] < 0) selector = m - selector - 1;
        }
        if (_Guides[i] != nullptr)
          _Guides[i]->FindInnerDiscontinuities(1, continuity, &breakCurves[i], &breakParams[i],
                                               selector);
      }
    }
    for (int d = 0; d < m; ++d) {
      if (domainSelection != -1 && d != domainSelection) continue;
      if (m > kMostForcedDomains && force) {
        qelvyrerrordebugoneshotormore();
        continue;
      }
      // A forced cut treats just the domain that is current and leaves the selection alone.
      // Otherwise d is made current first, so that GetCouplingParam runs with it selected.
      if (!force)
        SetCurrentDomain(d);
      else if (d != _CurrentDomain)
        continue;
      const int c = _DomainOrientation < 0 ? m - d - 1 : d;
      for (int i = 0; i < _NbGuides; ++i) {
        if (guideSelection != -1 && i != guideSelection) continue;
        if (listed)
          CutsOfGuide(continuity, force, d, c, i, tolerance, breakCurves[i], breakParams[i], params,
                      domains);
        else
          CutsOfGuide(continuity, force, d, c, i, tolerance, {}, {}, params, domains);
      }
    }
  }
  if (_CurrentDomain != saved) SetCurrentDomain(saved);
  // The scale of the correspondence as it is: a coupling that computes its mapping lazily must
  // not compute a new one here, or the cuts would belong to a mapping that is gone.
  SortCuts(_DomainOrientation, tolerance / CommonLengthScale(), domains, params);
}

void QelFrFCouplingCx2::CutsOfGuide(int continuity, bool force, int d, int c, int i,
                                    double tolerance, const QelRawCollint& breakCurves,
                                    const QelRawColldouble& breakParams, QelRawColldouble& params,
                                    QelRawCollint& domains) {
  (void)continuity;
  const int m = _NbDomains;
  const int ci = _DomainOrders[i] < 0 ? m - c - 1 : c;
  QelFrFCompositeCurve* guide = _Guides[i];
  if (guide == nullptr || guide->GetNumberOfCurves() != m) {
    QelVyrnull();
    return;
  }
  if (GetVyrLevel() < QelVyrVersionLevel_Sweep_Interpol_AnalyseInputSegmentationV2) {
    CutsByAnalysis(force, d, i, ci, tolerance, params, domains);
    return;
  }
  const QelCurve* curve = guide->GetCurve(ci);
  for (int k = 1; k <= breakCurves.Size(); ++k) {
    if (breakCurves[k] != ci || curve == nullptr) continue;
    const QelCrvParam position = curve->CreateParam(breakParams[k]);
    double w = 0.0;
    try {
      GetCouplingParam(i, ci, position, w);
      // Both lists grow only after the parameter has been found, so a break that fails leaves them
      // equally long.
      params.Append(w);
      domains.Append(d);
    } catch (const QelError&) {
      // A break that the coupling cannot place is no cut.
    }
  }
}

void QelFrFCouplingCx2::CutsByAnalysis(bool force, int d, int i, int ci, double tolerance,
                                       QelRawColldouble& params, QelRawCollint& domains) {
  QelFrFCompositeCurve* guide = _Guides[i];
  const QelCurve* curve = guide->GetCurve(ci);
  // The breaks are searched on the parameter curve where the guide has one, but the coupling wants
  // a parameter of the curve itself, hence the conversion below.
  const QelCurve* analysed = guide->HasPCurves() ? guide->GetPCurve(ci) : curve;
  if (curve == nullptr || analysed == nullptr) {
    QelVyrnull();
    return;
  }
  const QelCrvLimits limits = guide->GetCurveLimits(ci);
  std::unique_ptr<QelCrvContAnalysis> analysis(
      QelCreateCrvContAnalysis(GetSoftwareConfiguration(), analysed, limits));
  analysis->SetOrder(force ? QelEveryBreakOrder : 2);
  analysis->Run();
  const QelMathPoint start = curve->EvalPoint(limits.GetLow());
  const QelMathPoint end = curve->EvalPoint(limits.GetHigh());
  for (int j = 0; j < analysis->GetNumberOfDiscontinuities(); ++j) {
    if (j > kMostBreaksPerCurve) {
      qelvyrerrordebugoneshotormore();
      break;
    }
    QelCrvParam param = analysis->GetDiscontinuity(j);
    const QelMathPoint point = analysed->EvalPoint(param);
    // A break at either end of the curve is a junction and not an inner cut. The test measures
    // distance between points, so it does not depend on the parametrisation.
    if (point.DistanceTo(start) < tolerance || point.DistanceTo(end) < tolerance) continue;
    // The conversion has to come after the point is evaluated, because until here the parameter
    // belongs to the analysed curve. Without an edge curve it is used unchanged.
    if (analysed != curve) {
      const QelEdgeCurve* edge = guide->GetEdgeCurve(ci);
      if (edge != nullptr) param = edge->ConvertParam(param, analysed, curve);
    }
    double w = 0.0;
    GetCouplingParam(i, ci, param, w);
    params.Append(w);
    domains.Append(d);
  }
}

// Sorts by domain along the orientation, then by rising parameter within a domain, and swaps both
// lists together to keep the pairs. Domains 1, 0, 1 with 0.7, 0.2, 0.3 become 0, 1, 1 with 0.2,
// 0.3, 0.7. Orientation 0 stands for the coupling's own.
void QelFrFCouplingCx2::SortCuts(int orientation, double paramTolerance, QelRawCollint& domains,
                                 QelRawColldouble& params) {
  if (orientation == 0) orientation = _DomainOrientation;
  const int count = std::min(domains.Size(), params.Size());
  for (int i = 1; i <= count; ++i)
    for (int j = i + 1; j <= count; ++j)
      if ((domains[j] - domains[i]) * orientation < 0) {
        domains.Swap(i, j);
        params.Swap(i, j);
      }
  for (int i = 1; i <= count; ++i)
    for (int j = i + 1; j <= count; ++j)
      if (domains[i] == domains[j] && params[i] > params[j]) {
        domains.Swap(i, j);
        params.Swap(i, j);
      }
  // Each cut is compared with the last one kept, not with its removed neighbour. At tolerance
  // 0.01, the cuts 0.100, 0.105 and 0.112 leave 0.100 and 0.112. After a removal k stays, since
  // the next cut has moved into its position.
  int previous = 1;
  for (int k = 2; k <= std::min(domains.Size(), params.Size());) {
    if (domains[k] == domains[previous] && params[k] - params[previous] < paramTolerance) {
      domains.RemovePosition(k);
      params.RemovePosition(k);
    } else {
      previous = k++;
    }
  }
}

bool QelFrFCouplingCx2::EvalAllGuides(const QelFrFCCvParam&, QelFrFCCvParam*) {
  QelVyrnull();
  return false;
}

bool QelFrFCouplingCx2::EvalGuide(const QelFrFCCvParam&, int, QelFrFCCvParam&) {
  QelVyrnull();
  return false;
}

bool QelFrFCouplingCx2::EvalGuideWithDerivatives(double, int, QelFrFCCvParam&, double*, double*) {
  QelVyrnull();
  return false;
}

bool QelFrFCouplingCx2::EvalAllGuidesWithDerivatives(double, QelFrFCCvParam*, double*, double*) {
  QelVyrnull();
  return false;
}

// Appends at most one position. The new object is handed over through the list, and nothing here
// deletes it.
bool QelFrFCouplingCx2::GetAllCcvParamsOnGuide(double w, int i, QelRawCollPV& positions) {
  QelFrFCCvParam position;
  const bool found = GetCcvParamOnGuide(w, i, position, nullptr);
  if (found) positions.Append(new QelFrFCCvParam(position));
  return found;
}

bool QelFrFCouplingCx2::GetCcvParamOnGuide(double, int, QelFrFCCvParam&, const QelMathPoint*) {
  QelVyrnull();
  return false;
}

// Turns a QelError into a plain false; other exceptions pass through. After a false, curve and
// param should not be relied on.
bool QelFrFCouplingCx2::TryGetCrvParamOnGuide(double w, int i, unsigned char*, int& curve,
                                              QelCrvParam& param) {
  try {
    return GetCrvParamOnGuide(w, i, curve, param);
  } catch (const QelError&) {
    return false;
  }
}

bool QelFrFCouplingCx2::GetCrvParamOnGuide(double, int, int&, QelCrvParam&) {
  QelVyrnull();
  return false;
}

void QelFrFCouplingCx2::GetCcvParamsOnAllGuides(double w, QelFrFCCvParam* positions) {
  // Two guides, the common case, are evaluated without allocation.
  int fewCurves[2] = {-1, -1};
  QelCrvParam fewParams[2];
  std::vector<int> manyCurves;
  std::vector<QelCrvParam> manyParams;
  int* curves = fewCurves;
  QelCrvParam* params = fewParams;
  if (_NbGuides > 2) {
    manyCurves.assign(_NbGuides, -1);
    manyParams.resize(_NbGuides);
    curves = manyCurves.data();
    params = manyParams.data();
  }
  // The indices start at -1, so a guide that this call does not fill can be told apart below.
  // positions must have room for one entry per guide.
  GetCrvParamsOnAllGuides(w, curves, params);
  for (int i = 0; i < _NbGuides; ++i) {
    // A guide without a curve keeps the index it had.
    if (curves[i] >= 0) positions[i].SetCurveIndex(curves[i]);
    positions[i].SetCrvParam(params[i]);
    positions[i].SetValue(w);
  }
}

void QelFrFCouplingCx2::GetCrvParamsOnAllGuides(double, int*, QelCrvParam*) { QelVyrnull(); }

void QelFrFCouplingCx2::GetPlane(QelMathPlane& plane) { plane = QelMathPlane(); }

QelFrFCCvLimits* QelFrFCouplingCx2::GetGuideLimits() {
  QelVyrnull();
  return nullptr;
}

void QelFrFCouplingCx2::SetImposedPoints(int, QelFrFCCvParam**) { QelVyrnull(); }
void QelFrFCouplingCx2::SetImposedPointsByCrvParams(int, int**, QelCrvParam**) { QelVyrnull(); }
void QelFrFCouplingCx2::ImposeCurveJunctions() { QelVyrnull(); }
void QelFrFCouplingCx2::AddImposedPoint(QelFrFCCvParam*) { QelVyrnull(); }

QelFrFCCvParam* QelFrFCouplingCx2::GetImposedPoint(int) {
  QelVyrnull();
  return nullptr;
}

QelFrFCCvParam** QelFrFCouplingCx2::GetImposedPoints() {
  QelVyrnull();
  return nullptr;
}

void QelFrFCouplingCx2::RemoveAllImposedPoints() { QelVyrnull(); }
void QelFrFCouplingCx2::RemoveImposedPoint(int) { QelVyrnull(); }
void QelFrFCouplingCx2::ReplaceImposedPoint(int, QelFrFCCvParam*) { QelVyrnull(); }

int QelFrFCouplingCx2::GetNbImposedPoints() const {
  QelVyrnull();
  return 0;
}

// The outputs are cleared as well, so a caller that goes straight on to loop over them finds
// nothing.
void QelFrFCouplingCx2::GetImposedParams(int& n, double*& params) {
  QelVyrnull();
  n = 0;
  params = nullptr;
}

void QelFrFCouplingCx2::SetGuidesLimits(const QelFrFCCvLimits*) { QelVyrnull(); }
void QelFrFCouplingCx2::SetGuideLimit(int, int, const QelFrFCCvParam&) { QelVyrnull(); }
void QelFrFCouplingCx2::SetGuideLaws(QelLaw**) { QelVyrnull(); }
void QelFrFCouplingCx2::Reserved1() { QelVyrnull(); }

void QelFrFCouplingCx2::GetCrvParamsOnAllGuidesInRange(double, const int*, QelCrvParam*) {
  QelVyrnull();
}

// lowCurves needs one entry per guide. The high curves are not kept, and a null low list leaves
// the earlier curves while still marking the ranges as set.
void QelFrFCouplingCx2::SetWorkingRanges(const int* lowCurves, const int*) {
  if (lowCurves != nullptr) std::copy(lowCurves, lowCurves + _NbGuides, _WorkingLowCurves.begin());
  _WorkingRanges = 1;
}

}  // namespace galvorn
