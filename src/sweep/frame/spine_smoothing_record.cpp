// The record of the spine smoothing and its replay.

#include <memory>
#include <vector>

#include "galvorn/core/object.h"
#include "galvorn/core/replay/stream_factory.h"
#include "galvorn/core/topology_call_backs.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/mapping.h"
#include "galvorn/platform/base/exported_function.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/replay/replay_extension.h"
#include "galvorn/platform/replay/scale_manager.h"
#include "galvorn/platform/topology/body.h"
#include "galvorn/platform/topology/check_journal.h"
#include "galvorn/sweep/frame/smooth_spine_loaders.h"
#include "sweep/frame/spine_smoothing.h"

namespace galvorn {

namespace {

// The version written with a record tells the reader which fields follow. Version 1 has only the
// mode and the value after the geometry, 2 adds the settings up to the domains, 3 the count of
// foreign curves, and 4 allows up to three bodies in the geometry block. A change to what
// WriteInput writes needs a new number here and a matching branch in the ReadRecord functions.
constexpr short kLevelOfRuntime = 1;
constexpr short kStreamVersion = 4;

// Gives 0 for a null or invalid body and when the check or the tag itself throws.
// ReadRecordGeometry takes tag 0 as no body, so a lost body does not stop the recording.
int TagOf(const QelGeometry* body) {
  try {
    return body && IsValidGeometricObject(body) ? static_cast<int>(body->GetPersistentTag()) : 0;
  } catch (const QelError&) {
    return 0;  // a check that fails counts as invalid
  }
}

// Echoes the tag to the output as well, so the log of a recording shows which bodies the stream
// refers to.
void WriteTag(QelVyrStream& stream, const QelGeometry* body, const char* label) {
  const int tag = TagOf(body);
  QelVyrOutput::GetOut() << "write in stream, "
                         << "(long)   " << tag << " " << label << '\n';
  stream.WriteLong(tag, label);
}

const char* StatusWord(int status) {
  switch (status) {
    case 0:
      return " (to do)";
    case 1:
      return " (done)";
    case -1:
      return " (not necessary)";
    case -2:
      return " (impossible)";
    default:
      // The question marks are escaped because two of them followed by a closing parenthesis form
      // a trigraph, which older C++ standards replace by a bracket.
      return " (\?\?Unknown\?\?)";
  }
}

}  // namespace

QelExtVyrReplay* QelFrFSmoothSpine::IsRecordable(short& levelOfRuntime, short& versionOfStream) {
  return QelFrFOpStreamFactory::ForRecording(levelOfRuntime, versionOfStream, kLevelOfRuntime,
                                             kStreamVersion);
}

// Sets loaded only when debug call-backs had to be created, and the caller must then remove them
// with a second call of the same function. When the operator has its own call-backs, loaded is not
// touched, so callers start it at null. The result can be null, and each caller tests it.
QelFrFTopologyCallBacks* QelFrFSmoothSpine::BodyCallBacks(QelFrFTopologyCallBacks*& loaded) const {
  if (_Inputs.callBacks) return _Inputs.callBacks;
  loaded = nullptr;
  CreateOrRemoveDebugAutomaticQelFrFTopologyCallBacks(&loaded);
  return loaded;
}

// Answers null for a null chain, for missing call-backs and when no body could be created; only a
// body that exists gets the name.
QelBody* QelFrFSmoothSpine::MakeBody(QelFrFCompositeCurve* chain, const char* name) {
  if (!chain) return nullptr;
  QelFrFTopologyCallBacks* loaded = nullptr;
  QelFrFTopologyCallBacks* callBacks = BodyCallBacks(loaded);
  QelBody* body = nullptr;
  if (callBacks) {
    callBacks->CreateBodyFromCurve(_Factory, _Configuration, chain, body);
    if (body) callBacks->SetBodyName(body, name);
  }
  if (loaded) CreateOrRemoveDebugAutomaticQelFrFTopologyCallBacks(&loaded);
  return body;
}

// Makes the body once, from a form of the spine that can be streamed. The number of curves
// approximated on the way goes to _NbForeignCurves, which Dump and the record show.
void QelFrFSmoothSpine::MakeSpineBody() {
  if (!_Inputs.spine || _SpineBody) return;
  QelFrFCompositeCurve* streamable = nullptr;
  QelRawCollint approximated;
  CreateCompositeCurve_Streamable(_Inputs.spine, streamable, &approximated);
  _NbForeignCurves = approximated.Size();
  _SpineBody = MakeBody(streamable ? streamable : _Inputs.spine, "SpineToSmooth");
  // The streamable chain may be the spine itself, which is not this method's to release.
  if (streamable && streamable != _Inputs.spine) ReleaseCompositeCurve(streamable);
}

// The first call that yields a body decides the names: later calls return at once. A call before
// the run finds no curves, makes nothing and leaves the way open for the next one.
void QelFrFSmoothSpine::MakeResultBodies(const char* spineName, const char* tangentName) {
  if (_SmoothedSpineBody || _SmoothedTangentBody) return;
  _SmoothedSpineBody = MakeBody(_SmoothedSpine, spineName);
  _SmoothedTangentBody = MakeBody(_SmoothedTangent, tangentName);
}

QelBody* QelFrFSmoothSpine::GetResult() {
  MakeResultBodies("SmoothedSpine_ReferenceResult", "SmoothedTangent_ReferenceResult");
  return _SmoothedSpineBody;
}

void QelFrFSmoothSpine::RequireDefinitionOfInputAndOutputObjects() {
  // The result bodies are registered in the input role too: WriteInput writes their tags beside
  // the spine's, and a topological replay looks up all three by tag.
  for (const QelBody* body : {_SpineBody, _SmoothedSpineBody, _SmoothedTangentBody}) {
    if (body) AddInputObject(body, kInputRole);
  }
}

// Writes the operator's inputs, but runs it first when a spine body exists, since the tags of the
// result bodies belong to this part of the record. The order of the writes is the order in which
// ReadRecordGeometry and ReadRecordSettings read, so both sides must change together.
void QelFrFSmoothSpine::WriteInput(QelVyrStream& stream) {
  MakeSpineBody();
  if (_SpineBody) {
    try {
      Run();
    } catch (const QelError& error) {
      // A failed smoothing must not prevent its own recording. The error is kept, and RunOperator
      // throws it at the next call.
      _HeldError = error.Clone();
    }
    GetResult();
  }
  // The platform's part comes ahead of the operator's own values, as ReadRecordHead consumes it
  // before anything else.
  QelTopOperator::WriteInput(stream);
  // A spine body with both results counts 3, and without a spine body the count is 0. The three
  // tags follow in either case, with 0 for a missing body.
  const int bodies =
      _SpineBody ? 1 + (_SmoothedSpineBody ? 1 : 0) + (_SmoothedTangentBody ? 1 : 0) : 0;
  stream.WriteLong(bodies);
  WriteTag(stream, _SpineBody, "SpineBody");
  WriteTag(stream, _SmoothedSpineBody, "SmoothBody0");
  WriteTag(stream, _SmoothedTangentBody, "SmoothBody1");
  // Without a spine body the curves themselves are written.
  std::vector<const QelGeometry*> curves;
  QelFrFCompositeCurve* streamable = nullptr;
  // The curves collected here belong to the streamable chain, so it is released only after the
  // block has been written.
  if (!_SpineBody && _Inputs.spine) {
    CreateCompositeCurve_Streamable(_Inputs.spine, streamable, nullptr);
    for (int i = 0; i < streamable->GetNumberOfCurves(); ++i) {
      curves.push_back(streamable->GetCurve(i));
    }
  }
  stream.WriteLong(static_cast<int>(curves.size()));
  if (!curves.empty()) stream.WriteGeometryBlock(curves, "InputGeometry");
  if (streamable && streamable != _Inputs.spine) ReleaseCompositeCurve(streamable);

  stream.WriteLong(_Inputs.smoothingMode, "Smooth option");
  stream.WriteDouble(_Inputs.smoothingValue);
  // The coupling itself is not recorded, only that there was one. An operator loaded from a record
  // has no coupling but passes on the indicator it read, so recording a replay again does not lose
  // it.
  stream.WriteShort(_Inputs.coupling ? 1 : static_cast<short>(_LostCoupling),
                    "Lost coupling indicator");
  stream.WriteShort(static_cast<short>(_Inputs.frameType), "MovingFrameType");
  stream.WriteBoolean(_Inputs.viewingDirection != nullptr, "ViewingDirDefined");
  if (_Inputs.viewingDirection)
    stream.WriteVector(*_Inputs.viewingDirection, "MovingFrameViewingDir");
  stream.WriteLong(_Inputs.dominantGuide, "numero de guide dominante");
  // After the early run above this is the outcome, not the status the frame gave. The reader skips
  // it.
  stream.WriteLong(_SmoothingStatus, "smooth status");
  stream.WriteShort(static_cast<short>(_SmoothingType), "SmoothType");
  const QelRawCollint* vertices = _Inputs.extrapolatedVertices;
  // A missing list and an empty one are both written as 0, and the loader turns 0 back into a null
  // pointer.
  stream.WriteShort(static_cast<short>(vertices ? vertices->Size() : 0), "NbExtrapolatedVertices");
  if (vertices) {
    for (const int vertex : *vertices) {
      stream.WriteShort(static_cast<short>(vertex), "ExtrapolatedVertexNumber");
    }
  }
  // One entry per domain: the frame holds no more.
  stream.WriteShort(static_cast<short>(_IndexLow.size()), "Nb domain index low");
  for (const int index : _IndexLow) stream.WriteShort(static_cast<short>(index), "Index low");
  stream.WriteShort(static_cast<short>(_Domains.size()), "Nb multi domains");
  for (const QelMathInterval& domain : _Domains) {
    stream.WriteDouble(domain.GetStart(), "domain low");
    stream.WriteDouble(domain.GetEnd(), "domain high");
  }
  stream.WriteShort(static_cast<short>(_NbForeignCurves), "Nb foreign curves approximated");
}

// Writes the count and then the bodies, the smoothed spine before the tangent curve.
// ValidateOutput and the Dump that reads a stream rely on this order, as they tell the two apart
// by position alone.
void QelFrFSmoothSpine::WriteOutput(QelVyrStream& stream) {
  GetResult();
  std::vector<const QelGeometry*> bodies;
  for (const QelBody* body : {_SmoothedSpineBody, _SmoothedTangentBody}) {
    if (body) bodies.push_back(body);
  }
  stream.WriteLong(static_cast<int>(bodies.size()));
  if (!bodies.empty()) stream.WriteGeometryBlock(bodies, "OutputGeometry");
}

// Under a scale manager the platform reads the output. Otherwise the operator runs here, and the
// journal is built on the smoothed spine's body without reading the stream.
QelVyrCheckJournal* QelFrFSmoothSpine::ReadTopOutput(QelVyrStream& stream) {
  if (_ScaleManaged) return QelTopOperator::ReadTopOutput(stream);
  Run();
  GetResult();
  return new QelTopCheckJournal(this, _Factory, QelTopData(_Configuration), _SmoothedSpineBody);
}

// Without a scale manager this compares nothing and answers true; the comparison with the recorded
// bodies is in ValidateOutput.
bool QelFrFSmoothSpine::ValidateTopOutput(QelVyrStream& stream, QelVyrOutput& output, int version) {
  return _ScaleManaged ? QelTopOperator::ValidateTopOutput(stream, output, version) : true;
}

// Compares bodies made from the results with the reference bodies, spine with spine and tangent
// with tangent. The references are those loaded with the inputs or, when the inputs held none,
// those of the output block.
bool QelFrFSmoothSpine::ValidateOutput(QelVyrStream& stream, QelVyrOutput& output,
                                       int /*version*/) {
  const double scale = QelToleranceOf(_Factory).GetScale();
  QelBody* references[2] = {_RefSpineBody, _RefTangentBody};
  int recorded = (references[0] ? 1 : 0) + (references[1] ? 1 : 0);
  // Reached when the inputs brought no references but the run gave curves. An output count of 0
  // leaves nothing to compare and passes.
  if (!recorded && (_SmoothedSpine || _SmoothedTangent)) {
    const int n = stream.ReadCount();
    if (n == 0) return true;
    const std::vector<QelGeometry*> read = stream.ReadGeometryBlock(n, "OutputGeometry");
    for (int k = 0; k < n && k < 2; ++k) references[k] = QelCast<QelBody>(read[k]);
    // The full count is kept although at most two bodies are compared. If one of two recorded
    // bodies fails the cast, only one result can be made, and 1 against 2 fails the validation.
    recorded = n;
  }
  if (!references[0] && !references[1]) return true;
  QelFrFTopologyCallBacks* loaded = nullptr;
  QelFrFTopologyCallBacks* callBacks = BodyCallBacks(loaded);
  // Removes the debug call-backs on each way out below, including the return without call-backs
  // and a throw.
  QelScopeExit unload([&] {
    if (loaded) CreateOrRemoveDebugAutomaticQelFrFTopologyCallBacks(&loaded);
  });
  if (!callBacks) {
    output << " ***** Impossible body creation, no topology callback. Please load "
              "AdvancedTopologicalOpe framework ****"
           << '\n';
    return false;
  }
  const char* referenceNames[2] = {"SmoothedSpine_ReferenceResult",
                                   "SmoothedTangent_ReferenceResult"};
  const char* resultNames[2] = {"SmoothedSpine_Result", "SmoothedTangent_Result"};
  const char* kinds[2] = {")for SmoothSpineBody Reference#", ") for SmoothTangentBody Reference#"};
  QelFrFCompositeCurve* results[2] = {_SmoothedSpine, _SmoothedTangent};
  bool valid = true;
  int made = 0;
  for (int k = 0; k < 2; ++k) {
    if (!references[k]) continue;
    callBacks->SetBodyName(references[k], referenceNames[k]);
    // A reference without a result curve is a failure, not a skip: the recorded run produced
    // something that this one did not.
    if (!results[k]) {
      valid = false;
      continue;
    }
    QelBody* body = nullptr;
    callBacks->CreateBodyFromCurve(_Factory, _Configuration, results[k], body);
    if (!body) {
      valid = false;
      continue;
    }
    ++made;
    callBacks->SetBodyName(body, resultNames[k]);
    // CompareBodies answers 0 for equal bodies. A difference does not end the loop, so the output
    // shows the verdict on both.
    const bool same = callBacks->CompareBodies(_Configuration, references[k], body) == 0;
    // The opening text leaves its parenthesis open, and the entries of kinds close it.
    output << "BodiesMapping (scale " << scale << kinds[k] << TagOf(references[k]) << " and Result#"
           << TagOf(body) << (same ? " OK" : " KO <-------") << '\n';
    valid = valid && same;
  }
  // Both conditions count: each comparison made must agree, and there must be as many as there
  // were recorded bodies.
  return valid && made == recorded;
}

void QelFrFSmoothSpine::Dump(QelVyrOutput& output) {
  output << "QelFrFSmoothSpine" << '\n';
  output << "VyrLevel           :"
         << " " << _Level << '\n';
  // Shown both when recording with a coupling and when replaying a record that had one, since the
  // coupling is absent from the record in either case.
  if (_LostCoupling || _Inputs.coupling) {
    output << " *********** Lost Coupling: not stored in VyrReplay (necessary only for non C2 "
              "cuts) ***********"
           << '\n';
  }
  if (_NbForeignCurves) {
    output << " *********** Nb foreign curves in initial spine approximated in VyrReplay:"
           << " " << _NbForeignCurves << '\n';
  }
  output << "Moving frame type  :"
         << " " << _Inputs.frameType << '\n';
  if (_Inputs.viewingDirection) {
    output << "ViewingDirection   :"
           << " " << *_Inputs.viewingDirection << '\n';
  }
  output << "Numero de guide dominante  :"
         << " " << _Inputs.dominantGuide << '\n';
  output << "Smooth option      :"
         << " " << _Inputs.smoothingMode << '\n';
  output << "Smooth angle       :"
         << " " << _Inputs.smoothingValue * QelRadianToDegree << " "
         << "radian ="
         << " " << _Inputs.smoothingValue << '\n';
  // This is the operator's current status, which a run changes, not the one in the inputs.
  output << "Smooth status      :"
         << " " << _SmoothingStatus << StatusWord(_SmoothingStatus) << '\n';
  output << "Smooth type (2D/3D):"
         << " " << _SmoothingType << '\n';
  const QelRawCollint* vertices = _Inputs.extrapolatedVertices;
  output << "Number of extrapolated vertices:"
         << " " << (vertices ? vertices->Size() : 0) << '\n';
  // Platform lists count from 1, while the two vectors below are printed with indices from 0.
  for (int k = 1; vertices && k <= vertices->Size(); ++k) {
    output << " Extrapolated vertex number " << k << " " << (*vertices)[k] << '\n';
  }
  for (std::size_t i = 0; i < _IndexLow.size(); ++i) {
    output << " Index low [" << static_cast<int>(i) << "] : " << _IndexLow[i] << '\n';
  }
  for (std::size_t i = 0; i < _Domains.size(); ++i) {
    output << " MultiDomain [" << static_cast<int>(i) << "] : [" << _Domains[i].GetStart() << " "
           << _Domains[i].GetEnd() << '\n';
  }
  if (_Inputs.spine) _Inputs.spine->Dump("Spine", &output);
}

void QelFrFSmoothSpine::DumpOutput(QelVyrOutput& output) {
  output << "QelFrFSmoothSpine output" << '\n';
  if (_SmoothedSpineBody) output << " SmoothSpineBody#" << TagOf(_SmoothedSpineBody) << '\n';
  if (_SmoothedTangentBody) output << " SmoothTangentBody#" << TagOf(_SmoothedTangentBody) << '\n';
  if (_SmoothedSpine) _SmoothedSpine->Dump("SmoothCcv0: Spine CCV", &output);
  if (_SmoothedTangent) _SmoothedTangent->Dump("SmoothCcv1: Tangent CCV", &output);
  output << "Smooth dim:"
         << " " << _SmoothingType << '\n';
  output << "Smooth status:"
         << " " << _SmoothingStatus << '\n';
  // Stops at the shorter list, so an entry is printed only when it has both its curve index and
  // its offset.
  for (int i = 1; i <= _SmoothedCurveIndices.Size() && i <= _SmoothedOffsets.Size(); ++i) {
    output << i << ") : Mapp=" << _SmoothedCurveIndices[i] << " Param=" << _SmoothedOffsets[i]
           << '\n';
  }
}

// Prints the bodies stored in a record's output block as curves, without running the operator.
// Without call-backs the count is still printed, but no curve.
void QelFrFSmoothSpine::DumpOutput(QelVyrStream& stream, QelVyrOutput& output, int /*version*/) {
  const int n = stream.ReadCount();
  const std::vector<QelGeometry*> bodies = stream.ReadGeometryBlock(n, "OutputGeometry");
  output << "NbBodies   = " << n << '\n';
  QelFrFTopologyCallBacks* loaded = nullptr;
  QelFrFTopologyCallBacks* callBacks = BodyCallBacks(loaded);
  for (int k = 0; k < n && callBacks; ++k) {
    auto* body = QelCast<QelBody>(bodies[k]);
    if (!body) continue;
    // The reference held here drops the converted chain at the end of each pass, before the
    // call-backs that made it are removed.
    QelChainRef chain = QelChainRef::Adopt(callBacks->CreateCurveFromBody(GetTopData(), body));
    if (!chain) continue;
    chain->SetSoftwareConfiguration(_Configuration);
    chain->Dump(k == 0 ? "smooth ccv spine (in stored output)"
                       : "smooth tangent ccv spine (in stored output)",
                &output);
  }
  if (loaded) CreateOrRemoveDebugAutomaticQelFrFTopologyCallBacks(&loaded);
}

// ---- The loaders ----

// What a record holds, read in its order.
struct QelFrFSmoothSpine::LoadedRecord {
  LoadedRecord(QelVyrStream& from, short streamVersion, bool topologicalGeneration)
      : stream(from), version(streamVersion), topological(topologicalGeneration) {}

  QelVyrStream& stream;
  short version;
  bool topological;
  QelGeoFactory* factory = nullptr;
  QelTopData data;
  // Present only for the topological generation. The record owns it until MakeLoadedOperator
  // passes it on, so a load that fails deletes it.
  std::unique_ptr<QelVyrZmtScaleManager> manager;
  QelFrFConfiguration configuration;
  QelListPtrQelGeometry inputs;
  /// The spine body and the two reference result bodies.
  QelBody* bodies[3] = {nullptr, nullptr, nullptr};
  std::vector<QelCurve*> curves;
  // The record's own reference, dropped with the record; the operator adds another for itself.
  QelChainRef spine;
  Inputs read;
  int lostCoupling = 0;
  bool directionDefined = false;
  QelMathVector direction;
  QelRawCollint vertices;
  std::vector<int> indexLow;
  std::vector<QelMathInterval> domains;
  int foreign = 0;

  // The two generations keep the configuration in different members. The answer can be null, for
  // which MakeLoadedOperator has a replacement.
  QelSoftwareConfiguration* Configuration() const {
    return topological ? data.GetSoftwareConfiguration() : configuration.GetSoftwareConfiguration();
  }
};

// Builds an operator from a record or answers null. The steps must run in this order, both because
// they share one stream position and because they build on each other: the geometry needs the
// manager of the head, and the settings are checked against the spine. A step that fails stops the
// reading there.
QelVyrOperator* QelFrFSmoothSpine::Load(QelMathStream& mathStream, short versionOfStream,
                                        bool topological) {
  LoadedRecord record(QelVyrStream::From(mathStream), versionOfStream, topological);
  if (!ReadRecordHead(record) || !ReadRecordGeometry(record)) return nullptr;
  if (!ReadRecordSpine(record) || !ReadRecordSettings(record)) return nullptr;
  return MakeLoadedOperator(record);
}

// The factory and the configuration: the platform's topological part, or the configuration alone.
bool QelFrFSmoothSpine::ReadRecordHead(LoadedRecord& record) {
  // The factory stays null here; ReadRecordGeometry then takes it from the first body or curve it
  // reads.
  if (!record.topological) {
    record.configuration.SetSoftwareConfiguration(QelExtVyrReplay::UnStreamConfig(record.stream));
    return true;
  }
  record.manager = std::make_unique<QelVyrZmtScaleManager>();
  int freezeMode = 0;
  QelListPtrQelGeometry outputs;
  QelBody* result = nullptr;
  QelTopOperator::LoadInOutput(record.stream, record.factory, record.data, freezeMode,
                               record.inputs, outputs, result, record.manager.get());
  if (record.factory) return true;
  QelVyrnull();
  return false;
}

// The bodies, by tag or as geometry, then the spine curves written without a body.
bool QelFrFSmoothSpine::ReadRecordGeometry(LoadedRecord& record) {
  QelVyrStream& stream = record.stream;
  // In a topological record this count only has to be read past, as the three tags are present
  // whatever it says.
  const int n = stream.ReadLong();
  if (record.topological) {
    for (QelBody*& body : record.bodies) {
      const int tag = stream.ReadLong();
      if (tag == 0) continue;
      // The scale manager is asked first, and the factory only for a tag the manager does not
      // know.
      QelGeometry* found = record.manager->FindObjectFromTag(static_cast<unsigned>(tag));
      if (!found) found = record.factory->FindObjectFromTag(static_cast<unsigned>(tag));
      body = QelCast<QelBody>(found);
    }
  } else if (n >= 1) {
    // Before version 4 the block held the spine body alone. A count of 3 thus reads three bodies
    // in version 4 but one in version 3, and entries not read stay null.
    const int count = std::min(n, record.version >= 4 ? 3 : 1);
    const std::vector<QelGeometry*> read = stream.ReadGeometryBlock(count, "InputGeometry");
    for (int k = 0; k < count; ++k) record.bodies[k] = QelCast<QelBody>(read[k]);
    if (!read.empty() && read[0]) record.factory = read[0]->GetFactory();
  }
  // WriteInput writes curves only when there is no spine body, so this is normally 0 when a body
  // was found above.
  const int curveCount = stream.ReadCount();
  if (curveCount != 0) {
    for (QelGeometry* object : stream.ReadGeometryBlock(curveCount, "InputGeometry")) {
      record.curves.push_back(QelCast<QelCurve>(object));
    }
    // Only a record without a usable body needs the factory of its first curve.
    if (!record.factory && !record.curves.empty() && record.curves[0]) {
      record.factory = record.curves[0]->GetFactory();
    }
  }
  if (record.factory) return true;
  QelVyrnull();
  return false;
}

// The spine from its body, through the call-backs when they load, else from the curves.
bool QelFrFSmoothSpine::ReadRecordSpine(LoadedRecord& record) {
  QelSoftwareConfiguration* held = record.Configuration();
  if (record.bodies[0]) {
    QelFrFTopologyCallBacks* loaded = nullptr;
    CreateOrRemoveDebugAutomaticQelFrFTopologyCallBacks(&loaded);
    if (loaded) {
      QelTopData spineData(held);
      record.spine = QelChainRef::Adopt(loaded->CreateCurveFromBody(&spineData, record.bodies[0]));
      CreateOrRemoveDebugAutomaticQelFrFTopologyCallBacks(&loaded);
    }
    // Also reached when the call-backs loaded but gave no curve: the chain is then built directly
    // from the body.
    if (!record.spine) {
      record.spine = QelChainRef::Adopt(CreateCompositeCurve(record.bodies[0], -1, -1));
    }
  } else if (!record.curves.empty()) {
    for (QelCurve* curve : record.curves) {
      // An object that is not a curve was cast to null. It makes the record unreadable, as leaving
      // it out would shift the joints that the vertex numbers name.
      if (!curve) return false;
    }
    record.spine = QelChainRef::Adopt(
        CreateCompositeCurve(static_cast<int>(record.curves.size()), record.curves.data()));
  }
  if (!record.spine) return false;
  record.spine->SetSoftwareConfiguration(held);
  return true;
}

// The settings. Numbers that index the spine's joints or the record's domains must fit them.
bool QelFrFSmoothSpine::ReadRecordSettings(LoadedRecord& record) {
  QelVyrStream& stream = record.stream;
  Inputs& read = record.read;
  // Version 1 records contain neither the frame type nor the smoothing type, so these values stand
  // for them.
  read.frameType = 2;
  read.smoothingValue = 0.0;
  read.smoothingType = 3;
  read.smoothingMode = stream.ReadLong("smooth option");
  read.smoothingValue = stream.ReadDouble();
  if (record.version >= 2) {
    record.lostCoupling = stream.ReadShort("Lost coupling indicator");
    read.frameType = stream.ReadShort("MovingFrameType");
    record.directionDefined = stream.ReadBoolean("ViewingDirDefined");
    if (record.directionDefined) {
      // Normalized on reading, so the replay works with a unit direction whatever length was
      // recorded.
      record.direction = stream.ReadVector("MovingFrameViewingDir").Normalized();
    }
    read.dominantGuide = stream.ReadLong("numero de domaine");
    // Read only to advance the stream. MakeLoadedOperator starts the status at 0, to do, so that
    // the replay does the smoothing itself.
    stream.ReadLong("smooth status");
    read.smoothingType = stream.ReadShort("SmoothType");
    const int spineCurves = record.spine->GetNumberOfCurves();
    const int vertexCount = stream.ReadShort("NbExtrapolatedVertices");
    if (vertexCount < 0) return false;
    for (int k = 0; k < vertexCount; ++k) {
      const int vertex = stream.ReadShort("ExtrapolatedVertexNumber");
      // A vertex number names a joint of the spine, ends included.
      if (vertex < 1 || vertex > spineCurves + 1) return false;
      record.vertices.Append(vertex);
    }
    const int indexCount = stream.ReadShort("Nb domain index low");
    if (indexCount < 0) return false;
    for (int k = 0; k < indexCount; ++k) record.indexLow.push_back(stream.ReadShort("Index low"));
    const int domainCount = stream.ReadShort("Nb multi domains");
    if (domainCount < 0) return false;
    for (int k = 0; k < domainCount; ++k) {
      const double low = stream.ReadDouble("domain low");
      const double high = stream.ReadDouble("domain high");
      record.domains.emplace_back(low, high);
    }
    // Each index low names a domain of the record.
    if (indexCount != 0 && domainCount != 0 && indexCount != domainCount) return false;
    for (const int index : record.indexLow) {
      if (index < 0 || index >= domainCount) return false;
    }
  }
  if (record.version >= 3) record.foreign = stream.ReadShort("Nb foreign curves approximated");
  if (record.version >= 999) {
    const int outputs = stream.ReadLong();
    // Output bodies met here are read past and not kept.
    if (outputs == 1 || outputs == 2) stream.ReadGeometryBlock(outputs, "OutputGeometry");
  }
  return true;
}

// The operator on the spine read, which owns it with its precise mapping.
QelVyrOperator* QelFrFSmoothSpine::MakeLoadedOperator(LoadedRecord& record) {
  QelSoftwareConfiguration* held = record.Configuration();
  QelFrFConfiguration defaultConfiguration;
  // The replacement lives until the end of this method, which is long enough because the
  // operator's constructor adds its own reference.
  if (!held) defaultConfiguration.SetSoftwareConfiguration(GetVyrSoftwareConfiguration(0));
  const QelTopData operatorData(held ? held : defaultConfiguration.GetSoftwareConfiguration());
  Inputs& read = record.read;
  read.spine = record.spine.Get();
  read.mapping = CreatePreciseCompositeCurveMapping(record.spine.Get());
  // The two arrays are not passed as pointers, so the constructor copies nothing; the vectors are
  // assigned below.
  read.domainCount = static_cast<int>(std::max(record.indexLow.size(), record.domains.size()));
  read.smoothingStatus = 0;
  auto smoothing = std::make_unique<QelFrFSmoothSpine>(record.factory, operatorData, read);
  smoothing->_Inputs.spine = record.spine.Get();
  // Balances the release in the destructor, which OwnInputs turns on. The record's reference goes
  // away when Load returns.
  record.spine->AddRef();
  smoothing->OwnInputs();
  smoothing->_IndexLow = record.indexLow;
  smoothing->_Domains = record.domains;
  smoothing->_LoadedVertices = record.vertices;
  // The pointers must lead to the operator's own members, since the record and its list are
  // destroyed when Load returns. The viewing direction below is handled alike.
  smoothing->_Inputs.extrapolatedVertices =
      record.vertices.IsEmpty() ? nullptr : &smoothing->_LoadedVertices;
  if (record.directionDefined) {
    smoothing->_LoadedDirection = record.direction;
    smoothing->_Inputs.viewingDirection = &smoothing->_LoadedDirection;
  }
  // Makes RunOperator build the result bodies itself, under the names of a result instead of a
  // reference.
  smoothing->_MakeResultBodies = 1;
  // Must come before the foreign count is set: it overwrites that count with the one for the spine
  // just read, whose curves may already be the approximated ones.
  smoothing->MakeSpineBody();
  smoothing->_LostCoupling = record.lostCoupling;
  smoothing->_NbForeignCurves = record.foreign;
  // ValidateOutput compares against these; when both are null it turns to the output block.
  smoothing->_RefSpineBody = record.bodies[1];
  smoothing->_RefTangentBody = record.bodies[2];
  if (record.manager) {
    // The manager passes to the operator. The flag then sends ReadTopOutput and ValidateTopOutput
    // to the platform's versions.
    smoothing->SetVyrZmtScaleManager(record.manager.release());
    smoothing->_ScaleManaged = 1;
  }
  return smoothing.release();
}

// Reads the generation whose head is a configuration alone and whose bodies are stored as
// geometry.
QelVyrOperator* QelLoadQelFrFSmoothSpine(QelVyrStream& stream, short /*levelOfRuntime*/,
                                         short versionOfStream) {
  return QelFrFSmoothSpine::Load(stream, versionOfStream, false);
}
QEL_EXPORT_FUNCTION(QelLoadQelFrFSmoothSpine);

// Reads the generation that starts with the platform's topological part and refers to its bodies
// by tag, which is the form WriteInput produces.
QelVyrOperator* QelLoadQelTopSmoothSpine(QelVyrStream& stream, short /*levelOfRuntime*/,
                                         short versionOfStream) {
  return QelFrFSmoothSpine::Load(stream, versionOfStream, true);
}
QEL_EXPORT_FUNCTION(QelLoadQelTopSmoothSpine);

}  // namespace galvorn
