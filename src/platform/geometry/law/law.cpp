/*
 * Evaluates a law of one parameter t, cut into arcs by a non-decreasing list of parameters, and
 * moves, scales and copies it. An evaluation finds the arc holding t and asks that arc's piece,
 * whose variable counts from the start of the arc. A change of domain or scale has a fixed order:
 * MoveParams checks and stores the new parameters and drops the cached function, then ApplyStretch
 * adapts the pieces to parameters already moved. GetFunction joins the pieces into one function of
 * t and keeps it until the parameters are edited.
 */
#include "galvorn/platform/geometry/law.h"

#include <cmath>

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/numerics/function/piecewise.h"
#include "galvorn/platform/spline/kernels.h"

namespace galvorn {

using namespace geometry_checks;

QelLaw* QelGeoFactory::CopyLaw(const QelLaw* law) const {
  return QelCloneGeometry(RequireOperand(law, "law"), this);
}

// Equal neighbours are accepted and give an arc without length; a decrease is refused. {0, 1, 1,
// 3} has three arcs, the second of them empty.
QelLaw::QelLaw(const QelGeoFactory* factory, std::vector<double> parameters)
    : QelGeometry(factory), _Params(std::move(parameters)) {
  RequireFinite(_Params, "parameters");
  for (int i = 0; i < GetNumberOfArcs(); ++i) {
    if (!(_Params[i] <= _Params[i + 1])) {
      geometry_checks::RaiseBadValueWithDetail(
          "parameters", "parameter %d, %.17g, is below the one before, %.17g", i + 2,
          _Params[i + 1], _Params[i]);
    }
  }
}

QelLaw::~QelLaw() = default;

// Steps off arcs without length towards the inside of the domain: with {0, 0, 1} and t = 0, a
// search that stops on index 0 moves on to 1. When the whole domain has no length, the bounds end
// the walk and a valid index still comes back.
int QelLaw::FindPiece(double t, int /*arc*/) const {
  int index = QelSearchSpan(_Params.data(), GetNumberOfParams(), t);
  // The search stops on a piece without length only at the two ends.
  const int inwards = t < _Params.back() ? 1 : -1;
  while (_Params[index] == _Params[index + 1] && index + inwards >= 0 &&
         index + inwards < GetNumberOfArcs()) {
    index += inwards;
  }
  return index;
}

double QelLaw::Eval(double t, int arc) const {
  const int index = FindPiece(t, arc);
  return GetPiece(index).Eval(t - _Params[index]);
}

double QelLaw::EvalFirstDeriv(double t, int arc) const {
  const int index = FindPiece(t, arc);
  return GetPiece(index).EvalFirstDeriv(t - _Params[index]);
}

double QelLaw::EvalSecondDeriv(double t, int arc) const {
  const int index = FindPiece(t, arc);
  return GetPiece(index).EvalSecondDeriv(t - _Params[index]);
}

double QelLaw::EvalThirdDeriv(double t, int arc) const {
  const int index = FindPiece(t, arc);
  return GetPiece(index).EvalThirdDeriv(t - _Params[index]);
}

void QelLaw::GetDomain(double& start, double& end) const {
  start = _Params.front();
  end = _Params.back();
}

double QelLaw::GetParam(int index) const {
  QelRequireBetween(index, 0, GetNumberOfParams() - 1, "index of the parameter",
                    QelInputErrorClass::kGeometry);
  return _Params[index];
}

const QelMathFunctionX* QelLaw::GetFunction() const {
  if (_Function) return _Function.get();
  std::vector<double> breaks{_Params.front()};
  std::vector<const QelMathFunctionX*> pieces;
  for (int i = 0; i < GetNumberOfArcs(); ++i) {
    // Arcs without length are left out, so the breaks of the piecewise function strictly increase.
    if (_Params[i] == _Params[i + 1]) continue;
    breaks.push_back(_Params[i + 1]);
    pieces.push_back(&GetPiece(i));
  }
  if (pieces.empty()) {  // A domain without length: one piece serves everywhere.
    breaks.push_back(std::nextafter(breaks.front(), HUGE_VAL));
    pieces.push_back(&GetPiece(0));
  }
  _Function = std::make_unique<QelMathPiecewiseX>(static_cast<int>(pieces.size()), breaks.data(),
                                                  pieces.data());
  return _Function.get();
}

const QelMathFunctionX* QelLaw::GetArcFunction(int arc) const {
  QelRequireBetween(arc, 1, GetNumberOfArcs(), "arc", QelInputErrorClass::kGeometry);
  return &GetPiece(arc - 1);
}

// The cached function was built from the old parameters, so it goes before they are handed out for
// change.
std::vector<double>& QelLaw::EditParams() {
  _Function.reset();
  return _Params;
}

// Works on a copy, so that a refusal leaves the law as it was. The two ends become `start` and
// `end` themselves, not computed values, which keeps rounding out of the domain.
void QelLaw::MoveParams(const Stretch& stretch, double start, double end) {
  std::vector<double> moved = _Params;
  for (double& t : moved) {
    t = t == _Params.front()  ? start
        : t == _Params.back() ? end
                              : stretch.factor * t + stretch.shift;
  }
  RequireFinite(moved, "parameters");
  for (int i = 0; i < GetNumberOfArcs(); ++i) {
    // Rounding can bring two distinct parameters together. An arc that had length must keep some,
    // while an empty one may stay empty.
    if (!(moved[i] < moved[i + 1] || _Params[i] == _Params[i + 1])) {
      geometry_checks::RaiseBadValueWithDetail(
          "parameters", "parameters %d and %d, %.17g and %.17g, moved to %.17g and %.17g, meet",
          i + 1, i + 2, _Params[i], _Params[i + 1], moved[i], moved[i + 1]);
    }
  }
  EditParams() = std::move(moved);
}

void QelLaw::Reparameterise(double start, double end) {
  const double length = _Params.back() - _Params.front();
  if (!(start < end || (start == end && length == 0))) {
    geometry_checks::RaiseBadValueWithDetail(
        "domain", "from %.17g to %.17g does not increase, where the law's is %.17g long", start,
        end, length);
  }
  // The new parameter is factor * t + shift. Taking [2, 6] to [0, 1] gives factor 0.25 and shift
  // -0.5, so 4 goes to 0.5. Values keep their size, hence the value factor 1.
  Stretch stretch{length > 0 ? (end - start) / length : 1, 0, 1};
  stretch.shift = start - stretch.factor * _Params.front();
  MoveParams(stretch, start, end);
  // Needed when the old domain has no length: all its parameters equal the first, so MoveParams
  // sends them all to `start`, and the last one still has to reach `end`.
  _Params.back() = end;
  ApplyStretch(stretch);
}

void QelLaw::ApplyScale(double ratio) {
  const Stretch stretch{std::pow(ratio, _ScaleOption.parameterPower), 0,
                        std::pow(ratio, _ScaleOption.valuePower)};
  // The test on the ratio itself is needed because an even power would hide a negative one.
  if (!(ratio > 0 && std::isnormal(stretch.factor) && std::isnormal(stretch.valueFactor))) {
    geometry_checks::RaiseBadValueWithDetail(
        "scale ratio", "%g, whose powers %g and %g are not finite and above 0", ratio,
        stretch.factor, stretch.valueFactor);
  }
  if (stretch.factor == 1 && stretch.valueFactor == 1) return;
  MoveParams(stretch, _Params.front() * stretch.factor, _Params.back() * stretch.factor);
  ApplyStretch(stretch);
}

// Empty lists tell the caller that this law has no points of its own.
void QelLaw::GetPoints(std::vector<double>& parameters, std::vector<double>& values) const {
  parameters.clear();
  values.clear();
}

int QelLaw::InsertPoint(double /*t*/, double /*value*/) {
  geometry_checks::RaiseBadValueWithDetail(
      "kind of law", "a %s, where a spline law is needed to insert a point", IsA());
}

void QelLaw::RemovePoint(int /*index*/) {
  geometry_checks::RaiseBadValueWithDetail(
      "kind of law", "a %s, where a spline law is needed to remove a point", IsA());
}

void QelLaw::Dump(QelVyrOutput& output) const {
  QelGeometry::Dump(output);
  for (const double t : _Params) output << "  " << t << " " << Eval(t) << "\n";
}

QelGeometry* QelLaw::CreateImage(QelCloneManager& manager) const {
  QelTemporary<QelLaw> image(CopyDefinition(*manager.GetFactory()));
  // The scale option is not part of the definition copied above, and ApplyScale reads its powers
  // from the image, so it must be set first.
  image->SetScaleOption(_ScaleOption);
  image->ApplyScale(manager.GetScaleRatio());
  return image.Release();
}

}  // namespace galvorn
