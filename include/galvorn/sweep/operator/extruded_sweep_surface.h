#pragma once

#include <memory>

#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/transformation_1d.h"
#include "galvorn/platform/math/transformation_2d.h"

namespace galvorn {

class QelCrvLimits;
class QelCrvParam;
class QelEdgeCurve;
class QelError;
class QelFrFCompositeCurve;
class QelFrFSweepShape;
class QelFrFSweepVivicity;
class QelGeoFactory;
class QelGeometry;
class QelPCurve;
class QelPointOnEdgeCurve;
class QelSoftwareConfiguration;
class QelSurLimits;
class QelSurParam;
class QelSurface;
class QelExtrudedSweepCaches;

/// One piece of a sweep result: the surface that one profile curve swept along one guide curve in
/// one domain of the generating shape, with the exact support surface it lies on when one is known.
///
/// The sweep surface runs along the guide in u and along the profile in v. The support surface is
/// tied to the inputs by its parametrisation: regular or not, linear or not, the signs of the
/// profile and guide directions on it, a swap flag (the profile runs along its second direction)
/// and a linear map from (profile parameter, guide parameter) to its (u, v).
///
/// Every surface held is locked with the object as holder. A getter called with `keep` 0 hands the
/// surface over: the object still unlocks it at destruction but no longer removes it. The object
/// takes one reference of the profile and of the guide composite curves. It cannot be copied:
/// it holds locks and references that belong to it alone.
class QelExtrudedSweepSurface : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelExtrudedSweepSurface, QelVyrVirtual);

 public:
  /// Index bases are 0. Takes one reference of each composite curve; the orientation versus guide
  /// starts as that of the guide curve in its composite curve (+1 without guide).
  QelExtrudedSweepSurface(QelGeoFactory* factory, QelFrFCompositeCurve* profile,
                          int profileCurveIndex, QelFrFCompositeCurve* guide, int guideCurveIndex,
                          QelFrFSweepShape* shape, int domainIndex);
  /// Defaults only: regular 1, linear 1, swap 0, no curve, no shape.
  QelExtrudedSweepSurface();
  QelExtrudedSweepSurface(const QelExtrudedSweepSurface&) = delete;
  QelExtrudedSweepSurface& operator=(const QelExtrudedSweepSurface&) = delete;
  ~QelExtrudedSweepSurface() override;

  /// The exact parallel at a profile point; null here, a p-line or a p-circle in the variants.
  virtual QelPCurve* CreateParallelPCurve(QelPointOnEdgeCurve* point, QelEdgeCurve* edgeCurve,
                                          const QelCrvLimits& limits, QelSurface* target,
                                          short& orientation);
  /// Builds the support surface in the variants; nothing here.
  virtual void GetResult();

  /// `keep` 0 hands the surface over.
  QelSurface* GetSweepSurface(unsigned char keep = 1);
  QelSurface* GetSupportSurface(unsigned char keep = 1);
  /// The support surface when there is one, else the sweep surface.
  QelSurface* GetExtrudedSurface(unsigned char keep = 1);
  /// The limits when the surface was set; else its current ones; else empty limits.
  void GetSweepSurfaceInitialLimits(QelSurLimits& limits) const;
  void GetSupportSurfaceInitialLimits(QelSurLimits& limits) const;

  /// `map` receives a new copy of the linear map, the caller's, or null.
  void GetParametrization(int& regular, int& linear, int& orientationVersusProfile,
                          int& orientationVersusGuide, unsigned char& swap,
                          QelMathTransformation2D*& map) const;
  void SetParametrizationToNotRegular();
  /// Regular and linear, with these signs; the linear map is recomputed.
  void SetParametrizationToLinear(int orientationVersusProfile, int orientationVersusGuide,
                                  int swap);
  /// A copy of `map`, or, for null, the map that sends the limits of this object's profile and
  /// guide curves onto the support's limits.
  void DefLinearParametrization(const QelMathTransformation2D* map);

  int GetOrnVsGuide() const { return _OrientationVersusGuide; }
  void SetOrnVsGuide(int orientation) { _OrientationVersusGuide = orientation; }
  int GetOrnVsProfile() const { return _OrientationVersusProfile; }
  void SetOrnVsProfile(int orientation) { _OrientationVersusProfile = orientation; }
  /// The orientations saved when the support surface was set; the sweep checker reads them.
  int GetSavedOrnVsProfile() const { return _SavedOrientationVersusProfile; }
  int GetSavedOrnVsGuide() const { return _SavedOrientationVersusGuide; }
  unsigned char GetSwap() const { return _Swap; }
  void SetSwap(unsigned char swap) { _Swap = swap; }
  void SetLinear(int linear) { _Linear = linear; }
  void SetRegular(int regular) { _Regular = regular; }

  void SetTwistDetection(int on) { _TwistDetection = on; }
  int GetTwistDetection() const { return _TwistDetection; }
  void SetImplicitProfile(unsigned char implicit, unsigned char traceTwist);
  /// The object gives up one more reference of its profile at destruction.
  void RemoveProfile() { _RemoveProfile = 1; }

  /// `set` non-zero stores `flag`; 0 reads: 1 only when too sharp.
  void IsTooSharp(int set, int& flag);
  /// With `set` 0 reads the two flags and, given `surface`, hands the first twist surface over;
  /// otherwise stores the flags and, when one is set, `*surface` as the only twist surface.
  void IsTwisted(int set, int& twisted, int& second, QelSurface** surface);
  /// The same with a list of twist surfaces.
  void IsTwisted(int set, int& twisted, int& second, QelListPtrQelSurface* surfaces);

  /// Keeps a reference of the configuration.
  void SetSoftwareConfiguration(QelSoftwareConfiguration* configuration);
  QelSoftwareConfiguration* GetSoftwareConfiguration() const { return _Configuration; }

  /// Replaces the sweep surface; the former one is unlocked and, when owned, removed.
  void SetSweepSurface(QelSurface* surface);
  /// Replaces the support surface. `validation` 1 checks the boundary of the sweep surface against
  /// it and drops it when that fails (`ok` 0); 2 declares it valid. `canonicMap` sends sweep
  /// parameters to support parameters.
  void SetSupportSurface(QelSurface* surface, int validation,
                         const QelMathTransformation2D* canonicMap, int& ok);
  /// Removes both surfaces from the factory and forgets them.
  void DestroySurface();
  /// A place to stop in a debugger; does nothing.
  void BreakPoint() {}

  /// Fills `out[0..n-1]` with the surface parameters (on the support when there is one) of the
  /// points made from the pairs (profile parameter, guide parameter). `frameParameters`, when
  /// given, receives the frame parameters of the points placed only approximately.
  void GetEquivalentPoints(int n, const QelCrvParam* profileParameters,
                           const QelCrvParam* guideParameters, QelSurParam* out,
                           QelRawColldouble* frameParameters = nullptr);
  /// The curve along the profile within `profileLimits` at a guide parameter; the caller's.
  QelPCurve* CreateMeridianPCurve(const QelCrvLimits& profileLimits,
                                  const QelCrvParam& guideParameter);
  /// The curve along the guide within `guideLimits` at a profile parameter; the caller's.
  QelPCurve* CreateParallelPCurve(const QelCrvParam& profileParameter,
                                  const QelCrvLimits& guideLimits);

  QelGeoFactory* GetFactory() const { return _Factory; }
  QelFrFCompositeCurve* GetProfile() const { return _Profile; }
  QelFrFCompositeCurve* GetGuide() const { return _Guide; }
  QelFrFSweepShape* GetShape() const { return _Shape; }
  int GetProfileCurveIndex() const { return _ProfileCurveIndex; }
  int GetGuideCurveIndex() const { return _GuideCurveIndex; }
  int GetDomainIndex() const { return _DomainIndex; }
  void SetDomainIndex(int index) { _DomainIndex = index; }
  /// -1 not determined, 0 invalid, 1 validated, 2 declared valid.
  int GetSupportValidity() const { return _SupportValidity; }
  /// The sharp-point detector shared by the pieces of a sweep; not owned.
  void SetVivicity(QelFrFSweepVivicity* detector) { _Vivicity = detector; }
  QelFrFSweepVivicity* GetVivicity() const { return _Vivicity; }
  /// The profile reparametrisation of the variants, or null.
  const QelMathTransformation1D* GetProfileReparametrization() const { return _ProfileMap.get(); }
  void SetProfileReparametrization(const QelMathTransformation1D* map);

 protected:
  /// The lock and unlock of every geometry held; they answer the hold count. An error of the
  /// unlock goes to `error` when given, else is dropped.
  int LockGeometry(const QelGeometry* geometry);
  int UnlockGeometry(const QelGeometry* geometry, std::unique_ptr<QelError>* error = nullptr);
  /// For the variants, which own their composite curves: forgets both without releasing them.
  void ForgetCompositeCurves();
  void SetCompositeCurves(QelFrFCompositeCurve* profile, QelFrFCompositeCurve* guide);
  void SetFactory(QelGeoFactory* factory) { _Factory = factory; }
  bool HasSupportSurface() const { return _Support != nullptr; }

 private:
  friend class QelExtrudedSweepTracer;

  void InitDefaults();
  void ReportPeriodicityInfo(QelSurface* surface, unsigned char swap);
  void ReportPeriodicityInfoOnSupportSurface();
  void ValidateSupportSurface();
  bool BoundaryLiesOnSupport();
  void ReleaseTwistSurface(QelSurface* surface);
  void DropSurface(QelSurface*& surface, int owned, int mode);
  QelSurface* DebugClone(QelSurface* surface, bool support);
  QelPCurve* ProjectCrvOnSupport(QelCurve* curve);
  /// The p-line between the traced points of two pairs, on the support when there is one.
  QelPCurve* CreatePCurveThrough(const QelCrvParam (&profiles)[2], const QelCrvParam (&guides)[2]);
  QelExtrudedSweepCaches& Caches();
  void ClearCaches();
  int GetLevel() const;

  QelGeoFactory* _Factory = nullptr;
  QelSoftwareConfiguration* _Configuration = nullptr;
  QelSurface* _Sweep = nullptr;
  std::unique_ptr<QelSurLimits> _SweepInitialLimits;
  QelSurface* _Support = nullptr;
  std::unique_ptr<QelSurLimits> _SupportInitialLimits;
  QelListPtrQelSurface _TwistSurfaces;
  QelListPtrQelSurface _ReplacedSurfaces;
  QelFrFCompositeCurve* _Profile = nullptr;
  QelFrFCompositeCurve* _Guide = nullptr;
  int _Regular = 1;
  int _Linear = 1;
  int _OrientationVersusProfile = 1;
  int _OrientationVersusGuide = 1;
  int _SavedOrientationVersusProfile = 1;
  int _SavedOrientationVersusGuide = 1;
  unsigned char _Swap = 0;
  std::unique_ptr<QelMathTransformation2D> _LinearMap;
  std::unique_ptr<QelMathTransformation1D> _ProfileMap;
  QelFrFSweepShape* _Shape = nullptr;
  int _GuideCurveIndex = 0;
  int _ProfileCurveIndex = 0;
  int _DomainIndex = 0;
  unsigned char _RemoveProfile = 0;
  unsigned char _ImplicitProfile = 0;
  unsigned char _ImplicitTwistTracing = 0;
  int _TwistDetection = 0;
  int _Twisted = -1;
  int _SecondTwist = -1;
  int _TooSharp = -1;
  int _PCurveMode = 0;
  int _OwnsTwistSurfaces = 0;
  int _OwnsSweep = 0;
  int _OwnsSupport = 0;
  int _SupportValidity = -1;
  int _PeriodicityReported = 0;
  QelSurface* _Plane = nullptr;
  std::unique_ptr<QelMathTransformation2D> _CanonicMap;
  int _UseCanonicMap = 0;
  std::unique_ptr<QelExtrudedSweepCaches> _Caches;
  QelFrFSweepVivicity* _Vivicity = nullptr;
};

}  // namespace galvorn
