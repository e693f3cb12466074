#include "galvorn/surface/editing/surface_break.h"

#include <array>
#include <memory>
#include <new>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/string.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {
namespace {

constexpr const char* kOperatorId = "QelBreakSurface";
constexpr unsigned kBadInput = 0x20003;
constexpr unsigned kBadKind = 0x20009;

// What the point and iso breaks share: the options, the result slots and their ownership.
class QelBreakSurfaceCx2 : public QelVyrOperator {
 public:
  ~QelBreakSurfaceCx2() override { ClearResults(); }

  const QelString* GetOperatorId() const override {
    static const QelString identifier(kOperatorId);
    return &identifier;
  }
  QelSoftwareConfiguration* GetSoftwareConfiguration() const override {
    return _Configuration.GetSoftwareConfiguration();
  }

  void SetNoKeepMin(const int& option) { _NoKeepMin = option; }
  void SetDeltaDegree(const int& delta) { _DeltaDegree = delta; }
  void SetTolerance(const double& tolerance) { _Tol = tolerance; }
  void SetApproxMode(int mode) { _ApproxMode = mode; }
  void SetPCurveLimits(const QelCrvLimits& limits) {
    _PCLimits = limits;
    _PCLimitsIsSet = 1;
  }
  void SetTangencyRelaxed() { _LowSideTangencyRelaxed = _HighSideTangencyRelaxed = 1; }
  void SetTangencyRelaxed(short low, short high) {
    _LowSideTangencyRelaxed = low;
    _HighSideTangencyRelaxed = high;
  }
  int GetNumberOfSurfaces() const { return _NumberOfResults; }
  int& CurrentIndex() { return _CurrentIndex; }
  /// Hands the piece of that slot over.
  QelSurface* GetSurface(int index) {
    if (index < 0 || index >= _NumberOfResults) {
      throw QelFrFOpeInputError(kBadInput, "BreakSurface", "CreateBreakSurface");
    }
    _Owned[index] = false;
    return _Results[index];
  }

 protected:
  QelBreakSurfaceCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration)
      : QelVyrOperator(factory), _Configuration(configuration) {
    const QelTolerance* tolerance = factory ? factory->GetTolerance() : nullptr;
    _Tol = 30 * (tolerance ? *tolerance : QelGetDefaultTolerance()).GetResolution();
  }

  // Removes the pieces still ours and empties the slots, so that each run starts afresh.
  void ClearResults() {
    for (int k = 0; k < 4; ++k) {
      if (_Results[k] && _Owned[k]) QelRemoveGeometry(_Results[k]);
      _Results[k] = nullptr;
      _Owned[k] = true;
    }
    _NumberOfResults = 0;
    _CurrentIndex = -1;
  }

  // The exact sub-patch of the surface over [u0, u1] x [v0, v1], in the next slot.
  void ExtractPatch(const QelNurbsSurface& surface, double u0, double u1, double v0, double v1) {
    const QelTolerance* tolerance = GetFactory() ? GetFactory()->GetTolerance() : nullptr;
    const QelSurLimits rectangle(u0, v0, u1, v1);
    const QelMathNurbsBipar bipar(_Configuration.GetSoftwareConfiguration(), &surface, &rectangle,
                                  tolerance ? tolerance : &QelGetDefaultTolerance());
    _Results[_NumberOfResults] = bipar.ConvertToNurbsSurface(GetFactory(), 0);
    _Owned[_NumberOfResults] = true;
    ++_NumberOfResults;
  }

  QelFrFConfiguration _Configuration;
  int _ClassA_Option = 0;  // recorded and dumped only
  int _NoKeepMin = 0;
  int _DeltaDegree = 0;
  int _ApproxMode = 0;
  double _Tol;
  int _LowSideTangencyRelaxed = 0;
  int _HighSideTangencyRelaxed = 0;
  int _PCLimitsIsSet = 0;
  QelCrvLimits _PCLimits;
  int _NumberOfResults = 0;
  int _CurrentIndex = -1;
  std::array<QelSurface*, 4> _Results{};
  std::array<bool, 4> _Owned{true, true, true, true};
};

// Four sub-patches around a point: low-u low-v, low-u high-v, high-u low-v, high-u high-v.
class QelBreakSurfacePointCx2 final : public QelBreakSurfaceCx2 {
 public:
  QelBreakSurfacePointCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                          QelPointOnSurface* point)
      : QelBreakSurfaceCx2(factory, configuration), _Point(point) {}

  int RunOperator() override {
    ClearResults();
    const QelNurbsSurface& surface = *QelCast<QelNurbsSurface>(_Point->GetSupport());
    const QelSurLimits& limits = surface.GetLimits();
    const double u = _Point->GetParam().GetU();
    const double v = _Point->GetParam().GetV();
    ExtractPatch(surface, limits.GetULow(), u, limits.GetVLow(), v);
    ExtractPatch(surface, limits.GetULow(), u, v, limits.GetVHigh());
    ExtractPatch(surface, u, limits.GetUHigh(), limits.GetVLow(), v);
    ExtractPatch(surface, u, limits.GetUHigh(), v, limits.GetVHigh());
    _CurrentIndex = 0;
    return 0;
  }

 private:
  QelPointOnSurface* _Point;
};

// Two sub-patches on either side of an iso line, the low side first.
class QelBreakSurfaceIsoCx2 final : public QelBreakSurfaceCx2 {
 public:
  QelBreakSurfaceIsoCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                        QelPLine* line)
      : QelBreakSurfaceCx2(factory, configuration), _Line(line) {}

  int RunOperator() override {
    const QelIsoParameter iso = _Line->GetIsoParameter();
    if (iso != QelIsoParameterU && iso != QelIsoParameterV) {
      throw QelFrFOpeInputError(kBadKind, "BreakSurface::Run", "PLine");
    }
    ClearResults();
    const QelNurbsSurface& surface = *QelCast<QelNurbsSurface>(_Line->GetSupport());
    const QelSurLimits& limits = surface.GetLimits();
    const QelSurParam at = _Line->GetIsoValue();
    if (iso == QelIsoParameterU) {
      ExtractPatch(surface, limits.GetULow(), at.GetU(), limits.GetVLow(), limits.GetVHigh());
      ExtractPatch(surface, at.GetU(), limits.GetUHigh(), limits.GetVLow(), limits.GetVHigh());
    } else {
      ExtractPatch(surface, limits.GetULow(), limits.GetUHigh(), limits.GetVLow(), at.GetV());
      ExtractPatch(surface, limits.GetULow(), limits.GetUHigh(), at.GetV(), limits.GetVHigh());
    }
    _CurrentIndex = 0;
    return 0;
  }

 private:
  QelPLine* _Line;
};

// What the creators hand out: it owns the implementation and forwards to it.
class QelBreakSurfaceHandle final : public QelBreakSurface {
 public:
  explicit QelBreakSurfaceHandle(std::unique_ptr<QelBreakSurfaceCx2> implementation)
      : _Implementation(std::move(implementation)) {}

  int Run() override { return Get().Run(); }
  void SetNoKeepMin(const int& option) override { Get().SetNoKeepMin(option); }
  void SetDeltaDegree(const int& delta) override { Get().SetDeltaDegree(delta); }
  void SetApproxMode(int mode) override { Get().SetApproxMode(mode); }
  void SetTolerance(const double& tolerance) override { Get().SetTolerance(tolerance); }
  void SetPCurveLimits(const QelCrvLimits& limits) override { Get().SetPCurveLimits(limits); }
  int GetNumberOfSurfaces() override { return Get().GetNumberOfSurfaces(); }
  void BeginningSurface() override { Get().CurrentIndex() = 0; }
  int NextSurface() override {
    return ++Get().CurrentIndex() < Get().GetNumberOfSurfaces() ? 1 : 0;
  }
  QelSurface* GetSurface() override { return Get().GetSurface(Get().CurrentIndex()); }
  void SetTangencyRelaxed() override { Get().SetTangencyRelaxed(); }
  void SetTangencyRelaxed(short low, short high) override { Get().SetTangencyRelaxed(low, high); }
  QelSurface* GetSurface(int index) override { return Get().GetSurface(index); }

 private:
  QelBreakSurfaceCx2& Get() const {
    if (!_Implementation) QelVyrnull();
    if (!_Implementation) QelVyrRaiseNull();
    return *_Implementation;
  }

  std::unique_ptr<QelBreakSurfaceCx2> _Implementation;
};

QelSoftwareConfiguration* ExactBreakConfiguration(QelSoftwareConfiguration* configuration) {
  return GetVyrLevel(configuration, "") >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV13
             ? configuration
             : nullptr;
}

QelBreakSurface* Wrap(std::unique_ptr<QelBreakSurfaceCx2> implementation, QelSkillValue skill) {
  if (skill == QelSkillBasic) implementation->Run();
  return new QelBreakSurfaceHandle(std::move(implementation));
}

}  // namespace

QelBreakSurface* QelPrivCreateBreakSurface(QelGeoFactory* factory,
                                           QelSoftwareConfiguration* configuration,
                                           QelListPtrQelPCurve& curves, QelSkillValue skill) {
  if (!factory || curves.Size() == 0) {
    throw QelFrFOpeInputError(kBadInput, kOperatorId,
                              curves.Size() == 0 ? "Pas de Pcurves!!" : "QelGeoFactory");
  }
  QelPCurve* first = curves[1];
  if (!first) QelVyrRaiseNull();
  if (!QelCast<QelNurbsSurface>(first->GetSupport())) {
    throw QelFrFOpeInputError(kBadInput, kOperatorId, "QelNurbsSurface");
  }
  QelPLine* line = QelCast<QelPLine>(first);
  if (curves.Size() == 1 && line &&
      (line->GetIsoParameter() == QelIsoParameterU ||
       line->GetIsoParameter() == QelIsoParameterV)) {
    return Wrap(std::make_unique<QelBreakSurfaceIsoCx2>(
                    factory, ExactBreakConfiguration(configuration), line),
                skill);
  }
  // The break along general curves fits its two sides with the surface approximator; it is not
  // offered yet.
  throw QelFrFOpeInputError(0x20016, kOperatorId, "QelPrivBreakSurfaceCx2");
}

QelBreakSurface* QelPrivCreateBreakSurface(QelGeoFactory* factory,
                                           QelSoftwareConfiguration* configuration,
                                           QelPointOnSurface* point, QelSkillValue skill) {
  if (!factory || !point) {
    throw QelFrFOpeInputError(kBadInput, kOperatorId,
                              point ? "QelGeoFactory" : "QelPointOnSurface");
  }
  if (!QelCast<QelNurbsSurface>(point->GetSupport())) {
    throw QelFrFOpeInputError(kBadInput, kOperatorId, "QelNurbsSurface");
  }
  return Wrap(std::make_unique<QelBreakSurfacePointCx2>(
                  factory, ExactBreakConfiguration(configuration), point),
              skill);
}

QelBreakSurface* QelCreateBreakSurface(QelGeoFactory* factory,
                                       QelSoftwareConfiguration* configuration,
                                       QelListPtrQelPCurve& curves, QelSkillValue skill) {
  return QelPrivCreateBreakSurface(factory, configuration, curves, skill);
}

QelBreakSurface* QelCreateBreakSurface(QelGeoFactory* factory,
                                       QelSoftwareConfiguration* configuration,
                                       QelPointOnSurface* point, QelSkillValue skill) {
  return QelPrivCreateBreakSurface(factory, configuration, point, skill);
}

QelBreakSurface* PrivCreateBreakSurface(QelGeoFactory* factory, QelListPtrQelPCurve& curves,
                                        QelSkillValue skill) {
  return QelPrivCreateBreakSurface(factory, nullptr, curves, skill);
}

QelBreakSurface* PrivCreateBreakSurface(QelGeoFactory* factory, QelPointOnSurface* point,
                                        QelSkillValue skill) {
  return QelPrivCreateBreakSurface(factory, nullptr, point, skill);
}

QelBreakSurface* PrivCreateBreakSurface(QelGeoFactory* factory, QelPCurve* curve,
                                        QelSkillValue skill) {
  QelListPtrQelPCurve curves;
  curves.Append(curve);
  return QelPrivCreateBreakSurface(factory, nullptr, curves, skill);
}

void Remove(QelBreakSurface*& operation) {
  delete operation;
  operation = nullptr;
}

}  // namespace galvorn
