/*
 * Intersects two p-curves of one surface as plane curves, so that the search runs in (u, v) and
 * not in space. The constructor clones both curves onto a temporary plane and hands the clones to
 * an ordinary curve intersection, which does the searching and the iteration. Limits are
 * relabelled for the clones on the way in, and parameters and limits are relabelled for the
 * original curves on the way out. Points and edge curves are built from the originals, so they lie
 * on the real surface.
 */
#include <array>
#include <memory>

#include "galvorn/platform/analysis/intersection.h"
#include "galvorn/platform/analysis/local_analysis.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/invalid_value.h"
#include "platform/analysis/intersection/edge_curve_ends.h"
#include "platform/analysis/search/operator_support.h"

namespace galvorn {
namespace {

using namespace analysis;

/// Copies of the two curves laid on the plane z = 0, so that their points are (u, v, 0), and the
/// curve intersection on them. Answers carry the parameters of the original curves.
class ParametricIntersection final : public QelIntersectionCrvCrv {
 public:
  ParametricIntersection(const QelGeoFactory* factory,
                         const QelSoftwareConfiguration* configuration, const QelPCurve* first,
                         const QelCrvLimits* firstLimits, const QelPCurve* second)
      : _Originals{RequireInput(first, "p-curve"), RequireInput(second, "p-curve")},
        _Factory(FactoryOf(factory, *first)),
        _Plane(_Factory->CreatePlane(QelMathPlane())),
        _Copies{LaidFlat(*first), LaidFlat(*second)} {
    // The supports are compared as pointers: two separate surfaces of equal shape are refused,
    // while two curves without a support pass.
    QelMathRequire(first->GetSupport() == second->GetSupport(), "supports of the p-curves",
                   "the p-curves lie on two surfaces, where they must share one");
    // Null limits stand for the whole first curve. The second curve starts with its whole range,
    // which SetLimits can narrow later.
    const QelCrvLimits limits = firstLimits ? *firstLimits : first->GetLimits();
    _Intersection.reset(QelCreateIntersection(_Factory, configuration, _Copies[0].Get(),
                                              _Copies[1].Get(), QelSkillAdvanced));
    // This needs both the copies and the inner intersection, so it comes after the reset above.
    SetLimits(limits, second->GetLimits());
    _Intersection->SetTolerance(DefaultTolerance(configuration, *first, limits));
  }

  void SetLimits(const QelCrvLimits& first, const QelCrvLimits& second) override {
    _Intersection->SetLimits(OnCopy(0, first), OnCopy(1, second));
  }
  void SetTolerance(double tolerance) override { _Intersection->SetTolerance(tolerance); }
  int Run() override { return _Intersection->Run(); }

  int GetNumberOfPoints() const override { return _Intersection->GetNumberOfPoints(); }
  void BeginPoints() override { _Intersection->BeginPoints(); }
  bool NextPoint() override { return _Intersection->NextPoint(); }
  // Curves are numbered 1 and 2 here but stored at 0 and 1. A clone keeps the parametrization, so
  // the value stands and only its reference is exchanged.
  QelCrvParam GetCrvParam(int curve) const override {
    QelCrvParam param = _Intersection->GetCrvParam(curve);
    param.SetReference(_Originals[IndexOfPair(curve)]->GetParamReference());
    return param;
  }
  // The inner point would be (u, v, 0). Each original is evaluated in space instead, and the new
  // point is halfway between the two images, which may differ within the tolerance.
  QelCartesianPoint* GetCartesianPoint() const override {
    return _Factory->CreateCartesianPoint(Midpoint(_Originals[0]->EvalPoint(GetCrvParam(1)),
                                                   _Originals[1]->EvalPoint(GetCrvParam(2))));
  }

  int GetNumberOfCurves() const override { return _Intersection->GetNumberOfCurves(); }
  void BeginCurves() override { _Intersection->BeginCurves(); }
  bool NextCurve() override { return _Intersection->NextCurve(); }
  QelCrvLimits GetCurveLimits(int curve) const override {
    const QelCrvLimits onCopy = _Intersection->GetCurveLimits(curve);
    return {onCopy.GetLowValue(), onCopy.GetHighValue(),
            _Originals[IndexOfPair(curve)]->GetParamReference()};
  }
  QelEdgeCurve* GetEdgeCurve(QelPointOnEdgeCurve** start,
                             QelPointOnEdgeCurve** end) const override {
    QelCurve* const curves[] = {const_cast<QelPCurve*>(_Originals[0]),
                                const_cast<QelPCurve*>(_Originals[1])};
    const QelCrvLimits limits[] = {GetCurveLimits(1), GetCurveLimits(2)};
    // The first curve sets the direction of the edge curve; the second gets -1 when it runs
    // against it.
    const int orientations[] = {1, SameSense(limits) ? 1 : -1};
    return WithEndPoints(
        _Factory->CreateEdgeCurve(curves, limits, orientations, _Factory->GetResolution()), start,
        end);
  }

 private:
  // Only the clone changes its support, so the caller's curve stays on its surface.
  QelTemporary<QelPCurve> LaidFlat(const QelPCurve& curve) const {
    QelTemporary<QelPCurve> copy(QelCloneGeometry(&curve, _Factory));
    copy->SetSupport(_Plane.Get());
    return copy;
  }

  QelCrvLimits OnCopy(int side, const QelCrvLimits& limits) const {
    return {limits.GetLowValue(), limits.GetHighValue(), _Copies[side]->GetParamReference()};
  }

  // On the copies a distance is a distance in (u, v), so the resolution in space is converted at
  // one place of the surface: the middle of the first curve's limits, such as 4 for limits 2 to 6.
  // It is computed once, and a later SetLimits leaves it as it is.
  double DefaultTolerance(const QelSoftwareConfiguration* configuration, const QelPCurve& curve,
                          const QelCrvLimits& limits) const {
    const QelSurface* support = curve.GetSupport();
    const double resolution = _Factory->GetResolution();
    if (!support) return resolution;
    const QelCrvParam middle =
        curve.CreateParam(0.5 * (limits.GetLowValue() + limits.GetHighValue()));
    return QelComputeUVTolerance::QelGetUVTolerance(configuration, support,
                                                    curve.EvalSurParam(middle), resolution);
  }

  /// Whether the two stretches run the same way in (u, v), at the middle of the first.
  bool SameSense(const QelCrvLimits (&limits)[2]) const {
    QelMathVector2D tangents[2];
    for (int side = 0; side < 2; ++side) {
      // Each tangent is taken at the middle of its own stretch. Tangents (1, 0) and (-2, 0) give
      // -2, hence opposite ways; a product of 0 counts as the same way.
      const double middle = 0.5 * (limits[side].GetLowValue() + limits[side].GetHighValue());
      QelUVDerivatives uv;
      _Originals[side]->EvalUVDerivatives(_Originals[side]->CreateParam(middle), 1, uv);
      tangents[side] = uv[1];
    }
    return tangents[0].Dot(tangents[1]) >= 0;
  }

  // The order of these members matters: the factory comes from the first curve, the plane from the
  // factory, and the copies need both. Destruction runs backwards, so the intersection goes before
  // the copies it works on. The originals are only pointed to and must outlive this object.
  std::array<const QelPCurve*, 2> _Originals;
  const QelGeoFactory* _Factory;
  QelTemporary<QelPlane> _Plane;
  std::array<QelTemporary<QelPCurve>, 2> _Copies;
  std::unique_ptr<QelIntersectionCrvCrv> _Intersection;
};

}  // namespace

QelIntersectionCrvCrv* QelCreateParametricIntersection(
    const QelGeoFactory* factory, const QelSoftwareConfiguration* configuration,
    const QelPCurve* first, const QelCrvLimits* firstLimits, const QelPCurve* second,
    QelSkillValue skill) {
  return CreateOperator<ParametricIntersection>(skill, factory, configuration, first, firstLimits,
                                                second);
}

}  // namespace galvorn
