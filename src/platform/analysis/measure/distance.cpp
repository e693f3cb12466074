/*
 * Finds least distances from a point to a curve, a multiform or a surface, and between two curves.
 * The operators share one pattern: setters record the input, Run searches and stores the result,
 * and getters read it or raise if there is none. Search structures are kept between runs and
 * rebuilt when the range or domain they were made for has changed, so asking about many points on
 * the same geometry is cheap. A separate function descends to a surface from a given start and
 * keeps no state.
 */
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/analysis/surface_descent.h"

#include <array>

#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/global_foot.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/spline/multiform.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "platform/analysis/search/nearest_between_curves.h"
#include "platform/analysis/search/nearest_on_curve.h"
#include "platform/analysis/search/nearest_on_surface.h"
#include "platform/analysis/search/operator_support.h"

namespace galvorn {
namespace {

using namespace analysis;

/// What the distances to a curve and to a multiform share.
class NearestPointQuery {
 public:
  NearestPointQuery(const CurveEvaluator& curve, const QelMathInterval& range,
                    const QelMathPoint& point, HelixFeet helixFeet = HelixFeet::kOnTheTree)
      : _Curve(curve), _Range(range), _Point(point), _HelixFeet(helixFeet) {}

  void SetPoint(const QelMathPoint& point, std::optional<double> start) {
    // Checked before anything is assigned, so a bad start leaves the query as it was.
    if (start) RequireFinite(*start, "start parameter");
    _Point = point;
    // Replaces all the hints, so an upper bound set for the former point does not carry over;
    // SetUpperBound has to follow SetPoint.
    _Hints = {start};
  }
  void SetRange(const QelMathInterval& range) { _Range = range; }
  void SetUpperBound(double distance) {
    QelRequireAtLeast(distance, 0, "upper bound", QelInputErrorClass::kMath);
    _Hints.upperBound = distance;
  }

  void Run() {
    // Cleared first, so that a search that raises leaves no foot of an earlier point behind to be
    // read as the new one.
    _Foot.reset();
    // The locator depends on the curve, the range and the helix rule but not on the point, so a
    // new point alone reuses it. After SetRange from [0, 1] to [0, 2] the ranges differ and it is
    // built again.
    if (!_Locator || _Locator->Range() != _Range) _Locator.emplace(_Curve, _Range, _HelixFeet);
    _Foot = _Locator->Nearest(_Point, _Hints);
  }

  const CurveFoot& Foot() const { return RequireResult(_Foot, "nearest point"); }
  const QelMathInterval& Range() const { return _Range; }

 private:
  CurveEvaluator _Curve;
  QelMathInterval _Range;
  QelMathPoint _Point;
  NearestHints _Hints;
  HelixFeet _HelixFeet;
  std::optional<CurveLocator> _Locator;
  std::optional<CurveFoot> _Foot;
};

class DistanceMinPtCrv final : public QelDistanceMinPtCrv {
 public:
  DistanceMinPtCrv(const QelGeoFactory* factory, const QelMathPoint& point, const QelCurve& curve,
                   HelixFeet helixFeet)
      : _Factory(FactoryOf(factory, curve)),
        _Curve(&curve),
        _Query(CurveEvaluator(curve), RangeOf(curve.GetLimits()), point, helixFeet) {}

  void SetPoint(const QelPointArgument& point) override {
    _Query.SetPoint(point.GetPosition(), std::nullopt);
  }
  void SetPoint(const QelPointArgument& point, const QelCrvParam& start) override {
    // A parameter of 0 without a reference is taken as no start given, and the search runs without
    // that hint. A 0 that refers to a geometry is a real start and is passed on.
    const bool isUnset = start.GetReference() == nullptr && start.GetParam() == 0;
    if (isUnset) return SetPoint(point);
    _Query.SetPoint(point.GetPosition(), start.GetParam());
  }
  void SetLimits(const QelCrvLimits& limits) override { _Query.SetRange(RangeOf(limits)); }
  void SetUpperBound(double distance) override { _Query.SetUpperBound(distance); }

  int Run() override {
    _Query.Run();
    return 0;
  }

  double GetDistance() const override { return _Query.Foot().distance; }
  QelCrvParam GetCrvParam() const override {
    // The foot is a bare number; this ties it to the curve and to the range that was searched.
    return ParamWithin(*_Curve, _Query.Range(), _Query.Foot().t);
  }
  QelPointOnCurve* GetPointOnCurve() const override {
    return _Factory->CreatePointOnCurve(_Curve, GetCrvParam());
  }

 private:
  const QelGeoFactory* _Factory;
  const QelCurve* _Curve;
  NearestPointQuery _Query;
};

// GetLimits writes its two arguments, and sorting them gives the search a range that runs upwards
// whatever order they come in.
QelMathInterval MarkedRange(const QelMathNurbsMultiForm& multiForm) {
  double low = 0;
  double high = 0;
  multiForm.GetLimits(low, high);
  return SortedRange(low, high);
}

class DistanceMinPtMultiForm final : public QelDistanceMinPtMultiForm {
 public:
  // The multiform is read here to make the evaluator and the range; this class keeps no pointer to
  // it.
  DistanceMinPtMultiForm(const QelMathPoint& point, const QelMathNurbsMultiForm& multiForm)
      : _Query(CurveEvaluator(multiForm), MarkedRange(multiForm), point) {}

  void SetPoint(const QelPointArgument& point) override {
    _Query.SetPoint(point.GetPosition(), std::nullopt);
  }
  void SetPoint(const QelPointArgument& point, double start) override {
    // A plain number cannot show that it is unset, so here, unlike for a curve, a start of 0 is
    // used as a hint.
    _Query.SetPoint(point.GetPosition(), start);
  }
  void SetLimits(double low, double high) override { _Query.SetRange(SortedRange(low, high)); }
  void SetUpperBound(double distance) override { _Query.SetUpperBound(distance); }

  int Run() override {
    _Query.Run();
    return 0;
  }

  double GetDistance() const override { return _Query.Foot().distance; }
  double GetParam() const override { return _Query.Foot().t; }

 private:
  NearestPointQuery _Query;
};

// Presents the single nearest point through an iteration: BeginPoints puts the cursor before it
// and NextPoint steps onto it once. The distance and the parameters can be read straight after
// Run, without calling NextPoint.
class DistanceMinPtSur final : public QelDistanceMinPtSur {
 public:
  DistanceMinPtSur(const QelGeoFactory* factory, const QelMathPoint& point,
                   const QelSurface& surface, NearestRules rules)
      : _Factory(FactoryOf(factory, surface)),
        _Surface(&surface),
        _Domain(BoxOf(surface.GetLimits())),
        _Point(point),
        _Rules(rules) {}

  void SetPoint(const QelPointArgument& point) override {
    _Point = point.GetPosition();
    // A start belongs to the point it came with, so a new point without one must drop it.
    _Start.reset();
  }
  void SetPoint(const QelPointArgument& point, const QelSurParam& start) override {
    // One check covers both coordinates: a NaN or an infinity in either makes the sum non-finite,
    // and opposite infinities add up to NaN.
    RequireFinite(start.GetU() + start.GetV(), "start parameter");
    _Point = point.GetPosition();
    _Start = UV{start.GetU(), start.GetV()};
  }
  void SetLimits(const QelSurLimits& limits) override { _Domain = BoxOf(limits); }

  int Run() override {
    _Nearest.reset();
    // The locator holds for one domain, so SetLimits with a different box causes a rebuild at the
    // next Run, while a new point does not.
    if (!_Locator || _Locator->Domain() != _Domain) _Locator.emplace(*_Surface, _Domain, _Rules);
    const GapMinimum nearest = _Locator->Nearest(_Point, _Start);
    // Tested before the result is stored, so a distance that is not finite raises and HasSolution
    // stays false.
    RequireFinite(nearest.distance, "surface");
    _Nearest = nearest;
    // Has to come after _Nearest is set, because it copies HasSolution into the cursor.
    BeginPoints();
    return 0;
  }

  bool HasSolution() const override { return _Nearest.has_value(); }
  int GetStatus() const override { return HasSolution() ? 0 : 1; }
  void BeginPoints() override { _IsBeforeSolution = HasSolution(); }
  // Returns the flag and clears it in one step: after a successful Run the first call gives true
  // and the next ones false, until BeginPoints rewinds.
  bool NextPoint() override { return std::exchange(_IsBeforeSolution, false); }

  double GetDistance() const override { return Nearest().distance; }
  QelSurParam GetSurParam() const override { return ParamWithin(*_Surface, _Domain, Nearest().at); }
  QelPointOnSurface* GetPointOnSurface() const override {
    return _Factory->CreatePointOnSurface(GetSurParam(), _Surface);
  }

 private:
  const GapMinimum& Nearest() const { return RequireResult(_Nearest, "nearest point"); }

  const QelGeoFactory* _Factory;
  const QelSurface* _Surface;
  UVBox _Domain;
  QelMathPoint _Point;
  std::optional<UV> _Start;
  NearestRules _Rules;
  std::optional<SurfaceLocator> _Locator;
  std::optional<GapMinimum> _Nearest;
  bool _IsBeforeSolution = false;
};

class DistanceMinCrvCrv final : public QelDistanceMinCrvCrv {
 public:
  DistanceMinCrvCrv(const QelGeoFactory* factory, const QelCurve& first, const QelCurve& second)
      : _Factory(FactoryOf(factory, first)), _Curves{&first, &second} {
    // Fills _Ranges, so Run works without a further call to SetLimits.
    SetLimits(first.GetLimits(), second.GetLimits());
  }

  void SetLimits(const QelCrvLimits& first, const QelCrvLimits& second) override {
    _Ranges = {RangeOf(first), RangeOf(second)};
  }

  int Run() override {
    _Nearest.reset();
    for (int i = 0; i < 2; ++i) {
      // The trees are checked one by one: if just the second range has changed, the first tree is
      // kept and the second rebuilt.
      if (_Trees[i] && _Trees[i]->Range() == _Ranges[i]) continue;
      _Trees[i].emplace(CurveEvaluator(*_Curves[i]), _Ranges[i], PieceShape::kFlat);
    }
    _Nearest = NearestBetweenCurves(*_Trees[0], *_Trees[1]);
    return 0;
  }

  double GetDistance() const override { return Nearest().distance; }
  QelCrvParam GetCrvParam(int curve) const override {
    const int i = IndexOfPair(curve);
    // The minimum holds its pair of parameters as u and v: u lies on the first curve and v on the
    // second, and each is tied to the range of its own curve.
    return ParamWithin(*_Curves[i], _Ranges[i], i == 0 ? Nearest().at.u : Nearest().at.v);
  }
  QelPointOnCurve* GetPointOnCurve(int curve) const override {
    return _Factory->CreatePointOnCurve(_Curves[IndexOfPair(curve)], GetCrvParam(curve));
  }

 private:
  const GapMinimum& Nearest() const { return RequireResult(_Nearest, "closest pair"); }

  const QelGeoFactory* _Factory;
  std::array<const QelCurve*, 2> _Curves;
  std::array<QelMathInterval, 2> _Ranges;
  std::array<std::optional<CurveTree>, 2> _Trees;
  std::optional<GapMinimum> _Nearest;
};

}  // namespace

QelDistanceMinPtCrv* QelCreateDistanceMin(const QelGeoFactory* factory,
                                          const QelSoftwareConfiguration* configuration,
                                          const QelPointArgument& point, const QelCurve* curve,
                                          QelSkillValue skill) {
  // The level picks the helix rule once, at creation. The operator keeps the choice, so a
  // configuration changed later has no effect on it. Levels below the threshold keep the feet that
  // the tree gives.
  const HelixFeet helixFeet =
      GetVyrLevel(configuration, "") >= QelVyrVersionLevel_NearestPoint_HelixFeetWithinATurn
          ? HelixFeet::kWithinATurn
          : HelixFeet::kOnTheTree;
  return CreateOperator<DistanceMinPtCrv>(skill, factory, point.GetPosition(),
                                          *RequireInput(curve, "curve"), helixFeet);
}

QelDistanceMinPtMultiForm* QelCreateDistanceMin(const QelGeoFactory* /*factory*/,
                                                const QelSoftwareConfiguration* /*configuration*/,
                                                const QelPointArgument& point,
                                                const QelMathNurbsMultiForm* multiForm,
                                                QelSkillValue skill) {
  return CreateOperator<DistanceMinPtMultiForm>(skill, point.GetPosition(),
                                                *RequireInput(multiForm, "multiform"));
}

QelDistanceMinPtSur* QelCreateDistanceMin(const QelGeoFactory* factory,
                                          const QelSoftwareConfiguration* configuration,
                                          const QelPointArgument& point, const QelSurface* surface,
                                          QelSkillValue skill) {
  // The rules are derived from the level here and copied into the operator, which does not look at
  // the configuration again.
  const NearestRules rules = NearestRulesAt(GetVyrLevel(configuration, ""));
  return CreateOperator<DistanceMinPtSur>(skill, factory, point.GetPosition(),
                                          *RequireInput(surface, "surface"), rules);
}

QelDistanceMinCrvCrv* QelCreateDistanceMin(const QelGeoFactory* factory,
                                           const QelSoftwareConfiguration* /*configuration*/,
                                           const QelCurve* first, const QelCurve* second,
                                           QelSkillValue skill) {
  return CreateOperator<DistanceMinCrvCrv>(skill, factory, *RequireInput(first, "curve"),
                                           *RequireInput(second, "curve"));
}

// Returns the distance and writes the parameters of the place reached to `foot`. The result
// depends on the start, as no search of the whole surface comes before the descent.
double QelDescendToSurface(const QelSurface& surface, const QelMathPoint& point,
                           const QelSurParam& start, QelSurParam& foot) {
  const UVBox domain = BoxOf(surface.GetLimits());
  // There is no configuration argument, so the level comes from QelFormerFeetWithinReach. Below
  // the threshold the default rules apply.
  const DescentRules rules = QelFormerFeetWithinReach::Level() >=
                                     QelVyrVersionLevel_SurfaceDescent_WalkedThroughCoarseGrain
                                 ? kWalkedThroughTheGrain
                                 : DescentRules{};
  const GapMinimum found =
      DescendOnSurface(surface, domain, point, domain.Clamp({start.GetU(), start.GetV()}),
                       DescentFinish::kAtTheLastStep, rules);
  // Written after the descent has returned, so `foot` is unchanged if it raises, and the same
  // object may serve as `start` and `foot`.
  foot = ParamWithin(surface, domain, found.at);
  return found.distance;
}

}  // namespace galvorn
