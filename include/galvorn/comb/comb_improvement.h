#pragma once

#include "galvorn/comb/general_comb.h"
#include "galvorn/platform/base/list.h"
#include "galvorn/platform/base/skill.h"

namespace galvorn {

class QelFrFCompositeCurve;
class QelGeoFactory;

/// Turns a chain of general combs of unit directions into one smooth representation: a composite
/// curve whose points are the smoothed directions, along the chained parameters of the combs.
///
/// The run chains the comb intervals end to end, closes small jumps with the comb cleaner, splits
/// the chain into groups continuous enough to be approximated together, approximates and smooths
/// each group within the deviation budget and joins the group curves. It changes the caller's
/// combs: their intervals are chained and the cleaner adds deformation laws to them.
///
/// Angles are in degrees. Connection i joins comb i and comb i + 1; on a closed chain connection n
/// joins the last comb to the first. Combs are borrowed; the composite curve goes to the caller.
class QelCombImprovement {
 public:
  QelCombImprovement() = default;
  /// Copies nothing.
  QelCombImprovement(const QelCombImprovement& /*other*/) {}
  QelCombImprovement& operator=(const QelCombImprovement& /*other*/) { return *this; }
  virtual ~QelCombImprovement() = default;

  /// The cleaner's angular tolerance; the tolerance's angle resolution by default.
  virtual void SetAngularTolerance(double degrees) = 0;
  /// The cleaner's derivative ratio; 0.98 by default.
  virtual void SetDerivativeRatio(double ratio) = 0;
  /// The whole deviation budget (the angle resolution by default) and the cleaner's measure.
  virtual void SetMaxDeviation(double degrees, int mode) = 0;
  /// Passed to the cleaner; it also breaks the groups at every connection not forced.
  virtual void SetKeepVectors(int keep) = 0;
  /// Non-zero: the last comb connects to the first.
  virtual void SetClosed(int closed) = 0;
  /// -1 processes the combs in reverse order.
  virtual void SetOrientation(int orientation) = 0;
  /// Non-zero: the whole budget goes to the cleaner, none to the smoothing.
  virtual void SetCleaningOnly(int cleaningOnly) = 0;
  /// Connections, from 1, that the cleaner leaves alone. It replaces the forced ones.
  virtual void SetConnectionsToKeep(const QelRawCollint& connections) = 0;
  /// Connections, from 1, kept inside one group whatever their defects. It replaces the kept ones.
  virtual void SetConnectionsToForce(const QelRawCollint& connections) = 0;
  /// The whole pipeline. A defect of the chain raises "GeoOpInSweepSmoothData_ERR_3024". A group
  /// whose directions the approximation does not bring within its tolerance (the resolution, on
  /// the directions scaled by the model scale), such as one that jumps by more than the budget at
  /// a connection forced into it, raises `QelFrFOpeInputError` 0x2000a from the level
  /// `QelVyrVersionLevel_CombImprovement_ApproximationWithinTolerance` on; below it the best fit
  /// is taken whatever it reached. Group curves made before an error stay in the factory.
  virtual void Run() = 0;
  /// The cleaner's diagnostic; 6 before a run.
  virtual int GetDiagnostic() = 0;
  /// The cleaner's largest deviation in degrees and its parameter; both 0 before a run.
  virtual void GetMaxDeviation(double& degrees, double& parameter) = 0;
  /// How well the chain connects now, without running (see `QelCombCleaner`).
  virtual void GetConnectionQuality(double& maxAngleDegrees, double& minRatio) = 0;
  /// The composite curve (one curve per group, in group order; null before a run), the group of
  /// each comb, from 1, which is also its curve, and what was added to each comb's parameters.
  virtual void GetResult(QelFrFCompositeCurve*& curve, QelRawCollint& groups,
                         QelRawColldouble& shifts) = 0;
};

/// An improvement on the chain at that behaviour level. The basic skill runs it at once. A null
/// factory or an empty list is reported and gives null. The caller deletes it.
QelCombImprovement* CreateQelCombImprovement(QelGeoFactory* factory,
                                             QelListPtrQelFrFGeneralComb& combs, int level,
                                             QelSkillValue skill);

/// Merges the result lists of a run over combs that stand in runs of pieces (a curve cut at its
/// breaks): each run keeps the group and shift of its first piece, and the entries of its other
/// pieces are removed from both lists. `piecesPerRun` counts the combs of each run in list order;
/// a run without comb has no entry. Answers how many removed entries had another group than
/// their run's first.
int KeepFirstPieceOfEachRun(const std::vector<int>& piecesPerRun, QelRawCollint& groups,
                            QelRawColldouble& shifts);

}  // namespace galvorn
