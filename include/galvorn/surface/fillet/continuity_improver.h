#pragma once

#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/forward.h"
#include "galvorn/platform/geometry/geometric_type.h"

namespace galvorn {

/// A caller's means to improve the contact of one segment surface of a fillet approximation with
/// its two supports. The engine calls the operations once per attempt, in declaration order, and
/// borrows every argument for that attempt only.
///
/// The segment surface's first parameter runs along the spine. A trim is the surface stored before
/// the segment, a p-line on the segment between two trace ends, or null.
class QelFrFFSContinuityImprover : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelFrFFSContinuityImprover, QelVyrVirtual);

  ~QelFrFFSContinuityImprover() override = default;

  /// The supports, the segment surface and its iso kind (2). Its start border is fixed against
  /// `previousTrim` when `fixPrevious` is 0 or more, its end border against `nextTrim` likewise.
  virtual void SetInputs(QelSurface* support1, QelSurface* support2, QelNurbsSurface* surface,
                         QelIsoParameter iso, QelGeometry* previousTrim, int fixPrevious,
                         QelGeometry* nextTrim, int fixNext) = 0;
  /// The orders wanted along trace 0 (0 where the fillet keeps an edge), trace 1 and the
  /// connection.
  virtual void SetContinuities(int trace0, int trace1, int connection) = 0;
  /// Lengths in model units, angles in degrees.
  virtual void SetTolerances(double g0, double g1Degrees, double ratio, double angleDegrees) = 0;
  /// The spine order, the poles of a section, the arc budget along the spine, 1, and 1 when the
  /// segment count is bounded.
  virtual void SetArcs(int order, int sectionPoles, int spineArcs, int one, int bounded) = 0;
  /// The input fillet's traces on its supports.
  virtual void SetFaceTraces(QelPCurve* trace0, QelPCurve* trace1) = 0;
  /// A parameter on the border of the surface stored before the segment.
  virtual void SetConnectionPoint(const QelSurParam& param) = 0;
  /// The fillet length over the arc length of the segment's net.
  virtual void SetRibbonRatio(double ratio) = 0;
  virtual void SetMode(int mode) = 0;
  virtual void Run() = 0;
  /// Null when nothing came out, the segment surface itself when nothing was done, else a new
  /// surface of the engine's factory. A new NURBS surface becomes the engine's and must keep the
  /// section's pole count across; any other new surface is removed unused.
  virtual void GetResult(QelSurface*& surface) = 0;

 protected:
  QelFrFFSContinuityImprover() = default;
};

}  // namespace galvorn
