// The seeds of the recordable operators of the sweep folders: the smoothing of a spine, the laws
// of distance and their extrapolation, twist detection, and the recognition of canonical surfaces.

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "galvorn/core/object.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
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
#include "galvorn/sweep/frame/distance_laws.h"
#include "galvorn/sweep/frame/law_utilities.h"
#include "galvorn/sweep/frame/moving_frame_factories.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "galvorn/sweep/operator/canonic_recognition.h"
#include "seeds.h"

namespace galvorn::record_seeds {
namespace {

constexpr double kPi = std::numbers::pi;

/// Releases a frame with `Remove` at scope exit.
struct FrameHolder {
  QelFrFMovingFrame* frame = nullptr;
  explicit FrameHolder(QelFrFMovingFrame* made) : frame(made) {}
  FrameHolder(const FrameHolder&) = delete;
  FrameHolder& operator=(const FrameHolder&) = delete;
  ~FrameHolder() { Remove(frame); }
  QelFrFMovingFrame* operator->() const { return frame; }
};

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

/// A polyline spine with a small kink, smoothed by the frame at its first evaluation: one domain
/// a spine curve at `level`, one over both below the comb method.
void SpineSmoothing(Model& m, QelSoftwareConfiguration* level, double kink, bool perCurve) {
  QelFrFObject owner(m.factory.get(), level);
  const QelMathPoint vertex(100, 0, 0);
  const QelMathVector second(std::cos(kink), std::sin(kink), 0);
  const QelChainRef spine = Polyline(m, level, {{0, 0, 0}, vertex, vertex + second * 100});
  FrameHolder frame(CreateOrthoMovingFrame(owner, spine.Get(), 1));
  frame->SetViewingDirection(QelMathK);
  const QelMathInterval domains[2] = {{0.0, 0.5}, {0.5, 1.0}}, whole(0.0, 1.0);
  const int curves[2] = {0, 1}, low = 0, high = 1;
  if (perCurve) {
    frame->SetDomains(domains, 2, curves, curves);
  } else {
    frame->SetDomains(&whole, 1, &low, &high);
  }
  frame->SetCurrentDomain(0);
  frame->SetSmoothingMode(1);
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

/// A square law carried from a guide of length 100 onto one of 125.
void LawExtrapolation(Model& m) {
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
  const QelMathFunctionX* functions[1] = {&square};
  const double parameters[2] = {0, 1};
  QelLaw* law = m.factory->CreateCompositeLaw(1, parameters, functions);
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

void TwistDetection(Model& m) {
  QelFrFObject owner(m.factory.get(), m.newest);
  QelCircle* arc = m.factory->CreateCircle(
      10, QelMathPlane(QelMathPoint(4, -7, 2), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0)), 0,
      kPi / 2);
  const QelChainRef spine = QelChainRef::Adopt(CreateCompositeCurve(arc));
  FrameHolder frame(CreateOrthoMovingFrame(owner, spine.Get(), 1));
  const QelMathInterval domain(0, 1);
  const int curves[1] = {0};
  frame->SetDomains(&domain, 1, curves, curves);
  frame->SetCurrentDomain(0);
  Bend bend(15);
  QelTwistDetectionOnSweep detection(m.factory.get(), &bend.params, &bend.newParams,
                                     bend.multiform.get(), &bend.deriv, &bend.deriv2);
  detection.SetMovingFrame(frame.frame);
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
  return {{[](Model& m) { SpineSmoothing(m, m.newest, 0.3 * kPi / 180, true); }},
          {[](Model& m) {
            SpineSmoothing(m,
                           GetVyrSoftwareConfiguration(QelVyrVersionLevel_Sweep_CombCleaner2 - 1),
                           0.005, false);
          }},
          {DistanceLaws, "LawEquation"},
          {LawExtrapolation},
          {TwistDetection},
          {CanonicRecognition}};
}

}  // namespace galvorn::record_seeds
