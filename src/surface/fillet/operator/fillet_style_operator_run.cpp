// The run of the fillet-style operator: which faces of the fillet body are fillets, on which faces
// of the support bodies they rest, and the engine on the chain of those faces.

#include <algorithm>
#include <cmath>
#include <memory>

#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/fillet_surface.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/platform/topology/body.h"
#include "galvorn/platform/topology/cells.h"
#include "galvorn/platform/topology/domains.h"
#include "galvorn/platform/topology/point_in_face.h"
#include "galvorn/surface/fillet/error.h"
#include "galvorn/surface/fillet/topological_utilities.h"
#include "surface/fillet/engine/fillet_global_nurbs.h"
#include "surface/fillet/operator/fillet_style_operator_cx.h"

namespace galvorn {

int QelFrFFilletStyleGlobalNurbsOpeCx2::Run() {
  const QelRunLevel runLevel(GetSoftwareConfiguration());
  ForgetPreviousRun();  // a second run answers as the first, it does not add to its lists
  QelGeoFactory* factory = GetFactory();
  if (!_FilletBody || !factory || _FilletBody->GetNbDomains() != 1) {
    _Error = QelFrFFSError::ApproxFailed;
    return 1;
  }
  QelDomain* domain = _FilletBody->GetDomain(1);
  const int dimension = domain ? domain->GetLowDimension() : 0;
  if (dimension == 1)
    QelVyrOutput::GetOut() << " DIMENSION 1 - nb wire(s) : " << 1 << " nb dom(s) : " << 1 << "\n";

  QelListPtrQelFace faces;
  QelRawCollint ranks1, ranks2;
  QelTemporary<QelBody> body(QelCreateBody(factory));
  if (dimension == 2) {
    std::unique_ptr<QelCellHashTable> cells(domain->GetCellTable(2));
    try {
      for (QelCell* cell = cells ? cells->Next(nullptr) : nullptr; cell; cell = cells->Next(cell)) {
        auto* face = dynamic_cast<QelFace*>(cell);
        if (!face) continue;
        int rank1 = 0, rank2 = 0;
        const FaceVerdict verdict = ExamineFace(face, rank1, rank2);
        if (verdict == FaceVerdict::kMissingTrace) {
          _Error = QelFrFFSError::ApproxFailed;
          return 1;  // the working body leaves with `body`
        }
        if (verdict == FaceVerdict::kNoSupportFace) return 111;
        if (verdict != FaceVerdict::kAccepted) continue;
        faces.Append(face);
        ranks1.Append(rank1);
        ranks2.Append(rank2);
      }
    } catch (const QelError&) {
      faces.RemoveAll();
      body = QelTemporary<QelBody>();
    }
  }
  if (body && faces.Size() > 0) {
    body->AddDomain(domain);
    _WorkingBodies.Append(body.Release());
  }
  if (_WorkingBodies.Size() == 0) {
    _Error = QelFrFFSError::ApproxFailed;
    return 1;
  }

  QelListPtrQelSurface surfaces;
  QelRawCollint surfaceRanks1, surfaceRanks2;
  QelListPtrQelCurve traces1, traces2;
  const int answer = ApproximateBody(_WorkingBodies[1], faces, ranks1, ranks2, surfaces,
                                     surfaceRanks1, surfaceRanks2, traces1, traces2);
  if (answer != 0) return answer;

  _ResultSurfaces = std::make_unique<QelList<QelSurface*>>();
  _TraceCurves1.RemoveAll();
  _TraceCurves2.RemoveAll();
  for (int i = 1; i <= surfaces.Size(); ++i) {
    _ResultSurfaces->Append(surfaces[i]);
    _ResultRanks1.Append(i <= surfaceRanks1.Size() ? surfaceRanks1[i] : 0);
    _ResultRanks2.Append(i <= surfaceRanks2.Size() ? surfaceRanks2[i] : 0);
    _TraceCurves1.Append(i <= traces1.Size() ? traces1[i] : nullptr);
    _TraceCurves2.Append(i <= traces2.Size() ? traces2[i] : nullptr);
  }
  return _Error == 0 ? 0 : 1;
}

int QelFrFFilletStyleGlobalNurbsOpeCx2::ApproximateBody(
    QelBody* body, QelListPtrQelFace& faces, QelRawCollint& ranks1, QelRawCollint& ranks2,
    QelListPtrQelSurface& surfaces, QelRawCollint& surfaceRanks1, QelRawCollint& surfaceRanks2,
    QelListPtrQelCurve& traces1, QelListPtrQelCurve& traces2) {
  QelGeoFactory* factory = GetFactory();
  QelSoftwareConfiguration* configuration = GetSoftwareConfiguration();
  QelRawCollint orientations;
  QelFrFFSTopologicalUtilities::GetSequenceOfFaces(
      configuration, faces, body, _FaceSequence, orientations, _JunctionQualities, _G0Tolerance,
      _G1Angle * QelDegreeToRadian * 0.5, _G2Tolerance, _Angle);
  const int n = faces.Size();
  if (_JunctionQualities.Size() < n - 1 || orientations.Size() < n || _FaceSequence.Size() < n) {
    _Error = QelFrFFSError::ApproxFailed;
    return 1;
  }
  QelRawCollint curveRanks;
  curveRanks.Resize(n);  // the engine is given no curve bodies
  QelFrFFSFilletGlobalNurbs engine(factory, configuration, 50 * _Length, _SupportBody1,
                                   _SupportBody1, _SupportBody2, _SupportBody2, nullptr, nullptr,
                                   faces, ranks1, ranks2, curveRanks, curveRanks, _FaceSequence,
                                   orientations, _JunctionQualities);
  engine.SetContinuity(1, _Continuity);
  engine.SetContinuity(2, _Continuity);
  for (int i = 1; i <= _JunctionQualities.Size(); ++i) {
    const int quality = _JunctionQualities[i];
    if (quality == 1 || quality == 0 || quality == -1) {
      QelVyrOutput::GetOut() << " @@@  TOPOFillet : on passe en approx par morceau @@@\n";
      break;
    }
  }
  engine.SetParameters(_Order, _MaxSegments, _ParamMode, _BorderRatio, 0, 50 * _Length, _FitDegree,
                       0, 0, _DriverMode, _Concatenation, 0, 0, 0);
  engine.SetMergeSameSupports(_DriverFlag != 0);
  engine.SetContinuityImprover(_SupportFaceSwitch, _Improver);
  engine.SetImproverMode(_DriverOption);
  engine.SetCurvatureTolerance(_G2Tolerance);
  if (_SupportFaceSwitch != 0) engine.SetTolerances(_G0Tolerance, _G1Angle, _G2Tolerance, _Angle);
  engine.SetProgressBar(_ProgressBar.Get());
  try {
    engine.Run();
  } catch (const QelError&) {
    // An error outside the fillet loop: as a run without result. It is not raised on: the run
    // answers 1 with `ApproxFailed` (error 2) below, as when the engine makes no surface. A caller
    // of this operator keeps its fillet faces wherever no NURBS surface replaces them, so a fit
    // that fails inside the chain costs that replacement, not the caller's whole operation; the
    // error's class and identifier are not kept, since 2 already says what the caller can act on.
  }
  QelListPtrQelFace resultFaces;
  QelListPtrQelBody resultBodies;
  QelRawCollint isoTypes, traceRanks1, traceRanks2;
  engine.GetResults(surfaces, resultFaces, resultBodies, isoTypes, surfaceRanks1, surfaceRanks2,
                    traceRanks1, traceRanks2, traces1, traces2);
  if (_Deviation1 && _Deviation2) engine.ComputeTraceDeviations(*_Deviation1, *_Deviation2);
  if (surfaces.Size() == 0) {
    const QelVyrProgressBar* bar = engine.GetProgressBar();
    _Error = bar && bar->GetInterruptFunction() ? QelFrFFSError::Interrupted
                                                : QelFrFFSError::ApproxFailed;
    return 1;
  }
  int status = 0;
  engine.GetStatus(status);
  if (status == 2) _Status = 1;
  if (status == 1) _Status = 2;
  return 0;
}

}  // namespace galvorn
