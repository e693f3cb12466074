/*
 * Cuts a function of one variable into parts that a search can work on: either rising sample
 * points, or spans on which the function is a polynomial in a shifted parameter. Both routines
 * walk the smooth pieces from the start of the interval to its end, so their results come in
 * order. ToGlobal leads from a span's local parameter back to the interval.
 */
#include "platform/numerics/solver/sampling.h"

#include <algorithm>

#include "galvorn/platform/numerics/function/piecewise.h"
#include "galvorn/platform/numerics/function/polynomial.h"

namespace galvorn::numerics {

std::vector<Sample> SampleSmoothPieces(const QelMathFunctionX& f, const QelMathInterval& interval,
                                       int steps, int leastPerPiece) {
  std::vector<Sample> samples = {{interval.GetStart(), f.Eval(interval.GetStart())}};
  // The single sample at the start is the whole answer here, and leaving now avoids dividing by a
  // zero length below.
  if (interval.GetLength() == 0.0) return samples;

  const std::vector<double> bounds = f.GetSmoothPieceBounds(interval);
  samples.reserve(steps + bounds.size() * leastPerPiece);
  for (std::size_t i = 1; i < bounds.size(); ++i) {
    const QelMathInterval piece(bounds[i - 1], bounds[i]);
    // Each piece gets steps by its part of the length, rounded up: with 10 steps over [0, 4], the
    // piece [0, 1] has a share of 2.5 and gets 3, or more if leastPerPiece is higher.
    const double share = steps * (piece.GetLength() / interval.GetLength());
    const int count = std::max(leastPerPiece, static_cast<int>(std::ceil(share)));
    for (int k = 1; k <= count; ++k) {
      const double x = EvenSample(piece, k, count);
      // A piece too short for its steps can round several of them to one value; the test drops
      // repeats, so x rises strictly.
      if (x > samples.back().x) samples.push_back({x, f.Eval(x)});
    }
  }
  return samples;
}

double PolynomialSpan::ToGlobal(double local) const {
  const QelMathInterval bounds = GetLocalInterval();
  // The ends are returned as stored, since subtracting the shift and adding it again may round to
  // another value.
  if (local <= bounds.GetStart()) return interval.GetStart();
  return local >= bounds.GetEnd() ? interval.GetEnd() : interval.Clamp(local + shift);
}

std::vector<PolynomialSpan> SplitIntoPolynomials(const QelMathFunctionX& f,
                                                 const QelMathInterval& interval) {
  if (const QelMathPolynomX* whole = FunctionToPolynom(&f)) return {{whole, interval, 0.0}};
  const auto* piecewise = dynamic_cast<const QelMathPiecewiseX*>(&f);
  if (!piecewise) return {};

  std::vector<PolynomialSpan> spans;
  const int first = piecewise->LocatePiece(interval.GetStart());
  const int last = piecewise->LocatePiece(interval.GetEnd());
  for (int i = first; i <= last; ++i) {
    const QelMathPolynomX* piece = FunctionToPolynom(piecewise->GetPiece(i));
    // One piece that is no polynomial discards the spans already found, so a caller gets the full
    // interval or nothing.
    if (!piece) return {};
    // With breaks 0, 2, 5 and the interval [1, 4], the spans are [1, 2] with shift 0 and [2, 4]
    // with shift 2: the interval cuts the outer pieces, but the shift stays at the piece's own
    // break.
    const double start = i == first ? interval.GetStart() : piecewise->GetBreak(i);
    const double end = i == last ? interval.GetEnd() : piecewise->GetBreak(i + 1);
    spans.push_back({piece, {start, end}, piecewise->GetBreak(i)});
  }
  return spans;
}

}  // namespace galvorn::numerics
