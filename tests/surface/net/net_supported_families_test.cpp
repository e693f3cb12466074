#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "galvorn/core/input_error.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/net/net_fill.h"
#include "galvorn/surface/net/net_mesh.h"
#include "galvorn/surface/net/net_support.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

/// A net of 4 guides and 5 profiles drawn on one bicubic sheet of uneven knots, 180 by 100 and
/// doubly curved, in a turned frame `origin` from the origin; the first guide, and the last one
/// when asked, lie on the sheet as p-lines and ask the fill for contact of `order` with it.
struct SupportedNet {
  const char* name;
  double origin = 0;
  bool rational = false;
  /// Every other curve runs backwards.
  bool reversed = false;
  /// 1 tangency, 2 curvature, asked along the first guide and along the last when `bothEnds`.
  int order = 1;
  bool bothEnds = false;
  /// The sheet turns back on itself across v, sharply but soundly (see `HairpinPole`).
  bool hairpin = false;
  /// How far the wavy sheet rises and falls (see `WavyPole`).
  double amplitude = 8;
  /// How far the weights of a rational sheet stray from 1.
  double weightAmplitude = 0.4;
  /// The C2 correction: 1 local, 2 global.
  int correction = 2;
  /// At the level before the fill measured its surface inside, it answered this net folded or
  /// off its supports.
  bool formerMisses = false;
};

void PrintTo(const SupportedNet& net, std::ostream* out) { *out << net.name; }

/// What a dense measure of a fill finds, from its patches and the sheet alone.
struct Measured {
  /// The farthest point of the profiles and the outer guides of the mesh from the patches.
  double distance = 0;
  /// Degrees between the fill's normal and the sheet's along each supported guide.
  double angle = 0;
  /// The largest difference of normal curvature across a supported guide, fill against sheet.
  double curvature = 0;
  /// Neighbouring samples of a patch between which its normal turns over.
  int folds = 0;
  /// Samples of the patches whose normal points against the sheet's at the nearest point of the
  /// sheet, the side being that of the first sample: where the fill turns over against its sheet.
  int turnedOver = 0;
};

class NetSupportedFamiliesTest : public testing::TestWithParam<SupportedNet> {
 protected:
  NetSupportedFamiliesTest() {
    const double uKnots[] = {-1.3, -0.4, 0.1, 1.5, 2.9};
    const double vKnots[] = {0.4, 1.1, 2.0};
    const QelKnotVector u = QelKnotVector::CreateClamped(3, uKnots, 1);
    const QelKnotVector v = QelKnotVector::CreateClamped(3, vKnots, 1);
    constexpr int kU = 7, kV = 5;
    QelMathGridOfPoints poles(kU, kV);
    std::vector<double> weights;
    for (int i = 0; i < kU; ++i) {
      for (int j = 0; j < kV; ++j) {
        const QelMathVector local =
            GetParam().hairpin ? HairpinPole(i, j) : WavyPole(i, j, GetParam().amplitude);
        poles.SetPoint(Place(local), i, j);
        weights.push_back(
            GetParam().rational ? 1 + GetParam().weightAmplitude * std::sin(i + 2.0 * j) : 1.0);
      }
    }
    _Sheet = factory->CreateNurbsSurface(u, v, GetParam().rational, poles, weights.data());
  }
  ~NetSupportedFamiliesTest() override {
    for (QelFrFCompositeCurve* chain : _Guides) Remove(chain);
    for (QelFrFCompositeCurve* chain : _Profiles) Remove(chain);
    QelCloseVyrContainer(factory);
  }

  static QelMathVector WavyPole(int i, int j, double amplitude) {
    return {30.0 * i + 2 * std::sin(j), 25.0 * j + 3 * std::cos(1.3 * i),
            amplitude * std::sin(0.9 * i + 0.3) * std::cos(0.7 * j) + 0.6 * i * j};
  }
  /// Across v the sheet runs 60 out, turns back within a few units and runs back 3 above itself:
  /// the three middle poles lie close, so that the turn takes a short stretch of v.
  static QelMathVector HairpinPole(int i, int j) {
    static constexpr double kOut[5] = {0, 60, 62, 60, 0};
    static constexpr double kUp[5] = {0, 0, 1.5, 3, 3};
    const double stretch = 1 + 0.04 * i;
    return {30.0 * i + 0.7 * std::sin(j), kOut[j] * stretch + 3 * std::cos(1.3 * i),
            kUp[j] * stretch + 2 * std::sin(0.9 * i + 0.3)};
  }

  /// The local point turned about (1, 2, 3) by 0.7 rad and moved `origin` out.
  QelMathPoint Place(const QelMathVector& local) const {
    const QelMathVector axis = QelMathVector(1, 2, 3).Normalized();
    const double c = std::cos(0.7), s = std::sin(0.7);
    const QelMathVector turned =
        local * c + axis.Cross(local) * s + axis * (axis.Dot(local) * (1 - c));
    const QelMathVector out = QelMathVector(0.6, -0.48, 0.64) * GetParam().origin;
    return QelMathPoint(out[0] + turned[0], out[1] + turned[1], out[2] + turned[2]);
  }

  QelFrFCompositeCurve* Line(double u0, double v0, double u1, double v1, bool backwards) {
    if (backwards) std::swap(u0, u1), std::swap(v0, v1);
    return QelInternalCreateCompositeCurve(
        factory->CreatePLine(QelSurParam(u0, v0), QelSurParam(u1, v1), _Sheet));
  }

  /// Guides along u at rising v, profiles along v at rising u, each across the whole sheet.
  void MakeNet() {
    const bool reversed = GetParam().reversed;
    for (std::size_t i = 0; i < std::size(kGuideLines); ++i)
      _Guides.push_back(Line(-1.3, kGuideLines[i], 2.9, kGuideLines[i], reversed && i % 2 == 1));
    for (std::size_t j = 0; j < std::size(kProfileLines); ++j) {
      _Profiles.push_back(
          Line(kProfileLines[j], 0.4, kProfileLines[j], 2.0, reversed && j % 2 == 0));
    }
  }

  static constexpr double kGuideLines[4] = {0.55, 0.95, 1.45, 1.85};
  static constexpr double kProfileLines[5] = {-1.0, -0.15, 0.8, 1.9, 2.6};

  QelGeoFactory* const factory = VyrCreateRootContainer();
  QelSoftwareConfiguration* const config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  /// The fill measured from its patches: folds, turns against the sheet, the distance to the
  /// outer guides and the profiles, and along each supported guide (400 nearest points between the
  /// outer profiles, `lines` the sheet's v under each guide) the angle to the sheet and the
  /// difference of the normal curvatures across.
  Measured MeasureFill(QelFrFNetFill& fill, QelFrFNetMesh& mesh, const QelFrFNetSupport& support,
                       const double lines[4]) const;

  QelNurbsSurface* _Sheet = nullptr;
  std::vector<QelFrFCompositeCurve*> _Guides, _Profiles;
};

/// The nearest point of the patches to `point`: its patch and parameters.
struct Foot {
  const QelNurbsSurface* patch = nullptr;
  QelSurParam param;
  double distance = 1e300;
};

Foot Nearest(const QelGeoFactory* factory, const std::vector<const QelNurbsSurface*>& patches,
             const QelMathPoint& point) {
  Foot foot;
  for (const QelNurbsSurface* patch : patches) {
    const std::unique_ptr<QelDistanceMinPtSur> nearest(
        QelCreateDistanceMin(factory, nullptr, point, patch));
    if (!nearest->HasSolution()) continue;
    const double d = patch->EvalPoint(nearest->GetSurParam()).DistanceTo(point);
    if (d < foot.distance) foot = {patch, nearest->GetSurParam(), d};
  }
  return foot;
}

/// The largest distance from 201 points even in the parameters of each curve of the chain.
double FromChain(const QelGeoFactory* factory, const std::vector<const QelNurbsSurface*>& patches,
                 const QelFrFCompositeCurve& chain) {
  double worst = 0;
  for (int c = 0; c < chain.GetNumberOfCurves(); ++c) {
    for (int s = 0; s <= 200; ++s) {
      const QelMathPoint p =
          chain.GetCurve(c)->EvalPoint(QelCrvParam(s / 200.0, chain.GetCurveLimits(c)));
      worst = std::max(worst, Nearest(factory, patches, p).distance);
    }
  }
  return worst;
}

/// The normal curvature of the surface at `at` along the space direction `d`, taken into the
/// tangent plane as (a, b) with Su a + Sv b = d by least squares, signed on the side of `side`.
double NormalCurvature(const QelSurface& surface, const QelSurParam& at, const QelMathVector& d,
                       const QelMathVector& side) {
  QelMathVector su, sv, suu, suv, svv;
  surface.EvalFirstDeriv(at, su, sv);
  surface.EvalSecondDeriv(at, suu, suv, svv);
  const double e = su.Dot(su), f = su.Dot(sv), g = sv.Dot(sv);
  const double p = su.Dot(d), q = sv.Dot(d), det = e * g - f * f;
  const double a = (g * p - f * q) / det, b = (e * q - f * p) / det;
  QelMathVector n = su.Cross(sv).Normalized();
  if (n.Dot(side) < 0) n = n * -1.0;
  const QelMathVector tangent = su * a + sv * b;
  return n.Dot(suu * (a * a) + suv * (2 * a * b) + svv * (b * b)) / tangent.SquareNorm();
}

/// Degrees between two normals, whichever way each points.
double Degrees(const QelMathVector& a, const QelMathVector& b) {
  const double angle = a.GetAngleTo(b);
  return std::min(angle, QelPI - angle) * 180 / QelPI;
}

/// Samples of a 17 x 17 grid of each patch whose normal Su x Sv points against the sheet's at the
/// nearest point of the sheet, the side being that of the first sample.
int TurnedOver(const QelGeoFactory* factory, const std::vector<const QelNurbsSurface*>& patches,
               const QelSurface& sheet) {
  constexpr int kSteps = 16;
  int turned = 0;
  double side = 0;
  for (const QelNurbsSurface* patch : patches) {
    const QelSurLimits limits = patch->GetLimits();
    for (int a = 0; a <= kSteps; ++a) {
      for (int b = 0; b <= kSteps; ++b) {
        const QelSurParam at(double(a) / kSteps, double(b) / kSteps, limits);
        const std::unique_ptr<QelDistanceMinPtSur> nearest(
            QelCreateDistanceMin(factory, nullptr, patch->EvalPoint(at), &sheet));
        QelMathVector su, sv, fu, fv;
        sheet.EvalFirstDeriv(nearest->GetSurParam(), su, sv);
        patch->EvalFirstDeriv(at, fu, fv);
        const double agreement = su.Cross(sv).Dot(fu.Cross(fv));
        if (side == 0) side = agreement > 0 ? 1 : -1;
        if (!(agreement * side > 0)) ++turned;
      }
    }
  }
  return turned;
}

/// Neighbouring samples of a 33 x 33 grid of each patch between which Su x Sv turns over.
int Folds(const std::vector<const QelNurbsSurface*>& patches) {
  constexpr int kSteps = 32;
  int folds = 0;
  for (const QelNurbsSurface* patch : patches) {
    const QelSurLimits limits = patch->GetLimits();
    const auto normal = [&](int a, int b) {
      QelMathVector su, sv;
      patch->EvalFirstDeriv(QelSurParam(double(a) / kSteps, double(b) / kSteps, limits), su, sv);
      return su.Cross(sv);
    };
    for (int a = 0; a <= kSteps; ++a) {
      for (int b = 0; b <= kSteps; ++b) {
        const QelMathVector n = normal(a, b);
        if (a < kSteps && n.Dot(normal(a + 1, b)) < 0) ++folds;
        if (b < kSteps && n.Dot(normal(a, b + 1)) < 0) ++folds;
      }
    }
  }
  return folds;
}

Measured NetSupportedFamiliesTest::MeasureFill(QelFrFNetFill& fill, QelFrFNetMesh& mesh,
                                               const QelFrFNetSupport& support,
                                               const double lines[4]) const {
  std::vector<const QelNurbsSurface*> patches;
  for (int i = 0; i < fill.GetNumberOfPatchesU(); ++i) {
    for (int j = 0; j < fill.GetNumberOfPatchesV(); ++j) patches.push_back(fill.GetSurface(i, j));
  }
  Measured m;
  m.folds = Folds(patches);
  m.turnedOver = TurnedOver(factory, patches, *_Sheet);
  for (const int i : {0, 3})
    m.distance = std::max(m.distance, FromChain(factory, patches, *mesh.GetGuide(i)));
  for (int j = 0; j < 5; ++j)
    m.distance = std::max(m.distance, FromChain(factory, patches, *mesh.GetProfile(j)));
  for (const int i : {0, 3}) {
    if (support.GetOrders(i) < 1) continue;
    for (int s = 0; s <= 400; ++s) {
      const double u = kProfileLines[0] + (kProfileLines[4] - kProfileLines[0]) * s / 400.0;
      const QelSurParam at(u, lines[i]);
      const Foot foot = Nearest(factory, patches, _Sheet->EvalPoint(at));
      QelMathVector su, sv, fu, fv;
      _Sheet->EvalFirstDeriv(at, su, sv);
      foot.patch->EvalFirstDeriv(foot.param, fu, fv);
      const QelMathVector normal = su.Cross(sv);
      m.angle = std::max(m.angle, Degrees(normal, fu.Cross(fv)));
      const QelMathVector across = normal.Cross(su).Normalized();
      m.curvature = std::max(m.curvature,
                             std::fabs(NormalCurvature(*_Sheet, at, across, normal) -
                                       NormalCurvature(*foot.patch, foot.param, across, normal)));
    }
  }
  return m;
}

// Nets drawn on a doubly curved bicubic sheet of uneven knots, rational or not, in a turned frame
// up to 1e5 from the origin, every other curve reversed, whose first guide (and last) lies on the
// sheet and asks the fill for tangency or curvature with it. A success passes within the
// resolution of the mesh's profiles and outer guides, does not turn over inside (33 x 33 samples
// a patch), keeps the angle to the sheet along each supported guide within that guide's angular
// tolerance (400 nearest points between the outer profiles), and, where curvature was asked, the
// normal curvature across the guide within its curvature tolerance. Otherwise the fill refuses.
// At the level before the fill measured inside, the rows marked so answered a folded surface or
// one off its support (the global correction's, which now gives way to the local one). On the
// steeper rational sheet the global correction pleats along the first guide, whose normal turns
// over six times at the fold measure's samples where the guide's tangent never turns over: the
// guide tells nothing of a turn of the sheet. On the wavier rational sheet it turns the normal
// along the first guide by 2.5 rad and back between the first two profiles, by steps of less than
// a right angle at the fold measure's samples, against the blend it corrected (and the sheet):
// before that was read, the surface was answered with 9 pairs of samples turned over and 23
// samples turned over against the sheet.
TEST_P(NetSupportedFamiliesTest, ASuccessIsSoundInsideAndKeepsItsSupports) {
  const SupportedNet& net = GetParam();
  MakeNet();
  const double r = factory->GetResolution(0);
  QelFrFNetSupport support(4, 5);
  // Curvature within 2e-4 across: with tangency alone the fill's normal curvature across differs
  // from the sheet's by 5e-4 to 5.4e-3 (at the former level too).
  for (const int i : {0, 3}) support.SetTolerance(i, 1e-3, 0.05, 2e-4);
  support.SetOrders(0, net.order);
  if (net.bothEnds) support.SetOrders(3, net.order);
  std::unique_ptr<QelFrFNetMesh> mesh(QelFrFCreateNetMesh(
      factory, config, 4, _Guides.data(), 2, 5, _Profiles.data(), 3, 3, QelSkillAdvanced));
  if (net.order > 0) mesh->SetGuideSupport(&support);
  mesh->Run();
  // The support curve of each result guide, in the mesh's order, and the sheet's line under it.
  std::vector<QelFrFCompositeCurve*> supports(4);
  double lines[4];
  for (int i = 0; i < 4; ++i) {
    supports[mesh->GetGuideRank(i)] = _Guides[i];
    lines[mesh->GetGuideRank(i)] = kGuideLines[i];
  }
  for (const short level :
       {kQelCurrentLevel, short(QelVyrVersionLevel_NetFill_MeasuredInside - 1)}) {
    SCOPED_TRACE(level);
    if (level != kQelCurrentLevel && !net.formerMisses) continue;
    std::unique_ptr<QelFrFNetFill> fill(QelFrFCreateNetFill(
        factory, GetVyrSoftwareConfiguration(level), 4, mesh->GetGuides(),
        mesh->GetDominantGuideIndex(), 5, mesh->GetProfiles(), mesh->GetDominantProfileIndex(),
        mesh->GetProfileParameters(), mesh->GetGuideParameters(), QelMovingFrameOrtho, nullptr,
        QelFrFLoftParametricMapping, QelSkillAdvanced));
    fill->SetC2CorrectionMode(net.correction);
    if (net.order > 0) fill->SetGuideSupports(supports.data(), &support);
    try {
      fill->Run();
    } catch (const QelFrFInputError& error) {
      EXPECT_EQ(level, kQelCurrentLevel) << error.what();
      EXPECT_EQ(error.GetId(), 0x20002u);
      const std::string text = error.what();
      EXPECT_TRUE(text.find("folded") != std::string::npos ||
                  text.find("off the support") != std::string::npos)
          << text;
      RecordProperty("refused", text);
      continue;
    }
    const Measured m = MeasureFill(*fill, *mesh, support, lines);
    RecordProperty("angle to the support, degrees", std::to_string(m.angle));
    RecordProperty("curvature across, difference", std::to_string(m.curvature));
    if (level != kQelCurrentLevel) {
      // What the mend catches: the former answer folds or leans off its support.
      EXPECT_TRUE(m.folds > 0 || m.angle > support.GetTolerance(0)[1]) << m.angle;
      continue;
    }
    EXPECT_LE(m.distance, r);
    EXPECT_EQ(m.turnedOver, 0);
    // The normal of the hairpin turns by more than a right angle between samples of the patches:
    // there the turn of the sheet itself shows, and the count against the sheet tells.
    if (!net.hairpin) {
      EXPECT_EQ(m.folds, 0);
    }
    EXPECT_LE(m.angle, support.GetTolerance(0)[1]);
    if (net.order == 2) {
      EXPECT_LE(m.curvature, support.GetTolerance(0)[2]);
    }
  }
}

const SupportedNet kNets[] = {
    {.name = "Tangent", .formerMisses = true},
    {.name = "TangentBothEnds", .bothEnds = true, .formerMisses = true},
    {.name = "TangentLocal", .correction = 1},
    {.name = "TangentFar1e4Reversed", .origin = 1e4, .reversed = true, .formerMisses = true},
    {.name = "TangentFar1e5", .origin = 1e5, .bothEnds = true, .formerMisses = true},
    {.name = "TangentRational", .rational = true, .bothEnds = true, .formerMisses = true},
    {.name = "Curvature", .order = 2, .formerMisses = true},
    {.name = "CurvatureBothEndsFar1e4Reversed",
     .origin = 1e4,
     .reversed = true,
     .order = 2,
     .bothEnds = true,
     .formerMisses = true},
    {.name = "CurvatureRationalFar1e5",
     .origin = 1e5,
     .rational = true,
     .order = 2,
     .bothEnds = true,
     .formerMisses = true},
    {.name = "NoSupport", .order = -1},
    // The former fill folded this net while the homogenisation slid its profiles off their rows.
    {.name = "NoSupportRational", .rational = true, .order = -1},
    {.name = "NoSupportRationalFar1e5Reversed",
     .origin = 1e5,
     .rational = true,
     .reversed = true,
     .order = -1},
    {.name = "NoSupportRationalLocal", .rational = true, .order = -1, .correction = 1},
    {.name = "NoSupportSteeperRational",
     .rational = true,
     .order = -1,
     .amplitude = 16,
     .weightAmplitude = 0.7,
     .formerMisses = true},
    {.name = "NoSupportWavierRational",
     .rational = true,
     .order = -1,
     .amplitude = 30,
     .formerMisses = true},
    {.name = "NoSupportWavierRationalFar1e4Reversed",
     .origin = 1e4,
     .rational = true,
     .reversed = true,
     .order = -1,
     .amplitude = 30,
     .formerMisses = true},
    {.name = "Hairpin", .order = -1, .hairpin = true},
    {.name = "HairpinTangent", .hairpin = true},
    {.name = "HairpinLocal", .order = -1, .hairpin = true, .correction = 1},
    {.name = "HairpinRationalFar1e4Reversed",
     .origin = 1e4,
     .rational = true,
     .reversed = true,
     .order = -1,
     .hairpin = true,
     .formerMisses = true},
};

std::string RowName(const testing::TestParamInfo<SupportedNet>& row) { return row.param.name; }

INSTANTIATE_TEST_SUITE_P(Family, NetSupportedFamiliesTest, testing::ValuesIn(kNets), RowName);

}  // namespace
}  // namespace galvorn
