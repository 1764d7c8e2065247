#pragma once

#include <functional>
#include <optional>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include "scraper/scrape.h"
#include "ui/widgets.h"

namespace ui {

class App;

// The widgets of one tool's panel. Each handle reads null while that panel is not shown, so an
// update that a worker posts for a panel the user has left is dropped.
struct ToolWidgets {
    QPointer<QLineEdit> input; // Reddit and Shorts only
    QPointer<OptionMenu> sort; // Reddit and Know Your Meme only
    QPointer<QLineEdit> count;
    QPointer<QCheckBox> captions; // Reddit and Know Your Meme only
    QPointer<QLineEdit> folder;
    QPointer<QLabel> status;
    QPointer<QLabel> percent;
    QPointer<QProgressBar> bar;
    QPointer<QPushButton> start;
    QPointer<QPushButton> cancel;
    QPointer<QWidget> assign_card; // the card's holder in the panel; hidden until a run saved files
    QPointer<OptionMenu> assign_menu;
    QPointer<QLabel> assign_status;
};

// What a start reads from its panel and hands to the tool's run.
struct ScrapeRequest {
    QString input;  // trimmed subreddit or channel text; empty for Know Your Meme
    QString sort;   // the sort label; empty for Shorts
    int count = 0;  // already clamped to 1 and the tool's limit
    QString folder; // trimmed; empty means the run's default folder
    bool save_captions = true;
};

// A tool's whole run. It blocks, runs on the worker thread and may throw as the tool's run does.
// The Know Your Meme run gives no source name.
using ScrapeRun = std::function<scraper::RunResult(const ScrapeRequest& request,
                                                   const scraper::ProgressCallback& progress,
                                                   const scraper::CancelCheck& cancel_check)>;

// What a start hands its worker: the run and its request, the window's guard (taken on the GUI
// thread) through which every update is posted, and the run's number among the tool's runs.
struct ScrapeJob {
    ScrapeRun run;
    ScrapeRequest request;
    QPointer<App> app;
    quint64 number = 0;
};

// The tools' real runs, as the panels call them when no replacement is set.
scraper::RunResult real_reddit_run(const ScrapeRequest& request,
                                   const scraper::ProgressCallback& progress,
                                   const scraper::CancelCheck& cancel_check);
scraper::RunResult real_kym_run(const ScrapeRequest& request,
                                const scraper::ProgressCallback& progress,
                                const scraper::CancelCheck& cancel_check);
scraper::RunResult real_shorts_run(const ScrapeRequest& request,
                                   const scraper::ProgressCallback& progress,
                                   const scraper::CancelCheck& cancel_check);

// The count a user typed, as a start reads it: a whole number (surrounding whitespace, a sign
// and single underscores between digits allowed) clamped to 1..limit. A number too large to hold
// is still a number and gives the limit (or 1 with a minus sign). No value for any other text.
std::optional<int> read_count(const QString& text, int limit);

} // namespace ui
