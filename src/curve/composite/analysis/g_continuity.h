/*
 * Declares an analysis that measures how well the successive curves of a chain join: the gap in
 * position, the angle between tangents and the difference in curvature at each vertex. It takes
 * either parallel lists or a composite curve; the thresholds and the closed flag are inputs, Run
 * returns a status, and the getters report orders, errors and intervals. The masked getters report
 * a second set of results of the same shape, so leaving edges out does not overwrite the figures
 * of the full chain. The number of vertices depends on the closed flag.
 */
#pragma once

#include <vector>

#include "galvorn/curve/composite/continuity.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn {

/// The continuity analysis of a chain of curves. Curves and vertices count from 1 on the surface,
/// from 0 inside.
class QelCurveGContinuityCx2 final : public QelCurveGContinuity {
 public:
  QelCurveGContinuityCx2(QelGeoFactory* factory, const QelListPtrQelCurve& curves,
                         const QelRawCollint& orientations, const QelListPtrQelCrvLimits& limits,
                         QelSoftwareConfiguration* configuration);
  QelCurveGContinuityCx2(QelGeoFactory* factory, const QelFrFCompositeCurve* chain,
                         QelSoftwareConfiguration* configuration);

  // Kept as the number 1 because VertexCount adds it: closing the chain adds one vertex, where the
  // last curve meets the first.
  void SetClosed() override { _Closed = 1; }
  void SetG0Threshold(double distance) override;
  void SetG1Threshold(double angle) override;
  // This threshold is a ratio, unlike the distance and the angle above. G2Limit divides by it, so
  // it must not be 0.
  void SetG2Threshold(double ratio) override;
  void SetNullCurvatureThreshold(double curvature) override;
  double GetG0Threshold() const override { return _G0Threshold; }
  double GetG1Threshold() const override { return _G1Threshold; }
  double GetG2Threshold() const override { return _G2Threshold; }
  double GetNullCurvatureThreshold() const override { return _NullCurvature; }

  int Run() override;

  int GetContinuity(int vertex) const override;
  int GetGlobalContinuity() const override;
  double GetGlobalG0Error() const override;
  double GetGlobalG1Error() const override;
  double GetGlobalG2Error() const override;
  void GetGorder(QelRawCollint& orders) const override;
  void GetG0Error(QelRawColldouble& errors) const override;
  void GetG1Error(QelRawColldouble& errors) const override;
  void GetG2Error(QelRawColldouble& ratios) const override;
  void GetG2Delta(QelRawColldouble& deltas) const override;
  double GetGapDeviations(QelRawColldouble& deviations) override;

  void GetStartG0Interval(QelRawCollint& curves) const override;
  void GetStartG1Interval(QelRawCollint& curves) const override;
  void GetStartG2Interval(QelRawCollint& curves) const override;
  void GetMaxG0ErreurInterval(QelRawColldouble& errors) const override;
  void GetMaxG1ErreurInterval(QelRawColldouble& errors) const override;
  void GetMaxG2ErreurInterval(QelRawColldouble& ratios) const override;

  int SetSmallEdgeLength(double length) override;
  void AddMaskedEdges(const QelRawCollint& curves) override;
  int GetSmallEdgesPositions(QelRawCollint& curves) const override;
  int GetAllMaskedEdges(QelRawCollint& curves) const override;
  int GetAllEdgesLength(QelRawColldouble& lengths) override;
  int GetNumberOfMaskedVertices(int& count) const override;

  int GetContinuityWithMask(int vertex) const override;
  int GetGlobalContinuityWithMask() const override;
  double GetGlobalG0ErrorWithMask() const override;
  double GetGlobalG1ErrorWithMask() const override;
  double GetGlobalG2ErrorWithMask() const override;
  void GetGorderWithMask(QelRawCollint& orders) const override;
  void GetG0ErrorWithMask(QelRawColldouble& errors) const override;
  void GetG1ErrorWithMask(QelRawColldouble& errors) const override;
  void GetG2ErrorWithMask(QelRawColldouble& ratios) const override;
  void GetG2DeltaWithMask(QelRawColldouble& deltas) const override;

 private:
  /// The errors at one vertex; negative where they could not be measured.
  struct VertexErrors {
    // A measured distance cannot be negative, so -1 is free to mark a missing one. Test the sign
    // before comparing with a threshold, because -1 would otherwise pass as a very small error.
    double distance = -1;
    double angle = -1;
    double delta = -1;
    double ratio = -1;
  };

  /// The per-vertex results, of the chain or of the masked chain.
  struct Results {
    std::vector<double> g0, g1, delta;
    std::vector<int> orders;
    double globalG0, globalG1 = -1, globalG2 = -1;
  };

  /// One end of a curve in the direction of travel.
  struct End {
    QelMathPoint point;
    QelMathVector tangent, second;
  };

  /// The intervals of one order: the start of each, by vertex, and the largest error of each.
  struct Intervals {
    std::vector<int> starts;
    std::vector<double> maxima;
    int current = 0;
  };

  void Initialise(QelSoftwareConfiguration* configuration);
  void Prepare();
  bool Failed(const char* getter) const;
  bool EvaluateEnds();
  End EvalEnd(int curve, bool atExit) const;
  VertexErrors ComputeVertex(int first, bool firstAtEntry, int second, bool secondAtExit) const;
  bool ExactSquaredCurvature(int curve, bool atExit, QelMathVector& curvature,
                             double& square) const;
  // The flags are named for the opposite ends to those of ComputeVertex, so mind their sense when
  // passing one on to the other.
  void MeasureCurvatures(const End& a, const End& b, int first, bool firstAtExit, int second,
                         bool secondAtEntry, VertexErrors& errors) const;
  int ComputeEdgeLengths();
  void Record(Results& results, const VertexErrors& errors) const;
  void UpdateIntervals(int vertex, bool closing, const VertexErrors& errors);
  /// The first curve of each interval, and the largest error of each that has a vertex.
  static void AppendStarts(const Intervals& intervals, QelRawCollint& curves);
  static void AppendMaxima(const Intervals& intervals, QelRawColldouble& errors);
  int BuildMaskedResults();
  int OrderOf(const Results& results, int vertex) const;
  int GlobalOrderOf(const Results& results, bool hasVertices) const;
  // Turns the ratio threshold into a limit that grows as the threshold falls: 1 gives 0, 0.8 gives
  // 0.25 and 0.5 gives 1.
  double G2Limit() const { return (1 - _G2Threshold) / _G2Threshold; }
  int CurveCount() const { return static_cast<int>(_Curves.size()); }
  // An open chain of 4 curves has 3 vertices and a closed one has 4. A closed chain of one curve
  // has 1, and an empty open chain gives -1, so loops must compare with < and not with !=.
  int VertexCount() const { return CurveCount() - 1 + _Closed; }

  QelGeoFactory* _Factory;
  const QelTolerance* _Tolerance;
  QelFrFConfiguration _Configuration;
  const QelFrFCompositeCurve* _Source = nullptr;
  // The implicit destructor releases nothing through these pointers, so the curves must live as
  // long as the analysis uses them.
  std::vector<const QelCurve*> _Curves;
  std::vector<int> _Orientations;
  std::vector<const QelCrvLimits*> _Limits;
  // If _Limits points into this vector, it must reach its full size first: growth moves the
  // elements and leaves such pointers dangling.
  std::vector<QelCrvLimits> _OwnLimits;  ///< copied from a chain
  std::vector<int> _MaskedEdges;         ///< from 1
  // Has the same type as _Results, so OrderOf and GlobalOrderOf can work on either.
  Results _Masked;
  std::vector<double> _EdgeLengths;
  Results _Results;
  Intervals _G0Intervals, _G1Intervals, _G2Intervals;
  std::vector<End> _Exits, _Entries;

  // These starting values are the strictest ones: 0 for distance and angle, and a ratio of 1, for
  // which G2Limit is 0 as well.
  double _G0Threshold = 0;
  double _G1Threshold = 0;
  double _G2Threshold = 1;
  double _NullLength = 0;             ///< epsilon
  double _SquaredNullLength = 0;      ///< eta
  double _SquaredConfusion = 0;       ///< zeta
  double _NullCurvatureCompared = 0;  ///< kappa 1
  double _NullCurvature = 0;          ///< kappa
  double _NullCurvatureSquared = 0;   ///< kappa 2
  double _SmallEdgeLength;
  int _Closed = 0;
  int _Status = 0;
  short _Level = 0;
  bool _MaskActive = false;
  bool _EndsEvaluated = false;
};

}  // namespace galvorn
