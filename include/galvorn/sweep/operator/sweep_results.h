#pragma once

#include "galvorn/core/results.h"

namespace galvorn {

class QelExtrudedSweepSurface;
class QelNurbsSurface;
class QelSweepSurface;

/// One sweep of a result chain: the array of its surfaces and their count.
///
/// Neither the array nor the surfaces belong to the result: the operator that made the chain frees
/// both. `Add(previous)` links this result after `previous`: `newResult->Add(last)` appends, and
/// `head->Add(newResult)` puts the new result in front, answering it as the new head.
class QelSweepSurfaceResult : public QelFrFOperatorResult {
  QEL_DECLARE_CLASS(QelSweepSurfaceResult, QelFrFOperatorResult);

 public:
  QelSweepSurfaceResult(QelSweepSurface** surfaces, int count)
      : _Count(count), _Surfaces(surfaces) {}
  /// Shares the array; the copy has no next result.
  QelSweepSurfaceResult(const QelSweepSurfaceResult& other)
      : QelFrFOperatorResult(nullptr), _Count(other._Count), _Surfaces(other._Surfaces) {}
  /// Takes the next link too.
  QelSweepSurfaceResult& operator=(const QelSweepSurfaceResult& other);

  int GetNumberOfCrossSurfaces() const { return _Count; }
  QelSweepSurface** GetSurfaces() const { return _Surfaces; }
  /// Replaces the array, which the result still does not own.
  void SetSurfaces(QelSweepSurface** surfaces, int count);

  /// When `previous` is not null its next result becomes this one; answers `previous`.
  QelSweepSurfaceResult* Add(QelSweepSurfaceResult*& previous);
  QelSweepSurfaceResult* Next() const;

 private:
  int _Count;
  QelSweepSurface** _Surfaces;
};

/// The same for extruded sweeps: one result a domain, one extruded surface a profile curve.
class QelExtrudedSweepSurfaceResult : public QelFrFOperatorResult {
  QEL_DECLARE_CLASS(QelExtrudedSweepSurfaceResult, QelFrFOperatorResult);

 public:
  QelExtrudedSweepSurfaceResult(QelExtrudedSweepSurface** surfaces, int count)
      : _Count(count), _Surfaces(surfaces) {}
  /// Shares the array; the copy has no next result.
  QelExtrudedSweepSurfaceResult(const QelExtrudedSweepSurfaceResult& other)
      : QelFrFOperatorResult(nullptr), _Count(other._Count), _Surfaces(other._Surfaces) {}
  /// Takes the next link too.
  QelExtrudedSweepSurfaceResult& operator=(const QelExtrudedSweepSurfaceResult& other);

  int GetNumberOfCrossSurfaces() const { return _Count; }
  QelExtrudedSweepSurface** GetSurfaces() const { return _Surfaces; }
  /// Replaces the array, which the result still does not own.
  void SetSurfaces(QelExtrudedSweepSurface** surfaces, int count);

  /// As `QelSweepSurfaceResult::Add`.
  QelExtrudedSweepSurfaceResult* Add(QelExtrudedSweepSurfaceResult*& previous);
  QelExtrudedSweepSurfaceResult* Next() const;

 private:
  int _Count;
  QelExtrudedSweepSurface** _Surfaces;
};

/// One surface of a blend with up to two trimmed surfaces, none of them owned (the factory's).
class QelBlendSurfaceResult : public QelFrFOperatorResult {
  QEL_DECLARE_CLASS(QelBlendSurfaceResult, QelFrFOperatorResult);

 public:
  explicit QelBlendSurfaceResult(QelNurbsSurface* surface) : _Surface(surface) {}
  /// The second argument is the second trimmed surface; the first stays null.
  QelBlendSurfaceResult(QelNurbsSurface* surface, QelNurbsSurface* second)
      : _Surface(surface), _SecondTrimmed(second) {}
  QelBlendSurfaceResult(QelNurbsSurface* surface, QelNurbsSurface* first, QelNurbsSurface* second)
      : _Surface(surface), _FirstTrimmed(first), _SecondTrimmed(second) {}
  /// Takes the next link and the three surfaces.
  QelBlendSurfaceResult& operator=(const QelBlendSurfaceResult& other);

  QelNurbsSurface* GetSurface() const { return _Surface; }
  QelNurbsSurface* GetFirstTrimmedSurface() const { return _FirstTrimmed; }
  QelNurbsSurface* GetSecondTrimmedSurface() const { return _SecondTrimmed; }
  void SetFirstTrimmedSurface(QelNurbsSurface* surface) { _FirstTrimmed = surface; }
  void SetSecondTrimmedSurface(QelNurbsSurface* surface) { _SecondTrimmed = surface; }

  /// As `QelSweepSurfaceResult::Add`.
  QelBlendSurfaceResult* Add(QelBlendSurfaceResult*& previous);
  QelBlendSurfaceResult* Next() const;

 private:
  /// The three surfaces; no next result.
  QelBlendSurfaceResult(const QelBlendSurfaceResult& other)
      : QelFrFOperatorResult(nullptr),
        _Surface(other._Surface),
        _FirstTrimmed(other._FirstTrimmed),
        _SecondTrimmed(other._SecondTrimmed) {}

  QelNurbsSurface* _Surface;
  QelNurbsSurface* _FirstTrimmed = nullptr;
  QelNurbsSurface* _SecondTrimmed = nullptr;
};

/// Delete a result and every result after it, in a loop; null is accepted. No surface and no
/// array is freed.
void Destroy(QelSweepSurfaceResult* result);
void Destroy(QelExtrudedSweepSurfaceResult* result);
void Destroy(QelBlendSurfaceResult* result);

}  // namespace galvorn
