// ClassVerifier: the checks a class's method code passes before the loader rewrites it. Class files are
// downloaded code, so nothing reaches the interpreter unless every instruction has its standard length and
// lies inside the code, every branch lands on an instruction start, every local index is inside the frame,
// every pool operand names an entry of the right tag, the operand stack has one height at each instruction
// within the method's maximum, and no path falls off the end of the code. Failures throw IException
// kFileHeader with what was wrong and where.
#pragma once

#include <cstdint>
#include <vector>

#include "Utils/Text/QXString.h"

class JClass;
class JMethod;

class ClassVerifier {
public:
    // Checks the method's code (still in class-file byte order) against the class's pool.
    static void VerifyMethod(const JClass& cls, const JMethod& method);
    // The argument slots of a signature such as "(IJLkex.lang.String;)V" or "(V)V", and its result's slots
    // in `resultWords`; throws on a malformed signature.
    static uint32_t SignatureWords(const QXString<char>& signature, uint32_t& resultWords);
    // The standard length of the instruction at `pc` (switch padding counted from the start of the code),
    // or 0 when it does not fit inside the code or its opcode is not a standard one.
    static uint32_t InstructionLength(const uint8_t* code, uint32_t pc, uint32_t length);
    // The starts of the instructions of well-formed code, and the offsets that branches and switches name;
    // stops at the first instruction that does not fit.
    static void InstructionStarts(const uint8_t* code, uint32_t length, std::vector<bool>& starts,
                                  std::vector<bool>& targets);
};
