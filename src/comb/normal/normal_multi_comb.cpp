/*
 * Keeps a chain of combs along contact curves and translates between the contact curves'
 * parameters, which callers use, and the combs' own. In border mode a supported p-curve gets a
 * wall and its comb stands on a line of that wall; in normal mode the chain takes the curves as
 * given. Options and imposed directions go to the chain first, then UpdateComb computes it and, if
 * asked for, smooths the normals into two composite curves. Once these exist, the evaluations read
 * them instead of the chain. Several setters mark the smoothing out of date until the next
 * UpdateComb.
 */
#include "galvorn/comb/normal_multi_comb.h"

#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/comb/comb.h"
#include "galvorn/comb/comb_multi_curve_function.h"
#include "galvorn/comb/multi_comb.h"
#include "galvorn/core/debug_trace.h"
#include "galvorn/curve/cleaning/improvement/multi_function_improvement.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/analysis/border_offset.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

namespace {

/// The wall rises from the contact curve (height 0) to 20 along the support normal; its mode 2
/// is the one the normal multi-comb asks for.
constexpr double kWallStartHeight = 0.0;
constexpr double kWallEndHeight = 20.0;
constexpr int kWallMode = 2;

}  // namespace

/// The wall of one contact curve: the operator, its surface and the line v = 0 on which the comb
/// stands. The wall removes its geometry from the factory when it goes; the comb on the line must
/// be gone by then.
struct QelFrFNormalMultiComb::Wall {
  Wall(const QelGeoFactory* owner, const QelPCurve* contact, const QelCrvLimits& limits)
      : factory(owner),
        border(QelCreateBorderForPocketOffset(owner, nullptr, contact, limits, kWallStartHeight,
                                              kWallEndHeight, QelSkillAdvanced)) {
    border->SetMode(kWallMode);
    border->Run();
    surface = border->GetSurface();
    const QelSurParam start = border->GetSurParam(limits.GetLow());
    const QelSurParam end = border->GetSurParam(limits.GetHigh());
    line = owner->CreatePLine(start, end, surface);
  }
  Wall(const Wall&) = delete;
  Wall& operator=(const Wall&) = delete;
  // The line lies on the surface and so goes first; the operator is released between the two,
  // before the surface it handed out.
  ~Wall() {
    if (line) factory->Remove(line);
    border.reset();
    if (surface) factory->Remove(surface, 1);
  }

  const QelGeoFactory* factory;
  std::unique_ptr<QelBorderForPocketOffset> border;
  QelSurface* surface = nullptr;
  QelPLine* line = nullptr;
};

QelFrFNormalMultiComb::QelFrFNormalMultiComb(QelGeoFactory* factory,
                                             QelSoftwareConfiguration* config,
                                             const QelCurve** curves, const QelCrvLimits* limits,
                                             int* onSupport, const QelRawCollint* orientations,
                                             int normalMode)
    : QelFrFObject(factory, config), _NormalMode(normalMode != 0 ? 1 : 0) {
  const QelFrFCombTraceBlock trace("QelFrFNormalMultiComb::QelFrFNormalMultiComb");
  if (!factory) QelVyrnull();
  // Before any wall is made in the factory.
  for (int i = 0; limits && orientations && i < orientations->Size(); ++i) {
    QelRequireFiniteLimits(limits[i], "limits", QelInputErrorClass::kOperator);
  }
  if (_NormalMode) {
    BuildNormalChain(curves, limits, onSupport, orientations);
  } else {
    BuildBorderChain(curves, limits, onSupport, orientations);
  }
  _Resolution = factory ? factory->GetResolution(0) : 0.0;
}

// No walls are made here, so _Borders stays empty and WallOf answers null for every comb; contact
// and comb parameters are then the same.
void QelFrFNormalMultiComb::BuildNormalChain(const QelCurve** curves, const QelCrvLimits* limits,
                                             int* onSupport, const QelRawCollint* orientations) {
  _MultiComb = std::make_unique<QelFrFMultiComb>(GetFactory(1), GetSoftwareConfiguration(), curves,
                                                 limits, onSupport, orientations);
  _MultiComb->SetNormalModeOption(1);
}

/// Every contact curve on a support is replaced by the line v = 0 of its wall.
void QelFrFNormalMultiComb::BuildBorderChain(const QelCurve** curves, const QelCrvLimits* limits,
                                             int* onSupport, const QelRawCollint* orientations) {
  QelGeoFactory* factory = GetFactory(1);
  if (!factory) QelVyrRaiseNull();  // the walls are made in the factory
  const int count = orientations->Size();
  std::vector<const QelCurve*> chainCurves(curves, curves + count);
  std::vector<QelCrvLimits> chainLimits(limits, limits + count);
  // One slot per curve, left null where no wall is made, so that slot i belongs to comb i + 1.
  _Borders.resize(count);
  for (int i = 0; i < count; ++i) {
    const auto* contact = dynamic_cast<const QelPCurve*>(curves[i]);
    // A curve flagged as on support that is not a p-curve is treated as a curve without wall. The
    // flag is cleared in the caller's own array, which is then handed to the chain.
    if (onSupport[i] != 0 && contact) {
      _Borders[i] = std::make_unique<Wall>(factory, contact, limits[i]);
      chainCurves[i] = _Borders[i]->line;
      _Borders[i]->line->GetLimits(chainLimits[i]);
    } else {
      onSupport[i] = 0;
    }
  }
  _MultiComb =
      std::make_unique<QelFrFMultiComb>(factory, GetSoftwareConfiguration(), chainCurves.data(),
                                        chainLimits.data(), onSupport, orientations);
}

QelFrFNormalMultiComb::~QelFrFNormalMultiComb() {
  // The combs lock the lines and the wall surfaces, so the chain goes before the walls.
  _MultiComb.reset();
  _Borders.clear();
  CleanSmoothData();
}

// For calls that cannot do without the chain: raises when there is none. Setters such as
// SetIsClosed test the pointer and return quietly instead.
QelFrFMultiComb& QelFrFNormalMultiComb::Chain() const {
  if (!_MultiComb) QelVyrRaiseNull();
  return *_MultiComb;
}

// Combs count from 1: comb 1 reads _Borders[0]. Null means that contact and comb share one
// parameter, and it covers normal mode, a number out of range and a curve without wall.
const QelFrFNormalMultiComb::Wall* QelFrFNormalMultiComb::WallOf(int comb) const {
  if (_NormalMode || comb < 1 || comb > static_cast<int>(_Borders.size())) return nullptr;
  return _Borders[comb - 1].get();
}

void QelFrFNormalMultiComb::MarkSmoothing() {
  if (_SmoothOption) _SmoothToUpdate = 1;
}

/// Before the first smoothing there are no former curves to read, so the chain answers.
bool QelFrFNormalMultiComb::ReadsSmoothedCurves() const {
  // Does not look at _SmoothToUpdate: after a change the evaluations still read the former
  // smoothed curves until UpdateComb replaces them.
  return _SmoothOption == 1 && _SmoothCcvs[0] && _SmoothCcvs[1];
}

// ---- Options ----

void QelFrFNormalMultiComb::SetSmoothOption() {
  // A repeated call leaves an up-to-date smoothing as it is; only the step from off to on asks for
  // a new one.
  if (_SmoothOption == 0) _SmoothToUpdate = 1;
  _SmoothOption = 1;
}

// A negative value counts as not set: CreateSmoothComb then passes on neither this angle nor the
// resolution.
void QelFrFNormalMultiComb::SetSmoothAngleThreshold(double angle) {
  QelRequireFinite(angle, "angle", QelInputErrorClass::kOperator);
  _SmoothAngleThreshold = angle;
  MarkSmoothing();
}

void QelFrFNormalMultiComb::SetIsClosed() {
  if (!_MultiComb) return;
  _MultiComb->SetIsClosed();
  MarkSmoothing();
}

void QelFrFNormalMultiComb::SetCombOrientation(int comb, int orientation) {
  if (!_MultiComb) return;
  _MultiComb->SetCombOrientation(comb, orientation);
  MarkSmoothing();
}

void QelFrFNormalMultiComb::InvertCombOrientation() {
  if (!_MultiComb) return;
  _MultiComb->InvertMultiCombOrientation();
  MarkSmoothing();
}

void QelFrFNormalMultiComb::InvertCurvesOrientation() {
  if (!_MultiComb) return;
  _MultiComb->InvertCurvesOrientation();
  MarkSmoothing();
}

void QelFrFNormalMultiComb::RemoveLocalization() {
  // Returning early when there is nothing to remove keeps a valid smoothing from being marked out
  // of date.
  if (!_MultiComb || !_MultiComb->GetLocalizationOption()) return;
  _MultiComb->RemoveLocalization();
  MarkSmoothing();
}

void QelFrFNormalMultiComb::Set3DCombCreationOption(unsigned char option,
                                                    QelMathVector* direction) {
  if (!_MultiComb) {
    QelVyrnull();
    return;
  }
  // The same option without a direction is no change, so the smoothing stays valid; a given
  // direction is passed on even when the option is already on.
  if ((option != 0) == (_MultiComb->Get3DCombCreationOption() != 0) && !direction) return;
  _MultiComb->Set3DCombCreationOption(option, direction);
  MarkSmoothing();
}

// Passes the value on as given. _NormalMode keeps the mode chosen at construction, and with it the
// way parameters are mapped, whatever the chain is told here.
void QelFrFNormalMultiComb::RemoveNormalModeOption(unsigned char option) {
  if (_MultiComb) _MultiComb->SetNormalModeOption(option);
}

void QelFrFNormalMultiComb::SetC0AngleThreshold(double angle) {
  if (_MultiComb) _MultiComb->SetC0AngleThreshold(angle);
}

void QelFrFNormalMultiComb::SetNoCheckOfSensOfDir(int connection) {
  if (_MultiComb) _MultiComb->SetNoCheckOfSensOfDir(connection);
}

void QelFrFNormalMultiComb::SetRemoveC0Correction(int connection) {
  if (_MultiComb) _MultiComb->SetRemoveC0Correction(connection);
}

void QelFrFNormalMultiComb::SetFakeConnectionTreatment() {
  if (_MultiComb) _MultiComb->SetFakeConnectionTreatment();
}

// ---- Queries ----

int QelFrFNormalMultiComb::GetNumberOfComb() const {
  return _MultiComb ? _MultiComb->GetNumberOfComb() : -1;
}

const QelFrFComb* QelFrFNormalMultiComb::GetOneComb(int comb) const {
  return _MultiComb ? _MultiComb->GetOneComb(comb) : nullptr;
}

void QelFrFNormalMultiComb::GetOneCombExtremity(int comb, int side, QelCrvParam& param) const {
  if (_MultiComb) _MultiComb->GetOneCombExtremity(comb, side, param);
}

int QelFrFNormalMultiComb::GetContinuityBetweenComb(int comb, double distance, double angle) {
  return _MultiComb ? _MultiComb->GetContinuityBetweenComb(comb, distance, angle) : -1;
}

double QelFrFNormalMultiComb::GetAngularDeviation() {
  return _MultiComb ? _MultiComb->GetAngularDeviation() : 0.0;
}

bool QelFrFNormalMultiComb::GetLocalizationOption() {
  return _MultiComb && _MultiComb->GetLocalizationOption();
}

bool QelFrFNormalMultiComb::IsClosed() const { return _MultiComb && _MultiComb->IsClosed(); }

bool QelFrFNormalMultiComb::Get3DCombCreationOption() {
  return _MultiComb && _MultiComb->Get3DCombCreationOption();
}

int QelFrFNormalMultiComb::Check() { return _MultiComb ? _MultiComb->Check() : 1; }

// In border mode a comb without wall gives null and leaves limits untouched;
// QelCombMultiCurveFunction relies on that null to take the comb's own limits instead.
const QelCurve* QelFrFNormalMultiComb::GetContactCurve(int comb, QelCrvLimits* limits) {
  if (!_NormalMode) {
    const Wall* wall = WallOf(comb);
    if (!wall) return nullptr;
    QelCrvLimits contactLimits;
    const QelCurve* contact = wall->border->GetContactCurve(contactLimits);
    if (limits) *limits = contactLimits;
    return contact;
  }
  if (!_MultiComb) return nullptr;
  const QelCurve* curve = nullptr;
  _MultiComb->GetCurveAndSurface(comb, curve, limits);
  return curve;
}

// ---- Imposed data ----

void QelFrFNormalMultiComb::SetDirection(int comb, const QelCrvParam& param,
                                         const QelMathVector& direction) {
  QelRequireFinite(direction, "direction", QelInputErrorClass::kOperator);
  MarkSmoothing();
  // The parameter arrives on the contact curve and must be moved to the wall's line, where the
  // comb is defined.
  Chain().SetDirection(comb, MapToChain(comb, param, nullptr), direction, 1.0);
}

void QelFrFNormalMultiComb::SetG2Law(int comb, const QelCrvParam& param, double value,
                                     const QelMathVector& /*direction*/) {
  QelRequireFinite(value, "value", QelInputErrorClass::kOperator);
  MarkSmoothing();
  // Only the value counts: the direction argument is ignored and the chain receives a null vector.
  Chain().SetG2Law(comb, MapToChain(comb, param, nullptr), QelFrFMultiComb::G2LawValue, value,
                   QelMathVector(0, 0, 0));
}

void QelFrFNormalMultiComb::UpdateComb() {
  QelFrFMultiComb& chain = Chain();
  const QelFrFCombTraceBlock trace("QelFrFNormalMultiComb::UpdateComb");
  chain.SetGlobalLaw(_GlobalLaw);
  // The smoothing runs only when it is asked for and out of date; otherwise the chain alone is
  // recomputed. In both cases the combs are computed first, because CreateSmoothComb samples them.
  if (_SmoothOption && _SmoothToUpdate) {
    // The smoothing reads the combs without their localised deformation.
    if (chain.GetLocalizationOption()) chain.RemoveLocalization();
    chain.UpdateComb();
    CreateSmoothComb();
  } else {
    chain.UpdateComb();
  }
}

// ---- Parameters and evaluation ----

QelCrvParam QelFrFNormalMultiComb::MapToChain(int comb, const QelCrvParam& contactParam,
                                              double* ratio) {
  if (ratio) *ratio = 1.0;
  const Wall* wall = WallOf(comb);
  if (!wall) return contactParam;
  // The way goes through the wall surface: the contact parameter gives a surface parameter, and
  // its U is the parameter on the line, which runs along the wall at constant v.
  const QelSurParam onWall = wall->border->GetSurParam(contactParam);
  const QelCurve* line = nullptr;
  Chain().GetCurveAndSurface(comb, line, nullptr);
  const QelCrvParam combParam = line->CreateParam(onWall.GetU());
  if (ratio) {
    QelCrvLimits contactLimits;
    const QelCurve* contact = wall->border->GetContactCurve(contactLimits);
    QelMathVector lineDerivative;
    Chain().EvalFirstDerivatives(comb, combParam, &lineDerivative, nullptr);
    const double speed = lineDerivative.Norm();
    // A line that does not move carries no ratio.
    if (speed > GetTolerance()->GetZeroLength()) {
      *ratio = contact->EvalFirstDeriv(contactParam).Norm() / speed;
    }
  }
  return combParam;
}

void QelFrFNormalMultiComb::FromOriginalToNewParam(int& comb, const QelCrvParam& contactParam,
                                                   QelCrvParam& combParam, double* ratio) {
  // The smoothed curves run in the contact parameter, so nothing is converted once they are
  // current. While CreateSmoothComb works, the smoothing still counts as out of date, and its
  // functions get the real mapping from here.
  const bool smoothingInForce = _SmoothOption && !_SmoothToUpdate;
  if (smoothingInForce) {
    combParam = contactParam;
    if (ratio) *ratio = 1.0;
    return;
  }
  combParam = MapToChain(comb, contactParam, ratio);
}

namespace {

/// The points and first derivatives of curve i of both smoothed chains, in the contact curve's
/// parameter.
struct SmoothedValues {
  QelMathPoint base;
  QelMathPoint tip;
  QelMathVector baseDerivative;
  QelMathVector tipDerivative;
};

// Each curve makes its own parameter object from the same t. Without derivatives the two
// derivative vectors are not computed, so the caller must not read them.
SmoothedValues EvalSmoothed(QelFrFCompositeCurve* const chains[2], int curve, double t,
                            bool derivatives) {
  SmoothedValues values;
  const QelCurve* base = chains[0]->GetCurve(curve);
  const QelCurve* tip = chains[1]->GetCurve(curve);
  const QelCrvParam baseParam = base->CreateParam(t);
  const QelCrvParam tipParam = tip->CreateParam(t);
  values.base = base->EvalPoint(baseParam);
  values.tip = tip->EvalPoint(tipParam);
  if (derivatives) {
    values.baseDerivative = base->EvalFirstDeriv(baseParam);
    values.tipDerivative = tip->EvalFirstDeriv(tipParam);
  }
  return values;
}

/// d itself when it is exactly a unit vector, (1, 0, 0) when it is null, else d / |d|.
QelMathDirection SmoothedNormal(const QelMathVector& d) {
  const double squared = d.SquareNorm();
  if (squared == 1.0) return QelMathDirection::FromRaw(d);
  // Tested before the division below, which would otherwise divide by zero. A vector (0, 0, 2) has
  // square 4 and becomes (0, 0, 1).
  if (squared == 0.0) return QelMathDirection();
  return QelMathDirection::FromRaw(d / std::sqrt(squared));
}

}  // namespace

void QelFrFNormalMultiComb::EvalPoint(int comb, const QelCrvParam& param, QelMathPoint& point) {
  if (ReadsSmoothedCurves()) {
    // The parameter needs no mapping here, but the number does: combs count from 1, the curves of
    // a smoothed chain from 0.
    point = EvalSmoothed(_SmoothCcvs, comb - 1, param.GetParam(), false).base;
    return;
  }
  Chain().EvalPoint(comb, MapToChain(comb, param, nullptr), point);
}

void QelFrFNormalMultiComb::EvalNormal(int comb, const QelCrvParam& param,
                                       QelMathDirection& normal) {
  if (ReadsSmoothedCurves()) {
    const SmoothedValues values = EvalSmoothed(_SmoothCcvs, comb - 1, param.GetParam(), false);
    // The tip was sampled one model scale off the base, so the difference must be brought back to
    // unit length.
    normal = SmoothedNormal(values.tip - values.base);
    return;
  }
  QelMathVector g1;
  Chain().EvalFirstDerivatives(comb, MapToChain(comb, param, nullptr), nullptr, &g1);
  normal.SetRaw(g1);  // as it comes: the comb's norm law is kept
}

void QelFrFNormalMultiComb::EvalNormalDerivative(int comb, const QelCrvParam& param,
                                                 QelMathDirection& normal,
                                                 QelMathVector& derivative) {
  if (ReadsSmoothedCurves()) {
    const SmoothedValues values = EvalSmoothed(_SmoothCcvs, comb - 1, param.GetParam(), true);
    const QelMathVector d = values.tip - values.base;
    const double length = d.Norm();
    if (length == 0.0) {  // coinciding chains: the default normal, which does not turn
      normal = QelMathDirection();
      derivative = QelMathVector(0, 0, 0);
      return;
    }
    const QelMathVector n = d / length;
    // Derivative of d / |d|: the part of m along n only changes the length and is taken out below.
    // With d = (0, 0, 2) and a difference of derivatives (2, 0, 2), n is (0, 0, 1), m is (1, 0, 1)
    // and the result is (1, 0, 0).
    const QelMathVector m = (values.tipDerivative - values.baseDerivative) / length;
    normal = SmoothedNormal(n);
    derivative = m - n.Dot(m) * n;
    return;
  }
  double ratio = 1.0;
  const QelCrvParam combParam = MapToChain(comb, param, &ratio);
  QelMathVector g1;
  Chain().EvalFirstDerivatives(comb, combParam, nullptr, &g1);
  normal.SetRaw(g1);
  QelMathVector g1Derivative;
  Chain().EvalSecondDerivatives(comb, combParam, nullptr, &g1Derivative, nullptr);
  derivative = ratio * g1Derivative;
}

void QelFrFNormalMultiComb::Dump() {
  if (_MultiComb) _MultiComb->Dump();
}

// ---- Smoothing ----

/// The normals of all combs smoothed together: each comb is two curves in the contact
/// parameter, its base and its tip one model scale along the normal; the improvement gives back
/// the chain of bases and the chain of tips.
void QelFrFNormalMultiComb::CreateSmoothComb() {
  const QelFrFCombTraceBlock trace("QelFrFNormalMultiComb::CreateSmoothComb");
  CleanSmoothData();
  QelFrFMultiComb& chain = Chain();
  const int n = chain.GetNumberOfComb();
  std::vector<std::unique_ptr<QelCombMultiCurveFunction>> functions;
  std::vector<QelMultiCurveFunction*> pointers;
  QelRawCollint orientations;
  for (int i = 1; i <= n; ++i) {
    // The last argument leaves out the G2 curve, so each function has two curves, base and tip,
    // with first derivatives available. The improvement gets bare pointers, so the functions must
    // outlive it.
    functions.push_back(std::make_unique<QelCombMultiCurveFunction>(this, i, 0));
    pointers.push_back(functions.back().get());
    orientations.Append(chain.GetOneComb(i)->GetCurveOrientation());
  }

  QelMultiFunctionImprovement improvement(GetFactory(1), n, pointers.data(), QelRawCollint{0});
  improvement.SetOrientation(orientations);
  if (GetVyrLevel() >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV5) {
    improvement.SetVyrLevel(GetVyrLevel());
  }
  if (_SmoothAngleThreshold >= 0) improvement.SetResolution(_Resolution, _SmoothAngleThreshold);
  if (chain.IsClosed()) improvement.SetClosure(true);

  std::unique_ptr<QelError> held;
  try {
    improvement.Run();
  } catch (const QelError& error) {
    held = error.Clone();
  }
  if (!held) {
    QelFrFCompositeCurve** ccvs = nullptr;
    int count = 0;
    improvement.GetCcv(ccvs, count);
    // Takes over the array only; the chains in it pass to _SmoothCcvs and are removed by
    // CleanSmoothData.
    const std::unique_ptr<QelFrFCompositeCurve*[]> array(ccvs);
    if (count == 0) {
      // The option itself is switched off, so later updates do not try again until SetSmoothOption
      // is called.
      _SmoothOption = 0;  // no smoothing: the chain answers
    } else {
      if (count != 2) QelFatalError("AssertionFailed:NbCcvs == 2");
      _SmoothCcvs[0] = ccvs[0];
      _SmoothCcvs[1] = ccvs[1];
    }
  }
  if (held) held->Throw();  // the smoothing stays out of date
  // Cleared last: FromOriginalToNewParam stops converting once this is 0, and the functions
  // evaluated during the improvement would then read the combs at the wrong parameter.
  _SmoothToUpdate = 0;
}

void QelFrFNormalMultiComb::CleanSmoothData() {
  for (QelFrFCompositeCurve*& chain : _SmoothCcvs) {
    if (!chain) continue;
    // Set before the removal so that the curves go together with their chain.
    chain->SetRemoveCurvesOnRelease(1);
    Remove(chain);
  }
}

}  // namespace galvorn
