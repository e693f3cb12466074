#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "galvorn/platform/analysis/surface_extrapolation.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/multiform/multiform.h"
#include "platform/analysis/extension/curve_end.h"
#include "platform/analysis/extension/end_polynomial.h"
#include "platform/analysis/search/operator_support.h"

namespace galvorn {
namespace {

using namespace analysis;

/// The curves along one direction of a bipar by which its extension is measured: the lines of poles
/// and the iso lines at even steps of each span across, all as splines of (x, y, z) or
/// (wx, wy, wz, w) on the knots along. The iso lines keep a surface whose lines of poles stray
/// from its iso lines from falling short along those.
struct MeasuredLines {
  QelSpline rows;  ///< every line of poles side by side
  bool rational;
  int width;  ///< doubles per pole of one line
  std::vector<QelSpline> lines;
};

/// Iso lines are taken at so many even steps of each span across.
constexpr int kIsoStepsPerSpan = 4;

MeasuredLines LinesOf(const QelMathNurbsMultiForm& form, const QelKnotVector& across) {
  MeasuredLines measured{
      form.GetHomogeneousSpline(), form.IsRational(), form.IsRational() ? 4 : 3, {}};
  const QelSpline& rows = measured.rows;
  const int width = measured.width;
  const int poles = rows.knots.GetNumberOfControlPoints();
  const int lineCount = rows.width / width;
  for (int line = 0; line < lineCount; ++line) {
    QelSpline one{rows.knots, width, {}};
    for (int i = 0; i < poles; ++i) {
      const double* pole = rows.Pole(i) + static_cast<std::ptrdiff_t>(line) * width;
      one.poles.insert(one.poles.end(), pole, pole + width);
    }
    measured.lines.push_back(std::move(one));
  }
  // In (wx, wy, wz, w) an iso line is the sum of the lines of poles times the basis across. A
  // periodic direction across has none but the lines of poles.
  if (across.IsPeriodic()) return measured;
  const int degree = across.GetDegree();
  std::vector<double> basis(degree + 1);
  for (int arc = 1; arc <= across.GetNumberOfArcs(); ++arc) {
    const double length = across.GetKnots()[arc] - across.GetKnots()[arc - 1];
    const int first = across.GetFirstControlPointOfArc(arc) - 1;
    for (int k = 0; k <= kIsoStepsPerSpan; ++k) {
      across.EvalBasis(arc, length * k / kIsoStepsPerSpan, 0, basis.data());
      QelSpline iso{rows.knots, width,
                    std::vector<double>(static_cast<std::size_t>(poles) * width)};
      for (int b = 0; b <= degree; ++b) {
        const QelSpline& line = measured.lines[first + b];
        for (std::size_t c = 0; c < iso.poles.size(); ++c) iso.poles[c] += basis[b] * line.poles[c];
      }
      measured.lines.push_back(std::move(iso));
    }
  }
  return measured;
}

/// A line whose speed at the joint is below this share of the fastest one has collapsed there, as
/// at a pole, and has no length to walk.
constexpr double kStillShare = 1e-9;

/// The speed of a line at the joint.
double SpeedAt(const QelSpline& line, double joint) {
  const QelKnotVector& knots = line.knots;
  const int arc = joint <= knots.GetFirstKnot() ? 1 : knots.GetNumberOfArcs();
  double rows[2 * 4];
  QelEvalSpline(line, arc, joint - knots.GetKnotValue(arc), 1, rows);
  double square = 0;
  for (int c = 0; c < 3; ++c) {
    const double derivative =
        line.width == 4 ? (rows[4 + c] - rows[c] * rows[7] / rows[3]) / rows[3] : rows[3 + c];
    square += derivative * derivative;
  }
  return std::sqrt(square);
}

/// The parameter to which one end of every line must move: the farthest that a walk of the length
/// needs, cut where a line stops being sound.
double ReachOfSide(const std::vector<QelSpline>& lines, double joint, int sense, double length) {
  const int count = static_cast<int>(lines.size());
  std::vector<double> speeds;
  for (const QelSpline& line : lines) speeds.push_back(SpeedAt(line, joint));
  const double fastest = *std::max_element(speeds.begin(), speeds.end());
  QelRequireAbove(fastest, 0, "derivative at the border", QelInputErrorClass::kMath);
  const auto isStill = [&](int line) { return !(speeds[line] > kStillShare * fastest); };

  // Lines that all stop short go as far as the first of them can.
  double needed = joint;
  bool anyComplete = false;
  double guard = sense * std::numeric_limits<double>::infinity();
  for (int line = 0; line < count; ++line) {
    if (isStill(line)) continue;
    const EndWalk walk = WalkFrom(lines[line], joint, sense, length);
    if (walk.isComplete) {
      needed = sense > 0 ? std::max(needed, walk.reached) : std::min(needed, walk.reached);
      anyComplete = true;
    } else {
      guard = sense > 0 ? std::min(guard, walk.reached) : std::max(guard, walk.reached);
    }
  }
  if (!anyComplete) needed = guard;
  double reach = sense > 0 ? std::min(needed, guard) : std::max(needed, guard);
  for (int line = 0; line < count && reach != joint; ++line) {
    if (!isStill(line)) reach = SoundReach(lines[line], joint, reach);
  }
  return reach;
}

/// Moves both ends of the lines that run along one direction of the bipar out by the length.
void ExtendAlong(QelFrFNurbsBipar& bipar, int direction, double length) {
  if (length == 0) return;
  QelMathNurbsMultiForm form = bipar.CopyRows(direction);
  form.RemovePeriodicity();
  const MeasuredLines measured =
      LinesOf(form, *bipar.GetKnotVector(direction == kAlongU ? kAlongV : kAlongU));
  QelSpline rows = measured.rows;
  for (const int sense : {-1, 1}) {
    const QelKnotVector& knots = measured.rows.knots;
    const double joint = sense < 0 ? knots.GetFirstKnot() : knots.GetLastKnot();
    const double reach = ReachOfSide(measured.lines, joint, sense, length);
    if (reach != joint) rows = Continued(rows, reach, measured.rational);
  }
  form.SetHomogeneousSpline(rows);
  bipar.SetGlobal(form, direction);
}

class SurfaceExtension final : public QelExtrapolSurfaces {
 public:
  SurfaceExtension(QelNurbsSurface* surface, double lengthU, double lengthV)
      : _Surface(surface), _Lengths{lengthU, lengthV} {}

  int Run() override {
    if (_HasRun) return 0;
    QelFrFNurbsBipar bipar(nullptr, _Surface, nullptr);
    ExtendAlong(bipar, kAlongU, _Lengths[0]);
    ExtendAlong(bipar, kAlongV, _Lengths[1]);
    if (_Lengths[0] > 0 || _Lengths[1] > 0) bipar.SetGlobalNurbsSurface(_Surface);
    _HasRun = true;
    return 0;
  }

 private:
  QelNurbsSurface* _Surface;
  double _Lengths[2];
  bool _HasRun = false;
};

}  // namespace

QelExtrapolSurfaces* QelCreateExtrapolSurfaces(const QelGeoFactory*,
                                               const QelSoftwareConfiguration*,
                                               QelNurbsSurface* surface, double lengthU,
                                               double lengthV, const QelSurParam&) {
  return new SurfaceExtension(RequireInput(surface, "surface"), RequireExtensionLength(lengthU),
                              RequireExtensionLength(lengthV));
}

}  // namespace galvorn
