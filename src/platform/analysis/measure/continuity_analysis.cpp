/*
 * Finds where the derivatives of a curve or a surface jump, looking only at the breaks between
 * smooth spans. Each inner break is evaluated from both sides, and Jumps compares the two sets of
 * derivatives order by order. The operators store the parameters found by Run for later queries,
 * while QelContinuityQuery uses the same search to rate a whole range from 0 to 2. Derivatives are
 * compared as they are, so a change of speed counts as a jump even where the shape is smooth.
 */
#include "galvorn/platform/analysis/continuity_analysis.h"

#include <array>

#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "platform/analysis/search/curve_evaluator.h"
#include "platform/analysis/search/operator_support.h"
#include "platform/analysis/search/rounding.h"
#include "platform/analysis/search/surface_evaluator.h"

namespace galvorn {
namespace {

using namespace analysis;

// Used until SetOrder is called: position, first and second derivatives are compared.
constexpr int kDefaultOrder = 2;
/// The highest order of the partials of every kind, and so of the analysis of curves.
constexpr int kMaxOrder = 3;
// Relative to the size that Jumps sets for each order; smaller differences count as none.
constexpr double kLeastJump = 1e-7;

/// The position and the derivatives across a break, on one side of it.
using SideDerivatives = std::array<QelMathVector, QelMaxSurfaceBreakOrder + 1>;

// Hands the order back, so that a setter can check and store it in one statement.
int RequireOrder(int order, int highest) {
  QelMathRequire((order >= 0 && order <= highest) || order == QelEveryBreakOrder, "order", [&] {
    return QelDescribeValue("%d is not between 0 and %d, nor %d for every break", order, highest,
                            int(QelEveryBreakOrder));
  });
  return order;
}

/// Whether a derivative up to that order jumps. `width` is that of the shorter span.
bool Jumps(const SideDerivatives& left, const SideDerivatives& right, int order, double width) {
  // The width must be above 0, as it divides below. With |D1| = 2 and a width of 0.5, natural runs
  // 1, 2, 4, 8 for orders 0 to 3. It keeps the threshold from collapsing where a derivative is
  // near 0: at order 2 a jump has to exceed 4e-7 plus the rounding.
  double natural = std::max(left[1].Norm(), right[1].Norm()) * width;  // |D1| / h^(k-1)
  double rounding = TieLength(left[0].Norm());                         // that of poles, over h^k
  for (int k = 0; k <= order; ++k) {
    // Order 0 leaves out the norm of the position, which measures the distance from the origin and
    // not the size of the curve.
    const double size = k == 0 ? natural : std::max({left[k].Norm(), right[k].Norm(), natural});
    if ((left[k] - right[k]).Norm() > kLeastJump * size + rounding) return true;
    natural /= width;
    // Each derivative magnifies the rounding of the position: with a width of 0.5 the allowance
    // grows eightfold an order, to 64 times TieLength at order 2.
    rounding *= 4 / width;
  }
  return false;
}

std::vector<double> CurveDiscontinuities(const CurveEvaluator& curve, const QelMathInterval& range,
                                         int order) {
  const auto side = [&](const CurveSpan& span, double t) {
    // Order 2 at least, as Jumps reads the first derivative even when asked for order 0. Entries
    // above the asked order may be copied, but Jumps does not compare them.
    const CurveJet jet = curve.Eval(span, t, std::max(order, 2));
    SideDerivatives derivatives;
    derivatives[0] = QelMathVector(jet.point), derivatives[1] = jet.d1;
    derivatives[2] = jet.d2, derivatives[3] = jet.d3;
    return derivatives;
  };
  const std::vector<CurveSpan> spans = curve.Spans(range);
  std::vector<double> found;
  // Starts at the second span, since the low end of the first is the range's own start. The seam
  // of a closed curve is therefore not examined.
  for (std::size_t i = 1; i < spans.size(); ++i) {
    const double t = spans[i].low;
    const double width = std::min(spans[i - 1].Width(), spans[i].Width());
    // The test for every break comes first, so that its special value is never used as an order of
    // derivation.
    if (order == QelEveryBreakOrder ||
        Jumps(side(spans[i - 1], t), side(spans[i], t), order, width)) {
      found.push_back(t);
    }
  }
  return found;
}

/// The knot lines of a surface on which one coordinate is constant. Above the third order the
/// derivatives across come from a NURBS surface's own data; a line of another kind counts as a
/// break there, since nothing shows it smooth.
class KnotLines {
 public:
  KnotLines(const QelSurface& surface, const SurfaceBreaks& breaks, bool constantU)
      : _Surface(surface),
        _Nurbs(dynamic_cast<const QelNurbsSurface*>(&surface)),
        _ConstantU(constantU),
        _Across(constantU ? breaks.u : breaks.v),
        _Along(constantU ? breaks.v : breaks.u) {
    // A polynomial jump of the degree along the line cannot vanish at so many points.
    const QelKnotVector* knots = constantU ? surface.GetKnotVectorV() : surface.GetKnotVectorU();
    // The knots are those of the direction in which the line runs. Degree 3 gives 5 points, while
    // a cubic that is not zero throughout vanishes at 3 at most.
    _PointsPerSpan = knots ? knots->GetDegree() + 2 : 7;
  }

  std::vector<double> Discontinuities(int order) const {
    std::vector<double> found;
    // The first and last breaks bound the domain and have a neighbour on one side only, so they
    // are left out; fewer than three breaks give an empty list.
    for (std::size_t i = 1; i + 1 < _Across.size(); ++i) {
      const double width = std::min(_Across[i] - _Across[i - 1], _Across[i + 1] - _Across[i]);
      if (order == QelEveryBreakOrder || JumpsAcross(_Across[i], order, width)) {
        found.push_back(_Across[i]);
      }
    }
    return found;
  }

 private:
  bool JumpsAcross(double line, int order, double width) const {
    if (order > kMaxOrder && !_Nurbs) return true;
    // One jump anywhere along the line makes the whole line a discontinuity, so the search ends at
    // the first.
    for (std::size_t span = 0; span + 1 < _Along.size(); ++span) {
      for (int i = 0; i < _PointsPerSpan; ++i) {
        // The half step keeps the samples inside the span: 5 points stand at 0.1, 0.3, 0.5, 0.7
        // and 0.9. On a crossing knot line the arc hints would pick a side in that direction as
        // well.
        const double along = AtRatio(_Along[span], _Along[span + 1], (i + 0.5) / _PointsPerSpan);
        if (Jumps(Side(line, along, QelSurParam::kLeftArc, order),
                  Side(line, along, QelSurParam::kRightArc, order), order, width)) {
          return true;
        }
      }
    }
    return false;
  }

  // The derivatives across the line at one point of it, as seen from the side that the hint names.
  // The order must not exceed QelMaxSurfaceBreakOrder, which sizes the array; SetOrder sees to
  // that.
  SideDerivatives Side(double line, double along, int arcHint, int order) const {
    QelSurParam param =
        _ConstantU ? _Surface.CreateParam(line, along) : _Surface.CreateParam(along, line);
    param.SetArcHints(arcHint, arcHint);
    SideDerivatives side;
    if (order > kMaxOrder) {
      // Reached only with a NURBS surface: JumpsAcross has already answered for other kinds at
      // these orders.
      _Nurbs->EvalDerivativesAlong(param, _ConstantU ? 1 : 2, order, side.data());
      return side;
    }
    QelSurEvalLocal local;
    // Order 1 at least, for the first derivative that Jumps always reads. The loop below copies
    // partials up to the third, but those above the asked order take no part in the comparison.
    _Surface.Eval(param, std::max(order, 1), local);
    for (int k = 0; k <= kMaxOrder; ++k) {
      side[k] = _ConstantU ? local.GetPartial(k, 0) : local.GetPartial(0, k);
    }
    return side;
  }

  const QelSurface& _Surface;
  const QelNurbsSurface* _Nurbs;  ///< null for other kinds
  bool _ConstantU;
  // This and _Along refer to the caller's SurfaceBreaks, which must outlive the object.
  const std::vector<double>& _Across;
  const std::vector<double>& _Along;
  int _PointsPerSpan;
};

double DiscontinuityAt(const std::vector<double>& discontinuities, int index) {
  // Indices count from 0. Before Run the lists are empty, so every index raises.
  if (index < 0 || index >= std::ssize(discontinuities)) RaiseNoSolution("discontinuity");
  return discontinuities[index];
}

class CrvContAnalysis final : public QelCrvContAnalysis {
 public:
  CrvContAnalysis(const QelCurve* curve, const QelCrvLimits& limits)
      : _Curve(RequireInput(curve, "curve")), _Range(RangeOf(limits)) {}

  void SetOrder(int order) override { _Order = RequireOrder(order, kMaxOrder); }
  void SetParametricAnalysis() override { _IsParametric = true; }

  int Run() override {
    const CurveEvaluator curve =
        _IsParametric ? CurveEvaluator::InParameterPlane(*_Curve) : CurveEvaluator(*_Curve);
    // Replaces the earlier result; an order set after Run has no effect until the next one.
    _Found = CurveDiscontinuities(curve, _Range, _Order);
    return 0;
  }

  int GetNumberOfDiscontinuities() const override { return static_cast<int>(_Found.size()); }
  QelCrvParam GetDiscontinuity(int index) const override {
    return _Curve->CreateParam(DiscontinuityAt(_Found, index));
  }

 private:
  const QelCurve* _Curve;
  QelMathInterval _Range;
  int _Order = kDefaultOrder;
  bool _IsParametric = false;
  std::vector<double> _Found;
};

class SurContAnalysis final : public QelSurContAnalysis {
 public:
  SurContAnalysis(const QelSurface* surface, const QelSurLimits& limits)
      : _Surface(RequireInput(surface, "surface")), _Domain(BoxOf(limits)) {}

  void SetOrder(int order) override { _Order = RequireOrder(order, QelMaxSurfaceBreakOrder); }

  int Run() override {
    const SurfaceBreaks breaks(*_Surface, _Domain);
    // The breaks are computed once and serve both families of lines.
    _ConstantV = KnotLines(*_Surface, breaks, false).Discontinuities(_Order);
    _ConstantU = KnotLines(*_Surface, breaks, true).Discontinuities(_Order);
    return 0;
  }

  int GetNumberOfDiscontinuities(int direction) const override {
    return static_cast<int>(Found(direction).size());
  }
  double GetDiscontinuity(int direction, int index) const override {
    return DiscontinuityAt(Found(direction), index);
  }

 private:
  const std::vector<double>& Found(int direction) const {
    QelMathRequire(direction == 1 || direction == 2, "direction",
                   [&] { return QelDescribeValue("%d is not 1 or 2", direction); });
    // Direction 1 answers with values of v and direction 2 with values of u.
    return direction == 1 ? _ConstantV : _ConstantU;
  }

  const QelSurface* _Surface;
  UVBox _Domain;
  int _Order = kDefaultOrder;
  std::vector<double> _ConstantV;
  std::vector<double> _ConstantU;
};

/// The highest order up to 2 at which isSmooth(order) holds; 0 when none does.
template <class IsSmooth>
int HighestSmoothOrder(const IsSmooth& isSmooth) {
  // The higher order goes first, as smoothness at 2 includes 1. The 0 is returned without a test,
  // so it does not promise that the position itself is continuous.
  return isSmooth(2) ? 2 : isSmooth(1) ? 1 : 0;
}

}  // namespace

QelCrvContAnalysis* QelCreateCrvContAnalysis(const QelSoftwareConfiguration* /*configuration*/,
                                             const QelCurve* curve, const QelCrvLimits& limits) {
  return CreateOperator<CrvContAnalysis>(QelSkillAdvanced, curve, limits);
}

QelSurContAnalysis* QelCreateSurContAnalysis(const QelSurface* surface,
                                             const QelSurLimits& limits) {
  return CreateOperator<SurContAnalysis>(QelSkillAdvanced, surface, limits);
}

int QelContinuityQuery::GetMinContinuity(const QelCurve* curve, const QelCrvLimits* limits) {
  const CurveEvaluator evaluator(*RequireInput(curve, "curve"));
  const QelMathInterval range = RangeOf(limits ? *limits : curve->GetLimits());
  return HighestSmoothOrder(
      [&](int order) { return CurveDiscontinuities(evaluator, range, order).empty(); });
}

int QelContinuityQuery::GetMinContinuity(const QelSurface* surface, int /*option*/,
                                         const QelSurLimits* limits) {
  RequireInput(surface, "surface");
  const SurfaceBreaks breaks(*surface, BoxOf(limits ? *limits : surface->GetLimits()));
  return HighestSmoothOrder([&](int order) {
    // Both families must be free of jumps; the second is searched only when the first is.
    return KnotLines(*surface, breaks, true).Discontinuities(order).empty() &&
           KnotLines(*surface, breaks, false).Discontinuities(order).empty();
  });
}

}  // namespace galvorn
