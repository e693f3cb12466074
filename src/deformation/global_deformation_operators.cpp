/*
 * Carries a list of geometries from a reference frame to a target frame, with one operator class
 * for each kind of frame: axis, surface, curve on surface, and curve family along a spine. Each
 * derived constructor stores its inputs and calls BuildFrames, which makes the two frames and
 * passes them to Build; Build applies the guides and makes one deformer per geometry. Run hands
 * the target input to the target frame again, then drives the deformers through DeformAll and
 * leaves the outcome in _AllDeformed. On failure the operators differ: one restores, one raises,
 * two just record it. The create functions at the end wrap construction.
 */
#include "global_deformation_operators.h"

#include "galvorn/deformation/axis_frame.h"
#include "galvorn/deformation/curve_on_surface_frame.h"
#include "galvorn/deformation/surface_frame.h"
#include "galvorn/deformation/wrap_curve_frame.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/run_level.h"

namespace galvorn {

// Copies the pointer lists, so the caller's arrays may go once this returns, while the geometries
// and guides themselves must outlive their use by the operator. A guide count other than 1 or 2
// leaves _Guides empty: with 3 guides the operator works as if none had been given, and keep then
// has no effect in Build. The frames are not made here, because BuildFrames is pure virtual at
// this level.
QelGlobalDeformationCx2::QelGlobalDeformationCx2(int geometryCount, QelGeometry** geometries,
                                                 int guideCount, QelNurbsSurface** guides, int keep)
    : _Keep(keep) {
  if (geometries && geometryCount > 0) _Geometries.assign(geometries, geometries + geometryCount);
  if (guides && (guideCount == 1 || guideCount == 2)) _Guides.assign(guides, guides + guideCount);
}

// Members are destroyed in reverse order of declaration, so _Deformers goes before the frames it
// points to. Declaring _Deformers above _Reference and _Target in the class would break that.
QelGlobalDeformationCx2::~QelGlobalDeformationCx2() = default;

// Makes the frames and deformers again from the inputs the derived class kept, so inputs held by
// pointer must still be alive. Run is not called here and _AllDeformed keeps its value, so the
// caller has to start the deformation with the new frames.
void QelGlobalDeformationCx2::SetSoftwareConfiguration(QelSoftwareConfiguration* configuration) {
  // The deformers point to the frames: they go first.
  _Deformers.clear();
  // Emptied along with the frame, so that it holds no pointer to a destroyed object; Build fills
  // it again.
  _TargetArray[0] = nullptr;
  _Target.reset();
  _Reference.reset();
  BuildFrames(configuration);
}

// Expects _Deformers to be empty, as it is during construction and after the clear in
// SetSoftwareConfiguration, because the loop at the end appends. Both frames must be non-null:
// they are used unchecked.
void QelGlobalDeformationCx2::Build(std::unique_ptr<QelTkvBase> reference,
                                    std::unique_ptr<QelTkvBase> target) {
  _Reference = std::move(reference);
  _Target = std::move(target);
  // The deformers take their targets as an array, and this member of one entry serves as that
  // array. Being a member and not a local, it lives as long as the deformers that receive it.
  _TargetArray[0] = _Target.get();
  _Reference->SetStore(1);
  // One guide with keep has to be tested first, because the next branch accepts any single guide.
  // One guide with keep 0 goes to SetOneGuideSurf, one guide with keep 1 comes here. An empty
  // _Guides matches no branch and leaves both frames without guides.
  if (_Guides.size() == 1 && _Keep) {
    _Reference->SetTwoGuideSurfButUseKuv0ForSurII(_Guides[0]);
    _Target->SetTwoGuideSurfButUseKuv0ForSurII(_Guides[0]);
    // The flag goes on the target frame alone; the reference frame differs from it in this one
    // setting.
    _Target->SetKeepAtSurI(1);
  } else if (_Guides.size() == 1) {
    _Reference->SetOneGuideSurf(_Guides[0]);
    _Target->SetOneGuideSurf(_Guides[0]);
  } else if (_Guides.size() == 2) {
    _Reference->SetTwoGuideSurf(_Guides[0], _Guides[1]);
    _Target->SetTwoGuideSurf(_Guides[0], _Guides[1]);
    if (_Keep) _Target->SetKeepAtSurI(1);
  }
  // Deformer i belongs to geometry i. The two frames are shared by the whole list, so a change to
  // a frame concerns every deformer.
  for (QelGeometry* geometry : _Geometries) {
    _Deformers.push_back(
        std::make_unique<QelTkvOneObj>(_Reference.get(), 1, _TargetArray, geometry, 0));
  }
}

// Goes on after a failure, so later geometries are still deformed; false says that at least one
// failed, not which. An empty list gives true.
bool QelGlobalDeformationCx2::DeformAll() {
  bool all = true;
  for (const std::unique_ptr<QelTkvOneObj>& deformer : _Deformers) {
    if (!deformer->Run()) all = false;
  }
  return all;
}

// Read from the deformers' statuses: a sample is carried once both frames have seen it, and its
// synthesis status is then 1.
int QelGlobalDeformationCx2::GetUndeformedSampleCount() const {
  int undeformed = 0;
  for (const std::unique_ptr<QelTkvOneObj>& deformer : _Deformers) {
    int all = 0, none = 0, count = 0, nu = 0;
    // Preset to null, so that a deformer which hands back no status array adds nothing: the loop
    // tests the pointer before it reads an entry.
    const unsigned *analysis = nullptr, *synthesis = nullptr;
    const double* parameters = nullptr;
    deformer->Diagnosis(all, none, count, analysis, synthesis, nu, parameters);
    // Statuses 1, 0, 1, 0 add 2. The total runs over the whole list and does not tell which
    // geometry the samples belong to.
    for (int k = 0; synthesis && k < count; ++k) undeformed += synthesis[k] ? 0 : 1;
  }
  return undeformed;
}

// ---- Axis ----

QelGlobalDeformationAxisCx2::QelGlobalDeformationAxisCx2(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, const QelMathAxis* reference,
    const QelMathAxis* target, int guideCount, QelNurbsSurface** guides, int geometryCount,
    QelGeometry** geometries, int keep)
    : QelGlobalDeformationCx2(geometryCount, geometries, guideCount, guides, keep),
      _Factory(factory),
      _ReferenceAxis(reference ? *reference : QelMathAxis()),
      _TargetAxis(target ? *target : QelMathAxis()),
      _HasReference(reference != nullptr),
      _HasTarget(target != nullptr) {
  // Called from the body, when the axis copies and flags are set and the virtual call reaches this
  // class's own override. The other operators follow the same order.
  BuildFrames(configuration);
}

// A default axis fills the member when the caller gave none, so the flag, not the axis, decides
// whether the frame gets a pointer or null. The pointers lead to the operator's own copies, so the
// caller's axes may go after construction.
void QelGlobalDeformationAxisCx2::BuildFrames(QelSoftwareConfiguration* configuration) {
  Build(std::make_unique<QelTkvAxis>(_Factory, configuration,
                                     _HasReference ? &_ReferenceAxis : nullptr),
        std::make_unique<QelTkvAxis>(_Factory, configuration, _HasTarget ? &_TargetAxis : nullptr));
}

namespace {

// Writes the copy's data into the existing object instead of replacing it, so pointers to the
// curve held by the caller and the deformers stay valid. Knots, control points and weights come
// from the same copy, which keeps their numbers consistent.
void RestoreCurve(QelNurbsCurve& curve, const QelNurbsCurve& copy) {
  const QelKnotVector knots(*copy.GetKnotVector(), 1.0, 0.0, &QelGetDefaultTolerance());
  curve.Set(knots, copy.IsRational(), copy.GetControlPoints(), copy.GetWeights());
}

// Works like RestoreCurve, with a knot vector for each of the two directions.
void RestoreSurface(QelNurbsSurface& surface, const QelNurbsSurface& copy) {
  const QelKnotVector knotsU(*copy.GetKnotVectorU(), 1.0, 0.0, &QelGetDefaultTolerance());
  const QelKnotVector knotsV(*copy.GetKnotVectorV(), 1.0, 0.0, &QelGetDefaultTolerance());
  surface.Set(knotsU, knotsV, copy.IsRational(), copy.GetControlPoints(), copy.GetWeights());
}

}  // namespace

// Goes over _Geometries in three passes: copy, deform, then restore if needed and drop the copies.
// A deformer that returns false is reported through _AllDeformed, not by an exception raised here.
void QelGlobalDeformationAxisCx2::Run() {
  // A named local, so that it lives until Run returns and spans the copying, the deformation and
  // the restore.
  const QelRunLevel runLevel(_Target ? _Target->GetSoftwareConfiguration() : nullptr);
  _AllDeformed = 1;
  // Without a target axis the run ends here, before a copy is made or a geometry touched.
  if (!_Target || !_HasTarget) return QelVyrnull();
  // Copies, so that a failure leaves every geometry as it was.
  std::vector<QelGeometry*> copies(_Geometries.size(), nullptr);
  // The copies run parallel to _Geometries. An entry that is null, or neither a NURBS surface nor
  // a NURBS curve, keeps a null copy and is passed over by the last loop, so the restore covers
  // surfaces and curves.
  for (std::size_t i = 0; i < _Geometries.size(); ++i) {
    QelGeometry* geometry = _Geometries[i];
    if (!geometry ||
        !(geometry->IsAKindOf("QelNurbsSurface") || geometry->IsAKindOf("QelNurbsCurve"))) {
      continue;
    }
    // The operator's own factory is preferred; without one the copy is made in the factory of the
    // geometry itself.
    QelCloneManager manager(_Factory ? _Factory : geometry->GetFactory(), 1);
    manager.Add(geometry);
    manager.Run();
    copies[i] = manager.ReadImage(geometry);
  }
  // The cast holds because BuildFrames of this class makes both frames as QelTkvAxis. A change of
  // frame type there has to be repeated here.
  static_cast<QelTkvAxis*>(_Target.get())->SetOtherAxis(&_TargetAxis);
  if (!DeformAll()) _AllDeformed = 0;
  // The restore depends on the common result, not on each deformer: if the second of three curves
  // fails, all three are written back, including the two that succeeded.
  for (std::size_t i = 0; i < _Geometries.size(); ++i) {
    QelGeometry* copy = copies[i];
    if (!copy) continue;
    if (!_AllDeformed) {
      // The first loop lets in surfaces and curves alone, so a copy that is not a curve must be a
      // surface. Admitting a third type there needs a branch here, or the cast below would be
      // wrong.
      if (copy->IsAKindOf("QelNurbsCurve")) {
        RestoreCurve(*static_cast<QelNurbsCurve*>(_Geometries[i]),
                     *static_cast<const QelNurbsCurve*>(copy));
      } else {
        RestoreSurface(*static_cast<QelNurbsSurface*>(_Geometries[i]),
                       *static_cast<const QelNurbsSurface*>(copy));
      }
    }
    // Done after success as well as after failure, since the copies are temporary and would
    // otherwise stay in the factory. Asking the copy for its factory covers both choices made at
    // cloning.
    copy->GetFactory()->Remove(copy);
  }
}

// ---- Surface to surface ----

QelGlobalDeformationSurSurCx2::QelGlobalDeformationSurSurCx2(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
    const QelNurbsSurface* reference, const QelNurbsSurface* target, int guideCount,
    QelNurbsSurface** guides, int geometryCount, QelGeometry** geometries, int keep)
    : QelGlobalDeformationCx2(geometryCount, geometries, guideCount, guides, keep),
      _Factory(factory),
      _ReferenceSurface(reference),
      _TargetSurface(target) {
  // The surfaces are kept by pointer, unlike the axes above, and are read again by Run and by each
  // later BuildFrames, so they have to stay alive until then.
  BuildFrames(configuration);
}

void QelGlobalDeformationSurSurCx2::BuildFrames(QelSoftwareConfiguration* configuration) {
  Build(std::make_unique<QelTkvPatch>(_Factory, configuration, _ReferenceSurface),
        std::make_unique<QelTkvPatch>(_Factory, configuration, _TargetSurface));
}

// Takes no copies, so after a failure the geometries keep whatever their deformers did to them.
void QelGlobalDeformationSurSurCx2::Run() {
  const QelRunLevel runLevel(_Target ? _Target->GetSoftwareConfiguration() : nullptr);
  _AllDeformed = 1;
  static_cast<QelTkvPatch*>(_Target.get())->SetOtherSurface(_TargetSurface);
  if (!DeformAll()) _AllDeformed = 0;
  // Raised after DeformAll has gone through the whole list and with _AllDeformed already 0, so a
  // caller that holds the operator can catch the error and still ask GetResult and
  // GetUndeformedSampleCount.
  if (!_AllDeformed) {
    throw QelGeoOpInError("GeoOpInNoProjectionForGlobalDeformation_ERR_3600",
                          "QelGeometricOperators");
  }
}

// ---- Curve on surface ----

QelGlobalDeformationCrvSurCx2::QelGlobalDeformationCrvSurCx2(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
    const QelNurbsCurve* referenceCurve, const QelNurbsSurface* referenceSurface,
    const QelNurbsCurve* targetCurve, const QelNurbsSurface* targetSurface, int guideCount,
    QelNurbsSurface** guides, int geometryCount, QelGeometry** geometries, int keep)
    : QelGlobalDeformationCx2(geometryCount, geometries, guideCount, guides, keep),
      _Factory(factory),
      _ReferenceCurve(referenceCurve),
      _ReferenceSupport(referenceSurface),
      _TargetCurve(targetCurve),
      _TargetSupport(targetSurface) {
  BuildFrames(configuration);
}

void QelGlobalDeformationCrvSurCx2::BuildFrames(QelSoftwareConfiguration* configuration) {
  // One constant for both frames, so that reference and target are made with the same number of
  // nodes.
  constexpr int kNodes = 1000;
  Build(std::make_unique<QelTkvCrvSur>(_Factory, configuration, _ReferenceCurve, _ReferenceSupport,
                                       kNodes, 0.0),
        std::make_unique<QelTkvCrvSur>(_Factory, configuration, _TargetCurve, _TargetSupport,
                                       kNodes, 0.0));
}

// A failed deformer is just recorded, with neither a restore nor an exception raised here, so the
// caller has to read GetResult.
void QelGlobalDeformationCrvSurCx2::Run() {
  const QelRunLevel runLevel(_Target ? _Target->GetSoftwareConfiguration() : nullptr);
  _AllDeformed = 1;
  static_cast<QelTkvCrvSur*>(_Target.get())->SetOtherCurve(_TargetCurve);
  if (!DeformAll()) _AllDeformed = 0;
}

// ---- Curve wrap ----

QelGlobalDeformationCrvWrapCx2::QelGlobalDeformationCrvWrapCx2(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
    const QelNurbsCurve* referenceSpine, const QelNurbsCurve* referenceDirection, int curveCount,
    QelNurbsCurve** referenceFamily, const QelNurbsCurve* targetSpine,
    const QelNurbsCurve* targetDirection, QelNurbsCurve** targetFamily, int guideCount,
    QelNurbsSurface** guides, int geometryCount, QelGeometry** geometries, int keep)
    : QelGlobalDeformationCx2(geometryCount, geometries, guideCount, guides, keep),
      _Factory(factory),
      _ReferenceSpine(referenceSpine),
      _ReferenceDirection(referenceDirection),
      _TargetSpine(targetSpine),
      _TargetDirection(targetDirection),
      _TargetCurve(targetFamily && curveCount > 0 ? targetFamily[0] : nullptr) {
  // The families are kept, so that the frames can be made again at another level.
  if (referenceFamily && curveCount > 0) {
    // Copies the array of pointers, not the curves: the caller's array may go, but the curves have
    // to stay alive for as long as frames are made from them.
    _ReferenceFamily.assign(referenceFamily, referenceFamily + curveCount);
  }
  if (targetFamily && curveCount > 0) {
    _TargetFamily.assign(targetFamily, targetFamily + curveCount);
  }
  // Set before BuildFrames, which passes it to both frames. The one count is used to read both
  // families, so they must have the same length.
  _CurveCount = curveCount;
  BuildFrames(configuration);
}

void QelGlobalDeformationCrvWrapCx2::BuildFrames(QelSoftwareConfiguration* configuration) {
  constexpr int kIntervals = 1000;
  // The data pointer of an empty vector need not be null, so the empty case is turned into an
  // explicit null and an absent family reaches the frame as such.
  const auto family = [](std::vector<QelNurbsCurve*>& curves) {
    return curves.empty() ? nullptr : curves.data();
  };
  Build(std::make_unique<QelTkvCrvWrap>(_Factory, configuration, _ReferenceSpine, 1,
                                        _ReferenceDirection, _CurveCount, family(_ReferenceFamily),
                                        kIntervals),
        std::make_unique<QelTkvCrvWrap>(_Factory, configuration, _TargetSpine, 1, _TargetDirection,
                                        _CurveCount, family(_TargetFamily), kIntervals));
}

void QelGlobalDeformationCrvWrapCx2::Run() {
  const QelRunLevel runLevel(_Target ? _Target->GetSoftwareConfiguration() : nullptr);
  _AllDeformed = 1;
  if (!_Target) return QelVyrnull();
  // _TargetCurve is the first curve of the target family, or null when the constructor got no
  // family or no positive count.
  static_cast<QelTkvCrvWrap*>(_Target.get())->SetOtherCurve(_TargetCurve, 0);
  if (!DeformAll()) _AllDeformed = 0;
}

// ---- Factories ----

namespace {

// The geometries as the base class, in one array of their own.
template <class Geometry>
std::vector<QelGeometry*> AsGeometries(int count, Geometry** geometries) {
  // Filled entry by entry, because C++ does not convert an array of derived pointers to an array
  // of base pointers. A null array gives an empty list whatever the count, and so does a count of
  // zero or less.
  std::vector<QelGeometry*> list;
  for (int i = 0; geometries && i < count; ++i) list.push_back(geometries[i]);
  return list;
}

// A basic skill deforms at once; the caller reads the result through the operator.
QelGlobalDeformation* Started(std::unique_ptr<QelGlobalDeformation> created, QelSkillValue skill) {
  // The unique_ptr keeps ownership while Run works, so when the surface operator raises, the
  // object is destroyed and the caller gets the exception instead of a pointer. After the release
  // the caller owns the operator; with another skill it still has to call Run.
  if (skill == QelSkillBasic) created->Run();
  return created.release();
}

// Passes on the size of the list, not geometryCount, so a null array with count 5 gives an
// operator with 0 geometries. The list may be local because the operator copies its pointers
// during construction. The frames start with a null configuration; SetSoftwareConfiguration can
// supply one by making them again.
template <class Operator, class Reference, class Geometry>
QelGlobalDeformation* CreateOperator(QelGeoFactory* factory, const Reference* reference,
                                     const Reference* target, int guideCount,
                                     QelNurbsSurface** guides, int geometryCount,
                                     Geometry** geometries, int keep, QelSkillValue skill) {
  std::vector<QelGeometry*> list = AsGeometries(geometryCount, geometries);
  return Started(std::make_unique<Operator>(factory, nullptr, reference, target, guideCount, guides,
                                            static_cast<int>(list.size()), list.data(), keep),
                 skill);
}

}  // namespace

// Each use defines three overloads: without guides, with guides and keep, and with guides and keep
// fixed at 0. The uses stand outside the unnamed namespace, so these functions get external
// linkage while CreateOperator stays local.
#define QEL_GLOBAL_DEFORMATION_FORMS(Operator, Reference, Geometry)                                \
  QelGlobalDeformation* QelCreateGlobalDeformation(                                                \
      QelGeoFactory* factory, const Reference* reference, const Reference* target,                 \
      int geometryCount, Geometry** geometries, QelSkillValue skill) {                             \
    return CreateOperator<Operator>(factory, reference, target, 0, nullptr, geometryCount,         \
                                    geometries, 0, skill);                                         \
  }                                                                                                \
  QelGlobalDeformation* QelCreateGlobalDeformation(                                                \
      QelGeoFactory* factory, const Reference* reference, const Reference* target, int guideCount, \
      QelNurbsSurface** guides, int geometryCount, Geometry** geometries, int keep,                \
      QelSkillValue skill) {                                                                       \
    return CreateOperator<Operator>(factory, reference, target, guideCount, guides, geometryCount, \
                                    geometries, keep, skill);                                      \
  }                                                                                                \
  QelGlobalDeformation* QelCreateGlobalDeformation(                                                \
      QelGeoFactory* factory, const Reference* reference, const Reference* target, int guideCount, \
      QelNurbsSurface** guides, int geometryCount, Geometry** geometries, QelSkillValue skill) {   \
    return CreateOperator<Operator>(factory, reference, target, guideCount, guides, geometryCount, \
                                    geometries, 0, skill);                                         \
  }

// Two reference types times two geometry types, with three overloads each, give twelve functions.
// Curves go through the QelGeometry form, as no form takes an array of QelNurbsCurve pointers.
QEL_GLOBAL_DEFORMATION_FORMS(QelGlobalDeformationAxisCx2, QelMathAxis, QelGeometry)
QEL_GLOBAL_DEFORMATION_FORMS(QelGlobalDeformationAxisCx2, QelMathAxis, QelNurbsSurface)
QEL_GLOBAL_DEFORMATION_FORMS(QelGlobalDeformationSurSurCx2, QelNurbsSurface, QelGeometry)
QEL_GLOBAL_DEFORMATION_FORMS(QelGlobalDeformationSurSurCx2, QelNurbsSurface, QelNurbsSurface)

#undef QEL_GLOBAL_DEFORMATION_FORMS

namespace {

// Needs a template of its own, because each side is a curve together with its support surface,
// while CreateOperator takes one reference object per side.
template <class Geometry>
QelGlobalDeformation* CreateCurveOnSurface(QelGeoFactory* factory,
                                           const QelNurbsCurve* referenceCurve,
                                           const QelNurbsSurface* referenceSurface,
                                           const QelNurbsCurve* targetCurve,
                                           const QelNurbsSurface* targetSurface, int guideCount,
                                           QelNurbsSurface** guides, int geometryCount,
                                           Geometry** geometries, int keep, QelSkillValue skill) {
  std::vector<QelGeometry*> list = AsGeometries(geometryCount, geometries);
  return Started(std::make_unique<QelGlobalDeformationCrvSurCx2>(
                     factory, nullptr, referenceCurve, referenceSurface, targetCurve, targetSurface,
                     guideCount, guides, static_cast<int>(list.size()), list.data(), keep),
                 skill);
}

}  // namespace

// The form without guides passes count 0, a null array and keep 0, so Build sets no guide on
// either frame.
#define QEL_CURVE_ON_SURFACE_FORMS(Geometry)                                                     \
  QelGlobalDeformation* QelCreateGlobalDeformation(                                              \
      QelGeoFactory* factory, const QelNurbsCurve* referenceCurve,                               \
      const QelNurbsSurface* referenceSurface, const QelNurbsCurve* targetCurve,                 \
      const QelNurbsSurface* targetSurface, int geometryCount, Geometry** geometries,            \
      QelSkillValue skill) {                                                                     \
    return CreateCurveOnSurface(factory, referenceCurve, referenceSurface, targetCurve,          \
                                targetSurface, 0, nullptr, geometryCount, geometries, 0, skill); \
  }                                                                                              \
  QelGlobalDeformation* QelCreateGlobalDeformation(                                              \
      QelGeoFactory* factory, const QelNurbsCurve* referenceCurve,                               \
      const QelNurbsSurface* referenceSurface, const QelNurbsCurve* targetCurve,                 \
      const QelNurbsSurface* targetSurface, int guideCount, QelNurbsSurface** guides,            \
      int geometryCount, Geometry** geometries, int keep, QelSkillValue skill) {                 \
    return CreateCurveOnSurface(factory, referenceCurve, referenceSurface, targetCurve,          \
                                targetSurface, guideCount, guides, geometryCount, geometries,    \
                                keep, skill);                                                    \
  }                                                                                              \
  QelGlobalDeformation* QelCreateGlobalDeformation(                                              \
      QelGeoFactory* factory, const QelNurbsCurve* referenceCurve,                               \
      const QelNurbsSurface* referenceSurface, const QelNurbsCurve* targetCurve,                 \
      const QelNurbsSurface* targetSurface, int guideCount, QelNurbsSurface** guides,            \
      int geometryCount, Geometry** geometries, QelSkillValue skill) {                           \
    return CreateCurveOnSurface(factory, referenceCurve, referenceSurface, targetCurve,          \
                                targetSurface, guideCount, guides, geometryCount, geometries, 0, \
                                skill);                                                          \
  }

// Six overloads, told apart from the axis and surface ones by the curve and surface pairs in
// front.
QEL_CURVE_ON_SURFACE_FORMS(QelGeometry)
QEL_CURVE_ON_SURFACE_FORMS(QelNurbsSurface)

#undef QEL_CURVE_ON_SURFACE_FORMS

namespace {

// curveCount stands between the reference and the target inputs but counts both families.
template <class Geometry>
QelGlobalDeformation* CreateCurveWrap(QelGeoFactory* factory, const QelNurbsCurve* referenceSpine,
                                      const QelNurbsCurve* referenceDirection, int curveCount,
                                      QelNurbsCurve** referenceFamily,
                                      const QelNurbsCurve* targetSpine,
                                      const QelNurbsCurve* targetDirection,
                                      QelNurbsCurve** targetFamily, int guideCount,
                                      QelNurbsSurface** guides, int geometryCount,
                                      Geometry** geometries, int keep, QelSkillValue skill) {
  std::vector<QelGeometry*> list = AsGeometries(geometryCount, geometries);
  return Started(std::make_unique<QelGlobalDeformationCrvWrapCx2>(
                     factory, nullptr, referenceSpine, referenceDirection, curveCount,
                     referenceFamily, targetSpine, targetDirection, targetFamily, guideCount,
                     guides, static_cast<int>(list.size()), list.data(), keep),
                 skill);
}

}  // namespace

// Each of the three macros spells out its overloads in full, so a change to the set of forms has
// to be made in all of them.
#define QEL_CURVE_WRAP_FORMS(Geometry)                                                           \
  QelGlobalDeformation* QelCreateGlobalDeformation(                                              \
      QelGeoFactory* factory, const QelNurbsCurve* referenceSpine,                               \
      const QelNurbsCurve* referenceDirection, int curveCount, QelNurbsCurve** referenceFamily,  \
      const QelNurbsCurve* targetSpine, const QelNurbsCurve* targetDirection,                    \
      QelNurbsCurve** targetFamily, int geometryCount, Geometry** geometries,                    \
      QelSkillValue skill) {                                                                     \
    return CreateCurveWrap(factory, referenceSpine, referenceDirection, curveCount,              \
                           referenceFamily, targetSpine, targetDirection, targetFamily, 0,       \
                           nullptr, geometryCount, geometries, 0, skill);                        \
  }                                                                                              \
  QelGlobalDeformation* QelCreateGlobalDeformation(                                              \
      QelGeoFactory* factory, const QelNurbsCurve* referenceSpine,                               \
      const QelNurbsCurve* referenceDirection, int curveCount, QelNurbsCurve** referenceFamily,  \
      const QelNurbsCurve* targetSpine, const QelNurbsCurve* targetDirection,                    \
      QelNurbsCurve** targetFamily, int guideCount, QelNurbsSurface** guides, int geometryCount, \
      Geometry** geometries, int keep, QelSkillValue skill) {                                    \
    return CreateCurveWrap(factory, referenceSpine, referenceDirection, curveCount,              \
                           referenceFamily, targetSpine, targetDirection, targetFamily,          \
                           guideCount, guides, geometryCount, geometries, keep, skill);          \
  }                                                                                              \
  QelGlobalDeformation* QelCreateGlobalDeformation(                                              \
      QelGeoFactory* factory, const QelNurbsCurve* referenceSpine,                               \
      const QelNurbsCurve* referenceDirection, int curveCount, QelNurbsCurve** referenceFamily,  \
      const QelNurbsCurve* targetSpine, const QelNurbsCurve* targetDirection,                    \
      QelNurbsCurve** targetFamily, int guideCount, QelNurbsSurface** guides, int geometryCount, \
      Geometry** geometries, QelSkillValue skill) {                                              \
    return CreateCurveWrap(factory, referenceSpine, referenceDirection, curveCount,              \
                           referenceFamily, targetSpine, targetDirection, targetFamily,          \
                           guideCount, guides, geometryCount, geometries, 0, skill);             \
  }

// These six also end in Started, so the basic skill deforms before the pointer is returned.
QEL_CURVE_WRAP_FORMS(QelGeometry)
QEL_CURVE_WRAP_FORMS(QelNurbsSurface)

#undef QEL_CURVE_WRAP_FORMS

}  // namespace galvorn
