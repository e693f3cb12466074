#pragma once

#include "galvorn/platform/base/skill.h"
#include "galvorn/platform/base/virtual.h"

namespace galvorn {

class QelFrFCCvParam;
class QelFrFCompositeCurve;
class QelGeoFactory;
class QelSoftwareConfiguration;

/// Where two chains meet. Created by `QelCreateFrFIntersectionCCvCCv`; removed by the platform's
/// `Remove`.
///
/// The solutions come as two lists: those on the first chain, along it (curve by curve, rising
/// parameters within each curve), and those on the second chain, along it. The k-th entries of the
/// two lists are in general not the same point. A getter hands its array to the caller, who frees
/// it with `delete[]`; it is null when there is no solution.
class QelFrFIntersectionCCvCCv : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelFrFIntersectionCCvCCv, QelVyrVirtual);

  /// Starts afresh at each call.
  virtual void Run() = 0;
  /// By default the factory's resolution. One that is not finite raises `QelFrFOpeInputError`
  /// 0x20008 "tolerance" with its value. Between chains that both hold curves, one below 0 raises
  /// `QelMathInputError` 0x20008 "tolerance" with its value and the bound 0, from the intersection
  /// of the first pair of curves.
  virtual void SetTolerance(double tolerance) = 0;
  virtual int GetNumberOfSolutions() const = 0;
  /// Chain 0 is the first; any other number the second.
  virtual void GetSolutions(QelFrFCCvParam*& solutions, int chain) = 0;
  /// A second family of results, which this implementation never fills: 0 and null.
  virtual int GetNumberOfSecondSolutions() const = 0;
  virtual void GetSecondSolutions(QelFrFCCvParam*& solutions, int chain) = 0;
};

/// Creates the intersection of two chains, one platform curve-curve intersection per pair of
/// curves; the basic skill runs it. A null input raises `QelFrFOpeInputError` 0x20003, and a lack
/// of memory for the pair operators 0x20002. The chains and the factory are borrowed; one reference
/// is held on the configuration, which may be null.
QelFrFIntersectionCCvCCv* QelCreateFrFIntersectionCCvCCv(QelGeoFactory* factory,
                                                         QelFrFCompositeCurve* first,
                                                         QelFrFCompositeCurve* second,
                                                         QelSkillValue skill,
                                                         QelSoftwareConfiguration* configuration);

}  // namespace galvorn
