#include "ui/image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <QSaveFile>
#include <QStandardPaths>
#include <QWidget>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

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

// For every output position along one axis: the first source index and the normalised weights,
// the weights of all positions in one array (position i's are those from offset[i] to
// offset[i + 1]).
struct Taps {
    std::vector<int> first;
    std::vector<size_t> offset;
    std::vector<float> weights;
};

Taps make_taps(int src, int dst) {
    Taps taps;
    taps.first.resize(dst);
    taps.offset.reserve(size_t(dst) + 1);
    taps.offset.push_back(0);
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
        const size_t start = taps.weights.size();
        double sum = 0;
        for (int j = lo; j < hi; ++j) {
            const double v = lanczos3((j + 0.5 - centre) / stretch);
            taps.weights.push_back(float(v));
            sum += v;
        }
        if (sum != 0)
            for (size_t k = start; k < taps.weights.size(); ++k)
                taps.weights[k] = float(taps.weights[k] / sum);
        taps.first[i] = lo;
        taps.offset.push_back(taps.weights.size());
    }
    return taps;
}

// std::lround for a value that is never negative, without the library call: the sum is exact in
// double for any float below 2^29.
uchar round_to_byte(float v) {
    return uchar(int(double(v) + 0.5));
}

// The resampler's inner loops: every channel sums its products in tap order, one at a time, in
// single precision, so the four lanes of a vector give what four separate sums would. Written
// out for SSE2 (every x86-64 processor) because compilers vectorise the plain loops poorly: GCC
// at -O3 shuffles four taps at a time into place and ends up slower than without vectors.
// `count` bytes as floats.
void bytes_to_floats(const uchar* in, size_t count, float* out) {
    size_t i = 0;
#if defined(__SSE2__) || defined(_M_X64)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= count; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i low = _mm_unpacklo_epi8(bytes, zero);
        const __m128i high = _mm_unpackhi_epi8(bytes, zero);
        _mm_storeu_ps(out + i, _mm_cvtepi32_ps(_mm_unpacklo_epi16(low, zero)));
        _mm_storeu_ps(out + i + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(low, zero)));
        _mm_storeu_ps(out + i + 8, _mm_cvtepi32_ps(_mm_unpacklo_epi16(high, zero)));
        _mm_storeu_ps(out + i + 12, _mm_cvtepi32_ps(_mm_unpackhi_epi16(high, zero)));
    }
#endif
    for (; i < count; ++i)
        out[i] = in[i];
}

// One pixel of the horizontal pass: the four channels of `n` pixels from `px` summed with the
// weights `w`.
void sum_taps(const float* w, size_t n, const float* px, float* out) {
#if defined(__SSE2__) || defined(_M_X64)
    __m128 acc = _mm_setzero_ps();
    for (size_t k = 0; k < n; ++k, px += 4)
        acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(w[k]), _mm_loadu_ps(px)));
    _mm_storeu_ps(out, acc);
#else
    float acc[4] = {0, 0, 0, 0};
    for (size_t k = 0; k < n; ++k, px += 4)
        for (int c = 0; c < 4; ++c)
            acc[c] += w[k] * px[c];
    for (int c = 0; c < 4; ++c)
        out[c] = acc[c];
#endif
}

// The vertical pass's step: `count` sums, each gaining its weighted value of `in`.
void add_weighted(float w, const float* in, size_t count, float* acc) {
    size_t i = 0;
#if defined(__SSE2__) || defined(_M_X64)
    const __m128 weight = _mm_set1_ps(w);
    for (; i + 4 <= count; i += 4)
        _mm_storeu_ps(acc + i,
                      _mm_add_ps(_mm_loadu_ps(acc + i), _mm_mul_ps(weight, _mm_loadu_ps(in + i))));
#endif
    for (; i < count; ++i)
        acc[i] += w * in[i];
}

} // namespace

QImage lanczos_resize(const QImage& source, int width, int height) {
    const QImage src = source.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const int sw = src.width(), sh = src.height();
    const Taps tx = make_taps(sw, width);
    const Taps ty = make_taps(sh, height);

    // Horizontal pass into floats (premultiplied), then vertical pass into bytes.
    const size_t row = size_t(width) * 4;
    const auto mid = std::make_unique_for_overwrite<float[]>(row * size_t(sh));
    const auto line_in = std::make_unique_for_overwrite<float[]>(size_t(sw) * 4);
    for (int y = 0; y < sh; ++y) {
        // A byte turned into a float first gives the same products as one turned at each tap.
        bytes_to_floats(src.constScanLine(y), size_t(sw) * 4, line_in.get());
        float* out = &mid[size_t(y) * row];
        for (int x = 0; x < width; ++x)
            sum_taps(&tx.weights[tx.offset[x]], tx.offset[x + 1] - tx.offset[x],
                     &line_in[size_t(tx.first[x]) * 4], out + size_t(x) * 4);
    }
    QImage dst(width, height, QImage::Format_RGBA8888_Premultiplied);
    const auto acc = std::make_unique_for_overwrite<float[]>(row);
    for (int y = 0; y < height; ++y) {
        // Whole rows at a time: each tap adds a weighted source row to the sums.
        std::fill_n(acc.get(), row, 0.0f);
        for (size_t k = ty.offset[y]; k < ty.offset[y + 1]; ++k)
            add_weighted(ty.weights[k], &mid[size_t(ty.first[y] + int(k - ty.offset[y])) * row],
                         row, acc.get());
        uchar* line = dst.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const float* px = &acc[size_t(x) * 4];
            const float a = std::clamp(px[3], 0.0f, 255.0f);
            for (int c = 0; c < 3; ++c)
                line[x * 4 + c] = round_to_byte(std::clamp(px[c], 0.0f, a));
            line[x * 4 + 3] = round_to_byte(a);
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

QString logo_cache_folder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
        .filePath(QStringLiteral("logo"));
}

namespace {

// Raise when _load_logo's output or the copy's layout changes, so that copies made by an older
// program are not used.
constexpr int LOGO_CACHE_VERSION = 2;

// The logo's copy is its pixels as they lie in memory behind this header: read back with one
// copy and no decoder, on the path to the first frame. It is written and read by the same machine,
// so the header's numbers are in its own byte order (the tag tells another order apart).
struct LogoCopyHeader {
    char magic[8] = {'T', 'L', 'O', 'G', 'O', 'P', 'X', '1'};
    quint32 byte_order_tag = 0x01020304;
    qint32 width = 0;
    qint32 height = 0;
    qint32 format = 0;
    double device_pixel_ratio = 1.0;
};

// A copy read back: no value when the file is missing, damaged or from another layout.
std::optional<QImage> read_logo_copy(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.read(16 * 1024 * 1024);
    LogoCopyHeader header;
    const LogoCopyHeader expected;
    if (bytes.size() < qsizetype(sizeof header))
        return std::nullopt;
    std::memcpy(&header, bytes.constData(), sizeof header);
    const bool known_format = header.format == QImage::Format_RGB32 ||
                              header.format == QImage::Format_ARGB32 ||
                              header.format == QImage::Format_ARGB32_Premultiplied;
    if (std::memcmp(header.magic, expected.magic, sizeof header.magic) != 0 ||
        header.byte_order_tag != expected.byte_order_tag || !known_format || header.width < 1 ||
        header.width > 8192 || header.height < 1 || header.height > 8192 ||
        !(header.device_pixel_ratio >= 1.0 && header.device_pixel_ratio <= 16.0))
        return std::nullopt;
    const qsizetype row = qsizetype(header.width) * 4;
    if (bytes.size() != qsizetype(sizeof header) + row * header.height)
        return std::nullopt;
    QImage image(header.width, header.height, QImage::Format(header.format));
    if (image.isNull())
        return std::nullopt;
    for (int y = 0; y < header.height; ++y)
        std::memcpy(image.scanLine(y), bytes.constData() + sizeof header + row * y, size_t(row));
    image.setDevicePixelRatio(header.device_pixel_ratio);
    return image;
}

void write_logo_copy(const QString& path, const QImage& logo) {
    const bool known_format = logo.format() == QImage::Format_RGB32 ||
                              logo.format() == QImage::Format_ARGB32 ||
                              logo.format() == QImage::Format_ARGB32_Premultiplied;
    const QImage image = known_format ? logo : logo.convertToFormat(QImage::Format_ARGB32);
    LogoCopyHeader header;
    header.width = image.width();
    header.height = image.height();
    header.format = image.format();
    header.device_pixel_ratio = image.devicePixelRatio();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    bool written =
        file.write(reinterpret_cast<const char*>(&header), sizeof header) == sizeof header;
    const qint64 row = qint64(image.width()) * 4;
    for (int y = 0; written && y < image.height(); ++y)
        written = file.write(reinterpret_cast<const char*>(image.constScanLine(y)), row) == row;
    if (written)
        file.commit();
}

} // namespace

std::optional<QImage> _load_logo_cached(const QString& cache_folder, int box_width, int box_height,
                                        qreal device_pixel_ratio,
                                        std::optional<LogoAsset>* asset_read) {
    const QFileInfo asset(logo_path());
    if (!asset.exists())
        return std::nullopt;
    const QString key = QStringLiteral("%1|%2|%3|%4x%5|%6|%7")
                            .arg(asset.absoluteFilePath())
                            .arg(asset.size())
                            .arg(asset.lastModified().toMSecsSinceEpoch())
                            .arg(box_width)
                            .arg(box_height)
                            .arg(device_pixel_ratio)
                            .arg(LOGO_CACHE_VERSION);
    const QString cached =
        QDir(cache_folder)
            .filePath(
                QString::fromLatin1(
                    QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex()) +
                QStringLiteral(".pixels"));
    if (std::optional<QImage> copy = read_logo_copy(cached))
        return copy;

    const LogoAsset logo = read_logo_asset();
    if (asset_read)
        *asset_read = logo;
    std::optional<QImage> made = _load_logo(logo, box_width, box_height, device_pixel_ratio);
    if (made && QDir().mkpath(cache_folder)) {
        write_logo_copy(cached, *made);
        // Copies for another asset, box, ratio or layout would only pile up: one is kept.
        const QDir folder(cache_folder);
        const QString kept = QFileInfo(cached).fileName();
        for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System))
            if (name != kept)
                QFile::remove(folder.filePath(name));
    }
    return made;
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
