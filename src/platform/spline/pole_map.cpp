#include "platform/spline/pole_map.h"

#include <algorithm>

#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/invalid_value.h"

namespace galvorn {
namespace {

/// Builds a map from `computeFactors(old knots around the arc, inner knots of the new pole, out)`.
/// The old arc is the first one in the support of the new pole, which keeps the factors convex.
template <class ComputeFactors>
QelPoleMap BuildMap(const QelKnotVector& source, const QelKnotVector& target,
                    const ComputeFactors& computeFactors) {
  const int count = target.GetNumberOfControlPoints();
  QelPoleMap map{target, source.GetDegree() + 1, std::vector<int>(count), {}};
  map.factors.resize(static_cast<std::size_t>(count) * map.factorCount);

  const double* flat = target.GetFlatKnots().data();
  const double* knots = source.GetKnots();
  int arc = QelSearchSpan(knots, source.GetNumberOfKnots(), flat[0]) + 1;
  for (int pole = 0; pole < count; ++pole) {
    while (arc < source.GetNumberOfArcs() && knots[arc] <= flat[pole]) ++arc;
    map.firstPoles[pole] = source.GetFirstControlPointOfArc(arc) - 1;
    computeFactors(source.GetKnotsAroundArc(arc), flat + pole + 1,
                   &map.factors[pole * map.factorCount]);
  }
  return map;
}

}  // namespace

QelPoleMap QelRefinementMap(const QelKnotVector& source, const QelKnotVector& target) {
  const int degree = source.GetDegree();
  QelMathRequire(target.GetDegree() == degree && !target.IsPeriodic(), "finer knot vector", [&] {
    return QelDescribeValue("of degree %d%s, where an open one of degree %d is needed",
                            target.GetDegree(), target.IsPeriodic() ? ", periodic" : "", degree);
  });
  return BuildMap(source, target, [&](const double* knots, const double* arguments, double* out) {
    QelBlossomFactors(degree, knots, arguments, out);
  });
}

QelPoleMap QelDegreeRaisingMap(const QelKnotVector& source) {
  const int degree = source.GetDegree();
  QelKnotVector target = source;
  target.RemovePeriodicity();
  target.SetDegree(degree + 1);

  // The raised blossom is the mean of the old ones with one argument left out. Leaving out any
  // copy of a repeated argument gives the same term.
  std::vector<double> kept(degree);
  std::vector<double> term(degree + 1);
  return BuildMap(source, target, [&](const double* knots, const double* arguments, double* out) {
    const double* end = arguments + degree + 1;
    for (const double* leftOut = arguments; leftOut != end;) {
      const double* next = std::upper_bound(leftOut, end, *leftOut);
      std::copy(leftOut + 1, end, std::copy(arguments, leftOut, kept.begin()));
      QelBlossomFactors(degree, knots, kept.data(), term.data());
      const double share = static_cast<double>(next - leftOut) / (degree + 1);
      for (int j = 0; j <= degree; ++j) out[j] += share * term[j];
      leftOut = next;
    }
  });
}

}  // namespace galvorn
