/*
 * Smooths the poles of a NURBS curve or a p-NURBS in place, with both end poles held and an
 * optional mask choosing which inner poles may move. The constructor keeps two pictures of the
 * curve before any change: its list of poles, from which each run starts, and a cloned curve,
 * against which the deviation is measured and which is recorded as the input. A run therefore
 * replaces the previous result instead of adding to it. The create functions check their arguments
 * and build the operator, and some of them run it too. The loader rebuilds an operator from a
 * record in the order WriteInput wrote it, then hands it the mask and the scales for validation.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "curve/editing/replay_dump.h"
#include "curve/editing/vertex/vertex_curve.h"
#include "galvorn/core/numerics/vertex_smoothing.h"
#include "galvorn/core/replay/stream_factory.h"
#include "galvorn/curve/editing/vertex_smoothing.h"
#include "galvorn/curve/query/geometric_continuity.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/exported_function.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/timer.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/numerics/matrix/dense_matrix.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/replay/replay_extension.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

namespace {

QelGeoOpTimer vertexSmoothingTimer("QelCrvVertexSmoothing");

class QelCrvVertexSmoothingCx2 : public QelCrvVertexSmoothing {
 public:
  QelCrvVertexSmoothingCx2(QelSoftwareConfiguration* configuration, QelNurbsCurve* nurbs,
                           QelPNurbs* pnurbs, double smoothing, QelMathMxNFullMatrix* mask);
  ~QelCrvVertexSmoothingCx2() override {
    // The clone lives in the curve's factory, so the operator has to remove it there. The factory
    // must therefore outlive the operator.
    if (_Copy && GetFactory()) GetFactory()->Remove(_Copy);
  }

  void SetSmoothing(double smoothing) override {
    // Checked before it is stored. The new value acts at the next run; the curve is not touched
    // here.
    QelRequireFinite(smoothing, "smoothing", QelInputErrorClass::kOperator);
    _Smoothing = smoothing;
  }
  double GetMaxDeviation() const override;
  int RunOperator() override;
  const QelString* GetOperatorId() const override {
    static const QelString identifier("QelCrvVertexSmoothing");
    return &identifier;
  }
  QelGeoOpTimer* GetTimer() override { return &vertexSmoothingTimer; }
  QelSoftwareConfiguration* GetSoftwareConfiguration() const override {
    return _Configuration.GetSoftwareConfiguration();
  }
  QelExtVyrReplay* IsRecordable(short& levelOfRuntime, short& versionOfStream) override {
    return QelFrFOpStreamFactory::ForRecording(levelOfRuntime, versionOfStream, 1, 1);
  }
  void WriteInput(QelVyrStream& stream) override;
  void WriteOutput(QelVyrStream& stream) override {
    // The deviation goes before the curve pack, and ValidateOutput reads the two in that order.
    stream.WriteDouble(GetMaxDeviation(), "");
    WriteVertexCurve(stream, _Curve, GetSoftwareConfiguration());
  }
  bool ValidateOutput(QelVyrStream& stream, QelVyrOutput& output, int version) override;
  QelCheckDiagnostic CheckOutput(QelVyrOutput& output) override {
    output << " QelCrvVertexSmoothingCx2::CheckOutput forced OK. No check"
           << "\n";
    return QelCheckOK;
  }
  void DumpOutput(QelVyrOutput& output) override {
    // Divided by the scale, like the figures of ValidateOutput, so that dumps made at different
    // scales can be compared.
    output << " Max deviation " << GetMaxDeviation() / Tolerance().GetScale() << "\n";
  }
  void Dump(QelVyrOutput& output) override;

  /// Set by the loader, which hands the mask over.
  void MarkLoaded(std::unique_ptr<QelMathMxNFullMatrix> mask, double ratio, double recordedScale) {
    // The operator was built on this same mask through a bare pointer. Taking ownership keeps that
    // pointer valid once the loader returns. Without a mask both stay null.
    _OwnedMask = std::move(mask);
    _Mask = _OwnedMask.get();
    _LoadScalingFactor = ratio;
    _RecordedScale = recordedScale;
    _LoadedFromReplay = 1;
  }
  const QelTolerance& Tolerance() const {
    return GetFactory() ? *GetFactory()->GetTolerance() : QelGetDefaultTolerance();
  }

 private:
  QelFrFConfiguration _Configuration;
  VertexCurve _Curve;
  QelCurve* _Copy = nullptr;  // the curve as it was at creation
  double _Smoothing;
  // The poles at creation: the pole of rank r is at index r - 1.
  QelMathSetOfPoints _Initial;
  // Borrowed from the caller unless _OwnedMask holds it, so it must live as long as the operator
  // may run or be recorded. Null leaves the inner poles free.
  QelMathMxNFullMatrix* _Mask;
  std::unique_ptr<QelMathMxNFullMatrix> _OwnedMask;
  // Factor from the lengths of the record to those of the replay; 1 for an operator that was not
  // loaded.
  double _LoadScalingFactor = 1.0;
  double _RecordedScale;
  int _LoadedFromReplay = 0;
};

// Gives the base class its factory, which is needed before any member exists. Null without a
// curve.
QelGeoFactory* FactoryOf(QelNurbsCurve* nurbs, QelPNurbs* pnurbs) {
  const QelCurve* curve = nurbs ? static_cast<QelCurve*>(nurbs) : pnurbs;
  return curve ? const_cast<QelGeoFactory*>(curve->GetFactory()) : nullptr;
}

QelCrvVertexSmoothingCx2::QelCrvVertexSmoothingCx2(QelSoftwareConfiguration* configuration,
                                                   QelNurbsCurve* nurbs, QelPNurbs* pnurbs,
                                                   double smoothing, QelMathMxNFullMatrix* mask)
    : QelCrvVertexSmoothing(FactoryOf(nurbs, pnurbs)),
      _Configuration(configuration),
      _Curve(nurbs, pnurbs),
      _Smoothing(smoothing),
      _Mask(mask),
      _RecordedScale(Tolerance().GetScale()) {
  // The clone must be taken here, before a run can move the poles: afterwards the curve no longer
  // holds its first shape.
  if (GetFactory() && _Curve.IsSet()) {
    QelCloneManager clone(GetFactory(), 1);
    clone.Add(_Curve.Curve());
    clone.Run();
    _Copy = clone.ReadImage(static_cast<const QelCurve*>(_Curve.Curve()));
  }
  for (int i = 1; i <= _Curve.Count(); ++i) _Initial.AddPoint(_Curve.Get(i));
}

int QelCrvVertexSmoothingCx2::RunOperator() {
  if (!_Curve.IsSet() || !_Curve.Knots() || _Initial.GetNumberOfElements() == 0) {
    QelVyrRaiseNull();
  }
  const int n = _Initial.GetNumberOfElements();
  // With two poles or fewer there is no inner pole to move.
  if (n <= 2) return 0;
  // A mask row per pole; fewer cannot be read.
  if (_Mask && _Mask->GetNumberOfRows() < n) {
    QelVyrnull();
    return 0;
  }
  QelMathSetOfPoints points = _Initial;  // each run starts again from the poles at creation
  // One flag per pole, 1 for free and 0 for held. The ends are held whatever the mask says.
  std::vector<int> free(n, 1);
  free.front() = free.back() = 0;
  const double eps = QelGetDefaultTolerance().GetNoiseRatio();
  if (_Mask) {
    // A pole is free where its mask value is 1 within the noise ratio; another value, 0.5
    // included, holds it. With four poles and a mask of 1, 0, 1, 1 the flags become 0, 0, 1, 0:
    // the mask frees the first and last poles, but the loop skips them.
    for (int i = 1; i < n - 1; ++i) free[i] = std::abs(_Mask->GetCoef(i, 0) - 1.0) < eps ? 1 : 0;
  }
  // The poles of a p-NURBS are (u, v, 0), so just two coordinates are smoothed.
  const int dimension = _Curve.IsPNurbs() ? 2 : 3;
  FrFUtiVertexSmoothing smoother(Tolerance(), GetSoftwareConfiguration(), _Curve.Knots(), dimension,
                                 0, 6);
  // Works in place on the local copy, so _Initial stays as it was for the next run.
  smoother.Smooth(_Smoothing, points, free.data(), 0);
  const std::span<const QelMathPoint> smoothed = points.GetElements();
  _Curve.SetAll(std::vector<QelMathPoint>(smoothed.begin(), smoothed.end()));
  return 0;
}

// Measured anew at each call between the clone and the curve as it now stands, so it follows later
// changes of the curve. It costs a full distance computation. Zero when there is no clone to
// compare with.
double QelCrvVertexSmoothingCx2::GetMaxDeviation() const {
  if (!_Curve.IsSet() || !GetFactory() || !_Copy) return 0.0;
  // The same limits serve both curves, since SetAll keeps the knots and so the parameter range.
  const QelCrvLimits limits = _Curve.Curve()->GetLimits();
  QelFrFDistanceMaxCrvCrv distance(GetFactory(), _Copy, _Curve.Curve(), limits, limits,
                                   QelSkillAdvanced, GetSoftwareConfiguration());
  distance.SetNbOfDiscretizedPoints(100);
  distance.Run();
  const double sampled = distance.GetMaxDistance();
  // Below this level the sampled figure stands alone, so the level of the configuration decides
  // which figure a replay compares.
  if (_Configuration.GetLevel() < QelVyrVersionLevel_VertexSmoothing_DeviationBothWays) {
    return sampled;
  }
  // The peaks between the 100 samples, climbed from either curve to the other: distances at
  // points of the curves, so none passes the truth and the figure told is never below them.
  return std::max({sampled,
                   QelLargestDistance(GetFactory(), GetSoftwareConfiguration(), *_Copy, limits,
                                      *_Curve.Curve()),
                   QelLargestDistance(GetFactory(), GetSoftwareConfiguration(), *_Curve.Curve(),
                                      limits, *_Copy)});
}

void QelCrvVertexSmoothingCx2::WriteInput(QelVyrStream& stream) {
  QelExtVyrReplay::StreamConfig(GetSoftwareConfiguration(), stream);
  stream.WriteLong(1, "");
  // The clone is written because the curve may already be smoothed when the record is made; a
  // replay must start from the poles at creation.
  const QelGeometry* copy = _Copy ? _Copy : _Curve.Curve();
  stream.WriteGeometryBlock(std::span<const QelGeometry* const>(&copy, 1), "InputGeometry");
  stream.WriteDouble(_Smoothing, "");
  // Zero stands for no mask. Otherwise the count equals the number of poles, as the loader
  // requires.
  const int count = _Mask && _Curve.Knots() ? _Curve.Count() : 0;
  stream.WriteLong(count, "");
  for (int i = 0; i < count; ++i) {
    // Rows the mask lacks are written as 0, so that as many values follow as the count announces.
    stream.WriteDouble(i < _Mask->GetNumberOfRows() ? _Mask->GetCoef(i, 0) : 0.0, "");
  }
}

bool QelCrvVertexSmoothingCx2::ValidateOutput(QelVyrStream& stream, QelVyrOutput& output,
                                              int /*version*/) {
  const double scale = Tolerance().GetScale();
  // The recorded deviation is a length at the scale of the record. With a factor of 10, a recorded
  // 0.5 becomes 5; at a scale of 10 it is printed as 0.5 again, and the tolerance below is 0.01.
  const double recorded = stream.ReadDouble("") * _LoadScalingFactor;
  const double current = GetMaxDeviation();
  output << " MaxDeviation Ref " << recorded / scale << "\n"
         << " MaxDeviation     " << current / scale << "\n";
  bool valid = true;
  if (std::abs(recorded - current) > 0.001 * scale) {
    output << " *** Too large delta on deviation *** " << std::abs(recorded - current) / scale
           << "\n";
    valid = false;
  }
  // Read and compared even when the deviation has failed, so that the output reports both results.
  const bool same = ValidateVertexCurve(stream, output, _Curve, GetSoftwareConfiguration(),
                                        _LoadedFromReplay && _LoadScalingFactor != 1.0);
  return valid && same;
}

void QelCrvVertexSmoothingCx2::Dump(QelVyrOutput& output) {
  DumpReplayScales(output, GetSoftwareConfiguration(), _RecordedScale, _LoadedFromReplay,
                   _LoadScalingFactor, Tolerance().GetScale());
  output << "NurbsCurve #" << (_Curve.Nurbs() ? _Curve.Nurbs()->GetPersistentTag() : 0u) << "\n"
         << "PNurbs     #" << (_Curve.PNurbs() ? _Curve.PNurbs()->GetPersistentTag() : 0u) << "\n"
         << "Smoothing   " << _Smoothing << "\n";
}

// Shared by the create functions, which call it before they touch the curve.
[[noreturn]] void RaiseNoCurve() {
  throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, "QelVertexSmoothing",
                            "QelNurbsCurve or QelPNurbs");
}

}  // namespace

// Builds the operator without running it. The caller owns the result and may still change the
// smoothing before the run.
QelCrvVertexSmoothing* QelCreateCrvVertexSmoothing(QelSoftwareConfiguration* configuration,
                                                   QelNurbsCurve* curve, double smoothing,
                                                   QelMathMxNFullMatrix* mask) {
  if (!curve) RaiseNoCurve();
  // Before the copy of the curve is made in its factory.
  QelRequireFinite(smoothing, "smoothing", QelInputErrorClass::kOperator);
  return new QelCrvVertexSmoothingCx2(configuration, curve, nullptr, smoothing, mask);
}

QelCrvVertexSmoothing* QelCreateCrvVertexSmoothing(QelSoftwareConfiguration* configuration,
                                                   QelPNurbs* curve, double smoothing,
                                                   QelMathMxNFullMatrix* mask) {
  if (!curve) RaiseNoCurve();
  // Before the copy of the curve is made in its factory.
  QelRequireFinite(smoothing, "smoothing", QelInputErrorClass::kOperator);
  return new QelCrvVertexSmoothingCx2(configuration, nullptr, curve, smoothing, mask);
}

QelCrvVertexSmoothing* QelCreateCrvVertexSmoothing(QelNurbsCurve* curve, double smoothing,
                                                   QelMathMxNFullMatrix* mask,
                                                   QelSkillValue skill) {
  if (!curve) RaiseNoCurve();
  // Held by a unique_ptr during the run, so that an exception from it destroys the operator and
  // removes the clone from the factory.
  std::unique_ptr<QelCrvVertexSmoothing> op(
      QelCreateCrvVertexSmoothing(nullptr, curve, smoothing, mask));
  // With another skill the operator is returned without having run, and the curve is unchanged.
  if (skill == QelSkillBasic) op->Run();
  return op.release();
}

QelCrvVertexSmoothing* QelCreateCrvVertexSmoothing(QelPNurbs* curve, double smoothing,
                                                   QelMathMxNFullMatrix* mask,
                                                   QelSkillValue skill) {
  if (!curve) RaiseNoCurve();
  std::unique_ptr<QelCrvVertexSmoothing> op(
      QelCreateCrvVertexSmoothing(nullptr, curve, smoothing, mask));
  if (skill == QelSkillBasic) op->Run();
  return op.release();
}

extern "C" QelVyrOperator* QelLoadQelCrvVertexSmoothing(QelVyrStream& stream,
                                                        short /*levelOfRuntime*/,
                                                        short versionOfStream) {
  VertexRecordHead head =
      ReadVertexRecordHead(stream, "QelLoadQelCrvVertexSmoothing", versionOfStream);
  if (!head.curve) return nullptr;
  // Smoothing, count, then the mask values: the order in which WriteInput writes them.
  const double smoothing = stream.ReadDouble("");
  const int count = stream.ReadLong("");
  auto* nurbs = QelCast<QelNurbsCurve>(head.curve);
  auto* pnurbs = QelCast<QelPNurbs>(head.curve);
  // A record with a non-finite smoothing gives null here, before the create function applies its
  // own check.
  if ((!nurbs && !pnurbs) || !std::isfinite(smoothing)) return nullptr;
  // A mask row per pole, or none: any other count does not fit the curve.
  if (count != 0 && count != VertexCurve(nurbs, pnurbs).Count()) {
    QelVyrnull();
    return nullptr;
  }
  std::unique_ptr<QelMathMxNFullMatrix> mask;
  if (count > 0) {
    // One column, with row i for the pole of rank i + 1, as RunOperator reads it.
    mask = std::make_unique<QelMathMxNFullMatrix>(count, 1);
    for (int i = 0; i < count; ++i) mask->SetCoef(i, 0, stream.ReadDouble(""));
  }
  QelSoftwareConfiguration* configuration = head.configuration.GetSoftwareConfiguration();
  // These overloads take no skill and do not run, so the mask and the scales can still be set
  // below. The mask is lent for now.
  std::unique_ptr<QelCrvVertexSmoothing> made(
      nurbs ? QelCreateCrvVertexSmoothing(configuration, nurbs, smoothing, mask.get())
            : QelCreateCrvVertexSmoothing(configuration, pnurbs, smoothing, mask.get()));
  // The cast holds because both overloads above build this class.
  auto* op = static_cast<QelCrvVertexSmoothingCx2*>(made.get());
  op->MarkLoaded(std::move(mask), head.ratio, head.recordedScale);
  TraceReplayScale(head.recordedScale, head.factory->GetTolerance()->GetScale(),
                   op->Tolerance().GetScale());
  // Ownership passes to the caller, with the operator not yet run.
  return made.release();
}
QEL_EXPORT_FUNCTION(QelLoadQelCrvVertexSmoothing);

}  // namespace galvorn
