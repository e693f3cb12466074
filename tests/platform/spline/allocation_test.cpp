// Evaluation must not allocate up to degree 31. This program counts what the global operator new
// hands out, so the counting replacement lives here alone.

#include <cstdlib>
#include <limits>
#include <new>

#include "galvorn/platform/spline/scratch.h"
#include "support/multiforms.h"

namespace {

thread_local long allocationCount = 0;

}  // namespace

void* operator new(std::size_t size) {
  ++allocationCount;
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
// The forms that do not throw, as a stable sort's buffer takes, are freed by the deletes below too.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  ++allocationCount;
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return ::operator new(size, tag);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

namespace galvorn::test {
namespace {

/// The allocations that `work` makes.
template <class Work>
long CountAllocations(const Work& work) {
  const long before = allocationCount;
  work();
  return allocationCount - before;
}

TEST(Evaluation, DoesNotAllocateUpToTheHighestStackDegree) {
  const QelKnotVector knots = Knots(31, {-2, 0.5, 4}, {32, 7, 32});
  const QelMathNurbsMultiForm form = WavyForms(knots, 2, true);
  const QelMathNurbsBipar patch = WavyBipar(true);
  const int count = knots.GetDegree() + 1;
  std::vector<double> basis(4 * count);
  std::vector<double> poles(4 * count, 1.0), rows(4 * 4);

  const long allocations = CountAllocations([&] {
    for (const double t : {-2.0, -1.3, 0.5, 2.9, 4.0}) {
      QelMathPoint point;
      QelMathVector d1, d2, d3;
      form.EvalAtParameter(t, QelCrvEvalCommand::EvalUpToThirdDerivative, &point, &d1, &d2, &d3, 2);
      double local;
      int arc;
      knots.ConvertGlobalToLocalParameter(t, local, arc);
      knots.EvalBasis(arc, local, 3, basis.data());
      QelEvalArc(knots.GetDegree(), knots.GetKnotsAroundArc(arc), poles.data(), 4, local, 3,
                 rows.data());
      QelBiparDerivatives derivatives;
      patch.Eval(4.1 + 0.3 * t, 1.3 - 0.2 * t, 3, derivatives);
    }
  });
  EXPECT_EQ(allocations, 0);
  EXPECT_EQ(CountAllocations([] { ::operator delete(::operator new(8)); }), 1);  // it counts
}

TEST(KeptScratch, ARepeatedWorkTakesTheBlockItReleasedAndANestedOneItsOwn) {
  const auto work = [] {
    const QelKeptScratch<double> outer(100000);
    const QelKeptScratch<int> inner(1000);
    EXPECT_NE(static_cast<void*>(outer.Data()), static_cast<void*>(inner.Data()));
    outer[outer.Size() - 1] = 1.0;
    inner[inner.Size() - 1] = 1;
  };
  work();
  EXPECT_EQ(CountAllocations(work), 0);
  // Past what a thread keeps, a block goes back to the heap.
  const auto huge = [] { const QelKeptScratch<std::byte> block(QelKeptBlock::kKeptBytes + 1); };
  huge();
  EXPECT_EQ(CountAllocations(huge), 1);
}

TEST(KeptScratch, ASizeWhoseBytesPassTheRangeIsRefusedAsByNew) {
  // Both byte counts would wrap round to 8 bytes, which the values would overrun.
  const std::size_t wrapping = std::numeric_limits<std::size_t>::max() / 8 + 2;
  EXPECT_THROW(QelKeptScratch<double>{wrapping}, std::bad_array_new_length);
  EXPECT_THROW(QelKeptScratch<int>{2 * wrapping}, std::bad_array_new_length);
}

}  // namespace
}  // namespace galvorn::test
