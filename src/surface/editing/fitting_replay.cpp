/*
 * Records a surface fitting in a replay stream, prints it, checks a replayed result against the
 * recorded one and rebuilds the operator from its record. The stream is read in the order it was
 * written: the loader and ReadFitSettings mirror WriteInput, ReadRecordedOutput mirrors
 * WriteOutput, and a value added on one side must be added at the same place on the other. A
 * replay may run at another scale, so a surface is then replaced by its image in the scaled
 * factory, and lengths are multiplied by the scale ratio.
 */
#include <memory>
#include <new>

#include "galvorn/core/replay/loader.h"
#include "galvorn/core/replay/stream_factory.h"
#include "galvorn/platform/base/exported_function.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/replay/geometry_pack.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/replay/scale_manager.h"
#include "surface/editing/surface_fitting_cx2.h"

// The record half of the surface fitter, and its loader.

namespace galvorn {
namespace {

constexpr short kLevelOfRuntime = 1;
// The loader and ValidateOutput accept 1 and 2; a higher number here must be let in by both.
constexpr short kVersionOfStream = 2;

// These bits are stored in records, so their values must stay. Both results together give 1 | 2 =
// 3.
enum ResultFlags : unsigned char { kSurfaceResult = 1, kBiparResult = 2 };

const char* TruthWord(bool value) { return value ? "True" : "False"; }

}  // namespace

/// What the output record holds, at the scale of the replay.
struct QelSurFittingToNurbsSurCx2::RecordedOutput {
  // True when the scaling led to another factory than the one the record was read into; the caller
  // then closes it once the surface is no longer needed.
  bool movedToScaledFactory = false;
  // Null when the record has no surface, or when its image is not found in the scaled factory.
  QelSurface* surface = nullptr;
  QelSurface* biparSurface = nullptr;
  unsigned char flags = 0;
  double maxDeviation = 0;
  int isExact = 0;
  int diagnosis = 0;
};

const QelString* QelSurFittingToNurbsSurCx2::GetOperatorId() const {
  static const QelString identifier("QelSurFittingToNurbsSurCx2");
  return &identifier;
}

QelExtVyrReplay* QelSurFittingToNurbsSurCx2::IsRecordable(short& levelOfRuntime,
                                                          short& versionOfStream) {
  return QelFrFOpStreamFactory::ForRecording(levelOfRuntime, versionOfStream, kLevelOfRuntime,
                                             kVersionOfStream);
}

// Only the surface is required here: limits that are not set pass, and WriteInput and Dump put
// values of their own in their place.
QelVyrOperator::QelCheckDiagnostic QelSurFittingToNurbsSurCx2::CheckInput(QelVyrOutput& output) {
  if (SurfaceToConvert()) return QelCheckOK;
  output << "ERROR: Surface to convert isn't defined."
         << "\n";
  return QelCheckKO;
}

void QelSurFittingToNurbsSurCx2::WriteInput(QelVyrStream& stream) {
  stream.WriteGeometry(SurfaceToConvert(), "SurfaceToConvert");
  QelWriteRecordedConfiguration(stream, GetSoftwareConfiguration());
  stream.WriteBoolean(_AllowRational, "AllowRational");
  stream.WriteBoolean(_ImposeSameParametrization, "ImposeSameParametrization");
  stream.WriteBoolean(_ForbidPeriodicity, "ForbidPeriodicity");
  // The record keeps a place for the limits even when none are set; the loader calls
  // SetLimitsToFit only if what it reads back is not empty.
  stream.WriteSurLimits(_LimitsToFit ? *_LimitsToFit : QelSurLimits(), "LimitsToFit");
  stream.WriteDouble(_MaxDeviation, "iMaxDev");
  stream.WriteDouble(_InternalMinLength, "iInternalMinLength");
  stream.WriteBoolean(_ForceFitting, "iForceFitting");
  stream.WriteLong(_MaxDegU, "MaxDegU");
  stream.WriteLong(_MaxArcsU, "MaxArcsU");
  stream.WriteLong(_MaxDegV, "MaxDegV");
  stream.WriteLong(_MaxArcsV, "MaxArcsV");
  stream.WriteBoolean(_MinimizeNumberOfArcs, "MinimizeNumberOfArcs");
  stream.WriteLong(_InternalContinuity, "InternalContinuity");
  stream.WriteLong(_KindOfFit, "KindOfFit");
  stream.WriteBoolean(_AllowPartialDesextrapolation, "AllowPartialDesextrapolation");
  stream.WriteLong(_SideContinuityU, "SideContinuityU");
  stream.WriteLong(_SideContinuityV, "SideContinuityV");
  stream.WriteBoolean(_TrimToLimits, "TrimToLimits");
  stream.WriteDouble(_MaxUsefulDeviation, "MaxUsefulDeviation");
  stream.WriteBoolean(_OriginalLimitsMode, "OriginialLimitsMode");  // spelled as records have it
}

void QelSurFittingToNurbsSurCx2::WriteOutput(QelVyrStream& stream) {
  const unsigned char flags =
      (_ResultSurface ? kSurfaceResult : 0) | (_ResultBipar ? kBiparResult : 0);
  // The flags go first, for the reader learns from them which geometries follow: with 2, only the
  // surface made from the bipar.
  stream.WriteUChar(flags, "result");
  if (_ResultSurface) stream.WriteGeometry(_ResultSurface, "_ResultSurface");
  if (_ResultBipar) {
    // A bipar is no geometry: it is recorded as the surface it stands for, made for the record.
    const QelTemporary<QelNurbsSurface> converted(
        _ResultBipar->ConvertToNurbsSurface(GetFactory(), 0));
    // Has to stay inside this block, while converted still holds the surface.
    stream.WriteGeometry(converted.Get(), "_ResultBipar");
  }
  stream.WriteDouble(GetMaxDeviation(), "MaxDeviation");
  stream.WriteLong(IsExactTransformation(), "ExactTransformation");
  stream.WriteLong(GetDiagnosis(), "Diagnosis");
}

void QelSurFittingToNurbsSurCx2::ReadRecordedOutput(QelVyrStream& stream, QelVyrOutput& /*output*/,
                                                    int /*version*/,
                                                    RecordedOutput& recorded) const {
  // Clears what an earlier read left, so that a result absent from this record is null.
  recorded = {};
  recorded.flags = stream.ReadUChar("result");
  if (recorded.flags & kSurfaceResult) {
    recorded.surface = stream.ReadOptional<QelSurface>("_ResultSurface");
  }
  if (recorded.flags & kBiparResult) {
    recorded.biparSurface = stream.ReadOptional<QelSurface>("_ResultBipar");
  }
  recorded.maxDeviation = stream.ReadDouble("MaxDeviation");
  recorded.isExact = stream.ReadLong("ExactTransformation");
  recorded.diagnosis = stream.ReadLong("Diagnosis");
  // Stays 1 when there is no surface or no factory, or when the test on ApplyScale below fails;
  // the deviation is then kept as recorded.
  double ratio = 1.0;
  if (recorded.surface) {
    if (!recorded.surface->GetFactory()) {
      QelVyrnull();
    } else {
      QelGeoZmtScaleManager scale(recorded.surface->GetFactory());
      if (!scale.ApplyScale()) {
        ratio = scale.GetScaleRatio();
        QelGeoFactory* const scaled = scale.GetScaledFactory();
        // Asked before the surface is replaced by its image below, while it still gives the
        // factory that the record was read into.
        if (scaled && scaled != recorded.surface->GetFactory()) {
          recorded.movedToScaledFactory = true;
        }
        if (scaled) {
          recorded.surface =
              QelCast<QelSurface>(scale.FindObjectFromTag(recorded.surface->GetPersistentTag()));
        }
      }
    }
  }
  // The deviation is a length: 0.01 recorded, with a ratio of 10, becomes 0.1.
  recorded.maxDeviation *= ratio;
}

void QelSurFittingToNurbsSurCx2::Dump(QelVyrOutput& output) {
  if (QelSoftwareConfiguration* configuration = GetSoftwareConfiguration()) {
    output << " NIVEAU Vyr = " << GetVyrLevel(configuration, "QelSurFittingToNurbsSur::dump")
           << "  ( Niveau Kqf = " << GetKqfVyrLevel() << " )"
           << "\n";
  }
  const QelSurface* surface = SurfaceToConvert();
  if (!surface) {
    output << "ERROR: Surface to convert isn't defined."
           << "\n";
    return;
  }
  double uLow = -1, uHigh = -1, vLow = -1, vHigh = -1;
  if (_LimitsToFit) {
    uLow = _LimitsToFit->GetULow(), uHigh = _LimitsToFit->GetUHigh();
    vLow = _LimitsToFit->GetVLow(), vHigh = _LimitsToFit->GetVHigh();
  }
  output << "Running fitting on surface " << surface->GetPersistentTag() << " ("
         << surface->ClassName() << ")"
         << "\n"
         << "Allow rational: " << TruthWord(_AllowRational) << "\n"
         << "Impose same parametrization: " << TruthWord(_ImposeSameParametrization) << "\n"
         << "Forbid periodicity: " << TruthWord(_ForbidPeriodicity) << "\n"
         << "Limits to fit: u = [" << uLow << ", " << uHigh << "], v = [" << vLow << ", " << vHigh
         << "]"
         << "\n"
         << "Max deviation: " << _MaxDeviation << "\n"
         << "Internal min length: " << _InternalMinLength << "\n"
         << "Force fitting: " << TruthWord(_ForceFitting) << "\n"
         << "Max degree U: " << _MaxDegU << "\n"
         << "Max segments U: " << _MaxArcsU << "\n"
         << "Max degree V: " << _MaxDegV << "\n"
         << "Max segments V: " << _MaxArcsV << "\n"
         << "Minimize number of arcs: " << TruthWord(_MinimizeNumberOfArcs) << "\n"
         << "Internal continuity: " << _InternalContinuity << "\n"
         << "Kind of fit: " << _KindOfFit << "\n"
         << "Allow partial desextrapolation: " << TruthWord(_AllowPartialDesextrapolation) << "\n"
         << "Side continuity U: " << _SideContinuityU << "\n"
         << "Side continuity V: " << _SideContinuityV << "\n"
         << "Trim to limits: " << TruthWord(_TrimToLimits) << "\n"
         << "Max useful deviation: " << _MaxUsefulDeviation << "\n"
         << "Original limits mode: " << TruthWord(_OriginalLimitsMode) << "\n";
}

// Shared by both DumpOutput methods, so that the replayed result and the expected one print alike,
// line by line, and differ only in title and values.
void QelSurFittingToNurbsSurCx2::PrintOutput(QelVyrOutput& output, const char* title,
                                             unsigned char flags, double deviation, int exact,
                                             int diagnosis) const {
  output << title;
  if (flags & kSurfaceResult) output << " Nurbs surface, ";
  if (flags & kBiparResult) output << " Nurbs bipar surface, ";
  output << "\n"
         << "Max deviation: " << deviation << "\n"
         << "Exact transformation: " << exact << "\n"
         << "Diagnosis: " << diagnosis << "\n";
}

void QelSurFittingToNurbsSurCx2::DumpOutput(QelVyrOutput& output) {
  const unsigned char flags =
      (_ResultSurface ? kSurfaceResult : 0) | (_ResultBipar ? kBiparResult : 0);
  PrintOutput(output, "Result is:", flags, GetMaxDeviation(), IsExactTransformation(),
              GetDiagnosis());
}

void QelSurFittingToNurbsSurCx2::DumpOutput(QelVyrStream& stream, QelVyrOutput& output,
                                            int version) {
  RecordedOutput recorded;
  ReadRecordedOutput(stream, output, version, recorded);
  PrintOutput(output, "Expected result is:", recorded.flags, recorded.maxDeviation,
              recorded.isExact, recorded.diagnosis);
  // Closed only after the printing, and only when the surface was moved: otherwise its factory is
  // still the one the record was read into.
  if (recorded.movedToScaledFactory && recorded.surface) {
    QelCloseVyrContainer(recorded.surface->GetFactory());
  }
}

bool QelSurFittingToNurbsSurCx2::ValidateOutput(QelVyrStream& stream, QelVyrOutput& output,
                                                int version) {
  // Another version is refused before the stream is touched, as its layout is not known here.
  if (version != 1 && version != 2) {
    output << "Error: VersionNumber (" << version << ") doesn't match."
           << "\n";
    return false;
  }
  RecordedOutput recorded;
  ReadRecordedOutput(stream, output, version, recorded);
  QelGeometryPack expected(GetSoftwareConfiguration()), actual(GetSoftwareConfiguration());
  if (recorded.surface) expected.AddSurface(recorded.surface);
  if (_ResultSurface) actual.AddSurface(_ResultSurface);
  // Only QelCheckOK counts as the same; a warning is a failure here. The verdict rests on the
  // surfaces, not on the recorded deviation or diagnosis.
  const bool same = expected.Compare(actual, output, 0, 0) == QelCheckOK;
  // Comes after the comparison, because expected was given a surface of the factory closed here.
  if (recorded.movedToScaledFactory && recorded.surface) {
    QelCloseVyrContainer(recorded.surface->GetFactory());
  }
  return same;
}

namespace {

/// The settings of a fitting record after its limits, lengths scaled by the replay's ratio, in
/// the order of the stream.
struct SurfaceFitSettings {
  double maxDeviation = 0;
  double internalMinLength = 0;
  bool forceFitting = false;
  // Zero sets no maximum of its own; Approximate then puts a default in its place.
  int maxDegU = 0, maxArcsU = 0, maxDegV = 0, maxArcsV = 0;
  bool minimizeNumberOfArcs = false;
  int internalContinuity = 0;
  // Kind 5 fits the coordinate functions instead of the surface, and kind 4 gets the full set of
  // tests in CountProblems.
  int kindOfFit = 0;
  bool allowPartialDesextrapolation = false;
  int sideContinuityU = 0, sideContinuityV = 0;
  bool trimToLimits = false;
  double maxUsefulDeviation = 0;
  bool originalLimitsMode = false;
};

// Must follow the writes of WriteInput from iMaxDev on, one for one. Only the three lengths take
// the ratio: with a ratio of 1000, a deviation of 0.001 becomes 1, while degrees, arcs and
// continuities stay as recorded.
SurfaceFitSettings ReadFitSettings(QelVyrStream& stream, double ratio) {
  SurfaceFitSettings settings;
  settings.maxDeviation = stream.ReadDouble("iMaxDev") * ratio;
  settings.internalMinLength = stream.ReadDouble("iInternalMinLength") * ratio;
  settings.forceFitting = stream.ReadBoolean("iForceFitting");
  settings.maxDegU = stream.ReadLong("MaxDegU");
  settings.maxArcsU = stream.ReadLong("MaxArcsU");
  settings.maxDegV = stream.ReadLong("MaxDegV");
  settings.maxArcsV = stream.ReadLong("MaxArcsV");
  settings.minimizeNumberOfArcs = stream.ReadBoolean("MinimizeNumberOfArcs");
  settings.internalContinuity = stream.ReadLong("InternalContinuity");
  settings.kindOfFit = stream.ReadLong("KindOfFit");
  settings.allowPartialDesextrapolation = stream.ReadBoolean("AllowPartialDesextrapolation");
  settings.sideContinuityU = stream.ReadLong("SideContinuityU");
  settings.sideContinuityV = stream.ReadLong("SideContinuityV");
  settings.trimToLimits = stream.ReadBoolean("TrimToLimits");
  settings.maxUsefulDeviation = stream.ReadDouble("MaxUsefulDeviation") * ratio;
  settings.originalLimitsMode = stream.ReadBoolean("OriginialLimitsMode");
  return settings;
}

void ApplyFitSettings(QelSurFittingToNurbsSurCx2& op, const SurfaceFitSettings& settings) {
  op.SetMaxDeviation(settings.maxDeviation);
  op.SetInternalMinLength(settings.internalMinLength);
  // Called only for a true: a false in the record leaves the operator as it was constructed. The
  // same goes for the partial desextrapolation and the original limits mode.
  if (settings.forceFitting) op.ForceFitting();
  // Both maximum degrees first, so that the recorded V degree is not overwritten.
  if (!settings.minimizeNumberOfArcs) op.ImposeDegree(settings.maxDegU);
  op.SetMaxDegreeU(settings.maxDegU);
  op.SetMaxArcsU(settings.maxArcsU);
  op.SetMaxDegreeV(settings.maxDegV);
  op.SetMaxArcsV(settings.maxArcsV);
  op.SetInternalContinuity(settings.internalContinuity);
  op.SetKindOfFit(settings.kindOfFit);
  if (settings.allowPartialDesextrapolation) op.AllowPartialDesextrapolation();
  op.SetSideContinuity(settings.sideContinuityU, settings.sideContinuityV);
  op.SetTrimToLimits(settings.trimToLimits);
  op.SetMaxUsefulDeviation(settings.maxUsefulDeviation);
  if (settings.originalLimitsMode) op.SetOriginalLimitsMode();
}

/// The surface's image in the scaled factory and the limits scaled by the ratio; false, with a
/// null report, when the image is missing.
bool ScaleSurfaceAndLimits(QelGeoZmtScaleManager& scale, double ratio, QelSurface*& surface,
                           QelSurLimits& limits) {
  if (ratio == 1.0) return true;
  if (scale.GetScaledFactory()) {
    surface = QelCast<QelSurface>(scale.FindObjectFromTag(surface->GetPersistentTag()));
  }
  if (!surface) {
    QelVyrnull();
    return false;
  }
  // Empty limits are not rebuilt, so that the loader still sees them as empty and sets none.
  if (!limits.IsEmpty()) {
    // With a ratio of 10, u from 0 to 2 and v from 1 to 3 become 0 to 20 and 10 to 30. The
    // parameter reference is taken from the image, so the surface must be replaced first.
    limits =
        QelSurLimits(limits.GetULow() * ratio, limits.GetVLow() * ratio, limits.GetUHigh() * ratio,
                     limits.GetVHigh() * ratio, surface->GetParamReference());
  }
  return true;
}

}  // namespace

// Returns a new operator that the caller owns, or null when the version is not accepted, the
// surface or its factory is missing, the scaled image is not found or the allocation fails.
extern "C" QelVyrOperator* QelLoadQelSurFittingToNurbsSurCx2(QelVyrStream& stream,
                                                             short levelOfRuntime,
                                                             short versionOfStream) {
  if (versionOfStream != 1 && versionOfStream != 2) {
    QelTraceVersionMismatch(levelOfRuntime, versionOfStream);
    return nullptr;
  }
  QelSurface* surface = stream.ReadOptional<QelSurface>("SurfaceToConvert");
  if (!surface) {
    QelVyrOutput::GetOut() << "Error: failed to load surface."
                           << "\n";
    return nullptr;
  }
  if (!surface->GetFactory()) {
    QelVyrnull();
    return nullptr;
  }
  // Held by a unique_ptr, so that each early return below frees it; the operator takes it over at
  // the end.
  auto scale = std::make_unique<QelGeoZmtScaleManager>(surface->GetFactory());
  scale->ApplyScale();
  // The operator is built in the scaled factory when that is another one, the same in which
  // ScaleSurfaceAndLimits looks up the surface's image.
  QelGeoFactory* factory = surface->GetFactory();
  if (scale->GetScaledFactory() && scale->GetScaledFactory() != factory) {
    factory = scale->GetScaledFactory();
  }
  const double ratio = scale->GetScaleRatio();

  QelFrFConfiguration configuration = QelReadRecordedConfiguration(stream, versionOfStream);
  // A record without a configuration falls back on the one that GetVyrSoftwareConfiguration gives.
  if (!configuration.GetSoftwareConfiguration()) {
    configuration.SetSoftwareConfiguration(GetVyrSoftwareConfiguration(0));
  }
  // Kept in locals, because the operator is built only once the deviation, which comes later in
  // the stream, has been read.
  const bool allowRational = stream.ReadBoolean("AllowRational");
  const bool imposeSameParametrization = stream.ReadBoolean("ImposeSameParametrization");
  const bool forbidPeriodicity = stream.ReadBoolean("ForbidPeriodicity");
  // Read against the surface at its recorded scale, hence before ScaleSurfaceAndLimits puts the
  // image in its place.
  QelSurLimits limits = stream.ReadSurLimits(surface, "LimitsToFit");
  if (!ScaleSurfaceAndLimits(*scale, ratio, surface, limits)) return nullptr;
  const SurfaceFitSettings settings = ReadFitSettings(stream, ratio);

  // With std::nothrow a failed allocation gives null, which is tested next, instead of an
  // exception.
  std::unique_ptr<QelSurFittingToNurbsSurCx2> op(new (std::nothrow) QelSurFittingToNurbsSurCx2(
      factory, configuration.GetSoftwareConfiguration(), surface, settings.maxDeviation,
      allowRational));
  if (!op) {
    QelVyrOutput::GetOut() << "Error: Failed to create QelSurFittingToNurbsSurCx2 operator."
                           << "\n";
    return nullptr;
  }
  op->SetAllowRational(allowRational);
  if (imposeSameParametrization) op->ImposeSameParametrization();
  if (forbidPeriodicity) op->ForbidPeriodicity();
  if (!limits.IsEmpty()) op->SetLimitsToFit(&limits);
  ApplyFitSettings(*op, settings);
  // release ends the ownership of the unique_ptr: from here on the operator is the one to hold the
  // scale manager.
  op->AdoptScaleManager(scale.release());
  return op.release();
}
QEL_EXPORT_FUNCTION(QelLoadQelSurFittingToNurbsSurCx2);

}  // namespace galvorn
