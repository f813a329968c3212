/*
 * Checks bytecode in two passes over the same array. VerifyMethod first walks the code from offset
 * 0, instruction by instruction, checking lengths, local indexes and pool tags and recording where
 * instructions start. It then follows control flow from offset 0 through a work queue, simulating
 * only the height of the operand stack, not the types on it. The second pass reads operands and
 * casts pool entries without testing them again, so it depends on the first having accepted the
 * whole method. InstructionLength is the shared decoder for both passes and for InstructionStarts.
 */
#include "Interp/Classes/ClassVerifier.h"

#include <deque>

#include "Interp/Classes/JClass.h"
#include "Utils/Text/StringStream.h"
#include "Utils/Values/IException.h"

namespace {

// Returns the operand unsigned. Branch offsets are signed, so callers cast the result to int16_t:
// bytes FF FD give 65533 here and -3 after the cast.
uint32_t verifierBe16(const uint8_t* p) {
    return uint32_t(p[0]) << 8 | p[1];
}

// Each byte is widened to uint32_t before shifting, because shifting a promoted int by 24 could
// run into the sign bit; the final cast makes the result signed.
int32_t verifierBe32(const uint8_t* p) {
    return static_cast<int32_t>(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
}

// Fixed lengths of the standard opcodes 0x00-0xC9; 0 for the switches and wide (variable) and for the
// subroutine and dynamic-call instructions, which the interpreter does not run.
uint8_t verifierFixedLength(uint8_t op) {
    // A 0 is not yet a refusal: InstructionLength works out 0xAA, 0xAB and 0xC4 itself, and the
    // other zero-length opcodes stay at 0 and are rejected there.
    switch (op) {
    case 0x10:
    case 0x12:
    case 0x15:
    case 0x16:
    case 0x17:
    case 0x18:
    case 0x19:
    case 0x36:
    case 0x37:
    case 0x38:
    case 0x39:
    case 0x3A:
    case 0xBC:
        return 2;
    case 0x11:
    case 0x13:
    case 0x14:
    case 0x84:
    case 0xB2:
    case 0xB3:
    case 0xB4:
    case 0xB5:
    case 0xB6:
    case 0xB7:
    case 0xB8:
    case 0xBB:
    case 0xBD:
    case 0xC0:
    case 0xC1:
    case 0xC6:
    case 0xC7:
        return 3;
    case 0xC5:
        return 4;
    case 0xB9:
    case 0xC8:
        return 5;
    case 0xA8:
    case 0xA9:
    case 0xAA:
    case 0xAB:
    case 0xBA:
    case 0xC4:
    case 0xC9:
        return 0;
    default:
        // These are the branches with a signed 16-bit offset: one opcode byte and two offset
        // bytes.
        if (op >= 0x99 && op <= 0xA7)
            return 3;
        // Opcodes up to 0xC3 that have no case above carry no operands. Anything higher gets 0,
        // including JMethod::kCodeEndMark (0xCB), so verified code cannot contain the end mark as
        // an instruction.
        return op <= 0xC3 ? 1 : 0;
    }
}

// Never returning is part of the contract: callers go on to use an operand or pointer right after
// the failed test, without an else branch.
[[noreturn]] void verifierFail(const JMethod& method, uint32_t pc, const char* what) {
    StringStream ss;
    ss << "method " << (method.m_methodName ? *method.m_methodName : QXString<char>("?")) << " at " << pc
       << ": " << what;
    throw IException(IException::kFileHeader, ss.str());
}

// Stack slots popped and pushed by the opcodes whose effect does not depend on an operand.
bool verifierSimpleEffect(uint8_t op, int& pop, int& push) {
    // Rows are inclusive opcode ranges. The counts are slots touched, not the net change, so that
    // the underflow test sees the depth an instruction needs: 0x5A (dup_x1) is 2 and 3 rather than
    // 0 and 1, and fails on a stack of one slot.
    static const struct {
        uint8_t first, last;
        int8_t pop, push;
    } table[] = {
        {0x00, 0x00, 0, 0}, {0x01, 0x08, 0, 1}, {0x09, 0x0A, 0, 2}, {0x0B, 0x0D, 0, 1}, {0x0E, 0x0F, 0, 2},
        {0x10, 0x11, 0, 1}, {0x15, 0x15, 0, 1}, {0x16, 0x16, 0, 2}, {0x17, 0x17, 0, 1}, {0x18, 0x18, 0, 2},
        {0x19, 0x19, 0, 1}, {0x1A, 0x1D, 0, 1}, {0x1E, 0x21, 0, 2}, {0x22, 0x25, 0, 1}, {0x26, 0x29, 0, 2},
        {0x2A, 0x2D, 0, 1}, {0x2E, 0x2E, 2, 1}, {0x2F, 0x2F, 2, 2}, {0x30, 0x30, 2, 1}, {0x31, 0x31, 2, 2},
        {0x32, 0x35, 2, 1}, {0x36, 0x36, 1, 0}, {0x37, 0x37, 2, 0}, {0x38, 0x38, 1, 0}, {0x39, 0x39, 2, 0},
        {0x3A, 0x3A, 1, 0}, {0x3B, 0x3E, 1, 0}, {0x3F, 0x42, 2, 0}, {0x43, 0x46, 1, 0}, {0x47, 0x4A, 2, 0},
        {0x4B, 0x4E, 1, 0}, {0x4F, 0x4F, 3, 0}, {0x50, 0x50, 4, 0}, {0x51, 0x51, 3, 0}, {0x52, 0x52, 4, 0},
        {0x53, 0x56, 3, 0}, {0x57, 0x57, 1, 0}, {0x58, 0x58, 2, 0}, {0x59, 0x59, 1, 2}, {0x5A, 0x5A, 2, 3},
        {0x5B, 0x5B, 3, 4}, {0x5C, 0x5C, 2, 4}, {0x5D, 0x5D, 3, 5}, {0x5E, 0x5E, 4, 6}, {0x5F, 0x5F, 2, 2},
        {0x74, 0x74, 1, 1}, {0x75, 0x75, 2, 2}, {0x76, 0x76, 1, 1}, {0x77, 0x77, 2, 2}, {0x78, 0x78, 2, 1},
        {0x79, 0x79, 3, 2}, {0x7A, 0x7A, 2, 1}, {0x7B, 0x7B, 3, 2}, {0x7C, 0x7C, 2, 1}, {0x7D, 0x7D, 3, 2},
        {0x84, 0x84, 0, 0}, {0x85, 0x85, 1, 2}, {0x86, 0x86, 1, 1}, {0x87, 0x87, 1, 2}, {0x88, 0x89, 2, 1},
        {0x8A, 0x8A, 2, 2}, {0x8B, 0x8B, 1, 1}, {0x8C, 0x8D, 1, 2}, {0x8E, 0x8E, 2, 1}, {0x8F, 0x8F, 2, 2},
        {0x90, 0x90, 2, 1}, {0x91, 0x93, 1, 1}, {0x94, 0x94, 4, 1}, {0x95, 0x96, 2, 1}, {0x97, 0x98, 4, 1},
        {0x99, 0x9E, 1, 0}, {0x9F, 0xA6, 2, 0}, {0xA7, 0xA7, 0, 0}, {0xAA, 0xAB, 1, 0}, {0xAC, 0xAC, 1, 0},
        {0xAD, 0xAD, 2, 0}, {0xAE, 0xAE, 1, 0}, {0xAF, 0xAF, 2, 0}, {0xB0, 0xB0, 1, 0}, {0xB1, 0xB1, 0, 0},
        {0xBB, 0xBB, 0, 1}, {0xBC, 0xBE, 1, 1}, {0xBF, 0xBF, 1, 0}, {0xC0, 0xC1, 1, 1}, {0xC2, 0xC3, 1, 0},
        {0xC6, 0xC7, 1, 0}, {0xC8, 0xC8, 0, 0},
    };
    // Types cycle int, long, float, double, so odd distances from 0x60 are the two-slot ones. For
    // 0x61 (long add) wide is 2: it pops 4 slots and pushes 2.
    if (op >= 0x60 && op <= 0x73) { // add, sub, mul, div, rem: int, long, float, double
        const int wide = (op - 0x60) % 2 == 1 ? 2 : 1;
        pop = 2 * wide;
        push = wide;
        return true;
    }
    if (op >= 0x7E && op <= 0x83) { // and, or, xor: int, long
        const int wide = (op - 0x7E) % 2 == 1 ? 2 : 1;
        pop = 2 * wide;
        push = wide;
        return true;
    }
    for (const auto& row : table)
        if (op >= row.first && op <= row.last) {
            pop = row.pop;
            push = row.push;
            return true;
        }
    // No row means the opcode either takes its effect from an operand, which VerifyMethod handles
    // before calling here, or is not allowed.
    return false;
}

// The local slot an instruction reads or writes, and how many slots it spans; false when it names none.
bool verifierLocal(const uint8_t* code, uint32_t pc, uint32_t& index, uint32_t& span) {
    const uint8_t op = code[pc];
    span = 1;
    // The wide prefix is followed by the real opcode and a 16-bit index, so the index starts two
    // bytes after pc instead of one.
    if (op == 0xC4) {
        const uint8_t inner = code[pc + 1];
        index = verifierBe16(code + pc + 2);
        span = (inner == 0x16 || inner == 0x18 || inner == 0x37 || inner == 0x39) ? 2 : 1;
        return true;
    }
    if ((op >= 0x15 && op <= 0x19) || (op >= 0x36 && op <= 0x3A) || op == 0x84) {
        index = code[pc + 1];
        span = (op == 0x16 || op == 0x18 || op == 0x37 || op == 0x39) ? 2 : 1;
        return true;
    }
    // Short loads pack type and index into the opcode, four indexes per type in the order int,
    // long, float, double, reference. For 0x1F the distance is 5: group 1 (long), index 1, span 2,
    // so it reads locals 1 and 2.
    if (op >= 0x1A && op <= 0x2D) {
        const uint32_t group = (op - 0x1A) / 4;
        index = (op - 0x1A) % 4;
        span = (group == 1 || group == 3) ? 2 : 1;
        return true;
    }
    // Short stores use the same packing from 0x3B: 0x48 is distance 13, hence group 3 (double),
    // index 1, span 2.
    if (op >= 0x3B && op <= 0x4E) {
        const uint32_t group = (op - 0x3B) / 4;
        index = (op - 0x3B) % 4;
        span = (group == 1 || group == 3) ? 2 : 1;
        return true;
    }
    return false;
}

} // namespace

// A non-zero result guarantees that pc + result does not exceed length, which is what lets callers
// read the operands of the instruction directly.
uint32_t ClassVerifier::InstructionLength(const uint8_t* code, uint32_t pc, uint32_t length) {
    if (pc >= length)
        return 0;
    const uint8_t op = code[pc];
    uint64_t n = verifierFixedLength(op);
    if (op == 0xAA || op == 0xAB) {
        // Rounds pc + 1 up to a multiple of four, where the switch operands begin. At pc 5 that is
        // 8, leaving two padding bytes.
        const uint64_t table = (uint64_t(pc) + 4) & ~uint64_t(3);
        if (table + 12 > length)
            return 0;
        if (op == 0xAA) {
            // The bounds are widened to 64 bits so that high - low + 1 cannot overflow. With the
            // table at 8, pc 5, low 0 and high 2, there are three offsets and the length is 8 + 12
            // + 12 - 5 = 27.
            const int64_t low = verifierBe32(code + table + 4);
            const int64_t high = verifierBe32(code + table + 8);
            const int64_t count = high >= low ? high - low + 1 : 0;
            n = table + 12 + uint64_t(count) * 4 - pc;
        } else {
            // Each pair is a match value and an offset, eight bytes together. A negative pair
            // count is treated as zero.
            const int64_t pairs = verifierBe32(code + table + 4);
            n = table + 8 + uint64_t(pairs > 0 ? pairs : 0) * 8 - pc;
        }
    } else if (op == 0xC4) {
        if (uint64_t(pc) + 2 > length)
            return 0;
        const uint8_t inner = code[pc + 1];
        if (inner == 0x84)
            n = 6;
        else if ((inner >= 0x15 && inner <= 0x19) || (inner >= 0x36 && inner <= 0x3A))
            n = 4;
        else
            return 0;
    }
    // The sum is taken in 64 bits, so a huge switch count cannot wrap round and appear to fit.
    if (n == 0 || pc + n > length)
        return 0;
    return static_cast<uint32_t>(n);
}

void ClassVerifier::InstructionStarts(const uint8_t* code, uint32_t length, std::vector<bool>& starts,
                                      std::vector<bool>& targets) {
    starts.assign(length, false);
    targets.assign(length, false);
    // Targets outside the code are dropped silently, and a marked target need not be an
    // instruction start; VerifyMethod is what rejects both.
    auto mark = [&](int64_t target) {
        if (target >= 0 && target < int64_t(length))
            targets[size_t(target)] = true;
    };
    for (uint32_t pc = 0; pc < length;) {
        const uint32_t n = InstructionLength(code, pc, length);
        if (n == 0)
            return;
        starts[pc] = true;
        const uint8_t op = code[pc];
        if ((op >= 0x99 && op <= 0xA7) || op == 0xC6 || op == 0xC7)
            mark(int64_t(pc) + int16_t(verifierBe16(code + pc + 1)));
        else if (op == 0xC8)
            mark(int64_t(pc) + verifierBe32(code + pc + 1));
        else if (op == 0xAA || op == 0xAB) {
            // The default offset comes first. Jump offsets follow from table + 12 for 0xAA, and
            // for 0xAB they are the second half of each pair from table + 8. All are relative to
            // pc, not to the table.
            const uint32_t table = (pc + 4) & ~3u;
            mark(int64_t(pc) + verifierBe32(code + table));
            if (op == 0xAA) {
                for (uint32_t at = table + 12; at + 4 <= pc + n; at += 4)
                    mark(int64_t(pc) + verifierBe32(code + at));
            } else {
                for (uint32_t at = table + 8; at + 8 <= pc + n; at += 8)
                    mark(int64_t(pc) + verifierBe32(code + at + 4));
            }
        }
        pc += n;
    }
}

// Makes one pass with p moving forward only. "(IJLkex.lang.String;)V" gives 1 + 2 + 1 = 4 argument
// slots and 0 in resultWords. The receiver is not counted; VerifyMethod adds it for non-static
// calls.
uint32_t ClassVerifier::SignatureWords(const QXString<char>& signature, uint32_t& resultWords) {
    const char* p = signature.c_str();
    const char* end = p + signature.size();
    auto bad = [&]() -> IException {
        return IException(IException::kFileHeader, "malformed signature " + signature);
    };
    // One type at p; returns its slots and moves p past it.
    auto oneType = [&](bool allowVoid) -> uint32_t {
        if (p >= end)
            throw bad();
        const char c = *p++;
        switch (c) {
        case 'V':
            if (!allowVoid)
                throw bad();
            return 0;
        case 'J':
        case 'D':
            return 2;
        case 'I':
        case 'Z':
        case 'B':
        case 'C':
        case 'S':
        case 'F':
            return 1;
        case 'L':
            while (p < end && *p != ';')
                ++p;
            if (p >= end)
                throw bad();
            ++p;
            return 1;
        default:
            throw bad();
        }
    };
    if (p >= end || *p != '(')
        throw bad();
    ++p;
    uint32_t args = 0;
    // A lone V between the parentheses means no arguments. V beside other arguments falls into the
    // loop below, where oneType(false) throws.
    if (p < end && *p == 'V' && p + 1 < end && p[1] == ')') {
        ++p;
    } else {
        while (p < end && *p != ')') {
            // An array is a single reference whatever its depth or element type, so "[[J" adds 1
            // slot although J alone adds 2. The element type is still parsed to move p past it.
            if (*p == '[') {
                while (p < end && *p == '[')
                    ++p;
                if (p >= end || *p == 'V' || *p == ')')
                    throw bad();
                oneType(false);
                args += 1;
            } else {
                args += oneType(false);
            }
        }
    }
    if (p >= end || *p != ')')
        throw bad();
    ++p;
    if (p < end && *p == '[') {
        while (p < end && *p == '[')
            ++p;
        oneType(false);
        resultWords = 1;
    } else {
        resultWords = oneType(true);
    }
    // Anything left after the result type makes the signature malformed.
    if (p != end)
        throw bad();
    return args;
}

void ClassVerifier::VerifyMethod(const JClass& cls, const JMethod& method) {
    const uint8_t* code = method.m_code;
    const uint32_t length = method.m_codeLength;
    // A method without code has nothing to check, and returning here also keeps height[0] below
    // within bounds.
    if (code == nullptr || length == 0)
        return;
    const uint32_t locals = method.frameLocals();
    // An index past the pool and an empty pool entry both give -1, which expectTag refuses before
    // comparing.
    auto tagAt = [&](uint32_t index) -> int32_t {
        return index < cls.m_pool.size() && cls.m_pool[index] ? cls.m_pool[index]->m_tag : -1;
    };
    // Takes up to three accepted tags; callers with fewer repeat one to fill the parameters.
    auto expectTag = [&](uint32_t pc, uint32_t index, int32_t a, int32_t b, int32_t c) {
        const int32_t tag = tagAt(index);
        if (tag < 0 || (tag != a && tag != b && tag != c))
            verifierFail(method, pc, "operand names a pool entry of the wrong kind");
    };

    // Every instruction, reachable or not, has its standard length, fits, and names valid operands.
    std::vector<bool> starts(length, false);
    for (uint32_t pc = 0; pc < length;) {
        const uint32_t n = InstructionLength(code, pc, length);
        if (n == 0)
            verifierFail(method, pc, "instruction not allowed or cut off by the end of the code");
        starts[pc] = true;
        const uint8_t op = code[pc];
        uint32_t index = 0;
        uint32_t span = 1;
        // The whole span must fit: a long at index 3 needs locals 3 and 4, so a frame of four
        // locals is refused (3 + 2 > 4).
        if (verifierLocal(code, pc, index, span) && uint64_t(index) + span > locals)
            verifierFail(method, pc, "local index outside the frame");
        switch (op) {
        case 0x12:
            expectTag(pc, code[pc + 1], JConstant::kInteger, JConstant::kFloat, JConstant::kString);
            break;
        case 0x13:
            expectTag(pc, verifierBe16(code + pc + 1), JConstant::kInteger, JConstant::kFloat,
                      JConstant::kString);
            break;
        case 0x14:
            expectTag(pc, verifierBe16(code + pc + 1), JConstant::kLong, JConstant::kDouble,
                      JConstant::kDouble);
            break;
        case 0xB2:
        case 0xB3:
        case 0xB4:
        case 0xB5:
            expectTag(pc, verifierBe16(code + pc + 1), JConstant::kFieldRef, JConstant::kFieldRef,
                      JConstant::kFieldRef);
            break;
        case 0xB6:
        case 0xB7:
        case 0xB8:
        case 0xB9:
            expectTag(pc, verifierBe16(code + pc + 1), JConstant::kMethodRef, JConstant::kMethodRef,
                      JConstant::kMethodRef);
            break;
        case 0xBB:
        case 0xBD:
        case 0xC0:
        case 0xC1:
        case 0xC5:
            expectTag(pc, verifierBe16(code + pc + 1), JConstant::kClass, JConstant::kClass,
                      JConstant::kClass);
            if (op == 0xC5 && code[pc + 3] == 0)
                verifierFail(method, pc, "multianewarray without dimensions");
            break;
        case 0xBC:
            if (code[pc + 1] < 4 || code[pc + 1] > 11)
                verifierFail(method, pc, "newarray of an unknown element type");
            break;
        default:
            break;
        }
        pc += n;
    }

    // One operand-stack height per instruction, within the maximum, along every path.
    std::vector<int32_t> height(length, -1);
    std::deque<uint32_t> work;
    height[0] = 0;
    work.push_back(0);
    // Records the height on first arrival and demands the same height on later ones. Without that
    // rule, one visit per instruction would not cover every path.
    auto flowTo = [&](uint32_t from, int64_t target, int32_t h) {
        if (target < 0 || target >= int64_t(length) || !starts[size_t(target)])
            verifierFail(method, from, "branch or fall-through outside the instructions");
        int32_t& known = height[size_t(target)];
        if (known < 0) {
            known = h;
            work.push_back(uint32_t(target));
        } else if (known != h) {
            verifierFail(method, uint32_t(target), "operand stack heights differ where paths meet");
        }
    };
    while (!work.empty()) {
        const uint32_t pc = work.front();
        work.pop_front();
        const uint8_t op = code[pc];
        const uint32_t n = InstructionLength(code, pc, length);
        int pop = 0;
        int push = 0;
        if (op == 0x12 || op == 0x13) {
            push = 1;
        } else if (op == 0x14) {
            push = 2;
        } else if (op >= 0xB2 && op <= 0xB5) {
            // The cast relies on the first pass, which saw the field-reference tag on this entry.
            const auto* ref = static_cast<const JMemberConst*>(cls.m_pool[verifierBe16(code + pc + 1)].get());
            const int w = ref->m_wide ? 2 : 1;
            // Static access has no object reference on the stack. Storing a two-slot value in an
            // instance field (0xB5) pops 1 + 2 = 3; loading it (0xB4) pops 1 and pushes 2.
            pop = op == 0xB2 ? 0 : op == 0xB3 ? w : op == 0xB4 ? 1 : 1 + w;
            push = op == 0xB2 ? w : op == 0xB4 ? 1 * w : 0;
        } else if (op >= 0xB6 && op <= 0xB9) {
            const auto* ref = static_cast<const JMethodConst*>(cls.m_pool[verifierBe16(code + pc + 1)].get());
            uint32_t result = 0;
            const uint32_t args =
                ref->m_descriptor != nullptr ? SignatureWords(*ref->m_descriptor, result) : 0;
            if (ref->m_descriptor == nullptr)
                verifierFail(method, pc, "call without a signature");
            // All calls but the static one (0xB8) also pop the receiver: "(IJ)V" pops 3 slots for
            // 0xB8 and 4 for the others.
            pop = int(args) + (op == 0xB8 ? 0 : 1);
            push = int(result);
        } else if (op == 0xC5) {
            pop = code[pc + 3];
            push = 1;
        } else if (op == 0xC4) {
            const uint8_t inner = code[pc + 1];
            const int w = (inner == 0x16 || inner == 0x18 || inner == 0x37 || inner == 0x39) ? 2 : 1;
            if (inner >= 0x15 && inner <= 0x19)
                push = w;
            else if (inner >= 0x36 && inner <= 0x3A)
                pop = w;
        } else if (!verifierSimpleEffect(op, pop, push)) {
            verifierFail(method, pc, "instruction not allowed");
        }
        const int32_t h = height[pc];
        // Tested apart from the maximum, because an instruction that pops too much and pushes
        // enough back would still end at a plausible height.
        if (h < pop)
            verifierFail(method, pc, "operand stack underflow");
        const int64_t after = int64_t(h) - pop + push;
        if (after > int64_t(method.m_maxStack))
            verifierFail(method, pc, "operand stack above the method's maximum");
        const int32_t next = int32_t(after);
        const bool conditional = (op >= 0x99 && op <= 0xA6) || op == 0xC6 || op == 0xC7;
        if (conditional || op == 0xA7)
            flowTo(pc, int64_t(pc) + int16_t(verifierBe16(code + pc + 1)), next);
        if (op == 0xC8)
            flowTo(pc, int64_t(pc) + verifierBe32(code + pc + 1), next);
        if (op == 0xAA || op == 0xAB) {
            const uint32_t table = (pc + 4) & ~3u;
            flowTo(pc, int64_t(pc) + verifierBe32(code + table), next);
            if (op == 0xAA)
                for (uint32_t at = table + 12; at + 4 <= pc + n; at += 4)
                    flowTo(pc, int64_t(pc) + verifierBe32(code + at), next);
            else
                for (uint32_t at = table + 8; at + 8 <= pc + n; at += 8)
                    flowTo(pc, int64_t(pc) + verifierBe32(code + at + 4), next);
        }
        // After jumps, switches, returns and throws, control does not continue at the next
        // instruction. For the rest, flowTo checks the fall-through, so a last instruction that
        // does not end the path fails because pc + n equals length.
        const bool ends =
            op == 0xA7 || op == 0xC8 || op == 0xAA || op == 0xAB || (op >= 0xAC && op <= 0xB1) || op == 0xBF;
        if (!ends)
            flowTo(pc, int64_t(pc) + n, next);
    }
}
