/*
 * Keeps two process-wide lists, typed call records and draw snapshots, until a caller takes them.
 * Journal builds a text line for the call log and, when that log is enabled, a typed record beside
 * it. Draw records have their own switch, which AddDrawRecord does not check, so the caller asks
 * IsDrawRecording first.
 */
#include "platform/d3d/D3DJournal.h"

#include <cstdio>
#include <utility>

#include "platform/os/OsCallLog.h"

namespace os::d3d {

namespace {
struct Recordings {
    bool drawRecording = false;
    std::vector<CallRecord> calls;
    std::vector<DrawRecord> draws;
};

Recordings& Get()
{
    static Recordings recordings;
    return recordings;
}

std::string Number(double value)
{
    char text[32];
    // Whole values print without a fraction, so 3.0 becomes "3" and 0.5 stays "0.5".
    if (value == (double)(int64_t)value)
        std::snprintf(text, sizeof(text), "%lld", (long long)value);
    else
        std::snprintf(text, sizeof(text), "%.9g", value);
    return text;
}
} // namespace

void SetDrawRecording(bool on) { Get().drawRecording = on; }
bool IsDrawRecording() { return Get().drawRecording; }
// The exchange leaves an empty list behind, so a second take returns only what was recorded since.
std::vector<CallRecord> TakeCallRecords() { return std::exchange(Get().calls, {}); }
std::vector<DrawRecord> TakeDrawRecords() { return std::exchange(Get().draws, {}); }

bool IsJournalWanted() { return os::IsCallRecordingWanted(); }

void Journal(const char* method, std::initializer_list<double> args, const std::string& text)
{
    if (!os::IsCallRecordingWanted())
        return;
    std::string line = method;
    for (double a : args) {
        line += ' ';
        line += Number(a);
    }
    if (!text.empty()) {
        line += ' ';
        line += text;
    }
    if (os::IsCallLogEnabled())
        Get().calls.push_back({method, std::vector<double>(args)});
    os::RecordCall(line);
}

void AddDrawRecord(DrawRecord record) { Get().draws.push_back(std::move(record)); }

} // namespace os::d3d
