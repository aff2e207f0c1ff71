#include "publish/mqtt/mqtt_refusal.h"
#include "text/operator_text.h"

std::string mqtt_refusal_text(int return_code) {
    switch (return_code) {
        case 1:
            return korvane_text("MqttRefusal", "代理服务器不支持该协议版本");
        case 2:
            return korvane_text("MqttRefusal", "代理服务器拒绝了客户端ID");
        case 3:
            return korvane_text("MqttRefusal", "代理服务器暂不可用");
        case 4:
            return korvane_text("MqttRefusal", "用户名或密码错误");
        case 5:
            return korvane_text("MqttRefusal", "未获授权");
        default:
            return korvane_text("MqttRefusal", "代理服务器拒绝连接 (代码 ") +
                   std::to_string(return_code) + ")";
    }
}
