#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/surface/net/net_fill.h"
#include "galvorn/surface/net/net_mesh.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "panel.h"

namespace galvorn::gallery {
namespace {

constexpr int kLevel = 3;
constexpr int kCorrection = 2;

/// The cubic c0 + c1 t + c2 t² + c3 t³ for t = a + b u, u on [0, 1], as the four ordinates of a
/// Bezier arc in u.
std::vector<double> BezierOrdinates(double a, double b, double c0, double c1, double c2,
                                    double c3) {
  // The same cubic in powers of u.
  const double e0 = c0 + c1 * a + c2 * a * a + c3 * a * a * a;
  const double e1 = c1 * b + 2 * c2 * a * b + 3 * c3 * a * a * b;
  const double e2 = c2 * b * b + 3 * c3 * a * b * b;
  const double e3 = c3 * b * b * b;
  return {e0, e0 + e1 / 3, e0 + 2 * e1 / 3 + e2 / 3, e0 + e1 + e2 + e3};
}

/// z = 15 t (1 − t) + 10 s² (1 − s) + 8 t s over x = 100 t, y = 100 s: cubic along both, so its
/// lines of constant t and s are Bezier arcs that cross exactly. Each runs a tenth beyond the net
/// at both ends, for the mesh to trim.
QelCurve* Arc(const QelGeoFactory& factory, bool alongX, double fixed) {
  constexpr double a = -0.1, b = 1.2;
  const std::vector<double> z =
      alongX ? BezierOrdinates(a, b, 10 * fixed * fixed * (1 - fixed), 15 + 8 * fixed, -15, 0)
             : BezierOrdinates(a, b, 15 * fixed * (1 - fixed), 8 * fixed, 10, -10);
  QelMathSetOfPoints poles(4);
  for (int i = 0; i < 4; ++i) {
    const double along = 100 * (a + b * i / 3);
    poles[i] =
        alongX ? QelMathPoint(along, 100 * fixed, z[i]) : QelMathPoint(100 * fixed, along, z[i]);
  }
  return factory.CreateNurbsCurve(QelKnotVector::CreateClamped(3, std::vector<double>{0, 1}, 4),
                                  false, poles);
}

void DrawChain(const QelFrFCompositeCurve& chain, Panel& panel) {
  std::vector<QelMathPoint>& line = panel.lines.emplace_back();
  for (int c = 0; c < chain.GetNumberOfCurves(); ++c) {
    const QelCurve* curve = chain.GetCurve(c);
    const QelCrvLimits limits = chain.GetCurveLimits(c);
    for (int s = 0; s <= 40; ++s) {
      line.push_back(SeenFromFront(curve->EvalPoint(QelCrvParam(s / 40.0, limits))));
    }
  }
}

/// The largest distance to the nearest patch from 51 points of the given curve, over the part of
/// it that lies inside the net (the arcs run a tenth beyond it at both ends).
double DistanceToPatches(const QelGeoFactory* factory, const QelCurve& curve,
                         const std::vector<const QelSurface*>& patches) {
  double worst = 0;
  const QelCrvLimits limits = curve.GetLimits();
  for (int s = 0; s <= 50; ++s) {
    const double ratio = (1 + 10 * s / 50.0) / 12;  // from 1/12 to 11/12 of the arc
    const QelMathPoint point = curve.EvalPoint(QelCrvParam(ratio, limits));
    worst = std::max(worst, DistanceToNearestSurface(factory, point, patches));
  }
  return worst;
}

}  // namespace

Panel FillANet() {
  Panel panel;
  panel.title = "A surface through three guides and four profiles";
  const QelGeoFactoryPtr factory(VyrCreateRootContainer());
  QelSoftwareConfiguration* newest = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  std::vector<QelChainRef> chains;
  std::vector<QelFrFCompositeCurve*> guides, profiles;
  for (const double s : {0.0, 0.45, 1.0}) {
    chains.push_back(QelMakeForwardChain({Arc(*factory, true, s)}, newest));
    guides.push_back(chains.back().Get());
  }
  for (const double t : {0.0, 0.3, 0.65, 1.0}) {
    chains.push_back(QelMakeForwardChain({Arc(*factory, false, t)}, newest));
    profiles.push_back(chains.back().Get());
  }

  const auto start = std::chrono::steady_clock::now();
  const std::unique_ptr<QelFrFNetMesh> mesh(
      QelFrFCreateNetMesh(factory.get(), newest, int(guides.size()), guides.data(), 1,
                          int(profiles.size()), profiles.data(), 1, kLevel, QelSkillAdvanced));
  mesh->SetTrimModes(1, 1);
  mesh->Run();
  QelFrFLoftWeightFunctionDef weights[] = {QelFrFLoftLinearWeight, QelFrFLoftLinearWeight,
                                           QelFrFLoftLinearWeight};
  const std::unique_ptr<QelFrFNetFill> fill(QelFrFCreateNetFill(
      mesh.get(), QelMovingFrameOrtho, weights, QelFrFLoftParametricMapping, QelSkillAdvanced));
  fill->SetC2CorrectionMode(kCorrection);
  fill->Run();
  std::vector<const QelSurface*> patches;
  int poles = 0;
  for (int i = 0; i < fill->GetNumberOfPatchesU(); ++i) {
    for (int j = 0; j < fill->GetNumberOfPatchesV(); ++j) {
      const QelNurbsSurface* patch = fill->GetSurface(i, j);
      patches.push_back(patch);
      poles += patch->GetNumberOfControlPointsU() * patch->GetNumberOfControlPointsV();
    }
  }
  const std::chrono::duration<double, std::milli> time = std::chrono::steady_clock::now() - start;

  // The net as the mesh trimmed it in grey, then the patches. Each given curve is measured
  // against the patches.
  const double resolution = factory->GetResolution(0);
  for (int i = 0; i < mesh->GetNumberOfGuides(); ++i) DrawChain(*mesh->GetGuide(i), panel);
  for (int j = 0; j < mesh->GetNumberOfProfiles(); ++j) DrawChain(*mesh->GetProfile(j), panel);
  panel.inputs = panel.lines.size();
  for (const QelChainRef& chain : chains) {
    panel.deviation = std::max(
        panel.deviation, DistanceToPatches(factory.get(), *chain.Get()->GetCurve(0), patches));
  }
  for (const QelSurface* patch : patches) DrawFrontIsoLines(*patch, 6, panel);
  panel.tolerance = resolution;
  panel.asked = "a net of 3 guides and 4 profiles";
  const char* patchWord = patches.size() == 1 ? " patch, " : " patches, ";
  panel.size = std::to_string(patches.size()) + patchWord + std::to_string(poles) + " poles";
  char caption[240];
  std::snprintf(caption, sizeof caption,
                "asked: %zu guides, %zu profiles, mesh level %d, frame type %d, C2 correction %d; "
                "%zu %s, %d poles; deviation %.1e (resolution %.0e); %.2f ms",
                guides.size(), profiles.size(), kLevel, int(QelMovingFrameOrtho), kCorrection,
                patches.size(), patches.size() == 1 ? "patch" : "patches", poles, panel.deviation,
                resolution, time.count());
  panel.caption = caption;
  return panel;
}

}  // namespace galvorn::gallery
