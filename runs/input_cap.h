#pragma once
// A serial control that hands on at most a given number of received characters in all: what
// `quelt receive --bytes N` puts between the real control and the form, so that the block holds
// exactly N bytes however the polls and the ticks interleave. Everything else is passed through.

#include <cstdint>

#include "serial/comm_control.h"

namespace quelt {

class InputCap : public CommControl {
public:
    // `inner` must outlive the cap; its events are raised as the cap's own.
    InputCap(CommControl& inner, std::int64_t limit);
    ~InputCap() override;

    void setCommPort(std::int16_t n) override { inner_.setCommPort(n); }
    std::int16_t commPort() const override { return inner_.commPort(); }
    void setSettings(const std::string& settings) override { inner_.setSettings(settings); }
    void setPortOpen(bool open) override;
    bool portOpen() const override { return inner_.portOpen(); }
    void setInputLen(std::int16_t n) override;
    std::int64_t inBufferCount() const override;
    std::string input() override;
    void appendInput(std::string& text) override;
    OutputResult output(std::string_view text) override { return inner_.output(text); }
    std::string devicePath() const override { return inner_.devicePath(); }

    bool reached() const { return taken_ >= limit_; }

private:
    CommControl& inner_;
    std::int64_t limit_;
    std::int64_t taken_ = 0;
    std::int16_t inputLen_ = 0;
};

}  // namespace quelt
