#include "ui/image.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <QWidget>

#include "common/console.h"
#include "common/paths.h"

namespace ui {

QString logo_path() {
    return QDir(common::assets_dir()).filePath(QStringLiteral("logo.jpg"));
}

QSize fit_inside(QSize size, QSize box) {
    if (size.width() <= box.width() && size.height() <= box.height())
        return size;
    const double scale =
        std::min(double(box.width()) / size.width(), double(box.height()) / size.height());
    const int w = std::clamp(int(std::lround(size.width() * scale)), 1, box.width());
    const int h = std::clamp(int(std::lround(size.height() * scale)), 1, box.height());
    return {w, h};
}

namespace {

double lanczos3(double x) {
    x = std::abs(x);
    if (x < 1e-9)
        return 1.0;
    if (x >= 3.0)
        return 0.0;
    const double px = std::numbers::pi * x;
    return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// For every output position along one axis: the first source index and the normalised weights.
struct Taps {
    std::vector<int> first;
    std::vector<std::vector<float>> weights;
};

Taps make_taps(int src, int dst) {
    Taps taps;
    taps.first.resize(dst);
    taps.weights.resize(dst);
    const double scale = double(src) / dst;
    // When shrinking, the kernel widens by the scale so every source pixel contributes.
    const double stretch = std::max(1.0, scale);
    const double support = 3.0 * stretch;
    for (int i = 0; i < dst; ++i) {
        const double centre = (i + 0.5) * scale;
        int lo = int(std::floor(centre - support));
        int hi = int(std::ceil(centre + support));
        lo = std::max(lo, 0);
        hi = std::min(hi, src);
        std::vector<float> w;
        double sum = 0;
        for (int j = lo; j < hi; ++j) {
            const double v = lanczos3((j + 0.5 - centre) / stretch);
            w.push_back(float(v));
            sum += v;
        }
        if (sum != 0)
            for (float& v : w)
                v = float(v / sum);
        taps.first[i] = lo;
        taps.weights[i] = std::move(w);
    }
    return taps;
}

} // namespace

QImage lanczos_resize(const QImage& source, int width, int height) {
    const QImage src = source.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const int sw = src.width(), sh = src.height();
    const Taps tx = make_taps(sw, width);
    const Taps ty = make_taps(sh, height);

    // Horizontal pass into floats (premultiplied), then vertical pass into bytes.
    std::vector<float> mid(size_t(width) * sh * 4);
    for (int y = 0; y < sh; ++y) {
        const uchar* line = src.constScanLine(y);
        float* out = &mid[size_t(y) * width * 4];
        for (int x = 0; x < width; ++x) {
            float acc[4] = {0, 0, 0, 0};
            const auto& w = tx.weights[x];
            const uchar* px = line + size_t(tx.first[x]) * 4;
            for (size_t k = 0; k < w.size(); ++k, px += 4)
                for (int c = 0; c < 4; ++c)
                    acc[c] += w[k] * px[c];
            for (int c = 0; c < 4; ++c)
                out[x * 4 + c] = acc[c];
        }
    }
    QImage dst(width, height, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < height; ++y) {
        uchar* line = dst.scanLine(y);
        const auto& w = ty.weights[y];
        for (int x = 0; x < width; ++x) {
            float acc[4] = {0, 0, 0, 0};
            for (size_t k = 0; k < w.size(); ++k) {
                const float* px = &mid[(size_t(ty.first[y] + int(k)) * width + x) * 4];
                for (int c = 0; c < 4; ++c)
                    acc[c] += w[k] * px[c];
            }
            const float a = std::clamp(acc[3], 0.0f, 255.0f);
            for (int c = 0; c < 3; ++c)
                line[x * 4 + c] = uchar(std::lround(std::clamp(acc[c], 0.0f, a)));
            line[x * 4 + 3] = uchar(std::lround(a));
        }
    }
    return dst.convertToFormat(QImage::Format_RGBA8888);
}

void cut_out_white(QImage& image) {
    // The background: strictly above 220 in every channel; a channel of exactly 220 keeps the
    // pixel opaque.
    const int w = image.width(), h = image.height();
    std::vector<bool> cut(size_t(w) * h, false);
    for (int y = 0; y < h; ++y) {
        uchar* px = image.scanLine(y);
        for (int x = 0; x < w; ++x, px += 4)
            if (px[0] > 220 && px[1] > 220 && px[2] > 220) {
                px[3] = 0;
                cut[size_t(y) * w + x] = true;
            }
    }
    // The edge: a pixel within two of the background is a blend of the logo's colour and white
    // (antialiasing, compression). Its lightness says how much white: at FADE_FROM and below it
    // is the logo's own colour, at the cut all white. It keeps the share of the logo as its alpha
    // and loses the white from its colour (c = a * colour + (1 - a) * white).
    constexpr int FADE_FROM = 100;
    constexpr int REACH = 2;
    const auto near_cut = [&](int x, int y) {
        for (int dy = -REACH; dy <= REACH; ++dy)
            for (int dx = -REACH; dx <= REACH; ++dx) {
                const int nx = x + dx, ny = y + dy;
                if (nx >= 0 && ny >= 0 && nx < w && ny < h && cut[size_t(ny) * w + nx])
                    return true;
            }
        return false;
    };
    for (int y = 0; y < h; ++y) {
        uchar* px = image.scanLine(y);
        for (int x = 0; x < w; ++x, px += 4) {
            const int lightness = std::min({px[0], px[1], px[2]});
            if (cut[size_t(y) * w + x] || lightness <= FADE_FROM || !near_cut(x, y))
                continue;
            const double a = double(221 - lightness) / double(221 - FADE_FROM);
            for (int c = 0; c < 3; ++c)
                px[c] = uchar(std::clamp(std::lround(255.0 - (255.0 - px[c]) / a), 0L, 255L));
            px[3] = uchar(std::lround(a * 255.0));
        }
    }
}

LogoAsset read_logo_asset() {
    LogoAsset asset;
    const QString path = logo_path();
    asset.exists = QFileInfo::exists(path);
    if (!asset.exists)
        return asset;
    QImageReader reader(path);
    reader.setAutoTransform(false);
    asset.image = reader.read();
    if (asset.image.isNull())
        asset.error = reader.errorString();
    return asset;
}

std::optional<QImage> _load_logo(int box_width, int box_height, qreal device_pixel_ratio) {
    return _load_logo(read_logo_asset(), box_width, box_height, device_pixel_ratio);
}

std::optional<QImage> _load_logo(const LogoAsset& asset, int box_width, int box_height,
                                 qreal device_pixel_ratio) {
    if (!asset.exists)
        return std::nullopt;
    if (asset.image.isNull()) {
        common::console_line(QStringLiteral("[warn] Icon load failed: %1").arg(asset.error));
        return std::nullopt;
    }
    QImage image = asset.image.convertToFormat(QImage::Format_RGBA8888);
    if (image.isNull()) {
        common::console_line(QStringLiteral("[warn] Icon load failed: %1")
                                 .arg(QStringLiteral("cannot convert the image to RGBA")));
        return std::nullopt;
    }
    // Drop the near-white background so the logo sits on the dark sidebar.
    cut_out_white(image);
    // Its size on screen, and as many pixels for it as the screen has (and the asset gives).
    const QSize shown = fit_inside(image.size(), QSize(box_width, box_height));
    const qreal density =
        std::max(1.0, std::min({device_pixel_ratio, qreal(image.width()) / shown.width(),
                                qreal(image.height()) / shown.height()}));
    const QSize pixels = (QSizeF(shown) * density).toSize();
    if (pixels != image.size())
        image = lanczos_resize(image, pixels.width(), pixels.height());
    image.setDevicePixelRatio(density);
    return image;
}

QImage _set_window_icon(QWidget* window) {
    return _set_window_icon(window, read_logo_asset());
}

QImage _set_window_icon(QWidget* window, const LogoAsset& asset) {
    if (!asset.exists)
        return {};
    if (asset.image.isNull()) {
        common::console_line(QStringLiteral("[warn] Window icon failed: %1").arg(asset.error));
        return {};
    }
    QImage icon = lanczos_resize(asset.image, 64, 64);
    window->setWindowIcon(QIcon(QPixmap::fromImage(icon)));
    return icon;
}

} // namespace ui
