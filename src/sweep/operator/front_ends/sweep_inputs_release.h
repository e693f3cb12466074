#pragma once

namespace galvorn {

class QelFrFCompositeCurve;
class QelFrFCoupling;
class QelFrFMovingFrame;
class QelFrFSetOfBaseCurves;
class QelFrFSetOfGuides;
class QelGeneralizedSweepSurfaceCx2;

/// The objects a sweep front-end builds around its engine, each with whether the front-end owns it.
/// The references point into the front-end's own members.
struct SweepBuiltInputs {
  QelFrFCoupling*& coupling;
  QelFrFMovingFrame*& frame;
  bool& frameOwned;
  QelFrFSetOfGuides*& guides;
  bool& guidesOwned;
  QelFrFSetOfBaseCurves*& baseCurves;
  bool& baseCurvesOwned;
};

/// Frees the coupling and whichever of the frame, guides and base curves the front-end owns; the
/// borrowed ones are forgotten unless `keep`. A kept borrowed frame loses its domains from the
/// smart clearing level on, since they belong to the shape just removed. `engine` may be null.
void ReleaseSweepInputs(const SweepBuiltInputs& inputs, const QelGeneralizedSweepSurfaceCx2* engine,
                        bool keep);

/// Whether every curve of the chain lies on a surface: it has a p-curve, or is one itself.
bool LiesOnSurfaces(const QelFrFCompositeCurve* chain);

}  // namespace galvorn
