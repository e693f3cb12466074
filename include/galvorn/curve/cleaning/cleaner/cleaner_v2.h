#pragma once

#include "galvorn/platform/math/point.h"
#include "galvorn/platform/topology/top_operator.h"

namespace galvorn {

class QelFrFCompositeCurve;
class QelLocalizer2DFrom3D;
class QelVyrJournalList;

/// Repairs the small defects at the connections of one chain of curves (CCV): gaps, tangent breaks
/// and, on request, curvature breaks. The two curves on either side of a connection are deformed
/// by a law that vanishes away from it, so that real corners and the far parts of the curves stay.
///
/// The cleaner works on a copy of the chain: the input is never changed. Options are set before
/// `Run`; the flags `Set...IsFixed` and `Set...HasReducedInterval` can only be switched on.
/// Angles are given in degrees and kept in radians. Lengths are in model units.
class QelCCVCleanerV2 : public QelTopOperator {
  QEL_DECLARE_CLASS(QelCCVCleanerV2, QelTopOperator);

 public:
  /// The factory and the data are those of every topological operator; the data is copied.
  QelCCVCleanerV2(QelGeoFactory* factory, const QelTopData* data);
  ~QelCCVCleanerV2() override;

  /// Replaces the configuration and reads its level again; null clears both, and the run then
  /// answers level 0. The run answers the configuration given last, its evaluations included, and
  /// a record of the run writes that one. A run given a configuration on the other side of
  /// `QelVyrVersionLevel_CleanCurve_OptimLocGlob` than the one the cleaner was made with keeps
  /// the implementation it was made as, which its replay could not rebuild: it is not recorded.
  void SetSoftwareConfiguration(QelSoftwareConfiguration* configuration) override = 0;
  /// Forces the newest formulation of the local optimisation (non-zero) or the integrated one.
  virtual void SetForceLocalOpti3Level(int force) = 0;
  /// The highest continuity improved: 0 position, 1 tangent, 2 curvature. Default 1.
  virtual void SetLevelContToImprove(int level) = 0;
  /// The gap above which a connection is a real gap, left alone. Default the factory's resolution.
  virtual void SetDistanceTol(double tolerance) = 0;
  /// The gap above which a connection that counts as closed is still cleaned. Default 0.
  virtual void SetG0MinThreshold(double threshold) = 0;
  /// The angle, in degrees, above which a connection is a corner, left alone. Default 0.5.
  virtual void SetAngleTol(double degrees) = 0;
  /// The angle, in degrees, above which a tangent connection is still cleaned. Default 0.
  virtual void SetG1MinThreshold(double degrees) = 0;
  /// The curvature ratio from which a connection counts as curvature-continuous. Default 0.98.
  virtual void SetRatioCourbure(double ratio) = 0;
  /// The curvature ratio at or below which a curvature-continuous connection is still cleaned;
  /// 1 means always. Default 1.
  virtual void SetG2MaxThreshold(double threshold) = 0;
  /// The highest degree of a rebuilt curve. Default 11.
  virtual void SetMaxDegree(int degree) = 0;
  /// The tolerance of the NURBS approximation of a curve. Default a third of the resolution.
  virtual void SetTolApprox(double tolerance) = 0;
  /// The deformation allowed on a curve. Default two thirds of the resolution. A connection whose
  /// cleaning needs more (a kink of some tenths of a degree, often) is cleaned all the same, beyond
  /// it, and a warning is traced: `GetMaxDeformation` tells how far the curves moved.
  virtual void SetTolDeform(double tolerance) = 0;
  /// The bound up to which the allowed deformation may be raised at a connection; negative never.
  virtual void SetAllowByPassMaxDef(double bound) = 0;
  /// The first (last) curve of the chain must stay as it is.
  virtual void SetFirstIsFixed() = 0;
  virtual void SetLastIsFixed() = 0;
  /// The first (last) curve may move only near its inner connection.
  virtual void SetFirstHasReducedInterval() = 0;
  virtual void SetLastHasReducedInterval() = 0;
  /// 1 (default): laws span whole curves; 0: laws span what the allowed deformation needs.
  virtual void SetPriority(int priority) = 0;
  /// The supports of the curves on surfaces; a localizer makes the cleaner work on them. Borrowed.
  virtual void SetLocalizer(QelLocalizer2DFrom3D* localizer) = 0;
  /// Works on curves that are both a 3D curve and a curve on a surface. Default 0.
  virtual void SetHybridMode2D3D(int mode) = 0;
  /// Searches the two law bounds of a connection together. Default 0.
  virtual void SetLocalOptimization(int optimisation) = 0;
  /// Re-approximates curves with inner breaks when the factory asks for C1 curves. Default 1.
  virtual void SetC1ToC2Management(int management) = 0;

  /// The cleaned chain, one curve per input curve in order; the input itself when nothing changed;
  /// null before a run made one. The caller takes it over, unless it is the input.
  virtual QelFrFCompositeCurve* GetCleanedCCV() = 0;
  /// One flag per curve: non-zero where the cleaned chain holds a curve this run rebuilt. Owned by
  /// the cleaner; null before the run.
  virtual int* GetNewCurveFlags() = 0;
  /// Appends the points of the input curves where a law deformed most; they then belong to the
  /// caller. Answers 0 when it handed points over, 1 when there were none.
  virtual int GetFirstPointList(QelListPtrQelMathPoint& points) = 0;
  /// The same for the deformed images of those points.
  virtual int GetSecondPointList(QelListPtrQelMathPoint& points) = 0;
  /// The largest deformation of a curve over the run, in model units; 0 before any measure. It is
  /// at least the largest distance of a rebuilt curve from its input, measured at the end of the
  /// run, which the caller compares with the approximation and deformation it allowed.
  virtual double GetMaxDeformation() = 0;
};

/// Creates the cleaner of a chain: below `QelVyrVersionLevel_CleanCurve_OptimLocGlob` the first
/// implementation, from it the newer one. Nothing is checked here: `Run` reports what is missing.
/// Without a configuration the choice follows level 0 and the cleaner is left without one. Without
/// a journal, one is made only when the replay recording asks for this cleaner. The chain is
/// borrowed. The caller deletes the cleaner.
QelCCVCleanerV2* CreateCCVCleanerV2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                    QelFrFCompositeCurve* chain,
                                    QelVyrJournalList* journal = nullptr);

}  // namespace galvorn
