#pragma once

#include <QApplication>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QWidget>
#include <memory>

#include "app/korvane_app.h"

// The real window, shown (offscreen in CI), with its application object.
struct AppFixture {
    std::unique_ptr<QWidget> root = std::make_unique<QWidget>();
    KorvaneApp* app = new KorvaneApp(root.get());

    AppFixture() {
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
};
