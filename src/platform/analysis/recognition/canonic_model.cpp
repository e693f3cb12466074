/*
 * Measures, moves and fits a plane, cylinder, cone or torus held as one parameter set. The
 * distance in SignedDistance is the residual that Polish lowers by trying small steps through
 * Moved. FitWithin calls Polish repeatedly with changing weights to bring down the largest
 * distance rather than the sum of squares. A parameter's place in the delta array is its only
 * identity, so CountParameters, Moved and the angle test in Polish must agree on the order.
 */
#include "platform/analysis/recognition/canonic_model.h"

#include <algorithm>
#include <cmath>

#include "galvorn/platform/numerics/matrix/symmetric_matrix.h"

namespace galvorn::analysis {
namespace {

// Sizes the stack arrays in Polish, so it must not be below the largest value of CountParameters.
constexpr int kMaxParameters = 7;
constexpr int kPolishSteps = 40;
constexpr int kReweightRounds = 25;

/// Two unit vectors that complete the axis to a frame.
void CrossBasis(const QelMathVector& axis, QelMathVector& first, QelMathVector& second) {
  first = axis.AnyOrthogonal().Normalized();
  second = axis.Cross(first).Normalized();
}

double SumOfSquares(const CanonicModel& model, const std::vector<CanonicSample>& samples,
                    const std::vector<double>& weights) {
  double sum = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // The weight is inside the square: a weight of 2 counts a sample four times.
    const double r = weights[i] * model.SignedDistance(samples[i].point);
    sum += r * r;
  }
  return sum;
}

}  // namespace

int CanonicModel::CountParameters() const {
  switch (kind) {
    case CanonicKind::kPlane:
      return 3;
    case CanonicKind::kCylinder:
      return 5;
    case CanonicKind::kCone:
      return 6;
    case CanonicKind::kTorus:
      return 7;
  }
  return 0;
}

void CanonicModel::Cylindrical(const QelMathPoint& point, double& rho, double& z) const {
  const QelMathVector offsetFromAxis = point - origin;
  z = offsetFromAxis.Dot(axis);
  rho = (offsetFromAxis - axis * z).Norm();
}

double CanonicModel::SignedDistance(const QelMathPoint& point) const {
  if (kind == CanonicKind::kPlane) return (point - origin).Dot(axis);
  double rho, z;
  Cylindrical(point, rho, z);
  switch (kind) {
    case CanonicKind::kCylinder:
      return rho - radius;
    case CanonicKind::kCone:
      return std::cos(slope) * rho + std::sin(slope) * z - offset;
    default:
      // With radius 5 and minor 2, a point at rho 8, z 0 gives hypot(3, 0) - 2 = 1.
      return std::hypot(rho - radius, z) - minor;
  }
}

CanonicModel CanonicModel::Moved(const double* delta) const {
  CanonicModel moved = *this;
  QelMathVector first, second;
  // Polish differentiates and then steps through separate calls, so the same axis must give the
  // same two directions each time.
  CrossBasis(axis, first, second);
  moved.axis = (axis + first * delta[0] + second * delta[1]).Normalized();
  if (kind == CanonicKind::kPlane) {
    moved.origin = origin + axis * delta[2];
    return moved;
  }
  moved.origin = origin + first * delta[2] + second * delta[3];
  switch (kind) {
    case CanonicKind::kCylinder:
      moved.radius += delta[4];
      break;
    case CanonicKind::kCone:
      moved.slope += delta[4];
      moved.offset += delta[5];
      break;
    default:
      moved.radius += delta[4];
      moved.minor += delta[5];
      // Only the torus has a shift along the axis: a cylinder slides on itself, and a cone takes
      // up the shift in its offset.
      moved.origin += axis * delta[6];
      break;
  }
  return moved;
}

void CanonicModel::CenterOn(const QelMathPoint& point) {
  if (kind == CanonicKind::kPlane) {
    origin = point - axis * (point - origin).Dot(axis);
    return;
  }
  const double shift = (point - origin).Dot(axis);
  // Keeps the cone in place as z is measured anew: with sin(slope) 0.5, offset 4 and shift 2, the
  // offset becomes 3.
  if (kind == CanonicKind::kCone) offset -= std::sin(slope) * shift;
  // A torus keeps its origin, which is the centre of its meridian circles' ring and not a free
  // point on the axis.
  if (kind != CanonicKind::kTorus) origin += axis * shift;
}

double LargestDistance(const CanonicModel& model, const std::vector<CanonicSample>& samples) {
  double largest = 0;
  for (const CanonicSample& sample : samples) {
    largest = std::max(largest, std::abs(model.SignedDistance(sample.point)));
  }
  return largest;
}

CanonicModel Polish(const CanonicModel& start, const std::vector<CanonicSample>& samples,
                    const std::vector<double>& weights, double scale) {
  const int n = start.CountParameters();
  CanonicModel model = start;
  double cost = SumOfSquares(model, samples, weights);
  double damping = 1e-6;
  std::vector<double> row(n);
  for (int step = 0; step < kPolishSteps; ++step) {
    // Normal equations from central differences; angles step by h / scale.
    QelMathNxNFullSymMatrix normal(n, 0.0);
    double gradient[kMaxParameters] = {};
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const double w = weights[i];
      if (w == 0) continue;
      const double r = model.SignedDistance(samples[i].point);
      for (int k = 0; k < n; ++k) {
        double delta[kMaxParameters] = {};
        // The two tilts and the cone's slope are angles; the other parameters are lengths, whose
        // step follows the scale.
        const bool isAngle = k < 2 || (model.kind == CanonicKind::kCone && k == 4);
        const double h = isAngle ? 1e-7 : 1e-7 * scale;
        delta[k] = h;
        const double up = model.Moved(delta).SignedDistance(samples[i].point);
        delta[k] = -h;
        const double down = model.Moved(delta).SignedDistance(samples[i].point);
        row[k] = w * (up - down) / (2 * h);
      }
      for (int a = 0; a < n; ++a) {
        gradient[a] += row[a] * w * r;
        for (int b = 0; b <= a; ++b) normal.AddToCoef(a, b, row[a] * row[b]);
      }
    }
    bool improved = false;
    for (int attempt = 0; attempt < 10 && !improved; ++attempt) {
      QelMathNxNFullSymMatrix damped = normal;
      double move[kMaxParameters];
      for (int a = 0; a < n; ++a) {
        // The small term keeps the diagonal positive for a parameter that moves no residual.
        damped.AddToCoef(a, a, damping * (normal.GetCoef(a, a) + 1e-30));
        move[a] = -gradient[a];
      }
      if (damped.SolveCholesky(move) != 0) {
        damping *= 10;
        continue;
      }
      const CanonicModel trial = model.Moved(move);
      const double trialCost = SumOfSquares(trial, samples, weights);
      // Only a finite, lower cost is accepted, so the result is never worse than the start.
      if (std::isfinite(trialCost) && trialCost < cost) {
        const bool converged = cost - trialCost <= 1e-14 * cost;
        model = trial;
        cost = trialCost;
        damping = std::max(damping / 10, 1e-12);
        improved = true;
        if (converged) return model;
      } else {
        damping *= 10;
      }
    }
    // Also ends a perfect fit: no trial can go below a cost of 0.
    if (!improved) break;
  }
  return model;
}

CanonicModel FitWithin(const CanonicModel& start, const std::vector<CanonicSample>& samples,
                       double tolerance, double scale) {
  std::vector<double> weights(samples.size(), 1.0);
  CanonicModel model = Polish(start, samples, weights, scale);
  CanonicModel best = model;
  double bestLargest = LargestDistance(model, samples);
  // Lawson's reweighting: each weight grows with its own residual, which drives the weighted
  // least squares towards the least maximum.
  for (int round = 0; round < kReweightRounds && bestLargest > tolerance; ++round) {
    double total = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
      // The root offsets the squaring in the cost: a residual a quarter of bestLargest halves the
      // weight and quarters its square. A zero residual drops its sample for the later rounds.
      weights[i] *= std::sqrt(std::abs(model.SignedDistance(samples[i].point)) / bestLargest);
      total += weights[i] * weights[i];
    }
    if (!(total > 0)) break;
    // Brings the mean squared weight back to 1, so repeated factors do not shrink the cost.
    for (double& w : weights) w /= std::sqrt(total / samples.size());
    model = Polish(model, samples, weights, scale);
    const double largest = LargestDistance(model, samples);
    // A round can raise the maximum, so the best model is kept apart while the rounds go on from
    // the latest.
    if (largest < bestLargest) {
      best = model;
      bestLargest = largest;
    }
  }
  return best;
}

}  // namespace galvorn::analysis
