/*
 * Numbers the references taken on chains in the whole process and, when a debug switch is set,
 * prints each one taken or given back along with those still held. All state sits in one Statics
 * object that is made on first use. NoteAddRef enters a chain in its table, and
 * TraceReleaseAndRemaining strikes the entry out again. Both report to
 * qelcxfollowref_compositecurve, which picks out the one chain to follow. The other functions
 * print complaints about chains without a configuration or with a wrong count.
 */
#include "curve/composite/chain/reference_trace.h"

#include <atomic>
#include <cstdint>
#include <vector>

#include "galvorn/core/debug_trace.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn {
namespace {

constexpr const char* kBanner =
    "-----------------------------------------\n"
    " debug remaining references:\n"
    " 1) first run with export CompositeCurveDebugRef=1\n"
    "    and choose remaining reference number to follow in output file\n"
    "    for instance --> Remaining refs on 4#0x719b40\n"
    " 2a)second run with chosen reference followed,\n"
    "    for instance --> export CompositeCurveFollowRef=4\n"
    "    and break point in qelcxbreakpoint_compositecurve\n"
    " 2b)or second run with conditional breakpoint\n"
    "    in qelcxfollowref_compositecurve\n"
    "-----------------------------------------\n";

/// Only the counters move while tracing is off, so separate threads may each have their chains.
struct Statics {
  // Constant after the first use of the statics, so tracing cannot start halfway and leave the
  // table out of step with the counter.
  const int debugRef = QelFrFDebugSwitch("CompositeCurveDebugRef");
  const int followRef = QelFrFDebugSwitch("CompositeCurveFollowRef");
  std::atomic<int> addRefCounter = 0;
  std::atomic<int> instanceCounter = 0;
  std::atomic<bool> hasSubstitute = false;
  std::vector<const QelFrFCompositeCurve*> traced;  ///< by reference number; null once given back
  const QelFrFCompositeCurve* followed = nullptr;
  QelSoftwareConfiguration substitute;
};

/// Never destroyed: a chain may be released by another static's destructor.
Statics& GetStatics() {
  // The language runs this initialization once, even when several threads arrive together.
  static Statics* const statics = new Statics;
  return *statics;
}

void PrintAddress(QelVyrOutput& output, const void* address) {
  output << "#" << address << "(" << reinterpret_cast<std::uintptr_t>(address) << ")";
}

}  // namespace

void qelcxbreakpoint_compositecurve() {}
void qelcxpurify_compositecurve() {}

void qelcxfollowref_compositecurve(int counter, const QelFrFCompositeCurve* chain) {
  Statics& statics = GetStatics();
  if (statics.followRef == 0) return;
  // The number selects a chain, not just one reference. With followRef at 4, the fourth reference
  // taken fixes the chain, and from then on every reported event of that chain prints and reaches
  // the breakpoint function.
  if (counter == statics.followRef) statics.followed = chain;
  if (chain != statics.followed) return;

  QelVyrOutput& output = QelVyrOutput::GetOut();
  output << "\n----> qelcxfollowref_compositecurve" << counter;
  PrintAddress(output, chain);
  output << "\n";
  qelcxbreakpoint_compositecurve();
}

void qelcxnoconfig_compositecurve(int referenceNumber) {
  QelVyrOutput& output = QelVyrOutput::GetOut();
  output << "qelcxnoconfig_compositecurve (no software configuration)";
  if (referenceNumber != 0) output << " InitialReferenceNumber=" << referenceNumber;
  output << "\n";

  // One object is left noted as alive, which is how a test harness learns of it.
  Statics& statics = GetStatics();
  // The level is tested first, so the flag is set only when the object is really going to be made.
  // The atomic exchange lets a single caller through, however many chains lack a configuration.
  if (QelMathDirtyVyrLevel(1) != GetKqfVyrLevel() || statics.hasSubstitute.exchange(true)) return;
  // The substitute lives in the statics, which are never destroyed, so it outlasts the object made
  // with it.
  CreateVyrDummyObject(&statics.substitute);
  output << "------------------------------------------\n"
            "qelcxnoconfig_compositecurve(): Zmt return code will be 76 or 77 due to composite "
            "curve without software configuration\n"
            "------------------------------------------\n";
}

namespace chain_trace {

bool IsOn() { return GetStatics().debugRef != 0 || GetStatics().followRef != 0; }

int NextSerial() { return ++GetStatics().instanceCounter; }

int NoteAddRef(const QelFrFCompositeCurve* chain, int count) {
  Statics& statics = GetStatics();
  // Numbers start at 1, which leaves 0 free to mean that no reference is followed.
  const int counter = ++statics.addRefCounter;
  QelVyrOutput& output = QelVyrOutput::GetOut();
  if (IsOn()) {
    if (counter == 1) output << kBanner;
    // While tracing, the table grows by one for each number given out, so reference n is found at
    // index n - 1.
    statics.traced.push_back(chain);
  }
  qelcxfollowref_compositecurve(counter, chain);
  if (IsOn()) {
    output << "AddRef QelFrFCompositeCurveCx2Ref " << counter;
    PrintAddress(output, chain);
    output << " value=" << count << "\n";
  }
  return counter;
}

void TraceReleaseAndRemaining(Ending ending, const QelFrFCompositeCurve* chain) {
  if (!IsOn()) return;
  QelVyrOutput& output = QelVyrOutput::GetOut();
  output << (ending == Ending::kDelete ? "Delete" : "Release") << "QelFrFCompositeCurveCx2Ref";
  PrintAddress(output, chain);
  output << (ending == Ending::kDelete ? " PurifyError?" : "") << "\nRemaining refs on ";

  std::vector<const QelFrFCompositeCurve*>& traced = GetStatics().traced;
  bool struck = false;
  // Goes from the newest to the oldest, so the latest reference of the chain is struck and its
  // older ones are still listed. With A, B, A in the table, releasing A strikes 3 and lists 2 and
  // 1.
  for (int number = static_cast<int>(traced.size()); number >= 1; --number) {
    const QelFrFCompositeCurve*& entry = traced[number - 1];
    if (entry == chain && !struck) {
      struck = true;
      // Set to null and not erased, because erasing would shift the later entries and change their
      // numbers. The entry is a reference, so this writes into the table.
      entry = nullptr;
      qelcxfollowref_compositecurve(number, chain);
    } else if (entry) {
      output << " " << number;
      PrintAddress(output, entry);
    }
  }
  output << "\n";
}

void WarnNegativeCount(int count) {
  QelVyrOutput::GetOut() << "<** PurifyError? Release QelFrFCompositeCurveCX2 negative _NbRef= "
                         << count << " no destruction done (security)\n";
}

void WarnDeletedWithReferences(int count) {
  QelVyrOutput::GetOut()
      << (count == 1 ? "<** MaybePurifyError: delete QelFrFCompositeCurveCX2 with _NbRef=1 "
                     : "<** PurifyError: delete QelFrFCompositeCurveCX2 with _NbRef>1 ")
      << " **QelFrFCompositeCurve**  use Remove() or Release() instead of delete "
      << " Counter = " << count
      << "\n  Debug with a breakpoint on \"qelcxpurify_compositecurve\"\n";
  qelcxpurify_compositecurve();
}

}  // namespace chain_trace
}  // namespace galvorn
