/*
 * Records the inputs of the two C0 computations to a stream and rebuilds a ready-to-run operator
 * from such a record. For each computation, WriteInput and the matching loader form a pair: the
 * base record comes first, then tags, counts and values in one fixed order that both sides must
 * share. The loaders find geometry again by tag, set the operator up under a configuration level,
 * and answer null when an input cannot be found or a count is impossible. Dump and DumpOutput
 * print the state before and after a run for comparison.
 */
#include <cstdio>
#include <memory>

#include "galvorn/core/replay/loader.h"
#include "galvorn/core/replay/stream_factory.h"
#include "galvorn/extrusion/c0_computations.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/analysis/intersection.h"
#include "galvorn/platform/base/exported_function.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/replay/scale_manager.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

namespace {

constexpr short kLevelOfRuntime = 1;
// Raise this when WriteInput gains a field, and have the loader read that field only from the new
// version on, as it does for ForcedConvergeInit from version 2.
constexpr short kMeridianVersion = 2;
constexpr short kPointVersion = 1;
constexpr const char* kDashes = "----------------------------------------";

/// Each value written or read is traced on one line; nothing is formatted while the trace is off.
template <class Value>
void TraceValue(bool reading, const char* type, const Value& value, const char* label) {
  QelVyrOutput& out = QelVyrOutput::GetOut();
  if (!out.IsActive()) return;
  out << (reading ? "read  in stream, " : "write in stream, ") << type << "   " << value << " "
      << label << std::endl;
}

// The write helpers trace before writing; the read helpers can trace only afterwards, once the
// value is known.
void WriteLong(QelVyrStream& stream, int value, const char* label) {
  TraceValue(false, "(long)   ", value, label);
  stream.WriteLong(value, label);
}
void WriteDouble(QelVyrStream& stream, double value, const char* label) {
  TraceValue(false, "(double)   ", value, label);
  stream.WriteDouble(value, label);
}
void WriteShort(QelVyrStream& stream, short value, const char* label) {
  TraceValue(false, "(short)  ", value, label);
  stream.WriteShort(value, label);
}
int ReadLong(QelVyrStream& stream, const char* label) {
  const int value = stream.ReadLong(label);
  TraceValue(true, "(long)   ", value, label);
  return value;
}
double ReadDouble(QelVyrStream& stream, const char* label) {
  const double value = stream.ReadDouble(label);
  TraceValue(true, "(double)   ", value, label);
  return value;
}
short ReadShort(QelVyrStream& stream, const char* label) {
  const short value = stream.ReadShort(label);
  TraceValue(true, "(short)  ", value, label);
  return value;
}

// Null or invalid geometry is written as tag 0, so writing a record goes on even when an input is
// gone; the loader is the one to refuse it.
unsigned TagOf(const QelGeometry* geometry) {
  return geometry && IsValidGeometricObject(geometry) ? geometry->GetPersistentTag() : 0;
}

/// Traces why a loader answers null.
std::nullptr_t Refuse(const char* loader, const char* why) {
  // The nullptr_t result converts to the loader's pointer type, so a loader can trace and leave in
  // one return statement.
  QelVyrOutput::GetOut() << "Error: " << loader << " " << why << std::endl;
  return nullptr;
}

/// A count of items of `itemBytes` each that the rest of the stream can hold; -1 otherwise.
int CheckedCount(QelVyrStream& stream, int count, int itemBytes) {
  // The product is taken in long long because a large count would overflow int: 100000000 items of
  // 36 bytes make 3600000000. With 72 bytes left and 36 per item, a count of 2 passes and 3 gives
  // -1. Zero is a valid count.
  if (count < 0 ||
      static_cast<long long>(count) * itemBytes > static_cast<long long>(stream.GetBytesLeft())) {
    return -1;
  }
  return count;
}

/// What both loaders read first: the common record, in a factory at the scale of the replay.
struct CommonRecord {
  // Owned here while loading, so a loader that refuses frees it on return. On success the loader
  // releases it to the new operator.
  std::unique_ptr<QelVyrZmtScaleManager> manager = std::make_unique<QelVyrZmtScaleManager>();
  QelGeoFactory* factory = nullptr;
  QelTopData data;

  // The locals only receive the parts of the common record that the loaders do not use; factory
  // and data are what is kept. False means no factory was obtained, and the loader must stop
  // there.
  bool Read(QelVyrStream& stream) {
    int freezeMode = 0;
    QelListPtrQelGeometry inputs, outputs;
    QelBody* result = nullptr;
    QelTopOperator::LoadInOutput(stream, factory, data, freezeMode, inputs, outputs, result,
                                 manager.get());
    if (!factory) QelVyrnull();
    return factory != nullptr;
  }

  template <class Kind>
  Kind* Resolve(unsigned tag) const {
    // The scale manager is asked first and the factory only when it knows no such tag. The loaders
    // must test the result for null.
    QelGeometry* found = manager->FindObjectFromTag(tag);
    if (!found && factory) found = factory->FindObjectFromTag(tag);
    return QelCast<Kind>(found);
  }
};

/// The configuration of the record, or the one of level 0.
struct LoadConfiguration {
  QelSoftwareConfiguration* configuration;
  // Has to stay declared after configuration: members are initialised in declaration order, and
  // this one is computed from the pointer.
  bool made;
  explicit LoadConfiguration(const QelTopData& data)
      : configuration(data.GetSoftwareConfiguration()), made(configuration == nullptr) {
    if (made) configuration = QelExtruderGetVyrSoftwareConfiguration(0, nullptr);
  }
  // Only a configuration obtained by this object is released; one that came with the record is
  // left alone.
  ~LoadConfiguration() {
    if (made) QelSoftwareConfigurationRelease(configuration, nullptr);
  }
};

}  // namespace

const QelString& GetQelExtruderC0MeridianCurveComputerDefaultOperatorId() {
  // The static string lives until the program ends, which lets GetOperatorId return its address.
  static const QelString identifier("QelExtruderC0MeridianCurveComputer");
  return identifier;
}

const QelString& GetQelExtruderC0PointComputerDefaultOperatorId() {
  static const QelString identifier("QelExtruderC0PointComputer");
  return identifier;
}

// Compares the level asked for with the level the configuration reports. The diagnostic is 1 when
// they agree, 3 when the reported level is the one of GetKqfVyrLevel, and 2 for any other
// mismatch. A mismatch is printed and raised as an error, but the configuration is still returned.
// The diagnostic pointer may be null.
QelSoftwareConfiguration* QelExtruderGetVyrSoftwareConfiguration(short level, int* diagnostic) {
  QelSoftwareConfiguration* configuration = GetVyrSoftwareConfiguration(level);
  const short obtained = GetVyrLevel(configuration, "");
  int answer = 1;
  if (obtained != level) {
    answer = obtained == GetKqfVyrLevel() ? 3 : 2;
    std::printf(
        " *** QelExtruderGetVyrSoftwareConfiguration GetVyrSoftwareConfiguration/GetVyrLevel "
        "inconsistency  expected = %d obtained = %d (May be due to inconsistent platform "
        "software with QelCX_MEMORY=levelkqf)\n",
        level, obtained);
    qelvyrerror();
  }
  if (diagnostic) *diagnostic = answer;
  return configuration;
}

// ---- The meridian computation ----

const QelString* QelExtruderC0MeridianCurveComputer::GetOperatorId() const {
  return &GetQelExtruderC0MeridianCurveComputerDefaultOperatorId();
}

QelExtVyrReplay* QelExtruderC0MeridianCurveComputer::IsRecordable(short& levelOfRuntime,
                                                                  short& versionOfStream) {
  return QelFrFOpStreamFactory::ForRecording(levelOfRuntime, versionOfStream, kLevelOfRuntime,
                                             kMeridianVersion);
}

// The order of the writes is the format: the loader reads the same fields one after the other, so
// a change here needs the same change there and a new version.
void QelExtruderC0MeridianCurveComputer::WriteInput(QelVyrStream& stream) {
  QelTopOperator::WriteInput(stream);
  _Recorded = true;
  WriteLong(stream, static_cast<int>(TagOf(_Surface1)), "Surf1");
  WriteLong(stream, static_cast<int>(TagOf(_Surface2)), "Surf2");
  // Seeds are written only when both sets hold exactly _InitCount of them, so the loop can index
  // both alike. With _InitCount 2 and sizes 2 and 1, the count written is 0 and no seed follows.
  const int count =
      _Inits1.GetSize() == _InitCount && _Inits2.GetSize() == _InitCount ? _InitCount : 0;
  WriteLong(stream, count, "NbInits");
  // The parameter sets count from 1, while _Signs below counts from 0.
  for (int i = 1; i <= count; ++i) {
    WriteDouble(stream, _Inits1.Get(i).GetU(), "U1");
    WriteDouble(stream, _Inits1.Get(i).GetV(), "V1");
    WriteDouble(stream, _Inits2.Get(i).GetU(), "U2");
    WriteDouble(stream, _Inits2.Get(i).GetV(), "V2");
  }
  // Signs go with seeds: 2 seeds and 3 signs write 2 signs, while 2 seeds and 1 sign write none.
  const int signs = count != 0 && static_cast<int>(_Signs.size()) >= count ? count : 0;
  WriteLong(stream, signs, "NbSigns");
  for (int i = 0; i < signs; ++i) WriteShort(stream, static_cast<short>(_Signs[i]), "Sign");
  WriteLong(stream, _ForcedConvergeInit ? 1 : 0, "ForcedConvergeInit");
}

void QelExtruderC0MeridianCurveComputer::Dump(QelVyrOutput& output) {
  output << "----- QelExtruderC0MeridianCurveComputer" << std::endl;
  output << " VyrLevel           :" << GetVyrLevel(GetSoftwareConfiguration(), "") << std::endl;
  output << " SweepTopoSpec      :" << int(_SweepTopoSpec) << std::endl;
  output << " NonCutting         :" << int(_NonCutting) << std::endl;
  output << " OnlyBetweenInits   :" << int(_OnlyBetweenInits) << std::endl;
  output << " NbInits            :" << _InitCount << std::endl;
  output << " ForcedConvergeInit :" << int(_ForcedConvergeInit) << std::endl;
  if (_Intersection) {
    output << "----- QelIntersectionSurSur (dump may be partial)" << std::endl;
    _Intersection->Dump(output);
  }
  output << kDashes << std::endl;
}

// Prints the counts of the run beside the values expected, which are one curve and as many exits
// as initial points, and marks those that differ. The length is computed only when there is a
// curve.
void QelExtruderC0MeridianCurveComputer::DumpOutput(QelVyrOutput& output) {
  output << "QelExtruderC0MeridianCurveComputer output" << std::endl;
  if (_Intersection) {
    output << "----- QelIntersectionSurSur (dump may be partial or erroneous (lost exits))"
           << std::endl;
    _Intersection->DumpOutput(output);
  }
  output << "----- QelExtruderC0MeridianCurveComputer" << std::endl;
  output << "----- NbCurves = " << _CurveCount << (_CurveCount != 1 ? " <--- Should be 1" : "")
         << std::endl;
  output << "----- NbExit   = " << _ExitCount;
  if (_ExitCount != _InitCount) output << " <--- Should be " << _InitCount;
  output << std::endl;
  CheckExits(&output);
  output << "----- RunRattrapInitExit = " << int(_CatchUpRun) << std::endl;
  output << "-----  PbRattrapInitExit = " << int(_CatchUpFailed) << std::endl;
  if (_Curve)
    output << " EdgeCurve length: " << QelMassProperties1D(_Curve).GetLength() << std::endl;
  output << std::endl << kDashes << std::endl;
}

// C linkage keeps the exported name unmangled: it is QelLoad followed by the operator identifier.
// The runtime level is accepted but not used.
extern "C" QelVyrOperator* QelLoadQelExtruderC0MeridianCurveComputer(QelVyrStream& stream,
                                                                     short /*levelOfRuntime*/,
                                                                     short versionOfStream) {
  // A newer record is reported, then loading goes on with the fields known here.
  if (versionOfStream > kMeridianVersion) {
    QelVyrOutput::GetOut() << " QelLoadQelExtruderC0MeridianCurveComputer version"
                           << kMeridianVersion << " unable to read full data for replay version "
                           << versionOfStream << " (lost data)" << std::endl;
    qelvyrerror();
  }
  CommonRecord common;
  if (!common.Read(stream)) return Refuse("C0 computation loader", "finds no factory");
  auto* surface1 = common.Resolve<QelSurface>(static_cast<unsigned>(ReadLong(stream, "Surf1")));
  auto* surface2 = common.Resolve<QelSurface>(static_cast<unsigned>(ReadLong(stream, "Surf2")));
  constexpr const char* kLoader = "QelLoadQelExtruderC0MeridianCurveComputer";
  if (!surface1 || !surface2) return Refuse(kLoader, "misses a surface");  // tag 0 or unknown
  // Each seed is counted as four doubles of 9 bytes, 36 in all, and checked against what is left
  // before the loop starts.
  const int count = CheckedCount(stream, ReadLong(stream, "NbInits"), 4 * 9);
  if (count < 0) return Refuse(kLoader, "reads an impossible count of initial points");
  const double ratio = common.manager->GetScaleRatio();
  QelSetOfSurParams inits1, inits2;
  for (int i = 0; i < count; ++i) {
    // A braced list is evaluated from left to right, so the four reads follow the order of the
    // writes. Passing the reads as function arguments would not guarantee that.
    double values[4] = {ReadDouble(stream, "U1"), ReadDouble(stream, "V1"),
                        ReadDouble(stream, "U2"), ReadDouble(stream, "V2")};
    // The seeds must follow the scale of the replayed geometry: with a ratio of 0.001, a recorded
    // U of 250 becomes 0.25.
    if (ratio != 1) {
      for (double& value : values) value *= ratio;
    }
    inits1.Append(surface1->CreateParam(values[0], values[1]));
    inits2.Append(surface2->CreateParam(values[2], values[3]));
  }
  const int signs = CheckedCount(stream, ReadLong(stream, "NbSigns"), 3);
  if (signs < 0) return Refuse(kLoader, "reads an impossible count of signs");
  // The signs are not passed on to the operator, but they have to be consumed because
  // ForcedConvergeInit comes after them. A value other than 5 is traced as lost.
  for (int i = 0; i < signs; ++i) {
    const short sign = ReadShort(stream, "Sign");
    if (sign != 5) {
      QelVyrOutput::GetOut() << "QelLoadQelExtruderC0MeridianCurveComputer Sign lost: " << sign
                             << std::endl;
    }
  }
  // The version test comes first so that nothing is read from a version 1 record, which has no
  // such field; the flag is then false.
  const bool forced = versionOfStream >= 2 && ReadLong(stream, "ForcedConvergeInit") != 0;

  // Held as a local to keep the configuration alive until the operator is fully set up.
  const LoadConfiguration configuration(common.data);
  const short level = GetVyrLevel(configuration.configuration, "");
  auto computer =
      std::make_unique<QelExtruderC0MeridianCurveComputer>(common.factory, &common.data);
  computer->SetSurfaces(surface1, surface2);
  // The kind of intersection depends on whether seeds were recorded, and the last argument tells
  // the operator which kind it got.
  computer->SetIntersection(
      count != 0 ? QelCreateIntersectionWithInits(common.factory, configuration.configuration,
                                                  surface1, surface2)
                 : QelCreateIntersection(common.factory, configuration.configuration, surface1,
                                         surface2, QelSkillBasic),
      count != 0);
  const bool index = level >= QelVyrVersionLevel_Sweep_NoForcedCloningForClosedProfileV2;
  // Behaviour is switched by the level of the record's configuration, so a replay follows the
  // rules of that level and not those of the newest one.
  computer->SetLevelFlags(
      level >= QelVyrVersionLevel_IntersectionSurSur_SingularPointTangents, index,
      level >= QelVyrVersionLevel_Sweep_C0Meridian_InconsistentInitExitManagement,
      level >= QelVyrVersionLevel_Sweep_C0Meridian_InconsistentInitExitManagementV2);
  if (count != 0) {
    // The merged set keeps its own copies of the seeds.
    auto seeds = std::make_unique<QelExtruderC0InitialPoints>(
        count, inits1, inits2, level >= QelVyrVersionLevel_Sweep_NoForcedCloningForClosedProfile,
        index);
    // Merging comes before the hand-over; release then gives the set up to the operator.
    seeds->Merge();
    computer->SetInitialPoints(seeds.release(), true);
  }
  computer->SetForcedConvergeInit(forced);
  // Comes after the surfaces, intersection, level flags, seeds and forced flag have been set; keep
  // it behind them.
  computer->SetUpIntersection();
  computer->SetVyrZmtScaleManager(common.manager.release());
  computer->SetRecorded(true);
  return computer.release();
}
QEL_EXPORT_FUNCTION(QelLoadQelExtruderC0MeridianCurveComputer);

// ---- The point computation ----

const QelString* QelExtruderC0PointComputer::GetOperatorId() const {
  return &GetQelExtruderC0PointComputerDefaultOperatorId();
}

QelExtVyrReplay* QelExtruderC0PointComputer::IsRecordable(short& levelOfRuntime,
                                                          short& versionOfStream) {
  return QelFrFOpStreamFactory::ForRecording(levelOfRuntime, versionOfStream, kLevelOfRuntime,
                                             kPointVersion);
}

void QelExtruderC0PointComputer::WriteInput(QelVyrStream& stream) {
  QelTopOperator::WriteInput(stream);
  // From here on the destructor leaves the computed points in the factory, except under the replay
  // harness.
  _Recorded = true;
  WriteLong(stream, static_cast<int>(TagOf(_Edge1)), "EdgeCrv1");
  WriteLong(stream, static_cast<int>(TagOf(_Edge2)), "EdgrCrv2");
  WriteShort(stream, static_cast<short>(_Orientation1), "Ori1");
  WriteShort(stream, static_cast<short>(_Orientation2), "Ori2");
}

void QelExtruderC0PointComputer::Dump(QelVyrOutput& output) {
  output << "----- QelExtruderC0PointComputer" << std::endl;
  output << " VyrLevel           :" << GetVyrLevel(GetSoftwareConfiguration(), "") << std::endl;
  // There is no intersection until MakeIntersection has run, so a dump before that shows the level
  // alone.
  if (_Intersection) {
    output << "----- QelIntersectionEdgeCrvEdgeCrv (dump may be partial)" << std::endl;
    _Intersection->Dump(output);
  }
  output << kDashes << std::endl;
}

void QelExtruderC0PointComputer::DumpOutput(QelVyrOutput& output) {
  output << "QelExtruderC0PointComputer output" << std::endl;
  if (_Intersection) {
    output << "----- QelIntersectionEdgeCrvEdgeCrv (dump may be partial)" << std::endl;
    _Intersection->DumpOutput(output);
    output << "----- QelExtruderC0PointComputer" << std::endl;
    output << "----- NbPoints = " << _PointCount << std::endl;
    output << "----- NbCurves = " << _CurveCount << std::endl;
    output << " NbPoints + NbCurves =" << _PointCount + _CurveCount
           << (_PointCount + _CurveCount != 1 ? " <--- Should be 1" : "") << std::endl;
  }
  output << kDashes << std::endl;
}

extern "C" QelVyrOperator* QelLoadQelExtruderC0PointComputer(QelVyrStream& stream,
                                                             short /*levelOfRuntime*/,
                                                             short versionOfStream) {
  if (versionOfStream > kPointVersion) {
    QelVyrOutput::GetOut() << " QelLoadQelExtruderC0PointComputer version" << kPointVersion
                           << " unable to read full data for replay version " << versionOfStream
                           << " (lost data)" << std::endl;
    qelvyrerror();
  }
  CommonRecord common;
  if (!common.Read(stream)) return Refuse("C0 computation loader", "finds no factory");
  // All four fields are read in the order WriteInput wrote them, and only then are the edges
  // tested.
  auto* edge1 = common.Resolve<QelEdgeCurve>(static_cast<unsigned>(ReadLong(stream, "EdgeCrv1")));
  auto* edge2 = common.Resolve<QelEdgeCurve>(static_cast<unsigned>(ReadLong(stream, "EdgrCrv2")));
  const short orientation1 = ReadShort(stream, "Ori1");
  const short orientation2 = ReadShort(stream, "Ori2");
  if (!edge1 || !edge2) return Refuse("QelLoadQelExtruderC0PointComputer", "misses an edge curve");
  const LoadConfiguration configuration(common.data);
  auto computer = std::make_unique<QelExtruderC0PointComputer>(common.factory, &common.data, edge1,
                                                               orientation1, edge2, orientation2);
  // Without this step RunOperator would return at once and compute no point.
  computer->MakeIntersection();
  computer->SetVyrZmtScaleManager(common.manager.release());
  // A replayed operator counts as recorded too, so its destructor follows the same rule for
  // keeping points.
  computer->SetRecorded(true);
  return computer.release();
}
QEL_EXPORT_FUNCTION(QelLoadQelExtruderC0PointComputer);

}  // namespace galvorn
