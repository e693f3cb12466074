#pragma once

#include <vector>

#include "galvorn/sweep/shape/section_solver.h"

namespace galvorn {

class QelGeometry;
class QelPlane;
class QelPoint;

/// The function of an outside evaluator of sections: the section data and the caller's context
/// give a new chain.
using QelSweepDebugEvaluator = QelFrFCompositeCurve* (*)(QelSectionSolverData* data, void* context);

/// A section solver for debugging sweeps: it forwards every evaluation to the engine it wraps,
/// counts and traces the calls, and keeps in the factory the section plane and the poles of the
/// evaluated sections, coloured from red at parameter 0 to blue at 1.
///
/// What it made in the factory it removes at destruction. A copy shares the references (factory,
/// wrapped engine, solver data, evaluator) and the counters, but owns no debug geometry, no
/// parameters and no result curve: it starts without them.
class QelSweepDebug : public QelSectionSolverEngine {
  QEL_DECLARE_CLASS(QelSweepDebug, QelSectionSolverEngine);

  QelSweepDebug(QelGeoFactory* factory, int fastEval);
  QelSweepDebug(const QelSweepDebug& other);
  QelSweepDebug& operator=(const QelSweepDebug& other);
  /// Removes the plane and the points from the factory, and releases the solver data's result
  /// curve.
  ~QelSweepDebug() override;

  void SetSectionSolverEngine(QelSectionSolverEngine* engine) { _Engine = engine; }
  void GetSectionSolverEngine(QelSectionSolverEngine*& engine) const { engine = _Engine; }
  void SetExternalCCVEvaluator(QelSweepDebugEvaluator evaluator, void* context);

  /// Keeps its own copy of the parameters, one per section; the flag is not used. The section
  /// count of an evaluation is the number of arcs.
  void InitializeSections(int nbSections, const double* parameters, int nbCurves,
                          QelFrFNurbsMultiForm*** sections, unsigned char closed) override;
  void SetMovingFrame(QelFrFMovingFrame*) override {}
  void SetTangents(const QelMathVector*, const QelMathVector*) override {}
  int NeedFastEval() const override { return _FastEval; }
  /// -1 once solver data are stored, else 0.
  int GetEvalMode() const override { return _SolverData ? -1 : 0; }
  void EvalSection(double t, const QelMathPlane& plane, QelFrFNurbsMultiForm** formsIn,
                   QelFrFNurbsMultiForm** formsOut) override;
  void EvalSectionData(double t, const QelMathPlane& plane, QelSectionSolverData* data) override;
  /// "QelSweepDebug".
  const char* GetOperatorId() const override;
  void GetSharedlib(QelString& name) const override;
  int GetVersionNumber() const override { return 1; }
  void AddAllInputObjects() override {}
  void WriteAllInput(QelVyrStream& stream) override;
  void Dump(QelVyrOutput& output) const override;
  /// Stores the data once and answers 0; a second call is reported and changes nothing.
  int SetSolverData(QelSectionSolverData* data) override;
  /// Does nothing.
  void EvalDebug() {}

  /// The number of sections evaluated since the last initialisation.
  int GetSectionCounter() const { return _Counter; }
  /// The colour of the debug geometry at parameter t, from red at 0 to blue at 1.
  static void GetColour(double t, int& red, int& green, int& blue);

 private:
  void ReleaseDebugGeometry();
  void ShowPointSets(QelFrFNurbsMultiForm** sections, double resolution, int red, int blue);
  void ShowPoints(QelFrFNurbsMultiForm** sections);
  void DuplicateDebugGeometry(int red, int blue);

  QelGeoFactory* _Factory;
  int _Counter = 0;
  double _PreviousParameter = -1.0;
  int _NbSections = 0;
  int _NbPoints = 0;
  std::vector<QelPoint*> _Points;
  QelSectionSolverData* _SolverData = nullptr;
  std::vector<double> _Parameters;
  QelSweepDebugEvaluator _Evaluator = nullptr;
  void* _EvaluatorContext = nullptr;
  QelSectionSolverEngine* _Engine = nullptr;
  int _FastEval;
  int _CreatePoints = 0;
  int _PointSetMode = 1;
  int _Traces = 1;
  QelPlane* _Plane = nullptr;
  /// Set once the stored solver data hold a result curve that this engine handed them.
  bool _OwnsResultCurve = false;
};

}  // namespace galvorn
