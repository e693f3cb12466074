/*
 * Runs the conversion chosen by IsConvertible, adjusts the resulting multiform, and hands out
 * curves and parameters made from it. Run converts first, then maps onto a plane, restores the
 * parameter and direction, and applies the periodicity and degree asked by the specs. The result
 * curve is mostly built on demand by the getters. Results are plain pointers with a handed-out
 * flag beside them: until that flag is set the operator removes or deletes them, afterwards the
 * caller answers for them.
 */
#include <cmath>
#include <memory>

#include "curve/conversion/extraction/extraction_cx2.h"
#include "galvorn/platform/analysis/point_projection.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/spline/knot_vector.h"

namespace galvorn {

namespace {

[[noreturn]] void RaiseConversionError() {
  throw QelGeoOpIntError("GeoOpIntNurbsConversion_ERR_3503", "QelGeometricOperators");
}

}  // namespace

// The operator works on its own specs object, whose up-to-date flag holds its cached test;
// clearing it here forces the first test. The domain starts as the curve's maximal limits and the
// trim as its current ones. A null curve is accepted, and IsConvertible then answers 0.
QelExtractNurbsCurveCx2::QelExtractNurbsCurveCx2(QelGeoFactory* factory,
                                                 QelSoftwareConfiguration* configuration,
                                                 const QelCurve* curve,
                                                 const QelNurbsCrvSpecs* specs)
    : QelExtractNurbsCurve(factory),
      _Configuration(configuration),
      _Specs(specs ? std::make_unique<QelNurbsCrvSpecs>(specs)
                   : std::make_unique<QelNurbsCrvSpecs>()),
      _InputCurve(curve),
      _WorkingCurve(curve) {
  if (curve) {
    _Domain = _WorkingDomain = curve->GetMaxLimits();
    _Trim = _WorkingTrim = curve->GetLimits();
  }
  _Specs->SetUpToDate(0);
  _Specs->GetSupportDimension(_SupportDimension);
  _WorkingDimension = _SupportDimension;
}

QelExtractNurbsCurveCx2::~QelExtractNurbsCurveCx2() {
  // The nested operator refers to the temporary curve, so it goes first.
  _Nested.reset();
  ReleaseResults();
  if (_TemporaryCurve) QelVyrSpecialAccess::DecUseCount(_TemporaryCurve.Get());
}

/// Removes the result curves and deletes the multiform that were not handed out.
void QelExtractNurbsCurveCx2::ReleaseResults() {
  QelGeoFactory* const factory = GetFactory();
  if (factory) {
    // A result may be the input curve itself, which belongs to the caller and must not be removed
    // from the factory.
    if (_ResultCurve && !_CurveHandedOut && _ResultCurve != _InputCurve) {
      factory->Remove(_ResultCurve);
    }
    if (_ResultPNurbs && !_PNurbsHandedOut && _ResultPNurbs != _InputCurve) {
      factory->Remove(_ResultPNurbs);
    }
  }
  if (!_MultiFormHandedOut) delete _ResultMultiForm;
  _ResultCurve = nullptr;
  _ResultPNurbs = nullptr;
  _ResultMultiForm = nullptr;
  _CurveHandedOut = _PNurbsHandedOut = _MultiFormHandedOut = 0;
  _ResultsBuilt = 0;
}

// Takes ownership of the new multiform; null simply clears the result. The flag returns to 0
// because the new one has not been handed out yet.
void QelExtractNurbsCurveCx2::ReplaceMultiForm(std::unique_ptr<QelFrFNurbsMultiForm> multiform) {
  if (!_MultiFormHandedOut) delete _ResultMultiForm;
  _MultiFormHandedOut = 0;
  _ResultMultiForm = multiform.release();
}

const QelTolerance& QelExtractNurbsCurveCx2::Tolerance() const {
  const QelGeoFactory* const factory = GetFactory();
  return factory ? *factory->GetTolerance() : QelGetDefaultTolerance();
}

double QelExtractNurbsCurveCx2::FactoryResolution() const {
  const QelGeoFactory* const factory = GetFactory();
  return factory ? factory->GetResolution(0) : QelGetDefaultTolerance().GetResolution();
}

short QelExtractNurbsCurveCx2::Level() const {
  return GetVyrLevel(_Configuration.GetSoftwareConfiguration(), "QelExtractNurbsCurveCx2");
}

void QelExtractNurbsCurveCx2::SetLimits(const QelCrvLimits& limits) {
  // Such limits failed only in `Run`, as an internal error of the conversion.
  QelRequireFiniteLimits(limits, "limits", QelInputErrorClass::kOperator);
  if (limits == _Trim) return;
  _Specs->SetUpToDate(0);
  _Trim = limits;
  // When another curve stands in for the input, the working trim is expressed in that curve's
  // parameter and cannot take these limits. The next test derives it again from _Trim.
  if (_WorkingCurve == _InputCurve) _WorkingTrim = limits;
}

void QelExtractNurbsCurveCx2::SetMaxLimits(const QelCrvLimits& limits) {
  QelRequireFiniteLimits(limits, "limits", QelInputErrorClass::kOperator);
  if (limits == _Domain) return;
  _Specs->SetUpToDate(0);
  _Domain = limits;
  if (_WorkingCurve == _InputCurve) _WorkingDomain = limits;
  // A trim that sticks out is replaced by the whole domain, not clipped: with a trim of 2 to 8, a
  // new domain of 0 to 5 gives a trim of 0 to 5.
  if (!_Domain.IsContaining(_Trim, Tolerance().GetNoiseLength())) SetLimits(_Domain);
}

// Returns 0 when the conversion has run and -1 when the curve or the specs refuse it; a conversion
// that fails midway raises an error. The first run reuses a test already made through
// IsConvertible.
int QelExtractNurbsCurveCx2::Run() {
  const QelRunLevel runLevel(_Configuration.GetSoftwareConfiguration());
  // A repeated run recomputes the test, so that it rebuilds what the last run consumed and keeps
  // what was handed out.
  if (_RunCount++ > 0) _Specs->SetUpToDate(0);

  unsigned char convertible = 0;
  try {
    convertible = IsConvertible(nullptr, nullptr, nullptr, nullptr);
  } catch (const QelError&) {
    QelVyrOutput::GetOut() << "QelExtractNurbsCurveCx2::Run  Probleme grave dans IsConvertible"
                           << "\n";
    RaiseConversionError();
  }
  if (!convertible || !_Conversion) return -1;

  int converted = 0;
  try {
    converted = (this->*_Conversion)();
  } catch (const QelError&) {
    // A partly built multiform is dropped, so that the getters do not offer it after the error.
    ReplaceMultiForm(nullptr);
    RaiseConversionError();
  }
  if (converted != 1) RaiseConversionError();

  _ShapeChangedByRun = 0;
  if (!_ResultMultiForm) {
    QelVyrnull();
    return 0;
  }
  // The multiform is still in (u, v) at this point and gets its coordinates of space here.
  if (_Planar) {
    MapOntoPlane();
    _Planar = 0;
  }
  if (_Reparametrize) {
    _Reparametrize = 0;
    if (_ParametrizationDiffers) {
      // The result keeps its own parameter.
    } else {
      // The result so far has the iso curve's parameter. Its range is first stretched or shifted
      // onto the domain, and only then can the trim be set in the input's own parameter.
      _ResultMultiForm->ChangeParametricSpace(_Domain.GetLowValue(), _Domain.GetHighValue());
      _ResultMultiForm->SetLimits(_Trim.GetLowValue(), _Trim.GetHighValue());
    }
  }
  if (_Invert) {
    _ResultMultiForm->Invert();
    _Invert = 0;
  }
  if (!_Specs->GetPeriodicityAbility() && _ResultMultiForm->GetKnotVector()->IsPeriodic()) {
    _ResultMultiForm->RemovePeriodicity();
    // The result no longer equals the input, so this flag keeps InputIsItsOwnResult from offering
    // the input.
    _ShapeChangedByRun = 1;
  }
  int degree = 0;
  unsigned char degreeIsMaximum = 1;
  _Specs->GetDegree(degree, degreeIsMaximum);
  // A flag of 0 makes the asked degree one to be reached, not just a ceiling: a curve of degree 2
  // with 5 asked is raised to 5. A higher degree than asked was already refused by
  // AcceptAgainstSpecs.
  if (!degreeIsMaximum && _Degree < degree) {
    _ResultMultiForm->SetDegree(degree, 0, 0);
    _ShapeChangedByRun = 1;
  }

  // With a new parameter and a trim smaller than the domain, the curve is built at once and opened
  // to its maximal limits. Otherwise the first getter builds it.
  if (_ParametrizationDiffers && !(_Trim == _Domain)) {
    BuildResults();
    ResetResultLimits();
  } else {
    _ResultsBuilt = 0;
  }
  return 0;
}

/// Whether the input may stand as its own result: it must be exactly what the run would build,
/// and it is never edited, so its current limits must already be its maximal ones.
bool QelExtractNurbsCurveCx2::InputIsItsOwnResult() const {
  if (_WeightsDropped || _WorkingCurve != _InputCurve || _ShapeChangedByRun) return false;
  const QelNurbsCurve* const nurbs = QelCast<QelNurbsCurve>(_InputCurve);
  const QelPNurbs* const pnurbs = QelCast<QelPNurbs>(_InputCurve);
  // A NURBS curve qualifies only for an output of dimension 3, a p-NURBS only for dimension 2, and
  // any other kind never does.
  if (nurbs ? _SupportDimension != 3 : !pnurbs || _SupportDimension != 2) return false;
  const QelCrvLimits maximal = _InputCurve->GetMaxLimits();
  const QelCrvLimits current = _InputCurve->GetLimits();
  const QelKnotVector* const knots = _InputCurve->GetKnotVector();
  return maximal == _Domain && current == _Trim && current == maximal && knots &&
         knots->GetIndexOffset() == 0;
}

void QelExtractNurbsCurveCx2::BuildResults() {
  if (!_ResultMultiForm) return;
  if (!_InputCurve) {
    QelVyrnull();
    return;
  }
  // Set before the outcome is known, so a conversion that yields no curve is not tried again by
  // each getter.
  _ResultsBuilt = 1;
  if (InputIsItsOwnResult()) {
    if (_SupportDimension == 3) {
      _ResultCurve = const_cast<QelNurbsCurve*>(QelCast<QelNurbsCurve>(_InputCurve));
      // Marked as handed out from the start, since the input was not made by this operator.
      _CurveHandedOut = 1;
    } else {
      _ResultPNurbs = const_cast<QelPNurbs*>(QelCast<QelPNurbs>(_InputCurve));
      _PNurbsHandedOut = 1;
    }
    return;
  }
  _WeightsDropped = 0;
  QelGeoFactory* const factory = GetFactory();
  if (_SupportDimension == 3) {
    _ResultCurve = _ResultMultiForm->ConvertToNurbsCurve(factory);
  } else {
    _ResultPNurbs = _ResultMultiForm->ConvertToPNurbs(factory, _Support);
  }
}

void QelExtractNurbsCurveCx2::ResetResultLimits() {
  QelCurve* const result = _SupportDimension == 3 ? static_cast<QelCurve*>(_ResultCurve)
                                                  : static_cast<QelCurve*>(_ResultPNurbs);
  if (!result) {
    QelVyrnull();
    return;
  }
  if (result == _InputCurve) return;  // never changed; its limits are already maximal
  const QelCrvLimits maximal = result->GetMaxLimits();
  // Limits are written only when they differ, which spares an already maximal curve a needless
  // change.
  if (!(result->GetLimits() == maximal)) result->SetLimits(maximal);
}

// Returns null when no multiform exists or the output has dimension 2. Further calls give the same
// pointer, which from the first call on is no longer removed by this operator.
QelNurbsCurve* QelExtractNurbsCurveCx2::GetNurbsCurve() {
  if (!_ResultsBuilt) {
    BuildResults();
    ResetResultLimits();
  }
  if (!_ResultMultiForm) return nullptr;
  if (_ResultCurve) _CurveHandedOut = 1;
  return _ResultCurve;
}

QelPNurbs* QelExtractNurbsCurveCx2::GetPNurbs() {
  if (!_ResultsBuilt) {
    BuildResults();
    ResetResultLimits();
  }
  if (!_ResultMultiForm) return nullptr;
  if (_ResultPNurbs) _PNurbsHandedOut = 1;
  return _ResultPNurbs;
}

// The pointer is also kept here, and BuildResults still reads it. The caller must therefore keep
// the multiform alive until the result curve has been built.
QelFrFNurbsMultiForm* QelExtractNurbsCurveCx2::GetMultiForm() {
  if (_ResultMultiForm) _MultiFormHandedOut = 1;
  return _ResultMultiForm;
}

int QelExtractNurbsCurveCx2::GetEquivalentParam(const QelCrvParam& input, QelCrvParam& output) {
  const QelRunLevel runLevel(_Configuration.GetSoftwareConfiguration());
  if (!GetFactory()) {
    QelVyrnull();
    return 0;
  }
  if (!_ResultsBuilt) BuildResults();
  const QelCurve* const result = _SupportDimension == 2 ? static_cast<QelCurve*>(_ResultPNurbs)
                                                        : static_cast<QelCurve*>(_ResultCurve);
  if (!result) {
    QelVyrOutput::GetOut() << "QelExtractNurbsCurveCx2::GetEquivalentParam Pas de courbe resultat"
                           << "\n";
    return -1;
  }
  // With an unchanged parameter the number carries over as it is; otherwise the point has to be
  // located on the result geometrically.
  if (!_ParametrizationDiffers) {
    output = result->CreateParam(input.GetParam());
    return 0;
  }
  return MapByInclusion(*result, input, output);
}

/// Finds the input point on the result; among several feet, the one at the nearest relative
/// position in the range.
int QelExtractNurbsCurveCx2::MapByInclusion(const QelCurve& result, const QelCrvParam& input,
                                            QelCrvParam& output) {
  QelGeoFactory* const factory = GetFactory();
  const QelMathPoint point = _InputCurve->EvalPoint(input);
  const std::unique_ptr<QelInclusion> inclusion(
      QelCreateInclusion(factory, _Configuration.GetSoftwareConfiguration(), point, &result,
                         FactoryResolution(), QelSkillAdvanced));
  const QelCrvLimits maximal = result.GetMaxLimits();
  inclusion->SetLimits(maximal);
  inclusion->Run();
  const auto fail = [] {
    QelVyrOutput::GetOut() << "QelExtractNurbsCurveCx2::GetEquivalentParam Pas de courbe resultat"
                           << "\n";
    RaiseConversionError();
  };
  const int count = inclusion->GetNumberOfPoints();
  // fail throws, so at least one point exists below this line.
  if (count == 0) fail();
  inclusion->BeginPoints();
  if (count == 1) {
    inclusion->NextPoint();
    output = inclusion->GetCrvParam();
    return 0;
  }
  const double a = _Domain.GetLowValue(), b = _Domain.GetHighValue();
  const double c = maximal.GetLowValue(), d = maximal.GetHighValue();
  const double resolution = Tolerance().GetNoiseLength();
  // Both ranges are divisors below, so neither may be practically empty.
  if (std::abs(b - a) < resolution || std::abs(d - c) < resolution) {
    throw QelGeoOpIntError("GeoOpIntNurbsConversion_ERR_3503", "QelGeometricOperators");
  }
  // Several feet occur where the curve meets itself. With a domain of 0 to 10 and input 2.5 the
  // target is 0.25; on a result running from 0 to 1, feet at 0.2 and 0.9 have gaps 0.05 and 0.65,
  // so 0.2 is taken. On equal gaps the first one found stays.
  const double target = (input.GetParam() - a) / (b - a);
  double best = 0;
  bool first = true;
  while (inclusion->NextPoint()) {
    const QelCrvParam candidate = inclusion->GetCrvParam();
    const double gap = std::abs((candidate.GetParam() - c) / (d - c) - target);
    if (first || gap < best) {
      best = gap;
      output = candidate;
      first = false;
    }
  }
  return 0;
}

// The caller owns the returned operator. The basic skill runs the conversion at once, and if that
// raises an error the operator is deleted on the way out; with other skills the caller sets its
// limits and calls Run itself.
QelExtractNurbsCurve* QelCreateExtractNurbsCurveCx2(QelGeoFactory* factory,
                                                    QelSoftwareConfiguration* configuration,
                                                    const QelCurve* curve, int skill) {
  auto op = std::make_unique<QelExtractNurbsCurveCx2>(factory, configuration, curve, nullptr);
  if (skill == QelSkillBasic) op->Run();
  return op.release();
}

}  // namespace galvorn
