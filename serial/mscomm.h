#pragma once
// The serial control over QSerialPort.

#include <QObject>
#include <QSerialPort>
#include <memory>

#include "serial/com_map.h"
#include "serial/comm_control.h"

namespace quelt {

class MSComm : public QObject, public CommControl {
    Q_OBJECT
public:
    explicit MSComm(ComMap map, QObject* parent = nullptr);
    ~MSComm() override;

    void setCommPort(std::int16_t n) override;
    std::int16_t commPort() const override;
    void setSettings(const std::string& settings) override;
    void setPortOpen(bool open) override;
    bool portOpen() const override;
    void setInputLen(std::int16_t n) override;
    std::int64_t inBufferCount() const override;
    std::string input() override;
    OutputResult output(std::string_view text) override;
    std::string devicePath() const override;
    std::int64_t skippedWrites() const override;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace quelt
