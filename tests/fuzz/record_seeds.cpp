// Writes one record of each recordable operator into a folder of its own, as the first corpus of
// the record fuzzer: `record_seeds DIR` makes DIR/<operator>/seed-<n>. This file holds the seeds
// of the curve side and the writer; the surface and sweep folders have theirs beside it.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

#include "galvorn/core/clamping.h"
#include "galvorn/curve/approximation/smooth_curve.h"
#include "galvorn/curve/approximation/splines_of_edges.h"
#include "galvorn/curve/cleaning/cleaner/cleaner.h"
#include "galvorn/curve/cleaning/cleaner/cleaner_v2.h"
#include "galvorn/curve/cleaning/improvement/curves_improvement.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/conversion/curve_fitting.h"
#include "galvorn/curve/conversion/point_interpolation.h"
#include "galvorn/curve/editing/interprox.h"
#include "galvorn/curve/editing/similar_curve.h"
#include "galvorn/curve/editing/vertex_modification.h"
#include "galvorn/curve/editing/vertex_smoothing.h"
#include "galvorn/curve/scan/smoothing_operator.h"
#include "galvorn/extrusion/extruded.h"
#include "galvorn/extrusion/extruder_factories.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/helix.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/replay/record.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/topology/body.h"
#include "galvorn/platform/topology/builders.h"
#include "galvorn/platform/topology/top_data.h"
#include "seeds.h"

namespace galvorn::record_seeds {
namespace {

/// An uneven wave of `count` points, away from the origin.
QelMathSetOfPointsND Wave(int count) {
  QelMathSetOfPointsND points(3);
  for (int k = 0; k < count; ++k) {
    // Needs a count of at least 2: with 1 the division is 0/0 and the point is NaN. With 12, t
    // goes from 0 to exactly 1 in steps of 1/11, so x runs from 7 to 107.
    const double t = double(k) / (count - 1);
    // The squared t makes the wave quicken: the sine's angle grows by 1.25 over the first half and
    // by 3.75 over the second.
    points.AddPoint(QelMathPoint(7 + 100 * t, -3 + 20 * std::sin(5 * t * t), 4 + 6 * t));
  }
  return points;
}

// The factory chooses the parameters of the curve, so callers ask it for its limits rather than
// assume them.
QelNurbsCurve* Through(const Model& model, std::initializer_list<QelMathPoint> points) {
  QelMathSetOfPointsND set(3);
  for (const QelMathPoint& point : points) set.AddPoint(point);
  return model.factory->CreateInterpolatingCurve(set);
}

QelNurbsCurve* Bezier7(const Model& model) {
  std::vector<QelMathPoint> poles;
  // One arc of degree 7 takes 7 + 1 = 8 poles; the count here and the degree below change
  // together. The arc runs over [2, 6], not [0, 1].
  for (int i = 0; i < 8; ++i)
    poles.emplace_back(3 + 4.0 * i, 2 * std::sin(0.9 * i) + 0.3 * i, 1.5 * std::cos(0.7 * i));
  return model.factory->CreateNurbsCurve(QelKnotVector::CreateOneArc(7, 2, 6), false, poles);
}

/// Two curves of a chain with a gap of 5e-4 and a small kink between them.
std::vector<QelCurve*> KinkedPair(const Model& model) {
  return {Through(model, {{0, 0, 0}, {4, 2, 0}, {8, 1, 1}, {10, 0, 1}}),
          Through(model, {{10.0005, 0, 1}, {13, -1.1, 1.5}, {16, 0, 2}, {20, 2, 2}})};
}

void Fitting(Model& m) {
  // The start point lies 10 from the axis through the origin, which makes that the helix's radius.
  const QelHelix* helix = m.factory->CreateHelix(
      QelMathLine(QelMathPoint(), QelMathVector(0, 0, 1)), QelMathPoint(10, 0, 0), 0, 3, 12, 1);
  std::unique_ptr<QelCrvFittingToNurbsCrv> fitting(QelCreateCrvFittingToNurbsCrv(
      m.factory.get(), m.newest, helix, helix->GetLimits(), 1e-3, 0, QelSkillAdvanced));
  // The answer is not fetched: main keeps just the records that the recorder hands over once the
  // seed function has returned.
  fitting->Run();
}

void Interpolation(Model& m) {
  const QelMathSetOfPointsND points = Wave(12);
  // Runs, and records itself, at creation.
  const std::unique_ptr<QelInterpolPtToNurbsCrv> interpolation(
      QelCreateInterpolPtToNurbsCrv(m.factory.get(), m.newest, &points, 0, 1, 2));
}

void ScanSmoothing(Model& m) {
  // Passed by address and still needed at Run, so the points are declared before the operator and
  // destroyed after it.
  QelMathSetOfPointsND points = Wave(60);
  std::unique_ptr<QelFrFSmoothingOper> smoothing(
      QelFrFCreateSmoothingOper(m.factory.get(), m.newest, &points));
  // Set before Run, which is the call that smooths.
  smoothing->SetTolerance(0.05, QelFrFTestMaxDeviation);
  smoothing->Run();
}

void CurveSmoothing(Model& m) {
  const QelMathSetOfPointsND points = Wave(14);
  QelNurbsCurve* wave = m.factory->CreateInterpolatingCurve(points);
  std::unique_ptr<QelSmoothCurve> smoothing(
      QelCreateSmoothCurve(m.factory.get(), wave, wave->GetLimits(), 3, 0.05, m.newest));
  smoothing->Run();
}

void SimilarCurve(Model& m) {
  // The last point of this curve, (9, 3, 2), is the first of the next one, so the two form a chain
  // without a gap.
  QelCurve* a = Through(m, {{0, 0, 1}, {3, 2, 1}, {6, 1, 2}, {9, 3, 2}});
  QelCurve* b = Through(m, {{9, 3, 2}, {12, 4, 3}, {14, 5, 3}, {17, 2, 4}});
  // Copies with names, because the list below holds pointers to them; they have to live until Run
  // is over.
  QelCrvLimits la = a->GetLimits(), lb = b->GetLimits();
  std::unique_ptr<QelFrFSimilarCurve> similar(
      QelCreateFrFSimilarCurve(m.factory.get(), m.newest, QelList<QelCurve*>{a, b},
                               QelList<QelCrvLimits*>{&la, &lb}, QelRawCollint{1, 1}));
  // Just the end is imposed, the start being null. It lies 1 away from the chain's own end (17, 2,
  // 4) along each axis.
  const QelMathPoint end(18, 1, 5);
  similar->SetPointsOnSimilarCurve(nullptr, &end);
  similar->Run();
}

void VertexEditing(Model& m) {
  QelMathSetOfVectors moves;
  // One move for each of the eight poles of Bezier7; the first is (0, -0.5, 0.4).
  for (int i = 0; i < 8; ++i)
    moves.AddVector(QelMathVector(0.6 * std::sin(1.7 * i), -0.5 * std::cos(0.9 * i), 0.4));
  // Both run, and record themselves, at creation.
  const std::unique_ptr<QelCrvVertexG2Modification> modification(
      QelCreateCrvVertexG2Modification(m.factory.get(), m.newest, Bezier7(m), 2, 1, &moves));
  // Takes a newly built curve, so its input does not depend on what the modification did to the
  // other one.
  const std::unique_ptr<QelCrvVertexSmoothing> smoothing(
      QelCreateCrvVertexSmoothing(Bezier7(m), 0.5, nullptr, QelSkillBasic));
}

void Interprox(Model& m) {
  QelMathSetOfPointsND points(3);
  for (const QelMathPoint& point : {QelMathPoint(3, 1, 0.5), QelMathPoint(6, 2.5, 1)})
    points.AddPoint(point);
  // The two operators below share the points and the impositions and differ in these numbers: the
  // first gets 0.5, 0.5 and 0, the second 0 three times.
  const double tension = 0.5, zero = 0;
  const int impositions[2] = {1, 0};
  // Runs, and records itself, at creation.
  const std::unique_ptr<QelInterproxCrv> interprox(QelCreateInterproxCrv(
      m.factory.get(), m.newest, QelList<QelCurve*>{Through(m, {{0, 0, 0}, {5, 2, 1}, {10, 0, 0}})},
      &points, nullptr, tension, tension, zero, impositions));
  // Without energy: the cubic through five points leaves poles that the two points do not decide,
  // which take a little energy; the polyline's free pole they decide.
  QelNurbsCurve* polyline = m.factory->CreateNurbsCurve(
      QelKnotVector::CreateClamped(1, std::vector<double>{0, 0.4, 1}, 1), false,
      std::vector<QelMathPoint>{{0, 0, 0}, {4, 1, 0}, {10, 0, 0}});
  // Two curves go in together here. Degree 1 on the knots 0, 0.4 and 1 gives the polyline three
  // poles, so (4, 1, 0) is the single one between its ends.
  const std::unique_ptr<QelInterproxCrv> fit(QelCreateInterproxCrv(
      m.factory.get(), m.newest,
      QelList<QelCurve*>{Through(m, {{0, 0, 0}, {2, 1, 0}, {5, 2, 1}, {8, 1, 0}, {10, 0, 0}}),
                         polyline},
      &points, nullptr, zero, zero, zero, impositions));
}

void Clamping(Model& m) {
  const double knots[] = {-0.5, -0.2, 0, 0.4, 1, 1.3, 1.6, 2};
  std::vector<double> poles, weights;
  for (int i = 0; i < 8; ++i) {
    // Poles are laid out flat, three coordinates after each other, so eight poles make 24 numbers
    // beside eight weights.
    poles.insert(poles.end(), {2.0 * i, 3 * std::sin(1.3 * i), std::cos(0.7 * i * i)});
    // Stays between 0.8 and 1.6 whatever the sine gives, so no weight is zero or negative.
    weights.push_back(1.2 + 0.4 * std::sin(2.1 * i));
  }
  // The curve is of no use once the call is recorded, so it is deleted at once; a null result
  // would be harmless to delete.
  delete QelMakeNurbsCurveClamped(m.factory.get(), m.newest, 4, 8, knots, 3, 1, 0, 2, 4,
                                  poles.data(), weights.data(), 1e-9);
}

void Cleaners(Model& m) {
  // The cleaner gets the bare pointer, so this reference is declared first and outlives it.
  const QelChainRef first = QelMakeForwardChain(KinkedPair(m), m.newest);
  std::unique_ptr<QelCCVCleaner> cleaner(CreateCCVCleaner(m.factory.get(), first.Get()));
  // The temporary reference takes over the cleaned chain and lets it go at the end of the
  // statement. This cleaner has no separate Run call, unlike the second one.
  QelChainRef::Adopt(cleaner->GetCleanedCCV());
  // A new pair of curves, so the second cleaner starts from the same gap and kink whatever the
  // first did to its own.
  const QelChainRef second = QelMakeForwardChain(KinkedPair(m), m.newest);
  std::unique_ptr<QelCCVCleanerV2> cleanerV2(
      CreateCCVCleanerV2(m.factory.get(), m.newest, second.Get()));
  cleanerV2->SetAngleTol(0.7);
  cleanerV2->Run();
  QelChainRef::Adopt(cleanerV2->GetCleanedCCV());
}

void Improvement(Model& m) {
  QelListPtrQelCurve chain;
  for (QelCurve* curve : KinkedPair(m)) chain.Append(curve);
  const std::unique_ptr<QelCurvesImprovement> improvement(
      QelPrivCreateCurvesImprovement(m.newest, m.factory.get(), &chain, nullptr, nullptr));
  // Twice the gap of 5e-4 between the curves, so the gap lies below this threshold. The
  // deformation allowed further down, 0.01, is twenty times the gap.
  improvement->SetG0Threshold(1e-3);
  improvement->SetG1Threshold(2);
  improvement->SetMaxDeformation(0.01);
  improvement->Run();
}

void SplinesOfEdges(Model& m) {
  const QelMathPlane plane(QelMathPoint(3, -4, 7), QelMathI, QelMathJ);
  // A quarter turn that starts at 0.3, so neither end falls on an axis of the plane.
  QelCircle* circle = m.factory->CreateCircle(50, plane, 0.3, 0.3 + std::numbers::pi / 2);
  // The lists run in parallel, with one entry for each curve; the wire therefore has one edge,
  // which is asked for below as number 1.
  QelBody* wire = QelCreateWireBody(m.factory.get(), {circle}, {circle->GetLimits()}, {1}, false);
  QelTopData data{m.newest};
  std::unique_ptr<QelFrFConversionServicesToSplines> conversion(
      QelCreateConversionServicesToSplines(m.factory.get(), &data, wire->GetWire()->GetEdge(1)));
  conversion->SetConversioParams(0.01, 20, 5);
  conversion->Run();
}

/// The meridian between a cylinder and a slanted plane, and the corner of a sharp junction.
void Extrusion(Model& m) {
  QelCylinder* cylinder =
      m.factory->CreateCylinder(QelMathAxis(), 5, -10, 10, 0, 2 * std::numbers::pi);
  QelPlane* slanted = m.factory->CreatePlane(
      QelMathPlane(QelMathPoint(0, 0, 0), QelMathVector(2, 0, 1), QelMathVector(0, 1, 0)));
  // Wide enough for the whole intersection: it reaches at most sqrt(5² + 2.5²), about 5.6, from
  // the plane's origin.
  slanted->SetLimits(QelSurLimits(-20, -20, 20, 20));
  std::unique_ptr<QelExtruderByLine> meridian(
      QelCreateExtruder(m.factory.get(), QelMathPoint(0, 0, 0), m.newest));
  QelSetOfSurParams onCylinder, onPlane;
  for (const double angle : {0.4, 1.9}) {
    // The plane is z = x / 2, so a point of the cylinder at this angle is on both surfaces when z
    // is 2.5 cos. For 0.4 that is about (4.61, 1.95, 2.30). Each surface can then give its own
    // parameter for the same point.
    const QelMathPoint at(5 * std::cos(angle), 5 * std::sin(angle), 2.5 * std::cos(angle));
    QelSurParam a, b;
    cylinder->GetParam(at, a);
    slanted->GetParam(at, b);
    onCylinder.Append(a);
    onPlane.Append(b);
  }
  QelSurface* surfaces[2] = {cylinder, slanted};
  // The operator fills these outputs in, so they start as null. Of them, just the cutting
  // parameters are deleted here.
  QelEdgeCurve* curve = nullptr;
  QelPCurve* pcurves[2] = {nullptr, nullptr};
  QelPointOnEdgeCurve* points[2] = {nullptr, nullptr};
  QelSetOfCrvParams* cutting = nullptr;
  meridian->CreateC0MeridianCurve(surfaces, 2, onCylinder, onPlane, nullptr, curve, pcurves, points,
                                  cutting);
  delete cutting;

  const QelMathPoint corner(2, -1, 0.5);
  // Both have length 1, as 0.25 + 0.75 = 1, and they are 60 degrees apart: the guide turns by that
  // much at the corner.
  const QelMathVector d1(1, 0, 0), d2(0.5, std::sqrt(0.75), 0);
  std::unique_ptr<QelExtruderByLine> extruder(QelCreateExtruder(m.factory.get(), corner, m.newest));
  QelEdgeCurve* first = m.factory->CreateSimCurve(m.factory->CreateLine(corner - d1 * 6, corner));
  QelEdgeCurve* second = m.factory->CreateSimCurve(m.factory->CreateLine(corner, corner + d2 * 7));
  // The profile starts away from the corner, by (0.4, -1.3, 1), so it does not touch the guide
  // there.
  QelEdgeCurve* profile = m.factory->CreateSimCurve(m.factory->CreateLine(
      corner + QelMathVector(0.4, -1.3, 1), corner + QelMathVector(0.9, 0.6, 4)));
  // The end of the first line and the start of the second are the same place; the macro point
  // joins the two into one corner.
  QelPoint* ends[2] = {m.factory->CreatePointOnEdgeCurve(first, first->GetEndLimit(), first),
                       m.factory->CreatePointOnEdgeCurve(second, second->GetStartLimit(), second)};
  QelMacroPoint* cornerPoint = m.factory->CreateMacroPoint(ends);
  QelPoint* on = m.factory->CreatePointOnEdgeCurve(profile, profile->GetStartLimit(), profile);
  QelMacroPoint* profileEnd = m.factory->CreateMacroPoint(std::span<QelPoint* const>(&on, 1));
  const auto make = [&](QelGeometry* p, QelGeometry* c, QelListPtrQelPGMExtruded related,
                        QelPGMExtruder::Continuity k) {
    QelListPtrQelGeometry geometries;
    QelRawCollint signs;
    // Keeps the geometries and the signs as long as the list of related pieces, one null and one 1
    // for each. Without related pieces all three are empty.
    for (int i = 0; i < related.Size(); ++i) geometries.Append(nullptr), signs.Append(1);
    return std::unique_ptr<QelPGMExtruded>(
        extruder->CreateExtruded(p, nullptr, c, nullptr, related, geometries, signs, k));
  };
  // Built from the sides inwards, as each later piece takes bare pointers to earlier ones. The
  // declaration order also matters at the end: locals are destroyed in reverse, so a piece goes
  // before those it refers to.
  auto side1 = make(profile, first, {}, QelPGMExtruder::C1);
  auto side2 = make(profile, second, {}, QelPGMExtruder::C1);
  auto junction = make(profile, cornerPoint, {side1.get(), side2.get()}, QelPGMExtruder::C0);
  auto parallel1 = make(profileEnd, first, {side1.get()}, QelPGMExtruder::C1);
  auto parallel2 = make(profileEnd, second, {side2.get()}, QelPGMExtruder::C1);
  auto point = make(profileEnd, cornerPoint, {parallel1.get(), parallel2.get(), junction.get()},
                    QelPGMExtruder::C0);
  // Only the last piece is asked for its result; it is linked to the junction and both parallels,
  // and through them to the two sides.
  point->GetResult();
}

}  // namespace

std::vector<Seed> CurveSeeds() {
  // No entry gives a keep name, so the outermost recordable runs of each function are what is
  // recorded.
  return {{Fitting},      {Interpolation}, {ScanSmoothing},  {CurveSmoothing},
          {SimilarCurve}, {VertexEditing}, {Interprox},      {Clamping},
          {Cleaners},     {Improvement},   {SplinesOfEdges}, {Extrusion}};
}

}  // namespace galvorn::record_seeds

int main(int argc, char** argv) {
  using namespace galvorn;
  using namespace galvorn::record_seeds;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  std::vector<Seed> seeds = CurveSeeds();
  for (auto more : {SurfaceSeeds, SweepSeeds}) {
    for (Seed& seed : more()) seeds.push_back(std::move(seed));
  }
  int written = 0;
  const auto keep = [&](const QelVyrRecord& record) {
    // One counter serves all folders, so numbers are unique but have gaps within a folder: records
    // of A, B and A become A/seed-0, B/seed-1 and A/seed-2. A second run into the same folder
    // overwrites files of the same name.
    const std::filesystem::path folder = std::filesystem::path(argv[1]) / record.operatorId.str();
    std::filesystem::create_directories(folder);
    const QelBytes bytes = record.ToBytes();
    std::ofstream(folder / ("seed-" + std::to_string(written++)), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  };
  for (const Seed& seed : seeds) {
    // Each seed gets its own factory, so nothing built by one is seen by the next. It lives until
    // the seed's records are written.
    Model model;
    QelVyrReplayRecord::Start(seed.keepName);
    try {
      seed.make(model);
    } catch (const QelError& error) {
      std::fprintf(stderr, "a seed raised: %s\n", error.what());
    }
    // Outside the try, so the recorder is stopped after a QelError too, and whatever was recorded
    // before the error is still written.
    for (const QelVyrRecord& record : QelVyrReplayRecord::Stop().records) keep(record);
  }
  // These functions return their record themselves, so the recorder is neither started nor
  // stopped.
  for (const auto& write : WrittenSeeds()) {
    Model model;
    keep(write(model));
  }
  std::printf("%d records written\n", written);
  // An empty corpus counts as a failure: 1 here, against 2 for wrong arguments. A seed that raised
  // does not change the exit code as long as some record was written.
  return written > 0 ? 0 : 1;
}
