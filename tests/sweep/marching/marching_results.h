#pragma once

#include <algorithm>
#include <functional>
#include <memory>

#include "galvorn/core/results.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/numerics/function/hermite.h"

namespace galvorn {

/// Frees a marching result the way callers do: its multiforms and sets, then itself.
struct ResultHolder {
  explicit ResultHolder(QelFrFMultiFormResult* held) : result(held) {}
  ~ResultHolder() {
    if (result) result->DeletePointedObject(nullptr);
  }
  QelFrFMultiFormResult* operator->() const { return result.get(); }
  std::unique_ptr<QelFrFMultiFormResult> result;
};

/// What a visit of a quintic chain is given: the pole (from 0 within the entry), the shape
/// parameters of the segment's two samples (shifted by the entry's start, divided by the scale),
/// the place w in [0, 1] along the segment and the chain's point there.
using ChainPointVisit =
    std::function<void(int pole, double u0, double u1, double w, const QelMathPoint& point)>;

/// Visits `samples` + 1 points of every segment of the quintic Hermite chain of each of the
/// first `poles` poles of a quintic entry, the chain made of the samples' poles and their first
/// and second derivatives by the marching parameter. A pole takes `stride` doubles of the
/// derivative sets: 3, or 4 for weighted poles. Segments without marching length are passed over.
inline void ForEachChainPoint(const QelFrFMultiFormResult& result, int entry, int poles,
                              double scale, double start, int samples, int stride,
                              const ChainPointVisit& visit) {
  const QelMathSetOfPointsND& s = *result.GetParam(entry);
  const QelMathSetOfPointsND& t = *result.GetShapeParam(entry);
  const QelMathSetOfPointsND& d1 = *result.GetTang(entry);
  const QelMathSetOfPointsND& d2 = *result.GetSecondDeriv(entry);
  const QelFrFNurbsMultiForm& form = *result.GetNurbsMultiForm(entry);
  for (int i = 0; i + 1 < s.GetNumberOfPoints(); ++i) {
    const double length = s.GetPoint(i + 1)[0] - s.GetPoint(i)[0];
    if (length <= 0.0) continue;
    const double u0 = (start + t.GetPoint(i)[0]) / scale;
    const double u1 = (start + t.GetPoint(i + 1)[0]) / scale;
    for (int j = 0; j < poles; ++j) {
      const QelMathPoint p0 = form.GetOneControlPoint(j + 1, i + 1);
      const QelMathPoint p1 = form.GetOneControlPoint(j + 1, i + 2);
      const QelMathVector a0 = d1.GetVector3D(i, stride * j) * length;
      const QelMathVector a1 = d1.GetVector3D(i + 1, stride * j) * length;
      const QelMathVector b0 = d2.GetVector3D(i, stride * j) * (length * length);
      const QelMathVector b1 = d2.GetVector3D(i + 1, stride * j) * (length * length);
      for (int q = 0; q <= samples; ++q) {
        const double w = static_cast<double>(q) / samples;
        visit(j, u0, u1, w, QelMathEvalHermiteQuintic(p0, a0, b0, p1, a1, b1, w));
      }
    }
  }
}

/// The largest distance from the quintic Hermite chain of each of `poles` poles of an entry,
/// from `firstPole` of the shape, to its closed form, 51 points a segment: the foot of each is
/// found by Newton on the shape parameter, from where the chain's own marching parameter puts it,
/// the derivative of (P - x) . P' taken by central differences.
inline double ChainDeviation(const QelFrFMultiFormResult& result, int entry, int firstPole,
                             int poles, double scale, double start,
                             const std::function<QelMathPoint(int, double)>& pole,
                             const std::function<QelMathVector(int, double)>& derivative) {
  double worst = 0.0;
  ForEachChainPoint(result, entry, poles, scale, start, 50, 3,
                    [&](int j, double u0, double u1, double w, const QelMathPoint& x) {
                      const int k = firstPole + j;
                      double u = u0 + w * (u1 - u0);
                      for (int it = 0; it < 30; ++it) {
                        const QelMathVector e = pole(k, u) - x;
                        const QelMathVector g = derivative(k, u);
                        const double h = 1e-6;
                        const double fp = ((pole(k, u + h) - x).Dot(derivative(k, u + h)) -
                                           (pole(k, u - h) - x).Dot(derivative(k, u - h))) /
                                          (2 * h);
                        if (fp == 0.0) break;
                        u -= e.Dot(g) / fp;
                      }
                      worst = std::max(worst, pole(k, u).DistanceTo(x));
                    });
  return worst;
}

}  // namespace galvorn
