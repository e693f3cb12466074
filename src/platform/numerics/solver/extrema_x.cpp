/*
 * Finds the parameter at which a function of one variable is lowest or highest over an interval,
 * and from both the range of its values. A maximum is sought as the minimum of the function times
 * -1, so one search serves both. Where the function splits into polynomials, the candidates are
 * the bounds and the roots of the derivative; otherwise it is sampled and each valley among the
 * samples is refined. The candidates go to a LowestPoint, which keeps the best one and remembers a
 * failure.
 */
#include <algorithm>
#include <cmath>

#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "galvorn/platform/numerics/solver/bracketed.h"
#include "galvorn/platform/numerics/solver/extrema.h"
#include "platform/numerics/solver/sampling.h"

namespace galvorn {
namespace {

using numerics::PolynomialSpan;
using numerics::Sample;

constexpr int kLeastStepsPerPiece = 4;
// A later candidate must be lower by more than this share of the best value, so rounding does not
// move the answer between equal minima.
constexpr double kTieRatio = 4.0 * numerics::kEpsilon;

/// Keeps the lowest of the values offered, and on a tie the first.
class LowestPoint {
 public:
  // The greatest double gives way to an ordinary first offer. If no finite value is offered, the
  // parameter stays at the start.
  explicit LowestPoint(double start) : _Best{start, QeldoubleMax} {}

  // A value that is not finite marks the search as failed but leaves the best point as it was.
  void Offer(double x, double value) {
    if (!std::isfinite(value)) {
      Fail();
    } else if (value < _Best.value - kTieRatio * std::abs(_Best.value)) {
      _Best = {x, value};
    }
  }
  // Later offers do not clear a failure, though they can still improve the point.
  void Fail() { _Diagnostic = QelMathKO; }

  double GetParameter() const { return _Best.x; }
  QelMathDiagnostic GetDiagnostic() const { return _Diagnostic; }

 private:
  Sample _Best;
  QelMathDiagnostic _Diagnostic = QelMathOK;
};

void OfferCriticalPoints(const PolynomialSpan& span, double sign, LowestPoint& lowest) {
  const QelMathInterval local = span.GetLocalInterval();
  // The bounds are candidates because a minimum there need not have a derivative of zero. The
  // start goes first to win a tie: for the maximum of x * x over [-1, 1], both bounds give 1 and
  // the answer is -1.
  std::vector<double> candidates = {local.GetStart()};
  if (span.polynomial->GetDerivative().Solve(local, candidates) != QelMathOK) lowest.Fail();
  candidates.push_back(local.GetEnd());
  // The polynomial takes local parameters, while the answer is kept in those of the whole
  // function.
  for (const double x : candidates) lowest.Offer(span.ToGlobal(x), sign * span.polynomial->Eval(x));
}

void OfferSampledValleys(const QelMathFunctionX& f, const QelMathInterval& interval, double sign,
                         LowestPoint& lowest) {
  std::vector<Sample> samples = numerics::SampleSmoothPieces(
      f, interval, std::max(1, f.GetChebyshevConfidenceParametre()), kLeastStepsPerPiece);
  // The samples hold values of f itself, so they take the sign here to agree with `height`.
  for (Sample& sample : samples) sample.value *= sign;
  const auto height = [&](double x) { return sign * f.Eval(x); };

  const std::size_t last = samples.size() - 1;
  for (std::size_t i = 0; i <= last; ++i) {
    const Sample& sample = samples[i];
    // At either end the sample stands in for its missing neighbour, so the bracket there reaches
    // to one side only.
    const Sample& before = samples[i == 0 ? 0 : i - 1];
    const Sample& after = samples[std::min(i + 1, last)];
    lowest.Offer(sample.x, sample.value);
    // Strict on the left and not on the right, so a flat bottom is searched once. In 3, 1, 1, 2
    // the first 1 is a valley and the second is not.
    const bool isValley = (i == 0 || sample.value < before.value) && sample.value <= after.value;
    if (!isValley) continue;
    const QelSearchResult bottom =
        FindBracketedMinimum(height, before.x, after.x, sample.x, sample.value);
    // The best point reached is still offered, so the caller gets a usable parameter along with
    // the failure.
    if (!bottom.converged) lowest.Fail();
    lowest.Offer(bottom.x, bottom.value);
  }
}

/// Appends the global minimum of sign x f.
QelMathDiagnostic AppendLowest(const QelMathFunctionX& f, const QelMathInterval& interval,
                               double sign, QelMathSetOfPointsND& result) {
  LowestPoint lowest(interval.GetStart());
  if (numerics::IsSearchable(interval)) {
    const std::vector<PolynomialSpan> spans = numerics::SplitIntoPolynomials(f, interval);
    for (const PolynomialSpan& span : spans) OfferCriticalPoints(span, sign, lowest);
    // Sampling is only for a function that yields no polynomial spans.
    if (spans.empty()) OfferSampledValleys(f, interval, sign, lowest);
  } else {
    lowest.Fail();
  }
  // One parameter is appended whether or not the search succeeded, and points already in the set
  // stay.
  result.AddPoint(lowest.GetParameter());
  return lowest.GetDiagnostic();
}

}  // namespace

QelMathDiagnostic MaximizeFunctionX(const QelMathFunctionX& f, const QelMathInterval& interval,
                                    QelMathSetOfPointsND& result, const QelMathAttrList* /*unused*/,
                                    const QelSoftwareConfiguration* /*configuration*/) {
  // The result is the parameter of the maximum, not its value.
  return AppendLowest(f, interval, -1.0, result);
}

QelMathDiagnostic MaximizeVectorNormX(const QelMathPolynomX& x, const QelMathPolynomX& y,
                                      const QelMathPolynomX* z, const QelMathInterval& interval,
                                      QelMathSetOfPointsND& result,
                                      const QelMathAttrList* attributes,
                                      const QelSoftwareConfiguration* configuration) {
  // The norm is greatest where its square is, and the square is itself a polynomial, so no root
  // has to be taken.
  QelMathPolynomX squaredNorm;
  Product(x, x, squaredNorm);
  QelMathPolynomX square;
  for (const QelMathPolynomX* coordinate : {&y, z}) {
    // A null z means a vector of two coordinates.
    if (!coordinate) continue;
    Product(*coordinate, *coordinate, square);
    squaredNorm.Add(square);
  }
  return MaximizeFunctionX(squaredNorm, interval, result, attributes, configuration);
}

QelMathInterval QelMathFunctionX::ComputeOptimalImage(const QelMathInterval& domain,
                                                      QelMathDiagnostic* diagnostic) const {
  // Nobody to tell: a failed search is not answered as an image.
  const auto refuse = [&](const char* why) {
    QelRaiseInvalidValue(QelInputErrorClass::kMath, "domain",
                         QelDescribeValue("[%s, %s] %s", QelNumberText(domain.GetStart()).c_str(),
                                          QelNumberText(domain.GetEnd()).c_str(), why));
  };
  // Checked first so that such a domain gets its own message rather than the one about a failed
  // search.
  if (!diagnostic && !numerics::IsSearchable(domain)) refuse("is not a finite interval");
  QelMathSetOfPointsND lowest(1), highest(1);
  const QelMathDiagnostic low = AppendLowest(*this, domain, 1.0, lowest);
  const QelMathDiagnostic high = AppendLowest(*this, domain, -1.0, highest);
  const bool found = low == QelMathOK && high == QelMathOK;
  // With a diagnostic the failure is reported there, and the interval returned comes from the best
  // points found.
  if (diagnostic) *diagnostic = found ? QelMathOK : QelMathKO;
  if (!diagnostic && !found) {
    refuse(
        "holds a value of the function that is not finite, or an extremum whose search did "
        "not converge");
  }
  // The function is evaluated again because the searches answer parameters only. For x * x over
  // [-1, 2] these are 0 and 2, and the image is [0, 4].
  return QelMathInterval(Eval(lowest.GetPoint(0)[0]), Eval(highest.GetPoint(0)[0]));
}

QelMathDiagnostic MinimizeFunctionX(const QelMathFunctionX& f, const QelMathInterval& interval,
                                    QelMathSetOfPointsND& result, const QelMathAttrList* /*unused*/,
                                    const QelSoftwareConfiguration* /*configuration*/) {
  return AppendLowest(f, interval, 1.0, result);
}

}  // namespace galvorn
