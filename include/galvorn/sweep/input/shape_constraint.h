#pragma once

// What a swept, blended or extrapolated surface must respect along one support: the support, the
// angle laws, radii, tensions, lengths, limiting planes, imposed directions and the continuity to
// keep. A constraint is a passive record: it computes nothing and owns none of the geometry, planes
// or laws it points to. The caller of a creator owns the constraint and releases it with `Remove`.

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/math/point.h"

namespace galvorn {

class QelFrFRefElement;
class QelGeometry;
class QelLaw;
class QelMathDirection;
class QelMathPlane;
class QelMathVector;

/// Continuity with a support. Even values are parametric, odd values geometric.
enum FrFContinuityMode : int {
  FrFC0 = 0,
  FrFG0 = 1,
  FrFC1 = 2,
  FrFG1 = 3,
  FrFC2 = 4,
  FrFG2 = 5,
};

/// The kind of a constraint. The readers give meaning to other values; any integer is stored.
enum QelFrFShapeConstraint_Type : int {
  QelFrFShapeConstraint_Plain = 0,
  QelFrFShapeConstraint_Tangency = 1,  ///< tangency condition of the curve-curve sweep
  QelFrFShapeConstraint_Area = 2,  ///< area condition of the curve-curve sweep, with an area law
};

/// How the angle laws are measured. Blend and extrapolation constraints use 2; the profiles give
/// meaning to the other values.
enum QelFrFShapeConstraint_AngleType : int {
  QelFrFShapeConstraint_AngleDefault = 0,
  QelFrFShapeConstraint_AngleBlend = 2,
};

/// The interface every shape constraint answers. Law getters hand out borrowed laws.
class QelFrFShapeConstraint : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelFrFShapeConstraint, QelVyrVirtual);

  ~QelFrFShapeConstraint() override = default;

  /// The level of a continuity mode: 0 for C0 and G0, 1 for C1 and G1, 2 for C2 and G2. Another
  /// value reports a null and answers 0.
  static int FrFContinuityLevel(FrFContinuityMode mode);
  /// Parametric order 0, 1 or 2 to its mode. Another value reports a null and answers C0.
  static FrFContinuityMode FrFCContinuityConvertor(int order);
  /// Geometric order 0, 1 or 2 to its mode. Another value reports a null and answers G0.
  static FrFContinuityMode FrFGContinuityConvertor(int order);

  virtual const char* IsA() const = 0;
  virtual bool IsAKindOf(const char* name) const = 0;

  virtual const QelGeometry* GetGeometry() const = 0;
  virtual void SetGeometry(const QelGeometry* geometry) = 0;
  virtual const QelLaw* GetAngularLawPhi() const = 0;
  virtual void SetAngularLawPhi(QelLaw* law) = 0;
  virtual const QelLaw* GetAngularLawTheta() const = 0;
  virtual void SetAngularLawTheta(QelLaw* law) = 0;
  /// Marks the angle laws homogeneous, for good.
  virtual void AngularLawIsHomogenous() = 0;
  virtual unsigned char IsAngularLawHomogenous() const = 0;
  virtual const QelLaw* GetRadiusLaw() const = 0;
  virtual void SetRadiusLaw(QelLaw* law) = 0;
  virtual const QelLaw* GetRadiusLaw2() const = 0;
  virtual void SetRadiusLaw2(QelLaw* law) = 0;
  virtual const QelLaw* GetAreaLaw() const = 0;
  virtual void SetAreaLaw(QelLaw* law) = 0;
  virtual const QelLaw* GetTensionLawDsDu() const = 0;
  virtual void SetTensionLawDsDu(QelLaw* law) = 0;
  virtual const QelLaw* GetTensionLawD2sDu2() const = 0;
  virtual void SetTensionLawD2sDu2(QelLaw* law) = 0;
  virtual const QelLaw* GetRhoLaw() const = 0;
  virtual void SetRhoLaw(QelLaw* law) = 0;
  virtual const QelLaw* GetScalingLaw() const = 0;
  virtual void SetScalingLaw(QelLaw* law) = 0;
  virtual const QelLaw* GetLengthLaw1() const = 0;
  virtual void SetLengthLaw1(QelLaw* law) = 0;
  virtual const QelLaw* GetLengthLaw2() const = 0;
  virtual void SetLengthLaw2(QelLaw* law) = 0;
  virtual const QelMathPlane* GetRelimitingPlane1() const = 0;
  virtual void SetRelimitingPlane1(QelMathPlane* plane) = 0;
  virtual const QelMathPlane* GetRelimitingPlane2() const = 0;
  virtual void SetRelimitingPlane2(QelMathPlane* plane) = 0;
  /// Appends an imposed direction at parameter w, with the caller's tag. Nothing removes one.
  virtual void SetDirection(double w, int tag, QelMathDirection* direction) = 0;
  /// Copies the imposed directions out: parameters, tags, and the origin displaced by each one.
  virtual void GetDirection(QelRawColldouble& parameters, QelRawCollint& tags,
                            QelListValQelMathPoint& points) const = 0;
  /// Does nothing.
  virtual void DeformLawToDir() = 0;
  virtual FrFContinuityMode GetContinuity() const = 0;
  virtual void SetContinuity(FrFContinuityMode continuity) = 0;
  virtual int GetCurveOrientation() const = 0;
  virtual void SetCurveOrientation(int orientation) = 0;
  virtual int GetSupportOrientation() const = 0;
  virtual void SetSupportOrientation(int orientation) = 0;
  virtual QelFrFShapeConstraint_Type GetType() const = 0;
  virtual void SetType(QelFrFShapeConstraint_Type type) = 0;

  /// The θ law without its const, for the callers that edit its points in place. The law is the
  /// one given to `SetAngularLawTheta`, and stays the caller's.
  QelLaw* GetEditableAngularLawTheta() const { return const_cast<QelLaw*>(GetAngularLawTheta()); }
};

/// The record behind every constraint. Every pointer is borrowed.
class QelFrFShapeConstraintCx2 : public QelFrFShapeConstraint {
 public:
  QelFrFShapeConstraintCx2() = default;
  explicit QelFrFShapeConstraintCx2(const QelGeometry* geometry) : _Geometry(geometry) {}
  QelFrFShapeConstraintCx2(const QelGeometry* geometry, QelLaw* phi, QelLaw* theta, QelLaw* radius,
                           FrFContinuityMode continuity, int curveOrientation,
                           int supportOrientation);
  /// The defaults, then a copy of every member of `other` when it is not null.
  explicit QelFrFShapeConstraintCx2(const QelFrFShapeConstraintCx2* other);
  QelFrFShapeConstraintCx2(const QelFrFShapeConstraintCx2&) = default;
  QelFrFShapeConstraintCx2& operator=(const QelFrFShapeConstraintCx2&) = default;
  ~QelFrFShapeConstraintCx2() override = default;

  const char* IsA() const override { return GetMetaClass().GetName(); }
  bool IsAKindOf(const char* name) const override { return GetMetaClass().IsAKindOf(name); }

  const QelGeometry* GetGeometry() const override { return _Geometry; }
  void SetGeometry(const QelGeometry* geometry) override { _Geometry = geometry; }
  const QelLaw* GetAngularLawPhi() const override { return _Phi; }
  void SetAngularLawPhi(QelLaw* law) override { _Phi = law; }
  const QelLaw* GetAngularLawTheta() const override { return _Theta; }
  void SetAngularLawTheta(QelLaw* law) override { _Theta = law; }
  void AngularLawIsHomogenous() override { _Homogeneous = true; }
  unsigned char IsAngularLawHomogenous() const override { return _Homogeneous ? 1 : 0; }
  const QelLaw* GetRadiusLaw() const override { return _Radius; }
  void SetRadiusLaw(QelLaw* law) override { _Radius = law; }
  const QelLaw* GetRadiusLaw2() const override { return _Radius2; }
  void SetRadiusLaw2(QelLaw* law) override { _Radius2 = law; }
  const QelLaw* GetAreaLaw() const override { return _Area; }
  void SetAreaLaw(QelLaw* law) override { _Area = law; }
  const QelLaw* GetTensionLawDsDu() const override { return _TensionDsDu; }
  void SetTensionLawDsDu(QelLaw* law) override { _TensionDsDu = law; }
  const QelLaw* GetTensionLawD2sDu2() const override { return _TensionD2sDu2; }
  void SetTensionLawD2sDu2(QelLaw* law) override { _TensionD2sDu2 = law; }
  const QelLaw* GetRhoLaw() const override { return _Rho; }
  void SetRhoLaw(QelLaw* law) override { _Rho = law; }
  const QelLaw* GetScalingLaw() const override { return _Scaling; }
  void SetScalingLaw(QelLaw* law) override { _Scaling = law; }
  const QelLaw* GetLengthLaw1() const override { return _Length1; }
  void SetLengthLaw1(QelLaw* law) override { _Length1 = law; }
  const QelLaw* GetLengthLaw2() const override { return _Length2; }
  void SetLengthLaw2(QelLaw* law) override { _Length2 = law; }
  const QelMathPlane* GetRelimitingPlane1() const override { return _Plane1; }
  void SetRelimitingPlane1(QelMathPlane* plane) override;
  const QelMathPlane* GetRelimitingPlane2() const override { return _Plane2; }
  void SetRelimitingPlane2(QelMathPlane* plane) override;
  void SetDirection(double w, int tag, QelMathDirection* direction) override;
  void GetDirection(QelRawColldouble& parameters, QelRawCollint& tags,
                    QelListValQelMathPoint& points) const override;
  void DeformLawToDir() override {}
  FrFContinuityMode GetContinuity() const override { return _Continuity; }
  void SetContinuity(FrFContinuityMode continuity) override { _Continuity = continuity; }
  int GetCurveOrientation() const override { return _CurveOrientation; }
  void SetCurveOrientation(int orientation) override { _CurveOrientation = orientation; }
  int GetSupportOrientation() const override { return _SupportOrientation; }
  void SetSupportOrientation(int orientation) override { _SupportOrientation = orientation; }
  QelFrFShapeConstraint_Type GetType() const override { return _Type; }
  void SetType(QelFrFShapeConstraint_Type type) override { _Type = type; }

 private:
  const QelGeometry* _Geometry = nullptr;
  QelMathPlane* _Plane1 = nullptr;
  QelMathPlane* _Plane2 = nullptr;
  QelLaw* _Phi = nullptr;
  QelLaw* _Theta = nullptr;
  bool _Homogeneous = false;
  QelLaw* _Radius = nullptr;
  QelLaw* _Radius2 = nullptr;
  QelLaw* _Area = nullptr;
  QelLaw* _TensionDsDu = nullptr;
  QelLaw* _TensionD2sDu2 = nullptr;
  QelLaw* _Rho = nullptr;
  QelLaw* _Scaling = nullptr;
  QelLaw* _Length1 = nullptr;
  QelLaw* _Length2 = nullptr;
  FrFContinuityMode _Continuity = FrFG0;
  int _CurveOrientation = 1;
  int _SupportOrientation = 1;
  QelFrFShapeConstraint_Type _Type = QelFrFShapeConstraint_Plain;
  QelRawColldouble _DirectionParameters;
  QelRawCollint _DirectionTags;
  QelListValQelMathPoint _DirectionPoints;  // the origin displaced by each direction
};

/// A constraint that stands on a reference element, and may carry a fixed direction (its own copy)
/// and an angle type. The reference element is borrowed.
class QelFrFSweepConstraintCx2 : public QelFrFShapeConstraintCx2 {
 public:
  /// On a reference element, with the orientations 1 and 1; null length laws are not stored. The
  /// geometry is the element's (null without element).
  QelFrFSweepConstraintCx2(QelFrFRefElement* element, QelLaw* phi, QelLaw* theta, QelLaw* length1,
                           QelLaw* length2, QelLaw* radius, FrFContinuityMode continuity);
  /// On a reference element, with the given orientations.
  QelFrFSweepConstraintCx2(QelFrFRefElement* element, QelLaw* phi, QelLaw* theta, QelLaw* radius,
                           FrFContinuityMode continuity, int curveOrientation,
                           int supportOrientation);
  /// On a geometry, without reference element.
  QelFrFSweepConstraintCx2(const QelGeometry* geometry, QelLaw* phi, QelLaw* theta, QelLaw* length1,
                           QelLaw* length2, QelLaw* radius, FrFContinuityMode continuity);
  /// On a geometry, with an angle type and a fixed direction, copied when not null.
  QelFrFSweepConstraintCx2(const QelGeometry* geometry, QelLaw* phi, int angleType,
                           const QelMathVector* direction, QelLaw* theta, QelLaw* radius,
                           FrFContinuityMode continuity, int curveOrientation,
                           int supportOrientation);
  /// A copy with its own direction; the defaults when `other` is null.
  explicit QelFrFSweepConstraintCx2(const QelFrFSweepConstraintCx2* other);
  QelFrFSweepConstraintCx2(const QelFrFSweepConstraintCx2&) = delete;
  QelFrFSweepConstraintCx2& operator=(const QelFrFSweepConstraintCx2&) = delete;
  ~QelFrFSweepConstraintCx2() override;

  QelFrFRefElement* GetRefElement() const { return _RefElement; }
  int GetAngleType() const { return _AngleType; }
  void SetAngleType(int angleType) { _AngleType = angleType; }
  /// The fixed direction, or null.
  const QelMathVector* GetDirectionVector() const { return _DirectionVector; }

 private:
  QelMathVector* _DirectionVector = nullptr;  // owned
  int _AngleType = QelFrFShapeConstraint_AngleDefault;
  QelFrFRefElement* _RefElement = nullptr;
};

/// The constraint of blends and extrapolations: a sweep constraint with angle type 2, no fixed
/// direction and both tension laws. Nulls are stored as given.
class QelFrFGeneralBlextConstraint : public QelFrFSweepConstraintCx2 {
  QEL_DECLARE_CLASS(QelFrFGeneralBlextConstraint, QelFrFShapeConstraint);

  QelFrFGeneralBlextConstraint(const QelGeometry* geometry, QelLaw* phi, QelLaw* theta,
                               QelLaw* radius, QelLaw* tensionDsDu, QelLaw* tensionD2sDu2,
                               FrFContinuityMode continuity, int curveOrientation,
                               int supportOrientation);
  ~QelFrFGeneralBlextConstraint() override = default;
};

/// The sweep constraint behind a constraint, or null for a constraint of another kind. A
/// constraint that is not one has no reference element, no fixed direction and angle type 0.
const QelFrFSweepConstraintCx2* AsSweepConstraint(const QelFrFShapeConstraint* constraint);
/// The reference element of a sweep constraint; null for another constraint or null.
QelFrFRefElement* GetRefElement(const QelFrFShapeConstraint* constraint);
/// The angle type of a sweep constraint; 0 for another constraint or null.
int GetAngleType(const QelFrFShapeConstraint* constraint);

/// A blend or extrapolation constraint. The geometry, phi, theta and both tension laws are
/// required (0x20003 "CreateShapeConstraint", then "QelLaw", or "QelGeometry" without geometry);
/// the radius may be null.
QelFrFShapeConstraint* CreateShapeConstraint(const QelGeometry* geometry, QelLaw* phi,
                                             QelLaw* theta, QelLaw* radius, QelLaw* tensionDsDu,
                                             QelLaw* tensionD2sDu2, FrFContinuityMode continuity,
                                             int curveOrientation, int supportOrientation);
/// A plain constraint; all four pointers are required, as above.
QelFrFShapeConstraint* CreateShapeConstraint(const QelGeometry* geometry, QelLaw* phi,
                                             QelLaw* theta, QelLaw* radius,
                                             FrFContinuityMode continuity, int curveOrientation,
                                             int supportOrientation);
/// A plain copy: a sweep constraint copied so loses its reference element, direction and angle
/// type. Null raises 0x20003 ("CreateShapeConstraint", "QelFrFShapeConstraint").
QelFrFShapeConstraint* CreateShapeConstraint(const QelFrFShapeConstraint* source);

/// The sweep-constraint creators store nulls as given. A second radius law is set when not null.
QelFrFShapeConstraint* CreateSweepConstraint(QelFrFRefElement* element, QelLaw* phi, QelLaw* theta,
                                             QelLaw* length1, QelLaw* length2, QelLaw* radius,
                                             QelLaw* radius2, FrFContinuityMode continuity);
QelFrFShapeConstraint* CreateSweepConstraint(QelFrFRefElement* element, QelLaw* phi, QelLaw* theta,
                                             QelLaw* radius, FrFContinuityMode continuity,
                                             int curveOrientation, int supportOrientation);
QelFrFShapeConstraint* CreateSweepConstraint(const QelGeometry* geometry, QelLaw* phi,
                                             QelLaw* theta, QelLaw* length1, QelLaw* length2,
                                             QelLaw* radius, QelLaw* radius2,
                                             FrFContinuityMode continuity);
/// On a geometry with phi only and continuity G0, then the rho law and the angle type.
QelFrFShapeConstraint* CreateSweepConstraint(const QelGeometry* geometry, QelLaw* phi, QelLaw* rho,
                                             int angleType);
/// With a copy of `direction`; one that is not finite raises `QelFrFOpeInputError` 0x20008.
QelFrFShapeConstraint* CreateSweepConstraint(const QelGeometry* geometry, QelLaw* phi,
                                             int angleType, const QelMathVector* direction,
                                             QelLaw* theta, QelLaw* radius,
                                             FrFContinuityMode continuity, int curveOrientation,
                                             int supportOrientation);
/// A plain sweep copy. A source that is not a sweep constraint gives one without reference
/// element, direction or angle type. Null raises 0x20003 ("CreateSweepConstraint",
/// "QelFrFShapeConstraint").
QelFrFShapeConstraint* CreateSweepConstraint(const QelFrFShapeConstraint* source);

}  // namespace galvorn
