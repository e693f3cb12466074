#pragma once

#include "galvorn/core/object.h"
#include "galvorn/platform/base/list.h"
#include "galvorn/platform/base/ownership.h"

namespace galvorn {

class QelFrFCCvParam;
class QelFrFCompositeCurve;
class QelFrFCompositeCurveMapping;
class QelFrFCoupling;
class QelFrFSweepShape;
class QelFrFTopologyCallBacks;
class QelGeoFactory;
class QelMathAxis;
class QelMathDirection;
class QelMathInterval;
class QelMathPlane;
class QelMathPoint;
class QelMathTransformation;
class QelMathVector;

/// The kinds of moving frame that the net factories build. The values are the frame types that
/// `QelFrFMovingFrame::GetType` answers and that records store.
enum QelMovingFrameType : int {
  /// No frame yet.
  QelMovingFrameNone = 0,
  /// The profile planes stay parallel to one plane.
  QelMovingFrameParallelToPlane = 1,
  /// The profile planes are normal to the spine.
  QelMovingFrameOrtho = 2,
  /// The profile planes hold the viewing direction, and are otherwise nearest to normal.
  QelMovingFramePseudoOrtho = 3,
  /// The orthogonal frame, driven by the coupling of the guides.
  QelMovingFrameOrthoCrvCrv = 4,
  /// The pseudo-orthogonal frame, driven by the coupling of the guides.
  QelMovingFramePseudoOrthoCrvCrv = 5,
};

/// Describes a frame to create, or an existing one.
///
/// The two directions are borrowed: whoever fills the record keeps them alive while it is used.
struct QelMovingFrameStruct {
  /// The frame type, as `QelMovingFrameType`; -1 is the frame of an extrapolation shape.
  int type = 0;
  /// The caller's viewing direction, or null.
  const QelMathDirection* viewingDirection = nullptr;
  /// For type 1: the direction of the planes that the profiles stay parallel to.
  const QelMathDirection* planeDirection = nullptr;
  /// Two options of the orthogonal frame.
  unsigned char domainDirections = 0;
  unsigned char binormalFollowing = 0;
};

/// A moving frame: for each frame parameter w along a spine, an axis in which sweep profiles are
/// placed: an origin O(w) on the spine and three unit vectors e1, e2, e3 with e1 x e2 = e3. The
/// profile plane at w runs through O(w) along e1 and e2.
///
/// On its spine alone, w is the global parameter of the spine's mapping, 0 at its start and 1 at
/// its end. Given a coupling, w is the coupling parameter, and the spine is the coupling guide
/// whose number, from 1, is the dominant guide index.
///
/// A caller cuts w into domains, each an interval with the spine curves at its two ends, and makes
/// one current before it evaluates; near a spine vertex each domain sees its own curve. Curves
/// count from 0. Arrays that the frame hands over are made by `new[]`: the caller frees them with
/// `delete[]`, and a search without solution leaves them null.
///
/// A frame keeps caches and serves one thread at a time. It is released with `Remove`, never by
/// `delete`. Where it lacks what an operation needs (a spine, a mapping) it reports `QelVyrnull`
/// and answers neutrally.
class QelFrFMovingFrame : public QelFrFObject {
  QEL_DECLARE_CLASS(QelFrFMovingFrame, QelFrFObject);

  /// The factory and its tolerance; the implementation also keeps its own copy.
  void SetFactory(QelGeoFactory* factory) override = 0;

  /// 1 when the frame is of that type and the type is not 0.
  virtual int IsOfType(int type) const = 0;
  /// A `QelMovingFrameType`, -1 for an extrapolation shape, 7 for the mean tangent.
  virtual int GetType() const = 0;
  /// Replaces the spine, and drops everything computed from the former one.
  virtual void SetCcvMasterGuide(const QelFrFCompositeCurve* spine) = 0;
  virtual QelFrFCompositeCurve* GetCcvMasterGuide() const = 0;
  /// The number, from 1, of the coupling guide that is the spine.
  virtual void SetDominantGuideIndex(int index) = 0;
  /// Marks the direction as the user's.
  virtual void SetViewingDirection(const QelMathDirection& direction) = 0;
  /// Computed from the spine when absent.
  virtual const QelMathDirection* GetViewingDirection() = 0;
  /// Copies the viewing direction into `out`; the orthogonal frame answers the reference direction
  /// of that domain, numbered from 1.
  virtual const QelMathDirection* CopyViewingDirection(int domainNumber, QelMathDirection& out) = 0;
  virtual QelMovingFrameStruct GetMovingFrameStruct() = 0;
  /// 0 turns the spine smoothing off.
  virtual void SetSmoothingMode(int mode) = 0;
  /// An angle or a resolution; -1 is unset.
  virtual void SetSmoothingValue(double value) = 0;
  virtual int GetSmoothingMode() const = 0;
  virtual double GetSmoothingValue() const = 0;
  /// Copies two doubles, low then high; null changes nothing.
  virtual void SetMovingDomain(const double* lowHigh) = 0;
  /// Null until set.
  virtual const double* GetMovingDomain() const = 0;
  /// Null out of range, below 0 included.
  virtual const QelMathInterval* GetDomain(int i) const = 0;
  /// The length of the range of w; 1 when the frame cannot tell.
  virtual double GetParameterLength() = 0;
  virtual int GetNbDomains() const = 0;
  /// Copies n domains and their spine curves at each end. A null array or n < 1 leaves the frame
  /// without domains.
  virtual void SetDomains(const QelMathInterval* domains, int n, const int* crvIndexLow,
                          const int* crvIndexHigh) = 0;
  /// -1 selects none; beyond the domains, or below -1, the current domain stays.
  virtual void SetCurrentDomain(int i) = 0;
  /// 0 also when none is current: `GetCurrentDomainIndex` tells them apart.
  virtual int GetCurrentDomain() const = 0;
  /// Projects both points on the frame and keeps [smaller, larger] as the moving domain.
  virtual void ComputeMovingDomain(QelGeoFactory* factory, const QelMathPoint& start,
                                   const QelMathPoint& end) = 0;
  /// Evaluation then goes through the coupling, which the frame does not own.
  virtual void SetCoupling(QelFrFCoupling* coupling) = 0;
  virtual QelFrFCoupling* GetCoupling() const = 0;
  /// w is the coupling parameter, and its range the coupling's.
  virtual void UseCouplingParameter() = 0;
  /// 1 and the plane when the spine is planar, else 0.
  virtual int GetSpinePlane(QelMathPlane& plane) = 0;
  /// The spine vertices that come from an extrapolation; copied, null clears.
  virtual void SetExtrapolatedVertices(const QelRawCollint* vertices) = 0;
  /// Appends the w of the inner discontinuities of spine curves, with their curve indices.
  virtual void GetSpineDiscontinuities(QelRawCollint& curveIndices, QelRawColldouble& params) = 0;
  /// Built on first use once enabled; null before.
  virtual QelFrFCompositeCurveMapping* GetSpineMapping() = 0;
  /// The spine position of w.
  virtual void GetCcvParam(double w, QelFrFCCvParam& position) = 0;
  /// The w of a spine position.
  virtual int GetFrameParam(const QelFrFCCvParam& position, double& w) = 0;
  /// The concrete frame's axis at w.
  virtual void ComputeAxisSystem(double w, QelMathPoint& origin, QelMathVector& e1,
                                 QelMathVector& e2, QelMathVector& e3) = 0;
  virtual void GetAxisSystemAtCcvParam(const QelFrFCCvParam& position, QelMathAxis& axis) = 0;
  /// Raises "TopOpInSweepColinearDirectionsInMF_ERR_7077" when the axis degenerates.
  virtual void GetAxisSystem(double w, QelMathAxis& axis) = 0;
  /// The axis and its derivatives by w, each as an axis whose origin holds the point (or its
  /// derivative) and whose raw directions hold e1, e2, e3 (or theirs). False when the frame gives
  /// no derivatives.
  virtual bool GetAxisSystemDerivatives(double w, QelMathAxis& axis, QelMathAxis* first,
                                        QelMathAxis* second) = 0;
  /// A new transformation from the axis at w to the canonical axis; the caller deletes it.
  virtual QelMathTransformation* CreateTransformationFromAxis(double w) = 0;
  /// A new transformation from the canonical axis to the axis at w; the caller deletes it.
  virtual QelMathTransformation* CreateTransformationToAxis(double w) = 0;
  /// A new profile plane at w; the caller deletes it. Raises as `GetAxisSystem` does.
  virtual QelMathPlane* CreatePlane(double w) = 0;
  /// `CreatePlane` and `GetAxisSystem` at one w, with their answers, raises and traces in that
  /// order, the plane written into `plane`; a frame may compute its axis once for both. False,
  /// and no axis, when the frame gives no plane.
  virtual bool GetPlaneWithAxis(double w, QelMathPlane& plane, QelMathAxis& axis);
  virtual QelMathPoint GetSpinePoint(double w) = 0;
  /// The spine point P and the plane normal N with their first and second derivatives by w, each
  /// written when asked. False when the frame gives no derivatives.
  virtual bool GetPointAndNormalDerivatives(double w, QelMathPoint* point, QelMathVector* normal,
                                            QelMathVector* pointFirst, QelMathVector* normalFirst,
                                            QelMathVector* pointSecond,
                                            QelMathVector* normalSecond) = 0;

  // The projections find the w whose profile plane holds a point. The factory receives temporary
  // geometry; a curve index restricts the search to one spine curve.

  /// Every solution on that spine curve, at that tolerance.
  virtual void ProjectPointMultiWithTolerance(QelGeoFactory* factory, const QelMathPoint& point,
                                              int& count, double*& params, int curveIndex,
                                              double tolerance) = 0;
  /// Every solution, as spine positions.
  virtual void ProjectPointMultiCcvParams(QelGeoFactory* factory, const QelMathPoint& point,
                                          int& count, QelFrFCCvParam*& positions) = 0;
  /// Every solution, as values of w.
  virtual void ProjectPointMultiParams(QelGeoFactory* factory, const QelMathPoint& point,
                                       int& count, double*& params) = 0;
  /// The axis of the profile plane that holds the point; untouched when `ok` is not positive.
  virtual void GetAxisSystemAtPoint(QelGeoFactory* factory, const QelMathPoint& point,
                                    QelMathAxis& axis, int& ok) = 0;
  /// One solution, 0 when `ok` is 0.
  virtual double ProjectPointSingleParam(QelGeoFactory* factory, const QelMathPoint& point,
                                         int& ok) = 0;

  /// Hides the object's own setter; implementations call it, so both do the same.
  virtual void SetFrFTopologyCallBacks(QelFrFTopologyCallBacks* callBacks) = 0;
  /// Only the frame of an extrapolation shape reads it.
  virtual void SetShape(QelFrFSweepShape* shape, int owned) = 0;

  /// The current domain, -1 when none.
  virtual int GetCurrentDomainIndex() const = 0;

 protected:
  /// Each takes the factory, the configuration with its level, and the call-backs of the model.
  explicit QelFrFMovingFrame(const QelFrFObject& model);
  QelFrFMovingFrame(const QelFrFMovingFrame& other);
  /// A null frame gives a plain object: no factory, the default tolerance, level 0.
  explicit QelFrFMovingFrame(const QelFrFMovingFrame* other);
  ~QelFrFMovingFrame() override;

  friend void Remove<>(QelFrFMovingFrame*& frame);
};

}  // namespace galvorn
