#pragma once

#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/forward.h"

namespace galvorn {

class QelKnotVector;

/// Replaces a curve that has a knot vector by a NURBS curve parameterised by arc length, within a
/// tolerance of the curve.
///
/// The fit grows its knot vector from one arc: it raises the degree up to the largest one asked,
/// then splits every arc that fails at once, up to 201 knots, and splits no arc shorter than 5
/// times the tolerance times the largest degree while a longer one fails; where none does, it
/// splits the failing arcs down to the tolerance. Before each trial every arc of the knots is given
/// a sample, so that a failure is counted on the arc that holds it. Below the level
/// `FitSpine_EveryArcSampledShortArcsSplit` of the build the splits stopped after 20 rounds and at
/// arcs of 5 tolerances times the degree, and a failure could be counted on a short arc before its
/// own: 15 of 2880 generated fits at degrees 2 to 7 were refused where a spine within the tolerance
/// exists. From the level `FitSpine_ArcsSplitBelowTheTolerance` of the build, where no failing arc
/// as long as the tolerance is left, the failing arcs are split down to an eighth of the tolerance:
/// a curve that turns within a few tolerances of its length (near a heavy weight) asks arcs shorter
/// than the tolerance of a spine that turns with it at about unit speed. Before it such a fit was
/// refused "tolerance", its position held: 30 of 2880 generated fits at degrees 2 to 7 with weights
/// up to 1e4, of which 28 now answer. An arc fails where the spine
/// strays from the curve's point at the same arc length by more than the tolerance, or its unit
/// tangent from the curve's by more than the tolerance over the spacing of the samples, at one of
/// its samples; and, once every sample is within, where the spine strays by more than the
/// tolerance between them: it is measured at 4 (degree + 1) points an arc, at least three between
/// two samples, and at every knot where the spine has no tangent continuity (every inner knot at
/// degree 1), and the peak of each lobe is placed by a parabola through its highest three. Below
/// the level `FitSpine_HeldBetweenItsSamples` of the build the fit was held at its samples alone,
/// and could answer a spine farther from its curve between them (1.5 times the tolerance on an
/// ordinary wave at degree 7); below `FitSpine_EmptyArcsSampledCornersMeasured` the knots were not
/// measured, and a spine of degree 1 could be answered up to 10.5 % beyond its tolerance.
///
/// Where the solve of a trial fails, every arc of its knots that holds no sample is given one at
/// its middle and the same knots are tried again. A solve that fails with a sample on every arc is
/// refused with 0x20008 "tolerance", and a curve that gives no sample inside such an arc (it has
/// no speed there) with 0x20008 "curve". Below `FitSpine_EmptyArcsSampledCornersMeasured` a failed
/// solve made `Run` answer 0, neither a curve nor an error.
///
/// From the level `FitSpine_LengthTableAndCornerKnots` of the build the arc lengths are read on
/// the platform's length table of the curve (Chebyshev series of its speed, to about 1e-13 of its
/// length), which is built once a run and costs one evaluation a point measured after it; before
/// it each gap was measured by a quadrature that stopped at its third halving, and near weights of
/// 1e3 and more the curve's length came out up to 74 % off. An inner knot of the curve where its
/// unit tangent turns by more than the angle resolution is a corner (where the curve stands still
/// on a side, the direction it moves in there stands for its tangent): it gets a sample of its own,
/// whose tangent is the one of the arc on its left, and the spine a knot of full multiplicity at
/// its arc length, which no redistribution moves, so that the spine follows it at every degree;
/// before it such a curve was refused "tolerance". A solve that fails with a sample on every arc is
/// tried again on a grid refined for its knots before it is refused, the spine is measured between
/// its samples at twice as many points, and the refusal "tolerance" names the sharpest bend of the
/// curve over the arcs that failed.
///
/// From the level `FitSpine_PolylineKnotsPlacedByNeed` of the build a spine of largest degree 1, a
/// polyline, places its knots by need. Its first knots, between the corners of the curve, spread
/// the arcs that the curve's curvature k asks of chords that hold the trial's bound on the unit
/// tangent with samples an arc apart (arcs of about sqrt(2 tol / k), shorter than the
/// sqrt(8 tol / k) of a chord that holds the position), 0.7 of as many, at most 170; its end arcs,
/// the curve's tangent lines, cut in up to 16 towards sqrt(tol / k). A failing arc is then halved.
/// Where that is refused, the knots are grown by halves from the corners, as before, from the same
/// samples, and where those fail too the refusal "tolerance" says how many arcs the polyline would
/// need to hold which bound, each failing arc cut into as many even arcs as its straying asks (the
/// square root of its largest share of a bound, two at least), and how far it strays beyond each.
/// Before it the polyline grew by halves alone, and 201 of 480 generated curves were refused at
/// the cap where 60 now are, none of those answered before. Below the level
/// `FitSpine_PolylineFailingArcsHalved` a failing arc was cut into as many even arcs as its
/// straying asks, which spends the room under the cap on the first arcs that fail: 6 of those 480
/// curves were refused that halving answers.
///
/// A fit that ends out of its tolerance when the knot vector can grow no more is refused: `Run`
/// raises `QelFrFOpeInputError` 0x20008 "tolerance", whose detail gives the tolerance, the
/// deviation of the spine and of its unit tangent at the samples and between them, and which of
/// those caps stopped it. It does not split only some of the failing arcs to stay within 201
/// knots, since a split of every failing arc is the step whose refusal stopped it. Below the
/// level `FitSpine_OutOfToleranceRefused` of the build, such a fit gave its last curve, out of
/// tolerance, as a success.
class QelFitSpineToCurve : public QelVyrVirtual {
 public:
  /// The knot vector chooses the samples and the first degree; null is that of the curve.
  virtual void SetCurve(const QelCurve* curve, const QelKnotVector* knots = nullptr) = 0;

  /// 1 when a curve within the tolerance was created. 0 for a missing input, and for every call
  /// after the first. Raises the refusals above, and leaves no curve, when the fit ends out of
  /// tolerance or its solve fails. A null derivative at a sample, or an arc of length 0 between
  /// two, is refused with 0x20008 "curve", naming the parameters; below the level
  /// `FitSpine_EmptyArcsSampledCornersMeasured` of the build `Run` answered 0 for it.
  virtual int Run() = 0;

  /// Writes and answers the curve, which belongs to the factory; null before a successful run.
  virtual QelNurbsCurve* GetCurve(QelNurbsCurve*& result) = 0;
};

/// Creates the fit, not run. The caller deletes it. A tolerance that is not a finite number of 0 or
/// more is refused here with `QelFrFOpeInputError` 0x20008 "tolerance", and a largest degree
/// outside 1 to 25 with 0x20008 "maxDegree", whose detail gives the value and the bounds: degree 0
/// has no tangent to hold, and from degree 28 on the solve of an ordinary curve can fail for the
/// conditioning of its equations, which grows some fourfold a degree.
QelFitSpineToCurve* CreateQelFitSpineToCurve(const QelCurve* curve, double tolerance, double unused,
                                             int maxDegree, QelGeoFactory* factory);

}  // namespace galvorn
