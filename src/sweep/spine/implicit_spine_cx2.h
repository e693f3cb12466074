#pragma once

#include "sweep/spine/implicit_spine_base.h"

namespace galvorn {

/// The older implicit spine, below the tenth version: its G-points come from the older spine
/// data, and its run tries the special cases (extrapolation, one section, planes only, two
/// sections, a pencil of planes, parallel sections) before the general interpolation.
class QelFrFImplicitSpineCx2 : public QelFrFImplicitSpineBase {
 public:
  /// Sections given as profiles only, in their order.
  QelFrFImplicitSpineCx2(const QelFrFObject& owner, int nbCCVs, QelFrFCompositeCurve** ccvs);
  /// Sections given as profiles and planes with their places among all sections, from 1.
  QelFrFImplicitSpineCx2(const QelFrFObject& owner, int nbCCVs, QelFrFCompositeCurve** ccvs,
                         const int* orderCCVs, int nbPlanes, const QelMathPlane* planes,
                         const int* orderPlanes);
  ~QelFrFImplicitSpineCx2() override;

  void Run() override;

 protected:
  void ComputeSpineCurve(int validate, int pair, int first, int last) override {
    BuildQuinticSpine(validate, pair, first, last);
  }
  int TwoSectionsComputation() override { return TwoSectionsByArcOrLine(); }
  void CorrectGPoints(int* anchorCount) override;
  /// Not in this generation.
  int ComputeSpineFromTwoTangents(int /*index*/) override { return 1; }
  int ComputeLineSpine(int first, int last) override { return BuildStraightSpine(first, last); }
  void ComputeSpineData() override;

 private:
  bool PencilOfPlanes();
  bool ParallelSections();
  void RecomputeAfterRemoval(int sections, int validate);
};

}  // namespace galvorn
