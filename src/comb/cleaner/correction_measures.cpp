// The comb cleaner's measures of a correction and its merge into a comb's deformation laws.

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "comb/cleaner/comb_cleaner_impl.h"
#include "galvorn/comb/general_comb.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "galvorn/platform/numerics/solver/extrema.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

namespace {

/// The three coordinate polynomials of one arc of a correction, owned.
struct ArcEquations {
  // The polynomials take a parameter counted from the arc's own start, not the comb parameter. z
  // may be null, and Norm then counts it as zero.
  std::unique_ptr<QelMathPolynomX> x, y, z;

  ArcEquations(const QelMathNurbsMultiForm& correction, int arc) {
    QelMathPolynomX* px = nullptr;
    QelMathPolynomX* py = nullptr;
    QelMathPolynomX* pz = nullptr;
    correction.GetEquations(arc, 0, &px, &py, &pz, nullptr);
    x.reset(px);
    y.reset(py);
    z.reset(pz);
  }
  // Follows the merge's coordinate order: 0 is x, 1 is y, and any other index gives z.
  const QelMathPolynomX* operator[](int i) const {
    return i == 0 ? x.get() : i == 1 ? y.get() : z.get();
  }
  double Norm(double u) const {
    return std::sqrt(std::pow(x->Eval(u), 2) + std::pow(y->Eval(u), 2) +
                     (z ? std::pow(z->Eval(u), 2) : 0.0));
  }
};

/// The start and end of one arc of a multiform, from 1.
void ArcBounds(const QelMathNurbsMultiForm& form, int arc, double& start, double& end) {
  // Arc n lies between knot values n and n + 1: with knot values 0, 7 and 10, arc 2 runs from 7 to
  // 10.
  start = form.GetKnotVector()->GetKnotValue(arc);
  end = form.GetKnotVector()->GetKnotValue(arc + 1);
}

/// f(x + shift) as a new function, which may borrow f and keeps its other operands in `kept`; a
/// polynomial stays one.
std::unique_ptr<QelMathFunctionX> Shifted(const QelMathFunctionX& f, double shift,
                                          std::vector<std::unique_ptr<QelMathFunctionX>>& kept) {
  if (const QelMathPolynomX* p = FunctionToPolynom(&f)) {
    auto copy = std::unique_ptr<QelMathPolynomX>(p->Duplicate());
    copy->FormalShiftVariable(shift);
    return copy;
  }
  // The linear function is shift + 1 * x. The composition is built on its address, so it goes into
  // `kept`, which has to outlive the returned function.
  kept.push_back(std::make_unique<QelMathLinearX>(shift, 1.0));
  return std::unique_ptr<QelMathFunctionX>(
      QelMathFunctionX::CreateCompositionX(&f, kept.back().get()));
}

}  // namespace

// ---- The largest norm ----

int QelCombCleanerCx2::ComputeVectorAbsoluteMaximum(double& u, double low, double high,
                                                    const QelMathPolynomX* x,
                                                    const QelMathPolynomX* y,
                                                    const QelMathPolynomX* z) const {
  // Only x and y are required; z is passed on as a pointer and may be null. On this exit u is left
  // as the caller set it.
  if (!x || !y) {
    QelVyrnull();
    return 1;
  }
  QelMathAttrString absolute(AttrFunctionXAbsoluteExtremum, 1);
  QelMathAttrTolObject toleranceAttribute(Tolerance());
  QelMathAttrScaleOption scaleOption(_ScaleOption);
  QelMathAttrList attributes;
  // The list is given the addresses of locals, so these have to stay alive until the maximization
  // below has returned.
  attributes.Append(&absolute);
  if (QelTolerance_IsScaleNeeded(Tolerance())) {
    attributes.Append(&toleranceAttribute);
    attributes.Append(&scaleOption);
  }
  QelMathSetOfPointsND found(1);
  const QelMathDiagnostic diagnostic = MaximizeVectorNormX(
      *x, *y, z, QelMathInterval(low, high), found, &attributes, FirstConfiguration());
  // Bit 2 of the diagnostic is tolerated: 2 passes silently, while 3 is reported because 3 & ~2 is
  // 1. A report does not stop the method, which still reads whatever points were found.
  if ((diagnostic & ~2) != 0) {
    QelVyrOutput::GetOut() << " QelCombCleanerCx2::ComputeVectorAbsoluteMaximum : diag Maximize = "
                           << static_cast<int>(diagnostic) << "\n";
  }
  // Without a point found, u falls back to the low bound and the answer is still 0, so a result of
  // 1 tells only of a missing polynomial.
  u = found.GetNumberOfPoints() > 0 ? found.GetLastPoint()[0] : low;
  return 0;
}

// Searches in the arc's own parameter, from 0 to its length, and evaluates the multiform at the
// point found. `local` is therefore counted from the arc start and the caller adds that start: on
// an arc from 7 to 10, a local value of 1.2 stands for 8.2. When it answers false, `norm` keeps
// the caller's value.
bool QelCombCleanerCx2::ArcMaximum(const QelMathNurbsMultiForm& correction, int arc, double& norm,
                                   double& local) const {
  double start = 0.0;
  double end = 0.0;
  ArcBounds(correction, arc, start, end);
  const ArcEquations equations(correction, arc);
  if (ComputeVectorAbsoluteMaximum(local, 0.0, end - start, equations.x.get(), equations.y.get(),
                                   equations.z.get()) != 0) {
    return false;
  }
  const QelMathPoint point = correction.Eval(local, arc, 1);
  norm = QelMathVector(point.GetX(), point.GetY(), point.GetZ()).Norm();
  return true;
}

// ---- Deviations ----

/// Records the largest norm of a correction on its transition piece, and where it is.
int QelCombCleanerCx2::MeasureDeviation(const QelMathNurbsMultiForm* correction, CombSide side,
                                        double /*zoneLimit*/) {
  // MeasureSides turns every nonzero answer into kFailed, so the codes 20, 1 and 7 only tell the
  // causes apart. The recorded deviation and parameter are written at the very end, so a failure
  // leaves the previous entries in place.
  if (!correction || !_Factory) {
    QelVyrnull();
    return 20;
  }
  if (correction->GetNumberOfForms() != 1) return 1;
  // BuildCorrection makes the other arc zero, so the largest norm of the whole correction is found
  // on this one.
  const int arc = TransitionArc(side);
  double start = 0.0;
  double end = 0.0;
  ArcBounds(*correction, arc, start, end);
  const ArcEquations equations(*correction, arc);
  double u = 0.0;
  if (ComputeVectorAbsoluteMaximum(u, 0.0, end - start, equations.x.get(), equations.y.get(),
                                   equations.z.get()) != 0) {
    QelVyrnull();
    return 7;
  }
  double deviation = 0.0;
  // Both branches take the norm at the same u; the level decides whether it comes from the
  // polynomials that were searched or from the multiform.
  if (_Level >= QelVyrVersionLevel_Sweep_XScaleStep15) {
    deviation = equations.Norm(u);
  } else {
    const QelMathPoint point = correction->Eval(u, arc, 1);
    deviation = QelMathVector(point.GetX(), point.GetY(), point.GetZ()).Norm();
  }
  // Each connection owns two neighbouring entries, left then right: connection 3 uses 6 and 7.
  // MeasureSides reads them back with the same formula, so the two must change together.
  const int entry = 2 * _CurrentConnection + static_cast<int>(side);
  _Deviations[entry] = deviation;
  _Parameters[entry] = u + start;
  return 0;
}

/// The deviation along an axis: the largest norm of the part of the correction along it, or of
/// the whole correction when that is smaller.
void QelCombCleanerCx2::MeasureAxialDeviation(const QelMathNurbsMultiForm& correction,
                                              CombSide side, const QelMathVector& axis,
                                              double& deviation, double& parameter) {
  const QelMathVector unit = axis.Normalized();
  QelMathNurbsMultiForm axial(correction);
  // Projecting the poles projects the whole curve, because the curve depends linearly on them.
  // With the axis (0, 2, 0), a pole (3, 4, 0) gives along = 4 and becomes (0, 4, 0). The knots are
  // untouched, so the arc number and bounds of the correction hold for the projection too.
  for (int pole = 1; pole <= axial.GetNumberOfCPsByForm(); ++pole) {
    const QelMathPoint& p = correction.GetOneControlPoint(pole, 1);
    const double along = unit.Dot(QelMathVector(p.GetX(), p.GetY(), p.GetZ()));
    axial.SetOneControlPoint(pole, 1, QelMathPoint(0, 0, 0) + unit * along);
  }
  const int arc = TransitionArc(side);
  double start = 0.0;
  double end = 0.0;
  ArcBounds(correction, arc, start, end);
  double wholeNorm = 0.0;
  double wholeAt = 0.0;
  double axialNorm = 0.0;
  double axialAt = 0.0;
  if (!ArcMaximum(correction, arc, wholeNorm, wholeAt)) QelVyrnull();
  if (!ArcMaximum(axial, arc, axialNorm, axialAt)) QelVyrnull();
  // A tie goes to the projection, and the parameter recorded is that of whichever maximum is kept.
  if (wholeNorm < axialNorm) {
    deviation = wholeNorm;
    parameter = wholeAt + start;
  } else {
    deviation = axialNorm;
    parameter = axialAt + start;
  }
}

// ---- The merge into the deformation laws ----

void QelCombCleanerCx2::ApplyCorrection(CombSide side, const QelMathNurbsMultiForm& correction) {
  QelFrFGeneralComb* comb = Comb(side);
  QelLaw* const* old = comb->GetDeformationLaw();
  QelLaw* merged[3] = {};
  // Laws that do not fit the comb keep it as it was: the correction is dropped.
  if (!MergeDeformationLaw(side, old, correction, merged)) return;
  // The merge reads the old laws, so they may leave the comb only after all three new ones exist.
  comb->RemoveDeformationLaw();
  comb->SetDeformationLaw(merged);
}

// Makes three laws, one per coordinate, either from the correction alone or from the old laws plus
// the correction. On false the entries of `merged` are all null and the comb has not been touched.
bool QelCombCleanerCx2::MergeDeformationLaw(CombSide side, QelLaw* const old[3],
                                            const QelMathNurbsMultiForm& correction,
                                            QelLaw* merged[3]) const {
  if (!_Factory) QelVyrRaiseNull();
  int valuePower = 0;
  int parameterPower = 0;
  CheckScaleOption(_ScaleOption, valuePower, parameterPower);
  const SideState& state = Side(side);
  // The zone limit is the correction's own break between its two arcs.
  double zoneStart = 0.0;
  double zoneLimit = 0.0;
  ArcBounds(correction, 1, zoneStart, zoneLimit);
  const QelLawUtilities utilities(_Factory);

  // One missing law is enough to take this path, where the correction alone supplies all three
  // coordinates. For a side from 0 to 10 with its zone limit at 7, each law gets the pieces 0 to 7
  // and 7 to 10.
  if (!old[0] || !old[1] || !old[2]) {
    const double parameters[3] = {state.start, zoneLimit, state.end};
    const ArcEquations first(correction, 1);
    const ArcEquations second(correction, 2);
    for (int k = 0; k < 3; ++k) {
      // The arc polynomials already count from their own start, as the pieces of a law do, so they
      // need no shift here.
      const QelMathFunctionX* pieces[2] = {first[k], second[k]};
      merged[k] = _Factory->CreateCompositeLaw(2, parameters, pieces);
      utilities.SetScaleOption(merged[k], 0, 1, 0);
    }
    return true;
  }
  // All three laws are checked before the first one is merged. Each has to begin and end where the
  // side does, within the parameter tolerance, because MergeOneLaw replaces its end breakpoints
  // with those of the side.
  for (int k = 0; k < 3; ++k) {
    const std::vector<double>& params = old[k]->GetParams();
    const char* message = nullptr;
    if (std::abs(params.back() - state.end) > _ParameterTolerance) {
      message = "QelCombCleaner - GRAVE -  rien ne va plus ";
    } else if (std::abs(params.front() - state.start) > _ParameterTolerance) {
      message = "QelCombCleaner - GRAVE - rien ne va plus ";
    }
    if (message) {
      QelVyrOutput::GetOut() << message << "\n";
      for (int j = 0; j < k; ++j) _Factory->Remove(merged[j]);
      std::fill(merged, merged + 3, nullptr);
      return false;
    }
  }
  for (int k = 0; k < 3; ++k) merged[k] = MergeOneLaw(side, *old[k], correction, k, zoneLimit);
  return true;
}

/// One coordinate of the merge: the old law plus the correction, on the old breakpoints and the
/// zone limit, each piece taken at t minus its own start.
QelLaw* QelCombCleanerCx2::MergeOneLaw(CombSide side, const QelLaw& old,
                                       const QelMathNurbsMultiForm& correction, int coordinate,
                                       double zoneLimit) const {
  const SideState& state = Side(side);
  std::vector<double> breaks = old.GetParams();
  breaks.front() = state.start;
  breaks.back() = state.end;
  // A breakpoint of the old law within tolerance of the zone limit serves in its place; adding the
  // limit as well would ask for a piece of almost no length.
  const bool known = std::any_of(breaks.begin(), breaks.end(), [&](double b) {
    return std::abs(b - zoneLimit) <= _ParameterTolerance;
  });
  if (!known) breaks.push_back(zoneLimit);
  std::sort(breaks.begin(), breaks.end());
  std::vector<double> merged;
  for (const double b : breaks) {
    // Keeps a breakpoint only when it is more than the tolerance beyond the last one kept, which
    // relies on the sort above. Old breaks 0, 4 and 10 with a zone limit of 7 give 0, 4, 7 and 10,
    // hence three pieces.
    if (merged.empty() || b - merged.back() > _ParameterTolerance) merged.push_back(b);
  }
  // If the thinning leaves a single breakpoint, the whole side becomes one piece.
  if (merged.size() < 2) merged = {state.start, state.end};

  const std::vector<double>& oldBreaks = old.GetParams();
  // The operands live until the law has copied its pieces.
  std::vector<std::unique_ptr<QelMathFunctionX>> kept;
  std::vector<std::unique_ptr<QelMathFunctionX>> pieces;
  for (std::size_t j = 0; j + 1 < merged.size(); ++j) {
    const double u = merged[j];
    // The arcs are chosen at the middle of the piece, since its ends may differ from the arcs'
    // breaks by up to the tolerance and could select a neighbour.
    const double middle = 0.5 * (merged[j] + merged[j + 1]);
    // The old arc and the correction arc that cover this piece.
    int oldArc = 1;
    while (oldArc < old.GetNumberOfArcs() && middle >= oldBreaks[oldArc]) ++oldArc;
    // On the arc where the correction is zero, the sum below simply reproduces the old law.
    const int correctionArc = middle < zoneLimit ? 1 : 2;
    double arcStart = 0.0;
    double arcEnd = 0.0;
    ArcBounds(correction, correctionArc, arcStart, arcEnd);
    const ArcEquations equations(correction, correctionArc);
    // Arc n of the old law starts at oldBreaks[n - 1], and the shift is the distance from there to
    // the piece's start. For the piece from 7 to 10 above, the old arc starting at 4 is shifted by
    // 3 and the correction arc starting at 7 by 0.
    kept.push_back(Shifted(*old.GetArcFunction(oldArc), u - oldBreaks[oldArc - 1], kept));
    // This raw pointer survives later growth of `kept`: the vector moves its owning pointers, not
    // the functions they own.
    const QelMathFunctionX* a = kept.back().get();
    kept.push_back(Shifted(*equations[coordinate], u - arcStart, kept));
    const QelMathFunctionX* terms[2] = {a, kept.back().get()};
    const double coefficients[2] = {1.0, 1.0};
    pieces.emplace_back(CreateCombination(2, terms, coefficients));
  }
  std::vector<const QelMathFunctionX*> functions;
  for (const auto& piece : pieces) functions.push_back(piece.get());
  QelLaw* law = _Factory->CreateCompositeLaw(static_cast<int>(functions.size()), merged.data(),
                                             functions.data());
  QelLawUtilities(_Factory).SetScaleOption(law, _PowerF, _PowerX, 0);
  return law;
}

}  // namespace galvorn
