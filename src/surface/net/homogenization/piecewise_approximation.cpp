#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "galvorn/core/input_error.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/band_least_squares.h"
#include "galvorn/platform/stream/levels.h"
#include "surface/net/homogenization/dominant_curves.h"
#include "surface/net/homogenization/net_homogenization.h"

namespace galvorn {

namespace {

using FormPointer = std::unique_ptr<QelFrFNurbsMultiForm>;

/// At most so many refinements of one segment fit.
constexpr int kMaxRefinements = 24;
/// Samples of each form in the two-way deviation.
constexpr int kSampledDeviationPoints = 50;
/// Spans shorter than this many resolutions next to a C1 knot keep it inside a segment.
constexpr double kSmallSpan = 10.0;

/// The natural cubic spline through (x_j, y_j), x rising: the coupling of an input to the dominant,
/// the dominant's knots mapped to their images on the input, read as one smooth map.
class SmoothCoupling {
 public:
  SmoothCoupling(std::vector<double> x, std::vector<double> y)
      : _X(std::move(x)), _Y(std::move(y)), _Curvatures(_X.size(), 0.0) {
    // The second derivatives, 0 at both ends, by the tridiagonal system of the spline.
    const std::size_t n = _X.size();
    if (n < 3) return;
    std::vector<double> diagonal(n, 1.0), upper(n, 0.0), right(n, 0.0);
    for (std::size_t j = 1; j + 1 < n; ++j) {
      const double left = _X[j] - _X[j - 1];
      const double next = _X[j + 1] - _X[j];
      const double lower = left / 6;
      diagonal[j] = (left + next) / 3 - lower * upper[j - 1];
      upper[j] = next / 6 / diagonal[j];
      right[j] = ((_Y[j + 1] - _Y[j]) / next - (_Y[j] - _Y[j - 1]) / left - lower * right[j - 1]) /
                 diagonal[j];
    }
    for (std::size_t j = n - 2; j >= 1; --j)
      _Curvatures[j] = right[j] - upper[j] * _Curvatures[j + 1];
  }

  double Value(double t) const {
    const CubicSpan s = SpanOf(t);
    return s.a * _Y[s.j] + s.b * _Y[s.j + 1] +
           ((s.a * s.a * s.a - s.a) * _Curvatures[s.j] +
            (s.b * s.b * s.b - s.b) * _Curvatures[s.j + 1]) *
               s.h * s.h / 6;
  }
  double Slope(double t) const {
    const CubicSpan s = SpanOf(t);
    return (_Y[s.j + 1] - _Y[s.j]) / s.h - (3 * s.a * s.a - 1) / 6 * s.h * _Curvatures[s.j] +
           (3 * s.b * s.b - 1) / 6 * s.h * _Curvatures[s.j + 1];
  }
  /// Whether the map rises all along: its slope, at the nodes and at 16 points of every span, is
  /// positive, so that it reads the input once, in its order.
  /// The dominant's values the map reads, rising.
  const std::vector<double>& Nodes() const { return _X; }
  bool Rises() const {
    if (_X.size() < 2) return false;
    for (std::size_t j = 0; j + 1 < _X.size(); ++j) {
      if (!(_X[j + 1] > _X[j])) return false;
      for (int k = 0; k <= kRisingSamples; ++k) {
        if (!(Slope(_X[j] + (_X[j + 1] - _X[j]) * k / kRisingSamples) > 0)) return false;
      }
    }
    return true;
  }

 private:
  static constexpr int kRisingSamples = 16;
  struct CubicSpan {
    std::size_t j;
    double h, a, b;
  };
  CubicSpan SpanOf(double t) const {
    std::size_t j = std::upper_bound(_X.begin(), _X.end(), t) - _X.begin();
    j = std::clamp<std::size_t>(j, 1, _X.size() - 1) - 1;
    const double h = _X[j + 1] - _X[j];
    const double b = (t - _X[j]) / h;
    return {j, h, 1 - b, b};
  }

  std::vector<double> _X, _Y, _Curvatures;
};

/// The coupling of an input to the dominant read as one smooth map, when the input is one form
/// with a kept value at every dominant knot and the map rises; else none.
std::optional<SmoothCoupling> CouplingOnTheDominant(const QelFrFNurbsMultiForm& dominant,
                                                    const QelFrFNurbsMultiForm& input, int nKept,
                                                    const double* kept) {
  const QelKnotVector& knots = *dominant.GetKnotVector();
  if (nKept != knots.GetNumberOfKnots() || input.GetNumberOfForms() != 1) return std::nullopt;
  std::vector<double> x, y(kept, kept + nKept);
  for (int k = 1; k <= nKept; ++k) x.push_back(knots.GetKnotValue(k));
  SmoothCoupling coupling(std::move(x), std::move(y));
  if (!coupling.Rises()) return std::nullopt;
  return coupling;
}

/// Least-squares samples of each arc of the fit through its input.
constexpr int kSamplesPerPole = 4;
/// The weight of the equations through the input's points at the dominant's knots, as the
/// platform's fits through knots take it.
constexpr double kThroughCoupling = 1e8;

/// The input read through the smooth coupling, H(u) = M(phi(u)), fitted on `knots` by least squares
/// through its points at every dominant knot, ends held: a curve whose parameter follows the
/// dominant's as the coupling says, with no speed jump at a row for a C2 knot to smooth away.
std::unique_ptr<QelFrFNurbsMultiForm> FitThroughSmoothCoupling(
    QelSoftwareConfiguration* configuration, const QelTolerance* tolerance,
    const QelFrFNurbsMultiForm& input, const SmoothCoupling& coupling,
    const std::vector<double>& dominantKnots, const QelKnotVector& knots) {
  const QelKnotVector& own = *input.GetKnotVector();
  const auto at = [&](double u) {
    return input.EvalPoint(std::clamp(coupling.Value(u), own.GetFirstKnot(), own.GetLastKnot()));
  };
  const int degree = knots.GetDegree();
  const int count = knots.GetNumberOfControlPoints();
  std::vector<double> poles(static_cast<std::size_t>(count) * 3, 0.0);
  const auto hold = [&](int pole, const QelMathPoint& point) {
    for (int c = 0; c < 3; ++c) poles[static_cast<std::size_t>(pole) * 3 + c] = point[c];
  };
  hold(0, at(knots.GetFirstKnot()));
  hold(count - 1, at(knots.GetLastKnot()));
  QelBandLeastSquares equations(poles.data(), count, 3, degree + 1, 1, 1);
  std::vector<double> basis(degree + 1);
  const auto approach = [&](int arc, double local, double u, double scale) {
    knots.EvalBasis(arc, local, 0, basis.data());
    const QelMathPoint point = at(u);
    const double target[3] = {point[0], point[1], point[2]};
    equations.AddEquation(knots.GetFirstControlPointOfArc(arc) - 1, basis.data(), target, scale);
  };
  const double range = knots.GetLastKnot() - knots.GetFirstKnot();
  const int samples = kSamplesPerPole * (degree + 1);
  std::size_t nextKnot = 1;
  for (int arc = 1; arc <= knots.GetNumberOfArcs(); ++arc) {
    double low = 0.0, high = 0.0;
    knots.GetInternalExtremities(arc, low, high);
    const double start = knots.GetKnotValue(arc);
    while (nextKnot + 1 < dominantKnots.size() && dominantKnots[nextKnot] < start) ++nextKnot;
    if (arc > 1 && nextKnot + 1 < dominantKnots.size() && dominantKnots[nextKnot] == start) {
      approach(arc, low, start, kThroughCoupling);
    }
    const double length = high - low;
    for (int s = 0; s < samples; ++s) {
      const double local = low + length * (s + 0.5) / samples;
      approach(arc, local, start + local - low, std::sqrt(length / samples / range));
    }
  }
  equations.Solve();
  std::vector<QelMathPoint> points;
  for (int j = 0; j < count; ++j) {
    points.emplace_back(poles[3 * j], poles[3 * j + 1], poles[3 * j + 2]);
  }
  return std::make_unique<QelFrFNurbsMultiForm>(
      QelMathNurbsMultiForm(configuration, points.data(), 0, knots, 3, 1, nullptr, tolerance));
}

double ProjectedParameter(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                          const QelMathPoint& point, const QelFrFNurbsMultiForm& form) {
  const std::unique_ptr<QelDistanceMinPtMultiForm> projection(
      QelCreateDistanceMin(factory, configuration, point, &form, QelSkillAdvanced));
  projection->SetPoint(point);
  projection->Run();
  return projection->GetParam();
}

/// Samples of each arc of a fit in the refinement along the smooth coupling.
constexpr int kRefinementSamples = 16;
/// The refinement along the smooth coupling stops within this share of the resolution, below it
/// so that the peaks between its samples stay within.
constexpr double kRefinementAim = 0.5;

/// The largest distance from the fit to the input at `kRefinementSamples` points of each arc of
/// the fit, and the fit's parameter there.
std::pair<double, double> FarthestFromInput(QelGeoFactory* factory,
                                            QelSoftwareConfiguration* configuration,
                                            const QelFrFNurbsMultiForm& fit,
                                            const QelFrFNurbsMultiForm& input) {
  const QelKnotVector& knots = *fit.GetKnotVector();
  const std::unique_ptr<QelDistanceMinPtMultiForm> projection(QelCreateDistanceMin(
      factory, configuration, fit.EvalPoint(knots.GetFirstKnot()), &input, QelSkillAdvanced));
  std::pair<double, double> farthest(0.0, knots.GetFirstKnot());
  for (int k = 1; k < knots.GetNumberOfKnots(); ++k) {
    const double low = knots.GetKnotValue(k);
    const double high = knots.GetKnotValue(k + 1);
    for (int s = 0; s <= kRefinementSamples; ++s) {
      const double u = low + (high - low) * s / kRefinementSamples;
      projection->SetPoint(fit.EvalPoint(u));
      projection->Run();
      if (projection->GetDistance() > farthest.first) farthest = {projection->GetDistance(), u};
    }
  }
  return farthest;
}

}  // namespace

/// One stretch of an input between two consecutive imposed rows.
struct QelFrFNetHomogenizationCx2::Piece {
  FormPointer work;
  double w1 = 0.0;
  double w2 = 0.0;
  int k1 = 0;
  int k2 = 0;
  bool whole = false;
  bool smallSpans = false;
  bool first = false;
  bool last = false;
};

void QelFrFNetHomogenizationCx2::ScaleMultiForm(const QelTolerance* tolerance, double factor,
                                                QelFrFNurbsMultiForm* mf,
                                                QelFrFNurbsMultiForm** out) {
  if (!tolerance || !mf) return;
  const QelKnotVector& knots = *mf->GetKnotVector();
  std::vector<double> values;
  std::vector<int> mult;
  for (int k = 1; k <= knots.GetNumberOfKnots(); ++k) {
    values.push_back(knots.GetKnotValue(k) * factor);
    mult.push_back(knots.GetKnotMultiplicity(k));
  }
  const QelKnotVector scaled = BuildKnotVector(tolerance, knots.GetDegree(), 0, values, mult);
  std::vector<QelMathPoint> poles;
  const int count = mf->GetNumberOfCPsByForm();
  const int forms = mf->GetNumberOfForms();
  for (int j = 0; j < count; ++j) {
    const QelMathPoint& pole = mf->GetControlPoints()[j * forms];
    poles.push_back(QelMathPoint(pole.GetX() * factor, pole.GetY() * factor, pole.GetZ() * factor));
  }
  *out =
      new QelFrFNurbsMultiForm(_Configuration, poles.data(), 0, scaled, 3, 1, nullptr, tolerance);
}

void QelFrFNetHomogenizationCx2::ComputeSampledDeviation(QelFrFNurbsMultiForm* ref,
                                                         QelFrFNurbsMultiForm* fit,
                                                         double* deviation, double* where) {
  if (!ref || !fit || !_Factory) return;
  *deviation = 0.0;
  try {
    const auto sweep = [&](const QelFrFNurbsMultiForm& from, const QelFrFNurbsMultiForm& onto,
                           bool fromFit) {
      const double t0 = from.GetKnotVector()->GetFirstKnot();
      const double t1 = from.GetKnotVector()->GetLastKnot();
      const QelMathPoint start = from.EvalPoint(t0);
      const std::unique_ptr<QelDistanceMinPtMultiForm> projection(
          QelCreateDistanceMin(_Factory, _Configuration, start, &onto, QelSkillAdvanced));
      for (int i = 0; i < kSampledDeviationPoints; ++i) {
        const double t = t0 + i * (t1 - t0) / (kSampledDeviationPoints - 1);
        projection->SetPoint(from.EvalPoint(t));
        projection->Run();
        if (projection->GetDistance() > *deviation) {
          *deviation = projection->GetDistance();
          *where = fromFit ? t : projection->GetParam();
        }
      }
    };
    sweep(*ref, *fit, false);
    sweep(*fit, *ref, true);
  } catch (const QelError&) {
    // The values reached so far stand.
  }
}

void QelFrFNetHomogenizationCx2::RefineAtWorstPoint(double where, QelFrFNurbsMultiForm* piece,
                                                    QelCurve* curve, QelFrFNurbsMultiForm* fit,
                                                    const CollectedKnots& collected,
                                                    QelFrFNurbsMultiForm** newFit,
                                                    CollectedKnots& local, double* deviation,
                                                    double* newWhere) {
  if (!piece || !fit || !_Factory) return;
  const double r = _Factory->GetResolution(0);
  *newFit = new QelFrFNurbsMultiForm(*fit);
  const QelKnotVector& knots = *fit->GetKnotVector();
  const int degree = knots.GetDegree();
  std::vector<double> values(knots.GetKnots(), knots.GetKnots() + knots.GetNumberOfKnots());
  std::vector<int> mult(knots.GetMultiplicities(),
                        knots.GetMultiplicities() + knots.GetNumberOfKnots());
  for (double u : values) {
    if (std::fabs(u - where) < r) return;
  }
  double value = where;
  bool snapped = false;
  for (const CollectedKnot& known : collected) {
    if (std::fabs(known.value - where) < kCollectedSnap * r) {
      value = known.value;
      snapped = true;
    }
  }
  QelKnotVector work = knots;
  if (!snapped) {
    const auto at = std::upper_bound(values.begin(), values.end(), value);
    mult.insert(mult.begin() + (at - values.begin()), degree - 2);
    values.insert(at, value);
    work =
        BuildKnotVector(_Factory->GetTolerance(), degree, knots.IsPeriodic() ? 1 : 0, values, mult);
    local.push_back({value, degree - 2});
  }
  QelFrFNurbsMultiForm* refit = SegmentFit(curve, work, true);
  delete *newFit;
  *newFit = refit;
  ComputeSampledDeviation(piece, refit, deviation, newWhere);
}

QelFrFNurbsMultiForm* QelFrFNetHomogenizationCx2::FitSegment(
    const Piece& piece, QelFrFNurbsMultiForm* dominant, int q, int c, bool first, bool last,
    int* smallFlags, double* kept, CollectedKnots& collected, CollectedKnots& local) {
  const double r = _Factory->GetResolution(0);
  const QelKnotVector& knots = *dominant->GetKnotVector();
  QelKnotVector segmentKnots;
  if (_KnotInsertion) {
    FormPointer copy(DominantWithCollected(*dominant, collected));
    copy->ActiveSplit(knots.GetKnotValue(q + 1), knots.GetKnotValue(q + c), 0.0);
    segmentKnots = *copy->GetKnotVector();
  } else {
    std::vector<double> values;
    std::vector<int> mult;
    const int d = knots.GetDegree();
    for (int k = q; k < q + c; ++k) {
      values.push_back(knots.GetKnotValue(k + 1));
      mult.push_back(smallFlags[k] ? d - 2 : knots.GetKnotMultiplicity(k + 1));
    }
    mult.front() = d + 1;
    mult.back() = d + 1;
    segmentKnots =
        BuildKnotVector(_Factory->GetTolerance(), d, knots.IsPeriodic() ? 1 : 0, values, mult);
  }
  const double low = first ? piece.w1 : kept[q];
  const double high = last ? piece.w2 : kept[q + c - 1];
  FormPointer segment(new QelFrFNurbsMultiForm(piece.work->CopyRange(low, high, 0.0)));
  QelFrFNurbsMultiForm* cleaned = segment.get();
  RemoveDegenerateArcs(&cleaned);
  const QelTemporary<QelNurbsCurve> curve(segment->ConvertToNurbsCurve(_Factory));
  FormPointer fit;
  try {
    fit.reset(SegmentFit(curve.Get(), segmentKnots, !piece.smallSpans));
  } catch (const QelError&) {
    throw QelFrFInputError(QelFrFOpeInputError::FailingCreation, "Fitting Small Curve");
  }
  double deviation = 0.0;
  ComputeMaxDeviation(segment.get(), fit.get(), &deviation);
  if (!_KnotInsertion || deviation <= r) return fit.release();

  FormPointer backup(new QelFrFNurbsMultiForm(*fit));
  double v = 0.0;
  double t = 0.0;
  ComputeSampledDeviation(segment.get(), fit.get(), &v, &t);
  double nextV = 0.0;
  double nextT = 0.0;
  int refinements = 0;
  for (; v > r && refinements < kMaxRefinements; ++refinements) {
    QelFrFNurbsMultiForm* refined = nullptr;
    RefineAtWorstPoint(t, segment.get(), curve.Get(), fit.get(), collected, &refined, local, &nextV,
                       &nextT);
    fit.reset(refined);
    t = nextT;
    v = nextV;
  }
  // A fit still above the resolution after the last refinement is traced, reported and kept.
  if (v > r && refinements == kMaxRefinements) {
    QelVyrOutput::GetOut() << " Homogenisation: segment fit still " << v << " from its piece after "
                           << kMaxRefinements << " refinements\n";
    qelvyrerrordebug();
  }
  if (refinements > 0) backup.reset(new QelFrFNurbsMultiForm(*fit));
  if (deviation > v) {
    fit = std::move(backup);
    CollectLocalKnots(local, r, collected);
  }
  return fit.release();
}

QelFrFNurbsMultiForm* QelFrFNetHomogenizationCx2::FitPiece(Piece& piece,
                                                           QelFrFNurbsMultiForm* dominant,
                                                           int* smallFlags, double* kept,
                                                           CollectedKnots& collected) {
  const double r = _Factory->GetResolution(0);
  const QelKnotVector& knots = *dominant->GetKnotVector();
  const int d = knots.GetDegree();
  std::vector<int> starts = {piece.k1};
  std::vector<int> sizes;
  for (int j = 1; j <= piece.k2 - piece.k1 - 1; ++j) {
    const int k = piece.k1 + j;
    if (knots.GetKnotMultiplicity(k + 1) < d - 1) continue;
    if (std::fabs(knots.GetKnotValue(k + 1) - knots.GetKnotValue(k)) < kSmallSpan * r ||
        std::fabs(knots.GetKnotValue(k + 2) - knots.GetKnotValue(k + 1)) < kSmallSpan * r) {
      smallFlags[k] = 1;
      piece.smallSpans = true;
    }
    if (smallFlags[k] == 0) {
      sizes.push_back(k - starts.back() + 1);
      starts.push_back(k);
    }
  }
  sizes.push_back(piece.k2 - starts.back() + 1);

  std::vector<FormPointer> fits;
  CollectedKnots local;
  const int count = static_cast<int>(starts.size());
  for (int s = 0; s < count; ++s) {
    fits.emplace_back(FitSegment(piece, dominant, starts[s], sizes[s], s == 0, s == count - 1,
                                 smallFlags, kept, collected, local));
  }
  std::vector<const QelFrFNurbsMultiForm*> parts;
  for (const FormPointer& fit : fits) parts.push_back(fit.get());
  FormPointer joined(
      new QelFrFNurbsMultiForm(_Configuration, parts.data(), count, r, _Factory->GetTolerance()));
  // The knots between the two rows, with those the refinements added, so that no refinement is
  // fitted away again.
  std::vector<double> values;
  std::vector<int> mult;
  for (int k = piece.k1; k <= piece.k2; ++k) {
    values.push_back(knots.GetKnotValue(k + 1));
    mult.push_back(knots.GetKnotMultiplicity(k + 1));
  }
  mult.front() = d + 1;
  mult.back() = d + 1;
  if (_KnotInsertion) {
    for (const CollectedKnot& knot : collected) {
      if (knot.value <= values.front() || knot.value >= values.back()) continue;
      const auto at = std::lower_bound(values.begin(), values.end(), knot.value);
      const auto index = at - values.begin();
      if (*at == knot.value) {
        mult[index] = std::max(mult[index], knot.multiplicity);
      } else {
        mult.insert(mult.begin() + index, knot.multiplicity);
        values.insert(at, knot.value);
      }
    }
  }
  const QelKnotVector rowKnots =
      BuildKnotVector(_Factory->GetTolerance(), d, knots.IsPeriodic() ? 1 : 0, values, mult);
  joined->ChangeKnotVector(rowKnots, 0, 0);
  return joined.release();
}

/// The range [w1, w2] of the piece between imposed rows p and p + 1 on the form of input i: at a
/// knot whose point lies within r of the row's point, else at the row's point projected at unit
/// scale; the first and last pieces reach the ends of the kept values, and no piece leaves the
/// form.
void QelFrFNetHomogenizationCx2::LocatePiece(Piece& piece, int p, int i,
                                             const QelFrFCompositeCurve& ccv, int nKept,
                                             const double* kept) {
  const double r = _Factory->GetResolution(0);
  const double s = _Factory->GetTolerance()->GetScale();
  QelVyrOutput& trace = QelVyrOutput::GetOut();
  QelFrFNurbsMultiForm& work = *piece.work;
  const QelMathPoint p1 = ccv.EvalPoint(_ImposedRows[p][i]);
  const QelMathPoint p2 = ccv.EvalPoint(_ImposedRows[p + 1][i]);
  const QelKnotVector& own = *work.GetKnotVector();
  const QelMathPoint a = work.EvalPoint(own.GetFirstKnot());
  const QelMathPoint b = work.EvalPoint(own.GetLastKnot());
  bool matched1 = false;
  bool matched2 = false;
  for (int k = 1; k <= own.GetNumberOfKnots(); ++k) {
    const QelMathPoint at = work.EvalPoint(own.GetKnotValue(k));
    if (at.SquareDistanceTo(p1) < r * r) {
      piece.w1 = own.GetKnotValue(k);
      matched1 = true;
    }
    if (at.SquareDistanceTo(p2) < r * r) {
      piece.w2 = own.GetKnotValue(k);
      matched2 = true;
    }
  }
  {
    QelFrFNurbsMultiForm* scaled = nullptr;
    ScaleMultiForm(GetIsolatedScaledQelTolerance(3), 1.0 / s, &work, &scaled);
    const FormPointer unit(scaled);
    const QelMathPoint q1(p1.GetX() / s, p1.GetY() / s, p1.GetZ() / s);
    const QelMathPoint q2(p2.GetX() / s, p2.GetY() / s, p2.GetZ() / s);
    if (!matched1) piece.w1 = s * ProjectedParameter(_Factory, _Configuration, q1, *unit);
    if (!matched2) piece.w2 = s * ProjectedParameter(_Factory, _Configuration, q2, *unit);
  }
  if (piece.w2 < piece.w1) {
    trace << " -------------------------------------------------------------------------------"
             "- Invert necessaire "
          << std::endl;
    trace << "Limits  = " << piece.w1 << "       " << piece.w2 << std::endl;
    std::swap(piece.w1, piece.w2);
    trace << "Limits  = " << piece.w1 << "       " << piece.w2 << std::endl;
  }
  if (p == 0) piece.w1 = kept[0];
  if (p + 2 == _NImposed) piece.w2 = kept[nKept - 1];
  piece.w1 = std::max(piece.w1, own.GetFirstKnot());
  piece.w2 = std::min(piece.w2, own.GetLastKnot());
  piece.whole =
      work.EvalPoint(piece.w1).DistanceTo(a) < r && work.EvalPoint(piece.w2).DistanceTo(b) < r;
}

/// The largest distance, over the inner imposed rows, from the fit's point at the row's parameter
/// to the input's point at the row.
double QelFrFNetHomogenizationCx2::RowSlide(const QelFrFNurbsMultiForm& fit,
                                            const QelFrFCompositeCurve& ccv, int i) const {
  double slide = 0.0;
  for (int p = 1; p + 1 < _NImposed; ++p) {
    slide = std::max(
        slide,
        fit.EvalPoint(_ImposedRowParameters[p]).DistanceTo(ccv.EvalPoint(_ImposedRows[p][i])));
  }
  return slide;
}

/// The pieces meet at the rows C0, each read at the speed of its own stretch of the coupling; the
/// dominant's knots there are C2, and the change onto them smooths the speed jump away by sliding
/// the curve along itself: an input whose parametrisation differs from the dominant's (a reversed
/// or bent one) came out with its crossing half a unit from the row, which the adaptation then
/// pulled back by bending the curve as far. Where the change slides a row beyond the resolution,
/// the input is fitted again through the coupling read as one smooth map, and that fit is taken
/// when it keeps every row and lies no farther from the input than the former fit, whose slide
/// counts as a miss from `NetHomogenization_ASlidRowCountsAsAMiss`.
void QelFrFNetHomogenizationCx2::KeepRowsOnTheSmoothCoupling(const QelFrFNurbsMultiForm& dominant,
                                                             QelFrFNurbsMultiForm& input,
                                                             const QelFrFCompositeCurve& ccv, int i,
                                                             int nKept, const double* kept,
                                                             const QelKnotVector& knots,
                                                             FormPointer& fit) {
  const double r = _Factory->GetResolution(0);
  const double slid = RowSlide(*fit, ccv, i);
  if (!(slid > r)) return;
  const std::optional<SmoothCoupling> coupling =
      CouplingOnTheDominant(dominant, input, nKept, kept);
  if (!coupling) return;
  FormPointer smooth = FitThroughSmoothCoupling(_Configuration, _Factory->GetTolerance(), input,
                                                *coupling, coupling->Nodes(), knots);
  if (!(RowSlide(*smooth, ccv, i) <= r)) return;
  double before = 0.0, after = 0.0;
  ComputeMaxDeviation(&input, fit.get(), &before);
  ComputeMaxDeviation(&input, smooth.get(), &after);
  // The adaptation puts each crossing back on its row by bending the curve as far as the row
  // slid, so a fit that slid misses the input by that much too, however near it lies.
  if (GetVyrLevel(_Configuration, "") >=
      QelVyrVersionLevel_NetHomogenization_ASlidRowCountsAsAMiss) {
    before = std::max(before, slid);
  }
  if (after <= std::max(before, r)) fit = std::move(smooth);
}

/// With knot insertion, a fit that misses its input beyond the resolution is made again along the
/// smooth coupling on knots that grow where it lies farthest: each round a knot of multiplicity
/// d - 2 (curvature continuity) halves the span of the worst parameter, until the fit meets the
/// resolution, a knot would come within r of another, or 24 rounds. The refined fit is taken when
/// it keeps the rows and lies nearer the input than the fit it replaces, whose slid rows count as
/// misses; its new knots join the collected ones, which every result of the family takes.
/// From its level, where those rounds end short of the aim, they run again from the same fit
/// halving also the longer span across the knot nearer the worst point, and the nearer of the two
/// refinements is taken.
void QelFrFNetHomogenizationCx2::RefineAlongTheSmoothCoupling(const QelFrFNurbsMultiForm& dominant,
                                                              QelFrFNurbsMultiForm& input,
                                                              const QelFrFCompositeCurve& ccv,
                                                              int i, int nKept, const double* kept,
                                                              CollectedKnots& collected,
                                                              FormPointer& fit) {
  const double r = _Factory->GetResolution(0);
  const std::pair<double, double> farthest =
      FarthestFromInput(_Factory, _Configuration, *fit, input);
  const double deviation = farthest.first;
  if (!(deviation > kRefinementAim * r)) return;
  const std::optional<SmoothCoupling> coupling =
      CouplingOnTheDominant(dominant, input, nKept, kept);
  if (!coupling) return;

  struct Refinement {
    FormPointer fit;
    double deviation = 0.0;
    CollectedKnots local;
  };
  const double before = std::max(deviation, RowSlide(*fit, ccv, i));
  const QelKnotVector& start = *fit->GetKnotVector();
  const auto refine = [&](bool neighbours) {
    const int degree = start.GetDegree();
    std::vector<double> values(start.GetKnots(), start.GetKnots() + start.GetNumberOfKnots());
    std::vector<int> mult(start.GetMultiplicities(),
                          start.GetMultiplicities() + start.GetNumberOfKnots());
    Refinement best{nullptr, before, {}};
    CollectedKnots local;
    auto [worst, at] = farthest;
    for (int round = 0; round < kMaxRefinements && worst > kRefinementAim * r; ++round) {
      // The span that holds the worst point is halved.
      const auto after = std::clamp(std::upper_bound(values.begin(), values.end(), at),
                                    values.begin() + 1, values.end() - 1);
      std::vector<double> middles{0.5 * (*(after - 1) + *after)};
      if (neighbours) {
        // A worst point beside a knot may come from the span across it: a long arc that cannot
        // bend far enough carries its miss over the knot into the short one beside it.
        const bool low = at - *(after - 1) < *after - at;
        const auto knot = low ? after - 1 : after;
        if (knot != values.begin() && knot + 1 != values.end()) {
          const auto first = low ? knot - 1 : knot;
          if (*(first + 1) - *first > *after - *(after - 1))
            middles.push_back(0.5 * (*first + *(first + 1)));
        }
      }
      // The collected knots are among the fit's own already, so a middle near one is crowded.
      const bool crowded = std::any_of(middles.begin(), middles.end(), [&](double value) {
        return std::any_of(values.begin(), values.end(),
                           [&](double u) { return std::fabs(u - value) < r; });
      });
      if (crowded) break;
      for (const double value : middles) {
        const auto place = std::upper_bound(values.begin(), values.end(), value);
        mult.insert(mult.begin() + (place - values.begin()), degree - 2);
        values.insert(place, value);
        local.push_back({value, degree - 2});
      }
      const QelKnotVector knots = BuildKnotVector(_Factory->GetTolerance(), degree,
                                                  start.IsPeriodic() ? 1 : 0, values, mult);
      FormPointer refit = FitThroughSmoothCoupling(_Configuration, _Factory->GetTolerance(), input,
                                                   *coupling, coupling->Nodes(), knots);
      if (!(RowSlide(*refit, ccv, i) <= r)) break;
      std::tie(worst, at) = FarthestFromInput(_Factory, _Configuration, *refit, input);
      if (worst < best.deviation) best = {std::move(refit), worst, local};
    }
    return best;
  };
  Refinement best = refine(false);
  if (best.deviation > kRefinementAim * r &&
      GetVyrLevel(_Configuration, "") >=
          QelVyrVersionLevel_NetHomogenization_RefinementSplitsTheLongerNeighbour) {
    Refinement wider = refine(true);
    if (wider.deviation < best.deviation) best = std::move(wider);
  }
  if (!best.fit) return;
  fit = std::move(best.fit);
  CollectLocalKnots(best.local, r, collected);
}

void QelFrFNetHomogenizationCx2::ApproximatePiecewise(QelFrFNurbsMultiForm* dominant, int i,
                                                      int* rowKnots, int* smallFlags,
                                                      QelFrFNurbsMultiForm* mf,
                                                      QelFrFCompositeCurve* ccv, int nKept,
                                                      double* kept, CollectedKnots& collected,
                                                      QelFrFNurbsMultiForm** out) {
  if (!ccv || !dominant || !_Factory) return;
  const double r = _Factory->GetResolution(0);
  const QelTolerance& tolerance = *_Factory->GetTolerance();
  const int knotCount = dominant->GetKnotVector()->GetNumberOfKnots();
  try {
    std::vector<FormPointer> pieces;
    for (int p = 0; p + 1 < _NImposed; ++p) {
      Piece piece;
      piece.work.reset(new QelFrFNurbsMultiForm(*mf));
      QelFrFNurbsMultiForm& work = *piece.work;
      LocatePiece(piece, p, i, *ccv, nKept, kept);
      const bool shorter = work.EvalPoint(piece.w1).DistanceTo(work.EvalPoint(piece.w2)) < r;
      bool split = true;
      try {
        work.ActiveSplit(piece.w1, piece.w2, 0.0);
      } catch (const QelError&) {
        split = false;
      }
      piece.k1 = piece.whole ? 0 : rowKnots[p];
      piece.k2 = piece.whole ? knotCount - 1 : rowKnots[p + 1];
      if (split) {
        QelFrFNurbsMultiForm* cleaned = &work;
        RemoveDegenerateArcs(&cleaned);
      }
      if (!split || piece.k2 - piece.k1 + 1 < 2) {
        // A skipped piece leaves a hole in the result, which is a failure unless it is too short
        // to be seen.
        if (shorter) continue;
        return;
      }
      pieces.emplace_back(FitPiece(piece, dominant, smallFlags, kept, collected));
      if (piece.whole) break;
    }
    std::vector<const QelFrFNurbsMultiForm*> parts;
    for (const FormPointer& piece : pieces) parts.push_back(piece.get());
    FormPointer joined(new QelFrFNurbsMultiForm(_Configuration, parts.data(),
                                                static_cast<int>(parts.size()), r, &tolerance));
    const FormPointer target(DominantWithCollected(*dominant, collected));
    joined->ChangeKnotVector(*target->GetKnotVector(), 0, 0);
    if (GetVyrLevel(_Configuration, "") >=
        QelVyrVersionLevel_NetHomogenization_RowsKeptOnTheSmoothCoupling) {
      KeepRowsOnTheSmoothCoupling(*dominant, *mf, *ccv, i, nKept, kept, *target->GetKnotVector(),
                                  joined);
    }
    if (_KnotInsertion &&
        GetVyrLevel(_Configuration, "") >=
            QelVyrVersionLevel_NetHomogenization_InsertedKnotsReachTheResolution) {
      RefineAlongTheSmoothCoupling(*dominant, *mf, *ccv, i, nKept, kept, collected, joined);
    }
    *out = joined.release();
  } catch (const QelError&) {
    // No fit: the caller reports the failure.
  }
}

}  // namespace galvorn
