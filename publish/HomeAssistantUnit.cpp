// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "HomeAssistantUnit.h"

#include "JsonTextUnit.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cctype>

namespace {

// One Home Assistant entity, built positionally. Omitted trailing fields keep their defaults:
// Volts true, FromHistory false, Unit null.
struct TEntity {
    const char* Component; // "sensor" or "binary_sensor"
    // Object is both the id suffix and the topic segment. Template stays empty for binary sensors,
    // which read their own alarm topic instead.
    std::string Object, Name, Template;
    // When set, Config adds the voltage device class, unit V and a display precision of 3.
    bool Volts = true;
    // Read from <Topic>/history instead of the readings.
    bool FromHistory = false;
    const char* Unit = nullptr; // other than volts
};

// Builds the list in the order its configs are sent. Cell templates index from zero: "cell1" reads
// cells_V[0].
std::vector<TEntity> Entities() {
    std::vector<TEntity> All = {{"sensor", "battery", "Pack voltage", "{{ value_json.battery_V }}"}};
    for (int Cell = 1; Cell <= CellCount; ++Cell)
        All.push_back({"sensor", "cell" + std::to_string(Cell), "Cell " + std::to_string(Cell) + " voltage",
                       "{{ value_json.cells_V[" + std::to_string(Cell - 1) + "] }}"});
    All.push_back({"sensor", "spread", "Cell spread", "{{ value_json.spread_V }}"});
    // The lowest and highest cell are cell numbers, not voltages, so Volts is false and they get
    // no unit.
    All.push_back({"sensor", "lowest_cell", "Lowest cell", "{{ value_json.lowest_cell }}", false});
    All.push_back({"sensor", "highest_cell", "Highest cell", "{{ value_json.highest_cell }}", false});
    All.push_back({"sensor", "pack_minus_cells", "Pack minus cells", "{{ value_json.pack_minus_cells_V }}"});
    for (const char* Kind : AlarmKinds)
        All.push_back({"binary_sensor", std::string("alarm_") + Kind, std::string("Alarm ") + Kind, {}, false});
    All.push_back(
        {"sensor", "top_spread", "Top spread of the last charge", "{{ value_json.top_spread_V }}", true, true});
    All.push_back(
        {"sensor", "knee_lag", "Knee lag of the last charge", "{{ value_json.knee_lag_s }}", false, true, "s"});
    for (int Cell = 1; Cell <= CellCount; ++Cell)
        All.push_back({"sensor", "cell" + std::to_string(Cell) + "_drift", "Cell " + std::to_string(Cell) + " drift",
                       "{{ value_json.drift_V_per_week[" + std::to_string(Cell - 1) + "] }}", false, true, "V/week"});
    return All;
}

// For example, prefix "homeassistant", entity cell3 and node "lab_bench_7" give
// "homeassistant/sensor/lab_bench_7/cell3/config".
std::string ConfigTopic(const std::string& Prefix, const TEntity& Entity, const std::string& Node) {
    return Prefix + "/" + Entity.Component + "/" + Node + "/" + Entity.Object + "/config";
}

// Builds the JSON by concatenation, with every variable value escaped through JsonString.
// unique_id and object_id are both "packmon_<node>_<object>".
std::string Config(const TPublishSettings& Settings, const TEntity& Entity, const std::string& Node) {
    std::string Json = "{\"name\":" + JsonString(Entity.Name) +
                       ",\"unique_id\":" + JsonString("packmon_" + Node + "_" + Entity.Object) +
                       ",\"object_id\":" + JsonString("packmon_" + Node + "_" + Entity.Object);
    if (std::string(Entity.Component) == "binary_sensor")
        Json += ",\"state_topic\":" + JsonString(Settings.Topic + "/alarm/" + Entity.Object.substr(6)) +
                ",\"device_class\":\"problem\",\"payload_on\":\"ON\",\"payload_off\":\"OFF\"";
    else
        Json += ",\"state_topic\":" + JsonString(Settings.Topic + (Entity.FromHistory ? "/history" : "/reading")) +
                ",\"value_template\":" + JsonString(Entity.Template);
    // No entity in Entities sets both Unit and Volts, so unit_of_measurement is written at most
    // once per config.
    if (Entity.Unit)
        Json += ",\"unit_of_measurement\":" + JsonString(Entity.Unit) + ",\"state_class\":\"measurement\"" +
                (std::string(Entity.Unit) == "s" ? ",\"device_class\":\"duration\"" : "");
    // The verdict in words beside the top spread.
    if (Entity.Object == "top_spread")
        Json += ",\"json_attributes_topic\":" + JsonString(Settings.Topic + "/history") +
                ",\"json_attributes_template\":\"{{ {'verdict': value_json.verdict} | tojson }}\"";
    if (Entity.Volts)
        Json += ",\"device_class\":\"voltage\",\"unit_of_measurement\":\"V\",\"state_class\":\"measurement\","
                "\"suggested_display_precision\":3";
    // Every entity names the same device identifier "packmon_<node>", so they all group under one
    // device called Settings.Name. Availability follows the "online"/"offline" payloads at
    // <Topic>/status.
    return Json + ",\"availability_topic\":" + JsonString(Settings.Topic + "/status") +
           ",\"payload_available\":\"online\",\"payload_not_available\":\"offline\",\"device\":{\"identifiers\":[" +
           JsonString("packmon_" + Node) + "],\"name\":" + JsonString(Settings.Name) +
           ",\"manufacturer\":\"PackMon\",\"model\":\"Cell-voltage monitor\"}}";
}

// Matches only five-character "cellN" objects, so "cell3" gives 3. Drift sensors such as
// "cell3_drift" are never treated as cells and are always shown.
bool IsCell(const TEntity& Entity, int& Cell) {
    if (Entity.Object.size() != 5 || !Entity.Object.starts_with("cell"))
        return false;
    Cell = Entity.Object[4] - '0';
    return true;
}

} // namespace

std::string DiscoveryNodeId(const std::string& Topic) {
    std::string Id = Topic;
    // Each character other than a letter, digit, '_' or '-' becomes '_'.
    std::replace_if(
        Id.begin(), Id.end(),
        [](char C) { return !std::isalnum(static_cast<unsigned char>(C)) && C != '_' && C != '-'; }, '_');
    return Id;
}

std::vector<TRetainedMessage> DiscoveryConfigs(const TPublishSettings& Settings, const std::string& Prefix,
                                               unsigned Fitted) {
    const std::string Node = DiscoveryNodeId(Settings.Topic);
    std::vector<TRetainedMessage> Messages;
    for (const TEntity& Entity : Entities()) {
        int Cell = 0;
        // Cell N is shown when bit N-1 is set. Fitted 0b101 shows cells 1 and 3, while cell 2 gets
        // an empty payload, which takes its retained config back.
        const bool Shown = !IsCell(Entity, Cell) || (Fitted & (1u << (Cell - 1))) != 0;
        // Every entity yields exactly one message whatever Fitted is, so the set of topics never
        // changes.
        Messages.push_back({ConfigTopic(Prefix, Entity, Node), Shown ? Config(Settings, Entity, Node) : ""});
    }
    return Messages;
}

std::vector<TRetainedMessage> DiscoveryRemovals(const TPublishSettings& Settings, const std::string& Prefix) {
    // A mask of 0 and then cleared payloads empty every topic, not only the cells.
    std::vector<TRetainedMessage> Messages = DiscoveryConfigs(Settings, Prefix, 0);
    for (TRetainedMessage& Message : Messages)
        Message.Payload.clear();
    return Messages;
}

std::vector<TRetainedMessage> AlarmStates(const std::string& Topic, const std::vector<TActiveAlarm>& Active) {
    std::vector<TRetainedMessage> States;
    for (const char* Kind : AlarmKinds) {
        // A kind is ON when any active alarm carries it. Several alarms of one kind still give a
        // single ON.
        const bool Raised =
            std::any_of(Active.begin(), Active.end(), [Kind](const TActiveAlarm& Alarm) { return Alarm.Kind == Kind; });
        // One message per AlarmKinds entry, in a fixed order, so ForAlarms can compare states
        // index by index.
        States.push_back({Topic + "/alarm/" + Kind, Raised ? "ON" : "OFF"});
    }
    return States;
}

std::string HistoryState(const TPackHistory& H) {
    QJsonObject State;
    // With no charges recorded, top_spread_V and knee_lag_s are both null.
    const THistoryCharge* Last = H.Charges.empty() ? nullptr : &H.Charges.back();
    // Millivolts become volts: 12 mV gives 0.012.
    State["top_spread_V"] = Last ? QJsonValue(Last->TopSpreadMv / 1000.0) : QJsonValue();
    State["knee_lag_s"] = Last && Last->KneeLagS ? QJsonValue(*Last->KneeLagS) : QJsonValue();
    QJsonArray Drift;
    for (const auto& Cell : H.Cells)
        Drift.append(Cell.MvPerWeek ? QJsonValue(*Cell.MvPerWeek / 1000.0) : QJsonValue());
    State["drift_V_per_week"] = Drift;
    State["verdict"] = QString::fromStdString(H.Verdict);
    // Compact output makes equal histories produce equal strings, which lets ForHistory skip
    // unchanged states.
    return QJsonDocument(State).toJson(QJsonDocument::Compact).toStdString();
}

// Millivolts[0] is skipped and index 1+Cell sets bit Cell. For example {pack, 3300, 0, 3310} gives
// 0b101. Zero or negative readings count as not fitted.
unsigned FittedCells(const std::int32_t (&Millivolts)[1 + CellCount]) {
    unsigned Mask = 0;
    for (int Cell = 0; Cell < CellCount; ++Cell)
        if (Millivolts[1 + Cell] > 0)
            Mask |= 1u << Cell;
    return Mask;
}

TDiscoveryState::TDiscoveryState(TPublishSettings ASettings)
    : Settings(std::move(ASettings)), AlarmStatesShown(AlarmStates(Settings.Topic, {})) {}

std::vector<TRetainedMessage> TDiscoveryState::ForReading(const std::int32_t (&Millivolts)[1 + CellCount]) {
    const unsigned Fitted = FittedCells(Millivolts);
    // Nothing is sent when discovery is off or the mask is unchanged. FittedShown starts at 0xFF,
    // so a first reading with that exact mask sends nothing.
    if (!On() || Fitted == FittedShown)
        return {};
    FittedShown = Fitted;
    return DiscoveryConfigs(Settings, Settings.Discovery, FittedShown);
}

std::vector<TRetainedMessage> TDiscoveryState::ForAlarms(const std::vector<TActiveAlarm>& Active) {
    if (!On())
        return {};
    std::vector<TRetainedMessage> States = AlarmStates(Settings.Topic, Active), Changed;
    // Both vectors come from AlarmStates, with the same length and order, so they compare position
    // by position.
    for (std::size_t Kind = 0; Kind < States.size(); ++Kind)
        if (States[Kind] != AlarmStatesShown[Kind])
            Changed.push_back(States[Kind]);
    AlarmStatesShown = std::move(States);
    return Changed;
}

std::vector<TRetainedMessage> TDiscoveryState::ForHistory(const TPackHistory& History) {
    TRetainedMessage State{Settings.Topic + "/history", HistoryState(History)};
    // When discovery is off, HistoryShown is left as it was, and equal topic and payload are
    // skipped.
    if (!On() || State == HistoryShown)
        return {};
    HistoryShown = State;
    return {State};
}

std::vector<TRetainedMessage> TDiscoveryState::ForConnection() const {
    if (On()) {
        // Sends the configs for the last mask shown, then the last alarm states, then the history
        // once one has been stored, since HistoryShown.Topic stays empty until then.
        std::vector<TRetainedMessage> Messages = DiscoveryConfigs(Settings, Settings.Discovery, FittedShown);
        Messages.insert(Messages.end(), AlarmStatesShown.begin(), AlarmStatesShown.end());
        if (!HistoryShown.Topic.empty())
            Messages.push_back(HistoryShown);
        return Messages;
    }
    // Home Assistant's own prefix: where the configs were, unless the user
    // had chosen another.
    return Settings.Withdraw ? DiscoveryRemovals(Settings, "homeassistant") : std::vector<TRetainedMessage>{};
}
