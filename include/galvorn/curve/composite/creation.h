#pragma once

#include <vector>

#include "galvorn/curve/composite/composite_curve.h"

// The creators of chains. A new chain has one reference, which the caller gives back with `Remove`
// or `Release`, and no configuration. Arrays have one entry per curve and are copied. A missing or
// invalid input raises `QelFrFOpeInputError` 0x20003.

namespace galvorn {

class QelEdge;

/// From curves within their current limits. Orientations and support sides are deduced; curves that
/// do not chain within the resolution keep the orientation 0.
QelFrFCompositeCurve* QelInternalCreateCompositeCurve(int count, QelCurve* const* curves);

/// From curves with their limits, orientations and support sides. Null sides stand for +1.
QelFrFCompositeCurve* QelInternalCreateCompositeCurve(int count, QelCurve* const* curves,
                                                      const QelCrvLimits* limits,
                                                      const int* orientations,
                                                      const int* supportSides);

/// From curves that come with a p-curve and the edge curve that holds both. Where the edge curve
/// and the curve are null, be it one entry or both arrays, the p-curve is the curve.
QelFrFCompositeCurve* QelInternalCreateCompositeCurve(
    int count, const QelCrvLimits* limits, const int* orientations, const int* supportSides,
    QelEdgeCurve* const* edgeCurves, QelCurve* const* curves, QelPCurve* const* pCurves);

/// From the first leaf curve of each oriented edge. Null when an edge lacks a leaf or a vertex.
QelFrFCompositeCurve* QelInternalCreateCompositeCurve(const QelEdge* const* edges,
                                                      const short* orientations, int count);

/// From one curve, within its current limits or the given ones.
QelFrFCompositeCurve* QelInternalCreateCompositeCurve(QelCurve* curve);
QelFrFCompositeCurve* QelInternalCreateCompositeCurve(QelCurve* curve, const QelCrvLimits& limits);

/// A copy over the same curves, with the closure, the configuration and the pack indexes.
QelFrFCompositeCurve* QelInternalCreateCompositeCurve(const QelFrFCompositeCurve* chain);

/// From the edges that `CreateListOfEdges` gives. The chain is closed when they are the whole of a
/// closed wire. The caller frees `edges` with `delete[]`.
QelFrFCompositeCurve* QelInternalCreateCompositeCurve(const QelBody* body, QelEdge**& edges,
                                                      int first = -1, int last = -1);
QelFrFCompositeCurve* QelInternalCreateCompositeCurve(const QelBody* body, int first = -1,
                                                      int last = -1);

/// The same, oriented afresh when a gap exceeds the tolerance; 0x20008 "Wire" when that fails.
QelFrFCompositeCurve* QelInternalCreateConnexCompositeCurve(const QelBody* body, double tolerance,
                                                            int first = -1, int last = -1);

/// The edges `first` to `last`, from 0, of a body that is one wire; -1 and -1 stand for all. Raises
/// 0x20008 for another body or a bad range. The caller frees both arrays with `delete[]`.
void CreateListOfEdges(const QelBody* body, QelEdge**& edges, short*& orientations, int& count,
                       int first = -1, int last = -1);

/// A new chain that runs the other way over the same curves.
void QelInternalCreateCompositeCurve_InvertCcv(const QelFrFCompositeCurve* chain,
                                               QelFrFCompositeCurve*& result);

/// A new chain in which the uses of one curve with one orientation are merged; null when there is
/// nothing to merge. The list gets, for each entry merged away, the index that took it in.
void QelInternalCreateCompositeCurve_PackCcv(const QelFrFCompositeCurve* chain,
                                             QelFrFCompositeCurve*& result,
                                             QelRawCollint* mergedInto = nullptr);

/// A new chain whose foreign curves, of which the list gets the indexes, are replaced by NURBS
/// within a tenth of the resolution. Without any, the result is THE CHAIN ITSELF, with no new
/// reference.
void QelInternalCreateCompositeCurve_Streamable(QelFrFCompositeCurve* chain,
                                                QelFrFCompositeCurve*& result,
                                                QelRawCollint* refitted = nullptr);

/// The public name of every form of `QelInternalCreateCompositeCurve`.
template <class... Arguments>
auto CreateCompositeCurve(Arguments&&... arguments)
    -> decltype(QelInternalCreateCompositeCurve(std::forward<Arguments>(arguments)...)) {
  return QelInternalCreateCompositeCurve(std::forward<Arguments>(arguments)...);
}

/// The public names of the three copies.
inline void CreateCompositeCurve_InvertCcv(const QelFrFCompositeCurve* chain,
                                           QelFrFCompositeCurve*& result) {
  QelInternalCreateCompositeCurve_InvertCcv(chain, result);
}
inline void CreateCompositeCurve_PackCcv(const QelFrFCompositeCurve* chain,
                                         QelFrFCompositeCurve*& result,
                                         QelRawCollint* mergedInto = nullptr) {
  QelInternalCreateCompositeCurve_PackCcv(chain, result, mergedInto);
}
inline void CreateCompositeCurve_Streamable(QelFrFCompositeCurve* chain,
                                            QelFrFCompositeCurve*& result,
                                            QelRawCollint* refitted = nullptr) {
  QelInternalCreateCompositeCurve_Streamable(chain, result, refitted);
}

/// The streamable form of a chain, with a reference of its own in either case.
QelChainRef QelMakeStreamableChain(QelFrFCompositeCurve* chain, QelRawCollint* refitted = nullptr);

/// The chain of the curves in that order, each within its current limits and of orientation and
/// side +1, with the configuration.
QelChainRef QelMakeForwardChain(const std::vector<QelCurve*>& curves,
                                QelSoftwareConfiguration* configuration);

/// Reads what `QelFrFCompositeCurve::Stream` wrote; null for an empty or inconsistent record. With
/// `rescale` the chain moves to the scale of the replay, and `ratio` tells by how much.
extern "C" QelFrFCompositeCurve* QelUnStreamFrFCompositeCurve(QelVyrStream& stream, int rescale,
                                                              double& ratio);

}  // namespace galvorn
