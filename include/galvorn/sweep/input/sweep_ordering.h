#pragma once

#include "galvorn/platform/base/skill.h"
#include "galvorn/platform/base/virtual.h"

namespace galvorn {

class QelFrFCCvParam;
class QelFrFCompositeCurve;
class QelGeoFactory;
class QelSoftwareConfiguration;

/// Orders and orients a net of two crossing families of chains, the guides and the profiles, and
/// says where each guide meets each profile.
///
/// Every pair is measured by the least distance between the chains. The meetings are ranked along
/// each chain; each chain is oriented against a reference chain of its family, then each family
/// is sorted along the other. Indices count from 0. Before `Run` the getters answer the initial
/// values (positions 0, orientations 0).
class QelSweepOrdering : public QelVyrVirtual {
 public:
  /// Non-zero: at the no-default-orientation level, a profile whose meetings all share rank 0
  /// keeps its orientation undecided.
  virtual void SetCoincidenceOption(int option) = 0;
  /// Works once; later calls do nothing. An error of a distance computation passes.
  virtual void Run() = 0;
  /// The position of guide i in the guide order.
  virtual int GetRankOfFirst(int i) = 0;
  /// The position of profile j in the profile order.
  virtual int GetRankOfSecond(int j) = 0;
  /// +1 when the chain keeps its direction, -1 when it runs against the reference, 0 undecided.
  virtual int GetOrientationOfFirst(int i) = 0;
  virtual int GetOrientationOfSecond(int j) = 0;
  /// Copies the nG x nP meetings on the profiles: entry j * nG + i is where guide i meets profile
  /// j.
  virtual void GetParamsOnSecond(QelFrFCCvParam* out) = 0;
  /// Copies the meetings on the guides: entry i * nP + j is the position on guide i.
  virtual void GetParamsOnFirst(QelFrFCCvParam* out) = 0;
  /// The largest least distance over the pairs, and the pair; either pointer may be null. It is
  /// measured where the curves pass nearest, before a meeting snaps onto a profile's curve end, so
  /// it does not count that move.
  virtual double GetLargestGap(int* guide, int* profile) = 0;
};

/// The ordering of nG guides and nP profiles, which are borrowed. With a tolerance (borrowed, may
/// be null) a meeting within it of a curve end of a profile, by arc length along the profile,
/// snaps onto that end. The basic skill runs it. A null
/// factory, chain array or chain, or a count below 1, raises `QelFrFOpeInputError` 0x20003
/// ("CreateSweepOrdering", "QelGeoFactory" or "QelFrFCompositeCurve"), a tolerance that is not
/// finite 0x20008 ("tolerance"). The caller ends it with
/// `Remove`.
QelSweepOrdering* CreateSweepOrdering(QelGeoFactory* factory, int nG, QelFrFCompositeCurve** guides,
                                      int nP, QelFrFCompositeCurve** profiles, QelSkillValue skill,
                                      double* tolerance,
                                      const QelSoftwareConfiguration* configuration);

}  // namespace galvorn
