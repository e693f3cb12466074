#pragma once

#include <memory>
#include <vector>

#include "galvorn/sweep/shape/section_solver.h"

namespace galvorn {

class QelBreakInfo;
class QelLaw;
class QelSectionDeformation;
class QelTolerance;

/// The section engine that makes a sweep's sections G1, and where asked G2, at their breaks and
/// brings the breaks on a guide to their external conditions.
///
/// At `InitializeSections`, for every break between two curves and every given section, it decides
/// how strongly the break is made G1 and G2 and how the correction is shared between its two
/// curves, and turns these into three laws of the section parameter: G1 effectivity, G2
/// effectivity and balance (the share taken by the right curve). A control pass then deforms every
/// section once; a G2 gap above the gap tolerance lowers the engine to G1 for good. `EvalSection`
/// reads the laws at t into the break informations and deforms the section in place.
///
/// The break informations and the loft flags are borrowed; index 0 of the break informations is the
/// section start, k the break between curve k - 1 and curve k, the last one the section end or the
/// closing break. Law i belongs to the break after curve i and writes into break information
/// i + 1. Calling order: the setters, `InitializeSections_Loft`, `InitializeSections` once, then
/// `EvalSection` any number of times.
class QelSectionDeformEngine : public QelSectionSolverEngine {
  QEL_DECLARE_CLASS(QelSectionDeformEngine, QelSectionSolverEngine);

  /// Takes the gap tolerance from the model tolerance: internal continuity 1, correction mode 1.
  QelSectionDeformEngine(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                         QelBreakInfo** breakInfos, int count);
  QelSectionDeformEngine(const QelSectionDeformEngine&) = delete;
  QelSectionDeformEngine& operator=(const QelSectionDeformEngine&) = delete;
  /// Removes the laws from the factory; the break informations stay the caller's.
  ~QelSectionDeformEngine() override;

  /// `sections[s][c]` is curve c of section s at parameter `parameters[s]`. Fewer than
  /// nbCurves + 1 break informations, or a null one among them, is the null fault.
  void InitializeSections(int nbSections, const double* parameters, int nbCurves,
                          QelFrFNurbsMultiForm*** sections, unsigned char closed) override;
  /// Both do nothing.
  void SetMovingFrame(QelFrFMovingFrame* frame) override;
  void SetTangents(const QelMathVector* first, const QelMathVector* last) override;
  /// Deforms `input` in place for the section at t whose frame plane is `plane`.
  void EvalSection(double t, const QelMathPlane& plane, QelFrFNurbsMultiForm** input,
                   QelFrFNurbsMultiForm** output) override;
  /// `flags[s][c]` is 1 for a degenerate curve c of section s; borrowed.
  virtual void InitializeSections_Loft(int** flags);

  /// The gap tolerance of the control pass; null changes nothing, a value that is not finite
  /// raises `QelFrFOpeInputError` 0x20008.
  void SetTol(const double* tolerance);
  double GetTol() const { return _GapTolerance; }
  /// `which` 0 the first section, 1 the last carries a tangency condition; others are ignored.
  void SetTangentInfo(int which, int value);
  /// 1 G1 only, 2 G1 then G2; read by the next `InitializeSections`.
  void SetInternalContinuity(int continuity) { _InternalContinuity = continuity; }
  int GetInternalContinuity() const { return _InternalContinuity; }
  void SetExternalCorrectionMode(int mode) { _ExternalCorrectionMode = mode; }
  /// 0 lowers the deformation to point continuity; anything else does nothing.
  void SetExternalMaxContinuity(int value);
  QelBreakInfo** GetBreakInfo(int* count);
  /// The used curvatures of the first and the last break information.
  void GetExternalCurvatureUsed(double& curvatureStart, QelMathVector& vectorStart,
                                double& curvatureEnd, QelMathVector& vectorEnd);
  /// The curvature vector and curvature at the start (`end` 0) or the end of a curve.
  void EvalCurvatureOnExtremitiesOfNurbsCurve(QelFrFNurbsMultiForm* curve, int end,
                                              double& curvature, QelMathVector& curvatureVector);

  /// Whether the control pass lowered the engine to G1.
  bool HasG2Failure() const { return _G2Failure != 0; }
  int GetNbLaws() const { return _NbLaws; }
  /// Law i of each kind, null before `InitializeSections`.
  QelLaw* GetG1Law(int i) const;
  QelLaw* GetG2Law(int i) const;
  QelLaw* GetBalanceLaw(int i) const;
  QelSectionDeformation* GetDeformation() const { return _Deformation.get(); }

 private:
  struct LawWork;

  void ComputeLaws(int nbSections, const double* parameters, QelFrFNurbsMultiForm*** sections);
  /// The null fault unless every end and break of a section of `nbCurves` curves has its record.
  void RequireBreakInfos(int nbCurves) const;
  void DecideBreak(LawWork& work, int i);
  double OldBalance(const LawWork& work, int s, int i, int j);
  void NewBalance(LawWork& work, int s, int source, int i, int j, bool movedA, bool movedB);
  /// The first section after section 0 with a long curve at the break; -1 to keep section 0.
  int FindLongNeighbourSection(const LawWork& work, int i, int j) const;
  /// The first curve longer than the length threshold from `from` in the direction of `step`.
  int WalkToLongCurve(const LawWork& work, int s, int from, int step) const;
  void CleanBreak(LawWork& work, int i) const;
  void CreateLaws(LawWork& work, int i);
  void ComputeLawsControl(int nbSections, const double* parameters,
                          QelFrFNurbsMultiForm*** sections);
  void ReleaseLaws();

  QelGeoFactory* _Factory = nullptr;
  QelSoftwareConfiguration* _Configuration = nullptr;
  int _Level = 0;
  const QelTolerance* _Tolerance = nullptr;
  double _GapTolerance = 0.0;
  int _NbCurves = 0;
  int _NbControlPoints = 0;
  unsigned char _Closed = 0;
  QelBreakInfo** _BreakInfos = nullptr;
  int _NbBreakInfos = 0;
  std::unique_ptr<QelSectionDeformation> _Deformation;
  int _InternalContinuity = 1;
  unsigned char _G2Failure = 0;
  int _ExternalCorrectionMode = 1;
  int _NbLaws = 0;
  std::vector<QelLaw*> _G1Laws;
  std::vector<QelLaw*> _G2Laws;
  std::vector<QelLaw*> _BalanceLaws;
  /// Global index over one section's concatenated poles of the last pole of each curve.
  std::vector<int> _CurveLastPole;
  int _TangentInfo[2] = {0, 0};
  int** _LoftFlags = nullptr;
};

}  // namespace galvorn
