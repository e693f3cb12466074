/*
 * Turns a branch, given as points with headings on the solution curve of a system, into nodes with
 * derivatives by arc length, such that quintic arcs between them follow the curve within a
 * tolerance. Each distinct branch point becomes a node, and the arc that leads to it is compared
 * with the curve and halved recursively where it strays. Nodes are in true values while
 * ImplicitCurve works in scaled ones, so points and vectors are converted around its calls. A
 * missed tolerance gives KO, but the nodes found are still handed over.
 */
#include "galvorn/platform/numerics/solver/implicit_interpolation.h"

#include <utility>

#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "galvorn/platform/numerics/solver/quadrature.h"
#include "platform/numerics/solver/implicit_curve.h"

namespace galvorn {
namespace {

using numerics::Row;

constexpr int kMaxLevel = 20;
// Twenty levels alone would allow 2^20, about a million, arcs for one pair of branch points, so
// this count is what bounds a hopeless case. It stops further splitting, not the adding of nodes
// that are already pending.
constexpr std::size_t kMostNodes = 100000;
constexpr int kLengthIterations = 3;
constexpr int kLengthGaussNodes = 8;

/// A point of the curve in true values, with its derivatives by arc length.
struct CurveNode {
  double parameter = 0.0;
  Row x, first, second;
};

/// The quintic Hermite arc between two nodes, whose parameter range is its own length.
class Arc {
 public:
  // The first guess of the length is the chord. Each round measures the present arc and rebuilds
  // it over the new range, so that the unit derivatives at the nodes fit the parameter. With the
  // cap, three rounds reach at most 1.25^3, or 1.95 times the chord. The two points must differ,
  // or the range would be zero.
  Arc(const CurveNode& start, const CurveNode& end) : _Length(numerics::Distance(start.x, end.x)) {
    Build(start, end);
    for (int i = 0; i < kLengthIterations; ++i) {
      const auto speed = [this](double s) { return numerics::Norm(Eval(s, 1)); };
      // An arc that is far from its chord is split anyway; it must only not run away.
      _Length = std::min(GetGaussLegendreRule(kLengthGaussNodes).Integrate(speed, 0.0, _Length),
                         1.25 * _Length);
      Build(start, end);
    }
  }

  double GetLength() const { return _Length; }

  /// The point, or with order 1 the derivative.
  Row Eval(double s, int order) const {
    Row row;
    row.reserve(_Coordinates.size());
    for (const QelMathQuinticX& c : _Coordinates)
      row.push_back(order ? c.EvalFirstDeriv(s) : c.Eval(s));
    return row;
  }

 private:
  // The quintics depend on _Length, so this must run after every change of it.
  void Build(const CurveNode& a, const CurveNode& b) {
    _Coordinates.clear();
    for (std::size_t i = 0; i < a.x.size(); ++i) {
      _Coordinates.emplace_back(a.x[i], a.first[i], a.second[i], b.x[i], b.first[i], b.second[i],
                                _Length);
    }
  }

  double _Length;
  std::vector<QelMathQuinticX> _Coordinates;
};

class BranchInterpolation {
 public:
  // The metric and the curve are held by reference and must outlive this object.
  BranchInterpolation(const QelMathCleverInterpol& metric, const ImplicitCurve& curve,
                      double squaredTolerance)
      : _Metric(metric), _Curve(curve), _SquaredTolerance(squaredTolerance) {}

  /// False when the tolerance was missed or a point is singular.
  bool Run(const QelMathSetOfPointsNDWithVectors& branch) {
    const int last = branch.GetNumberOfPoints() - 1;
    // One point makes no arc, so the run fails with no nodes.
    if (last < 1) return false;
    std::vector<Row> points;
    for (int i = 0; i <= last; ++i)
      points.emplace_back(branch.GetPoint(i), branch.GetPoint(i) + Size());

    bool isMet = true;
    for (int i = 0; i <= last; ++i) {
      // A repeated point would give an arc of length zero.
      if (i > 0 && points[i] == points[i - 1]) continue;
      // The span is the longer of the two neighbouring chords: for points at 0, 1 and 4 on a line,
      // the middle one gets 3. At either end the missing neighbour is the point itself, which adds
      // 0.
      const double span = std::max(numerics::Distance(points[i], points[std::max(i - 1, 0)]),
                                   numerics::Distance(points[i], points[std::min(i + 1, last)]));
      const Row heading(branch.GetVector(i), branch.GetVector(i) + Size());
      std::optional<CurveNode> node = MakeNode(points[i], heading, span);
      if (!node) return false;
      if (_Nodes.empty()) {
        _Nodes.push_back(std::move(*node));
      } else {
        // AppendArcs stands first in the condition, so the arc is built even after an earlier one
        // has missed the tolerance.
        isMet = AppendArcs(std::move(*node), 0) && isMet;
      }
    }
    return isMet;
  }

  const std::vector<CurveNode>& GetNodes() const { return _Nodes; }

 private:
  int Size() const { return _Curve.GetSize(); }

  /// The node at a solution, heading that way; the span is the size of the arcs beside it.
  std::optional<CurveNode> MakeNode(Row x, const Row& heading, double span) const {
    // The clamp removes rounding that would put the point just outside the box. The node itself
    // keeps x as it was given.
    const Row scaled = _Curve.Clamp(_Curve.Scale(x.data()));
    const std::optional<Row> tangent = _Curve.EvalTangent(scaled);
    if (!tangent) return std::nullopt;
    // The length is set to 1 in true values, after unscaling, because the scales change lengths.
    // The sign then follows the heading, as the system's own orientation may run against the
    // branch.
    Row first = numerics::Normalized(_Curve.UnScale(*tangent));
    if (numerics::Dot(first, heading) < 0.0) first = numerics::Scaled(first, -1.0);

    // With this normal the second derivative is perpendicular to the first in true values, as it
    // must be for a curve described by its arc length.
    const std::optional<Row> second = _Curve.EvalAcceleration(
        scaled, _Curve.Scale(first.data()), _Curve.ScaleNormal(first), QelMathh2 * span);
    if (!second) return std::nullopt;
    return CurveNode{0.0, std::move(x), std::move(first), _Curve.UnScale(*second)};
  }

  /// The point of the curve across the arc at s.
  std::optional<Row> Project(const Arc& arc, double s) const {
    // The search stays in the plane through the arc's point and perpendicular to the arc, so the
    // gap is measured across and not along it.
    const auto solution =
        _Curve.Correct(_Curve.Scale(arc.Eval(s, 0).data()), _Curve.ScaleNormal(arc.Eval(s, 1)));
    return solution ? std::optional(_Curve.UnScale(solution->x)) : std::nullopt;
  }

  bool Passes(const Arc& arc) const {
    for (const double ratio : {0.5, 0.25, 0.75}) {
      const double s = ratio * arc.GetLength();
      const std::optional<Row> foot = Project(arc, s);
      if (!foot) return false;
      const double gap = _Metric.SquareDistance(arc.Eval(s, 0).data(), foot->data());
      // Both sides are squares: a gap of 0.02 is compared as 0.0004. The negated form also rejects
      // a NaN.
      if (!(gap <= _SquaredTolerance)) return false;
    }
    return true;
  }

  std::optional<CurveNode> FindMiddle(const Arc& arc, const CurveNode& end) const {
    const double half = 0.5 * arc.GetLength();
    const std::optional<Row> x = Project(arc, half);
    // A foot that falls on either end would leave a half of length zero, so the arc is not split.
    if (!x || *x == end.x || *x == _Nodes.back().x) return std::nullopt;
    return MakeNode(*x, arc.Eval(half, 1), half);
  }

  /// Joins the last node to this one, through as many more as the tolerance needs.
  bool AppendArcs(CurveNode end, int level) {
    const Arc arc(_Nodes.back(), end);
    const bool passes = Passes(arc);
    if (!passes && level < kMaxLevel && _Nodes.size() < kMostNodes) {
      if (std::optional<CurveNode> middle = FindMiddle(arc, end)) {
        // The first half must be finished before the second, which starts from the last node in
        // the list. Its result is kept apart so that the second half is built in any case.
        const bool isFirstHalfMet = AppendArcs(std::move(*middle), level + 1);
        return AppendArcs(std::move(end), level + 1) && isFirstHalfMet;
      }
    }
    // An arc that fails but cannot be split also ends here: its node is added and the result is
    // false. The parameter adds up the lengths, so a node at 2.5 and an arc of 1.5 give 4.
    end.parameter = _Nodes.back().parameter + arc.GetLength();
    _Nodes.push_back(std::move(end));
    return passes;
  }

  const QelMathCleverInterpol& _Metric;
  const ImplicitCurve& _Curve;
  double _SquaredTolerance;
  std::vector<CurveNode> _Nodes;
};

}  // namespace

QelMathCleverInterpol::QelMathCleverInterpol(const QelSoftwareConfiguration* /*configuration*/,
                                             int unknownCount, const QelMathImplicitSystem* system,
                                             const QelMathIntervalND& box, double squaredTolerance,
                                             double /*unused*/, const QelTolerance& /*tolerance*/)
    : _System(system), _Box(box), _SquaredTolerance(squaredTolerance) {
  // The null check must come before the next line, which uses the system. The pointer is kept, so
  // the system must outlive this object.
  QelMathRequire(system, "system", "null, where a system is needed");
  QelRequireEqual(unknownCount, system->GetNumberOfUnknowns(), "dimension",
                  "the number of unknowns of the system");
  QelRequireEqual(box.GetDimension(), unknownCount, "dimension", "the number of unknowns given");
}

double QelMathCleverInterpol::GetSquare3DDistance(const double* a, const double* b) const {
  double sum = 0.0;
  // The sum runs over every dimension of the box, not just three: (1, 2) and (4, 6) give 9 + 16 =
  // 25.
  for (int i = 0; i < _Box.GetDimension(); ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
  return sum;
}

double QelMathCleverInterpol::SquareDistance(const double* a, const double* b) const {
  return GetSquare3DDistance(a, b);
}

QelMathDiagnostic QelMathCleverInterpol::Run(const QelMathSetOfPointsNDWithVectors& branch,
                                             QelMathSetOfPointsND& parameters,
                                             QelMathSetOfPointsND& points,
                                             QelMathSetOfPointsND& firstDerivatives,
                                             QelMathSetOfPointsND& secondDerivatives) const {
  QelRequireEqual(branch.GetDimension(), _Box.GetDimension(), "dimension",
                  "the dimension of the box");
  // While this local object lives, the system's differences are confined to the box; its
  // destructor lifts that when the run returns.
  const ImplicitCurve curve(*_System, _Box);
  BranchInterpolation interpolation(*this, curve, _SquaredTolerance);
  const bool isMet = interpolation.Run(branch);

  parameters.RemoveAll();
  for (QelMathSetOfPointsND* set : {&points, &firstDerivatives, &secondDerivatives}) {
    QelRequireEqual(set->GetDimension(), _Box.GetDimension(), "dimension",
                    "the dimension of the box");
    set->RemoveAll();
  }
  // Entries with the same index in the four sets belong to the same node.
  for (const CurveNode& node : interpolation.GetNodes()) {
    parameters.AddPoint(node.parameter);
    points.AddPoint(node.x.data());
    firstDerivatives.AddPoint(node.first.data());
    secondDerivatives.AddPoint(node.second.data());
  }
  return isMet ? QelMathOK : QelMathKO;
}

}  // namespace galvorn
