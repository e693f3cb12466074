#include "platform/analysis/surface_fit/surface_source.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "galvorn/platform/analysis/continuity_analysis.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/numerics/function/function_xy.h"
#include "platform/numerics/function/stencil.h"

namespace galvorn::analysis {
namespace {

/// The steps of the differences of first and second order, relative to the range.
constexpr double kFirstOrderStep = 1e-5;
constexpr double kSecondOrderStep = 1e-3;

/// How far beyond a banned band a sample moves, relative to the range.
constexpr double kBandMargin = 1e-9;

/// What a break tested only to the second order is called when it shows no jump up to it, as the
/// oldest rule has it: C3, though its third derivatives were never compared.
constexpr int kContinuityTestedToTheSecondOrder = 3;

void RequireFinitePoint(const double* point) {
  QelMathRequire(
      std::isfinite(point[0]) && std::isfinite(point[1]) && std::isfinite(point[2]),
      "value of the surface",
      [&] { return QelDescribeValue("(%g, %g, %g) is not finite", point[0], point[1], point[2]); });
}

/// The highest order that all three functions compute themselves, at most 2.
int ExactOrderOf(const QelMathFunctionXY* const* functions) {
  int order = 2;
  for (int c = 0; c < 3; ++c) {
    if (!functions[c]->IsOption(kEvalValue | kEvalFirstDeriv | kEvalSecondDeriv)) {
      order = std::min(order, functions[c]->IsOption(kEvalValue | kEvalFirstDeriv) ? 1 : 0);
    }
  }
  return order;
}

double FunctionPartial(const QelMathFunctionXY& f, double u, double v, int a, int b) {
  switch (3 * a + b) {
    case 0:
      return f.Eval(u, v);
    case 1:
      return f.EvalFirstDerivY(u, v);
    case 2:
      return f.EvalSecondDerivYY(u, v);
    case 3:
      return f.EvalFirstDerivX(u, v);
    case 4:
      return f.EvalSecondDerivXY(u, v);
    case 6:
      return f.EvalSecondDerivXX(u, v);
    default:
      QelMathRequire(false, "order of a partial derivative",
                     "not one of the partials up to the second order");
      return 0;
  }
}

}  // namespace

SurfaceSource::SurfaceSource(const QelSurface& surface, const QelMathInterval& u,
                             const QelMathInterval& v)
    : _Surface(&surface), _Ranges{u, v}, _ExactOrder(QelSurEvalLocal::kMaxOrder) {}

SurfaceSource::SurfaceSource(const QelMathFunctionXY* x, const QelMathFunctionXY* y,
                             const QelMathFunctionXY* z, const QelMathInterval& u,
                             const QelMathInterval& v)
    : _Functions{x, y, z}, _Ranges{u, v}, _ExactOrder(ExactOrderOf(_Functions)) {}

void SurfaceSource::SetBannedBands(int direction, std::vector<BannedBand> bands) {
  std::sort(bands.begin(), bands.end(),
            [](const BannedBand& a, const BannedBand& b) { return a.low < b.low; });
  _Bands[direction] = std::move(bands);
}

bool SurfaceSource::IsBanned(int direction, double t) const {
  for (const BannedBand& band : _Bands[direction]) {
    if (t >= band.low && t <= band.high) return true;
  }
  return false;
}

// A band is closed, so the value moves a little beyond its nearer edge. Bands may overlap, so the
// place reached is tested again, a bounded number of times.
double SurfaceSource::OutsideBands(int direction, double t) const {
  const std::vector<BannedBand>& bands = _Bands[direction];
  const QelMathInterval& range = _Ranges[direction];
  const double margin = kBandMargin * range.GetLength();
  for (std::size_t pass = 0; pass <= bands.size() && IsBanned(direction, t); ++pass) {
    for (const BannedBand& band : bands) {
      if (t >= band.low && t <= band.high) {
        t = t - band.low < band.high - t ? band.low - margin : band.high + margin;
        break;
      }
    }
  }
  return t;
}

void SurfaceSource::Eval(double u, double v, double* point) const {
  if (_Surface) {
    const QelMathPoint p = _Surface->EvalPoint(_Surface->CreateParam(u, v));
    point[0] = p.GetX(), point[1] = p.GetY(), point[2] = p.GetZ();
  } else {
    for (int c = 0; c < 3; ++c) point[c] = _Functions[c]->Eval(u, v);
  }
  RequireFinitePoint(point);
}

void SurfaceSource::EvalPartial(double u, double v, int a, int b, double* partial) const {
  QelMathRequire(a >= 0 && b >= 0 && a <= 2 && b <= 2, "order of a partial derivative", [&] {
    return QelDescribeValue("%d in u and %d in v are not both between 0 and 2", a, b);
  });
  if (a + b <= _ExactOrder) {
    EvalExact(u, v, a, b, partial);
  } else {
    // As much of the order as the input computes, the rest by differences of that.
    const int exactA = std::min(a, _ExactOrder);
    const int exactB = std::min(b, _ExactOrder - exactA);
    Differenced(u, v, a, b, exactA, exactB, partial);
  }
  RequireFinitePoint(partial);
}

// At the high end of the range a surface is read on the arc on the left, as from inside.
void SurfaceSource::EvalExact(double u, double v, int a, int b, double* partial) const {
  if (a + b == 0) return Eval(u, v, partial);
  if (_Surface) {
    QelSurParam param = _Surface->CreateParam(u, v);
    param.SetArcHints(u >= _Ranges[kU].GetEnd() ? QelSurParam::kLeftArc : QelSurParam::kRightArc,
                      v >= _Ranges[kV].GetEnd() ? QelSurParam::kLeftArc : QelSurParam::kRightArc);
    QelMathVector partials[QelPartialCount(QelSurEvalLocal::kMaxOrder)];
    _Surface->EvalPartials(param, a + b, partials);
    const QelMathVector& d = partials[QelPartialIndex(a, b)];
    partial[0] = d.GetX(), partial[1] = d.GetY(), partial[2] = d.GetZ();
    return;
  }
  for (int c = 0; c < 3; ++c) partial[c] = FunctionPartial(*_Functions[c], u, v, a, b);
}

void SurfaceSource::Differenced(double u, double v, int a, int b, int exactA, int exactB,
                                double* partial) const {
  const auto stencilOf = [&](int order, int direction, double t) {
    if (order == 0) return numerics::Stencil{1, {t}, {1.0}};
    const QelMathInterval& range = _Ranges[direction];
    const double step = (order == 1 ? kFirstOrderStep : kSecondOrderStep) * range.GetLength();
    return numerics::MakeStencil(order, t, step, range.GetStart(), range.GetEnd());
  };
  const numerics::Stencil inU = stencilOf(a - exactA, kU, u);
  const numerics::Stencil inV = stencilOf(b - exactB, kV, v);
  QelMathRequire(inU.count > 0 && inV.count > 0, "range of a difference",
                 "no step of the difference fits in the range");
  std::fill_n(partial, 3, 0.0);
  for (int i = 0; i < inU.count; ++i) {
    for (int j = 0; j < inV.count; ++j) {
      double value[3];
      EvalExact(inU.at[i], inV.at[j], exactA, exactB, value);
      for (int c = 0; c < 3; ++c) partial[c] += inU.weights[i] * inV.weights[j] * value[c];
    }
  }
}

const QelKnotVector* SurfaceSource::Knots(int direction) const {
  if (!_Surface) return nullptr;
  return direction == kU ? _Surface->GetKnotVectorU() : _Surface->GetKnotVectorV();
}

std::vector<SurfaceBreak> SurfaceSource::Breaks(int direction, int testedOrder) const {
  if (!_Surface) return {};
  const QelSurLimits limits(_Ranges[kU].GetStart(), _Ranges[kV].GetStart(), _Ranges[kU].GetEnd(),
                            _Ranges[kV].GetEnd());
  // The analysis names lines: those of constant v for its direction 1.
  const int analysisDirection = direction == kU ? 2 : 1;
  // A break without a jump up to the order tested is smooth to that order as far as one can tell.
  const int smooth = std::max(testedOrder, kContinuityTestedToTheSecondOrder);
  std::vector<SurfaceBreak> breaks;
  // Every break first, then those that jump up to each order, from the highest: a break found at
  // an order k is C(k - 1).
  for (int order = testedOrder + 1; order >= 0; --order) {
    std::unique_ptr<QelSurContAnalysis> analysis(QelCreateSurContAnalysis(_Surface, limits));
    analysis->SetOrder(order == testedOrder + 1 ? QelEveryBreakOrder : order);
    analysis->Run();
    for (int i = 0; i < analysis->GetNumberOfDiscontinuities(analysisDirection); ++i) {
      const double t = analysis->GetDiscontinuity(analysisDirection, i);
      auto found = std::find_if(breaks.begin(), breaks.end(),
                                [t](const SurfaceBreak& known) { return known.t == t; });
      if (found == breaks.end()) {
        breaks.push_back({t, smooth});
        found = breaks.end() - 1;
      }
      if (order <= testedOrder) found->continuity = order - 1;
    }
  }
  std::sort(breaks.begin(), breaks.end(),
            [](const SurfaceBreak& a, const SurfaceBreak& b) { return a.t < b.t; });
  return breaks;
}

}  // namespace galvorn::analysis
