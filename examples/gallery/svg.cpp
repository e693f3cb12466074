/*
 * Lays a list of panels out as a grid and writes it as one SVG document. WriteSvg sizes the canvas
 * from the panel count, then WritePanel writes each panel in list order. A View built per panel
 * finds the bounds of its points and maps them to pixels, so panels have independent scales.
 * Captions are wrapped before they are escaped, so entities neither count towards the line length
 * nor get split.
 */
#include <algorithm>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "panel.h"

namespace galvorn::gallery {
namespace {

constexpr double kWidth = 480;  // of a panel's drawing, in pixels
constexpr double kHeight = 320;
constexpr double kMargin = 24;
constexpr double kTextHeight = 48;  // the title above, the caption below
constexpr double kLineHeight = 14;  // of a caption
constexpr int kColumns = 3;
constexpr double kRowHeight = kHeight + kTextHeight + kMargin;

/// The row, from 0, of the panel with the given index from 0.
constexpr int RowOf(int index) { return index / kColumns; }

/// Maps model x and y into one panel's drawing, keeping the aspect.
class View {
 public:
  // Index 4 falls in column 1 of row 1, so its left is 504 + 24 = 528 and its top 392.
  View(const Panel& panel, int index)
      : _Left(index % kColumns * (kWidth + kMargin) + kMargin), _Top(RowOf(index) * kRowHeight) {
    // Inverted bounds let the first point set both ends. A panel without points keeps them, but
    // then nothing calls X or Y.
    double low[2] = {kInfinity, kInfinity}, high[2] = {-kInfinity, -kInfinity};
    auto take = [&](const QelMathPoint& point) {
      for (int axis = 0; axis < 2; ++axis) {
        low[axis] = std::min(low[axis], point.Data()[axis]);
        high[axis] = std::max(high[axis], point.Data()[axis]);
      }
    };
    for (const auto& line : panel.lines) std::for_each(line.begin(), line.end(), take);
    std::for_each(panel.dots.begin(), panel.dots.end(), take);
    // The floor keeps the divisions below finite when all points share an x or a y, as on a
    // vertical line.
    const double spanX = std::max(high[0] - low[0], 1e-9), spanY = std::max(high[1] - low[1], 1e-9);
    // The tighter direction decides: a 100 by 100 model gets min(4.8, 3.2) = 3.2, and the spare
    // 160 pixels of width are split evenly by the shift of _X0.
    _Scale = std::min(kWidth / spanX, kHeight / spanY);
    _X0 = low[0] - (kWidth / _Scale - spanX) / 2;
    _Y1 = high[1] + (kHeight / _Scale - spanY) / 2;
  }

  double X(const QelMathPoint& point) const { return _Left + (point.GetX() - _X0) * _Scale; }
  double Y(const QelMathPoint& point) const {
    // SVG's y grows downwards, so y is measured down from the model's upper edge.
    return _Top + kTextHeight / 2 + (_Y1 - point.GetY()) * _Scale;
  }
  double Left() const { return _Left; }
  double Top() const { return _Top; }

 private:
  static constexpr double kInfinity = std::numeric_limits<double>::infinity();

  double _Left;
  double _Top;
  double _Scale = 1;
  double _X0 = 0;
  double _Y1 = 0;
};

/// Text as XML character data: an error message may hold any character.
std::string Escaped(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '&':
        escaped += "&amp;";
        break;
      // Quotes pass unchanged, so the result suits element content, not a quoted attribute.
      default:
        escaped += c;
    }
  }
  return escaped;
}

/// The caption in lines that fit the width of a panel, broken at spaces.
std::vector<std::string> Wrapped(const std::string& text) {
  constexpr std::size_t kLineLength = 72;  // characters of 12 pixels' sans-serif in 480 pixels
  std::vector<std::string> lines(1);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    // The 1 counts the joining space: 66 characters take a word of 5 but not of 6. A word over 72
    // gets a line of its own, uncut.
    if (!lines.back().empty() && lines.back().size() + 1 + word.size() > kLineLength)
      lines.emplace_back();
    if (!lines.back().empty()) lines.back() += ' ';
    lines.back() += word;
    start = end + 1;
  }
  return lines;
}

void WritePanel(std::ostream& out, const Panel& panel, int index) {
  const View view(panel, index);
  out << "<text x='" << view.Left() << "' y='" << view.Top() + 16 << "' font-size='14'>"
      << Escaped(panel.title) << "</text>\n";
  for (std::size_t i = 0; i < panel.lines.size(); ++i) {
    // The first `inputs` lines are drawn grey and the rest red, so a panel must hold its inputs
    // first.
    out << "<polyline fill='none' stroke='" << (i < panel.inputs ? "#999" : "#c33") << "' points='";
    for (const QelMathPoint& point : panel.lines[i])
      out << view.X(point) << ',' << view.Y(point) << ' ';
    out << "'/>\n";
  }
  for (const QelMathPoint& point : panel.dots) {
    out << "<circle r='1.5' cx='" << view.X(point) << "' cy='" << view.Y(point) << "'/>\n";
  }
  const std::vector<std::string> lines = Wrapped(panel.caption);
  // Centres the block of baselines on top + 368: two lines sit at 361 and 375.
  double y = view.Top() + kHeight + kTextHeight - kLineHeight * (double(lines.size()) - 1) / 2;
  for (const std::string& line : lines) {
    out << "<text x='" << view.Left() << "' y='" << y << "' font-size='12'>" << Escaped(line)
        << "</text>\n";
    y += kLineHeight;
  }
}

}  // namespace

bool WriteSvg(const std::vector<Panel>& panels, const char* path) {
  std::ofstream out(path);
  const int count = static_cast<int>(panels.size());
  const double width = std::min(count, kColumns) * (kWidth + kMargin) + kMargin;
  // Four panels give 6 / 3 = 2 rows; none gives 0.
  const double height = RowOf(count + kColumns - 1) * kRowHeight;  // rows, rounded up
  out << "<svg xmlns='http://www.w3.org/2000/svg' width='" << width << "' height='" << height
      << "' font-family='sans-serif'>\n";
  for (std::size_t column = 0; column < panels.size(); ++column) {
    WritePanel(out, panels[column], static_cast<int>(column));
  }
  out << "</svg>\n";
  // If the file did not open, the stream stays failed through every write, and this answers false.
  return static_cast<bool>(out);
}

}  // namespace galvorn::gallery
