/*
 * Offers the creators of curve and surface operators through one builder interface, so that
 * callers need the interface and not the operators' own headers. An entry passes its arguments on
 * in one of three ways: it returns the creator's object directly, wraps it in the implementation
 * class of a public interface, or constructs the object with new. Where a creator wants a
 * configuration that the entry doesn't receive, null is passed. The builder is registered at load
 * by a static dictionary entry, and the creation function at the end makes an instance on request.
 */
#include "component/builders/wrap.h"
#include "component/wrappers/curve_wrappers.h"
#include "component/wrappers/surface_wrappers.h"
#include "galvorn/component/object_builders.h"
#include "galvorn/curve/cleaning/improvement/curves_improvement.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/conversion/converter.h"
#include "galvorn/curve/conversion/surface_evaluator.h"
#include "galvorn/curve/editing/blend.h"
#include "galvorn/curve/editing/break.h"
#include "galvorn/curve/editing/extrapolation.h"
#include "galvorn/curve/editing/parameter_mapping.h"
#include "galvorn/curve/editing/vertex_modification.h"
#include "galvorn/curve/query/distance_chain_chain.h"
#include "galvorn/curve/query/distance_point_chain.h"
#include "galvorn/deformation/surface_tuning.h"
#include "galvorn/platform/base/dictionary.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/surface/blend/analytic_match_surface.h"
#include "galvorn/surface/blend/nurbs_surface_extrapolation.h"
#include "galvorn/surface/editing/offset_surface.h"
#include "galvorn/surface/editing/one_arc.h"
#include "galvorn/surface/editing/surface_break.h"
#include "galvorn/surface/editing/surface_conversion.h"
#include "galvorn/sweep/frame/distance_laws.h"

namespace galvorn {

namespace {

/// The first object builder. It holds nothing: each entry calls one creator.
class QelIPGMGalvornOpeItfBldr1Impl final : public QelIPGMGalvornOpeItfBldr1 {
 public:
  static QelMetaClass* MetaObject() {
    // The local static is built at the first call. That matters because the dictionary entry below
    // calls this while statics are being initialised, when a static at namespace scope might not
    // be ready.
    static QelMetaClass* const metaObject = QelRetrieveBuilderMetaObject(
        "QelIPGMGalvornOpeItfBldr1Impl", QelIPGMGalvornOpeItfBldr1::MetaObject(),
        sizeof(QelIPGMGalvornOpeItfBldr1Impl));
    return metaObject;
  }
  // Being virtual, this gives the class of the implementation even through a pointer to the
  // interface.
  QelMetaClass* GetMetaObject() const override { return MetaObject(); }

  // clang-format off
  QelConvertSurToNurbsSur* QelPGMCreateConvertSurToNurbsSur(QelGeoFactory* f, const QelSurface& s, QelSkillValue k) override { return CreateConvertSurToNurbsSur(f, s, k); }
  // This overload takes the surface by pointer and has no skill value. The one above takes a
  // reference and a skill value but no configuration.
  QelConvertSurToNurbsSur* QelPGMCreateConvertSurToNurbsSur(QelGeoFactory* f, QelSoftwareConfiguration* c, const QelSurface* s) override { return QelCreateConvertSurToNurbsSur(f, c, s); }
  // The creator's operator is put into the wrapper class of the interface, so the caller holds the
  // interface and never sees the operator itself.
  QelIVyrCrvFittingToNurbsCrv* QelVyrCreateCrvFittingToNurbsCrv(QelGeoFactory* f, QelSoftwareConfiguration* c, const QelCurve* crv, const QelCrvLimits& l, double d, int r, QelSkillValue k) override { return QelWrapOwned<QelIVyrCrvFittingToNurbsCrvImpl>(QelCreateCrvFittingToNurbsCrv(f, c, crv, l, d, r, k)); }
  // Without limits or a configuration the call goes to a creator of another name, which takes the
  // curve by reference.
  QelIVyrCrvFittingToNurbsCrv* QelVyrCreateCrvFittingToNurbsCrv(QelGeoFactory* f, const QelCurve& crv, double d, int r, QelSkillValue k) override { return QelWrapOwned<QelIVyrCrvFittingToNurbsCrvImpl>(CreateCrvFittingToNurbsCrv(f, crv, d, r, k)); }
  // Limits without a configuration select an overload of the creator that has no configuration
  // argument, rather than passing null.
  QelIVyrCrvFittingToNurbsCrv* QelVyrCreateCrvFittingToNurbsCrv(QelGeoFactory* f, const QelCurve* crv, const QelCrvLimits& l, double d, int r, QelSkillValue k) override { return QelWrapOwned<QelIVyrCrvFittingToNurbsCrvImpl>(QelCreateCrvFittingToNurbsCrv(f, crv, l, d, r, k)); }
  // The creator and its arguments are those of the QelVyr entry of the same form. Only the wrapper
  // class differs, so a change in the creator reaches both families.
  QelIPGMCrvFittingToNurbsCrv* QelPGMCreateCrvFittingToNurbsCrv(QelGeoFactory* f, const QelCurve& crv, double d, int r, QelSkillValue k) override { return QelWrapOwned<QelIPGMCrvFittingToNurbsCrvImpl>(CreateCrvFittingToNurbsCrv(f, crv, d, r, k)); }
  QelIPGMCrvFittingToNurbsCrv* QelPGMCreateCrvFittingToNurbsCrv(QelGeoFactory* f, const QelCurve* crv, const QelCrvLimits& l, double d, int r, QelSkillValue k) override { return QelWrapOwned<QelIPGMCrvFittingToNurbsCrvImpl>(QelCreateCrvFittingToNurbsCrv(f, crv, l, d, r, k)); }
  // The configuration stands second, after the factory, and its presence alone tells this overload
  // from the previous one.
  QelIPGMCrvFittingToNurbsCrv* QelPGMCreateCrvFittingToNurbsCrv(QelGeoFactory* f, QelSoftwareConfiguration* c, const QelCurve* crv, const QelCrvLimits& l, double d, int r, QelSkillValue k) override { return QelWrapOwned<QelIPGMCrvFittingToNurbsCrvImpl>(QelCreateCrvFittingToNurbsCrv(f, c, crv, l, d, r, k)); }
  // The surface fitting entries follow the curve ones: limits go with a surface pointer, and a
  // surface reference comes without limits.
  QelIVyrSurFittingToNurbsSur* QelVyrCreateSurFittingToNurbsSur(QelGeoFactory* f, QelSoftwareConfiguration* c, const QelSurface* s, const QelSurLimits& l, double d, int r, QelSkillValue k) override { return QelWrapOwned<QelIVyrSurFittingToNurbsSurImpl>(QelCreateSurFittingToNurbsSur(f, c, s, l, d, r, k)); }
  QelIVyrSurFittingToNurbsSur* QelVyrCreateSurFittingToNurbsSur(QelGeoFactory* f, const QelSurface& s, double d, int r, QelSkillValue k) override { return QelWrapOwned<QelIVyrSurFittingToNurbsSurImpl>(CreateSurFittingToNurbsSur(f, s, d, r, k)); }
  QelIVyrSurFittingToNurbsSur* QelVyrCreateSurFittingToNurbsSur(QelGeoFactory* f, const QelSurface* s, const QelSurLimits& l, double d, int r, QelSkillValue k) override { return QelWrapOwned<QelIVyrSurFittingToNurbsSurImpl>(QelCreateSurFittingToNurbsSur(f, s, l, d, r, k)); }
  // As for curves, the short form calls the creator without limits and wraps the result for the
  // second interface family.
  QelIPGMSurFittingToNurbsSur* QelPGMCreateSurFittingToNurbsSur(QelGeoFactory* f, const QelSurface& s, double d, int r, QelSkillValue k) override { return QelWrapOwned<QelIPGMSurFittingToNurbsSurImpl>(CreateSurFittingToNurbsSur(f, s, d, r, k)); }
  QelIPGMSurFittingToNurbsSur* QelPGMCreateSurFittingToNurbsSur(QelGeoFactory* f, const QelSurface* s, const QelSurLimits& l, double d, int r, QelSkillValue k) override { return QelWrapOwned<QelIPGMSurFittingToNurbsSurImpl>(QelCreateSurFittingToNurbsSur(f, s, l, d, r, k)); }
  // The tolerance-like double d is followed by the int r. Both convert implicitly into each other,
  // so a swapped pair would still compile.
  QelIPGMSurFittingToNurbsSur* QelPGMCreateSurFittingToNurbsSur(QelGeoFactory* f, QelSoftwareConfiguration* c, const QelSurface* s, const QelSurLimits& l, double d, int r, QelSkillValue k) override { return QelWrapOwned<QelIPGMSurFittingToNurbsSurImpl>(QelCreateSurFittingToNurbsSur(f, c, s, l, d, r, k)); }
  // Three doubles follow one another by reference, so the compiler can't notice a change in their
  // order. They must reach the creator as t, s, a.
  QelIVyrInterproxCrv* QelVyrCreateInterproxCrv(QelGeoFactory* f, QelSoftwareConfiguration* c, const QelListPtrQelCurve& crvs, const QelMathSetOfPointsND* p, const QelMathSetOfVectors* v, const double& t, const double& s, const double& a, const int* i, QelSkillValue k) override { return QelWrapOwned<QelIVyrInterproxCrvImpl>(QelCreateInterproxCrv(f, c, crvs, p, v, t, s, a, i, k)); }
  // This family also has an entry without a configuration. It calls the same creator with null in
  // that place, so there is one path to maintain.
  QelIPGMInterproxCrv* QelPGMCreateInterproxCrv(QelGeoFactory* f, const QelListPtrQelCurve& crvs, const QelMathSetOfPointsND* p, const QelMathSetOfVectors* v, const double& t, const double& s, const double& a, const int* i, QelSkillValue k) override { return QelWrapOwned<QelIPGMInterproxCrvImpl>(QelCreateInterproxCrv(f, nullptr, crvs, p, v, t, s, a, i, k)); }
  QelIPGMInterproxCrv* QelPGMCreateInterproxCrv(QelGeoFactory* f, QelSoftwareConfiguration* c, const QelListPtrQelCurve& crvs, const QelMathSetOfPointsND* p, const QelMathSetOfVectors* v, const double& t, const double& s, const double& a, const int* i, QelSkillValue k) override { return QelWrapOwned<QelIPGMInterproxCrvImpl>(QelCreateInterproxCrv(f, c, crvs, p, v, t, s, a, i, k)); }
  // The list of surfaces is not const, unlike the list of curves above, so the creator is free to
  // change the caller's list.
  QelIVyrInterproxSur* QelVyrCreateInterproxSur(QelGeoFactory* f, QelSoftwareConfiguration* c, QelListPtrQelSurface& surs, const QelMathSetOfPointsND* p, const QelMathSetOfVectors* v, const double& t, const double& s, const double& a, const int* i, const QelMathDirection* d, QelSkillValue k) override { return QelWrapOwned<QelIVyrInterproxSurImpl>(QelCreateInterproxSur(f, c, surs, p, v, t, s, a, i, d, k)); }
  // Null stands for the configuration here too, and the direction d stays between the int pointer
  // and the skill value.
  QelIPGMInterproxSur* QelPGMCreateInterproxSur(QelGeoFactory* f, QelListPtrQelSurface& surs, const QelMathSetOfPointsND* p, const QelMathSetOfVectors* v, const double& t, const double& s, const double& a, const int* i, const QelMathDirection* d, QelSkillValue k) override { return QelWrapOwned<QelIPGMInterproxSurImpl>(QelCreateInterproxSur(f, nullptr, surs, p, v, t, s, a, i, d, k)); }
  QelIPGMInterproxSur* QelPGMCreateInterproxSur(QelGeoFactory* f, QelSoftwareConfiguration* c, QelListPtrQelSurface& surs, const QelMathSetOfPointsND* p, const QelMathSetOfVectors* v, const double& t, const double& s, const double& a, const int* i, const QelMathDirection* d, QelSkillValue k) override { return QelWrapOwned<QelIPGMInterproxSurImpl>(QelCreateInterproxSur(f, c, surs, p, v, t, s, a, i, d, k)); }
  // The set of points is passed by non-const pointer, so a caller that needs its points unchanged
  // can't rely on this signature for it.
  QelIVyrLiss* QelVyrCreateLiss(QelGeoFactory* f, QelSoftwareConfiguration* c, QelMathSetOfPointsND* p, const double& t, QelSkillValue k) override { return QelWrapOwned<QelIVyrLissImpl>(QelCreateLiss(f, c, p, t, k)); }
  // Here the form without a configuration has a creator of its own, where the interprox entries
  // pass null to the configured one.
  QelIPGMLiss* QelPGMCreateLiss(QelGeoFactory* f, QelMathSetOfPointsND* p, const double& t, QelSkillValue k) override { return QelWrapOwned<QelIPGMLissImpl>(CreateLiss(f, p, t, k)); }
  QelIPGMLiss* QelPGMCreateLiss(QelGeoFactory* f, QelSoftwareConfiguration* c, QelMathSetOfPointsND* p, const double& t, QelSkillValue k) override { return QelWrapOwned<QelIPGMLissImpl>(QelCreateLiss(f, c, p, t, k)); }
  // The configured form has no skill value, while the form below has one and no configuration.
  // Both return the creator's object without a wrapper.
  QelConvertCrvToNurbsCrv* QelPGMCreateConvertCrvToNurbsCrv(QelGeoFactory* f, QelSoftwareConfiguration* c, const QelCurve& crv) override { return QelCreateConvertCrvToNurbsCrv(f, c, crv); }
  QelConvertCrvToNurbsCrv* QelPGMCreateConvertCrvToNurbsCrv(QelGeoFactory* f, const QelCurve& crv, QelSkillValue k) override { return QelCreateConvertCrvToNurbsCrv(f, crv, k); }
  // The degree modifications come in two forms, with and without a double before the skill value.
  // This one is the form without it.
  QelIVyrCrvDegreeModification* QelVyrCreateCrvDegreeModification(QelGeoFactory* f, QelSoftwareConfiguration* c, QelCurve* crv, const int& g, QelSkillValue k) override { return QelWrapOwned<QelIVyrCrvDegreeModificationImpl>(QelCreateCrvDegreeModification(f, c, crv, g, k)); }
  QelIVyrCrvDegreeModification* QelVyrCreateCrvDegreeModification(QelGeoFactory* f, QelCurve* crv, const int& g, QelSkillValue k) override { return QelWrapOwned<QelIVyrCrvDegreeModificationImpl>(CreateCrvDegreeModification(f, crv, g, k)); }
  // The extra double d sits between the int and the skill value, and the int is taken by value
  // here instead of by reference.
  QelIVyrCrvDegreeModification* QelVyrCreateCrvDegreeModification(QelGeoFactory* f, QelSoftwareConfiguration* c, QelCurve* crv, int g, double d, QelSkillValue k) override { return QelWrapOwned<QelIVyrCrvDegreeModificationImpl>(QelCreateCrvDegreeModification(f, c, crv, g, d, k)); }
  QelIVyrCrvDegreeModification* QelVyrCreateCrvDegreeModification(QelGeoFactory* f, QelCurve* crv, int g, double d, QelSkillValue k) override { return QelWrapOwned<QelIVyrCrvDegreeModificationImpl>(CreateCrvDegreeModification(f, crv, g, d, k)); }
  // From here to the surface entries the same four forms are repeated for the second interface,
  // with the same creators behind them.
  QelIPGMCrvDegreeModification* QelPGMCreateCrvDegreeModification(QelGeoFactory* f, QelSoftwareConfiguration* c, QelCurve* crv, const int& g, QelSkillValue k) override { return QelWrapOwned<QelIPGMCrvDegreeModificationImpl>(QelCreateCrvDegreeModification(f, c, crv, g, k)); }
  QelIPGMCrvDegreeModification* QelPGMCreateCrvDegreeModification(QelGeoFactory* f, QelCurve* crv, const int& g, QelSkillValue k) override { return QelWrapOwned<QelIPGMCrvDegreeModificationImpl>(CreateCrvDegreeModification(f, crv, g, k)); }
  QelIPGMCrvDegreeModification* QelPGMCreateCrvDegreeModification(QelGeoFactory* f, QelSoftwareConfiguration* c, QelCurve* crv, int g, double d, QelSkillValue k) override { return QelWrapOwned<QelIPGMCrvDegreeModificationImpl>(QelCreateCrvDegreeModification(f, c, crv, g, d, k)); }
  QelIPGMCrvDegreeModification* QelPGMCreateCrvDegreeModification(QelGeoFactory* f, QelCurve* crv, int g, double d, QelSkillValue k) override { return QelWrapOwned<QelIPGMCrvDegreeModificationImpl>(CreateCrvDegreeModification(f, crv, g, d, k)); }
  // The surface must be a NURBS surface, and two ints replace the single one of the curve. As they
  // share a type, the compiler can't tell a swapped pair.
  QelIVyrSurDegreeModification* QelVyrCreateSurDegreeModification(QelGeoFactory* f, QelSoftwareConfiguration* c, QelNurbsSurface* s, const int& u, const int& v, QelSkillValue k) override { return QelWrapOwned<QelIVyrSurDegreeModificationImpl>(QelCreateSurDegreeModification(f, c, s, u, v, k)); }
  QelIVyrSurDegreeModification* QelVyrCreateSurDegreeModification(QelGeoFactory* f, QelNurbsSurface* s, const int& u, const int& v, QelSkillValue k) override { return QelWrapOwned<QelIVyrSurDegreeModificationImpl>(CreateSurDegreeModification(f, s, u, v, k)); }
  // The double follows the two ints, as it follows the single int in the curve entries.
  QelIVyrSurDegreeModification* QelVyrCreateSurDegreeModification(QelGeoFactory* f, QelSoftwareConfiguration* c, QelNurbsSurface* s, const int& u, const int& v, double d, QelSkillValue k) override { return QelWrapOwned<QelIVyrSurDegreeModificationImpl>(QelCreateSurDegreeModification(f, c, s, u, v, d, k)); }
  QelIVyrSurDegreeModification* QelVyrCreateSurDegreeModification(QelGeoFactory* f, QelNurbsSurface* s, const int& u, const int& v, double d, QelSkillValue k) override { return QelWrapOwned<QelIVyrSurDegreeModificationImpl>(CreateSurDegreeModification(f, s, u, v, d, k)); }
  // Same creator as the matching QelVyr entry, so only the wrapper tells the two results apart.
  QelIPGMSurDegreeModification* QelPGMCreateSurDegreeModification(QelGeoFactory* f, QelSoftwareConfiguration* c, QelNurbsSurface* s, const int& u, const int& v, QelSkillValue k) override { return QelWrapOwned<QelIPGMSurDegreeModificationImpl>(QelCreateSurDegreeModification(f, c, s, u, v, k)); }
  QelIPGMSurDegreeModification* QelPGMCreateSurDegreeModification(QelGeoFactory* f, QelNurbsSurface* s, const int& u, const int& v, QelSkillValue k) override { return QelWrapOwned<QelIPGMSurDegreeModificationImpl>(CreateSurDegreeModification(f, s, u, v, k)); }
  QelIPGMSurDegreeModification* QelPGMCreateSurDegreeModification(QelGeoFactory* f, QelSoftwareConfiguration* c, QelNurbsSurface* s, const int& u, const int& v, double d, QelSkillValue k) override { return QelWrapOwned<QelIPGMSurDegreeModificationImpl>(QelCreateSurDegreeModification(f, c, s, u, v, d, k)); }
  QelIPGMSurDegreeModification* QelPGMCreateSurDegreeModification(QelGeoFactory* f, QelNurbsSurface* s, const int& u, const int& v, double d, QelSkillValue k) override { return QelWrapOwned<QelIPGMSurDegreeModificationImpl>(CreateSurDegreeModification(f, s, u, v, d, k)); }
  // The pointer goes on by reference, so the releasing function can change the caller's own
  // variable and not just a copy of it.
  void QelPGMReleaseCompositeCurve(QelFrFCompositeCurve*& chain) override { ReleaseCompositeCurve(chain); }
  // The new chain comes back through the reference argument and not as a return value. The list of
  // refitted ranks is a pointer of its own.
  void QelPGMInternalCreateCompositeCurve_Streamable(QelFrFCompositeCurve* chain, QelFrFCompositeCurve*& result, QelRawCollint* refitted) override { QelInternalCreateCompositeCurve_Streamable(chain, result, refitted); }
  void QelPGMInternalCreateCompositeCurve_InvertCcv(QelFrFCompositeCurve* chain, QelFrFCompositeCurve*& result) override { QelInternalCreateCompositeCurve_InvertCcv(chain, result); }
  // This entry also answers through its reference argument, with a separate list for what was
  // merged.
  void QelPGMInternalCreateCompositeCurve_PackCcv(QelFrFCompositeCurve* chain, QelFrFCompositeCurve*& result, QelRawCollint* merged) override { QelInternalCreateCompositeCurve_PackCcv(chain, result, merged); }
  // The count goes with bare arrays whose lengths can't be checked here, so the caller must make
  // them agree with n.
  QelFrFCompositeCurve* QelPGMInternalCreateCompositeCurve(int n, QelCurve** crvs, QelCrvLimits* l, int* o, int* s) override { return QelInternalCreateCompositeCurve(n, crvs, l, o, s); }
  QelFrFCompositeCurve* QelPGMInternalCreateCompositeCurve(int n, QelCurve** crvs) override { return QelInternalCreateCompositeCurve(n, crvs); }
  // The order differs from the overload above: limits, orientations and the second int array come
  // before the edge curves, and the curves come after those.
  QelFrFCompositeCurve* QelPGMInternalCreateCompositeCurve(int n, QelCrvLimits* l, int* o, int* s, QelEdgeCurve** e, QelCurve** crvs, QelPCurve** p) override { return QelInternalCreateCompositeCurve(n, l, o, s, e, crvs, p); }
  // One curve with its limits needs no count or arrays. The limits are taken by const reference,
  // so they aren't modified through this call.
  QelFrFCompositeCurve* QelPGMInternalCreateCompositeCurve(QelCurve* crv, const QelCrvLimits& l) override { return QelInternalCreateCompositeCurve(crv, l); }
  QelFrFCompositeCurve* QelPGMInternalCreateCompositeCurve(QelCurve* crv) override { return QelInternalCreateCompositeCurve(crv); }
  QelFrFCompositeCurve* QelPGMInternalCreateCompositeCurve(const QelBody* b, int first, int last) override { return QelInternalCreateCompositeCurve(b, first, last); }
  // The array of edges is passed as a reference to a pointer, so the creator can point the
  // caller's variable at another array.
  QelFrFCompositeCurve* QelPGMInternalCreateCompositeCurve(const QelBody* b, QelEdge**& e, int first, int last) override { return QelInternalCreateCompositeCurve(b, e, first, last); }
  // The count is last here, not first, and the orientations are short where the curve overload
  // uses int.
  QelFrFCompositeCurve* QelPGMInternalCreateCompositeCurve(const QelEdge** e, const short* o, int n) override { return QelInternalCreateCompositeCurve(e, o, n); }
  QelFrFCompositeCurve* QelPGMInternalCreateCompositeCurve(const QelFrFCompositeCurve* chain) override { return QelInternalCreateCompositeCurve(chain); }
  // The double precedes the two ints. Numbers convert silently between these types, so arguments
  // in the wrong order would still compile.
  QelFrFCompositeCurve* QelPGMInternalCreateConnexCompositeCurve(const QelBody* b, double t, int first, int last) override { return QelInternalCreateConnexCompositeCurve(b, t, first, last); }
  // The creator takes its list by non-const reference, which a temporary can't bind to, so the
  // single curve goes into a named list. That list ends with this call, and changes made to it
  // don't reach the caller.
  QelBreakSurface* QelPGMCreateBreakSurface(QelGeoFactory* f, QelSoftwareConfiguration* c, QelPCurve* p, QelSkillValue k) override { QelListPtrQelPCurve one{p}; return QelPrivCreateBreakSurface(f, c, one, k); }
  // A point on the surface goes straight to its own overload, without a list. The pointer type
  // alone selects this entry or the previous one, so a bare nullptr would be ambiguous.
  QelBreakSurface* QelPGMCreateBreakSurface(QelGeoFactory* f, QelSoftwareConfiguration* c, QelPointOnSurface* p, QelSkillValue k) override { return QelPrivCreateBreakSurface(f, c, p, k); }
  // The caller's own list is handed on, so changes made by the creator are visible afterwards.
  QelBreakSurface* QelPGMCreateBreakSurface(QelGeoFactory* f, QelSoftwareConfiguration* c, QelListPtrQelPCurve& p, QelSkillValue k) override { return QelPrivCreateBreakSurface(f, c, p, k); }
  // Curves, limits and orientations come in three separate lists, passed on unchecked. There is no
  // skill value in this entry or the next.
  QelIPGMConcatenationCurve* QelPGMCreateConcatenationCurve(QelGeoFactory* f, QelSoftwareConfiguration* c, const QelListPtrQelCurve& crvs, const QelListPtrQelCrvLimits& l, const QelRawCollint& o) override { return QelWrapOwned<QelIPGMConcatenationCurveImpl>(QelCreateConcatenationCurve(f, c, crvs, l, o)); }
  QelIPGMConcatenationCurve* QelPGMCreateConcatenationCurve(QelGeoFactory* f, const QelListPtrQelCurve& crvs, const QelListPtrQelCrvLimits& l, const QelRawCollint& o) override { return QelWrapOwned<QelIPGMConcatenationCurveImpl>(QelCreateConcatenationCurve(f, crvs, l, o)); }
  // The configuration comes before the factory here, the reverse of the entries above that take
  // both.
  QelCurvesImprovement* QelPGMCreateCurvesImprovement(QelSoftwareConfiguration* c, QelGeoFactory* f, const QelListPtrQelCurve* crvs, const QelListPtrQelCrvLimits* l, const QelRawCollint* o) override { return QelPrivCreateCurvesImprovement(c, f, crvs, l, o); }
  // The banner is written on each call before the creator runs, so it appears even if creation
  // fails.
  QelCurvesImprovement* QelPGMCreateCurvesImprovement(QelGeoFactory* f, const QelListPtrQelCurve* crvs, const QelListPtrQelCrvLimits* l, const QelRawCollint* o) override { WriteObsoleteBanner(); return QelPrivCreateCurvesImprovement(nullptr, f, crvs, l, o); }
  // The evaluator is made from the profile alone, with no factory or configuration, and is
  // returned without a wrapper.
  QelEvalSurfPtAndDeriv* QelPGMCreateEvalCrvSurf(const QelCurve* profile) override { return QelCreateEvalCrvSurfCx2(profile); }
  // The arguments are ignored and the result is always null, so a caller has to test it before
  // use.
  QelVyrVirtual* QelPGMNullCreator(void* /*first*/, void* /*second*/, double /*value*/) override { return nullptr; }
  // The qualification is necessary: the method has the name of the namespace function and hides
  // it, so an unqualified call with these arguments would call this method again without end.
  QelMapParamCrvCrv* QelPGMCreateMapParamCrvCrv(QelSoftwareConfiguration* c, QelCurve* a, QelCurve* b) override { return ::galvorn::QelPGMCreateMapParamCrvCrv(c, a, b); }
  // The form without a configuration reaches the same namespace function directly, with null in
  // the first place.
  QelMapParamCrvCrv* QelPGMCreateMapParamCrvCrv(QelCurve* a, QelCurve* b) override { return ::galvorn::QelPGMCreateMapParamCrvCrv(nullptr, a, b); }
  // Built with new and returned raw, so its release falls to the receiver. The configuration is
  // the last argument here, and both curves come before both limits.
  QelFrFDistanceMaxCrvCrv* QelPGMCreateFrFDistanceMaxCrvCrv(QelGeoFactory* f, const QelCurve* a, const QelCurve* b, const QelCrvLimits& la, const QelCrvLimits& lb, const QelSkillValue& k, QelSoftwareConfiguration* c) override { return new QelFrFDistanceMaxCrvCrv(f, a, b, la, lb, k, c); }
  // Two chains are compared here, with no limits and no skill value to give.
  QelFrFDistanceMinCcvCcv* QelPGMCreateFrFDistanceMinCcvCcv(QelGeoFactory* f, QelFrFCompositeCurve* a, QelFrFCompositeCurve* b, QelSoftwareConfiguration* c) override { return new QelFrFDistanceMinCcvCcv(f, a, b, c); }
  QelFrFDistanceMinPtCcv* QelPGMCreateFrFDistanceMinPtCcv(QelGeoFactory* f, QelFrFCompositeCurve* chain, const QelMathPoint& p) override { return new QelFrFDistanceMinPtCcv(f, chain, p); }
  // The same type is returned as by the entry above, but through a creator that takes the point
  // before the chain and adds a skill value.
  QelFrFDistanceMinPtCcv* QelPGMCreateDistanceMin(QelGeoFactory* f, const QelMathPoint& p, QelFrFCompositeCurve* chain, QelSkillValue k) override { return CreateDistanceMin(f, p, chain, k); }
  // No object is handed back. The rank and the parameter are written straight into the caller's
  // variables.
  void QelPGMComputeDistanceMinPtCcv(QelGeoFactory* f, QelFrFCompositeCurve* chain, const QelMathPoint& p, int& i, QelCrvParam& u) override { ComputeDistanceMinPtCcv(f, chain, p, i, u); }
  // The three entries without a configuration pass null to the configured creator, so they share
  // its code with the three that follow.
  QelTkvOptimizeSurf* QelPGMCreateTkvOptimizeSurf(int g, double t, double a) override { return QelCreateTkvOptimizeSurf(nullptr, g, t, a); }
  // Two ints frame the doubles, i before them and g after them, and mixing them up would compile.
  QelTkvOptimizeSurf* QelPGMCreateTkvOptimizeSurf(QelTkvBase* b, int n, QelTkvBase** s, int i, double t, double a, int g) override { return QelCreateTkvOptimizeSurf(nullptr, b, n, s, i, t, a, g); }
  // The int g is last here, while it comes first in the overload that takes numbers alone.
  QelTkvOptimizeSurf* QelPGMCreateTkvOptimizeSurf(const QelMapFunctionXYZ* m, double t, double a, int g) override { return QelCreateTkvOptimizeSurf(nullptr, m, t, a, g); }
  // From here the configuration leads the arguments, and the rest keep the order of the forms
  // without one.
  QelTkvOptimizeSurf* QelPGMCreateTkvOptimizeSurf(QelSoftwareConfiguration* c, int g, double t, double a) override { return QelCreateTkvOptimizeSurf(c, g, t, a); }
  QelTkvOptimizeSurf* QelPGMCreateTkvOptimizeSurf(QelSoftwareConfiguration* c, QelTkvBase* b, int n, QelTkvBase** s, int i, double t, double a, int g) override { return QelCreateTkvOptimizeSurf(c, b, n, s, i, t, a, g); }
  QelTkvOptimizeSurf* QelPGMCreateTkvOptimizeSurf(QelSoftwareConfiguration* c, const QelMapFunctionXYZ* m, double t, double a, int g) override { return QelCreateTkvOptimizeSurf(c, m, t, a, g); }
  // The law is built directly by its constructor, with the configuration first. The two doubles wa
  // and wb come next and share a type, so their order has to be kept with care.
  QelLawEquationDistCrv* QelPGMCreateLawEquationDistCrv(QelSoftwareConfiguration* c, double wa, double wb, const QelMathPoint& p, const QelMathVector& d, double l, QelCurve* crv, const QelCrvParam& u0, const QelCrvParam& u1, const QelTolerance& t) override { return new QelLawEquationDistCrv(c, wa, wb, p, d, l, crv, u0, u1, t); }
  // The added vector n stands after the length l. Its presence selects the other constructor, and
  // the remaining arguments are unchanged.
  QelLawEquationDistCrv* QelPGMCreateLawEquationDistCrv(QelSoftwareConfiguration* c, double wa, double wb, const QelMathPoint& p, const QelMathVector& d, double l, const QelMathVector& n, QelCurve* crv, const QelCrvParam& u0, const QelCrvParam& u1, const QelTolerance& t) override { return new QelLawEquationDistCrv(c, wa, wb, p, d, l, n, crv, u0, u1, t); }
  // The arguments are the same as for the first law above, but the class differs, so only the
  // entry's name tells a caller which law it will get.
  QelLawEquationDistLnCrvParamOnCrv* QelPGMCreateLawEquationDistLnCrvParamOnCrv(QelSoftwareConfiguration* c, double wa, double wb, const QelMathPoint& p, const QelMathVector& d, double l, QelCurve* crv, const QelCrvParam& u0, const QelCrvParam& u1, const QelTolerance& t) override { return new QelLawEquationDistLnCrvParamOnCrv(c, wa, wb, p, d, l, crv, u0, u1, t); }
  // This form adds the vector n in the same place as the previous law does, after l.
  QelLawEquationDistLnCrvParamOnCrv* QelPGMCreateLawEquationDistLnCrvParamOnCrv(QelSoftwareConfiguration* c, double wa, double wb, const QelMathPoint& p, const QelMathVector& d, double l, const QelMathVector& n, QelCurve* crv, const QelCrvParam& u0, const QelCrvParam& u1, const QelTolerance& t) override { return new QelLawEquationDistLnCrvParamOnCrv(c, wa, wb, p, d, l, n, crv, u0, u1, t); }
  // The int pair a, b is passed on without a check of range or order.
  QelCrvVertexG2Modification* QelPGMCreateCrvVertexG2Modification(QelGeoFactory* f, QelSoftwareConfiguration* c, QelNurbsCurve* crv, int a, int b, const QelMathSetOfVectors* v, QelSkillValue k) override { return QelCreateCrvVertexG2ModificationCx2(f, c, crv, a, b, v, k); }
  // A curve in the parameter space of a surface gives the same type of operator as a space curve.
  // The pointer type of crv chooses between the two.
  QelCrvVertexG2Modification* QelPGMCreateCrvVertexG2Modification(QelGeoFactory* f, QelSoftwareConfiguration* c, QelPNurbs* crv, int a, int b, const QelMathSetOfVectors* v, QelSkillValue k) override { return QelCreateCrvVertexG2ModificationCx2(f, c, crv, a, b, v, k); }
  // The side is an enumeration for curves, while the surface entries below take it as an int.
  QelFrFExtrapolNurbsCrv* QelPGMCreateFrFExtrapolNurbsCrv(QelGeoFactory* f, QelSoftwareConfiguration* c, QelNurbsCurve* crv, const QelCrvParam* u, QelCurveSide s, double l) override { return CreateFrFExtrapolNurbsCrvCx6(f, c, crv, u, s, l); }
  // Leaving out the configuration selects a shorter overload of the creator, with no null passed.
  QelFrFExtrapolNurbsCrv* QelPGMCreateFrFExtrapolNurbsCrv(QelGeoFactory* f, QelNurbsCurve* crv, const QelCrvParam* u, QelCurveSide s, double l) override { return CreateFrFExtrapolNurbsCrvCx6(f, crv, u, s, l); }
  // Since the side is an int, the compiler accepts values that name no side, and none is refused
  // here.
  QelFrFExtrapolNurbsSur* QelPGMCreateFrFExtrapolNurbsSur(QelGeoFactory* f, QelSoftwareConfiguration* c, QelNurbsSurface* s, const QelSurParam* u, int side, double l) override { return CreateFrFExtrapolNurbsSurCx6(f, c, s, u, side, l); }
  QelFrFExtrapolNurbsSur* QelPGMCreateFrFExtrapolNurbsSur(QelGeoFactory* f, QelNurbsSurface* s, const QelSurParam* u, int side, double l) override { return CreateFrFExtrapolNurbsSurCx6(f, s, u, side, l); }
  // The 0 fills the place of the keep argument, which this form doesn't offer.
  QelFrFOffsetSur* QelPGMCreateFrFOffsetSur(QelGeoFactory* f, QelSurface* s, double o, double t, QelSkillValue k) override { return QelCreateFrFOffsetSur(f, s, o, t, 0, k); }
  // The size in the parameter is not enforced, as the array arrives as a plain pointer. The caller
  // must supply four offsets.
  QelFrFOffsetSur* QelPGMCreateFrFOffsetSur(QelGeoFactory* f, QelSurface* s, const double corners[4], double t, QelSkillValue k) override { return QelCreateFrFOffsetSur(f, s, corners, t, 0, k); }
  // Here keep is passed through. With keep = 0 the creator receives the same arguments as from the
  // form without it.
  QelFrFOffsetSur* QelPGMCreateFrFOffsetSur(QelGeoFactory* f, QelSurface* s, double o, double t, int keep, QelSkillValue k) override { return QelCreateFrFOffsetSur(f, s, o, t, keep, k); }
  // Four corner offsets and keep together, under the same rule of four values for the array.
  QelFrFOffsetSur* QelPGMCreateFrFOffsetSur(QelGeoFactory* f, QelSurface* s, const double corners[4], double t, int keep, QelSkillValue k) override { return QelCreateFrFOffsetSur(f, s, corners, t, keep, k); }
  // The law is const and its pointer goes on as given, with no test for null here.
  QelAnalyticMatchSurface* QelPGMCreateAnalyticMirrorMatch(QelGeoFactory* f, QelSoftwareConfiguration* c, QelPLine* line, QelPlane* plane, const QelLaw* law, QelSkillValue k) override { return CreateAnalyticMirrorMatch(f, c, line, plane, law, k); }
  QelAnalyticMatchSurface* QelPGMCreateAnalyticMirrorMatch(QelGeoFactory* f, QelPLine* line, QelPlane* plane, const QelLaw* law, QelSkillValue k) override { return CreateAnalyticMirrorMatch(f, line, plane, law, k); }
  // The target is a general curve with its limits, where the mirror entries take a plane and a
  // law. There is no form without a configuration.
  QelAnalyticMatchSurface* QelPGMCreateAnalyticMatchSurface(QelGeoFactory* f, QelSoftwareConfiguration* c, QelPLine* line, QelCurve* target, const QelCrvLimits& l, QelSkillValue k) override { return QelCreateAnalyticMatchSurface(f, c, line, target, l, k); }
  // Each parameter follows its own curve, unlike the distance entry, where both curves come first.
  QelBlendCurve* QelPGMCreateBlendCurve(QelGeoFactory* f, const QelCurve* a, const QelCrvParam& ua, const QelCurve* b, const QelCrvParam& ub, QelSkillValue k) override { return QelCreateBlendCurve(f, a, ua, b, ub, k); }
  // Null is given for the configuration, and the point itself carries the place of the break.
  QelBreakCurve* QelPGMCreateBreakCurve(QelGeoFactory* f, QelPointOnCurve* p, QelSkillValue k) override { return QelCreateBreakCurve(f, nullptr, p, k); }
  // The break is given by a rank on a NURBS curve instead of a point, again with a null
  // configuration.
  QelBreakCurve* QelPGMCreateBreakCurve(QelGeoFactory* f, QelNurbsCurve* crv, int rank, QelSkillValue k) override { return QelCreateBreakCurve(f, nullptr, crv, rank, k); }
  // The limits are a pointer here and not a reference, so null can be passed, and it reaches the
  // creator untested. The int n, the double t and the int g keep their order.
  QelCrvFittingToNupbsArc* QelPGMCreateCrvFittingToNupbsArc(QelGeoFactory* f, const QelCurve* crv, const QelCrvLimits* l, const int& n, const double& t, const int& g, QelSkillValue k) override { return QelCreateCrvFittingToNupbsArc(f, crv, l, n, t, g, k); }
  // The configured form differs by its second argument alone and calls the overload of the same
  // name.
  QelCrvFittingToNupbsArc* QelPGMCreateCrvFittingToNupbsArc(QelGeoFactory* f, QelSoftwareConfiguration* c, const QelCurve* crv, const QelCrvLimits* l, const int& n, const double& t, const int& g, QelSkillValue k) override { return QelCreateCrvFittingToNupbsArc(f, c, crv, l, n, t, g, k); }
  // The body or the edge is told apart by pointer type only, so a literal nullptr in third place
  // would be ambiguous between this entry and the next.
  QelIPGMFrFConversionServicesToSplines* QelPGMCreateConversionServicesToSplines(QelGeoFactory* f, QelTopData* d, QelBody* wire) override { return QelWrapOwned<QelIPGMFrFConversionServicesToSplinesImpl>(QelCreateConversionServicesToSplines(f, d, wire)); }
  // Both forms end in the same wrapper class, so callers handle an edge and a wire body alike
  // afterwards.
  QelIPGMFrFConversionServicesToSplines* QelPGMCreateConversionServicesToSplines(QelGeoFactory* f, QelTopData* d, QelEdge* edge) override { return QelWrapOwned<QelIPGMFrFConversionServicesToSplinesImpl>(QelCreateConversionServicesToSplines(f, d, edge)); }
  // clang-format on

 private:
  /// The banner of the creator without configuration. The configured creator that it calls writes
  /// none, so the banner appears once.
  static void WriteObsoleteBanner() {
    // One rule serves for both the top and the bottom of the banner. Nothing records that it was
    // written, so repeated calls repeat it.
    const char* const rule = "============================================================\n";
    QelVyrOutput::GetOut() << rule
                           << "QelPGMCreateCurvesImprovement :: Obsolete creator please use the "
                              "creatorwith QelSoftwareConfiguration instead !\n"
                           << rule;
  }
};

// Each call allocates a new builder and returns it as the base type, the form in which ToCreateBOA
// accepts a creation function.
QelBaseUnknown* CreateBuilder1() { return new QelIPGMGalvornOpeItfBldr1Impl(); }

/// The builder is entered in the dictionary at load.
const QelFillDictionary kBuilder1Entry(
    QelIPGMGalvornOpeItfBldr1Impl::MetaObject(), QelIPGMGalvornOpeItfBldr1::MetaObject(),
    CreateBOAQelIPGMGalvornOpeItfBldr1QelIPGMGalvornOpeItfBldr1Impl, nullptr, 1);

}  // namespace

// Defined outside the unnamed namespace so that it is the function the dictionary entry refers to.
// Inside it, this would be another function with the same name.
QelBaseUnknown* CreateBOAQelIPGMGalvornOpeItfBldr1QelIPGMGalvornOpeItfBldr1Impl(
    QelBaseUnknown* object, QelBaseUnknown* outer) {
  // The builder isn't allocated here. CreateBuilder1 is passed as a function, with the interface
  // identifier and the meta object, and ToCreateBOA decides on its use.
  return ToCreateBOA(object, outer, QelIPGMGalvornOpeItfBldr1Impl::MetaObject(),
                     IID_QelIPGMGalvornOpeItfBldr1, CreateBuilder1);
}

}  // namespace galvorn
