// PackMon - battery-pack cell-voltage logger
// SPDX-License-Identifier: GPL-3.0-or-later
#include "PublishSettingsUnit.h"

#include "ProfileFileUnit.h"
#include "SettingsKeysUnit.h"
#include "SystemFilesUnit.h"

#include <algorithm>
#include <cctype>
#include <fstream>

namespace {

// Refuse throws this with a text of the section name in brackets, then "Key=Value" and the reason.
// ReadPublishSettings catches it at two levels: one from ReadDiscovery only turns discovery off,
// and one from ReadEntries ends publishing.
struct EBadEntry {
    std::string Text;
};

[[noreturn]] void Refuse(const std::string& Key, const std::string& Value, const std::string& Why) {
    throw EBadEntry{std::string("[") + PublishSection + "] " + Key + "=" + Value + " " + Why};
}

// An absent or empty entry gives Default. Any other text must parse through TryProfileInteger and
// lie within Lowest to Highest inclusive, so a port of 0 or 70000 is refused with "is not a number
// from 1 to 65535".
int IntegerEntry(const TProfileFile& Settings, const char* Key, int Default, int Lowest, int Highest) {
    const std::string Text = Settings.ReadString(PublishSection, Key, {});
    if (Text.empty())
        return Default;
    std::int32_t Value = 0;
    if (!TryProfileInteger(Text, Value) || Value < Lowest || Value > Highest)
        Refuse(Key, Text, "is not a number from " + std::to_string(Lowest) + " to " + std::to_string(Highest));
    return Value;
}

// Only the first line of the file is taken, and a trailing "\r" from a CRLF file is dropped, so
// "secret\r\n" gives "secret". A file that cannot be opened or has no line at all is refused, with
// the file name shown as the entry's value.
std::string FirstLineOf(const std::string& Key, const std::string& FileName) {
    std::ifstream File(PathFromUtf8(FileName));
    std::string Line;
    if (!File || !std::getline(File, Line))
        Refuse(Key, FileName, "cannot be read");
    if (!Line.empty() && Line.back() == '\r')
        Line.pop_back();
    return Line;
}

// Topic levels of letters, digits, "_" and "-": what Home Assistant takes
// as a prefix, and safe in every topic and JSON text it goes into.
bool PlainTopic(const std::string& Text) {
    // Empty text, a leading or trailing "/" and an empty level are refused: "a/b" passes, while
    // "/a", "a/" and "a//b" fail.
    if (Text.empty() || Text.front() == '/' || Text.back() == '/' || Text.find("//") != std::string::npos)
        return false;
    return std::all_of(Text.begin(), Text.end(), [](char C) {
        return std::isalnum(static_cast<unsigned char>(C)) || C == '_' || C == '-' || C == '/';
    });
}

// The 64 is counted in bytes. Every byte from 0x20 up passes except DEL, quote and backslash, so
// the bytes of UTF-8 text (0x80 and up, through the unsigned cast) are kept.
bool PlainName(const std::string& Text) {
    return Text.size() <= 64 && std::all_of(Text.begin(), Text.end(), [](char C) {
               return static_cast<unsigned char>(C) >= 0x20 && C != 0x7F && C != '"' && C != '\\';
           });
}

void ReadDiscovery(const TProfileFile& Settings, TPublishSettings& Publish) {
    // "\x01" as the default tells an absent key from one given empty. Absent leaves discovery off
    // and Withdraw false; empty sets Withdraw and leaves Discovery empty.
    const std::string Prefix = Settings.ReadString(PublishSection, PublishDiscoveryKey, "\x01");
    const std::string Name = Settings.ReadString(PublishSection, PublishNameKey, {});
    // The name falls back to "PackMon " plus the topic, for example "PackMon packmon/bench1", and
    // is set even when discovery stays off.
    Publish.Name = Name.empty() ? "PackMon " + Publish.Topic : Name;
    Publish.Withdraw = Prefix.empty();
    if (Prefix == "\x01" || Prefix.empty())
        return;
    // The prefix is checked before the name, so a bad prefix is the one reported.
    // Publish.Discovery is set only once both checks pass, and Withdraw stays false on either
    // refusal.
    if (!PlainTopic(Prefix))
        Refuse(PublishDiscoveryKey, Prefix,
               "is not a discovery prefix (letters, digits, \"_\", \"-\" and \"/\" levels)");
    if (!PlainName(Publish.Name))
        Refuse(PublishNameKey, Name,
               "is not a device name (at most 64 characters, no quotes, backslashes or control characters)");
    Publish.Discovery = Prefix;
}

TPublishSettings ReadEntries(const TProfileFile& Settings) {
    TPublishSettings Publish;
    Publish.Host = Settings.ReadString(PublishSection, PublishHostKey, {});
    // With no host, the defaults come back and no other entry is read or refused. Past this point
    // the first bad entry thrown is the only one reported.
    if (Publish.Host.empty())
        return Publish;
    Publish.Port = IntegerEntry(Settings, PublishPortKey, Publish.Port, 1, 65535);
    Publish.QoS = IntegerEntry(Settings, PublishQoSKey, Publish.QoS, 0, 2);
    Publish.Topic = Settings.ReadString(PublishSection, PublishTopicKey, Publish.Topic);
    // A topic holding "#" or "+" is refused, because the wildcards cannot be published to; an
    // empty topic is refused as well.
    if (Publish.Topic.empty() || Publish.Topic.find_first_of("#+") != std::string::npos)
        Refuse(PublishTopicKey, Publish.Topic, "is not a topic to publish to (no \"#\" or \"+\")");
    Publish.Username = Settings.ReadString(PublishSection, PublishUsernameKey, {});
    // The password is read only when a file is named; without one it stays empty whatever the
    // username is.
    if (const std::string File = Settings.ReadString(PublishSection, PublishPasswordFileKey, {}); !File.empty())
        Publish.Password = FirstLineOf(PublishPasswordFileKey, File);
    Publish.CaFile = Settings.ReadString(PublishSection, PublishCaFileKey, {});
    // The CA file is only checked to open here; the stream is discarded at once.
    if (!Publish.CaFile.empty() && !std::ifstream(PathFromUtf8(Publish.CaFile)))
        Refuse(PublishCaFileKey, Publish.CaFile, "cannot be read");
    return Publish;
}

} // namespace

// Problem is cleared first, so an empty Problem on return means no problem. Only EBadEntry is
// caught; anything else thrown passes to the caller.
std::optional<TPublishSettings> ReadPublishSettings(const QString& IniFileName, std::string& Problem) {
    Problem.clear();
    try {
        const TProfileFile Profile(IniFileName);
        TPublishSettings Publish = ReadEntries(Profile);
        if (Publish.Host.empty())
            return std::nullopt;
        try {
            ReadDiscovery(Profile, Publish);
        } catch (const EBadEntry& Bad) {
            Problem = "The settings file's " + Bad.Text + "; readings are published without Home Assistant discovery";
            // Publishing goes on with the host, topic and name already read; only the discovery
            // prefix is emptied.
            Publish.Discovery.clear();
        }
        return Publish;
    } catch (const EBadEntry& Bad) {
        Problem = "The settings file's " + Bad.Text + "; readings are not published";
        return std::nullopt;
    }
}
