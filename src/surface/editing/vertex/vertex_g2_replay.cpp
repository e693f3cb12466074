/*
 * Writes the input and output of the G2 modification to a replay stream, rebuilds the operator
 * from such a record, and compares or dumps its state. WriteInput and the loader at the end are
 * mirror images: head, four borders, grid size, then the displacements, so a change to one needs
 * the same change in the other. The loader scales the displacements to the current session and
 * then calls MarkLoaded, which gives the operator its grid and the scale data that ValidateOutput
 * and Dump use.
 */
#include <memory>

#include "galvorn/core/replay/stream_factory.h"
#include "galvorn/platform/base/exported_function.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "surface/editing/vertex/surface_record.h"
#include "surface/editing/vertex/vertex_g2_cx2.h"

namespace galvorn {

const QelString* QelSurVertexG2ModificationCx2::GetOperatorId() const {
  // Static, so the returned address stays valid after the call. The exported loader below is named
  // QelLoad followed by this same string.
  static const QelString identifier("QelSurVertexG2Modification");
  return &identifier;
}

QelExtVyrReplay* QelSurVertexG2ModificationCx2::IsRecordable(short& levelOfRuntime,
                                                             short& versionOfStream) {
  return QelFrFOpStreamFactory::ForRecording(levelOfRuntime, versionOfStream, 1, 1);
}

void QelSurVertexG2ModificationCx2::WriteInput(QelVyrStream& stream) {
  WriteSurfaceRecordHead(stream, GetSoftwareConfiguration(), {_Surface});
  for (int value : _Borders) stream.WriteLong(value, "");
  // Without a grid both counts are written as 0 and no displacement follows; the loader then
  // leaves its grid null. A 4 by 5 grid writes 60 doubles, row by row.
  const int rows = _Grid ? _Grid->GetNumberOfRows() : 0;
  const int columns = _Grid ? _Grid->GetNumberOfColumns() : 0;
  stream.WriteLong(rows, "");
  stream.WriteLong(columns, "");
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < columns; ++j) {
      for (int c = 0; c < 3; ++c) stream.WriteDouble(_Grid->GetVector(i, j)[c], "");
    }
  }
}

void QelSurVertexG2ModificationCx2::WriteOutput(QelVyrStream& stream) {
  WriteSurfacePack(stream, _Surface, GetSoftwareConfiguration());
}

bool QelSurVertexG2ModificationCx2::ValidateOutput(QelVyrStream& stream, QelVyrOutput& output,
                                                   int /*version*/) {
  // The first flag is true only for a loaded operator whose ratio is not exactly 1, that is, one
  // whose input was rescaled on loading.
  return ValidateSurfacePack(stream, output, _Surface, GetSoftwareConfiguration(),
                             _LoadedFromReplay && _LoadScalingFactor != 1.0, true);
}

QelVyrOperator::QelCheckDiagnostic QelSurVertexG2ModificationCx2::CheckOutput(
    QelVyrOutput& output) {
  output << " QelSurVertexG2ModificationCx2::CheckOutput forced OK. No check"
         << "\n";
  return QelCheckOK;
}

void QelSurVertexG2ModificationCx2::Dump(QelVyrOutput& output) {
  // Displacements are divided by the scale before printing, so a stored 5 at scale 10 shows as
  // 0.5.
  const double scale = Tolerance().GetScale();
  DumpSurfaceReplayScales(output, GetSoftwareConfiguration(), _RecordedScale, _LoadedFromReplay,
                          _LoadScalingFactor, scale);
  output << "Surface    #" << (_Surface ? _Surface->GetPersistentTag() : 0u) << "\n"
         << "BorderU1    " << _Borders[0] << "\n"
         << "BorderU2    " << _Borders[1] << "\n"
         << "BorderV1    " << _Borders[2] << "\n"
         << "BorderV2    " << _Borders[3] << "\n";
  const int rows = _Grid ? _Grid->GetNumberOfRows() : 0;
  const int columns = _Grid ? _Grid->GetNumberOfColumns() : 0;
  output << "NbCpU       " << rows << "\n"
         << "NbCpV       " << columns << "\n";
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < columns; ++j) {
      const QelMathVector& v = _Grid->GetVector(i, j);
      output << " Dep " << i << "," << j << " : " << v[0] / scale << " , " << v[1] / scale << " , "
             << v[2] / scale << "\n";
    }
  }
}

void QelSurVertexG2ModificationCx2::MarkLoaded(std::unique_ptr<QelMathGridOfVectors> grid,
                                               double ratio, double recordedScale) {
  _OwnedGrid = std::move(grid);
  // Read from the member, because the parameter is empty after the move. The grid object itself
  // does not move, so pointers to it taken earlier still hold.
  _Grid = _OwnedGrid.get();
  // Kept for validation and dumps only: the loader has already applied the ratio to the grid, and
  // applying it here would scale twice.
  _LoadScalingFactor = ratio;
  _RecordedScale = recordedScale;
  _LoadedFromReplay = 1;
}

extern "C" QelVyrOperator* QelLoadQelSurVertexG2Modification(QelVyrStream& stream,
                                                             short /*levelOfRuntime*/,
                                                             short versionOfStream) {
  const SurfaceRecordHead head =
      ReadSurfaceRecordHead(stream, "QelLoadQelSurVertexG2Modification", versionOfStream);
  QelNurbsSurface* surface = head.FirstNurbsSurface();
  if (!surface) return nullptr;
  int borders[4];
  for (int& value : borders) value = stream.ReadLong("");
  const int rows = stream.ReadCount("");
  const int columns = stream.ReadCount("");
  std::unique_ptr<QelMathGridOfVectors> grid;
  // An empty size leaves the grid null. The size test multiplies in double, since 100000 by 100000
  // entries would overflow an int, and it runs before the allocation.
  if (rows > 0 && columns > 0) {
    // Three doubles of eight bytes for each entry, and the recorded ones must be there.
    if (double(rows) * columns * 3 * sizeof(double) > double(stream.GetBytesLeft())) return nullptr;
    grid = std::make_unique<QelMathGridOfVectors>(rows, columns);
    // The displacements are lengths: they follow the surface to the scale of the replay.
    for (int i = 0; i < rows; ++i) {
      for (int j = 0; j < columns; ++j) {
        QelMathVector v;
        for (int c = 0; c < 3; ++c) v[c] = stream.ReadDouble("") * head.ratio;
        grid->SetVector(v, i, j);
      }
    }
  }
  // Owned here until the release at the end, so an exception in between destroys the operator. It
  // receives a plain pointer to the grid, whose ownership follows in MarkLoaded.
  std::unique_ptr<QelSurVertexG2Modification> made(QelCreateSurVertexG2Modification(
      head.factory, head.configuration.GetSoftwareConfiguration(), surface, borders[0], borders[1],
      borders[2], borders[3], grid.get()));
  // The cast is unchecked and relies on the creation function building this very class.
  auto* op = static_cast<QelSurVertexG2ModificationCx2*>(made.get());
  op->MarkLoaded(std::move(grid), head.ratio, head.recordedScale);
  TraceSurfaceReplayScale(head.recordedScale, op->Tolerance().GetScale());
  return made.release();
}
QEL_EXPORT_FUNCTION(QelLoadQelSurVertexG2Modification);

}  // namespace galvorn
