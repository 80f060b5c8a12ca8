// After a kill or a power cut the data file being written may end in part of a record.
// At start the station looks at the data files of its newest day directory and cuts a
// file it wrote back to its last complete record. A file is taken as the station's own
// only when its name is that of a data file of the directory's day with the configured
// network name, it begins with channel headers and every record before the tail is
// well formed; a tail that is not the beginning of a record leaves the file untouched.
#include "output/data_file_repair.h"

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "config/configuration_record.h"
#include "output/suds_layout.h"
#include "platform/message_log.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace {

bool ReadAt(std::ifstream& in, uint64_t offset, uint8_t* out, size_t bytes)
{
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(bytes));
    return static_cast<size_t>(in.gcount()) == bytes;
}

bool IsTag(const uint8_t* tag, int id, int32_t structBytes)
{
    return tag[0] == 's' && tag[1] == 'p' && GetInt16(tag + 2) == id && GetInt32(tag + 4) == structBytes;
}

// Length of the file up to the end of its last complete record, or -1 when the file is
// not one the station wrote or its tail is not the start of a record.
int64_t CompleteLengthOf(const fs::path& path, uint64_t size)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return -1;
    uint8_t header[SUDS_CHANNEL_HEADER_BYTES];
    uint64_t at = 0;
    int channels = 0;
    while (at + SUDS_CHANNEL_HEADER_BYTES <= size && ReadAt(in, at, header, sizeof header) &&
           IsTag(header, SUDS_STATION_COMPONENT_ID, SUDS_STATION_COMPONENT_BYTES) && GetInt32(header + 8) == 0 &&
           memcmp(header + SUDS_TAG_BYTES, "hui", 4) == 0) {
        at += SUDS_CHANNEL_HEADER_BYTES;
        ++channels;
    }
    if (channels == 0) return -1;

    int32_t dataBytes = -1;  // of every record of the file
    uint8_t record[SUDS_RECORD_HEADER_BYTES];
    while (at < size) {
        const uint64_t left = size - at;
        const size_t have = left < sizeof record ? static_cast<size_t>(left) : sizeof record;
        if (!ReadAt(in, at, record, have)) return -1;
        // What a record of this file begins with, as far as the tail reaches.
        uint8_t expected[SUDS_TAG_BYTES] = {'s', 'p'};
        PutInt16(expected + 2, SUDS_MULTIPLEXED_DATA_ID);
        PutInt32(expected + 4, SUDS_MULTIPLEXED_DATA_BYTES);
        const size_t known = dataBytes < 0 ? 8 : SUDS_TAG_BYTES;
        if (dataBytes >= 0) PutInt32(expected + 8, dataBytes);
        if (memcmp(record, expected, have < known ? have : known) != 0) return -1;
        if (have >= SUDS_TAG_BYTES) {
            const int32_t data = GetInt32(record + 8);
            if (data <= 0 || data % (2 * channels) != 0) return -1;
            dataBytes = data;
        }
        if (have >= SUDS_TAG_BYTES + 4 && memcmp(record + SUDS_TAG_BYTES, "oup", 4) != 0) return -1;
        if (have < sizeof record || left < sizeof record + static_cast<uint64_t>(dataBytes)) break;  // torn
        at += sizeof record + static_cast<uint64_t>(dataBytes);
    }
    return static_cast<int64_t>(at);
}

// "yymmdd" (or the shorter texts of the year 2000) followed by two base-36 digits, "."
// and the network name, with the directory's own date.
bool IsDataFileName(const std::string& name, const std::string& day)
{
    const std::string network(Configuration.NetworkName, strnlen(Configuration.NetworkName, 3));
    if (name.size() != day.size() + 3 + network.size() || name.compare(0, day.size(), day) != 0) return false;
    for (size_t i = day.size(); i < day.size() + 2; ++i)
        if (!isdigit(static_cast<unsigned char>(name[i])) && !islower(static_cast<unsigned char>(name[i]))) return false;
    if (name[day.size() + 2] != '.') return false;
    return strncasecmp(name.c_str() + day.size() + 3, network.c_str(), network.size()) == 0;
}

bool IsDayName(const std::string& name)
{
    if (name.size() < 4 || name.size() > 6) return false;
    for (char c : name)
        if (!isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

}  // namespace

int RepairTornDataFiles()
{
    std::error_code error;
    const fs::path root = ResolvePath("C:\\REZU");
    fs::path newest;
    long newestDate = -1;
    for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!IsDayName(name) || !it->is_directory(error)) continue;
        const long date = std::stol(name);
        if (date > newestDate) newestDate = date, newest = it->path();
    }
    if (newestDate < 0) return 0;

    int repaired = 0;
    const std::string day = newest.filename().string();
    for (fs::directory_iterator it(newest, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!IsDataFileName(name, day) || !it->is_regular_file(error)) continue;
        const uint64_t size = it->file_size(error);
        if (error) continue;
        const int64_t complete = CompleteLengthOf(it->path(), size);
        if (complete < 0 || static_cast<uint64_t>(complete) == size) continue;
        fs::resize_file(it->path(), static_cast<uintmax_t>(complete), error);
        const std::string stationPath = "C:\\REZU\\" + day + "\\" + name;
        if (error) {
            LogHostLine("data file " + stationPath + " (" + it->path().string() + ") ends in a torn record that could not be removed: " +
                        error.message());
            continue;
        }
        LogHostLine("data file " + stationPath + " (" + it->path().string() + ") ended in a torn record: " +
                    std::to_string(size - static_cast<uint64_t>(complete)) +
                    " bytes removed, it now ends at its last complete record");
        ++repaired;
    }
    return repaired;
}
