/*
 * Builds a ruled wall along a curve that lies on a support surface, between two heights measured
 * along the support's normal. The constructor checks the input, then Run fits both border curves
 * as one spline and turns its poles into a surface that is linear across the heights. Run has to
 * succeed before GetSurParam can answer; until then GetSurface gives null. The stored curve range
 * ties the steps together, since the fit runs over it and GetSurParam maps contact parameters by
 * it.
 */
#include "galvorn/platform/analysis/border_offset.h"

#include <cmath>

#include "galvorn/platform/analysis/local_analysis.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "platform/analysis/fit/adaptive_fit.h"
#include "platform/analysis/fit/fit_geometry.h"
#include "platform/analysis/search/operator_support.h"

namespace galvorn {
namespace {

using namespace analysis;

/// The rims are fitted within this share of the resolution, on as many arcs as that takes.
constexpr double kFitShare = 0.01;
constexpr int kMaxFitArcs = 10000;
constexpr int kRimCount = 2;
// Each fitted pole holds six numbers: x, y, z of the start rim, then x, y, z of the end rim.
constexpr int kRimWidth = 3 * kRimCount;

class BorderOffset final : public QelBorderForPocketOffset {
 public:
  BorderOffset(const QelGeoFactory* factory, short level, const QelPCurve* curve,
               const QelCrvLimits& limits, const QelMathInterval& heights)
      : _Factory(FactoryOf(factory, *curve)),
        _Level(level),
        _Curve(curve),
        _Range(RangeOf(limits)),
        _Heights(heights) {
    RequireInput(curve->GetSupport(), "support");
    // Equal heights are refused, because both rims would coincide and the wall would have no
    // width.
    QelMathRequire(RequireFinite(heights.GetLength(), "height") > 0, "height", [&] {
      return QelDescribeValue("from %s to %s is no range of heights above 0 long",
                              QelNumberText(heights.GetStart()).c_str(),
                              QelNumberText(heights.GetEnd()).c_str());
    });
    if (level >= QelVyrVersionLevel_PocketWall_HeightsWithinInfiniteLength) {
      RequireWithinModel(heights.GetStart(), "start height");
      RequireWithinModel(heights.GetEnd(), "end height");
    }
  }

  int Run() override {
    // Cleared before the fit, so a fit that raises leaves no surface from an earlier run to be
    // read.
    _Surface = nullptr;
    // Both rims share one knot vector, which is what lets their poles pair up row by row in the
    // grid.
    const QelSpline rims = FitRims();
    QelMathGridOfPoints poles(rims.knots.GetNumberOfControlPoints(), kRimCount);
    for (int i = 0; i < poles.GetNumberOfRows(); ++i) {
      for (int rim = 0; rim < kRimCount; ++rim) {
        poles.SetPoint(QelMathPoint(rims.Pole(i) + 3 * rim), i, rim);
      }
    }
    // Rescaling the knots to 0..1 leaves the poles valid; GetSurParam must apply the same linear
    // map.
    QelKnotVector along = rims.knots;
    along.ChangeParametricSpace(0, 1);
    // With the heights themselves as knots, v is the height. For heights -2 to 8, v = 0 weighs the
    // rims 0.8 and 0.2, and the offsets +1.6 and -1.6 normals cancel on the curve.
    const auto across = QelKnotVector::CreateOneArc(1, _Heights.GetStart(), _Heights.GetEnd());
    _Surface = _Factory->CreateNurbsSurface(along, across, false, poles);
    _Reference = _Surface->GetParamReference();
    return 0;
  }

  QelSurface* GetSurface() const override { return _Surface; }

  QelSurParam GetSurParam(const QelCrvParam& contactParam) const override {
    if (!_Surface) RaiseNoSolution("surface");
    // For a range of 2 to 6, curve parameter 3 gives u = (3 - 2) / 4 = 0.25; v = 0 is the height
    // of the curve itself.
    return {(contactParam.GetParam() - _Range.GetStart()) / _Range.GetLength(), 0, _Reference};
  }

  QelPCurve* GetContactCurve(QelCrvLimits& limits) const override {
    limits = LimitsOn(*_Curve, _Range);
    // Hands back the caller's own curve, not a copy; the cast only serves the non-const return
    // type.
    return const_cast<QelPCurve*>(_Curve);
  }

 private:
  /// Beyond the infinite length the rims would be fitted at the rounding of their own values, on
  /// as many arcs as the cap allows, for a wall that no caller can use.
  void RequireWithinModel(double height, const char* what) const {
    const double infinite = _Factory->GetInfiniteLength();
    QelMathRequire(std::abs(height) <= infinite, what, [&] {
      return QelDescribeValue("%s lies past the infinite length %s of the model",
                              QelNumberText(height).c_str(), QelNumberText(infinite).c_str());
    });
  }

  QelSpline FitRims() const {
    const CurveSource inSpace(CurveEvaluator(*_Curve), _Range);
    const CurveSource inUV(CurveEvaluator::InParameterPlane(*_Curve), _Range);
    const QelSurNormal normals(_Curve->GetSupport());

    FitProblem problem;
    problem.range = _Range;
    // One three-dimensional element per rim; a resolution of 0.001 gives each a tolerance of
    // 0.00001.
    problem.elements.assign(kRimCount, {3, kFitShare * _Factory->GetResolution()});
    problem.breaks = inSpace.Breaks();
    problem.settings.maxArcs = kMaxFitArcs;
    // Far from the origin the normal is rounded at the size of the support's points, and a large
    // height carries that rounding into the rims, above a hundredth of the resolution.
    problem.settings.judgesAboveNoise =
        _Level >= QelVyrVersionLevel_PocketWall_RimsJudgedAboveNoise;
    problem.maxOrder = 2;
    // The lambda refers to locals of this function, so the problem must not outlive the call.
    problem.evaluate = [&](double t, int order, double* out) {
      const CurveJet curve = inSpace.Eval(t, order);
      const CurveJet normal = NormalAlong(normals, inUV.Eval(t, order), order);
      for (int rim = 0; rim < kRimCount; ++rim) {
        const double height = _Heights.Data()[rim];
        // The minus sign puts positive heights against the normal: with normal (0, 0, 1), height 5
        // lowers the point by 5 in z.
        const CurveJet jet{curve.point - QelMathVector(normal.point) * height,
                           curve.d1 - normal.d1 * height,
                           curve.d2 - normal.d2 * height,
                           {}};
        WriteJet(jet, order, 3, kRimWidth, out + 3 * rim);
      }
    };
    return FitAdaptively(problem).spline;
  }

  /// The unit normal along a path of (u, v), with its derivatives up to the second order.
  static CurveJet NormalAlong(const QelSurNormal& normals, const CurveJet& path, int order) {
    QelMathVector n, nu, nv, nuu, nuv, nvv;
    const double u = path.point.GetX();
    const double v = path.point.GetY();
    // Below order 2 the second partials are not evaluated, so the returned d2 is meaningful only
    // when order 2 was asked for.
    const bool isRegular = order < 2 ? normals.EvalUpToFirstDeriv(u, v, n, nu, nv)
                                     : normals.EvalUpToSecondDeriv(u, v, n, nu, nv, nuu, nuv, nvv);
    QelMathRequire(isRegular, "normal of the support",
                   "degenerate on the path, where the offset needs a normal");
    const double du = path.d1.GetX();
    const double dv = path.d1.GetY();
    // Chain rule along the path: with du = 2 and dv = 1 the second derivative is 4 nuu + 4 nuv +
    // nvv, plus the first partials times the path's own second derivative.
    return {QelMathPoint(n),
            nu * du + nv * dv,
            nuu * (du * du) + nuv * (2 * du * dv) + nvv * (dv * dv) + nu * path.d2.GetX() +
                nv * path.d2.GetY(),
            {}};
  }

  const QelGeoFactory* _Factory;
  short _Level;
  // Kept as a bare pointer, so the curve must outlive this object.
  const QelPCurve* _Curve;
  QelMathInterval _Range;
  QelMathInterval _Heights;
  QelSurface* _Surface = nullptr;
  const QelSurParamReference* _Reference = nullptr;
};

}  // namespace

QelBorderForPocketOffset* QelCreateBorderForPocketOffset(
    const QelGeoFactory* factory, const QelSoftwareConfiguration* configuration,
    const QelPCurve* curve, const QelCrvLimits& limits, double startHeight, double endHeight,
    QelSkillValue skill) {
  // The curve is checked here because the constructor's initializers already dereference it.
  return CreateOperator<BorderOffset>(skill, factory, GetVyrLevel(configuration),
                                      RequireInput(curve, "curve"), limits,
                                      QelMathInterval(startHeight, endHeight));
}

}  // namespace galvorn
