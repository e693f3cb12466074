#pragma once

#include "galvorn/core/object.h"
#include "galvorn/platform/base/list.h"
#include "galvorn/platform/base/skill.h"

namespace galvorn {

class QelCurve;
class QelGeoFactory;
class QelSoftwareConfiguration;
class QelFrFCompositeCurve;
class QelMathPlane;
class QelMathPoint;

/// A spine computed from the ordered sections of a loft or sweep, profiles and planes, and
/// optional guides: a curve that crosses every section along its natural direction (the normal of
/// a planar section, else a direction estimated from the section and the guides).
///
/// The caller sets the options, runs it and reads the curve, which is made in the factory and
/// outlives the spine. Guides are borrowed. Sections count from 1 where an option names one.
class QelFrFImplicitSpine : public QelFrFObject {
 public:
  /// Takes the factory, configuration, level and call-backs of the owner.
  explicit QelFrFImplicitSpine(const QelFrFObject& owner);
  QelFrFImplicitSpine(const QelFrFImplicitSpine& other);
  ~QelFrFImplicitSpine() override;

  /// Appends guides to those already given.
  virtual void AddGuides(QelFrFCompositeCurve** guides, int count) = 0;
  /// Switches off the refinement of the G-points.
  virtual void SetNoGPointsRefinement() = 0;
  /// Forces the algorithm version; only 3, the plane case, is meant.
  virtual void SetSpineVersion(int version) = 0;
  /// Extremity 1 the start, 2 the end, 0 both. A plane imposes its normal as the tangent there;
  /// without one, the spine lies on a support at that extremity.
  virtual void SetExtremityTangent(int extremity, const QelMathPlane* plane) = 0;
  /// 0 runs to both guide ends, 1 stops at the first and last sections, 2 runs on at the end only,
  /// 3 at the start only. Call it after `AddGuides`.
  virtual void SetRelimitationMode(int mode) = 0;
  /// A point that the spine passes through on section `index`, from 1. A point that is not finite
  /// or lies past the model's infinite length is refused with `QelFrFOpeInputError` 0x20008.
  virtual void SetInitPoint(const QelMathPoint& point, int index) = 0;
  /// The spine is the recovery spine of an extrapolation between planes.
  virtual void SetExtrapolationMode() = 0;
  /// 1 keeps, -1 reverses, 0 frees the orientation of the first tangent.
  virtual void SetFirstTangentOrientation(int orientation) = 0;
  /// 1 allows the two-tangent spine of two sections; 2 also ignores the guides.
  virtual void SetGuidesMode(int mode) = 0;
  /// Computes the spine.
  virtual void Run() = 0;
  /// The spine curve in the factory; null before `Run` or when none could be built.
  virtual QelCurve* GetSpine() = 0;
  /// One code per section for the final regularisation: 1 keeps the spine point, 2 lets the
  /// vertex go.
  virtual void SetSectionsContinuity(const QelRawCollint& codes) = 0;
  /// The spine as a chain of pieces, owned by the spine; null unless it was concatenated.
  virtual QelFrFCompositeCurve* GetSpineCompositeCurve() = 0;
};

/// A spine through profiles and planes; each order array gives the places of its sections among
/// all sections, from 1, and is copied. Planes without profiles may come without orders. Below the
/// tenth spine version the older spine is made. With the basic skill the spine is run before it
/// is returned, and an error leaves after the spine is deleted. A plane with a coordinate that is
/// no finite number, or an origin past the model's infinite length, is refused with
/// `QelFrFOpeInputError` 0x20008 before anything is made.
QelFrFImplicitSpine* CreateImplicitSpine(QelGeoFactory* factory,
                                         QelSoftwareConfiguration* configuration, int nbCCVs,
                                         QelFrFCompositeCurve** ccvs, int* orderCCVs, int nbPlanes,
                                         QelMathPlane* planes, int* orderPlanes,
                                         QelSkillValue skill);
/// The same through profiles alone, in their order.
QelFrFImplicitSpine* CreateImplicitSpine(QelGeoFactory* factory,
                                         QelSoftwareConfiguration* configuration, int nbCCVs,
                                         QelFrFCompositeCurve** ccvs, QelSkillValue skill);

}  // namespace galvorn
