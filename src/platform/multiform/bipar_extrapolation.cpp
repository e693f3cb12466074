// A bipar continued beyond an iso-parametric line by its Taylor polynomial across the line.

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/multiform/bipar_operators.h"
#include "galvorn/platform/spline/kernels.h"

namespace galvorn {
namespace {

constexpr int kLineOfConstantU = 0;

/// Where the derivatives across the line are taken: an arc, from 1, and the local parameter.
struct Side {
  int arc;
  double local;
  double span;
};

/// The arc on the side opposite to the extension, or the only one there is. Nothing outside the
/// range of the knots.
std::optional<Side> SideOfDerivatives(const QelKnotVector& knots, double iso, int orientation) {
  const double epsilon = knots.GetKnotEpsilon();
  if (iso < knots.GetFirstKnot() - epsilon || iso > knots.GetLastKnot() + epsilon) return {};
  iso = std::clamp(iso, knots.GetFirstKnot(), knots.GetLastKnot());
  Side side{};
  knots.ConvertGlobalToLocalParameter(iso, side.local, side.arc);
  double low;
  knots.GetInternalExtremities(side.arc, low, side.span);
  const bool fromBelow = orientation > 0;
  if (fromBelow && side.local <= epsilon && side.arc > 1) {
    --side.arc;
    knots.GetInternalExtremities(side.arc, low, side.span);
    side.local = side.span;
  } else if (!fromBelow && side.local >= side.span - epsilon &&
             side.arc < knots.GetNumberOfArcs()) {
    ++side.arc;
    knots.GetInternalExtremities(side.arc, low, side.span);
    side.local = 0.0;
  }
  return side;
}

/// The Bezier poles over [0, 1] of sum over k of derivatives[k] (h x)^k / k!, with rows of
/// `width`: b_i = sum over k <= i of C(i, k) / C(m, k) c_k.
std::vector<double> TaylorToBezier(const std::vector<double>& derivatives, int order, int width,
                                   double h) {
  std::vector<double> coefficients(derivatives.size());
  double factor = 1.0;
  for (int k = 0; k <= order; ++k) {
    if (k > 0) factor *= h / k;
    for (int c = 0; c < width; ++c)
      coefficients[k * width + c] = derivatives[k * width + c] * factor;
  }
  std::vector<double> poles(derivatives.size(), 0.0);
  for (int i = 0; i <= order; ++i) {
    for (int k = 0; k <= i; ++k) {
      const double weight = QelBinomial(i, k) / QelBinomial(order, k);
      for (int c = 0; c < width; ++c) poles[i * width + c] += weight * coefficients[k * width + c];
    }
  }
  return poles;
}

/// The poles of the Taylor arc of rho X where rho - 1 is the monomial (t - iso)^power / power!:
/// the derivatives C(j, power) X(j - power).
std::vector<double> FactorRates(const std::vector<double>& derivatives, int order, int width,
                                double h, int power) {
  std::vector<double> shifted(derivatives.size(), 0.0);
  for (int j = power; j <= order; ++j) {
    for (int c = 0; c < width; ++c) {
      shifted[j * width + c] = QelBinomial(j, power) * derivatives[(j - power) * width + c];
    }
  }
  return TaylorToBezier(shifted, order, width, h);
}

/// Makes every weight pole of a rational continuation at least a twentieth of its weight on the
/// line, where the Taylor arc of the weights falls to zero or below. The homogeneous rows X are
/// then continued as rho X with rho = 1 + a (t - iso) + b (t - iso)^2 / 2, one factor for all of
/// them: the points, and their derivatives across up to the order, keep their places on the line,
/// so the continuity does not change, while the weights move. The factor nearest to none is
/// sought over a bounded set of b. Answers false when none serves.
bool KeepWeightsPositive(const std::vector<double>& derivatives, int order, int width, double h,
                         std::vector<double>& poles) {
  bool positive = true;
  for (std::size_t w = 3; w < poles.size(); w += 4) positive = positive && poles[w] > 0.0;
  if (positive) return true;
  const std::vector<double> linear = FactorRates(derivatives, order, width, h, 1);
  const std::vector<double> quadratic =
      order >= 2 ? FactorRates(derivatives, order, width, h, 2) : std::vector<double>();
  // The interval of a for one b; empty when low > high.
  const auto interval = [&](double b, double& low, double& high) {
    low = -std::numeric_limits<double>::infinity();
    high = std::numeric_limits<double>::infinity();
    for (std::size_t w = 3; w < poles.size(); w += 4) {
      const double floor = 0.05 * derivatives[w % width];
      const double value = poles[w] + (quadratic.empty() ? 0.0 : b * quadratic[w]);
      if (!(floor > 0.0)) return false;
      if (linear[w] > 0.0) {
        low = std::max(low, (floor - value) / linear[w]);
      } else if (linear[w] < 0.0) {
        high = std::min(high, (floor - value) / linear[w]);
      } else if (!(value >= floor)) {
        return false;
      }
    }
    return low <= high;
  };
  // b in units of 1 / h^2: 0, then +-2^k for k from -6 to 12.
  std::vector<double> choices = {0.0};
  if (!quadratic.empty()) {
    for (int k = -6; k <= 12; ++k) {
      const double b = std::ldexp(1.0, k) / (h * h);
      choices.push_back(b);
      choices.push_back(-b);
    }
  }
  for (double b : choices) {
    double low = 0, high = 0;
    if (!interval(b, low, high)) continue;
    const double a = std::clamp(0.0, low, high);
    for (std::size_t i = 0; i < poles.size(); ++i) {
      poles[i] += a * linear[i] + (quadratic.empty() ? 0.0 : b * quadratic[i]);
    }
    return true;
  }
  return false;
}

}  // namespace

QelBasicExtrapolNurbsBipar::QelBasicExtrapolNurbsBipar(QelSoftwareConfiguration* configuration,
                                                       const QelMathNurbsBipar* bipar,
                                                       int isoDirection, double isoParameter,
                                                       double rangeStart, double rangeEnd,
                                                       double extrapolationParameter,
                                                       int continuityOrder, int orientation)
    : _Configuration(configuration),
      _Input(bipar && !bipar->IsEmpty() ? std::make_unique<QelFrFNurbsBipar>(*bipar) : nullptr),
      _IsoDirection(isoDirection),
      _IsoParameter(isoParameter),
      _RangeStart(std::min(rangeStart, rangeEnd)),
      _RangeEnd(std::max(rangeStart, rangeEnd)),
      _Extrapolation(extrapolationParameter),
      _Continuity(continuityOrder),
      _Orientation(orientation) {}

void QelBasicExtrapolNurbsBipar::Run() {
  _Result.reset();
  if (!_Input || !(_Extrapolation > 0.0) || !(_RangeEnd > _RangeStart)) return;
  const int across = _IsoDirection == kLineOfConstantU ? kAlongU : kAlongV;
  const QelKnotVector& acrossKnots = *_Input->GetKnotVector(across);
  const std::optional<Side> side = SideOfDerivatives(acrossKnots, _IsoParameter, _Orientation);
  if (!side) return;

  // The rows along the line and their derivatives across it, in homogeneous coordinates.
  QelMathNurbsMultiForm rows = _Input->CopyRows(across);
  const QelSpline spline = rows.GetHomogeneousSpline();
  const int order = std::max(_Continuity, 1);
  std::vector<double> derivatives(static_cast<std::size_t>(order + 1) * spline.width);
  QelEvalSpline(spline, side->arc, side->local, order, derivatives.data());

  const double length = _Extrapolation * side->span;
  const double towards = _Orientation < 0 ? -1.0 : 1.0;
  std::vector<double> poles = TaylorToBezier(derivatives, order, spline.width, towards * length);
  const int stride = spline.width / rows.GetNumberOfForms();
  if (stride == 4 &&
      !KeepWeightsPositive(derivatives, order, spline.width, towards * length, poles)) {
    return;
  }
  if (towards < 0.0) {  // the poles ran from the line downwards
    for (int i = 0, j = order; i < j; ++i, --j) {
      std::swap_ranges(poles.begin() + i * spline.width, poles.begin() + (i + 1) * spline.width,
                       poles.begin() + j * spline.width);
    }
  }
  const double start = towards > 0.0 ? _IsoParameter : _IsoParameter - length;
  const QelSpline continued{
      QelKnotVector::CreateOneArc(order, start, start + length, acrossKnots.GetTolerance()),
      spline.width, std::move(poles)};

  try {
    QelFrFNurbsBipar result = *_Input;
    result.SetSoftwareConfiguration(_Configuration);
    rows.SetHomogeneousSpline(continued);
    result.SetGlobal(rows, across);
    const double acrossRange[2] = {start, start + length};
    const double alongRange[2] = {_RangeStart, _RangeEnd};
    if (across == kAlongU) {
      result.ActiveSplit(acrossRange, alongRange);
    } else {
      result.ActiveSplit(alongRange, acrossRange);
    }
    _Result = std::make_unique<QelFrFNurbsBipar>(std::move(result));
  } catch (const QelMathInputError&) {
    // a range that misses the bipar
  }
}

QelFrFNurbsBipar* QelBasicExtrapolNurbsBipar::GetResult() const {
  return _Result ? new QelFrFNurbsBipar(*_Result) : nullptr;
}

}  // namespace galvorn
