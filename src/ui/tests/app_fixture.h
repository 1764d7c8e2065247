#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include <httplib.h>

#include <QDir>
#include <QPushButton>
#include <QTest>
#include <QTextDocumentFragment>

#include "common/paths.h"
#include "common/seams.h"
#include "database/database.h"
#include "support/loopback_server.h"
#include "support/temp_home.h"
#include "ui/app.h"

// A main window over a real database in a temporary home, with the Graph API and the backend on
// one loopback server. debug_token answers valid for every token except those that contain
// "expired"; a token that starts with "slow-" gets its answer only once release_slow is set.
struct AppFixture {
    test_support::TempHome home;
    test_support::LoopbackServer server;
    std::atomic<int> debug_token_calls{0};
    std::atomic<bool> release_slow{false};
    std::unique_ptr<ui::App> app;

    AppFixture() {
        database::set_db_path(QDir(home.path()).filePath(QStringLiteral("tandrel.db")));
        database::init_db();
        common::set_assets_dir(QDir(home.path()).filePath(QStringLiteral("no-assets")));
        server.on(QStringLiteral("GET"), QStringLiteral("/debug_token"),
                  [this](const httplib::Request& req, httplib::Response& res) {
                      ++debug_token_calls;
                      const std::string token = req.get_param_value("input_token");
                      while (token.starts_with("slow-") && !release_slow)
                          std::this_thread::sleep_for(std::chrono::milliseconds(5));
                      const bool valid = token.find("expired") == std::string::npos;
                      res.set_content(valid ? R"({"data":{"is_valid":true}})"
                                            : R"({"data":{"is_valid":false}})",
                                      "application/json");
                  });
        server.reply(QStringLiteral("GET"), QStringLiteral("/version"), 404, "{}");
    }
    ~AppFixture() {
        release_slow = true;
        app.reset();
        common::set_clock_function({});
        common::set_assets_dir(QString());
    }

    // The program the window runs for its version check; none by default.
    QString update_check_program;
    // Whether the window settles unconfirmed posts by itself; off by default.
    bool check_pending_posts = false;

    // The window; its backend is the fixture's server unless another one is named.
    ui::App& open(const QString& backend_url = QString()) {
        ui::AppOptions options;
        options.backend_url = backend_url.isEmpty() ? server.base_url() : backend_url;
        options.endpoints.graph_base = server.base_url();
        options.endpoints.rupload_base = server.base_url();
        options.update_check_program = update_check_program;
        options.check_pending_posts = check_pending_posts;
        app = std::make_unique<ui::App>(options);
        app->show();
        return *app;
    }

    // Adds a Page with the given name and the defaults of a new Page.
    static qint64 add(const QString& name, const QString& fb_id = QString(),
                      const database::NewPageOptions& options = {},
                      const QString& token = QStringLiteral("good-token")) {
        return database::add_page(name, fb_id.isEmpty() ? QStringLiteral("fb-") + name : fb_id,
                                  token, options);
    }

    // A Page's row in the sidebar's list, worked as the user works it.
    struct PageButton {
        ui::PageListView* list = nullptr;
        qint64 id = 0;

        QModelIndex index() const { return list->pages()->index(list->pages()->row_of(id)); }
        // What the row shows.
        QString text() const { return index().data(Qt::DisplayRole).toString(); }
        bool active() const { return index().data(ui::PageListModel::ActiveRole).toBool(); }
        // Where it stands in the list's viewport.
        QRect rect() const { return list->row_rect(id); }
        // A click in its middle; the list first scrolls it into view if it has to.
        void click() const {
            list->scrollTo(index());
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect().center());
        }
        // The tooltip, as plain text.
        QString tooltip() const {
            return QTextDocumentFragment::fromHtml(index().data(Qt::ToolTipRole).toString())
                .toPlainText();
        }
    };

    // The rows, top to bottom.
    QList<PageButton> page_buttons() const {
        QList<PageButton> out;
        for (const ui::PageListModel::Row& row : app->page_listbox->pages()->rows())
            out.append({app->page_listbox, row.id});
        return out;
    }

    std::optional<PageButton> page_button(qint64 id) const {
        if (app->page_listbox->pages()->row_of(id) < 0)
            return std::nullopt;
        return PageButton{app->page_listbox, id};
    }

    // A widget of the right panel's content, by object name.
    template <typename T> T* find(const QString& name) const {
        QWidget* content = app->right_content();
        return content ? content->findChild<T*>(name) : nullptr;
    }

    // A widget anywhere in the main window, by object name.
    template <typename T> T* part(const QString& name) const { return app->findChild<T*>(name); }
};
