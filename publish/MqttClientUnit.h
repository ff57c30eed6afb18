// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PublishSettingsUnit.h"

#include <memory>
#include <string>

struct mosquitto;

// The MQTT client library's client, set up as the settings ask: MQTT 3.1.1,
// at most InFlight messages unacknowledged, a last will that says "offline"
// (retained) at WillTopic, the user and the CA file. Its calls go to Owner.
// Raises "Publishing to <host:port> cannot …" when it cannot be made.
class TMqttClient {
  public:
    TMqttClient(const TPublishSettings& Settings, int InFlight, const std::string& WillTopic, void* Owner);

    mosquitto* Get() const { return Client.get(); }

  private:
    struct TDestroy {
        void operator()(mosquitto* Client) const;
    };
    std::unique_ptr<mosquitto, TDestroy> Client;
};

// The client library's reason for a result, errno's for a system error.
std::string MqttFailureText(int Result);
