// The station's state and its events as JSON, the same data the monitor page shows.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "config/configuration_record.h"
#include "feed/station_state.h"
#include "net/server_status.h"
#include "net/web_handlers.h"
#include "net/web_query.h"
#include "platform/sample_clock.h"

namespace {

std::string Number(double v) {
    if (!std::isfinite(v)) return "null";
    char text[40];
    snprintf(text, sizeof text, "%.17g", v);
    return text;
}

std::string Integer(long long v) { return std::to_string(v); }

std::string Bool(bool v) { return v ? "true" : "false"; }

// Seconds since 1970 as FDSN time text (microseconds).
std::string SecondsText(double seconds) {
    return JsonString(FormatFdsnTime(static_cast<int64_t>(std::llround(seconds * 1e6)) * 1000));
}

std::string Text(const char* s, size_t size) { return JsonString(std::string(s, strnlen(s, size))); }

std::string ChannelsJson() {
    const ConfigurationRecord& cfg = Configuration;
    std::string out = "[";
    const int slots = cfg.ChannelSlotCount < CHANNEL_SLOTS ? cfg.ChannelSlotCount : CHANNEL_SLOTS;
    for (int i = 0; i < slots; ++i) {
        if (cfg.ChannelActive[i] != i + 1) continue;
        if (out.size() > 1) out += ",";
        out += "{\"channel\":" + Integer(i + 1) + ",\"station\":" +
               Text(cfg.StationNames[i], sizeof cfg.StationNames[i]) +
               ",\"displayed\":" + Bool(cfg.ChannelDisplay[i] != 0) + "}";
    }
    return out + "]";
}

}  // namespace

void AnswerStatusJson(WebReply* reply) {
    const StationStatus s = ReadStationStatus();
    const SampleClockQuality q = CurrentSampleClockQuality();
    std::string j = "{";
    j += "\"published\":" + Bool(s.Published);
    j += ",\"dataFile\":" + Text(s.DataFile, sizeof s.DataFile);
    j += ",\"sampleRate\":" + Number(s.SampleRate);
    j += ",\"timeText\":" + Text(s.TimeText, sizeof s.TimeText);
    j += ",\"time\":" + (s.Published ? SecondsText(s.RecordTime) : std::string("null"));
    j += ",\"freeBytes\":" + (s.FreeSpaceKnown ? Integer(static_cast<long long>(s.FreeBytes)) : std::string("null"));
    j += ",\"freeMegabytes\":" +
         (s.FreeSpaceKnown ? Integer(static_cast<long long>(s.FreeBytes / 1000000)) : std::string("null"));
    j += ",\"soundCard\":{\"overruns\":" + Integer(s.CaptureOverruns) + ",\"lostFrames\":" +
         Integer(s.CaptureLostFrames) + "}";
    j += ",\"clock\":{\"signalClock\":" + Bool(q.SignalClock) + ",\"systemClockSynchronized\":" +
         Bool(q.SystemClockSynchronized) + ",\"estimatedErrorSeconds\":" + Number(q.EstimatedErrorSeconds) +
         ",\"maximumErrorSeconds\":" + Number(q.MaximumErrorSeconds) + ",\"rateErrorPpm\":" +
         Number(q.RateErrorPpm) + ",\"fitResidualSeconds\":" + Number(q.FitResidualSeconds) +
         ",\"reanchors\":" + Integer(q.Reanchors) + "}";
    j += ",\"channels\":" + ChannelsJson();
    j += ",\"clients\":" + ServerClientsJson();
    j += ",\"updates\":" + Integer(static_cast<long long>(s.Paints));
    j += "}\n";
    reply->Status = 200;
    reply->ContentType = "application/json";
    reply->Body = std::move(j);
}

void AnswerEventsJson(WebReply* reply) {
    std::string j = "[";
    for (const StationEvent& e : ReadStationEvents()) {
        if (j.size() > 1) j += ",";
        j += "\n{\"number\":" + Integer(static_cast<long long>(e.Number));
        j += ",\"subnet\":" + Integer(e.Subnet + 1);
        j += ",\"start\":" + SecondsText(e.StartTime);
        j += ",\"end\":" + (e.EndTime > 0 ? SecondsText(e.EndTime) : std::string("null"));
        j += ",\"alarm\":" + Bool(e.Alarm);
        j += ",\"dataFile\":" + Text(e.DataFile, sizeof e.DataFile) + "}";
    }
    j += "]\n";
    reply->Status = 200;
    reply->ContentType = "application/json";
    reply->Body = std::move(j);
}
