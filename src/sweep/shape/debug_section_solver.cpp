/*
 * Stands in for a section solver during a sweep and makes the evaluated sections visible as
 * geometry in the factory. EvalSectionData is the record-based entry: it either asks an external
 * evaluator for a result curve or goes through EvalSection, which calls an optional inner engine,
 * hands the incoming forms on and shows the plane and the poles in a colour that follows the
 * parameter. InitializeSections has to come before, because it sets the section count that the
 * later loops use. One plane and one set of points are kept and moved from call to call, while
 * duplicates of them stay behind as a trail.
 */
#include "galvorn/sweep/shape/debug_section_solver.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>

#include "galvorn/core/replay/stream_factory.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/debug.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/string.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/replay/geometry_stream.h"

namespace galvorn {

namespace {

constexpr const char* kOperatorId = "QelSweepDebug";

}  // namespace

QelSweepDebug::QelSweepDebug(QelGeoFactory* factory, int fastEval)
    : _Factory(factory), _FastEval(fastEval) {}

// A copy shares the references and the counters; it owns no debug geometry, no parameters and no
// result curve, so that nothing is released twice.
QelSweepDebug::QelSweepDebug(const QelSweepDebug& other)
    : QelSectionSolverEngine(other),
      _Factory(other._Factory),
      _Counter(other._Counter),
      _PreviousParameter(other._PreviousParameter),
      _NbSections(other._NbSections),
      _NbPoints(other._NbPoints),
      _SolverData(other._SolverData),
      _Evaluator(other._Evaluator),
      _EvaluatorContext(other._EvaluatorContext),
      _Engine(other._Engine),
      _FastEval(other._FastEval),
      _CreatePoints(other._CreatePoints),
      _PointSetMode(other._PointSetMode),
      _Traces(other._Traces),
      _OwnsResultCurve(false) {}

QelSweepDebug& QelSweepDebug::operator=(const QelSweepDebug& other) {
  if (this == &other) return *this;
  // Must run before _Factory is overwritten, since the plane and the points have to be removed
  // from the factory that made them.
  ReleaseDebugGeometry();
  QelSectionSolverEngine::operator=(other);
  _Factory = other._Factory;
  _Counter = other._Counter;
  _PreviousParameter = other._PreviousParameter;
  _NbSections = other._NbSections;
  _NbPoints = other._NbPoints;
  _SolverData = other._SolverData;
  _Parameters.clear();
  _Evaluator = other._Evaluator;
  _EvaluatorContext = other._EvaluatorContext;
  _Engine = other._Engine;
  _FastEval = other._FastEval;
  _CreatePoints = other._CreatePoints;
  _PointSetMode = other._PointSetMode;
  _Traces = other._Traces;
  _OwnsResultCurve = false;
  return *this;
}

QelSweepDebug::~QelSweepDebug() {
  ReleaseDebugGeometry();
  // The record is read only when this engine holds a reference on its curve; in that case the
  // record must outlive the engine.
  if (_OwnsResultCurve && _SolverData && _SolverData->ResultCurve) {
    ReleaseCompositeCurve(_SolverData->ResultCurve);
  }
}

void QelSweepDebug::ReleaseDebugGeometry() {
  // Without a factory the pointers are only forgotten. Macro points and duplicates are not held in
  // these members, so they stay in the factory.
  if (_Factory) {
    if (_Plane) _Factory->Remove(_Plane);
    for (QelPoint* point : _Points) _Factory->Remove(point);
  }
  _Plane = nullptr;
  _Points.clear();
}

// With an evaluator set, EvalSectionData no longer reaches EvalSection, so nothing is counted,
// traced or shown. The context is handed back to the evaluator on each call and must stay valid as
// long as this engine or a copy of it may evaluate.
void QelSweepDebug::SetExternalCCVEvaluator(QelSweepDebugEvaluator evaluator, void* context) {
  _Evaluator = evaluator;
  _EvaluatorContext = context;
}

int QelSweepDebug::SetSolverData(QelSectionSolverData* data) {
  if (_SolverData) {
    QelVyrnull();
    return 0;
  }
  _SolverData = data;
  return 0;
}

void QelSweepDebug::InitializeSections(int nbSections, const double* parameters, int nbCurves,
                                       QelFrFNurbsMultiForm*** sections, unsigned char) {
  if (!_Factory) return QelVyrnull();
  // The section count of the later loops is the number of curves; nbSections only sizes the
  // parameter list.
  _NbSections = nbCurves;
  _Parameters.clear();
  if (parameters && nbSections > 0) _Parameters.assign(parameters, parameters + nbSections);
  _Counter = 0;
  _PreviousParameter = -1.0;
  int count = 0;
  // Only the first row of `sections` is counted: two curves with 4 and 6 poles give 10.
  for (int c = 0; sections && sections[0] && c < nbCurves; ++c) {
    if (sections[0][c]) count += sections[0][c]->GetNumberOfCPsByForm();
  }
  // A changed pole count drops the kept points, so that ShowPoints creates a matching set. With
  // the same count they are moved instead.
  if (count != _NbPoints && !_Points.empty()) {
    for (QelPoint* point : _Points) _Factory->Remove(point);
    _Points.clear();
  }
  _NbPoints = count;
}

void QelSweepDebug::EvalSection(double t, const QelMathPlane& plane, QelFrFNurbsMultiForm** formsIn,
                                QelFrFNurbsMultiForm** formsOut) {
  if (!_Factory) return QelVyrnull();
  const double resolution = _Factory->GetResolution(0);
  if (_Engine) _Engine->EvalSection(t, plane, formsIn, formsOut);
  ++_Counter;
  if (_Traces) {
    QelVyrOutput::GetOut() << "QelSweepDebug::EvalSection num " << _Counter << " param:" << t
                           << " delta:" << (t - _PreviousParameter)
                           << "  previous:" << _PreviousParameter << "\n";
  }
  if (!_Plane) {
    _Plane = _Factory->CreatePlane(plane);
  } else {
    _Plane->SetPlane(plane);
  }
  if (formsOut && formsIn) {
    // The incoming forms are the answer, whatever the inner engine put in these slots. Both arrays
    // need at least _NbSections entries.
    for (int s = 0; s < _NbSections; ++s) formsOut[s] = formsIn[s];
  }
  int red = 0;
  int green = 0;
  int blue = 0;
  GetColour(t, red, green, blue);
  // Point-set mode takes precedence over the kept points, but the duplication below depends on
  // _CreatePoints alone.
  if (_PointSetMode) {
    ShowPointSets(formsIn, resolution, red, blue);
  } else if (_CreatePoints) {
    ShowPoints(formsIn);
  }
  if (_CreatePoints) DuplicateDebugGeometry(red, blue);
  // Stored last because the trace above needs the former value. InitializeSections sets it to -1,
  // so a first call at t = 0 traces a delta of 1.
  _PreviousParameter = t;
}

void QelSweepDebug::GetColour(double t, int& red, int& green, int& blue) {
  // The colour fades from red to blue, rounded to the nearest step: t = 0 gives 15 and 0, t = 0.25
  // gives 11 and 4, t = 1 gives 0 and 15. Nothing is clamped, so t is expected in [0, 1].
  red = static_cast<int>(std::floor((1.0 - t) * 15.0 + 0.5));
  green = 8;
  blue = static_cast<int>(std::floor(t * 15.0 + 0.5));
}

/// One debug geometry for the poles of the first form of every section: a macro point of them.
void QelSweepDebug::ShowPointSets(QelFrFNurbsMultiForm** sections, double, int red, int blue) {
  if (!sections) return;
  std::vector<QelPoint*> points;
  for (int s = 0; s < _NbSections; ++s) {
    const QelFrFNurbsMultiForm* section = sections[s];
    if (!section) continue;
    for (int k = 1; k <= section->GetNumberOfCPsByForm(); ++k) {
      points.push_back(_Factory->CreateCartesianPoint(section->GetOneControlPoint(k, 1)));
    }
  }
  if (points.empty()) return;
  // Each call makes a new macro point that no member keeps, so it does not replace the one of the
  // section before.
  QelGeometry* geometry = _Factory->CreateMacroPoint(points);
  if (!geometry) return;
  QelVyrDebug::PutColor(geometry, red, 8, blue);
}

void QelSweepDebug::ShowPoints(QelFrFNurbsMultiForm** sections) {
  if (!sections) return;
  std::size_t index = 0;
  // Decided before the loop, because _Points stops being empty after the first push_back and the
  // remaining poles would then be taken for updates.
  const bool create = _Points.empty();
  for (int s = 0; s < _NbSections; ++s) {
    const QelFrFNurbsMultiForm* section = sections[s];
    if (!section) continue;
    for (int k = 1; k <= section->GetNumberOfCPsByForm(); ++k, ++index) {
      const QelMathPoint pole = section->GetOneControlPoint(k, 1);
      if (create) {
        _Points.push_back(_Factory->CreateCartesianPoint(pole));
      } else if (index < _Points.size()) {
        // The cast holds because _Points is filled only from CreateCartesianPoint above.
        static_cast<QelCartesianPoint*>(_Points[index])->SetCoord(pole);
      }
    }
  }
}

void QelSweepDebug::DuplicateDebugGeometry(int red, int blue) {
  std::vector<const QelGeometry*> sources;
  if (_Plane) sources.push_back(_Plane);
  for (QelPoint* point : _Points) sources.push_back(point);
  // The sources are moved at the next section, so only their duplicates preserve this one. The
  // images are read after Run, which makes them.
  QelCloneManager cloner(_Factory);
  for (const QelGeometry* source : sources) cloner.Add(source);
  cloner.Run();
  for (const QelGeometry* source : sources) {
    const QelGeometry* duplicate = cloner.ReadImage(source);
    if (!duplicate) continue;
    std::cout << "Geometry duplicated (debug):" << source << " tag=" << source->GetPersistentTag()
              << "  --->  " << duplicate << " tag=" << duplicate->GetPersistentTag() << std::endl;
    QelVyrDebug::Show(duplicate);
    QelVyrDebug::PutColor(duplicate, red, 8, blue);
  }
}

void QelSweepDebug::EvalSectionData(double t, const QelMathPlane& plane,
                                    QelSectionSolverData* data) {
  if (!data) return QelVyrnull();
  if (data->ResultCurve) ReleaseCompositeCurve(data->ResultCurve);
  if (_SolverData) {
    _SolverData->NbSections = _NbSections;
    _SolverData->SectionFlags.RemoveAll();
    for (int s = 0; s < _NbSections; ++s) _SolverData->SectionFlags.Append(1);
    data->FirstInfo = _SolverData->FirstInfo;
    data->SecondInfo = _SolverData->SecondInfo;
  }
  data->Plane = plane;
  data->Parameter = t;
  data->AnswerIsForms = 0;
  data->ResultSections = nullptr;
  // AnswerIsForms tells the reader of the record where the answer is: 0 for the evaluator's curve,
  // 1 for ResultSections, which is then the same array as Sections.
  if (_Evaluator) {
    data->ResultCurve = _Evaluator(data, _EvaluatorContext);
  } else {
    data->AnswerIsForms = 1;
    data->ResultSections = data->Sections;
    EvalSection(t, plane, data->Sections, data->Sections);
  }
  if (_SolverData) {
    _SolverData->FirstIntegers = data->FirstIntegers;
    _SolverData->Reals = data->Reals;
    _SolverData->SecondIntegers = data->SecondIntegers;
    _SolverData->SectionFlags = data->SectionFlags;
    // The stored record takes the result curve with a reference of its own, which this engine
    // gives up when the curve is replaced or the engine dies.
    if (_SolverData != data) {
      // The reference on the former curve is given up first, since the assignment below overwrites
      // the pointer to it.
      if (_OwnsResultCurve && _SolverData->ResultCurve) {
        ReleaseCompositeCurve(_SolverData->ResultCurve);
      }
      _SolverData->ResultCurve = data->ResultCurve;
      if (_SolverData->ResultCurve) _SolverData->ResultCurve->AddRef();
      _OwnsResultCurve = _SolverData->ResultCurve != nullptr;
    }
  }
}

const char* QelSweepDebug::GetOperatorId() const { return kOperatorId; }

void QelSweepDebug::GetSharedlib(QelString& name) const {
  char* library = nullptr;
  GetGalvornOperatorsSharedlib(library);
  name = QelString(library);
  delete[] library;
}

void QelSweepDebug::WriteAllInput(QelVyrStream& stream) {
  // The values are narrowed to short and written in a fixed order, which a reader of the stream
  // has to follow.
  stream.WriteShort(static_cast<short>(GetVersionNumber()), "version number");
  stream.WriteShort(static_cast<short>(_FastEval), "fast eval");
  stream.WriteShort(static_cast<short>(_CreatePoints), "create points");
  stream.WriteShort(static_cast<short>(_Traces), "traces");
}

void QelSweepDebug::Dump(QelVyrOutput& output) const {
  output << " ----------- "
         << " Dump " << GetOperatorId() << "\n";
  output << " _FastEval     " << _FastEval << "\n";
  output << " _CreatePoints " << _CreatePoints << "\n";
  output << " _Traces       " << _Traces << "\n";
  output << " ----------- "
         << "\n";
}

}  // namespace galvorn
