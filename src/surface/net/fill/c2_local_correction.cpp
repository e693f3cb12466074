/*
 * Makes each row of the patch C2 across the inner C0 positions by moving just the two poles on
 * either side, as little as the weights allow. One side is solved by least squares and the other
 * derived from it by the C2 relation. Around an inner C0 row the sixteen corner poles of the
 * crossing are solved together, so that both directions are met at once. Run reads the initial
 * grid and writes to a copy, position by position, then builds the patch and gives back knots. For
 * each position the weights and coefficients must be set before the inverse is computed.
 */
#include "surface/net/fill/c2_local_correction.h"

#include "galvorn/core/input_error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/numerics/matrix/square_matrix.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "surface/net/fill/fill_knots.h"

namespace galvorn {

namespace {

[[noreturn]] void RaiseWindowError(const char* text) {
  throw QelFrFInputError(QelFrFOpeInputError::FailingCreation, text);
}

}  // namespace

// The row relation.

namespace {

/// The row relation that gives the two poles before the knot from the centre and the two after.
std::array<double, 5> Relation(double a, double b, double c, double d) {
  // Here a and b are the one and two span lengths before the knot, c and d those after, and c and
  // d must not be zero. With centre P, near pole Q and far pole R on the known side, the near
  // derived pole is r0 P + r1 Q and the far one r4 P + r3 Q + r2 R. Each group of factors sums to
  // 1, so moving the known poles together moves the derived ones equally. Four spans of 1 give {2,
  // -1, 1, -4, 4}.
  return {1.0 + a / c, -a / c, a * b / (c * d), -(a + b) / c - (c + d) * a * b / (c * c * d),
          a * b / (c * c) + (a + b) / c + 1.0};
}

}  // namespace

void QelFrFNetC2LocalForm::SetCoefficients(double /*epsilon*/, double a, double b, double c,
                                           double d) {
  _Coefficients = Relation(a, b, c, d);
  // The side of the shorter spans follows from the other with factors of the order of the ratio
  // of the spans, so a short span after the knot makes the relation as written ill-conditioned.
  // The least move is the same whichever side is solved for: it is solved for the longer side.
  _Reflected = a > c;
  // With a = 4 and c = 1 the factor on the near pole is -4 as written but -0.25 reflected, so
  // rounding in the solved pole shrinks instead of growing. Equal spans are not reflected.
  _Solving = _Reflected ? Relation(c, d, a, b) : _Coefficients;
}

std::array<double, 5> QelFrFNetC2LocalForm::Mirrored(double a, double b, double c, double d) {
  // Swapping the two pairs of spans turns the relation round: it now gives the poles after the
  // knot from the centre and the two before.
  return Relation(c, d, a, b);
}

void QelFrFNetC2LocalForm::SetWeights(double left, double right) {
  _LeftWeight = left;
  _RightWeight = right;
}

// Inverts the 2 by 2 normal matrix of the least squares in the two solved poles, which is the same
// for every row and coordinate at this position. It reads the weights, _Solving and _Reflected, so
// it must be called again after any of them changes. With unit weights and four spans of 1 the
// matrix is [18, -4; -4, 2], its determinant 20 and its inverse [0.1, 0.2; 0.2, 0.9].
void QelFrFNetC2LocalForm::ComputeInverse() {
  const auto& [a0, a1, a2, a3, a4] = _Solving;
  // Reflected, the poles after the knot are the derived ones.
  const double w0 = _Reflected ? _RightWeight : _LeftWeight;
  const double w1 = _Reflected ? _LeftWeight : _RightWeight;
  const double m11 = w0 * (a1 * a1 + a3 * a3) + w1;
  const double m12 = w0 * a2 * a3;
  const double m22 = w0 * a2 * a2 + w1;
  const double determinant = m11 * m22 - m12 * m12;
  if (determinant == 0.0) {
    // No weight on either side: every C2 row is as near, and the solved poles stay.
    _Inverse[0][0] = _Inverse[0][1] = _Inverse[1][0] = _Inverse[1][1] = 0.0;
    return;
  }
  _Inverse[0][0] = m22 / determinant;
  _Inverse[0][1] = _Inverse[1][0] = -m12 / determinant;
  _Inverse[1][1] = m11 / determinant;
}

std::array<QelMathPoint, 4> QelFrFNetC2LocalForm::Correct(const QelMathPoint& beforeTwo,
                                                          const QelMathPoint& before,
                                                          const QelMathPoint& centre,
                                                          const QelMathPoint& after,
                                                          const QelMathPoint& afterTwo) const {
  // Reflected, the poles go in from the far side and come out in that order, so the result is
  // turned back to run from before to after. The centre is not returned, as it does not move.
  if (_Reflected) {
    const std::array<QelMathPoint, 4> row = Solve(afterTwo, after, centre, before, beforeTwo);
    return {row[3], row[2], row[1], row[0]};
  }
  return Solve(beforeTwo, before, centre, after, afterTwo);
}

std::array<QelMathPoint, 4> QelFrFNetC2LocalForm::Solve(const QelMathPoint& derivedTwo,
                                                        const QelMathPoint& derived,
                                                        const QelMathPoint& centre,
                                                        const QelMathPoint& solved,
                                                        const QelMathPoint& solvedTwo) const {
  const auto& [a0, a1, a2, a3, a4] = _Solving;
  const double w0 = _Reflected ? _RightWeight : _LeftWeight;
  const double w1 = _Reflected ? _LeftWeight : _RightWeight;
  QelMathPoint solvedNew = solved;
  QelMathPoint solvedTwoNew = solvedTwo;
  // An all-zero inverse is the mark ComputeInverse leaves when there is no weight.
  if (_Inverse[0][0] != 0.0 || _Inverse[1][1] != 0.0) {
    for (int x = 0; x < 3; ++x) {
      // e1 and e2 are the constant part of the gradient, so the solution is minus the inverse
      // times e. With unit weights and spans, the row -2, -1, 0, 0, 0 gives e = (-9, 2) and solved
      // poles 0.5 and 0; the derived ones are then -0.5 and -2.
      const double e1 = w0 * a1 * (a0 * centre[x] - derived[x]) +
                        w0 * a3 * (a4 * centre[x] - derivedTwo[x]) - w1 * solved[x];
      const double e2 = w0 * a2 * (a4 * centre[x] - derivedTwo[x]) - w1 * solvedTwo[x];
      solvedNew[x] = -(_Inverse[0][0] * e1 + _Inverse[0][1] * e2);
      solvedTwoNew[x] = -(_Inverse[1][0] * e1 + _Inverse[1][1] * e2);
    }
  }
  QelMathPoint derivedNew, derivedTwoNew;
  // Derived from the solved poles in every case, even when those kept their values, so the C2
  // relation holds whatever the weights.
  for (int x = 0; x < 3; ++x) {
    derivedNew[x] = a0 * centre[x] + a1 * solvedNew[x];
    derivedTwoNew[x] = a4 * centre[x] + a3 * solvedNew[x] + a2 * solvedTwoNew[x];
  }
  return {derivedTwoNew, derivedNew, solvedNew, solvedTwoNew};
}

// The crossing.

void QelFrFNetC2LocalSquare::SetWeights(double left, double right) {
  _LeftWeight = left;
  _RightWeight = right;
}

void QelFrFNetC2LocalSquare::SetUCoefficients(double a, double b, double c, double d) {
  // As for a row: the corners on the side of the longer u spans are solved for.
  _UReflected = a < c;
  // _U gives the corners on the derived side from those on the solved side. The test is the
  // opposite of the row form's because here the side before the position is solved by default,
  // while there it is the side after.
  _U = _UReflected ? QelFrFNetC2LocalForm::Mirrored(c, d, a, b)
                   : QelFrFNetC2LocalForm::Mirrored(a, b, c, d);
}

void QelFrFNetC2LocalSquare::SetVCoefficients(double h0, double h1, double h2, double h3) {
  // Along v too: where the span after the C0 row is the longer, the rows after it are solved for.
  _VReflected = h0 < h2;
  // These depend on the C0 row, so they must be set again for each crossing, whereas the u
  // coefficients serve a whole position.
  _V = _VReflected ? QelFrFNetC2LocalForm::Mirrored(h2, h3, h0, h1)
                   : QelFrFNetC2LocalForm::Mirrored(h0, h1, h2, h3);
}

namespace {

/// A corner as an affine function of the four unknown corners: Σ coefficient · unknown + constant.
struct AffineCorner {
  double coefficients[4] = {0.0, 0.0, 0.0, 0.0};
  QelMathPoint constant;

  AffineCorner& Add(const AffineCorner& other, double factor) {
    for (int a = 0; a < 4; ++a) coefficients[a] += factor * other.coefficients[a];
    constant += other.constant * factor;
    return *this;
  }
  AffineCorner& AddPoint(const QelMathPoint& point, double factor) {
    constant += point * factor;
    return *this;
  }
};

}  // namespace

// The first four cross points lie on the C0 position, one for each block row, and the last four on
// the C0 row, one for each column. They are read but never moved. The weights and both sets of
// coefficients must be set first.
std::array<QelMathPoint, 16> QelFrFNetC2LocalSquare::Solve(
    const std::array<QelMathPoint, 8>& givenCross,
    const std::array<QelMathPoint, 16>& givenCorners) const {
  // Reflected along u, the columns are taken in the reverse order and the weights with them;
  // reflected along v, the rows.
  const auto column = [this](int c) { return _UReflected ? 3 - c : c; };
  // Each map is its own inverse, so the same two put the input into working order and the result
  // back.
  const auto row = [this](int b) { return _VReflected ? 3 - b : b; };
  std::array<QelMathPoint, 8> cross;
  std::array<QelMathPoint, 16> corners;
  for (int e = 0; e < 4; ++e) {
    cross[row(e)] = givenCross[e];
    cross[4 + column(e)] = givenCross[4 + e];
    for (int b = 0; b < 4; ++b) corners[4 * row(b) + column(e)] = givenCorners[4 * b + e];
  }
  // The weights belong to the sides of the C0 position, so a reflection along v leaves them alone.
  const double leftWeight = _UReflected ? _RightWeight : _LeftWeight;
  const double rightWeight = _UReflected ? _LeftWeight : _RightWeight;

  // Corner (block row b, column c) is number 4 b + c; block rows 0, 1 lie before the C0 row, 2, 3
  // after it; columns 0, 1 before the C0 position, 2, 3 after it.
  AffineCorner corner[16];
  // The four corners before both the C0 row and the C0 position, in working order, determine the
  // other twelve.
  const int unknowns[4] = {0, 1, 4, 5};
  for (int a = 0; a < 4; ++a) corner[unknowns[a]].coefficients[a] = 1.0;
  // The u relation completes block rows 0 and 1 first, because the v relation below starts from
  // all four of their columns.
  for (int b = 0; b < 2; ++b) {
    const QelMathPoint& centre = cross[b];
    const AffineCorner& before = corner[4 * b + 1];
    const AffineCorner& beforeTwo = corner[4 * b];
    corner[4 * b + 2].AddPoint(centre, _U[0]).Add(before, _U[1]);
    corner[4 * b + 3].AddPoint(centre, _U[4]).Add(before, _U[3]).Add(beforeTwo, _U[2]);
  }
  // Block rows 2 and 3 come from the v relation alone. They also meet the u relation when the
  // cross points themselves satisfy both relations with a common centre.
  for (int c = 0; c < 4; ++c) {
    const QelMathPoint& centre = cross[4 + c];
    const AffineCorner& before = corner[4 + c];
    const AffineCorner& beforeTwo = corner[c];
    corner[8 + c].AddPoint(centre, _V[0]).Add(before, _V[1]);
    corner[12 + c].AddPoint(centre, _V[4]).Add(before, _V[3]).Add(beforeTwo, _V[2]);
  }

  QelMathNxNMatrix _ASquareMatrix(4);
  double rightHandSide[4][3] = {};
  // Sums the normal equations over all sixteen corners, so the derived corners count in the move
  // as much as the unknown ones. The matrix is shared by the three coordinates; only the
  // right-hand side differs.
  for (int k = 0; k < 16; ++k) {
    const double weight = k % 4 < 2 ? leftWeight : rightWeight;
    const AffineCorner& e = corner[k];
    for (int a = 0; a < 4; ++a) {
      for (int b = 0; b < 4; ++b) {
        _ASquareMatrix.AddToCoef(a, b, weight * e.coefficients[a] * e.coefficients[b]);
      }
      for (int x = 0; x < 3; ++x) {
        rightHandSide[a][x] += weight * e.coefficients[a] * (corners[k][x] - e.constant[x]);
      }
    }
  }
  QelMathNxNMatrix _invASquareMatrix(4);
  // A non-zero return means there is no inverse. Unlike the row form, the crossing has no fallback
  // and raises.
  if (_ASquareMatrix.Inverse(_invASquareMatrix) != 0) {
    throw QelFrFInputError(QelFrFOpeInputError::FailingCreation, "LocalC2Continuity Error ",
                           "Matrix is not invesible");
  }
  double solution[4][3] = {};
  for (int a = 0; a < 4; ++a) {
    for (int b = 0; b < 4; ++b) {
      for (int x = 0; x < 3; ++x)
        solution[a][x] += _invASquareMatrix.GetCoef(a, b) * rightHandSide[b][x];
    }
  }
  std::array<QelMathPoint, 16> result;
  for (int k = 0; k < 16; ++k) {
    QelMathPoint& out = result[4 * row(k / 4) + column(k % 4)];
    for (int x = 0; x < 3; ++x) {
      double value = corner[k].constant[x];
      for (int a = 0; a < 4; ++a) value += corner[k].coefficients[a] * solution[a][x];
      out[x] = value;
    }
  }
  return result;
}

// The driver.

QelFrFNetC2LocalContinuity::QelFrFNetC2LocalContinuity(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
    const QelFrFNurbsBipar* initialBipar, int nG, int nJ, const int* positionKnots,
    const int* positionPoints, const int* rowKnots, const int* rowPoints, int k)
    : C2CorrectionBase(configuration, initialBipar, nG, nJ, positionKnots, positionPoints, rowKnots,
                       rowPoints, k),
      _LeftWeights(std::max(nJ, 0), 1.0),
      _RightWeights(std::max(nJ, 0), 1.0),
      _Factory(factory) {
  // Crossings exist only with an inner C0 row, that is from three C0 rows on; otherwise the
  // pointer stays null and rows are corrected alone.
  if (nG > 2) _c2Square = std::make_unique<QelFrFNetC2LocalSquare>();
}

QelFrFNetC2LocalContinuity::~QelFrFNetC2LocalContinuity() = default;

// The patch is kept and can still be taken, but Run needs the grid and weights freed here, so it
// must not follow.
void QelFrFNetC2LocalContinuity::Reset() {
  _c2Square.reset();
  _Grid.clear();
  _LeftWeights.clear();
  _RightWeights.clear();
}

void QelFrFNetC2LocalContinuity::CheckWindows() const {
  for (int i = 1; i <= _PositionCount - 2; ++i) {
    const int column = _PositionPoints[i];
    // The window reaches two columns either side of the position and must stay in the grid: with 9
    // columns, positions 2 to 6 pass.
    if (column < 2 || column + 2 > _Nu - 1) RaiseWindowError("LocalC2Continuity Error raw");
  }
  // A block that reaches the first or the last row, or another block, would move poles of a C0
  // row: refused as a block outside the grid is.
  if (_c2Square && _PositionCount > 2 && !RowBlocksFit(2)) {
    RaiseWindowError("LocalC2Continuity Error square");
  }
}

void QelFrFNetC2LocalContinuity::CorrectRow(int row, int column,
                                            std::vector<QelMathPoint>& result) const {
  // Reads the initial grid, not result, so the outcome does not depend on what was written before.
  // The pole at the C0 position itself is not written.
  const std::array<QelMathPoint, 4> corrected = _c2Form.Correct(
      GridPoint(row, column - 2), GridPoint(row, column - 1), GridPoint(row, column),
      GridPoint(row, column + 1), GridPoint(row, column + 2));
  QelMathPoint* out = result.data() + static_cast<size_t>(row) * _Nu + column;
  out[-2] = corrected[0];
  out[-1] = corrected[1];
  out[1] = corrected[2];
  out[2] = corrected[3];
}

void QelFrFNetC2LocalContinuity::CorrectCrossing(int firstRow, int column,
                                                 std::vector<QelMathPoint>& result) const {
  // The C0 row, firstRow + 2, is skipped here as the C0 position is among the columns: their poles
  // enter as cross points and keep their values.
  const int rows[4] = {firstRow, firstRow + 1, firstRow + 3, firstRow + 4};
  const int columns[4] = {column - 2, column - 1, column + 1, column + 2};
  std::array<QelMathPoint, 8> cross;
  std::array<QelMathPoint, 16> corners;
  for (int e = 0; e < 4; ++e) {
    cross[e] = GridPoint(rows[e], column);
    cross[4 + e] = GridPoint(firstRow + 2, columns[e]);
  }
  for (int b = 0; b < 4; ++b) {
    for (int c = 0; c < 4; ++c) corners[4 * b + c] = GridPoint(rows[b], columns[c]);
  }
  const std::array<QelMathPoint, 16> solved = _c2Square->Solve(cross, corners);
  for (int b = 0; b < 4; ++b) {
    for (int c = 0; c < 4; ++c) result[rows[b] * _Nu + columns[c]] = solved[4 * b + c];
  }
}

void QelFrFNetC2LocalContinuity::Run() {
  QelVyrOutput::GetOut() << " On rentre dans le LocalContinuity : " << '\n';
  CheckWindows();
  const QelTolerance& tolerance = FactoryTolerance(_Factory);
  const double epsilon = tolerance.GetZeroRatio();
  // Starting from a copy leaves every pole that no correction writes at its initial value.
  std::vector<QelMathPoint> result = _Grid;
  for (int i = 1; i <= _PositionCount - 2; ++i) {
    const int column = _PositionPoints[i];
    _c2Form.SetWeights(_LeftWeights[i], _RightWeights[i]);
    const Spans u = SpansAt(*_iuKV, _PositionKnots[i]);
    _c2Form.SetCoefficients(epsilon, u.before, u.twoBefore, u.after, u.twoAfter);
    // Must follow both setters above, whose values it combines; CorrectRow then reuses the inverse
    // for all rows of this position.
    _c2Form.ComputeInverse();
    if (_c2Square) {
      _c2Square->SetWeights(_LeftWeights[i], _RightWeights[i]);
      _c2Square->SetUCoefficients(u.before, u.twoBefore, u.after, u.twoAfter);
    }
    // A kept first row is skipped by starting at 1; a single C0 row means no end row is kept.
    int row = _RowCount == 1 || _CorrectFirstRow ? 0 : 1;
    for (int r = 1; r <= _RowCount - 2; ++r) {
      const int c0Row = _RowPoints[r];
      // Rows closer than three to the C0 row belong to its crossing. With a C0 row at 5 and the
      // first row kept, rows 1 and 2 are solved alone, rows 3, 4, 6 and 7 by the crossing, row 5
      // is untouched, and the scan resumes at 8.
      for (; row <= c0Row - 3; ++row) CorrectRow(row, column, result);
      const Spans v = SpansAt(*_ivKV, _RowKnots[r]);
      _c2Square->SetVCoefficients(v.before, v.twoBefore, v.after, v.twoAfter);
      CorrectCrossing(c0Row - 2, column, result);
      row = c0Row + 3;
    }
    const int last = _RowCount == 1 || _CorrectLastRow ? _Nv - 1 : _Nv - 2;
    for (; row <= last; ++row) CorrectRow(row, column, result);
  }

  _ResultingPatch = BuildPatch(result, &tolerance);
  const double resolution = tolerance.GetResolution();
  // The squared tolerance makes knots match within a tenth of the resolution, or less where spans
  // are short. This must precede ExchangeUV, since knots are given back along the patch's second
  // direction, which is u only until the exchange.
  GiveBackKnots(*_ResultingPatch, 0.01 * resolution * resolution, QelGetDefaultTolerance());
  _ResultingPatch->ExchangeUV();
}

}  // namespace galvorn
