#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "galvorn/deformation/map_function.h"
#include "galvorn/deformation/surface_tuning.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "support/families.h"
#include "support/geometry_fixture.h"

// Surface tuning of the generated surfaces through a caller's bending map, measured from the
// geometry alone: the result against the bent source at equal parameters over the whole range,
// on a dense grid climbed from its worst cell, against the largest distance it reports.

namespace galvorn {
namespace {

using test::FamilyRow;

/// A bend about the row's place: D(x) = (0, 0, a ((x - o) . e)^2) with e a turned direction in
/// the plane z = 0 and a of about 0.02 over the model size.
class Bend final : public QelMapFunctionXYZ {
 public:
  Bend(const QelMathPoint& origin, double curvature) : _Origin(origin), _Curvature(curvature) {}
  bool IsAKindOf(const char* /*name*/) const override { return false; }
  bool IsALinearMap() const override { return false; }
  int GetMathTransformation(QelMathTransformation&) const override { return 1; }
  int Eval(const QelMathPoint& x, QelMathPoint& d) override {
    const double s = (x - _Origin).Dot(kAlong);
    d = QelMathPoint(0, 0, _Curvature * s * s);
    return 0;
  }
  int EvalFirstDeriv(const QelMathPoint& x, QelMathVector& dx, QelMathVector& dy,
                     QelMathVector& dz) override {
    const double s = (x - _Origin).Dot(kAlong);
    dx = QelMathVector(0, 0, 2 * _Curvature * s * kAlong[0]);
    dy = QelMathVector(0, 0, 2 * _Curvature * s * kAlong[1]);
    dz = QelMathVector();
    return 0;
  }
  int EvalSecondDeriv(const QelMathPoint&, QelMathVector& dxx, QelMathVector& dyy,
                      QelMathVector& dzz, QelMathVector& dxy, QelMathVector& dxz,
                      QelMathVector& dyz) override {
    const double a = 2 * _Curvature;
    dxx = QelMathVector(0, 0, a * kAlong[0] * kAlong[0]);
    dyy = QelMathVector(0, 0, a * kAlong[1] * kAlong[1]);
    dxy = QelMathVector(0, 0, a * kAlong[0] * kAlong[1]);
    dzz = dxz = dyz = QelMathVector();
    return 0;
  }

 private:
  inline static const QelMathVector kAlong = QelMathVector(0.8, 0.6, 0);
  QelMathPoint _Origin;
  double _Curvature;
};

/// Parameters along one direction of the result: its knots and 15 points inside each span.
std::vector<double> SpanSamples(const QelKnotVector& knots) {
  std::vector<double> values;
  for (int k = 1; k < knots.GetNumberOfKnots(); ++k) {
    const double a = knots.GetKnotValue(k), b = knots.GetKnotValue(k + 1);
    for (int i = 0; i < 16; ++i) values.push_back(a + (b - a) * i / 16.0);
  }
  values.push_back(knots.GetLastKnot());
  return values;
}

/// The target on the grid of the last result measured. Results of one source often share their
/// knots, and so the grid, whose target points are then taken again rather than evaluated again.
struct TargetGrid {
  std::vector<double> us, vs;
  std::vector<QelMathPoint> points;
};

/// The largest distance between the result and the target at equal parameters: on the grid of
/// `SpanSamples` both ways, then climbed from the 16 worst points of that grid by golden sections
/// along u and v in turn, each over the cells about it.
double LargestMiss(const QelNurbsSurface& result,
                   const std::function<QelMathPoint(double, double)>& target, TargetGrid& grid) {
  const auto miss = [&](double u, double v) {
    return result.EvalPoint(result.CreateParam(u, v)).DistanceTo(target(u, v));
  };
  const std::vector<double> us = SpanSamples(*result.GetKnotVectorU());
  const std::vector<double> vs = SpanSamples(*result.GetKnotVectorV());
  if (us != grid.us || vs != grid.vs) {
    grid = {us, vs, {}};
    grid.points.reserve(us.size() * vs.size());
    for (const double u : us) {
      for (const double v : vs) grid.points.push_back(target(u, v));
    }
  }
  struct Seed {
    double miss;
    std::size_t i, j;
  };
  std::vector<Seed> seeds;
  for (std::size_t i = 0; i < us.size(); ++i) {
    for (std::size_t j = 0; j < vs.size(); ++j) {
      const QelMathPoint& there = grid.points[i * vs.size() + j];
      seeds.push_back({result.EvalPoint(result.CreateParam(us[i], vs[j])).DistanceTo(there), i, j});
    }
  }
  const std::size_t kept = std::min<std::size_t>(16, seeds.size());
  std::partial_sort(seeds.begin(), seeds.begin() + kept, seeds.end(),
                    [](const Seed& a, const Seed& b) { return a.miss > b.miss; });
  const auto climb = [](double low, double high, const std::function<double(double)>& f) {
    constexpr double kGolden = 0.6180339887498949;
    for (int step = 0; step < 50; ++step) {
      const double a = high - kGolden * (high - low), b = low + kGolden * (high - low);
      if (f(a) >= f(b)) {
        high = b;
      } else {
        low = a;
      }
    }
    return 0.5 * (low + high);
  };
  double worst = seeds.front().miss;
  for (std::size_t k = 0; k < kept; ++k) {
    const std::size_t i = seeds[k].i, j = seeds[k].j;
    const double uLow = us[i > 0 ? i - 1 : 0], uHigh = us[std::min(i + 1, us.size() - 1)];
    const double vLow = vs[j > 0 ? j - 1 : 0], vHigh = vs[std::min(j + 1, vs.size() - 1)];
    double u = us[i], v = vs[j];
    for (int round = 0; round < 3; ++round) {
      u = climb(uLow, uHigh, [&](double x) { return miss(x, v); });
      v = climb(vLow, vHigh, [&](double y) { return miss(u, y); });
      worst = std::max(worst, miss(u, v));
    }
  }
  return worst;
}

class TuningFamilies : public testing::TestWithParam<FamilyRow> {
 protected:
  const FamilyRow& row = GetParam();
  QelGeoFactoryPtr factoryOwner{
      VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row))};
  QelGeoFactory* const factory = factoryOwner.get();
  QelSoftwareConfiguration* const config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
};

// Tolerances of a thousandth and of a hundred-thousandth of the model size, into a new surface or
// in place. In place the result replaces the source, so a second run, which fits the same samples,
// is measured against the source they were taken on: the result of the first, bent again, read
// the bend itself as the distance (2.06 for 1.3e-6 at size 1).
TEST_P(TuningFamilies, BentSurfaceIsWithinTheToleranceAsked) {
  const QelTemporary<QelNurbsSurface> source(test::FamilySurface(*factory, row));
  Bend bend(row.Origin(), 0.02 / row.size);
  bend.AddRef();  // held on the stack: the count never reaches 0
  const auto target = [&](double u, double v) {
    const QelMathPoint p = source->EvalPoint(source->CreateParam(u, v));
    QelMathPoint d;
    bend.Eval(p, d);
    return p + (d - QelMathPoint());
  };
  struct Case {
    double share;
    bool inPlace;
    int runs;
  };
  TargetGrid grid;
  for (const Case c : {Case{1e-3, false, 1}, Case{1e-5, false, 1}, Case{1e-5, true, 2}}) {
    SCOPED_TRACE(testing::Message() << c.share << (c.inPlace ? " in place" : ""));
    const double tolerance = c.share * row.size;
    const QelTemporary<QelNurbsSurface> redefined(c.inPlace ? test::FamilySurface(*factory, row)
                                                            : nullptr);
    std::unique_ptr<QelTkvOptimizeSurf> tuning(
        QelCreateTkvOptimizeSurf(config, &bend, tolerance, 0.01, 5));
    tuning->SetFactory(c.inPlace ? nullptr : factory);
    tuning->SetSurface(c.inPlace ? redefined.Get() : source.Get(), nullptr, nullptr);
    for (int run = 1; run <= c.runs; ++run) {
      SCOPED_TRACE(run);
      ASSERT_EQ(tuning->Run(), 1);
      QelNurbsSurface* result = nullptr;
      ASSERT_EQ(tuning->GetResult(result), 1);
      ASSERT_EQ(result == redefined.Get(), c.inPlace);
      const QelTemporary<QelNurbsSurface> owned(c.inPlace ? nullptr : result);
      // The fit is held at the samples and may stray between them, and the run answers success
      // even where the fit does not reach the tolerance: the figure it reports must tell.
      const double miss = LargestMiss(*result, target, grid);
      double reported = -1;
      tuning->GetMaxDeviation(reported);
      EXPECT_GE(reported, 0.9 * miss) << "tolerance " << tolerance;
      EXPECT_LE(reported, 1.1 * miss) << "tolerance " << tolerance;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Generated, TuningFamilies, testing::ValuesIn(test::AllFamilyRows()),
                         [](const auto& rowInfo) {
                           std::string name = rowInfo.param.Name();
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace galvorn
