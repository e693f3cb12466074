#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "galvorn/curve/fitting/knot_growth.h"
#include "galvorn/curve/fitting/spine_fit.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/helix.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/numerics/solver/quadrature.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "support/curve_checks.h"
#include "support/curve_families.h"
#include "support/geometry_fixture.h"
#include "support/multiforms.h"
#include "support/refusals.h"

namespace galvorn {
namespace {

constexpr double kTolerance = 1e-3;

/// The arc length of a curve from the start of its limits, which the fit's length table does not
/// use: each arc of the curve is cut in 64 pieces, and a piece in halves until 8-point
/// Gauss-Legendre over it agrees with the sum over its halves to 1e-14 of the curve's length and
/// its tangent turns by at most 0.02 between its ends (to 40 halvings); the parameter at an arc
/// length is placed on its piece by Newton steps on the same rule.
class ArcLengthTable {
 public:
  explicit ArcLengthTable(const QelCurve& curve) : _Curve(curve) {
    const std::vector<QelCrvLimits> arcs = curve.SplitAtKnots(curve.GetLimits());
    double estimate = 0;
    for (const QelCrvLimits& arc : arcs)
      estimate += GaussLegendreLength(curve, arc.GetLowValue(), arc.GetHighValue(), 1);
    _Params = {curve.GetLimits().GetLowValue()};
    _Lengths = {0.0};
    for (const QelCrvLimits& arc : arcs) {
      const double low = arc.GetLowValue(), high = arc.GetHighValue();
      // The pieces of the arc from its far end down, the nearest on top, with their depths.
      std::vector<std::pair<double, int>> pending;
      for (int k = 64; k >= 1; --k) pending.push_back({low + (high - low) * k / 64, 0});
      double from = low;
      while (!pending.empty()) {
        const auto [to, depth] = pending.back();
        const double middle = 0.5 * (from + to);
        const double whole = Piece(from, to);
        if (depth < 40 && middle > from && middle < to &&
            (std::abs(whole - Piece(from, middle) - Piece(middle, to)) > 1e-14 * estimate ||
             Turn(from, to) > 0.02)) {
          pending.back().second = depth + 1;
          pending.push_back({middle, depth + 1});
          continue;
        }
        pending.pop_back();
        _Params.push_back(to);
        _Lengths.push_back(_Lengths.back() + whole);
        from = to;
      }
    }
  }

  double GetLength() const { return _Lengths.back(); }

  /// The parameter of the curve at `length` from its start, clamped to its limits.
  double ParamAt(double length) const {
    if (length <= 0) return _Params.front();
    if (length >= GetLength()) return _Params.back();
    const std::size_t i =
        std::upper_bound(_Lengths.begin(), _Lengths.end(), length) - _Lengths.begin() - 1;
    const double from = _Params[i], to = _Params[i + 1], within = length - _Lengths[i];
    double t = from + (to - from) * within / (_Lengths[i + 1] - _Lengths[i]);
    for (int step = 0; step < 8; ++step) {
      const double speed = _Curve.EvalFirstDeriv(_Curve.CreateParam(t)).Norm();
      const double move = (Piece(from, t) - within) / speed;
      t = std::clamp(t - move, from, to);
      if (std::abs(move) <= 1e-15 * (std::abs(t) + 1)) break;
    }
    return t;
  }

 private:
  double Piece(double from, double to) const { return GaussLegendreLength(_Curve, from, to, 1); }

  double Turn(double from, double to) const {
    const QelMathVector a = _Curve.EvalFirstDeriv(_Curve.CreateParam(from));
    const QelMathVector b = _Curve.EvalFirstDeriv(_Curve.CreateParam(to));
    return std::atan2(a.Cross(b).Norm(), a.Dot(b));
  }

  const QelCurve& _Curve;
  std::vector<double> _Params;
  std::vector<double> _Lengths;
};

/// The largest distance between the spine at s from its first knot and the curve at arc length s,
/// its peaks climbed: the spine holds its positions at the curve's arc lengths, which nearest
/// points, whatever their parameters, do not tell.
double DeviationAtEqualArcLength(const QelNurbsCurve& spine, const QelCurve& curve) {
  const ArcLengthTable table(curve);
  const QelKnotVector& knots = *spine.GetKnotVector();
  const double first = knots.GetFirstKnot();
  std::vector<double> params;
  for (int k = 0; k + 1 < knots.GetNumberOfKnots(); ++k) {
    const double low = knots.GetKnots()[k], high = knots.GetKnots()[k + 1];
    for (int i = 0; i < 16; ++i) params.push_back(low + (high - low) * i / 16);
  }
  params.push_back(knots.GetLastKnot());
  const auto distanceAt = [&](double s) {
    const QelMathPoint onSpine = spine.EvalPoint(spine.CreateParam(s));
    return onSpine.DistanceTo(curve.EvalPoint(curve.CreateParam(table.ParamAt(s - first))));
  };
  std::vector<double> distances;
  for (double s : params) distances.push_back(distanceAt(s));
  return ClimbedMaximum(params, distances, distanceAt);
}

/// The bound at equal arc length: the tolerance, and the error of the fit's arc lengths, which the
/// checks of the spine's length allow 1e-7 of the length, since the curve's point at the fit's arc
/// length may stand that far along the curve from the point at the true one.
double EqualArcLengthBound(const QelNurbsCurve& spine, double tolerance) {
  const QelKnotVector& knots = *spine.GetKnotVector();
  return tolerance + 1e-7 * (knots.GetLastKnot() - knots.GetFirstKnot());
}

/// Runs a fit that must answer a spine and gives it, checked within `tolerance` of the curve both
/// ways by nearest points and at equal arc length; null, with the failure recorded, where the run
/// answered none.
QelNurbsCurve* ExpectSpineWithin(QelFitSpineToCurve& fit, const QelCurve& curve, double tolerance) {
  if (fit.Run() != 1) {
    ADD_FAILURE() << "the fit answered no spine";
    return nullptr;
  }
  QelNurbsCurve* spine = nullptr;
  fit.GetCurve(spine);
  if (!spine) {
    ADD_FAILURE() << "the fit answered 1 with no spine";
    return nullptr;
  }
  EXPECT_LE(ClimbedDeviation(*spine, curve, {}, {}, DenseSpacing::kArcLength), tolerance);
  EXPECT_LE(ClimbedDeviation(curve, *spine, {}, {}, DenseSpacing::kArcLength), tolerance);
  EXPECT_LE(DeviationAtEqualArcLength(*spine, curve), EqualArcLengthBound(*spine, tolerance));
  return spine;
}

enum class Shape { kUnevenCubic, kQuintic, kOneArcQuintic, kHelixThroughPoints, kExactHelix };

/// One row: a curve of some 20 units, how it is placed, and the highest degree of its spine.
struct SpineCase {
  Shape shape;
  int maxDegree;
  bool reversed = false;
  QelMathVector offset;  ///< where the curve is moved to, away from the origin
  bool rational = false;
};

void PrintTo(const SpineCase& row, std::ostream* out) {
  static const char* const kNames[] = {"uneven cubic", "quintic", "one-arc quintic",
                                       "cubic through a helix", "exact helix"};
  *out << kNames[static_cast<int>(row.shape)] << " to degree " << row.maxDegree
       << (row.reversed ? ", reversed" : "") << (row.rational ? ", rational" : "")
       << (row.offset.Norm() > 0 ? ", far out" : "");
}

QelMathPoint OnHelix(double angle, const QelMathVector& offset) {
  return QelMathPoint(5 * std::cos(angle) + 1, 5 * std::sin(angle) - 2, 0.6 * angle + 3) + offset;
}

/// A NURBS curve of the row, reversed by its poles and knots where the row asks.
QelNurbsCurve* MakeNurbs(const QelGeoFactory& factory, QelKnotVector knots,
                         std::vector<QelMathPoint> poles, const SpineCase& row) {
  for (QelMathPoint& pole : poles) pole = pole + row.offset;
  std::vector<double> weights;
  if (row.rational) {
    for (std::size_t i = 0; i < poles.size(); ++i)
      weights.push_back(0.6 + 0.9 * double((i * 5) % 7) / 6);  // 0.6 to 1.5
  }
  if (row.reversed) {
    knots.Invert();
    std::reverse(poles.begin(), poles.end());
    std::reverse(weights.begin(), weights.end());
  }
  return factory.CreateNurbsCurve(knots, row.rational, poles,
                                  row.rational ? weights.data() : nullptr);
}

/// The curve of a row and the knots it is sampled on.
struct SpineInput {
  const QelCurve* curve = nullptr;
  std::optional<QelKnotVector> knots;  ///< where the curve has none
};

SpineInput MakeInput(const QelGeoFactory& factory, const SpineCase& row) {
  switch (row.shape) {
    case Shape::kUnevenCubic: {
      const std::vector<QelMathPoint> poles = {{0, 0, 0},  {2, 3, 1},  {5, 4, -1}, {7, 1, 0},
                                               {10, 2, 2}, {12, 6, 1}, {16, 5, 3}, {19, 8, 2}};
      const QelKnotVector knots = test::Knots(3, {0, 0.7, 1.1, 2.6, 3.0, 4.2}, {4, 1, 1, 1, 1, 4});
      return {MakeNurbs(factory, knots, poles, row), {}};
    }
    case Shape::kQuintic: {
      const std::vector<QelMathPoint> poles = {{0, 0, 0},  {3, 2, 1},  {5, -1, 2},
                                               {8, 1, -1}, {10, 4, 0}, {12, 2, 3},
                                               {15, 3, 1}, {17, 0, 2}, {20, 2, 0}};
      const QelKnotVector knots = test::Knots(5, {1, 2.3, 3, 4.7, 6}, {6, 1, 1, 1, 6});
      return {MakeNurbs(factory, knots, poles, row), {}};
    }
    case Shape::kOneArcQuintic: {
      const std::vector<QelMathPoint> poles = {{0, 0, 0},  {4, 5, 1},  {8, -2, 3},
                                               {12, 6, 0}, {16, 1, 2}, {20, 3, 1}};
      return {MakeNurbs(factory, QelKnotVector::CreateOneArc(5, -1, 2.5), poles, row), {}};
    }
    case Shape::kHelixThroughPoints: {
      QelMathSetOfPointsND points(3);
      for (int i = 0; i < 25; ++i) {
        const double angle = (row.reversed ? 24 - i : i) * 2 * Qel2PI / 24;
        points.AddPoint(OnHelix(angle, row.offset));
      }
      return {factory.CreateInterpolatingCurve(points), {}};
    }
    case Shape::kExactHelix: {
      // Two turns of radius 5 rising by 3.77 a turn; reversed, it winds the other way. Without
      // knots of its own, the caller gives it one cubic arc a quarter of a turn.
      const QelMathLine axis(QelMathPoint(1, -2, 0) + row.offset, QelMathVector(0, 0, 1));
      const QelHelix* helix = factory.CreateHelix(axis, OnHelix(0, row.offset), 0, 2 * Qel2PI,
                                                  0.6 * Qel2PI, row.reversed ? -1 : 1);
      const double start = helix->GetStartLimit().GetParam();
      const double end = helix->GetEndLimit().GetParam();
      std::vector<double> knots;
      std::vector<int> multiplicities;
      for (int k = 0; k <= 8; ++k) {
        knots.push_back(start + (end - start) * k / 8);
        multiplicities.push_back(k == 0 || k == 8 ? 4 : 1);
      }
      return {helix, test::Knots(3, knots, multiplicities)};
    }
  }
  return {};
}

/// The length of the curve within its limits, by Simpson's rule on 2000 even steps of each arc.
double CurveLength(const QelCurve& curve) {
  double length = 0;
  for (const QelCrvLimits& arc : curve.SplitAtKnots(curve.GetLimits())) {
    const auto speed = [&](int i) {
      return curve.EvalFirstDeriv(QelCrvParam(i / 2000.0, arc)).Norm();
    };
    double sum = speed(0) + speed(2000);
    for (int i = 1; i < 2000; ++i) sum += (i % 2 ? 4 : 2) * speed(i);
    length += sum * (arc.GetHigh().GetParam() - arc.GetLow().GetParam()) / 2000 / 3;
  }
  return length;
}

/// The arc lengths from the start of the samples that the knots choose for the fit: the grid
/// through the vertex parameters of the knots raised to degree max(maxDegree, 7), each gap measured
/// by Simpson's rule on 200 steps. The fit may insert samples between them, never remove one.
std::vector<double> SampleLengths(const QelCurve& curve, QelKnotVector knots, int maxDegree) {
  const int samplingDegree = std::max(maxDegree, 7);
  if (knots.GetDegree() < samplingDegree) knots.SetDegree(samplingDegree);
  const int n = knots.GetNumberOfControlPoints();
  std::vector<double> params(n);
  InitParameterGrid(&knots, params.data(), n, 1.0, 0.0);
  std::vector<double> lengths = {0.0};
  for (int i = 1; i < n; ++i) {
    const auto speed = [&](int k) {
      return curve
          .EvalFirstDeriv(curve.CreateParam(params[i - 1] + (params[i] - params[i - 1]) * k / 200))
          .Norm();
    };
    double sum = speed(0) + speed(200);
    for (int k = 1; k < 200; ++k) sum += (k % 2 ? 4 : 2) * speed(k);
    lengths.push_back(lengths.back() + sum * (params[i] - params[i - 1]) / 200 / 3);
  }
  return lengths;
}

/// How far a spine's speed may stray from 1 at each gap between the samples of `SampleLengths`,
/// from what the fit holds: at an inner sample its derivative within tol / sqrt(h^2 + 1000 tol^2)
/// of the curve's unit tangent, h half the length between the sample's neighbours, and within tol
/// at the two ends; everywhere its point within tol of the curve's at the same arc length. Over a
/// gap of length g the derivative of that difference is at most the one of its cubic Hermite
/// interpolant, 1.5 (tol + tol) / g plus the larger bound of the two ends (its remainder, of the
/// order of g^3 times the difference's fourth derivative, is left out), and the speed strays from
/// 1 by no more than it. The fit inserts samples where the gaps are long for its knots, at a half
/// or a third of a gap longer than 1.5 times a step between the vertex parameters there: no gap it
/// makes is shorter than 2/3 of the shortest step of the spine's knots about it. So g and h are
/// taken as the shortest of that and of the gaps here about the gap.
std::vector<double> SpeedBounds(const std::vector<double>& lengths, const QelKnotVector& spineKnots,
                                double tolerance) {
  std::vector<double> vertices;
  for (int r = 1; r <= spineKnots.GetNumberOfControlPoints(); ++r)
    vertices.push_back(spineKnots.ParameterAssociatedToVertexRank(r) - spineKnots.GetFirstKnot());
  const int gaps = static_cast<int>(lengths.size()) - 1;
  const auto at = [&](int i) { return lengths[std::clamp(i, 0, gaps)]; };
  std::vector<double> bounds;
  for (int i = 0; i < gaps; ++i) {
    double g = at(i + 1) - at(i);
    if (i > 0) g = std::min(g, at(i) - at(i - 1));
    if (i + 1 < gaps) g = std::min(g, at(i + 2) - at(i + 1));
    for (std::size_t r = 0; r + 1 < vertices.size(); ++r) {
      if (vertices[r + 1] > at(i - 1) && vertices[r] < at(i + 2))
        g = std::min(g, 2 * (vertices[r + 1] - vertices[r]) / 3);
    }
    const double atSamples = std::max(i == 0 || i == gaps - 1 ? tolerance : 0.0,
                                      tolerance / std::sqrt(g * g + 1000 * tolerance * tolerance));
    bounds.push_back(3 * tolerance / g + atSamples);
  }
  return bounds;
}

/// A spine fitted to a curve, measured from the geometry alone: its distance to the curve both ways
/// by dense nearest points and at equal arc length, how far its speed strays from 1 at dense
/// parameters against the bound of `SpeedBounds` there, and how far its length, that of its
/// parameter range, is from the curve's.
struct Spine {
  Spine(const QelCurve& curve, const std::optional<QelKnotVector>& knots, double tolerance,
        int maxDegree, QelGeoFactory* factory) {
    std::unique_ptr<QelFitSpineToCurve> fit(
        CreateQelFitSpineToCurve(&curve, tolerance, 0, maxDegree, factory));
    if (knots) fit->SetCurve(&curve, &*knots);
    run = fit->Run();
    fit->GetCurve(result);
    if (!result) return;
    toCurve = DenseDeviation(*result, curve, {}, {}, DenseSpacing::kArcLength);
    fromCurve = DenseDeviation(curve, *result);
    atEqualArcLength = DeviationAtEqualArcLength(*result, curve);
    const QelKnotVector& range = *result->GetKnotVector();
    const double first = range.GetFirstKnot(), last = range.GetLastKnot();
    length = CurveLength(curve);
    lengthError = std::abs(last - first - length);
    const std::vector<double> samples =
        SampleLengths(curve, knots ? *knots : *curve.GetKnotVector(), maxDegree);
    const std::vector<double> bounds = SpeedBounds(samples, range, tolerance);
    for (int i = 0; i <= 1000; ++i) {
      const double s = first + (last - first) * i / 1000;
      const double strays = std::abs(result->EvalFirstDeriv(result->CreateParam(s)).Norm() - 1);
      const auto gap = std::upper_bound(samples.begin() + 1, samples.end() - 1, s - first);
      speed = std::max(speed, strays);
      speedShare = std::max(speedShare, strays / bounds[gap - samples.begin() - 1]);
    }
  }

  /// Within the tolerance both ways and at equal arc length, at most `maxDegree`, its speed within
  /// the bound of `SpeedBounds`, and its length within 1e-7 of the curve's: the quadrature answers
  /// each arc between two samples within 5e-9 of the model scale, and there are at most some 300 of
  /// them.
  void Check(double tolerance, int maxDegree) const {
    ASSERT_EQ(run, 1);
    ASSERT_NE(result, nullptr);
    EXPECT_LE(result->GetKnotVector()->GetDegree(), maxDegree);
    EXPECT_LE(toCurve, tolerance);
    EXPECT_LE(fromCurve, tolerance);
    EXPECT_LE(atEqualArcLength, EqualArcLengthBound(*result, tolerance));
    EXPECT_LE(speedShare, 1) << "the speed strays " << speed << " from 1";
    EXPECT_LE(lengthError, 1e-7 * length);
  }

  int run = 0;
  QelNurbsCurve* result = nullptr;
  double toCurve = 0;
  double fromCurve = 0;
  double atEqualArcLength = 0;
  double speed = 0;
  double speedShare = 0;  ///< the largest share of its bound that the speed strays
  double length = 0;
  double lengthError = 0;
};

class SpineFit : public GeometryTest, public testing::WithParamInterface<SpineCase> {};

/// The bits of a curve's degree, knots, multiplicities and poles, as the 64-bit FNV-1a hash of
/// their bytes in hexadecimal.
std::string BitsOf(const QelNurbsCurve& curve) {
  std::uint64_t hash = 14695981039346656037u;
  const auto add = [&](const void* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
      hash = (hash ^ static_cast<const unsigned char*>(data)[i]) * 1099511628211u;
    }
  };
  const QelKnotVector& knots = *curve.GetKnotVector();
  const int degree = knots.GetDegree();
  add(&degree, sizeof degree);
  add(knots.GetKnots(), sizeof(double) * knots.GetNumberOfKnots());
  for (int k = 1; k <= knots.GetNumberOfKnots(); ++k) {
    const int multiplicity = knots.GetKnotMultiplicity(k);
    add(&multiplicity, sizeof multiplicity);
  }
  const QelMathSetOfPoints& poles = curve.GetControlPoints();
  add(poles.GetCoords(), sizeof(double) * 3 * poles.GetNumberOfElements());
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

TEST_P(SpineFit, StaysOnTheCurveAtUnitSpeedAlikeOnEveryRun) {
  const SpineCase& row = GetParam();
  const SpineInput input = MakeInput(*factory, row);
  const Spine spine(*input.curve, input.knots, kTolerance, row.maxDegree, factory);
  spine.Check(kTolerance, row.maxDegree);
  if (!spine.result) return;

  // Two more processes, each made anew by running this program again up to here, fit the case
  // as the first thing they do and answer the bits that this one did.
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  const std::string bits = BitsOf(*spine.result);
  for (int process = 2; process <= 3; ++process) {
    EXPECT_EXIT(
        {
          std::fprintf(stderr, "spine %s\n", BitsOf(*spine.result).c_str());
          std::exit(0);
        },
        testing::ExitedWithCode(0), "spine " + bits)
        << "process " << process;
  }
}

std::vector<SpineCase> SpineCases() {
  std::vector<SpineCase> rows;
  for (const Shape shape : {Shape::kUnevenCubic, Shape::kQuintic, Shape::kOneArcQuintic,
                            Shape::kHelixThroughPoints, Shape::kExactHelix}) {
    for (const int degree : {3, 5, 7}) rows.push_back({shape, degree, false, {}, false});
    rows.push_back({shape, 5, true, {}, false});
    rows.push_back({shape, 7, false, QelMathVector(3e4, -2e4, 1e4), false});
    if (shape != Shape::kHelixThroughPoints && shape != Shape::kExactHelix) {
      rows.push_back({shape, 5, false, {}, true});
    }
  }
  return rows;
}

INSTANTIATE_TEST_SUITE_P(OrdinaryOpenCurves, SpineFit, testing::ValuesIn(SpineCases()));

/// At a tolerance of 1e-6 the fit either answers a spine within it both ways, or, where its knot
/// vector can grow no more, refuses with the tolerance, the deviation it reached and the
/// cap that stopped it. The cubic through helix points and the exact helix at degree 3 fail on
/// every arc until a split of all of them would pass 201 knots; the other thirteen answer.
TEST_F(GeometryTest, SpineFitAtAFineToleranceAnswersWithinItOrRefusesWithTheCap) {
  constexpr double kFine = 1e-6;
  int refused = 0;
  for (const Shape shape : {Shape::kUnevenCubic, Shape::kQuintic, Shape::kOneArcQuintic,
                            Shape::kHelixThroughPoints, Shape::kExactHelix}) {
    for (const int degree : {3, 5, 7}) {
      const SpineCase row{shape, degree, false, {}, false};
      SCOPED_TRACE(testing::PrintToString(row));
      const SpineInput input = MakeInput(*factory, row);
      const bool helix = shape == Shape::kHelixThroughPoints || shape == Shape::kExactHelix;
      try {
        const Spine spine(*input.curve, input.knots, kFine, degree, factory);
        EXPECT_FALSE(helix && degree == 3)
            << "answered " << spine.toCurve << " and " << spine.fromCurve << " off";
        spine.Check(kFine, degree);
      } catch (const QelError& error) {
        ++refused;
        ASSERT_TRUE(helix && degree == 3) << error.what();
        EXPECT_EQ(error.GetId(), 0x20008u);
        EXPECT_STREQ(error.GetParameter(1), "tolerance");
        const std::string detail = error.GetParameter(2);
        EXPECT_EQ(detail.rfind("1e-06 is not reached: the spine ends ", 0), 0u) << detail;
        EXPECT_NE(detail.find("would pass the cap of 201 knots"), std::string::npos) << detail;
        // The deviation at the samples, read back from the detail, is the one that failed.
        const double position = std::stod(detail.substr(detail.find("ends ") + 5));
        EXPECT_GT(position, kFine) << detail;
        EXPECT_LT(position, 1e3 * kFine) << detail;
      }
    }
  }
  EXPECT_EQ(refused, 2);
}

/// A wave at scale 1e3, run backwards, fitted to degree 7: its trial on 6 arcs passed all 28 of
/// its samples while the spine strayed 1.5 times its tolerance of 1 from the curve between them.
/// The fit now measures the spine between its samples and grows where it strays.
TEST(SpineFitBetweenSamples, HoldsTheToleranceWhereTheSamplesAreSparse) {
  const QelGeoFactoryPtr factory(
      VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(1e3)));
  const std::vector<double> knots = {0,
                                     0.79683396502165227,
                                     2.0213275332953011,
                                     3.8897279511276146,
                                     4.7995662025665933,
                                     5.36011720871217};
  const std::vector<QelMathPoint> poles = {
      {60000, 1365.33600715545, 5699.5436834497787},
      {53656.246661478763, 2052.7345857430055, 5905.0324762048222},
      {47335.547063569757, 2408.6236884813948, 7209.2184824861051},
      {43625.85372987391, 2439.113172918595, 8355.1861829489426},
      {37697.146897890583, 2208.2869918538177, 10456.44130404116},
      {30495.231228496828, 1515.5674498569674, 12816.499312273052},
      {26891.925023745298, 1039.3078099694424, 13672.602169658847},
      {20000, 0, 14364.870647190704}};
  const QelNurbsCurve* wave =
      factory->CreateNurbsCurve(QelKnotVector::CreateClamped(3, knots, 1), false, poles);
  constexpr double kWaveTolerance = 1;
  for (const int degree : {3, 5, 7}) {
    SCOPED_TRACE(testing::Message() << "degree " << degree);
    const Spine spine(*wave, std::nullopt, kWaveTolerance, degree, factory.get());
    spine.Check(kWaveTolerance, degree);
  }
}

/// A wave 40 long as the factory fuzzer draws them: a clamped cubic on uneven knots, rational with
/// its inner weights where it has them, and the tolerance it was fitted to.
struct DrawnWave {
  const char* name;
  std::vector<double> knots;
  std::vector<QelMathPoint> poles;
  std::vector<double> weights;
  double tolerance;
};

void PrintTo(const DrawnWave& row, std::ostream* out) { *out << row.name; }

class SpineFitAtDegreeOne : public GeometryTest, public testing::WithParamInterface<DrawnWave> {};

/// At degree 1 the spine is a polyline with a corner at every knot. The first two waves had knots,
/// redistributed after some 16 trials, that left arcs without a sample: the poles there had no
/// condition, the solve failed and the fit answered neither a curve nor an error. On the other two
/// the distance from the curve peaked in a corner at a knot, between the points measured beside it,
/// and the spine was answered 6 % and 3 % beyond its tolerance. Each is now a spine within its
/// tolerance both ways.
TEST_P(SpineFitAtDegreeOne, SamplesEveryArcAndMeasuresEveryCorner) {
  const DrawnWave& row = GetParam();
  const QelNurbsCurve* wave =
      factory->CreateNurbsCurve(QelKnotVector::CreateClamped(3, row.knots, 1), !row.weights.empty(),
                                row.poles, row.weights.empty() ? nullptr : row.weights.data());
  const std::unique_ptr<QelFitSpineToCurve> fit(
      CreateQelFitSpineToCurve(wave, row.tolerance, 0, 1, factory));
  const QelNurbsCurve* spine = ExpectSpineWithin(*fit, *wave, row.tolerance);
  ASSERT_NE(spine, nullptr);
  EXPECT_EQ(spine->GetKnotVector()->GetDegree(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    DrawnWaves, SpineFitAtDegreeOne,
    testing::Values(DrawnWave{"rational reversed, arcs left empty",
                              {0, 1.6596549924298856, 3.2292713723364339, 4.2773964990966542,
                               5.316640215086041, 6.7579985001171856},
                              {{40, 1.4275555567380045, -0.86374947223732634},
                               {33.638401592809707, 1.3755594568974974, -0.23960683364447277},
                               {27.911983267622041, 1.257941436245845, 0.34481168909527343},
                               {22.522554510510243, 1.0911553746790488, 0.8698336230306799},
                               {16.03447237298554, 0.82871518202237882, 1.4148141359152608},
                               {11.782404885552989, 0.6274898587301746, 1.6942783972545106},
                               {5.36757192845924, 0.29384786908534338, 1.9672954578201236},
                               {0, 0, 2.0409227949280608}},
                              {1, 0.93936337568512629, 0.97992514332742697, 0.70363043071115794,
                               0.93092681260380261, 1.0767850478166614, 0.80429687391982296, 1},
                              1e-3},
                    DrawnWave{"polynomial, arcs left empty",
                              {0, 1.0140927750610422, 2.3886873100967456, 3.3192900565058046,
                               4.7828011317162558, 6.177066877472039},
                              {{0, 0, 4.9564534652918528},
                               {4.8010355003194789, 0.29767318636247431, 4.8056998451848667},
                               {11.051468846844607, 0.66754591310649558, 4.1750145907196528},
                               {16.443654425162759, 0.95468226206257256, 3.2826917429286042},
                               {23.186641191178271, 1.251321909626343, 1.8228211090286601},
                               {29.172716016814867, 1.440803012669519, 0.33828226484432355},
                               {35.365752602980571, 1.5518602757447282, -1.2294064276584722},
                               {40, 1.5743182447565431, -2.3297368102994178}},
                              {},
                              1e-3},
                    DrawnWave{"rational, peak in a corner at twice the tolerance",
                              {0, 0.91229000083435141, 1.5894436135903147, 2.4865188050332225,
                               3.8127745601324596, 4.6140248798049601},
                              {{0, 0, 2.5573556509864259},
                               {5.3888567432847134, 1.2787506998816274, 2.227015749937769},
                               {10.874569777183567, 2.3767878044027833, 1.3010571819028312},
                               {18.545822304226476, 3.247394460558473, -0.50265927654708509},
                               {23.1193351931223, 3.294564131967785, -1.5149053027247492},
                               {29.02558611625274, 2.8160467280275174, -2.3810021421267731},
                               {34.127392742809981, 1.977856788072089, -2.5410466291009759},
                               {40, 0.68329420580963052, -1.9996693556738312}},
                              {1, 1.1191934910446899, 1.0349070735949828, 1.1564498391501343,
                               1.1553042580635704, 0.72718078175719125, 0.74999663753514434, 1},
                              2e-3},
                    DrawnWave{"rational, peak in a corner at half the tolerance",
                              {0, 1.7102718036204343, 2.8139117550003743, 4.261675174123515,
                               5.4751239001405025, 6.3693216512924193},
                              {{0, 0, 2.3672252816430355},
                               {4.9140251957855732, 0.28149195502103452, 2.2809668390255426},
                               {12.80428195088469, 0.7030616577557578, 1.8020279084266073},
                               {18.227080459258431, 0.9501452601835354, 1.2702556120658568},
                               {22.690260729650753, 1.1165054121020213, 0.74569043732272289},
                               {28.696475306205265, 1.2766290031182554, -0.024869046869360971},
                               {33.19997175174165, 1.3430700637570345, -0.60552041727086392},
                               {40, 1.3506535146147549, -1.4010950619925648}},
                              {1, 1.1617804336994413, 1.0887798636010984, 1.0685838877963667,
                               1.1616348157782095, 1.0338067140920384, 0.8946208333478467, 1},
                              5e-4}),
    [](const auto& row) {
      std::string name = row.param.name;
      for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

/// The open rows of the generated families (uneven and close knots, rational, far out and turned,
/// reversed, at scales 1e-3 and 1e3), at a tolerance of their scale.
class SpineFamilies : public testing::TestWithParam<CurveFamily> {
 protected:
  ~SpineFamilies() override { QelCloseVyrContainer(factory); }

  const CurveFamily& family = GetParam();
  QelGeoFactory* const factory = MakeFamilyFactory(family);
  QelNurbsCurve* const curve = MakeFamilyCurve(factory, family);
};

TEST_P(SpineFamilies, StaysOnTheCurveAtUnitSpeed) {
  const double tolerance = 1e-3 * family.scale;
  for (const int degree : {3, 5, 7}) {
    SCOPED_TRACE(testing::Message() << "degree " << degree);
    Spine(*curve, std::nullopt, tolerance, degree, factory).Check(tolerance, degree);
  }
}

INSTANTIATE_TEST_SUITE_P(Open, SpineFamilies, testing::ValuesIn(OpenCurveFamilies()),
                         [](const auto& row) { return FamilyTestName(row.param); });

/// A zigzag of degree 1 turns at each of its inner knots: with 240 of them it has more corners than
/// a spine may have knots (201, its ends included), and it is refused for them, with their count;
/// with 150 it is followed, a knot at each.
TEST_F(GeometryTest, SpineFitOfAZigzagHoldsAKnotAtEachCornerUpToTheCap) {
  for (const int corners : {150, 240}) {
    SCOPED_TRACE(testing::Message() << corners << " corners");
    std::vector<double> knots;
    std::vector<QelMathPoint> poles;
    for (int i = 0; i <= corners + 1; ++i) {
      knots.push_back(i + 0.3 * (i % 3));  // uneven
      poles.push_back(QelMathPoint(2.0 * i, i % 2 ? 1.5 : 0, 0.1 * i) +
                      QelMathVector(5e3, -2e3, 1e3));
    }
    std::vector<int> multiplicities(knots.size(), 1);
    multiplicities.front() = multiplicities.back() = 2;
    const QelNurbsCurve* zigzag =
        factory->CreateNurbsCurve(test::Knots(1, knots, multiplicities), false, poles);
    const std::unique_ptr<QelFitSpineToCurve> fit(
        CreateQelFitSpineToCurve(zigzag, kTolerance, 0, 3, factory));
    if (corners > 199) {
      try {
        fit->Run();
        ADD_FAILURE() << "answered";
      } catch (const QelError& error) {
        EXPECT_EQ(error.GetId(), 0x20008u);
        EXPECT_STREQ(error.GetParameter(1), "curve");
        EXPECT_THAT(error.GetParameter(2), testing::HasSubstr("has 240 corners"));
      }
      continue;
    }
    const QelNurbsCurve* spine = ExpectSpineWithin(*fit, *zigzag, kTolerance);
    ASSERT_NE(spine, nullptr);
    // Each corner of the zigzag, at the length of the legs before it, is a knot of the spine's
    // degree.
    const QelKnotVector& spineKnots = *spine->GetKnotVector();
    double length = 0;
    for (int i = 1; i <= corners; ++i) {
      length += poles[i].DistanceTo(poles[i - 1]);
      const int knot = spineKnots.FindKnot(spineKnots.GetFirstKnot() + length, 1e-9 * length);
      ASSERT_GT(knot, 0) << "corner " << i;
      EXPECT_EQ(spineKnots.GetKnotMultiplicity(knot), spineKnots.GetDegree()) << "corner " << i;
    }
  }
}

/// One curve of a generated family: a clamped curve of degree 2 to 5 on uneven knots, a wave of
/// poles some 3 apart, with or without a corner (an inner knot of full multiplicity, where the
/// poles turn), polynomial or with some inner weights up to 10^weightDecades, reversed or not, near
/// the origin or far out, at scales 1e-3, 1 and 1e3.
struct GeneratedCurve {
  QelGeoFactory* factory = nullptr;
  QelNurbsCurve* curve = nullptr;
  double scale = 1;
  bool corner = false;
  double cornerParam = 0;
};

GeneratedCurve MakeGeneratedCurve(int row, double weightDecades = 4) {
  std::uint64_t state = std::uint64_t(row) * 7919 + 17;
  const auto draw = [&] {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return double(state >> 11) / 9007199254740992.0;
  };
  GeneratedCurve made;
  made.scale = row % 3 == 0 ? 1e-3 : row % 3 == 1 ? 1.0 : 1e3;
  made.corner = (row / 3) % 2 == 1;
  const bool rational = (row / 6) % 2 == 1;
  const bool reversed = (row / 12) % 2 == 1;
  const QelMathVector offset =
      (row / 24) % 2 == 1 ? QelMathVector(3e4, -2e4, 1e4) * made.scale : QelMathVector();
  made.factory = VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(made.scale));

  const int degree = 2 + static_cast<int>(draw() * 4);
  const int inner = 1 + static_cast<int>(draw() * 5);
  const int cornerAt = made.corner ? 1 + static_cast<int>(draw() * inner) : -1;
  std::vector<double> knots = {0};
  std::vector<int> multiplicities = {degree + 1};
  for (int i = 1; i <= inner + 1; ++i) {
    knots.push_back(knots.back() + 0.3 + 1.7 * draw());
    multiplicities.push_back(i == inner + 1 ? degree + 1 : i == cornerAt ? degree : 1);
  }
  QelKnotVector vector = test::Knots(degree, knots, multiplicities);
  const int count = vector.GetNumberOfControlPoints();
  std::vector<QelMathPoint> poles;
  std::vector<double> weights(count, 1.0);
  for (int i = 0; i < count; ++i) {
    poles.push_back(QelMathPoint(3 * i + draw(), 4 * draw() - 2, 4 * draw() - 2) * made.scale +
                    offset);
  }
  if (rational) {
    for (int i = 1; i + 1 < count; ++i) {
      if (draw() < 0.5) weights[i] = std::pow(10.0, weightDecades * draw());
    }
  }
  if (made.corner) made.cornerParam = knots[cornerAt];
  if (reversed) {
    vector.Invert();
    std::reverse(poles.begin(), poles.end());
    std::reverse(weights.begin(), weights.end());
    made.cornerParam = knots.front() + knots.back() - made.cornerParam;
  }
  made.curve =
      made.factory->CreateNurbsCurve(vector, rational, poles, rational ? weights.data() : nullptr);
  return made;
}

/// The arc length of a curve from its start to t: Gauss-Kronrod on each of its arcs there, which
/// the spine fit's length table, Chebyshev series of the speed, does not use.
double LengthTo(const QelCurve& curve, double t) {
  QelCrvLimits limits = curve.GetLimits();
  limits.SetHigh(curve.CreateParam(t));
  double length = 0;
  for (const QelCrvLimits& arc : curve.SplitAtKnots(limits)) {
    // The ends, where the speed may jump, are not evaluated.
    const auto speed = [&](double u) { return curve.EvalFirstDeriv(curve.CreateParam(u)).Norm(); };
    length += IntegrateAdaptively(speed, arc.GetLowValue(), arc.GetHighValue(), 1e-13);
  }
  return length;
}

/// A corner of the curve where it stands still on one side of its knot, or on both (the poles
/// beside the knot doubled), still turns: the spine follows it with a knot of full multiplicity at
/// its arc length, as where the curve moves on both sides. It was refused "tolerance" at every
/// degree on one side still, "curve" on both.
TEST_F(GeometryTest, SpineFitFollowsACornerWhereTheCurveStandsStill) {
  for (const int doubled : {0, 1, 2}) {
    std::vector<QelMathPoint> poles = {{0, 0, 0},   {2, 1, 0}, {4, 1, 0}, {6, 0, 0},
                                       {7, 2, 0.5}, {8, 4, 1}, {9, 5, 1}};
    for (QelMathPoint& pole : poles) pole = pole + QelMathVector(400, -300, 200);
    if (doubled >= 1) poles[2] = poles[3];
    if (doubled == 2) poles[4] = poles[3];
    const QelNurbsCurve* curve =
        factory->CreateNurbsCurve(test::Knots(3, {0, 1.3, 2.5}, {4, 3, 4}), false, poles);
    const double atCorner = LengthTo(*curve, 1.3);
    for (const int degree : {2, 3, 5, 7}) {
      SCOPED_TRACE(testing::Message() << doubled << " doubled, degree " << degree);
      const std::unique_ptr<QelFitSpineToCurve> fit(
          CreateQelFitSpineToCurve(curve, kTolerance, 0, degree, factory));
      const QelNurbsCurve* spine = ExpectSpineWithin(*fit, *curve, kTolerance);
      ASSERT_NE(spine, nullptr);
      const QelKnotVector& knots = *spine->GetKnotVector();
      const int knot = knots.FindKnot(knots.GetFirstKnot() + atCorner, 1e-9 * atCorner);
      ASSERT_GT(knot, 0) << "no knot at the corner's arc length " << atCorner;
      EXPECT_GE(knots.GetKnotMultiplicity(knot), knots.GetDegree());
    }
  }
}

/// On the generated family, to every degree from 1 to 7 at a tolerance of its scale, the fit
/// answers a spine within its tolerance both ways, as long as the curve, with a knot of full
/// multiplicity at the arc length of the corner where there is one; or it is refused "tolerance"
/// with the sharpest bend it could not follow. Near heavy weights the curve's length was measured
/// up to 74 % off, and such fits were refused as if the curve stood still or the equations were
/// singular; a corner was refused at every degree.
TEST(SpineFitGenerated, AnswersWithinToleranceOrNamesTheBendItCannotFollow) {
  int answered = 0, cornersAnswered = 0;
  for (int row = 0; row < 48; ++row) {
    const GeneratedCurve made = MakeGeneratedCurve(row);
    SCOPED_TRACE(testing::Message() << "row " << row);
    const double tolerance = 1e-3 * made.scale;
    const double length = LengthTo(*made.curve, made.curve->GetLimits().GetHighValue());
    for (int degree = 1; degree <= 7; ++degree) {
      SCOPED_TRACE(testing::Message() << "degree " << degree);
      const std::unique_ptr<QelFitSpineToCurve> fit(
          CreateQelFitSpineToCurve(made.curve, tolerance, 0, degree, made.factory));
      try {
        ASSERT_EQ(fit->Run(), 1);
      } catch (const QelError& error) {
        ASSERT_STREQ(error.GetParameter(1), "tolerance") << error.what();
        EXPECT_THAT(error.GetParameter(2), testing::HasSubstr("the curve turns by "));
        continue;
      }
      QelNurbsCurve* spine = nullptr;
      fit->GetCurve(spine);
      ASSERT_NE(spine, nullptr);
      ++answered;
      EXPECT_LE(ClimbedDeviation(*spine, *made.curve, {}, {}, DenseSpacing::kArcLength),
                tolerance * (1 + 1e-9));
      EXPECT_LE(ClimbedDeviation(*made.curve, *spine, {}, {}, DenseSpacing::kArcLength),
                tolerance * (1 + 1e-9));
      EXPECT_LE(DeviationAtEqualArcLength(*spine, *made.curve),
                EqualArcLengthBound(*spine, tolerance));
      const QelKnotVector& knots = *spine->GetKnotVector();
      EXPECT_LE(knots.GetDegree(), degree);
      EXPECT_NEAR(knots.GetLastKnot() - knots.GetFirstKnot(), length, 1e-7 * length);
      if (!made.corner) continue;
      ++cornersAnswered;
      const double atCorner = LengthTo(*made.curve, made.cornerParam);
      const int knot = knots.FindKnot(knots.GetFirstKnot() + atCorner, 1e-7 * length);
      ASSERT_GT(knot, 0) << "no knot at the corner's arc length " << atCorner;
      EXPECT_GE(knots.GetKnotMultiplicity(knot), knots.GetDegree());
    }
    QelCloseVyrContainer(made.factory);
  }
  // Of the 336 fits, 327 answer (160 of 168 with a corner); the rest bend too sharply for arcs of
  // an eighth of the tolerance, or for the cap of knots, most of them about a weight of 1e3 or
  // more. The rounding of the compiler decides a fit or two at the cap. Before arcs were split
  // below the tolerance, 321 answered (159), as many as before the failing arcs of polylines were
  // halved; before the polylines had their knots placed by need, 309 (150); before the trials had
  // a sample on every arc and short arcs were split, 240 (119).
  EXPECT_GE(answered, 325);
  EXPECT_GE(cornersAnswered, 159);
}

/// Fits of the generated family with inner weights up to 100 that were refused "tolerance" where a
/// fit to half the tolerance answers within it: the trial counts a failing condition on the arc
/// after the last one it counted on, and with two knots between samples it counted one on a short
/// arc that the growth would not split (rows 41, 86, 413, all polynomial); a sharp bend asked for
/// arcs below 5 tolerances times the degree; or the 20 insertions ran out while one condition
/// failed after the other. Each answers a spine within its tolerance both ways, as long as the
/// curve.
TEST(SpineFitGenerated, FollowsWhereTheGrowthOfItsKnotsStoppedShort) {
  struct Refused {
    int row;
    int degree;
  };
  const Refused refused[] = {{18, 5},  {23, 2},  {41, 2},  {86, 2},  {127, 2},
                             {190, 3}, {190, 4}, {190, 6}, {227, 2}, {319, 2},
                             {392, 3}, {392, 7}, {413, 2}, {462, 3}, {474, 2}};
  for (const auto [row, degree] : refused) {
    SCOPED_TRACE(testing::Message() << "row " << row << ", degree " << degree);
    const GeneratedCurve made = MakeGeneratedCurve(row, 2);
    const double tolerance = 1e-3 * made.scale;
    const std::unique_ptr<QelFitSpineToCurve> fit(
        CreateQelFitSpineToCurve(made.curve, tolerance, 0, degree, made.factory));
    const QelNurbsCurve* spine = ExpectSpineWithin(*fit, *made.curve, tolerance * (1 + 1e-9));
    if (spine) {
      const QelKnotVector& knots = *spine->GetKnotVector();
      const double length = LengthTo(*made.curve, made.curve->GetLimits().GetHighValue());
      EXPECT_LE(knots.GetDegree(), degree);
      EXPECT_NEAR(knots.GetLastKnot() - knots.GetFirstKnot(), length, 1e-7 * length);
    }
    QelCloseVyrContainer(made.factory);
  }
}

/// Fits of the generated family with inner weights up to 1e4 whose curve turns by 30 to 90 degrees
/// within a few tolerances of its length: a spine that turns there at about unit speed with the
/// curve's unit tangent needs arcs shorter than the tolerance, and they were refused "tolerance",
/// their position held, with no failing arc as long as the tolerance left to split. Each now
/// answers a spine within its tolerance both ways and at equal arc length, as long as the curve.
/// A few bends are decided by the rounding of the compiler (rows 18, 118 and 190 at degree 2): each
/// is answered so, or refused naming the eighth of the tolerance that its failing arcs reached.
TEST(SpineFitGenerated, SplitsTheArcsOfABendWithinAFewTolerances) {
  struct Row {
    int row;
    int degree;
    bool answers;
  };
  const Row rows[] = {{18, 3, true},  {18, 5, true},   {55, 3, true},
                      {153, 4, true}, {250, 3, true},  {462, 6, true},
                      {18, 2, false}, {118, 2, false}, {190, 2, false}};
  int refused = 0;
  for (const auto [row, degree, answers] : rows) {
    SCOPED_TRACE(testing::Message() << "row " << row << ", degree " << degree);
    const GeneratedCurve made = MakeGeneratedCurve(row, 4);
    const double tolerance = 1e-3 * made.scale;
    Refusal refusal;
    if (!answers) {
      const std::unique_ptr<QelFitSpineToCurve> fit(
          CreateQelFitSpineToCurve(made.curve, tolerance, 0, degree, made.factory));
      refusal = RefusalOf([&] { fit->Run(); });
    }
    if (refusal.argument.empty()) {
      const std::unique_ptr<QelFitSpineToCurve> fit(
          CreateQelFitSpineToCurve(made.curve, tolerance, 0, degree, made.factory));
      const QelNurbsCurve* spine = ExpectSpineWithin(*fit, *made.curve, tolerance);
      if (spine) {
        const QelKnotVector& knots = *spine->GetKnotVector();
        const double length = LengthTo(*made.curve, made.curve->GetLimits().GetHighValue());
        EXPECT_LE(knots.GetDegree(), degree);
        EXPECT_NEAR(knots.GetLastKnot() - knots.GetFirstKnot(), length, 1e-7 * length);
      }
    } else {
      ++refused;
      EXPECT_EQ(refusal.argument, "tolerance");
      EXPECT_THAT(refusal.detail, testing::HasSubstr("(an eighth of the tolerance)"));
    }
    QelCloseVyrContainer(made.factory);
  }
  // Some of the rows at the bounds are refused, whichever the compiler, so that the refusal's
  // words are read.
  EXPECT_GT(refused, 0);
}

/// A curve of the generated family whose weights of up to 1e4 make it run through a bend some 1.6e4
/// times faster in its parameter than beside it: a point of the spine near the bend lies nearest a
/// gap between two samples of the curve that is thousands of times shorter in parameter than the
/// gap before, and the distance over both dips twice, 5 tolerances beside the slow gap and within
/// one in the fast one. Measured over both gaps at once the spine read 5.1 tolerances off, at
/// every degree from 3 to 6, where its distance at equal arc length is within; each gap measured
/// on its own, it is within both ways.
TEST(SpineFitGenerated, IsMeasuredWhereTheCurveSpeedsThroughABend) {
  const GeneratedCurve made = MakeGeneratedCurve(334, 4);
  const double tolerance = 1e-3 * made.scale;
  for (int degree = 3; degree <= 6; ++degree) {
    SCOPED_TRACE(testing::Message() << "degree " << degree);
    const std::unique_ptr<QelFitSpineToCurve> fit(
        CreateQelFitSpineToCurve(made.curve, tolerance, 0, degree, made.factory));
    ExpectSpineWithin(*fit, *made.curve, tolerance);
  }
  QelCloseVyrContainer(made.factory);
}

/// A curve of the generated family whose weights of up to 1e6 make it stand still beside a stretch
/// that it crosses quickly: its dense samples where it stands still lie at one distance from a
/// point of the spine, 1.2 tolerances, the least of them placed among them by rounding, and the gap
/// that the curve crosses, past the spine's point within 0.04 tolerances, has no sample nearer than
/// its neighbours beside it. Measured by the gaps beside such samples alone, the spine read 1.21
/// tolerances off at degree 7, where it lies 0.37 from the curve both ways.
TEST(SpineFitGenerated, IsMeasuredWhereTheCurveStandsStillBesideAGap) {
  const GeneratedCurve made = MakeGeneratedCurve(190, 6);
  const double tolerance = 1e-3 * made.scale;
  const std::unique_ptr<QelFitSpineToCurve> fit(
      CreateQelFitSpineToCurve(made.curve, tolerance, 0, 7, made.factory));
  ExpectSpineWithin(*fit, *made.curve, tolerance);
  QelCloseVyrContainer(made.factory);
}

/// The exact helix has no knots of its own; the caller gives it some. At degree 1 its polyline
/// reads the helix's curvature between the samples of those knots: within 0.05 it answers, within
/// 1e-3 two turns of a radius of 5 ask some 600 arcs (sqrt(k / 2 tol) an arc of length), and it is
/// refused with the arcs it would need.
TEST_F(GeometryTest, SpineFitOfDegreeOneFollowsACurveWithoutKnotsOfItsOwn) {
  const SpineInput input = MakeInput(*factory, {Shape::kExactHelix, 1, false, {}, false});
  ASSERT_EQ(input.curve->GetKnotVector(), nullptr);
  constexpr double kCoarse = 0.05;
  Spine(*input.curve, input.knots, kCoarse, 1, factory).Check(kCoarse, 1);
  try {
    const Spine fine(*input.curve, input.knots, kTolerance, 1, factory);
    ADD_FAILURE() << "answered " << fine.toCurve << " and " << fine.fromCurve << " off";
  } catch (const QelError& error) {
    EXPECT_STREQ(error.GetParameter(1), "tolerance");
    EXPECT_THAT(error.GetParameter(2),
                testing::HasSubstr("a polyline of degree 1 would need some"));
  }
}

/// At degree 1 the spine is a polyline, whose knots were grown by halving its failing arcs: of 480
/// curves of the generated family with inner weights up to 100, 201 were refused at the cap of 201
/// knots, although a polyline of fewer arcs holds them. Placed by need, rows refused before (1 to
/// 94) answer a polyline within the tolerance both ways and at equal arc length, at a speed within
/// the bound of its samples, as long as the curve; rows answered before (0, 5, 47) still answer;
/// rows whose failing arcs, each cut into as many arcs as it strays, would pass the cap (351, 406)
/// answer with them halved. The rows that lie at the cap (9 to 370, and 29, which needs some 175 to
/// 206 arcs) are decided there by the rounding of the compiler: each is answered so, or refused
/// with the arcs a polyline would need, past the cap, and the bound it would hold with them.
TEST(SpineFitGenerated, PlacesTheKnotsOfAPolylineByNeed) {
  struct Row {
    int row;
    bool answers;
  };
  const Row rows[] = {{1, true},    {3, true},    {81, true},  {16, true},  {22, true},
                      {29, false},  {35, true},   {41, true},  {54, true},  {88, true},
                      {94, true},   {0, true},    {5, true},   {47, true},  {9, false},
                      {63, false},  {351, true},  {406, true}, {15, false}, {34, false},
                      {201, false}, {330, false}, {370, false}};
  int refused = 0;
  for (const auto [row, answers] : rows) {
    SCOPED_TRACE(testing::Message() << "row " << row);
    const GeneratedCurve made = MakeGeneratedCurve(row, 2);
    const double tolerance = 1e-3 * made.scale;
    Refusal refusal;
    if (!answers) {
      const std::unique_ptr<QelFitSpineToCurve> fit(
          CreateQelFitSpineToCurve(made.curve, tolerance, 0, 1, made.factory));
      refusal = RefusalOf([&] { fit->Run(); });
    }
    if (refusal.argument.empty()) {
      // The speed against the bound of its samples, from `Spine`; the distances with their peaks
      // climbed, and the length by Gauss-Kronrod, which near weights of 100 Simpson's rule misses.
      const Spine spine(*made.curve, std::nullopt, tolerance, 1, made.factory);
      ASSERT_EQ(spine.run, 1);
      ASSERT_NE(spine.result, nullptr);
      const QelKnotVector& knots = *spine.result->GetKnotVector();
      EXPECT_EQ(knots.GetDegree(), 1);
      EXPECT_LE(knots.GetNumberOfKnots(), 201);
      EXPECT_LE(ClimbedDeviation(*spine.result, *made.curve, {}, {}, DenseSpacing::kArcLength),
                tolerance);
      EXPECT_LE(ClimbedDeviation(*made.curve, *spine.result, {}, {}, DenseSpacing::kArcLength),
                tolerance);
      EXPECT_LE(spine.atEqualArcLength, EqualArcLengthBound(*spine.result, tolerance));
      EXPECT_LE(spine.speedShare, 1) << "the speed strays " << spine.speed << " from 1";
      const double length = LengthTo(*made.curve, made.curve->GetLimits().GetHighValue());
      EXPECT_NEAR(knots.GetLastKnot() - knots.GetFirstKnot(), length, 1e-7 * length);
    } else {
      ++refused;
      EXPECT_EQ(refusal.argument, "tolerance");
      const std::string& detail = refusal.detail;
      const std::string need = "a polyline of degree 1 would need some ";
      const std::size_t at = detail.find(need);
      ASSERT_NE(at, std::string::npos) << detail;
      EXPECT_GT(std::stoi(detail.substr(at + need.size())), 200) << detail;
      EXPECT_THAT(detail, testing::ContainsRegex("arcs to hold its (unit tangent|position) "
                                                 "within the tolerance"));
      EXPECT_THAT(detail, testing::HasSubstr("which passes the cap of 201 knots"));
    }
    QelCloseVyrContainer(made.factory);
  }
  // Some of the rows at the cap are refused, whichever the compiler, so that the refusal's words
  // are read.
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace galvorn
