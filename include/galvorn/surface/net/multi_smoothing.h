#pragma once

#include "galvorn/curve/scan/smoothing_types.h"
#include "galvorn/platform/base/list.h"

namespace galvorn {

class QelCurve;
class QelFrFNurbsMultiForm;
class QelGeoFactory;
class QelMathSetOfPointsND;
class QelMathVector;
class QelNurbsCurve;
class QelSoftwareConfiguration;

/// Smooths several ordered point sets of three coordinates together into NURBS curves on one
/// parametrisation, one degree and one knot vector: point k of every set falls at the same
/// parameter of every result.
///
/// Sets and points count from 1; a point index is its index in its set. Only the points of the
/// index range are used. An index out of range is reported through `QelVyrnull` and answers 0 or
/// null. Options reach the fit at the next `Run`, except constraints, exact tangents, the index
/// range and replaced sets, which reach it at once. The caller deletes the operator.
class QelFrFMultiSmoothing {
 public:
  virtual ~QelFrFMultiSmoothing() = default;

  /// Fits every set. With two points used, each set gets the Bezier of its end conditions.
  virtual void Run() = 0;
  /// Order -1 frees the point, 0 holds its position, 1 also its tangent (the given one, or the
  /// one of the interpolating curve), scaled at an end, 2 also its curvature (along the normal).
  virtual void SetConstraint(int set, int point, int order, QelMathVector* tangent,
                             double tangentScale, QelMathVector* normal, double curvature) = 0;
  /// Imposes the vector as the exact derivative at the point.
  virtual void SetExactTangent(int set, int point, QelMathVector& vector) = 0;
  /// The norms of the end tangents and the tangential components of the end second derivatives.
  virtual void SetEndTangentNorms(int set, double startNorm, double endNorm, double startTangential,
                                  double endTangential) = 0;
  /// Kept; they impose the end conditions and are otherwise unused.
  virtual void SetEndWeights(double start, double end) = 0;
  virtual int GetConstraint(int set, int point) = 0;
  virtual QelMathVector GetTangentVect(int set, int point) = 0;
  virtual QelMathVector GetCurvatureVect(int set, int point) = 0;
  /// The unit tangent and the second derivative of the result, or of the interpolating curve
  /// before a result, at point `point` of the range (from 1).
  virtual void EvalResultDerivatives(int set, int point, QelMathVector& tangent,
                                     QelMathVector& second) = 0;
  virtual void SetIndexRange(int first, int last) = 0;
  /// A fixed degree: lower results are raised to it.
  virtual void SetDegree(int degree) = 0;
  virtual void SetMaxDegree(int degree) = 0;
  virtual void GetIndexRange(int& first, int& last) = 0;
  virtual void GetTolerance(double& tolerance) = 0;
  /// One parameter per point of the sets; the range's are used, moved to start at 0.
  virtual void SetParameters(double* parameters) = 0;
  /// A parametrisation type of 0 to 4 and the exponent of type 2; other types change nothing.
  virtual void SetParametrization(int type, double exponent) = 0;
  /// How the fit places its knots when none is imposed.
  virtual void SetCuttingOption(int option) = 0;
  /// Takes the knots and degree of the curve, whose parametrisation is carried onto the points;
  /// orientation -1 reads the curve backwards.
  virtual void SetReferenceCurve(QelCurve* curve, int orientation) = 0;
  /// Imposes knots at the parameters of the points of those indices, strictly inside the range.
  virtual void ImposedCuttingPoints(bool imposed, QelRawCollint& indices, bool knotFilter) = 0;
  /// Imposes n interior knots (or lets the fit place n without them), with the end knots. A knot
  /// that is not finite raises `QelFrFOpeInputError` 0x20008 before anything changes.
  virtual void ImposedKnots(bool imposed, int n, double* knots, int* multiplicities,
                            double* endKnots, int* endMultiplicities) = 0;
  /// On: when one arc misses the tolerance, the fit cuts it into arcs until the tolerance is met
  /// or its arcs are too short to cut (see `SetTolerance`).
  virtual void CuttingUntilReachTolerance(bool on) = 0;
  virtual void ReservedOperation() = 0;
  /// Test 1 compares the largest deviation with the tolerance, any other the mean. A tolerance
  /// that is not finite and above zero raises `QelFrFOpeInputError` 0x20008 and the former one
  /// stays; so does `SetSecondTolerance`, and any setter handed a NaN or an infinity.
  ///
  /// The tolerance alone does not cut: without imposed knots or cutting points the result is one
  /// arc, within the tolerance or not, unless `CuttingUntilReachTolerance(true)`. At the oldest
  /// behaviour levels (below the smoothing's cutting with a maximum of arcs) even that cuts only
  /// from knots: a number of knots (`ImposedKnots` with a count and no knots) or imposed cutting
  /// points. An arc of eight points or fewer is not cut again, so that a tolerance finer than such
  /// arcs can follow is missed; no error is raised for a missed tolerance: `GetMaxDeviation`
  /// tells by how much.
  virtual void SetTolerance(double tolerance, int test) = 0;
  virtual void SetSecondTolerance(double tolerance, int test) = 0;
  virtual void SetSlideIterations(int count) = 0;
  /// A closed set gets equal conditions at both ends.
  virtual void SetClosed(int set, bool closed) = 0;
  /// Replaces the set in the caller's array, with its orders, tangents and second derivatives
  /// (copied) when given. A coordinate that is not finite raises `QelFrFOpeInputError` 0x20008
  /// before anything is stored.
  virtual void ReplacePointSet(int set, QelMathSetOfPointsND* points, int* orders,
                               QelMathVector* tangents, QelMathVector* seconds) = 0;
  /// A new curve of the set's result in the factory, which outlives the operator; null without.
  virtual QelNurbsCurve* GetResult(int set) = 0;
  /// Owned by the operator.
  virtual QelFrFNurbsMultiForm* GetInterpolatingMultiForm(int set) = 0;
  /// The largest distance from a point of the range to its set's curve at the point's parameter
  /// (`GetParametrization`), over all sets, measured on the curves answered; it bounds the
  /// distance to the nearest point. -99 until a solution exists. Between
  /// `QelVyrVersionLevel_NetSmoothing_MeasuredForAllSets` and
  /// `QelVyrVersionLevel_NetSmoothing_ParametersOfTheCurvesAnswered` the distance to the nearest
  /// point; below them the engine's figure of its own fit, which need not be the curves answered
  /// nor bound their distance to the points.
  virtual double GetMaxDeviation() = 0;
  /// The mean of those distances over every point of every set (below the levels: the engine's).
  virtual double GetAverageDeviation() = 0;
  /// The index in its set (from 1) of the farthest point.
  virtual int GetIndexMaxDeviation() = 0;
  /// Copies the parameters of the curves answered into the caller's `new[]` array of one per
  /// point of the range; without them frees it and clears the pointer. They are those at which
  /// the fit answered was made and measured, or the points' own where the interpolating curves
  /// are answered, common to all sets, on the results' range. Below
  /// `QelVyrVersionLevel_NetSmoothing_ParametersOfTheCurvesAnswered` they were the engine's last
  /// fit's, which the length guard may have left unanswered, and below
  /// `QelVyrVersionLevel_FrFSmoothing_FitParametersKept` those that fit started from: on 21 points
  /// of a wave fitted by one arc a point lay 0.185 from its curve at its parameter, where 0.084
  /// was told.
  virtual void GetParametrization(double*& parameters) = 0;
  virtual void SetReservedCounts(int first, int second) = 0;
};

/// The smoothing of a + b sets from `sets` (borrowed, written by `ReplacePointSet`) over the points
/// first to last (from 1; 0 or less for the first or last point), not run. `a` and `b` count two
/// families of sets, `sets` holding the a of the first then the b of the second; only their sum
/// counts: every set is smoothed alike and numbered from 1 across both families, so that
/// (a, b) = (2, 0) smooths what (1, 1) does. Null, without error, for a null array, a null or empty
/// first set, a null set among them, a type outside 0 to 4, a set of another dimension than 3 or
/// with fewer points than the first, or a range outside the points. A coordinate that is not
/// finite raises `QelFrFOpeInputError` 0x20008.
QelFrFMultiSmoothing* QelFrFCreateMultiSmoothing(QelGeoFactory* factory,
                                                 QelSoftwareConfiguration* configuration, int a,
                                                 int b, QelMathSetOfPointsND** sets, int first,
                                                 int last, QelFrFSmoothingParamType type,
                                                 int degree, int slideIterations);

}  // namespace galvorn
