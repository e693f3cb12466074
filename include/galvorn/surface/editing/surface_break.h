#pragma once

#include "galvorn/platform/base/skill.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/replay/operator.h"

namespace galvorn {

class QelSoftwareConfiguration;
class QelVyrStream;

/// Cuts one NURBS surface into pieces: at a point (four exact sub-patches, low-u low-v,
/// low-u high-v, high-u low-v, high-u high-v), along an iso line (two exact sub-patches, the low
/// side first), or along curves on it (two pieces fitted within the tolerance, one on each side).
///
/// The pieces stay with the operator until `GetSurface` hands them over; each run starts afresh.
class QelBreakSurface : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelBreakSurface, QelVyrVirtual);

  virtual int Run() = 0;
  /// Which sides a two-sided break delivers: 0 both, 1 the low side only, 2 the high side only.
  /// A one-sided break still reports two slots, the second null.
  virtual void SetNoKeepMin(const int& option) = 0;
  /// The degree added along the cut by the fitted break.
  virtual void SetDeltaDegree(const int& delta) = 0;
  /// 1 makes the fitted break reuse the knots of the support.
  virtual void SetApproxMode(int mode) = 0;
  /// The fitting tolerance of the fitted break; 30 times the resolution by default. Each piece
  /// lies within it of the support, its border within it of the cut: a side that the fit cannot
  /// bring within it, even with more arcs than the support's, is refused by `Run` with
  /// `QelFrFOpeInputError` 0x20002, whose text names the side and both figures. A support with a
  /// pole past the infinite length of the model, which no fit can follow, is refused with 0x20008.
  virtual void SetTolerance(const double& tolerance) = 0;
  /// Limits a single curve of the cut; they are restored on every exit of the run. Unset limits
  /// leave it whole; limits that are not finite raise `QelFrFOpeInputError` 0x20008.
  virtual void SetPCurveLimits(const QelCrvLimits& limits) = 0;
  virtual int GetNumberOfSurfaces() = 0;
  virtual void BeginningSurface() = 0;
  /// Whether the next index is still a slot.
  virtual int NextSurface() = 0;
  /// The piece at the current index, handed over. Outside the slots, `QelFrFOpeInputError`
  /// 0x20003 ("BreakSurface", "CreateBreakSurface").
  virtual QelSurface* GetSurface() = 0;
  /// Relaxes the tangency of the fitted break on both sides.
  virtual void SetTangencyRelaxed() = 0;
  /// Relaxes the tangency of the fitted break on the low and on the high side.
  virtual void SetTangencyRelaxed(short low, short high) = 0;
  /// The piece of that slot, handed over; outside the slots, 0x20003 as above.
  virtual QelSurface* GetSurface(int index) = 0;
};

/// Creates the break along curves on one NURBS support, or along an iso line when the list is one
/// straight iso p-line, and runs it for `QelSkillBasic`. Raises `QelFrFOpeInputError` 0x20003
/// ("QelBreakSurface", and "QelGeoFactory", "Pas de Pcurves!!" or "QelNurbsSurface").
QelBreakSurface* QelPrivCreateBreakSurface(QelGeoFactory* factory,
                                           QelSoftwareConfiguration* configuration,
                                           QelListPtrQelPCurve& curves,
                                           QelSkillValue skill = QelSkillBasic);
/// Creates the break at a point on a NURBS surface; the same errors, with "QelPointOnSurface".
QelBreakSurface* QelPrivCreateBreakSurface(QelGeoFactory* factory,
                                           QelSoftwareConfiguration* configuration,
                                           QelPointOnSurface* point,
                                           QelSkillValue skill = QelSkillBasic);
/// The two creators of the platform's interface: the same arguments.
QelBreakSurface* QelCreateBreakSurface(QelGeoFactory* factory,
                                       QelSoftwareConfiguration* configuration,
                                       QelListPtrQelPCurve& curves,
                                       QelSkillValue skill = QelSkillBasic);
QelBreakSurface* QelCreateBreakSurface(QelGeoFactory* factory,
                                       QelSoftwareConfiguration* configuration,
                                       QelPointOnSurface* point,
                                       QelSkillValue skill = QelSkillBasic);
/// The creators without a configuration; the last one takes a single curve.
QelBreakSurface* PrivCreateBreakSurface(QelGeoFactory* factory, QelListPtrQelPCurve& curves,
                                        QelSkillValue skill = QelSkillBasic);
QelBreakSurface* PrivCreateBreakSurface(QelGeoFactory* factory, QelPointOnSurface* point,
                                        QelSkillValue skill = QelSkillBasic);
QelBreakSurface* PrivCreateBreakSurface(QelGeoFactory* factory, QelPCurve* curve,
                                        QelSkillValue skill = QelSkillBasic);

/// Deletes the break and clears the pointer; the pieces not handed over leave with it.
void Remove(QelBreakSurface*& operation);

/// Rebuilds a recorded break, not run; null for a record that cannot be used.
extern "C" QelVyrOperator* QelLoadQelBreakSurface(QelVyrStream& stream, short levelOfRuntime,
                                                  short versionOfStream);

/// A former joining of two surfaces, which nothing implements.
class QelConcatenationSurface : public QelVyrOperator {
  QEL_DECLARE_CLASS(QelConcatenationSurface, QelVyrOperator);

  int Run() override = 0;
  virtual void SetFirstSurface(const QelSurface* surface) = 0;
  virtual void SetSecondSurface(const QelSurface* surface) = 0;
  virtual void SetTolerance(double tolerance) = 0;
  virtual void SetContinuity(int order) = 0;
  virtual int GetNumberOfSurfaces() = 0;
  virtual QelSurface* GetSurface() = 0;

 protected:
  explicit QelConcatenationSurface(QelGeoFactory* factory) : QelVyrOperator(factory) {}
};

/// Traces that the grid concatenation is the operator to use, and answers null.
QelConcatenationSurface* QelCreateConcatenationSurface(QelGeoFactory* factory,
                                                       const QelSurface* first,
                                                       const QelSurface* second);

}  // namespace galvorn
