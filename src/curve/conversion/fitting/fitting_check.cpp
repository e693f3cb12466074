/*
 * Measures a finished fit against what the operator was asked for, and creates fitting operators
 * for callers. CheckResult picks a result curve, tests its degree, arc count, arc lengths and
 * rationality, and adds the errors that CheckDeviation finds by sampling input and result side by
 * side. Both read the options and results held in the operator, so a check has something to
 * measure only once a run has left a result. The two older creators print a banner on their first
 * call and pass a null configuration to the newest one.
 */
#include <algorithm>
#include <cmath>
#include <memory>

#include "curve/conversion/fitting/curve_fitting_cx2.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/multiform/multiform.h"

// The self-check of a fitting and its factories.

namespace galvorn {

namespace {

// Sampling grows with the number of arcs: a result of 3 arcs is compared at 3000 parameters.
constexpr int kSamplesPerArc = 1000;

bool IsRationalCurve(const QelCurve& curve) {
  if (const QelNurbsCurve* nurbs = QelCast<QelNurbsCurve>(&curve)) return nurbs->IsRational();
  if (const QelPNurbs* pnurbs = QelCast<QelPNurbs>(&curve)) return pnurbs->IsRational();
  return false;
}

void PrintLimits(QelVyrOutput& out, const char* title, const QelCrvLimits& limits) {
  out << title << limits.GetLowValue() << "\t" << limits.GetHighValue() << "\n";
}

/// The banner that warns once against a former creator.
void PrintBanner(std::initializer_list<const char*> lines) {
  QelVyrOutput& out = QelVyrOutput::GetOut();
  const char* const rule =
      "====================================================================================";
  const char* const blank =
      "=======                                                                    =========";
  for (int i = 0; i < 2; ++i) out << rule << "\n";
  for (int i = 0; i < 14; ++i) out << blank << "\n";
  for (const char* line : lines) out << line << "\n";
  for (int i = 0; i < 14; ++i) out << blank << "\n";
  for (int i = 0; i < 2; ++i) out << rule << "\n";
}

}  // namespace

// Returns the number of broken requirements. A call without a factory or an input curve, or one
// made while a check is under way, also returns 0 after the null report, so 0 alone doesn't prove
// that anything was measured. With no result of any kind the answer is 1.
int QelCrvFittingToNurbsCrvCx2::CheckResult(int traceLevel) {
  if (!GetFactory() || !_Curve || _CheckUnderWay) {
    QelVyrnull();
    return 0;
  }
  QelTemporary<QelCurve> made;
  // A NURBS curve goes before a PNurbs, and a multi form is converted just when neither exists.
  // The converted curve stays in the local holder and isn't stored among the operator's results.
  const QelCurve* result = _ResultNurbsCurve ? _ResultNurbsCurve : _ResultPNurbs;
  if (!result && _ResultMultiForm) {
    made.Reset(
        _OutputDim == 2
            ? static_cast<QelCurve*>(_ResultMultiForm->ConvertToPNurbs(GetFactory(), _Support))
            : static_cast<QelCurve*>(_ResultMultiForm->ConvertToNurbsCurve(GetFactory())));
    result = made.Get();
  }
  if (!result) return 1;
  _CheckUnderWay = true;
  // The flag is cleared on every way out, exceptions included; left set, it would make later
  // checks return 0 at once.
  const QelScopeExit done([&] { _CheckUnderWay = false; });

  const QelKnotVector* const knots = result->GetKnotVector();
  const int degree = knots ? knots->GetDegree() : 0;
  const int arcs = result->GetNumberOfArcs();
  const bool rational = IsRationalCurve(*result);
  const bool tooSmall = HasArcTooShort(*result);
  QelVyrOutput& out = QelVyrOutput::GetOut();
  if (traceLevel > 1) {
    PrintLimits(out, "limitsInput = \t\t", _Curve->GetLimits());
    PrintLimits(out, "maxLimitsInput = \t", _Curve->GetMaxLimits());
    PrintLimits(out, "_MaxLimits = \t", _MaxLimits);
    PrintLimits(out, "limitsOutput = \t\t", result->GetLimits());
    PrintLimits(out, "maxLimitsOutput = \t", result->GetMaxLimits());
    out << "_IsExact                             = " << _IsExact << "\n"
        << "DebugResultCurve->GetPersistentTag() = " << result->GetPersistentTag() << "\n"
        << "Degree                               = " << degree << "\n"
        << "NbArcs                               = " << arcs << "\n"
        << "isInternalMinLengthTooSmall          = " << int(tooSmall) << "\n"
        << "IsRational                           = " << int(rational) << "\n";
  }
  // Each failed test adds one, except that CheckDeviation can add up to three. A zero _MaxDegree
  // or _MaxArcs means no bound. With _MaxDegree 5 and _AllowRational 0, a rational result of
  // degree 6 gives 2 if the rest holds.
  const int errors = (_MaxDegree != 0 && degree > _MaxDegree) + (_MaxArcs != 0 && arcs > _MaxArcs) +
                     tooSmall + CheckDeviation(traceLevel, *result) +
                     (rational && _AllowRational == 0);
  if (errors != 0)
    out << "ERROR In QelCrvFittingToNurbsCrv"
        << "\n";
  return errors;
}

// Compares points at equal fractions of the fitted range and of the result's maximum range. That
// pairing needs a shared parametrisation, so without _ImposeSameParametrization it returns 0
// unmeasured.
int QelCrvFittingToNurbsCrvCx2::CheckDeviation(int traceLevel, const QelCurve& result) {
  if (!_ImposeSameParametrization) return 0;
  QelVyrOutput& out = QelVyrOutput::GetOut();
  const double resolution = Tolerance().GetNoiseLength();
  const QelCrvLimits resultLimits = result.GetMaxLimits();
  const double a = _MaxLimits.GetLowValue(), b = _MaxLimits.GetHighValue();
  // The result may reach past the fitted range but may fall short by no more than the noise
  // length. For a range of 0 to 10 and a noise length of 0.001, an end at 9.998 is wrong and one
  // at 12 passes.
  const bool wrongLimits =
      resultLimits.GetHighValue() < b - resolution || resultLimits.GetLowValue() > a + resolution;

  const int arcs = std::max(1, result.GetNumberOfArcs());
  const int count = kSamplesPerArc * arcs;
  // Distances are taken in surface parameters just when the tolerance isn't in 3D and both casts
  // succeed; otherwise points in space are compared.
  const QelPCurve* const input2D = _ToleranceIn3D ? nullptr : QelCast<QelPCurve>(_Curve);
  const QelPCurve* const result2D = _ToleranceIn3D ? nullptr : QelCast<QelPCurve>(&result);
  double largest = 0, where = a;
  const double span = b - a;
  for (int i = 0; i < count; ++i) {
    // Dividing by count - 1 puts the last sample at exactly 1, so both ends are measured; count is
    // at least 1000, so the divisor can't be zero.
    const double ratio = double(i) / (count - 1);
    const QelCrvParam onInput(ratio, _MaxLimits), onResult(ratio, resultLimits);
    double distance = 0;
    if (input2D && result2D) {
      const QelSurParam p = input2D->EvalSurParam(onInput), q = result2D->EvalSurParam(onResult);
      distance = std::hypot(p.GetU() - q.GetU(), p.GetV() - q.GetV());
    } else {
      distance = (_Curve->EvalPoint(onInput) - result.EvalPoint(onResult)).Norm();
    }
    if (distance > largest) {
      largest = distance;
      where = onInput.GetParam();
    }
    if ((i == 0 || i == count - 1) && traceLevel > 1) {
      // The span factors turn derivatives by parameter into derivatives by ratio. These figures
      // are printed and add no error.
      const QelMathVector g1 = result.EvalFirstDeriv(onResult) - _Curve->EvalFirstDeriv(onInput);
      const QelMathVector g2 = result.EvalSecondDeriv(onResult) - _Curve->EvalSecondDeriv(onInput);
      out << "G1Deviation = " << g1.Norm() * span << "\n"
          << "G2Deviation = " << g2.Norm() * span * span << "\n";
    }
  }
  if (traceLevel > 1) {
    out << "maxDeviation = " << largest << "\n"
        << "ParamForDevMax = " << where << "\n";
  }

  int errors = 0;
  // The larger length is the bound, with a margin of a thousandth: 0.01 and 0.002 give 0.01, and
  // the deviation must exceed 0.01001 to matter. A bound of 0 skips these tests, as do imposed
  // knots or another kind of fit.
  const double bound = std::max(_MaxDev, _InternalMinLength);
  if (!_RefKV && _KindOfFit == QelFitOfCurve && bound != 0 && largest > 1.001 * bound) {
    const QelKnotVector* const inputKnots = _Curve->GetKnotVector();
    const bool continuousInput =
        !inputKnots || inputKnots->IsContinuousOnDomain(1, 1, inputKnots->GetNumberOfArcs());
    // The excess isn't counted when the arcs equal _MaxArcs, unless there are 256 of them, when
    // the degree is capped below 5, or when the input's own knots fail the continuity test.
    if ((arcs != _MaxArcs || arcs == 256) && (_MaxDegree == 0 || _MaxDegree >= 5) &&
        continuousInput) {
      ++errors;
    }
    const double reported = GetMaxDeviation();
    const bool bothSmall = largest <= 0.1 * _MaxDev && reported <= 0.1 * _MaxDev;
    // The reported deviation must lie between half and ten times the sampled one: from 0.02 to 0.4
    // for a sampled 0.04.
    const bool consistent = reported >= largest / 2 && reported <= 10 * largest;
    if (!bothSmall && !consistent && _MaxDegree != 3 && _MaxDegree != 4 && _SideContinuity == 1) {
      ++errors;
    }
  }
  if (wrongLimits && !_RefKV) ++errors;
  return errors;
}

// The caller owns the returned operator. Until the release a unique_ptr holds it, so a throw from
// SetLimits or from the run doesn't leak it. With QelSkillBasic the fit has already run on return;
// with another skill the caller can still set options and has to start the run.
QelCrvFittingToNurbsCrv* QelCreateCrvFittingToNurbsCrv(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, const QelCurve* curve,
    const QelCrvLimits& limits, double maxDeviation, int allowRational, QelSkillValue skill) {
  if (!curve) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::FailingCreation, "QelCrvFittingToNurbsCrv");
  }
  QelRequireFinite(maxDeviation, "maxDeviation", QelInputErrorClass::kOperator);
  auto op = std::make_unique<QelCrvFittingToNurbsCrvCx2>(factory, configuration, curve,
                                                         maxDeviation, allowRational);
  op->SetLimits(limits);
  if (skill == QelSkillBasic) op->Run();
  return op.release();
}

QelCrvFittingToNurbsCrv* QelCreateCrvFittingToNurbsCrv(QelGeoFactory* factory,
                                                       const QelCurve* curve,
                                                       const QelCrvLimits& limits,
                                                       double maxDeviation, int allowRational,
                                                       QelSkillValue skill) {
  static bool warned = false;
  if (!warned) {
    warned = true;
    PrintBanner(
        {"=======    DO NOT USE THIS INTERFACE                                       =========",
         "=======    (QelCreateCrvFittingToNurbsCrv without CONFIG)                  =========",
         "=======    YOU HAVE TO :                                                   =========",
         "=======    1) Migrate to QelCreateCrvFittingToNurbsCrv(.. ,CONFIG,...      =========",
         "=======    2) If necessary use a NULL config                               ========="});
  }
  return QelCreateCrvFittingToNurbsCrv(factory, nullptr, curve, limits, maxDeviation, allowRational,
                                       skill);
}

// Fits the curve's current limits, not its maximum ones. It calls the form with a configuration
// directly, so the banner of the other older form isn't printed as well.
QelCrvFittingToNurbsCrv* CreateCrvFittingToNurbsCrv(QelGeoFactory* factory, const QelCurve& curve,
                                                    double maxDeviation, int allowRational,
                                                    QelSkillValue skill) {
  static bool warned = false;
  if (!warned) {
    warned = true;
    PrintBanner(
        {"=======    DO NOT USE THIS INTERFACE                                       =========",
         "=======    (CreateCrvFittingToNurbsCrv)                                    =========",
         "=======    YOU HAVE TO                                                     =========",
         "=======    1) Migrate to QelCreateCrvFittingToNurbsCrv(.. ,CONFIG,...      =========",
         "=======    2) Compute limits with                                          =========",
         "=======      QelCrvLimits Limits; iCurve.GetLimits(Limits);                =========",
         "=======    3)If you don't have Config, and/or want to keep the old behavior ========",
         "=======    Use a NULL config                                               =========",
         "=======    Without config, the oldest version of the operator is used      ========="});
  }
  return QelCreateCrvFittingToNurbsCrv(factory, nullptr, &curve, curve.GetLimits(), maxDeviation,
                                       allowRational, skill);
}

}  // namespace galvorn
