// The gallery: each example computes one result with the library and draws it. It prints one row
// for each and exits with 1 when a measured deviation is over its tolerance.
//
//   galvorn_demo [OUTPUT.svg]

#include <chrono>
#include <cstdio>
#include <exception>

#include "panel.h"

// Runs the examples in table order, printing a row as each one finishes, then lists the captions
// and writes the picture. An example over its tolerance does not stop the others; it only sets the
// exit code at the end.
int main(int argc, char** argv) {
  using namespace galvorn::gallery;
  const char* path = argc > 1 ? argv[1] : "gallery.svg";
  Panel (*const examples[])() = {SmoothNoisySamples,  ScanWithLinesAndCircles,
                                 ParallelsOfAWave,    HelixToNurbs,
                                 RepairAChain,        BlendAndMatch,
                                 RevolveAndExtrude,   DeformOntoABump,
                                 FitTorusPatch,       OffsetAWavyPatch,
                                 FillAHole,           RecordAndReplay,
                                 ChainOfFillets,      BiRailSweep,
                                 PipeAlongACurve,     LoftAlongAGuide,
                                 TangentSurfaceBlend, AnalyticG2Match,
                                 DevelopAFrustum,     FillANet,
                                 RefusedInput};
  bool over = false;
  try {
    std::vector<Panel> panels;
    std::printf("%-44s %-28s %11s %11s %9s\n", "asked", "result", "deviation", "tolerance",
                "time ms");
    for (Panel (*const example)() : examples) {
      // This time spans the whole example, including its own measuring and sampling, so it exceeds
      // the operator time that some captions quote.
      const auto start = std::chrono::steady_clock::now();
      Panel panel = example();
      const std::chrono::duration<double, std::milli> time =
          std::chrono::steady_clock::now() - start;
      // Written as a negated comparison so that a deviation that is not a number also fails; a
      // plain "greater than" would let it pass.
      const bool fails = !(panel.deviation <= panel.tolerance);
      over = over || fails;
      std::printf("%-44s %-28s %11.3g %11.3g %9.1f%s\n", panel.asked.c_str(), panel.size.c_str(),
                  panel.deviation, panel.tolerance, time.count(), fails ? "  OVER" : "");
      // The row above reads the panel's strings, so the move has to come after it.
      panels.push_back(std::move(panel));
    }
    for (const Panel& panel : panels)
      std::printf("%s: %s\n", panel.title.c_str(), panel.caption.c_str());
    // The picture is written even when a deviation is over, so the failing result can be looked
    // at.
    if (!WriteSvg(panels, path)) {
      std::fprintf(stderr, "cannot write %s\n", path);
      return 1;
    }
    std::printf("wrote %s\n", path);
  } catch (const std::exception& error) {
    // An exception from any example lands here, which skips the remaining examples and the
    // picture.
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return over ? 1 : 0;
}
