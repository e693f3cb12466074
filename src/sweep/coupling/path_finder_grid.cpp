/*
 * Builds a path of 40 points from (0, 0) to the far corner of a domain and lowers a cost along it.
 * Run drives the work: it sizes the buffers, traces the cost on the borders, turns the diagonal
 * word into 17 points and hands them to a log barrier, whose converged answer becomes the result.
 * The steps share _InitialMappings, _WordCount and _BestWordCount, so their order matters.
 * SetDomain has to come before Run and GetResult after it. Without a domain both the word step and
 * the barrier step stop early, which leaves a result of zeros.
 */
#include "sweep/coupling/path_finder_grid.h"

#include <cmath>

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/numerics/function/function_rn.h"
#include "galvorn/platform/stream/configuration.h"
#include "sweep/coupling/barrier_method.h"

namespace galvorn {

namespace {

// Number of letters per level, coarsest level first; a letter from 0 to size - 1 picks one of that
// many positions across its cell.
constexpr int kAlphabetSizes[QelPathFinderXY::kLevels] = {5, 3, 2, 2};
// Stands for "no cost yet". A path is kept when its cost is below this, so an infinite or NaN cost
// is passed over.
constexpr double kNoCost = 1e51;

double Distance(const QelPathFinderXY::Point& a, const QelPathFinderXY::Point& b) {
  return std::hypot(b.u - a.u, b.v - a.v);
}

}  // namespace

// The configuration is reference counted and released in the destructor. The cost and the factory
// are held as bare pointers that Run uses, so both must still exist then, and the cost must not be
// null.
QelPathFinderXY::QelPathFinderXY(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                 const QelMathFunctionRN* cost)
    : _Cost(cost), _Factory(factory), _Configuration(configuration) {
  if (_Configuration) _Configuration->AddRef();
  QelVyrOutput::GetOut() << "QelPathFinderXY(constructeur)---------------------" << '\n'
                         << "---------------------QelPathFinderXY(constructeur)\n"
                         << '\n';
}

QelPathFinderXY::~QelPathFinderXY() {
  QelVyrOutput::GetOut() << "~QelPathFinderXY---------------------\n"
                         << '\n'
                         << "---------------------~QelPathFinderXY\n"
                         << '\n';
  if (_Configuration) _Configuration->Release();
}

// A domain set earlier is deleted here.
void QelPathFinderXY::SetDomain(QelMathIntervalND* domain) { _Domain.reset(domain); }

double QelPathFinderXY::EvalCost(double u, double v) const {
  const double x[2] = {u, v};
  return _Cost->Eval(x);
}

void QelPathFinderXY::EvalCostGradient(const double* x, double* gradient) const {
  for (int i = 0; i < 2; ++i) gradient[i] = _Cost->EvalFirstDeriv(i, x);
}

void QelPathFinderXY::Run() {
  QelVyrOutput& out = QelVyrOutput::GetOut();
  out << "QelPathFinderXY::Run ---------------------" << '\n';
  // RunLogBarrier lowers _BestWordCount to 1, so a second Run gets a single initial mapping. That
  // is enough, because RunComputeInitialisations inserts at most one word. Each mapping has 40
  // slots, of which a word fills the first 17.
  _InitialMappings.assign(_BestWordCount, std::vector<Point>(kResultPoints));
  _ResultMapping.assign(kResultPoints, Point());
  out << "ComputeFreeEnds---------------------\n";
  GetMinimaCostFct();
  out << "---------------------ComputeFreeEnds\n";
  RunComputeInitialisations();
  RunLogBarrier();
  out << "---------------------QelPathFinderXY::RUN\n";
}

// Finds the largest cost on each side of the unit square. The figures go to the trace alone: no
// member changes and the later steps do not depend on them.
void QelPathFinderXY::GetMinimaCostFct() const {
  QelVyrOutput& out = QelVyrOutput::GetOut();
  out << "GetMinimaCostFct---------------------\n";
  double largest[4] = {-1.0, -1.0, -1.0, -1.0};
  double t = 0.0;
  // A spacing of 1/99 makes the 100 samples cover both ends: t is 0 at k = 0 and, up to rounding,
  // 1 at k = 99.
  for (int k = 0; k < 100; ++k, t += 1.0 / 99.0) {
    largest[0] = std::max(largest[0], EvalCost(0.0, t));
    largest[1] = std::max(largest[1], EvalCost(1.0, t));
    largest[2] = std::max(largest[2], EvalCost(t, 0.0));
    largest[3] = std::max(largest[3], EvalCost(t, 1.0));
  }
  out << "**min0X = " << kNoCost << "  **minNX = " << kNoCost << "  **minX0 = " << kNoCost
      << "  **minXN = " << kNoCost << '\n';
  out << "**ind0X = " << largest[0] << "  **indNX = " << largest[1] << "  **indX0 = " << largest[2]
      << "  **indXN = " << largest[3] << '\n';
  out << "---------------------GetMinimaCostFct\n";
}

// Places the middle point of a cell, then recurses into the two halves, for which that point is an
// end; hence it is written before the recursion, and the outer ends must be set by the caller.
// Level 0 sets point 8, level 1 points 4 and 12, level 2 points 2, 6, 10 and 14, level 3 the odd
// ones. Letters 0 and 16 place nothing.
void QelPathFinderXY::BuildWordPoints(const std::vector<int>& word, int level, int first,
                                      Point* points) const {
  QelVyrOutput& out = QelVyrOutput::GetOut();
  if (level == 0) {
    out << "WordCost mot ";
    for (int m = 0; m < 9; ++m) out << word[m] << " ";
    out << '\n';
  }
  const int half = 1 << (kLevels - level - 1);
  const Point& S = points[first];
  const Point& F = points[first + 2 * half];
  Point& P = points[first + half];
  const int letter = word[first + half];
  const int size = kAlphabetSizes[level];
  // Letter -1 means the centre of the cell. Other letters spread evenly over [0, 1]: with 5
  // letters, letter 1 gives t = 0.25.
  const double t = letter == -1 || size == 1 ? 0.5 : double(letter) / (size - 1);
  if (t < 0.0 || t > 1.0) out << "WordCost lettre hors alphabet " << letter << '\n';
  const double ratio = level == 0 ? 0.05 : size == 2 ? 0.3 : size == 3 ? 0.2 : 0.1;
  const double du = ratio * std::abs(F.u - S.u);
  const double dv = ratio * std::abs(F.v - S.v);
  // Moves from the corner of high u and low v at t = 0 to the opposite one at t = 1. In a unit
  // cell at level 0 the margins are 0.05, so letter 0 gives (0.95, 0.05), letter 1 gives (0.725,
  // 0.275) and letter -1 gives (0.5, 0.5). The margins keep the point off the cell's border, so
  // the path rises in both u and v.
  P.u = (F.u - du) * (1.0 - t) + (S.u + du) * t;
  P.v = (S.v + dv) * (1.0 - t) + (F.v - dv) * t;
  if (level < kLevels - 1) {
    BuildWordPoints(word, level + 1, first, points);
    BuildWordPoints(word, level + 1, first + half, points);
  }
}

void QelPathFinderXY::WordCost(Point* points, const std::vector<int>& word) const {
  QelVyrOutput& out = QelVyrOutput::GetOut();
  out << "WordCost mot ";
  for (int m = 0; m < 9; ++m) out << word[m] << " ";
  out << '\n';
  if (!_Domain) {
    QelVyrnull();
    return;
  }
  // The two ends go in first because BuildWordPoints interpolates between them. The array needs
  // room for 17 points.
  points[0] = Point();
  points[kWordPoints - 1] = {_Domain->GetInterval(0).GetEnd(), _Domain->GetInterval(1).GetEnd()};
  BuildWordPoints(word, 0, 0, points);
  out << "WordCost mot " << '\n';
  for (int k = 0; k < kWordPoints; ++k) out << points[k].u << " " << points[k].v << '\n';
}

double QelPathFinderXY::PathCost(const Point* points) const {
  double length = Distance(points[0], points[1]);
  double sum = 0.0;
  for (int i = 1; i <= kWordPoints - 2; ++i) {
    const double step = Distance(points[i], points[i + 1]);
    length += step * step;
    // The absolute value stops costs of opposite sign from cancelling: 2 and -2 add up to 4.
    sum += std::abs(EvalCost(points[i].u, points[i].v));
  }
  return length * length * sum;
}

// The two lists run in parallel by rising cost, and their first _WordCount entries are valid. The
// size of costs is the capacity and must not be 0. The caller sets _WordCount to 0 before it
// starts a new list.
double QelPathFinderXY::InsertBestWord(std::vector<std::vector<int>>& words,
                                       std::vector<double>& costs, const std::vector<int>& word,
                                       double cost) {
  const int capacity = static_cast<int>(costs.size());
  // A full list turns away a word that does not beat its last one, so on a tie the earlier word
  // stays.
  if (_WordCount == capacity && cost >= costs[capacity - 1]) return costs[capacity - 1];
  int position = 0;
  while (position < _WordCount && costs[position] <= cost) ++position;
  if (_WordCount < capacity) ++_WordCount;
  // Shifting from the back moves each entry before it is overwritten; in a full list the last one
  // drops out. Costs {1, 3, 5, 7} with a new 4 become {1, 3, 4, 5}, and 5 is returned.
  for (int k = _WordCount - 1; k > position; --k) {
    words[k] = words[k - 1];
    costs[k] = costs[k - 1];
  }
  words[position] = word;
  costs[position] = cost;
  return costs[_WordCount - 1];
}

void QelPathFinderXY::RunComputeInitialisations() {
  QelVyrOutput& out = QelVyrOutput::GetOut();
  out << "RunComputeInitialisations---------------------\n";
  std::vector<Point> wordPoints(kWordPoints);
  std::vector<std::vector<int>> words(4, std::vector<int>(kWordPoints, 0));
  std::vector<double> costs(4, kNoCost);
  _WordCount = 0;
  // With -1 everywhere each point is the exact middle of its cell, so the 17 points lie evenly on
  // the straight line between the corners.
  std::vector<int> diagonal(kWordPoints, -1);
  diagonal.front() = diagonal.back() = 0;
  WordCost(wordPoints.data(), diagonal);
  // The real cost only decides whether the diagonal is kept. It is stored at -1, below anything
  // PathCost can return, since that is never negative.
  if (PathCost(wordPoints.data()) < kNoCost) InsertBestWord(words, costs, diagonal, -1.0);
  for (int i = 0; i < _WordCount; ++i) WordCost(_InitialMappings[i].data(), words[i]);
  out << " Meilleur mapping : " << '\n' << " MeilleursMots = ";
  for (int letter : words[0]) out << letter;
  out << '\n';
  for (int k = 0; k < kWordPoints; ++k)
    out << _InitialMappings[0][k].u << " " << _InitialMappings[0][k].v << " " << '\n';
  out << "---------------------RunComputeInitialisations\n";
}

// Needs at least two points in and two out, and a path of non-zero length, because both the
// spacing and alpha are quotients.
double QelPathFinderXY::ResamplePath(int countIn, const Point* in, int countOut, Point* out) {
  if (in == nullptr || out == nullptr) return -1.0;
  std::vector<double> s(countIn, 0.0);
  for (int j = 1; j < countIn; ++j) s[j] = s[j - 1] + Distance(in[j - 1], in[j]);
  const double total = s[countIn - 1];
  // Copied, not interpolated, so the end is met without rounding.
  out[countOut - 1] = in[countIn - 1];
  double target = 0.0;
  const double spacing = total / (countOut - 1);
  QelVyrOutput& trace = QelVyrOutput::GetOut();
  for (int k = 0; k + 1 < countOut; ++k, target += spacing) {
    // Looks for the first input point whose arc length exceeds the target; the strict test steps
    // over repeated points, whose segment has no length to divide by. For (0, 0), (1, 0), (1, 3)
    // and 5 points out, the spacing is 1: target 1 gives j = 2, alpha = 0 and (1, 0), target 2
    // gives alpha = 1/3 and (1, 1).
    int j = 1;
    while (j < countIn - 1 && !(s[j] > target)) ++j;
    const double alpha = (target - s[j - 1]) / (s[j] - s[j - 1]);
    out[k] = {(1 - alpha) * in[j - 1].u + alpha * in[j].u,
              (1 - alpha) * in[j - 1].v + alpha * in[j].v};
    trace << " new[" << k << "]  old[" << j - 1 << " | " << j << "] alpha = " << alpha << '\n';
  }
  return spacing;
}

void QelPathFinderXY::RunLogBarrier() {
  QelVyrOutput& out = QelVyrOutput::GetOut();
  out << "RunLogBarrier---------------------\n";
  if (!_Domain) {
    QelVyrnull();
    return;
  }
  // Both ends stay fixed, so the barrier moves 38 points, which makes 76 variables.
  const int inner = kResultPoints - 2;
  std::vector<std::vector<Point>> refined(_BestWordCount, std::vector<Point>(kResultPoints));
  QelBarrierFunctionMethod barrier(_Factory, _Configuration, 2, inner);
  barrier.SetFunction(_Cost);
  std::vector<bool> converged(_BestWordCount, false);
  _BestWordCount = 1;  // only the first initial mapping is refined
  out << "\"\\nMapping: tabMappingsConverges[\"" << '\n';
  for (int k = 0; k < kWordPoints; ++k)
    out << _InitialMappings[0][k].u << " " << _InitialMappings[0][k].v << '\n';
  for (int i = 0; i < _BestWordCount; ++i) {
    out << " Mapping initial : " << i << " avant convergence" << '\n';
    ResamplePath(kWordPoints, _InitialMappings[i].data(), kResultPoints, refined[i].data());
    std::vector<double> buffer(2 * inner);
    // Each row points at one (u, v) pair inside buffer, which must therefore not be resized while
    // the rows are in use. GetResult gets the same rows, and its answer is read back from buffer.
    std::vector<double*> rows(inner);
    for (int k = 0; k < inner; ++k) {
      rows[k] = &buffer[2 * k];
      buffer[2 * k] = refined[i][k + 1].u;
      buffer[2 * k + 1] = refined[i][k + 1].v;
    }
    barrier.SetInitialPath(rows.data());
    barrier.SetStartPoint(_InitialMappings[i][0].u, _InitialMappings[i][0].v);
    barrier.SetEndPoint(_InitialMappings[i][kWordPoints - 1].u,
                        _InitialMappings[i][kWordPoints - 1].v);
    // One interval per variable, in the u, v, u, v order of buffer.
    std::vector<QelMathInterval> box;
    for (int k = 0; k < inner; ++k) {
      box.push_back(_Domain->GetInterval(0));
      box.push_back(_Domain->GetInterval(1));
    }
    barrier.SetBox(new QelMathIntervalND(2 * inner, box.data()));
    barrier.Run();
    converged[i] = barrier.GetResult(rows.data());
    for (int k = 0; k < inner; ++k) refined[i][k + 1] = {buffer[2 * k], buffer[2 * k + 1]};
    refined[i][0] = _InitialMappings[i][0];
    refined[i][kResultPoints - 1] = _InitialMappings[i][kWordPoints - 1];
    if (!converged[i]) out << " Pas eu convergence !" << '\n';
    out << "Mapping Apres convergence : _ResultMapping du " << i
        << "eme mapping apres log barrier\n"
        << "\"\\nMapping: _TabInitMappings\"" << '\n';
  }
  int chosen = -1;
  double least = kNoCost;
  for (int i = 0; i < _BestWordCount; ++i) {
    // A mapping that did not converge has also been written to refined, but it cannot be chosen.
    if (!converged[i]) continue;
    const double cost = PathCost(refined[i].data());
    if (cost < least) {
      least = cost;
      chosen = i;
    }
  }
  // The starting path is resampled afresh here, because refined no longer holds it.
  if (chosen < 0)
    ResamplePath(kWordPoints, _InitialMappings[0].data(), kResultPoints, _ResultMapping.data());
  else
    _ResultMapping = refined[chosen];
  out << "-------- Resultat des CONVERGENCES ------------" << '\n';
  for (int i = 0; i < _BestWordCount; ++i)
    out << "convergence du " << i << "eme mapping = " << int(converged[i]) << '\n';
  if (chosen < 0)
    out << "Aucun mapping n'a convergé, on renvoie la diagonale !" << '\n';
  else
    out << "Le meilleur mapping converge est le " << chosen << '\n';
}

// Run must have filled _ResultMapping, and the caller provides 40 rows of at least two values.
void QelPathFinderXY::GetResult(double** points) const {
  if (points == nullptr) {
    QelVyrnull();
    return;
  }
  for (int k = 0; k < kResultPoints; ++k) {
    points[k][0] = _ResultMapping[k].u;
    points[k][1] = _ResultMapping[k].v;
  }
}

}  // namespace galvorn
