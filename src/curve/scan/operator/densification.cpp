#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "interval.h"

namespace galvorn {

std::unique_ptr<QelFrFNurbsMultiForm> InterpolatePoints(QelGeoFactory* factory,
                                                        QelSoftwareConfiguration* configuration,
                                                        const QelMathSetOfPointsND& points,
                                                        const QelKnotVector* knots);

bool QelFrFSmoothingOperCx2::ModifyPoints(Interval& interval, int& wanted) {
  if (!_ToleranceObject || !interval.points) return false;
  const double s = _ToleranceObject->GetScale();
  const double sigma = _XScaleLevel ? s : 1.0;
  const int n = interval.n;
  const std::vector<double>& u = interval.u;
  QelMathSetOfPointsND& points = *interval.points;
  const auto point = [&](int i) { return points.GetPoint3D(i - 1); };  // from 1

  std::vector<int> constrained;
  for (int i = 1; i <= n; ++i) {
    if (interval.kinds[i - 1] >= 0) constrained.push_back(i);
  }
  double least = 1e40 * sigma;
  if (constrained.size() > 2) {
    for (std::size_t k = 1; k < constrained.size(); ++k) {
      const double span = u[constrained[k] - 1] - u[constrained[k - 1] - 1];
      least = std::min(least, std::max(0.01 * s, span / 9));
    }
  }
  double length = 0;
  for (int i = 2; i <= n; ++i) length += (point(i) - point(i - 1)).Norm();
  double step = length / std::max(wanted, 1);

  // The sample at t of segment i, from 1; the image on the interpolant in reverse mode.
  std::function<QelMathPoint(int, double)> sample = [&](int i, double t) {
    return QelMathPoint((1 - t) * (point(i) - QelMathPoint()) +
                        t * (point(i + 1) - QelMathPoint()));
  };
  std::unique_ptr<QelFrFNurbsMultiForm> interpolant;
  std::unique_ptr<QelDistanceMinPtMultiForm> distance;
  std::vector<double> segmentStart, segmentEnd;
  if (!_ReverseMode) {
    if (static_cast<int>(constrained.size()) == n) return false;
    if (constrained.size() > 2 && wanted > 10) {
      QelVyrOutput::GetOut() << "   MeanLength = " << step << "    ListOfConstraints.Size() "
                             << static_cast<int>(constrained.size()) << "          " << least
                             << '\n';
      step = std::min(step, least);
    }
  } else {
    try {
      std::vector<int> multiplicities(n, 1);
      multiplicities.front() = multiplicities.back() = 4;
      std::unique_ptr<QelError> error;
      const QelKnotVector check(_ToleranceObject, error, 3, 0, n, u.data(), multiplicities.data());
      if (error) {
        QelVyrOutput::GetOut() << " Error In QelKnotVector " << '\n';
        error->Throw();
      }
      interpolant = InterpolatePoints(_Factory, _Configuration, points, nullptr);
    } catch (const QelError&) {
      return false;
    }
    if (!interpolant) return false;
    if (!_ImposingInternalConstraintsLevel && static_cast<int>(constrained.size()) == n) {
      return false;
    }
    if (constrained.size() > 2) step = std::min(step, least);
    if (!_Factory) return false;
    distance.reset(QelCreateDistanceMin(_Factory, _Configuration, point(1), interpolant.get(),
                                        QelSkillAdvanced));
    if (!distance) return false;
    const auto project = [&](const QelMathPoint& p) {
      distance->SetPoint(p);
      distance->Run();
      return distance->GetParam();
    };
    if (!_ImposingInternalConstraintsLevel) {
      sample = [&, project](int i, double t) {
        const QelMathPoint straight((1 - t) * (point(i) - QelMathPoint()) +
                                    t * (point(i + 1) - QelMathPoint()));
        return interpolant->EvalPoint(project(straight));
      };
    } else {
      bool closed = false;
      if (_ImproveQualityInClosedCases) {
        const double threshold = _XScaleLevel ? Resolution() : Resolution() * s;
        closed = threshold > (_Points.front() - _Points.back()).Norm();
      }
      const double start = interpolant->GetKnotVector()->GetFirstKnot();
      const double end = interpolant->GetKnotVector()->GetLastKnot();
      for (int i = 1; i < n; ++i) {
        double p = project(point(i));
        double q = project(point(i + 1));
        if (closed && i == 1 && p == end) p = start;
        if (closed && i == n - 1 && q == start) q = end;
        segmentStart.push_back(p);
        segmentEnd.push_back(q);
      }
      sample = [&](int i, double t) {
        return interpolant->EvalPoint((1 - t) * segmentStart[i - 1] + t * segmentEnd[i - 1]);
      };
    }
  }

  auto dense = std::make_unique<QelFrFSmoothingPointSet>();
  dense->AddPoint(point(1));
  QelRawCollint positions{1};
  QelRawCollint origins{1};
  for (int i = 1; i < n; ++i) {
    const int pieces =
        std::max(1, static_cast<int>(std::lround((point(i + 1) - point(i)).Norm() / step)));
    for (int j = 1; j <= pieces; ++j) {
      dense->AddPoint(j == pieces && !_ReverseMode ? point(i + 1) : sample(i, double(j) / pieces));
      origins.Append(j == pieces ? i + 1 : i);  // the copy of point i + 1 comes from it
    }
    positions.Append(dense->GetNumberOfPoints());
  }

  const int count = dense->GetNumberOfPoints();
  std::vector<double> parameters(count, 0.0);
  for (int k = 1; k < count; ++k) {
    parameters[k] = parameters[k - 1] + (dense->GetPoint3D(k) - dense->GetPoint3D(k - 1)).Norm();
  }
  std::vector<int> kinds(count, -1);
  std::vector<QelMathVector> first(count), second(count);
  for (int j = 1; j <= n; ++j) {
    const int at = positions[j] - 1;
    kinds[at] = interval.kinds[j - 1];
    first[at] = interval.first[j - 1];
    second[at] = interval.second[j - 1];
  }
  interval.points = std::move(dense);
  interval.pointsAddress = interval.points.get();
  interval.n = wanted = count;
  interval.u = parameters;
  interval.kinds = kinds;
  interval.kindsAddress = interval.kinds.data();
  interval.first = first;
  interval.second = second;
  interval.positions = positions;
  interval.origins = origins;
  return true;
}

}  // namespace galvorn
