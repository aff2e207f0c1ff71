// Frames from the test entry and the simulator; the engine decodes and publishes them.
#include <QLabel>
#include <QLineEdit>
#include <exception>

#include "app/clock_colours.h"
#include "app/korvane_app.h"
#include "shared/trim.h"
#include "text/operator_text.h"
#include "timer/simulated_frame.h"

namespace {
constexpr std::string_view kSampleFrame = "21 00 3B 09 00 17 04 AB CD";
}

void KorvaneApp::handle_data(std::string_view data) {
    engine_.handle_data(data);
}

// In the order game, shot, broadcast game, broadcast shot.
void KorvaneApp::show_reading(const QString& game, const QString& shot, const QString& quarter,
                              const QString& attack) {
    window_.quarter_time_value->setText(game);
    window_.attack_time_value->setText(shot);
    window_.output_quarter_time_value->setText(quarter);
    window_.output_attack_time_value->setText(attack);
    set_clocks_frozen(false);
}

void KorvaneApp::test_data() {
    try {
        std::string text(trim_whitespace(window_.test_entry->text().toStdString()));
        if (text.empty())
            text = kSampleFrame;
        display_debug(korvane_text("KorvaneApp", "测试数据: ") + text);
        handle_data(text);
    } catch (const std::exception& e) {
        display_debug(korvane_text("KorvaneApp", "测试数据时出错: ") + e.what());
    }
}

void KorvaneApp::simulate_data() {
    try {
        const std::string frame =
            build_simulated_frame(draw_simulated_values(), engine_.state().settings().device);
        display_debug(korvane_text("KorvaneApp", "模拟数据: ") + frame);
        handle_data(frame);
    } catch (const std::exception& e) {
        display_debug(korvane_text("KorvaneApp", "模拟数据时出错: ") + e.what());
    }
}

void KorvaneApp::set_clocks_frozen(bool frozen) {
    if (frozen == clocks_frozen_)
        return;
    clocks_frozen_ = frozen;
    show_clocks_frozen(window_, frozen);
}
