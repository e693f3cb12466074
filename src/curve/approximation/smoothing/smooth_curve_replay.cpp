/*
 * Records a run of the smoothing operator, builds it again from the record, and prints or checks
 * what came out. WriteInput and QelLoadQelSmoothCurve are the two halves of one stream format, and
 * WriteOutput pairs in the same way with ValidateOutput and the stream form of DumpOutput. Values
 * are matched by their position in the stream, so a change of order on one side must be made on
 * the other. Stored lengths are in the units of the run; the loader multiplies them by the scale
 * ratio, and the printing code divides by the model scale.
 */
#include <cmath>
#include <memory>
#include <vector>

#include "curve/approximation/smoothing/smooth_curve_cx2.h"
#include "galvorn/core/replay/stream_factory.h"
#include "galvorn/platform/base/debug.h"
#include "galvorn/platform/base/exported_function.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/timer.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/replay/replay_extension.h"
#include "galvorn/platform/replay/scale_manager.h"

// The record, the replay and the dumps of the smoothing of a curve.

namespace galvorn {

namespace {

// The loader ignores both numbers when they come back to it, so raising one does not by itself
// make it read another layout.
constexpr short kLevelOfRuntime = 1;
constexpr short kVersionOfStream = 1;
constexpr const char* kStars = "***************************************************************";

const char* YesNo(int flag) { return flag ? "Oui" : "Non"; }

}  // namespace

// The identifier is a function static: one object serves all operators, and the caller must not
// delete it.
const QelString* QelSmoothCurveCx2::GetOperatorId() const {
  static const QelString identifier("QelSmoothCurve");
  return &identifier;
}

// All instances share this one timer, so it does not tell one operator from another.
QelGeoOpTimer* QelSmoothCurveCx2::GetTimer() {
  static QelGeoOpTimer timer("QelSmoothCurve");
  return &timer;
}

QelExtVyrReplay* QelSmoothCurveCx2::IsRecordable(short& levelOfRuntime, short& versionOfStream) {
  return QelFrFOpStreamFactory::ForRecording(levelOfRuntime, versionOfStream, kLevelOfRuntime,
                                             kVersionOfStream);
}

// Many fields have an empty label, which leaves their order as the only guide to a reader. The
// configuration and the curve come first because the loader needs the curve's factory before it
// can scale anything.
void QelSmoothCurveCx2::WriteInput(QelVyrStream& stream) {
  QelSmoothCurve::WriteInput(stream);
  QelExtVyrReplay::StreamConfig(GetSoftwareConfiguration(), stream);
  stream.WriteGeometry(_Input, "Input Curve");
  stream.WriteCrvLimits(_Limits, "Input Limits");
  stream.WriteLong(_OutputDimension, "Output Dimension");
  stream.WriteDouble(_Tolerance, "Tolerance");
  stream.WriteLong(_StartContinuity, "");
  stream.WriteLong(_EndContinuity, "");
  // The factor goes out even when it was never set and still holds its default of -1; the flag
  // written after it tells the loader whether to use it.
  stream.WriteDouble(_SmoothingFactor, "");
  stream.WriteLong(_FixedFactor, "");
  stream.WriteLong(_KeepInputSegmentation, "");
  stream.WriteLong(_InternalContinuity, "");
  stream.WriteLong(_Angular, "");
}

// The deviation comes before the arc count, the order in which ValidateOutput takes them back.
void QelSmoothCurveCx2::WriteOutput(QelVyrStream& stream) {
  QelSmoothCurve::WriteOutput(stream);
  stream.WriteDouble(_MaxDeviation, "Max Deviation");
  stream.WriteLong(ArcCount(), "Number of arcs");
}

// The base class, the deviation and the arc count must all agree for a true result. Both recorded
// values are read before any comparison, so a failed check leaves the stream at the same place as
// a passed one.
bool QelSmoothCurveCx2::ValidateOutput(QelVyrStream& stream, QelVyrOutput& output,
                                       int /*version*/) {
  bool valid = QelSmoothCurve::ValidateOutput(stream, output, 1);
  const double s = _Tol->GetScale();
  // The record is in the units of the recorded run, so the ratio brings it to those of this run
  // before the two are compared.
  const double recorded = stream.ReadDouble("Max Deviation") * _ReplayRatio;
  const int recordedArcs = stream.ReadLong("Number of arcs");
  const double resolution = GetFactory() ? GetFactory()->GetResolution(0) : _Tol->GetResolution();
  // The allowed gap is the smaller of the resolution and a tenth of the tolerance. With a
  // resolution of 0.001 and a tolerance of 0.005, the two deviations may differ by 0.0005.
  if (std::abs(recorded - _MaxDeviation) > std::min(resolution, 0.1 * _Tolerance)) {
    output << " Difference en deviation max -> KO"
           << "\n"
           << " Deviation max resultat = " << _MaxDeviation / s
           << " alors que l'on attend = " << recorded / s << "\n";
    valid = false;
  } else {
    output << " Test sur deviation max = " << _MaxDeviation / s << " -> OK "
           << "\n";
  }
  const int arcs = ArcCount();
  if (arcs == recordedArcs) {
    output << " Test sur nombre d'arcs = " << arcs << " -> OK "
           << "\n";
    // Equal arc counts do not make up for an earlier failure: the answer of the base class and of
    // the deviation check is passed on.
    return valid;
  }
  output << " Difference en nombre d'arcs -> KO"
         << "\n"
         << " Nombre d'arcs resultat = " << arcs << " alors que l'on attend = " << recordedArcs
         << "\n";
  return false;
}

QelVyrOperator::QelCheckDiagnostic QelSmoothCurveCx2::CheckOutput(QelVyrOutput& output) {
  // _Tolerance is what the fit left of the given tolerance once the preparation has run, so this
  // test can be stricter than one against the caller's figure. Equality passes.
  if (_Tolerance >= _MaxDeviation) return QelCheckOK;
  const double s = _Tol->GetScale();
  output << " Deviation en sortie = " << _MaxDeviation / s
         << " est superieure a la tolerance en entree = " << _Tolerance / s << "\n";
  return QelCheckKO;
}

void QelSmoothCurveCx2::Dump(QelVyrOutput& output) {
  const double s = _Tol->GetScale();
  output << "\n"
         << kStars << "\n"
         << " Debut du Dump de QelSmoothCurve"
         << "\n";
  if (_Input) {
    output << " Tag de la courbe en entree                = " << _Input->GetPersistentTag() << "\n";
  }
  output << " Niveau de versioning                      = " << _Level << "\n"
         << " Mode Ardent  ?                           " << YesNo(_FixedFactor) << "\n";
  // The factor is shown only when it was fixed, as it may otherwise be the unset -1.
  if (_FixedFactor) {
    output << "  |-> Smoothing                            = " << _SmoothingFactor << "\n";
  }
  output << (_Angular ? " Contrainte angulaire" : " Contrainte en point") << "\n"
         << " InputDeviation                            = " << _Tolerance / s << "\n"
         << " Dimension de sortie                       = " << _OutputDimension << "\n"
         << " Continuite interne de l'entree            = C" << _InternalContinuity << "\n"
         << " Conservation de la segmentation en entree ? " << YesNo(_KeepInputSegmentation) << "\n"
         << " Limites de la courbe en entree           :"
         << "\n"
         << "    ( Debut = " << _Limits.GetLowValue() / s
         << " ; Fin = " << _Limits.GetHighValue() / s << " )"
         << "\n"
         << " Continuites aux extremites               :"
         << "\n"
         << "    ( Debut = G" << _StartContinuity << " ; Fin = G" << _EndContinuity << " )"
         << "\n"
         << kStars << "\n";
}

void QelSmoothCurveCx2::DumpOutput(QelVyrOutput& output) {
  QelSmoothCurve::DumpOutput(output);
  const double s = _Tol->GetScale();
  // The factors grow with a power of the scale, so each is divided by the scale raised to its own
  // exponent. At a scale of 10 and exponents 4 and 6, they are divided by 10000 and 1000000.
  // Before the factors are computed the exponents are 0, and the initial -2 and -3 print as they
  // are.
  output << "\n"
         << kStars << "\n"
         << " Fin du Dump de QelSmoothCurve"
         << "\n"
         << "      -> Factor2  = " << _Factor2 / std::pow(s, _Factor2Exponent) << "\n"
         << "      -> Factor3  = " << _Factor3 / std::pow(s, _Factor3Exponent) << "\n"
         << " Max Deviation = " << _MaxDeviation / s << "\n"
         << " Nombre d'arcs en sortie de QelSmoothCurveCx2 = " << ArcCount() << "\n"
         << kStars << "\n";
}

void QelSmoothCurveCx2::DumpOutput(QelVyrStream& stream, QelVyrOutput& output, int version) {
  QelSmoothCurve::DumpOutput(stream, output, version);
  // The recorded deviation is printed, never taken for this run's.
  const double recorded = stream.ReadDouble("Max Deviation");
  output << "Max Deviation = " << recorded / _Tol->GetScale() << "\n";
}

extern "C" QelVyrOperator* QelLoadQelSmoothCurve(QelVyrStream& stream, short /*levelOfRuntime*/,
                                                 short /*versionOfStream*/) {
  QelFrFConfiguration configuration(QelExtVyrReplay::UnStreamConfig(stream));
  QelGeometry* const read = stream.ReadGeometry("InputGeometry");
  const QelCurve* curve = QelCast<QelCurve>(read);
  QelGeoFactory* factory = curve ? curve->GetFactory() : nullptr;
  if (!factory) {
    QelVyrnull();
    return nullptr;
  }
  const std::unique_ptr<QelVyrZmtScaleManager> scale(QelPGMCreateZmtScaleManager());
  scale->SetFactory(factory);
  scale->ApplyScale();
  QelGeoFactory* const scaled = scale->GetScaledFactory();
  if (scaled && scaled != factory) {
    if (QelVyrDebug::GetVyrBuildVersion(scaled) != QelVyrDebug::GetVyrBuildVersion(factory)) {
      QelExtVyrReplayForceUnstreamVersion(1, QelVyrDebug::GetVyrBuildVersion(factory));
    }
    factory = scaled;
  }
  const double ratio = scale->GetScaleRatio();

  // The limits are read against the curve as recorded, then rebuilt below on its image in the
  // factory of the run.
  const QelCrvLimits recordedLimits = stream.ReadCrvLimits(curve, "");
  const int dimension = stream.ReadLong("");
  // With a ratio of 10, a recorded tolerance of 0.01 becomes 0.1, and limits of 0 and 2 become 0
  // and 20.
  const double tolerance = stream.ReadDouble("") * ratio;
  const QelCurve* const image =
      QelCast<QelCurve>(scale->FindObjectFromTag(curve->GetPersistentTag()));
  if (!image || (dimension != 2 && dimension != 3)) {
    QelVyrnull();
    return nullptr;
  }
  const QelCrvLimits limits(recordedLimits.GetLow().GetParam() * ratio,
                            recordedLimits.GetHigh().GetParam() * ratio,
                            image->GetParamReference());

  std::unique_ptr<QelSmoothCurveCx2> op(new QelSmoothCurveCx2(
      factory, image, limits, dimension, tolerance, configuration.GetSoftwareConfiguration()));
  // The two values are read in separate statements because C++ does not fix the order in which the
  // arguments of a call are evaluated.
  const int start = stream.ReadLong("");
  const int end = stream.ReadLong("");
  op->SetEndContinuities(start, end);
  // Factor and flag are both read whether or not they are used, to keep the later reads in step.
  const double factor = stream.ReadDouble("");
  const int fixed = stream.ReadLong("");
  if (fixed != 0 && factor > 0.0) op->SetSmoothingFactor(factor);
  op->SetKeepInputSegmentation(stream.ReadLong(""));
  op->SetInternalContinuity(stream.ReadLong(""));
  op->SetAngularConstraint(stream.ReadLong(""));

  op->SetReplayScale(ratio, -1.0);
  const double s = factory->GetTolerance()->GetScale();
  QelVyrOutput::GetOut() << " *** XScale. recorded scale = " << -1.0 << " Run scale = " << s
                         << " traces scale = " << s / s << " ***"
                         << "\n";
  // The caller takes ownership of the operator; until here the unique pointer would delete it on
  // an exception.
  return op.release();
}
QEL_EXPORT_FUNCTION(QelLoadQelSmoothCurve);

}  // namespace galvorn
