/*
 * Records a cleaner's inputs and settings in a replay stream and rebuilds an equivalent cleaner
 * from them. On the way out, the chain and the localizer's cells are declared as input objects,
 * and the stream then holds their tags beside the option values. On the way in, the loader turns
 * the tags back into objects, makes the chain from the recorded wire body and passes the values
 * through the setters. The writing and reading sequences form one contract: a field added, dropped
 * or moved on one side needs the same change on the other. The record mode tells the shared
 * methods whether wire bodies and journal entries are wanted.
 */
#include <cstring>
#include <memory>
#include <type_traits>

#include "curve/cleaning/cleaner/cleaner_v2_base.h"
#include "curve/cleaning/cleaner/newer_cleaner.h"
#include "curve/cleaning/cleaner/record_head.h"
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
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/replay/record.h"
#include "galvorn/platform/replay/scale_manager.h"
#include "galvorn/platform/topology/body.h"
#include "galvorn/platform/topology/cells.h"
#include "galvorn/platform/topology/domains.h"
#include "galvorn/platform/topology/top_data.h"

namespace galvorn {

namespace {

constexpr short kLevelOfRuntime = 2;
constexpr short kVersionOfStream = 1;
// Written as the first field of the record and compared by the loader, which reports a higher
// number than this one and gives up below 1.
constexpr short kRecordVersion = 1;

// A null object is recorded as tag 0, which `FindReplayObjectFromTag` turns back into null.
unsigned TagOf(const QelGeometry* object) { return object ? object->GetPersistentTag() : 0u; }

/// Writes one field and echoes it on the trace stream.
class EchoedWriter {
 public:
  explicit EchoedWriter(QelVyrStream& stream) : _Stream(stream) {}
  // The options are held as int, so a value must fit in a short to come back unchanged. The echo
  // shows the narrowed value, so the trace agrees with what the stream received.
  void Short(int value, const char* key) {
    _Stream.WriteShort(static_cast<short>(value), key);
    Echo("(short)   ", static_cast<short>(value), key);
  }
  void Long(int value, const char* key) {
    _Stream.WriteLong(value, key);
    Echo("(long)    ", value, key);
  }
  void Boolean(bool value, const char* key) {
    _Stream.WriteBoolean(value, key);
    Echo("(boolean) ", static_cast<int>(value), key);
  }
  void Double(double value, const char* key) {
    _Stream.WriteDouble(value, key);
    Echo("(double)  ", value, key);
  }

 private:
  template <class T>
  static void Echo(const char* label, T value, const char* key) {
    QelVyrOutput::GetOut() << "write in stream, " << label << "   " << value << " " << key
                           << std::endl;
  }
  QelVyrStream& _Stream;
};

/// Reads one field and echoes it on the trace stream: the label before the read, the value and the
/// key after it.
class EchoedReader {
 public:
  explicit EchoedReader(QelVyrStream& stream) : _Stream(stream) {}
  short Short(const char* key) {
    return Echo(
        "(short)   ", [&] { return _Stream.ReadShort(key); }, key);
  }
  int Long(const char* key) {
    return Echo(
        "(long)    ", [&] { return _Stream.ReadLong(key); }, key);
  }
  bool Boolean(const char* key) {
    return Echo(
        "(boolean) ", [&] { return _Stream.ReadBoolean(key); }, key);
  }
  double Double(const char* key) {
    return Echo(
        "(double)  ", [&] { return _Stream.ReadDouble(key); }, key);
  }

 private:
  // The read comes as a callable so that it runs between the two halves of the trace line. When it
  // throws, the label is already out and the trace ends at the type of the field that failed.
  template <class Read>
  static std::invoke_result_t<Read> Echo(const char* label, Read read, const char* key) {
    QelVyrOutput& out = QelVyrOutput::GetOut();
    out << "read  in stream, " << label << "   ";
    const auto value = read();
    // A boolean is echoed as 0 or 1.
    if constexpr (std::is_same_v<std::invoke_result_t<Read>, bool>) {
      out << static_cast<int>(value);
    } else {
      out << value;
    }
    out << " " << key << std::endl;
    return value;
  }
  QelVyrStream& _Stream;
};

}  // namespace

// ---- Keep names ----

bool IsCCVCleanerKeepName() {
  // The match is exact and case-sensitive, and without a keep name the answer is false. `IsKeptAs`
  // tests the same three names against its argument, so a name added to one list belongs in the
  // other too.
  const char* keepName = QelVyrReplayRecord::GetKeepName();
  if (!keepName) return false;
  for (const char* name : {"QelCCVCleanerV2", "CCVCleanerV2", "CCVCleaner"}) {
    if (std::strcmp(keepName, name) == 0) return true;
  }
  return false;
}

bool QelCCVCleanerV2Cxx::IsKeptAs(const QelString& keepName) const {
  return keepName == QelString("QelCCVCleanerV2") || keepName == QelString("CCVCleanerV2") ||
         keepName == QelString("CCVCleaner");
}

QelExtVyrReplay* QelCCVCleanerV2Cxx::IsRecordable(short& levelOfRuntime, short& versionOfStream) {
  return QelFrFOpStreamFactory::ForRecording(levelOfRuntime, versionOfStream, kLevelOfRuntime,
                                             kVersionOfStream);
}

// ---- Wire bodies ----

QelBody* CreateCleanerWireBody(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                               QelFrFCompositeCurve* chain, const char* name) {
  if (!chain) return nullptr;
  QelAutomaticTopologyCallBacks callBacks;
  if (!callBacks.Get()) return nullptr;
  // Stays null when no streamable version is made; the body is then built from the chain itself.
  QelFrFCompositeCurve* streamable = nullptr;
  CreateCompositeCurve_Streamable(chain, streamable);
  QelBody* body = nullptr;
  callBacks.Get()->CreateBodyFromCurve(factory, configuration, streamable ? streamable : chain,
                                       body);
  if (body && name) callBacks.Get()->SetBodyName(body, name);
  // The streamable chain serves just for building the body, so it goes once the body exists. The
  // comparison protects the caller's chain in case the conversion hands back the same object.
  if (streamable && streamable != chain) Remove(streamable);
  return body;
}

QelBody* QelCCVCleanerV2Cxx::CreateWireBody(QelFrFCompositeCurve* chain, const char* name) {
  return CreateCleanerWireBody(_Factory, _Configuration.GetSoftwareConfiguration(), chain, name);
}

// The body is kept because the object declared as input and the one whose tag is recorded must be
// the same. A failed creation leaves the member null, so the next call tries again.
QelBody* QelCCVCleanerV2Cxx::GetInputWireBody() {
  if (!_InputWireBody && _CCVToClean) {
    _InputWireBody = CreateWireBody(_CCVToClean, "QelCCVCleanerBodyIn");
  }
  return _InputWireBody;
}

QelBody* QelCCVCleanerV2Cxx::GetOutputWireBody() {
  // Before the run there is no cleaned chain and the answer is null. Once made, the body is
  // returned as it is, even if the chain changes afterwards.
  if (!_OutputWireBody && _CleanedCCV) {
    _OutputWireBody = CreateWireBody(_CleanedCCV, "QelCCVCleanerBodyWireBack");
  }
  return _OutputWireBody;
}

QelBody* QelCCVCleanerV2Cxx::GetResult() {
  return _RecordMode == kNotRecorded ? nullptr : GetOutputWireBody();
}

QelBody* QelCCVCleanerV2Cxx::GetResult(QelVyrJournalList* /*journal*/) { return GetResult(); }

void QelCCVCleanerV2Cxx::RequireDefinitionOfInputAndOutputObjects() {
  // Only the unrecorded state moves to recording; a cleaner built by the loader keeps its mode,
  // and with it the mark that it owns its inputs.
  if (_RecordMode == kNotRecorded && IsCCVCleanerKeepName()) _RecordMode = kRecording;
  if (_RecordMode != kNotRecorded) {
    AddInputObject(GetInputWireBody(), kInputRole);
    if (_Localizer) {
      for (QelFace* face : _Localizer->GetFaces()) AddInputObject(face, kInputRole);
      for (QelPCurve* pcurve : _Localizer->GetPCurves()) AddInputObject(pcurve, kInputRole);
    }
  }
  QelCCVCleanerV2::RequireDefinitionOfInputAndOutputObjects();
}

// ---- The stream ----

// The loader makes its cleaner by `CreateCCVCleanerV2` at the recorded level, which picks the
// implementation: a cleaner given a configuration on the other side of that choice has no record
// that gives back its run, so none is written.
void QelCCVCleanerV2Cxx::WriteInput(QelVyrStream& stream) {
  // The check precedes the first write, so a refusal leaves both the stream and the record mode as
  // they were. It fails in either direction: a newer level with the older implementation, or an
  // older level with the newer one.
  const bool newerAtLevel =
      GetVyrLevel(GetSoftwareConfiguration(), "") >= QelVyrVersionLevel_CleanCurve_OptimLocGlob;
  if (newerAtLevel != (dynamic_cast<const QelCCVCleanerV2Cx6*>(this) != nullptr)) {
    throw QelStreamError(
        "a cleaner configured across the level that picks its implementation cannot be recorded");
  }
  // Covers a write that was not preceded by the declaration of the input objects; from here on
  // `GetResult` and `ReportInJournal` treat the cleaner as recorded.
  if (_RecordMode == kNotRecorded) _RecordMode = kRecording;
  // The base operator's part comes first, outside the header opened next; the loader reads it back
  // through `QelCleanerRecordHead` before it opens that header.
  QelTopOperator::WriteInput(stream);
  const QelStreamHeader header = stream.OpenWriteStreamHeader(1);
  EchoedWriter out(stream);
  out.Short(kRecordVersion, "iVersion");
  // The unsigned tag goes through a signed field and the loader casts it back. With 32-bit
  // integers, tag 3000000000 is stored as -1294967296 and returns as 3000000000.
  out.Long(static_cast<int>(TagOf(GetInputWireBody())), "WireBodyTag");
  out.Long(_MaxDegree, "MaxDegree");
  out.Short(_CurrentDim, "CurrentDim");
  out.Boolean(_2DRepresentationToImprove, "2DRepresentationToImprove");
  out.Short(_LocalOptimization, "LocalOptimization");
  out.Short(_ForceLocalOpti3Level, "ForceLocalOpti3Level");
  out.Short(_LevelContToImprove, "LevelContToImprove");
  out.Short(_HybridMode2D3D, "HybridMode2D3D");
  out.Short(_Priority, "Priority");
  out.Short(_C1ToC2Management, "C1ToC2Management");
  out.Double(_DistanceTol, "DistanceTol");
  out.Double(_G0MinThreshold, "G0MinThreshold");
  // Both angles are written in radians, as they are held, whereas their setters take degrees; the
  // conversion is left to the loader.
  out.Double(_AngleTol, "AngleTol");
  out.Double(_G1MinThreshold, "G1MinThreshold");
  out.Double(_RatioCourbure, "RatioCourbure");
  out.Double(_G2MaxThreshold, "G2MaxThreshold");
  out.Double(_TolApprox, "TolApprox");
  out.Double(_TolDeform, "TolDeform");
  out.Double(_AllowByPassMaxDef, "AllowByPassMaxDef");
  out.Boolean(_FirstIsFixed, "FirstIsFixed");
  out.Boolean(_LastIsFixed, "LastIsFixed");
  out.Boolean(_FirstHasReducedInterval, "FirstHasReducedInterval");
  out.Boolean(_LastHasReducedInterval, "LastHasReducedInterval");
  // A localizer lacking either faces or p-curves is recorded as type 0, and then no counts or tags
  // follow. The loader relies on this and reads the counts for type 1 alone.
  const bool withLocalizer =
      _Localizer && !_Localizer->GetFaces().IsEmpty() && !_Localizer->GetPCurves().IsEmpty();
  out.Short(withLocalizer ? 1 : 0, "LocalizerType");
  if (withLocalizer) {
    out.Long(_Localizer->GetFaces().Size(), "NbLocalizerFaces");
    // A null cell still writes its tag, 0, so the number of tags agrees with the count before
    // them.
    for (const QelFace* face : _Localizer->GetFaces()) {
      out.Long(static_cast<int>(TagOf(face)), "CellFaceTag");
    }
    out.Long(_Localizer->GetPCurves().Size(), "NbLocalizerPCurves");
    for (const QelPCurve* pcurve : _Localizer->GetPCurves()) {
      out.Long(static_cast<int>(TagOf(pcurve)), "CurveTag");
    }
  }
  stream.CloseWriteStreamHeader(header);
}

// ---- The journal ----

void QelCCVCleanerV2Cxx::ReportInJournal(int force) {
  if (!force && _RecordMode != kBuiltByLoader && _RecordMode != kRecording) return;
  QelBody* in = GetInputWireBody();
  QelBody* out = GetOutputWireBody();
  QelVyrJournalList* journal = GetJournal();
  if (!in || !out || !journal) return;
  const QelListPtrQelCell inEdges = in->GetCells(1);
  const QelListPtrQelCell outEdges = out->GetCells(1);
  // Edges are paired by position, which has a meaning only when both wires have as many. With 3
  // edges in and 2 out, no edge is reported, but the end vertices below still are. The cell lists
  // count from 1.
  if (inEdges.Size() == outEdges.Size() && inEdges.Size() > 0) {
    for (int e = 1; e <= inEdges.Size(); ++e) {
      journal->ReportItem(QelJournalModification, inEdges[e], outEdges[e]);
    }
  }
  // One closed chain of the two is enough to skip the vertices, since a closed wire has no free
  // ends to pair.
  const bool closed =
      (_CCVToClean && _CCVToClean->IsClosed()) || (_CleanedCCV && _CleanedCCV->IsClosed());
  if (closed) return;
  const QelWire* inWire = in->GetWire();
  const QelWire* outWire = out->GetWire();
  if (!inWire || !outWire) {
    QelVyrnull();
    return;
  }
  journal->ReportItem(QelJournalModification, inWire->GetStartVertex(), outWire->GetStartVertex());
  journal->ReportItem(QelJournalModification, inWire->GetEndVertex(), outWire->GetEndVertex());
}

// ---- Replay ----

QelGeometry* FindReplayObjectFromTag(QelGeoFactory* factory, QelVyrZmtScaleManager* manager,
                                     unsigned tag) {
  if (tag == 0) return nullptr;
  qelcxslownoslowoneshot(1, manager, tag);
  QelGeometry* found = nullptr;
  // The scale manager has precedence: when there is one, the factory is not searched, even if the
  // manager finds nothing.
  if (manager) {
    found = manager->FindObjectFromTag(tag);
  } else if (factory) {
    found = factory->FindObjectFromTag(tag);
  }
  if (found && found->IsATypeOf(QelBodyType)) static_cast<QelBody*>(found)->SetMode(8);
  return found;
}

// The manager is made in the initialiser list because loading the operator's common part already
// needs it. This read consumes what the base `WriteInput` wrote, so the head must be built before
// the record's own header is opened.
QelCleanerRecordHead::QelCleanerRecordHead(QelVyrStream& stream)
    : manager(QelPGMCreateZmtScaleManager()) {
  QelTopOperator::LoadInOutput(stream, factory, data, freezeMode, inputs, outputs, result,
                               manager.get());
}

void QelCleanerRecordHead::HandTo(QelTopOperator& loaded) {
  loaded.SetFreezeMode(freezeMode);
  loaded.DefineInputAndOutputObjects();
  loaded.SetFullyDefinedForInputAndOutputObjects(false);
  // Ownership of the manager passes to the loaded operator and the head is left without one, so
  // lookups by tag through the head have to be finished before this call.
  loaded.SetVyrZmtScaleManager(manager.release());
}

namespace {

/// The chain of the recorded wire and a cleaner on it, or null. The cleaner owns the chain when
/// it takes it over; otherwise the chain is removed here.
std::unique_ptr<QelCCVCleanerV2> LoadCleaner(EchoedReader& in, QelCleanerRecordHead& head,
                                             QelSoftwareConfiguration* configuration,
                                             QelCCVCleanerV2Cxx*& base) {
  QelGeometry* wire = FindReplayObjectFromTag(head.factory, head.manager.get(),
                                              static_cast<unsigned>(in.Long("WireBodyTag")));
  // An unknown tag, tag 0 or an object that is not a body ends the load before any chain is made.
  if (!wire || !wire->IsATypeOf(QelBodyType)) return nullptr;
  QelFrFCompositeCurve* chain = CreateCompositeCurve(static_cast<const QelBody*>(wire), -1, -1);
  if (chain) chain->SetSoftwareConfiguration(configuration);
  std::unique_ptr<QelCCVCleanerV2> cleaner(
      CreateCCVCleanerV2(head.factory, configuration, chain, head.data.GetJournal()));
  // `base` is a second view of the object that `cleaner` owns; it is valid only as long as that
  // object lives.
  base = dynamic_cast<QelCCVCleanerV2Cxx*>(cleaner.get());
  if (!base) {
    QelVyrnull();
    if (chain) Remove(chain);
    return nullptr;
  }
  if (!base->TakeOverAsLoaded()) Remove(chain);
  return cleaner;
}

/// The degree, the optimisation modes, the tolerances (lengths scaled by the replay's ratio,
/// angles recorded in radians) and the fixed ends; gives the recorded dimension.
short ReadSettings(EchoedReader& in, QelCCVCleanerV2Cxx& base, double ratio) {
  // The reads follow the order of `WriteInput` exactly, so these lines cannot be rearranged even
  // where the setters are independent of each other.
  base.SetMaxDegree(in.Long("MaxDegree"));
  // Returned instead of applied, because the loader checks the value before the cleaner may
  // receive it.
  const short dimension = in.Short("CurrentDim");
  // Read only to move past its field; the value is dropped.
  in.Boolean("2DRepresentationToImprove");
  base.SetLocalOptimization(in.Short("LocalOptimization"));
  // Zero is the cleaner's default here, as for the hybrid mode below, so the setter is called just
  // for another value; the read itself takes place either way.
  if (const short force = in.Short("ForceLocalOpti3Level")) base.SetForceLocalOpti3Level(force);
  base.SetLevelContToImprove(in.Short("LevelContToImprove"));
  if (const short hybrid = in.Short("HybridMode2D3D")) base.SetHybridMode2D3D(hybrid);
  base.SetPriority(in.Short("Priority"));
  base.SetC1ToC2Management(in.Short("C1ToC2Management"));
  // With a ratio of 0.001, a recorded 5 becomes 0.005. The setter raises on a value that is not
  // finite, and that exception leaves the loader, the cleaner being freed on the way by its unique
  // pointer.
  base.SetDistanceTol(in.Double("DistanceTol") * ratio);
  base.SetG0MinThreshold(in.Double("G0MinThreshold") * ratio);
  // A recorded 0.01 radian is passed on as about 0.573 degree, the unit that the setter expects.
  base.SetAngleTol(in.Double("AngleTol") * QelRadianToDegree);
  base.SetG1MinThreshold(in.Double("G1MinThreshold") * QelRadianToDegree);
  // This ratio and the threshold after it are restored as recorded, without scale or angle
  // conversion.
  base.SetRatioCourbure(in.Double("RatioCourbure"));
  base.SetG2MaxThreshold(in.Double("G2MaxThreshold"));
  base.SetTolApprox(in.Double("TolApprox") * ratio);
  base.SetTolDeform(in.Double("TolDeform") * ratio);
  // A positive ratio keeps the sign: the default of -1 comes back as -0.001 for a ratio of 0.001,
  // still negative.
  base.SetAllowByPassMaxDef(in.Double("AllowByPassMaxDef") * ratio);
  // These setters take no argument and can only switch a flag on; a recorded false leaves the
  // default, which is false for all four. The read sits in the condition, so the stream advances
  // in both cases.
  if (in.Boolean("FirstIsFixed")) base.SetFirstIsFixed();
  if (in.Boolean("LastIsFixed")) base.SetLastIsFixed();
  if (in.Boolean("FirstHasReducedInterval")) base.SetFirstHasReducedInterval();
  if (in.Boolean("LastHasReducedInterval")) base.SetLastHasReducedInterval();
  return dimension;
}

/// The faces and p-curves of a recorded localizer, null where a tag finds nothing of its type.
/// The counts drive the reads: a negative one, or a read that fails, answers false.
bool ReadLocalizerCells(EchoedReader& in, QelCleanerRecordHead& head, QelList<QelFace*>& faces,
                        QelList<QelPCurve*>& pcurves) {
  // Stream errors become a plain false here, whereas those raised while reading the settings pass
  // through the loader. On false the lists may be partly filled, and the loader drops them.
  try {
    const int faceCount = in.Long("NbLocalizerFaces");
    // Without this test the loop would take a negative count for an empty list and the reads after
    // it would go on from a damaged record.
    if (faceCount < 0) return false;
    for (int f = 0; f < faceCount; ++f) {
      QelGeometry* face = FindReplayObjectFromTag(head.factory, head.manager.get(),
                                                  static_cast<unsigned>(in.Long("CellFaceTag")));
      // The null entry keeps the positions: tags 12, 0 and 15 give a list of three with a null in
      // the middle, provided the other two are found as faces.
      faces.Append(face && face->IsATypeOf(QelFaceType) ? static_cast<QelFace*>(face) : nullptr);
    }
    const int pcurveCount = in.Long("NbLocalizerPCurves");
    if (pcurveCount < 0) return false;
    for (int p = 0; p < pcurveCount; ++p) {
      QelGeometry* pcurve = FindReplayObjectFromTag(head.factory, head.manager.get(),
                                                    static_cast<unsigned>(in.Long("CurveTag")));
      pcurves.Append(pcurve && pcurve->IsATypeOf(QelPCurveType) ? static_cast<QelPCurve*>(pcurve)
                                                                : nullptr);
    }
  } catch (const QelStreamError&) {
    return false;
  }
  return true;
}

/// The localizer that the topology's call-backs make of the cells, if they make one.
void AdoptLocalizer(QelCCVCleanerV2Cxx& base, QelGeoFactory* factory,
                    QelSoftwareConfiguration* configuration, const QelList<QelFace*>& faces,
                    const QelList<QelPCurve*>& pcurves) {
  QelAutomaticTopologyCallBacks callBacks;
  // Without call-backs the cleaner simply keeps no localizer, and the load still succeeds.
  if (!callBacks.Get()) return;
  if (QelLocalizer2DFrom3D* localizer =
          callBacks.Get()->CreateLocalizer(factory, configuration, faces, pcurves)) {
    base.AdoptLocalizer(localizer);
  }
}

}  // namespace

// Rebuilds the cleaner in stream order: common part, version, wire, settings, localizer. The
// cleaner stays in a unique pointer until the end, so a null answer halfway also frees it.
extern "C" QelVyrOperator* QelLoadQelCCVCleanerV2(QelVyrStream& stream, short /*levelOfRuntime*/,
                                                  short /*versionOfStream*/) {
  QelCleanerRecordHead head(stream);
  QelGeoFactory* factory = head.factory;
  if (!factory) {
    QelVyrnull();
    return nullptr;
  }
  const QelStreamHeader header = stream.OpenReadStreamHeader(1);
  QelSoftwareConfiguration* configuration = head.data.GetSoftwareConfiguration();
  // Taken while the head still holds the manager; `HandTo` gives it away at the end.
  const double ratio = head.manager->GetScaleRatio();
  EchoedReader in(stream);
  const short version = in.Short("iVersion");
  if (version > kRecordVersion) {
    QelVyrOutput::GetOut() << "QelLoadQelCCVCleaner, version replay=" << version
                           << " version soft=" << kRecordVersion << " some information will be lost"
                           << std::endl;
    qelvyrerror();
  }
  // Version numbers start at 1, so zero or a negative number is not taken as a record.
  if (version < 1) return nullptr;
  QelCCVCleanerV2Cxx* base = nullptr;
  std::unique_ptr<QelCCVCleanerV2> cleaner = LoadCleaner(in, head, configuration, base);
  if (!cleaner) return nullptr;
  const short dimension = ReadSettings(in, *base, ratio);
  QelList<QelFace*> faces;
  QelList<QelPCurve*> pcurves;
  const short localizerType = in.Short("LocalizerType");
  // A localizer that cannot be read makes the whole load fail, so that no cleaner is replayed
  // without the cells it was recorded with.
  if (localizerType == 1 && !ReadLocalizerCells(in, head, faces, pcurves)) return nullptr;
  // Only a dimension of 2 or 3 can size the laws.
  if (dimension != 2 && dimension != 3) return nullptr;
  // A new cleaner already has dimension 3, so in practice only 2 is set here.
  if (dimension != 3) base->SetCurrentDim(dimension);
  if (localizerType == 1) AdoptLocalizer(*base, factory, configuration, faces, pcurves);
  stream.CloseReadStreamHeader(header);
  // Comes after the last lookup by tag, which needs the manager that this call gives away, and
  // after the localizer is in place.
  head.HandTo(*base);
  // The caller becomes the owner of the cleaner.
  return cleaner.release();
}
QEL_EXPORT_FUNCTION(QelLoadQelCCVCleanerV2);

}  // namespace galvorn
