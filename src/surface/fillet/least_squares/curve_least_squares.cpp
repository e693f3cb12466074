/*
 * Refines a least-squares B-spline until its distance to the points meets a tolerance or a limit
 * on spans is reached. Run repeats a cycle: solve on the current knots, build a temporary curve,
 * let MeasurePass collect deviations per span, let InsertKnots split the bad spans, and hand the
 * new knot vector back to the approximation. The approximation holds the state that lasts between
 * passes; a Pass lives for one turn. MakeCurve reads whatever was solved last, so Solve must
 * follow every change of knots.
 */
#include "surface/fillet/least_squares/curve_least_squares.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "surface/fillet/least_squares/bspline_approximation.h"

namespace galvorn {

namespace {

/// The deviations of one measured fit, per knot span, and the knots it was made on.
struct Pass {
  // Distinct knots, each with its multiplicity at the same index. InsertKnots lengthens these two
  // arrays but not the span arrays, which keep describing the spans that were measured.
  std::vector<double> knots;
  std::vector<int> multiplicities;
  // The sum and the parameter-weighted sum of the deviations exist for their quotient, the
  // parameter at which a span is split.
  std::vector<double> spanMax, spanSum, spanWeighted;
  std::vector<int> spanCount;
  double max = 0;
  double total = 0;

  explicit Pass(const QelKnotVector& vector)
      : knots(vector.GetKnots(), vector.GetKnots() + vector.GetNumberOfKnots()),
        multiplicities(vector.GetMultiplicities(),
                       vector.GetMultiplicities() + vector.GetNumberOfKnots()) {
    const int spans = SpanCount();
    spanMax.assign(spans, 0.0);
    spanSum.assign(spans, 0.0);
    spanWeighted.assign(spans, 0.0);
    spanCount.assign(spans, 0);
  }
  int SpanCount() const { return static_cast<int>(knots.size()) - 1; }
  void Clear() {
    std::fill(spanMax.begin(), spanMax.end(), 0.0);
    std::fill(spanSum.begin(), spanSum.end(), 0.0);
    std::fill(spanWeighted.begin(), spanWeighted.end(), 0.0);
    std::fill(spanCount.begin(), spanCount.end(), 0);
    max = total = 0;
  }
};

/// Inserts into the knots of the pass one knot in each span that misses the tolerance, worst
/// first, at the deviation-weighted mean parameter of its points. Answers the new knot count.
int InsertKnots(Pass& pass, int passIndex, int degree, double tolerance, int maxSpans,
                double minimumSpan, double parameterEpsilon);

/// The distances of the points to the curve, gathered per span of the pass. A platform error of
/// the distance leaves the pass without deviations.
void MeasurePass(const QelGeoFactory* factory, const QelSoftwareConfiguration* configuration,
                 const QelCurve* curve, int dimension, int pointCount, const double* points,
                 const double* parameters, Pass& pass);

}  // namespace

QelFrFFSBlsCurve::QelFrFFSBlsCurve(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                   const QelKnotVector& knots, int emphasisedCount,
                                   const int* emphasised, int dimension, int pointCount,
                                   const double* points, const double* parameters, int tangentCount,
                                   const int* tangentIndices, const double* tangents,
                                   double smoothing)
    : _Factory(factory), _Configuration(configuration) {
  // Without a factory the default tolerance is used, so the approximation can be built and solved,
  // though MakeCurve then returns null.
  const QelTolerance& tolerance = factory ? *factory->GetTolerance() : QelGetDefaultTolerance();
  _Approximation = std::make_unique<QelFrFFSBsplineApp>(
      configuration, knots, emphasisedCount, emphasised, dimension, pointCount, points, parameters,
      tangentCount, tangentIndices, tangents, smoothing, tolerance.GetZeroRatio());
}

QelFrFFSBlsCurve::~QelFrFFSBlsCurve() = default;

QelCurve* QelFrFFSBlsCurve::MakeCurve() const {
  if (!_Approximation || !_Factory) return nullptr;
  QelKnotVector knots;
  int dimension = 0;
  const std::unique_ptr<double[]> result(_Approximation->GetResult(knots, dimension));
  // Only points of 3 or 4 values make a curve. With 4 values the fourth is the weight and the
  // first three become the pole as they stand, without division by it.
  if (!result || (dimension != 3 && dimension != 4)) return nullptr;
  const int count = knots.GetNumberOfControlPoints();
  QelMathSetOfPoints poles(count);
  std::vector<double> weights(dimension == 4 ? count : 0);
  for (int i = 0; i < count; ++i) {
    const double* value = result.get() + static_cast<size_t>(i) * dimension;
    poles.SetPoint(QelMathPoint(value[0], value[1], value[2]), i);
    if (dimension == 4) weights[i] = value[3];
  }
  return _Factory->CreateNurbsCurve(knots, dimension == 4, poles,
                                    dimension == 4 ? weights.data() : nullptr, 0);
}

double QelFrFFSBlsCurve::Run(double tolerance, int maxSpans) {
  if (!_Approximation || !_Factory) QelVyrRaiseNull();
  const QelTolerance& model = *_Factory->GetTolerance();
  const double parameterEpsilon = model.GetNoiseRatio();
  QelSoftwareConfiguration* configuration = _Configuration.GetSoftwareConfiguration();

  if (maxSpans < 1) return 0;
  _Approximation->Solve();
  QelTemporary<QelCurve> curve(MakeCurve());
  // The refinement needs a curve of degree 3 or more; below that the first fit stays as solved and
  // the answer is 0.
  if (!curve || !curve->GetKnotVector() || curve->GetKnotVector()->GetDegree() < 3) return 0;
  const int degree = curve->GetKnotVector()->GetDegree();

  int dimension = 0, pointCount = 0;
  const double* parameters = nullptr;
  const double* points = nullptr;
  _Approximation->GetData(dimension, pointCount, parameters, points);
  if (!parameters || !points || pointCount < 1) return 0;
  // The shortest span that is split: a thousandth of the parameters' range at every model size.
  // The model's resolution times the range, a length times a range of lengths, grows against the
  // range with the scale: from a model size of about 150 no span of a fillet's spine could be
  // split, and the fit stopped far off its rows. At scale 1 the two are the same number.
  const double minimumSpan =
      model.GetUnitResolution() * (parameters[pointCount - 1] - parameters[0]);

  // Infinity keeps the first pass from counting as worse than a previous one.
  double previousMax = std::numeric_limits<double>::infinity();
  double previousTotal = previousMax;
  int worsening = 0;
  QelKnotVector kept = *curve->GetKnotVector();
  // The loop has no condition of its own. It ends on the tolerance, the span limit, a pass that
  // inserts no knot, the third worsening in a row, or a solve that gives no curve; otherwise the
  // next turn starts with at least one more knot.
  for (int passIndex = 0;; ++passIndex) {
    if (passIndex > 0) {
      _Approximation->Solve();
      curve.Reset(MakeCurve());
      if (!curve || !curve->GetKnotVector()) return previousMax;
    }
    // A copy, because the curve is released below before these knots may be stored in `kept`.
    const QelKnotVector passKnots = *curve->GetKnotVector();
    Pass pass(passKnots);
    const int spanCount = pass.SpanCount();
    MeasurePass(_Factory, configuration, curve.Get(), dimension, pointCount, points, parameters,
                pass);

    // Both the largest and the total deviation must rise over the previous pass. If only one
    // rises, the counter returns to 0, so two worsening passes in a row are tolerated and the
    // third stops the loop.
    if (pass.max > previousMax && pass.total > previousTotal) {
      if (++worsening > 2) {
        // Oscillation: back to the last knot vector whose pass did not worsen.
        _Approximation->SetKnotVector(kept);
        _Approximation->Solve();
        return pass.max;
      }
    } else {
      worsening = 0;
    }
    curve.Reset();
    previousMax = pass.max;
    previousTotal = pass.total;
    // The maximum is 0 when the measurement was abandoned on a platform error, so with a tolerance
    // of 0 or more such a pass ends the loop here.
    if (pass.max <= tolerance || spanCount >= maxSpans) return pass.max;

    const int count =
        InsertKnots(pass, passIndex, degree, tolerance, maxSpans, minimumSpan, parameterEpsilon);
    if (count == spanCount + 1) return pass.max;  // no knot was inserted
    // Only the knots of a pass that did not worsen are kept, as the state to return to if the fit
    // starts to oscillate.
    if (worsening == 0) kept = passKnots;

    std::unique_ptr<QelError> error;
    // Built from the arrays InsertKnots has just extended, with the degree of the first fit.
    const QelKnotVector refined(&model, error, degree, 0, count, pass.knots.data(),
                                pass.multiplicities.data(), 0);
    if (error) error->Throw();
    _Approximation->SetKnotVector(refined);
  }
}

namespace {

int InsertKnots(Pass& pass, int passIndex, int degree, double tolerance, int maxSpans,
                double minimumSpan, double parameterEpsilon) {
  std::vector<double>& knots = pass.knots;
  std::vector<int>& multiplicities = pass.multiplicities;
  // Read before any insertion, since SpanCount follows the knot array and would grow with it,
  // while the span arrays keep their size.
  const int spanCount = pass.SpanCount();
  int count = spanCount + 1;
  for (int round = 0; round < spanCount; ++round) {
    // Among equal deviations the first span wins. Spans already dealt with are set to 0, so each
    // round finds the next worst.
    const int best = static_cast<int>(std::max_element(pass.spanMax.begin(), pass.spanMax.end()) -
                                      pass.spanMax.begin());
    const double deviation = pass.spanMax[best];
    // `count` is the number of knots, one more than the spans: with a limit of 10 spans insertion
    // stops at 11 knots.
    if (count > maxSpans || deviation <= tolerance) break;
    // From the third pass on, spans far off the tolerance take a multiple knot.
    int multiplicity = 1;
    if (passIndex >= 2) {
      if (deviation > 100 * tolerance) {
        // A knot of this multiplicity leaves the curve two continuous derivatives, and the milder
        // case below leaves three. For degree 5 and tolerance 0.001, a deviation of 0.2 gives
        // multiplicity 3 and one of 0.05 gives 2.
        multiplicity = degree - 2;
      } else if (deviation > 10 * tolerance) {
        multiplicity = degree - 3;
      }
    }
    // For degree 3 the milder case comes to 0, which is raised to a simple knot.
    multiplicity = std::max(multiplicity, 1);
    // Cleared before the tests that may skip the span; otherwise the following rounds would pick
    // the same span again.
    pass.spanMax[best] = 0;
    // A span with one point, or with fewer than three when the degree is above 3, is not split, as
    // its parts would have too few points to determine the added poles.
    if (pass.spanCount[best] == 1 || (pass.spanCount[best] < 3 && degree > 3)) continue;
    if (passIndex >= 2) {
      for (int neighbour : {best - 1, best + 1}) {
        // Neighbours with no more points than the degree sit out this pass, so that sparse spans
        // beside a new knot are not split at the same time.
        if (neighbour >= 0 && neighbour < spanCount && pass.spanCount[neighbour] <= degree) {
          pass.spanMax[neighbour] = 0;
        }
      }
    }
    // Deviations 0.1 at parameter 0.2 and 0.3 at 0.6 give (0.02 + 0.18) / 0.4 = 0.5, closer to the
    // worse point.
    double value = pass.spanWeighted[best] / pass.spanSum[best];
    // The place is searched for because earlier insertions have shifted the knots, and `best`
    // counts the spans as measured. The value then lies between knots place - 1 and place.
    int place =
        static_cast<int>(std::upper_bound(knots.begin(), knots.end(), value) - knots.begin());
    // A mean outside the knots, or on the last one, has no knot on one side; the middle of the
    // nearest end span is used instead.
    if (place < 1) {
      place = 1;
      value = (knots[0] + knots[1]) / 2;
    } else if (place >= count) {
      place = count - 1;
      value = (knots[count - 2] + knots[count - 1]) / 2;
    }
    if (std::fabs(knots[place] - knots[place - 1]) <= minimumSpan) continue;
    // A value practically on an existing knot would make a span of almost no length, so the middle
    // of the span replaces it.
    if (std::fabs(value - knots[place]) <= parameterEpsilon ||
        std::fabs(value - knots[place - 1]) <= parameterEpsilon) {
      value = (knots[place] + knots[place - 1]) / 2;
    }
    knots.insert(knots.begin() + place, value);
    multiplicities.insert(multiplicities.begin() + place, multiplicity);
    ++count;
  }
  return count;
}

void MeasurePass(const QelGeoFactory* factory, const QelSoftwareConfiguration* configuration,
                 const QelCurve* curve, int dimension, int pointCount, const double* points,
                 const double* parameters, Pass& pass) {
  const int spanCount = pass.SpanCount();
  try {
    // One distance object serves every point: the default point given here is replaced before each
    // run, and the curve stays the same.
    std::unique_ptr<QelDistanceMinPtCrv> distance(
        QelCreateDistanceMin(factory, configuration, QelMathPoint(), curve, QelSkillAdvanced));
    int span = 0;
    for (int i = 0; i < pointCount; ++i) {
      // A parameter equal to a knot stays in the span that ends there, and the last span also
      // takes what lies beyond the last knot. The index only grows, so the parameters must not
      // decrease.
      if (parameters[i] > pass.knots[span + 1] && span + 1 < spanCount) ++span;
      const double* value = points + static_cast<size_t>(i) * dimension;
      // Only the first three values enter the distance; a fourth is not measured.
      distance->SetPoint(QelMathPoint(value[0], value[1], value[2]));
      distance->Run();
      const double d = distance->GetDistance();
      pass.max = i == 0 ? d : std::max(pass.max, d);
      pass.spanMax[span] = std::max(pass.spanMax[span], d);
      pass.total += d;
      pass.spanSum[span] += d;
      pass.spanWeighted[span] += d * parameters[i];
      ++pass.spanCount[span];
    }
  } catch (const QelError&) {
    // Part of the points may already be summed when the error comes. Clearing them keeps a
    // half-measured pass from choosing where knots go.
    pass.Clear();  // the pass measures nothing
  }
}

}  // namespace
}  // namespace galvorn
