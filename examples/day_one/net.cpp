// A surface through a net of three guides and four profiles drawn on the graph of
// z = 6 sin(x / 30) cos(y / 25), away from the origin and on uneven spacings. The net mesh comes
// first: it makes the curves compatible and meet at their crossings; the net fill then passes a
// surface through the mesh's curves. The program measures, from the surface, how far the mesh's
// curves and the given ones are from it, and fails when the mesh's curves are farther than the
// resolution (the local C2 correction keeps the surface that close) or the given curves farther
// than the mesh moved them plus the resolution.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "galvorn/curve.h"
#include "galvorn/platform.h"
#include "galvorn/surface.h"
#include "galvorn/sweep.h"

namespace {

using namespace galvorn;

const QelMathPoint kOrigin(2000, -800, 40);

QelMathPoint OnGraph(double x, double y) {
  return kOrigin + QelMathVector(x, y, 6 * std::sin(x / 30) * std::cos(y / 25));
}

/// The C2 cubic through the points of the graph at the given (x, y); one chain of it.
QelChainRef Curve(const QelGeoFactory& factory, QelSoftwareConfiguration* configuration,
                  const std::vector<QelMathPoint>& points) {
  QelMathSetOfPointsND set(3);
  for (const QelMathPoint& p : points) set.AddPoint(p.Data());
  return QelMakeForwardChain({factory.CreateInterpolatingCurve(set)}, configuration);
}

/// The largest distance from points along the chain to the nearest of the surfaces.
double Farthest(const QelGeoFactory* factory, QelFrFCompositeCurve& chain,
                const std::vector<QelNurbsSurface*>& surfaces) {
  double farthest = 0;
  for (int c = 0; c < chain.GetNumberOfCurves(); ++c) {  // from 0
    const QelCurve* curve = chain.GetCurve(c);
    const QelCrvLimits limits = chain.GetCurveLimits(c);  // the part of the curve in the chain
    for (int i = 0; i <= 60; ++i) {
      const QelMathPoint p = curve->EvalPoint(QelCrvParam(i / 60.0, limits));
      double nearest = 1e300;
      for (const QelNurbsSurface* surface : surfaces) {
        const std::unique_ptr<QelDistanceMinPtSur> foot(
            QelCreateDistanceMin(factory, nullptr, p, surface));
        if (foot->HasSolution()) nearest = std::min(nearest, foot->GetDistance());
      }
      farthest = std::max(farthest, nearest);
    }
  }
  return farthest;
}

}  // namespace

int main() {
  const QelGeoFactoryPtr factory(VyrCreateRootContainer());
  QelSoftwareConfiguration* newest = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  const double resolution = factory->GetResolution(0);
  const double guideY[3] = {0, 17, 45}, profileX[4] = {0, 22, 61, 100};

  try {
    // Each curve passes through its crossings with the other family, and a few points between.
    std::vector<QelChainRef> guides, profiles;
    for (double y : guideY) {
      std::vector<QelMathPoint> points;
      for (double x : {0.0, 9.0, 22.0, 40.0, 61.0, 83.0, 100.0}) points.push_back(OnGraph(x, y));
      guides.push_back(Curve(*factory, newest, points));
    }
    for (double x : profileX) {
      std::vector<QelMathPoint> points;
      for (double y : {0.0, 8.0, 17.0, 30.0, 45.0}) points.push_back(OnGraph(x, y));
      profiles.push_back(Curve(*factory, newest, points));
    }
    std::vector<QelFrFCompositeCurve*> guideChains, profileChains;
    for (const QelChainRef& g : guides) guideChains.push_back(g.Get());
    for (const QelChainRef& p : profiles) profileChains.push_back(p.Get());

    // The mesh at level 3 relimits, homogenises and adapts; dominant indices count from 1.
    std::unique_ptr<QelFrFNetMesh> mesh(
        QelFrFCreateNetMesh(factory.get(), newest, 3, guideChains.data(), 1, 4,
                            profileChains.data(), 1, 3, QelSkillBasic));
    std::unique_ptr<QelFrFNetFill> fill(QelFrFCreateNetFill(
        mesh.get(), QelMovingFrameOrtho, nullptr, QelFrFLoftParametricMapping, QelSkillAdvanced));
    fill->SetC2CorrectionMode(1);
    fill->Run();

    std::vector<QelNurbsSurface*> surfaces;  // handed to us: they stay in the factory
    for (int i = 0; i < fill->GetNumberOfPatchesU(); ++i) {
      for (int j = 0; j < fill->GetNumberOfPatchesV(); ++j)
        surfaces.push_back(fill->GetSurface(i, j));
    }
    double movedGuides = 0, movedProfiles = 0;
    mesh->GetMaxDeviations(movedGuides, movedProfiles);

    double meshOff = 0, givenOff = 0;
    for (int i = 0; i < mesh->GetNumberOfGuides(); ++i)
      meshOff = std::max(meshOff, Farthest(factory.get(), *mesh->GetGuide(i), surfaces));
    for (int j = 0; j < mesh->GetNumberOfProfiles(); ++j)
      meshOff = std::max(meshOff, Farthest(factory.get(), *mesh->GetProfile(j), surfaces));
    for (QelFrFCompositeCurve* chain : guideChains)
      givenOff = std::max(givenOff, Farthest(factory.get(), *chain, surfaces) - movedGuides);
    for (QelFrFCompositeCurve* chain : profileChains)
      givenOff = std::max(givenOff, Farthest(factory.get(), *chain, surfaces) - movedProfiles);

    std::printf(
        "net: %zu patches; the mesh's curves are %.2g from them, the given ones %.2g "
        "farther than the mesh moved them (%.2g, %.2g); resolution %g\n",
        surfaces.size(), meshOff, givenOff, movedGuides, movedProfiles, resolution);
    if (surfaces.empty() || !(meshOff <= resolution) || !(givenOff <= resolution)) return 1;
  } catch (const QelError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
