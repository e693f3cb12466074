#pragma once

namespace galvorn {

class QelFrFNurbsMultiForm;
class QelMathVector;
class QelTolerance;

/// Makes the cross-boundary tangent combs of a loop of boundaries agree at its corners.
///
/// A comb is a multiform whose form 1 is the boundary and form 2 the boundary displaced by the
/// comb vectors; further forms are left alone and weights are ignored. At the corner where A ends
/// and B starts, the comb of A must run along the tangent of B, the comb of B back along A, and the
/// comb derivatives must agree (the twist). A corner coefficient set (a, b, a', b') gives the new
/// comb at an end as a T + b C, T the boundary tangent and C the old comb, with a', b' their
/// derivatives along the boundary. Progress lines go to the trace stream.
class QelExtractTool {
 public:
  /// Makes the n combs compatible at their corners: corner k joins the end of comb k to the start
  /// of comb k + 1, and with `closed` the end of the last to the start of the first. `imposed`
  /// (n flags, may be null) marks the combs whose tangency is given; `ratio` is the comb scale.
  /// A null comb, or one without a knot vector, raises `QelFrFOpeInputError` 0x20008 naming
  /// "combs" before any comb changes.
  static void NBordersCase(QelFrFNurbsMultiForm** combs, int n, double ratio, int closed,
                           int useCoefficients, int useDeformation, const int* imposed);
  /// The same with the corner pulls of the deformation spread over `widening` times their share
  /// of each border (up to the whole border). A widening of 1 is the call above. With
  /// `overPoles`, at every level, the pulls fade over the count of poles nearest each corner, as
  /// before the level that pulls over shares, and `widening` is not read. `endArcsAsCorner` (n
  /// flags, may be null: none) marks the combs whose bounded pull moves the poles within their end
  /// arcs as it moves the corner's own, from `Fill_NarrowEndArcPullKeptInside` only where the arc
  /// is narrow and never across the border (see `DeformComb`). At corner `twistOverReach` (from
  /// 0; -1 none) the twist that the two combs share is read over the reach of the pull rather than
  /// at the corner itself.
  static void NBordersCase(QelFrFNurbsMultiForm** combs, int n, double ratio, int closed,
                           int useCoefficients, int useDeformation, const int* imposed,
                           double widening, bool overPoles = false,
                           const bool* endArcsAsCorner = nullptr, int twistOverReach = -1);
  /// The same with `endArcAsCorner` for every comb or none.
  static void NBordersCase(QelFrFNurbsMultiForm** combs, int n, double ratio, int closed,
                           int useCoefficients, int useDeformation, const int* imposed,
                           double widening, bool overPoles, bool endArcAsCorner);
  /// Writes again the combs of a closed loop of n borders, none of them compatible yet, with cross
  /// vectors that cannot fold a patch: at each end the vector that its corner asks (the next
  /// border's tangent at the end, the previous one's backwards at the start, `ratio` times), and
  /// between them, in each comb's own frame (its unit tangent, the unit normal to it within the
  /// plane of the tangent and the former cross vector, and their cross product), components that
  /// run linearly with the parameter, read at each pole's Greville abscissa. A cross vector so
  /// written stays in the plane of the former one and the tangent, and on its side of the border.
  /// 1 when every comb is written; 0, and the combs as they were, when an end vector does not
  /// point to the inner side of its border or a comb vector runs along its border.
  static int NBordersCaseInFrames(QelFrFNurbsMultiForm** combs, int n, double ratio);
  /// The same, writing only the combs that `kept` (n flags, may be null: none kept) does not flag,
  /// their vectors kept in the plane of the tangent and the former vector at each pole's Greville
  /// abscissa, and not only at the frames' own. A kept comb is taken as it is and gives its
  /// corners its tangents; with `matchTwists`, a written comb beside a kept one takes at their
  /// corner the opposite of the kept comb's derivative, by its second pole from the corner.
  static int NBordersCaseInFrames(QelFrFNurbsMultiForm** combs, int n, double ratio,
                                  const int* kept, int matchTwists);
  /// Moves the inner poles of a comb's second row, all but two at each end, so that its vectors
  /// lie in the planes of the tangent and the vector of `planes`, a comb along the same border
  /// and parameter, at the Greville abscissae of those poles. The poles at the ends keep the
  /// comb's corners and twists. 0 when the comb has fewer than five poles.
  static int KeepCombInPlanesOf(const QelFrFNurbsMultiForm* planes, QelFrFNurbsMultiForm* comb);
  /// Multiplies the comb vectors by the ratio.
  static void RescaleComb(QelFrFNurbsMultiForm* comb, double ratio);

 protected:
  /// The frames of the two calls above; `inPlanes` for the second.
  static int WriteInFrames(QelFrFNurbsMultiForm** combs, int n, double ratio, const int* kept,
                           bool inPlanes, bool matchTwists);
  /// 0 when the corner is not compatible, 1 with the first-order coefficients, 2 with the twist
  /// ones too. `endA` and `startB` are coefficient sets of four doubles.
  static int C11CompatibilityAtCorner(const QelFrFNurbsMultiForm* a, const QelFrFNurbsMultiForm* b,
                                      double* endA, double* startB, int imposedA, int imposedB);
  /// Its twist coefficients, from the first-order ones; 2 when both sides take them, else 1.
  struct CornerData;
  static int SplitCornerTwist(const QelTolerance& tolerance, const CornerData& d, double xA,
                              double yA, double xB, double yB, bool incompatible, int okA, int okB,
                              double* endA, double* startB);
  /// The boundary's second derivative, the comb derivative, the tangent and the comb vector at
  /// the start (or the end, `atStart` 0). The second derivative is left alone for degree 1. From
  /// `Fill_CornerTangentAlongTheBordersGeometry`, where the boundary stands still at that end
  /// (a double end pole), the tangent runs along its first leg that is not null, at the speed
  /// the boundary keeps on average.
  static void ComputeData(const QelFrFNurbsMultiForm* comb, int atStart, QelMathVector& second,
                          QelMathVector& combDerivative, QelMathVector& tangent,
                          QelMathVector& combVector);
  /// w = x u + y v + z N, N the unit normal of u and v. 0 when u and v are parallel.
  static int DecomposeVector(const QelTolerance* tolerance, const QelMathVector& u,
                             const QelMathVector& v, const QelMathVector& w, double& x, double& y,
                             double& z, double lengthU, double lengthV);
  /// Pulls the second rows of poles at the corner: 0 when nothing moved, 1 first order only, 2
  /// the twist too. Combs below degree 3 are raised to 3. From the level above, the cross vector
  /// beside a border that stands still at the corner shrinks to its null derivative, each pole
  /// along its own vector. `widening` spreads the pulls over that
  /// many times their share of each border, where the level pulls over shares; with `overPoles`
  /// they fade over the count of poles at every level and `widening` is not read. The bounded
  /// pull holds back each pole but the corner's so that its vector keeps a share of its component
  /// across the border; with `endArcAsCornerA` (`endArcAsCornerB`) the poles of A (B) whose
  /// Greville abscissae lie within its end arc at the corner are moved by their fade alone, as
  /// the corner's is. From `Fill_NarrowEndArcPullKeptInside` such a pole keeps across the border
  /// the lesser of that share of its height and its leg of the boundary from the corner's side, so
  /// that only a narrow end arc changes the pull and no vector crosses (see `MoveCombRow`).
  /// With `twistOverReach` the twist the combs are brought to is the mean of their rates over the
  /// reach of the first-order pull, not of their derivatives at the corner (see `RateOverReach`).
  static int DeformComb(QelFrFNurbsMultiForm* a, QelFrFNurbsMultiForm* b, int imposedA,
                        int imposedB, double widening = 1.0, bool overPoles = false,
                        bool endArcAsCornerA = false, bool endArcAsCornerB = false,
                        bool twistOverReach = false);
  /// Rewrites form 2 as the boundary plus alpha T + beta C, alpha and beta the cubics of the two
  /// coefficient sets. Mode 1 takes the chord slopes. From `Fill_CombVectorLawKeptPositive` an end
  /// whose slopes would turn beta below zero inside drops them, so that beta stays above its
  /// lesser end value and every comb vector on the side of the border it came from.
  static void UpdateTangencyComb(QelFrFNurbsMultiForm* comb, double* startSet, double* endSet,
                                 int mode, int useDeformation);
};

}  // namespace galvorn
