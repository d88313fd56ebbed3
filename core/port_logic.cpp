#include "core/port_logic.h"

#include <string>

#include "serial/comm_error.h"

namespace quelt {

void OpenPort(FormState& form, CommControl& comm) {
    form.ComSettings = BuildSettings(form.baud, form.parity, form.databits);
    comm.setSettings(form.ComSettings);
    comm.setPortOpen(true);
}

void ClosePort(CommControl& comm) {
    comm.setPortOpen(false);
}

void SelectPort(FormState& form, CommControl& comm, std::int16_t n) {
    comm.setCommPort(n);  // before the trap: reached only while the port is closed
    const std::string number = std::to_string(n);
    try {
        OpenPort(form, comm);
        ClosePort(comm);
        form.lbl_Com = "COM " + number;
    } catch (const CommError& e) {
        // A probe that opened the port and then failed must not leave it open.
        if (comm.portOpen()) {
            try {
                comm.setPortOpen(false);
            } catch (const CommError&) {
            }
        }
        if (n >= 1 && n <= static_cast<std::int16_t>(form.portAvailable.size())) {
            form.portAvailable[static_cast<std::size_t>(n - 1)] = false;
            form.portProblem[static_cast<std::size_t>(n - 1)] = e.reason();
        }
        form.lbl_Com = "Port " + number + " Not Available";
    }
}

void SelectLineSetting(FormState& form, LineField field, std::string_view value) {
    switch (field) {
        case LineField::Baud:
            form.baud = value;
            break;
        case LineField::Parity:
            form.parity = value;
            break;
        case LineField::Databits:
            form.databits = value;
            break;
    }
}

}  // namespace quelt
