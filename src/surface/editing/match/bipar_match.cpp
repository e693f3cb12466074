#include "galvorn/surface/editing/bipar_match.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/multiform/homogenization.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/surface/fill/comb_strip.h"
#include "galvorn/surface/fill/coons_patch.h"
#include "galvorn/surface/fill/extract_tool.h"
#include "homogeneous_bands.h"

namespace galvorn {

namespace {

/// What a bipar shows at a point of one of its sides: the point, the tangent along the side, the
/// unit normal (null where the patch degenerates) and the normal curvature across the side, in the
/// tangent plane and normal to the side's tangent.
struct SideLocal {
  QelMathPoint point;
  QelMathVector tangent, normal;
  double curvature = 0;
};

const QelKnotVector& KnotsAlong(const QelMathNurbsBipar& bipar, int side) {
  return *(side == 0 || side == 2 ? bipar.GetKnotVectorU() : bipar.GetKnotVectorV());
}

SideLocal SideAt(const QelMathNurbsBipar& bipar, int side, double t) {
  const bool alongU = side == 0 || side == 2;
  const QelKnotVector& across = *(alongU ? bipar.GetKnotVectorV() : bipar.GetKnotVectorU());
  const double fixed = side < 2 ? across.GetFirstKnot() : across.GetLastKnot();
  QelBiparDerivatives d;
  bipar.Eval(alongU ? t : fixed, alongU ? fixed : t, 2, d);
  SideLocal local;
  local.point = d.point;
  local.tangent = alongU ? d.du : d.dv;
  const QelMathVector normal = d.du.Cross(d.dv);
  const double e = d.du.Dot(d.du), f = d.du.Dot(d.dv), g = d.dv.Dot(d.dv), det = e * g - f * f;
  if (!(normal.SquareNorm() > 0) || !(det > 0)) return local;
  local.normal = normal.Normalized();
  // The direction across, a du + b dv, solved in the tangent plane.
  const QelMathVector cross = local.normal.Cross(local.tangent);
  const double pu = cross.Dot(d.du), pv = cross.Dot(d.dv);
  const double a = (pu * g - pv * f) / det, b = (pv * e - pu * f) / det;
  const double length = a * a * e + 2 * a * b * f + b * b * g;
  if (!(length > 0)) return local;
  local.curvature = (a * a * d.duu.Dot(local.normal) + 2 * a * b * d.duv.Dot(local.normal) +
                     b * b * d.dvv.Dot(local.normal)) /
                    length;
  return local;
}

/// The parameters along a side at which it is measured: 16 steps a knot span, each knot
/// approached within 1e-9 of its span from both sides.
std::vector<double> SideSamples(const QelKnotVector& knots) {
  std::vector<double> samples;
  for (int k = 1; k < knots.GetNumberOfKnots(); ++k) {
    const double a = knots.GetKnotValue(k), h = knots.GetKnotValue(k + 1) - a;
    if (!(h > 0)) continue;
    for (int i = 0; i <= 16; ++i) {
      samples.push_back(i == 0 ? a + 1e-9 * h : i == 16 ? a + h - 1e-9 * h : a + h * i / 16);
    }
  }
  return samples;
}

/// The parameter of the point of a comb's side nearest to p: the nearest sample, then golden
/// sections on the steps either side of it.
double NearestOnSide(const QelMathNurbsBipar& comb, int side, const std::vector<double>& samples,
                     const QelMathPoint& p) {
  const auto distance = [&](double t) { return SideAt(comb, side, t).point.DistanceTo(p); };
  std::size_t best = 0;
  double nearest = distance(samples[0]);
  for (std::size_t k = 1; k < samples.size(); ++k) {
    const double d = distance(samples[k]);
    if (d < nearest) nearest = d, best = k;
  }
  double low = samples[best > 0 ? best - 1 : 0];
  double high = samples[std::min(best + 1, samples.size() - 1)];
  constexpr double kGolden = 0.6180339887498949;
  for (int i = 0; i < 60 && high > low; ++i) {
    const double a = high - kGolden * (high - low), b = low + kGolden * (high - low);
    if (distance(a) <= distance(b)) {
      high = b;
    } else {
      low = a;
    }
  }
  const double t = 0.5 * (low + high);
  return distance(t) < nearest ? t : samples[best];
}

/// How the point of side `side` of `matched` at t misses the comb's side at the continuity asked,
/// beyond the resolutions of the tolerance, with the figure and its bound; empty where it meets.
std::string MissOfComb(const QelMathNurbsBipar& matched, int side, double t,
                       const QelFrFCombMF& comb, const std::vector<double>& combSamples,
                       int continuity, const QelTolerance& tolerance) {
  const SideLocal here = SideAt(matched, side, t);
  const int combSide = comb.GetTransitionSide() & 3;
  const SideLocal there =
      SideAt(comb, combSide, NearestOnSide(comb, combSide, combSamples, here.point));
  const double distance = here.point.DistanceTo(there.point);
  if (!(distance <= tolerance.GetResolution())) {
    return QelDescribeValue(
        "side %d lies %g off its comb at parameter %.17g, beyond the "
        "resolution %g",
        side, distance, t, tolerance.GetResolution());
  }
  if (continuity < 1) return {};
  if (here.normal.SquareNorm() == 0 || there.normal.SquareNorm() == 0) return {};
  const double dot = here.normal.Dot(there.normal);
  const double angle = std::atan2(here.normal.Cross(there.normal).Norm(), std::abs(dot));
  if (!(angle <= tolerance.GetAngleResolution())) {
    return QelDescribeValue(
        "side %d turns %g rad off its comb at parameter %.17g, beyond the "
        "angle resolution %g",
        side, angle, t, tolerance.GetAngleResolution());
  }
  if (continuity < 2) return {};
  const double wanted = dot < 0 ? -there.curvature : there.curvature;
  const double bound =
      tolerance.GetCurvatureResolution() + tolerance.GetUnitResolution() * std::abs(wanted);
  if (std::abs(here.curvature - wanted) <= bound) return {};
  return QelDescribeValue(
      "side %d has curvature %g across at parameter %.17g where its comb has "
      "%g, beyond %g",
      side, here.curvature, t, wanted, bound);
}

}  // namespace

QelMatchFrFBipar::QelMatchFrFBipar(QelGeoFactory* factory, QelFrFNurbsBipar* bipar,
                                   QelFrFCombMF* const* combs,
                                   QelSoftwareConfiguration* configuration)
    : _Factory(factory), _Configuration(configuration), _Bipar(bipar) {
  if (!factory || !bipar || !combs) QelVyrRaiseNull();
  for (int side = 0; side < 4; ++side) {
    _GivenCombs[side] = combs[side];
    if (!combs[side]) continue;
    _Combs[side] = std::make_unique<QelFrFCombMF>(*combs[side]);
    _CombGiven[side] = 1;
    ++_GivenCount;
  }
  QelSoftwareConfigurationAddRef(configuration, this);
}

QelMatchFrFBipar::~QelMatchFrFBipar() { QelSoftwareConfigurationRelease(_Configuration, this); }

void QelMatchFrFBipar::SetTransitionContinuity(int side, int continuity) {
  if (side >= 0 && side <= 3) _Continuities[side] = continuity;
}

void QelMatchFrFBipar::SetDegreeModification(int modification) {
  if (modification == 0 || modification == 1) _DegreeModification = modification;
}

void QelMatchFrFBipar::Run() {
  const QelRunLevel runLevel(_Configuration);
  QelRequireFiniteBipar(*_Bipar, "Bipar", QelInputErrorClass::kOperator);
  for (int side = 0; side < 4; ++side) {
    if (_CombGiven[side])
      QelRequireFiniteBipar(*_Combs[side], "Comb", QelInputErrorClass::kOperator);
  }
  for (int side = 0; side < 4; ++side) {
    if (!_CombGiven[side]) _Combs[side].reset();
  }
  if (_GivenCount == 1) {
    for (int side = 0; side < 4; ++side) {
      if (_CombGiven[side]) ComputeBasicMatchedSurface(_Bipar, side);
    }
    return;
  }
  ComputeTargetCombMF();
  ComputeCoonsSurface();
  ComputeMatchedSurface();
  _Coons.reset();
}

/// Sides 0 and 3 run against their comb's direction for the basic match; the comb gets its
/// orientation back on every exit.
void QelMatchFrFBipar::ComputeBasicMatchedSurface(QelFrFNurbsBipar* bipar, int side) {
  QelFrFCombMF& comb = *_Combs[side];
  const bool reversed = side == 0 || side == 3;
  if (reversed) comb.SetTransitionSideOrientation(-1);
  const QelScopeExit restore([&comb, reversed] {
    if (reversed) comb.SetTransitionSideOrientation(1);
  });
  QelBasicMatchFrFBipar match(_Factory, bipar, &comb);
  match.SetMatchedSide(side);
  match.SetConnectionContinuity(std::max(0, _Continuities[side]));
  match.SetOppositeSideContinuity(
      std::max(_OppositeContinuities[side], _Continuities[(side + 2) % 4]));
  match.SetDiffusion(_Diffusion);
  match.Run();
}

void QelMatchFrFBipar::ComputeTargetCombMF() {
  for (int side = 0; side < 4; ++side) {
    if (_Combs[side]) continue;
    QelFrFNurbsBipar local(*_Bipar);
    const int previous = (side + 3) % 4, next = (side + 1) % 4;
    if (_Combs[previous]) ComputeBasicMatchedSurface(&local, previous);
    if (_Combs[next]) ComputeBasicMatchedSurface(&local, next);
    if (side == 0) local.InvertU();
    if (side == 3) local.InvertV();
    _Combs[side] = std::make_unique<QelFrFCombMF>(&local, side);
  }
  _Homogeneous = HomogeneousBandsNeeded();
  if (_Homogeneous) {
    HomogeneousTargets();
  } else {
    G1Compatibility();
  }
}

/// The Coons patch of the combs' poles holds only for polynomial combs and bipars at G0 and G1;
/// weights, or a curvature to meet, take the bands of the homogeneous patch.
bool QelMatchFrFBipar::HomogeneousBandsNeeded() const {
  if (_Bipar->IsRational()) return true;
  for (int side = 0; side < 4; ++side) {
    if (_Combs[side]->IsRational() || _Continuities[side] >= 2) return true;
  }
  return false;
}

/// Each comb's border and as many rows as its side's continuity asks (one at least), running
/// along the side in the bipar's direction: sides 0 and 3 run against their comb's.
void QelMatchFrFBipar::HomogeneousTargets() {
  for (int side = 0; side < 4; ++side) {
    QelFrFCombMF& comb = *_Combs[side];
    const bool reversed = side == 0 || side == 3;
    if (reversed) comb.SetTransitionSideOrientation(-1);
    const QelScopeExit restore([&comb, reversed] {
      if (reversed) comb.SetTransitionSideOrientation(1);
    });
    _Targets[side].reset(comb.GetMultiForm(std::clamp(_Continuities[side], 1, 2)));
    if (!_Targets[side]) QelVyrRaiseNull();
  }
}

void QelMatchFrFBipar::G1Compatibility() {
  QelFrFNurbsMultiForm* rows[4] = {};
  int flags[4] = {};
  for (int side = 0; side < 4; ++side) {
    _Targets[side].reset(_Combs[side]->GetMultiForm(1));
    _Targets[side]->ChangeParametricSpace(0.0, 1.0);
    rows[side] = _Targets[side].get();
    flags[side] = std::min(_Continuities[side], 1);
  }
  QelExtractTool::NBordersCase(rows, 4, 1.0 / 3.0, 1, 1, 1, flags);
  for (int side = 0; side < 4; ++side) {
    if (rows[side] != _Targets[side].get()) _Targets[side].reset(rows[side]);
  }
}

void QelMatchFrFBipar::ComputeCoonsSurface() {
  if (_Homogeneous) {
    ComputeHomogeneousCoonsBands();
    return;
  }
  for (const auto& target : _Targets) target->Invert();
  _Coons.reset(ComputeCoonsBipar(_Configuration, _Targets[0].get(), _Targets[3].get(),
                                 _Targets[2].get(), _Targets[1].get()));
  if (!_Coons || _DegreeModification != 0) return;
  _Coons->SetDegreeU(_Bipar->GetDegreeU(), _Continuities[1], _Continuities[3]);
  _Coons->SetDegreeV(_Bipar->GetDegreeV(), _Continuities[0], _Continuities[2]);
}

/// The bands are written in the bipar's own basis, raised and refined only as far as the combs
/// need. A degree modification of 1 keeps the degrees that the Coons patch of the combs has: at
/// least 3, and those of the combs along each direction, which the bands take anyway.
void QelMatchFrFBipar::ComputeHomogeneousCoonsBands() {
  std::unique_ptr<QelKnotVector> across[4];
  const QelKnotVector* knots[4] = {};
  QelFrFNurbsMultiForm* rows[4] = {};
  for (int side = 0; side < 4; ++side) {
    across[side].reset(_Combs[side]->GetTransverseKnotVector());
    if (!across[side]) QelVyrRaiseNull();
    knots[side] = across[side].get();
    rows[side] = _Targets[side].get();
  }
  const QelTolerance& tolerance =
      _Factory->GetTolerance() ? *_Factory->GetTolerance() : QelGetDefaultTolerance();
  int leastDegrees[2] = {0, 0};
  if (_DegreeModification == 1) {
    leastDegrees[0] = std::max({3, rows[0]->GetDegree(), rows[2]->GetDegree()});
    leastDegrees[1] = std::max({3, rows[1]->GetDegree(), rows[3]->GetDegree()});
  }
  _Coons = HomogeneousCoonsBands(*_Bipar, rows, knots, _Continuities, leastDegrees, tolerance);
}

void QelMatchFrFBipar::ComputeMatchedSurface() {
  _Working = std::make_unique<QelFrFNurbsBipar>(*_Bipar);
  if (!_Coons) QelVyrRaiseNull();
  QelFrFHomogenization(_Working.get(), _Coons.get(), 1, 1, 0);
  QelFrFHomogenization(_Working.get(), _Coons.get(), 2, 2, 0);
  const int nU = _Coons->GetNumberOfCPsU(), nV = _Coons->GetNumberOfCPsV();
  _Reference = std::make_unique<QelFrFNurbsBipar>(*_Working);
  int c[4];
  for (int side = 0; side < 4; ++side) c[side] = std::max(0, _Continuities[side]);
  // Only the homogeneous bands carry weights.
  const bool weighted = _Coons->IsRational();
  const auto copy = [this, weighted](int i, int j) {
    _Working->SetOneControlPoint(i, j, _Coons->GetOneControlPoint(i, j));
    if (weighted) _Working->SetOneWeight(i, j, _Coons->GetOneWeight(i, j));
  };
  for (int i = 1; i <= nU; ++i) {
    for (int j = 1; j <= c[0] + 1; ++j) copy(i, j);
    for (int j = nV - c[2]; j <= nV; ++j) copy(i, j);
  }
  for (int j = 1; j <= nV; ++j) {
    for (int i = 1; i <= c[1] + 1; ++i) copy(i, j);
    for (int i = nU - c[3]; i <= nU; ++i) copy(i, j);
  }
  if (_Diffusion) RunDiffusion();
  if (_Optimization) {
    const int highest = std::max({0, c[0], c[1], c[2], c[3]});
    if (highest >= 1) RunOptimization(1);
    if (highest >= 2) RunOptimization(2);
  }
  CheckMatchedBorders();
  *static_cast<QelMathNurbsBipar*>(_Bipar) = *_Working;
  _Reference.reset();
  _Working.reset();
}

/// The bands meet the combs where the corners agree, and the optimisation only lowers a cost:
/// what is written is measured before the bipar takes it. Every side given a continuity is measured
/// along its whole length, on both sides of every knot, against its comb's side at the nearest
/// point; a miss beyond the resolution (G0), the angle resolution (G1) or the curvature resolution
/// plus the resolution ratio of the comb's curvature (G2) raises `QelFrFOpeInputError` 0x20008
/// "Comb", the bipar untouched.
void QelMatchFrFBipar::CheckMatchedBorders() const {
  const QelTolerance& tolerance =
      _Factory->GetTolerance() ? *_Factory->GetTolerance() : QelGetDefaultTolerance();
  for (int side = 0; side < 4; ++side) {
    const int continuity = std::min(_Continuities[side], 2);
    if (continuity < 0 || !_Combs[side]) continue;
    const QelFrFCombMF& comb = *_Combs[side];
    const std::vector<double> combSamples =
        SideSamples(KnotsAlong(comb, comb.GetTransitionSide() & 3));
    if (combSamples.empty()) QelVyrRaiseNull();
    for (const double t : SideSamples(KnotsAlong(*_Working, side))) {
      const std::string miss =
          MissOfComb(*_Working, side, t, comb, combSamples, continuity, tolerance);
      if (!miss.empty()) QelRaiseInvalidValue(QelInputErrorClass::kOperator, "Comb", miss);
    }
  }
}

/// The inner poles take the reference plus the Coons blend of the differences along the inner
/// edges of the four bands.
void QelMatchFrFBipar::RunDiffusion() {
  if (!_Coons || !_Working || !_Reference) QelVyrRaiseNull();
  const int nU = _Coons->GetNumberOfCPsU(), nV = _Coons->GetNumberOfCPsV();
  int c[4];
  for (int side = 0; side < 4; ++side) c[side] = std::max(0, _Continuities[side]);
  const int iL = c[1] + 1, iR = nU - c[3], jB = c[0] + 1, jT = nV - c[2];
  const int nIu = iR - iL - 1, nIv = jT - jB - 1;
  if (nIu < 1 || nIv < 1) return;
  const auto C = [this](int i, int j) { return _Coons->GetOneControlPoint(i, j); };
  const auto R = [this](int i, int j) { return _Reference->GetOneControlPoint(i, j); };
  const double su = nIu + 1, sv = nIv + 1;
  for (int j = jB + 1; j < jT; ++j) {
    const QelMathVector dL = C(iL, j) - R(iL, j), dR = C(iR, j) - R(iR, j);
    for (int i = iL + 1; i < iR; ++i) {
      const double k = i - iL;
      _Working->SetOneControlPoint(i, j, R(i, j) + dL * ((su - k) / su) + dR * (k / su));
    }
  }
  const QelMathVector eBL = C(iL, jB) - R(iL, jB), eBR = C(iR, jB) - R(iR, jB);
  const QelMathVector eTL = C(iL, jT) - R(iL, jT), eTR = C(iR, jT) - R(iR, jT);
  for (int i = iL + 1; i < iR; ++i) {
    const double k = i - iL;
    const QelMathPoint bottom = R(i, jB) + eBL * ((su - k) / su) + eBR * (k / su);
    const QelMathPoint top = R(i, jT) + eTL * ((su - k) / su) + eTR * (k / su);
    const QelMathVector dB = C(i, jB) - bottom, dT = C(i, jT) - top;
    for (int j = jB + 1; j < jT; ++j) {
      const double m = j - jB;
      _Working->SetOneControlPoint(
          i, j, _Working->GetOneControlPoint(i, j) + dB * ((sv - m) / sv) + dT * (m / sv));
    }
  }
}

}  // namespace galvorn
