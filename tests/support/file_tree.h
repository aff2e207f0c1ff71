#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

// A file's whole content, or nothing when it cannot be read.
QByteArray read_all(const QString& path);

// Writes the bytes as the file's whole content; false if that failed.
bool write_file(const QString& path, const QByteArray& bytes);

// Every file and folder below root with its content, hidden ones included, so a test sees both
// changed files and leftovers such as temporary files.
QMap<QString, QByteArray> tree_of(const QString& root);

// Makes relative paths land in a fresh temporary folder for the object's lifetime.
class TempWorkingDirectory {
public:
    TempWorkingDirectory();
    ~TempWorkingDirectory();
    TempWorkingDirectory(const TempWorkingDirectory&) = delete;
    TempWorkingDirectory& operator=(const TempWorkingDirectory&) = delete;

    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    QString previous_;
};
