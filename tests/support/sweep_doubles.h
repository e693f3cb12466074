#pragma once

#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "galvorn/sweep/interfaces/profile.h"
#include "galvorn/sweep/interfaces/shape.h"

// One class per sweep interface that answers every operation with 0, false, null or nothing. A
// test derives from the one it needs and overrides what it reads. Each can count its destruction.

namespace galvorn::sweep_doubles {

/// Adds one to the caller's counter, when set, as the object dies.
struct DestructionCount {
  // Points at a counter that the test owns and that must outlive the object. With `int deaths = 0`
  // and `count = &deaths`, destroying the object makes `deaths` 1; left null, nothing is counted.
  int* count = nullptr;
  DestructionCount() = default;
  // Copying is ruled out so that two objects never share a counter by accident. It also deletes
  // the implicit copy constructor of a class that has this as a member, which is why the copyable
  // doubles write their own.
  DestructionCount(const DestructionCount&) = delete;
  DestructionCount& operator=(const DestructionCount&) = delete;
  // As a member of a double, this runs after the destructor bodies of the double and of a test
  // class derived from it, and before the destructors of the interface bases.
  ~DestructionCount() {
    if (count) ++*count;
  }
};

// Stands for a frame without spine, guide or domains. Where an operation has output parameters,
// they are written only if the body below shows it, so a caller should set them before the call or
// look at the returned flag first.
class NullFrame : public QelFrFMovingFrame {
 public:
  explicit NullFrame(const QelFrFObject& model) : QelFrFMovingFrame(model) {}
  // Takes another frame by pointer and hands it to the matching base constructor. Like the other
  // constructors, it starts with no destruction counter.
  explicit NullFrame(const QelFrFMovingFrame* other) : QelFrFMovingFrame(other) {}
  // Copies the base part only. `destructions` starts afresh with a null counter, so the death of a
  // copy is not added to the original's count unless the test sets a counter on the copy as well.
  NullFrame(const NullFrame& other) : QelFrFMovingFrame(other) {}

  DestructionCount destructions;

  // The qualified name makes this a plain call to the version of `QelFrFObject`. Without the
  // qualification the override would call itself without end.
  void SetFactory(QelGeoFactory* factory) override { QelFrFObject::SetFactory(factory); }
  int IsOfType(int) const override { return 0; }
  int GetType() const override { return 0; }
  void SetCcvMasterGuide(const QelFrFCompositeCurve*) override {}
  QelFrFCompositeCurve* GetCcvMasterGuide() const override { return nullptr; }
  void SetDominantGuideIndex(int) override {}
  void SetViewingDirection(const QelMathDirection&) override {}
  const QelMathDirection* GetViewingDirection() override { return nullptr; }
  // The null result comes with an untouched direction: the second argument still holds what the
  // caller put there.
  const QelMathDirection* CopyViewingDirection(int, QelMathDirection&) override { return nullptr; }
  QelMovingFrameStruct GetMovingFrameStruct() override { return {}; }
  void SetSmoothingMode(int) override {}
  void SetSmoothingValue(double) override {}
  int GetSmoothingMode() const override { return 0; }
  // Unlike the mode, which is 0, the value is -1.0, whatever `SetSmoothingValue` was given.
  double GetSmoothingValue() const override { return -1.0; }
  void SetMovingDomain(const double*) override {}
  const double* GetMovingDomain() const override { return nullptr; }
  const QelMathInterval* GetDomain(int) const override { return nullptr; }
  // The length is 1.0 rather than 0, so a division by it stays finite.
  double GetParameterLength() override { return 1.0; }
  int GetNbDomains() const override { return 0; }
  void SetDomains(const QelMathInterval*, int, const int*, const int*) override {}
  void SetCurrentDomain(int) override {}
  int GetCurrentDomain() const override { return 0; }
  void ComputeMovingDomain(QelGeoFactory*, const QelMathPoint&, const QelMathPoint&) override {}
  void SetCoupling(QelFrFCoupling*) override {}
  QelFrFCoupling* GetCoupling() const override { return nullptr; }
  void UseCouplingParameter() override {}
  int GetSpinePlane(QelMathPlane&) override { return 0; }
  void SetExtrapolatedVertices(const QelRawCollint*) override {}
  void GetSpineDiscontinuities(QelRawCollint&, QelRawColldouble&) override {}
  QelFrFCompositeCurveMapping* GetSpineMapping() override { return nullptr; }
  void GetCcvParam(double, QelFrFCCvParam&) override {}
  int GetFrameParam(const QelFrFCCvParam&, double&) override { return 0; }
  void ComputeAxisSystem(double, QelMathPoint&, QelMathVector&, QelMathVector&,
                         QelMathVector&) override {}
  void GetAxisSystemAtCcvParam(const QelFrFCCvParam&, QelMathAxis&) override {}
  void GetAxisSystem(double, QelMathAxis&) override {}
  // With false, neither the axis nor the two derivative axes have been written. A test that
  // overrides this to give true must fill those its reader uses.
  bool GetAxisSystemDerivatives(double, QelMathAxis&, QelMathAxis*, QelMathAxis*) override {
    return false;
  }
  QelMathTransformation* CreateTransformationFromAxis(double) override { return nullptr; }
  QelMathTransformation* CreateTransformationToAxis(double) override { return nullptr; }
  QelMathPlane* CreatePlane(double) override { return nullptr; }
  QelMathPoint GetSpinePoint(double) override { return {}; }
  bool GetPointAndNormalDerivatives(double, QelMathPoint*, QelMathVector*, QelMathVector*,
                                    QelMathVector*, QelMathVector*, QelMathVector*) override {
    return false;
  }
  void ProjectPointMultiWithTolerance(QelGeoFactory*, const QelMathPoint&, int& count, double*&,
                                      int, double) override {
    // Only the count is set. The array pointer keeps its old value, so it must not be read or
    // freed on the strength of this call; the two overloads by other names below behave alike.
    count = 0;
  }
  void ProjectPointMultiCcvParams(QelGeoFactory*, const QelMathPoint&, int& count,
                                  QelFrFCCvParam*&) override {
    count = 0;
  }
  void ProjectPointMultiParams(QelGeoFactory*, const QelMathPoint&, int& count, double*&) override {
    count = 0;
  }
  void GetAxisSystemAtPoint(QelGeoFactory*, const QelMathPoint&, QelMathAxis&, int& ok) override {
    ok = 0;
  }
  double ProjectPointSingleParam(QelGeoFactory*, const QelMathPoint&, int& ok) override {
    // The flag is what marks the failure. The returned 0.0 could be taken for a real parameter if
    // `ok` were ignored.
    ok = 0;
    return 0.0;
  }
  // Passed on in the same way as the factory, by a qualified call that does not come back here.
  void SetFrFTopologyCallBacks(QelFrFTopologyCallBacks* callBacks) override {
    QelFrFObject::SetFrFTopologyCallBacks(callBacks);
  }
  void SetShape(QelFrFSweepShape*, int) override {}
  // This answers -1 while `GetCurrentDomain` answers 0. A test that gives the frame domains should
  // override both, along with `GetNbDomains` and `GetDomain`.
  int GetCurrentDomainIndex() const override { return -1; }
};

// Stands for a coupling with no guides and no imposed points. Every evaluation that returns a flag
// returns false and leaves its outputs alone. The single-guide and all-guide forms are
// independent, so a test overrides the exact form that its code under test calls.
class NullCoupling : public QelFrFCoupling {
 public:
  NullCoupling() = default;
  explicit NullCoupling(const QelFrFObject& owner) : QelFrFCoupling(owner) {}
  // Copies the base part and leaves the new object without a counter, as in `NullFrame`.
  NullCoupling(const NullCoupling& other) : QelFrFCoupling(other) {}

  DestructionCount destructions;

  void GetCouplingType(int& type) const override { type = 0; }
  int GetNbGuides() const override { return 0; }
  QelFrFCompositeCurve* GetGuide(int) const override { return nullptr; }
  // The orientation is 1 for any index, even though there are no guides, and stays 1 after
  // `SetGuideOrientation`.
  int GetGuideOrientation(int) const override { return 1; }
  void SetGuideOrientation(int, int) override {}
  int GetGuideDomainOrder(int) const override { return 0; }
  void SetGuideDomainOrder(int, int) override {}
  int SetMappingOptions(int, const int*, const int*) override { return 0; }
  // The result is 1.0 although no mapping is computed; the parameter range still comes back null.
  double ComputeMapping() override { return 1.0; }
  const double* GetParamRange() override { return nullptr; }
  int SetDomains(const QelMathInterval*, int, const QelRawCollint&, const QelRawCollint&) override {
    return 0;
  }
  void SetCurrentDomain(int) override {}
  // The answer is -999 even after `SetCurrentDomain(0)`. It cannot serve as an index, so code that
  // reads the domain back needs an override that stores it.
  int GetCurrentDomain() const override { return -999; }
  void SetC1Cuts(const QelRawCollint&, unsigned char) override {}
  // Only the status is written. The collection is not emptied, so entries from an earlier use are
  // still in it afterwards.
  void GetC1Cuts(QelRawCollint&, int& status) override { status = 0; }
  void SetCurrentPiece(int) override {}
  int GetCurrentPiece() const override { return 0; }
  void ComputeC1Cuts(int, QelRawColldouble&, QelRawCollint&, int, int) override {}
  void SortCuts(int, double, QelRawCollint&, QelRawColldouble&) override {}
  bool EvalAllGuides(const QelFrFCCvParam&, QelFrFCCvParam*) override { return false; }
  bool EvalGuide(const QelFrFCCvParam&, int, QelFrFCCvParam&) override { return false; }
  bool EvalGuideWithDerivatives(double, int, QelFrFCCvParam&, double*, double*) override {
    return false;
  }
  bool EvalAllGuidesWithDerivatives(double, QelFrFCCvParam*, double*, double*) override {
    return false;
  }
  bool GetAllCcvParamsOnGuide(double, int, QelRawCollPV&) override { return false; }
  bool GetCcvParamOnGuide(double, int, QelFrFCCvParam&, const QelMathPoint*) override {
    return false;
  }
  bool TryGetCrvParamOnGuide(double, int, unsigned char*, int&, QelCrvParam&) override {
    return false;
  }
  bool GetCrvParamOnGuide(double, int, int&, QelCrvParam&) override { return false; }
  void GetCcvParamsOnAllGuides(double, QelFrFCCvParam*) override {}
  void GetCrvParamsOnAllGuides(double, int*, QelCrvParam*) override {}
  bool GetCouplingParam(int, int, const QelCrvParam&, double&) override { return false; }
  void GetPlane(QelMathPlane&) override {}
  void SetContinuationMode(unsigned char) override {}
  QelFrFCCvLimits* GetGuideLimits() override { return nullptr; }
  void SetImposedPoints(int, QelFrFCCvParam**) override {}
  void SetImposedPointsByCrvParams(int, int**, QelCrvParam**) override {}
  void ImposeCurveJunctions() override {}
  // The pointer is neither stored nor deleted. A point handed over here stays with the test, and
  // `GetNbImposedPoints` goes on answering 0.
  void AddImposedPoint(QelFrFCCvParam*) override {}
  QelFrFCCvParam* GetImposedPoint(int) override { return nullptr; }
  QelFrFCCvParam** GetImposedPoints() override { return nullptr; }
  void RemoveAllImposedPoints() override {}
  void RemoveImposedPoint(int) override {}
  void ReplaceImposedPoint(int, QelFrFCCvParam*) override {}
  int GetNbImposedPoints() const override { return 0; }
  // Both outputs are reset, unlike the projections of `NullFrame`, where the pointer keeps its old
  // value. A caller can test either one.
  void GetImposedParams(int& n, double*& params) override {
    n = 0;
    params = nullptr;
  }
  QelFrFCompositeCurveMapping** GetCompositeCurveMappings() override { return nullptr; }
  void SetGuidesLimits(const QelFrFCCvLimits*) override {}
  void SetGuideLimit(int, int, const QelFrFCCvParam&) override {}
  void SetContinuityOptions(int, int) override {}
  bool SetSmoothMapping(int) override { return false; }
  void ClearImposedPoints() override {}
  // No laws are made, so there is nothing for the caller to release.
  QelLaw** CreateMappingLaws() override { return nullptr; }
  void SetGuideLaws(QelLaw**) override {}
  void Reserved1() override {}
  void GetCrvParamsOnAllGuidesInRange(double, const int*, QelCrvParam*) override {}
  void SetWorkingRanges(const int*, const int*) override {}
  void ResetWorkingRanges() override {}
  void* GetReserved() override { return nullptr; }
  void Reserved2() override {}
  int GetDomainOrientation() const override { return 0; }
};

// Stands for a profile without curves or control points. It declares no copy constructor, and its
// counter member cannot be copied, so the class cannot be copied either; a test that needs a clone
// has to write that constructor itself.
class NullProfile : public QelFrFProfile {
 public:
  NullProfile(QelGeoFactory* factory, QelSoftwareConfiguration* configuration)
      : QelFrFProfile(factory, configuration) {}

  DestructionCount destructions;

  bool EvalControlPoints(double, const QelMathTransformation*, int, void*) override {
    return false;
  }
  void DeferEvaluationErrors() override {}
  void RaiseDeferredErrors() override {}
  bool HasPoleDeviation() const override { return false; }
  // The deviation is -1.0, not 0, so it cannot be mistaken for an exact fit. `HasPoleDeviation`
  // answers false to match.
  double ComputePoleDeviation(double, const QelMathTransformation*, int, const double*) override {
    return -1.0;
  }
  // The 3 in the brackets is not checked: the parameter is a plain `const double*` to the
  // compiler. An override has to rely on the caller for the length.
  void SetTolerances(const double[3]) override {}
  int GetNumberOfForms() const override { return 0; }
  QelCurve* GetCurve(int) override { return nullptr; }
  // The buffer operations such as `GetControlPoints` write nothing, in step with this 0. If a test
  // raises the count, it must override them too, or its caller reads numbers that were never set.
  int GetNumberOfControlPoints() const override { return 0; }

  QelFrFNurbsMultiForm* GetMultiForm(int) override { return nullptr; }
  QelCrvLimits GetCurveLimits(int) const override { return {}; }
  QelFrFCompositeCurve* GetCompositeCurve() override { return nullptr; }
  QelMathAxis* GetAxis() override { return nullptr; }
  QelMathPlane* GetPlane() override { return nullptr; }
  void GetControlPoints(double*) override {}
  void SetCurves(QelCurve**, int) override {}
  void SetAxis(const QelMathAxis*) override {}
  // False leaves the position reference unwritten. The three variants that follow are separate
  // operations and do not fall back on this one.
  bool ComputePositionOnFrame(QelGeoFactory*, QelFrFCompositeCurve*, QelFrFMovingFrame*, double&,
                              const double*) override {
    return false;
  }
  bool ComputePositionOnFrameDefault(QelGeoFactory*, QelFrFCompositeCurve*,
                                     QelFrFMovingFrame*) override {
    return false;
  }
  bool ComputePositionOnFrameVersioned(QelGeoFactory*, QelFrFCompositeCurve*, QelFrFMovingFrame*,
                                       double&) override {
    return false;
  }
  bool ComputePositionOnMasterGuide(QelGeoFactory*, QelFrFCompositeCurve*, QelFrFMovingFrame*,
                                    QelFrFCCvParam&, QelFrFCCvParam&) override {
    return false;
  }
  void ComputeAxisFromPlane() override {}
  void AddCurve(QelCurve*) override {}
  void ConvertParameter(const QelFrFCCvParam&, QelFrFCCvParam&) override {}
  void GetTransformedControlPoints(const QelMathTransformation*, double*) override {}
  void GetTransformedControlPointSet(const QelMathTransformation*, QelMathSetOfPoints*) override {}
  void GetTransformedControlPointSets(const QelMathTransformation*, QelMathSetOfPoints**) override {
  }
  double GetAttachedValue() const override { return 0.0; }
  void SetAttachedValue(double) override {}
  int* GetControlPointTags() override { return nullptr; }
  void SetControlPointTags(const int*) override {}
  void RecountControlPoints() override {}
  // The caller's own point comes back unchanged, as a reference to the argument: a point of (1, 2,
  // 3) is answered with (1, 2, 3). No member or local object is exposed, so the reference lasts as
  // long as the argument.
  QelMathPoint& GetStartPoint(QelMathPoint& point) const override { return point; }
  QelMathPoint& GetEndPoint(QelMathPoint& point) const override { return point; }
  void SetStartPoint(const QelMathPoint&) override {}
  void SetEndPoint(const QelMathPoint&) override {}
  int ComputeAxisFromPoints(QelMathAxis&) override { return 0; }
  void SetDirectionMultiForms(QelFrFNurbsMultiForm**, int, int) override {}
  int GetNumberOfDirections() const override { return 0; }
  int GetNumberOfSecondDirections() const override { return 0; }
  bool GetDirections(double*) override { return false; }
  void GetDirectionPoints(double*, double*, int) override {}
  void GetDirectionLines(QelMathLine*) override {}
  void SetAttachedObjects(QelPGMBreakInfo**, int) override {}
  // The pointer and the count are cleared together, so a loop over the objects does not run and
  // the pointer holds no stale address.
  void GetAttachedObjects(QelPGMBreakInfo**& objects, int& n) override {
    objects = nullptr;
    n = 0;
  }
  int GetPlanarityType() const override { return 0; }
};

// Repeats the neutral answers of `NullProfile` for the evaluation operations and adds those for
// side data, laws and smoothing. It is not derived from `NullProfile`, so a change to the shared
// answers has to be made in both. It cannot be copied, for the same reason.
class NullImplicitProfile : public QelFrFImplicitProfile {
 public:
  NullImplicitProfile(QelGeoFactory* factory, QelSoftwareConfiguration* configuration)
      : QelFrFImplicitProfile(factory, configuration) {}

  DestructionCount destructions;

  bool EvalControlPoints(double, const QelMathTransformation*, int, void*) override {
    return false;
  }
  void DeferEvaluationErrors() override {}
  void RaiseDeferredErrors() override {}
  bool HasPoleDeviation() const override { return false; }
  double ComputePoleDeviation(double, const QelMathTransformation*, int, const double*) override {
    return -1.0;
  }
  void SetTolerances(const double[3]) override {}
  // There is one form here, against none in `NullProfile`. A loop over the forms therefore runs
  // once and gets a null curve from `GetCurve`, unless the test overrides that as well.
  int GetNumberOfForms() const override { return 1; }
  QelCurve* GetCurve(int) override { return nullptr; }
  int GetNumberOfControlPoints() const override { return 0; }

  void SetShapeConstraints(int, QelFrFShapeConstraint**) override {}
  void SetCase(int) override {}
  int GetCase() const override { return 0; }
  int GetProfileType() const override { return 0; }
  bool IsConicSection() const override { return false; }
  bool HasHomogeneousFirstDerivative() const override { return false; }
  bool EvaluateHomogeneousFirstDerivative(double, double*) override { return false; }
  void GetSideData(int, int*, double*) override {}
  // The two kinds are not written when the answer is false.
  bool GetSideLawKinds(int[2]) override { return false; }
  void SetSmoothing(int, const QelRawCollint*) override {}
  void SetSmoothTolerance(double) override {}
  void SetCurvatureScaling(int, QelFrFCompositeCurve*, const double[3], QelLaw*) override {}
  void SmoothNormal() override {}
  void EvalSideDirections(double, const void*, int, const QelMathVector&, double*) override {}
  // None of the output arrays is filled, and no flag says so. A test whose code reads the side
  // data must override this operation.
  void ComputeSideData(QelFrFSweepShape*, int, double, const int[2], double[4], int[2],
                       int*) override {}
  void SetSideParameters(int, int, QelLaw**) override {}
  void ComputeSideVectors(QelFrFSweepShape*, int, int, const int[2], const double[2]) override {}
  void SetSegmentMode(int) override {}
};

/// The generating-shape operations with neutral answers, over any base that declares them, but
/// for the five that the external shape provides.
template <class Base>
class NullShapeOperations : public Base {
 public:
  // `Base` needs a constructor that takes this pointer. It must also declare every operation below
  // as virtual with the same signature, since `override` otherwise stops the compilation.
  explicit NullShapeOperations(const QelFrFObject* model) : Base(model) {}
  // Written out because the counter member would delete the implicit one. The layers above need no
  // copy constructor of their own: their implicit ones call this.
  NullShapeOperations(const NullShapeOperations& other) : Base(other) {}

  DestructionCount destructions;

  // A scale of 1.0 leaves a parameter unchanged when multiplied by it, where 0 would collapse it.
  double GetParameterScale() override { return 1.0; }
  void SetCoupling(QelFrFCoupling*) override {}
  QelFrFCoupling* GetCoupling() override { return nullptr; }
  void SetMovingFrame(QelFrFMovingFrame*) override {}
  QelFrFMovingFrame* GetMovingFrame() override { return nullptr; }
  int GetNbShapeConstraints() const override { return 0; }
  QelFrFShapeConstraint** GetShapeConstraints() override { return nullptr; }
  QelFrFShapeConstraint* GetShapeConstraint(int) override { return nullptr; }
  void SetShapeConstraints(int, QelFrFShapeConstraint**) override {}
  bool GetPointTypes(int*&, int&) override { return false; }
  // The list is emptied, not just left alone, so break parameters from an earlier call do not
  // survive. `PrepareEvaluation`, by contrast, leaves both of its lists as they were.
  void GetBreakParameters(QelRawColldouble& params) override { params.RemoveAll(); }
  void PrepareEvaluation(int, int, QelRawColldouble&, QelRawCollint&) override {}
  void SetSolverValue(QelRawColldouble&) override {}
  int GetNbDomains() const override { return 0; }
  const QelMathInterval* GetDomain(int) const override { return nullptr; }
  void SetDomains(int, const QelMathInterval*, const int*, const int*) override {}
  void SetDomainIntervals(const QelMathInterval*, int) override {}
  void SetCurrentDomain(int) override {}
  int GetCurrentDomain() const override { return 0; }
  int GetNbOfArcs() override { return 0; }
  // The null result goes with an arc count of 0. A test that raises `GetNbOfArcs` has to supply
  // the forms here too, because the two are not linked.
  QelFrFNurbsMultiForm** EvalArcs(double) override { return nullptr; }
  QelFrFMultiFormResult* EvalArcsForDomains(QelMathSetOfPointsND**) override { return nullptr; }
  QelFrFShapeResult* EvalArcsAtParameters(const QelMathSetOfPointsND*) override { return nullptr; }
  int GetNbOfPoints() override { return 0; }
  // Nothing is written to the buffer, which agrees with `GetNbOfPoints` being 0. Overriding that
  // count alone would leave the caller with unset coordinates.
  void EvalPoints(double, double*) override {}
  void EvalPointSet(double, QelMathSetOfPoints*) override {}
  bool EvalProfilePoints(double, double*) override { return false; }
  bool EvalProfileVectors(double, QelMathSetOfVectors*) override { return false; }
  bool QuerySectionDataA() override { return false; }
  bool QuerySectionDataB(double, QelMathSetOfVectors&) override { return false; }
  bool QuerySectionDataC() override { return false; }
  bool QuerySectionDataD() override { return false; }
  bool QuerySectionDataE() override { return false; }
  void EvalPointsWithOption(double, double*) override {}
  bool IsSectionOptionSet() const override { return false; }
  bool SetTolerances(const double[3]) override { return false; }
  // The step is 0.0 for any input, so a loop that advances by it would not move on; such a test
  // needs its own step.
  double EvalStep(double, int, const double*) override { return 0.0; }
};

/// An external shape: the caller's part of it.
using NullExternalShape = NullShapeOperations<QelFrFExternalShape>;

/// Every generating-shape operation.
template <class Base>
class NullGeneratingShapeOf : public NullShapeOperations<Base> {
 public:
  using NullShapeOperations<Base>::NullShapeOperations;

  void SetFastEval(int) override {}
  // All three outputs are set to 0, so the caller's variables need no initial value for this call.
  void GetFastEvalInfo(int& first, int& second, int& third) const override {
    first = second = third = 0;
  }
  // Here, in contrast, both references keep the caller's values.
  void GetDiscernment(int&, double&) const override {}
  void DataForNextEval(int, int*, double*) override {}
  void DataFromLastEval(int, int*, double*) override {}
};

/// A generating shape alone.
using NullGeneratingShape = NullGeneratingShapeOf<QelFrFGeneratingShape>;

/// A blend-family shape: every sweep and blext operation too.
class NullBlextShape : public NullGeneratingShapeOf<QelFrFGeneralBlextShape> {
 public:
  using NullGeneratingShapeOf::NullGeneratingShapeOf;

  QelFrFSetOfGuides* GetGuides() override { return nullptr; }
  void SetGuides(QelFrFSetOfGuides*) override {}
  void SetSectionFlag() override {}
  bool GetSectionFlag() const override { return false; }
  QelFrFObject* GetProfile() override { return nullptr; }
  void SetProfile(QelFrFObject*) override {}
  // The array is not filled, whatever length is passed; false is the only sign of that.
  bool GetGuideOrientations(int*, int) override { return false; }
  void SetIntOptionA(int) override {}
  void SetIntOptionB(int) override {}
  int GetIntOptionA() const override { return 0; }
  int GetIntOptionB() const override { return 0; }
  void SweepHookA(int) override {}
  void SetShapeOptionA(int) override {}
  QelFrFProfile* GetCurrentProfile() override { return nullptr; }
  void SetShapeOptionB(int) override {}
  void SetSectionSolverEngine(QelSectionSolverEngine*) override {}
  void SetFunctionGuide(QelFrFCoupling*) override {}
  void SetSpineGuide(int, bool) override {}
  void InitiateAbstractProfile() override {}
  void SetDomainOffset(int) override {}
  // The links to neighbouring shapes are dropped. A test that chains several doubles has to store
  // them itself, and they remain the test's to delete.
  void SetNextShape(QelFrFSweepShape*) override {}
  void SetPreviousShape(QelFrFSweepShape*) override {}
  void SetFirstShape(QelFrFSweepShape*) override {}
  void SetLastShape(QelFrFSweepShape*) override {}
  void SetIntList(int, QelRawCollint) override {}
  void SetIntOptionC(int) override {}
  int GetIntOptionC() const override { return 0; }
  void SetRealOptionA(double) override {}
  double GetRealOptionA() const override { return 0.0; }
  void SetRealOptionB(double) override {}
  // This one is -1.0 while `GetRealOptionA` is 0.0, and neither follows its setter.
  double GetRealOptionB() const override { return -1.0; }
  void SetBreakParams(const QelRawColldouble&) override {}
  void SweepHookC() override {}
  void MapProfileParam(const QelFrFCCvParam&, QelFrFCCvParam&) override {}
  QelCurve** CreateSectionArcsAtGuideParam(const QelFrFCCvParam&, QelGeoFactory*) override {
    return nullptr;
  }
  // Null stands for the whole array, not for an array of null curves, so the result must be
  // checked before it is indexed.
  QelCurve** CreateSectionArcs(double, QelGeoFactory*) override { return nullptr; }
  QelCurve* CreateSectionArc(int, double, QelGeoFactory*) override { return nullptr; }
  bool ComputeTransformation(double, QelMathTransformation&, const QelMathPoint*) override {
    return false;
  }
  // This goes through the virtual `ComputeTransformation` with a null point. A test that overrides
  // only that one drives both, but its override must then accept a null point. By default the
  // result is false and `placement` keeps its value.
  bool ComputeTransformationAt(double w, QelMathTransformation& placement) override {
    return ComputeTransformation(w, placement, nullptr);
  }
  QelMathTransformation* CreateTransformation(double) override { return nullptr; }
  // The count is fixed at 1, while `GetShapesInChain` gives n = 0 and null. A test that walks the
  // chain overrides both.
  int GetNbShapesInChain() override { return 1; }
  QelFrFSweepShape** GetShapesInChain(int& n) override {
    n = 0;
    return nullptr;
  }
  void GetAxisSystemAtGuideParam(const QelFrFCCvParam&, QelMathAxis&) override {}
  void GetAxisSystem(double, QelMathAxis&, const QelMathPoint*, void*) override {}
  // The parameter and both transformations stay as the caller set them, and there is no return
  // value to tell that.
  void GetEndProfileTransformations(int, double&, QelMathTransformation*,
                                    QelMathTransformation*) override {}
  void PrepareShape() override {}
  void SetEvalData(int*) override {}

  QelMathInterval* GetDomains() override { return nullptr; }
  void SetBlextFlag() override {}
  void BlextHookA() override {}
  int BlextQueryA() override { return 0; }
  void BlextHookB() override {}
  void ClearNormalInversions() override {}
  void SetTgtNormType(int) override {}
  void SetTangentLengthMode(int) override {}
  void GetDomainCurveIndices(int*, int*) override {}
  // The sizes 4 and 2 are not checked either, since the arrays arrive as pointers. None of the
  // curves or combs is kept.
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
  // False for every side, including one just passed to `SetReferenceSide`.
  bool IsReferenceSide(int) override { return false; }
};

}  // namespace galvorn::sweep_doubles
