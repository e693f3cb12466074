/*
 * Records a fitting's input and results in a stream, prints them, and rebuilds the operator from
 * such a record to compare a new run with the old one. WriteInput and the loader at the end are
 * two halves of one format, as are WriteOutput and ReadRecordedOutput: a value added, dropped or
 * moved in one must change in the other. A replay may work at another scale than the record, so
 * curves are replaced by their images and lengths are multiplied by the scale ratio. The loader
 * restores the options through the operator's setters and leaves the run to its caller.
 */
#include <memory>

#include "curve/conversion/fitting/curve_fitting_cx2.h"
#include "galvorn/core/replay/loader.h"
#include "galvorn/core/replay/stream_factory.h"
#include "galvorn/platform/base/exported_function.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/replay/geometry_pack.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/replay/scale_manager.h"

// The record half of the curve fitting, and its loader.

namespace galvorn {

namespace {

constexpr short kLevelOfRuntime = 1;
// The loader and ValidateOutput each list the stream versions they accept, 1 and 2. Raising this
// number without extending both lists would make new records unreadable.
constexpr short kVersionOfStream = 2;

// One bit for each kind of result, so that several can be present: a NURBS curve with a multi form
// gives 1 + 4 = 5. The byte is stored in records, so renumbering would make existing ones read
// wrongly.
enum ResultFlags : unsigned char { kCurveResult = 1, kPCurveResult = 2, kMultiFormResult = 4 };

const char* TruthWord(bool value) { return value ? "True" : "False"; }

void PrintResultLine(QelVyrOutput& output, const char* title, unsigned char flags) {
  output << title;
  if (flags & kCurveResult) output << " Nurbs curve, ";
  if (flags & kPCurveResult) output << " PNurbs curve, ";
  if (flags & kMultiFormResult) output << " Nurbs multi form curve, ";
  output << "\n";
}

}  // namespace

// The string is static, so the returned pointer stays valid after the operator is gone.
const QelString* QelCrvFittingToNurbsCrvCx2::GetOperatorId() const {
  static const QelString identifier("QelCrvFittingToNurbsCrvCx2");
  return &identifier;
}

QelExtVyrReplay* QelCrvFittingToNurbsCrvCx2::IsRecordable(short& levelOfRuntime,
                                                          short& versionOfStream) {
  return QelFrFOpStreamFactory::ForRecording(levelOfRuntime, versionOfStream, kLevelOfRuntime,
                                             kVersionOfStream);
}

QelVyrOperator::QelCheckDiagnostic QelCrvFittingToNurbsCrvCx2::CheckInput(QelVyrOutput& output) {
  if (_Curve) return QelCheckOK;
  output << "ERROR: Curve to convert isn't defined."
         << "\n";
  return QelCheckKO;
}

// The order of these calls is the format. The loader reads the values up to MaxLimits itself and
// ReadFitSettings reads the rest. The knots are preceded by a flag because they are written just
// when imposed; without it the reader couldn't tell whether knots or SideContinuity comes next.
void QelCrvFittingToNurbsCrvCx2::WriteInput(QelVyrStream& stream) {
  stream.WriteGeometry(_Curve, "CurveToConvert");
  QelWriteRecordedConfiguration(stream, Configuration());
  stream.WriteLong(_OutputDim, "OutputDim");
  stream.WriteBoolean(_AllowRational != 0, "AllowRational");
  stream.WriteLong(_Degree, "Degree");
  stream.WriteCrvLimits(_MaxLimits, "MaxLimits");
  stream.WriteBoolean(_PeriodicityAbility, "PeriodicityAbility");
  stream.WriteLong(_ImposeSameParametrization, "ImposeSameParametrization");
  stream.WriteDouble(_MaxDev, "iMaxDev");
  stream.WriteDouble(_InternalMinLength, "iInternalMinLength");
  stream.WriteLong(_MaxDegree, "iMaxDegree");
  stream.WriteLong(_MaxArcs, "iMaxArcs");
  stream.WriteLong(_ForceFitting, "iForceFitting");
  stream.WriteBoolean(_RefKV != nullptr, "HasRefKV");
  if (_RefKV) stream.WriteKnotVector(*_RefKV, "RefKV");
  stream.WriteLong(_SideContinuity, "SideContinuity");
  stream.WriteLong(_KindOfFit, "KindOfFit");
  stream.WriteBoolean(_MinimizeNumberOfArcs, "MinimizeNumberOfArcs");
  stream.WriteLong(_InternalContinuity, "InternalContinuity");
  stream.WriteBoolean(_ToleranceIn3D, "ToleranceIn3D");
}

// The flags go first, since they tell the reader which of the geometries follow. A multi form
// isn't written as such but through a temporary NURBS curve converted from it. The deviation comes
// from GetMaxDeviation, so an exact result records 0.
void QelCrvFittingToNurbsCrvCx2::WriteOutput(QelVyrStream& stream) {
  const unsigned char flags = (_ResultNurbsCurve ? kCurveResult : 0) |
                              (_ResultPNurbs ? kPCurveResult : 0) |
                              (_ResultMultiForm ? kMultiFormResult : 0);
  stream.WriteUChar(flags, "result");
  if (_ResultNurbsCurve) stream.WriteGeometry(_ResultNurbsCurve, "_ResultCurve");
  if (_ResultPNurbs) stream.WriteGeometry(_ResultPNurbs, "_ResultPCurve");
  if (_ResultMultiForm) {
    const QelTemporary<QelCurve> converted(_ResultMultiForm->ConvertToNurbsCurve(GetFactory()));
    stream.WriteGeometry(converted.Get(), "_Result_FromMuliForm");
  }
  stream.WriteDouble(GetMaxDeviation(), "MaxDeviation");
  stream.WriteLong(_IsExact, "ExactTransformation");
}

// Reads the whole output block before any scaling, in the order WriteOutput used, and skips the
// geometries whose flag is off; their pointers stay null. The version isn't used, so both accepted
// versions are read alike here.
void QelCrvFittingToNurbsCrvCx2::ReadRecordedOutput(QelVyrStream& stream, QelVyrOutput& output,
                                                    int /*version*/,
                                                    RecordedOutput& recorded) const {
  recorded = {};
  recorded.flags = stream.ReadUChar("result");
  if (recorded.flags & kCurveResult) {
    recorded.curve = stream.ReadOptional<QelCurve>("_ResultCurve");
  }
  if (recorded.flags & kPCurveResult) {
    recorded.pcurve = stream.ReadOptional<QelCurve>("_ResultPCurve");
  }
  if (recorded.flags & kMultiFormResult) {
    recorded.fromMultiForm = stream.ReadOptional<QelCurve>("_Result_FromMuliForm");
  }
  output << "\n";
  recorded.maxDeviation = stream.ReadDouble("MaxDeviation");
  recorded.isExact = stream.ReadLong("ExactTransformation");

  // Both results are mapped to the scale of the replay, not only the last one.
  const QelCurve* const any = recorded.curve ? recorded.curve : recorded.pcurve;
  // The ratio stays 1 when the record holds neither a curve nor a PNurbs, or when ApplyScale
  // returns nonzero; the deviation then keeps its recorded value. With a ratio of 0.1, a recorded
  // 0.02 becomes 0.002.
  double ratio = 1.0;
  if (any) {
    const std::unique_ptr<QelVyrZmtScaleManager> scale(QelPGMCreateZmtScaleManager());
    scale->SetFactory(any->GetFactory());
    if (!scale->ApplyScale()) {
      ratio = scale->GetScaleRatio();
      for (QelCurve** result : {&recorded.curve, &recorded.pcurve}) {
        if (*result)
          *result = QelCast<QelCurve>(scale->FindObjectFromTag((*result)->GetPersistentTag()));
      }
    }
  }
  recorded.maxDeviation *= ratio;
}

// Prints the options as they stand at the call. The return on a missing curve has to come first,
// because the tag and class name are read from the curve further down.
void QelCrvFittingToNurbsCrvCx2::Dump(QelVyrOutput& output) {
  if (!_Curve) {
    output << "ERROR: Curve to convert isn't defined."
           << "\n";
    return;
  }
  if (QelSoftwareConfiguration* configuration = Configuration()) {
    // A missing configuration and one whose level is 0 get different warnings, so a log tells the
    // two apart.
    const short level = GetVyrLevel(configuration, "");
    if (level == 0)
      output << " WARNING : USE OF Config Without any modification "
             << "\n";
    output << "  VyrLevel = " << level << "\n";
  } else {
    output << " WARNING : USE OF OLD INTERFACE WITHOUT CONFIG "
           << "\n";
  }
  output << "Running fitting on curve " << _Curve->GetPersistentTag() << " (" << _Curve->ClassName()
         << ")"
         << "\n"
         << "Max limits: " << _MaxLimits.GetLowValue() << ", " << _MaxLimits.GetHighValue() << "\n"
         << "Max deviation: " << _MaxDev << "\n"
         << "Degree: " << _Degree << "\n"
         << "Max degree: " << _MaxDegree << "\n"
         << "Max arcs: " << _MaxArcs << "\n"
         << "Minimize number of arcs: " << TruthWord(_MinimizeNumberOfArcs) << "\n"
         << "\n"
         << "Allow rational: " << TruthWord(_AllowRational != 0) << "\n"
         << "Periodicity ability: " << TruthWord(_PeriodicityAbility) << "\n"
         << "Impose same parametrization: " << _ImposeSameParametrization << "\n"
         << "Internal min length: " << _InternalMinLength << "\n"
         << "Force fitting: " << _ForceFitting << "\n"
         << "Impose knot vector: " << (_RefKV ? "yes" : "no") << "\n"
         << "Side continuity: " << _SideContinuity << "\n"
         << "Kind of fit: " << _KindOfFit << "\n"
         << "Internal continuity: " << _InternalContinuity << "\n"
         << "Output dimension: " << _OutputDim << "\n"
         << "Deviation computation in 3D: " << TruthWord(_ToleranceIn3D) << "\n";
}

void QelCrvFittingToNurbsCrvCx2::DumpOutput(QelVyrOutput& output) {
  const unsigned char flags = (_ResultNurbsCurve ? kCurveResult : 0) |
                              (_ResultPNurbs ? kPCurveResult : 0) |
                              (_ResultMultiForm ? kMultiFormResult : 0);
  PrintResultLine(output, "Result is:", flags);
  output << "Max deviation: " << GetMaxDeviation() << "\n"
         << "Is exact transformation: " << _IsExact << "\n";
}

// Prints the recorded results under "Expected", where the other DumpOutput prints the operator's
// own. The deviation is already scaled, so the two printouts can be compared directly.
void QelCrvFittingToNurbsCrvCx2::DumpOutput(QelVyrStream& stream, QelVyrOutput& output,
                                            int version) {
  RecordedOutput recorded;
  ReadRecordedOutput(stream, output, version, recorded);
  PrintResultLine(output, "Expected result is:", recorded.flags);
  output << "Max deviation: " << recorded.maxDeviation << "\n"
         << "Is exact transformation: " << recorded.isExact << "\n";
}

// Tells whether the new run gives the recorded curves. An unknown version is refused before
// anything is read from the stream. The verdict rests on the NURBS curve and the PNurbs; the
// deviation and the exact flag are read but don't enter it.
bool QelCrvFittingToNurbsCrvCx2::ValidateOutput(QelVyrStream& stream, QelVyrOutput& output,
                                                int version) {
  if (version != 1 && version != 2) {
    output << "Error: VersionNumber (" << version << ") doesn't match."
           << "\n";
    return false;
  }
  RecordedOutput recorded;
  ReadRecordedOutput(stream, output, version, recorded);
  QelGeometryPack expected(Configuration()), actual(Configuration());
  // Both packs are filled in the same order, NURBS curve first and PNurbs second, so that like is
  // set against like.
  expected.AddCurve(recorded.curve);
  expected.AddCurve(recorded.pcurve);
  actual.AddCurve(_ResultNurbsCurve);
  actual.AddCurve(_ResultPNurbs);
  return expected.Compare(actual, output, 0, 0) == QelCheckOK;
}

namespace {

/// The settings of a fitting record after its limits, lengths and knots scaled by the replay's
/// ratio, in the order of the stream.
struct CurveFitSettings {
  bool periodicityAbility = false;
  int imposeSameParametrization = 0;
  double maxDev = 0;
  double internalMinLength = 0;
  int maxDegree = 0, maxArcs = 0;
  int forceFitting = 0;
  std::unique_ptr<QelKnotVector> knots;  ///< the imposed knots, or null
  int sideContinuity = 0;
  int kindOfFit = 0;
  bool minimizeNumberOfArcs = false;
  int internalContinuity = 0;
  bool toleranceIn3D = false;
};

// Reads must follow WriteInput's order from PeriodicityAbility on. Just the two lengths and the
// knots depend on the scale; degrees, counts and flags are kept as read. With a ratio of 0.001, a
// recorded iMaxDev of 0.01 becomes 0.00001.
CurveFitSettings ReadFitSettings(QelVyrStream& stream, double ratio) {
  CurveFitSettings settings;
  settings.periodicityAbility = stream.ReadBoolean("PeriodicityAbility");
  settings.imposeSameParametrization = stream.ReadLong("ImposeSameParametrization");
  settings.maxDev = stream.ReadDouble("iMaxDev") * ratio;
  settings.internalMinLength = stream.ReadDouble("iInternalMinLength") * ratio;
  settings.maxDegree = stream.ReadLong("iMaxDegree");
  settings.maxArcs = stream.ReadLong("iMaxArcs");
  settings.forceFitting = stream.ReadLong("iForceFitting");
  if (stream.ReadBoolean("HasRefKV")) {
    settings.knots = std::make_unique<QelKnotVector>(stream.ReadKnotVector());
    // At a ratio of 1 the knots are kept exactly as recorded, with no rebuilding.
    if (ratio != 1.0) {
      settings.knots =
          std::make_unique<QelKnotVector>(*settings.knots, ratio, 0.0, &QelGetDefaultTolerance());
    }
  }
  settings.sideContinuity = stream.ReadLong("SideContinuity");
  settings.kindOfFit = stream.ReadLong("KindOfFit");
  settings.minimizeNumberOfArcs = stream.ReadBoolean("MinimizeNumberOfArcs");
  settings.internalContinuity = stream.ReadLong("InternalContinuity");
  settings.toleranceIn3D = stream.ReadBoolean("ToleranceIn3D");
  return settings;
}

// Replays the settings through the public setters, so their checks apply again: a deviation or
// minimum length that isn't finite is refused here too. DisablePeriodicity and
// ImposeSameParametrization work in one direction only and are called just when the record asks
// for it.
void ApplyFitSettings(QelCrvFittingToNurbsCrvCx2& op, const CurveFitSettings& settings) {
  if (!settings.periodicityAbility) op.DisablePeriodicity();
  if (settings.imposeSameParametrization != 0) op.ImposeSameParametrization();
  op.SetMaxDeviation(settings.maxDev);
  op.SetInternalMinLength(settings.internalMinLength);
  op.SetMaxDegree(settings.maxDegree);
  op.SetMaxArcs(settings.maxArcs);
  // The record keeps the two flags apart, and a fit forced by its kind or its knots left the
  // parametrisation free: ForceFitting would impose it.
  if (settings.forceFitting != 0) op.ForceFittingAlone();
  // The settings go on owning the knots; the operator is handed a plain pointer.
  if (settings.knots) op.ImposeKnotVector(settings.knots.get());
  op.SetSideContinuity(settings.sideContinuity);
  op.SetKindOfFit(settings.kindOfFit);
  // This is the setter that turns the minimization off, and it also overwrites the maximum degree.
  // Passing the recorded degree again keeps the value set above.
  if (!settings.minimizeNumberOfArcs) op.SetMaxDegreeWithoutMinimization(settings.maxDegree);
  op.SetInternalContinuity(settings.internalContinuity);
  if (settings.toleranceIn3D) op.SetToleranceIn3D();
}

/// The curve's image in the scaled factory and the limits scaled by the ratio; false, with a
/// null report, when the image is missing.
bool ScaleCurveAndLimits(QelVyrZmtScaleManager& scale, double ratio, QelCurve*& curve,
                         QelCrvLimits& limits) {
  // At a ratio of 1 the curve and limits are left as they are. Otherwise the curve is replaced
  // first, because the new limits are tied to the image's parameter reference: 0 to 100 with a
  // ratio of 0.01 becomes 0 to 1 on the image. Empty limits stay empty.
  if (ratio == 1.0) return true;
  curve = QelCast<QelCurve>(scale.FindObjectFromTag(curve->GetPersistentTag()));
  if (!curve) {
    QelVyrnull();
    return false;
  }
  if (!limits.IsEmpty()) {
    limits = QelCrvLimits(limits.GetLowValue() * ratio, limits.GetHighValue() * ratio,
                          curve->GetParamReference());
  }
  return true;
}

}  // namespace

// Rebuilds an operator from a record and hands its ownership to the caller. It returns null for an
// unknown stream version, a curve that can't be loaded, a missing scale manager or a curve without
// an image at the replay's scale. The curve is read before the scale is set up because the factory
// to scale is the curve's own.
extern "C" QelVyrOperator* QelLoadQelCrvFittingToNurbsCrvCx2(QelVyrStream& stream,
                                                             short levelOfRuntime,
                                                             short versionOfStream) {
  if (versionOfStream != 1 && versionOfStream != 2) {
    QelTraceVersionMismatch(levelOfRuntime, versionOfStream);
    return nullptr;
  }
  QelCurve* curve = stream.ReadOptional<QelCurve>("CurveToConvert");
  if (!curve) {
    QelVyrOutput::GetOut() << "Error: failed to load curve."
                           << "\n";
    return nullptr;
  }
  const std::unique_ptr<QelVyrZmtScaleManager> scale(QelPGMCreateZmtScaleManager());
  if (!scale) {
    QelVyrnull();
    return nullptr;
  }
  scale->SetFactory(curve->GetFactory());
  scale->ApplyScale();
  // The operator is to work where the curve's image lies, so a scaled factory that differs from
  // the curve's own takes its place.
  QelGeoFactory* factory = curve->GetFactory();
  if (scale->GetScaledFactory() && scale->GetScaledFactory() != factory) {
    factory = scale->GetScaledFactory();
  }
  const double ratio = scale->GetScaleRatio();

  QelFrFConfiguration configuration = QelReadRecordedConfiguration(stream, versionOfStream);
  // A record without a configuration gets a default one, so the operator isn't built with whatever
  // null the record gave.
  if (!configuration.GetSoftwareConfiguration()) {
    configuration.SetSoftwareConfiguration(GetVyrSoftwareConfiguration(0));
  }
  const int outputDim = stream.ReadLong("OutputDim");
  const bool allowRational = stream.ReadBoolean("AllowRational");
  const int degree = stream.ReadLong("Degree");
  // The limits are read against the curve as recorded, and only then are both moved to the
  // replay's scale. Swapping these steps would tie recorded values to the scaled image.
  QelCrvLimits limits = stream.ReadCrvLimits(curve, "MaxLimits");
  if (!ScaleCurveAndLimits(*scale, ratio, curve, limits)) return nullptr;
  const CurveFitSettings settings = ReadFitSettings(stream, ratio);

  // From here a unique_ptr owns the operator, so a setter that throws on a recorded value doesn't
  // leak it.
  auto op = std::make_unique<QelCrvFittingToNurbsCrvCx2>(
      factory, configuration.GetSoftwareConfiguration(), curve, settings.maxDev,
      allowRational ? 1 : 0);
  if (outputDim == 3) op->Set3DOutput();
  op->SetAllowRational(allowRational ? 1 : 0);
  op->SetDegree(degree);
  op->SetLimits(limits);
  ApplyFitSettings(*op, settings);
  return op.release();
}
QEL_EXPORT_FUNCTION(QelLoadQelCrvFittingToNurbsCrvCx2);

}  // namespace galvorn
