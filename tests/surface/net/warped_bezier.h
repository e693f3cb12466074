#pragma once

// A curve of space that only an approximation makes a NURBS curve.

#include <cmath>
#include <utility>
#include <vector>

#include "galvorn/platform/geometry/curve_evaluation.h"
#include "galvorn/platform/geometry/foreign_curve.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/vector.h"

namespace galvorn::net_measures {

/// A Bezier arc of space on [t0, t1] run at the parameter s = (e^(a u) - 1) / (e^a - 1) of
/// u = (t - t0) / (t1 - t0): no polynomial, so that only an approximation makes it a NURBS curve.
class WarpedBezier : public QelForeignCurveData {
 public:
  WarpedBezier(std::vector<QelMathPoint> poles, double t0, double t1, double a)
      : _Poles(std::move(poles)), _T0(t0), _T1(t1), _A(a), _Limits(t0, t1) {}

  void Eval(const QelCrvParam& param, const QelCrvEvalCommand&,
            QelCrvEvalLocal& local) const override {
    const double length = _T1 - _T0;
    const double u = (param.GetParam() - _T0) / length;
    const double e = std::exp(_A * u);
    const double k = 1.0 / (std::exp(_A) - 1.0);
    const double s = (e - 1.0) * k;
    const double s1 = _A * e * k / length;
    const double s2 = _A * s1 / length;
    const double s3 = _A * s2 / length;
    QelMathVector b[4];
    Bezier(s, b);
    local.SetPoint(QelMathPoint(b[0].GetX(), b[0].GetY(), b[0].GetZ()));
    local.SetFirstDeriv(s1 * b[1]);
    local.SetSecondDeriv(s1 * s1 * b[2] + s2 * b[1]);
    local.SetThirdDeriv(s1 * s1 * s1 * b[3] + 3 * s1 * s2 * b[2] + s3 * b[1]);
  }
  using QelForeignCurveData::Eval;

  WarpedBezier* Clone(QelCloneManager&) const override {
    return new WarpedBezier(_Poles, _T0, _T1, _A);
  }
  void SetLimits(const QelCrvLimits& limits) override { _Limits = limits; }
  void GetLimits(QelCrvLimits& limits) const override { limits = _Limits; }
  void GetMaxLimits(QelCrvLimits& limits) const override { limits = QelCrvLimits(_T0, _T1); }

 private:
  /// The point and first three derivatives of the Bezier arc at s, by de Casteljau's steps on its
  /// poles and on those of its hodographs.
  void Bezier(double s, QelMathVector (&result)[4]) const {
    std::vector<QelMathVector> level;
    for (const QelMathPoint& pole : _Poles)
      level.emplace_back(pole.GetX(), pole.GetY(), pole.GetZ());
    double factor = 1.0;
    for (int order = 0; order < 4; ++order) {
      std::vector<QelMathVector> work = level;
      for (std::size_t n = work.size(); n > 1; --n) {
        for (std::size_t i = 0; i + 1 < n; ++i) work[i] = (1 - s) * work[i] + s * work[i + 1];
      }
      result[order] = factor * (work.empty() ? QelMathVector(0, 0, 0) : work[0]);
      // The hodograph: n (P[i + 1] - P[i]).
      const int degree = static_cast<int>(level.size()) - 1;
      for (int i = 0; i < degree; ++i) level[i] = level[i + 1] - level[i];
      if (!level.empty()) level.pop_back();
      factor *= degree;
    }
  }

  std::vector<QelMathPoint> _Poles;
  double _T0, _T1, _A;
  QelCrvLimits _Limits;
};

}  // namespace galvorn::net_measures
