// Surfaces through the forms of a multiform: U across the forms, V along them.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/spline/interpolation.h"

namespace galvorn {
namespace {

constexpr int kCartesianMode = 3;
constexpr int kWeightedMode = 4;
constexpr unsigned kInvalidArgument = 0x20008;

/// Raises `QelMathInputError` 0x20008 for the cubic interpolation across the forms, the cause in
/// its second parameter.
[[noreturn]] void RefuseCubic(const std::string& cause) {
  throw QelMathInputError(kInvalidArgument, "InterpolToNurbsSurface", cause.c_str());
}

/// The data of one interpolation, read and checked: one row per form.
struct QuinticData {
  std::vector<double> parameters;
  std::vector<double> values;  // `width` doubles per form
  const double* first = nullptr;
  const double* second = nullptr;
  int width = 0;
};

bool Fits(const QelMathSetOfPointsND* set, int count, int dimension) {
  return set && set->GetNumberOfPoints() == count && set->GetDimension() == dimension;
}

/// Null when the sizes, the mode or the parameters do not fit.
std::optional<QuinticData> ReadQuinticData(const QelMathNurbsMultiForm& multiform,
                                           const QelMathSetOfPointsND* parameters,
                                           const QelMathSetOfPointsND* first,
                                           const QelMathSetOfPointsND* second, int mode) {
  if (multiform.IsEmpty() || (mode != kCartesianMode && mode != kWeightedMode)) return {};
  const int forms = multiform.GetNumberOfForms();
  const int poles = multiform.GetNumberOfCPsByForm();
  if (!parameters || parameters->GetNumberOfPoints() != forms || parameters->GetDimension() < 1 ||
      !Fits(first, forms, mode * poles) || !Fits(second, forms, mode * poles))
    return {};

  QuinticData data{{}, {}, first->GetCoords(), second->GetCoords(), mode * poles};
  data.values.reserve(static_cast<std::size_t>(forms) * data.width);
  for (int form = 1; form <= forms; ++form) {
    data.parameters.push_back(parameters->GetPoint(form - 1)[0]);
    for (int pole = 1; pole <= poles; ++pole) {
      const QelMathPoint& point = multiform.GetOneControlPoint(pole, form);
      data.values.insert(data.values.end(), point.Data(), point.Data() + 3);
      if (mode == kWeightedMode) data.values.push_back(multiform.GetOneWeight(pole, form));
    }
  }
  return data;
}

/// The bipar whose rows along V are the poles of a spline across the forms. Poles of 4 values are
/// homogeneous; those of 3 take the weights of form 1. Null for a weight that is not positive.
std::unique_ptr<QelFrFNurbsBipar> BiparOf(const QelSpline& spline,
                                          const QelMathNurbsMultiForm& multiform) {
  const int poles = multiform.GetNumberOfCPsByForm();
  const int rows = spline.PoleCount();
  const int stride = spline.width / poles;
  std::vector<QelMathPoint> points(static_cast<std::size_t>(rows) * poles);
  std::vector<double> weights(points.size());
  for (int row = 0; row < rows; ++row) {
    for (int pole = 0; pole < poles; ++pole) {
      const double* value = spline.Pole(row) + stride * pole;
      const std::size_t index = static_cast<std::size_t>(row) * poles + pole;
      const double weight = stride == 4 ? value[3] : multiform.GetOneWeight(pole + 1, 1);
      if (!(weight > 0.0)) return nullptr;
      points[index] = QelMathPoint(value);
      if (stride == 4) points[index] /= weight;
      weights[index] = weight;
    }
  }
  const bool rational =
      std::any_of(weights.begin(), weights.end(), [](double w) { return w != 1.0; });
  return std::make_unique<QelFrFNurbsBipar>(multiform.GetSoftwareConfiguration(), points.data(),
                                            rational, spline.knots, *multiform.GetKnotVector(),
                                            rows, poles, rational ? weights.data() : nullptr,
                                            multiform.GetTolerance());
}

/// The forms as the rows of a spline across them: (wP, w) per pole when rational, else P. A weight
/// that is not positive is refused.
std::vector<double> RowsAcross(const QelMathNurbsMultiForm& multiform) {
  const int stride = multiform.IsRational() ? 4 : 3;
  std::vector<double> rows;
  rows.reserve(static_cast<std::size_t>(multiform.GetNumberOfCPs()) * stride);
  for (int form = 1; form <= multiform.GetNumberOfForms(); ++form) {
    for (int pole = 1; pole <= multiform.GetNumberOfCPsByForm(); ++pole) {
      const double weight = multiform.GetOneWeight(pole, form);
      if (!(weight > 0.0)) {
        char text[120];
        std::snprintf(text, sizeof text, "the weight %.3g of pole %d of form %d is not positive",
                      weight, pole, form);
        RefuseCubic(text);
      }
      const QelMathPoint point = multiform.GetOneControlPoint(pole, form) * weight;
      rows.insert(rows.end(), point.Data(), point.Data() + 3);
      if (stride == 4) rows.push_back(weight);
    }
  }
  return rows;
}

/// The slope at one end that follows the tangents, 3 values per pole, in direction only: each pole
/// keeps the speed that the free-end spline has there. A null tangent keeps the free slope.
std::vector<double> SlopeAlong(const QelSpline& free, bool atStart, const double* tangents,
                               int poles) {
  const int stride = free.width / poles;
  const int arc = atStart ? 1 : free.knots.GetNumberOfArcs();
  double low, local;
  free.knots.GetInternalExtremities(arc, low, local);
  std::vector<double> rows(2 * free.width);
  QelEvalSpline(free, arc, atStart ? 0.0 : local, 1, rows.data());
  std::vector<double> slope(rows.begin() + free.width, rows.end());
  for (int pole = 0; pole < poles; ++pole) {
    const double* h = &rows[pole * stride];
    double* dh = &slope[pole * stride];
    const double w = stride == 4 ? h[3] : 1.0;
    const double dw = stride == 4 ? dh[3] : 0.0;
    const QelMathVector point = QelMathVector(h) / w;
    const QelMathVector speed = (QelMathVector(dh) - point * dw) / w;
    const QelMathVector direction(tangents + 3 * pole);
    if (direction.Norm() == 0.0) continue;
    const QelMathVector imposed = direction * (speed.Norm() / direction.Norm());
    (imposed * w + point * dw).GetCoord(dh);
  }
  return slope;
}

bool IsNull(const double* values, int count) {
  return std::all_of(values, values + count, [](double x) { return x == 0.0; });
}

/// The C2 cubic across the forms; with tangents, each end that has one is fixed in a second solve.
QelSpline CubicAcross(const QelMathNurbsMultiForm& multiform, const std::vector<double>& parameters,
                      const std::vector<double>& rows, const QelMathSetOfPointsND* tangents) {
  const int poles = multiform.GetNumberOfCPsByForm();
  const int width = static_cast<int>(rows.size()) / multiform.GetNumberOfForms();
  const QelTolerance* tolerance = multiform.GetTolerance();
  QelSpline free =
      QelCubicSplineInterpolation(parameters, width, rows.data(), nullptr, nullptr, tolerance);
  if (!tangents) return free;
  const double* start = tangents->GetPoint(0);
  const double* end = tangents->GetPoint(1);
  if (IsNull(start, 3 * poles) && IsNull(end, 3 * poles)) return free;
  const std::vector<double> startSlope = SlopeAlong(free, true, start, poles);
  const std::vector<double> endSlope = SlopeAlong(free, false, end, poles);
  return QelCubicSplineInterpolation(parameters, width, rows.data(),
                                     IsNull(start, 3 * poles) ? nullptr : startSlope.data(),
                                     IsNull(end, 3 * poles) ? nullptr : endSlope.data(), tolerance);
}

/// The first weighted pole of the rows (`width` values to a form of `poles` poles), or end
/// tangent, that is not finite: the text of its refusal, empty when all are finite.
std::string NonFiniteValue(std::span<const double> rows, int width, int poles,
                           const QelMathSetOfPointsND* tangents) {
  const auto isBad = [](double x) { return !std::isfinite(x); };
  if (const auto bad = std::find_if(rows.begin(), rows.end(), isBad); bad != rows.end()) {
    const auto index = bad - rows.begin();
    const int stride = width / poles;
    return "the weighted pole " + std::to_string(index % width / stride + 1) + " of form " +
           std::to_string(index / width + 1) + " is not finite";
  }
  if (!tangents) return {};
  for (int end = 0; end < std::min(2, tangents->GetNumberOfPoints()); ++end) {
    const double* values = tangents->GetPoint(end);
    if (std::any_of(values, values + tangents->GetDimension(), isBad)) {
      return std::string("the ") + (end == 0 ? "start" : "end") + " tangent is not finite";
    }
  }
  return {};
}

/// The spline that a solve across the forms gives. A value that is not finite is refused as
/// such; anything else the solve refuses is refused with what the solver said of it.
template <class Solve>
QelSpline SolvedAcross(std::span<const double> rows, int width, int poles,
                       const QelMathSetOfPointsND* tangents, Solve solve) {
  if (const std::string bad = NonFiniteValue(rows, width, poles, tangents); !bad.empty()) {
    RefuseCubic(bad);
  }
  try {
    return solve();
  } catch (const QelMathInputError& error) {
    const char* detail = error.GetNbParameters() >= 1 ? error.GetParameter(1) : "";
    RefuseCubic(std::string("the interpolation across the forms has no finite solution (") +
                detail + ")");
  }
}

/// The bipar of the spline's poles; weights that the spline takes to zero or below are refused.
std::unique_ptr<QelFrFNurbsBipar> CubicBipar(const QelSpline& spline,
                                             const QelMathNurbsMultiForm& multiform) {
  std::unique_ptr<QelFrFNurbsBipar> bipar = BiparOf(spline, multiform);
  if (bipar) return bipar;
  const double* weights = multiform.GetWeights();
  const auto [lowest, highest] = std::minmax_element(weights, weights + multiform.GetNumberOfCPs());
  char text[200];
  std::snprintf(text, sizeof text,
                "the weights of the forms, from %.3g to %.3g (ratio %.3g), interpolated across "
                "them fall to zero or below, so no rational surface passes through them",
                *lowest, *highest, *highest / *lowest);
  RefuseCubic(text);
}

std::unique_ptr<QelFrFNurbsBipar> InterpolatedBipar(const QelMathNurbsMultiForm& multiform,
                                                    const QelKnotVector* knots,
                                                    const QelMathSetOfPointsND* tangents) {
  const int forms = multiform.GetNumberOfForms();
  const std::vector<double> rows = RowsAcross(multiform);
  const int width = static_cast<int>(rows.size()) / forms;
  if (knots && !knots->IsPeriodic() && knots->GetNumberOfControlPoints() == forms) {
    return CubicBipar(
        SolvedAcross(rows, width, multiform.GetNumberOfCPsByForm(), nullptr,
                     [&] { return QelGrevilleInterpolation(*knots, width, rows.data()); }),
        multiform);
  }
  if (knots && knots->GetNumberOfKnots() != forms) {
    RefuseCubic("the knots across, " + std::to_string(knots->GetNumberOfKnots()) + " with " +
                std::to_string(knots->GetNumberOfControlPoints()) + " poles, fit neither the " +
                std::to_string(forms) + " forms as poles nor as parameters");
  }
  const int poles = multiform.GetNumberOfCPsByForm();
  if (tangents && (tangents->GetNumberOfPoints() < 2 || tangents->GetDimension() != 3 * poles)) {
    RefuseCubic("the tangents, " + std::to_string(tangents->GetNumberOfPoints()) +
                " points of dimension " + std::to_string(tangents->GetDimension()) +
                ", are not two of 3 values per pole (" + std::to_string(3 * poles) + ")");
  }
  const std::vector<double> parameters =
      knots ? std::vector<double>(knots->GetKnots(), knots->GetKnots() + forms)
            : QelChordParametersAcross(multiform);
  return CubicBipar(
      SolvedAcross(rows, width, poles, tangents,
                   [&] { return CubicAcross(multiform, parameters, rows, tangents); }),
      multiform);
}

/// The linear map of the interpolation across the forms that `InterpolatedBipar` makes without
/// tangents: the spline through the rows of the identity, whose pole i holds, for each form, the
/// share of that form's row in the surface's row i. None for what that interpolation refuses.
std::optional<QelSpline> AcrossOperator(const QelMathNurbsMultiForm& multiform,
                                        const QelKnotVector* knots) {
  const int forms = multiform.GetNumberOfForms();
  std::vector<double> identity(static_cast<std::size_t>(forms) * forms, 0.0);
  for (int form = 0; form < forms; ++form)
    identity[static_cast<std::size_t>(form) * forms + form] = 1;
  try {
    if (knots && !knots->IsPeriodic() && knots->GetNumberOfControlPoints() == forms)
      return QelGrevilleInterpolation(*knots, forms, identity.data());
    if (knots && knots->GetNumberOfKnots() != forms) return std::nullopt;
    const std::vector<double> parameters =
        knots ? std::vector<double>(knots->GetKnots(), knots->GetKnots() + forms)
              : QelChordParametersAcross(multiform);
    return QelCubicSplineInterpolation(parameters, forms, identity.data(), nullptr, nullptr,
                                       multiform.GetTolerance());
  } catch (const QelMathInputError&) {
    return std::nullopt;
  }
}

/// The game of the weight factors: one row per weight of the surface, the shares of the forms
/// (each form's weights over their geometric mean) in it, scaled to a sum of magnitudes of 1. The
/// surface's weight is positive where the row's product with the factors is.
struct WeightGame {
  int forms = 0;
  std::vector<double> shares;  // `forms` values a row
  std::vector<double> means;   // the geometric mean of each form's weights

  int Rows() const { return forms > 0 ? static_cast<int>(shares.size()) / forms : 0; }
  /// The least product of a row with the factors, and that row.
  double Least(const std::vector<double>& factors, int& row) const {
    double least = INFINITY;
    for (int r = 0; r < Rows(); ++r) {
      const double* share = &shares[static_cast<std::size_t>(r) * forms];
      double value = 0;
      for (int form = 0; form < forms; ++form) value += share[form] * factors[form];
      if (value < least) least = value, row = r;
    }
    return least;
  }
};

/// The game of the multiform's weights across the map; none when a weight is not positive.
std::optional<WeightGame> MakeWeightGame(const QelMathNurbsMultiForm& multiform,
                                         const QelSpline& across) {
  WeightGame game;
  game.forms = multiform.GetNumberOfForms();
  const int poles = multiform.GetNumberOfCPsByForm();
  for (int form = 1; form <= game.forms; ++form) {
    double logSum = 0;
    for (int pole = 1; pole <= poles; ++pole) {
      const double weight = multiform.GetOneWeight(pole, form);
      if (!(weight > 0.0)) return std::nullopt;
      logSum += std::log(weight);
    }
    game.means.push_back(std::exp(logSum / poles));
  }
  std::vector<double> row(static_cast<std::size_t>(game.forms));
  for (int i = 0; i < across.PoleCount(); ++i) {
    for (int pole = 1; pole <= poles; ++pole) {
      double magnitude = 0;
      for (int form = 0; form < game.forms; ++form) {
        row[form] =
            across.Pole(i)[form] * multiform.GetOneWeight(pole, form + 1) / game.means[form];
        magnitude += std::fabs(row[form]);
      }
      if (!(magnitude > 0.0)) continue;  // a weight of no form: zero whatever the factors
      for (const double share : row) game.shares.push_back(share / magnitude);
    }
  }
  return game;
}

}  // namespace

std::vector<double> QelChordParametersAcross(const QelMathNurbsMultiForm& multiform) {
  std::vector<double> parameters = {0.0};
  for (int form = 2; form <= multiform.GetNumberOfForms(); ++form) {
    double chord = 0.0;
    for (int pole = 1; pole <= multiform.GetNumberOfCPsByForm(); ++pole) {
      chord += multiform.GetOneControlPoint(pole, form)
                   .DistanceTo(multiform.GetOneControlPoint(pole, form - 1));
    }
    const double zeroLength = multiform.GetTolerance()->GetZeroLength();
    if (!(chord > zeroLength)) {
      char text[200];
      std::snprintf(text, sizeof text,
                    "forms %d and %d coincide: their chord %.3g over the poles is not above the "
                    "zero length %.3g, so no parameter across lies between them",
                    form - 1, form, chord, zeroLength);
      RefuseCubic(text);
    }
    parameters.push_back(parameters.back() + chord);
  }
  return parameters;
}

std::vector<double> QelInterpolationWeightFactors(const QelMathNurbsMultiForm& multiform,
                                                  const QelKnotVector* knots) {
  if (!multiform.IsRational() || multiform.GetNumberOfForms() < 2) return {};
  constexpr double kWork = 2e8;  // products of a share with a factor that the search may take
  constexpr double kFewestRounds = 64, kMostRounds = 4096;
  constexpr double kMostShares = 1 << 23;  // 64 MiB, some 5e8 products in the fewest rounds
  const std::optional<QelSpline> across = AcrossOperator(multiform, knots);
  if (!across) return {};
  // The game holds a share of each form in every weight of the surface, which grows as the square
  // of the forms: beyond its room the search would take seconds, and the forms keep their refusal.
  const double shares = static_cast<double>(across->PoleCount()) *
                        multiform.GetNumberOfCPsByForm() * multiform.GetNumberOfForms();
  if (shares > kMostShares) return {};
  const std::optional<WeightGame> game = MakeWeightGame(multiform, *across);
  if (!game || game->Rows() == 0) return {};
  const int forms = game->forms;
  // Multiplicative weights against the least row: each round the factors grow by the shares of
  // the row that is least, which the average of the rounds brings within 2 sqrt(ln n / T) of the
  // best least value (n forms, T rounds). A least value of a twentieth is margin enough.
  constexpr double kEnough = 0.05;
  const int rounds = static_cast<int>(
      std::clamp(kWork / (static_cast<double>(game->Rows()) * forms), kFewestRounds, kMostRounds));
  const double rate = std::sqrt(8.0 * std::log(static_cast<double>(forms)) / rounds);
  std::vector<double> factors(static_cast<std::size_t>(forms), 1.0 / forms);
  std::vector<double> gains(factors.size(), 0.0), average(factors.size(), 0.0);
  std::vector<double> best = factors;
  int row = 0;
  double bestLeast = game->Least(factors, row);
  for (int round = 1; round <= rounds && bestLeast < kEnough; ++round) {
    for (int form = 0; form < forms; ++form)
      gains[form] += game->shares[static_cast<std::size_t>(row) * forms + form];
    const double top = *std::max_element(gains.begin(), gains.end());
    double sum = 0;
    for (int form = 0; form < forms; ++form)
      sum += factors[form] = std::exp(rate * (gains[form] - top));
    for (int form = 0; form < forms; ++form) {
      factors[form] /= sum;
      average[form] += factors[form] / rounds;
    }
    const double least = game->Least(factors, row);
    if (least > bestLeast) bestLeast = least, best = factors;
  }
  // The average of the rounds played, when any were.
  if (const double averageSum = std::accumulate(average.begin(), average.end(), 0.0);
      averageSum > 0.0) {
    for (double& factor : average) factor /= averageSum;
    int unused = 0;
    if (const double least = game->Least(average, unused); least > bestLeast) {
      bestLeast = least;
      best = average;
    }
  }
  if (!(bestLeast > 0.0)) return {};
  for (int form = 0; form < forms; ++form) best[form] *= forms / game->means[form];
  return best;
}

QelNurbsSurface* QelInterpolToNurbsSurfaceWithWeightFactors(const QelMathNurbsMultiForm& multiform,
                                                            const QelGeoFactory* factory,
                                                            const QelKnotVector* knots,
                                                            const QelMathSetOfPointsND* tangents) {
  const std::vector<double> factors = QelInterpolationWeightFactors(multiform, knots);
  if (factors.empty()) return nullptr;
  QelMathNurbsMultiForm scaled(multiform);
  for (int form = 1; form <= scaled.GetNumberOfForms(); ++form) {
    for (int pole = 1; pole <= scaled.GetNumberOfCPsByForm(); ++pole)
      scaled.SetOneWeight(pole, form, scaled.GetOneWeight(pole, form) * factors[form - 1]);
  }
  try {
    return scaled.InterpolToNurbsSurface(factory, knots, tangents);
  } catch (const QelError&) {
    return nullptr;  // neither the interpolation nor the factory took the weights found
  }
}

QelFrFNurbsBipar* NurbsUtil_QuinticInterpolToBipar(const QelMathNurbsMultiForm* multiform,
                                                   const QelMathSetOfPointsND* parameters,
                                                   const QelMathSetOfPointsND* firstDerivatives,
                                                   const QelMathSetOfPointsND* secondDerivatives,
                                                   int mode, int direction,
                                                   const void* /*unused*/) {
  if (!multiform || (direction != kAlongU && direction != kAlongV)) return nullptr;
  const std::optional<QuinticData> data =
      ReadQuinticData(*multiform, parameters, firstDerivatives, secondDerivatives, mode);
  if (!data) return nullptr;
  std::optional<QelSpline> spline;
  try {
    spline = QelHermiteSpline(data->parameters, data->width, data->values.data(), data->first,
                              data->second, multiform->GetTolerance());
  } catch (const QelMathInputError&) {
    return nullptr;  // parameters that decrease or do not differ, values that are not finite
  }
  std::unique_ptr<QelFrFNurbsBipar> bipar = BiparOf(*spline, *multiform);
  if (bipar && direction == kAlongV) bipar->ExchangeUV();
  return bipar.release();
}

QelNurbsSurface* QelMathNurbsMultiForm::QuinticInterpolToNurbsSurface(
    const QelGeoFactory* factory, const QelMathSetOfPointsND* parameters,
    const QelMathSetOfPointsND* firstDerivatives, const QelMathSetOfPointsND* secondDerivatives,
    QelNurbsSurface* existing, int mode, const void* unused) const {
  if (!factory) return nullptr;
  const std::unique_ptr<QelFrFNurbsBipar> bipar(NurbsUtil_QuinticInterpolToBipar(
      this, parameters, firstDerivatives, secondDerivatives, mode, kAlongU, unused));
  if (!bipar) return nullptr;
  if (!existing) return bipar->ConvertToNurbsSurface(factory);
  bipar->SetGlobalNurbsSurface(existing);
  return existing;
}

QelNurbsSurface* QelMathNurbsMultiForm::InterpolToNurbsSurface(const QelGeoFactory* factory,
                                                               const QelKnotVector* knots,
                                                               const QelMathSetOfPointsND* tangents,
                                                               QelNurbsSurface* existing) const {
  if (!factory) RefuseCubic("no factory");
  if (IsEmpty() || _FormCount < 2) {
    RefuseCubic("fewer than two forms: " + std::to_string(IsEmpty() ? 0 : _FormCount));
  }
  const std::unique_ptr<QelFrFNurbsBipar> bipar = InterpolatedBipar(*this, knots, tangents);
  if (!existing) return bipar->ConvertToNurbsSurface(factory);
  bipar->SetGlobalNurbsSurface(existing);
  return existing;
}

}  // namespace galvorn
