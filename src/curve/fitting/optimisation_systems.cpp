/*
 * Assembles banded linear systems for a correction to the unknowns of a curve being optimised:
 * fitting to samples, fairing, end conditions and smoothing of the control polygon. The systems
 * built from samples first refresh the derivatives, then take raw views of values and derivatives,
 * size a matrix and write their equations into it. In these systems an equation is a matrix column
 * and an unknown is a row, and the right side holds the target minus the present value. The two
 * polygon getters work from the poles and knots instead. Matrices and right sides belong to the
 * object and are reused, so a pointer handed out refers to storage that the next call of the same
 * getter rewrites.
 */
#include <algorithm>
#include <cmath>

#include "curve/fitting/optimisation_equations_impl.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/spline/knot_vector.h"

namespace galvorn {
namespace {

/// The nested third difference over four points whose three gaps are a, b and c, without its
/// normalisation: it sums to zero and cancels every cubic.
std::array<double, 4> ThirdDifference(double a, double b, double c) {
  // With gaps 1, 1, 1 the terms are first = 2, last = 2 and middle = 4, which gives -2, 6, -6, 2,
  // twice the uniform pattern -1, 3, -3, 1. Callers supply the scale that removes such factors.
  const double first = a * b * (a + b);
  const double last = b * c * (b + c);
  const double middle = (a + 2 * b + c) * a * c;
  return {-last, middle + last, -(first + middle), first};
}

}  // namespace

// Reuses the matrix from an earlier call and creates it only once. Coefficients are stored column
// after column with a stride of the band, so an entry sits at column * band + (unknown - start of
// the column). The writers below depend on that stride and must be given the same band.
QelMathMxNBandMatrix& QelParamOptimizationEqCx2::SizeSystem(
    std::unique_ptr<QelMathMxNBandMatrix>& matrix, int rows, int band, int columns) {
  if (!matrix) matrix = std::make_unique<QelMathMxNBandMatrix>(band * columns);
  // A band of 0 occurs when there are no windows; it is raised to 1 so that the stride stays
  // positive.
  matrix->Reset(QelMathMxNBandMatrix::kGeneralLayout, 0, std::max(band, 1));
  int capacity = 0;
  matrix->SetRowSize(rows, std::max(band, 1), capacity);
  if (capacity < columns) matrix->SetMaxColSize(columns);
  matrix->SetColSize(columns);
  // The window and end condition writers add into the coefficients, so values left from the
  // previous call have to be cleared here. Cleared starts also serve the end condition system,
  // which leaves them at 0.
  std::fill_n(matrix->GetCoef(), std::size_t(std::max(band, 1)) * columns, 0.0);
  std::fill_n(matrix->GetColStarts(), columns, 0);
  return *matrix;
}

void QelParamOptimizationEqCx2::Hand(SystemArrays& arrays, int equations, double*& byKnots,
                                     double*& rhs) {
  // The array grows but does not shrink, so it may be longer than the system; only the first
  // `equations` entries are cleared and meaningful. The pointer is taken after the resize, which
  // could move the storage.
  if (std::ssize(arrays.rhs) < equations) arrays.rhs.resize(equations);
  std::fill_n(arrays.rhs.begin(), equations, 0.0);
  arrays.byKnots.clear();  // no knot is free
  rhs = arrays.rhs.data();
  byKnots = arrays.byKnots.data();
}

QelParamOptimizationEqCx2::Quantity QelParamOptimizationEqCx2::Points() {
  double *byUnknowns = nullptr, *byKnots = nullptr;
  _Derivatives->GetPointDerivatives(byUnknowns, byKnots);
  // Reads the points as packed doubles, so coordinate c of point k is at 3 * k + c. This relies on
  // a point being exactly three consecutive doubles, the layout that the window writer expects of
  // all three quantities.
  return {reinterpret_cast<const double*>(_Points.data()), byUnknowns};
}

QelParamOptimizationEqCx2::Quantity QelParamOptimizationEqCx2::Tangents() {
  double *values = nullptr, *byUnknowns = nullptr, *byKnots = nullptr;
  _Derivatives->GetUnitTangents(values, byUnknowns, byKnots);
  return {values, byUnknowns};
}

QelParamOptimizationEqCx2::Quantity QelParamOptimizationEqCx2::Curvatures() {
  double *values = nullptr, *byUnknowns = nullptr, *byKnots = nullptr;
  _Derivatives->GetCurvatureVectors(values, byUnknowns, byKnots);
  return {values, byUnknowns};
}

// Widest span of unknowns touched by four consecutive samples, from the first unknown of the
// oldest to the end of the newest. If sample 0 starts at 0 and sample 3 starts at 6 with 12
// entries, the window needs 18. With fewer than four samples the result is 0.
int QelParamOptimizationEqCx2::WindowBandWidth() const {
  int band = 0;
  for (int k = 3; k < _N; ++k) band = std::max(band, First(k) + Count(k) - First(k - 3));
  return band;
}

// The third derivative by arc length, as nested differences at the middles of the increments;
// over a degenerate window, the uniform stencil over its whole length.
std::array<double, 4> QelParamOptimizationEqCx2::WindowStencil(int w, double weight) const {
  // The increments are the lengths between neighbouring samples, so window w uses three of them
  // and covers samples w to w + 3. The product vanishes as soon as one gap does, which selects the
  // fallback below.
  const double a = _Increments[w], b = _Increments[w + 1], c = _Increments[w + 2];
  const double product = (a + 2 * b + c) * a * (b + c) * c * (a + b) * b;
  std::array<double, 4> gamma;
  if (product > QelHardTol(1e-12)) {
    gamma = ThirdDifference(a, b, c);
    // The product has six length factors and the raw difference three, so the result scales as one
    // over length cubed. For unit gaps the product is 16, and 8 / 16 turns -2, 6, -6, 2 into -1,
    // 3, -3, 1.
    for (double& g : gamma) g *= 8 / product;
  } else {
    const double cube = std::pow(a + b + c, 3);
    // Dividing the whole length into three equal gaps gives 27 / length cubed; a length of 3
    // yields omega = 1, the same stencil as the regular branch. When even the whole length is
    // negligible, the stencil is zero and the window asks for nothing.
    const double omega = cube > QelHardTol(1e-12) ? 27 / cube : 0;
    gamma = {-omega, 3 * omega, -3 * omega, omega};
  }
  for (double& g : gamma) g *= weight;
  return gamma;
}

// Gives a window more weight when an inner knot lies strictly inside it, and more still when the
// knot spans on both sides differ. Other windows keep 1. Knot index j only moves forward, so the
// parameters must not decrease from sample to sample.
std::vector<double> QelParamOptimizationEqCx2::WindowWeights() const {
  const double* k = _Knots->GetKnots();
  const int m = _Knots->GetNumberOfKnots();
  // Ratio of the longer to the shorter span beside knot j, so it is at least 1 whichever side is
  // longer. Both spans serve as divisors, which requires neighbouring knots to be distinct.
  const auto unevenness = [&](int j) {
    const double r = (k[j + 1] - k[j]) / (k[j] - k[j - 1]);
    return r < 1 ? 1 / r : r;
  };
  std::vector<double> weights(std::max(_N - 3, 0), 1.0);
  int j = 1;
  double r = m - 1 > 1 ? unevenness(1) : 1;
  bool past = m - 1 <= 1;  // no inner knot left ahead
  for (int w = 0; w + 3 < _N && !past; ++w) {
    // Moves to the first inner knot beyond the window's first sample. Reaching the last knot ends
    // the search, because the ratio would need a span after it.
    if (k[j] <= _Params[w]) {
      do {
        if (++j >= m - 1) {
          past = true;
          break;
        }
        r = unevenness(j);
      } while (k[j] <= _Params[w]);
      if (past) break;
    }
    // For knots 0, 1, 3 and window parameters 0.5, 0.8, 1.2, 1.5, the knot 1 is inside and its
    // ratio is 2, so the weight is 4. Equal spans would give 3. Just the nearest knot ahead is
    // considered, even if the window holds several.
    if (k[j] < _Params[w + 3]) weights[w] = r + 2;
  }
  return weights;
}

// Writes three equations, one per coordinate, for sample i. The derivative block holds three
// coordinates per unknown, hence the index 3 * e + c, and is transposed into one column per
// coordinate. The band must be at least Count(i), as nothing here limits the writes.
void QelParamOptimizationEqCx2::WriteFitting(QelMathMxNBandMatrix& matrix, int column, int band,
                                             int i, const Quantity& points, double* rhs) const {
  int* starts = matrix.GetColStarts();
  double* coefficients = matrix.GetCoef();
  const double* block = points.byUnknowns + 3 * Entry(i);
  for (int c = 0; c < 3; ++c) {
    starts[column + c] = First(i);
    for (int e = 0; e < Count(i); ++e) {
      coefficients[std::size_t(column + c) * band + e] = block[3 * e + c];
    }
    rhs[column + c] = _Residuals[3 * i + c];
  }
}

// Writes three equations asking that the correction cancel the stencil applied to the quantity.
// The blocks of the four samples overlap in their unknowns, so contributions are added, and the
// columns must start out zero.
void QelParamOptimizationEqCx2::WriteWindow(QelMathMxNBandMatrix& matrix, int column, int band,
                                            int w, const std::array<double, 4>& gamma,
                                            const Quantity& quantity, double* rhs) const {
  int* starts = matrix.GetColStarts();
  double* coefficients = matrix.GetCoef();
  for (int c = 0; c < 3; ++c) starts[column + c] = First(w);
  for (int q = 0; q < 4; ++q) {
    const int k = w + q;
    const double* block = quantity.byUnknowns + 3 * Entry(k);
    // Places each sample's block relative to the first unknown of the window. There is no bounds
    // check: the first unknown must not decrease along the window, and the block must end within
    // the band.
    const int shift = First(k) - First(w);
    for (int c = 0; c < 3; ++c) {
      for (int e = 0; e < Count(k); ++e) {
        coefficients[std::size_t(column + c) * band + shift + e] += gamma[q] * block[3 * e + c];
      }
      rhs[column + c] -= gamma[q] * quantity.values[3 * k + c];
    }
  }
}

void QelParamOptimizationEqCx2::GetFittingSystem(QelMathMxNBandMatrix*& matrix, double*& byKnots,
                                                 double*& rhs) {
  // The views taken below are raw pointers into the derivative data, so the refresh has to come
  // before them.
  RefreshDerivatives();
  const int band = std::min(3 * (_Knots->GetDegree() + 1), _NbUnknowns);
  const int equations = 3 * _N;
  QelMathMxNBandMatrix& system = SizeSystem(_FittingMatrix, _NbUnknowns, band, equations);
  Hand(_FittingArrays, equations, byKnots, rhs);
  const Quantity points = Points();
  for (int i = 0; i < _N; ++i) WriteFitting(system, 3 * i, band, i, points, rhs);
  matrix = &system;
}

// Produces three equations per window of four samples, based on the curvature vectors. With fewer
// than four samples the system has no equations, but the outputs are still set.
void QelParamOptimizationEqCx2::GetCurvatureFairingSystem(QelMathMxNBandMatrix*& matrix,
                                                          double*& byKnots, double*& rhs) {
  RefreshDerivatives();
  const int band = WindowBandWidth();
  const int windows = std::max(_N - 3, 0);
  QelMathMxNBandMatrix& system =
      SizeSystem(_CurvatureFairingMatrix, _NbUnknowns, band, 3 * windows);
  Hand(_CurvatureFairingArrays, 3 * windows, byKnots, rhs);
  const Quantity curvatures = Curvatures();
  const std::vector<double> weights = WindowWeights();
  for (int w = 0; w < windows; ++w) {
    WriteWindow(system, 3 * w, std::max(band, 1), w, WindowStencil(w, weights[w]), curvatures, rhs);
  }
  matrix = &system;
}

// Joins the fitting equations with window equations for positions, tangents and curvatures. A
// weight scales the stencil, and through it both the coefficients and the right side of its
// windows.
void QelParamOptimizationEqCx2::GetCombinedSystem(double positionWeight, double tangentWeight,
                                                  double curvatureWeight,
                                                  QelMathMxNBandMatrix*& matrix, double*& byKnots,
                                                  double*& rhs) {
  RefreshDerivatives();
  const Quantity quantities[] = {Points(), Tangents(), Curvatures()};
  const double weightOf[] = {positionWeight, tangentWeight, curvatureWeight};
  // The count uses the same exact comparison with zero as the loop below, so the columns reserved
  // match those written. Five samples and two nonzero weights give 3 * (5 + 2 * 2) = 27 equations.
  const int included = static_cast<int>(
      std::count_if(std::begin(weightOf), std::end(weightOf), [](double w) { return w != 0; }));
  const int band = std::max(WindowBandWidth(), 1);
  const int windows = std::max(_N - 3, 0);
  const int equations = 3 * (_N + included * windows);
  QelMathMxNBandMatrix& system = SizeSystem(_CombinedMatrix, _NbUnknowns, band, equations);
  Hand(_CombinedArrays, equations, byKnots, rhs);
  const std::vector<double> weights = WindowWeights();
  int column = 0;
  for (int i = 0; i < _N; ++i) {
    WriteFitting(system, column, band, i, quantities[0], rhs);
    column += 3;
    // The last three samples start no window and add only their fitting equations. Window i begins
    // at the same unknown as sample i, so interleaving them lets the column starts follow the
    // order of the samples.
    if (i >= windows) continue;
    for (int q = 0; q < 3; ++q) {
      if (weightOf[q] == 0) continue;
      WriteWindow(system, column, band, i, WindowStencil(i, weights[i] * weightOf[q]),
                  quantities[q], rhs);
      column += 3;
    }
  }
  matrix = &system;
}

// The curvature vector, and its derivative by arc length by one-sided differences, at each end.
void QelParamOptimizationEqCx2::GetEndConditionSystem(int unknownCount,
                                                      QelMathMxNBandMatrix*& matrix,
                                                      double*& byKnots, double*& rhs) {
  // The first condition on an end adds nothing here. A count of 2 asks for the curvature, and 3
  // also for its derivative.
  const int a = std::max(_NbStartConditions - 1, 0);
  const int e = std::max(_NbEndConditions - 1, 0);
  // With nothing to impose, the outputs are left untouched, so a caller must initialise them to
  // recognise this case.
  if (a == 0 && e == 0) return;
  RefreshDerivatives();
  const int c = unknownCount;
  const int equations = 3 * (a + e);
  // The band equals the number of unknowns and the column starts stay 0, so an entry is addressed
  // directly by its unknown.
  QelMathMxNBandMatrix& system = SizeSystem(_EndMatrix, c, c, equations);
  double* coefficients = system.GetCoef();
  _EndRhs.fill(0);
  const Quantity curvatures = Curvatures();
  const int reach = std::min(4, c);  // the four unknowns nearest to the end, when there are four
  const auto curvature = [&](int i) { return QelMathVector(curvatures.values + 3 * i); };
  // Adds `factor` times the block of sample i, its entries from unknown `from` on.
  const auto addBlock = [&](int column, int i, double factor, int from, int entries) {
    const double* block = curvatures.byUnknowns + 3 * Entry(i);
    for (int k = 0; k < 3; ++k) {
      for (int n = 0; n < entries; ++n) {
        const int unknown = from + n;
        if (unknown < 0 || unknown >= c) continue;
        coefficients[std::size_t(column + k) * c + unknown] += factor * block[3 * n + k];
      }
    }
  };
  const auto oneSided = [](double h0, double h1, bool atStart) -> std::array<double, 3> {
    const double span = h0 + h1;
    // Compares the gaps with their sum, so the test does not depend on the scale of the curve.
    // Gaps 1 and 1 at the start give -1.5, 2, -0.5, the three-point derivative. If one gap is tiny
    // beside the other, the plain difference over the whole span is used.
    if (h0 * h1 * span > QelHardTol(1e-3) * span * span * span) {
      if (atStart) return {-(2 * h0 + h1) / (h0 * span), span / (h0 * h1), -h0 / (h1 * span)};
      return {h1 / (h0 * span), -span / (h0 * h1), (h0 + 2 * h1) / (h1 * span)};
    }
    return {-1 / span, 0, 1 / span};
  };
  const auto setRhs = [&](int column, const QelMathVector& value) {
    value.GetCoord(&_EndRhs[column]);
  };

  int column = 0;
  if (a >= 1) {
    addBlock(column, 0, 1, First(0), std::min(reach, Count(0)));
    setRhs(column, _StartCurvature - curvature(0));
    column += 3;
  }
  if (a == 2) {
    // Reads the first two increments and samples 0 to 2, so this condition needs at least three
    // samples.
    const std::array<double, 3> g = oneSided(_Increments[0], _Increments[1], true);
    QelMathVector sum;
    for (int k = 0; k < 3; ++k) {
      addBlock(column, k, g[k], First(k), Count(k));
      sum += curvature(k) * g[k];
    }
    setRhs(column, _StartCurvatureDerivative - sum);
    column += 3;
  }
  const int last = _N - 1;
  if (e >= 1) {
    const int entries = std::min(reach, Count(last));
    // Takes the last entries of the block and places them on the last unknowns. With 9 entries, 30
    // unknowns and a reach of 4, entries 5 to 8 go to unknowns 26 to 29. This relies on the last
    // sample's block ending at the last unknown.
    const double* block = curvatures.byUnknowns + 3 * (Entry(last) + Count(last) - entries);
    for (int k = 0; k < 3; ++k) {
      for (int n = 0; n < entries; ++n) {
        coefficients[std::size_t(column + k) * c + c - entries + n] = block[3 * n + k];
      }
    }
    setRhs(column, _EndCurvature - curvature(last));
    column += 3;
  }
  if (e == 2) {
    const std::array<double, 3> h = oneSided(_Increments[_N - 3], _Increments[_N - 2], false);
    QelMathVector sum;
    for (int k = 0; k < 3; ++k) {
      const int i = _N - 3 + k;
      addBlock(column, i, h[k], First(i), Count(i));
      sum += curvature(i) * h[k];
    }
    setRhs(column, _EndCurvatureDerivative - sum);
  }
  matrix = &system;
  byKnots = nullptr;
  rhs = _EndRhs.data();
}

// The Gram matrix of the second differences w_k (P(k+1) - P(k)) - w(k-1) (P(k) - P(k-1)) of a
// move of the polygon, the end poles fixed and their neighbours sliding along the end legs.
void QelParamOptimizationEqCx2::GetPolygonSmoothingMatrix(QelMathMxNBandMatrix*& matrix) {
  if (!_Poles) QelVyrRaiseNull();
  // Poles up to two apart interact, and their matching coordinates lie 6 unknowns apart; with the
  // diagonal this makes 7.
  constexpr int kBand = 7;
  const int n = _Knots->GetNumberOfControlPoints();
  const int unknowns = _NbUnknowns;
  if (!_SmoothingMatrix) _SmoothingMatrix = std::make_unique<QelMathMxNBandMatrix>(unknowns, kBand);
  QelMathMxNBandMatrix& gram = *_SmoothingMatrix;
  gram.SetSize(unknowns, kBand);
  double* coefficients = gram.GetCoef();
  // Stores the upper triangle only, swapping indices where needed, with the diagonal in the last
  // slot of a column. Row 3, column 5 goes to 5 * 7 + 3 - 5 + 6 = 39.
  const auto add = [&](int row, int column, double value) {
    if (row > column) std::swap(row, column);
    coefficients[std::size_t(column) * kBand + row - column + kBand - 1] += value;
  };

  const double floor = QelHardTol(1e-3);
  std::vector<double> w(n - 1);
  for (int k = 0; k + 1 < n; ++k) {
    const double length = (_Poles->GetPoint(k + 1) - _Poles->GetPoint(k)).Norm();
    // The weight is the reciprocal of the leg length, limited so that coincident poles do not
    // cause a division by zero.
    w[k] = length > floor ? 1 / length : 1 / floor;
  }
  // Multiplying a leg by its weight makes it a unit direction, provided it is longer than the
  // floor. Both directions follow the order of the poles, so a positive slide at the end moves
  // towards the last pole.
  const QelMathVector ds = (_Poles->GetPoint(1) - _Poles->GetPoint(0)) * w[0];
  const QelMathVector de = (_Poles->GetPoint(n - 1) - _Poles->GetPoint(n - 2)) * w[n - 2];

  // A pole's move, by the unknowns: none, a slide along a direction, or three coordinates.
  struct Move {
    int kind;  // 0 fixed, 1 slide, 2 free
    int unknown;
    QelMathVector direction;
  };
  const auto moveOf = [&](int pole) -> Move {
    // With six poles and 8 unknowns, pole 1 slides by unknown 0, poles 2 and 3 own unknowns 1 to 3
    // and 4 to 6, and pole 4 slides by unknown 7.
    if (pole == 0 || pole == n - 1) return {0, -1, {}};
    if (pole == 1) return {1, 0, ds};
    if (pole == n - 2) return {1, unknowns - 1, de};
    return {2, 3 * pole - 5, {}};
  };
  for (int k = 1; k <= n - 2; ++k) {
    const int poles[] = {k - 1, k, k + 1};
    const double factors[] = {w[k - 1], -(w[k - 1] + w[k]), w[k]};
    for (int x = 0; x < 3; ++x) {
      const Move mx = moveOf(poles[x]);
      if (mx.kind == 0) continue;
      for (int y = 0; y < 3; ++y) {
        const Move my = moveOf(poles[y]);
        if (my.kind == 0) continue;
        const double f = factors[x] * factors[y];
        // Each ordered pair of poles adds half of its symmetric share, so that (x, y) and (y, x)
        // together give the product once; on the diagonal the pair is the same pole.
        const double share = x == y ? 1.0 : 0.5;
        if (mx.kind == 1 && my.kind == 1) {
          // The slides are unit: |d| = 1 on the diagonal.
          const double dot = mx.unknown == my.unknown ? 1.0 : mx.direction.Dot(my.direction);
          add(mx.unknown, my.unknown, share * f * dot);
        } else if (mx.kind == 1 && my.kind == 2) {
          for (int c = 0; c < 3; ++c) add(mx.unknown, my.unknown + c, share * f * mx.direction[c]);
        } else if (mx.kind == 2 && my.kind == 1) {
          for (int c = 0; c < 3; ++c) add(my.unknown, mx.unknown + c, share * f * my.direction[c]);
        } else {
          for (int c = 0; c < 3; ++c) add(mx.unknown + c, my.unknown + c, share * f);
        }
      }
    }
  }
  matrix = &gram;
}

// Cancels the third differences of the polygon over its vertex parameters, window by window.
void QelParamOptimizationEqCx2::GetPolygonFairingSystem(QelMathMxNBandMatrix*& matrix,
                                                        double*& rhs) {
  if (!_Poles) QelVyrRaiseNull();
  const int n = _Knots->GetNumberOfControlPoints();
  const int unknowns = _NbUnknowns;
  // A window's four poles reach from 5 unknowns before its column index to 4 after it, which is 10
  // slots.
  const int band = std::min(unknowns, 10);
  const int equations = unknowns + 1;
  if (std::ssize(_PolygonFairingRhs) < equations) _PolygonFairingRhs.resize(equations);
  std::fill_n(_PolygonFairingRhs.begin(), equations, 0.0);

  std::vector<double> spacing(n - 1);
  for (int k = 0; k + 1 < n; ++k) {
    // Vertex ranks count from 1, so gap k lies between poles k and k + 1 counted from 0.
    spacing[k] = _Knots->ParameterAssociatedToVertexRank(k + 2) -
                 _Knots->ParameterAssociatedToVertexRank(k + 1);
  }
  QelVyrOutput& out = QelVyrOutput::GetOut();
  if (out.IsActive()) {
    out << "\n"
        << ">>>>>after>>>>> tmp = ";
    for (const double s : spacing) out << s << "\t";
    out << "\n";
  }

  QelMathMxNBandMatrix& system = SizeSystem(_PolygonFairingMatrix, unknowns, band, equations);
  int* starts = system.GetColStarts();
  double* coefficients = system.GetCoef();
  // Column 3 * w + k starts at the unknown for coordinate k of pole w, which is 3 * w - 5 + k. The
  // first two windows would start below 0 and are held at 0.
  for (int j = 0; j < equations; ++j) starts[j] = j < 6 ? 0 : j - 5;
  const QelMathVector ds = (_Poles->GetPoint(1) - _Poles->GetPoint(0)).Normalized();
  const QelMathVector de = (_Poles->GetPoint(n - 1) - _Poles->GetPoint(n - 2)).Normalized();

  for (int w = 0; w + 3 < n; ++w) {
    const double a = spacing[w], b = spacing[w + 1], c = spacing[w + 2];
    const double s4 = std::pow(a + b + c, 4);
    // The constant for very short windows equals 40.5 / 1e-8. For unit gaps s4 is 81, sigma 0.5
    // and mu 3, so beta becomes -3, 9, -9, 3.
    const double sigma = s4 > QelHardTol(1e-8) ? 40.5 / s4 : 4.05e9;
    // Divides by each gap, so neighbouring vertex parameters must differ.
    const double mu = 1 / a + 1 / b + 1 / c;
    std::array<double, 4> beta = ThirdDifference(a, b, c);
    for (double& value : beta) value *= sigma * mu;
    for (int q = 0; q < 4; ++q) {
      const int pole = w + q;
      const QelMathPoint& p = _Poles->GetPoint(pole);
      for (int k = 0; k < 3; ++k) {
        const int column = 3 * w + k;
        // Comes before the test for end poles on purpose: a fixed pole has no unknown, but its
        // position still counts in the difference to be cancelled.
        _PolygonFairingRhs[column] -= beta[q] * (p - QelMathPoint())[k];
        const auto put = [&](int unknown, double value) {
          const int slot = unknown - starts[column];
          if (slot >= 0 && slot < band) coefficients[std::size_t(column) * band + slot] += value;
        };
        if (pole == 0 || pole == n - 1) continue;
        if (pole == 1) {
          put(0, beta[q] * ds[k]);
        } else if (pole == n - 2) {
          put(unknowns - 1, beta[q] * de[k]);
        } else {
          put(3 * pole - 5 + k, beta[q]);
        }
      }
    }
  }
  matrix = &system;
  rhs = _PolygonFairingRhs.data();
}

}  // namespace galvorn
