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
    {2, 0.167030, 89.452414},   {2, 0.180000, -117.496369},  {2, 0.400000, 34.115610},
    {2, 0.600000, -7.605824},   {2, 0.800000, -6.942670},    {2, 0.943347, -2.412830},
    {5, 0.170000, 137.148479},  {5, 0.181346, -106.938575},  {5, 0.450000, -34.773341},
    {5, 0.700000, 19.054730},   {5, 0.950000, 9.506410},     {10, 0.170000, -56.604434},
    {10, 0.270000, 102.751764}, {10, 0.370000, -124.190457}, {10, 0.470000, 129.309526},
    {10, 0.570000, -85.077965}, {10, 0.670000, 42.680493},   {10, 0.780000, -24.079446},
    {10, 0.900000, 4.238036},   {10, 0.999963, -4.856685},   {20, 0.170000, 4.367458},
    {20, 0.380000, -4.294800},  {20, 0.580000, 1.495340},    {20, 0.790000, 0.474855},
    {20, 0.990000, 1.377527},   {40, 0.170000, -0.854502},   {40, 0.300000, 0.505444},
    {40, 0.440000, -0.008583},  {40, 0.580000, 0.509817},    {40, 0.720000, -1.451869},
    {40, 0.860000, 1.113967},   {40, 0.984633, -0.616714},   {60, 0.170000, 0.378584},
    {60, 0.380000, 0.022845},   {60, 0.580000, 0.302769},    {60, 0.790000, 0.408903},
    {60, 0.990000, -0.135027},  {70, 0.170000, -0.456638},   {70, 0.450000, -0.129796},
    {70, 0.720000, -0.857703},  {70, 0.990000, 0.499768},    {85, 0.561584, 0.599037},
    {85, 0.990000, 0.031703},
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
