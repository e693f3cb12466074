#pragma once

#include "galvorn/core/object.h"
#include "galvorn/platform/base/list.h"

namespace galvorn {

class QelCrvLimits;
class QelCurve;
class QelFrFCCvParam;
class QelFrFCompositeCurve;
class QelFrFMovingFrame;
class QelFrFNurbsMultiForm;
class QelFrFShapeConstraint;
class QelFrFSweepShape;
class QelGeoFactory;
class QelLaw;
class QelMathAxis;
class QelMathLine;
class QelMathPlane;
class QelMathPoint;
class QelMathSetOfPoints;
class QelMathTransformation;
class QelMathVector;
class QelSoftwareConfiguration;

/// A record that the caller attaches to an explicit profile, which owns and deletes it. The set of
/// base curves reads its two queries; the records of the sweep shapes derive from it.
class QelPGMBreakInfo {
 public:
  QelPGMBreakInfo() = default;
  QelPGMBreakInfo(const QelPGMBreakInfo&) = default;
  QelPGMBreakInfo& operator=(const QelPGMBreakInfo&) = default;
  virtual ~QelPGMBreakInfo();

  /// Non-zero when the record lies on a guide; 0 here.
  virtual unsigned char IsOnGuide() const;
  /// The rank of that guide; 0 here.
  virtual int GuideRank() const;
};

/// What every profile answers, explicit or implicit: the section curve that a sweep moves.
///
/// The control points are the poles of the profile's NURBS forms, three doubles each, counted over
/// all forms in form order. The sweep position w is the parameter of the moving frame, in [0, 1].
/// A placement is the transformation that puts an explicit profile into the moving frame at w;
/// implicit profiles compute their points in place and take a null one.
///
/// Profiles are released with `Remove`, through whichever of the three interfaces. The meta-class
/// is that of `QelFrFObject`: no profile class declares its own.
class QelFrFGeneralizedProfile : public QelFrFObject {
 public:
  /// Either may be null.
  QelFrFGeneralizedProfile(QelGeoFactory* factory, QelSoftwareConfiguration* configuration);
  ~QelFrFGeneralizedProfile() override;

  /// Writes the control points at w into `output`. Explicit profiles need the placement and take
  /// kind 1 (a flat array of doubles), 2 (one `QelMathSetOfPoints` for all points) or 3 (an array
  /// of `QelMathSetOfPoints*`, one new set per form); any other kind writes nothing and answers
  /// false. Implicit profiles define their own kinds.
  virtual bool EvalControlPoints(double w, const QelMathTransformation* placement, int kind,
                                 void* output) = 0;
  /// Implicit profiles: from now on an evaluation failure is kept instead of raised. Explicit
  /// profiles do nothing.
  virtual void DeferEvaluationErrors() = 0;
  /// Implicit profiles: ends the deferral and raises the kept error, if any.
  virtual void RaiseDeferredErrors() = 0;
  /// Whether `ComputePoleDeviation` gives an estimate.
  virtual bool HasPoleDeviation() const = 0;
  /// The deviation of `poles` (three doubles each) from the profile's own control points at w, in
  /// units of the first tolerance of `SetTolerances`; -1 without an estimate.
  virtual double ComputePoleDeviation(double w, const QelMathTransformation* placement, int flag,
                                      const double* poles) = 0;
  /// Keeps three tolerances; the first is the unit of `ComputePoleDeviation`.
  virtual void SetTolerances(const double values[3]) = 0;
  /// The number of NURBS forms; 1 for implicit profiles.
  virtual int GetNumberOfForms() const = 0;
  /// Explicit: curve i as given, null out of range. Implicit: a NURBS curve of the section.
  virtual QelCurve* GetCurve(int i) = 0;
  /// Over all forms.
  virtual int GetNumberOfControlPoints() const = 0;
};

/// An explicit profile: curves given by the caller, placed by the sweep in its moving frame.
///
/// Its shape is fixed. Curves and forms count from 0. The guide that positions it may be null.
class QelFrFProfile : public QelFrFGeneralizedProfile {
 public:
  QelFrFProfile(QelGeoFactory* factory, QelSoftwareConfiguration* configuration);
  ~QelFrFProfile() override;

  /// Form i.
  virtual QelFrFNurbsMultiForm* GetMultiForm(int i) = 0;
  /// The limits of curve i in the composite curve when there is one, else its own; without a
  /// composite curve, the default limits out of range.
  virtual QelCrvLimits GetCurveLimits(int i) const = 0;
  /// Null for a profile of plain curves.
  virtual QelFrFCompositeCurve* GetCompositeCurve() = 0;
  virtual QelMathAxis* GetAxis() = 0;
  /// The plane computed at construction.
  virtual QelMathPlane* GetPlane() = 0;
  /// All control points, three doubles each, in form order.
  virtual void GetControlPoints(double* out) = 0;
  /// Replaces the curve array; the pointers are copied and the curves borrowed.
  virtual void SetCurves(QelCurve** curves, int n) = 0;
  /// Replaces the axis by a copy; null is ignored.
  virtual void SetAxis(const QelMathAxis* axis) = 0;

  /// Finds where the profile meets the guide and the frame position w there, and sets the axis
  /// from the frame. A null tolerance takes the default one.
  virtual bool ComputePositionOnFrame(QelGeoFactory* factory, QelFrFCompositeCurve* guide,
                                      QelFrFMovingFrame* frame, double& w,
                                      const double* tolerance) = 0;
  /// The same without the position, at the default tolerance.
  virtual bool ComputePositionOnFrameDefault(QelGeoFactory* factory, QelFrFCompositeCurve* guide,
                                             QelFrFMovingFrame* frame) = 0;
  /// The positioning that follows the behaviour levels of profile positioning.
  virtual bool ComputePositionOnFrameVersioned(QelGeoFactory* factory, QelFrFCompositeCurve* guide,
                                               QelFrFMovingFrame* frame, double& w) = 0;
  /// Places a composite-curve profile at its nearest contact with the master guide.
  virtual bool ComputePositionOnMasterGuide(QelGeoFactory* factory, QelFrFCompositeCurve* guide,
                                            QelFrFMovingFrame* frame,
                                            QelFrFCCvParam& frameParameter,
                                            QelFrFCCvParam& guideParameter) = 0;
  /// The axis from the plane and the profile's end points.
  virtual void ComputeAxisFromPlane() = 0;
  /// Appends one curve as a new form and rebuilds the NURBS curves.
  virtual void AddCurve(QelCurve* curve) = 0;
  /// The parameter on the forms' NURBS curves of a point given on the composite curve.
  virtual void ConvertParameter(const QelFrFCCvParam& onComposite, QelFrFCCvParam& onForms) = 0;

  /// The three output kinds of `EvalControlPoints`: a flat array, one set, one new set per form.
  virtual void GetTransformedControlPoints(const QelMathTransformation* placement, double* out) = 0;
  virtual void GetTransformedControlPointSet(const QelMathTransformation* placement,
                                             QelMathSetOfPoints* out) = 0;
  virtual void GetTransformedControlPointSets(const QelMathTransformation* placement,
                                              QelMathSetOfPoints** out) = 0;

  /// A value the caller attaches, 0 by default; the set of base curves sorts profiles by it.
  virtual double GetAttachedValue() const = 0;
  virtual void SetAttachedValue(double value) = 0;
  /// One integer per control point, attached by the caller; null by default.
  virtual int* GetControlPointTags() = 0;
  /// Copies one integer per control point.
  virtual void SetControlPointTags(const int* tags) = 0;
  /// Counts the control points of the forms again.
  virtual void RecountControlPoints() = 0;

  virtual QelMathPoint& GetStartPoint(QelMathPoint& point) const = 0;
  virtual QelMathPoint& GetEndPoint(QelMathPoint& point) const = 0;
  virtual void SetStartPoint(const QelMathPoint& point) = 0;
  virtual void SetEndPoint(const QelMathPoint& point) = 0;

  /// An axis fitted to the control points; answers the dimension case found.
  virtual int ComputeAxisFromPoints(QelMathAxis& axis) = 0;

  /// One direction multiform per form, owned. With `checkThreeForms` set, a second family of
  /// directions exists when every multiform has three forms. A coordinate or a weight that is not
  /// finite raises `QelFrFOpeInputError` 0x20008 before the profile takes the forms.
  virtual void SetDirectionMultiForms(QelFrFNurbsMultiForm** forms, int n, int checkThreeForms) = 0;
  /// The number of control points when directions exist, else 0.
  virtual int GetNumberOfDirections() const = 0;
  /// The same for the second family.
  virtual int GetNumberOfSecondDirections() const = 0;
  /// One unit direction per control point, three doubles each.
  virtual bool GetDirections(double* out) = 0;
  /// The two points that define each control point's direction.
  virtual void GetDirectionPoints(double* first, double* second, int mode) = 0;
  /// One line per control point, along its direction.
  virtual void GetDirectionLines(QelMathLine* out) = 0;

  /// Takes ownership of n records made by `new` in an array made by `new[]`.
  virtual void SetAttachedObjects(QelPGMBreakInfo** objects, int n) = 0;
  /// The array and its count; the profile keeps them.
  virtual void GetAttachedObjects(QelPGMBreakInfo**& objects, int& n) = 0;

  /// 2 when the profile is linear, 1 when planar, 0 otherwise.
  virtual int GetPlanarityType() const = 0;
};

/// An implicit profile: a section computed at each sweep position from the guides, the moving
/// frame, the coupling and the shape constraints (segment, circle, conic, interpolation, blend).
///
/// Where a kind does not provide an operation it reports `QelVyrnull` and answers neutrally.
class QelFrFImplicitProfile : public QelFrFGeneralizedProfile {
 public:
  QelFrFImplicitProfile(QelGeoFactory* factory, QelSoftwareConfiguration* configuration);
  ~QelFrFImplicitProfile() override;

  /// Keeps the constraints, refreshes the kind's laws, then computes the case again.
  virtual void SetShapeConstraints(int n, QelFrFShapeConstraint** constraints) = 0;
  /// Accepts only the current case, except for the segment profile.
  virtual void SetCase(int profileCase) = 0;
  /// The configuration case computed from the inputs.
  virtual int GetCase() const = 0;
  /// The kind of implicit profile.
  virtual int GetProfileType() const = 0;
  /// True for the circle and conic profiles.
  virtual bool IsConicSection() const = 0;
  /// Whether `EvaluateHomogeneousFirstDerivative` gives the derivatives by w of the homogeneous
  /// poles.
  virtual bool HasHomogeneousFirstDerivative() const = 0;
  virtual bool EvaluateHomogeneousFirstDerivative(double w, double* out) = 0;
  /// The blend profile's side data of the given kind; the second argument is not read.
  virtual void GetSideData(int kind, int* unused, double* out) = 0;
  /// Which sides of a segment carry an extension.
  virtual bool GetSideLawKinds(int kinds[2]) = 0;
  /// The smoothing switch and, when given, a copy of the list.
  virtual void SetSmoothing(int on, const QelRawCollint* values) = 0;
  virtual void SetSmoothTolerance(double tolerance) = 0;
  /// The curvature scaling of one side: its curve, three values and a law.
  virtual void SetCurvatureScaling(int side, QelFrFCompositeCurve* curve, const double values[3],
                                   QelLaw* law) = 0;
  /// Smooths the normals taken from the constraints' supports.
  virtual void SmoothNormal() = 0;
  /// Blend profile: the angle, in radians in (-pi, pi], of a section end against a direction.
  virtual void EvalSideDirections(double w, const void* unused, int side,
                                  const QelMathVector& reference, double* angle) = 0;
  /// Blend profile: compares the sections that two neighbouring domains of a shape give at w.
  virtual void ComputeSideData(QelFrFSweepShape* shape, int what, double w, const int domains[2],
                               double out[4], int flags[2], int* count) = 0;
  /// Blend profile: the side laws of one leg.
  virtual void SetSideParameters(int which, int count, QelLaw** laws) = 0;
  /// Blend profile: records how the section leaves a side at both ends of a domain of the shape.
  /// The vector is not read.
  virtual void ComputeSideVectors(QelFrFSweepShape* shape, int which, int domain, const int side[2],
                                  const double vector[2]) = 0;
  /// Segment profile: its mode.
  virtual void SetSegmentMode(int mode) = 0;
};

}  // namespace galvorn
