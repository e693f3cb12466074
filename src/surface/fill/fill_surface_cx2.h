#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/surface/fill/fill_surface.h"

namespace galvorn {

class QelFrFMultiComb;
class QelMathSetOfPointsND;
class QelNurbsSurface;
class QelTolerance;

/// The common base of the four fills: boundary data, options, side strips and result. It runs the
/// N-sided fill from curves itself: N four-sided Coons patches, patch i at the corner where side
/// i - 1 ends and side i starts, meeting at a central point.
///
/// A comb is a multiform whose form 1 is a boundary and form 2 that boundary displaced pole by pole
/// by the cross-boundary vectors. Side indexes count from 0 inside, from 1 in the setters.
/// `_SideMultiForms` holds two half strips per side (entries 2i, 2i + 1), or the four sides for a
/// four-sided loop. The multiform fills count their per-side arrays by their form count M.
class QelFillSurfaceCx2 : public QelFillSurface {
 public:
  QelFillSurfaceCx2(QelGeoFactory* factory, int nbSides, const QelCurve** curves,
                    QelCrvLimits* limits);
  ~QelFillSurfaceCx2() override;
  QelFillSurfaceCx2(const QelFillSurfaceCx2&) = delete;
  QelFillSurfaceCx2& operator=(const QelFillSurfaceCx2&) = delete;

  void Run() override;
  void SetTolerance(int order, double value) override;
  void GetTolerance(int order, double& value) override;
  void SetContinuity(int side, int continuity) override;
  void SetTension(int side, double tension) override;
  void SetCornerCombMode(int mode) override;
  int IsSurfaceCreated() override { return _SurfaceCreated; }
  void Beginning() override { _CurrentResult = nullptr; }
  int Next() override;
  QelSurface** GetSurface() override;
  int GetNumberOfSurfaces() override { return _NbSurfaces; }
  int GetAdjacentSide(QelSurface* surface, int side) override;
  void GetCentralPoint(double*& point) override;
  void SetCentralPoint(const double* point) override;
  void UnsetCentralPoint() override { _ImposedCentralPoint.reset(); }
  int IsPlanar(double tolerance, QelMathPlane*& plane, QelFrFNurbsBipar*& bipar) override;
  void UnsetCombCompatibility() override { _CompatibilityState = -1; }
  void SetSoftwareConfiguration(QelSoftwareConfiguration* configuration) override;
  void SetSurfaceParameters(int degreeU, int degreeV, int approxU, int approxV) override;
  QelFrFNurbsMultiForm** ComputeCombs() override;
  void ComputeSideMultiForms() override;
  /// `ComputeSideMultiForms` on the sides as the fill reads them (`SidesAsRead`), from the level
  /// that reads the sides in their simplest form.
  void ComputeSideMultiFormsOnSidesAsRead();
  /// From the level that refuses them, raises `QelFrFOpeInputError` 0x20008 naming the side, the
  /// parameter and the bound when a side on a support leaves the support's maximal limits by more
  /// than their span: the support's extrapolation there is no longer the support.
  /// From the level that bounds sides where their supports do not repeat, only along the
  /// directions in which the support has a period; before it along every open direction.
  void CheckSidesWithinTheirSupports() const;
  /// From the level that refuses it, raises `QelFrFOpeInputError` 0x20008 ("Tolerance",
  /// "QelFillSurface", the tolerance, the bound and the coordinates' size) when the distance
  /// tolerance lies below the rounding of the sides' coordinates, the machine epsilon times the
  /// largest of them (`LargestSideCoordinate`).
  void RequireToleranceAboveRounding() const;
  /// From `Fill_LoopThatDoesNotCloseRefusedAtOnce`, raises `QelFrFOpeInputError` 0x20017 (a text
  /// naming the corner, its gap and the tolerance, "G0", the number of the side that starts
  /// there) when, at the corner where the ends of two sides lie farthest apart, each side read in
  /// the loop's sense, they lie apart by more than twice the distance tolerance. Sides whose ends
  /// are not finite are left to the run.
  void RefuseLoopThatDoesNotClose() const;
  /// The same from `Fill_GivenFormsLoopThatDoesNotCloseRefusedAtOnce`, for the fills from given
  /// multiforms: the corners of the boundaries (form 1) of the multiforms as given.
  void RefuseGivenLoopThatDoesNotClose(const std::vector<const QelFrFNurbsMultiForm*>& given) const;
  /// The refusal of both: the widest corner of the loop whose sides run from `starts` to `ends`,
  /// oriented as `OrientationsAlongTheLoop` reads them, against twice the distance tolerance.
  void RefuseOpenCorner(const std::vector<QelMathPoint>& starts,
                        const std::vector<QelMathPoint>& ends) const;
  /// The largest absolute coordinate of the sides: of each curve's box between its limits, or of
  /// the poles of the multiforms given for the sides. Coordinates that are not finite are skipped.
  double LargestSideCoordinate() const;
  /// The same check where a caller asks the combs or the side strips outside a run, from the level
  /// that bounds sides where their supports do not repeat; a run has checked them already.
  void CheckSidesAskedOutsideARun() const;

  // Boundary analysis and side combs.

  /// Middle points, barycentre, orientations and support sides of the loop.
  void AnalyseBoundary();
  /// Whether the sides are read by their lengths rather than their parameters.
  bool ReadsSidesByLength() const;
  /// The parameter at a share of side i's length from its low limit, or at that ratio of its
  /// limits before the sides are read by their lengths.
  QelCrvParam SideParamAt(int side, double share) const;
  /// A third of the length of side i along its unit tangent `derivative`, the handle that the
  /// side lends its neighbours at a corner; before the sides are read by their lengths, the
  /// derivative times a third of the side's parameter range.
  QelMathVector HandleOf(int side, const QelMathVector& derivative) const;
  /// The direction in which side i leaves its end `end` (`atHigh` for the high one), in the sense
  /// of its parameter: its first derivative there. From the level that takes the handles from the
  /// sides' geometry, where that derivative is null (a double end pole, a degree raised from a
  /// collapsed end) the first derivative that is not, signed as the curve leaves the end, else the
  /// side's chord; before it the null derivative, whose handle ran along the model's x axis.
  QelMathVector EndTangentOf(int side, const QelCrvParam& end, bool atHigh) const;
  /// The first derivative of side i at its high end (`atHigh`) or its low one, along which its
  /// own comb leaves that corner. From the level that takes the sides' own corner tangents from
  /// their geometry, where that derivative is null, the direction of `EndTangentOf` at the
  /// side's mean speed (its length over its range); before it the null derivative, across which
  /// a support comb had no direction.
  QelMathVector OwnEndDerivative(int side, bool atHigh) const;
  /// The share of the parameter range of `comb` at the Greville abscissa of each of its poles,
  /// from its start: the coefficients of the linear law from 0 to 1.
  static std::vector<double> ParameterSharesAtPoles(const QelFrFNurbsMultiForm& comb);
  /// Whether every inner knot of `comb` leaves it C2: its degree passes its multiplicity by 2.
  static bool IsC2OnItsKnots(const QelFrFNurbsMultiForm& comb);
  /// 11, 12, 21 or 22: which ends of two curves (start then end of each) meet; 0 for none.
  int MatchCurveEnds(const QelMathPoint (&first)[2], const QelMathPoint (&second)[2]) const;
  /// The orientation of each side along the loop from the start and end points of the sides:
  /// side 0's from the ends it shares with side 1, each other's from the ends it shares with the
  /// side before (see `MatchCurveEnds`).
  std::vector<int> OrientationsAlongTheLoop(const std::vector<QelMathPoint>& starts,
                                            const std::vector<QelMathPoint>& ends) const;
  /// Turns the cross vectors over when most of them point away from the barycentre.
  void OrientCombInwards(QelFrFNurbsMultiForm& comb, int side) const;
  /// The comb of a side without tangency: corner vectors blended along it. New, or null.
  QelFrFNurbsMultiForm* ComputePositionComb(int side, const double* normal);
  /// The corner vectors at the start and the end of a side, from its neighbours' tangents; across
  /// the normal when one is given. `samples` (dimension 4: t, vector) may receive three more.
  void ComputeCornerVectors(int side, QelMathVector& startVector, QelMathVector& endVector,
                            const double* normal, QelMathSetOfPointsND* samples);
  /// The boundary and its image by the similarity that takes a0 a1 onto b0 b1. New, or null.
  std::unique_ptr<QelFrFNurbsMultiForm> BuildSimilarityStrip(const QelMathPoint& a0,
                                                             const QelMathPoint& a1,
                                                             const QelMathPoint& b0,
                                                             const QelMathPoint& b1,
                                                             const QelFrFNurbsMultiForm& boundary);
  /// The comb of a side tangent to its support. New, or null.
  QelFrFNurbsMultiForm* ComputeSupportComb(int side);
  /// The support comb from the multi-comb approximation, through the two corner handles.
  QelFrFNurbsMultiForm* ApproximateSupportComb(int side, const QelMathVector* handles);
  /// Takes the multi-comb of the side out of its iso mode where the iso direction runs across the
  /// corner handles instead of along them.
  void KeepIsoModeAlongHandles(QelFrFMultiComb& multiComb, int side,
                               const QelMathVector* handles) const;
  /// Whether the surface is a plane, or a NURBS surface whose poles lie within the resolution of
  /// one; its normal is then written.
  bool IsPlanarSupport(const QelSurface* surface, double normal[3]) const;

  // Side strips.

  /// Start, middle (by arc length, snapped to a near inner knot) and end parameters of a comb.
  void ComputeSplitParameters(const QelFrFNurbsMultiForm* comb, double* p) const;
  /// Rescales the cross vectors of the combs so that their mid-side lengths suit the network.
  void NormaliseCombLengths(int n, QelFrFNurbsMultiForm** combs, const double* p) const;
  /// Side strips 2i (start to middle) and 2i + 1 (middle to end) from comb i, each on [0, 1];
  /// `p` holds the three split parameters of each comb.
  void SplitIntoHalfStrips(int n, QelFrFNurbsMultiForm* const* combs, const double* p);

  // Central network.

  /// 8N network points from 2N (middle, inner pole) pairs; `centre` null leaves the centre free.
  /// With a centre and `spanOfMiddles`, the network's derivative at the centre is the linear map
  /// nearest to taking the N-gon's edge middles to the sides' middles, and only its second-order
  /// part is fitted. A singular system raises `QelMathInputError` 0x20001.
  void ComputeCentralNetwork(int n, const QelMathPoint* pairs, QelMathPoint* out,
                             const double* centre, bool spanOfMiddles = false) const;
  /// The four boundaries of each of the N sub-patches, new, at 4i to 4i + 3.
  void BuildSubPatchBoundaries(int n, const QelMathPoint* network,
                               const QelFrFNurbsMultiForm* strips,
                               std::unique_ptr<QelFrFNurbsMultiForm>* out) const;
  /// h (degree m + n) = f g in Bernstein form, f scalar of degree m, g of `components` + 1
  /// coordinates of degree n; strides separate successive coefficients.
  static void MultiplyBernstein(int componentsMinusOne, int m, int strideF, const double* f, int n,
                                int strideG, const double* g, int strideH, double* h);

  // Services of the four-sided fills.

  /// Opposite combs on common knots, cross rows rescaled to the neighbours' boundary speeds.
  void MatchFourSideCombs(QelFrFNurbsMultiForm* c0, QelFrFNurbsMultiForm* c1,
                          QelFrFNurbsMultiForm* c2, QelFrFNurbsMultiForm* c3, int mode) const;
  /// Rebuilds the cross rows of the free multiforms from their neighbours' boundary legs.
  static void InterpolateFreeCombs(int n, QelFrFNurbsMultiForm** forms, const int* continuities);
  /// Scales the cross vectors of the free strips among the four of a four-sided loop (in loop
  /// order, each running along the loop) by a factor linear in the Greville share, from the one
  /// that brings the vector at the start to the length its neighbour's boundary derivative asks
  /// there, scaled to a cubic on the neighbour's range, to the one that does so at the end. A
  /// strip with a null vector at an end is left as it is.
  static void ScaleFreeCrossRowsToTheirCorners(QelFrFNurbsMultiForm* strips,
                                               const int* continuities);
  /// 1 when the patch meets the side with tangency, 0 in position only, -1 otherwise.
  int CheckSideTransition(const QelFrFNurbsMultiForm* sideForm, const QelFrFNurbsBipar* patch,
                          int side, QelGeoFactory* factory) const;
  /// The Coons patch with the fill's configuration. New, or null.
  QelFrFNurbsBipar* ComputeCoonsPatch(const QelFrFNurbsMultiForm* c0,
                                      const QelFrFNurbsMultiForm* c1,
                                      const QelFrFNurbsMultiForm* c2,
                                      const QelFrFNurbsMultiForm* c3) const;
  /// 2 when the curve's box in its support is thin in v, 1 thin in u, else 0.
  static int GetThinDirection(const QelCurve* curve);

  // The measure of the result.

  /// A border of a patch, by the Coons patch's sides: 0 at v = vmin, 1 at u = umax, 2 at
  /// v = vmax, 3 at u = umin.
  struct PatchBorder {
    const QelFrFNurbsBipar* patch = nullptr;
    int border = 0;
  };
  /// The largest distance from a side to the fill, and the largest angle in degrees between the
  /// fill's normal and its support's along it (0 where no tangency was asked).
  struct SideDeviation {
    double distance = 0.0;
    double angle = 0.0;
  };
  /// Measures each side (from 0) against the patch borders that lie along it; the angle on the
  /// sides whose continuity is 1. A side is curve i between its limits, whose support gives the
  /// normal, or comb i when `combs` are given: its boundary, and the plane of its boundary and
  /// cross vectors. The samples cover every span of the side and of each border (the knots of a
  /// border are carried onto the side by their feet), and every local peak of them from 1/64 of
  /// the tolerance on is climbed by golden sections, to rounding where it reaches half of it, so
  /// that a figure near or over the tolerance lies within rounding of the true maximum unless a
  /// peak rises 64 times above the samples a quarter of a span away.
  std::vector<SideDeviation> MeasureSides(
      const std::vector<std::vector<PatchBorder>>& bordersBySide, const int* continuities,
      const std::vector<const QelFrFNurbsMultiForm*>& combs = {}) const;
  /// Whether every side lies within `g0` of the fill and, with `tangency`, every side asked
  /// tangency within `g1` degrees of its support's normal; a NaN figure misses.
  static bool MeetsSides(const std::vector<SideDeviation>& sides, double g0, double g1,
                         bool tangency);
  /// The first patch (from 0) whose normal Su x Sv turns over between neighbouring samples of a
  /// dense grid, or leans more than a right angle from every side its iso lines reach (borders 0
  /// and 3; all four when the patch is a whole four-sided fill); `aroundCentre`, for the patches
  /// of an N-sided run, also against patch i + 1's along the inner curve they share (border 1 of
  /// patch i, border 2 of the next). -1 when none. The grid is even, 33 x 33; from `level`
  /// `Fill_FoldsSampledOnKnotSpans` on, each knot span narrower than degree + 1 of its steps is
  /// sampled at degree + 1 steps too; from `Fill_FoldBoundedOnBezierSpans` on, a patch whose
  /// normal is not proven, on the Bernstein coefficients of Su x Sv over its Bezier spans, to stay
  /// within a right angle of the even grid's normals at the corners of each cell
  /// (`NormalStaysNearItsSamples`), folds; from `Fill_PleatRefused` on, so does a patch that
  /// pleats: one whose normal at an inner sample, of the even grid or of those of the knot
  /// spans, leans from the normals an eighth of the patch's range before and after it on an iso
  /// line (within the borders) by a right angle or more beyond the angle between those two; from
  /// `Fill_DentRefused` on, so does a patch that dents: at an inner sample of those grids the
  /// sine of the angle between Su and Sv is below an eighth of its median over the grid, and the
  /// normal turns from a neighbouring sample's by more than 8 radians per the patch's size (the
  /// diagonal of the box of the grid's points) times the distance between the two samples.
  /// With `leaning`, also whether each patch of an N-sided run, up to the first that folds, has
  /// somewhere a normal opposed to that of the side where one of the iso lines through it starts,
  /// or with `overEveryBorder`, to that of any of its four borders where those iso lines meet
  /// them; below `Fill_RemadePatchLeansOverNoSideBesideAnInnerCurve` the samples on the inner
  /// curves are then not asked.
  /// From `Fill_PleatReadWhereTheNormalMayLeaveItsSamples` on, a patch whose normal the Bernstein
  /// bound does not hold within 45 degrees of the samples at the corners of a cell is read again
  /// on the grid cut where it may leave them, its detours read against the borders' normals too,
  /// and folds when it turns over or pleats there: from `Fill_PleatReadOnEveryPieceLeftUnproven`
  /// on every piece it lists, on as many cut grids as keep each within 1024 samples a direction,
  /// before it the first such grid only.
  /// With `folded`, the measure goes on past the first patch that folds and tells of every patch
  /// whether it folds (against the next one across their inner curve included), and `leaning`
  /// covers every patch.
  static int FindFold(const std::vector<const QelFrFNurbsBipar*>& patches, bool aroundCentre,
                      short level = 0, std::vector<bool>* leaning = nullptr,
                      bool overEveryBorder = false, std::vector<bool>* folded = nullptr);
  /// While one lives on a thread, `FindFold` there keeps what it reads of each patch alone, by
  /// the patch's degrees, knots, poles, weights and limits and by what it was asked, and answers a
  /// patch it has read from what it kept: a run measures the same patches again and again, after
  /// each pull, spread and remake and in its checks, and a patch of the same contents reads the
  /// same. The answers are those of the measure, bit for bit. They nest; each keeps its own.
  /// A key holds the patch's contents, some 24 bytes a pole, and a run over sides of many arcs
  /// reads hundreds of patches of up to tens of thousands of poles (568 of them, 292 MB of keys):
  /// the readings kept hold at most `mostBytes` of keys, the oldest given up first, and a patch
  /// no longer kept, or whose key alone passes the bound, is read anew.
  class FoldReadingsKept {
   public:
    static constexpr std::size_t kMostBytes = std::size_t(32) << 20;

    explicit FoldReadingsKept(std::size_t mostBytes = kMostBytes);
    ~FoldReadingsKept();
    FoldReadingsKept(const FoldReadingsKept&) = delete;
    FoldReadingsKept& operator=(const FoldReadingsKept&) = delete;

    /// The bytes of the keys kept, and how many readings they key.
    std::size_t GetKeptBytes() const;
    std::size_t GetNumberKept() const;

    class Readings;

   private:
    std::unique_ptr<Readings> _Readings;
    Readings* _Outer;
  };
  /// Whether Su x Sv of a patch keeps its sense on an even grid of 97 x 97 samples, between
  /// neighbouring samples and against the middle one, where a fold narrower than the fold
  /// measure's samples shows. A normal below the noise ratio of the longest turns nothing over.
  static bool KeepsItsSense(const QelFrFNurbsBipar& patch);
  /// Raises `QelFrFOpeInputError` 0x20017 ("Fold", the patch from 1) when a patch turns over, at
  /// the fill's level, by the fold measure `measured` when it was already taken at that level,
  /// with the figures of `RaiseIfPleated` where the patch folds by its pleat alone; then, for
  /// the patches of an N-sided run from `Fill_InnerCurvesMeasured` on, `CheckInnerCurves`.
  void CheckFolds(const std::vector<const QelFrFNurbsBipar*>& patches, bool aroundCentre,
                  std::optional<int> measured = std::nullopt) const;
  /// Raises `QelFrFOpeInputError` 0x20017 ("Fold", the patch `index` from 0 counted from 1) when
  /// the patch pleats, as `FindFold` measures it from `Fill_PleatRefused` on, saying where and by
  /// how much its normal leaves its way most; at `level` from
  /// `Fill_PleatReadWhereTheNormalMayLeaveItsSamples` on, read again as `FindFold` reads it there
  /// where the even grids find no pleat; from `Fill_PleatReadPastThePiecesListed` on, also where
  /// the pieces that the bound of its normal leaves unproven are too many to be read, naming how
  /// many and the most that are read.
  static void RaiseIfPleated(const QelFrFNurbsBipar& patch, int index, short level = 0);
  /// Raises `QelFrFOpeInputError` 0x20017 ("Fold", the patch `index` from 0 counted from 1) when
  /// the patch dents, as `FindFold` measures it from `Fill_DentRefused` on, saying where, how
  /// near its iso lines run together and how far its normal swings there.
  static void RaiseIfDented(const QelFrFNurbsBipar& patch, int index);
  /// Measures each inner curve of an N-sided run, from the centre to the side: border 1 of
  /// patch i (from 0) against border 2 of patch i + 1, as `MeasureSides` measures a side given as
  /// a comb, the comb being the next patch's border with its cross vectors turned to face patch
  /// i. The distance is the gap between the two patches, the angle the crease between their
  /// normals, in degrees.
  std::vector<SideDeviation> MeasureInnerCurves(
      const std::vector<const QelFrFNurbsBipar*>& patches) const;
  /// The same for the listed inner curves only (curve i from 0 lies between patches i and i + 1),
  /// in their order.
  std::vector<SideDeviation> MeasureInnerCurves(const std::vector<const QelFrFNurbsBipar*>& patches,
                                                const std::vector<int>& curves) const;
  /// Raises `QelFrFOpeInputError` 0x20017 when patches part along an inner curve by more than
  /// `_G0Tolerance` (the widest gap, "Inner G0"), else when they meet at an angle above
  /// `_G1Tolerance` (the sharpest crease, "Inner G1"); the first of the two patches counts from 1
  /// in the message and the third parameter.
  void CheckInnerCurves(const std::vector<const QelFrFNurbsBipar*>& patches) const;
  /// Raises `QelFrFOpeInputError` 0x20017 when a side misses `_G0Tolerance` (the farthest such
  /// side, "G0"), else when one misses `_G1Tolerance` (the most turned, "G1"); the side counts
  /// from 1 in the message and the third parameter.
  void CheckSides(const std::vector<std::vector<PatchBorder>>& bordersBySide,
                  const int* continuities,
                  const std::vector<const QelFrFNurbsMultiForm*>& combs = {}) const;
  /// As `CheckSides`, for a fill made on one arc of `degree` (below 3) in a direction, the only
  /// arc on which a surface of that degree is C2: a side missed is refused "C2", the message
  /// saying so after the figure.
  void CheckSidesOnOneArc(const std::vector<std::vector<PatchBorder>>& bordersBySide,
                          const int* continuities, int degree) const;

 protected:
  /// The tolerance object of the factory, or the default one.
  const QelTolerance& Tolerance() const;
  QelSoftwareConfiguration* Configuration() const {
    return _SoftwareConfiguration.GetSoftwareConfiguration();
  }
  short Level(const char* tag = "") const { return GetVyrLevel(Configuration(), tag); }
  /// Sizes the per-form arrays (continuities, tensions, strips) for M forms.
  void SizeFormArrays(int count);
  /// Copies the given multiforms and their continuities.
  void CopyForms(int count, const QelFrFNurbsMultiForm** forms, const int* continuities);
  /// The position of the surface among the result surfaces, or raises 0x20001.
  int FindResultSurface(QelSurface* surface);
  /// Makes a new result of the surfaces and their count; the former chain is destroyed and the
  /// iterator cleared. With `removeFormer` the former surfaces leave the factory.
  void ReplaceResult(std::vector<QelSurface*> surfaces, bool removeFormer);
  /// The central point and the inner network of the (middle, inner pole) pairs; `_CentralPoint`
  /// receives the centre.
  std::vector<QelMathPoint> ComputeNetwork(int n, const std::vector<QelMathPoint>& pairs,
                                           bool spanOfMiddles = false);

  QelGeoFactory* _GeoFactory = nullptr;
  int _NbSides = 0;
  int _NbForms = 0;
  std::vector<int> _FormContinuities;
  std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> _MultiForms;
  const QelCurve** _Curves = nullptr;  // the caller's
  QelCrvLimits* _Limits = nullptr;     // the caller's
  std::optional<QelMathPoint> _CentralPoint;
  std::optional<QelMathPoint> _ImposedCentralPoint;
  double _G0Tolerance = 0.0;
  double _G1Tolerance = 0.0;  // degrees
  double _G2Tolerance = 0.0;
  QelFrFConfiguration _SoftwareConfiguration;
  int _NbSurfaces = 0;
  int _SurfaceCreated = 0;
  QelFillSurfaceResult* _Result = nullptr;  // head of the chain, owned
  QelFillSurfaceResult* _CurrentResult = nullptr;
  std::vector<int> _Orientations;
  std::vector<int> _SideContinuities;
  std::vector<int> _SupportSides;
  int _CornerCombMode = 0;
  std::vector<double> _Tensions;
  std::vector<QelFrFNurbsMultiForm> _SideMultiForms;
  QelMathPoint _Barycentre;
  std::vector<QelMathPoint> _MidPoints;
  std::vector<double> _SideLengths;  // of each side within its limits, in model units
  int _CombsToCompute = 1;
  int _CompatibilityState = 0;
  int _SurfaceDegreeU = -1;
  int _SurfaceDegreeV = -1;
  int _ApproxParameterU = -1;
  int _ApproxParameterV = -1;

  /// While it lives, from `fromLevel` and the level that reads the sides in their simplest form,
  /// each NURBS side is replaced by its copy in that form (`CreateInSimplestForm`), so that how a
  /// curve is held, rationally with a parameter whose speed a change of parameter alters a
  /// thousand times over, on knots it does not need or at a degree raised, does not reach the
  /// combs: only the curve does. From the level that reads the sides C2 at their knots, a side
  /// below C2 at them is read by its quintic C2 there, and one that no such quintic holds within
  /// the fine length is refused (0x20017, "C2", the side). A reading within another leaves the
  /// sides as the outer one made them. The caller's curves and limits come back when it ends.
  class SidesAsRead {
   public:
    SidesAsRead(QelFillSurfaceCx2& fill, short fromLevel);
    SidesAsRead(const SidesAsRead&) = delete;
    SidesAsRead& operator=(const SidesAsRead&) = delete;
    ~SidesAsRead();

   private:
    QelFillSurfaceCx2* _Fill = nullptr;  // null when this reading leaves the sides alone
    const QelCurve** _CallersCurves = nullptr;
    QelCrvLimits* _CallersLimits = nullptr;
    std::vector<QelTemporary<QelCurve>> _Copies;
    std::vector<const QelCurve*> _Curves;
    std::vector<QelCrvLimits> _Limits;
  };
  bool _SidesReadInTheirSimplestForm = false;  // while a `SidesAsRead` has replaced them
  // Whether the last reading of the sides (`SidesAsRead`) read side i, below C2 at its knots as
  // given, by its quintic C2 there (`MakeC2AtItsKnots`); empty before any reading.
  std::vector<bool> _SidesMadeC2AtTheirKnots;
  // Whether the last reading of the sides read one of them C2 at its knots.
  bool _SomeSideMadeC2AtItsKnots = false;
  // While the N-sided fill is made again over the crowded poles of the sides read C2 at their
  // knots (`RemakeOverCrowdedPoles`).
  bool _OverCrowdedPoles = false;
  // While the N-sided fill is made again with the twists at the hole's corners read over the
  // reach of their pulls (`RemakeWithCornerTwistsOverTheirReach`).
  bool _CornerTwistsOverTheirReach = false;
  // While the N-sided fill is made again with the sides in position that run at uneven speeds
  // read at an even one (`RemakeOnSidesAtAnEvenSpeed`).
  bool _SidesAtAnEvenSpeed = false;
  // The share of the distance tolerance within which the support combs are fitted.
  double _SupportCombFitShare = 1.0;
  /// The share of the distance tolerance within which combs are fitted again where a fill turns
  /// from a support: a boundary fitted within a distance can turn its tangent by about the
  /// distance over its shortest arc, a degree over a short arc.
  static constexpr double kCloserFitShare = 0.1;
  /// The turn from a support, in angle tolerances, beyond which no closer fit is tried: a fit
  /// within the distance turns a boundary's tangent over a short arc by about a degree, and the
  /// turns that the closer fit mends on the generated holes lie within twice the tolerance.
  static constexpr double kCloserFitTurnShare = 2.5;
  /// A boundary whose speed runs more than this many times faster in one place than in another
  /// runs unevenly: the fit of a rational side follows its parameter, and one whose weights swing
  /// from 0.2 to 5 between neighbouring poles ran 8 to 27 times faster here than there along a
  /// half side of a twelve-sided hole, every other half side of which kept within 1.1.
  static constexpr double kUnevenSpeed = 4.0;
  /// The share of the distance tolerance that a side read at an even speed may take from it, the
  /// rest left to its fit, and the steps its length is first read in.
  static constexpr double kEvenSpeedShare = 0.1;
  static constexpr int kEvenSpeedFirstSteps = 16;

  /// The working data of one run of an N-sided fill.
  struct NSidedRun {
    int n = 0;
    const QelFrFNurbsMultiForm* strips = nullptr;  // 2n half strips
    const int* continuities = nullptr;             // n
    std::vector<QelMathPoint> pairs;               // (middle, inner pole) of each side
    std::vector<QelMathPoint> network;
    std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> boundaries;
    std::vector<std::unique_ptr<QelFrFNurbsBipar>> patches;
    std::optional<int> fold;      // the fold measure at the fill's level, once taken: a patch or -1
    std::vector<bool> overPoles;  // whether patch i is made of borders pulled over poles
    std::optional<std::vector<SideDeviation>> sides;  // the sides measured, once they are
    bool passed = false;  // whether the run passed the result's checks (`CheckRun`)
  };
  /// The run of the N-sided fill on the side strips as they are: the mid-side pairs, then the
  /// patches (`BuildPatches`).
  NSidedRun MakeRun();
  /// The side strips and the central point of a run that is made again, kept so that they come
  /// back unless the run made again is taken: `RestoreUnlessTaken` runs from the guard that undoes
  /// the remake's setting, so that they come back also when the remake raises. The strips are
  /// copied back into `_SideMultiForms` itself, whose count a remake keeps, so that its buffer
  /// stays where the first run's `strips` points.
  class FirstRunKept {
   public:
    explicit FirstRunKept(QelFillSurfaceCx2& fill)
        : _Fill(&fill), _Strips(fill._SideMultiForms), _Centre(fill._CentralPoint) {}
    FirstRunKept(const FirstRunKept&) = delete;
    FirstRunKept& operator=(const FirstRunKept&) = delete;

    /// The run made again is the fill's: what it computed stays.
    void Take() { _Taken = true; }
    void RestoreUnlessTaken() {
      if (_Taken) return;
      _Fill->_SideMultiForms = _Strips;
      _Fill->_CentralPoint = _Centre;
    }

   private:
    QelFillSurfaceCx2* _Fill = nullptr;
    const std::vector<QelFrFNurbsMultiForm> _Strips;
    const std::optional<QelMathPoint> _Centre;
    bool _Taken = false;
  };
  /// From `Fill_FoldRemadeOverCrowdedPoles` to `Fill_NarrowEndArcPullKeptInside`, a run that
  /// folds once a side was read C2 at its knots is made again over crowded poles
  /// (`MakeRunAgainOverCrowdedPoles`); an error of the run made again goes out.
  void RemakeOverCrowdedPoles(NSidedRun& run);
  /// From `Fill_NarrowEndArcPullKeptInside`, a run one of whose patches folds beside a side read
  /// C2 at its knots is made again over crowded poles; when the run made again raises, the first
  /// one stands.
  void RemakeBesideSidesReadC2(NSidedRun& run);
  /// Whether a patch of a run that folds (`run.fold` names the first) folds beside a side read C2
  /// at its knots: patch f beside side f or side f - 1 (from 0).
  bool FoldsBesideASideReadC2(const NSidedRun& run) const;
  /// Makes the run again from combs computed anew with `_OverCrowdedPoles`, and takes the new run
  /// when it does not fold; else the run and the side strips stay as they were, also when it
  /// raises.
  void MakeRunAgainOverCrowdedPoles(NSidedRun& run);
  /// From `Fill_CornerTwistsReadOverTheirReach`, a run that still folds is made again with the
  /// twist at each corner of the hole read over the reach of the corner's pull, and the run made
  /// again is taken when it passes every check of the result; else the run and the side strips
  /// stay as they were, also when it raises.
  void RemakeWithCornerTwistsOverTheirReach(NSidedRun& run);
  /// From `Fill_SidesInPositionReadAtAnEvenSpeed`, a run that still folds beside a side in
  /// position whose boundary runs at uneven speeds is made again with such sides read at an even
  /// speed (`BuildEvenSpeedBoundary`), and the run made again is taken when it passes every check
  /// of the result and each of its patches is sound as a patch made again by the spread pulls is;
  /// else the run and the side strips stay as they were, also when it raises.
  void RemakeOnSidesAtAnEvenSpeed(NSidedRun& run);
  /// Whether side i, in position, has a half side whose boundary runs at speeds more than
  /// `kUnevenSpeed` apart.
  bool RunsAtUnevenSpeeds(const NSidedRun& run, int side) const;
  /// Whether every side of the run lies within the distance tolerance of its patches; true where
  /// the sides cannot be measured. From `Fill_RemadeForItsFoldOnlyWhereItMeetsItsSides` a run
  /// that folds is made again with the corner twists read over their reach or with the half
  /// strips brought to their corners only where it does.
  bool MeetsItsSidesInPosition(const NSidedRun& run) const;
  /// Whether every patch of a run made again is sound alone: the fold measure over every border
  /// finds no fold or lean in it, and its normal keeps its sense on the denser grid
  /// (`KeepsItsSense`).
  bool EveryPatchSound(const NSidedRun& run) const;
  /// From `Fill_HalfSideCornersAsTheirNeighboursAsk`, a run that still folds with a side in
  /// position is made again with the half strips of such sides scaled by
  /// `ScaleFreeHalfStripsToTheirCorners`, those of uneven speed read at an even one and the twists
  /// at the hole's corners read over their reach, and the run made again is taken when it passes
  /// every check of the result and `EveryPatchSound`; else the run and the side strips stay as they
  /// were, also when it raises. Where it folds beside a side read C2 at its knots it is made again
  /// over crowded poles (`RemakeBesideSidesReadC2`), on strips read anew and not scaled.
  void RemakeWithHalfSideCornersAsTheirNeighboursAsk(NSidedRun& run);
  /// Scales the cross vectors of the half strips of the free sides among the 2n of an n-sided
  /// loop (entry 2i from the start of side i to its middle, entry 2i + 1 from its middle to its
  /// end) by a factor linear in the Greville share, 1 at the middle of the side, and at the corner
  /// of the hole the one that gives the vector the length the neighbouring half strip's boundary
  /// derivative asks there, scaled to a cubic on that strip's range. A strip with a null vector
  /// at its corner is left as it is.
  static void ScaleFreeHalfStripsToTheirCorners(int n, QelFrFNurbsMultiForm* strips,
                                                const int* continuities);
  /// From `Fill_SupportCombsFittedCloserWhereSidesTurn`, a run that meets every side in position
  /// but turns from the support of a side asked tangency is made again on support combs fitted
  /// within `kCloserFitShare` of the distance tolerance, and the run made again is taken when it
  /// passes every check of the result; else the run and the side strips stay as they were, also
  /// when it raises. The run keeps its sides measured. From
  /// `Fill_CloserCombsOnlyWhereSidesTurnLittle`, only a run every side of which turns within
  /// `kCloserFitTurnShare` times the angle tolerance, or the angle resolution where that is
  /// coarser, is made again.
  void RemakeWhereSidesTurn(NSidedRun& run);
  /// Whether every side of a run asked tangency turns from its support within the reach of closer
  /// combs: within `kCloserFitTurnShare` times the angle tolerance, or the angle resolution where
  /// that is coarser, or, from `Fill_CloserCombsWhereTheirBoundariesWiggle`, farther only beside
  /// combs whose boundary's polygon turns back. The run's sides are measured.
  bool TurnsWithinTheReachOfCloserCombs(const NSidedRun& run) const;
  /// From `Fill_CombsFittedCloserWhereTheFillCreases`, a run that would be refused "Inner G1", or
  /// "G1" where its sides turn within the reach of closer combs, is made again on support combs
  /// fitted within `kCloserFitShare`, then its square, of the distance tolerance, and the first
  /// run made again that passes every check of the result is taken; else the run and the side
  /// strips stay as they were, also when it raises.
  void RemakeOnCloserCombsWhereRefusedG1(NSidedRun& run);
  /// From `Fill_CloserCombsWhereTheirBoundariesWiggle`, a run is made again on closer combs also
  /// where the sides that turn beyond that bound lie beside a comb whose boundary's polygon turns
  /// back: whether every side asked tangency that turns farther than `bound` (degrees) does so.
  bool TurnsFartherOnlyBesideWiggles(const NSidedRun& run, double bound) const;
  /// Raises what the result's checks of `CreateOrUpdateSurfaces` raise for the run, conversion
  /// aside: its sides (measured once), then its folds and inner curves. A run that passed them
  /// once is not checked again.
  void CheckRun(NSidedRun& run) const;
  /// Whether a run made again passes every check of the result: what `CheckRun` raises goes out,
  /// and a patch that converts into no single C2 surface answers false.
  bool PassesTheResultsChecks(NSidedRun& run) const;
  /// Whether the last reading of the sides read side i (from 0) C2 at its knots.
  bool SideReadC2AtItsKnots(int side) const;
  /// Whether the position comb of side i runs linearly in the parameter rather than by pole
  /// index: from the level that reads the sides by length, where its boundary is below C2 at its
  /// knots, and over crowded poles also where the side was read C2 at its knots.
  bool CombLawInTheParameter(int side, const QelFrFNurbsMultiForm& comb) const;
  /// The (middle, comb tip) pair at the middle of each side, from the first half strips.
  static void ReadMidSidePairs(NSidedRun& run);
  /// The network, the sub-patch boundaries made compatible at their corners, and the patches;
  /// made again from the network that spans the middles when they fold.
  void BuildPatches(NSidedRun& run);
  /// The patches of the run from the least-squares network or from the one that spans the sides'
  /// middles, their unsound patches made again when they fold; the fold measure taken.
  void MakePatches(NSidedRun& run, bool spanOfMiddles);
  /// The four borders of sub-patch i made compatible at their corners in place, the corner pulls
  /// spread over `widening` times their share of each border, or with `overPoles` faded over
  /// the poles nearest each corner; over crowded poles, the poles within a border's end arc
  /// pulled with the corner's, from `Fill_NarrowEndArcPullKeptInside` along the half sides read
  /// C2 at their knots alone.
  void MakeCompatible(NSidedRun& run, int i, double widening, bool overPoles = false);
  /// The Coons patch of sub-patch i, its borders made compatible first.
  std::unique_ptr<QelFrFNurbsBipar> CompatiblePatch(NSidedRun& run, int i, double widening,
                                                    bool overPoles = false);
  /// Makes again over shares, from their borders as they came, the patches of a run pulled over
  /// poles that fold or lean by the run's fold measure (`folded`, `leaning`). False when none was.
  bool PullOverSharesWhereTheyFold(NSidedRun& run, const std::vector<bool>& folded,
                                   const std::vector<bool>& leaning);
  /// Makes again over shares the patch `fold` of a run that the fold measure found, or else the
  /// next one, whose inner curve it turns over across, where it was pulled over poles. False when
  /// neither was.
  bool PullOverSharesAt(NSidedRun& run, int fold);
  /// Patch i from fresh borders, its inner curves made compatible, its half sides in frames, with
  /// `matchTwists` meeting the inner curves' twists at the middles of the sides.
  /// With `planes`, indexed by border and null where none is given, the combs of its inner curves
  /// (borders 1 and 2) are first held in the planes of those combs (`KeepCombInPlanesOf`).
  std::unique_ptr<QelFrFNurbsBipar> HalfSidesInFrames(
      NSidedRun& run, int i, bool matchTwists, const QelFrFNurbsMultiForm* const* planes = nullptr);
  /// How the fold's fallbacks made each patch of a run again.
  enum class Remade { kNot, kSpread, kHalfSides, kAllInFrames };
  /// Makes again, with spread pulls, the patches of a run that fold.
  void SpreadFoldedPulls(NSidedRun& run);
  /// Makes again the neighbours of the patches remade in frames, their combs along the inner
  /// curves they share held in the remade patches' planes there; a neighbour is taken when
  /// `sound` holds for it and it meets its neighbours better (`MeetsItsNeighboursBetter`).
  template <class Sound>
  void CarryToNeighbours(NSidedRun& run, std::vector<Remade>& remade, const Sound& sound);
  /// Whether patch j made again as `remade` meets its two neighbours along their inner curves
  /// with a crease less sharp than it does as it stands, and within the distance tolerance.
  bool MeetsItsNeighboursBetter(const NSidedRun& run, int j, const QelFrFNurbsBipar& remade) const;
  /// The comb of patch i's cross rows along its border 1 (`next`) or 2, run as the neighbour's
  /// border along the same inner curve runs: border 2 of patch i + 1, border 1 of patch i - 1.
  static std::unique_ptr<QelFrFNurbsMultiForm> CrossRowsFacing(const QelFrFNurbsBipar& patch,
                                                               bool next);
  /// Refuses the run's patches when they fold, by the measure already taken where there is one,
  /// or when they part or crease along their inner curves.
  void CheckRunFolds(const NSidedRun& run) const;
  /// The patch borders along each side of an N-sided run of the fill from curves.
  static std::vector<std::vector<PatchBorder>> SideBorders(const NSidedRun& run);
  /// The patches of an N-sided run, in order.
  static std::vector<const QelFrFNurbsBipar*> Patches(const NSidedRun& run);
  /// Each patch converted into C2 surfaces of the factory, in order; every surface made leaves
  /// the factory when an error is raised. `countsU` and `countsV` receive the grid of each patch.
  std::vector<QelTemporary<QelSurface>> ConvertPatches(const NSidedRun& run,
                                                       std::vector<int>& countsU,
                                                       std::vector<int>& countsV) const;

 private:
  /// Raises what `CheckSides` raises for these figures; with `oneArcDegree` above 0, what
  /// `CheckSidesOnOneArc` raises.
  void RefuseSideMissed(const std::vector<SideDeviation>& deviations, int oneArcDegree) const;
  void ApplyTensionRule(NSidedRun& run, double tau) const;
  void CreateOrUpdateSurfaces(NSidedRun& run);

  // Steps of the planar detection.

  /// The answer when the sides lie on one planar support, or their NURBS poles lie on it; nothing
  /// when the poles of the combs decide.
  std::optional<int> PlaneOfSupports(double tolerance, QelMathPlane*& plane) const;
  /// The imposed centre and the comb poles that the continuities use; nothing without combs.
  std::optional<QelMathSetOfPoints> GatherCombPoles();
  /// 1 with a new plane and patch when the poles lie within the tolerance of their plane, -1 when
  /// they are collinear, else 0.
  int PlaneOfPoles(const QelMathSetOfPoints& points, double tolerance, QelMathPlane*& plane,
                   QelFrFNurbsBipar*& bipar) const;
  /// From the level that asks it, the plane's normal turns to the side given by the first curve.
  void TurnToFirstCurve(QelMathPlane& plane) const;
};

/// The N-sided fill from curves: the base with its answer to `GetAdjacentSide`.
class QelFillSurfaceG1Cx2 : public QelFillSurfaceCx2 {
 public:
  using QelFillSurfaceCx2::QelFillSurfaceCx2;
  int GetAdjacentSide(QelSurface* surface, int side) override;
};

/// The N-sided fill from M given tangent multiforms: fixed inner-pole factor, and any number of C2
/// pieces per sub-patch.
class QelFillSurfaceG1MultiFormCx2 : public QelFillSurfaceCx2 {
 public:
  QelFillSurfaceG1MultiFormCx2(QelGeoFactory* factory, int nbSides, const QelCurve** curves,
                               QelCrvLimits* limits, int nbForms,
                               const QelFrFNurbsMultiForm** forms, const int* continuities);
  void Run() override;
  int GetAdjacentSide(QelSurface* surface, int side) override;
  void ComputeSideMultiForms() override;

 private:
  std::vector<int> _PatchSurfaceCountsU;
  std::vector<int> _PatchSurfaceCountsV;
};

/// The four-sided fill from curves: multi-combs made compatible at the corners, opposite pairs
/// fitted on common knots, one Coons patch, one C2 surface.
class QelFillSurfaceG1S4Cx2 : public QelFillSurfaceCx2 {
 public:
  using QelFillSurfaceCx2::QelFillSurfaceCx2;
  void Run() override;
  int GetAdjacentSide(QelSurface* surface, int side) override;
  QelFrFNurbsMultiForm** ComputeCombs() override;
  void ComputeSideMultiForms() override;
  /// Fits the multi-combs of the opposite sides d and d + 2 into their two comb multiforms.
  void ComputePairMultiForms(int direction, QelFrFMultiComb** multiCombs,
                             QelFrFNurbsMultiForm** result);
  /// Moves the comb of a free side onto one arc when its curve is one arc.
  void ReduceToOneArc(int side, int allFree, QelFrFNurbsMultiForm* comb);

 private:
  struct CombWork;
  void BuildMultiComb(int side, CombWork& work);
  void SetDirections(int side, CombWork& work, const std::array<QelMathVector, 2>& ends,
                     const QelMathSetOfPointsND& samples);
  void OrientMultiComb(int side, CombWork& work);
  void FlagSharpCorners(CombWork& work) const;
  void MakeCombsCompatible(CombWork& work);
  /// The Coons patch of the four strips (`strips[0]` to `strips[3]`), at the degrees asked; a
  /// patch that comes out null raises the null error.
  std::unique_ptr<QelFrFNurbsBipar> BuildPatch(const QelFrFNurbsMultiForm* strips) const;
  /// The same, null without a report where the patch comes out null.
  std::unique_ptr<QelFrFNurbsBipar> PatchOrNull(const QelFrFNurbsMultiForm* strips) const;
  /// The patch measured along its four sides, as `CheckSides` measures it.
  std::vector<SideDeviation> MeasurePatch(const QelFrFNurbsBipar& patch) const;
  /// From `Fill_OneArcRefitTowardsMinimax` on, where a patch taken on one arc of a degree below 3
  /// misses a side: the Coons patch of the strips brought onto that arc toward the least largest
  /// departure from it along the sides (distance over the distance tolerance, and on sides asked
  /// tangency the normal's angle over the angle tolerance), by Lawson's iteration, where it lies
  /// nearer its sides than `patch` by the worst of those ratios; else null. The least squares of
  /// `ChangeKnotVector` spreads the error evenly and can miss where a fit of the same degree and
  /// arc holds every side.
  std::unique_ptr<QelFrFNurbsBipar> PatchOnOneArcTowardsMinimax(
      const QelFrFNurbsBipar& patch) const;
  /// From `Fill_FourSidedEndArcsNarrowed` on, where `first` meets every side in position but turns
  /// from the support of a side asked tangency: the patch made again, the first of these that
  /// meets every side and does not fold, else null and the first patch stands. First on the
  /// strips with narrower end arcs (`PatchOnNarrowerEndArcs`); then on strips whose pairs are
  /// fitted within a tenth of the distance tolerance, whose borders' tangents follow the sides
  /// closer (a fit within the tolerance can turn a border's tangent by a degree over a short arc),
  /// as they are and with narrower end arcs. A patch made again that comes out null ends the
  /// search, with no null report: the first patch's answer stands. The strips of the first fit
  /// stay, also when a step raises; `Run` then keeps the first patch's answer.
  std::unique_ptr<QelFrFNurbsBipar> PatchMadeAgainForTangency(const QelFrFNurbsBipar& first);
  /// The patch made again on copies of the four strips with their end arcs halved, round after
  /// round (at most 12), the first that answers (`JudgeRemadePatch`); null once a round turns the
  /// patch from a side's support no less than the round before (`worstAngle` is the first patch's
  /// figure) or ends the search otherwise, with `cameOutNull` set where it came out null. The
  /// Coons patch spreads the mismatch of the strips at each corner over their end arcs, where a
  /// curved support turns away from the corner's tangent plane: narrower end arcs keep it where
  /// the support has barely turned.
  std::unique_ptr<QelFrFNurbsBipar> PatchOnNarrowerEndArcs(const QelFrFNurbsMultiForm* strips,
                                                           double worstAngle,
                                                           bool& cameOutNull) const;
  /// What a patch made again comes to, by the measures of the first patch's checks.
  struct RemadePatch {
    enum class Verdict { kCameOutNull, kMisses, kAnswers, kTurns } verdict;
    double worstAngle;  // degrees, of the sides asked tangency, for `kTurns`; infinity for a NaN
  };
  /// A null patch, or one that misses a side in position, ends the search. One that meets every
  /// side and does not fold is the answer; from `Fill_RemadePatchIsOneC2Surface` on, where the
  /// answer is converted into the result's surface, only if it converts into one C2 surface, and
  /// otherwise it ends the search too (its knots stay in every narrower round). Else the search
  /// goes on from its worst angle.
  RemadePatch JudgeRemadePatch(const QelFrFNurbsBipar* patch) const;
  /// From `Fill_FreeCrossRowsMeetTheirCorners` on, where the patch folds and a side is free: the
  /// patch made again on copies of the strips whose free cross rows meet the length each corner
  /// asks (`ScaleFreeCrossRowsToTheirCorners`), where it answers (`JudgeRemadePatch`); else null
  /// and the first patch stands.
  std::unique_ptr<QelFrFNurbsBipar> PatchWithFreeCrossRowsMeetingTheirCorners() const;
  // The share of the distance tolerance within which the pairs of strips are fitted.
  double _PairFitShare = 1.0;
};

/// The four-sided fill from four given tangent multiforms: a corner compatibility only when a
/// side misses its continuity; any number of C2 surfaces.
class QelFillSurfaceG1S4MultiFormCx2 : public QelFillSurfaceCx2 {
 public:
  QelFillSurfaceG1S4MultiFormCx2(QelGeoFactory* factory, int nbSides, const QelCurve** curves,
                                 QelCrvLimits* limits, const QelFrFNurbsMultiForm** forms,
                                 const int* continuities);
  void Run() override;
  int GetAdjacentSide(QelSurface* surface, int side) override;
  void ComputeSideMultiForms() override;

 private:
  int _SurfaceCountU = 0;
  int _SurfaceCountV = 0;
  // The multiforms as given, which the fill is measured against: the run matches and reconciles
  // its own copies.
  std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> _GivenForms;
};

}  // namespace galvorn
