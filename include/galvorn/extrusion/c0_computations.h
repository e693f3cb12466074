#pragma once

#include <memory>
#include <vector>

#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/geometry/surface_parameter.h"
#include "galvorn/platform/topology/top_operator.h"

namespace galvorn {

class QelIntersectionEdgeCrvEdgeCrv;
class QelIntersectionSurSur;
class QelTolerance;

/// The seeds of a meridian computation without repeats. Every given seed keeps the position, from
/// 1, of its merged seed as both of its indexes.
class QelExtruderC0InitialPoints {
 public:
  /// The sets are referenced, not copied; they must live as long as this one.
  QelExtruderC0InitialPoints(int count, const QelSetOfSurParams& inits1,
                             const QelSetOfSurParams& inits2, bool merge, bool indexByMerged);

  /// Builds the merged seeds; a seed equal on both surfaces to an earlier one joins it.
  void Merge();

  int GetCount() const { return _Count; }
  int GetMergedCount() const { return _Merged1.GetSize(); }
  const QelSetOfSurParams& GetMerged1() const { return _Merged1; }
  const QelSetOfSurParams& GetMerged2() const { return _Merged2; }
  const std::vector<int>& GetSigns() const { return _Signs; }
  bool IsIndexByMerged() const { return _IndexByMerged; }
  /// Of given seed i, from 1.
  int GetFirstIndex(int i) const { return _FirstIndex[i - 1]; }
  int GetSecondIndex(int i) const { return _SecondIndex[i - 1]; }

 private:
  int _Count;
  const QelSetOfSurParams& _Inits1;
  const QelSetOfSurParams& _Inits2;
  bool _Merge;
  bool _IndexByMerged;
  bool _SearchAll = true;
  std::vector<int> _Signs;
  QelSetOfSurParams _Merged1;
  QelSetOfSurParams _Merged2;
  std::vector<int> _FirstIndex;
  std::vector<int> _SecondIndex;
};

/// The curve along which two extruded surfaces cross at a sharp junction of the center, through
/// seeds that should lie on it, with one point on the curve per seed. A recordable operator: the
/// extruder builds it on the stack, runs it and takes its outputs.
class QelExtruderC0MeridianCurveComputer : public QelTopOperator {
  QEL_DECLARE_CLASS(QelExtruderC0MeridianCurveComputer, QelTopOperator);

 public:
  QelExtruderC0MeridianCurveComputer(QelGeoFactory* factory, const QelTopData* data);
  /// Removes from the factory what was not taken.
  ~QelExtruderC0MeridianCurveComputer() override;

  void SetSurfaces(QelSurface* first, QelSurface* second) { _Surface1 = first, _Surface2 = second; }
  /// Takes the intersection; `withInits` when it was made to receive seeds.
  void SetIntersection(QelIntersectionSurSur* intersection, bool withInits);
  /// The merged seeds, owned or not; the computer's seeds and signs become the merged ones.
  void SetInitialPoints(QelExtruderC0InitialPoints* seeds, bool owned);
  void SetLevelFlags(bool sweepTopoSpec, bool indexByMerged, bool exitCheck, bool exitCheck2);
  void SetForcedConvergeInit(bool active) { _ForcedConvergeInit = active; }
  void SetRecorded(bool recorded) { _Recorded = recorded; }
  /// Hands the seeds and the options to the intersection.
  void SetUpIntersection();

  int GetCurveCount() const { return _CurveCount; }
  int GetExitCount() const { return _ExitCount; }
  int GetInitialPointCount() const { return _InitCount; }
  bool IsOk() const { return _Ok; }
  bool CatchUpFailed() const { return _CatchUpFailed; }
  /// The outputs, given up by the computer; the caller owns them.
  QelEdgeCurve* TakeCurve();
  /// Entry k from 0; null beyond the array.
  QelPointOnEdgeCurve* TakePoint(int k);
  QelSetOfCrvParams* TakeCuttingParams() { return _CuttingParams.release(); }
  QelEdgeCurve* GetCurve() const { return _Curve; }
  /// The surfaces and the intersection, for the error geometry.
  QelSurface* GetSurface(int i) const { return i == 1 ? _Surface1 : _Surface2; }
  QelIntersectionSurSur* GetIntersection() const { return _Intersection.get(); }
  bool KeepsCurves() const { return _KeepCurves; }

  const QelString* GetOperatorId() const override;
  void Dump(QelVyrOutput& output) override;
  using QelTopOperator::DumpOutput;
  void DumpOutput(QelVyrOutput& output) override;
  /// 0 for one curve with one exit per seed, else 2.
  QelCheckDiagnostic CheckOutput(QelVyrOutput& output) override;
  /// The record holds no output: a replay compares the results itself.
  bool ValidateOutput(QelVyrStream&, QelVyrOutput&, int) override { return true; }
  QelExtVyrReplay* IsRecordable(short& levelOfRuntime, short& versionOfStream) override;
  void WriteInput(QelVyrStream& stream) override;
  int RunOperator() override;
  void RequireDefinitionOfInputAndOutputObjects() override;

 private:
  void MakePoints();
  bool CheckExits(QelVyrOutput* output);
  bool CatchUp();
  void CorrectEnd(QelPointOnEdgeCurve*& point, const QelSurParam& init, double confusion);
  void SetPoint(int k, QelPointOnEdgeCurve* point);
  void ClearPoints(bool remove);

  std::unique_ptr<QelIntersectionSurSur> _Intersection;
  bool _WithInits = false;
  QelSurface* _Surface1 = nullptr;
  QelSurface* _Surface2 = nullptr;
  int _InitCount = 0;
  QelSetOfSurParams _Inits1, _Inits2;
  std::vector<int> _Signs;
  bool _Recorded = false;
  bool _KeepCurves = true;
  QelExtruderC0InitialPoints* _Seeds = nullptr;
  std::unique_ptr<QelExtruderC0InitialPoints> _OwnedSeeds;
  bool _IndexByMerged = false;
  bool _ExitCheck = false;
  bool _ExitCheck2 = false;
  bool _CatchUpRun = false;
  bool _CatchUpFailed = false;
  bool _Ok = false;
  int _CurveCount = 0;
  int _ExitCount = 0;
  std::unique_ptr<QelSetOfCrvParams> _Exits;
  std::unique_ptr<QelSetOfCrvParams> _CuttingParams;
  std::vector<QelPointOnEdgeCurve*> _Points = std::vector<QelPointOnEdgeCurve*>(4, nullptr);
  QelEdgeCurve* _Curve = nullptr;
  bool _SweepTopoSpec = false;
  bool _NonCutting = true;
  bool _OnlyBetweenInits = true;
  bool _ForcedConvergeInit = false;
  const QelTolerance* _Tolerance;
};

/// The point where two extruded edge curves cross, on each of them. A recordable operator.
class QelExtruderC0PointComputer : public QelTopOperator {
  QEL_DECLARE_CLASS(QelExtruderC0PointComputer, QelTopOperator);

 public:
  QelExtruderC0PointComputer(QelGeoFactory* factory, const QelTopData* data, QelEdgeCurve* edge1,
                             int orientation1, QelEdgeCurve* edge2, int orientation2);
  /// Removes from the factory what was not taken, unless the run was recorded outside a replay.
  ~QelExtruderC0PointComputer() override;

  /// Makes the intersection of the two edge curves, with reconvergence.
  void MakeIntersection();
  void SetRecorded(bool recorded) { _Recorded = recorded; }

  bool IsOk() const { return _Ok; }
  /// The outputs, given up by the computer.
  QelPointOnEdgeCurve* TakePoint(int i);

  const QelString* GetOperatorId() const override;
  void Dump(QelVyrOutput& output) override;
  using QelTopOperator::DumpOutput;
  void DumpOutput(QelVyrOutput& output) override;
  /// 0 for exactly one point or one curve, else 2.
  QelCheckDiagnostic CheckOutput(QelVyrOutput& output) override;
  bool ValidateOutput(QelVyrStream&, QelVyrOutput&, int) override { return true; }
  QelExtVyrReplay* IsRecordable(short& levelOfRuntime, short& versionOfStream) override;
  void WriteInput(QelVyrStream& stream) override;
  int RunOperator() override;
  void RequireDefinitionOfInputAndOutputObjects() override;

 private:
  std::unique_ptr<QelIntersectionEdgeCrvEdgeCrv> _Intersection;
  QelEdgeCurve* _Edge1;
  QelEdgeCurve* _Edge2;
  int _Orientation1;
  int _Orientation2;
  bool _Recorded = false;
  bool _Ok = false;
  int _PointCount = 0;
  int _CurveCount = 0;
  QelPointOnEdgeCurve* _Point1 = nullptr;
  QelPointOnEdgeCurve* _Point2 = nullptr;
  const QelTolerance* _Tolerance;
};

/// The configuration of a level and whether it is consistent: 1 when it answers that level, 3 when
/// it answers the build's level instead, 2 otherwise (both traced). The caller releases it.
QelSoftwareConfiguration* QelExtruderGetVyrSoftwareConfiguration(short level, int* diagnostic);

/// The identifiers of the two computations.
const QelString& GetQelExtruderC0MeridianCurveComputerDefaultOperatorId();
const QelString& GetQelExtruderC0PointComputerDefaultOperatorId();

class QelVyrStream;

/// Rebuild a recorded computation, not run; null for a record that cannot be right.
extern "C" QelVyrOperator* QelLoadQelExtruderC0MeridianCurveComputer(QelVyrStream& stream,
                                                                     short levelOfRuntime,
                                                                     short versionOfStream);
extern "C" QelVyrOperator* QelLoadQelExtruderC0PointComputer(QelVyrStream& stream,
                                                             short levelOfRuntime,
                                                             short versionOfStream);

}  // namespace galvorn
