#pragma once

#include <memory>

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/sweep/interfaces/shape.h"

namespace galvorn {

class QelError;
class QelFrFRefElement;
class QelFrFSetOfBaseCurves;

/// The one implementation of the sweep-shape interfaces, from which every sweep, blend,
/// extrapolation and match shape derives. It holds what a shape needs besides its evaluation: the
/// inputs (each owned only while its flag says so), the domains with the current one, the break
/// parameters, three tolerances, the normal-smoothing settings and the links of a chain of shapes.
///
/// Two layouts of domain index tables exist. The sweep shapes keep, for n domains and G guides,
/// the spine's n entries, then entry n + d x G + g for guide g in domain d. The blend family keeps
/// entry g x n + d and reads its own tables.
///
/// Shapes are made by their factories and destroyed, chain and all, by `Remove`. The concrete
/// shape answers `GetNbOfArcs`, `EvalArcs`, `EvalArcsAtParameters`, `EvalPoints` and
/// `EvalPointSet`, with frame and coupling already switched to the current domain.
class QelFrFSweepShapeCx2 : public QelFrFGeneralBlextShape {
 public:
  QelFrFSweepShapeCx2(const QelFrFSweepShapeCx2&) = delete;
  QelFrFSweepShapeCx2& operator=(const QelFrFSweepShapeCx2&) = delete;
  /// Destroys the owned inputs: profile, coupling, frame, guides, then each constraint. Never
  /// another shape.
  ~QelFrFSweepShapeCx2() override;

  // ---- The free-form object ----
  /// Keeps the shape's own copy equal to the object's factory.
  void SetFactory(QelGeoFactory* factory) override;
  /// The shape's own copy; a copy that differs from the object's factory is reported, null.
  QelGeoFactory* GetFactory(int silent = 0) const override;

  // ---- The generating shape ----
  double GetParameterScale() override;
  void SetCoupling(QelFrFCoupling* coupling) override;
  QelFrFCoupling* GetCoupling() override { return _Coupling; }
  void SetMovingFrame(QelFrFMovingFrame* frame) override;
  QelFrFMovingFrame* GetMovingFrame() override { return _Frame; }
  int GetNbShapeConstraints() const override { return _NbConstraints; }
  QelFrFShapeConstraint** GetShapeConstraints() override { return _Constraints; }
  QelFrFShapeConstraint* GetShapeConstraint(int i) override;
  void SetShapeConstraints(int n, QelFrFShapeConstraint** constraints) override;
  bool GetPointTypes(int*& types, int& count) override;
  void GetBreakParameters(QelRawColldouble& params) override;
  /// The coupling's C1 cuts; in mode 2 also the frame's, sorted and thinned.
  void PrepareEvaluation(int mode, int option, QelRawColldouble& params,
                         QelRawCollint& guideIndices) override;
  void SetSolverValue(QelRawColldouble& params) override;
  int GetNbDomains() const override { return _NbDomains; }
  const QelMathInterval* GetDomain(int i) const override;
  /// Copies the intervals and (G + 1) x n entries of each table, tells the frame and the
  /// coupling, and makes domain 0 current.
  void SetDomains(int n, const QelMathInterval* domains, const int* firstCurve,
                  const int* lastCurve) override;
  /// Sets n intervals without index tables: later domain changes reach neither frame nor
  /// coupling.
  void SetDomainIntervals(const QelMathInterval* domains, int n) override;
  void SetCurrentDomain(int i) override;
  int GetCurrentDomain() const override { return _CurrentDomain; }
  /// Null without profile; else the sections of each domain at its parameters, domain after
  /// domain. The current domain is left as it is.
  QelFrFMultiFormResult* EvalArcsForDomains(QelMathSetOfPointsND** parametersPerDomain) override;
  int GetNbOfPoints() override { return _NbSectionPoints; }
  void SetFastEval(int on) override;
  /// 1, 0, 0.
  void GetFastEvalInfo(int& first, int& second, int& third) const override;
  /// Status 1, step 0.
  void GetDiscernment(int& flag, double& value) const override;
  bool EvalProfilePoints(double w, double* derivative) override;
  bool EvalProfileVectors(double w, QelMathSetOfVectors* vectors) override;
  bool QuerySectionDataA() override { return false; }
  bool QuerySectionDataB(double w, QelMathSetOfVectors& second) override;
  bool QuerySectionDataC() override { return false; }
  bool QuerySectionDataD() override { return false; }
  bool QuerySectionDataE() override { return false; }
  void EvalPointsWithOption(double w, double* xyzw) override;
  bool IsSectionOptionSet() const override { return false; }
  /// Length, angular and third tolerance; answers false.
  bool SetTolerances(const double values[3]) override;
  /// Reported, 0.
  double EvalStep(double w, int given, const double* xyz) override;
  /// Reported.
  void DataForNextEval(int kind, int* ints, double* reals) override;
  void DataFromLastEval(int kind, int* ints, double* reals) override;

  // ---- The sweep shape ----
  QelFrFSetOfGuides* GetGuides() override { return _Guides; }
  void SetGuides(QelFrFSetOfGuides* guides) override;
  /// The frame's spine is not the guide expected to carry it.
  void SetSectionFlag() override { _SpineDistinctFromGuide = 1; }
  bool GetSectionFlag() const override { return _SpineDistinctFromGuide != 0; }
  QelFrFObject* GetProfile() override { return _Profile; }
  void SetProfile(QelFrFObject* profile) override;
  bool GetGuideOrientations(int* signs, int n) override;
  /// The guide that carries the spine, and the profile the shape works on.
  void SetIntOptionA(int value) override { _GuideIndex = value; }
  void SetIntOptionB(int value) override { _ProfileIndex = value; }
  int GetIntOptionA() const override { return _GuideIndex; }
  int GetIntOptionB() const override { return _ProfileIndex; }
  void SweepHookA(int option) override;
  void SetShapeOptionA(int value) override;
  QelFrFProfile* GetCurrentProfile() override { return nullptr; }
  void SetShapeOptionB(int value) override;
  void SetSectionSolverEngine(QelSectionSolverEngine* engine) override;
  void SetFunctionGuide(QelFrFCoupling* coupling) override;
  void SetSpineGuide(int index, bool functionGuide) override;
  void InitiateAbstractProfile() override;
  void SetDomainOffset(int offset) override;
  void SetNextShape(QelFrFSweepShape* shape) override;
  void SetPreviousShape(QelFrFSweepShape* shape) override;
  void SetFirstShape(QelFrFSweepShape* shape) override;
  void SetLastShape(QelFrFSweepShape* shape) override;
  void SetIntList(int kind, QelRawCollint values) override;
  /// The normal smoothing: mode (0 none), maximum deviation and tolerance (-1 unset).
  void SetIntOptionC(int value) override { _SmoothingMode = value; }
  int GetIntOptionC() const override { return _SmoothingMode; }
  void SetRealOptionA(double value) override {
    QelRequireFinite(value, "MaxDeviation", QelInputErrorClass::kOperator);
    _MaxDeviation = value;
  }
  double GetRealOptionA() const override { return _MaxDeviation; }
  void SetRealOptionB(double value) override {
    QelRequireFinite(value, "SmoothingTolerance", QelInputErrorClass::kOperator);
    _SmoothingTolerance = value;
  }
  double GetRealOptionB() const override { return _SmoothingTolerance; }
  /// Every parameter is checked before the list is taken.
  void SetBreakParams(const QelRawColldouble& params) override;
  void SweepHookC() override;
  void MapProfileParam(const QelFrFCCvParam& in, QelFrFCCvParam& out) override;
  QelCurve** CreateSectionArcsAtGuideParam(const QelFrFCCvParam& guideParam,
                                           QelGeoFactory* factory) override;
  QelCurve** CreateSectionArcs(double w, QelGeoFactory* factory) override;
  QelCurve* CreateSectionArc(int arc, double w, QelGeoFactory* factory) override;
  /// False here; the explicit-profile shapes compute it.
  bool ComputeTransformation(double w, QelMathTransformation& placement,
                             const QelMathPoint* hint = nullptr) override;
  bool ComputeTransformationAt(double w, QelMathTransformation& placement) override;
  QelMathTransformation* CreateTransformation(double w) override;
  int GetNbShapesInChain() override;
  QelFrFSweepShape** GetShapesInChain(int& n) override;
  void GetAxisSystemAtGuideParam(const QelFrFCCvParam& guideParam, QelMathAxis& axis) override;
  /// Nothing here; the explicit-profile shapes compute it.
  void GetAxisSystem(double w, QelMathAxis& axis, const QelMathPoint* hint = nullptr,
                     void* reserved = nullptr) override;
  /// Reported: no sweep shape provides it.
  void GetEndProfileTransformations(int lastEnd, double& h, QelMathTransformation* first,
                                    QelMathTransformation* second) override;
  void PrepareShape() override;
  /// Only the curve-curve shape accepts it.
  void SetEvalData(int* data) override;

  // ---- The blend and extrapolation shapes ----
  QelMathInterval* GetDomains() override { return _Domains; }
  void SetBlextFlag() override { _ClosedOnSpine = 1; }
  void BlextHookA() override {}
  int BlextQueryA() override { return 0; }
  void BlextHookB() override {}
  void ClearNormalInversions() override {}
  void SetTgtNormType(int) override {}
  void SetTangentLengthMode(int) override {}
  void GetDomainCurveIndices(int*, int*) override {}
  void SetRangeInfo(QelFrFCompositeCurve* const[4], QelFrFSmoothedComb* const[2],
                    QelFrFSmoothedComb*) override {}
  void ApplyImposedDirections() override {}
  void SmoothImposedDirections() override {}
  void SetSideValue(int, int, double) override {}
  void ScaleTensionValue(int, int, double) override {}
  void SetReferenceSide(int) override {}
  void ImposeEndDirection(int, const QelMathVector&) override {}
  void AddImposedDirections(int, const QelRawColldouble&, const QelRawColldouble&,
                            const QelRawCollint&) override {}
  bool IsReferenceSide(int) override { return false; }

  // ---- Added by this base ----
  /// Called when `SetCurrentDomain` changes the current domain.
  virtual void OnCurrentDomainChanged() {}
  /// Null: no section deformation here.
  virtual QelVyrVirtual* GetSectionDeformEngine() { return nullptr; }
  /// The angle jump of the section's end rows at w across the border between the domains
  /// pair[0] and pair[1], written to `angles`; nothing here.
  virtual void EvalBorderJump(double /*w*/, double* /*angles*/, const int /*pair*/[2]) {}

  /// A smoothed normal comb of the reference element's support along the sweep, which the caller
  /// owns; null when the older generation fails (smoothing is then switched off).
  /// `normalKind` is the guide number from 1 of the normal functions; `useShapeInputs` builds them
  /// on the shape's frame and coupling; a tolerance of 0 or less takes the factory's angular
  /// resolution; `combCleaner` selects the newer generation; `keepDomain` restores the current
  /// domain.
  QelFrFSmoothedComb* SmoothNormal(QelFrFCoupling* coupling, QelFrFCompositeCurve* support,
                                   QelFrFMovingFrame* frame, QelFrFRefElement* element,
                                   int normalKind, int useShapeInputs, int closed, double tolerance,
                                   int combCleaner, int keepDomain);

  /// The C1 discontinuities of a chain as frame parameters, each with its curve index, in
  /// increasing order of parameter. With a coupling, its own cuts.
  void ComputeC1Parameters(QelFrFCoupling* coupling, QelFrFCompositeCurve* chain,
                           QelFrFMovingFrame* frame, QelRawColldouble& params,
                           QelRawCollint& curveIndices);

  /// The error a shape raises when its evaluation at w fails: with a body, the section plane at w
  /// as diagnosis. Without a message, "TopOpInSweepInternalError_ERR_7504". The error is never
  /// left empty.
  void CreateSweepError(int withBody, const char* messageId, double w,
                        std::unique_ptr<QelError>& error);
  void CreateSweepError(int withBody, double w, std::unique_ptr<QelError>& error);

  /// Frees the intervals and both index tables.
  void ReleaseDomains();

  /// Both 1 from the level of the checked profile directions on, else both 0.
  void GetProfileDirectionFlags(int& first, int& second) const;

  /// The length that scales the curvature at the profile's ends; 0 unless a shape sets it.
  double GetProfileSize() const { return _ProfileSize; }

  /// The chain rank, from 1.
  int GetChainRank() const { return _ChainRank; }
  QelFrFSweepShapeCx2* GetFirstShape() const { return _FirstShape; }
  QelFrFSweepShapeCx2* GetLastShape() const { return _LastShape; }
  QelFrFSweepShapeCx2* GetPreviousShape() const { return _PreviousShape; }
  QelFrFSweepShapeCx2* GetNextShape() const { return _NextShape; }
  /// The index tables, null until `SetDomains`.
  const int* GetDomainFirstIndices() const { return _DomainFirstIndices; }
  const int* GetDomainLastIndices() const { return _DomainLastIndices; }
  /// G: the coupling's guides when the domains were last set.
  int GetNbDomainGuides() const { return _NbDomainGuides; }
  const QelRawColldouble& GetBreakParams() const { return _BreakParameters; }
  double GetLengthTolerance() const { return _LengthTolerance; }
  double GetAngularTolerance() const { return _AngularTolerance; }
  double GetThirdTolerance() const { return _ThirdTolerance; }
  bool IsClosedOnSpine() const { return _ClosedOnSpine != 0; }
  /// The ownership flags of the coupling and the frame.
  bool OwnsCoupling() const { return _OwnsCoupling != 0; }
  bool OwnsFrame() const { return _OwnsFrame != 0; }

 protected:
  /// Stores the inputs, owned or not by the one flag, and links the shape behind `previous`.
  QelFrFSweepShapeCx2(const QelFrFObject* owner, QelFrFSetOfGuides* guides, QelFrFObject* profile,
                      QelFrFMovingFrame* frame, QelFrFCoupling* coupling,
                      QelFrFShapeConstraint** constraints, int nbConstraints,
                      QelFrFSweepShapeCx2* previous, int ownsInputs);

  /// Stores the coupling, destroying a former one that was owned, with its ownership flag.
  void StoreCoupling(QelFrFCoupling* coupling, int owns);
  void StoreFrame(QelFrFMovingFrame* frame, int owns);

  /// Where `CreateSectionArcsAtGuideParam` and `GetAxisSystemAtGuideParam` evaluate: the chain
  /// shape and domain that hold a spine position, or null.
  QelFrFSweepShapeCx2* LocateSpinePosition(const QelFrFCCvParam& position, int& domain);
  /// Runs the action on the located shape with that domain current, and restores its domain.
  template <class Action>
  bool AtSpinePosition(const QelFrFCCvParam& position, Action&& action);

  QelGeoFactory* _Factory = nullptr;
  QelFrFCoupling* _Coupling = nullptr;
  QelFrFSetOfGuides* _Guides = nullptr;
  QelFrFShapeConstraint** _Constraints = nullptr;
  QelMathInterval* _Domains = nullptr;
  int _NbDomains = 1;
  int* _DomainFirstIndices = nullptr;
  int* _DomainLastIndices = nullptr;
  int _CurrentDomain = 0;
  int _ChainRank = 1;
  int _NbDomainGuides = 0;
  int _NbSectionPoints = 0;
  double _ConstructionLength = 0.0;
  double _LengthTolerance = 0.0005;
  double _AngularTolerance = 0.0;
  double _ThirdTolerance = -1.0;
  QelFrFMovingFrame* _Frame = nullptr;
  QelFrFObject* _Profile = nullptr;
  int _NbConstraints = 0;
  unsigned char _ClosedOnSpine = 0;
  unsigned char _OwnsCoupling = 0;
  unsigned char _OwnsGuides = 0;
  unsigned char _OwnsConstraints = 0;
  unsigned char _OwnsFrame = 0;
  unsigned char _OwnsProfile = 0;
  unsigned char _SpineDistinctFromGuide = 0;
  int _ProfileIndex = 0;
  int _GuideIndex = 0;
  QelFrFSweepShapeCx2* _PreviousShape = nullptr;
  QelFrFSweepShapeCx2* _NextShape = nullptr;
  QelFrFSweepShapeCx2* _FirstShape = nullptr;
  QelFrFSweepShapeCx2* _LastShape = nullptr;
  int _SmoothingMode = 0;
  double _SmoothingTolerance = -1.0;
  double _MaxDeviation = -1.0;
  QelRawColldouble _BreakParameters;
  /// Fields that later shapes use: a length that scales the curvature at the profile's ends, the
  /// first of the shape's domains in the coupling's numbering (-999 none), the numbers of guide
  /// curves and of section points those shapes count, and the parameter length.
  double _ProfileSize = 0.0;
  int _CouplingDomainOffset = -999;
  int _NbGuideCurves = 0;
  int _NbSectionPointsOfShape = 0;
  double _ParameterLength = 0.0;
};

}  // namespace galvorn
