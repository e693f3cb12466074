#pragma once

#include "galvorn/core/object.h"
#include "galvorn/platform/base/list.h"

namespace galvorn {

class QelCurve;
class QelFrFCCvParam;
class QelFrFCompositeCurve;
class QelFrFCoupling;
class QelFrFMovingFrame;
class QelFrFMultiFormResult;
class QelFrFNurbsMultiForm;
class QelFrFProfile;
class QelFrFSetOfGuides;
class QelFrFShapeConstraint;
class QelFrFShapeResult;
class QelFrFSmoothedComb;
class QelGeoFactory;
class QelMathAxis;
class QelMathInterval;
class QelMathPoint;
class QelMathSetOfPoints;
class QelMathSetOfPointsND;
class QelMathSetOfVectors;
class QelMathTransformation;
class QelMathVector;
class QelSectionSolverEngine;

/// What the marching and the sweep, blend, extrapolation and match operators ask, parameter by
/// parameter, for the sections of a surface.
///
/// At a parameter t a section has `GetNbOfPoints` points in a fixed order, as 3 x n doubles (x, y,
/// z of point 0 first) or as a set of points, and `GetNbOfArcs` NURBS multiforms. The parameter
/// range is cut into domains, one of them current, in which evaluation works. Arrays handed to
/// the caller are made by `new[]`.
///
/// A shape owns the coupling, frame, guides, profile and constraints given to it only where its
/// constructor or setter says so. Where a shape does not provide an operation it answers false, 0
/// or null, or reports `QelVyrnull` and then answers so; it never raises for that.
class QelFrFGeneratingShape : public QelFrFObject {
 public:
  QelFrFGeneratingShape(const QelFrFGeneratingShape& other);
  ~QelFrFGeneratingShape() override;

  /// The scale of the shape parameter, from the moving frame (blend shapes: from the coupling);
  /// 1 without one.
  virtual double GetParameterScale() = 0;
  /// Releases a former coupling that the shape owns.
  virtual void SetCoupling(QelFrFCoupling* coupling) = 0;
  virtual QelFrFCoupling* GetCoupling() = 0;
  /// Releases a former frame that the shape owns.
  virtual void SetMovingFrame(QelFrFMovingFrame* frame) = 0;
  virtual QelFrFMovingFrame* GetMovingFrame() = 0;
  virtual int GetNbShapeConstraints() const = 0;
  virtual QelFrFShapeConstraint** GetShapeConstraints() = 0;
  /// Null out of range, below 0 included.
  virtual QelFrFShapeConstraint* GetShapeConstraint(int i) = 0;
  /// Releases former constraints that the shape owns.
  virtual void SetShapeConstraints(int n, QelFrFShapeConstraint** constraints) = 0;
  /// A new array of one kind or sampling flag per section point; false where not provided.
  virtual bool GetPointTypes(int*& types, int& count) = 0;
  /// Empties the list, then appends the break parameters that lie in the current domain.
  virtual void GetBreakParameters(QelRawColldouble& params) = 0;
  /// Appends the C1 cuts of the coupling and, in mode 2, of the moving frame.
  virtual void PrepareEvaluation(int mode, int index, QelRawColldouble& params,
                                 QelRawCollint& domains) = 0;
  /// Hands the break parameters of the whole shape to a section solver; none, no effect.
  virtual void SetSolverValue(QelRawColldouble& params) = 0;
  virtual int GetNbDomains() const = 0;
  /// Null out of range, below 0 included.
  virtual const QelMathInterval* GetDomain(int i) const = 0;
  /// n domains; entry g x n + d of each table is the first, or the last, curve of guide g that
  /// domain d covers.
  virtual void SetDomains(int n, const QelMathInterval* domains, const int* firstCurve,
                          const int* lastCurve) = 0;
  /// Copies n intervals as the domains.
  virtual void SetDomainIntervals(const QelMathInterval* domains, int n) = 0;
  /// Tells the frame and the coupling too. Below -1 it is ignored.
  virtual void SetCurrentDomain(int i) = 0;
  virtual int GetCurrentDomain() const = 0;
  virtual int GetNbOfArcs() = 0;
  /// A new array of `GetNbOfArcs` new multiforms: the section at t.
  virtual QelFrFNurbsMultiForm** EvalArcs(double t) = 0;
  /// A new result holding, domain after domain, `EvalArcsAtParameters` of its parameters.
  virtual QelFrFMultiFormResult* EvalArcsForDomains(QelMathSetOfPointsND** parametersPerDomain) = 0;
  /// A new `QelFrFMultiFormResult`: the sections at the first coordinate of each point, stacked
  /// as the forms of one multiform per arc.
  virtual QelFrFShapeResult* EvalArcsAtParameters(const QelMathSetOfPointsND* parameters) = 0;
  virtual int GetNbOfPoints() = 0;
  /// 1: each section is the profiles placed by the frame and the coupling, and nothing more: the
  /// deformation towards the guides, the section solver and the area law are skipped. It is "fast",
  /// but not rough: it is the exact image of the profiles' own forms, which is why the marching
  /// asks for it when it wants the profile forms exactly (the first section of a domain). 0 (the
  /// default): the full section, post-processed. A marching of variable sections sets 1 for its
  /// first pass and 0 for its second, precise pass, which marches the full sections. The blend
  /// sweep shape hands the value to its profile as the request of its evaluation; shapes without
  /// post-processing ignore it.
  virtual void SetFastEval(int on) = 0;
  /// Three answers on the evaluation mode, for the marching.
  virtual void GetFastEvalInfo(int& first, int& second, int& third) const = 0;
  /// A discernment flag and value, for the marching.
  virtual void GetDiscernment(int& flag, double& value) const = 0;
  /// The section points at t, 3 x `GetNbOfPoints` doubles.
  virtual void EvalPoints(double t, double* xyz) = 0;
  virtual void EvalPointSet(double t, QelMathSetOfPoints* points) = 0;
  /// The placed profile points at t; false where not provided.
  virtual bool EvalProfilePoints(double t, double* xyz) = 0;
  virtual bool EvalProfileVectors(double t, QelMathSetOfVectors* vectors) = 0;
  /// Optional section queries; false where not provided. The second gives the second derivatives
  /// of the section at w.
  virtual bool QuerySectionDataA() = 0;
  virtual bool QuerySectionDataB(double w, QelMathSetOfVectors& second) = 0;
  virtual bool QuerySectionDataC() = 0;
  virtual bool QuerySectionDataD() = 0;
  virtual bool QuerySectionDataE() = 0;
  /// `EvalPoints` with four doubles per pole; no effect where not provided.
  virtual void EvalPointsWithOption(double t, double* xyzw) = 0;
  /// The blend shapes' section option.
  virtual bool IsSectionOptionSet() const = 0;
  /// Length, angle and a third tolerance; answers false. A value that is not finite raises
  /// `QelFrFOpeInputError` 0x20008 and changes nothing.
  virtual bool SetTolerances(const double values[3]) = 0;
  /// The marching's step measure at t for `given` section points, in units of the length
  /// tolerance.
  virtual double EvalStep(double t, int given, const double* xyz) = 0;
  /// Data of that kind for the next evaluation.
  virtual void DataForNextEval(int kind, int* ints, double* reals) = 0;
  /// Data of that kind kept by the last evaluation.
  virtual void DataFromLastEval(int kind, int* ints, double* reals) = 0;

 protected:
  /// Takes the model's factory and configuration, not its call-backs. A null model gives a plain
  /// object: no factory, the default tolerance, level 0.
  explicit QelFrFGeneratingShape(const QelFrFObject* model);

 private:
  QelFrFGeneratingShape();
};

/// A shape along guides with a profile, which may chain with neighbouring shapes. The profile is
/// an implicit profile or a set of base curves.
class QelFrFSweepShape : public QelFrFGeneratingShape {
 public:
  QelFrFSweepShape(const QelFrFSweepShape& other);
  ~QelFrFSweepShape() override;

  virtual QelFrFSetOfGuides* GetGuides() = 0;
  /// Releases former guides that the shape owns.
  virtual void SetGuides(QelFrFSetOfGuides* guides) = 0;
  virtual void SetSectionFlag() = 0;
  virtual bool GetSectionFlag() const = 0;
  virtual QelFrFObject* GetProfile() = 0;
  /// Releases a former profile that the shape owns.
  virtual void SetProfile(QelFrFObject* profile) = 0;
  /// One sign per guide, -1 reversed, +1 kept; false unless n is the guide curve count plus one.
  virtual bool GetGuideOrientations(int* signs, int n) = 0;
  /// The first option is the reference guide index, a guide curve index of the coupling.
  virtual void SetIntOptionA(int value) = 0;
  virtual void SetIntOptionB(int value) = 0;
  virtual int GetIntOptionA() const = 0;
  virtual int GetIntOptionB() const = 0;
  /// The section option byte.
  virtual void SweepHookA(int option) = 0;
  /// An option of the bi-rail shape.
  virtual void SetShapeOptionA(int value) = 0;
  /// The profile of the current profile index; null by default.
  virtual QelFrFProfile* GetCurrentProfile() = 0;
  /// An option of the bi-rail shape.
  virtual void SetShapeOptionB(int value) = 0;
  virtual void SetSectionSolverEngine(QelSectionSolverEngine* engine) = 0;
  /// The coupling of a function guide.
  virtual void SetFunctionGuide(QelFrFCoupling* coupling) = 0;
  /// Chooses the guide that carries the spine.
  virtual void SetSpineGuide(int index, bool functionGuide) = 0;
  /// Builds the shape's abstract profile where it has one.
  virtual void InitiateAbstractProfile() = 0;
  /// The first of this shape's domains in the coupling's numbering.
  virtual void SetDomainOffset(int offset) = 0;
  /// The neighbours, and the ends, of the chain of shapes.
  virtual void SetNextShape(QelFrFSweepShape* shape) = 0;
  virtual void SetPreviousShape(QelFrFSweepShape* shape) = 0;
  virtual void SetFirstShape(QelFrFSweepShape* shape) = 0;
  virtual void SetLastShape(QelFrFSweepShape* shape) = 0;
  /// A list option; ignored by default.
  virtual void SetIntList(int kind, QelRawCollint values) = 0;
  virtual void SetIntOptionC(int value) = 0;
  virtual int GetIntOptionC() const = 0;
  virtual void SetRealOptionA(double value) = 0;
  virtual double GetRealOptionA() const = 0;
  virtual void SetRealOptionB(double value) = 0;
  /// -1 until set.
  virtual double GetRealOptionB() const = 0;
  /// Copies the break parameters.
  virtual void SetBreakParams(const QelRawColldouble& params) = 0;
  virtual void SweepHookC() = 0;
  /// Maps through the current profile when there is one, else copies.
  virtual void MapProfileParam(const QelFrFCCvParam& in, QelFrFCCvParam& out) = 0;
  /// `CreateSectionArcs` at the frame parameter of a guide parameter, on the chained shape and
  /// domain that hold its curve; that shape's current domain is restored.
  virtual QelCurve** CreateSectionArcsAtGuideParam(const QelFrFCCvParam& guideParam,
                                                   QelGeoFactory* factory) = 0;
  /// A new array of new curves, one per arc of `EvalArcs`(t).
  virtual QelCurve** CreateSectionArcs(double t, QelGeoFactory* factory) = 0;
  /// One arc; null beyond the arcs.
  virtual QelCurve* CreateSectionArc(int arc, double t, QelGeoFactory* factory) = 0;
  /// The placement of the profile at w; false where not provided.
  virtual bool ComputeTransformation(double w, QelMathTransformation& placement,
                                     const QelMathPoint* hint = nullptr) = 0;
  /// `ComputeTransformation` without hint.
  virtual bool ComputeTransformationAt(double w, QelMathTransformation& placement) = 0;
  /// A new copy of `ComputeTransformation`'s result; null when it answers false.
  virtual QelMathTransformation* CreateTransformation(double t) = 0;
  virtual int GetNbShapesInChain() = 0;
  /// A new array of the chained shapes, first to last.
  virtual QelFrFSweepShape** GetShapesInChain(int& n) = 0;
  /// `GetAxisSystem` at the frame parameter of a guide parameter, found as for
  /// `CreateSectionArcsAtGuideParam`.
  virtual void GetAxisSystemAtGuideParam(const QelFrFCCvParam& guideParam, QelMathAxis& axis) = 0;
  /// The axis of the section at w; no shape reads the last two arguments.
  virtual void GetAxisSystem(double w, QelMathAxis& axis, const QelMathPoint* hint = nullptr,
                             void* reserved = nullptr) = 0;
  /// The placements of an end profile, one per segment in each array.
  virtual void GetEndProfileTransformations(int lastEnd, double& h, QelMathTransformation* first,
                                            QelMathTransformation* second) = 0;
  /// The one preparation before marching, where a shape needs one.
  virtual void PrepareShape() = 0;
  /// Evaluation data of a specific shape.
  virtual void SetEvalData(int* data) = 0;

 protected:
  explicit QelFrFSweepShape(const QelFrFObject* model);
};

/// The operations of the blend, extrapolation and match shapes ("blext"). A shape that does not
/// override one does nothing. Sides count from 0.
class QelFrFGeneralBlextShape : public QelFrFSweepShape {
 public:
  QelFrFGeneralBlextShape(const QelFrFGeneralBlextShape& other);
  ~QelFrFGeneralBlextShape() override;

  virtual QelMathInterval* GetDomains() = 0;
  virtual void SetBlextFlag() = 0;
  virtual void BlextHookA() = 0;
  virtual int BlextQueryA() = 0;
  virtual void BlextHookB() = 0;
  /// Forgets the recorded inversions of support normals.
  virtual void ClearNormalInversions() = 0;
  /// The match shape's target normalisation.
  virtual void SetTgtNormType(int type) = 0;
  /// The rule of the tangent lengths of the section poles.
  virtual void SetTangentLengthMode(int mode) = 0;
  /// Copies the two curve tables of `SetDomains`.
  virtual void GetDomainCurveIndices(int* firstCurve, int* lastCurve) = 0;
  /// The curves and smoothed combs that the blend profile reads its ranges from.
  virtual void SetRangeInfo(QelFrFCompositeCurve* const curves[4],
                            QelFrFSmoothedComb* const combs[2], QelFrFSmoothedComb* spineComb) = 0;
  virtual void ApplyImposedDirections() = 0;
  virtual void SmoothImposedDirections() = 0;
  virtual void SetSideValue(int side, int k, double value) = 0;
  virtual void ScaleTensionValue(int side, int k, double factor) = 0;
  virtual void SetReferenceSide(int side) = 0;
  virtual void ImposeEndDirection(int end, const QelMathVector& direction) = 0;
  /// Appends directions of one side: a parameter, three doubles and a state for each.
  virtual void AddImposedDirections(int side, const QelRawColldouble& parameters,
                                    const QelRawColldouble& directions,
                                    const QelRawCollint& states) = 0;
  virtual bool IsReferenceSide(int side) = 0;

 protected:
  explicit QelFrFGeneralBlextShape(const QelFrFObject* model);
};

/// A generating shape that a caller outside the library derives from, to hand its own shape to
/// the marching. The subclass provides every operation but these five.
class QelFrFExternalShape : public QelFrFGeneratingShape {
 public:
  /// Takes the model's factory and configuration, not its call-backs; null is allowed.
  explicit QelFrFExternalShape(const QelFrFObject* model);
  QelFrFExternalShape(const QelFrFExternalShape& other);
  ~QelFrFExternalShape() override;

  /// Ignored.
  void SetFastEval(int on) override;
  /// 0, 0, 0.
  void GetFastEvalInfo(int& first, int& second, int& third) const override;
  /// Leaves both as they are.
  void GetDiscernment(int& flag, double& value) const override;
  /// Do nothing.
  void DataForNextEval(int kind, int* ints, double* reals) override;
  void DataFromLastEval(int kind, int* ints, double* reals) override;
};

}  // namespace galvorn
