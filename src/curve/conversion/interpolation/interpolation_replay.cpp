/*
 * Runs the interpolation of points in space either directly or through a recorder, and rebuilds a
 * recorded run from a stream. Run chooses the path. With recording on, the recorder wraps the
 * operator, describes its inputs through WriteInput and reaches the computation through
 * RunOperator. The loader reads the fields back in the order WriteInput wrote them and returns a
 * recorder that owns a fresh operator. The two functions therefore have to change together, field
 * by field.
 */
#include <cstring>
#include <memory>
#include <vector>

#include "curve/conversion/interpolation/point_interpolation_cx2.h"
#include "galvorn/core/replay/loader.h"
#include "galvorn/core/replay/stream_factory.h"
#include "galvorn/core/replay/stream_util.h"
#include "galvorn/platform/base/exported_function.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/replay/record.h"
#include "galvorn/platform/replay/replay_extension.h"

// The record and replay of the interpolation of points of space.

namespace galvorn {

namespace {

constexpr short kLevelOfRuntime = 1;
constexpr short kVersionOfStream = 1;
constexpr short kFormatMark = 1;
// The same text is matched against the keep name and answered by GetOperatorId, and the loader's
// exported name is QelLoad followed by it.
constexpr const char* kOperatorId = "QelInterpolPtToNurbsCrvCx2";

/// Whether the platform records this run: under a keep name, only when it names this operator.
bool IsRecordingAsked() {
  // Comes before the keep name and the record mode are read. A keep name decides alone: when it
  // differs from the operator id, the record mode is not consulted.
  QelVyrReplayRecord::InitIsRequired();
  if (const char* keepName = QelVyrReplayRecord::GetKeepName()) {
    return std::strcmp(keepName, kOperatorId) == 0;
  }
  return QelVyrReplayRecord::GetRecordMode() != 0;
}

}  // namespace

int QelInterpolPtToNurbsCrvCx2::Run() {
  // Lives until Run returns, so both branches compute under the level of this configuration.
  const QelRunLevel runLevel(_Configuration.GetSoftwareConfiguration());
  if (IsRecordingAsked()) {
    // The recorder sits on the stack and does not own the operator; with true here, its destructor
    // would delete the object whose method is still running.
    QelInterpolPtToNurbsCrvRecorder recorder(this, false, nullptr);
    recorder.Run();
  } else {
    Interpolate();
  }
  // Zero says nothing about success: without points Interpolate returns early, and GetNurbsCurve
  // then answers null.
  return 0;
}

QelInterpolPtToNurbsCrvRecorder::QelInterpolPtToNurbsCrvRecorder(
    QelInterpolPtToNurbsCrvCx2* op, bool owned, QelSoftwareConfiguration* configuration)
    : QelVyrOperator(op ? op->GetFactory() : nullptr),
      _Operator(op),
      _Owned(owned),
      _Configuration(configuration) {}

QelInterpolPtToNurbsCrvRecorder::~QelInterpolPtToNurbsCrvRecorder() {
  if (_Owned) delete _Operator;
}

const QelString* QelInterpolPtToNurbsCrvRecorder::GetOperatorId() const {
  // One static string serves all recorders, so the returned pointer outlives each of them and is
  // not the caller's to delete.
  static const QelString identifier(kOperatorId);
  return &identifier;
}

QelExtVyrReplay* QelInterpolPtToNurbsCrvRecorder::IsRecordable(short& levelOfRuntime,
                                                               short& versionOfStream) {
  return QelFrFOpStreamFactory::ForRecording(levelOfRuntime, versionOfStream, kLevelOfRuntime,
                                             kVersionOfStream);
}

int QelInterpolPtToNurbsCrvRecorder::RunOperator() {
  if (!_Operator) {
    QelVyrnull();
    return 0;
  }
  // Calls Interpolate and not Run, which would ask about recording again and build another
  // recorder inside this one.
  _Operator->Interpolate();
  return 0;
}

void QelInterpolPtToNurbsCrvRecorder::Dump(QelVyrOutput& output) {
  if (!_Operator) {
    QelVyrnull();
    return;
  }
  int i0 = 0, i1 = 0, i2 = 0;
  _Operator->GetIndices(i0, i1, i2);
  output << " QelInterpolPtToNurbsCrvCx2::Dump "
         << "\n"
         << " index variable 0:    " << i0 << "\n"
         << " index variable 1:    " << i1 << "\n"
         << " index variable 2:    " << i2 << "\n"
         << " imposed knot vector? " << (_Operator->GetImposedKnotVector() ? 1 : 0) << "\n";
}

void QelInterpolPtToNurbsCrvRecorder::WriteInput(QelVyrStream& stream) {
  if (!_Operator) {
    QelVyrnull();
    return;
  }
  const QelStreamHeader header = stream.OpenWriteStreamHeader(1);
  stream.WriteShort(kFormatMark, "");
  QelSoftwareConfiguration* const configuration = _Operator->GetConfiguration();
  stream.WriteShort(configuration ? 1 : 0, "");
  if (configuration) QelExtVyrReplay::StreamConfig(configuration, stream);

  const QelMathSetOfPointsND* const points = _Operator->GetPoints();
  QelGeoFactory* const factory = _Operator->GetFactory();
  int i0 = 0, i1 = 0, i2 = 0;
  _Operator->GetIndices(i0, i1, i2);
  // Without a factory or usable points the count is 0, no geometry block follows, and the loader
  // leaves its factory null.
  const int count =
      factory && points && points->GetDimension() > 0 ? points->GetNumberOfPoints() : 0;
  stream.WriteLong(count, "");
  if (count > 0) {
    // The points carry the factory, and so the scale, to the replay.
    std::vector<QelTemporary<QelGeometry>> held;
    std::vector<const QelGeometry*> written;
    const int dimension = points->GetDimension();
    for (int i = 0; i < count; ++i) {
      const double* const p = points->GetPoint(i);
      const auto coordinate = [&](int index) {
        // An index outside the dimension gives 0 instead of reading past the point: in dimension
        // 2, indices 0, 1, 2 write (x, y, 0). The set written below still holds the points
        // themselves.
        return index >= 0 && index < dimension ? p[index] : 0.0;
      };
      const QelMathPoint point(coordinate(i0), coordinate(i1), coordinate(i2));
      // The vector of temporaries keeps each point alive until the block is written, since the
      // other vector holds bare pointers.
      written.push_back(held.emplace_back(factory->CreateCartesianPoint(point)).Get());
    }
    stream.WriteGeometryBlock(written, "InputGeometry");
  }
  QelFrFStreamUtil().WriteSetOfPointsND(stream, kVersionOfStream, points);
  stream.WriteLong(i0, "");
  stream.WriteLong(i1, "");
  stream.WriteLong(i2, "");
  const QelKnotVector* const knots = _Operator->GetImposedKnotVector();
  stream.WriteShort(knots ? 1 : 0, "");
  if (knots) stream.WriteKnotVector(*knots, "");
  stream.CloseWriteStreamHeader(header);
}

bool QelInterpolPtToNurbsCrvRecorder::ValidateOutput(QelVyrStream& stream, QelVyrOutput& /*output*/,
                                                     int version) {
  if (!_Operator) {
    QelVyrnull();
    return true;
  }
  if (version >= 2) {
    QelFrFNurbsMultiForm* read = nullptr;
    QelFrFStreamUtil().ReadFrFNurbsMultiForm(stream, read);
    // The form read here belongs to this method; it starts null, so the delete is harmless if
    // nothing was read.
    delete read;
  }
  return true;
}

extern "C" QelVyrOperator* QelLoadQelInterpolPtToNurbsCrvCx2(QelVyrStream& stream,
                                                             short /*levelOfRuntime*/,
                                                             short versionOfStream) {
  const QelStreamHeader header = stream.OpenReadStreamHeader(1);
  QelCautionIfNewerRecord("QelLoadQelInterpolPtToNurbsCrvCx2", versionOfStream, kVersionOfStream);
  std::unique_ptr<QelInterpolPtToNurbsCrvRecorder> recorder;
  if (versionOfStream >= 1) {
    stream.ReadShort("");
    QelFrFStreamUtil util;
    util.ForceScaleRatio(1.0);  // this record is not rescaled
    QelFrFConfiguration configuration;
    if (stream.ReadShort("") != 0) {
      configuration.SetSoftwareConfiguration(QelExtVyrReplay::UnStreamConfig(stream));
    }
    const int count = stream.ReadLong("");
    // The count is checked before it sizes a read, and the header is closed on this early return
    // as on the normal one.
    if (count < 0) {
      stream.CloseReadStreamHeader(header);
      return nullptr;
    }
    QelGeoFactory* factory = nullptr;
    if (count > 0) {
      const std::vector<QelGeometry*> points = stream.ReadGeometryBlock(count, "InputGeometry");
      // The factory is not a field of its own: it is taken from the first point of the block.
      if (!points.empty() && points.front()) factory = points.front()->GetFactory();
    }
    QelMathSetOfPointsND* read = nullptr;
    util.ReadSetOfPointsND(stream, read);
    std::unique_ptr<QelMathSetOfPointsND> points(read);
    int indices[3];
    for (int& index : indices) index = stream.ReadLong("");
    // A missing set counts as dimension 0, so any index is refused and the load answers null. With
    // dimension 3, indices 0 to 2 pass and 3 does not.
    const int dimension = points ? points->GetDimension() : 0;
    for (const int index : indices) {
      if (index < 0 || index >= dimension) {
        stream.CloseReadStreamHeader(header);
        return nullptr;
      }
    }
    std::unique_ptr<QelKnotVector> knots;
    if (stream.ReadShort("") != 0) knots = std::make_unique<QelKnotVector>(stream.ReadKnotVector());

    QelInterpolPtToNurbsCrv* const created = QelCreateInterpolPtToNurbsCrv(
        factory, configuration.GetSoftwareConfiguration(), points.get(), indices[0], indices[1],
        indices[2], QelSkillAdvanced);
    auto* const op = dynamic_cast<QelInterpolPtToNurbsCrvCx2*>(created);
    if (op) {
      // The operator was created on a borrowed pointer; taking ownership keeps the points alive
      // after this function. A version above 0 also makes Interpolate create the result curve
      // itself.
      op->AdoptPoints(std::move(points), versionOfStream);
      recorder = std::make_unique<QelInterpolPtToNurbsCrvRecorder>(
          op, true, configuration.GetSoftwareConfiguration());
      // The operator makes its own knot vector from this one, which may then go out of scope.
      if (knots) op->SetKnotVector(*knots);
    } else {
      delete created;
    }
  }
  stream.CloseReadStreamHeader(header);
  // The caller takes ownership. The answer is null for a stream version below 1 or when the
  // created operator is of another class.
  return recorder.release();
}
QEL_EXPORT_FUNCTION(QelLoadQelInterpolPtToNurbsCrvCx2);

}  // namespace galvorn
