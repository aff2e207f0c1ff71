#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <optional>

// A metrics text as Prometheus's own Python client parser reads it (Debian's
// python3-prometheus-client, run as a child process): family name (without "_total") to
// {"type", "help", "samples": [{"name", "labels", "value"}]}, each value as Python's float text
// ("3.0", "inf"). Nothing, with the parser's complaint in `error`, when the text does not parse.
std::optional<QMap<QString, QJsonObject>> parse_metrics(const QByteArray& text, QString* error);

// The value of the family's sample with this name and these labels (as "k=v,k=v"), or "".
QString sample_value(const QJsonObject& family, const QString& sample_name,
                     const QString& labels = {});
