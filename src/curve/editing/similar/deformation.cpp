#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "curve/editing/similar/similar_state.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/numerics/function/hermite.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "galvorn/platform/numerics/matrix/band_symmetric_matrix.h"
#include "galvorn/platform/numerics/matrix/symmetric_matrix.h"
#include "galvorn/platform/numerics/solver/extrema.h"
#include "galvorn/platform/stream/levels.h"

// The run of a similar curve: a polynomial displacement of the least degree that carries the base
// end values to the targets, expressed on the knots of the base and added to its poles.

namespace galvorn::similar {

namespace {

bool NonSymmetrical(const State& state) {
  return state.level >= QelVyrVersionLevel_SimilarCurve_NonSymmetricalConstraints;
}

QelSoftwareConfiguration* DeployedConfiguration(const State& state) {
  return state.level >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV13
             ? state.configuration.GetSoftwareConfiguration()
             : nullptr;
}

/// Target minus base at both ends, per order: points, tangents, second and third derivatives.
struct Differences {
  QelMathVector start[4];
  QelMathVector end[4];
};

Differences ComputeDifferences(const State& state) {
  Differences d;
  d.start[0] = state.targetPoints[0] - state.basePoints[0];
  d.end[0] = state.targetPoints[1] - state.basePoints[1];
  d.start[1] = state.targetTangents[0] - state.baseTangents[0];
  d.end[1] = state.targetTangents[1] - state.baseTangents[1];
  d.start[2] = state.targetSeconds[0] - state.baseSeconds[0];
  d.end[2] = state.targetSeconds[1] - state.baseSeconds[1];
  d.start[3] = state.targetThirds[0] - state.baseThirds[0];
  d.end[3] = state.targetThirds[1] - state.baseThirds[1];
  if (state.similar2D == 1) {
    for (int k = 0; k < 4; ++k) {
      d.start[k][2] = 0.0;
      d.end[k][2] = 0.0;
    }
    // The former planar path cleared the wrong component of the end tangent.
    if (state.level < QelVyrVersionLevel_SimilarCurve_2DTangent_ZYVA) {
      d.end[1][2] = (state.targetTangents[1] - state.baseTangents[1])[2];
      d.end[1][1] = 0.0;
    }
  }
  return d;
}

/// The differences of W times the displacement, by Leibniz's rule, from those of the displacement
/// and of the weight function W at each end: a rational multiform whose weighted poles move by
/// the spline of W times the displacement moves by the displacement itself.
Differences WeightedDifferences(const State& state, const Differences& d) {
  constexpr double kBinomial[4][4] = {{1, 0, 0, 0}, {1, 1, 0, 0}, {1, 2, 1, 0}, {1, 3, 3, 1}};
  Differences weighted;
  for (int k = 0; k < 4; ++k) {
    for (int j = 0; j <= k; ++j) {
      const double factor = kBinomial[k][j];
      weighted.start[k] += d.start[j] * (factor * state.baseWeights[0][k - j]);
      weighted.end[k] += d.end[j] * (factor * state.baseWeights[1][k - j]);
    }
  }
  return weighted;
}

/// The largest length of the displacement, from the sum of its squared coordinates on an interval.
double ComputeDeformationOnPol(const State& state, const QelMathInterval& interval,
                               std::unique_ptr<QelMathPolynomX> squares[3]) {
  const std::unique_ptr<QelMathPolynomX> sum(
      Combination(squares[0].get(), squares[1].get(), squares[2].get(), 1, 1, 1));
  if (!sum) QelVyrRaiseNull();
  QelMathSetOfPointsND maxima(1, 10);
  MaximizeFunctionX(*sum, interval, maxima, nullptr,
                    state.configuration.GetSoftwareConfiguration());
  const double floor = EpsilonsOf(*state.tolerance).squaredLength;
  double measure = 0.0;
  for (int i = 0; i < maxima.GetNumberOfPoints(); ++i) {
    measure = std::max(measure, std::sqrt(std::max(floor, sum->Eval(maxima.GetPoint(i)[0]))));
  }
  return measure;
}

/// The former measure, from the Hermite polynomials of the differences on [0, L].
double ComputeDeformationWithDelta(const State& state, const Differences& d, double length) {
  std::unique_ptr<QelMathPolynomX> squares[3];
  for (int c = 0; c < 3; ++c) {
    std::unique_ptr<QelMathPolynomX> polynomial;
    if (state.degree == 3) {
      double coefficients[4];
      QelMathPointsToCubic(d.start[0][c], d.start[1][c], d.end[0][c], d.end[1][c], length,
                           coefficients);
      polynomial = std::make_unique<QelMathPolynomX>(3, coefficients);
    } else if (state.degree == 5) {
      const QelMathQuinticX quintic(d.start[0][c], d.start[1][c], d.start[2][c], d.end[0][c],
                                    d.end[1][c], d.end[2][c], length);
      polynomial = std::make_unique<QelMathPolynomX>(5, quintic.GetCoefficients());
    } else {
      QelVyrRaiseNull();
    }
    squares[c].reset(Square(polynomial.get()));
  }
  return ComputeDeformationOnPol(state, QelMathInterval(0.0, length), squares);
}

/// The measure on the deformation multiform itself, over its single arc.
double ComputeDeformationWithMultiForm(const State& state,
                                       const QelFrFNurbsMultiForm* deformation) {
  if (!deformation) QelVyrRaiseNull();
  QelMathPolynomX *x = nullptr, *y = nullptr, *z = nullptr;
  deformation->GetSquaredEquations(x, y, z);
  std::unique_ptr<QelMathPolynomX> squares[3] = {std::unique_ptr<QelMathPolynomX>(x),
                                                 std::unique_ptr<QelMathPolynomX>(y),
                                                 std::unique_ptr<QelMathPolynomX>(z)};
  if (!squares[2]) squares[2] = std::make_unique<QelMathPolynomX>(0);
  const QelKnotVector& knots = *deformation->GetKnotVector();
  return ComputeDeformationOnPol(
      state, QelMathInterval(0.0, knots.GetKnotValue(2) - knots.GetKnotValue(1)), squares);
}

/// The largest length of the displacement of a rational multiform: that of the polynomial of W
/// times it, over W, sampled along the base's range and climbed from the largest sample by a
/// golden section to the noise of the parameter.
double ComputeRationalDeformation(const QelFrFNurbsMultiForm& weighted,
                                  const QelFrFNurbsMultiForm& base) {
  const QelKnotVector& knots = *base.GetKnotVector();
  const double first = knots.GetFirstKnot(), length = knots.GetLastKnot() - first;
  const QelKnotVector& bezier = *weighted.GetKnotVector();
  const double bezierLength = bezier.GetLastKnot() - bezier.GetFirstKnot();
  std::vector<QelMathPoint> weights(base.GetNumberOfCPsByForm());
  for (std::size_t i = 0; i < weights.size(); ++i) {
    weights[i] = QelMathPoint(base.GetOneWeight(static_cast<int>(i) + 1), 0.0, 0.0);
  }
  const QelFrFNurbsMultiForm weight(nullptr, weights.data(), 0, knots, 3, 1, nullptr,
                                    base.GetTolerance());
  const auto size = [&](double ratio) {
    const QelMathPoint g = weighted.EvalPoint(bezier.GetFirstKnot() + ratio * bezierLength);
    return (g - QelMathPoint()).Norm() / weight.EvalPoint(first + ratio * length)[0];
  };
  constexpr int kSamples = 256;
  int best = 0;
  double largest = size(0.0);
  for (int i = 1; i <= kSamples; ++i) {
    if (const double value = size(static_cast<double>(i) / kSamples); value > largest) {
      largest = value;
      best = i;
    }
  }
  double low = std::max(0.0, (best - 1.0) / kSamples),
         high = std::min(1.0, (best + 1.0) / kSamples);
  constexpr double kGolden = 0.6180339887498949;
  for (int step = 0; step < 60 && high - low > 1e-15; ++step) {
    const double a = high - kGolden * (high - low), b = low + kGolden * (high - low);
    const double sa = size(a), sb = size(b);
    largest = std::max({largest, sa, sb});
    if (sa >= sb) {
      high = b;
    } else {
      low = a;
    }
  }
  return largest;
}

/// The Bezier poles of the displacement, from the start and the end order by order.
void ComputeBezierPoles(State& state, const Differences& d, double length) {
  const int p = state.degree;
  std::vector<QelMathVector> q(p + 1);
  const double lambda = p / length;
  const double mu = p * (p - 1.0) / (length * length);
  const double nu = p * (p - 1.0) * (p - 2.0) / (length * length * length);
  q[0] = d.start[0];
  q[p] = d.end[0];
  if (state.orders[0] > 1) q[1] = d.start[0] + d.start[1] / lambda;
  if (state.orders[1] > 1) q[p - 1] = d.end[0] - d.end[1] / lambda;
  if (state.orders[0] > 2) q[2] = q[1] * 2.0 - q[0] + d.start[2] / mu;
  if (state.orders[1] > 2) q[p - 2] = q[p - 1] * 2.0 - q[p] + d.end[2] / mu;
  // Unequal orders give a degree of their sum less one, so an order 4 has its own pole here too.
  const bool unequal = state.orders[0] != state.orders[1];
  if (state.orders[0] > 3 && (p > 6 || unequal)) {
    q[3] = (q[2] - q[1]) * 3.0 + q[0] + d.start[3] / nu;
  }
  if (state.orders[1] > 3 && (p > 6 || unequal)) {
    q[p - 3] = (q[p - 2] - q[p - 1]) * 3.0 + q[p] - d.end[3] / nu;
  }
  state.deformationPoints.SetNumberOfElements(p + 1);
  for (int i = 0; i <= p; ++i) state.deformationPoints[i] = QelMathPoint(q[i]);
}

/// The former cubic of the chain, from the power form of the Hermite cubic of each coordinate.
std::unique_ptr<QelFrFNurbsMultiForm> CubicDeformation(const State& state, const Differences& d,
                                                       double length) {
  const int dimension = state.similar2D == 1 ? 2 : 3;
  std::vector<double> coefficients(4 * dimension, 0.0);
  for (int c = 0; c < dimension; ++c) {
    double* row = coefficients.data() + 4 * c;
    QelMathPointsToCubic(d.start[0][c], d.start[1][c], d.end[0][c], d.end[1][c], length, row);
    for (int i = 1; i <= 3; ++i) row[i] *= std::pow(length, i);
  }
  return std::unique_ptr<QelFrFNurbsMultiForm>(QelMathNurbsMultiForm::CreateFromCoefficients(
      DeployedConfiguration(state), dimension, 3, coefficients.data(), state.tolerance));
}

/// A^-1 B for the least-squares change from the Bezier knots onto the base knots. Answers 0, or
/// -2 when it cannot be computed.
int ComputeMatrixOfChangeKnotVector(State& state, const QelFrFNurbsMultiForm& deformation,
                                    const QelKnotVector& base) {
  if (state.matrixComputed) {
    QelVyrnull();
    return 0;
  }
  QelMathNxNBandSymMatrix* rawGram = nullptr;
  QelMathMxNFullMatrix* rawMixed = nullptr;
  deformation.GetChangeKnotVectorMatrices(base, rawGram, rawMixed);
  const std::unique_ptr<QelMathNxNBandSymMatrix> gram(rawGram);
  const std::unique_ptr<QelMathMxNFullMatrix> mixed(rawMixed);
  if (!gram || !mixed) return QelFrFSimilarCurve::kNoMatrix;
  QelMathNxNFullSymMatrix inverse;
  QelMathDiagnostic diagnostic = QelMathOK;
  try {
    diagnostic = gram->InverseCholesky(inverse);
  } catch (const QelError&) {
    diagnostic = 10;
  }
  if (diagnostic != QelMathOK) {
    qelvyrerror();
    return QelFrFSimilarCurve::kNoMatrix;
  }
  state.matrix = std::make_unique<QelMathMxNMatrix>(inverse * *mixed);
  state.matrixComputed = true;
  state.matrixDegree = state.degree;
  return 0;
}

/// The Bezier poles carried by the stored matrix onto the base knots.
void SolveSystemChangeKnotVector(State& state, int poleCount) {
  if (!state.matrix || !state.multiform) QelVyrRaiseNull();
  const int p = state.degree;
  if (state.matrix->GetNumberOfColumns() != p + 1 || state.matrix->GetNumberOfRows() != poleCount)
    QelVyrRaiseNull();
  std::vector<double> coordinate(p + 1), image(poleCount);
  state.deformationOnBase.assign(poleCount, QelMathPoint());
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i <= p; ++i) coordinate[i] = state.deformationPoints[i][c];
    state.matrix->Multiply(coordinate.data(), image.data());
    for (int i = 0; i < poleCount; ++i) state.deformationOnBase[i][c] = image[i];
  }
}

/// Whether some leg of the new polygon runs against the same leg of the base.
bool TurnsBack(const std::vector<QelMathPoint>& sums, const QelFrFNurbsMultiForm& base) {
  if (sums.size() < 2) return false;
  for (std::size_t i = 1; i < sums.size(); ++i) {
    const QelMathVector leg = sums[i] - sums[i - 1];
    const QelMathVector baseLeg = base.GetOneControlPoint(static_cast<int>(i) + 1) -
                                  base.GetOneControlPoint(static_cast<int>(i));
    if (leg.Dot(baseLeg) < 0.0) return true;
  }
  return false;
}

/// Adds the displacement to the poles: in place for a given multiform, whose every form moves
/// alike, else into `sums`.
void ModifyBaseCurve(const State& state, QelFrFNurbsMultiForm& base,
                     std::vector<QelMathPoint>& sums) {
  const int poleCount = base.GetNumberOfCPsByForm();
  if (state.multiformGivenByUser) {
    for (int form = 1; form <= base.GetNumberOfForms(); ++form) {
      for (int i = 1; i <= poleCount; ++i) {
        QelMathVector move = state.deformationOnBase[i - 1] - QelMathPoint();
        if (state.rationalDisplacement) move /= base.GetOneWeight(i, form);
        base.SetOneControlPoint(i, form, base.GetOneControlPoint(i, form) + move);
      }
    }
    return;
  }
  sums.resize(poleCount);
  for (int i = 1; i <= poleCount; ++i) {
    sums[i - 1] = base.GetOneControlPoint(i) + (state.deformationOnBase[i - 1] - QelMathPoint());
  }
}

}  // namespace

void ComputeDeformSplineDegree(State& state) {
  if (!NonSymmetrical(state)) {
    state.tangentMode = 0;
    state.freeIfNullCurvature = 3;
    state.freeIfNullTorsion = 3;
  }
  // Mode bit 1 frees the start and bit 2 the end, where nothing is imposed.
  const auto fixedAt = [](int bits, int mode, int side) {
    const int bit = side == 0 ? kStart : kEnd;
    const int freeing = side == 0 ? 1 : 2;
    return (bits & bit) != 0 || (mode & freeing) == 0;
  };
  for (int side = 0; side < 2; ++side) {
    int order = 1;
    if (fixedAt(state.tangentBits, state.tangentMode, side)) order = 2;
    if (fixedAt(state.curvatureBits, state.freeIfNullCurvature, side)) order = 3;
    if (fixedAt(state.torsionBits, state.freeIfNullTorsion, side)) order = 4;
    state.orders[side] = order;
  }
  if (NonSymmetrical(state)) {
    // The least degree that holds both orders; step 7 of the former rule is not sound for equal
    // orders raised by the free modes alone.
    state.degree = state.orders[0] + state.orders[1] - 1;
    return;
  }
  if (state.orders[0] != state.orders[1]) {
    state.orders[0] = state.orders[1] = std::max(state.orders[0], state.orders[1]);
  }
  state.degree = state.torsionBits != 0 ? 7 : state.curvatureBits != 0 ? 5 : 3;
}

int RunDeformation(State& state, QelGeoFactory* factory) {
  if (state.multiformGivenByUser && state.emptyMultiform) return QelFrFSimilarCurve::kBadInput;
  const int prepared = InitRun(state, factory);
  if (prepared != 0 && prepared != 2) return prepared;
  if (!state.multiform || !state.multiform->GetKnotVector()) {
    QelVyrnull();
    return QelFrFSimilarCurve::kBadInput;
  }
  QelFrFNurbsMultiForm& base = *state.multiform;
  const QelKnotVector& baseKnots = *base.GetKnotVector();
  const double length = baseKnots.GetLastKnot() - baseKnots.GetFirstKnot();
  const Differences d = state.rationalDisplacement
                            ? WeightedDifferences(state, ComputeDifferences(state))
                            : ComputeDifferences(state);
  const int poleCount = base.GetNumberOfCPsByForm();
  const int dimension = state.similar2D == 1 ? 2 : 3;

  std::unique_ptr<QelFrFNurbsMultiForm> deformation;
  const bool cubicForm = !NonSymmetrical(state) && !state.multiformGivenByUser && state.degree <= 3;
  if (cubicForm) {
    if (state.degree != 3) {
      QelVyrnull();
      return 0;
    }
    deformation = CubicDeformation(state, d, length);
  } else {
    if (!NonSymmetrical(state)) state.deformation = 0.0;
    ComputeBezierPoles(state, d, length);
    if (!NonSymmetrical(state) && state.deformComputation) {
      state.deformation = ComputeDeformationWithDelta(state, d, length);
    }
  }

  const bool reuseMatrix = state.multiformGivenByUser && state.matrixComputed;
  if (!reuseMatrix && !deformation) {
    QelTolerance const* tolerance = state.tolerance;
    const QelKnotVector bezier(tolerance, state.degree);
    deformation = std::make_unique<QelFrFNurbsMultiForm>(DeployedConfiguration(state),
                                                         state.deformationPoints, 0, bezier,
                                                         dimension, 1, nullptr, tolerance);
  }
  if (NonSymmetrical(state) && !reuseMatrix) {
    state.deformation = !state.deformComputation ? 0.0
                        : state.rationalDisplacement
                            ? ComputeRationalDeformation(*deformation, base)
                            : ComputeDeformationWithMultiForm(state, deformation.get());
  }

  if (reuseMatrix || state.computingMatrix) {
    if (!reuseMatrix) {
      if (const int code = ComputeMatrixOfChangeKnotVector(state, *deformation, baseKnots);
          code != 0)
        return code;
    }
    if (!state.matrixComputed) {
      QelVyrnull();
      return 0;
    }
    SolveSystemChangeKnotVector(state, poleCount);
  } else {
    deformation->ChangeKnotVector(baseKnots, 0, 0);
    if (deformation->GetNumberOfCPsByForm() != poleCount) return QelFrFSimilarCurve::kDegenerate;
    state.deformationOnBase.assign(deformation->GetControlPoints(),
                                   deformation->GetControlPoints() + poleCount);
  }

  std::vector<QelMathPoint> sums;
  ModifyBaseCurve(state, base, sums);
  if (state.multiformGivenByUser) {
    if (state.loadedFromReplay && !state.underTestTool) MultiToCurve(state, factory, base);
    return 0;
  }
  if (state.cuspControl != 0 && TurnsBack(sums, base)) return QelFrFSimilarCurve::kCusp;
  QelFrFNurbsMultiForm result(DeployedConfiguration(state), sums.data(), 0, baseKnots, dimension, 1,
                              nullptr, factory->GetTolerance());
  MultiToCurve(state, factory, result);
  return 0;
}

}  // namespace galvorn::similar
