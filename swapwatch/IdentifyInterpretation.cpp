/*
 * Turns raw IDENTIFY data and sector counts into numbers, flags and display texts. The readers of
 * the block fetch their 16-bit words through identifyWord and combine or test bits from there; the
 * text helpers work on a finished count or model. Nothing here keeps state, so the order of calls
 * is free.
 */
#include "swapwatch/IdentifyInterpretation.h"

#include <cstdio>

namespace kov::swapwatch {

std::uint16_t identifyWord(IdentifyBlock identify, int word) {
    // word must lie in 0 to 255, as nothing checks it here. The low byte comes first: bytes 5A 04
    // give 0x045A.
    return static_cast<std::uint16_t>(identify[2 * word] | identify[2 * word + 1] << 8);
}

bool identifyLba48(IdentifyBlock identify) {
    return (identifyWord(identify, 86) & 0x0400) != 0;
}

bool identifyAtapi(IdentifyBlock identify) {
    return (identifyWord(identify, 0) & 0x8000) != 0;
}

std::uint32_t identifySectorCount(IdentifyBlock identify) {
    const int low = identifyLba48(identify) ? 100 : 60;
    return identifyWord(identify, low) | std::uint32_t{identifyWord(identify, low + 1)} << 16;
}

std::array<char, 40> identifyModel(IdentifyBlock identify) {
    std::array<char, 40> model{};
    for (int w = 0; w < 20; ++w) {
        const std::uint16_t v = identifyWord(identify, 27 + w);
        model[2 * w] = static_cast<char>(v >> 8);
        model[2 * w + 1] = static_cast<char>(v & 0xFF);
    }
    return model;
}

std::string capacityText(std::uint64_t sectors) {
    char text[64];
    std::snprintf(text, sizeof text, "%10.1f G", static_cast<double>(sectors) / 2097152.0);
    return text;
}

std::string shortCapacityText(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string{} : text.substr(first);
}

// The selector shifts by 0 or 8 to pick the low or high byte of words 63 and 88, and the highest
// mode found wins. PIO byte 3, Multiword byte 0x07 and Ultra byte 0x3F give 0x4001, 0x0202 and
// 0x0054, together 0x4257.
std::uint16_t TransferModeCode(IdentifyBlock identify, ModeSelector selector) {
    const int s = static_cast<int>(selector);
    const auto pio = static_cast<std::uint8_t>(identifyWord(identify, 64) & 0xFF);
    std::uint16_t code = pio == 1 ? 0x3001 : pio == 3 ? 0x4001 : 0x0001;
    const unsigned mwdma = (identifyWord(identify, 63) >> (8 * s)) & 0xFF;
    for (unsigned n = 3; n-- > 0;)
        if (mwdma >> n) {
            code = static_cast<std::uint16_t>(code | 0x2 | n << 8);
            break;
        }
    if (identifyWord(identify, 53) & 0xFC) {
        const unsigned udma = (identifyWord(identify, 88) >> (8 * s)) & 0xFF;
        for (unsigned n = 8; n-- > 0;)
            if (udma >> n) {
                code = static_cast<std::uint16_t>(code | 0x4 | n << 4);
                break;
            }
    }
    return code;
}

std::string compactModel(const std::array<char, 40>& model) {
    std::string text;
    // Stops at 38 because model[i + 1] is read too. Of a run of blanks the last one stays: "A  B"
    // becomes "A B".
    for (std::size_t i = 0; i < 39 && model[i] != '\0'; ++i)
        if (!(model[i] == ' ' && model[i + 1] == ' '))
            text += model[i];
    return text;
}

} // namespace kov::swapwatch
