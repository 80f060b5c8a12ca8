#include "sds_fixture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <libmseed.h>
#include <map>
#include <sys/stat.h>

namespace {

struct Packed {
    std::vector<std::string> Records;
};

void CollectRecord(char* record, int length, void* handlerData) {
    static_cast<Packed*>(handlerData)->Records.emplace_back(record, static_cast<size_t>(length));
}

void MakeDirs(const std::string& path) {
    std::string partial;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || (path[i] == '/' && i > 0)) mkdir(path.substr(0, i).c_str(), 0755);
    }
}

// Packs samples of one stream and files its records by their start day.
int WriteStream(const std::string& archive, const char* net, const char* sta, const char* cha,
                std::vector<int32_t> samples) {
    MSRecord* msr = msr_init(nullptr);
    strcpy(msr->network, net);
    strcpy(msr->station, sta);
    strcpy(msr->location, "");
    strcpy(msr->channel, cha);
    msr->starttime = FIXTURE_START_US;
    msr->samprate = FIXTURE_RATE;
    msr->reclen = 512;
    msr->encoding = DE_STEIM2;
    msr->byteorder = 1;
    msr->dataquality = 'D';
    msr->datasamples = samples.data();
    msr->numsamples = static_cast<int64_t>(samples.size());
    msr->sampletype = 'i';
    Packed packed;
    int64_t done = 0;
    msr_pack(msr, CollectRecord, &packed, &done, 1, 0);
    msr->datasamples = nullptr;
    msr_free(&msr);

    std::map<std::string, std::string> files;
    for (const std::string& r : packed.Records) {
        MSRecord* parsed = nullptr;
        std::string copy = r;
        if (msr_parse(&copy[0], static_cast<int>(copy.size()), &parsed, 512, 0, 0) != MS_NOERROR) abort();
        BTime t;
        ms_hptime2btime(msr_starttime(parsed), &t);
        msr_free(&parsed);
        char dir[256], name[128];
        snprintf(dir, sizeof dir, "%s/%04d/%s/%s/%s.D", archive.c_str(), t.year, net, sta, cha);
        snprintf(name, sizeof name, "%s.%s..%s.D.%04d.%03d", net, sta, cha, t.year, t.day);
        files[std::string(dir) + "/" + name] += r;
    }
    for (const auto& [path, bytes] : files) {
        MakeDirs(path.substr(0, path.rfind('/')));
        FILE* f = fopen(path.c_str(), "wb");
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    return static_cast<int>(packed.Records.size());
}

}  // namespace

SdsFixture MakeSdsFixture() {
    SdsFixture fixture;
    char pattern[] = "/tmp/orvex-web-XXXXXX";
    fixture.Root = mkdtemp(pattern);
    fixture.Archive = fixture.Root + "/archive";
    // 20 minutes of a wandering signal: Steim-2 differences of every size.
    const int count = static_cast<int>(20 * 60 * FIXTURE_RATE);
    uint32_t seed = 12345;
    int32_t value = 0;
    for (int i = 0; i < count; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const int step = static_cast<int>(seed >> 20) - 2048;
        value += (i % 500 < 20) ? step * 300 : step / 16;
        fixture.Samples.push_back(value);
    }
    fixture.RecordsWritten = WriteStream(fixture.Archive, "XX", "ORV1", "EHZ", fixture.Samples);
    std::vector<int32_t> other(fixture.Samples.size() / 4, 7);
    WriteStream(fixture.Archive, "XX", "ORV2", "EHZ", other);
    return fixture;
}

void RemoveTree(const std::string& path) {
    nftw(path.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 16,
         FTW_DEPTH | FTW_PHYS);
}

bool DecodeMiniseed(const std::string& bytes, std::vector<DecodedRecord>* records) {
    std::string copy = bytes;
    size_t offset = 0;
    while (offset < copy.size()) {
        MSRecord* msr = nullptr;
        const int remaining = static_cast<int>(copy.size() - offset);
        if (msr_parse(&copy[offset], remaining, &msr, 0, 1, 0) != MS_NOERROR || msr == nullptr) {
            if (msr) msr_free(&msr);
            return false;
        }
        DecodedRecord r;
        char id[64];
        snprintf(id, sizeof id, "%s.%s.%s.%s", msr->network, msr->station, msr->location, msr->channel);
        r.Id = id;
        r.StartUs = msr_starttime(msr);
        r.Rate = msr_samprate(msr);
        const int32_t* s = static_cast<const int32_t*>(msr->datasamples);
        r.Samples.assign(s, s + msr->numsamples);
        offset += static_cast<size_t>(msr->reclen);
        msr_free(&msr);
        records->push_back(std::move(r));
    }
    return true;
}
