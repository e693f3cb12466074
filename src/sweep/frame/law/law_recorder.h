#pragma once

#include <optional>

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/replay/operator.h"

// The shadow of a distance law for replays: a law that is recorded keeps its construction data and
// the log of its outermost evaluations in a recorder, which runs when the law dies.

namespace galvorn {

class QelCurve;
class QelMathFunctionX;
class QelPCurve;

/// Records one distance law. Made by the law when the replay keep name asks for distance laws, and
/// run by the law's destructor, which makes the platform record it. A recorder made by the loader
/// owns a rebuilt law and a reference on its configuration; running it replays the logged
/// evaluations on that law.
///
/// The curves are borrowed: the law holds them.
class QelLawEquationDistCrvRecorder : public QelVyrOperator {
  QEL_DECLARE_CLASS(QelLawEquationDistCrvRecorder, QelVyrOperator);

 public:
  /// The kinds of law, as records store them.
  enum LawType : int { kLineLaw = 1, kCurvesOnSurfaceLaw = 2, kLineOnCurveLaw = 3 };

  /// For the laws along a line: type 3 for the line-on-curve law, any other value for type 1. The
  /// normal, three doubles, is the one given to the law's constructor, or null.
  QelLawEquationDistCrvRecorder(int type, QelGeoFactory* factory,
                                QelSoftwareConfiguration* configuration, double wa, double wb,
                                const QelMathPoint& start, const QelMathVector& direction,
                                double length, const double* normal, QelCurve* curve,
                                const QelCrvParam& startParam, const QelCrvParam& endParam);
  /// For the law between curves on a surface; B2 may be null.
  QelLawEquationDistCrvRecorder(int type, QelGeoFactory* factory,
                                QelSoftwareConfiguration* configuration, QelPCurve* a, QelPCurve* b,
                                QelPCurve* b2, QelPCurve* r, double tAs, double tAe, double tBs,
                                double tBe, double tB2s, double tB2e, double tRs, double tRe,
                                double lambdaS, double lambdaE, short orientation);
  ~QelLawEquationDistCrvRecorder() override;

  /// "QelLawEquationDistCrvRecorder", made on first use.
  const QelString* GetOperatorId() const override;
  /// Kept under the keep names that ask for its law.
  bool IsKeptAs(const QelString& keepName) const override;
  /// Traces the log and, with a law of its own, evaluates it there again. Answers 0.
  int RunOperator() override;

  QelExtVyrReplay* IsRecordable(short& levelOfRuntime, short& versionOfStream) override;
  void WriteInput(QelVyrStream& stream) override;
  void Dump(QelVyrOutput& output) override;

  /// Counts an evaluation in, logging it when it is outermost.
  void BeginEvaluation(double x, int option);
  void EndEvaluation() { --_Nesting; }
  int GetNesting() const { return _Nesting; }

  int GetLawType() const { return _Type; }
  const QelRawColldouble& GetLoggedVariables() const { return _Variables; }
  const QelRawCollint& GetLoggedOptions() const { return _Options; }
  /// The rebuilt law of a loaded recorder, else null.
  QelMathFunctionX* GetLaw() const { return _Law; }

 private:
  friend QelVyrOperator* LoadLawRecorder(QelVyrStream& stream, short levelOfRuntime,
                                         short versionOfStream);

  /// One logged evaluation on the owned law, by its option.
  void ReplayEvaluation(double x, int option) const;
  /// The law's class name for its type.
  const char* LawClassName() const;
  void WriteLineLaw(QelVyrStream& stream) const;
  void WriteCurvesOnSurfaceLaw(QelVyrStream& stream) const;

  QelRawColldouble _Variables;
  QelRawCollint _Options;
  int _Nesting = 0;
  int _OwnsLaw = 0;
  QelGeoFactory* _Factory = nullptr;
  QelSoftwareConfiguration* _Configuration = nullptr;
  QelMathFunctionX* _Law = nullptr;
  int _Type = kLineLaw;
  double _Wa = 0, _Wb = 0;
  QelMathPoint _Start;
  QelMathVector _Direction;
  double _Length = 0;
  std::optional<QelMathVector> _Normal;
  QelCurve* _Curve = nullptr;
  QelCrvParam _StartParam, _EndParam;
  QelPCurve* _A = nullptr;
  QelPCurve* _B = nullptr;
  QelPCurve* _B2 = nullptr;
  QelPCurve* _R = nullptr;
  double _LambdaS = 0, _LambdaE = 1.0;
  double _TAs = 0, _TAe = 0, _TBs = 0, _TBe = 0, _TB2s = 0, _TB2e = 0, _TRs = 0, _TRe = 0;
  short _Orientation = 0;
  double _WStart = 0, _WEnd = 0;
};

/// Whether the replay keep name asks to record laws of that class: it is the class name,
/// "QelLawEquationDist" or "LawEquation".
bool IsLawRecordingRequested(const char* className);

/// The process-wide registry of recorders, by law. It takes a mutex and costs one atomic read
/// while it is empty. A law registered twice finds its first recorder.
void RegisterLawRecorder(const void* law, QelLawEquationDistCrvRecorder* recorder);
QelLawEquationDistCrvRecorder* FindLawRecorder(const void* law);
/// Deletes the first recorder of the law and forgets it.
void UnregisterLawRecorder(const void* law);

void BeginLawEvaluation(QelLawEquationDistCrvRecorder* recorder, double x, int option);
void EndLawEvaluation(QelLawEquationDistCrvRecorder* recorder);

/// Announces one evaluation of a law to its recorder, if it has one, for the life of the scope:
/// the nesting count comes back on every way out.
class QelLawEvaluationScope {
 public:
  QelLawEvaluationScope(const void* law, double x, int option);
  ~QelLawEvaluationScope() { EndLawEvaluation(_Recorder); }
  QelLawEvaluationScope(const QelLawEvaluationScope&) = delete;
  QelLawEvaluationScope& operator=(const QelLawEvaluationScope&) = delete;

 private:
  QelLawEquationDistCrvRecorder* _Recorder;
};

/// For a law's destructor: runs its recorder, if any, through the platform's run, which records
/// it. What the run raises is dropped, since a destructor must not throw.
void RunLawRecorder(const void* law);

}  // namespace galvorn
