#include "platform/terminal/term_frame.h"

#include <algorithm>
#include <cmath>

namespace platform::term {

Layout fit_layout(int columns, int rows, double cell_aspect) {
  Layout layout{columns, rows, 0, 0, 0, 0};
  if (columns <= 0 || rows <= 0 || !(cell_aspect > 0)) return layout;
  // A cell is cell_aspect cell widths high, so w cells across and h cells
  // down look 4:3 when w = 4/3 * h * cell_aspect.
  int width = columns;
  int height = static_cast<int>(std::lround(3.0 * width / (4.0 * cell_aspect)));
  if (height > rows) {
    height = rows;
    width = std::min(columns, static_cast<int>(std::lround(4.0 * cell_aspect * height / 3.0)));
  }
  layout.width = std::max(1, width);
  layout.height = std::clamp(height, 1, rows);
  layout.left = (columns - layout.width) / 2;
  layout.top = (rows - layout.height) / 2;
  return layout;
}

}  // namespace platform::term
