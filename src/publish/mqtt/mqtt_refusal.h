#pragma once

#include <string>

// The broker's CONNACK refusal (MQTT 3.1.1 return codes 1-5) as the operator reads it.
std::string mqtt_refusal_text(int return_code);
