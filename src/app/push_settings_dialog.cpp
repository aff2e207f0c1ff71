#include "app/push_settings_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QThread>
#include <QVBoxLayout>

#include "publish/push/companion_protocol.h"
#include "publish/push/push_probe.h"

namespace {

constexpr std::chrono::seconds kProbeTimeout{5};
constexpr PushType kTypes[] = {PushType::vmix,      PushType::casparcg, PushType::obs,
                               PushType::tcp,       PushType::udp,      PushType::http,
                               PushType::companion, PushType::osc};

QString list_text(const PushTargetSettings& target) {
    return QStringLiteral("%1 (%2)").arg(QString::fromStdString(target.name),
                                         QString::fromLatin1(push_type_name(target.type)));
}

std::string trimmed(const QLineEdit* entry) {
    return entry->text().trimmed().toStdString();
}

QSpinBox* spin_box(int minimum, int maximum) {
    auto* box = new QSpinBox;
    box->setRange(minimum, maximum);
    return box;
}

}  // namespace

QString escaped_line(const std::string& line) {
    QString out;
    for (const QChar c : QString::fromStdString(line)) {
        if (c == '\\')
            out += QStringLiteral("\\\\");
        else if (c == '\r')
            out += QStringLiteral("\\r");
        else if (c == '\n')
            out += QStringLiteral("\\n");
        else if (c == '\t')
            out += QStringLiteral("\\t");
        else
            out += c;
    }
    return out;
}

std::string unescaped_line(const QString& text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const QChar next = text[++i];
        if (next == 'r')
            out += '\r';
        else if (next == 'n')
            out += '\n';
        else if (next == 't')
            out += '\t';
        else
            out += next;
    }
    return out.toStdString();
}

PushSettingsDialog::PushSettingsDialog(std::vector<PushTargetSettings> targets, QWidget* parent)
    : QDialog(parent), targets_(std::move(targets)) {
    setWindowTitle(tr("图形推送设置"));
    list_ = new QListWidget;
    for (const PushTargetSettings& target : targets_)
        list_->addItem(list_text(target));
    add_button_ = new QPushButton(tr("添加"));
    remove_button_ = new QPushButton(tr("删除"));

    type_ = new QComboBox;
    for (const PushType type : kTypes)
        type_->addItem(QString::fromLatin1(push_type_name(type)));
    name_ = new QLineEdit;
    enabled_ = new QCheckBox(tr("启用"));
    host_ = new QLineEdit;
    port_ = new QLineEdit;
    port_->setPlaceholderText(tr("空: 默认端口"));
    input_ = new QLineEdit;
    input_->setPlaceholderText(tr("标题输入的编号、名称或Key"));
    fields_ = new QPlainTextEdit;
    fields_->setPlaceholderText(tr("每行一个: quarter_time=GameClock.Text"));
    fields_->setFixedHeight(80);
    channel_ = spin_box(1, 999);
    layer_ = spin_box(0, 9999);
    cg_layer_ = spin_box(0, 9999);
    data_ = new QComboBox;
    data_->addItems({QStringLiteral("xml"), QStringLiteral("json")});
    url_ = new QLineEdit;
    password_file_ = new QLineEdit;
    password_file_->setPlaceholderText(tr("空: 环境变量 KORVANE_OBS_PASSWORD"));
    line_ = new QLineEdit;
    line_->setPlaceholderText(QStringLiteral("{quarter_time:5}{attack_time:4}\\r"));
    osc_address_ = new QLineEdit;
    osc_address_->setPlaceholderText(QStringLiteral("/korvane/clock"));
    osc_args_ = new QPlainTextEdit;
    osc_args_->setPlaceholderText(tr("每行一个: {game_ms}"));
    osc_args_->setFixedHeight(80);
    method_ = new QComboBox;
    method_->addItems({QStringLiteral("PUT"), QStringLiteral("POST")});
    min_interval_ = spin_box(0, 600000);
    min_interval_->setSuffix(QStringLiteral(" ms"));
    ca_file_ = new QLineEdit;
    ca_file_->setPlaceholderText(tr("空: 系统证书 (仅 https://)"));

    form_ = new QFormLayout;
    form_->addRow(tr("类型:"), type_);
    form_->addRow(tr("名称:"), name_);
    form_->addRow(enabled_);
    form_->addRow(tr("主机:"), host_);
    form_->addRow(tr("端口:"), port_);
    form_->addRow(tr("输入:"), input_);
    form_->addRow(tr("字段:"), fields_);
    form_->addRow(tr("通道:"), channel_);
    form_->addRow(tr("层:"), layer_);
    form_->addRow(tr("CG层:"), cg_layer_);
    form_->addRow(tr("数据格式:"), data_);
    form_->addRow(tr("地址:"), url_);
    form_->addRow(tr("密码文件:"), password_file_);
    form_->addRow(tr("行模板:"), line_);
    form_->addRow(tr("OSC地址:"), osc_address_);
    form_->addRow(tr("参数:"), osc_args_);
    form_->addRow(tr("方法:"), method_);
    form_->addRow(tr("最小间隔:"), min_interval_);
    form_->addRow(tr("CA文件:"), ca_file_);

    test_button_ = new QPushButton(tr("测试连接"));
    result_label_ = new QLabel;
    result_label_->setWordWrap(true);
    result_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);

    auto* list_buttons = new QHBoxLayout;
    list_buttons->addWidget(add_button_);
    list_buttons->addWidget(remove_button_);
    auto* left = new QVBoxLayout;
    left->addWidget(list_);
    left->addLayout(list_buttons);
    auto* right = new QVBoxLayout;
    right->addLayout(form_);
    right->addWidget(test_button_);
    right->addWidget(result_label_);
    auto* columns = new QHBoxLayout;
    columns->addLayout(left);
    columns->addLayout(right, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns);
    layout->addWidget(buttons);

    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) { select(row); });
    connect(add_button_, &QPushButton::clicked, this, [this] {
        store_current();
        PushTargetSettings target;
        target.type = PushType::vmix;
        target.name = "vMix";
        target.input = "1";
        target.fields = {{"quarter_time", "GameClock.Text"}, {"attack_time", "ShotClock.Text"}};
        targets_.push_back(target);
        current_ = -1;  // the new entry is loaded, not stored over
        list_->addItem(list_text(target));
        list_->setCurrentRow(list_->count() - 1);
    });
    connect(remove_button_, &QPushButton::clicked, this, [this] {
        const int row = list_->currentRow();
        if (row < 0)
            return;
        targets_.erase(targets_.begin() + row);
        current_ = -1;  // nothing to store from the removed entry
        delete list_->takeItem(row);
        select(list_->currentRow());
    });
    connect(type_, &QComboBox::currentIndexChanged, this, [this](int index) {
        const PushType type = kTypes[std::max(index, 0)];
        // A Companion target starts from the variables a button usually shows.
        if (type == PushType::companion && fields_->toPlainText().trimmed().isEmpty()) {
            QStringList fields;
            for (const PushField& field : companion_default_fields())
                fields << QString::fromStdString(field.source + "=" + field.target);
            fields_->setPlainText(fields.join('\n'));
        }
        show_rows_for(type);
    });
    connect(name_, &QLineEdit::textEdited, this, [this] {
        if (QListWidgetItem* item = list_->currentItem())
            item->setText(list_text(entered()));
    });
    connect(test_button_, &QPushButton::clicked, this, [this] { test_connection(); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    if (!targets_.empty())
        list_->setCurrentRow(0);
    else
        select(-1);
}

void PushSettingsDialog::select(int row) {
    store_current();
    current_ = row;
    const bool any = row >= 0 && row < static_cast<int>(targets_.size());
    for (QWidget* entry : std::initializer_list<QWidget*>{
             type_,          name_,        enabled_,      host_,     port_,   input_,
             fields_,        channel_,     layer_,        cg_layer_, data_,   url_,
             password_file_, line_,        osc_address_,  osc_args_, method_, min_interval_,
             ca_file_,       test_button_, remove_button_})
        entry->setEnabled(any);
    if (any)
        load(targets_[static_cast<std::size_t>(row)]);
    result_label_->clear();
}

void PushSettingsDialog::load(const PushTargetSettings& target) {
    for (int i = 0; i < static_cast<int>(std::size(kTypes)); ++i) {
        if (kTypes[i] == target.type)
            type_->setCurrentIndex(i);
    }
    show_rows_for(target.type);
    name_->setText(QString::fromStdString(target.name));
    enabled_->setChecked(target.enabled);
    host_->setText(QString::fromStdString(target.host));
    port_->setText(target.port == 0 ? QString() : QString::number(target.port));
    input_->setText(QString::fromStdString(target.input));
    QStringList fields;
    for (const PushField& field : target.fields)
        fields << QString::fromStdString(field.source + "=" + field.target);
    fields_->setPlainText(fields.join('\n'));
    channel_->setValue(target.channel);
    layer_->setValue(target.layer);
    cg_layer_->setValue(target.cg_layer);
    data_->setCurrentText(QString::fromStdString(target.data));
    url_->setText(QString::fromStdString(target.url));
    password_file_->setText(QString::fromStdString(target.password_file));
    line_->setText(escaped_line(target.line));
    osc_address_->setText(QString::fromStdString(target.address));
    QStringList args;
    for (const std::string& arg : target.args)
        args << escaped_line(arg);
    osc_args_->setPlainText(args.join('\n'));
    method_->setCurrentText(QString::fromStdString(target.method));
    min_interval_->setValue(target.min_interval_ms);
    ca_file_->setText(QString::fromStdString(target.ca_file));
}

PushTargetSettings PushSettingsDialog::entered() const {
    PushTargetSettings target;
    target.type = kTypes[std::max(type_->currentIndex(), 0)];
    target.name = trimmed(name_);
    target.enabled = enabled_->isChecked();
    target.host = trimmed(host_);
    bool number = false;
    const int port = port_->text().trimmed().toInt(&number);
    // Not a number: kept as one that is refused, never quietly the default port.
    target.port = port_->text().trimmed().isEmpty() ? 0 : (number ? port : -1);
    target.input = trimmed(input_);
    for (const QString& line : fields_->toPlainText().split('\n', Qt::SkipEmptyParts)) {
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            target.fields.push_back({line.trimmed().toStdString(), std::string()});
        else
            target.fields.push_back({line.left(equals).trimmed().toStdString(),
                                     line.mid(equals + 1).trimmed().toStdString()});
    }
    target.channel = channel_->value();
    target.layer = layer_->value();
    target.cg_layer = cg_layer_->value();
    target.data = data_->currentText().toStdString();
    target.url = trimmed(url_);
    target.password_file = trimmed(password_file_);
    target.line = unescaped_line(line_->text());
    target.address = trimmed(osc_address_);
    for (const QString& arg : osc_args_->toPlainText().split('\n', Qt::SkipEmptyParts))
        target.args.push_back(unescaped_line(arg));
    target.method = method_->currentText().toStdString();
    target.min_interval_ms = min_interval_->value();
    target.ca_file = trimmed(ca_file_);
    return target;
}

void PushSettingsDialog::store_current() {
    if (current_ >= 0 && current_ < static_cast<int>(targets_.size()))
        targets_[static_cast<std::size_t>(current_)] = entered();
}

void PushSettingsDialog::show_rows_for(PushType type) {
    const bool host = type == PushType::vmix || type == PushType::casparcg ||
                      type == PushType::tcp || type == PushType::udp ||
                      type == PushType::companion || type == PushType::osc;
    const bool fields = type == PushType::vmix || type == PushType::casparcg ||
                        type == PushType::obs || type == PushType::companion;
    const bool caspar = type == PushType::casparcg;
    const bool url = type == PushType::obs || type == PushType::http;
    const bool line = type == PushType::tcp || type == PushType::udp;
    const bool http = type == PushType::http;
    form_->setRowVisible(host_, host);
    form_->setRowVisible(port_, host);
    form_->setRowVisible(input_, type == PushType::vmix);
    form_->setRowVisible(fields_, fields);
    form_->setRowVisible(channel_, caspar);
    form_->setRowVisible(layer_, caspar);
    form_->setRowVisible(cg_layer_, caspar);
    form_->setRowVisible(data_, caspar);
    form_->setRowVisible(url_, url);
    form_->setRowVisible(password_file_, type == PushType::obs);
    form_->setRowVisible(line_, line);
    form_->setRowVisible(osc_address_, type == PushType::osc);
    form_->setRowVisible(osc_args_, type == PushType::osc);
    form_->setRowVisible(method_, http);
    form_->setRowVisible(min_interval_, http);
    form_->setRowVisible(ca_file_, http);
    url_->setPlaceholderText(http ? QStringLiteral("https://…")
                                  : QStringLiteral("ws://127.0.0.1:4455"));
}

std::vector<PushTargetSettings> PushSettingsDialog::targets() {
    store_current();
    return targets_;
}

void PushSettingsDialog::accept() {
    const std::vector<PushTargetSettings> all = targets();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const std::string error = push_target_error(all[i]);
        if (!error.empty()) {
            list_->setCurrentRow(static_cast<int>(i));
            show_result(false, tr("设置无效: %1: %2")
                                   .arg(QString::fromStdString(all[i].name),
                                        QString::fromStdString(error)));
            return;
        }
    }
    QDialog::accept();
}

void PushSettingsDialog::test_connection() {
    store_current();
    if (current_ < 0)
        return;
    test_button_->setEnabled(false);
    result_label_->setText(tr("正在连接…"));
    // The thread outlives a dialog closed meanwhile; its answer then goes nowhere.
    QPointer<PushSettingsDialog> dialog(this);
    QThread* probe =
        QThread::create([dialog, target = targets_[static_cast<std::size_t>(current_)]] {
            const PushProbeResult result = probe_push_target(target, kProbeTimeout);
            QMetaObject::invokeMethod(
                qApp,
                [dialog, result] {
                    if (dialog)
                        dialog->show_result(result.ok, QString::fromStdString(result.text));
                },
                Qt::QueuedConnection);
        });
    connect(probe, &QThread::finished, probe, &QObject::deleteLater);
    probe->start();
}

void PushSettingsDialog::show_result(bool ok, const QString& text) {
    test_button_->setEnabled(current_ >= 0);
    result_label_->setText(text);
    result_label_->setStyleSheet(ok ? QStringLiteral("color: #1a7f37;")
                                    : QStringLiteral("color: #c62828;"));
}
