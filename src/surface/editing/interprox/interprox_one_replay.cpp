/*
 * Records a fit of one surface to a stream and rebuilds the operator from such a record, so that
 * the fit can be run again and its surface compared with the recorded one. WriteInput and the
 * loader at the end are two halves of one layout: surface head, weights and tolerance, direction,
 * points and vectors, then an entry for each of the four sides. A change to one half needs the
 * same change in the other. MarkLoaded gives a rebuilt operator its inputs and the scale ratio
 * that ValidateOutput and Dump use later.
 */
#include <memory>

#include "galvorn/core/replay/stream_factory.h"
#include "galvorn/core/replay/stream_util.h"
#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/exported_function.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/cloud_scan.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/replay/geometry_pack.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/replay/replay_extension.h"
#include "surface/editing/interprox/interprox_one.h"
#include "surface/editing/interprox/interprox_record.h"
#include "surface/editing/vertex/surface_record.h"

namespace galvorn {

// New records carry the model-unit energy level. The loader hands the level it read to
// SetRecordedLevel, so a record of the former level is run at that level.
QelExtVyrReplay* QelInterproxSurOne::IsRecordable(short& levelOfRuntime, short& versionOfStream) {
  return QelFrFOpStreamFactory::ForRecording(levelOfRuntime, versionOfStream,
                                             kInterproxLevelModelUnitEnergy, 1);
}

// Takes ownership of the very objects whose raw pointers went to the constructor. Moving a
// unique_ptr leaves its object in place, so the observing pointers need no update here; other
// objects than those would be kept alive without being the ones the fit reads.
void QelInterproxSurOne::MarkLoaded(std::unique_ptr<QelMathSetOfPointsND> points,
                                    std::unique_ptr<QelMathSetOfVectors> vectors,
                                    std::unique_ptr<QelMathDirection> direction, double ratio,
                                    double recordedScale) {
  _OwnedPoints = std::move(points);
  _OwnedVectors = std::move(vectors);
  _OwnedDirection = std::move(direction);
  _LoadScalingFactor = ratio;
  _RecordedScale = recordedScale;
  _LoadedFromReplay = 1;
}

void QelInterproxSurOne::WriteInput(QelVyrStream& stream) {
  const QelStreamHeader header = stream.OpenWriteStreamHeader(1);
  // The clone is made once and kept because the run writes its result into _Surface: a later call
  // still records the surface as it was at the first one.
  if (!_RecordClone) {
    QelCloneManager clone(GetFactory(), 1, GetSoftwareConfiguration());
    clone.Add(_Surface);
    clone.Run();
    _RecordClone = clone.ReadImage(static_cast<const QelSurface*>(_Surface));
  }
  WriteSurfaceRecordHead(stream, GetSoftwareConfiguration(), {_RecordClone});
  stream.WriteDouble(_Tension, "");
  stream.WriteDouble(_Smoothness, "");
  stream.WriteDouble(_Tolerance, "");
  WriteInterproxDirection(stream, _Direction);
  WriteInterproxPoints(stream, _Points, _Vectors);
  const QelFrFStreamUtil util;
  for (int side = 0; side < 4; ++side) {
    stream.WriteLong(_Impositions[side], "");
    stream.WriteLong(_TargetFlags[side], "");
    // A multiform follows only a set flag, so a reader must look at the flag before it tries to
    // read one.
    if (_TargetFlags[side])
      util.WriteFrFNurbsMultiForm(stream, stream.GetVersion(), &_Targets[side]);
  }
  stream.CloseWriteStreamHeader(header);
}

void QelInterproxSurOne::WriteOutput(QelVyrStream& stream) {
  QelGeometryPack pack(GetSoftwareConfiguration());
  pack.AddSurface(_Surface);
  stream.WriteLong(1, "");
  pack.Stream(stream);
}

bool QelInterproxSurOne::ValidateOutput(QelVyrStream& stream, QelVyrOutput& output, int) {
  stream.ReadLong("");
  QelGeometryPack recorded(GetSoftwareConfiguration()), current(GetSoftwareConfiguration());
  // The second argument is true only for a loaded operator whose ratio differs from 1; at a ratio
  // of 1 there is nothing to rescale.
  recorded.UnStream(stream, _LoadedFromReplay && _LoadScalingFactor != 1.0);
  current.AddSurface(_Surface);
  output << " QelInterproxSurOne::ValidateOutput NbGeometries to compare :" << 1 << "\n";
  const double length = Tolerance().GetResolution();
  const QelCheckDiagnostic diagnostic = recorded.Compare(current, output, length, length);
  // Any diagnostic other than a warning or KO counts as a match.
  return diagnostic != QelCheckWarning && diagnostic != QelCheckKO;
}

// Gives OK whatever the surface is; the comparison with a recorded result is made in
// ValidateOutput.
QelVyrOperator::QelCheckDiagnostic QelInterproxSurOne::CheckOutput(QelVyrOutput& output) {
  output << " QelInterproxSurOne::CheckOutput forced OK. No check"
         << "\n";
  return QelCheckOK;
}

void QelInterproxSurOne::Dump(QelVyrOutput& output) {
  DumpSurfaceReplayScales(output, GetSoftwareConfiguration(), _RecordedScale, _LoadedFromReplay,
                          _LoadScalingFactor, Tolerance().GetScale());
  output << "NurbsSurface #" << (_Surface ? _Surface->GetPersistentTag() : 0u) << "\n";
  DumpInterproxValues(output, _Tension, _Smoothness, _Tolerance, _Direction);
  output << "Impositions   " << _Impositions[0] << ", " << _Impositions[1] << ", "
         << _Impositions[2] << ", " << _Impositions[3] << "\n"
         << "Targets       " << _TargetFlags[0] << ", " << _TargetFlags[1] << ", "
         << _TargetFlags[2] << ", " << _TargetFlags[3] << "\n";
  DumpInterproxPoints(output, _Points, _Vectors);
}

// Returns null when the record cannot give a workable fit; otherwise the caller owns the operator.
// The constructor already prepares the fit, so the points, weights and impositions must all be
// read before it is called.
extern "C" QelVyrOperator* QelLoadQelInterproxSurOne(QelVyrStream& stream, short levelOfRuntime,
                                                     short versionOfStream) {
  const QelStreamHeader header = stream.OpenReadStreamHeader(1);
  const SurfaceRecordHead head =
      ReadSurfaceRecordHead(stream, "QelLoadQelInterproxSurOne", versionOfStream);
  // Only a NURBS surface can be fitted.
  QelNurbsSurface* surface = head.FirstNurbsSurface();
  if (!surface) return nullptr;
  InterproxRecordValues values = ReadInterproxValues(stream, head.ratio, head.factory);
  int impositions[4];
  std::unique_ptr<QelFrFNurbsMultiForm> targets[4];
  QelFrFStreamUtil util;
  util.ForceScaleRatio(head.ratio);
  for (int side = 0; side < 4; ++side) {
    impositions[side] = stream.ReadLong("");
    // A side whose flag is not 1 has no multiform to read: its target stays null and the next
    // value in the stream is the imposition of the next side.
    if (stream.ReadLong("") != 1) continue;
    QelFrFNurbsMultiForm* target = nullptr;
    util.ReadFrFNurbsMultiForm(stream, target);
    targets[side].reset(target);
  }
  stream.CloseReadStreamHeader(header);
  // The values are judged only after all four sides have been read and the header closed.
  if (!values.points) return nullptr;
  for (int side = 0; side < 4; ++side) {
    if (impositions[side] < 0) return nullptr;
  }
  std::unique_ptr<QelError> error;
  auto op = std::make_unique<QelInterproxSurOne>(
      head.factory, head.configuration.GetSoftwareConfiguration(), surface, values.points.get(),
      values.vectors.get(), values.tension, values.smoothness, values.tolerance, impositions,
      values.direction.get(), error, 1);
  op->MarkLoaded(std::move(values.points), std::move(values.vectors), std::move(values.direction),
                 head.ratio, head.recordedScale);
  op->SetRecordedLevel(levelOfRuntime);
  TraceSurfaceReplayScale(head.recordedScale, head.factory->GetTolerance()->GetScale());
  // The constructor reports a failed preparation through this pointer; the operator, and the
  // inputs it now owns, go with the unique_ptr.
  if (error) return nullptr;
  // A target replaces the border row of its side: it has that row's poles, or it cannot be read.
  for (int side = 0; side < 4; ++side) {
    if (targets[side] && !op->SetTarget(side, *targets[side])) return nullptr;
  }
  return op.release();
}
QEL_EXPORT_FUNCTION(QelLoadQelInterproxSurOne);

}  // namespace galvorn
