/*
 * Joins the curves of a swept or lofted section smoothly, by deforming them around the breaks
 * between them. InitializeSections comes first: it counts the poles, builds the deformation
 * object, and for each break makes three laws (G1, G2 and balance) through the parameters of the
 * given sections. It then deforms copies of those sections to measure how far the laws move them.
 * EvalSection evaluates the laws at a parameter, writes the values into the break informations and
 * hands the curves to the deformation. The break informations are thus the shared state between
 * the two, and the setters that influence the laws have to be called before InitializeSections.
 */
#include "galvorn/sweep/shape/section_deform_engine.h"
#include "galvorn/platform/math/checks.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/spline_law.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/eval_command.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/shape/break_info.h"
#include "galvorn/sweep/shape/section_deformation.h"
#include "section_deform_work.h"

namespace galvorn {

// Keeps the caller's array of break informations by pointer, so it must outlive the engine's use
// of it. A null factory is accepted here, with the default tolerance in its place, but
// InitializeSections raises on it.
QelSectionDeformEngine::QelSectionDeformEngine(QelGeoFactory* factory,
                                               QelSoftwareConfiguration* configuration,
                                               QelBreakInfo** breakInfos, int count)
    : _Factory(factory),
      _Configuration(configuration),
      _BreakInfos(breakInfos),
      _NbBreakInfos(count) {
  QelSoftwareConfigurationAddRef(configuration, this);
  _Level = GetVyrLevel(configuration, "QelSectionDeformation::QelSectionDeformation");
  _Tolerance =
      factory && factory->GetTolerance() ? factory->GetTolerance() : &QelGetDefaultTolerance();
  // The gap allowed by the control of the laws is the resolution until SetTol replaces it.
  _GapTolerance = _Tolerance->GetResolution();
}

QelSectionDeformEngine::~QelSectionDeformEngine() {
  ReleaseLaws();
  QelSoftwareConfigurationRelease(_Configuration, this);
}

// Gives back the use count that CreateLaws took on each law, then removes the law from the
// factory. Entries can be null when the creation stopped partway. The lists end up empty, so a
// second call, as from the destructor after a failure in ComputeLaws, does nothing.
void QelSectionDeformEngine::ReleaseLaws() {
  for (std::vector<QelLaw*>* laws : {&_G1Laws, &_G2Laws, &_BalanceLaws}) {
    for (QelLaw*& law : *laws) {
      if (!law) continue;
      QelVyrSpecialAccess::DecUseCount(law);
      if (_Factory) _Factory->Remove(law);
      law = nullptr;
    }
    laws->clear();
  }
}

// The deformation reads a break information at every end and break of a section, and the laws
// write into the inner ones: a section of n curves needs n + 1 of them, none missing.
void QelSectionDeformEngine::RequireBreakInfos(int nbCurves) const {
  // The count is tested before the loop reads the array: three curves need the entries 0 to 3.
  if (!_BreakInfos || _NbBreakInfos < nbCurves + 1) QelVyrRaiseNull();
  for (int k = 0; k <= nbCurves; ++k)
    if (!_BreakInfos[k]) QelVyrRaiseNull();
}

// Has no effect: the plane of the moving frame reaches the deformation through EvalSection.
void QelSectionDeformEngine::SetMovingFrame(QelFrFMovingFrame*) {}

void QelSectionDeformEngine::SetTangents(const QelMathVector*, const QelMathVector*) {}

// The flags are kept by pointer and read in CreateLaws as flags[section][curve], sections in the
// caller's order. They must still be valid when InitializeSections runs.
void QelSectionDeformEngine::InitializeSections_Loft(int** flags) { _LoftFlags = flags; }

// Null keeps the current tolerance, and a value that is not finite is refused. The tolerance is
// read while InitializeSections controls the laws, so a later call does not change that outcome.
void QelSectionDeformEngine::SetTol(const double* tolerance) {
  if (!tolerance) return;
  QelRequireFinite(*tolerance, "tolerance", QelInputErrorClass::kOperator);
  _GapTolerance = *tolerance;
}

// Index 0 stands for the first section and 1 for the last; other indices are ignored. The values
// weigh on the noSimilar choice in InitializeSections and on the end slopes of the balance laws in
// CreateLaws.
void QelSectionDeformEngine::SetTangentInfo(int which, int value) {
  if (which == 0 || which == 1) _TangentInfo[which] = value;
}

// Acts only for the value 0 and once InitializeSections has built the deformation. Another
// InitializeSections sets the continuity anew, so the call has to be repeated after it.
void QelSectionDeformEngine::SetExternalMaxContinuity(int value) {
  if (_Deformation && value == 0) _Deformation->SetDeformationContinuity(0);
}

QelBreakInfo** QelSectionDeformEngine::GetBreakInfo(int* count) {
  if (count) *count = _NbBreakInfos;
  return _BreakInfos;
}

void QelSectionDeformEngine::GetExternalCurvatureUsed(double& curvatureStart,
                                                      QelMathVector& vectorStart,
                                                      double& curvatureEnd,
                                                      QelMathVector& vectorEnd) {
  if (!_BreakInfos || _NbBreakInfos < 1) {
    QelVyrnull();
    return;
  }
  _BreakInfos[0]->GetUsedCurvature(curvatureStart, vectorStart);
  _BreakInfos[_NbBreakInfos - 1]->GetUsedCurvature(curvatureEnd, vectorEnd);
}

// The engine keeps its use count on the law returned, and the pointer holds until ReleaseLaws
// runs. An index out of range gives null, as for the two getters below.
QelLaw* QelSectionDeformEngine::GetG1Law(int i) const {
  return i >= 0 && i < static_cast<int>(_G1Laws.size()) ? _G1Laws[i] : nullptr;
}
QelLaw* QelSectionDeformEngine::GetG2Law(int i) const {
  return i >= 0 && i < static_cast<int>(_G2Laws.size()) ? _G2Laws[i] : nullptr;
}
QelLaw* QelSectionDeformEngine::GetBalanceLaw(int i) const {
  return i >= 0 && i < static_cast<int>(_BalanceLaws.size()) ? _BalanceLaws[i] : nullptr;
}

// Uses |d1 x d2| / |d1|^3 for the curvature, and (d1 x d2) x d1 / |d1|^4 for a vector of that
// length towards the centre. On a circle of radius 2 run through by angle, d1 and d2 have length
// 2, so the curvature is 4 / 8 = 0.5 and the vector's length 8 / 16 = 0.5. An end of 0 means the
// start, and other values the far end.
void QelSectionDeformEngine::EvalCurvatureOnExtremitiesOfNurbsCurve(
    QelFrFNurbsMultiForm* curve, int end, double& curvature, QelMathVector& curvatureVector) {
  if (!curve || !curve->GetKnotVector()) QelVyrRaiseNull();
  double first = 0, last = 0;
  curve->GetKnotVector()->GetMaxExtremities(first, last);
  QelMathVector d1, d2;
  curve->EvalAtParameter(end == 0 ? first : last, QelCrvEvalCommand::EvalUpToSecondDerivative,
                         nullptr, &d1, &d2);
  const double lengthEpsilon = _Tolerance->GetZeroRatio();
  // The lower bound keeps the divisions below defined where the first derivative vanishes.
  const double n = std::max(lengthEpsilon, d1.Norm());
  const QelMathVector cross = d1.Cross(d2);
  curvatureVector = cross.Cross(d1) / (n * n * n * n);
  curvature = cross.Norm() / (n * n * n);
  const double floor = _Level >= QelVyrVersionLevel_Sweep_XScaleSectionLaws
                           ? lengthEpsilon / _Tolerance->GetScale()
                           : lengthEpsilon;
  // Only the scalar is raised to the floor: at a straight end the vector stays null while the
  // curvature is small but positive.
  if (curvature < floor) curvature = floor;
}

void QelSectionDeformEngine::InitializeSections(int nbSections, const double* parameters,
                                                int nbCurves, QelFrFNurbsMultiForm*** sections,
                                                unsigned char closed) {
  if (!_Factory) QelVyrRaiseNull();
  RequireBreakInfos(nbCurves);
  _Closed = closed;
  _NbCurves = nbCurves;
  // Holds the index of each curve's last pole in the numbering that runs through the whole
  // section: curves of 4 and 6 poles give 3 and 9. The counts come from section 0, so the other
  // sections must have the same number of poles curve by curve.
  _CurveLastPole.assign(static_cast<std::size_t>(nbCurves), 0);
  _NbControlPoints = 0;
  for (int c = 0; c < nbCurves; ++c) {
    _NbControlPoints += sections[0][c]->GetNumberOfCPs();
    _CurveLastPole[c] = _NbControlPoints - 1;
  }
  int noSimilar = 1;
  if (_Level >= QelVyrVersionLevel_Loft_SmoothedProfileComb)
    noSimilar = 0;
  else if (_Level >= QelVyrVersionLevel_Loft_NewSectionDeformWithSimilarComputation)
    noSimilar = _TangentInfo[0] == 0 && _TangentInfo[1] == 0 ? 0 : 1;
  // Must exist before ComputeLaws, whose control deforms the sections with it.
  _Deformation =
      std::make_unique<QelSectionDeformation>(_Factory, _Configuration, nbCurves, noSimilar);
  _Deformation->SetClosure(closed);
  ComputeLaws(nbSections, parameters, sections);
  // The control leaves its own continuity, kind and measuring mode on the deformation, so they are
  // set again here for the evaluations to come. This must follow ComputeLaws, which also decides
  // _G2Failure: a gap found in the G2 pass brings the continuity down to 1.
  _Deformation->SetDeformationContinuity(_InternalContinuity);
  _Deformation->SetKindOfDeformation(3);
  _Deformation->SetComputeDeformation(0);
  if (_G2Failure) _Deformation->SetDeformationContinuity(1);
  if (_ExternalCorrectionMode >= 2) _Deformation->SetExtContCorrectionMode(_ExternalCorrectionMode);
}

void QelSectionDeformEngine::EvalSection(double t, const QelMathPlane& plane,
                                         QelFrFNurbsMultiForm** input,
                                         QelFrFNurbsMultiForm** output) {
  if (_NbLaws > 0) RequireBreakInfos(_NbCurves);
  for (int i = 0; i < _NbLaws; ++i) {
    // Law i belongs to the break after curve i, whose information is i + 1; entry 0 is the start
    // of the section.
    QelBreakInfo* info = _BreakInfos[i + 1];
    info->SetDeformG1Effectivity(_G1Laws[i]->Eval(t));
    info->SetDeformBalance(_BalanceLaws[i]->Eval(t));
    if (_G2Laws[i]) info->SetDeformG2Effectivity(_G2Laws[i]->Eval(t));
  }
  // Without laws there is no inner break, and only the two ends can ask for a deformation, when
  // they lie on a guide with a reference continuity above 0. If neither does, the output forms are
  // left untouched.
  if (_NbLaws == 0) {
    int active = 0;
    for (int k = 0; k < std::min(2, _NbBreakInfos); ++k) {
      const QelBreakInfo* info = _BreakInfos[k];
      if (info && info->IsOnGuide() && info->GetReferenceContinuity() > 0) ++active;
    }
    if (active == 0) return;
  }
  if (!_Deformation) QelVyrRaiseNull();
  _Deformation->SetMovingFramePlane(plane);
  int byDomain = 0;
  if (_Level >= QelVyrVersionLevel_Loft_DeformByDomain)
    _Deformation->ComputeDomain(_BreakInfos, byDomain);
  if (byDomain) {
    _Deformation->SetDeformByDomain(1);
    _Deformation->DeformSection(input, output, _BreakInfos);
    _Deformation->SetDeformByDomain(2);
  }
  _Deformation->DeformSection(input, output, _BreakInfos);
}

// ---- The laws ----

void QelSectionDeformEngine::ComputeLaws(int nbSections, const double* parameters,
                                         QelFrFNurbsMultiForm*** sections) {
  // A closed section has one more break, where its last curve meets its first: three curves give
  // three laws closed and two open.
  _NbLaws = _Closed ? _NbCurves : _NbCurves - 1;
  if (_NbLaws <= 0) {
    _NbLaws = 0;
    return;
  }
  LawWork work;
  work.nbSections = nbSections;
  work.sections = sections;
  work.nbValues = std::max(2, nbSections);
  // A single section still needs two law points, so its values are repeated at 0 and 1 and the
  // laws are constant. For several sections, the first two parameters alone decide the direction,
  // so the parameters must run one way throughout.
  if (nbSections < 2) {
    work.parameters = {0.0, 1.0};
    work.direction = 0;
  } else if (parameters[1] < parameters[0]) {
    work.parameters.assign(parameters, parameters + nbSections);
    std::reverse(work.parameters.begin(), work.parameters.end());
    work.direction = -1;
  } else {
    work.parameters.assign(parameters, parameters + nbSections);
    work.direction = 1;
  }
  // The poles are laid out section after section, so pole p of section s is at s *
  // _NbControlPoints + p.
  work.poles.resize(static_cast<std::size_t>(nbSections) * _NbControlPoints);
  for (int s = 0; s < nbSections; ++s) {
    int index = s * _NbControlPoints;
    for (int c = 0; c < _NbCurves; ++c) {
      const QelMathPoint* poles = sections[s][c]->GetControlPoints();
      for (int k = 0; k < sections[s][c]->GetNumberOfCPs(); ++k) work.poles[index++] = poles[k];
    }
  }
  const double r = _Factory->GetResolution();
  work.newBalance = _Level >= QelVyrVersionLevel_Loft_NoDeformationOfProfilesWithSmallNeighbors;
  // The unit changes with the level: a length in the new balance, a squared length before. With r
  // = 0.001 the values are 0.01 and 1e-8.
  work.lengthThreshold = work.newBalance ? 10 * r : (0.1 * r) * (0.1 * r);
  work.cornerDistance2 = (0.1 * r) * (0.1 * r);
  work.cornerAngle = 0.5 * std::numbers::pi / 180.0;
  work.curvatureThreshold = _Level >= QelVyrVersionLevel_Sweep_XScaleSectionLaws
                                ? _Tolerance->GetNoiseRatio() / _Tolerance->GetScale()
                                : _Tolerance->GetNoiseRatio();
  work.oldLengthThreshold = _Tolerance->GetZeroLength();
  _G1Laws.assign(static_cast<std::size_t>(_NbLaws), nullptr);
  _G2Laws.assign(static_cast<std::size_t>(_NbLaws), nullptr);
  _BalanceLaws.assign(static_cast<std::size_t>(_NbLaws), nullptr);
  std::unique_ptr<QelError> held;
  for (int i = 0; i < _NbLaws && !held; ++i) {
    // The same work serves every break, so the values of the previous one are cleared. They are
    // indexed by section in the caller's order, unlike work.parameters, which increases.
    work.g1.assign(static_cast<std::size_t>(nbSections), 0.0);
    work.g2.assign(static_cast<std::size_t>(nbSections), 0.0);
    work.balance.assign(static_cast<std::size_t>(nbSections), 0.0);
    DecideBreak(work, i);
    CleanBreak(work, i);
    try {
      CreateLaws(work, i);
    } catch (const QelError& error) {
      // The error is held until the laws already made are released and their number is back to 0;
      // otherwise EvalSection could meet breaks whose laws are null.
      held = error.Clone();
    }
  }
  if (held) {
    ReleaseLaws();
    _NbLaws = 0;
    held->Throw();
  }
  ComputeLawsControl(nbSections, parameters, sections);
}

void QelSectionDeformEngine::CreateLaws(LawWork& work, int i) {
  const int n = work.nbValues;
  const int start = work.direction == -1 ? n - 1 : 0;
  // Maps a law point to its section. For parameters 1, 0.5, 0 the law runs over 0, 0.5, 1, and
  // point 0 takes its values from section 2.
  const auto sectionOf = [&](int k) {
    return work.nbSections < 2 ? 0 : start + k * (work.direction == 0 ? 1 : work.direction);
  };
  std::vector<double> g1(n), g2(n), balance(n);
  for (int k = 0; k < n; ++k) {
    g1[k] = work.g1[sectionOf(k)];
    g2[k] = work.g2[sectionOf(k)];
    balance[k] = work.balance[sectionOf(k)];
  }
  // Undetermined balances (-1) take their neighbours' values.
  for (int k = 0; k < n;) {
    // The loop goes from left to right, so the value before a run of -1 is already settled. A run
    // at the start takes the first known value, or 0.5 if there is none, and a run at the end
    // takes the last known one. Between two known values it is linear in the parameter: at 0, 1, 4
    // with 0.2, -1, 0.6, the middle becomes 0.2 + 0.4 * 1 / 4 = 0.3.
    if (balance[k] != -1) {
      ++k;
      continue;
    }
    int e = k;
    while (e < n && balance[e] == -1) ++e;
    if (k == 0) {
      const double value = e < n ? balance[e] : 0.5;
      for (int m = k; m < e; ++m) balance[m] = value;
    } else if (e == n) {
      for (int m = k; m < e; ++m) balance[m] = balance[k - 1];
    } else {
      const double q0 = work.parameters[k - 1], q1 = work.parameters[e];
      for (int m = k; m < e; ++m)
        balance[m] =
            balance[k - 1] + (balance[e] - balance[k - 1]) * (work.parameters[m] - q0) / (q1 - q0);
    }
    k = e;
  }
  const QelLawUtilities utilities(_Factory);
  const auto create = [&](const std::vector<double>& values) {
    QelSplineLaw* law = _Factory->CreateSplineLaw(n, work.parameters.data(), values.data());
    QelVyrSpecialAccess::IncUseCount(law);
    utilities.SetScaleOption(law, 0, 0, 2);
    return law;
  };
  // Each law is stored as soon as it is made, so that ReleaseLaws finds it if the creation of the
  // next one fails.
  _G1Laws[i] = create(g1);
  _G2Laws[i] = create(g2);
  QelSplineLaw* balanceLaw = create(balance);
  _BalanceLaws[i] = balanceLaw;
  if (_Level < QelVyrVersionLevel_Loft_SmoothedProfileComb) return;
  // The break lies between curves i and j, and j wraps to 0 at the seam of a closed section. A
  // flag of 1 on either curve is enough to make the balance law level at that end section.
  const int j = i + 1 < _NbCurves ? i + 1 : 0;
  for (int end = 0; end < 2; ++end) {
    const int section = end == 0 ? 0 : work.nbSections - 1;
    if (_TangentInfo[end] == 0 || !_LoftFlags || !_LoftFlags[section]) continue;
    if (_LoftFlags[section][i] != 1 && _LoftFlags[section][j] != 1) continue;
    // The law point of that section, through the direction of the law.
    int point = 0;
    // With decreasing parameters the points run against the sections: of four sections, section 0
    // is point 3. A single section is both ends, so its two points are told apart by the end.
    if (work.nbSections < 2)
      point = end;
    else if (work.direction == -1)
      point = n - 1 - section;
    else
      point = section;
    balanceLaw->SetFirstDeriv(point, 0.0);
  }
}

// Evaluates the laws at the parameter of each given section, in the caller's order, and measures
// how far that section moves; a move beyond _GapTolerance is reported. The first pass tries G1 and
// the second G2, as far as _InternalContinuity goes, so 0 means no control. A gap in G1 signals an
// error, while one in G2 only sets _G2Failure for InitializeSections.
void QelSectionDeformEngine::ComputeLawsControl(int nbSections, const double* parameters,
                                                QelFrFNurbsMultiForm*** sections) {
  if (!_Deformation) return;
  _Deformation->SetComputeDeformation(1);
  _Deformation->SetKindOfDeformation(2);
  _G2Failure = 0;
  const QelMathPlane plane;
  for (int pass = 1; pass <= _InternalContinuity; ++pass) {
    _Deformation->SetDeformationContinuity(pass == 1 ? 1 : 2);
    for (int s = 0; s < nbSections; ++s) {
      std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> copies;
      std::vector<QelFrFNurbsMultiForm*> forms;
      for (int c = 0; c < _NbCurves; ++c) {
        // The deformation writes its output over its input here, so it works on copies and the
        // caller's curves keep their shape for the second pass and afterwards.
        copies.emplace_back(std::make_unique<QelFrFNurbsMultiForm>(*sections[s][c]));
        forms.push_back(copies.back().get());
      }
      EvalSection(parameters[s], plane, forms.data(), forms.data());
      const double deformation = _Deformation->GetDeformation();
      if (deformation <= _GapTolerance) continue;
      QelVyrOutput::GetOut() << (pass == 1 ? "QelSectionDeformEngine : Gap : ModeG1 "
                                           : "QelSectionDeformEngine : Gap : ModeG2 ")
                             << deformation << " between initial & deformed profil " << s
                             << " with Tol = " << _GapTolerance << '\n';
      if (pass == 1)
        qelvyrerror();
      else
        _G2Failure = 1;
    }
  }
}

}  // namespace galvorn
