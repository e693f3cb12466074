/*
 * Writes a recorder's construction data and evaluation log to a replay stream, rebuilds a recorder
 * with a live law from such a stream, and prints the same data as text. The stream has a fixed
 * order: objects, configuration, type, log, then the values of the law's kind. The reading
 * functions must take the values in the order in which WriteInput puts them. LoadLawRecorder
 * gathers the common part in a LoadedRecord, hands it to one of two builders by type, and gives
 * the new recorder its law, configuration reference and log. When the scale ratio is not 1, the
 * builders replace the curves they read by their scaled counterparts.
 */
#include <array>
#include <memory>
#include <vector>

#include "galvorn/core/replay/stream_factory.h"
#include "galvorn/platform/base/exported_function.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/replay/replay_extension.h"
#include "galvorn/platform/replay/scale_manager.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/sweep/frame/distance_laws.h"
#include "galvorn/sweep/frame/law_loaders.h"
#include "sweep/frame/law/law_recorder.h"

// The record of a distance law, its loader and the recorder's dump.

namespace galvorn {

namespace {

// LoadLawRecorder wants exactly this level; a lower one is refused as well as a higher one.
constexpr short kLevelOfRuntime = 1;
// Streams up to this version load. From 2 on the number of objects is stored, and from 3 on the
// configuration is read by UnStreamConfig; the loader branches on both, so a new layout needs a
// new number and a new branch.
constexpr short kVersionOfStream = 3;
/// The most objects a record may hold: A, B, R and B2, and one to spare.
constexpr int kMaxObjects = 5;

void WriteTriple(QelVyrStream& stream, const double* values, const char* const labels[3]) {
  for (int c = 0; c < 3; ++c) stream.WriteDouble(values[c], labels[c]);
}

// Multiplies each value by the factor as it is read: with 10, the stored (1, 0, 2) becomes (10, 0,
// 20), and 1.0 gives the stored values back.
std::array<double, 3> ReadTriple(QelVyrStream& stream, const char* const labels[3], double factor) {
  std::array<double, 3> values{};
  for (int c = 0; c < 3; ++c) values[c] = stream.ReadDouble(labels[c]) * factor;
  return values;
}

// The writer and the reader share these labels, so a name changed here changes on both sides.
constexpr const char* kDirection[3] = {"DirectionLineX", "DirectionLineY", "DirectionLineZ"};
constexpr const char* kStart[3] = {"StartPointX", "StartPointY", "StartPointZ"};
constexpr const char* kNormal[3] = {"NormalLineX", "NormalLineY", "NormalLineZ"};

}  // namespace

QelExtVyrReplay* QelLawEquationDistCrvRecorder::IsRecordable(short& levelOfRuntime,
                                                             short& versionOfStream) {
  return QelFrFOpStreamFactory::ForRecording(levelOfRuntime, versionOfStream, kLevelOfRuntime,
                                             kVersionOfStream);
}

void QelLawEquationDistCrvRecorder::WriteInput(QelVyrStream& stream) {
  // The constructor for curves on a surface stores its type unchecked, so another value, such as 0
  // or 4, can get here.
  if (_Type != kLineLaw && _Type != kCurvesOnSurfaceLaw && _Type != kLineOnCurveLaw) {
    QelVyrRaiseNull();
  }
  std::vector<const QelGeometry*> objects;
  if (_Type == kCurvesOnSurfaceLaw) {
    objects = {_A, _B, _R};
    // A missing B2 is left out, not written as null. The count is then 3 instead of 4, and from
    // that the loader knows that no PCrv3 values follow.
    if (_B2) objects.push_back(_B2);
  } else {
    objects = {_Curve};
  }
  stream.WriteLong(static_cast<int>(objects.size()), "NbGeom");
  stream.WriteGeometryBlock(std::span<const QelGeometry* const>(objects), "Curve");
  stream.WriteBoolean(_Configuration != nullptr, "HasConfig");
  if (_Configuration) QelExtVyrReplay::StreamConfig(_Configuration, stream);
  stream.WriteShort(static_cast<short>(_Type), "Type");
  // BeginEvaluation fills both lists in pairs; the smaller size keeps the two loops in range
  // should they ever differ.
  const int count = std::min(_Variables.Size(), _Options.Size());
  stream.WriteLong(count, "NbEval");
  // The lists count from 1. All options come first, then all variables: a log of option 1 at 0.5
  // and option 4 at 2.0 is stored as 2, 1, 4, 0.5, 2.0.
  for (int i = 1; i <= count; ++i) stream.WriteShort(static_cast<short>(_Options[i]), "Option");
  for (int i = 1; i <= count; ++i) stream.WriteDouble(_Variables[i], "Param");
  if (_Type == kCurvesOnSurfaceLaw) {
    WriteCurvesOnSurfaceLaw(stream);
  } else {
    WriteLineLaw(stream);
  }
}

void QelLawEquationDistCrvRecorder::WriteLineLaw(QelVyrStream& stream) const {
  const double direction[3] = {_Direction[0], _Direction[1], _Direction[2]};
  const double start[3] = {_Start[0], _Start[1], _Start[2]};
  WriteTriple(stream, direction, kDirection);
  WriteTriple(stream, start, kStart);
  stream.WriteDouble(_Length, "LengthRef");
  // Both kinds of line law share one layout; only the source fields and the labels of the two line
  // parameters differ. ReadLineLaw makes the same choice from the type.
  const bool lineOnCurve = _Type == kLineOnCurveLaw;
  stream.WriteDouble(lineOnCurve ? _WStart : _Wa, lineOnCurve ? "wStart" : "StartParamLine");
  stream.WriteDouble(lineOnCurve ? _WEnd : _Wb, lineOnCurve ? "wEnd" : "EndParamLine");
  stream.WriteCrvParam(_StartParam, "ParamStartCurve");
  stream.WriteCrvParam(_EndParam, "ParamEndCurve");
  // The flag tells the reader whether three more doubles follow.
  stream.WriteBoolean(_Normal.has_value(), "HasNormalLine");
  if (_Normal) {
    const double normal[3] = {(*_Normal)[0], (*_Normal)[1], (*_Normal)[2]};
    WriteTriple(stream, normal, kNormal);
  }
}

void QelLawEquationDistCrvRecorder::WriteCurvesOnSurfaceLaw(QelVyrStream& stream) const {
  stream.WriteDouble(_LambdaS, "LambdaStart");
  stream.WriteDouble(_LambdaE, "LambdaEnd");
  stream.WriteDouble(_TAs, "PCrv1Start");
  stream.WriteDouble(_TAe, "PCrv1End");
  stream.WriteDouble(_TBs, "PCrv2Start");
  stream.WriteDouble(_TBe, "PCrv2End");
  // These two stand between the values of B and those of R, and only when B2 was among the objects
  // written.
  if (_B2) {
    stream.WriteDouble(_TB2s, "PCrv3Start");
    stream.WriteDouble(_TB2e, "PCrv3End");
  }
  stream.WriteDouble(_TRs, "PCrvRefStart");
  stream.WriteDouble(_TRe, "PCrvRefEnd");
  stream.WriteShort(_Orientation, "Orientation");
}

void QelLawEquationDistCrvRecorder::Dump(QelVyrOutput& out) {
  // A null object prints as tag 0, so a law without B2 still shows a _PCrv3 line, with #0.
  const auto tag = [](const QelGeometry* object) {
    return object ? object->GetPersistentTag() : 0u;
  };
  out << "Type                " << _Type << " : " << LawClassName() << "\n";
  // A type outside the three known ones passes none of the tests below, so its dump ends after
  // NbEval.
  const bool line = _Type == kLineLaw || _Type == kLineOnCurveLaw;
  if (line) out << "Curve              #" << tag(_Curve) << "\n";
  out << "HasConfig           " << (_Configuration ? 1 : 0) << "\n";
  out << "VyrLevel            " << GetVyrLevel(_Configuration, "") << "\n";
  out << "NbEval              " << _Variables.Size() << "\n";
  if (line) {
    const auto param = [&](const char* label, const QelCrvParam& p) {
      out << label << p.GetParam() << " (" << p.GetArc() << " , " << p.GetLocalParam() << " ) "
          << "\n";
    };
    param("ParamStartCurve     ", _StartParam);
    param("ParamEndCurve       ", _EndParam);
    out << "DirectionLine       " << _Direction << "\n";
    out << "StartPointLine      " << _Start << "\n";
    out << "LengthRef           " << _Length << "\n";
    out << "HasNormalLine       " << (_Normal ? 1 : 0) << "\n";
    if (_Normal) {
      out << "NormalLine          " << (*_Normal)[0] << ", " << (*_Normal)[1] << ", "
          << (*_Normal)[2] << "\n";
    }
  }
  if (_Type == kLineLaw) {
    out << "StartParamLine      " << _Wa << "\n";
    out << "EndParamLine        " << _Wb << "\n";
  }
  if (_Type == kLineOnCurveLaw) {
    out << "WStart              " << _WStart << "\n";
    out << "WEnd                " << _WEnd << "\n";
  }
  if (_Type == kCurvesOnSurfaceLaw) {
    out << "_PCrv1             #" << tag(_A) << "\n";
    out << "_PCrv2             #" << tag(_B) << "\n";
    out << "_PCrvRef           #" << tag(_R) << "\n";
    out << "_PCrv3             #" << tag(_B2) << "\n";
    out << "_LambdaStart        " << _LambdaS << "\n";
    out << "_LambdaEnd          " << _LambdaE << "\n";
    out << "_PCrv1Start         " << _TAs << "\n";
    out << "_PCrv1End           " << _TAe << "\n";
    out << "_PCrv2Start         " << _TBs << "\n";
    out << "_PCrv2End           " << _TBe << "\n";
    if (_B2) {
      out << "_PCrv3Start         " << _TB2s << "\n";
      out << "_PCrv3End           " << _TB2e << "\n";
    }
    out << "_PCrvRefStart       " << _TRs << "\n";
    out << "_PCrvRefEnd         " << _TRe << "\n";
    out << "_Orientation        " << _Orientation << "\n";
  }
}

// ---- The loader ----

namespace {

/// What the record of a line law holds after its log.
struct LineLawData {
  QelMathVector direction;
  QelMathPoint start;
  double length = 0;
  double w0 = 0, w1 = 0;
  // Both refer to the curve as it was read; BuildLineLaw makes them anew when the curve is
  // replaced by its scaled counterpart.
  QelCrvParam startParam, endParam;
  std::optional<QelMathVector> normal;
};

// Takes the values in the order of WriteLineLaw. The curve is the one read from the record, before
// any scaling. With a ratio of 10, a stored LengthRef of 2.5 becomes 25 while the direction (1, 0,
// 0) stays as it is.
LineLawData ReadLineLaw(QelVyrStream& stream, int type, const QelCurve* curve, double ratio) {
  LineLawData data;
  const auto direction = ReadTriple(stream, kDirection, 1.0);
  data.direction = QelMathVector(direction[0], direction[1], direction[2]);
  const auto start = ReadTriple(stream, kStart, ratio);
  data.start = QelMathPoint(start[0], start[1], start[2]);
  data.length = stream.ReadDouble("LengthRef") * ratio;
  const bool lineOnCurve = type == QelLawEquationDistCrvRecorder::kLineOnCurveLaw;
  data.w0 = stream.ReadDouble(lineOnCurve ? "wStart" : "StartParamLine");
  data.w1 = stream.ReadDouble(lineOnCurve ? "wEnd" : "EndParamLine");
  data.startParam = stream.ReadCrvParam(curve, "ParamStartCurve");
  data.endParam = stream.ReadCrvParam(curve, "ParamEndCurve");
  if (stream.ReadBoolean("HasNormalLine")) {
    const auto normal = ReadTriple(stream, kNormal, ratio);
    data.normal = QelMathVector(normal[0], normal[1], normal[2]);
  }
  return data;
}

/// Reads a configuration of this record, with one reference for the caller.
QelFrFConfiguration ReadConfiguration(QelVyrStream& stream, short versionOfStream) {
  // Without a configuration the holder is empty, and nothing more is taken from the stream.
  if (!stream.ReadBoolean("HasConfig")) return {};
  if (versionOfStream >= 3) return QelFrFConfiguration(QelExtVyrReplay::UnStreamConfig(stream));
  QelSoftwareConfiguration* created = QelCreateSoftwareConfiguration();
  // The holder comes before the release: the configuration must still have a reference when
  // ReadConfig fills it and when the holder is returned.
  QelFrFConfiguration held(created);
  QelSoftwareConfigurationRelease(created);
  stream.ReadConfig(created);
  return held;
}

/// The parameter of that value on the curve, times the ratio.
QelCrvParam ScaledParam(const QelCurve* curve, double value, double ratio) {
  // A value of 0.5 with a ratio of 10 gives 5. The reference is taken from the curve passed in, so
  // that must already be the scaled one.
  return QelCrvParam(value * ratio, curve->GetParamReference());
}

}  // namespace

namespace {

/// What a loader reads of a record, up to the data of its kind of law.
struct LoadedRecord {
  std::vector<QelGeometry*> objects;
  // The builders look up scaled objects through this manager, so it has to live until they are
  // done.
  std::unique_ptr<QelVyrZmtScaleManager> scale;
  // The factory of the first object, replaced by the scaled factory when the manager has one.
  QelGeoFactory* factory = nullptr;
  double ratio = 1.0;
  // Holds the configuration while the law is built. It goes away with the record, which is why the
  // finished recorder needs a reference of its own.
  QelFrFConfiguration configuration;
  int type = 0;
  // Stays null for the other types; LoadLawRecorder picks the line builder by testing it.
  QelCurve* curve = nullptr;                                   ///< of a law along a line
  QelPCurve* roles[4] = {nullptr, nullptr, nullptr, nullptr};  ///< A, B, R and B2
  QelRawCollint options;
  QelRawColldouble variables;

  QelSoftwareConfiguration* Configuration() const {
    return configuration.GetSoftwareConfiguration();
  }
  const QelTolerance& Tolerance() const {
    // Without a factory there is no model tolerance to ask for, so the default one serves.
    return factory ? *factory->GetTolerance() : QelGetDefaultTolerance();
  }
};

/// The objects, the scale, the configuration, the type and the log. False, after its trace, for a
/// record that cannot be rebuilt.
bool ReadRecordHead(QelVyrStream& stream, short versionOfStream, LoadedRecord& record) {
  QelVyrOutput& out = QelVyrOutput::GetOut();
  // Version 1 stores no count and holds a single object. Reading NbGeom from it would consume the
  // start of the geometry and shift all that follows.
  const int count = versionOfStream >= 2 ? stream.ReadLong("NbGeom") : 1;
  if (count > kMaxObjects) {
    out << "Error: too much objects to read " << count << " max being " << kMaxObjects << "\n";
    return false;
  }
  // A count of 0 or less reads nothing and leaves the list empty, which the test below refuses.
  if (count >= 1) record.objects = stream.ReadGeometryBlock(count, "Objects");
  const auto failedCurve = [&] {
    out << "Error: failed to load curve."
        << "\n";
    return false;
  };
  if (record.objects.empty() || !record.objects[0]) return failedCurve();

  // The first object gives the factory, so this must come after the null test above.
  record.factory = record.objects[0]->GetFactory();
  record.scale.reset(QelPGMCreateZmtScaleManager());
  if (!record.scale) {
    QelVyrnull();
    return false;
  }
  // The manager needs its factory before it can apply a scale, and the scaled factory and ratio
  // are asked for only after that.
  record.scale->SetFactory(record.factory);
  record.scale->ApplyScale();
  if (record.scale->GetScaledFactory()) record.factory = record.scale->GetScaledFactory();
  record.ratio = record.scale->GetScaleRatio();
  record.configuration = ReadConfiguration(stream, versionOfStream);
  record.type = stream.ReadShort("Type");
  if (record.type == QelLawEquationDistCrvRecorder::kCurvesOnSurfaceLaw) {
    // A missing object, or one that is not a pcurve, leaves its role null. With three objects B2
    // stays null; a fifth object is ignored.
    for (std::size_t i = 0; i < 4 && i < record.objects.size(); ++i) {
      record.roles[i] = dynamic_cast<QelPCurve*>(record.objects[i]);
    }
  } else if (record.type == QelLawEquationDistCrvRecorder::kLineLaw ||
             record.type == QelLawEquationDistCrvRecorder::kLineOnCurveLaw) {
    record.curve = dynamic_cast<QelCurve*>(record.objects[0]);
    if (!record.curve) return failedCurve();  // another object than a curve
  }
  // A record of an unknown type gets here too: its log is read, and LoadLawRecorder then refuses
  // it because no builder fits.
  const int evaluations = stream.ReadCount("NbEval");
  // Two loops, since the stream holds all the options before the first variable.
  for (int i = 0; i < evaluations; ++i) record.options.Append(stream.ReadShort("Option"));
  for (int i = 0; i < evaluations; ++i) record.variables.Append(stream.ReadDouble("Param"));
  return true;
}

/// The recorder and the law of a record of a law along a line; false when the scaled curve is
/// missing.
bool BuildLineLaw(QelVyrStream& stream, LoadedRecord& record,
                  std::unique_ptr<QelLawEquationDistCrvRecorder>& recorder,
                  std::unique_ptr<QelMathFunctionX>& law) {
  // The parameters are read against the curve of the record, so this goes before the curve is
  // exchanged below.
  LineLawData data = ReadLineLaw(stream, record.type, record.curve, record.ratio);
  QelCurve* curve = record.curve;
  if (record.ratio != 1.0) {
    // The scaled counterpart is found by the persistent tag of the curve that was read. The law
    // must get this one, as its factory and lengths are scaled too.
    curve = dynamic_cast<QelCurve*>(record.scale->FindObjectFromTag(curve->GetPersistentTag()));
    if (!curve) {
      QelVyrnull();
      return false;
    }
    data.startParam = ScaledParam(curve, data.startParam.GetParam(), record.ratio);
    data.endParam = ScaledParam(curve, data.endParam.GetParam(), record.ratio);
  }
  QelSoftwareConfiguration* config = record.Configuration();
  const QelTolerance& tolerance = record.Tolerance();
  // The zeros are never used: without a normal the recorder is given a null pointer. With one, its
  // constructor copies the three doubles, so this array may be local.
  const double normal[3] = {data.normal ? (*data.normal)[0] : 0,
                            data.normal ? (*data.normal)[1] : 0,
                            data.normal ? (*data.normal)[2] : 0};
  recorder = std::make_unique<QelLawEquationDistCrvRecorder>(
      record.type, record.factory, config, data.w0, data.w1, data.start, data.direction,
      data.length, data.normal ? normal : nullptr, curve, data.startParam, data.endParam);
  if (record.type == QelLawEquationDistCrvRecorder::kLineLaw) {
    // Kept under its own type because SetLoadedFromReplay is called on it, while the unique
    // pointer knows only the base class. The pointer takes the law first, so the law is freed
    // should that call throw.
    auto* lineLaw =
        data.normal ? new QelLawEquationDistCrv(config, data.w0, data.w1, data.start,
                                                data.direction, data.length, *data.normal, curve,
                                                data.startParam, data.endParam, tolerance)
                    : new QelLawEquationDistCrv(config, data.w0, data.w1, data.start,
                                                data.direction, data.length, curve, data.startParam,
                                                data.endParam, tolerance);
    law.reset(lineLaw);
    lineLaw->SetLoadedFromReplay();
  } else if (data.normal) {
    law.reset(new QelLawEquationDistLnCrvParamOnCrv(
        config, data.w0, data.w1, data.start, data.direction, data.length, *data.normal, curve,
        data.startParam, data.endParam, tolerance));
  } else {
    law.reset(new QelLawEquationDistLnCrvParamOnCrv(config, data.w0, data.w1, data.start,
                                                    data.direction, data.length, curve,
                                                    data.startParam, data.endParam, tolerance));
  }
  return true;
}

/// The same for a law between curves on a surface; false without A, B or R.
bool BuildCurvesOnSurfaceLaw(QelVyrStream& stream, LoadedRecord& record,
                             std::unique_ptr<QelLawEquationDistCrvRecorder>& recorder,
                             std::unique_ptr<QelMathFunctionX>& law) {
  const double ratio = record.ratio;
  const double lambdaS = stream.ReadDouble("LambdaStart");
  const double lambdaE = stream.ReadDouble("LambdaEnd");
  // Slots 0 and 1 are for A, 2 and 3 for B, 4 and 5 for R, 6 and 7 for B2. The stream has B2
  // before R, so 6 and 7 are filled before 4 and 5.
  double values[8] = {0, 0, 0, 0, 0, 0, 0, 0};  // A, B, R and B2, start and end
  values[0] = stream.ReadDouble("PCrv1Start") * ratio;
  values[1] = stream.ReadDouble("PCrv1End") * ratio;
  values[2] = stream.ReadDouble("PCrv2Start") * ratio;
  values[3] = stream.ReadDouble("PCrv2End") * ratio;
  // Must agree with the writer's test on B2: reading these two when they were not written would
  // take the values of R in their place.
  if (record.roles[3]) {
    values[6] = stream.ReadDouble("PCrv3Start") * ratio;
    values[7] = stream.ReadDouble("PCrv3End") * ratio;
  }
  values[4] = stream.ReadDouble("PCrvRefStart") * ratio;
  values[5] = stream.ReadDouble("PCrvRefEnd") * ratio;
  const short orientation = stream.ReadShort("Orientation");
  if (ratio != 1.0) {
    // Goes by reference, so each role in the record is replaced by its scaled counterpart. A null
    // role is skipped here, which is right for B2; the test after the loop refuses a missing A, B
    // or R.
    for (QelPCurve*& role : record.roles) {
      if (!role) continue;
      role = dynamic_cast<QelPCurve*>(record.scale->FindObjectFromTag(role->GetPersistentTag()));
      if (!role) {
        QelVyrnull();
        return false;
      }
    }
  }
  QelPCurve* a = record.roles[0];
  QelPCurve* b = record.roles[1];
  QelPCurve* r = record.roles[2];
  QelPCurve* b2 = record.roles[3];
  if (!a || !b || !r) return false;
  // Binds each value to the reference of its own curve. The curves are the final ones by now, and
  // the values were scaled as they were read.
  const auto param = [](const QelPCurve* c, double value) {
    return QelCrvParam(value, c->GetParamReference());
  };
  QelSoftwareConfiguration* config = record.Configuration();
  recorder = std::make_unique<QelLawEquationDistCrvRecorder>(
      record.type, record.factory, config, a, b, b2, r, values[0], values[1], values[2], values[3],
      values[6], values[7], values[4], values[5], lambdaS, lambdaE, orientation);
  // Mind the order of the curves: the recorder takes A, B, B2, R, but this law takes A, B2, B, R,
  // and the parameter pairs follow suit. All are pcurves, so a swap would compile unnoticed.
  if (b2) {
    law.reset(new QelLawEquationDistPCrvPCrv(
        config, a, b2, b, r, param(a, values[0]), param(a, values[1]), param(b2, values[6]),
        param(b2, values[7]), param(b, values[2]), param(b, values[3]), param(r, values[4]),
        param(r, values[5]), lambdaS, lambdaE, orientation, record.Tolerance()));
  } else {
    law.reset(new QelLawEquationDistPCrvPCrv(
        config, a, b, r, param(a, values[0]), param(a, values[1]), param(b, values[2]),
        param(b, values[3]), param(r, values[4]), param(r, values[5]), lambdaS, lambdaE,
        orientation, record.Tolerance()));
  }
  return true;
}

}  // namespace

// Answers null for a record it refuses; otherwise the caller owns the recorder. Until the last
// line unique pointers hold the recorder and the law, so an early return or an exception frees
// both.
QelVyrOperator* LoadLawRecorder(QelVyrStream& stream, short levelOfRuntime, short versionOfStream) {
  if (levelOfRuntime != kLevelOfRuntime || versionOfStream > kVersionOfStream) {
    QelVyrOutput::GetOut() << "Error: LevelOfRuntime (" << levelOfRuntime
                           << ") and VersionOfStream (" << versionOfStream << ") don't match."
                           << "\n";
    return nullptr;
  }
  LoadedRecord record;
  if (!ReadRecordHead(stream, versionOfStream, record)) return nullptr;
  std::unique_ptr<QelLawEquationDistCrvRecorder> recorder;
  std::unique_ptr<QelMathFunctionX> law;
  // Any type but the three known ones leaves the curve null and falls through to false.
  const bool built = record.curve ? BuildLineLaw(stream, record, recorder, law)
                     : record.type == QelLawEquationDistCrvRecorder::kCurvesOnSurfaceLaw
                         ? BuildCurvesOnSurfaceLaw(stream, record, recorder, law)
                         : false;
  if (!built || !recorder) return nullptr;
  // This flag makes the recorder's destructor delete the law and release the configuration, so it
  // goes together with the law and the added reference below.
  recorder->_OwnsLaw = 1;
  recorder->_Law = law.release();
  QelSoftwareConfigurationAddRef(record.Configuration());  // released by the recorder
  // The log is put in directly, not through BeginEvaluation, so the nesting count of a loaded
  // recorder stays 0.
  recorder->_Variables = std::move(record.variables);
  recorder->_Options = std::move(record.options);
  return recorder.release();
}

QelVyrOperator* QelLoadQelLawEquationDistCrvRecorder(QelVyrStream& stream, short levelOfRuntime,
                                                     short versionOfStream) {
  return LoadLawRecorder(stream, levelOfRuntime, versionOfStream);
}
QEL_EXPORT_FUNCTION(QelLoadQelLawEquationDistCrvRecorder);

}  // namespace galvorn
