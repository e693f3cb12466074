/*
 * Offers one builder interface over the free functions and classes that make curve, surface,
 * deformation, extrusion and moving-frame operators. Plain entries forward their arguments and
 * hand back the raw result. Entries that return an interface put the new object through
 * QelWrapOwned first, and most frame entries also unwrap their model interface through FrameOn
 * before the factory can run. Loading the library enters the builder's metaobject and its creation
 * function in a dictionary. That function hands ToCreateBOA the routine that makes a builder, so
 * the public way in is the interface, not the class, which stays in the unnamed namespace.
 */
#include "component/builders/wrap.h"
#include "component/wrappers/curve_wrappers.h"
#include "component/wrappers/object_wrappers.h"
#include "galvorn/comb/smooth_plane_directions.h"
#include "galvorn/component/object_builders.h"
#include "galvorn/core/clamping.h"
#include "galvorn/core/replay/stream_factory.h"
#include "galvorn/curve/approximation/segmentation.h"
#include "galvorn/curve/composite/continuity.h"
#include "galvorn/curve/composite/mapping.h"
#include "galvorn/curve/conversion/point_interpolation.h"
#include "galvorn/curve/editing/match_end.h"
#include "galvorn/curve/editing/vertex_smoothing.h"
#include "galvorn/curve/query/intersection_chain_chain.h"
#include "galvorn/deformation/global_deformation.h"
#include "galvorn/extrusion/extruder_factories.h"
#include "galvorn/platform/base/dictionary.h"
#include "galvorn/surface/blend/geometric_match_surface.h"
#include "galvorn/surface/editing/parametric_extension.h"
#include "galvorn/surface/editing/vertex_operators.h"
#include "galvorn/surface/fill/fill_surface.h"
#include "galvorn/surface/fill/surface_clamping.h"
#include "galvorn/sweep/frame/distance_laws.h"
#include "galvorn/sweep/frame/moving_frame_factories.h"

namespace galvorn {

namespace {

/// The free-form object behind an interface, or null after one null report.
QelFrFObject* ModelBehind(QelIPGMFrFObject* model) {
  // The cast is unchecked: it relies on the interface really standing in front of a QelFrFObject.
  // A null handled object stays null through static_cast, so testing after the cast is enough.
  auto* object = static_cast<QelFrFObject*>(QelVyrItfProtectedServices::GetHandledObject(model));
  // The report does not replace the return value. Callers still receive null and have to test it
  // before they dereference, as FrameOn does.
  if (object == nullptr) QelVyrnull();
  return object;
}

/// The coupling behind an interface, untested: the frame factories report a null one themselves.
QelFrFCoupling* CouplingBehind(QelIPGMFrFCoupling* coupling) {
  // No test and no report here, unlike ModelBehind. Adding a report would announce the same null
  // twice, once here and once in the factory that receives the pointer.
  return static_cast<QelFrFCoupling*>(QelVyrItfProtectedServices::GetHandledObject(coupling));
}

/// Calls a frame factory on the object behind `model`, and wraps the frame.
template <class Factory>
QelIPGMFrFMovingFrame* FrameOn(QelIPGMFrFObject* model, Factory factory) {
  // The model is resolved before the factory is touched. Whatever the factory's lambda does, such
  // as unwrapping a coupling, therefore happens only once a model object is known to exist.
  QelFrFObject* object = ModelBehind(model);
  // The factory takes the object by reference, so this test is what makes the dereference valid.
  // With a null model the factory is skipped, nothing is wrapped and the caller gets null.
  // Otherwise the raw frame goes straight into a new QelIPGMFrFMovingFrameImpl.
  return object ? QelWrapOwned<QelIPGMFrFMovingFrameImpl>(factory(*object)) : nullptr;
}

/// The second object builder. It holds nothing: each entry calls one creator.
class QelIPGMGalvornOpeItfBldr2Impl final : public QelIPGMGalvornOpeItfBldr2 {
 public:
  // Static, so that the dictionary entry and the creation function can name the class's metaobject
  // without having a builder instance at hand.
  static QelMetaClass* MetaObject() {
    // A function-local static is built on the first call, and just once even if several threads
    // arrive together. The dictionary entry below calls this while globals are still being
    // initialised, so a namespace-scope variable would bring in a dependence on initialisation
    // order that this form avoids. The name, the parent's metaobject and the object size passed
    // here describe this class; the name string has to follow the class if it is renamed.
    static QelMetaClass* const metaObject = QelRetrieveBuilderMetaObject(
        "QelIPGMGalvornOpeItfBldr2Impl", QelIPGMGalvornOpeItfBldr2::MetaObject(),
        sizeof(QelIPGMGalvornOpeItfBldr2Impl));
    return metaObject;
  }
  // Gives the metaobject through an instance. It returns the same pointer as the static call, so
  // comparing the two by address works.
  QelMetaClass* GetMetaObject() const override { return MetaObject(); }

  // clang-format off
  QelCrvParametricExtend* QelPGMCreateCrvParametricExtend(QelSoftwareConfiguration* c, QelNurbsCurve* crv, const QelCrvParam& u, const double& r, QelSkillValue k) override { return QelCreateCrvParametricExtend(c, crv, u, r, k); }
  // Same operation without a configuration argument. It goes to the creator's own overload and
  // does not pass a null configuration, unlike the match-curve entries further down.
  QelCrvParametricExtend* QelPGMCreateCrvParametricExtend(QelNurbsCurve* crv, const QelCrvParam& u, const double& r, QelSkillValue k) override { return QelCreateCrvParametricExtend(crv, u, r, k); }
  // The two vertex smoothing forms are not symmetrical: this one takes a skill value and no
  // configuration, while the next takes a configuration and no skill value. The QelPNurbs pair
  // repeats the same split.
  QelCrvVertexSmoothing* QelPGMCreateCrvVertexSmoothing(QelNurbsCurve* crv, double s, QelMathMxNFullMatrix* m, QelSkillValue k) override { return QelCreateCrvVertexSmoothing(crv, s, m, k); }
  QelCrvVertexSmoothing* QelPGMCreateCrvVertexSmoothing(QelSoftwareConfiguration* c, QelNurbsCurve* crv, double s, QelMathMxNFullMatrix* m) override { return QelCreateCrvVertexSmoothing(c, crv, s, m); }
  QelCrvVertexSmoothing* QelPGMCreateCrvVertexSmoothing(QelPNurbs* crv, double s, QelMathMxNFullMatrix* m, QelSkillValue k) override { return QelCreateCrvVertexSmoothing(crv, s, m, k); }
  QelCrvVertexSmoothing* QelPGMCreateCrvVertexSmoothing(QelSoftwareConfiguration* c, QelPNurbs* crv, double s, QelMathMxNFullMatrix* m) override { return QelCreateCrvVertexSmoothing(c, crv, s, m); }
  // The creator carries no Qel prefix, and neither do several others below. The call resolves by
  // unqualified lookup to the function in the enclosing namespace, so adding a member called
  // CreateFillSurface to this class would hide it.
  QelFillSurface* QelPGMCreateFillSurface(QelGeoFactory* f, int n, const QelCurve** crvs, QelCrvLimits* l, QelSkillValue k) override { return CreateFillSurface(f, n, crvs, l, k); }
  // Two counted groups follow each other: n goes with crvs and l, then m comes before forms and g.
  // The argument list keeps the creator's order, so the counts must move with their arrays if the
  // signature ever changes.
  QelFillSurface* QelPGMCreateFillSurface(QelGeoFactory* f, int n, const QelCurve** crvs, QelCrvLimits* l, int m, const QelFrFNurbsMultiForm** forms, int* g, QelSkillValue k) override { return CreateFillSurface(f, n, crvs, l, m, forms, g, k); }
  // The pointer is passed by reference all the way down, so the callee can alter the caller's own
  // variable. Taking it by value in this entry would cut that link.
  void QelPGMPrivRemove(QelFrFCompositeCurveMapping*& mapping) override { PrivRemove(mapping); }
  QelFrFIntersectionCCvCCv* QelPGMCreateFrFIntersectionCCvCCv(QelGeoFactory* f, QelFrFCompositeCurve* a, QelFrFCompositeCurve* b, QelSkillValue k, QelSoftwareConfiguration* c) override { return QelCreateFrFIntersectionCCvCCv(f, a, b, k, c); }
  QelGeometricMatchSurface* QelPGMCreateGeometricMatchSurface(QelGeoFactory* f, const QelPLine* line, const QelFrFCompositeCurve* target, QelSkillValue k) override { return QelCreateGeometricMatchSurface(f, line, target, k); }
  QelGeometricMatchSurface* QelPGMCreateGeometricMatchSurface(QelSoftwareConfiguration* c, QelGeoFactory* f, const QelPLine* line, const QelFrFCompositeCurve* target, QelSkillValue k) override { return QelCreateGeometricMatchSurface(c, f, line, target, k); }
  // The target array is typed QelGeometry**. C++ does not convert QelNurbsSurface** to
  // QelGeometry**, so a caller holding surfaces has to build an array of QelGeometry pointers to
  // reach this overload.
  QelGlobalDeformation* QelPGMCreateGlobalDeformation(QelGeoFactory* f, QelMathAxis* r, QelMathAxis* t, int n, QelGeometry** g, QelSkillValue k) override { return QelCreateGlobalDeformation(f, r, t, n, g, k); }
  // Both groups are an int followed by a QelNurbsSurface**: m with s, then n with g. The types
  // match, so exchanging the groups would still compile and would silently give the creator each
  // array in the other's role.
  QelGlobalDeformation* QelPGMCreateGlobalDeformation(QelGeoFactory* f, QelMathAxis* r, QelMathAxis* t, int m, QelNurbsSurface** s, int n, QelNurbsSurface** g, QelSkillValue k) override { return QelCreateGlobalDeformation(f, r, t, m, s, n, g, k); }
  // The extra int, keep, sits between the last array and the skill value. It is what separates
  // this overload from the one above.
  QelGlobalDeformation* QelPGMCreateGlobalDeformation(QelGeoFactory* f, QelMathAxis* r, QelMathAxis* t, int m, QelNurbsSurface** s, int n, QelNurbsSurface** g, int keep, QelSkillValue k) override { return QelCreateGlobalDeformation(f, r, t, m, s, n, g, keep, k); }
  // From here the r and t arguments are surfaces instead of axes. The argument types alone select
  // the creator overload, since the function name is the same for the whole family.
  QelGlobalDeformation* QelPGMCreateGlobalDeformation(QelGeoFactory* f, QelNurbsSurface* r, QelNurbsSurface* t, int n, QelNurbsSurface** g, QelSkillValue k) override { return QelCreateGlobalDeformation(f, r, t, n, g, k); }
  QelGlobalDeformation* QelPGMCreateGlobalDeformation(QelGeoFactory* f, QelNurbsSurface* r, QelNurbsSurface* t, int m, QelNurbsSurface** s, int n, QelNurbsSurface** g, QelSkillValue k) override { return QelCreateGlobalDeformation(f, r, t, m, s, n, g, k); }
  QelGlobalDeformation* QelPGMCreateGlobalDeformation(QelGeoFactory* f, QelNurbsSurface* r, QelNurbsSurface* t, int m, QelNurbsSurface** s, int n, QelNurbsSurface** g, int keep, QelSkillValue k) override { return QelCreateGlobalDeformation(f, r, t, m, s, n, g, keep, k); }
  // The r and t sides are each a curve and surface pair, in the order rc, rs, tc, ts. Swapping a
  // curve with a surface fails to compile, but swapping the whole r pair with the t pair does not.
  QelGlobalDeformation* QelPGMCreateGlobalDeformation(QelGeoFactory* f, QelNurbsCurve* rc, QelNurbsSurface* rs, QelNurbsCurve* tc, QelNurbsSurface* ts, int n, QelNurbsSurface** g, QelSkillValue k) override { return QelCreateGlobalDeformation(f, rc, rs, tc, ts, n, g, k); }
  QelGlobalDeformation* QelPGMCreateGlobalDeformation(QelGeoFactory* f, QelNurbsCurve* rc, QelNurbsSurface* rs, QelNurbsCurve* tc, QelNurbsSurface* ts, int m, QelNurbsSurface** s, int n, QelNurbsSurface** g, QelSkillValue k) override { return QelCreateGlobalDeformation(f, rc, rs, tc, ts, m, s, n, g, k); }
  QelGlobalDeformation* QelPGMCreateGlobalDeformation(QelGeoFactory* f, QelNurbsCurve* rc, QelNurbsSurface* rs, QelNurbsCurve* tc, QelNurbsSurface* ts, int m, QelNurbsSurface** s, int n, QelNurbsSurface** g, int keep, QelSkillValue k) override { return QelCreateGlobalDeformation(f, rc, rs, tc, ts, m, s, n, g, keep, k); }
  // Here c is an int count and not the software configuration it denotes in other entries. It is
  // passed once for two arrays, rf and tf, so there is no way to give them different lengths: with
  // c equal to 3, that same 3 is the only count the creator gets for both.
  QelGlobalDeformation* QelPGMCreateGlobalDeformation(QelGeoFactory* f, QelNurbsCurve* rs, QelNurbsCurve* rd, int c, QelNurbsCurve** rf, QelNurbsCurve* ts, QelNurbsCurve* td, QelNurbsCurve** tf, int n, QelGeometry** g, QelSkillValue k) override { return QelCreateGlobalDeformation(f, rs, rd, c, rf, ts, td, tf, n, g, k); }
  QelGlobalDeformation* QelPGMCreateGlobalDeformation(QelGeoFactory* f, QelNurbsCurve* rs, QelNurbsCurve* rd, int c, QelNurbsCurve** rf, QelNurbsCurve* ts, QelNurbsCurve* td, QelNurbsCurve** tf, int m, QelNurbsSurface** s, int n, QelNurbsSurface** g, QelSkillValue k) override { return QelCreateGlobalDeformation(f, rs, rd, c, rf, ts, td, tf, m, s, n, g, k); }
  QelGlobalDeformation* QelPGMCreateGlobalDeformation(QelGeoFactory* f, QelNurbsCurve* rs, QelNurbsCurve* rd, int c, QelNurbsCurve** rf, QelNurbsCurve* ts, QelNurbsCurve* td, QelNurbsCurve** tf, int m, QelNurbsSurface** s, int n, QelNurbsSurface** g, int keep, QelSkillValue k) override { return QelCreateGlobalDeformation(f, rs, rd, c, rf, ts, td, tf, m, s, n, g, keep, k); }
  // The Bis entries call the entry of this class with the same argument list and not the creator
  // directly. The class is final, so the virtual call lands on the override above, and a change
  // made there reaches both names. Each Bis signature must keep matching its sibling's types,
  // because overload resolution is what picks the target.
  QelGlobalDeformation* QelPGMCreateGlobalDeformationBis(QelGeoFactory* f, QelMathAxis* r, QelMathAxis* t, int n, QelGeometry** g, QelSkillValue k) override { return QelPGMCreateGlobalDeformation(f, r, t, n, g, k); }
  QelGlobalDeformation* QelPGMCreateGlobalDeformationBis(QelGeoFactory* f, QelMathAxis* r, QelMathAxis* t, int m, QelNurbsSurface** s, int n, QelNurbsSurface** g, QelSkillValue k) override { return QelPGMCreateGlobalDeformation(f, r, t, m, s, n, g, k); }
  QelGlobalDeformation* QelPGMCreateGlobalDeformationBis(QelGeoFactory* f, QelMathAxis* r, QelMathAxis* t, int m, QelNurbsSurface** s, int n, QelNurbsSurface** g, int keep, QelSkillValue k) override { return QelPGMCreateGlobalDeformation(f, r, t, m, s, n, g, keep, k); }
  QelGlobalDeformation* QelPGMCreateGlobalDeformationBis(QelGeoFactory* f, QelNurbsSurface* r, QelNurbsSurface* t, int n, QelNurbsSurface** g, QelSkillValue k) override { return QelPGMCreateGlobalDeformation(f, r, t, n, g, k); }
  QelGlobalDeformation* QelPGMCreateGlobalDeformationBis(QelGeoFactory* f, QelNurbsSurface* r, QelNurbsSurface* t, int m, QelNurbsSurface** s, int n, QelNurbsSurface** g, QelSkillValue k) override { return QelPGMCreateGlobalDeformation(f, r, t, m, s, n, g, k); }
  QelGlobalDeformation* QelPGMCreateGlobalDeformationBis(QelGeoFactory* f, QelNurbsSurface* r, QelNurbsSurface* t, int m, QelNurbsSurface** s, int n, QelNurbsSurface** g, int keep, QelSkillValue k) override { return QelPGMCreateGlobalDeformation(f, r, t, m, s, n, g, keep, k); }
  QelGlobalDeformation* QelPGMCreateGlobalDeformationBis(QelGeoFactory* f, QelNurbsCurve* rc, QelNurbsSurface* rs, QelNurbsCurve* tc, QelNurbsSurface* ts, int n, QelNurbsSurface** g, QelSkillValue k) override { return QelPGMCreateGlobalDeformation(f, rc, rs, tc, ts, n, g, k); }
  QelGlobalDeformation* QelPGMCreateGlobalDeformationBis(QelGeoFactory* f, QelNurbsCurve* rc, QelNurbsSurface* rs, QelNurbsCurve* tc, QelNurbsSurface* ts, int m, QelNurbsSurface** s, int n, QelNurbsSurface** g, QelSkillValue k) override { return QelPGMCreateGlobalDeformation(f, rc, rs, tc, ts, m, s, n, g, k); }
  QelGlobalDeformation* QelPGMCreateGlobalDeformationBis(QelGeoFactory* f, QelNurbsCurve* rc, QelNurbsSurface* rs, QelNurbsCurve* tc, QelNurbsSurface* ts, int m, QelNurbsSurface** s, int n, QelNurbsSurface** g, int keep, QelSkillValue k) override { return QelPGMCreateGlobalDeformation(f, rc, rs, tc, ts, m, s, n, g, keep, k); }
  QelGlobalDeformation* QelPGMCreateGlobalDeformationBis(QelGeoFactory* f, QelNurbsCurve* rs, QelNurbsCurve* rd, int c, QelNurbsCurve** rf, QelNurbsCurve* ts, QelNurbsCurve* td, QelNurbsCurve** tf, int n, QelGeometry** g, QelSkillValue k) override { return QelPGMCreateGlobalDeformation(f, rs, rd, c, rf, ts, td, tf, n, g, k); }
  QelGlobalDeformation* QelPGMCreateGlobalDeformationBis(QelGeoFactory* f, QelNurbsCurve* rs, QelNurbsCurve* rd, int c, QelNurbsCurve** rf, QelNurbsCurve* ts, QelNurbsCurve* td, QelNurbsCurve** tf, int m, QelNurbsSurface** s, int n, QelNurbsSurface** g, QelSkillValue k) override { return QelPGMCreateGlobalDeformation(f, rs, rd, c, rf, ts, td, tf, m, s, n, g, k); }
  QelGlobalDeformation* QelPGMCreateGlobalDeformationBis(QelGeoFactory* f, QelNurbsCurve* rs, QelNurbsCurve* rd, int c, QelNurbsCurve** rf, QelNurbsCurve* ts, QelNurbsCurve* td, QelNurbsCurve** tf, int m, QelNurbsSurface** s, int n, QelNurbsSurface** g, int keep, QelSkillValue k) override { return QelPGMCreateGlobalDeformation(f, rs, rd, c, rf, ts, td, tf, m, s, n, g, keep, k); }
  // The argument named unused is still handed on, in its place between iv and s. Dropping it here
  // would shift or break the creator's argument list.
  QelInterpolPtToPNurbs* QelPGMCreateInterpolPtToPNurbs(QelGeoFactory* f, const QelMathSetOfPointsND* p, const int& iu, const int& iv, const int& unused, QelSurface* s, QelSkillValue k) override { return QelCreateInterpolPtToPNurbs(f, p, iu, iv, unused, s, k); }
  // This overload differs from the double& one below only in its fourth argument. An int here
  // selects the n form.
  QelSegmentation* QelPGMCreateSegmentation(QelGeoFactory* f, QelSoftwareConfiguration* c, QelCurve* crv, int n, QelSkillValue k) override { return QelCreateSegmentation(f, c, crv, n, k); }
  QelSegmentation* QelPGMCreateSegmentation(QelGeoFactory* f, QelSoftwareConfiguration* c, QelListPtrQelCurve& crvs, int n, QelSkillValue k) override { return QelCreateSegmentation(f, c, crvs, n, k); }
  // Here m is a non-const reference, so the creator can write to the caller's variable, and a
  // constant cannot be passed. It stands directly before the u array, after the plain count n.
  QelSegmentation* QelPGMCreateSegmentation(QelGeoFactory* f, QelSoftwareConfiguration* c, QelCurve* crv, int n, int& m, QelCrvParam* u, QelSkillValue k) override { return QelCreateSegmentation(f, c, crv, n, m, u, k); }
  // Since t is a non-const reference, callers need a double variable. A literal such as 0.5 cannot
  // bind to it; with the other arguments unchanged it would convert to int 0 and select the n
  // overload instead, without a compile error from the language rules.
  QelSegmentation* QelPGMCreateSegmentation(QelGeoFactory* f, QelSoftwareConfiguration* c, QelCurve* crv, double& t, QelSkillValue k) override { return QelCreateSegmentation(f, c, crv, t, k); }
  QelSegmentation* QelPGMCreateSegmentation(QelGeoFactory* f, QelSoftwareConfiguration* c, QelListPtrQelCurve& crvs, double& t, QelSkillValue k) override { return QelCreateSegmentation(f, c, crvs, t, k); }
  // Combines the two reference arguments: t and m are both the caller's variables and both may
  // hold new values after the call.
  QelSegmentation* QelPGMCreateSegmentation(QelGeoFactory* f, QelSoftwareConfiguration* c, QelCurve* crv, double& t, int& m, QelCrvParam* u, QelSkillValue k) override { return QelCreateSegmentation(f, c, crv, t, m, u, k); }
  QelSurParametricExtend* QelPGMCreateSurParametricExtend(QelSoftwareConfiguration* c, QelNurbsSurface* s, const QelSurParam& u, const double& r, QelSkillValue k) override { return QelCreateSurParametricExtend(c, s, u, r, k); }
  QelSurParametricExtend* QelPGMCreateSurParametricExtend(QelNurbsSurface* s, const QelSurParam& u, const double& r, QelSkillValue k) override { return QelCreateSurParametricExtend(s, u, r, k); }
  // The long lists of ints and double pointers give the compiler little to check. The ou, nu, ku
  // group comes first and the ov, nv, kv group second, and pu, pv, poles and weights come after
  // the two flags. Exchanging two neighbours of equal type would go unnoticed.
  QelFrFNurbsBipar* QelPGMMakeNurbsSurfaceClamped(QelGeoFactory* f, QelSoftwareConfiguration* c, int ou, int nu, double* ku, int ov, int nv, double* kv, int rational, int periodic, int pu, int pv, double* poles, double* weights, double t) override { return QelMakeNurbsSurfaceClamped(f, c, ou, nu, ku, ov, nv, kv, rational, periodic, pu, pv, poles, weights, t); }
  // Goes to MakeNurbsSurfaceClamped, a different function from the Qel-prefixed one above, since
  // there is no factory or configuration to hand over. The remaining arguments keep the same
  // order.
  QelFrFNurbsBipar* QelPGMMakeNurbsSurfaceClamped(int ou, int nu, double* ku, int ov, int nv, double* kv, int rational, int periodic, int pu, int pv, double* poles, double* weights, double t) override { return MakeNurbsSurfaceClamped(ou, nu, ku, ov, nv, kv, rational, periodic, pu, pv, poles, weights, t); }
  // The curve pair is laid out the other way round from the surface pair: the form without factory
  // and configuration comes first. The prefix again decides which function is called.
  QelFrFNurbsMultiForm* QelPGMMakeNurbsCurveClamped(int o, int n, double* knots, int d, int rational, int periodic, int forms, int p, double* poles, double* weights, double t) override { return MakeNurbsCurveClamped(o, n, knots, d, rational, periodic, forms, p, poles, weights, t); }
  QelFrFNurbsMultiForm* QelPGMMakeNurbsCurveClamped(QelGeoFactory* f, QelSoftwareConfiguration* c, int o, int n, double* knots, int d, int rational, int periodic, int forms, int p, double* poles, double* weights, double t) override { return QelMakeNurbsCurveClamped(f, c, o, n, knots, d, rational, periodic, forms, p, poles, weights, t); }
  // The entry and its creator do not share a name here: the creator ends in Cx2. The four ints
  // skip the letter c because that is already the configuration, and they are forwarded as a, b,
  // d, e.
  QelSurVertexG2Modification* QelPGMCreateSurVertexG2Modification(QelGeoFactory* f, QelSoftwareConfiguration* c, QelNurbsSurface* s, int a, int b, int d, int e, const QelMathGridOfVectors* g, QelSkillValue k) override { return QelCreateSurVertexG2ModificationCx2(f, c, s, a, b, d, e, g, k); }
  QelInterpolPtToNurbsCrv* QelPGMCreateInterpolPtToNurbsCrv(QelGeoFactory* f, QelSoftwareConfiguration* c, const QelMathSetOfPointsND* p, const int& x, const int& y, const int& z, QelSkillValue k) override { return QelCreateInterpolPtToNurbsCrv(f, c, p, x, y, z, k); }
  // The creator is called in its one form with a configuration slot, so this shorter entry fills
  // the slot with nullptr. Both entries thus reach the same creator and differ only in that
  // argument.
  QelInterpolPtToNurbsCrv* QelPGMCreateInterpolPtToNurbsCrv(QelGeoFactory* f, const QelMathSetOfPointsND* p, const int& x, const int& y, const int& z, QelSkillValue k) override { return QelCreateInterpolPtToNurbsCrv(f, nullptr, p, x, y, z, k); }
  // The null configuration stands in the second position, as the creator expects. The next entry
  // makes the same call with the caller's configuration, so a change to the forwarding order has
  // to be made in both.
  QelMatchCurve* QelPGMCreateMatchCurve(QelGeoFactory* f, const QelPointOnCurve* p, const QelCurve* crv, const QelCurve* target, const QelCrvParam& u, QelSkillValue k) override { return QelCreateMatchCurve(f, nullptr, p, crv, target, u, k); }
  QelMatchCurve* QelPGMCreateMatchCurve(QelGeoFactory* f, QelSoftwareConfiguration* c, const QelPointOnCurve* p, const QelCurve* crv, const QelCurve* target, const QelCrvParam& u, QelSkillValue k) override { return QelCreateMatchCurve(f, c, p, crv, target, u, k); }
  // Matching to a point instead of a curve: the type of target picks the creator overload, and
  // there is no curve parameter u to pass.
  QelMatchCurve* QelPGMCreateMatchCurve(QelGeoFactory* f, const QelPointOnCurve* p, const QelCurve* crv, QelPoint* target, QelSkillValue k) override { return QelCreateMatchCurve(f, nullptr, p, crv, target, k); }
  QelMatchCurve* QelPGMCreateMatchCurve(QelGeoFactory* f, QelSoftwareConfiguration* c, const QelPointOnCurve* p, const QelCurve* crv, QelPoint* target, QelSkillValue k) override { return QelCreateMatchCurve(f, c, p, crv, target, k); }
  // The lambda captures by reference, which is sound because FrameOn runs the factory before it
  // returns and does not store it. Keeping the lambda for later would leave spine and d dangling.
  QelIPGMFrFMovingFrame* QelPGMCreateMovingFrame(QelIPGMFrFObject* model, const QelFrFCompositeCurve* spine, const QelMovingFrameStruct& d) override { return FrameOn(model, [&](QelFrFObject& o) { return CreateMovingFrame(o, spine, d); }); }
  // The source here is a moving frame, not a QelFrFObject, so FrameOn does not fit. The handled
  // object is cast to QelFrFMovingFrame and passed on as a pointer, with no null test or report in
  // this entry; the factory sees whatever was resolved.
  QelIPGMFrFMovingFrame* QelPGMCreateMovingFrame(QelIPGMFrFMovingFrame* model, unsigned char follow) override { return QelWrapOwned<QelIPGMFrFMovingFrameImpl>(CreateMovingFrame(static_cast<QelFrFMovingFrame*>(QelVyrItfProtectedServices::GetHandledObject(model)), follow)); }
  // The result comes back through the reference to the caller's pointer, as there is no return
  // value.
  void QelPGMGetGalvornOperatorsSharedlib(char*& name) override { GetGalvornOperatorsSharedlib(name); }
  QelCurveGContinuity* QelPGMCreateCurveGContinuity(QelGeoFactory* f, const QelFrFCompositeCurve* chain, QelSoftwareConfiguration* c) override { return QelCreateCurveGContinuity(f, chain, c); }
  // The orientation list o comes before the limits l, the reverse of the similar-curve entries
  // below, where l comes first. The differing list types let the compiler catch a mix-up.
  QelCurveGContinuity* QelPGMCreateCurveGContinuity(QelGeoFactory* f, const QelListPtrQelCurve& crvs, const QelRawCollint& o, const QelListPtrQelCrvLimits& l, QelSoftwareConfiguration* c) override { return QelCreateCurveGContinuity(f, crvs, o, l, c); }
  // Built directly with new, so the caller receives a raw pointer to a fresh object and has to
  // dispose of it. The eight parameters follow the curves in pairs: a0 and a1 for a, b20 and b21
  // for b2, b0 and b1 for b, r0 and r1 for r. They share one type, so only their order ties each
  // pair to its curve.
  QelLawEquationDistPCrvPCrv* QelPGMCreateLawEquationDistPCrvPCrv(QelSoftwareConfiguration* c, QelPCurve* a, QelPCurve* b2, QelPCurve* b, QelPCurve* r, const QelCrvParam& a0, const QelCrvParam& a1, const QelCrvParam& b20, const QelCrvParam& b21, const QelCrvParam& b0, const QelCrvParam& b1, const QelCrvParam& r0, const QelCrvParam& r1, double ls, double le, short o, const QelTolerance& t) override { return new QelLawEquationDistPCrvPCrv(c, a, b2, b, r, a0, a1, b20, b21, b0, b1, r0, r1, ls, le, o, t); }
  // The form without b2 drops that curve and its two parameters together, leaving three curves and
  // six parameters for another constructor of the same class.
  QelLawEquationDistPCrvPCrv* QelPGMCreateLawEquationDistPCrvPCrv(QelSoftwareConfiguration* c, QelPCurve* a, QelPCurve* b, QelPCurve* r, const QelCrvParam& a0, const QelCrvParam& a1, const QelCrvParam& b0, const QelCrvParam& b1, const QelCrvParam& r0, const QelCrvParam& r1, double ls, double le, short o, const QelTolerance& t) override { return new QelLawEquationDistPCrvPCrv(c, a, b, r, a0, a1, b0, b1, r0, r1, ls, le, o, t); }
  // The second argument fixes the result type as well as the overload: an axis gives a
  // QelExtruderByCircle, while a point in the next entry gives a QelExtruderByLine.
  QelExtruderByCircle* QelPGMCreateExtruder(QelGeoFactory* f, const QelMathAxis& axis, QelSoftwareConfiguration* c) override { return QelCreateExtruder(f, axis, c); }
  QelExtruderByLine* QelPGMCreateExtruder(QelGeoFactory* f, const QelMathPoint& point, QelSoftwareConfiguration* c) override { return QelCreateExtruder(f, point, c); }
  QelIPGMFrFSimilarCurve* QelPGMCreateFrFSimilarCurve(QelGeoFactory* f, QelSoftwareConfiguration* c, QelFrFNurbsMultiForm* m) override { return QelWrapOwned<QelIPGMFrFSimilarCurveImpl>(QelCreateFrFSimilarCurve(f, c, m)); }
  QelIPGMFrFSimilarCurve* QelPGMCreateFrFSimilarCurve(QelGeoFactory* f, QelSoftwareConfiguration* c, QelListPtrQelCurve& crvs, QelListPtrQelCrvLimits& l, QelRawCollint& o, int twoD) override { return QelWrapOwned<QelIPGMFrFSimilarCurveImpl>(QelCreateFrFSimilarCurve(f, c, crvs, l, o, twoD)); }
  // Takes the same arguments as the first similar-curve entry, with form and configuration
  // exchanged. The call puts them back in the creator's order, so both entries build the same kind
  // of curve.
  QelIPGMFrFSimilarCurve* QelPGMCreateFrFSimilarCurve(QelGeoFactory* f, QelFrFNurbsMultiForm* m, QelSoftwareConfiguration* c) override { return QelWrapOwned<QelIPGMFrFSimilarCurveImpl>(QelCreateFrFSimilarCurve(f, c, m)); }
  // Reorders in the same way for the list form: the configuration arrives after the lists and is
  // moved up to second place, while twoD stays last.
  QelIPGMFrFSimilarCurve* QelPGMCreateFrFSimilarCurve(QelGeoFactory* f, QelListPtrQelCurve& crvs, QelListPtrQelCrvLimits& l, QelRawCollint& o, QelSoftwareConfiguration* c, int twoD) override { return QelWrapOwned<QelIPGMFrFSimilarCurveImpl>(QelCreateFrFSimilarCurve(f, c, crvs, l, o, twoD)); }
  QelSmoothPlaneDirCurve* QelPGMCreateSmoothPlaneDirCurve(QelGeoFactory* f, QelSoftwareConfiguration* c) override { return QelCreateSmoothPlaneDirCurve(f, c); }
  QelIPGMFrFMovingFrame* QelPGMCreateParallelToPlaneMovingFrame(QelIPGMFrFObject* model, const QelFrFCompositeCurve* spine, const QelMathDirection* d, unsigned char e) override { return FrameOn(model, [&](QelFrFObject& o) { return CreateParallelToPlaneMovingFrame(o, spine, d, e); }); }
  QelIPGMFrFMovingFrame* QelPGMCreateOrthoMovingFrame(QelIPGMFrFObject* model, const QelFrFCompositeCurve* spine, unsigned char e) override { return FrameOn(model, [&](QelFrFObject& o) { return CreateOrthoMovingFrame(o, spine, e); }); }
  QelIPGMFrFMovingFrame* QelPGMCreatePseudoOrthoMovingFrame(QelIPGMFrFObject* model, const QelFrFCompositeCurve* spine, unsigned char e) override { return FrameOn(model, [&](QelFrFObject& o) { return CreatePseudoOrthoMovingFrame(o, spine, e); }); }
  // CouplingBehind is called inside the lambda, so a null model ends in ModelBehind's report
  // before the coupling interface is even looked at. A null coupling with a valid model reaches
  // the factory, which reports it.
  QelIPGMFrFMovingFrame* QelPGMCreateOrthoCrvCrvMovingFrame(QelIPGMFrFObject* model, const QelFrFCompositeCurve* spine, QelIPGMFrFCoupling* cp, unsigned char e) override { return FrameOn(model, [&](QelFrFObject& o) { return CreateOrthoCrvCrvMovingFrame(o, spine, CouplingBehind(cp), e); }); }
  QelIPGMFrFMovingFrame* QelPGMCreatePseudoOrthoCrvCrvMovingFrame(QelIPGMFrFObject* model, const QelFrFCompositeCurve* spine, QelIPGMFrFCoupling* cp, unsigned char e) override { return FrameOn(model, [&](QelFrFObject& o) { return CreatePseudoOrthoCrvCrvMovingFrame(o, spine, CouplingBehind(cp), e); }); }
  // This frame takes no spine: the model object and the coupling are the only inputs. The same
  // order holds, with the model tested first and the coupling unwrapped afterwards.
  QelIPGMFrFMovingFrame* QelPGMCreateMeanTangMovingFrame(QelIPGMFrFObject* model, QelIPGMFrFCoupling* cp) override { return FrameOn(model, [&](QelFrFObject& o) { return CreateMeanTangMovingFrame(o, CouplingBehind(cp)); }); }
  QelIPGMFrFMovingFrame* QelPGMCreateExtrapolShapeMovingFrame(QelIPGMFrFObject* model, const QelFrFCompositeCurve* curve) override { return FrameOn(model, [&](QelFrFObject& o) { return CreateExtrapolShapeMovingFrame(o, curve); }); }
  // Hands back a raw mapping pointer of the type that QelPGMPrivRemove accepts by reference.
  QelFrFCompositeCurveMapping* QelPGMCreatePreciseCompositeCurveMapping(const QelFrFCompositeCurve* chain) override { return CreatePreciseCompositeCurveMapping(chain); }
  QelFrFCompositeCurveMapping* QelPGMCreateDeprecatedUnpreciseCompositeCurveMapping(const QelFrFCompositeCurve* chain) override { return CreateDeprecatedUnpreciseCompositeCurveMapping(chain); }
  void QelPGMPrivRemoveBis(QelFrFCompositeCurveMapping*& mapping) override { QelPGMPrivRemove(mapping); }
  // The checker is allocated here and handed at once to its interface implementation, so the
  // caller sees only the interface and never the raw object.
  QelIPGMFrFCheckGeometricContinuity* QelPGMCreateFrFCheckGeometricContinuity(QelGeoFactory* f, const QelCurve* a, const QelCurve* b, const QelCrvLimits& la, const QelCrvLimits& lb, QelSoftwareConfiguration* c) override { return QelWrapOwned<QelIPGMFrFCheckGeometricContinuityImpl>(new QelFrFCheckGeometricContinuity(f, a, b, la, lb, c)); }
  // Makes the same creator call as the point-set entry two lines below and differs only in the
  // wrapper, which presents the operator through QelIVyrFrFSmoothingOper instead of
  // QelIPGMFrFSmoothingOper.
  QelIVyrFrFSmoothingOper* QelVyrCreateSmoothingOper(QelGeoFactory* f, QelSoftwareConfiguration* c, QelMathSetOfPointsND* p) override { return QelWrapOwned<QelIVyrFrFSmoothingOperImpl>(QelFrFCreateSmoothingOper(f, c, p)); }
  QelIPGMFrFSmoothingOper* QelPGMCreateSmoothingOper(QelGeoFactory* f, QelSoftwareConfiguration* c, QelCldScan* scan) override { return QelWrapOwned<QelIPGMFrFSmoothingOperImpl>(QelFrFCreateSmoothingOper(f, c, scan)); }
  QelIPGMFrFSmoothingOper* QelPGMCreateSmoothingOper(QelGeoFactory* f, QelSoftwareConfiguration* c, QelMathSetOfPointsND* p) override { return QelWrapOwned<QelIPGMFrFSmoothingOperImpl>(QelFrFCreateSmoothingOper(f, c, p)); }
  QelSurVertexSmoothing* QelPGMCreateSurVertexSmoothing(QelSoftwareConfiguration* c, QelNurbsSurface* s, double x, int u1, int u2, int v1, int v2, const QelMathMxNFullMatrix* m, QelSkillValue k) override { return QelCreateSurVertexSmoothing(c, s, x, u1, u2, v1, v2, m, k); }
  // clang-format on
};

// Returns the builder as its base type because ToCreateBOA takes this function as a callback. Each
// call makes a new object; nothing is cached here.
QelBaseUnknown* CreateBuilder2() { return new QelIPGMGalvornOpeItfBldr2Impl(); }

/// The builder is entered in the dictionary at load.
const QelFillDictionary kBuilder2Entry(
    QelIPGMGalvornOpeItfBldr2Impl::MetaObject(), QelIPGMGalvornOpeItfBldr2::MetaObject(),
    CreateBOAQelIPGMGalvornOpeItfBldr2QelIPGMGalvornOpeItfBldr2Impl, nullptr, 1);

}  // namespace

// Defined outside the unnamed namespace, so it has external linkage, yet it can still use the
// class and CreateBuilder2 from inside it because they share this source file. The dictionary
// entry above holds its address.
QelBaseUnknown* CreateBOAQelIPGMGalvornOpeItfBldr2QelIPGMGalvornOpeItfBldr2Impl(
    QelBaseUnknown* object, QelBaseUnknown* outer) {
  // CreateBuilder2 is passed as a function and not called, which leaves it to ToCreateBOA whether
  // and when a builder is made. The metaobject and the interface identifier must name the same
  // pair that the dictionary entry registers.
  return ToCreateBOA(object, outer, QelIPGMGalvornOpeItfBldr2Impl::MetaObject(),
                     IID_QelIPGMGalvornOpeItfBldr2, CreateBuilder2);
}

}  // namespace galvorn
