/*
 * File helpers for tests: reading and writing whole files, a snapshot of a folder as a map, and a
 * temporary current folder that lasts as long as its object.
 */
#include "support/file_tree.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

QMap<QString, QByteArray> tree_of(const QString& root) {
    QMap<QString, QByteArray> tree;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Keys are relative to root, so snapshots of different folders can be compared.
        tree.insert(QDir(root).relativeFilePath(path),
                    it.fileInfo().isDir() ? QByteArray("<dir>") : read_all(path));
    }
    return tree;
}

TempWorkingDirectory::TempWorkingDirectory() : previous_(QDir::currentPath()) {
    QDir::setCurrent(dir_.path());
}

TempWorkingDirectory::~TempWorkingDirectory() {
    // Runs before dir_ is destroyed, so the process has left the folder by the time it is removed.
    QDir::setCurrent(previous_);
}
