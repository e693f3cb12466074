/*
 * Interpolates points by a quintic spline with continuous second derivatives, choosing the
 * derivatives that are not imposed so that the integral of the squared third derivative is least.
 * ReadStations copies the input and marks which derivatives are free. Run completes the parameters
 * on a copy of these stations, solves one banded linear system for each coordinate and keeps the
 * outcome, from which the getters build Hermite forms. The input therefore stays intact from run
 * to run, and most getters return null or nothing until a run has succeeded.
 */
#include "galvorn/platform/analysis/quintic_interpolation.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/numerics/matrix/band_symmetric_matrix.h"
#include "platform/analysis/search/operator_support.h"

namespace galvorn {
namespace {

using namespace analysis;

// A quintic has six coefficients on a span, exactly fixed by the point and two derivatives at both
// ends, so the derivatives at the stations are the only unknowns.
constexpr int kQuinticDegree = 5;
// Leaves 5 - 3 = 2 continuous derivatives. With n stations there are 6 + 3 (n - 2) = 3 n poles,
// matching the three data of each station.
constexpr int kInnerMultiplicity = 3;
// The bits of a station's code: 1 imposes the first derivative, 2 the second, and 3 both.
constexpr int kFirstDerivativeBit = 1;
constexpr int kSecondDerivativeBit = 2;

// On a span of length h, with x = (h d0, h^2 s0, h d1, h^2 s1) for the first and second derivatives
// at its ends and p for its rise, the integral of the squared third derivative is
// (x . kStiffness x - 2 p kLoad . x + 720 p^2) / h^5.
constexpr int kSpanUnknowns = 4;
// Can be checked with the cubic t^3 on a span of length 1: x = (0, 0, 3, 6) and p = 1 give 756 -
// 1440 + 720 = 36, the integral of 6 squared.
constexpr double kStiffness[kSpanUnknowns][kSpanUnknowns] = {
    {192, 36, 168, -24}, {36, 9, 24, -3}, {168, 24, 192, -36}, {-24, -3, -36, 9}};
// Setting the gradient of the energy to zero gives kStiffness x = p kLoad, the system solved
// below. The term 720 p^2 does not depend on the unknowns and drops out.
constexpr double kLoad[kSpanUnknowns] = {360, 60, 360, -60};

/// The stations of the spline. Derivatives that are free start at zero.
struct Stations {
  explicit Stations(const QelMathSetOfPointsND& values)
      : points(values), first(values.GetDimension()), second(values.GetDimension()) {
    first.SetNumberOfPoints(Count());
    second.SetNumberOfPoints(Count());
  }

  int Count() const { return points.GetNumberOfPoints(); }
  int Dimension() const { return points.GetDimension(); }
  /// Unknown 2 i is the first derivative at station i, and 2 i + 1 the second.
  double* Unknown(int index) { return (index % 2 == 0 ? first : second).GetPoint(index / 2); }

  QelMathSetOfPointsND points;
  QelMathSetOfPointsND first;
  QelMathSetOfPointsND second;
  // Empty when none were given, which tells Run to take chord lengths.
  std::vector<double> parameters;
  // Integers rather than booleans, because the array is passed as the mask of the factorisation.
  std::vector<int> isFree;  ///< by unknown
};

Stations ReadStations(const QelMathSetOfPointsND& points, const double* parameters,
                      const QelMathSetOfPointsND* first, const QelMathSetOfPointsND* second,
                      const int* codes) {
  Stations stations(points);
  if (parameters) stations.parameters.assign(parameters, parameters + stations.Count());
  for (int i = 0; i < stations.Count(); ++i) {
    // Without codes, this one code stands for all stations.
    const int code = codes ? codes[i] : QelImposeFirstDerivative;
    for (int bit : {kFirstDerivativeBit, kSecondDerivativeBit}) {
      const QelMathSetOfPointsND* given = bit == kFirstDerivativeBit ? first : second;
      // Both are needed: a bit without a set of derivatives leaves them free, and a set without
      // its bit is ignored.
      const bool isImposed = given && (code & bit) != 0;
      if (isImposed) {
        QelMathRequire(given->GetDimension() == stations.Dimension(), "dimension of derivatives",
                       [&] {
                         return QelDescribeValue("%d is not the dimension %d of the points",
                                                 given->GetDimension(), stations.Dimension());
                       });
        // The number of flags pushed so far is the index of the current unknown: at station 2,
        // second derivative, five are there, so it is unknown 5. The flag must therefore be pushed
        // after the copy, and the first derivative handled before the second.
        std::copy_n(given->GetPoint(i), stations.Dimension(),
                    stations.Unknown(static_cast<int>(stations.isFree.size())));
      }
      stations.isFree.push_back(!isImposed);
    }
  }
  return stations;
}

void UseChordLengths(Stations& stations) {
  QelMathSetOfPointsND chords(1);
  stations.points.ComputeParameters(chords);
  stations.parameters.assign(chords.GetCoords(), chords.GetCoords() + stations.Count());

  const int dimension = stations.Dimension();
  if (dimension > 3) {
    // More than three coordinates count as points in space side by side. Dividing by the root of
    // their number gives a mean length: for dimension 6 the parameters shrink by sqrt(2).
    for (double& t : stations.parameters) t /= std::sqrt(dimension / 3.0);
  } else if (dimension > 1) {
    // By chord length the curve runs at about unit speed, so a given tangent counts only by its
    // direction: (3, 4) becomes (0.6, 0.8). In one dimension this would reduce a slope to its
    // sign, so it is left alone.
    for (int i = 0; i < stations.Count(); ++i) {
      double* tangent = stations.first.GetPoint(i);
      const double norm = std::sqrt(std::inner_product(tangent, tangent + dimension, tangent, 0.0));
      // Free derivatives are still zero here and must stay so; the test on the norm avoids
      // dividing by it.
      for (int c = 0; c < dimension && norm > 0; ++c) tangent[c] /= norm;
    }
  }
}

void RequireFiniteSet(const QelMathSetOfPointsND& set) {
  const int count = set.GetNumberOfPoints() * set.GetDimension();
  for (int i = 0; i < count; ++i) RequireFinite(set.GetCoords()[i], "station");
}

// Used on the input before the solve and again on the solution, where it catches derivatives that
// overflowed.
void RequireSoundStations(const Stations& stations) {
  for (int i = 1; i < stations.Count(); ++i) {
    const double step = stations.parameters[i] - stations.parameters[i - 1];
    // Equal neighbours must fail too, since SpanScales divides by the length of the span.
    QelMathRequire(std::isfinite(step) && step > 0, "parameters", [&] {
      return QelDescribeValue("%d and %d, %s and %s, do not rise", i - 1, i,
                              QelNumberText(stations.parameters[i - 1]).c_str(),
                              QelNumberText(stations.parameters[i]).c_str());
    });
  }
  for (const auto* set : {&stations.points, &stations.first, &stations.second}) {
    RequireFiniteSet(*set);
  }
}

/// The factors that turn the unknowns of a span into x, each divided by h^2.5.
std::array<double, kSpanUnknowns> SpanScales(double length) {
  // For h = 4 the factors are 0.125, 0.5, 0.125 and 0.5, that is h / h^2.5 = 4 / 32 and h^2 /
  // h^2.5 = 16 / 32. The product of two of them carries the whole division by h^5.
  const double second = 1 / std::sqrt(length);
  return {second / length, second, second / length, second};
}

QelMathNxNBandSymMatrix EnergyMatrix(const std::vector<double>& parameters) {
  const int count = static_cast<int>(parameters.size());
  QelMathNxNBandSymMatrix matrix(2 * count, kSpanUnknowns);
  for (int span = 0; span + 1 < count; ++span) {
    const auto scales = SpanScales(parameters[span + 1] - parameters[span]);
    for (int i = 0; i < kSpanUnknowns; ++i) {
      for (int j = 0; j <= i; ++j) {
        // Only the lower triangle is filled. Neighbouring spans share the two unknowns of their
        // common station, so the terms add up: the diagonal at the first derivative of an inner
        // station gets 192 / h^3 from each side.
        matrix.AddToCoef(2 * span + i, 2 * span + j, kStiffness[i][j] * scales[i] * scales[j]);
      }
    }
  }
  return matrix;
}

/// The right-hand side for one coordinate, with the imposed derivatives in their places.
std::vector<double> EnergyLoad(Stations& stations, int coordinate) {
  std::vector<double> load(stations.isFree.size());
  for (int span = 0; span + 1 < stations.Count(); ++span) {
    const double length = stations.parameters[span + 1] - stations.parameters[span];
    const double rise =
        stations.points.GetPoint(span + 1)[coordinate] - stations.points.GetPoint(span)[coordinate];
    const auto scales = SpanScales(length);
    for (int i = 0; i < kSpanUnknowns; ++i) {
      // The last three factors make rise / h^2.5: for h = 4 and a rise of 2, 0.125 * 2 / 4 =
      // 0.0625 = 2 / 32.
      load[2 * span + i] += kLoad[i] * scales[i] * scales[0] * rise / length;
    }
  }
  // Must follow the sums, because an imposed derivative replaces what the spans added at its
  // place.
  for (int i = 0; i < static_cast<int>(load.size()); ++i) {
    if (!stations.isFree[i]) load[i] = stations.Unknown(i)[coordinate];
  }
  return load;
}

void SolveFreeDerivatives(Stations& stations) {
  // Every parabola through two bare points has no energy: a null second derivative picks the chord.
  std::vector<int>& isFree = stations.isFree;
  // The mask has two entries for each station, so it equals four ones only for two stations with
  // nothing imposed. The second derivatives are then held at the zero they start with, and both
  // first derivatives come out as rise / length.
  if (isFree == std::vector<int>(kSpanUnknowns, 1)) isFree = {1, 0, 1, 0};

  // The matrix and the mask depend on the parameters and on what is imposed, not on the
  // coordinate, so one factor serves all coordinates.
  const QelMathNxNBandSymMatrix matrix = EnergyMatrix(stations.parameters);
  QelMathNxNBandSymMatrix factor;
  QelMathRequire(
      matrix.Cholesky(factor, isFree.data()) == QelMathOK, "parameters",
      "their energy matrix is singular, where increasing parameters make it positive definite");
  for (int c = 0; c < stations.Dimension(); ++c) {
    std::vector<double> solution = EnergyLoad(stations, c);
    // Works in place: the vector goes in as the load and comes out as the derivatives.
    matrix.SolveCholesky(solution.data(), isFree.data(), &factor);
    for (int i = 0; i < static_cast<int>(solution.size()); ++i)
      stations.Unknown(i)[c] = solution[i];
  }
  RequireSoundStations(stations);
}

/// A copy of the leading coordinates of a set, completed with zeros.
QelMathSetOfPointsND WithDimension(const QelMathSetOfPointsND& set, int dimension) {
  QelMathSetOfPointsND result(dimension);
  result.SetNumberOfPoints(set.GetNumberOfPoints());
  for (int i = 0; i < set.GetNumberOfPoints(); ++i) {
    // Copies no more than the smaller dimension, so it works for cutting as well as for extending.
    std::copy_n(set.GetPoint(i), std::min(dimension, set.GetDimension()), result.GetPoint(i));
  }
  return result;
}

/// What the former creators do besides.
struct FormerBehaviour {
  // Scales the chord lengths so that the last parameter equals the scale of the model tolerance.
  bool scalesChords = false;
  // These two are the caller's own sets, kept by pointer and written by each successful Run, so
  // they must outlive the operator.
  QelMathSetOfPointsND* firstDerivatives = nullptr;
  QelMathSetOfPointsND* secondDerivatives = nullptr;
};

void WriteBack(const QelMathSetOfPointsND& derivatives, QelMathSetOfPointsND* target) {
  // A target of another dimension is left as it is, without an error.
  if (!target || target->GetDimension() != derivatives.GetDimension()) return;
  for (int i = 0; i < derivatives.GetNumberOfPoints(); ++i) {
    target->SetPoint(derivatives.GetPoint(i), i);
  }
}

class QuinticInterpolation final : public QelQuinticInterpolation {
 public:
  QuinticInterpolation(const QelGeoFactory* factory, Stations given, FormerBehaviour former)
      : _Factory(factory),
        _Tolerance(factory ? factory->GetTolerance() : &QelGetDefaultTolerance()),
        _Given(std::move(given)),
        _Former(former) {}

  int Run() override {
    // Reset first, so that a failed run leaves no result. Forms of an earlier run may remain until
    // the end, but the getters test this member before they reach them.
    _Solved.reset();
    // Comes first, as the steps below rely on a first and a last station.
    QelRequireAtLeast(_Given.Count(), 2, "number of points", QelInputErrorClass::kMath);
    Stations stations = _Given;
    if (stations.parameters.empty()) UseChordLengths(stations);
    // Set only when no derivatives were given, so there are none to rescale with the parameters.
    // If all points coincide, 0 / 0 makes the parameters NaN and the next check rejects them.
    if (_Former.scalesChords) {
      const double length = stations.parameters.back();
      for (double& t : stations.parameters) t = t / length * _Tolerance->GetScale();
    }
    RequireSoundStations(stations);
    SolveFreeDerivatives(stations);

    // The caller's sets change only after a successful solve. Since the stations hold copies,
    // overwriting sets that also served as input does not alter a later run.
    WriteBack(stations.first, _Former.firstDerivatives);
    WriteBack(stations.second, _Former.secondDerivatives);
    _Solved = std::move(stations);
    // The cached forms belong to the former solution and must go with it.
    _Forms.reset();
    return 0;
  }

  QelFrFNurbsMultiForm* GetMultiForm() const override {
    return _Solved ? new QelFrFNurbsMultiForm(Forms()) : nullptr;
  }

  QelNurbsCurve* GetCurve() const override {
    return _Solved ? Forms().ConvertToNurbsCurve(_Factory) : nullptr;
  }

  void GetFunctions(double low, double high, QelMathFunctionX*& x, QelMathFunctionX*& y,
                    QelMathFunctionX*& z) const override {
    x = y = z = nullptr;
    if (!_Solved) return;
    // A separate form rather than the cached one, since the change of parametric space modifies
    // it. It has the first three coordinates, with zeros for those that the points lack.
    QelMathNurbsMultiForm form = HermiteForms(3);
    form.ChangeParametricSpace(low, high);
    form.GetGlobalEquation(0, x, y, z);
  }

  const std::vector<double>& GetParameters() const override {
    static const std::vector<double> kNone;
    // Refers to the stored solution, so the reference does not survive another Run.
    return _Solved ? _Solved->parameters : kNone;
  }

  QelMathSetOfPointsND* GetFirstDerivatives() const override {
    return _Solved ? new QelMathSetOfPointsND(_Solved->first) : nullptr;
  }

  QelMathSetOfPointsND* GetSecondDerivatives() const override {
    return _Solved ? new QelMathSetOfPointsND(_Solved->second) : nullptr;
  }

  void EvalUpToSecondDerivative(double t, double* point, double* first,
                                double* second) const override {
    // Unlike the other getters, this one requires a result.
    const int dimension = RequireResult(_Solved, "interpolation").Dimension();
    double* outputs[] = {point, first, second};
    // Each form holds three coordinates. For dimension 7 the forms 1, 2 and 3 give coordinates 0
    // to 2, 3 to 5 and 6, and the last copy takes just one value. Null outputs are skipped.
    for (int coordinate = 0; coordinate < dimension; coordinate += 3) {
      QelMathPoint position;
      QelMathVector derivatives[2];
      Forms().EvalAtParameter(t, QelCrvEvalCommand::EvalUpToSecondDerivative, &position,
                              &derivatives[0], &derivatives[1], nullptr, coordinate / 3 + 1);
      const double* values[] = {position.Data(), derivatives[0].Data(), derivatives[1].Data()};
      for (int order = 0; order <= 2; ++order) {
        if (!outputs[order]) continue;
        std::copy_n(values[order], std::min(3, dimension - coordinate),
                    outputs[order] + coordinate);
      }
    }
  }

 private:
  QelMathNurbsMultiForm HermiteForms(int dimension) const {
    // Needs a name because its address is passed; it lives until the form is built.
    const QelMathSetOfPointsND second = WithDimension(_Solved->second, dimension);
    return {nullptr,
            QelKnotVector::CreateClamped(kQuinticDegree, _Solved->parameters, kInnerMultiplicity),
            WithDimension(_Solved->points, dimension),
            WithDimension(_Solved->first, dimension),
            &second,
            _Tolerance};
  }

  const QelMathNurbsMultiForm& Forms() const {
    const int dimension = _Solved->Dimension();
    // Two coordinates make a form in the plane; other dimensions are rounded up to a multiple of
    // three and padded with zeros: 1 gives 3, 4 gives 6 and 7 gives 9. Requires a solution.
    if (!_Forms) _Forms = HermiteForms(dimension == 2 ? 2 : (dimension + 2) / 3 * 3);
    return *_Forms;
  }

  const QelGeoFactory* _Factory;
  const QelTolerance* _Tolerance;
  Stations _Given;
  FormerBehaviour _Former;
  std::optional<Stations> _Solved;
  mutable std::optional<QelMathNurbsMultiForm> _Forms;  ///< built when first asked for
};

}  // namespace

QelQuinticInterpolation* QelCreateCrvQuinticInterpolation(
    const QelGeoFactory* factory, const QelSoftwareConfiguration*,
    const QelMathSetOfPointsND* points, const double* parameters,
    const QelMathSetOfPointsND* firstDerivatives, const QelMathSetOfPointsND* secondDerivatives,
    const int* codes, QelSkillValue skill) {
  // Must precede ReadStations, which takes the points by reference.
  RequireInput(points, "points");
  return CreateOperator<QuinticInterpolation>(
      skill, factory, ReadStations(*points, parameters, firstDerivatives, secondDerivatives, codes),
      FormerBehaviour());
}

QelQuinticInterpolation* OldDeprecatedCreateCrvQuinticInterpolation(
    const QelGeoFactory* factory, const QelMathSetOfPointsND* points, const double* parameters,
    QelMathSetOfPointsND* firstDerivatives, QelMathSetOfPointsND* secondDerivatives,
    const int* codes, QelSkillValue skill, const QelSoftwareConfiguration*) {
  RequireInput(points, "points");
  // Codes do not count here, as they have no effect without derivatives.
  const bool hasOnlyPoints = !parameters && !firstDerivatives && !secondDerivatives;
  return CreateOperator<QuinticInterpolation>(
      skill, factory, ReadStations(*points, parameters, firstDerivatives, secondDerivatives, codes),
      FormerBehaviour{hasOnlyPoints, firstDerivatives, secondDerivatives});
}

}  // namespace galvorn
