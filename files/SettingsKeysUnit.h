// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Section names of the settings file, in one place.

// Series colours: key = series title, value = 0x00BBGGRR as a decimal integer.
inline constexpr const char* ChartColorsSection = "Chart1";

// Serial ports pinned to COM numbers: key "COM" and the number, value the
// device path (COM3=/dev/ttyUSB0).
inline constexpr const char* PortsSection = "Ports";
inline constexpr const char* PortKeyPrefix = "COM";
// AutoReconnect=0: a port that hangs up stays closed until chosen again.
inline constexpr const char* AutoReconnectKey = "AutoReconnect";

// Recent-file lists: keys MRU0 to MRU4, most recent first.
inline constexpr const char* CommsMRUSection = "CommsMRU";
inline constexpr const char* GraphsMRUSection = "GraphsMRU";

// Alarm thresholds in volts: CellLow, CellHigh, SpreadHigh, SumMismatch and
// Hysteresis. "off" (or an empty value) turns an alarm off.
inline constexpr const char* AlarmsSection = "Alarms";
inline constexpr const char* CellLowKey = "CellLow";
inline constexpr const char* AlarmCommandKey = "Command";
inline constexpr const char* CellHighKey = "CellHigh";
inline constexpr const char* SpreadHighKey = "SpreadHigh";
inline constexpr const char* SumMismatchKey = "SumMismatch";
inline constexpr const char* HysteresisKey = "Hysteresis";

// The session journal: Enabled (1, or 0 to switch it off), KeepDays and
// MaxMegabytes (0 or missing keeps everything).
inline constexpr const char* JournalSection = "Journal";
inline constexpr const char* JournalEnabledKey = "Enabled";
inline constexpr const char* JournalKeepDaysKey = "KeepDays";
inline constexpr const char* JournalMaxMegabytesKey = "MaxMegabytes";
inline constexpr const char* JournalKeepRawDaysKey = "KeepRawDays";

// Publishing readings to an MQTT broker, off while Host is empty. Password
// comes from the first line of PasswordFile, so the settings file holds no
// secret; CaFile turns on TLS.
inline constexpr const char* PublishSection = "Publish";
inline constexpr const char* PublishHostKey = "Host";
inline constexpr const char* PublishPortKey = "Port";
inline constexpr const char* PublishTopicKey = "Topic";
inline constexpr const char* PublishUsernameKey = "Username";
inline constexpr const char* PublishPasswordFileKey = "PasswordFile";
inline constexpr const char* PublishQoSKey = "QoS";
inline constexpr const char* PublishCaFileKey = "CaFile";
// Home Assistant's MQTT discovery: Discovery is its prefix ("homeassistant"),
// present and empty to take the configs back; Name is the device's name.
inline constexpr const char* PublishDiscoveryKey = "Discovery";
inline constexpr const char* PublishNameKey = "Name";

// The web dashboard. Listen is an address and port ("127.0.0.1:8750",
// "[::]:8750") or "off"; TokenFile holds the one secret that lets a
// browser in; CertFile and KeyFile (PEM) turn on HTTPS; MaxClients bounds
// the live streams.
inline constexpr const char* WebSection = "Web";
inline constexpr const char* WebListenKey = "Listen";
inline constexpr const char* WebTokenFileKey = "TokenFile";
inline constexpr const char* WebCertFileKey = "CertFile";
inline constexpr const char* WebKeyFileKey = "KeyFile";
inline constexpr const char* WebMaxClientsKey = "MaxClients";
// 1: /metrics answers without the token (a Prometheus on a trusted network).
inline constexpr const char* WebMetricsOpenKey = "MetricsOpen";
inline constexpr const char* WebTrustedProxiesKey = "TrustedProxies";

// Pack history across runs: Chemistry (LFP, NMC or LTO) picks the knees;
// TopKneeMillivolts and BottomKneeMillivolts override them. SlopeMillivolts
// (a cell's mV a minute that makes a charge or a discharge), RestMinutes,
// StuckReadings, StepMillivolts and ChargeCurrentA (amps, for the lag in mAh).
inline constexpr const char* HistorySection = "History";
inline constexpr const char* HistoryChemistryKey = "Chemistry";
inline constexpr const char* HistoryTopKneeKey = "TopKneeMillivolts";
inline constexpr const char* HistoryBottomKneeKey = "BottomKneeMillivolts";
inline constexpr const char* HistorySlopeKey = "SlopeMillivolts";
inline constexpr const char* HistoryRestMinutesKey = "RestMinutes";
inline constexpr const char* HistoryStuckReadingsKey = "StuckReadings";
inline constexpr const char* HistoryStepMillivoltsKey = "StepMillivolts";
inline constexpr const char* HistoryChargeCurrentKey = "ChargeCurrentA";
