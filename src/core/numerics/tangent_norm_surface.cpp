#include <cmath>

#include "galvorn/core/numerics/bezier_ends.h"

namespace galvorn {
namespace {

struct Centre {
  double halfAngleInDegrees;
  double length;
  double weight;
};

// An inverse multiquadric fit of 0.9695 * 3 x / (1 + cos^2 a), where x is the smaller root of
// 4 x / 3 = l (1 - x sin a)^2: the leg, over the chord, of the symmetric cubic that has the wanted
// radius at its middle. It is within 0.03 of that up to 70 degrees, and within 0.1 beyond.
constexpr Centre kCentres[] = {
    {2, 0.167030, 89.452414},   {2, 0.180000, -117.700549},  {2, 0.400000, 28.208400},
    {2, 0.600000, -6.915992},   {2, 0.800000, -1.983184},    {2, 0.943347, -2.412830},
    {5, 0.170000, 138.274217},  {5, 0.181346, -106.938575},  {5, 0.450000, -23.948661},
    {5, 0.700000, 10.620879},   {5, 0.950000, 6.018896},     {10, 0.170000, -51.573112},
    {10, 0.270000, 86.140885},  {10, 0.370000, -100.102235}, {10, 0.470000, 102.674128},
    {10, 0.570000, -76.675090}, {10, 0.670000, 50.420270},   {10, 0.780000, -31.304164},
    {10, 0.900000, 10.422717},  {10, 0.999963, -4.856685},   {20, 0.170000, 3.593959},
    {20, 0.380000, -2.596840},  {20, 0.580000, 0.711503},    {20, 0.790000, 0.355488},
    {20, 0.990000, 0.666305},   {40, 0.170000, -1.102695},   {40, 0.300000, 1.730907},
    {40, 0.440000, -2.277249},  {40, 0.580000, 2.798288},    {40, 0.720000, -2.830984},
    {40, 0.860000, 1.785410},   {40, 0.984633, -0.616714},   {60, 0.170000, 0.331602},
    {60, 0.380000, 0.086651},   {60, 0.580000, 0.163172},    {60, 0.790000, 0.238027},
    {60, 0.990000, -0.204610},  {70, 0.170000, -0.502627},   {70, 0.450000, -0.048112},
    {70, 0.720000, -0.690531},  {70, 0.990000, 0.611348},    {85, 0.561584, 0.599037},
    {85, 0.990000, -0.067506},
};

// The weights were fitted with this value of pi.
constexpr double kRadiansPerDegree = 3.14159 / 180;
constexpr double kSquaredWidth = 0.2;

}  // namespace

double EvalTangentNormSurface(double halfAngle, double length) {
  double sum = 0.0;
  for (const Centre& centre : kCentres) {
    const double angleOffset = halfAngle - centre.halfAngleInDegrees * kRadiansPerDegree;
    const double lengthOffset = length - centre.length;
    sum += centre.weight /
           std::sqrt(angleOffset * angleOffset + lengthOffset * lengthOffset + kSquaredWidth);
  }
  return sum;
}

}  // namespace galvorn
