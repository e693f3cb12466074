#pragma once

#include <memory>
#include <vector>

#include "galvorn/core/numerics/vertex_smoothing.h"
#include "galvorn/curve/approximation/smooth_curve.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn {

class QelMathNxNBandSymMatrix;

/// The smoothing of a curve to a tolerance. Coordinates are x, y, z in dimension 3, and the (u, v)
/// of the poles of a p-NURBS on the input's support in dimension 2. Poles are kept relative to a
/// centre, one array per coordinate, counted from 0.
class QelSmoothCurveCx2 : public QelSmoothCurve {
 public:
  /// The codes of a run.
  static constexpr int kSmoothed = 0;
  static constexpr int kFailed = 1;
  static constexpr int kNothingSmoothed = 10;

  QelSmoothCurveCx2(QelGeoFactory* factory, const QelCurve* curve, const QelCrvLimits& limits,
                    int outputDimension, double tolerance, QelSoftwareConfiguration* configuration);
  ~QelSmoothCurveCx2() override;

  void SetSmoothingFactor(double weight) override;
  int SetEndContinuities(int start, int end) override;
  void SetKeepInputSegmentation(int keep) override { _KeepInputSegmentation = keep; }
  void SetInternalContinuity(int continuity) override { _InternalContinuity = continuity; }
  int SetAngularConstraint(int angular) override;
  double GetMaxDeviation() override { return _MaxDeviation; }
  QelCurve* GetResult() override;

  int RunOperator() override;
  QelSoftwareConfiguration* GetSoftwareConfiguration() const override {
    return _Configuration.GetSoftwareConfiguration();
  }

  // Recording, replay and dumps.
  const QelString* GetOperatorId() const override;
  QelGeoOpTimer* GetTimer() override;
  QelExtVyrReplay* IsRecordable(short& levelOfRuntime, short& versionOfStream) override;
  void WriteInput(QelVyrStream& stream) override;
  void WriteOutput(QelVyrStream& stream) override;
  void Dump(QelVyrOutput& output) override;
  void DumpOutput(QelVyrOutput& output) override;
  void DumpOutput(QelVyrStream& stream, QelVyrOutput& output, int version) override;
  QelCheckDiagnostic CheckOutput(QelVyrOutput& output) override;
  bool ValidateOutput(QelVyrStream& stream, QelVyrOutput& output, int version) override;

  /// What the loader alone sets: the ratio of the replay's scale to the recorded one.
  void SetReplayScale(double ratio, double recordedScale) {
    _ReplayRatio = ratio;
    _RecordedScale = recordedScale;
  }
  double GetTolerance() const { return _Tolerance; }

  // What the run was asked, for those who measure its result.
  const QelCurve* GetInput() const { return _Input; }
  const QelCrvLimits& GetInputLimits() const { return _Limits; }
  double GetGivenTolerance() const { return _GivenTolerance; }
  int GetOutputDimension() const { return _OutputDimension; }
  int GetStartContinuity() const { return _StartContinuity; }
  int GetEndContinuity() const { return _EndContinuity; }
  bool IsAngular() const { return _Angular != 0; }
  /// Whether the last success was searched to the given tolerance and holds it; any other answer
  /// with a result holds the deviation it reports.
  bool HeldTheTolerance() const { return _ToleranceHeld; }

 private:
  /// Puts a second run where the first started: the result it still owns leaves the factory, and
  /// the tolerance and the work data are those given.
  void StartAfresh();
  // The three stages.
  int Prepare();
  bool Initialize();
  /// Removes knots within what the smoothing left; with `holdTolerance`, only as far as the
  /// result stays within the tolerance both ways.
  void ReduceData(bool holdTolerance);

  // The numerical core.
  double ComputeEnergy(const QelMathNxNBandSymMatrix& matrix) const;
  int ComputeSmoothingFactors();
  double LimitedDeformationTolerance(double tolerance) const;
  void ConditionFactors(const QelMathNxNBandSymMatrix& a, const QelMathNxNBandSymMatrix& d,
                        double exponentP, double exponentQ, double& f1);
  int SearchWeight();
  int HoldTolerance();

  // The measure of the result from its geometry and that of the input.
  /// The input's limits within its maximal ones: what the fit approximates.
  QelCrvLimits FittedRange() const;
  /// The largest distance between the result and the input, both ways, infinite when not finite;
  /// with `settle` exact above the given tolerance, which decides whether a result holds it, else
  /// never below the exact figure. Kept until the result changes.
  double MeasureBothWays(bool settle);
  /// Whether each end of the result lies on the input's end within the resolution.
  bool EndsHeld() const;
  /// The code of a finished run: the measured figure is reported, and a result off an end of the
  /// input, or outside the tolerance where a success must hold it, is refused.
  int Settle(int code, bool toleranceHeld);
  /// The fit's copy of the input cut to the limits asked, when its knots run beyond them.
  void CutToFittedRange();
  int SmoothOnce(double weight);
  void UpdateResultPoles();
  void ComputeSamples();
  double ComputeMaxDeviation();
  double ProjectedSquaredDistance(const QelCurve& result, const QelMathPoint& point, double t,
                                  double runningMaximum, double aimed) const;

  // Helpers.
  QelCurve* Result() const;
  bool UsesModelScale() const;
  double ModelScale() const;
  double LengthEpsilon() const { return _Tol->GetZeroRatio(); }
  void ReadPoles();
  void HoldEndPoles();
  void RestoreReferencePoles();
  int ArcCount() const;
  void TraceError(const char* where) const;

  // Context.
  QelFrFConfiguration _Configuration;
  short _Level = 0;
  const QelTolerance* _Tol;

  // Inputs.
  const QelCurve* _Input;
  QelCrvLimits _Limits;
  int _OutputDimension;
  double _GivenTolerance;
  double _Tolerance;  ///< from the preparation on, what the fit left of the given tolerance

  // Options.
  int _StartContinuity = 0;
  int _EndContinuity = 0;
  double _SmoothingFactor = -1.0;
  int _FixedFactor = 0;
  int _KeepInputSegmentation = 0;
  int _InternalContinuity = 2;
  int _Angular = 0;

  // Replay data.
  double _ReplayRatio = 1.0;
  double _RecordedScale;

  // Results.
  QelNurbsCurve* _Result3D = nullptr;
  QelPNurbs* _Result2D = nullptr;
  std::unique_ptr<QelKnotVector> _ResultKnots;
  double _MaxDeviation = 0.0;
  int _NewCurve = 0;
  int _HandedOver = 0;

  // Work data.
  std::unique_ptr<QelKnotVector> _ScaledKnots;
  std::unique_ptr<FrFUtiVertexSmoothing> _UtiVertexSmooth;
  std::vector<std::vector<double>> _ReferencePoles;  ///< per coordinate, minus the centre
  std::vector<std::vector<double>> _CurrentPoles;
  std::vector<int> _FreeFlags;
  std::vector<double> _SampleParams;
  std::vector<QelMathPoint> _SamplePoints;
  QelMathPoint _Centre;
  double _MinimalTolerance;
  double _Td = 0.0;         ///< the deformation tolerance
  double _LowTarget = 0.0;  ///< 0.9 Td
  double _Aimed = 0.0;      ///< 0.95 Td
  double _FittingDeviation = 0.0;
  double _Measured = 0.0;  ///< the last measure both ways, while `_MeasureIsCurrent`
  bool _MeasureIsCurrent = false;
  bool _MeasureIsSettled = false;
  double _Extent = 0.0;  ///< the largest coordinate the last measure met on either curve
  bool _ToleranceHeld = false;
  int _DistinctKnots = 0;
  int _PoleCount = 0;
  int _Order = 0;
  int _Factor2Exponent = 0;
  int _Factor3Exponent = 0;
  double _Factor2 = -2.0;
  double _Factor3 = -3.0;
};

}  // namespace galvorn
