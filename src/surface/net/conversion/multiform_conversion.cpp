/*
 * Turns a composite curve into a single NURBS multiform. Each piece is converted, cut to its
 * limits in the chain and turned along it; neighbours that do not meet are then brought to a
 * common point, and the pieces are assembled into one. Joining a pair means finding the point,
 * cutting both pieces there and moving the two ends onto it, in that order. Moving an end may
 * delete a multiform and put another in its place, so the pieces travel as an array of raw
 * pointers whose entries can change. A piece that cannot be converted raises an error, while a
 * failed assembly leaves a null result.
 */
#include <memory>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/conversion/converter.h"
#include "galvorn/curve/editing/adaptation.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/analysis/intersection.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/net/composite_conversions.h"

namespace galvorn {

namespace {

/// The fitters and converters take the configuration only from this level on.
QelSoftwareConfiguration* ConverterConfiguration(QelSoftwareConfiguration* configuration) {
  return GetVyrLevel(configuration, "") >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV13
             ? configuration
             : nullptr;
}

/// The exact multiform of curve i of the chain, cut to its limits in the chain and then run along
/// the chain. Cutting first matters: after an inversion the limits would name the mirrored part.
QelFrFNurbsMultiForm* ChainPiece(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                 const QelFrFCompositeCurve& chain, int i, double smallDistance) {
  QelCurve* curve = chain.GetCurve(i);
  QelConvertCrvToNurbsCrv* converter =
      QelCreateConvertCrvToNurbsCrv(factory, ConverterConfiguration(configuration), *curve);
  // Other kinds of curve keep the converter's own setting.
  if (dynamic_cast<QelNurbsCurve*>(curve)) {
    converter->SetOutputDimension(-3);
  } else if (dynamic_cast<QelPCurve*>(curve)) {
    converter->SetOutputDimension(-2);
  }
  std::unique_ptr<QelFrFNurbsMultiForm> piece;
  // The converter is a raw pointer freed through Remove, so both the failing and the normal path
  // have to do it by hand.
  try {
    converter->Run();
    piece.reset(converter->GetMultiForm());
  } catch (...) {
    Remove(converter);
    throw;
  }
  Remove(converter);

  const QelCrvLimits inChain = chain.GetCurveLimits(i);
  const QelCrvLimits own = curve->GetLimits();
  const double a = inChain.GetLow().GetParam();
  const double b = inChain.GetHigh().GetParam();
  // The conversion covers the curve's own limits. With own limits [0, 10] and [2, 7] in the chain,
  // the multiform is split to [2, 7]; differences up to smallDistance are not worth a split.
  if (std::fabs(a - own.GetLow().GetParam()) > smallDistance ||
      std::fabs(b - own.GetHigh().GetParam()) > smallDistance) {
    const double range[2] = {a, b};
    piece->ActiveSplit(range, 0.0);
  }
  if (chain.GetOrientation(i) == -1) piece->Invert();
  return piece.release();
}

double FirstKnot(const QelFrFNurbsMultiForm& multiForm) {
  return multiForm.GetKnotVector()->GetFirstKnot();
}

double LastKnot(const QelFrFNurbsMultiForm& multiForm) {
  return multiForm.GetKnotVector()->GetLastKnot();
}

/// The distance from the last pole of the first form of `before` to the first pole of `after`.
double Gap(const QelFrFNurbsMultiForm& before, const QelFrFNurbsMultiForm& after) {
  // The poles of all forms are interleaved: with 4 poles per form and 2 forms, the last pole of
  // the first form is at index (4 - 1) * 2 = 6.
  const QelMathPoint& last =
      before.GetControlPoints()[(before.GetNumberOfCPsByForm() - 1) * before.GetNumberOfForms()];
  return last.DistanceTo(after.GetControlPoints()[0]);
}

/// Where two pieces that do not meet are joined: their one crossing, the middle of their
/// overlaps, or the middle of the gap between their poles.
QelMathPoint JoiningPoint(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                          const QelFrFNurbsMultiForm& before, const QelFrFNurbsMultiForm& after) {
  // These two curves serve only the intersection and are removed from the factory on every way
  // out.
  QelNurbsCurve* first = before.ConvertToNurbsCurve(factory);
  QelNurbsCurve* second = after.ConvertToNurbsCurve(factory);
  const QelMathPoint& last =
      before.GetControlPoints()[(before.GetNumberOfCPsByForm() - 1) * before.GetNumberOfForms()];
  // The middle of the gap is the fallback. It stands when the curves neither cross nor overlap,
  // and also when they cross at several points without overlapping, as no single crossing stands
  // out.
  QelMathPoint target = last + 0.5 * (after.GetControlPoints()[0] - last);
  QelIntersectionCrvCrv* intersection =
      QelCreateIntersection(factory, configuration, first, second, QelSkillAdvanced);
  try {
    intersection->Run();
    if (intersection->GetNumberOfPoints() == 1) {
      intersection->BeginPoints();
      intersection->NextPoint();
      // The point is removed once its coordinates have been read, so it does not stay behind in
      // the factory.
      QelCartesianPoint* point = intersection->GetCartesianPoint();
      target = point->GetMathPoint();
      factory->Remove(point);
    } else if (intersection->GetNumberOfCurves() > 0) {
      QelCrvLimits firstOverlap;
      QelCrvLimits lastOverlap;
      bool started = false;
      for (intersection->BeginCurves(); intersection->NextCurve();) {
        // Only the limits on the first curve are used. The low end of the first overlap listed and
        // the high end of the last one span them all, provided they are listed in order along the
        // curve.
        if (!started) firstOverlap = intersection->GetCurveLimits(1);
        lastOverlap = intersection->GetCurveLimits(1);
        started = true;
      }
      const QelMathPoint low = first->EvalPoint(firstOverlap.GetLow());
      const QelMathPoint high = first->EvalPoint(lastOverlap.GetHigh());
      // This is the middle of the chord between the two points, so it need not lie on the curve
      // itself.
      target = low + 0.5 * (high - low);
    }
  } catch (...) {
    Remove(intersection);
    factory->Remove(first);
    factory->Remove(second);
    throw;
  }
  Remove(intersection);
  factory->Remove(first);
  factory->Remove(second);
  return target;
}

/// The parameter of the point of the multiform nearest to p.
double Projection(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                  const QelMathPoint& p, const QelFrFNurbsMultiForm& multiForm) {
  const std::unique_ptr<QelDistanceMinPtMultiForm> distance(
      QelCreateDistanceMin(factory, configuration, p, &multiForm, QelSkillAdvanced));
  distance->SetPoint(p);
  distance->Run();
  return distance->GetParam();
}

}  // namespace

// Keeps the part of `first` before p and the part of `second` after it, changing both in place.
void CutMultiFormsAtPoint(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                          const QelMathPoint& p, QelFrFNurbsMultiForm* first,
                          QelFrFNurbsMultiForm* second) {
  const double r = factory->GetResolution(0);
  // The two cuts share one try block: if the work on the second multiform fails, the first stays
  // cut.
  try {
    const double a = FirstKnot(*first);
    const double b = LastKnot(*first);
    const double t = Projection(factory, configuration, p, *first);
    // A nearest point within r of either end cuts nothing, which avoids a sliver or an empty
    // piece. On [0, 10] a projection at 8 keeps [0, 8], while one at 10 keeps the whole range.
    const bool cutFirst = std::fabs(t - a) > r && std::fabs(t - b) > r;
    first->ActiveSplit(a, cutFirst ? t : b, 0.0);

    const double a2 = FirstKnot(*second);
    const double b2 = LastKnot(*second);
    const double t2 = Projection(factory, configuration, p, *second);
    const bool cutSecond = std::fabs(t2 - b2) > r && std::fabs(t2 - a2) > r;
    // The mirror case: on [0, 10] a projection at 2 keeps [2, 10].
    second->ActiveSplit(cutSecond ? t2 : a2, b2, 0.0);
  } catch (const QelError&) {
    // The smoothing goes on with what was done.
  }
}

// Adapts the multiform so that one end lies on p while the other keeps its position and its first
// two derivatives. The pointer is passed by reference because success deletes the old multiform
// and stores the new one; other copies of the pointer are then dangling.
void MoveMultiFormEndToPoint(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                             const QelMathPoint& p, QelMultiFormEnd side,
                             QelFrFNurbsMultiForm*& multiForm) {
  const bool endMoves = side == QelMultiFormEnd::kEnd;
  const double a = FirstKnot(*multiForm);
  const double b = LastKnot(*multiForm);
  QelMathPoint q;
  QelMathVector d1;
  QelMathVector d2;
  // Evaluated at the end that stays: the start when the end moves, and the reverse.
  multiForm->EvalAtParameter(endMoves ? a : b, QelCrvEvalCommand::EvalUpToSecondDerivative, &q, &d1,
                             &d2);
  // Listed from start to end to match the parameters a and b, whichever end moves.
  const QelMathPoint targets[2] = {endMoves ? q : p, endMoves ? p : q};
  const QelMathSetOfPoints points(targets, 2);
  const double parameters[2] = {a, b};
  QelFrFCurveAdaptation* adaptation = QelFrFCreateCurveAdaptation(
      factory, configuration, &points, parameters, multiForm, QelSkillAdvanced, 0);
  // Without an adaptation the multiform stays as it was, and so does the gap.
  if (!adaptation) return;
  QelFrFNurbsMultiForm* result = nullptr;
  try {
    // The first pair of arguments belongs to the start and the second to the end. The moving end
    // gets null, which leaves its derivatives free.
    if (endMoves) {
      adaptation->SetDerivatives(&d1, &d2, nullptr, nullptr);
    } else {
      adaptation->SetDerivatives(nullptr, nullptr, &d1, &d2);
    }
    adaptation->Run();
    result = adaptation->GetResult();
  } catch (...) {
    Remove(adaptation);
    throw;
  }
  // The adaptation was created on the old multiform, so it goes before that one is deleted.
  Remove(adaptation);
  if (result) {
    delete multiForm;
    multiForm = result;
  }
}

// Closes the gaps between neighbours in the array. Entries may be deleted and replaced, so the
// caller must hold no other owner of them during the call.
void SmoothC0TabOfMfs(QelGeoFactory* factory, QelSoftwareConfiguration* configuration, int count,
                      QelFrFNurbsMultiForm** multiForms) {
  if (count <= 1) return;
  const double r = factory->GetResolution(0);
  bool allMeet = true;
  // This pass only measures and stops at the first gap of r or more; when there is none, the array
  // is left untouched.
  for (int i = 1; i < count && allMeet; ++i) {
    if (multiForms[i - 1] && multiForms[i]) allMeet = Gap(*multiForms[i - 1], *multiForms[i]) < r;
  }
  if (allMeet) return;
  for (int i = 1; i < count; ++i) {
    // Measured again on the current entries, since piece i - 1 may have been cut and replaced at
    // the joint before.
    if (Gap(*multiForms[i - 1], *multiForms[i]) < r) continue;
    const QelMathPoint p = JoiningPoint(factory, configuration, *multiForms[i - 1], *multiForms[i]);
    // The cut comes before the move: where the pieces cross, it takes off what runs past p, so the
    // ends have less far to move.
    CutMultiFormsAtPoint(factory, configuration, p, multiForms[i - 1], multiForms[i]);
    // Both ends go to the same p, the end of the earlier piece and the start of the later one, so
    // the pair then meets there.
    MoveMultiFormEndToPoint(factory, configuration, p, QelMultiFormEnd::kEnd, multiForms[i - 1]);
    MoveMultiFormEndToPoint(factory, configuration, p, QelMultiFormEnd::kStart, multiForms[i]);
  }
}

QelFrFConvertCCVToNurbsMultiForm::QelFrFConvertCCVToNurbsMultiForm(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, QelFrFCompositeCurve* chain) {
  const QelTolerance* tolerance = factory->GetTolerance();
  const double smallDistance = tolerance->GetZeroLength();
  const int n = chain->GetNumberOfCurves();
  std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> owned(n);
  std::vector<QelFrFNurbsMultiForm*> pieces(n, nullptr);
  for (int i = 0; i < n; ++i) {
    // Until the release below, `owned` frees the pieces already made if a later one throws.
    owned[i].reset(ChainPiece(factory, configuration, *chain, i, smallDistance));
    pieces[i] = owned[i].get();
  }
  // The smoothing may replace entries, deleting the old ones.
  for (auto& piece : owned) piece.release();
  try {
    SmoothC0TabOfMfs(factory, configuration, n, pieces.data());
  } catch (...) {
    // At this point the raw array is the only owner, with any replaced entries already in it.
    for (QelFrFNurbsMultiForm* piece : pieces) delete piece;
    throw;
  }
  // Ownership returns with the current pointers, so the pieces are freed when the constructor
  // ends, after the assembly has read them.
  for (int i = 0; i < n; ++i) owned[i].reset(pieces[i]);
  try {
    // Pieces are joined within the factory's resolution. Only QelError is caught here; any other
    // exception goes on to the caller, and `owned` still frees the pieces.
    _Result = new QelFrFNurbsMultiForm(configuration, pieces.data(), n, factory->GetResolution(0),
                                       tolerance);
  } catch (const QelError&) {
    _Result = nullptr;  // the callers test the result
  }
}

}  // namespace galvorn
