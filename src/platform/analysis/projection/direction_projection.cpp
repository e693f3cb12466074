/*
 * Projects points onto a surface along one direction by intersecting the line through each point
 * with the surface. The constructor checks the inputs and copies the points, Run fills one list of
 * solutions per point, and the getters read those lists by ranks that start at 1. A single line
 * and a single intersection operator serve the whole run, reset for each point.
 */
#include "galvorn/platform/analysis/direction_projection.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/platform/analysis/intersection.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/box.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/set_of_points.h"
#include "platform/analysis/search/operator_support.h"

namespace galvorn {
namespace {

using namespace analysis;

struct Solution {
  double u, v, w;
};

class ProjectionInDirection final : public QelProjectionInDirectionPtSur {
 public:
  ProjectionInDirection(const QelGeoFactory* factory, const QelSoftwareConfiguration* configuration,
                        const QelMathVector& direction, const QelMathSetOfPoints& points,
                        const QelSurface* surface)
      : _Surface(RequireInput(surface, "surface")),
        _Factory(FactoryOf(factory, *surface)),
        _Configuration(configuration),
        _Points(points.GetElements().begin(), points.GetElements().end()) {
    // The square is tested, so a vector such as (1e200, 0, 0) is refused too: its square overflows
    // to infinity.
    QelMathRequire(
        std::isfinite(direction.SquareNorm()) && direction.SquareNorm() > 0, "direction", [&] {
          return QelDescribeValue(
              "(%s, %s, %s) has no finite length above 0", QelNumberText(direction.GetX()).c_str(),
              QelNumberText(direction.GetY()).c_str(), QelNumberText(direction.GetZ()).c_str());
        });
    _Direction = direction.Normalized();
    for (const QelMathPoint& point : _Points) QelPointArgument{point};
  }

  int Run() override {
    _Solutions.assign(_Points.size(), {});
    // The line below is created from the first point, so an empty list must leave here.
    if (_Points.empty()) return 0;
    // Each line is cut to a segment that crosses the whole box of the surface.
    const QelMathBox box = _Surface->GetBoundingBox(_Surface->GetLimits());
    const QelMathPoint center = box.GetCenter();
    const double margin = box.GetDiagonal() + _Factory->GetResolution();
    QelTemporary<QelLine> line(_Factory->CreateLine(_Points[0], _Direction));
    // Declared after the line, so it is destroyed first, while the line it works on still exists.
    const std::unique_ptr<QelIntersectionCrvSur> intersection(
        QelCreateIntersection(_Factory, _Configuration, line.Get(), _Surface, QelSkillAdvanced));
    for (std::size_t k = 0; k < _Points.size(); ++k) {
      const QelMathPoint& point = _Points[k];
      // With a diagonal of 4 and a point 10 from the centre, the box ends at most 12 away and the
      // reach is 14 plus the resolution.
      const double reach = point.DistanceTo(center) + margin;
      line->Set(point, _Direction);
      intersection->SetCurve(line.Get());
      intersection->SetCurveLimits(QelCrvLimits(-reach, reach, line->GetParamReference()));
      intersection->SetSurfaceLimits(_Surface->GetLimits());
      intersection->Run();
      std::vector<Solution>& solutions = _Solutions[k];
      intersection->BeginPoints();
      while (intersection->NextPoint()) {
        const QelSurParam foot = intersection->GetSurParam();
        // Signed distance along the unit direction: from z = 5 along +z, a foot at z = 2 gives w =
        // -3.
        const double w = (_Surface->EvalPoint(foot) - point).Dot(_Direction);
        solutions.push_back({foot.GetU(), foot.GetV(), w});
      }
      // Nearest first, on either side of the point: w of 3, -1, 2 becomes -1, 2, 3. Equal
      // distances keep the order of the intersection.
      std::stable_sort(
          solutions.begin(), solutions.end(),
          [](const Solution& a, const Solution& b) { return std::abs(a.w) < std::abs(b.w); });
    }
    return 0;
  }

  int GetNumberOfSolutions(int k) const override {
    QelMathRequire(k >= 1 && k <= static_cast<int>(_Points.size()), "point rank", [&] {
      return QelDescribeValue("%d is not between 1 and %d", k, static_cast<int>(_Points.size()));
    });
    // Before Run the outer list is empty, so a valid rank answers 0.
    return k <= static_cast<int>(_Solutions.size()) ? static_cast<int>(_Solutions[k - 1].size())
                                                    : 0;
  }

  void GetSolution(int k, int j, double& u, double& v, double& w) const override {
    // The call for the upper bound also checks k, so both indices below are in range. Without
    // solutions the range 1 to 0 admits no j.
    QelRequireBetween(j, 1, GetNumberOfSolutions(k), "solution rank", QelInputErrorClass::kMath);
    const Solution& solution = _Solutions[k - 1][j - 1];
    u = solution.u;
    v = solution.v;
    w = solution.w;
  }

 private:
  // Must stay declared before _Factory: members are initialised in this order, and the surface has
  // to pass RequireInput before it is dereferenced for the factory.
  const QelSurface* _Surface;
  const QelGeoFactory* _Factory;
  const QelSoftwareConfiguration* _Configuration;
  QelMathDirection _Direction;
  std::vector<QelMathPoint> _Points;
  std::vector<std::vector<Solution>> _Solutions;
};

}  // namespace

QelProjectionInDirectionPtSur* QelCreateProjectionInDirectionPtSur(
    const QelGeoFactory* factory, const QelSoftwareConfiguration* configuration,
    const QelMathVector& direction, const QelMathSetOfPoints& points, const QelSurface* surface,
    QelSkillValue skill) {
  return CreateOperator<ProjectionInDirection>(skill, factory, configuration, direction, points,
                                               surface);
}

}  // namespace galvorn
