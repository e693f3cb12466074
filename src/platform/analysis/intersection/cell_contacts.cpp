#include "platform/analysis/intersection/cell_contacts.h"

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/numerics/solver/bracketed.h"
#include "platform/analysis/search/gap_descent.h"

namespace galvorn::analysis {
namespace {

constexpr int kMaxContactNewtonSteps = 12;
/// A crossing that lies so many tolerances outside the cell leaves no contact in it.
constexpr double kClearTolerances = 4;
/// Steps have come to rest against a side when they move by less than this share of that miss.
constexpr double kRestShare = 0.01;

constexpr int kScanSteps = 12;

/// A contact with what tells on which side of it the interesting ones lie.
struct Probe {
  Contact contact;
  double height;    ///< above the tangent plane of the foot
  double climb;     ///< its derivative
  double approach;  ///< the derivative of half the squared distance
};

Probe ProbeAt(const CellContacts& pair, double t, const UV& guess) {
  const CurveJet curve = pair.curve.Eval(pair.piece, t, 1);
  const GapMinimum foot = DescendOnSurface(pair.surface, pair.cell, curve.point, guess);
  const SurfaceJet surface = EvalSurface(pair.surface, pair.cell, foot.at, 1);
  QelMathVector normal = surface.du.Cross(surface.dv);
  normal.NormalizeOrZero();
  const QelMathVector gap = curve.point - surface.point;
  return {{t, foot.at, curve.point, foot.distance},
          gap.Dot(normal),
          curve.d1.Dot(normal),
          gap.Dot(curve.d1)};
}

/// The probe between two others at which one of its quantities changes sign, if it does.
std::optional<Probe> SignChange(const CellContacts& pair, const Probe& a, const Probe& b,
                                double Probe::*quantity) {
  if (!(a.*quantity * b.*quantity < 0)) return std::nullopt;
  UV guess = a.contact.foot;
  const auto value = [&](double t) {
    const Probe probe = ProbeAt(pair, t, guess);
    guess = probe.contact.foot;
    return probe.*quantity;
  };
  return ProbeAt(
      pair, FindBracketedRoot(value, a.contact.t, b.contact.t, a.*quantity, b.*quantity).x, guess);
}

void Keep(const CellContacts& pair, const std::optional<Probe>& probe) {
  if (probe && probe->contact.distance <= pair.tolerance) {
    pair.contacts.push_back(pair.ThroughTheGrain(probe->contact));
  }
}

void ScanBetween(const CellContacts& pair, const Probe& a, const Probe& b) {
  if (const std::optional<Probe> extremum = SignChange(pair, a, b, &Probe::climb)) {
    Keep(pair, extremum);
    Keep(pair, SignChange(pair, a, *extremum, &Probe::height));
    Keep(pair, SignChange(pair, *extremum, b, &Probe::height));
  } else {
    Keep(pair, SignChange(pair, a, b, &Probe::height));
  }
  // Beyond a side of the cell, the distance is not the height.
  const auto isBeside = [&](const Probe& probe) {
    return probe.contact.distance - std::abs(probe.height) > TieLength(Magnitude(a.contact.point));
  };
  if (a.approach < 0 && (isBeside(a) || isBeside(b))) {
    Keep(pair, SignChange(pair, a, b, &Probe::approach));
  }
}

}  // namespace

bool CellContacts::Cross(double t, UV at) const {
  for (int step = 0; step < kMaxContactNewtonSteps; ++step) {
    const CrossingJets jets = JetsAt(t, at);
    const double rounding = 4 * kEpsilon *
                            (jets.magnitude + jets.speeds[0] * std::abs(t) +
                             jets.speeds[1] * std::abs(at.u) + jets.speeds[2] * std::abs(at.v));
    if (jets.gap.Norm() <= rounding) {
      contacts.push_back(ThroughTheGrain({t, at, jets.point, jets.gap.Norm()}));
      return true;
    }
    const std::optional<NewtonMove> move = Step(jets, t, at);
    if (!move) return false;
    if (move->moved <= kRestShare * move->miss) return move->miss > kClearTolerances * tolerance;
  }
  return false;
}

CellContacts::CrossingJets CellContacts::JetsAt(double t, const UV& at) const {
  const CurveJet c = curve.Eval(piece, t, 1);
  const SurfaceJet s = EvalSurface(surface, cell, at, 1);
  return {c.point,
          c.point - s.point,
          c.d1,
          s.du,
          s.dv,
          {c.d1.Norm(), s.du.Norm(), s.dv.Norm()},
          Magnitude(c.point)};
}

// Cramer's rule on du Su + dv Sv - dt C' = gap, each value held to its range.
std::optional<CellContacts::NewtonMove> CellContacts::Step(const CrossingJets& jets, double& t,
                                                           UV& at) const {
  const QelMathVector axes[] = {jets.dv.Cross(jets.du), jets.dv.Cross(jets.d1),
                                jets.d1.Cross(jets.du)};
  const double determinant = jets.du.Dot(axes[1]);
  if (determinant == 0) return std::nullopt;
  double* values[] = {&t, &at.u, &at.v};
  const QelMathInterval* ranges[] = {&range, &cell.u, &cell.v};
  NewtonMove move;
  for (int k = 0; k < 3; ++k) {
    const double wanted = *values[k] + jets.gap.Dot(axes[k]) / determinant;
    const double next = ranges[k]->Clamp(wanted);
    move.moved += std::abs(next - *values[k]) * jets.speeds[k];
    move.miss = std::max(move.miss, std::abs((wanted - next) * determinant) / axes[k].Norm());
    *values[k] = next;
  }
  if (!std::isfinite(move.moved)) return std::nullopt;
  return move;
}

// Within a coarse grain of the parameters a contact settled to it, by Newton's steps or by the
// feet of the scan, may lie a few resolutions from the true one; the steps go on while they bring
// the two places nearer, up to the rounding of the coordinates.
Contact CellContacts::ThroughTheGrain(Contact nearest) const {
  if (descent.grain != DescentGrain::kWalkedThrough) return nearest;
  double t = nearest.t;
  UV at = nearest.foot;
  for (int step = 0; step < kMaxContactNewtonSteps; ++step) {
    const CrossingJets here = JetsAt(t, at);
    const double grain = here.speeds[0] * std::abs(t) + here.speeds[1] * std::abs(at.u) +
                         here.speeds[2] * std::abs(at.v);
    if (step == 0 && !IsCoarseGrain(grain, here.magnitude)) return nearest;
    if (here.gap.Norm() <= 4 * kEpsilon * here.magnitude) break;
    const std::optional<NewtonMove> move = Step(here, t, at);
    if (!move || move->moved == 0) break;
    const CrossingJets next = JetsAt(t, at);
    if (!(next.gap.Norm() < nearest.distance)) break;
    nearest = {t, at, next.point, next.gap.Norm()};
  }
  return nearest;
}

void CellContacts::Scan() const {
  const double noise = curve.Curve().Tolerance().GetNoiseLength();
  Probe before = ProbeAt(*this, range.GetStart(), cell.At(0.5, 0.5));
  Keep(*this, before);
  for (int step = 1; step <= kScanSteps; ++step) {
    const double ratio = static_cast<double>(step) / kScanSteps;
    const Probe after =
        ProbeAt(*this, AtRatio(range.GetStart(), range.GetEnd(), ratio), before.contact.foot);
    Keep(*this, after);
    // Where the curve lies in the surface, the signs are those of the rounding.
    if (std::max(before.contact.distance, after.contact.distance) > noise) {
      ScanBetween(*this, before, after);
    }
    before = after;
  }
}

}  // namespace galvorn::analysis
