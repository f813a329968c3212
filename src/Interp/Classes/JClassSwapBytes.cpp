// The rewrite of method code from class-file order (operands big-endian) to the interpreter's (operands in
// machine order, little-endian here), with the fused opcodes.
#include <vector>

#include "Interp/Classes/ClassVerifier.h"
#include "Interp/Classes/JClassLoader.h"

namespace {

void swapBytes16(uint8_t* p) {
    const uint8_t t = p[0];
    p[0] = p[1];
    p[1] = t;
}

void swapBytes32(uint8_t* p) {
    uint8_t t = p[0];
    p[0] = p[3];
    p[3] = t;
    t = p[1];
    p[1] = p[2];
    p[2] = t;
}

int32_t swapReadBe32(const uint8_t* p) {
    return static_cast<int32_t>(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
}

} // namespace

void JClassLoader::SwapBytes(uint8_t* code, uint32_t length) {
    if (code == nullptr || length == 0)
        return;
    // A pair is fused only when no branch lands on its second instruction: a jump to the idiv after an
    // iload (javac's code for x / (c ? a : b)) must still find an idiv there.
    std::vector<bool> starts;
    std::vector<bool> targets;
    ClassVerifier::InstructionStarts(code, length, starts, targets);
    auto isTarget = [&](uint64_t at) { return at < length && targets[size_t(at)]; };
    const uint8_t idiv = 0x6C;

    for (uint32_t pc = 0; pc < length;) {
        const uint8_t op = code[pc];
        const uint32_t n = ClassVerifier::InstructionLength(code, pc, length);
        if (n == 0)
            return; // code that did not pass the checks is left as it is from here on
        switch (op) {
        case 0x11:
        case 0x13:
        case 0x14:
        case 0xB2:
        case 0xB3:
        case 0xB4:
        case 0xB5:
        case 0xB6:
        case 0xB7:
        case 0xB8:
        case 0xB9:
        case 0xBB:
        case 0xBD:
        case 0xC0:
        case 0xC1:
        case 0xC5:
        case 0xC6:
        case 0xC7:
            swapBytes16(code + pc + 1);
            break;
        case 0x15:
            if (pc + 2 < length && code[pc + 2] == idiv && !isTarget(pc + 2)) {
                code[pc] = kDivByLocal;
                code[pc + 2] = 0; // the index as a 16-bit little-endian value
                pc += 3;
                continue;
            }
            break;
        case 0x1A:
        case 0x1B:
        case 0x1C:
        case 0x1D:
            if (pc + 1 < length && code[pc + 1] == idiv && !isTarget(pc + 1)) {
                code[pc + 1] = static_cast<uint8_t>(op - 0x1A);
                code[pc] = kDivByLocalN;
                pc += 2;
                continue;
            }
            break;
        case 0x84: {
            const uint8_t index = code[pc + 1];
            if (!isTarget(pc + 3) && pc + 3 < length) {
                if (index <= 3 && code[pc + 3] == 0x1A + index)
                    code[pc] = kIncLoadN;
                else if (pc + 4 < length && code[pc + 3] == 0x15 && code[pc + 4] == index)
                    code[pc] = kIncLoad;
            }
            break;
        }
        case 0xAA:
        case 0xAB: {
            const uint32_t table = (pc + 4) & ~3u;
            if (op == 0xAA) {
                const int32_t low = swapReadBe32(code + table + 4);
                const int32_t high = swapReadBe32(code + table + 8);
                for (uint32_t at = table; at < table + 12; at += 4)
                    swapBytes32(code + at);
                if (low <= high)
                    for (uint32_t at = table + 12; at + 4 <= pc + n; at += 4)
                        swapBytes32(code + at);
            } else {
                for (uint32_t at = table; at + 4 <= pc + n; at += 4)
                    swapBytes32(code + at);
            }
            break;
        }
        case 0xC4: {
            const uint8_t inner = code[pc + 1];
            swapBytes16(code + pc + 2);
            if (inner == 0x84) {
                swapBytes16(code + pc + 4);
            } else if (inner == 0x15 && pc + 4 < length && code[pc + 4] == idiv && !isTarget(pc + 4)) {
                code[pc + 1] = kDivByLocal;
                code[pc + 4] = 0;
                pc += 5;
                continue;
            }
            break;
        }
        default:
            if (op >= 0x99 && op <= 0xA7) // conditional branches and goto
                swapBytes16(code + pc + 1);
            break;
        }
        pc += n;
    }
}
