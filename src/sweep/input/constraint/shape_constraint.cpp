/*
 * Builds and copies the constraint records that pass geometry, laws, continuity and orientations
 * to a sweep or a blend. Callers use the free creation functions, which pick a constructor; sweep
 * constructors hand the shared members down to the plain record and then add a reference element,
 * a direction or an angle type. Laws, planes, geometry and elements are held as the pointers
 * given, whereas the direction vector is copied and owned by the record. The query functions at
 * namespace level take the general base type and find the sweep part by a dynamic cast, so they
 * also accept plain records.
 */
#include "galvorn/sweep/input/shape_constraint.h"

#include <utility>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/sweep/input/reference_element.h"

namespace galvorn {

// Drops the difference between C and G and keeps the order, so FrFC1 and FrFG1 both give 1. A
// value that matches no case goes to QelVyrnull and, if that returns, yields 0.
int QelFrFShapeConstraint::FrFContinuityLevel(FrFContinuityMode mode) {
  switch (mode) {
    case FrFC0:
    case FrFG0:
      return 0;
    case FrFC1:
    case FrFG1:
      return 1;
    case FrFC2:
    case FrFG2:
      return 2;
  }
  QelVyrnull();
  return 0;
}

// Relies on the enumerators FrFC0, FrFC1 and FrFC2 having the values 0, 2 and 4: order 2 is cast
// from 2 * 2 = 4. Renumbering the enumeration would break this without a compile error. An order
// outside 0 to 2 is reported and falls back to FrFC0.
FrFContinuityMode QelFrFShapeConstraint::FrFCContinuityConvertor(int order) {
  if (order >= 0 && order <= 2) return static_cast<FrFContinuityMode>(2 * order);
  QelVyrnull();
  return FrFC0;
}

// Same scheme on the odd values: orders 0, 1 and 2 are cast from 1, 3 and 5, which must stay the
// values of FrFG0, FrFG1 and FrFG2.
FrFContinuityMode QelFrFShapeConstraint::FrFGContinuityConvertor(int order) {
  if (order >= 0 && order <= 2) return static_cast<FrFContinuityMode>(2 * order + 1);
  QelVyrnull();
  return FrFG0;
}

// Stores its arguments untested, null laws included; the sweep factory that takes a rho law
// depends on this, as it passes no theta or radius. Tests for required arguments sit in the
// CreateShapeConstraint functions.
QelFrFShapeConstraintCx2::QelFrFShapeConstraintCx2(const QelGeometry* geometry, QelLaw* phi,
                                                   QelLaw* theta, QelLaw* radius,
                                                   FrFContinuityMode continuity,
                                                   int curveOrientation, int supportOrientation)
    : _Geometry(geometry),
      _Phi(phi),
      _Theta(theta),
      _Radius(radius),
      _Continuity(continuity),
      _CurveOrientation(curveOrientation),
      _SupportOrientation(supportOrientation) {}

// A null source is accepted and leaves the members at their defaults. CreateSweepConstraint relies
// on this when it turns a plain record into a sweep one.
QelFrFShapeConstraintCx2::QelFrFShapeConstraintCx2(const QelFrFShapeConstraintCx2* other) {
  if (other) *this = *other;
}

// The finite test comes before the assignment, so a refused plane leaves the earlier one in place.
// Null skips the test and clears the plane. Since the pointer itself is kept, the plane must
// outlive its use here, and later changes to it are not tested again.
void QelFrFShapeConstraintCx2::SetRelimitingPlane1(QelMathPlane* plane) {
  if (plane != nullptr) QelRequireFinite(*plane, "plane", QelInputErrorClass::kOperator);
  _Plane1 = plane;
}

void QelFrFShapeConstraintCx2::SetRelimitingPlane2(QelMathPlane* plane) {
  if (plane != nullptr) QelRequireFinite(*plane, "plane", QelInputErrorClass::kOperator);
  _Plane2 = plane;
}

// Adds one entry to three parallel lists. Both tests precede the first Append, because a refusal
// halfway would leave the lists with different lengths and spoil the pairing by index.
void QelFrFShapeConstraintCx2::SetDirection(double w, int tag, QelMathDirection* direction) {
  QelRequireFinite(w, "w", QelInputErrorClass::kOperator);
  if (direction != nullptr)
    QelRequireFinite(*direction, "direction", QelInputErrorClass::kOperator);
  _DirectionParameters.Append(w);
  _DirectionTags.Append(tag);
  // The direction is kept as the point reached from the origin, so (0, 0, 1) becomes the point (0,
  // 0, 1). A null direction still adds an entry, the origin itself, to keep the lists in step.
  _DirectionPoints.Append(direction ? QelMathO + *direction : QelMathO);
}

// Overwrites what the three output lists held. Entries at the same index come from the same
// SetDirection call, in call order.
void QelFrFShapeConstraintCx2::GetDirection(QelRawColldouble& parameters, QelRawCollint& tags,
                                            QelListValQelMathPoint& points) const {
  parameters = _DirectionParameters;
  tags = _DirectionTags;
  points = _DirectionPoints;
}

namespace {

// The copy is allocated with new and must be deleted by whoever stores it; null stays null.
QelMathVector* CopyOf(const QelMathVector* vector) {
  return vector ? new QelMathVector(*vector) : nullptr;
}

/// The direction a caller hands over, refused (0x20008) when a coordinate is not finite.
const QelMathVector* FiniteDirection(const QelMathVector* direction) {
  // Returns its argument so that the test can run inside a member initializer, before CopyOf
  // allocates anything.
  if (direction) QelRequireFinite(*direction, "direction", QelInputErrorClass::kOperator);
  return direction;
}

// Lets the constructors that take an element accept a null one: the geometry is then null too,
// instead of the element being dereferenced.
const QelGeometry* GeometryOf(const QelFrFRefElement* element) {
  return element ? element->GetGeometry() : nullptr;
}

}  // namespace

// Takes the geometry from the element and keeps the element as well, which GetRefElement later
// returns. Both orientations are fixed at 1 in this form.
QelFrFSweepConstraintCx2::QelFrFSweepConstraintCx2(QelFrFRefElement* element, QelLaw* phi,
                                                   QelLaw* theta, QelLaw* length1, QelLaw* length2,
                                                   QelLaw* radius, FrFContinuityMode continuity)
    : QelFrFShapeConstraintCx2(GeometryOf(element), phi, theta, radius, continuity, 1, 1),
      _RefElement(element) {
  // Absent length laws skip the setters, so the members keep their default state.
  if (length1) SetLengthLaw1(length1);
  if (length2) SetLengthLaw2(length2);
}

QelFrFSweepConstraintCx2::QelFrFSweepConstraintCx2(QelFrFRefElement* element, QelLaw* phi,
                                                   QelLaw* theta, QelLaw* radius,
                                                   FrFContinuityMode continuity,
                                                   int curveOrientation, int supportOrientation)
    : QelFrFShapeConstraintCx2(GeometryOf(element), phi, theta, radius, continuity,
                               curveOrientation, supportOrientation),
      _RefElement(element) {}

// Counterpart for callers with bare geometry: no reference element is recorded.
QelFrFSweepConstraintCx2::QelFrFSweepConstraintCx2(const QelGeometry* geometry, QelLaw* phi,
                                                   QelLaw* theta, QelLaw* length1, QelLaw* length2,
                                                   QelLaw* radius, FrFContinuityMode continuity)
    : QelFrFShapeConstraintCx2(geometry, phi, theta, radius, continuity, 1, 1) {
  if (length1) SetLengthLaw1(length1);
  if (length2) SetLengthLaw2(length2);
}

// The direction is tested, then copied, so the caller may change or free its own vector
// afterwards. Null is allowed and means that no direction is stored.
QelFrFSweepConstraintCx2::QelFrFSweepConstraintCx2(const QelGeometry* geometry, QelLaw* phi,
                                                   int angleType, const QelMathVector* direction,
                                                   QelLaw* theta, QelLaw* radius,
                                                   FrFContinuityMode continuity,
                                                   int curveOrientation, int supportOrientation)
    : QelFrFShapeConstraintCx2(geometry, phi, theta, radius, continuity, curveOrientation,
                               supportOrientation),
      _DirectionVector(CopyOf(FiniteDirection(direction))),
      _AngleType(angleType) {}

QelFrFSweepConstraintCx2::QelFrFSweepConstraintCx2(const QelFrFSweepConstraintCx2* other)
    : QelFrFShapeConstraintCx2(other) {
  if (!other) return;
  // The vector needs its own copy: the destructor deletes it, and a shared pointer would be
  // deleted twice. The reference element is not owned, so its pointer is simply shared.
  _DirectionVector = CopyOf(other->_DirectionVector);
  _AngleType = other->_AngleType;
  _RefElement = other->_RefElement;
}

QelFrFSweepConstraintCx2::~QelFrFSweepConstraintCx2() { delete _DirectionVector; }

// Fixes the angle type to the blend value and passes no direction. The tension laws are set
// afterwards, as the sweep constructor has no parameter for them.
QelFrFGeneralBlextConstraint::QelFrFGeneralBlextConstraint(
    const QelGeometry* geometry, QelLaw* phi, QelLaw* theta, QelLaw* radius, QelLaw* tensionDsDu,
    QelLaw* tensionD2sDu2, FrFContinuityMode continuity, int curveOrientation,
    int supportOrientation)
    : QelFrFSweepConstraintCx2(geometry, phi, QelFrFShapeConstraint_AngleBlend, nullptr, theta,
                               radius, continuity, curveOrientation, supportOrientation) {
  SetTensionLawDsDu(tensionDsDu);
  SetTensionLawD2sDu2(tensionD2sDu2);
}

// Gives null both for a null argument and for a record that is not a sweep constraint, as
// dynamic_cast accepts null.
const QelFrFSweepConstraintCx2* AsSweepConstraint(const QelFrFShapeConstraint* constraint) {
  return dynamic_cast<const QelFrFSweepConstraintCx2*>(constraint);
}

// A null result has two meanings: not a sweep constraint, or a sweep constraint built without an
// element.
QelFrFRefElement* GetRefElement(const QelFrFShapeConstraint* constraint) {
  const QelFrFSweepConstraintCx2* sweep = AsSweepConstraint(constraint);
  return sweep ? sweep->GetRefElement() : nullptr;
}

// Returns 0 for null and for records that are not sweep constraints, so 0 alone does not prove
// that a sweep part exists.
int GetAngleType(const QelFrFShapeConstraint* constraint) {
  const QelFrFSweepConstraintCx2* sweep = AsSweepConstraint(constraint);
  return sweep ? sweep->GetAngleType() : 0;
}

namespace {

// Being noreturn, it lets callers use the tested pointers right after the check without an else
// branch.
[[noreturn]] void RaiseMissing(const char* creator, const char* type) {
  throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, creator, type);
}

}  // namespace

QelFrFShapeConstraint* CreateShapeConstraint(const QelGeometry* geometry, QelLaw* phi,
                                             QelLaw* theta, QelLaw* radius, QelLaw* tensionDsDu,
                                             QelLaw* tensionD2sDu2, FrFContinuityMode continuity,
                                             int curveOrientation, int supportOrientation) {
  if (!geometry) RaiseMissing("CreateShapeConstraint", "QelGeometry");
  // The radius is left out of this test on purpose of the form: a blend with tension laws may come
  // without one, while the overload without tension laws requires it.
  if (!phi || !theta || !tensionDsDu || !tensionD2sDu2)
    RaiseMissing("CreateShapeConstraint", "QelLaw");
  return new QelFrFGeneralBlextConstraint(geometry, phi, theta, radius, tensionDsDu, tensionD2sDu2,
                                          continuity, curveOrientation, supportOrientation);
}

QelFrFShapeConstraint* CreateShapeConstraint(const QelGeometry* geometry, QelLaw* phi,
                                             QelLaw* theta, QelLaw* radius,
                                             FrFContinuityMode continuity, int curveOrientation,
                                             int supportOrientation) {
  if (!geometry) RaiseMissing("CreateShapeConstraint", "QelGeometry");
  if (!phi || !theta || !radius) RaiseMissing("CreateShapeConstraint", "QelLaw");
  return new QelFrFShapeConstraintCx2(geometry, phi, theta, radius, continuity, curveOrientation,
                                      supportOrientation);
}

QelFrFShapeConstraint* CreateShapeConstraint(const QelFrFShapeConstraint* source) {
  const auto* record = dynamic_cast<const QelFrFShapeConstraintCx2*>(source);
  // The cast fails for null as well as for a record of another class, so both end in the same
  // error.
  if (!record) RaiseMissing("CreateShapeConstraint", "QelFrFShapeConstraint");
  // The plain copy of the record, whatever its class: a sweep constraint loses what it adds.
  return new QelFrFShapeConstraintCx2(*record);
}

// Unlike CreateShapeConstraint, this form refuses nothing: a null element or law goes straight
// into the record.
QelFrFShapeConstraint* CreateSweepConstraint(QelFrFRefElement* element, QelLaw* phi, QelLaw* theta,
                                             QelLaw* length1, QelLaw* length2, QelLaw* radius,
                                             QelLaw* radius2, FrFContinuityMode continuity) {
  auto* constraint =
      new QelFrFSweepConstraintCx2(element, phi, theta, length1, length2, radius, continuity);
  // The second radius law has no constructor parameter, so it is added here, and only when given.
  if (radius2) constraint->SetRadiusLaw2(radius2);
  return constraint;
}

QelFrFShapeConstraint* CreateSweepConstraint(QelFrFRefElement* element, QelLaw* phi, QelLaw* theta,
                                             QelLaw* radius, FrFContinuityMode continuity,
                                             int curveOrientation, int supportOrientation) {
  return new QelFrFSweepConstraintCx2(element, phi, theta, radius, continuity, curveOrientation,
                                      supportOrientation);
}

QelFrFShapeConstraint* CreateSweepConstraint(const QelGeometry* geometry, QelLaw* phi,
                                             QelLaw* theta, QelLaw* length1, QelLaw* length2,
                                             QelLaw* radius, QelLaw* radius2,
                                             FrFContinuityMode continuity) {
  auto* constraint =
      new QelFrFSweepConstraintCx2(geometry, phi, theta, length1, length2, radius, continuity);
  if (radius2) constraint->SetRadiusLaw2(radius2);
  return constraint;
}

QelFrFShapeConstraint* CreateSweepConstraint(const QelGeometry* geometry, QelLaw* phi, QelLaw* rho,
                                             int angleType) {
  // The constructor receives phi alone among the laws, with FrFG0 and, through its own defaults,
  // orientations 1 and 1. Rho and the angle type follow through setters, called even when rho is
  // null.
  auto* constraint =
      new QelFrFSweepConstraintCx2(geometry, phi, nullptr, nullptr, nullptr, nullptr, FrFG0);
  constraint->SetRhoLaw(rho);
  constraint->SetAngleType(angleType);
  return constraint;
}

QelFrFShapeConstraint* CreateSweepConstraint(const QelGeometry* geometry, QelLaw* phi,
                                             int angleType, const QelMathVector* direction,
                                             QelLaw* theta, QelLaw* radius,
                                             FrFContinuityMode continuity, int curveOrientation,
                                             int supportOrientation) {
  return new QelFrFSweepConstraintCx2(geometry, phi, angleType, direction, theta, radius,
                                      continuity, curveOrientation, supportOrientation);
}

QelFrFShapeConstraint* CreateSweepConstraint(const QelFrFShapeConstraint* source) {
  const auto* record = dynamic_cast<const QelFrFShapeConstraintCx2*>(source);
  if (!record) RaiseMissing("CreateSweepConstraint", "QelFrFShapeConstraint");
  // Must be tried before the plain path, since a sweep constraint also passes the cast above and
  // would lose its element, direction and angle type. A QelFrFGeneralBlextConstraint source comes
  // back as a QelFrFSweepConstraintCx2.
  if (const QelFrFSweepConstraintCx2* sweep = AsSweepConstraint(source))
    return new QelFrFSweepConstraintCx2(sweep);
  // A plain record: its members, with no reference element, direction or angle type.
  auto* constraint =
      new QelFrFSweepConstraintCx2(static_cast<const QelFrFSweepConstraintCx2*>(nullptr));
  // The qualified call assigns only the base part, so the sweep members stay as the null-source
  // constructor left them.
  constraint->QelFrFShapeConstraintCx2::operator=(*record);
  return constraint;
}

}  // namespace galvorn
