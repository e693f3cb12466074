/*
 * Writes two kinds of global mapping about a revolution axis to a replay stream and builds them
 * again from it. GetCreatorId gives the name of the exported C function that reads a record back.
 * Each Write puts the base class's part first, then its own fields under a header of its own, and
 * the reader takes those fields in the same order. The version number tells the reader whether a
 * configuration is in the record. Both readers set the mapping to null first and assign it last,
 * so a refused record leaves null.
 */
#include <memory>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/exported_function.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/replay/replay_extension.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/surface/development/revolution_mappings.h"

namespace galvorn {

namespace {

// Write picks 3 or 1 by whether the mapping has a configuration. The reader also takes 2, where
// the configuration is read by ReadConfig instead of UnStreamConfig.
constexpr short kDevDevWithConfiguration = 3;
constexpr short kDevDevWithoutConfiguration = 1;
constexpr short kDevProjVersion = 2;

// Printed by the reader for version 2 records only. One literal is broken after \xe9 because a hex
// escape takes in every hex digit that follows it, so the next letter e would become part of the
// escape.
void TraceLevelWarning() {
  const char* rule = "==================================";
  QelVyrOutput& trace = QelVyrOutput::GetOut();
  trace << "\n\n"
        << rule << "\n\n"
        << "\n"
        << rule << "\n"
        << "==== QelSurTo2DGlobalMapping ====="
        << "\n"
        << rule << "\n"
        << "===| Possibilite d'incoherence de niveau de config                =="
        << "\n"
        << "===| entre les operateurs Topologique et Geometrique              =="
        << "\n"
        << "===| Pour ce niveau de replay la Config du GEO est toujours ferm\xe9"
           "e=="
        << "\n"
        << "===| Si le Replay Topo est Ouvert il faut le reenregistrer        =="
        << "\n"
        << rule << "\n"
        << rule << "\n\n\n\n";
}

/// The configuration a reader made holds its one reference until the mapping has taken its own.
struct ReaderConfiguration {
  QelSoftwareConfiguration* configuration = nullptr;
  // True only for a configuration made by the reader itself. One that comes from UnStreamConfig is
  // not released here.
  bool created = false;
  ~ReaderConfiguration() {
    if (created) QelSoftwareConfigurationRelease(configuration);
  }
};

}  // namespace

void QelSurTo2DGlobalDevDevMapping::GetCreatorId(QelString& readerName,
                                                 QelString& libraryName) const {
  // This must stay the exact name of the exported reader below, since it is how the record names
  // the function that can read it.
  readerName = QelString("QelReadSurTo2DGlobalDevDevMapping");
  libraryName = QelString(kQelOperatorsLibrary);
}

void QelSurTo2DGlobalDevDevMapping::Write(QelVyrStream& stream) const {
  QelSurTo2DGlobalMapping::Write(stream);
  const QelStreamHeader header = stream.OpenWriteStreamHeader(1);
  QelSoftwareConfiguration* configuration = GetSoftwareConfiguration();
  // The version and the optional configuration hang on the same test. If they disagreed, the
  // reader would take the support axis from the wrong place in the stream.
  stream.WriteShort(configuration ? kDevDevWithConfiguration : kDevDevWithoutConfiguration,
                    "iVersion");
  if (configuration) QelExtVyrReplay::StreamConfig(configuration, stream);
  stream.WriteAxis(_AxisOnSupport, "AxisOnSupport");
  stream.WriteDouble(_ShellMappingOrientation, "ShellMappingOrientation");
  // A mapping without a guide curve writes a count of 0 and an empty block, and the loops below do
  // nothing.
  const int count = _GlobalIsoOnV ? _GlobalIsoOnV->GetNumberOfCurves() : 0;
  stream.WriteLong(count, "NumberOfCurves");
  std::vector<const QelGeometry*> curves;
  for (int i = 0; i < count; ++i) curves.push_back(_GlobalIsoOnV->GetCurve(i));
  stream.WriteGeometryBlock(std::span<const QelGeometry* const>(curves), "ArrayOfCurves");
  // The curves go out as one block first, then limits, orientation and side curve by curve. The
  // reader needs this order because it passes each curve to ReadCrvLimits.
  for (int i = 0; i < count; ++i) {
    stream.WriteCrvLimits(_GlobalIsoOnV->GetCurveLimits(i), "CrvLimit");
    stream.WriteLong(_GlobalIsoOnV->GetOrientation(i), "CrvOrientation");
    stream.WriteLong(_GlobalIsoOnV->GetSupportSide(i), "SupportOrientation");
  }
  stream.WritePoint(_RevolAxis.GetOrigin(), "RevolAxisOrigin");
  stream.WriteVector(_RevolAxis.GetDirection(), "RevolAxisVector");
  stream.WriteDouble(_Radiantness, "Radiantness");
  stream.WriteDouble(_Inclination, "Inclinaison");
  stream.WriteDouble(_Inversion, "Inversion");
  stream.WriteLong(_Mode, "Mode");
  stream.WriteBoolean(_InvertDev, "InvertDev");
  stream.CloseWriteStreamHeader(header);
}

void QelSurTo2DGlobalDevProjMapping::GetCreatorId(QelString& readerName,
                                                  QelString& libraryName) const {
  readerName = QelString("QelReadSurTo2DGlobalDevProjMapping");
  libraryName = QelString(kQelOperatorsLibrary);
}

// The order differs from the other mapping's: the inversion comes before the radiantness and the
// inclination, and the configuration comes last instead of right after the version.
void QelSurTo2DGlobalDevProjMapping::Write(QelVyrStream& stream) const {
  QelSurTo2DGlobalMapping::Write(stream);
  const QelStreamHeader header = stream.OpenWriteStreamHeader(1);
  stream.WriteShort(kDevProjVersion, "iVersion");
  stream.WriteAxis(_AxisOnSupport, "AxisOnSupport");
  stream.WriteDouble(_Radius, "Radius");
  stream.WriteDouble(_Inversion, "Inversion");
  stream.WriteDouble(_Radiantness, "Radiantness");
  stream.WriteDouble(_Inclination, "Inclination");
  stream.WritePoint(_RevolAxis.GetOrigin(), "RevolAxisOrigin");
  stream.WriteVector(_RevolAxis.GetDirection(), "RevolAxisVector");
  QelExtVyrReplay::StreamConfig(GetSoftwareConfiguration(), stream);
  stream.CloseWriteStreamHeader(header);
}

// The curve count is read as a count: a record that claims fewer than one curve gives no mapping
// and leaves nothing in the factory.
extern "C" void QelReadSurTo2DGlobalDevDevMapping(QelVyrStream& stream, QelGeoFactory* factory,
                                                  QelSurTo2DGlobalMapping*& mapping) {
  mapping = nullptr;
  const QelStreamHeader header = stream.OpenReadStreamHeader(1);
  const short version = stream.ReadShort("iVersion");
  if (version < 1 || version > 3) return;
  ReaderConfiguration held;
  if (version == 3) {
    held.configuration = QelExtVyrReplay::UnStreamConfig(stream);
  } else if (version == 2) {
    TraceLevelWarning();
    // The configuration has to exist before ReadConfig can fill it. Marking it as created makes
    // the holder drop the reader's reference on every way out, including the return on a bad
    // count.
    held.configuration = QelCreateSoftwareConfiguration(3);
    held.created = true;
    stream.ReadConfig(held.configuration);
  }
  const QelMathAxis supportAxis = stream.ReadAxis("AxisOnSupport");
  const double orientation = stream.ReadDouble("ShellMappingOrientation");
  const int count = stream.ReadCount("NumberOfCurves");
  if (count < 1) return;
  const std::vector<QelGeometry*> read = stream.ReadGeometryBlock(count, "ArrayOfObjects");
  std::vector<QelCurve*> curves(count, nullptr);
  std::vector<QelCrvLimits> limits(count);
  std::vector<int> orientations(count), sides(count);
  for (int i = 0; i < count; ++i) {
    // An entry past the end of the block, or one that is not a curve, becomes null. Its limits,
    // orientation and side are still read, so the entries after it stay in step with the stream.
    curves[i] = i < static_cast<int>(read.size()) ? QelCast<QelCurve>(read[i]) : nullptr;
    limits[i] = stream.ReadCrvLimits(curves[i], "CrvLimit");
    orientations[i] = stream.ReadLong("CrvOrientation");
    sides[i] = stream.ReadLong("SupportOrientation");
  }
  QelFrFCompositeCurve* guide =
      CreateCompositeCurve(count, curves.data(), limits.data(), orientations.data(), sides.data());
  if (guide) {
    // Version 1 brings no configuration, so the guide gets a new one, which the mapping below then
    // shares. Without a guide the mapping is given the null as it stands.
    if (!held.configuration) {
      held.configuration = new QelSoftwareConfiguration(nullptr, 0, 0);
      held.created = true;
    }
    guide->SetSoftwareConfiguration(held.configuration);
  }
  const QelMathPoint origin = stream.ReadPoint("RevolAxisOrigin");
  const QelMathVector direction = stream.ReadVector("RevolAxisVector");
  const double radiantness = stream.ReadDouble("Radiantness");
  const double inclination = stream.ReadDouble("Inclinaison");
  const double inversion = stream.ReadDouble("Inversion");
  const int mode = stream.ReadLong("Mode");
  const bool invert = stream.ReadBoolean("InvertDev");
  stream.CloseReadStreamHeader(header);

  auto result = std::make_unique<QelSurTo2DGlobalDevDevMapping>(
      factory, held.configuration, guide, supportAxis, orientation, QelMathLine(origin, direction));
  // The constructor does not take these values, so they are set on the finished object. Until the
  // release on the last line the unique_ptr owns it, and an exception on the way frees it.
  result->_Radiantness = radiantness;
  result->_Inclination = inclination;
  result->_Inversion = inversion;
  result->SetPerformanceMode(mode);
  result->_InvertDev = invert;
  mapping = result.release();
}
QEL_EXPORT_FUNCTION(QelReadSurTo2DGlobalDevDevMapping);

extern "C" void QelReadSurTo2DGlobalDevProjMapping(QelVyrStream& stream, QelGeoFactory* factory,
                                                   QelSurTo2DGlobalMapping*& mapping) {
  mapping = nullptr;
  const QelStreamHeader header = stream.OpenReadStreamHeader(1);
  const short version = stream.ReadShort("iVersion");
  if (version != 1 && version != 2) return;
  const QelMathAxis supportAxis = stream.ReadAxis("AxisOnSupport");
  const double radius = stream.ReadDouble("Radius");
  const double inversion = stream.ReadDouble("Inversion");
  const double radiantness = stream.ReadDouble("Radiantness");
  const double inclination = stream.ReadDouble("Inclination");
  const QelMathPoint origin = stream.ReadPoint("RevolAxisOrigin");
  const QelMathVector direction = stream.ReadVector("RevolAxisVector");
  ReaderConfiguration held;
  if (version == 2) held.configuration = QelExtVyrReplay::UnStreamConfig(stream);
  // Reached by version 1, which has no configuration, and by version 2 when UnStreamConfig gives
  // null. The mapping is therefore built with one made here, whose reader's reference is dropped
  // on return.
  if (!held.configuration) {
    qelvyrerrordebug();
    held.configuration = QelCreateSoftwareConfiguration(3);
    held.created = true;
  }
  stream.CloseReadStreamHeader(header);
  auto result = std::make_unique<QelSurTo2DGlobalDevProjMapping>(
      factory, held.configuration, supportAxis, QelMathLine(origin, direction), radius);
  result->_Radiantness = radiantness;
  result->_Inclination = inclination;
  result->_Inversion = inversion;
  mapping = result.release();
}
QEL_EXPORT_FUNCTION(QelReadSurTo2DGlobalDevProjMapping);

}  // namespace galvorn
