// Build tool: cuts the mark (the rounded square left of the name) out of the logo and writes it as
// square PNG icons of the given sizes, with the logo's white background made transparent.
//
//   tandrel_make_icons <logo.jpg> <output folder> <size>...   writes <size>.png for each size
#include <algorithm>
#include <cstdio>
#include <queue>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QImageReader>

#include "ui/image.h"

namespace {

// The logo's background is near white: every channel above 220, as the sidebar's logo has it.
constexpr int BACKGROUND_MIN = 221;

int darkest_channel(QRgb px) {
    return std::min({qRed(px), qGreen(px), qBlue(px)});
}

// The mark's box: the first run of columns, from the left, that hold any non-background pixel,
// and the rows that hold one within those columns. Empty when the logo is all background.
QRect find_mark(const QImage& logo) {
    const auto ink = [&logo](int x, int y) {
        return darkest_channel(logo.pixel(x, y)) < BACKGROUND_MIN;
    };
    int left = -1, right = -1;
    for (int x = 0; x < logo.width(); ++x) {
        bool column_has_ink = false;
        for (int y = 0; y < logo.height() && !column_has_ink; ++y)
            column_has_ink = ink(x, y);
        if (column_has_ink && left < 0)
            left = x;
        if (!column_has_ink && left >= 0) {
            right = x - 1;
            break;
        }
    }
    if (left < 0)
        return {};
    if (right < 0)
        right = logo.width() - 1;
    int top = logo.height(), bottom = -1;
    for (int y = 0; y < logo.height(); ++y)
        for (int x = left; x <= right; ++x)
            if (ink(x, y)) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// The mark on a transparent square canvas with a margin of 1/16 of its side on every side. The
// background around the mark (reached from the canvas edge through background pixels, so the
// white letter inside stays) becomes transparent; its anti-aliased rim keeps the mark's colour
// with the coverage that its lightness shows.
QImage cut_mark(const QImage& logo, const QRect& mark) {
    const int content = std::max(mark.width(), mark.height());
    const int side = content + 2 * std::max(1, content / 16);
    const QPoint origin(mark.center().x() - side / 2, mark.center().y() - side / 2);
    QImage canvas(side, side, QImage::Format_RGBA8888);
    canvas.fill(Qt::white);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const QPoint p = origin + QPoint(x, y);
            if (mark.contains(p))
                canvas.setPixel(x, y, logo.pixel(p));
        }

    // The mark's own colour: the mean of its clearly dark pixels.
    qint64 sum[3] = {0, 0, 0}, count = 0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const QRgb px = canvas.pixel(x, y);
            if (darkest_channel(px) < 128) {
                sum[0] += qRed(px);
                sum[1] += qGreen(px);
                sum[2] += qBlue(px);
                ++count;
            }
        }
    if (count == 0)
        return canvas;
    const QRgb colour = qRgb(int(sum[0] / count), int(sum[1] / count), int(sum[2] / count));
    const int colour_dark = darkest_channel(colour);

    // Outside: flood from the edge through background pixels, then one pixel further (the rim).
    std::vector<char> outside(size_t(side) * side, 0);
    std::queue<QPoint> todo;
    for (int i = 0; i < side; ++i)
        for (const QPoint p :
             {QPoint(i, 0), QPoint(i, side - 1), QPoint(0, i), QPoint(side - 1, i)})
            todo.push(p);
    while (!todo.empty()) {
        const QPoint p = todo.front();
        todo.pop();
        if (p.x() < 0 || p.y() < 0 || p.x() >= side || p.y() >= side)
            continue;
        char& seen = outside[size_t(p.y()) * side + p.x()];
        if (seen || darkest_channel(canvas.pixel(p)) < BACKGROUND_MIN)
            continue;
        seen = 1;
        for (const QPoint step : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)})
            todo.push(p + step);
    }
    std::vector<char> rim = outside;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            if (outside[size_t(y) * side + x])
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = x + dx, ny = y + dy;
                        if (nx >= 0 && ny >= 0 && nx < side && ny < side)
                            rim[size_t(ny) * side + nx] = 1;
                    }
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            if (!rim[size_t(y) * side + x])
                continue;
            // A rim pixel is the mark's colour blended over white: its coverage is how far its
            // darkest channel has come from white towards the mark's.
            const double coverage = std::clamp(
                double(255 - darkest_channel(canvas.pixel(x, y))) / (255 - colour_dark), 0.0, 1.0);
            canvas.setPixel(
                x, y,
                qRgba(qRed(colour), qGreen(colour), qBlue(colour), int(coverage * 255 + 0.5)));
        }
    return canvas;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 4) {
        std::fputs("usage: tandrel_make_icons <logo> <output folder> <size>...\n", stderr);
        return 2;
    }
    QImageReader reader(args[1]);
    const QImage logo = reader.read().convertToFormat(QImage::Format_RGBA8888);
    if (logo.isNull()) {
        std::fprintf(stderr, "cannot read %s: %s\n", qPrintable(args[1]),
                     qPrintable(reader.errorString()));
        return 1;
    }
    const QRect mark = find_mark(logo);
    if (mark.isEmpty()) {
        std::fprintf(stderr, "no mark found in %s\n", qPrintable(args[1]));
        return 1;
    }
    const QImage square = cut_mark(logo, mark);
    const QDir out(args[2]);
    if (!out.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(args[2]));
        return 1;
    }
    for (int i = 3; i < args.size(); ++i) {
        const int size = args[i].toInt();
        const QString path = out.filePath(QStringLiteral("%1.png").arg(size));
        if (size <= 0 || !ui::lanczos_resize(square, size, size).save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
