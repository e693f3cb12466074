/*
 * Fits a NURBS surface to the input with the platform's approximator, and measures a finished
 * result against that input. Approximate creates the approximator, fills in the arc counts left at
 * zero, has AnalyseFillet tune it when the surface is a fillet, runs it and keeps its answers in
 * the operator's members. CheckResult works from those members: MeasureResult gathers the figures,
 * CountProblems turns them into a number and TraceCheck prints them. Surface and limits must be
 * set before Approximate, which dereferences both at its start.
 */
#include <algorithm>
#include <cmath>
#include <memory>

#include "galvorn/platform/analysis/surface_approximation.h"
#include "galvorn/platform/base/list.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/fillet_surface.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pole_extent.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "surface/editing/surface_fitting_cx2.h"

// The fit by the platform's surface approximator, and the check of a finished result.

namespace galvorn {
namespace {

// Three points of three coordinates at offsets 0, 3 and 6, then the angle at index 9: 3 * 3 + 1 =
// 10.
constexpr int kPositionDimension = 10;  // P1, P2, the centre, and the opening angle
constexpr double kFlatSectionAngle = 0.001;
// So many inner sections with an all-zero second derivative bring in finite differences. The end
// sections are not looked at, so a fillet needs at least 12 sections to reach 10.
constexpr int kZeroSecondDerivativeSections = 10;

bool IsZero(const double* values, int count) {
  return std::all_of(values, values + count, [](double x) { return x == 0; });
}

// A vector of length zero has no direction, so the X axis stands in and the division by zero is
// avoided.
QelMathVector UnitOrX(const QelMathVector& v) {
  const double norm = v.Norm();
  return norm > 0 ? v / norm : QelMathVector(1, 0, 0);
}

// The approximator refuses a NURBS surface with a pole past the infinite length of the model, where
// the rounding of a coordinate outgrows any tolerance. Its coordinate functions show no poles, so
// a fit on them refuses that surface alike.
void RequireSurfacePolesWithinModel(const QelSurface& surface, const QelTolerance& tolerance) {
  const QelNurbsSurface* nurbs = QelCast<QelNurbsSurface>(surface.GetBasicSurface());
  if (!nurbs) return;
  QelRequirePolesWithin(*nurbs, tolerance.GetInfiniteLength(),
                        "pole of the surface past the model size", QelInputErrorClass::kMath);
}

}  // namespace

void QelSurFittingToNurbsSurCx2::Approximate() {
  // Dropped first, so that an exception from the pole test or the creation leaves no approximator
  // of an earlier run behind.
  _Approximator.reset();
  const QelSurface& surface = *SurfaceToConvert();
  const QelSurLimits& limits = *_LimitsToFit;
  // Kind 5 hands over the three coordinate functions and not the surface, which is why its poles
  // are tested here beforehand.
  if (_KindOfFit == 5) {
    const QelGeoFactory* factory = GetFactory();
    RequireSurfacePolesWithinModel(surface, factory && factory->GetTolerance()
                                                ? *factory->GetTolerance()
                                                : QelGetDefaultTolerance());
    const QelMathFunctionXY *x, *y, *z;
    surface.GetEquations(x, y, z);
    _Approximator.reset(QelCreateFrFApproxSurface(
        GetFactory(), GetSoftwareConfiguration(), x, y, z,
        QelMathInterval(limits.GetULow(), limits.GetUHigh()),
        QelMathInterval(limits.GetVLow(), limits.GetVHigh()), _MaxDeviation, QelSkillAdvanced));
  } else {
    _Approximator.reset(QelCreateFrFApproxSurface(GetFactory(), GetSoftwareConfiguration(),
                                                  &surface, limits, _MaxDeviation,
                                                  QelSkillAdvanced));
  }
  if (!_Approximator) {
    QelVyrnull();
    return;
  }
  QelFrFApproxSurface& approximator = *_Approximator;
  // Zero means that no count was chosen. The larger of the default and the input's own arcs is
  // taken: with a default of 16, an input of 40 arcs gets 40 and one of 9 gets 16.
  if (_MaxArcsU == 0 && surface.GetKnotVectorU()) {
    _MaxArcsU = std::max(_DefaultNumberOfArcs, surface.GetKnotVectorU()->GetNumberOfArcs());
  }
  if (_MaxArcsV == 0 && surface.GetKnotVectorV()) {
    _MaxArcsV = std::max(_DefaultNumberOfArcs, surface.GetKnotVectorV()->GetNumberOfArcs());
  }
  // The tuning has to come before Run. Below this level a fillet is fitted like any other surface.
  if (GetVyrLevel(GetSoftwareConfiguration(), "ApproxSurface") >=
      QelVyrVersionLevel_ApproxSurface_BannedParameters) {
    if (const QelFilletSurface* fillet = QelCast<QelFilletSurface>(&surface)) {
      AnalyseFillet(approximator, *fillet);
    }
  }
  // The arcs chosen are kept, so that a second run asks for the same.
  _MaxArcsU = _MaxArcsU > 0 ? _MaxArcsU : _DefaultNumberOfArcs;
  // A zero is still here only when the surface has no knot vector along V. CountProblems later
  // tests the result against these filled-in counts.
  _MaxArcsV = _MaxArcsV > 0 ? _MaxArcsV : _DefaultNumberOfArcs;
  // Unlike the arcs, the default degrees are not stored: _MaxDegU and _MaxDegV stay 0, and
  // CountProblems then skips its degree tests.
  approximator.SetMaxDegrees(_MaxDegU > 0 ? _MaxDegU : _DefaultDegreeU,
                             _MaxDegV > 0 ? _MaxDegV : _DefaultDegreeV,
                             _MinimizeNumberOfArcs ? 1 : 0);
  approximator.SetMaxNbArcs(_MaxArcsU, _MaxArcsV);
  approximator.SetMinArcLength(_InternalMinLength);
  approximator.SetInternalContinuity(_InternalContinuity, _InternalContinuity);
  approximator.SetSideContinuity(_SideContinuityU, _SideContinuityV);
  approximator.SetMaxUsefulDeviation(_MaxUsefulDeviation);
  approximator.Run();
  SetResult(approximator.GetSurface(), true);
  _Diagnosis = approximator.GetDiagnosis();
  _AchievedDeviation = approximator.GetMaxDeviation();
}

// Tunes the approximator to a fillet: no cut nor sample where a section closes up, and finite
// differences where the records of the sections cannot be trusted.
void QelSurFittingToNurbsSurCx2::AnalyseFillet(QelFrFApproxSurface& approximator,
                                               const QelFilletSurface& fillet) const {
  approximator.SetImposedKnots(QelRawColldouble(), QelRawColldouble());
  QelMathSetOfPointsND parameters(1), positions(kPositionDimension), first(kPositionDimension),
      second(kPositionDimension);
  fillet.GetSectionData(parameters, positions, first, second);
  // The code below reads index 9 and offsets up to 6 of each section, so sections of another
  // dimension end the tuning here, before anything is banned.
  if (positions.GetDimension() != kPositionDimension) {
    QelVyrnull();
    return;
  }
  const int count = parameters.GetNumberOfPoints();
  const double comparison = Tolerance().GetResolution();
  QelRawColldouble banned, tolerances;
  for (int i = 1; i + 1 < count; ++i) {
    if (positions.GetPoint(i)[9] < kFlatSectionAngle) {
      banned.Append(parameters.GetPoint(i)[0]);
      tolerances.Append(10 * comparison);
    }
  }
  approximator.SetBannedParameters(banned, tolerances, QelRawColldouble(), QelRawColldouble());

  const short level = GetVyrLevel(GetSoftwareConfiguration(), "ApproxSurface");
  if (level >= QelVyrVersionLevel_ApproxSurface_UseFiniteDifferencesOnAwkwardFillets) {
    int flat = 0;
    for (int i = 1; i + 1 < count && flat < kZeroSecondDerivativeSections; ++i) {
      if (IsZero(second.GetPoint(i), kPositionDimension)) ++flat;
    }
    if (flat >= kZeroSecondDerivativeSections) {
      approximator.UseFiniteDifferences();
      return;
    }
  }
  if (level < QelVyrVersionLevel_ApproxSurface_UseFiniteDifferencesOnAwkwardFillets2) return;
  const double scale = Tolerance().GetScale();
  int awkward = 0;
  for (int i = 0; i + 1 < count; ++i) {
    const double dt = parameters.GetPoint(i + 1)[0] - parameters.GetPoint(i)[0];
    // Guards the division by dt below: sections at the same parameter, or in falling order, are
    // passed over. They still count among the intervals of the majority test at the end.
    if (dt < 0.01 * comparison) continue;
    double length = 0, tangential = 0;
    // Sums over P1, P2 and the centre the chord to the next section, and the size of the second
    // derivative along the first one, taken at section i.
    for (int j = 0; j < 3; ++j) {
      length += (positions.GetPoint3D(i + 1, 3 * j) - positions.GetPoint3D(i, 3 * j)).Norm();
      const QelMathVector d = UnitOrX(first.GetVector3D(i, 3 * j));
      tangential += std::abs(second.GetVector3D(i, 3 * j).Dot(d));
    }
    // Divided by dt, length is a speed, and tangential over its square is an inverse length,
    // comparable with 1 / (100 * scale). With a scale of 1, chords of 60 over dt = 0.5 give 120,
    // and a tangential part of 288 gives 288 / 14400 = 0.02, above 0.01. If the first derivative
    // of P1 has norm 40, 3 * 40 is above 100 too, and the interval is awkward.
    length /= dt;
    if (length > 0 && tangential / (length * length) > 1 / (100 * scale) &&
        3 * first.GetVector3D(i, 0).Norm() > 100) {
      ++awkward;
    }
  }
  // More than half of the intervals must be awkward: of 8 intervals, 4 give 8 > 8 and change
  // nothing, 5 give 10 > 8.
  if (2 * awkward > count - 1) approximator.UseFiniteDifferences();
}

// ---- The self-check ----

/// What the check measures of a result.
struct QelSurFittingToNurbsSurCx2::CheckMeasures {
  int degreeU = 0, degreeV = 0;
  int arcsU = 0, arcsV = 0;
  bool rational = false;
  int shortRuns = 0;        // the run-of-short-patches test
  int uncovered = 0;        // sides of the limits to fit that the result leaves out
  double measured = -1;     // the largest distance at equal (u, v); -1 when not measured
  QelSurParam worst;        // where it lies
  bool beyondSize = false;  // an input sample lies beyond the factory's size limit
};

// Returns the number of problems. A missing input, result or factory also gives 0, after a null
// report, so a 0 alone does not tell that the check took place.
int QelSurFittingToNurbsSurCx2::CheckResult(int traceLevel) {
  const QelSurface* input = SurfaceToConvert();
  if (!input || !_ResultSurface || !GetFactory()) {
    QelVyrnull();
    return 0;
  }
  const CheckMeasures measures = MeasureResult(*input, *_ResultSurface);
  const int problems = CountProblems(measures);
  QelVyrOutput& trace = QelVyrOutput::GetOut();
  if (traceLevel) TraceCheck(trace, *input, measures);
  if (problems) {
    trace << "ERROR In QelSurFittingToNurbsSurCx2"
          << "\n";
  }
  return problems;
}

// With the parameters imposed, the result is also compared with the input at equal (u, v) on a
// grid of (degree x arcs + 1) samples a direction over the limits to fit.
QelSurFittingToNurbsSurCx2::CheckMeasures QelSurFittingToNurbsSurCx2::MeasureResult(
    const QelSurface& input, const QelNurbsSurface& result) const {
  CheckMeasures m;
  const QelKnotVector& knotsU = *result.GetKnotVectorU();
  const QelKnotVector& knotsV = *result.GetKnotVectorV();
  m.degreeU = knotsU.GetDegree(), m.degreeV = knotsV.GetDegree();
  m.arcsU = knotsU.GetNumberOfArcs(), m.arcsV = knotsV.GetNumberOfArcs();
  m.rational = result.IsRational();
  m.shortRuns = ShortPatchRuns(result);
  // Distances at equal (u, v) mean something only when the parameters were imposed. Otherwise
  // measured stays -1 and uncovered stays 0.
  if (!_ImposeSameParametrization || !_LimitsToFit) return m;

  const QelSurLimits& limits = *_LimitsToFit;
  const QelSurLimits& maximal = result.GetMaxLimits();
  const double margin = 1000 * Tolerance().GetNoiseLength();
  m.uncovered += maximal.GetULow() > limits.GetULow() + margin;
  m.uncovered += maximal.GetUHigh() < limits.GetUHigh() - margin;
  m.uncovered += maximal.GetVLow() > limits.GetVLow() + margin;
  m.uncovered += maximal.GetVHigh() < limits.GetVHigh() - margin;
  // A degree of 5 and 4 arcs give 21 samples, at i / 20 of the limits, both ends included.
  const int nU = m.degreeU * m.arcsU + 1, nV = m.degreeV * m.arcsV + 1;
  const double sizeLimit = Tolerance().GetModelSize();
  for (int i = 0; i < nU; ++i) {
    for (int j = 0; j < nV; ++j) {
      const QelSurParam at(double(i) / (nU - 1), double(j) / (nV - 1), limits);
      const QelMathPoint p = input.EvalPoint(input.CreateParam(at.GetU(), at.GetV()));
      const double distance =
          (p - result.EvalPoint(result.CreateParam(at.GetU(), at.GetV()))).Norm();
      if (distance > m.measured) m.measured = distance, m.worst = at;
      if ((p - QelMathPoint(0, 0, 0)).Norm() > sizeLimit) m.beyondSize = true;
    }
  }
  return m;
}

// Each test adds at most 1, and a maximum of 0 switches its own test off. Kinds other than 4 are
// judged on degrees, arcs, rationality and short runs alone.
int QelSurFittingToNurbsSurCx2::CountProblems(const CheckMeasures& m) const {
  int problems = 0;
  problems += _MaxDegU && m.degreeU > _MaxDegU;
  problems += _MaxDegV && m.degreeV > _MaxDegV;
  problems += _MaxArcsU && m.arcsU > _MaxArcsU;
  problems += _MaxArcsV && m.arcsV > _MaxArcsV;
  problems += m.rational && !_AllowRational;
  problems += m.shortRuns == 1;
  if (_KindOfFit != 4) return problems;

  problems += m.uncovered > 0;
  // The approximator, free of arcs and degrees, should have met the deviation it was asked...
  const bool freeArcs =
      (m.arcsU != _MaxArcsU || m.arcsU == 256) && (m.arcsV != _MaxArcsV || m.arcsV == 256);
  const bool freeDegrees = (_MaxDegU == 0 || _MaxDegU > 4) && (_MaxDegV == 0 || _MaxDegV > 4);
  // Arcs are free when the result stays off its maximum or has 256 of them, degrees when unset or
  // above 4. A measure of 0.02 where 0.01 was asked is then a problem, unless the minimum arc
  // length exceeds 0.01.
  problems += _MaxDeviation != 0 && _MaxDeviation < m.measured && freeArcs &&
              _InternalMinLength <= _MaxDeviation && freeDegrees && _ImposeSameParametrization &&
              !m.beyondSize;
  // ... and should not have reported much less than what is measured.
  const bool lowDegrees = _MaxDegU == 3 || _MaxDegU == 4 || _MaxDegV == 3 || _MaxDegV == 4;
  // Deviations within a tenth of the one asked are left out. Asked 0.01, reported 0.002 and
  // measured 0.005 is a problem, as 0.005 > 0.004; reported 0.0003 and measured 0.0008 are both
  // under 0.001, and pass.
  problems += _MaxDeviation != 0 &&
              (0.1 * _MaxDeviation < m.measured || 0.1 * _MaxDeviation < _AchievedDeviation) &&
              _ImposeSameParametrization && !m.beyondSize && m.measured > 2 * _AchievedDeviation &&
              !lowDegrees;
  return problems;
}

void QelSurFittingToNurbsSurCx2::TraceCheck(QelVyrOutput& trace, const QelSurface& input,
                                            const CheckMeasures& m) const {
  const QelNurbsSurface& result = *_ResultSurface;
  auto extremities = [&](const QelSurLimits& l) {
    trace << l.GetULow() << "\t" << l.GetVLow() << "\t" << l.GetUHigh() << "\t" << l.GetVHigh()
          << "\n";
  };
  trace << "_ResultSurface->IsA() = " << result.ClassName() << "\n"
        << "_ResultSurface->GetPersistentTag() = " << result.GetPersistentTag() << "\n"
        << "_IsExact = " << int(_IsExact) << "\n"
        << "NbArcU = " << m.arcsU << "\n"
        << "NbArcV = " << m.arcsV << "\n"
        << "DegreeU = " << m.degreeU << "\n"
        << "DegreeV = " << m.degreeV << "\n"
        << "IsRational = " << int(m.rational) << "\n"
        << "isInternalMinLengthTooSmall = " << m.shortRuns << "\n";
  trace << "limitsInput = \t\t";
  extremities(input.GetLimits());
  trace << "maxLimitsInput = \t";
  extremities(input.GetMaxLimits());
  trace << "limitsOutput = \t\t";
  extremities(result.GetLimits());
  trace << "maxLimitsOutput = \t";
  extremities(result.GetMaxLimits());
  trace << "_LimitsToFit = \t";
  extremities(_LimitsToFit ? *_LimitsToFit : QelSurLimits(-1, -1, -1, -1));
  trace << "maxDeviation = " << m.measured << "\n"
        << "ParamUForDevMax = " << m.worst.GetU() << "\n"
        << "ParamVForDevMax = " << m.worst.GetV() << "\n";
}

}  // namespace galvorn
