// The canonic construction of the curve-unspecified front-end: every arc of the guide is
// classified as a line (the sweep is an extrusion), a circle (a revolution) or general, and the
// extruded results of every arc are made with the matching factory.

#include <cstring>
#include <memory>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/analysis/surface_to_canonic.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/geometric_type.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/circle.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/math/transformation.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/frame/law_utilities.h"
#include "galvorn/sweep/input/reference_element.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "galvorn/sweep/interfaces/shape.h"
#include "galvorn/sweep/operator/extruded_sweep_factories.h"
#include "galvorn/sweep/operator/sweep_results.h"
#include "sweep/operator/engine/sweep_engine.h"
#include "sweep/operator/front_ends/curve_unspecified_sweep.h"

namespace galvorn {

namespace {

/// The canonical form of `curve` when it is of class `name` ("QelMathLine", "QelMathCircle").
std::unique_ptr<QelMathCurve> FormOf(const QelCurve* curve, const char* name) {
  // Null comes back for a null curve, a curve without a mathematical form and a form of another
  // class. The exact class name is compared, which is what lets ClassifyArc cast the result
  // statically.
  if (curve == nullptr) return nullptr;
  std::unique_ptr<QelMathCurve> form(curve->GetMathCurve());
  if (form == nullptr || std::strcmp(form->IsA(), name) != 0) return nullptr;
  return form;
}

/// A plane or a cylinder, as the flags of the arc's support.
void TestSupport(const QelSurface* surface, bool& plane, bool& cylinder, QelMathDirection* normal) {
  // The flags are raised here but not cleared, so the caller sets their start values and can call
  // again with a recognised surface. The normal is written for a plane alone.
  if (surface == nullptr) return;
  if (surface->IsATypeOf(QelPlaneType)) {
    plane = true;
    if (normal != nullptr) *normal = static_cast<const QelPlane*>(surface)->GetNormal();
  } else if (surface->IsATypeOf(QelCylinderType)) {
    cylinder = true;
  }
}

}  // namespace

/// What the classification of every arc reads.
struct QelCrvUnspecSweepCx2::CanonicArcs {
  // Both are zero when something rules exact forms out. A separate spine zeroes canonic only;
  // canonicAtStart is taken just before that test, so from mode 2 on an arc that agrees with its
  // spine curve can still be exact.
  int canonic = 0;         // K
  int canonicAtStart = 0;  // K0
  bool angularNotConstant = false;
  bool scalingNotConstant = false;
  const QelSurface* referencePlane = nullptr;
  bool spineIsOneLine = false;
  // Level gates: v1 accepts a circle on a cylinder, v2 looks through to the basic surface and
  // tries recognition, v3 puts the reference plane in place of an arc's support. With pCircle,
  // circles on a plane are tested against its normal instead of the viewing direction.
  bool v1 = false, v2 = false, v3 = false, multipleDirections = false, pCircle = false;
  const QelMathDirection* viewing = nullptr;
  int arcs = 0;
};

// The order matters: the guide orientation must be known before ClassifyArc pairs guide arcs with
// spine arcs, and CreateArcResults reads both the types and the orientation. Without a coupling
// the orientation keeps its former value, which is 1 after InitDefaults.
void QelCrvUnspecSweepCx2::CanonicShapeConstruction() {
  if (_Engine == nullptr || _Guide == nullptr || _Profile == nullptr) QelVyrRaiseNull();
  _CanonicRedo = false;
  QelFrFSweepShape* multiShape = _Engine->GetMultiShape();
  int count = 0;
  std::unique_ptr<QelFrFSweepShape*[]> chain(
      multiShape != nullptr ? multiShape->GetShapesInChain(count) : nullptr);
  QelFrFSweepShape* first = count > 0 ? chain[0] : nullptr;
  if (first == nullptr) QelVyrRaiseNull();

  CanonicArcs arcs;
  ClassifyArcs(arcs);
  if (_Coupling != nullptr) ComputeGuideOrientation(first);
  _ArcTypes.assign(arcs.arcs, 0);
  for (int i = 0; i < arcs.arcs; ++i) _ArcTypes[i] = ClassifyArc(arcs, i);
  CreateArcResults(first);
}

void QelCrvUnspecSweepCx2::ClassifyArcs(CanonicArcs& arcs) {
  const int level = _Engine->GetCachedLevel();
  const QelTolerance& tolerance = _Engine->GetFactory() != nullptr
                                      ? *_Engine->GetFactory()->GetTolerance()
                                      : QelGetDefaultTolerance();
  // Below SecurityStep1 a law that is not of the constant type counts as varying, even if its
  // values do not change; from that level on its values decide.
  if (_AngularLaw != nullptr && !_AngularLaw->IsATypeOf(QelConstantLawType)) {
    arcs.angularNotConstant =
        level < QelVyrVersionLevel_Sweep_SecurityStep1 ||
        QelAdvancedLawUtilities_IsConstantLaw(_AngularLaw, tolerance.GetFineRatio()) == 0;
  }
  arcs.scalingNotConstant =
      _ScalingLaw != nullptr && !_ScalingLaw->IsATypeOf(QelConstantLawType) &&
      QelAdvancedLawUtilities_IsConstantLaw(_ScalingLaw, tolerance.GetNoiseRatio()) == 0;

  // From here the mode can only drop to 0: for a varying law, a reference geometry that is not a
  // plane, a frame that is missing, smoothed or not of type 2, or a shape attachment.
  int canonic = _CanonicMode;
  if (arcs.angularNotConstant || arcs.scalingNotConstant) canonic = 0;
  if (_Reference != nullptr && _Reference->GetGeometry() != nullptr) {
    const QelGeometry* geometry = _Reference->GetGeometry();
    if (geometry->IsATypeOf(QelPlaneType)) {
      arcs.referencePlane = static_cast<const QelSurface*>(geometry);
    } else {
      canonic = 0;
    }
  }
  if (_Frame == nullptr || !_Frame->IsOfType(2) || _Frame->GetSmoothingMode() != 0) canonic = 0;
  if (_Attachment != nullptr) canonic = 0;
  arcs.canonicAtStart = canonic;
  if (_Spine != nullptr) {
    canonic = 0;
    const QelCurve* line = _Spine->GetCurve(0);
    arcs.spineIsOneLine = FormOf(line, "QelMathLine") != nullptr;
    // The spine is one line only if each index returns the very same curve pointer; two distinct
    // collinear lines do not count.
    for (int j = 1; arcs.spineIsOneLine && j < _Spine->GetNumberOfCurves(); ++j) {
      arcs.spineIsOneLine = _Spine->GetCurve(j) == line;
    }
  }
  arcs.canonic = canonic;
  arcs.arcs = _Guide->GetNumberOfCurves();
  arcs.v1 = level >= QelVyrVersionLevel_Sweep_CanonicCaseOnCanonicReference;
  arcs.v2 = level >= QelVyrVersionLevel_Sweep_CanonicCaseOnCanonicReferenceV2;
  arcs.v3 = level >= QelVyrVersionLevel_Sweep_CanonicCaseOnCanonicReferenceV3;
  arcs.multipleDirections = level >= QelVyrVersionLevel_Sweep_MultipleViewingDirMovingFrame ||
                            _Engine->IsMultipleViewingDirModeForced();
  arcs.pCircle =
      arcs.multipleDirections || level >= QelVyrVersionLevel_Sweep_CanonicityWithPCircleV2;
  arcs.viewing = _Frame != nullptr ? _Frame->GetViewingDirection() : nullptr;
}

// The two parameters lie well inside the domain: on 0 to 10, t1 is 1 and t2 is 10 - 0.9 = 9.1. A
// positive comparison of their guide points gives 1, and zero or less gives -1. Without a domain
// the orientation is left as it was.
void QelCrvUnspecSweepCx2::ComputeGuideOrientation(QelFrFSweepShape* first) {
  const QelMathInterval* domain = first->GetDomain(0);
  if (domain == nullptr) return;
  const double a = domain->GetStart(), b = domain->GetEnd();
  const double t1 = a + (b - a) / 10.0;
  const double t2 = b - (b - t1) / 10.0;
  QelFrFCCvParam p1, p2;
  _Coupling->SetContinuationMode(0);
  _Coupling->GetCcvParamOnGuide(t1, 1, p1, nullptr);
  _Coupling->GetCcvParamOnGuide(t2, 1, p2, nullptr);
  _Coupling->SetContinuationMode(1);
  _GuideOrientation = _Guide->CompareParams(p2, p1) > 0 ? 1 : -1;
}

int QelCrvUnspecSweepCx2::ClassifyArc(CanonicArcs& arcs, int i) {
  const int n = arcs.arcs;
  QelPCurve* support = _Guide->GetPCurve(i);
  // A one-line spine pairs each arc with index 0. Otherwise the index is kept, or mirrored when
  // the guide runs backwards: with 4 arcs and orientation -1, arc 0 pairs with 3 and arc 1 with 2.
  const int j = arcs.spineIsOneLine ? 0 : (_GuideOrientation == 1 ? i : n - 1 - i);

  QelMathDirection ownDirection(QelMathVector(1, 0, 0));
  const QelMathDirection* direction = arcs.viewing;
  if (arcs.multipleDirections && _Frame != nullptr) {
    _Frame->CopyViewingDirection(j + 1, ownDirection);
    direction = &ownDirection;
  }
  QelMathDirection planeNormal = ownDirection;

  // Without a reference element the arc counts as planar. With one, both flags start false and
  // must be earned from the support, so an arc without a support stays non-planar.
  bool plane = _Reference == nullptr, cylinder = false;
  if (_Reference != nullptr && support != nullptr) {
    const QelSurface* surface =
        arcs.v3 && arcs.referencePlane != nullptr ? arcs.referencePlane : support->GetSupport();
    if (arcs.v2 && surface == support->GetSupport() && surface != nullptr) {
      surface = surface->GetBasicSurface();
    }
    TestSupport(surface, plane, cylinder, arcs.pCircle ? &planeNormal : nullptr);
    if (!plane && !cylinder && arcs.v2 && surface != nullptr) {
      // A support that is a plane or a cylinder in another form; a failed recognition is dropped.
      QelGeoFactory* factory = _Engine->GetFactory();
      const QelTolerance& tolerance = *factory->GetTolerance();
      try {
        std::unique_ptr<QelSurfaceToCanonic> recognition(
            QelCreateSurfaceToCanonic(factory, _Engine->GetSoftwareConfiguration(), surface,
                                      tolerance.GetResolution(), QelSkillAdvanced));
        recognition->SearchIsoPlane();
        recognition->SearchPlane();
        recognition->SearchIsoCylinder();
        recognition->SearchCylinder();
        recognition->Run();
        if (QelSurface* found = recognition->GetSurface()) {
          TestSupport(found, plane, cylinder, arcs.pCircle ? &planeNormal : nullptr);
          // The recognised surface is only needed for its type and normal, so it leaves the
          // factory at once; planeNormal is a copy and stays valid.
          factory->Remove(found);
        }
      } catch (const QelError&) {
      }
    }
    if (plane && arcs.pCircle) direction = &planeNormal;
  } else if (_Reference != nullptr) {
    plane = false;
  }

  // Two ways lead on. A planar arc passes while canonic is not 0. Otherwise canonicAtStart must be
  // set and the mode be at least 2, and from v2 on the support must be a plane or a cylinder. So
  // in mode 1 a separate spine makes each arc general.
  if ((arcs.canonic == 0 || !plane) &&
      (arcs.canonicAtStart == 0 || _CanonicMode < 2 || (arcs.v2 && !plane && !cylinder))) {
    return 0;
  }
  const QelCurve* curve = _Guide->GetCurve(i);
  const QelCurve* spineCurve = _Spine != nullptr ? _Spine->GetCurve(j) : nullptr;
  // With canonic at 0, the arc is accepted directly only if guide and spine share the same curve
  // object; a line gets a second chance below.
  const bool ok = arcs.canonic != 0 || spineCurve == curve;
  int type = 0;
  if (auto line = FormOf(curve, "QelMathLine")) {
    if (ok) {
      type = 1;
    } else if (arcs.canonicAtStart != 0 && spineCurve != nullptr) {
      // A guide line parallel to its spine line still gives a translation, so it is type 1
      // although the curves differ.
      auto spineLine = FormOf(spineCurve, "QelMathLine");
      if (spineLine != nullptr &&
          QelMathVector(static_cast<QelMathLine&>(*line).GetDirection())
              .IsParallel(static_cast<QelMathLine&>(*spineLine).GetDirection())) {
        type = 1;
      }
    }
  } else if (auto circle = FormOf(curve, "QelMathCircle")) {
    QelMathVector first, second;
    static_cast<QelMathCircle&>(*circle).GetDirections(first, second);
    // The cross product of the circle's two directions is its axis, which must be parallel to the
    // direction chosen above. A null direction lets the circle pass.
    if (ok && (direction == nullptr || first.Cross(second).IsParallel(*direction))) {
      type = 2;
      if (arcs.angularNotConstant) {
        type = 0;
      } else if (support != nullptr && !plane) {
        type = cylinder && arcs.v1 ? 2 : 0;
      }
    }
  }
  return arcs.scalingNotConstant ? 0 : type;
}

void QelCrvUnspecSweepCx2::CreateArcResults(QelFrFSweepShape* first) {
  QelGeoFactory* factory = _Engine->GetFactory();
  QelSoftwareConfiguration* configuration = _Engine->GetSoftwareConfiguration();
  const int m = _Profile->GetNumberOfCurves();
  QelExtrudedSweepSurfaceResult* head = nullptr;
  for (int i = static_cast<int>(_ArcTypes.size()) - 1; i >= 0; --i) {
    QelExtrudedSweepSurface** surfaces = nullptr;
    if (_ArcTypes[i] == 0) {
      surfaces = CreateExtrudedSweepSurface(factory, configuration, _Profile, _Guide, i, first, i);
    } else {
      first->SetCurrentDomain(i);
      const QelMathInterval* domain = first->GetDomain(i);
      if (domain == nullptr) QelVyrRaiseNull();
      // A product of -1 means that the arc's curve and the sweep run in opposite senses, so the
      // placement is taken at the end of the domain. Two orientations of -1 cancel out and give
      // the start.
      const double p = _Guide->GetOrientation(i) * _GuideOrientation == -1 ? domain->GetEnd()
                                                                           : domain->GetStart();
      QelMathTransformation placement;
      first->ComputeTransformationAt(p, placement);
      if (_ArcTypes[i] == 1) {
        surfaces = CreateExtrudedSweepSurfaceByLine(factory, configuration, _Profile, _Guide, i, i,
                                                    &placement);
      } else {
        QelMathAxis axis;
        _Engine->GetLocalFrame(p, axis, nullptr, nullptr);  // built already: no synchronisation
        surfaces = CreateExtrudedSweepSurfaceByCircle(factory, configuration, _Profile, _Guide, i,
                                                      i, &placement, axis);
      }
    }
    if (surfaces == nullptr) QelVyrRaiseNull();
    // The factories work from the guide, so when the sweep runs against it the orientation of each
    // surface is reversed.
    if (_GuideOrientation == -1) {
      for (int k = 0; k < m; ++k) surfaces[k]->SetOrnVsGuide(-surfaces[k]->GetOrnVsGuide());
    }
    auto* result = new QelExtrudedSweepSurfaceResult(surfaces, m);
    head = head != nullptr ? head->Add(result) : result;
  }
  _Engine->SetExtrudedSweeps(head);
  // The engine is given the address of the storage of _ArcTypes, or null when there are no arcs.
  _Engine->SetCanonicDomains(_ArcTypes.empty() ? nullptr : _ArcTypes.data());
}

}  // namespace galvorn
