#pragma once

namespace galvorn {

class QelMathNurbsMultiForm;

/// The order of continuity that a form's knot vector gives it at every knot strictly inside its
/// range: its degree less the largest multiplicity among them (-1 where one stands degree + 1
/// times). A form of one arc has no such knot: `kAnyContinuity`.
int ContinuityAtItsKnots(const QelMathNurbsMultiForm& form);
inline constexpr int kAnyContinuity = 1 << 20;

/// Whether no knot strictly inside a form's range has a multiplicity above its degree less 2.
bool IsC2AtItsKnots(const QelMathNurbsMultiForm& form);

/// Whether `MakeC2AtItsKnots` takes the form: of degree 5 at most, below C2 at some knot inside its
/// range and C1 at every one. A knot where only the position holds may be a corner, which no C2
/// form within a length keeps; with a `jointTurn` of 0 or more (radians), such a knot of
/// multiplicity equal to the degree is taken too where the tangents on either side of it lie
/// within that angle in space: a joint of pieces drawn on their own, tangent but for a small turn
/// and at other speeds.
bool TakesAFormC2AtItsKnots(const QelMathNurbsMultiForm& form, double jointTurn = -1.0);

/// What `MakeC2AtItsKnots` reached.
struct C2FormOutcome {
  bool made = false;
  /// The largest distance of the last form tried from the one given, at equal parameters, as
  /// eleven samples on each side of each knot below C2 measure it; the caller bounds the form it
  /// takes.
  double departure = 0.0;
};

/// Replaces a form of degree 5 at most that is below C2 at some knots inside its range (a
/// quadratic of several arcs is C1 there) by a quintic that is C2 everywhere, on the same
/// parameter, within `length` of it. Its spans run between anchors where it takes the value and
/// the first two derivatives of the form (Hermite data): the form's own knots that are C2 already,
/// the ends of the range, and around each knot below C2 an anchor on either side, halfway to the
/// next knot, or up to the next one when that is C2 or an end. Between anchors with no such knot
/// between them the quintic is the form itself; a span across such a knot departs from it as a
/// power of its width, the square for a jump in the second derivative, and is narrowed around the
/// knot until it holds `length`, two more arcs each time. So the form keeps its corners to the
/// second derivative, no more arcs than it where the length allows, and at most twice as many
/// where the jumps need narrow spans. Works on (wP, w) for a rational form, whose
/// weights must stay positive. Not made, with the form as it was, when the form is not one that it
/// takes (`TakesAFormC2AtItsKnots`), or no span narrowed 40 times holds the length.
/// A joint of position only that `jointTurn` lets in (`TakesAFormC2AtItsKnots`) is spanned as the
/// others are, its departure falling as the span's width.
C2FormOutcome MakeC2AtItsKnots(QelMathNurbsMultiForm& form, double length, double jointTurn = -1.0);

}  // namespace galvorn
