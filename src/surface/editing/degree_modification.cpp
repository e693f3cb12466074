#include "galvorn/surface/editing/degree_modification.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/check/maximum_distances.h"

namespace galvorn {
namespace {

constexpr double kNoDeviation = -1.0;  // the degrees are imposed

/// A degree of 0 makes a surface of flat tiles that do not meet, no surface at all.
constexpr int kLeastSurfaceDegree = 1;

/// The degree handed over, refused below 1 with its value and the bound.
int RequireSurfaceDegree(int degree, const char* what) {
  QelRequireAtLeast(degree, kLeastSurfaceDegree, what, QelInputErrorClass::kOperator);
  return degree;
}
// The deviation's grid, each way: every span between the knots of either surface filled evenly
// with twice their degree of samples, and up to twelve of its local peaks climbed. A lowering
// moves the shape most beside the knots, where the joints lose a degree of continuity, and the
// borders, in peaks narrower than a span: the maximum distance's own grid (the reference's spans
// times the degree, its three highest samples climbed) told 4.65e-6 for a cubic lowering 7.8e-6
// off by dense nearest points, and an even grid of as many samples put three in a short last span
// and told 1.651e-4 for a quintic lowering 1.673e-4 off.
constexpr int kSamplesPerDegree = 2;
constexpr int kClimbedPeaks = 12;

// The ratios of [low, high] that the deviation samples along one direction, rising from 0 to 1:
// each span between the knots of a or b (either may be null) split into kSamplesPerDegree times
// the larger degree (at least 2) of even steps; 10 even steps without knots.
std::vector<double> DeviationRatios(double low, double high, const QelKnotVector* a,
                                    const QelKnotVector* b) {
  std::vector<double> breaks{0.0, 1.0};
  int degree = 2;
  for (const QelKnotVector* knots : {a, b}) {
    if (!knots) continue;
    degree = std::max(degree, knots->GetDegree());
    for (int k = 1; k <= knots->GetNumberOfKnots(); ++k) {
      const double ratio = (knots->GetKnotValue(k) - low) / (high - low);
      if (ratio > 0 && ratio < 1) breaks.push_back(ratio);
    }
  }
  std::sort(breaks.begin(), breaks.end());
  breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());
  const int steps = a || b ? kSamplesPerDegree * degree : 10;
  std::vector<double> ratios{0.0};
  for (std::size_t k = 0; k + 1 < breaks.size(); ++k) {
    for (int j = 1; j <= steps; ++j)
      ratios.push_back(j == steps ? breaks[k + 1]
                                  : breaks[k] + (breaks[k + 1] - breaks[k]) * j / steps);
  }
  return ratios;
}

class QelSurDegreeModificationCx2 final : public QelSurDegreeModification {
 public:
  QelSurDegreeModificationCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                              QelNurbsSurface* surface, int degreeU, int degreeV,
                              double maxDeviation)
      : _Factory(factory),
        _Configuration(configuration),
        _Surface(surface),
        _TargetU(degreeU),
        _TargetV(degreeV),
        _RequestU(degreeU),
        _RequestV(degreeV),
        _MaxDeviation(maxDeviation) {
    if (!factory || !surface) QelVyrnull();
    if (surface) _Limits = surface->GetLimits();
  }
  ~QelSurDegreeModificationCx2() override {
    if (_Initial) QelRemoveGeometry(_Initial);
  }

  void Run() override;
  void SetDegreeU(const int& degree) override {
    _TargetU = _RequestU = RequireSurfaceDegree(degree, "degreeU");
  }
  void SetDegreeV(const int& degree) override {
    _TargetV = _RequestV = RequireSurfaceDegree(degree, "degreeV");
  }
  double GetMaxDeviation() override;
  int GetDegreeU() override { return HasSurface() ? _Surface->GetKnotVectorU()->GetDegree() : 0; }
  int GetDegreeV() override { return HasSurface() ? _Surface->GetKnotVectorV()->GetDegree() : 0; }
  void SetMaxDeviation(double deviation) override {
    QelRequireFinite(deviation, "deviation", QelInputErrorClass::kOperator);
    _MaxDeviation = deviation;
  }
  void SetDegreeOptions(int lowU, int highU, int lowV, int highV) override {
    auto set = [](int& option, int value) {
      if (value >= 0 && value <= 2) option = value;
    };
    set(_Options[0], lowU);
    set(_Options[1], highU);
    set(_Options[2], lowV);
    set(_Options[3], highV);
  }

 private:
  // Without a surface there is nothing to change: a null-object report.
  bool HasSurface() const {
    if (!_Surface) QelVyrnull();
    return _Surface != nullptr;
  }
  QelSoftwareConfiguration* BiparConfiguration() const {
    return _Configuration.GetLevel() >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV15
               ? _Configuration.GetSoftwareConfiguration()
               : nullptr;
  }
  const QelTolerance* Tolerance() const {
    return _Configuration.GetLevel() >= QelVyrVersionLevel_Sweep_XScaleStep15 && _Factory &&
                   _Factory->GetTolerance()
               ? _Factory->GetTolerance()
               : &QelGetDefaultTolerance();
  }
  // Direction 0 is u. Changes the bipar's degree with that direction's options.
  void ChangeDegree(QelMathNurbsBipar& bipar, int direction, int degree) const {
    if (direction == 0) {
      bipar.SetDegreeU(degree, _Options[0], _Options[1]);
    } else {
      bipar.SetDegreeV(degree, _Options[2], _Options[3]);
    }
  }
  void Write(const QelMathNurbsBipar& bipar) const { bipar.SetGlobalNurbsSurface(_Surface, 1); }
  void ControlledDecrease(QelFrFNurbsBipar& bipar, int degreeU, int degreeV);
  // Lowers one direction one degree at a time while the deviation holds; answers the last
  // accepted degree.
  int LowerOneDirection(QelFrFNurbsBipar& bipar, int direction, int degree, int request);
  void LowerBothDirections(QelFrFNurbsBipar& bipar, int& degreeU, int& degreeV);
  // Writes the initial shape at the accepted degrees, not the chain of approximations.
  void WriteFromInitial();
  // The surface lowered in one step from the initial shape is not the one measured step by step,
  // and can lie far outside the deviation where the chain kept within (twice the deviation for
  // the rational rows of wide weights): it is measured in turn, and the degrees lowered are raised
  // one at a time, together where both were lowered, until it is within. At the degrees the
  // lowering started from it is exact. Below its level it is answered unmeasured.
  void RaiseUntilWithinDeviation(int degreeU, int degreeV);

  QelGeoFactory* _Factory;
  QelFrFConfiguration _Configuration;
  QelNurbsSurface* _Surface;            // changed in place; the caller's
  QelNurbsSurface* _Initial = nullptr;  // the shape before a controlled decrease; ours
  int _TargetU, _TargetV;               // after a controlled decrease, the degrees reached
  int _RequestU, _RequestV;             // the lowest degrees a controlled decrease may reach
  double _MaxDeviation;
  QelSurLimits _Limits;  // restored after the run
  int _Options[4] = {0, 0, 0, 0};
};

void QelSurDegreeModificationCx2::Run() {
  const QelRunLevel runLevel(_Configuration.GetSoftwareConfiguration());
  if (!HasSurface()) return;
  QelNurbsSurface& surface = *_Surface;
  QelFrFNurbsBipar bipar(QelMathNurbsBipar(BiparConfiguration(), &surface, nullptr, Tolerance()));
  const int degreeU = surface.GetKnotVectorU()->GetDegree();
  const int degreeV = surface.GetKnotVectorV()->GetDegree();
  if (degreeU == _TargetU && degreeV == _TargetV) return;
  if (_MaxDeviation >= 0 && (_TargetU < degreeU || _TargetV < degreeV)) {
    if (!_Factory) {  // no factory to hold the initial copy: the surface stays as it is
      QelVyrnull();
      return;
    }
    ControlledDecrease(bipar, degreeU, degreeV);
  } else {
    if (_TargetU != degreeU) ChangeDegree(bipar, 0, _TargetU);
    if (_TargetV != degreeV) ChangeDegree(bipar, 1, _TargetV);
    Write(bipar);
  }
  surface.SetLimits(_Limits);
}

void QelSurDegreeModificationCx2::ControlledDecrease(QelFrFNurbsBipar& bipar, int degreeU,
                                                     int degreeV) {
  if (_Initial) QelRemoveGeometry(_Initial);
  QelCloneManager clone(_Factory, 1);
  clone.Add(_Surface);
  clone.Run();
  _Initial = clone.ReadImage(static_cast<const QelNurbsSurface*>(_Surface));
  if (!_Initial) QelVyrRaiseNull();

  // A raise in one direction is exact: it is made first, and only the other one is controlled.
  if (_RequestU > degreeU) {
    ChangeDegree(bipar, 0, _RequestU);
    Write(bipar);
    degreeU = _RequestU;
  } else if (_RequestV > degreeV) {
    ChangeDegree(bipar, 1, _RequestV);
    Write(bipar);
    degreeV = _RequestV;
  }
  _TargetU = degreeU;
  _TargetV = degreeV;
  if (_MaxDeviation > 0) {
    if (degreeU == _RequestU) {
      _TargetV = LowerOneDirection(bipar, 1, degreeV, _RequestV);
    } else if (degreeV == _RequestV) {
      _TargetU = LowerOneDirection(bipar, 0, degreeU, _RequestU);
    } else {
      LowerBothDirections(bipar, _TargetU, _TargetV);
    }
  }
  WriteFromInitial();
  if (_MaxDeviation > 0 &&
      _Configuration.GetLevel() >= QelVyrVersionLevel_SurfaceLowering_AnsweredWithinDeviation) {
    RaiseUntilWithinDeviation(degreeU, degreeV);
  }
}

void QelSurDegreeModificationCx2::WriteFromInitial() {
  QelMathNurbsBipar fresh(BiparConfiguration(), _Initial, nullptr, Tolerance());
  if (fresh.GetKnotVectorU()->GetDegree() != _TargetU) ChangeDegree(fresh, 0, _TargetU);
  if (fresh.GetKnotVectorV()->GetDegree() != _TargetV) ChangeDegree(fresh, 1, _TargetV);
  Write(fresh);
  _Surface->SetLimits(_Limits);
}

void QelSurDegreeModificationCx2::RaiseUntilWithinDeviation(int degreeU, int degreeV) {
  while ((_TargetU < degreeU || _TargetV < degreeV) && !(GetMaxDeviation() < _MaxDeviation)) {
    if (_TargetU < degreeU) ++_TargetU;
    if (_TargetV < degreeV) ++_TargetV;
    WriteFromInitial();
  }
}

int QelSurDegreeModificationCx2::LowerOneDirection(QelFrFNurbsBipar& bipar, int direction,
                                                   int degree, int request) {
  int accepted = degree;
  while (degree >= request) {
    accepted = degree;
    if (degree == request) break;
    ChangeDegree(bipar, direction, --degree);
    Write(bipar);
    _Surface->SetLimits(_Limits);
    if (!(GetMaxDeviation() < _MaxDeviation)) break;
  }
  return accepted;
}

void QelSurDegreeModificationCx2::LowerBothDirections(QelFrFNurbsBipar& bipar, int& degreeU,
                                                      int& degreeV) {
  int u = degreeU;
  int v = degreeV;
  while (u >= _RequestU && v >= _RequestV) {
    degreeU = u;
    degreeV = v;
    if (u == _RequestU && v == _RequestV) break;
    if (u > _RequestU) ChangeDegree(bipar, 0, --u);
    if (v > _RequestV) ChangeDegree(bipar, 1, --v);
    Write(bipar);
    _Surface->SetLimits(_Limits);
    if (!(GetMaxDeviation() < _MaxDeviation)) break;
  }
}

double QelSurDegreeModificationCx2::GetMaxDeviation() {
  if (!_Initial) return 0;
  // Both ways, each searched between the samples: the largest distance is then no lower bound of
  // one side alone.
  double deviation = 0;
  for (const bool back : {false, true}) {
    const QelSurface* from =
        back ? static_cast<const QelSurface*>(_Surface) : static_cast<const QelSurface*>(_Initial);
    const QelSurface* to =
        back ? static_cast<const QelSurface*>(_Initial) : static_cast<const QelSurface*>(_Surface);
    QelFrFDistanceMaxSurSur distance(_Factory, from, to, _Limits, _Limits, QelSkillAdvanced,
                                     BiparConfiguration());
    distance.SetDiscretizationRatios(DeviationRatios(_Limits.GetULow(), _Limits.GetUHigh(),
                                                     from->GetKnotVectorU(), to->GetKnotVectorU()),
                                     DeviationRatios(_Limits.GetVLow(), _Limits.GetVHigh(),
                                                     from->GetKnotVectorV(), to->GetKnotVectorV()));
    distance.Run();
    deviation = std::max(deviation, distance.SearchMaxDistance(kClimbedPeaks));
  }
  return deviation < Tolerance()->GetNoiseLength() ? 0.0 : deviation;
}

QelSurDegreeModification* Create(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                 QelNurbsSurface* surface, int degreeU, int degreeV,
                                 double maxDeviation, QelSkillValue skill) {
  QelRequireFinite(maxDeviation, "maxDeviation", QelInputErrorClass::kOperator);
  RequireSurfaceDegree(degreeU, "degreeU");
  RequireSurfaceDegree(degreeV, "degreeV");
  std::unique_ptr<QelSurDegreeModification> modification;
  try {
    modification = std::make_unique<QelSurDegreeModificationCx2>(factory, configuration, surface,
                                                                 degreeU, degreeV, maxDeviation);
  } catch (const std::bad_alloc&) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::FailingCreation, "QelSurDegreeModification");
  }
  if (skill == QelSkillBasic) modification->Run();
  return modification.release();
}

}  // namespace

void Remove(QelSurDegreeModification*& modification) {
  delete modification;
  modification = nullptr;
}

QelSurDegreeModification* QelCreateSurDegreeModification(QelGeoFactory* factory,
                                                         QelSoftwareConfiguration* configuration,
                                                         QelNurbsSurface* surface,
                                                         const int& degreeU, const int& degreeV,
                                                         double maxDeviation, QelSkillValue skill) {
  // Before the clamp, which would turn minus infinity into 0.
  QelRequireFinite(maxDeviation, "maxDeviation", QelInputErrorClass::kOperator);
  return Create(factory, configuration, surface, degreeU, degreeV,
                maxDeviation < 0 ? 0.0 : maxDeviation, skill);
}

QelSurDegreeModification* QelCreateSurDegreeModification(QelGeoFactory* factory,
                                                         QelSoftwareConfiguration* configuration,
                                                         QelNurbsSurface* surface,
                                                         const int& degreeU, const int& degreeV,
                                                         QelSkillValue skill) {
  return Create(factory, configuration, surface, degreeU, degreeV, kNoDeviation, skill);
}

QelSurDegreeModification* CreateSurDegreeModification(QelGeoFactory* factory,
                                                      QelNurbsSurface* surface, const int& degreeU,
                                                      const int& degreeV, double maxDeviation,
                                                      QelSkillValue skill) {
  return QelCreateSurDegreeModification(factory, nullptr, surface, degreeU, degreeV, maxDeviation,
                                        skill);
}

QelSurDegreeModification* CreateSurDegreeModification(QelGeoFactory* factory,
                                                      QelNurbsSurface* surface, const int& degreeU,
                                                      const int& degreeV, QelSkillValue skill) {
  return Create(factory, nullptr, surface, degreeU, degreeV, kNoDeviation, skill);
}

}  // namespace galvorn
