/*
 * Builds one chain link of extruded pieces for each guide curve, and evaluates the pieces of
 * canonical domains directly instead of from marched sections. CreateExtrudedSweeps makes the
 * chain that the engine's Run walks; Run then hands each piece of a canonical domain to
 * TreatCanonicalSurface. A twist, or a self-intersecting cone or torus, leads on to
 * MarkCanonicalTwist, which flags the piece and, in untwist mode 1, records its interval in the
 * engine's untwist lists. The held error is shared by these calls: the first one is kept and Run
 * throws it at its end.
 */
#include <memory>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/analysis/surface_bending.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/geometric_type.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/set_of_base_curves.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "galvorn/sweep/interfaces/shape.h"
#include "galvorn/sweep/operator/extruded_sweep_factories.h"
#include "galvorn/sweep/operator/sweep_results.h"
#include "galvorn/sweep/shape/sharp_profile_points.h"
#include "sweep/operator/engine/sweep_engine.h"

// The extruded sweeps, one chain link a domain, and the exact treatment of canonical domains.

namespace galvorn {

namespace {

/// Whether a held error is a self-intersecting cone or torus, which does not stop the Run.
bool IsCanonicalError(const QelError& error) {
  if (dynamic_cast<const QelGeoObInError*>(&error) == nullptr) return false;
  const QelString key = error.GetMsgId();
  return key == "GeoObInTorusSelfIntersecting_ERR_1150" ||
         key == "GeoObInConeSelfIntersecting_ERR_1100";
}

/// The position on `spine` of one end (`side` 0 start, 1 end) of curve `index` of `guide`. An
/// exact piece holds its guide curve alone, in a chain of its own, so the same curve is looked up
/// in the spine; a guide that is the spine, or a curve the spine does not hold, keeps its own
/// position.
QelFrFCCvParam GuideEndOnSpine(const QelFrFCompositeCurve* spine, const QelFrFCompositeCurve* guide,
                               int index, int side) {
  const QelFrFCCvParam own = guide->GetCurveExtremityPosition(index, side);
  if (spine == nullptr || spine == guide) return own;
  const QelCurve* curve = guide->GetCurve(index);
  const double t = own.GetCrvParam().GetParam();
  for (int k = 0; k < spine->GetNumberOfCurves(); ++k) {
    const QelCrvLimits limits = spine->GetCurveLimits(k);
    // The same curve can stand in the spine more than once with different limits, so the parameter
    // must fit too. If it is held on 0 to 1 and then on 1 to 2, t = 1.5 finds the second; the
    // shared end t = 1 finds the first.
    if (spine->GetCurve(k) == curve && limits.GetLowValue() <= t && t <= limits.GetHighValue()) {
      return QelFrFCCvParam(k, own.GetCrvParam());
    }
  }
  return own;
}

}  // namespace

void QelGeneralizedSweepSurfaceCx2::CreateExtrudedSweeps(QelFrFCompositeCurve* guide,
                                                         QelFrFCompositeCurve* profile,
                                                         void* spine) {
  if (_MultiShape == nullptr || guide == nullptr || profile == nullptr) {
    QelVyrnull();
    return;
  }
  const int g = guide->GetNumberOfCurves();
  const int p = profile->GetNumberOfCurves();
  int count = 0;
  // Only the array is owned here, not the shapes it points to.
  std::unique_ptr<QelFrFSweepShape*[]> chain(_MultiShape->GetShapesInChain(count));
  QelFrFSweepShape* first = count > 0 ? chain[0] : nullptr;
  if (first == nullptr) {
    QelVyrnull();
    return;
  }
  // The entries start at 0, so no domain counts as canonical until its flag is set. At least one
  // entry is allocated, even for a guide without curves.
  _OwnedCanonicDomains = std::make_unique<int[]>(g > 0 ? g : 1);
  _CanonicDomains = _OwnedCanonicDomains.get();

  _GuideOrientation = 1;
  QelFrFCoupling* coupling = first->GetCoupling();
  const QelMathInterval* domain = first->GetDomain(0);
  if (spine != nullptr && coupling != nullptr && domain != nullptr) {
    const double a = domain->GetStart(), b = domain->GetEnd();
    // The direction is read from two points inside the first domain, away from its ends: a domain
    // from 0 to 10 gives 1 and 9.1. If either has no position on the guide, the orientation stays
    // 1.
    const double t1 = a + (b - a) / 10, t2 = b - (b - t1) / 10;
    const int saved = first->GetCurrentDomain();
    first->SetCurrentDomain(0);
    QelFrFCCvParam p1, p2;
    const int guideIndex = first->GetIntOptionA();
    const bool found = coupling->GetCcvParamOnGuide(t1, guideIndex, p1, nullptr) &&
                       coupling->GetCcvParamOnGuide(t2, guideIndex, p2, nullptr);
    first->SetCurrentDomain(saved);
    if (found) _GuideOrientation = guide->IsGreaterOrEqual(p2, p1) ? 1 : -1;
  }

  // The former chain goes only after the checks above, so a call with missing input leaves it in
  // place.
  DestroyExtrudedSweeps();
  // Each new link becomes the head, so going down from the last guide curve leaves curve 0 in
  // front. Run counts domains along the chain and uses that count to index `_CanonicDomains`, so
  // this order matters.
  for (int i = g - 1; i >= 0; --i) {
    QelExtrudedSweepSurface** pieces =
        CreateExtrudedSweepSurface(_Factory, _Configuration, profile, guide, i, first, i);
    for (int j = 0; j < p && pieces != nullptr; ++j) {
      if (_GuideOrientation == -1) pieces[j]->SetOrnVsGuide(-pieces[j]->GetOrnVsGuide());
    }
    auto* result = new QelExtrudedSweepSurfaceResult(pieces, p);
    if (_ExtrudedHead != nullptr) _ExtrudedHead->Add(result);
    _ExtrudedHead = result;
  }
  chain.reset();

  // The pieces receive a plain pointer to this object, so it must live as long as they do. The old
  // one can go here because the pieces that used it were destroyed above.
  _Vivicity.reset();
  auto* baseCurves = dynamic_cast<QelFrFSetOfBaseCurves*>(_MultiShape->GetProfile());
  if (baseCurves != nullptr) {
    _Vivicity =
        std::make_unique<QelFrFSweepVivicity>(_Factory, baseCurves, _MultiShape->GetNbDomains());
    _Vivicity->Run();
    for (QelExtrudedSweepSurfaceResult* r = _ExtrudedHead; r != nullptr; r = r->Next()) {
      for (int j = 0; j < r->GetNumberOfCrossSurfaces(); ++j) {
        if (r->GetSurfaces()[j] != nullptr) r->GetSurfaces()[j]->SetVivicity(_Vivicity.get());
      }
    }
  }
}

void QelGeneralizedSweepSurfaceCx2::TreatCanonicalSurface(QelExtrudedSweepSurface* piece,
                                                          bool reportCanonicalErrors,
                                                          std::unique_ptr<QelError>& heldError) {
  if (_Factory == nullptr) {
    QelVyrnull();
    return;
  }
  if (piece == nullptr) return;
  bool twisted = false;
  std::unique_ptr<QelError> caught;
  try {
    if (_TwistDetection) piece->SetTwistDetection(1);
    piece->GetResult();
    if (_TwistDetection && _Level >= QelVyrVersionLevel_TwistDetectionOnSweepCanonicSurfaces) {
      QelSurface* surface = piece->GetExtrudedSurface(1);
      // Only a NURBS result is analysed for twist here; for other types the flag can still be set
      // by an error below.
      if (surface != nullptr && surface->IsATypeOf(QelNurbsSurfaceType)) {
        QelTwistAnalysis analysis(_Factory, _Configuration, surface, surface->GetLimits());
        if (_Level >= QelVyrVersionLevel_Sweep_GridEvalInTwistDetection) {
          analysis.SetActiveOptimizedGridEval(1);
        }
        if (_Level >= QelVyrVersionLevel_Sweep_FastTwistAnalysis) analysis.SetDirectMode(1);
        // The limit is the curvature of a radius of ten resolutions: with a resolution of 0.001 it
        // is 100, a radius of 0.01.
        analysis.SetCurvatureThreshold(1.0 / (10.0 * _Factory->GetResolution(0)));
        analysis.Run();
        twisted = analysis.IsTwisted();
      }
    }
  } catch (const QelError& error) {
    // The clone outlives the handler, so the choice between holding, throwing and dropping the
    // error can be made after it.
    caught = error.Clone();
  }
  bool canonical = false;
  if (caught) {
    // A self-intersecting cone or torus counts as a twist when the caller asks for it. Any other
    // error is thrown at once, unless one is already held; then it is dropped, since the held one
    // will be thrown anyway.
    if (reportCanonicalErrors && IsCanonicalError(*caught)) {
      canonical = true;
      twisted = true;
    } else if (!heldError) {
      caught->Throw();
    } else {
      caught.reset();
    }
  }
  if (twisted) MarkCanonicalTwist(piece);
  // Only the first such error is held. In untwist mode 1 none is, because the twist is recorded as
  // an interval instead and the Run goes on.
  if (canonical && !heldError && _UnTwistMode != 1) heldError = std::move(caught);
}

void QelGeneralizedSweepSurfaceCx2::MarkCanonicalTwist(QelExtrudedSweepSurface* piece) {
  int twisted = 1, second = 0;
  // The cast of the null pointer picks the overload: the list form in wrap or untwist mode, the
  // single-surface form otherwise. ComputeDomain makes the same choice for marched pieces.
  if (_WrapMode || _UnTwistMode == 1) {
    piece->IsTwisted(1, twisted, second, static_cast<QelListPtrQelSurface*>(nullptr));
  } else {
    piece->IsTwisted(1, twisted, second, static_cast<QelSurface**>(nullptr));
  }
  if (_UnTwistMode != 1) return;

  double f0 = 0.0, f1 = 0.0, s0 = 0.0, s1 = 0.0;
  QelFrFSweepShape* shape = piece->GetShape();
  if (shape != nullptr) {
    const QelMathInterval* domain = shape->GetDomain(piece->GetDomainIndex());
    QelFrFMovingFrame* frame = shape->GetMovingFrame();
    if (domain == nullptr) return;
    f0 = domain->GetStart(), f1 = domain->GetEnd();
    const QelMathInterval* frameDomain =
        frame != nullptr ? frame->GetDomain(piece->GetDomainIndex()) : nullptr;
    s0 = f0, s1 = f1;
    // `map` divides by the length of the frame's domain, so a missing or zero-length one leaves
    // the surface interval equal to the frame interval.
    if (frameDomain != nullptr && frameDomain->GetLength() != 0.0) {
      const auto map = [&](double f) {
        return domain->GetStart() +
               (f - frameDomain->GetStart()) / frameDomain->GetLength() * domain->GetLength();
      };
      s0 = map(f0), s1 = map(f1);
    }
  } else {
    QelFrFSweepShape* engineShape =
        _MultiShape != nullptr ? _MultiShape : dynamic_cast<QelFrFSweepShape*>(_Shape);
    QelFrFMovingFrame* frame = engineShape != nullptr ? engineShape->GetMovingFrame() : nullptr;
    QelFrFCompositeCurve* guide = piece->GetGuide();
    if (frame == nullptr || guide == nullptr) return;
    const int index = piece->GetGuideCurveIndex();
    const bool secured = _Level >= QelVyrVersionLevel_Sweep_SecurityStep1;
    const int saved = frame->GetCurrentDomainIndex();
    // The frame is shared by the pieces, so its current domain is put back afterwards. The handler
    // below only notes the failure, so a QelError cannot skip that step.
    if (secured) frame->SetCurrentDomain(piece->GetDomainIndex());
    bool mapped = true;
    try {
      const QelFrFCompositeCurve* spine = frame->GetCcvMasterGuide();
      frame->GetFrameParam(GuideEndOnSpine(spine, guide, index, 0), f0);
      frame->GetFrameParam(GuideEndOnSpine(spine, guide, index, 1), f1);
    } catch (const QelError&) {
      mapped = false;
    }
    if (secured) frame->SetCurrentDomain(saved);
    // Without a frame parameter for both ends no interval is recorded, though the piece stays
    // marked as twisted.
    if (!mapped) return;
    s0 = f0, s1 = f1;
  }
  int areas = 0;
  // The whole piece goes in as a single twisted interval, added to lists that Run clears at its
  // start and that collect the intervals of all pieces.
  AppendTwistIntervals(1, &f0, &f1, &s0, &s1, nullptr, areas, _UnTwist.frameStarts,
                       _UnTwist.frameEnds, _UnTwist.surfaceStarts, _UnTwist.surfaceEnds, nullptr);
}

}  // namespace galvorn
