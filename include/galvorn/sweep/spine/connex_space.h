#pragma once

#include <memory>
#include <vector>

#include "galvorn/core/object.h"
#include "galvorn/platform/math/line_2d.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/vector_2d.h"

namespace galvorn {

class QelGeometry;

/// One half-plane of a spine plane, in the plane's own coordinates (u, v): the side of a boundary
/// line that its side vector points into, and the segment of that line that still bounds the
/// region once other half-planes have cut it.
///
/// The segment runs between two parameters of the line; a bound at plus or minus the infinite
/// length L is open. The ideal radius is the distance from the boundary to a reference point
/// inside; the ideal copy of the half-space is pushed inwards by a part of it. Tolerances come
/// from the model's factory: the containment length and the origin distance are the resolution,
/// the parametric epsilon the zero ratio.
class QelSpineHalfSpace : public QelFrFObject {
 public:
  /// The boundary through `origin`, a point of the plane, across `side`, a unit vector of the
  /// plane, which points towards `reference`. Either condition unmet leaves a useless half-space
  /// and one trace line.
  QelSpineHalfSpace(const QelFrFObject& model, const QelMathPoint& origin,
                    const QelMathPlane& plane, const QelMathVector& side,
                    const QelMathPoint& reference);
  QelSpineHalfSpace& operator=(const QelSpineHalfSpace&) = delete;
  ~QelSpineHalfSpace() override;

  double GetStart() const { return _Start; }
  double GetEnd() const { return _End; }
  const QelMathLine2D& GetLine() const { return _Line; }
  const QelMathVector2D& GetSide() const { return _Side; }
  double GetIdealRadius() const { return _IdealRadius; }

  /// Useless, or left with a segment shorter than the containment length.
  bool IsUseless() const;
  /// Whether the point lies on the inner side, within the containment length; with `checkLimits`
  /// its foot must also lie on the segment.
  bool Contain(const QelMathPoint2D& point, int checkLimits) const;
  /// Whether both ends of the other's segment are contained; with `checkSides` the sides must
  /// not face each other.
  bool Contain(const QelSpineHalfSpace& other, int checkSides) const;
  /// Cuts both segments where the boundaries cross, and makes useless whichever half-space no
  /// longer bounds the common region. True when that region is empty.
  bool Intersect(QelSpineHalfSpace& other);
  /// A point of the segment: its middle (code 0), a step inside its bound when one end is open
  /// (code 1 for an open start, 2 for an open end), the line origin when both are (3). Code 4, and
  /// nothing written, for a useless half-space.
  int GetIdealPoint(QelMathPoint2D& out) const;
  /// A new half-space whose boundary is moved inwards by s ideal radii, with a whole line.
  QelSpineHalfSpace* GetIdealSpace(double s) const;

 protected:
  /// Cuts the segment at parameter w of the line, keeping the part on the side `side` points to.
  void Split(const QelMathVector2D& side, double w);

 private:
  /// Below the third stage of the sweep scale correction the copy keeps neither configuration nor
  /// factory.
  QelSpineHalfSpace(const QelSpineHalfSpace& other);
  double InfiniteLength() const;

  double _Start;
  double _End;
  bool _Useless = false;
  QelMathLine2D _Line;
  QelMathVector2D _Side;
  double _IdealRadius = 1.0;
  double _InfiniteLength;
};

/// The admissible region of a spine point in a plane: an intersection of half-planes, and a
/// central point inside it.
class QelSpineConnexSpace : public QelFrFObject {
 public:
  /// Half-space i runs through a[i] across the direction from a[i] to b[i], towards c[i].
  QelSpineConnexSpace(const QelFrFObject& model, const QelMathPlane& plane, int n,
                      const QelMathPoint* a, const QelMathPoint* b, const QelMathPoint* c);
  QelSpineConnexSpace(const QelSpineConnexSpace&) = delete;
  QelSpineConnexSpace& operator=(const QelSpineConnexSpace&) = delete;
  ~QelSpineConnexSpace() override;

  /// 0 when every half-space holds the point, else 1.
  int CheckBestPoint(const QelMathPoint& point) const;
  /// Cuts the half-spaces by one another: 0 when a region is left, 1 when it is empty, 2 when no
  /// half-space bounds it. The point is not written.
  int ComputeConnex(QelMathPoint& point);
  /// A central point of the region, weighted by the ideal radii, from the level that checks the
  /// angle between spine planes; before it, the mean of the feet of `point` on the boundaries.
  /// Answers 0 with `out` written; 1 (empty region, a point outside it, or a missing input) or 2
  /// (no bounding half-space) with `out` untouched, except that a centre that fails is still
  /// written.
  int ProjectPointOnSpace(const QelMathPoint& point, QelMathPoint& out);

  /// Under the switch "ESpineConnexSpaceDebug", saves the plane and the boundary segments to the
  /// debug dump.
  void Dump();
  /// Appends to the list, in the factory, the plane and one line segment per half-space.
  void DumpGetGeoSpace(QelList<QelGeometry*>& geometry) const;

  int GetNumberOfHalfSpaces() const { return static_cast<int>(_HalfSpaces.size()); }
  const QelSpineHalfSpace* GetHalfSpace(int i) const { return _HalfSpaces[i].get(); }

 private:
  using Copies = std::vector<std::unique_ptr<QelSpineHalfSpace>>;

  QelMathPoint2D Coordinates(const QelMathPoint& point) const;
  static bool CutPairwise(Copies& spaces, bool skipUseless);
  int CentreOfBoundedRegion(QelMathPoint2D& centre) const;
  int CentreOfOpenRegion(bool lastOpen, QelMathPoint2D& centre) const;
  int FormerProjection(const QelMathPoint& point, QelMathPoint& out) const;
  double Radius(int i) const;

  std::vector<std::unique_ptr<QelSpineHalfSpace>> _HalfSpaces;
  QelMathPlane _Plane;
};

}  // namespace galvorn
