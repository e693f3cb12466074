/*
 * Finds where a curve meets a surface and serves the results one at a time. The limits, set or
 * default, become a range and a domain; a run cuts the curve into a tree over the range, searches
 * the surface within the domain and stores the contacts by rising curve parameter. The getters
 * then read the current contact, so a run and a step through the points must come first. Tree and
 * search outlive a run and are rebuilt when their inputs change.
 */
#include "galvorn/platform/analysis/intersection.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/stream/levels.h"
#include "platform/analysis/intersection/curve_surface_search.h"
#include "platform/analysis/search/operator_support.h"

namespace galvorn {
namespace {

using namespace analysis;

class CurveSurfaceIntersection final : public QelIntersectionCrvSur {
 public:
  // The curve goes through RequireInput in the first initializer, because _Factory is declared
  // first; _Curve can then take it as it is.
  CurveSurfaceIntersection(const QelGeoFactory* factory, int level, const QelCurve* curve,
                           const QelSurface* surface)
      : _Factory(FactoryOf(factory, *RequireInput(curve, "curve"))),
        _Curve(curve),
        _Surface(RequireInput(surface, "surface")),
        _Descent(
            level >= QelVyrVersionLevel_CurveSurfaceIntersection_DescentsWalkedThroughCoarseGrain
                ? kWalkedThroughTheGrain
                : DescentRules{}) {}

  // Limits belong to the parameters of the old curve, so they go with it. The surface search does
  // not depend on the curve and stays.
  void SetCurve(const QelCurve* curve) override {
    _Curve = RequireInput(curve, "curve");
    _Range.reset();
    _Tree.reset();
    _Solutions.Assign({});
  }

  void SetSurface(const QelSurface* surface) override {
    _Surface = RequireInput(surface, "surface");
    _Domain.reset();
    _Search.reset();
    _Solutions.Assign({});
  }

  // New limits take effect at the next run, which compares them with those of the tree and the
  // search.
  void SetCurveLimits(const QelCrvLimits& limits) override { _Range = RangeOf(limits); }
  void SetSurfaceLimits(const QelSurLimits& limits) override { _Domain = BoxOf(limits); }

  int Run() override {
    _Solutions.Assign({});
    const QelMathInterval range = _Range ? *_Range : RangeOf(_Curve->GetLimits());
    // A line gets a new tree on every run, even over an unchanged range.
    if (!_Tree || _Tree->Range() != range || _Curve->IsATypeOf(QelLineType)) {
      _Tree.emplace(CurveEvaluator(*_Curve), range, PieceShape::kFlat);
    }
    const UVBox domain = _Domain ? *_Domain : DefaultDomain();
    if (!_Search || _Search->Domain() != domain) _Search.emplace(*_Surface, domain, _Descent);
    _Solutions.Assign(_Search->Intersect(*_Tree));
    return 0;
  }

  // A stretch that lies in the surface counts twice, once for each end: one crossing and one such
  // stretch give 3.
  int GetNumberOfPoints() const override { return _Solutions.Count(); }
  void BeginPoints() override { _Solutions.Begin(); }
  bool NextPoint() override { return _Solutions.Next(); }

  QelCrvParam GetCrvParam() const override {
    const double t = _Solutions.Current().t;
    // The range is the tree's, not _Range, which may have been set anew since the run.
    return ParamWithin(*_Curve, _Tree->Range(), t);
  }
  QelSurParam GetSurParam() const override {
    const UV foot = _Solutions.Current().foot;
    return ParamWithin(*_Surface, _Search->Domain(), foot);
  }
  QelCartesianPoint* GetCartesianPoint() const override {
    return _Factory->CreateCartesianPoint(_Solutions.Current().point);
  }
  QelPointOnCurve* GetPointOnCurve() const override {
    return _Factory->CreatePointOnCurve(_Curve, GetCrvParam());
  }
  QelPointOnSurface* GetPointOnSurface() const override {
    return _Factory->CreatePointOnSurface(GetSurParam(), _Surface);
  }

 private:
  UVBox DefaultDomain() const {
    if (!_Surface->IsATypeOf(QelPlaneType)) return BoxOf(_Surface->GetLimits());
    // A plane is searched over a square: an infinite length of 1000 gives -1000 to 1000 both ways.
    const double infinite = _Factory->GetInfiniteLength();
    return {{-infinite, infinite}, {-infinite, infinite}};
  }

  const QelGeoFactory* _Factory;
  const QelCurve* _Curve;
  const QelSurface* _Surface;
  DescentRules _Descent;  ///< those of the level
  /// The limits that were set, if any.
  std::optional<QelMathInterval> _Range;
  std::optional<UVBox> _Domain;

  std::optional<CurveTree> _Tree;
  std::optional<CurveSurfaceSearch> _Search;
  SolutionWalk<Contact> _Solutions;
};

}  // namespace

QelIntersectionCrvSur* QelCreateIntersection(const QelGeoFactory* factory,
                                             const QelSoftwareConfiguration* configuration,
                                             const QelCurve* curve, const QelSurface* surface,
                                             QelSkillValue skill) {
  return CreateOperator<CurveSurfaceIntersection>(skill, factory, LevelOf(configuration), curve,
                                                  surface);
}

}  // namespace galvorn
