/*
 * Records an extrapolation run in a replay stream, rebuilds the operator from that record, and
 * compares and prints its laws. The guides go into the record as wire bodies: CreateDebugWireBody
 * makes them on the way out, and WireBodyToCompositeCurve turns them back into curves on the way
 * in. The loader must read the fields in the order and width in which WriteInput puts them, since
 * it walks the stream in step with it. Both checks of a result end in CompareExtrapolatedLaw,
 * which evaluates two laws at matching points of two guides.
 */
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/core/object.h"
#include "galvorn/core/replay/stream_factory.h"
#include "galvorn/core/topology_call_backs.h"
#include "galvorn/curve/cleaning/cleaner/replay_objects.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/mapping.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/base/exported_function.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/numerics/function/debug_tool.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/replay/replay_extension.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/topology/body.h"
#include "galvorn/platform/topology/top_data.h"
#include "galvorn/sweep/frame/law_loaders.h"
#include "galvorn/sweep/frame/moving_frame_factories.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "sweep/frame/law/law_extrapolation.h"

// The record of a law extrapolation, its loader, the check of a replayed result and the dumps.

namespace galvorn {

namespace {

constexpr short kLevelOfRuntime = 1;
constexpr short kVersionOfStream = 1;
// First field of the input record. The loader still reads a record with a higher number, say 2
// against 1, but first prints that information will be lost.
constexpr short kInputVersion = 1;

// Null gives 0, so the record keeps its three tag fields even when a body or the law is missing.
unsigned TagOf(const QelGeometry* object) { return object ? object->GetPersistentTag() : 0u; }

/// Writes a number of the record and traces it.
void WriteTraced(QelVyrStream& stream, int value, const char* label, bool isShort) {
  QelVyrOutput::GetOut() << "write in stream, " << (isShort ? "(short)  " : "(long)   ") << "   "
                         << value << " " << label << "\n";
  // The width must be the one the loader uses for the same field: short for iVersion, long for the
  // three tags.
  if (isShort) {
    stream.WriteShort(static_cast<short>(value), label);
  } else {
    stream.WriteLong(value, label);
  }
}

int ReadTraced(QelVyrStream& stream, const char* label, bool isShort) {
  const int value = isShort ? stream.ReadShort(label) : stream.ReadLong(label);
  QelVyrOutput::GetOut() << "read  in stream, " << (isShort ? "(short)  " : "(long)   ") << "   "
                         << value << " " << label << "\n";
  return value;
}

/// The debug topology call-backs for the life of the scope, or none.
class DebugCallBacks {
 public:
  // One function does both jobs: it gets the address of a null pointer here and of the filled
  // pointer in the destructor, so _CallBacks must be null before this call.
  DebugCallBacks() { CreateOrRemoveDebugAutomaticQelFrFTopologyCallBacks(&_CallBacks); }
  ~DebugCallBacks() {
    // Without this test, a scope that got no call-backs would repeat the constructor's call with a
    // null pointer.
    if (_CallBacks) CreateOrRemoveDebugAutomaticQelFrFTopologyCallBacks(&_CallBacks);
  }
  // A copy would pass the same call-backs to the removal twice.
  DebugCallBacks(const DebugCallBacks&) = delete;
  DebugCallBacks& operator=(const DebugCallBacks&) = delete;
  QelFrFTopologyCallBacks* Get() const { return _CallBacks; }

 private:
  QelFrFTopologyCallBacks* _CallBacks = nullptr;
};

}  // namespace

QelExtVyrReplay* QelExtrapolLaw::IsRecordable(short& levelOfRuntime, short& versionOfStream) {
  return QelFrFOpStreamFactory::ForRecording(levelOfRuntime, versionOfStream, kLevelOfRuntime,
                                             kVersionOfStream);
}

void QelExtrapolLaw::MakeWireBodies() {
  // Each body is tested on its own, so a dump after a record reuses the bodies already made. One
  // that could not be made stays null and is tried again at the next call.
  if (!_ReferenceBody) {
    _ReferenceBody = CreateDebugWireBody(this, _ReferenceGuide, "QelAdvancedLawUtilitiesBodyRef");
  }
  if (!_NewBody) _NewBody = CreateDebugWireBody(this, _NewGuide, "QelAdvancedLawUtilitiesBodyNew");
}

void QelExtrapolLaw::WriteInput(QelVyrStream& stream) {
  // Only kByRun changes. An operator built by the loader keeps kByLoader, because that mark says
  // its guides are its own to remove.
  if (_Origin == kByRun) _Origin = kWritten;
  // This comes before the tags are taken, as a body not yet made would be recorded with tag 0.
  MakeWireBodies();
  const QelStreamHeader header = stream.OpenWriteStreamHeader(1);
  WriteTraced(stream, kInputVersion, "iVersion", true);
  QelSoftwareConfiguration* configuration = GetSoftwareConfiguration();
  // The flag tells the loader whether a streamed configuration follows; without it the loader
  // could not know where the tags begin.
  stream.WriteLong(configuration ? 1 : 0, "");
  if (configuration) QelExtVyrReplay::StreamConfig(configuration, stream);
  WriteTraced(stream, static_cast<int>(TagOf(_ReferenceBody)), "WireRefTag", false);
  WriteTraced(stream, static_cast<int>(TagOf(_NewBody)), "WireNewTag", false);
  WriteTraced(stream, static_cast<int>(TagOf(_InputLaw)), "InitialLawTag", false);
  stream.WriteLong(3, "");
  // The reference body stays first, because the loader takes the factory from the first object of
  // the block.
  const QelGeometry* objects[3] = {_ReferenceBody, _NewBody, _InputLaw};
  stream.WriteGeometryBlock(std::span<const QelGeometry* const>(objects, 3), "InputGeometry");
  stream.CloseWriteStreamHeader(header);
}

void QelExtrapolLaw::WriteOutput(QelVyrStream& stream) {
  // Count, then block: ValidateOutput reads them in this order and takes the first object as the
  // recorded law.
  stream.WriteLong(1, "");
  const QelGeometry* output = _OutputLaw;
  stream.WriteGeometryBlock(std::span<const QelGeometry* const>(&output, 1), "OutputGeometry");
}

QelVyrOperator* LoadExtrapolLaw(QelVyrStream& stream) {
  QelVyrOutput& out = QelVyrOutput::GetOut();
  const QelStreamHeader header = stream.OpenReadStreamHeader(1);
  const int version = ReadTraced(stream, "iVersion", true);
  if (version > kInputVersion) {
    out << "QelLoadQelExtrapolLaw, version replay=" << version << " version soft=" << 1
        << " some information will be lost"
        << "\n";
  }
  QelFrFConfiguration configuration;
  // With 0 the run had no configuration and nothing more to read for it, so a new one is made. A
  // replayed operator can thus have a configuration where the recorded one had none.
  if (stream.ReadLong("") == 0) {
    QelSoftwareConfiguration* created = QelCreateSoftwareConfiguration(3);
    configuration.SetSoftwareConfiguration(created);
    QelSoftwareConfigurationRelease(created);  // the operator holds its own reference
  } else {
    configuration.SetSoftwareConfiguration(QelExtVyrReplay::UnStreamConfig(stream));
  }
  // WriteInput cast the unsigned tags to int. Casting back restores them, even a tag above
  // 2147483647, which travels as a negative number.
  const unsigned referenceTag = static_cast<unsigned>(ReadTraced(stream, "WireRefTag", false));
  const unsigned newTag = static_cast<unsigned>(ReadTraced(stream, "WireNewTag", false));
  const unsigned lawTag = static_cast<unsigned>(ReadTraced(stream, "LawTag", false));
  const int count = stream.ReadCount("");
  const std::vector<QelGeometry*> objects = stream.ReadGeometryBlock(count, "InputGeometry");
  // Everything below needs the factory, so a short block or a null first object stops the load
  // here. The other two objects are looked up by tag and may turn out null.
  if (objects.size() < 3 || !objects[0] || !objects[0]->GetFactory()) QelVyrRaiseNull();
  QelGeoFactory* factory = objects[0]->GetFactory();
  // An object of another type becomes null in the cast, and a null body then gives a null guide.
  auto* referenceBody =
      dynamic_cast<QelBody*>(FindReplayObjectFromTag(factory, nullptr, referenceTag));
  auto* newBody = dynamic_cast<QelBody*>(FindReplayObjectFromTag(factory, nullptr, newTag));
  auto* law = dynamic_cast<QelLaw*>(FindReplayObjectFromTag(factory, nullptr, lawTag));

  QelSoftwareConfiguration* held = configuration.GetSoftwareConfiguration();
  // The unique_ptr destroys the operator if a later step throws; at the end, release() passes
  // ownership to the caller.
  auto op = std::make_unique<QelExtrapolLaw>(factory, held);
  QelFrFCompositeCurve* referenceGuide = WireBodyToCompositeCurve(op.get(), referenceBody);
  QelFrFCompositeCurve* newGuide = WireBodyToCompositeCurve(op.get(), newBody);
  if (referenceGuide) referenceGuide->SetSoftwareConfiguration(held);
  if (newGuide) newGuide->SetSoftwareConfiguration(held);
  // With the bodies set, MakeWireBodies has nothing to make, and a new record or dump of this
  // operator uses the bodies that were read.
  op->_ReferenceBody = referenceBody;
  op->_NewBody = newBody;
  if (op->_Origin == QelExtrapolLaw::kByRun) op->_Origin = QelExtrapolLaw::kByLoader;
  op->_InputLaw = law;
  op->SetGuides(referenceGuide, newGuide);
  op->_OutputLaw = nullptr;
  stream.CloseReadStreamHeader(header);
  return op.release();
}

QelVyrOperator* QelLoadQelExtrapolLaw(QelVyrStream& stream, short /*levelOfRuntime*/,
                                      short /*versionOfStream*/) {
  // The level and version arguments are not consulted; the loader goes by the iVersion field of
  // the record itself.
  return LoadExtrapolLaw(stream);
}
QEL_EXPORT_FUNCTION(QelLoadQelExtrapolLaw);

QelVyrOperator::QelCheckDiagnostic QelExtrapolLaw::CheckOutput(QelVyrOutput& /*output*/) {
  // The input law on the reference guide is set against the output law on the new one. If a guide
  // or a law is null, the comparison returns false and the answer is QelCheckOK.
  return CompareExtrapolatedLaw(this, _ReferenceGuide, _NewGuide, _InputLaw, _OutputLaw, 1)
             ? QelCheckKO
             : QelCheckOK;
}

bool QelExtrapolLaw::ValidateOutput(QelVyrStream& stream, QelVyrOutput& output, int /*version*/) {
  const int count = stream.ReadCount("");
  const std::vector<QelGeometry*> objects = stream.ReadGeometryBlock(count, "InputGeometry");
  auto* recorded = objects.empty() ? nullptr : dynamic_cast<QelLaw*>(objects[0]);
  // Both laws belong to the new guide, so it is passed twice and each sample is projected onto the
  // curve it came from. With either law missing there is no comparison and the result is true.
  if (recorded && _OutputLaw &&
      CompareExtrapolatedLaw(this, _NewGuide, _NewGuide, recorded, _OutputLaw, 1)) {
    output << "Comparison diagnostic : " << 1 << "\n";
    return false;
  }
  return true;
}

void QelExtrapolLaw::Dump(QelVyrOutput& out) {
  MakeWireBodies();
  out << "WireRef :" << static_cast<const void*>(_ReferenceBody) << " #" << TagOf(_ReferenceBody)
      << "\n";
  out << "GuideRef:" << static_cast<const void*>(_ReferenceGuide) << "\n";
  if (_ReferenceGuide) _ReferenceGuide->Dump("CCV Guide Ref", &out);
  out << "WireNew :" << static_cast<const void*>(_NewBody) << " #" << TagOf(_NewBody) << "\n";
  out << "GuideNew:" << static_cast<const void*>(_NewGuide) << "\n";
  if (_NewGuide) _NewGuide->Dump("CCV Guide New", &out);
  out << "Law     :" << static_cast<const void*>(_InputLaw) << " #" << TagOf(_InputLaw) << "\n";
  DumpLaw(this, out, _InputLaw, nullptr);
}

void QelExtrapolLaw::DumpOutput(QelVyrOutput& out) {
  out << "ExtrapolatedLaw:" << static_cast<const void*>(_OutputLaw) << " #" << TagOf(_OutputLaw)
      << "\n";
  DumpLaw(this, out, _OutputLaw, nullptr);
}

// ---- The comparison ----

namespace {

/// Frames and mappings of the two guides, for the life of one comparison.
struct ComparisonFrames {
  // The frames are created with this owner. It outlives them, since members are destroyed after
  // the destructor body has removed the frames.
  QelFrFObject owner;
  QelFrFMovingFrame* frameA = nullptr;
  QelFrFMovingFrame* frameB = nullptr;
  QelFrFCompositeCurveMapping* mappingA = nullptr;
  QelFrFCompositeCurveMapping* mappingB = nullptr;

  ComparisonFrames(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                   QelFrFCompositeCurve* a, QelFrFCompositeCurve* b)
      : owner(factory, configuration) {
    frameA = CreateOrthoMovingFrame(owner, a, 1);
    frameB = CreateOrthoMovingFrame(owner, b, 1);
    mappingA = CreatePreciseCompositeCurveMapping(a);
    mappingB = CreatePreciseCompositeCurveMapping(b);
  }
  ~ComparisonFrames() {
    Remove(frameA);
    Remove(frameB);
    PrivRemove(mappingA);
    PrivRemove(mappingB);
  }
  ComparisonFrames(const ComparisonFrames&) = delete;
  ComparisonFrames& operator=(const ComparisonFrames&) = delete;

  bool IsComplete() const { return frameA && frameB && mappingA && mappingB; }
};

}  // namespace

bool CompareExtrapolatedLaw(QelExtrapolLaw* op, QelFrFCompositeCurve* guideA,
                            QelFrFCompositeCurve* guideB, QelLaw* lawA, QelLaw* lawB, int on) {
  if (!on || !guideA || !guideB || !lawA || !lawB) return false;
  QelGeoFactory* factory = op ? op->GetFactory() : nullptr;
  QelSoftwareConfiguration* configuration = op ? op->GetSoftwareConfiguration() : nullptr;
  const QelTolerance& tolerance = factory ? *factory->GetTolerance() : QelGetDefaultTolerance();
  const double farDistance = tolerance.GetResolution();
  // On a closed guide the start and the end are one point, and a projection may land on either.
  // The operator's reference guide is asked too, because ValidateOutput passes only the new guide.
  const bool closed = guideA->IsClosed() != 0 ||
                      (op && op->GetReferenceGuide() && op->GetReferenceGuide()->IsClosed());
  double valueTolerance = 1e-5;
  int o1 = 0, o2 = 0, o3 = 0;
  // For example, with o1 = 1 and a scale of 1000 the tolerance becomes 0.01; with o1 = 0 it stays
  // 1e-5.
  if (QelLawUtilities(factory, configuration).GetScaleOption(lawA, o1, o2, o3) && o1 != 0) {
    valueTolerance *= std::pow(tolerance.GetScale(), o1);
  }
  const ComparisonFrames frames(factory, configuration, guideA, guideB);
  if (!frames.IsComplete()) return false;
  auto* compositeA = dynamic_cast<QelCompositeLaw*>(lawA);
  auto* compositeB = dynamic_cast<QelCompositeLaw*>(lawB);
  QelVyrOutput& out = QelVyrOutput::GetOut();
  int errors = 0;
  bool previousCounted = false;
  double t = 0, tPrevious = 0, uPrevious = 0;
  for (int i = 1; i <= 101; ++i, t += 0.01) {
    double sample = t;
    if (i == 1 && closed) sample = 0.0001;
    // The last sample is set outright, because adding 0.01 a hundred times does not give exactly
    // 1. A closed guide stops at 0.9999, clear of the seam.
    if (i == 101) sample = closed ? 0.9999 : 1.0;
    QelFrFCCvParam positionA;
    frames.frameA->GetCcvParam(sample, positionA);
    const QelMathPoint pointA = guideA->EvalPoint(positionA);
    const double valueA = compositeA && i > 1 ? compositeA->Eval(sample, 0) : lawA->Eval(sample);
    int ok = 0;
    const double u = frames.frameB->ProjectPointSingleParam(factory, pointA, ok);
    // A shift is a projection that runs back or advances more than twice as fast as the sample.
    // From 0.30 to 0.31 on A, a move from 0.30 to 0.35 on B is a shift, and so is a move to 0.29;
    // a move to 0.315 is not.
    const bool shift = (u - uPrevious) > 2 * (sample - tPrevious) || u - uPrevious < 0;
    // A difference just before a jump is put down to the jump and taken back. The count cannot
    // fall below zero, since previousCounted means that one was added on the last pass. The arrow
    // already printed for it stays in the trace.
    if (previousCounted && shift) --errors;
    QelFrFCCvParam positionB;
    frames.frameB->GetCcvParam(u, positionB);
    const QelMathPoint pointB = guideB->EvalPoint(positionB);
    const double valueB = compositeB && i > 1 && !shift ? compositeB->Eval(u, 0) : lawB->Eval(u);
    const double distance = (pointA - pointB).Norm();
    const bool far = distance > farDistance;
    bool counted = false;
    // A point of A farther from B than the resolution has no counterpart there, so its values are
    // traced but not counted.
    if (far) {
      out << "Error projection " << pointA << " on new guide in " << pointB
          << " dist = " << distance << " (far: ignored)"
          << "\n";
    } else if (std::fabs(valueB - valueA) > valueTolerance && !shift) {
      qelvyrerror();
      counted = true;
      ++errors;
    }
    out << " ControlLaw"
        << " ParamRef=" << sample << " ParamNew=" << u << " Point=" << pointA
        << " Dist=" << distance << " ValRef=" << valueA << " ValNew=" << valueB
        << " Delta=" << valueB - valueA;
    if (far) out << "(far: ignored)";
    if (shift) out << "(shift: ignored)";
    if (counted) out << " <----- ";
    out << "\n";
    previousCounted = counted;
    // Updated for ignored samples too, so a jump marks one sample only: after 0.30 to 0.35, a step
    // to 0.36 counts as regular again.
    tPrevious = sample;
    uPrevious = u;
  }
  return errors != 0;
}

// ---- Wire bodies and dumps ----

QelBody* CreateDebugWireBody(QelExtrapolLaw* op, QelFrFCompositeCurve* chain, const char* name) {
  if (!chain) return nullptr;
  const DebugCallBacks callBacks;
  if (!callBacks.Get()) return nullptr;
  QelFrFCompositeCurve* copy = nullptr;
  QelRawCollint refitted;
  CreateCompositeCurve_Streamable(chain, copy, &refitted);
  QelBody* body = nullptr;
  // The body is built from the streamable copy if there is one, else from the chain itself.
  callBacks.Get()->CreateBodyFromCurve(op ? op->GetFactory() : nullptr,
                                       op ? op->GetSoftwareConfiguration() : nullptr,
                                       copy ? copy : chain, body);
  if (body && name) callBacks.Get()->SetBodyName(body, name);
  // The copy was needed only to build the body. The test against chain keeps the caller's guide
  // from being removed.
  if (copy && copy != chain) Remove(copy);
  return body;
}

QelFrFCompositeCurve* WireBodyToCompositeCurve(QelExtrapolLaw* op, QelBody* body) {
  if (!body) return nullptr;
  const DebugCallBacks callBacks;
  if (!callBacks.Get()) return nullptr;
  QelTopData data(op ? op->GetSoftwareConfiguration() : nullptr);
  return callBacks.Get()->CreateCurveFromBody(&data, body);
}

void DumpLaw(QelExtrapolLaw* /*op*/, QelVyrOutput& out, const QelLaw* law,
             const QelLaw* reference) {
  if (!law) return;
  const int n = law->GetNumberOfParams();
  // Breaks are paired by index, which has a meaning only when both laws have the same number of
  // them.
  const bool withReference = reference && reference != law && reference->GetNumberOfParams() == n;
  for (int i = 1; i <= n - 1; ++i) {
    const double p0 = law->GetParam(i - 1);
    const double p1 = law->GetParam(i);
    // The end samples sit slightly inside the arc, so that a break is not read from the
    // neighbouring arc. On [0, 0.5] the five values are taken at 0.000005, 0.125, 0.25, 0.375 and
    // 0.499995.
    const double h = (p1 - p0) / 100000;
    out << " Eval on domain " << i << "[" << p0 << "," << p1 << "]: ";
    for (const double t :
         {p0 + h, 0.75 * p0 + 0.25 * p1, (p0 + p1) / 2, 0.25 * p0 + 0.75 * p1, p1 - h}) {
      out << law->Eval(t) << " ";
    }
    if (withReference) {
      out << " deltadomain=[" << p0 - reference->GetParam(i - 1) << ","
          << p1 - reference->GetParam(i) << "]";
    }
    out << "\n";
  }
  // At least two breaks are needed to form the interval; with none, GetParam would be asked for
  // index -1.
  if (const QelMathFunctionX* whole = law->GetFunction(); whole && n >= 2) {
    QelMathFunctionDebugTool(out).SampleDump(
        *whole, QelMathInterval(law->GetParam(0), law->GetParam(n - 1)), 30, 0);
  }
}

}  // namespace galvorn
