/*
 * Approximates a surface, or three coordinate functions of (u, v), on a rectangle by one NURBS
 * surface within a tolerance. The two creation functions check the input, store it as an
 * ApproximatedSurface and pass it, with the level of the configuration, to SurfaceApproximation.
 * The setters of that operator only record settings, so they take effect at the next Run. Run
 * refuses input that refinement could not resolve, builds a SurfaceSource and leaves the fitting
 * to FitSurfaceAdaptively. The result stays in the operator, where the getters read it.
 */
#include "galvorn/platform/analysis/surface_approximation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pole_extent.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/numerics/function/function_xy.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "platform/analysis/fit/adaptive_fit.h"
#include "platform/analysis/search/operator_support.h"
#include "platform/analysis/surface_fit/surface_fit.h"

namespace galvorn {
namespace {

using namespace analysis;

/// The highest degree of the result; a higher one asked for is this.
constexpr int kMaxSurfaceDegree = 15;
/// A parameter rounds to this share of the span that holds it, with the margin that the fits take
/// for the rounding of their values.
constexpr double kParameterRoundingShare = 256 * std::numeric_limits<double>::epsilon();

/// What is approximated: a surface, or else one function per coordinate, on a rectangle.
struct ApproximatedSurface {
  // Decides the kind of input: when it is set the functions are not read, and when it is null all
  // three must be set. None of these pointers is owned, and Run reads through them, so the input
  // has to outlive the last Run.
  const QelSurface* surface = nullptr;
  const QelMathFunctionXY* functions[3] = {};
  QelMathInterval ranges[2];

  SurfaceSource Source() const {
    if (surface) return SurfaceSource(*surface, ranges[kU], ranges[kV]);
    return SurfaceSource(functions[0], functions[1], functions[2], ranges[kU], ranges[kV]);
  }

  /// Refuses a knot span that meets a range and is so much wider than it that the range's points
  /// are the rounding of the span's parameter: they step where no fit follows, and every cell
  /// about a step would be split to the limit of arcs.
  void RequireResolvedSpans() const {
    if (!surface) return;
    const QelKnotVector* knots[2] = {surface->GetKnotVectorU(), surface->GetKnotVectorV()};
    for (int d = kU; d <= kV; ++d) {
      if (!knots[d]) continue;
      const double low = ranges[d].GetStart(), high = ranges[d].GetEnd();
      for (int rank = 1; rank < knots[d]->GetNumberOfKnots(); ++rank) {
        const double start = knots[d]->GetKnotValue(rank), end = knots[d]->GetKnotValue(rank + 1);
        // A span that only touches the range at an end holds none of its inner points and is
        // skipped. A repeated knot inside the range gives a span of length 0, which passes the
        // check below.
        if (!(end > low && start < high)) continue;
        // The share is about 5.7e-14, so a span from 0 to 1e6 has a rounding of about 5.7e-8: a
        // range 1e-6 wide within it is accepted, one 1e-8 wide is refused.
        QelMathRequire(
            (end - start) * kParameterRoundingShare <= high - low, "knot span of the surface", [&] {
              return QelDescribeValue("from %g to %g, whose rounding %g is above the range %g wide",
                                      start, end, (end - start) * kParameterRoundingShare,
                                      high - low);
            });
      }
    }
  }

  /// Refuses a NURBS with a pole past the infinite length of the model, where the rounding of a
  /// coordinate outgrows any tolerance of the model: the cells about such a pole would be split to
  /// the limit of arcs.
  void RequirePolesWithinModel(const QelTolerance& tolerance) const {
    const auto* nurbs = surface ? QelCast<QelNurbsSurface>(surface->GetBasicSurface()) : nullptr;
    if (!nurbs) return;
    QelRequirePolesWithin(*nurbs, tolerance.GetInfiniteLength(),
                          "pole of the surface past the model size", QelInputErrorClass::kMath);
  }
};

// Returns the range unchanged so that it can be checked while it is assigned. Testing the start
// and the length covers the end too, and the comparison with 0 refuses an empty range such as [2,
// 2] as well as a reversed one.
QelMathInterval RequireRange(const QelMathInterval& range) {
  const double length = range.GetLength();
  QelMathRequire(std::isfinite(range.GetStart()) && std::isfinite(length) && length > 0, "interval",
                 [&] {
                   return QelDescribeValue("[%s, %s] is not a finite interval of some length",
                                           QelNumberText(range.GetStart()).c_str(),
                                           QelNumberText(range.GetEnd()).c_str());
                 });
  return range;
}

// Pairs each value with the tolerance of the same rank: 0.5 with 0.01 bans 0.49 to 0.51. Two empty
// lists give no bands.
std::vector<BannedBand> BandsOf(const QelRawColldouble& values,
                                const QelRawColldouble& tolerances) {
  // Has to come before the loop, which reads the tolerances by the ranks of the values.
  QelRequireEqual(tolerances.Size(), values.Size(), "number of banned tolerances",
                  "the number of banned values");
  std::vector<BannedBand> bands;
  for (int i = 1; i <= values.Size(); ++i) {
    const double value = RequireFinite(values[i], "banned parameter");
    const double tolerance = RequireTolerance(tolerances[i]);
    bands.push_back({value - tolerance, value + tolerance});
  }
  return bands;
}

class SurfaceApproximation final : public QelFrFApproxSurface {
 public:
  SurfaceApproximation(const QelGeoFactory* factory, short level, ApproximatedSurface input,
                       double tolerance)
      : _Factory(factory), _Input(input) {
    _Settings.tolerance = tolerance;
    // The first threshold that the level reaches wins, so they must stand from the highest down: a
    // lower one placed earlier would hide those after it.
    _Settings.climb = level >= QelVyrVersionLevel_ApproxSurface_DenseLinesWhereSamplesLieApart
                          ? PeakClimb::kDenseLinesWhereSamplesLieApart
                      : level >= QelVyrVersionLevel_ApproxSurface_KnotLinesOnSamplesInsideCells
                          ? PeakClimb::kKnotLinesOnSamplesInside
                      : level >= QelVyrVersionLevel_ApproxSurface_PeaksOfFunctionsFound
                          ? PeakClimb::kAlsoOnDenseLines
                      : level >= QelVyrVersionLevel_ApproxSurface_PeaksBetweenSamplesFound
                          ? PeakClimb::kAlsoOnInputKnots
                      : level >= QelVyrVersionLevel_ApproxSurface_UnfinishedClimbsGoOn
                          ? PeakClimb::kToTheTopFinished
                      : level >= QelVyrVersionLevel_ApproxSurface_PeaksClimbedToTheirTop
                          ? PeakClimb::kToTheTop
                          : PeakClimb::kThreeSweeps;
    _Settings.breakOrder =
        level >= QelVyrVersionLevel_ApproxSurface_BreaksTestedToTheThirdOrder ? 3 : 2;
    // When this is set, BreakOrder takes the order above as the least one tested and goes on up to
    // the internal continuity asked, as far as the degree allows.
    _Settings.breaksToContinuityAsked =
        level >= QelVyrVersionLevel_ApproxSurface_BreaksTestedToTheContinuityAsked;
    _ClosesInOnCrests = level >= QelVyrVersionLevel_ApproxSurface_FitsCloseInOnCrestsOfFunctions;
  }

  // The third argument is ignored. A degree of 20 is lowered to 15 before the check, so it is
  // accepted.
  void SetMaxDegrees(int u, int v, int) override {
    _Settings.axes[kU].degree = RequireFitDegree(std::min(u, kMaxSurfaceDegree));
    _Settings.axes[kV].degree = RequireFitDegree(std::min(v, kMaxSurfaceDegree));
  }
  // The degrees rise together from here, each up to its maximum: from 3 x 3 with maxima 5 x 3, the
  // trials are 3 x 3, 4 x 3 and 5 x 3, ending early at a first fit that passes.
  void SetStartingDegrees(int u, int v) override {
    _Settings.startDegrees[kU] = RequireFitDegree(std::min(u, kMaxSurfaceDegree));
    _Settings.startDegrees[kV] = RequireFitDegree(std::min(v, kMaxSurfaceDegree));
  }
  void SetMaxNbArcs(int u, int v) override {
    _Settings.axes[kU].maxArcs = RequireArcLimit(u);
    _Settings.axes[kV].maxArcs = RequireArcLimit(v);
  }
  // The cap in force may be higher, since a fit may use four times the checks of its first grid:
  // with 10 000 asked and a first grid of 6 000, it is 24 000.
  void SetMaxChecks(double checks) override {
    QelRequirePositive(RequireFinite(checks, "checks"), "checks", QelInputErrorClass::kMath);
    _Settings.maxChecks = checks;
  }
  // Measured in space along iso lines of the present fit, not in parameters. A cut that would
  // leave a narrower row is refused; zero or less sets no limit.
  void SetMinArcLength(double length) override {
    _Settings.minRowWidth = RequireFinite(length, "arc length");
  }
  void SetInternalContinuity(int u, int v) override {
    _Settings.axes[kU].internalContinuity = u;
    _Settings.axes[kV].internalContinuity = v;
  }
  // The fit clamps these orders to -1 through 2, where -1 leaves the border free.
  void SetSideContinuity(int u, int v) override {
    _Settings.sideOrders[kU] = u;
    _Settings.sideOrders[kV] = v;
  }
  void SetImposedKnots(const QelRawColldouble& u, const QelRawColldouble& v) override {
    _Settings.axes[kU].imposedKnots.assign(u.begin(), u.end());
    _Settings.axes[kV].imposedKnots.assign(v.begin(), v.end());
  }
  void SetBannedParameters(const QelRawColldouble& uValues, const QelRawColldouble& uTolerances,
                           const QelRawColldouble& vValues,
                           const QelRawColldouble& vTolerances) override {
    _Bands[kU] = BandsOf(uValues, uTolerances);
    _Bands[kV] = BandsOf(vValues, vTolerances);
  }
  void UseFiniteDifferences() override { _UseDifferences = true; }
  // Once rounds stop gaining, the fit gives up only if its distance at the Gauss points is above
  // this value; a negative one lets it give up at any distance.
  void SetMaxUsefulDeviation(double deviation) override {
    _Settings.maxUsefulDeviation = RequireFinite(deviation, "useful deviation");
  }
  void RefineAcrossNarrowFeatures() override { _Settings.closeInAcross = true; }

  int Run() override {
    // Cleared before the checks, so that a run they refuse does not leave the result of an earlier
    // one to be read.
    _Result.reset();
    RequireFitTolerance(_Settings.tolerance);
    _Input.RequireResolvedSpans();
    _Input.RequirePolesWithinModel(_Factory->GetTolerance() ? *_Factory->GetTolerance()
                                                            : QelGetDefaultTolerance());
    SurfaceSource source = _Input.Source();
    // Differences and bands must be set before the fit starts, because it reads breaks and places
    // its samples from the source as it is constructed.
    if (_UseDifferences) source.UseDifferences();
    for (int d = kU; d <= kV; ++d) source.SetBannedBands(d, _Bands[d]);
    // One direction without knots is enough. This is worked out here because it depends on the
    // source, not on the level alone.
    _Settings.closeInOnPeaks =
        _ClosesInOnCrests && (source.Knots(kU) == nullptr || source.Knots(kV) == nullptr);
    _Result = FitSurfaceAdaptively(source, _Settings);
    return 0;
  }

  // Null until a Run has completed. Each call asks the factory for a surface again, and the flat
  // copy of the poles relies on the spline and the grid ordering coordinates alike.
  QelNurbsSurface* GetSurface() const override {
    if (!_Result) return nullptr;
    const TensorSpline& spline = _Result->spline;
    QelMathGridOfPoints poles(spline.PoleCount(kU), spline.PoleCount(kV));
    std::copy(spline.poles.begin(), spline.poles.end(), poles.GetCoords());
    return _Factory->CreateNurbsSurface(spline.knots[kU], spline.knots[kV], false, poles);
  }

  // Includes the safety margin of the fit. Before a completed Run, 0 means that nothing was
  // measured.
  double GetMaxDeviation() const override { return _Result ? _Result->deviation : 0; }
  // Compares with the tolerance asked, while the fit accepts the rounding of the values when that
  // is larger. With a tolerance of 1e-9 and a rounding of 1e-8, a deviation of 5e-9 ends the fit
  // as passed, yet gives 1 here.
  int GetDiagnosis() const override {
    return _Result && (_Result->deviation > _Settings.tolerance || _Result->unfinished) ? 1 : 0;
  }

 private:
  const QelGeoFactory* _Factory;
  ApproximatedSurface _Input;
  SurfaceFitSettings _Settings;
  // Kept apart from the settings because they belong to the source, which each Run builds anew.
  std::vector<BannedBand> _Bands[2];
  bool _UseDifferences = false;
  /// Whether the level closes in on crests of an input without knots.
  bool _ClosesInOnCrests = false;
  std::optional<SurfaceFitResult> _Result;
};

}  // namespace

// The floor under the tolerance: for values of this magnitude, the fit judges by the larger of the
// two.
double QelApproxSurfaceRounding(double magnitude) { return SurfaceRounding(magnitude); }

QelFrFApproxSurface* QelCreateFrFApproxSurface(const QelGeoFactory* factory,
                                               const QelSoftwareConfiguration* configuration,
                                               const QelSurface* surface,
                                               const QelSurLimits& limits, double tolerance,
                                               QelSkillValue skill) {
  RequireInput(surface, "surface");
  // Empty limits stand for the whole surface, so the surface must have been checked for null
  // before this line.
  const QelSurLimits& used = limits.IsEmpty() ? surface->GetLimits() : limits;
  ApproximatedSurface input;
  input.surface = surface;
  input.ranges[kU] = RequireRange({used.GetULow(), used.GetUHigh()});
  input.ranges[kV] = RequireRange({used.GetVLow(), used.GetVHigh()});
  return CreateOperator<SurfaceApproximation>(skill, FactoryOf(factory, *surface),
                                              GetVyrLevel(configuration), input, tolerance);
}

QelFrFApproxSurface* QelCreateFrFApproxSurface(
    const QelGeoFactory* factory, const QelSoftwareConfiguration* configuration,
    const QelMathFunctionXY* x, const QelMathFunctionXY* y, const QelMathFunctionXY* z,
    const QelMathInterval& u, const QelMathInterval& v, double tolerance, QelSkillValue skill) {
  ApproximatedSurface input;
  input.functions[0] = RequireInput(x, "function");
  input.functions[1] = RequireInput(y, "function");
  input.functions[2] = RequireInput(z, "function");
  input.ranges[kU] = RequireRange(u);
  input.ranges[kV] = RequireRange(v);
  // The factory is required here, as functions offer no surface from which one could be found.
  return CreateOperator<SurfaceApproximation>(skill, RequireInput(factory, "factory"),
                                              GetVyrLevel(configuration), input, tolerance);
}

}  // namespace galvorn
