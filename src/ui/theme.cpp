#include "ui/theme.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "common/paths.h"
#include "ui/widgets.h"

namespace ui {
namespace {

QString hex(const QColor& c) {
    // Eight digits (#rrggbbaa) only where the colour is see-through; the sheet takes rgba().
    if (c.alpha() == 255)
        return c.name(QColor::HexRgb);
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alpha());
}

QVBoxLayout* vbox_of(QWidget* parent) {
    if (auto* box = qobject_cast<QVBoxLayout*>(parent->layout()))
        return box;
    auto* box = new QVBoxLayout(parent);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    return box;
}

struct Variant {
    QColor fill;
    QColor hover;
    QColor text;
    QFont font;
};

Variant variant_look(const QString& name) {
    if (name == QLatin1String("primary"))
        return {Theme::BTN_PRIMARY_BG, Theme::BTN_PRIMARY_HOVER, Theme::WHITE,
                Theme::font(13, true)};
    if (name == QLatin1String("ghost"))
        return {QColor(Qt::transparent), Theme::BTN_GHOST_HOVER, Theme::TEXT_TERTIARY,
                Theme::FONT_CAPTION()};
    if (name == QLatin1String("success"))
        return {Theme::ACCENT_GREEN_DIM, Theme::SUCCESS_HOVER, Theme::WHITE, Theme::font(13, true)};
    return {Theme::BTN_SECONDARY_BG, Theme::BTN_SECONDARY_HOVER, Theme::TEXT_PRIMARY,
            Theme::FONT_BODY()};
}

QString normalised_variant(const QString& name) {
    static const QStringList known = {QStringLiteral("primary"), QStringLiteral("secondary"),
                                      QStringLiteral("ghost"), QStringLiteral("success")};
    return known.contains(name) ? name : QStringLiteral("secondary");
}

// A flat button rule: fill, hover fill, text colour, corner, optional border.
QString button_rule(const QString& selector, const QColor& fill, const QColor& hover,
                    const QColor& text, int corner,
                    const QString& border = QStringLiteral("none")) {
    const QString bg = fill.alpha() == 0 ? QStringLiteral("transparent") : hex(fill);
    return QStringLiteral("%1 { background: %2; color: %3; border: %4; border-radius: %5px; "
                          "padding: 0 6px; }\n"
                          "%1:hover { background: %6; }\n"
                          "%1:disabled { color: %7; }\n")
        .arg(selector, bg, hex(text), border)
        .arg(corner)
        .arg(hex(hover), hex(Theme::TEXT_TERTIARY));
}

} // namespace

QFont Theme::font(int pixel_size, bool bold) {
    QFont f(FONT_FAMILY);
    f.setPixelSize(pixel_size);
    f.setBold(bold);
    return f;
}

QFont Theme::FONT_MONO_SM() {
    QFont f(FONT_FAMILY_MONO);
    f.setPixelSize(11);
    f.setStyleHint(QFont::Monospace);
    return f;
}

QString app_style_sheet() {
    using T = Theme;
    QString s;
    // Frames with a fill of their own.
    s += QStringLiteral("QFrame[look=\"card\"] { background: %1; border: %2px solid %3; "
                        "border-radius: %4px; }\n")
             .arg(hex(T::BG_SURFACE))
             .arg(T::CARD_BORDER_WIDTH)
             .arg(hex(T::BORDER_SUBTLE))
             .arg(T::CARD_CORNER);
    s += QStringLiteral("QFrame[look=\"sidebar\"], QWidget[look=\"page_list\"] { background: %1; "
                        "border: none; }\n")
             .arg(hex(T::SIDEBAR_BG));
    s += QStringLiteral("QFrame[look=\"rule\"] { background: %1; border: none; }\n")
             .arg(hex(T::BORDER_SUBTLE));
    s += QStringLiteral("QWidget[look=\"primary_bg\"] { background: %1; border: none; }\n")
             .arg(hex(T::BG_PRIMARY));
    s += QStringLiteral("QWidget[look=\"surface\"] { background: %1; border: none; }\n")
             .arg(hex(T::BG_SURFACE));
    s += QStringLiteral("QFrame[look=\"banner\"] { background: %1; border: none; }\n"
                        "QFrame[look=\"banner\"][forced=\"true\"] { background: %2; }\n")
             .arg(hex(T::ACCENT_BLUE), hex(T::ACCENT_RED));
    s += QStringLiteral("QFrame[look=\"badge_ok\"] { background: %1; border-radius: 12px; }\n"
                        "QFrame[look=\"badge_expired\"] { background: %2; border-radius: 12px; }\n")
             .arg(hex(T::BADGE_GREEN_BG), hex(T::BADGE_RED_BG));
    // Post log window.
    s += QStringLiteral("QFrame[look=\"log_bar\"] { background: %1; border-radius: %2px; }\n"
                        "QFrame[look=\"log_header\"] { background: %1; border-radius: 8px; }\n")
             .arg(hex(T::BG_SURFACE))
             .arg(T::CARD_CORNER);

    // Entries.
    s += QStringLiteral("QLineEdit[look=\"entry\"] { background: %1; border: 1px solid %2; "
                        "border-radius: %3px; color: %4; padding: 0 8px; "
                        "selection-background-color: %5; }\n")
             .arg(hex(T::BG_INPUT), hex(T::BORDER_SUBTLE))
             .arg(T::INPUT_CORNER)
             .arg(hex(T::TEXT_PRIMARY), hex(T::ACCENT_BLUE));

    // Opened option-menu lists.
    s +=
        QStringLiteral("QComboBox QAbstractItemView { background: %1; color: %2; border: 1px "
                       "solid %3; outline: none; selection-background-color: %4; "
                       "selection-color: %2; }\n"
                       "QComboBox QAbstractItemView::item:hover { background: %4; }\n")
            .arg(hex(T::BG_SURFACE), hex(T::TEXT_PRIMARY), hex(T::BORDER_SUBTLE), hex(T::BG_HOVER));

    // Buttons made by _styled_button.
    for (const QString& v : {QStringLiteral("primary"), QStringLiteral("secondary"),
                             QStringLiteral("ghost"), QStringLiteral("success")}) {
        const Variant look = variant_look(v);
        s += button_rule(QStringLiteral("QPushButton[variant=\"%1\"]").arg(v), look.fill,
                         look.hover, look.text, T::BTN_CORNER);
    }
    s += QStringLiteral("QPushButton[variant=\"primary\"]:disabled, "
                        "QPushButton[variant=\"success\"]:disabled { background: %1; }\n")
             .arg(hex(T::BTN_SECONDARY_BG));

    // Buttons with a look of their own.
    s += button_rule(QStringLiteral("QPushButton[look=\"add_page\"]"), T::BTN_PRIMARY_BG,
                     T::BTN_PRIMARY_HOVER, T::WHITE, T::BTN_CORNER);
    s += button_rule(QStringLiteral("QPushButton[look=\"remove_page\"]"), QColor(Qt::transparent),
                     T::BTN_GHOST_HOVER, T::TEXT_TERTIARY, T::BTN_CORNER,
                     QStringLiteral("1px solid %1").arg(hex(T::BORDER_SUBTLE)));
    s += button_rule(QStringLiteral("QPushButton[look=\"reconnect\"]"), T::ACCENT_ORANGE,
                     T::RECONNECT_HOVER, T::WHITE, T::BTN_CORNER);
    s += button_rule(QStringLiteral("QPushButton[look=\"add_time\"]"), T::BTN_SECONDARY_BG,
                     T::BTN_SECONDARY_HOVER, T::TEXT_PRIMARY, T::BTN_CORNER);
    s += button_rule(QStringLiteral("QPushButton[look=\"remove_time\"]"), QColor(Qt::transparent),
                     T::ACCENT_RED, T::TEXT_TERTIARY, 6);
    // A Cancel button of a task: idle, or red while the task runs.
    s += button_rule(QStringLiteral("QPushButton[look=\"cancel\"]"), T::BTN_SECONDARY_BG,
                     T::ACCENT_RED_HOVER, T::TEXT_TERTIARY, T::BTN_CORNER);
    s +=
        QStringLiteral("QPushButton[look=\"cancel\"][running=\"true\"] { background: %1; "
                       "color: %2; }\n"
                       "QPushButton[look=\"cancel\"][running=\"true\"]:hover { background: %3; }\n")
            .arg(hex(T::ACCENT_RED), hex(T::WHITE), hex(T::ACCENT_RED_HOVER));
    // Update banner buttons: Download shows its text in the banner colour.
    s += QStringLiteral("QPushButton[look=\"banner_download\"] { background: %1; color: %2; "
                        "border: none; border-radius: 6px; }\n"
                        "QPushButton[look=\"banner_download\"]:hover { background: %3; }\n"
                        "QPushButton[look=\"banner_download\"][forced=\"true\"] { color: %4; }\n")
             .arg(hex(T::WHITE), hex(T::ACCENT_BLUE), hex(T::BANNER_BUTTON_HOVER),
                  hex(T::ACCENT_RED));
    s += QStringLiteral("QPushButton[look=\"banner_dismiss\"] { background: transparent; "
                        "color: %1; border: none; border-radius: 6px; }\n"
                        "QPushButton[look=\"banner_dismiss\"]:hover { background: %2; }\n")
             .arg(hex(T::BANNER_DISMISS_TEXT), hex(T::BANNER_DISMISS_HOVER));

    // Progress bars.
    s += QStringLiteral("QProgressBar { background: %1; border: none; border-radius: %2px; }\n"
                        "QProgressBar::chunk { background: %3; border-radius: %2px; }\n")
             .arg(hex(T::PROGRESS_BG))
             .arg(T::PROGRESS_CORNER)
             .arg(hex(T::PROGRESS_FILL));

    // Scroll areas: transparent frames; the right panel's scrollbar in the theme's colours.
    s += QStringLiteral("QScrollArea { background: transparent; border: none; }\n");
    s += QStringLiteral(
             "QScrollBar:vertical { background: transparent; width: 12px; margin: 2px; }\n"
             "QScrollBar::handle:vertical { background: %1; border-radius: 4px; "
             "min-height: 30px; }\n"
             "QScrollBar::handle:vertical:hover { background: %2; }\n"
             "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }\n"
             "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }\n"
             "QScrollBar:horizontal { background: transparent; height: 12px; margin: 2px; }\n"
             "QScrollBar::handle:horizontal { background: %1; border-radius: 4px; "
             "min-width: 30px; }\n"
             "QScrollBar::handle:horizontal:hover { background: %2; }\n"
             "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; }\n"
             "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: none; "
             "}\n")
             .arg(hex(T::BORDER_SUBTLE), hex(T::BG_HOVER));
    return s;
}

void apply_dark_appearance(QApplication& app) {
    using T = Theme;
    app.setStyle(new TandrelStyle);
    QPalette p;
    p.setColor(QPalette::Window, T::BG_PRIMARY);
    p.setColor(QPalette::WindowText, T::TEXT_PRIMARY);
    p.setColor(QPalette::Base, T::BG_INPUT);
    p.setColor(QPalette::AlternateBase, T::BG_SURFACE_ALT);
    p.setColor(QPalette::Text, T::TEXT_PRIMARY);
    p.setColor(QPalette::PlaceholderText, T::TEXT_TERTIARY);
    p.setColor(QPalette::Button, T::BTN_SECONDARY_BG);
    p.setColor(QPalette::ButtonText, T::TEXT_PRIMARY);
    p.setColor(QPalette::BrightText, T::WHITE);
    p.setColor(QPalette::Highlight, T::ACCENT_BLUE);
    p.setColor(QPalette::HighlightedText, T::WHITE);
    p.setColor(QPalette::ToolTipBase, T::BG_SURFACE);
    p.setColor(QPalette::ToolTipText, T::TEXT_PRIMARY);
    p.setColor(QPalette::Link, T::ACCENT_BLUE);
    p.setColor(QPalette::Light, T::BG_HOVER);
    p.setColor(QPalette::Midlight, T::BG_HOVER);
    p.setColor(QPalette::Mid, T::BORDER_SUBTLE);
    p.setColor(QPalette::Dark, T::SIDEBAR_BG);
    p.setColor(QPalette::Shadow, Qt::black);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, T::TEXT_TERTIARY);
    app.setPalette(p);
    app.setFont(T::FONT_BODY());
    app.setStyleSheet(app_style_sheet());
}

void set_label_color(QLabel* label, const QColor& color) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Disabled, QPalette::WindowText, color);
    label->setPalette(p);
}

QColor label_color(const QLabel* label) {
    return label->palette().color(QPalette::WindowText);
}

QLabel* make_label(QWidget* parent, const QString& text, const QFont& font, const QColor& color) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    set_label_color(label, color);
    return label;
}

void set_style_property(QWidget* widget, const char* name, const QVariant& value) {
    widget->setProperty(name, value);
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

QWidget* stack(QWidget* parent, QWidget* child, const QMargins& margins, Qt::Alignment align) {
    auto* holder = new QWidget(parent);
    auto* box = new QHBoxLayout(holder);
    box->setContentsMargins(margins);
    box->setSpacing(0);
    child->setParent(holder);
    if (align & Qt::AlignHCenter) {
        box->addStretch();
        box->addWidget(child);
        box->addStretch();
    } else if (align & Qt::AlignRight) {
        box->addStretch();
        box->addWidget(child);
    } else if (align & Qt::AlignLeft) {
        box->addWidget(child);
        box->addStretch();
    } else {
        box->addWidget(child);
    }
    vbox_of(parent)->addWidget(holder);
    return holder;
}

QWidget* stack_row(QWidget* parent, const QMargins& margins) {
    auto* row = new QWidget;
    auto* box = new QHBoxLayout(row);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    stack(parent, row, margins);
    return row;
}

void row_add(QWidget* row, QWidget* widget, int left, int right) {
    auto* box = qobject_cast<QHBoxLayout*>(row->layout());
    if (left > 0)
        box->addSpacing(left);
    box->addWidget(widget);
    if (right > 0)
        box->addSpacing(right);
}

void row_add_stretch(QWidget* row) {
    qobject_cast<QHBoxLayout*>(row->layout())->addStretch();
}

std::pair<QFrame*, QWidget*> _make_card(QWidget* parent, const QString& title) {
    auto* card = new QFrame;
    card->setProperty("look", QStringLiteral("card"));
    card->setAttribute(Qt::WA_StyledBackground);
    stack(parent, card,
          QMargins(Theme::CARD_PAD_OUTER, 0, Theme::CARD_PAD_OUTER, Theme::SECTION_GAP));
    if (!title.isEmpty()) {
        auto* heading = make_label(nullptr, title, Theme::FONT_HEADING_MD(), Theme::TEXT_PRIMARY);
        heading->setObjectName(QStringLiteral("card_title"));
        stack(
            card, heading,
            QMargins(Theme::CARD_PAD_INNER_X, Theme::CARD_PAD_INNER_Y, Theme::CARD_PAD_INNER_X, 4));
    }
    auto* content = new QWidget;
    stack(card, content,
          QMargins(Theme::CARD_PAD_INNER_X, title.isEmpty() ? Theme::CARD_PAD_INNER_Y : 0,
                   Theme::CARD_PAD_INNER_X, Theme::CARD_PAD_INNER_Y));
    vbox_of(content);
    return {card, content};
}

QLineEdit* _styled_entry(QWidget* parent, const QString& text, const QString& placeholder,
                         int width) {
    auto* entry = new QLineEdit(text, parent);
    entry->setPlaceholderText(placeholder);
    entry->setProperty("look", QStringLiteral("entry"));
    entry->setFont(Theme::FONT_BODY());
    entry->setFixedHeight(Theme::INPUT_HEIGHT);
    if (width > 0)
        entry->setFixedWidth(width);
    return entry;
}

QPushButton* _styled_button(QWidget* parent, const QString& text, const QString& variant, int width,
                            std::function<void()> command, const ButtonOptions& options) {
    const QString name = normalised_variant(variant);
    auto* button = new QPushButton(text, parent);
    button->setProperty("variant", name);
    button->setCursor(Qt::PointingHandCursor);
    // Three layers, the later winning: base metrics, the variant, the caller's options.
    button->setFixedHeight(options.height.value_or(Theme::BTN_HEIGHT));
    button->setFont(options.font.value_or(variant_look(name).font));
    if (width > 0)
        button->setFixedWidth(width);
    if (command)
        QObject::connect(button, &QPushButton::clicked, button, [command] { command(); });
    return button;
}

MenuLook dropdown_style() {
    return MenuLook{Theme::BG_INPUT,     Theme::BG_HOVER,     Theme::ACCENT_BLUE,
                    Theme::TEXT_PRIMARY, Theme::INPUT_CORNER, Theme::INPUT_HEIGHT};
}

OptionMenu* _styled_dropdown(QWidget* parent, const QStringList& values, int width) {
    auto* menu = new OptionMenu(values, dropdown_style(), parent);
    if (width > 0)
        menu->setFixedWidth(width);
    return menu;
}

QProgressBar* make_progress_bar(QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, 1000);
    bar->setValue(0);
    bar->setTextVisible(false);
    bar->setFixedHeight(Theme::PROGRESS_HEIGHT);
    return bar;
}

void set_fraction(QProgressBar* bar, double fraction) {
    bar->setValue(static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * 1000)));
}

double fraction_of(const QProgressBar* bar) {
    return bar->value() / 1000.0;
}

void set_cancel_running(QPushButton* button, bool running) {
    if (button->property("look").toString() != QLatin1String("cancel"))
        button->setProperty("look", QStringLiteral("cancel"));
    set_style_property(button, "running", running);
}

// --- logo and icon -------------------------------------------------------------------------

void console_line(const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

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

std::optional<QImage> read_image(const QString& path, QString& error) {
    QImageReader reader(path);
    reader.setAutoTransform(false);
    QImage image = reader.read();
    if (image.isNull()) {
        error = reader.errorString();
        return std::nullopt;
    }
    return image;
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

std::optional<QImage> _load_logo(int box_width, int box_height) {
    const QString path = logo_path();
    if (!QFileInfo::exists(path))
        return std::nullopt;
    QString error;
    auto read = read_image(path, error);
    if (!read) {
        console_line(QStringLiteral("[warn] Icon load failed: %1").arg(error));
        return std::nullopt;
    }
    QImage image = read->convertToFormat(QImage::Format_RGBA8888);
    if (image.isNull()) {
        console_line(QStringLiteral("[warn] Icon load failed: %1")
                         .arg(QStringLiteral("cannot convert the image to RGBA")));
        return std::nullopt;
    }
    // Drop the near-white background so the logo sits on the dark sidebar. Strictly above 220:
    // a channel of exactly 220 keeps the pixel opaque.
    for (int y = 0; y < image.height(); ++y) {
        uchar* px = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x, px += 4)
            if (px[0] > 220 && px[1] > 220 && px[2] > 220)
                px[3] = 0;
    }
    const QSize size = fit_inside(image.size(), QSize(box_width, box_height));
    if (size == image.size())
        return image;
    return lanczos_resize(image, size.width(), size.height());
}

QImage _set_window_icon(QWidget* window) {
    const QString path = logo_path();
    if (!QFileInfo::exists(path))
        return {};
    QString error;
    auto read = read_image(path, error);
    if (!read) {
        console_line(QStringLiteral("[warn] Window icon failed: %1").arg(error));
        return {};
    }
    QImage icon = lanczos_resize(*read, 64, 64);
    window->setWindowIcon(QIcon(QPixmap::fromImage(icon)));
    return icon;
}

} // namespace ui
