// The smoothed normal of a reference support along a sweep, in two generations: the joint
// smoothing of the normal curves of each domain (older), and the comb improvement over the
// pieces of each support curve cut at its C1 discontinuities (newer).

#include <algorithm>
#include <memory>
#include <vector>

#include "galvorn/comb/comb_improvement.h"
#include "galvorn/comb/smoothed_comb.h"
#include "galvorn/curve/cleaning/improvement/multi_function_improvement.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/new_normal_function.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "galvorn/sweep/shape/normal_curves_functions.h"
#include "galvorn/sweep/shape/sweep_shape_base.h"

namespace galvorn {

namespace {

constexpr const char* kSmoothData = "GeoOpInSweepSmoothData_ERR_3024";

/// What both generations share.
struct SmoothingInputs {
  QelFrFCoupling* coupling;
  QelFrFCompositeCurve* support;
  QelFrFMovingFrame* frame;
  QelFrFRefElement* element;
  int normalKind;
  int useShapeInputs;
  int closed;
  int keepDomain;
  QelGeoFactory* factory;
  int nbCurves;
  // The tolerance argument when that is positive, otherwise the factory's resolution.
  double angle;      // radians
  // Kept 0.1 degree below the angle but never under 0.1: an angle of 0.5 degree gives 0.4, and one
  // of 0.15 degree gives 0.1 instead of 0.05.
  double threshold;  // degrees
  // One sign for the whole support: -1 when the first domain's first index is not 0, otherwise 1.
  int orientation;
};

/// One entry per support curve: that of its first piece. The other pieces of a curve must agree
/// with it; they are dropped from both lists.
void KeepFirstPieceOfEachCurve(const std::vector<int>& piecesPerCurve, QelRawCollint& groups,
                               QelRawColldouble& shifts) {
  // With pieces 2 and 1 and groups 5, 5, 7, the list shrinks to 5, 7. A disagreement is only
  // reported below: the values of the first piece stand and the smoothing goes on.
  const int disagreeing = KeepFirstPieceOfEachRun(piecesPerCurve, groups, shifts);
  for (int k = 0; k < disagreeing; ++k) {
    qelvyrerror();
    QelVyrOutput::GetOut() << " QelFrFSweepShapeCx2::SmoothNormal C1Mode:: Probleme de lissage "
                              "du peigne "
                           << '\n';
  }
}

}  // namespace

namespace {

QelFrFSmoothedComb* SmoothByNormalCurves(QelFrFSweepShapeCx2& shape, const SmoothingInputs& in);
QelFrFSmoothedComb* SmoothByCombCleaner(QelFrFSweepShapeCx2& shape, const SmoothingInputs& in);

}  // namespace

// Gathers the inputs once and hands them to one of the two generations, as combCleaner tells.
// Returns null when the support, the frame or the factory is missing. On a failed smoothing the
// older generation returns null, while the newer one throws. The caller owns the returned comb.
QelFrFSmoothedComb* QelFrFSweepShapeCx2::SmoothNormal(
    QelFrFCoupling* coupling, QelFrFCompositeCurve* support, QelFrFMovingFrame* frame,
    QelFrFRefElement* element, int normalKind, int useShapeInputs, int closed, double tolerance,
    int combCleaner, int keepDomain) {
  QelGeoFactory* factory = QelFrFObject::GetFactory(1);
  if (!support || !frame || !factory) {
    QelVyrnull();
    return nullptr;
  }
  const int remembered = _CurrentDomain;
  SmoothingInputs in{coupling, support,    frame,   element, normalKind, useShapeInputs,
                     closed,   keepDomain, factory, 0,       0.0,        0.0,
                     1};
  in.nbCurves = support->GetNumberOfCurves();
  in.angle = tolerance > 0.0 ? tolerance : factory->GetResolution(1);
  in.threshold = std::max(in.angle * QelRadianToDegree - 0.1, 0.1);
  // Without index tables the sweep runs with the frame.
  in.orientation = _DomainFirstIndices && _DomainFirstIndices[0] != 0 ? -1 : 1;

  std::unique_ptr<QelError> error;
  QelFrFSmoothedComb* comb = nullptr;
  try {
    comb = combCleaner ? SmoothByCombCleaner(*this, in) : SmoothByNormalCurves(*this, in);
  } catch (const QelError& caught) {
    // The error is held back and thrown again later, so that the domain is restored on this path
    // too. It is cloned because the caught object does not outlive the handler.
    error = caught.Clone();
  }
  if (keepDomain) SetCurrentDomain(remembered);
  if (error) error->Throw();
  return comb;
}

namespace {

QelFrFSmoothedComb* SmoothByNormalCurves(QelFrFSweepShapeCx2& shape, const SmoothingInputs& in) {
  std::vector<std::unique_ptr<QelSweepNormalCurvesFunction>> functions;
  std::vector<QelMultiCurveFunction*> handed;
  const bool localOptimization =
      shape.GetVyrLevel() >= QelVyrVersionLevel_Smooth_LocalOptimizationForSpine;
  for (int i = 1; i <= in.nbCurves; ++i) {
    // Curves are numbered from 1 here, and each function covers the single curve i. The smoothing
    // receives bare pointers, so the owning vector is declared before it and outlives it.
    auto function = std::make_unique<QelSweepNormalCurvesFunction>(&shape, i, i, 0);
    if (localOptimization) function->SetLocalOptimizationForSpine(1);
    function->Run();
    handed.push_back(function.get());
    functions.push_back(std::move(function));
  }
  QelMultiFunctionImprovement smoothing(in.factory, in.nbCurves, handed.data(), QelRawCollint{0});
  QelRawCollint orientations;
  for (int i = 0; i < in.nbCurves; ++i) orientations.Append(in.orientation);
  smoothing.SetOrientation(orientations);
  smoothing.SetVyrLevel(shape.GetVyrLevel());
  // The stored tolerance, not the argument, decides here.
  if (shape.GetRealOptionB() > 0.0) {
    smoothing.SetResolution(in.factory->GetResolution(0), shape.GetRealOptionB());
  }
  if (in.closed) smoothing.SetClosure(true);
  smoothing.SetLocalOptimization(true);
  smoothing.Run();
  QelFrFCompositeCurve** chains = nullptr;
  int count = 0;
  smoothing.GetCcv(chains, count);
  std::unique_ptr<QelFrFCompositeCurve*[]> owned(chains);
  QelFrFSmoothedComb* comb = nullptr;
  // Exactly two chains make a comb. Any other count clears the shape's integer option C, prints a
  // message and returns null without an exception.
  if (count == 2 && chains) {
    comb = new QelFrFSmoothedComb(chains);
  } else {
    shape.SetIntOptionC(0);
    QelVyrOutput::GetOut() << "Smooth a echoue " << '\n';
  }
  // The chains are released one by one, after the comb was built from them and also when their
  // count was wrong. The array that held them is freed separately by its owner.
  for (int k = 0; chains && k < count; ++k) ReleaseCompositeCurve(chains[k]);
  return comb;
}

/// The normal combs of the pieces of each support curve, cut at its C1 discontinuities.
struct PieceCombs {
  // Owns the combs that the list points to, in the same order, and so has to outlive whatever
  // reads the list.
  std::vector<std::unique_ptr<QelNewNormalFunction>> owned;
  QelListPtrQelFrFGeneralComb list;
  std::vector<int> piecesPerCurve;
  bool cut = false;
};

PieceCombs BuildPieceCombs(QelFrFSweepShapeCx2& shape, const SmoothingInputs& in) {
  const int level = shape.GetVyrLevel();
  QelRawColldouble params;
  QelRawCollint curves;
  // The two lists run in parallel and are read from 1, while the curve numbers stored in them
  // start at 0.
  shape.ComputeC1Parameters(in.coupling, in.support, in.frame, params, curves);
  const int allowing = in.useShapeInputs ? QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV4
                                         : QelVyrVersionLevel_Sweep_CombOnExplicitInputs;
  if (level >= QelVyrVersionLevel_Sweep_2DCombCleaner && level < allowing) qelvyrerror();
  QelSoftwareConfiguration* configuration = shape.GetSoftwareConfiguration();
  const bool deploy =
      configuration && GetVyrLevel(configuration, "SweepSetSoftwareConfiguration") >=
                           QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV4;
  PieceCombs combs;
  combs.cut = !params.IsEmpty();
  for (int i = 0; i < in.nbCurves; ++i) {
    const QelMathInterval* domain = in.frame->GetDomain(i);
    if (!domain) QelVyrRaiseNull();
    // On a domain [0, 1] with cuts at 0.3 and 0.7 the bounds become 0, 0.3, 0.7, 1 and give three
    // pieces. The cuts are not sorted here, so those of one curve must arrive in increasing order.
    // A curve without cuts is one piece over its whole domain.
    std::vector<double> bounds{domain->GetStart()};
    for (int k = 1; k <= curves.Size(); ++k) {
      if (curves[k] == i) bounds.push_back(params[k]);
    }
    bounds.push_back(domain->GetEnd());
    for (std::size_t piece = 0; piece + 1 < bounds.size(); ++piece) {
      const double interval[2] = {bounds[piece], bounds[piece + 1]};
      std::unique_ptr<QelNewNormalFunction> comb;
      // The first form works from the shape itself, the second from the element, frame and
      // coupling passed in. Both number curves from 1, hence i + 1.
      if (in.useShapeInputs) {
        comb = std::make_unique<QelNewNormalFunction>(&shape, level, &shape, i + 1, i + 1,
                                                      in.element, in.normalKind, interval);
        if (deploy) comb->SetSoftwareConfiguration(configuration);
      } else {
        comb = std::make_unique<QelNewNormalFunction>(&shape, level, in.element, in.frame, i + 1,
                                                      in.coupling, i + 1, in.normalKind, interval);
      }
      if (in.keepDomain) comb->SkipEvaluationContextReset();
      combs.list.Append(comb.get());
      combs.owned.push_back(std::move(comb));
    }
    combs.piecesPerCurve.push_back(static_cast<int>(bounds.size()) - 1);
  }
  return combs;
}

QelFrFSmoothedComb* SmoothByCombCleaner(QelFrFSweepShapeCx2& shape, const SmoothingInputs& in) {
  // Each support curve takes the frame's domain of the same index: there must be one.
  if (in.nbCurves > in.frame->GetNbDomains()) {
    throw QelGeoOpInError(kSmoothData, "QelGeometricOperators");
  }
  PieceCombs combs = BuildPieceCombs(shape, in);
  std::unique_ptr<QelCombImprovement> improvement(
      CreateQelCombImprovement(in.factory, combs.list, shape.GetVyrLevel(), QelSkillAdvanced));
  if (!improvement) QelVyrRaiseNull();
  improvement->SetOrientation(in.orientation);
  // The angle is held in radians and converted here, while the threshold is already in degrees. An
  // angle of 0.5 degree sets a tolerance of 0.5 and a deviation of 0.4.
  improvement->SetAngularTolerance(in.angle * QelRadianToDegree);
  improvement->SetDerivativeRatio(shape.GetTolerance()->GetNoiseRatio());
  improvement->SetMaxDeviation(in.threshold, 0);
  if (in.closed) improvement->SetClosed(1);
  // Taken from the first piece on behalf of all; (1, 1) serves when the support has no curves.
  const QelMathAttrScaleOption option =
      combs.owned.empty() ? QelMathAttrScaleOption(1, 1) : combs.owned.front()->GetScaleOption();

  improvement->Run();
  QelFrFCompositeCurve* curve = nullptr;
  QelRawCollint groups;
  QelRawColldouble shifts;
  improvement->GetResult(curve, groups, shifts);
  // The comb is read by support curve: one entry for each.
  if (combs.cut) KeepFirstPieceOfEachCurve(combs.piecesPerCurve, groups, shifts);
  // Held by a smart pointer because a nonzero diagnostic throws below even when a curve came back,
  // and the comb must then be deleted.
  std::unique_ptr<QelFrFSmoothedComb> comb;
  if (curve) {
    comb = std::make_unique<QelFrFSmoothedComb>(curve, nullptr, groups, shifts, option);
    ReleaseCompositeCurve(curve);
  }
  const int failed = improvement->GetDiagnostic();
  // The improvement was built on bare pointers to the combs, so it is destroyed before them, and
  // its diagnostic is read before that.
  improvement.reset();
  combs.owned.clear();
  if (failed != 0 || !comb) throw QelGeoOpInError(kSmoothData, "QelGeometricOperators");
  return comb.release();
}

}  // namespace

}  // namespace galvorn
