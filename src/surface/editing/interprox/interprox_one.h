#pragma once

#include <array>
#include <memory>
#include <vector>

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/numerics/matrix/symmetric_matrix.h"
#include "galvorn/platform/replay/operator.h"
#include "galvorn/platform/stream/configuration.h"
#include "surface/editing/interprox/interprox_record.h"

namespace galvorn {

class QelError;
class QelFrFSolveur;
class QelMathSetOfPointsND;
class QelMathSetOfVectors;
class QelNurbsSurface;
class QelTolerance;

/// The marker written before each point and vector set of an interprox record.
inline constexpr int kInterproxRecordMarker = 26340;

/// The fit of one NURBS surface to the points: construction parameterises the points, thins the
/// knots where too few of them fall and builds the normal equations; the run adds the energy,
/// solves with the held rows, puts the knots and degrees back and writes the caller's surface.
class QelInterproxSurOne : public QelVyrOperator {
 public:
  /// Impositions in side order (v min, u min, v max, u max). An error of the preparation is left
  /// in `error`, cleared first.
  QelInterproxSurOne(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                     QelNurbsSurface* surface, const QelMathSetOfPointsND* points,
                     const QelMathSetOfVectors* vectors, double tension, double smoothness,
                     double tolerance, const int impositions[4], const QelMathDirection* direction,
                     std::unique_ptr<QelError>& error, int loadedFromReplay);
  ~QelInterproxSurOne() override;

  void SetTension(double tension) { _Tension = tension; }
  void SetSmoothness(double smoothness) { _Smoothness = smoothness; }
  void SetTolerance(double tolerance);
  QelNurbsSurface* GetSurface() const { return _Surface; }
  double GetTension() const { return _Tension; }
  double GetSmoothness() const { return _Smoothness; }
  int GetNumberOfParameterisedPoints() const { return int(_PointIndex.size()); }

  int RunOperator() override;
  const QelString* GetOperatorId() const override;
  QelGeoOpTimer* GetTimer() override;
  QelSoftwareConfiguration* GetSoftwareConfiguration() const override {
    return _Configuration.GetSoftwareConfiguration();
  }
  QelExtVyrReplay* IsRecordable(short& levelOfRuntime, short& versionOfStream) override;
  void WriteInput(QelVyrStream& stream) override;
  void WriteOutput(QelVyrStream& stream) override;
  bool ValidateOutput(QelVyrStream& stream, QelVyrOutput& output, int version) override;
  QelCheckDiagnostic CheckOutput(QelVyrOutput& output) override;
  void Dump(QelVyrOutput& output) override;

  /// Set by the loader, which hands the points, vectors and direction over.
  void MarkLoaded(std::unique_ptr<QelMathSetOfPointsND> points,
                  std::unique_ptr<QelMathSetOfVectors> vectors,
                  std::unique_ptr<QelMathDirection> direction, double ratio, double recordedScale);
  /// A border row that the solve holds at the poles of the target. False, and nothing set, when
  /// the target has not the pole count of that row of the working bipar, whose knots the thinning
  /// may have changed.
  bool SetTarget(int side, const QelFrFNurbsMultiForm& target);
  /// The record level the run follows: a loader gives the one it read.
  void SetRecordedLevel(short level) { _RecordedLevel = level; }

 private:
  const QelTolerance& Tolerance() const;
  void Init(std::unique_ptr<QelError>& error);
  void RequireWorkableSurface() const;
  void ReadCoordinates();
  void ComputeParamsByDistance();
  void ComputeParamsByDirection();
  void AddFoot(int index, double distance, double u, double v);
  /// How the thinning of one direction treats the rows held at its two ends.
  struct ThinningEnds {
    int startOrder = 0, endOrder = 0;  ///< derivatives kept at each end by every merge
    /// A merge is not made that leaves too few poles for those orders, or whose fit of rational
    /// rows is no longer rational.
    bool guarded = false;
    /// The least number of poles a merge may leave: the rows held at both ends and one free.
    int leastPoles = 0;
  };
  /// Whether the thinning along u (direction 1) or v (2) may change the knots: from the level
  /// that keeps held rows, only where no held side runs along that direction, and from the level
  /// that ends a pull nearer its points, nowhere on a surface that holds rows and was asked for no
  /// energy.
  bool MayThin(int direction) const;
  ThinningEnds EndsOfThinning(int direction) const;
  void MergeSparseArcs(int threshold, QelFrFNurbsMultiForm& rows, std::vector<int>& counts,
                       std::vector<double>& removed, std::vector<int>& removedMultiplicities,
                       const ThinningEnds& ends) const;
  int BasisAtFoot(std::size_t k, std::vector<int>& columns, std::vector<double>& values) const;
  void AssembleNormalEquations();
  /// From `InterproxSur_OpenFitsTakeTheRetryEnergy` on, a pull asked for no energy whose points
  /// leave free poles open is solved with the retry energy.
  bool PointsLeaveFreePolesOpen() const;
  /// From `InterproxSur_OpenFitsJudgedByThePolesMoves` on, such a pull keeps its least squares
  /// unless they fling a pole far beyond the points' distances.
  void SolveWeakFit(bool askedForNoEnergy);
  void SolveWithRetryEnergy(bool askedForNoEnergy);
  void WriteResult();
  /// From `InterproxSur_NoEnergyMovesThePolesAtTheFeet` on, whether the run asks for no energy with
  /// fewer feet than the surface as given leaves poles free.
  bool TakesTheLeastMove() const;
  /// The free poles of the surface as given moved by the least move that puts it on the points at
  /// their feet, written into the surface.
  void MoveThePolesOntoThePoints();
  /// From the same level, whether the preparation was made for other weights than the run's, in a
  /// way that changes it: a surface that holds rows thins its knots only where energy is asked.
  bool PreparedForOtherWeights() const;
  /// The preparation made again for the weights in force, a point term weighed by `SetTolerance`
  /// included. Raises what the preparation left.
  void PrepareAgain();
  double FallbackWeight() const;
  double RetryWeight(bool askedForNoEnergy) const;
  bool AskedForNoEnergy() const { return _Tension == 0.0 && _Smoothness == 0.0; }
  std::unique_ptr<QelError> RunSolver();

  QelFrFConfiguration _Configuration;
  QelNurbsSurface* _Surface;
  QelSurface* _RecordClone = nullptr;
  const QelMathSetOfVectors* _Vectors;
  const QelMathSetOfPointsND* _Points;
  const QelMathDirection* _Direction;
  std::unique_ptr<QelMathSetOfPointsND> _OwnedPoints;
  std::unique_ptr<QelMathSetOfVectors> _OwnedVectors;
  std::unique_ptr<QelMathDirection> _OwnedDirection;
  std::unique_ptr<QelFrFNurbsBipar> _Bipar;
  std::unique_ptr<QelFrFSolveur> _Solver;
  double _Tension, _Smoothness, _Tolerance;
  double _LoadScalingFactor = 1.0;
  double _RecordedScale = 1.0;
  short _RecordedLevel = kInterproxLevelModelUnitEnergy;
  int _LoadedFromReplay;
  std::array<int, 4> _Impositions{};
  std::array<int, 4> _TargetFlags{};
  std::array<QelFrFNurbsMultiForm, 4> _Targets;
  std::vector<double> _Coordinates;  ///< x, y, z of every input point
  std::vector<int> _PointIndex;      ///< the input point of each parameterised one
  std::vector<double> _U, _V, _Distances;
  std::vector<double> _FeetU, _FeetV;  ///< the feet as found on the surface, never reframed
  bool _PreparedForNoEnergy = false;   ///< the weights the preparation was made for asked none
  bool _PointTermWeighed = false;      ///< `SetTolerance` weighed the point term
  std::vector<int> _ArcCountsU, _ArcCountsV;                          ///< from 1
  std::vector<double> _RemovedU, _RemovedV;                           ///< in removal order
  std::vector<int> _RemovedMultiplicitiesU, _RemovedMultiplicitiesV;  ///< of those knots, as given
  int _InitialDegreeU = 0, _InitialDegreeV = 0;
  QelMathNxNFullSymMatrix _Normal;  ///< G, on poles iU + nU iV from 0
  std::vector<double> _Rhs;         ///< b: x block, then y, then z
  bool _Prepared = false;
  QelList<QelGeometry*> _DebugGeometries;
};

}  // namespace galvorn
