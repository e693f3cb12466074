#include "segment_checker.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/numerics/function/hermite.h"
#include "galvorn/platform/numerics/function/wide_lanes.h"
#include "galvorn/platform/numerics/solver/bracketed.h"
#include "galvorn/platform/numerics/solver/roots.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/marching/shape_evaluator.h"

namespace galvorn {

namespace {

constexpr double kNoMarchingFunction = 1123456.0;
// The measures kept: those of the checks of one segment at one length, and of the length search
// between them.
constexpr int kRememberedMeasures = 32;

// The loops over the coefficients of one block are short and run for every block of every check,
// which is most of a marching's time: they are unrolled, which leaves each sum as it was.

// Two blocks, or two coordinates, side by side, one a lane.
using Lanes = double __attribute__((vector_size(16)));

/// The values and derivatives at s of two quintics of rising coefficients a[0..5] and b[0..5],
/// one a lane, each by the sums of a quintic alone.
inline void EvalQuintics(const double* a, const double* b, double s, Lanes& value,
                         Lanes& derivative) {
  const auto both = [a, b](int i) { return Lanes{a[i], b[i]}; };
  value = both(5);
  derivative = 5.0 * both(5);
#pragma GCC unroll 16
  for (int i = 4; i >= 0; --i) value = value * s + both(i);
#pragma GCC unroll 16
  for (int i = 4; i >= 1; --i) derivative = derivative * s + static_cast<double>(i) * both(i);
}

/// The value at s of the polynomial of rising coefficients c[0..degree], by Horner's rule, in the
/// order of the platform's polynomial so that both give the same bits.
/// Coefficient i is c[i * Stride].
template <int Degree, int Stride = 1>
inline double Horner(const double* c, double s) {
  double sum = c[Degree * Stride];
#pragma GCC unroll 16
  for (int i = Degree - 1; i >= 0; --i) sum = sum * s + c[i * Stride];
  return sum;
}

}  // namespace

QelMarchingSegmentChecker::QelMarchingSegmentChecker(QelGeoFactory* model,
                                                     const QelTolerance& tolerance, int n,
                                                     const QelMathVectorialFunctionX* function,
                                                     double squaredTolerance, double angleDegrees)
    : _Function(function),
      _SquaredTolerance(squaredTolerance),
      _Angle(angleDegrees * QelDegreeToRadian),
      _Dimension(n),
      _BlockTypes(std::max(n / 3, 0), 1),
      _ActiveBlockCount(std::max(n / 3, 0)),
      _BlockWeights(std::max(n / 3, 0), 1.0),
      _Model(model),
      _Tolerance(&tolerance),
      _Marching(dynamic_cast<const QelFrFMarchingFunction*>(function)),
      _WideLanes(QelMathHasWideLanes()),
      _Scratch(3 * std::max(n, 1), 0.0),
      _Points(std::max(n, 1), 0.0),
      _Derivatives(std::max(n, 1), 0.0),
      _Middle(std::max(n, 1), 0.0),
      _KeptSections(kKeptSections),
      _KeptSectionPoles(2 * kKeptSections * std::max(n, 1), 0.0),
      _Pairs(kMostSideBySide * (std::max(n / 3, 1) / 2 + 1)),
      _ActiveBlocks(std::max(n / 3, 1)),
      _SectionCartesian(kMostSideBySide * std::max(n, 1), 0.0),
      _BlockTypeWeights(std::max(n / 3, 1), 0.0),
      _EndsKey(6 * std::max(n, 0), 0.0),
      _SegmentCoefficients(6 * kQuinticSlots * std::max(n, 1), 0.0),
      _Remembered(kRememberedMeasures),
      _RememberedSections(kRememberedMeasures * std::max(n, 0), 0.0) {
  std::fill_n(_MeasureBuckets, kMeasureBuckets, -1);
}

QelMarchingSegmentChecker::~QelMarchingSegmentChecker() = default;

void QelMarchingSegmentChecker::SetSoftwareConfiguration(QelSoftwareConfiguration* configuration) {
  _Configuration.SetSoftwareConfiguration(configuration);
  _Level = GetVyrLevel(configuration, "");
  _DistancesOnCoordinates =
      !_ExpandedDistancesKept && _Level >= QelVyrVersionLevel_Sweep_Interpol_DistanceOnCoordinates;
  ForgetMeasures();
  _EndValuesGiven = true;
}

void QelMarchingSegmentChecker::SetWideLanes(bool wide) {
  _WideLanes = wide && QelMathHasWideLanes();
}

void QelMarchingSegmentChecker::SetBlockTypes(const int* types, const double* weights) {
  const int count = static_cast<int>(_BlockTypes.size());
  const int blocks = std::min(count, _Dimension / _BlockSize);
  _ActiveBlockCount = 0;
  _HasTypeThreeBlocks = false;
  ForgetMeasures();
  for (int b = 0; b < blocks; ++b) {
    _BlockTypes[b] = types ? types[b] : 1;
    if (_BlockTypes[b] >= 1 && _BlockTypes[b] <= 3) ++_ActiveBlockCount;
    if (_BlockTypes[b] == 3) _HasTypeThreeBlocks = true;
    if (weights) _BlockWeights[b] = weights[b];
  }
}

bool QelMarchingSegmentChecker::IsActive(int block) const {
  const int type = _BlockTypes[block];
  return type >= 1 && type <= 3;
}

/// The mean squared block speed that the derivatives are divided by.
double QelMarchingSegmentChecker::Normaliser(const double* df) const {
  double sum = 0.0;
  int count = 0;
  for (int b = 0; b < GetNbBlocks(); ++b) {
    if (_TypeOneBlocksOnly && _BlockTypes[b] != 1) continue;
    const double* d = df + b * _BlockSize;
    sum += d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    ++count;
  }
  return count ? sum / count : 0.0;
}

void QelMarchingSegmentChecker::Evaluate(double t, double* f, double* df, double* d2f, int side,
                                         int order) const {
  if (order <= 0) return;
  if (!_Marching) {
    if (order == 1) {
      _Function->Eval(t, f);
    } else {
      _Function->Eval(t, f, df, order >= 3 ? d2f : nullptr);
    }
  } else if (order >= 3) {
    _Marching->EvalOneSided(t, side, f, df, d2f);
  } else if (order == 2) {
    _Marching->EvalOneSided(t, side, f, df, nullptr);
  } else {
    _Marching->Eval(t, f);
  }
  if (_KeepParametrization || order < 2) return;
  const double mean = Normaliser(df);
  const QelTolerance& tolerance = _Model ? *_Model->GetTolerance() : QelGetDefaultTolerance();
  const double threshold = _Level >= QelVyrVersionLevel_Sweep_XScaleStep15
                               ? _Tolerance->GetZeroRatio()
                               : tolerance.GetZeroLength();
  if (mean <= threshold) return;
  const double speed = std::sqrt(mean);
  for (int i = 0; i < _Dimension; ++i) df[i] /= speed;
  if (order >= 3) {
    for (int i = 0; i < _Dimension; ++i) d2f[i] /= mean;
  }
}

double QelMarchingSegmentChecker::BlockDistance(const double* p, const double* q) const {
  double sum = 0.0;
  int count = 0;
  for (int b = 0; b < GetNbBlocks(); ++b) {
    if (_TypeOneBlocksOnly && _BlockTypes[b] != 1) continue;
    for (int c = 0; c < 3; ++c) {
      const double d = p[b * _BlockSize + c] - q[b * _BlockSize + c];
      sum += d * d;
    }
    ++count;
  }
  double distance = count ? std::sqrt(sum / count) : 0.0;
  if (_Level < QelVyrVersionLevel_Sweep_Well_Balanced_Samples) {
    distance = std::max(distance, _SquaredTolerance / _Tolerance->GetScale());
  }
  return distance;
}

double QelMarchingSegmentChecker::ShapeRatio(double t, const double* f, const int* withDeriv,
                                             const double* second) const {
  if (!_Marching) return kNoMarchingFunction;
  return _Marching->EvalShapeRatio(t, f, withDeriv, second);
}

double QelMarchingSegmentChecker::BlockWeight(int type, const double* p0) const {
  if (type == 1) return 1.0;
  if (type != 2) return 0.0;
  if (_WholeInnerPoles && !_HasTypeThreeBlocks) return 1.0;
  if (!_AngularWeight) return 0.1;
  const int blocks = GetNbBlocks(), bs = _BlockSize;
  // The spread is taken between the first two and the last two sections' points: a single block
  // has none, and weighs nothing, as where those points coincide.
  if (blocks < 2) return 0.0;
  auto square = [&](int a, int b) {
    double s = 0.0;
    for (int c = 0; c < 3; ++c)
      s += (p0[a * bs + c] - p0[b * bs + c]) * (p0[a * bs + c] - p0[b * bs + c]);
    return s;
  };
  const double spread = std::sqrt(0.5 * (square(0, 1) + square(blocks - 2, blocks - 1)));
  const double tangent = std::tan(_Angle);
  return spread > 0.0 ? tangent * tangent / spread : 0.0;
}

/// Homogeneous blocks (x w, y w, z w, w) are measured so that the deviation bounds the Cartesian
/// one. Where the chain of pole j errs by (dX_j, dw_j), a point S of the rational section moves by
///   dS = sum_j B_j e_j / sum_j B_j (w_j + dw_j),   e_j = a_j + (P_j - S) dw_j,
/// with a_j = dX_j - P_j dw_j, P_j the Cartesian poles of the exact section Q and B_j >= 0. Since
/// sum_j B_j |e_j| is at most sum_j B_j w_j max_j (|e_j| / w_j), and |P_j - S| at most the extent
/// of the poles,
///   |dS| <= max_j (|a_j| + |b_j|) / w_j,   b_j = extent dw_j,
/// to first order in dw_j / w_j, which an accepted step keeps below the tolerance over the extent.
/// The sum of norms is no polynomial in the step's parameter; its square is bounded by one:
/// (|a| + |b|)^2 <= (1 + t) |a|^2 + (1 + 1 / t) |b|^2 for any t > 0 (see `SplitOfBlock`).
/// The homogeneous coordinates alone would let the surface stray 1 / w_j times the tolerance.
/// The Cartesian poles of Q, which the blocks' measures read, are left at `_Cartesian`.
QelMarchingSegmentChecker::HomogeneousMeasure QelMarchingSegmentChecker::MeasureOfSection(
    const double* q) const {
  HomogeneousMeasure measure;
  if (_BlockSize != 4) return measure;
  // The checks at a second length and the length search measure the same sections again, some
  // tens of sections later: the measures of the last ones are kept, a slot each by a hash of a
  // few of their coordinates.
  const int n = _Dimension;
  const auto keyOf = [&](int slot) { return _KeptSectionPoles.data() + 2 * slot * n; };
  int slot = _LastKeptSection;
  if (slot < 0 || std::memcmp(keyOf(slot), q, n * sizeof(double)) != 0) {
    slot = SlotOfSection(q);
    KeptSection& kept = _KeptSections[slot];
    if (!kept.used || std::memcmp(keyOf(slot), q, n * sizeof(double)) != 0) {
      std::copy_n(q, n, keyOf(slot));
      kept = {true, MeasureOfNewSection(q, keyOf(slot) + n)};
    }
  }
  _LastKeptSection = slot;
  _Cartesian = keyOf(slot) + n;
  return _KeptSections[slot].measure;
}

/// The slot of a section among those kept.
int QelMarchingSegmentChecker::SlotOfSection(const double* q) const {
  const int n = _Dimension;
  if (n < 2) return 0;
  std::uint64_t key = 0;
  for (const int i : {0, 1, n / 2, n - 2}) {
    key = (key ^ std::bit_cast<std::uint64_t>(q[i])) * 0x9e3779b97f4a7c15ull;
  }
  return static_cast<int>(key >> 56) & (kKeptSections - 1);
}

/// The measure of a section not kept; its Cartesian poles go to `cartesian` (n).
QelMarchingSegmentChecker::HomogeneousMeasure QelMarchingSegmentChecker::MeasureOfNewSection(
    const double* q, double* cartesian) const {
  HomogeneousMeasure measure;
  const int blocks = GetNbBlocks();
  double centre[3] = {0.0, 0.0, 0.0};
  int count = 0;
  for (int b = 0; b < blocks; ++b) {
    if (!IsActive(b)) continue;
    const double* pole = q + 4 * b;
    if (!(pole[3] > 0.0)) return measure;  // no bound without positive weights
    for (int c = 0; c < 3; ++c) {
      cartesian[4 * b + c] = pole[c] / pole[3];
      centre[c] += cartesian[4 * b + c];
    }
    ++count;
  }
  if (!count) return measure;
  for (int c = 0; c < 3; ++c) centre[c] /= count;
  double radius = 0.0;
  for (int b = 0; b < blocks; ++b) {
    if (!IsActive(b)) continue;
    double square = 0.0;
    for (int c = 0; c < 3; ++c) {
      const double d = cartesian[4 * b + c] - centre[c];
      square += d * d;
    }
    radius = std::max(radius, square);
  }
  measure.homogeneous = true;
  measure.extent = 2.0 * std::sqrt(radius);
  return measure;
}

/// The number of the segment's ends (P0, D0, S0, P1, D1, S1), which changes whenever the data of
/// an end differ in some bit from the last ones. A segment is checked at many samples, and
/// measures of the same ends are kept under their number.
std::uint64_t QelMarchingSegmentChecker::NumberOfEnds(const double* p0, const double* d0,
                                                      const double* s0, const double* p1,
                                                      const double* d1, const double* s1) const {
  const int n = _Dimension;
  const double* ends[6] = {p0, d0, s0, p1, d1, s1};
  double* key = _EndsKey.data();
  bool same = _EndsNumber != 0;
  for (int k = 0; same && k < 6; ++k) {
    same = std::memcmp(key + k * n, ends[k], n * sizeof(double)) == 0;
  }
  if (same) return _EndsNumber;
  for (int k = 0; k < 6; ++k) std::memcpy(key + k * n, ends[k], n * sizeof(double));
  return ++_EndsNumber;
}

/// The quintic Hermite coefficients of every coordinate of the segment, six rising ones each,
/// computed again only when the ends or the length differ in some bit.
const double* QelMarchingSegmentChecker::SegmentQuintics(std::uint64_t ends, const double* p0,
                                                         const double* d0, const double* s0,
                                                         const double* p1, const double* d1,
                                                         const double* s1, double length) const {
  const std::uint64_t lengthBits = std::bit_cast<std::uint64_t>(length);
  const std::uint64_t turn = ++_QuinticsTurn;
  int slot = 0;
  for (int k = 0; k < kQuinticSlots; ++k) {
    if (ends == _SegmentEnds[k] && lengthBits == _SegmentLength[k]) {
      _LatestQuintics = k;
      _QuinticsAsked[k] = turn;
      return _SegmentCoefficients.data() + k * 6 * _Dimension;
    }
    if (_QuinticsAsked[k] < _QuinticsAsked[slot]) slot = k;
  }
  // The slot asked for least lately takes them.
  _QuinticsAsked[slot] = turn;
  double* coefficients = _SegmentCoefficients.data() + slot * 6 * _Dimension;
  QelMathHermiteQuintics(_Dimension, p0, d0, s0, p1, d1, s1, length, coefficients);
  _SegmentEnds[slot] = ends;
  _SegmentLength[slot] = lengthBits;
  _SpeedBounds[slot] = -1.0;
  _LatestQuintics = slot;
  return coefficients;
}

namespace {

// The distance polynomials of the blocks are made several at a time, one a lane: two in the
// vector registers every x86-64 processor has, four where the processor has the wider ones. Each
// lane takes the operations of one block alone in the same order, so the width changes no bit.
template <int Width>
struct VectorOf;
template <>
struct VectorOf<2> {
  using Type = double __attribute__((vector_size(16)));
};
template <>
struct VectorOf<4> {
  using Type = double __attribute__((vector_size(32)));
};

// The steps below pass the wider vectors by value only where they are inlined into the code of
// one width, so no call between differently built code ever sees them. The compiler's note on
// their calling convention is given where a template is completed, at the end of this file.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wpsabi"
#elif defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

/// Blocks side by side, one a lane, of one segment's ends and of one or several sections: their
/// quintic chains, their coordinates in arrays laid out block after block, their section Q with
/// its measure, and the pair and lane that receive their distance polynomial.
template <int Width>
struct BlockLanes {
  using V = typename VectorOf<Width>::Type;
  const double* chain[Width];
  int offset[Width];
  const double* section[Width];    // Q
  const double* cartesian[Width];  // the Cartesian poles of Q, of homogeneous blocks
  double extent[Width];            // of the section's poles, of homogeneous blocks
  double weight[Width];            // of the block's type
  QelMarchingSegmentChecker::PairOfBlocks* pair[Width];
  int lane[Width];

  template <class Get>
  [[gnu::always_inline]] static inline V Gather(Get get) {
    if constexpr (Width == 2) {
      return V{get(0), get(1)};
    } else {
      return V{get(0), get(1), get(2), get(3)};
    }
  }
  [[gnu::always_inline]] inline V InChain(int i) const {
    return Gather([&](int j) { return chain[j][i]; });
  }
  /// Coordinate c of the blocks in data of the segment's ends.
  [[gnu::always_inline]] inline V Of(const double* data, int c) const {
    return Gather([&](int j) { return data[offset[j] + c]; });
  }
  [[gnu::always_inline]] inline V OfSection(int c) const {
    return Gather([&](int j) { return section[j][offset[j] + c]; });
  }
  [[gnu::always_inline]] inline V Extent() const {
    return Gather([&](int j) { return extent[j]; });
  }
  [[gnu::always_inline]] inline V Weight() const {
    return Gather([&](int j) { return weight[j]; });
  }
};

/// Rows of `Width` lanes turned into columns: out[i] holds element i of every lane's row, for i
/// below `Count`, a multiple of the width. Each row is read whole, a register at a time, and the
/// registers are turned by shuffles, which move the values and change no bit.
template <int Width, int Count, class V = typename VectorOf<Width>::Type>
[[gnu::always_inline]] inline void Transpose(const double* const* rows, V* out) {
  static_assert(Count % Width == 0);
#pragma GCC unroll 16
  for (int first = 0; first < Count; first += Width) {
    V r[Width];
#pragma GCC unroll 4
    for (int j = 0; j < Width; ++j) std::memcpy(&r[j], rows[j] + first, sizeof(V));
    if constexpr (Width == 2) {
#if defined(__clang__)
      out[first] = __builtin_shufflevector(r[0], r[1], 0, 2);
      out[first + 1] = __builtin_shufflevector(r[0], r[1], 1, 3);
#else
      using Mask = long long __attribute__((vector_size(16)));
      out[first] = __builtin_shuffle(r[0], r[1], Mask{0, 2});
      out[first + 1] = __builtin_shuffle(r[0], r[1], Mask{1, 3});
#endif
    } else {
#if defined(__clang__)
      const V low01 = __builtin_shufflevector(r[0], r[1], 0, 4, 2, 6);
      const V high01 = __builtin_shufflevector(r[0], r[1], 1, 5, 3, 7);
      const V low23 = __builtin_shufflevector(r[2], r[3], 0, 4, 2, 6);
      const V high23 = __builtin_shufflevector(r[2], r[3], 1, 5, 3, 7);
      out[first] = __builtin_shufflevector(low01, low23, 0, 1, 4, 5);
      out[first + 1] = __builtin_shufflevector(high01, high23, 0, 1, 4, 5);
      out[first + 2] = __builtin_shufflevector(low01, low23, 2, 3, 6, 7);
      out[first + 3] = __builtin_shufflevector(high01, high23, 2, 3, 6, 7);
#else
      using Mask = long long __attribute__((vector_size(32)));
      const V low01 = __builtin_shuffle(r[0], r[1], Mask{0, 4, 2, 6});
      const V high01 = __builtin_shuffle(r[0], r[1], Mask{1, 5, 3, 7});
      const V low23 = __builtin_shuffle(r[2], r[3], Mask{0, 4, 2, 6});
      const V high23 = __builtin_shuffle(r[2], r[3], Mask{1, 5, 3, 7});
      out[first] = __builtin_shuffle(low01, low23, Mask{0, 1, 4, 5});
      out[first + 1] = __builtin_shuffle(high01, high23, Mask{0, 1, 4, 5});
      out[first + 2] = __builtin_shuffle(low01, low23, Mask{2, 3, 6, 7});
      out[first + 3] = __builtin_shuffle(high01, high23, Mask{2, 3, 6, 7});
#endif
    }
  }
}

/// What the distance polynomials of blocks side by side read, a block a lane: their chains' 24
/// coefficients (6 a coordinate), and their coordinates in the section Q, in its Cartesian poles
/// and in the segment's two ends. Homogeneous blocks, four coordinates long, are read a register
/// at a time and turned into lanes; others are gathered value by value.
template <int Width, class V = typename VectorOf<Width>::Type>
struct LanesOfBlocks {
  V chain[24];
  V section[4];
  V cartesian[4];
  V start[4];
  V end[4];

  [[gnu::always_inline]] inline LanesOfBlocks(const BlockLanes<Width>& blocks, const double* p0,
                                              const double* p1, bool homogeneous) {
    if (homogeneous) {
      const double *sections[Width], *poles[Width], *starts[Width], *ends[Width];
#pragma GCC unroll 4
      for (int j = 0; j < Width; ++j) {
        sections[j] = blocks.section[j] + blocks.offset[j];
        poles[j] = blocks.cartesian[j] + blocks.offset[j];
        starts[j] = p0 + blocks.offset[j];
        ends[j] = p1 + blocks.offset[j];
      }
      Transpose<Width, 24>(blocks.chain, chain);
      Transpose<Width, 4>(sections, section);
      Transpose<Width, 4>(poles, cartesian);
      Transpose<Width, 4>(starts, start);
      Transpose<Width, 4>(ends, end);
      return;
    }
#pragma GCC unroll 18
    for (int i = 0; i < 18; ++i) chain[i] = blocks.InChain(i);
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) {
      section[c] = blocks.OfSection(c);
      start[c] = blocks.Of(p0, c);
      end[c] = blocks.Of(p1, c);
    }
  }
};

/// The coefficients of e(s)^2 from the rising coefficients of e(s), degree 5, added into
/// `square` (degree 10). Each sum runs over i rising, as a term by term accumulation would.
template <class V>
[[gnu::always_inline]] inline void AddSquare(const V* e, V* square) {
#pragma GCC unroll 11
  for (int k = 0; k <= 10; ++k) {
    V sum = square[k];
#pragma GCC unroll 6
    for (int i = 0; i < 6; ++i) {
      if (k - i >= 0 && k - i <= 5) sum += e[i] * e[k - i];
    }
    square[k] = sum;
  }
}

/// The error polynomial of coordinate c of the blocks' chains against Q, rising; for
/// homogeneous blocks dX - P dw, from the weight's error polynomial dw.
template <int Width, class V = typename VectorOf<Width>::Type>
[[gnu::always_inline]] inline void CoordinateError(const LanesOfBlocks<Width>& data,
                                                   bool homogeneous, const V* weightError, int c,
                                                   V* error) {
#pragma GCC unroll 16
  for (int i = 0; i < 6; ++i) {
    const V value = i == 0 ? data.chain[6 * c] - data.section[c] : data.chain[6 * c + i];
    error[i] = homogeneous ? value - data.cartesian[c] * weightError[i] : value;
  }
}

/// The errors of the blocks' pole over the segment: the chord P1 - P0 and the offset Q - P1, in
/// the same measure as the error polynomials.
template <int Width, class V = typename VectorOf<Width>::Type>
[[gnu::always_inline]] inline void PoleMoves(const BlockLanes<Width>& blocks,
                                             const LanesOfBlocks<Width>& data, bool homogeneous,
                                             V* chordError, V* offsetError) {
  const int measured = homogeneous ? 4 : 3;
  for (int c = 0; c < measured; ++c) {
    chordError[c] = data.end[c] - data.start[c];
    offsetError[c] = data.section[c] - data.end[c];
  }
  if (homogeneous) {
    for (int c = 0; c < 3; ++c) {
      const V pole = data.cartesian[c];
      chordError[c] -= pole * chordError[3];
      offsetError[c] -= pole * offsetError[3];
    }
    const V extent = blocks.Extent();
    chordError[3] *= extent;
    offsetError[3] *= extent;
  }
}

/// The factors (1 + t, 1 + 1 / t) on the squared position error |a|^2 and the squared scaled
/// weight error |b|^2 of a homogeneous block, from the sums of squares of their polynomials'
/// coefficients. Any t > 0 bounds (|a| + |b|)^2; t = |b| / |a|, here of the coefficients, makes
/// the bound exact where the two stay in proportion, and a weight that the step holds exactly
/// costs nothing, as in a section of fixed shape.
template <class V>
[[gnu::always_inline]] inline void SplitOfBlocks(const V& positionSum, const V& weightSum,
                                                 V& position, V& weight) {
  const V ratio = weightSum / positionSum;
  V t;
#pragma GCC unroll 4
  for (int j = 0; j < static_cast<int>(sizeof(V) / sizeof(double)); ++j) t[j] = std::sqrt(ratio[j]);
  const V zero = {}, one = zero + 1.0;
  const auto vanishing = weightSum == 0.0, balanced = positionSum > 0.0;
  position = vanishing ? one : (balanced ? 1.0 + t : one);
  weight = vanishing ? zero : (balanced ? 1.0 + 1.0 / t : one);
}

/// The squared distance to Q along the blocks' quintics, degree 10, of their error polynomials,
/// a coordinate at a time so that few of them are live at once: e(s)^2 summed over the three
/// coordinates, and for homogeneous blocks the split of position against the scaled weight
/// error `weightPart`, from the coefficients' sums of squares, by which the two are weighed. The
/// error polynomials of the coordinates are left in `errors`.
template <int Width, class V = typename VectorOf<Width>::Type>
[[gnu::always_inline]] inline void DistancePolynomial(const LanesOfBlocks<Width>& data,
                                                      bool homogeneous, const V* weightError,
                                                      const V* weightPart, V& splitPosition,
                                                      V& splitWeight, V* distance, V (*errors)[6]) {
  V positionSum = {};
#pragma GCC unroll 3
  for (int c = 0; c < 3; ++c) {
    V* error = errors[c];
    CoordinateError(data, homogeneous, weightError, c, error);
    if (homogeneous) {
#pragma GCC unroll 6
      for (int i = 0; i < 6; ++i) positionSum += error[i] * error[i];
    }
    AddSquare(error, distance);
  }
  if (!homogeneous) return;
  V weightSum = {};
#pragma GCC unroll 6
  for (int i = 0; i < 6; ++i) weightSum += weightPart[i] * weightPart[i];
  SplitOfBlocks(positionSum, weightSum, splitPosition, splitWeight);
  bool weighed = false;
#pragma GCC unroll 4
  for (int j = 0; j < static_cast<int>(sizeof(V) / sizeof(double)); ++j) {
    weighed = weighed || splitWeight[j] > 0.0;
  }
  if (!weighed) return;
  V weightDistance[11] = {};
  AddSquare(weightPart, weightDistance);
#pragma GCC unroll 16
  for (int k = 0; k <= 10; ++k) {
    distance[k] = splitWeight > 0.0 ? splitPosition * distance[k] + splitWeight * weightDistance[k]
                                    : distance[k];
  }
}

/// The distance polynomials of `Width` blocks side by side, each into its pair and lane: the
/// error polynomials of each block's chain against its section Q, the moves of its pole over the
/// segment, and their sum of squares. The blocks' sections agree on `homogeneous`. With
/// `onCoordinates` each pair also keeps its blocks' error polynomials, which the distance is then
/// read from.
template <int Width>
[[gnu::always_inline]] inline void BlocksSideBySide(const BlockLanes<Width>& blocks,
                                                    const double* p0, const double* p1,
                                                    bool homogeneous, double eps2,
                                                    bool onCoordinates) {
  using V = typename VectorOf<Width>::Type;
  const LanesOfBlocks<Width> data(blocks, p0, p1, homogeneous);
  // The weight's error polynomial dw, and extent dw, of homogeneous blocks.
  V weightError[6] = {}, weightPart[6] = {};
  if (homogeneous) {
    const V extent = blocks.Extent();
#pragma GCC unroll 6
    for (int i = 0; i < 6; ++i) {
      weightError[i] = i == 0 ? data.chain[18] - data.section[3] : data.chain[18 + i];
      weightPart[i] = extent * weightError[i];
    }
  }
  V splitPosition = V{} + 1.0, splitWeight = splitPosition;
  V distance[11] = {};
  V errors[3][6];
  DistancePolynomial(data, homogeneous, weightError, weightPart, splitPosition, splitWeight,
                     distance, errors);
  V chordError[4], offsetError[4];
  PoleMoves(blocks, data, homogeneous, chordError, offsetError);
  V chord = {}, offset = {};
  for (int c = 0; c < 3; ++c) {
    chord += chordError[c] * chordError[c];
    offset += offsetError[c] * offsetError[c];
  }
  V factor = V{} + 1.0;
  if (homogeneous) {
    const V weight = data.section[3];
    factor = 1.0 / (weight * weight);
    chord = factor * (splitPosition * chord + splitWeight * chordError[3] * chordError[3]);
    offset = factor * (splitPosition * offset + splitWeight * offsetError[3] * offsetError[3]);
  }
  const V weight = blocks.Weight() * factor;
  // Lanes that fill the two lanes of one pair in order, as neighbouring blocks of one section
  // do, are stored together.
  bool together = true;
#pragma GCC unroll 4
  for (int j = 0; j < Width; j += 2) {
    together = together && blocks.pair[j] == blocks.pair[j + 1] && blocks.lane[j] == 0 &&
               blocks.lane[j + 1] == 1;
  }
  if (together) {
    using Pair = QelMarchingSegmentChecker::Lanes;
#pragma GCC unroll 11
    for (int k = 0; k <= 10; ++k) {
      if constexpr (Width == 2) {
        blocks.pair[0]->distance[k] = distance[k];
      } else {
        blocks.pair[0]->distance[k] = Pair{distance[k][0], distance[k][1]};
        blocks.pair[2]->distance[k] = Pair{distance[k][2], distance[k][3]};
      }
    }
  }
#pragma GCC unroll 4
  for (int j = 0; j < Width; ++j) {
    QelMarchingSegmentChecker::PairOfBlocks& pair = *blocks.pair[j];
    const int lane = blocks.lane[j];
    if (!together) {
#pragma GCC unroll 11
      for (int k = 0; k <= 10; ++k) pair.distance[k][lane] = distance[k][j];
    }
    pair.weight[lane] = weight[j];
    // A pole that does not move over the segment tells nothing.
    pair.skipped[lane] = (chord[j] <= eps2 && offset[j] <= eps2) || weight[j] <= 0.0;
    if (!onCoordinates) continue;
#pragma GCC unroll 6
    for (int i = 0; i < 6; ++i) {
#pragma GCC unroll 3
      for (int c = 0; c < 3; ++c) pair.error[c][i][lane] = errors[c][i][j];
      pair.error[3][i][lane] = homogeneous ? weightPart[i][j] : 0.0;
    }
    pair.split[0][lane] = splitPosition[j];
    pair.split[1][lane] = splitWeight[j];
    pair.homogeneous = homogeneous;
  }
}

/// `BlocksSideBySide` of four blocks in the wider registers.
GALVORN_WIDE_LANES_TARGET void FourBlocksSideBySide(const BlockLanes<4>& blocks, const double* p0,
                                                    const double* p1, bool homogeneous, double eps2,
                                                    bool onCoordinates) {
  BlocksSideBySide(blocks, p0, p1, homogeneous, eps2, onCoordinates);
}

/// `BlocksSideBySide` of two blocks, in the instructions of the wider registers' processors,
/// which take fewer of them for the same operations.
GALVORN_WIDE_LANES_TARGET void TwoBlocksSideBySideOnWideLanes(const BlockLanes<2>& blocks,
                                                              const double* p0, const double* p1,
                                                              bool homogeneous, double eps2,
                                                              bool onCoordinates) {
  BlocksSideBySide(blocks, p0, p1, homogeneous, eps2, onCoordinates);
}

}  // namespace

/// The distance polynomials of the `count` active blocks of each of several sections Q[l] of one
/// segment, two a pair, into `pairs[l]`; `quintics[l]` are the segment's quintics at the section's
/// length. The blocks of all the sections are taken four (or two) at a time, block after block and
/// section after section, among sections that agree on the homogeneous measure; each lane takes
/// the operations of its block alone.
void QelMarchingSegmentChecker::MeasurePolynomials(int sections, const double* const* quintics,
                                                   const double* p0, const double* p1,
                                                   const double* const* q, int count,
                                                   PairOfBlocks* const* pairs) const {
  const int* active = _ActiveBlocks.data();
  const int n = _Dimension, bs = _BlockSize;
  HomogeneousMeasure measures[kMostSideBySide];
  const double* cartesian[kMostSideBySide];
  for (int l = 0; l < sections; ++l) {
    measures[l] = MeasureOfSection(q[l]);
    cartesian[l] = _Cartesian;
    if (sections > 1 && measures[l].homogeneous) {
      // The next section's measure may take the slot of this one's Cartesian poles.
      double* copy = _SectionCartesian.data() + l * n;
      std::copy_n(_Cartesian, n, copy);
      cartesian[l] = copy;
    }
  }
  // The type weights of the active blocks, which read the start of the segment only.
  double* weights = _BlockTypeWeights.data();
  for (int k = 0; k < count; ++k) weights[k] = BlockWeight(_BlockTypes[active[k]], p0);
  // The jobs are taken in order, block after block and section after section: job (l, k) is
  // block active[k] of section l.
  int l = 0, k = 0;
  const auto fill = [&](auto& lanes, int lane) {
    const int o = active[k] * bs;
    lanes.offset[lane] = o;
    lanes.chain[lane] = quintics[l] + 6 * o;
    lanes.section[lane] = q[l];
    lanes.cartesian[lane] = cartesian[l];
    lanes.extent[lane] = measures[l].extent;
    lanes.weight[lane] = weights[k];
    lanes.pair[lane] = pairs[l] + (k >> 1);
    lanes.lane[lane] = k & 1;
  };
  const auto advance = [&] {
    if (++k == count) {
      k = 0;
      ++l;
    }
  };
  const int jobs = sections * count;
  for (int first = 0; first < jobs;) {
    // A run of whole sections that agree on the homogeneous measure.
    const bool homogeneous = measures[l].homogeneous;
    int end = first + count;
    while (end < jobs && measures[end / count].homogeneous == homogeneous) end += count;
    int j = first;
    if (_WideLanes) {
      for (; j + 4 <= end; j += 4) {
        BlockLanes<4> lanes;
        for (int lane = 0; lane < 4; ++lane, advance()) fill(lanes, lane);
        FourBlocksSideBySide(lanes, p0, p1, homogeneous, _SquaredTolerance,
                             _DistancesOnCoordinates);
      }
    }
    for (; j < end; j += 2) {
      // A last job alone takes both lanes.
      BlockLanes<2> lanes;
      fill(lanes, 0);
      if (j + 1 < end) {
        advance();
        fill(lanes, 1);
      } else {
        fill(lanes, 1);
      }
      advance();
      if (_WideLanes) {
        TwoBlocksSideBySideOnWideLanes(lanes, p0, p1, homogeneous, _SquaredTolerance,
                                       _DistancesOnCoordinates);
      } else {
        BlocksSideBySide(lanes, p0, p1, homogeneous, _SquaredTolerance, _DistancesOnCoordinates);
      }
    }
    first = end;
  }
}

/// The squared distance E(s) of the block in `lane` of the pair, from the expanded square. Its
/// rounding grows with the square of the block's reach over the segment, some 2.2e-16 of it: on a
/// segment 0.7 long a section 4.7e-9 off measured 0. From the level that says so, where a bound of
/// that rounding reaches a thousandth of the squared tolerance, E is read from the error
/// polynomials of the coordinates instead, each summed before it is squared, whose rounding is
/// that of the coordinates themselves; elsewhere the expanded square keeps its bits.
[[gnu::always_inline]] inline double QelMarchingSegmentChecker::DistanceAt(const PairOfBlocks& pair,
                                                                           int lane,
                                                                           double s) const {
  const double expanded = Horner<10, 2>(reinterpret_cast<const double*>(pair.distance) + lane, s);
  if (!_DistancesOnCoordinates) return expanded;
  // Each coordinate's error at s, and the same sum of the terms' sizes (s is not negative).
  const auto at = [&](const Lanes* e, double& size) {
    double sum = e[5][lane];
    size = std::abs(sum);
#pragma GCC unroll 6
    for (int i = 4; i >= 0; --i) {
      sum = sum * s + e[i][lane];
      size = size * s + std::abs(e[i][lane]);
    }
    return sum;
  };
  double squared = 0.0, reach = 0.0;
#pragma GCC unroll 3
  for (int c = 0; c < 3; ++c) {
    double size = 0.0;
    const double e = at(pair.error[c], size);
    squared += e * e;
    reach += size * size;
  }
  if (pair.homogeneous && pair.split[1][lane] > 0.0) {
    double size = 0.0;
    const double w = at(pair.error[3], size);
    squared = pair.split[0][lane] * squared + pair.split[1][lane] * (w * w);
    reach = pair.split[0][lane] * reach + pair.split[1][lane] * (size * size);
  }
  // The expanded square's coefficients sum up to six products each, and Horner's rule adds one
  // rounding a degree: 32 of the reach's roundings bound it.
  constexpr double kRoundingsOfTheSquare = 32.0, kShareOfTheTolerance = 1e-3;
  const double rounding = kRoundingsOfTheSquare * std::numeric_limits<double>::epsilon() * reach;
  return pair.weight[lane] * rounding <= kShareOfTheTolerance * _SquaredTolerance ? expanded
                                                                                  : squared;
}

/// The start of the search for the minimiser s* of the weighted squared distance w E(s) of the
/// block in `lane` of the pair on [0, L] from `guess`: whether Newton's search on E' is needed,
/// which is only where E' changes sign and, with the shortcut in force, only where the start could
/// raise `largest`. What the decision does not need is not evaluated.
[[gnu::always_inline]] inline bool QelMarchingSegmentChecker::BeginMinimum(
    const PairOfBlocks& pair, int lane, double length, bool shortcut, double largest, double guess,
    BlockMinimum& minimum) const {
  const double* distance = reinterpret_cast<const double*>(pair.distance) + lane;
  const double weight = pair.weight[lane];
  minimum.guess = guess;
  minimum.atGuess = shortcut ? weight * DistanceAt(pair, lane, guess) : 0.0;
  if (shortcut && minimum.atGuess <= largest) return false;
#pragma GCC unroll 16
  for (int i = 0; i < 10; ++i) minimum.slope[i] = (i + 1) * distance[2 * (i + 1)];
  minimum.endValues[0] = minimum.slope[0];
  minimum.endValues[1] = Horner<9>(minimum.slope, length);
  return minimum.endValues[0] * minimum.endValues[1] < 0.0;
}

/// The Newton search that `BeginMinimum` asks for.
[[gnu::always_inline]] inline QelNewtonPolynomialSearch QelMarchingSegmentChecker::MinimumSearch(
    const BlockMinimum& minimum, double length) const {
  return {minimum.slope, 9, QelMathInterval(0.0, length),
          _EndValuesGiven ? minimum.endValues : nullptr, minimum.guess};
}

/// The end of the search: s* (the guess where the search failed or was not needed) and w E(s*).
[[gnu::always_inline]] inline void QelMarchingSegmentChecker::EndMinimum(
    const PairOfBlocks& pair, int lane, bool shortcut, const BlockMinimum& minimum,
    const QelNewtonPolynomialSearch* search, double& best, double& value) const {
  const double guess = minimum.guess;
  best = search && search->diagnostic == QelMathOK ? search->x : guess;
  if (best == guess && shortcut) {
    value = minimum.atGuess;
  } else {
    value = pair.weight[lane] * DistanceAt(pair, lane, best);
  }
}

/// The minimiser of one block alone; see `BeginMinimum`.
void QelMarchingSegmentChecker::MinimiseBlock(const PairOfBlocks& pair, int lane, double length,
                                              bool shortcut, double largest, double& best,
                                              double& value) const {
  BlockMinimum minimum;
  QelNewtonPolynomialSearch search;
  const bool searched = BeginMinimum(pair, lane, length, shortcut, largest, best, minimum);
  if (searched) {
    search = MinimumSearch(minimum, length);
    search.diagnostic = SolveNewtonPolynomial(search.coefficients, search.degree, search.interval,
                                              search.endValues, search.x, *_Tolerance);
  }
  EndMinimum(pair, lane, shortcut, minimum, searched ? &search : nullptr, best, value);
}

/// The active blocks, rising, in `_ActiveBlocks`; their count.
int QelMarchingSegmentChecker::ListActiveBlocks() const {
  int* active = _ActiveBlocks.data();
  int count = 0;
  for (int b = 0; b < GetNbBlocks(); ++b) {
    if (IsActive(b)) active[count++] = b;
  }
  return count;
}

/// Per active block, the squared distance from Q to the block's quintic at its minimiser s*,
/// weighted by the block's type; blocks whose pole does not move and Q stays on are skipped. The
/// polynomials of the blocks are independent and made two at a time; the minimisers are searched
/// in block order, each from the last one found.
QelMarchingSegmentChecker::BlockMinimisers QelMarchingSegmentChecker::MeasureBlocks(
    std::uint64_t ends, const double* p0, const double* d0, const double* s0, const double* p1,
    const double* d1, const double* s1, double length, double u, const double* q,
    bool shortcutAllowed) const {
  const int bs = _BlockSize;
  BlockMinimisers found;
  found.smallest = length;
  const int count = ListActiveBlocks();
  if (count == 0) return found;
  const int* active = _ActiveBlocks.data();
  const double* quintics = SegmentQuintics(ends, p0, d0, s0, p1, d1, s1, length);
  PairOfBlocks* pairs = _Pairs.data();
  MeasurePolynomials(1, &quintics, p0, p1, &q, count, &pairs);
  double previous = length * u;
  bool shortcut = false;
  for (int k = 0; k < count; ++k) {
    const int o = active[k] * bs, lane = k % 2;
    const PairOfBlocks& pair = pairs[k / 2];
    if (pair.skipped[lane]) continue;
    double best = shortcut ? previous : length * u, atBest = 0.0;
    MinimiseBlock(pair, lane, length, shortcut, found.largest, best, atBest);
    found.largest = std::max(found.largest, atBest);
    found.measured = true;
    // The block's point at its minimiser, which only the derivative check reads.
    for (int c = 0; _DerivativeCheck && c < 3; ++c) {
      // The chain's difference from Q, as its polynomials took it.
      const double* chain = quintics + 6 * (o + c);
      const double raw[6] = {chain[0] - q[o + c], chain[1], chain[2], chain[3], chain[4], chain[5]};
      _Scratch[o + c] = Horner<5>(raw, best) + q[o + c];
    }
    found.smallest = std::min(found.smallest, best);
    found.greatest = std::max(found.greatest, best);
    previous = best;
    shortcut = shortcutAllowed;
  }
  return found;
}

/// `MeasureBlocks` of up to `kMostSideBySide` sections of one segment, at no more than
/// `kQuinticSlots` lengths, without the derivative check: each measure takes the operations of a
/// lone one in the same order, while the Newton searches of the same block in the several measures
/// run side by side.
void QelMarchingSegmentChecker::MeasureBlocksSideBySide(
    int sections, std::uint64_t ends, const double* p0, const double* d0, const double* s0,
    const double* p1, const double* d1, const double* s1, const double* lengths, const double* u,
    const double* const* q, bool shortcutAllowed, BlockMinimisers* found) const {
  for (int l = 0; l < sections; ++l) {
    found[l] = BlockMinimisers();
    found[l].smallest = lengths[l];
  }
  const int count = ListActiveBlocks();
  if (count == 0) return;
  const int stride = static_cast<int>(_Pairs.size()) / kMostSideBySide;
  PairOfBlocks* pairs[kMostSideBySide];
  double previous[kMostSideBySide];
  bool shortcut[kMostSideBySide];
  const double* quintics[kMostSideBySide];
  for (int l = 0; l < sections; ++l) {
    quintics[l] = SegmentQuintics(ends, p0, d0, s0, p1, d1, s1, lengths[l]);
    pairs[l] = _Pairs.data() + l * stride;
    previous[l] = lengths[l] * u[l];
    shortcut[l] = false;
  }
  MeasurePolynomials(sections, quintics, p0, p1, q, count, pairs);
  // Each block's searches are made afresh; the room is made once.
  BlockMinimum minimum[kMostSideBySide];
  QelNewtonPolynomialSearch searches[kMostSideBySide];
  for (int k = 0; k < count; ++k) {
    const int lane = k % 2;
    int searchOf[kMostSideBySide], searchCount = 0;
    for (int l = 0; l < sections; ++l) {
      const PairOfBlocks& pair = pairs[l][k / 2];
      searchOf[l] = -1;
      if (pair.skipped[lane]) continue;
      const double length = lengths[l], guess = shortcut[l] ? previous[l] : length * u[l];
      if (BeginMinimum(pair, lane, length, shortcut[l], found[l].largest, guess, minimum[l])) {
        searchOf[l] = searchCount;
        searches[searchCount++] = MinimumSearch(minimum[l], length);
      }
    }
    if (searchCount > 1) {
      SolveNewtonPolynomials(searches, searchCount, *_Tolerance);
    } else if (searchCount == 1) {
      QelNewtonPolynomialSearch& search = searches[0];
      search.diagnostic = SolveNewtonPolynomial(search.coefficients, search.degree, search.interval,
                                                search.endValues, search.x, *_Tolerance);
    }
    for (int l = 0; l < sections; ++l) {
      const PairOfBlocks& pair = pairs[l][k / 2];
      if (pair.skipped[lane]) continue;
      double best = 0.0, atBest = 0.0;
      EndMinimum(pair, lane, shortcut[l], minimum[l],
                 searchOf[l] >= 0 ? &searches[searchOf[l]] : nullptr, best, atBest);
      found[l].largest = std::max(found[l].largest, atBest);
      found[l].measured = true;
      found[l].smallest = std::min(found[l].smallest, best);
      found[l].greatest = std::max(found[l].greatest, best);
      previous[l] = best;
      shortcut[l] = shortcutAllowed;
    }
  }
}

/// The bucket of the measures kept at a length, a position and a shortcut rule.
int QelMarchingSegmentChecker::BucketOfMeasure(double length, double u, bool shortcut) {
  const std::uint64_t key = (std::bit_cast<std::uint64_t>(length) * 0x9e3779b97f4a7c15ull) ^
                            (std::bit_cast<std::uint64_t>(u) * 0xc2b2ae3d27d4eb4full) ^
                            static_cast<std::uint64_t>(shortcut);
  return static_cast<int>(key >> 52) & (kMeasureBuckets - 1);
}

/// The measure of the same ends, length, position and section, taken with the same shortcut
/// rule, if it is the latest one kept in its bucket; null otherwise. A measure missed is taken
/// again, to the same bits.
const QelMarchingSegmentChecker::BlockMinimisers* QelMarchingSegmentChecker::Recall(
    std::uint64_t ends, double length, double u, const double* q, bool shortcut) const {
  const int k = _MeasureBuckets[BucketOfMeasure(length, u, shortcut)];
  if (k < 0) return nullptr;
  // A number is never given to other ends again.
  const RememberedMeasure& entry = _Remembered[k];
  if (entry.ends != ends || entry.length != std::bit_cast<std::uint64_t>(length) ||
      entry.position != std::bit_cast<std::uint64_t>(u) || entry.shortcut != shortcut) {
    return nullptr;
  }
  if (std::memcmp(_RememberedSections.data() + k * _Dimension, q, _Dimension * sizeof(double)) !=
      0) {
    return nullptr;
  }
  return &entry.found;
}

/// Keeps a measure in place of the oldest one.
void QelMarchingSegmentChecker::Remember(std::uint64_t ends, double length, double u,
                                         const double* q, bool shortcut,
                                         const BlockMinimisers& found) const {
  if (_Remembered.empty()) return;
  const int k = _NextRemembered, size = static_cast<int>(_Remembered.size());
  _NextRemembered = (k + 1) % size;
  _Remembered[k] = {ends, std::bit_cast<std::uint64_t>(length), std::bit_cast<std::uint64_t>(u),
                    shortcut, found};
  std::copy_n(q, _Dimension, _RememberedSections.data() + k * _Dimension);
  _MeasureBuckets[BucketOfMeasure(length, u, shortcut)] = k;
}

/// Forgets every measure kept, which a change of the settings makes stale.
void QelMarchingSegmentChecker::ForgetMeasures() {
  for (RememberedMeasure& entry : _Remembered) entry.ends = 0;
  for (KeptSection& kept : _KeptSections) kept.used = false;
  _LastKeptSection = -1;
  std::fill_n(_SpeedBounds, kQuinticSlots, -1.0);
}

/// The curve points and derivatives of every block at the local parameter s, from the quintics
/// that the measure of the same segment left.
void QelMarchingSegmentChecker::CurveAt(const double* quintics, const double* p0, const double* d0,
                                        const double* s0, const double* p1, const double* d1,
                                        const double* s1, double length, double s) const {
  const int blocks = GetNbBlocks(), bs = _BlockSize;
  // The three Cartesian coordinates of the blocks, two at a time.
  for (int k = 0; k < 3 * blocks; k += 2) {
    const int i = k / 3 * bs + k % 3, j = (k + 1) / 3 * bs + (k + 1) % 3;
    const bool paired = k + 1 < 3 * blocks;
    Lanes value, derivative;
    EvalQuintics(quintics + 6 * i, quintics + 6 * (paired ? j : i), s, value, derivative);
    _Points[i] = value[0];
    _Derivatives[i] = derivative[0];
    if (paired) {
      _Points[j] = value[1];
      _Derivatives[j] = derivative[1];
    }
  }
  if (bs != 4) return;
  // The weights' points are read only by the derivative check; their derivatives count as 0.
  for (int b = 0; b < blocks; ++b) {
    const int o = b * bs;
    _Derivatives[o + 3] = 0.0;
    if (_DerivativeCheck) {
      _Points[o + 3] = QelMathEvalHermiteQuintic(
          p0[o + 3], length * d0[o + 3], length * length * s0[o + 3], p1[o + 3], length * d1[o + 3],
          length * length * s1[o + 3], s / length);
    }
  }
}

/// The blocks must agree on where the check point lies: a twist between neighbours, large for
/// the spread of the minimisers, refuses with 20 eps2.
double QelMarchingSegmentChecker::TwistJudgement(double result,
                                                 const BlockMinimisers& found) const {
  const double eps2 = _SquaredTolerance, e0 = _Tolerance->GetZeroRatio();
  const int blocks = GetNbBlocks(), bs = _BlockSize;
  double turn = 0.0, speeds = 0.0;
  for (int b = 0; b + 1 < blocks; ++b) {
    const QelMathVector da(_Derivatives.data() + b * bs), db(_Derivatives.data() + (b + 1) * bs);
    if (da.SquareNorm() <= e0 || db.SquareNorm() <= e0) continue;
    const QelMathVector chord =
        QelMathPoint(_Points.data() + (b + 1) * bs) - QelMathPoint(_Points.data() + b * bs);
    const QelMathVector normal = da.Cross(chord);
    const double denominator = normal.Norm() * db.Norm();
    if (denominator <= 0.0) continue;
    turn = std::max(turn, std::abs(normal.Dot(db)) / denominator);
    speeds = std::max(speeds, da.SquareNorm() * db.SquareNorm());
  }
  if (turn > 0.0 && turn <= 1.0 &&
      std::pow(speeds, 0.25) * (found.greatest - found.smallest) * turn > 400.0 * std::sqrt(eps2)) {
    result = std::max(result, 20.0 * eps2);
  }
  return result;
}

/// Whether the twist test of `TwistJudgement` fails whatever the curve's points and derivatives at
/// the middle of the minimisers, in [0, L]: the speed factor (|da|^2 |db|^2)^(1/4) is at most the
/// greatest block speed, and the turn at most 1. Rounding keeps the order of products, so a bound
/// of the speed decides as the test would.
bool QelMarchingSegmentChecker::TwistIsExcluded(const double* quintics, double length,
                                                const BlockMinimisers& found) const {
  if (!(found.smallest >= 0.0 && found.greatest <= length)) return false;
  return SpeedBound(quintics, length) * (found.greatest - found.smallest) <=
         400.0 * std::sqrt(_SquaredTolerance);
}

/// A bound of every block's speed |C'(s)| on [0, L], of the segment's latest quintics, kept with
/// them: the sum over the coordinates of |i a_i| L^(i - 1), with a margin far above the rounding
/// of either side.
double QelMarchingSegmentChecker::SpeedBound(const double* quintics, double length) const {
  double& kept = _SpeedBounds[_LatestQuintics];
  if (kept >= 0.0) return kept;
  const int blocks = GetNbBlocks(), bs = _BlockSize;
  double speed = 0.0;
  for (int b = 0; b < blocks; ++b) {
    double sum = 0.0;
    for (int c = 0; c < 3; ++c) {
      const double* a = quintics + 6 * (b * bs + c);
      double term = 5.0 * std::abs(a[5]);
      for (int i = 4; i >= 1; --i) term = term * length + i * std::abs(a[i]);
      sum += term;
    }
    speed = std::max(speed, sum);
  }
  // A speed that is not finite excludes nothing.
  kept = std::isfinite(speed) ? (1.0 + 1e-9) * speed : HUGE_VAL;
  return kept;
}

/// With the derivative check the shape judges the curve point against its exact section.
double QelMarchingSegmentChecker::ShapeJudgement(double t, const double* q) const {
  const int blocks = GetNbBlocks(), bs = _BlockSize, n = _Dimension;
  for (int b = 0; b < blocks; ++b) {
    const int o = b * bs;
    if (!IsActive(b)) {
      for (int c = 0; c < bs; ++c) _Scratch[o + c] = _Points[o + c];
    }
  }
  std::copy_n(_Derivatives.data(), n, _Scratch.data() + n);
  const bool wellBalanced = _Level >= QelVyrVersionLevel_Sweep_Well_Balanced_Samples;
  const int flag = wellBalanced ? 1 : 0;
  const double ratio = ShapeRatio(t, _Scratch.data(), &flag, wellBalanced ? q : nullptr);
  return (ratio * _DeviationScale) * (ratio * _DeviationScale) * _SquaredTolerance;
}

double QelMarchingSegmentChecker::Deviation(double t0, const double* p0, const double* d0,
                                            const double* s0, double t1, const double* p1,
                                            const double* d1, const double* s1, double length,
                                            double u, const double* q, int mode,
                                            double* out) const {
  if (length <= 0.0 || _SegmentCoefficients.empty()) {
    qelvyrerror();
    return 10.0;
  }
  return DeviationOfEnds(NumberOfEnds(p0, d0, s0, p1, d1, s1), t0, p0, d0, s0, t1, p1, d1, s1,
                         length, u, q, mode, out);
}

double QelMarchingSegmentChecker::Deviation(std::uint64_t ends, double t0, const double* p0,
                                            const double* d0, const double* s0, double t1,
                                            const double* p1, const double* d1, const double* s1,
                                            double length, double u, const double* q, int mode,
                                            double* out) const {
  if (length <= 0.0 || _SegmentCoefficients.empty()) {
    qelvyrerror();
    return 10.0;
  }
  return DeviationOfEnds(ends, t0, p0, d0, s0, t1, p1, d1, s1, length, u, q, mode, out);
}

/// `Deviation` of ends whose number is known, at a positive length.
double QelMarchingSegmentChecker::DeviationOfEnds(std::uint64_t ends, double t0, const double* p0,
                                                  const double* d0, const double* s0, double t1,
                                                  const double* p1, const double* d1,
                                                  const double* s1, double length, double u,
                                                  const double* q, int mode, double* out) const {
  const bool shortcutAllowed = IsShortcutAllowed(mode);
  // The derivative check reads the curve points that a measure leaves: it always measures.
  const BlockMinimisers* known =
      _DerivativeCheck ? nullptr : Recall(ends, length, u, q, shortcutAllowed);
  const BlockMinimisers found =
      known ? *known : MeasureBlocks(ends, p0, d0, s0, p1, d1, s1, length, u, q, shortcutAllowed);
  if (!known && !_DerivativeCheck) Remember(ends, length, u, q, shortcutAllowed, found);
  return Judgement(found, ends, t0, p0, d0, s0, t1, p1, d1, s1, length, u, q, mode, out);
}

/// Whether a block's search may stop at the start it takes from the block before.
bool QelMarchingSegmentChecker::IsShortcutAllowed(int mode) const {
  return _Level >= QelVyrVersionLevel_Sweep_Interpol_OptimShuntNewton &&
         !(mode == 1 && _DerivativeCheck);
}

/// The least over one parameter s of the segment of the largest weighted squared distance from a
/// block of Q to the block's quintic at s, s between the blocks' own minimisers: what the section
/// of the surface made of the segment, all of whose poles it reads at one parameter, misses Q by
/// at best. Brent's search from the middle of the minimisers, whose ends are measured too.
double QelMarchingSegmentChecker::DeviationAtOneParameter(const double* quintics, const double* p0,
                                                          const double* q,
                                                          const BlockMinimisers& found) const {
  const int count = ListActiveBlocks();
  const int* active = _ActiveBlocks.data();
  const auto at = [&](double s) {
    double worst = 0.0;
    for (int k = 0; k < count; ++k) {
      const double weight = BlockWeight(_BlockTypes[active[k]], p0);
      if (weight == 0.0) continue;
      const int o = active[k] * 3;
      double squared = 0.0;
      for (int c = 0; c < 3; ++c) {
        const double d = Horner<5>(quintics + 6 * (o + c), s) - q[o + c];
        squared += d * d;
      }
      worst = std::max(worst, weight * squared);
    }
    return worst;
  };
  const double low = found.smallest, high = found.greatest;
  const double ends = std::min(at(low), at(high));
  if (!(high > low)) return ends;
  const double middle = 0.5 * (low + high);
  const QelSearchResult best =
      FindBracketedMinimum(at, low, high, middle, at(middle), kOneParameterShare * (high - low));
  return std::min(ends, best.value);
}

/// The deviation that a measure of the blocks gives.
double QelMarchingSegmentChecker::Judgement(const BlockMinimisers& found, std::uint64_t ends,
                                            double t0, const double* p0, const double* d0,
                                            const double* s0, double t1, const double* p1,
                                            const double* d1, const double* s1, double length,
                                            double u, const double* q, int mode,
                                            double* out) const {
  if (!found.measured) return 0.0;
  // Blocks that do not agree on where the check sample lies refuse the segment.
  const double refused = 400000.0 * _SquaredTolerance;
  double result = found.greatest - found.smallest > 0.2 * length ? refused : found.largest;
  // A check sample that each block passes alone may still lie off the section that the blocks
  // give at any one parameter, where they pass it at parameters apart.
  if (_SectionsAtOneParameter && _BlockSize == 3 && !_HasTypeThreeBlocks && result < refused) {
    result =
        std::max(result, DeviationAtOneParameter(
                             SegmentQuintics(ends, p0, d0, s0, p1, d1, s1, length), p0, q, found));
  }
  if (mode != 1) return result;
  const double* quintics = SegmentQuintics(ends, p0, d0, s0, p1, d1, s1, length);
  // Without the curve's derivative asked, only the twist reads the curve there: when a bound of
  // the blocks' speeds shows that no twist can raise the result, the curve is not evaluated.
  if (!out && !_DerivativeCheck && TwistIsExcluded(quintics, length, found)) return result;
  CurveAt(quintics, p0, d0, s0, p1, d1, s1, length, 0.5 * (found.smallest + found.greatest));
  if (out) std::copy_n(_Derivatives.data(), _Dimension, out);
  if (!_DerivativeCheck) return TwistJudgement(result, found);
  return ShapeJudgement(t0 + u * (t1 - t0), q);
}

void QelMarchingSegmentChecker::Deviations(double t0, const double* p0, const double* d0,
                                           const double* s0, double t1, const double* p1,
                                           const double* d1, const double* s1, double length,
                                           int sections, const double* u, const double* const* q,
                                           int mode, double* results) const {
  Deviations(NumberOfEnds(p0, d0, s0, p1, d1, s1), t0, p0, d0, s0, t1, p1, d1, s1, length, sections,
             u, q, mode, results);
}

void QelMarchingSegmentChecker::Deviations(std::uint64_t ends, double t0, const double* p0,
                                           const double* d0, const double* s0, double t1,
                                           const double* p1, const double* d1, const double* s1,
                                           double length, int sections, const double* u,
                                           const double* const* q, int mode,
                                           double* results) const {
  if (length <= 0.0 || _SegmentCoefficients.empty() || _DerivativeCheck ||
      sections > kMostSideBySide) {
    for (int l = 0; l < sections; ++l) {
      results[l] =
          Deviation(ends, t0, p0, d0, s0, t1, p1, d1, s1, length, u[l], q[l], mode, nullptr);
    }
    return;
  }
  const double lengths[kMostSideBySide] = {length, length, length, length};
  DeviationsOfEnds(ends, t0, p0, d0, s0, t1, p1, d1, s1, sections, lengths, u, q, mode, results);
}

/// `Deviation` of several sections of ends whose number is known, at positive lengths of which
/// there are at most `kQuinticSlots`, without the derivative check. Measures kept are recalled; the
/// others are taken side by side.
void QelMarchingSegmentChecker::DeviationsOfEnds(
    std::uint64_t ends, double t0, const double* p0, const double* d0, const double* s0, double t1,
    const double* p1, const double* d1, const double* s1, int sections, const double* lengths,
    const double* u, const double* const* q, int mode, double* results) const {
  const bool shortcutAllowed = IsShortcutAllowed(mode);
  BlockMinimisers found[kMostSideBySide], measured[kMostSideBySide];
  int unknown[kMostSideBySide], unknownCount = 0;
  double unknownLengths[kMostSideBySide], unknownU[kMostSideBySide];
  const double* unknownQ[kMostSideBySide];
  for (int l = 0; l < sections; ++l) {
    if (const BlockMinimisers* kept = Recall(ends, lengths[l], u[l], q[l], shortcutAllowed)) {
      found[l] = *kept;
      continue;
    }
    unknownLengths[unknownCount] = lengths[l];
    unknownU[unknownCount] = u[l];
    unknownQ[unknownCount] = q[l];
    unknown[unknownCount++] = l;
  }
  if (unknownCount > 1) {
    MeasureBlocksSideBySide(unknownCount, ends, p0, d0, s0, p1, d1, s1, unknownLengths, unknownU,
                            unknownQ, shortcutAllowed, measured);
  } else if (unknownCount == 1) {
    measured[0] = MeasureBlocks(ends, p0, d0, s0, p1, d1, s1, unknownLengths[0], unknownU[0],
                                unknownQ[0], shortcutAllowed);
  }
  for (int k = 0; k < unknownCount; ++k) {
    const int l = unknown[k];
    found[l] = measured[k];
    Remember(ends, lengths[l], u[l], q[l], shortcutAllowed, found[l]);
  }
  for (int l = 0; l < sections; ++l) {
    results[l] = Judgement(found[l], ends, t0, p0, d0, s0, t1, p1, d1, s1, lengths[l], u[l], q[l],
                           mode, nullptr);
  }
}

/// The deviations at the middle section q of a segment at the lengths L, L - delta and L + delta,
/// measured side by side.
void QelMarchingSegmentChecker::MeasureLengthAndPair(std::uint64_t ends, double t0,
                                                     const double* p0, const double* d0,
                                                     const double* s0, double t1, const double* p1,
                                                     const double* d1, const double* s1,
                                                     const double* q, double length, double delta,
                                                     double& value, double* pair) const {
  const double lengths[3] = {length, length - delta, length + delta}, at[3] = {0.5, 0.5, 0.5};
  const double* sections[3] = {q, q, q};
  double all[3];
  DeviationsOfEnds(ends, t0, p0, d0, s0, t1, p1, d1, s1, 3, lengths, at, sections, 0, all);
  value = all[0];
  pair[0] = all[1];
  pair[1] = all[2];
}

void QelMarchingSegmentChecker::OptimiseLength(double t0, const double* p0, const double* d0,
                                               const double* s0, double t1, const double* p1,
                                               const double* d1, const double* s1,
                                               double& length) const {
  const double eps2 = _SquaredTolerance;
  _Function->Eval(0.5 * (t0 + t1), _Middle.data());
  const double* q = _Middle.data();
  // The ends stay as they are during the search.
  const std::uint64_t ends = NumberOfEnds(p0, d0, s0, p1, d1, s1);
  auto deviation = [&](double l) {
    return l > 0.0 ? DeviationOfEnds(ends, t0, p0, d0, s0, t1, p1, d1, s1, l, 0.5, q, 0, nullptr)
                   : 400000.0 * eps2;
  };
  const double initial = length;
  double delta = 0.01 * initial;
  const auto pairSideBySide = [&] {
    return length - delta > 0.0 && length + delta > 0.0 && !_DerivativeCheck;
  };
  // The pair of lengths about the first one is measured beside it: the search nearly always
  // goes on to that pair, and a lone measure waits on the chains of its Newton searches.
  double value = 0.0, firstPair[2] = {0.0, 0.0};
  const bool firstPairMeasured = pairSideBySide();
  if (firstPairMeasured) {
    MeasureLengthAndPair(ends, t0, p0, d0, s0, t1, p1, d1, s1, q, length, delta, value, firstPair);
  } else {
    value = deviation(length);
  }
  if (value < 0.01 * eps2) return;
  const double e0 = _Tolerance->GetZeroRatio(), e1 = _Tolerance->GetSquaredScale();
  const double e2 = _Tolerance->GetZeroRatio(), scale = _Tolerance->GetScale();
  for (int round = 0; round < 5 && value > 0.01 * eps2; ++round) {
    double minus = 0.0, plus = 0.0;
    if (round == 0 && firstPairMeasured) {
      minus = firstPair[0];
      plus = firstPair[1];
    } else if (pairSideBySide()) {
      // The two lengths are measured side by side.
      const double lengths[2] = {length - delta, length + delta}, at[2] = {0.5, 0.5};
      const double* sections[2] = {q, q};
      double both[2];
      DeviationsOfEnds(ends, t0, p0, d0, s0, t1, p1, d1, s1, 2, lengths, at, sections, 0, both);
      minus = both[0];
      plus = both[1];
    } else {
      minus = deviation(length - delta);
      plus = deviation(length + delta);
    }
    const double curvature = (plus + minus - 2.0 * value) / (delta * delta);
    double next = length, nextValue = value;
    if (std::abs(curvature) >= eps2 * e2 * e2 / e1) {
      const double step = (plus - minus) / (2.0 * delta) / curvature;
      next = length - step;
      if (next <= 0.0 || next - length >= 3.0 * length) return;
      nextValue = deviation(next);
      if (nextValue > value || 0.1 * std::abs(step) < (e0 / scale) * eps2) return;
      delta = 0.1 * std::abs(step);
    } else {
      const bool lower = minus < value, higher = plus < value;
      if (!lower && !higher) return;
      if (lower && higher) {
        nextValue = plus;  // length - delta and then + delta
      } else {
        next = lower ? length - delta : length + delta;
        nextValue = lower ? minus : plus;
      }
    }
    if (next < 0.5 * initial || next > 1.5 * initial) {
      length = initial;
      return;
    }
    length = next;
    value = nextValue;
  }
}

}  // namespace galvorn
