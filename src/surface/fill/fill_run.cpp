// The run of the N-sided fill: the central network, N Coons patches made compatible at their
// corners, and one C2 surface per patch.

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fill_surface_cx2.h"
#include "fill_tools.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/multiform/bipar_operators.h"
#include "galvorn/platform/spline/bipar.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/fill/coons_patch.h"
#include "galvorn/surface/fill/extract_tool.h"

namespace galvorn {

namespace {
constexpr double kCombRatio = 1.0 / 3.0;

// Whether a comb is C2 by its knots alone: none inside of a multiplicity above degree - 2. The
// frames rewrite its second row pole by pole, which keeps it C2 only then.
bool SmoothByItsKnots(const QelFrFNurbsMultiForm& comb) {
  const QelKnotVector* knots = comb.GetKnotVector();
  if (knots == nullptr) return false;
  for (int rank = 2; rank < knots->GetNumberOfKnots(); ++rank) {
    if (knots->GetKnotMultiplicity(rank) > knots->GetDegree() - 2) return false;
  }
  return true;
}

// Whether the control polygon of a strip's boundary (form 1) turns back: a leg more than a right
// angle from the leg before it. A boundary fitted within a distance may wiggle so between close
// poles, and where it does its speed all but vanishes and its tangent turns by up to a half turn
// over a length well within the distance.
bool BoundaryPolygonTurnsBack(const QelFrFNurbsMultiForm& strip) {
  const int poles = strip.GetNumberOfCPsByForm();
  for (int j = 2; j < poles; ++j) {
    const QelMathVector before =
        strip.GetOneControlPoint(j, 1) - strip.GetOneControlPoint(j - 1, 1);
    const QelMathVector after = strip.GetOneControlPoint(j + 1, 1) - strip.GetOneControlPoint(j, 1);
    if (before.Dot(after) < 0.0) return true;
  }
  return false;
}

}  // namespace

void QelFillSurfaceCx2::Run() {
  const QelRunLevel runLevel(Configuration());
  const FoldReadingsKept foldReadings;
  if (_GeoFactory == nullptr) QelVyrnull();
  CheckSidesWithinTheirSupports();
  RequireToleranceAboveRounding();
  RefuseLoopThatDoesNotClose();
  _CompatibilityState = 1;
  if (_CombsToCompute != 0) ComputeSideMultiFormsOnSidesAsRead();
  NSidedRun run = MakeRun();
  if (Level() >= QelVyrVersionLevel_Fill_NarrowEndArcPullKeptInside) {
    RemakeBesideSidesReadC2(run);
  } else if (Level() >= QelVyrVersionLevel_Fill_FoldRemadeOverCrowdedPoles) {
    RemakeOverCrowdedPoles(run);
  }
  if (Level() >= QelVyrVersionLevel_Fill_CornerTwistsReadOverTheirReach) {
    RemakeWithCornerTwistsOverTheirReach(run);
  }
  if (Level() >= QelVyrVersionLevel_Fill_SidesInPositionReadAtAnEvenSpeed) {
    RemakeOnSidesAtAnEvenSpeed(run);
  }
  if (Level() >= QelVyrVersionLevel_Fill_HalfSideCornersAsTheirNeighboursAsk) {
    RemakeWithHalfSideCornersAsTheirNeighboursAsk(run);
  }
  if (Level() >= QelVyrVersionLevel_Fill_SupportCombsFittedCloserWhereSidesTurn) {
    RemakeWhereSidesTurn(run);
  }
  if (Level() >= QelVyrVersionLevel_Fill_CombsFittedCloserWhereTheFillCreases) {
    RemakeOnCloserCombsWhereRefusedG1(run);
  }
  CreateOrUpdateSurfaces(run);
}

QelFillSurfaceCx2::NSidedRun QelFillSurfaceCx2::MakeRun() {
  NSidedRun run;
  run.n = _NbSides;
  run.strips = _SideMultiForms.data();
  run.continuities = _SideContinuities.data();
  // The angle below which a cross vector counts as perpendicular: a length in the earlier levels.
  const double tau = Level() >= QelVyrVersionLevel_Sweep_XScaleStep22 ? 0.001
                     : _GeoFactory != nullptr ? _GeoFactory->GetResolution(0)
                                              : 0.0;
  ReadMidSidePairs(run);
  ApplyTensionRule(run, tau);
  BuildPatches(run);
  return run;
}

// A quadratic side of several arcs is read by its quintic C2 at its knots, whose arcs narrow
// around each of the quadratic's knots and at its ends, so that its poles crowd there (arcs of
// 0.0014 of a half side at its end, beside a quadratic of 13 arcs). Two steps of the fill then
// read a length from the poles where the side's parameter is meant. Its position comb runs from one
// corner vector to the other by pole index, turning fastest where the poles crowd; and the bounded
// corner pull holds the pole beside the corner's back by a few percent, a step that the comb's
// derivative at the corner reads over the end arc, p / h times it, and the twist shared from it
// swamps both borders at the corner (see `MoveCombRow`). A run that folds beside such a side is
// made again with its position combs linear in the parameter and the poles within the narrow end
// arcs of those sides pulled with the corners'. Only a fill that would be refused is changed, and
// the run made again is measured as the first; the fill keeps the first when the second folds too.
//
// Before `Fill_NarrowEndArcPullKeptInside` the run was made again after any fold once a side was
// read C2 at its knots, the poles of every border's end arc pulled with the corners, inner curves
// and sides as given included, and an error of the run made again went out in place of the first
// run's fold.
void QelFillSurfaceCx2::RemakeOverCrowdedPoles(NSidedRun& run) {
  if (!run.fold || *run.fold < 0 || !_SomeSideMadeC2AtItsKnots) return;
  MakeRunAgainOverCrowdedPoles(run);
}

// The run made again pulls with the corners the poles of the narrow end arcs of the half sides
// read C2 alone (see `MakeCompatible`), and if it raises, the first run's fold is the fill's
// answer: what a refused fill says does not depend on a second try.
void QelFillSurfaceCx2::RemakeBesideSidesReadC2(NSidedRun& run) {
  if (!run.fold || *run.fold < 0 || !FoldsBesideASideReadC2(run)) return;
  try {
    MakeRunAgainOverCrowdedPoles(run);
  } catch (const QelError&) {
    // The strips and the central point are back; the first run stands, and is refused.
  }
}

// Patch f folds by itself or against patch f + 1 across their inner curve, which ends at the middle
// of side f: either way the fold lies beside side f or side f - 1, its two half sides. Every patch
// that folds is asked, not only the first the measure names: which patch comes first depends on
// the side the hole's numbering starts from, and a fold across the inner curve at f hides patch
// f + 1's own. The measure goes on past the first fold only when that one lies beside no side read
// C2, so that a run that fills, or folds beside such a side first, pays nothing more.
bool QelFillSurfaceCx2::FoldsBesideASideReadC2(const NSidedRun& run) const {
  const auto besideASideReadC2 = [&](int patch) {
    return SideReadC2AtItsKnots(patch) || SideReadC2AtItsKnots((patch + run.n - 1) % run.n);
  };
  if (besideASideReadC2(*run.fold)) return true;
  if (!_SomeSideMadeC2AtItsKnots) return false;
  std::vector<bool> folded;
  FindFold(Patches(run), true, Level(), nullptr, false, &folded);
  for (int patch = *run.fold + 1; patch < run.n; ++patch) {
    if (folded[patch] && besideASideReadC2(patch)) return true;
  }
  return false;
}

void QelFillSurfaceCx2::MakeRunAgainOverCrowdedPoles(NSidedRun& run) {
  // The strips and the central point of the first run come back unless the second is taken,
  // also when it raises.
  FirstRunKept first(*this);
  const QelScopeExit restore([&] {
    _OverCrowdedPoles = false;
    first.RestoreUnlessTaken();
  });
  _OverCrowdedPoles = true;
  ComputeSideMultiFormsOnSidesAsRead();
  NSidedRun remade = MakeRun();
  if (remade.fold && *remade.fold < 0) {
    run = std::move(remade);
    first.Take();
  }
}

// The corner compatibility brings the combs of the two half sides at a corner of the hole to one
// twist, the mean of their derivatives there, and the Coons patch takes it. A comb's derivative
// at its corner is p / h times the difference of its two vectors nearest the corner, h its end
// arc, and the half sides of a side of many uneven arcs, read by its quintic C2 at its knots,
// have end arcs of some 0.004 of their range: vectors a hair apart read as a twist of hundreds
// where the comb turns by tens over the reach of the corner's pull. The other comb, whose end arc
// is wider, is pulled to that twist, turns by it over its first rows, and the patch folds along
// the whole of the first comb's border (a nine-sided hole on a cylinder: twist 709 before the
// share, 86.6 after, Suu 1941 across the border where |Su| is 19, the u iso lines running back
// within a hundredth of the patch). Read over the reach, the two combs share a twist they both
// keep, and the patch does not fold. Only a run that would be refused "Fold" is made again, and
// the run made again is measured as any.
void QelFillSurfaceCx2::RemakeWithCornerTwistsOverTheirReach(NSidedRun& run) {
  if (!run.fold || *run.fold < 0) return;
  if (Level() >= QelVyrVersionLevel_Fill_RemadeForItsFoldOnlyWhereItMeetsItsSides &&
      !MeetsItsSidesInPosition(run)) {
    return;
  }
  // The strips and the central point of the first run come back unless the second is taken.
  FirstRunKept first(*this);
  const QelScopeExit restore([&] {
    _CornerTwistsOverTheirReach = false;
    first.RestoreUnlessTaken();
  });
  _CornerTwistsOverTheirReach = true;
  try {
    NSidedRun remade = MakeRun();
    RemakeBesideSidesReadC2(remade);
    if (!remade.fold || *remade.fold >= 0) return;
    if (!PassesTheResultsChecks(remade)) return;
    run = std::move(remade);
    first.Take();
  } catch (const QelError&) {
    // The first run stands, and is refused.
  }
}

// A rational side read by a NURBS boundary, which the corner tools and the Coons patch read
// without weights, is fitted in its own parameter, and where its weights swing from pole to pole
// (0.2 to 5 between neighbours, on a side whose poles approximate it) the boundary runs 8 to 27
// times faster in one place than in another along a half side, over 4000 times along a side.
// Every law that makes the comb of a side in position and brings it to its corners is one of that
// parameter: the cross vectors run from one corner's to the other's by pole or by parameter, the
// corner pulls fade over poles or shares of the range, and the corner compatibility takes the
// boundary's derivative as its tangent. Along such a side the cross vectors bunch where it runs
// slowly and spread where it runs fast, and the Coons patch beside it, whose rows follow both its
// borders' parameters, shears until its iso lines cross (twelve-sided holes on a bump and a
// torus: beside a half side running at 1.2 to 9.9, the patch's u and v iso lines 4 to 10 degrees
// apart over its middle and its normal turned over; the same holes with those sides' weights at 1
// fill). Such a side is read at an even speed, by the length along it, and only a run that would
// be refused "Fold" is made again. The run made again is taken only where every patch is sound as
// a patch made again by the spread pulls is, its normal keeping its sense on the denser grid: a
// triangle on a rational quadratic support, refused as it pleats, made again pleated still by 44
// degrees between neighbouring samples that the measure of the run missed.
void QelFillSurfaceCx2::RemakeOnSidesAtAnEvenSpeed(NSidedRun& run) {
  if (!run.fold || *run.fold < 0) return;
  bool uneven = false;
  for (int i = 0; i < run.n && !uneven; ++i) uneven = RunsAtUnevenSpeeds(run, i);
  if (!uneven) return;
  // The strips and the central point of the first run come back unless the second is taken.
  FirstRunKept first(*this);
  const QelScopeExit restore([&] {
    _SidesAtAnEvenSpeed = false;
    first.RestoreUnlessTaken();
  });
  _SidesAtAnEvenSpeed = true;
  try {
    ComputeSideMultiFormsOnSidesAsRead();
    NSidedRun remade = MakeRun();
    if (!remade.fold || *remade.fold >= 0) return;
    if (!PassesTheResultsChecks(remade) || !EveryPatchSound(remade)) return;
    run = std::move(remade);
    first.Take();
  } catch (const QelError&) {
    // The first run stands, and is refused.
  }
}

// The corner twists and the half strips' lengths at the corners that the runs made again for a
// fold change leave the borders along the sides where the first run put them (a side read at an
// even speed is fitted within the same tolerance), so that a first run that misses a side's
// position gives a run made again that misses it as well, refused as the first after a whole run
// more (a hole whose side lies 4.7e3 from the fill for a tolerance of 1, refused "G0"
// after twice the time). A run whose sides cannot be measured is made again as before, and is
// measured again in the result's checks.
bool QelFillSurfaceCx2::MeetsItsSidesInPosition(const NSidedRun& run) const {
  try {
    return MeetsSides(MeasureSides(SideBorders(run), run.continuities), _G0Tolerance, _G1Tolerance,
                      false);
  } catch (const QelError&) {
    return true;
  }
}

bool QelFillSurfaceCx2::EveryPatchSound(const NSidedRun& run) const {
  for (const QelFrFNurbsBipar* patch : Patches(run)) {
    std::vector<bool> leaning;
    // The sense on the dense grid first, as in `SpreadFoldedPulls`: the cheaper reading.
    if (!KeepsItsSense(*patch) || FindFold({patch}, false, Level(), &leaning, true) >= 0 ||
        leaning[0]) {
      return false;
    }
  }
  return true;
}

bool QelFillSurfaceCx2::RunsAtUnevenSpeeds(const NSidedRun& run, int side) const {
  if (run.continuities[side] != 0) return false;
  const double noise = Tolerance().GetNoiseLength();
  return SpeedSpread(run.strips[2 * side], noise) > kUnevenSpeed ||
         SpeedSpread(run.strips[2 * side + 1], noise) > kUnevenSpeed;
}

// A position comb leaves each corner of the hole with the neighbouring side's end derivative over
// a third of that side's range, and the comb is then cut at the middle of its side and rescaled by
// one factor to the length the central network asks there. The half strip's vector at the corner
// keeps that factor and the whole side's range, where the neighbouring half strip, on a range of
// its own, asks a length of its own: on holes of 11 and 12 sides 1 to 1000 across on a sphere and
// a torus the vectors at the corners came 5 to 50 times longer than the neighbour's tangent
// there. The corner compatibility brings the vector at the corner to that tangent, but only over
// the poles of its pull, which crowd at the corner beside the narrow end arcs of a side read C2
// at its knots or of many arcs: the vectors a tenth of the half side from the corner stayed 4 to
// 10 times the length asked, the Coons patch swung its cross derivative between the corner's and
// the inflated one inside its first arc, and nine of eleven patches turned over beside their
// sides. A run that still folds, with a side in position, is made again with every half strip of
// such a side brought to what its neighbours ask at the corner
// (`ScaleFreeHalfStripsToTheirCorners`). The earlier remakes' readings go with it, since the
// vectors brought to their lengths leave the same narrow arcs and uneven speeds beside them: sides
// of uneven speed read at an even one (see `RemakeOnSidesAtAnEvenSpeed`) and the twists at the
// hole's corners over the reach of their pulls (see `RemakeWithCornerTwistsOverTheirReach`); the
// scaling alone left two or three patches of those holes folding by the middle. A run so made that
// folds beside a side read C2 at its knots is made again over the crowded poles as any is, and
// that run reads its strips anew from the sides, at the even speed and with the twists over their
// reach, but not scaled: two drawn holes of eleven sides fill so, a twelve-sided sphere of many
// arcs by the scaled strips. The run made again is taken only when it passes every check of the
// result and each patch is sound as a patch of the even reading must be; else the first run's
// fold stands, word for word.
void QelFillSurfaceCx2::RemakeWithHalfSideCornersAsTheirNeighboursAsk(NSidedRun& run) {
  if (!run.fold || *run.fold < 0) return;
  if (std::all_of(_SideContinuities.begin(), _SideContinuities.end(),
                  [](int continuity) { return continuity != 0; })) {
    return;
  }
  if (Level() >= QelVyrVersionLevel_Fill_RemadeForItsFoldOnlyWhereItMeetsItsSides &&
      !MeetsItsSidesInPosition(run)) {
    return;
  }
  bool uneven = false;
  for (int i = 0; i < run.n && !uneven; ++i) uneven = RunsAtUnevenSpeeds(run, i);
  // The strips and the central point of the first run come back unless the second is taken.
  FirstRunKept first(*this);
  const QelScopeExit restore([&] {
    _SidesAtAnEvenSpeed = false;
    _CornerTwistsOverTheirReach = false;
    first.RestoreUnlessTaken();
  });
  try {
    if (uneven) {
      _SidesAtAnEvenSpeed = true;
      ComputeSideMultiFormsOnSidesAsRead();
    }
    _CornerTwistsOverTheirReach = true;
    ScaleFreeHalfStripsToTheirCorners(_NbSides, _SideMultiForms.data(), _SideContinuities.data());
    NSidedRun remade = MakeRun();
    RemakeBesideSidesReadC2(remade);
    if (!remade.fold || *remade.fold >= 0) return;
    if (!PassesTheResultsChecks(remade) || !EveryPatchSound(remade)) return;
    run = std::move(remade);
    first.Take();
  } catch (const QelError&) {
    // The first run stands, and is refused.
  }
}

// A support comb's boundary is fitted within the distance tolerance, and over a short arc a fit
// within a distance can turn its tangent out of the support's tangent plane by about the distance
// over the arc, where its cross vectors stay in it: the patch's normal along the side, the
// border's tangent times the cross vector, turns as far. On a hole 0.01 across on a cylinder,
// the comb of a side of 16 arcs fitted within 1e-5 turned its tangent 0.69 degrees out of the
// support, its cross vectors less than 0.01. Only a run that would be refused "G1" is made again.
void QelFillSurfaceCx2::RemakeWhereSidesTurn(NSidedRun& run) {
  try {
    run.sides = MeasureSides(SideBorders(run), run.continuities);
  } catch (const QelError&) {
    return;  // measured again, and refused, in the result's checks
  }
  if (!MeetsSides(*run.sides, _G0Tolerance, _G1Tolerance, false) ||
      MeetsSides(*run.sides, _G0Tolerance, _G1Tolerance, true)) {
    return;
  }
  if (Level() >= QelVyrVersionLevel_Fill_CloserCombsOnlyWhereSidesTurnLittle &&
      !TurnsWithinTheReachOfCloserCombs(run)) {
    return;
  }
  // The strips and the central point of the first run come back unless the second is taken.
  FirstRunKept first(*this);
  const QelScopeExit restore([&] {
    _SupportCombFitShare = 1.0;
    first.RestoreUnlessTaken();
  });
  _SupportCombFitShare = kCloserFitShare;
  try {
    ComputeSideMultiFormsOnSidesAsRead();
    NSidedRun remade = MakeRun();
    RemakeBesideSidesReadC2(remade);
    if (!PassesTheResultsChecks(remade)) return;
    run = std::move(remade);
    first.Take();
  } catch (const QelError&) {
    // The first run stands, and is refused.
  }
}

// A side that turns farther does not turn by its comb's fit alone: the run made again would be
// refused as the first, at twice the cost. The turn that a fit gives follows the distance, not the
// angle asked, so an angle tolerance finer than the resolution does not narrow the bound.
bool QelFillSurfaceCx2::TurnsWithinTheReachOfCloserCombs(const NSidedRun& run) const {
  const double resolution = Tolerance().GetAngleResolution() * 180.0 / QelPI;
  const double bound = kCloserFitTurnShare * std::max(_G1Tolerance, resolution);
  return MeetsSides(*run.sides, _G0Tolerance, bound, true) ||
         (Level() >= QelVyrVersionLevel_Fill_CloserCombsWhereTheirBoundariesWiggle &&
          TurnsFartherOnlyBesideWiggles(run, bound));
}

// The support combs' fit within the distance tolerance reaches the patches beyond the sides' own
// normals: the middle of each side gives the central network its pair, and the inner curves their
// cross vectors there, from the comb's last poles and end arc, so that a comb whose vectors turn
// by a fraction of a degree near the middle of its side creases the inner curves, by the middle or
// by the centre. On holes a thousandth across on a torus, their combs fitted within a millionth,
// three sides creased 11.1 degrees by the centre, ten sides 0.95 by a middle, and twelve sides
// 1.83 by the centre and turned 0.58 degrees from the support beside a corner; on combs fitted
// within a tenth of the distance (the twelve sides a hundredth) each meets every tolerance by a
// measure of its own geometry. A run that would be refused "G1" or "Inner G1" is therefore made
// again on support combs fitted within a tenth, then a hundredth, of the distance tolerance, and
// the first run made again that passes every check of the result is taken; else the first run's
// refusal stands, word for word. A run refused "G1" along a side that turns beyond the reach of
// closer combs is not made again (see `TurnsWithinTheReachOfCloserCombs`), nor a fill with no
// side asked tangency, which has no support comb; a run that fills pays one check of its result
// before it is made, which the result's own check then takes as it stands.
void QelFillSurfaceCx2::RemakeOnCloserCombsWhereRefusedG1(NSidedRun& run) {
  if (std::none_of(run.continuities, run.continuities + run.n, [](int c) { return c >= 1; })) {
    return;
  }
  std::string cause;
  try {
    CheckRun(run);
    return;
  } catch (const QelError& error) {
    if (error.GetNbParameters() >= 2) cause = error.GetParameter(2);
  }
  if (cause != "Inner G1" && !(cause == "G1" && TurnsWithinTheReachOfCloserCombs(run))) return;
  // The strips and the central point of the first run come back unless a run made again is taken.
  FirstRunKept first(*this);
  const QelScopeExit restore([&] {
    _SupportCombFitShare = 1.0;
    first.RestoreUnlessTaken();
  });
  // A run refused "G1" within that reach was made again on combs within a tenth already
  // (`RemakeWhereSidesTurn`), and refused: made so again it would be refused as it was.
  const bool tenthTried = cause == "G1";
  for (const double share : {kCloserFitShare, kCloserFitShare * kCloserFitShare}) {
    if (tenthTried && share == kCloserFitShare) continue;
    _SupportCombFitShare = share;
    try {
      ComputeSideMultiFormsOnSidesAsRead();
      NSidedRun remade = MakeRun();
      RemakeBesideSidesReadC2(remade);
      if (!PassesTheResultsChecks(remade)) continue;
      run = std::move(remade);
      first.Take();
      return;
    } catch (const QelError&) {
      // Refused on these combs too: the next share, or the first run, which is refused.
    }
  }
}

// A comb's boundary that wiggles turns its tangent there by its fit alone, however far: on a
// nine-sided hole on a sphere a side of 47 rational quadratic arcs (weights 0.2 to 5) was fitted
// by a quintic boundary whose polygon turned back twice, the fill turned 85 degrees from the
// support beside it, and the boundary fitted closer does not wiggle.
bool QelFillSurfaceCx2::TurnsFartherOnlyBesideWiggles(const NSidedRun& run, double bound) const {
  for (int i = 0; i < run.n; ++i) {
    if (run.continuities[i] < 1 || (*run.sides)[i].angle <= bound) continue;
    if (!BoundaryPolygonTurnsBack(run.strips[2 * i]) &&
        !BoundaryPolygonTurnsBack(run.strips[2 * i + 1])) {
      return false;
    }
  }
  return true;
}

void QelFillSurfaceCx2::CheckRun(NSidedRun& run) const {
  if (run.passed) return;
  if (!run.sides) run.sides = MeasureSides(SideBorders(run), run.continuities);
  RefuseSideMissed(*run.sides, 0);
  CheckRunFolds(run);
  run.passed = true;
}

bool QelFillSurfaceCx2::PassesTheResultsChecks(NSidedRun& run) const {
  CheckRun(run);
  for (const QelFrFNurbsBipar* patch : Patches(run)) {
    if (!QelConvertsIntoOneC2Surface(*patch)) return false;
  }
  return true;
}

void QelFillSurfaceCx2::ReadMidSidePairs(NSidedRun& run) {
  run.pairs.resize(2 * static_cast<std::size_t>(run.n));
  for (int i = 0; i < run.n; ++i) {
    const QelFrFNurbsMultiForm& strip = run.strips[2 * i];
    const int poles = strip.GetNumberOfCPsByForm();
    run.pairs[2 * i] = strip.GetOneControlPoint(poles, 1);
    run.pairs[2 * i + 1] = strip.GetOneControlPoint(poles, 2);
  }
}

void QelFillSurfaceCx2::ApplyTensionRule(NSidedRun& run, double tau) const {
  for (int i = 0; i < run.n; ++i) {
    const QelMathPoint m = run.pairs[2 * i];
    const QelMathPoint q = run.pairs[2 * i + 1];
    // 1.6 - cos^2 of the angle between the cross vector and the way to the barycentre.
    const double a = (_Barycentre - m).GetAngleTo(q - m);
    double f = 1.6;
    if (std::fabs(a - QelPI / 2.0) > tau) {
      const double tangent = std::tan(a);
      f = 1.6 - 1.0 / (tangent * tangent + 1.0);
    }
    f *= _Tensions[i];
    run.pairs[2 * i + 1] = m + (q - m) * f;
  }
}

std::vector<QelMathPoint> QelFillSurfaceCx2::ComputeNetwork(int n,
                                                            const std::vector<QelMathPoint>& pairs,
                                                            bool spanOfMiddles) {
  std::vector<QelMathPoint> network(8 * static_cast<std::size_t>(n));
  double centre[3];
  if (_ImposedCentralPoint) {
    _ImposedCentralPoint->GetCoord(centre);
  } else {
    ComputeCentralNetwork(n, pairs.data(), network.data(), nullptr);
    network[0].GetCoord(centre);
  }
  ComputeCentralNetwork(n, pairs.data(), network.data(), centre, spanOfMiddles);
  _CentralPoint = network[0];
  return network;
}

void QelFillSurfaceCx2::BuildPatches(NSidedRun& run) {
  MakePatches(run, false);
  if (Level() < QelVyrVersionLevel_Fill_NetworkSpannedByTheMiddles || !run.fold || *run.fold < 0) {
    return;
  }
  NSidedRun spanned;
  spanned.n = run.n;
  spanned.strips = run.strips;
  spanned.continuities = run.continuities;
  spanned.pairs = run.pairs;
  MakePatches(spanned, true);
  if (*spanned.fold < 0) run = std::move(spanned);
}

// The least-squares network fits the middles and the inner poles of all sides at once, and on a
// long hole of few sides its derivative at the centre may all but collapse: inner curves that
// leave the centre nearly together toward middles far apart bend hard, and the patch between
// them folds by its centre, which no pull at the sides mends. The network that spans the middles
// keeps the centre, takes the derivative there from the middles alone and fits only the rest, so
// that the inner curves leave the centre toward their middles.
void QelFillSurfaceCx2::MakePatches(NSidedRun& run, bool spanOfMiddles) {
  const int n = run.n;
  run.network = ComputeNetwork(n, run.pairs, spanOfMiddles);
  run.boundaries.resize(4 * static_cast<std::size_t>(n));
  BuildSubPatchBoundaries(n, run.network.data(), run.strips, run.boundaries.data());
  // From its level every patch is first pulled over poles, and those the fold measure finds
  // folding or leaning over shares (see PullOverSharesWhereTheyFold).
  const bool polesFirst = Level() >= QelVyrVersionLevel_Fill_CornerPullOverPolesWhereItDoesNotFold;
  run.overPoles.assign(n, polesFirst);
  for (int i = 0; i < n; ++i) {
    run.patches.push_back(CompatiblePatch(run, i, 1.0, polesFirst));
    if (run.patches.back() == nullptr) QelVyrRaiseNull();
  }
  if (Level() < QelVyrVersionLevel_Fill_CornerPullSpreadWhereRowsTurnBack) return;
  // From the level of the patches that lean over a side, a fill none of whose patches folds but
  // one of which leans so is made again as a fill that folds.
  const bool leanMeasured = Level() >= QelVyrVersionLevel_Fill_PatchLeaningOverASideMadeAgain;
  std::vector<bool> leaning, folded;
  run.fold = FindFold(Patches(run), true, Level(), leanMeasured ? &leaning : nullptr, false,
                      polesFirst ? &folded : nullptr);
  if (polesFirst && PullOverSharesWhereTheyFold(run, folded, leaning)) {
    run.fold = FindFold(Patches(run), true, Level(), leanMeasured ? &leaning : nullptr);
    // A patch pulled over poles and sound alone may still turn over against the next one, made
    // again over shares, across their inner curve. Each pass takes one patch off the poles.
    while (*run.fold >= 0 && PullOverSharesAt(run, *run.fold)) {
      run.fold = FindFold(Patches(run), true, Level(), leanMeasured ? &leaning : nullptr);
    }
  }
  const bool leans = std::find(leaning.begin(), leaning.end(), true) != leaning.end();
  if (*run.fold < 0 && !leans) return;
  SpreadFoldedPulls(run);
  run.fold = FindFold(Patches(run), true, Level());
}

void QelFillSurfaceCx2::CheckRunFolds(const NSidedRun& run) const {
  CheckFolds(Patches(run), true, run.fold);
}

void QelFillSurfaceCx2::MakeCompatible(NSidedRun& run, int i, double widening, bool overPoles) {
  QelFrFNurbsMultiForm* borders[4];
  for (int k = 0; k < 4; ++k) borders[k] = run.boundaries[4 * i + k].get();
  // The inner curves are always imposed; each half side follows its side's continuity.
  const int before = i == 0 ? run.n - 1 : i - 1;
  const int imposed[4] = {run.continuities[i], 1, 1, run.continuities[before]};
  // Over crowded poles the end arcs' poles are pulled with the corners: from its level only along
  // the half sides read C2 at their knots, where the poles crowd, before it along every border.
  bool endArcs[4] = {_OverCrowdedPoles, _OverCrowdedPoles, _OverCrowdedPoles, _OverCrowdedPoles};
  if (Level() >= QelVyrVersionLevel_Fill_NarrowEndArcPullKeptInside) {
    endArcs[0] = _OverCrowdedPoles && SideReadC2AtItsKnots(i);
    endArcs[1] = endArcs[2] = false;
    endArcs[3] = _OverCrowdedPoles && SideReadC2AtItsKnots(before);
  }
  // Corner 3 joins the second half of side i - 1 to the first half of side i: the hole's corner.
  QelExtractTool::NBordersCase(borders, 4, kCombRatio, 1, 1, 1, imposed, widening, overPoles,
                               endArcs, _CornerTwistsOverTheirReach ? 3 : -1);
}

std::unique_ptr<QelFrFNurbsBipar> QelFillSurfaceCx2::CompatiblePatch(NSidedRun& run, int i,
                                                                     double widening,
                                                                     bool overPoles) {
  MakeCompatible(run, i, widening, overPoles);
  QelFrFNurbsMultiForm* borders[4];
  for (int k = 0; k < 4; ++k) borders[k] = run.boundaries[4 * i + k].get();
  return std::unique_ptr<QelFrFNurbsBipar>(
      ComputeCoonsPatch(borders[0], borders[1], borders[2], borders[3]));
}

// The corner pulls of a patch's borders as the corner compatibility describes them fade over the
// k poles nearest each corner, k about a third of a border's poles. On evenly spread poles (one
// arc) that is k / (n - 1) of the border, the share over which the pull fades from the level of
// the shares on, and both pulls make the same patch; on a side of many arcs whose end arcs are
// short the k poles may lie in a sliver at the corner, where a pull of a whole comb length swings
// the cross vectors across the border and folds the patch (a natural cubic through 21 points on a
// straight side). From the level that keeps the pull over poles where it does not fold, every
// patch is first made so, and the fill's own fold measure of the run, taken then as before,
// tells which fold or lean: only those are made from their borders as they came, pulled over
// their shares. Of the 23288 patches of the generated family's N-sided runs (every holding),
// 6714 fold or lean over poles and are pulled over shares; 3912 of the 16574 kept over poles
// differ from those over shares, the others lie on borders of one arc. The measure costs nothing
// more where no patch folds over poles.
bool QelFillSurfaceCx2::PullOverSharesWhereTheyFold(NSidedRun& run, const std::vector<bool>& folded,
                                                    const std::vector<bool>& leaning) {
  const int n = run.n;
  std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> fresh;
  bool remade = false;
  for (int i = 0; i < n; ++i) {
    const bool leans = !leaning.empty() && leaning[i];
    if (!run.overPoles[i] || !(folded[i] || leans)) continue;
    if (fresh.empty()) {
      fresh.resize(4 * static_cast<std::size_t>(n));
      BuildSubPatchBoundaries(n, run.network.data(), run.strips, fresh.data());
    }
    for (int k = 0; k < 4; ++k) run.boundaries[4 * i + k] = std::move(fresh[4 * i + k]);
    run.patches[i] = CompatiblePatch(run, i, 1.0);
    if (run.patches[i] == nullptr) QelVyrRaiseNull();
    run.overPoles[i] = false;
    remade = true;
  }
  return remade;
}

// A patch pulled over poles that does not fold alone may turn over against its neighbour made
// again over shares (a regular 8-sided hole on a cylinder at size 1000 far from the origin, its
// sides curves of 2 to 51 arcs in position: patch 7 against patch 8); pulled over shares, as
// before the level, it meets it. The spread pulls, which make again only the patches unsound
// alone, would leave it.
bool QelFillSurfaceCx2::PullOverSharesAt(NSidedRun& run, int fold) {
  const int n = run.n;
  int i = fold;
  if (!run.overPoles[i]) i = (fold + 1) % n;
  if (!run.overPoles[i]) return false;
  std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> fresh(4 * static_cast<std::size_t>(n));
  BuildSubPatchBoundaries(n, run.network.data(), run.strips, fresh.data());
  for (int k = 0; k < 4; ++k) run.boundaries[4 * i + k] = std::move(fresh[4 * i + k]);
  run.patches[i] = CompatiblePatch(run, i, 1.0);
  if (run.patches[i] == nullptr) QelVyrRaiseNull();
  run.overPoles[i] = false;
  return true;
}

// A fill that folds has its unsound patches made again from their borders as they came, the
// corner pulls spread over twice, four and eight times their share of each border (eight covers
// every border of three poles or more): a comb much longer at a corner than its neighbour's
// tangent, as one leaning along the neighbour at an obtuse corner and lengthened to meet the
// inner network, is brought back by so large a move that over its share its second row crosses
// the neighbour's rows. Spread wider, the same move turns the row without crossing. A patch is
// sound when the fold measure finds no fold in it and its normal keeps its sense on a grid
// denser than the measure's, where a fold narrower than its samples shows; a patch made again is
// taken only when it is sound, else the patch before stays. A fill that does not fold keeps its
// patches.
//
// From the level at which the run makes again the patches that lean over a side, a fill whose
// patches do not fold but one of which leans so has its unsound patches made again too, and a
// patch made again is sound only if it does not lean so.
//
// From the level of the frames, a patch that no pull makes sound is made from its borders written
// in their own frames (`NBordersCaseInFrames`). Its cross vectors lean no more than their corners
// ask: a Coons patch of a long and narrow corner of a hole of many sides, whose
// cross vectors a rewrite by cubic coefficient laws, or a pull that brings three times a comb's
// length back to its neighbour's tangent, leaves leaning back by up to three times the border's
// length inside it, turns over between its first rows, and the same borders in their frames do
// not.
void QelFillSurfaceCx2::SpreadFoldedPulls(NSidedRun& run) {
  const int n = run.n;
  const short level = Level();
  const bool inFrames = level >= QelVyrVersionLevel_Fill_PatchInBorderFrames;
  const bool innerCurvesKept = level >= QelVyrVersionLevel_Fill_FramedPatchKeepsItsInnerCurves;
  const bool leanMeasured = level >= QelVyrVersionLevel_Fill_PatchLeaningOverASideMadeAgain;
  const bool everyBorder = level >= QelVyrVersionLevel_Fill_RemadePatchLeansOverNoBorder;
  // The sense on the dense grid is read first: it costs a share of the fold measure and refuses
  // most of the patches the pulls make (336 of the 368 of a fill refused "G1" on its support).
  const auto sound = [level, leanMeasured, everyBorder](const QelFrFNurbsBipar* patch) {
    std::vector<bool> leaning;
    return patch != nullptr && KeepsItsSense(*patch) &&
           FindFold({patch}, false, level, leanMeasured ? &leaning : nullptr, everyBorder) < 0 &&
           !(leanMeasured && leaning[0]);
  };
  std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> fresh(4 * static_cast<std::size_t>(n));
  // The borders of patch i as they came: the network and the strips are those of the run.
  const auto freshBorders = [&](int i) {
    BuildSubPatchBoundaries(n, run.network.data(), run.strips, fresh.data());
    for (int k = 0; k < 4; ++k) run.boundaries[4 * i + k] = std::move(fresh[4 * i + k]);
  };
  std::vector<Remade> remade(n, Remade::kNot);
  for (int i = 0; i < n; ++i) {
    if (sound(run.patches[i].get())) continue;
    for (double widening = 2.0; widening <= 8.0 && remade[i] == Remade::kNot; widening *= 2.0) {
      freshBorders(i);
      std::unique_ptr<QelFrFNurbsBipar> spread = CompatiblePatch(run, i, widening);
      if (sound(spread.get())) {
        run.patches[i] = std::move(spread);
        remade[i] = Remade::kSpread;
      }
    }
    if (remade[i] != Remade::kNot || !inFrames) continue;
    if (innerCurvesKept) {
      std::unique_ptr<QelFrFNurbsBipar> halves = HalfSidesInFrames(run, i, true);
      if (!sound(halves.get())) halves = HalfSidesInFrames(run, i, false);
      if (sound(halves.get())) {
        run.patches[i] = std::move(halves);
        remade[i] = Remade::kHalfSides;
        continue;
      }
    }
    freshBorders(i);
    QelFrFNurbsMultiForm* borders[4];
    for (int k = 0; k < 4; ++k) borders[k] = run.boundaries[4 * i + k].get();
    const int written =
        innerCurvesKept ? QelExtractTool::NBordersCaseInFrames(borders, 4, kCombRatio, nullptr, 0)
                        : QelExtractTool::NBordersCaseInFrames(borders, 4, kCombRatio);
    if (written == 0) continue;
    std::unique_ptr<QelFrFNurbsBipar> framed(
        ComputeCoonsPatch(borders[0], borders[1], borders[2], borders[3]));
    if (sound(framed.get())) {
      run.patches[i] = std::move(framed);
      remade[i] = Remade::kAllInFrames;
    }
  }
  if (level >= QelVyrVersionLevel_Fill_RemadePatchesCarriedToTheirNeighbours) {
    CarryToNeighbours(run, remade, sound);
  }
}

bool QelFillSurfaceCx2::MeetsItsNeighboursBetter(const NSidedRun& run, int j,
                                                 const QelFrFNurbsBipar& remade) const {
  const int n = run.n;
  const std::vector<int> curves = {(j + n - 1) % n, j};
  // The sharpest crease of the two curves, or infinity where they part beyond the tolerance (a
  // NaN figure parts too).
  const auto worst = [&](const std::vector<const QelFrFNurbsBipar*>& patches) {
    double crease = 0.0;
    for (const SideDeviation& d : MeasureInnerCurves(patches, curves)) {
      if (!(d.distance <= _G0Tolerance) || !(d.angle == d.angle)) return HUGE_VAL;
      crease = std::max(crease, d.angle);
    }
    return crease;
  };
  std::vector<const QelFrFNurbsBipar*> patches = Patches(run);
  const double before = worst(patches);
  patches[j] = &remade;
  return worst(patches) < before;
}

std::unique_ptr<QelFrFNurbsMultiForm> QelFillSurfaceCx2::CrossRowsFacing(
    const QelFrFNurbsBipar& patch, bool next) {
  // Border 1 lies at the last u and runs along v from the side's middle to the centre, border 2
  // at the last v and runs along u from the former side's middle to the centre; the neighbour's
  // border along the same curve runs from the centre to the middle, and the former neighbour's
  // from the middle to the centre.
  const QelMathNurbsMultiForm rows(nullptr, patch, next ? 2 : 1);
  std::unique_ptr<QelFrFNurbsMultiForm> comb(rows.GetForms(rows.GetNumberOfForms() - 2, 2));
  comb->InvertForms();  // the border first, then the row inside it
  if (next) comb->Invert();
  return comb;
}

// A patch made again in its frames meets its neighbours in their common tangent plane at the ends
// of the inner curves only: the frames write the curve's comb for that patch alone, and its Coons
// patch, whose combs' twists disagree at the corners, leaves its own comb between them (the two
// normals 0.6 to 1.4 degrees apart mid-curve on holes of 11 and 12 sides on a bump and a torus).
// Its neighbour is therefore made again with its comb along that curve moved, away from the
// corners, into the planes of the curve's tangent and the remade patch's own cross rows, which
// are the planes its normal stands in, and its half sides written in frames meeting its inner
// curves' twists, as the half sides are made again. The patches whose four borders were written
// in frames carry to every neighbour not so written; then those whose half sides were carry to
// neighbours that were not made again, from the patches as they then stand. A neighbour whose
// half sides are below C2 on their knots is left alone, and one made again is taken only when it
// is sound and meets both its neighbours with a crease less sharp than before (its comb along its
// other inner curve, kept, no longer matches the Coons patch of its new twists there exactly),
// else it stays as it was.
template <class Sound>
void QelFillSurfaceCx2::CarryToNeighbours(NSidedRun& run, std::vector<Remade>& remade,
                                          const Sound& sound) {
  const int n = run.n;
  const auto carries = [&](int from, int to, bool allInFrames) {
    return allInFrames ? remade[from] == Remade::kAllInFrames && remade[to] != Remade::kAllInFrames
                       : remade[from] == Remade::kHalfSides &&
                             (remade[to] == Remade::kNot || remade[to] == Remade::kSpread);
  };
  for (const bool allInFrames : {true, false}) {
    std::vector<int> targets;
    for (int j = 0; j < n; ++j) {
      // Half sides below C2 on their knots would break at them once written in frames.
      const bool smooth = SmoothByItsKnots(run.strips[2 * j]) &&
                          SmoothByItsKnots(run.strips[2 * ((j + n - 1) % n) + 1]);
      if (smooth &&
          (carries((j + 1) % n, j, allInFrames) || carries((j + n - 1) % n, j, allInFrames))) {
        targets.push_back(j);
      }
    }
    // The planes of every target, from the patches before any target is made again.
    std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> planes(2 * targets.size());
    for (std::size_t t = 0; t < targets.size(); ++t) {
      const int j = targets[t], after = (j + 1) % n, before = (j + n - 1) % n;
      if (carries(after, j, allInFrames)) {
        planes[2 * t] = CrossRowsFacing(*run.patches[after], false);
      }
      if (carries(before, j, allInFrames)) {
        planes[2 * t + 1] = CrossRowsFacing(*run.patches[before], true);
      }
    }
    for (std::size_t t = 0; t < targets.size(); ++t) {
      const int j = targets[t];
      const QelFrFNurbsMultiForm* byBorder[4] = {nullptr, planes[2 * t].get(),
                                                 planes[2 * t + 1].get(), nullptr};
      std::unique_ptr<QelFrFNurbsBipar> carried = HalfSidesInFrames(run, j, true, byBorder);
      if (!sound(carried.get())) carried = HalfSidesInFrames(run, j, false, byBorder);
      if (!sound(carried.get()) || !MeetsItsNeighboursBetter(run, j, *carried)) continue;
      run.patches[j] = std::move(carried);
      if (remade[j] != Remade::kAllInFrames) remade[j] = Remade::kHalfSides;
    }
  }
}

// Patch i with its inner curves' combs as the loop's compatibility makes them and its half sides
// written in their frames, and kept in the planes of their supports' tangents. Its neighbours
// across the inner curves keep their combs in the plane of the curve's tangent and the network's
// cross vector, which the compatibility keeps, and so does this patch: the frames, read at the
// Greville abscissae of a frame that turns along a curved inner curve, leave that plane between
// the corners (by 11 degrees on a hole of 10 sides on a sphere). The half sides, where the combs
// of a long and narrow corner lean back, are those that the frames keep from folding. With
// `matchTwists` each half side takes, at the middle of its side, the opposite of the inner
// curve's comb derivative there, so that the Coons patch keeps the inner curve's comb as it is
// near that corner instead of the mean of two twists that disagree (a crease of 0.7 degrees
// across the inner curves of a hole of 12 sides on a torus). Null when a half side cannot be
// written in its frames.
std::unique_ptr<QelFrFNurbsBipar> QelFillSurfaceCx2::HalfSidesInFrames(
    NSidedRun& run, int i, bool matchTwists, const QelFrFNurbsMultiForm* const* planes) {
  const int n = run.n;
  std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> fresh(4 * static_cast<std::size_t>(n));
  BuildSubPatchBoundaries(n, run.network.data(), run.strips, fresh.data());
  for (int k = 0; k < 4; ++k) run.boundaries[4 * i + k] = std::move(fresh[4 * i + k]);
  // The inner curves as the loop's compatibility makes them, from borders as they came.
  MakeCompatible(run, i, 1.0);
  BuildSubPatchBoundaries(n, run.network.data(), run.strips, fresh.data());
  run.boundaries[4 * i] = std::move(fresh[4 * i]);
  run.boundaries[4 * i + 3] = std::move(fresh[4 * i + 3]);
  QelFrFNurbsMultiForm* borders[4];
  for (int k = 0; k < 4; ++k) borders[k] = run.boundaries[4 * i + k].get();
  for (int k = 1; k <= 2 && planes != nullptr; ++k) {
    if (planes[k] != nullptr) QelExtractTool::KeepCombInPlanesOf(planes[k], borders[k]);
  }
  const int kept[4] = {0, 1, 1, 0};
  if (QelExtractTool::NBordersCaseInFrames(borders, 4, kCombRatio, kept, matchTwists) == 0) {
    return nullptr;
  }
  return std::unique_ptr<QelFrFNurbsBipar>(
      ComputeCoonsPatch(borders[0], borders[1], borders[2], borders[3]));
}

std::vector<QelTemporary<QelSurface>> QelFillSurfaceCx2::ConvertPatches(
    const NSidedRun& run, std::vector<int>& countsU, std::vector<int>& countsV) const {
  if (_GeoFactory == nullptr) QelVyrRaiseNull();
  std::vector<QelTemporary<QelSurface>> made;
  countsU.assign(run.patches.size(), 0);
  countsV.assign(run.patches.size(), 0);
  for (std::size_t i = 0; i < run.patches.size(); ++i) {
    QelNurbsSurface** pieces = run.patches[i]->ConvertToC2NurbsSurfaces(
        _GeoFactory, QelAutomaticParameterization, &countsU[i], &countsV[i]);
    const std::unique_ptr<QelNurbsSurface*[]> array(pieces);
    for (int k = 0; k < countsU[i] * countsV[i]; ++k) made.emplace_back(pieces[k]);
  }
  return made;
}

std::vector<std::vector<QelFillSurfaceCx2::PatchBorder>> QelFillSurfaceCx2::SideBorders(
    const NSidedRun& run) {
  // Side i is the first border of patch i and the last of patch i + 1.
  const int n = run.n;
  std::vector<std::vector<PatchBorder>> borders(n);
  for (int i = 0; i < n; ++i) {
    borders[i] = {{run.patches[i].get(), 0}, {run.patches[(i + 1) % n].get(), 3}};
  }
  return borders;
}

std::vector<const QelFrFNurbsBipar*> QelFillSurfaceCx2::Patches(const NSidedRun& run) {
  std::vector<const QelFrFNurbsBipar*> patches;
  for (const std::unique_ptr<QelFrFNurbsBipar>& patch : run.patches) patches.push_back(patch.get());
  return patches;
}

void QelFillSurfaceCx2::CreateOrUpdateSurfaces(NSidedRun& run) {
  const int count = GetNumberOfSurfaces();
  if (_Result != nullptr) {
    CheckRun(run);
    // Later runs reshape the surfaces of the first in place.
    QelSurface** surfaces = _Result->GetSurfaces();
    for (int i = 0; i < count && i < run.n; ++i) {
      run.patches[i]->SetGlobalNurbsSurface(dynamic_cast<QelNurbsSurface*>(surfaces[i]), 1);
    }
    return;
  }
  // Every surface of this run leaves the factory unless the whole result is made.
  std::vector<int> countsU, countsV;
  std::vector<QelTemporary<QelSurface>> made = ConvertPatches(run, countsU, countsV);
  for (std::size_t i = 0; i < countsU.size(); ++i) {
    if (countsU[i] * countsV[i] != 1) {
      throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidInputContinuity, "Surface", "C2");
    }
  }
  CheckRun(run);
  std::vector<QelSurface*> surfaces;
  for (QelTemporary<QelSurface>& surface : made) surfaces.push_back(surface.Release());
  ReplaceResult(std::move(surfaces), false);
}

}  // namespace galvorn
