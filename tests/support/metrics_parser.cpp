#include "support/metrics_parser.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStringList>

namespace {
constexpr int kParserWaitMs = 30000;
}

std::optional<QMap<QString, QJsonObject>> parse_metrics(const QByteArray& text, QString* error) {
    QProcess parser;
    parser.start(QStringLiteral(KORVANE_SYSTEM_PYTHON), {QStringLiteral(KORVANE_METRICS_PARSER)});
    if (!parser.waitForStarted(kParserWaitMs)) {
        *error = QStringLiteral("the parser did not start: ") + parser.errorString();
        return std::nullopt;
    }
    parser.write(text);
    parser.closeWriteChannel();
    if (!parser.waitForFinished(kParserWaitMs)) {
        parser.kill();
        parser.waitForFinished(kParserWaitMs);
        *error = QStringLiteral("the parser did not finish");
        return std::nullopt;
    }
    if (parser.exitStatus() != QProcess::NormalExit || parser.exitCode() != 0) {
        *error = QString::fromUtf8(parser.readAllStandardError());
        return std::nullopt;
    }
    QMap<QString, QJsonObject> families;
    for (const QJsonValue& family : QJsonDocument::fromJson(parser.readAllStandardOutput()).array())
        families.insert(family[QStringLiteral("name")].toString(), family.toObject());
    return families;
}

QString sample_value(const QJsonObject& family, const QString& sample_name, const QString& labels) {
    for (const QJsonValue& sample : family[QStringLiteral("samples")].toArray()) {
        QStringList pairs;
        const QJsonObject found = sample[QStringLiteral("labels")].toObject();
        for (auto it = found.begin(); it != found.end(); ++it)
            pairs << it.key() + QLatin1Char('=') + it.value().toString();
        if (sample[QStringLiteral("name")].toString() == sample_name &&
            pairs.join(QLatin1Char(',')) == labels)
            return sample[QStringLiteral("value")].toString();
    }
    return {};
}
