// The comb cleaner: options, tolerances, the analysis of the connections and the measurements.

#include <algorithm>
#include <cmath>
#include <memory>

#include "comb/cleaner/comb_cleaner_impl.h"
#include "comb/comb_connection.h"
#include "galvorn/comb/general_comb.h"
#include "galvorn/core/debug_trace.h"
#include "galvorn/core/object.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn {

// The caller owns the cleaner returned. With the basic skill it has already run on the default
// options; with any other skill the caller sets the options and calls Run itself.
QelCombCleaner* CreateQelCombCleaner(QelGeoFactory* factory, QelListPtrQelFrFGeneralComb& combs,
                                     int /*level*/, QelSkillValue skill) {
  auto cleaner = std::make_unique<QelCombCleanerCx2>(factory, combs);
  if (skill == QelSkillBasic) cleaner->Run();
  return cleaner.release();
}

QelCombCleanerCx2::QelCombCleanerCx2(QelGeoFactory* factory,
                                     const QelListPtrQelFrFGeneralComb& combs)
    : _Factory(factory),
      _Combs(combs),
      _AngularTolerance(QelPI / 360.0),
      _MaxDeviation(QelPI / 360.0) {
  qelfrfcombdebug("QelCombCleanerCx2::QelCombCleanerCx2", QelFrFDebugLine);
  // This must be set before SetScaleBehavior below, which derives the orthogonality tolerance from
  // it.
  _UserTolerance = 10.0 * Tolerance().GetZeroRatio();
  const QelFrFGeneralComb* first = _Combs.IsEmpty() ? nullptr : _Combs[1];
  _Level = GetVyrLevel(first ? first->GetSoftwareConfiguration() : nullptr);
  // There is one mode per comb, one more than there are connections, and 0 lets each eligible
  // connection be repaired.
  for (int k = 0; k < _Combs.Size(); ++k) _ConnectionModes.Append(0);
  SetScaleBehavior(first ? first->GetScaleOption() : QelMathAttrScaleOption(0, 1));
}

QelCombCleanerCx2::~QelCombCleanerCx2() = default;

const QelTolerance& QelCombCleanerCx2::Tolerance() const { return QelToleranceOf(_Factory); }
double QelCombCleanerCx2::ModelScale() const { return Tolerance().GetScale(); }

QelSoftwareConfiguration* QelCombCleanerCx2::FirstConfiguration() const {
  const QelFrFGeneralComb* first = _Combs.IsEmpty() ? nullptr : _Combs[1];
  return first ? first->GetSoftwareConfiguration() : nullptr;
}

QelFrFGeneralComb* QelCombCleanerCx2::Comb(CombSide side) const {
  // Connections count from 0 and the list from 1: connection 0 has comb 1 on its left and comb 2
  // on its right. The call needs a current connection, which Run sets before each repair.
  return _Combs[_CurrentConnection + 1 + static_cast<int>(side)];
}

void QelCombCleanerCx2::CheckScaleOption(const QelMathAttrScaleOption& option, int& valuePower,
                                         int& parameterPower) const {
  if (!QelFrFGeneralComb::ReadScalePowers(option, valuePower, parameterPower)) {
    throw QelMathInputError(0x20006, "the QelMathAttrScaleOption", "wrong dimension",
                            "QelCombCleanerCx2::SetScaleBehavior");
  }
}

void QelCombCleanerCx2::SetScaleBehavior(const QelMathAttrScaleOption& option) {
  QelToleranceError();
  _ScaleOption = option;
  // This fills the two powers from which all the tolerances below are derived.
  CheckScaleOption(option, _PowerF, _PowerX);
  if (_PowerF != 0) {
    throw QelMathInputError(0x20006, "the QelMathAttrScaleOption", "wrong dimension",
                            "QelCombCleanerCx2::SetScaleBehavior");
  }
  const double s = ModelScale();
  // With a scale of 1000, a value power of 0 and a parameter power of 1, the value tolerance is
  // epsilon, the parameter tolerance 1000 epsilon, the derivative tolerance 0.001 epsilon and the
  // orthogonality tolerance 0.001 times the user tolerance.
  const auto power = [s](int k) { return k == 0 ? 1.0 : k == 1 ? s : std::pow(s, k); };
  const double epsilon = Tolerance().GetZeroRatio();
  _UnitNorm = power(_PowerF);
  _ValueTolerance = power(_PowerF) * epsilon;
  _ParameterTolerance = power(_PowerX) * epsilon;
  _ScaledValueTolerance = power(_PowerF) * epsilon;
  _DerivativeTolerance = power(_PowerF - _PowerX) * epsilon;
  _OrthogonalityTolerance = power(2 * _PowerF - _PowerX) * _UserTolerance;
}

// ---- Options ----

void QelCombCleanerCx2::SetAngularTolerance(double degrees) {
  QelRequireFinite(degrees, "degrees", QelInputErrorClass::kOperator);
  _AngularTolerance = degrees * QelPI / 180.0;
}

void QelCombCleanerCx2::SetDerivativeRatio(double ratio) {
  QelRequireFinite(ratio, "ratio", QelInputErrorClass::kOperator);
  // The lower bound keeps the ratio off zero, since Run divides by it.
  _DerivativeRatio = std::max(ratio, _ValueTolerance);
}

void QelCombCleanerCx2::SetMaxDeviation(double degrees, int mode) {
  QelRequireFinite(degrees, "degrees", QelInputErrorClass::kOperator);
  _MaxDeviation = degrees * QelPI / 180.0;
  // An unknown mode leaves the earlier one in place, though the new angle has already been taken.
  if (mode == 0 || mode == 1) _DeviationMode = mode;
}

void QelCombCleanerCx2::SetTolerance(double tolerance) {
  QelRequireFinite(tolerance, "tolerance", QelInputErrorClass::kOperator);
  if (tolerance < 0.0) return;
  _UserTolerance = tolerance;
  // The orthogonality tolerance depends on the user tolerance, so the derived values are computed
  // again from the stored option.
  SetScaleBehavior(_ScaleOption);
}

void QelCombCleanerCx2::SetKeepVectors(int keep) {
  if (keep == 0 || keep == 1) _KeepVectors = keep;
}

// The list may be shorter than the chain: Run takes a connection without an entry as
// kRepairIfEligible.
void QelCombCleanerCx2::SetConnectionModes(const QelRawCollint& modes) { _ConnectionModes = modes; }

// ---- Analysis ----

CleanerDefect QelCombCleanerCx2::EvalChecked(const QelFrFGeneralComb& comb, double t,
                                             QelMathVector& vector) const {
  if (comb.Eval(t, vector) != 0) return CleanerDefect::kEvaluationFailed;
  const double norm = vector.Norm();
  // A norm that is not a number fails both comparisons and so counts as not unit.
  return norm >= _UnitNorm - _ValueTolerance && norm <= _UnitNorm + _ValueTolerance
             ? CleanerDefect::kNone
             : CleanerDefect::kNotUnit;
}

void QelCombCleanerCx2::SetDefect(CleanerDefect defect) {
  qelvyrerror();
  _Diagnostic = static_cast<int>(defect);
}

/// |a - b| / max(|a|, |b|), or 1 when both are shorter than the derivative tolerance.
double QelCombCleanerCx2::DerivativeDistance(const QelMathVector& a, const QelMathVector& b) const {
  const double largest = std::max(a.Norm(), b.Norm());
  // For (4, 0, 0) and (3, 0, 0) the distance is 1 / 4 = 0.25. Two nearly null derivatives give 1,
  // which keeps their connection from passing as kSameDerivative at the default ratio.
  return largest <= _DerivativeTolerance ? 1.0 : (a - b).Norm() / largest;
}

// The work is done in two passes. The first checks each comb and grades each connection, and any
// defect ends the run before a repair starts; the second repairs the connections that their status
// and mode select.
void QelCombCleanerCx2::Run() {
  const QelRunLevel runLevel(FirstConfiguration());
  if (!_Factory) QelVyrnull();
  const int n = _Combs.Size();
  if (n <= 1) return;
  // The exit line is written on an early return too, so that the trace stays balanced.
  QelFrFCombTraceBlock trace("QelCombCleanerCx2::Run");
  _ConnectionCount = n - 1;
  _Statuses.assign(n - 1, ConnectionStatus::kNotEligible);
  _Breakpoints.assign(n + 1, 0.0);
  // It stays false until the first pass succeeds, so GetMaxDeviation does not read deviations left
  // by an earlier run.
  _Analysed = false;

  // The end vector and derivative of the previous comb, when it was evaluated.
  bool haveEnd = false;
  QelMathVector endVector;
  QelMathVector endDerivative;
  for (int k = 0; k < n; ++k) {
    const QelFrFGeneralComb* comb = _Combs[k + 1];
    if (!comb) QelVyrRaiseNull();
    QelMathInterval interval;
    comb->GetDefinitionInterval(interval);
    if (k > 0 && interval.GetStart() - _Breakpoints[k] > _ParameterTolerance) {
      return SetDefect(CleanerDefect::kParameterGap);
    }
    if (k == 0) _Breakpoints[0] = interval.GetStart();
    _Breakpoints[k + 1] = interval.GetEnd();
    // A connection that touches a degenerate comb is not eligible: the next one is judged only
    // against a comb evaluated right before it.
    if (comb->IsDegenerated()) {
      haveEnd = false;
      continue;
    }

    QelMathVector v0;
    QelMathVector v1;
    // From the second comb on, this parameter is the end of the comb before, not the comb's own
    // start, so both vectors of a connection are taken at the same parameter.
    CleanerDefect defect = EvalChecked(*comb, _Breakpoints[k], v0);
    if (defect == CleanerDefect::kNone) defect = EvalChecked(*comb, _Breakpoints[k + 1], v1);
    if (defect != CleanerDefect::kNone) return SetDefect(defect);
    if (k > 0 && haveEnd && v0.GetAngleTo(endVector) <= _AngularTolerance) {
      _Statuses[k - 1] = ConnectionStatus::kSameVector;
    }
    QelMathVector d0;
    QelMathVector d1;
    if (comb->EvalFirstDerivative(_Breakpoints[k], d0) != 0 ||
        comb->EvalFirstDerivative(_Breakpoints[k + 1], d1) != 0) {
      return SetDefect(CleanerDefect::kEvaluationFailed);
    }
    // A vector of constant length is orthogonal to its derivative, so a larger dot product means
    // that the two do not belong together.
    if (std::abs(d0.Dot(v0)) > _OrthogonalityTolerance ||
        std::abs(d1.Dot(v1)) > _OrthogonalityTolerance) {
      return SetDefect(CleanerDefect::kNotOrthogonal);
    }
    if (k > 0 && haveEnd && _Statuses[k - 1] == ConnectionStatus::kSameVector &&
        DerivativeDistance(d0, endDerivative) <= (1.0 - _DerivativeRatio) / _DerivativeRatio) {
      _Statuses[k - 1] = ConnectionStatus::kSameDerivative;
    }
    endVector = v1;
    endDerivative = d1;
    haveEnd = true;
  }

  // Each connection has two entries, left then right. They start at zero, so a connection that is
  // not repaired reports no deviation.
  _Deviations.assign(2 * n, 0.0);
  _Parameters.assign(2 * n, 0.0);
  _Analysed = true;
  for (int i = 0; i < _ConnectionCount; ++i) {
    _CurrentConnection = i;
    const int mode = i + 1 <= _ConnectionModes.Size() ? _ConnectionModes[i + 1] : kRepairIfEligible;
    // A forced repair ignores the status, while a mode of 1, for instance, skips even an eligible
    // connection.
    if ((_Statuses[i] != ConnectionStatus::kNotEligible && mode == kRepairIfEligible) ||
        mode == kForceRepair) {
      QelFrFCombTraceBlock repair("QelCombCleanerCx2::Run->CleanConnection");
      CleanConnection();
    }
  }
  _CurrentConnection = _ConnectionCount;
}

// This measures the combs as they are now and does not need Run. With fewer than two combs it
// gives an angle of 0 and a ratio of 1.
void QelCombCleanerCx2::GetConnectionQuality(double& maxAngleDegrees, double& minRatio) {
  double maxAngle = 0.0;
  minRatio = 1.0;
  for (int k = 1; k < _Combs.Size(); ++k) {
    const QelFrFGeneralComb* a = _Combs[k];
    const QelFrFGeneralComb* b = _Combs[k + 1];
    if (!a || !b) QelVyrRaiseNull();
    const CombConnectionValues ends = EvalCombConnection(*a, *b);
    maxAngle = std::max(maxAngle, ends.beforeVector.GetAngleTo(ends.afterVector));
    const double largest = std::max(ends.beforeDerivative.Norm(), ends.afterDerivative.Norm());
    // A relative distance d becomes 1 / (1 + d), the inverse of the limit used in Run: 0.25 gives
    // 0.8. Two nearly null derivatives count here as a perfect match.
    const double ratio =
        largest > _DerivativeTolerance
            ? 1.0 / ((ends.beforeDerivative - ends.afterDerivative).Norm() / largest + 1.0)
            : 1.0;
    minRatio = std::min(minRatio, ratio);
  }
  maxAngleDegrees = maxAngle * 180.0 / QelPI;
}

void QelCombCleanerCx2::GetMaxDeviation(double& degrees, double& parameter) {
  degrees = 0.0;
  // A run that stopped on a defect has no deviations yet: as with no connection.
  if (!_Analysed) return;
  // Starting below zero lets the first entry win even when it is 0, so parameter is written as
  // soon as there is a connection. Among equal deviations the first is kept.
  double best = -1.0;
  for (int j = 0; j < 2 * _ConnectionCount; ++j) {
    if (_Deviations[j] > best) {
      best = _Deviations[j];
      parameter = _Parameters[j];
    }
  }
  degrees = std::max(best, 0.0) * 180.0 / QelPI;
}

}  // namespace galvorn
