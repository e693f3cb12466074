/*
 * Gives a section solver its plain default behaviour. It keeps an oversampling value, an
 * evaluation mode and a sweep solver engine for later calls, while the remaining methods do
 * nothing or answer zero or null.
 */
#include "galvorn/sweep/shape/section_solver.h"

namespace galvorn {

QelSweepSolverEngine::~QelSweepSolverEngine() = default;

QelSectionSolverEngine::~QelSectionSolverEngine() = default;

void QelSectionSolverEngine::SetOrientations(const int*) {}

void QelSectionSolverEngine::SetOverSampling(int value) { _OverSampling = value; }

int QelSectionSolverEngine::GetOverSampling() const { return _OverSampling; }

int QelSectionSolverEngine::NeedFastEval() const { return 0; }

int QelSectionSolverEngine::GetEvalMode() const { return _EvalMode; }

// The data stays as the caller passed it, so nothing in it may be read as a result of this call.
void QelSectionSolverEngine::EvalSectionData(double, const QelMathPlane&, QelSectionSolverData*) {}

void QelSectionSolverEngine::ForceEvalMode(int mode) { _EvalMode = mode; }

// The transformation comes back unchanged.
void QelSectionSolverEngine::ModifyTransformation(double, const QelMathAxis&, QelCurve*, double,
                                                  QelMathTransformation&) {}

void QelSectionSolverEngine::GetSweepSolverEngine(QelSweepSolverEngine*& engine) const {
  engine = _SweepSolverEngine;
}

// The engine is only borrowed. The defaulted destructor does not delete it, so it has to outlive
// its use through this solver.
void QelSectionSolverEngine::SetSweepSolverEngine(QelSweepSolverEngine* engine) {
  _SweepSolverEngine = engine;
}

void QelSectionSolverEngine::SetMasterGuide(QelFrFCompositeCurve*, QelFrFCompositeCurve*) {}

// Null, not an empty string, so test it before using it as text.
const char* QelSectionSolverEngine::GetOperatorId() const { return nullptr; }

void QelSectionSolverEngine::GetSharedlib(QelString&) const {}

int QelSectionSolverEngine::GetVersionNumber() const { return 0; }

void QelSectionSolverEngine::AddAllInputObjects() {}

void QelSectionSolverEngine::GetListOfInputObjects(QelRawCollPV&) const {}

void QelSectionSolverEngine::WriteAllInput(QelVyrStream&) {}

void QelSectionSolverEngine::Dump(QelVyrOutput&) const {}

int QelSectionSolverEngine::SetSolverData(QelSectionSolverData*) { return 0; }

}  // namespace galvorn
