#include <cstring>
#include <memory>
#include <vector>

#include "curve/cleaning/improvement/curves_improvement_operator.h"
#include "curve/cleaning/improvement/curves_improvement_recorder.h"
#include "galvorn/core/replay/stream_factory.h"
#include "galvorn/core/topology_call_backs.h"
#include "galvorn/curve/cleaning/cleaner/replay_objects.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/query/localizer.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/exported_function.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/replay/record.h"
#include "galvorn/platform/replay/replay_extension.h"
#include "galvorn/platform/topology/body.h"
#include "galvorn/platform/topology/cells.h"

// The record and replay of the curves improvement: its run through the recorder, the input record
// that the recorder writes, and the loader that reads it back.

namespace galvorn {

namespace {

const char* const kOperatorId = "QelCurvesImprovementCx2";
constexpr short kLevelOfRuntime = 1;
/// The version of the input record that this library writes.
constexpr short kVersionOfStream = 6;

unsigned TagOf(const QelGeometry* object) { return object ? object->GetPersistentTag() : 0u; }

/// Writes the labelled values and echoes them on the trace stream.
class EchoedWriter {
 public:
  explicit EchoedWriter(QelVyrStream& stream) : _Stream(stream) {}
  void Short(int value, const char* label) {
    _Stream.WriteShort(static_cast<short>(value), label);
    Echo("(short)   ", static_cast<short>(value), label);
  }
  void Long(int value, const char* label) {
    _Stream.WriteLong(value, label);
    Echo("(long)    ", value, label);
  }

 private:
  template <class T>
  static void Echo(const char* kind, T value, const char* label) {
    QelVyrOutput::GetOut() << "write in stream, " << kind << "   " << value << " " << label
                           << std::endl;
  }
  QelVyrStream& _Stream;
};

/// Reads the labelled values and echoes them on the trace stream.
class EchoedReader {
 public:
  explicit EchoedReader(QelVyrStream& stream) : _Stream(stream) {}
  short Short(const char* label) {
    Announce("(short)   ");
    return Echo(_Stream.ReadShort(label), label);
  }
  int Long(const char* label) {
    Announce("(long)    ");
    return Echo(_Stream.ReadLong(label), label);
  }

 private:
  static void Announce(const char* kind) {
    QelVyrOutput::GetOut() << "read  in stream, " << kind << "   ";
  }
  template <class T>
  static T Echo(T value, const char* label) {
    QelVyrOutput::GetOut() << value << " " << label << std::endl;
    return value;
  }
  QelVyrStream& _Stream;
};

/// A record that cannot be read as this loader reads it.
struct BadRecord {};

/// A count of the record: a negative one makes the record unreadable.
int CheckedCount(int count) {
  if (count < 0) throw BadRecord{};
  return count;
}

/// A 1-based curve index of the record, within the `curveCount` curves of the input chain.
int CheckedIndex(int index, int curveCount) {
  if (index < 1 || index > curveCount) throw BadRecord{};
  return index;
}

QelMathVector ReadVector(QelVyrStream& stream) {
  const double x = stream.ReadDouble();
  const double y = stream.ReadDouble();
  const double z = stream.ReadDouble();
  return QelMathVector(x, y, z);
}

void WriteVector(QelVyrStream& stream, const QelMathVector& vector) {
  stream.WriteDouble(vector.GetX());
  stream.WriteDouble(vector.GetY());
  stream.WriteDouble(vector.GetZ());
}

/// A recorded direction of a plane: unit as it stands, (1, 0, 0) when null.
QelMathVector NormalisedDirection(const QelMathVector& direction) {
  const double squared = direction.SquareNorm();
  if (squared == 1.0) return direction;
  if (squared == 0.0) return QelMathVector(1, 0, 0);
  return direction.Normalized();
}

/// The wire body of a chain, made by the topology call-backs under that name; null without them.
QelBody* WireBody(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                  QelFrFCompositeCurve* chain, const char* name) {
  QelAutomaticTopologyCallBacks callBacks;
  if (!callBacks || !chain) return nullptr;
  QelFrFCompositeCurve* streamable = nullptr;
  CreateCompositeCurve_Streamable(chain, streamable);
  QelBody* body = nullptr;
  callBacks->CreateBodyFromCurve(factory, configuration, streamable ? streamable : chain, body);
  if (body && name) callBacks->SetBodyName(body, name);
  if (streamable && streamable != chain) Remove(streamable);
  return body;
}

}  // namespace

// ---- The run ----

int QelCurvesImprovementCx2::Run() {
  if (!QelVyrReplayRecord::IsInitialised()) QelVyrReplayRecord::InitIsRequired();
  const char* keepName = QelVyrReplayRecord::GetKeepName();
  // A keep name that names another operator means that this one is not recorded.
  const bool record =
      keepName ? std::strcmp(keepName, kOperatorId) == 0 : QelVyrReplayRecord::GetRecordMode() != 0;
  if (record) {
    QelCurvesImprovementCx2Recorder recorder(_Factory, this, false, nullptr);
    return recorder.Run();
  }
  std::unique_ptr<QelError> error;
  const int code = Run(error);
  if (error) error->Throw();
  return code;
}

// ---- The recorder ----

QelCurvesImprovementCx2Recorder::QelCurvesImprovementCx2Recorder(
    QelGeoFactory* factory, QelCurvesImprovementCx2* improvement, bool ownsImprovement,
    QelSoftwareConfiguration* configuration)
    : QelVyrOperator(factory),
      _Improvement(improvement),
      _OwnsImprovement(ownsImprovement),
      _Configuration(configuration) {}

QelCurvesImprovementCx2Recorder::~QelCurvesImprovementCx2Recorder() {
  if (_OwnsImprovement) delete _Improvement;
}

const QelString* QelCurvesImprovementCx2Recorder::GetOperatorId() const {
  static const QelString identifier(kOperatorId);
  if (!_Improvement) {
    QelVyrnull();
    return nullptr;
  }
  return &identifier;
}

QelSoftwareConfiguration* QelCurvesImprovementCx2Recorder::GetSoftwareConfiguration() const {
  return _Configuration.GetSoftwareConfiguration();
}

int QelCurvesImprovementCx2Recorder::RunOperator() {
  if (!_Improvement) {
    QelVyrnull();
    return 0;
  }
  std::unique_ptr<QelError> error;
  const int code = _Improvement->Run(error);
  if (error) error->Throw();
  return code;
}

QelExtVyrReplay* QelCurvesImprovementCx2Recorder::IsRecordable(short& levelOfRuntime,
                                                               short& versionOfStream) {
  if (!_Improvement) {
    QelVyrnull();
    return nullptr;
  }
  return QelFrFOpStreamFactory::ForRecording(levelOfRuntime, versionOfStream, kLevelOfRuntime,
                                             kVersionOfStream);
}

void QelCurvesImprovementCx2Recorder::WriteInput(QelVyrStream& stream) {
  if (!_Improvement) {
    QelVyrnull();
    return;
  }
  QelCurvesImprovementCx2& op = *_Improvement;
  const QelStreamHeader header = stream.OpenWriteStreamHeader(1);
  stream.WriteShort(kVersionOfStream);
  QelSoftwareConfiguration* configuration = op._Configuration.GetSoftwareConfiguration();
  stream.WriteShort(configuration ? 1 : 0);
  if (configuration) QelExtVyrReplay::StreamConfig(configuration, stream);

  // The body of the input is made once, for the journal of later recordings; it is not written.
  if (op._InputCCV && !op._RecordBody) {
    op._RecordBody =
        WireBody(op._Factory, configuration, op._InputCCV, "QelCurvesImprovementCx2BodyIn");
  }

  // The geometry that the options name by tag.
  std::vector<const QelGeometry*> geometry;
  if (op._G0Targets) {
    for (const QelGeometry* target : *op._G0Targets) {
      if (target) geometry.push_back(target);
    }
  }
  const QelLocalizer2DFrom3D* localizer = op._Localizer;
  if (localizer) {
    for (const QelFace* face : localizer->GetFaces()) geometry.push_back(face);
    for (const QelPCurve* pcurve : localizer->GetPCurves()) geometry.push_back(pcurve);
  }
  stream.WriteLong(static_cast<int>(geometry.size()));
  if (!geometry.empty()) stream.WriteGeometryBlock(geometry, "InputGeometry");
  stream.WriteShort(0);

  stream.WriteShort(op._InputCCV ? 1 : 0);
  if (op._InputCCV) op._InputCCV->Stream(stream);

  for (const int value :
       {op._MaxDegree, op._LocalOptimization, op._GlobalOptimization, op._ForceLocalOpti3Level,
        op._FixedLines, op._FixedCanonics, op._HybridMode, op._FixedTransitions,
        op._ForceSuppressSmall2D, op._C1ToC2Management, op._SmallCurvesManagement, op._Priority,
        op._LevelContinuityToImprove, op._StartConstraint, op._EndConstraint}) {
    stream.WriteShort(static_cast<short>(value));
  }
  for (const unsigned char flag : {op._AbsoluteSmallLength, op._DataReduction, op._Closed,
                                   op._C3Cutting, op._ForceCleanOneCurve, op._ModeReportVertices}) {
    stream.WriteBoolean(flag != 0);
  }
  for (const double value : {op._MaxDeformation, op._LengthThreshold, op._SmallLength,
                             op._G0Threshold, op._G1Threshold, op._G2Threshold, op._C3Threshold,
                             op._G0MinThreshold, op._G1MinThreshold, op._G2MaxThreshold}) {
    stream.WriteDouble(value);
  }

  // Fixed curves and points by the curve of the input that they are on; the others are left out.
  const QelFrFCompositeCurve* input = op._InputCCV;
  const int n = input ? input->GetNumberOfCurves() : 0;
  std::vector<int> fixedCurves;
  if (op._FixedCurves) {
    for (const QelCurve* curve : *op._FixedCurves) {
      for (int i = 0; i < n && curve; ++i) {
        if (input->GetCurve(i) == curve) {
          fixedCurves.push_back(i + 1);
          break;
        }
      }
    }
  }
  stream.WriteShort(static_cast<short>(fixedCurves.size()));
  for (const int index : fixedCurves) stream.WriteShort(static_cast<short>(index));
  struct FixedPoint {
    int index;
    const QelCrvParam* param;
  };
  std::vector<FixedPoint> fixedPoints;
  if (op._FixedPoints) {
    for (const QelCrvParam* param : *op._FixedPoints) {
      for (int i = 0; i < n && param; ++i) {
        if (input->GetCurveExtremityParam(i, 0).GetReference() == param->GetReference()) {
          fixedPoints.push_back({i + 1, param});
          break;
        }
      }
    }
  }
  stream.WriteShort(static_cast<short>(fixedPoints.size()));
  for (const FixedPoint& point : fixedPoints) {
    stream.WriteShort(static_cast<short>(point.index));
    stream.WriteShort(static_cast<short>(point.param->GetArc()));
    stream.WriteDouble(point.param->GetLocalParam());
  }

  EchoedWriter out(stream);
  const bool withLocalizer =
      localizer && !localizer->GetFaces().IsEmpty() && !localizer->GetPCurves().IsEmpty();
  out.Short(withLocalizer ? 1 : 0, "LocalizerType");
  if (withLocalizer) {
    out.Long(localizer->GetFaces().Size(), "NbLocalizerFaces");
    for (const QelFace* face : localizer->GetFaces()) {
      out.Long(static_cast<int>(TagOf(face)), "CellFaceTag");
    }
    out.Long(localizer->GetPCurves().Size(), "NbLocalizerPCurves");
    for (const QelPCurve* pcurve : localizer->GetPCurves()) {
      out.Long(static_cast<int>(TagOf(pcurve)), "CurveTag");
    }
  }
  const QelRawColldouble* ratios = op._TangentRatios;
  out.Short(ratios ? ratios->Size() : 0, "NbTgtRatio");
  if (ratios) {
    for (const double ratio : *ratios) stream.WriteDouble(ratio);
  }
  const QelListPtrQelGeometry* targets = op._G0Targets;
  out.Short(targets ? targets->Size() : 0, "NbG0Target");
  if (targets) {
    for (const QelGeometry* target : *targets)
      out.Long(static_cast<int>(TagOf(target)), "TargetTag");
  }
  const QelListPtrQelMathPlane* planes = op._G1PlaneTargets;
  out.Short(planes ? planes->Size() : 0, "NbG1PlaneTarget");
  if (planes) {
    for (const QelMathPlane* plane : *planes) {
      // A null plane: at the origin, with two equal directions.
      const QelMathPoint origin = plane ? plane->GetOrigin() : QelMathPoint();
      WriteVector(stream, QelMathVector(origin.GetX(), origin.GetY(), origin.GetZ()));
      const QelMathVector none(1, 0, 0);
      WriteVector(stream, plane ? QelMathVector(plane->GetFirstDirection()) : none);
      WriteVector(stream, plane ? QelMathVector(plane->GetSecondDirection()) : none);
    }
  }
  const QelListPtrQelMathVector* tangents = op._G1TangentTargets;
  out.Short(tangents ? tangents->Size() : 0, "NbG1TgtTarget");
  if (tangents) {
    for (const QelMathVector* tangent : *tangents) {
      WriteVector(stream, tangent ? *tangent : QelMathVector(0, 0, 0));
    }
  }
  stream.CloseWriteStreamHeader(header);
}

void QelCurvesImprovementCx2Recorder::WriteOutput(QelVyrStream& stream) {
  if (!_Improvement) {
    QelVyrnull();
    return;
  }
  const QelFrFCompositeCurve* result = _Improvement->_ResultCCV;
  stream.WriteShort(result ? 1 : 0);
  if (result) result->Stream(stream);
}

std::unique_ptr<QelCurvesImprovementCx2Recorder> QelCurvesImprovementCx2Recorder::AdoptReplayed(
    QelCurvesImprovementCx2* improvement, QelSoftwareConfiguration* configuration,
    int replayLevel) {
  auto recorder = std::make_unique<QelCurvesImprovementCx2Recorder>(
      improvement->_Factory, improvement, true, configuration);
  improvement->_ReplayLevel = replayLevel;
  improvement->_OwnerRecorder = recorder.get();
  return recorder;
}

// ---- Dumps and validation ----

void QelCurvesImprovementCx2Recorder::Dump(QelVyrOutput& output) {
  if (!_Improvement) {
    QelVyrnull();
    return;
  }
  _Improvement->Dump(output);
}

void QelCurvesImprovementCx2Recorder::DumpOutput(QelVyrOutput& output) {
  if (!_Improvement) {
    QelVyrnull();
    return;
  }
  output << " QelCurvesImprovementCx2::DumpOutput (current) ToBeDone"
         << "\n";
  if (const QelFrFCompositeCurve* result = _Improvement->_ResultCCV) {
    result->Dump("result ccv", &output);
  }
  output << " MaxDeformation: " << _Improvement->GetMaxDeformation() << "\n";
}

QelFrFCompositeCurve* QelCurvesImprovementCx2Recorder::ReadReferenceResult(QelVyrStream& stream,
                                                                           int version,
                                                                           bool& announced) const {
  announced = false;
  if (version < 2) return nullptr;
  announced = stream.ReadShort() != 0;
  if (!announced) return nullptr;
  double ratio = 1.0;
  QelFrFCompositeCurve* reference = nullptr;
  try {
    reference = QelUnStreamFrFCompositeCurve(stream, 1, ratio);
  } catch (const QelStreamError&) {
    return nullptr;
  }
  if (reference) {
    if (QelSoftwareConfiguration* configuration =
            _Improvement->_Configuration.GetSoftwareConfiguration()) {
      reference->SetSoftwareConfiguration(configuration);
    }
  }
  return reference;
}

void QelCurvesImprovementCx2Recorder::DumpOutput(QelVyrStream& stream, QelVyrOutput& output,
                                                 int version) {
  if (!_Improvement) {
    QelVyrnull();
    return;
  }
  output << " QelCurvesImprovementCx2::DumpOutput (unstreamed) ToBeDone"
         << "\n";
  bool announced = false;
  QelFrFCompositeCurve* reference = ReadReferenceResult(stream, version, announced);
  if (!reference) return;
  reference->Dump("reference result ccv", &output);
  Remove(reference);
}

bool QelCurvesImprovementCx2Recorder::ValidateOutput(QelVyrStream& stream, QelVyrOutput& output,
                                                     int version) {
  if (!_Improvement) {
    QelVyrnull();
    return false;
  }
  if (version < 2) return true;
  bool announced = false;
  QelFrFCompositeCurve* reference = ReadReferenceResult(stream, version, announced);
  if (!announced) return true;
  // A reference that the record announces but that cannot be read validates nothing.
  if (!reference) return false;
  const QelChainRef held = QelChainRef::Adopt(reference);
  QelFrFCompositeCurve* result = _Improvement->_ResultCCV;
  if (!result) return false;
  if (result->IsClosed() && !reference->IsClosed()) {
    output << "Forced closure on reference result because might be lost at stream"
           << "\n";
    reference->SetClosed(1);
  }
  reference->Dump("reference result ccv", &output);
  result->Dump("result ccv", &output);
  if (reference->IsSameAs(result, 0)) return true;

  QelAutomaticTopologyCallBacks callBacks;
  if (!callBacks) return false;
  QelSoftwareConfiguration* configuration = _Improvement->_Configuration.GetSoftwareConfiguration();
  const auto factoryOf = [](const QelFrFCompositeCurve* chain) {
    const QelCurve* first = chain->GetNumberOfCurves() > 0 ? chain->GetCurve(0) : nullptr;
    return first ? first->GetFactory() : nullptr;
  };
  QelBody* expected = WireBody(factoryOf(reference), configuration, reference, nullptr);
  QelBody* actual = WireBody(factoryOf(result), configuration, result, nullptr);
  const bool same =
      expected && actual && callBacks->CompareBodies(configuration, expected, actual, 0.0) == 0;
  QelRemoveGeometry(expected);
  QelRemoveGeometry(actual);
  return same;
}

// ---- The loader ----

namespace {

/// The options of the record, in the order of the record.
struct RecordedOptions {
  short shorts[15] = {};
  bool flags[6] = {};
  double values[10] = {};
  std::vector<int> fixedCurves;
  struct FixedPoint {
    int index;
    int arc;
    double local;
  };
  std::vector<FixedPoint> fixedPoints;
  bool hasLocalizer = false;
  QelList<QelFace*> faces;
  QelList<QelPCurve*> pcurves;
  std::vector<double> tangentRatios;
  QelListPtrQelGeometry g0Targets;
  std::vector<std::unique_ptr<QelMathPlane>> planes;
  std::vector<std::unique_ptr<QelMathVector>> tangents;
  bool hasG0Targets = false;
};

/// Reads rows 9 on of the record into `options`, at the scale `ratio`. Raises `BadRecord` on a
/// negative count or an index outside the input chain, and the stream's error on a failed read.
void ReadOptions(QelVyrStream& stream, int version, double ratio, int curveCount,
                 QelGeoFactory* factory, RecordedOptions& options) {
  for (short& value : options.shorts) value = stream.ReadShort();
  for (bool& flag : options.flags) flag = stream.ReadBoolean();
  for (double& value : options.values) value = stream.ReadDouble();
  // The maximal deformation, the length threshold, the G0 threshold and minimum are lengths.
  for (const int length : {0, 1, 3, 7}) options.values[length] *= ratio;
  if (options.flags[0]) options.values[2] *= ratio;

  if (version >= 3) {
    const int fixedCurveCount = CheckedCount(stream.ReadShort());
    for (int k = 0; k < fixedCurveCount; ++k) {
      options.fixedCurves.push_back(CheckedIndex(stream.ReadShort(), curveCount));
    }
    const int fixedPointCount = CheckedCount(stream.ReadShort());
    for (int k = 0; k < fixedPointCount; ++k) {
      const int index = CheckedIndex(stream.ReadShort(), curveCount);
      const int arc = stream.ReadShort();
      const double local = stream.ReadDouble() * ratio;
      options.fixedPoints.push_back({index, arc, local});
    }
  }
  EchoedReader in(stream);
  const auto byTag = [&](int tag) {
    return FindReplayObjectFromTag(factory, nullptr, static_cast<unsigned>(tag));
  };
  if (version >= 4) {
    options.hasLocalizer = in.Short("LocalizerType") == 1;
    if (options.hasLocalizer) {
      const int faceCount = CheckedCount(in.Long("NbLocalizerFaces"));
      for (int f = 0; f < faceCount; ++f) {
        options.faces.Append(QelCast<QelFace>(byTag(in.Long("CellFaceTag"))));
      }
      const int pcurveCount = CheckedCount(in.Long("NbLocalizerPCurves"));
      for (int p = 0; p < pcurveCount; ++p) {
        options.pcurves.Append(QelCast<QelPCurve>(byTag(in.Long("CurveTag"))));
      }
    }
  }
  if (version >= 5) {
    const int ratioCount = CheckedCount(in.Short("NbTgtRatio"));
    for (int k = 0; k < ratioCount; ++k) options.tangentRatios.push_back(stream.ReadDouble());
  }
  if (version >= 6) {
    const int targetCount = CheckedCount(in.Short("NbG0Target"));
    options.hasG0Targets = targetCount > 0;
    for (int k = 0; k < targetCount; ++k) options.g0Targets.Append(byTag(in.Long("TargetTag")));
    const int planeCount = CheckedCount(in.Short("NbG1PlaneTarget"));
    for (int k = 0; k < planeCount; ++k) {
      const QelMathVector position = ReadVector(stream) * ratio;
      const QelMathPoint origin(position.GetX(), position.GetY(), position.GetZ());
      const QelMathVector first = NormalisedDirection(ReadVector(stream));
      const QelMathVector second = NormalisedDirection(ReadVector(stream));
      // A null plane was written with two equal directions; it comes back as a null entry.
      options.planes.push_back(first.IsParallel(second)
                                   ? nullptr
                                   : std::make_unique<QelMathPlane>(origin, first, second));
    }
    const int tangentCount = CheckedCount(in.Short("NbG1TgtTarget"));
    for (int k = 0; k < tangentCount; ++k) {
      const QelMathVector tangent = ReadVector(stream);
      // A null tangent was written as (0, 0, 0).
      options.tangents.push_back(
          tangent.SquareNorm() == 0.0 ? nullptr : std::make_unique<QelMathVector>(tangent));
    }
  }
}

/// Gives the rebuilt operator the recorded options, through its setters. Each list it gets is
/// new and becomes its own.
void ApplyOptions(QelCurvesImprovementCx2& op, RecordedOptions& options,
                  const QelFrFCompositeCurve& chain, QelLocalizer2DFrom3D* localizer) {
  const short* s = options.shorts;
  op.SetMaxDegree(s[0]);
  op.SetLocalOptimization(s[1]);
  op.SetGlobalOptimization(s[2]);
  if (s[3] != 0) op.SetForceLocalOpti3Level(s[3]);
  op.SetFixedLines(s[4]);
  op.SetFixedCanonics(s[5]);
  op.SetHybridMode2D3D(s[6]);
  op.SetFixedTransitions(s[7]);
  op.SetForceSuppressSmall2D(s[8]);
  op.SetC1ToC2Management(s[9]);
  op.SetSmallCurvesManagement(s[10]);
  op.SetPriority(s[11]);
  op.SetLevelContinuityToImprove(s[12]);
  op.SetStartConstraint(s[13]);
  op.SetEndConstraint(s[14]);
  const bool* f = options.flags;
  const double* v = options.values;
  // A relative small length is applied too: without it the replay would use the default.
  op.SetSmallLength(v[2], f[0]);
  op.SetDataReduction(f[1]);
  op.SetClosed(f[2]);
  op.SetC3Cutting(f[3]);
  if (f[4]) op.SetForceCleanOneCurve();
  if (f[5]) op.SetModeReportVertices(1);
  op.SetMaxDeformation(v[0]);
  op.SetG0Threshold(v[3]);
  op.SetG1Threshold(v[4]);
  op.SetG2Threshold(v[5]);
  op.SetC3Threshold(v[6]);
  op.SetG0MinThreshold(v[7]);
  op.SetG1MinThreshold(v[8]);
  op.SetG2MaxThreshold(v[9]);

  auto* fixedCurves = new QelListPtrQelCurve();
  for (const int index : options.fixedCurves) fixedCurves->Append(chain.GetCurve(index - 1));
  op.SetFixedCurves(fixedCurves);
  auto* fixedPoints = new QelListPtrQelCrvParam();
  for (const RecordedOptions::FixedPoint& point : options.fixedPoints) {
    const QelCrvParam start = chain.GetCurveExtremityParam(point.index - 1, 0);
    fixedPoints->Append(new QelCrvParam(point.arc, point.local, start.GetReference()));
  }
  op.SetFixedPoints(fixedPoints);
  if (localizer) op.SetLocalizer(localizer);
  if (!options.tangentRatios.empty()) {
    auto* ratios = new QelRawColldouble();
    for (const double ratio : options.tangentRatios) ratios->Append(ratio);
    if (op.SetTangentRatios(ratios) != 0) delete ratios;
  }
  QelListPtrQelGeometry* targets =
      options.hasG0Targets ? new QelListPtrQelGeometry(options.g0Targets) : nullptr;
  if (!options.planes.empty() || !options.tangents.empty()) {
    QelListPtrQelMathPlane* planes = nullptr;
    if (!options.planes.empty()) {
      planes = new QelListPtrQelMathPlane();
      for (std::unique_ptr<QelMathPlane>& plane : options.planes) planes->Append(plane.release());
    }
    QelListPtrQelMathVector* tangents = nullptr;
    if (!options.tangents.empty()) {
      tangents = new QelListPtrQelMathVector();
      for (std::unique_ptr<QelMathVector>& tangent : options.tangents) {
        tangents->Append(tangent.release());
      }
    }
    if (op.SetG1Target(targets, planes, tangents) != 0) {
      // Refused lists stay the loader's.
      delete targets;
      if (planes) {
        for (QelMathPlane* plane : *planes) delete plane;
      }
      delete planes;
      if (tangents) {
        for (QelMathVector* tangent : *tangents) delete tangent;
      }
      delete tangents;
    }
  } else if (targets && op.SetG0Target(targets) != 0) {
    delete targets;
  }
}

}  // namespace

extern "C" QelVyrOperator* QelLoadQelCurvesImprovementCx2(QelVyrStream& stream,
                                                          short /*levelOfRuntime*/,
                                                          short versionOfStream) {
  const QelStreamHeader header = stream.OpenReadStreamHeader(1);
  int version = versionOfStream;
  if (version > kVersionOfStream) {
    QelVyrOutput::GetOut() << "QelLoadQelCurvesImprovementCx2 CAUTION data level = " << version
                           << " > " << kVersionOfStream << "(software version)"
                           << " ==> data lost or misbehaviour" << std::endl;
    qelvyrerror();
    version = kVersionOfStream;
  }
  if (version < 1) return nullptr;

  std::unique_ptr<QelCurvesImprovementCx2Recorder> recorder;
  try {
    stream.ReadShort();
    QelSoftwareConfiguration* configuration =
        stream.ReadShort() == 1 ? QelExtVyrReplay::UnStreamConfig(stream) : nullptr;
    const int objectCount = CheckedCount(stream.ReadLong());
    QelGeoFactory* factory = nullptr;
    if (objectCount > 0) {
      const std::vector<QelGeometry*> objects =
          stream.ReadGeometryBlock(objectCount, "InputGeometry");
      for (const QelGeometry* object : objects) {
        if (object) {
          factory = object->GetFactory();
          break;
        }
      }
    }
    stream.ReadShort();

    // The operator makes its own input chain from the recorded one.
    QelChainRef chain;
    double ratio = 1.0;
    if (stream.ReadShort() == 1)
      chain = QelChainRef::Adopt(QelUnStreamFrFCompositeCurve(stream, 1, ratio));
    const int curveCount = chain ? chain->GetNumberOfCurves() : 0;
    if (chain && !factory && curveCount > 0 && chain->GetCurve(0)) {
      factory = chain->GetCurve(0)->GetFactory();
    }

    RecordedOptions options;
    ReadOptions(stream, version, ratio, curveCount, factory, options);
    stream.CloseReadStreamHeader(header);
    if (!chain || curveCount == 0) return nullptr;

    chain->SetSoftwareConfiguration(configuration);
    recorder = QelCurvesImprovementCx2Recorder::AdoptReplayed(
        new QelCurvesImprovementCx2(configuration, chain.Get()), configuration, versionOfStream);
    QelCurvesImprovementCx2& improvement = *recorder->GetImprovement();
    // A chain with a null curve gives the operator no input.
    if (!improvement.GetInputCCV()) return nullptr;

    QelLocalizer2DFrom3D* localizer = nullptr;
    if (options.hasLocalizer) {
      QelAutomaticTopologyCallBacks callBacks;
      if (callBacks) {
        localizer =
            callBacks->CreateLocalizer(factory, configuration, options.faces, options.pcurves);
      }
    }
    ApplyOptions(improvement, options, *improvement.GetInputCCV(), localizer);
  } catch (const BadRecord&) {
    return nullptr;
  } catch (const QelStreamError&) {
    return nullptr;
  }
  return recorder.release();
}
QEL_EXPORT_FUNCTION(QelLoadQelCurvesImprovementCx2);

}  // namespace galvorn
