#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "galvorn/platform.h"
#include "surface/fill/fill_tools.h"

// The boundary that the fill fits to a side which is not a polynomial NURBS, against the side.
// The sides are straight rational p-NURBS of degree 3 or 5 and 20 to 64 arcs on a plane, their
// poles in order along the line at an uneven speed, on uneven knots over ranges of 0.5 to 50
// anywhere from -500 to 500, with weights from 0.5 to 2, at sizes 1e-3, 1 and 1e3 and up to 1e5
// sizes from the origin. Such a side runs one way along its line (a plane across the line cuts
// the curve no more often than its poles), so the fitted boundary must too, and stay on the line
// within the fit's tolerance.

namespace galvorn {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The standard's 64-bit Mersenne twister, whose sequence the standard fixes, read without its
// distributions, which it does not.
struct Random {
  std::mt19937_64 engine;
  explicit Random(std::uint64_t seed) : engine(seed) {}
  double Uniform(double a, double b) { return a + (b - a) * (double(engine() >> 11) * 0x1.0p-53); }
  int Int(int a, int b) { return a + int(engine() % std::uint64_t(b - a + 1)); }
};

// What the fitted boundary of one side does along the side's line, in lengths of the side.
struct FitReading {
  double leastSpeed = HUGE_VAL;  // the derivative along the line over the side's length
  double offLine = 0.0;          // the farthest point from the line
  double endGap = 0.0;           // the ends from the side's corners
};

FitReading FitStraightSide(std::uint64_t seed, double size, short level) {
  Random random(seed);
  const double scale = size < 0.1 ? size : 1.0;
  const QelGeoFactoryPtr factory(
      VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(scale)));
  const double out = size * random.Uniform(0, 1e5);
  const QelPlane* plane = factory->CreatePlane(
      QelMathPlane(QelMathPoint(3 * out, -2 * out, 0.5 * out), QelMathVector(0.6, 0.8, 0),
                   QelMathVector(-0.48, 0.36, 0.8)));
  const int degree = random.Int(0, 2) == 0 ? 3 : 5;
  const int arcs = random.Int(20, 64);
  const double first = random.Uniform(-500, 500), span = random.Uniform(0.5, 50);
  std::vector<double> flat(degree + 1, first);
  std::vector<double> steps(arcs);
  double total = 0;
  for (double& step : steps) total += step = std::exp(random.Uniform(-1.2, 1.2));
  double t = first;
  for (int i = 0; i + 1 < arcs; ++i) flat.push_back(t += span * steps[i] / total);
  flat.insert(flat.end(), degree + 1, first + span);
  // The side runs from A to B of the plane's (u, v), its poles at the warped Greville abscissae.
  const double ax = -0.4 * size, ay = 0.2 * size, bx = 0.7 * size, by = 0.9 * size;
  const double gamma = random.Uniform(-0.25, 0.25);
  const int count = arcs + degree;
  std::vector<double> uv, weights;
  for (int j = 0; j < count; ++j) {
    double greville = 0;
    for (int i = 1; i <= degree; ++i) greville += flat[j + i];
    const double s = (greville / degree - first) / span;
    const double g = j == 0 ? 0.0 : j == count - 1 ? 1.0 : s + gamma * std::sin(kPi * s);
    uv.push_back(ax + g * (bx - ax));
    uv.push_back(ay + g * (by - ay));
    weights.push_back(std::exp(random.Uniform(std::log(0.5), std::log(2.0))));
  }
  const QelKnotVector knots = QelKnotVector::CreateFromFlatKnots(degree, flat);
  const QelPNurbs* side = factory->CreatePNurbs(knots, true, uv.data(), weights.data(), plane);
  const QelTolerance& tolerance = *factory->GetTolerance();
  const std::unique_ptr<NurbsBoundary> boundary =
      BuildNurbsBoundary(*factory, GetVyrSoftwareConfiguration(level), *side, side->GetLimits(),
                         &tolerance, tolerance.GetResolution(), false);

  // The line in space, from the plane's own frame.
  const QelMathPoint a = plane->EvalPoint(QelSurParam(ax, ay));
  const QelMathPoint b = plane->EvalPoint(QelSurParam(bx, by));
  const QelMathVector chord = b - a;
  const double length = chord.Norm();
  const QelMathVector along = chord / length;
  const QelFrFNurbsMultiForm& form = *boundary->multiform;
  const QelKnotVector& range = *form.GetKnotVector();
  const double t0 = range.GetFirstKnot(), t1 = range.GetLastKnot();
  FitReading reading;
  // Dense even samples, and eight in every knot span of the fit.
  std::vector<double> samples;
  for (int k = 0; k <= 4000; ++k) samples.push_back(t0 + (t1 - t0) * k / 4000.0);
  for (int rank = 1; rank < range.GetNumberOfKnots(); ++rank) {
    const double lo = range.GetKnotValue(rank), hi = range.GetKnotValue(rank + 1);
    for (int k = 0; k <= 8; ++k) samples.push_back(lo + (hi - lo) * k / 8.0);
  }
  for (const double at : samples) {
    QelMathPoint point;
    QelMathVector derivative;
    form.EvalAtParameter(at, QelCrvEvalCommand::EvalUpToFirstDerivative, &point, &derivative,
                         nullptr, nullptr, 1);
    reading.leastSpeed = std::min(reading.leastSpeed, derivative.Dot(along) * (t1 - t0) / length);
    const QelMathVector offset = point - a;
    reading.offLine = std::max(reading.offLine, (offset - along * offset.Dot(along)).Norm());
  }
  QelMathPoint start, end;
  form.EvalAtParameter(t0, QelCrvEvalCommand::EvalPoint, &start, nullptr, nullptr, nullptr, 1);
  form.EvalAtParameter(t1, QelCrvEvalCommand::EvalPoint, &end, nullptr, nullptr, nullptr, 1);
  reading.endGap = std::max((start - a).Norm(), (end - b).Norm());
  return reading;
}

// At the newest level no fitted boundary runs back along its side, and each stays on its line
// and ends at its corners within the fit's tolerance (the resolution). At the level before, the
// same family holds fits that run back: the family shows the fault.
TEST(SideFitTest, AFittedStraightSideRunsItsSidesWay) {
  int runningBackBefore = 0;
  for (const double size : {1.0, 1e-3, 1e3}) {
    const double resolution = 1e-3 * (size < 0.1 ? size : 1.0);
    for (std::uint64_t seed = 1; seed <= 100; ++seed) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", size " + std::to_string(size));
      const FitReading now = FitStraightSide(seed * 7919ULL, size, kQelCurrentLevel);
      const FitReading before = FitStraightSide(
          seed * 7919ULL, size, short(QelVyrVersionLevel_Fill_SideFitRunsItsSidesWay - 1));
      runningBackBefore += before.leastSpeed < 0.0;
      EXPECT_GT(now.leastSpeed, 0.0);
      EXPECT_LE(now.offLine, resolution);
      EXPECT_LE(now.endGap, resolution);
    }
  }
  EXPECT_GT(runningBackBefore, 0);
}

}  // namespace
}  // namespace galvorn
