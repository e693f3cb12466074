// The seeds of the recordable operators of the sweep folders: the smoothing of a spine, the laws
// of distance and their extrapolation, twist detection, and the recognition of canonical surfaces.

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "galvorn/core/object.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/mapping.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/replay/record.h"
#include "galvorn/platform/replay/replay_extension.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/platform/topology/top_data.h"
#include "galvorn/sweep/check/twist_detection.h"
#include "galvorn/sweep/coupling/coupling_factories.h"
#include "galvorn/sweep/frame/coherence_functions.h"
#include "galvorn/sweep/frame/distance_laws.h"
#include "galvorn/sweep/frame/law_utilities.h"
#include "galvorn/sweep/frame/moving_frame_factories.h"
#include "galvorn/sweep/frame/pseudo_ortho_function.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "galvorn/sweep/operator/canonic_recognition.h"
#include "seeds.h"

namespace galvorn::record_seeds {
namespace {

constexpr double kPi = std::numbers::pi;

/// Releases a frame or a coupling with `Remove` at scope exit.
template <class T>
struct Held {
  T* object = nullptr;
  explicit Held(T* made = nullptr) : object(made) {}
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() { Remove(object); }
  T* operator->() const { return object; }
};
using FrameHolder = Held<QelFrFMovingFrame>;
using CouplingHolder = Held<QelFrFCoupling>;

QelChainRef Polyline(const Model& m, QelSoftwareConfiguration* level,
                     std::initializer_list<QelMathPoint> points) {
  std::vector<QelCurve*> segments;
  const QelMathPoint* previous = nullptr;
  for (const QelMathPoint& point : points) {
    if (previous) segments.push_back(m.factory->CreateLine(*previous, point));
    previous = &point;
  }
  return QelMakeForwardChain(segments, level);
}

/// The frames a spine smoothing is asked for: the orthogonal one, the pseudo-orthogonal one, whose
/// viewing direction the smoothing follows, and the orthogonal one driven by a coupling of two
/// guides, which the record can only say was there.
enum class SpineFrame { kOrtho, kPseudoOrtho, kOnCoupling };

/// A polyline spine with a small kink, smoothed by the frame at its first evaluation: one domain
/// a spine curve at `level`, one over both below the comb method. `mode` 2 keeps the tangents'
/// lengths; with `keepEnds` the vertices 1 and 3 stay where they are.
void SpineSmoothing(Model& m, QelSoftwareConfiguration* level, double kink, bool perCurve,
                    SpineFrame kind = SpineFrame::kOrtho, int mode = 1, bool keepEnds = false) {
  QelFrFObject owner(m.factory.get(), level);
  const QelMathPoint vertex(100, 0, 0);
  const QelMathVector second(std::cos(kink), std::sin(kink), 0);
  const auto offset = [&](double z) {
    const QelMathVector up(0, 0, z);
    return Polyline(m, level,
                    {QelMathPoint(0, 0, 0) + up, vertex + up, vertex + second * 100 + up});
  };
  const QelChainRef spine = offset(0), below = offset(-5), above = offset(5);
  CouplingHolder coupling;
  FrameHolder frame;
  switch (kind) {
    case SpineFrame::kOrtho:
      frame.object = CreateOrthoMovingFrame(owner, spine.Get(), 1);
      break;
    case SpineFrame::kPseudoOrtho:
      frame.object = CreatePseudoOrthoMovingFrame(owner, spine.Get(), 1);
      break;
    case SpineFrame::kOnCoupling: {
      QelFrFCompositeCurve* guides[2] = {below.Get(), above.Get()};
      coupling.object = CreateImposedPointsCoupling(owner, 1, 2, guides, nullptr, nullptr);
      coupling->ImposeCurveJunctions();
      frame.object = CreateOrthoCrvCrvMovingFrame(owner, spine.Get(), coupling.object, 1);
      frame->SetCoupling(coupling.object);
      break;
    }
  }
  frame->SetViewingDirection(QelMathK);
  const QelMathInterval domains[2] = {{0.0, 0.5}, {0.5, 1.0}}, whole(0.0, 1.0);
  const int curves[2] = {0, 1}, low = 0, high = 1;
  if (perCurve) {
    frame->SetDomains(domains, 2, curves, curves);
  } else {
    frame->SetDomains(&whole, 1, &low, &high);
  }
  frame->SetCurrentDomain(0);
  const QelRawCollint ends{1, 3};
  if (keepEnds) frame->SetExtrapolatedVertices(&ends);
  frame->SetSmoothingMode(mode);
  frame->SetSmoothingValue(perCurve ? kPi / 180 : 0.02);
  QelMathAxis axis;
  frame->GetAxisSystem(perCurve ? 0.25 : 0.75, axis);
}

/// Evaluations of a law with its derivatives and once out of its domain, which raises.
void Evaluate(const QelMathFunctionX& law, double inside, double outside) {
  law.Eval(inside);
  law.EvalFirstDeriv(inside);
  law.EvalSecondDeriv(inside);
  try {
    law.Eval(outside);
  } catch (const QelError&) {
  }
}

/// The three laws of distance: along the X axis from the origin to the upper arc of the circle of
/// radius 10; from the same line to a segment, at the segment's parameters; and across the X axis
/// to a segment, both as p-lines on a plane.
void DistanceLaws(Model& m) {
  const double start = std::acos(0.8);
  QelCircle* arc = m.factory->CreateCircle(10, QelMathPlane(), start, kPi - start);
  const QelLawEquationDistCrv toArc(m.newest, -1.0, 6.0, QelMathPoint(0, 0, 0),
                                    QelMathVector(1, 0, 0), 1.0, arc, arc->GetStartLimit(),
                                    arc->GetEndLimit(), QelGetDefaultTolerance());
  Evaluate(toArc, 0.5, 9.0);

  QelLine* segment = m.factory->CreateLine(QelMathPoint(0, 5, 0), QelMathPoint(100, 15, 0));
  const QelLawEquationDistLnCrvParamOnCrv onSegment(
      m.newest, 0.0, 1.0, QelMathPoint(0, 0, 0), QelMathVector(1, 0, 0), 100.0, segment,
      segment->GetStartLimit(), segment->GetEndLimit(), QelGetDefaultTolerance());
  Evaluate(onSegment, 0.3, 1.5);

  QelPlane* plane = m.factory->CreatePlane(QelMathPlane());
  QelPLine* axis =
      m.factory->CreatePLine(plane->CreateParam(0, 0), plane->CreateParam(100, 0), plane);
  QelPLine* slanted =
      m.factory->CreatePLine(plane->CreateParam(0, 5), plane->CreateParam(100, 15), plane);
  const QelCrvLimits onAxis = axis->GetLimits(), onSlanted = slanted->GetLimits();
  const QelLawEquationDistPCrvPCrv across(m.newest, axis, slanted, axis, onAxis.GetLow(),
                                          onAxis.GetHigh(), onSlanted.GetLow(), onSlanted.GetHigh(),
                                          onAxis.GetLow(), onAxis.GetHigh(), 0.0, 1.0, short{1},
                                          QelGetDefaultTolerance());
  Evaluate(across, 0.25, 1.5);
}

/// The laws a law extrapolation carries: a square; the coherence of two forms, whose record is a
/// stream of its six components; and a composite law of a draft coherence and a pseudo-orthogonal
/// function, whose record holds the chain it follows.
enum class ExtrapolatedLaw { kSquare, kCoherence, kDraftAndPseudoOrtho };

/// Components of the forms (100 w, 20 w^2, 0) and (100 w, 5 + 30 w, 10 w^2).
struct TwoForms {
  std::vector<QelMathPolynomX> components;
  TwoForms() {
    const double a[3][3] = {{0, 100, 0}, {0, 0, 20}, {0, 0, 0}};
    const double b[3][3] = {{0, 100, 0}, {5, 30, 0}, {0, 0, 10}};
    for (const auto* form : {a, b}) {
      for (int c = 0; c < 3; ++c) components.emplace_back(2, form[c]);
    }
  }
  QelMathFunctionX* operator[](int k) { return &components[k]; }
};

/// A law carried from a guide of length 100 onto one of 125.
void LawExtrapolation(Model& m, ExtrapolatedLaw kind) {
  QelLine* line = m.factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(100, 0, 0));
  const auto chainTo = [&](double end) {
    QelCurve* curves[1] = {line};
    auto chain = QelChainRef::Adopt(CreateCompositeCurve(1, curves));
    chain->SetCurveLimits(0, QelCrvLimits(0, end, line->GetParamReference()));
    return chain;
  };
  const QelChainRef reference = chainTo(100), longer = chainTo(125);
  const double coefficients[3] = {0, 0, 1};
  const QelMathPolynomX square(2, coefficients);
  TwoForms f;
  const QelTolerance& tolerance = QelGetDefaultTolerance();
  QelSweepCoherenceFormDirFunctionX coherence(m.newest, f[0], f[1], f[2], f[3], f[4], f[5],
                                              tolerance);
  coherence.SetLevel(1);
  const QelSweepDraftCoherenceFormFunctionX draft(m.newest, f[0], f[1], f[2], f[3], f[4], f[5],
                                                  tolerance);
  // The function borrows the arc's mapping; the laws copied from it are not evaluated after it.
  QelCircle* arc = m.factory->CreateCircle(50, QelMathPlane(), 0, kPi / 2);
  const QelChainRef followed = QelChainRef::Adopt(CreateCompositeCurve(arc));
  followed->SetSoftwareConfiguration(m.newest);
  const QelMappingPtr mapping(CreatePreciseCompositeCurveMapping(followed.Get()));
  const QelMvFrPseudoOrthoFunctionX pseudoOrtho(tolerance, mapping.get(), QelMathPoint(20, 30, 5),
                                                QelMathDirection(0, 0, 1), -1);
  QelLaw* law = nullptr;
  if (kind == ExtrapolatedLaw::kCoherence) {
    law = m.factory->CreateFunctionLaw(&coherence, 0, 1);
  } else if (kind == ExtrapolatedLaw::kSquare) {
    const QelMathFunctionX* functions[1] = {&square};
    const double parameters[2] = {0, 1};
    law = m.factory->CreateCompositeLaw(1, parameters, functions);
  } else {
    const QelMathFunctionX* functions[2] = {&draft, &pseudoOrtho};
    const double parameters[3] = {0, 0.5, 1};
    law = m.factory->CreateCompositeLaw(2, parameters, functions);
  }
  ExtrapolLaw_Run(m.factory.get(), m.newest, reference.Get(), longer.Get(), law);
}

/// Sections of four poles about a quarter turn of radius 10, their inner pole past the axis when
/// `a` is above 10, with their first and second derivatives, as a march gives them.
struct Bend {
  QelMathSetOfPointsND params{1}, newParams{1}, deriv{12}, deriv2{12};
  std::unique_ptr<QelFrFNurbsMultiForm> multiform;

  explicit Bend(double a) {
    const double fractions[7] = {0, 0.11, 0.27, 0.4, 0.62, 0.8, 1};
    const QelMathPoint center(4, -7, 2);
    std::vector<QelMathPoint> poles(28);  // pole i of form f at 7 i + f
    for (int f = 0; f < 7; ++f) {
      const double theta = fractions[f] * kPi / 2;
      const QelMathVector radial(std::cos(theta), std::sin(theta), 0);
      const QelMathVector along(-std::sin(theta), std::cos(theta), 0);
      std::vector<double> first, second;
      for (int i = 0; i < 4; ++i) {
        const double r = 10 - a + i * (a + 6) / 3;
        poles[7 * i + f] = center + radial * r;
        const QelMathVector d1 = along * (r / 10), d2 = radial * (-r / 100);
        for (int c = 0; c < 3; ++c) first.push_back(d1[c]);
        for (int c = 0; c < 3; ++c) second.push_back(d2[c]);
      }
      params.AddPoint(10 * theta);
      newParams.AddPoint(10 * theta);
      deriv.AddPoint(first.data());
      deriv2.AddPoint(second.data());
    }
    multiform =
        std::make_unique<QelFrFNurbsMultiForm>(nullptr, poles.data(), 0, QelKnotVector(3), 3, 7);
  }
};

/// The frames a twist detection can be given, as its record holds them: the orthogonal, the
/// pseudo-orthogonal and the parallel-to-plane frames on the bend's arc, the mean-tangent frame of
/// an imposed-points coupling of the two guides about it, and the frame of an extrapolation shape
/// with each kind of coupling of those guides.
enum class TwistFrame {
  kOrtho,
  kPseudoOrtho,
  kParallelToPlane,
  kMeanTangent,
  kShapeOnIntersection,
  kShapeOnImposedPoints,
  kShapeOnCurvilinear
};

/// The quarter turn about the bend's axis at `radius`.
QelChainRef QuarterTurn(const Model& m, double radius) {
  QelCircle* arc = m.factory->CreateCircle(
      radius, QelMathPlane(QelMathPoint(4, -7, 2), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0)),
      0, kPi / 2);
  return QelChainRef::Adopt(CreateCompositeCurve(arc));
}

void TwistDetection(Model& m, TwistFrame kind) {
  QelFrFObject owner(m.factory.get(), m.newest);
  const QelChainRef spine = QuarterTurn(m, 10), inner = QuarterTurn(m, 6),
                    outer = QuarterTurn(m, 14);
  QelFrFCompositeCurve* guides[2] = {inner.Get(), outer.Get()};
  CouplingHolder coupling;
  FrameHolder frame;
  const QelMathDirection normal(0, 0, 1), across(0, 1, 0);
  switch (kind) {
    case TwistFrame::kOrtho:
      frame.object = CreateOrthoMovingFrame(owner, spine.Get(), 1);
      break;
    case TwistFrame::kPseudoOrtho:
      frame.object = CreatePseudoOrthoMovingFrame(owner, spine.Get(), 1);
      frame->SetViewingDirection(normal);
      break;
    case TwistFrame::kParallelToPlane:
      frame.object = CreateParallelToPlaneMovingFrame(owner, spine.Get(), &across, 1);
      break;
    case TwistFrame::kMeanTangent:
      coupling.object = CreateImposedPointsCoupling(owner, 1, 2, guides, nullptr, nullptr);
      frame.object = CreateMeanTangMovingFrame(owner, coupling.object);
      break;
    case TwistFrame::kShapeOnIntersection:
    case TwistFrame::kShapeOnImposedPoints:
    case TwistFrame::kShapeOnCurvilinear: {
      if (kind == TwistFrame::kShapeOnIntersection) {
        QelList<QelFrFCompositeCurve*> list(guides, 2);
        coupling.object = CreateIntersectCoupling(owner, &list, nullptr, 1);
      } else if (kind == TwistFrame::kShapeOnImposedPoints) {
        coupling.object = CreateImposedPointsCoupling(owner, 1, 2, guides, nullptr, nullptr);
      } else {
        coupling.object = CreateCurvilinearCoupling(owner, 1, 2, guides);
      }
      frame.object = CreateExtrapolShapeMovingFrame(owner, spine.Get());
      frame->SetCoupling(coupling.object);
      break;
    }
  }
  const QelMathInterval domain(0, 1);
  const int curves[1] = {0};
  frame->SetDomains(&domain, 1, curves, curves);
  frame->SetCurrentDomain(0);
  Bend bend(15);
  QelTwistDetectionOnSweep detection(m.factory.get(), &bend.params, &bend.newParams,
                                     bend.multiform.get(), &bend.deriv, &bend.deriv2);
  detection.SetMovingFrame(frame.object);
  detection.SetSoftwareConfiguration(m.newest);
  detection.SetUnTwistMode(1);
  detection.Run();
}

/// A quarter of the cylinder of radius 10 about a slanted axis, as an exact rational NURBS.
void CanonicRecognition(Model& m) {
  const double corner[3][2] = {{1, 0}, {1, 1}, {0, 1}};
  const double weight[3] = {1, std::sqrt(0.5), 1};
  const QelMathAxis frame(QelMathPoint(3, -2, 1), QelMathVector(0.8, 0.6, 0),
                          QelMathVector(-0.6, 0.8, 0), QelMathVector(0, 0, 1));
  QelMathGridOfPoints poles(3, 2);
  std::vector<double> weights;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 2; ++j) {
      poles.SetPoint(frame.EvalPoint(10 * corner[i][0], 10 * corner[i][1], 40.0 * j), i, j);
      weights.push_back(weight[i]);
    }
  }
  QelNurbsSurface* quarter = m.factory->CreateNurbsSurface(QelKnotVector::CreateOneArc(2, 0, 3),
                                                           QelKnotVector::CreateOneArc(1, -1, 2),
                                                           true, poles, weights.data());
  QelTopData data(m.newest);
  QelSweepCanonicSurfaceDetector detector(m.factory.get(), &data);
  detector.Setup(quarter, 11);
  detector.Run();
}

/// A spine smoothing of the first generation, which no run writes any longer: one line of 10, one
/// domain over it, the vertices 1 and 2 kept.
QelVyrRecord FirstGenerationSmoothing(Model& m) {
  QelVyrStream writer;
  QelExtVyrReplay::StreamConfig(m.newest, writer);
  writer.WriteLong(0);
  writer.WriteLong(1);
  const QelCurve* line = m.factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(10, 0, 0));
  writer.WriteGeometryBlock(std::vector<const QelGeometry*>{line}, "InputGeometry");
  writer.WriteLong(1);
  writer.WriteDouble(0.01);
  writer.WriteShort(0);
  writer.WriteShort(2);
  writer.WriteBoolean(false);
  writer.WriteLong(1);
  writer.WriteLong(0);
  writer.WriteShort(3);
  for (const short count : {2, 1, 2}) writer.WriteShort(count);  // the vertices ...
  writer.WriteShort(1);                                          // ... the index-low entries
  writer.WriteShort(0);
  writer.WriteShort(1);  // the domains
  writer.WriteDouble(0.0);
  writer.WriteDouble(1.0);
  writer.WriteShort(0);
  QelVyrRecord record;
  record.operatorId = "QelFrFSmoothSpine";
  record.streamFactory = "QelFrFOpStreamFactory";
  record.levelOfRuntime = 1;
  record.versionOfStream = 4;
  record.input = writer.GetBytes();
  return record;
}

}  // namespace

std::vector<std::function<QelVyrRecord(Model&)>> WrittenSeeds() {
  return {FirstGenerationSmoothing};
}

std::vector<Seed> SweepSeeds() {
  return {
      {[](Model& m) { SpineSmoothing(m, m.newest, 0.3 * kPi / 180, true); }},
      {[](Model& m) {
        SpineSmoothing(m, GetVyrSoftwareConfiguration(QelVyrVersionLevel_Sweep_CombCleaner2 - 1),
                       0.005, false);
      }},
      {[](Model& m) {
        SpineSmoothing(m, m.newest, 0.4 * kPi / 180, true, SpineFrame::kPseudoOrtho, 2, true);
      }},
      {[](Model& m) {
        SpineSmoothing(m, GetVyrSoftwareConfiguration(QelVyrVersionLevel_Sweep_CombCleaner2 - 1),
                       0.005, false, SpineFrame::kOnCoupling, 2, true);
      }},
      {DistanceLaws, "LawEquation"},
      {[](Model& m) { LawExtrapolation(m, ExtrapolatedLaw::kSquare); }},
      {[](Model& m) { LawExtrapolation(m, ExtrapolatedLaw::kCoherence); }},
      {[](Model& m) { LawExtrapolation(m, ExtrapolatedLaw::kDraftAndPseudoOrtho); }},
      {[](Model& m) { TwistDetection(m, TwistFrame::kOrtho); }},
      {[](Model& m) { TwistDetection(m, TwistFrame::kPseudoOrtho); }},
      {[](Model& m) { TwistDetection(m, TwistFrame::kParallelToPlane); }},
      {[](Model& m) { TwistDetection(m, TwistFrame::kMeanTangent); }},
      {[](Model& m) { TwistDetection(m, TwistFrame::kShapeOnIntersection); }},
      {[](Model& m) { TwistDetection(m, TwistFrame::kShapeOnImposedPoints); }},
      {[](Model& m) { TwistDetection(m, TwistFrame::kShapeOnCurvilinear); }},
      {CanonicRecognition}};
}

}  // namespace galvorn::record_seeds
