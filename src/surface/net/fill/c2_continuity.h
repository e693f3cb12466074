#pragma once

#include <vector>

namespace galvorn {

class QelFrFNurbsBipar;
class QelGeoFactory;
class QelKnotVector;
class QelSoftwareConfiguration;
class QelTolerance;

// The two corrections that make the net fill's first bipar C2 across its inner C0 knots: the C0
// positions along u (the profiles) and the C0 rows along v (the guides). Both keep the control
// points of the C0 positions, then remove the knot multiplicity that the reference knot vector did
// not have. Calling order: construct, set the weights and `_KnotReference`, `Run`, take the patch,
// `Reset`.
//
// Tables: for C0 position i (from 0, both ends included) its knot index in the u knot array and
// its column of control points; for C0 row r its knot index in the v knot array and its row. The
// tables are the caller's and must outlive the run.

/// The nearest C2 control net in a weighted quadratic norm, solved row by row (and block by block
/// around inner C0 rows).
class QelFrFNetC2GlobalContinuity {
 public:
  /// Raises `QelFrFInputError` 0x20002 "QelLoftC2GlobalContinuity - Error - C0GuidePositions" when
  /// the C0 positions do not end on the last reduced unknown.
  QelFrFNetC2GlobalContinuity(const QelTolerance& tolerance,
                              QelSoftwareConfiguration* configuration,
                              QelFrFNurbsBipar* initialBipar, int nbRows, int nbPositions,
                              int* positionKnots, int* positionPoints, int* rowKnots,
                              int* rowPoints, int order, double squaredKnotTolerance);
  ~QelFrFNetC2GlobalContinuity();

  void Run();
  /// 0 on success, 1 when a reduced system was not symmetric or could not be factored.
  int GetStatus() const;
  /// The corrected patch, or null; the caller owns it.
  QelFrFNurbsBipar* TakeResult();
  void Reset();

  /// The weights of the norm: w0, w1, w2.
  double _NormWeights[3] = {1.0, 4.0, 16.0};
  /// The net's u knot vector before its C0 knots were added; borrowed, set before `Run`.
  const QelKnotVector* _KnotReference = nullptr;
};

/// Each C0 position corrected on its own: two points on each side in every row, and the sixteen
/// off-cross points around each crossing with an inner C0 row.
class QelFrFNetC2LocalContinuity {
 public:
  /// The factory must not be null (tolerance and resolution).
  QelFrFNetC2LocalContinuity(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                             QelFrFNurbsBipar* initialBipar, int nbRows, int nbPositions,
                             int* positionKnots, int* positionPoints, int* rowKnots, int* rowPoints,
                             int order);
  ~QelFrFNetC2LocalContinuity();

  void Run();
  /// The corrected patch, or null; the caller owns it.
  QelFrFNurbsBipar* TakeResult();
  void Reset();

  /// One left and one right weight per C0 position, 1 by default.
  std::vector<double> _LeftWeights;
  std::vector<double> _RightWeights;
  /// As for the global correction.
  const QelKnotVector* _KnotReference = nullptr;
};

}  // namespace galvorn
