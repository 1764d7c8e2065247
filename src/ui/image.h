#pragma once

#include <optional>

#include <QImage>
#include <QSize>
#include <QString>

class QWidget;

namespace ui {

// The logo, the window icon and the resampling they are shrunk with.

// assets/logo.jpg beside the program.
QString logo_path();

// The logo asset as read from disk: decoding the JPEG is the costly part, so a window that shows
// the logo and takes it as its icon reads it at most once and hands it to both.
struct LogoAsset {
    bool exists = false; // false: no asset, and nothing to report
    QImage image;        // null when the asset could not be read
    QString error;       // why it could not be read
};
LogoAsset read_logo_asset();

// The logo with its near-white background made transparent (a pixel whose red, green and blue
// are all above 220), shrunk with a Lanczos-3 filter to fit inside the box, never enlarged.
// The light pixels along the cut, where the logo's edge was blended into the white, are faded
// and have the white taken out of their colour: without that they would ring the logo with a
// light halo on the dark sidebar.
// On a screen with `device_pixel_ratio` device pixels to a logical one, the image holds that many
// more pixels (as many as the asset has) and carries the ratio, so that it shows at the box's
// logical size and sharp. Nothing when the asset is missing (silently) or cannot be read
// ("[warn] Icon load failed: {e}" on standard output).
std::optional<QImage> _load_logo(int box_width, int box_height, qreal device_pixel_ratio = 1.0);
std::optional<QImage> _load_logo(const LogoAsset& asset, int box_width, int box_height,
                                 qreal device_pixel_ratio = 1.0);

// The sidebar's logo as _load_logo makes it, kept between runs in `cache_folder` as its raw
// pixels: once made for an asset (its path, size and modification time), a box and a ratio,
// later starts copy them back instead of decoding and reworking the JPEG. Without a usable cached
// copy the logo is made as _load_logo makes it (with its warning) and stored for the next start; a
// cache that cannot be written costs nothing but that. The asset, when it had to be read, is handed
// out through `asset_read` for the window icon.
std::optional<QImage> _load_logo_cached(const QString& cache_folder, int box_width, int box_height,
                                        qreal device_pixel_ratio = 1.0,
                                        std::optional<LogoAsset>* asset_read = nullptr);
// The cache folder of the logo in the system's cache location.
QString logo_cache_folder();

// Makes the near-white background of `image` (Format_RGBA8888) transparent and takes the white
// out of the light pixels within two pixels of it, as _load_logo does.
void cut_out_white(QImage& image);

// Gives `window` (that window only) the logo as its title-bar icon, resized to exactly 64 x 64,
// and returns the image the window keeps; a null image when the asset is missing (silently) or
// cannot be used ("[warn] Window icon failed: {e}").
QImage _set_window_icon(QWidget* window);
QImage _set_window_icon(QWidget* window, const LogoAsset& asset);

// Lanczos-3 resampling to exactly width x height (premultiplied alpha while filtering, so
// transparent pixels lend no colour to their neighbours). Returns Format_RGBA8888.
QImage lanczos_resize(const QImage& source, int width, int height);

// The size of `size` shrunk to fit inside the box with its aspect kept, each side at least 1;
// a size that fits is returned unchanged.
QSize fit_inside(QSize size, QSize box);

} // namespace ui
