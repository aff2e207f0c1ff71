#pragma once

#include <QString>
#include <functional>

class QObject;

// Texts that follow the language. Each is made by a function (a translated text, with its
// values filled in) that runs now and again on every change of language, so that every control
// shows the new language at once, however its text came about. Keyed by object and name: a new
// one for the same key replaces the old; they go with their object.
void on_language_change(QObject* object, const char* name, std::function<void()> apply);

// A property of the object ("text", "title", "windowTitle", "toolTip", ...) set from `make`.
void set_live_text(QObject* object, const char* property, std::function<QString()> make);

// A translated text (`context` is the class whose tr() lupdate finds it under, `source` marked
// with QT_TR_NOOP), with %1 filled by `argument` when there is one.
void set_live_text(QObject* object, const char* property, const char* context, const char* source,
                   const QString& argument = QString());
