// The basis functions of a knot vector as polynomials, and their derivatives by the knots.

#include <algorithm>
#include <vector>

#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "galvorn/platform/spline/knot_vector.h"

namespace galvorn {
namespace {

/// The Cox-de Boor recurrence on polynomials of the local parameter, carried out together with
/// its derivative by one knot.
class PolynomialRecurrence {
 public:
  // Row j of either table holds the coefficients of function j by rising power, so a row needs
  // degree + 1 places and there are degree + 1 rows.
  explicit PolynomialRecurrence(int degree)
      : _Count(degree + 1),
        _Basis(_Count * _Count),
        _Derivatives(_Count * _Count),
        _Kept(_Count),
        _KeptDerivative(_Count) {}

  /// The flat knots from knots[firstMoving] to knots[lastMoving] move together; none by default.
  void Run(const double* knots, int firstMoving = 1, int lastMoving = 0) {
    // Share adds to row j + 1 instead of overwriting it, so leftovers of an earlier Run would
    // enter the sums. The constant 1 is the single function of degree 0.
    std::fill(_Basis.begin(), _Basis.end(), 0.0);
    std::fill(_Derivatives.begin(), _Derivatives.end(), 0.0);
    _Basis[0] = 1.0;
    const auto speed = [&](int i) { return i >= firstMoving && i <= lastMoving ? 1.0 : 0.0; };
    for (int level = 1; level < _Count; ++level) {
      // Going down, row j + 1 has already been split at this level when it receives the rest of
      // row j. Going up would split that rest a second time.
      for (int j = level - 1; j >= 0; --j) {
        // knots[0] starts the arc and knots[1] ends it, so left is at most 0 and j + 1 at least 1.
        // The local parameter stays measured from the present value of knots[0], even when that
        // knot moves.
        const int left = j + 1 - level;
        Share(j, level, {knots[left] - knots[0], speed(left)},
              {knots[j + 1] - knots[0], speed(j + 1)});
      }
    }
  }

  const double* Basis(int j) const { return &_Basis[j * _Count]; }
  const double* Derivative(int j) const { return &_Derivatives[j * _Count]; }

 private:
  struct MovingKnot {
    double local;
    double speed;
  };

  /// Function j keeps the part b = (R - s) / (R - L) of itself and passes the rest to j + 1.
  /// With the knots moving, db = (dR (s - L) + dL (R - s)) / (R - L)^2.
  void Share(int j, int level, MovingKnot left, MovingKnot right) {
    // The two knots lie on either side of the arc, so the divisor is at least the width of the arc
    // and repeated knots elsewhere cannot make it zero.
    const double inverse = 1.0 / (right.local - left.local);
    // b is split by powers of s as b0 + b1 s. With L = 0 and R = 2, b0 = 1 and b1 = -0.5: a
    // constant 1 keeps 1 - s/2 and passes on s/2.
    const double b0 = right.local * inverse;
    const double b1 = -inverse;
    const double db0 = (left.speed * right.local - right.speed * left.local) * inverse * inverse;
    const double db1 = (right.speed - left.speed) * inverse * inverse;

    double* n = &_Basis[j * _Count];
    double* dn = &_Derivatives[j * _Count];
    for (int r = 0; r <= level; ++r) {
      // Multiplying by s moves a coefficient up one power, hence n[r - 1]. The results go to a
      // buffer because the next r still needs the old value.
      _Kept[r] = b0 * n[r] + (r > 0 ? b1 * n[r - 1] : 0.0);
      _KeptDerivative[r] =
          b0 * dn[r] + db0 * n[r] + (r > 0 ? b1 * dn[r - 1] + db1 * n[r - 1] : 0.0);
    }
    for (int r = 0; r <= level; ++r) {
      // Passing on exactly what is not kept leaves the sum of the functions at 1 and the sum of
      // their derivatives at 0.
      n[_Count + r] += n[r] - _Kept[r];
      dn[_Count + r] += dn[r] - _KeptDerivative[r];
      n[r] = _Kept[r];
      dn[r] = _KeptDerivative[r];
    }
  }

  int _Count;
  std::vector<double> _Basis;
  std::vector<double> _Derivatives;
  std::vector<double> _Kept;
  std::vector<double> _KeptDerivative;
};

/// One free knot acting on one arc.
struct KnotBlock {
  int knot;           // index from 0
  int firstFunction;  // among those of the arc
  int functionCount;
  // Copy 0 is the start of the arc and copy 1 its end.
  int firstCopy;  // in the flat knots seen from the arc
};

/// The blocks of an arc (index from 0), in knot order.
void CollectBlocks(const QelKnotVector& vector, int arcIndex, const int* freeKnots,
                   std::vector<KnotBlock>& blocks) {
  QelMathRequire(!vector.IsPeriodic(), "periodic knot vector",
                 "periodic, where an open knot vector is needed");
  const int* multiplicities = vector.GetMultiplicities();
  const int count = vector.GetDegree() + 1;
  // A null table frees the inner knots. The first and last knots get no block in either case,
  // since both walks below stop short of them.
  const auto isFree = [&](int knot) { return !freeKnots || freeKnots[knot] != 0; };

  blocks.clear();
  // The budget is the number of functions of the arc that the knot still reaches, and it shrinks
  // by the multiplicity of the knots passed. For degree 3, arc 2 and simple knots, knot 2 gives
  // {2, 0, 4, 0} and knot 1 gives {1, 0, 3, -1}.
  for (int knot = arcIndex, budget = count; knot > 0 && budget > 1;
       budget -= multiplicities[knot--]) {
    if (isFree(knot))
      blocks.push_back({knot, 0, budget, budget - count - multiplicities[knot] + 1});
  }
  // The walk to the left meets the knots in falling order; turned round, they precede those on the
  // right.
  std::reverse(blocks.begin(), blocks.end());
  // To the right it is the first functions that drop out: in the same example knot 3 gives {3, 0,
  // 4, 1} and knot 4 gives {4, 1, 3, 2}.
  for (int knot = arcIndex + 1, budget = count; knot < vector.GetNumberOfArcs() && budget > 1;
       budget -= multiplicities[knot++]) {
    if (isFree(knot)) blocks.push_back({knot, count - budget, budget, count - budget + 1});
  }
}

}  // namespace

struct QelKnotVector::BasisPolynomials {
  std::vector<QelMathPolynomX> polynomials;
  std::vector<const QelMathPolynomX*> addresses;
};

const QelMathPolynomX* const* QelKnotVector::GetShiftedPolynomialBasisForAllArcs() const {
  if (_Polynomials) return _Polynomials->addresses.data();

  auto basis = std::make_shared<BasisPolynomials>();
  // The addresses point into this vector, so it must not reallocate while it is being filled.
  basis->polynomials.reserve(static_cast<std::size_t>(GetNumberOfArcs()) * (_Degree + 1));
  PolynomialRecurrence recurrence(_Degree);
  for (int arc = 1; arc <= GetNumberOfArcs(); ++arc) {
    recurrence.Run(GetKnotsAroundArc(arc));
    for (int j = 0; j <= _Degree; ++j) {
      basis->addresses.push_back(&basis->polynomials.emplace_back(_Degree, recurrence.Basis(j)));
    }
  }
  _Polynomials = std::move(basis);
  return _Polynomials->addresses.data();
}

const QelMathPolynomX* const* QelKnotVector::GetShiftedPolynomialBasisForOneArc(int arc) const {
  CheckArc(arc);
  // Arcs count from 1 and own degree + 1 consecutive addresses: for degree 2, arc 3 starts at
  // address 6.
  return GetShiftedPolynomialBasisForAllArcs() + (arc - 1) * (_Degree + 1);
}

// The totals cover the whole knot vector, without an arc mask, so arrays of these sizes also hold
// a masked run of PolynomialsDiffByKnots.
void QelKnotVector::SizeOfDiffByKnots(const int* freeKnots, int& blockCount,
                                      int& polynomialCount) const {
  blockCount = polynomialCount = 0;
  std::vector<KnotBlock> blocks;
  for (int arcIndex = 0; arcIndex < GetNumberOfArcs(); ++arcIndex) {
    CollectBlocks(*this, arcIndex, freeKnots, blocks);
    blockCount += static_cast<int>(blocks.size());
    for (const KnotBlock& block : blocks) polynomialCount += block.functionCount;
  }
}

void QelKnotVector::PolynomialsDiffByKnots(QelMathPolynomX* pool, int* blocksPerArc,
                                           int* blockKnots, int* blockPolynomialCounts,
                                           int* blockFirstBasisIndices, const int* freeKnots,
                                           const int* arcMask, QelMathPolynomX* /*unusedPool*/,
                                           double* /*unusedWork*/) const {
  PolynomialRecurrence recurrence(_Degree);
  std::vector<KnotBlock> blocks;
  for (int arcIndex = 0; arcIndex < GetNumberOfArcs(); ++arcIndex) {
    // A masked arc leaves its entry of blocksPerArc unwritten, and the other outputs stay packed,
    // with no gap for it.
    if (arcMask && arcMask[arcIndex] == 0) continue;
    CollectBlocks(*this, arcIndex, freeKnots, blocks);
    blocksPerArc[arcIndex] = static_cast<int>(blocks.size());
    for (const KnotBlock& block : blocks) {
      *blockKnots++ = block.knot;
      *blockPolynomialCounts++ = block.functionCount;
      *blockFirstBasisIndices++ = _FirstIndexOfArc[arcIndex] + block.firstFunction;
      // The copies of a multiple knot move as one. Knot 2 with multiplicity 2, seen from the arc
      // it starts, covers copies -1 and 0.
      recurrence.Run(GetKnotsAroundArc(arcIndex + 1), block.firstCopy,
                     block.firstCopy + _Multiplicities[block.knot] - 1);
      for (int j = 0; j < block.functionCount; ++j, ++pool) {
        pool->SetCoefficients(_Degree, recurrence.Derivative(block.firstFunction + j));
        pool->SetOrigin(_Knots[arcIndex]);
      }
    }
  }
}

}  // namespace galvorn
