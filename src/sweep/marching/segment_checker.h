#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn {

class QelFrFMarchingFunction;
class QelGeoFactory;
class QelMathVectorialFunctionX;
class QelTolerance;
struct QelNewtonPolynomialSearch;

/// The numerical core of the marching interpolators. A sample is a vector of n values read as
/// blocks of three coordinates (four after `SetFourComponentBlocks`), one section point each.
///
/// Block types: 1 a position (weight 1), 2 a direction (weight 0.1, or an angle with the angular
/// weight), 3 counted nowhere; any other value makes the block inactive.
///
/// Evaluations normalise the derivatives to a unit mean block speed, so the interpolation
/// parameter behaves like a mean arc length of the section points. Deviations are squared
/// distances, compared by the callers with the squared tolerance; of four-component blocks, which
/// hold homogeneous poles, a bound on the squared distance of the Cartesian section. A deviation
/// query allocates nothing; the block measures of the last ones are kept, so that a segment
/// checked again at the same length and check point is not measured again.
class QelMarchingSegmentChecker : public QelVyrVirtual {
 public:
  QelMarchingSegmentChecker(QelGeoFactory* model, const QelTolerance& tolerance, int n,
                            const QelMathVectorialFunctionX* function, double squaredTolerance,
                            double angleDegrees);
  ~QelMarchingSegmentChecker() override;

  /// The function at t to that order (1 point, 2 with the first derivative, 3 with the second),
  /// one-sided for side -1 or +1, normalised. Only what was evaluated is normalised.
  virtual void Evaluate(double t, double* f, double* df, double* d2f, int side, int order) const;
  /// The root mean square of the distances between corresponding blocks.
  virtual double BlockDistance(const double* p, const double* q) const;
  /// The marching function's own measure; 1123456 without one.
  virtual double ShapeRatio(double t, const double* f, const int* withDeriv,
                            const double* second) const;
  /// The squared deviation of Q, the function's point at relative position u of the segment, from
  /// the quintic joining (P0, D0, S0) to (P1, D1, S1) over [0, L]. Mode 1 also checks that the
  /// blocks agree on the turn; `out`, when given, receives the curve's derivative there.
  virtual double Deviation(double t0, const double* p0, const double* d0, const double* s0,
                           double t1, const double* p1, const double* d1, const double* s1,
                           double length, double u, const double* q, int mode, double* out) const;
  /// The number of a segment's ends (P0, D0, S0, P1, D1, S1). Queries of one segment pass it to
  /// the overloads below while the ends' data stay as they are, which spares comparing the data
  /// again at each query.
  std::uint64_t NumberEnds(const double* p0, const double* d0, const double* s0, const double* p1,
                           const double* d1, const double* s1) const {
    return NumberOfEnds(p0, d0, s0, p1, d1, s1);
  }
  /// `Deviation` of ends numbered by `NumberEnds`.
  double Deviation(std::uint64_t ends, double t0, const double* p0, const double* d0,
                   const double* s0, double t1, const double* p1, const double* d1,
                   const double* s1, double length, double u, const double* q, int mode,
                   double* out) const;
  /// The most sections that `Deviations` measures side by side.
  static constexpr int kMostSideBySide = 4;
  /// `Deviation` at the relative positions u[i] of one segment, of the points q[i], into
  /// results[i], for i below `sections`; up to `kMostSideBySide` measures run side by side.
  void Deviations(double t0, const double* p0, const double* d0, const double* s0, double t1,
                  const double* p1, const double* d1, const double* s1, double length, int sections,
                  const double* u, const double* const* q, int mode, double* results) const;
  /// `Deviations` of ends numbered by `NumberEnds`.
  void Deviations(std::uint64_t ends, double t0, const double* p0, const double* d0,
                  const double* s0, double t1, const double* p1, const double* d1, const double* s1,
                  double length, int sections, const double* u, const double* const* q, int mode,
                  double* results) const;
  /// The length that brings the quintic nearest to the function's point at the middle parameter.
  void OptimiseLength(double t0, const double* p0, const double* d0, const double* s0, double t1,
                      const double* p1, const double* d1, const double* s1, double& length) const;

  // Two blocks side by side, one a lane.
  using Lanes = double __attribute__((vector_size(16)));
  /// What the minimiser searches of two blocks need, made before the searches, a block a lane.
  struct PairOfBlocks {
    Lanes distance[11];  // the squared distance to Q along the quintic, rising
    double weight[2];
    bool skipped[2];  // the pole does not move, or the block weighs nothing
    // What the distance is read from where it is measured on the coordinates: the error
    // polynomials of the three coordinates and of the scaled weight, rising, and the factors of
    // position and weight of homogeneous blocks.
    Lanes error[4][6];
    Lanes split[2];
    bool homogeneous;
  };

  void SetBlockTypes(const int* types, const double* weights);
  /// Whether four blocks are measured side by side where the processor has the registers for it,
  /// as it is by default; either way gives the same bits.
  void SetWideLanes(bool wide);
  void SetSoftwareConfiguration(QelSoftwareConfiguration* configuration);
  void SetKeepParametrization(bool keep) { _KeepParametrization = keep; }
  void SetDerivativeCheck(bool check) { _DerivativeCheck = check; }
  void SetTypeOneBlocksOnly() { _TypeOneBlocksOnly = true; }
  void SetFourComponentBlocks() {
    _BlockSize = 4;
    ForgetMeasures();
  }
  void SetAngularBlockWeight() {
    _AngularWeight = true;
    ForgetMeasures();
  }
  /// Blends from their level: where the section has no curvature poles, its inner poles weigh as
  /// its positions do, so that the bound on the poles bounds the section between them.
  void SetWholeInnerPoles() {
    _WholeInnerPoles = true;
    ForgetMeasures();
  }
  /// Blends that keep missing between their marched sections: where the section has no curvature
  /// poles, a check sample must also lie near the section that every block gives at one
  /// parameter of the segment, as the surface made of the segment reads them; alone, each block
  /// is measured at the parameter nearest to it, and blocks up to a fifth of the segment apart
  /// pass a section that the surface does not hold.
  void SetSectionsAtOneParameter() {
    _SectionsAtOneParameter = true;
    ForgetMeasures();
  }
  /// Blends read their distances from the expanded square at every level: a blend is judged after
  /// its march by its own measures of position, tangency and curvature across, which its steps
  /// were drawn for. Read on the coordinates, a G2 blend of rational borders 1e-3 in size was
  /// refused its curvature by 1.098 times what it holds, where it answered within.
  void KeepExpandedDistances() {
    _ExpandedDistancesKept = true;
    _DistancesOnCoordinates = false;
    ForgetMeasures();
  }
  void SetDeviationScale(double scale) { _DeviationScale = scale; }

  bool KeepsParametrization() const { return _KeepParametrization; }
  bool HasDerivativeCheck() const { return _DerivativeCheck; }
  double GetDeviationScale() const { return _DeviationScale; }
  int GetBlockSize() const { return _BlockSize; }
  int GetBlockType(int block) const { return _BlockTypes[block]; }
  int GetNbBlocks() const { return _Dimension / _BlockSize; }
  const QelMathVectorialFunctionX* GetFunction() const { return _Function; }
  const QelFrFMarchingFunction* GetMarchingFunction() const { return _Marching; }

 private:
  /// The largest weighted block deviation and the spread of the blocks' minimisers.
  struct BlockMinimisers {
    double largest = 0.0;
    double smallest = 0.0;  // of the minimisers s*
    double greatest = 0.0;
    bool measured = false;
  };
  /// How homogeneous blocks are weighed against the Cartesian tolerance, from the exact section.
  struct HomogeneousMeasure {
    bool homogeneous = false;  // four-component blocks of positive weights
    double extent = 0.0;       // bounds the distance between any two Cartesian poles
  };
  /// A measure kept under the number of its segment's ends; number 0 is none.
  struct RememberedMeasure {
    std::uint64_t ends = 0;
    std::uint64_t length = 0;    // the bits of the length
    std::uint64_t position = 0;  // the bits of u
    bool shortcut = false;
    BlockMinimisers found;
  };
  double DeviationOfEnds(std::uint64_t ends, double t0, const double* p0, const double* d0,
                         const double* s0, double t1, const double* p1, const double* d1,
                         const double* s1, double length, double u, const double* q, int mode,
                         double* out) const;
  HomogeneousMeasure MeasureOfSection(const double* q) const;
  HomogeneousMeasure MeasureOfNewSection(const double* q, double* cartesian) const;
  int SlotOfSection(const double* q) const;
  std::uint64_t NumberOfEnds(const double* p0, const double* d0, const double* s0, const double* p1,
                             const double* d1, const double* s1) const;
  const BlockMinimisers* Recall(std::uint64_t ends, double length, double u, const double* q,
                                bool shortcut) const;
  static int BucketOfMeasure(double length, double u, bool shortcut);
  void Remember(std::uint64_t ends, double length, double u, const double* q, bool shortcut,
                const BlockMinimisers& found) const;
  void ForgetMeasures();
  const double* SegmentQuintics(std::uint64_t ends, const double* p0, const double* d0,
                                const double* s0, const double* p1, const double* d1,
                                const double* s1, double length) const;
  /// A block's minimiser between the start and the end of its Newton search.
  struct BlockMinimum {
    double guess = 0.0;
    double atGuess = 0.0;
    double slope[10];     // E', rising
    double endValues[2];  // E' at 0 and L
  };
  /// The squared distance of a block at s, from the distance polynomial, or from the block's
  /// error polynomials where `_DistancesOnCoordinates` holds.
  double DistanceAt(const PairOfBlocks& pair, int lane, double s) const;
  bool BeginMinimum(const PairOfBlocks& pair, int lane, double length, bool shortcut,
                    double largest, double guess, BlockMinimum& minimum) const;
  QelNewtonPolynomialSearch MinimumSearch(const BlockMinimum& minimum, double length) const;
  void EndMinimum(const PairOfBlocks& pair, int lane, bool shortcut, const BlockMinimum& minimum,
                  const QelNewtonPolynomialSearch* search, double& best, double& value) const;
  void MinimiseBlock(const PairOfBlocks& pair, int lane, double length, bool shortcut,
                     double largest, double& best, double& value) const;
  int ListActiveBlocks() const;
  void MeasurePolynomials(int sections, const double* const* quintics, const double* p0,
                          const double* p1, const double* const* q, int count,
                          PairOfBlocks* const* pairs) const;
  void MeasureBlocksSideBySide(int sections, std::uint64_t ends, const double* p0, const double* d0,
                               const double* s0, const double* p1, const double* d1,
                               const double* s1, const double* lengths, const double* u,
                               const double* const* q, bool shortcutAllowed,
                               BlockMinimisers* found) const;
  void DeviationsOfEnds(std::uint64_t ends, double t0, const double* p0, const double* d0,
                        const double* s0, double t1, const double* p1, const double* d1,
                        const double* s1, int sections, const double* lengths, const double* u,
                        const double* const* q, int mode, double* results) const;
  void MeasureLengthAndPair(std::uint64_t ends, double t0, const double* p0, const double* d0,
                            const double* s0, double t1, const double* p1, const double* d1,
                            const double* s1, const double* q, double length, double delta,
                            double& value, double* pair) const;
  bool IsShortcutAllowed(int mode) const;
  double Judgement(const BlockMinimisers& found, std::uint64_t ends, double t0, const double* p0,
                   const double* d0, const double* s0, double t1, const double* p1,
                   const double* d1, const double* s1, double length, double u, const double* q,
                   int mode, double* out) const;
  BlockMinimisers MeasureBlocks(std::uint64_t ends, const double* p0, const double* d0,
                                const double* s0, const double* p1, const double* d1,
                                const double* s1, double length, double u, const double* q,
                                bool shortcutAllowed) const;
  void CurveAt(const double* quintics, const double* p0, const double* d0, const double* s0,
               const double* p1, const double* d1, const double* s1, double length, double s) const;
  double DeviationAtOneParameter(const double* quintics, const double* p0, const double* q,
                                 const BlockMinimisers& found) const;
  /// The search of `DeviationAtOneParameter` stops within this share of the minimisers' spread.
  static constexpr double kOneParameterShare = 1e-6;
  double TwistJudgement(double result, const BlockMinimisers& found) const;
  bool TwistIsExcluded(const double* quintics, double length, const BlockMinimisers& found) const;
  double SpeedBound(const double* quintics, double length) const;
  double ShapeJudgement(double t, const double* q) const;
  double BlockWeight(int type, const double* p0) const;
  bool IsActive(int block) const;
  double Normaliser(const double* df) const;

  QelFrFConfiguration _Configuration;
  int _Level = 0;
  // From its level a block's distance at its minimiser is read from its coordinates' errors: the
  // expanded square loses to the rounding what lies below some 1.5e-8 of the segment's reach.
  bool _DistancesOnCoordinates = false;
  bool _ExpandedDistancesKept = false;
  const QelMathVectorialFunctionX* _Function;
  double _SquaredTolerance;
  double _Angle;
  int _Dimension;
  int _BlockSize = 3;
  bool _DerivativeCheck = false;
  bool _KeepParametrization = false;
  bool _TypeOneBlocksOnly = false;
  std::vector<int> _BlockTypes;
  int _ActiveBlockCount;
  std::vector<double> _BlockWeights;
  double _DeviationScale = 1.0;
  QelGeoFactory* _Model;
  const QelTolerance* _Tolerance;
  const QelFrFMarchingFunction* _Marching;
  bool _WideLanes;
  // Work data of `Deviation`, kept so that a query allocates nothing.
  mutable std::vector<double> _Scratch;      // 3n: curve points, then derivatives
  mutable std::vector<double> _Points;       // n: curve points at the middle parameter
  mutable std::vector<double> _Derivatives;  // n: curve derivatives at the middle parameter
  mutable std::vector<double> _Middle;       // n: the function at the middle parameter
  // The sections of homogeneous blocks measured last, each with its measure; in
  // `_KeptSectionPoles`, 2n a slot: the section Q, then its Cartesian poles.
  struct KeptSection {
    bool used = false;
    HomogeneousMeasure measure;
  };
  static constexpr int kKeptSections = 256;
  mutable std::vector<KeptSection> _KeptSections;
  mutable std::vector<double> _KeptSectionPoles;
  mutable int _LastKeptSection = -1;
  mutable const double* _Cartesian = nullptr;  // the Cartesian poles of the section last measured
  mutable std::vector<PairOfBlocks> _Pairs;    // the active blocks two by two, of two sections
  mutable std::vector<int> _ActiveBlocks;      // the active blocks, rising
  // The Cartesian poles of the sections measured side by side, n each.
  mutable std::vector<double> _SectionCartesian;
  mutable std::vector<double> _BlockTypeWeights;  // of the active blocks, rising
  // The last segment's ends (6n: P0, D0, S0, P1, D1, S1) and their number.
  mutable std::vector<double> _EndsKey;
  mutable std::uint64_t _EndsNumber = 0;
  // The quintics of the ends of that number and of the length of those bits: a measure side by
  // side reads up to three lengths at once. `kQuinticSlots` slots of 6n, rising, per coordinate;
  // the latest one asked for, and of each slot the turn it was last asked at.
  static constexpr int kQuinticSlots = 3;
  mutable std::vector<double> _SegmentCoefficients;
  mutable std::uint64_t _SegmentEnds[kQuinticSlots] = {};
  mutable std::uint64_t _SegmentLength[kQuinticSlots] = {};
  mutable std::uint64_t _QuinticsAsked[kQuinticSlots] = {};
  mutable std::uint64_t _QuinticsTurn = 0;
  mutable int _LatestQuintics = 0;
  // Of each slot, a bound of the blocks' speeds over the segment, or -1 until it is needed.
  mutable double _SpeedBounds[kQuinticSlots] = {-1.0, -1.0, -1.0};
  // The measures kept, and the sections Q they were taken of (n each).
  mutable std::vector<RememberedMeasure> _Remembered;
  mutable std::vector<double> _RememberedSections;
  mutable int _NextRemembered = 0;
  // Of each bucket of a length, a position and a shortcut rule, the slot of the latest measure
  // kept there, or -1.
  static constexpr int kMeasureBuckets = 4096;
  mutable int _MeasureBuckets[kMeasureBuckets];
  // Once configured, the Newton search of a block's minimiser starts from the slope's end values.
  bool _EndValuesGiven = false;
  bool _AngularWeight = false;
  bool _WholeInnerPoles = false;
  bool _SectionsAtOneParameter = false;
  bool _HasTypeThreeBlocks = false;
};

}  // namespace galvorn
