#include "output/suds_reader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "output/suds_layout.h"

static std::string At(long offset, const std::string& what)
{
    return what + " at offset " + std::to_string(offset);
}

int ReadSudsFile(const char* hostPath, SudsFileContents* out)
{
    *out = SudsFileContents{};
    std::ifstream in(hostPath, std::ios::binary);
    if (!in) {
        out->Error = std::string("cannot open: ") + strerror(errno);
        return 1;
    }
    out->Bytes.assign(std::istreambuf_iterator<char>(in), {});
    return ParseSudsBytes(out);
}

int ParseSudsBytes(SudsFileContents* out)
{
    out->Stations.clear();
    out->Records.clear();
    out->Error.clear();
    const std::vector<uint8_t>& bytes = out->Bytes;
    const long size = static_cast<long>(bytes.size());

    long offset = 0;
    while (offset < size) {
        const long left = size - offset;
        const uint8_t* tag = bytes.data() + offset;
        if (left < SUDS_TAG_BYTES || tag[0] != 's' || tag[1] != 'p') {
            const bool recordLike = left >= 2 && tag[0] == 's' && tag[1] == 'p';
            out->Error = At(offset, recordLike ? "truncated structure tag"
                                               : std::to_string(left) + " trailing bytes");
            return 1;
        }
        const int16_t id = GetInt16(tag + 2);
        const int32_t structureBytes = GetInt32(tag + 4);
        const int32_t dataBytes = GetInt32(tag + 8);
        if (id == SUDS_STATION_COMPONENT_ID) {
            if (structureBytes != SUDS_STATION_COMPONENT_BYTES || dataBytes != 0) {
                out->Error = At(offset, "malformed channel header");
                return 1;
            }
            if (!out->Records.empty()) {
                out->Error = At(offset, "channel header after the first record");
                return 1;
            }
            if (left < SUDS_CHANNEL_HEADER_BYTES) {
                out->Error = At(offset, "truncated channel header");
                return 1;
            }
            char station[5] = {};
            memcpy(station, tag + SUDS_TAG_BYTES + 4, 4);
            out->Stations.push_back(station);
            offset += SUDS_CHANNEL_HEADER_BYTES;
            continue;
        }
        if (id != SUDS_MULTIPLEXED_DATA_ID || structureBytes != SUDS_MULTIPLEXED_DATA_BYTES) {
            out->Error = At(offset, "unknown structure " + std::to_string(id));
            return 1;
        }
        if (left < SUDS_RECORD_HEADER_BYTES) {
            out->Error = At(offset, "truncated last record (" + std::to_string(left) + " bytes)");
            return 1;
        }
        const uint8_t* s = tag + SUDS_TAG_BYTES;
        SudsRecordInfo record;
        record.Offset = offset;
        record.StartTime = GetFloat64(s + 4);
        record.ChannelCount = GetInt16(s + 14);
        record.SampleRate = GetFloat32(s + 16);
        record.BlockSize = GetInt32(s + 28);
        const int64_t announced = static_cast<int64_t>(record.ChannelCount) * record.BlockSize * 2;
        // The count is 16 bits: more channel headers than it can hold make every record
        // a mismatch, never a negative length that would step backwards.
        if (record.ChannelCount <= 0 || static_cast<size_t>(record.ChannelCount) != out->Stations.size() ||
            record.BlockSize <= 0 || dataBytes <= 0 || announced != dataBytes) {
            out->Error = At(offset, "record does not match the channel headers");
            return 1;
        }
        if (left - SUDS_RECORD_HEADER_BYTES < dataBytes) {
            out->Error = At(offset, "truncated last record (" + std::to_string(left) + " of " +
                                        std::to_string(SUDS_RECORD_HEADER_BYTES + dataBytes) +
                                        " bytes)");
            return 1;
        }
        out->Records.push_back(record);
        offset += SUDS_RECORD_HEADER_BYTES + dataBytes;
    }
    return 0;
}

int16_t RecordSample(const SudsFileContents& file, const SudsRecordInfo& record, int channel,
                     int sample)
{
    const long at = record.Offset + SUDS_RECORD_HEADER_BYTES +
                    (static_cast<long>(channel) * record.BlockSize + sample) * 2;
    return GetInt16(file.Bytes.data() + at);
}
