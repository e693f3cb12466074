/*
 * Finds the affine space, such as a line or a plane, that a set of limited curves spans within a
 * tolerance. Construction checks and stores the curves, Run samples them and fits the axes, and
 * the getters read the stored result, so Run has to come first. Lines are sampled last, from short
 * to long, because each is cut to the size of what was gathered before it.
 */
#include "galvorn/platform/analysis/affine_support.h"

#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/set_of_points.h"
#include "platform/analysis/search/curve_tree.h"
#include "platform/analysis/search/operator_support.h"

namespace galvorn {
namespace {

using namespace analysis;

// A curve and the stretch of it to examine; sampling narrows the range of long lines.
struct LimitedCurve {
  CurveEvaluator curve;
  QelMathInterval range;

  bool IsLine() const { return curve.Curve()->IsATypeOf(QelLineType); }
};

/// Samples every piece finely enough to determine its polynomial, and adds its box.
void AppendSamples(const LimitedCurve& limited, QelMathSetOfPoints& points, QelMathBox& box) {
  const CurveTree tree(limited.curve, limited.range, PieceShape::kAnyBezier);
  for (const CurvePiece& piece : tree.Pieces()) {
    // A piece of degree 3 gets 12 steps and so 13 points, both ends included.
    const int steps = 4 * piece.degree;
    for (int i = 0; i <= steps; ++i) {
      points.AddPoint(tree.Eval(piece, piece.At(1.0 * i / steps), 0).point);
    }
  }
  box.AddInside(tree.Boxes().Root().box);
}

/// The stretch of a line that has at most the size of a box, next to it. An unbounded axis would
/// otherwise turn its rounding into distances above the resolution.
QelMathInterval CutToSize(const LimitedCurve& line, const QelMathBox& box, double resolution) {
  const double size = box.GetDiagonal();
  // While the box is no larger than the resolution it gives no useful size, so the line keeps its
  // whole range.
  if (size <= resolution || line.range.GetLength() <= size) return line.range;
  const CurveJet origin = line.curve.Eval(0, 1);
  // The parameter of the point on the line nearest to the box centre. This takes the tangent as a
  // unit vector, so that parameters measure distance.
  const double nearest = (box.GetCenter() - origin.point).Dot(origin.d1);
  // Centres the stretch on the nearest point, then shifts it to stay within the range. For the
  // range 0 to 1000 and size 10, nearest 500 gives 495 to 505, and nearest 998 gives 990 to 1000.
  // An infinite end drops out of the comparison.
  const double low =
      std::max(std::min(nearest - 0.5 * size, line.range.GetEnd() - size), line.range.GetStart());
  return {low, low + size};
}

class CurveAffineSupport final : public QelCurveAffineSupport {
 public:
  CurveAffineSupport(const QelCurve* const* curves, const QelCrvLimits* limits, int count) {
    RequireInput(curves, "curves");
    QelRequireAtLeast(count, 1, "number of curves", QelInputErrorClass::kMath);
    for (int i = 0; i < count; ++i) {
      const QelCurve& curve = *RequireInput(curves[i], "curve");
      // Limits, when given, run parallel to the curves; a null array means each curve's own
      // limits.
      _Curves.push_back({CurveEvaluator(curve), RangeOf(limits ? limits[i] : curve.GetLimits())});
    }
  }

  // Fills a local first, so that an exception while sampling or fitting leaves an earlier result
  // in place.
  int Run() override {
    Axes axes;
    QelMathVector third;
    SamplePoints().GetAffineSpace(Tolerance(), axes.origin, axes.first, axes.second, third,
                                  axes.dimension);
    _Axes = axes;
    return 0;
  }

  // A fitted dimension of 0 is reported as 1.
  int GetDimension() const override { return std::max(Result().dimension, 1); }
  QelMathLine GetLine() const override { return {Result().origin, Result().first}; }
  QelMathPlane GetPlane() const override {
    return {Result().origin, Result().first, Result().second};
  }

 private:
  struct Axes {
    QelMathPoint origin;
    QelMathVector first;
    QelMathVector second;
    int dimension = 0;
  };

  const Axes& Result() const { return RequireResult(_Axes, "affine support"); }
  // The first curve's tolerance serves for the whole set; the constructor's minimum of one curve
  // keeps front() valid.
  const QelTolerance& Tolerance() const { return _Curves.front().curve.Tolerance(); }

  /// The longest line comes last, once the size of all the rest is known.
  QelMathSetOfPoints SamplePoints() const {
    // A copy, since the loop below cuts ranges and another Run must start from the full ones.
    std::vector<LimitedCurve> curves = _Curves;
    const auto lineLength = [](const LimitedCurve& c) {
      // Other curves count as 0 and so precede lines of positive length: an arc and lines of 100
      // and 5 are taken as arc, 5, 100.
      return c.IsLine() ? c.range.GetLength() : 0;
    };
    std::stable_sort(curves.begin(), curves.end(),
                     [&](const auto& a, const auto& b) { return lineLength(a) < lineLength(b); });

    QelMathSetOfPoints points;
    QelMathBox box;
    for (LimitedCurve& limited : curves) {
      if (limited.IsLine()) limited.range = CutToSize(limited, box, Tolerance().GetResolution());
      AppendSamples(limited, points, box);
    }
    return points;
  }

  std::vector<LimitedCurve> _Curves;
  std::optional<Axes> _Axes;
};

}  // namespace

QelCurveAffineSupport* QelCreateCurveAffineSupport(
    const QelGeoFactory* /*factory*/, const QelSoftwareConfiguration* /*configuration*/,
    const QelCurve* const* curves, const QelCrvLimits* limits, int count, QelSkillValue skill) {
  return CreateOperator<CurveAffineSupport>(skill, curves, limits, count);
}

QelCurveAffineSupport* CreateCurveAffineSupport(const QelGeoFactory* factory, const QelCurve* curve,
                                                QelSkillValue skill) {
  // The parameter's address serves as an array of one; the constructor keeps no pointer to that
  // array.
  return QelCreateCurveAffineSupport(factory, nullptr, &curve, nullptr, 1, skill);
}

QelCurveAffineSupport* QelPGMCreateCurveAffineSupport(const QelCurve* curve,
                                                      const QelCrvLimits& limits,
                                                      QelSkillValue skill) {
  return QelCreateCurveAffineSupport(nullptr, nullptr, &curve, &limits, 1, skill);
}

}  // namespace galvorn
