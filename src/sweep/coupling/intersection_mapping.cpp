// The mapping that the intersection coupling traces per frame domain: for each guide the curve of
// zeros of F(X, Y) of `QelFrFCouplingMapping`, turned into a law from X to Y and corrected by a
// root solve at each evaluation.

#include <algorithm>
#include <cmath>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/query/intersection_chain_surface.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/string.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/spline_law.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "galvorn/platform/numerics/matrix/square_matrix.h"
#include "galvorn/platform/numerics/solver/implicit_system.h"
#include "galvorn/platform/numerics/solver/roots.h"
#include "galvorn/platform/replay/operator.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "sweep/coupling/intersection_coupling.h"

namespace galvorn {

namespace {

[[noreturn]] void RaiseTwist() {
  throw QelGeoOpInError("GeoOpInSweepCouplingTwist_ERR_3025", "QelGeometricOperators");
}

[[noreturn]] void RaiseNoIntersection() {
  throw QelGeoOpInError("GeoOpInSweepNoIntersectionWithGuides_ERR_3002", "QelGeometricOperators");
}

}  // namespace

/// Runs the computation of the current domain's mapping as an operator of its own.
class QelFrFIntersectionCouplingComputeMapping : public QelVyrOperator {
 public:
  // Keeps a plain pointer to the coupling, which must outlive the operator; PrepareMapping builds
  // the operator on its stack and runs it at once.
  QelFrFIntersectionCouplingComputeMapping(QelFrFIntersectionCoupling* coupling, bool compute)
      : QelVyrOperator(coupling->Factory()), _Coupling(coupling), _Compute(compute) {}
  ~QelFrFIntersectionCouplingComputeMapping() override { _Coupling = nullptr; }

  const QelString* GetOperatorId() const override {
    static const QelString identifier("QelFrFIntersectionCouplingComputeMapping");
    return &identifier;
  }
  // Returns 0 whatever the outcome. Success is read from the flags that ComputeDomainMapping
  // leaves in the record, and a twist arrives as an exception.
  int RunOperator() override {
    _Coupling->ComputeDomainMapping(_Compute, _Coupling->_Mapping);
    return 0;
  }

 private:
  QelFrFIntersectionCoupling* _Coupling;
  bool _Compute;
};

/// What every guide's trace shares: the domain in X and the tolerances.
struct QelFrFIntersectionCoupling::TraceSettings {
  // t0 is the domain's start as a raw parameter, while xMin and xMax are multiplied by the length
  // factor. With a factor of 2, the domain [3, 5] gives t0 = 3, xMin = 6 and xMax = 10.
  double t0 = 0.0, xMin = 0.0, xMax = 0.0;
  // tY and tX judge whether a trace reaches its end, tWeak is the looser limit in Y for a weak
  // mapping, and tN is the half-width of the start's Newton window.
  double tY = 0.0, tWeak = 0.0, tN = 0.0, tX = 0.0;
  bool scaled = false;
  // Refers by pointer to objects that the members below own, so the settings must stay alive for
  // as long as a trace uses them.
  QelMathAttrList attributes;
  std::unique_ptr<QelMathAttrTolObject> toleranceAttribute;
  std::unique_ptr<QelMathAttrString> acceptIncomplete;
  std::unique_ptr<QelMathAttrScaleOption> scaleOption;
};

double QelFrFIntersectionCoupling::GetLengthFactor() {
  if (_MovingFrame == nullptr) {
    QelVyrnull();
    return 0.0;
  }
  // Stored as a side effect: ComputeDomainMapping reads this flag to choose the tolerance in X, so
  // it has to call GetLengthFactor first.
  _LengthParametrization =
      GetVyrLevel() >= QelVyrVersionLevel_Sweep_IntersectionCoupling_LengthParametrization;
  return _LengthParametrization ? ComputeMapping() : 1.0;
}

// Gives every per-guide array one fresh entry per guide. Clearing before resizing matters, since a
// resize alone would keep the entries of an earlier computation. The record's status flags and
// domain number are left as they are.
void QelFrFIntersectionCoupling::AllocateMappingRecord(QelFrFIntersectionMappingRecord& record) {
  const int n = GetNbGuides();
  record._Functions.clear();
  record._Functions.resize(n);
  record._IsoCache.clear();
  record._IsoCache.resize(n);
  record._SolverCache.clear();
  record._SolverCache.resize(n);
  record._IsoInUse.assign(n, 0);
  record._WeakGuides.assign(n, 0);
  record._LawFunctions.assign(n, nullptr);
  record._GuideRanges.assign(n, QelMathInterval());
  record._Laws.clear();
  record._Laws.resize(n);
}

// Empties the arrays from user to used: the raw law functions go before the laws they were taken
// from, the solvers before the isos they were built on, and the isos before the functions that
// created them.
void QelFrFIntersectionCoupling::ClearMappingRecord(QelFrFIntersectionMappingRecord& record) {
  record._LawFunctions.clear();
  record._GuideRanges.clear();
  record._SolverCache.clear();
  record._IsoCache.clear();
  record._Functions.clear();
  record._IsoInUse.clear();
  record._WeakGuides.clear();
  record._Laws.clear();  // each law leaves the factory
}

// Makes _Mapping the record of the current domain. The record held so far is parked in
// _DomainMappings under its own domain, then the current domain's parked record is moved back, or
// a new one is computed if there is none. When the domain has not changed, the record is parked
// and taken straight back.
void QelFrFIntersectionCoupling::PrepareMapping(bool compute) {
  const DomainView domain = CurrentDomain();
  bool recompute = true;
  if (_Mapping.HoldsFunctions()) {
    if (_DomainMappings.empty()) _DomainMappings.resize(domain.count);
    // Domain numbers are one-based and slots zero-based, so the record of domain number 3 is
    // parked in slot 2. A number without a slot is not parked, and its record is cleared below.
    const int kept = _Mapping._DomainNumber - 1;
    if (kept >= 0 && kept < static_cast<int>(_DomainMappings.size())) {
      ClearMappingRecord(_DomainMappings[kept]);
      _DomainMappings[kept] = std::move(_Mapping);
      _Mapping = QelFrFIntersectionMappingRecord();
    }
  }
  if (domain.index < static_cast<int>(_DomainMappings.size()) &&
      _DomainMappings[domain.index].HoldsFunctions()) {
    ClearMappingRecord(_Mapping);
    _Mapping = std::move(_DomainMappings[domain.index]);
    // Moving out of the slot leaves its plain fields, such as the domain number, as they were; the
    // assignment resets the whole slot.
    _DomainMappings[domain.index] = QelFrFIntersectionMappingRecord();
    // ComputeDomainMapping does the same before it traces. A restored record skips that call, so
    // the intersectors get the limits of the working curves here.
    for (int i = 0; i < GetNbGuides(); ++i)
      if (_Intersectors[i]) _Intersectors[i]->ActiveCCVLimits(GetWorkingCurve(i));
    recompute = false;
  } else {
    ClearMappingRecord(_Mapping);
    _Mapping = QelFrFIntersectionMappingRecord();
  }
  if (recompute) {
    QelFrFIntersectionCouplingComputeMapping computation(this, compute);
    computation.Run();
  }
  // Done on both paths, so that no solution found in another domain counts as the last one in this
  // domain.
  for (int i = 0; i < GetNbGuides(); ++i) {
    _HasLastSolution[i] = false;
    _LastSolutions[i] = QelFrFCCvParam();
    _LastSolutionParams[i] = -999999.0;
  }
}

// Traces the guides one after the other and fills the record with their functions, Y ranges and
// laws, from which EvalMapping later works. With compute false it just marks the record as not
// attempted. After an attempt, _Attempted is true and _Valid tells whether all guides were traced;
// one failed guide invalidates the mapping for the whole domain.
void QelFrFIntersectionCoupling::ComputeDomainMapping(bool compute,
                                                      QelFrFIntersectionMappingRecord& record) {
  if (Factory() == nullptr || _MovingFrame == nullptr) {
    QelVyrnull();
    return;
  }
  const DomainView domain = CurrentDomain();
  record._DomainNumber = domain.index + 1;
  record._NeedsCompute = true;
  record._Attempted = record._Valid = record._InProgress = false;
  // At the older levels a weak mapping met once marks the later records weak too, through
  // _WeakMappingUsed; from this level on each record starts clean.
  record._Weak =
      GetVyrLevel() < QelVyrVersionLevel_Sweep_WeakMappingBackupOptim ? _WeakMappingUsed : false;
  if (!compute) return;
  for (int i = 0; i < GetNbGuides(); ++i)
    if (_Intersectors[i]) _Intersectors[i]->ActiveCCVLimits(GetWorkingCurve(i));
  AllocateMappingRecord(record);

  // Must precede the choice of tX below, because this call sets _LengthParametrization.
  const double L = GetLengthFactor();
  const double resolution = Factory()->GetResolution(0);
  const double scale = _Tolerance->GetScale();
  TraceSettings settings;
  settings.t0 = domain.interval.GetStart();
  settings.xMin = L * domain.interval.GetStart();
  settings.xMax = L * domain.interval.GetEnd();
  settings.tY = resolution;
  settings.tWeak = 100.0 * resolution;
  settings.tN = 10.0 * resolution;
  // X is a length under length parametrization and otherwise the raw parameter, for which the
  // resolution is divided by the scale: 0.001 at scale 10 becomes 0.0001.
  settings.tX = _LengthParametrization ? resolution : resolution / scale;
  settings.scaled = scale != 1.0;
  if (settings.scaled) {
    settings.toleranceAttribute = std::make_unique<QelMathAttrTolObject>(*_Tolerance);
    settings.attributes.Append(settings.toleranceAttribute.get());
    // One value, two variables and one further quantity, all lengths.
    const int ones[] = {1, 1};
    settings.scaleOption = std::make_unique<QelMathAttrScaleOption>(1, ones, 2, ones, 1, ones);
  }
  if (GetVyrLevel() >= QelVyrVersionLevel_Sweep_IntersectionCoupling_LengthParametrization) {
    settings.acceptIncomplete =
        std::make_unique<QelMathAttrString>("QelMathAcceptNonCompleteSet", 1);
    settings.attributes.Append(settings.acceptIncomplete.get());
  }

  bool aborted = false;
  try {
    record._InProgress = true;
    // Stops at the first guide that yields no trace. The guides after it keep null law functions,
    // which EvalMapping refuses.
    for (int i = 0; i < GetNbGuides() && !aborted; ++i) aborted = !TraceGuide(i, settings, record);
    if (!aborted) {
      record._Valid = true;
      record._InProgress = false;
    }
  } catch (const QelError&) {
    aborted = true;
    // The flags are settled before the rethrow, so the record is consistent even when the error
    // leaves. _TwistFailure decides that, not the kind of error: ControlTraceReversals sets it
    // before it throws, whereas the other RaiseTwist calls do not.
    record._Attempted = true;
    record._Valid = false;
    record._InProgress = false;
    // Only a twist leaves; otherwise plane intersections serve.
    if (record._TwistFailure) throw;
  }
  record._Attempted = true;
  if (aborted) {
    record._Valid = false;
    record._InProgress = false;
  }
}

/// One guide's trace over the domain: its start on the curve of zeros of F, then the points
/// (X, Y) that become its law. Y is the offset along the guide's current curve.
struct QelFrFIntersectionCoupling::GuideTrace {
  int guideIndex = 0;
  QelFrFCompositeCurve* guide = nullptr;
  int curve = 0;  ///< the guide's current curve
  // Owned by the record, because EvalMapping needs the function after the trace is over.
  const QelFrFCouplingMapping* function = nullptr;
  // Points to a local of TraceGuide and is valid just for that call.
  QelMathImplicitSystemXY* system = nullptr;
  double x0 = 0.0, y0 = 0.0;
  double length = 0.0;   ///< the parameter extent of the curve
  double yLength = 0.0;  ///< the extent of the curve's limits: Y runs in [0, yLength]
  double sign = 1.0;     ///< +1 when the trace runs towards larger Y
  std::vector<double> X, Y;
};

// Runs the stages in an order they depend on: the start, its refinement, which also fixes the Y
// range, the direction, the trace, two controls and the law. Returning false gives up the mapping
// without an error, while an exception goes to the handler in ComputeDomainMapping.
bool QelFrFIntersectionCoupling::TraceGuide(int i, const TraceSettings& settings,
                                            QelFrFIntersectionMappingRecord& record) {
  GuideTrace trace;
  trace.guideIndex = i;
  trace.guide = GetGuide(i);
  // A negative working curve means none is chosen yet, and the trace takes the first curve.
  trace.curve = GetWorkingCurve(i) >= 0 ? GetWorkingCurve(i) : 0;
  record._Functions[i] =
      std::make_unique<QelFrFCouplingMapping>(_MovingFrame, trace.guide, trace.curve, *_Tolerance);
  trace.function = record._Functions[i].get();
  // The platform's implicit system traces one way at every level, so the threshold that chooses
  // its level, `QelVyrVersionLevel_Sweep_UpgradeImplicitSystemInCoupling`, changes nothing here.
  QelMathImplicitSystemXY system(GetSoftwareConfiguration(), trace.function, *_Tolerance);
  if (settings.scaled) system.SetScaleOption(*settings.scaleOption);
  trace.system = &system;

  if (!StartTraceOnGuide(settings, trace)) return false;
  // A reference into the record: the range fixed by the start's refinement bounds the trace here
  // and later clamps the roots in EvalMapping.
  QelMathInterval& range = record._GuideRanges[i];
  RefineTraceStart(settings, trace, range);
  double direction[2];
  SetTraceDirection(range, trace, direction);
  TraceZeros(settings, range, direction, trace);
  if (!ControlTraceReversals(settings, trace, record)) return false;
  if (!TraceReachesDomainEnd(settings, range, trace, record)) return false;
  // TraceZeros counts raw points, but its filter may leave fewer: two points with the same X
  // become one, from which no law is built.
  if (trace.X.size() < 2) RaiseTwist();
  StoreTraceLaw(trace, record);
  return true;
}

bool QelFrFIntersectionCoupling::StartTraceOnGuide(const TraceSettings& settings,
                                                   GuideTrace& trace) {
  // The start: the guide at the domain's start, as an offset along the current curve.
  const int r = trace.curve;
  // A copy is handed to the call below, so that r stays the working curve whatever happens to the
  // argument.
  int startCurve = r;
  QelCrvParam u0;
  GetCrvParamOnGuide(settings.t0, trace.guideIndex, startCurve, u0);
  if (trace.guide->GetCurve(r) == nullptr) {
    QelVyrnull();
    return false;
  }
  const double a = trace.guide->GetCurveExtremityParam(r, 0).GetParam();
  const double b = trace.guide->GetCurveExtremityParam(r, 1).GetParam();
  // On a reversed curve the parameter falls along the guide, so the offset is counted down from a.
  // With a = 10, b = 4 and a start at 7, y0 is 3 and the length 6. EvalMapping inverts this rule
  // at its end.
  const bool reversed = trace.guide->GetOrientation(r) < 0;
  trace.y0 = reversed ? a - u0.GetParam() : u0.GetParam() - a;
  trace.length = std::abs(b - a);
  trace.yLength = trace.guide->GetCurveLimits(r).GetLength();
  trace.x0 = settings.xMin;
  return true;
}

// Solves for the start and checks it, at most twice. Under domain control the first attempt clamps
// the Newton window into the curve; if its start is refused, the second attempt works without
// control, and CheckTraceStart then accepts in any case. The loop therefore ends with a usable
// start and range.
void QelFrFIntersectionCoupling::RefineTraceStart(const TraceSettings& settings, GuideTrace& trace,
                                                  QelMathInterval& range) {
  bool domainControl =
      GetVyrLevel() >= QelVyrVersionLevel_Sweep_IntersectionCoupling_SolveNewtonDomainControl;
  const int attempts = domainControl ? 2 : 1;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    const double newtonStart = SolveTraceStart(settings, trace, domainControl && attempt == 0);
    // The clamped value is tried first; the raw Newton value is passed along too, since the check
    // may fall back to it.
    trace.y0 = std::clamp(newtonStart, 0.0, trace.length);
    if (CheckTraceStart(settings, domainControl, newtonStart, trace, range)) break;
    domainControl = false;  // for the rest of this guide
  }
}

double QelFrFIntersectionCoupling::SolveTraceStart(const TraceSettings& settings,
                                                   const GuideTrace& trace, bool clamp) {
  // The start refined on the plane of the domain's start. A window clamped into the curve is
  // tried first, then the whole one.
  std::unique_ptr<QelFrFCouplingMappingIso> iso(trace.function->CreateIsoFunction(trace.x0));
  // The search stays within tN of the guessed start. With y0 = 0 and tN = 0.01 the window [-0.01,
  // 0.01] is clamped to [0, 0.01], and the whole window is tried if that one fails.
  const double low = trace.y0 - settings.tN, high = trace.y0 + settings.tN;
  const double clampedLow = clamp ? std::clamp(low, 0.0, trace.length) : low;
  const double clampedHigh = clamp ? std::clamp(high, 0.0, trace.length) : high;
  const bool clamped = clampedLow != low || clampedHigh != high;
  double solved = trace.y0;
  bool done = false;
  const int tries = clamped ? 2 : 1;
  for (int k = 0; k < tries && !done; ++k) {
    const QelMathInterval window =
        k == 0 ? QelMathInterval(clampedLow, clampedHigh) : QelMathInterval(low, high);
    const double ends[2] = {iso->Eval(window.GetStart()), iso->Eval(window.GetEnd())};
    // Each try starts again from the guess, not from what a failed solve left behind.
    solved = trace.y0;
    done = SolveNewtonFunctionX(*iso, window, ends, 0, solved, *_Tolerance, nullptr,
                                GetSoftwareConfiguration()) == QelMathOK;
    // Raised once the last window has failed. Older levels go on with whatever value the solver
    // left, and CheckTraceStart judges it.
    if (!done && k == tries - 1 && GetVyrLevel() >= QelVyrVersionLevel_Sweep_XScaleStep4)
      RaiseTwist();
  }
  return solved;
}

bool QelFrFIntersectionCoupling::CheckTraceStart(const TraceSettings& settings, bool domainControl,
                                                 double newtonStart, GuideTrace& trace,
                                                 QelMathInterval& range) const {
  // The start must lie on the curve of zeros. A rejected start widens the Y range once and goes
  // back to the unclamped Newton value; without domain control the second look accepts it.
  double rangeLow = 0.0, rangeHigh = trace.yLength;
  for (int pass = 0; pass < 2; ++pass) {
    // Written on each pass, so the caller receives the range that goes with the start it ends up
    // with.
    range = QelMathInterval(rangeLow, rangeHigh);
    if (pass == 1 && !domainControl) return true;
    const double x[2] = {trace.x0, trace.y0};
    double f[1];
    QelMathNxNFullMatrix jacobian(2);
    trace.system->Eval(x, f, &jacobian);
    if (trace.system->IsNull(f, jacobian)) return true;
    if (pass == 0) {
      rangeLow -= settings.tN;
      rangeHigh += settings.tN;
      trace.y0 = newtonStart;
    }
  }
  // Reached under domain control when both the clamped and the raw start fail. trace.y0 now holds
  // the raw Newton value, from which RefineTraceStart solves again.
  return false;
}

void QelFrFIntersectionCoupling::SetTraceDirection(const QelMathInterval& range, GuideTrace& trace,
                                                   double* direction) const {
  // Along the curve of zeros, towards the far end of Y.
  double fx = 0.0, fy = 0.0, value = 0.0;
  trace.function->Eval(trace.x0, trace.y0, 3, &value, &fx, &fy);
  double g = std::sqrt(fx * fx + fy * fy);
  // A nearly zero gradient has no direction; dividing by 1 keeps the components finite.
  if (g < _Tolerance->GetZeroRatio()) g = 1.0;
  // The tangent is perpendicular to the gradient, with X never decreasing. For fx = 3 and fy = -4,
  // g is 5 and the direction (0.8, 0.6), whose product with the gradient is 0.
  direction[0] = std::abs(fy) / g;
  direction[1] = std::abs(fx) / g;
  if (fx * fy > 0.0) direction[1] = -direction[1];
  // The nearer end of Y is taken as the one the trace leaves. In the range [0, 10] a start at 2
  // gives +1 and a start at 9 gives -1; a start in the middle gives +1.
  trace.sign = (range.GetEnd() - trace.y0) < (trace.y0 - range.GetStart()) ? -1.0 : 1.0;
  direction[1] = trace.sign * std::abs(direction[1]);
}

void QelFrFIntersectionCoupling::TraceZeros(const TraceSettings& settings,
                                            const QelMathInterval& range, const double* direction,
                                            GuideTrace& trace) const {
  const QelMathInterval boxIntervals[2] = {QelMathInterval(settings.xMin, settings.xMax), range};
  const QelMathIntervalND box(2, boxIntervals);
  QelMathSetOfPointsND traced(2);
  const double start[2] = {trace.x0, trace.y0};
  trace.system->Solve(box, start, direction, traced, &settings.attributes);
  const int count = traced.GetNumberOfPoints();
  // Counts the raw points, before the filter below.
  if (count < 2) RaiseNoIntersection();

  // Keep the points that rise in X; the older stages then read as many raw points back.
  std::vector<double>& X = trace.X;
  std::vector<double>& Y = trace.Y;
  for (int k = 0; k < count; ++k) {
    const double* p = traced.GetPoint(k);
    if (!X.empty() && p[0] <= X.back()) continue;
    X.push_back(p[0]);
    Y.push_back(p[1]);
  }
  // For raw X values 0, 1, 1, 2 the filter keeps 0, 1, 2, and the older levels then take the first
  // three raw points, 0, 1, 1. Their X need not rise, which is what ControlTraceReversals looks
  // for.
  if (GetVyrLevel() < QelVyrVersionLevel_Sweep_SecurityStep3)
    for (std::size_t k = 0; k < X.size(); ++k) {
      X[k] = traced.GetPoint(static_cast<int>(k))[0];
      Y[k] = traced.GetPoint(static_cast<int>(k))[1];
    }
}

// Looks for places where X runs backwards and, with the slow fix, thins out points that lie too
// close in X. False gives up the mapping quietly; a real reversal throws.
bool QelFrFIntersectionCoupling::ControlTraceReversals(const TraceSettings& settings,
                                                       GuideTrace& trace,
                                                       QelFrFIntersectionMappingRecord& record) {
  if (GetVyrLevel() < QelVyrVersionLevel_ImposedPointMapping_Report_G0_Discontinuity) return true;
  const bool slowFix =
      GetVyrLevel() >= QelVyrVersionLevel_Sweep_IntersectionCoupling_SlowMappingFix;
  const std::vector<double>& X = trace.X;
  const std::vector<double>& Y = trace.Y;
  std::vector<double> keptX{X.front()}, keptY{Y.front()};
  for (std::size_t k = 1; k < X.size(); ++k) {
    // Cannot hold for points filtered by TraceZeros, whose X strictly rises; it concerns levels
    // that read the raw points back.
    if (X[k] - X[k - 1] < -settings.tX) {
      if (_MovingFrame->GetCcvMasterGuide() == trace.guide &&
          GetVyrLevel() >= QelVyrVersionLevel_Sweep_IntersectionCoupling_OptimWithSpineMapping)
        return false;  // the spine's own mapping serves that guide
      // Must be set before the throw, or ComputeDomainMapping would swallow the error.
      record._TwistFailure = true;
      RaiseTwist();
    }
    // Without the slow fix only reversals are looked for.
    if (slowFix && X[k] - keptX.back() < settings.tX) {
      // The last point is never dropped, because TraceReachesDomainEnd measures from it. With tX =
      // 0.01, X values 0, 1, 2, 2.005 become 0, 1, 2.005: the end replaces its close neighbour.
      if (k == X.size() - 1 && keptX.size() > 2) {
        keptX.back() = X[k];
        keptY.back() = Y[k];
      } else if (k == X.size() - 1) {
        // With one or two points kept so far, the end is added instead of replacing one, so that
        // the start survives and the law has at least two points.
        keptX.push_back(X[k]);
        keptY.push_back(Y[k]);
      }
      continue;
    }
    keptX.push_back(X[k]);
    keptY.push_back(Y[k]);
  }
  trace.X.swap(keptX);
  trace.Y.swap(keptY);
  return true;
}

// A trace is complete when it arrives at the end of the domain in X and at the far end of the
// curve in Y together; reaching just one of them is a failure.
bool QelFrFIntersectionCoupling::TraceReachesDomainEnd(const TraceSettings& settings,
                                                       const QelMathInterval& range,
                                                       const GuideTrace& trace,
                                                       QelFrFIntersectionMappingRecord& record) {
  // The range may have been widened by tN at both ends when the start was checked. Newer levels
  // therefore measure against the curve's own end, yLength or 0.
  double endY = trace.sign > 0 ? range.GetEnd() : range.GetStart();
  if (GetVyrLevel() >= QelVyrVersionLevel_Sweep_IntersectionCoupling_LengthParametrization)
    endY = trace.sign > 0 ? trace.yLength : 0.0;
  const double dX = settings.xMax - trace.X.back();
  const double dY = endY - trace.Y.back();
  if (std::abs(dY) <= settings.tY && std::abs(dX) <= settings.tX) return true;
  // The looser limit applies to Y alone; X must still meet tX. The result is noted for the record,
  // for the guide and for the coupling as a whole.
  if (GetVyrLevel() >= QelVyrVersionLevel_Sweep_WeakMappingBackup &&
      std::abs(dY) <= settings.tWeak && std::abs(dX) <= settings.tX) {
    record._Weak = true;
    record._WeakGuides[trace.guideIndex] = 1;
    _WeakMappingUsed = true;
    return true;
  }
  QelVyrOutput::GetOut() << " IntersectionCoupling :: Mapping Trop court " << '\n';
  // Cleared so that the error below stays inside ComputeDomainMapping. Throwing and returning
  // false thus both end in an invalid mapping, not in a failed operation.
  record._TwistFailure = false;
  if (GetVyrLevel() < QelVyrVersionLevel_Sweep_NoInternalThrow) RaiseTwist();
  return false;
}

void QelFrFIntersectionCoupling::StoreTraceLaw(const GuideTrace& trace,
                                               QelFrFIntersectionMappingRecord& record) {
  QelTemporary<QelLaw> law(
      Factory()->CreateSplineLaw(static_cast<int>(trace.X.size()), trace.X.data(), trace.Y.data()));
  if (!law) RaiseNoIntersection();
  QelLawUtilities(Factory()).SetScaleOption(law.Get(), 1, 1, 1);
  // Taken before the law is moved away. The pointer is raw, so it is usable as long as the law
  // stays in _Laws.
  record._LawFunctions[trace.guideIndex] = law->GetFunction();
  record._Laws[trace.guideIndex] = std::move(law);
}

// Finds where the plane at the current parameter cuts guide i. The traced law gives a first guess,
// a bracket is grown around it and a Newton solve corrects it. False means that the guide has no
// mapping, and a parameter outside the range throws. The solve runs even without a bracket, so the
// caller has to look at bracketed as well.
bool QelFrFIntersectionCoupling::EvalMapping(int i, bool& bracketed, QelFrFCCvParam& out) {
  bracketed = false;
  QelFrFCompositeCurve* guide = GetGuide(i);
  if (guide == nullptr || Factory() == nullptr || !IsGuideIndex(i) ||
      static_cast<int>(_Mapping._Functions.size()) <= i || !_Mapping._Functions[i] ||
      _Mapping._LawFunctions[i] == nullptr) {
    QelVyrnull();
    return false;
  }
  const double w = _CurrentParam;
  const double eps = _Tolerance->GetZeroRatio();
  const double* range = GetParamRange();
  if (w < range[0] - eps || w > range[1] + eps) RaiseNoIntersection();
  const QelFrFCouplingMapping& F = *_Mapping._Functions[i];
  const double X = w * F.GetLengthFactor();

  std::unique_ptr<QelFrFCouplingMappingIso> ownIso;
  QelFrFCouplingMappingIso* iso = nullptr;
  // The cached iso and solver serve one evaluation at a time. A call that finds them in use builds
  // a pair of its own, so it cannot move the plane under the other one.
  const bool lent = _Mapping._IsoCache[i] && !_Mapping._IsoInUse[i];
  if (lent) {
    _Mapping._IsoInUse[i] = 1;
    iso = _Mapping._IsoCache[i].get();
    F.MoveIsoFunction(iso, X);
  } else {
    ownIso.reset(F.CreateIsoFunction(X));
    iso = ownIso.get();
  }

  double w0 = _Mapping._LawFunctions[i]->Eval(X);
  const double wMin = _Mapping._GuideRanges[i].GetStart();
  const double wMax = _Mapping._GuideRanges[i].GetEnd();
  const double resolution = Factory()->GetResolution(0);
  const double floor =
      GetVyrLevel() >= QelVyrVersionLevel_Sweep_XScaleStep4 ? _Tolerance->GetScale() * 1e-5 : 1e-5;
  double step = std::max((wMax - wMin) * 1e-5, floor);
  // Tested before the clamp, so a guess beyond either end also counts as near it.
  const bool nearEnd = (w0 - wMin < 0.001 * resolution) || (wMax - w0 < 0.001 * resolution);
  w0 = std::clamp(w0, wMin, wMax);
  if (std::abs(iso->Eval(w0)) < eps) bracketed = true;
  double a = std::max(wMin, w0 - step), b = std::min(wMax, w0 + 2.0 * step);
  double fa = iso->Eval(a), fb = iso->Eval(b);
  // The threshold is compared with a product of two values of F, hence the squared scale.
  double threshold = eps * _Tolerance->GetSquaredScale();
  if (GetVyrLevel() < QelVyrVersionLevel_Sweep_XScaleStep15) threshold = eps;
  // A negative threshold demands a real change of sign. With 1e-12, fa = fb = 1e-7 gives 1e-14 and
  // would pass as a bracket; with -1e-12 it does not.
  if (GetVyrLevel() >= QelVyrVersionLevel_Sweep_IntersectionCoupling_Eval_InvalidDomain)
    threshold = -threshold;
  // Widens the two sides in turn, b with the present step and a with four times that step. After
  // seven passes a lies 16384 and b 8192 first steps from the guess, about 16% and 8% of the range
  // when the floor does not apply, unless an end of the range stops them.
  for (int pass = 0; pass < 7 && !bracketed; ++pass) {
    b = std::min(wMax, w0 + 2.0 * step);
    fb = iso->Eval(b);
    if (fa * fb < threshold) {
      bracketed = true;
      break;
    }
    step *= 4.0;
    a = std::max(wMin, w0 - step);
    fa = iso->Eval(a);
    if (fa * fb < threshold) bracketed = true;
  }
  double root = w0;
  std::unique_ptr<QelMathSolveX> ownSolver;
  // The cached solver was built on the cached iso, which MoveIsoFunction changes in place, so the
  // two are lent together.
  QelMathSolveX* solver = lent ? _Mapping._SolverCache[i].get() : nullptr;
  if (solver == nullptr) {
    ownSolver = std::make_unique<QelMathSolveX>(*iso, *_Tolerance, GetSoftwareConfiguration());
    ownSolver->SetOKScaleReviewed();
    solver = ownSolver.get();
  }
  solver->SolveNewton(QelMathInterval(a, b), fa, fb, 0, root);
  // A root this far away is taken for another crossing. In the range [0, 100] a guess of 10 and a
  // root of 90 differ by more than 75, and the guess is kept.
  if (std::abs(root - w0) > 0.75 * (wMax - wMin)) {
    root = w0;
  } else if (nearEnd && std::abs(root - w0) > resolution) {
    // The traced law may overshoot the guide's end before the domain's: clamped, it holds the
    // section on the end while the plane still cuts the guide short of it. The end is kept only
    // where it is the better zero of the plane.
    const bool endSolves =
        GetVyrLevel() < QelVyrVersionLevel_Sweep_IntersectionMapping_EndKeptWhereItSolves ||
        !(std::abs(iso->Eval(root)) < std::abs(iso->Eval(w0)));
    if (endSolves) root = w0;
  }
  // The first evaluation leaves its pair for later ones. A pair built while the cached one was in
  // use is dropped on return.
  if (ownIso && !_Mapping._IsoCache[i]) {
    _Mapping._IsoCache[i] = std::move(ownIso);
    _Mapping._SolverCache[i] = std::move(ownSolver);
  } else if (lent) {
    _Mapping._IsoInUse[i] = 0;
  }

  const int r = F.GetCurveIndex();
  const double p0 = guide->GetCurveExtremityParam(r, 0).GetParam();
  // Turns the offset back into a curve parameter: with p0 = 10 on a reversed curve, a root of 3
  // gives 7.
  const double param = guide->GetOrientation(r) < 0 ? p0 - root : p0 + root;
  out = QelFrFCCvParam(r, guide->GetCurve(r)->CreateParam(param));
  return true;
}

}  // namespace galvorn
