#include <cstdio>
#include <memory>

#include "galvorn/core/overrides.h"
#include "galvorn/extrusion/c0_computations.h"
#include "galvorn/extrusion/extruder.h"
#include "galvorn/platform/analysis/intersection.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/platform/topology/call_backs.h"

namespace galvorn {

namespace {

/// The error of a failed junction, from the call-backs when they give one.
std::unique_ptr<QelError> JunctionError(QelTopologyCallBacks* callBacks, const char* topological,
                                        const char* geometric, QelGeoFactory* factory,
                                        QelSoftwareConfiguration* configuration,
                                        const QelListPtrQelGeometry& first,
                                        const QelListPtrQelGeometry& second) {
  std::unique_ptr<QelError> error;
  if (callBacks) error = callBacks->CreateError(topological, factory, configuration, first, second);
  if (!error) error = std::make_unique<QelGeoOpInError>(geometric, "QelGeometricOperators");
  return error;
}

/// Releases a configuration made for the computations once the operator holds it.
struct MadeConfiguration {
  QelSoftwareConfiguration* configuration = nullptr;
  int diagnostic = 0;
  bool made = false;
  ~MadeConfiguration() {
    if (made) QelSoftwareConfigurationRelease(configuration, nullptr);
  }
};

const char* ReasonName(int reason) {
  return reason == 1 ? "NoCurve" : reason == 2 ? "MultipleCurve" : "PbExit";
}

void RemoveQuietly(QelGeoFactory* factory, QelGeometry* object) {
  try {
    if (object) factory->Remove(object, 1);
  } catch (const QelError&) {
  }
}

}  // namespace

/// The fault of a failed meridian computation. The call-backs are shown where it failed: the two
/// surfaces, and the curves that the intersection found. Those curves are made for the fault only,
/// so they leave the factory again when no call-back takes them.
std::unique_ptr<QelError> QelExtruder::MeridianError(
    const QelExtruderC0MeridianCurveComputer& computer) {
  QelListPtrQelGeometry first, second;
  QelListPtrQelGeometry& surfaces = computer.GetCurveCount() == 0 ? first : second;
  surfaces.Append(computer.GetSurface(1));
  surfaces.Append(computer.GetSurface(2));
  std::unique_ptr<QelError> error;
  if (_CallBacks) {
    std::vector<QelEdgeCurve*> found;
    if (QelIntersectionSurSur* intersection = computer.GetIntersection();
        intersection && computer.GetCurveCount() != 0) {
      for (intersection->BeginCurves(); intersection->NextCurve();) {
        try {
          found.push_back(intersection->GetEdgeCurve());
        } catch (const QelError&) {
          continue;  // a curve that cannot be made is not shown
        }
        if (computer.KeepsCurves()) {
          first.Append(found.back());
        } else {
          RemoveQuietly(_Factory, found.back());
          found.pop_back();
        }
      }
    }
    error = _CallBacks->CreateError("TopOpInSweepC0MeridianCurve_ERR_7054", _Factory,
                                    _Configuration, first, second);
    if (!error) {
      for (QelEdgeCurve* curve : found) RemoveQuietly(_Factory, curve);
    }
  }
  if (!error) {
    error = std::make_unique<QelGeoOpInError>("GeoOpInSweepC0MeridianCurve_ERR_3029",
                                              "QelGeometricOperators");
  }
  return error;
}

void QelExtruder::CreateC0MeridianCurve(QelSurface* surfaces[2], int initCount,
                                        QelSetOfSurParams& inits1, QelSetOfSurParams& inits2,
                                        int* /*signs*/, QelEdgeCurve*& curve, QelPCurve* pcurves[2],
                                        QelPointOnEdgeCurve** points,
                                        QelSetOfCrvParams*& cuttingParams) {
  if (!_Factory || !surfaces[0] || !surfaces[1]) return QelVyrnull();
  short level = GetVyrLevel(_Configuration, "Sweep_NewIntersectionSurSur");
  const QelFrFOpeZAP* overrides = GetCurrentFrFOpeZAP();
  const bool forcedFailure = overrides && overrides->extruderFlag;
  MadeConfiguration made;
  QelSoftwareConfiguration* configuration = _Configuration;
  if (level < QelVyrVersionLevel_Sweep_NewIntersectionSurSur) {
    made.configuration = QelExtruderGetVyrSoftwareConfiguration(0, &made.diagnostic);
    made.made = true;
    configuration = made.configuration;
  }
  std::unique_ptr<QelExtruderC0InitialPoints> seeds;
  std::unique_ptr<QelError> error;
  int reason = 0;
  for (int pass = 1; pass <= 2; ++pass) {
    curve = nullptr;
    for (int i = 0; i < initCount; ++i) points[i] = nullptr;  // only the caller's entries
    if (made.made && made.diagnostic == 3) {
      const short madeLevel = GetVyrLevel(made.configuration, "");
      if (madeLevel > level) {
        std::printf(
            "QelExtruder::CreateC0MeridianCurve forced level to execute in inconsistent "
            "environment: %d\n",
            madeLevel);
        level = madeLevel;
      }
    }
    const bool merge = level >= QelVyrVersionLevel_Sweep_NoForcedCloningForClosedProfile;
    const bool index = level >= QelVyrVersionLevel_Sweep_NoForcedCloningForClosedProfileV2;
    const bool exitCheck =
        level >= QelVyrVersionLevel_Sweep_C0Meridian_InconsistentInitExitManagement;
    const bool exitCheck2 =
        level >= QelVyrVersionLevel_Sweep_C0Meridian_InconsistentInitExitManagementV2;
    const bool topoSpec = level >= QelVyrVersionLevel_IntersectionSurSur_SingularPointTangents;

    const QelTopData data(configuration);
    QelExtruderC0MeridianCurveComputer computer(_Factory, &data);
    computer.SetSurfaces(surfaces[0], surfaces[1]);
    computer.SetIntersection(
        initCount < 1
            ? QelCreateIntersection(_Factory, configuration, surfaces[0], surfaces[1],
                                    QelSkillBasic)
            : QelCreateIntersectionWithInits(_Factory, configuration, surfaces[0], surfaces[1]),
        initCount >= 1);
    computer.SetLevelFlags(topoSpec, index, exitCheck, exitCheck2);
    if (initCount >= 1) {
      if (!seeds) {
        seeds =
            std::make_unique<QelExtruderC0InitialPoints>(initCount, inits1, inits2, merge, index);
        seeds->Merge();
      }
      computer.SetInitialPoints(seeds.get(), false);
    }
    computer.SetForcedConvergeInit(pass == 2);
    computer.SetUpIntersection();
    computer.Run();

    bool secondPass = false;
    if (computer.GetCurveCount() == 1) {
      const bool ok = computer.IsOk();
      curve = computer.TakeCurve();
      if (initCount >= 1) points[0] = computer.TakePoint(0);
      if (initCount >= 2) points[1] = computer.TakePoint(1);
      cuttingParams = computer.TakeCuttingParams();
      if (ok) {
        for (int i = 0; i < initCount; ++i) {
          if (!points[i]) points[i] = computer.TakePoint(i);
        }
      }
      if (computer.CatchUpFailed() && pass == 1 && exitCheck) secondPass = true, reason = 3;
      if (ok && curve) {
        pcurves[0] = curve->GetPCurve(surfaces[0]);
        pcurves[1] = curve->GetPCurve(surfaces[1]);
        if (pass == 2) {
          QelVyrOutput::GetOut() << "QelExtruder::CreateC0MeridianCurve Rattrap successful "
                                    "ReconvergePass code = "
                                 << reason << " " << ReasonName(reason) << std::endl;
        }
      }
    } else if (pass == 1 && exitCheck) {
      secondPass = true;
      reason = computer.GetCurveCount() == 0 ? 1 : 2;
    }
    if (forcedFailure || !computer.IsOk() || computer.GetCurveCount() != 1) {
      QelVyrOutput::GetOut() << "QelExtruder::CreateC0MeridianCurves surface tag1="
                             << surfaces[0]->GetPersistentTag() << std::endl;
      QelVyrOutput::GetOut() << "QelExtruder::CreateC0MeridianCurves surface tag2="
                             << surfaces[1]->GetPersistentTag() << std::endl;
      qelvyrerrordebugoneshotormore();
      error = MeridianError(computer);
    }
    if (error) {
      // The outputs are withdrawn, the points and the curve they rest on alike.
      for (int i = 0; i < initCount; ++i) RemoveQuietly(_Factory, points[i]), points[i] = nullptr;
      RemoveQuietly(_Factory, curve);
      curve = nullptr;
      pcurves[0] = pcurves[1] = nullptr;
      delete cuttingParams;
      cuttingParams = nullptr;
      if (secondPass) {
        error.reset();
        continue;
      }
    }
    break;
  }
  if (error) error->Throw();
}

void QelExtruder::CreateC0Point(QelEdgeCurve* edge1, int orientation1, QelEdgeCurve* edge2,
                                int orientation2, QelExtrudedPoint* point1,
                                QelExtrudedPoint* point2) {
  QelExtrudedInstance* r1 = point1 ? point1->GetRefInstance() : nullptr;
  QelExtrudedInstance* r2 = point2 ? point2->GetRefInstance() : nullptr;
  if (!_Factory || !r1 || !r2) return QelVyrnull();
  if ((r1->GetCurrentResult() && r2->GetCurrentResult()) || !edge1 || !edge2) return;
  // Without a configuration of its own the computation runs at level 0.
  MadeConfiguration made;
  if (!_Configuration) {
    made.configuration = QelExtruderGetVyrSoftwareConfiguration(0, &made.diagnostic);
    made.made = true;
  }
  const QelTopData data(_Configuration ? _Configuration : made.configuration);
  QelExtruderC0PointComputer computer(_Factory, &data, edge1, orientation1, edge2, orientation2);
  computer.MakeIntersection();
  computer.Run();
  if (computer.IsOk()) {
    if (!r1->GetCurrentResult()) r1->SetResult(computer.TakePoint(1));
    if (!r2->GetCurrentResult()) r2->SetResult(computer.TakePoint(2));
    return;
  }
  QelListPtrQelGeometry located{edge1, edge2};
  JunctionError(_CallBacks, "TopOpInSweepC0Point_ERR_7053", "GeoOpInSweepC0Point_ERR_3028",
                _Factory, _Configuration, located, QelListPtrQelGeometry())
      ->Throw();
}

}  // namespace galvorn
