#pragma once

#include "galvorn/sweep/operator/generalized_sweep.h"

namespace galvorn {

class QelMathPoint;

/// A sweep that moves one profile between two guides: at every station the profile joins the
/// point of guide 1 to the corresponding point of guide 2. Created by `CreateBiRailSweep`.
class QelBiRailSweep : public QelGeneralizedSweepSurface {
  QEL_DECLARE_CLASS(QelBiRailSweep, QelGeneralizedSweepSurface);

 public:
  ~QelBiRailSweep() override = default;

  /// Kept for the order of the operations; does nothing.
  virtual void Reserved() = 0;
  /// 0 the imposed position only, 1 the local frame at parameter 0, 2 where the profile meets
  /// guide 1 (error when it does not), 3 where the profile lies, 4 as 2 without the error, 5 as 4
  /// with the contacts of the profile with both guides checked.
  virtual void SetPositioningMode(int mode) = 0;
  /// The points where the profile meets guide 1 and guide 2.
  virtual void SetAnchorPoints(const QelMathPoint& onFirstGuide,
                               const QelMathPoint& onSecondGuide) = 0;
  /// For each curve of a packed profile, the index of the given curve it came from; copied.
  virtual void SetIndexOfPackCrvInCcv(QelRawCollint* indices) = 0;
  /// +1, or -1 when the positioning inverted the profile chord.
  virtual int GetProfileOrientation() = 0;
  /// Handed to the bi-rail shape's scaling option.
  virtual void SetScalingMode(int mode) = 0;

 protected:
  QelBiRailSweep() = default;
  QelBiRailSweep(const QelBiRailSweep&) = default;
  QelBiRailSweep& operator=(const QelBiRailSweep&) = default;
};

}  // namespace galvorn
