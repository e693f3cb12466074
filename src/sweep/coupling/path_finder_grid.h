#pragma once

#include <memory>
#include <vector>

#include "galvorn/platform/base/virtual.h"

namespace galvorn {

class QelGeoFactory;
class QelMathFunctionRN;
class QelMathIntervalND;
class QelSoftwareConfiguration;

/// A rising path from (0, 0) to (uMax, vMax) along which a cost f(u, v) is small. Paths are coded
/// as words: letter m places point m of a dyadic subdivision across its cell. The diagonal word is
/// resampled to 40 points and refined under a log barrier; when that does not converge the
/// diagonal itself is the result.
class QelPathFinderXY : public QelVyrVirtual {
 public:
  /// A point (u, v).
  struct Point {
    double u = 0.0, v = 0.0;
  };

  QelPathFinderXY(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                  const QelMathFunctionRN* cost);
  ~QelPathFinderXY() override;

  /// [0, uMax] x [0, vMax]; taken over.
  void SetDomain(QelMathIntervalND* domain);
  void Run();
  int GetNumberOfPoints() const { return kResultPoints; }
  /// Copies the result points (u, v); a null array is reported.
  void GetResult(double** points) const;

  virtual double EvalCost(double u, double v) const;
  virtual void EvalCostGradient(const double* x, double* gradient) const;

  /// The cost of a path of `kWordPoints` points: its length term squared times the sum of |f| at
  /// its inner points.
  double PathCost(const Point* points) const;
  /// Points at equal arc-length spacing; answers that spacing, or -1 without arrays.
  static double ResamplePath(int countIn, const Point* in, int countOut, Point* out);
  /// Keeps at most 4 words sorted by cost; answers the cost of the last kept.
  double InsertBestWord(std::vector<std::vector<int>>& words, std::vector<double>& costs,
                        const std::vector<int>& word, double cost);
  void WordCost(Point* points, const std::vector<int>& word) const;
  void BuildWordPoints(const std::vector<int>& word, int level, int first, Point* points) const;

  static constexpr int kLevels = 4;
  static constexpr int kWordPoints = (1 << kLevels) + 1;
  static constexpr int kResultPoints = 40;

 private:
  void GetMinimaCostFct() const;
  void RunComputeInitialisations();
  void RunLogBarrier();

  const QelMathFunctionRN* _Cost;
  std::unique_ptr<QelMathIntervalND> _Domain;
  QelGeoFactory* _Factory;
  QelSoftwareConfiguration* _Configuration;
  int _BestWordCount = 4;
  std::vector<std::vector<Point>> _InitialMappings;
  std::vector<Point> _ResultMapping;
  int _WordCount = 0;  ///< words held in the list
};

}  // namespace galvorn
