#pragma once

#include <memory>
#include <vector>

#include "galvorn/platform/geometry/temporary.h"

namespace galvorn {

class QelFrFMultiFormResult;
class QelGeoFactory;
class QelKnotVector;
class QelMarchingOperator;
class QelMathNurbsMultiForm;
class QelMathSetOfPointsND;
class QelNurbsSurface;

/// Weighted sections, poles H = (x w, y w, z w) with their weights w as the sections of circles and
/// conics are marched, as rational sections: each pole H / w, a weight that is 0 left as it is.
QelMathNurbsMultiForm QelPolesOverWeights(const QelMathNurbsMultiForm& weighted);

/// What the measured cubic conversion asks of the operator that converts: how its cubic surfaces
/// are made through the marched sections, and how it refuses a marching that does not give what
/// the measure reads.
class QelCubicSurfaceMaker {
 public:
  virtual ~QelCubicSurfaceMaker() = default;
  /// The parameters across the sections of the entries [first, first + count) of the result, as a
  /// knot vector of one knot a section; null when the sections do not move.
  virtual std::unique_ptr<QelKnotVector> KnotsAcross(int first, int count) = 0;
  /// The cubic surface through the sections of one entry of the result, whose parameter across
  /// at a section is its knot in `knots`; never null.
  virtual QelNurbsSurface* SurfaceThrough(int entry, const QelKnotVector& knots) = 0;
  /// Whether an entry's sections are weighted: poles (x w, y w, z w) with their weights w.
  virtual bool IsWeighted(int entry) const = 0;
  /// The local marching parameters of the sections of an entry, where they are not the marching's
  /// first samples (the sections of a quintic result); null where they are.
  virtual const QelMathSetOfPointsND* SectionParameters(int) const { return nullptr; }
  /// Raises, with the cause as the error's parameter.
  [[noreturn]] virtual void Refuse(const char* cause) = 0;
};

/// How `QelMeasureCubicSurfaces` reads and refines (below).
struct QelSectionsMeasure {
  bool refine = true;
  bool climbAcross = false;
  bool besideJumps = false;
  /// A climb across a span that meets a distance that is not finite (a section that the marching
  /// cannot evaluate there, a surface that is not finite) makes the span's figure infinite; else
  /// the climb answers the top of the finite readings.
  bool unreadClimbMisses = false;
  /// With `besideJumps`, a section read beside a jump moves by at most the share of it that falls
  /// from the whole jump, within the jump's own reach, to none at the marched sections that end
  /// the span, evenly in the parameter; else by any share of [0, 1] wherever it lies in the span.
  bool jumpWithinItsReach = false;
  /// With `climbAcross`, a span that keeps the tolerance is read at its odd eighths too, and
  /// climbed to from the worst of them within the eighths beside it: a narrow peak between a
  /// quarter and an end of the span, which the climb from the middle and quarters stays short of,
  /// is read. Its figure only rises.
  bool eighthsRead = false;
};

/// The cubic surfaces of one group of entries and what was measured on them.
struct QelMeasuredCubicSurfaces {
  std::vector<QelTemporary<QelNurbsSurface>> surfaces;
  /// The largest distance from the marching's exact sections between the interpolated ones to
  /// the surfaces; infinite where a distance was not finite.
  double worst = 0.0;
};

/// The cubic surfaces through the sections that the marching gave for the entries
/// [first, first + count) of its cubic result, the forms of one marched domain (global, from 0)
/// that share their parameters across, measured against the marching's own sections between the
/// marched ones: at the middle of every span between two sections, and at its quarters, the
/// distance from the points of the exact section to the surface, taken at 2 (p + 1) stations a
/// knot span of the section's form and climbed to from the worst. Where a span misses the
/// tolerance over 1.05, the marching's section at its middle is added to every entry of the group
/// (in the result, in the order of the parameters) and the group is interpolated again: at most 6
/// rounds, and no more sections past 4,096. Without `refine` the surfaces are measured as made and
/// no section is added (a quintic conversion, whose added sections would need their derivatives).
/// With `climbAcross` (and `unreadClimbMisses`, above), the surfaces that would be answered are
/// read on where they keep the tolerance at the shares read: every quarter of a span, then, where
/// the span reads above a quarter of the tolerance, a climb across its sections from the worst
/// share to the top of its miss within the quarters beside it. A span whose top is past the
/// tolerance itself misses: it is refined as above while rounds remain, and its top is the figure
/// answered. With `besideJumps`, a span that misses and holds, inside or at an end, a parameter
/// where the marching's sections jump (a crease of a support or a corner of a curve turns them
/// there, so that no continuous surface follows both sides) is read again against the sections
/// moved towards the other side by the share of the jump, of [0, 1], that brings each nearest: at
/// seven even places and climbed to from the worst. The span's figure is that top. A jump is found
/// by halving the span towards the half across which the sections change more; it is a step of more
/// than a tenth of the tolerance where the sections change a hundred times less across as far
/// again on either side.
/// The caller judges the answer's `worst` against the tolerance. Surfaces made by the maker live
/// in its factory; `factory` releases the sections that the measure reads.
QelMeasuredCubicSurfaces QelMeasureCubicSurfaces(QelMarchingOperator& marching,
                                                 QelFrFMultiFormResult& result,
                                                 QelGeoFactory* factory, int domain, int first,
                                                 int count, double tolerance,
                                                 QelCubicSurfaceMaker& maker,
                                                 const QelSectionsMeasure& how = {});

}  // namespace galvorn
