// The histogram of a scan's pulse lengths as an SVG picture, drawn as the web page draws it: bars
// over a logarithmic length axis on a square-root count scale (the few stray pulses between the
// clusters stay visible beside the two tall ones, and a cluster is as wide at any tape speed), the
// view spanning the bins that hold pulses and the decoder's threshold.
#pragma once

#include <string>
#include <vector>

#include "tapescan/scan_report.hpp"

namespace tapescan {

// Where a text lies, from the estimated width of its characters.
struct TextBox {
    double left = 0, top = 0, right = 0, bottom = 0;
};

struct PictureText {
    double x = 0, y = 0;           // the anchor point on the baseline
    const char* anchor = "start";  // SVG text-anchor: start, middle or end
    double size = 12;              // font size in px
    bool bold = false;
    bool vertical = false;  // turned a quarter left about (x, y), reading upwards
    std::string text;       // plain text, escaped when drawn
    const char* fill = "#222";

    TextBox box() const;
};

struct PictureBar {
    double x = 0, y = 0, width = 0, height = 0;
    bool long_side = false;  // beyond the decoder's threshold: read as a 1
};

struct PictureLine {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    const char* stroke = "#222";
    bool dashed = false;
};

// Everything the picture holds, placed: no two texts overlap, and all of it lies within the width
// and height; the bars stand within the plot, the tallest below its top.
struct HistogramPicture {
    double width = 720, height = 400;
    double plot_left = 0, plot_top = 0, plot_right = 0, plot_bottom = 0;
    std::vector<PictureBar> bars;
    std::vector<PictureLine> lines;  // axes, ticks, grid, threshold
    std::vector<PictureText> texts;  // title, labels, tick labels, axis titles
};

HistogramPicture lay_out_histogram(const ScanReport& report);

// The picture as an SVG document.
std::string histogram_svg(const HistogramPicture& picture);
inline std::string histogram_svg(const ScanReport& report) { return histogram_svg(lay_out_histogram(report)); }

}  // namespace tapescan
