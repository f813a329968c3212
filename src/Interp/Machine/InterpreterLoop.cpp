// The bytecode loop. Method calls between script methods push and pop frames here instead of recursing; the
// loop keeps the program counter, operand-stack position, locals position and current class in locals and
// saves them into the frame only at calls, returns and anything that may run code or move the stack.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <vector>

#include "Interp/Classes/JClass.h"
#include "Interp/Classes/JClassLoader.h"
#include "Interp/Machine/Interpreter.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"

namespace {

// Script faults raised in this loop go through here as an IException carrying the kScriptFault
// code. Being noreturn, it also lets a caller such as arrayAt end on a fault path without a return
// value.
[[noreturn]] void loopFault(const QXString<char>& message) {
    throw IException(static_cast<IException::Code>(Interpreter::kScriptFault), message);
}

// The fault of an array instruction whose handle, array kind or index failed the check (out of line: faults
// are rare and their texts are built here).
[[noreturn, gnu::noinline, gnu::cold]] void loopArrayFault(const JObject* object, uint32_t kind, uint32_t alt,
                                                           const char* what) {
    // The checks run in the order in which each makes the next meaningful. arrayAt passes a null
    // object for handle 0, for a handle outside the table and for an empty entry, so those three
    // share this text.
    if (object == nullptr)
        loopFault(QXString<char>("Reference is NULL in array access: ") + what);
    if (!object->m_isArray)
        loopFault(QXString<char>("Not an array: ") + what);
    // The cast is valid only after the m_isArray test above, since element type and length belong
    // to JArray.
    const auto* array = static_cast<const JArray*>(object);
    if (array->m_elementType != kind && array->m_elementType != alt)
        loopFault(QXString<char>("Wrong array type: ") + what);
    // Handle, array-ness and kind have all passed by now, so the index must be what was out of
    // range and the caller's own text is enough.
    loopFault(what);
}

// Shared by the default handler, the wide prefix with an inner opcode it does not handle, and an
// end mark met inside the code.
const char* const kBadOpcode = "Internal compiler error, unrecorgnized op code";

// Gives an empty string for a null name, so that fault texts can be joined together without
// testing each name first.
QXString<char> nameOf(const QXString<char>* name) {
    return name != nullptr ? *name : QXString<char>();
}

// "Method not resolved: C.m sig", empty when a name is missing.
QXString<char> unresolvedText(const JMethodConst* ref, const char* separator) {
    // Each pointer used in the text below is tested here first. The virtual call path tests for
    // the empty result before adding the receiver's class name, so an empty text stays empty.
    if (ref->m_class == nullptr || ref->m_class->m_className == nullptr || ref->name() == nullptr ||
        ref->m_descriptor == nullptr)
        return {};
    return QXString<char>("Method not resolved") + separator + *ref->m_class->m_className + "." +
           *ref->name() + " " + *ref->m_descriptor;
}

// Operands follow a one-byte opcode and may sit at an odd address, so they are copied out with
// memcpy rather than read through a cast pointer. The value is taken in the host's byte order,
// which the code buffer must therefore already use.
inline int16_t loopRead16(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline uint16_t loopReadU16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline int32_t loopRead32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Slots hold 32 bits; longs and doubles take two, low word first.
inline int64_t loopGetLong(const uint32_t* s) {
    // Each word is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // Slots {5, 1} give 5 + 1 * 4294967296 = 4294967301.
    return int64_t(uint64_t(s[0]) | (uint64_t(s[1]) << 32));
}
inline void loopSetLong(uint32_t* s, int64_t v) {
    // Exact inverse of loopGetLong: -2 is stored as 0xFFFFFFFE in the low slot and 0xFFFFFFFF in
    // the high one. The split is done on unsigned values so that the sign bit needs no special
    // care.
    s[0] = uint32_t(uint64_t(v));
    s[1] = uint32_t(uint64_t(v) >> 32);
}
// Copies the bit pattern instead of converting the number. A slot has no type tag, so it is up to
// the instruction to say whether its 32 bits are an int, a float or a handle.
inline float loopGetFloat(uint32_t s) {
    float f;
    std::memcpy(&f, &s, sizeof f);
    return f;
}
inline uint32_t loopFloatBits(float f) {
    uint32_t s;
    std::memcpy(&s, &f, sizeof s);
    return s;
}
// Uses the same word order as loopGetLong, so moves, dups and two-slot loads can treat longs and
// doubles alike.
inline double loopGetDouble(const uint32_t* s) {
    const uint64_t bits = uint64_t(s[0]) | (uint64_t(s[1]) << 32);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}
inline void loopSetDouble(uint32_t* s, double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    s[0] = uint32_t(bits);
    s[1] = uint32_t(bits >> 32);
}

// NaN and values out of range give the most negative value of the target width.
inline int32_t loopToInt(double v) {
    // Written as a negated range test because NaN fails both comparisons and so lands in the
    // branch. The cast below is undefined for values outside the range: 3e9 gives -2147483648
    // here, while 2147483647.9 passes and truncates to 2147483647.
    if (!(v >= -2147483648.0 && v < 2147483648.0))
        return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}
inline int64_t loopToLong(double v) {
    // The upper bound is 2^63 with a strict less-than, because the largest int64_t, 2^63 - 1, has
    // no exact double and would round up to 2^63.
    if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0))
        return std::numeric_limits<int64_t>::min();
    return int64_t(v);
}
// 1, -1 or 0; unordered operands compare equal.
template <class T> inline int32_t loopCompare(T a, T b) {
    // NaN makes both comparisons false and so falls through to 0. The lcmp, fcmp and dcmp handlers
    // all use this and push the result as an int for a following if<cond>.
    return a > b ? 1 : (a < b ? -1 : 0);
}

// The argument words a descriptor's parameter list takes.
inline uint32_t descriptorWords(const QXString<char>* signature) {
    // Walks the parameter list one type at a time: J and D count 2 words, while arrays, objects
    // and the remaining letters count 1. For "(IJ[D)V" that is 1 + 2 + 1 = 4. The receiver is not
    // part of a descriptor, so the invoke handler adds it itself.
    if (signature == nullptr)
        return 0;
    uint32_t words = 0;
    const size_t open = signature->find('(');
    // Without an opening parenthesis the walk starts at the first character, and without a closing
    // one it runs to the end of the string.
    for (size_t at = open == QXString<char>::npos ? 0 : open + 1; at < signature->size();) {
        const char c = (*signature)[at];
        if (c == ')')
            break;
        if (c == 'V' && at + 1 < signature->size() && (*signature)[at + 1] == ')')
            break; // "(V)": no parameters
        if (c == '[') {
            // Skips all the dimensions, leaving `at` on the element type. An array is a single
            // handle whatever it holds, so "[[J" counts 1 and not 2. For an object element the
            // class name has to be skipped as well, or its letters would be counted as types.
            while (at < signature->size() && (*signature)[at] == '[')
                ++at;
            if (at < signature->size() && (*signature)[at] == 'L')
                at = signature->find(';', at);
            words += 1;
        } else if (c == 'L') {
            at = signature->find(';', at);
            words += 1;
        } else {
            words += (c == 'J' || c == 'D') ? 2 : 1;
        }
        // find() gives npos when an object type has no closing semicolon. Stopping here matters
        // because the increment below would wrap npos to 0 and start the walk again from the
        // beginning.
        if (at == QXString<char>::npos)
            break;
        ++at;
    }
    return words;
}

// Slots taken by the type after the closing parenthesis: 0 for V, 2 for J and D, otherwise 1. A
// null signature or one with nothing after the parenthesis counts as one slot.
inline uint32_t resultSlots(const QXString<char>* signature) {
    if (signature == nullptr)
        return 1;
    const size_t close = signature->find(')');
    const char r =
        close != QXString<char>::npos && close + 1 < signature->size() ? (*signature)[close + 1] : 'I';
    return r == 'V' ? 0 : (r == 'J' || r == 'D' ? 2 : 1);
}

} // namespace

// Runs `entry` and the script methods called from it until `entry` itself returns, then gives the
// kReturn code of that return. The result words are left at the entry frame's base, and the entry
// frame is not given back here. The frame must arrive with class, code, pc, base and top filled
// in. Faults leave as exceptions, with m_currentFrame still at the frame that was running.
int Interpreter::Interpret(JFrame* entry) {
    // Puts m_frameDepth back to its value on entry however the function is left. An exception or a
    // kill may abandon many frames at once, so their individual decrements cannot be relied on.
    struct DepthGuard {
        uint32_t& depth;
        uint32_t saved;
        ~DepthGuard() { depth = saved; }
    } depthGuard{m_frameDepth, m_frameDepth};
    // The guard has already stored the old depth, so a fault here still undoes this increment. The
    // depth counts entries into this function as well as frames pushed by the loop, so natives
    // that call back into scripts are limited too.
    if (++m_frameDepth > m_maxFrameDepth)
        loopFault("Too many nested calls");

    JFrame* frame = entry;
    JClass* cls = frame->m_class;
    const uint8_t* code = frame->m_code;
    const uint8_t* pc = frame->m_pc;
    // base and sp are indices into the stack, not pointers, so they stay valid when the stack is
    // moved. Only S is a raw pointer and has to be fetched again.
    uint32_t base = frame->m_base;
    uint32_t sp = frame->m_top;
    uint32_t* S = m_stack.get();
    if (cls == nullptr || code == nullptr || frame->m_method == nullptr)
        loopFault("Method has no code");

    // The handle's entry, which must name an object.
    auto objectAt = [this](uint32_t h, const char* what) -> JReference& {
        // The handle is tested against the table size before it is used as an index. Handle 0 is
        // the null reference.
        if (h == 0 || h >= m_handleCount || m_handles[h].m_object == nullptr) [[unlikely]]
            loopFault(what);
        return m_handles[h];
    };
    // The array of handle h, whose element kind must be `kind` (or `alt`), and the element index in range.
    auto arrayAt = [this](uint32_t h, uint32_t index, uint32_t kind, uint32_t alt,
                          const char* what) -> JArray* {
        // Looks the handle up without faulting, so that the good path is one combined test and the
        // reason for a failure is worked out in loopArrayFault. The index arrives unsigned: a
        // script index of -1 becomes 4294967295 and fails the length test without a separate check
        // for negatives.
        JObject* object = h != 0 && h < m_handleCount ? m_handles[h].m_object : nullptr;
        if (object != nullptr && object->m_isArray) [[likely]] {
            auto* array = static_cast<JArray*>(object);
            if ((array->m_elementType == kind || array->m_elementType == alt) && index < array->m_length)
                [[likely]]
                return array;
        }
        loopArrayFault(object, kind, alt, what);
    };
    // Charged for taken branches that do not go forward and for calls that push a frame. Forward
    // code ends by itself, so this is enough to bound a run without paying for each instruction. A
    // budget of 0 means no limit; with a budget of 3 the first two steps pass and the third
    // faults.
    auto branchStep = [this]() {
        if (m_stepBudget != 0 && --m_stepBudget == 0) {
            // With 0 left here the next test would read it as "no limit". At 1, the next step
            // counts down to 0 again and faults again.
            m_stepBudget = 1; // stays spent for every frame of the run
            loopFault("Instruction budget spent");
        }
    };
    // Anything that may run code (class initialisers, constructors) or move the stack needs the frame's
    // registers saved: nested frames start at the saved top.
#define ORR_SAVE()                                                                                           \
    do {                                                                                                     \
        frame->m_pc = pc;                                                                                    \
        frame->m_top = sp;                                                                                   \
    } while (0)
// Needed after a call that may grow the stack, because growth can replace the buffer and leave S
// pointing at the old one. A write through S before this would be lost or land in freed memory.
#define ORR_RELOAD() (S = m_stack.get())
#define ORR_LOCAL(i) S[base + (i)]

    // Each instruction jumps through this table straight to its handler, a label of the switch below (whose
    // head is never reached; `break` goes on to the next instruction). The verifier made sure that no branch
    // leaves the code and no path runs off its end, where the method's code buffer holds
    // JMethod::kCodeEndMark.
    // clang-format off
    static const void* const kDispatch[256] = {
        &&op_00, &&op_01, &&op_02, &&op_02, &&op_02, &&op_02, &&op_02, &&op_02,
        &&op_02, &&op_09, &&op_09, &&op_0B, &&op_0B, &&op_0B, &&op_0E, &&op_0E,
        &&op_10, &&op_11, &&op_12, &&op_12, &&op_14, &&op_15, &&op_16, &&op_15,
        &&op_16, &&op_15, &&op_1A, &&op_1A, &&op_1A, &&op_1A, &&op_1E, &&op_1E,
        &&op_1E, &&op_1E, &&op_22, &&op_22, &&op_22, &&op_22, &&op_26, &&op_26,
        &&op_26, &&op_26, &&op_2A, &&op_2A, &&op_2A, &&op_2A, &&op_2E, &&op_2F,
        &&op_30, &&op_2F, &&op_32, &&op_33, &&op_33, &&op_35, &&op_36, &&op_37,
        &&op_36, &&op_37, &&op_36, &&op_3B, &&op_3B, &&op_3B, &&op_3B, &&op_3F,
        &&op_3F, &&op_3F, &&op_3F, &&op_43, &&op_43, &&op_43, &&op_43, &&op_47,
        &&op_47, &&op_47, &&op_47, &&op_4B, &&op_4B, &&op_4B, &&op_4B, &&op_4F,
        &&op_50, &&op_4F, &&op_50, &&op_4F, &&op_54, &&op_54, &&op_56, &&op_57,
        &&op_58, &&op_59, &&op_5A, &&op_5B, &&op_5C, &&op_5D, &&op_5E, &&op_5F,
        &&op_60, &&op_61, &&op_62, &&op_63, &&op_64, &&op_61, &&op_62, &&op_63,
        &&op_68, &&op_61, &&op_62, &&op_63, &&op_6C, &&op_61, &&op_62, &&op_63,
        &&op_6C, &&op_61, &&op_62, &&op_63, &&op_74, &&op_75, &&op_76, &&op_77,
        &&op_78, &&op_79, &&op_7A, &&op_79, &&op_7C, &&op_79, &&op_7E, &&op_61,
        &&op_80, &&op_61, &&op_82, &&op_61, &&op_84, &&op_85, &&op_86, &&op_87,
        &&op_88, &&op_89, &&op_8A, &&op_8B, &&op_8C, &&op_8D, &&op_8E, &&op_8F,
        &&op_90, &&op_91, &&op_92, &&op_93, &&op_94, &&op_95, &&op_95, &&op_97,
        &&op_97, &&op_99, &&op_99, &&op_99, &&op_99, &&op_99, &&op_99, &&op_9F,
        &&op_9F, &&op_9F, &&op_9F, &&op_9F, &&op_9F, &&op_9F, &&op_9F, &&op_A7,
        &&op_bad, &&op_bad, &&op_AA, &&op_AB, &&op_AC, &&op_AC, &&op_AC, &&op_AC,
        &&op_AC, &&op_AC, &&op_B2, &&op_B2, &&op_B2, &&op_B2, &&op_B6, &&op_B6,
        &&op_B6, &&op_bad, &&op_bad, &&op_BB, &&op_BC, &&op_BD, &&op_BE, &&op_bad,
        &&op_bad, &&op_C1, &&op_bad, &&op_bad, &&op_C4, &&op_C5, &&op_C6, &&op_C6,
        &&op_bad, &&op_bad, &&op_00, &&op_codeEnd, &&op_bad, &&op_bad, &&op_bad, &&op_bad,
        &&op_bad, &&op_bad, &&op_bad, &&op_bad, &&op_bad, &&op_bad, &&op_bad, &&op_bad,
        &&op_bad, &&op_bad, &&op_bad, &&op_bad, &&op_bad, &&op_bad, &&op_bad, &&op_bad,
        &&op_bad, &&op_bad, &&op_bad, &&op_bad, &&op_bad, &&op_E5, &&op_E5, &&op_bad,
        &&op_bad, &&op_bad, &&op_bad, &&op_bad, &&op_bad, &&op_bad, &&op_bad, &&op_bad,
        &&op_bad, &&op_bad, &&op_bad, &&op_bad, &&op_bad, &&op_bad, &&op_bad, &&op_bad,
        &&op_bad, &&op_bad, &&op_bad, &&op_bad, &&op_bad, &&op_bad, &&op_FE, &&op_FE,
    };
    // clang-format on
    // A fault leaves the loop as an exception: the frame that ran is then given the place of the instruction
    // that failed, so that the report names its source line.
    struct FaultPlace {
        // Frame and pc are held by reference, so the destructor sees their values at the moment of
        // the fault and not those at entry. Handlers that check before they advance pc are
        // reported at their own opcode.
        JFrame*& frame;
        const uint8_t*& pc;
        // Compared with the count at destruction to tell a fault from a normal return. A plain "is
        // an exception active" test would misfire when this function is itself run while another
        // exception is being handled by a destructor.
        const int before = std::uncaught_exceptions();
        ~FaultPlace() {
            if (std::uncaught_exceptions() > before)
                frame->m_pc = pc;
        }
    } faultPlace{frame, pc};
    for (;;) {
        // Opcodes that share a handler tell themselves apart by `op`, so it must stay the byte
        // fetched here. The table is indexed by position: a new opcode needs its label put in the
        // right place there as well as a case below, and the JClassLoader and JMethod opcode
        // constants must agree with the places their labels have.
        const uint8_t op = *pc;
        goto* kDispatch[op];
        switch (op) {
        op_00:
        case 0x00: // nop
        case 0xCA: // breakpoint
            pc += 1;
            break;
        op_01:
        case 0x01: // aconst_null
            S[sp++] = 0;
            pc += 1;
            break;
        // The opcode carries the value: 0x02 gives -1, 0x03 gives 0 and 0x08 gives 5.
        op_02:
        case 0x02:
        case 0x03:
        case 0x04:
        case 0x05:
        case 0x06:
        case 0x07:
        case 0x08: // iconst_m1..5
            S[sp++] = uint32_t(int32_t(op) - 0x03);
            pc += 1;
            break;
        op_09:
        case 0x09:
        case 0x0A: // lconst
            loopSetLong(S + sp, op - 0x09);
            sp += 2;
            pc += 1;
            break;
        op_0B:
        case 0x0B:
        case 0x0C:
        case 0x0D: // fconst
            S[sp++] = loopFloatBits(float(op - 0x0B));
            pc += 1;
            break;
        op_0E:
        case 0x0E:
        case 0x0F: // dconst
            loopSetDouble(S + sp, double(op - 0x0E));
            sp += 2;
            pc += 1;
            break;
        // The operand byte is signed, so 0xFE pushes -2. The casts extend the sign before the
        // value becomes a slot.
        op_10:
        case 0x10: // bipush
            S[sp++] = uint32_t(int32_t(int8_t(pc[1])));
            pc += 2;
            break;
        op_11:
        case 0x11: // sipush
            S[sp++] = uint32_t(int32_t(loopRead16(pc + 1)));
            pc += 3;
            break;
        op_12:
        case 0x12:   // ldc
        case 0x13: { // ldc_w
            // ldc has a one-byte pool index and ldc_w a two-byte one. The operand is read before
            // pc moves past the instruction, whose length is 2 or 3.
            const uint32_t index = op == 0x12 ? pc[1] : loopReadU16(pc + 1);
            pc += op == 0x12 ? 2 : 3;
            // Pool entries may be empty as well as out of range, so both are tested before the
            // pointer is used.
            if (index >= cls->m_pool.size() || !cls->m_pool[index])
                loopFault("Bad constant index");
            const JConstant* c = cls->m_pool[index].get();
            if (c->m_tag == JConstant::kInteger) {
                S[sp++] = uint32_t(c->intValue());
            } else if (c->m_tag == JConstant::kFloat) {
                S[sp++] = loopFloatBits(float(c->doubleValue()));
            } else if (c->m_tag == JConstant::kString) {
                // Creating the string may move the stack, so the registers are saved first and S
                // is fetched again before the push. pc is already past the instruction, so the
                // frame records the next one.
                ORR_SAVE();
                const int handle = NewSharedString(c->text());
                ORR_RELOAD();
                S[sp++] = uint32_t(handle);
            }
            break;
        }
        // Counterpart of ldc for two-slot constants; longs and doubles both raise sp by 2.
        op_14:
        case 0x14: { // ldc2_w
            const uint32_t index = loopReadU16(pc + 1);
            pc += 3;
            if (index >= cls->m_pool.size() || !cls->m_pool[index])
                loopFault("Bad constant index");
            const JConstant* c = cls->m_pool[index].get();
            if (c->m_tag == JConstant::kLong) {
                loopSetLong(S + sp, c->longValue());
                sp += 2;
            } else if (c->m_tag == JConstant::kDouble) {
                loopSetDouble(S + sp, c->doubleValue());
                sp += 2;
            }
            break;
        }
        // Ints, floats and handles are all one untyped slot, so one copy serves the three loads.
        op_15:
        case 0x15:
        case 0x17:
        case 0x19: // iload fload aload
            S[sp++] = ORR_LOCAL(pc[1]);
            pc += 2;
            break;
        // The operand byte is promoted before 1 is added, so a value in locals 255 and 256 is
        // reached correctly instead of wrapping to local 0.
        op_16:
        case 0x16:
        case 0x18: // lload dload
            S[sp] = ORR_LOCAL(pc[1]);
            S[sp + 1] = ORR_LOCAL(pc[1] + 1u);
            sp += 2;
            pc += 2;
            break;
        op_1A:
        case 0x1A:
        case 0x1B:
        case 0x1C:
        case 0x1D: // iload_n
            S[sp++] = ORR_LOCAL(op - 0x1A);
            pc += 1;
            break;
        op_1E:
        case 0x1E:
        case 0x1F:
        case 0x20:
        case 0x21: // lload_n
            S[sp] = ORR_LOCAL(op - 0x1E);
            S[sp + 1] = ORR_LOCAL(op - 0x1E + 1);
            sp += 2;
            pc += 1;
            break;
        op_22:
        case 0x22:
        case 0x23:
        case 0x24:
        case 0x25: // fload_n
            S[sp++] = ORR_LOCAL(op - 0x22);
            pc += 1;
            break;
        op_26:
        case 0x26:
        case 0x27:
        case 0x28:
        case 0x29: // dload_n
            S[sp] = ORR_LOCAL(op - 0x26);
            S[sp + 1] = ORR_LOCAL(op - 0x26 + 1);
            sp += 2;
            pc += 1;
            break;
        op_2A:
        case 0x2A:
        case 0x2B:
        case 0x2C:
        case 0x2D: // aload_n
            S[sp++] = ORR_LOCAL(op - 0x2A);
            pc += 1;
            break;
        // The index is popped and the array handle stays in place until the element overwrites it.
        // pc moves only after arrayAt has passed, so a bad access is reported at this instruction.
        op_2E:
        case 0x2E: { // iaload
            const uint32_t i = S[--sp];
            JArray* a = arrayAt(S[sp - 1], i, kInt, kInt, "Array out of bounds OP_iaload");
            S[sp - 1] = a->m_data[i];
            pc += 1;
            break;
        }
        op_2F:
        case 0x2F:
        case 0x31: { // laload daload
            const uint32_t i = S[--sp];
            JArray* a = op == 0x2F ? arrayAt(S[sp - 1], i, kLong, kLong, "Array out of bounds OP_daload")
                                   : arrayAt(S[sp - 1], i, kDouble, kDouble, "Array out of bounds OP_daload");
            // Two-word elements are stored back to back, so element 3 lies in words 6 and 7. The
            // first word replaces the array handle and the second goes where the index was, which
            // leaves the stack as high as before the instruction.
            S[sp - 1] = a->m_data[2 * i];
            S[sp] = a->m_data[2 * i + 1];
            sp += 1;
            pc += 1;
            break;
        }
        op_30:
        case 0x30: { // faload
            const uint32_t i = S[--sp];
            JArray* a = arrayAt(S[sp - 1], i, kFloat, kFloat, "Array out of bounds OP_faload");
            S[sp - 1] = a->m_data[i];
            pc += 1;
            break;
        }
        op_32:
        case 0x32: { // aaload
            const uint32_t i = S[--sp];
            JArray* a = arrayAt(S[sp - 1], i, kReference, kReference, "Array out of bounds OP_aaload ");
            S[sp - 1] = a->m_data[i];
            pc += 1;
            break;
        }
        // Byte and boolean arrays share the opcode, hence the two accepted kinds. Char elements
        // take one byte each here, so the same byte access serves both opcodes.
        op_33:
        case 0x33:
        case 0x34: { // baload caload
            const uint32_t i = S[--sp];
            JArray* a = op == 0x33 ? arrayAt(S[sp - 1], i, kByte, kBoolean, "Array out of bounds OP_baload")
                                   : arrayAt(S[sp - 1], i, kChar, kChar, "Array out of bounds OP_baload");
            S[sp - 1] = a->bytes()[i];
            pc += 1;
            break;
        }
        op_35:
        case 0x35: { // saload
            const uint32_t i = S[--sp];
            JArray* a = arrayAt(S[sp - 1], i, kShort, kShort, "Array out of bounds OP_saload");
            int16_t v;
            // The byte offset is computed in 64 bits, so that doubling a large index cannot wrap
            // around. The value is then extended with its sign: stored bits 0xFFFE load as -2.
            std::memcpy(&v, a->bytes() + 2 * uint64_t(i), sizeof v);
            S[sp - 1] = uint32_t(int32_t(v));
            pc += 1;
            break;
        }
        op_36:
        case 0x36:
        case 0x38:
        case 0x3A: // istore fstore astore
            ORR_LOCAL(pc[1]) = S[--sp];
            pc += 2;
            break;
        op_37:
        case 0x37:
        case 0x39: // lstore dstore
            sp -= 2;
            ORR_LOCAL(pc[1]) = S[sp];
            ORR_LOCAL(pc[1] + 1u) = S[sp + 1];
            pc += 2;
            break;
        op_3B:
        case 0x3B:
        case 0x3C:
        case 0x3D:
        case 0x3E: // istore_n
            ORR_LOCAL(op - 0x3B) = S[--sp];
            pc += 1;
            break;
        op_3F:
        case 0x3F:
        case 0x40:
        case 0x41:
        case 0x42: // lstore_n
            sp -= 2;
            ORR_LOCAL(op - 0x3F) = S[sp];
            ORR_LOCAL(op - 0x3F + 1) = S[sp + 1];
            pc += 1;
            break;
        op_43:
        case 0x43:
        case 0x44:
        case 0x45:
        case 0x46: // fstore_n
            ORR_LOCAL(op - 0x43) = S[--sp];
            pc += 1;
            break;
        op_47:
        case 0x47:
        case 0x48:
        case 0x49:
        case 0x4A: // dstore_n
            sp -= 2;
            ORR_LOCAL(op - 0x47) = S[sp];
            ORR_LOCAL(op - 0x47 + 1) = S[sp + 1];
            pc += 1;
            break;
        op_4B:
        case 0x4B:
        case 0x4C:
        case 0x4D:
        case 0x4E: // astore_n
            ORR_LOCAL(op - 0x4B) = S[--sp];
            pc += 1;
            break;
        op_4F:
        case 0x4F:
        case 0x51:
        case 0x53: { // iastore fastore aastore
            // Lowering sp first leaves array, index and value at S[sp], S[sp + 1] and S[sp + 2].
            // They stay readable because nothing overwrites slots above sp before the store is
            // done.
            sp -= 3;
            const uint32_t i = S[sp + 1];
            JArray* a = op == 0x4F ? arrayAt(S[sp], i, kInt, kInt, "Array out of bounds OP_iastore")
                        : op == 0x51
                            ? arrayAt(S[sp], i, kFloat, kFloat, "Array out of bounds OP_fastore")
                            : arrayAt(S[sp], i, kReference, kReference, "Array out of bounds OP_aastore");
            a->m_data[i] = S[sp + 2];
            pc += 1;
            break;
        }
        op_50:
        case 0x50:
        case 0x52: { // lastore dastore
            // Four slots go here, because the value takes two: array, index, low word, high word.
            sp -= 4;
            const uint32_t i = S[sp + 1];
            JArray* a = op == 0x50 ? arrayAt(S[sp], i, kLong, kLong, "Array out of bounds OP_lastore")
                                   : arrayAt(S[sp], i, kDouble, kDouble, "Array out of bounds OP_dastore");
            a->m_data[2 * i] = S[sp + 2];
            a->m_data[2 * i + 1] = S[sp + 3];
            pc += 1;
            break;
        }
        op_54:
        case 0x54:
        case 0x55: { // bastore castore
            sp -= 3;
            const uint32_t i = S[sp + 1];
            JArray* a = op == 0x54 ? arrayAt(S[sp], i, kByte, kBoolean, "Array out of bounds OP_bastore")
                                   : arrayAt(S[sp], i, kChar, kChar, "Array out of bounds OP_bastore");
            // Only the low 8 bits of the int are kept, so storing 0x141 into the array leaves
            // 0x41.
            a->bytes()[i] = uint8_t(S[sp + 2]);
            pc += 1;
            break;
        }
        op_56:
        case 0x56: { // sastore
            sp -= 3;
            const uint32_t i = S[sp + 1];
            JArray* a = arrayAt(S[sp], i, kShort, kShort, "Array out of bounds OP_sastore");
            const int16_t v = int16_t(S[sp + 2]);
            std::memcpy(a->bytes() + 2 * uint64_t(i), &v, sizeof v);
            pc += 1;
            break;
        }
        op_57:
        case 0x57: // pop
            sp -= 1;
            pc += 1;
            break;
        op_58:
        case 0x58: // pop2
            sp -= 2;
            pc += 1;
            break;
        op_59:
        case 0x59: // dup
            S[sp] = S[sp - 1];
            sp += 1;
            pc += 1;
            break;
        // From here on the dup forms copy raw slots. With the top of stack on the right, b a
        // becomes a b a. All the inputs are read before the first write because source and target
        // overlap.
        op_5A:
        case 0x5A: { // dup_x1
            const uint32_t a = S[sp - 1], b = S[sp - 2];
            S[sp - 2] = a;
            S[sp - 1] = b;
            S[sp] = a;
            sp += 1;
            pc += 1;
            break;
        }
        // c b a becomes a c b a. When c and b are the two halves of a long or double, this places
        // the single slot below the whole value.
        op_5B:
        case 0x5B: { // dup_x2
            const uint32_t a = S[sp - 1], b = S[sp - 2], c = S[sp - 3];
            S[sp - 3] = a;
            S[sp - 2] = c;
            S[sp - 1] = b;
            S[sp] = a;
            sp += 1;
            pc += 1;
            break;
        }
        op_5C:
        case 0x5C: // dup2
            S[sp] = S[sp - 2];
            S[sp + 1] = S[sp - 1];
            sp += 2;
            pc += 1;
            break;
        // c b a becomes b a c b a, so a two-slot value on top is copied below the slot under it
        // with its low word still first.
        op_5D:
        case 0x5D: { // dup2_x1
            const uint32_t a = S[sp - 1], b = S[sp - 2], c = S[sp - 3];
            S[sp - 3] = b;
            S[sp - 2] = a;
            S[sp - 1] = c;
            S[sp] = b;
            S[sp + 1] = a;
            sp += 2;
            pc += 1;
            break;
        }
        // d c b a becomes b a d c b a. It works on four slots whether they hold two wide values,
        // four single ones or a mix.
        op_5E:
        case 0x5E: { // dup2_x2
            const uint32_t a = S[sp - 1], b = S[sp - 2], c = S[sp - 3], d = S[sp - 4];
            S[sp - 4] = b;
            S[sp - 3] = a;
            S[sp - 2] = d;
            S[sp - 1] = c;
            S[sp] = b;
            S[sp + 1] = a;
            sp += 2;
            pc += 1;
            break;
        }
        op_5F:
        case 0x5F: { // swap
            const uint32_t a = S[sp - 1];
            S[sp - 1] = S[sp - 2];
            S[sp - 2] = a;
            pc += 1;
            break;
        }
        // Integer arithmetic is done on unsigned slots because it wraps there by definition, while
        // signed overflow is undefined in C++. 0x7FFFFFFF + 1 gives 0x80000000, the bits of the
        // most negative int.
        op_60:
        case 0x60: // iadd
            sp -= 1;
            S[sp - 1] = S[sp - 1] + S[sp];
            pc += 1;
            break;
        op_64:
        case 0x64: // isub
            sp -= 1;
            S[sp - 1] = S[sp - 1] - S[sp];
            pc += 1;
            break;
        op_68:
        case 0x68: // imul
            sp -= 1;
            S[sp - 1] = S[sp - 1] * S[sp];
            pc += 1;
            break;
        op_6C:
        case 0x6C:
        case 0x70: { // idiv irem
            sp -= 1;
            const int32_t b = int32_t(S[sp]), a = int32_t(S[sp - 1]);
            if (b == 0)
                loopFault("Division by zero");
            // Dividing the most negative int by -1 overflows, which is undefined in C++ and traps
            // on some processors. Negating in unsigned arithmetic gives -2147483648 for that case
            // and the right answer for the others; the remainder by -1 is 0.
            if (b == -1)
                S[sp - 1] = op == 0x6C ? uint32_t(0) - uint32_t(a) : 0;
            else
                S[sp - 1] = uint32_t(op == 0x6C ? a / b : a % b);
            pc += 1;
            break;
        }
        op_61:
        case 0x61:
        case 0x65:
        case 0x69:
        case 0x6D:
        case 0x71: // ladd lsub lmul ldiv lrem
        case 0x7F:
        case 0x81:
        case 0x83: { // land lor lxor
            sp -= 2;
            // The right operand is on top, so b is read at the lowered sp and a two slots below
            // it. The result then overwrites a.
            const uint64_t b = uint64_t(loopGetLong(S + sp)), a = uint64_t(loopGetLong(S + sp - 2));
            uint64_t r = 0;
            switch (op) {
            case 0x61:
                r = a + b;
                break;
            case 0x65:
                r = a - b;
                break;
            case 0x69:
                r = a * b;
                break;
            case 0x7F:
                r = a & b;
                break;
            case 0x81:
                r = a | b;
                break;
            case 0x83:
                r = a ^ b;
                break;
            default:
                // Only ldiv and lrem reach this branch, since the other opcodes that share the
                // handler have their own cases. A divisor of -1 is kept away from the hardware
                // division for the same reason as in idiv.
                if (b == 0)
                    loopFault("Division by zero");
                if (int64_t(b) == -1)
                    r = op == 0x6D ? uint64_t(0) - a : 0;
                else
                    r = uint64_t(op == 0x6D ? int64_t(a) / int64_t(b) : int64_t(a) % int64_t(b));
                break;
            }
            loopSetLong(S + sp - 2, int64_t(r));
            pc += 1;
            break;
        }
        op_62:
        case 0x62:
        case 0x66:
        case 0x6A:
        case 0x6E:
        case 0x72: { // fadd fsub fmul fdiv frem
            sp -= 1;
            const float b = loopGetFloat(S[sp]), a = loopGetFloat(S[sp - 1]);
            // There is no test for a zero divisor: floating-point division gives an infinity or
            // NaN instead of failing. The remainder takes the sign of the dividend, so -7 and 3
            // give -1.
            const float r = op == 0x62   ? a + b
                            : op == 0x66 ? a - b
                            : op == 0x6A ? a * b
                            : op == 0x6E ? a / b
                                         : std::fmod(a, b);
            S[sp - 1] = loopFloatBits(r);
            pc += 1;
            break;
        }
        op_63:
        case 0x63:
        case 0x67:
        case 0x6B:
        case 0x6F:
        case 0x73: { // dadd dsub dmul ddiv drem
            sp -= 2;
            const double b = loopGetDouble(S + sp), a = loopGetDouble(S + sp - 2);
            const double r = op == 0x63   ? a + b
                             : op == 0x67 ? a - b
                             : op == 0x6B ? a * b
                             : op == 0x6F ? a / b
                                          : std::fmod(a, b);
            loopSetDouble(S + sp - 2, r);
            pc += 1;
            break;
        }
        op_74:
        case 0x74: // ineg
            S[sp - 1] = uint32_t(0) - S[sp - 1];
            pc += 1;
            break;
        op_75:
        case 0x75: // lneg
            loopSetLong(S + sp - 2, int64_t(uint64_t(0) - uint64_t(loopGetLong(S + sp - 2))));
            pc += 1;
            break;
        // Flips the sign bit instead of subtracting from zero, so 0.0 becomes -0.0; 0.0 - 0.0
        // would have stayed 0.0.
        op_76:
        case 0x76: // fneg
            S[sp - 1] ^= 0x80000000u;
            pc += 1;
            break;
        // The word on top is the high one, because the low word is pushed first, and it holds the
        // sign of the double. The low word needs no change.
        op_77:
        case 0x77: // dneg
            S[sp - 1] ^= 0x80000000u;
            pc += 1;
            break;
        // The count is masked to 0..31 because a C++ shift by the full width or more is undefined;
        // a count of 33 shifts by 1.
        op_78:
        case 0x78: // ishl
            sp -= 1;
            S[sp - 1] = S[sp - 1] << (S[sp] & 31);
            pc += 1;
            break;
        op_7A:
        case 0x7A: // ishr
            sp -= 1;
            S[sp - 1] = uint32_t(int32_t(S[sp - 1]) >> (S[sp] & 31));
            pc += 1;
            break;
        op_7C:
        case 0x7C: // iushr
            sp -= 1;
            S[sp - 1] = S[sp - 1] >> (S[sp] & 31);
            pc += 1;
            break;
        op_79:
        case 0x79:
        case 0x7B:
        case 0x7D: { // lshl lshr lushr
            sp -= 1;
            // The count is a single slot even though the value takes two, so one slot is popped
            // before the long is read at sp - 2. Six bits of the count are used: 65 shifts by 1.
            const uint32_t n = S[sp] & 63;
            const uint64_t v = uint64_t(loopGetLong(S + sp - 2));
            // The signed cast makes lshr copy the sign bit into the top, while lushr shifts the
            // unsigned value and fills with zeros.
            const uint64_t r = op == 0x79 ? v << n : op == 0x7B ? uint64_t(int64_t(v) >> n) : v >> n;
            loopSetLong(S + sp - 2, int64_t(r));
            pc += 1;
            break;
        }
        op_7E:
        case 0x7E: // iand
            sp -= 1;
            S[sp - 1] &= S[sp];
            pc += 1;
            break;
        op_80:
        case 0x80: // ior
            sp -= 1;
            S[sp - 1] |= S[sp];
            pc += 1;
            break;
        op_82:
        case 0x82: // ixor
            sp -= 1;
            S[sp - 1] ^= S[sp];
            pc += 1;
            break;
        op_84:
        case 0x84: // iinc
            ORR_LOCAL(pc[1]) += uint32_t(int32_t(int8_t(pc[2])));
            pc += 3;
            break;
        // The int becomes the low word in place and its sign fills the new slot above, so -1 ends
        // as two words of 0xFFFFFFFF. The argument is read before loopSetLong writes over the same
        // slot.
        op_85:
        case 0x85: // i2l
            loopSetLong(S + sp - 1, int32_t(S[sp - 1]));
            sp += 1;
            pc += 1;
            break;
        op_86:
        case 0x86: // i2f
            S[sp - 1] = loopFloatBits(float(int32_t(S[sp - 1])));
            pc += 1;
            break;
        op_87:
        case 0x87: // i2d
            loopSetDouble(S + sp - 1, double(int32_t(S[sp - 1])));
            sp += 1;
            pc += 1;
            break;
        // Dropping the top slot is the whole conversion: the high word goes and the low word left
        // behind is the truncated int.
        op_88:
        case 0x88: // l2i
            sp -= 1;
            pc += 1;
            break;
        op_89:
        case 0x89: // l2f
            // After the decrement, sp - 1 is the low word of the long, so the read still covers
            // both of its slots. The one-slot result replaces the low word.
            sp -= 1;
            S[sp - 1] = loopFloatBits(float(loopGetLong(S + sp - 1)));
            pc += 1;
            break;
        op_8A:
        case 0x8A: // l2d
            loopSetDouble(S + sp - 2, double(loopGetLong(S + sp - 2)));
            pc += 1;
            break;
        op_8B:
        case 0x8B: // f2i
            // The float widens to double without loss, so the double range test in loopToInt
            // serves f2i and d2i alike.
            S[sp - 1] = uint32_t(loopToInt(loopGetFloat(S[sp - 1])));
            pc += 1;
            break;
        op_8C:
        case 0x8C: // f2l
            loopSetLong(S + sp - 1, loopToLong(loopGetFloat(S[sp - 1])));
            sp += 1;
            pc += 1;
            break;
        op_8D:
        case 0x8D: // f2d
            loopSetDouble(S + sp - 1, double(loopGetFloat(S[sp - 1])));
            sp += 1;
            pc += 1;
            break;
        op_8E:
        case 0x8E: // d2i
            sp -= 1;
            S[sp - 1] = uint32_t(loopToInt(loopGetDouble(S + sp - 1)));
            pc += 1;
            break;
        op_8F:
        case 0x8F: // d2l
            loopSetLong(S + sp - 2, loopToLong(loopGetDouble(S + sp - 2)));
            pc += 1;
            break;
        op_90:
        case 0x90: // d2f
            sp -= 1;
            S[sp - 1] = loopFloatBits(float(loopGetDouble(S + sp - 1)));
            pc += 1;
            break;
        op_91:
        // Cuts to 8 bits and extends the sign again: 200 becomes -56. i2s does the same with 16
        // bits, whereas i2c only masks and so never gives a negative value.
        case 0x91: // i2b
            S[sp - 1] = uint32_t(int32_t(int8_t(S[sp - 1])));
            pc += 1;
            break;
        op_92:
        case 0x92: // i2c
            S[sp - 1] &= 0xFFFFu;
            pc += 1;
            break;
        op_93:
        case 0x93: // i2s
            S[sp - 1] = uint32_t(int32_t(int16_t(S[sp - 1])));
            pc += 1;
            break;
        op_94:
        case 0x94: { // lcmp
            // Four slots go in and one comes out. With sp at 10 the operands start at 6 and 8; sp
            // becomes 7, so they are read at sp - 1 and sp + 1 and the result lands in slot 6.
            sp -= 3;
            S[sp - 1] = uint32_t(loopCompare(loopGetLong(S + sp - 1), loopGetLong(S + sp + 1)));
            pc += 1;
            break;
        }
        op_95:
        case 0x95:
        case 0x96: // fcmpl fcmpg
            sp -= 1;
            S[sp - 1] = uint32_t(loopCompare(loopGetFloat(S[sp - 1]), loopGetFloat(S[sp])));
            pc += 1;
            break;
        // Same slot arithmetic as lcmp, as a double also takes two slots.
        op_97:
        case 0x97:
        case 0x98: // dcmpl dcmpg
            sp -= 3;
            S[sp - 1] = uint32_t(loopCompare(loopGetDouble(S + sp - 1), loopGetDouble(S + sp + 1)));
            pc += 1;
            break;
        op_99:
        case 0x99:
        case 0x9A:
        case 0x9B:
        case 0x9C:
        case 0x9D:
        case 0x9E: { // if<cond>
            const int32_t v = int32_t(S[--sp]);
            const bool taken = op == 0x99   ? v == 0
                               : op == 0x9A ? v != 0
                               : op == 0x9B ? v < 0
                               : op == 0x9C ? v >= 0
                               : op == 0x9D ? v > 0
                                            : v <= 0;
            // The offset counts from the branch opcode itself, which is why pc is not moved before
            // it is added. A branch not taken skips the 3 bytes of the instruction.
            const int16_t offset = loopRead16(pc + 1);
            // An offset of 0 jumps to the branch itself and could spin for ever, so it is charged
            // like a backward one.
            if (taken && offset <= 0)
                branchStep();
            pc += taken ? offset : 3;
            break;
        }
        op_9F:
        case 0x9F:
        case 0xA0:
        case 0xA1:
        case 0xA2:
        case 0xA3:
        case 0xA4: // if_icmp<cond>
        case 0xA5:
        case 0xA6: { // if_acmp<cond>
            // The left operand was pushed first and so lies lower. Reference comparisons use the
            // handle numbers, which means two references are equal when they are the same handle.
            sp -= 2;
            const int32_t a = int32_t(S[sp]), b = int32_t(S[sp + 1]);
            const bool taken = op == 0x9F || op == 0xA5   ? a == b
                               : op == 0xA0 || op == 0xA6 ? a != b
                               : op == 0xA1               ? a < b
                               : op == 0xA2               ? a >= b
                               : op == 0xA3               ? a > b
                                                          : a <= b;
            const int16_t offset = loopRead16(pc + 1);
            if (taken && offset <= 0)
                branchStep();
            pc += taken ? offset : 3;
            break;
        }
        op_A7:
        case 0xA7: { // goto
            const int16_t offset = loopRead16(pc + 1);
            if (offset <= 0)
                branchStep();
            pc += offset;
            break;
        }
        // Null is handle 0, so this tests the slot without looking into the handle table; a handle
        // that names nothing would still count as not null here.
        op_C6:
        case 0xC6:
        case 0xC7: { // ifnull ifnonnull
            const uint32_t v = S[--sp];
            const bool taken = op == 0xC6 ? v == 0 : v != 0;
            const int16_t offset = loopRead16(pc + 1);
            if (taken && offset <= 0)
                branchStep();
            pc += taken ? offset : 3;
            break;
        }
        op_AA:
        case 0xAA: { // tableswitch: the table starts at the next multiple of 4 from the code start
            // Rounds to the first multiple of 4 after the opcode: an opcode at offset 5 gives (5 +
            // 4) & ~3 = 8, and one at 8 gives 12. The table holds the default offset, then low,
            // then high, then one offset for each key from low to high.
            const uint8_t* t = code + ((uint32_t(pc - code) + 4) & ~3u);
            const int32_t key = int32_t(S[--sp]);
            const int32_t low = loopRead32(t + 4), high = loopRead32(t + 8);
            int32_t offset = loopRead32(t);
            if (key >= low && key <= high)
                offset = loopRead32(t + 12 + 4 * (int64_t(key) - low));
            if (offset <= 0)
                branchStep();
            pc += offset;
            break;
        }
        op_AB:
        case 0xAB: { // lookupswitch
            const uint8_t* t = code + ((uint32_t(pc - code) + 4) & ~3u);
            const int32_t key = int32_t(S[--sp]);
            // The default offset comes first and stays in force when no key matches. It is
            // followed by the pair count and then pairs of key and offset, 8 bytes each, so the
            // second pair starts at t + 16.
            int32_t offset = loopRead32(t);
            const int32_t pairs = loopRead32(t + 4);
            // A plain linear search, so the keys need not be in order; with a repeated key the
            // first pair would win. A count of zero or less goes straight to the default.
            for (int32_t i = 0; i < pairs; ++i)
                if (loopRead32(t + 8 + 8 * int64_t(i)) == key) {
                    offset = loopRead32(t + 12 + 8 * int64_t(i));
                    break;
                }
            if (offset <= 0)
                branchStep();
            pc += offset;
            break;
        }
        op_AC:
        case 0xAC:
        case 0xAD:
        case 0xAE:
        case 0xAF:
        case 0xB0:
        case 0xB1: { // returns
            // The result is copied out before anything else, because it is then written to the
            // frame's base, which may overlap the slots it came from. A long or double takes its
            // low word from sp - 2 and its high word from sp - 1.
            const uint32_t size = op == 0xB1 ? 0 : (op == 0xAD || op == 0xAF ? 2 : 1);
            const uint32_t r0 = size > 0 ? S[sp - size] : 0;
            const uint32_t r1 = size > 1 ? S[sp - 1] : 0;
            // The bottom frame of this run leaves the function instead of resuming a caller. Its
            // frame stays current, with the result at its base for whoever called Interpret.
            if (frame == entry) {
                if (size > 0)
                    S[base] = r0;
                if (size > 1)
                    S[base + 1] = r1;
                frame->m_pc = pc;
                // Indexed by opcode, so the order must follow 0xAC to 0xB1: int, long, float,
                // double, reference, void.
                static const int codes[] = {kReturnInt,    kReturnLong,      kReturnFloat,
                                            kReturnDouble, kReturnReference, kReturnVoid};
                return codes[op - 0xAC];
            }
            // The caller resumes with sp raised by the size of the result. If the callee returned
            // a size other than the one in the call's descriptor, the caller's later instructions
            // would read the wrong slots.
            if (size != frame->m_resultSlots)
                loopFault("Return does not match the call: " + nameOf(frame->m_method->m_methodName));
            // The link and the base are read before the frame is given back, since it may be
            // reused from then on.
            JFrame* prev = frame->m_prev;
            const uint32_t at = frame->m_base;
            m_currentFrame = prev;
            giveBackFrame(frame);
            --m_frameDepth;
            frame = prev;
            // The callee's base is where its arguments began, which is also the top the caller
            // saved at the call. A caller with sp 20 that passed 3 words saved 17; a long result
            // goes to 17 and 18 and sp becomes 19.
            if (size > 0)
                S[at] = r0;
            if (size > 1)
                S[at + 1] = r1;
            cls = frame->m_class;
            code = frame->m_code;
            base = frame->m_base;
            sp = frame->m_top + size;
            pc = frame->m_pc;
            break;
        }
        op_B2:
        case 0xB2:
        case 0xB3:
        case 0xB4:
        case 0xB5: { // getstatic putstatic getfield putfield
            const uint32_t index = loopReadU16(pc + 1);
            pc += 3;
            if (index >= cls->m_pool.size() || !cls->m_pool[index] ||
                cls->m_pool[index]->m_tag != JConstant::kFieldRef)
                loopFault("Bad field reference");
            // The tag test above is what makes this cast valid. The entry must also have been
            // given its class and slot by now, as fields are not looked up from here.
            const auto* f = static_cast<const JMemberConst*>(cls->m_pool[index].get());
            if (f->m_class == nullptr || f->m_slot == JMemberConst::kNoSlot)
                loopFault("Field not resolved: " + nameOf(f->name()));
            const uint32_t width = f->m_wide ? 2 : 1;
            // Held in 64 bits, so that adding the width in the range test below cannot wrap.
            const uint64_t slot = f->m_slot;
            JObject* holder = nullptr;
            // The two static opcodes come first. Static fields live in the words of the owner
            // object and use no stack slot for a holder, while the instance forms find the handle
            // on the stack.
            if (op <= 0xB3) {
                holder = f->m_owner;
                if (holder == nullptr)
                    loopFault("Static field not found: " + nameOf(f->name()));
            } else {
                // For putfield the handle lies under the value: with sp at 10 and a wide field,
                // the value is in 8 and 9 and the handle in 7. For getfield the handle is on top.
                const uint32_t h = S[sp - (op == 0xB4 ? 1 : 1 + width)];
                holder = objectAt(h, op == 0xB4 ? "Reference is NULL in OP_getfield"
                                                : "Reference is NULL in OP_putfield")
                             .m_object;
            }
            // Guards the raw access below against a slot beyond the object's words. Arrays are
            // refused because their words are elements and not fields.
            if (slot + width > holder->m_words || holder->m_isArray)
                loopFault("Field slot out of range: " + nameOf(f->name()));
            uint32_t* data = holder->m_data + slot;
            switch (op) {
            case 0xB2:
                S[sp] = data[0];
                if (width == 2)
                    S[sp + 1] = data[1];
                sp += width;
                break;
            case 0xB3:
                sp -= width;
                data[0] = S[sp];
                if (width == 2)
                    data[1] = S[sp + 1];
                break;
            case 0xB4:
                // The value replaces the handle, so a one-slot field leaves sp unchanged and a
                // wide one raises it by 1.
                S[sp - 1] = data[0];
                if (width == 2)
                    S[sp] = data[1];
                sp += width - 1;
                break;
            default:
                // Drops value and handle together. S[sp] is then the handle, so the value starts
                // at sp + 1.
                sp -= width + 1;
                data[0] = S[sp + 1];
                if (width == 2)
                    data[1] = S[sp + 2];
                break;
            }
            break;
        }
        op_B6:
        case 0xB6:
        case 0xB7:
        case 0xB8: { // invokevirtual invokespecial invokestatic
            const uint32_t index = loopReadU16(pc + 1);
            // pc itself stays on the call until it has succeeded, so a fault, even one thrown by a
            // native, is reported at the line of the call.
            const uint8_t* next = pc + 3;
            if (index >= cls->m_pool.size() || !cls->m_pool[index] ||
                cls->m_pool[index]->m_tag != JConstant::kMethodRef)
                loopFault("Bad method reference");
            auto* ref = static_cast<JMethodConst*>(cls->m_pool[index].get());
            if (ref->m_class == nullptr)
                loopFault(op == 0xB7 ? QXString<char>("Unknown Error OP_invokespecial")
                                     : "Method class not resolved: " + nameOf(ref->name()));
            // The slot is looked up by name and descriptor at the first call and kept in the pool
            // entry, so later calls skip the search. A kept slot at which the class has no method
            // is looked up again.
            if (ref->m_slot == JMemberConst::kNoSlot ||
                ref->m_class->MethodAt(uint32_t(ref->m_slot)) == nullptr) {
                const uint32_t slot = ref->m_class->GetMethodOffset(ref->name(), ref->m_descriptor);
                JMethod* found = ref->m_class->MethodAt(slot);
                if (found == nullptr)
                    loopFault(unresolvedText(ref, ": "));
                ref->m_slot = slot;
                ref->m_argWords = found->m_argWords;
            }
            // Done once for a reference, as parsing the descriptor at each call would be slow. The
            // words it lists, plus one for the receiver except in a static call, must equal the
            // word count taken from the method; the result size is kept for the frames pushed
            // later.
            if (!ref->m_shapeChecked) {
                if (descriptorWords(ref->m_descriptor) + (op == 0xB8 ? 0 : 1) != ref->m_argWords)
                    loopFault("Method arguments do not match the call: " + nameOf(ref->name()));
                ref->m_descriptorResult = resultSlots(ref->m_descriptor);
                ref->m_shapeChecked = true;
            }
            const uint32_t argWords = ref->m_argWords;
            // The first test stops the unsigned subtraction in the second from wrapping. The
            // second stops the arguments from reaching down into the caller's locals.
            if (sp < argWords || sp - argWords < base)
                loopFault("Call pops more than the stack holds");
            const uint32_t first = sp - argWords;
            JMethod* method = nullptr;
            if (op == 0xB6) {
                // The receiver is the first argument word. The method is taken from the receiver's
                // own class at the slot found in the referenced class, so overriding works only as
                // long as a subclass keeps an overriding method at the slot of the one it
                // replaces.
                const uint32_t h = argWords > 0 ? S[first] : 0;
                JClass* receiver = h != 0 && h < m_handleCount ? m_handles[h].m_class : nullptr;
                method = receiver != nullptr ? receiver->MethodAt(uint32_t(ref->m_slot)) : nullptr;
                // A null, out-of-range or classless handle leaves `method` null, so the second
                // test indexes the handle table only when h has already been proved valid.
                if (method == nullptr || m_handles[h].m_object == nullptr) {
                    const QXString<char> text = unresolvedText(ref, " : ");
                    loopFault(text.empty() ? text
                                           : text + " on " +
                                                 (receiver != nullptr ? nameOf(receiver->m_className)
                                                                      : QXString<char>("null")));
                }
            } else {
                // Static and special calls use the referenced class as it is, without looking at
                // the receiver, which is how a constructor or superclass method is reached despite
                // an override.
                method = ref->m_class->MethodAt(uint32_t(ref->m_slot));
            }
            if (method == nullptr)
                loopFault(unresolvedText(ref, ": "));
            // For a virtual call the method found may be an override and not the one whose word
            // count was kept, so the count is compared again before the arguments become its
            // locals.
            if (method->m_argWords != argWords)
                loopFault("Method arguments do not match the call: " + nameOf(method->m_methodName));
            const bool isNative = (method->m_flags & JMethod::kNative) != 0;
            // An invokespecial whose target is native or has no code just drops its arguments and
            // goes on. It must come before the test below, which treats a missing body as a fault
            // for the other calls.
            if (op == 0xB7 && (isNative || method->m_codeLength == 0)) {
                sp = first;
                pc = next;
                break;
            }
            if (!isNative && method->m_codeLength == 0)
                loopFault("Method has no code: " + nameOf(method->m_methodName));
            branchStep();
            // Tested before a frame is taken, so there is nothing to give back on this fault.
            if (m_frameDepth + 1 > m_maxFrameDepth)
                loopFault("Too many nested calls");
            // The caller resumes after the call with its arguments already popped. The saved top
            // is also where the result will be written.
            frame->m_pc = next;
            frame->m_top = first;
            JFrame* callee = takeFrame();
            callee->m_prev = frame;
            callee->m_class = method->m_class;
            callee->m_method = method;
            callee->m_maxStack = method->m_maxStack;
            // The callee's locals start at the first argument, so arguments are passed without
            // copying: argument word 0 is local 0.
            callee->m_base = first;
            callee->m_code = callee->m_pc = method->m_code;
            callee->m_resultSlots = ref->m_descriptorResult;
            if (isNative) {
                const uint32_t results = ref->m_descriptorResult;
                // A native has no locals beyond its arguments, so its frame ends right after them
                // and nested runs start above.
                callee->m_top = first + argWords;
                try {
                    // Results are written from `first` over the arguments, so the room needed is
                    // the larger of the two: 1 argument word and a long result need 2. The frame
                    // is not yet linked as current, so a failure has only to give it back.
                    GrowStack(first, std::max(argWords, results), 0);
                } catch (...) {
                    giveBackFrame(callee);
                    throw;
                }
                // The native's frame is made current before the call, so code it runs in turn
                // builds its frames on top of it.
                m_currentFrame = callee;
                ++m_frameDepth;
                const uint32_t after =
                    m_native->CallNative(first, ref->m_class->m_className, method->m_methodName, m_handles,
                                         results, method->m_signature, argWords);
                ORR_RELOAD();
                // The native, or something it ran, ended the whole run. The frames above `entry`
                // are given back, the native's among them; `entry` is left for its owner, and the
                // depth guard restores the count.
                if (m_killed) {
                    while (m_currentFrame != nullptr && m_currentFrame != entry) {
                        JFrame* prev = m_currentFrame->m_prev;
                        giveBackFrame(m_currentFrame);
                        m_currentFrame = prev;
                    }
                    return kReturnVoid;
                }
                // These tests come before the callee is given back: if the native changed the
                // chain, the frame may no longer be the one on top, and releasing it would damage
                // the chain.
                if (m_currentFrame == nullptr)
                    loopFault("A nested call failed");
                if (m_currentFrame != callee)
                    loopFault("Native left the frame chain changed");
                m_currentFrame = frame;
                giveBackFrame(callee);
                --m_frameDepth;
                // The native must report a top exactly past its results. With first 17 and a long
                // result that is 19, which then becomes the caller's sp.
                if (after != first + results)
                    loopFault("Native " + nameOf(method->m_methodName) +
                              " returned the wrong number of slots");
                sp = after;
                pc = next;
                break;
            }
            const uint32_t locals = method->frameLocals();
            // The callee's operand stack begins above its locals, which include the argument
            // words.
            callee->m_top = first + locals;
            try {
                // Room for the locals and the deepest operand stack is secured once here, which is
                // why the handlers push without checking for space. They therefore depend on
                // m_maxStack being right for the method.
                GrowStack(first, locals, method->m_maxStack);
            } catch (...) {
                giveBackFrame(callee);
                throw;
            }
            // Must follow GrowStack, as S may point at the old buffer. From here to the end of the
            // case, the loop's registers are switched to the callee and the next instruction
            // fetched is its first.
            ORR_RELOAD();
            m_currentFrame = callee;
            ++m_frameDepth;
            frame = callee;
            cls = method->m_class;
            code = method->m_code;
            base = first;
            sp = callee->m_top;
            pc = code;
            break;
        }
        op_BB:
        case 0xBB: { // new
            const uint32_t index = loopReadU16(pc + 1);
            if (index >= cls->m_pool.size() || !cls->m_pool[index] ||
                cls->m_pool[index]->m_tag != JConstant::kClass)
                loopFault("Bad class reference");
            JClass* target = static_cast<const JClassConst*>(cls->m_pool[index].get())->m_class;
            if (target == nullptr)
                loopFault("Class not resolved in OP_new: " +
                          nameOf(static_cast<const JClassConst*>(cls->m_pool[index].get())->name()));
            // Owned by the unique_ptr until a handle exists, so the object is freed if AllocHandle
            // throws. Its size is read before ownership passes to the handle table.
            std::unique_ptr<JObject> object(JObject::create(target->m_instanceWords));
            const uint32_t bytes = object->m_bytes;
            const int handle = AllocHandle();
            m_handles[handle].m_class = target;
            m_handles[handle].m_object = object.release();
            countBytes(bytes);
            S[sp++] = uint32_t(handle);
            pc += 3;
            break;
        }
        op_BC:
        case 0xBC: { // newarray
            // The count stays on the stack during the allocation and its slot is then reused for
            // the handle, so sp does not change.
            const uint32_t count = S[sp - 1];
            const uint8_t type = pc[1];
            pc += 2;
            ORR_SAVE();
            const int handle = NewArray(count, JTypes(type));
            ORR_RELOAD();
            S[sp - 1] = uint32_t(handle);
            break;
        }
        op_BD:
        case 0xBD: { // anewarray
            const uint32_t index = loopReadU16(pc + 1);
            pc += 3;
            if (index >= cls->m_pool.size() || !cls->m_pool[index])
                loopFault("Bad class reference");
            const JConstant* c = cls->m_pool[index].get();
            // The element type comes from the descriptor when the pool entry is a field or method
            // reference and from the entry's name otherwise, which is why the tag is not
            // restricted to a class here.
            const QXString<char>* element =
                c->m_tag == JConstant::kFieldRef || c->m_tag == JConstant::kMethodRef
                    ? static_cast<const JMemberConst*>(c)->m_descriptor
                    : c->name();
            if (element == nullptr)
                loopFault("Class not resolved in OP_anewarray");
            const uint32_t count = S[sp - 1];
            ORR_SAVE();
            const int handle = NewArray(count, element);
            ORR_RELOAD();
            S[sp - 1] = uint32_t(handle);
            break;
        }
        op_BE:
        case 0xBE: { // arraylength
            const uint32_t h = S[sp - 1];
            // Null, out-of-range and empty handles as well as objects that are not arrays all end
            // in the same fault, so the cast below is reached only with an array.
            if (h == 0 || h >= m_handleCount || m_handles[h].m_object == nullptr ||
                !m_handles[h].m_object->m_isArray)
                loopFault("Reference is NULL in OP_arraylength");
            S[sp - 1] = static_cast<JArray*>(m_handles[h].m_object)->m_length;
            pc += 1;
            break;
        }
        op_C1:
        case 0xC1: { // instanceof (superclasses only)
            const uint32_t index = loopReadU16(pc + 1);
            if (index >= cls->m_pool.size() || !cls->m_pool[index] ||
                cls->m_pool[index]->m_tag != JConstant::kClass)
                loopFault("Bad class reference");
            const JClass* target = static_cast<const JClassConst*>(cls->m_pool[index].get())->m_class;
            const uint32_t h = S[sp - 1];
            if (h >= m_handleCount)
                loopFault("Bad handle in OP_instanceof");
            // Null is an instance of nothing, and neither is an object tested against a class that
            // was not resolved, so both give 0 rather than a fault. Otherwise the walk starts at
            // the object's own class, so an exact match gives 1 at the first step.
            uint32_t result = 0;
            if (h != 0 && target != nullptr)
                for (const JClass* c = m_handles[h].m_class; c != nullptr; c = c->m_super)
                    if (c == target) {
                        result = 1;
                        break;
                    }
            S[sp - 1] = result;
            pc += 3;
            break;
        }
        op_C4:
        case 0xC4: { // wide
            // The prefix is followed by the real opcode and a 16-bit local index, 4 bytes in all.
            // The forms that are longer add their extra bytes to pc in their own case before the
            // common step of 4.
            const uint8_t inner = pc[1];
            const uint32_t index = loopReadU16(pc + 2);
            switch (inner) {
            case 0x15:
            case 0x17:
            case 0x19:
                S[sp++] = ORR_LOCAL(index);
                break;
            case 0x16:
            case 0x18:
                S[sp] = ORR_LOCAL(index);
                S[sp + 1] = ORR_LOCAL(index + 1);
                sp += 2;
                break;
            case 0x36:
            case 0x38:
            case 0x3A:
                ORR_LOCAL(index) = S[--sp];
                break;
            case 0x37:
            case 0x39:
                sp -= 2;
                ORR_LOCAL(index) = S[sp];
                ORR_LOCAL(index + 1) = S[sp + 1];
                break;
            case 0x84:
                // The increment is 16 bits wide in this form and brings the instruction to 6
                // bytes.
                ORR_LOCAL(index) += uint32_t(int32_t(loopRead16(pc + 4)));
                pc += 2;
                break;
            case JClassLoader::kDivByLocal: {
                const int32_t d = int32_t(ORR_LOCAL(index)), a = int32_t(S[sp - 1]);
                if (d == 0)
                    loopFault("Division by zero");
                S[sp - 1] = d == -1 ? uint32_t(0) - uint32_t(a) : uint32_t(a / d);
                // One more byte, 5 in all: the length of a wide load followed by an idiv, which is
                // the work this form does.
                pc += 1;
                break;
            }
            default:
                loopFault(kBadOpcode);
            }
            pc += 4;
            break;
        }
        op_C5:
        case 0xC5: { // multianewarray
            const uint32_t index = loopReadU16(pc + 1);
            const uint32_t dims = pc[3];
            pc += 4;
            if (index >= cls->m_pool.size() || !cls->m_pool[index] ||
                cls->m_pool[index]->m_tag != JConstant::kClass)
                loopFault("Bad class reference");
            const auto* c = static_cast<const JClassConst*>(cls->m_pool[index].get());
            if (c->name() == nullptr || dims == 0 || dims > sp)
                loopFault("Class not resolved in OP_multianewarray");
            // Copied out of the stack, in the order pushed, because the allocation below may move
            // the stack while it still needs the counts. `dims` was checked against sp above, so
            // the range cannot start below the stack.
            std::vector<int32_t> counts(S + sp - dims, S + sp);
            for (int32_t n : counts)
                if (n < 0)
                    loopFault("negative array size");
            sp -= dims;
            // Saved after the counts are popped, so what runs meanwhile may reuse their slots; the
            // vector holds the copy that matters.
            ORR_SAVE();
            const int handle = MakeArray(dims, counts.data(), *c->name());
            ORR_RELOAD();
            S[sp++] = uint32_t(handle);
            break;
        }
        op_E5:
        case JClassLoader::kDivByLocalN:  // local index, 8 bits
        case JClassLoader::kDivByLocal: { // local index, 16 bits
            // Divides the top of stack by a local without pushing it first. The lengths of 2 and 3
            // bytes equal those of a one-byte or two-byte load followed by idiv, and the checks
            // for 0 and -1 are the same as in idiv.
            const uint32_t index = op == JClassLoader::kDivByLocalN ? pc[1] : loopReadU16(pc + 1);
            const int32_t d = int32_t(ORR_LOCAL(index)), a = int32_t(S[sp - 1]);
            if (d == 0)
                loopFault("Division by zero");
            S[sp - 1] = d == -1 ? uint32_t(0) - uint32_t(a) : uint32_t(a / d);
            pc += op == JClassLoader::kDivByLocalN ? 2 : 3;
            break;
        }
        op_codeEnd:
        case JMethod::kCodeEndMark: // the byte after the last instruction, or a stray one inside the code
            // Position tells the two cases apart: at or beyond the code length the method ran off
            // its end, before it the byte is just an unknown opcode.
            if (pc >= code + frame->m_method->m_codeLength)
                loopFault("Execution ran past the end of the code");
            loopFault(kBadOpcode);
        op_FE:
        case JClassLoader::kIncLoadN:
        case JClassLoader::kIncLoad: {
            // Adds the signed byte to the local and pushes the new value: local 7 with increment
            // -2 becomes 5, and 5 is pushed. The reference into the stack is valid because nothing
            // here can move it.
            uint32_t& local = ORR_LOCAL(pc[1]);
            local += uint32_t(int32_t(int8_t(pc[2])));
            S[sp++] = local;
            // Only the first three bytes are read. The lengths of 4 and 5 equal an iinc plus a
            // one-byte or two-byte load, so the rest has to be stepped over.
            pc += op == JClassLoader::kIncLoadN ? 4 : 5;
            break;
        }
        op_bad:
        default:
            loopFault(kBadOpcode);
        }
    }
#undef ORR_SAVE
#undef ORR_RELOAD
#undef ORR_LOCAL
}
