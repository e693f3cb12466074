#pragma once

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/math/plane.h"

namespace galvorn {

class QelCurve;
class QelFrFCompositeCurve;
class QelFrFCoupling;
class QelFrFMovingFrame;
class QelFrFNurbsMultiForm;
class QelFrFSmoothedComb;
class QelGeoFactory;
class QelMathAxis;
class QelMathTransformation;
class QelMathVector;
class QelSoftwareConfiguration;
class QelString;
class QelVyrOutput;
class QelVyrStream;

/// The record that a shape and a section solver exchange for one section. It owns nothing:
/// whoever made the result curve releases it.
struct QelSectionSolverData {
  /// Two leading integers that a solver copies from one record to the next.
  int FirstInfo = 0;
  int SecondInfo = 0;
  /// The sketch segments of the answer, and the curves of each (from 1; 0 is a point segment).
  int NbSketchSegments = 0;
  QelRawCollint CurveCounts;
  /// Lists of the solver's own, which the shape only empties.
  QelRawCollint FirstIntegers;
  QelRawColldouble Reals;
  QelRawCollint SecondIntegers;
  /// One flag per section.
  QelRawCollint SectionFlags;
  /// The section plane and the frame parameter of the section.
  QelMathPlane Plane;
  double Parameter = 0.0;
  /// The arc forms handed in, `NbSections` of them, borrowed.
  int NbSections = 0;
  QelFrFNurbsMultiForm** Sections = nullptr;
  /// Set when the solver answered with arc forms, which are then `ResultSections`.
  int AnswerIsForms = 0;
  QelFrFNurbsMultiForm** ResultSections = nullptr;
  /// The answer as a composite curve grouped in sketch segments.
  QelFrFCompositeCurve* ResultCurve = nullptr;
};

/// A solver of the whole sweep, which a section solver may carry. It borrows everything it is
/// given. Callers derive it.
class QelSweepSolverEngine {
 public:
  virtual ~QelSweepSolverEngine();

  virtual void SetContext(QelSoftwareConfiguration* configuration, QelGeoFactory* factory) = 0;
  /// The spine guide index counts from 0.
  virtual void SetFrame(QelFrFMovingFrame* frame, QelFrFCoupling* coupling,
                        int spineGuideIndex) = 0;
  virtual void SetReferenceNormal(QelFrFSmoothedComb* comb, int spineGuide) = 0;
  /// The sections: `count` parameters, and for each section `arcsPerProfile` arcs. May be called
  /// twice.
  virtual void SetSections(int count, const double* parameters, QelFrFNurbsMultiForm*** arcs,
                           int arcsPerProfile, int flag) = 0;
  /// True when the item is known. Item 0: a first value of 1 means valid. Item 1: a first value of
  /// 600 or more allows `SetValue`, 500 is the code of a solver that gives break values. Item 3:
  /// one value, the discernment.
  virtual bool GetInfo(int item, double*& values, int& count) = 0;
  /// The break parameters of the whole shape; the engine may fill the list.
  virtual void SetValue(QelRawColldouble& list) = 0;
  /// `code` 0 when solved.
  virtual void Solve(int& code) = 0;
  /// A new chain that the caller releases.
  virtual QelFrFCompositeCurve* SolveAt(double t) = 0;
  /// One flag per pole, when the list has one entry per pole.
  virtual QelRawCollint GetSamplingFlags() = 0;

 protected:
  QelSweepSolverEngine() = default;
  QelSweepSolverEngine(const QelSweepSolverEngine&) = default;
  QelSweepSolverEngine& operator=(const QelSweepSolverEngine&) = default;
};

/// An engine that recomputes the sections of a sweep. Callers derive it; a shape borrows it and
/// never owns one.
///
/// The evaluation mode tells which entry serves: 0 `EvalSection`, 1 or -1 `EvalSectionData`, 600
/// the sweep solver engine alone.
class QelSectionSolverEngine : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelSectionSolverEngine, QelVyrVirtual);

  ~QelSectionSolverEngine() override;

  /// `sections[s][c]`, from 0, for `nbSections` sections of `nbCurves` arcs; all borrowed.
  virtual void InitializeSections(int nbSections, const double* parameters, int nbCurves,
                                  QelFrFNurbsMultiForm*** sections, unsigned char closed) = 0;
  /// One orientation per section; ignored by default.
  virtual void SetOrientations(const int* orientations);
  virtual void SetMovingFrame(QelFrFMovingFrame* frame) = 0;
  virtual void SetTangents(const QelMathVector* first, const QelMathVector* last) = 0;
  virtual void SetOverSampling(int value);
  virtual int GetOverSampling() const;
  /// 0 by default.
  virtual int NeedFastEval() const;
  virtual int GetEvalMode() const;
  /// The section at t. `formsOut` may be null or `formsIn`; new forms put there become the
  /// caller's.
  virtual void EvalSection(double t, const QelMathPlane& plane, QelFrFNurbsMultiForm** formsIn,
                           QelFrFNurbsMultiForm** formsOut) = 0;
  /// Empty by default.
  virtual void EvalSectionData(double t, const QelMathPlane& plane, QelSectionSolverData* data);
  virtual void ForceEvalMode(int mode);
  /// May change the transformation that places the section at w; empty by default.
  virtual void ModifyTransformation(double w, const QelMathAxis& axis, QelCurve* curve,
                                    double parameter, QelMathTransformation& transformation);
  virtual void GetSweepSolverEngine(QelSweepSolverEngine*& engine) const;
  virtual void SetSweepSolverEngine(QelSweepSolverEngine* engine);
  /// The caller's master guide changes from `former` to `replacement`; empty by default.
  virtual void SetMasterGuide(QelFrFCompositeCurve* former, QelFrFCompositeCurve* replacement);
  /// Null by default.
  virtual const char* GetOperatorId() const;
  /// Leaves the name as it is by default.
  virtual void GetSharedlib(QelString& name) const;
  virtual int GetVersionNumber() const;
  virtual void AddAllInputObjects();
  /// Empty by default.
  virtual void GetListOfInputObjects(QelRawCollPV& objects) const;
  virtual void WriteAllInput(QelVyrStream& stream);
  virtual void Dump(QelVyrOutput& output) const;
  /// Empty by default; answers 0.
  virtual int SetSolverData(QelSectionSolverData* data);

 protected:
  QelSectionSolverEngine() = default;
  QelSectionSolverEngine(const QelSectionSolverEngine&) = default;
  QelSectionSolverEngine& operator=(const QelSectionSolverEngine&) = default;

 private:
  int _OverSampling = 0;
  int _EvalMode = 0;
  QelSweepSolverEngine* _SweepSolverEngine = nullptr;
};

}  // namespace galvorn
