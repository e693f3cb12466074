#pragma once

#include <memory>

#include "galvorn/platform/replay/operator.h"

namespace galvorn {

class QelCurvesImprovementCx2;
class QelFrFCompositeCurve;

/// Takes the curves improvement through the record and replay of operators, which it cannot
/// enter itself: it writes the operator's complete input, runs it and writes its result, and on
/// replay compares a new result with the recorded one.
///
/// A recorder made for one recorded run borrows its operator; one made by the loader owns it.
/// Without an operator every operation makes a null report and answers 0 or null.
class QelCurvesImprovementCx2Recorder : public QelVyrOperator {
 public:
  /// The version of the input record that this library writes.
  static constexpr short kVersionOfStream = 6;

  /// The configuration is shared, and may be null.
  QelCurvesImprovementCx2Recorder(QelGeoFactory* factory, QelCurvesImprovementCx2* improvement,
                                  bool ownsImprovement, QelSoftwareConfiguration* configuration);
  ~QelCurvesImprovementCx2Recorder() override;

  /// The owner of an operator that the loader made from a record of that version: the operator
  /// then owns the option objects that it is given.
  static std::unique_ptr<QelCurvesImprovementCx2Recorder> AdoptReplayed(
      QelCurvesImprovementCx2* improvement, QelSoftwareConfiguration* configuration,
      int replayLevel);

  /// "QelCurvesImprovementCx2".
  const QelString* GetOperatorId() const override;
  QelSoftwareConfiguration* GetSoftwareConfiguration() const override;
  QelCurvesImprovementCx2* GetImprovement() const { return _Improvement; }

  int RunOperator() override;

  QelExtVyrReplay* IsRecordable(short& levelOfRuntime, short& versionOfStream) override;
  void WriteInput(QelVyrStream& stream) override;
  /// Whether there is a result, then the result chain.
  void WriteOutput(QelVyrStream& stream) override;

  void Dump(QelVyrOutput& output) override;
  void DumpOutput(QelVyrOutput& output) override;
  void DumpOutput(QelVyrStream& stream, QelVyrOutput& output, int version) override;
  QelCheckDiagnostic CheckOutput(QelVyrOutput& /*output*/) override { return QelCheckOK; }
  /// The recorded result chain is the current one, curve by curve or as wire bodies.
  bool ValidateOutput(QelVyrStream& stream, QelVyrOutput& output, int version) override;

 private:
  /// The recorded result chain, with the replay's configuration; null when the record has none.
  /// `announced` tells whether the record said it had one.
  QelFrFCompositeCurve* ReadReferenceResult(QelVyrStream& stream, int version,
                                            bool& announced) const;

  QelCurvesImprovementCx2* _Improvement;
  bool _OwnsImprovement;
  QelFrFConfiguration _Configuration;
};

}  // namespace galvorn
