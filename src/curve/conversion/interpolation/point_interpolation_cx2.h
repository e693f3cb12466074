#pragma once

#include <memory>
#include <vector>

#include "galvorn/curve/conversion/point_interpolation.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/replay/operator.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn {

class QelTolerance;

/// The interpolation of points of space. The points are borrowed, unless a loader read them. The
/// result multiform is kept from run to run, so that the curve of `GetNurbsCurve` follows it; a run
/// that raises leaves it as it was, but it is not answered until a run succeeds.
class QelInterpolPtToNurbsCrvCx2 : public QelInterpolPtToNurbsCrv {
 public:
  QelInterpolPtToNurbsCrvCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                             const QelMathSetOfPointsND* points, int i0, int i1, int i2);
  ~QelInterpolPtToNurbsCrvCx2() override;

  /// Records the run when the platform asks for it.
  int Run() override;
  void SetPoints(const QelMathSetOfPointsND* points, const int& i0, const int& i1,
                 const int& i2) override;
  void SetKnotVector(const QelKnotVector& knots) override;
  QelNurbsCurve* GetNurbsCurve() override;
  QelFrFNurbsMultiForm* GetNurbsMultiForm() const override;

  /// The interpolation itself, without recording.
  void Interpolate();

  // For the record.
  QelGeoFactory* GetFactory() const { return _Factory; }
  QelSoftwareConfiguration* GetConfiguration() const {
    return _Configuration.GetSoftwareConfiguration();
  }
  const QelMathSetOfPointsND* GetPoints() const { return _Points; }
  void GetIndices(int& i0, int& i1, int& i2) const {
    i0 = _Indices[0];
    i1 = _Indices[1];
    i2 = _Indices[2];
  }
  const QelKnotVector* GetImposedKnotVector() const {
    return _Imposed ? _KnotVector.get() : nullptr;
  }
  /// A loader hands over the points it read, and the version of the record.
  void AdoptPoints(std::unique_ptr<QelMathSetOfPointsND> points, int replayVersion);

 private:
  /// How the cubic through the points is brought down below degree 3.
  enum class Lowering {
    /// By least squares alone, which passes through the points only where the cubic is of that
    /// degree.
    kLeastSquares,
    /// Through the points at the knots, fitted on the cubic's poles as they stand.
    kThroughTheKnots,
    /// Through the points at the knots, fitted about the middle of the cubic's poles.
    kThroughTheKnotsAboutThePolesMiddle,
  };

  /// The poles of the cubic through the positions and slopes on the distinct knots of the imposed
  /// vector, brought to its degree; the vector becomes that of the result.
  std::unique_ptr<QelMathPoint[]> PolesAtImposedDegree(const double* positions,
                                                       const double* derivatives, int degree,
                                                       Lowering lowering,
                                                       const QelTolerance& tolerance);

  QelGeoFactory* _Factory;
  QelFrFConfiguration _Configuration;
  int _Imposed = 0;
  const QelMathSetOfPointsND* _Points;
  std::unique_ptr<QelMathSetOfPointsND> _OwnedPoints;
  int _Indices[3];
  std::unique_ptr<QelKnotVector> _KnotVector;
  int _PointCount = 0;
  std::unique_ptr<QelFrFNurbsMultiForm> _Result;
  QelNurbsCurve* _ResultCurve = nullptr;
  /// The curve the last run was measured on, in the factory: the result until it is handed out,
  /// and removed with the operator otherwise.
  QelTemporary<QelNurbsCurve> _MeasuredCurve;
  bool _Answered = false;  ///< the last run succeeded
  int _ReplayVersion = 0;
};

/// Wraps an interpolation so that the platform can record and replay it.
class QelInterpolPtToNurbsCrvRecorder : public QelVyrOperator {
 public:
  QelInterpolPtToNurbsCrvRecorder(QelInterpolPtToNurbsCrvCx2* op, bool owned,
                                  QelSoftwareConfiguration* configuration);
  ~QelInterpolPtToNurbsCrvRecorder() override;

  const QelString* GetOperatorId() const override;
  QelSoftwareConfiguration* GetSoftwareConfiguration() const override {
    return _Configuration.GetSoftwareConfiguration();
  }
  void Dump(QelVyrOutput& output) override;
  void WriteInput(QelVyrStream& stream) override;
  using QelVyrOperator::DumpOutput;
  void DumpOutput(QelVyrOutput& /*output*/) override {}
  void DumpOutput(QelVyrStream& /*stream*/, QelVyrOutput& /*output*/, int /*version*/) override {}
  QelCheckDiagnostic CheckOutput(QelVyrOutput& /*output*/) override { return QelCheckOK; }
  void WriteOutput(QelVyrStream& /*stream*/) override {}
  bool ValidateOutput(QelVyrStream& stream, QelVyrOutput& output, int version) override;
  QelExtVyrReplay* IsRecordable(short& levelOfRuntime, short& versionOfStream) override;
  int RunOperator() override;

  QelInterpolPtToNurbsCrvCx2* GetInterpolation() const { return _Operator; }

 private:
  QelInterpolPtToNurbsCrvCx2* _Operator;
  bool _Owned;
  QelFrFConfiguration _Configuration;
};

}  // namespace galvorn
