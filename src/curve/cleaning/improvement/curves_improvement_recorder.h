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
  /// The recorder's own configuration, which may be null.
  QelSoftwareConfiguration* GetSoftwareConfiguration() const override;
  /// The operator recorded or replayed.
  QelCurvesImprovementCx2* GetImprovement() const { return _Improvement; }

  /// Runs the operator and raises the error of a failed step.
  int RunOperator() override;

  /// Level of runtime 1, version of stream 6, and a new replay extension for the library.
  QelExtVyrReplay* IsRecordable(short& levelOfRuntime, short& versionOfStream) override;
  /// The operator's whole input: its chain, the geometry its options name, and every option.
  void WriteInput(QelVyrStream& stream) override;
  /// Whether there is a result, then the result chain.
  void WriteOutput(QelVyrStream& stream) override;

  /// The operator's options and input chain.
  void Dump(QelVyrOutput& output) override;
  /// The current result chain and the measured deformation.
  void DumpOutput(QelVyrOutput& output) override;
  /// The recorded result chain.
  void DumpOutput(QelVyrStream& stream, QelVyrOutput& output, int version) override;
  /// Always fine: the comparison is in `ValidateOutput`.
  QelCheckDiagnostic CheckOutput(QelVyrOutput& /*output*/) override { return QelCheckOK; }
  /// The recorded result chain is the current one, curve by curve or as wire bodies.
  bool ValidateOutput(QelVyrStream& stream, QelVyrOutput& output, int version) override;

 private:
  /// The recorded result chain, with the replay's configuration; null when the record has none.
  /// `announced` tells whether the record said it had one.
  QelFrFCompositeCurve* ReadReferenceResult(QelVyrStream& stream, int version,
                                            bool& announced) const;
  /// The steps of `WriteInput`, in the order of the record.
  static void WriteNamedGeometry(QelVyrStream& stream, const QelCurvesImprovementCx2& op);
  static void WriteOptions(QelVyrStream& stream, const QelCurvesImprovementCx2& op);
  static void WriteFixedCurvesAndPoints(QelVyrStream& stream, const QelCurvesImprovementCx2& op);
  static void WriteLocalizerTags(QelVyrStream& stream, const QelCurvesImprovementCx2& op);
  static void WriteTargets(QelVyrStream& stream, const QelCurvesImprovementCx2& op);

  QelCurvesImprovementCx2* _Improvement;
  bool _OwnsImprovement;
  QelFrFConfiguration _Configuration;
};

}  // namespace galvorn
