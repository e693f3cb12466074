#pragma once

#include <memory>
#include <vector>

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/sweep/operator/curve_curve_sweep.h"
#include "galvorn/sweep/shape/extract_comb_for_sweep.h"

namespace galvorn {

class QelBreakInfo;
class QelFrFCompositeCurveMapping;
class QelFrFCoupling;
class QelFrFNormalMultiComb;
class QelFrFObject;
class QelFrFRefElement;
class QelFrFSetOfBaseCurves;
struct QelSectionDeviations;
class QelFrFSetOfGuides;
class QelFrFShapeConstraint;
class QelFrFSweepMesh;
class QelFrFSweepShape;
class QelMathTransformation;
class QelMathVector;
class QelNewNormalFunction;
class QelSweepOrdering;

/// The curve-curve front-end: it keeps the caller's guides and profiles (one reference on each),
/// orders them, builds the set of guides, the moving frame, the couplings, the sweep mesh, the set
/// of base curves and the curve-curve shapes, places each profile on the spine and hands the
/// shapes to its engine. A change of input clears what was built; the next query builds again.
class QelCrvCrvSweepCx2 : public QelCrvCrvSweep {
 public:
  QelCrvCrvSweepCx2(QelGeoFactory* factory, QelFrFCompositeCurve** guides, int guideCount,
                    QelFrFCompositeCurve** profiles, int profileCount);
  /// Copies the inputs of `source` and duplicates its moving frame, which must exist.
  explicit QelCrvCrvSweepCx2(QelCrvCrvSweepCx2& source);
  ~QelCrvCrvSweepCx2() override;
  QelCrvCrvSweepCx2& operator=(const QelCrvCrvSweepCx2&) = delete;

  // ---- The generalized sweep ----
  void SetSmoothOption(int option) override;
  const double* GetViewingDir() override;
  void SetViewingDir(const double* direction) override;
  QelFrFCompositeCurve* GetMasterGuide() override { return _MasterGuide; }
  void SetMasterGuide(QelFrFCompositeCurve* guide) override;
  QelFrFProfile* GetMasterProfile() override;
  void SetProfile(QelFrFCompositeCurve* profile) override;
  void SetMovingFrame(QelFrFMovingFrame* frame) override;
  QelFrFMovingFrame* GetMovingFrame() override;
  QelFrFSweepChecker* GetSweepChecker() override;
  /// Runs the engine; from the level that says so, refuses a run that took its least step past its
  /// tolerance where the guides or the profiles held lie beyond it.
  void Run() override;
  QelGeneralizedSweepSurfaceCx2* GetEngine() override { return _Engine.get(); }
  QelGeneralizedSweepSurface* GetOwner() override { return this; }
  void BuildShape() override;
  bool IsSweepOperator() override { return true; }
  [[noreturn]] void RaiseError(QelError* error) override;
  int IncrementUseCount() override { return (*_UseCountPointer)++; }
  int DecrementUseCount() override { return --(*_UseCountPointer); }
  int* ResetUseCount() override;

  // ---- The curve-curve sweep ----
  void SetProfileContinuity(int sides, int curvatureSides, const QelMathPlane* plane) override;
  void SetGuideContinuity(int guide, int continuity, const QelMathPlane* plane) override;
  void SetSectionSolverEngine(QelSectionSolverEngine* engine) override { _Solver = engine; }
  void SetStretchToSpineEnds(int mode) override { _StretchMode = mode; }
  QelFrFCompositeCurve* GetImplicitProfile() override;
  double GetProfileParameter(int profile, double* firstArea, double* secondArea) override;
  void GetAreaValues(double parameter, double* firstArea, double* secondArea) override;
  void SetTangencyCondition() override;
  void SetTangencyGuide(QelFrFCompositeCurve* guide) override;
  void SetFunctionalGuides(QelFrFCompositeCurve** guides, int count) override;
  void SetExactProfiles() override;
  void SetOrderingTolerance(double tolerance) override;
  void SetAreaLaw(QelLaw* law) override;

  // ---- Read by the tests ----
  int GetStartContinuity() const { return _StartContinuity; }
  int GetEndContinuity() const { return _EndContinuity; }
  const QelMathVector* GetStartDirection() const { return _StartDirection.get(); }
  const QelGuideTgt* GetGuideTangency(int guide) const;
  double GetOrderingTolerance() const { return _OrderingTolerance; }
  QelFrFCompositeCurve* GetSpine() const { return _Spine; }
  QelFrFSetOfBaseCurves* GetSetOfBaseCurves() const { return _BaseCurves; }
  int GetMasterProfileIndex() const { return _MasterProfileIndex; }

  /// The guide indices along the first profile, one per curve: new[], the caller's; null and 0
  /// without base curves.
  int* GetGuideIndicesAlongProfile(int& count);
  /// The 1-based rank of the tangency guide among the ordered guides, else among the functional
  /// guides (`functional` then true); 0 when none.
  void GetTangencyGuideRank(int& rank, bool& functional);
  /// Places every profile on the spine: its frame parameter, the plane checks, the seam of a
  /// closed spine and the stretch to the spine ends.
  void PositionProfiles(QelSweepOrdering* ordering, QelFrFSweepMesh* mesh,
                        const QelMathPoint* start, const QelMathPoint* end);

 private:
  struct Placement;

  void InitDefaults();
  void ClearObjects(bool keep);
  void ClearAll();
  void ClearIfBuilt();
  /// `BuildShape` without generating shape, `Synchronize` otherwise.
  void BuildOrSynchronize();
  bool IsBuilt() const;
  int Level() const;

  void BuildObjects();
  void BuildSweepMesh(QelSweepOrdering* ordering);
  void OrderInputs(QelSweepOrdering* ordering);
  void BuildFrame();
  void BuildCouplings();
  void BuildBaseCurves();
  /// The largest deviations asked of the conversions of the sections.
  QelSectionDeviations SectionDeviations() const;
  /// Refuses a result tolerance finer than the marching keeps.
  void RefuseUnreachableTolerance() const;
  /// The result tolerance that the marching will keep, the switch's where it gives one.
  double MarchedResultTolerance() const;
  /// Whether the result tolerance now asks the sections another bound than they were built with.
  bool SectionsAskedAnew() const;
  void BuildConstraint();
  void BuildGeneratingShape();
  void PassGuideIndicesToProfile();
  void Synchronize();
  void ApplySectionSolverSettings();
  void BuildMultiShape();
  /// The multi-shape's domains, from the function-guide coupling along the frame.
  void SetFunctionGuideDomains(QelFrFSweepShape* multi);
  void UpdateExtrudedSweeps();
  /// Whether the smoothing of the break information applies: smoothing on, an intersection
  /// coupling, guides with tangency records, and several frame domains or a forced C1 cut.
  bool IsSmoothBreakInfoNeeded();
  /// Smooths the profile curvature at the first and the last break of the first profile.
  void Create_SmoothBreakInfoG2();
  /// The placements of the end profiles that the speed laws of the profile combs need, then the
  /// comb extraction.
  void ExtractCombs(int n);
  /// Raises to degree 5 the arcs of the sections that end on a guide asking for curvature
  /// continuity; n is the number of arcs of a section.
  void RaiseArcsAtCurvatureGuides(int n);
  /// Extracts the guide combs (kept here) and hands the profile end combs and the break
  /// informations of the n + 1 vertices to the set of base curves. The transformation arrays
  /// hold n entries each, or are null.
  void Create_CombExtraction(int n, QelFrFSweepMesh* mesh, QelMathPoint* start, QelMathPoint* end,
                             const double speeds[2], QelMathTransformation** startA,
                             QelMathTransformation** endA, QelMathTransformation** startB,
                             QelMathTransformation** endB);
  /// Smooths the field of surface normals along each guide with a tangency condition into the
  /// break information of the vertex where it crosses the profiles.
  void Create_SmoothBreakInfo();
  /// Saves the curves of both chains to the dump "CrvCrvSmooth", when it is on.
  void DumpSmoothedCurves(QelFrFCompositeCurve* const pair[2]);
  /// The two smoothings of one guide's normals: through curve functions, or through combs.
  void SmoothGuideByFunctions(int guide, QelFrFRefElement* element, QelBreakInfo* info,
                              const int* signs, int& successes, int candidates);
  void SmoothGuideByCombs(QelFrFRefElement* element, QelBreakInfo* info);
  /// The general combs of that smoothing, on `object`: one for each piece of each curve of the
  /// element's chain between its curvature discontinuities, in the mapping's global parameter.
  void CutIntoNormalCombs(QelFrFObject& object, QelFrFRefElement* element,
                          QelFrFCompositeCurveMapping* mapping,
                          std::vector<std::unique_ptr<QelNewNormalFunction>>& combs);
  /// Deletes the guide combs.
  void ClearGuideCombs();

  void PlaceOne(Placement& state, int i, QelSweepOrdering* ordering, QelFrFSweepMesh* mesh,
                const QelMathPoint* start, const QelMathPoint* end);
  void CheckCoplanar(int i, double t, QelFrFSweepMesh* mesh, const QelMathPoint* start,
                     const QelMathPoint* end, double tol);
  [[noreturn]] void RaiseNoPosition(int i, QelFrFCompositeCurve* guide);
  void FixSeam(const Placement& state);
  void StretchToSpineEnds(QelSweepOrdering* ordering);

  std::unique_ptr<QelGeneralizedSweepSurfaceCx2> _Engine;
  QelFrFMovingFrame* _Frame = nullptr;
  QelFrFSetOfGuides* _Guides = nullptr;
  QelFrFCoupling* _Coupling = nullptr;
  QelFrFSetOfBaseCurves* _BaseCurves = nullptr;
  QelFrFShapeConstraint* _Constraint = nullptr;  // the shapes' constraint array of one
  QelFrFCoupling* _FunctionCoupling = nullptr;
  bool _GuidesOwned = false, _BaseCurvesOwned = false, _FrameOwned = false,
       _ConstraintOwned = false;
  QelFrFCompositeCurve* _Spine = nullptr;          // held
  QelFrFCompositeCurve* _MasterGuide = nullptr;    // held
  QelFrFCompositeCurve* _TangencyGuide = nullptr;  // not held
  QelFrFCompositeCurve* _FirstProfile = nullptr;   // held
  QelFrFCompositeCurve* _ImplicitProfile = nullptr;
  bool _ImplicitOwned = false;
  std::vector<QelFrFCompositeCurve*> _GuideCurves;       // each held
  std::vector<QelFrFCompositeCurve*> _FunctionalGuides;  // not held
  std::vector<QelFrFCompositeCurve*> _ProfileCurves;     // each held
  std::vector<QelFrFCompositeCurve*> _OrderedGuides, _OrderedProfiles;
  int _StartContinuity = 0, _EndContinuity = 0;
  std::unique_ptr<QelMathVector> _StartDirection, _EndDirection;
  std::vector<QelMathVector> _GuideDirections;
  int _MasterProfileIndex = 0, _MasterGuideIndex = 0;
  int _MasterProfileOrientation = 1;
  std::vector<int> _ProfileOrientations;
  QelSectionSolverEngine* _Solver = nullptr;
  std::vector<std::unique_ptr<QelGuideTgt>> _GuideTangencies;  // input order
  std::vector<QelGuideTgt*> _OrderedTangencies;                // sweep order
  int _StretchMode = 0;
  std::vector<int> _GuideOrder;
  bool _TangencyCondition = false;
  std::unique_ptr<double[]> _ViewingDirection;
  bool _ExactProfiles = false;
  double _OrderingTolerance = 0.0;
  int _FunctionGuideCount = 0;
  QelLaw* _AreaLaw = nullptr;
  bool _AreaLawSet = false;
  QelRawCollint _GuideNumbers;
  std::unique_ptr<QelFrFSweepMesh> _Mesh;
  std::vector<QelFrFNormalMultiComb*> _GuideCombs;  // one slot per break, each owned or null
  std::unique_ptr<QelMathPoint> _FixedStart, _FixedEnd;
  bool _AllProfilesClosed = false;
  double _BuiltSectionDeviation = 0.0;  // the bound of every section at the last build, 0 for none
  int _UseCount = 1;
  int* _UseCountPointer = &_UseCount;
};

/// The switches "Vyr_Loft_ForceG2Continuity" and "Vyr_Loft_ProfileFitting_Order6", read once when
/// the debug facility is available, else 0.
int QelLoftForceG2Continuity();
int QelLoftProfileFittingOrder6();

}  // namespace galvorn
