#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <mutex>
#include <string_view>

// The log lines a way out writes, kept from whatever thread writes them.
class LogLines {
public:
    std::function<void(std::string_view)> sink() {
        return [this](std::string_view line) {
            std::lock_guard lock(mutex_);
            lines_ << QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
        };
    }
    QStringList lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    QStringList lines_;
};
