/*
 * Prepares and measures a least-squares curve fit: it takes points and end conditions from the
 * grid, evaluates the basis functions at given parameters and computes the distances between curve
 * and points. The constructor lays out knots, data and fixed end poles. EvaluateBasis then fills
 * N, and N' either along with it for a single arc or on first demand for a spline. Measuring
 * combines these matrices with _Poles, so it speaks of the parameters evaluated last, and it
 * leaves squared distances in _Deviations until GetDeviationMatrix takes their roots. In the
 * basis, data and deviation matrices a row is a record; in _Poles it is a pole.
 */
#include "least_square_fitting.h"

#include <algorithm>
#include <cmath>

#include "constraint_grid.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/kernels.h"
#include "galvorn/platform/spline/knot_vector.h"

namespace galvorn {
namespace {

// Absolute distance within which a parameter counts as lying on a knot, or two neighbouring knots
// as one.
constexpr double kKnotTie = 1e-12;

/// A copy that leaves an empty source empty, without a report.
template <class T>
QelFrFSmallArray<T> CopyOf(const QelFrFSmallArray<T>& source) {
  return source.Size() > 0 && source.Data() ? QelFrFSmallArray<T>(source) : QelFrFSmallArray<T>();
}

}  // namespace

QelFrFLeastSquareFitting::QelFrFLeastSquareFitting(const QelTolerance* tolerance,
                                                   QelSoftwareConfiguration* configuration,
                                                   const QelFrFConstraintGrid& grid,
                                                   const QelFrFDoubleArray& knots,
                                                   const QelFrFIntArray& multiplicities,
                                                   int startOrder, int endOrder, int poleCount)
    : _Tolerance(tolerance),
      _Configuration(configuration),
      _StartOrder(startOrder),
      _EndOrder(endOrder),
      _Knots(CopyOf(knots)),
      _Multiplicities(CopyOf(multiplicities)),
      _Components(grid.GetNumberOfComponents()),
      _Coordinates(grid.GetNumberOfCoordinates()),
      _PoleCount(poleCount) {
  const int records = grid.GetNumberOfRecords();
  _LastDataPoint = records - 1;
  // An end of nonzero order has its pole placed on the end point, so that record takes no part in
  // the fit. With 10 records, start order 1 and end order 0, rows 1 to 9 are fitted.
  // ExtractEndDerivatives may lower an order later, but never to 0, so these bounds stay right.
  _FirstFittedRow = startOrder != 0 ? 1 : 0;
  _LastFittedRow = endOrder != 0 ? records - 2 : records - 1;
  // Every size is raised to at least 1, so an empty grid or a pole count of 0 does not ask for
  // empty storage.
  _FirstColumns = QelFrFIntArray(std::max(records, 1));
  _DerivativeFirstColumns.assign(std::max(records, 1), 0);
  _StartTangent.assign(_Coordinates, 0.0);
  // The end vectors start at zero with one entry per coordinate, and remain so where the grid
  // imposes no derivative.
  _StartCurvature = _EndTangent = _EndCurvature = _StartTangent;
  _RightHandSide = QelMathMxNMatrix(std::max(records, 1), std::max(_Coordinates, 1));
  _Poles = QelMathMxNMatrix(std::max(poleCount, 1), std::max(_Coordinates, 1));
  _Deviations = QelMathMxNMatrix(std::max(records, 1), std::max(_Components, 1));
  _Data = QelMathMxNMatrix(std::max(records, 1), std::max(_Coordinates, 1));
  _Basis = RowMatrix(std::max(records, 1), std::max(poleCount, 1));
  _BasisDerivatives = _Basis;
  InitKnotsAndEndData(grid);
}

QelFrFLeastSquareFitting::~QelFrFLeastSquareFitting() = default;

void QelFrFLeastSquareFitting::InitKnotsAndEndData(const QelFrFConstraintGrid& grid) {
  _DeviationsConverted = false;
  _WellPosed = true;
  _Count2D = grid.GetNumberOf2DComponents();
  _Count3D = grid.GetNumberOf3DComponents();

  // Degree and flat knots.
  if (_Multiplicities.Size() == 0) {
    _Degree = _PoleCount - 1;
  } else {
    int sum = 0;
    for (const int m : _Multiplicities) sum += m;
    // The number of flat knots is poles + degree + 1. Multiplicities 4, 1, 4 add up to 9, which
    // with 5 poles gives degree 3.
    _Degree = sum - _PoleCount - 1;
    for (int k = 0; k < _Knots.Size(); ++k) {
      for (int r = 0; r < _Multiplicities[k]; ++r) _FlatKnots.push_back(_Knots[k]);
    }
  }

  // The knot vector of the result: one multiplicity per distinct knot, clamped ends.
  std::vector<double> distinct(_Knots.begin(), _Knots.end());
  // Without a usable pair of knots the curve lives on [0, 1].
  if (distinct.size() < 2) distinct = {0.0, 1.0};
  std::vector<int> multiplicities(distinct.size(), 1);
  for (int k = 0; k < _Multiplicities.Size() && k < static_cast<int>(distinct.size()); ++k) {
    multiplicities[k] = _Multiplicities[k];
  }
  // The ends are clamped whatever was passed in, and this also completes the case without
  // multiplicities, where they are still 1.
  multiplicities.front() = multiplicities.back() = _Degree + 1;
  std::unique_ptr<QelError> error;
  const QelKnotVector knotVector(_Tolerance, error, _Degree, 0, static_cast<int>(distinct.size()),
                                 distinct.data(), multiplicities.data(), 0);
  if (error) error->Throw();

  // Placeholder poles, one per pole and form, to be overwritten by SetOneControlPoint. The product
  // is formed in size_t so that it cannot overflow an int.
  const std::vector<QelMathPoint> zeros(std::size_t(_PoleCount) * _Components);
  _Result = std::make_unique<QelFrFNurbsMultiForm>(_Configuration, zeros.data(), 0, knotVector, 3,
                                                   _Components, nullptr, _Tolerance);

  // The orders are passed by reference and may come back lower. This has to happen before the end
  // poles and the range of free poles are derived from them.
  ExtractEndDerivatives(grid, _FirstDataPoint, _StartOrder, _StartTangent, _StartCurvature);
  ExtractEndDerivatives(grid, _LastDataPoint, _EndOrder, _EndTangent, _EndCurvature);

  QelMathSetOfPoints points3D;
  QelMathSetOfPoints points2D;
  // A row of _Data holds the 3D forms first, then the 2D ones. With one 3D and two 2D forms the
  // columns are 0 to 2, 3 to 4 and 5 to 6.
  for (int i = _FirstDataPoint; i <= _LastDataPoint; ++i) {
    grid.GetPoints(i, points3D, points2D);
    for (int b = 0; b < _Count3D; ++b) {
      for (int c = 0; c < 3; ++c) _Data.SetCoef(i, 3 * b + c, points3D[b][c]);
    }
    for (int b = 0; b < _Count2D; ++b) {
      for (int c = 0; c < 2; ++c) _Data.SetCoef(i, 3 * _Count3D + 2 * b + c, points2D[b][c]);
    }
  }

  // End poles from the end points, for every order that fixes them.
  const auto endPoint = [&](int row, int form) {
    const int column = FirstColumnOfForm(form);
    // The third coordinate is read only for a 3D form: for a 2D one that column belongs to the
    // next form or lies past the row.
    return QelMathPoint(_Data.GetCoef(row, column), _Data.GetCoef(row, column + 1),
                        FormDimension(form) == 3 ? _Data.GetCoef(row, column + 2) : 0.0);
  };
  for (int j = 0; j < _Coordinates; ++j) {
    // With order 0 the end pole is not fixed: it lies within the free range computed below.
    if (_StartOrder >= 1) _Poles.SetCoef(0, j, _Data.GetCoef(_FirstDataPoint, j));
    if (_EndOrder >= 1) _Poles.SetCoef(_PoleCount - 1, j, _Data.GetCoef(_LastDataPoint, j));
  }
  for (int form = 0; form < _Components; ++form) {
    _Result->SetOneControlPoint(
        1, form + 1, _StartOrder >= 1 ? endPoint(_FirstDataPoint, form) : QelMathPoint());
    _Result->SetOneControlPoint(_PoleCount, form + 1,
                                _EndOrder >= 1 ? endPoint(_LastDataPoint, form) : QelMathPoint());
  }

  // Each order takes that many poles from its end. Six poles with orders 2 and 1 leave poles 2 to
  // 4 free.
  _FirstFreePole = _StartOrder;
  _LastFreePole = _PoleCount - 1 - _EndOrder;
  // Four poles with orders 2 and 2 give the range 2 to 1, which is empty: there is nothing left to
  // solve for.
  if (_LastFreePole - _FirstFreePole + 1 < 1) _WellPosed = false;
}

// Reads the imposed derivatives of an end record and lowers the order to what the record really
// imposes: 3 becomes 2 without a curvature, and 2 becomes 1 without a tangent. An order 3 with a
// curvature but no tangent therefore ends at 1. Orders below 2 need no vectors and return at once.
void QelFrFLeastSquareFitting::ExtractEndDerivatives(const QelFrFConstraintGrid& grid, int record,
                                                     int& order, std::vector<double>& tangent,
                                                     std::vector<double>& curvature) const {
  if (order < 2) return;
  const QelFrFConstrainedPointSet& point = grid.GetRecord(record);
  // Vectors of one kind, 3D components first.
  const auto gather = [&](bool curvatures, std::vector<double>& out) {
    std::vector<double> values3D;
    std::vector<double> values2D;
    for (int j = 0; j < grid.GetNumberOfComponents(); ++j) {
      const QelMathVector v = curvatures ? point.GetCurvature(j) : point.GetTangent(j);
      // The grid may mix the kinds, so they are gathered apart and joined afterwards; this gives
      // the vectors the same column order as _Data.
      if (grid.GetComponentType(j) == 3) {
        values3D.insert(values3D.end(), {v.GetX(), v.GetY(), v.GetZ()});
      } else {
        values2D.insert(values2D.end(), {v.GetX(), v.GetY()});
      }
    }
    values3D.insert(values3D.end(), values2D.begin(), values2D.end());
    out = values3D;
  };
  if (order == 3) {
    if (point.HasCurvatureImposed()) {
      gather(true, curvature);
    } else {
      order = 2;
    }
  }
  if (order >= 2) {
    if (point.HasTangentImposed()) {
      gather(false, tangent);
    } else {
      order = 1;
    }
  }
}

namespace {

/// The Bernstein basis of degree poleCount - 1 and its derivative: write(row, column, N, N').
/// A writer that names the matrices themselves spares a virtual call per coefficient.
template <class Write>
void WriteBernsteinBasis(int poleCount, const QelFrFDoubleArray& parameters, const Write& write) {
  // A single pole has no basis of degree p - 1 to start from, so nothing is written for it.
  const int p = poleCount - 1;
  if (p < 1) return;
  std::vector<double> b(p);
  for (int i = 0; i < parameters.Size(); ++i) {
    const double t = parameters[i];
    // The basis of degree p - 1 by the triangular recurrence.
    b[0] = 1;
    for (int degree = 1; degree < p; ++degree) {
      // One array is raised degree by degree in place. The new top entry is written first, k runs
      // downwards and b[0] comes last, so each step still reads b[k - 1] from the degree before.
      b[degree] = t * b[degree - 1];
      for (int k = degree - 1; k > 0; --k) b[k] = (1 - t) * b[k] + t * b[k - 1];
      b[0] *= 1 - t;
    }
    write(i, 0, (1 - t) * b[0], -p * b[0]);
    write(i, p, t * b[p - 1], p * b[p - 1]);
    // For p = 3 and t = 0.5 the lower basis is 0.25, 0.5, 0.25. It gives N = 0.125, 0.375, 0.375,
    // 0.125 and N' = -0.75, -0.75, 0.75, 0.75.
    for (int k = 1; k < p; ++k) write(i, k, (1 - t) * b[k] + t * b[k - 1], p * (b[k - 1] - b[k]));
  }
}

}  // namespace

void QelFrFLeastSquareFitting::EvaluateBasis(const QelFrFDoubleArray& parameters) {
  // A single arc gets N and N' in one pass. A spline gets only N here and has N' marked as
  // pending.
  if (IsSingleArc()) {
    WriteBernsteinBasis(_PoleCount, parameters, [this](int i, int k, double value, double slope) {
      _Basis.SetCoef(i, k, value);
      _BasisDerivatives.SetCoef(i, k, slope);
    });
  } else {
    EvaluateBSplineBasis(parameters);
  }
}

// Both matrices must already have a row per parameter and poleCount columns. With fewer than two
// poles they are left as they are.
void QelFrFLeastSquareFitting::EvaluateBernsteinBasis(int poleCount,
                                                      const QelFrFDoubleArray& parameters,
                                                      QelMathMxNMatrix& basis,
                                                      QelMathMxNMatrix& derivatives) {
  WriteBernsteinBasis(poleCount, parameters, [&](int i, int k, double value, double slope) {
    basis.SetCoef(i, k, value);
    derivatives.SetCoef(i, k, slope);
  });
}

void QelFrFLeastSquareFitting::EvaluateBSplineBasis(const QelFrFDoubleArray& parameters) {
  const int p = _Degree;
  // The knots are checked at the first evaluation only; an error is thrown before the flag is set,
  // so the next call would check again.
  if (!_KnotsChecked) {
    std::unique_ptr<QelError> error;
    const QelKnotVector check(_Tolerance, error, p, 0, _Knots.Size(), _Knots.Data(),
                              _Multiplicities.Data(), 0);
    if (error) error->Throw();
    _KnotsChecked = true;
  }
  // Read through locals and raw rows: the loops below run for every record of every solve.
  const double* u = _FlatKnots.data();
  const int m = static_cast<int>(_FlatKnots.size());
  const int count = parameters.Size();
  const int poles = _PoleCount;
  // Usable spans run from p to poles - 1. For the flat knots 0, 0, 0, 0, 0.5, 1, 1, 1, 1 with p =
  // 3 and 5 poles these are span 3, [0, 0.5], and span 4, [0.5, 1].
  const int low = std::min(p, poles);
  const int high = std::max(p, poles) - 1;
  // One check of the highest row, made before the loop writes through raw row pointers.
  if (count > _Basis.GetNumberOfRows()) QelMathCheckIndex(count - 1, _Basis.GetNumberOfRows());
  std::vector<double> evaluated(p + 1);
  double* values = evaluated.data();
  // Spans and offsets are kept as members because EvaluateBSplineDerivatives works from them
  // later, without the parameters.
  _Spans.resize(count);
  _Offsets.resize(count);
  int* spans = _Spans.data();
  double* offsets = _Offsets.data();
  int* firstColumns = _FirstColumns.Data();
  const double* at = parameters.Data();
  const auto clamp = [poles](int c) { return c < 0 ? 0 : c > poles ? poles : c; };
  // The lo with u[lo] < t <= u[lo + 1] is unique: rising parameters find it beside the last one,
  // others by bisection.
  const auto holds = [u, m](int lo, double t) {
    return lo >= 0 && lo + 1 < m && u[lo] < t && t <= u[lo + 1];
  };
  int previous = 0;
  for (int k = 0; k < count; ++k) {
    const double t = at[k];
    // Parameters outside the knots start from -1 or m and are brought to the first or last usable
    // span below, so the end pieces are extended beyond their range.
    int span = t < u[0] ? -1 : m;
    if (t >= u[0] && t <= u[m - 1]) {
      if (holds(previous, t)) {
        span = previous;
      } else if (holds(previous + 1, t)) {
        span = previous + 1;
      } else {
        // The bisection that keeps u[lo] < t <= u[hi].
        int lo = 0;
        int hi = m - 1;
        while (hi - lo > 1) {
          const int mid = (lo + hi) / 2;
          if (t <= u[mid]) {
            hi = mid;
          } else {
            lo = mid;
          }
        }
        span = lo;
      }
      previous = span;
    }
    // The search puts a parameter on a knot into the span to its left; this moves it to the right.
    // With the knots above, t = 0.5 is found in span 3 and goes to 4. At t = 1 the step leads to
    // 5, which the upper limit brings back to 4.
    if (span < m - 1 && span >= -1 && std::fabs(t - u[span + 1]) <= kKnotTie) ++span;
    bool lowered = false;
    if (span < low) span = low;
    if (span > high) {
      span = high;
      lowered = true;
    }
    // Steps over spans of no length at repeated inner knots, on which the basis cannot be
    // evaluated.
    if (!lowered && low != high) {
      while (span < high && std::fabs(u[span + 1] - u[span]) <= kKnotTie) ++span;
    }
    // Only the p + 1 columns from the first one are not zero: clear those of the last
    // evaluation that the new ones do not cover, then write the new ones.
    double* row = _Basis.Row(k);
    // Span 4 with p = 3 gives columns 1 to 4. If the row last held columns 0 to 3, only column 0
    // has to be cleared.
    const int first = span - p;
    const int from = clamp(first);
    const int to = clamp(span + 1);
    const int formerEnd = clamp(firstColumns[k] + p + 1);
    for (int c = clamp(firstColumns[k]); c < formerEnd; ++c) {
      if (c < from || c >= to) row[c] = 0.0;
    }
    firstColumns[k] = first;
    spans[k] = span;
    offsets[k] = t - u[span];
    QelEvalBasis(p, u + span, offsets[k], 0, values);
    // `first` may lie outside the matrix while `from` is clamped, so values are indexed from
    // `first` to keep each one in its own column.
    for (int c = from; c < to; ++c) row[c] = values[c - first];
  }
  // N' now belongs to earlier parameters until EvaluateBSplineDerivatives runs.
  _DerivativesPending = true;
}

// The same operations as the derivative row of `QelEvalBasis` of order 1, so N' has the bits it
// would have had with N.
void QelFrFLeastSquareFitting::EvaluateBSplineDerivatives() const {
  // The work is done at most once per evaluation of the basis, and not at all when nobody asks for
  // N'.
  if (!_DerivativesPending) return;
  _DerivativesPending = false;
  const int p = _Degree;
  const double* u = _FlatKnots.data();
  const int poles = _PoleCount;
  const auto clamp = [poles](int c) { return c < 0 ? 0 : c > poles ? poles : c; };
  std::vector<double> evaluated(p + 1);
  double* values = evaluated.data();
  const int* spans = _Spans.data();
  const double* offsets = _Offsets.data();
  // N' needs its own record of first columns: N may have been evaluated several times since N' was
  // last written, and clearing by _FirstColumns would then leave old entries behind.
  int* firstColumns = _DerivativeFirstColumns.data();
  const int count = static_cast<int>(_Spans.size());
  for (int k = 0; k < count; ++k) {
    double* row = _BasisDerivatives.Row(k);
    const int span = spans[k];
    const int first = span - p;
    const int from = clamp(first);
    const int to = clamp(span + 1);
    const int formerEnd = clamp(firstColumns[k] + p + 1);
    for (int c = clamp(firstColumns[k]); c < formerEnd; ++c) {
      if (c < from || c >= to) row[c] = 0.0;
    }
    firstColumns[k] = first;
    QelEvalBasisDerivative(p, u + span, offsets[k], 1, values);
    for (int c = from; c < to; ++c) row[c] = values[c - first];
  }
}

const QelMathMxNMatrix* QelFrFLeastSquareFitting::GetBasisDerivativeMatrix() const {
  // Brings N' up to date first. After another spline evaluation this getter has to be called
  // again, as a pointer kept from before shows the old slopes.
  EvaluateBSplineDerivatives();
  return &_BasisDerivatives;
}

QelFrFNurbsMultiForm* QelFrFLeastSquareFitting::UpdateResultMultiForm() {
  if (!_Result) return nullptr;
  // Before a solve the multiform holds only the end poles set at construction, the others being
  // zero.
  if (!_Solved) return _Result.get();
  // The range also covers poles that are neither free nor end poles, such as pole 1 when the start
  // order is 2. Six poles with orders 2 and 1 give 1 to 4; the two end poles were set at
  // construction. With both orders 0 it is 0 to 5.
  const int first = std::min(_FirstFreePole, 1);
  const int last = std::max(_LastFreePole, _PoleCount - 2);
  for (int pole = first; pole <= last; ++pole) {
    for (int form = 0; form < _Components; ++form) {
      const int column = FirstColumnOfForm(form);
      const QelMathPoint point(_Poles.GetCoef(pole, column), _Poles.GetCoef(pole, column + 1),
                               FormDimension(form) == 3 ? _Poles.GetCoef(pole, column + 2) : 0.0);
      _Result->SetOneControlPoint(pole + 1, form + 1, point);
    }
  }
  return _Result.get();
}

// Returns null for a spline, so callers have to test the pointer.
QelFrFNurbsMultiForm* QelFrFLeastSquareFitting::GetResultMultiForm() {
  return IsSingleArc() ? UpdateResultMultiForm() : nullptr;
}

namespace {

/// sums[c] = sum over k < count of factors[k] pole(k)[c], c < Dimension, pole k being `stride`
/// doubles after pole k - 1. Each sum adds in the order of k, from 0; the coordinates' sums run
/// side by side, where one after the other each would wait for its previous addition.
template <int Dimension>
void CombinePolesOf(const double* factors, int count, const double* pole, int stride,
                    double* sums) {
  double sum[Dimension] = {};
  for (int k = 0; k < count; ++k, pole += stride) {
#pragma GCC unroll 3
    for (int c = 0; c < Dimension; ++c) sum[c] += factors[k] * pole[c];
  }
  std::copy_n(sum, Dimension, sums);
}

/// The same for a form of two or three coordinates.
void CombinePoles(int dimension, const double* factors, int count, const double* pole, int stride,
                  double* sums) {
  if (dimension == 3) return CombinePolesOf<3>(factors, count, pole, stride, sums);
  CombinePolesOf<2>(factors, count, pole, stride, sums);
}

}  // namespace

// Energy is the sum of squared distances over the fitted rows. The gradient, if wanted, is taken
// with the poles held fixed; terms for poles that move with the parameters are the caller's
// affair.
void QelFrFLeastSquareFitting::Measure(QelFrFDoubleArray* gradient, double& energy, double& max3D,
                                       double& max2D) {
  energy = max3D = max2D = 0;
  if (gradient) {
    // All entries are cleared, so an end record left out of the fit has gradient 0.
    for (double& g : *gradient) g = 0;
  }
  // Read in place: N and N' have a row per record, P a row per pole, Q a row per record.
  const double* basis = _Basis.GetCoefs().data();
  // Must run before the slope rows are read. Without a gradient they may be out of date, but then
  // they are not used.
  if (gradient) EvaluateBSplineDerivatives();
  const double* slopes = _BasisDerivatives.GetCoefs().data();
  const double* poles = _Poles.GetCoefs().data();
  const double* data = _Data.GetCoefs().data();
  const int width = _Basis.GetNumberOfColumns();
  const int coordinates = _Poles.GetNumberOfColumns();
  const int dataWidth = _Data.GetNumberOfColumns();
  for (int form = 0; form < _Components; ++form) {
    const int column = FirstColumnOfForm(form);
    const int dimension = FormDimension(form);
    // The maxima are gathered as squares and turned into distances once at the end.
    double& largest = dimension == 3 ? max3D : max2D;
    for (int i = _FirstFittedRow; i <= _LastFittedRow; ++i) {
      const int first = std::max(_FirstColumns[i], 0);
      // At most degree + 1 poles act on a row, so the sums skip the columns that are zero.
      const int last = std::min(first + _Degree, _PoleCount - 1);
      const double* basisRow = basis + std::size_t(i) * width;
      const double* slopeRow = slopes + std::size_t(i) * width;
      // The poles from the first one that acts on the row, from the form's first coordinate.
      const double* pole = poles + std::size_t(first) * coordinates + column;
      const int count = last - first + 1;
      double fitted[3], derivative[3] = {0, 0, 0};
      CombinePoles(dimension, basisRow + first, count, pole, coordinates, fitted);
      if (gradient) CombinePoles(dimension, slopeRow + first, count, pole, coordinates, derivative);
      double squared = 0;
      double slope = 0;
      for (int c = 0; c < dimension; ++c) {
        const double difference = fitted[c] - data[std::size_t(i) * dataWidth + column + c];
        squared += difference * difference;
        slope += difference * derivative[c];
      }
      // The square is stored here, not the distance; rows outside the fitted range are not
      // written.
      _Deviations.SetCoef(i, form, squared);
      energy += squared;
      largest = std::max(largest, squared);
      // Derivative of the squared distance in the parameter. A difference of (0, 1, 0) and a curve
      // derivative of (0, 3, 0) add 2 * 3 = 6. The forms add up in the same entry, as they share
      // the parameter.
      if (gradient) (*gradient)[i] += 2 * slope;
    }
  }
  max3D = std::sqrt(max3D);
  max2D = std::sqrt(max2D);
}

void QelFrFLeastSquareFitting::ComputeDeviations(double& energy, double& max3D, double& max2D) {
  Measure(nullptr, energy, max3D, max2D);
}

void QelFrFLeastSquareFitting::ComputeDeviationsAndGradient(QelFrFDoubleArray& gradient,
                                                            double& energy, double& max3D,
                                                            double& max2D) {
  Measure(&gradient, energy, max3D, max2D);
}

QelMathMxNMatrix* QelFrFLeastSquareFitting::GetDeviationMatrix() {
  // The flag keeps a second call from taking the root of a root: a stored 0.0625 becomes 0.25 and
  // stays 0.25.
  if (!_DeviationsConverted) {
    for (int i = _FirstDataPoint; i <= _LastDataPoint; ++i) {
      for (int c = 0; c < _Components; ++c) {
        _Deviations.SetCoef(i, c, std::sqrt(_Deviations.GetCoef(i, c)));
      }
    }
    _DeviationsConverted = true;
  }
  return &_Deviations;
}

}  // namespace galvorn
