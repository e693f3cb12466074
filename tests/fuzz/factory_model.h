#pragma once

// What the families of the factory fuzzer share: the input before and after its spoils, the model
// it is made in, the families' curves and patches, and the measures that judge a result.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "factory_input.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn::factory_fuzz {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

/// A small generator seeded by the shape byte: the uneven knots and pole shifts of the family.
class Shape {
 public:
  explicit Shape(std::uint8_t seed) : _State(0x9e3779b97f4a7c15ull ^ seed) {}
  double Real(double low, double high) {
    _State = _State * 6364136223846793005ull + 1442695040888963407ull;
    return low + (high - low) * static_cast<double>(_State >> 11) * 0x1p-53;
  }

 private:
  std::uint64_t _State;
};

/// A cubic spline curve (one row) or surface (rows in u), before it is made: the spoils change it.
struct Spline {
  std::vector<double> knotsU, knotsV;  // distinct values, clamped, inner knots simple
  int rows = 1;
  std::vector<QelMathPoint> poles;
  std::vector<double> weights;  // empty when polynomial
  bool IsSurface() const { return rows > 1; }
};

/// Where the model lies: a unit-scale point p goes to origin + scale p.
struct Placement {
  double scale = 1;
  QelMathVector origin;
  QelMathPoint operator()(const QelMathPoint& p) const {
    return QelMathPoint(origin + QelMathVector(p) * scale);
  }
};

/// The spoiled input of one operator: its splines in their roles, a tolerance, the operator's one
/// number (a radius, a distance, a tension, a scaling), its option, and where its factory lies.
struct Input {
  Placement place;
  double factoryScale = 1;
  int variant = 0;
  bool reversed = false;
  std::vector<Spline> splines;
  std::vector<bool> present;
  double tolerance = 1e-3;
  double value = 1;
  int option = 0;
  bool curvesKept = true;      // no spoil moved, reshaped, reversed or dropped a curve
  bool rational = false;       // the family byte's rational bit
  std::uint8_t shapeByte = 0;  // replayed by the families that read their layout again
};

/// Runs a curve backwards, or puts the u rows of a surface in the other order.
void Reverse(Spline& spline);

/// Aborts with the finding's description: a failure reported as success.
[[noreturn]] void Finding(const char* what);

/// The same with the figure measured and the one allowed.
[[noreturn]] void Finding(const char* what, double measured, double allowed);

/// Whether every coordinate is finite.
bool Finite(const QelMathPoint& point);

/// Whether the knots of a direction are finite and in order.
bool SoundKnots(const QelKnotVector* knots);

/// What a surface holds besides its points: limits that are finite, of some extent in both
/// directions and within the maximal ones, and for a spline finite knots in order, finite poles
/// and positive finite weights.
void CheckSurfaceData(const QelSurface& surface);

/// Samples a result surface of a success on a 9 x 9 grid, with its first derivatives, once its
/// data are found sound.
void CheckSurface(const QelSurface* surface);

/// The model of one input: its factory (at the scale the spoils chose) and its curves, which the
/// chains hold; the chains go before the factory.
struct Model {
  explicit Model(const Input& input)
      : factory(VyrCreateRootContainer("QelGeoFactory",
                                       ConvertScaleToScaleCategory(input.factoryScale))) {}
  QelGeoFactoryPtr factory;
  QelSoftwareConfiguration* newest = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  std::vector<QelChainRef> chains;
};

/// A curve the factory made must be finite wherever it is read, or the operators are not to blame.
void CheckCurve(const QelCurve* curve);

/// The curve of a spline, made by the factory and found finite.
QelNurbsCurve* MakeCurve(const Model& model, const Spline& spline);

/// The surface of a spline of several rows, made by the factory and found sound.
QelNurbsSurface* MakeSurface(const Model& model, const Spline& spline);

/// Whether every pole of the input lies within the model's infinite length: beyond it the curves
/// are not the model's, and only their soundness is read.
bool InsideModel(const Model& model, const Input& input);

/// The chain of spline k, or null when a spoil dropped it.
QelFrFCompositeCurve* ChainOf(Model& model, const Input& input, std::size_t k);

/// Chains of the splines first to last, the dropped ones left out.
std::vector<QelFrFCompositeCurve*> ChainsOf(Model& model, const Input& input, std::size_t first,
                                            std::size_t last);

/// The least distance from points to some surfaces: one distance operator a surface, moved from
/// point to point, so that each builds its search of the surface once. The newest search halves a
/// thin cell along its length, where the former one kept halving it across to its bounds, and
/// bounds a piece without area along its line, where the former one halves it to its bounds.
class DistanceToSurfaces {
 public:
  DistanceToSurfaces(const Model& model, const std::vector<const QelSurface*>& surfaces) {
    for (const QelSurface* surface : surfaces)
      _Distances.emplace_back(QelCreateDistanceMin(model.factory.get(), model.newest,
                                                   QelMathPoint(), surface, QelSkillAdvanced));
  }
  double operator()(const QelMathPoint& point) const {
    double least = kInfinity;
    for (const std::unique_ptr<QelDistanceMinPtSur>& distance : _Distances) {
      distance->SetPoint(point);
      distance->Run();
      least = std::min(least, distance->GetDistance());
    }
    return least;
  }

 private:
  std::vector<std::unique_ptr<QelDistanceMinPtSur>> _Distances;
};

/// The least distance from points to the curves of a chain, within the chain's limits of each:
/// one distance operator a curve, moved from point to point.
class DistanceToChain {
 public:
  DistanceToChain(const Model& model, const QelFrFCompositeCurve& chain) {
    for (int i = 0; i < chain.GetNumberOfCurves(); ++i) {
      _Distances.emplace_back(QelCreateDistanceMin(model.factory.get(), QelMathPoint(),
                                                   chain.GetCurve(i), QelSkillAdvanced));
      _Distances.back()->SetLimits(chain.GetCurveLimits(i));
    }
  }
  double operator()(const QelMathPoint& point) const {
    double least = kInfinity;
    for (const std::unique_ptr<QelDistanceMinPtCrv>& distance : _Distances) {
      distance->SetPoint(point);
      distance->Run();
      least = std::min(least, distance->GetDistance());
    }
    return least;
  }

 private:
  std::vector<std::unique_ptr<QelDistanceMinPtCrv>> _Distances;
};

/// The points of a surface on a grid of (n + 1) x (n + 1) even parameters of its limits.
std::vector<QelMathPoint> GridOf(const QelSurface& surface, int n);

/// The largest distance from the points of the chains, 65 on each of their curves, to the
/// patches.
double FarthestOnChains(const Model& model, const std::vector<QelFrFCompositeCurve*>& chains,
                        const std::vector<const QelSurface*>& patches, double& reach);

/// A cubic on uneven knots whose poles follow `at` on [0, 1] at uneven parameters; rational with
/// weights between 0.7 and 1.4 when asked, backwards when asked.
template <class At>
Spline Curve(Shape& shape, const Placement& place, int poles, bool rational, bool reversed, At at) {
  Spline spline;
  spline.knotsU = {0};
  for (int k = 0; k < poles - 3; ++k)
    spline.knotsU.push_back(spline.knotsU.back() + shape.Real(0.5, 2));
  for (int i = 0; i < poles; ++i) {
    const bool inner = i > 0 && i < poles - 1;
    const double t = (i + (inner ? shape.Real(-0.25, 0.25) : 0.0)) / (poles - 1);
    spline.poles.push_back(place(at(t)));
    if (rational) spline.weights.push_back(inner ? shape.Real(0.7, 1.4) : 1.0);
  }
  if (reversed) Reverse(spline);
  return spline;
}

/// A space wave along x, raised by `lift` along y.
Spline Wave(Shape& shape, const Placement& place, bool rational, bool reversed, double lift);

/// A profile from the point a to the point b (unit-scale), bulging along `bulge`.
Spline Arch(Shape& shape, const Placement& place, bool rational, const QelMathPoint& a,
            const QelMathPoint& b, const QelMathVector& bulge);

/// A bicubic patch of 5 x 5 poles over some 40 x 30 with a wavy net, from x0 along x.
Spline Patch(Shape& shape, const Placement& place, bool rational, double x0);

/// The Greville abscissae of a clamped cubic on distinct knots: the means of three knots in a row.
std::vector<double> Greville(const std::vector<double>& distinct);

/// A placed point back at unit scale.
QelMathPoint Unplaced(const Placement& place, const QelMathPoint& point);

/// The largest distance from points to the surface, by the platform's nearest point.
double FarthestFrom(const Model& model, const QelSurface& surface,
                    const std::vector<QelMathPoint>& points);

/// The largest norm of the points, which bounds the rounding of a distance between them.
double Reach(const std::vector<QelMathPoint>& points);

/// The run of an operator's family: it makes the model's curves of the input, calls the operator
/// and judges what it answers.
using FamilyRun = void(Model& model, const Input& input);

/// The valid input of the curve operators and of the surface operators that the fuzzer's own file
/// does not hold (see curve_families.cpp and surface_families.cpp), and their runs.
void MakeCurveSplines(Operator op, Shape& shape, Input& input, bool rational, bool reversed,
                      double gap);
void MakeSurfaceEditingSplines(Operator op, Shape& shape, Input& input, bool rational,
                               bool reversed, double gap);
/// The same for the chain and conversion operators of chain_families.cpp.
void MakeChainSplines(Operator op, Shape& shape, Input& input, bool rational, bool reversed,
                      double gap);
FamilyRun RunSpineFit, RunConcatenation, RunBlendCurve, RunMatchCurve, RunBreakCurve,
    RunCurveDegree, RunSegmentation, RunPointSmoothing, RunCurveExtension, RunCurveIntersection,
    RunPointChainDistance, RunCnToC2, RunMixCurves;
FamilyRun RunSurfaceDegree, RunSurfaceExtension, RunSkinning, RunSurfaceExtrapolation, RunOneArc,
    RunHomogenization, RunGlobalDeformation, RunSurfaceConversion;
FamilyRun RunChainMapping, RunQualityAnalysis, RunChainToWire, RunExactExtraction,
    RunSurfacePointInterpolation;
void MakeNetSplines(Operator op, Shape& shape, Input& input);
FamilyRun RunSweepOrdering, RunOrientationComparison, RunParamOrdering, RunNetTrim,
    RunNetAdaptation, RunNetFrame, RunMultiSmoothing;
void MakeSupportSplines(Operator op, Shape& shape, Input& input);
FamilyRun RunProjection, RunExtrudedPiece, RunPocketWall, RunEdgeCurve;

}  // namespace galvorn::factory_fuzz
