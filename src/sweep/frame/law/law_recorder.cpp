/*
 * Logs the evaluations of a living law and evaluates such a log again on a rebuilt one. A law
 * reaches its recorder through a process-wide map keyed by its address: RegisterLawRecorder adds
 * the recorder, and each QelLawEvaluationScope finds it and counts one evaluation in and out.
 * RunLawRecorder must come before UnregisterLawRecorder, which deletes the recorder. Only a
 * recorder that owns its law evaluates anything when run; the others just trace their log.
 */
#include "sweep/frame/law/law_recorder.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/numerics/function/function_x.h"
#include "galvorn/platform/replay/record.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn {

namespace {

/// The recorders of each law, in the order they were registered.
struct Registry {
  // Guards the map, not the recorders in it: a pointer that FindLawRecorder returns is used after
  // the lock is gone.
  std::mutex mutex;
  std::unordered_map<const void*, std::vector<QelLawEquationDistCrvRecorder*>> recorders;
  // Counts recorders, not laws: two on one law make 2. It lets lookups skip the mutex while
  // nothing is recorded.
  std::atomic<int> size{0};
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

// ---- Construction ----

QelLawEquationDistCrvRecorder::QelLawEquationDistCrvRecorder(
    int type, QelGeoFactory* factory, QelSoftwareConfiguration* configuration, double wa, double wb,
    const QelMathPoint& start, const QelMathVector& direction, double length, const double* normal,
    QelCurve* curve, const QelCrvParam& startParam, const QelCrvParam& endParam)
    : QelVyrOperator(factory),
      _Factory(factory),
      _Configuration(configuration),
      _Wa(wa),
      _Wb(wb),
      _Start(start),
      _Direction(direction),
      _Length(length),
      _Curve(curve),
      _StartParam(startParam),
      _EndParam(endParam) {
  if (normal) _Normal = QelMathVector(normal[0], normal[1], normal[2]);
  // Any other value keeps the default kLineLaw. For this type the line parameters are also copied
  // to the fields that WriteLineLaw and Dump read for it.
  if (type == kLineOnCurveLaw) {
    _Type = kLineOnCurveLaw;
    _WStart = wa;
    _WEnd = wb;
  }
}

QelLawEquationDistCrvRecorder::QelLawEquationDistCrvRecorder(
    int type, QelGeoFactory* factory, QelSoftwareConfiguration* configuration, QelPCurve* a,
    QelPCurve* b, QelPCurve* b2, QelPCurve* r, double tAs, double tAe, double tBs, double tBe,
    double tB2s, double tB2e, double tRs, double tRe, double lambdaS, double lambdaE,
    short orientation)
    : QelVyrOperator(factory),
      _Factory(factory),
      _Configuration(configuration),
      _Type(type),
      _A(a),
      _B(b),
      _B2(b2),
      _R(r),
      _LambdaS(lambdaS),
      _LambdaE(lambdaE),
      _TAs(tAs),
      _TAe(tAe),
      _TBs(tBs),
      _TBe(tBe),
      _TB2s(tB2s),
      _TB2e(tB2e),
      _TRs(tRs),
      _TRe(tRe),
      _Orientation(orientation) {}

QelLawEquationDistCrvRecorder::~QelLawEquationDistCrvRecorder() {
  // A recorder made by a law has only borrowed its configuration and must not release it. A loaded
  // one holds a reference added by LoadLawRecorder.
  if (_OwnsLaw) {
    delete _Law;
    QelSoftwareConfigurationRelease(_Configuration);
  }
}

const QelString* QelLawEquationDistCrvRecorder::GetOperatorId() const {
  static const QelString identifier("QelLawEquationDistCrvRecorder");
  return &identifier;
}

const char* QelLawEquationDistCrvRecorder::LawClassName() const {
  switch (_Type) {
    case kLineLaw:
      return "QelLawEquationDistCrv";
    case kCurvesOnSurfaceLaw:
      return "QelLawEquationDistPCrvPCrv";
    case kLineOnCurveLaw:
      return "QelLawEquationDistLnCrvParamOnCrv";
    default:
      return "????";
  }
}

bool QelLawEquationDistCrvRecorder::IsKeptAs(const QelString& keepName) const {
  const char* name = keepName.c_str();
  return QelVyrOperator::IsKeptAs(keepName) || std::strcmp(name, LawClassName()) == 0 ||
         std::strcmp(name, "QelLawEquationDist") == 0 || std::strcmp(name, "LawEquation") == 0;
}

// ---- The run ----

int QelLawEquationDistCrvRecorder::RunOperator() {
  // The log is read in pairs, so lists of different sizes are not replayed at all.
  if (_Variables.Size() != _Options.Size()) return 0;
  QelVyrOutput& out = QelVyrOutput::GetOut();
  out << " QelLawEquationDistCrvRecorder EvalSummary begin"
      << "\n";
  for (int i = 1; i <= _Variables.Size(); ++i) {
    const double x = _Variables[i];
    const int option = _Options[i];
    out << " QelLawEquationDistCrvRecorder Eval " << option << " ( " << x << " ) "
        << "\n";
    // A recorder made by a law has no law to call here, so its evaluations are traced and nothing
    // more.
    if (!_OwnsLaw || !_Law) continue;
    // An evaluation that raised when it was recorded raises again; as then, the next ones go on.
    try {
      ReplayEvaluation(x, option);
    } catch (const QelError&) {
    }
  }
  out << " QelLawEquationDistCrvRecorder EvalSummary end"
      << "\n";
  return 0;
}

void QelLawEquationDistCrvRecorder::ReplayEvaluation(double x, int option) const {
  switch (option) {
    case 1:
      _Law->Eval(x);
      break;
    case 2:
      _Law->EvalFirstDeriv(x);
      break;
    case 4:
      _Law->EvalSecondDeriv(x);
      break;
    case 8:
      _Law->EvalThirdDeriv(x);
      break;
    // Other options go to the general call: 3, for instance, matches no case above. The results
    // are dropped, since the replay is only about making the call.
    default: {
      double f = 0, f1 = 0, f2 = 0;
      _Law->Eval(x, option, &f, &f1, &f2);
    }
  }
}

void QelLawEquationDistCrvRecorder::BeginEvaluation(double x, int option) {
  // An evaluation that calls another on the same law is logged once: the outer call brings the
  // count to 1 and is logged, the inner one brings it to 2 and is not. Without a matching
  // EndEvaluation the count never returns to 0 and later calls go unlogged.
  if (++_Nesting != 1) return;
  _Variables.Append(x);
  _Options.Append(option);
}

// ---- The registry and the hooks ----

bool IsLawRecordingRequested(const char* className) {
  const char* keepName = QelVyrReplayRecord::GetKeepName();
  if (!keepName) return false;
  return (className && std::strcmp(keepName, className) == 0) ||
         std::strcmp(keepName, "QelLawEquationDist") == 0 ||
         std::strcmp(keepName, "LawEquation") == 0;
}

void RegisterLawRecorder(const void* law, QelLawEquationDistCrvRecorder* recorder) {
  Registry& registry = TheRegistry();
  const std::lock_guard lock(registry.mutex);
  registry.recorders[law].push_back(recorder);
  ++registry.size;
}

QelLawEquationDistCrvRecorder* FindLawRecorder(const void* law) {
  Registry& registry = TheRegistry();
  // Recording is rare and evaluations are frequent, so the usual case ends here. The count only
  // decides whether to lock; the map itself is read under the mutex.
  if (registry.size.load(std::memory_order_relaxed) == 0) return nullptr;
  const std::lock_guard lock(registry.mutex);
  const auto found = registry.recorders.find(law);
  return found == registry.recorders.end() ? nullptr : found->second.front();
}

void UnregisterLawRecorder(const void* law) {
  Registry& registry = TheRegistry();
  if (registry.size.load(std::memory_order_relaxed) == 0) return;
  QelLawEquationDistCrvRecorder* recorder = nullptr;
  {
    const std::lock_guard lock(registry.mutex);
    const auto found = registry.recorders.find(law);
    if (found == registry.recorders.end()) return;
    recorder = found->second.front();
    found->second.erase(found->second.begin());
    // An empty list must not stay in the map, because both lookups call front() on whatever they
    // find. With two recorders on a law, the second one is found from now on.
    if (found->second.empty()) registry.recorders.erase(found);
    --registry.size;
  }
  // Deleted after the lock is released: a recorder may own a law, and if that law's destructor
  // came back to the registry, it would block on this mutex, which is not recursive.
  delete recorder;
}

void BeginLawEvaluation(QelLawEquationDistCrvRecorder* recorder, double x, int option) {
  if (recorder) recorder->BeginEvaluation(x, option);
}

void EndLawEvaluation(QelLawEquationDistCrvRecorder* recorder) {
  if (recorder) recorder->EndEvaluation();
}

// The recorder is looked up once and kept, so the destructor counts down on the same one. It must
// not be unregistered while the scope lives.
QelLawEvaluationScope::QelLawEvaluationScope(const void* law, double x, int option)
    : _Recorder(FindLawRecorder(law)) {
  BeginLawEvaluation(_Recorder, x, option);
}

void RunLawRecorder(const void* law) {
  QelLawEquationDistCrvRecorder* recorder = FindLawRecorder(law);
  if (!recorder) return;
  try {
    // Run leaves the recorder registered; UnregisterLawRecorder is still needed to delete it.
    recorder->Run();
  } catch (...) {
    // A destructor runs this: the record of the law is lost, the caller goes on.
  }
}

}  // namespace galvorn
