/*
 * Parses a Java class file and collects which classes, fields and methods its code refers to, with
 * the method and source line of each use, and where its try blocks start. JavaClassUses::read goes
 * through the file once from front to back: it indexes the constant pool, steps over interfaces
 * and fields, then opens each method's Code attribute with a second reader and walks its
 * instructions. Names are looked up through the pool and turned into the machine's spelling, with
 * dots and "kex.lang.", before they are recorded.
 */
#include "CourseBuild/JavaClassUses.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>

namespace coursebuild {

namespace {

// A bounded big-endian reader over the bytes of a class file; any read past the end marks it failed and
// reads zero.
class ClassFileReader {
public:
    // The range must lie inside `bytes`, because take() checks only against `end`. The nested
    // readers in read() are therefore built only after the outer reader has skipped the same range
    // without failing.
    ClassFileReader(const std::string& bytes, size_t begin, size_t end)
        : m_bytes(bytes), m_pos(begin), m_end(end) {}

    uint32_t u1() { return take(1); }
    uint32_t u2() { return take(2); }
    uint32_t u4() { return take(4); }
    void skip(uint64_t count) {
        // Compared with what is left instead of added to the position, so a huge length from the
        // file cannot wrap around.
        if (count > m_end - m_pos) {
            m_failed = true;
            m_pos = m_end;
        } else {
            m_pos += size_t(count);
        }
    }
    size_t pos() const { return m_pos; }
    bool failed() const { return m_failed; }

private:
    uint32_t take(size_t count) {
        if (count > m_end - m_pos) {
            m_failed = true;
            // Moving to the end makes later reads fail as well. Counts then read as zero, so the
            // parsing loops run out and one check of failed() after them is enough.
            m_pos = m_end;
            return 0;
        }
        uint32_t v = 0;
        for (size_t i = 0; i < count; ++i)
            v = v << 8 | static_cast<unsigned char>(m_bytes[m_pos + i]);
        m_pos += count;
        return v;
    }

    const std::string& m_bytes;
    size_t m_pos;
    size_t m_end;
    bool m_failed = false;
};

// What a and b hold depends on the tag: a class (7) has its name's index in a; a field or method
// reference (9 to 11) has its class in a and its name-and-type in b; a name-and-type (12) has the
// name in a and the descriptor in b. Tag 0 remains on index 0 and on the second slot of a long or
// double, so lookups that test the tag refuse those.
struct PoolEntry {
    uint8_t tag = 0;
    uint32_t a = 0; // an index, or the offset of a UTF-8 text
    uint32_t b = 0; // a second index, or the length of a UTF-8 text
};

// The length of the instruction at `pc` of `code` (switches padded from the start of the code); 0 when it
// does not fit or is no instruction.
size_t javaInstructionLength(const std::string& code, size_t pc) {
    // Indexed by opcode, with the opcode byte counted in the length. 0 means either no instruction
    // or a length that varies; the switches and wide are worked out after the table.
    static const uint8_t kLengths[256] = {
        // 0x00-0x0F
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        // 0x10-0x1F: bipush, sipush, ldc, ldc_w, ldc2_w, loads with an index
        2,
        3,
        2,
        3,
        3,
        2,
        2,
        2,
        2,
        2,
        1,
        1,
        1,
        1,
        1,
        1,
        // 0x20-0x2F
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        // 0x30-0x3F: stores with an index at 0x36-0x3A
        1,
        1,
        1,
        1,
        1,
        1,
        2,
        2,
        2,
        2,
        2,
        1,
        1,
        1,
        1,
        1,
        // 0x40-0x7F
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        // 0x80-0x8F: iinc at 0x84
        1,
        1,
        1,
        1,
        3,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        // 0x90-0x9F: branches from 0x99
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        1,
        3,
        3,
        3,
        3,
        3,
        3,
        3,
        // 0xA0-0xAF: branches, goto, jsr, ret, the switches (0), returns
        3,
        3,
        3,
        3,
        3,
        3,
        3,
        3,
        3,
        2,
        0,
        0,
        1,
        1,
        1,
        1,
        // 0xB0-0xBF: returns, field and method instructions, invokeinterface, invokedynamic, new, newarray,
        // anewarray, arraylength, athrow
        1,
        1,
        3,
        3,
        3,
        3,
        3,
        3,
        3,
        5,
        5,
        3,
        2,
        3,
        1,
        1,
        // 0xC0-0xCF: checkcast, instanceof, monitors, wide (0), multianewarray, ifnull, ifnonnull, goto_w,
        // jsr_w
        3,
        3,
        1,
        1,
        0,
        4,
        3,
        3,
        5,
        5,
        0,
        0,
        0,
        0,
        0,
        0,
        // 0xD0-0xFF
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
    };
    const uint8_t op = static_cast<uint8_t>(code[pc]);
    auto word = [&](size_t at) -> int64_t {
        // Truncated operands give -1. For lookupswitch that is a refused pair count; for
        // tableswitch the computed length then reaches past the end of the code, and the final
        // check refuses it.
        if (at + 4 > code.size())
            return -1;
        const uint32_t v = uint32_t(static_cast<unsigned char>(code[at])) << 24 |
                           uint32_t(static_cast<unsigned char>(code[at + 1])) << 16 |
                           uint32_t(static_cast<unsigned char>(code[at + 2])) << 8 |
                           uint32_t(static_cast<unsigned char>(code[at + 3]));
        return int32_t(v);
    };
    size_t length = kLengths[op];
    if (op == 0xAA || op == 0xAB) {
        // The switch operands start at the next multiple of four after the opcode: 8 for pc 5, and
        // also 8 for pc 4. This is why pc has to count from the start of the method's code.
        const size_t table = (pc + 4) & ~size_t(3);
        if (op == 0xAA) {
            // Held in 64 bits so that high - low cannot overflow for extreme 32-bit values.
            const int64_t low = word(table + 4), high = word(table + 8);
            if (low < -0x7FFFFFFF || high < low || high - low > 0xFFFF)
                return 0;
            // Three words (default, low, high) and one word for each case. With pc 5, low 0 and
            // high 2 this is 8 + 12 + 4 * 3 - 5 = 27 bytes.
            length = table + 12 + 4 * size_t(high - low + 1) - pc;
        } else {
            const int64_t pairs = word(table + 4);
            if (pairs < 0 || pairs > 0xFFFF)
                return 0;
            // Two words (default, pair count) and two words for each pair. With pc 5 and two pairs
            // this is 8 + 8 + 8 * 2 - 5 = 27 bytes.
            length = table + 8 + 8 * size_t(pairs) - pc;
        }
    } else if (op == 0xC4) {
        if (pc + 1 >= code.size())
            return 0;
        // wide doubles the operands of the instruction it precedes: iinc (0x84) then has two
        // 2-byte operands, 6 bytes in all, and the loads, stores and ret have one, 4 bytes.
        length = static_cast<uint8_t>(code[pc + 1]) == 0x84 ? 6 : 4;
    }
    // A nonzero result promises that the whole instruction lies within the code, so the caller may
    // read its operand bytes unchecked.
    return length != 0 && length <= code.size() - pc ? length : 0;
}

// Whether the instruction refers to the constant pool, and where its index stands (1 or 2 bytes after it).
bool javaPoolOperand(uint8_t op, size_t& bytes) {
    // ldc is the one instruction here with a 1-byte index. `bytes` has a meaning only when the
    // function returns true.
    if (op == 0x12) {
        bytes = 1;
        return true;
    }
    bytes = 2;
    return op == 0x13 || op == 0x14 || (op >= 0xB2 && op <= 0xBB) || op == 0xBD || op == 0xC0 || op == 0xC1 ||
           op == 0xC5;
}

} // namespace

std::string JavaClassUses::machineName(const std::string& javaName) {
    std::string name = javaName;
    std::replace(name.begin(), name.end(), '/', '.');
    // Works on descriptors as well as plain names, since matches are replaced wherever they stand.
    // "java/lang/String" becomes "kex.lang.String". The search resumes 9 characters on, just past
    // the replacement.
    for (size_t at = name.find("java.lang."); at != std::string::npos; at = name.find("java.lang.", at + 9))
        name.replace(at, 10, "kex.lang.");
    return name;
}

std::string JavaClassUses::machineDescriptor(const std::string& javaDescriptor) {
    std::string d = machineName(javaDescriptor);
    // An empty parameter list is spelled with a V: "()Ljava/lang/String;" becomes
    // "(V)Lkex.lang.String;". Resuming 3 characters on passes the new "(V)".
    for (size_t at = d.find("()"); at != std::string::npos; at = d.find("()", at + 3))
        d.replace(at, 2, "(V)");
    return d;
}

// Returns false with the reason in `why` when the file does not hold together. What was collected
// up to that point stays in the fields, so they are complete only after true.
bool JavaClassUses::read(const std::string& bytes, std::string& why) {
    className.clear();
    sourceFile.clear();
    uses.clear();
    ClassFileReader in(bytes, 0, bytes.size());
    // A file shorter than four bytes reads as 0 and is refused here too.
    if (in.u4() != 0xCAFEBABE) {
        why = "no class file";
        return false;
    }
    in.u2();
    in.u2();
    // The stored count is one more than the highest index, and index 0 is never used, so the loop
    // starts at 1.
    const uint32_t count = in.u2();
    std::vector<PoolEntry> pool(count);
    for (uint32_t i = 1; i < count && !in.failed(); ++i) {
        PoolEntry& e = pool[i];
        e.tag = uint8_t(in.u1());
        switch (e.tag) {
        case 1:
            e.b = in.u2();
            // Only the place of the text is kept; utf8() cuts it out of `bytes` when a name is
            // needed.
            e.a = uint32_t(in.pos());
            in.skip(e.b);
            break;
        case 3:
        case 4:
            in.u4();
            break;
        case 5:
        case 6:
            in.u4();
            in.u4();
            ++i; // takes two entries
            break;
        case 7:
        case 8:
        case 16:
        case 19:
        case 20:
            e.a = in.u2();
            break;
        case 9:
        case 10:
        case 11:
        case 12:
        case 17:
        case 18:
            e.a = in.u2();
            e.b = in.u2();
            break;
        case 15:
            // The kind of a method handle is dropped; only the index of what it refers to is kept.
            in.u1();
            e.a = in.u2();
            break;
        default:
            // The size of an entry follows from its tag, so after an unknown one the next entry
            // cannot be found.
            why = "unknown constant pool tag " + std::to_string(e.tag);
            return false;
        }
    }
    // Has to precede the lookups below: only now is each recorded text known to lie within the
    // file, which utf8() relies on.
    if (in.failed()) {
        why = "the file ends inside its constant pool";
        return false;
    }
    auto utf8 = [&](uint32_t index) -> std::string {
        // A bad index or an entry of another kind gives an empty string, not a failure, so callers
        // need no check of their own.
        if (index == 0 || index >= pool.size() || pool[index].tag != 1)
            return std::string();
        return bytes.substr(pool[index].a, pool[index].b);
    };
    auto classAt = [&](uint32_t index) -> std::string {
        if (index == 0 || index >= pool.size() || pool[index].tag != 7)
            return std::string();
        return utf8(pool[index].a);
    };

    in.u2(); // access flags
    className = machineName(classAt(in.u2()));
    in.u2(); // super class
    // Interfaces are 2-byte indices, and none of them is recorded.
    in.skip(uint64_t(in.u2()) * 2);
    auto skipAttributes = [&]() {
        for (uint32_t n = in.u2(); n > 0 && !in.failed(); --n) {
            in.u2();
            in.skip(in.u4());
        }
    };
    for (uint32_t n = in.u2(); n > 0 && !in.failed(); --n) {
        // A field's access flags, name and descriptor, 2 bytes each.
        in.skip(6);
        skipAttributes();
    }
    for (uint32_t n = in.u2(); n > 0 && !in.failed(); --n) {
        in.u2();
        const std::string method = utf8(in.u2());
        in.u2();
        for (uint32_t attributes = in.u2(); attributes > 0 && !in.failed(); --attributes) {
            const std::string name = utf8(in.u2());
            const uint32_t length = in.u4();
            const size_t begin = in.pos();
            // The outer reader moves past the attribute before its content is looked at, so
            // parsing the content with a reader of its own cannot put the outer one out of step.
            in.skip(length);
            if (name != "Code" || in.failed())
                continue;
            ClassFileReader code(bytes, begin, begin + length);
            // The stack and local variable limits, not needed here.
            code.u2();
            code.u2();
            const uint32_t codeLength = code.u4();
            const size_t codeBegin = code.pos();
            code.skip(codeLength);
            // The exception table: start, end, handler, caught class (0: any, a finally clause). A try's
            // entries start where its block does; an entry that starts at a handler covers a catch block for
            // the finally clause of the same try.
            std::vector<std::pair<uint32_t, uint32_t>> table; // start pc, caught class
            std::set<uint32_t> handlerStarts;
            for (uint32_t handlers = code.u2(); handlers > 0 && !code.failed(); --handlers) {
                const uint32_t start = code.u2();
                code.u2();
                handlerStarts.insert(code.u2());
                table.emplace_back(start, code.u2());
            }
            std::map<uint32_t, std::pair<bool, bool>> tryStarts; // start pc -> catches, finally
            // A second pass, because an entry can only be judged once the handlers of the whole
            // table are known. Take entries 0 to 8 for a class, 0 to 20 for any and 8 to 20 for
            // any, each given as start and handler: start 8 is a handler and is left out, and
            // start 0 ends up with both catches and finally.
            for (const auto& [start, caught] : table) {
                if (handlerStarts.count(start) != 0)
                    continue;
                auto& kinds = tryStarts[start];
                (caught == 0 ? kinds.second : kinds.first) = true;
            }
            std::map<uint32_t, uint32_t> lines; // start pc -> line
            for (uint32_t a = code.u2(); a > 0 && !code.failed(); --a) {
                const std::string attribute = utf8(code.u2());
                const uint32_t attributeLength = code.u4();
                const size_t attributeBegin = code.pos();
                code.skip(attributeLength);
                if (attribute != "LineNumberTable" || code.failed())
                    continue;
                // This reader hides the exception table of the same name until the end of the loop
                // body. A method may have several line tables; they are merged into one map.
                ClassFileReader table(bytes, attributeBegin, attributeBegin + attributeLength);
                for (uint32_t entries = table.u2(); entries > 0 && !table.failed(); --entries) {
                    const uint32_t pc = table.u2();
                    lines[pc] = table.u2();
                }
            }
            // Checked before the code bytes are cut out, so `instructions` has its full length.
            if (code.failed()) {
                why = "a method's code runs past its attribute";
                return false;
            }
            auto lineAt = [&](uint32_t pc) {
                // The line is that of the last entry at or before pc. With entries 0 -> 10 and 8
                // -> 12, pc 5 gives 10 and pc 8 gives 12; with no entry that early the result is
                // 0.
                auto found = lines.upper_bound(pc);
                return found == lines.begin() ? 0 : std::prev(found)->second;
            };
            for (const auto& [start, kinds] : tryStarts)
                tries.push_back({method, lineAt(start), kinds.first, kinds.second});
            // A copy of the code alone, so that pc 0 is its first byte, as the line table and the
            // switch padding require.
            const std::string instructions = bytes.substr(codeBegin, codeLength);
            for (size_t pc = 0; pc < instructions.size();) {
                const size_t step = javaInstructionLength(instructions, pc);
                // Without a length the next instruction cannot be found, and a step of 0 would
                // keep the loop at the same pc for ever.
                if (step == 0) {
                    why = "an instruction of " + method + " does not fit its code";
                    return false;
                }
                const uint8_t op = static_cast<uint8_t>(instructions[pc]);
                size_t operandBytes = 0;
                if (javaPoolOperand(op, operandBytes)) {
                    uint32_t index = static_cast<unsigned char>(instructions[pc + 1]);
                    if (operandBytes == 2)
                        index = index << 8 | static_cast<unsigned char>(instructions[pc + 2]);
                    // Constants of other kinds, such as strings, numbers and invokedynamic
                    // entries, match no branch below and record nothing.
                    if (index > 0 && index < pool.size()) {
                        const PoolEntry& e = pool[index];
                        Use use;
                        use.method = method;
                        use.line = lineAt(uint32_t(pc));
                        if (e.tag == 7) {
                            use.kind = 'c';
                            // For an array type the pool holds a descriptor, so the owner can look
                            // like "[Lkex.lang.String;".
                            use.owner = machineName(utf8(e.a));
                            uses.push_back(use);
                        } else if (e.tag == 9 || e.tag == 10 || e.tag == 11) {
                            // Tags 10 and 11, methods of classes and of interfaces, are both
                            // recorded as 'm'.
                            use.kind = e.tag == 9 ? 'f' : 'm';
                            use.owner = machineName(classAt(e.a));
                            if (e.b < pool.size() && pool[e.b].tag == 12) {
                                use.name = utf8(pool[e.b].a);
                                use.descriptor = machineDescriptor(utf8(pool[e.b].b));
                            }
                            uses.push_back(use);
                        }
                    }
                }
                pc += step;
            }
        }
    }
    for (uint32_t n = in.u2(); n > 0 && !in.failed(); --n) {
        const std::string name = utf8(in.u2());
        const uint32_t length = in.u4();
        const size_t begin = in.pos();
        in.skip(length);
        // The attribute's content is a single 2-byte index of the file name; with another length
        // it is passed over.
        if (name == "SourceFile" && length == 2 && !in.failed()) {
            ClassFileReader attribute(bytes, begin, begin + 2);
            sourceFile = utf8(attribute.u2());
        }
    }
    // The loops above stop quietly when the reader fails, so a file cut short after its constant
    // pool is reported here.
    if (in.failed()) {
        why = "the file ends before the class does";
        return false;
    }
    return true;
}

} // namespace coursebuild
