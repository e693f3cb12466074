#include "galvorn/sweep/shape/profile_interpolation.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "galvorn/core/numerics/quintic_points.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

namespace {

[[noreturn]] void RaiseLoftInvalid() {
  throw QelGeoOpInError("GeoOpIntLoftInvalidError_ERR_3502", "QelGeometricOperators");
}

}  // namespace

/// The working data of one interpolation: each parameter with the profile that stands there.
struct QelFrFSweepCrvCrvInterpolProfileOpe::Work {
  /// The parameters in increasing order, and the section (3M coordinates) at each.
  std::vector<double> parameters;
  std::vector<std::vector<double>> sections;
  bool addLow = false;
  bool addHigh = false;
};

QelFrFSweepCrvCrvInterpolProfileOpe::QelFrFSweepCrvCrvInterpolProfileOpe(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, const QelTolerance* tolerance,
    int nbProfiles, int nbPoints, QelMathPoint** sections, double parameterScale,
    const double* parameters, QelMathVector* startTangents, QelMathVector* endTangents,
    unsigned char closed)
    : QelFrFObject(factory, configuration),
      _Tolerance(tolerance),
      _NbProfiles(nbProfiles),
      _NbPoints(nbPoints),
      _Sections(sections),
      _ParameterScale(parameterScale),
      _Parameters(parameters),
      _StartTangents(startTangents),
      _EndTangents(endTangents),
      _Closed(closed) {}

QelFrFSweepCrvCrvInterpolProfileOpe::~QelFrFSweepCrvCrvInterpolProfileOpe() = default;

void QelFrFSweepCrvCrvInterpolProfileOpe::SetSecondDerivatives(int side,
                                                               QelMathVector* derivatives) {
  (side == 0 ? _StartSecond : _EndSecond) = derivatives;
}

void QelFrFSweepCrvCrvInterpolProfileOpe::DisableScaling(int value) {
  if (value == 1) _Scaling = 0;
}

void QelFrFSweepCrvCrvInterpolProfileOpe::SetInterpolationOptions(const int options[2]) {
  _Options[0] = options[0];
  _Options[1] = options[1];
}

void QelFrFSweepCrvCrvInterpolProfileOpe::SetDomains(int count, const QelMathInterval* domains) {
  _Domains.assign(domains, domains + (domains && count > 0 ? count : 0));
}

void QelFrFSweepCrvCrvInterpolProfileOpe::Run() { Interpolate(0.0, 1.0); }

int QelFrFSweepCrvCrvInterpolProfileOpe::GetResult(QelFrFNurbsMultiForm*& result) {
  if (_Result) result = std::exchange(_Result, nullptr);
  return 0;
}

void QelFrFSweepCrvCrvInterpolProfileOpe::Interpolate(double low, double high) {
  QelGeoFactory* factory = GetFactory(0);
  if (!_Parameters || !factory || !_Sections) return QelVyrnull();
  const int n = _NbProfiles;
  const int m = _NbPoints;

  int direction = 1;
  if (n >= 2) {
    direction = _Parameters[1] > _Parameters[0] ? 1 : -1;
  } else if (GetVyrLevel() >= QelVyrVersionLevel_Sweep_MonoProfilLoftWithTangent && n == 1 &&
             _Parameters[0] > 0.5) {
    direction = -1;
  }
  QelMathVector* startTangents = _StartTangents;
  QelMathVector* endTangents = _EndTangents;
  QelMathVector* startSecond = _StartSecond;
  QelMathVector* endSecond = _EndSecond;
  if (direction == -1) {
    std::swap(startTangents, endTangents);
    if (GetVyrLevel() >= QelVyrVersionLevel_Loft_FirstOrLastRelimitationOnSingleProfile) {
      std::swap(startSecond, endSecond);
    }
  }

  // Each kept parameter stays with its own section.
  Work work;
  auto sectionOf = [&](int profile) {
    std::vector<double> coordinates(3 * static_cast<std::size_t>(m));
    for (int j = 0; j < m; ++j)
      for (int c = 0; c < 3; ++c) coordinates[3 * j + c] = _Sections[j][profile][c];
    return coordinates;
  };
  for (int i = 0; i < n; ++i) {
    const int profile = direction == 1 ? i : n - 1 - i;
    const double t = _Parameters[profile];
    if (t < low || t > high) continue;
    work.parameters.push_back(t);
    work.sections.push_back(sectionOf(profile));
  }
  const int k = static_cast<int>(work.parameters.size());
  if (k == 0) RaiseLoftInvalid();

  const double resolution = factory->GetResolution(0);
  work.addLow = std::abs(low - work.parameters.front()) * _ParameterScale > resolution;
  work.addHigh = std::abs(high - work.parameters.back()) * _ParameterScale > resolution;

  if (_Closed) {
    if (!work.addLow && !work.addHigh) return QelVyrnull();
    const std::vector<double> real = work.parameters;
    const std::vector<std::vector<double>> sections = work.sections;
    if (work.addLow && work.addHigh) {
      const double period = high - low;
      work.parameters.insert(work.parameters.begin(), real.back() - period);
      work.sections.insert(work.sections.begin(), sections.back());
      for (int i = 0; i < k; ++i) {
        work.parameters.push_back(real[i] + period);
        work.sections.push_back(sections[i]);
      }
    } else if (work.addLow) {
      work.parameters.insert(work.parameters.begin(), low);
      work.sections.insert(work.sections.begin(), sections.back());
    } else {
      work.parameters.push_back(high);
      work.sections.push_back(sections.front());
    }
  } else {
    const bool zeroZ =
        direction == 1 && GetVyrLevel() < QelVyrVersionLevel_Loft_NewShapeWithNoRelimit;
    auto copyOf = [&](const std::vector<double>& section) {
      std::vector<double> copy = section;
      if (zeroZ)
        for (int j = 0; j < m; ++j) copy[3 * j + 2] = 0.0;
      return copy;
    };
    const std::vector<double> first = work.sections.front();
    const std::vector<double> last = work.sections.back();
    if (work.addLow) {
      work.parameters.insert(work.parameters.begin(), low);
      work.sections.insert(work.sections.begin(), copyOf(first));
    }
    if (work.addHigh) {
      work.parameters.push_back(high);
      work.sections.push_back(copyOf(last));
    }
  }
  if (work.sections.size() == 1) work.sections.push_back(work.sections.front());

  // The sections, with the tangent and curvature conditions of the ends.
  QelMathSetOfPointsNDTwoTangents points(3 * m, static_cast<int>(work.sections.size()));
  for (const std::vector<double>& section : work.sections) points.AddPoint(section.data());
  auto flatten = [m](const QelMathVector* vectors) {
    std::vector<double> flat(3 * static_cast<std::size_t>(m));
    for (int j = 0; j < m; ++j)
      for (int c = 0; c < 3; ++c) flat[3 * j + c] = vectors[j][c];
    return flat;
  };
  int startOrder = 0;
  int endOrder = 0;
  if (startTangents) {
    points.SetFirstTangent(flatten(startTangents).data());
    startOrder = 1;
  }
  if (endTangents) {
    points.SetLastTangent(flatten(endTangents).data());
    endOrder = 1;
  }
  std::unique_ptr<QelMathSetOfPointsND> second;
  auto addSecond = [&](const QelMathVector* vectors) {
    if (!second) second = std::make_unique<QelMathSetOfPointsND>(3 * m, 2);
    second->AddPoint(flatten(vectors).data());
  };
  if (startTangents && startSecond) {
    startOrder = 2;
    addSecond(startSecond);
  }
  if (endTangents && endSecond) {
    endOrder = 2;
    addSecond(endSecond);
  }

  std::unique_ptr<QelMathPoint[]> poles;
  QelKnotVector knots;
  try {
    knots = QelKnotVector::CreateClamped(5, work.parameters, 3, _Tolerance);
    const QelMathAttrScaleOption option(_Scaling ? 1 : 0, 0);
    poles.reset(ComputeQuinticDerivativesOnPoints(
        factory, GetSoftwareConfiguration(), &QelToleranceOf(factory), &option, _Options[1], &knots,
        _Closed != 0, startOrder, endOrder, &points, second.get()));
  } catch (const QelError&) {
    RaiseLoftInvalid();
  }
  if (!poles) RaiseLoftInvalid();

  auto result = std::make_unique<QelFrFNurbsMultiForm>(GetSoftwareConfiguration(), poles.get(), 0,
                                                       knots, 3, m, nullptr, _Tolerance);
  if (!work.addLow && !work.addHigh) {
    if (work.parameters.front() > low && result->ParametricExtend(1, low) != 0) QelVyrRaiseNull();
    if (high > work.parameters.back() &&
        result->ParametricExtend(result->GetKnotVector()->GetNumberOfKnots(), high) != 0) {
      QelVyrRaiseNull();
    }
  }
  delete _Result;
  _Result = result.release();
}

}  // namespace galvorn
