#pragma once

#include <memory>
#include <vector>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/list.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/topology/top_operator.h"

namespace galvorn {

class QelBody;
class QelFrFCompositeCurve;
class QelFrFCompositeCurveMapping;
class QelFrFCoupling;
class QelFrFTopologyCallBacks;
class QelMathStream;

/// Smooths the tangent field of a spine for a moving frame, as a topological operator so that the
/// platform can record it and replay it alone.
///
/// With inner C1 breaks (or from a level on) the tangents are cut at the breaks into combs, which
/// the comb improvement smooths into one chain of tangent vectors (type 2). Otherwise each spine
/// curve and its copy moved along the unit tangent are smoothed together (type 3), giving the
/// smoothed spine and its tangent curve.
class QelFrFSmoothSpine : public QelTopOperator {
  QEL_DECLARE_CLASS(QelFrFSmoothSpine, QelTopOperator);

 public:
  /// What the frame hands over; everything is borrowed. `domainCount` entries of `indexLow` and
  /// `domains` are read, one per domain.
  struct Inputs {
    QelFrFTopologyCallBacks* callBacks = nullptr;
    int frameType = 2;
    const QelMathVector* viewingDirection = nullptr;
    QelFrFCompositeCurve* spine = nullptr;
    QelFrFCoupling* coupling = nullptr;
    int dominantGuide = 0;
    QelFrFCompositeCurveMapping* mapping = nullptr;
    int domainCount = 0;
    const int* indexLow = nullptr;
    const QelMathInterval* domains = nullptr;
    int smoothingMode = 0;
    double smoothingValue = -1.0;
    int smoothingStatus = 0;
    int smoothingType = 3;
    QelRawCollint* extrapolatedVertices = nullptr;
  };

  QelFrFSmoothSpine(QelGeoFactory* factory, const QelTopData& data, const Inputs& inputs);
  ~QelFrFSmoothSpine() override;

  /// Once: 0 without mode, factory, spine or mapping.
  int RunOperator() override;
  const QelString* GetOperatorId() const override;

  // ---- Recording and replay ----

  /// The body of the smoothed spine, made with the body of its tangent curve when they are missing.
  QelBody* GetResult() override;
  QelExtVyrReplay* IsRecordable(short& levelOfRuntime, short& versionOfStream) override;
  void WriteInput(QelVyrStream& stream) override;
  void WriteOutput(QelVyrStream& stream) override;
  void Dump(QelVyrOutput& output) override;
  void DumpOutput(QelVyrOutput& output) override;
  void DumpOutput(QelVyrStream& stream, QelVyrOutput& output, int version) override;
  QelCheckDiagnostic CheckOutput(QelVyrOutput&) override { return QelCheckOK; }
  /// Compares the bodies of the results with those of the record.
  bool ValidateOutput(QelVyrStream& stream, QelVyrOutput& output, int version) override;
  QelVyrCheckJournal* ReadTopOutput(QelVyrStream& stream) override;
  bool ValidateTopOutput(QelVyrStream& stream, QelVyrOutput& output, int version) override;
  void RequireDefinitionOfInputAndOutputObjects() override;

  /// The common reader of both generations.
  static QelVyrOperator* Load(QelMathStream& stream, short versionOfStream, bool topological);

  int GetSmoothingStatus() const { return _SmoothingStatus; }
  int GetSmoothingType() const { return _SmoothingType; }
  /// The results pass to the caller, who then holds their references.
  void TakeResults(QelFrFCompositeCurve*& spine, QelFrFCompositeCurve*& tangent,
                   QelRawCollint& curveIndices, QelRawColldouble& offsets);

 private:
  /// A spine read from a record; the operator removes it with its mapping and results.
  void OwnInputs() { _OwnsInputs = 1; }
  /// Call-backs for bodies: the operator's, or debug ones for the time of one use.
  QelFrFTopologyCallBacks* BodyCallBacks(QelFrFTopologyCallBacks*& loaded) const;
  QelBody* MakeBody(QelFrFCompositeCurve* chain, const char* name);
  void MakeSpineBody();
  void MakeResultBodies(const char* spineName, const char* tangentName);
  void SmoothByCombs(const QelRawCollint& breakCurves, const QelRawColldouble& breaks);
  struct SpineCombs;
  void MakeSpineCombs(const QelRawCollint& breakCurves, const QelRawColldouble& breaks,
                      SpineCombs& combs);
  void KeepOneEntryPerCurve(const SpineCombs& combs);
  void SmoothByFunctions();

  // The steps of `Load`; each answers false for a record that cannot be read.
  struct LoadedRecord;
  static bool ReadRecordHead(LoadedRecord& record);
  static bool ReadRecordGeometry(LoadedRecord& record);
  static bool ReadRecordSpine(LoadedRecord& record);
  static bool ReadRecordSettings(LoadedRecord& record);
  static QelVyrOperator* MakeLoadedOperator(LoadedRecord& record);

  QelGeoFactory* _Factory;
  QelSoftwareConfiguration* _Configuration = nullptr;
  int _Level = 0;
  Inputs _Inputs;
  std::vector<int> _IndexLow;
  std::vector<QelMathInterval> _Domains;
  int _SmoothingStatus = 0;
  int _SmoothingType = 3;
  QelRawCollint _SmoothedCurveIndices;
  QelRawColldouble _SmoothedOffsets;
  QelFrFCompositeCurve* _SmoothedSpine = nullptr;
  QelFrFCompositeCurve* _SmoothedTangent = nullptr;
  int _RunDone = 0;
  std::unique_ptr<QelError> _HeldError;
  QelBody* _SpineBody = nullptr;
  QelBody* _SmoothedSpineBody = nullptr;
  QelBody* _SmoothedTangentBody = nullptr;
  QelBody* _RefSpineBody = nullptr;
  QelBody* _RefTangentBody = nullptr;
  int _ScaleManaged = 0;
  int _MakeResultBodies = 0;
  int _LostCoupling = 0;
  int _OwnsInputs = 0;
  int _NbForeignCurves = 0;
  /// Owned by a loaded operator.
  QelRawCollint _LoadedVertices;
  QelMathVector _LoadedDirection;
};

}  // namespace galvorn
