/*
 * Extracts combs along a line lying on a surface, following the support into one of two routes.
 * When StripSupport accepts the surface, FrameTheStrip finds the piece of it beside the line,
 * BuildStripPatch cuts and orients that piece, and the comb is read from its pole rows. Otherwise
 * ExtractWithoutStrip lays straight rows on a plane or runs a tangent extraction. Results come
 * back as a multiform, as a QelFrFCombMF or, for planes, as a line on a new NURBS surface. The
 * direction across always derives from the surface normal, the line's tangent and the product
 * orientation * side.
 */
#include "galvorn/surface/fill/comb_extraction.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "fill_tools.h"
#include "galvorn/comb/tangent_extraction.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/geometric_type.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/fill/comb_strip.h"

namespace galvorn {
namespace {

// The configuration handed to the patch constructors: none in the earlier behaviour.
QelSoftwareConfiguration* PatchConfiguration(QelSoftwareConfiguration* configuration) {
  return GetVyrLevel(configuration, "") >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV13
             ? configuration
             : nullptr;
}

// D = orientation * side * (N x T) at a ratio of the limits, T the line's unit tangent.
QelMathVector CombDirection(const QelPLine& line, const QelSurface& support,
                            const QelCrvLimits& limits, double ratio, int orientation, int side) {
  // Ratio 0 is the start of the limits and 1 the end. Multiplying by orientation amounts to using
  // the tangent of the line as oriented, so `side` keeps its meaning when the line is run
  // backwards. The result is not normalised here.
  const QelCrvParam param(ratio, limits);
  QelMathVector normal;
  support.EvalNormal(line.EvalSurParam(param), normal);
  const QelMathVector tangent = Normalised(line.EvalFirstDeriv(param));
  return normal.Cross(tangent) * static_cast<double>(orientation * side);
}

// Whether the comb is the surface's own pole rows: a non-rational NURBS support that is no plane.
const QelNurbsSurface* StripSupport(const QelSurface& support) {
  // The returned pointer is the support itself and is not owned. Null sends the caller to
  // ExtractWithoutStrip, which happens for planes, rational NURBS and surfaces of other types.
  if (support.IsATypeOf(QelPlaneType) || !support.IsATypeOf(QelNurbsSurfaceType)) return nullptr;
  const auto* nurbs = dynamic_cast<const QelNurbsSurface*>(&support);
  if (nurbs == nullptr || nurbs->IsRational()) return nullptr;
  return nurbs;
}

// The strip of the support next to an iso line: the span of the knots across that the line
// starts or ends, and the range along it.
struct StripFrame {
  int iso = 0;  // 1: u constant, 2: v constant, else none
  // True when the strip lies on the lower side of the line across, so that the line is the strip's
  // high end.
  bool backward = false;
  int lineSense = 1;        // +1 when the line runs with the surface parameter
  double range[2][2] = {};  // [u or v][low, high]
  int sign = 1;             // +1 when D points towards the strip
};

// Works out which part of the surface forms the strip, without changing the surface. A line that
// is not iso leaves with the full range, iso 0 and sign 1, so BuildStripPatch inverts nothing for
// it.
StripFrame FrameTheStrip(const QelGeoFactory& factory, const QelPLine& line,
                         const QelNurbsSurface& surface, const QelCrvLimits& limits,
                         int orientation, int side) {
  StripFrame frame;
  const QelSurLimits& bounds = surface.GetMaxLimits();
  const double low[2] = {bounds.GetULow(), bounds.GetVLow()};
  const double high[2] = {bounds.GetUHigh(), bounds.GetVHigh()};
  for (int d = 0; d < 2; ++d) {
    frame.range[d][0] = low[d];
    frame.range[d][1] = high[d];
  }
  const QelSurParam a = line.EvalSurParam(QelCrvParam(0.0, limits));
  const QelSurParam b = line.EvalSurParam(QelCrvParam(1.0, limits));
  const QelIsoParameter iso = line.GetIsoParameter();
  frame.iso = iso == QelIsoParameterU ? 1 : iso == QelIsoParameterV ? 2 : 0;
  if (frame.iso == 0) return frame;

  // along: the index of the parameter the line runs with; across: the constant one.
  const int along = frame.iso == 1 ? 1 : 0;
  const int across = 1 - along;
  const double av[2] = {a.GetU(), a.GetV()};
  const double bv[2] = {b.GetU(), b.GetV()};
  // On an iso line the parameter across is constant, so the start point alone supplies it.
  const double fixed = av[across];
  double lo = std::min(av[along], bv[along]);
  double hi = std::max(av[along], bv[along]);
  // A line running from 0.8 down to 0.2 gives lo 0.2, hi 0.8 and lineSense -1; the range stays
  // ascending and the sense is kept apart.
  frame.lineSense = bv[along] >= av[along] ? 1 : -1;
  auto at = [&](double t) {
    return along == 1 ? surface.EvalPoint(surface.CreateParam(fixed, t))
                      : surface.EvalPoint(surface.CreateParam(t, fixed));
  };
  // Ends are compared as points in space, since a parameter gap says nothing about length. An end
  // closer to the surface's border than the resolution snaps onto it exactly, which spares the
  // split a sliver.
  const double r0 = factory.GetResolution(0);
  if ((at(lo) - at(low[along])).Norm() < r0) lo = low[along];
  if ((at(hi) - at(high[along])).Norm() < r0) hi = high[along];
  frame.range[along][0] = lo;
  frame.range[along][1] = hi;

  // The knot span across that holds the line, the nearer of its ends deciding the strip.
  const QelKnotVector& knots = across == 0 ? *surface.GetKnotVectorU() : *surface.GetKnotVectorV();
  const int count = knots.GetNumberOfKnots();
  // A line on the last knot lies in none of the half-open spans tested below, so the last span is
  // the starting value.
  int span = count - 1;
  for (int i = 1; i < count; ++i) {
    if (knots.GetKnotValue(i) <= fixed && fixed < knots.GetKnotValue(i + 1)) {
      span = i;
      break;
    }
  }
  const double k0 = knots.GetKnotValue(span);
  const double k1 = knots.GetKnotValue(span + 1);
  // With knots 0, 1 and 2: a line at 0.25 gives the strip [0.25, 1], and one at 0.75 is nearer to
  // 1 and gives [0, 0.75] with backward set. At 2 the last span applies and the strip is [1, 2],
  // backward. At 0.5 the distances tie and the strip is [0.5, 1]. Taking the farther end keeps the
  // strip from having zero width.
  frame.backward = std::fabs(fixed - k0) > std::fabs(k1 - fixed);
  frame.range[across][0] = frame.backward ? k0 : fixed;
  frame.range[across][1] = frame.backward ? fixed : k1;

  const QelMathVector direction =
      Normalised(CombDirection(line, surface, limits, 0.5, orientation, side));
  QelMathVector su, sv;
  // The derivative across is su for a constant u and sv for a constant v. Sigma tells whether D
  // goes with rising values of that parameter, judged at the middle of the line.
  surface.EvalFirstDeriv(line.EvalSurParam(QelCrvParam(0.5, limits)), su, sv);
  const int sigma = direction.Dot(frame.iso == 1 ? su : sv) >= 0.0 ? 1 : -1;
  // A backward strip extends towards falling values, so the sign flips: D towards rising u with a
  // backward strip gives -1, meaning that D points away from the strip.
  frame.sign = frame.backward ? -sigma : sigma;
  return frame;
}

// The patch of the strip, oriented so that its first row across is the line and its rows run
// along the line in its orientation; degree across at least `minimumRows` - 1.
std::unique_ptr<QelFrFNurbsBipar> BuildStripPatch(QelSoftwareConfiguration* configuration,
                                                  const QelNurbsSurface& surface,
                                                  const QelTolerance* tolerance,
                                                  const StripFrame& frame, int orientation,
                                                  int minimumRows) {
  auto patch = std::make_unique<QelFrFNurbsBipar>(configuration, &surface, nullptr, tolerance);
  const QelSurLimits& limits = surface.GetLimits();
  // The split is made only when the range is narrower than the surface in some direction; a range
  // that covers it leaves the patch whole.
  if (frame.range[0][0] > limits.GetULow() || frame.range[0][1] < limits.GetUHigh() ||
      frame.range[1][0] > limits.GetVLow() || frame.range[1][1] < limits.GetVHigh()) {
    patch->ActiveSplit(frame.range[0], frame.range[1]);
  }
  if (frame.iso == 1) {
    // The line runs along v here, so the rows across are counted in u. The strip lies within one
    // knot span, where each degree added brings one more row: 2 rows with minimumRows 3 are raised
    // by 1. This has to follow the split, because over several spans the same raise would add more
    // poles.
    const int raise = minimumRows - patch->GetNumberOfCPsU();
    if (raise > 0) patch->IncreaseDegreeU(raise);
    // Two reversals cancel: a line against the parameter with orientation -1 already runs as
    // wanted.
    if (frame.lineSense * orientation == -1) patch->InvertV();
    // The line sits on the high end of a backward strip; inverting across makes it the first row,
    // which the callers read from.
    if (frame.backward) patch->InvertU();
  } else if (frame.iso == 2) {
    // The same steps with u and v exchanged, for a line along u.
    const int raise = minimumRows - patch->GetNumberOfCPsV();
    if (raise > 0) patch->IncreaseDegreeV(raise);
    if (frame.lineSense * orientation == -1) patch->InvertU();
    if (frame.backward) patch->InvertV();
  }
  return patch;
}

// The comb off the strip path: straight on a plane, fitted elsewhere.
QelFrFNurbsMultiForm* ExtractWithoutStrip(const QelGeoFactory* factory,
                                          QelSoftwareConfiguration* configuration,
                                          const QelPLine* line, const QelSurface& support,
                                          const QelCrvLimits& limits, int orientation, int side,
                                          int n) {
  // `n` sets the number of rows on a plane but has no influence on the extraction below.
  if (support.IsATypeOf(QelPlaneType)) {
    return ExtrairePeignePlan(factory, configuration, line, limits, orientation, side, n);
  }
  // A single direction, taken at the middle of the limits, is given to the extraction for the
  // whole line.
  const QelMathDirection direction(CombDirection(*line, support, limits, 0.5, orientation, side));
  QelFrFExtractTangentMultiForm extraction(configuration, const_cast<QelPLine*>(line), &limits,
                                           orientation, factory->GetResolution(0), &direction);
  extraction.Run();
  return extraction.GetTangentMultiForm();
}

// A knot vector of degree `degree` on [0, 1], or [0, scale] in the later behaviour.
QelKnotVector CrossKnots(QelSoftwareConfiguration* configuration, int degree,
                         const QelTolerance* tolerance) {
  QelKnotVector knots(degree);
  knots.SetTolerance(tolerance);
  if (GetVyrLevel(configuration, "") >= QelVyrVersionLevel_Sweep_XScaleStep19) {
    // Knot 2 ends the only span, so moving it stretches the span: a scale of 1000 gives [0, 1000]
    // instead of [0, 1].
    knots.SetKnotValue(2, tolerance->GetScale(), tolerance);
  }
  return knots;
}

// A comb multiform as a strip on transition side 0: its forms along u, one Bezier span across.
std::unique_ptr<QelFrFCombMF> WrapComb(QelSoftwareConfiguration* configuration,
                                       QelSoftwareConfiguration* patchConfiguration,
                                       const QelFrFNurbsMultiForm& comb,
                                       const QelTolerance* tolerance) {
  // Three forms make degree 2 across. The knots follow `configuration` while the patch takes
  // `patchConfiguration`, which may be null at the same time.
  const QelKnotVector knots = CrossKnots(configuration, comb.GetNumberOfForms() - 1, tolerance);
  const QelFrFNurbsBipar patch(patchConfiguration, comb, knots, 1, tolerance);
  return std::make_unique<QelFrFCombMF>(&patch, 0);
}

}  // namespace

// Makes a comb of degree 1 along the line from its two end points, each repeated at unit steps
// along one direction in the plane.
QelFrFNurbsMultiForm* ExtrairePeignePlan(const QelGeoFactory* factory,
                                         QelSoftwareConfiguration* configuration,
                                         const QelPLine* line, const QelCrvLimits& limits,
                                         int orientation, int side, int n) {
  if (factory == nullptr || line == nullptr) return nullptr;
  const QelSurface* support = line->GetSupport();
  if (support == nullptr) {
    QelVyrnull();
    return nullptr;
  }
  const QelCrvParam startParam(0.0, limits);
  QelMathPoint end = line->EvalPoint(QelCrvParam(1.0, limits));
  QelMathPoint start = line->EvalPoint(startParam);
  // The derivative is that of the line as it stands, taken at its own start. Orientation then
  // enters twice, by swapping the end points and by the sign of the direction.
  const QelMathVector derivative = line->EvalFirstDeriv(startParam);
  if (orientation == -1) std::swap(start, end);
  QelMathVector normal;
  support->EvalNormal(line->EvalSurParam(startParam), normal);
  const QelMathVector direction =
      Normalised(normal.Cross(Normalised(derivative)) * static_cast<double>(orientation * side));

  // At least two forms are made, even for n of 0 or less, so there is a row besides the line
  // itself.
  const int count = std::max(n + 1, 2);
  std::vector<QelMathPoint> poles;
  // The forms of one pole are stored together, then those of the next. With n = 2, start (0, 0,
  // 0), end (10, 0, 0) and direction (0, 1, 0) the list is (0, 0, 0), (0, 1, 0), (0, 2, 0), (10,
  // 0, 0), (10, 1, 0), (10, 2, 0).
  for (int pole = 0; pole < 2; ++pole) {
    for (int k = 0; k < count; ++k) poles.push_back((pole == 0 ? start : end) + direction * k);
  }
  QelKnotVector knots(1);
  knots.SetTolerance(factory->GetTolerance());
  return new QelFrFNurbsMultiForm(configuration, poles.data(), 0, knots, 3, count, nullptr,
                                  factory->GetTolerance());
}

// The comb and the knot vector both pass to the caller. `transverseKnots` is not written on the
// early null returns nor for a NURBS support whose line is not iso, so callers should initialise
// it.
QelFrFNurbsMultiForm* ExtrairePeigne(const QelGeoFactory* factory,
                                     QelSoftwareConfiguration* configuration, const QelPLine* line,
                                     const QelCrvLimits& limits, int orientation, int side, int n,
                                     QelKnotVector*& transverseKnots) {
  if (factory == nullptr || line == nullptr) return nullptr;
  QelSoftwareConfiguration* patchConfiguration = PatchConfiguration(configuration);
  const QelTolerance* tolerance = factory->GetTolerance();
  const QelSurface* support = line->GetSupport();
  if (support == nullptr) {
    QelVyrnull();
    return nullptr;
  }
  // The knot vector across goes to the caller with the comb; an error of the extraction or of the
  // strip leaves none.
  std::unique_ptr<QelKnotVector> knots;
  const QelNurbsSurface* surface = StripSupport(*support);
  if (surface == nullptr) {
    if (GetVyrLevel(configuration, "") >= QelVyrVersionLevel_Sweep_XScaleStep19) {
      knots = std::make_unique<QelKnotVector>(tolerance, 1);
    } else {
      knots = std::make_unique<QelKnotVector>(1);
      knots->SetTolerance(tolerance);
    }
    QelFrFNurbsMultiForm* comb =
        ExtractWithoutStrip(factory, configuration, line, *support, limits, orientation, side, n);
    // Handed over only once the extraction has returned, so that a throw frees the knots. They are
    // handed over even when the comb is null.
    transverseKnots = knots.release();
    return comb;
  }
  const StripFrame frame = FrameTheStrip(*factory, *line, *surface, limits, orientation, side);
  // Asking for n + 1 rows gives degree n or more across, enough for the order n requested from the
  // strip further down.
  const std::unique_ptr<QelFrFNurbsBipar> patch =
      BuildStripPatch(patchConfiguration, *surface, tolerance, frame, orientation, n + 1);
  if (frame.iso == 1 || frame.iso == 2) {
    // Read from the finished patch rather than the surface, because the split, the degree raise
    // and the inversions act on the knots across.
    knots = std::make_unique<QelKnotVector>(
        frame.iso == 1 ? *patch->GetKnotVectorU() : *patch->GetKnotVectorV(), 1.0, 0.0,
        &QelGetDefaultTolerance());
  }
  // Direction 2 follows v and 1 follows u, so the multiform runs along the line and its forms are
  // the rows across.
  const QelFrFNurbsMultiForm strip(configuration, *patch, frame.iso == 1 ? 2 : 1, tolerance);
  // The comb is taken at the first row, which BuildStripPatch made the line. frame.sign accounts
  // for a strip lying opposite to D, and an n below 1 counts as 1.
  QelFrFNurbsMultiForm* comb =
      new QelFrFNurbsMultiForm(configuration, strip, 1, frame.sign, std::max(n, 1), tolerance);
  if (knots) transverseKnots = knots.release();
  return comb;
}

QelFrFNurbsMultiForm* ExtrairePeigne(const QelGeoFactory* factory,
                                     QelSoftwareConfiguration* configuration, const QelPLine* line,
                                     const QelCrvLimits& limits, int orientation, int side, int n) {
  // Starts as null because some paths of the other overload leave it alone; deleting null does
  // nothing.
  QelKnotVector* transverseKnots = nullptr;
  QelFrFNurbsMultiForm* comb =
      ExtrairePeigne(factory, configuration, line, limits, orientation, side, n, transverseKnots);
  delete transverseKnots;
  return comb;
}

QelFrFCombMF* ExtraireCombMF(const QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                             const QelPLine* line, const QelCrvLimits& limits, int orientation,
                             int side) {
  // Two rows beyond the line: BuildStripPatch is asked for three, and a plane comb gets n + 1 = 3
  // forms.
  constexpr int kRows = 2;
  if (factory == nullptr || line == nullptr) return nullptr;
  QelSoftwareConfiguration* patchConfiguration = PatchConfiguration(configuration);
  const QelTolerance* tolerance = factory->GetTolerance();
  const QelSurface* support = line->GetSupport();
  if (support == nullptr) {
    QelVyrnull();
    return nullptr;
  }
  const QelNurbsSurface* surface = StripSupport(*support);
  if (surface == nullptr) {
    const std::unique_ptr<QelFrFNurbsMultiForm> comb(ExtractWithoutStrip(
        factory, configuration, line, *support, limits, orientation, side, kRows));
    // Tested before WrapComb, which takes its comb by reference and cannot receive null.
    if (comb == nullptr) return nullptr;
    return WrapComb(configuration, patchConfiguration, *comb, tolerance).release();
  }
  const StripFrame frame = FrameTheStrip(*factory, *line, *surface, limits, orientation, side);
  const std::unique_ptr<QelFrFNurbsBipar> patch =
      BuildStripPatch(patchConfiguration, *surface, tolerance, frame, orientation, kRows + 1);
  // The pole rows of the strip serve as forms as they are, so the comb is the piece of surface
  // itself, where ExtrairePeigne derives forms from it.
  const QelFrFNurbsMultiForm strip(configuration, *patch, frame.iso == 1 ? 2 : 1, tolerance);
  std::unique_ptr<QelFrFCombMF> comb =
      WrapComb(configuration, patchConfiguration, strip, tolerance);
  // D points away from the strip: the strip continued beyond the line, seen from there.
  if (frame.sign != 1) return comb->ComputeOppositeCombMF();
  // Sign 1 means that the strip already lies on the side of D, so the comb is handed over
  // unchanged.
  return comb.release();
}

QelPLine* ExtraireIsoPeigne(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                            const QelPLine* line, const QelCrvLimits& limits, int orientation,
                            int side, int n) {
  if (factory == nullptr || line == nullptr) return nullptr;
  const QelSurface* support = line->GetSupport();
  if (support == nullptr) {
    QelVyrnull();
    return nullptr;
  }
  if (!support->IsATypeOf(QelPlaneType)) {
    // Only plane supports are accepted; for the others this throws instead of returning null.
    throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidSupport, "QelPLine", "QelNurbsSurface",
                              "FrFUtiBipar::ExtraireIsoPeigne");
  }
  // Cannot be null: the arguments that make ExtrairePeignePlan return null have been ruled out
  // above.
  const std::unique_ptr<QelFrFNurbsMultiForm> comb(
      ExtrairePeignePlan(factory, configuration, line, limits, orientation, side, n));
  const QelFrFNurbsMultiForm* forms[] = {comb.get()};
  const QelFrFNurbsBipar patch(PatchConfiguration(configuration), forms, 1, 2,
                               factory->GetTolerance());
  QelNurbsSurface* surface = patch.ConvertToNurbsSurface(factory, 0);
  if (surface == nullptr) {
    QelVyrnull();
    return nullptr;
  }
  const QelSurLimits& bounds = surface->GetLimits();
  // The line returned lies on the new surface, not on the original plane: it follows the low v
  // border from low to high u.
  return factory->CreatePLine(surface->CreateParam(bounds.GetULow(), bounds.GetVLow()),
                              surface->CreateParam(bounds.GetUHigh(), bounds.GetVLow()), surface);
}

}  // namespace galvorn
