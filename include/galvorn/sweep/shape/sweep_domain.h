#pragma once

#include <vector>

#include "galvorn/core/object.h"
#include "galvorn/platform/math/interval.h"

namespace galvorn {

class QelFrFCoupling;
class QelFrFMovingFrame;
class QelGeoFactory;
class QelMathPoint;

/// Cuts the parameter range of a sweep's moving frame into sweep domains and ties each domain to
/// one curve of each guide: one domain per spine curve, or per interval between two imposed
/// points. It decides how each guide runs with respect to the frame, orders the domains after
/// the reference guide, and moves domain ends onto the gaps of the guides.
///
/// Both result tables hold, for N domains and G guides, the frame domain at each position (N
/// entries), then entry N + g + j x G: the curve of guide g that spans position j. A run changes
/// the coupling's orientations for good and the frame only while it lasts.
class QelFrFSweepDomainOpe : public QelFrFObject {
  QEL_DECLARE_CLASS(QelFrFSweepDomainOpe, QelFrFObject);

  /// Raises "GeoOpIntSweepInvalidError_ERR_3500" for a null frame. The coupling may be null;
  /// the reference guide counts from 0; `option` is kept and copied, not used.
  QelFrFSweepDomainOpe(QelFrFMovingFrame* frame, QelFrFCoupling* coupling, int referenceGuide,
                       int option);
  QelFrFSweepDomainOpe(const QelFrFSweepDomainOpe& other);
  QelFrFSweepDomainOpe& operator=(const QelFrFSweepDomainOpe&) = delete;
  ~QelFrFSweepDomainOpe() override;

  /// The domains then follow the frame's own direction, whatever the reference guide's.
  void KeepMovingFrameOrientation() { _KeepOrientation = 1; }

  void Run();

  /// The operator's own arrays, valid while it lives; null and 0 before `Run`.
  void GetResult(const QelMathInterval*& domains, int& count, const int*& firstCurves,
                 const int*& lastCurves) const;

  /// Reads the limits of the guide curves of each domain and keeps nothing.
  void Extrapol(QelGeoFactory* factory) const;

 private:
  struct RunData;
  void ComputeFrameDomains(RunData& run);
  void ComputeGuideOrientations(RunData& run);
  int OrientationOfGuide(RunData& run, int guide);
  int StartPlaneOrientation(RunData& run, int guide);
  int DomainEndOrientation(RunData& run, int guide);
  int IntersectionOrientation(RunData& run, int guide);
  void FillIndexTables(RunData& run);
  void MoveDomainsOntoGaps(RunData& run);
  void MoveDomainEnd(RunData& run, const QelMathPoint& point, int searched, int position,
                     bool highEnd);

  QelFrFMovingFrame* _Frame;
  QelFrFCoupling* _Coupling;
  int _ReferenceGuide;
  int _Option;
  int _KeepOrientation = 0;
  int _Count = 0;
  std::vector<QelMathInterval> _Domains;
  std::vector<int> _FirstCurves;
  std::vector<int> _LastCurves;
};

}  // namespace galvorn
