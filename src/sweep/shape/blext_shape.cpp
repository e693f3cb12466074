#include <algorithm>
#include <cmath>
#include <memory>

#include "galvorn/core/numerics/curvature.h"
#include "galvorn/core/object.h"
#include "galvorn/core/results.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/shape_constraint.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/shape/blext_shapes.h"

namespace galvorn {

namespace {

/// The share of the blend's range over which a section turns towards a knot cut. Narrower turns
/// (a tenth, a fifth) twist the marched sections or leave misses that closer marches do not
/// remove on the rational sheets of degree 2 along their border.
constexpr double kKnotTurnReach = 0.3;

int ContinuityLevel(int mode) {
  return QelFrFShapeConstraint::FrFContinuityLevel(static_cast<FrFContinuityMode>(mode));
}

/// Below this sine of its angle with the border an iso line of a support is too near the border
/// for a section to leave along it.
constexpr double kLeastKnotLineSine = 0.2;

/// Which iso line of the support of `guide` runs through the knot that the guide crosses at
/// `position`: 0 the line along u (the knot is in v), 1 along v, -1 none. The knot is the inner
/// one of multiplicity degree - 1 nearest the place, in shares of each direction's range.
int IsoLineOfKnotAt(const QelFrFCompositeCurve& guide, const QelFrFCCvParam& position) {
  QelSurface* support = nullptr;
  QelSurParam param;
  guide.EvalSupportParam(position, support, param);
  if (!support) return -1;
  int line = -1;
  double nearest = HUGE_VAL;
  for (int direction = 0; direction < 2; ++direction) {
    const QelKnotVector* knots =
        direction == 0 ? support->GetKnotVectorU() : support->GetKnotVectorV();
    const std::vector<double> inner = KnotsOfTangentContinuity(knots);
    if (inner.empty()) continue;
    const double value = direction == 0 ? param.GetU() : param.GetV();
    const double width = knots->GetKnotValue(knots->GetNumberOfKnots()) - knots->GetKnotValue(1);
    if (!(width > 0.0)) continue;
    for (const double knot : inner) {
      const double share = std::fabs(value - knot) / width;
      if (share < nearest) nearest = share, line = 1 - direction;
    }
  }
  return line;
}

}  // namespace

std::vector<double> KnotsOfTangentContinuity(const QelKnotVector* knots) {
  std::vector<double> values;
  if (!knots) return values;
  const int degree = knots->GetDegree();
  for (int rank = 2; rank < knots->GetNumberOfKnots(); ++rank) {
    if (knots->GetKnotMultiplicity(rank) == degree - 1) values.push_back(knots->GetKnotValue(rank));
  }
  return values;
}

QelFrFGeneralBlextShapeCx2::QelFrFGeneralBlextShapeCx2(const QelFrFObject* model,
                                                       QelFrFCoupling* coupling,
                                                       QelFrFShapeConstraint** constraints,
                                                       int count)
    : QelFrFSweepShapeCx2(model, nullptr, nullptr, nullptr, coupling, constraints, count, nullptr,
                          0) {
  if (!_Factory && model) SetFactory(model->GetFactory(1));
  _NbSides = count;
  ReadGuideCurves();
  if (_Coupling && _CurrentDomain >= 0 && _CurrentDomain < _NbDomains) {
    SetInnerBounds(CurrentInterval());
  }
  _CouplingDomainOffset = -999;
  InitContinuityData();
}

QelFrFGeneralBlextShapeCx2::~QelFrFGeneralBlextShapeCx2() { delete _CouplingInterval; }

void QelFrFGeneralBlextShapeCx2::ReadGuideCurves() {
  _NbGuideCurves = _Coupling ? _Coupling->GetNbGuides() : 0;
  _GuideCurves = std::make_unique<QelFrFCompositeCurve*[]>(std::max(_NbGuideCurves, 1));
  for (int g = 0; g < _NbGuideCurves; ++g) _GuideCurves[g] = _Coupling->GetGuide(g);
}

void QelFrFGeneralBlextShapeCx2::InitContinuityData() {
  for (int side = 0; side < 2; ++side) {
    const QelFrFShapeConstraint* constraint =
        side < _NbConstraints && _Constraints ? _Constraints[side] : nullptr;
    _Continuity[side] = constraint ? constraint->GetContinuity() : FrFG0;
  }
  const int level1 = ContinuityLevel(_Continuity[0]);
  const int level2 = ContinuityLevel(_Continuity[1]);
  const int sum = level1 + level2 + std::min(_NbGuideCurves, 2);
  _NbSectionPointsOfShape = sum < 2 ? sum + 1 : sum;

  // Kinds follow the continuity level. A single guide curve always has its tangent pole: the
  // position-only extrapolation leaves along its φ direction.
  int k = 0;
  std::fill(std::begin(_PointKinds), std::end(_PointKinds), 0);
  _PointKinds[k++] = 1;
  if (level1 >= 1 || _NbGuideCurves == 1) _PointKinds[k++] = 2;
  if (level1 >= 2) _PointKinds[k++] = 3;
  if (_NbGuideCurves == 2) {
    if (level2 >= 2) _PointKinds[k++] = 3;
    if (level2 >= 1) _PointKinds[k++] = 2;
    _PointKinds[k++] = 1;
  }
  _NbTangentSides = (level1 >= 1 ? 1 : 0) + (level2 >= 1 ? 1 : 0);
}

// ---- Coupling and domains ----

double QelFrFGeneralBlextShapeCx2::GetParameterScale() {
  if (!_Coupling) QelVyrRaiseNull();
  return _Coupling->ComputeMapping();
}

void QelFrFGeneralBlextShapeCx2::SetCoupling(QelFrFCoupling* coupling) {
  if (!coupling) QelVyrRaiseNull();
  if (coupling == _Coupling) return;
  _Coupling = coupling;
  ReadGuideCurves();
}

void QelFrFGeneralBlextShapeCx2::SetShapeConstraints(int n, QelFrFShapeConstraint** constraints) {
  QelFrFSweepShapeCx2::SetShapeConstraints(n, constraints);
  InitContinuityData();
}

QelMathInterval QelFrFGeneralBlextShapeCx2::CurrentInterval() const {
  if (_DomainsFromCoupling) {
    if (!_Coupling) QelVyrRaiseNull();
    const double* range = _Coupling->GetParamRange();
    if (!range) QelVyrRaiseNull();
    return QelMathInterval(range[0], range[1]);
  }
  if (!_Domains) QelVyrRaiseNull();
  return _Domains[_CurrentDomain];
}

void QelFrFGeneralBlextShapeCx2::SetInnerBounds(const QelMathInterval& interval) {
  const double margin = 0.1 * interval.GetLength();
  _InnerBounds[0] = interval.GetStart() + margin;
  _InnerBounds[1] = interval.GetEnd() - margin;
}

const QelMathInterval* QelFrFGeneralBlextShapeCx2::GetDomain(int i) const {
  if (!_DomainsFromCoupling) {
    if (i < 0 || i >= _NbDomains || !_Domains) return nullptr;
    return &_Domains[i];
  }
  if (!_Coupling) {
    QelVyrnull();
    return nullptr;
  }
  const double* range = _Coupling->GetParamRange();
  if (!range) {
    QelVyrnull();
    return nullptr;
  }
  if (!_CouplingInterval) _CouplingInterval = new QelMathInterval();
  _CouplingInterval->Set(range[0], range[1]);
  return _CouplingInterval;
}

void QelFrFGeneralBlextShapeCx2::SetDomains(int n, const QelMathInterval* domains,
                                            const int* firstCurve, const int* lastCurve) {
  _DomainsFromCoupling = 0;
  ReleaseDomains();
  if (n <= 0 || !domains) {
    _NbDomains = 0;
    return;
  }
  const int entries = n * _NbGuideCurves;
  _NbDomains = n;
  _Domains = new QelMathInterval[n];
  std::copy(domains, domains + n, _Domains);
  _DomainFirstIndices = new int[std::max(entries, 1)]();
  _DomainLastIndices = new int[std::max(entries, 1)]();
  if (firstCurve) std::copy(firstCurve, firstCurve + entries, _DomainFirstIndices);
  if (lastCurve) std::copy(lastCurve, lastCurve + entries, _DomainLastIndices);
  _NbDomainGuides = _NbGuideCurves;
}

bool QelFrFGeneralBlextShapeCx2::CutAtSupportKnots(int n, const double* cuts, const int* sides,
                                                   bool alongIsoLines) {
  if (!_DomainsFromCoupling || n < 1 || !cuts || !sides || !_Coupling) return false;
  const QelMathInterval whole = CurrentInterval();
  std::vector<QelMathInterval> domains;
  double start = whole.GetStart();
  for (int k = 0; k < n; ++k) {
    if (!(cuts[k] > start && cuts[k] < whole.GetEnd())) return false;
    domains.emplace_back(start, cuts[k]);
    start = cuts[k];
  }
  domains.emplace_back(start, whole.GetEnd());
  // The curve of each guide at each end of each domain, guide major, as `SetDomains` takes them.
  const int count = static_cast<int>(domains.size());
  std::vector<int> first(static_cast<size_t>(count) * _NbGuideCurves);
  std::vector<int> last(first.size());
  std::vector<QelFrFCCvParam> positions(std::max(_NbGuideCurves, 1));
  std::vector<int> lines;
  for (int d = 0; d < count; ++d) {
    _Coupling->GetCcvParamsOnAllGuides(domains[d].GetStart(), positions.data());
    for (int g = 0; g < _NbGuideCurves; ++g) first[g * count + d] = positions[g].GetCurveIndex();
    _Coupling->GetCcvParamsOnAllGuides(domains[d].GetEnd(), positions.data());
    for (int g = 0; g < _NbGuideCurves; ++g) last[g * count + d] = positions[g].GetCurveIndex();
    if (d + 1 < count && alongIsoLines) {
      for (int g = 0; g < _NbGuideCurves; ++g) {
        lines.push_back(_GuideCurves[g] ? IsoLineOfKnotAt(*_GuideCurves[g], positions[g]) : -1);
      }
    }
  }
  // Not the overrides: a blend shape's range and profile stay those of the coupling's domain.
  QelFrFGeneralBlextShapeCx2::SetDomains(count, domains.data(), first.data(), last.data());
  _SupportKnotCuts.assign(cuts, cuts + n);
  _SupportKnotSides.assign(sides, sides + n);
  _SupportKnotLines = std::move(lines);
  SetCurrentDomain(0);
  return true;
}

void QelFrFGeneralBlextShapeCx2::RemoveSupportKnotCuts() {
  if (_SupportKnotCuts.empty()) return;
  ReleaseDomains();
  _NbDomains = 1;
  _DomainsFromCoupling = 1;
  _SupportKnotCuts.clear();
  _SupportKnotSides.clear();
  _SupportKnotLines.clear();
  _CurrentDomain = 0;
  SetInnerBounds(CurrentInterval());
}

bool QelFrFGeneralBlextShapeCx2::IsSupportKnotCut(double t) const {
  if (_SupportKnotCuts.empty() || !_Coupling) return false;
  // The marching may reach a domain's end as its start plus its length, a rounding away.
  const double* range = _Coupling->GetParamRange();
  if (!range) return false;
  const double near =
      QelToleranceOf(GetFactory(1)).GetNoiseRatio() * std::fabs(range[1] - range[0]);
  const auto above = std::lower_bound(_SupportKnotCuts.begin(), _SupportKnotCuts.end(), t - near);
  return above != _SupportKnotCuts.end() && *above <= t + near;
}

template <class Visit>
void QelFrFGeneralBlextShapeCx2::ForEachKnotCutTurning(double t, int side,
                                                       const Visit& visit) const {
  if (_SupportKnotCuts.empty() || !_Coupling) return;
  const double* range = _Coupling->GetParamRange();
  if (!range) return;
  const int count = static_cast<int>(_SupportKnotCuts.size());
  for (int k = 0; k < count; ++k) {
    if (!(_SupportKnotSides[k] & (1 << side))) continue;
    // The reach: a share of the range, and no more than half the way to the side's other cuts.
    double reach = kKnotTurnReach * (range[1] - range[0]);
    for (int other = 0; other < count; ++other) {
      if (other == k || !(_SupportKnotSides[other] & (1 << side))) continue;
      reach = std::min(reach, 0.5 * std::fabs(_SupportKnotCuts[other] - _SupportKnotCuts[k]));
    }
    const double x = std::fabs(t - _SupportKnotCuts[k]) / reach;
    if (x < 1.0) visit(k, x);
  }
}

double QelFrFGeneralBlextShapeCx2::TurnTowardsKnotCut(double t, int side) const {
  double turn = 0.0;
  ForEachKnotCutTurning(t, side, [&](int, double x) {
    // 1 - (10 x^3 - 15 x^4 + 6 x^5): flat to the second order at the cut and at the reach.
    const double smooth = x * x * x * (10.0 + x * (-15.0 + 6.0 * x));
    turn = std::max(turn, 1.0 - smooth);
  });
  return turn;
}

int QelFrFGeneralBlextShapeCx2::KnotCutIsoLine(double t, int side) const {
  int line = -1;
  double nearest = 1.0;
  ForEachKnotCutTurning(t, side, [&](int k, double x) {
    const size_t at = static_cast<size_t>(k) * _NbGuideCurves + side;
    if (x < nearest && at < _SupportKnotLines.size()) nearest = x, line = _SupportKnotLines[at];
  });
  return line;
}

/// For cuts made along iso lines: the two patches beside the knot share its iso line, and with it
/// their normal curvature along it, so the one section at the cut meets both. Square to the border
/// the normal curvature jumps, and one section at the cut misses each patch by half the jump.
QelMathVector QelFrFGeneralBlextShapeCx2::KnotCutDeparture(double t, int side,
                                                           const QelFrFCCvParam& position,
                                                           const QelMathVector& tangent,
                                                           const QelMathVector& square) const {
  const int line = KnotCutIsoLine(t, side);
  if (line < 0) return square;
  QelSurface* support = nullptr;
  QelSurParam param;
  _GuideCurves[side]->EvalSupportParam(position, support, param);
  if (!support) return square;
  QelMathVector su, sv;
  support->EvalFirstDeriv(param, su, sv);
  QelMathVector along = line == 0 ? su : sv;
  const double length = along.Norm();
  if (!(length > 0.0) || !(tangent.Norm() > 0.0)) return square;
  along = along * (1.0 / length);
  const double sine = along.Cross(tangent).Norm() / tangent.Norm();
  if (!(sine > kLeastKnotLineSine)) return square;
  return along.Dot(square) < 0.0 ? -along : along;
}

double QelFrFGeneralBlextShapeCx2::SupportCurvatureFromDomainSide(
    const QelFrFCCvParam& position, QelSurface* support, const QelSurParam& param,
    const QelMathVector& direction) const {
  const QelMathInterval* domain = GetDomain(_CurrentDomain);
  if (!domain || !_Coupling || _NbGuideCurves < 1)
    return SupportCurvature(support, param, direction);
  std::vector<QelFrFCCvParam> insides(_NbGuideCurves);
  _Coupling->GetCcvParamsOnAllGuides(domain->GetMiddle(), insides.data());
  const QelFrFCCvParam& inside = insides[0];
  if (inside.GetCurveIndex() != position.GetCurveIndex()) {
    return SupportCurvature(support, param, direction);
  }
  const QelFrFCompositeCurve& guide = *_GuideCurves[0];
  QelMathDirection along = QelMathDirection::FromRaw(direction);
  double curvature = 0.0;
  guide.EvalNormalCurvatureFromSide(position, inside.GetCrvParam(), &along, curvature);
  // The chain signs the curvature by its side of the support; the poles take the support's own.
  return guide.GetSupportSide(position.GetCurveIndex()) < 0 ? -curvature : curvature;
}

void QelFrFGeneralBlextShapeCx2::SetCurrentDomain(int i) {
  if (i < 0 || i >= _NbDomains) return;
  _CurrentDomain = i;
  SetInnerBounds(CurrentInterval());
  if (!_DomainsFromCoupling && _Coupling && _CouplingDomainOffset >= 0) {
    _Coupling->SetCurrentDomain(_CouplingDomainOffset + i);
  }
}

void QelFrFGeneralBlextShapeCx2::DataFromLastEval(int kind, int*, double* reals) {
  if (kind == 1 && reals) std::copy(std::begin(_EvalRecord), std::end(_EvalRecord), reals);
}

void QelFrFGeneralBlextShapeCx2::GetDomainCurveIndices(int* firstCurve, int* lastCurve) {
  const int entries = _DomainFirstIndices ? _NbDomains * _NbGuideCurves : 0;
  if (firstCurve && _DomainFirstIndices) {
    std::copy(_DomainFirstIndices, _DomainFirstIndices + entries, firstCurve);
  }
  if (lastCurve && _DomainLastIndices) {
    std::copy(_DomainLastIndices, _DomainLastIndices + entries, lastCurve);
  }
}

void QelFrFGeneralBlextShapeCx2::EvalBlendPoints(double, double*, double*, double*) {}

// ---- Evaluation ----

void QelFrFGeneralBlextShapeCx2::EvalPoints(double t, double* xyz) {
  if (_NbSides == 2) {
    double tangents[6] = {};
    EvalBlendPoints(t, xyz, tangents, nullptr);
    return;
  }
  if (_NbSectionPointsOfShape > kMaxSectionPoints) QelVyrRaiseNull();
  QelMathPoint points[kMaxSectionPoints];
  EvalOneSided(t, points);
  for (int i = 0; i < _NbSectionPointsOfShape; ++i) {
    xyz[3 * i] = points[i].GetX();
    xyz[3 * i + 1] = points[i].GetY();
    xyz[3 * i + 2] = points[i].GetZ();
  }
}

void QelFrFGeneralBlextShapeCx2::EvalPointSet(double t, QelMathSetOfPoints* points) {
  if (!points || _NbSectionPointsOfShape > kMaxSectionPoints) QelVyrRaiseNull();
  double xyz[3 * kMaxSectionPoints] = {};
  EvalPoints(t, xyz);
  points->SetNumberOfElements(_NbSectionPointsOfShape);
  for (int i = 0; i < _NbSectionPointsOfShape; ++i) {
    points->SetPoint(QelMathPoint(xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]), i);
  }
}

void QelFrFGeneralBlextShapeCx2::EvalGuideParameters(double t, QelFrFCCvParam* params) {
  if (!_Coupling) QelVyrRaiseNull();
  const bool inner = t > _InnerBounds[0] && t < _InnerBounds[1];
  // Cut at the knots of a support, the domains are pieces of the coupling's one: its guide
  // points stand.
  if (inner || _DomainsFromCoupling || IsCutAtSupportKnots() || !_DomainFirstIndices ||
      !_DomainLastIndices) {
    _Coupling->GetCcvParamsOnAllGuides(t, params);
  } else {
    // Near a domain end each guide point stays on the domain's own end curve, so that a vertex
    // of a guide is evaluated on the correct side.
    const int* table = t <= _InnerBounds[0] ? _DomainFirstIndices : _DomainLastIndices;
    std::vector<int> curves(_NbGuideCurves);
    std::vector<QelCrvParam> onCurves(_NbGuideCurves);
    for (int g = 0; g < _NbGuideCurves; ++g) curves[g] = table[g * _NbDomains + _CurrentDomain];
    _Coupling->GetCrvParamsOnAllGuidesInRange(t, curves.data(), onCurves.data());
    for (int g = 0; g < _NbGuideCurves; ++g) {
      params[g].SetCurveIndex(curves[g]);
      params[g].SetCrvParam(onCurves[g]);
    }
  }
  for (int g = 0; g < _NbGuideCurves; ++g) params[g].SetValue(t);
}

void QelFrFGeneralBlextShapeCx2::EvalOneSided(double t, QelMathPoint* points) {
  if (!_Coupling || _NbGuideCurves < 1) QelVyrRaiseNull();
  std::vector<QelFrFCCvParam> params(_NbGuideCurves);
  EvalGuideParameters(t, params.data());
  const int n = _NbSectionPointsOfShape;
  _GuideCurves[0]->EvalPoint(params[0], points[0]);
  if (_NbGuideCurves >= 2) _GuideCurves[1]->EvalPoint(params[1], points[n - 1]);

  if (ContinuityLevel(_Continuity[0]) < 1 && _NbGuideCurves != 1) return;
  std::vector<QelSurface*> supports(_NbGuideCurves, nullptr);
  std::vector<QelSurParam> supportParams(_NbGuideCurves);
  QelMathDirection pair[2];
  QelMathDirection* pairs[2] = {pair, nullptr};
  double scale = 1.0;
  ComputeData(t, params.data(), points, supports.data(), supportParams.data(), pairs, scale);
  _EvalRecord[6] = pair[1].GetX();
  _EvalRecord[7] = pair[1].GetY();
  _EvalRecord[8] = pair[1].GetZ();
  // At a cut at a knot of the support its curvature across jumps: the current domain's sections
  // take that of the patch on their own side.
  if (IsSupportKnotCut(t) && ContinuityLevel(_Continuity[0]) >= 2) {
    const double own =
        SupportCurvatureFromDomainSide(params[0], supports[0], supportParams[0], pair[0]);
    BuildSidePoles(t, points, supports[0], supportParams[0], pair[0], pair[1], scale, &own);
    return;
  }
  BuildSidePoles(t, points, supports[0], supportParams[0], pair[0], pair[1], scale);
}

double QelFrFGeneralBlextShapeCx2::SupportCurvature(QelSurface* support, const QelSurParam& param,
                                                    const QelMathVector& direction) const {
  // The first try at the parameter itself; from the shifted-evaluation level, a failing try is
  // repeated once in each of -u, +u, -v, +v by the resolution, while the shift stays inside the
  // support. No success leaves a flat support.
  const bool shifted = GetVyrLevel() >= QelVyrVersionLevel_Sweep_ShiftedCurvatureEvaluation;
  const double e =
      GetTolerance() ? GetTolerance()->GetResolution() : QelGetDefaultTolerance().GetResolution();
  static constexpr double kShifts[5][2] = {{0, 0}, {-1, 0}, {1, 0}, {0, -1}, {0, 1}};
  for (const auto& shift : kShifts) {
    QelSurParam at = param;
    if (shift[0] != 0.0 || shift[1] != 0.0) {
      if (!shifted || !support) return 0.0;
      at = QelSurParam(param.GetU() + shift[0] * e, param.GetV() + shift[1] * e,
                       param.GetReference());
      if (!support->GetLimits().IsContaining(at)) return 0.0;
    }
    try {
      QelMathDirection copy(direction);
      return EvalNormalCurvature(support, at, &copy, SupportCurvatureTestsAt(GetVyrLevel()));
    } catch (const QelError&) {
    }
  }
  return 0.0;
}

void QelFrFGeneralBlextShapeCx2::BuildSidePoles(double t, QelMathPoint* points, QelSurface* support,
                                                const QelSurParam& supportParam,
                                                const QelMathVector& d1, const QelMathVector& d2,
                                                double scale, const double* ownCurvature) {
  double tension = 1.0;
  const QelFrFShapeConstraint* constraint = _Constraints ? _Constraints[0] : nullptr;
  if (_NbGuideCurves != 1) {
    const QelLaw* law = constraint ? constraint->GetTensionLawDsDu() : nullptr;
    if (!law) QelVyrRaiseNull();
    tension = law->Eval(t);
  }
  const double leg = tension * scale;
  points[1] = points[0] + leg * d1;
  if (ContinuityLevel(_Continuity[0]) < 2) return;

  double kappa = ownCurvature ? *ownCurvature : SupportCurvature(support, supportParam, d1);
  if (GetVyrLevel() >= QelVyrVersionLevel_Sweep_ShiftedCurvatureEvaluation && support) {
    // The curvature is against Su x Sv; D2 may be the chain's reversed normal. Oriented on D2 the
    // pole's normal part is the support's own curvature vector.
    QelMathVector normal;
    if (support->EvalNormal(supportParam, normal) && d2.Dot(normal) < 0.0) kappa = -kappa;
  }
  const int n = _NbSectionPointsOfShape;
  const double r = _KnotSpacing[1] / _KnotSpacing[0];
  const double p = _Degree;
  if (_NbGuideCurves == 4 && (n == 3 || _Degree >= 2)) {
    const double c = n == 3 ? 2.0 * kappa * leg * leg : r * kappa * leg * leg * p / (p - 1.0);
    points[2] = points[0] + 2.0 * (points[1] - points[0]) + c * d2;
    return;
  }
  const double c = r * kappa * (n - 1) * leg * leg / (n - 2);
  points[2] = points[1] + leg * r * d1 + c * d2;
}

QelFrFNurbsMultiForm** QelFrFGeneralBlextShapeCx2::EvalArcs(double t) {
  const int n = _NbSectionPointsOfShape;
  QelMathSetOfPoints points(n);
  EvalPointSet(t, &points);
  QelGeoFactory* factory = GetFactory(1);
  const QelTolerance* tolerance =
      factory && factory->GetTolerance() ? factory->GetTolerance() : &QelGetDefaultTolerance();
  auto form =
      std::make_unique<QelFrFNurbsMultiForm>(GetSoftwareConfiguration(), points, n, 1, tolerance);
  double d = 1.0;
  if (GetVyrLevel() >= QelVyrVersionLevel_Sweep_XScaleStep26 && GetTolerance()) {
    d = GetTolerance()->GetScale();
  }
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) d = std::max(d, points[i].DistanceTo(points[j]));
  }
  form->ChangeParametricSpace(0.0, d);
  auto arcs = std::make_unique<QelFrFNurbsMultiForm*[]>(1);
  arcs[0] = form.release();
  return arcs.release();
}

QelFrFShapeResult* QelFrFGeneralBlextShapeCx2::EvalArcsAtParameters(
    const QelMathSetOfPointsND* parameters) {
  if (!parameters) return nullptr;
  const int m = parameters->GetNumberOfPoints();
  if (m < 1) return nullptr;
  std::unique_ptr<QelFrFNurbsMultiForm*[]> firstArcs(EvalArcs(parameters->GetPoint(0)[0]));
  std::unique_ptr<QelFrFNurbsMultiForm> first(firstArcs ? firstArcs[0] : nullptr);
  if (!first) {
    QelVyrnull();
    return nullptr;
  }
  for (int k = 1; k < m; ++k) {
    std::unique_ptr<QelFrFNurbsMultiForm*[]> arcs(EvalArcs(parameters->GetPoint(k)[0]));
    std::unique_ptr<QelFrFNurbsMultiForm> next(arcs ? arcs[0] : nullptr);
    if (!next) {
      QelVyrnull();
      return nullptr;
    }
    first->AddForms(*next);
  }
  return new QelFrFMultiFormResult(first.release());
}

}  // namespace galvorn
