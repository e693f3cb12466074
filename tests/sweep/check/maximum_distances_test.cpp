#include "galvorn/sweep/check/maximum_distances.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/deformation/map_function.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "support/curves.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

class MaximumDistanceTest : public GeometryTest {
 protected:
  /// The bilinear NURBS patch of z = 0 over [x0, x1] x [y0, y1].
  QelNurbsSurface* FlatPatch(double x0, double x1, double y0, double y1) {
    QelMathGridOfPoints poles(2, 2);
    poles.SetPoint(QelMathPoint(x0, y0, 0), 0, 0);
    poles.SetPoint(QelMathPoint(x0, y1, 0), 0, 1);
    poles.SetPoint(QelMathPoint(x1, y0, 0), 1, 0);
    poles.SetPoint(QelMathPoint(x1, y1, 0), 1, 1);
    return factory->CreateNurbsSurface(QelKnotVector(1), QelKnotVector(1), false, poles);
  }
};

TEST_F(MaximumDistanceTest, LineOverAPlaneAndItsTangencyDeviation) {
  QelNurbsSurface* plane = FlatPatch(-10, 10, -10, 10);
  QelLine* line = factory->CreateLine(QelMathPoint(1, 2, 0), QelMathPoint(5, 2, 3));
  QelFrFDistanceMaxCrvSur measure(factory, line, plane, line->GetLimits(), plane->GetLimits(),
                                  QelSkillAdvanced, config);
  EXPECT_EQ(measure.GetNbOfDiscretizedPoints(), 10);
  measure.SetMaxTangencyDeviationComputation();
  measure.Run();
  EXPECT_NEAR(measure.GetMaxDistance(), 3, 1e-9);
  EXPECT_NEAR(measure.GetMaxTangencyDeviation(), std::atan(3.0 / 4.0) * 180 / M_PI, 1e-9);
  QelCrvParam onCurve;
  QelSurParam onSurface;
  measure.GetParams(onCurve, onSurface);
  EXPECT_NEAR(onCurve.GetParam(), line->GetEndLimit().GetParam(), 1e-12) << "the last sample";
  EXPECT_NEAR(onSurface.GetU(), 0.75, 1e-9);  // x = 5 on [-10, 10]

  // The default densities: arcs times max(degree, 2), at least 5.
  struct Case {
    int degree, poles, count;
  };
  for (const Case c : {Case{3, 7, 12}, Case{1, 3, 5}}) {
    std::vector<QelMathPoint> points;
    for (int i = 0; i < c.poles; ++i) points.emplace_back(i, std::sin(i), 1);
    QelNurbsCurve* curve = MakeNurbs(factory, c.degree, points);
    const QelFrFDistanceMaxCrvSur run(factory, curve, plane, curve->GetLimits(), plane->GetLimits(),
                                      QelSkillBasic, config);
    EXPECT_EQ(run.GetNbOfDiscretizedPoints(), c.count) << c.degree;
    EXPECT_NEAR(run.GetMaxDistance(), 1, 1e-9) << "at once with the basic skill";
  }
  measure.SetNbOfDiscretizedPoints(1);
  EXPECT_EQ(measure.GetNbOfDiscretizedPoints(), 2);
  measure.SetSurface(nullptr, plane->GetLimits());
  EXPECT_THROW(measure.Run(), QelVyrNullError);
}

// The samples of a curve that rises off a plane between two of them: the highest sample lies below
// the top, which the measure climbs to. The truth is the curve's largest height, by dense sampling.
TEST_F(MaximumDistanceTest, APeakBetweenSamplesIsClimbed) {
  QelNurbsSurface* plane = FlatPatch(-10, 60, -10, 10);
  std::vector<QelMathPoint> points;
  for (int i = 0; i < 9; ++i) points.emplace_back(6 * i, 0, i == 4 ? 0.5 : (i % 2) * 0.05);
  QelNurbsCurve* curve = MakeNurbs(factory, 3, points);
  double top = 0;
  const QelCrvLimits limits = curve->GetLimits();
  for (int k = 0; k <= 200000; ++k) {
    top = std::max(top, std::fabs(curve->EvalPoint(QelCrvParam(k / 200000.0, limits)).GetZ()));
  }
  for (const int count : {3, 7, 10}) {
    QelFrFDistanceMaxCrvSur measure(factory, curve, plane, limits, plane->GetLimits(),
                                    QelSkillAdvanced, config);
    measure.SetNbOfDiscretizedPoints(count);
    measure.Run();
    EXPECT_GE(measure.GetMaxDistance(), top - 1e-9) << count;
    EXPECT_LE(measure.GetMaxDistance(), top + 1e-9) << count;
  }
}

TEST_F(MaximumDistanceTest, FromACylinderToACoaxialOne) {
  const QelMathAxis axis(QelMathPoint(2, -3, 0), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0),
                         QelMathVector(0, 0, 1));
  QelCylinder* inner = factory->CreateCylinder(axis, 10, 0, 20, 0.2, 2.5);
  QelCylinder* outer = factory->CreateCylinder(axis, 10.5, -5, 30, 0, 3);
  QelFrFDistanceMaxSurSur measure(factory, inner, outer, inner->GetLimits(), outer->GetLimits(),
                                  QelSkillBasic, config);
  EXPECT_NEAR(measure.GetMaxDistance(), 0.5, 1e-8);
  QelSurParam onInner, onOuter;
  measure.GetParams(onInner, onOuter);
  EXPECT_NEAR((inner->EvalPoint(onInner) - outer->EvalPoint(onOuter)).Norm(), 0.5, 1e-8);

  // The same surface: every sample at 0 keeps the default parameters; a negative count samples
  // once in that direction.
  measure.SetSurfaceTwo(inner, inner->GetLimits());
  measure.SetNbOfDiscretizedPoints(-3, 4);
  measure.Run();
  EXPECT_NEAR(measure.GetMaxDistance(), 0, 1e-9);
  EXPECT_THROW(QelFrFDistanceMaxSurSur(factory, nullptr, outer, inner->GetLimits(),
                                       outer->GetLimits(), QelSkillAdvanced, config),
               QelVyrNullError);
}

/// A bicubic of 6 x 5 poles on uneven knots, moved by `offset`, over a gentle wave; `bump` raises
/// two poles, one of them beside an inner knot. Rational with uneven weights if asked.
QelNurbsSurface* WavyPatch(QelGeoFactory* factory, const QelMathVector& offset, double bump,
                           bool rational) {
  const double knotsU[] = {0, 0.3, 0.45, 1}, knotsV[] = {0, 0.7, 1};
  const int multiplicitiesU[] = {4, 1, 1, 4}, multiplicitiesV[] = {4, 1, 4};
  QelMathGridOfPoints poles(6, 5);
  std::vector<double> weights;
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 5; ++j) {
      const bool raised = (i == 2 && j == 3) || (i == 4 && j == 1);
      const double z = 0.3 * std::sin(1.1 * i + 0.6 * j) + (raised ? bump * (i == 2 ? 1 : 0.8) : 0);
      poles.SetPoint(QelMathPoint(4.0 * i + 0.5 * j, 3.0 * j, z) + offset, i, j);
      weights.push_back(rational ? 1 + 0.25 * ((i + 2 * j) % 3) : 1);
    }
  }
  return factory->CreateNurbsSurface(QelKnotVector(3, 0, 4, knotsU, multiplicitiesU),
                                     QelKnotVector(3, 0, 3, knotsV, multiplicitiesV), rational,
                                     poles, rational ? weights.data() : nullptr);
}

/// The least distance from points of `from`, at ratios of its limits, to `to`: searched without a
/// start, as the grid of the measure searches them.
class SearchedDistance {
 public:
  SearchedDistance(QelGeoFactory* factory, QelSoftwareConfiguration* config, const QelSurface* from,
                   const QelSurface* to)
      : _Projection(QelCreateDistanceMin(factory, config, QelMathPoint(), to, QelSkillAdvanced)),
        _From(from),
        _Limits(from->GetLimits()) {}

  double operator()(double u, double v) const {
    _Projection->SetPoint(_From->EvalPoint(QelSurParam(u, v, _Limits)));
    _Projection->Run();
    return _Projection->GetDistance();
  }
  /// The foot of the last point.
  QelSurParam Foot() const { return _Projection->GetSurParam(); }

 private:
  std::unique_ptr<QelDistanceMinPtSur> _Projection;
  const QelSurface* _From;
  QelSurLimits _Limits;
};

// Most samples of the grid lie far below its highest, and are left unsearched once a descent from
// a neighbour's foot finds them so. The truth is every sample searched on its own, without a start,
// as the grid searches them: the maximum and its places must be the same to the bit. The climbs
// must reach the top that dense sampling sees.
TEST_F(MaximumDistanceTest, SamplesLeftUnsearchedChangeNeitherTheMaximumNorTheClimbs) {
  struct Case {
    QelMathVector offset;
    bool rational, fromBumps;
  };
  const Case cases[] = {{QelMathVector(0, 0, 0), false, false},
                        {QelMathVector(0, 0, 0), true, true},
                        {QelMathVector(1e4, -2e4, 3e3), false, true},
                        {QelMathVector(-7e3, 50, 2e3), true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.offset[0] << " rational " << c.rational << " from bumps " << c.fromBumps);
    QelNurbsSurface* plain = WavyPatch(factory, c.offset, 0, c.rational);
    QelNurbsSurface* bumped = WavyPatch(factory, c.offset, 1.5, c.rational);
    const QelSurface* from = c.fromBumps ? bumped : plain;
    const QelSurface* to = c.fromBumps ? plain : bumped;
    const QelSurLimits limits = from->GetLimits();
    const SearchedDistance searched(factory, config, from, to);
    constexpr int kCountU = 24, kCountV = 20;
    double highest = 0;
    QelSurParam atHighest, footOfHighest;
    for (int i = 0; i <= kCountU; ++i) {
      for (int j = 0; j <= kCountV; ++j) {
        const double u = double(i) / kCountU, v = double(j) / kCountV;
        if (const double distance = searched(u, v); distance > highest) {
          highest = distance;
          atHighest = QelSurParam(u, v, limits);
          footOfHighest = searched.Foot();
        }
      }
    }
    // The top by dense sampling, then sampled again finely about the highest dense sample.
    constexpr int kDenseU = 4 * kCountU, kDenseV = 4 * kCountV, kFine = 40;
    double denseHighest = 0;
    int topU = 0, topV = 0;
    for (int i = 0; i <= kDenseU; ++i) {
      for (int j = 0; j <= kDenseV; ++j) {
        const double distance = searched(double(i) / kDenseU, double(j) / kDenseV);
        if (distance <= denseHighest) continue;
        denseHighest = distance;
        topU = i;
        topV = j;
      }
    }
    double top = denseHighest;
    for (int i = -kFine; i <= kFine; ++i) {
      for (int j = -kFine; j <= kFine; ++j) {
        const double u = (topU + double(i) / kFine) / kDenseU,
                     v = (topV + double(j) / kFine) / kDenseV;
        if (u >= 0 && u <= 1 && v >= 0 && v <= 1) top = std::max(top, searched(u, v));
      }
    }

    QelFrFDistanceMaxSurSur measure(factory, from, to, limits, to->GetLimits(), QelSkillAdvanced,
                                    config);
    measure.SetNbOfDiscretizedPoints(kCountU, kCountV);
    measure.Run();
    EXPECT_EQ(measure.GetMaxDistance(), highest);
    QelSurParam onFrom, onTo;
    measure.GetParams(onFrom, onTo);
    EXPECT_EQ(onFrom.GetU(), atHighest.GetU());
    EXPECT_EQ(onFrom.GetV(), atHighest.GetV());
    EXPECT_EQ(onTo.GetU(), footOfHighest.GetU());
    EXPECT_EQ(onTo.GetV(), footOfHighest.GetV());
    for (const int peaks : {0, 5}) {
      const double climbed =
          peaks == 0 ? measure.SearchMaxDistance() : measure.SearchMaxDistance(peaks);
      EXPECT_GE(climbed, top - 1e-6) << peaks;
      EXPECT_LE(climbed, top + 1e-5) << peaks;
    }
  }
}

/// A bicubic of 12 x 10 poles on uneven knots, an egg crate of height `height` and frequency
/// `frequency` per pole, lifted by `lift`, with the pole (5, 6) raised by `bump`.
QelNurbsSurface* EggCrate(QelGeoFactory* factory, double height, double frequency, double phase,
                          double lift, double bump) {
  constexpr int kPolesU = 12, kPolesV = 10;
  const auto knots = [](int count, double wobble, double speed, std::vector<double>& values,
                        std::vector<int>& multiplicities) {
    for (int i = 0; i <= count - 3; ++i) {
      const bool inner = i > 0 && i < count - 3;
      values.push_back(i + (inner ? wobble * std::sin(speed * i) : 0));
      multiplicities.push_back(inner ? 1 : 4);
    }
  };
  std::vector<double> knotsU, knotsV;
  std::vector<int> multiplicitiesU, multiplicitiesV;
  knots(kPolesU, 0.37, 3.1, knotsU, multiplicitiesU);
  knots(kPolesV, 0.29, 2.3, knotsV, multiplicitiesV);
  QelMathGridOfPoints poles(kPolesU, kPolesV);
  for (int i = 0; i < kPolesU; ++i) {
    for (int j = 0; j < kPolesV; ++j) {
      const double z = lift + height * std::sin(frequency * i + phase) * std::sin(frequency * j) +
                       (i == 5 && j == 6 ? bump : 0);
      poles.SetPoint(QelMathPoint(i, 1.1 * j, z), i, j);
    }
  }
  const auto vector = [](const std::vector<double>& values,
                         const std::vector<int>& multiplicities) {
    return QelKnotVector(3, 0, static_cast<int>(values.size()), values.data(),
                         multiplicities.data());
  };
  return factory->CreateNurbsSurface(vector(knotsU, multiplicitiesU),
                                     vector(knotsV, multiplicitiesV), false, poles);
}

// Over an egg crate the descents from a neighbour's foot stay in its hollow, and their bounds
// stand far above the least distances: judged on them, samples that are no peaks crowd the peak
// beside the border out of the twelve highest. Judged on searched distances, its climb reaches
// the top that sampling ever finer about the densest highest sample finds. The climbs along u and
// v in turn stop short of the top of a diagonal ridge, here by 2.4e-4 of it: what the measure
// must not miss is the peak itself, 14 % above the highest sample.
TEST_F(MaximumDistanceTest, TheLocalPeaksAreJudgedOnSearchedDistances) {
  const QelSurface* crate = EggCrate(factory, 2, 2.1, 0, 0, 0);
  const QelSurface* wave = EggCrate(factory, 0.4, 1.47, 0.4, 1, 0.5);
  const QelSurLimits limits = wave->GetLimits();
  const SearchedDistance searched(factory, config, wave, crate);
  constexpr int kCountU = 18, kCountV = 14, kDense = 4;
  double top = 0, topU = 0, topV = 0;
  for (int i = 0; i <= kDense * kCountU; ++i) {
    for (int j = 0; j <= kDense * kCountV; ++j) {
      const double u = double(i) / (kDense * kCountU), v = double(j) / (kDense * kCountV);
      if (const double distance = searched(u, v); distance > top) {
        top = distance;
        topU = u;
        topV = v;
      }
    }
  }
  for (double reach = 1.0 / (kDense * kCountU); reach > 1e-7; reach /= 10) {
    const double aroundU = topU, aroundV = topV;
    for (int i = -20; i <= 20; ++i) {
      for (int j = -20; j <= 20; ++j) {
        const double u = aroundU + i * reach / 20, v = aroundV + j * reach / 20;
        if (u < 0 || u > 1 || v < 0 || v > 1) continue;
        if (const double distance = searched(u, v); distance > top) {
          top = distance;
          topU = u;
          topV = v;
        }
      }
    }
  }

  QelFrFDistanceMaxSurSur measure(factory, wave, crate, limits, crate->GetLimits(),
                                  QelSkillAdvanced, config);
  measure.SetNbOfDiscretizedPoints(kCountU, kCountV);
  measure.Run();
  EXPECT_LT(measure.GetMaxDistance(), 0.9 * top) << "the highest sample is below the peak";
  const double climbed = measure.SearchMaxDistance(12);
  EXPECT_GE(climbed, (1 - 1e-3) * top);
  EXPECT_LE(climbed, top + 1e-9);
}

/// Moves every point by (1, 2, 2) and counts its evaluations; or refuses them all.
class Translation : public QelMapFunctionXYZ {
 public:
  explicit Translation(bool refuses = false) : _Refuses(refuses) {}
  bool IsAKindOf(const char*) const override { return false; }
  bool IsALinearMap() const override { return true; }
  int GetMathTransformation(QelMathTransformation&) const override { return 1; }
  int Eval(const QelMathPoint&, QelMathPoint& d) override {
    ++calls;
    d = QelMathPoint(1, 2, 2);
    return _Refuses ? 1 : 0;
  }
  int EvalFirstDeriv(const QelMathPoint&, QelMathVector& dx, QelMathVector& dy,
                     QelMathVector& dz) override {
    dx = dy = dz = QelMathVector();
    return 0;
  }
  int EvalSecondDeriv(const QelMathPoint&, QelMathVector&, QelMathVector&, QelMathVector&,
                      QelMathVector&, QelMathVector&, QelMathVector&) override {
    return 0;
  }
  int calls = 0;

 private:
  bool _Refuses;
};

TEST_F(MaximumDistanceTest, BiparAgainstItsTranslatedReference) {
  // A bicubic reference of 4 x 5 poles.
  std::vector<QelMathPoint> poles;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 5; ++j) poles.emplace_back(3 * i, 2 * j, std::sin(i + 0.7 * j));
  }
  const double knotsV[] = {0, 0.5, 1};
  const int multiplicitiesV[] = {4, 1, 4};
  QelFrFNurbsBipar reference(config, poles.data(), 0, QelKnotVector(3),
                             QelKnotVector(3, 0, 3, knotsV, multiplicitiesV), 4, 5);
  QelFrFNurbsBipar translated(reference);
  for (QelMathPoint* p = translated.GetControlPoints(); p != translated.GetControlPoints() + 20;
       ++p) {
    *p = *p + QelMathVector(1, 2, 2);
  }
  Translation* map = new Translation;
  map->AddRef();
  QelFrFBiparIsoAnalysis analysis(&reference, map);
  analysis.Run();
  EXPECT_EQ(analysis.GetIsoparametricalMaxDistanceComputation(), 0) << "nothing asked";
  analysis.SetIsoparametricalMaxDistanceComputation(&reference, 2);
  analysis.Run();
  EXPECT_NEAR(analysis.GetIsoparametricalMaxDistanceComputation(), 3, 1e-12);
  EXPECT_EQ(map->calls, 80);
  analysis.SetIsoparametricalMaxDistanceComputation(&translated, 2);
  analysis.Run();
  EXPECT_NEAR(analysis.GetIsoparametricalMaxDistanceComputation(), 0, 1e-12);
  EXPECT_EQ(map->calls, 80) << "the deformed reference is kept";
  analysis.SetIsoparametricalMaxDistanceComputation(&translated, 0);  // counts as 1
  analysis.Run();
  EXPECT_EQ(map->calls, 100);
  map->Release();

  Translation* refusing = new Translation(true);
  refusing->AddRef();
  QelFrFBiparIsoAnalysis refused(&reference, refusing);
  refused.SetIsoparametricalMaxDistanceComputation(&translated, 1);
  refused.Run();
  EXPECT_EQ(refused.GetIsoparametricalMaxDistanceComputation(), -1);
  refused.Run();
  EXPECT_EQ(refusing->calls, 2) << "the cache stayed invalid";
  refusing->Release();
  QelFrFBiparIsoAnalysis missing(&reference, nullptr);
  missing.SetIsoparametricalMaxDistanceComputation(&translated, 1);
  EXPECT_THROW(missing.Run(), QelVyrNullError);
}

}  // namespace
}  // namespace galvorn
