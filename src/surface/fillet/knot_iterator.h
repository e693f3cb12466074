#pragma once

namespace galvorn {

class QelKnotVector;
class QelTolerance;

/// Walks the full knot sequence of a knot vector, each distinct knot as many times as its
/// multiplicity. The position counts from 0; the cumulated multiplicity is the first position
/// after the current knot's run. The knot vector is borrowed.
class QelFrFFSKnotIterator {
 public:
  explicit QelFrFFSKnotIterator(const QelKnotVector* knots);
  QelFrFFSKnotIterator(const QelFrFFSKnotIterator& other) = default;
  virtual ~QelFrFFSKnotIterator() { _KnotVector = nullptr; }

  /// One step forward; the knot there, or null past the end.
  virtual const double* Next();
  /// One step back; the knot there, or null before the start.
  virtual const double* Previous();
  /// The distinct knot at the position, or null outside the sequence.
  virtual const double* Current();
  /// Back to position 0; the first knot.
  const double* First();

 private:
  const QelKnotVector* _KnotVector;
  int _Position = 0;
  int _KnotIndex = 0;
  int _CumulatedMultiplicity = 0;
};

/// The distinct knots of a knot vector and the middles between them: 2n - 1 values for n knots,
/// normalised to [0, 1] over the range when it exceeds the noise ratio. Both are borrowed.
class QelFrFFSVertexParamSampler {
 public:
  QelFrFFSVertexParamSampler(const QelKnotVector* knots, const QelTolerance* tolerance);
  ~QelFrFFSVertexParamSampler() { _KnotVector = nullptr; }

  /// Sample i from 0: knot i / 2 + 1 for even i, the middle of knots (i + 1) / 2 and (i + 3) / 2
  /// for odd i; the first knot for i <= 0 and the last for i >= count - 1.
  double GetParam(int i) const;

  const QelTolerance* _Tolerance;
  const QelKnotVector* _KnotVector;
  int _SampleCount;  ///< -1 without a knot vector
  int _KnotCount;
  double _First = 0;
  double _Last = 0;
  double _Span = 0;
  unsigned char _Normalise = 1;

 private:
  double KnotValue(int rank) const;
};

}  // namespace galvorn
