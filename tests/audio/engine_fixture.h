// One engine for the whole test program (it starts once per process), a main window that
// notes what the engine posts to it, the message boxes shown, and step-by-step driving of
// the virtual devices in fast mode.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/engine.h"
#include "dsp/block_driver.h"
#include "platform/message_log.h"
#include "riff_fixture.h"
#include "station_doubles.h"

struct PostedToMain {
    UINT Message;
    WPARAM WParam;
    LPARAM LParam;
    int32_t CaptureOutstanding;  // when it arrived
    size_t RecordFileBytes;      // size of the recording file when it arrived
};

class EngineTest : public ::testing::Test {
public:
    static std::string Dir;
    static std::vector<PostedToMain> Posted;
    static HWND Main;

    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

protected:
    std::string RecordPath() const { return Dir + "/record.wav"; }
    void UseCaptureFile(const Bytes& samples);
    void UsePlaybackSink();
    std::string SinkPath() const { return Dir + "/sink.wav"; }
    // One round of device work (the next buffer each way), then every message handled.
    static void Step();
    // Steps until the devices have nothing more to do.
    static void RunOut();
    static void Drain();
    // The message boxes shown since the test began, "[Caption] Text" each.
    std::vector<std::string> Boxes() const;
    std::vector<PostedToMain> PostedOf(UINT message) const;

private:
    long boxLogStart_ = 0;
};
