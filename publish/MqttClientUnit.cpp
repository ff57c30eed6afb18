// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "MqttClientUnit.h"

#include "PackMonConstantsAndTypesUnit.h"

#include <cerrno>
#include <cstring>
#include <mosquitto.h>

namespace {

// Pairs the library's global init with its cleanup. As a function-local static it lives until
// program exit.
struct TLibrary {
    TLibrary() { mosquitto_lib_init(); }
    ~TLibrary() { mosquitto_lib_cleanup(); }
};

} // namespace

TMqttClient::TMqttClient(const TPublishSettings& Settings, int InFlight, const std::string& WillTopic, void* Owner) {
    // Once for the program, before its first client and after its last.
    static TLibrary Library;
    // A null id with a clean session lets the library choose a client id. Owner becomes the
    // userdata passed to every callback. If a later throw escapes, the unique_ptr member still
    // destroys the client.
    Client.reset(mosquitto_new(nullptr, true, Owner));
    if (!Client)
        throw EPackMonException("Publishing to " + Settings.Address() + " cannot start: " + std::strerror(errno));
    mosquitto_int_option(Get(), MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_max_inflight_messages_set(Get(), static_cast<unsigned>(InFlight));
    // The length 7 is the byte count of "offline". The will is retained at Settings.QoS.
    mosquitto_will_set(Get(), WillTopic.c_str(), 7, "offline", Settings.QoS, true);
    if (!Settings.Username.empty())
        mosquitto_username_pw_set(Get(), Settings.Username.c_str(),
                                  Settings.Password.empty() ? nullptr : Settings.Password.c_str());
    // Without a CA file the connection stays plain, without TLS.
    if (Settings.CaFile.empty())
        return;
    if (const int Result = mosquitto_tls_set(Get(), Settings.CaFile.c_str(), nullptr, nullptr, nullptr, nullptr);
        Result != MOSQ_ERR_SUCCESS)
        throw EPackMonException("Publishing to " + Settings.Address() + " cannot use " + Settings.CaFile + ": " +
                                MqttFailureText(Result));
}

void TMqttClient::TDestroy::operator()(mosquitto* Client) const { mosquitto_destroy(Client); }

// MOSQ_ERR_ERRNO puts the cause in errno, so its text comes from strerror. Other codes use the
// library's own text.
std::string MqttFailureText(int Result) {
    if (Result == MOSQ_ERR_ERRNO)
        return std::strerror(errno);
    return mosquitto_strerror(Result);
}
