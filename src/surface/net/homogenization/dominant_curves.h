#pragma once

#include <vector>

#include "galvorn/platform/geometry/curve_parameter.h"

namespace galvorn {

class QelCurve;
class QelFrFCompositeCurve;
class QelFrFNurbsMultiForm;
class QelGeoFactory;
class QelSoftwareConfiguration;

/// The elementary curves of a chain while they are rebuilt as NURBS curves: what the chain holds,
/// and the curve that replaces each one so far (the chain's own until it is rebuilt). The rebuilt
/// curves leave the factory with it unless they are kept.
struct DominantCurves {
  /// Reads every curve of the chain, with its limits, orientation and support side.
  DominantCurves(const QelFrFCompositeCurve& ccv, QelGeoFactory* factory);
  DominantCurves(const DominantCurves&) = delete;
  DominantCurves& operator=(const DominantCurves&) = delete;
  ~DominantCurves();

  /// Leaves the rebuilt curves in the factory.
  void Keep() { factory = nullptr; }

  int Count() const { return static_cast<int>(current.size()); }
  bool IsRebuilt(int c) const { return current[c] != input[c]; }
  /// The global parameter of curve c at t: the spans laid end to end from the start of the first
  /// curve, a reversed curve counted from its end.
  double GlobalParameter(int c, double t) const;
  /// A new chain of the current curves, with the configuration. A rebuilt curve brings its own
  /// limits, which are its limits in the chain; a curve left as it was keeps its limits in the
  /// chain, so that a relimitation of the input survives.
  QelFrFCompositeCurve* BuildChain(QelSoftwareConfiguration* configuration) const;

  QelGeoFactory* factory;
  std::vector<QelCurve*> current;
  std::vector<QelCurve*> input;
  std::vector<QelCrvLimits> limits;
  std::vector<int> orientations;
  std::vector<int> sides;
  std::vector<double> start;
  std::vector<double> end;
  /// The global parameter at the start of each curve, and at the end of the chain.
  std::vector<double> cumulative;
};

/// The NURBS multiform of a curve on its limits in the chain, in space for a curve on a surface.
/// With `linesByConverter` a line, or a line on a surface, comes from the curve converter (in
/// (u, v) for the latter) and is then cut to the limits.
QelFrFNurbsMultiForm* ElementaryMultiForm(QelGeoFactory* factory,
                                          QelSoftwareConfiguration* configuration,
                                          const QelCurve& curve, const QelCrvLimits& limits,
                                          bool linesByConverter);

/// How a curve on a surface is rebuilt: as a p-curve on its support, or as that p-curve fitted
/// into a curve of space within a tolerance.
struct OnSurfaceRebuild {
  bool fitted = true;
  double tolerance = 0.0;
};

/// The curve rebuilt as a NURBS: a NURBS curve as the curve of its multiform, a NURBS p-curve or a
/// line on a surface as `rule` says. Any other curve comes back as it is. New curves are the
/// factory's.
QelCurve* RebuildAsNurbs(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                         QelCurve* curve, const QelCrvLimits& limits, const OnSurfaceRebuild& rule);

/// The rule that removes knots which bound degenerate arcs next to imposed parameters.
struct ArcLengthRule {
  /// Within it an imposed parameter falls on a knot.
  double parameterTolerance = 0.0;
  /// An arc whose ends are closer than this, squared, is degenerate.
  double squaredLength = 0.0;
  /// Two parameters this close are one.
  double epsilon = 0.0;
  /// Knots that may still be removed; negative for no bound.
  int removable = -1;
};

/// Checks the knots of the form of `curve` against the imposed parameters, in any order, and
/// removes those that bound degenerate arcs next to them; the values removed are appended to
/// `removed`. Raises `QelFrFInputError` 0x20002 "QelLoftIsoLengthH-CheckArcLength" when an imposed
/// parameter meets no knot, and answers false, changing nothing, when fewer than two knots would
/// be kept.
bool CheckArcLength(const QelCurve& curve, QelFrFNurbsMultiForm& form, int m, const double* imposed,
                    const ArcLengthRule& rule, std::vector<double>& removed);

/// Raises the error of a failed arc-length check.
[[noreturn]] void RaiseArcLengthError();

/// The knot vector, or the trace " Error In QelKnotVector " and its error.
class QelKnotVector;
class QelTolerance;
QelKnotVector BuildKnotVector(const QelTolerance* tolerance, int degree, int periodic,
                              const std::vector<double>& knots,
                              const std::vector<int>& multiplicities);

}  // namespace galvorn
