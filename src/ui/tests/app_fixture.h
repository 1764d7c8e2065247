#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <httplib.h>

#include <QDir>
#include <QPushButton>
#include <QTest>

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

    // The window; its backend is the fixture's server unless another one is named.
    ui::App& open(const QString& backend_url = QString()) {
        ui::AppOptions options;
        options.backend_url = backend_url.isEmpty() ? server.base_url() : backend_url;
        options.endpoints.graph_base = server.base_url();
        options.endpoints.rupload_base = server.base_url();
        options.update_check_program = update_check_program;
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

    QList<QPushButton*> page_buttons() const {
        QList<QPushButton*> out;
        for (QPushButton* b :
             app->page_listbox->findChildren<QPushButton*>(QStringLiteral("page_button")))
            out.append(b);
        // In list order, top to bottom.
        std::sort(out.begin(), out.end(), [](QPushButton* a, QPushButton* b) {
            return a->mapTo(a->window(), QPoint()).y() < b->mapTo(b->window(), QPoint()).y();
        });
        return out;
    }

    QPushButton* page_button(qint64 id) const {
        for (QPushButton* b : page_buttons())
            if (b->property("page_id").toLongLong() == id)
                return b;
        return nullptr;
    }

    // A widget of the right panel's content, by object name.
    template <typename T> T* find(const QString& name) const {
        QWidget* content = app->right_content();
        return content ? content->findChild<T*>(name) : nullptr;
    }

    // A widget anywhere in the main window, by object name.
    template <typename T> T* part(const QString& name) const { return app->findChild<T*>(name); }
};
