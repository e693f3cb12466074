/*
 * Places the poles near the ends of Bezier and spline curves so that tangent and curvature
 * conditions hold. Some functions get poles directly from polygon legs or derivatives. Others look
 * for the best lengths along given directions: they take an energy matrix over the poles, reduce
 * it to a linear system of at most four unknowns, and solve that. The last ones estimate tangent
 * lengths from the angles between tangents and chord.
 */
#include "galvorn/core/numerics/bezier_ends.h"

#include <algorithm>
#include <cmath>

#include "galvorn/core/object.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/numerics/matrix/symmetric_matrix.h"
#include "galvorn/platform/spline/basis_matrices.h"
#include "galvorn/platform/spline/knot_vector.h"

namespace galvorn {
namespace {

constexpr int kCurvatureEnd = 2;
constexpr int kMaxDirectionsPerEnd = 2;
constexpr double kThirdDerivativeWeight = 0.1;

/// One unknown: the amount by which a pole moves along a direction.
struct PoleMove {
  int pole = 0;
  QelMathVector direction;
};

// Rounding can carry the cosine slightly past 1, where acos would give NaN.
double AngleOfCosine(double cosine) { return std::acos(std::clamp(cosine, -1.0, 1.0)); }

}  // namespace

void ComputeG2ContinuityPole(QelMathPoint points[5], const int degrees[2],
                             const double lengths[4]) {
  const QelMathVector outerLeg = points[0] - points[1];
  const QelMathVector innerLeg = points[1] - points[2];
  const QelMathVector nextLeg = points[3] - points[2];
  const double before = degrees[0];
  const double after = degrees[1];

  // The curves meet at points[2]. With degrees 3 and 3, lengths of 1 and points (-2, 1), (-1, 0),
  // (0, 0), (2, 0), the speed ratio is 2, the gain is 4 * 6 / 6 = 4, and points[4] becomes (4, 0)
  // + 4 * (0, 1) = (4, 4). The first three lengths and the inner leg must not be zero, and the
  // second degree must be at least 2, because they divide.
  const double speedRatio =
      nextLeg.Norm() * after * lengths[0] / (innerLeg.Norm() * before * lengths[1]);
  const double gain = speedRatio * speedRatio * before * (before - 1) * lengths[2] * lengths[3] /
                      (after * (after - 1) * lengths[0]);
  points[4] = points[3] + lengths[3] / lengths[2] * nextLeg +
              gain * (outerLeg / lengths[1] - innerLeg / lengths[0]);
}

void ComputePolesFromDerivatives(int degree, int order, const double scales[3], double factor,
                                 const QelMathPoint& start, const QelMathVector derivatives[2],
                                 QelMathPoint poles[2], const double* knots) {
  // Order 0 writes nothing and order 1 writes poles[0] only.
  if (order < 1) return;
  const double firstSpan = knots ? std::abs(knots[1] - knots[0]) : 1.0;
  const QelMathVector leg = firstSpan * scales[0] / degree * derivatives[0];
  poles[0] = start + leg;
  if (order < 2) return;

  const QelMathVector bend = factor * scales[0] * scales[0] * derivatives[1];
  const QelMathVector slide = scales[1] * derivatives[0];
  const double secondDifference = degree * (degree - 1.0);
  if (knots) {
    const double secondSpan = std::abs(knots[2] - knots[0]);
    poles[1] = poles[0] + secondSpan / firstSpan * leg +
               firstSpan * secondSpan / secondDifference * (bend + slide);
    return;
  }
  // Degree 3, scales 1, 0, 0, factor 1, a start at the origin and derivatives (3, 0, 0) and (0, 6,
  // 0) give the leg (1, 0, 0) and poles[1] at (2, 1, 0). The slide is added whole here, while the
  // branch with knots scales it together with the bend.
  poles[1] = poles[0] + leg + bend / secondDifference + slide;
  // The offset is perpendicular to both derivatives. The test avoids normalizing their cross
  // product, which is zero for parallel derivatives, when no offset is wanted.
  if (scales[2] != 0) poles[1] += scales[2] * derivatives[1].Cross(derivatives[0]).Normalized();
}

void BuildCurveEnergyMatrix(int poleCount, QelMathNxNFullSymMatrix* matrix,
                            const QelTolerance& tolerance) {
  if (!matrix) QelVyrRaiseNull();
  QelMathNxNFullSymMatrix first(poleCount), second(poleCount), third(poleCount);
  L2NormForCrv(QelKnotVector(&tolerance, poleCount - 1), nullptr, &first, &second, &third);
  for (int i = 0; i < poleCount; ++i) {
    // The matrix is symmetric, so setting the coefficients from the diagonal on is enough.
    for (int j = i; j < poleCount; ++j) {
      matrix->SetCoef(i, j,
                      first.GetCoef(i, j) + second.GetCoef(i, j) +
                          kThirdDerivativeWeight * third.GetCoef(i, j));
    }
  }
}

void OptimizeEndDerivativeNorms(const QelMathNxNFullSymMatrix& energy, int poleCount,
                                const QelMathPoint* poles, int startType, int endType,
                                int startCount, const QelMathVector* startDirections, int endCount,
                                const QelMathVector* endDirections, double* values) {
  PoleMove moves[2 * kMaxDirectionsPerEnd];
  int moveCount = 0;
  const auto addMoves = [&](int pole, const QelMathVector* directions, int count) {
    if (count > kMaxDirectionsPerEnd) QelVyrRaiseNull();
    for (int i = 0; i < count; ++i) moves[moveCount++] = {pole, directions[i]};
  };
  if (startType == kCurvatureEnd) addMoves(2, startDirections, startCount);
  // Poles 0 to `startType` belong to the start, so the next one is the innermost pole of the end.
  // With both types 2 there are 6 poles, and poles 2 and 3 move.
  if (endType == kCurvatureEnd) addMoves(startType + 1, endDirections, endCount);
  if (moveCount == 0) return;

  QelMathNxNFullSymMatrix system(moveCount);
  for (int k = 0; k < moveCount; ++k) {
    const PoleMove& move = moves[k];
    for (int i = 0; i < poleCount; ++i) {
      // The system states that the energy has a zero derivative along each move. This side is
      // subtracted from what `values` holds on entry, so entries of zero lead to the plain
      // minimum.
      values[k] -= energy.GetCoef(i, move.pole) * QelMathVector(poles[i]).Dot(move.direction);
    }
    for (int l = k; l < moveCount; ++l) {
      system.SetCoef(
          k, l, energy.GetCoef(move.pole, moves[l].pole) * move.direction.Dot(moves[l].direction));
    }
  }
  // Works in place: `values` receives the amounts, those of the start directions first.
  system.Solve(values);
}

void OptimizeEndDerivativeNormsOnMatrix(const QelMathNxNFullSymMatrix* energy, int poleCount,
                                        const QelMathPoint* poles, int startType, int endType,
                                        int startCount, const QelMathVector* startDirections,
                                        int endCount, const QelMathVector* endDirections,
                                        double* values) {
  if (!energy) QelVyrRaiseNull();
  OptimizeEndDerivativeNorms(*energy, poleCount, poles, startType, endType, startCount,
                             startDirections, endCount, endDirections, values);
}

void ComputeOptimalEndDerivativeNorms(const QelGeoFactory* factory, const QelMathPoint* poles,
                                      int startType, int endType, int startCount,
                                      const QelMathVector* startDirections, int endCount,
                                      const QelMathVector* endDirections, double* values) {
  const int poleCount = startType + endType + 2;
  QelMathNxNFullSymMatrix energy(poleCount);
  BuildCurveEnergyMatrix(poleCount, &energy, QelToleranceOf(factory));
  OptimizeEndDerivativeNorms(energy, poleCount, poles, startType, endType, startCount,
                             startDirections, endCount, endDirections, values);
}

double ComputeTangentNormRatio(int startLevel, int endLevel, const QelMathVector tangents[2],
                               const QelMathVector directions[2], const QelMathVector& chord) {
  if (startLevel < 1 && endLevel < 1) return 1.0;
  const int degree = startLevel + endLevel + 1;

  if (startLevel < 1 || endLevel < 1) {
    // The dot product serves as a cosine, so the chord and directions must have unit length. With
    // levels 1 and 0 the degree is 2: a cosine of 1 gives 1/2, and a cosine of 0 gives 1.
    const double cosine = startLevel >= 1 ? chord.Dot(directions[0]) : -chord.Dot(directions[1]);
    return 2 / (1 + std::clamp(cosine, 0.0, 1.0)) / degree;
  }
  // The sign is -1 when the tangents lean to opposite sides of the chord, so the angles of an even
  // S shape cancel. With both levels 1, two tangents at right angles to the chord on the same side
  // give 2/3, and two along it, pointing at each other, give 1/3.
  const double side = tangents[0].Cross(chord).Dot(tangents[1].Cross(chord)) < 0 ? -1 : 1;
  const double meanAngle =
      (AngleOfCosine(chord.Dot(tangents[0])) + side * AngleOfCosine(-chord.Dot(tangents[1]))) / 2;
  const double sine = std::sin(meanAngle);
  return (1 + sine * sine) / degree;
}

double ComputeTangentNormFromAngle(const QelMathVector tangents[2], const QelMathVector& chord,
                                   double radius) {
  const double halfAngle = tangents[0].GetAngleTo(tangents[1]) / 2;
  // The second argument is 1 when an arc of this radius touches both tangents at the ends of the
  // chord: for tangents at right angles and radius 1 the chord is 1.414, and 0.707 / cos(45
  // degrees) is 1.
  return EvalTangentNormSurface(halfAngle, chord.Norm() / (2 * radius) / std::cos(halfAngle));
}

}  // namespace galvorn
