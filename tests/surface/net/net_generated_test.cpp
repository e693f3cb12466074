#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "chain_distances.h"
#include "fill_refusal.h"
#include "galvorn/core/input_error.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/spline/multiform.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/net/net_fill.h"
#include "galvorn/surface/net/net_mesh.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "support/geometry_fixture.h"
#include "support/random.h"
#include "surface/net/fill/fill_steps.h"
#include "warped_bezier.h"

namespace galvorn {
namespace {

/// How a generated net is meshed.
enum class MeshKind { kGeneral, kMonoGuide, kMonoBase, kProfiled };

/// One generated net: 4 guides and 5 profiles cut from a doubly curved sheet of `size` across at
/// `origin`, in a factory of `scale`. Each curve is a Bezier arc of degree 6 on a parameter range
/// of its own, running a tenth beyond the net at both ends.
struct GeneratedNet {
  const char* name;
  MeshKind kind = MeshKind::kGeneral;
  int level = 3;
  /// The C2 correction of the fill: 1 local, 2 global.
  int correction = 2;
  int fillMode = 0;
  /// Curves reach the sheet through s + bend s (1 - s), its sign alternating, so that the
  /// crossings lie at unrelated parameters.
  double bend = 0;
  /// Weights (1 + rational)^i, which reparametrise the same arcs.
  double rational = 0;
  /// Every other curve runs backwards.
  bool reversed = false;
  double scale = 1;
  double size = 100;
  double origin = 0;
  /// The curves do not meet at the parameters that the fill reads their crossings at (uneven
  /// parametrisations homogenised but not adapted), or they leave it C0: the fill refuses the net.
  bool refused = false;
  /// A mono-base net whose base is the second profile, inside the guides, not their start.
  bool innerBase = false;
  /// A general mesh that keeps its curves whole (trim modes 2, 2), and a fill told so.
  bool keptWhole = false;
  /// Three guides, the inner one halfway, instead of four.
  bool threeGuides = false;
  /// The factor of every curve's parameter range.
  double parameterScale = 1;
  /// The profiles start short of the first guide, by 3 % of the net, and the trim lengthens them.
  bool shortProfiles = false;
  /// Each curve gets inner knots, two of them this share of its range apart (and a few more).
  double nearKnots = 0;
  /// The second guide and the first and third profiles are given as equation curves, the same
  /// arcs on a parameter warped by an exponential, which the conversion to NURBS approximates.
  bool equationCurves = false;
  /// Each chain is two pieces of one curve object, cut at 0.43 of its range.
  bool sharedPieces = false;
  /// The same pieces of two curve objects, each the whole curve.
  bool distinctPieces = false;
  /// The mesh may add knots to its homogenised curves until they meet the resolution.
  bool knotInsertion = false;
};

void PrintTo(const GeneratedNet& net, std::ostream* out) { *out << net.name; }

class NetGeneratedTest : public testing::TestWithParam<GeneratedNet> {
 protected:
  NetGeneratedTest()
      : factory(VyrCreateRootContainer(
            "QelGeoFactory", QelTolerance::ConvertScaleToScaleCategory(GetParam().scale))),
        config(GetVyrSoftwareConfiguration(GetKqfVyrLevel())) {}
  ~NetGeneratedTest() override {
    for (QelFrFCompositeCurve* chain : _Chains) Remove(chain);
    QelCloseVyrContainer(factory);
  }

  static constexpr double kGuideLines[4] = {0, 0.3, 0.72, 1};
  static constexpr double kThreeGuideLines[3] = {0, 0.45, 1};
  static constexpr double kProfileLines[5] = {0, 0.2, 0.45, 0.8, 1};

  QelMathPoint Sheet(double u, double v) const {
    const GeneratedNet& net = GetParam();
    const double k = net.size / 100;
    const double x = 100 * u + 7 * v * v;
    const double y = 80 * v + 5 * u * v;
    const double z = 20 * u * (1 - u) + 15 * v * (1 - v) + 6 * u * v + 10 * u * u * u * v;
    return QelMathPoint(net.origin + k * x, -0.7 * net.origin + k * y, 0.4 * net.origin + k * z);
  }

  /// The line of the sheet at `fixed` from w0 to w1 along the other direction, as a Bezier arc of
  /// degree 6 on [t0, t1].
  QelFrFCompositeCurve* Line(bool alongU, double fixed, double bend, double t0, double t1,
                             bool reversed, double w0 = -0.1, double w1 = 1.1,
                             bool equation = false) {
    constexpr int kDegree = 6;
    std::vector<QelMathPoint> values;
    for (int k = 0; k <= kDegree; ++k) {
      const double s = reversed ? 1 - double(k) / kDegree : double(k) / kDegree;
      const double w = w0 + (w1 - w0) * (s + bend * s * (1 - s));
      values.push_back(alongU ? Sheet(w, fixed) : Sheet(fixed, w));
    }
    const double ends[] = {t0, t1};
    const int multiplicities[] = {kDegree + 1, kDegree + 1};
    const QelKnotVector knots(kDegree, 0, 2, ends, multiplicities);
    if (equation) {
      QelCurve* warped = factory->CreateForeignCurve(
          new net_measures::WarpedBezier(BezierThrough(values), t0, t1, reversed ? -1.3 : 1.3));
      _Chains.push_back(CreateCompositeCurve(warped));
      return _Chains.back();
    }
    // Weights c^i with the same poles give the same arc, reparametrised by a Moebius map.
    std::vector<double> weights;
    for (int i = 0; i <= kDegree; ++i) weights.push_back(std::pow(1 + GetParam().rational, i));
    QelCurve* curve = factory->CreateNurbsCurve(knots, GetParam().rational != 0,
                                                BezierThrough(values), weights.data());
    if (GetParam().nearKnots > 0) curve = WithNearKnots(curve, t0, t1);
    if (GetParam().sharedPieces || GetParam().distinctPieces) {
      const double cut = t0 + 0.43 * (t1 - t0);
      // A second object of the same curve: its multiform made into a curve again.
      QelCurve* const pieces[] = {
          curve, GetParam().distinctPieces
                     ? QelMathNurbsMultiForm(config, curve, nullptr).CreateCurve(factory)
                     : curve};
      const QelCrvLimits limits[] = {QelCrvLimits(t0, cut), QelCrvLimits(cut, t1)};
      const int orientations[] = {1, 1};
      _Chains.push_back(CreateCompositeCurve(2, pieces, limits, orientations, nullptr));
      return _Chains.back();
    }
    _Chains.push_back(CreateCompositeCurve(curve));
    return _Chains.back();
  }

  /// The same curve with knots inserted: at 0.31 of the range or a little after (double), again
  /// one to three times the near-knot share after it (simple to triple), and at 0.66 or a little
  /// before (triple), the places depending on how many curves came before.
  QelCurve* WithNearKnots(QelCurve* curve, double t0, double t1) {
    const int serial = static_cast<int>(_Chains.size()) + 1;
    const double first = 0.31 + 0.013 * (serial % 5);
    QelMathNurbsMultiForm form(config, curve, nullptr);
    form.KnotInsertion(t0 + (t1 - t0) * first, 2, 0.0);
    form.KnotInsertion(t0 + (t1 - t0) * (first + GetParam().nearKnots * (1 + serial % 3)),
                       1 + serial % 3, 0.0);
    form.KnotInsertion(t0 + (t1 - t0) * (0.66 - 0.02 * (serial % 4)), 3, 0.0);
    QelCurve* refined = form.CreateCurve(factory);
    factory->Remove(curve);
    return refined;
  }

  /// The Bezier poles of degree n of the polynomial curve through n + 1 points at even
  /// parameters on [0, 1].
  static std::vector<QelMathPoint> BezierThrough(const std::vector<QelMathPoint>& values) {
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
      for (int r = p + 1; r <= n; ++r)
        if (std::fabs(a[r][p]) > std::fabs(a[best][p])) best = r;
      std::swap(a[p], a[best]);
      for (int r = 0; r <= n; ++r) {
        if (r == p) continue;
        const double f = a[r][p] / a[p][p];
        for (int c = p; c < n + 4; ++c) a[r][c] -= f * a[p][c];
      }
    }
    std::vector<QelMathPoint> poles(n + 1);
    for (int i = 0; i <= n; ++i)
      poles[i] = QelMathPoint(a[i][n + 1] / a[i][i], a[i][n + 2] / a[i][i], a[i][n + 3] / a[i][i]);
    return poles;
  }

  /// The guides of a mono-base net start on its base, the first profile; the profiles of a
  /// profiled net start on its guide, the first.
  void MakeNet() {
    const GeneratedNet& net = GetParam();
    const double guideStart = net.kind == MeshKind::kMonoBase && !net.innerBase ? 0.0 : -0.1;
    for (int i = 0; i < (net.threeGuides ? 3 : 4); ++i) {
      const double bend = i % 2 ? -net.bend : net.bend;
      const double line = net.threeGuides ? kThreeGuideLines[i] : kGuideLines[i];
      _Guides.push_back(Line(true, line, bend, -3.0 + i, 4.5 + 2 * i, net.reversed && i % 2 == 1,
                             guideStart, 1.1, net.equationCurves && i == 1));
    }
    for (int j = 0; j < 5; ++j) {
      const double bend = j % 2 ? 0.85 * net.bend : -0.85 * net.bend;
      const double k = net.parameterScale;
      _Profiles.push_back(Line(false, kProfileLines[j], bend, k * (10.0 + j), k * (11.7 + 3 * j),
                               net.reversed && j % 2 == 0,
                               net.kind == MeshKind::kProfiled ? 0.0
                               : net.shortProfiles             ? 0.03
                                                               : -0.1,
                               1.1, net.equationCurves && (j == 0 || j == 2)));
    }
  }

  /// The net's mesh, at the newest level or at the configuration's.
  std::unique_ptr<QelFrFNetMesh> Mesh(QelSoftwareConfiguration* configuration = nullptr) {
    const GeneratedNet& net = GetParam();
    QelSoftwareConfiguration* const at = configuration ? configuration : config;
    std::unique_ptr<QelFrFNetMesh> mesh;
    switch (net.kind) {
      case MeshKind::kGeneral:
        mesh.reset(QelFrFCreateNetMesh(factory, at, int(_Guides.size()), _Guides.data(), 2, 5,
                                       _Profiles.data(), 3, net.level, QelSkillAdvanced));
        mesh->SetTrimModes(net.keptWhole ? 2 : 1, net.keptWhole ? 2 : 1);
        break;
      case MeshKind::kMonoGuide:
        mesh.reset(QelFrFCreateNetMonoGuideMesh(factory, at, _Guides[1], 5, _Profiles.data(), 2,
                                                net.level, QelSkillAdvanced));
        break;
      case MeshKind::kMonoBase:
        mesh.reset(QelFrFCreateNetMonoBaseMesh(factory, at, int(_Guides.size()), _Guides.data(), 2,
                                               _Profiles[0], net.level, QelSkillAdvanced));
        break;
      case MeshKind::kProfiled:
        mesh.reset(QelFrFCreateProfiledSurfacesMesh(factory, at, _Guides[0], 5, _Profiles.data(), 2,
                                                    QelMovingFrameOrtho, net.level,
                                                    QelSkillAdvanced));
        break;
    }
    mesh->SetKnotInsertion(net.knotInsertion);
    mesh->Run();
    // The profiled mesh's guide passes to the caller, and goes after the mesh.
    if (net.kind == MeshKind::kProfiled) _Chains.push_back(mesh->GetGuide(0));
    return mesh;
  }

  /// The distance from a point to the nearest point that the platform finds on the patches.
  /// The largest distance from the chain to the patches: 61 points even in the parameters of each
  /// of its curves, and from every local peak of those a golden-section climb between the samples
  /// beside it.
  double ToPatches(QelFrFNetFill& fill, const QelFrFCompositeCurve* chain) {
    constexpr int kSamples = 60;
    const net_measures::NearestPatches patches(factory, config,
                                               net_measures::NearestPatches::PatchesOf(fill));
    double worst = 0.0;
    for (int c = 0; c < chain->GetNumberOfCurves(); ++c) {
      const QelCurve* curve = chain->GetCurve(c);
      const QelCrvLimits limits = chain->GetCurveLimits(c);
      const auto at = [&](double s) {
        return patches.Distance(curve->EvalPoint(QelCrvParam(s, limits)), true);
      };
      std::vector<double> samples;
      for (int s = 0; s <= kSamples; ++s) samples.push_back(at(double(s) / kSamples));
      for (int s = 0; s <= kSamples; ++s) {
        worst = std::max(worst, samples[s]);
        const bool peak = (s == 0 || samples[s] >= samples[s - 1]) &&
                          (s == kSamples || samples[s] >= samples[s + 1]);
        if (!peak) continue;
        double a = std::max(0.0, double(s - 1) / kSamples);
        double b = std::min(1.0, double(s + 1) / kSamples);
        const double ratio = 0.5 * (std::sqrt(5.0) - 1);
        double x1 = b - ratio * (b - a), x2 = a + ratio * (b - a);
        double f1 = at(x1), f2 = at(x2);
        for (int step = 0; step < 30; ++step) {
          if (f1 > f2) {
            b = x2, x2 = x1, f2 = f1, x1 = b - ratio * (b - a), f1 = at(x1);
          } else {
            a = x1, x1 = x2, f1 = f2, x2 = a + ratio * (b - a), f2 = at(x2);
          }
        }
        worst = std::max({worst, f1, f2});
      }
    }
    return worst;
  }

  /// The largest distance from 101 points of the surface's curve at u, even in v, to the nearest
  /// point of the chain.
  double IsoparametricToChain(const QelFrFNurbsBipar& surface, double u,
                              const QelFrFCompositeCurve& chain) {
    const QelKnotVector& v = *surface.GetKnotVectorV();
    std::vector<const QelCurve*> curves;
    for (int c = 0; c < chain.GetNumberOfCurves(); ++c) curves.push_back(chain.GetCurve(c));
    net_measures::NearestCurves nearest(factory, config, curves);
    double worst = 0.0;
    for (int s = 0; s <= 100; ++s) {
      const double at = v.GetFirstKnot() + (v.GetLastKnot() - v.GetFirstKnot()) * s / 100.0;
      worst = std::max(worst, nearest.Distance(surface.EvalPoint(u, at)));
    }
    return worst;
  }

  /// The largest distance from 400 points of the chain to the nearest of the input curves.
  double FromInputs(const QelFrFCompositeCurve* chain,
                    const std::vector<QelFrFCompositeCurve*>& inputs) {
    return net_measures::LargestDistanceToNearest(factory, config, *chain, inputs, 400);
  }

  QelGeoFactory* const factory;
  QelSoftwareConfiguration* const config;
  std::vector<QelFrFCompositeCurve*> _Guides, _Profiles, _Chains;
};

/// The generated nets: uneven and rational parametrisations, reversed curves, far from the
/// origin, three model scales, the three meshes at levels 2 and 3 and both corrections.
const std::vector<GeneratedNet> kNets = {
    // One guide with untrimmed profiles: the end rows of the fill carry no curve.
    GeneratedNet{.name = "MonoGuideEvenLevel2", .kind = MeshKind::kMonoGuide, .level = 2},
    GeneratedNet{.name = "MonoGuideUnevenLocal",
                 .kind = MeshKind::kMonoGuide,
                 .correction = 1,
                 .bend = 0.35},
    GeneratedNet{.name = "MonoGuideUnevenReversedFar",
                 .kind = MeshKind::kMonoGuide,
                 .bend = -0.4,
                 .reversed = true,
                 .origin = 5000},
    GeneratedNet{.name = "MonoGuideRationalReversedFar",
                 .kind = MeshKind::kMonoGuide,
                 .bend = 0.3,
                 .rational = 0.4,
                 .reversed = true,
                 .origin = 3000},
    GeneratedNet{.name = "MonoGuideScale1e3Local",
                 .kind = MeshKind::kMonoGuide,
                 .correction = 1,
                 .bend = 0.3,
                 .scale = 1e3,
                 .size = 1e5,
                 .origin = 3e6},
    GeneratedNet{.name = "MonoBaseEven", .kind = MeshKind::kMonoBase},
    GeneratedNet{.name = "MonoBaseUnevenReversedLevel2",
                 .kind = MeshKind::kMonoBase,
                 .level = 2,
                 .bend = 0.35,
                 .reversed = true},
    GeneratedNet{.name = "MonoBaseRationalEvenLevel2",
                 .kind = MeshKind::kMonoBase,
                 .level = 2,
                 .rational = 0.3},
    GeneratedNet{.name = "MonoBaseRationalFarLocal",
                 .kind = MeshKind::kMonoBase,
                 .correction = 1,
                 .bend = 0.5,
                 .rational = 0.5,
                 .origin = 4000},
    // Rational guides that the mesh turns round are converted as they are inverted.
    GeneratedNet{.name = "MonoBaseThreeRationalReversedFar",
                 .kind = MeshKind::kMonoBase,
                 .correction = 1,
                 .bend = -0.38,
                 .rational = 0.3,
                 .reversed = true,
                 .origin = 1e4,
                 .threeGuides = true},
    // At scale 1e-3 with parameter ranges as small as the model.
    GeneratedNet{.name = "MonoGuideSmallScaleSmallParameters",
                 .kind = MeshKind::kMonoGuide,
                 .correction = 1,
                 .bend = -0.45,
                 .scale = 1e-3,
                 .size = 0.1,
                 .origin = 3,
                 .parameterScale = 1e-3},
    GeneratedNet{.name = "MonoBaseSmallScale",
                 .kind = MeshKind::kMonoBase,
                 .correction = 1,
                 .bend = 0.3,
                 .reversed = true,
                 .scale = 1e-3,
                 .size = 0.1,
                 .origin = 3},
    GeneratedNet{.name = "GeneralRationalLocal", .correction = 1, .bend = 0.3, .rational = 0.4},
    GeneratedNet{.name = "GeneralRationalEvenLevel2", .level = 2, .rational = 0.3},
    GeneratedNet{.name = "GeneralBentRationalReversedFar",
                 .bend = 0.56,
                 .rational = -0.3,
                 .reversed = true,
                 .origin = 5000},
    // A factory of scale 1e3: a net 1e5 across, and one of 100 whose parameters are short.
    GeneratedNet{
        .name = "Scale1e3FarFromTheOrigin", .bend = 0.3, .scale = 1e3, .size = 1e5, .origin = 3e6},
    GeneratedNet{.name = "Scale1e3ShortParameters", .bend = 0.3, .scale = 1e3, .origin = 3000},
    // Kept whole at scale 1e3, the curves on parameter ranges shifted apart: the coupling's
    // common parameter and the fill's knot tables are not lengths.
    GeneratedNet{.name = "Scale1e3KeptWholeShortParameters",
                 .bend = 0.3,
                 .scale = 1e3,
                 .origin = 3000,
                 .keptWhole = true},
    GeneratedNet{.name = "Scale1e3KeptWholeRationalReversedFarLocal",
                 .correction = 1,
                 .bend = 0.3,
                 .rational = 0.3,
                 .reversed = true,
                 .scale = 1e3,
                 .size = 1e5,
                 .origin = 3e6,
                 .keptWhole = true},
    GeneratedNet{.name = "Scale1e3KeptWholeUnevenFar",
                 .bend = -0.45,
                 .scale = 1e3,
                 .size = 2e4,
                 .origin = 1e6,
                 .keptWhole = true},
    // Profiles that stop short of the first guide: what the trim adds to them is reported.
    GeneratedNet{.name = "GeneralShortProfiles", .bend = 0.3, .shortProfiles = true},
    GeneratedNet{.name = "GeneralShortProfilesRationalReversedFar",
                 .bend = -0.4,
                 .rational = 0.3,
                 .reversed = true,
                 .origin = 5000,
                 .shortProfiles = true},
    GeneratedNet{.name = "Scale1e3ShortProfilesFar",
                 .correction = 1,
                 .bend = 0.3,
                 .scale = 1e3,
                 .size = 1e5,
                 .origin = 3e6,
                 .shortProfiles = true},
    // Profiles placed along one guide by the moving frame: the mesh lists two guide parameters,
    // the ends of the dominant profile, and the fill keeps the profiles whole.
    GeneratedNet{.name = "ProfiledEven", .kind = MeshKind::kProfiled},
    GeneratedNet{.name = "ProfiledUnevenRationalReversedFar",
                 .kind = MeshKind::kProfiled,
                 .bend = 0.3,
                 .rational = 0.4,
                 .reversed = true,
                 .origin = 3000},
    GeneratedNet{.name = "ProfiledScale1e3FarLocal",
                 .kind = MeshKind::kProfiled,
                 .correction = 1,
                 .bend = -0.3,
                 .scale = 1e3,
                 .size = 1e5,
                 .origin = 3e6},
    GeneratedNet{.name = "ProfiledSmallScaleRationalReversed",
                 .kind = MeshKind::kProfiled,
                 .bend = 0.35,
                 .rational = -0.3,
                 .reversed = true,
                 .scale = 1e-3,
                 .size = 0.1,
                 .origin = 3},
    // Fill mode 3 reads the ends of the trimmed families, which the general mesh does not list.
    GeneratedNet{.name = "GeneralFillMode3", .fillMode = 3, .bend = 0.3, .reversed = true},
    GeneratedNet{
        .name = "MonoGuideFillMode3", .kind = MeshKind::kMonoGuide, .fillMode = 3, .bend = 0.3},
    // Fill mode 2 blends the sections of one interval only where the first and last curves
    // meet: elsewhere its rows miss the profiles.
    GeneratedNet{
        .name = "MonoGuideFillMode2", .kind = MeshKind::kMonoGuide, .fillMode = 2, .refused = true},
    // Rational curves, approximated by the mesh, cross a little apart (a few tenths of the
    // resolution), which the local correction spread beyond the resolution: the mesh adapts them.
    GeneratedNet{.name = "GeneralKeptWholeRationalLocal",
                 .correction = 1,
                 .bend = 0.08,
                 .rational = 0.3,
                 .keptWhole = true},
    GeneratedNet{.name = "MonoGuideRationalFarLocal",
                 .kind = MeshKind::kMonoGuide,
                 .correction = 1,
                 .bend = -0.01,
                 .rational = 0.3,
                 .origin = 1e5},
    GeneratedNet{.name = "MonoGuideBentRationalReversedLocal",
                 .kind = MeshKind::kMonoGuide,
                 .correction = 1,
                 .bend = 0.32,
                 .rational = 0.3,
                 .reversed = true},
    // At scale 1e3 the resolution is 1, and its square no gap of parameters: knots a few
    // hundredths of a unit from a crossing went onto it, and Greville abscissae as near took the
    // profile's rank.
    GeneratedNet{.name = "Scale1e3BentBackRationalFar",
                 .bend = -0.33,
                 .rational = 0.3,
                 .scale = 1e3,
                 .size = 1e5,
                 .origin = 1e9},
    GeneratedNet{.name = "Scale1e3KeptWholeBentBackRationalFarLocal",
                 .correction = 1,
                 .bend = -0.23,
                 .rational = 0.3,
                 .scale = 1e3,
                 .size = 1e5,
                 .origin = 1e9,
                 .keptWhole = true,
                 .threeGuides = true},
    // Knots 7e-4 apart on every curve at scale 1e3: the homogenisation took the two coupling
    // points there for one, within a hundredth of the square of a resolution of 1.
    GeneratedNet{.name = "Scale1e3NearKnotsFarLocal",
                 .correction = 1,
                 .bend = 0.37,
                 .scale = 1e3,
                 .size = 1e5,
                 .origin = 1e7,
                 .threeGuides = true,
                 .nearKnots = 1e-4},
    // Near knots on a model of 0.1: the fill merged the profiles' knots within 24 resolutions of
    // each other and fitted them again, off by most of a resolution.
    GeneratedNet{.name = "MonoGuideSmallScaleNearKnotsBentBack",
                 .kind = MeshKind::kMonoGuide,
                 .bend = -0.49,
                 .scale = 1e-3,
                 .size = 0.1,
                 .origin = 100,
                 .nearKnots = 1e-4},
    // Knots 1e-5 of the range apart come out of the conversion to NURBS approximated: a guide
    // 0.77 resolutions off, which the mono-base mesh reported as 1e-5.
    GeneratedNet{.name = "MonoBaseNearKnotsThreeGuidesLocal",
                 .kind = MeshKind::kMonoBase,
                 .correction = 1,
                 .bend = -0.36,
                 .threeGuides = true,
                 .nearKnots = 1e-5},
    GeneratedNet{.name = "GeneralKeptWholeNearKnotsScale1e3",
                 .bend = 0.5,
                 .scale = 1e3,
                 .size = 100,
                 .keptWhole = true,
                 .threeGuides = true,
                 .nearKnots = 1e-5},
    // Kept whole and bent back, the guides come out of the homogenisation with a knot 1.4e-4
    // before the crossing that the adaptation then moves the profile to, or with that knot alone:
    // the fill took the pair for one knot and lost the profile's.
    GeneratedNet{.name = "GeneralKeptWholeBentBack", .bend = -0.2, .keptWhole = true},
    GeneratedNet{.name = "GeneralKeptWholeBentBackReversedLocal",
                 .correction = 1,
                 .bend = -0.3,
                 .reversed = true,
                 .keptWhole = true},
    GeneratedNet{.name = "GeneralKeptWholeBentBackRationalReversedFarLocal",
                 .correction = 1,
                 .bend = -0.2,
                 .rational = -0.3,
                 .reversed = true,
                 .origin = 1e6,
                 .keptWhole = true},
    // At scale 1e-3 on short parameter ranges the refit could not take the knot off without
    // moving a crossing: it goes before the guides are adapted.
    GeneratedNet{.name = "SmallScaleKeptWholeBentBackRationalReversedLocal",
                 .correction = 1,
                 .bend = -0.26,
                 .rational = -0.3,
                 .reversed = true,
                 .scale = 1e-3,
                 .size = 0.1,
                 .origin = 10,
                 .keptWhole = true,
                 .parameterScale = 1e-3},
    // Curves given by equations come out of the conversion to NURBS approximated, a few tenths of
    // the resolution off, which no report held.
    GeneratedNet{.name = "GeneralEquationCurves", .bend = 0.3, .equationCurves = true},
    GeneratedNet{.name = "GeneralEquationCurvesReversedFarLocal",
                 .correction = 1,
                 .bend = -0.35,
                 .reversed = true,
                 .origin = 1e4,
                 .equationCurves = true},
    GeneratedNet{.name = "KeptWholeEquationCurvesScale1e3",
                 .bend = 0.3,
                 .scale = 1e3,
                 .size = 1e5,
                 .origin = 3e6,
                 .keptWhole = true,
                 .equationCurves = true},
    // A smooth refit that keeps every row was left for a former fit nearer the input whose row
    // had slid a unit: the adaptation then bent the profile back as far.
    GeneratedNet{.name = "MonoGuideBentBackRationalReversedLocal",
                 .kind = MeshKind::kMonoGuide,
                 .correction = 1,
                 .bend = -0.4,
                 .rational = -0.3,
                 .reversed = true},
    GeneratedNet{.name = "MonoGuideEquationCurvesLocal",
                 .kind = MeshKind::kMonoGuide,
                 .correction = 1,
                 .bend = 0.35,
                 .equationCurves = true},
    GeneratedNet{.name = "MonoBaseEquationCurvesSmallScale",
                 .kind = MeshKind::kMonoBase,
                 .correction = 1,
                 .bend = 0.3,
                 .scale = 1e-3,
                 .size = 0.1,
                 .origin = 3,
                 .equationCurves = true},
    // Chains of two pieces of one curve object: the conversion of a chain to 3D fitted both
    // pieces on the range of the last, and the meshes refused the net (0x20008 "parameter range").
    // The parametrisations stay even: bent, two pieces fill off the inner guides or creased,
    // whether they are one curve object or two.
    GeneratedNet{
        .name = "MonoGuideSharedPieces", .kind = MeshKind::kMonoGuide, .sharedPieces = true},
    GeneratedNet{.name = "MonoGuideSharedPiecesRationalReversedFar",
                 .kind = MeshKind::kMonoGuide,
                 .rational = 0.3,
                 .reversed = true,
                 .origin = 3000,
                 .sharedPieces = true},
    GeneratedNet{.name = "MonoGuideSharedPiecesSmallScaleLocal",
                 .kind = MeshKind::kMonoGuide,
                 .correction = 1,
                 .scale = 1e-3,
                 .size = 0.1,
                 .origin = 3,
                 .sharedPieces = true},
    GeneratedNet{.name = "MonoBaseSharedPieces", .kind = MeshKind::kMonoBase, .sharedPieces = true},
    GeneratedNet{.name = "MonoBaseSharedPiecesReversedLocal",
                 .kind = MeshKind::kMonoBase,
                 .correction = 1,
                 .reversed = true,
                 .sharedPieces = true},
    GeneratedNet{.name = "MonoBaseSharedPiecesRationalFarScale1e3",
                 .kind = MeshKind::kMonoBase,
                 .rational = 0.3,
                 .scale = 1e3,
                 .size = 1e5,
                 .origin = 3e6,
                 .sharedPieces = true},
    // Two pieces of bent parametrisations, which the fill passed through before the levels too.
    GeneratedNet{.name = "MonoGuideBentBackPiecesRationalReversedFar",
                 .kind = MeshKind::kMonoGuide,
                 .bend = -0.4,
                 .rational = 0.3,
                 .reversed = true,
                 .origin = 3000,
                 .distinctPieces = true},
    GeneratedNet{.name = "MonoGuideBentPiecesNearKnotsLocal",
                 .kind = MeshKind::kMonoGuide,
                 .correction = 1,
                 .bend = 0.3,
                 .nearKnots = 1e-3,
                 .distinctPieces = true},
    GeneratedNet{.name = "MonoBaseInsideTheGuides",
                 .kind = MeshKind::kMonoBase,
                 .refused = true,
                 .innerBase = true},
    // Homogenised but not adapted: the crossings stay on their rows.
    GeneratedNet{
        .name = "GeneralUnevenLevel2", .level = 2, .correction = 1, .bend = 0.3, .reversed = true},
    GeneratedNet{.name = "MonoGuideUnevenLevel2",
                 .kind = MeshKind::kMonoGuide,
                 .level = 2,
                 .bend = 0.5,
                 .rational = -0.3}};

/// Chains of two pieces, of one curve object or of two, with bent parametrisations: the
/// homogenisation broke every curve of the family at the dominant's joint and fitted it piece by
/// piece, its speed up to 1.8 times faster past the joint. The fill creased across the profiles'
/// joints, or the break at the guides' arcs pulled it 30 to 69 resolutions off a guide, answered
/// success.
const std::vector<GeneratedNet> kBentPieces = {
    GeneratedNet{.name = "MonoGuideBentSharedPiecesLocal",
                 .kind = MeshKind::kMonoGuide,
                 .correction = 1,
                 .bend = 0.35,
                 .sharedPieces = true},
    GeneratedNet{.name = "MonoBaseBentSharedPieces",
                 .kind = MeshKind::kMonoBase,
                 .bend = 0.3,
                 .sharedPieces = true},
    GeneratedNet{.name = "MonoBaseBentBackPiecesRationalReversedFar",
                 .kind = MeshKind::kMonoBase,
                 .bend = -0.4,
                 .rational = 0.3,
                 .reversed = true,
                 .origin = 3000,
                 .distinctPieces = true},
    GeneratedNet{.name = "MonoGuideBentBackPiecesReversedFar",
                 .kind = MeshKind::kMonoGuide,
                 .bend = -0.4,
                 .reversed = true,
                 .origin = 3000,
                 .sharedPieces = true},
    GeneratedNet{.name = "MonoBaseBentPiecesLocalScale1e3",
                 .kind = MeshKind::kMonoBase,
                 .correction = 1,
                 .bend = 0.35,
                 .scale = 1e3,
                 .size = 1e5,
                 .origin = 3e6,
                 .distinctPieces = true},
};

/// The nets that fill at fill mode 0 at the newest level. The test keeps every general mesh whole,
/// so the rows that ask for it would repeat others.
std::vector<GeneratedNet> FillingAtFillModeZero() {
  std::vector<GeneratedNet> nets;
  for (const GeneratedNet& net : kNets) {
    if (!net.refused && !net.keptWhole && net.fillMode == 0 && net.level == 3 &&
        net.kind != MeshKind::kProfiled)
      nets.push_back(net);
  }
  return nets;
}

std::string RowName(const testing::TestParamInfo<GeneratedNet>& row) {
  return std::string(row.param.name);
}

// On every generated net the fill answers success only through the curves of its mesh: within the
// resolution of every profile and of the outer guides, and, with the local correction, of the inner
// guides too (the global one may move their rows, which goes to the record); otherwise it refuses.
// What the mesh reports having moved its curves covers what a dense measure finds.
TEST_P(NetGeneratedTest, TheFillPassesThroughTheMeshAndTheMeshReportsWhatItMoved) {
  const GeneratedNet& net = GetParam();
  MakeNet();
  const double r = factory->GetResolution(0);
  std::unique_ptr<QelFrFNetMesh> mesh = Mesh();
  const int nG = mesh->GetNumberOfGuides();
  const int nP = mesh->GetNumberOfProfiles();

  double guides = 0.0, profiles = 0.0;
  mesh->GetMaxDeviations(guides, profiles);
  double movedGuides = 0.0, movedProfiles = 0.0;
  for (int i = 0; i < nG; ++i)
    movedGuides = std::max(movedGuides, FromInputs(mesh->GetGuide(i), _Guides));
  for (int j = 0; j < nP; ++j)
    movedProfiles = std::max(movedProfiles, FromInputs(mesh->GetProfile(j), _Profiles));
  EXPECT_LE(movedGuides, guides + 0.01 * r);
  EXPECT_LE(movedProfiles, profiles + 0.01 * r);
  // The mono-guide mesh keeps its profiles within its arc-length tolerance, 20 resolutions: a
  // profile whose crossing the homogenisation slid off its row was bent back onto it by up to a
  // unit, and the fill went through the bent profile.
  if (net.kind == MeshKind::kMonoGuide) {
    EXPECT_LE(movedProfiles, 20 * r);
  }

  std::unique_ptr<QelFrFNetFill> fill(QelFrFCreateNetFill(
      mesh.get(), QelMovingFrameOrtho, nullptr, QelFrFLoftParametricMapping, QelSkillAdvanced));
  fill->SetC2CorrectionMode(net.correction);
  if (net.kind != MeshKind::kGeneral || net.keptWhole) fill->SetTrimModes(2, 2);
  fill->SetFillMode(net.fillMode);
  if (net.refused) {
    EXPECT_TRUE(RaisesCode<QelFrFInputError>(0x20002, [&] { fill->Run(); }));
    EXPECT_EQ(fill->GetNumberOfPatchesU(), 0);
    return;
  }
  fill->Run();
  ASSERT_GT(fill->GetNumberOfPatchesU(), 0);
  double inner = 0.0;
  for (int i = 0; i < nG; ++i) {
    const double distance = ToPatches(*fill, mesh->GetGuide(i));
    if (net.correction == 1 || i == 0 || i == nG - 1) {
      EXPECT_LT(distance, r) << "guide " << i;
    } else {
      inner = std::max(inner, distance);
    }
  }
  for (int j = 0; j < nP; ++j) {
    EXPECT_LT(ToPatches(*fill, mesh->GetProfile(j)), r) << "profile " << j;
  }
  // And each profile is the surface's curve at the profile's parameter along the guides, as the
  // mesh's parameters say: curves that meet off them give a surface that passes by a profile but
  // crosses it. A success holds that curve within the resolution of the profile. The parameters
  // list the guides' ends first and last where the guides are whole.
  const std::unique_ptr<QelFrFNurbsBipar> surface(fill->GetNurbsBipar());
  const double* parameters = mesh->GetProfileParameters();
  const int first = net.kind != MeshKind::kGeneral || net.keptWhole ? 1 : 0;
  for (int j = 0; j < nP; ++j) {
    EXPECT_LE(IsoparametricToChain(*surface, parameters[first + j], *mesh->GetProfile(j)), r)
        << "the surface at profile " << j << "'s parameter";
  }
  RecordProperty("moved, in resolutions", std::to_string(std::max(guides, profiles) / r));
  RecordProperty("inner guides, global correction, in resolutions", std::to_string(inner / r));
}

INSTANTIATE_TEST_SUITE_P(Family, NetGeneratedTest, testing::ValuesIn(kNets), RowName);
INSTANTIATE_TEST_SUITE_P(BentPieces, NetGeneratedTest, testing::ValuesIn(kBentPieces), RowName);

/// The nets of two bent pieces at the levels before their mends.
class NetBentPiecesTest : public NetGeneratedTest {};

// Below the levels each of these nets is refused for a crease across the profiles' joints or
// answered off a curve of its mesh by more than the resolution. From the level at which the fill
// measures its surface after its arc breaks, none is answered off its curves; from the one at
// which the homogenisation fits its curves whole across smooth joints, every one is filled
// through them (the test above).
TEST_P(NetBentPiecesTest, BeforeTheirMendsTheyCreasedOrLeftTheirCurves) {
  const GeneratedNet& net = GetParam();
  MakeNet();
  const double r = factory->GetResolution(0);
  for (const bool measuredAfterBreaks : {false, true}) {
    SCOPED_TRACE(measuredAfterBreaks ? "measured after the breaks" : "before the levels");
    const short level =
        QelVyrVersionLevel_NetFill_MeasuredAfterArcBreaks - (measuredAfterBreaks ? 0 : 1);
    static_assert(QelVyrVersionLevel_NetFill_MeasuredAfterArcBreaks <
                  QelVyrVersionLevel_NetHomogenization_SmoothJointsFittedWhole);
    std::unique_ptr<QelFrFNetMesh> mesh = Mesh(GetVyrSoftwareConfiguration(level));
    std::unique_ptr<QelFrFNetFill> fill(QelFrFCreateNetFill(
        mesh.get(), QelMovingFrameOrtho, nullptr, QelFrFLoftParametricMapping, QelSkillAdvanced));
    fill->SetC2CorrectionMode(net.correction);
    fill->SetTrimModes(2, 2);
    const std::string message = net_measures::TextOfTheRun(*fill);
    if (!message.empty()) {
      const bool creased = message.find("creased") != std::string::npos;
      const bool off = message.find("Surface off") != std::string::npos;
      EXPECT_TRUE(creased || (measuredAfterBreaks && off)) << message;
      continue;
    }
    // The curves that the fill answers for: every profile, the outer guides, and with the local
    // correction the inner ones too.
    double worst = 0.0;
    const int nG = mesh->GetNumberOfGuides();
    for (int i = 0; i < nG; ++i) {
      if (net.correction == 1 || i == 0 || i == nG - 1)
        worst = std::max(worst, ToPatches(*fill, mesh->GetGuide(i)));
    }
    for (int j = 0; j < mesh->GetNumberOfProfiles(); ++j)
      worst = std::max(worst, ToPatches(*fill, mesh->GetProfile(j)));
    if (measuredAfterBreaks) {
      EXPECT_LE(worst, r);
    } else {
      EXPECT_GT(worst, 20 * r);
      RecordProperty("off before the levels, in resolutions", std::to_string(worst / r));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BentPieces, NetBentPiecesTest, testing::ValuesIn(kBentPieces), RowName);

/// Mono-guide nets whose profiles the fit on the dominant's few knots missed by 1.1 to 28
/// resolutions: bent, rational, reversed, whole and in two pieces of one object, at scale 1e-3.
const std::vector<GeneratedNet> kRefinedNets = {
    GeneratedNet{.name = "BentPieces", .bend = 0.3, .sharedPieces = true},
    GeneratedNet{
        .name = "RationalReversedPieces", .rational = -0.3, .reversed = true, .sharedPieces = true},
    GeneratedNet{
        .name = "BentBackRationalReversedWhole", .bend = -0.4, .rational = -0.3, .reversed = true},
    GeneratedNet{.name = "BentBackRationalReversedPiecesSmall",
                 .bend = -0.4,
                 .rational = -0.3,
                 .reversed = true,
                 .scale = 1e-3,
                 .size = 0.1,
                 .origin = 3,
                 .sharedPieces = true}};

std::vector<GeneratedNet> RefinedNets() {
  std::vector<GeneratedNet> nets = kRefinedNets;
  for (GeneratedNet& net : nets) {
    net.kind = MeshKind::kMonoGuide;
    net.level = 2;
    net.knotInsertion = true;
  }
  return nets;
}

class NetKnotInsertionTest : public NetGeneratedTest {
 protected:
  // Asked to add knots, the mesh's homogenised profiles meet the resolution, measured from them
  // to the caller's profiles, and the mesh reports what it moved; before `mended` they were off.
  void ExpectRefinedFrom(short mended);
};

void NetKnotInsertionTest::ExpectRefinedFrom(short mended) {
  MakeNet();
  const double r = factory->GetResolution(0);
  for (const bool refined : {false, true}) {
    SCOPED_TRACE(refined ? "newest level" : "before the level");
    const short level = refined ? short(GetKqfVyrLevel()) : short(mended - 1);
    std::unique_ptr<QelFrFNetMesh> mesh = Mesh(GetVyrSoftwareConfiguration(level));
    double guides = 0.0, profiles = 0.0;
    mesh->GetMaxDeviations(guides, profiles);
    double moved = 0.0;
    for (int j = 0; j < mesh->GetNumberOfProfiles(); ++j)
      moved = std::max(moved, FromInputs(mesh->GetProfile(j), _Profiles));
    EXPECT_LE(moved, profiles + 0.01 * r);
    if (refined) {
      EXPECT_LE(moved, r);
    } else {
      EXPECT_GT(moved, r);
    }
  }
}

// Before the level the fit along the smooth coupling added no knot and left them off.
TEST_P(NetKnotInsertionTest, InsertedKnotsBringTheProfilesWithinTheResolution) {
  ExpectRefinedFrom(QelVyrVersionLevel_NetHomogenization_InsertedKnotsReachTheResolution);
}

INSTANTIATE_TEST_SUITE_P(Refined, NetKnotInsertionTest, testing::ValuesIn(RefinedNets()), RowName);

/// Nets of the same curves drawn 2e4 across: a fit whose worst point lies beside a knot of a long
/// arc, which carries its miss over that knot, was refined only on the short side, where the miss
/// grew round after round (24 and 226 resolutions left).
std::vector<GeneratedNet> LongRefinedNets() {
  std::vector<GeneratedNet> nets = {
      GeneratedNet{.name = "LongBentBackRational", .bend = -0.4, .rational = 0.3},
      GeneratedNet{.name = "LongBentRationalFar", .bend = 0.3, .rational = -0.3, .origin = 6e5}};
  for (GeneratedNet& net : nets) {
    net.kind = MeshKind::kMonoGuide;
    net.level = 2;
    net.knotInsertion = true;
    net.size = 2e4;
  }
  return nets;
}

class NetLongKnotInsertionTest : public NetKnotInsertionTest {};

TEST_P(NetLongKnotInsertionTest, TheRefinementAlsoSplitsTheLongerSpanAcrossTheKnot) {
  ExpectRefinedFrom(QelVyrVersionLevel_NetHomogenization_RefinementSplitsTheLongerNeighbour);
}

INSTANTIATE_TEST_SUITE_P(Long, NetLongKnotInsertionTest, testing::ValuesIn(LongRefinedNets()),
                         RowName);

/// Mono-guide nets of reversed rational chains in two pieces, which the global correction leaves
/// kinked at the junction of the guide's pieces, away from the guide.
const std::vector<GeneratedNet> kKinkedAtTheJunction = {
    GeneratedNet{.name = "BentRationalReversedPieces",
                 .kind = MeshKind::kMonoGuide,
                 .bend = 0.3,
                 .rational = 0.3,
                 .reversed = true,
                 .sharedPieces = true},
    GeneratedNet{.name = "BentBackRationalReversedPiecesSmall",
                 .kind = MeshKind::kMonoGuide,
                 .bend = -0.4,
                 .rational = -0.3,
                 .reversed = true,
                 .scale = 1e-3,
                 .size = 0.1,
                 .origin = 3,
                 .distinctPieces = true}};

class NetGlobalFoldTest : public NetGeneratedTest {};

// The break at the junction smooths the kink the global correction left there by a knot removal
// that ripples the rows beside it until their normal turns over: the fill refused the net as
// folded, though its local correction fills it. From the level the global surface is read as it
// is answered, broken, and gives way to the local correction, which passes through every curve
// of the net and does not fold.
TEST_P(NetGlobalFoldTest, AGlobalSurfaceThatFoldsOnceBrokenGivesWayToTheLocalCorrection) {
  MakeNet();
  const double r = factory->GetResolution(0);
  for (const bool mended : {false, true}) {
    SCOPED_TRACE(mended ? "newest level" : "before the level");
    const short level =
        mended ? GetKqfVyrLevel() : QelVyrVersionLevel_NetFill_GlobalSurfaceReadAsAnswered - 1;
    std::unique_ptr<QelFrFNetMesh> mesh = Mesh(GetVyrSoftwareConfiguration(level));
    std::unique_ptr<QelFrFNetFill> fill(QelFrFCreateNetFill(
        mesh.get(), QelMovingFrameOrtho, nullptr, QelFrFLoftParametricMapping, QelSkillAdvanced));
    fill->SetC2CorrectionMode(2);
    fill->SetTrimModes(2, 2);
    if (!mended) {
      const std::string message = net_measures::RefusalOfTheRun(*fill);
      EXPECT_NE(message.find("Surface folded"), std::string::npos) << message;
      continue;
    }
    fill->Run();
    for (int i = 0; i < mesh->GetNumberOfGuides(); ++i) {
      EXPECT_LT(ToPatches(*fill, mesh->GetGuide(i)), r) << "guide " << i;
    }
    for (int j = 0; j < mesh->GetNumberOfProfiles(); ++j) {
      EXPECT_LT(ToPatches(*fill, mesh->GetProfile(j)), r) << "profile " << j;
    }
    const std::unique_ptr<QelFrFNurbsBipar> surface(fill->GetNurbsBipar());
    EXPECT_FALSE(FindFold(*surface));
  }
}

INSTANTIATE_TEST_SUITE_P(KinkedAtTheJunction, NetGlobalFoldTest,
                         testing::ValuesIn(kKinkedAtTheJunction), RowName);

/// General nets of rational curves whose third inner profile crosses the dominant guide 7.7e-6 in
/// parameter from a knot it already has, close enough that the row is put on that knot.
const std::vector<GeneratedNet> kRowsOnAKnot = {
    GeneratedNet{.name = "RowOnAKnotLevel2", .level = 2, .rational = 0.5},
    GeneratedNet{.name = "RowOnAKnotLevel3KnotsInserted", .rational = 0.5, .knotInsertion = true}};

INSTANTIATE_TEST_SUITE_P(RowsOnAKnot, NetGeneratedTest, testing::ValuesIn(kRowsOnAKnot), RowName);

class NetRowOnAKnotTest : public NetGeneratedTest {};

// The row kept the parameter it fell from, and the fit on the dominant found no knot there: the
// net was refused. From the level the row is at its knot and the net is meshed and filled, which
// the family's test above measures.
TEST_P(NetRowOnAKnotTest, BeforeTheLevelTheNetWasRefused) {
  MakeNet();
  try {
    Mesh(GetVyrSoftwareConfiguration(QelVyrVersionLevel_NetHomogenization_RowsAtTheirKnots - 1));
    ADD_FAILURE() << "meshed below the level";
  } catch (const QelFrFInputError& error) {
    EXPECT_NE(std::string(error.what()).find("Homogeneisation Error"), std::string::npos)
        << error.what();
  }
}

INSTANTIATE_TEST_SUITE_P(RowsOnAKnot, NetRowOnAKnotTest, testing::ValuesIn(kRowsOnAKnot), RowName);

/// Mono-base nets of bent rational chains, every other one reversed: at the base the guides run
/// at speeds five times apart from one guide to the next.
const std::vector<GeneratedNet> kGuidesOfUnlikeSpeeds = {
    // Refused as folded below the level.
    GeneratedNet{.name = "Whole",
                 .kind = MeshKind::kMonoBase,
                 .correction = 1,
                 .bend = -0.4,
                 .rational = -0.3,
                 .reversed = true},
    // Answered folded below the level.
    GeneratedNet{.name = "PiecesFar",
                 .kind = MeshKind::kMonoBase,
                 .bend = -0.4,
                 .rational = -0.3,
                 .reversed = true,
                 .origin = 3000,
                 .distinctPieces = true}};

class NetOneProfileFoldTest : public NetGeneratedTest {
 protected:
  /// The normal of the sheet at the point of it nearest p, found by Gauss-Newton from its middle.
  QelMathVector SheetNormalNear(const QelMathPoint& p) const {
    const double h = 1e-6;
    double a = 0.5, b = 0.5;
    QelMathVector da, db;
    for (int step = 0; step < 40; ++step) {
      const QelMathPoint s = Sheet(a, b);
      da = (Sheet(a + h, b) - s) / h;
      db = (Sheet(a, b + h) - s) / h;
      const QelMathVector miss = p - s;
      const double aa = da.Dot(da), ab = da.Dot(db), bb = db.Dot(db);
      const double ea = da.Dot(miss), eb = db.Dot(miss), det = aa * bb - ab * ab;
      a += (bb * ea - ab * eb) / det;
      b += (aa * eb - ab * ea) / det;
    }
    return da.Cross(db);
  }

  /// The samples of the strip along the base, the first twentieth of U between the outer guides,
  /// where the surface's normal points against the sheet's: where its rows run back.
  int TurnedAgainstTheSheet(const QelFrFNurbsBipar& surface, const QelFrFNetMesh& mesh) const {
    const QelKnotVector& u = *surface.GetKnotVectorU();
    const double* guides = const_cast<QelFrFNetMesh&>(mesh).GetGuideParameters();
    const int last = const_cast<QelFrFNetMesh&>(mesh).GetNumberOfGuides();
    const double v0 = std::min(guides[1], guides[last]);
    const double v1 = std::max(guides[1], guides[last]);
    int turned = 0;
    for (int i = 0; i <= 20; ++i) {
      for (int k = 0; k <= 200; ++k) {
        const double at = u.GetFirstKnot() + (u.GetLastKnot() - u.GetFirstKnot()) * i / 400.0;
        QelBiparDerivatives d;
        surface.Eval(at, v0 + (v1 - v0) * k / 200.0, 1, d);
        if (d.du.Cross(d.dv).Dot(SheetNormalNear(d.point)) < 0) ++turned;
      }
    }
    return turned;
  }
};

// The guides move the one profile's section by displacements that alternate small and large, and
// the spline of the curve adaptation through them swung past them, so that the rows ran back
// between two guides along the base: the whole chains were refused as folded, and the pieced ones,
// whose fold lay between the fold measure's samples, answered folded. From the level those rows
// are made again with the displacement kept between the guides' own.
TEST_P(NetOneProfileFoldTest, RowsThatRunBackBetweenTheGuidesAreMadeAgain) {
  MakeNet();
  const double r = factory->GetResolution(0);
  for (const bool mended : {false, true}) {
    SCOPED_TRACE(mended ? "newest level" : "before the level");
    const short level =
        mended ? GetKqfVyrLevel() : QelVyrVersionLevel_NetFill_OneProfileRowsKeptBetweenGuides - 1;
    std::unique_ptr<QelFrFNetMesh> mesh = Mesh(GetVyrSoftwareConfiguration(level));
    std::unique_ptr<QelFrFNetFill> fill(QelFrFCreateNetFill(
        mesh.get(), QelMovingFrameOrtho, nullptr, QelFrFLoftParametricMapping, QelSkillAdvanced));
    fill->SetC2CorrectionMode(GetParam().correction);
    fill->SetTrimModes(2, 2);
    if (!mended && !GetParam().distinctPieces) {
      const std::string message = net_measures::RefusalOfTheRun(*fill);
      EXPECT_NE(message.find("Surface folded"), std::string::npos) << message;
      continue;
    }
    fill->Run();
    const std::unique_ptr<QelFrFNurbsBipar> surface(fill->GetNurbsBipar());
    if (!mended) {
      EXPECT_GT(TurnedAgainstTheSheet(*surface, *mesh), 0);
      continue;
    }
    for (int i = 0; i < mesh->GetNumberOfGuides(); ++i) {
      EXPECT_LT(ToPatches(*fill, mesh->GetGuide(i)), r) << "guide " << i;
    }
    EXPECT_LT(ToPatches(*fill, mesh->GetProfile(0)), r);
    EXPECT_EQ(TurnedAgainstTheSheet(*surface, *mesh), 0);
    EXPECT_FALSE(FindFold(*surface));
  }
}

INSTANTIATE_TEST_SUITE_P(GuidesOfUnlikeSpeeds, NetOneProfileFoldTest,
                         testing::ValuesIn(kGuidesOfUnlikeSpeeds), RowName);

/// Nets drawn from the same family by a seeded generator: any of the three meshes, a general one
/// trimmed or kept whole, either correction, bends of either sign up to a half, rational or not,
/// reversed or not, at scales 1e-3, 1 and 1e3 (a model of 100 or of 1e5 there), up to 1e6 model
/// sizes from the origin, short parameter ranges at 1e-3, three guides or four.
std::vector<GeneratedNet> SeededNets() {
  static std::deque<std::string> names;
  constexpr int kCount = 24;
  test::Random random(11);
  std::vector<GeneratedNet> nets;
  for (int k = 0; k < kCount; ++k) {
    GeneratedNet net{.name = ""};
    const int kind = random.Integer(0, 3);
    net.kind = kind == 2   ? MeshKind::kMonoGuide
               : kind == 3 ? MeshKind::kMonoBase
                           : MeshKind::kGeneral;
    net.keptWhole = kind == 1;
    net.correction = random.Integer(1, 2);
    net.bend = std::round(random.Real(-0.5, 0.5) * 100) / 100;
    const double rationals[] = {0, 0, 0, 0.3, -0.3, 0.5};
    net.rational = rationals[random.Integer(0, 5)];
    net.reversed = random.Integer(0, 1) == 1;
    const int scale = random.Integer(0, 4);
    net.scale = scale == 3 ? 1e-3 : scale == 4 ? 1e3 : 1;
    net.size = 100 * net.scale;
    if (scale == 4 && random.Integer(0, 1)) net.size = 100;
    const double origins[] = {0, 1e4, 1e5, 1e6};
    net.origin = origins[random.Integer(0, 3)] * net.size / 100;
    net.parameterScale = scale == 3 && random.Integer(0, 1) ? 1e-3 : 1;
    net.threeGuides = random.Integer(0, 4) == 0;
    const char* kinds[] = {"General", "KeptWhole", "MonoGuide", "MonoBase"};
    names.push_back("Seeded" + std::to_string(k) + kinds[kind]);
    net.name = names.back().c_str();
    nets.push_back(net);
  }
  return nets;
}

INSTANTIATE_TEST_SUITE_P(Seeded, NetGeneratedTest, testing::ValuesIn(SeededNets()), RowName);

/// The generated nets that fill at fill mode 0.
class NetTrimModesTest : public NetGeneratedTest {};

// A fill whose trim modes are not its mesh's would read the ends of curves kept whole as their
// crossings: the guide and base meshes list the ends of both families whether they cut them or
// not, and so does a general mesh told to keep them whole. The fill refuses before anything is
// built and names the modes that match the mesh; given them, the same fill passes through every
// profile. Run on the nets that fill at fill mode 0.
TEST_P(NetTrimModesTest, TrimModesUnlikeTheMeshsAreRefusedWithTheModesToSet) {
  const GeneratedNet& net = GetParam();
  const bool general = net.kind == MeshKind::kGeneral;
  MakeNet();
  const double r = factory->GetResolution(0);
  std::unique_ptr<QelFrFNetMesh> mesh;
  if (general) {
    // Guides of uneven speeds homogenised onto one knot vector keep knots a few 1e-9 apart about
    // a crossing, which the guides' refit has to take as one.
    mesh.reset(QelFrFCreateNetMesh(factory, config, int(_Guides.size()), _Guides.data(), 2, 5,
                                   _Profiles.data(), 3, net.level, QelSkillAdvanced));
    mesh->SetTrimModes(2, 2);
    mesh->Run();
  } else {
    mesh = Mesh();
  }
  {
    const ObjectCountCheck nothingLeft(factory);
    std::unique_ptr<QelFrFNetFill> fill(QelFrFCreateNetFill(
        mesh.get(), QelMovingFrameOrtho, nullptr, QelFrFLoftParametricMapping, QelSkillAdvanced));
    fill->SetC2CorrectionMode(net.correction);
    const std::string message = net_measures::RefusalOfTheRun(*fill);
    EXPECT_NE(message.find("SetTrimModes(2, 2)"), std::string::npos) << message;
  }
  std::unique_ptr<QelFrFNetFill> fill(QelFrFCreateNetFill(
      mesh.get(), QelMovingFrameOrtho, nullptr, QelFrFLoftParametricMapping, QelSkillAdvanced));
  fill->SetC2CorrectionMode(net.correction);
  fill->SetTrimModes(2, 2);
  fill->Run();
  for (int j = 0; j < mesh->GetNumberOfProfiles(); ++j) {
    EXPECT_LT(ToPatches(*fill, mesh->GetProfile(j)), r) << "profile " << j;
  }
}

INSTANTIATE_TEST_SUITE_P(FillsAtFillModeZero, NetTrimModesTest,
                         testing::ValuesIn(FillingAtFillModeZero()), RowName);

/// The generated nets of one kind of mesh.
std::vector<GeneratedNet> NetsOf(std::initializer_list<MeshKind> kinds) {
  std::vector<GeneratedNet> nets;
  for (const GeneratedNet& net : kNets) {
    if (std::find(kinds.begin(), kinds.end(), net.kind) != kinds.end()) nets.push_back(net);
  }
  return nets;
}

/// Samples of the surface on an 11 by 11 grid even in its parameters.
std::vector<QelMathPoint> Samples(const QelFrFNurbsBipar& surface) {
  const QelKnotVector& u = *surface.GetKnotVectorU();
  const QelKnotVector& v = *surface.GetKnotVectorV();
  std::vector<QelMathPoint> points;
  for (int i = 0; i <= 10; ++i) {
    for (int j = 0; j <= 10; ++j) {
      points.push_back(surface.EvalPoint(std::lerp(u.GetFirstKnot(), u.GetLastKnot(), i / 10.0),
                                         std::lerp(v.GetFirstKnot(), v.GetLastKnot(), j / 10.0)));
    }
  }
  return points;
}

class NetProfiledModesTest : public NetGeneratedTest {};

// The profiled-surfaces mesh lists the guide's ends among its profile parameters and two guide
// parameters, the ends of the dominant profile, its one guide lying at the start. The fill reads
// them as the entries of profiles kept whole, in every fill mode and with either trim mode of the
// profiles; at fill mode 0 it needs trim mode 2 for the guide, whose ends the profile parameters
// list, and refuses the other naming the modes to set. Fill modes 0, 1 and 3 pass through the
// profiles and the guide; fill mode 2 sweeps the first profile only, and its run measures it off
// the next. Before the level only fill mode 0 with trim modes 2 and 1 ran, to the same surface;
// every other mode was refused before anything was built (it read past the two guide parameters
// before that refusal).
TEST_P(NetProfiledModesTest, EveryFillModeReadsTheMeshWithinWhatItLists) {
  const GeneratedNet& net = GetParam();
  // The fills evaluate alike, as the newest level does, so that their bits compare their paths.
  const QelEvaluationsAtLevel evaluations(kQelCurrentLevel);
  MakeNet();
  const double r = factory->GetResolution(0);
  std::unique_ptr<QelFrFNetMesh> mesh = Mesh();
  std::unique_ptr<QelFrFNetMesh> formerMesh =
      Mesh(GetVyrSoftwareConfiguration(QelVyrVersionLevel_NetFill_ReadsTheMeshAsItLists - 1));
  for (const int guideMode : {1, 2}) {
    for (const int profileMode : {1, 2}) {
      for (const int fillMode : {0, 1, 2, 3}) {
        SCOPED_TRACE(testing::Message() << "trim modes " << guideMode << ", " << profileMode
                                        << ", fill mode " << fillMode);
        const auto fillOf = [&](QelFrFNetMesh& of) {
          std::unique_ptr<QelFrFNetFill> fill(QelFrFCreateNetFill(
              &of, QelMovingFrameOrtho, nullptr, QelFrFLoftParametricMapping, QelSkillAdvanced));
          fill->SetC2CorrectionMode(net.correction);
          fill->SetTrimModes(guideMode, profileMode);
          fill->SetFillMode(fillMode);
          return fill;
        };
        const std::unique_ptr<QelFrFNetFill> former = fillOf(*formerMesh);
        const std::string formerMessage = net_measures::TextOfTheRun(*former);
        const bool formerRan = guideMode == 2 && profileMode == 1 && fillMode == 0;
        if (!formerRan) {
          EXPECT_NE(formerMessage.find("SetTrimModes(2, 1)"), std::string::npos) << formerMessage;
        }
        const std::unique_ptr<QelFrFNetFill> fill = fillOf(*mesh);
        const std::string message = net_measures::TextOfTheRun(*fill);
        if (fillMode == 0 && guideMode != 2) {
          EXPECT_NE(message.find("lists 7 profile and 2 guide parameters: SetTrimModes(2, 1)"),
                    std::string::npos)
              << message;
          continue;
        }
        if (fillMode == 2) {
          EXPECT_NE(message.find("Surface off profile "), std::string::npos) << message;
          continue;
        }
        ASSERT_EQ(message, "");
        ASSERT_GT(fill->GetNumberOfPatchesU(), 0);
        EXPECT_LT(ToPatches(*fill, mesh->GetGuide(0)), r) << "guide";
        for (int j = 0; j < mesh->GetNumberOfProfiles(); ++j) {
          EXPECT_LT(ToPatches(*fill, mesh->GetProfile(j)), r) << "profile " << j;
        }
        if (formerRan) {
          ASSERT_EQ(formerMessage, "");
          const std::unique_ptr<QelFrFNurbsBipar> before(former->GetNurbsBipar());
          const std::unique_ptr<QelFrFNurbsBipar> now(fill->GetNurbsBipar());
          EXPECT_EQ(Samples(*before), Samples(*now));
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Profiled, NetProfiledModesTest,
                         testing::ValuesIn(NetsOf({MeshKind::kProfiled})), RowName);

class NetOneCallFillTest : public NetGeneratedTest {};

// The one-call fill of a mesh runs at once, so no caller sets its trim modes: it takes those that
// match what the mesh lists, and fills the mono-guide, mono-base and profiled meshes, and a
// general mesh kept whole, through their curves. Before the level it ran with the default modes,
// which these meshes always refuse; a general mesh that cut its curves lists what those modes
// read, and fills as it did, bit for bit below the level from which the point interpolation
// solves its splines with scaled end rows, whose rounding differs.
TEST_P(NetOneCallFillTest, TheOneCallFillTakesTheTrimModesTheMeshLists) {
  const GeneratedNet& net = GetParam();
  // The fills evaluate alike, as the newest level does, so that their bits compare their paths.
  const QelEvaluationsAtLevel evaluations(kQelCurrentLevel);
  MakeNet();
  const double r = factory->GetResolution(0);
  std::unique_ptr<QelFrFNetMesh> mesh = Mesh();
  const std::unique_ptr<QelFrFNetFill> fill(QelFrFCreateNetFill(
      mesh.get(), QelMovingFrameOrtho, nullptr, QelFrFLoftParametricMapping, QelSkillBasic));
  ASSERT_GT(fill->GetNumberOfPatchesU(), 0);
  const int nG = mesh->GetNumberOfGuides();
  EXPECT_LT(ToPatches(*fill, mesh->GetGuide(0)), r) << "first guide";
  EXPECT_LT(ToPatches(*fill, mesh->GetGuide(nG - 1)), r) << "last guide";
  for (int j = 0; j < mesh->GetNumberOfProfiles(); ++j) {
    EXPECT_LT(ToPatches(*fill, mesh->GetProfile(j)), r) << "profile " << j;
  }
  std::unique_ptr<QelFrFNetMesh> formerMesh =
      Mesh(GetVyrSoftwareConfiguration(QelVyrVersionLevel_NetFill_ReadsTheMeshAsItLists - 1));
  if (net.kind == MeshKind::kGeneral && !net.keptWhole) {
    const std::unique_ptr<QelFrFNetFill> former(
        QelFrFCreateNetFill(formerMesh.get(), QelMovingFrameOrtho, nullptr,
                            QelFrFLoftParametricMapping, QelSkillBasic));
    const std::unique_ptr<QelFrFNetMesh> laterMesh = Mesh(
        GetVyrSoftwareConfiguration(QelVyrVersionLevel_PointInterpolation_HeldToThePoints - 1));
    const std::unique_ptr<QelFrFNetFill> later(QelFrFCreateNetFill(
        laterMesh.get(), QelMovingFrameOrtho, nullptr, QelFrFLoftParametricMapping, QelSkillBasic));
    const std::unique_ptr<QelFrFNurbsBipar> before(former->GetNurbsBipar());
    const std::unique_ptr<QelFrFNurbsBipar> now(later->GetNurbsBipar());
    EXPECT_EQ(Samples(*before), Samples(*now));
    return;
  }
  EXPECT_TRUE(RaisesCode<QelFrFInputError>(0x20002, [&] {
    delete QelFrFCreateNetFill(formerMesh.get(), QelMovingFrameOrtho, nullptr,
                               QelFrFLoftParametricMapping, QelSkillBasic);
  }));
}

/// The nets that fill at fill mode 0 with the global correction, as the one-call fill runs: the
/// one-curve meshes and the general ones, cut or kept whole.
std::vector<GeneratedNet> OneCallNets() {
  std::vector<GeneratedNet> nets;
  for (const GeneratedNet& net : NetsOf(
           {MeshKind::kMonoGuide, MeshKind::kMonoBase, MeshKind::kProfiled, MeshKind::kGeneral})) {
    if (!net.refused && net.fillMode == 0 && net.level == 3 && net.correction == 2)
      nets.push_back(net);
  }
  return nets;
}

INSTANTIATE_TEST_SUITE_P(Meshes, NetOneCallFillTest, testing::ValuesIn(OneCallNets()), RowName);

}  // namespace
}  // namespace galvorn
