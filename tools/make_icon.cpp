// Draws the program's window icon (64 x 64 RGBA PNG) at build time, so that
// no binary picture needs to live in the repository: a rounded blue tile
// with a white answer sheet, three answer lines and a green tick.
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <cstdio>

namespace {

constexpr int size = 64;

// Coverage of a pixel by a rounded rectangle, sampled 4 x 4 for soft edges.
double rounded_rect(double px, double py, double x0, double y0, double x1, double y1, double r)
{
    int inside = 0;
    for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) {
            double x = px + (sx + 0.5) / 4, y = py + (sy + 0.5) / 4;
            double cx = std::fmin(std::fmax(x, x0 + r), x1 - r), cy = std::fmin(std::fmax(y, y0 + r), y1 - r);
            if (x >= x0 && x <= x1 && y >= y0 && y <= y1 && std::hypot(x - cx, y - cy) <= r)
                ++inside;
        }
    return inside / 16.0;
}

// Coverage of a pixel by a thick line segment.
double segment(double px, double py, double ax, double ay, double bx, double by, double half)
{
    int inside = 0;
    for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) {
            double x = px + (sx + 0.5) / 4, y = py + (sy + 0.5) / 4;
            double dx = bx - ax, dy = by - ay;
            double t = std::fmin(1, std::fmax(0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)));
            if (std::hypot(x - ax - t * dx, y - ay - t * dy) <= half)
                ++inside;
        }
    return inside / 16.0;
}

void blend(cv::Vec4b& p, double a, int b, int g, int r)
{
    if (a <= 0)
        return;
    double base = p[3] / 255.0, out = a + base * (1 - a);
    for (int c = 0; c < 3; ++c) {
        int src = c == 0 ? b : (c == 1 ? g : r);
        p[c] = static_cast<uchar>(std::lround((src * a + p[c] * base * (1 - a)) / out));
    }
    p[3] = static_cast<uchar>(std::lround(out * 255));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icon OUTPUT.png\n");
        return 2;
    }
    cv::Mat img(size, size, CV_8UC4, cv::Scalar(0, 0, 0, 0));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            cv::Vec4b& p = img.at<cv::Vec4b>(y, x);
            blend(p, rounded_rect(x, y, 2, 2, 62, 62, 12), 0x73, 0x5F, 0x3F);     // tile #3F5F73
            blend(p, rounded_rect(x, y, 16, 10, 48, 54, 3), 0xFF, 0xFF, 0xFF);    // sheet
            for (double ly : {22.0, 31.0, 40.0})
                blend(p, segment(x, y, 22, ly, 42, ly, 1.2), 0xB0, 0xA8, 0xA0);   // answer lines
            blend(p, segment(x, y, 30, 42, 37, 49, 3.2), 0x3A, 0xA0, 0x2E);       // tick
            blend(p, segment(x, y, 37, 49, 54, 26, 3.2), 0x3A, 0xA0, 0x2E);
        }
    if (!cv::imwrite(argv[1], img)) {
        std::fprintf(stderr, "make_icon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
