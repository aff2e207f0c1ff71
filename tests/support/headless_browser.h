#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QTemporaryDir>
#include <memory>

#include "support/child_process.h"

// Debian's Chromium without a display, driven through Debian's chromedriver by plain WebDriver
// requests on 127.0.0.1. It reaches nothing but 127.0.0.1: any other host is neither resolved
// nor connected to (a proxy address where nothing listens), and its background services are off.
// The driver and the browser run in a process group of their own and end with the object.
class HeadlessBrowser {
public:
    HeadlessBrowser(int width = 800, int height = 400);
    ~HeadlessBrowser();
    HeadlessBrowser(const HeadlessBrowser&) = delete;
    HeadlessBrowser& operator=(const HeadlessBrowser&) = delete;

    // The session is open; otherwise error() tells why.
    bool ready() const { return !session_.isEmpty(); }
    QString error() const { return error_; }

    // Loads the page and waits for its load to end.
    bool open(const QString& url);
    // Runs the script's body in the page ("return document.title") and gives its result; an
    // undefined value, with error() set, when the call failed.
    QJsonValue run(const QString& script);
    // A PNG of the viewport.
    QByteArray screenshot();

private:
    QJsonValue call(const QByteArray& method, const QString& path, const QJsonObject& body,
                    int timeout_ms);

    QTemporaryDir profile_;
    quint16 port_ = 0;
    std::unique_ptr<ChildProcess> driver_;
    QString session_;
    QString error_;
};
