/*
 * Builds combs, two-form strips that pair a boundary (form 1) with the same boundary displaced
 * (form 2), from one vector for each end. The displacement of the first vector is blended into
 * that of the second along the boundary. ExtrapolPeigne first asks whether the support is planar:
 * if so it estimates the comb within the plane, otherwise it turns to tangent extraction. The
 * functions that return a QelFrFCombMF pass the multiform through WrapComb, which consumes it.
 * Returned raw pointers belong to the caller.
 */
#include "galvorn/surface/fill/comb_estimation.h"

#include <cmath>
#include <memory>
#include <vector>

#include "fill_tools.h"
#include "galvorn/comb/tangent_extraction.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/conversion/curve_fitting.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/geometric_type.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/transformation.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/fill/comb_strip.h"

namespace galvorn {
namespace {

// The part of a vector across the normal, or the vector itself without one.
QelMathVector AcrossNormal(const QelMathVector& vector, const QelMathVector* normal) {
  if (normal == nullptr) return vector;
  QelMathVector parallel, orthogonal;
  vector.OrthoComponents(*normal, parallel, orthogonal);
  return orthogonal;
}

// Form 2 of `first` blended towards form 2 of `second`: pole k weighted by lambda(k), 0 at the
// first pole and 1 at the last.
template <class Weight>
void BlendSecondForms(QelFrFNurbsMultiForm& first, const QelFrFNurbsMultiForm& second,
                      Weight lambda) {
  // Works in place on `first` and leaves form 1 alone. Both multiforms must have the same number
  // of poles, since the count is read from `first` and also indexes `second`.
  const int poles = first.GetNumberOfCPsByForm();
  for (int k = 1; k <= poles; ++k) {
    // The end weights are set exactly, without calling lambda. With a single pole the k == 1 case
    // wins, so a weight such as (k - 1) / (poles - 1) never divides by zero.
    const double l = k == 1 ? 0.0 : k == poles ? 1.0 : lambda(k);
    const QelMathPoint& a = first.GetOneControlPoint(k, 2);
    const QelMathPoint& b = second.GetOneControlPoint(k, 2);
    first.SetOneControlPoint(k, 2, a * (1.0 - l) + b * l);
  }
}

// The strip of a comb multiform: one Bezier span across, transition side 0.
QelFrFCombMF* WrapComb(QelSoftwareConfiguration* configuration, const QelFrFNurbsMultiForm* comb,
                       const QelTolerance* knotTolerance, const QelTolerance* patchTolerance) {
  // The builders signal failure with null and callers pass their result straight in, so a failure
  // is reported and handed on here.
  if (comb == nullptr) {
    QelVyrnull();
    return nullptr;
  }
  // Takes ownership, so the comb is freed on the way out, also if a constructor below throws.
  // Callers must not use the pointer afterwards.
  const std::unique_ptr<const QelFrFNurbsMultiForm> owned(comb);
  // The forms become the poles across, and one span with that many poles has degree forms - 1: two
  // forms give degree 1.
  QelKnotVector knots(comb->GetNumberOfForms() - 1);
  knots.SetTolerance(knotTolerance);
  QelSoftwareConfiguration* patchConfiguration =
      GetVyrLevel(configuration, "") >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV13
          ? configuration
          : nullptr;
  // The patch can be a local because the QelFrFCombMF constructor assigns from it and keeps no
  // pointer to it.
  const QelFrFNurbsBipar patch(patchConfiguration, *comb, knots, 1, patchTolerance);
  return new QelFrFCombMF(&patch, 0);
}

}  // namespace

QelFrFNurbsMultiForm* BuildTranslatedPeigne(const QelMathVector* vector,
                                            const QelFrFNurbsMultiForm* boundary) {
  if (vector == nullptr || boundary == nullptr) return nullptr;
  auto comb = std::make_unique<QelFrFNurbsMultiForm>(*boundary);
  // The copy is moved first, the unmoved boundary is added behind it, and InvertForms then brings
  // the boundary to the front. BlendSecondForms relies on this order, as it changes form 2 and
  // must find the moved copy there.
  comb->ApplyTransformation(QelMathTransformation(*vector));
  comb->AddForms(*boundary);
  comb->InvertForms();
  return comb.release();
}

QelFrFNurbsMultiForm* EstimerPeigne(const QelGeoFactory* factory,
                                    QelSoftwareConfiguration* configuration, const QelCurve* curve,
                                    const QelCrvLimits& limits, int orientation,
                                    const QelMathVector* vectors, const QelMathVector* normal) {
  if (curve == nullptr || factory == nullptr || vectors == nullptr) return nullptr;
  const std::unique_ptr<NurbsBoundary> boundary =
      BuildNurbsBoundary(*factory, configuration, *curve, limits, factory->GetTolerance(),
                         factory->GetResolution(0), true);
  const QelFrFNurbsMultiForm& b = *boundary->multiform;
  // With a normal given, both vectors lose their part along it, which keeps the comb of a planar
  // boundary in its plane.
  const QelMathVector v0 = AcrossNormal(vectors[0], normal);
  const QelMathVector v1 = AcrossNormal(vectors[1], normal);
  std::unique_ptr<QelFrFNurbsMultiForm> c0(BuildTranslatedPeigne(&v0, &b));
  const std::unique_ptr<QelFrFNurbsMultiForm> c1(BuildTranslatedPeigne(&v1, &b));
  if (c0 == nullptr || c1 == nullptr) {
    QelVyrnull();
    return nullptr;
  }
  // Blended by the parameters of the poles.
  const QelKnotVector& knots = *b.GetKnotVector();
  // For knots from 0 to 10, a pole P associated with parameter 2.5 gets weight 0.25, so its form 2
  // becomes P + 0.75 v0 + 0.25 v1. The division needs a knot range of non-zero length.
  const double t0 = knots.GetFirstKnot();
  const double tL = knots.GetLastKnot();
  BlendSecondForms(
      *c0, *c1, [&](int k) { return (knots.ParameterAssociatedToVertexRank(k) - t0) / (tL - t0); });
  // Inverted last, so that vectors[0] stays tied to the curve's own start: with orientation -1 the
  // first pole of the result carries vectors[1].
  if (orientation == -1) c0->Invert();
  return c0.release();
}

QelFrFNurbsMultiForm* EstimerPeigne(const QelGeoFactory* factory, const QelFrFCompositeCurve* chain,
                                    int orientation, const QelMathVector* vectors,
                                    const QelMathVector* normal) {
  if (factory == nullptr || chain == nullptr || vectors == nullptr) return nullptr;
  const QelTolerance* tolerance = factory->GetTolerance();
  QelSoftwareConfiguration* configuration = chain->GetSoftwareConfiguration();
  const int count = chain->GetNumberOfCurves();
  // `pieces` owns the multiforms and `list` borrows them for the constructor of `b`. When `pieces`
  // grows, the owners move but the multiforms do not, so the borrowed pointers stay valid.
  std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> pieces;
  std::vector<const QelFrFNurbsMultiForm*> list;
  for (int i = 0; i < count; ++i) {
    const QelCurve* curve = chain->GetCurve(i);
    if (curve == nullptr) {
      QelVyrnull();
      return nullptr;
    }
    std::unique_ptr<NurbsBoundary> boundary =
        BuildNurbsBoundary(*factory, configuration, *curve, chain->GetCurveLimits(i), tolerance,
                           factory->GetResolution(0), true);
    // Each piece must run in the sense of the chain before the pieces are joined into one
    // multiform.
    if (chain->GetOrientation(i) == -1) boundary->multiform->Invert();
    pieces.push_back(std::move(boundary->multiform));
    list.push_back(pieces.back().get());
  }
  const double r0 = factory->GetResolution(0);
  QelFrFNurbsMultiForm b(configuration, list.data(), count, r0, tolerance);
  // From here on the pointers in `list` dangle; the rest of the function works on `b`.
  pieces.clear();
  b.OptimiseContinuities(r0, 2, 0, 0, 0);

  // The orientations of the single curves are already absorbed in `b`, so vectors[0] belongs to
  // the start of the chain and vectors[1] to its end.
  const QelMathVector v0 = AcrossNormal(vectors[0], normal);
  const QelMathVector v1 = AcrossNormal(vectors[1], normal);
  // Each strip carries the chord P0 PN onto (P0 + V) (PN + V).
  const QelMathPoint p0 = b.GetOneControlPoint(1, 1);
  // With P0 = (0, 0, 0), PN = (10, 0, 0) and v0 = (0, 1, 0), the target chord of the first strip
  // runs from (0, 1, 0) to (10, 1, 0).
  const QelMathPoint pN = b.GetOneControlPoint(b.GetNumberOfCPsByForm(), 1);
  const double nullLength = tolerance->GetZeroLength();
  std::unique_ptr<QelFrFNurbsMultiForm> c0 =
      BuildSimilarityStrip(p0, pN, p0 + v0, pN + v0, b, nullLength);
  if (c0 == nullptr) return nullptr;
  const std::unique_ptr<QelFrFNurbsMultiForm> c1 =
      BuildSimilarityStrip(p0, pN, p0 + v1, pN + v1, b, nullLength);
  if (c1 == nullptr) return nullptr;
  // Blended by pole index.
  const int poles = c0->GetNumberOfCPsByForm();
  // Five poles get the weights 0, 0.25, 0.5, 0.75 and 1 whatever the knots, whereas the
  // single-curve overload follows the knot parameters.
  BlendSecondForms(*c0, *c1, [poles](int k) { return (k - 1.0) / (poles - 1.0); });
  if (orientation == -1) c0->Invert();
  return c0.release();
}

QelFrFCombMF* EstimerCombMF(const QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                            const QelCurve* curve, const QelCrvLimits& limits, int orientation,
                            const QelMathVector* vectors, const QelMathVector* normal) {
  // The default tolerance stands in for a null factory, so that the call can go on to
  // EstimerPeigne, which returns null in that case, and WrapComb then reports it.
  const QelTolerance* tolerance =
      factory != nullptr ? factory->GetTolerance() : &QelGetDefaultTolerance();
  return WrapComb(
      configuration,
      EstimerPeigne(factory, configuration, curve, limits, orientation, vectors, normal), tolerance,
      tolerance);
}

QelFrFCombMF* EstimerCombMF(const QelGeoFactory* factory, const QelFrFCompositeCurve* chain,
                            int orientation, const QelMathVector* vectors,
                            const QelMathVector* normal) {
  const QelTolerance* tolerance =
      factory != nullptr ? factory->GetTolerance() : &QelGetDefaultTolerance();
  // A null chain only needs to survive this line; EstimerPeigne turns it down.
  QelSoftwareConfiguration* configuration =
      chain != nullptr ? chain->GetSoftwareConfiguration() : nullptr;
  return WrapComb(configuration, EstimerPeigne(factory, chain, orientation, vectors, normal),
                  tolerance, tolerance);
}

bool GetPlanarSupportNormal(const QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                            const QelSurface* support, QelMathVector& normal, double resolution) {
  if (support == nullptr) return false;
  if (support->IsATypeOf(QelPlaneType)) {
    const auto* plane = dynamic_cast<const QelPlane*>(support);
    if (plane == nullptr) return false;
    normal = plane->GetNormal();
    return true;
  }
  const auto* nurbs = dynamic_cast<const QelNurbsSurface*>(support);
  // The type test and the cast must both succeed. A support that is neither a plane nor a NURBS
  // surface counts as not planar, even if its shape is flat.
  if (!support->IsATypeOf(QelNurbsSurfaceType) || nurbs == nullptr) return false;
  // The factory's tolerance is used from the XScaleStep20 level on and the default one below it,
  // so the same poles may be judged differently at the two levels.
  const QelTolerance& tolerance =
      factory != nullptr && GetVyrLevel(configuration, "") >= QelVyrVersionLevel_Sweep_XScaleStep20
          ? *factory->GetTolerance()
          : QelGetDefaultTolerance();
  return PlaneOfNurbsPoles(*nurbs, tolerance, resolution, normal);
}

QelFrFNurbsMultiForm* ExtrapolPeigne(const QelGeoFactory* factory,
                                     QelSoftwareConfiguration* configuration,
                                     const QelPCurve* curve, const QelCrvLimits& limits,
                                     int orientation, int side, int mode,
                                     const QelMathVector* vectors) {
  if (factory == nullptr || curve == nullptr) return nullptr;
  const QelSurface* support = curve->GetSupport();
  QelMathVector v0, v1;
  if (vectors == nullptr) {
    if (support == nullptr) {
      QelVyrnull();
      return nullptr;
    }
    // One direction, measured at the middle of the limits, serves both ends, so the later blend
    // changes nothing. With N = (0, 0, 1), T = (1, 0, 0), orientation 1 and side -1 it is (0, -1,
    // 0).
    const QelCrvParam middle(0.5, limits);
    QelMathVector n;
    support->EvalNormal(curve->EvalSurParam(middle), n);
    const QelMathVector t = Normalised(curve->EvalFirstDeriv(middle));
    v0 = v1 = n.Cross(t) * static_cast<double>(orientation * side);
  } else {
    v0 = vectors[0];
    v1 = vectors[1];
  }
  const double r0 = factory->GetResolution(0);
  QelMathVector planeNormal;
  // A null support fails this test too, so vectors given without a support lead to the extraction.
  // `mode` matters on this branch alone: a negative value declines the extraction and yields null.
  if (!GetPlanarSupportNormal(factory, configuration, support, planeNormal, r0)) {
    if (mode < 0) return nullptr;
    QelFrFExtractTangentMultiForm extraction(configuration, const_cast<QelPCurve*>(curve), &limits,
                                             orientation, r0, &v0, &v1, nullptr);
    extraction.Run();
    return extraction.GetTangentMultiForm();
  }
  const QelMathVector ends[2] = {v0, v1};
  return EstimerPeigne(factory, configuration, curve, limits, orientation, ends, &planeNormal);
}

QelFrFCombMF* ExtrapolCombMF(const QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                             const QelPCurve* curve, const QelCrvLimits& limits, int orientation,
                             int side, int mode, const QelMathVector* vectors) {
  const QelTolerance* tolerance =
      factory != nullptr ? factory->GetTolerance() : &QelGetDefaultTolerance();
  // The knots take the factory's tolerance but the patch takes the default one, unlike in
  // EstimerCombMF. A comb declined because of `mode` ends here as a reported null.
  return WrapComb(
      configuration,
      ExtrapolPeigne(factory, configuration, curve, limits, orientation, side, mode, vectors),
      tolerance, &QelGetDefaultTolerance());
}

}  // namespace galvorn
