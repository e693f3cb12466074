// Records that the record fuzzer (`./run fuzz`) changed into faults, kept with a right checksum.
// Each must load and replay, or be refused, in bounded time; the sanitiser build also sees that
// it leaks nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "galvorn/curve/conversion/curve_fitting.h"
#include "galvorn/extrusion/c0_computations.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/helix.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/replay/record.h"
#include "galvorn/platform/replay/replayer.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/surface/editing/surface_fitting.h"
#include "support/sanitiser_allowance.h"

namespace galvorn {
namespace {

/// Seconds of processor time a replay may take in a release build, unless its row says less.
constexpr double kBoundSeconds = 2;

// Gives the whole content of a record file as bytes. A file that cannot be opened fails the check
// but still yields an empty buffer, so the calling test goes on and hands empty bytes to the
// record parser. The check cannot be a fatal assertion, because those return without a value and
// this function returns one.
QelBytes ReadRecord(const std::string& name) {
  // Binary mode matters: on a platform that translates line ends, text mode would change bytes of
  // the record, and its checksum would then no longer match.
  std::ifstream file(std::string(GALVORN_RECORDS_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(file) << name;
  // The empty braces stand for a default-constructed iterator, which marks the end of the stream.
  // Stream buffer iterators read raw characters, so bytes that happen to be white space are kept.
  return QelBytes(std::istreambuf_iterator<char>(file), {});
}

// An aggregate whose rows are initialised by position: a row names its file and fault, and takes
// the defaults for the rest. A row that sets its own bound must therefore write the refusal flag
// before it, even when that flag is false.
struct DamagedRecord {
  // Relative to the records directory. It also becomes the name of the test through RowName, so it
  // must be unique, end in a suffix of four characters, and hold only letters, digits and hyphens
  // before that suffix.
  const char* file;
  // Shown only as the trace of a failing check; no check depends on its text, so it can be
  // reworded freely.
  const char* fault;
  /// Whether the record must be refused, which its time alone may not show on a fast machine.
  bool refused = false;
  /// The bound on its replay in a release build, in seconds of processor time, where the fault
  /// was its time and a tighter bound than the common one shows that it stays mended.
  double boundSeconds = kBoundSeconds;
};

/// Whether the loader raises or makes no operator, or the run raises.
bool IsRefused(const QelVyrRecord& record) {
  // Collects what the replay writes, so that nothing of it reaches the test log.
  QelVyrOutput silent;
  QelVyrReplayer replayer(record);
  try {
    // Loading can refuse a record in two ways, by answering null or by raising, and both count.
    // The return here also keeps the run from starting without an operator.
    if (!replayer.Load()) return true;
    // Reached only with an operator in hand. The run may raise out of this call or keep its error
    // in the replayer; the handler below takes the first case and the last line of the function
    // the second.
    replayer.Run(silent);
  } catch (const QelError&) {
    // Only errors of the library's own type mean a refusal. An exception of another type leaves
    // this function and fails the test that called it.
    return true;
  }
  // A run that returned normally may still have failed, since the replayer can hold an error
  // without raising it. Without this query such a refusal would be taken for a success.
  return replayer.GetError() != nullptr;
}

// Each row becomes one test of the suite instantiated below, so covering another record means
// adding its file and a row here. Neighbouring string literals are joined by the compiler, so a
// fault split over lines needs its spaces inside the quotes, and a comma missing between two
// fields would merge them.
const DamagedRecord kRecords[] = {
    {"similar-curve-leak.rec", "a read that raised left the loader's limits behind"},
    {"meridian-tiny-scale.rec",
     "a scale of 1e-154 had the curve search halve 258048 spans to its depth bound, and the "
     "intersection fit 258049 points"},
    {"cleaner-v2-leak.rec", "a step that raised left the deformation laws behind"},
    {"vertex-order-overflow.rec", "an end order of -2147483647 overflowed the range of poles"},
    {"interprox-leak.rec", "a read that raised left the loader's points behind"},
    {"cleaner-v2-lengths-leak.rec", "a length computation that raised was left behind"},
    {"curve-fitting-timeout.rec",
     "a helix whose distances overflowed to infinity had the fit split every span, to millions"},
    {"scan-smoothing-timeout.rec",
     "a maximum degree of 10757 had the arcs fitted at every degree down from it"},
    {"curves-improvement-slow.rec",
     "spans 5e-9 wide at a parameter of 4.47 had the arc-length table halve them below the "
     "rounding of the parameter, 20000 times a span"},
    {"meridian-c0-slow.rec",
     "a scale of 1e-154 had an intersection halve its spans to 228627 arcs for a gap below the "
     "rounding of its points"},
    {"conversion-services-slow.rec",
     "an edge of a circle out to a parameter of 3e39, where its points are rounding, fitted "
     "on 8468 arcs, the limit that the record sets"},
    {"meridian-c0-slow-2.rec", "a scale of 1e-24, the same intersection to 204801 arcs"},
    {"curves-improvement-slow-2.rec", "another chain whose spans the lengths halved alike"},
    {"conversion-services-oom.rec",
     "a tolerance of 1e-84 on values of size 50, below their rounding, had the fit split every "
     "span "
     "towards the 4194324 arcs that the record allows, in 654 MB"},
    {"conversion-services-oom-2.rec",
     "a circle of size 2e39 fitted within 0.01, below its rounding, on up to 16776980 arcs, in "
     "422 MB"},
    {"scan-smoothing-slow.rec",
     "an iteration count of 553648133 let the parameters be minimised to convergence, 739 "
     "iterations each dearer than the last: bounded by the convergence"},
    {"smooth-curve-slow.rec",
     "three spans of a mutated input that turn on cusps were sampled at the bound of 65536 steps "
     "each, a nearest-point search a sample, to measure the deviation: slow but bounded"},
    {"curve-fitting-slow.rec", "a helix of size 2e49 fitted within 0.001, below its rounding"},
    {"meridian-c0-slow-3.rec", "a scale of 1e-138, the same intersection below rounding"},
    {"curve-fitting-slow-2.rec", "a tolerance of 4e-314 on values of size 10"},
    {"curves-improvement-slow-3.rec", "a third chain whose spans the lengths halved alike"},
    {"surface-fitting-parts-overflow.rec",
     "a damaged surface whose distance to its fit was infinite asked the fit for a number of parts "
     "past the range of an int"},
    {"surface-fitting-slow.rec",
     "a pole moved to -1.3e40 had a fit within 0.001, below the rounding of its values, split to "
     "the cap of 256 arcs a direction: a pole past the model size is refused",
     true},
    {"surface-fitting-slow-2.rec",
     "a fit of degree 1 within 0.001 of a surface with a pole out of order refined to the cap of "
     "256 x 256 arcs: slow but bounded, and no longer so once a direction out of arcs hands on "
     "only the share of the other"},
    {"surface-fitting-overflow.rec",
     "poles of up to 1e277, whose distances to the fit overflow, had the cells split to the cap: "
     "refused",
     true},
    {"surface-fitting-overflow-2.rec",
     "another surface whose distances overflow, on limits 3e-5 wide across: 2 s to the cap, now "
     "refused for its poles past the model size",
     true},
    {"surface-vertex-border-overflow.rec",
     "a border value of -2147483646 overflowed the range of the rows that move"},
    {"surface-vertex-border-range.rec",
     "a border value of -117440511 had the rows of the other borders read normals past their "
     "ends: a value below -1 frees a border as -1 does"},
    {"surface-interprox-slow.rec",
     "a pole moved to 4e107, past the size any tolerance of the model can work with, had each "
     "projection along the direction halve the patches around it to the depth bound: refused"},
    {"surface-interprox-slow-2.rec", "another surface with a pole moved to 8e62: refused"},
    {"scan-smoothing-multiplicity-overflow.rec",
     "a maximum degree of 1560281093 overflowed the count of poles: a degree past 255 is refused",
     true},
    {"curve-fitting-helix-slow.rec",
     "a helix turning 2.2e26 radians a unit of length, whose points are the rounding of its angle, "
     "had the fit split every span to the 393216 arcs that the record allows, in 56 s: refused",
     true},
    {"point-interpolation-crash.rec",
     "a damaged input placed an equation of the banded least squares outside the poles, which "
     "was read past the triangle: refused",
     true},
    {"curves-improvement-leak.rec",
     "a curve whose length is not finite raised in the first cleaner after it had copied the "
     "chain, and the copy was left behind: the raise removes it"},
    {"law-extrapolation-pseudo-ortho-copy.rec",
     "a law of a pseudo-orthogonal function read from the record kept a copy of the function whose "
     "mapping went with the read one"},
    {"surface-fitting-knot-span.rec",
     "a first knot moved to -2.5e122 left a span whose points over the range to fit were the "
     "rounding of its parameter, stepping where no fit follows, and the cells about the step were "
     "split to the cap of 256 x 256 arcs, 48 s under the sanitisers: refused",
     true},
    {"conversion-services-edge-turns.rec",
     "an edge of a circle whose limits wound 78000 times round it had its fit within 0.01 run to "
     "millions of arcs, and the length of the fit measured on them, 57 s in the fuzzing build: "
     "refused as an edge that goes round its curve more than once"},
    {"conversion-services-far-circle.rec",
     "a circle moved 1.4e39 away, where its points are rounding, fitted at degree 11 to a curve "
     "whose speed is rounding too, which the length measure halved to its bound: refused"},
    {"surface-fitting-huge-poles.rec",
     "poles of 1e145, past the model size, whose rounding is above any tolerance, had the cells "
     "split to the cap of 256 x 256 arcs in four rounds: refused",
     true},
    {"surface-vertex-smoothing-slow.rec",
     "a pole moved from 85 to -2.2e8, past the model size, had each of the 1320 nearest points "
     "of the deviation halve the cells of the patch to the bound of 400: the narrow valley of the "
     "rows below"},
    {"curve-fitting-smoothing-degree.rec",
     "a smoothing of degree 33554432 raised its interpolation to it one degree at a time, without "
     "end: a degree above 31 is refused",
     true},
    {"curve-fitting-smoothing-degree-2.rec",
     "a smoothing of degree 64, whose raised interpolation took 1 s here and above 10 s under the "
     "sanitisers: refused too",
     true},
    {"surface-fitting-capped-votes.rec",
     "a damaged surface that no fit meets within 0.001 had its cells cut along u to the cap of 256 "
     "arcs, then the votes for u handed to v, which was cut to its cap too, though the worst "
     "samples stayed exactly as far: a direction out of arcs hands on only the share of the other"},
    {"curve-fitting-smoothing-slow.rec",
     "a smoothing within a tiny tolerance added an arc a pass, 177 passes on 1000 samples, each "
     "solving a dense system of up to 500 poles: 2.9 s here, far above 10 s under the sanitisers; "
     "the systems are banded, and are now solved on their band"},
    {"surface-vertex-smoothing-valley.rec",
     "a pole moved from 49 to 2.1e11 left the two tangents of the surface parallel to a sine of "
     "1e-9 to 1e-5, and the distance to it a narrow curved valley. The descents crawled along its "
     "floor, where the model of the distance cancelled to rounding and every straight step left "
     "the floor, and the net of the squared distance lay far below zero on cells so much longer "
     "than the distance, so that each nearest point of the deviation halved its cells to the "
     "bound of 400 a piece: 1.7 s here, within the bound, and 22 s under the sanitisers, which "
     "alone see the fault. The descent now solves its model along the longer tangent and across "
     "it and steps back to the floor, and a long cell is bounded by parts"},
    {"surface-vertex-smoothing-valley-2.rec",
     "the same valley from a pole moved to 8.6e9: 0.9 s here and 11.8 s under the sanitisers, "
     "which alone see it too"},
    {"surface-vertex-smoothing-valley-3.rec",
     "poles moved past the model size, whose deviation measured nearest points up to 7.6e92 "
     "away, where the net of the squared distance lay below zero and 1121 of the 2426 pieces "
     "searched halved their cells to the bound of 400: 0.6 s here and 3.6 s under the "
     "sanitisers, and 13.6 s in the fuzzing build: a pole past the infinite length of the "
     "model is refused, as the surface fits refuse it",
     true},
    {"curve-fitting-fast-helix-slow.rec",
     "a helix turning 6181 radians a unit of parameter, some 30000 turns, fitted within 0.001 on "
     "the 16384 arcs that the record allows, which the fit reaches in 18 passes: each pass "
     "checked the length of every candidate knot by evaluating its neighbours again, and now "
     "evaluates each point once: slow but bounded"},
    {"curve-fitting-smoothing-slow-2.rec",
     "another smoothing within a tolerance of 3e-148, 177 passes on 1000 samples: each solve "
     "integrated the Gram matrices of its knots, which a pass without energy never uses, and now "
     "computes them on first need: slow but bounded"},
    {"surface-fitting-capped-votes-2.rec",
     "a third surface that no fit of degree 1 in v meets within 0.001, whose spans out of arcs "
     "had the other direction cut to its cap: bounded since a span refused for want of arcs "
     "keeps its votes"},
    {"surface-fitting-no-gain.rec",
     "a fit of degree 4 x 3 within 0.001 of a damaged surface cut u to its cap of 256 arcs and "
     "doubled v from 2 to 128, 1.1 s here and 17.5 s in the fuzzing build: each round's samples "
     "found a new worst at 6.4 while the former worst came nearer, which counted as a gain, "
     "though each fit lay as far from the surface where the next round's samples looked. A fit "
     "is now judged again by those samples, and the refinement stops after four rounds, as the "
     "test of its result below shows"},
    {"surface-fitting-function-poles.rec",
     "a fit on the coordinate functions of a surface with a pole moved to 2.8e101, past the model "
     "size, which the approximator refuses only when it is handed the surface, split the cells "
     "to the cap of 256 x 256 arcs, 1.9 s here and 38 s in the fuzzing build: refused",
     true},
    {"surface-fitting-continuity-overflow.rec",
     "an internal continuity of -2147483646 overflowed the multiplicity of the knots: a "
     "continuity below -1 asks for what -1 does"},
    {"curve-fitting-helix-1e48-out.rec",
     "a helix moved 2.9e48 and 4.8e140 out, past the model, fitted within 0.001: the fit answers "
     "one "
     "arc and reports a deviation of 1.5e48, which is the rounding of coordinates that large; the "
     "fuzzer's judge measured a unit or two in their last place more and called it a miss. The "
     "judge now allows for the rounding of the coordinates"},
    {"curve-fitting-helix-below-resolution.rec",
     "a helix some 10 across in a model of size 7e78, whose resolution is 7e69, fitted within "
     "8.5e-5: the nearest points of the judge are sought to that resolution, so one came 0.37 "
     "farther than a point of the same parameter, which the judge took for a fault of the search; "
     "it now allows the resolution"},
    {"curve-fitting-fast-helix-missed.rec",
     "a helix of many turns fitted on its cap of 256 arcs, which misses it by 12.3 and says so: "
     "the fit takes milliseconds, but the judge sought two nearest points on the helix at each of "
     "16384 points, 4 s here and 20 s in the fuzzing build. It now seeks them where the points of "
     "the same parameter are not already within what is allowed, and at 257 points"},
    {"curve-fitting-smoothing-slow-3.rec",
     "a smoothing of 1000 samples within 7.5e-158, which no fit reaches: the search adds an arc a "
     "pass up to the interpolation, twice, 0.12 s here, 0.6 s under the sanitisers and 6 s in the "
     "fuzzing build: slow but bounded"},
    {"curve-fitting-smoothing-slow-4.rec",
     "another such smoothing, found by the fuzzer on its own afterwards: 0.37 s here, 0.6 s under "
     "the sanitisers and past 10 s in the fuzzing build, whose coverage slows the search most"},
    {"curve-fitting-crowded-helix.rec",
     "a fit within 0.001 of a helix of radius 10 and 255,500 turns, a pitch of 2.2e-5, answers 256 "
     "lines in milliseconds and reports a deviation of 95943; the fuzzer's judge then sought the "
     "nearest points of 257 of them on the helix, each visiting all 16384 pieces of its tree, "
     "9 s here and 53 s in the fuzzing build: the test of its result below measures it now"},
    {"development-far-plane.rec",
     "a plane moved 1e39 away, past the model size, put the development where its points are "
     "rounding, and the length measure of its diagonals halved every span to its bound: refused",
     true},
    {"curve-smoothing-one-bezier-slow.rec",
     "a smoothing of a stretch by one Bezier arc whose quasi-Newton passes fit the arcs of each "
     "degree again, 2.5e9 instructions and 0.14 s of processor time here, 5.6 s a run in the "
     "fuzzing build, which runs it twice to look for a leak: slow but bounded"},
    {"surface-break-slow-fit.rec",
     "a break whose sides are fitted adaptively within their tolerance, 3.7e9 instructions and "
     "0.25 s of processor time here, 4.8 s a run in the fuzzing build, which runs it twice to look "
     "for a leak: past the fuzzer's 10 s on a loaded machine, slow but bounded. Each sample then "
     "evaluated the support once for each of its three coordinates; one evaluation now serves "
     "them, and both first partials, with the same values: 0.15 s here, 3.2 s a run"},
    {"surface-vertex-smoothing-slow-deviation.rec",
     "a vertex smoothing whose validation measures its largest deviation by 3942 nearest points, "
     "each halving its cells deep: 6.8e9 instructions and 0.41 s of processor time here, 8.4 s a "
     "run in the fuzzing build, which runs it twice to look for a leak. The grid now searches only "
     "the samples that a descent from a neighbour's foot does not already find below its three "
     "highest, which alone can be its maximum or the starts of its climbs: the same deviation, "
     "0.6 s in the fuzzing build",
     false, 0.1},
    {"surface-break-huge-pole.rec",
     "a break along a curve of a support with a pole moved to 8e115, past the model size, had "
     "each side fitted within 0.01 to the cap of 256 x 256 arcs about it, 1.7 s here and 83 s in "
     "the fuzzing build: refused, as the surface fits refuse such a pole",
     true},
    {"surface-vertex-smoothing-fold.rec",
     "a pole row moved out to -3829 and 1740 folded the patches along u into narrow valleys of "
     "the distance: at many of the 3670 nearest points of the deviation, cells along the floor of "
     "a valley stayed unclear at the bounds of their piece, and each was settled with halvings of "
     "its own, up to some 5200 a piece, 1e10 instructions and 52 s in the fuzzing build. The "
     "settling of a piece now has one bound for all its cells: the same deviation, 14058.6, in "
     "5.7e9 instructions. That left 12 s in the fuzzing build, more than half of it in the checks "
     "of the index arithmetic and comparisons of the loops over the nets; over the net of a "
     "bicubic patch they now run on constant sizes: the same nearest points, 8.4 s; and 0.3 s once "
     "the grid searches only the samples that may be among its three highest",
     false, 0.1},
    {"surface-vertex-smoothing-fold-2.rec",
     "the same fold with another recorded output, which the validation compares: 59 s in the "
     "fuzzing build, then 11.7 s, 8.1 s, now 0.3 s",
     false, 0.1},
    {"surface-vertex-smoothing-far-pole-slow.rec",
     "a pole moved from 76 to 5e6 and another from 58 to 0, found by the fuzzer once the fold "
     "was bounded: the nearest-point searches of its deviation take the time, within the bounds "
     "of their pieces, 0.3 s here and 13.5 s in the fuzzing build, past its limit; 7.6 s against "
     "10.5 s measured alike once the loops over a bicubic net run on constant sizes, and 3 s once "
     "the grid searches only the samples that may be among its three highest, the climbs from "
     "them taking the rest: slow but bounded",
     false, 0.6},
    {"curve-fitting-smoothing-below-rounding.rec",
     "the smoothing of the samples of a helix, recorded at level 5929, asked a deviation of "
     "4.7e-159, far below the rounding of its values, and works toward it with 999 arcs of degree "
     "5, 0.12 s here and 6.5 s a run in the fuzzing build: the level it was recorded at answers "
     "as it did, slow but bounded",
     false, 0.6},
    {"curve-fitting-smoothing-below-rounding-newest.rec",
     "the same record at level 5945, where such a deviation is refused at once, naming it and "
     "that rounding",
     true, 0.02},
    {"point-interpolation-close-knots.rec",
     "an interpolation of 60 points on imposed knots whose second knot lay 5e-39 from the first, "
     "within the knot epsilon of 1.2e-10, answered a curve with poles of 6e43, 18 off a point, as "
     "a success: refused from the level that holds imposed knots to their points",
     true},
    {"scan-smoothing-negative-tolerance-leak.rec",
     "a scan smoothing whose tolerance was turned from 0.05 to -0.05: the loader's setter "
     "refused it after the smoothing was made and before it was handed over, and left it behind",
     true},
    {"surface-fitting-crease-slow.rec",
     "a bicubic with a pole moved from 49 to 2.1e11, within the model size, fitted within 0.001 "
     "at a continuity of 9218 and a degree of 64259 along v, which ask for C3 x C14 at degrees 4 "
     "x 15 across the input's C2 knots: no such fit holds the input, and from a first distance "
     "of 9e8 each round cut the cells about those knots some eightfold, 11 rounds to 109 x 30 "
     "arcs, within 0.001 as asked. Valid work, bounded, but 0.84 s here and 15 s a run in the "
     "fuzzing build, where the measure and the votes evaluated the fit's bases at every sample "
     "anew and neighbouring cells evaluated their shared samples twice; 0.55 s here now, 5.5 s a "
     "run there, with the same bits. Processor time differs that much between machines (0.83 s "
     "on another, and as slow under a full build), so only the common bound holds here",
     false},
    {"meridian-c0-short-branch.rec",
     "a cylinder limited to a single angle, a line, met by a plane at one point: the march could "
     "not step across the line, and its first step, of no length, landed on its start, which it "
     "took for a closed loop; opened at the seeds, the loop kept one point, and the exits read "
     "the parameter after it, past the table: the results below"},
    {"conversion-services-below-rounding.rec",
     "an edge of a quarter circle of radius 50 converted in lines within 1e-84, below the "
     "rounding of its points, on up to 4194324 arcs: the approximation worked down to that "
     "rounding and answered success with a wire of 2529773 edges, 226 s and 2 GB here: refused "
     "before any fit",
     true, 0.1},
};

// The fixture holds no state; it exists to tie the row type to the parameterised test, which reads
// its row with GetParam.
class DamagedRecords : public testing::TestWithParam<DamagedRecord> {};

// Replays the record once under the clock and, for rows marked as refused, a second time through
// IsRefused outside the clock. Leaks are not checked by a statement here: they show when the
// sanitiser build runs the same replay.
TEST_P(DamagedRecords, ReplayOrAreRefusedInBoundedTimeWithoutLeaks) {
  const DamagedRecord& row = GetParam();
  // Adds the description of the row to the message of each check that fails within this scope,
  // including those made inside ReadRecord.
  SCOPED_TRACE(row.fault);
  // The checksum is right, so the record itself loads: the fault lies in what it holds, and only
  // the replay can meet it.
  const QelVyrRecord record = QelVyrRecord::FromBytes(ReadRecord(row.file));
  // The bound is on the processor time the replay spends, so that a loaded machine, where the
  // wall clock runs several times faster than the replay, does not fail a replay that ends.
  const std::clock_t start = std::clock();
  // Both outcomes are accepted at this point, an end and an error raised by the library, because
  // the time has to be bounded either way. An exception of another type is not caught, and the
  // test framework reports it as a failure.
  try {
    QelVyrOutput silent;
    // The output lives inside the try block, so its destruction falls within the measured time as
    // well.
    QelReplay(record, silent);
  } catch (const QelError&) {
  }
  // The ticks are divided as a double, since clock ticks are commonly an integer type and an
  // integer quotient would drop the fraction. With 1000000 ticks a second, 250000 ticks give 0.25
  // s, where integer division would give 0 and let a bound of 0.1 s pass unnoticed.
  const std::chrono::duration<double> spent((std::clock() - start) / double(CLOCKS_PER_SEC));
  // The row's bound is scaled by the allowance for the build, so the table can state its bounds
  // for a release build alone. A row that takes the default is held to 2 times the allowance, and
  // one with 0.1 to a twentieth of that.
  EXPECT_LT(spent.count(), row.boundSeconds * kSanitiserAllowance) << row.file;
  // A false flag asks nothing about the outcome: such a row passes whether its replay ends or
  // raises, as long as it is in time. Only a true flag makes the refusal itself a condition.
  if (row.refused) {
    // Needs a replay of its own, because the timed one above swallows a raised error and keeps no
    // replayer to ask for a held one. The record is constant, so the same object serves both.
    EXPECT_TRUE(IsRefused(record)) << row.file;
  }
}

/// The operator of a record, of a kind, once its replay has run without error; else null.
template <class Operator>
Operator* RunWithoutError(QelVyrReplayer& replayer) {
  // The cast gives null both when the loader made no operator and when it made one of another
  // kind. The replayer is passed in by the caller, so it is still alive while the caller reads
  // results from the returned operator.
  auto* op = dynamic_cast<Operator*>(replayer.Load());
  // Returns before the run, so a record of the wrong kind is never executed.
  if (op == nullptr) return nullptr;
  QelVyrOutput silent;
  // An error that the run raises is not caught here; it passes through to the calling test. Only
  // an error held by the replayer turns into the null below.
  replayer.Run(silent);
  // Null thus has three causes: no operator, another kind, or an error held after the run. Callers
  // assert on the pointer before they use it, and tests that expect an error load and run the
  // record themselves instead of calling this.
  return replayer.GetError() == nullptr ? op : nullptr;
}

// The time of that fit may stay below the bound on a fast machine: its result shows the fault. A
// refinement whose rounds gain nothing stops short of the caps, and says that it missed the
// tolerance by a deviation that holds.
TEST(DamagedRecordsResults, AFitWhoseRoundsGainNothingStopsShortOfTheCaps) {
  QelVyrReplayer replayer(QelVyrRecord::FromBytes(ReadRecord("surface-fitting-no-gain.rec")));
  auto* fitter = RunWithoutError<QelSurFittingToNurbsSur>(replayer);
  ASSERT_NE(fitter, nullptr);
  // A diagnosis of 1 goes with a fit that missed its tolerance but still has a result to hand out;
  // the crease test further down expects 0 for a fit that met it.
  EXPECT_EQ(fitter->GetDiagnosis(), 1);
  // The worst samples of the rounds lie 6.4 from the fit.
  EXPECT_GT(fitter->GetMaxDeviation(), 6.4);
  // The test receives a surface that it has to remove itself, which the last statement does.
  const QelNurbsSurface* fit = fitter->GetNurbsSurface();
  ASSERT_NE(fit, nullptr);
  // The limit of 64 lies well under the cap of 256 arcs and under the 128 that v once reached by
  // doubling, so either of those outcomes fails. These checks are not fatal, so that the removal
  // below still happens when one of them fails.
  EXPECT_LT(fit->GetKnotVectorU()->GetNumberOfArcs(), 64);
  EXPECT_LT(fit->GetKnotVectorV()->GetNumberOfArcs(), 64);
  // The surface is handed back to the factory that it names as its own. Without this the sanitiser
  // build would count the fit itself as a leak of the test.
  fit->GetFactory()->Remove(fit);
}

// A line meets a plane at a point, which is no curve: the meridian finds none, and fails as it
// does where its surfaces do not meet.
TEST(DamagedRecordsResults, AMeridianOnASurfaceOfNoWidthFindsNoCurve) {
  QelVyrReplayer replayer(QelVyrRecord::FromBytes(ReadRecord("meridian-c0-short-branch.rec")));
  // Loaded and run by hand, because RunWithoutError would give null if the replayer held an error,
  // and the state of the operator after the run is what this test looks at.
  auto* meridian = dynamic_cast<QelExtruderC0MeridianCurveComputer*>(replayer.Load());
  ASSERT_NE(meridian, nullptr);
  QelVyrOutput silent;
  // The checks that follow hold for the state after this run; whether the replayer holds an error
  // is left open.
  replayer.Run(silent);
  // The three checks have to agree: a count of zero, no curve handed out, and an operator that
  // reports failure. A meridian that claimed success with nothing in it, or kept a curve while
  // failing, would be caught by one of them.
  EXPECT_EQ(meridian->GetCurveCount(), 0);
  EXPECT_EQ(meridian->GetCurve(), nullptr);
  EXPECT_FALSE(meridian->IsOk());
}

// Before its fits the break refused the support only once a side missed by 1.7e107, which the
// time of the replay shows under the sanitisers alone: the refusal names the pole instead.
TEST(DamagedRecordsResults, ABreakOfASupportPastTheModelIsRefusedBeforeItsFits) {
  QelVyrReplayer replayer(QelVyrRecord::FromBytes(ReadRecord("surface-break-huge-pole.rec")));
  // The record has to load, so that the error found afterwards can only come from the run. A
  // refusal already in the loader would end the test here.
  ASSERT_NE(replayer.Load(), nullptr);
  QelVyrOutput silent;
  replayer.Run(silent);
  // Fatal, because the next line reads the error through this pointer.
  ASSERT_NE(replayer.GetError(), nullptr);
  // The same identifier is expected by the two other refusal tests below, so it tells the kind of
  // error and not which input caused it. The text of the error is added to the message when the
  // check fails.
  EXPECT_EQ(replayer.GetError()->GetId(), 0x20008u) << replayer.GetError()->what();
}

// The fit of a helix of many turns above misses it and says so. The distance from a point to a
// helix of constant radius now seeks its nearest point within a turn of the point's height, so the
// fit's 257 points, 94,000 off at most, measure in a millisecond, within the deviation reported.
TEST(DamagedRecordsResults, AFitOfAHelixOfManyTurnsMeasuresAtOnceWithinWhatItReports) {
  QelVyrReplayer replayer(QelVyrRecord::FromBytes(ReadRecord("curve-fitting-crowded-helix.rec")));
  // The run has to succeed even though the fit misses the helix by far: the miss is reported as a
  // deviation and not as an error.
  auto* fitting = RunWithoutError<QelCrvFittingToNurbsCrv>(replayer);
  ASSERT_NE(fitting, nullptr);
  const QelNurbsCurve* fit = fitting->GetNurbsCurve();
  ASSERT_NE(fit, nullptr);
  // The helix is made by the factory that owns the fit, so both can be removed through this one
  // pointer at the end.
  const QelGeoFactory* factory = fit->GetFactory();
  // The record's input.
  QelHelixDefinition definition;
  // Together with the limits given below, these factors fix the size of the helix. The angle is
  // 52565.79 x 30.5422, about 1605477 radians or 255,500 turns, and the height 0.187595 x 30.5422,
  // about 5.73, so one turn climbs some 2.2e-5. The digits are those of the record; rounding them
  // would shift the turns against the fit.
  definition.radiusFactor = 10;
  definition.heightFactor = 0.18759524707749417;
  definition.angleFactor = 52565.785770057708;
  const QelHelix* helix = factory->CreateHelix(definition, 0, 30.542234094776326);
  // Built once, outside the measured time, and then reused for all the points. The origin is only
  // a starting value, since each round sets its own point before it runs the search.
  const std::unique_ptr<QelDistanceMinPtCrv> distance(QelCreateDistanceMin(
      factory, GetVyrSoftwareConfiguration(GetKqfVyrLevel()), QelMathO, helix, QelSkillAdvanced));
  // The clock covers the whole loop, so the evaluations of the fit and of the helix count along
  // with the searches.
  const std::clock_t start = std::clock();
  double farthest = 0;
  // The upper end is included, which makes 257 points and takes in both ends of the fit.
  for (int k = 0; k <= 256; ++k) {
    // The quotient is the fraction of the way through the limits of the fit: 0 at the low end, 0.5
    // for k = 128 and 1 at the high end. Division by 256 is exact in binary, so the fractions
    // carry no rounding.
    const QelMathPoint point = fit->EvalPoint(QelCrvParam(k / 256.0, fit->GetLimits()));
    distance->SetPoint(point);
    distance->Run();
    // Ties the two results of the search together: the helix point at the reported parameter must
    // lie at the reported distance. The check does not prove that the point is the nearest one.
    // Near 94,000 neighbouring doubles are about 1.5e-11 apart, so 1e-9 leaves room for some 70
    // such steps.
    EXPECT_NEAR(distance->GetDistance(),
                helix->EvalPoint(distance->GetCrvParam()).DistanceTo(point), 1e-9);
    farthest = std::max(farthest, distance->GetDistance());
  }
  const double spent = double(std::clock() - start) / CLOCKS_PER_SEC;
  // Guards the next check against passing for nothing. If the searches gave small distances
  // throughout, the deviation would bound them trivially, so the miss of the fit has to show in
  // the samples.
  EXPECT_GT(farthest, 1e4);
  // The sampled maximum can fall short of the true one but must not exceed what the fit reports,
  // otherwise the reported deviation would be no bound.
  EXPECT_LE(farthest, fitting->GetMaxDeviation());
  // All 257 searches share this tenth of a second, scaled by the allowance for the build, which
  // leaves less than 0.4 ms for each before scaling.
  EXPECT_LT(spent, 0.1 * kSanitiserAllowance);
  factory->Remove(helix);
  factory->Remove(fit);
}

// A fit asked a deviation below the rounding of its values is refused with an error that names
// the deviation, its value and that rounding, and leaves no result.
TEST(DamagedRecordsResults, AFitAskedADeviationBelowTheRoundingOfItsValuesIsRefused) {
  QelVyrReplayer replayer(
      QelVyrRecord::FromBytes(ReadRecord("curve-fitting-smoothing-below-rounding-newest.rec")));
  // RunWithoutError would answer null for the very error that this test expects, so the operator
  // is taken straight from the loader and kept for the last check.
  auto* fitting = dynamic_cast<QelCrvFittingToNurbsCrv*>(replayer.Load());
  ASSERT_NE(fitting, nullptr);
  QelVyrOutput silent;
  replayer.Run(silent);
  const QelError* error = replayer.GetError();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->GetId(), 0x20008u) << error->what();
  // Fatal, because both parameters are read next. They are numbered from 1, so a count of 2 makes
  // 1 and 2 the valid numbers.
  ASSERT_EQ(error->GetNbParameters(), 2);
  // Converted to a string so that the characters are compared; a plain comparison with the literal
  // would compare addresses.
  EXPECT_EQ(std::string(error->GetParameter(1)), "deviation");
  const std::string detail = error->GetParameter(2);
  // Only fragments of the text are matched, so the numbers printed in it may change in their
  // digits without failing the test.
  EXPECT_NE(detail.find("is below"), std::string::npos) << detail;
  EXPECT_NE(detail.find("the rounding of the curve's values"), std::string::npos) << detail;
  // After a refused run the getter raises instead of handing out a null or half-built curve, so
  // there is nothing to remove at the end of this test.
  EXPECT_THROW(fitting->GetNurbsCurve(), QelFrFOpeInputError);
}

// The same record at the level it was made at, 5929, replays as it did for the records of that
// time (off its points, which the interpolation's own tests measure); at a level that holds
// imposed knots to their points it is refused, naming the knot vector and the two knots.
TEST(DamagedRecordsResults, AnInterpolationOnKnotsWithinTheirEpsilonIsRefusedFromItsLevel) {
  // The first round takes the record at the old level and the second the one that is refused. Each
  // round builds its own replayer, so no error can carry over from one to the other.
  for (const bool held : {false, true}) {
    const char* const file =
        held ? "point-interpolation-close-knots.rec" : "point-interpolation-close-knots-5929.rec";
    // Both rounds run the same statements, so without the file name in the trace a failure would
    // not tell which record it belongs to.
    SCOPED_TRACE(file);
    QelVyrReplayer replayer(QelVyrRecord::FromBytes(ReadRecord(file)));
    // A fatal check inside the loop ends the whole test, so if the older record does not load, the
    // newer one is not tried.
    ASSERT_NE(replayer.Load(), nullptr);
    QelVyrOutput silent;
    replayer.Run(silent);
    const QelError* const error = replayer.GetError();
    if (!held) {
      // The text is read through the pointer only when the check fails, because the framework
      // evaluates the streamed part on failure alone. In that case the error is not null, so the
      // passing case never touches a null pointer.
      EXPECT_EQ(error, nullptr) << error->what();
      // Skips the checks of the error, which at the old level does not exist.
      continue;
    }
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->GetId(), 0x20008u);
    // Compares the characters of two C strings. The first parameter names the input at fault, as
    // it does in the test of the deviation above.
    EXPECT_STREQ(error->GetParameter(1), "knot vector");
    // The knots are counted from 1 in the message, so the pair is the first knot and the one
    // placed almost on it.
    EXPECT_NE(std::string(error->GetParameter(2)).find("knots 1 and 2"), std::string::npos)
        << error->what();
  }
}

// Turns a row into the last part of its test name. The framework takes only letters, digits and
// underscores there and wants the names of a suite to be unique, so two files that differ only in
// a hyphen against an underscore would clash.
std::string RowName(const testing::TestParamInfo<DamagedRecord>& info) {
  std::string name = info.param.file;
  // Cuts the suffix by its length without looking at it. A name of 25 characters such as
  // vertex-order-overflow.rec keeps its first 21; one shorter than four characters would wrap the
  // unsigned size round to a huge value.
  name.resize(name.size() - 4);  // ".rec"
  // Only hyphens are replaced, which turns vertex-order-overflow into vertex_order_overflow. A dot
  // or a space left in a file name would pass through and make the test name invalid.
  for (char& c : name) c = c == '-' ? '_' : c;
  return name;
}

// Makes one test for each row of the table, under the prefix Fuzzed. The name function lets a
// single record be picked by a filter on its name, and keeps the names stable when rows are
// inserted or reordered, which numbered names would not be.
INSTANTIATE_TEST_SUITE_P(Fuzzed, DamagedRecords, testing::ValuesIn(kRecords), RowName);

// The input of the record above, which the fit must follow at equal parameters: a bicubic on
// uneven knots with one pole 2.1e11 out.
QelNurbsSurface* CreaseRecordInput(const QelGeoFactory* factory) {
  // Degree 3 with two single inner knots, at 0.3 and 0.45, takes 3 + 1 + 2 = 6 poles, the first
  // dimension of the grid below. A single knot in a cubic leaves it C2 there, which is the crease
  // the fit has to smooth over.
  const QelKnotVector knotsU =
      QelKnotVector::CreateClamped(3, std::vector<double>{0, 0.3, 0.45, 1}, 1);
  // One inner knot at 2.7 gives 3 + 1 + 1 = 5 poles, the second dimension. A change to either knot
  // list has to be matched in the size of the grid and its loops.
  const QelKnotVector knotsV = QelKnotVector::CreateClamped(3, std::vector<double>{2, 2.7, 4}, 1);
  // The first index runs along u and the second along v. Mostly x grows by 9 from row to row and y
  // by 7 within a row; the coordinates that break the pattern belong to the record, above all the
  // x of 210453397504 at row 1, column 3. Keep every digit: the result is compared within 0.001,
  // and doubles of that size are already about 3e-5 apart.
  const double coordinates[6][5][3] = {{{40.000000007450581, -12, 0},
                                        {40, -5, 0.95885107720840601},
                                        {-0.109375, 2.0000000000291034, 1.682941969615793},
                                        {40, 9, 1.9949899732081089},
                                        {40, 16, 1.8185948536513634}},
                                       {{49, -12, 1.4347121817990456},
                                        {49, -5, 1.9271163708343859},
                                        {49, 2, 1.9476952617563903},
                                        {210453397504, 9, 1.4914104243534405},
                                        {49, 16, 0.66997630031181021}},
                                       {{58, -12, 1.9991472060830102},
                                        {58, -5, 1.7264187332977474},
                                        {58, 2, 1.0310027436429283},
                                        {58, 9, 0.083161324866580982},
                                        {58, 16, -0.88504088658970492}},
                                       {{67, -12, 1.3509263611023012},
                                        {67, -5, 0.47849865842796396},
                                        {67, 2, -0.51108220405366334},
                                        {67.000007629394531, 9, -1.3755323183679482},
                                        {67, 16, -1.903204147779032}},
                                       {{76, -12, -0.11674828685516017},
                                        {76, -5, -1.0596722818169868},
                                        {76, 2, -1.7431515448271764},
                                        {79.65625, 9, -1.9998465151282017},
                                        {76, 16, -1.7669093114403063}},
                                       {{85, -12, -1.5136049906158564},
                                        {85, -5, -1.955060235330194},
                                        {85, 2, -1.9178485493262769},
                                        {85, 9, -1.4110806511407838},
                                        {85, 16, -0.55883099639785172}}};
  // The sizes repeat those of the array, and the loops fill every entry, so no pole keeps its
  // initial value.
  QelMathGridOfPoints poles(6, 5);
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 5; ++j) {
      const double* xyz = coordinates[i][j];
      poles(i, j) = QelMathPoint(xyz[0], xyz[1], xyz[2]);
    }
  }
  // The surface belongs to the caller, who has to remove it through the same factory.
  return factory->CreateNurbsSurface(knotsU, knotsV, false, poles);
}

// That fit is slow but right: it meets 0.001 at equal parameters, measured on a grid finer than
// its cells beside the creases at u = 0.3 and v = 2.7, and reports a deviation that holds.
TEST(DamagedRecordsResults, AFitSmootherThanItsInputMeetsItsToleranceAtEqualParameters) {
  QelVyrReplayer replayer(QelVyrRecord::FromBytes(ReadRecord("surface-fitting-crease-slow.rec")));
  // An error in the replay gives null and ends the test on the next line, before a result is asked
  // for.
  auto* fitter = RunWithoutError<QelSurFittingToNurbsSur>(replayer);
  ASSERT_NE(fitter, nullptr);
  // Zero is the diagnosis of a fit that met its tolerance; the deviation is checked separately, so
  // that the two statements of the operator cannot contradict each other.
  EXPECT_EQ(fitter->GetDiagnosis(), 0);
  EXPECT_LE(fitter->GetMaxDeviation(), 0.001);
  const QelNurbsSurface* fit = fitter->GetNurbsSurface();
  ASSERT_NE(fit, nullptr);
  const QelGeoFactory* factory = fit->GetFactory();
  // Rebuilt from constants instead of read from the operator, so the comparison does not depend on
  // what the operator did with its own input.
  const QelNurbsSurface* input = CreaseRecordInput(factory);
  // The limits come from the fit, like the factory, so the fit stays in place until everything
  // that uses them is done.
  const QelSurLimits& limits = fit->GetLimits();
  // Even lines, and lines packed about the creases, where the fit must bend the most.
  std::vector<double> us, vs;
  // Gives 201 lines in each direction, both borders included. Across a v range from 2 to 4 they
  // lie 0.01 apart.
  for (int k = 0; k <= 200; ++k) {
    us.push_back(limits.GetULow() + (limits.GetUHigh() - limits.GetULow()) * k / 200);
    vs.push_back(limits.GetVLow() + (limits.GetVHigh() - limits.GetVLow()) * k / 200);
  }
  // Adds 81 lines a direction, crowding geometrically towards the crease as the size of k grows.
  // The offset is 10^(-1/8), about 0.75, for k = 1 and 1e-5 for k = 40, so u comes as near as 5e-7
  // to 0.3 and stays within 0.0375 of it, and v stays within 0.225 of 2.7. All of these lines lie
  // inside the knot ranges of the input.
  for (int k = -40; k <= 40; ++k) {
    // The sign of k picks the side of the crease. For k = 0 the power is 1 and the sign positive,
    // which would give an offset of 1; the last factor makes it 0, so that the middle line runs
    // exactly along the crease.
    const double offset = std::copysign(std::pow(10.0, -std::abs(k) / 8.0), k) * (k != 0);
    us.push_back(0.3 + 0.05 * offset);
    vs.push_back(2.7 + 0.3 * offset);
  }
  double farthest = 0;
  // Crosses all 282 lines of u with all 282 of v, 79524 pairs of evaluations. The packed lines of
  // one direction thus run the full length of the other, not only near the crossing of the two
  // creases.
  for (const double u : us) {
    for (const double v : vs) {
      // Each surface makes its own parameter from the same u and v. The distance at equal
      // parameters is never less than the distance to the nearest point of the input, so this is
      // the stricter of the two measures.
      const double off = fit->EvalPoint(fit->CreateParam(u, v))
                             .DistanceTo(input->EvalPoint(input->CreateParam(u, v)));
      farthest = std::max(farthest, off);
    }
  }
  // The grid can only underestimate the true maximum, so a sample beyond the reported deviation
  // shows that the report is too small.
  EXPECT_LE(farthest, fitter->GetMaxDeviation());
  // Bounds the report from the other side: it may be at most ten times what the samples find, so a
  // deviation that is correct but far too cautious fails as well.
  EXPECT_GT(farthest, 0.1 * fitter->GetMaxDeviation());
  // The input was made by this test and the fit was handed to it, so both are removed here. The
  // fit goes last, since the factory was obtained from it.
  factory->Remove(input);
  factory->Remove(fit);
}

}  // namespace
}  // namespace galvorn
