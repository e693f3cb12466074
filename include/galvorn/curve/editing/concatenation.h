#pragma once

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/geometry/forward.h"
#include "galvorn/platform/replay/operator.h"

namespace galvorn {

/// Joins a chain of trimmed curves into as few C2 NURBS as a tolerance allows. A curve that merges
/// with neither neighbour is handed back as it is.
///
/// In the default mode the curves need not meet: a merge across a gap counts half of it, a
/// junction that cannot be bridged within the tolerance stays a break, and the curves made end
/// where their input curves end there. The merged curves lie within the tolerance of the inputs,
/// measured both ways, and the deviation is that figure; curves that no merge keeps within it are
/// handed back as they are.
///
/// Only the first `Run` computes. A failure raises `QelFrFOpeInputError` 0x20008.
class QelConcatenationCurve : public QelVyrOperator {
  QEL_DECLARE_CLASS(QelConcatenationCurve, QelVyrOperator);

  /// By default, the resolution. One that is negative or no number raises `QelFrFOpeInputError`
  /// 0x20008, and the former stays.
  virtual void SetTolerance(double tolerance) = 0;
  /// Asks for p-NURBS on the surface of all the curves, or with null for curves of space. Answers
  /// the dimension of the result, 2 or 3. P-curves are held to the tolerance in space, and the
  /// deviation is theirs in space; in the gap mode, a chain whose merged curves still miss it
  /// there, after the speed of the surface was read again, raises `QelFrFOpeInputError` 0x20008
  /// with the figure.
  virtual int SetSurface(QelSurface* surface) = 0;
  /// The output chain. A merged curve and its limits are new and the caller's; any other entry is
  /// the input's own pointers.
  ///
  /// For each INPUT curve, `mergeFlags` is 1 when it was merged, and `outputIndices` the position
  /// of the curve that holds it; but a first curve that stays alone has the index 0.
  virtual void GetResult(QelList<QelCurve*>& curves, QelList<QelCrvLimits*>& limits,
                         QelRawCollint& orientations, QelRawCollint& mergeFlags,
                         QelRawCollint& outputIndices) = 0;
  virtual void GetMaxDeviation(double& deviation) const = 0;
  /// A mode other than 0 merges at every junction, and fails when that, with half the largest gap,
  /// exceeds the tolerance. That figure is measured from the geometry, in space, both ways: the
  /// input curves against the merged one and each stretch of it against the inputs it stands for,
  /// the gaps included.
  virtual void SetGapMode(int mode) = 0;
  /// In that mode, the deviation before any further knot was removed.
  virtual void GetFirstPassDeviation(double& deviation) const = 0;

 protected:
  explicit QelConcatenationCurve(QelGeoFactory* factory) : QelVyrOperator(factory) {}
};

/// Creates a concatenation that has not run; the caller deletes it. Curves and limits are borrowed,
/// and a negative orientation reverses its curve. A null factory raises 0x20008.
QelConcatenationCurve* QelCreateConcatenationCurve(QelGeoFactory* factory,
                                                   QelSoftwareConfiguration* configuration,
                                                   const QelList<QelCurve*>& curves,
                                                   const QelList<QelCrvLimits*>& limits,
                                                   const QelRawCollint& orientations);
/// The same without a configuration.
QelConcatenationCurve* QelCreateConcatenationCurve(QelGeoFactory* factory,
                                                   const QelList<QelCurve*>& curves,
                                                   const QelList<QelCrvLimits*>& limits,
                                                   const QelRawCollint& orientations);

}  // namespace galvorn
