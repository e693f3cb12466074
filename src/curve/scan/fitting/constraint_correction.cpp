/*
 * Builds a linear system from the positions, tangent directions and curvatures imposed in a grid,
 * projects the poles of a multiform onto it and writes the moved poles back. The constructor does
 * all of this in a fixed order: it sorts the records by condition, writes the position and tangent
 * rows, lets the curvature rows continue from the next free row, and then solves. The record lists
 * and counts kept from that run fix the row layout, which ComputeParameterDerivative uses again
 * for the derivative of the matrix.
 */
#include "constraint_correction.h"

#include <algorithm>
#include <cmath>

#include "constraint_grid.h"
#include "constraint_projection.h"
#include "galvorn/platform/multiform/multiform.h"

namespace galvorn {

// Takes the Bernstein values of degree p - 2, differences them twice and scales by p (p - 1). With
// p = 3 and t = 0.5 the lower values are 0.5 and 0.5 and the factor is 6, which gives 3, -3, -3,
// 3; the sum is zero because the basis itself sums to one. An array of fewer than two entries is
// left untouched.
void BernsteinSecondDerivatives(double t, QelFrFDoubleArray& values) {
  const int p = values.Size() - 1;
  if (p < 1) return;
  if (p == 1) {
    values[0] = values[1] = 0;
    return;
  }
  // The general path reads b[1], which exists only from p = 3 on, so the constant values of degree
  // 2 are written out.
  if (p == 2) {
    values[0] = 2;
    values[1] = -4;
    values[2] = 2;
    return;
  }
  std::vector<double> b(p - 1);
  b[0] = 1;
  for (int degree = 1; degree <= p - 2; ++degree) {
    b[degree] = t * b[degree - 1];
    // Runs downwards so that b[l - 1] still holds the previous degree's value when b[l] is updated
    // in place; b[0] is scaled last for the same reason.
    for (int l = degree - 1; l > 0; --l) b[l] = (1 - t) * b[l] + t * b[l - 1];
    b[0] *= 1 - t;
  }
  const double c = static_cast<double>(p * (p - 1));
  values[0] = c * b[0];
  values[1] = c * (b[1] - 2 * b[0]);
  // The two entries at either end lack a neighbour in b and are written apart; for p = 3 this loop
  // does not run at all.
  for (int k = 2; k <= p - 2; ++k) values[k] = c * (b[k - 2] - 2 * b[k - 1] + b[k]);
  values[p - 1] = c * (b[p - 3] - 2 * b[p - 2]);
  values[p] = c * b[p - 2];
}

namespace {

/// The axis of the largest component: x, then y, then z; ties keep the earlier.
int DominantAxis(const QelMathVector& t) {
  int axis = std::fabs(t.GetY()) > std::fabs(t.GetX()) ? 1 : 0;
  if (std::fabs(t.GetZ()) > std::max(std::fabs(t.GetX()), std::fabs(t.GetY()))) axis = 2;
  return axis;
}

std::vector<double> Row(const QelMathMxNMatrix& m, int row) {
  const std::span<const double> r = m.GetRow(row);
  return {r.begin(), r.end()};
}

}  // namespace

// A 3D form takes three blocks of _PoleCount columns and a 2D form two. With one 3D form and 4
// poles, form 1 is the first 2D form and starts at coordinate 3, column 12.
int QelFrFConstraintCorrection::FormColumn(int form) const {
  const int coordinate = form < _Count3D ? 3 * form : 3 * _Count3D + 2 * (form - _Count3D);
  return coordinate * _PoleCount;
}

// Forms are grouped by type while the grid keeps its components in any order, so the component is
// found by counting those of the wanted type. With types {2, 3}, form 0 is component 1 and form 1
// is component 0.
QelMathVector QelFrFConstraintCorrection::FormVector(const QelFrFConstraintGrid& grid, int record,
                                                     int form, bool curvature) const {
  // Form f is the f-th component of its type, 3D forms first.
  const int wanted = form < _Count3D ? 3 : 2;
  int rank = form < _Count3D ? form : form - _Count3D;
  const QelFrFConstrainedPointSet& point = grid.GetRecord(record);
  for (int j = 0; j < grid.GetNumberOfComponents(); ++j) {
    if (grid.GetComponentType(j) != wanted) continue;
    if (rank-- == 0) return curvature ? point.GetCurvature(j) : point.GetTangent(j);
  }
  return {};
}

std::vector<double> QelFrFConstraintCorrection::SecondDerivatives(double t) const {
  std::vector<double> values(_PoleCount, 0.0);
  // Without several arcs the basis is the Bernstein basis of degree _PoleCount - 1, so every pole
  // gets a value and no knots are consulted.
  if (_SingleArc) {
    QelFrFDoubleArray bernstein(_PoleCount);
    BernsteinSecondDerivatives(t, bernstein);
    std::copy(bernstein.begin(), bernstein.end(), values.begin());
    return values;
  }
  const int p = _Knots.GetDegree();
  double local = 0;
  int arc = 0;
  _Knots.ConvertGlobalToLocalParameter(t, local, arc);
  std::vector<double> basis(3 * (p + 1));
  _Knots.EvalBasis(arc, local, 2, basis.data());
  const int first = _Knots.GetFirstControlPointOfArc(arc) - 1;  // a rank from 1
  for (int k = 0; k <= p; ++k) {
    // The evaluated basis holds p + 1 entries per derivative order, so the second derivatives
    // start at 2 (p + 1). Poles outside the arc's support keep their zero.
    if (first + k >= 0 && first + k < _PoleCount) values[first + k] = basis[2 * (p + 1) + k];
  }
  return values;
}

// States that X' is parallel to the tangent by setting components of their cross product to zero.
// Returns the number of rows taken, 1 for a 2D form and 2 for a 3D one, which the caller adds to
// its row counter. Coefficients are added to what the target holds, so its rows must start at
// zero.
int QelFrFConstraintCorrection::WriteTangentRows(QelMathMxNMatrix& target, int row, int form,
                                                 const QelMathVector& tangent,
                                                 const std::vector<double>& slopes) const {
  const int column = FormColumn(form);
  const int n = _PoleCount;
  // Row += a * (coordinate u)' + b * (coordinate v)', per pole.
  const auto write = [&](int r, int u, double a, int v, double b) {
    for (int c = 0; c < n; ++c) {
      target.SetCoef(r, column + u * n + c, target.GetCoef(r, column + u * n + c) + a * slopes[c]);
      target.SetCoef(r, column + v * n + c, target.GetCoef(r, column + v * n + c) + b * slopes[c]);
    }
  };
  const double tx = tangent.GetX();
  const double ty = tangent.GetY();
  const double tz = tangent.GetZ();
  if (form >= _Count3D) {
    write(row, 0, ty, 1, -tx);
    return 1;
  }
  // Only two of the three cross product components are independent. The two kept both contain the
  // largest tangent component, so neither degenerates, and dividing by m bounds the factors by 1.
  // For (0, 3, 4) the axis is z and m = 4, giving y' - 0.75 z' = 0 and x' = 0.
  const int axis = DominantAxis(tangent);
  const double m = std::fabs(tangent[axis]);
  // A zero tangent gives no direction and would divide by zero. Its two rows are still counted, so
  // that later rows keep the places the grid's equation count reserves for them.
  if (m == 0) return 2;
  if (axis == 0) {
    write(row, 0, tz / m, 2, -tx / m);
    write(row + 1, 0, ty / m, 1, -tx / m);
  } else if (axis == 1) {
    write(row, 1, tz / m, 2, -ty / m);
    write(row + 1, 0, ty / m, 1, -tx / m);
  } else {
    write(row, 1, tz / m, 2, -ty / m);
    write(row + 1, 0, tz / m, 2, -tx / m);
  }
  return 2;
}

QelFrFConstraintCorrection::QelFrFConstraintCorrection(
    const QelFrFConstraintGrid& grid, QelFrFNurbsMultiForm& multiform,
    const QelFrFDoubleArray& parameters, int first, int last, const QelMathMxNMatrix& basis,
    const QelMathMxNMatrix& derivatives, double tolerance)
    : _PoleCount(multiform.GetNumberOfCPsByForm()),
      _Count3D(grid.GetNumberOf3DComponents()),
      _Count2D(grid.GetNumberOf2DComponents()) {
  // Without a knot vector _SingleArc keeps its initial true and the Bernstein basis is used.
  if (const QelKnotVector* knots = multiform.GetKnotVector()) {
    _Knots = *knots;
    _SingleArc = knots->GetNumberOfKnots() <= 2;
  }
  const int equations = grid.GetNumberOfConstraintEquations();
  const int columns = grid.GetNumberOfCoordinates() * _PoleCount;
  // At least one row and one column are allocated, so the matrices are never empty even when
  // nothing is imposed.
  _Constraints = QelMathMxNMatrix(std::max(equations, 1), std::max(columns, 1));
  _Derivative = _Constraints;
  _InverseGram = QelMathMxNMatrix(std::max(equations, 1), std::max(equations, 1));
  _RightHandSide = QelFrFDoubleArray(std::max(equations, 1));
  _Multipliers = QelFrFDoubleArray(std::max(equations, 1));

  int firstKind = 0;
  int lastKind = 0;
  ClassifyRecords(grid, first, last, firstKind, lastKind);
  // Tangents or curvatures alone do not start a correction: the multiform stays as it is and the
  // result still counts as a success.
  if (_PositionRecords.empty()) {
    _Success = true;
    return;
  }
  QelFrFDoubleArray x0(columns);
  const int row = WritePositionAndTangentRows(grid, multiform, basis, derivatives, x0);
  WriteCurvatureRows(grid, parameters, derivatives, row);

  QelFrFConstraintProjection projection(_Constraints, _RightHandSide, x0, tolerance, 1e-6, 500);
  // On failure _Success stays false and no pole has been written yet, so the multiform keeps its
  // fitted shape.
  if (!projection.IsDone()) return;
  _InverseGram = projection.GetInverseGramMatrix().Transposed();
  projection.GetMultipliers(_Multipliers);
  _Success = true;

  // The poles of constrained ends stay.
  const QelFrFDoubleArray& x = projection.GetSolution();
  const int forms = _Count3D + _Count2D;
  // Pole numbers count from 1 here. With 5 poles and a condition at both ends, only poles 2 to 4
  // are written back, although the solution holds values for all five.
  const int firstPole = firstKind >= 1 ? 2 : 1;
  const int lastPole = lastKind >= 1 ? _PoleCount - 1 : _PoleCount;
  for (int c = firstPole; c <= lastPole; ++c) {
    for (int form = 0; form < forms; ++form) {
      const int column = FormColumn(form);
      const double z = form < _Count3D ? x[column + 2 * _PoleCount + c - 1] : 0.0;
      multiform.SetOneControlPoint(
          c, form + 1, QelMathPoint(x[column + c - 1], x[column + _PoleCount + c - 1], z));
    }
  }
}

// The lists store record numbers from 1, whereas `first` and `last` are compared with indices from
// 0. One record may enter several lists.
void QelFrFConstraintCorrection::ClassifyRecords(const QelFrFConstraintGrid& grid, int first,
                                                 int last, int& firstKind, int& lastKind) {
  for (int i = 0; i < grid.GetNumberOfRecords(); ++i) {
    const QelFrFConstrainedPointSet& record = grid.GetRecord(i);
    if (record.HasPositionImposed()) _PositionRecords.push_back(i + 1);
    if (record.HasTangentImposed()) _TangentRecords.push_back(i + 1);
    if (record.HasCurvatureImposed()) _CurvatureRecords.push_back(i + 1);
    // Tested from the strongest condition down, since a record with a curvature may carry a
    // tangent and a position too.
    const int kind = record.HasCurvatureImposed()  ? 3
                     : record.HasTangentImposed()  ? 2
                     : record.HasPositionImposed() ? 1
                                                   : 0;
    if (i == first) firstKind = kind;
    if (i == last) lastKind = kind;
  }
}

int QelFrFConstraintCorrection::WritePositionAndTangentRows(const QelFrFConstraintGrid& grid,
                                                            const QelFrFNurbsMultiForm& multiform,
                                                            const QelMathMxNMatrix& basis,
                                                            const QelMathMxNMatrix& derivatives,
                                                            QelFrFDoubleArray& x0) {
  // Positions, coordinate by coordinate.
  const int coordinates = grid.GetNumberOfCoordinates();
  const int forms = _Count3D + _Count2D;
  const int positions = static_cast<int>(_PositionRecords.size());
  for (int k = 0; k < coordinates; ++k) {
    for (int r = 0; r < positions; ++r) {
      const int record = _PositionRecords[r] - 1;
      for (int c = 0; c < _PoleCount; ++c) {
        // Each coordinate repeats the same basis rows in its own block of columns. With 2
        // positions and 4 poles, the y equation of the second record is row 1 * 2 + 1 = 3 and
        // fills columns 4 to 7.
        _Constraints.SetCoef(k * positions + r, k * _PoleCount + c, basis.GetCoef(record, c));
      }
    }
  }
  int row = coordinates * positions;
  QelMathSetOfPoints points3D;
  QelMathSetOfPoints points2D;
  for (int form = 0; form < forms; ++form) {
    for (const int number : _TangentRecords) {
      row += WriteTangentRows(_Constraints, row, form, FormVector(grid, number - 1, form, false),
                              Row(derivatives, number - 1));
    }
    const int dimension = form < _Count3D ? 3 : 2;
    const int coordinate = FormColumn(form) / _PoleCount;
    for (int r = 0; r < positions; ++r) {
      grid.GetPoints(_PositionRecords[r] - 1, points3D, points2D);
      const QelMathPoint& p = form < _Count3D ? points3D[form] : points2D[form - _Count3D];
      // Only position rows receive a right-hand side, as the tangent and curvature equations
      // equate to zero. The row index must match the one used for the basis rows above.
      for (int c = 0; c < dimension; ++c) _RightHandSide[(coordinate + c) * positions + r] = p[c];
    }
    for (int c = 0; c < _PoleCount; ++c) {
      const QelMathPoint& pole = multiform.GetOneControlPoint(c + 1, form + 1);
      // The current poles are the starting point of the projection, laid out in the same column
      // order as the matrix.
      for (int d = 0; d < dimension; ++d) x0[FormColumn(form) + d * _PoleCount + c] = pole[d];
    }
  }
  return row;
}

// Must start at the row returned by WritePositionAndTangentRows, or it would add to rows already
// in use.
void QelFrFConstraintCorrection::WriteCurvatureRows(const QelFrFConstraintGrid& grid,
                                                    const QelFrFDoubleArray& parameters,
                                                    const QelMathMxNMatrix& derivatives, int row) {
  // X'' - K x X' = 0 in 3D, k1 x'' = 0 and k2 y'' = 0 in 2D.
  const int forms = _Count3D + _Count2D;
  for (int form = 0; form < forms; ++form) {
    const int column = FormColumn(form);
    for (const int number : _CurvatureRecords) {
      const std::vector<double> second = SecondDerivatives(parameters[number - 1]);
      const std::vector<double> slope = Row(derivatives, number - 1);
      const QelMathVector k = FormVector(grid, number - 1, form, true);
      const auto add = [&](int r, int coordinate, const std::vector<double>& values, double f) {
        for (int c = 0; c < _PoleCount; ++c) {
          const int at = column + coordinate * _PoleCount + c;
          _Constraints.SetCoef(r, at, _Constraints.GetCoef(r, at) + f * values[c]);
        }
      };
      if (form < _Count3D) {
        // Each group of three calls is one component of the vector equation; the first reads x'' -
        // Ky z' + Kz y' = 0.
        add(row, 0, second, 1);
        add(row, 2, slope, -k.GetY());
        add(row, 1, slope, k.GetZ());
        add(row + 1, 1, second, 1);
        add(row + 1, 0, slope, -k.GetZ());
        add(row + 1, 2, slope, k.GetX());
        add(row + 2, 2, second, 1);
        add(row + 2, 1, slope, -k.GetX());
        add(row + 2, 0, slope, k.GetY());
        row += 3;
      } else {
        add(row, 0, second, k.GetX());
        add(row + 1, 1, second, k.GetY());
        row += 2;
      }
    }
  }
}

// Relies on the record lists of the constructor, so the grid must carry the same imposed
// conditions as it did then. The result is a reference to a member that the next call overwrites.
QelMathMxNMatrix& QelFrFConstraintCorrection::ComputeParameterDerivative(
    const QelFrFConstraintGrid& grid, const QelFrFDoubleArray& parameters, int /*degree*/,
    const QelMathMxNMatrix& derivatives) {
  // WriteTangentRows adds to its target, so values from an earlier call have to be cleared first.
  _Derivative.Reset();
  const int coordinates = grid.GetNumberOfCoordinates();
  const int positions = static_cast<int>(_PositionRecords.size());
  for (int k = 0; k < coordinates; ++k) {
    for (int r = 0; r < positions; ++r) {
      for (int c = 0; c < _PoleCount; ++c) {
        _Derivative.SetCoef(k * positions + r, k * _PoleCount + c,
                            derivatives.GetCoef(_PositionRecords[r] - 1, c));
      }
    }
  }
  int row = coordinates * positions;
  for (int form = 0; form < _Count3D + _Count2D; ++form) {
    for (const int number : _TangentRecords) {
      // The tangent is held fixed, so differentiating a tangent row in the parameter just replaces
      // N' by N'' as the slopes.
      row += WriteTangentRows(_Derivative, row, form, FormVector(grid, number - 1, form, false),
                              SecondDerivatives(parameters[number - 1]));
    }
  }
  return _Derivative;
}

}  // namespace galvorn
