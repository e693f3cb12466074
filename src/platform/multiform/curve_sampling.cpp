#include "platform/multiform/curve_sampling.h"

#include <vector>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/set_of_points_nd.h"

namespace galvorn {
namespace {

constexpr int kMostArcs = 10000;
constexpr int kCheckSteps = 8;
/// A tenth of the resolution, less a margin for what happens between the checked points.
constexpr double kResolutionRatio = 0.09;

struct HermiteNode {
  double t;
  QelMathVector point;
  QelMathVector d1;
  QelMathVector d2;
};

/// The Bezier poles of the quintic between two nodes.
std::array<QelMathVector, 6> QuinticPoles(const HermiteNode& a, const HermiteNode& b) {
  const double h = b.t - a.t;
  return {a.point,
          a.point + a.d1 * (h / 5),
          a.point + a.d1 * (2 * h / 5) + a.d2 * (h * h / 20),
          b.point - b.d1 * (2 * h / 5) + b.d2 * (h * h / 20),
          b.point - b.d1 * (h / 5),
          b.point};
}

/// Samples a curve into runs of nodes; a new run starts wherever the curve is not C2.
class QuinticSampler {
 public:
  QuinticSampler(const QelCurve& curve, bool inUV, const QelTolerance& tolerance)
      : _Curve(curve),
        _PCurve(inUV ? static_cast<const QelPCurve*>(&curve) : nullptr),
        _Tolerance(tolerance) {}

  /// The next piece on which the curve is smooth.
  void AddPiece(const QelCrvLimits& piece) {
    const HermiteNode start = NodeAt(piece.GetLow());
    if (_Runs.empty() || !IsC2(_Runs.back().back(), start, piece.GetLength()))
      _Runs.push_back({start});

    std::vector<HermiteNode>& run = _Runs.back();
    std::vector<HermiteNode> ahead = {NodeAt(piece.GetHigh())};  // the nearest comes last
    while (!ahead.empty()) {
      if (IsCloseEnough(run.back(), ahead.back())) {
        run.push_back(ahead.back());
        ahead.pop_back();
        QelMathRequire(++_ArcCount <= kMostArcs, "number of arcs", [&] {
          return QelDescribeValue("%d is above %d, the most a sampled curve gets", _ArcCount,
                                  kMostArcs);
        });
      } else {
        const double middle = 0.5 * (run.back().t + ahead.back().t);
        QelMathRequire(middle > run.back().t && middle < ahead.back().t, "continuity of the curve",
                       [&] {
                         return QelDescribeValue(
                             "its points at %.17g and %.17g are apart, where no parameter lies "
                             "between them: it jumps",
                             run.back().t, ahead.back().t);
                       });
        ahead.push_back(NodeAt(_Curve.CreateParam(middle)));
      }
    }
  }

  QelMathNurbsMultiForm GetResult() const {
    constexpr double kAnyGap = -1.0;
    std::vector<QelMathNurbsMultiForm> pieces;
    pieces.reserve(_Runs.size());
    std::vector<const QelMathNurbsMultiForm*> addresses;
    for (const std::vector<HermiteNode>& run : _Runs)
      addresses.push_back(&pieces.emplace_back(Interpolate(run)));
    return {nullptr, addresses.data(), static_cast<int>(addresses.size()), kAnyGap, &_Tolerance};
  }

 private:
  HermiteNode NodeAt(const QelCrvParam& param) const {
    if (!_PCurve) {
      QelCrvDerivatives values;
      _Curve.EvalDerivatives(param, 2, values);
      return {param.GetParam(), values[0], values[1], values[2]};
    }
    QelUVDerivatives values;
    _PCurve->EvalUVDerivatives(param, 2, values);
    const auto lifted = [&](int order) {
      return QelMathVector(values[order].GetX(), values[order].GetY(), 0.0);
    };
    return {param.GetParam(), lifted(0), lifted(1), lifted(2)};
  }

  /// Whether the two sides of a break differ by no more than noise over the length that follows.
  bool IsC2(const HermiteNode& before, const HermiteNode& after, double length) const {
    const double jump = (after.point - before.point).Norm() +
                        length * (after.d1 - before.d1).Norm() +
                        length * length * (after.d2 - before.d2).Norm();
    return jump <= _Tolerance.GetNoiseLength();
  }

  bool IsCloseEnough(const HermiteNode& a, const HermiteNode& b) const {
    const std::array<QelMathVector, 6> poles = QuinticPoles(a, b);
    for (int step = 1; step < kCheckSteps; ++step) {
      const double ratio = static_cast<double>(step) / kCheckSteps;
      std::array<QelMathVector, 6> low, high;
      QelSplitBezier(5, reinterpret_cast<const double*>(poles.data()), 3, ratio,
                     reinterpret_cast<double*>(low.data()), reinterpret_cast<double*>(high.data()));
      const QelMathPoint exact = _Curve.EvalPoint(_Curve.CreateParam(a.t + ratio * (b.t - a.t)));
      if (!(In3D(high[0]).DistanceTo(exact) <= kResolutionRatio * _Tolerance.GetResolution()))
        return false;
    }
    return true;
  }

  QelMathPoint In3D(const QelMathVector& point) const {
    if (!_PCurve) return QelMathPoint(point);
    const QelSurface* support = _PCurve->GetSupport();
    return support->EvalPoint(support->CreateParam(point.GetX(), point.GetY()));
  }

  QelMathNurbsMultiForm Interpolate(const std::vector<HermiteNode>& run) const {
    const int count = static_cast<int>(run.size());
    const int dimension = _PCurve ? 2 : 3;
    QelMathSetOfPointsND points(dimension, count), d1(dimension, count), d2(dimension, count);
    std::vector<double> knots;
    for (const HermiteNode& node : run) {
      knots.push_back(node.t);
      points.AddPoint(node.point.Data());
      d1.AddPoint(node.d1.Data());
      d2.AddPoint(node.d2.Data());
    }
    return {nullptr, QelKnotVector::CreateClamped(1, knots, 1), points, d1, &d2, &_Tolerance};
  }

  const QelCurve& _Curve;
  const QelPCurve* _PCurve;  // null when the 3D points are wanted
  const QelTolerance& _Tolerance;
  std::vector<std::vector<HermiteNode>> _Runs;
  int _ArcCount = 0;
};

}  // namespace

QelMathNurbsMultiForm QelApproachByQuintics(const QelCurve& curve, const QelCrvLimits& limits,
                                            bool inUV, const QelTolerance& tolerance) {
  QuinticSampler sampler(curve, inUV, tolerance);
  for (const QelCrvLimits& piece : curve.SplitAtKnots(limits)) sampler.AddPiece(piece);
  return sampler.GetResult();
}

}  // namespace galvorn
