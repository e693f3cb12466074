#pragma once

#include "galvorn/platform/base/skill.h"

namespace galvorn {

class QelFrFCompositeCurve;
class QelGeoFactory;
class QelSoftwareConfiguration;

/// Whether each chain of a family runs with (+1) or against (-1) a reference chain, judged by how
/// each meets a transversal chain that crosses them all: by the end of the chain near which it
/// meets the transversal when both neighbours say, else by the direction of the chain there (or,
/// for chains running along the transversal, of its cross product with the transversal's).
/// Orientations pass from the reference to its neighbours; 0 means undecided.
class QelFrFCCVsOrientationComparison {
 public:
  virtual ~QelFrFCCVsOrientationComparison() = default;
  virtual void Run() = 0;
  /// The orientation of chain i, from 0; 0 after a report out of range.
  virtual int GetOrientation(int i) = 0;
  /// All n orientations, owned by the object.
  virtual int* GetOrientations() = 0;
};

/// Creates a comparison of n chains against the chain `reference` (from 1). Chains and factory are
/// borrowed. With skill 0 it runs at once. The caller ends it with `Remove`. A null factory, chain
/// array, chain or transversal raises `QelFrFInputError` 0x20003; fewer than one chain, or a
/// reference outside 1 to n, `QelFrFOpeInputError` 0x20008 with the value and its bounds.
QelFrFCCVsOrientationComparison* QelFrFCreateCCVsOrientationComparison(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, int n,
    QelFrFCompositeCurve** curves, int reference, QelFrFCompositeCurve* transversal,
    QelSkillValue skill = QelSkillBasic);

}  // namespace galvorn
