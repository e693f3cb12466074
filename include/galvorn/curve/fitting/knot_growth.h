#pragma once

// Where an iterative fit samples, and how it enlarges its knot vector. A "vertex parameter" is the
// Greville abscissa of a pole. Arrays that grow are as in `work_arrays.h`. A null knot vector is
// reported, and then nothing changes and the answer is 0.

namespace galvorn {

class QelKnotVector;

/// Fills n parameters at even steps through the vertex parameters: over [a, b], or over the whole
/// knot range when a >= b.
void InitParameterGrid(const QelKnotVector* knots, double* grid, int n, double a, double b);

/// Inserts parameters into a rising grid where it is too coarse for the knot vector, and answers 1
/// when there were any. The flags, of the same capacity, receive 1 for old parameters and 0 for
/// new ones. Both arrays may move to larger ones, 50 entries at a time, ALSO when nothing is
/// inserted: whoever kept their former addresses or capacity must take the new ones.
int RefineParameterGrid(const QelKnotVector* knots, double*& params, int*& flags, int& count,
                        int& capacity, double tolerance);

/// The number of vertex parameters in [a, b].
int CountVertexParamsInRange(const QelKnotVector* knots, double a, double b);

/// Enlarges a knot vector whose flagged arcs failed: by one degree up to `maxDegree`, then by
/// halving those of them that are at least `minArcLength` long.
///
/// With a `reduceMode` and some `reduceBudget`, which it spends, a vector with few failures is
/// then spread over fewer knots. The two arrays are working space of one capacity. Answers 0 when
/// nothing changed, 1 for a new degree or a mere redistribution, and 2 when knots were inserted.
int AddKnotsOrRaiseDegree(int moreKnots, QelKnotVector* knotVector, const int* arcFlags,
                          int& reduceBudget, int reduceMode, int maxDegree, int maxNbKnots,
                          double minArcLength, int& capacity, double*& knots, int*& multiplicities);

}  // namespace galvorn
