#include "fingerprint/fingerprint.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include <sodium.h>

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include "media/media.h"

namespace fingerprint {
namespace {

constexpr int SIDE = 32; // the picture's side before the DCT
constexpr int KEPT = 8;  // the lowest frequencies kept in each direction
constexpr qint64 CHUNK = 64 * 1024;
// A photo larger than this is hashed in chunks and decoded from the disk again rather than held.
constexpr qint64 HELD_LIMIT = 64LL * 1024 * 1024;
// An AC coefficient below this (in grey levels of the orthonormal transform, where a pattern one
// grey level strong over the whole picture gives about 16) is no detail, only rounding.
constexpr double FLAT_LIMIT = 1.0;

const QString FLAT_TEXT = QStringLiteral("The picture is a single flat colour");

void ensure_sodium() {
    // Safe to call from any thread, any number of times.
    static const int rc = sodium_init();
    (void)rc;
}

// cos_table[k][n] = a(k) cos(pi (2n + 1) k / 2N): the orthonormal DCT-II basis, first KEPT rows.
const std::array<std::array<double, SIDE>, KEPT>& cos_table() {
    static const auto table = [] {
        std::array<std::array<double, SIDE>, KEPT> t{};
        for (int k = 0; k < KEPT; ++k) {
            const double scale = std::sqrt((k == 0 ? 1.0 : 2.0) / SIDE);
            for (int n = 0; n < SIDE; ++n)
                t[size_t(k)][size_t(n)] =
                    scale * std::cos(std::numbers::pi * (2 * n + 1) * k / (2.0 * SIDE));
        }
        return t;
    }();
    return table;
}

std::expected<QImage, QString> decode_small(QIODevice& device) {
    QImageReader reader(&device);
    reader.setAutoTransform(true);
    // JPEG decodes at a fraction of its size for this at a fraction of the cost; the other
    // formats are decoded whole and then scaled by area averaging.
    reader.setScaledSize(QSize(SIDE, SIDE));
    QImage image = reader.read();
    if (image.isNull())
        return std::unexpected(
            QStringLiteral("The picture cannot be decoded: %1").arg(reader.errorString()));
    return image;
}

} // namespace

std::expected<QByteArray, QString> exact_of_device(QIODevice& device) {
    ensure_sodium();
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, EXACT_BYTES);
    QByteArray chunk(CHUNK, Qt::Uninitialized);
    for (;;) {
        const qint64 got = device.read(chunk.data(), CHUNK);
        if (got < 0)
            return std::unexpected(device.errorString());
        if (got == 0)
            break;
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(chunk.constData()),
                                  quint64(got));
    }
    QByteArray out(EXACT_BYTES, Qt::Uninitialized);
    crypto_generichash_final(&state, reinterpret_cast<unsigned char*>(out.data()), EXACT_BYTES);
    return out;
}

std::expected<QByteArray, QString> exact_of_bytes(QByteArrayView bytes) {
    ensure_sodium();
    QByteArray out(EXACT_BYTES, Qt::Uninitialized);
    crypto_generichash(reinterpret_cast<unsigned char*>(out.data()), EXACT_BYTES,
                       reinterpret_cast<const unsigned char*>(bytes.data()), quint64(bytes.size()),
                       nullptr, 0);
    return out;
}

std::expected<quint64, QString> perceptual_of_image(const QImage& source) {
    if (source.isNull())
        return std::unexpected(QStringLiteral("The picture is empty"));
    QImage image = source.size() == QSize(SIDE, SIDE)
                       ? source
                       : source.scaled(SIDE, SIDE, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    image = image.convertToFormat(QImage::Format_ARGB32);

    std::array<std::array<double, SIDE>, SIDE> luma{};
    for (int y = 0; y < SIDE; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < SIDE; ++x) {
            const QRgb p = line[x];
            const double alpha = qAlpha(p) / 255.0;
            const double y601 = 0.299 * qRed(p) + 0.587 * qGreen(p) + 0.114 * qBlue(p);
            luma[size_t(y)][size_t(x)] = alpha * y601 + (1.0 - alpha) * 255.0;
        }
    }

    // Rows first: row_freq[u][y] = sum over x of C[u][x] luma[y][x]; then columns.
    const auto& c = cos_table();
    std::array<std::array<double, SIDE>, KEPT> row_freq{};
    for (int u = 0; u < KEPT; ++u)
        for (int y = 0; y < SIDE; ++y) {
            double sum = 0;
            for (int x = 0; x < SIDE; ++x)
                sum += c[size_t(u)][size_t(x)] * luma[size_t(y)][size_t(x)];
            row_freq[size_t(u)][size_t(y)] = sum;
        }
    std::array<double, KEPT * KEPT> coefficients{};
    for (int v = 0; v < KEPT; ++v)
        for (int u = 0; u < KEPT; ++u) {
            double sum = 0;
            for (int y = 0; y < SIDE; ++y)
                sum += c[size_t(v)][size_t(y)] * row_freq[size_t(u)][size_t(y)];
            coefficients[size_t(v * KEPT + u)] = sum;
        }

    // The 63 AC coefficients against their median (the 32nd smallest).
    std::array<double, KEPT * KEPT - 1> ac{};
    std::copy(coefficients.begin() + 1, coefficients.end(), ac.begin());
    const double strongest = std::abs(*std::ranges::max_element(
        ac, [](double a, double b) { return std::abs(a) < std::abs(b); }));
    if (strongest < FLAT_LIMIT)
        return std::unexpected(FLAT_TEXT);
    std::nth_element(ac.begin(), ac.begin() + ac.size() / 2, ac.end());
    const double median = ac[ac.size() / 2];

    quint64 bits = 0;
    for (int i = 1; i < KEPT * KEPT; ++i)
        if (coefficients[size_t(i)] > median)
            bits |= quint64(1) << i;
    return bits;
}

std::expected<quint64, QString> perceptual_of_device(QIODevice& device) {
    const auto image = decode_small(device);
    if (!image)
        return std::unexpected(image.error());
    return perceptual_of_image(*image);
}

std::expected<quint64, QString> perceptual_of_encoded(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return perceptual_of_device(buffer);
}

std::expected<records::FileFingerprint, QString> fingerprint_file(const QString& path,
                                                                  Depth depth) {
    const QFileInfo info(path);
    QFile file(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly))
        return std::unexpected(file.errorString());

    records::FileFingerprint fp;
    fp.size = info.size();
    fp.modified_ms = info.lastModified().toMSecsSinceEpoch();

    const bool look = depth == Depth::Perceptual && media::is_image(info.fileName());
    std::expected<quint64, QString> perceptual = std::unexpected(QString());
    if (look && fp.size <= HELD_LIMIT) {
        // Read once: hashed, then decoded from memory.
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return std::unexpected(file.errorString());
        fp.size = bytes.size();
        fp.exact = *exact_of_bytes(bytes);
        perceptual = perceptual_of_encoded(bytes);
    } else {
        auto exact = exact_of_device(file);
        if (!exact)
            return std::unexpected(exact.error());
        fp.exact = std::move(*exact);
        if (look && file.seek(0))
            perceptual = perceptual_of_device(file);
        else if (look)
            perceptual = std::unexpected(file.errorString());
    }
    if (look) {
        fp.perceptual_done = true;
        if (perceptual)
            fp.perceptual = *perceptual;
        else
            fp.reason = perceptual.error();
    }
    return fp;
}

} // namespace fingerprint
