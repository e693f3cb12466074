/*
 * Builds and evaluates a surface of straight rulings between two curves A and B that share the
 * parameter u, while v runs from 0 on A to _Length on B. The constructor packs the samples of both
 * curves into rows of six numbers, and the quintic spline made from them serves evaluation, the
 * knots along u and the iso curves. SetRange takes the u limits from the stored parameters, so it
 * has to run after the directrices are read. CreateImage sends transformed samples through the
 * same construction and then replaces the measured length by the scaled one.
 */
#include "galvorn/platform/geometry/generic_ruled_surface.h"

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "platform/geometry/surface/hermite_rows.h"

namespace galvorn {

using namespace geometry_checks;

namespace {

constexpr int kWidth = 6;  // A, then B

// iA and iB are the places, from 0, of the first coordinate of A and of B within a sample. The
// sets come in the order of the derivative: points, first, second.
std::unique_ptr<QelHermiteRows> ReadDirectrices(const QelMathSetOfPointsND& parameters,
                                                const QelMathSetOfPointsND* sets[3], int iA,
                                                int iB) {
  if (parameters.GetDimension() != 1) {
    RaiseBadValueWithDetail("dimension of the parameters", "%d is not 1",
                            parameters.GetDimension());
  }
  const int count = parameters.GetNumberOfPoints();
  std::vector<double> data[3];
  for (int order = 0; order < 3; ++order) {
    std::vector<double> a, b;
    QelAppendCoordinates(*sets[order], count, iA, 3, a);
    QelAppendCoordinates(*sets[order], count, iB, 3, b);
    // Interleaves the two curves sample by sample: A = (1, 2, 3) and B = (4, 5, 6) give the row 1
    // 2 3 4 5 6. The offsets 0 and 3 within a row are relied on wherever a row is split again.
    for (int i = 0; i < count; ++i) {
      data[order].insert(data[order].end(), a.begin() + 3 * i, a.begin() + 3 * i + 3);
      data[order].insert(data[order].end(), b.begin() + 3 * i, b.begin() + 3 * i + 3);
    }
  }
  std::vector<double> values(parameters.GetCoords(), parameters.GetCoords() + count);
  return std::make_unique<QelHermiteRows>(std::move(values), kWidth, std::move(data[0]),
                                          std::move(data[1]), std::move(data[2]));
}

// Averages the distance from A to B over the samples: rulings of 2 and 4 give 3. The division is
// sound because QelHermiteRows refuses fewer than two samples.
double MeanRuling(const QelHermiteRows& rows) {
  const std::vector<double>& values = rows.GetData(0);
  double total = 0;
  for (int i = 0; i < rows.GetCount(); ++i) {
    const double* row = values.data() + kWidth * i;
    total += (QelMathVector(row + 3) - QelMathVector(row)).Norm();
  }
  return total / rows.GetCount();
}

// Cuts a flat array into points of `dimension` numbers; the size must be a multiple of it, or the
// last point would reach past the end.
QelMathSetOfPointsND SetOf(const std::vector<double>& values, int dimension) {
  QelMathSetOfPointsND set(dimension);
  for (std::size_t i = 0; i < values.size(); i += dimension) set.AddPoint(values.data() + i);
  return set;
}

}  // namespace

QelGenericRuledSurface* QelGeoFactory::CreateGenericRuledSurface(
    const QelMathSetOfPointsND& parameters, const QelMathSetOfPointsND& points,
    const QelMathSetOfPointsND& firstDerivatives, const QelMathSetOfPointsND& secondDerivatives,
    int iA, int iB) const {
  return Make<QelGenericRuledSurface>(parameters, points, firstDerivatives, secondDerivatives, iA,
                                      iB);
}

QelGenericRuledSurface::QelGenericRuledSurface(const QelGeoFactory* factory,
                                               const QelMathSetOfPointsND& parameters,
                                               const QelMathSetOfPointsND& points,
                                               const QelMathSetOfPointsND& firstDerivatives,
                                               const QelMathSetOfPointsND& secondDerivatives,
                                               int iA, int iB)
    : QelSurface(factory) {
  const QelMathSetOfPointsND* sets[] = {&points, &firstDerivatives, &secondDerivatives};
  _Directrices = ReadDirectrices(parameters, sets, iA, iB);
  SetRange(MeanRuling(*_Directrices));
}

void QelGenericRuledSurface::SetRange(double length) {
  // The negated comparison also refuses a NaN, which `length < fine` would let through. The length
  // has to stay above zero because evaluation divides by it.
  if (!(length >= GetTolerance()->GetFineLength())) {
    RaiseBadValueWithDetail("length of the rulings", "%g is below %g, the fine length", length,
                            GetTolerance()->GetFineLength());
  }
  _Length = length;
  const std::vector<double>& u = _Directrices->GetParameters();
  const QelSurLimits limits(u.front(), 0, u.back(), _Length);
  DefineLimits(limits, limits);
}

QelGenericRuledSurface::~QelGenericRuledSurface() = default;

void QelGenericRuledSurface::GetSamples(QelMathSetOfPointsND& parameters,
                                        QelMathSetOfPointsND& points,
                                        QelMathSetOfPointsND& firstDerivatives,
                                        QelMathSetOfPointsND& secondDerivatives) const {
  parameters = SetOf(_Directrices->GetParameters(), 1);
  points = SetOf(_Directrices->GetData(0), kWidth);
  firstDerivatives = SetOf(_Directrices->GetData(1), kWidth);
  secondDerivatives = SetOf(_Directrices->GetData(2), kWidth);
}

void QelGenericRuledSurface::EvalPartials(const QelSurParam& param, int order,
                                          QelMathVector* partials) const {
  double rows[(QelSurEvalLocal::kMaxOrder + 1) * kWidth];
  _Directrices->Eval(param.GetU(), param.GetArcHintU(), order, rows);
  // The ratio is 0 on A and 1 on B. With _Length 10, v = 2.5 gives 0.25, a quarter of the way; a v
  // outside the range continues the ruling as a straight line.
  const double ratio = param.GetV() / _Length;
  for (int i = 0; i <= order; ++i) {
    const QelMathVector a(rows + kWidth * i), b(rows + kWidth * i + 3);
    // The surface is A + (B - A) v / _Length. Differentiating in u acts on the rows, one
    // derivative in v leaves (B - A) / _Length, and a second one leaves zero.
    partials[QelPartialIndex(i, 0)] = a + (b - a) * ratio;
    // The test on i + 1 keeps the write within the partials of total order up to `order`, the only
    // ones the caller asked for.
    if (i + 1 <= order) partials[QelPartialIndex(i, 1)] = (b - a) / _Length;
    for (int j = 2; i + j <= order; ++j) partials[QelPartialIndex(i, j)] = QelMathVector();
  }
}

const QelKnotVector* QelGenericRuledSurface::GetKnotVectorU() const {
  return &_Directrices->GetSpline().knots;
}

QelGeometry* QelGenericRuledSurface::CreateImage(QelCloneManager& manager) const {
  // In the image's parameter, k u, a derivative of order n is turned and divided by k^(n - 1).
  const double ratio = manager.GetScaleRatio();
  // With a ratio of 2 both the points and u double, so a first derivative keeps its length while a
  // second one is halved.
  std::vector<double> u = _Directrices->GetParameters();
  for (double& value : u) value *= ratio;
  std::vector<double> data[3];
  for (int order = 0; order < 3; ++order) {
    const std::vector<double>& source = _Directrices->GetData(order);
    // Steps by three, not by a whole row, since the A half and the B half are transformed alike.
    // Only order 0 is a position and goes through Move; derivatives are directions and go through
    // Turn.
    for (std::size_t i = 0; i < source.size(); i += 3) {
      const QelMathVector vector(source.data() + i);
      const QelMathVector image = order == 0   ? QelMathVector(manager.Move(QelMathPoint(vector)))
                                  : order == 1 ? manager.Turn(vector)
                                               : manager.Turn(vector) / ratio;
      data[order].insert(data[order].end(), {image.GetX(), image.GetY(), image.GetZ()});
    }
  }
  // The columns 0 and 3 match the rows of six assembled above. The image stays in the temporary
  // while SetRange can still raise, and Release hands it on afterwards.
  QelTemporary<QelGenericRuledSurface> image(manager.GetFactory()->CreateGenericRuledSurface(
      SetOf(u, 1), SetOf(data[0], kWidth), SetOf(data[1], kWidth), SetOf(data[2], kWidth), 0, 3));
  image->SetRange(_Length * ratio);  // not the rounding of the moved samples
  return WithImageLimits(image.Release(), manager);
}

QelCurve* QelGenericRuledSurface::MakeIsoCurve(QelIsoParameter iso, const QelSurParam& param,
                                               const QelGeoFactory& factory) const {
  if (iso == QelIsoParameterU) {  // a ruling
    // One arc of degree 1 over 0 to _Length makes the parameter of the curve equal to v.
    const QelMathPoint ends[] = {EvalPoint(CreateParam(param.GetU(), 0)),
                                 EvalPoint(CreateParam(param.GetU(), _Length))};
    return factory.CreateNurbsCurve(QelKnotVector::CreateOneArc(1, 0, _Length), false,
                                    std::span<const QelMathPoint>(ends));
  }
  // A spline is linear in its poles, so blending the A and B halves of each pole gives the exact
  // curve at this v. The knots are unchanged, hence the curve keeps u as its parameter.
  const QelSpline& spline = _Directrices->GetSpline();
  const double ratio = param.GetV() / _Length;
  std::vector<QelMathPoint> poles;
  for (int i = 0; i < spline.knots.GetNumberOfControlPoints(); ++i) {
    const QelMathVector a(spline.Pole(i)), b(spline.Pole(i) + 3);
    poles.emplace_back(a + (b - a) * ratio);
  }
  return factory.CreateNurbsCurve(spline.knots, false, std::span<const QelMathPoint>(poles));
}

}  // namespace galvorn
