#include "feed/record_packer.h"

#include <array>
#include <cstring>
#include <ctime>
#include <libmseed.h>
#include <numeric>

namespace {

constexpr int64_t DAY_NS = 86400LL * 1000000000LL;
// Steim-2 data words in a 512-byte record after a 64-byte header: 7 frames of 16 words,
// less a control word per frame and the first and last sample values.
constexpr double RECORD_DATA_WORDS = 7 * 16 - 7 - 2;
constexpr double FIRST_TRY_WORDS = RECORD_DATA_WORDS * 9 / 10;
constexpr double RETRY_STEP_WORDS = 8;

// A lower bound of the Steim-2 words a sample takes, by the size of its difference:
// a word holds 7 of 4 bits, 6 of 5, 5 of 6, 4 of 8, 3 of 10, 2 of 15 or 1 of 30.
constexpr std::array<float, 34> MakeShares() {
    std::array<float, 34> share{};
    for (int bits = 0; bits < 34; ++bits)
        share[bits] = bits <= 4 ? 1.0f / 7 : bits <= 5 ? 1.0f / 6 : bits <= 6 ? 1.0f / 5 : bits <= 8 ? 1.0f / 4
                    : bits <= 10 ? 1.0f / 3 : bits <= 15 ? 1.0f / 2 : 1.0f;
    return share;
}
constexpr std::array<float, 34> SHARES = MakeShares();

inline double WordShare(int32_t difference) {
    // Bits of the difference as a two's complement number.
    uint32_t magnitude = static_cast<uint32_t>(difference ^ (difference >> 31));
    int bits = 33 - __builtin_clz(magnitude | 1);
    return SHARES[static_cast<size_t>(bits)];
}

void RecomputeBound(RecordPacker* p) {
    p->BoundWords = 0;
    for (int i = 1; i < p->Count; ++i) p->BoundWords += WordShare(p->Samples[i] - p->Samples[i - 1]);
    p->NextTryWords = FIRST_TRY_WORDS;
}

void Put16(uint8_t* at, int v) {
    at[0] = static_cast<uint8_t>((v >> 8) & 0xFF);
    at[1] = static_cast<uint8_t>(v & 0xFF);
}
int Get16(const uint8_t* at) { return (at[0] << 8) | at[1]; }

// Writes the exact start time (0.1 ms in the fixed header, the microseconds left in
// blockette 1001), the timing quality and the exact rate into a packed record.
void StampRecord(uint8_t* r, int64_t startNs, uint8_t quality, SampleRate rate) {
    int64_t us = startNs >= 0 ? (startNs + 500) / 1000 : -((-startNs + 500) / 1000);
    int64_t seconds = us >= 0 ? us / 1000000 : -((-us + 999999) / 1000000);
    int64_t rest = us - seconds * 1000000;
    time_t t = static_cast<time_t>(seconds);
    struct tm tm;
    gmtime_r(&t, &tm);
    Put16(r + 20, tm.tm_year + 1900);
    Put16(r + 22, tm.tm_yday + 1);
    r[24] = static_cast<uint8_t>(tm.tm_hour);
    r[25] = static_cast<uint8_t>(tm.tm_min);
    r[26] = static_cast<uint8_t>(tm.tm_sec);
    r[27] = 0;
    Put16(r + 28, static_cast<int>(rest / 100));
    // A rate the header's factor and multiplier hold exactly: factor / -multiplier.
    int64_t g = std::gcd(rate.Numerator, rate.Denominator);
    int64_t num = rate.Numerator / g, den = rate.Denominator / g;
    if (num <= 32767 && den <= 32767) {
        Put16(r + 32, static_cast<int>(num));
        Put16(r + 34, den == 1 ? 1 : static_cast<int>(-den));
    }
    // Blockette chain from the fixed header's pointer.
    int offset = Get16(r + 46);
    for (int hops = 0; offset >= 48 && offset + 8 <= MSEED_RECORD_BYTES && hops < 8; ++hops) {
        if (Get16(r + offset) == 1001) {
            r[offset + 4] = quality;
            r[offset + 5] = static_cast<uint8_t>(static_cast<int8_t>(rest % 100));
        }
        offset = Get16(r + offset + 2);
        if (offset == 0) break;
    }
}

void HandleRecord(char* record, int length, void* context) {
    auto* p = static_cast<RecordPacker*>(context);
    if (length != MSEED_RECORD_BYTES) return;
    auto* r = reinterpret_cast<uint8_t*>(record);
    int n = Get16(r + 30);
    PackedRecord out;
    out.Bytes = r;
    out.StartNs = PackerSampleTimeNs(p, p->HandlerIndex);
    out.EndNs = PackerSampleTimeNs(p, p->HandlerIndex + n);
    out.Samples = n;
    StampRecord(r, out.StartNs, p->TimingQuality, p->Rate);
    p->HandlerIndex += n;
    ++p->Records;
    if (p->Sink) p->Sink(p->SinkContext, p->Stream, out);
}

void Pack(RecordPacker* p, bool flush) {
    if (p->Count == 0) return;
    MSRecord* m = p->Template;
    m->datasamples = p->Samples;
    m->numsamples = p->Count;
    m->sampletype = 'i';
    m->starttime = PackerSampleTimeNs(p, p->PendingIndex) / 1000;
    p->HandlerIndex = p->PendingIndex;
    int64_t packed = 0;
    if (msr_pack(m, HandleRecord, p, &packed, flush ? 1 : 0, 0) < 0) {
        // Cannot happen with 16-bit samples; drop them rather than stall the stream.
        ++p->Failures;
        packed = p->Count;
    }
    m->datasamples = nullptr;
    m->numsamples = 0;
    if (packed > 0) {
        memmove(p->Samples, p->Samples + packed, static_cast<size_t>(p->Count - packed) * sizeof(int32_t));
        p->Count -= static_cast<int>(packed);
        p->PendingIndex += packed;
        RecomputeBound(p);
    } else {
        p->NextTryWords = p->BoundWords + RETRY_STEP_WORDS;
    }
}

int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

SampleRate StationSampleRate(int rateFactor) { return SampleRate{44100LL * rateFactor, 512}; }

bool PackerInit(RecordPacker* p, const StreamCode& stream, SampleRate rate, int capacity,
                bool splitAtMidnight, PackedRecordSink sink, void* context) {
    *p = RecordPacker{};
    p->Stream = stream;
    p->Rate = rate;
    p->Capacity = capacity;
    p->SplitAtMidnight = splitAtMidnight;
    p->Sink = sink;
    p->SinkContext = context;
    p->Samples = new int32_t[static_cast<size_t>(capacity)];
    MSRecord* m = msr_init(nullptr);
    if (m == nullptr) return false;
    strcpy(m->network, stream.Network);
    strcpy(m->station, stream.Station);
    strcpy(m->location, stream.Location);
    strcpy(m->channel, stream.Channel);
    m->dataquality = 'D';
    m->reclen = MSEED_RECORD_BYTES;
    m->encoding = DE_STEIM2;
    m->byteorder = 1;
    m->samprate = static_cast<double>(rate.Numerator) / static_cast<double>(rate.Denominator);
    blkt_1000_s b1000{};
    b1000.encoding = DE_STEIM2;
    b1000.byteorder = 1;
    b1000.reclen = 9;  // 2^9 = 512
    blkt_1001_s b1001{};
    if (!msr_addblockette(m, reinterpret_cast<char*>(&b1000), sizeof b1000, 1000, 0) ||
        !msr_addblockette(m, reinterpret_cast<char*>(&b1001), sizeof b1001, 1001, 0)) {
        msr_free(&m);
        return false;
    }
    p->Template = m;
    p->NextTryWords = FIRST_TRY_WORDS;
    p->DayEndIndex = -1;
    return true;
}

void PackerFree(RecordPacker* p) {
    if (p->Template) {
        MSRecord* m = p->Template;
        m->datasamples = nullptr;
        msr_free(&m);
    }
    delete[] p->Samples;
    *p = RecordPacker{};
}

int64_t PackerSampleTimeNs(const RecordPacker* p, int64_t index) {
    __int128 ns = static_cast<__int128>(index) * p->Rate.Denominator * 1000000000LL;
    return p->SegmentStartNs + static_cast<int64_t>(ns / p->Rate.Numerator);
}

void PackerStartSegment(RecordPacker* p, int64_t startNs) {
    PackerFlush(p);
    p->SegmentStartNs = startNs;
    p->PendingIndex = 0;
    p->DayEndIndex = -1;
}

void PackerShiftTimeline(RecordPacker* p, int64_t deltaNs) {
    p->SegmentStartNs += deltaNs;
    // Midnight is found again on the moved line.
    p->DayEndIndex = -1;
}

void PackerFlush(RecordPacker* p) { Pack(p, true); }

void PackerAdd(RecordPacker* p, const int16_t* samples, int count) {
    while (count > 0) {
        int take = count;
        bool cut = false;
        if (p->SplitAtMidnight) {
            int64_t next = PackerNextIndex(p);
            if (p->DayEndIndex < 0) {
                // The first sample at or after the midnight that ends the first waiting
                // sample's day.
                int64_t first = PackerSampleTimeNs(p, p->PendingIndex);
                int64_t midnight = (FloorDiv(first, DAY_NS) + 1) * DAY_NS;
                __int128 span = static_cast<__int128>(midnight - p->SegmentStartNs) * p->Rate.Numerator;
                __int128 unit = static_cast<__int128>(p->Rate.Denominator) * 1000000000LL;
                int64_t index = static_cast<int64_t>(span / unit);
                while (PackerSampleTimeNs(p, index) < midnight) ++index;
                while (index > 0 && PackerSampleTimeNs(p, index - 1) >= midnight) --index;
                p->DayEndIndex = index;
            }
            if (next + count > p->DayEndIndex) {
                take = static_cast<int>(std::max<int64_t>(0, p->DayEndIndex - next));
                cut = true;
            }
        }
        if (p->Count + take > p->Capacity) Pack(p, false);
        if (p->Count + take > p->Capacity) Pack(p, true);
        if (take > p->Capacity) take = p->Capacity;
        for (int i = 0; i < take; ++i) {
            int32_t s = samples[i];
            if (p->Count > 0) p->BoundWords += WordShare(s - p->Samples[p->Count - 1]);
            p->Samples[p->Count++] = s;
        }
        if (p->BoundWords >= p->NextTryWords) Pack(p, false);
        // The rest belongs to the next day: the day's last record ends here.
        if (cut && take < count) {
            Pack(p, true);
            p->DayEndIndex = -1;
        }
        samples += take;
        count -= take;
    }
}
