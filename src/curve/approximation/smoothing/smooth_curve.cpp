#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "curve/approximation/smoothing/smooth_curve_cx2.h"
#include "galvorn/curve/composite/hybrid_curves.h"
#include "galvorn/curve/conversion/curve_fitting.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/math/box.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/multiform/optimise_continuity.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/spline/multiform.h"
#include "galvorn/platform/stream/levels.h"

// The smoothing of a curve to a tolerance: construction, the run, its preparation, the fit of the
// input and the removal of knots. The numerical core is in smoothing_core.cpp.

namespace galvorn {

namespace {

constexpr const char* kStars = "**************************************************";

/// The smallest spacing between distinct knots.
double SmallestSpacing(const QelKnotVector& knots) {
  double smallest = QeldoubleMax;
  for (int rank = 1; rank < knots.GetNumberOfKnots(); ++rank) {
    smallest = std::min(smallest, knots.GetKnotValue(rank + 1) - knots.GetKnotValue(rank));
  }
  return smallest;
}

}  // namespace

QelSmoothCurveCx2::QelSmoothCurveCx2(QelGeoFactory* factory, const QelCurve* curve,
                                     const QelCrvLimits& limits, int outputDimension,
                                     double tolerance, QelSoftwareConfiguration* configuration)
    : QelSmoothCurve(factory),
      _Configuration(configuration),
      _Level(GetVyrLevel(configuration, "")),
      _Tol(factory ? factory->GetTolerance() : &QelGetDefaultTolerance()),
      _Input(curve),
      _Limits(limits),
      _OutputDimension(outputDimension),
      _GivenTolerance(tolerance),
      _Tolerance(tolerance),
      _RecordedScale(_Tol->GetScale()),
      _MinimalTolerance(factory ? 0.1 * factory->GetResolution(0) : 0.1 * QelHardTol(1e-4)) {
  const bool onSurface = QelCast<QelPCurve>(curve) != nullptr;
  if ((_OutputDimension != 2 && _OutputDimension != 3) || !onSurface) _OutputDimension = 3;
}

QelSmoothCurveCx2::~QelSmoothCurveCx2() {
  QelGeoFactory* const factory = GetFactory();
  if (_HandedOver || !factory) return;
  if (_Result3D && _Result3D != _Input) factory->Remove(_Result3D);
  if (_Result2D && _Result2D != _Input) factory->Remove(_Result2D);
}

bool QelSmoothCurveCx2::UsesModelScale() const {
  return _Level >= QelVyrVersionLevel_Sweep_XScaleCurveOperators;
}

double QelSmoothCurveCx2::ModelScale() const { return UsesModelScale() ? _Tol->GetScale() : 1.0; }

void QelSmoothCurveCx2::SetSmoothingFactor(double weight) {
  QelRequireFinite(weight, "weight", QelInputErrorClass::kOperator);
  // Below the model-scale level the small value is the length epsilon, from it the relative
  // epsilon; both are the zero ratio.
  const double small = UsesModelScale() ? _Tol->GetZeroRatio() : LengthEpsilon();
  if (weight <= small) return;
  _SmoothingFactor = weight;
  _FixedFactor = 1;
}

int QelSmoothCurveCx2::SetEndContinuities(int start, int end) {
  const auto valid = [](int order) { return static_cast<unsigned>(order) <= 3u ? order : 0; };
  _StartContinuity = valid(start);
  _EndContinuity = valid(end);
  return 0;
}

int QelSmoothCurveCx2::SetAngularConstraint(int angular) {
  _Angular = angular != 0 ? 1 : 0;
  return _Angular;
}

QelCurve* QelSmoothCurveCx2::GetResult() {
  _HandedOver = 1;
  if (_OutputDimension != 3) return _Result2D;
  return _Result3D;
}

QelCurve* QelSmoothCurveCx2::Result() const {
  if (_OutputDimension == 2) return _Result2D;
  return _Result3D;
}

int QelSmoothCurveCx2::ArcCount() const {
  return _ResultKnots ? _ResultKnots->GetNumberOfKnots() - 1 : -1;
}

void QelSmoothCurveCx2::TraceError(const char* where) const {
  QelVyrOutput& out = QelVyrOutput::GetOut();
  out << kStars << "\n" << where << "\n" << kStars << "\n";
}

void QelSmoothCurveCx2::StartAfresh() {
  QelGeoFactory* const factory = GetFactory();
  if (!_HandedOver && factory) {
    if (_Result3D && _Result3D != _Input) factory->Remove(_Result3D);
    if (_Result2D && _Result2D != _Input) factory->Remove(_Result2D);
  }
  _Result3D = nullptr;
  _Result2D = nullptr;
  _HandedOver = 0;
  _NewCurve = 0;
  _MaxDeviation = 0.0;
  _Tolerance = _GivenTolerance;
  _ResultKnots.reset();
  _ScaledKnots.reset();
  _UtiVertexSmooth.reset();
  _ReferencePoles.clear();
  _CurrentPoles.clear();
  _FreeFlags.clear();
  _SampleParams.clear();
  _SamplePoints.clear();
  _Td = _LowTarget = _Aimed = _FittingDeviation = 0.0;
  _MeasureIsCurrent = false;
  _ToleranceHeld = false;
  _Factor2Exponent = _Factor3Exponent = 0;
  _Factor2 = -2.0;
  _Factor3 = -3.0;
}

int QelSmoothCurveCx2::RunOperator() {
  StartAfresh();
  int code = kFailed;
  try {
    code = Prepare();
    if (code == kNothingSmoothed && _NewCurve &&
        _Level >= QelVyrVersionLevel_CleanCurve_DataReductionStability1) {
      // The fitted curve is the answer: the fit used the tolerance up or left nothing to smooth.
      // Its deviation is what it is, and is reported.
      ReduceData(false);
      return Settle(kSmoothed, false);
    }
    if (code != kSmoothed) return Settle(code, false);

    if (_FixedFactor && _SmoothingFactor > 0.0) {
      code = SmoothOnce(_SmoothingFactor);
      // The deviation is measured whether the step worked or not, so that it holds the smoothing.
      _MaxDeviation = ComputeMaxDeviation();
      if (code != kSmoothed) return kFailed;
      UpdateResultPoles();
      ReduceData(false);
      // A fixed factor has no tolerance to hold: the true figure is reported.
      return Settle(kSmoothed, false);
    }
    code = SearchWeight();
    if (code == kSmoothed && !_Angular && Result()) code = HoldTolerance();
    if (code != kSmoothed) return Settle(code, false);
    UpdateResultPoles();
    ReduceData(!_Angular);
    return Settle(kSmoothed, true);
  } catch (const QelError&) {
    TraceError("* Sortie en erreur dans QelSmoothCurveCx2::Run() *");
    // A run that failed after its preparation has smoothed nothing that can be trusted.
    return code == kSmoothed ? kFailed : code;
  }
}

/// The search measures the smoothing at samples of the input placed at the fitted curve's
/// parameters, and the distance between the curves can pass above the tolerance between them (up
/// to 9 % seen on a curve of degree 7, and on one with two knots 1e-4 of its range apart) or where
/// they never look. The aims are then lowered by what the measure both ways overshot and the
/// search is run again; after a few rounds the fitted curve stands, and nothing is smoothed.
int QelSmoothCurveCx2::HoldTolerance() {
  constexpr int kRounds = 4;
  for (int round = 0;; ++round) {
    UpdateResultPoles();
    const double largest = MeasureBothWays(true);
    if (largest <= _GivenTolerance) {
      _MaxDeviation = std::max(_MaxDeviation, largest);
      return kSmoothed;
    }
    if (!std::isfinite(largest)) break;
    _Td -= 1.5 * (largest - _GivenTolerance) + 0.01 * _Td;
    if (round == kRounds || !(_Td > _Tol->GetNoiseLength())) break;
    _LowTarget = 0.9 * _Td;
    _Aimed = 0.95 * _Td;
    if (SearchWeight() != kSmoothed) break;
  }
  RestoreReferencePoles();
  UpdateResultPoles();
  _Td = std::max(0.0, _Tolerance);
  _MaxDeviation = MeasureBothWays(false);
  return kNothingSmoothed;
}

/// A success holds the tolerance, measured on the result both ways, where the search aimed at it;
/// where the answer is the fitted curve or a fixed factor's, it reports the measured figure. Every
/// answer with a result keeps the ends of the input within the resolution: the fit keeps the knots
/// of the input, which are not its ends when its limits run past them.
int QelSmoothCurveCx2::Settle(int code, bool toleranceHeld) {
  if ((code != kSmoothed && code != kNothingSmoothed) || _Angular || !Result()) return code;
  const double measured = MeasureBothWays(toleranceHeld);
  _MaxDeviation = std::max(_MaxDeviation, measured);
  // Beyond the model the coordinates round past any tolerance worth asking: nothing is measured.
  if (!(_Extent <= (GetFactory() ? GetFactory()->GetModelSize() : _Tol->GetModelSize()))) {
    TraceError("* QelSmoothCurveCx2::Run() : courbe hors du modele *");
    return kFailed;
  }
  if (!std::isfinite(measured) || !EndsHeld()) {
    TraceError("* QelSmoothCurveCx2::Run() : extremite hors de celle de l'entree *");
    return kFailed;
  }
  if (toleranceHeld && measured > _GivenTolerance) {
    TraceError("* QelSmoothCurveCx2::Run() : resultat hors tolerance *");
    return kFailed;
  }
  _ToleranceHeld = toleranceHeld;
  return code;
}

int QelSmoothCurveCx2::Prepare() {
  // P1: a tolerance below a tenth of the resolution.
  if (_Tolerance < _MinimalTolerance) return kFailed;

  // P2: the fit.
  if (Initialize()) return kFailed;

  // P3: what the fit left of the tolerance. It is also the deformation tolerance until the
  // factors refine it, so that a reduction after an early stop has a budget.
  _Tolerance -= _FittingDeviation;
  _Td = std::max(0.0, _Tolerance);

  // P4: never work on the input itself.
  QelCurve* result = Result();
  QelGeoFactory* const factory = GetFactory();
  if (result != _Input) {
    _NewCurve = 1;
  } else {
    QelCloneManager cloner(factory, 1, GetSoftwareConfiguration());
    cloner.Add(_Input);
    cloner.Run();
    QelCurve* const copy = cloner.ReadImage(_Input);
    if (!copy) QelVyrRaiseNull();
    if (_OutputDimension == 2) {
      _Result2D = QelCast<QelPNurbs>(copy);
      _Result3D = nullptr;
    } else {
      _Result3D = QelCast<QelNurbsCurve>(copy);
      _Result2D = nullptr;
    }
    if (!Result() || !copy->GetKnotVector()) QelVyrRaiseNull();
    CutToFittedRange();
    _ResultKnots = std::make_unique<QelKnotVector>(*Result()->GetKnotVector());
  }

  // P5: the fit used the tolerance up.
  if (_Tolerance < _Tol->GetNoiseLength()) return kNothingSmoothed;

  // P6: too few poles to move.
  _Order = _ResultKnots->GetDegree() + 1;
  _DistinctKnots = _ResultKnots->GetNumberOfKnots();
  _PoleCount = _ResultKnots->GetNumberOfControlPoints();
  if (_Order < 3 || _PoleCount <= _StartContinuity + _EndContinuity + 2) return kNothingSmoothed;

  // P7: the poles, about the centre.
  ReadPoles();

  // P8: a knot vector whose spans are of the order of the model scale.
  double smallest = QeldoubleMax, largest = 0.0;
  for (int rank = 1; rank < _DistinctKnots; ++rank) {
    const double spacing = _ResultKnots->GetKnotValue(rank + 1) - _ResultKnots->GetKnotValue(rank);
    smallest = std::min(smallest, spacing);
    largest = std::max(largest, spacing);
  }
  const double factor = ModelScale() / std::sqrt(smallest * largest);
  double offset = 0.0;
  const bool stable = _Level >= QelVyrVersionLevel_CleanCurve_DataReductionStability1;
  if (stable) {
    offset = -factor * (_ResultKnots->GetFirstKnot() + _ResultKnots->GetLastKnot()) / 2;
  }
  _ScaledKnots =
      std::make_unique<QelKnotVector>(*_ResultKnots, factor, offset, &QelGetDefaultTolerance());
  if (stable) {
    _ScaledKnots->SetDegree(_Order);
    _ScaledKnots->SetDegree(_Order - 1);
    _ScaledKnots->GetShiftedPolynomialBasisForAllArcs();
  }

  // P9 to P11.
  const int code = ComputeSmoothingFactors();
  if (code == kSmoothed || !stable) {
    ComputeSamples();
    HoldEndPoles();
  }
  return code;
}

/// The first start-continuity + 1 and the last end-continuity + 1 poles hold the ends and their
/// derivatives to those orders. On periodic knots both ends are the seam, which other poles carry:
/// every pole whose basis function, or one of its derivatives to the end's order, is not zero
/// there is held too, so that the seam stays where it was.
void QelSmoothCurveCx2::HoldEndPoles() {
  for (int i = 0; i <= _StartContinuity; ++i) _FreeFlags[i] = 0;
  for (int i = _PoleCount - 1 - _EndContinuity; i < _PoleCount; ++i) _FreeFlags[i] = 0;
  if (!_ResultKnots->IsPeriodic()) return;

  const QelKnotVector& knots = *_ResultKnots;
  const int width = knots.GetDegree() + 1;
  const int arcs = knots.GetNumberOfArcs();
  std::vector<double> basis(static_cast<std::size_t>(width) *
                            (std::max(_StartContinuity, _EndContinuity) + 1));
  const auto holdAt = [&](int arc, double local, int order) {
    knots.EvalBasis(arc, local, order, basis.data());
    const int first = knots.GetFirstControlPointOfArc(arc) - 1;
    for (int k = 0; k <= order; ++k) {
      const double* const row = &basis[static_cast<std::size_t>(k) * width];
      double largest = 0.0;
      for (int j = 0; j < width; ++j) largest = std::max(largest, std::abs(row[j]));
      for (int j = 0; j < width; ++j) {
        if (std::abs(row[j]) > 1e-12 * largest)
          _FreeFlags[knots.WrapControlPointIndex(first + j)] = 0;
      }
    }
  };
  holdAt(1, 0.0, _StartContinuity);
  holdAt(arcs, knots.GetKnotValue(arcs + 1) - knots.GetKnotValue(arcs), _EndContinuity);
}

void QelSmoothCurveCx2::ReadPoles() {
  if (!_ReferencePoles.empty()) return;
  const int coordinates = _OutputDimension == 2 ? 2 : 3;
  _ReferencePoles.assign(coordinates, std::vector<double>(_PoleCount));
  if (_OutputDimension == 2) {
    double low[2] = {QeldoubleMax, QeldoubleMax}, high[2] = {-QeldoubleMax, -QeldoubleMax};
    for (int i = 1; i <= _PoleCount; ++i) {
      const QelSurParam uv = _Result2D->GetOneControlPoint(i);
      const double values[2] = {uv.GetU(), uv.GetV()};
      for (int c = 0; c < 2; ++c) {
        low[c] = std::min(low[c], values[c]);
        high[c] = std::max(high[c], values[c]);
      }
    }
    _Centre = QelMathPoint((low[0] + high[0]) / 2, (low[1] + high[1]) / 2, 0.0);
    for (int i = 1; i <= _PoleCount; ++i) {
      const QelSurParam uv = _Result2D->GetOneControlPoint(i);
      _ReferencePoles[0][i - 1] = uv.GetU() - _Centre.GetX();
      _ReferencePoles[1][i - 1] = uv.GetV() - _Centre.GetY();
    }
  } else {
    _Centre = _Result3D->GetBoundingBox().GetCenter();
    for (int i = 1; i <= _PoleCount; ++i) {
      const QelMathVector pole = _Result3D->GetOneControlPoint(i) - _Centre;
      for (int c = 0; c < 3; ++c) _ReferencePoles[c][i - 1] = pole[c];
    }
  }
  _CurrentPoles = _ReferencePoles;
  _FreeFlags.assign(_PoleCount, 1);
}

void QelSmoothCurveCx2::RestoreReferencePoles() { _CurrentPoles = _ReferencePoles; }

/// The fit answers an input it cannot better with that very curve, knots and all; limits that
/// stop short of its knots would leave the copy running on past them.
void QelSmoothCurveCx2::CutToFittedRange() {
  QelCurve* const copy = Result();
  const QelKnotVector* const knots = copy->GetKnotVector();
  const QelCrvLimits range = FittedRange();
  if (!knots || knots->IsPeriodic() || !(range.GetLowValue() < range.GetHighValue())) return;
  const double first = knots->GetFirstKnot(), last = knots->GetLastKnot();
  const double close = 1e-12 * (std::abs(first) + std::abs(last));
  if (!(range.GetLowValue() > first + close) && !(range.GetHighValue() < last - close)) return;
  const QelMathNurbsMultiForm cut(GetSoftwareConfiguration(), copy, &range, _Tol);
  if (_OutputDimension == 2) {
    cut.SetGlobalPNurbs(_Result2D);
  } else {
    cut.SetGlobalNurbsCurve(_Result3D);
  }
}

bool QelSmoothCurveCx2::Initialize() {
  QelGeoFactory* const factory = GetFactory();
  if (!factory) QelVyrRaiseNull();
  const double resolution = factory->GetResolution(0);
  const double fittingTolerance = 2 * resolution > _Tolerance ? _Tolerance / 2 : resolution;

  std::unique_ptr<QelCrvFittingToNurbsCrv> fitting(QelCreateCrvFittingToNurbsCrv(
      factory, GetSoftwareConfiguration(), _Input, _Limits, fittingTolerance, 0, QelSkillAdvanced));
  if (_OutputDimension != 2) {
    fitting->Set3DOutput();
    fitting->SetToleranceIn3D();
  }
  fitting->SetInternalMinLength(_Angular ? 0.0 : resolution);
  fitting->SetSideContinuity(2);
  const bool sameKind = _OutputDimension == 3 ? QelCast<QelNurbsCurve>(_Input) != nullptr
                                              : QelCast<QelPNurbs>(_Input) != nullptr;
  const QelKnotVector* const knots = sameKind ? _Input->GetKnotVector() : nullptr;
  if (_Level >= QelVyrVersionLevel_CleanCurve_DataReductionStability1 && knots &&
      knots->GetNumberOfKnots() - 1 > 50) {
    fitting->ForceFitting();
    fitting->ImposeSameParametrization();
  }
  // The fit answers a quadratic with that very curve, whose third derivative is zero on every
  // arc: the smoothing energies of degree 2 are missing, and those of a quadratic raised to a
  // cubic would call it smooth whatever its poles. It is fitted by a cubic curvature continuous.
  if (_Level >= QelVyrVersionLevel_SmoothCurve_QuadraticsFittedByCubics && knots &&
      knots->GetDegree() == 2) {
    fitting->ForceFitting();
    fitting->SetMaxDegree(3);
  }
  try {
    fitting->Run();
  } catch (const QelError&) {
    TraceError(
        "* Sortie en erreur dans QelSmoothCurveCx2::Initialize() (QelCrvFittingToNurbsCrv) *");
    throw;
  }
  if (_OutputDimension == 2) {
    _Result2D = fitting->GetPNurbs();
  } else {
    _Result3D = fitting->GetNurbsCurve();
  }
  QelCurve* const result = Result();
  if (!result || !result->GetKnotVector()) QelVyrRaiseNull();
  _ResultKnots = std::make_unique<QelKnotVector>(*result->GetKnotVector());
  _FittingDeviation = fitting->GetMaxDeviation();
  return SmallestSpacing(*_ResultKnots) < LengthEpsilon();
}

void QelSmoothCurveCx2::ReduceData(bool holdTolerance) {
  QelGeoFactory* const factory = GetFactory();
  if (_KeepInputSegmentation || !factory) return;
  QelCurve* const result = Result();
  if (!result) {
    QelVyrOutput::GetOut() << "Error in QelSmoothCurveCx2::ReduceData()"
                           << "\n";
    QelVyrRaiseNull();
  }
  const QelFrFNurbsMultiForm multiform(GetSoftwareConfiguration(), result, nullptr, _Tol);

  double budget = std::max(LengthEpsilon(), _Td - _MaxDeviation);
  if (_Level < QelVyrVersionLevel_SmoothCurve_NewTolForOptimise || _FixedFactor || _Angular) {
    budget = std::min(budget, factory->GetResolution(0));
  } else {
    if (result->GetKnotVector()->GetNumberOfKnots() == 2) return;
    if (_OutputDimension == 2) {
      budget = Compute2DToleranceFrom3D(_Result2D, _Result2D->GetLimits(), budget);
      if (budget <= LengthEpsilon()) return;
    }
  }

  const std::unique_ptr<QelOptimiseContinuity> optimiser(
      CreateMultiFormOptimiseContinuity(&multiform, budget));
  if (!optimiser) QelVyrRaiseNull();
  optimiser->SetContinuityOrder(-1);
  optimiser->SetEndContinuities(_StartContinuity, _EndContinuity, 0);
  try {
    optimiser->Run();
  } catch (const QelError&) {
    TraceError("* Sortie en erreur dans QelSmoothCurveCx2::ReduceData() *");
    return;
  }
  const double before = _MaxDeviation;
  _MaxDeviation += optimiser->GetMaxDeviation();
  const std::unique_ptr<QelFrFNurbsMultiForm> reduced(optimiser->GetResult());
  if (_OutputDimension == 2) {
    reduced->SetGlobalPNurbs(_Result2D, 0);
  } else {
    reduced->SetGlobalNurbsCurve(_Result3D, 0);
  }
  _MeasureIsCurrent = false;
  // The removal of knots answers for its own deviation, from samples. Where the smoothing held
  // the tolerance and the removal took the result out of it, the smoothed curve stands.
  if (holdTolerance && MeasureBothWays(true) > _GivenTolerance) {
    if (_OutputDimension == 2) {
      multiform.SetGlobalPNurbs(_Result2D, 0);
    } else {
      multiform.SetGlobalNurbsCurve(_Result3D, 0);
    }
    _MaxDeviation = before;
    _MeasureIsCurrent = false;
    return;
  }
  _ResultKnots = std::make_unique<QelKnotVector>(*result->GetKnotVector());
  _NewCurve = 1;
}

QelSmoothCurve* QelCreateSmoothCurve(QelGeoFactory* factory, const QelCurve* curve,
                                     const QelCrvLimits& limits, int outputDimension,
                                     double tolerance, QelSoftwareConfiguration* configuration) {
  if (!factory || !curve) {
    QelVyrnull();
    return nullptr;
  }
  QelRequireFinite(tolerance, "tolerance", QelInputErrorClass::kOperator);
  return new QelSmoothCurveCx2(factory, curve, limits, outputDimension, tolerance, configuration);
}

}  // namespace galvorn
