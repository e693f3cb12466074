/*
 * Finds the minimum or maximum of a function of two variables on a rectangle, by a global search
 * or a local one. The global search samples sign x f on a grid, starts descents from the lowest
 * samples that no neighbour undercuts, and appends the best point, so a maximum is the minimum for
 * sign -1. The local search moves the caller's x and y: each round builds a quadratic model at the
 * current point, takes its step, and halves that step until f falls.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/numerics/solver/extrema.h"
#include "platform/numerics/function/options.h"
#include "platform/numerics/solver/box_minimizer.h"
#include "platform/numerics/solver/sampling.h"

namespace galvorn {
namespace {

using numerics::Row;
using Pair = std::array<double, 2>;
using Rectangle = std::array<QelMathInterval, 2>;

constexpr int kDefaultSamples = 17;
constexpr std::size_t kRefinedValleys = 8;

// std::lerp returns the ends exactly at ratios 0 and 1, so an extremum on the border gets the
// bound itself and not a rounded neighbour.
Pair FromUnitSquare(const Rectangle& sides, const Row& ratios) {
  return {std::lerp(sides[0].GetStart(), sides[0].GetEnd(), ratios[0]),
          std::lerp(sides[1].GetStart(), sides[1].GetEnd(), ratios[1])};
}

/// sign x f on an even grid, with y fastest.
class HeightGrid {
 public:
  HeightGrid(const QelMathFunctionXY& f, const Rectangle& sides, double sign,
             const QelMathAttrList* attributes)
      : _XCount(ReadCount(attributes, "SamplingPointsX")),
        _YCount(ReadCount(attributes, "SamplingPointsY")),
        _Heights(static_cast<std::size_t>(_XCount) * _YCount) {
    // The rows made by Spread are temporaries that live until the end of this statement, so their
    // pointers hold for this call only.
    f.EvalGrid(_XCount, Spread(sides[0], _XCount).data(), _YCount, Spread(sides[1], _YCount).data(),
               _Heights.data());
    // A NaN would break the ordering that the sort and the comparisons rely on. HUGE_VAL replaces
    // it after the sign is applied, so such a sample ranks highest in a search for a maximum too.
    for (double& height : _Heights) height = std::isfinite(height) ? sign * height : HUGE_VAL;
  }

  const Row& GetHeights() const { return _Heights; }
  /// Where sample k lies on the unit square.
  Row GetRatios(int k) const {
    // With 17 samples each way, k = 20 is row 1 and column 3, which gives the ratios 1/16 and
    // 3/16.
    const int row = k / _YCount;
    return {row / (_XCount - 1.0), (k % _YCount) / (_YCount - 1.0)};
  }

  /// The samples that no neighbour undercuts, lowest first; never none.
  std::vector<int> ListValleys() const {
    // The lowest sample always passes, so callers may index entry 0. Equal neighbours do not
    // undercut each other, so a level stretch can give many valleys; the stable sort keeps such
    // ties in grid order.
    std::vector<int> valleys;
    for (int k = 0; k < _XCount * _YCount; ++k) {
      if (IsValley(k / _YCount, k % _YCount)) valleys.push_back(k);
    }
    std::stable_sort(valleys.begin(), valleys.end(),
                     [this](int a, int b) { return _Heights[a] < _Heights[b]; });
    return valleys;
  }

 private:
  static int ReadCount(const QelMathAttrList* attributes, const char* name) {
    // The number is cut to an integer, 9.8 to 9, and raised to at least 2, because GetRatios
    // divides by the count less one.
    const double count = numerics::FindNumber(attributes, name).value_or(kDefaultSamples);
    return std::max(static_cast<int>(count), 2);
  }

  static Row Spread(const QelMathInterval& side, int count) {
    Row values(count);
    for (int k = 0; k < count; ++k) values[k] = numerics::EvenSample(side, k, count - 1);
    return values;
  }

  bool IsValley(int i, int j) const {
    // The window stops at the edges of the grid, so a corner is compared with 3 neighbours and an
    // inner sample with 8.
    for (int p = std::max(i - 1, 0); p <= std::min(i + 1, _XCount - 1); ++p) {
      for (int q = std::max(j - 1, 0); q <= std::min(j + 1, _YCount - 1); ++q) {
        if (_Heights[p * _YCount + q] < _Heights[i * _YCount + j]) return false;
      }
    }
    return true;
  }

  int _XCount;
  int _YCount;
  Row _Heights;
};

/// Appends the global minimum of sign x f. The descents work on the unit square.
QelMathDiagnostic AppendLowest(const QelMathFunctionXY& f, const Rectangle& sides, double sign,
                               const QelMathAttrList* attributes, QelMathSetOfPointsND& result) {
  QelRequireEqual(result.GetDimension(), 2, "dimension", "the (x, y) of an extremum");
  const HeightGrid grid(f, sides, sign, attributes);
  std::vector<int> valleys = grid.ListValleys();
  // The search starts from the lowest sample, so a descent can replace it only by something lower.
  numerics::BoxMinimum best{grid.GetRatios(valleys[0]), grid.GetHeights()[valleys[0]], QelMathOK};

  const double spread =
      *std::max_element(grid.GetHeights().begin(), grid.GetHeights().end()) - best.value;
  // Without the attribute only an exactly level grid counts as constant. The lowest sample is then
  // the answer and no descent runs.
  const bool isConstant = spread <= numerics::FindNumber(attributes, "TolForCst").value_or(0.0);
  // The list is sorted, so cutting it keeps the lowest: of 20 valleys the first 8 are refined.
  valleys.resize(isConstant ? 0 : std::min(valleys.size(), kRefinedValleys));

  const QelMathInterval unitSides[] = {{0.0, 1.0}, {0.0, 1.0}};
  const QelMathIntervalND unitSquare(2, unitSides);
  const auto height = [&](const Row& ratios) {
    const Pair point = FromUnitSquare(sides, ratios);
    return sign * f.Eval(point[0], point[1]);
  };
  for (const int valley : valleys) {
    numerics::BoxMinimum bottom =
        numerics::MinimizeInBox({unitSquare, height, nullptr, QelMathh1}, grid.GetRatios(valley));
    if (bottom.value < best.value) best = std::move(bottom);
  }
  // The point is appended even when KO follows, which says that at least one sample was not
  // finite.
  result.AddPoint(FromUnitSquare(sides, best.x).data());
  return numerics::IsFinite(grid.GetHeights()) ? QelMathOK : QelMathKO;
}

/// The Taylor model of f at a point, with each variable in units of its side of the rectangle.
/// A variable that the gradient presses against its bound is left out.
class QuadraticModel {
 public:
  QuadraticModel(const QelMathFunctionXY& f, const Rectangle& sides, const Pair& at) {
    f.Eval(at[0], at[1], kEvalValue | kEvalFirstDeriv | kEvalSecondDeriv, &_Value, &_G[0], &_G[1],
           &_H[0], &_Mixed, &_H[1]);
    for (int i = 0; i < 2; ++i) {
      // At a bound, a variable is held if going downhill would leave the rectangle: at the start
      // of the side with slope 3, f falls only outwards. Its unit becomes 0, which removes it from
      // the gradient, the Hessian and the step. The test is made anew for each model, so a
      // variable is free again once its slope turns.
      const bool isHeld = (at[i] <= sides[i].GetStart() && _G[i] >= 0.0) ||
                          (at[i] >= sides[i].GetEnd() && _G[i] <= 0.0);
      _Unit[i] = isHeld ? 0.0 : sides[i].GetLength();
      _G[i] *= _Unit[i];
      _H[i] *= _Unit[i] * _Unit[i];
      _Mixed *= _Unit[i];
    }
  }

  double GetValue() const { return _Value; }
  bool IsFinite() const { return std::isfinite(_Value + _G[0] + _G[1] + _H[0] + _H[1] + _Mixed); }

  /// The Newton step, in true units. The Hessian is shifted until it is positive, and by the norm
  /// of the gradient more, which keeps the step within the size of the rectangle.
  Pair GetStep() const {
    constexpr double kLeastShiftRatio = 1e-12;
    const double gradient = std::hypot(_G[0], _G[1]);
    if (gradient == 0.0) return {0.0, 0.0};
    // The eigenvalues of the Hessian are mean - radius and mean + radius. For H = (-3, 1), no
    // mixed term and G = (4, 0), the mean is -1 and the radius 2, so the shift is 2 x 3 + 4 = 10
    // and the step is -4/7 of the first side.
    const double mean = 0.5 * (_H[0] + _H[1]);
    const double radius = std::hypot(0.5 * (_H[0] - _H[1]), _Mixed);
    const double shift = 2.0 * std::max(radius - mean, 0.0) + gradient + kLeastShiftRatio * radius;
    const double a = _H[0] + shift;
    const double c = _H[1] + shift;
    const double determinant = a * c - _Mixed * _Mixed;
    return {_Unit[0] * (_Mixed * _G[1] - c * _G[0]) / determinant,
            _Unit[1] * (_Mixed * _G[0] - a * _G[1]) / determinant};
  }

 private:
  double _Value = 0.0;
  Pair _G{};
  Pair _H{};
  double _Mixed = 0.0;
  Pair _Unit{};
};

/// The first point, along the step and its halves, at which f is lower.
std::optional<Pair> FindLowerPoint(const QelMathFunctionXY& f, const Rectangle& sides,
                                   const Pair& from, const QuadraticModel& model) {
  constexpr int kMaxHalvings = 40;
  constexpr double kLeastMoveRatio = 1e-12;
  const Pair step = model.GetStep();
  for (int halvings = 0; halvings < kMaxHalvings; ++halvings) {
    Pair trial;
    bool moves = false;
    for (int i = 0; i < 2; ++i) {
      // Clamping comes before the test for movement, so a step that only pushes against a bound
      // counts as no move and ends the search.
      trial[i] = sides[i].Clamp(from[i] + std::ldexp(step[i], -halvings));
      moves = moves || std::abs(trial[i] - from[i]) > kLeastMoveRatio * sides[i].GetLength();
    }
    if (!moves) break;
    // The strict comparison makes f fall with each accepted point. A NaN fails it and leads to the
    // next halving.
    if (f.Eval(trial[0], trial[1]) < model.GetValue()) return trial;
  }
  return std::nullopt;
}

}  // namespace

QelMathDiagnostic MaximizeFunctionXY(const QelMathFunctionXY& f, const QelMathInterval& xInterval,
                                     const QelMathInterval& yInterval, QelMathSetOfPointsND& result,
                                     const QelMathAttrList* attributes,
                                     const QelSoftwareConfiguration* /*configuration*/) {
  // Only the position is appended, not the value, so the sign needs no undoing.
  return AppendLowest(f, {xInterval, yInterval}, -1.0, attributes, result);
}

QelMathDiagnostic MinimizeFunctionXY(const QelMathFunctionXY& f, const QelMathInterval& xInterval,
                                     const QelMathInterval& yInterval, QelMathSetOfPointsND& result,
                                     const QelMathAttrList* attributes,
                                     const QelSoftwareConfiguration* /*configuration*/) {
  return AppendLowest(f, {xInterval, yInterval}, 1.0, attributes, result);
}

// On entry x and y are the start, which is first clamped into the rectangle; on return they are
// the last accepted point, whatever the diagnostic. KO means that the model there was not finite,
// OK that no lower point was found along the step, and the iteration limit that 100 steps each
// still lowered f.
QelMathDiagnostic MinimizeNewtonFunctionXY(const QelMathFunctionXY& f, double& x, double& y,
                                           const QelMathInterval& xInterval,
                                           const QelMathInterval& yInterval,
                                           const QelTolerance& /*tolerance*/,
                                           const QelMathAttrScaleOption* /*scaleOption*/,
                                           const QelSoftwareConfiguration* /*configuration*/) {
  constexpr int kMaxSteps = 100;
  const Rectangle sides = {xInterval, yInterval};
  x = xInterval.Clamp(x);
  y = yInterval.Clamp(y);
  for (int i = 0; i < kMaxSteps; ++i) {
    const QuadraticModel model(f, sides, {x, y});
    if (!model.IsFinite()) return QelMathKO;
    const std::optional<Pair> lower = FindLowerPoint(f, sides, {x, y}, model);
    if (!lower) return QelMathOK;
    x = (*lower)[0];
    y = (*lower)[1];
  }
  return QelMathIterationLimit;
}

}  // namespace galvorn
