#include "app/main_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "app/clock_colours.h"
#include "app/live_text.h"

namespace {

constexpr int kRowMargin = 5;
constexpr int kWheelUnitPx = 20;
constexpr int kMinimumStretchChars = 12;

QFont arial(int point_size, bool bold = false) {
    QFont font(QStringLiteral("Arial"), point_size);
    font.setBold(bold);
    return font;
}

// Widths are given in characters, measured on the digit zero as the window's fonts draw it.
int chars_wide(const QWidget* widget, int chars) {
    return QFontMetrics(widget->font()).horizontalAdvance(QLatin1Char('0')) * chars + 12;
}

template <typename W>
W* sized(W* widget, int chars) {
    widget->setFixedWidth(chars_wide(widget, chars));
    return widget;
}

// Entries that take the spare width give way on a narrow window, so the panel never grows wider
// than the window and the right-aligned status line stays in view.
template <typename W>
W* stretching(W* widget) {
    widget->setMinimumWidth(chars_wide(widget, kMinimumStretchChars));
    widget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return widget;
}

QLabel* label(const QString& text, QFont font = QFont(), const QString& colour = {}) {
    auto* l = new QLabel(text);
    l->setFont(font);
    if (!colour.isEmpty())
        l->setStyleSheet(QStringLiteral("color: %1;").arg(colour));
    return l;
}

// A row of controls, 5 px from either side of each control and 5 px above and below the row.
QHBoxLayout* control_row(QVBoxLayout* section_layout) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(kRowMargin, kRowMargin, kRowMargin, kRowMargin);
    row->setSpacing(2 * kRowMargin);
    section_layout->addLayout(row);
    return row;
}

// A property's text from a window text, now and after each change of language.
template <typename W>
W* live(W* object, const char* property, const char* source) {
    set_live_text(object, property, "MainWindow", source);
    return object;
}

// A label showing a window text.
QLabel* text_label(const char* source, QFont font = QFont(), const QString& colour = {}) {
    return live(label(QString(), font, colour), "text", source);
}

QComboBox* read_only_list(const QStringList& items) {
    auto* box = new QComboBox;
    box->addItems(items);
    box->setEditable(false);
    return box;
}

}  // namespace

MainWindow::MainWindow(QWidget* root_widget, const QString& version) : root(root_widget) {
    auto* root_layout = new QVBoxLayout(root);
    root_layout->setContentsMargins(0, 0, 0, 0);
    root_layout->setSpacing(0);
    build_heading(version);
    build_scrolled_area();
    build_time_sections();
    build_control_center();
    build_output_control();
    build_web_service();
    build_data_log();
    qobject_cast<QVBoxLayout*>(content_panel->layout())->addStretch(1);
}

void MainWindow::build_heading(const QString& version) {
    heading_label = label(QStringLiteral("Korvane v%1").arg(version), arial(20, true));
    heading_label->setAlignment(Qt::AlignCenter);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(20, 10, 20, 10);
    row->addWidget(heading_label);
    qobject_cast<QVBoxLayout*>(root->layout())->addLayout(row);
}

void MainWindow::build_scrolled_area() {
    scroll_area = new QScrollArea;
    scroll_area->setWidgetResizable(true);
    scroll_area->setFrameShape(QFrame::NoFrame);
    scroll_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_area->verticalScrollBar()->setSingleStep(kWheelUnitPx);
    content_panel = new QWidget;
    auto* panel_layout = new QVBoxLayout(content_panel);
    // 20 px inside the panel; each section has 10 px above and below of its own.
    panel_layout->setContentsMargins(20, 30, 20, 30);
    panel_layout->setSpacing(20);
    scroll_area->setWidget(content_panel);
    qobject_cast<QVBoxLayout*>(root->layout())->addWidget(scroll_area, 1);
}

QGroupBox* MainWindow::add_section(const char* title, int inner_margin) {
    auto* section = live(new QGroupBox, "title", title);
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(inner_margin, inner_margin, inner_margin, inner_margin);
    layout->setSpacing(0);
    qobject_cast<QVBoxLayout*>(content_panel->layout())->addWidget(section);
    return section;
}

void MainWindow::build_time_sections() {
    struct Column {
        const char* caption;
        QString value;
        QString colour;
        QLabel** target;
    };
    const QString blue = QLatin1String(kGameClockColour);
    const QString red = QLatin1String(kShotClockColour);
    const Column sections[2][2] = {
        {{QT_TR_NOOP("单节时间"), QStringLiteral("00:00.0"), blue, &quarter_time_value},
         {QT_TR_NOOP("进攻时间"), QStringLiteral("24.0"), red, &attack_time_value}},
        {{QT_TR_NOOP("单节时间输出"), QStringLiteral("00:00"), blue, &output_quarter_time_value},
         {QT_TR_NOOP("进攻时间输出"), QStringLiteral("24"), red, &output_attack_time_value}},
    };
    const char* const titles[2] = {QT_TR_NOOP("时间显示"), QT_TR_NOOP("输出时间")};
    for (int s = 0; s < 2; ++s) {
        auto* section = add_section(titles[s], 15);
        auto* columns = new QHBoxLayout;
        columns->setSpacing(0);
        qobject_cast<QVBoxLayout*>(section->layout())->addLayout(columns);
        for (const Column& c : sections[s]) {
            auto* column = new QVBoxLayout;
            column->setContentsMargins(20, 0, 20, 0);
            column->setSpacing(0);
            auto* caption = text_label(c.caption, arial(14, true));
            caption->setAlignment(Qt::AlignCenter);
            caption->setContentsMargins(0, 5, 0, 5);
            auto* value = label(c.value, arial(48, true), c.colour);
            value->setAlignment(Qt::AlignCenter);
            value->setContentsMargins(0, 10, 0, 10);
            column->addWidget(caption);
            column->addWidget(value);
            columns->addLayout(column, 1);
            *c.target = value;
        }
    }
}

void MainWindow::build_control_center() {
    auto* layout = qobject_cast<QVBoxLayout*>(add_section(QT_TR_NOOP("控制中心"), 10)->layout());

    auto* row1 = control_row(layout);
    row1->addWidget(sized(text_label(QT_TR_NOOP("选择串口:")), 10));
    port_combobox = new QComboBox;
    port_combobox->setEditable(true);
    row1->addWidget(sized(port_combobox, 25));
    row1->addWidget(sized(text_label(QT_TR_NOOP("设备类型:")), 10));
    // Each item holds the device type as the settings file and the decoder name it; its text
    // is that name in the chosen language.
    device_combobox = read_only_list({});
    for (const char* device : {QT_TR_NOOP("带网口设备"), QT_TR_NOOP("不带网口设备")})
        device_combobox->addItem(QString(), QString::fromUtf8(device));
    on_language_change(device_combobox, "items", [box = device_combobox] {
        for (int i = 0; i < box->count(); ++i)
            box->setItemText(i, tr(box->itemData(i).toString().toUtf8().constData()));
    });
    row1->addWidget(sized(device_combobox, 12));
    row1->addStretch(1);

    auto* row2 = control_row(layout);
    connect_button = sized(live(new QPushButton, "text", QT_TR_NOOP("连接串口")), 12);
    disconnect_button = sized(live(new QPushButton, "text", QT_TR_NOOP("断开连接")), 12);
    disconnect_button->setEnabled(false);
    row2->addWidget(connect_button);
    row2->addWidget(disconnect_button);
    row2->addStretch(1);

    auto* status_row = control_row(layout);
    status_label = text_label(QT_TR_NOOP("未连接"), arial(12, true), QStringLiteral("red"));
    status_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    status_row->setContentsMargins(0, kRowMargin, 0, kRowMargin);
    status_row->addWidget(status_label, 1);

    // Shown through the right-click menu, always below the status line.
    test_row = new QWidget;
    auto* test_layout = new QHBoxLayout(test_row);
    test_layout->setContentsMargins(kRowMargin, kRowMargin, kRowMargin, kRowMargin);
    test_layout->setSpacing(2 * kRowMargin);
    test_entry = sized(new QLineEdit(QStringLiteral("21 00 3B 09 00 17 04 AB CD")), 45);
    test_button = sized(live(new QPushButton, "text", QT_TR_NOOP("测试数据")), 12);
    simulate_button = sized(live(new QPushButton, "text", QT_TR_NOOP("模拟数据")), 12);
    test_layout->addWidget(test_entry);
    test_layout->addWidget(test_button);
    test_layout->addWidget(simulate_button);
    test_layout->addStretch(1);
    test_row->hide();
    layout->addWidget(test_row);
}

void MainWindow::build_output_control() {
    output_section = add_section(QT_TR_NOOP("输出控制"), 10);
    auto* layout = qobject_cast<QVBoxLayout*>(output_section->layout());
    auto* row = control_row(layout);
    row->addWidget(sized(text_label(QT_TR_NOOP("输出格式:")), 10));
    format_combobox = read_only_list({QStringLiteral("XML"), QStringLiteral("CSV"),
                                      QStringLiteral("TXT"), QStringLiteral("JSON")});
    row->addWidget(sized(format_combobox, 10));
    row->addWidget(sized(text_label(QT_TR_NOOP("输出路径:")), 10));
    path_entry = stretching(new QLineEdit(QStringLiteral("./output")));
    row->addWidget(path_entry, 1);
    output_button = sized(live(new QPushButton, "text", QT_TR_NOOP("输出数据")), 12);
    row->addWidget(output_button);
}

void MainWindow::build_web_service() {
    auto* layout = qobject_cast<QVBoxLayout*>(add_section(QT_TR_NOOP("Web服务"), 10)->layout());

    auto* row1 = control_row(layout);
    web_service_checkbox = live(new QCheckBox, "text", QT_TR_NOOP("启动Web服务"));
    web_service_checkbox->setContentsMargins(10, 0, 10, 0);
    row1->addWidget(web_service_checkbox);
    web_status_label = text_label(QT_TR_NOOP("Web服务: 未启动"), arial(10));
    // As wide as its longest text, so the port box beside it stays where the operator found it.
    on_language_change(web_status_label, "width", [status = web_status_label] {
        const QFontMetrics status_metrics(status->font());
        int status_width = 0;
        for (const QString& text :
             {tr("Web服务: 未启动"), tr("Web服务: 运行中 (端口 %1)").arg(65535),
              tr("Web服务: 启动失败"), tr("Web服务: 已停止")})
            status_width = std::max(status_width, status_metrics.horizontalAdvance(text));
        status->setFixedWidth(status_width + status->margin() * 2 + 4);
    });
    row1->addWidget(web_status_label);
    row1->addWidget(sized(text_label(QT_TR_NOOP("端口:")), 5));
    web_port_entry = sized(new QLineEdit(QStringLiteral("8081")), 8);
    row1->addWidget(web_port_entry);
    row1->addStretch(1);

    auto* row2 = control_row(layout);
    row2->addWidget(sized(text_label(QT_TR_NOOP("访问地址:")), 10));
    web_url_entry = stretching(new QLineEdit);
    web_url_entry->setReadOnly(true);
    row2->addWidget(web_url_entry, 1);
    copy_url_button = sized(live(new QPushButton, "text", QT_TR_NOOP("复制地址")), 12);
    row2->addWidget(copy_url_button);

    auto* row3 = control_row(layout);
    auto* note = text_label(QT_TR_NOOP("备注: vMix等字幕软件获取周期请设置在100毫秒一次"), arial(9),
                            QStringLiteral("#666666"));
    note->setIndent(10);
    row3->setContentsMargins(0, kRowMargin, 0, kRowMargin);
    row3->addWidget(note, 1);
}

void MainWindow::build_data_log() {
    data_log_section = add_section(QT_TR_NOOP("数据日志"), 10);
    auto* layout = qobject_cast<QVBoxLayout*>(data_log_section->layout());
    auto* caption = text_label(QT_TR_NOOP("接收数据"), arial(12, true));
    caption->setContentsMargins(0, 5, 0, 5);
    layout->addWidget(caption);
    data_log_text = new QPlainTextEdit;
    data_log_text->setReadOnly(true);
    data_log_text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    data_log_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    const int line_height = QFontMetrics(data_log_text->font()).lineSpacing();
    data_log_text->setFixedHeight(line_height * 15 + 2 * data_log_text->frameWidth() + 8);
    layout->addWidget(data_log_text);
    data_log_section->hide();
}
