/*
 * Represents one side of a straight boundary within a plane and cuts such sides against each
 * other. The constructor turns boundary and side into plane coordinates; Intersect then shortens
 * two boundaries at their crossing or marks a redundant one useless, so that _Start and _End
 * enclose the stretch still bounding the common region. GetIdealPoint offers a point on that
 * stretch. Intersect may change both operands, so cuts add up over successive calls.
 */
#include <cmath>

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/spine/connex_space.h"

namespace galvorn {

QelSpineHalfSpace::QelSpineHalfSpace(const QelFrFObject& model, const QelMathPoint& origin,
                                     const QelMathPlane& plane, const QelMathVector& side,
                                     const QelMathPoint& reference)
    : QelFrFObject(model), _InfiniteLength(GetTolerance()->GetInfiniteLength()) {
  _Start = -_InfiniteLength;
  _End = _InfiniteLength;
  _Side = QelMathVector2D(0, 0);
  const QelTolerance& tolerance = *GetTolerance();
  const QelMathVector normal = plane.GetNormal();
  const QelMathVector inPlane = side - normal * side.Dot(normal);
  // The in-plane part of the side must have length one and the origin must lie on the plane;
  // otherwise the object is left useless instead of raising an error.
  if (std::abs(1 - inPlane.SquareNorm()) > tolerance.GetZeroRatio()) {
    _Useless = true;
    QelVyrOutput::GetOut() << "Erreur Grave : Side incompatible\n";
    return;
  }
  if (plane.DistanceTo(origin) > tolerance.GetResolution()) {
    _Useless = true;
    QelVyrOutput::GetOut() << "Erreur Grave : Origine incompatible\n";
    return;
  }
  double a = 0, b = 0, a1 = 0, b1 = 0, c = 0, c1 = 0;
  plane.Project(origin, a, b);
  plane.Project(origin + side, a1, b1);
  plane.Project(reference, c, c1);
  _Side = QelMathVector2D(a1 - a, b1 - b);
  _Side.Normalize();
  // The boundary runs along the side turned by a quarter turn.
  _Line = QelMathLine2D(QelMathPoint2D(a, b), QelMathVector2D(b1 - b, a - a1));
  // Signed distance of the reference from the boundary, along the side: a boundary through (0.1,
  // 0), side (1, 0) and reference (5, 0) give 4.9.
  _IdealRadius = QelMathVector2D(c - a, c1 - b).Dot(_Side);
}

QelSpineHalfSpace::QelSpineHalfSpace(const QelSpineHalfSpace& other)
    : QelFrFObject(other),
      _Start(other._Start),
      _End(other._End),
      _Useless(other._Useless),
      _Line(other._Line),
      _Side(other._Side),
      _IdealRadius(other._IdealRadius),
      _InfiniteLength(other._InfiniteLength) {
  if (GetVyrLevel() < QelVyrVersionLevel_Sweep_XScaleStep3) {
    SetSoftwareConfiguration(nullptr);
    SetFactory(nullptr);
  }
}

QelSpineHalfSpace::~QelSpineHalfSpace() = default;

double QelSpineHalfSpace::InfiniteLength() const { return _InfiniteLength; }

bool QelSpineHalfSpace::IsUseless() const {
  return _Useless || std::abs(_End - _Start) < GetTolerance()->GetResolution();
}

bool QelSpineHalfSpace::Contain(const QelMathPoint2D& point, int checkLimits) const {
  const double tau = GetTolerance()->GetResolution();
  const double w = _Line.GetParameter(point);
  if (checkLimits && (w < _Start - tau || w > _End + tau)) return false;
  // A point outside by no more than the resolution still counts as inside.
  return (point - _Line.EvalPoint(w)).Dot(_Side) >= -tau;
}

bool QelSpineHalfSpace::Contain(const QelSpineHalfSpace& other, int checkSides) const {
  if (checkSides && _Side.Dot(other._Side) < -GetTolerance()->GetZeroRatio()) return false;
  // A half-plane is convex, so both ends inside put the whole stretch inside.
  return Contain(other._Line.EvalPoint(other._Start), checkSides) &&
         Contain(other._Line.EvalPoint(other._End), checkSides);
}

// Keeps the stretch on the given side of the crossing at w. For -10 to 10 and w = 4, a boundary
// running into the side keeps 4 to 10, otherwise -10 to 4. A crossing past the end that would be
// kept leaves nothing.
void QelSpineHalfSpace::Split(const QelMathVector2D& side, double w) {
  if (_Line.GetDirection().Dot(side) > 0) {
    if (w > _Start && w < _End)
      _Start = w;
    else if (w > _End)
      _Useless = true;
  } else {
    if (w > _Start && w < _End)
      _End = w;
    else if (w < _Start)
      _Useless = true;
  }
}

// Returns true when the two sides have no common region beyond a shared boundary line. Crossing
// boundaries give false, as their sides always overlap.
bool QelSpineHalfSpace::Intersect(QelSpineHalfSpace& other) {
  if (GetVyrLevel() >= QelVyrVersionLevel_Extrapol_CheckAngleBetweenSpinePlanes &&
      (_Useless || other._Useless))
    return false;
  const QelTolerance& tolerance = *GetTolerance();
  const double L = InfiniteLength();
  double t = 0, tOther = 0;
  int crossing = _Line.Intersect(other._Line, t, tOther, tolerance.GetResolution());
  // A crossing beyond the infinite length on both lines is treated as none.
  if (crossing == QelMathLine2D::kOnePoint && std::abs(t) > L && std::abs(tOther) > L)
    crossing = QelMathLine2D::kParallel;

  if (crossing == QelMathLine2D::kOnePoint) {
    Split(other._Side, t);
    other.Split(_Side, tOther);
    // Boundaries at right angles: the far end of each cut segment projects onto the other's end,
    // so containment would hold always and drop a side that still bounds the region.
    if (std::abs(_Side.Dot(other._Side)) <= tolerance.GetZeroRatio()) return false;
    if (Contain(other, 1))
      _Useless = true;
    else if (other.Contain(*this, 1))
      other._Useless = true;
    return false;
  }
  const bool coincident = crossing == QelMathLine2D::kSameLine;
  if (_Side.Dot(other._Side) < 0) {
    if (coincident) return true;
    // Opposite sides overlap in a strip if the other boundary lies inside this one: x >= 0 meets x
    // <= 5 but not x <= -5.
    return !Contain(other, 0);
  }
  // Of two sides facing the same way the wider is redundant: x >= 0 becomes useless beside x >= 3.
  if (coincident)
    other._Useless = true;
  else if (Contain(other, 0))
    _Useless = true;
  else if (other.Contain(*this, 0))
    other._Useless = true;
  return false;
}

// The code tells which ends are open: 0 none, 1 the start, 2 the end, 3 both; 4 means useless,
// with out untouched. A stretch from 2 to 8 gives the point at 5.
int QelSpineHalfSpace::GetIdealPoint(QelMathPoint2D& out) const {
  if (IsUseless()) return 4;
  const double step = GetVyrLevel() >= QelVyrVersionLevel_Sweep_XScaleStep20
                          ? 10 * GetTolerance()->GetScale()
                          : 10.0;
  const double L = InfiniteLength();
  const bool openEnd = _End >= L, openStart = _Start <= -L;
  if (openEnd && openStart) {
    out = _Line.EvalPoint(0);
    return 3;
  }
  if (openEnd) {
    out = _Line.EvalPoint(_Start + step);
    return 2;
  }
  if (openStart) {
    out = _Line.EvalPoint(_End - step);
    return 1;
  }
  out = _Line.EvalPoint((_Start + _End) / 2);
  return 0;
}

// Returns an uncut copy, owned by the caller, with its boundary moved along the side: s = 0 leaves
// it in place and s = 1 takes it through the reference.
QelSpineHalfSpace* QelSpineHalfSpace::GetIdealSpace(double s) const {
  auto* copy = new QelSpineHalfSpace(*this);
  copy->_Line.SetOrigin(_Line.GetOrigin() + _Side * (s * _IdealRadius));
  copy->_Useless = false;
  copy->_Start = -_InfiniteLength;
  copy->_End = _InfiniteLength;
  return copy;
}

}  // namespace galvorn
