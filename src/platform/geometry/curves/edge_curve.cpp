/*
 * Presents curves that parameter maps tie together as one curve, which takes its geometry and its
 * parameters from a reference curve. Construction flattens nested edge curves into a list of
 * members, where a member knows its orientation and the path of maps that leads to it from the
 * edge curve. Converting a parameter walks along these paths from one member to another. The paths
 * point into the stored maps, so those must stay in place once the curves are tied. Pcurves among
 * the components point back to the edge curve from construction until destruction.
 */
#include "galvorn/platform/geometry/edge_curve.h"

#include <algorithm>
#include <cmath>

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/surface.h"
#include "platform/geometry/curves/map_chain.h"

namespace galvorn {
namespace {

using geometry_checks::RaiseBadValueWithDetail;
using geometry_checks::Require;
using geometry_checks::RequireOperand;

// The edge curve works on copies, so the maps passed to the factory need not outlive the call.
std::vector<QelMapX> CopyMaps(std::span<const QelMapX* const> maps) {
  std::vector<QelMapX> copies;
  for (const QelMapX* map : maps) copies.push_back(*RequireOperand(map, "map"));
  return copies;
}

}  // namespace

// Wraps a single curve. Its path is empty, meaning that both share their parameters, so knots and
// limits are taken over unchanged.
QelEdgeCurve::QelEdgeCurve(const QelGeoFactory* factory, const QelCurve* curve)
    : QelCurve(factory), _Members{{this, false, 1, {}}} {
  // Has to come first: it checks `curve` before the lines below dereference it.
  AddComponent(RequireOperand(curve, "curve"), 1, {});
  BindKnots(curve->GetKnotVector());
  curve->CopyLimitsTo(*this, {});
  RegisterWithPCurves();
}

// The first curve of the first map becomes the reference. The edge curve itself is the first
// member, with an empty path and not a leaf, so that conversions can start or end at it.
QelEdgeCurve::QelEdgeCurve(const QelGeoFactory* factory, std::vector<QelMapX> maps, double gap)
    : QelCurve(factory), _Maps(std::move(maps)), _Members{{this, false, 1, {}}}, _Gap(gap) {
  Require(!_Maps.empty(), "number of maps", "0, where at least 1 is needed");
  if (!std::isfinite(gap)) RaiseBadValueWithDetail("gap", "%g is not finite", gap);
  AddComponent(_Maps.front().GetCurve1(), 1, {});
  // The order of the maps matters, as a map must touch a curve already tied. A-B, B-C works; C-D
  // straight after A-B raises, because neither C nor D is known yet.
  for (const QelMapX& map : _Maps) AddTiedComponent(map);
  BindKnots(GetRefCurve()->GetKnotVector());
  DefineLimits(_Maps.front().GetLimits1(), _Maps.front().GetLimits1());
  // Comes last because the steps above may raise. No destructor would then run to take the pointer
  // out of the pcurves again.
  RegisterWithPCurves();
}

// Undoes RegisterWithPCurves, so that no pcurve is left with a pointer to a destroyed edge curve.
QelEdgeCurve::~QelEdgeCurve() {
  for (const QelHold<QelCurve>& component : _Components) {
    // A component is gone only when its factory was closed.
    auto* pcurve = QelCast<QelPCurve>(QelVyrValidObject(component.Get()));
    if (pcurve != nullptr) std::erase(pcurve->_EdgeCurves, this);
  }
}

// Holds the curve as a component and enters it among the members: a plain curve as one leaf, an
// edge curve with all its own members. `path` leads from this edge curve to `curve`.
void QelEdgeCurve::AddComponent(const QelCurve* curve, int orientation,
                                const std::vector<Link>& path) {
  _Components.emplace_back(curve);
  const auto* nested = QelCast<QelEdgeCurve>(curve);
  if (nested == nullptr) {
    _Members.push_back({_Components.back().Get(), true, orientation, path});
    return;
  }
  // Members are copied, so the nested edge curve stays as it is. Its own entry, not a leaf, comes
  // along too, which lets parameters be converted to and from the nested curve itself.
  for (Member member : nested->_Members) {
    member.orientation *= orientation;
    // The nested path starts at the nested edge curve, so the path leading there goes in front:
    // [m1] and [m2] give [m1, m2]. The orientations multiply, and two reversals cancel.
    member.path.insert(member.path.begin(), path.begin(), path.end());
    _Members.push_back(std::move(member));
  }
}

// Ties the one curve of the map that is still unknown to the one that is known.
void QelEdgeCurve::AddTiedComponent(const QelMapX& map) {
  // When the first curve is the new one, the map runs from it towards the known curve and has to
  // be inverted to reach it.
  const bool inverse = !ContainsCurve(map.GetCurve1());
  const QelCurve* newCurve = inverse ? map.GetCurve1() : map.GetCurve2();
  // If both curves are known already, `newCurve` is the second one and is refused here. If neither
  // is, MemberOf raises below.
  Require(!ContainsCurve(newCurve), "curve tied twice",
          "the maps reach a curve of the edge curve again, where each curve is tied once");
  // A copy, not a reference: its path is extended for the new curve, and AddComponent adds to
  // _Members, which may move the entries.
  Member known = MemberOf(inverse ? map.GetCurve2() : map.GetCurve1());
  known.path.push_back({&map, inverse});
  AddComponent(newCurve, known.orientation * map.GetOrientation(), known.path);
}

// Reaches direct components alone. A pcurve inside a nested edge curve is registered with that
// one.
void QelEdgeCurve::RegisterWithPCurves() {
  for (const QelHold<QelCurve>& component : _Components) {
    if (auto* pcurve = QelCast<QelPCurve>(component.Get())) pcurve->_EdgeCurves.push_back(this);
  }
}

const QelEdgeCurve::Member* QelEdgeCurve::FindMember(const QelCurve* curve) const {
  for (const Member& member : _Members) {
    if (member.curve == curve) return &member;
  }
  return nullptr;
}

// The raising form of FindMember, for callers that cannot go on without the member.
const QelEdgeCurve::Member& QelEdgeCurve::MemberOf(const QelCurve* curve) const {
  const Member* member = FindMember(RequireOperand(curve, "curve"));
  Require(member != nullptr, "curve outside the edge curve",
          "a curve that none of its maps ties, where one of its curves is needed");
  return *member;
}

QelCurve* QelEdgeCurve::GetCurve(int* orientation) const {
  return QelEdgeCurveIterator(this).Next(orientation);
}

// Steps through the components, so a nested edge curve comes out whole, unlike in
// QelEdgeCurveIterator, which yields leaves. Null starts the walk, and null comes back after the
// last component or for an unknown curve.
QelCurve* QelEdgeCurve::GetNextCurve(const QelCurve* previous) const {
  if (previous == nullptr) return GetRefCurve();
  for (std::size_t i = 1; i < _Components.size(); ++i) {
    if (_Components[i - 1].Get() == previous) return _Components[i].Get();
  }
  return nullptr;
}

// Looks through the members, so a pcurve within a nested edge curve is found as well. The first
// one on the surface wins.
QelPCurve* QelEdgeCurve::GetPCurve(const QelSurface* surface) const {
  for (const Member& member : _Members) {
    auto* pcurve = QelCast<QelPCurve>(member.curve);
    if (pcurve != nullptr && pcurve->GetSupport() == surface) return pcurve;
  }
  return nullptr;
}

// Visits the maps between two members in the order in which they apply. From path [m1, m2] to path
// [m1, m3] the shared m1 is skipped: m2 is visited with its direction flipped, then m3 as stored.
// Between a member and itself nothing is visited.
template <class Visitor>
void QelEdgeCurve::WalkBetween(const Member& from, const Member& to, Visitor visit) {
  // Back from `from` to where the two paths fork, then on to `to`.
  const auto fork =
      std::mismatch(from.path.begin(), from.path.end(), to.path.begin(), to.path.end());
  for (auto link = from.path.end(); link != fork.first;) {
    --link;
    visit(*link->map, !link->inverse);
  }
  for (auto link = fork.second; link != to.path.end(); ++link) visit(*link->map, link->inverse);
}

// Sends the value through the maps, then picks the arc where the result may lie on a knot.
QelCrvParam QelEdgeCurve::ConvertParam(const QelCrvParam& param, const QelCurve* from,
                                       const QelCurve* to) const {
  const Member& source = MemberOf(from);
  const Member& target = MemberOf(to);
  double value = param.GetParam();
  WalkBetween(source, target, [&](const QelMapX& map, bool inverse) {
    value = (inverse ? map.EvalInverse(value) : map.Eval(value))[0];
  });

  // Should the result fall on a knot, it stays on the side of the curve that `param` is on.
  const QelCrvParam converted = to->CreateParam(value);
  // Without knots there are no sides to choose between.
  if (to->GetKnotVector() == nullptr) return converted;
  // The arc has to be read on the knots of the source, so the parameter is first bound to the
  // reference of `from`.
  QelCrvParam onSource = param;
  onSource.SetReference(from->GetParamReference());
  // On a knot, a left arc means that the curve is reached from below. The high end of the limits
  // counts as such too, since the curve lies below it.
  const bool comesFromBelow = onSource.GetArc() < onSource.OnRightArc().GetArc() ||
                              param.GetParam() == from->GetLimits().GetHighValue();
  const bool isReversed = source.orientation != target.orientation;
  // Opposed orientations swap the sides. Under t -> 10 - t the values just below 5 land just above
  // 5, so a parameter on the left arc must not be put on the left arc there.
  return comesFromBelow != isReversed ? converted.OnLeftArc() : converted;
}

void QelEdgeCurve::ConvertParam(const QelCrvParam& param, const QelCurve* from, const QelCurve* to,
                                QelCrvParam& converted) const {
  converted = ConvertParam(param, from, to);
}

// Chains the same maps in the same order as ConvertParam, but works on bare values and chooses no
// side at a knot. The caller owns the result.
QelMathFunctionX* QelEdgeCurve::CreateParamMap(const QelCurve* from, const QelCurve* to) const {
  auto chain = std::make_unique<curves::MapChain>();
  WalkBetween(MemberOf(from), MemberOf(to),
              [&](const QelMapX& map, bool inverse) { chain->Append(map, inverse); });
  return chain.release();
}

// The edge curve is a member of itself, so the ends of its maximal limits convert like any other
// parameter.
QelCrvLimits QelEdgeCurve::GetMapLimits(const QelCurve* from) const {
  const QelCrvLimits maximal = GetMaxLimits();
  return {ConvertParam(maximal.GetLow(), this, from), ConvertParam(maximal.GetHigh(), this, from)};
}

// The parameter passes unconverted because the edge curve is bound to the knots of its reference
// curve.
void QelEdgeCurve::EvalDerivatives(const QelCrvParam& param, int order,
                                   QelCrvDerivatives& values) const {
  GetRefCurve()->EvalDerivatives(param, order, values);
}

double QelEdgeCurve::GetPeriod() const { return GetRefCurve()->GetPeriod(); }

void QelEdgeCurve::GetArcEquations(int arc, const QelMathFunctionX*& x, const QelMathFunctionX*& y,
                                   const QelMathFunctionX*& z) const {
  GetRefCurve()->GetArcEquations(arc, x, y, z);
}

QelMathCurve* QelEdgeCurve::GetMathCurve() const { return GetRefCurve()->GetMathCurve(); }

bool QelEdgeCurve::IsStraight() const { return GetRefCurve()->IsStraight(); }

// The first component that knows a plane decides.
QelPlane* QelEdgeCurve::GetSupportPlane() const {
  for (const QelHold<QelCurve>& component : _Components) {
    if (QelPlane* plane = component->GetSupportPlane()) return plane;
  }
  return nullptr;
}

int QelEdgeCurve::CountSamplingSteps(const QelCrvLimits& piece) const {
  return GetRefCurve()->CountSamplingSteps(piece);
}

// Asks for the public box, not ComputeBox, so the reference curve still fits the limits to its own
// range.
QelMathBox QelEdgeCurve::ComputeBox(const QelCrvLimits& limits) const {
  return GetRefCurve()->GetBoundingBox(limits);
}

QelPCurve* QelEdgeCurve::ProjectOnPlane(const QelPlane& plane, QelMathTransformation1D& map) const {
  return GetRefCurve()->ProjectOnPlane(plane, map);
}

std::vector<QelGeometry*> QelEdgeCurve::GetRemovableComponents() const {
  std::vector<QelGeometry*> components;
  for (const QelHold<QelCurve>& component : _Components) components.push_back(component.Get());
  return components;
}

void QelEdgeCurve::Dump(QelVyrOutput& output) const {
  QelCurve::Dump(output);
  for (const QelHold<QelCurve>& component : _Components) {
    output << "  component " << component->IsA() << " #" << component->GetPersistentTag()
           << ", orientation " << GetCurveOrientation(component.Get()) << "\n";
  }
}

// Keeps the order of the maps, on which tying the curves of the image depends. The parameter maps
// of both curves go in, as cloning may change their parameters.
std::vector<QelMapX> QelEdgeCurve::ImagesOfMaps(QelCloneManager& manager) const {
  std::vector<QelMapX> images;
  for (const QelMapX& map : _Maps) {
    const QelCurve* image1 = manager.ImageOfComponent(map.GetCurve1());
    const QelCurve* image2 = manager.ImageOfComponent(map.GetCurve2());
    images.push_back(map.Transferred(image1, manager.GetParameterMap(map.GetCurve1()), image2,
                                     manager.GetParameterMap(map.GetCurve2())));
  }
  return images;
}

// The parameters are those of the reference curve, so its parameter map holds for the edge curve
// too. It is recorded for this curve before the limits are carried over with it.
QelEdgeCurve* QelEdgeCurve::CompleteImage(QelEdgeCurve* image, QelCloneManager& manager) const {
  const QelMathTransformation1D map = manager.GetParameterMap(GetRefCurve());
  manager.SetParameterMap(this, map);
  CopyLimitsTo(*image, map);
  return image;
}

QelCrvLimits QelSimCurve::MaxLimits() const {
  // A periodic window is the sim curve's own, as it moves with its own limits.
  if (GetRefCurve()->IsPeriodic()) return QelCurve::MaxLimits();
  // The sim curve may reach beyond its reference curve: own limits 0 to 10 and maximal limits 2 to
  // 12 there give 0 to 12.
  QelCrvLimits maximal = GetLimits();
  maximal.SetToUnion(GetRefCurve()->GetMaxLimits());
  // The union takes in limits of another curve, so the result is bound again to this curve's own
  // reference.
  maximal.SetReference(GetParamReference());
  return maximal;
}

QelGeometry* QelSimCurve::CreateImage(QelCloneManager& manager) const {
  return CompleteImage(
      manager.GetFactory()->CreateSimCurve(manager.ImageOfComponent(GetRefCurve())), manager);
}

QelGeometry* QelMergedCurve::CreateImage(QelCloneManager& manager) const {
  // The gap is a length and scales with the geometry: 0.01 under a ratio of 2 becomes 0.02.
  const double gap = GetGap() * manager.GetScaleRatio();
  return CompleteImage(manager.GetFactory()->Make<QelMergedCurve>(ImagesOfMaps(manager), gap),
                       manager);
}

QelGeometry* QelIntersectionCurve::CreateImage(QelCloneManager& manager) const {
  const double gap = GetGap() * manager.GetScaleRatio();
  return CompleteImage(manager.GetFactory()->Make<QelIntersectionCurve>(ImagesOfMaps(manager), gap),
                       manager);
}

// Passes over the entries of edge curves, both the walked one and nested ones. `orientation` is
// written only when a curve is returned, and a null edge curve gives null at once.
QelCurve* QelEdgeCurveIterator::Next(int* orientation) {
  while (_EdgeCurve != nullptr && _Position < _EdgeCurve->_Members.size()) {
    const QelEdgeCurve::Member& member = _EdgeCurve->_Members[_Position++];
    if (!member.isLeaf) continue;
    if (orientation != nullptr) *orientation = member.orientation;
    return member.curve;
  }
  return nullptr;
}

QelSimCurve* QelGeoFactory::CreateSimCurve(const QelCurve* curve) const {
  return Make<QelSimCurve>(curve);
}

QelMergedCurve* QelGeoFactory::CreateMergedCurve(std::span<const QelMapX* const> maps,
                                                 double gap) const {
  return Make<QelMergedCurve>(CopyMaps(maps), gap);
}

QelIntersectionCurve* QelGeoFactory::CreateIntersectionCurve(std::span<const QelMapX* const> maps,
                                                             double gap) const {
  return Make<QelIntersectionCurve>(CopyMaps(maps), gap);
}

// The three spans run in parallel: entry i of each describes curve i.
QelEdgeCurve* QelGeoFactory::CreateEdgeCurve(std::span<QelCurve* const> curves,
                                             std::span<const QelCrvLimits> limits,
                                             std::span<const int> orientations, double gap) const {
  if (curves.empty() || limits.size() != curves.size() || orientations.size() != curves.size()) {
    geometry_checks::RaiseBadValueWithDetail(
        "number of curves",
        "%zu curves, %zu limits and %zu orientations, where at least 1 and as "
        "many of each are needed",
        curves.size(), limits.size(), orientations.size());
  }
  // With one curve there is nothing to tie, so neither the gap nor the orientation plays a part.
  if (curves.size() == 1) {
    QelSimCurve* simCurve = CreateSimCurve(curves[0]);
    simCurve->SetLimits(limits[0]);
    return simCurve;
  }
  std::vector<QelMapX> maps;
  // All maps start at curves[0], so a map always touches a curve already tied, as the constructor
  // demands. Orientations are relative to the first curve: -1 and -1 give 1.
  for (std::size_t i = 1; i < curves.size(); ++i) {
    maps.push_back(QelLinearMapX(curves[0], limits[0], curves[i], limits[i], gap,
                                 orientations[0] * orientations[i]));
  }
  return Make<QelMergedCurve>(std::move(maps), gap);
}

}  // namespace galvorn
