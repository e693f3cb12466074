// The section solver step of the curve-curve shape: a caller's engine recomputes the section,
// and an answer in sketch segments is refitted onto the arcs of the first profile.

#include <cstdio>
#include <memory>
#include <numeric>
#include <vector>

#include "crv_crv_shape.h"
#include "galvorn/core/topology_call_backs.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/conversion/curve_fitting.h"
#include "galvorn/platform/base/diagnosis.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/platform/topology/body.h"
#include "galvorn/sweep/input/set_of_base_curves.h"
#include "galvorn/sweep/interfaces/profile.h"

namespace galvorn {

namespace {

// Recomputes the current section at one parameter, through the stored sweep engine or, without
// one, through the section engine, and writes the answer into the shape's arc forms. An answer
// given as forms is copied; one given as curves is first planned, segment by segment against the
// arcs, then fitted onto the knot vectors of the first profile. Segments without a curve are
// collapsed last, onto a pole of a neighbouring arc. The remaining methods record debug bodies,
// pass values to the sweep engine and report how the evaluation is to run, detecting the engine
// first where needed.
constexpr const char* kHomogenizationError = "TopOpInSweepProfilesHomogenization_ERR_7062";

/// The knot vector run backwards: the same spans in reverse order, from the last knot on.
QelKnotVector ReversedKnots(const QelKnotVector& knots, const QelTolerance* tolerance) {
  const int n = knots.GetNumberOfKnots();
  std::vector<double> values(static_cast<std::size_t>(n));
  std::vector<int> multiplicities(static_cast<std::size_t>(n));
  // Knots 0, 1, 4 become 4, 7, 8: the spans 1 and 3 come out as 3 and 1, and the multiplicities
  // are read from the last knot to the first. At least one knot is required. Knot access counts
  // from 1, the arrays from 0.
  values[0] = knots.GetKnotValue(n);
  multiplicities[0] = knots.GetKnotMultiplicity(n);
  for (int i = 1; i < n; ++i) {
    values[i] = values[i - 1] + knots.GetKnotValue(n - i + 1) - knots.GetKnotValue(n - i);
    multiplicities[i] = knots.GetKnotMultiplicity(n - i);
  }
  QelKnotVector reversed(tolerance, knots.GetDegree());
  reversed.SetNonUniformKnotVector(knots.GetDegree(), knots.IsPeriodic() ? 1 : 0, n, values.data(),
                                   multiplicities.data());
  return reversed;
}

}  // namespace

// Needs _SolverCDS when no sweep engine is stored, as it is then used unchecked. The step counter
// goes up before any exit, so it also counts steps that change nothing or throw; it numbers the
// debug records too.
void QelFrFSweepCrvCrvCx2::RunSectionSolverStep(double t, double* /*points*/) {
  ++_EvalRecorder->NbSolverSteps;
  const QelFrFAdaptiveSweepSwitches& switches = QelFrFAdaptiveSweepSwitches::Get();
  std::unique_ptr<QelError> error;
  if (!_SweepSolverEngine) {
    const int mode = _SolverCDS->GetEvalMode();
    // Mode 600 relies on the sweep engine alone, so without one the arcs keep their previous
    // forms.
    if (mode == 600) {
      QelVyrOutput::GetOut() << " Beam Solver avec juste un _SolverCDS, pas d'évaluateur externe "
                             << '\n';
      QelVyrnull();
      return;
    }
    if (mode == 0) {
      // The answer starts with the shape's own pointers, so the engine can either edit a form in
      // place or put another pointer in its slot.
      std::vector<QelFrFNurbsMultiForm*> answer(_ArcForms);
      _SolverCDS->EvalSection(t, *_SectionPlane, _ArcForms.data(), answer.data());
      for (int i = 0; i < _NbArcs; ++i) {
        if (!answer[i]) {
          QelVyrnull();
          continue;
        }
        // The same pointer means the form was kept or edited in place; deleting it here would
        // destroy the current arc.
        if (answer[i] == _ArcForms[i]) continue;
        // The shape owns its arc forms, so the old one is freed before the new one takes its place
        // and passes into that ownership.
        delete _ArcForms[i];
        _ArcForms[i] = answer[i];
      }
      return;
    }
    if (mode != 1 && mode != -1) {
      QelVyrnull();
      return;
    }
    // The engine is shown the live arc forms. The collections are emptied so that counts from an
    // earlier step cannot be read as part of this answer.
    _SolverData.Sections = _ArcForms.data();
    _SolverData.NbSections = _NbArcs;
    _SolverData.CurveCounts.RemoveAll();
    _SolverData.FirstIntegers.RemoveAll();
    _SolverData.Reals.RemoveAll();
    _SolverData.SecondIntegers.RemoveAll();
    _SolverCDS->EvalSectionData(t, *_SectionPlane, &_SolverData);
    if (switches.ConvertCCVIntoBody && _SolverData.ResultCurve)
      RecordSolverResult(*_EvalRecorder, _SolverData.ResultCurve, t, _EvalRecorder->NbSolverSteps,
                         0, 0);
    HomogenizeSolverResult(_SolverData, error);
    if (error) error->Throw();
    return;
  }
  QelFrFCompositeCurve* result = _SweepSolverEngine->SolveAt(t);
  if (!result) QelVyrRaiseNull();
  _SolverData.AnswerIsForms = 0;
  _SolverData.ResultCurve = result;
  _SolverData.NbSketchSegments = result->GetNumberOfCurves();
  // Counts that already match the number of curves are kept; otherwise each curve is taken as a
  // segment of its own. An answer of 3 curves with 2 stored counts gets the counts 1, 1, 1.
  if (_SolverData.CurveCounts.Size() != _SolverData.NbSketchSegments) {
    _SolverData.CurveCounts.RemoveAll();
    for (int k = 0; k < _SolverData.NbSketchSegments; ++k) _SolverData.CurveCounts.Append(1);
  }
  if (switches.ConvertCCVIntoBody)
    RecordSolverResult(*_EvalRecorder, result, t, _EvalRecorder->NbSolverSteps, 0, 0);
  HomogenizeSolverResult(_SolverData, error);
  // The error is held back until the curve is removed and the pointer cleared; throwing earlier
  // would skip both.
  Remove(_SolverData.ResultCurve);
  _SolverData.ResultCurve = nullptr;
  if (error) error->Throw();
}

/// The sketch segments of an answer against the arcs of the shape.
struct QelFrFSweepCrvCrvCx2::Homogenisation {
  int nbSegments = 0;
  std::vector<int> counts;     // c_k, 0 for a point segment
  std::vector<int> firstArcs;  // the first arc of each segment
  bool split = false;          // one segment over two arcs
  // Stays false until all checks of the plan have passed, so an early return there means refusal.
  bool fits = false;
};

// Refusals and fitting errors come back through error, which is reset on entry, while a missing
// factory or set of base curves raises directly. Arcs fitted before a failing one have already
// been overwritten.
void QelFrFSweepCrvCrvCx2::HomogenizeSolverResult(QelSectionSolverData& data,
                                                  std::unique_ptr<QelError>& error) {
  error.reset();
  QelGeoFactory* factory = GetFactory(1);
  if (!factory || !_BaseCurves) QelVyrRaiseNull();
  const auto refuse = [&] {
    error = std::make_unique<QelTopOpInError>(kHomogenizationError, "QelTopologicalOperators");
    AttachSolverDiagnosis(data, *error);
  };
  if (data.AnswerIsForms) {
    if (data.NbSketchSegments > _NbArcs || !data.ResultSections) return refuse();
    // Copies by value, so the shape's form objects stay the same. Arcs beyond the number of
    // segments keep their previous form.
    for (int i = 0; i < data.NbSketchSegments; ++i) *_ArcForms[i] = *data.ResultSections[i];
    return;
  }
  Homogenisation plan = PlanHomogenisation(data);
  if (!plan.fits) return refuse();
  // Copied once from the first profile and kept, so later steps fit to the same knots although
  // _ArcForms changes at each step.
  if (_ArcKnotVectors.empty()) {
    QelFrFProfile* first = FirstProfile();
    for (int i = 0; i < _NbArcs; ++i)
      _ArcKnotVectors.push_back(new QelKnotVector(*first->GetMultiForm(i)->GetKnotVector()));
  }
  _SplitSingleSketch = plan.split ? 1 : 0;
  _SketchFirstArc.RemoveAll();
  for (int f : plan.firstArcs) _SketchFirstArc.Append(f);
  const int level = GetVyrLevel();
  QelSoftwareConfiguration* configuration =
      level >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV13 ? GetSoftwareConfiguration()
                                                                       : nullptr;
  const double tolerance = factory->GetResolution();
  // Runs over the answer's curves across all segments, and point segments use none. Counts 1, 0, 2
  // send curve 0 to arc 0 and curves 1 and 2 to arcs 2 and 3.
  int r = 1;
  for (int k = 0; k < plan.nbSegments; ++k) {
    if (plan.counts[k] == 0) continue;
    // A split segment reads two curves whatever its count says, one for each of the two arcs.
    const int c = plan.split ? 2 : plan.counts[k];
    for (int j = 0; j < c; ++j, ++r) {
      QelCurve* curve = data.ResultCurve->GetCurve(r - 1);
      const int orientation = data.ResultCurve->GetOrientation(r - 1);
      std::unique_ptr<QelCrvFittingToNurbsCrv> fitting(QelCreateCrvFittingToNurbsCrv(
          factory, configuration, curve, data.ResultCurve->GetCurveLimits(r - 1), tolerance, 0,
          QelSkillAdvanced));
      fitting->DisablePeriodicity();
      const QelKnotVector& knots = *_ArcKnotVectors[plan.firstArcs[k] + j];
      // A curve with negative orientation is fitted in its own direction and inverted afterwards.
      // Its knots are mirrored beforehand so that the inversion restores the order of the arc's
      // spans; older levels impose them as they are.
      const bool reverse =
          orientation < 0 && level >= QelVyrVersionLevel_SweepVar_InvertKnotVectorBeforeFitting;
      const QelKnotVector imposed = reverse ? ReversedKnots(knots, GetTolerance()) : knots;
      fitting->ImposeKnotVector(&imposed);
      if (level >= QelVyrVersionLevel_SweepVaria_PointInterpolation2bis)
        fitting->SetInternalMinLength(0);
      try {
        fitting->Run();
      } catch (const QelError& caught) {
        error = caught.Clone();
        return;
      }
      std::unique_ptr<QelFrFNurbsMultiForm> fitted(fitting->GetMultiForm());
      if (orientation < 0) fitted->Invert();
      *_ArcForms[plan.firstArcs[k] + j] = *fitted;
    }
  }
  // Runs after all fitting, because the pole it copies must already belong to the new section.
  // Going upwards also handles successive points: with counts 1, 0, 0, arc 1 collapses onto the
  // end of arc 0, and arc 2 then takes the same point from arc 1.
  for (int k = 0; k < plan.nbSegments; ++k) {
    if (plan.counts[k] != 0) continue;
    const int f = plan.firstArcs[k];
    const QelMathPoint point =
        f > 0 ? _ArcForms[f - 1]->GetControlPoints()[_ArcForms[f - 1]->GetNumberOfCPs() - 1]
              : _ArcForms[f + 1]->GetControlPoints()[0];
    QelMathPoint* poles = _ArcForms[f]->GetControlPoints();
    for (int p = 0; p < _ArcForms[f]->GetNumberOfCPs(); ++p) poles[p] = point;
  }
}

// Changes nothing in the shape, so a refused answer leaves the arcs untouched. Counts 2, 0, 1 give
// the first arcs 0, 2, 3 and a total of 4; on a shape with 4 arcs this fits if the answer holds at
// least 3 curves.
QelFrFSweepCrvCrvCx2::Homogenisation QelFrFSweepCrvCrvCx2::PlanHomogenisation(
    const QelSectionSolverData& data) const {
  Homogenisation plan;
  plan.nbSegments = data.NbSketchSegments;
  int total = 0;
  for (int k = 0; k < plan.nbSegments; ++k) {
    // A segment without a stored count is taken as one curve.
    const int count = k + 1 <= data.CurveCounts.Size() ? data.CurveCounts[k + 1] : 1;
    plan.counts.push_back(count);
    plan.firstArcs.push_back(total);
    // A point segment has no curve but still occupies an arc, hence at least 1.
    total += std::max(1, count);
  }
  // One segment on a two-arc shape is accepted even though its total may be 1 and not 2.
  plan.split = plan.nbSegments == 1 && _NbArcs == 2;
  if (total != _NbArcs && !plan.split) return plan;
  // The answer must hold every curve that is read, and a point segment a neighbouring arc.
  int needed = 0;
  for (int k = 0; k < plan.nbSegments; ++k) {
    // More than two curves in a segment is reported but does not refuse the plan.
    if (plan.counts[k] > 2 && !plan.split) {
      QelVyrOutput::GetOut() << " plus de 2 courbes dans une 'sketch' Courbe" << '\n';
      QelVyrnull();
    }
    if (plan.counts[k] > 0) needed += plan.split ? 2 : plan.counts[k];
    // A point on the only arc has no neighbour to take its position from.
    if (plan.counts[k] == 0 && plan.firstArcs[k] == 0 && _NbArcs < 2) return plan;
    if (plan.counts[k] > 0 && plan.firstArcs[k] + (plan.split ? 2 : plan.counts[k]) > _NbArcs)
      return plan;
  }
  const int available = data.ResultCurve ? data.ResultCurve->GetNumberOfCurves() : 0;
  // Surplus curves are accepted and stay unread.
  plan.fits = needed <= available;
  return plan;
}

// Gives the error a body to point at, made from the refused curve. This is optional: without a
// curve or call-backs the error keeps its plain form.
void QelFrFSweepCrvCrvCx2::AttachSolverDiagnosis(const QelSectionSolverData& data,
                                                 QelError& error) {
  QelFrFTopologyCallBacks* callBacks = GetFrFTopologyCallBacks();
  if (!data.ResultCurve || !callBacks) return;
  try {
    QelBody* body = nullptr;
    callBacks->CreateBodyFromCurve(GetFactory(1), GetSoftwareConfiguration(), data.ResultCurve,
                                   body);
    if (!body) return;
    QelVyrDiagnosis diagnosis(kHomogenizationError, "QelTopologicalOperators");
    diagnosis.SetLocation(body);
    error.SetDiagnosisList({diagnosis});
  } catch (const QelError&) {
    // A body that cannot be made leaves the error without diagnosis.
  }
}

// Body and parameter are appended together, so equal positions in the two collections belong to
// the same step; a null curve or body adds to neither.
void QelFrFSweepCrvCrvCx2::RecordSolverResult(QelFrFSweepCrvCrvRecorder& recorder,
                                              QelFrFCompositeCurve* curve, double t, int count,
                                              int save, int fault) {
  if (!curve) return;
  // A debug record: the chain's own debug body, named by the debug call-backs when there are
  // some, whatever call-backs the caller gave the shape.
  QelBody* body = curve->CreateDebugBody();
  if (!body) return;
  if (const QelAutomaticTopologyCallBacks debug; debug.Get()) {
    char name[64];
    // Step 3 at t = 0.25 is named CDSEval_3_0.25. The parameter has six significant digits, so
    // close values can print alike and the count tells them apart.
    std::snprintf(name, sizeof(name), "CDSEval_%d_%g", count, t);
    debug.Get()->SetBodyName(body, name);
  }
  recorder.Geometries.Append(body);
  recorder.Parameters.Append(t);
  if (save || fault) {
    FlushCurveSaves();
    if (fault) QelVyrnull();
  }
}

void QelFrFSweepCrvCrvCx2::SetSolverValue(QelRawColldouble& params) {
  if (!_SweepSolverEngine) return;
  double* values = nullptr;
  int count = 0;
  // The first value must reach 600: 600 passes the parameters on, 599 does not.
  if (_SweepSolverEngine->GetInfo(1, values, count) && count > 0 && values[0] >= 600)
    _SweepSolverEngine->SetValue(params);
}

// The defaults mean that no value is available, and they hold unless the engine answers with
// exactly one. The detection started here can throw when the backup switch is off.
void QelFrFSweepCrvCrvCx2::GetDiscernment(int& none, double& value) const {
  none = 1;
  value = 0;
  // An engine that was never validated and solved is not the one that evaluates: detect it first
  // (again after a failed detection). The query is const for the marching only; the shape itself
  // is never a const object.
  if (!_SweepSolverEngine) const_cast<QelFrFSweepCrvCrvCx2*>(this)->InitSweepSolverEngine();
  // Read again after the detection, which may just have stored an engine.
  QelSweepSolverEngine* engine = _SweepSolverEngine;
  if (!engine) {
    QelFrFSweepShapeCx2::GetDiscernment(none, value);
    return;
  }
  double* values = nullptr;
  int count = 0;
  if (engine->GetInfo(3, values, count) && count == 1) {
    none = 0;
    value = values[0];
  }
}

// The result is mode 1 with two steps for a stored sweep engine, unless the need is 2 or the old
// interpolation switch is 1, which give mode 2 without them. Without a sweep engine, a need of 1
// selects mode 2. ComputePoleSamplingFlags asks the engine for its flags just in the first case.
void QelFrFSweepCrvCrvCx2::GetFastEvalInfo(int& mode, int& fast, int& twoSteps) const {
  fast = _FastEvaluation;
  mode = 1;
  twoSteps = 0;
  if (!_SolverCDS) return;
  const int need = _SolverCDS->NeedFastEval();
  if (_SweepSolverEngine) {
    twoSteps = 1;
    if (need == 2 || QelFrFAdaptiveSweepSwitches::Get().Old2StepsInterpolation == 1) {
      twoSteps = 0;
      mode = 2;
    }
  } else if (need == 1) {
    mode = 2;
  }
}

}  // namespace galvorn
