/*
 * Saves a surface break to a replay stream, prints it as text, and rebuilds the operator from a
 * saved record. WriteInput and QelLoadQelBreakSurface are two ends of one format, so a field
 * added, dropped or resized in one must change in the other at the same place. The loader collects
 * the values in a BreakRecord, has IsUsable check the geometries, and only then creates a handle,
 * applies the settings and gives back the operator inside it. The kind, from 1 to 3, decides which
 * geometry is written, printed and read.
 */
#include <memory>
#include <vector>

#include "galvorn/core/replay/stream_factory.h"
#include "galvorn/platform/base/exported_function.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/replay/replay_extension.h"
#include "surface/editing/surface_break_cx2.h"

// The record half of the surface break, and its loader.

namespace galvorn {
namespace {

// Written at the head of the record and shown by Dump; the loader reads the value past without
// branching on it.
constexpr short kStreamLevel = 0;

// What the loader reads before it builds the operator.
struct BreakRecord {
  QelFrFConfiguration configuration;
  // 1 is a point on a surface, 2 a single line, 3 a list of PCurves; the starting 0 is not a
  // usable kind.
  int kind = 0;
  // Plain pointers that the record does not free: a load that gives up after reading them has to
  // go through refuse.
  std::vector<QelGeometry*> geometries;
  double tolerance = 0;
  int noKeepMin = 0;
  int deltaDegree = 0;
  int approxMode = 0;
  short lowRelaxed = 0;
  short highRelaxed = 0;
  // Tells whether limits follow in the stream; when false, the limits field is neither read nor
  // passed to the operator.
  bool limitsGiven = false;
  QelCrvLimits limits;
};

// A kind, a count and geometries on NURBS supports that make a break; else nothing is built.
bool IsUsable(const BreakRecord& record) {
  if (record.kind < 1 || record.kind > 3 || record.geometries.empty()) return false;
  if (record.kind != 3 && record.geometries.size() != 1) return false;
  for (const QelGeometry* geometry : record.geometries) {
    // Stays null when the geometry is not of the class that its kind calls for.
    const QelSurface* support = nullptr;
    if (record.kind == 1) {
      if (const QelPointOnSurface* point = QelCast<QelPointOnSurface>(geometry)) {
        support = point->GetSupport();
      }
    } else if (const QelPCurve* curve = QelCast<QelPCurve>(geometry)) {
      // Kind 2 is tested as a PCurve too, because the loader builds kinds 2 and 3 alike from a
      // list of curves.
      support = curve->GetSupport();
    }
    if (!QelCast<QelNurbsSurface>(support)) return false;
  }
  return true;
}

}  // namespace

QelExtVyrReplay* QelBreakSurfaceCx2::IsRecordable(short& levelOfRuntime, short& versionOfStream) {
  return QelFrFOpStreamFactory::ForRecording(levelOfRuntime, versionOfStream, 0, 0);
}

// The order and width of these writes are what the loader relies on: each WriteShort, WriteLong or
// WriteDouble is matched there by a read of the same width.
void QelBreakSurfaceCx2::WriteInput(QelVyrStream& stream) {
  QelExtVyrReplay::StreamConfig(GetSoftwareConfiguration(), stream);
  const int kind = GetKindOfBreak();
  stream.WriteShort(kStreamLevel, "_StreamLevel");
  stream.WriteShort(static_cast<short>(kind), "_KindOfBreak");
  // A point or a line counts as one geometry; three PCurves write 3, and the loader reads that
  // many back.
  stream.WriteShort(static_cast<short>(kind == 3 ? _PCurves.Size() : 1), "NumberOfGeo");
  if (kind == 1) {
    stream.WriteGeometry(_Point, "Input Curve");
  } else if (kind == 2) {
    stream.WriteGeometry(_Line, "Input Curve");
  } else {
    stream.WriteGeometryBlock(_PCurves, "Input Curve");
  }
  stream.WriteLong(_ClassA_Option, "_ClassA_Option");
  stream.WriteDouble(_Tol, "_Tol");
  stream.WriteLong(_NoKeepMin, "_NoKeepMin");
  stream.WriteLong(_DeltaDegree, "_DeltaDegree");
  stream.WriteShort(static_cast<short>(_ApproxMode), "_ApproxMode");
  stream.WriteShort(static_cast<short>(_LowSideTangencyRelaxed), "_LowSideTangencyRelaxed");
  stream.WriteShort(static_cast<short>(_HighSideTangencyRelaxed), "_HighSideTangencyRelaxed");
  stream.WriteShort(static_cast<short>(_PCLimitsIsSet), "_PCLimitsIsSet");
  // The flag just written tells the loader whether this block is present, so the two must stay
  // together.
  if (_PCLimitsIsSet) stream.WriteCrvLimits(_PCLimits, "Input Limits");
}

void QelBreakSurfaceCx2::WriteOutput(QelVyrStream& stream) {
  QelVyrOperator::WriteOutput(stream);
  // The flag goes out even with no results, so that a reader knows whether a geometry block
  // follows.
  stream.WriteBoolean(_NumberOfResults > 0, "");
  QelVyrOutput::GetOut() << " QelBreakSurfaceCx2::WriteOutput nbsur " << _NumberOfResults << "\n";
  if (_NumberOfResults > 0) {
    std::vector<const QelGeometry*> results;
    // _Results counts from 0, whereas _PCurves is indexed from 1 in Dump.
    for (int k = 0; k < _NumberOfResults; ++k) results.push_back(_Results[k]);
    stream.WriteGeometryBlock(results, "_ResultCurve");
  }
}

void QelBreakSurfaceCx2::Dump(QelVyrOutput& output) {
  QelVyrOperator::Dump(output);
  const int kind = GetKindOfBreak();
  output << "=====> QelBreakSurfaceCx2::Dump <===== "
         << "\n"
         << "_StreamLevel"
         << " :: " << kStreamLevel << "\n"
         << "KindOfBreak_Pt1_Iso2_PCurve3"
         << " :: " << kind << "\n";
  if (kind == 1) {
    // A null geometry is printed with tag 0 instead of being dereferenced.
    output << "QelPointOnSurface tag=" << (_Point ? _Point->GetPersistentTag() : 0) << "\n";
  } else if (kind == 2) {
    output << "QelPLine (ISO) tag=" << (_Line ? _Line->GetPersistentTag() : 0) << "\n";
  } else {
    output << " Nb PCurve :: " << _PCurves.Size() << "\n";
    for (int i = 1; i <= _PCurves.Size(); ++i) {
      output << "  PCurve TAG(" << i
             << ") = " << (_PCurves[i] ? _PCurves[i]->GetPersistentTag() : 0) << "\n";
    }
  }
  output << "_ClassA_Option"
         << " :: " << _ClassA_Option << "\n"
         << "_Tol"
         << " :: " << _Tol << "\n"
         << "_NoKeepMin"
         << " :: " << _NoKeepMin << "\n"
         << "_DeltaDegree"
         << " :: " << _DeltaDegree << "\n"
         << "_ApproxMode"
         << " :: " << _ApproxMode << "\n"
         << "_LowSideTangencyRelaxed"
         << " :: " << _LowSideTangencyRelaxed << "\n"
         << "_HighSideTangencyRelaxed"
         << " :: " << _HighSideTangencyRelaxed << "\n"
         << "===END==> QelBreakSurfaceCx2::Dump <==END==="
         << "\n";
}

void QelBreakSurfaceCx2::DumpOutput(QelVyrStream& /*stream*/, QelVyrOutput& output,
                                    int /*version*/) {
  output << "QelBreakSurfaceCx2::DumpOutput => "
         << "\n"
         << "_NbSurfaces " << _NumberOfResults << "\n"
         << "QelBreakSurfaceCx2::<=DumpOutput "
         << "\n";
  CheckOutput(output);
}

// Each piece made must still be a live surface.
QelVyrOperator::QelCheckDiagnostic QelBreakSurfaceCx2::CheckOutput(QelVyrOutput& /*output*/) {
  for (int k = 0; k < _NumberOfResults; ++k) {
    // Null slots are passed over; only a piece that is set but no longer valid is reported.
    if (_Results[k] && !IsValidGeometricObject(_Results[k])) QelVyrnull();
  }
  return QelCheckOK;
}

// Reads in the order of WriteInput and returns null when the record is refused or no operator can
// be created.
extern "C" QelVyrOperator* QelLoadQelBreakSurface(QelVyrStream& stream, short /*levelOfRuntime*/,
                                                  short /*versionOfStream*/) {
  BreakRecord record;
  record.configuration.SetSoftwareConfiguration(QelExtVyrReplay::UnStreamConfig(stream));
  // Read only to move the stream on to the kind.
  stream.ReadShort("_StreamLevel");
  record.kind = stream.ReadShort("_KindOfBreak");
  const int count = stream.ReadShort("NumberOfGeo");
  // Each geometry takes bytes: a count above what is left is a damaged record.
  if (record.kind < 1 || record.kind > 3 || count < 1 || (record.kind != 3 && count != 1) ||
      static_cast<std::size_t>(count) > stream.GetBytesLeft()) {
    // No geometry has been read yet, so there is nothing to remove. Kind 2 with a count of 3 ends
    // here, as does a count of 0.
    return nullptr;
  }
  record.geometries = stream.ReadGeometryBlock(count, "Input Curve");
  // Removes the geometries already read, skipping null entries, and yields the null that the
  // loader returns.
  auto refuse = [&] {
    for (QelGeometry* geometry : record.geometries) {
      if (geometry) QelRemoveGeometry(geometry);
    }
    return nullptr;
  };
  // Has to come before the casts below, which take for granted that each geometry has the class
  // its kind implies.
  if (!IsUsable(record)) return refuse();
  // The read cannot be dropped: without it the tolerance would be read from the wrong place in the
  // stream.
  stream.ReadLong("_ClassA_Option");  // recorded, and not set
  record.tolerance = stream.ReadDouble("_Tol (default = 0.03");
  record.noKeepMin = stream.ReadLong("_NoKeepMin");
  record.deltaDegree = stream.ReadLong("_DeltaDegree");
  record.approxMode = stream.ReadShort("_ApproxMode");
  record.lowRelaxed = stream.ReadShort("_LowSideTangencyRelaxed");
  record.highRelaxed = stream.ReadShort("_HighSideTangencyRelaxed");
  record.limitsGiven = stream.ReadShort("_PCLimitsIsSet") != 0;
  if (record.limitsGiven) {
    record.limits =
        stream.ReadCrvLimits(QelCast<QelCurve>(record.geometries.front()), "Input Limits");
  }

  // The list is known not to be empty here, and the new operator is created in the factory that
  // holds its first geometry.
  QelGeoFactory* factory = record.geometries.front()->GetFactory();
  if (!factory) {
    QelVyrnull();
    return refuse();
  }
  QelSoftwareConfiguration* configuration = record.configuration.GetSoftwareConfiguration();
  std::unique_ptr<QelBreakSurface> handle;
  if (record.kind == 1) {
    handle.reset(QelCreateBreakSurface(factory, configuration,
                                       QelCast<QelPointOnSurface>(record.geometries.front()),
                                       QelSkillAdvanced));
  } else {
    QelListPtrQelPCurve curves;
    // Appending in stream order keeps the curves in the order they were recorded.
    for (QelGeometry* geometry : record.geometries) curves.Append(QelCast<QelPCurve>(geometry));
    handle.reset(QelCreateBreakSurface(factory, configuration, curves, QelSkillAdvanced));
  }
  if (!handle) return nullptr;
  // The settings go through the handle, so they must all be made before the implementation is
  // released from it.
  handle->SetTolerance(record.tolerance);
  handle->SetNoKeepMin(record.noKeepMin);
  handle->SetDeltaDegree(record.deltaDegree);
  handle->SetApproxMode(record.approxMode);
  handle->SetTangencyRelaxed(record.lowRelaxed, record.highRelaxed);
  if (record.limitsGiven) handle->SetPCurveLimits(record.limits);
  // The handle is destroyed on return; releasing the implementation first lets the operator
  // outlive it and pass to the caller.
  return static_cast<QelBreakSurfaceHandle&>(*handle).ReleaseImplementation();
}
QEL_EXPORT_FUNCTION(QelLoadQelBreakSurface);

}  // namespace galvorn
