#include "curve/conversion/arc_poles.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "galvorn/platform/math/constants.h"

namespace galvorn {

int QelUnitArcLeastDegree(double sweep) {
  if (sweep < 2 * QelPI / 3) return 2;
  if (sweep < 7 * QelPI / 4) return 4;
  return 5;
}

namespace {

QelUnitArcPoles UnitArcPoles(double sweep, int degree) {
  QelUnitArcPoles arc;
  if (degree != 2 && degree != 4 && degree != 5) return arc;
  arc.degree = degree;
  const double cH = std::cos(sweep / 2), sH = std::sin(sweep / 2);
  const double cQ = std::cos(sweep / 4), sQ = std::sin(sweep / 4);
  const double c3 = std::cos(3 * sweep / 4), s3 = std::sin(3 * sweep / 4);
  const auto set = [&](int i, double x, double y, double w) {
    arc.x[i] = x;
    arc.y[i] = y;
    arc.w[i] = w;
  };
  set(0, 1, 0, 1);
  set(degree, std::cos(sweep), std::sin(sweep), 1);
  switch (degree) {
    case 2:
      set(1, 1, sH / cH, cH);
      break;
    case 4: {
      const double w2 = (cH + 2) / 3;
      set(1, 1, sQ / cQ, cQ);
      set(2, cH / w2, sH / w2, w2);
      set(3, c3 / cQ, s3 / cQ, cQ);
      break;
    }
    default: {
      // The degree-5 form: A = 4 cos(s/4) + 1, B = cos(s/2) + 2 + 2 cos(s/4).
      const double a = 4 * cQ + 1, b = cH + 2 + 2 * cQ;
      set(1, 1, 4 * sQ / a, a / 5);
      set(2, (2 * cQ + 3 * cH) / b, (2 * sQ + 3 * sH) / b, b / 5);
      set(3, (2 * c3 + 3 * cH) / b, (2 * s3 + 3 * sH) / b, b / 5);
      set(4, (4 * c3 + std::cos(sweep)) / a, (4 * s3 + std::sin(sweep)) / a, a / 5);
      break;
    }
  }
  return arc;
}

}  // namespace

// A sweep marches circles of one sweep angle section after section: the last arc is kept, one a
// thread, and answered again for the same bits of the angle.
const QelUnitArcPoles& QelComputeUnitArcPoles(double sweep, int degree) {
  struct Last {
    std::uint64_t sweep = 0;
    int degree = 0;  // none kept
    QelUnitArcPoles arc;
  };
  thread_local Last last;
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(sweep);
  if (last.degree == 0 || last.degree != degree || last.sweep != bits) {
    last.arc = UnitArcPoles(sweep, degree);
    last.degree = last.arc.degree != 0 ? degree : 0;
    last.sweep = bits;
  }
  return last.arc;
}

}  // namespace galvorn
