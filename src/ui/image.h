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
// the logo and takes it as its icon reads it once and hands it to both.
struct LogoAsset {
    bool exists = false; // false: no asset, and nothing to report
    QImage image;        // null when the asset could not be read
    QString error;       // why it could not be read
};
LogoAsset read_logo_asset();

// The logo with its near-white background made transparent (a pixel whose red, green and blue
// are all above 220), shrunk with a Lanczos-3 filter to fit inside the box, never enlarged.
// Nothing when the asset is missing (silently) or cannot be read ("[warn] Icon load failed: {e}"
// on standard output).
std::optional<QImage> _load_logo(int box_width, int box_height);
std::optional<QImage> _load_logo(const LogoAsset& asset, int box_width, int box_height);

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
