#pragma once

#include <array>
#include <memory>

#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/replay/operator.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/surface/editing/surface_break.h"

namespace galvorn {

class QelNurbsSurface;
class QelPLine;
class QelPointOnSurface;

/// What the three breaks share: the cut, the options, the result slots and their ownership, and the
/// record. Kinds of break: 1 at a point, 2 along an iso p-line, 3 along p-curves.
class QelBreakSurfaceCx2 : public QelVyrOperator {
 public:
  ~QelBreakSurfaceCx2() override;

  const QelString* GetOperatorId() const override;
  QelSoftwareConfiguration* GetSoftwareConfiguration() const override {
    return _Configuration.GetSoftwareConfiguration();
  }
  QelExtVyrReplay* IsRecordable(short& levelOfRuntime, short& versionOfStream) override;
  void WriteInput(QelVyrStream& stream) override;
  void WriteOutput(QelVyrStream& stream) override;
  void Dump(QelVyrOutput& output) override;
  void DumpOutput(QelVyrStream& stream, QelVyrOutput& output, int version) override;
  QelCheckDiagnostic CheckOutput(QelVyrOutput& output) override;

  void SetNoKeepMin(const int& option) { _NoKeepMin = option; }
  void SetDeltaDegree(const int& delta) { _DeltaDegree = delta; }
  void SetTolerance(const double& tolerance) {
    QelRequireFinite(tolerance, "tolerance", QelInputErrorClass::kOperator);
    _Tol = tolerance;
  }
  void SetApproxMode(int mode) { _ApproxMode = mode; }
  void SetPCurveLimits(const QelCrvLimits& limits) {
    // Unset limits leave the curve untrimmed.
    if (!limits.IsEmpty()) QelRequireFiniteLimits(limits, "limits", QelInputErrorClass::kOperator);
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
  /// Hands the piece of that slot over; outside the slots, 0x20003.
  QelSurface* GetSurface(int index);

  /// 1 at a point, 2 along an iso p-line, 3 along p-curves.
  int GetKindOfBreak() const;

 protected:
  QelBreakSurfaceCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration);

  /// Removes the pieces still owned and empties the slots, so that each run starts afresh.
  void ClearResults();
  /// The exact sub-patch of the surface over [u0, u1] x [v0, v1], in the next slot.
  void ExtractPatch(const QelNurbsSurface& surface, double u0, double u1, double v0, double v1);
  /// Puts a piece, owned, in the next slot.
  void AddResult(QelSurface* surface);

  QelFrFConfiguration _Configuration;
  QelPointOnSurface* _Point = nullptr;  // borrowed
  QelPLine* _Line = nullptr;            // borrowed
  QelListPtrQelPCurve _PCurves;         // borrowed curves
  int _ClassA_Option = 0;               // recorded and dumped only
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
  QelCrvLimits _SavedLimits;  // of a single input curve, while the run trims it
};

/// Four sub-patches around a point: low-u low-v, low-u high-v, high-u low-v, high-u high-v.
class QelBreakSurfacePointCx2 final : public QelBreakSurfaceCx2 {
 public:
  QelBreakSurfacePointCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                          QelPointOnSurface* point);
  int RunOperator() override;
};

/// Two sub-patches on either side of an iso line, the low side first.
class QelBreakSurfaceIsoCx2 final : public QelBreakSurfaceCx2 {
 public:
  QelBreakSurfaceIsoCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                        QelPLine* line);
  int RunOperator() override;
};

/// Two pieces on either side of curves that cross the support, fitted by the approximator so that
/// one border of each follows the curves; an exact iso break when the curves are an iso line.
class QelPrivBreakSurfaceCx2 final : public QelBreakSurfaceCx2 {
 public:
  QelPrivBreakSurfaceCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                         const QelListPtrQelPCurve& curves);
  ~QelPrivBreakSurfaceCx2() override;
  int RunOperator() override;

 private:
  struct Cut;
  struct SideFit;

  void TrimSingleCurve();
  Cut FindCut() const;
  void BreakAlongIso(const Cut& cut);
  void BreakByFitting(const Cut& cut);
  QelSurface* FitSide(const Cut& cut, const SideFit& fit, int side) const;

  const QelNurbsSurface* _Support = nullptr;  // the support of the first curve; borrowed
};

/// What the creators hand out: it owns the implementation and forwards to it.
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

  /// Gives the implementation up to the caller.
  QelBreakSurfaceCx2* ReleaseImplementation() { return _Implementation.release(); }

 private:
  QelBreakSurfaceCx2& Get() const;

  std::unique_ptr<QelBreakSurfaceCx2> _Implementation;
};

}  // namespace galvorn
