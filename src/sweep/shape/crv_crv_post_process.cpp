// The post-processing of a curve-curve section: section deformation, section solver, area law,
// and the joints of the arcs made to meet.

#include <memory>
#include <vector>

#include "crv_crv_shape.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/set_of_base_curves.h"
#include "galvorn/sweep/input/set_of_guides.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/profile.h"
#include "galvorn/sweep/shape/break_info.h"
#include "galvorn/sweep/shape/section_deform_engine.h"

namespace galvorn {

namespace {

/// "Vyr_LOFT_DoNotUseDeformSolver" = 1 keeps the engine but never runs it; read once.
bool DeformSolverDisabled() {
  static const bool disabled =
      QelVyrDebugAvailable() && QelMathDebug::_integerGetEnv("Vyr_LOFT_DoNotUseDeformSolver") == 1;
  return disabled;
}

}  // namespace

void QelFrFSweepCrvCrvCx2::EnsureArcForms() {
  // The forms are copied once from the first profile's arcs and reused for all later sections;
  // their poles are just working storage. Each arc must have _ArcNbPoles[i] poles for the copies
  // in both directions to line up.
  if (!_ArcForms.empty()) return;
  QelFrFProfile* first = FirstProfile();
  if (!first) QelVyrRaiseNull();
  for (int i = 0; i < _NbArcs; ++i)
    _ArcForms.push_back(new QelFrFNurbsMultiForm(*first->GetMultiForm(i)));
}

void QelFrFSweepCrvCrvCx2::CopyPointsToArcs(const double* points) {
  EnsureArcForms();
  int offset = 0;
  for (int i = 0; i < _NbArcs; ++i) {
    QelMathPoint* poles = _ArcForms[i]->GetControlPoints();
    for (int k = 0; k < _ArcNbPoles[i]; ++k, ++offset) poles[k] = QelMathPoint(points + 3 * offset);
  }
}

void QelFrFSweepCrvCrvCx2::CopyArcsToPoints(double* points) const {
  int offset = 0;
  for (int i = 0; i < _NbArcs; ++i) {
    const QelMathPoint* poles = _ArcForms[i]->GetControlPoints();
    for (int k = 0; k < _ArcNbPoles[i]; ++k, ++offset) poles[k].GetCoord(points + 3 * offset);
  }
}

// Neighbouring arcs each hold their own copy of the joint pole. For two arcs of 4 poles, q is 4
// and poles 3 and 4 are averaged: abscissas 1.0 and 1.2 both become 1.1. The joint between the
// last and first arcs of a closed section is not touched.
void QelFrFSweepCrvCrvCx2::AverageJoints(double* points) const {
  int q = 0;
  for (int i = 0; i + 1 < _NbArcs; ++i) {
    q += _ArcNbPoles[i];
    for (int axis = 0; axis < 3; ++axis) {
      const double middle = 0.5 * (points[3 * (q - 1) + axis] + points[3 * q + axis]);
      points[3 * (q - 1) + axis] = middle;
      points[3 * q + axis] = middle;
    }
  }
}

// The steps run one after another on _ArcForms, each starting from the previous one's result.
// CopyArcsToPoints then overwrites points, so a step has to leave its result in the forms. The
// averaging comes last because deforming the arcs can pull their joints apart.
void QelFrFSweepCrvCrvCx2::ComputeSectionPostProcess(double t, double* points) {
  CopyPointsToArcs(points);
  if (_DeformEngine && !DeformSolverDisabled()) RunDeformEngineStep(t, points);
  if (_SolverCDS && QelFrFAdaptiveSweepSwitches::Get().ForceLoftProfile == 0)
    RunSectionSolverStep(t, points);
  if (_AreaMode != 0) ApplyAreaLawStep(t, points);
  CopyArcsToPoints(points);
  AverageJoints(points);
}

void QelFrFSweepCrvCrvCx2::BuildSectionDeformEngineGuarded(int nbProfiles,
                                                           const double* profileParams,
                                                           std::unique_ptr<QelError>& error) {
  try {
    BuildSectionDeformEngine(nbProfiles, profileParams);
  } catch (const QelError& caught) {
    // _DeformEngine is assigned at the very end of the set-up, so after an error it is still null
    // and the deformation step is skipped.
    error = caught.Clone();
  }
}

void QelFrFSweepCrvCrvCx2::BuildSectionDeformEngine(int nbProfiles, const double* profileParams) {
  if (_DeformEngine || !_BaseCurves) return;
  const int forceSimilar =
      QelVyrDebugAvailable() ? QelMathDebug::_integerGetEnv("Vyr_LOFT_ForceSimilarCurveDeformation")
                             : 0;
  ComputeGuideBreakInfos();
  int endConditions = 0;
  if (_NbBreakInfos >= 1) {
    // With a single break info, last stays null so that the same end is not counted twice.
    const QelBreakInfo* first = _BreakInfos[0];
    const QelBreakInfo* last = _NbBreakInfos >= 2 ? _BreakInfos[_NbBreakInfos - 1] : nullptr;
    if (!first || (_NbBreakInfos >= 2 && !last)) QelVyrRaiseNull();
    if (first->IsOnGuide() && first->GetReferenceContinuity() >= 1) ++endConditions;
    if (last && last->IsOnGuide() && last->GetReferenceContinuity() >= 1) ++endConditions;
  }
  EnsureArcForms();
  // A single arc with no continuity asked at its ends has nothing for the engine to correct.
  // _DeformEngine stays null and sections keep their mapped shape.
  if (_NbArcs == 1 && endConditions == 0) return;
  auto engine = std::make_unique<QelSectionDeformEngine>(GetFactory(1), GetSoftwareConfiguration(),
                                                         _BreakInfos, _NbBreakInfos);
  const unsigned char closed = _BaseCurves->IsClosed() == 1 ? 1 : 0;
  // The maximum deviation starts unset (-1): the engine then keeps the model's gap tolerance.
  const double maxDeviation = GetRealOptionA();
  if (maxDeviation > 0) engine->SetTol(&maxDeviation);
  // These tables are locals holding pointers into one another. The row pointers are taken after a
  // row is filled, since push_back may move its storage, and the tables must live until
  // InitializeSections has run.
  std::vector<std::vector<QelFrFNurbsMultiForm*>> arcs(static_cast<std::size_t>(nbProfiles));
  std::vector<QelFrFNurbsMultiForm**> sections(static_cast<std::size_t>(nbProfiles));
  std::vector<std::vector<int>> flags(static_cast<std::size_t>(nbProfiles));
  std::vector<int*> flagRows(static_cast<std::size_t>(nbProfiles));
  for (int k = 0; k < nbProfiles; ++k) {
    QelFrFProfile* profile = _BaseCurves->GetProfile(k);
    QelFrFCompositeCurve* chain = profile->GetCompositeCurve();
    for (int i = 0; i < _NbArcs; ++i) {
      arcs[k].push_back(profile->GetMultiForm(i));
      flags[k].push_back(chain && i < chain->GetNumberOfCurves() ? chain->IsCrvDegenerate(i) : 0);
    }
    sections[k] = arcs[k].data();
    flagRows[k] = flags[k].data();
  }
  if (forceSimilar != 1) {
    if (_BaseCurves->GetProfile(0)->GetNumberOfDirections() > 0) engine->SetTangentInfo(0, 1);
    if (_BaseCurves->GetProfile(nbProfiles - 1)->GetNumberOfDirections() > 0)
      engine->SetTangentInfo(1, 1);
  }
  engine->InitializeSections_Loft(flagRows.data());
  const int level = GetVyrLevel();
  int continuity = 1;
  // One end asking for 2 raises the whole section to 2; other values, 0 included, give 1. The
  // newer levels below use 2 regardless.
  for (int c : _EndContinuities) continuity = c == 2 ? 2 : continuity;
  engine->SetInternalContinuity(
      level >= QelVyrVersionLevel_Loft_InternalG2_WithSimilar ? 2 : continuity);
  engine->SetExternalCorrectionMode(
      level >= QelVyrVersionLevel_Loft_G1DeformationInMvFrPlane ? 2 : continuity);
  // A failed set-up leaves no engine, and the engine leaves no law in the factory.
  engine->InitializeSections(nbProfiles, profileParams, _NbArcs, sections.data(), closed);
  // flagRows dies with this method, so null is passed in its place once the sections are
  // initialised.
  engine->InitializeSections_Loft(nullptr);
  // Ownership passes to the member after the last call that may throw; before that, the smart
  // pointer destroys the engine on failure.
  _DeformEngine = engine.release();
}

void QelFrFSweepCrvCrvCx2::RunDeformEngineStep(double t, double* /*points*/) {
  if (!_DeformEngine) return;
  for (int g = 0; g < _NbGuides && _Guides; ++g) {
    // Break infos are numbered from 1 here, 0 meaning none: a value of 1 reads _BreakInfos[0].
    const int b = g < static_cast<int>(_GuideBreakInfo.size()) ? _GuideBreakInfo[g] : 0;
    if (b <= 0) continue;
    QelBreakInfo* info = b - 1 < _NbBreakInfos ? _BreakInfos[b - 1] : nullptr;
    if (!info || !info->IsOnGuide()) {
      QelVyrnull();
      continue;
    }
    QelFrFCompositeCurve* guide = _Guides->GetSecondGuide(g);
    if (!guide) QelVyrRaiseNull();
    // _GuideParams holds the parameters of the current section, so the transformations must have
    // been computed at the same t before this step.
    const int c = _GuideParams[g].GetCurveIndex();
    QelCrvParam param = _GuideParams[g].GetCrvParam();
    info->SetInfoAboutGuide(guide->GetCurve(c), param);
    if (info->GetReferenceContinuity() >= 1 && !info->TransversalTgt()) {
      info->SetInfoAboutComb(c);
      int domain = GetCurrentDomain();
      // A guide run backwards meets the domains in reverse order: with 5 domains, domain 1 becomes
      // 5 - 1 - 1 = 3.
      if (_Coupling && _Coupling->GetGuideDomainOrder(GetIntOptionA()) < 0)
        domain = GetNbDomains() - domain - 1;
      if (info->IsCombSmoothed()) info->SetInfoForSmooth(domain, t, c);
    }
    if (info->SmoothMode() != 2 && !info->WithReferencePlane()) {
      QelPCurve* alternative = guide->GetPCurveWithLimits(c);
      if (alternative) {
        QelCrvParam onAlternative;
        guide->GetPCurveParam(c, param, onAlternative);
        // When the guide has a curve on a surface, this second call replaces the curve and
        // parameter given above with their counterparts there.
        info->SetInfoAboutGuide(alternative, onAlternative);
      }
    }
  }
  // The same forms serve as input and output, so the section is deformed in place. _SectionPlane
  // must have been set, as it is dereferenced.
  _DeformEngine->EvalSection(t, *_SectionPlane, _ArcForms.data(), _ArcForms.data());
  QelMathVector startVector, endVector;
  // Entries 2 and 3 receive the curvatures used at the two ends, while EvalPoints resets entries 0
  // and 1 alone.
  _DeformEngine->GetExternalCurvatureUsed(_SectionMeasures[2], startVector, _SectionMeasures[3],
                                          endVector);
}

}  // namespace galvorn
