/*
 * Links operator results of three types into chains and deletes such chains. Each typed class adds
 * only casts and its own data to the common link held by the base, so a chain must hold results of
 * one type. The surface arrays are kept as bare pointers and are not copied.
 */
#include "galvorn/sweep/operator/sweep_results.h"

namespace galvorn {

namespace {

/// The one link operation of the three chains.
template <class Result>
Result* LinkAfter(Result* self, Result*& previous) {
  // Without a previous result nothing is linked and null is returned. Otherwise the previous
  // result comes back, not the one just added.
  if (previous == nullptr) return nullptr;
  previous->SetNext(self);
  return previous;
}

/// Deletes from `result` to the end of its chain without recursion, so a long chain is safe.
void DestroyChain(QelFrFOperatorResult* result) {
  while (result != nullptr) {
    // The link must be read before the delete, since it is part of the result being destroyed.
    QelFrFOperatorResult* next = result->GetNext();
    delete result;
    result = next;
  }
}

}  // namespace

QelSweepSurfaceResult& QelSweepSurfaceResult::operator=(const QelSweepSurfaceResult& other) {
  // The link is copied along with the data, so both results then lead to the same rest of the
  // chain. Only one of them may be given to Destroy while they share it.
  SetNext(other.GetNext());
  _Count = other._Count;
  _Surfaces = other._Surfaces;
  return *this;
}

void QelSweepSurfaceResult::SetSurfaces(QelSweepSurface** surfaces, int count) {
  // Only the address is stored, so the array must live as long as this result is read.
  _Surfaces = surfaces;
  _Count = count;
}

QelSweepSurfaceResult* QelSweepSurfaceResult::Add(QelSweepSurfaceResult*& previous) {
  return LinkAfter(this, previous);
}

QelSweepSurfaceResult* QelSweepSurfaceResult::Next() const {
  // The cast is unchecked and relies on the chain holding this type alone.
  return static_cast<QelSweepSurfaceResult*>(GetNext());
}

QelExtrudedSweepSurfaceResult& QelExtrudedSweepSurfaceResult::operator=(
    const QelExtrudedSweepSurfaceResult& other) {
  SetNext(other.GetNext());
  _Count = other._Count;
  _Surfaces = other._Surfaces;
  return *this;
}

void QelExtrudedSweepSurfaceResult::SetSurfaces(QelExtrudedSweepSurface** surfaces, int count) {
  _Surfaces = surfaces;
  _Count = count;
}

QelExtrudedSweepSurfaceResult* QelExtrudedSweepSurfaceResult::Add(
    QelExtrudedSweepSurfaceResult*& previous) {
  return LinkAfter(this, previous);
}

QelExtrudedSweepSurfaceResult* QelExtrudedSweepSurfaceResult::Next() const {
  return static_cast<QelExtrudedSweepSurfaceResult*>(GetNext());
}

QelBlendSurfaceResult& QelBlendSurfaceResult::operator=(const QelBlendSurfaceResult& other) {
  // As with the other two types, the copy shares the rest of the chain and the surfaces with
  // `other`.
  SetNext(other.GetNext());
  _Surface = other._Surface;
  _FirstTrimmed = other._FirstTrimmed;
  _SecondTrimmed = other._SecondTrimmed;
  return *this;
}

QelBlendSurfaceResult* QelBlendSurfaceResult::Add(QelBlendSurfaceResult*& previous) {
  return LinkAfter(this, previous);
}

QelBlendSurfaceResult* QelBlendSurfaceResult::Next() const {
  return static_cast<QelBlendSurfaceResult*>(GetNext());
}

void Destroy(QelSweepSurfaceResult* result) { DestroyChain(result); }
void Destroy(QelExtrudedSweepSurfaceResult* result) { DestroyChain(result); }
void Destroy(QelBlendSurfaceResult* result) { DestroyChain(result); }

}  // namespace galvorn
