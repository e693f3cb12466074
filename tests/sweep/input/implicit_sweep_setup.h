#pragma once

#include <utility>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/sweep/coupling/coupling_factories.h"
#include "galvorn/sweep/frame/moving_frame_factories.h"
#include "galvorn/sweep/input/set_of_guides.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"

// The inputs of an implicit profile on real objects: guide chains, a set of guides, an orthogonal
// frame along a spine and the coupling that cuts the guides by its planes.

namespace galvorn::implicit_setup {

/// One chain of each curve.
inline std::vector<QelChainRef> ChainsOf(const std::vector<QelCurve*>& curves) {
  std::vector<QelChainRef> chains;
  for (QelCurve* curve : curves) chains.push_back(QelChainRef::Adopt(CreateCompositeCurve(curve)));
  return chains;
}

struct Sweep {
  /// Guides and spine are chains of the given curves; the first `setGuides` of them (all by
  /// default) go into the set of guides, the next `secondGuides` into its second list, and the
  /// first `couplingGuides` (all by default) into the coupling.
  Sweep(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
        const std::vector<QelCurve*>& guideCurves, QelCurve* spineCurve, int setGuides = -1,
        int couplingGuides = -1, int secondGuides = 0)
      : Sweep(factory, configuration, ChainsOf(guideCurves),
              QelChainRef::Adopt(CreateCompositeCurve(spineCurve)), setGuides, couplingGuides,
              secondGuides) {}
  /// The same on guide and spine chains made by the caller.
  Sweep(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
        std::vector<QelChainRef> guideChains, QelChainRef spineChain, int setGuides = -1,
        int couplingGuides = -1, int secondGuides = 0)
      : owner(factory, configuration),
        chains(std::move(guideChains)),
        spine(std::move(spineChain)) {
    for (const QelChainRef& chain : chains) pointers.push_back(chain.Get());
    const int inSet = setGuides < 0 ? static_cast<int>(pointers.size()) : setGuides;
    guides = CreateSetOfGuides(owner, inSet, pointers.data(), secondGuides, pointers.data() + inSet,
                               0, nullptr);
    frame = CreateOrthoMovingFrame(owner, spine.Get(), 1);
    QelList<QelFrFCompositeCurve*> list;
    const int inCoupling = couplingGuides < 0 ? static_cast<int>(pointers.size()) : couplingGuides;
    for (int i = 0; i < inCoupling; ++i) list.Append(pointers[i]);
    coupling = CreateIntersectCoupling(owner, &list, frame, 1);
  }
  Sweep(const Sweep&) = delete;
  Sweep& operator=(const Sweep&) = delete;
  ~Sweep() {
    Remove(coupling);
    Remove(frame);
    Remove(guides);
  }

  QelFrFObject owner;
  std::vector<QelChainRef> chains;
  std::vector<QelFrFCompositeCurve*> pointers;
  QelChainRef spine;
  QelFrFSetOfGuides* guides = nullptr;
  QelFrFMovingFrame* frame = nullptr;
  QelFrFCoupling* coupling = nullptr;
};

/// The line along z through (x, y), from z = 0 to 10.
inline QelCurve* VerticalLine(QelGeoFactory* factory, double x, double y) {
  return factory->CreateLine(QelMathPoint(x, y, 0), QelMathPoint(x, y, 10));
}

}  // namespace galvorn::implicit_setup
