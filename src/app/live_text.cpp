/*
 * Keeps interface texts in step with the language by storing, for each object and name, the
 * function that makes the text. Registering runs the function at once and files it; a
 * LanguageChange event at the application object then runs every stored function again. An
 * object's destroyed signal drops its entries, so no function is left to run on a dead object.
 */
#include "app/live_text.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <map>
#include <utility>

namespace {

// Watches the application object: Qt sends it one LanguageChange for each translator installed
// or removed, and the texts are made again then.
class LiveTexts : public QObject {
public:
    LiveTexts() : QObject(QCoreApplication::instance()) {
        QCoreApplication::instance()->installEventFilter(this);
    }

    void set(QObject* object, const QByteArray& name, std::function<void()> apply) {
        apply();
        const Key key{object, name};
        if (!texts_.contains(key) && !watched_.contains(object)) {
            watched_.emplace(object, 0);
            connect(object, &QObject::destroyed, this, [this, object] { forget(object); });
        }
        texts_[key] = std::move(apply);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::LanguageChange) {
            // A function run here must not destroy a registered object, since forget() would erase
            // from the map being walked.
            for (const auto& [key, apply] : texts_)
                apply();
        }
        return false;
    }

private:
    using Key = std::pair<QObject*, QByteArray>;

    void forget(QObject* object) {
        watched_.erase(object);
        // Keys sort by object first, and an empty name sorts before any other, so the object's
        // entries form one run that starts here.
        for (auto it = texts_.lower_bound({object, QByteArray()});
             it != texts_.end() && it->first.first == object;)
            it = texts_.erase(it);
    }

    std::map<Key, std::function<void()>> texts_;
    std::map<QObject*, int> watched_;
};

// Owned by the application object; made again for a new one.
LiveTexts& live_texts() {
    static QPointer<LiveTexts> texts;
    if (!texts)
        texts = new LiveTexts;
    return *texts;
}

}  // namespace

void on_language_change(QObject* object, const char* name, std::function<void()> apply) {
    live_texts().set(object, QByteArray(name), std::move(apply));
}

void set_live_text(QObject* object, const char* property, std::function<QString()> make) {
    on_language_change(object, property, [object, property, make = std::move(make)] {
        object->setProperty(property, make());
    });
}

void set_live_text(QObject* object, const char* property, const char* context, const char* source,
                   const QString& argument) {
    // context and source are kept as pointers, so they must outlive the object, as string literals
    // do. A null argument means no value, while an empty one still replaces %1.
    set_live_text(object, property, [context, source, argument] {
        const QString text = QCoreApplication::translate(context, source);
        return argument.isNull() ? text : text.arg(argument);
    });
}
