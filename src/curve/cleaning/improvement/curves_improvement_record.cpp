/*
 * Runs the curves improvement directly or through a recorder, and writes, dumps and validates what
 * the recorder stores. Both routes end in the operator's `Run(error)`, so a recorded run executes
 * the same body as a plain one. The recorder reads the operator's private options and chains as a
 * friend and writes them as an input record, then writes the result chain as the output record. On
 * validation that stored chain is read back as a reference and compared with the operator's
 * current result. Values are mostly written without names, so the order of the writes is the
 * format, and the reading side must follow it exactly.
 */
#include <cstring>
#include <memory>
#include <vector>

#include "curve/cleaning/improvement/curves_improvement_operator.h"
#include "curve/cleaning/improvement/curves_improvement_recorder.h"
#include "galvorn/core/replay/stream_factory.h"
#include "galvorn/core/topology_call_backs.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/query/localizer.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/run_level.h"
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

// Both the identifier that the recorder answers and the text that `Run` compares with the keep
// name, so selecting this operator by name relies on the two staying equal.
const char* const kOperatorId = "QelCurvesImprovementCx2";
constexpr short kLevelOfRuntime = 1;

// Null gives 0, so a list written by tag keeps one entry per element and its count stays true.
unsigned TagOf(const QelGeometry* object) { return object ? object->GetPersistentTag() : 0u; }

/// Writes the labelled values and echoes them on the trace stream.
class EchoedWriter {
 public:
  explicit EchoedWriter(QelVyrStream& stream) : _Stream(stream) {}
  // The value is narrowed before it is written, and the echo shows the narrowed value, so the
  // trace matches the record. With a 16-bit short, 70000 is written and echoed as 4464; counts
  // must therefore stay within 32767.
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

// Three bare doubles, neither labelled nor echoed; a reader finds them by position alone.
void WriteVector(QelVyrStream& stream, const QelMathVector& vector) {
  stream.WriteDouble(vector.GetX());
  stream.WriteDouble(vector.GetY());
  stream.WriteDouble(vector.GetZ());
}
/// The wire body of a chain, made by the topology call-backs under that name; null without them.
QelBody* WireBody(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                  QelFrFCompositeCurve* chain, const char* name) {
  QelAutomaticTopologyCallBacks callBacks;
  if (!callBacks || !chain) return nullptr;
  QelFrFCompositeCurve* streamable = nullptr;
  // The call may leave `streamable` null or hand back `chain` itself. The body is then built on
  // `chain`, and only a separate chain is removed afterwards, because `chain` still belongs to the
  // caller.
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
  // Lives until `Run` returns, so it covers the recorded and the direct route alike.
  const QelRunLevel runLevel(_Configuration.GetSoftwareConfiguration());
  // Must come before the keep name and the record mode are read, since the decision below rests on
  // them.
  if (!QelVyrReplayRecord::IsInitialised()) QelVyrReplayRecord::InitIsRequired();
  const char* keepName = QelVyrReplayRecord::GetKeepName();
  // A keep name that names another operator means that this one is not recorded.
  const bool record =
      keepName ? std::strcmp(keepName, kOperatorId) == 0 : QelVyrReplayRecord::GetRecordMode() != 0;
  // A keep name overrides the record mode: the matching name records even when the mode is 0, and
  // another name prevents recording even when it is not. The mode decides only when there is no
  // keep name.
  if (record) {
    // The recorder borrows this operator: with `false` for ownership, its destructor leaves the
    // operator alone when the block ends.
    QelCurvesImprovementCx2Recorder recorder(_Factory, this, false, nullptr);
    return recorder.Run();
  }
  std::unique_ptr<QelError> error;
  const int code = Run(error);
  // Turns the error handed back by the body into a raised one, so the code is returned only when
  // there was no error.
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
  // Only a recorder made by `AdoptReplayed` is given ownership here; the one made in `Run` must
  // not delete the operator that is still running.
  if (_OwnsImprovement) delete _Improvement;
}

const QelString* QelCurvesImprovementCx2Recorder::GetOperatorId() const {
  // Static because its address is returned and must stay valid after the call.
  static const QelString identifier(kOperatorId);
  if (!_Improvement) {
    QelVyrnull();
    return nullptr;
  }
  return &identifier;
}

QelSoftwareConfiguration* QelCurvesImprovementCx2Recorder::GetSoftwareConfiguration() const {
  // Comes from the configuration given at construction, which is null when `Run` makes the
  // recorder. The writing and validating methods use the operator's own configuration instead.
  return _Configuration.GetSoftwareConfiguration();
}

int QelCurvesImprovementCx2Recorder::RunOperator() {
  if (!_Improvement) {
    QelVyrnull();
    return 0;
  }
  std::unique_ptr<QelError> error;
  // Calls the overload with the error argument. The plain `Run()` would decide again whether to
  // record and could build a second recorder.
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

/// Writes the geometry that the options name by tag: the G0 targets, the faces and the p-curves of
/// the localizer.
void QelCurvesImprovementCx2Recorder::WriteNamedGeometry(QelVyrStream& stream,
                                                         const QelCurvesImprovementCx2& op) {
  // Null targets are skipped here, while `WriteTargets` still writes a 0 tag for them. Targets A,
  // null, B give two objects in this block but three tags later, the middle one 0.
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
  // The count goes out even when it is 0, which tells a reader that no geometry block follows.
  stream.WriteLong(static_cast<int>(geometry.size()));
  if (!geometry.empty()) stream.WriteGeometryBlock(geometry, "InputGeometry");
  stream.WriteShort(0);
}

/// Writes the integer, boolean and real options, in the order the loader reads them.
void QelCurvesImprovementCx2Recorder::WriteOptions(QelVyrStream& stream,
                                                   const QelCurvesImprovementCx2& op) {
  // Fifteen shorts, then six booleans, then ten doubles, with no labels. Adding, removing or
  // moving one shifts everything after it, so the loader must change with it and older records
  // need their own reading path.
  for (const int value :
       {op._MaxDegree, op._LocalOptimization, op._GlobalOptimization, op._ForceLocalOpti3Level,
        op._FixedLines, op._FixedCanonics, op._HybridMode, op._FixedTransitions,
        op._ForceSuppressSmall2D, op._C1ToC2Management, op._SmallCurvesManagement, op._Priority,
        op._LevelContinuityToImprove, op._StartConstraint, op._EndConstraint}) {
    stream.WriteShort(static_cast<short>(value));
  }
  for (const unsigned char flag : {op._AbsoluteSmallLength, op._DataReduction, op._Closed,
                                   op._C3Cutting, op._ForceCleanOneCurve, op._ModeReportVertices}) {
    // A flag is recorded only as zero or non-zero: one that holds 2 becomes plain true.
    stream.WriteBoolean(flag != 0);
  }
  for (const double value : {op._MaxDeformation, op._LengthThreshold, op._SmallLength,
                             op._G0Threshold, op._G1Threshold, op._G2Threshold, op._C3Threshold,
                             op._G0MinThreshold, op._G1MinThreshold, op._G2MaxThreshold}) {
    stream.WriteDouble(value);
  }
}

/// Writes the fixed curves and points by the curve of the input that they are on; the others are
/// left out.
void QelCurvesImprovementCx2Recorder::WriteFixedCurvesAndPoints(QelVyrStream& stream,
                                                                const QelCurvesImprovementCx2& op) {
  const QelFrFCompositeCurve* input = op._InputCCV;
  // Without an input chain this is 0, so nothing matches below and both lists are written with a
  // count of 0.
  const int n = input ? input->GetNumberOfCurves() : 0;
  // Indices are collected first because the count precedes them in the stream and must leave out
  // the entries that match no input curve.
  std::vector<int> fixedCurves;
  if (op._FixedCurves) {
    for (const QelCurve* curve : *op._FixedCurves) {
      for (int i = 0; i < n && curve; ++i) {
        if (input->GetCurve(i) == curve) {
          // Indices are stored from 1: the curve at position 0 is written as 1. The search stops
          // at the first match, so a curve that occurs twice in the chain is recorded at its first
          // position.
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
        // Only the references are compared, not the parameter values. Where the point lies on the
        // curve is kept by the arc and local parameter written with its index.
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
}

/// Writes the tags of the localizer's faces and p-curves, when it has both.
void QelCurvesImprovementCx2Recorder::WriteLocalizerTags(QelVyrStream& stream,
                                                         const QelCurvesImprovementCx2& op) {
  const QelLocalizer2DFrom3D* localizer = op._Localizer;
  EchoedWriter out(stream);
  // A localizer with faces but no p-curves is recorded as type 0 without tags, although
  // `WriteNamedGeometry` has already written its faces.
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
}

/// Writes the tangent ratios, the tags of the G0 targets, and the G1 target planes and tangents.
void QelCurvesImprovementCx2Recorder::WriteTargets(QelVyrStream& stream,
                                                   const QelCurvesImprovementCx2& op) {
  EchoedWriter out(stream);
  const QelRawColldouble* ratios = op._TangentRatios;
  // A null list and an empty one both give a count of 0, so the record does not tell them apart.
  // The same holds for the three target lists below.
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
      // Every plane takes nine doubles, null or not, so the entries after it stay aligned. A null
      // plane becomes 0 0 0, 1 0 0, 1 0 0; the equal directions mark it, as they cannot span a
      // plane.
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
      // A null tangent is written as the zero vector, which keeps its place in the list.
      WriteVector(stream, tangent ? *tangent : QelMathVector(0, 0, 0));
    }
  }
}

void QelCurvesImprovementCx2Recorder::WriteInput(QelVyrStream& stream) {
  if (!_Improvement) {
    QelVyrnull();
    return;
  }
  QelCurvesImprovementCx2& op = *_Improvement;
  const QelStreamHeader header = stream.OpenWriteStreamHeader(1);
  // Written ahead of the other contents, so that a reader knows the layout before it meets
  // anything that depends on it.
  stream.WriteShort(kVersionOfStream);
  QelSoftwareConfiguration* configuration = op._Configuration.GetSoftwareConfiguration();
  stream.WriteShort(configuration ? 1 : 0);
  if (configuration) QelExtVyrReplay::StreamConfig(configuration, stream);

  // The body of the input is made once, for the journal of later recordings; it is not written.
  if (op._InputCCV && !op._RecordBody) {
    // Kept on the operator, so recording it again does not make a second body. If `WireBody`
    // answered null, the next recording tries again.
    op._RecordBody =
        WireBody(op._Factory, configuration, op._InputCCV, "QelCurvesImprovementCx2BodyIn");
  }

  // The geometry goes out before the localizer and target tags that refer to it, and the input
  // chain before the fixed curves and points, which are stored as positions in that chain.
  WriteNamedGeometry(stream, op);
  stream.WriteShort(op._InputCCV ? 1 : 0);
  if (op._InputCCV) op._InputCCV->Stream(stream);
  WriteOptions(stream, op);
  WriteFixedCurvesAndPoints(stream, op);
  WriteLocalizerTags(stream, op);
  WriteTargets(stream, op);
  stream.CloseWriteStreamHeader(header);
}

void QelCurvesImprovementCx2Recorder::WriteOutput(QelVyrStream& stream) {
  if (!_Improvement) {
    QelVyrnull();
    return;
  }
  const QelFrFCompositeCurve* result = _Improvement->_ResultCCV;
  // The flag that `ReadReferenceResult` reads back as `announced`; it is 0 when the operator has
  // no result.
  stream.WriteShort(result ? 1 : 0);
  if (result) result->Stream(stream);
}

std::unique_ptr<QelCurvesImprovementCx2Recorder> QelCurvesImprovementCx2Recorder::AdoptReplayed(
    QelCurvesImprovementCx2* improvement, QelSoftwareConfiguration* configuration,
    int replayLevel) {
  // The operator must not be null, as its factory is read here. The recorder takes ownership of it
  // and deletes it in its destructor.
  auto recorder = std::make_unique<QelCurvesImprovementCx2Recorder>(
      improvement->_Factory, improvement, true, configuration);
  improvement->_ReplayLevel = replayLevel;
  // A plain back pointer, valid as long as the returned recorder lives. Moving the unique pointer
  // does not change the address.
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
  // Null has two meanings that `announced` separates: false when the version is below 2 or the
  // record holds no result, true when a result was promised but could not be read. A chain that is
  // returned must be released by the caller.
  announced = false;
  // Nothing is consumed from the stream for these versions.
  if (version < 2) return nullptr;
  announced = stream.ReadShort() != 0;
  if (!announced) return nullptr;
  double ratio = 1.0;
  QelFrFCompositeCurve* reference = nullptr;
  try {
    reference = QelUnStreamFrFCompositeCurve(stream, 1, ratio);
  } catch (const QelStreamError&) {
    // Only stream errors end here, with `announced` still true; other exceptions pass through to
    // the caller.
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
  // A result that was not recorded and one that could not be read are treated alike here: nothing
  // more is printed.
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
  // With no reference to compare against, here or when none is announced below, the validation
  // passes.
  if (version < 2) return true;
  bool announced = false;
  QelFrFCompositeCurve* reference = ReadReferenceResult(stream, version, announced);
  if (!announced) return true;
  // A reference that the record announces but that cannot be read validates nothing.
  if (!reference) return false;
  // Holds the reference for the rest of the method, so the several returns below need no removal
  // of their own.
  const QelChainRef held = QelChainRef::Adopt(reference);
  QelFrFCompositeCurve* result = _Improvement->_ResultCCV;
  // The record has a result but this operator has none, which counts as a difference.
  if (!result) return false;
  // Works in one direction only: an open reference is closed to match a closed result. A closed
  // reference against an open result is left as it is, for the comparison to judge.
  if (result->IsClosed() && !reference->IsClosed()) {
    output << "Forced closure on reference result because might be lost at stream"
           << "\n";
    reference->SetClosed(1);
  }
  reference->Dump("reference result ccv", &output);
  result->Dump("result ccv", &output);
  // The chains are compared directly first; bodies are built only when this finds a difference, so
  // a match needs no topology call-backs.
  if (reference->IsSameAs(result, 0)) return true;

  QelAutomaticTopologyCallBacks callBacks;
  if (!callBacks) return false;
  QelSoftwareConfiguration* configuration = _Improvement->_Configuration.GetSoftwareConfiguration();
  // Each body is built in the factory of its own chain's first curve, since the reference and the
  // result need not share one. A chain without curves gives null.
  const auto factoryOf = [](const QelFrFCompositeCurve* chain) {
    const QelCurve* first = chain->GetNumberOfCurves() > 0 ? chain->GetCurve(0) : nullptr;
    return first ? first->GetFactory() : nullptr;
  };
  QelBody* expected = WireBody(factoryOf(reference), configuration, reference, nullptr);
  QelBody* actual = WireBody(factoryOf(result), configuration, result, nullptr);
  // The bodies match only when both could be built and the comparison answers 0; a body that could
  // not be made counts as a difference.
  const bool same =
      expected && actual && callBacks->CompareBodies(configuration, expected, actual, 0.0) == 0;
  // Both bodies served only this comparison, so they are removed whatever the verdict.
  QelRemoveGeometry(expected);
  QelRemoveGeometry(actual);
  return same;
}
}  // namespace galvorn
