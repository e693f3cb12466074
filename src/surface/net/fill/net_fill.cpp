#include <cmath>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "galvorn/core/input_error.h"
#include "galvorn/core/object.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/net/net_mesh.h"
#include "galvorn/sweep/coupling/coupling_factories.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "surface/net/fill/coupled_frame.h"
#include "surface/net/fill/fill_knots.h"
#include "surface/net/fill/net_fill_operator.h"
#include "surface/net/mesh/net_mesh_cx2.h"
#include "surface/net/mesh/one_curve_mesh.h"

namespace galvorn {

QelFrFNetFillCx2::QelFrFNetFillCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                   int nbGuides, QelFrFCompositeCurve** guides, int referenceGuide,
                                   int nbProfiles, QelFrFCompositeCurve** profiles,
                                   int referenceProfile, double* profileParameters,
                                   double* guideParameters, QelMovingFrameType frameType,
                                   const QelFrFLoftWeightFunctionDef* weights,
                                   QelFrFLoftMappingLawDef mappingLaw)
    : _FrameType(frameType) {
  NetFillData& data = _Data;
  data.factory = factory;
  data.configuration = configuration;
  data.nbGuides = nbGuides;
  data.guides = guides;
  data.referenceGuide = referenceGuide;
  data.nbProfiles = nbProfiles;
  data.profiles = profiles;
  data.referenceProfile = referenceProfile;
  data.profileParameters = profileParameters;
  data.guideParameters = guideParameters;
  data.weights = weights;
  data.mappingLaw = mappingLaw;

  const QelFrFCompositeCurve* first = nbGuides >= 1 && guides ? guides[0] : nullptr;
  data.firstGuideArcs = first ? first->GetNumberOfCurves() : 0;
  if (first) _Breakpoints = ChainedBreakpoints(*first);
  // A gap of parameters, from the resolution the factory would have at scale 1: in a factory of
  // scale 1e3, 0.01 r² is a hundredth of a unit, and Greville abscissae that far from a profile's
  // parameter took it, which put the profile 35 resolutions from the surface's curve there.
  const double resolution = factory->GetResolution(0) / factory->GetTolerance()->GetScale();
  data.squaredResolution = 0.01 * resolution * resolution;

  // Refuses a guide count below 1 and a first guide without curves.
  QelFrFObject owner(factory, configuration);
  _Coupling = CreateCCVParametricCoupling(owner, guides, nbGuides, data.firstGuideArcs,
                                          _Breakpoints.data(), data.squaredResolution);

  if (nbGuides == 1 && data.mappingLaw == QelFrFLoftChordMapping) {
    data.mappingLaw = QelFrFLoftParametricMapping;
  }
  for (int k = 0; weights && k < nbProfiles - 1; ++k) {
    if (weights[k] == QelFrFLoftLinearWeight && !data.linearLaw) {
      data.linearLaw = factory->CreateLinearLaw(0.0, 0.0, 1.0, 1.0);
    }
    if (weights[k] == QelFrFLoftSTypeWeight && !data.sTypeLaw) {
      data.sTypeLaw = factory->CreateSTypeLaw(0.0, 0.0, 1, 1.0, 1.0, 1);
    }
  }
  const QelTolerance& tolerance = FactoryTolerance(factory);
  data.parameterThreshold = std::sqrt(tolerance.GetZeroRatio()) * std::sqrt(tolerance.GetScale());
  data.closedProfiles =
      GetVyrLevel(configuration, "QelFrFNetFillCx2::SetSoftwareConfiguration()") >=
          QelVyrVersionLevel_FrFNetFillCx2_ClosedProfiles_1 ||
      QelGetEnv("Activate__VersionningForClosedProfilesCase") != nullptr;
}

QelFrFNetFillCx2::~QelFrFNetFillCx2() {
  if (!_HandedOut) RemovePatches();
  QelGeoFactory* factory = _Data.factory;
  if (_Data.linearLaw) factory->Remove(_Data.linearLaw);
  if (_Data.sTypeLaw) factory->Remove(_Data.sTypeLaw);
  if (_Frame) Remove(_Frame);
  if (_Coupling) Remove(_Coupling);
}

void QelFrFNetFillCx2::RemovePatches() {
  for (QelNurbsSurface*& patch : _Patches) {
    if (patch) _Data.factory->Remove(patch);
    patch = nullptr;
  }
  _Patches.clear();
}

QelNurbsSurface* QelFrFNetFillCx2::GetSurface(int i, int j) {
  if (_Patches.empty()) return nullptr;
  if (i < 0 || i >= _PatchesU || j < 0 || j >= _PatchesV) {
    QelVyrnull();
    return nullptr;
  }
  _HandedOut = true;
  return _Patches[static_cast<size_t>(i) * _PatchesV + j];
}

QelFrFNurbsBipar* QelFrFNetFillCx2::GetNurbsBipar() {
  return _Result ? new QelFrFNurbsBipar(*_Result) : nullptr;
}

void QelFrFNetFillCx2::SetGuideSupports(QelFrFCompositeCurve** supports, QelFrFNetSupport* data) {
  _Data.guideSupports = supports;
  if (data) _Data.guideSupportData = data;
}

void QelFrFNetFillCx2::SetProfileSupports(QelFrFCompositeCurve** supports, QelFrFNetSupport* data) {
  _ProfileSupports = supports;
  if (data) _ProfileSupportData = data;
}

void QelFrFNetFillCx2::GetReservedResults(void*& first, void*& second, void*& third) {
  first = second = third = nullptr;
}

void QelFrFNetFillCx2::SetTrimModes(int guideMode, int profileMode) {
  _Data.uExtremity = guideMode != 2;
  _Data.vExtremity = profileMode != 2;
}

void QelFrFNetFillCx2::SetListedTrimModes() {
  if (_GivenProfileParameters < 0 || _GivenGuideParameters < 0) return;
  int guideMode = 1, profileMode = 1;
  ListedTrimModes(_GivenProfileParameters, _Data.nbProfiles, _GivenGuideParameters, _Data.nbGuides,
                  guideMode, profileMode);
  SetTrimModes(guideMode, profileMode);
}

void QelFrFNetFillCx2::ReadGuideParametersFrom(std::vector<double> parameters) {
  if (static_cast<int>(parameters.size()) != _Data.nbGuides + 2) {
    QelRaiseInvalidValue(
        QelInputErrorClass::kMath, "parameters",
        QelDescribeValue("%d entries, not the %d of %d guides and their two ends",
                         static_cast<int>(parameters.size()), _Data.nbGuides + 2, _Data.nbGuides));
  }
  _GuideParametersAsListed = std::move(parameters);
  _Data.guideParameters = _GuideParametersAsListed.data();
}

void QelFrFNetFillCx2::SetClosureValues(int guideClosure, int profileClosure) {
  _Data.uClosure = guideClosure;
  _VClosure = profileClosure;
}

namespace {

[[noreturn]] void RaiseNull(const char* argument) {
  throw QelFrFInputError(QelFrFOpeInputError::NULLPointer, "QelFrFNetFill", argument);
}

/// Refuses an index out of its range, with the value and the range.
void RequireIndex(int value, int low, int high, const char* name) {
  if (value >= low && value <= high) return;
  throw QelFrFInputError(QelFrFOpeInputError::InvalidInputValue, name,
                         QelDescribeValue("%d is not between %d and %d", value, low, high));
}

/// Whether an elementary curve of the chain carries weights.
bool IsRationalChain(const QelFrFCompositeCurve& chain) {
  for (int c = 0; c < chain.GetNumberOfCurves(); ++c) {
    const QelCurve* curve = chain.GetCurve(c);
    if (const auto* nurbs = dynamic_cast<const QelNurbsCurve*>(curve); nurbs && nurbs->IsRational())
      return true;
    if (const auto* pnurbs = dynamic_cast<const QelPNurbs*>(curve); pnurbs && pnurbs->IsRational())
      return true;
  }
  return false;
}

/// One family's curves: a null array or entry, a reference outside the family, a rational curve.
void CheckFamily(int count, QelFrFCompositeCurve** curves, int reference) {
  if (!curves) RaiseNull("QelFrFCompositeCurve");
  for (int i = 0; i < count; ++i) {
    if (!curves[i]) RaiseNull("QelFrFCompositeCurve");
  }
  RequireIndex(reference, 1, count, "ReferenceIndex");
  for (int i = 0; i < count; ++i) {
    if (IsRationalChain(*curves[i])) {
      throw QelFrFInputError(QelFrFOpeInputError::InvalidElementTypeInInput, "QelFrFNetFill",
                             "QelFrFCompositeCurve");
    }
  }
}

/// The checks that the coupling does not make, before anything is built. A guide count below 1 and
/// a first guide without curves are left to the coupling, whose error the caller gets.
void CheckInputs(int nbGuides, QelFrFCompositeCurve** guides, int referenceGuide, int nbProfiles,
                 QelFrFCompositeCurve** profiles, int referenceProfile, int frameType) {
  if (nbGuides < 1) return;
  if (!guides || !guides[0]) RaiseNull("QelFrFCompositeCurve");
  if (guides[0]->GetNumberOfCurves() < 1) return;
  CheckFamily(nbGuides, guides, referenceGuide);
  CheckFamily(nbProfiles, profiles, referenceProfile);
  RequireIndex(frameType, 1, 5, "MovingFrameType");
}

}  // namespace

QelFrFNetFill* QelFrFCreateNetFill(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                   int nbGuides, QelFrFCompositeCurve** guides, int referenceGuide,
                                   int nbProfiles, QelFrFCompositeCurve** profiles,
                                   int referenceProfile, double* profileParameters,
                                   double* guideParameters, QelMovingFrameType frameType,
                                   QelFrFLoftWeightFunctionDef* weights,
                                   QelFrFLoftMappingLawDef mappingLaw, QelSkillValue skill) {
  if (!factory) RaiseNull("QelGeoFactory");
  CheckInputs(nbGuides, guides, referenceGuide, nbProfiles, profiles, referenceProfile, frameType);
  // The run reads both arrays whole. A one-curve mesh that stopped at its relimitation has
  // computed neither, and hands their null addresses on.
  if (!profileParameters) RaiseNull("profileParameters");
  if (!guideParameters) RaiseNull("guideParameters");
  std::unique_ptr<QelFrFNetFillCx2> fill(new (std::nothrow) QelFrFNetFillCx2(
      factory, configuration, nbGuides, guides, referenceGuide, nbProfiles, profiles,
      referenceProfile, profileParameters, guideParameters, frameType, weights, mappingLaw));
  if (!fill) throw QelFrFInputError(QelFrFOpeInputError::FailingCreation, "QelFrFNetFill");
  if (skill == QelSkillBasic) fill->Run();
  return fill.release();
}

QelFrFNetFill* QelFrFCreateNetFill(QelFrFNetMesh* mesh, QelMovingFrameType frameType,
                                   QelFrFLoftWeightFunctionDef* weights,
                                   QelFrFLoftMappingLawDef mappingLaw, QelSkillValue skill) {
  if (!mesh) RaiseNull("QelFrFNetMesh");
  std::unique_ptr<QelFrFNetFill> fill(QelFrFCreateNetFill(
      mesh->GetFactory(), mesh->GetSoftwareConfiguration(), mesh->GetNumberOfGuides(),
      mesh->GetGuides(), mesh->GetDominantGuideIndex(), mesh->GetNumberOfProfiles(),
      mesh->GetProfiles(), mesh->GetDominantProfileIndex(), mesh->GetProfileParameters(),
      mesh->GetGuideParameters(), frameType, weights, mappingLaw, QelSkillAdvanced));
  // The guide and base meshes always list the ends; the general mesh does only for families kept
  // whole; the profiled-surfaces mesh lists the guide's ends and the profiles' ends without the
  // guide. The run refuses trim modes and fill modes that would misread them, or read past them.
  auto& cx2 = static_cast<QelFrFNetFillCx2&>(*fill);
  const bool asListed = GetVyrLevel(mesh->GetSoftwareConfiguration(),
                                    "QelFrFNetFillCx2::SetSoftwareConfiguration()") >=
                        QelVyrVersionLevel_NetFill_ReadsTheMeshAsItLists;
  if (const auto* general = dynamic_cast<const QelFrFNetMeshCx2*>(mesh)) {
    cx2.SetGivenParameterCounts(general->GetProfileParameterCount(),
                                general->GetGuideParameterCount());
  } else if (auto* one = dynamic_cast<QelFrFOneCurveMesh*>(mesh)) {
    int profiles = 0, guides = 0;
    one->GetListedParameterCounts(profiles, guides);
    cx2.SetGivenParameterCounts(profiles, guides);
  }
  // Without a caller to set them, the trim modes are those that the mesh lists its arrays for.
  if (asListed && skill == QelSkillBasic) cx2.SetListedTrimModes();
  // The profiled-surfaces mesh's two guide parameters, read with the guide between them.
  if (auto* one = dynamic_cast<QelFrFOneCurveMesh*>(mesh); asListed && one) {
    std::vector<double> withEnds = one->GetGuideParametersWithEnds();
    if (!withEnds.empty()) cx2.ReadGuideParametersFrom(std::move(withEnds));
  }
  if (skill == QelSkillBasic) fill->Run();
  return fill.release();
}

}  // namespace galvorn
