// The preparation of the chain: run settings, fillet faces with their traces and spine samples,
// the section width and the sections, and the parametrisation of the sections.

#include <algorithm>
#include <cmath>
#include <limits>

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/platform/topology/cells.h"
#include "galvorn/surface/fillet/curvature_helpers.h"
#include "galvorn/surface/fillet/fillet_utilities.h"
#include "galvorn/surface/fillet/topological_utilities.h"
#include "surface/fillet/engine/chain_run.h"
#include "surface/fillet/utilities/discretizer.h"

namespace galvorn {
namespace {

// Builds the input of the fillet fit for a chain of faces and drives the passes over it. A pass
// starts from fresh work data and fills it in a fixed order: limits and spine samples per face,
// then a reference width, then one section per sample, and later phases read the arrays this
// leaves. Positions in the chain count from 1 while the per-face arrays count from 0, hence the
// many `k - 1`. Failed sections restart the pass once in section mode -1, and a pass of the fillet
// loop may ask for a restart too.
constexpr double kInfinite = std::numeric_limits<double>::infinity();

// Reads a list that counts from 1. A position outside it gives the fallback, so a short or empty
// index list means "none" for that face.
int At(const QelRawCollint& list, int position, int fallback = -1) {
  return position >= 1 && position <= list.Size() ? list[position] : fallback;
}

/// Whether no side of the NURBS surface carries extrapolated arcs.
bool HasNoExtrapolatedSide(const QelSurface* surface) {
  // Another kind of surface has no knot vectors to ask, so it answers false just as an
  // extrapolated one does.
  const auto* nurbs = dynamic_cast<const QelNurbsSurface*>(surface);
  if (!nurbs) return false;
  for (const QelKnotVector* knots : {nurbs->GetKnotVectorU(), nurbs->GetKnotVectorV()}) {
    int low = 0, high = 0, formerDegree = 0;
    knots->GetExtrapolationMarks(low, high, formerDegree);
    if (low > 0 || high > 0) return false;
  }
  return true;
}

}  // namespace

// The bounds start inverted, so the first point widened sets all four. An extent that received no
// point keeps its low bounds above its high ones.
QelFrFFSParamExtent::QelFrFFSParamExtent()
    : uLow(kInfinite), vLow(kInfinite), uHigh(-kInfinite), vHigh(-kInfinite) {}

void QelFrFFSParamExtent::Widen(const QelSurParam& param) {
  uLow = std::min(uLow, param.GetU());
  vLow = std::min(vLow, param.GetV());
  uHigh = std::max(uHigh, param.GetU());
  vHigh = std::max(vHigh, param.GetV());
}

void QelFrFFSFilletGlobalNurbs::ReleaseWorkArrays(QelFrFFSChainWork& work) {
  // Copied out first because the assignment of a fresh work below clears these three lists along
  // with the arrays.
  QelRawCollint order = work.faceOrder, orientations = work.faceOrientations,
                connections = work.connections;
  work = QelFrFFSChainWork();
  work.faceOrder = order, work.faceOrientations = orientations, work.connections = connections;
}

void QelFrFFSFilletGlobalNurbs::Run() {
  // The run object lives for this call alone; what outlasts it is what the phases write into the
  // engine's members.
  QelFrFFSChainRun run(*this);
  run.Run();
}

// `tolerance` is computed from `factory`, which works because `factory` is declared before it in
// the class: members are initialised in order of declaration.
QelFrFFSChainRun::QelFrFFSChainRun(QelFrFFSFilletGlobalNurbs& owner)
    : engine(owner),
      factory(owner._GeoFactory),
      configuration(owner._Config.GetSoftwareConfiguration()),
      tolerance(factory && factory->GetTolerance() ? factory->GetTolerance()
                                                   : &QelGetDefaultTolerance()) {}

// Settings are read once, before the loop, so a change of `sectionMode` made by one pass holds for
// the next.
void QelFrFFSChainRun::Run() {
  ReadEntrySettings();
  for (;;) {
    work = std::make_unique<QelFrFFSChainWork>();
    // The lists come from the copies taken at entry, so whatever an earlier pass changed in its
    // own work does not reach this one.
    work->faceOrder = faceOrder;
    work->faceOrientations = faceOrientations;
    work->connections = connections;
    if (!PrepareFaces()) return;
    SectionWidth();
    if (!SampleSections()) {
      QelVyrOutput::GetOut() << " *********** GlobalNurbs: rattrapage de G2orG3Profile \n";
      work.reset();
      // Mode -1 is the last resort: if sections fail in it, whether set by the engine or by the
      // line below, the run ends. This also keeps the loop from retrying forever.
      if (sectionMode == -1) return;
      sectionMode = -1;
      continue;
    }
    // A position left without sections would be read by every later phase: no result.
    if (!EveryPositionHasSections()) return;
    JunctionParametrisation();
    MergeFaces();
    BuildFilletArrays();
    Concatenate();
    ChooseSpineDegree();
    const QelFrFFSPassEnd end = FilletLoop();
    if (end == QelFrFFSPassEnd::kRestart) continue;
    if (end == QelFrFFSPassEnd::kStop) return;
    EndOfRun();
    return;
  }
}

void QelFrFFSChainRun::ReadEntrySettings() {
  r = factory->GetResolution(0);
  e = tolerance->GetNoiseRatio();
  degree = engine._Order - 1;
  // Snap mode 1 gives flag 1 and modes other than 0 and 1 give 0. Mode 0 depends on the fit: with
  // continuity 1 on side 1 and fit degree 5 the flag is 0, with fit degree 0 it is 1.
  if (engine._SnapMode == 1)
    snapFlag = 1;
  else if (engine._SnapMode == 0)
    snapFlag = engine._ContinuitySide1 == 1 && engine._FitDegree > 0 ? 0 : 1;
  else
    snapFlag = 0;
  // Done in the engine's own list and before the copy below, so both hold 0 in place of -1.
  for (int i = 1; i <= engine._Connections.Size(); ++i)
    if (engine._Connections[i] == -1) engine._Connections[i] = 0;
  sectionMode = engine._SectionMode;
  // A segment tolerance of 0.01 samples the spine at 0.002.
  discretisationTolerance = 0.2 * engine._SegmentTolerance;
  faceOrder = engine._FaceOrder;
  faceOrientations = engine._FaceOrientations;
  connections = engine._Connections;
}

/// A face's supports, the surfaces that give their degrees, and its traces, by their indices in
/// the engine's bodies.
struct QelFrFFSFaceSupports {
  int indices[4];  ///< support 1, support 2, trace 1, trace 2
  QelSurface* support1;
  QelSurface* degree1;
  QelSurface* support2;
  QelSurface* degree2;
  QelCurve* trace1;
  QelCurve* trace2;
};

// False means that LimitFace has dropped the work, so `w` dangles and nothing may touch it on the
// way out.
bool QelFrFFSChainRun::PrepareFaces() {
  QelFrFFSChainWork& w = *work;
  const int n = engine._Faces.Size();
  SizeFaceArrays(n);
  int previous[4] = {-1, -1, -1, -1};
  for (int k = 1; k <= n; ++k) {
    const int faceIndex = w.FaceIndex(k);
    QelFace* face = FaceAt(k);
    // A position skipped here or for want of a surface keeps its 0 sections, which makes
    // EveryPositionHasSections end the run later.
    if (!face) continue;
    QelSurface* surface = face->GetSurface();
    const QelFrFFSFaceSupports supports = FaceSupports(faceIndex);
    if (!surface) continue;
    // All four indices must equal those of the last face that had a surface, and the later
    // position of the pair is recorded. Indices (4, 7, 2, 3) at positions 1 and 2 record 2.
    if (engine._MergeSameSupports && n > 2 &&
        std::equal(supports.indices, supports.indices + 4, previous))
      w.sameSupportPositions.push_back(k);
    std::copy(supports.indices, supports.indices + 4, previous);
    if (!LimitFace(k, face, supports)) return false;
    TraceAndSampleFace(k, surface);
  }
  return true;
}

void QelFrFFSChainRun::SizeFaceArrays(int n) {
  QelFrFFSChainWork& w = *work;
  w.nrFillets = n;
  w.connectionsCover = w.connections.Size() >= n;
  w.borderRatio.assign(n, engine._BorderRatio);
  w.faceLimits.assign(n, QelSurLimits());
  w.isoType.assign(n, QelIsoParameterNone);
  w.faceSide.assign(n, 0);
  w.spineStart.assign(n, 0.0);
  w.spineLength.assign(n, 0.0);
  w.filletLength.assign(n, 0.0);
  w.nbSections.assign(n, 0);
  w.supportSurface1.assign(n, nullptr);
  w.supportSurface2.assign(n, nullptr);
  w.degreeSurface1.assign(n, nullptr);
  w.degreeSurface2.assign(n, nullptr);
  w.spineSamples.assign(n, {});
  w.firstFace.assign(n, 0);
  w.nbFaces.assign(n, 0);
  // One entry more than there are faces: entry `k - 1` is where the sections of position k begin
  // and entry `k` where they end. Faces with 5 and 7 samples give 0, 5, 12.
  w.firstSection.assign(n + 1, 0);
  w.totalSections = 0;
}

QelFrFFSFaceSupports QelFrFFSChainRun::FaceSupports(int faceIndex) const {
  QelFrFFSFaceSupports supports{
      {At(engine._SupportIndices1, faceIndex), At(engine._SupportIndices2, faceIndex),
       At(engine._TraceIndices1, faceIndex), At(engine._TraceIndices2, faceIndex)},
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  const int* indices = supports.indices;
  supports.support1 =
      QelFrFFSTopologicalUtilities::GetSurfaceFromBody(engine._SupportBody1.Get(), indices[0]);
  // The surface that gives the degree is looked up by the same index as the support, but in a body
  // of its own.
  supports.degree1 = QelFrFFSTopologicalUtilities::GetSurfaceFromBody(
      engine._DegreeSupportBody1.Get(), indices[0]);
  supports.support2 =
      QelFrFFSTopologicalUtilities::GetSurfaceFromBody(engine._SupportBody2.Get(), indices[1]);
  supports.degree2 = QelFrFFSTopologicalUtilities::GetSurfaceFromBody(
      engine._DegreeSupportBody2.Get(), indices[1]);
  supports.trace1 =
      QelFrFFSTopologicalUtilities::GetCurveFromBody(engine._TraceBody1.Get(), indices[2], nullptr);
  supports.trace2 =
      QelFrFFSTopologicalUtilities::GetCurveFromBody(engine._TraceBody2.Get(), indices[3], nullptr);
  return supports;
}

bool QelFrFFSChainRun::LimitFace(int k, QelFace* face, const QelFrFFSFaceSupports& supports) {
  QelFrFFSChainWork& w = *work;
  QelVyrOutput& out = QelVyrOutput::GetOut();
  QelSurLimits& limits = w.faceLimits[k - 1];
  QelFrFFSTopologicalUtilities::Get2DFaceBoundingBox(face, limits, 1);
  // This affects the log alone.
  for (QelSurface* support : {supports.support1, supports.support2})
    if (support && HasNoExtrapolatedSide(support)) out << " pas d'extrapolation \n";
  out << " Fillet # " << k << "/" << w.nrFillets << "\n";

  QelIsoParameter iso = QelIsoParameterV;
  int sideFlag = 1, sense = 0;
  QelSurParam low, high;
  QelFrFFSFilletUtilities::GetFilletLimitation(
      factory, configuration, face, supports.support1, supports.trace1, supports.support2,
      supports.trace2, low, high, iso, sense, sideFlag, engine._SegmentTolerance);
  if (iso == QelIsoParameterNone) {
    // `w` and `limits` refer into the work and are invalid from here on.
    work.reset();
    out << " QelFrFFSFilletUtilities::GetFilletLimitation : type d'iso des traces NON TROUVE ! "
           "\n";
    return false;
  }
  w.isoType[k - 1] = iso;
  w.supportSurface1[k - 1] = supports.support1;
  w.degreeSurface1[k - 1] = supports.degree1;
  w.supportSurface2[k - 1] = supports.support2;
  w.degreeSurface2[k - 1] = supports.degree2;
  // Kept as a sign: a nonzero flag gives 1, zero gives -1. TraceAndSampleFace chooses the order of
  // the traces by it.
  w.faceSide[k - 1] = sideFlag != 0 ? 1 : -1;
  return true;
}

// Needs the limits, iso type and side that LimitFace stored for the same position.
void QelFrFFSChainRun::TraceAndSampleFace(int k, QelSurface* surface) {
  QelFrFFSChainWork& w = *work;
  QelSurLimits& limits = w.faceLimits[k - 1];
  const QelIsoParameter iso = w.isoType[k - 1];
  QelPLine* line1 = nullptr;
  QelPLine* line2 = nullptr;
  QelFrFFSFilletUtilities::ExtractTraceCurves(factory, configuration, surface, &limits, iso,
                                              nullptr, nullptr, line1, line2);
  // Side -1 swaps the two extracted lines, so both lists stay in step with one entry per prepared
  // face.
  engine._Traces1.Append(w.faceSide[k - 1] == 1 ? line1 : line2);
  engine._Traces2.Append(w.faceSide[k - 1] == 1 ? line2 : line1);

  double uLow, vLow, uHigh, vHigh;
  limits.GetExtremities(uLow, vLow, uHigh, vHigh);
  // Traces at constant V run along U, so the spine takes the U range; otherwise it takes V. A U
  // range of 2 to 10 gives start 2 and length 8.
  w.spineStart[k - 1] = iso == QelIsoParameterV ? uLow : vLow;
  w.spineLength[k - 1] = iso == QelIsoParameterV ? uHigh - uLow : vHigh - vLow;

  QelFrFFSFilletDiscretizer discretizer(factory, configuration, surface, limits, iso,
                                        discretisationTolerance);
  // Order 6 asks for 15 points; the number obtained is read back below.
  discretizer.SetNumberOfPoints(2 * engine._Order + 3);
  discretizer.Run();
  w.filletLength[k - 1] = discretizer.GetLength();
  int count = 0;
  double* samples = nullptr;
  discretizer.GetResult(count, samples);
  // The result array is freed here with `delete[]` once its values are copied.
  std::unique_ptr<double[]> owned(samples);
  if (samples && count > 0) w.spineSamples[k - 1].assign(samples, samples + count);
  // Counted from the copy, so a null array or a zero count gives 0 sections.
  w.nbSections[k - 1] = static_cast<int>(w.spineSamples[k - 1].size());
  w.totalSections += w.nbSections[k - 1];
  // Each position starts as a group of one face, itself.
  w.firstFace[k - 1] = k;
  w.nbFaces[k - 1] = 1;
}

void QelFrFFSChainRun::SectionWidth() {
  QelFrFFSChainWork& w = *work;
  level = GetVyrLevel(configuration, "");
  // Below this level the width is a constant, and no surface is evaluated.
  if (level < QelVyrVersionLevel_Fillet_FrFFSNewParamSection) {
    w.sectionWidthRef = 1.0;
    return;
  }
  double minWidth = kInfinite, widthSum = 0;
  for (int k = 1; k <= w.nrFillets; ++k) {
    QelFace* face = FaceAt(k);
    QelSurface* surface = face ? face->GetSurface() : nullptr;
    if (!surface || w.spineSamples[k - 1].empty()) continue;
    double faceSum = 0;
    for (double t : w.spineSamples[k - 1]) {
      // With V traces the sample runs along U and the section across V, from 0 to 1; otherwise the
      // roles change over.
      const bool alongU = w.isoType[k - 1] == QelIsoParameterV;
      const QelMathPoint a = surface->EvalPoint(alongU ? QelSurParam(t, 0, w.faceLimits[k - 1])
                                                       : QelSurParam(0, t, w.faceLimits[k - 1]));
      const QelMathPoint b = surface->EvalPoint(alongU ? QelSurParam(t, 1, w.faceLimits[k - 1])
                                                       : QelSurParam(1, t, w.faceLimits[k - 1]));
      // A straight distance between the two borders, not the length along the section.
      const double width = a.DistanceTo(b);
      minWidth = std::min(minWidth, width);
      faceSum += width;
    }
    // Averaged per face first, so a densely sampled face weighs no more than a sparse one.
    widthSum += faceSum / static_cast<double>(w.spineSamples[k - 1].size());
  }
  const double mean = widthSum / w.nrFillets;
  // With a least width of 2, a mean of 10 and a tolerance of 0.01, the reference is max(2, 6) = 6.
  // A least width of 0.005, below the tolerance, lowers the factor and gives 3.
  const double factor = engine._SegmentTolerance > minWidth ? 0.3 : 0.6;
  w.sectionWidthRef = std::max(minWidth, factor * mean);
}

bool QelFrFFSChainRun::SampleSections() {
  QelFrFFSChainWork& w = *work;
  // The extents per support are indexed directly by support index, so they must reach the highest
  // index in either list. Slot 0 is left for faces without a support.
  int supportCount = w.nrFillets;
  for (const QelRawCollint* list : {&engine._SupportIndices1, &engine._SupportIndices2})
    for (int i = 1; i <= list->Size(); ++i) supportCount = std::max(supportCount, (*list)[i]);
  w.sections.resize(w.totalSections);
  w.supportParams1.assign(w.totalSections, QelSurParam());
  w.supportParams2.assign(w.totalSections, QelSurParam());
  w.border0Params.assign(w.totalSections, 0.0);
  w.border1Params.assign(w.totalSections, 0.0);
  w.sectionParams.assign(w.totalSections, 0.0);
  w.evaluators.resize(w.nrFillets);
  w.faceExtent1.assign(w.nrFillets, QelFrFFSParamExtent());
  w.faceExtent2.assign(w.nrFillets, QelFrFFSParamExtent());
  w.supportExtent1.assign(supportCount + 1, QelFrFFSParamExtent());
  w.supportExtent2.assign(supportCount + 1, QelFrFFSParamExtent());
  int p = 0;
  for (int k = 1; k <= w.nrFillets; ++k) {
    const int faceIndex = w.FaceIndex(k);
    const int a = std::max(At(engine._SupportIndices1, faceIndex, 0), 0);
    const int b = std::max(At(engine._SupportIndices2, faceIndex, 0), 0);
    QelFace* face = FaceAt(k);
    QelSurface* surface = face ? face->GetSurface() : nullptr;
    if (!surface) {
      // An empty range keeps the offsets of the following positions right.
      w.firstSection[k] = w.firstSection[k - 1];
      continue;
    }
    w.evaluators[k - 1] = std::make_unique<QelFrFFSFilletEvaluator>(
        factory, configuration, surface, w.faceLimits[k - 1], w.supportSurface1[k - 1],
        w.supportSurface2[k - 1], snapFlag, engine._ContinuitySide1, engine._ContinuitySide2,
        sectionMode, engine._Radius, 0, 1.0, engine._Tube, engine._FitDegree, w.isoType[k - 1],
        w.faceSide[k - 1]);
    const std::vector<double>& samples = w.spineSamples[k - 1];
    const int n = static_cast<int>(samples.size());
    // `p` runs on through the whole chain, so at the start of a face it equals `firstSection[k -
    // 1]`.
    for (int i = 0; i < n; ++i, ++p) {
      // A reversed face is read from its last sample, so its sections follow the chain: samples 0,
      // 4, 10 are evaluated as 10, 4, 0.
      const double t = w.Reversed(k) ? samples[n - 1 - i] : samples[i];
      QelFrFNurbsMultiForm* section = nullptr;
      w.evaluators[k - 1]->Eval(t, w.supportParams1[p], w.supportParams2[p], section);
      // One missing section fails the whole pass, and Run decides whether to try again.
      if (!section) return false;
      // The work takes ownership of the section.
      w.sections[p].reset(section);
      if (w.supportSurface1[k - 1]) {
        w.supportExtent1[a].Widen(w.supportParams1[p]);
        w.faceExtent1[k - 1].Widen(w.supportParams1[p]);
      }
      if (w.supportSurface2[k - 1]) {
        w.supportExtent2[b].Widen(w.supportParams2[p]);
        w.faceExtent2[k - 1].Widen(w.supportParams2[p]);
      }
      // Border lengths restart at 0 on each face; `p - 1` would be a section of the face before,
      // or lie outside the array.
      if (i == 0) continue;
      // Running length of the border in the support's parameter plane, not in space: steps of 2
      // and 3 give 0, 2, 5. Without a support it stays 0.
      w.border0Params[p] =
          w.supportSurface1[k - 1]
              ? w.border0Params[p - 1] + w.supportParams1[p].DistanceTo(w.supportParams1[p - 1])
              : 0.0;
      w.border1Params[p] =
          w.supportSurface2[k - 1]
              ? w.border1Params[p - 1] + w.supportParams2[p].DistanceTo(w.supportParams2[p - 1])
              : 0.0;
    }
    w.firstSection[k] = w.firstSection[k - 1] + n;
  }
  return true;
}

// Goes through the chain order held in the work, so it can be called only while a pass has one.
QelFace* QelFrFFSChainRun::FaceAt(int position) const {
  const int index = work->FaceIndex(position);
  return index >= 1 && index <= engine._Faces.Size() ? engine._Faces[index] : nullptr;
}

bool QelFrFFSChainRun::EveryPositionHasSections() const {
  for (int k = 1; k <= work->nrFillets; ++k)
    if (work->nbSections[k - 1] < 1) return false;
  return true;
}

}  // namespace galvorn
