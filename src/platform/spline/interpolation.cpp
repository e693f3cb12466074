/*
 * Builds cubic splines through points by way of their slopes, and turns polynomial arcs into
 * spline poles. HermitInterpolation gathers the chosen coordinates and a parameter per point,
 * solves a C2 cubic through them, and hands back positions, slopes and knots.
 * GetHermitInterpolationResult takes those three, with the count as HermitInterpolation left it,
 * and writes the poles. FromPolynomialBasisToNurbsBasis stands apart: it blossoms the coefficients
 * of each arc at the knots around it. Arrays of positions, slopes and coefficients run coordinate
 * after coordinate, while the rows for the solve hold three coordinates per point.
 */
#include "galvorn/platform/spline/interpolation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/spline/scratch.h"
#include "platform/spline/spline_interpolation.h"

namespace galvorn {
namespace {

/// Which coordinates of an N-dimensional point make the 2D or 3D one.
struct CoordinateChoice {
  int dimension;
  std::array<int, 3> indices;

  // In the plane the third index is not looked at, so it may hold anything, and z is 0. The solve
  // can then work on rows of three in both dimensions.
  QelMathVector Read(const double* point) const {
    return {point[indices[0]], point[indices[1]], dimension == 3 ? point[indices[2]] : 0.0};
  }

  // A null or zero tangent leaves that end without an imposed derivative. The test looks at the
  // chosen coordinates alone: a tangent (0, 0, 5) read on the first two counts as zero.
  std::optional<QelMathVector> ReadTangent(const double* tangent) const {
    if (!tangent || Read(tangent) == QelMathVector()) return std::nullopt;
    return Read(tangent);
  }
};

/// The points to interpolate, each a row of three coordinates, and their parameters: the first
/// `size` of room for all the points, which the thread keeps for the next interpolation.
struct InterpolationData {
  // Append does not check the room, so a caller adds at most `capacity` points.
  explicit InterpolationData(int capacity)
      : parameters(static_cast<std::size_t>(capacity)),
        rows(3 * static_cast<std::size_t>(capacity)) {}

  QelKeptScratch<double> parameters;
  QelKeptScratch<double> rows;
  int size = 0;
  std::optional<QelMathVector> startDerivative;
  std::optional<QelMathVector> endDerivative;

  int Size() const { return size; }
  std::span<const double> Parameters() const {
    return {parameters.Data(), static_cast<std::size_t>(size)};
  }
  // Needs at least one appended point, since it reads the entry before `size`.
  double LastParameter() const { return parameters[size - 1]; }
  void Append(double parameter, const QelMathVector& position) {
    parameters[size] = parameter;
    std::copy_n(position.Data(), 3, &rows[3 * static_cast<std::size_t>(size)]);
    ++size;
  }
};

// Parameters are the running sums of the chords between kept points. A point no farther than
// `leastChord` from the last kept one is dropped, which keeps the parameters increasing. With a
// tiny `leastChord`, points at x = 0, 3, 3, 7 give the parameters 0, 3, 7 and three rows.
void ReadOnChordLengths(const QelMathSetOfPointsND& points, int count,
                        const CoordinateChoice& choice, double leastChord,
                        InterpolationData& data) {
  QelMathVector last = choice.Read(points.GetPoint(0));
  data.Append(0.0, last);
  for (int i = 1; i < count; ++i) {
    const QelMathVector position = choice.Read(points.GetPoint(i));
    const double chord = (position - last).Norm();
    if (chord <= leastChord) continue;
    data.Append(data.LastParameter() + chord, position);
    // Moves on only when a point is kept, so a run of tiny steps adds up until it is long enough
    // to count.
    last = position;
  }
}

/// Writes the first `dimension` coordinates of rows of three, coordinate after coordinate.
void WriteByCoordinate(const double* rows, int count, int dimension, double* out) {
  // Rows (1, 2, 0) and (3, 4, 0) in the plane come out as 1, 3, 2, 4.
  for (int c = 0; c < dimension; ++c) {
    for (int i = 0; i < count; ++i) *out++ = rows[3 * i + c];
  }
}

/// Moves the rows so that the middle of their box is the origin, coordinate by coordinate.
void MoveToTheirMiddle(InterpolationData& data) {
  double* const rows = data.rows.Data();
  for (int c = 0; c < 3; ++c) {
    double low = rows[c], high = rows[c];
    for (int i = 1; i < data.Size(); ++i) {
      low = std::min(low, rows[3 * i + c]);
      high = std::max(high, rows[3 * i + c]);
    }
    // Coordinates 10, 12 and 20 have the middle 15 and become -5, -3 and 5, so the largest
    // magnitude falls from 20 to 5.
    const double middle = 0.5 * (low + high);
    for (int i = 0; i < data.Size(); ++i) rows[3 * i + c] -= middle;
  }
}

/// Solves the C2 cubic through the rows and writes its slopes at the parameters, by coordinate.
/// Returns its knots.
QelKnotVector SolveSlopes(const InterpolationData& data, int dimension,
                          const QelTolerance* tolerance, QelSplineEndRows endRows,
                          double* derivatives) {
  QelCubicSlopeBasis slopeBasis(data.Parameters().size());
  // Solved in width 3 even for the plane, where z is 0 throughout. An end without a derivative is
  // passed as null.
  QelSpline spline = QelCubicSplineInterpolationAndSlopes(
      data.Parameters(), 3, data.rows.Data(),
      data.startDerivative ? data.startDerivative->Data() : nullptr,
      data.endDerivative ? data.endDerivative->Data() : nullptr, tolerance, &slopeBasis, endRows);

  const int count = data.Size();
  // A slope is the sum of four consecutive poles, from `first` on, each times its factor from the
  // basis that the solve filled in.
  for (int i = 0; i < count; ++i) {
    const double* basis = &slopeBasis.factors[4 * static_cast<std::size_t>(i)];
    const int first = slopeBasis.first[i];
    // Three sums side by side, each in its order, stay in registers.
    double x = 0.0, y = 0.0, z = 0.0;
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
      const double factor = basis[j];
      if (factor == 0.0) continue;
      const double* pole = spline.Pole(first + j);
      x += factor * pole[0];
      y += factor * pole[1];
      z += factor * pole[2];
    }
    derivatives[i] = x;
    derivatives[count + i] = y;
    if (dimension == 3) derivatives[2 * count + i] = z;
  }
  // A member of a local is not moved by a plain return, so without the move the knots would be
  // copied.
  return std::move(spline.knots);
}

bool AllFinite(const double* values, std::size_t count) {
  return std::all_of(values, values + count, [](double value) { return std::isfinite(value); });
}

/// The poles of the C1 cubic through positions and derivatives at the knots t, by coordinate. The
/// coordinates of a pole are written side by side, which lets the compiler pair their divisions.
template <int Dimension>
void WriteHermitePoles(const double* positions, const double* derivatives, int count,
                       const double* t, QelMathPoint* poles) {
  const int last = count - 1;
  const auto p = [&](int i, int c) { return positions[c * count + i]; };
  const auto d = [&](int i, int c) { return derivatives[c * count + i]; };
  // At a clamped end the first pole is the end point, and the second lies a third of the arc along
  // its derivative.
  for (int c = 0; c < Dimension; ++c) {
    poles[0][c] = p(0, c);
    poles[1][c] = p(0, c) + d(0, c) * (t[1] - t[0]) / 3.0;
  }
  // Pole i + 1 is on the line through the two inner Bezier poles of the longer arc at knot i.
  for (int i = 1; i < last; ++i) {
    // The longer arc keeps the size of along / span at 1 or below, so the step past the near pole
    // never exceeds the distance between the two inner poles. Equal arcs take the right-hand one.
    const int longer = t[i + 1] - t[i] >= t[i] - t[i - 1] ? i + 1 : i - 1;
    // The neighbour on the other side: for i = 4 and longer = 5 it is 3.
    const int shorter = 2 * i - longer;
    // Negative when the longer arc is on the left, which lets the same formulas serve both sides.
    // With knots 0, 1, 3 and i = 1, span is 2 and along is -1, so the pole is nearPole - (farPole
    // - nearPole) / 2.
    const double span = t[longer] - t[i];
    const double along = t[shorter] - t[i];
#pragma GCC unroll 3
    for (int c = 0; c < Dimension; ++c) {
      const double nearPole = p(i, c) + d(i, c) * span / 3.0;
      const double farPole = p(longer, c) - d(longer, c) * span / 3.0;
      poles[i + 1][c] = nearPole + (farPole - nearPole) * along / span;
    }
  }
  for (int c = 0; c < Dimension; ++c) {
    poles[count][c] = p(last, c) - d(last, c) * (t[last] - t[last - 1]) / 3.0;
    poles[count + 1][c] = p(last, c);
  }
}

}  // namespace

QelMathPoint* FromPolynomialBasisToNurbsBasis(const QelKnotVector& knots, int coordinateCount,
                                              const double* coefficients, int /*flag*/) {
  QelMathRequire(
      coordinateCount == 2 || (coordinateCount > 0 && coordinateCount % 3 == 0),
      "number of coordinates",
      [&] { return QelDescribeValue("%d is not 2 nor a multiple of 3 above 0", coordinateCount); });
  const int degree = knots.GetDegree();
  const int count = degree + 1;
  const std::size_t arcSize = static_cast<std::size_t>(coordinateCount) * count;
  // The null test comes first, so that the scan never reads through a null pointer.
  QelMathRequire(coefficients && AllFinite(coefficients, arcSize * knots.GetNumberOfArcs()),
                 "coefficients", coefficients ? "not all finite" : "null, where they are needed");

  // Two or three coordinates make one form, six make two.
  const int forms = (coordinateCount + 2) / 3;
  auto poles = std::make_unique<QelMathPoint[]>(static_cast<std::size_t>(forms) *
                                                knots.GetNumberOfControlPoints());
  // The longest arc that has written each pole so far. Starting from 0, it lets any arc of
  // positive length write first.
  std::vector<double> longestSpan(knots.GetNumberOfControlPoints());
  std::vector<double> arguments(degree);
  std::vector<double> factors(count);
  for (int arc = 1; arc <= knots.GetNumberOfArcs(); ++arc, coefficients += arcSize) {
    const double* around = knots.GetKnotsAroundArc(arc);
    for (int j = 0; j < count; ++j) {
      // The wrap brings poles shared across the seam of a periodic vector to one index.
      const int pole = knots.WrapControlPointIndex(knots.GetFirstControlPointOfArc(arc) - 1 + j);
      // Several arcs can yield the same pole, and the longest one decides. Among equal lengths the
      // first stays.
      if (around[1] - around[0] <= longestSpan[pole]) continue;
      longestSpan[pole] = around[1] - around[0];
      // A pole is the blossom of the arc's polynomial at `degree` consecutive knots, taken from
      // the start of the arc because the coefficients, lowest power first, count from there. In a
      // cubic, pole j = 0 uses around[-2] to around[0], and j = 3 uses around[1] to around[3].
      for (int k = 0; k < degree; ++k) arguments[k] = around[j - degree + 1 + k] - around[0];
      QelPowerBlossomFactors(degree, arguments.data(), factors.data());
      for (int c = 0; c < coordinateCount; ++c) {
        // The forms of a pole lie next to each other: with six coordinates, c = 5 of pole 4 goes
        // to entry 9, coordinate 2.
        QelCombineRows(count, factors.data(), coefficients + c * count, 1,
                       &poles[pole * forms + c / 3][c % 3]);
      }
    }
  }
  // The caller owns the array and must free it with delete[].
  return poles.release();
}

// On entry `count` is how many points to read, on return how many were kept. Both output arrays
// need room for dimension times the entry count, but are packed by the returned one, which is
// therefore the one to index them with.
QelKnotVector* HermitInterpolation(const QelMathSetOfPointsND& points, int dimension, int i0,
                                   int i1, int i2, double* positions, double* derivatives,
                                   int& count, const QelKnotVector* imposedKnots,
                                   const QelTolerance* tolerance, QelSplineEndRows endRows,
                                   QelSplineOrigin origin) {
  QelMathRequire(dimension == 2 || dimension == 3, "dimension",
                 [&] { return QelDescribeValue("%d is not 2 or 3", dimension); });
  QelRequireBetween(count, 2, points.GetNumberOfPoints(), "number of points",
                    QelInputErrorClass::kMath);
  const CoordinateChoice choice{dimension, {i0, i1, i2}};
  for (int c = 0; c < dimension; ++c) QelMathCheckIndex(choice.indices[c], points.GetDimension());

  InterpolationData data(count);
  if (imposedKnots) {
    QelMathRequire(imposedKnots->GetNumberOfKnots() == count, "number of knots", [&] {
      return QelDescribeValue("%d imposed is not the %d of the points",
                              imposedKnots->GetNumberOfKnots(), count);
    });
    for (int i = 0; i < count; ++i) {
      // Imposed knots keep every point, close ones too, so `count` stays as it was. Only their
      // values are used, not their multiplicities.
      data.Append(imposedKnots->GetKnots()[i], choice.Read(points.GetPoint(i)));
    }
  } else {
    const double leastChord = (tolerance ? *tolerance : QelGetDefaultTolerance()).GetNoiseLength();
    ReadOnChordLengths(points, count, choice, leastChord, data);
  }
  if (const auto* tangents = dynamic_cast<const QelMathSetOfPointsNDTwoTangents*>(&points)) {
    data.startDerivative = choice.ReadTangent(tangents->GetFirstTangent());
    data.endDerivative = choice.ReadTangent(tangents->GetLastTangent());
  }

  // The positions are the points as they were read; only the solve may take another origin.
  WriteByCoordinate(data.rows.Data(), data.Size(), dimension, positions);
  // Changes the rows in place, hence after the positions are written. The slopes do not need
  // moving back, because a shift of all points leaves derivatives the same but for rounding.
  if (origin == QelSplineOrigin::kAtTheirMiddle) MoveToTheirMiddle(data);
  auto knots = std::make_unique<QelKnotVector>(
      SolveSlopes(data, dimension, tolerance, endRows, derivatives));
  count = data.Size();
  return knots.release();
}

QelMathPoint* GetHermitInterpolationResult(const double* positions, const double* derivatives,
                                           int count, const QelKnotVector& knots, int dimension) {
  QelMathRequire(dimension == 2 || dimension == 3, "dimension",
                 [&] { return QelDescribeValue("%d is not 2 or 3", dimension); });
  // An open cubic with simple inner knots has four poles on its first arc and one more for each
  // further arc: 5 knots give 7 poles. WriteHermitePoles fills exactly that many.
  QelMathRequire(knots.GetDegree() == 3 && knots.GetNumberOfKnots() == count &&
                     knots.GetNumberOfControlPoints() == count + 2 && !knots.IsPeriodic(),
                 "knot vector", [&] {
                   return QelDescribeValue(
                       "of degree %d, %d knots and %d poles%s, where an open cubic of %d knots and "
                       "%d poles is needed",
                       knots.GetDegree(), knots.GetNumberOfKnots(),
                       knots.GetNumberOfControlPoints(), knots.IsPeriodic() ? ", periodic" : "",
                       count, count + 2);
                 });
  auto poles = std::make_unique<QelMathPoint[]>(count + 2);
  if (dimension == 3) {
    WriteHermitePoles<3>(positions, derivatives, count, knots.GetKnots(), poles.get());
  } else {
    WriteHermitePoles<2>(positions, derivatives, count, knots.GetKnots(), poles.get());
  }
  return poles.release();
}

}  // namespace galvorn
