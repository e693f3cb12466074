#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "chain_distances.h"
#include "galvorn/core/input_error.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/surface/net/net_fill.h"
#include "galvorn/surface/net/net_mesh.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

/// A doubly curved cubic sheet some 100 units across, far from the origin.
QelMathPoint Sheet(double u, double v) {
  return QelMathPoint(2500 + 100 * u + 7 * v * v, -1800 + 80 * v + 5 * u * v,
                      900 + 20 * u * (1 - u) + 15 * v * (1 - v) + 6 * u * v + 10 * u * u * u * v);
}

/// The Bezier poles of degree n of the polynomial curve given at n + 1 even parameters on [0, 1].
std::vector<QelMathPoint> BezierThrough(const std::vector<QelMathPoint>& values) {
  const int n = static_cast<int>(values.size()) - 1;
  std::vector<std::vector<double>> a(n + 1, std::vector<double>(n + 4, 0.0));
  for (int k = 0; k <= n; ++k) {
    const double s = static_cast<double>(k) / n;
    for (int i = 0; i <= n; ++i) {
      double b = std::pow(s, i) * std::pow(1 - s, n - i);
      for (int m = 1; m <= i; ++m) b *= static_cast<double>(n - i + m) / m;
      a[k][i] = b;
    }
    for (int c = 0; c < 3; ++c) a[k][n + 1 + c] = values[k][c];
  }
  for (int p = 0; p <= n; ++p) {
    int best = p;
    for (int r = p + 1; r <= n; ++r) {
      if (std::fabs(a[r][p]) > std::fabs(a[best][p])) best = r;
    }
    std::swap(a[p], a[best]);
    for (int r = 0; r <= n; ++r) {
      if (r == p) continue;
      const double f = a[r][p] / a[p][p];
      for (int c = p; c < n + 4; ++c) a[r][c] -= f * a[p][c];
    }
  }
  std::vector<QelMathPoint> poles(n + 1);
  for (int i = 0; i <= n; ++i) {
    poles[i] = QelMathPoint(a[i][n + 1] / a[i][i], a[i][n + 2] / a[i][i], a[i][n + 3] / a[i][i]);
  }
  return poles;
}

/// The curves of a net cut from the sheet: guides at v = 0, 0.3, 0.72, 1 along u, profiles at
/// u = 0, 0.2, 0.45, 0.8, 1 along v, each running a tenth beyond the net. Each curve runs on a
/// range of its own, reaches the sheet's parameter through s + bend s (1 - s), so that the
/// crossings lie at unrelated parameters, and some are reversed.
struct NetCase {
  const char* name;
  /// The bend of the first guide and profile; the others alternate its sign.
  double bend;
  /// Knots a few hundredths of a unit after each crossing of the guides, which the refit of the
  /// guides may drop.
  bool knotsNearCrossings;
  int dominantGuide;
  int dominantProfile;
  /// Every curve is stored backwards in its chain, whose orientation -1 gives back the direction.
  bool againstChains = false;
  /// No configuration: the oldest behaviour.
  bool oldest = false;
  /// The fill of the mesh folds at a border, and is refused (the newest behaviour).
  bool folds = false;
};

void PrintTo(const NetCase& net, std::ostream* out) { *out << net.name; }

/// A net cut from the sheet magnified `size` / 100 times, in a factory of the given scale.
class NetOnSheet : public testing::Test {
 protected:
  NetOnSheet(double scale, double size)
      : factory(VyrCreateRootContainer("QelGeoFactory",
                                       QelTolerance::ConvertScaleToScaleCategory(scale))),
        config(GetVyrSoftwareConfiguration(GetKqfVyrLevel())),
        _Size(size / 100) {}
  ~NetOnSheet() override { QelCloseVyrContainer(factory); }

  static constexpr double kGuideLines[4] = {0, 0.3, 0.72, 1};
  static constexpr double kProfileLines[5] = {0, 0.2, 0.45, 0.8, 1};

  /// The line of the sheet at `fixed` along the other direction, as a Bezier arc of degree 6 on
  /// [t0, t1] refined by the knots given (fractions of the range).
  QelFrFCompositeCurve* Line(bool alongU, double fixed, double bend, double t0, double t1,
                             const std::vector<double>& knots, bool reversed) {
    std::vector<QelMathPoint> values;
    for (int k = 0; k <= 6; ++k) {
      const double s = reversed ? 1 - k / 6.0 : k / 6.0;
      const double w = -0.1 + 1.2 * (s + bend * s * (1 - s));
      values.push_back((alongU ? Sheet(w, fixed) : Sheet(fixed, w)) * _Size);
    }
    if (_AgainstChains) std::reverse(values.begin(), values.end());
    std::vector<double> absolute;
    for (const double knot : knots)
      absolute.push_back(_AgainstChains ? t1 - knot * (t1 - t0) : t0 + knot * (t1 - t0));
    QelFrFCompositeCurve* chain =
        sample_chains::RefinedBezier(factory, config, BezierThrough(values), t0, t1, absolute);
    _Chains.push_back(chain);
    if (!_AgainstChains) return chain;
    QelCurve* curve = chain->GetCurve(0);
    const QelCrvLimits limits = curve->GetLimits();
    const int orientation = -1;
    _Chains.push_back(CreateCompositeCurve(1, &curve, &limits, &orientation, nullptr));
    return _Chains.back();
  }

  /// The fractions of a guide's range at which it crosses the profiles, shifted by `after`.
  static std::vector<double> AfterCrossings(double bend, const std::vector<double>& after) {
    std::vector<double> knots;
    for (const double u : kProfileLines) {
      // Newton on s + bend s (1 - s) = (u + 0.1) / 1.2.
      const double target = (u + 0.1) / 1.2;
      double s = target;
      for (int it = 0; it < 50; ++it)
        s -= (s + bend * s * (1 - s) - target) / (1 + bend * (1 - 2 * s));
      for (const double shift : after) knots.push_back(s + shift);
    }
    return knots;
  }

  void MakeNet(const NetCase& net) {
    _AgainstChains = net.againstChains;
    _MeshConfiguration = net.oldest ? nullptr : config;
    for (int i = 0; i < 4; ++i) {
      const double bend = i % 2 ? -net.bend : net.bend;
      const std::vector<double> knots = net.knotsNearCrossings
                                            ? AfterCrossings(bend, {0.0004, 0.0009})
                                            : std::vector<double>{0.37};
      _Guides.push_back(Line(true, kGuideLines[i], bend, -3.0 + i, 4.5 + 2 * i, knots,
                             i == 2 && !net.knotsNearCrossings));
    }
    for (int j = 0; j < 5; ++j) {
      const double bend = j % 2 ? 0.85 * net.bend : -0.85 * net.bend;
      _Profiles.push_back(Line(false, kProfileLines[j], bend, 10.0 + j, 11.7 + 3 * j, {0.23, 0.61},
                               j == 1 || j == 4));
    }
  }

  void TearDown() override {
    for (QelFrFCompositeCurve* chain : _Chains) Remove(chain);
  }

  /// The distance between the points that the platform finds nearest on two chains: a true
  /// distance between points of both, so an upper bound of their gap.
  double Gap(const QelFrFCompositeCurve* a, const QelFrFCompositeCurve* b) {
    double best = 1e300;
    for (int i = 0; i < a->GetNumberOfCurves(); ++i) {
      for (int j = 0; j < b->GetNumberOfCurves(); ++j) {
        const std::unique_ptr<QelDistanceMinCrvCrv> nearest(
            QelCreateDistanceMin(factory, a->GetCurve(i), b->GetCurve(j), QelSkillAdvanced));
        nearest->SetLimits(a->GetCurveLimits(i), b->GetCurveLimits(j));
        nearest->Run();
        const QelMathPoint p = a->GetCurve(i)->EvalPoint(nearest->GetCrvParam(1));
        const QelMathPoint q = b->GetCurve(j)->EvalPoint(nearest->GetCrvParam(2));
        best = std::min(best, p.DistanceTo(q));
      }
    }
    return best;
  }

  /// The largest, over 41 points of each curve of the chain, of `distance` from the point.
  static double WorstSample(const QelFrFCompositeCurve* chain,
                            const std::function<double(const QelMathPoint&)>& distance) {
    double worst = 0.0;
    for (int c = 0; c < chain->GetNumberOfCurves(); ++c) {
      const QelCurve* curve = chain->GetCurve(c);
      const QelCrvLimits limits = chain->GetCurveLimits(c);
      for (int s = 0; s <= 40; ++s) {
        worst = std::max(worst, distance(curve->EvalPoint(QelCrvParam(s / 40.0, limits))));
      }
    }
    return worst;
  }

  /// How far the chain leaves the patches: at each sample, the distance to the point of the
  /// nearest patch that the platform finds, evaluated on the patch.
  double ToPatches(QelFrFNetFill& fill, const QelFrFCompositeCurve* chain) {
    const net_measures::NearestPatches patches(factory, config,
                                               net_measures::NearestPatches::PatchesOf(fill));
    return WorstSample(chain,
                       [&](const QelMathPoint& point) { return patches.Distance(point, true); });
  }

  /// How far the chain leaves the nearest of the given single-curve chains.
  double FromChain(const QelFrFCompositeCurve* chain,
                   const std::vector<QelFrFCompositeCurve*>& to) {
    net_measures::NearestCurves nearest(factory, config, net_measures::FirstCurves(to));
    return WorstSample(chain, [&](const QelMathPoint& point) { return nearest.Distance(point); });
  }

  /// The largest distance from the chain to the nearest of the given single-curve chains, over
  /// some 3000 points even in the parameters of its curves: an independent measure of how far a
  /// mesh moved a curve, which its report has to reach.
  double DenselyFrom(const QelFrFCompositeCurve* chain,
                     const std::vector<QelFrFCompositeCurve*>& to) {
    return net_measures::LargestDistanceToNearest(factory, config, *chain, to, 3000);
  }

  /// Meshes the net at level 3, checks that the mesh's curves meet within the resolution, and
  /// fills it with both corrections. The local one keeps every curve within the resolution; the
  /// global one, the default, keeps the profiles and the outer guides, but may move the rows of
  /// the inner guides by several resolutions, which goes to the record.
  /// `folds`: the fill of this net folds, and its refusal is the answer.
  void ExpectTheNetKeepsItsCrossings(int dominantGuide, int dominantProfile, bool folds = false) {
    const double r = factory->GetResolution(0);
    std::unique_ptr<QelFrFNetMesh> mesh(
        QelFrFCreateNetMesh(factory, _MeshConfiguration, 4, _Guides.data(), dominantGuide, 5,
                            _Profiles.data(), dominantProfile, 3, QelSkillAdvanced));
    mesh->SetTrimModes(1, 1);
    mesh->Run();
    ASSERT_EQ(mesh->GetNumberOfGuides(), 4);
    ASSERT_EQ(mesh->GetNumberOfProfiles(), 5);
    double worstGap = 0.0;
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 5; ++j) {
        const double gap = Gap(mesh->GetGuide(i), mesh->GetProfile(j));
        EXPECT_LT(gap, r) << "guide " << i << ", profile " << j;
        worstGap = std::max(worstGap, gap);
      }
    }
    for (const int correction : {1, 2}) {
      SCOPED_TRACE(correction);
      QelFrFLoftWeightFunctionDef weights[4] = {QelFrFLoftLinearWeight, QelFrFLoftLinearWeight,
                                                QelFrFLoftLinearWeight, QelFrFLoftLinearWeight};
      std::unique_ptr<QelFrFNetFill> fill(QelFrFCreateNetFill(
          mesh.get(), QelMovingFrameOrtho, weights, QelFrFLoftParametricMapping, QelSkillAdvanced));
      fill->SetC2CorrectionMode(correction);
      try {
        fill->Run();
      } catch (const QelFrFInputError& error) {
        // Near a crossing whose knots lie close to it, on the curves drawn backwards far out, the
        // surface's normal at its start border turns 133 degrees within 0.19 of its V range (of
        // some 20), continuously, with Su falling to 1.1 from 2.6: it folds there, and is refused.
        const std::string text = error.what();
        EXPECT_NE(text.find("folded"), std::string::npos) << text;
        EXPECT_TRUE(folds) << text;
        testing::Test::RecordProperty("refused", text);
        continue;
      }
      ASSERT_GT(fill->GetNumberOfPatchesU(), 0);
      double inner = 0.0;
      for (int i = 0; i < 4; ++i) {
        const double distance = ToPatches(*fill, mesh->GetGuide(i));
        if (correction == 1 || i == 0 || i == 3) {
          EXPECT_LT(distance, r) << "guide " << i;
        } else {
          inner = std::max(inner, distance);
        }
      }
      for (int j = 0; j < 5; ++j) {
        EXPECT_LT(ToPatches(*fill, mesh->GetProfile(j)), r) << "profile " << j;
      }
      if (correction == 2) {
        testing::Test::RecordProperty("inner guides, global correction, in resolutions",
                                      std::to_string(inner / r));
      }
    }
    double guides = 0.0, profiles = 0.0;
    mesh->GetMaxDeviations(guides, profiles);
    // What the mesh reports having moved its curves covers what they moved, the adaptations
    // included.
    for (int i = 0; i < 4; ++i) EXPECT_LE(FromChain(mesh->GetGuide(i), _Guides), guides) << i;
    for (int j = 0; j < 5; ++j) EXPECT_LE(FromChain(mesh->GetProfile(j), _Profiles), profiles) << j;
    testing::Test::RecordProperty("gap, in resolutions", std::to_string(worstGap / r));
    testing::Test::RecordProperty("moved, in resolutions",
                                  std::to_string(std::max(guides, profiles) / r));
  }

  QelGeoFactory* const factory;
  QelSoftwareConfiguration* const config;
  /// The configuration the meshes get: `config`, or none for the oldest behaviour.
  QelSoftwareConfiguration* _MeshConfiguration = nullptr;
  std::vector<QelFrFCompositeCurve*> _Guides, _Profiles, _Chains;

 private:
  double _Size;
  bool _AgainstChains = false;
};

class NetCrossingsTest : public NetOnSheet, public testing::WithParamInterface<NetCase> {
 protected:
  NetCrossingsTest() : NetOnSheet(1, 100) {}
};

// The curves meet within 1e-12 at their crossings, but the homogenisation can only approximate
// crossings at one parameter on every curve of a family. The adapted curves meet again, at the
// parameters that the fill reads, and the surface passes through them.
TEST_P(NetCrossingsTest, TheAdaptedCurvesMeetAndTheSurfacePassesThroughThem) {
  const NetCase& net = GetParam();
  MakeNet(net);
  for (QelFrFCompositeCurve* guide : _Guides) {
    for (QelFrFCompositeCurve* profile : {_Profiles[0], _Profiles[2], _Profiles[4]})
      ASSERT_LT(Gap(guide, profile), 1e-11);
  }
  ExpectTheNetKeepsItsCrossings(net.dominantGuide, net.dominantProfile, net.folds);
}

// The mono-guide mesh adapts the profiles onto its guide at the crossing parameter: on profiles of
// uneven parametrisations that moves them by far more than the homogenisation did (some 0.2 to 0.6
// here, at a resolution of 1e-3), and what it reports covers it.
TEST_P(NetCrossingsTest, TheMonoGuideMeshReportsHowFarItMovedTheProfiles) {
  MakeNet(GetParam());
  for (int g = 0; g < 4; ++g) {
    SCOPED_TRACE(g);
    std::unique_ptr<QelFrFNetMesh> mesh(QelFrFCreateNetMonoGuideMesh(
        factory, _MeshConfiguration, _Guides[g], 5, _Profiles.data(), 2, 3, QelSkillAdvanced));
    mesh->Run();
    double guides = 0.0, profiles = 0.0;
    mesh->GetMaxDeviations(guides, profiles);
    for (int j = 0; j < 5; ++j) {
      EXPECT_LE(FromChain(mesh->GetProfile(j), _Profiles), profiles) << j;
      EXPECT_LT(Gap(mesh->GetGuide(0), mesh->GetProfile(j)), factory->GetResolution(0)) << j;
    }
  }
}

// The meshes report what their homogenisations moved the curves (the mono-base mesh at every
// level, the general mesh at level 2). A fit can stand farther from its curve than any point of
// the curve from the fit, so a report taken from the curve alone falls below what a dense measure
// from the result finds.
TEST_P(NetCrossingsTest, WhatTheHomogenisationReportsCoversWhatItMoved) {
  MakeNet(GetParam());
  double guides = 0.0, profiles = 0.0;
  {
    std::unique_ptr<QelFrFNetMesh> mesh(QelFrFCreateNetMesh(
        factory, _MeshConfiguration, 4, _Guides.data(), GetParam().dominantGuide, 5,
        _Profiles.data(), GetParam().dominantProfile, 2, QelSkillAdvanced));
    mesh->SetTrimModes(1, 1);
    mesh->Run();
    mesh->GetMaxDeviations(guides, profiles);
    for (int i = 0; i < 4; ++i) EXPECT_LE(DenselyFrom(mesh->GetGuide(i), _Guides), guides) << i;
    for (int j = 0; j < 5; ++j)
      EXPECT_LE(DenselyFrom(mesh->GetProfile(j), _Profiles), profiles) << j;
  }
  for (const int level : {2, 3}) {
    for (int base = 0; base < 5; ++base) {
      SCOPED_TRACE("level " + std::to_string(level) + ", base " + std::to_string(base));
      std::unique_ptr<QelFrFNetMesh> mesh(QelFrFCreateNetMonoBaseMesh(
          factory, _MeshConfiguration, 4, _Guides.data(), GetParam().dominantGuide, _Profiles[base],
          level, QelSkillAdvanced));
      mesh->Run();
      mesh->GetMaxDeviations(guides, profiles);
      for (int i = 0; i < mesh->GetNumberOfGuides(); ++i)
        EXPECT_LE(DenselyFrom(mesh->GetGuide(i), _Guides), guides) << i;
    }
  }
}

// Stopped at its relimitation, the mono-guide mesh has computed no parameters of its crossings;
// the fill refuses them instead of reading them.
TEST_P(NetCrossingsTest, TheFillRefusesAMeshWithoutCrossingParameters) {
  MakeNet(GetParam());
  QelFrFLoftWeightFunctionDef weights[4] = {QelFrFLoftLinearWeight, QelFrFLoftLinearWeight,
                                            QelFrFLoftLinearWeight, QelFrFLoftLinearWeight};
  std::unique_ptr<QelFrFNetMesh> mesh(QelFrFCreateNetMonoGuideMesh(
      factory, _MeshConfiguration, _Guides[1], 5, _Profiles.data(), 2, 1, QelSkillAdvanced));
  mesh->Run();
  EXPECT_TRUE(RaisesCode<QelFrFInputError>(0x20003, [&] {
    delete QelFrFCreateNetFill(mesh.get(), QelMovingFrameOrtho, weights,
                               QelFrFLoftParametricMapping, QelSkillAdvanced);
  }));
}

INSTANTIATE_TEST_SUITE_P(
    UnevenReversedFarFromTheOrigin, NetCrossingsTest,
    testing::Values(NetCase{"Bent", 0.35, false, 1, 2}, NetCase{"BentMore", 0.56, false, 2, 1},
                    NetCase{"BentBack", -0.35, false, 1, 2},
                    NetCase{"KnotsNearCrossings", 0.35, true, 1, 2, false, false, true},
                    NetCase{"KnotsNearCrossingsOtherDominants", 0.35, true, 2, 1},
                    NetCase{"AgainstTheirChains", 0.35, false, 2, 1, true},
                    NetCase{"OldestBehaviour", 0.35, true, 1, 2, false, true}),
    [](const testing::TestParamInfo<NetCase>& row) { return std::string(row.param.name); });

/// A factory scale and the size of the net, which keeps the parametrisations of its curves.
struct ScaledNet {
  const char* name;
  double scale;
  double size;
};

void PrintTo(const ScaledNet& net, std::ostream* out) { *out << net.name; }

class NetScaleTest : public NetOnSheet, public testing::WithParamInterface<ScaledNet> {
 protected:
  NetScaleTest() : NetOnSheet(GetParam().scale, GetParam().size) {}
};

// A small net keeps the parameter ranges of its curves, some units long, while its lengths and
// resolution shrink: a tolerance on parameters drawn from a length, or a length drawn from
// parameters, no longer fits them.
TEST_P(NetScaleTest, TheNetFillsAtEveryModelScale) {
  MakeNet({"Bent", 0.35, false, 1, 2});
  ExpectTheNetKeepsItsCrossings(1, 2);
}

INSTANTIATE_TEST_SUITE_P(Scales, NetScaleTest,
                         testing::Values(ScaledNet{"Unit", 1, 1}, ScaledNet{"Large", 1, 1e6},
                                         ScaledNet{"Small", 1e-4, 1e-4},
                                         ScaledNet{"Tiny", 1e-6, 1e-4}),
                         [](const testing::TestParamInfo<ScaledNet>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
}  // namespace galvorn
