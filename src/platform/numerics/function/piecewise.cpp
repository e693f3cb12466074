/*
 * Evaluates a function glued together from pieces, and builds such functions from interpolation
 * points or from a stream. Piece i covers the stretch from break i to break i + 1 and is written
 * in the distance from break i, so evaluation first locates the piece and then subtracts its
 * break. Both constructors end in CheckPieces, on which the later lookups rely for their indexes.
 * The natural cubic spline solves for the second derivatives at the points and turns them into one
 * cubic polynomial per gap.
 */
#include "galvorn/platform/numerics/function/piecewise.h"

#include <algorithm>
#include <utility>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "galvorn/platform/stream/math_stream.h"
#include "platform/numerics/function/compound.h"

namespace galvorn {
namespace {

// Strictly: equal neighbours fail, and so does a NaN, because the test is the negated a < b. A
// list of fewer than two values passes.
bool Rises(const std::vector<double>& values) {
  return std::adjacent_find(values.begin(), values.end(),
                            [](double a, double b) { return !(a < b); }) == values.end();
}

/// The second derivatives of the natural cubic spline, by elimination on its tridiagonal system.
std::vector<double> SolveNaturalBends(const std::vector<double>& x, const double* y) {
  // Needs at least two points. The first and last bends stay zero, which is the natural end
  // condition; with exactly two points neither loop runs and the spline is a straight line.
  const std::size_t last = x.size() - 1;
  std::vector<double> bends(last + 1);
  std::vector<double> upper(last + 1);
  for (std::size_t i = 1; i < last; ++i) {
    const double before = x[i] - x[i - 1];
    const double after = x[i + 1] - x[i];
    const double slopeChange = (y[i + 1] - y[i]) / after - (y[i] - y[i - 1]) / before;
    // As upper[0] is zero, the first row needs no case of its own. For rising x each factor in
    // upper stays below 1/2, so the pivot stays positive and no rows need to be swapped.
    const double pivot = 2.0 * (before + after) - before * upper[i - 1];
    upper[i] = after / pivot;
    bends[i] = (6.0 * slopeChange - before * bends[i - 1]) / pivot;
  }
  // Back substitution, from the last inner point down, since each bend needs the finished one
  // after it. Points 0, 1, 2 with values 0, 1, 0 have a slope change of -2 and a pivot of 4, which
  // gives the bends 0, -3, 0.
  for (std::size_t i = last - 1; i > 0; --i) bends[i] -= upper[i] * bends[i + 1];
  return bends;
}

}  // namespace

QelMathPiecewiseX::QelMathPiecewiseX(int count, const double* breaks,
                                     const QelMathFunctionX* const* pieces,
                                     QelMathOwnership ownership)
    : _Pieces(numerics::HoldAll(count, pieces, ownership)) {
  // Reads count + 1 values. Null breaks leave the list empty, which then fails the length check in
  // CheckPieces.
  if (breaks) _Breaks.assign(breaks, breaks + count + 1);
  CheckPieces();
}

QelMathPiecewiseX::QelMathPiecewiseX(std::vector<double> breaks, std::vector<QelMathOperand> pieces)
    : _Pieces(std::move(pieces)), _Breaks(std::move(breaks)) {
  CheckPieces();
}

// Establishes what the other methods assume: at least one piece, no null piece, and one more break
// than pieces, strictly rising.
void QelMathPiecewiseX::CheckPieces() const {
  QelMathRequire(
      !_Pieces.empty() && std::find(_Pieces.begin(), _Pieces.end(), nullptr) == _Pieces.end(),
      "pieces", [&] {
        return _Pieces.empty()
                   ? std::string("none, where at least 1 is needed")
                   : QelDescribeValue(
                         "piece %d of %zu is null, where each is a function",
                         int(std::find(_Pieces.begin(), _Pieces.end(), nullptr) - _Pieces.begin()) +
                             1,
                         _Pieces.size());
      });
  QelRequireEqual(int(_Breaks.size()), int(_Pieces.size()) + 1, "breaks",
                  "one more than the pieces");
  QelMathRequire(Rises(_Breaks), "breaks", [&] {
    // This search may run only after the check has failed; with rising breaks it would give the
    // end, which cannot be read. Positions in the message count from 1: breaks 0, 2, 1 are
    // reported as 2 and 3, with the values 2 and 1.
    const auto fall = std::adjacent_find(_Breaks.begin(), _Breaks.end(),
                                         [](double a, double b) { return !(a < b); });
    return QelDescribeValue("%d and %d, %s and %s, do not rise", int(fall - _Breaks.begin()) + 1,
                            int(fall - _Breaks.begin()) + 2, QelNumberText(*fall).c_str(),
                            QelNumberText(*(fall + 1)).c_str());
  });
}

// There is one more break than pieces, so the index may equal the number of pieces.
double QelMathPiecewiseX::GetBreak(int i) const {
  QelMathCheckIndex(i, GetNumberOfPieces() + 1);
  return _Breaks[i];
}

const QelMathFunctionX* QelMathPiecewiseX::GetPiece(int i) const {
  QelMathCheckIndex(i, GetNumberOfPieces());
  return _Pieces[i].get();
}

// Searches the inner breaks alone, so a parameter before the first or after the last break falls
// to the first or last piece, which is thereby extended outwards. A parameter on an inner break
// belongs to the piece on its right. With breaks 0, 1, 3, the parameter -5 gives piece 0, while 1
// and 10 give piece 1.
int QelMathPiecewiseX::LocatePiece(double x) const {
  const auto inner = _Breaks.begin() + 1;
  return static_cast<int>(std::upper_bound(inner, _Breaks.end() - 1, x) - inner);
}

double QelMathPiecewiseX::Eval(const double& x) const {
  const int i = LocatePiece(x);
  return _Pieces[i]->Eval(x - _Breaks[i]);
}

// The shift by the break has slope 1, so the derivatives of the piece need no factor. At a break
// the result is that of the right-hand piece.
double QelMathPiecewiseX::EvalFirstDeriv(const double& x) const {
  const int i = LocatePiece(x);
  return _Pieces[i]->EvalFirstDeriv(x - _Breaks[i]);
}

double QelMathPiecewiseX::EvalSecondDeriv(const double& x) const {
  const int i = LocatePiece(x);
  return _Pieces[i]->EvalSecondDeriv(x - _Breaks[i]);
}

double QelMathPiecewiseX::EvalThirdDeriv(const double& x) const {
  const int i = LocatePiece(x);
  return _Pieces[i]->EvalThirdDeriv(x - _Breaks[i]);
}

void QelMathPiecewiseX::Eval(double x, int mask, double* f, double* df, double* d2f) const {
  const int order = numerics::HighestOrder(mask);
  // Leaves the outputs untouched if no value or derivative is asked for.
  if (order < 0) return;
  const int i = LocatePiece(x);
  double jet[numerics::kHighestOrder + 1] = {};
  _Pieces[i]->EvalUpTo(x - _Breaks[i], order, jet);
  numerics::WriteOrders(jet, mask, f, df, d2f);
}

void QelMathPiecewiseX::GetBreakParameters(const QelMathInterval& interval,
                                           std::vector<double>& breaks) const {
  // The caller's list may already hold entries; the ones from here on are this call's own.
  const std::size_t known = breaks.size();
  const int first = LocatePiece(interval.GetStart());
  const int last = LocatePiece(interval.GetEnd());
  for (int i = first; i <= last; ++i) {
    // Each piece is asked about its own part of the interval. For breaks 0, 1, 3 and the interval
    // from 0.5 to 2, piece 0 gets the local range 0.5 to 1 and piece 1 gets 0 to 1.
    const double start = i == first ? interval.GetStart() : _Breaks[i];
    const double end = i == last ? interval.GetEnd() : _Breaks[i + 1];
    breaks.push_back(start);
    const std::size_t firstLocal = breaks.size();
    _Pieces[i]->GetBreakParameters({start - _Breaks[i], end - _Breaks[i]}, breaks);
    // The piece answers in its local parameter. The loop starts behind the entries of earlier
    // pieces, which are already moved and must not be moved twice.
    for (std::size_t k = firstLocal; k < breaks.size(); ++k) breaks[k] += _Breaks[i];
  }
  numerics::TidyBreaks(interval, known, breaks);
}

bool QelMathPiecewiseX::IsATypeOf(int type) const {
  return type == QelMathPiecewiseXType || QelMathFunctionX::IsATypeOf(type);
}

bool QelMathPiecewiseX::IsOption(int mask) const {
  return numerics::IsUpToOrder(mask, numerics::kHighestOrder);
}

int QelMathPiecewiseX::GetDirectComponents(int room,
                                           const QelMathFunctionGeneral** components) const {
  return numerics::ListOperands(_Pieces, room, components);
}

// Copies the handles, so the copy shares its pieces with this function; DeepDuplicate gives the
// copy pieces of its own.
QelMathPiecewiseX* QelMathPiecewiseX::Duplicate() const { return new QelMathPiecewiseX(*this); }

QelMathPiecewiseX* QelMathPiecewiseX::DeepDuplicate() const { return CopyDeeply(nullptr); }

QelMathPiecewiseX* QelMathPiecewiseX::DeepDuplicateWithTol(const QelTolerance& tolerance) const {
  return CopyDeeply(&tolerance);
}

QelMathPiecewiseX* QelMathPiecewiseX::CopyDeeply(const QelTolerance* tolerance) const {
  auto copy = std::make_unique<QelMathPiecewiseX>(*this);
  // If a piece cannot be copied, the half-made copy is destroyed and the caller gets null.
  return numerics::CopyOperands(copy->_Pieces, tolerance) ? copy.release() : nullptr;
}

short QelMathPiecewiseX::GetStreamDomainType(char* domain) const {
  return numerics::WritePlatformDomain(domain, numerics::StreamType::kPiecewise);
}

// ReadPiecewise takes count, breaks and pieces in this same order, so the two must change
// together.
void QelMathPiecewiseX::Stream(QelMathStream& stream, const char* /*label*/) const {
  StreamHead(stream, this, IsA());
  stream.WriteLong(GetNumberOfPieces(), "Count");
  stream.WriteDouble(_Breaks.data(), GetNumberOfPieces() + 1, "Breaks");
  for (const QelMathOperand& piece : _Pieces) piece->Stream(stream, "Piece");
}

unsigned char QelMathPiecewiseX::_IsStreamable(int version, unsigned char& answer) const {
  return numerics::AreStreamable(_Pieces, version, answer);
}

QelMathFunctionX* numerics::ReadPiecewise(QelMathStream& stream, const QelTolerance& tolerance) {
  const int count = stream.ReadCount("Count");
  std::vector<double> breaks(count + 1);
  stream.ReadDouble(breaks.data(), count + 1, "Breaks");
  // The count is tested as well because a count of zero comes with a single break, which Rises
  // accepts.
  if (count < 1 || !Rises(breaks)) throw QelStreamError("invalid breaks of a function");
  std::vector<QelMathOperand> pieces(count);
  for (QelMathOperand& piece : pieces) piece = ReadOperand(stream, tolerance);
  return new QelMathPiecewiseX(std::move(breaks), std::move(pieces));
}

// Gives null for fewer than two points, for null arrays and for parameters that do not strictly
// rise. Otherwise the caller owns the result.
QelMathFunctionX* QelMathFunctionX::CreateCubicInterpolation(int count, const double* parameters,
                                                             const double* values,
                                                             const QelTolerance& /*tolerance*/) {
  if (count < 2 || !parameters || !values) return nullptr;
  std::vector<double> breaks(parameters, parameters + count);
  if (!Rises(breaks)) return nullptr;

  const std::vector<double> bends = SolveNaturalBends(breaks, values);
  std::vector<QelMathOperand> pieces;
  for (int i = 0; i + 1 < count; ++i) {
    const double h = breaks[i + 1] - breaks[i];
    // The chord slope less the share of the two bends, so that the cubic reaches the next value at
    // h. In the example of values 0, 1, 0 the first gap has slope 1 + 3/6 = 1.5 and the cubic 1.5
    // t - 0.5 t^3, which is 1 at t = 1.
    const double slope = (values[i + 1] - values[i]) / h - h * (2.0 * bends[i] + bends[i + 1]) / 6;
    const double cubic[] = {values[i], slope, bends[i] / 2, (bends[i + 1] - bends[i]) / (6 * h)};
    pieces.push_back(std::make_shared<QelMathPolynomX>(3, cubic));
  }
  return new QelMathPiecewiseX(std::move(breaks), std::move(pieces));
}

}  // namespace galvorn
