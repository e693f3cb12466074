/*
 * Prints one framed, fixed-layout block on the shared `QelVyrOutput` stream, one labelled line a
 * figure, reading the result record without changing or testing it.
 */
#include "surface/blend/deviation_report.h"

#include "galvorn/platform/base/output.h"
#include "galvorn/sweep/check/border_transition_checker.h"

namespace galvorn {

void TraceMaxDeviation(int continuity, const QelTransitionDeviationResult& result) {
  QelVyrOutput& out = QelVyrOutput::GetOut();
  out << "*************************************************" << '\n';
  out << "*              MAX DEVIATION                    *" << '\n';
  out << "* Transition demandee: " << continuity << '\n';
  out << "* Transition obtenue :                          " << '\n';
  // The record's figures go out as they stand, so the -1 of a deviation that was not measured is
  // printed as -1 and must not be read as a length or an angle.
  out << "* Deviation point:       " << result.distance << '\n';
  out << "* Deviation normale(deg):" << result.normalAngle << '\n';
  out << "* Deviation crosstg(deg):" << result.crossTangencyAngle << '\n';
  out << "* Deviation curvature:   " << result.curvature << '\n';
  out << "* Deviation ratio curv:  " << result.curvatureRatio << '\n';
  out << "*************************************************" << '\n';
}

}  // namespace galvorn
