// The rewrite of method code: the fused pairs and their exceptions byte by byte, and the rewritten code of
// javac's output checked instruction by instruction against javap's listing of the same class file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Interp/Classes/JClassLoader.h"
#include "Interp/InterpTestSupport.h"
#include "Net/Transport/NetApp.h"
#include "Utils/Text/UniqueString.h"

namespace swapbytestest {

// SwapBytes works in place and gets only a pointer and a length, so the parameter is taken by
// value: the caller's bytes stay as they were, and the result has the same length as the input.
std::vector<uint8_t> rewritten(std::vector<uint8_t> code) {
    JClassLoader::SwapBytes(code.data(), uint32_t(code.size()));
    return code;
}

// Fusing never changes the length. iload 7 + idiv becomes 0xE6 with a two-byte index, 7 then 0,
// the second byte taking the place of the idiv; iload_2 + idiv becomes 0xE5 with the local's
// number where the idiv was. For iinc only the opcode changes and the load stays readable behind
// it. The aload_0 row guards the range check: 0x2A - 0x1A is 16, so code that only compared that
// distance with local 16 would take aload_0 for a matching int load.
TEST(SwapBytes, FusedPairsAndWhatStaysApart) {
    struct Case {
        const char* what;
        std::vector<uint8_t> in;
        // Two-byte operands turn from high byte first to low byte first; single-byte operands,
        // such as those of bipush and of the short iinc, stay as they are.
        std::vector<uint8_t> out;
    } cases[] = {
        {"iinc 1,1 + iload_1", {0x84, 1, 1, 0x1B, 0xAC}, {0xFE, 1, 1, 0x1B, 0xAC}},
        {"iinc 16,1 + aload_0", {0x84, 16, 1, 0x2A, 0xB0}, {0x84, 16, 1, 0x2A, 0xB0}},
        {"iinc 5,2 + iload 5", {0x84, 5, 2, 0x15, 5, 0xAC}, {0xFF, 5, 2, 0x15, 5, 0xAC}},
        {"iinc 5,2 + iload 6", {0x84, 5, 2, 0x15, 6, 0xAC}, {0x84, 5, 2, 0x15, 6, 0xAC}},
        {"iinc 2,1 + iload_1", {0x84, 2, 1, 0x1B, 0xAC}, {0x84, 2, 1, 0x1B, 0xAC}},
        {"iload 7 + idiv", {0x1A, 0x15, 7, 0x6C, 0xAC}, {0x1A, 0xE6, 7, 0, 0xAC}},
        {"iload_2 + idiv", {0x1A, 0x1C, 0x6C, 0xAC}, {0x1A, 0xE5, 2, 0xAC}},
        {"iload_2 + irem", {0x1A, 0x1C, 0x70, 0xAC}, {0x1A, 0x1C, 0x70, 0xAC}},
        {"wide iload 0x0123 + idiv",
         {0x1A, 0xC4, 0x15, 0x01, 0x23, 0x6C, 0xAC},
         {0x1A, 0xC4, 0xE6, 0x23, 0x01, 0x00, 0xAC}},
        {"wide iinc", {0xC4, 0x84, 0x01, 0x02, 0x03, 0xE8, 0xB1}, {0xC4, 0x84, 0x02, 0x01, 0xE8, 0x03, 0xB1}},
        {"wide lload", {0xC4, 0x16, 0x01, 0x02, 0xAD}, {0xC4, 0x16, 0x02, 0x01, 0xAD}},
        {"sipush and bipush", {0x11, 0x12, 0x34, 0x10, 0x56, 0xAC}, {0x11, 0x34, 0x12, 0x10, 0x56, 0xAC}},
        {"multianewarray keeps its dimensions",
         {0xC5, 0x00, 0x05, 0x02, 0xB0},
         {0xC5, 0x05, 0x00, 0x02, 0xB0}},
        {"invokeinterface keeps count and zero",
         {0xB9, 0x00, 0x07, 0x01, 0x00, 0xB1},
         {0xB9, 0x07, 0x00, 0x01, 0x00, 0xB1}},
        // goto 4 lands on the idiv after iload_1: the pair stays apart.
        {"jump to the idiv", {0xA7, 0x00, 0x04, 0x1B, 0x6C, 0xAC}, {0xA7, 0x04, 0x00, 0x1B, 0x6C, 0xAC}},
        {"jump to the load after iinc",
         {0xA7, 0x00, 0x06, 0x84, 1, 1, 0x1B, 0xAC},
         {0xA7, 0x06, 0x00, 0x84, 1, 1, 0x1B, 0xAC}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rewritten(c.in), c.out) << c.what;
}

TEST(SwapBytes, SwitchTablesAtEveryAlignment) {
    // Puts the opcode at offsets 0 to 3, which needs 3, 2, 1 and 0 padding bytes; the table starts
    // at offset 4 each time.
    for (uint32_t prefix = 0; prefix < 4; ++prefix) {
        SCOPED_TRACE(prefix);
        std::vector<uint8_t> code(prefix, 0x00); // nops before the switch
        code.push_back(0xAA);
        while (code.size() % 4 != 0)
            code.push_back(0xEE); // padding is left as it is
        // Default 20, low 1, high 2, then high - low + 1 = 2 targets. The targets fall inside the
        // table itself, which does not matter here: SwapBytes turns the words without judging
        // where they lead.
        const std::vector<uint8_t> table = {0, 0, 0, 20, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 16, 0, 0, 0, 17};
        code.insert(code.end(), table.begin(), table.end());
        // Only the five table words are reversed in this copy, so the comparison also shows that
        // the nops, the opcode and the padding are left alone.
        std::vector<uint8_t> expected = code;
        for (size_t at = code.size() - table.size(); at < code.size(); at += 4)
            std::reverse(expected.begin() + long(at), expected.begin() + long(at) + 4);
        EXPECT_EQ(rewritten(code), expected);
    }
    // low > high: only the three header words turn.
    std::vector<uint8_t> empty = {0xAA, 0xEE, 0xEE, 0xEE, 0, 0, 0, 9, 0, 0, 0, 5, 0, 0, 0, 1, 0xAB, 0xCD};
    // Here default is 9, low 5 and high 1. A target count taken as high - low + 1 would be -3, so
    // no target words may be turned and the last two bytes stay put.
    std::vector<uint8_t> expected = {0xAA, 0xEE, 0xEE, 0xEE, 9, 0, 0, 0, 5, 0, 0, 0, 1, 0, 0, 0, 0xAB, 0xCD};
    EXPECT_EQ(rewritten(empty), expected);
    // A lookupswitch whose count runs past the code stops there without touching what follows.
    std::vector<uint8_t> cut = {0xAB, 0, 0, 0, 0, 0, 0, 4, 0x7F, 0, 0, 0};
    // The count reads 0x7F000000 in a code of 12 bytes. The expected result is the input
    // unchanged, so even the default and count words must not be turned before the count has been
    // checked.
    std::vector<uint8_t> untouched = cut;
    EXPECT_EQ(rewritten(cut), untouched);
}

// One instruction of javap's listing.
struct Listed {
    // Counted from the start of the method's code. It holds for the rewritten code too, because
    // rewriting moves no instruction.
    uint32_t offset;
    std::string mnemonic;
    std::string operands;
    std::string comment;
    std::vector<std::pair<std::string, int64_t>> cases; // switch entries, "default" included
};

// Method name -> its listed instructions, from `javap -c -v`.
std::map<std::string, std::vector<Listed>> listing(const std::string& classFile) {
    // Keyed by name alone, so overloads would run together in one list: the sample classes need
    // distinct method names and a single constructor each.
    std::map<std::string, std::vector<Listed>> out;
    // -p is needed because javap leaves out private methods by default, while the comparison looks
    // up each method of the loaded class.
    std::istringstream text(testsupport::runProgram({"javap", "-c", "-v", "-p", classFile}));
    // A header is indented by two spaces and ends in ");". The group before the parenthesis is the
    // method's name, with modifiers and return type skipped ahead of it.
    const std::regex method(R"(^  (?:[\w\[\]]+ )*([\w<>$.]+)\(.*\);$)");
    // Groups are offset, mnemonic, operands, comment and an opening brace. "5: invokevirtual #7 //
    // Method m:()V" gives 5, invokevirtual, "#7" and "Method m:()V". The operands stop at a slash
    // or brace, so they never swallow the comment or the start of a switch.
    const std::regex insn(R"(^\s+(\d+): (\w+)\s*([^/{]*?)\s*(?://\s*(.*))?(\{.*)?$)");
    const std::regex entry(R"(^\s+(-?\d+|default): (\d+)$)");
    std::string line;
    // Points into the map while further methods are added, which std::map permits: inserting does
    // not move its existing elements.
    std::vector<Listed>* current = nullptr;
    bool inSwitch = false;
    std::smatch m;
    while (std::getline(text, line)) {
        if (std::regex_match(line, m, method)) {
            const std::string name = m[1];
            // A class in a package prints its constructor as sample.Code(...), so a dot in the
            // name marks a constructor, which the loaded class calls <init>.
            current =
                &out[name.find('.') != std::string::npos ? "<init>" : name]; // constructors show the class
            continue;
        }
        // With -v the constant pool is printed ahead of the methods; lines before the first method
        // header are dropped here.
        if (current == nullptr)
            continue;
        // Must come before the instruction test: a switch entry such as "1: 26" also fits the
        // instruction pattern, with 26 as its mnemonic, and would be listed as an instruction.
        if (inSwitch) {
            if (std::regex_match(line, m, entry))
                current->back().cases.emplace_back(m[1], std::stoll(m[2]));
            else if (line.find('}') != std::string::npos)
                inSwitch = false;
            continue;
        }
        if (std::regex_match(line, m, insn)) {
            current->push_back({uint32_t(std::stoul(m[1])), m[2], m[3], m[4], {}});
            // The brace group matches only when the line opens a switch body, whose entries then
            // follow line by line up to the closing brace.
            inSwitch = m[5].matched;
        }
    }
    return out;
}

const std::map<std::string, uint8_t>& opcodes() {
    // Built once, on the first call; being static, it outlives the call, so returning a reference
    // to it is valid.
    static const std::map<std::string, uint8_t> table = [] {
        std::map<std::string, uint8_t> t;
        const char* names[] = {"nop",           "aconst_null",  "iconst_m1",
                               "iconst_0",      "iconst_1",     "iconst_2",
                               "iconst_3",      "iconst_4",     "iconst_5",
                               "lconst_0",      "lconst_1",     "fconst_0",
                               "fconst_1",      "fconst_2",     "dconst_0",
                               "dconst_1",      "bipush",       "sipush",
                               "ldc",           "ldc_w",        "ldc2_w",
                               "iload",         "lload",        "fload",
                               "dload",         "aload",        "iload_0",
                               "iload_1",       "iload_2",      "iload_3",
                               "lload_0",       "lload_1",      "lload_2",
                               "lload_3",       "fload_0",      "fload_1",
                               "fload_2",       "fload_3",      "dload_0",
                               "dload_1",       "dload_2",      "dload_3",
                               "aload_0",       "aload_1",      "aload_2",
                               "aload_3",       "iaload",       "laload",
                               "faload",        "daload",       "aaload",
                               "baload",        "caload",       "saload",
                               "istore",        "lstore",       "fstore",
                               "dstore",        "astore",       "istore_0",
                               "istore_1",      "istore_2",     "istore_3",
                               "lstore_0",      "lstore_1",     "lstore_2",
                               "lstore_3",      "fstore_0",     "fstore_1",
                               "fstore_2",      "fstore_3",     "dstore_0",
                               "dstore_1",      "dstore_2",     "dstore_3",
                               "astore_0",      "astore_1",     "astore_2",
                               "astore_3",      "iastore",      "lastore",
                               "fastore",       "dastore",      "aastore",
                               "bastore",       "castore",      "sastore",
                               "pop",           "pop2",         "dup",
                               "dup_x1",        "dup_x2",       "dup2",
                               "dup2_x1",       "dup2_x2",      "swap",
                               "iadd",          "ladd",         "fadd",
                               "dadd",          "isub",         "lsub",
                               "fsub",          "dsub",         "imul",
                               "lmul",          "fmul",         "dmul",
                               "idiv",          "ldiv",         "fdiv",
                               "ddiv",          "irem",         "lrem",
                               "frem",          "drem",         "ineg",
                               "lneg",          "fneg",         "dneg",
                               "ishl",          "lshl",         "ishr",
                               "lshr",          "iushr",        "lushr",
                               "iand",          "land",         "ior",
                               "lor",           "ixor",         "lxor",
                               "iinc",          "i2l",          "i2f",
                               "i2d",           "l2i",          "l2f",
                               "l2d",           "f2i",          "f2l",
                               "f2d",           "d2i",          "d2l",
                               "d2f",           "i2b",          "i2c",
                               "i2s",           "lcmp",         "fcmpl",
                               "fcmpg",         "dcmpl",        "dcmpg",
                               "ifeq",          "ifne",         "iflt",
                               "ifge",          "ifgt",         "ifle",
                               "if_icmpeq",     "if_icmpne",    "if_icmplt",
                               "if_icmpge",     "if_icmpgt",    "if_icmple",
                               "if_acmpeq",     "if_acmpne",    "goto",
                               "jsr",           "ret",          "tableswitch",
                               "lookupswitch",  "ireturn",      "lreturn",
                               "freturn",       "dreturn",      "areturn",
                               "return",        "getstatic",    "putstatic",
                               "getfield",      "putfield",     "invokevirtual",
                               "invokespecial", "invokestatic", "invokeinterface",
                               "invokedynamic", "new",          "newarray",
                               "anewarray",     "arraylength",  "athrow",
                               "checkcast",     "instanceof",   "monitorenter",
                               "monitorexit",   "wide",         "multianewarray",
                               "ifnull",        "ifnonnull"};
        // The position in the list is the opcode, from nop at 0 to ifnonnull at 0xC7, so a name
        // left out or moved would shift those after it. A mnemonic that is not listed makes at()
        // throw in the comparison.
        for (size_t i = 0; i < std::size(names); ++i)
            t[names[i]] = uint8_t(i);
        return t;
    }();
    return table;
}

// The result is unsigned; callers cast it to int16_t where the operand is signed, as for branches,
// sipush and the constant of a wide iinc.
uint32_t le16(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

// Copies the bytes in the host's own order, the form the rewritten switch words are meant to be
// read in, and memcpy asks for no alignment of p.
int32_t le32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// javap's comment for a pool operand against our entry at that index: the member or class name it names.
void expectSameEntry(const JClass& cls, uint32_t index, const Listed& insn) {
    // Stops here on a bad index, before it is used to reach into the pool. ASSERT leaves only this
    // function; the caller goes on with the next instruction.
    ASSERT_LT(index, cls.m_pool.size()) << insn.offset;
    const JConstant& entry = *cls.m_pool[index];
    std::smatch m;
    // The match results keep iterators into this string, so it has to live as long as m is read.
    const std::string comment = insn.comment;
    // Takes the member name between the optional class prefix and the colon. 'Method
    // java/lang/Object."<init>":()V' gives <init>; for a member of the class itself javap prints
    // no prefix.
    if (std::regex_search(comment, m,
                          std::regex(R"(^(?:Field|Method|InterfaceMethod) (?:[\w/$]+\.)?\"?([\w<>$]+)\"?:)")))
        EXPECT_EQ(std::string(entry.name()->c_str()), m[1].str()) << insn.offset << " " << comment;
    else if (std::regex_search(comment, m, std::regex(R"(^class \"?([^\"]+)\"?)"))) {
        // Brings javap's spelling to ours: java/lang/Object becomes java.lang.Object and then
        // kex.lang.Object.
        std::string name = std::regex_replace(m[1].str(), std::regex("/"), ".");
        name = std::regex_replace(name, std::regex(R"(java\.lang\.)"), "kex.lang.");
        EXPECT_EQ(std::string(entry.name()->c_str()), name) << insn.offset;
    } else if (std::regex_search(comment, m, std::regex(R"(^String (.*)$)")))
        EXPECT_EQ(std::string(entry.text().c_str()), m[1].str()) << insn.offset;
    else if (std::regex_search(comment, m, std::regex(R"(^long (-?\d+)l$)")))
        EXPECT_EQ(entry.longValue(), std::stoll(m[1])) << insn.offset;
    else if (std::regex_search(comment, m, std::regex(R"(^(?:double|float) ([-\d.]+)[df]$)")))
        EXPECT_DOUBLE_EQ(entry.doubleValue(), std::stod(m[1])) << insn.offset;
    else if (std::regex_search(comment, m, std::regex(R"(^int (-?\d+)$)")))
        EXPECT_EQ(entry.intValue(), std::stoi(m[1])) << insn.offset;
    else
        ADD_FAILURE() << "unexpected comment " << comment;
}

void expectAgreesWithJavap(const JClass& cls, const std::string& classFile,
                           std::set<std::string>& fusedSeen) {
    // The listing comes from the class file, the code from the loaded class, so the two share no
    // decoding. Each step below reads the operand from the rewritten bytes and compares it with
    // what javap printed at the same offset.
    const auto listed = listing(classFile);
    for (const JMethod& method : cls.m_methods) {
        const std::string name = method.m_methodName->c_str();
        SCOPED_TRACE(name);
        auto found = listed.find(name);
        ASSERT_NE(found, listed.end());
        const uint8_t* code = method.m_code;
        const std::vector<Listed>& insns = found->second;
        ASSERT_FALSE(insns.empty());
        for (size_t i = 0; i < insns.size(); ++i) {
            const Listed& insn = insns[i];
            const uint32_t at = insn.offset;
            ASSERT_LT(at, method.m_codeLength);
            std::string mnemonic = insn.mnemonic;
            // javap marks a widened instruction with a _w suffix, as in iload_w, but ldc_w, ldc2_w
            // and goto_w are opcodes of their own and have no wide prefix.
            const bool wide = mnemonic.size() > 2 && mnemonic.substr(mnemonic.size() - 2) == "_w" &&
                              mnemonic != "ldc_w" && mnemonic != "ldc2_w" && mnemonic != "goto_w";
            if (wide) {
                mnemonic = mnemonic.substr(0, mnemonic.size() - 2);
                ASSERT_EQ(code[at], 0xC4) << at;
            }
            const uint8_t op = opcodes().at(mnemonic);
            // Past the prefix both forms look alike: the opcode is at p and the operands start at
            // p + 1.
            const uint8_t* p = code + at + (wide ? 1 : 0);
            // idiv is the only second half that may turn a plain int load into a fused one, so
            // each such change below must find it next in the listing.
            const bool nextIsIdiv = i + 1 < insns.size() && insns[i + 1].mnemonic == "idiv";
            if (*p != op) {
                // Only the fused opcodes may stand where javap lists another.
                if (op == 0x15 || (wide && op == 0x15)) {
                    EXPECT_EQ(*p, JClassLoader::kDivByLocal) << at;
                    EXPECT_TRUE(nextIsIdiv) << at;
                    fusedSeen.insert(wide ? "wide iload idiv" : "iload idiv");
                } else if (op >= 0x1A && op <= 0x1D) {
                    EXPECT_EQ(*p, JClassLoader::kDivByLocalN) << at;
                    // iload_2 is 0x1C, and 0x1C - 0x1A leaves 2, the number now stored where the
                    // idiv opcode was.
                    EXPECT_EQ(p[1], op - 0x1A) << at;
                    EXPECT_TRUE(nextIsIdiv) << at;
                    fusedSeen.insert("iload_n idiv");
                    ++i; // the idiv byte now holds the local's number
                    continue;
                } else if (op == 0x84) {
                    // No skip here, unlike with idiv: the load after a fused iinc keeps its own
                    // bytes and is compared as an ordinary instruction in the next round.
                    EXPECT_TRUE(*p == JClassLoader::kIncLoadN || *p == JClassLoader::kIncLoad) << at;
                    fusedSeen.insert(*p == JClassLoader::kIncLoadN ? "iinc iload_n" : "iinc iload");
                } else {
                    ADD_FAILURE() << at << ": " << insn.mnemonic << " became " << int(*p);
                }
                if (op == 0x15 && !wide) {
                    // The one-byte index has grown to two bytes across the idiv, so 7, 0 reads as
                    // 7. The idiv no longer exists on its own and is skipped.
                    EXPECT_EQ(le16(p + 1), uint32_t(std::stoul(insn.operands))) << at;
                    ++i;
                    continue;
                }
            }
            if (wide) {
                // stoul stops at the comma, so for a wide iinc listed as "258, 1000" this is 258;
                // the constant is taken from behind the comma below.
                const uint32_t index = uint32_t(std::stoul(insn.operands));
                EXPECT_EQ(le16(p + 1), index) << at;
                if (op == 0x84) {
                    const int constant = std::stoi(insn.operands.substr(insn.operands.find(',') + 1));
                    EXPECT_EQ(int16_t(le16(p + 3)), constant) << at;
                }
                // The wide index already had two bytes, so the old idiv is a byte of its own
                // behind it, at p + 3, and has to be skipped in the listing too.
                if (*p == JClassLoader::kDivByLocal) {
                    EXPECT_EQ(p[3], 0) << "the idiv byte is cleared";
                    ++i;
                }
                continue;
            }
            // The conditional branches, goto, ifnull and ifnonnull store a signed distance from
            // their own opcode, while javap prints the target, hence the addition of at.
            if ((op >= 0x99 && op <= 0xA7) || op == 0xC6 || op == 0xC7) {
                EXPECT_EQ(int32_t(at) + int16_t(le16(p + 1)), std::stoi(insn.operands)) << at;
            } else if (op == 0x11) {
                EXPECT_EQ(int16_t(le16(p + 1)), std::stoi(insn.operands)) << at;
            } else if (op == 0x12) {
                // ldc has a one-byte index, so there is nothing to turn.
                expectSameEntry(cls, p[1], insn);
            } else if (op == 0x13 || op == 0x14 || (op >= 0xB2 && op <= 0xB9) || op == 0xBB || op == 0xBD ||
                       op == 0xC0 || op == 0xC1 || op == 0xC5) {
                // Instructions with a two-byte pool index. javap shows the standard file's
                // numbering, but the comparison goes by the name or value in its comment, so the
                // two pools may number their entries differently.
                expectSameEntry(cls, le16(p + 1), insn);
                if (op == 0xC5) {
                    EXPECT_EQ(p[3], std::stoi(insn.operands.substr(insn.operands.find(',') + 1))) << at;
                }
            } else if (op == 0xAA || op == 0xAB) {
                // Rounds up to the next multiple of four after the opcode: at 1 gives 4, at 3
                // gives 4 and at 4 gives 8.
                const uint32_t table = (at + 4) & ~3u;
                std::map<std::string, int64_t> targets;
                for (auto& [key, target] : insn.cases)
                    targets[key] = target;
                EXPECT_EQ(at + le32(code + table), targets.at("default")) << at;
                if (op == 0xAA) {
                    const int32_t low = le32(code + table + 4);
                    const int32_t high = le32(code + table + 8);
                    // low to high gives high - low + 1 cases, and the listing has one more for the
                    // default. Working in 64 bits keeps the difference from overflowing.
                    ASSERT_EQ(int64_t(high) - low + 2, int64_t(insn.cases.size())) << at;
                    for (int32_t k = low; k <= high; ++k)
                        EXPECT_EQ(at + le32(code + table + 12 + 4 * uint32_t(k - low)),
                                  targets.at(std::to_string(k)));
                    fusedSeen.insert("tableswitch at " + std::to_string(at % 4));
                } else {
                    const int32_t pairs = le32(code + table + 4);
                    ASSERT_EQ(int64_t(pairs) + 1, int64_t(insn.cases.size())) << at;
                    for (int32_t k = 0; k < pairs; ++k) {
                        // After the default and the pair count come pairs of eight bytes, the
                        // match value first and its jump distance four bytes later.
                        const int32_t match = le32(code + table + 8 + 8 * uint32_t(k));
                        EXPECT_EQ(at + le32(code + table + 12 + 8 * uint32_t(k)),
                                  targets.at(std::to_string(match)));
                    }
                    fusedSeen.insert("lookupswitch at " + std::to_string(at % 4));
                }
            }
        }
    }
}

TEST(SwapBytes, RewrittenCodeAgreesWithJavap) {
    NetApp::sm_usePackFiles = true;
    interptest::ScopedClassStore store;
    store.addClass("kex.lang.Object");
    store.addClass("sample.Code");
    store.addClass("sample.Wide");
    JClassLoader loader;
    std::set<std::string> seen;
    for (const char* name : {"sample.Code", "sample.Wide"}) {
        JClass* cls = loader.LoadClassFile(UniqueString::Get(name), ClsVerList());
        ASSERT_NE(cls, nullptr) << name;
        // The same set goes through both classes, since the forms asked for below may be spread
        // over them.
        expectAgreesWithJavap(*cls, interptest::compiledClasses().classFiles.at(name), seen);
    }
    // Without this the test could pass with nothing fused, as an unfused iload or iinc also agrees
    // with javap. The number after a switch name is its opcode's offset modulo 4, so each amount
    // of padding has to occur for both kinds of switch.
    for (const char* form :
         {"iload idiv", "iload_n idiv", "wide iload idiv", "iinc iload_n", "iinc iload", "tableswitch at 1",
          "tableswitch at 2", "tableswitch at 3", "tableswitch at 0", "lookupswitch at 1",
          "lookupswitch at 2", "lookupswitch at 3", "lookupswitch at 0"})
        EXPECT_EQ(seen.count(form), 1u) << "the fixtures show " << form;
}

} // namespace swapbytestest
