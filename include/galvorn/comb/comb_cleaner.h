#pragma once

#include "galvorn/comb/general_comb.h"
#include "galvorn/platform/base/list.h"
#include "galvorn/platform/base/skill.h"

namespace galvorn {

class QelGeoFactory;

/// Repairs the connections of a chain of general combs laid end to end, whose vectors are unit
/// directions. Where two combs meet at nearly one direction they are made to meet at exactly one
/// (G0); where their derivatives also nearly agree, at one derivative too (G1). Each repair is a
/// vector correction, zero away from the connection, added to the combs' deformation laws; the
/// definition intervals never move.
///
/// Angles are given and returned in degrees. The combs are borrowed; the laws set on them outlive
/// the cleaner.
///
/// Diagnostics: 1 a parameter gap (or a comb shorter than the parameter tolerance), 2 a failed
/// evaluation, 3 a vector that is not unit, 4 a vector not orthogonal to its derivative.
class QelCombCleaner {
 public:
  QelCombCleaner() = default;
  /// Copies nothing.
  QelCombCleaner(const QelCombCleaner& /*other*/) {}
  QelCombCleaner& operator=(const QelCombCleaner& /*other*/) { return *this; }
  virtual ~QelCombCleaner() = default;

  /// The largest angle that still counts as one direction; 0.5 degree by default.
  virtual void SetAngularTolerance(double degrees) = 0;
  /// The least similarity of two derivatives that still counts as one; 0.98 by default. It is never
  /// taken below the value tolerance.
  virtual void SetDerivativeRatio(double ratio) = 0;
  /// The largest deviation a repair may bring (0.5 degree by default) and how it is measured: 0 the
  /// whole correction, 1 its component along an axis. Other modes are ignored.
  virtual void SetMaxDeviation(double degrees, int mode) = 0;
  /// The user tolerance from which the orthogonality threshold follows; a negative one is ignored.
  virtual void SetTolerance(double tolerance) = 0;
  /// 1 keeps each comb's own vector at the connection and matches derivatives only.
  virtual void SetKeepVectors(int keep) = 0;
  /// One mode per connection, from 1: 0 repairs an eligible connection, 2 any connection, others
  /// none. It replaces the whole list.
  virtual void SetConnectionModes(const QelRawCollint& modes) = 0;
  /// Analyses every connection and repairs those its modes allow. It stops at the first defect of
  /// the chain, which `GetDiagnostic` then names.
  virtual void Run() = 0;
  /// 0, or the code of the first defect found.
  virtual int GetDiagnostic() = 0;
  /// The largest deviation the repairs brought, in degrees, and its comb parameter. Without a
  /// connection the angle is 0 and the parameter is left as it was.
  virtual void GetMaxDeviation(double& degrees, double& parameter) = 0;
  /// How well the chain connects, without running: the largest angle at a connection (degrees) and
  /// the least derivative similarity, 1 / (1 + |D1 - D2| / max |D|).
  virtual void GetConnectionQuality(double& maxAngleDegrees, double& minRatio) = 0;
};

/// A cleaner on the chain; the level argument is not used: the cleaner runs at the level of the
/// first comb's configuration, so combs made with the newest give the newest. The basic skill runs
/// it at once. The caller deletes it, for instance with `Remove`. A scale option of the first comb
/// with a value power other than 0 raises `QelMathInputError` 0x20006.
QelCombCleaner* CreateQelCombCleaner(QelGeoFactory* factory, QelListPtrQelFrFGeneralComb& combs,
                                     int level, QelSkillValue skill);

}  // namespace galvorn
