// The chain's evaluators, which bring the combs' vectors into the chain's sense, and the modes
// that switch its combs.

#include <algorithm>
#include <cmath>

#include "galvorn/comb/comb.h"
#include "galvorn/comb/comb_3d.h"
#include "galvorn/comb/extruded_comb.h"
#include "galvorn/comb/multi_comb.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/geometry.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

// ---- Evaluation ----

void QelFrFMultiComb::EvalPoint(int comb, const QelCrvParam& param, QelMathPoint& point) {
  // The index counts from 1, and the point is passed on as the comb gives it, since a position
  // does not depend on the chain's sense.
  Comb(comb)->EvalPoint(param, point);
}

// The vector from EvalComb is passed on as it stands: unlike the tangent and the normal below, it
// is not multiplied by the chain's orientation. A null g1 raises before the comb is evaluated.
void QelFrFMultiComb::EvalDirectionForG1(int comb, const QelCrvParam& param, QelMathVector* g1) {
  const QelFrFComb* held = Comb(comb);
  if (!g1) QelVyrRaiseNull();
  double vector[3] = {};
  held->EvalComb(param.GetParam(), nullptr, vector);
  *g1 = QelMathVector(vector);
}

int QelFrFMultiComb::EvalFirstDerivatives(int comb, const QelCrvParam& param,
                                          QelMathVector* tangent, QelMathVector* g1) {
  const int answer = Comb(comb)->EvalFirstDerivatives(param, tangent, g1);
  // _Orientations counts from 1, like comb, and holds the sign between a curve and the chain. With
  // -1, a tangent (2, 0, 0) leaves as (-2, 0, 0), while g1 keeps its sign.
  if (tangent) *tangent *= _Orientations[comb];
  return answer;
}

void QelFrFMultiComb::EvalSecondDerivatives(int comb, const QelCrvParam& param,
                                            QelMathVector* second, QelMathVector* g1Derivative,
                                            QelMathVector* g2) {
  Comb(comb)->EvalSecondDerivatives(param, second, g1Derivative, g2);
  if (second) *second *= _Orientations[comb];
}

int QelFrFMultiComb::EvalNormal(int comb, const QelCrvParam& param, QelMathDirection& normal) {
  const int answer = Comb(comb)->EvalNormal(param, normal);
  // The sign is changed for an answer of 0 alone; after any other answer the normal stays as the
  // comb left it.
  if (answer == 0 && _Orientations[comb] == -1) normal = -normal;
  return answer;
}

int QelFrFMultiComb::EvalNormalDerivative(int comb, const QelCrvParam& param, QelMathVector* along,
                                          QelMathVector* across) {
  const int answer = Comb(comb)->EvalNormalDerivative(param, along, across);
  // Reversing the curve flips both the normal and the sense of the parameter, so the two signs
  // cancel in the derivative along it; the one across takes the normal's sign.
  if (across) *across *= _Orientations[comb];
  return answer;
}

// ---- Angular deviation and degeneracy ----

double QelFrFMultiComb::GetAngularDeviation() {
  // Starting from 0 makes an empty chain answer 0.
  double deviation = 0.0;
  for (int i = 1; i <= GetNumberOfComb(); ++i) {
    deviation = std::max(deviation, Comb(i)->GetAngularDeviation(nullptr));
  }
  return deviation;
}

double QelFrFMultiComb::GetAngularDeviation(int comb, const QelCrvLimits* limits) {
  return Comb(comb)->GetAngularDeviation(limits);
}

int QelFrFMultiComb::IsDegenerated(int comb) {
  const QelGeoFactory* factory = GetFactory(1);
  if (!factory) {
    QelVyrnull();
    return 0;
  }
  QelCrvLimits limits;
  Comb(comb)->GetLimits(limits);
  // The test is strict on the width of the parameter limits: with a resolution of 0.5, limits 2 to
  // 2.25 answer 1 and limits 2 to 2.5 answer 0.
  return limits.GetHighValue() - limits.GetLowValue() < factory->GetResolution(0) ? 1 : 0;
}

// ---- Isoparametric mode ----

int QelFrFMultiComb::GetIsoparMode(int comb) {
  // The iso modes count combs from 0, while Comb() and _Orientations count from 1: comb 0 here is
  // Comb(1), _Orientations[1] and _Combs[0].
  return Comb(comb + 1)->IsATypeOf(QelExtrudedComb) ? 1 : 0;
}

void QelFrFMultiComb::SetIsoparMode(int comb, int isoType) {
  // The result is dropped: the call stands before the direct index into _Combs, so that a refusal
  // of the index comes first.
  Comb(comb + 1);
  std::unique_ptr<QelFrFComb>& held = _Combs[comb];
  // An extruded comb of the same iso type is kept, and _UpToDate with it; a different iso type
  // falls through and is rebuilt.
  if (held->IsATypeOf(QelExtrudedComb) &&
      static_cast<const QelFrFExtrudedComb*>(held.get())->GetIsoType() == isoType) {
    return;
  }
  QelCrvLimits limits;
  held->GetLimits(limits);
  const QelPCurve* pcurve = QelCast<QelPCurve>(held->GetCurve());
  if (!pcurve) QelVyrRaiseNull();
  // The new comb is made before the old one goes, so a refused iso type keeps the chain whole.
  const bool limitAtPoles = GetVyrLevel() >= QelVyrVersionLevel_Comb_IsoDirectionLimitAtPoles;
  auto extruded =
      std::make_unique<QelFrFExtrudedComb>(GetFactory(1), pcurve, &limits, isoType, limitAtPoles);
  // The new comb gets the curve's sense before it takes the slot. Since held refers to that slot,
  // the move destroys the old comb, whose limits and curve have been read by then.
  extruded->SetCurveOrientation(_Orientations[comb + 1]);
  held = std::move(extruded);
  _UpToDate = 0;
}

void QelFrFMultiComb::RemoveIsoparMode(int comb) {
  QelFrFComb* current = Comb(comb + 1);
  const QelPCurve* pcurve = QelCast<QelPCurve>(current->GetCurve());
  // Where SetIsoparMode raises on a curve that is not a pcurve, this returns quietly, as it does
  // for a comb that is not extruded.
  if (!current->IsATypeOf(QelExtrudedComb) || !pcurve) return;
  QelCrvLimits limits;
  current->GetLimits(limits);
  auto transversal = std::make_unique<QelFrFComb>(GetFactory(1), pcurve, &limits);
  transversal->SetCurveOrientation(_Orientations[comb + 1]);
  // The move destroys the comb that current points to, so everything needed from it is read above.
  _Combs[comb] = std::move(transversal);
  _UpToDate = 0;
}

// ---- Normal mode ----

unsigned char QelFrFMultiComb::GetNormalModeOption() {
  if (GetNumberOfComb() < 1 || !_Combs[0]) return 0;
  return _Combs[0]->GetNormalMode() ? 1 : 0;
}

void QelFrFMultiComb::SetNormalModeOption(unsigned char mode) {
  if (GetNumberOfComb() < 1 || !_Combs[0]) return;
  // The first comb stands for the whole chain: when it already has the mode, the others are not
  // looked at and _UpToDate is kept.
  if (_Combs[0]->GetNormalMode() == (mode != 0)) return;
  for (const auto& comb : _Combs) comb->SetNormalMode(mode);
  _UpToDate = 0;
}

// ---- 3D-comb mode ----

unsigned char QelFrFMultiComb::Get3DCombCreationOption() { return _3DCombCreation != 0; }

void QelFrFMultiComb::Set3DCombCreationOption(unsigned char on, QelMathVector* direction) {
  // The check comes before any member is written, so a refused direction leaves the state as it
  // was.
  if (direction) QelRequireFinite(*direction, "direction", QelInputErrorClass::kOperator);
  if (on != _3DCombCreation) _UpToDate = 0;
  // Below this level the direction is checked but not kept. A null direction leaves the earlier
  // one in place.
  if (direction && GetVyrLevel() >= QelVyrVersionLevel_Loft_3DCombWithExtrudeDir) {
    _ExtrudeDir = *direction;
    _HasExtrudeDir = 1;
    for (const auto& comb : _Combs) {
      if (comb->IsATypeOf(Qel3DComb)) {
        static_cast<QelFrF3DComb*>(comb.get())->SetExtrudeDir(_ExtrudeDir);
      }
    }
  }
  _3DCombCreation = on;
}

// ---- Localisation of deformations ----

void QelFrFMultiComb::ActivateLocalization() {
  // Entries other than 0 and 1 pass through both calls: {0, 1, 2} becomes {1, 1, 2} here, and
  // RemoveLocalization then gives {0, 0, 2}.
  for (int& entry : _Localization) {
    if (entry == 0) {
      entry = 1;
      _UpToDate = 0;
    }
  }
}

void QelFrFMultiComb::RemoveLocalization() {
  for (int& entry : _Localization) {
    if (entry == 1) {
      entry = 0;
      _UpToDate = 0;
    }
  }
}

void QelFrFMultiComb::ActivateAdvancedLocalization(int comb) {
  CheckComb(comb);
  if (_Localization[comb - 1] != 0) return;
  _Localization[comb - 1] = 1;
  _UpToDate = 0;
}

void QelFrFMultiComb::RemoveAdvancedLocalization(int comb) {
  CheckComb(comb);
  if (_Localization[comb - 1] != 1) return;
  _Localization[comb - 1] = 0;
  _UpToDate = 0;
}

unsigned char QelFrFMultiComb::GetLocalizationOption() {
  // An empty list answers 1, because all_of is true on an empty range; a single entry other than 1
  // makes the answer 0.
  return std::all_of(_Localization.begin(), _Localization.end(),
                     [](int entry) { return entry == 1; });
}

unsigned char QelFrFMultiComb::IsLocalizeDefNecessary(int comb, double& tolerance) {
  return std::fabs(Comb(comb)->GetAngularDeviation(nullptr)) > tolerance;
}

// ---- Orientations ----

void QelFrFMultiComb::InvertCurvesOrientation() {
  for (int i = 1; i <= GetNumberOfComb(); ++i) {
    // The chain's sign and the comb's own copy are turned together, so that they stay equal.
    _Orientations[i] = -_Orientations[i];
    Comb(i)->SetCurveOrientation(_Orientations[i]);
  }
}

void QelFrFMultiComb::InvertMultiCombOrientation() {
  // This turns each comb's own orientation, a sign separate from the curve orientations in
  // _Orientations, which stay as they are.
  for (const auto& comb : _Combs) comb->SetOrientation(-comb->GetOrientation());
  _UpToDate = 0;
}

void QelFrFMultiComb::SetCombOrientation(int comb, int orientation) {
  if (comb < 1 || comb > GetNumberOfComb() || !_Combs[comb - 1]) return;
  if (orientation != 1 && orientation != -1) return;
  QelFrFComb* held = _Combs[comb - 1].get();
  if (held->GetOrientation() == orientation) return;
  held->SetOrientation(orientation);
  _UpToDate = 0;
  // Reached when the orientation really changes: asking for the one already held returns above
  // without setting this mark.
  _NoCheckOfSensOfDir[comb - 1] = 1;
}

}  // namespace galvorn
