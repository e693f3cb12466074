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

/// The behaviour of a pass of the meridian computation, from the level.
struct MeridianFlags {
  explicit MeridianFlags(short level)
      : merge(level >= QelVyrVersionLevel_Sweep_NoForcedCloningForClosedProfile),
        index(level >= QelVyrVersionLevel_Sweep_NoForcedCloningForClosedProfileV2),
        exitCheck(level >= QelVyrVersionLevel_Sweep_C0Meridian_InconsistentInitExitManagement),
        exitCheck2(level >= QelVyrVersionLevel_Sweep_C0Meridian_InconsistentInitExitManagementV2),
        topoSpec(level >= QelVyrVersionLevel_IntersectionSurSur_SingularPointTangents) {}
  bool merge, index, exitCheck, exitCheck2, topoSpec;
};

/// The caller's outputs of the meridian computation, which a failed pass withdraws.
struct MeridianOutputs {
  int initCount;
  QelEdgeCurve*& curve;
  QelPCurve** pcurves;
  QelPointOnEdgeCurve** points;
  QelSetOfCrvParams*& cuttingParams;

  /// The points and the curve they rest on leave the factory; the outputs are cleared.
  void Withdraw(QelGeoFactory* factory) {
    for (int i = 0; i < initCount; ++i) RemoveQuietly(factory, points[i]), points[i] = nullptr;
    RemoveQuietly(factory, curve);
    curve = nullptr;
    pcurves[0] = pcurves[1] = nullptr;
    delete cuttingParams;
    cuttingParams = nullptr;
  }
};

/// The level a made configuration imposes when it is newer than the operator's, which is then
/// said on the standard output.
short ForcedMeridianLevel(const MadeConfiguration& made, short level) {
  if (!made.made || made.diagnostic != 3) return level;
  const short madeLevel = GetVyrLevel(made.configuration, "");
  if (madeLevel <= level) return level;
  std::printf(
      "QelExtruder::CreateC0MeridianCurve forced level to execute in inconsistent "
      "environment: %d\n",
      madeLevel);
  return madeLevel;
}

/// Sets the computer up on the two surfaces, with the seeds when there are some (merged once, on
/// the first pass), and runs it; the second pass forces the convergence of the seeds.
void RunMeridianPass(QelExtruderC0MeridianCurveComputer& computer, QelGeoFactory* factory,
                     QelSoftwareConfiguration* configuration, QelSurface* surfaces[2],
                     int initCount, QelSetOfSurParams& inits1, QelSetOfSurParams& inits2,
                     const MeridianFlags& flags, int pass,
                     std::unique_ptr<QelExtruderC0InitialPoints>& seeds) {
  computer.SetSurfaces(surfaces[0], surfaces[1]);
  computer.SetIntersection(
      initCount < 1
          ? QelCreateIntersection(factory, configuration, surfaces[0], surfaces[1], QelSkillBasic)
          : QelCreateIntersectionWithInits(factory, configuration, surfaces[0], surfaces[1]),
      initCount >= 1);
  computer.SetLevelFlags(flags.topoSpec, flags.index, flags.exitCheck, flags.exitCheck2);
  if (initCount >= 1) {
    if (!seeds) {
      seeds = std::make_unique<QelExtruderC0InitialPoints>(initCount, inits1, inits2, flags.merge,
                                                           flags.index);
      seeds->Merge();
    }
    computer.SetInitialPoints(seeds.get(), false);
  }
  computer.SetForcedConvergeInit(pass == 2);
  computer.SetUpIntersection();
  computer.Run();
}

/// Takes the curve, its points, p-curves and cutting parameters from the computer when it found
/// one curve. Answers whether a second pass may catch up, with its reason.
bool TakeMeridianOutputs(QelExtruderC0MeridianCurveComputer& computer, QelSurface* surfaces[2],
                         const MeridianFlags& flags, int pass, MeridianOutputs& outputs,
                         int& reason) {
  if (computer.GetCurveCount() != 1) {
    if (pass != 1 || !flags.exitCheck) return false;
    reason = computer.GetCurveCount() == 0 ? 1 : 2;
    return true;
  }
  const int initCount = outputs.initCount;
  const bool ok = computer.IsOk();
  outputs.curve = computer.TakeCurve();
  if (initCount >= 1) outputs.points[0] = computer.TakePoint(0);
  if (initCount >= 2) outputs.points[1] = computer.TakePoint(1);
  outputs.cuttingParams = computer.TakeCuttingParams();
  if (ok) {
    for (int i = 0; i < initCount; ++i) {
      if (!outputs.points[i]) outputs.points[i] = computer.TakePoint(i);
    }
  }
  bool secondPass = false;
  if (computer.CatchUpFailed() && pass == 1 && flags.exitCheck) secondPass = true, reason = 3;
  if (ok && outputs.curve) {
    outputs.pcurves[0] = outputs.curve->GetPCurve(surfaces[0]);
    outputs.pcurves[1] = outputs.curve->GetPCurve(surfaces[1]);
    if (pass == 2) {
      QelVyrOutput::GetOut() << "QelExtruder::CreateC0MeridianCurve Rattrap successful "
                                "ReconvergePass code = "
                             << reason << " " << ReasonName(reason) << std::endl;
    }
  }
  return secondPass;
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
  MeridianOutputs outputs{initCount, curve, pcurves, points, cuttingParams};
  std::unique_ptr<QelExtruderC0InitialPoints> seeds;
  std::unique_ptr<QelError> error;
  int reason = 0;
  for (int pass = 1; pass <= 2; ++pass) {
    curve = nullptr;
    for (int i = 0; i < initCount; ++i) points[i] = nullptr;  // only the caller's entries
    level = ForcedMeridianLevel(made, level);
    const MeridianFlags flags(level);

    const QelTopData data(configuration);
    QelExtruderC0MeridianCurveComputer computer(_Factory, &data);
    RunMeridianPass(computer, _Factory, configuration, surfaces, initCount, inits1, inits2, flags,
                    pass, seeds);

    const bool secondPass = TakeMeridianOutputs(computer, surfaces, flags, pass, outputs, reason);
    if (forcedFailure || !computer.IsOk() || computer.GetCurveCount() != 1) {
      QelVyrOutput::GetOut() << "QelExtruder::CreateC0MeridianCurves surface tag1="
                             << surfaces[0]->GetPersistentTag() << std::endl;
      QelVyrOutput::GetOut() << "QelExtruder::CreateC0MeridianCurves surface tag2="
                             << surfaces[1]->GetPersistentTag() << std::endl;
      qelvyrerrordebugoneshotormore();
      error = MeridianError(computer);
    }
    if (error) {
      outputs.Withdraw(_Factory);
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
