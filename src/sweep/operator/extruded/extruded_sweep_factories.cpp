/*
 * Makes the pieces of an extruded sweep, one for each curve of the profile chain, and computes the
 * surfaces and pcurves of line and circle extrusions. The general creator shares the caller's
 * chains, while BuildExact moves each profile curve by the transformation and gives each piece its
 * own profile chain plus one common guide chain. The first piece owns that guide chain and the
 * others only read it, so it must outlive their use of it. GetResult then extrudes the moved curve
 * through a maker and passes surface, signs and swap to the base class before the linear map is
 * derived.
 */
#include "galvorn/sweep/operator/extruded_sweep_factories.h"

#include <cstring>
#include <memory>
#include <vector>

#include "galvorn/core/allocation.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/extrusion/surface_makers.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/pconic.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/circle.h"
#include "galvorn/platform/math/math_curve.h"
#include "galvorn/platform/math/transformation.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

namespace {

// Selects the class of the pieces in BuildExact and whether an axis is taken from the guide.
enum class ExtrusionKind { kLine, kCircle };

/// What a builder made so far, released unless handed over: a null answer, and an error raised on
/// the way (a transformed profile that the factory refuses), leave nothing.
struct BuiltPieces {
  explicit BuiltPieces(QelGeoFactory* owner) : factory(owner) {}
  // A copy would release the same pieces and curves a second time.
  BuiltPieces(const BuiltPieces&) = delete;
  BuiltPieces& operator=(const BuiltPieces&) = delete;
  // The pieces own whatever was handed over to them, so the lists hold just what no piece has
  // taken yet. Each chain is removed before the curve it was built on, the order
  // ReleaseVariantCurves follows too.
  ~BuiltPieces() {
    for (QelExtrudedSweepSurface* piece : pieces) delete piece;
    for (QelFrFCompositeCurve* profile : profiles) Remove(profile);
    for (QelCurve* image : images) factory->Remove(image, 1);
    if (guide != nullptr) Remove(guide);
  }

  // Reports the error and gives the null answer; the destructor releases what was made so far when
  // the builder returns.
  QelExtrudedSweepSurface** Fail() {
    QelVyrnull();
    return nullptr;
  }

  QelGeoFactory* factory;
  std::vector<QelExtrudedSweepSurface*> pieces;  ///< until the array holds them
  QelFrFCompositeCurve* guide = nullptr;         ///< until a piece owns it
  std::vector<QelFrFCompositeCurve*> profiles;   ///< until a piece owns them
  std::vector<QelCurve*> images;                 ///< until a piece's profile holds them
};

/// The axis of a circle curve: centre, first direction towards its start, third along its turn.
QelMathAxis CircleAxis(const QelCurve* curve, const QelMathCircle& circle) {
  const QelCrvLimits limits = curve->GetLimits();
  const QelMathPoint center = circle.GetCenter();
  const QelMathPoint p0 = curve->EvalPoint(QelCrvParam(0.0, limits));
  // The second point lies a tenth of the way along, not at the end. On a full turn it stands 36
  // degrees from the start, where the cross product is not zero and keeps the sense of the turn,
  // whereas the end would coincide with the start.
  const QelMathPoint p1 = curve->EvalPoint(QelCrvParam(0.1, limits));
  const QelMathVector z = (p0 - center).Cross(p1 - center).Normalized();
  QelMathVector x = (p0 - center).Normalized();
  // Rebuilding y and then x from cross products makes the three directions square to each other.
  // With the centre at the origin, a start at (2, 0, 0) and a turn towards positive y, z is (0, 0,
  // 1), y is (0, 1, 0) and x comes back as (1, 0, 0).
  const QelMathVector y = z.Cross(x).Normalized();
  x = y.Cross(z).Normalized();
  QelMathAxis axis;
  axis.SetOrigin(center);
  axis.SetRawDirections(x, y, z);
  return axis;
}

// Answers an array with one piece for each profile curve, in the order of the chain, or null with
// an error reported when an input, the guide curve, a profile curve or its image is missing. A
// single missing curve fails the whole build.
QelExtrudedSweepSurface** BuildExact(ExtrusionKind kind, QelGeoFactory* factory,
                                     QelSoftwareConfiguration* configuration,
                                     QelFrFCompositeCurve* profile, QelFrFCompositeCurve* guide,
                                     int guideCurveIndex, int domainIndex,
                                     QelMathTransformation* transformation, QelMathAxis* axisOut) {
  if (factory == nullptr || profile == nullptr || guide == nullptr || transformation == nullptr) {
    QelVyrnull();
    return nullptr;
  }
  // The transformation is checked before any geometry is made, so a refusal here leaves nothing to
  // release.
  for (int i = 0; i < 3; ++i) {
    QelRequireFinite(transformation->GetMatrix().GetColumn(i), "transformation",
                     QelInputErrorClass::kOperator);
  }
  QelRequireFinite(transformation->GetVector(), "transformation", QelInputErrorClass::kOperator);
  BuiltPieces built(factory);
  const int n = profile->GetNumberOfCurves();
  // An index outside the guide chain counts as a missing curve and is not clamped.
  QelCurve* g = guideCurveIndex >= 0 && guideCurveIndex < guide->GetNumberOfCurves()
                    ? guide->GetCurve(guideCurveIndex)
                    : nullptr;
  if (g == nullptr) return built.Fail();
  // The new chain holds this single curve, so it sits at index 0 whatever guideCurveIndex was.
  // GetParams of both variants relies on that and reads index 0.
  built.guide = QelInternalCreateCompositeCurve(g, guide->GetCurveLimits(guideCurveIndex));
  built.guide->SetSoftwareConfiguration(configuration);
  built.guide->SetOrientation(0, guide->GetOrientation(guideCurveIndex));
  // A second pointer is needed because built.guide becomes null once the first piece has taken the
  // chain, while the later pieces still have to receive it.
  QelFrFCompositeCurve* const sharedGuide = built.guide;

  QelMathAxis axis;
  if (kind == ExtrusionKind::kCircle) {
    std::unique_ptr<QelMathCurve> form(g->GetMathCurve());
    if (form && std::strcmp(form->IsA(), "QelMathCircle") == 0) {
      if (axisOut == nullptr) return built.Fail();
      axis = CircleAxis(g, static_cast<const QelMathCircle&>(*form));
    }
  }
  const short level = GetVyrLevel(configuration, "");
  // Below this level the manager runs without a configuration; ManagerConfiguration applies the
  // same rule when points are moved.
  QelSoftwareConfiguration* managerConfiguration =
      level >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV12 ? configuration : nullptr;

  for (int i = 0; i < n; ++i) {
    QelCurve* curve = profile->GetCurve(i);
    if (curve == nullptr) return built.Fail();
    QelTransfoManager manager(*transformation, factory, 10, managerConfiguration);
    manager.Add(curve);
    manager.Run();
    QelCurve* image = nullptr;
    const QelMathTransformation1D* map = nullptr;
    manager.ComputeW(curve, image, map);
    if (image == nullptr) return built.Fail();
    // Recorded at once, so that an error in the calls below still removes the image from the
    // factory.
    built.images.push_back(image);
    QelFrFCompositeCurve* chain =
        QelInternalCreateCompositeCurve(image, profile->GetCurveLimits(i));
    built.profiles.push_back(chain);
    chain->SetSoftwareConfiguration(configuration);
    chain->SetOrientation(0, profile->GetOrientation(i));

    // Exactly one piece may remove the shared guide chain, otherwise each destructor would remove
    // it again.
    const unsigned char ownsGuide = i == 0 ? 1 : 0;
    // The chain, the image and the guide stay listed in `built` until the constructor has
    // returned, so an error raised inside it does not lose them.
    QelExtrudedSweepSurface* piece =
        kind == ExtrusionKind::kCircle
            ? static_cast<QelExtrudedSweepSurface*>(new QelExtrudedSweepSurfaceByCircle(
                  factory, configuration, chain, sharedGuide, axis, *transformation, ownsGuide))
            : new QelExtrudedSweepSurfaceByLine(factory, configuration, chain, sharedGuide,
                                                *transformation, ownsGuide);
    // The piece owns its profile chain and curve now, and the first one the guide chain.
    built.profiles.pop_back();
    built.images.pop_back();
    if (ownsGuide) built.guide = nullptr;
    built.pieces.push_back(piece);
    if (level >= QelVyrVersionLevel_Sweep_SecurityStep1) piece->SetDomainIndex(domainIndex);
    // The piece copies the map and so does not depend on the manager, which ends with this
    // iteration. A negative scale means that the image runs against the original curve, hence the
    // orientation of -1.
    if (map != nullptr) {
      piece->SetProfileReparametrization(map);
      if (map->GetScale() < 0) piece->SetOrnVsProfile(-1);
    }
  }
  // Allocated only when the pieces are complete, so a failure above never leaves a partly filled
  // array. A profile without curves gives an array of size zero, and `built` then removes the
  // guide chain because no piece took it.
  auto** array = reinterpret_cast<QelExtrudedSweepSurface**>(QelFrFNewArrayOfPointers(n, 1));
  for (int i = 0; i < n; ++i) array[i] = built.pieces[i];
  built.pieces.clear();
  // Written only here, so a failed build leaves the caller's axis unchanged.
  if (axisOut != nullptr && kind == ExtrusionKind::kCircle) *axisOut = axis;
  return array;
}

/// The configuration of the transformation manager of the variants.
QelSoftwareConfiguration* ManagerConfiguration(QelSoftwareConfiguration* configuration) {
  return GetVyrLevel(configuration, "") >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV12
             ? configuration
             : nullptr;
}

/// The image of the point's edge-curve point under the variant's transformation, made in the
/// factory; the caller removes it.
QelPointOnEdgeCurve* MovePoint(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                               const QelMathTransformation& transformation,
                               QelPointOnEdgeCurve* point) {
  QelTransfoManager manager(transformation, factory, 10, ManagerConfiguration(configuration));
  manager.Add(point);
  manager.Run();
  return manager.ReadImage(point);
}

/// The edge curve over a variant's profile curve, which takes one more reference counted in
/// `references`, and the limits the maker extrudes: those of the profile chain, through the
/// profile reparametrisation when there is one.
QelSimCurve* ProfileEdge(QelExtrudedSweepSurface& piece, QelGeoFactory* factory, QelCurve* curve,
                         int& references, QelCrvLimits& limits) {
  QelSimCurve* edge = factory->CreateSimCurve(curve);
  // The reference and the count go up together, since ReleaseVariantCurves gives back as many
  // references as were counted. Each GetResult that gets this far adds one.
  QelAddRef(curve, &piece);
  ++references;
  limits = piece.GetProfile()->GetCurveLimits(0);
  // The chain keeps the limits of the original profile curve, while the edge lies over its image.
  // With a map of scale 2 and shift 1, the limits [0, 3] become [1, 7].
  if (piece.GetProfileReparametrization() != nullptr) {
    limits.ApplyTransformation1D(*piece.GetProfileReparametrization());
  }
  return edge;
}

/// The maker's surface becomes the support, and its signs the parametrisation: regular, the sign
/// along the profile (kept for a support that replaces another from the newer orientation rule),
/// the sign along the guide and the swap.
void TakeSupport(QelExtrudedSweepSurface& piece, bool hadSupport, QelSurface* surface, short level,
                 short linear, short profileSign, short centerSign, short swapped) {
  // Validation 0 and no canonic map: the surface is taken without the boundary test, and the
  // answer in `ok` is not needed.
  int ok = 0;
  piece.SetSupportSurface(surface, 0, nullptr, ok);
  // The maker's `linear` answer sets the regular flag; the linear flag is left to the callers.
  piece.SetRegular(linear);
  // The sign multiplies the orientation already there: a piece holding -1 for a reversed map and a
  // maker sign of -1 ends at 1. A repeated GetResult would multiply once more, which the newer
  // rule avoids by keeping the orientation when a support is replaced.
  if (!(hadSupport && level >= QelVyrVersionLevel_Sweep_CanonicOrientationV2)) {
    piece.SetOrnVsProfile(piece.GetOrnVsProfile() * profileSign);
  }
  piece.SetOrnVsGuide(centerSign);
  piece.SetSwap(static_cast<unsigned char>(swapped));
}

}  // namespace

// The pieces share the caller's two chains, on which each takes a reference, and find their
// profile curve by index. No surface is computed here.
QelExtrudedSweepSurface** CreateExtrudedSweepSurface(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, QelFrFCompositeCurve* profile,
    QelFrFCompositeCurve* guide, int guideCurveIndex, QelFrFSweepShape* shape, int domainIndex) {
  if (profile == nullptr) {
    QelVyrnull();
    return nullptr;
  }
  const int n = profile->GetNumberOfCurves();
  auto** array = reinterpret_cast<QelExtrudedSweepSurface**>(QelFrFNewArrayOfPointers(n, 1));
  for (int i = 0; i < n; ++i) {
    array[i] = new QelExtrudedSweepSurface(factory, profile, i, guide, guideCurveIndex, shape,
                                           domainIndex);
    if (configuration != nullptr) array[i]->SetSoftwareConfiguration(configuration);
  }
  return array;
}

// No axis is passed, because the line variant reads its direction and length from the guide curve
// in GetParams.
QelExtrudedSweepSurface** CreateExtrudedSweepSurfaceByLine(QelGeoFactory* factory,
                                                           QelSoftwareConfiguration* configuration,
                                                           QelFrFCompositeCurve* profile,
                                                           QelFrFCompositeCurve* guide,
                                                           int guideCurveIndex, int domainIndex,
                                                           QelMathTransformation* transformation) {
  return BuildExact(ExtrusionKind::kLine, factory, configuration, profile, guide, guideCurveIndex,
                    domainIndex, transformation, nullptr);
}

QelExtrudedSweepSurface** CreateExtrudedSweepSurfaceByCircle(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, QelFrFCompositeCurve* profile,
    QelFrFCompositeCurve* guide, int guideCurveIndex, int domainIndex,
    QelMathTransformation* transformation, QelMathAxis& axis) {
  return BuildExact(ExtrusionKind::kCircle, factory, configuration, profile, guide, guideCurveIndex,
                    domainIndex, transformation, &axis);
}

// ---- The line variant ----

QelExtrudedSweepSurfaceByLine::QelExtrudedSweepSurfaceByLine(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, QelFrFCompositeCurve* profile,
    QelFrFCompositeCurve* guide, const QelMathTransformation& transformation,
    unsigned char ownsGuide)
    : _OwnsGuide(ownsGuide), _Transformation(transformation), _OwnConfiguration(configuration) {
  SetFactory(factory);
  // Both chains are taken over without adding a reference, unlike in the base constructor that
  // receives chains.
  SetCompositeCurves(profile, guide);
  // This reference is separate from the one SetSoftwareConfiguration takes: the destructor below
  // gives this one back and the base class releases its own.
  if (_OwnConfiguration != nullptr) _OwnConfiguration->AddRef();
  SetSoftwareConfiguration(configuration);
}

/// What both variants release: their profile chain and its transformed curve, the shared guide
/// chain when they own it.
static void ReleaseVariantCurves(QelGeoFactory* factory, QelFrFCompositeCurve* profile,
                                 QelFrFCompositeCurve* guide, unsigned char ownsGuide,
                                 int& references, const void* holder) {
  // The curve is fetched before its chain is removed, since afterwards there is no way left to
  // reach it.
  QelCurve* curve =
      profile != nullptr && profile->GetNumberOfCurves() > 0 ? profile->GetCurve(0) : nullptr;
  if (profile != nullptr) Remove(profile);
  if (curve != nullptr) {
    if (factory != nullptr) factory->Remove(curve, 1);
    for (int k = 0; k < references; ++k) QelRelease(curve, holder);
  }
  // With the count at -1, the loop above would release nothing if it were run again.
  references = -1;
  if (ownsGuide && guide != nullptr) Remove(guide);
}

QelExtrudedSweepSurfaceByLine::~QelExtrudedSweepSurfaceByLine() {
  ReleaseVariantCurves(GetFactory(), GetProfile(), GetGuide(), _OwnsGuide, _ProfileCurveReferences,
                       this);
  // The chains have been dealt with above; without this call the base destructor would release
  // them again.
  ForgetCompositeCurves();
  if (_OwnConfiguration != nullptr) _OwnConfiguration->Release();
}

// Measures along the line from the start of the guide curve. For a guide from (0, 0, 0) to (10, 0,
// 0), null limits give start 0 and end 10, and limits whose points lie at x = 2 and x = 7 give 2
// and 7. Without a guide curve the answer is the x direction with start and end both 0.
void QelExtrudedSweepSurfaceByLine::GetParams(QelMathVector& direction, double& start, double& end,
                                              const QelCrvLimits* limits) const {
  direction = QelMathVector(1, 0, 0);
  start = end = 0.0;
  QelFrFCompositeCurve* guide = GetGuide();
  if (guide == nullptr || guide->GetNumberOfCurves() == 0) return;
  QelCurve* g = guide->GetCurve(0);
  const QelCrvLimits own = g->GetLimits();
  const QelMathPoint p0 = g->EvalPoint(own.GetLow()), p1 = g->EvalPoint(own.GetHigh());
  direction = (p1 - p0).Normalized();
  if (limits == nullptr) {
    end = (p1 - p0).Dot(direction);
    return;
  }
  start = (g->EvalPoint(limits->GetLow()) - p0).Dot(direction);
  end = (g->EvalPoint(limits->GetHigh()) - p0).Dot(direction);
}

void QelExtrudedSweepSurfaceByLine::GetResult() {
  QelGeoFactory* factory = GetFactory();
  QelFrFCompositeCurve* profile = GetProfile();
  if (factory == nullptr || profile == nullptr || profile->GetNumberOfCurves() == 0) {
    QelVyrnull();
    return;
  }
  QelCurve* curve = profile->GetCurve(0);
  const short level = GetVyrLevel(_OwnConfiguration, "");
  // Limits that reach past the maximum are replaced by the whole maximum, not clipped: [-1, 5] on
  // a curve with maximum [0, 10] becomes [0, 10]. This is done before ProfileEdge, so that the
  // edge is made over the corrected curve.
  if (level >= QelVyrVersionLevel_Sweep_SecurityStep1) {
    const QelCrvLimits limits = curve->GetLimits(), max = curve->GetMaxLimits();
    if (limits.GetLow().GetParam() < max.GetLow().GetParam() ||
        limits.GetHigh().GetParam() > max.GetHigh().GetParam()) {
      QelVyrOutput::GetOut() << "QelExtrudedSweepSurfaceByLine::GetResult Invalid profile limits "
                                "fixed"
                             << std::endl;
      qelvyrerror();
      curve->SetLimits(max);
    }
  }
  QelCrvLimits limits;
  QelTemporary<QelSimCurve> edge(
      ProfileEdge(*this, factory, curve, _ProfileCurveReferences, limits));
  QelMathVector direction;
  double start, end;
  GetParams(direction, start, end);
  QelExtruderByLineSubClass maker(factory, _OwnConfiguration);
  short linear = 0, profileSign = 1, centerSign = 1, swapped = 0;
  QelSurface* surface =
      maker.CreateParallelSurface(edge.Get(), limits, QelMathDirection(direction), start, end, 1,
                                  linear, profileSign, centerSign, swapped);
  // HasSupportSurface is asked before the new surface is stored, so the answer concerns the former
  // support.
  TakeSupport(*this, HasSupportSurface(), surface, level, linear, profileSign, centerSign, swapped);
  // The linear flag must be set first, as no map is derived while it is 0. The derivation also
  // reads the support, the signs and the swap, which is why both lines follow TakeSupport.
  SetLinear(1);
  DefLinearParametrization(nullptr);
}

// Moves the point with the profile's transformation and extrudes it over the part of the guide
// given by `limits`. The edge curve is not used, and the orientation answered is 1 in all cases
// past the factory check.
QelPCurve* QelExtrudedSweepSurfaceByLine::CreateParallelPCurve(QelPointOnEdgeCurve* point,
                                                               QelEdgeCurve* /*edgeCurve*/,
                                                               const QelCrvLimits& limits,
                                                               QelSurface* target,
                                                               short& orientation) {
  QelGeoFactory* factory = GetFactory();
  if (factory == nullptr) {
    QelVyrnull();
    return nullptr;
  }
  QelTemporary<QelPointOnEdgeCurve> moved(
      MovePoint(factory, _OwnConfiguration, _Transformation, point));
  QelMathVector direction;
  double start, end;
  GetParams(direction, start, end, &limits);
  // The maker gets the configuration only from this level on, whereas GetResult passes it at each
  // level.
  const bool deploy =
      GetVyrLevel(_OwnConfiguration, "") >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV8;
  QelExtruderByLineSubClass maker(factory, deploy ? _OwnConfiguration : nullptr);
  QelPCurve* result =
      maker.CreateParallelPCurve(moved.Get(), QelMathDirection(direction), start, end, target);
  orientation = 1;
  return result;
}

// ---- The circle variant ----

QelExtrudedSweepSurfaceByCircle::QelExtrudedSweepSurfaceByCircle(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, QelFrFCompositeCurve* profile,
    QelFrFCompositeCurve* guide, const QelMathAxis& axis,
    const QelMathTransformation& transformation, unsigned char ownsGuide)
    : _Axis(axis),
      _OwnsGuide(ownsGuide),
      _Transformation(transformation),
      _OwnConfiguration(configuration) {
  SetFactory(factory);
  SetCompositeCurves(profile, guide);
  if (_OwnConfiguration != nullptr) _OwnConfiguration->AddRef();
  SetSoftwareConfiguration(configuration);
}

QelExtrudedSweepSurfaceByCircle::~QelExtrudedSweepSurfaceByCircle() {
  ReleaseVariantCurves(GetFactory(), GetProfile(), GetGuide(), _OwnsGuide, _ProfileCurveReferences,
                       this);
  ForgetCompositeCurves();
  if (_OwnConfiguration != nullptr) _OwnConfiguration->Release();
}

// Unlike the line variant, this reads the limits kept by the guide chain, not those of the curve
// itself. Both angles are 0 when there is no guide curve.
void QelExtrudedSweepSurfaceByCircle::GetParams(double& start, double& end) const {
  start = end = 0.0;
  QelFrFCompositeCurve* guide = GetGuide();
  if (guide == nullptr || guide->GetNumberOfCurves() == 0) return;
  // The extrusion's rule brings the middle angle above the start first, so a full circle, whose
  // middle may come out at -pi, still spans a whole turn.
  QelExtruderByCircleSubClass::GetParams(_Axis, guide->GetCurve(0), guide->GetCurveLimits(0), start,
                                         end);
}

void QelExtrudedSweepSurfaceByCircle::GetResult() {
  QelGeoFactory* factory = GetFactory();
  QelFrFCompositeCurve* profile = GetProfile();
  if (factory == nullptr || profile == nullptr || profile->GetNumberOfCurves() == 0) {
    QelVyrnull();
    return;
  }
  QelCurve* curve = profile->GetCurve(0);
  QelCrvLimits limits;
  QelTemporary<QelSimCurve> edge(
      ProfileEdge(*this, factory, curve, _ProfileCurveReferences, limits));
  double start, end;
  GetParams(start, end);
  QelExtruderByCircleSubClass maker(factory, _OwnConfiguration);
  int wrap = 0;
  short linear = 0, profileSign = 1, centerSign = 1, swapped = 0;
  QelSurface* surface =
      maker.CreateParallelSurface(edge.Get(), limits, _Axis, start, end, GetTwistDetection(), wrap,
                                  linear, profileSign, centerSign, swapped);
  TakeSupport(*this, HasSupportSurface(), surface, GetVyrLevel(_OwnConfiguration, ""), linear,
              profileSign, centerSign, swapped);
  // A wrap reported by the maker is recorded as a first twist without a twist surface. The cast
  // selects the overload for a single surface, because a bare nullptr would fit the list overload
  // as well.
  if (GetTwistDetection() && wrap) {
    int twisted = 1, second = 0;
    IsTwisted(1, twisted, second, static_cast<QelSurface**>(nullptr));
  }
  // SetLinear is not called here: the map is derived as long as the linear flag, 1 by default, has
  // not been cleared.
  DefLinearParametrization(nullptr);
}

QelPCurve* QelExtrudedSweepSurfaceByCircle::CreateParallelPCurve(QelPointOnEdgeCurve* point,
                                                                 QelEdgeCurve* edgeCurve,
                                                                 const QelCrvLimits& limits,
                                                                 QelSurface* target,
                                                                 short& orientation) {
  QelGeoFactory* factory = GetFactory();
  if (factory == nullptr) {
    QelVyrnull();
    return nullptr;
  }
  QelTemporary<QelPointOnEdgeCurve> moved(
      MovePoint(factory, _OwnConfiguration, _Transformation, point));
  QelExtruderByCircleSubClass maker(factory, _OwnConfiguration);
  // The maker works on a copy, so the caller's limits cannot change. It also sets the orientation,
  // which the line variant fixes at 1.
  QelCrvLimits centerLimits = limits;
  return maker.CreateParallelPCurve(moved.Get(), _Axis, edgeCurve, centerLimits, target,
                                    orientation);
}

}  // namespace galvorn
