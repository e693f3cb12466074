// The gallery: each example computes one result with the library and draws it.
//
//   galvorn_demo [OUTPUT.svg]

#include <cstdio>
#include <exception>

#include "panel.h"

int main(int argc, char** argv) {
  using namespace galvorn::gallery;
  const char* path = argc > 1 ? argv[1] : "gallery.svg";
  try {
    const std::vector<Panel> panels = {SmoothNoisySamples(), ParallelsOfAWave()};
    for (const Panel& panel : panels)
      std::printf("%s: %s\n", panel.title.c_str(), panel.caption.c_str());
    if (!WriteSvg(panels, path)) {
      std::fprintf(stderr, "cannot write %s\n", path);
      return 1;
    }
    std::printf("wrote %s\n", path);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
