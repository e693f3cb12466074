#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "chain_distances.h"
#include "galvorn/core/input_error.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/net/net_fill.h"
#include "galvorn/surface/net/net_mesh.h"
#include "galvorn/surface/net/net_support.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

/// z = x²/200 + y²/400.
double Paraboloid(double x, double y) { return x * x / 200 + y * y / 400; }

/// A cubic polynomial a + b t + c t² on [0, 1] as the poles of a Bezier arc.
std::vector<double> QuadraticPoles(double a, double b, double c) {
  return {a, a + b / 3, a + 2 * b / 3 + c / 3, a + b + c};
}

class NetFillTest : public GeometryTest {
 protected:
  /// A cubic Bezier chain on [t0, t1], refined by the simple knots given.
  QelFrFCompositeCurve* Bezier(const std::vector<QelMathPoint>& poles, double t0, double t1,
                               const std::vector<double>& knots = {}) {
    QelFrFCompositeCurve* chain =
        sample_chains::RefinedBezier(factory, config, poles, t0, t1, knots);
    _Chains.push_back(chain);
    return chain;
  }

  /// The paraboloid along y = c, with parameter x; magnified `size` times.
  QelFrFCompositeCurve* Guide(double y, const std::vector<double>& knots = {}, double size = 1) {
    const std::vector<double> z = QuadraticPoles(Paraboloid(0, y), 0, 50);
    std::vector<QelMathPoint> poles;
    for (int i = 0; i < 4; ++i) poles.push_back(QelMathPoint(100.0 * i / 3, y, z[i]) * size);
    return Bezier(poles, 0, 100 * size, knots);
  }
  /// The same along x = c, with parameter y, plus `bump` · 4 t (1 − t), t = y / 100.
  QelFrFCompositeCurve* Profile(double x, double bump = 0.0, double size = 1,
                                const std::vector<double>& knots = {}) {
    const std::vector<double> z = QuadraticPoles(Paraboloid(x, 0), bump, 25 - bump);
    std::vector<QelMathPoint> poles;
    for (int i = 0; i < 4; ++i) poles.push_back(QelMathPoint(x, 100.0 * i / 3, z[i]) * size);
    return Bezier(poles, 0, 100 * size, knots);
  }

  struct Options {
    int fillMode = 0;
    int c2Mode = 2;
    int frameType = 1;
    QelFrFLoftWeightFunctionDef weight = QelFrFLoftLinearWeight;
  };

  /// The fill of the guides and profiles, their parameters being their coordinates on the
  /// reference guide (the first, along x) and profile (the first, along y).
  std::unique_ptr<QelFrFNetFill> Fill(const Options& options) {
    _Weights.assign(std::max<size_t>(_Profiles.size(), 2) - 1, options.weight);
    std::unique_ptr<QelFrFNetFill> fill(QelFrFCreateNetFill(
        factory, config, static_cast<int>(_Guides.size()), _Guides.data(), 1,
        static_cast<int>(_Profiles.size()), _Profiles.data(), 1, _ProfileParameters.data(),
        _GuideParameters.data(), static_cast<QelMovingFrameType>(options.frameType),
        _Weights.data(), QelFrFLoftParametricMapping, QelSkillAdvanced));
    fill->SetPlaneDirection(QelMathDirection(1, 0, 0));
    fill->SetReferenceDirection(QelMathDirection(0, 0, 1));
    fill->SetFillMode(options.fillMode);
    fill->SetC2CorrectionMode(options.c2Mode);
    return fill;
  }

  /// The paraboloid net: guides y = 0, 50, 100, profiles x = 0, 40, 100.
  void ParaboloidNet() {
    _Guides = {Guide(0), Guide(50), Guide(100)};
    _Profiles = {Profile(0), Profile(40), Profile(100)};
    _ProfileParameters = {0, 40, 100};
    _GuideParameters = {0, 50, 100};
  }

  static double WorstOnGrid(const QelFrFNurbsBipar& bipar,
                            const std::function<double(double, double)>& z) {
    double worst = 0.0;
    for (int i = 0; i <= 20; ++i) {
      for (int j = 0; j <= 20; ++j) {
        const double u = 5.0 * i, v = 5.0 * j;
        worst = std::max(worst, bipar.EvalPoint(u, v).DistanceTo(QelMathPoint(u, v, z(u, v))));
      }
    }
    return worst;
  }

  /// The largest distance from `samples` points of each curve of the chain to the nearest patch.
  double DistanceToPatches(QelFrFNetFill& fill, QelFrFCompositeCurve* chain, int samples) {
    const net_measures::NearestPatches patches(factory, config,
                                               net_measures::NearestPatches::PatchesOf(fill));
    double worst = 0.0;
    for (int c = 0; c < chain->GetNumberOfCurves(); ++c) {
      const QelCurve* curve = chain->GetCurve(c);
      const QelCrvLimits limits = chain->GetCurveLimits(c);
      for (int s = 0; s < samples; ++s) {
        const QelMathPoint point = curve->EvalPoint(QelCrvParam(s / (samples - 1.0), limits));
        worst = std::max(worst, patches.Distance(point, false, 1e30));
      }
    }
    return worst;
  }

  void TearDown() override {
    for (QelFrFCompositeCurve* chain : _Chains) Remove(chain);
  }

  std::vector<QelFrFCompositeCurve*> _Guides, _Profiles, _Chains;
  std::vector<double> _ProfileParameters, _GuideParameters;
  std::vector<QelFrFLoftWeightFunctionDef> _Weights;
};

TEST_F(NetFillTest, AParaboloidNetGivesTheParaboloidInOnePatch) {
  // Untrimmed families list the ends of the reference curves around their parameters, and every
  // guide, the last two included, is a C0 row of the corrections.
  for (const bool trimmed : {true, false}) {
    for (const int c2Mode : {1, 2}) {
      SCOPED_TRACE(c2Mode);
      SCOPED_TRACE(trimmed);
      ParaboloidNet();
      if (!trimmed) {
        _ProfileParameters = {0, 0, 40, 100, 100};
        _GuideParameters = {0, 0, 50, 100, 100};
      }
      std::unique_ptr<QelFrFNetFill> fill = Fill({.c2Mode = c2Mode});
      if (!trimmed) fill->SetTrimModes(2, 2);
      fill->Run();
      const std::unique_ptr<QelFrFNurbsBipar> bipar(fill->GetNurbsBipar());
      ASSERT_TRUE(bipar);
      EXPECT_LT(WorstOnGrid(*bipar, Paraboloid), 1e-6);
      EXPECT_EQ(fill->GetNumberOfPatchesU(), 1);
      EXPECT_EQ(fill->GetNumberOfPatchesV(), 1);
    }
  }
}

TEST_F(NetFillTest, ALargeModelIsCorrectedOnTheUnitRangeAndKeepsItsOwn) {
  // Curves of length 20000 at scale 1: over 10000 scales.
  constexpr double kSize = 200;
  _Guides = {Guide(0, {}, kSize), Guide(50, {}, kSize), Guide(100, {}, kSize)};
  _Profiles = {Profile(0, 0, kSize), Profile(40, 0, kSize), Profile(100, 0, kSize)};
  _ProfileParameters = {0, 40 * kSize, 100 * kSize};
  _GuideParameters = {0, 50 * kSize, 100 * kSize};
  std::unique_ptr<QelFrFNetFill> fill = Fill({});
  QelTraceCapture trace;
  fill->Run();
  EXPECT_NE(trace.GetText().find(" LengthMax > MaxlengthValue*Scale "), std::string::npos);
  const std::unique_ptr<QelFrFNurbsBipar> bipar(fill->GetNurbsBipar());
  ASSERT_TRUE(bipar);
  double u0, u1, v0, v1;
  bipar->GetLimitsU(u0, u1);
  bipar->GetLimitsV(v0, v1);
  EXPECT_EQ(u0, 0.0);
  EXPECT_NEAR(u1, 100 * kSize, 1e-9);
  EXPECT_EQ(v0, 0.0);
  EXPECT_NEAR(v1, 100 * kSize, 1e-9);
  double worst = 0.0;
  for (int i = 0; i <= 20; ++i) {
    for (int j = 0; j <= 20; ++j) {
      const double x = 5.0 * i, y = 5.0 * j;
      worst = std::max(worst, bipar->EvalPoint(x * kSize, y * kSize)
                                  .DistanceTo(QelMathPoint(x, y, Paraboloid(x, y)) * kSize));
    }
  }
  EXPECT_LT(worst, 1e-6 * kSize);
}

TEST_F(NetFillTest, AProfileThatTheSurfaceCrossesElsewhereThanAtItsParameterIsRefused) {
  // A flat net passes through every curve whatever the parameters say, so only the surface's
  // curve at a profile's parameter tells a parameter off its crossing. Read at 55, the inner
  // profile at x = 40 is 15 units from the surface's curve there.
  const auto line = [&](QelMathPoint from, QelMathPoint to) {
    std::vector<QelMathPoint> poles;
    for (int i = 0; i < 4; ++i) poles.push_back(from + (to - from) * (i / 3.0));
    return Bezier(poles, 0, 100);
  };
  for (const double inner : {40.0, 55.0}) {
    SCOPED_TRACE(inner);
    _Guides.clear(), _Profiles.clear();
    for (const double y : {0.0, 50.0, 100.0}) {
      _Guides.push_back(line(QelMathPoint(0, y, 7), QelMathPoint(100, y, 7)));
    }
    for (const double x : {0.0, 40.0, 100.0}) {
      _Profiles.push_back(line(QelMathPoint(x, 0, 7), QelMathPoint(x, 100, 7)));
    }
    _ProfileParameters = {0, inner, 100};
    _GuideParameters = {0, 50, 100};
    std::unique_ptr<QelFrFNetFill> fill = Fill({});
    if (inner == 40.0) {
      fill->Run();
      const std::unique_ptr<QelFrFNurbsBipar> bipar(fill->GetNurbsBipar());
      ASSERT_TRUE(bipar);
      EXPECT_LT(bipar->EvalPoint(40, 30).DistanceTo(QelMathPoint(40, 30, 7)), 1e-6);
      continue;
    }
    try {
      fill->Run();
      ADD_FAILURE() << "answered as a success";
    } catch (const QelFrFInputError& error) {
      EXPECT_EQ(error.GetId(), 0x20002u);
      EXPECT_NE(std::string(error.GetParameter(1)).find("profile at its parameter 2"),
                std::string::npos)
          << error.GetParameter(1);
    }
    EXPECT_EQ(fill->GetNumberOfPatchesU(), 0);
  }
}

TEST_F(NetFillTest, GuidesOfTwoArcsGiveTwoPatchesAlongU) {
  // Each guide in two cubic pieces of the paraboloid, joined at x = 70 (C2 there).
  const auto twoArcs = [&](double y) {
    QelCurve* pieces[2];
    const double ends[] = {0, 70, 100};
    for (int p = 0; p < 2; ++p) {
      const double x0 = ends[p], x1 = ends[p + 1], d = x1 - x0;
      // z(x0 + d t) = y²/400 + (x0 + d t)² / 200.
      const std::vector<double> z =
          QuadraticPoles(Paraboloid(x0, y), 2 * x0 * d / 200, d * d / 200);
      QelMathSetOfPoints poles(4);
      for (int i = 0; i < 4; ++i) poles[i] = QelMathPoint(x0 + d * i / 3, y, z[i]);
      const double values[] = {x0, x1};
      const int multiplicities[] = {4, 4};
      pieces[p] =
          factory->CreateNurbsCurve(QelKnotVector(3, 0, 2, values, multiplicities), false, poles);
    }
    QelFrFCompositeCurve* chain = CreateCompositeCurve(2, pieces);
    _Chains.push_back(chain);
    return chain;
  };
  _Guides = {twoArcs(0), twoArcs(50), twoArcs(100)};
  _Profiles = {Profile(0), Profile(40), Profile(100)};
  _ProfileParameters = {0, 40, 100};
  _GuideParameters = {0, 50, 100};
  std::unique_ptr<QelFrFNetFill> fill = Fill({});
  fill->Run();
  const std::unique_ptr<QelFrFNurbsBipar> bipar(fill->GetNurbsBipar());
  ASSERT_TRUE(bipar);
  EXPECT_LT(WorstOnGrid(*bipar, Paraboloid), 1e-6);
  EXPECT_EQ(fill->GetNumberOfPatchesU(), 2);
  EXPECT_EQ(fill->GetNumberOfPatchesV(), 1);
}

TEST_F(NetFillTest, OnlyThePatchesTakeTheImposedKnotVectors) {
  ParaboloidNet();
  // A curve along U with knots at 20 and 60.
  QelFrFCompositeCurve* knots =
      Bezier({{0, 0, 0}, {100.0 / 3, 0, 0}, {200.0 / 3, 0, 0}, {100, 0, 0}}, 0, 100, {20, 60});
  std::unique_ptr<QelFrFNetFill> fill = Fill({});
  fill->SetKnotVectorCurveU(knots);
  fill->Run();
  const std::unique_ptr<QelFrFNurbsBipar> bipar(fill->GetNurbsBipar());
  ASSERT_TRUE(bipar);
  ASSERT_EQ(fill->GetNumberOfPatchesU(), 1);
  const QelNurbsSurface* patch = fill->GetSurface(0, 0);
  const QelKnotVector& imposed = *patch->GetKnotVectorU();
  EXPECT_GE(imposed.FindKnot(20.0, 1e-9), 1);
  EXPECT_GE(imposed.FindKnot(60.0, 1e-9), 1);
  EXPECT_LT(bipar->GetKnotVectorU()->FindKnot(20.0, 1e-9), 1);
  // The patch is still the paraboloid.
  double worst = 0.0;
  for (int i = 0; i <= 10; ++i) {
    for (int j = 0; j <= 10; ++j) {
      const double u = 10.0 * i, v = 10.0 * j;
      worst = std::max(worst, patch->EvalPoint(patch->CreateParam(u, v))
                                  .DistanceTo(QelMathPoint(u, v, Paraboloid(u, v))));
    }
  }
  EXPECT_LT(worst, 1e-6);
}

TEST_F(NetFillTest, ASingleProfileIsCarriedAlongTheGuidesAndGivesItsKnotBack) {
  // Fill mode 1 lists the ends of both reference curves. The profile's C0 knot at 40 is one the
  // reference guide never had, so it gives back two of its three: one C2 patch.
  _Guides = {Guide(0), Guide(50), Guide(100)};
  _Profiles = {Profile(40)};
  _ProfileParameters = {0, 40, 100};
  _GuideParameters = {0, 0, 50, 100, 100};
  std::unique_ptr<QelFrFNetFill> fill = Fill({.fillMode = 1});
  fill->Run();
  const std::unique_ptr<QelFrFNurbsBipar> bipar(fill->GetNurbsBipar());
  ASSERT_TRUE(bipar);
  EXPECT_LT(WorstOnGrid(*bipar, Paraboloid), 1e-6);
  const QelKnotVector& knots = *bipar->GetKnotVectorU();
  ASSERT_GE(knots.FindKnot(40.0, 1e-9), 1);
  EXPECT_EQ(knots.GetKnotMultiplicity(knots.FindKnot(40.0, 1e-9)), 1);
  EXPECT_EQ(fill->GetNumberOfPatchesU(), 1);
}

TEST_F(NetFillTest, KnotsNearTheNetCurvesKeepTheParaboloid) {
  // Simple guide knots just before 40 and 70: both rebuilds drop the knot they name by its value.
  // Just after: the knots are removed. A span of 0.2 next to one of 30 or 50, along u or along v,
  // magnifies rounding by 10^4 and more unless the corrections solve for the poles across the
  // longer span.
  struct Case {
    std::vector<double> guideKnots, profileKnots;
  };
  for (const Case& c :
       {Case{{39.8, 69.8}, {}}, Case{{40.2, 70.2}, {}}, Case{{}, {49.8}}, Case{{}, {50.2}}}) {
    for (const int c2Mode : {1, 2}) {
      SCOPED_TRACE(c2Mode);
      SCOPED_TRACE(c.guideKnots.empty() ? c.profileKnots[0] : c.guideKnots[0]);
      const auto guide = [&](double y) { return Guide(y, c.guideKnots); };
      const auto profile = [&](double x) { return Profile(x, 0, 1, c.profileKnots); };
      _Guides = {guide(0), guide(50), guide(100)};
      _Profiles = {profile(0), profile(40), profile(70), profile(100)};
      _ProfileParameters = {0, 40, 70, 100};
      _GuideParameters = {0, 50, 100};
      std::unique_ptr<QelFrFNetFill> fill = Fill({.c2Mode = c2Mode});
      fill->Run();
      const std::unique_ptr<QelFrFNurbsBipar> bipar(fill->GetNurbsBipar());
      ASSERT_TRUE(bipar);
      EXPECT_LT(WorstOnGrid(*bipar, Paraboloid), 1e-6);
      EXPECT_EQ(fill->GetNumberOfPatchesU(), 1);
      EXPECT_EQ(fill->GetNumberOfPatchesV(), 1);
    }
  }
}

TEST_F(NetFillTest, ABumpedProfileIsReachedAndTheSurfaceIsC2AcrossIt) {
  for (const int c2Mode : {1, 2}) {
    SCOPED_TRACE(c2Mode);
    _Guides = {Guide(0), Guide(100)};
    _Profiles = {Profile(0), Profile(40, 40), Profile(100)};
    _ProfileParameters = {0, 40, 100};
    _GuideParameters = {0, 100};
    std::unique_ptr<QelFrFNetFill> fill = Fill({.c2Mode = c2Mode});
    fill->Run();
    const std::unique_ptr<QelFrFNurbsBipar> bipar(fill->GetNurbsBipar());
    ASSERT_TRUE(bipar);
    const auto bumped = [](double x, double y) {
      return Paraboloid(x, y) + (x == 40 ? 40 * (y / 100) * (1 - y / 100) : 0.0);
    };
    double worst = 0.0;
    for (int s = 0; s < 50; ++s) {
      const double t = 100.0 * s / 49;
      for (const double y : {0.0, 100.0}) {
        worst = std::max(worst, bipar->EvalPoint(t, y).DistanceTo({t, y, bumped(t, y)}));
      }
      for (const double x : {0.0, 40.0, 100.0}) {
        worst = std::max(worst, bipar->EvalPoint(x, t).DistanceTo({x, t, bumped(x, t)}));
      }
    }
    EXPECT_LT(worst, 1e-6);
    for (int s = 0; s < 21; ++s) {
      const double v = 5.0 * s;
      QelBiparDerivatives before, after;
      bipar->Eval(40 - 1e-9, v, 2, before);
      bipar->Eval(40 + 1e-9, v, 2, after);
      EXPECT_LT((before.du - after.du).Norm(), 1e-8) << v;
      EXPECT_LT((before.duu - after.duu).Norm(), 1e-8) << v;
    }
  }
}

TEST_F(NetFillTest, RowsBetweenTwoProfilesFollowTheWeightLaw) {
  const QelFrFCompositeCurve* line =
      Bezier({{0, 0, 0}, {100.0 / 3, 0, 0}, {200.0 / 3, 0, 0}, {100, 0, 0}}, 0, 100);
  // A wave on [0, 20] with inner knots, the reference profile; the other a line on its knots.
  const double values[] = {0, 5, 10, 15, 20};
  const int multiplicities[] = {4, 1, 1, 1, 4};
  const QelKnotVector knots(3, 0, 5, values, multiplicities);
  QelMathSetOfPoints wave(knots.GetNumberOfControlPoints()), flat(wave.GetNumberOfElements());
  for (int l = 0; l < wave.GetNumberOfElements(); ++l) {
    const double y = knots.ParameterAssociatedToVertexRank(l + 1);
    wave[l] = QelMathPoint(100, y, 5 * std::sin(M_PI * y / 20));
    flat[l] = QelMathPoint(0, y, 0);
  }
  const auto chain = [&](const QelMathSetOfPoints& points) {
    QelFrFCompositeCurve* c = CreateCompositeCurve(factory->CreateNurbsCurve(knots, false, points));
    _Chains.push_back(c);
    return c;
  };
  for (const QelFrFLoftWeightFunctionDef weight : {QelFrFLoftLinearWeight, QelFrFLoftSTypeWeight}) {
    SCOPED_TRACE(weight);
    QelFrFCompositeCurve* guides[] = {const_cast<QelFrFCompositeCurve*>(line)};
    QelFrFCompositeCurve* profiles[] = {chain(flat), chain(wave)};
    double profileParameters[] = {0, 0, 100, 100};
    double guideParameters[] = {0, 0, 20};
    QelFrFLoftWeightFunctionDef weights[] = {weight};
    std::unique_ptr<QelFrFNetFill> fill(QelFrFCreateNetFill(
        factory, config, 1, guides, 1, 2, profiles, 2, profileParameters, guideParameters,
        QelMovingFrameParallelToPlane, weights, QelFrFLoftParametricMapping, QelSkillAdvanced));
    fill->SetPlaneDirection(QelMathDirection(1, 0, 0));
    fill->SetReferenceDirection(QelMathDirection(0, 0, 1));
    fill->SetFillMode(1);
    fill->Run();
    const std::unique_ptr<QelFrFNurbsBipar> bipar(fill->GetNurbsBipar());
    ASSERT_TRUE(bipar);
    const QelKnotVector& u = *bipar->GetKnotVectorU();
    const int nU = bipar->GetNumberOfCPsU();
    const double g0 = u.ParameterAssociatedToVertexRank(1);
    const double gLast = u.ParameterAssociatedToVertexRank(nU);
    ASSERT_EQ(bipar->GetNumberOfCPsV(), wave.GetNumberOfElements());
    for (int k = 0; k < nU; ++k) {
      const double w = (u.ParameterAssociatedToVertexRank(k + 1) - g0) / (gLast - g0);
      const double s = 3 * w * w - 2 * w * w * w;
      const double m = weight == QelFrFLoftLinearWeight ? w : s * s * s;
      for (int l = 0; l < wave.GetNumberOfElements(); ++l) {
        EXPECT_NEAR(bipar->GetOneControlPoint(k + 1, l + 1)[2], m * wave[l][2], 1e-9) << k << l;
      }
    }
  }
}

TEST_F(NetFillTest, ManyProfilesOnOneKnotEachAreNotCorrected) {
  std::vector<double> inner;
  for (int k = 1; k < 24; ++k) inner.push_back(100.0 * k / 24);
  std::vector<std::unique_ptr<QelFrFNurbsBipar>> results;
  for (const int c2Mode : {0, 1, 2}) {
    _Guides = {Guide(0, inner), Guide(50, inner), Guide(100, inner)};
    _Profiles.clear();
    _ProfileParameters.clear();
    for (int k = 0; k <= 24; ++k) {
      _Profiles.push_back(Profile(100.0 * k / 24));
      _ProfileParameters.push_back(100.0 * k / 24);
    }
    _GuideParameters = {0, 50, 100};
    std::unique_ptr<QelFrFNetFill> fill = Fill({.c2Mode = c2Mode});
    fill->Run();
    results.emplace_back(fill->GetNurbsBipar());
    ASSERT_TRUE(results.back());
    const QelKnotVector& u = *results.back()->GetKnotVectorU();
    ASSERT_EQ(u.GetNumberOfKnots(), 25);
    for (int k = 2; k < 25; ++k) EXPECT_EQ(u.GetKnotMultiplicity(k), u.GetDegree() - 2);
  }
  for (int r = 1; r < 3; ++r) {
    const int count = results[0]->GetNumberOfCPsU() * results[0]->GetNumberOfCPsV();
    ASSERT_EQ(results[r]->GetNumberOfCPsU() * results[r]->GetNumberOfCPsV(), count);
    for (int p = 0; p < count; ++p) {
      EXPECT_EQ(results[r]->GetControlPoints()[p], results[0]->GetControlPoints()[p]);
    }
  }
}

TEST_F(NetFillTest, PatchesBelongToTheFillUntilOneIsHandedOut) {
  ParaboloidNet();
  const int before = factory->GetNumberOfObjects();
  {
    std::unique_ptr<QelFrFNetFill> fill = Fill({});
    fill->Run();
    EXPECT_GT(factory->GetNumberOfObjects(), before);
  }
  EXPECT_EQ(factory->GetNumberOfObjects(), before);

  std::unique_ptr<QelFrFNetFill> fill = Fill({});
  void *a = this, *b = this, *c = this;
  fill->GetReservedResults(a, b, c);
  EXPECT_TRUE(!a && !b && !c);
  // Nothing before the run.
  EXPECT_EQ(fill->GetSurface(0, 0), nullptr);
  EXPECT_EQ(fill->GetNurbsBipar(), nullptr);
  EXPECT_EQ(fill->GetNumberOfPatchesU(), 0);
  fill->Run();
  const int patches = fill->GetNumberOfPatchesU() * fill->GetNumberOfPatchesV();
  QelNurbsSurface* patch = fill->GetSurface(0, 0);
  ASSERT_TRUE(patch);
  EXPECT_EQ(fill->GetSurface(fill->GetNumberOfPatchesU(), 0), nullptr);
  std::unique_ptr<QelFrFNurbsBipar> first(fill->GetNurbsBipar());
  const std::unique_ptr<QelFrFNurbsBipar> second(fill->GetNurbsBipar());
  first->SetOneControlPoint(1, 1, QelMathPoint(1e3, 1e3, 1e3));
  EXPECT_NE(second->GetOneControlPoint(1, 1), first->GetOneControlPoint(1, 1));
  // A second run changes nothing.
  fill->Run();
  EXPECT_EQ(fill->GetSurface(0, 0), patch);
  const int withFill = factory->GetNumberOfObjects();
  fill.reset();
  // The handed-out patches stay; the fill's own curve and laws leave.
  EXPECT_LE(factory->GetNumberOfObjects(), withFill);
  EXPECT_EQ(factory->GetNumberOfObjects(), before + patches);
}

TEST_F(NetFillTest, AMeshedGridFillsAFlatSquare) {
  for (const double lift : {0.0, 0.05}) {
    SCOPED_TRACE(lift);
    _Guides = {Bezier({{-10, 100, 0}, {30, 100, 0}, {70, 100, 0}, {110, 100, 0}}, 0, 1),
               Bezier({{-10, 0, 0}, {30, 0, 0}, {70, 0, 0}, {110, 0, 0}}, 0, 1),
               Bezier({{110, 50, 0}, {70, 50, 0}, {30, 50, 0}, {-10, 50, 0}}, 0, 1)};
    _Profiles = {Bezier({{40, 110, lift}, {40, 70, lift}, {40, 30, lift}, {40, -10, lift}}, 0, 1),
                 Bezier({{100, -10, 0}, {100, 30, 0}, {100, 70, 0}, {100, 110, 0}}, 0, 1),
                 Bezier({{0, -10, 0}, {0, 30, 0}, {0, 70, 0}, {0, 110, 0}}, 0, 1)};
    std::unique_ptr<QelFrFNetMesh> mesh(QelFrFCreateNetMesh(
        factory, config, 3, _Guides.data(), 1, 3, _Profiles.data(), 1, 3, QelSkillAdvanced));
    mesh->SetTrimModes(1, 1);
    mesh->Run();
    QelFrFLoftWeightFunctionDef weights[] = {QelFrFLoftLinearWeight, QelFrFLoftLinearWeight};
    std::unique_ptr<QelFrFNetFill> fill(QelFrFCreateNetFill(
        mesh.get(), QelMovingFrameOrtho, weights, QelFrFLoftParametricMapping, QelSkillBasic));
    ASSERT_GT(fill->GetNumberOfPatchesU(), 0);
    if (lift == 0.0) {
      const std::unique_ptr<QelFrFNurbsBipar> bipar(fill->GetNurbsBipar());
      // The area by Gauss quadrature of |Su × Sv|, and the height everywhere.
      const double nodes[] = {-0.906179845938664, -0.538469310105683, 0.0, 0.538469310105683,
                              0.906179845938664};
      const double gauss[] = {0.236926885056189, 0.478628670499366, 0.568888888888889,
                              0.478628670499366, 0.236926885056189};
      double u0, u1, v0, v1;
      bipar->GetLimitsU(u0, u1);
      bipar->GetLimitsV(v0, v1);
      double area = 0.0, height = 0.0;
      const int cells = 8;
      for (int a = 0; a < cells; ++a) {
        for (int b = 0; b < cells; ++b) {
          for (int i = 0; i < 5; ++i) {
            for (int j = 0; j < 5; ++j) {
              const double du = (u1 - u0) / cells, dv = (v1 - v0) / cells;
              const double u = u0 + du * (a + 0.5 + 0.5 * nodes[i]);
              const double v = v0 + dv * (b + 0.5 + 0.5 * nodes[j]);
              QelBiparDerivatives d;
              bipar->Eval(u, v, 1, d);
              area += 0.25 * du * dv * gauss[i] * gauss[j] * d.du.Cross(d.dv).Norm();
              height = std::max(height, std::abs(d.point[2]));
            }
          }
        }
      }
      EXPECT_NEAR(area, 10000, 1);
      EXPECT_LT(height, 1e-6);
    } else {
      for (int i = 0; i < 3; ++i) {
        EXPECT_LT(DistanceToPatches(*fill, mesh->GetGuides()[i], 51), 2e-3) << i;
        EXPECT_LT(DistanceToPatches(*fill, mesh->GetProfiles()[i], 51), 2e-3) << i;
      }
    }
    fill.reset();
    mesh.reset();
  }
}

/// How far a bipar over [0, 100] x [0, 50] lies from the sheet (x, y, c(x) y²) with
/// c = 0.01 + slope x, at 21 x 21 even parameters, and the largest angle of its normal with z
/// along v = 0, where the sheet is tangent to z = 0.
std::pair<double, double> MissFromTheSheet(const QelFrFNurbsBipar& bipar, double slope) {
  const auto c = [slope](double x) { return 0.01 + slope * x; };
  double worst = 0.0, angle = 0.0;
  for (int i = 0; i <= 20; ++i) {
    for (int j = 0; j <= 20; ++j) {
      const double u = 5.0 * i, v = 2.5 * j;
      worst = std::max(worst, bipar.EvalPoint(u, v).DistanceTo({u, v, c(u) * v * v}));
    }
    QelBiparDerivatives d;
    bipar.Eval(5.0 * i, 0.0, 1, d);
    const QelMathVector normal = d.du.Cross(d.dv);
    angle = std::max(angle, std::asin(std::hypot(normal[0], normal[1]) / normal.Norm()));
  }
  return {worst, angle};
}

TEST_F(NetFillTest, ATangentSupportIsKeptWhereItIsAlreadyMet) {
  // (x, y, c(x) y²) with c = 0.01 + slope x: tangent to z = 0 along y = 0.
  for (const double slope : {0.0, 0.00005}) {
    SCOPED_TRACE(slope);
    _Profiles.clear();
    const auto c = [slope](double x) { return 0.01 + slope * x; };
    QelPlane* plane = factory->CreatePlane(
        QelMathPlane(QelMathPoint(0, 0, 0), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0)));
    QelFrFCompositeCurve* onPlane =
        CreateCompositeCurve(factory->CreatePLine(QelSurParam(0, 0), QelSurParam(100, 0), plane));
    _Chains.push_back(onPlane);
    const std::vector<double> far = QuadraticPoles(2500 * c(0), 2500 * slope * 100, 0);
    _Guides = {
        onPlane,
        Bezier(
            {{0, 50, far[0]}, {100.0 / 3, 50, far[1]}, {200.0 / 3, 50, far[2]}, {100, 50, far[3]}},
            0, 100)};
    for (const double x : {0.0, 40.0, 100.0}) {
      const std::vector<double> z = QuadraticPoles(0, 0, 2500 * c(x));
      _Profiles.push_back(
          Bezier({{x, 0, z[0]}, {x, 50.0 / 3, z[1]}, {x, 100.0 / 3, z[2]}, {x, 50, z[3]}}, 0, 50));
    }
    for (const bool meshed : {false, true}) {
      SCOPED_TRACE(meshed);
      QelFrFNetSupport support(2, 3);
      support.SetOrders(0, 1);
      support.SetOrders(1, -1);
      for (int k = 0; k < 3; ++k) {
        support.SetMainNormal(k, 0, QelMathVector(0, 0, 1));
        // The profiles' own cross derivative: they run along y at unit speed.
        support.SetMainD1(k, 0, QelMathVector(0, 1, 0));
      }
      support.SetLeftFirstDerIsComputed(true);
      support.SetAdaptation(true);
      _ProfileParameters = {0, 40, 100};
      _GuideParameters = {0, 50};
      _Weights.assign(2, QelFrFLoftLinearWeight);
      std::unique_ptr<QelFrFNetMesh> mesh;
      std::unique_ptr<QelFrFNetFill> fill;
      if (meshed) {
        mesh.reset(QelFrFCreateNetMesh(factory, config, 2, _Guides.data(), 2, 3, _Profiles.data(),
                                       1, 3, QelSkillAdvanced));
        mesh->SetGuideSupport(&support);
        mesh->Run();
        fill.reset(QelFrFCreateNetFill(mesh.get(), QelMovingFrameParallelToPlane, _Weights.data(),
                                       QelFrFLoftParametricMapping, QelSkillAdvanced));
      } else {
        fill.reset(QelFrFCreateNetFill(factory, config, 2, _Guides.data(), 2, 3, _Profiles.data(),
                                       1, _ProfileParameters.data(), _GuideParameters.data(),
                                       QelMovingFrameParallelToPlane, _Weights.data(),
                                       QelFrFLoftParametricMapping, QelSkillAdvanced));
      }
      fill->SetPlaneDirection(QelMathDirection(1, 0, 0));
      fill->SetReferenceDirection(QelMathDirection(0, 0, 1));
      fill->SetGuideSupports(_Guides.data(), &support);
      fill->Run();
      const std::unique_ptr<QelFrFNurbsBipar> bipar(fill->GetNurbsBipar());
      ASSERT_TRUE(bipar);
      EXPECT_EQ(bipar->GetDegreeV(), 5);
      const auto [worst, angle] = MissFromTheSheet(*bipar, slope);
      // Each section is first taken onto the row's two guide points by a similarity. Profiles of
      // one shape are already there, and nothing moves. Profiles of different shapes are turned by
      // the change of their chord, θ ≈ Δc y / 2, which shifts their poles along y by some c y² θ;
      // the linear blend undoes the turn to first order but not that shift, of order y² Δc² / 8:
      // the rows leave the surface by some 6 r inside (0.009 without the supports), and meet it
      // along the guides.
      EXPECT_LT(worst, slope == 0.0 ? 1e-6 : 0.01);
      EXPECT_LT(angle, 1e-8);
      fill.reset();
      mesh.reset();
    }
  }
}

TEST_F(NetFillTest, EveryComputedRowTakesTheGuidesWithATangentSupport) {
  // The paraboloid, untrimmed along the guides, with its first guide on the cylinder
  // z = x²/200 that it touches along y = 0. Sections are adapted to the guides' points at the
  // Greville abscissae; only the last adaptation, once the end conditions are control vectors,
  // takes each row to the guides' poles, and with the start row listed first every row after
  // the profile x = 40 would miss it.
  QelMathGridOfPoints poles(4, 2);
  const std::vector<double> z = QuadraticPoles(0, 0, 50);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 2; ++j)
      poles.SetPoint(QelMathPoint(100.0 * i / 3, -10 + 120.0 * j, z[i]), i, j);
  }
  const double uValues[] = {0, 100}, vValues[] = {-10, 110};
  const int uMultiplicities[] = {4, 4}, vMultiplicities[] = {2, 2};
  QelNurbsSurface* cylinder =
      factory->CreateNurbsSurface(QelKnotVector(3, 0, 2, uValues, uMultiplicities),
                                  QelKnotVector(1, 0, 2, vValues, vMultiplicities), false, poles);
  QelFrFCompositeCurve* onCylinder =
      CreateCompositeCurve(factory->CreatePLine(QelSurParam(0, 0), QelSurParam(100, 0), cylinder));
  _Chains.push_back(onCylinder);
  const auto normal = [](double x) { return QelMathVector(-x / 100, 0, 1).Normalized(); };

  ParaboloidNet();
  _ProfileParameters = {0, 0, 40, 100, 100};
  QelFrFNetSupport support(3, 3);
  support.SetOrders(0, 1);
  support.SetOrders(1, -1);
  support.SetOrders(2, -1);
  const double profileX[] = {0, 40, 100};
  for (int k = 0; k < 3; ++k) {
    support.SetMainNormal(k, 0, normal(profileX[k]));
    support.SetMainD1(k, 0, QelMathVector(0, 1, 0));
  }
  support.SetLeftFirstDerIsComputed(true);
  support.SetAdaptation(true);
  QelFrFCompositeCurve* supports[] = {onCylinder, nullptr, nullptr};
  std::unique_ptr<QelFrFNetFill> fill = Fill({});
  fill->SetTrimModes(2, 1);
  fill->SetGuideSupports(supports, &support);
  fill->Run();
  const std::unique_ptr<QelFrFNurbsBipar> bipar(fill->GetNurbsBipar());
  ASSERT_TRUE(bipar);
  EXPECT_LT(WorstOnGrid(*bipar, Paraboloid), 1e-6);
  double angle = 0.0;
  for (int i = 0; i <= 20; ++i) {
    QelBiparDerivatives d;
    bipar->Eval(5.0 * i, 0.0, 1, d);
    angle = std::max(angle, d.du.Cross(d.dv).Normalized().Cross(normal(5.0 * i)).Norm());
  }
  EXPECT_LT(angle, 1e-8);
}

TEST_F(NetFillTest, ANetOfClosedProfilesCloses) {
  // Loops about the circles of radius 20 in x = 0 and x = 50, as two interpolating halves.
  for (const double x : {0.0, 50.0}) {
    QelCurve* halves[2];
    for (int h = 0; h < 2; ++h) {
      QelMathSetOfPointsND points(3);
      for (int k = 0; k <= 40; ++k) {
        const double a = 0.3 + (h + k / 40.0) * M_PI;
        points.AddPoint(QelMathPoint(x, 20 * std::cos(a), 20 * std::sin(a)));
      }
      halves[h] = factory->CreateInterpolatingCurve(points);
    }
    _Profiles.push_back(CreateCompositeCurve(2, halves));
    _Chains.push_back(_Profiles.back());
  }
  for (const double a : {0.3, 2.5}) {
    _Guides.push_back(Bezier({{-10, 20 * std::cos(a), 20 * std::sin(a)},
                              {10, 20 * std::cos(a), 20 * std::sin(a)},
                              {40, 20 * std::cos(a), 20 * std::sin(a)},
                              {60, 20 * std::cos(a), 20 * std::sin(a)}},
                             0, 1));
  }
  std::unique_ptr<QelFrFNetMesh> mesh(QelFrFCreateNetMesh(
      factory, config, 2, _Guides.data(), 1, 2, _Profiles.data(), 1, 3, QelSkillAdvanced));
  mesh->Run();
  ASSERT_EQ(mesh->GetProfilesClosure(), 1);
  QelFrFLoftWeightFunctionDef weights[] = {QelFrFLoftLinearWeight};
  std::unique_ptr<QelFrFNetFill> fill(QelFrFCreateNetFill(
      mesh.get(), QelMovingFrameOrtho, weights, QelFrFLoftParametricMapping, QelSkillAdvanced));
  fill->SetClosureValues(mesh->GetGuidesClosure(), mesh->GetProfilesClosure());
  fill->Run();
  const std::unique_ptr<QelFrFNurbsBipar> bipar(fill->GetNurbsBipar());
  ASSERT_TRUE(bipar);
  double u0, u1, v0, v1;
  bipar->GetLimitsU(u0, u1);
  bipar->GetLimitsV(v0, v1);
  for (int i = 0; i < 50; ++i) {
    const double u = u0 + (u1 - u0) * i / 49;
    EXPECT_LT(bipar->EvalPoint(u, v0).DistanceTo(bipar->EvalPoint(u, v1)), 1e-9) << u;
  }
  fill.reset();
  mesh.reset();
}

TEST_F(NetFillTest, BadInputIsRefusedBeforeAnythingIsBuilt) {
  ParaboloidNet();
  QelFrFLoftWeightFunctionDef weights[] = {QelFrFLoftLinearWeight, QelFrFLoftLinearWeight};
  const auto create = [&](QelGeoFactory* f, int nG, QelFrFCompositeCurve** guides, int refG,
                          QelFrFCompositeCurve** profiles, int refP, int type) {
    delete QelFrFCreateNetFill(f, config, nG, guides, refG, 3, profiles, refP,
                               _ProfileParameters.data(), _GuideParameters.data(),
                               static_cast<QelMovingFrameType>(type), weights,
                               QelFrFLoftParametricMapping, QelSkillAdvanced);
  };
  QelFrFCompositeCurve* withNull[] = {_Guides[0], nullptr, _Guides[2]};
  const double w[] = {1, 0.5, 0.5, 1};
  QelMathSetOfPoints poles(4);
  for (int i = 0; i < 4; ++i) poles[i] = QelMathPoint(100.0 * i / 3, 50, 0);
  QelFrFCompositeCurve* arc = CreateCompositeCurve(factory->CreateNurbsCurve(
      QelKnotVector::CreateClamped(3, std::vector<double>{0, 100}, 4), true, poles, w));
  _Chains.push_back(arc);
  QelFrFCompositeCurve* rational[] = {_Guides[0], arc, _Guides[2]};
  const int before = factory->GetNumberOfObjects();
  QelFrFCompositeCurve** g = _Guides.data();
  QelFrFCompositeCurve** p = _Profiles.data();
  struct Case {
    const char* what;
    unsigned code;
    std::function<void()> call;
    const char* parameter;
  };
  const Case cases[] = {
      {"null factory", 0x20003, [&] { create(nullptr, 3, g, 1, p, 1, 1); }, "QelGeoFactory"},
      {"no guide", 0x20003, [&] { create(factory, 0, g, 1, p, 1, 1); }, "nbCCVs"},
      {"null guides", 0x20003, [&] { create(factory, 3, nullptr, 1, p, 1, 1); },
       "QelFrFCompositeCurve"},
      {"null entry", 0x20003, [&] { create(factory, 3, withNull, 1, p, 1, 1); },
       "QelFrFCompositeCurve"},
      {"guide index", 0x20008, [&] { create(factory, 3, g, 4, p, 1, 1); }, "ReferenceIndex"},
      {"profile index", 0x20008, [&] { create(factory, 3, g, 1, p, 0, 1); }, "ReferenceIndex"},
      {"frame type", 0x20008, [&] { create(factory, 3, g, 1, p, 1, 6); }, "MovingFrameType"},
      {"rational guide", 0x2000c, [&] { create(factory, 3, rational, 1, p, 1, 1); },
       "QelFrFCompositeCurve"},
      {"null profile parameters", 0x20003,
       [&] {
         delete QelFrFCreateNetFill(factory, config, 3, g, 1, 3, p, 1, nullptr,
                                    _GuideParameters.data(), QelMovingFrameOrtho, weights,
                                    QelFrFLoftParametricMapping, QelSkillAdvanced);
       },
       "profileParameters"},
      {"null guide parameters", 0x20003,
       [&] {
         delete QelFrFCreateNetFill(factory, config, 3, g, 1, 3, p, 1, _ProfileParameters.data(),
                                    nullptr, QelMovingFrameOrtho, weights,
                                    QelFrFLoftParametricMapping, QelSkillAdvanced);
       },
       "guideParameters"},
      {"null mesh", 0x20003,
       [&] {
         delete QelFrFCreateNetFill(nullptr, QelMovingFrameOrtho, weights,
                                    QelFrFLoftParametricMapping, QelSkillAdvanced);
       },
       "QelFrFNetMesh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.call();
      ADD_FAILURE() << "no error";
    } catch (const QelError& error) {
      EXPECT_EQ(error.GetId(), c.code);
      // An invalid value is named first, and its second parameter says by what bound.
      EXPECT_STREQ(error.GetParameter(c.code == 0x20008 ? 1 : error.GetNbParameters()),
                   c.parameter);
    }
  }
  EXPECT_EQ(factory->GetNumberOfObjects(), before);
}

// What a run needs and was not given is refused by the run: frame type 1 needs its plane, and no
// C2 surface is made without a correction.
TEST_F(NetFillTest, ARunWithoutWhatItNeedsIsRefused) {
  ParaboloidNet();
  QelFrFLoftWeightFunctionDef weights[] = {QelFrFLoftLinearWeight, QelFrFLoftLinearWeight};
  QelFrFCompositeCurve** g = _Guides.data();
  QelFrFCompositeCurve** p = _Profiles.data();
  std::unique_ptr<QelFrFNetFill> fill(QelFrFCreateNetFill(
      factory, config, 3, g, 1, 3, p, 1, _ProfileParameters.data(), _GuideParameters.data(),
      QelMovingFrameParallelToPlane, weights, QelFrFLoftParametricMapping, QelSkillAdvanced));
  EXPECT_TRUE(RaisesCode<QelFrFInputError>(0x20003, [&] { fill->Run(); }));
  std::unique_ptr<QelFrFNetFill> uncorrected = Fill({.c2Mode = 0});
  try {
    uncorrected->Run();
    ADD_FAILURE() << "no error";
  } catch (const QelFrFInputError& error) {
    EXPECT_STREQ(error.GetParameter(1), "QelFrFNetFill- Surface C2 not computed");
  }
  EXPECT_EQ(uncorrected->GetNumberOfPatchesU(), 0);
  EXPECT_EQ(uncorrected->GetNurbsBipar(), nullptr);
}

/// A net drawn on an extrusion whose section turns back on itself within a short stretch of its
/// parameter: 60 out, a turn of 180 degrees within a few units, and back 1.5 above itself.
struct HairpinNet {
  const char* name;
  double origin = 0;
  /// The frame the net is drawn in is turned by this about (1, 2, 3), in radians.
  double turn = 0.7;
  /// Profiles of two arcs (a knot at t = 71) and guides of two arcs (at 30); else one arc each.
  bool uneven = false;
  /// The C2 correction: 1 local, 2 global.
  int correction = 2;
  /// The sections are the guides and the profiles run along the extrusion, so that the net turns
  /// over along U, where the guides beside two samples tell; else the sections are the profiles.
  bool sectionGuides = false;
  /// With section guides: the guides lie at x = 20, 50 and 80 and the profiles run past them from
  /// x = 0 to 100, leaving a free strip beyond either outer guide; else x = 0, 30, 70 and 100.
  bool freeStrips = false;
  /// With section guides: how far the sections vary along the sheet (see `VariedPole`), so that
  /// where they turn moves along it; the guides lie at `variedAt`, the profiles at
  /// `variedProfilesAt`.
  double variation = 0;
  std::vector<double> variedAt = {};
  std::vector<double> variedProfilesAt = {0, 45, 52, 100};
  /// With section guides: how far the sheet's two middle columns move the section's middle poles
  /// apart (the first back, the second on), so that the turn goes out and back along the sheet,
  /// and a column near it turns over twice between two guides.
  double turnShift = 0;
  /// The level from which the fill is answered; below it the net is refused as folded.
  short answeredFrom = QelVyrVersionLevel_NetFill_TurnsOfTheNetKept;
  /// The fill folds the sheet between the samples of the fold measure and is refused at every
  /// level.
  bool folded = false;
};

void PrintTo(const HairpinNet& net, std::ostream* out) { *out << net.name; }

class NetFillHairpinTest : public GeometryTest, public testing::WithParamInterface<HairpinNet> {
 protected:
  /// The local point turned about (1, 2, 3) by `turn` and moved `origin` out.
  QelMathPoint Place(const QelMathVector& local) const {
    const QelMathVector axis = QelMathVector(1, 2, 3).Normalized();
    const double c = std::cos(GetParam().turn), s = std::sin(GetParam().turn);
    const QelMathVector turned =
        local * c + axis.Cross(local) * s + axis * (axis.Dot(local) * (1 - c));
    const QelMathVector out = QelMathVector(0.6, -0.48, 0.64) * GetParam().origin;
    return QelMathPoint(out[0] + turned[0], out[1] + turned[1], out[2] + turned[2]);
  }

  /// The section's Bezier poles at x (in the section's plane, x along the extrusion), on t in
  /// [0, 100]; its tangent turns from 3.7 to 174 degrees between t = 37.5 and 50.
  std::vector<QelMathPoint> SectionPoles(double x) const {
    return {Place({x, 0, 0}), Place({x, 60, 0}), Place({x, 60, 1.5}), Place({x, -30, 1.5})};
  }
  /// A cubic Bezier chain on [0, 100], refined by the simple knots given.
  QelFrFCompositeCurve* Curve(const std::vector<QelMathPoint>& poles,
                              const std::vector<double>& knots) {
    QelFrFCompositeCurve* chain =
        sample_chains::RefinedBezier(factory, config, poles, 0, 100, knots);
    _Chains.push_back(chain);
    return chain;
  }

  /// Pole (i across the section, j along the sheet) of the bicubic Bezier sheet of a varied net:
  /// the extrusion's, its section widened, lifted and waved by the variation k, more so along x.
  QelMathPoint VariedPole(int i, int j) const {
    const double k = GetParam().variation;
    const double y[4] = {0, 60, 60, -30}, z[4] = {0, 0, 1.5, 1.5};
    const double widen[4] = {1, 1 + 0.3 * k, 1 - 0.2 * k / (1 + k), 1 + 0.1 * k};
    const double lift[4] = {0, 4 * k, -3 * k, 2 * k}, wave[4] = {0, k, -0.5 * k, 0.3 * k};
    // The middle poles move apart at the two middle columns: the turn goes out and back.
    const double apart = i == 1 ? -1 : i == 2 ? 1 : 0;
    const double shift = j == 1 || j == 2 ? GetParam().turnShift * apart : 0;
    return Place({100.0 * j / 3 + 3 * k * std::sin(i + j),
                  (y[i] + shift) * widen[j] + 2 * k * std::cos(1.3 * i + j),
                  z[i] * (1 + 0.2 * k * j) + lift[j] + wave[(i + j) % 4]});
  }

  /// The varied sheet's sections at `variedAt` as guides and its iso curves across them at
  /// `variedProfilesAt` as profiles, each the sheet's own Bezier iso curve; the sheet, U along the
  /// sections.
  void MakeVariedNet() {
    const auto bernstein = [](int i, double s) {
      const double binomial[4] = {1, 3, 3, 1};
      return binomial[i] * std::pow(s, i) * std::pow(1 - s, 3 - i);
    };
    const auto iso = [&](bool section, double at) {
      std::vector<QelMathPoint> poles;
      for (int a = 0; a < 4; ++a) {
        double sum[3] = {0, 0, 0};
        for (int b = 0; b < 4; ++b) {
          const QelMathPoint pole = section ? VariedPole(a, b) : VariedPole(b, a);
          for (int c = 0; c < 3; ++c) sum[c] += bernstein(b, at / 100) * pole[c];
        }
        poles.push_back(QelMathPoint(sum[0], sum[1], sum[2]));
      }
      // Uneven: sections of two arcs (a knot at 71), lines across of two arcs (at 30).
      const double knot = section ? 71 : 30;
      return Curve(poles, GetParam().uneven ? std::vector<double>{knot} : std::vector<double>{});
    };
    _GuideAt = GetParam().variedAt;
    _ProfileAt = GetParam().variedProfilesAt;
    for (const double x : _GuideAt) _Guides.push_back(iso(true, x));
    for (const double t : _ProfileAt) _Profiles.push_back(iso(false, t));
    // The ends first and last where the profiles run past the outer guides.
    if (GetParam().freeStrips) {
      _GuideAt.insert(_GuideAt.begin(), 0.0);
      _GuideAt.push_back(100.0);
    }
    const double ends[] = {0, 100};
    const int cubic[] = {4, 4};
    const QelKnotVector bezier(3, 0, 2, ends, cubic);
    QelMathGridOfPoints poles(4, 4);
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) poles.SetPoint(VariedPole(i, j), i, j);
    }
    _Exact = factory->CreateNurbsSurface(bezier, bezier, false, poles);
  }

  /// The sections at x along the extrusion and the straight lines through them at t, as guides
  /// and profiles, with their parameters as the fill reads them; the exact extrusion, its U
  /// along the guides as the fill's.
  void MakeNet() {
    const HairpinNet& net = GetParam();
    if (net.variation != 0 || net.turnShift != 0) {
      MakeVariedNet();
      return;
    }
    const std::vector<double> lineAt =
        net.sectionGuides ? std::vector<double>{0, 40, 100} : std::vector<double>{0, 25, 75, 100};
    const std::vector<double> sectionAt = !net.sectionGuides ? std::vector<double>{0, 40, 100}
                                          : net.freeStrips   ? std::vector<double>{20, 50, 80}
                                                             : std::vector<double>{0, 30, 70, 100};
    const std::vector<double> sectionKnots =
        net.uneven ? std::vector<double>{71} : std::vector<double>{};
    const std::vector<double> lineKnots =
        net.uneven ? std::vector<double>{30} : std::vector<double>{};
    QelFrFCompositeCurve* section = Curve(SectionPoles(0), sectionKnots);
    std::vector<QelFrFCompositeCurve*> lines, sections;
    for (const double t : lineAt) {
      const QelMathPoint start =
          section->GetCurve(0)->EvalPoint(QelCrvParam(t / 100, section->GetCurveLimits(0)));
      const QelMathVector along = Place({100, 0, 0}) - Place({0, 0, 0});
      lines.push_back(
          Curve({start, start + along / 3, start + along * (2.0 / 3), start + along}, lineKnots));
    }
    for (const double x : sectionAt) sections.push_back(Curve(SectionPoles(x), sectionKnots));
    _Guides = net.sectionGuides ? sections : lines;
    _Profiles = net.sectionGuides ? lines : sections;
    _ProfileAt = net.sectionGuides ? lineAt : sectionAt;
    _GuideAt = net.sectionGuides ? sectionAt : lineAt;
    // The ends first and last where the profiles run past the outer guides.
    if (net.freeStrips) {
      _GuideAt.insert(_GuideAt.begin(), 0.0);
      _GuideAt.push_back(100.0);
    }
    const double ends[] = {0, 100};
    const int linear[] = {2, 2}, cubic[] = {4, 4};
    const QelKnotVector alongLines(1, 0, 2, ends, linear), alongSections(3, 0, 2, ends, cubic);
    QelMathGridOfPoints poles(net.sectionGuides ? 4 : 2, net.sectionGuides ? 2 : 4);
    for (int i = 0; i < 2; ++i) {
      const std::vector<QelMathPoint> at = SectionPoles(100.0 * i);
      for (int j = 0; j < 4; ++j) {
        if (net.sectionGuides) {
          poles.SetPoint(at[j], j, i);
        } else {
          poles.SetPoint(at[j], i, j);
        }
      }
    }
    _Exact = net.sectionGuides
                 ? factory->CreateNurbsSurface(alongSections, alongLines, false, poles)
                 : factory->CreateNurbsSurface(alongLines, alongSections, false, poles);
  }

  void TearDown() override {
    for (QelFrFCompositeCurve* chain : _Chains) Remove(chain);
    if (_Exact) factory->Remove(_Exact);
  }

  /// The largest distance from 101 points even in the parameter of the chain's one curve to the
  /// nearest of the patches.
  double Off(const QelFrFCompositeCurve& chain,
             const std::vector<const QelNurbsSurface*>& patches) const {
    double worst = 0.0;
    for (int s = 0; s <= 100; ++s) {
      const QelMathPoint point =
          chain.GetCurve(0)->EvalPoint(QelCrvParam(s / 100.0, chain.GetCurveLimits(0)));
      double nearest = HUGE_VAL;
      for (const QelNurbsSurface* patch : patches) {
        const std::unique_ptr<QelDistanceMinPtSur> foot(
            QelCreateDistanceMin(factory, nullptr, point, patch));
        if (foot->HasSolution())
          nearest = std::min(nearest, patch->EvalPoint(foot->GetSurParam()).DistanceTo(point));
      }
      worst = std::max(worst, nearest);
    }
    return worst;
  }

  /// How far the patches lie from the extrusion at 41 x 41 points each, by nearest points on it,
  /// and at how many of those points the normal turns over against the extrusion's.
  std::pair<double, int> OffExtrusion(const std::vector<const QelNurbsSurface*>& patches) const {
    double distance = 0.0;
    int turnedOver = 0;
    for (const QelNurbsSurface* patch : patches) {
      const QelSurLimits limits = patch->GetLimits();
      for (int a = 0; a <= 40; ++a) {
        for (int b = 0; b <= 40; ++b) {
          const QelSurParam at(a / 40.0, b / 40.0, limits);
          const QelMathPoint point = patch->EvalPoint(at);
          const std::unique_ptr<QelDistanceMinPtSur> nearest(
              QelCreateDistanceMin(factory, nullptr, point, _Exact));
          if (!nearest->HasSolution()) return {HUGE_VAL, turnedOver};
          distance =
              std::max(distance, _Exact->EvalPoint(nearest->GetSurParam()).DistanceTo(point));
          QelMathVector su, sv, fu, fv;
          _Exact->EvalFirstDeriv(nearest->GetSurParam(), su, sv);
          patch->EvalFirstDeriv(at, fu, fv);
          if (su.Cross(sv).Dot(fu.Cross(fv)) <= 0) ++turnedOver;
        }
      }
    }
    return {distance, turnedOver};
  }

  std::vector<QelFrFCompositeCurve*> _Chains, _Guides, _Profiles;
  std::vector<double> _ProfileAt, _GuideAt;
  const QelNurbsSurface* _Exact = nullptr;
};

/// How many times the normal of each of 41 rows (v even in the limits) of the surface turns over
/// against the row's first normal, at 2001 points even along U.
std::vector<int> RowTurns(const QelFrFNurbsBipar& surface) {
  double u0, u1, v0, v1;
  surface.GetLimitsU(u0, u1);
  surface.GetLimitsV(v0, v1);
  const auto normal = [&](double u, double v) {
    QelBiparDerivatives d;
    surface.Eval(u, v, 1, d);
    return d.du.Cross(d.dv);
  };
  std::vector<int> turns;
  for (int b = 0; b <= 40; ++b) {
    const double v = v0 + (v1 - v0) * b / 40;
    const QelMathVector first = normal(u0, v);
    int count = 0;
    bool along = true;
    for (int a = 1; a <= 2000; ++a) {
      const bool now = first.Dot(normal(u0 + (u1 - u0) * a / 2000, v)) > 0;
      if (now != along) ++count;
      along = now;
    }
    turns.push_back(count);
  }
  return turns;
}

/// How many pairs of neighbouring samples along V, of 201 x 201 even in the limits, turn the
/// normal over where the turn of the rows does not pass between them: each of the 201 rows turns
/// over once, by 2001 normals even along U, and the pair's u lies between where its two rows turn
/// (within two of those steps). A pleat across the rows, or a row turning over more often, counts.
int ColumnTurnsOffTheRowsTurn(const QelFrFNurbsBipar& surface) {
  constexpr int kSamples = 200, kAlong = 2000;
  double u0, u1, v0, v1;
  surface.GetLimitsU(u0, u1);
  surface.GetLimitsV(v0, v1);
  const auto normal = [&](double u, double v) {
    QelBiparDerivatives d;
    surface.Eval(u, v, 1, d);
    return d.du.Cross(d.dv);
  };
  std::vector<int> turns(kSamples + 1, 0);
  std::vector<double> turnAt(kSamples + 1, 0.0);
  for (int b = 0; b <= kSamples; ++b) {
    const double v = v0 + (v1 - v0) * b / kSamples;
    const QelMathVector first = normal(u0, v);
    bool over = false;
    for (int a = 1; a <= kAlong; ++a) {
      const double u = u0 + (u1 - u0) * a / kAlong;
      if ((first.Dot(normal(u, v)) < 0) != over) {
        over = !over;
        ++turns[b];
        turnAt[b] = u;
      }
    }
  }
  const double slack = 2 * (u1 - u0) / kAlong;
  int off = 0;
  for (int a = 0; a <= kSamples; ++a) {
    const double u = u0 + (u1 - u0) * a / kSamples;
    QelMathVector before = normal(u, v0);
    for (int b = 1; b <= kSamples; ++b) {
      const QelMathVector after = normal(u, v0 + (v1 - v0) * b / kSamples);
      if (before.Dot(after) < 0) {
        const double low = std::min(turnAt[b - 1], turnAt[b]) - slack;
        const double high = std::max(turnAt[b - 1], turnAt[b]) + slack;
        if (turns[b - 1] != 1 || turns[b] != 1 || u < low || u > high) ++off;
      }
      before = after;
    }
  }
  return off;
}

// A sound surface may turn by more than a right angle between two samples of the fold measure
// (four a knot span): sections of one cubic arc turning back on themselves, extruded along
// straight lines, given to the fill as they are, the sections as profiles (the net turns over
// along V) or as guides (along U, through inner guides whose rows the global correction is free
// to move, and free strips beyond the outer guides). From the level that keeps the net's own turns
// the fill is answered: every curve of the net lies on it (101 nearest points each), and it is
// the extrusion, within the resolution of it at 41 x 41 points a patch, by nearest points on the
// exact surface, with its normal never turned over against the extrusion's. Past the outer guides
// the rows continue from the sections beside them, and no curve of the net holds them to the
// extrusion (they leave it by 0.19 there): each row of the free strips turns over once, as the
// sections do, by the surface's own normals. Before that level such a fill was refused as folded.
// Where the sections vary along a Bezier sheet, the turn moves along it, and a row between two
// guides turns over a pair of samples from where one of them does: from the level that lets the
// turn shift along the net the fill is answered, the sheet within the resolution and never turned
// over against it, each row turning over once as the sections do; before it, it was refused.
// Where the sections vary more, or the profiles lie elsewhere, the turn of the guides moves with v
// by more than a pair of samples between them: a row between two guides turns over where neither
// does, and a column near the tip of the turn turns over where no profile turns. From the level
// that lets the turn shift across the net the fill is answered so; before it, it was refused.
// Where the varied sections run past the outer guides, the turn moves along the free strips, far
// from where the outer guide turns; where the sheet's middle moves the turn out and back, a column
// turns over twice between two guides. From the level that lets the rows' turn cross a column
// anywhere the fill is answered, each row turning over once and each column only where the rows'
// turn crosses it (201 x 201 samples), the sheet itself within the resolution where no strip is
// free; before it, it was refused. A fill whose rows turn over three times in a band narrower
// than the samples of the fold measure, beyond the outer guide, is refused at every level. So is
// the local correction of the net varied by 3 in the turned frame: the moving frame of a guide
// that lies in no plane takes the canonical axis least aligned with its start tangent, so the
// turned net is blended in other frames than the plain one (18 to 21 degrees apart about the
// guide, by how much varying from one row to the next), and its rows from the free end to 5 within
// the strip turn over three times (by 2001 normals each) where the guides turn over once.
TEST_P(NetFillHairpinTest, ASectionTurningBackSharplyIsNoFold) {
  const HairpinNet& net = GetParam();
  const double r = factory->GetResolution(0);
  MakeNet();
  const int nG = static_cast<int>(_Guides.size()), nP = static_cast<int>(_Profiles.size());
  std::vector<QelFrFLoftWeightFunctionDef> laws(nP - 1, QelFrFLoftLinearWeight);
  for (const short level : {kQelCurrentLevel, short(net.answeredFrom - 1)}) {
    SCOPED_TRACE(level);
    std::vector<double> profileParameters = _ProfileAt, guideParameters = _GuideAt;
    std::unique_ptr<QelFrFNetFill> fill(QelFrFCreateNetFill(
        factory, GetVyrSoftwareConfiguration(level), nG, _Guides.data(), 1, nP, _Profiles.data(), 1,
        profileParameters.data(), guideParameters.data(), QelMovingFrameOrtho, laws.data(),
        QelFrFLoftParametricMapping, QelSkillAdvanced));
    fill->SetC2CorrectionMode(net.correction);
    if (net.freeStrips) fill->SetTrimModes(1, 2);
    if (level != kQelCurrentLevel || net.folded) {
      try {
        fill->Run();
        ADD_FAILURE() << "answered";
      } catch (const QelFrFInputError& error) {
        EXPECT_NE(std::string(error.what()).find("folded"), std::string::npos) << error.what();
      }
      continue;
    }
    fill->Run();
    std::vector<const QelNurbsSurface*> patches;
    for (int i = 0; i < fill->GetNumberOfPatchesU(); ++i) {
      for (int j = 0; j < fill->GetNumberOfPatchesV(); ++j)
        patches.push_back(fill->GetSurface(i, j));
    }
    for (const std::vector<QelFrFCompositeCurve*>* family : {&_Guides, &_Profiles}) {
      for (const QelFrFCompositeCurve* chain : *family) EXPECT_LE(Off(*chain, patches), r);
    }
    if (net.freeStrips || net.variation != 0 || net.turnShift != 0) {
      const std::unique_ptr<QelFrFNurbsBipar> surface(fill->GetNurbsBipar());
      const std::vector<int> turns = RowTurns(*surface);
      EXPECT_EQ(turns, std::vector<int>(turns.size(), 1));
      if (net.answeredFrom >= QelVyrVersionLevel_NetFill_TurnLineCrossesColumns) {
        EXPECT_EQ(ColumnTurnsOffTheRowsTurn(*surface), 0);
      }
      if (net.freeStrips) continue;
    }
    const auto [distance, turnedOver] = OffExtrusion(patches);
    char figure[32];
    std::snprintf(figure, sizeof figure, "%.3g", distance);
    RecordProperty("distance to the extrusion", figure);
    EXPECT_LE(distance, r);
    EXPECT_EQ(turnedOver, 0);
  }
}

const HairpinNet kHairpins[] = {
    {.name = "Polynomial"},
    {.name = "Local", .correction = 1},
    {.name = "UnevenFar1e4", .origin = 1e4, .uneven = true},
    {.name = "Far1e5Local", .origin = 1e5, .correction = 1},
    {.name = "SectionGuides", .sectionGuides = true},
    {.name = "SectionGuidesLocal", .correction = 1, .sectionGuides = true},
    {.name = "SectionGuidesFreeStripsUnevenFar1e4",
     .origin = 1e4,
     .uneven = true,
     .sectionGuides = true,
     .freeStrips = true},
    {.name = "SectionGuidesFreeStripsFar1e5Local",
     .origin = 1e5,
     .correction = 1,
     .sectionGuides = true,
     .freeStrips = true},
    {.name = "VariedSectionGuides",
     .sectionGuides = true,
     .variation = 0.5,
     .variedAt = {0, 30, 70, 100},
     .answeredFrom = QelVyrVersionLevel_NetFill_TurnsShiftAlongTheNet},
    {.name = "VariedSectionGuidesFiveLocalFar1e4",
     .origin = 1e4,
     .correction = 1,
     .sectionGuides = true,
     .variation = 2,
     .variedAt = {0, 20, 45, 75, 100},
     .answeredFrom = QelVyrVersionLevel_NetFill_TurnsShiftAlongTheNet},
    {.name = "VariedSectionGuidesSixFar1e5",
     .origin = 1e5,
     .sectionGuides = true,
     .variation = 2,
     .variedAt = {0, 15, 35, 50, 80, 100},
     .answeredFrom = QelVyrVersionLevel_NetFill_TurnsShiftAlongTheNet},
    {.name = "VariedAcrossProfilesAt25And60",
     .sectionGuides = true,
     .variation = 2,
     .variedAt = {0, 30, 70, 100},
     .variedProfilesAt = {0, 25, 60, 100},
     .answeredFrom = QelVyrVersionLevel_NetFill_TurnsShiftAcrossTheNet},
    {.name = "VariedAcrossFourFiveLocalFar1e4",
     .origin = 1e4,
     .correction = 1,
     .sectionGuides = true,
     .variation = 4,
     .variedAt = {0, 20, 45, 75, 100},
     .variedProfilesAt = {0, 40, 100},
     .answeredFrom = QelVyrVersionLevel_NetFill_TurnsShiftAcrossTheNet},
    {.name = "VariedAcrossFourSixFar1e5",
     .origin = 1e5,
     .sectionGuides = true,
     .variation = 4,
     .variedAt = {0, 15, 35, 50, 80, 100},
     .answeredFrom = QelVyrVersionLevel_NetFill_TurnsShiftAcrossTheNet},
    {.name = "VariedFreeStrips",
     .sectionGuides = true,
     .freeStrips = true,
     .variation = 0.5,
     .variedAt = {20, 50, 80},
     .answeredFrom = QelVyrVersionLevel_NetFill_TurnLineCrossesColumns},
    {.name = "VariedFreeStripsLocalFar1e4",
     .origin = 1e4,
     .correction = 1,
     .sectionGuides = true,
     .freeStrips = true,
     .variation = 0.5,
     .variedAt = {20, 50, 80},
     .answeredFrom = QelVyrVersionLevel_NetFill_TurnLineCrossesColumns},
    {.name = "VariedFreeStripsUnevenFar1e5",
     .origin = 1e5,
     .uneven = true,
     .sectionGuides = true,
     .freeStrips = true,
     .variation = 0.5,
     .variedAt = {20, 50, 80},
     .answeredFrom = QelVyrVersionLevel_NetFill_TurnLineCrossesColumns},
    {.name = "VariedFreeStripsPleatBesideTheOuterGuide",
     .turn = 0,
     .sectionGuides = true,
     .freeStrips = true,
     .variation = 4,
     .variedAt = {15, 35, 60, 85},
     .variedProfilesAt = {0, 25, 60, 100},
     .folded = true},
    {.name = "VariedFreeStripsLocalPleatAtTheFreeEnd",
     .correction = 1,
     .sectionGuides = true,
     .freeStrips = true,
     .variation = 3,
     .variedAt = {20, 50, 80},
     .folded = true},
    {.name = "TurnOutAndBack",
     .sectionGuides = true,
     .variedAt = {0, 30, 100},
     .variedProfilesAt = {0, 25, 60, 100},
     .turnShift = 30,
     .answeredFrom = QelVyrVersionLevel_NetFill_TurnLineCrossesColumns},
    {.name = "TurnOutAndBackLocalUneven",
     .uneven = true,
     .correction = 1,
     .sectionGuides = true,
     .variedAt = {0, 15, 100},
     .variedProfilesAt = {0, 25, 60, 100},
     .turnShift = 30,
     .answeredFrom = QelVyrVersionLevel_NetFill_TurnLineCrossesColumns},
    {.name = "TurnOutAndBackFar1e5",
     .origin = 1e5,
     .sectionGuides = true,
     .variedAt = {0, 15, 100},
     .turnShift = 15,
     .answeredFrom = QelVyrVersionLevel_NetFill_TurnLineCrossesColumns},
};

INSTANTIATE_TEST_SUITE_P(Family, NetFillHairpinTest, testing::ValuesIn(kHairpins),
                         [](const testing::TestParamInfo<HairpinNet>& row) {
                           return std::string(row.param.name);
                         });

// A pleat beside the net's turn stays a fold. The hairpin section swept along a cubic of three
// spans whose middle poles jump 30 aside and 30 up, the sections at x = 20 and 80 as guides, the
// profiles along it at t = 0, 25, 60 and 100 run out to x = 0 and 100, the local correction: the
// fill's row at x = 44.5 turns over three times, by its own normals, where every section of the
// sheet turns over once, and that near the turn of both guides. Below the inside measure it was
// answered so; it is refused as folded.
class NetFillPleatTest : public GeometryTest {};

TEST_F(NetFillPleatTest, BesideTheTurnOfTheNetIsAFold) {
  const double y[4] = {0, 60, 60, -30}, z[4] = {0, 0, 1.5, 1.5};
  const double xs[7] = {0, 20.0 / 3, 25, 155.0 / 3, 235.0 / 3, 280.0 / 3, 100};
  const double knots[5] = {0, 20, 55, 80, 100};
  const int multiplicities[5] = {4, 1, 1, 1, 4};
  const QelKnotVector alongX(3, 0, 5, knots, multiplicities);
  QelMathPoint poles[4][7];
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 7; ++j) {
      poles[i][j] =
          QelMathPoint(xs[j], y[i] + (j == 3 ? 30 : 0) + (j == 5 ? -18 : 0),
                       z[i] + (j == 3 ? 30 : 0) + (j == 4 ? -21 : 0) + 0.5 * std::sin(i + j));
    }
  }
  // Each section's poles are the sheet's columns at x; each profile's, its rows at t.
  std::vector<QelFrFCompositeCurve*> guides, profiles;
  for (const double x : {20.0, 80.0}) {
    std::vector<QelMathPoint> section;
    for (int i = 0; i < 4; ++i) {
      QelNurbsCurve* column = factory->CreateNurbsCurve(
          alongX, false, std::span<const QelMathPoint>(poles[i], poles[i] + 7));
      section.push_back(column->EvalPoint(QelCrvParam(x / 100, column->GetLimits())));
      factory->Remove(column);
    }
    guides.push_back(sample_chains::RefinedBezier(factory, config, section, 0, 100));
  }
  std::vector<double> profileAt = {0, 25, 60, 100}, guideAt = {0, 20, 80, 100};
  for (const double t : profileAt) {
    std::vector<QelMathPoint> row;
    for (int j = 0; j < 7; ++j) {
      double sum[3] = {0, 0, 0};
      for (int i = 0; i < 4; ++i) {
        const double binomial[4] = {1, 3, 3, 1};
        const double w = binomial[i] * std::pow(t / 100, i) * std::pow(1 - t / 100, 3 - i);
        for (int c = 0; c < 3; ++c) sum[c] += w * poles[i][j][c];
      }
      row.push_back(QelMathPoint(sum[0], sum[1], sum[2]));
    }
    profiles.push_back(CreateCompositeCurve(
        factory->CreateNurbsCurve(alongX, false, std::span<const QelMathPoint>(row))));
  }
  std::vector<QelFrFLoftWeightFunctionDef> laws(3, QelFrFLoftLinearWeight);
  for (const short level :
       {kQelCurrentLevel, short(QelVyrVersionLevel_NetFill_MeasuredInside - 1)}) {
    SCOPED_TRACE(level);
    std::vector<double> profileParameters = profileAt, guideParameters = guideAt;
    std::unique_ptr<QelFrFNetFill> fill(QelFrFCreateNetFill(
        factory, GetVyrSoftwareConfiguration(level), 2, guides.data(), 1, 4, profiles.data(), 1,
        profileParameters.data(), guideParameters.data(), QelMovingFrameOrtho, laws.data(),
        QelFrFLoftParametricMapping, QelSkillAdvanced));
    fill->SetC2CorrectionMode(1);
    fill->SetTrimModes(1, 2);
    if (level == kQelCurrentLevel) {
      try {
        fill->Run();
        ADD_FAILURE() << "answered";
      } catch (const QelFrFInputError& error) {
        EXPECT_NE(std::string(error.what()).find("folded"), std::string::npos) << error.what();
      }
      continue;
    }
    fill->Run();
    const std::unique_ptr<QelFrFNurbsBipar> surface(fill->GetNurbsBipar());
    const std::vector<int> turns = RowTurns(*surface);
    EXPECT_GE(*std::max_element(turns.begin(), turns.end()), 3);
  }
  for (QelFrFCompositeCurve* chain : guides) Remove(chain);
  for (QelFrFCompositeCurve* chain : profiles) Remove(chain);
}

}  // namespace
}  // namespace galvorn
