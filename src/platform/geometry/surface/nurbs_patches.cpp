/*
 * Evaluates points and partial derivatives of a NURBS surface in homogeneous form. Eval finds the
 * arc in each direction, reuses the result held from the previous call if the place matches, and
 * otherwise runs Horner's rule on stored patch polynomials or, for high degrees, sums basis
 * functions. Rational results are divided by the weight before they are held. The stored
 * polynomials and the held result mirror the poles and knots, so a change of either must be
 * followed by DropAll or DropAround.
 */
#include "platform/geometry/surface/nurbs_patches.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "galvorn/platform/spline/scratch.h"

namespace galvorn {

using surface_range::ArcPlace;

namespace {

constexpr int kWidth = QelNurbsPatches::kWidth;
constexpr int kMaxOrder = QelSurEvalLocal::kMaxOrder;

/// Beyond this degree the power form loses too many digits.
constexpr int kMaxHornerDegree = 9;
// Room for degree 9 in both directions: 10 * 10 * 4 = 400 doubles. BuildCoefficients puts arrays
// of this size on the stack, so it must not be reached with a higher degree.
constexpr int kMaxPatchSize = (kMaxHornerDegree + 1) * (kMaxHornerDegree + 1) * kWidth;
// Horner's rule below yields Taylor coefficients; a derivative of order n is n! times the
// coefficient.
constexpr double kFactorial[kMaxOrder + 1] = {1, 1, 2, 6};

/// A homogeneous value, which the compiler keeps in vector registers.
struct Quad {
  static Quad Load(const double* values) { return {{values[0], values[1], values[2], values[3]}}; }

  /// One step of Horner's rule.
  void TimesPlus(double t, const Quad& term) {
#pragma GCC unroll 4
    for (int k = 0; k < kWidth; ++k) at[k] = at[k] * t + term.at[k];
  }

  double at[kWidth];
};

/// The Taylor coefficients at v, up to `Order`, of one row of a patch. The first steps of Horner's
/// rule only copy: they would otherwise multiply zeros.
template <int Order>
[[gnu::always_inline]] inline void TaylorOfRow(const double* row, int degree, double v,
                                               Quad (&taylor)[Order + 1]) {
  // For c0 + c1 v + c2 v^2 and Order 1, taylor[0] starts as c2. Step 1 sets taylor[1] = c2 and
  // taylor[0] = c2 v + c1; step 2 gives taylor[1] = 2 c2 v + c1 and then the value itself.
  // Coefficients above the degree are not written, so the caller passes zeros.
  const Quad leading = Quad::Load(row + degree * kWidth);
  taylor[0] = leading;
#pragma GCC unroll 5
  for (int step = 1; step <= degree; ++step) {
#pragma GCC unroll 4
    // Runs downward because taylor[j] needs taylor[j - 1] as the previous step left it; taylor[0]
    // is updated last for the same reason.
    for (int j = Order; j > 0; --j) {
      if (j == step) taylor[j] = leading;
      if (j < step) taylor[j].TimesPlus(v, taylor[j - 1]);
    }
    taylor[0].TimesPlus(v, Quad::Load(row + (degree - step) * kWidth));
  }
}

/// The partial derivatives of the sum of c[i][j] u^i v^j: Horner's rule in v inside one in u.
/// A degree that is known at compile time lets the loops unroll; 0 stands for any.
template <int Order, int KnownDegree>
void Horner(const double* c, int degreeU, int degreeV, double u, double v, double* rows) {
  // A specialized version ignores the degrees passed in, so it may be chosen only when both equal
  // KnownDegree.
  if constexpr (KnownDegree > 0) degreeU = degreeV = KnownDegree;
  Quad sums[QelPartialCount(Order)] = {};
#pragma GCC unroll 4
  // Takes the rows from the highest power of u down. Each row is first reduced to its Taylor
  // coefficients in v, which then act as the terms of Horner's rule in u.
  for (int step = 0; step <= degreeU; ++step) {
    Quad row[Order + 1] = {};
    TaylorOfRow<Order>(c + (degreeU - step) * (degreeV + 1) * kWidth, degreeV, v, row);
#pragma GCC unroll 4
    for (int j = 0; j <= Order; ++j) {
#pragma GCC unroll 4
      // Downward again, so that sums of i - 1 still belong to the previous step; i = 0 takes in
      // the new row.
      for (int i = Order - j; i >= 0; --i) {
        const Quad& term = i > 0 ? sums[QelPartialIndex(i - 1, j)] : row[j];
        if (i == step) sums[QelPartialIndex(i, j)] = term;
        if (i < step) sums[QelPartialIndex(i, j)].TimesPlus(u, term);
      }
    }
  }
#pragma GCC unroll 4
  for (int j = 0; j <= Order; ++j) {
#pragma GCC unroll 4
    for (int i = 0; i <= Order - j; ++i) {
      const int index = QelPartialIndex(i, j);
      for (int k = 0; k < kWidth; ++k) {
        rows[index * kWidth + k] = sums[index].at[k] * (kFactorial[i] * kFactorial[j]);
      }
    }
  }
}

using HornerFunction = decltype(&Horner<0, 0>);

// Indexed by the order of derivation, which has to lie within 0 to 3.
template <int KnownDegree>
constexpr HornerFunction kHornerByOrder[] = {Horner<0, KnownDegree>, Horner<1, KnownDegree>,
                                             Horner<2, KnownDegree>, Horner<3, KnownDegree>};

/// Bicubic and biquintic patches are what most operators make.
HornerFunction ChooseHorner(int degreeU, int degreeV, int order) {
  if (degreeU == 3 && degreeV == 3) return kHornerByOrder<3>[order];
  if (degreeU == 5 && degreeV == 5) return kHornerByOrder<5>[order];
  return kHornerByOrder<0>[order];
}

// The polynomials are centred on their arc, so callers subtract this from the local parameter. On
// an arc from 2 to 6, t = 5 has the local value 3 and the centred value 3 - 2 = 1.
double HalfLength(const QelKnotVector& knots, int arc) {
  return 0.5 * (knots.GetKnots()[arc + 1] - knots.GetKnots()[arc]);
}

/// Callers mostly stay on one patch, so the arc found last is tried before a search.
[[gnu::always_inline]] inline ArcPlace LocateNear(const QelKnotVector& knots, double t, int hint,
                                                  int& lastArc) {
  const double* values = knots.GetKnots();
  // The bound is tested before the knots are read, as lastArc may date from a definition with more
  // arcs. The comparisons are strict because on a knot the hint decides between the two arcs,
  // which is left to Locate.
  if (lastArc < knots.GetNumberOfArcs() && values[lastArc] < t && t < values[lastArc + 1]) {
    return {lastArc, t - values[lastArc]};
  }
  const ArcPlace place = surface_range::Locate(knots, t, hint);
  lastArc = place.index;
  return place;
}

/// The same arc and the same bits of the local parameter, a signed zero or a NaN included.
bool SamePlace(const ArcPlace& a, const ArcPlace& b) {
  return a.index == b.index &&
         std::bit_cast<std::uint64_t>(a.local) == std::bit_cast<std::uint64_t>(b.local);
}

// The knot vector counts arcs and poles from 1, this code from 0; both shifts are made here.
int FirstPole(const QelKnotVector& knots, int arc) {
  return knots.GetFirstControlPointOfArc(arc + 1) - 1;
}

}  // namespace

void QelNurbsPatches::DropAround(int poleU, int poleV) {
  // Precedes the early return: evaluation by basis functions holds a result too, while _IsBuilt
  // can still be empty.
  _Last.held = false;
  if (_IsBuilt.empty()) return;
  int firstU = 0, lastU = 0, firstV = 0, lastV = 0;
  KnotsU().ArcsDependingOnOneVertex(poleU + 1, firstU, lastU);
  KnotsV().ArcsDependingOnOneVertex(poleV + 1, firstV, lastV);
  const std::size_t arcsV = KnotsV().GetNumberOfArcs();
  // The arcs firstU to lastU count from 1 and include both ends, so 2 to 4 become 1, 2 and 3 here.
  // Clearing the flag is enough, since GetCoefficients then overwrites the old polynomials.
  for (int i = firstU - 1; i < lastU; ++i) {
    for (int j = firstV - 1; j < lastV; ++j) {
      _IsBuilt[KnotsU().GetRealArcIndex(i) * arcsV + KnotsV().GetRealArcIndex(j)] = false;
    }
  }
}

// The net is stored with v running fastest. A pole (1, 2, 3) of weight 2 is written as (2, 4, 6,
// 2); without weights the last number is 1.
void QelNurbsPatches::GetHomogeneousPole(int poleU, int poleV, double* out) const {
  const std::size_t row = KnotsU().WrapControlPointIndex(poleU);
  const std::size_t index =
      row * _Surface.GetNumberOfControlPointsV() + KnotsV().WrapControlPointIndex(poleV);
  const double weight = _Surface.IsRational() ? _Surface.GetWeights()[index] : 1;
  const double* pole = _Surface.GetControlPoints().GetCoords() + 3 * index;
  for (int k = 0; k < 3; ++k) out[k] = pole[k] * weight;
  out[3] = weight;
}

void QelNurbsPatches::GetPatchPoles(int arcU, int arcV, double* out) const {
  const int firstU = FirstPole(KnotsU(), arcU);
  const int firstV = FirstPole(KnotsV(), arcV);
  for (int i = 0; i <= KnotsU().GetDegree(); ++i) {
    for (int j = 0; j <= KnotsV().GetDegree(); ++j, out += kWidth) {
      GetHomogeneousPole(firstU + i, firstV + j, out);
    }
  }
}

// A bicubic patch takes 4 * 4 * 4 = 64 doubles, so 3 by 2 arcs need 384. A large enough array is
// kept across definitions. _IsBuilt is filled last, so a failed allocation leaves it empty and the
// next evaluation reserves again.
void QelNurbsPatches::Reserve() {
  const std::size_t patchCount =
      static_cast<std::size_t>(KnotsU().GetNumberOfArcs()) * KnotsV().GetNumberOfArcs();
  _PatchSize = (KnotsU().GetDegree() + 1) * (KnotsV().GetDegree() + 1) * kWidth;
  if (patchCount * _PatchSize > _Capacity) {
    _Coefficients.reset(new double[patchCount * _PatchSize]);  // untouched until a patch is used
    _Capacity = patchCount * _PatchSize;
  }
  _IsBuilt.assign(patchCount, false);
}

// Converts in u first, treating a whole row of poles along v as one wide value, and then converts
// each power of u in v. The result has c[i][j] at i * (degreeV + 1) + j, in units of four doubles,
// as Horner reads it.
void QelNurbsPatches::BuildCoefficients(int arcU, int arcV, double* out) const {
  const int degreeU = KnotsU().GetDegree();
  const int degreeV = KnotsV().GetDegree();
  const int rowWidth = (degreeV + 1) * kWidth;
  double poles[kMaxPatchSize];
  double powersOfU[kMaxPatchSize];
  GetPatchPoles(arcU, arcV, poles);
  QelArcPowerForm(degreeU, KnotsU().GetKnotsAroundArc(arcU + 1), poles, rowWidth,
                  HalfLength(KnotsU(), arcU), powersOfU);
  for (int i = 0; i <= degreeU; ++i) {
    QelArcPowerForm(degreeV, KnotsV().GetKnotsAroundArc(arcV + 1), powersOfU + i * rowWidth, kWidth,
                    HalfLength(KnotsV(), arcV), out + i * rowWidth);
  }
}

inline const double* QelNurbsPatches::GetCoefficients(int arcU, int arcV) {
  if (_IsBuilt.empty()) [[unlikely]]
    Reserve();
  // With 3 arcs in v, arcs (2, 1) are patch 2 * 3 + 1 = 7.
  const std::size_t patch = static_cast<std::size_t>(arcU) * KnotsV().GetNumberOfArcs() + arcV;
  double* coefficients = _Coefficients.get() + patch * _PatchSize;
  if (!_IsBuilt[patch]) [[unlikely]] {
    BuildCoefficients(arcU, arcV, coefficients);
    _IsBuilt[patch] = true;
  }
  return coefficients;
}

inline void QelNurbsPatches::EvalByHorner(const ArcPlace& u, const ArcPlace& v, int order,
                                          double* rows) {
  const int degreeU = KnotsU().GetDegree();
  const int degreeV = KnotsV().GetDegree();
  ChooseHorner(degreeU, degreeV, order)(GetCoefficients(u.index, v.index), degreeU, degreeV,
                                        u.local - HalfLength(KnotsU(), u.index),
                                        v.local - HalfLength(KnotsV(), v.index), rows);
}

void QelNurbsPatches::EvalByBasis(const ArcPlace& u, const ArcPlace& v, int order,
                                  double* rows) const {
  const int countU = KnotsU().GetDegree() + 1;
  const int countV = KnotsV().GetDegree() + 1;
  QelBasisScratch<kMaxOrder + 1> basisU((order + 1) * countU);
  QelBasisScratch<kMaxOrder + 1> basisV((order + 1) * countV);
  QelBasisScratch<kWidth> poles(kWidth * countV);
  KnotsU().EvalBasis(u.index + 1, u.local, order, basisU.Data());
  KnotsV().EvalBasis(v.index + 1, v.local, order, basisV.Data());

  const int firstU = FirstPole(KnotsU(), u.index);
  const int firstV = FirstPole(KnotsV(), v.index);
  // Cleared first because the loops below add up the share of one row of poles after another.
  std::fill_n(rows, QelPartialCount(order) * kWidth, 0.0);
  for (int a = 0; a < countU; ++a) {
    for (int b = 0; b < countV; ++b) GetHomogeneousPole(firstU + a, firstV + b, &poles[b * kWidth]);
    // Each row of poles is combined along v once per derivative order j, and the outcome serves
    // the u derivatives that go with it.
    for (int j = 0; j <= order; ++j) {
      double alongV[kWidth];
      QelCombineRows(countV, &basisV[j * countV], poles.Data(), kWidth, alongV);
      for (int i = 0; i + j <= order; ++i) {
        double* row = rows + QelPartialIndex(i, j) * kWidth;
        for (int k = 0; k < kWidth; ++k) row[k] += basisU[i * countU + a] * alongV[k];
      }
    }
  }
}

bool QelNurbsPatches::HoldsLast(const ArcPlace& u, const ArcPlace& v, int order) const {
  if (!_Last.held || !SamePlace(_Last.u, u) || !SamePlace(_Last.v, v)) return false;
  // A held Horner result of order 2 also answers order 1, as the place of a partial in the rows
  // does not depend on the order asked. A basis result answers only its own order.
  return _Last.byHorner ? order <= _Last.order : order == _Last.order;
}

void QelNurbsPatches::Eval(const QelSurParam& param, int order, QelMathVector* partials) {
  const ArcPlace u = LocateNear(KnotsU(), param.GetU(), param.GetArcHintU(), _LastArcU);
  const ArcPlace v = LocateNear(KnotsV(), param.GetV(), param.GetArcHintV(), _LastArcV);
  double* rows = _Last.rows;
  if (!HoldsLast(u, v, order)) {
    // `rows` is the held buffer itself, so the mark is withdrawn before writing and set again only
    // once the rows, the order and the place agree.
    _Last.held = false;
    // The larger degree decides: 3 by 11 goes through the basis functions although u alone would
    // suit Horner's rule.
    _Last.byHorner = std::max(KnotsU().GetDegree(), KnotsV().GetDegree()) <= kMaxHornerDegree;
    if (_Last.byHorner) {
      EvalByHorner(u, v, order, rows);
    } else {
      EvalByBasis(u, v, order, rows);
    }
    // The weight can vanish only beyond the knots; the numerators then stand, and stay finite.
    if (_Surface.IsRational()) QelRationalPartials(order, 3, rows);
    _Last.order = order;
    _Last.u = u;
    _Last.v = v;
    _Last.held = true;
  }
  for (int i = 0; i < QelPartialCount(order); ++i) partials[i].SetCoord(rows + i * kWidth);
}

}  // namespace galvorn
