#pragma once

#include <memory>
#include <span>
#include <vector>

#include "galvorn/platform/spline/kernels.h"

namespace galvorn {

class QelError;
class QelMathPolynomX;
class QelTolerance;

/// The degree, the knots and the multiplicities of a B-spline basis. A value, never empty.
///
/// - "Knots" are the DISTINCT values, strictly increasing however close. An arc is the span
///   between two of them. Knot ranks, arcs and control points count from 1; arrays from 0.
/// - The local parameter of an arc is t minus its first knot. An inner knot belongs to the arc
///   that starts there; the last knot and values outside belong to the end arcs.
/// - Inner multiplicities go from 1 to degree + 1. A non-periodic vector is clamped: its end
///   multiplicities are degree + 1. A periodic one has equal end multiplicities of at most the
///   degree; its control points number the multiplicities without the last, and their indices
///   wrap, as do parameters outside the range. Arc 1 always starts with control point 1.
/// - A null tolerance stands for the default one. Tolerances are kept by address.
/// - Bad data or indices raise `QelMathInputError` 0x20008 and leave the vector as it was.
class QelKnotVector {
 public:
  /// Degree 1 on [0, 1].
  QelKnotVector();
  /// One arc on [0, 1]. Degree 0 is valid.
  explicit QelKnotVector(int degree);
  /// One arc on [0, 1].
  QelKnotVector(const QelTolerance* tolerance, int degree);
  /// The general vector. The periodic flag with clamped ends gives a non-periodic one.
  QelKnotVector(int degree, int periodic, int knotCount, const double* knots,
                const int* multiplicities, const QelTolerance* tolerance = nullptr);
  /// The same without raising: `error` is null when all is well, and otherwise the vector is the
  /// default one.
  QelKnotVector(const QelTolerance* tolerance, std::unique_ptr<QelError>& error, int degree,
                int periodic, int knotCount, const double* knots, const int* multiplicities,
                int indexOffset = 0);
  /// `source` with each knot moved to factor * t + offset, factor > 0. (1, 0) is an exact copy.
  QelKnotVector(const QelKnotVector& source, double factor, double offset,
                const QelTolerance* tolerance = nullptr);

  /// One arc on [start, end].
  static QelKnotVector CreateOneArc(int degree, double start, double end,
                                    const QelTolerance* tolerance = nullptr);
  /// Degree continuity + 1 with simple inner knots.
  static QelKnotVector CreateWithContinuity(int knotCount, const double* knots, int continuity,
                                            const QelTolerance* tolerance = nullptr);
  /// A clamped vector whose inner knots all have one multiplicity.
  static QelKnotVector CreateClamped(int degree, std::span<const double> knots,
                                     int innerMultiplicity,
                                     const QelTolerance* tolerance = nullptr);
  /// The clamped vector whose knots, repeated by multiplicity, are `flatKnots`.
  static QelKnotVector CreateFromFlatKnots(int degree, std::span<const double> flatKnots,
                                           const QelTolerance* tolerance = nullptr);

  /// Redefines the vector. The arrays may be its own.
  void SetNonUniformKnotVector(int degree, int periodic, int knotCount, const double* knots,
                               const int* multiplicities, int indexOffset = 0);
  /// Becomes `source` under t -> factor * t + offset. A null tolerance keeps that of `source`.
  void Set(const QelKnotVector& source, double factor, double offset,
           const QelTolerance* tolerance = nullptr);

  /// The same degree, periodicity, knots and multiplicities, bit for bit.
  bool operator==(const QelKnotVector& other) const;

  // Counts and values. The arrays must be read again after a change of structure.

  /// The degree, 0 or more.
  int GetDegree() const { return _Degree; }
  /// The number of distinct knots, at least 2.
  int GetNumberOfKnots() const { return static_cast<int>(_Knots.size()); }
  /// One less than the number of knots.
  int GetNumberOfArcs() const { return GetNumberOfKnots() - 1; }
  /// The number of control points: the multiplicities without the last.
  int GetNumberOfControlPoints() const { return _ControlPointCount; }
  /// A vertex is a control point.
  int GetNumberOfVertices() const { return _ControlPointCount; }
  /// The distinct knots, rising.
  const double* GetKnots() const { return _Knots.data(); }
  /// The multiplicity of each knot.
  const int* GetMultiplicities() const { return _Multiplicities.data(); }
  /// The knot of a rank from 1.
  double GetKnotValue(int rank) const;
  /// The multiplicity of the knot of a rank from 1.
  int GetKnotMultiplicity(int rank) const;
  /// The ends of the range.
  double GetFirstKnot() const { return _Knots.front(); }
  double GetLastKnot() const { return _Knots.back(); }
  /// The first and the last knot.
  void GetMaxExtremities(double& first, double& last) const;
  /// Whether the ends are not clamped and indices wrap.
  bool IsPeriodic() const { return _Periodic; }
  /// Whether all arcs have the same length, within the knot epsilon.
  bool IsUniform() const;
  /// Two values this close are the same knot: 1e-12 max(|first knot|, |last knot|).
  double GetKnotEpsilon() const;
  /// The rank of the knot nearest to `value`, or 0 when that is beyond both the knot epsilon and
  /// `tolerance`.
  int FindKnot(double value, double tolerance = 0.0) const;

  /// The index offset is only stored: arcs count from 1 whatever it is.
  int GetIndexOffset() const { return _IndexOffset; }
  /// Stores the index offset.
  void SetIndexOffset(int offset) { _IndexOffset = offset; }
  /// Never null.
  const QelTolerance* GetTolerance() const;
  /// Keeps the tolerance by address; null stands for the default one.
  void SetTolerance(const QelTolerance* tolerance) { _Tolerance = tolerance; }

  /// The knots, each repeated by its multiplicity.
  std::span<const double> GetFlatKnots() const;
  /// The index of the distinct knot at an index of the flat knots, both from 0.
  int MoveInExtendedKnotVector(int flatIndex) const;

  // Changes.

  /// Moves one knot. The order is NOT checked, since callers move knots one at a time.
  void SetKnotValue(int rank, double value, const QelTolerance* tolerance = nullptr);
  /// From 1 to degree + 1; the number of control points follows. Clamped ends cannot change, and
  /// the two ends of a periodic vector change together.
  void SetKnotMultiplicity(int rank, int multiplicity);
  /// Keeps the continuity at each inner knot as far as a multiplicity of 1 allows. Clamped ends
  /// stay clamped; a periodic vector stays periodic, its seam kept like an inner knot.
  void SetDegree(int degree);
  /// The same knots with clamped ends.
  void RemovePeriodicity();
  /// Maps the knots affinely; the end knots become exactly `start` and `end`.
  void ChangeParametricSpace(double start, double end);
  /// t becomes first + last - t, so the range stays.
  void Invert();

  /// How many arcs at each end come from an extrapolation, and the degree before it. Only
  /// stored: 0 by default, copied with the vector, cleared by a change of structure.
  void GetExtrapolationMarks(int& lowArcs, int& highArcs, int& formerDegree) const;
  /// Stores the marks; see `GetExtrapolationMarks`.
  void SetExtrapolationMarks(int lowArcs, int highArcs, int formerDegree);

  // Parameters, arcs and control points.

  /// t, brought into the range by whole periods when the vector is periodic and t is outside.
  double WrapParameter(double t) const { return _Periodic ? WrapPeriodic(t) : t; }
  /// The span, from 0, that holds t, with no wrapping: the answer of `QelSearchSpan` on the
  /// knots. Knots that are nearly even give it without a search.
  int FindSpan(double t) const {
    const int spans = GetNumberOfArcs();
    const double position = (t - _Knots.front()) * _SpansPerUnit;
    if (position >= 0 && position < spans) {
      const int guess = static_cast<int>(position);
      if (_Knots[guess] <= t && t < _Knots[guess + 1]) return guess;
    }
    return QelSearchSpan(_Knots.data(), spans + 1, t);
  }
  /// The arc that holds t.
  int SearchArcFromParameter(double t) const { return FindSpan(WrapParameter(t)) + 1; }
  /// The arc that holds t, and t counted from the start of that arc.
  void ConvertGlobalToLocalParameter(double t, double& local, int& arc) const {
    t = WrapParameter(t);
    arc = FindSpan(t) + 1;
    local = t - _Knots[arc - 1];
  }
  /// The range of the local parameter: 0 and the length of the arc.
  void GetInternalExtremities(int arc, double& low, double& high) const;
  /// An arc index from 0, modulo the number of arcs when periodic.
  int GetRealArcIndex(int index) const;
  /// The Greville abscissa of a control point: exactly a knot when the curve interpolates it.
  double ParameterAssociatedToVertexRank(int rank) const;
  /// The arcs on which a control point acts. Across the seam of a periodic vector `lastArc`
  /// keeps counting past the number of arcs.
  void ArcsDependingOnOneVertex(int rank, int& firstArc, int& lastArc) const;
  /// Whether degree - multiplicity >= order at each knot between the two arcs.
  bool IsContinuousOnDomain(int order, int firstArc, int lastArc) const;

  // The basis.

  /// The rank of the first of the degree + 1 control points of an arc. On a periodic vector the
  /// others may pass the last rank: see `WrapControlPointIndex`.
  int GetFirstControlPointOfArc(int arc) const {
    CheckArc(arc);
    return _FirstIndexOfArc[arc - 1] + 1;
  }
  /// An index FROM 0 of a control point, modulo their number.
  int WrapControlPointIndex(int index) const {
    return index < _ControlPointCount ? index : index % _ControlPointCount;
  }
  /// The flat knots seen from an arc, as the kernels take them: [0] is its start, [1] its end,
  /// and [-degree] to [degree + 1] exist, continued by periods when the vector is periodic.
  const double* GetKnotsAroundArc(int arc) const {
    CheckArc(arc);
    return _ExtendedKnots.data() + _FirstIndexOfArc[arc - 1] + _Degree;
  }
  /// The degree + 1 basis functions that live on an arc. Derivative k <= order of function j is
  /// out[k * (degree + 1) + j]. It does not allocate.
  void EvalBasis(int arc, double local, int order, double* out) const {
    QelEvalBasis(_Degree, GetKnotsAroundArc(arc), local, order, out);
  }
  /// Derivative `order` alone of those functions, out[j] for function j.
  void EvalBasisDerivative(int arc, double local, int order, double* out) const {
    QelEvalBasisDerivative(_Degree, GetKnotsAroundArc(arc), local, order, out);
  }
  /// degree + 1 polynomials of the local parameter per arc, by rising basis index. The vector
  /// owns them, and they all stay valid until it changes.
  const QelMathPolynomX* const* GetShiftedPolynomialBasisForAllArcs() const;
  /// The degree + 1 entries of one arc in that array.
  const QelMathPolynomX* const* GetShiftedPolynomialBasisForOneArc(int arc) const;

  /// The number of blocks and of polynomials that `PolynomialsDiffByKnots` gives for all arcs.
  void SizeOfDiffByKnots(const int* freeKnots, int& blockCount, int& polynomialCount) const;
  /// The derivatives dN_j/dk of the basis functions by the free knots, on a clamped vector. All
  /// copies of a multiple knot move together. Every index counts from 0.
  ///
  /// `freeKnots` has one flag per knot (null: all inner knots; the end knots are never free) and
  /// `arcMask` one per arc (null: all). Each chosen arc gets one block per free knot that reaches
  /// it, in knot order, and its entry of `blocksPerArc`; other entries are not written. The block
  /// arrays and the pool fill from their start. The polynomials take the GLOBAL parameter.
  void PolynomialsDiffByKnots(QelMathPolynomX* pool, int* blocksPerArc, int* blockKnots,
                              int* blockPolynomialCounts, int* blockFirstBasisIndices,
                              const int* freeKnots = nullptr, const int* arcMask = nullptr,
                              QelMathPolynomX* unusedPool = nullptr,
                              double* unusedWork = nullptr) const;

 private:
  struct BasisPolynomials;

  void CheckArc(int arc) const {
    if (arc < 1 || arc > GetNumberOfArcs()) RaiseBadArc(arc);
  }
  /// Raises 0x20008 "arc" with the arc and the range 1 to the number of arcs.
  [[noreturn]] void RaiseBadArc(int arc) const;
  void CheckRank(int rank) const;
  double WrapPeriodic(double t) const;
  void SetStructure(int degree, bool periodic, std::vector<double> knots,
                    std::vector<int> multiplicities);
  void RebuildTables();
  void UpdateSpansPerUnit();

  int _Degree = 1;
  bool _Periodic = false;
  std::vector<double> _Knots;
  std::vector<int> _Multiplicities;
  int _IndexOffset = 0;
  int _LowExtrapolatedArcs = 0;
  int _HighExtrapolatedArcs = 0;
  int _FormerDegree = 0;
  const QelTolerance* _Tolerance = nullptr;

  /// The number of arcs over the length of the range, which places t among even knots.
  double _SpansPerUnit = 0;
  int _ControlPointCount = 0;
  std::vector<int> _FirstIndexOfArc;   // of its first control point, from 0
  std::vector<double> _ExtendedKnots;  // flat; degree + 1 of them up to each end of the range
  mutable std::shared_ptr<const BasisPolynomials> _Polynomials;
};

}  // namespace galvorn
