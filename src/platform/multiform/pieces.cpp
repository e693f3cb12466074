// The members of multiforms and bipars that hand out new ones.

#include <algorithm>
#include <memory>
#include <vector>

#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/interpolation.h"
#include "platform/multiform/continuous_pieces.h"

namespace galvorn {
namespace {

/// A new array of new copies.
template <class Result, class Piece>
Result** HandOver(const std::vector<Piece>& pieces) {
  // Smart pointers own the copies until the array exists, so a throw on the way frees them. After
  // the release the caller owns both the array and its elements. No pieces give an array of length
  // zero, not null, and the length is not part of the result.
  std::vector<std::unique_ptr<Result>> copies;
  for (const Piece& piece : pieces) copies.push_back(std::make_unique<Result>(piece));
  Result** array = new Result*[copies.size()];
  std::transform(copies.begin(), copies.end(), array, [](auto& copy) { return copy.release(); });
  return array;
}

std::span<const double> CheckedCuts(const double* values, int count) {
  QelRequireCountedArray(count, values, "cuts");
  // The span borrows the values of the caller, which must outlive its use.
  return {values, values + count};
}

}  // namespace

// Cuts at the knots whose continuity is below the one asked for, then judges the seam separately.
std::vector<QelMathNurbsMultiForm> QelContinuousPieces(const QelMathNurbsMultiForm& multiform,
                                                       int continuity) {
  std::vector<QelMathNurbsMultiForm> pieces =
      multiform.CopyPieces(multiform.GetKnotsBelowContinuity(continuity));
  // The seam of a periodic multiform is a knot like the others.
  const int seamMultiplicity = multiform.GetKnotVector()->GetKnotMultiplicity(1);
  // Continuity at a knot is the degree minus the multiplicity. For degree 5 and multiplicity 3 the
  // seam is C2: asking for 2 keeps it closed, asking for 3 opens it.
  if (multiform.GetDegree() - seamMultiplicity < continuity) pieces.front().RemovePeriodicity();
  return pieces;
}

// Cuts along U first, then cuts each resulting strip along V. Patches are stored strip by strip:
// with 2 strips of 3 pieces, index 4 is the second piece of the second strip.
std::vector<QelMathNurbsBipar> QelContinuousPatches(const QelMathNurbsBipar& bipar, int orderU,
                                                    int orderV, int& countU, int& countV) {
  std::vector<QelMathNurbsBipar> patches;
  countU = countV = 0;
  QelMathNurbsBipar patch = bipar;
  for (const QelMathNurbsMultiForm& alongU : QelContinuousPieces(bipar.CopyRows(kAlongU), orderU)) {
    // The strip must be in place before its rows along V are copied, since those rows have to
    // cover this strip alone.
    patch.SetGlobal(alongU, kAlongU);
    const std::vector<QelMathNurbsMultiForm> alongV =
        QelContinuousPieces(patch.CopyRows(kAlongV), orderV);
    for (const QelMathNurbsMultiForm& rows : alongV) {
      // Starts from a copy, so the strip keeps its full extent along V for the pieces that follow.
      QelMathNurbsBipar piece = patch;
      piece.SetGlobal(rows, kAlongV);
      patches.push_back(std::move(piece));
    }
    // Holds the count of the latest strip; finding a patch by index relies on the strips giving
    // equal counts.
    countV = static_cast<int>(alongV.size());
    ++countU;
  }
  return patches;
}

QelMathNurbsMultiForm::QelMathNurbsMultiForm(QelSoftwareConfiguration* configuration,
                                             const QelFrFNurbsMultiForm* const* pieces, int count,
                                             double gapTolerance, const QelTolerance* tolerance)
    : _Configuration(configuration), _Tolerance(tolerance) {
  // Both checks come before the pointer arithmetic on the pieces below.
  QelRequireCountedArray(count, pieces, "number of pieces");
  QelRequireAtLeast(count, 1, "number of pieces", QelInputErrorClass::kMath);
  Join(std::vector<const QelMathNurbsMultiForm*>(pieces, pieces + count), gapTolerance);
}

QelFrFNurbsMultiForm* QelMathNurbsMultiForm::CreateFromCoefficients(
    QelSoftwareConfiguration* configuration, int dimension, int degree, const double* coefficients,
    const QelTolerance* tolerance) {
  const QelKnotVector knots(tolerance, degree);
  const std::unique_ptr<QelMathPoint[]> poles(
      FromPolynomialBasisToNurbsBasis(knots, dimension, coefficients));
  // Coordinates are grouped in threes, rounding the number of forms up: dimension 2 gives one form
  // of dimension 2, dimension 6 gives two forms of dimension 3. The caller owns the result.
  return new QelFrFNurbsMultiForm(configuration, poles.get(), 0, knots, std::min(dimension, 3),
                                  (dimension + 2) / 3, nullptr, tolerance);
}

QelFrFNurbsMultiForm* QelMathNurbsMultiForm::GetOneForm(int formIndex) const {
  return GetForms(formIndex, 1);
}

QelFrFNurbsMultiForm* QelMathNurbsMultiForm::GetForms(int firstFormIndex, int count) const {
  // The copy is allocated for the caller, who must delete it; GetOneForm passes the same duty on.
  return new QelFrFNurbsMultiForm(CopyForms(firstFormIndex, count));
}

QelFrFNurbsMultiForm** QelMathNurbsMultiForm::Explode(const double* values, int count) const {
  return HandOver<QelFrFNurbsMultiForm>(CopyPieces(CheckedCuts(values, count)));
}

QelFrFNurbsMultiForm** QelMathNurbsMultiForm::ConvertToContinuousNurbsMultiFormes(
    int continuity, int& count) const {
  const std::vector<QelMathNurbsMultiForm> pieces = QelContinuousPieces(*this, continuity);
  count = static_cast<int>(pieces.size());
  return HandOver<QelFrFNurbsMultiForm>(pieces);
}

QelFrFNurbsBipar** QelMathNurbsBipar::Explode(const double* values, int count,
                                              int direction) const {
  return HandOver<QelFrFNurbsBipar>(CopyPieces(CheckedCuts(values, count), direction));
}

}  // namespace galvorn
