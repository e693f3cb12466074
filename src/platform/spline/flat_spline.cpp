/*
 * Converts a spline to flat arrays of knots and poles and back, and takes knots out in between. A
 * stretch can be cut out with CopyWindow, thinned with RemoveKnotOnce and put back with
 * ReplaceWindow. Each removal drops one pole with its knot, which keeps the pairing of poles and
 * knots.
 */
#include "platform/spline/flat_spline.h"

#include "galvorn/platform/spline/band_least_squares.h"

namespace galvorn {

QelFlatSpline::QelFlatSpline(const QelSpline& spline)
    : degree(spline.knots.GetDegree()),
      width(spline.width),
      knots(spline.knots.GetFlatKnots().begin(), spline.knots.GetFlatKnots().end()),
      poles(spline.poles) {}

void QelFlatSpline::CopyWindow(const QelFlatSpline& whole, int first, int last) {
  degree = whole.degree;
  width = whole.width;
  knots.assign(whole.knots.begin() + first, whole.knots.begin() + last + degree + 2);
  poles.assign(whole.Pole(first), whole.Pole(last + 1));
}

// Erasing first leaves as many slots from `first` on as the window has entries, so the copies
// overwrite the old stretch and nothing after it.
void QelFlatSpline::ReplaceWindow(const QelFlatSpline& window, int first, int removed) {
  knots.erase(knots.begin() + first, knots.begin() + first + removed);
  poles.erase(poles.begin() + first * width, poles.begin() + (first + removed) * width);
  std::copy(window.knots.begin(), window.knots.end(), knots.begin() + first);
  std::copy(window.poles.begin(), window.poles.end(), Pole(first));
}

// `value` must equal a knot exactly. For degree 2 and knots 0 0 0 1 2 2 2, removing 1 gives
// lastCopy 3, before 0 and after 3: three poles replace four.
void QelFlatSpline::RemoveKnotOnce(double value) {
  const int lastCopy = LastKnotUpTo(value);
  const int before = lastCopy - degree - 1;  // the two poles that stay
  const int after = FirstKnotFrom(value);
  const int newCount = after - before;  // from one to the other

  std::vector<double> replacement(Pole(before), Pole(before + newCount));
  if (newCount == 1) {  // a jump: its two poles meet halfway
    for (int c = 0; c < width; ++c) replacement[c] = 0.5 * (Pole(before)[c] + Pole(after)[c]);
  } else {
    // Inserting the knot again should give P(i) = (1 - a) Q(i - 1) + a Q(i).
    std::copy_n(Pole(after), width, replacement.end() - width);
    QelBandLeastSquares equations(replacement.data(), newCount, width, 2, 1, 1);
    for (int i = before + 1; i < after; ++i) {
      // Strictly between the two poles that stay, knots[i] is below value and knots[i + degree +
      // 1] above it, so the divisor is positive.
      const double ratio = (value - knots[i]) / (knots[i + degree + 1] - knots[i]);
      const double factors[] = {1.0 - ratio, ratio};
      equations.AddEquation(i - before - 1, factors, Pole(i));
    }
    equations.Solve();
  }

  // This waits until the equations are set up, because their ratios index the knots with the
  // removed copy still in place.
  knots.erase(knots.begin() + lastCopy);
  poles.erase(poles.begin() + after * width, poles.begin() + (after + 1) * width);
  std::copy(replacement.begin(), replacement.end(), Pole(before));
}

QelSpline QelFlatSpline::ToSpline(const QelKnotVector& model) const {
  QelSpline spline{QelKnotVector::CreateFromFlatKnots(degree, knots, model.GetTolerance()), width,
                   poles};
  spline.knots.SetIndexOffset(model.GetIndexOffset());
  return spline;
}

bool QelWeightsKeepSign(const std::vector<double>& poles, int width, const double* modelPole) {
  for (std::size_t i = 3; i < poles.size(); i += 4) {
    // A zero or NaN weight fails too. With width 8, i = 15 is compared with modelPole[7].
    if (!(poles[i] * modelPole[i % width] > 0.0)) return false;
  }
  return true;
}

}  // namespace galvorn
