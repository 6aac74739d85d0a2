// A simulated ATA controller for the Windows 9x path of the physical drive reader: identify
// blocks as drives store them, and four controllers answering IDENTIFY DEVICE at their ports.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "disk/ata.h"

namespace simata {

// An identify block with a geometry, a media bit and a model text stored as the drive does.
inline ata::IdentifyBlock MakeIdentify(uint16_t general, uint16_t cylinders, uint16_t heads, uint16_t spt,
                                const std::string& model) {
    ata::IdentifyBlock b{};
    b[ata::kIdGeneral] = general;
    b[ata::kIdCylinders] = cylinders;
    b[ata::kIdHeads] = heads;
    b[ata::kIdSectorsPerTrack] = spt;
    std::string m = model;
    m.resize(40, ' ');
    for (size_t w = 0; w < 20; ++w)
        b[ata::kIdModelFirst + w] =
            static_cast<uint16_t>(uint8_t(m[2 * w]) << 8 | uint8_t(m[2 * w + 1]));
    return b;
}

// Four controllers with up to two devices each. Before the command the status port answers
// `idleStatus` after `idleDelay` busy reads; after IDENTIFY it answers `answerStatus` after
// `answerDelay` busy reads (an absent device answers with the error bit).
class SimAta : public AtaPorts {
public:
    struct Controller {
        std::optional<ata::IdentifyBlock> device[2];
        uint8_t idleStatus = 0x50;
        uint32_t idleDelay = 0;
        uint8_t answerStatus = 0x58;
        uint32_t answerDelay = 0;
        // state
        bool commanded = false;
        int selected = 0;
        uint32_t statusReads = 0, wordsRead = 0;
    };
    std::map<uint16_t, Controller> controllers;
    std::vector<std::pair<uint16_t, uint32_t>> writes;
    uint32_t accesses = 0;

    Controller* Find(uint16_t port, uint16_t& reg) {
        for (auto& [base, c] : controllers)
            if (port >= base && port <= base + 7) {
                reg = static_cast<uint16_t>(port - base);
                return &c;
            }
        return nullptr;
    }
    uint8_t In8(uint16_t port) override {
        ++accesses;
        uint16_t reg = 0;
        Controller* c = Find(port, reg);
        if (!c) return 0xFF;   // nothing on the bus
        if (reg != ata::kRegStatus) return 0;
        ++c->statusReads;
        if (!c->commanded) return c->statusReads <= c->idleDelay ? 0x80 : c->idleStatus;
        if (!c->device[c->selected]) return 0x41;
        return c->statusReads <= c->answerDelay ? 0x80 : c->answerStatus;
    }
    uint16_t In16(uint16_t port) override {
        ++accesses;
        uint16_t reg = 0;
        Controller* c = Find(port, reg);
        if (!c || reg != ata::kRegData || !c->device[c->selected]) return 0xFFFF;
        uint32_t i = c->wordsRead++;
        return i < ata::kIdentifyWords ? (*c->device[c->selected])[i] : 0;
    }
    uint32_t In32(uint16_t) override {
        ++accesses;
        return 0xFFFFFFFF;
    }
    void Out8(uint16_t port, uint8_t v) override {
        ++accesses;
        writes.push_back({port, v});
        uint16_t reg = 0;
        Controller* c = Find(port, reg);
        if (!c) return;
        if (reg == ata::kRegDriveHead) c->selected = (v & 0x10) ? 1 : 0;
        if (reg == ata::kRegCommand && v == ata::kCmdIdentifyDevice) {
            c->commanded = true;
            c->statusReads = 0;
            c->wordsRead = 0;
        }
    }
    void Out16(uint16_t port, uint16_t v) override { Out8(port, static_cast<uint8_t>(v)); }
    void Out32(uint16_t port, uint32_t v) override { Out8(port, static_cast<uint8_t>(v)); }
};

}  // namespace simata
