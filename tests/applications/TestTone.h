#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

// Little-endian words into and out of a byte string.
inline void Put16(std::string& out, uint32_t value)
{
    out += char(value & 0xFF);
    out += char((value >> 8) & 0xFF);
}
inline void Put32(std::string& out, uint32_t value)
{
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}
inline uint32_t Get32(const std::string& in, size_t at)
{
    return uint32_t(uint8_t(in[at])) | uint32_t(uint8_t(in[at + 1])) << 8 | uint32_t(uint8_t(in[at + 2])) << 16 |
           uint32_t(uint8_t(in[at + 3])) << 24;
}

// Half a second of a 48 kHz mono square wave, loud enough to show in the mix.
inline void WriteTone(const std::string& path)
{
    const uint32_t frames = 24000;
    std::string wav = "RIFF";
    Put32(wav, 36 + frames * 2);
    wav += "WAVEfmt ";
    Put32(wav, 16);
    Put16(wav, 1);
    Put16(wav, 1);
    Put32(wav, 48000);
    Put32(wav, 48000 * 2);
    Put16(wav, 2);
    Put16(wav, 16);
    wav += "data";
    Put32(wav, frames * 2);
    for (uint32_t i = 0; i < frames; ++i)
        Put16(wav, (i / 50) % 2 != 0 ? 12000u : uint32_t(uint16_t(-12000)));
    std::ofstream(path, std::ios::binary) << wav;
}
