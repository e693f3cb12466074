#pragma once

#include "galvorn/platform/analysis/analysis_operator.h"
#include "galvorn/platform/base/list.h"

// A polynomial NURBS surface that follows a surface, or three coordinate functions, within a
// tolerance. The rules are those of the curve approximation:
//
// - It keeps the parameter: the result spans exactly the input's rectangle, and the deviation is
//   measured at equal (u, v). The reported deviation is a bound on that distance everywhere but in
//   the banned bands, which are never evaluated; it is at most 1.1 times the largest one found.
// - A cap that binds is no error. At the limit of arcs, degree or row width, and when refinement
//   gains nothing, the best surface and its true deviation are given, `Run` answers 0 and the
//   diagnosis is 1.
// - A continuity is a minimum. Free knots are simple; imposed knots have the multiplicity degree -
//   internal continuity.
// - The input is evaluated only inside its rectangle: three functions in turn at one point, and
//   the grid of samples one line of constant u after another.
// - A deviation below 256 units of the last place of the values' largest coordinate is their
//   rounding, by which a fit to a finer tolerance is judged: `QelApproxSurfaceRounding`.
// - A null input raises `QelMathInputError` 0x20003. An empty interval, a tolerance that is not
//   positive, a bad setting and an input value that is not finite outside the banned bands raise
//   0x20008.

namespace galvorn {

class QelMathFunctionXY;
class QelMathInterval;

/// Approximates a surface over limits, or (x, y, z)(u, v) over a rectangle.
///
/// Method: least squares at the Gauss points of each patch. On a tensor grid the normal equations
/// factor into a banded solve along u for every line of samples, then one along v for every row of
/// poles. Corners and borders are fixed first: each border that is held is a curve fit of its own,
/// and so is each derivative across it. A patch that fails is split in the direction whose own fit
/// errs more there: the fit along u of the lines of samples, held at the input's own borders, or
/// the fit along v of its result. A round splits only the rows and columns that miss by at least
/// half as much as the worst one of their direction that can still be split: the others may miss
/// only by the ringing of a feature beside them, which fades once it is resolved. The deviation is
/// then checked on a grid twice as dense, and its peaks are climbed: at the configuration's level
/// from `QelVyrVersionLevel_ApproxSurface_PeaksClimbedToTheirTop` on, from every sample that tops
/// its neighbours along u or along v, until a sweep raises the peak by less than a millionth or
/// than the rounding of the values; below it (and without a configuration) from the samples that
/// top all four, by three sweeps. From `QelVyrVersionLevel_ApproxSurface_UnfinishedClimbsGoOn` on,
/// a climb that runs out of its 64 sweeps while its peak still rises goes on from there, also along
/// the diagonals, and a block whose peak still rises then fails and is cut again; a fit that ends
/// with such a block reports the height its climb reached. From
/// `QelVyrVersionLevel_ApproxSurface_PeaksBetweenSamplesFound` on, a fit that passes at its
/// samples is also measured where its cells hold knots of the input surface: on those knots and
/// on degree even points between each two, and on the samples along a direction whose cell holds
/// none, and every peak found there is climbed, so that a peak as narrow as the input's own arcs
/// is found between the samples (some 2.6e5 points a measure, the knots taken evenly fewer
/// beyond, a few times more where cells are many; from
/// `QelVyrVersionLevel_ApproxSurface_KnotLinesOnSamplesInsideCells` on only the samples inside
/// the cell, so that none dropped from a banned band is read); up to 8 rounds whose samples pass
/// while a climb fails still cut on;
/// and a fit that ends with a peak still rising says that it misses its tolerance. Three functions
/// have no knots: from `QelVyrVersionLevel_ApproxSurface_PeaksOfFunctionsFound` on, such a fit is
/// also measured on dense lines, about a thousandth of the range apart, through its samples across
/// (some 1.3e5 points a measure); from
/// `QelVyrVersionLevel_ApproxSurface_DenseLinesWhereSamplesLieApart` on, where the cells are too
/// many for that, the cells whose samples lie farther apart keep theirs. A peak narrower than those
/// points, which no point sees rise, can still be missed.
class QelFrFApproxSurface : public QelAnalysisOperator {
 public:
  /// The degrees of the result, or the highest with starting degrees, from 1; 5 by default and 15
  /// at most, a higher one being 15. The flag is ignored.
  virtual void SetMaxDegrees(int u, int v, int minimiseArcs = 1) = 0;
  /// Unset by default: the result takes the degrees above. Set, from 1 (a higher one is 15), the
  /// degrees rise from these together, each up to its own above, until the fit on the starting
  /// knots (the imposed ones) meets the tolerance; when none does, the result takes the degrees
  /// whose arcs, as the error of a degree p falls with n arcs as n^-(p + 1), should cost the least:
  /// beside a feature narrower than those knots the distance hardly falls with the degree, and
  /// cutting arcs at a low degree costs far less for as few poles. Once some four times the
  /// estimated arcs each way have not brought the distance below that of the first fit at those
  /// degrees, the cuts stop, the deviation telling the miss.
  virtual void SetStartingDegrees(int u, int v) = 0;
  /// Caps on the arcs; 256 by default. Imposed knots are made whatever they are.
  virtual void SetMaxNbArcs(int u, int v) = 0;
  /// Unset by default. A cap on the samples at which the result is checked, over all its patches,
  /// each at 2 p + 3 samples each way at degrees p: the rounds cut arcs only within it, the worst
  /// rows first, and stop there as at a cap of arcs. A fit whose first grid (imposed knots and
  /// starting degrees) is checked at more than a quarter of it may still grow to four times that
  /// grid's samples. Imposed knots are made whatever it is. Not positive and finite raises 0x20008.
  virtual void SetMaxChecks(double checks) = 0;
  /// No split makes a row of patches narrower than this length in space; 0 by default.
  virtual void SetMinArcLength(double length) = 0;

  /// The least continuity at the knots of each direction; 2 by default.
  virtual void SetInternalContinuity(int u, int v) = 0;
  /// The u order governs the two borders of constant u, the v order those of constant v. An order k
  /// reproduces the border curve and k derivatives across it, as curve fits on the knots of the
  /// result; -1 leaves the border free. 0 by default, at most 2, and lowered when the poles are too
  /// few.
  virtual void SetSideContinuity(int u, int v) = 0;

  /// Inner knots that the result has, bit for bit, whatever the caps. Values outside the rectangle
  /// are ignored.
  virtual void SetImposedKnots(const QelRawColldouble& u, const QelRawColldouble& v) = 0;
  /// Bands [value - tolerance, value + tolerance] of each parameter where the input is neither
  /// evaluated nor cut. A border in a band is left free.
  virtual void SetBannedParameters(const QelRawColldouble& uValues,
                                   const QelRawColldouble& uTolerances,
                                   const QelRawColldouble& vValues,
                                   const QelRawColldouble& vTolerances) = 0;
  /// Takes every derivative as a difference of values, inside the rectangle.
  virtual void UseFiniteDifferences() = 0;
  /// -1, the default, for none. Refinement stops when two rounds in a row gain nothing while the
  /// deviation is above it. A round gains when it brings the worst samples of the round before
  /// nearer, or lowers the root mean square of the distance by a twentieth where the round before
  /// failed and split: so a feature narrower than the cells, or a step, is refined on. And only
  /// when the fit of the round before, measured at its own samples and at the worst ones of the
  /// rounds before and after it, lies nearer the input than the fit before that: samples of each
  /// round that find a new worst as far as the last show no gain. From
  /// `QelVyrVersionLevel_ApproxSurface_FitsCloseInOnCrestsOfFunctions` on, for three functions, a
  /// round also gains when the patches that miss, or the one that misses most, cover less area
  /// than those of the round before: a crest narrower than the patches about it is closed in on
  /// until the fit meets its tolerance, a cap binds, or for two rounds in a row neither area falls.
  virtual void SetMaxUsefulDeviation(double deviation) = 0;
  /// Off by default. Then a round that cuts one direction alone also gains when the worst sample
  /// lies in a narrower cell of that direction than the worst of the round before, unless that
  /// cell ends at an imposed knot or a break of the input: a feature along an iso line, narrower
  /// than the cells, is closed in on until they are as narrow as it, which the largest distance
  /// does not show before (beside a cusp line where the normal turns within 1e-7 of the parameter,
  /// the two rounds without gain stopped the cuts at 7 arcs, 5e4 times the tolerance off). A step
  /// of the input elsewhere is then cut down to the knot separation or the caps.
  virtual void RefineAcrossNarrowFeatures() = 0;

  /// A new `QelNurbsSurface` of the factory at each call, which the caller removes; null before a
  /// run and after one that raised. Its current limits are the rectangle.
  virtual QelNurbsSurface* GetSurface() const = 0;
  /// The bound on the distance at equal parameters; 0 before a run.
  virtual double GetMaxDeviation() const = 0;
  /// 0 when the deviation is within the tolerance, else 1; from
  /// `QelVyrVersionLevel_ApproxSurface_PeaksBetweenSamplesFound` on also 1 when the fit ended with
  /// a peak whose climb still rose, the deviation being the height reached.
  virtual int GetDiagnosis() const = 0;
};

/// The rounding of values whose largest coordinate is `magnitude` in absolute value: the least
/// deviation that the approximation tells from none, and so the least tolerance it works to.
double QelApproxSurfaceRounding(double magnitude);

/// Approximates a surface, which is borrowed, over limits within its maximal ones.
QelFrFApproxSurface* QelCreateFrFApproxSurface(const QelGeoFactory* factory,
                                               const QelSoftwareConfiguration* configuration,
                                               const QelSurface* surface,
                                               const QelSurLimits& limits, double tolerance,
                                               QelSkillValue skill = QelSkillBasic);

/// Approximates three coordinate functions of (u, v), which are borrowed. The factory is needed.
QelFrFApproxSurface* QelCreateFrFApproxSurface(const QelGeoFactory* factory,
                                               const QelSoftwareConfiguration* configuration,
                                               const QelMathFunctionXY* x,
                                               const QelMathFunctionXY* y,
                                               const QelMathFunctionXY* z, const QelMathInterval& u,
                                               const QelMathInterval& v, double tolerance,
                                               QelSkillValue skill = QelSkillBasic);

}  // namespace galvorn
