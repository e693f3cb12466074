#pragma once

#include "galvorn/platform/replay/operator.h"
#include "galvorn/platform/stream/configuration.h"

// The recordable operator behind `ExtrapolLaw_Run`.

namespace galvorn {

class QelBody;
class QelFrFCompositeCurve;
class QelLaw;

/// What an extrapolation answers. The values are those of `ExtrapolLaw_Run`.
enum class ExtrapolationStatus : int {
  kDone = 0,
  kCurveCounts = 1,    ///< also a composite law that could not be made
  kCurveMismatch = 2,  ///< a curve of the new guide is not the reference one, or it ends inside
  kSplitFailed = 3,
};

/// Carries a law from a reference guide onto a new one. It lives for one run or one replay.
///
/// The laws it makes and splits are in the factory; every one it does not hand out leaves before
/// the run ends. The guides belong to the caller, except those a loader made from wire bodies,
/// which the operator removes.
class QelExtrapolLaw : public QelVyrOperator {
  QEL_DECLARE_CLASS(QelExtrapolLaw, QelVyrOperator);

 public:
  /// Who made the guides.
  enum Origin : int { kByRun = 0, kByLoader = 1, kWritten = 2 };

  QelExtrapolLaw(QelGeoFactory* factory, QelSoftwareConfiguration* configuration);
  ~QelExtrapolLaw() override;

  void SetGuides(QelFrFCompositeCurve* referenceGuide, QelFrFCompositeCurve* newGuide) {
    _ReferenceGuide = referenceGuide;
    _NewGuide = newGuide;
  }
  void SetInputLaw(QelLaw* law) { _InputLaw = law; }
  QelLaw* GetOutputLaw() const { return _OutputLaw; }
  QelFrFCompositeCurve* GetReferenceGuide() const { return _ReferenceGuide; }
  QelSoftwareConfiguration* GetSoftwareConfiguration() const override {
    return _Configuration.GetSoftwareConfiguration();
  }

  /// "QelExtrapolLaw" with an input law, else "QelAdvancedLawUtilities".
  const QelString* GetOperatorId() const override;
  /// Without a reference guide, 0 at once; else the extrapolation's status.
  int RunOperator() override;

  QelExtVyrReplay* IsRecordable(short& levelOfRuntime, short& versionOfStream) override;
  void WriteInput(QelVyrStream& stream) override;
  void WriteOutput(QelVyrStream& stream) override;
  void Dump(QelVyrOutput& output) override;
  void DumpOutput(QelVyrOutput& output) override;
  using QelVyrOperator::DumpOutput;
  QelCheckDiagnostic CheckOutput(QelVyrOutput& output) override;
  bool ValidateOutput(QelVyrStream& stream, QelVyrOutput& output, int version) override;

  /// Whether the law-utilities trace is on.
  static bool IsTraceOn();

 private:
  friend QelVyrOperator* LoadExtrapolLaw(QelVyrStream& stream);
  friend class ExtrapolationRun;

  /// Makes the wire bodies of the guides when they are missing, for records and dumps.
  void MakeWireBodies();

  QelGeoFactory* _Factory;
  QelFrFConfiguration _Configuration;
  int _Level;
  int _ExtensionsOn;
  int _TotalLengthTolerance;
  int _ExtraCurvesOn;
  QelFrFCompositeCurve* _ReferenceGuide = nullptr;
  QelFrFCompositeCurve* _NewGuide = nullptr;
  QelLaw* _InputLaw = nullptr;
  QelLaw* _OutputLaw = nullptr;
  QelBody* _ReferenceBody = nullptr;
  QelBody* _NewBody = nullptr;
  int _Origin = kByRun;
};

/// Whether law B on guide B differs from law A on guide A beyond 1e-5 (times the scale to the value
/// power of A's scale option), over 101 samples of A projected onto B. Traces every sample. False
/// when `on` is 0 or an argument is null.
bool CompareExtrapolatedLaw(QelExtrapolLaw* op, QelFrFCompositeCurve* guideA,
                            QelFrFCompositeCurve* guideB, QelLaw* lawA, QelLaw* lawB, int on);

/// A wire body of the chain made by the debug topology call-backs, with that name; null without
/// them.
QelBody* CreateDebugWireBody(QelExtrapolLaw* op, QelFrFCompositeCurve* chain, const char* name);
/// The chain of a wire body, by the same call-backs; null without them or without a body.
QelFrFCompositeCurve* WireBodyToCompositeCurve(QelExtrapolLaw* op, QelBody* body);
/// Five values on each arc of the law, its differences of breaks with a reference, and a table of
/// samples.
void DumpLaw(QelExtrapolLaw* op, QelVyrOutput& output, const QelLaw* law, const QelLaw* reference);

}  // namespace galvorn
