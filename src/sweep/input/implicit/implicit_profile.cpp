/*
 * Keeps the state that implicit section profiles share and turns their pointwise evaluation into
 * one section curve. GetCurve samples the current frame domain through TakeSample, falls back to
 * fixed parameters in SearchFallback when no sample was kept, and creates the curve from the kept
 * multiform. The samples come from EvalControlPoints, which the concrete profile supplies. Errors
 * take one of two paths: they are thrown and cloned by the guarded calls, or they wait in
 * _StoredError until RaiseDeferredErrors throws them. Each evaluation is expected to begin with
 * ResetEvaluationStatus, since the degraded flag and the stored error describe one evaluation
 * only.
 */
#include "galvorn/sweep/input/implicit_profile.h"

#include <cmath>
#include <utility>

#include "galvorn/comb/smoothed_comb.h"
#include "galvorn/core/numerics/curvature.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/interfaces/moving_frame.h"

namespace galvorn {

QelFrFImplicitProfileCx2::QelFrFImplicitProfileCx2(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, QelFrFSetOfGuides* guides,
    QelFrFMovingFrame* frame, QelFrFCoupling* coupling, QelFrFShapeConstraint** constraints,
    int constraintCount)
    : QelFrFImplicitProfile(factory, configuration),
      _Factory(factory),
      _Guides(guides),
      _Frame(frame),
      _Coupling(coupling),
      _ConstraintCount(constraintCount),
      _Constraints(constraints) {}

// The profile curve and the side laws live in the factory and are removed through it, while a
// smoothed comb is deleted directly and only where its side is flagged as owned.
QelFrFImplicitProfileCx2::~QelFrFImplicitProfileCx2() {
  if (_Factory) {
    if (_ProfileCurve) _Factory->Remove(_ProfileCurve);
    for (QelLaw* object : _SideObjects)
      if (object) _Factory->Remove(object);
  }
  for (int side = 0; side < 2; ++side)
    if (_SmoothedCombsOwned[side]) delete _SmoothedCombs[side];
}

// Deferral ends before the throw, so later evaluations no longer see it on. The stored error is
// moved out first, and a second call therefore throws nothing.
void QelFrFImplicitProfileCx2::RaiseDeferredErrors() {
  _DeferErrors = false;
  if (std::unique_ptr<QelError> error = std::move(_StoredError)) error->Throw();
}

void QelFrFImplicitProfileCx2::SetTolerances(const double values[3]) {
  // All three values are checked before the first is written, so a rejected set leaves the former
  // tolerances whole.
  for (int i = 0; i < 3; ++i) QelRequireFinite(values[i], "values", QelInputErrorClass::kOperator);
  for (int i = 0; i < 3; ++i) _DeviationTolerances[i] = values[i];
}

// The array is kept by pointer, not copied, and profiles read it again during evaluation. It must
// stay alive and keep at least n entries.
void QelFrFImplicitProfileCx2::SetShapeConstraints(int n, QelFrFShapeConstraint** constraints) {
  _ConstraintCount = n;
  _Constraints = constraints;
  ReadShapeConstraints(n, constraints);
  ComputeCase();
}

// Cannot change the case: it accepts the value already held and throws for another one.
void QelFrFImplicitProfileCx2::SetCase(int profileCase) {
  if (profileCase != _Case)
    throw QelFrFOpeInputError(QelFrFOpeInputError::FailingCreation,
                              "QelFrFImplicitProfileCx2(Bad Profile Type)");
}

void QelFrFImplicitProfileCx2::GetSideData(int, int*, double*) { QelVyrnull(); }

// A null list keeps the connections given earlier; an empty list clears them.
void QelFrFImplicitProfileCx2::SetSmoothing(int on, const QelRawCollint* values) {
  _SmoothMode = on;
  if (values) _FixedCombs = *values;
}

void QelFrFImplicitProfileCx2::SetCurvatureScaling(int side, QelFrFCompositeCurve* curve,
                                                   const double values[3], QelLaw* law) {
  if (side < 0 || side > 1) {
    QelVyrnull();
    return;
  }
  for (int i = 0; i < 3; ++i) QelRequireFinite(values[i], "values", QelInputErrorClass::kOperator);
  _SideCurves[side] = QelChainRef::Share(curve);
  // Rounds the real value to the nearest integer flag, so 1.6 gives 2 and 0.4 gives 0. The
  // finiteness check above must come first, as converting a NaN or an infinity to int is
  // undefined.
  const int lawFlag = static_cast<int>(std::floor(values[2] + 0.5));
  _CurvatureScalings[side] =
      std::make_unique<QelFrFScaleCurvature>(*GetTolerance(), GetVyrLevel(), lawFlag, values[1]);
  _CurvatureValues[0] = values[0];
  _CurvatureValues[1] = values[1];
  // The side's previous law leaves the factory when it is replaced. Passing the same law again
  // must not remove it, because it is stored again just below.
  if (_SideObjects[side] && _SideObjects[side] != law && _Factory)
    _Factory->Remove(_SideObjects[side]);
  _SideObjects[side] = law;
}

void QelFrFImplicitProfileCx2::EvalSideDirections(double, const void*, int, const QelMathVector&,
                                                  double*) {
  QelVyrnull();
}

void QelFrFImplicitProfileCx2::ComputeSideData(QelFrFSweepShape*, int, double, const int[2],
                                               double[4], int[2], int*) {
  QelVyrnull();
}

void QelFrFImplicitProfileCx2::SetSideParameters(int, int, QelLaw**) { QelVyrnull(); }

// A later error replaces an earlier one that has not been raised.
void QelFrFImplicitProfileCx2::StoreError(std::unique_ptr<QelError> error) {
  _StoredError = std::move(error);
}

void QelFrFImplicitProfileCx2::ResetEvaluationStatus() {
  _StoredError.reset();
  _Degraded = false;
}

// Turns a thrown QelError into a false result with a clone in caught, as the exception object ends
// with its handler. Other exception types pass through. False with caught still null means that
// the evaluation itself declined.
bool QelFrFImplicitProfileCx2::EvalControlPointsGuarded(double w,
                                                        const QelMathTransformation* placement,
                                                        int request, void* out,
                                                        std::unique_ptr<QelError>& caught) {
  try {
    return EvalControlPoints(w, placement, request, out);
  } catch (const QelError& error) {
    caught = error.Clone();
    return false;
  }
}

std::unique_ptr<QelError> QelFrFImplicitProfileCx2::RaiseDeferredErrorsGuarded() {
  try {
    RaiseDeferredErrors();
  } catch (const QelError& error) {
    return error.Clone();
  }
  return nullptr;
}

void QelFrFImplicitProfileCx2::RotateInPlane(double t, double& a, double& b) {
  const double c = std::cos(t);
  const double s = std::sin(t);
  // The old a is needed for both results; without the copy, b would be computed from the rotated
  // a. A quarter turn takes (1, 0) to (0, 1).
  const double a0 = a;
  a = a0 * c - b * s;
  b = a0 * s + b * c;
}

void QelFrFImplicitProfileCx2::RotateInPlaneWithDerivative(double t, double dt, double& a,
                                                           double& b, double& da, double& db) {
  const double c = std::cos(t);
  const double s = std::sin(t);
  const double a0 = a, b0 = b, da0 = da, db0 = db;
  a = a0 * c - b0 * s;
  b = a0 * s + b0 * c;
  // Product rule: the rotated derivative plus dt times the rotated vector turned by a quarter.
  // With t = 0, dt = 2, a constant vector (1, 0) gives da = 0 and db = 2.
  da = da0 * c - db0 * s - (a0 * s + b0 * c) * dt;
  db = da0 * s + db0 * c + (a0 * c - b0 * s) * dt;
}

// ---- The section curve ----

/// What the search for the section curve keeps.
struct QelFrFImplicitProfileCx2::CurveSearch {
  // Owned here until GetCurve has made the curve from it.
  std::unique_ptr<QelFrFNurbsMultiForm> kept;
  bool keptDegraded = false;
  int successes = 0;
  double rangeSum = 0.0;  // of the parameter ranges of the successful samples
  bool internalError = false;
};

namespace {

/// The parameter range of a multiform, or -1 without knot vector.
double RangeOf(const QelFrFNurbsMultiForm* form) {
  const QelKnotVector* knots = form ? form->GetKnotVector() : nullptr;
  return knots ? knots->GetLastKnot() - knots->GetFirstKnot() : -1.0;
}

}  // namespace

// Returns false only for a multiform without knot vector, which stops the search. A failed
// evaluation or a range below the length resolution is just skipped, and the next sample is tried.
bool QelFrFImplicitProfileCx2::TakeSample(double w, CurveSearch& search) {
  QelFrFNurbsMultiForm* raw = nullptr;
  std::unique_ptr<QelError> dropped;
  const bool evaluated = EvalControlPointsGuarded(
      w, nullptr, PackEvalOrders(QelFrFImplicitRequest_MultiForm, 0), &raw, dropped);
  std::unique_ptr<QelFrFNurbsMultiForm> form(raw);  // a failed request may still hand one over
  if (!evaluated) return true;
  const double range = RangeOf(form.get());
  if (range < 0.0) {
    QelVyrnull();
    search.internalError = true;
    return false;
  }
  if (range < _Factory->GetResolution(0)) return true;
  ++search.successes;
  search.rangeSum += range;
  // The first usable section is kept, and it gives way only if it was degraded and a sample that
  // is not degraded turns up.
  if (!search.kept || (search.keptDegraded && !_Degraded)) {
    search.kept = std::move(form);
    search.keptDegraded = _Degraded;
  }
  return true;
}

bool QelFrFImplicitProfileCx2::SampleCurrentDomain(CurveSearch& search) {
  const int domain = _Frame->GetCurrentDomainIndex();
  const QelMathInterval* limits = domain >= 0 ? _Frame->GetDomain(domain) : nullptr;
  if (!limits) return true;
  const double a = limits->GetStart();
  const double b = limits->GetEnd();
  const bool checked =
      GetVyrLevel() >= QelVyrVersionLevel_Sweep_CheckSurfaceParametrization_VDirection;
  const int n = checked ? 3 : 1;
  // Three samples on a domain from 2 to 6 fall at 2, 4 and 6.
  for (int k = 0; k < n; ++k) {
    // The ends exactly; a single sample at b.
    const double t = n == 1 ? 1.0 : double(k) / (n - 1);
    const double w = t == 0.0 ? a : t == 1.0 ? b : (1.0 - t) * a + t * b;
    if (!TakeSample(w, search)) return false;
  }
  if (search.successes > 0 && checked) {
    // The kept section takes the mean parameter range of the samples.
    const QelKnotVector* knots = search.kept->GetKnotVector();
    const double first = knots->GetFirstKnot();
    const double last = knots->GetLastKnot();
    if (last != 0.0) {
      // Both knots are scaled by the mean range over the last knot. For kept knots from 0 to 2 and
      // sample ranges 2, 3 and 4, the mean is 3, the factor 1.5 and the new knots run from 0 to 3.
      const double factor = search.rangeSum / search.successes / last;
      search.kept->ChangeParametricSpace(first * factor, last * factor);
    }
  }
  return true;
}

void QelFrFImplicitProfileCx2::SearchFallback(CurveSearch& search) {
  QelFrFNurbsMultiForm* raw = nullptr;
  std::unique_ptr<QelError> caught;
  bool evaluated =
      EvalControlPointsGuarded(0.0, nullptr, QelFrFImplicitRequest_MultiForm, &raw, caught);
  std::unique_ptr<QelFrFNurbsMultiForm> form(raw);
  // An error at the first parameter ends the search. One held back by deferral is thrown in
  // preference to the one just caught.
  if (caught) {
    form.reset();
    if (std::unique_ptr<QelError> deferred = RaiseDeferredErrorsGuarded()) deferred->Throw();
    caught->Throw();
  }
  // Then the far end, and the inner tenths; the last attempt keeps its failure as an error.
  for (int attempt = 0; !evaluated && attempt < 10; ++attempt) {
    // After 0.0 the order is 1.0, then 0.1 up to 0.9, stopping at the first success. These calls
    // are not guarded, so an exception leaves GetCurve.
    const double w = attempt == 0 ? 1.0 : 0.1 * attempt;
    if (attempt == 9) _DeferErrors = true;
    raw = nullptr;
    evaluated = EvalControlPoints(w, nullptr, QelFrFImplicitRequest_MultiForm, &raw);
    form.reset(raw);
  }
  if (evaluated) {
    search.kept = std::move(form);
    search.successes = 1;
  }
}

QelCurve* QelFrFImplicitProfileCx2::GetCurve(int index) {
  if (!_Factory) {
    QelVyrnull();
    return nullptr;
  }
  if (index < 0 || index > GetNumberOfForms()) return nullptr;
  // The curve is built once; later calls return the same object for whichever accepted index.
  if (_ProfileCurve) return _ProfileCurve;

  CurveSearch search;
  if (_Frame && GetVyrLevel() >= QelVyrVersionLevel_Sweep_Canonic_Stabilization_Orientation2 &&
      !SampleCurrentDomain(search))
    return nullptr;
  if (!search.kept) SearchFallback(search);
  _DeferErrors = false;
  if (search.successes == 0) {
    if (std::unique_ptr<QelError> stored = std::move(_StoredError)) stored->Throw();
    RaiseDeferredErrors();
  }
  if (!search.kept || search.successes == 0)
    throw QelGeoOpInError("GeoOpInSweepImplicitProfileDegenerated_ERR_3038",
                          "QelGeometricOperators");
  _ProfileCurve = search.kept->CreateCurve(_Factory);
  return _ProfileCurve;
}

}  // namespace galvorn
