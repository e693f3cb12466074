#include "galvorn/surface/editing/bipar_match.h"

#include <algorithm>
#include <memory>

#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/multiform/homogenization.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/surface/fill/comb_strip.h"
#include "galvorn/surface/fill/coons_patch.h"
#include "galvorn/surface/fill/extract_tool.h"

namespace galvorn {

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
  G1Compatibility();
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
  for (const auto& target : _Targets) target->Invert();
  _Coons.reset(ComputeCoonsBipar(_Configuration, _Targets[0].get(), _Targets[3].get(),
                                 _Targets[2].get(), _Targets[1].get()));
  if (!_Coons || _DegreeModification != 0) return;
  _Coons->SetDegreeU(_Bipar->GetDegreeU(), _Continuities[1], _Continuities[3]);
  _Coons->SetDegreeV(_Bipar->GetDegreeV(), _Continuities[0], _Continuities[2]);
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
  const auto copy = [this](int i, int j) {
    _Working->SetOneControlPoint(i, j, _Coons->GetOneControlPoint(i, j));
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
  *static_cast<QelMathNurbsBipar*>(_Bipar) = *_Working;
  _Reference.reset();
  _Working.reset();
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
