// Frames from the console, the test entry and the simulator: decode, show, publish, record.
#include <QLabel>
#include <QLineEdit>
#include <exception>

#include "app/korvane_app.h"
#include "shared/trim.h"
#include "timer/frame_decoder.h"
#include "timer/simulated_frame.h"

namespace {
constexpr std::string_view kSampleFrame = "21 00 3B 09 00 17 04 AB CD";
}

void KorvaneApp::handle_data(std::string_view data) {
    try {
        const std::string frame(trim_whitespace(data));
        const std::vector<std::string> groups = split_frame_groups(frame);
        display_debug("解析数据数组: " + format_group_list(groups));
        const DecodeResult result = decode_groups(groups, state_.settings().device);
        if (const auto* error = std::get_if<std::string>(&result)) {
            report_decode_failure(data, *error);
            return;
        }
        const auto& r = std::get<TimerReading>(result);
        display_debug("解析结果 - 单节时间: " + r.formatted_time +
                      ", 进攻时间: " + r.formatted_attack_time);
        display_debug("输出时间 - 单节时间: " + r.output_quarter_time +
                      ", 进攻时间: " + r.output_attack_time);
        apply_reading(r);
        output_data(true);
        display_data(frame, RecordFields{{"状态码", r.status_code},
                                         {"间隔码", r.interval_code},
                                         {"单节时间", r.formatted_time},
                                         {"进攻时间", r.formatted_attack_time},
                                         {"跑秒时间", r.padded_running_time}});
    } catch (const std::exception& e) {
        report_decode_failure(data, e.what());
    }
}

void KorvaneApp::report_decode_failure(std::string_view data, const std::string& error) {
    display_debug("数据解析失败: " + error);
    display_data(data, "解析错误: " + error);
}

// The reading is replaced as one unit for the file writer and the HTTP service; the four
// displays follow on the UI thread in the order game, shot, broadcast game, broadcast shot.
void KorvaneApp::apply_reading(const TimerReading& r) {
    state_.replace_reading(r);
    run_on_ui_thread([this, game = QString::fromStdString(r.formatted_time),
                      shot = QString::fromStdString(r.formatted_attack_time),
                      quarter = QString::fromStdString(r.output_quarter_time),
                      attack = QString::fromStdString(r.output_attack_time)] {
        window_.quarter_time_value->setText(game);
        window_.attack_time_value->setText(shot);
        window_.output_quarter_time_value->setText(quarter);
        window_.output_attack_time_value->setText(attack);
    });
}

void KorvaneApp::test_data() {
    try {
        std::string text(trim_whitespace(window_.test_entry->text().toStdString()));
        if (text.empty())
            text = kSampleFrame;
        display_debug("测试数据: " + text);
        handle_data(text);
    } catch (const std::exception& e) {
        display_debug(std::string("测试数据时出错: ") + e.what());
    }
}

void KorvaneApp::simulate_data() {
    try {
        const std::string frame =
            build_simulated_frame(draw_simulated_values(), state_.settings().device);
        display_debug("模拟数据: " + frame);
        handle_data(frame);
    } catch (const std::exception& e) {
        display_debug(std::string("模拟数据时出错: ") + e.what());
    }
}
