/*
 * Builds a chain of combs from an array of curves and maps between each comb's own curve parameter
 * and one global parameter running along the whole chain. CreateCombs picks the kind of each comb
 * from its support flag, the width of its limits and the mixed option, and adds up the chain's
 * total length in _ParametricSpace. Later calls reach a comb through Comb, which counts from 1
 * while _Combs counts from 0. The start of a comb on the global axis is summed on demand from the
 * spans before it, and its orientation decides which of its limits lies there. Several option
 * setters clear _UpToDate when a setting really changes.
 */
#include "galvorn/comb/multi_comb.h"

#include <cmath>
#include <numbers>

#include "galvorn/comb/comb.h"
#include "galvorn/comb/comb_3d.h"
#include "galvorn/comb/mixed_comb_3d.h"
#include "galvorn/comb/point_comb.h"
#include "galvorn/core/debug_trace.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

namespace {

// The parameters {a, b} and two null vectors: the data every new 3D kind of comb starts from.
struct EndData {
  // The second constructor argument is room, not a number of points, so the sets start empty and
  // AddPoint fills them. The order matters: a belongs to the first vector and b to the second.
  EndData(double a, double b) : params(1, 2), vectors(3, 2) {
    params.AddPoint(a);
    params.AddPoint(b);
    vectors.AddPoint(QelMathPoint());
    vectors.AddPoint(QelMathPoint());
  }
  QelMathSetOfPointsND params;
  QelMathSetOfPointsND vectors;
};

}  // namespace

QelFrFMultiComb::QelFrFMultiComb(QelGeoFactory* factory, QelSoftwareConfiguration* config,
                                 const QelCurve** curves, const QelCrvLimits* limits,
                                 int* onSupport, const QelRawCollint* orientations,
                                 unsigned char mixedCombs, QelLaw* normLaw1, double* normValues,
                                 QelLaw* normLaw2)
    : QelFrFObject(factory, config) {
  const QelFrFCombTraceBlock trace("QelFrFMultiComb::QelFrFMultiComb");
  _Tolerance = GetTolerance();
  // Without a factory there is no resolution to read, and the tolerance for laws starts at 0.
  _TolForLawDef = factory ? factory->GetResolution(1) : 0.0;
  _C0AngleThreshold = std::numbers::pi;
  if (orientations) _Orientations = *orientations;
  // Before the laws are referenced: a constructor that raises never runs its destructor.
  RequireFiniteSettings(limits, mixedCombs && normLaw1 ? normValues : nullptr);
  _NormLaw1 = normLaw1;
  _NormLaw2 = normLaw2;
  // The references are taken in this object's name, and the destructor releases them under the
  // same name.
  if (_NormLaw1) QelAddRef(_NormLaw1, this);
  if (_NormLaw2) QelAddRef(_NormLaw2, this);
  CreateCombs(curves, limits, onSupport, mixedCombs, normValues);
}

QelFrFMultiComb::QelFrFMultiComb() : QelFrFObject(nullptr) {
  _Tolerance = &QelGetDefaultTolerance();
  _C0AngleThreshold = std::numbers::pi;
  QelVyrnull();
}

// The combs go before the laws, because mixed combs were handed these laws through
// ImposeLawOfNorms and must not outlive them.
QelFrFMultiComb::~QelFrFMultiComb() {
  while (!_Combs.empty()) _Combs.pop_back();  // the last comb first
  _WorkConstraints.reset();
  _Constraints.reset();
  _CrossDerivs.reset();
  _G2Vectors.reset();
  if (!GetFactory(1)) return;
  for (QelLaw* law : {_NormLaw1, _NormLaw2}) {
    if (!law) continue;
    QelRelease(law, this);
    bool valid = false;
    try {
      valid = QelVyrValidObject(law) != nullptr;
    } catch (const QelError&) {
      valid = false;  // a law the platform cannot vouch for is left alone
    }
    if (valid) GetFactory(1)->Remove(law);
  }
}

// Raises on the first value that is not finite. A null array is skipped, which is how the
// constructor leaves out norm values that no mixed comb will use.
void QelFrFMultiComb::RequireFiniteSettings(const QelCrvLimits* limits,
                                            const double* normValues) const {
  const int count = GetNumberOfComb();
  for (int i = 0; limits && i < count; ++i) {
    QelRequireFiniteLimits(limits[i], "limits", QelInputErrorClass::kOperator);
  }
  // There is one norm value more than there are combs, since neighbours share the value at their
  // connection. Three combs read values 0 to 3, and the second comb uses values 1 and 2.
  for (int i = 0; normValues && i <= count; ++i) {
    QelRequireFinite(normValues[i], "normValues", QelInputErrorClass::kOperator);
  }
}

void QelFrFMultiComb::CreateCombs(const QelCurve** curves, const QelCrvLimits* limits,
                                  int* onSupport, unsigned char mixedCombs, double* normValues) {
  // This count cannot come from the size of _Combs, which is still empty here and is resized with
  // it below.
  const int count = GetNumberOfComb();
  if (count < 1) return;
  // These two arrays are indexed by connection, with 0 and count standing for the two ends of the
  // chain: three combs have connections 0 to 3. _Localization holds one entry per comb instead and
  // starts switched on.
  _NoCheckOfSensOfDir.assign(count + 1, 0);
  _RemoveC0Correction.assign(count + 1, 0);
  _Localization.assign(count, 1);
  _Combs.resize(count);
  _ParametricSpace = 0.0;

  const bool deploy = GetVyrLevel() >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV4;
  QelSoftwareConfiguration* combConfig = deploy ? GetSoftwareConfiguration() : nullptr;
  QelGeoFactory* factory = GetFactory(1);
  for (int i = 0; i < count; ++i) {
    const QelCurve* curve = curves[i];
    const double low = limits[i].GetLowValue();
    const double high = limits[i].GetHighValue();
    const double span = std::fabs(high - low);
    _ParametricSpace += span;
    std::unique_ptr<QelFrFComb> comb;
    // The support flag is tested before the span, so a curve without support becomes a 3D comb
    // even when its limits coincide.
    if (!onSupport[i]) {
      const EndData data(low, high);
      comb = std::make_unique<QelFrF3DComb>(factory, curve, &data.params, &data.vectors);
    } else if (span <= ParametricEpsilon()) {
      // The limits are too close together to serve as an interval, so the point comb gets one of
      // its own, from -w to w. With w = 1 its parameters are -1 and 1, and the chain's total
      // length grows by 2.
      const double w =
          GetVyrLevel() >= QelVyrVersionLevel_Sweep_SecurityStep1 ? _Tolerance->GetScale() : 1.0;
      const EndData data(-w, w);
      comb = std::make_unique<QelFrFPointComb>(factory, curve->EvalPoint(limits[i].GetLow()),
                                               &data.params, &data.vectors);
      // This flag holds for the whole chain, not just for this comb: SetCrossDerivative and Check
      // read it to decide how combs without support are treated.
      _3DCombCreation = 1;
      _ParametricSpace += 2.0 * w;
    } else {
      // A curve flagged as lying on a support must be a pcurve; any other kind raises.
      const QelPCurve* pcurve = QelCast<QelPCurve>(curve);
      if (!pcurve) QelVyrRaiseNull();
      if (mixedCombs) {
        const EndData data(low, high);
        auto mixed = std::make_unique<QelFrF3DMixComb>(factory, combConfig, pcurve, &limits[i],
                                                       &data.params, &data.vectors);
        // Both the law and the values are needed. Comb i takes values i and i + 1, so two
        // neighbours are given the same value where they meet.
        if (_NormLaw1 && normValues) {
          mixed->ImposeLawOfNorms(_NormLaw1, _NormLaw2, normValues[i], normValues[i + 1]);
        }
        comb = std::move(mixed);
      } else {
        comb = std::make_unique<QelFrFComb>(factory, pcurve, &limits[i]);
      }
    }
    // Orientations are numbered from 1, like the combs in the public methods, hence the shift.
    comb->SetCurveOrientation(_Orientations[i + 1]);
    if (combConfig) comb->SetSoftwareConfiguration(combConfig);
    _Combs[i] = std::move(comb);
  }
}

// ---- Access ----

void QelFrFMultiComb::CheckComb(int comb) const {
  if (comb < 1 || comb > GetNumberOfComb()) QelVyrRaiseNull();
}

// Raises for a number out of range and also for an empty slot, so callers can use the result
// without a test. GetOneComb checks just the number and may return null.
QelFrFComb* QelFrFMultiComb::Comb(int comb) const {
  CheckComb(comb);
  QelFrFComb* held = _Combs[comb - 1].get();
  if (!held) QelVyrRaiseNull();
  return held;
}

const QelFrFComb* QelFrFMultiComb::GetOneComb(int comb) const {
  CheckComb(comb);
  return _Combs[comb - 1].get();
}

// Three things must hold together: the curve is a pcurve, the comb has a surface, and the pcurve
// has a support.
bool QelFrFMultiComb::IsOnSupport(int comb) const {
  const QelFrFComb* held = Comb(comb);
  const QelPCurve* pcurve = QelCast<QelPCurve>(held->GetCurve());
  return pcurve && held->GetSurface() && pcurve->GetSupport();
}

// The curve and, if asked for, the limits are filled in either case; a null result means that the
// comb is not on a support.
const QelSurface* QelFrFMultiComb::GetCurveAndSurface(int comb, const QelCurve*& curve,
                                                      QelCrvLimits* limits) {
  const QelFrFComb* held = Comb(comb);
  curve = held->GetCurve();
  if (limits) held->GetLimits(*limits);
  return IsOnSupport(comb) ? held->GetSurface() : nullptr;
}

double QelFrFMultiComb::Span(int comb) const {
  QelCrvLimits limits;
  Comb(comb)->GetLimits(limits);
  return std::fabs(limits.GetHighValue() - limits.GetLowValue());
}

void QelFrFMultiComb::Dump() {
  QelVyrOutput& out = QelVyrOutput::GetOut();
  for (int i = 1; i <= GetNumberOfComb(); ++i) {
    out << "Peigne numero : " << i << "\n";
    Comb(i)->Dump();
    out << "Peigne numero : " << i << "Fin"
        << "\n";
  }
}

// ---- Parameters ----

void QelFrFMultiComb::FromLocalToGlobalParam(int comb, const QelCrvParam& local,
                                             double& global) const {
  CheckComb(comb);
  // The spans are absolute widths, so the start of a comb does not depend on how the combs before
  // it are oriented.
  double start = 0.0;
  for (int c = 1; c < comb; ++c) start += Span(c);
  QelCrvLimits limits;
  Comb(comb)->GetLimits(limits);
  const double u = local.GetParam();
  // With orientation 1 the distance is measured from the low limit, otherwise from the high one.
  // If the comb starts at 2 and has limits 10 and 13, the local parameter 11 gives 3 in the first
  // case and 4 in the second.
  global = _Orientations[comb] == 1 ? start + (u - limits.GetLowValue())
                                    : start + (limits.GetHighValue() - u);
}

void QelFrFMultiComb::FromGlobalToLocalParam(double global, int& comb, QelCrvParam& local,
                                             int* preferredComb) const {
  const double epsilon = ParametricEpsilon();
  // The margins differ: below zero it is an absolute length, above the end a fraction of the total
  // length.
  if (global < -epsilon || global > (1.0 + LengthEpsilon()) * _ParametricSpace) {
    QelRaiseInvalidValue(
        QelInputErrorClass::kOperator, "global parameter",
        QelDescribeValue("%.17g is not between 0 and %.17g", global, _ParametricSpace));
  }
  const int count = GetNumberOfComb();
  if (count < 1) QelVyrRaiseNull();

  // The comb whose interval holds g; past the last one (within the overshoot) it is comb N.
  int c = 1;
  double reached = 0.0;
  double start = 0.0;
  // A value at a connection, within epsilon, stays with the comb that ends there. With spans 2 and
  // 3, g = 2 gives comb 1 and offset 2, while g = 3 gives comb 2 with start 2 and offset 1. For g
  // = 0 the loop does not run and comb 1 is kept.
  while (global - epsilon > reached) {
    reached += Span(c);
    if (global - epsilon > reached) {
      if (c == count) {
        qelvyrerrordebugoneshotormore();
        break;
      }
      start = reached;
      ++c;
    }
  }
  double offset = global - start;

  // At a connection the caller can ask for the comb that begins there instead of the one that
  // ends. In the example above, g = 2 with preferred comb 2 moves from offset 2 on comb 1 to
  // offset 0 on comb 2. Any other preferred number has no effect.
  if (preferredComb && c == *preferredComb - 1) {
    if (std::fabs(offset - Span(c)) > epsilon) qelvyrerror();
    ++c;
    CheckComb(c);
    offset = 0.0;
  }

  const QelFrFComb* held = Comb(c);
  QelCrvLimits limits;
  held->GetLimits(limits);
  const double low = limits.GetLowValue();
  const double high = limits.GetHighValue();
  // This inverts FromLocalToGlobalParam: offset 1 within limits 10 and 13 gives 11 with
  // orientation 1 and 12 otherwise.
  const double u = _Orientations[c] == 1 ? low + offset : high - offset;
  if (const QelCurve* curve = held->GetCurve()) {
    local = curve->CreateParam(u);
  } else {
    // Without a curve the parameter is built from its ratio within the limits, which divides by
    // their width, so that width must exceed epsilon.
    if (high - low <= epsilon) {
      QelRaiseInvalidValue(
          QelInputErrorClass::kOperator, "point comb",
          QelDescribeValue("comb %d spans %g, not above %g", c + 1, high - low, epsilon));
    }
    local = QelCrvParam((u - low) / (high - low), limits);
  }
  comb = c;
}

void QelFrFMultiComb::GetLimitsForGlobalParam(int comb, double& low, double& high) {
  QelCrvLimits limits;
  Comb(comb)->GetLimits(limits);
  FromLocalToGlobalParam(comb, limits.GetLow(), low);
  FromLocalToGlobalParam(comb, limits.GetHigh(), high);
  // A comb whose orientation is not 1 maps its low limit to the larger global value. Callers rely
  // on low <= high.
  if (low > high) std::swap(low, high);
}

// Side 0 is where the chain enters the comb and side 1 where it leaves, so the limit returned
// follows the orientation. Any other side gives the high limit, whatever the orientation.
void QelFrFMultiComb::GetOneCombExtremity(int comb, int side, QelCrvParam& param) const {
  QelCrvLimits limits;
  Comb(comb)->GetLimits(limits);
  const int orientation = _Orientations[comb];
  if (side == 0) {
    param = orientation == 1 ? limits.GetLow() : limits.GetHigh();
  } else if (side == 1) {
    param = orientation == -1 ? limits.GetLow() : limits.GetHigh();
  } else {
    param = limits.GetHigh();
  }
}

// ---- Options ----

void QelFrFMultiComb::SetIsClosed() {
  if (_IsClosed) return;
  _IsClosed = 1;
  _UpToDate = 0;
}

void QelFrFMultiComb::SetNoCheckOfSensOfDir(int connection) {
  if (connection < 0 || connection > GetNumberOfComb()) QelVyrRaiseNull();
  _NoCheckOfSensOfDir[connection] = 1;
}

void QelFrFMultiComb::SetRemoveC0Correction(int connection) {
  if (connection < 0 || connection > GetNumberOfComb()) QelVyrRaiseNull();
  // Setting the flag again changes nothing, so results that are up to date stay valid.
  if (_RemoveC0Correction[connection]) return;
  _RemoveC0Correction[connection] = 1;
  _UpToDate = 0;
}

void QelFrFMultiComb::SetTolForLawDef(double tolerance) {
  QelRequireFinite(tolerance, "tolerance", QelInputErrorClass::kOperator);
  _TolForLawDef = tolerance;
}

void QelFrFMultiComb::SetC0AngleThreshold(double angle) {
  QelRequireFinite(angle, "angle", QelInputErrorClass::kOperator);
  // An angle this close to the current one counts as the same and does not invalidate the results.
  if (std::fabs(angle - _C0AngleThreshold) < AngleEpsilon()) return;
  _C0AngleThreshold = angle;
  _UpToDate = 0;
}

// ---- Tolerance values ----

double QelFrFMultiComb::ParametricEpsilon() const { return _Tolerance->GetNoiseLength(); }
// This is a ratio, not a length, and equals AngleEpsilon; FromGlobalToLocalParam multiplies it by
// the chain's length.
double QelFrFMultiComb::LengthEpsilon() const { return _Tolerance->GetZeroRatio(); }
double QelFrFMultiComb::NullVectorEpsilon() const { return _Tolerance->GetZeroLength(); }
double QelFrFMultiComb::SquaredLengthEpsilon() const { return _Tolerance->GetSquaredZeroRatio(); }
double QelFrFMultiComb::SquaredNullVectorEpsilon() const {
  return _Tolerance->GetSquaredZeroLength();
}
double QelFrFMultiComb::AngleEpsilon() const { return _Tolerance->GetZeroRatio(); }

}  // namespace galvorn
