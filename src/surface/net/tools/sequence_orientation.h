#pragma once

#include <vector>

namespace galvorn {

class QelFrFCompositeCurve;
class QelGeoFactory;
class QelSoftwareConfiguration;

/// Orients each chain of a list against the one before it: the knot points of the previous chain,
/// projected on the next, must advance along it. The first chain keeps +1.
class QelFrFCCVsSequenceOrientation {
 public:
  /// The reference is not read: chain 0 is the reference. Chains and factory are borrowed.
  QelFrFCCVsSequenceOrientation(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                int n, QelFrFCompositeCurve** curves, int reference = 1);

  /// 0 on success; 1 on failure, leaving the orientations found so far.
  int Run();
  /// The n orientations, owned by the object.
  int* GetResult() { return _Orientations.data(); }
  /// Forgets everything.
  void Clear();

 private:
  std::vector<int> _Orientations;
  int _NbCurves;
  QelGeoFactory* _Factory;
  QelSoftwareConfiguration* _Configuration;
  QelFrFCompositeCurve** _Curves;
};

}  // namespace galvorn
