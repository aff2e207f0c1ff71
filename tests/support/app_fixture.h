#pragma once

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <memory>

#include "app/korvane_app.h"

// The real window, shown (offscreen in CI), with its application object.
struct AppFixture {
    std::unique_ptr<QWidget> root = std::make_unique<QWidget>();
    KorvaneApp* app;

    explicit AppFixture(WindowStart start = {}) : app(new KorvaneApp(root.get(), start)) {
        root->show();
        QApplication::processEvents();
    }

    const MainWindow& window() const { return app->window(); }

    // Shows the log panel so that UI-thread log lines and data records land in it.
    void show_log_panel() {
        if (!window().data_log_section->isVisible())
            app->toggle_data_log();
    }

    QString log_text() const { return window().data_log_text->toPlainText(); }

    // The right-click menu's item with this text, or none.
    QAction* menu_item(const QString& text) const {
        for (QAction* action : app->context_menu()->actions())
            if (action->text() == text)
                return action;
        return nullptr;
    }

    // The output file is written on a thread of its own: waits until the writes asked for so far
    // are done and what they logged has reached the window.
    bool output_written() {
        const bool done = app->engine().wait_for_output_file(std::chrono::seconds(10));
        QApplication::processEvents();
        return done;
    }

    // The operator's click on "启动Web服务". A start runs off the window's thread and reports
    // its outcome after its settling second, the window going on meanwhile: a click that starts
    // returns once the outcome has been shown (a box included). False if none came.
    bool click_web_service() {
        const bool starting = !window().web_service_checkbox->isChecked();
        Engine& engine = app->engine();
        QSignalSpy started(&engine, &Engine::web_started);
        QSignalSpy refused(&engine, &Engine::web_start_refused);
        QSignalSpy abandoned(&engine, &Engine::web_start_abandoned);
        window().web_service_checkbox->click();
        if (!starting)
            return true;
        constexpr int kOutcomeWaitMs = 10000;
        return QTest::qWaitFor(
            [&] { return started.count() + refused.count() + abandoned.count() > 0; },
            kOutcomeWaitMs);
    }
};
