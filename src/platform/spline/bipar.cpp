/*
 * Stores, evaluates and edits a tensor product NURBS surface, kept as a multiform along U with one
 * form for each pole along V, next to a separate knot vector and limits along V. An edit in one
 * direction goes through ChangeRows, which works on the stored rows along U, or on a transposed
 * copy along V that SetGlobal then writes back. Evaluation locates the basis functions in both
 * directions, sums homogeneous poles along V and then along U, and divides by the weight last. The
 * pole counts have to agree with both knot vectors, because the sums index the poles through the
 * knots.
 */
#include "galvorn/platform/spline/bipar.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/spline/bipar_grid.h"
#include "galvorn/platform/spline/scratch.h"

namespace galvorn {
namespace {

// Sizes the fixed buffers of the evaluation and is the highest case of WithOrder; raising it means
// extending both that switch and the list of vectors in SetDerivatives.
constexpr int kMaxOrder = 3;

void CheckDirection(int direction) {
  QelMathRequire(direction == kAlongU || direction == kAlongV, "direction", [&] {
    return QelDescribeValue("%d is not %d, along u, or %d, along v", direction, kAlongU, kAlongV);
  });
}

// The count has to be compared here, since the bare pointer handed on carries no size.
const QelMathPoint* CheckedPoles(const QelMathSetOfPoints& points, int countU, int countV) {
  QelMathRequire(points.GetNumberOfElements() == countU * countV, "number of poles", [&] {
    return QelDescribeValue("%d is not %d x %d", points.GetNumberOfElements(), countU, countV);
  });
  return points.GetElements().data();
}

/// Empty for a null table.
template <class Value>
std::vector<Value> Transposed(const Value* table, int rows, int columns) {
  // With 2 rows and 3 columns, entry (0, 2) moves from index 2 to index 2 * 2 + 0 = 4.
  std::vector<Value> result(table ? static_cast<std::size_t>(rows) * columns : 0);
  for (int i = 0; table && i < rows; ++i) {
    for (int j = 0; j < columns; ++j) result[j * rows + i] = table[i * columns + j];
  }
  return result;
}

/// Makes `target` the multiform whose form j is made of the poles j of the forms of `source`.
void SetTransposed(const QelMathNurbsMultiForm& source, const QelKnotVector& knots,
                   QelMathNurbsMultiForm& target) {
  const int rows = source.GetNumberOfCPsByForm();
  const int columns = source.GetNumberOfForms();
  // The forms of the source become the poles of the target, so it is their number that must fit
  // the given knots. The test comes before the target is touched.
  QelMathRequire(columns == knots.GetNumberOfControlPoints(), "number of forms", [&] {
    return QelDescribeValue("%d is not %d, the poles of the knot vector", columns,
                            knots.GetNumberOfControlPoints());
  });
  // The transposed tables are temporaries that live until the end of this statement, long enough
  // for Set to read them through their pointers.
  target.Set(Transposed(source.GetControlPoints(), rows, columns).data(), source.IsRational(),
             knots, 3, rows, Transposed(source.GetWeights(), rows, columns).data());
}

// The limits pass over only when the source has limits of its own; otherwise the target is not
// given the ends of the knots as if they were limits.
void CopyLimits(const QelMathNurbsMultiForm& source, QelMathNurbsMultiForm& target) {
  double start, end;
  source.GetLimits(start, end);
  if (source.IsLimited()) target.SetLimits(start, end);
}

/// The basis functions of one direction at one parameter, with their derivatives.
class LocatedBasis {
 public:
  LocatedBasis(const QelKnotVector& knots, double t, int order)
      : _Knots(knots), _Values((order + 1) * Count()) {
    double local;
    int arc;
    knots.ConvertGlobalToLocalParameter(t, local, arc);
    knots.EvalBasis(arc, local, order, _Values.Data());
    // Arcs and their first poles count from 1, while the pole tables are indexed from 0.
    _First = knots.GetFirstControlPointOfArc(arc) - 1;
  }

  int Count() const { return _Knots.GetDegree() + 1; }
  // On a periodic knot vector the last arcs run past the final pole, and wrapping brings the index
  // back to the first ones.
  int PoleIndex(int j) const { return _Knots.WrapControlPointIndex(_First + j); }
  // The values are laid out order by order: for degree 3, derivative 2 of function 1 is at 2 * 4 +
  // 1 = 9.
  double Derivative(int order, int j) { return _Values[order * Count() + j]; }

 private:
  // Must stay declared before _Values, whose size comes from Count() and so from this reference.
  // The knot vector has to outlive the object.
  const QelKnotVector& _Knots;
  QelBasisScratch<kMaxOrder + 1> _Values;
  int _First = 0;
};

/// Replaces the forms by their points at t, each repeated over one very short arc.
void CollapseOnto(QelMathNurbsMultiForm& rows, double t) {
  constexpr double kCollapsedRatio = 1e-9;
  // Works from the homogeneous spline, so that the weights are evaluated together with the poles.
  // The knots below belong to this local spline, which stays intact until the rows are replaced at
  // the end.
  const QelSpline spline = rows.GetHomogeneousSpline();
  const QelKnotVector& knots = spline.knots;
  // An open knot vector has no arc outside its ends; a periodic one takes the parameter as it is.
  if (!knots.IsPeriodic()) t = std::clamp(t, knots.GetFirstKnot(), knots.GetLastKnot());
  const double end = t + kCollapsedRatio * (knots.GetLastKnot() - knots.GetFirstKnot());
  // Far from 0 the tiny width can vanish in rounding: at t = 1e9 with knots 1 apart, t + 1e-9 is t
  // again. The next double after t then keeps the arc from having no width.
  QelSpline collapsed{
      QelKnotVector::CreateOneArc(knots.GetDegree(), t, std::max(end, std::nextafter(t, HUGE_VAL)),
                                  knots.GetTolerance()),
      spline.width, std::vector<double>((knots.GetDegree() + 1) * spline.width)};
  double local;
  int arc;
  knots.ConvertGlobalToLocalParameter(t, local, arc);
  // With all poles equal the arc is constant, because the basis functions sum to 1. The degree is
  // kept, so the pole count becomes degree + 1.
  for (int pole = 0; pole <= knots.GetDegree(); ++pole)
    QelEvalSpline(spline, arc, local, 0, collapsed.Pole(pole));
  rows.SetHomogeneousSpline(collapsed);
}

// The absolute value treats a range given backwards like one given forwards.
bool HasZeroWidth(const QelMathNurbsMultiForm& rows, const double range[2]) {
  return std::abs(range[1] - range[0]) <= rows.GetKnotVector()->GetKnotEpsilon();
}

void SplitOrCollapse(QelMathNurbsMultiForm& rows, const double range[2]) {
  // Within the knot tolerance the two ends count as one parameter, and the first of them decides
  // where the rows are evaluated.
  if (HasZeroWidth(rows, range)) return CollapseOnto(rows, range[0]);
  rows.ActiveSplit(range);
}

void RestrictOrCollapse(QelMathNurbsMultiForm& rows, const double range[2]) {
  if (HasZeroWidth(rows, range)) return CollapseOnto(rows, range[0]);
  rows.RestrictAndClamp(range[0], range[1]);
}

// count enters as the requested reduction and leaves as the one achieved, read from the degrees:
// from 5 down to 3 it returns 2.
void DecreaseAndCount(QelMathNurbsMultiForm& rows, int& count, int lowOrder, int highOrder) {
  const int formerDegree = rows.GetDegree();
  rows.DecreaseDegree(count, lowOrder, highOrder);
  count = formerDegree - rows.GetDegree();
}

void MapAffinely(QelMathNurbsMultiForm& rows, double factor, double offset) {
  const QelKnotVector& knots = *rows.GetKnotVector();
  // Sending the two end knots through the map fixes it for the whole range: factor 2 and offset 1
  // turn 0 to 3 into 1 to 7.
  rows.ChangeParametricSpace(factor * knots.GetFirstKnot() + offset,
                             factor * knots.GetLastKnot() + offset);
}

using Rows = QelMathNurbsMultiForm;

}  // namespace

QelMathNurbsBipar::QelMathNurbsBipar() = default;
QelMathNurbsBipar::QelMathNurbsBipar(const QelMathNurbsBipar& other) = default;
QelMathNurbsBipar& QelMathNurbsBipar::operator=(const QelMathNurbsBipar& other) = default;
QelMathNurbsBipar::~QelMathNurbsBipar() = default;

// The poles are stored with V running fastest: pole (iU, iV), counted from 0, is points[iU *
// countV + iV]. The multiform knows just the U knots, so the V count is checked here against its
// own knot vector.
QelMathNurbsBipar::QelMathNurbsBipar(QelSoftwareConfiguration* configuration,
                                     const QelMathPoint* points, int rational,
                                     const QelKnotVector& knotsU, const QelKnotVector& knotsV,
                                     int countU, int countV, const double* weights,
                                     const QelTolerance* tolerance)
    : _KnotsV(knotsV) {
  QelRequireEqual(countU, knotsU.GetNumberOfControlPoints(), "number of poles",
                  "the poles of the knots along u");
  QelRequireEqual(countV, knotsV.GetNumberOfControlPoints(), "number of poles",
                  "the poles of the knots along v");
  _Rows.Set(points, rational, knotsU, 3, countV, weights, tolerance);
  _Rows.SetSoftwareConfiguration(configuration);
}

QelMathNurbsBipar::QelMathNurbsBipar(QelSoftwareConfiguration* configuration,
                                     const QelMathSetOfPoints& points, int rational,
                                     const QelKnotVector& knotsU, const QelKnotVector& knotsV,
                                     int countU, int countV, const double* weights,
                                     const QelTolerance* tolerance)
    : QelMathNurbsBipar(configuration, CheckedPoles(points, countU, countV), rational, knotsU,
                        knotsV, countU, countV, weights, tolerance) {}

// Passes a null weight table and the flag 0, for a polynomial bipar. The knot vectors are built
// from the counts less one, and the constructor called checks that they have as many poles as the
// counts say.
QelMathNurbsBipar::QelMathNurbsBipar(QelSoftwareConfiguration* configuration,
                                     const QelMathPoint* points, int countU, int countV,
                                     const QelTolerance* tolerance)
    : QelMathNurbsBipar(configuration, points, 0, QelKnotVector(tolerance, countU - 1),
                        QelKnotVector(tolerance, countV - 1), countU, countV, nullptr, tolerance) {}

QelMathNurbsBipar::QelMathNurbsBipar(QelSoftwareConfiguration* configuration,
                                     const QelMathSetOfPoints& points, int countU, int countV,
                                     const QelTolerance* tolerance)
    : QelMathNurbsBipar(configuration, CheckedPoles(points, countU, countV), countU, countV,
                        tolerance) {}

// SetGlobal along U compares the number of forms with _KnotsV, so the cross knots are in place
// first. Rows meant for V are stored along U as well, and the exchange then swaps the two
// directions.
QelMathNurbsBipar::QelMathNurbsBipar(QelSoftwareConfiguration* configuration,
                                     const QelMathNurbsMultiForm& rows,
                                     const QelKnotVector& crossKnots, int direction,
                                     const QelTolerance* tolerance)
    : _KnotsV(crossKnots) {
  CheckDirection(direction);
  SetSoftwareConfiguration(configuration);
  SetTolerance(tolerance);
  SetGlobal(rows, kAlongU);
  if (direction == kAlongV) ExchangeUV();
}

const QelKnotVector* QelMathNurbsBipar::GetKnotVector(int direction) const {
  CheckDirection(direction);
  return direction == kAlongU ? GetKnotVectorU() : GetKnotVectorV();
}

void QelMathNurbsBipar::MakeRational() {
  // Equal weights of 1 leave the shape as it was; a bipar that is already rational keeps its
  // weights.
  if (!IsRational()) _Rows.SetWeights(std::vector<double>(_Rows.GetNumberOfCPs(), 1.0).data());
}

void QelMathNurbsBipar::SetTolerance(const QelTolerance* tolerance) {
  _Rows.SetTolerance(tolerance);
}

QelSoftwareConfiguration* QelMathNurbsBipar::GetSoftwareConfiguration() const {
  return _Rows.GetSoftwareConfiguration();
}

void QelMathNurbsBipar::SetSoftwareConfiguration(QelSoftwareConfiguration* configuration) {
  _Rows.SetSoftwareConfiguration(configuration);
}

void QelMathNurbsBipar::GetLimitsV(double& start, double& end) const {
  // Without limits of its own, the V direction reports the ends of its knots, so it follows a
  // later change of them.
  start = _LimitedV ? _LimitsV[0] : _KnotsV.GetFirstKnot();
  end = _LimitedV ? _LimitsV[1] : _KnotsV.GetLastKnot();
}

void QelMathNurbsBipar::SetLimitsV(double start, double end) {
  // Tested before the sort, because min and max give no meaningful order when one value is not a
  // number.
  QelMathRequire(std::isfinite(start) && std::isfinite(end), "limits", [&] {
    return QelDescribeValue("%s to %s is not a finite range", QelNumberText(start).c_str(),
                            QelNumberText(end).c_str());
  });
  _LimitedV = true;
  // The ends may come in either order: 5 to 2 is stored as 2 to 5.
  _LimitsV[0] = std::min(start, end);
  _LimitsV[1] = std::max(start, end);
}

bool QelMathNurbsBipar::IsClosed(int direction) const {
  const Rows rows = CopyRows(direction);
  if (rows.GetKnotVector()->IsPeriodic()) return true;
  // Compares the first and last pole of the forms as Cartesian points, up to the resolution;
  // weights are not compared. One form with a gap is enough to call the direction open.
  for (int form = 1; form <= rows.GetNumberOfForms(); ++form) {
    const QelMathPoint& last = rows.GetOneControlPoint(rows.GetNumberOfCPsByForm(), form);
    if (last.DistanceTo(rows.GetOneControlPoint(1, form)) > GetTolerance()->GetResolution())
      return false;
  }
  return true;
}

const QelMathPoint& QelMathNurbsBipar::GetOneControlPoint(int iU, int iV) const {
  return _Rows.GetOneControlPoint(iU, iV);
}

void QelMathNurbsBipar::SetOneControlPoint(int iU, int iV, const QelMathPoint& point) {
  _Rows.SetOneControlPoint(iU, iV, point);
}

double QelMathNurbsBipar::GetOneWeight(int iU, int iV) const { return _Rows.GetOneWeight(iU, iV); }

void QelMathNurbsBipar::SetOneWeight(int iU, int iV, double weight) {
  _Rows.SetOneWeight(iU, iV, weight);
}

void QelMathNurbsBipar::GetRowsU(int iV, QelMathSetOfPoints& poles) const {
  // iV counts from 1 and the index check from 0. It runs before the output is resized, so a bad
  // index does not disturb the caller's set.
  QelMathCheckIndex(iV - 1, GetNumberOfCPsV());
  poles.SetNumberOfElements(GetNumberOfCPsU());
  for (int iU = 1; iU <= GetNumberOfCPsU(); ++iU) poles[iU - 1] = GetOneControlPoint(iU, iV);
}

void QelMathNurbsBipar::GetColumnV(int iU, QelMathSetOfPoints& poles) const {
  QelMathCheckIndex(iU - 1, GetNumberOfCPsU());
  poles.SetNumberOfElements(GetNumberOfCPsV());
  for (int iV = 1; iV <= GetNumberOfCPsV(); ++iV) poles[iV - 1] = GetOneControlPoint(iU, iV);
}

void QelMathNurbsBipar::GetGridOfPoints(QelMathGridOfPoints& grid) const {
  grid.SetSize(GetNumberOfCPsU(), GetNumberOfCPsV());
  // Both sides hold 3 coordinates per pole with V running fastest, so one flat copy does. The
  // weights are not part of the grid.
  std::copy_n(_Rows.GetCoordinates(), 3 * _Rows.GetNumberOfCPs(), grid.GetCoords());
}

void QelMathNurbsBipar::ApplyTransformation(const QelMathTransformation& transformation) {
  _Rows.ApplyTransformation(transformation);
}

namespace {

/// The sums along V of one row of homogeneous poles with the basis at v, for each derivative order
/// up to the order of evaluation: [l][c] is coordinate c of derivative l.
using AlongV = double[kMaxOrder + 1][4];

/// sum += weight * values, for four coordinates. The values are read before any sum is written, so
/// that no store makes the compiler read them again.
inline void AddScaled(double* sum, double weight, const double* values) {
  const double a = values[0], b = values[1], c = values[2], d = values[3];
  sum[0] += weight * a;
  sum[1] += weight * b;
  sum[2] += weight * c;
  sum[3] += weight * d;
}

/// Row `row` (a U index, from 0) summed along V. The order is a constant, so that the short loops
/// over derivatives unroll.
template <int Order>
void SumRowAlongV(const QelMathNurbsBipar& bipar, int row, LocatedBasis& basisV, AlongV& alongV) {
  // The poles of one U index are adjacent, which lets the V index alone step through them.
  const QelMathPoint* poles = bipar.GetControlPoints() + row * bipar.GetNumberOfCPsV();
  const double* weights =
      bipar.IsRational() ? bipar.GetWeights() + row * bipar.GetNumberOfCPsV() : nullptr;
  double sums[Order + 1][4] = {};
  for (int j = 0; j < basisV.Count(); ++j) {
    const int index = basisV.PoleIndex(j);
    // The homogeneous pole is (w P, w): weight 2 on (1, 0, 3) gives (2, 0, 6, 2). A polynomial
    // bipar uses w = 1.
    double pole[4] = {0.0, 0.0, 0.0, weights ? weights[index] : 1.0};
    (poles[index] * pole[3]).GetCoord(pole);
#pragma GCC unroll 4
    for (int l = 0; l <= Order; ++l) AddScaled(sums[l], basisV.Derivative(l, j), pole);
  }
  // Rows of alongV above Order are left unset; AddRowAlongU does not read them, as its l stops at
  // Order too.
  for (int l = 0; l <= Order; ++l) {
    for (int c = 0; c < 4; ++c) alongV[l][c] = sums[l][c];
  }
}

/// Adds the row, weighted by basis function i along U, to the homogeneous partials.
template <int Order>
void AddRowAlongU(LocatedBasis& basisU, int i, const AlongV& alongV, double* partials) {
#pragma GCC unroll 4
  for (int k = 0; k <= Order; ++k) {
    const double weight = basisU.Derivative(k, i);
#pragma GCC unroll 4
    // The total order k + l is bounded, not the two separately: order 2 fills (0,0), (0,1), (0,2),
    // (1,0), (1,1) and (2,0).
    for (int l = 0; k + l <= Order; ++l) {
      AddScaled(partials + 4 * QelPartialIndex(k, l), weight, alongV[l]);
    }
  }
}

/// The Cartesian point and partials from the homogeneous ones.
void SetDerivatives(const QelMathNurbsBipar& bipar, int order, double* partials,
                    QelBiparDerivatives& out) {
  // A polynomial bipar needs no division: its weights are 1 and the basis sums to 1, so the first
  // three coordinates are already Cartesian.
  if (bipar.IsRational())
    QelMathRequire(QelRationalPartials(order, 3, partials), "null weight",
                   "the weights sum to 0 at the point, where a rational needs a denominator");
  out.point.SetCoord(partials);
  // Entry 0 is the point, so the increment comes before each read. The list must keep the order of
  // QelPartialIndex. It covers all nine vectors at any order, which is why callers provide a
  // zeroed buffer sized for the highest one.
  const double* row = partials;
  for (QelMathVector* vector : {&out.du, &out.dv, &out.duu, &out.duv, &out.dvv, &out.duuu,
                                &out.duuv, &out.duvv, &out.dvvv}) {
    vector->SetCoord(row += 4);
  }
}

// The sums take their pole indices from the knot vectors and do not test them, so a mismatch in
// the counts would read outside the pole table. Emptiness comes first in the condition, before the
// U knot vector is dereferenced.
void RequireEvaluable(const QelMathNurbsBipar& bipar, int order) {
  QelRequireBetween(order, 0, kMaxOrder, "order", QelInputErrorClass::kMath);
  QelMathRequire(
      !bipar.IsEmpty() &&
          bipar.GetKnotVectorU()->GetNumberOfControlPoints() == bipar.GetNumberOfCPsU() &&
          bipar.GetKnotVectorV()->GetNumberOfControlPoints() == bipar.GetNumberOfCPsV(),
      "number of poles", [&] {
        return bipar.IsEmpty()
                   ? std::string("none: the bipar is empty")
                   : QelDescribeValue("%d by %d, where its knot vectors have %d by %d",
                                      bipar.GetNumberOfCPsU(), bipar.GetNumberOfCPsV(),
                                      bipar.GetKnotVectorU()->GetNumberOfControlPoints(),
                                      bipar.GetKnotVectorV()->GetNumberOfControlPoints());
      });
}

/// Calls `function` with the order of evaluation (0 to 3) as a constant.
template <class Function>
void WithOrder(int order, const Function& function) {
  switch (order) {
    case 0:
      return function(std::integral_constant<int, 0>());
    case 1:
      return function(std::integral_constant<int, 1>());
    case 2:
      return function(std::integral_constant<int, 2>());
    // Any other value would land here as order 3, so RequireEvaluable has to bound the order
    // first.
    default:
      return function(std::integral_constant<int, kMaxOrder>());
  }
}

template <int Order>
void EvalAt(const QelMathNurbsBipar& bipar, double u, double v, QelBiparDerivatives& out) {
  LocatedBasis basisU(*bipar.GetKnotVectorU(), u, Order);
  LocatedBasis basisV(*bipar.GetKnotVectorV(), v, Order);
  // The rows are added up in this buffer, so it has to start at zero.
  double partials[4 * QelPartialCount(kMaxOrder)] = {};
  // Just the rows under the local basis count: for degree 3 both ways, 4 rows of 4 poles, whatever
  // the size of the bipar.
  for (int i = 0; i < basisU.Count(); ++i) {
    AlongV alongV;
    SumRowAlongV<Order>(bipar, basisU.PoleIndex(i), basisV, alongV);
    AddRowAlongU<Order>(basisU, i, alongV, partials);
  }
  SetDerivatives(bipar, Order, partials, out);
}

/// Every row summed along V at each v once, then reused for every u.
template <int Order>
void EvalOnGrid(const QelMathNurbsBipar& bipar, std::span<const double> us,
                std::span<const double> vs, std::vector<QelBiparDerivatives>& grid) {
  const int rows = bipar.GetNumberOfCPsU();
  // Entry b * rows + row holds one row at one v. For 100 values of u, one v, 10 rows and degree 3
  // along U, this takes 10 row sums, where separate points would take 400.
  std::vector<AlongV> alongV(vs.size() * rows);
  for (std::size_t b = 0; b < vs.size(); ++b) {
    LocatedBasis basisV(*bipar.GetKnotVectorV(), vs[b], Order);
    for (int row = 0; row < rows; ++row) {
      SumRowAlongV<Order>(bipar, row, basisV, alongV[b * rows + row]);
    }
  }
  for (std::size_t a = 0; a < us.size(); ++a) {
    LocatedBasis basisU(*bipar.GetKnotVectorU(), us[a], Order);
    for (std::size_t b = 0; b < vs.size(); ++b) {
      double partials[4 * QelPartialCount(kMaxOrder)] = {};
      for (int i = 0; i < basisU.Count(); ++i) {
        // The stored sums are indexed by pole, not by basis function, so neighbouring u values in
        // different arcs share them.
        AddRowAlongU<Order>(basisU, i, alongV[b * rows + basisU.PoleIndex(i)], partials);
      }
      // The result runs fastest along v: with 3 values of v, the point (a, b) = (2, 1) is grid[7].
      SetDerivatives(bipar, Order, partials, grid[a * vs.size() + b]);
    }
  }
}

}  // namespace

void QelMathNurbsBipar::Eval(double u, double v, int order, QelBiparDerivatives& out) const {
  // Checked before the dispatch, as WithOrder and the sums below it rely on both the order and the
  // counts.
  RequireEvaluable(*this, order);
  WithOrder(order, [&](auto constant) { EvalAt<constant()>(*this, u, v, out); });
}

std::vector<QelBiparDerivatives> QelEvalBiparGrid(const QelMathNurbsBipar& bipar,
                                                  std::span<const double> us,
                                                  std::span<const double> vs, int order) {
  // One check serves the whole grid. It also applies when there are no parameters, where the
  // result is empty.
  RequireEvaluable(bipar, order);
  std::vector<QelBiparDerivatives> grid(us.size() * vs.size());
  WithOrder(order, [&](auto constant) { EvalOnGrid<constant()>(bipar, us, vs, grid); });
  return grid;
}

QelMathPoint QelMathNurbsBipar::EvalPoint(double u, double v) const {
  QelBiparDerivatives derivatives;
  Eval(u, v, 0, derivatives);
  return derivatives.point;
}

// The result is independent of the bipar and carries the limits of its direction. Along U it is
// the stored multiform; along V it is built by transposing, so the configuration, tolerance and
// limits have to be set on it by hand.
QelMathNurbsMultiForm QelMathNurbsBipar::CopyRows(int direction) const {
  CheckDirection(direction);
  QelMathRequire(!IsEmpty(), "empty bipar", "empty, where poles are needed");
  if (direction == kAlongU) return _Rows;
  Rows rows;
  rows.SetSoftwareConfiguration(GetSoftwareConfiguration());
  rows.SetTolerance(GetTolerance());
  SetTransposed(_Rows, _KnotsV, rows);
  if (_LimitedV) rows.SetLimits(_LimitsV[0], _LimitsV[1]);
  return rows;
}

// Replaces the poles, weights and knots of one direction and leaves the knots of the other. The
// number of forms must therefore equal the number of poles across.
void QelMathNurbsBipar::SetGlobal(const QelMathNurbsMultiForm& rows, int direction) {
  CheckDirection(direction);
  if (direction == kAlongU) {
    QelRequireEqual(rows.GetNumberOfForms(), _KnotsV.GetNumberOfControlPoints(), "number of forms",
                    "the poles of the bipar along v");
    _Rows.Set(rows.GetControlPoints(), rows.IsRational(), *rows.GetKnotVector(), 3,
              rows.GetNumberOfForms(), rows.GetWeights());
    return CopyLimits(rows, _Rows);
  }

  QelMathRequire(!IsEmpty(), "empty bipar", "empty, where poles are needed");
  // Read before _Rows is rebuilt, since the limits along U live in it; they are put back
  // afterwards.
  const bool limitedU = IsLimitedU();
  double startU, endU;
  GetLimitsU(startU, endU);
  SetTransposed(rows, *GetKnotVectorU(), _Rows);
  if (limitedU) SetLimitsU(startU, endU);
  // Follows the transposition, which checks the number of forms: if it fails, the V knots still
  // match the old poles.
  _KnotsV = *rows.GetKnotVector();
  _LimitedV = rows.IsLimited();
  // Filled even when the rows have no limits; GetLimitsV ignores the values as long as _LimitedV
  // is false.
  rows.GetLimits(_LimitsV[0], _LimitsV[1]);
}

template <class Change>
void QelMathNurbsBipar::ChangeRows(int direction, const Change& change) {
  // Along U the change works on the stored rows themselves, so one that fails midway may leave its
  // mark on the bipar. Along V it works on a copy, written back after it succeeds. An empty bipar
  // takes the second path in both directions, where CopyRows rejects it.
  if (direction == kAlongU && !IsEmpty()) return change(_Rows);
  Rows rows = CopyRows(direction);
  change(rows);
  SetGlobal(rows, direction);
}

void QelMathNurbsBipar::IncreaseDegreeU(int increment) {
  ChangeRows(kAlongU, [&](Rows& rows) { rows.IncreaseDegree(increment); });
}

void QelMathNurbsBipar::IncreaseDegreeV(int increment) {
  ChangeRows(kAlongV, [&](Rows& rows) { rows.IncreaseDegree(increment); });
}

void QelMathNurbsBipar::SetDegreeU(int degree, int lowOrder, int highOrder) {
  ChangeRows(kAlongU, [&](Rows& rows) { rows.SetDegree(degree, lowOrder, highOrder); });
}

void QelMathNurbsBipar::SetDegreeV(int degree, int lowOrder, int highOrder) {
  ChangeRows(kAlongV, [&](Rows& rows) { rows.SetDegree(degree, lowOrder, highOrder); });
}

// count is both the request and the answer, as in DecreaseAndCount.
void QelMathNurbsBipar::DecreaseDegreeU(int& count, int lowOrder, int highOrder) {
  ChangeRows(kAlongU, [&](Rows& rows) { DecreaseAndCount(rows, count, lowOrder, highOrder); });
}

void QelMathNurbsBipar::DecreaseDegreeV(int& count, int lowOrder, int highOrder) {
  ChangeRows(kAlongV, [&](Rows& rows) { DecreaseAndCount(rows, count, lowOrder, highOrder); });
}

void QelMathNurbsBipar::KnotInsertionU(double value, int multiplicity) {
  ChangeRows(kAlongU, [&](Rows& rows) { rows.KnotInsertion(value, multiplicity); });
}

void QelMathNurbsBipar::KnotInsertionV(double value, int multiplicity) {
  ChangeRows(kAlongV, [&](Rows& rows) { rows.KnotInsertion(value, multiplicity); });
}

void QelMathNurbsBipar::KnotRemovalU(double value, int count) {
  ChangeRows(kAlongU, [&](Rows& rows) { rows.NaturalKnotRemoval(value, count); });
}

void QelMathNurbsBipar::KnotRemovalV(double value, int count) {
  ChangeRows(kAlongV, [&](Rows& rows) { rows.NaturalKnotRemoval(value, count); });
}

void QelMathNurbsBipar::ChangeKnotVector(const QelKnotVector& knots, int direction, int startOrder,
                                         int endOrder) {
  ChangeRows(direction, [&](Rows& rows) { rows.ChangeKnotVector(knots, startOrder, endOrder); });
}

double QelMathNurbsBipar::ChangeKnotVectorTowardsMinimax(const QelKnotVector& knots, int direction,
                                                         int startOrder, int endOrder,
                                                         std::span<const int> rows,
                                                         const RowFitErrors& errors,
                                                         const QelMinimaxFitRounds& rounds) {
  // The bipar stays as it is until the rows are fitted: each trial is a copy.
  double largest = 0.0;
  // ChangeRows returns nothing, so the largest error leaves the lambda through the captured
  // variable.
  ChangeRows(direction, [&](Rows& changed) {
    const auto onTrial = [&](const Rows& fit, int row, std::span<const double> parameters,
                             std::span<double> read) {
      // Placing the fitted rows in a full bipar lets the caller measure errors on the surface,
      // with the other direction's knots, rather than on the rows alone.
      QelMathNurbsBipar trial = *this;
      trial.SetGlobal(fit, direction);
      errors(trial, row, parameters, read);
    };
    largest = QelChangeFormsKnotVectorTowardsMinimax(changed, knots, startOrder, endOrder, rows,
                                                     onTrial, rounds);
  });
  return largest;
}

void QelMathNurbsBipar::ChangeParametricSpaceLimitsU(double start, double end) {
  ChangeRows(kAlongU, [&](Rows& rows) { rows.ChangeParametricSpace(start, end); });
}

void QelMathNurbsBipar::ChangeParametricSpaceLimitsV(double start, double end) {
  ChangeRows(kAlongV, [&](Rows& rows) { rows.ChangeParametricSpace(start, end); });
}

// Takes a factor and an offset where ChangeParametricSpaceLimitsU takes the new ends; the offset
// is added after scaling.
void QelMathNurbsBipar::ChangeParametricSpaceU(double factor, double offset) {
  ChangeRows(kAlongU, [&](Rows& rows) { MapAffinely(rows, factor, offset); });
}

void QelMathNurbsBipar::ChangeParametricSpaceV(double factor, double offset) {
  ChangeRows(kAlongV, [&](Rows& rows) { MapAffinely(rows, factor, offset); });
}

// The directions are handled one after the other with their own options, and V starts from the
// result along U.
void QelMathNurbsBipar::NormalReparametrisationForC1(int optionU, int optionV) {
  ChangeRows(kAlongU, [&](Rows& rows) { rows.NormalReparametrisationForC1(optionU); });
  ChangeRows(kAlongV, [&](Rows& rows) { rows.NormalReparametrisationForC1(optionV); });
}

void QelMathNurbsBipar::ActiveSplit(const double rangeU[2], const double rangeV[2]) {
  QelMathNurbsBipar result = *this;  // a bad V range must not leave U cut
  // A range without width keeps the bipar but makes it constant along U, instead of asking for a
  // split of zero length.
  result.ChangeRows(kAlongU, [&](Rows& rows) { SplitOrCollapse(rows, rangeU); });
  result.ChangeRows(kAlongV, [&](Rows& rows) { SplitOrCollapse(rows, rangeV); });
  *this = result;
}

void QelMathNurbsBipar::RestrictAndClamp(const double rangeU[2], const double rangeV[2]) {
  // Both cuts are made on a copy that is assigned at the end, so a failure along V leaves the U
  // direction whole as well.
  QelMathNurbsBipar result = *this;
  result.ChangeRows(kAlongU, [&](Rows& rows) { RestrictOrCollapse(rows, rangeU); });
  result.ChangeRows(kAlongV, [&](Rows& rows) { RestrictOrCollapse(rows, rangeV); });
  *this = result;
}

std::vector<QelMathNurbsBipar> QelMathNurbsBipar::CopyPieces(std::span<const double> cuts,
                                                             int direction) const {
  const std::vector<Rows> parts = CopyRows(direction).CopyPieces(cuts);
  std::vector<QelMathNurbsBipar> pieces;
  pieces.reserve(parts.size());
  // One bipar is reused for the pieces: SetGlobal replaces the cut direction each time, while the
  // knots of the other direction stay and match the forms of the next part.
  QelMathNurbsBipar piece = *this;
  for (const Rows& rows : parts) {
    piece.SetGlobal(rows, direction);
    pieces.push_back(piece);
  }
  return pieces;
}

void QelMathNurbsBipar::InvertU() { Invert(kAlongU); }

void QelMathNurbsBipar::InvertV() { Invert(kAlongV); }

void QelMathNurbsBipar::Invert(int direction) {
  ChangeRows(direction, [](Rows& rows) { rows.Invert(); });
}

void QelMathNurbsBipar::ExchangeUV() {
  // The order matters. The transposed copy needs the old V knots and limits, so it is taken first;
  // these are then overwritten from the U side while _Rows still holds it, and _Rows is replaced
  // last. A bipar of 4 by 3 poles becomes 3 by 4.
  const Rows alongV = CopyRows(kAlongV);
  _KnotsV = *GetKnotVectorU();
  _LimitedV = IsLimitedU();
  GetLimitsU(_LimitsV[0], _LimitsV[1]);
  _Rows = alongV;
}

}  // namespace galvorn
